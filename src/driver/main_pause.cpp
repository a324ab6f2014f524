/*
 * Runs the pause menu within the driver's loop. The menu is built on first use and kept, so later
 * pauses only reopen it. Opening takes over the cursor, the mouse mode and the audio; the update
 * acts on the menu's result and, on resuming, hands them back. A separate capture path opens the
 * same menu for a screenshot, can replay scripted events, and reports failures through the run's
 * status. Events must not be forwarded before the menu has been built.
 */
#include "driver/main_pause.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/main_camera.h"
#include "driver/main_capture.h"
#include "driver/main_debug.h"
#include "driver/main_state.h"
#include "menu/options_menu.h"
#include "menu/pause_menu.h"
#include "ui/fqui_gl.h"

namespace {

constexpr float k_max_dt = 0.1f;
constexpr size_t k_max_script = 1 << 20;  // bytes of a pause-events file

pause_host* host(main_run* run) { return &run->pause; }

bool build(main_run* run) {
    pause_host* p = host(run);
    // Repeated calls cost nothing once the menu exists. A failed build leaves the pointer null, so
    // the next pause tries again.
    if (p->menu) return true;
    p->menu = pause_menu_build(run->opt.data_dir, &p->gfx, &p->caps, &p->store, &p->store_open);
    return p->menu != nullptr;
}

void print_at(main_run* run, const char* what) {
    const loop_state* L = &run->loop;
    printf("pause: %s at (%.3f %.3f %.3f), speed %.3f\n", what, L->player_position[0], L->player_position[1],
           L->player_position[2], L->player_speed);
}

void resume(main_run* run) {
    loop_state* L = &run->loop;
    // The cursor returns to the state pause_open found, but the mouse mode follows the free camera
    // flag as it is now.
    SDL_ShowCursor(L->cursor_shown ? SDL_ENABLE : SDL_DISABLE);
    SDL_SetRelativeMouseMode(g_dbg.free_camera ? SDL_TRUE : SDL_FALSE);
    if (run->audio_device) SDL_PauseAudioDevice(run->audio_device, 0);
    print_at(run, "resumed");
    L->resumed = 1;
}

void options_requests(main_run* run) {
    options_menu* o = pause_menu_options(host(run)->menu);
    const gfx_settings* g = &host(run)->gfx;
    if (om_take_reinit_request(o)) {
        // A re-init covers the plain apply request as well. Taking both here keeps the apply from
        // printing its own line on a later update.
        om_take_apply_request(o);
        printf("options: display re-init requested (resolution %d, vsync %d, filtering %d); renderer hook not wired\n",
               g->v[27], g->v[29], g->v[26]);
    } else if (om_take_apply_request(o)) {
        printf("options: graphics values changed; renderer hook not wired\n");
    }
}

// The pause-events file's text, its line ends dropped; null when unreadable.
char* read_script(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return nullptr;
    char* text = (char*)malloc(k_max_script + 1);
    // Asking for one byte over the limit reveals a file that is too long. A file of exactly
    // 1048576 bytes passes, and the spare byte then holds the terminator.
    size_t n = text ? fread(text, 1, k_max_script + 1, f) : 0;
    bool too_long = n > k_max_script;
    fclose(f);
    if (!text || too_long) {
        free(text);
        return nullptr;
    }
    // Compacts in place, which works because out never gets ahead of i. Lines are joined with
    // nothing between them: "12", a line end and "34" become "1234".
    size_t out = 0;
    for (size_t i = 0; i < n; i++)
        if (text[i] != '\n' && text[i] != '\r') text[out++] = text[i];
    text[out] = 0;
    return text;
}

bool capture_off(main_run* run) {
    const char* path = run->opt.pause_off;
    // No path means no extra picture was asked for, which counts as success.
    if (!path) return true;
    return capture_frame_png(path, run->loop.frame_width, run->loop.frame_height) != 0;
}

void fail(main_run* run, const char* line) {
    fputs(line, stderr);
    run->status = 1;
}

}  // namespace

int pause_is_open(const main_run* run) { return pause_menu_is_open(run->pause.menu); }

int pause_open(main_run* run) {
    loop_state* L = &run->loop;
    if (!build(run)) {
        fprintf(stderr, "pause: unable to create menu\n");
        return 0;
    }
    pause_menu* m = host(run)->menu;
    pause_menu_set_mouse_look(m, &run->cam.settings.right_mouse_look);
    pause_menu_open(m);
    // The state must be read before the next call shows the cursor, or resume would restore it as
    // shown every time.
    L->cursor_shown = SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
    SDL_ShowCursor(SDL_ENABLE);
    SDL_SetRelativeMouseMode(SDL_FALSE);
    if (run->audio_device) SDL_PauseAudioDevice(run->audio_device, 1);
    print_at(run, "opened");
    // Ends a look drag in progress, since the button release may go to the menu instead of the
    // camera.
    L->look_drag = 0;
    return 1;
}

void pause_event(main_run* run, const SDL_Event* ev) { pause_menu_event(host(run)->menu, ev, run->window); }

void pause_update(main_run* run) {
    pause_menu* m = host(run)->menu;
    if (!pause_menu_is_open(m)) return;
    loop_state* L = &run->loop;
    // The menu edits this setting through the pointer given at opening. The value from before the
    // update is what reveals a change, and only a change is saved.
    int32_t look = run->cam.settings.right_mouse_look;
    // After a frame of 0.5 seconds the menu still advances by 0.1, so a stall cannot jump it far
    // ahead.
    float dt = L->dt < k_max_dt ? (float)L->dt : k_max_dt;
    pause_result r = pause_menu_update(m, dt);
    options_requests(run);
    if (run->cam.settings.right_mouse_look != look && run->cam.path_valid) gamecam_save(&run->cam);
    if (r == PAUSE_NONE) return;
    // Quitting skips resume, so the audio stays paused and the cursor shown while the loop ends.
    if (r == PAUSE_QUIT) {
        L->running = 0;
        return;
    }
    // An unsupported action still resumes, so the run is not left paused.
    if (r != PAUSE_RESUME) fprintf(stderr, "pause: action %d is not supported by this host; resuming\n", (int)r);
    resume(run);
}

void pause_draw(main_run* run) {
    if (!pause_is_open(run)) return;
    pause_menu_draw(host(run)->menu, run->loop.frame_width, run->loop.frame_height);
}

void pause_capture(main_run* run) {
    const run_settings* o = &run->opt;
    // Unlike pause_open, this path leaves the cursor, mouse mode and audio alone.
    if (!o->pause_shot) return;
    if (!build(run)) {
        fail(run, "pause: unable to create menu\n");
        return;
    }
    pause_menu* m = host(run)->menu;
    pause_menu_set_mouse_look(m, &run->cam.settings.right_mouse_look);
    pause_menu_open(m);
    int w = run->loop.frame_width, h = run->loop.frame_height;
    char* script = nullptr;
    if (o->pause_events && !(script = read_script(o->pause_events))) {
        fprintf(stderr, "pause-shot: cannot read %s\n", o->pause_events);
        run->status = 1;
        return;
    }
    float ms = (float)o->pause_ui_ms;
    if (o->pause_reference) {
        // The picture without the menu has to be taken before anything draws the menu into the
        // frame. The live branch below keeps the same order.
        if (!capture_off(run)) run->status = 1;
        else if (!pause_menu_draw_reference(m, w, h, ms, script))
            fail(run, "pause-reference: authored populated reference unavailable or replay invalid\n");
        if (fq_gl_errors("pause-shot")) run->status = 1;
    } else if (!pause_menu_visual_available(m)) {
        fail(run, "pause-shot: genuine UI resources unavailable\n");
    } else if (!capture_off(run)) {
        run->status = 1;
    } else if (!pause_menu_capture_replay(m, script, ms, w, h)) {
        fail(run, "pause-shot: invalid replay syntax/timestamps\n");
    } else {
        pause_menu_draw(m, w, h);
        // A replay can end with a dialog open. If that dialog's visuals are unavailable the run
        // fails, even though the menu itself was drawn.
        if (pause_menu_dialog_open(m) && !pause_menu_dialog_visual_available(m)) {
            fprintf(stderr, "pause-shot: %s\n", pause_menu_dialog_status(m));
            run->status = 1;
        } else if (fq_gl_errors("pause-shot")) {
            run->status = 1;
        }
    }
    free(script);
}

void pause_shutdown(main_run* run) {
    pause_host* p = host(run);
    // The menu was built with the address of the settings store, so it goes before the store is
    // closed.
    pause_menu_destroy(p->menu);
    p->menu = nullptr;
    if (p->store_open) st_reg_close(&p->store);
    p->store_open = 0;
}

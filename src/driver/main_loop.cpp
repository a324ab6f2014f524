/*
 * Runs the program one frame at a time: it measures time, empties the SDL event queue, turns
 * elapsed time into fixed steps of 1/60 s, draws, presents and, in paced audit runs, sleeps off
 * what is left. loop_run fixes the order, and later phases read what earlier ones left in the
 * run's loop_state, so moving a call changes what its neighbours see. The rules that need only
 * plain values come first. An event passes a chain of early returns (quit, pause menu, paused
 * frame, developer overlay) before it can reach the camera, the car keys and the HUD.
 */
#include "driver/main_loop.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/kz_cartable.h"
#include "driver/main_audit_run.h"
#include "driver/main_camera.h"
#include "driver/main_audit_stream.h"
#include "driver/main_capture.h"
#include "driver/main_capture_run.h"
#include "driver/main_car.h"
#include "driver/main_debug.h"
#include "driver/main_devui.h"
#include "driver/main_devui_values.h"
#include "driver/main_draw.h"
#include "driver/main_draw_state.h"
#include "driver/main_frame.h"
#include "driver/main_hud_frame.h"
#include "driver/main_loop_state.h"
#include "driver/main_options.h"
#include "driver/main_pause.h"
#include "driver/main_perf.h"
#include "driver/main_raceloop.h"
#include "driver/main_staging.h"
#include "driver/main_state.h"
#include "driver/main_step.h"
#include "driver/main_stream.h"
#include "physics/drivetrain.h"
#include "render/camera.h"
#include "rhi/rhi.h"
#include "settings/controls_sdl.h"

// The scancodes, the Start button and the focus value equal SDL's own numbers, because they are
// compared with raw event fields. The action numbers double as bit positions in the joystick edge
// mask: gear up is 1u << 7, or 128.
enum {
    SCANCODE_L = 15,
    SCANCODE_J = 13,
    ACTION_LANE_RIGHT = 3,
    ACTION_LANE_LEFT = 4,
    ACTION_GEAR_UP = 7,
    ACTION_GEAR_DOWN = 8,
    ACTION_LOOK_BACK = 9,
    ACTION_CAMERA = 10,
    ACTION_PAUSE = 12,
    RACE_MODE_DRAG = 3,
    RACE_MODE_DRIFT = 4,
    CONTROLLER_START = 6,
    WINDOW_FOCUS_LOST = 13,
};

// Must stay equal to LOOP_MAX_STEPS / 60: the step count is bounded through this value and the
// tick estimate through that constant.
static const double k_max_frame_dt = 0.13333333333333333;  // 8 steps
static const float k_mouse_scale = 0.005f;                  // radians per pixel

// ---------------------------------------------------------------------------
// Pure rules

double loop_dt(uint64_t last, uint64_t now, double frequency) {
    // A frequency of zero gives 0.0 instead of a division by zero, and loop_step_count then takes
    // no step from the clock.
    return frequency > 0.0 ? (double)(uint64_t)(now - last) / frequency : 0.0;
}

int loop_step_count(double* accumulator, double dt, int one_step, int paused) {
    if (paused) {
        *accumulator = 0.0;
        return 0;
    }
    // Leaves the accumulator alone, so a one-step run does not depend on how fast the machine
    // draws.
    if (one_step) return 1;
    if (!std::isfinite(dt) || dt <= 0.0) return 0;
    // Time beyond the limit is dropped, not owed: after a stall of one second the game runs 8
    // steps and does not try to catch up on the other 52.
    double d = dt < k_max_frame_dt ? dt : k_max_frame_dt;
    // The small addend keeps a sum that rounding left just under a whole step from losing that
    // step. It can also grant a step a hair early, which is why the remainder below is held at
    // zero or above.
    int steps = (int)std::floor((*accumulator + d) * 60.0 + 1e-9);
    double rest = *accumulator + d - steps / 60.0;
    *accumulator = rest > 0.0 ? rest : 0.0;
    return steps;
}

// A fractional step count from dt alone, without the accumulator: 0.02 s gives 1.2, while 0.5 s
// would give 30 and is held at 8. The negated comparison also turns a NaN into 0.
float loop_tick_estimate(double dt, int one_step, int paused) {
    if (paused) return 0.0f;
    if (one_step) return 1.0f;
    if (!(dt > 0.0)) return 0.0f;
    double t = dt * 60.0;
    const double most = LOOP_MAX_STEPS;
    return (float)(t < most ? t : most);
}

int32_t loop_traffic_count(int32_t wanted) { return wanted < 0 ? 0 : wanted > 16 ? 16 : wanted; }

int64_t loop_pacing_ms(uint64_t start, uint64_t now, uint64_t frequency) {
    // The upper bound keeps the multiplication by 1000 below from overflowing.
    if (frequency == 0 || frequency > (uint64_t)INT64_MAX / 1000) return 0;
    int64_t period = (int64_t)(frequency / 60);
    // Signed: after an overrun the time left is negative and nothing sleeps;
    // a counter that stepped back sleeps at most one period.
    int64_t left = period + (int64_t)(start - now);
    if (left <= 0) return 0;
    if (left > period) left = period;
    // Rounds down, so the sleep asked for does not pass the period. At 10,000,000 counts per
    // second the period is 166,666; with 100,000 used, 66,666 remain and the result is 6 ms.
    return left * 1000 / (int64_t)frequency;
}

void loop_lamps(int keyboard_free, int l_held, int j_held, int beam_mode, int night_mode, int32_t* high_beam,
                int32_t* flash, int32_t* lit) {
    // Holding L overrides the beam mode: at night with mode 2, which otherwise leaves the lamps
    // dark, it gives both high beam and lit lamps. By day it sets high beam only, while J lights
    // the lamps at any hour.
    int l = keyboard_free && l_held;
    int j = keyboard_free && j_held;
    *high_beam = beam_mode == 1 || l;
    *flash = j;
    *lit = j || (night_mode && (beam_mode != 2 || l));
}

// Drag and drift races fall back to the arcade model even when the staged one was requested; the
// mode is ignored while no race is active.
int loop_model_choice(int staged_requested, int race_active, int race_mode) {
    if (!staged_requested) return 0;
    return !(race_active && (race_mode == RACE_MODE_DRAG || race_mode == RACE_MODE_DRIFT));
}

int loop_is_pause_trigger(controls_state* cx, const SDL_Event* ev) {
    switch (ev->type) {
        case SDL_KEYDOWN: return cx_key_is(cx, ev->key.keysym.scancode, ACTION_PAUSE) != 0;
        case SDL_CONTROLLERBUTTONDOWN: return ev->cbutton.button == CONTROLLER_START;
        case SDL_JOYBUTTONDOWN: return cx_joy_button_is(cx, ev->jbutton.which, ev->jbutton.button, ACTION_PAUSE) != 0;
        default: return 0;
    }
}

// ---------------------------------------------------------------------------
// The frame

void loop_init(main_run* run) {
    loop_state* L = &run->loop;
    // These values are set before this call and must be carried across the memset, which wipes
    // everything else in the record.
    uint64_t last = L->last_counter;
    double frequency = L->frequency;
    // The start pose was set before the loop state starts.
    float position[3] = {L->player_position[0], L->player_position[1], L->player_position[2]};
    float heading = L->player_heading;
    memset(L, 0, sizeof *L);
    memcpy(L->player_position, position, sizeof position);
    L->player_heading = heading;
    L->last_counter = last;
    L->frequency = frequency;
    L->running = 1;
    L->race_state = RACE_RUNNING;
    // Matches neither model, so when the staged drivetrain was requested the first model_choice
    // sees a change and resets it from the player's motion.
    L->staged_model = -1;
    L->event_row = -1;
    L->render_mode = run->opt.render_mode;
}

void loop_frame_begin(main_run* run) {
    loop_state* L = &run->loop;
    uint64_t now = SDL_GetPerformanceCounter();
    L->frame_ms = SDL_GetTicks();
    L->frame_start = now;
    // Must come before last_counter is overwritten, or every frame would measure zero.
    L->dt = loop_dt(L->last_counter, now, L->frequency);
    L->last_counter = now;
    L->paused = pause_is_open(run);
    L->resumed = 0;
    // Written back to the debug state as well, so the wanted value itself is kept within 0..16.
    L->traffic = g_dbg.traffic_wanted = loop_traffic_count(g_dbg.traffic_wanted);
}

static int drag_racing(const loop_state* L) {
    return L->race_state == RACE_RUNNING && L->race_active && L->race_mode == RACE_MODE_DRAG && !g_dbg.free_camera;
}

static int camera_allows_super_far(const loop_state* L) {
    return cam_drift_allowed(L->drift_event, L->race_active ? L->event_id : 0);
}

// Leaves relative mouse mode only if a drag had entered it, so it can be called when no drag is
// running.
static void end_mouse_look(loop_state* L) {
    if (L->look_drag) SDL_SetRelativeMouseMode(SDL_FALSE);
    L->look_drag = 0;
}

// The mode steps within 0..3 whatever --rendermode started it at, so the
// name below always exists.
static void step_render_mode(loop_state* L) {
    // Adding 5 advances by one and also lifts a negative remainder: 3 goes to 0, 0 goes to 1, and
    // a start value of -1 goes to 0.
    static const char* const names[4] = {"default", "prelight", "normals", "wireframe"};
    L->render_mode = (int32_t)(((int64_t)L->render_mode % 4 + 5) % 4);
    printf("render mode %d: %s\n", L->render_mode, names[L->render_mode]);
}

void loop_event(main_run* run, const SDL_Event* ev) {
    loop_state* L = &run->loop;
    if (ev->type == SDL_QUIT) {
        L->running = 0;
        return;
    }
    // Read ahead of the pause checks, so the joystick code is handed every event but quit, even
    // those the game then ignores.
    uint32_t edges = cx_joy_edges(&g_cx, ev);
    int key_down = ev->type == SDL_KEYDOWN;
    int repeat = key_down && ev->key.repeat;
    int scancode = key_down ? ev->key.keysym.scancode : 0;
    SDL_Keycode sym = key_down ? ev->key.keysym.sym : 0;

    // Asked again for each event, since an earlier event of the same pump may have opened or
    // closed the menu.
    if (pause_is_open(run)) {
        pause_event(run, ev);  // the trigger too
        return;
    }
    if (loop_is_pause_trigger(&g_cx, ev)) {
        // Swallows the repeats of a held pause key, so a press that has just closed the menu does
        // not open it again.
        if (repeat) return;
        pause_open(run);  // a menu that cannot be built still pauses this frame
        L->paused = 1;
        return;
    }
    if (L->paused) {
        // The inspector still sees what is let go while the frame is paused.
        if (g_devui && (ev->type == SDL_KEYUP || ev->type == SDL_MOUSEBUTTONUP)) devui_event(ev);
        return;
    }

    // Runs before the overlay gets its events below, so the press that turns it on is passed to it
    // and the press that turns it off is not.
    if (key_down && !repeat && sym == SDLK_1 && !cx_key_bound(&g_cx, scancode)) {
        g_devui = !g_devui;
        printf("developer overlay: %s (toggle: 1)\n", g_devui ? "on" : "off");
    }

    if (edges) {
        // In a drag race the edges feed only the shift and lane requests, which are left in the
        // loop state for the drag race to pick up. Outside one, the same mask can only cycle the
        // camera.
        if (drag_racing(L)) {
            if (edges & (1u << ACTION_GEAR_UP)) L->drag_shift_request = 1;
            if (edges & (1u << ACTION_GEAR_DOWN)) L->drag_shift_request = -1;
            if (edges & (1u << ACTION_LANE_RIGHT)) L->drag_lane_request = 1;
            if (edges & (1u << ACTION_LANE_LEFT)) L->drag_lane_request = -1;
        } else if (edges & (1u << ACTION_CAMERA)) {
            gamecam_cycle(&run->cam, 1, camera_allows_super_far(L));
        }
    }

    if (key_down && !repeat && !(g_devui && devui_wants_text())) {
        if ((sym == SDLK_PERIOD || sym == SDLK_KP_PERIOD) && !cx_key_bound(&g_cx, scancode))
            g_dbg.race_log_mark_request = 1;
        if (drag_racing(L)) {
            if (cx_key_is(&g_cx, scancode, ACTION_GEAR_UP)) L->drag_shift_request = 1;
            else if (cx_key_is(&g_cx, scancode, ACTION_GEAR_DOWN)) L->drag_shift_request = -1;
            else if (cx_key_is(&g_cx, scancode, ACTION_LANE_RIGHT)) L->drag_lane_request = 1;
            else if (cx_key_is(&g_cx, scancode, ACTION_LANE_LEFT)) L->drag_lane_request = -1;
        }
    }

    if (g_devui) {
        devui_event(ev);
        // Stops only key events. Mouse events go on, so the mouse-look branch below has to ask the
        // overlay for itself.
        if ((ev->type == SDL_KEYDOWN || ev->type == SDL_KEYUP) && devui_wants_keyboard()) return;
    }

    // Without this the pointer would stay captured after the player switches to another window.
    if (ev->type == SDL_WINDOWEVENT && ev->window.event == WINDOW_FOCUS_LOST) {
        SDL_SetRelativeMouseMode(SDL_FALSE);
        g_dbg.free_camera = 0;
        L->look_drag = 0;
    }

    if (key_down && !repeat) {
        if (cx_key_is(&g_cx, scancode, ACTION_CAMERA)) {
            // Shift reverses the direction of the cycle.
            gamecam_cycle(&run->cam, (ev->key.keysym.mod & KMOD_SHIFT) ? -1 : 1, camera_allows_super_far(L));
        } else if (sym == SDLK_f && !cx_key_bound(&g_cx, scancode)) {
            g_dbg.free_camera = !g_dbg.free_camera;
            end_mouse_look(L);
        } else {
            car_key(run, ev);  // F6 rims, K kits
        }
    }

    // Held F3 steps on with the key's repeats.
    if (key_down && sym == SDLK_F3 && run->batches.debug_shader) step_render_mode(L);

    hud_event(run, ev);  // the minimap click, "g"

    switch (ev->type) {
        case SDL_MOUSEMOTION:
            if (g_dbg.free_camera) {
                // At 0.005 radians per pixel, a move of 200 pixels turns the view by one radian.
                // The pitch limit of 1.5 stays just short of a right angle, about 1.571, so the
                // view cannot tip over.
                L->free_yaw -= ev->motion.xrel * k_mouse_scale;
                float p = L->free_pitch - ev->motion.yrel * k_mouse_scale;
                L->free_pitch = p < -1.5f ? -1.5f : p > 1.5f ? 1.5f : p;
            } else if (L->look_drag) {
                cam_mouse_look_move(&L->mouse_look, ev->motion.xrel * k_mouse_scale, ev->motion.yrel * k_mouse_scale);
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (ev->button.button == SDL_BUTTON_RIGHT && !(g_devui && devui_wants_mouse()) &&
                run->cam.settings.right_mouse_look && L->game_camera_used &&
                !g_dbg.free_camera) {
                cam_mouse_look_begin(&L->mouse_look, &L->camera_pose, &L->camera_frame);
                SDL_SetRelativeMouseMode(SDL_TRUE);
                L->look_drag = 1;
                L->look_drag_back = run->cam.look_back;
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (ev->button.button == SDL_BUTTON_RIGHT) end_mouse_look(L);
            break;
        default: break;
    }
}

void loop_pump(main_run* run) {
    // Set again each frame, so a request to stop counts only if the flag is cleared during the
    // pump or later in the frame; clearing it earlier has no effect.
    run->loop.running = 1;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) loop_event(run, &ev);
    pause_update(run);
}

static void model_choice(main_run* run) {
    loop_state* L = &run->loop;
    if (!g_stage1_requested) {
        L->staged_model = 0;
        g_dbg.staged_active = 0;
        return;
    }
    int staged = loop_model_choice(1, L->race_active, L->race_mode);
    if (staged != L->staged_model) {
        // Restarts the staged model from the car's present velocity and heading, so a switch does
        // not carry on from the motion it held when it was last used.
        stage1_drive_reset(&g_stage1, L->player_velocity, L->player_heading);
        printf("drivetrain: %s\n", staged ? "Stage 1/2/3/4/5 + dynamic body (supplied c=1, p=1; ordinary session lifecycle)"
                                          : "legacy race-mode physics (drag/drift outside Stage 1)");
    }
    L->staged_model = staged;
    g_dbg.staged_active = staged;
}

// The car's camera mounts follow the player's car; the option follows the
// active race event; look-back follows its key or --look-back.
static void camera_per_frame(main_run* run, const uint8_t* keys, int keyboard_free) {
    gamecam* cam = &run->cam;
    loop_state* L = &run->loop;
    const char* car = g_car.name[0] ? g_car.name : run->opt.car;  // a car switch changes it
    if (strncmp(car, cam->car_name, sizeof cam->car_name) != 0) {
        int32_t len = 0;
        uint8_t* global = load_global_car_data(run->opt.data_dir, &len);
        cam_car_data data;
        // The null test must come first, as the loader reads the buffer. A failure falls back to
        // defaults, and the name is stored below in either case, so a missing record is not looked
        // up again every frame.
        if (!global || !cam_car_data_load(global, len, car, &data)) {
            cam_car_data_default(&data);
            fprintf(stderr, "camera: no GLOBALB camera record for %s; using built-in defaults\n", car);
        }
        free(global);
        cam_set_car(&cam->current, &data);
        snprintf(cam->car_name, sizeof cam->car_name, "%s", car);
    }

    // The row is shifted by one so that row 0, which becomes key 1, differs from the 0 of free
    // roam.
    int key = L->race_active ? L->event_row + 1 : 0;
    // Acts only when the key changes, so a camera the player picks during an event is not
    // overruled on the next frame. Going back to free roam stores key 0 but leaves the option as
    // it is.
    if (key != cam->event_key) {
        cam->event_key = key;
        cam_option option = cam_option_for_event(cam->settings.option_p1, L->drift_event);
        if (key > 0 && option != cam->settings.option_p1) {
            cam->settings.option_p1 = option;
            cam_set_requested(&cam->current, cam_view_for_option(option));
            if (cam->path_valid) gamecam_save(cam);
            printf("camera: %s (event set-up)\n", cam_option_label(option));
        }
    }

    int look_back = run->opt.look_back ||
                    (keyboard_free && !g_dbg.free_camera && cx_action_down(&g_cx, keys, ACTION_LOOK_BACK));
    cam->look_back = look_back ? 1 : 0;
    cam_set_look_back(&cam->current, cam->look_back);
}

void loop_after_pump(main_run* run) {
    loop_state* L = &run->loop;
    char key[DBG_HEAT_KEY_LEN];
    dbg_heat_view_key(key, run->opt.track, L->event_mode, L->event_row, L->race_actors, L->race_state);
    if (dbg_heat_clear(&g_dbg, key, L->heat_key)) L->heat.tick = 0;
    // With the overlay off, requests still pending are dropped before the car, stream and race
    // phases below can act on them.
    if (!g_devui) dbg_drop_requests(&g_dbg);
    car_frame_requests(run);
    stream_frame(run);
    race_loop_frame(run);
    heat_tracking_frame(&L->heat, &g_dbg.heat, g_dbg.heat_tracking, run->sim.simulated, L->race_state == RACE_RUNNING);

    // Restarts the clock so that the time spent in the menu is neither simulated now nor counted
    // in the next frame's dt.
    if (L->resumed) {
        L->last_counter = SDL_GetPerformanceCounter();
        L->accumulator = 0.0;
        L->dt = 0.0;
    }
    // Capture runs advance one step per drawn frame whatever the clock says, so a frame number
    // stands for a fixed amount of simulated time.
    int one_step = run->opt.capture_run;
    L->steps = loop_step_count(&L->accumulator, L->dt, one_step, L->paused);
    L->tick_estimate = loop_tick_estimate(L->dt, one_step, L->paused);
    model_choice(run);

    const uint8_t* keys = SDL_GetKeyboardState(nullptr);
    int keyboard_free = !L->paused && !(g_devui && devui_wants_keyboard());
    int l_held = keys[SCANCODE_L] && !cx_key_bound(&g_cx, SCANCODE_L);
    int j_held = keys[SCANCODE_J] && !cx_key_bound(&g_cx, SCANCODE_J);
    loop_lamps(keyboard_free, l_held, j_held, g_dbg.beam_mode, g_dbg.night_mode, &L->high_beam, &L->flash,
               &L->lamps_lit);
    // The camera gets a stricter test than the lamps: typing in an overlay text field blocks
    // look-back too.
    camera_per_frame(run, keys, keyboard_free && !(g_devui && devui_wants_text()));
}

void loop_draw(main_run* run) {
    loop_state* L = &run->loop;
    draw_stats_clear(&run->draw);
    L->frame_drawn = 0;
    draw_frame_input in;
    frame_input_fill(run, &in);
    // A frame that did not begin keeps frame_drawn at 0 and the size of the last drawn frame, and
    // the HUD and overlay are skipped.
    if (!draw_frame(&run->drawing, &in, &run->draw)) return;
    hud_frame(run);  // after the scene, before the pause menu
    frame_after_draw(run);
    if (g_devui && g_devui_live) {
        devui_publish(run, &g_dbg);
        devui_draw(&g_dbg);
    }
    L->frame_drawn = 1;
    L->frame_width = run->drawing.frame_width;
    L->frame_height = run->drawing.frame_height;
}

void loop_frame_end(main_run* run) {
    loop_state* L = &run->loop;
    perf_before_present(run);
    rhi_frame_end();
    perf_after_present(run);
    car_frame_after_ui(run);  // the rim request and the inspector, which the developer UI raises
    car_frame_end(run);
    stream_retire_frame(run);
    L->frame_index++;
    int paced = (run->opt.resident_drive || run->opt.ai_drive_audit) && run->opt.resident_realtime;
    // Only a real-time audit drive is held to 60 frames per second here; a run that is ending does
    // not sleep.
    if (paced && L->running) {
        int64_t ms = loop_pacing_ms(L->frame_start, SDL_GetPerformanceCounter(), (uint64_t)L->frequency);
        if (ms > 0) SDL_Delay((uint32_t)ms);
    }
}

void loop_run(main_run* run) {
    audit_run_start(run);
    // The flag is tested after the frame, so at least one frame runs and a quit event still lets
    // its own frame finish.
    do {
        perf_frame_top(run);
        loop_frame_begin(run);
        audit_frame_head(run);
        loop_pump(run);
        loop_after_pump(run);
        sim_frame(run);
        loop_draw(run);
        int ended = capture_frame_end(run);
        audit_frame_end(run);
        // Left out on the frame that ended the capture.
        if (!ended) audit_stream_frame_end(run);
        pause_draw(run);  // last, over the HUD
        loop_frame_end(run);
    } while (run->loop.running);
}

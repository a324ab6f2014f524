// Screen packages of any bytes bound and synced as each kind of menu
// screen: the pause carousel, an options list, the Controls screen and a
// confirmation dialog, each advanced for a few frames and drawn.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "menu/gui_dialog.h"
#include "menu/gui_view.h"
#include "menu/gui_view_bind.h"
#include "menu/gui_view_controls.h"
#include "menu/options_menu.h"
#include "settings/controls_menu.h"
#include "settings/controls_sdl.h"
#include "settings/settings.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_ui.h"
#include "ui/fqui_vrn.h"

namespace {

// The canvas and context are built for this one draw, so nothing carries over from one screen's
// drawing to the next.
void draw(gv_screen* s) {
    fq_canvas cv;
    fq_cv_init(&cv);
    fq_ctx ctx;
    fq_ctx_init(&ctx);
    gv_screen_draw(s, &ctx, &cv);
    fq_cv_free(&cv);
}

// A screen that fails to attach is dropped without gv_screen_free. One that attaches but has no
// usable carousel skips the stepping and is still drawn and freed.
void as_carousel(const fq_package* p) {
    gv_screen s;
    if (!gv_screen_attach(&s, p, nullptr, "UI_pause.vrn")) return;
    gc_carousel c;
    gc_init(&c, 562);
    carousel_binding b;
    if (gv_carousel_bind(&b, &s, &c)) {
        // One label is null on purpose. The six entries match the count given to gc_set_entries
        // and gv_carousel_apply, so the three must change together.
        carousel_item items[6] = {{1, "A"}, {0, "B"}, {2, "C"}, {1, "D"}, {0, nullptr}, {3, "F"}};
        gc_set_entries(&c, 6, nullptr);
        for (int i = 0; i < 8; i++) {
            // Steps fall on turns 0, 3 and 6, in directions +1, -1 and +1. The turns between them
            // let a step play out, and the title is null on even turns.
            if (i % 3 == 0) gc_step(&c, i % 2 ? -1 : 1);
            gc_update(&c, 0.05f);
            gv_screen_update(&s, 50);
            gv_carousel_apply(&b, &c, items, 6, i % 2 ? "Pause" : nullptr, i, i % 2 ? -1 : 1);
        }
        // Exit and dim come before the draw, so what is drawn is a screen already told to leave.
        gv_screen_exit(&s);
        gv_screen_dim(&s, 1);
    }
    draw(&s);
    gv_screen_free(&s);
}

void as_list(const fq_package* p, int screen) {
    gfx_settings g;
    gfx_caps caps;
    st_gfx_defaults(&g);
    st_gfx_caps_full(&caps, 1);
    options_menu* m = (options_menu*)calloc(1, sizeof(options_menu));
    options_config c;
    om_config_default(&c, 1);
    om_open(m, &c, &g, &caps, nullptr);
    // om_open takes no screen argument, so Customize is reached by input: two moves down, an
    // accept, then 0.4 of update time before the screen is attached and bound.
    if (screen == OM_CUSTOMIZE) {
        om_input(m, OM_DOWN);
        om_input(m, OM_DOWN);
        om_input(m, OM_ACCEPT);
        om_update(m, 0.4f);
    }
    gv_screen s;
    if (gv_screen_attach(&s, p, nullptr, "UI_PauseOptions.vrn")) {
        list_binding b;
        // Without a texture library only the row arrow is missing: sync the rows all the same.
        if (!gv_list_bind(&b, &s, m) && strstr(s.error, "row arrow texture")) b.bound = 1;
        for (int i = 0; i < 12; i++) {
            // Turns 3, 7 and 11 send OM_RIGHT and the other nine move down, so values change on
            // different rows.
            om_input(m, i % 4 == 3 ? OM_RIGHT : OM_DOWN);
            gv_screen_update(&s, 60);
            gv_list_sync(&b, m, 60);
        }
        draw(&s);
        gv_screen_free(&s);
    }
    // The model inside the menu is closed even when the attach failed, and before the memory
    // holding it is freed.
    cm_close(&m->model);
    free(m);
}

// The model is opened on the bindings in cx, so cx is freed last, after the model is closed.
void as_controls(const fq_package* p) {
    controls_state* cx = (controls_state*)calloc(1, sizeof(controls_state));
    controls_model* model = (controls_model*)calloc(1, sizeof(controls_model));
    cb_bindings_defaults(cx);
    cm_open(model, cx, nullptr);
    gv_screen s;
    if (gv_screen_attach(&s, p, nullptr, "UI_Options_PC_Controller.vrn")) {
        controls_binding b;
        if (gv_controls_bind(&b, &s, model)) {
            for (int i = 0; i < 14; i++) {
                // Turn 5 asks for a capture. Turn 6 sends CM_UP (6 % 3 is 0) and then key 41, so
                // the key arrives just after the capture request.
                cm_input(model, i == 5 ? CM_CAPTURE : i % 3 == 0 ? CM_UP : CM_DOWN);
                if (i == 6) cm_key_down(model, 41);
                cm_tick(model);
                gv_screen_update(&s, 60);
                gv_controls_sync(&b, model, 60);
            }
        }
        draw(&s);
        gv_screen_free(&s);
    }
    cm_close(model);
    free(model);
    free(cx);
}

void as_dialog(const fq_package* p, int type) {
    gd_dialog d{};
    dialog_spec spec;
    gd_spec(&spec, type, nullptr);
    gd_open(&d, &spec);
    gv_dialog_screen ds;
    if (gv_dialog_attach(&ds, p, nullptr, &d)) {
        for (int i = 0; i < 6; i++) {
            // Inputs go in on turns 1 and 3 only, so updates and syncs also run before, between
            // and after them.
            if (i == 1) gd_input(&d, 3);
            if (i == 3) gd_input(&d, 5);
            gd_update(&d, 0.05f);
            gv_dialog_sync(&ds, &d, 50);
        }
        draw(&ds.screen);
    }
    // Unlike the other screens, the dialog screen is closed whether or not it attached.
    gv_dialog_close(&ds);
}

}  // namespace

// One parsed package serves all six passes, which take it as const, and is freed once after the
// last. Input that does not parse ends here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fq_package p;
    char err[120];
    if (!fq_vrn_parse(data, size, &p, err, sizeof err)) return 0;
    as_carousel(&p);
    as_list(&p, OM_DISPLAY);
    as_list(&p, OM_CUSTOMIZE);
    as_controls(&p);
    as_dialog(&p, GD_QUIT);
    as_dialog(&p, GD_RESET_BINDINGS);
    fq_vrn_free(&p);
    return 0;
}

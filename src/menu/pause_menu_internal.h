// The pause menu's record and what its files share.
#pragma once
#include <cstdint>

#include "menu/gui_view.h"
#include "menu/gui_view_bind.h"
#include "menu/gui_view_controls.h"
#include "menu/options_menu.h"
#include "menu/pause_screen.h"
#include "ui/fqui_anim.h"
#include "ui/fqui_assets.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_ui.h"

struct fq_gl;

// Sizes include the terminating zero. The shown writers pass them to snprintf through sizeof, so
// longer text is cut.
enum {
    PM_STATUS_LEN = 256,
    PM_DIALOG_STATUS_LEN = 220,
    PM_CAPTION_STATUS_LEN = 160,
};

// Bound screen kinds.
enum { PM_NONE = 0, PM_PAUSE = 1, PM_HUB = 2, PM_LIST = 3, PM_CONTROLS = 4 };

enum : uint32_t {
    PM_PILL_GROUP = 0x8D7E0C53u,
    PM_HIDDEN_GUID = 0xE24A1u,
    PM_TITLE_KEY = 0x6C839FBEu,
};

constexpr char PM_PAUSE_PACKAGE[] = "UI_pause.vrn";

// Created zeroed by pause_menu_create and freed by pause_menu_destroy together with its assets,
// renderer, canvas, view and tweens. The settings, caps, store, mouse_look and controls pointers
// are borrowed: they are not freed there and must stay valid while attached.
struct pause_menu {
    pause_screen screen;
    pause_context context;
    int32_t context_set;
    int32_t open;
    fq_assets assets;
    fq_skin skin;
    fq_gl* renderer;
    fq_canvas canvas;
    fq_ctx ctx;
    int32_t resources_loaded;
    int32_t presentation;
    float elapsed_ms;
    gv_screen view;
    int32_t bound_kind;
    int32_t bound_screen;
    carousel_binding carousel;
    list_binding list;
    controls_binding controls_bind;
    int32_t bound;
    // Index into view.scene.nodes, or -1 for none; drawing tests it against the node count before
    // use.
    int32_t pill_group;
    int32_t seen_exit, seen_dim;
    int32_t seen_options_exit, seen_options_dialog;
    gv_dialog_screen dialog;
    int32_t dialog_bound;
    int32_t dialog_failure_reported;
    uint32_t icon_reported;
    // 0 is Back, 1 is Continue and -1 is neither.
    int32_t pill_hover;
    // Set by the first opening; until then the two tweens must not be read, stopped or freed.
    int32_t tweens_ready;
    // Lives from a press on a pill to the next release or press.
    int32_t pill_consumed;
    fq_anim pill_colour, pill_glow;
    options_menu options;
    gfx_settings* settings;
    gfx_caps* caps;
    settings_store* store;
    int32_t options_available;
    int32_t* mouse_look;
    controls_state* controls;
    int32_t capture_actions;
    int32_t capture_last;
    char status[PM_STATUS_LEN];
    char dialog_status[PM_DIALOG_STATUS_LEN];
    char caption_status[PM_CAPTION_STATUS_LEN];
    // A dialog that could not be drawn is reported once per opening.
    int32_t dialog_draw_reported;
};

// pause_menu_input.cpp
void pause_key(pause_menu* m, int key);
// These pointer functions take canvas coordinates from the top left corner and move them to the
// centred origin themselves, so callers must not shift them first.
void pause_pointer_press(pause_menu* m, float x, float y);
void pause_pointer_release(pause_menu* m, float x, float y);
void pause_pill_hover(pause_menu* m, float x, float y);
// Window pixels to the 640x480 canvas of the letterboxed view.
void pause_window_to_canvas(double x, double y, int w, int h, float* cx, float* cy);
// pause_menu_update.cpp
void pause_views_update(pause_menu* m, float dt_ms);
void pause_start_screen(pause_menu* m);
void pause_unbind(pause_menu* m);
void pause_dialog_unbind(pause_menu* m);
int pause_relevant_dialog_open(const pause_menu* m);
const gd_dialog* pause_relevant_dialog(const pause_menu* m);

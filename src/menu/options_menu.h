// The options menu model behind the pause menu: the hub carousel, the
// Display, Customize, Gameplay and Controls screens, their rows and values
// within the graphics caps, the save on leaving Display, the apply and
// re-init requests for the host, and events for the pause menu controller.
#pragma once
#include <cstdint>

#include "menu/gui_carousel.h"
#include "menu/gui_dialog.h"
#include "menu/gui_layout.h"
#include "settings/controls_menu.h"
#include "settings/settings.h"

enum { OM_CLOSED = 0, OM_DISPLAY = 1, OM_CUSTOMIZE = 2, OM_HUB = 3, OM_CONTROLS = 4, OM_GAMEPLAY = 5 };
// Codes of om_input.
enum { OM_UP = 1, OM_DOWN = 2, OM_LEFT = 3, OM_RIGHT = 4, OM_ACCEPT = 5, OM_BACK = 6, OM_START = 7, OM_RESET = 8 };
// Events of om_poll_event.
enum { OM_EV_DONE = 1, OM_EV_BACK = 2, OM_EV_RESUME = 3, OM_EV_SAVE_BINDINGS = 4 };
// Row types and kinds.
enum { OM_SWITCH = 0, OM_RANGE = 1, OM_ACTION = 2, OM_SEPARATOR = 3 };
enum {
    OM_KIND_VALUE = 0,
    OM_KIND_RESOLUTION = 1,
    OM_KIND_LEVEL = 2,
    OM_KIND_CUSTOMIZE = 3,
    OM_KIND_RESET = 4,
    OM_KIND_SEPARATOR = 5,
    OM_KIND_MOUSE_LOOK = 6,
};
enum { OM_MAX_ROWS = 24, OM_VISIBLE_ROWS = 8, OM_QUEUE = 4, OM_HUB_MAX = 5 };

#define OM_HUB_TRACK_WIDTH 564.0f

struct options_config {
    int32_t host_kind;  // 1 = the in-game pause menu
    int32_t separator;
    int32_t cpu_figure;
    double rating;
    int32_t* mouse_look;  // null hides the Gameplay screen
};

struct option_row {
    int32_t type;
    int32_t kind;
    int32_t id;  // 1-based position
    uint32_t caption_key;
    const char* caption;
    int32_t selectable;
    int32_t value_index;  // -1 none
    int32_t min, max;
    int32_t style;  // 0 none, 1 resolution, 2 Off/On, 3 Low/High, 4 Off/On (second Off key)
    int32_t reinit;
};

struct om_list {
    int32_t count;
    int32_t selectable[OM_MAX_ROWS];
    int32_t focus;
    int32_t top;
};

struct om_hub_item {
    uint32_t icon_hash;
    uint32_t caption_key;
    const char* caption;  // null: string table only
    int32_t action;       // -1 none
};

struct options_menu {
    options_config config;
    gfx_settings* settings;
    gfx_caps* caps;
    settings_store* store;
    int32_t screen;
    option_row rows[OM_MAX_ROWS];
    int32_t row_count;
    om_list list;
    int32_t shown_resolution;  // -1 until known
    gd_dialog dialog;
    int32_t exiting;
    int32_t exit_target;
    float exit_timer;  // ms
    int32_t apply_request;
    int32_t reinit_request;
    int32_t save_count;
    int32_t save_result;
    int32_t queue[OM_QUEUE];
    int32_t queue_count;
    gc_carousel hub;
    uint32_t hub_press;
    int32_t hub_count;
    controls_state* controls;
    control_names names;
    int32_t controls_available;
    controls_model model;
    int32_t remembered_hub;  // entry + 1, 0 none
    int32_t last_hub_activation;
    // Change counters for the binding layer.
    int32_t screen_entry_count;
    int32_t step_count;
    int32_t last_step_dir;
    int32_t exit_count;
    int32_t dialog_count;
    // A failed graphics save not yet reported (its store code; 0 none).
    int32_t save_failure;
};

void om_config_default(options_config* c, int host_kind);
void om_open_hub(options_menu* m, const options_config* c, gfx_settings* g, gfx_caps* caps, settings_store* store);
void om_open(options_menu* m, const options_config* c, gfx_settings* g, gfx_caps* caps, settings_store* store);
int32_t om_set_controls(options_menu* m, controls_state* cx, const control_names* names, int resources_ok);
void om_close(options_menu* m);
void om_reset_session(options_menu* m);

void om_input(options_menu* m, int code);
void om_pointer_click(options_menu* m, float x, float y);
void om_pointer_move(options_menu* m, float x, float y);
void om_key_down(options_menu* m, int scancode);
void om_pad_frame(options_menu* m, const pad_sample* sample);
int32_t om_controls_capturing(const options_menu* m);
void om_update(options_menu* m, float dt_seconds);
int32_t om_poll_event(options_menu* m);

int32_t om_take_apply_request(options_menu* m);
int32_t om_take_reinit_request(options_menu* m);
int32_t om_apply_pending(const options_menu* m);
int32_t om_reinit_pending(const options_menu* m);
// The store code of a graphics save that failed since the last call, else
// 0; the host reports it when the settings-done event arrives.
int32_t om_take_save_failure(options_menu* m);
// Takes a pending save failure and prints "options: could not save the
// graphics settings (%d)" for it on stderr; returns its code (0 none).
int32_t om_report_save_failure(options_menu* m);

int32_t om_is_open(const options_menu* m);
int32_t om_screen(const options_menu* m);
const option_row* om_row(const options_menu* m, int i);
int32_t om_row_count(const options_menu* m);
int32_t om_focus(const options_menu* m);
int32_t om_top(const options_menu* m);
int32_t om_row_visible(const options_menu* m, int i);
int32_t om_row_value(const options_menu* m, int i);
float om_row_fill(const options_menu* m, int i);
// The value text of row i ("" for none) and its string key (0 none).
const char* om_row_value_text(const options_menu* m, int i, uint32_t* key);
int32_t om_scrollbar_visible(const options_menu* m);
// Title (line 0) or subtitle (line 1) of a screen; null for none.
const char* om_header(int host_kind, int screen, int line, uint32_t* key);
int32_t om_dialog_is_open(const options_menu* m);
int32_t om_dialog_focus(const options_menu* m);
int32_t om_hub_count(const options_menu* m);
const om_hub_item* om_hub_entry_of(const options_menu* m, int i);
const om_hub_item* om_hub_entry(int i);
int32_t om_hub_focus(const options_menu* m);
int32_t om_hub_remembered(const options_menu* m);
const char* om_package_name(int host_kind, int screen);  // null for none
const char* om_hub_package_name(int host_kind);
const char* om_dialog_package_name(void);
uint32_t om_package_key(int host_kind, int screen);
int32_t om_exit_ms(int host_kind, int screen);
gl_anchors om_anchors(int host_kind, int screen);
uint32_t om_dialog_button_key(int second);
void om_notify_resolution_lowered(options_menu* m);

void om_list_move(om_list* list, int direction);
int32_t om_first_selectable(const om_list* list);
float om_scroll_tab(const options_menu* m);
float om_row_center_y(const options_menu* m, int i);
int32_t om_slider_step(int32_t* value, int32_t min, int32_t max, int direction);
float om_slider_fill(int32_t value, int32_t min, int32_t max);

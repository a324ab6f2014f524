// The confirmation dialog model: what each dialog type says and which
// package shows it, focus, the closing delay and the result.
#pragma once
#include <cstdint>

enum {
    GD_QUIT = 0,
    GD_RESTART = 1,
    GD_EXPLORE = 2,
    GD_WORLD_MAP = 3,
    GD_GARAGE = 4,
    GD_RESET_GRAPHICS = 5,
    GD_RESET_BINDINGS = 6,
};
enum { GD_CONFIRMED = 1, GD_CANCELLED = 2 };

#define GD_CLOSE_MS 140.0f

struct dialog_spec {
    int32_t type;
    const char* package;
    uint32_t package_hash;
    uint32_t message_key;
    const char* message;  // default text, never null ("" when none)
    uint32_t button1_key;
    uint32_t button2_key;
    const char* button1_text;
    const char* button2_text;
    uint32_t title_key;
    uint32_t further_keys[2];
    int32_t default_focus;  // 1 = the second button
};

struct gd_context {
    int32_t mode;
    int32_t progress_lost;
    int32_t group_above_2;
    int32_t loss_disconnect;
};

struct gd_dialog {
    dialog_spec spec;
    int32_t open;
    int32_t focus;  // 0 first button, 1 second
    int32_t closing;
    float close_timer;  // ms
    int32_t pending;
    int32_t result;  // published, read once by gd_poll
    int32_t close_count;
};

struct gd_rect {
    float x0, y0, x1, y1;  // inclusive bounds, centred canvas
};

// ctx null = all zeros.
void gd_spec(dialog_spec* out, int type, const gd_context* ctx);
void gd_open(gd_dialog* d, const dialog_spec* spec);
// 3 first button, 4 second, 5 accept the focus, 6 cancel.
void gd_input(gd_dialog* d, int code);
int32_t gd_pointer_click(gd_dialog* d, float x, float y);
gd_rect gd_button_extent(int type, int second);
void gd_update(gd_dialog* d, float dt_seconds);
int32_t gd_poll(gd_dialog* d);

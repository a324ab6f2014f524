// The controls screen model behind the options menu: the shown device, the
// binding rows with two cells each, focus and scrolling through a window of
// seven rows, capturing a new key or pad input, and the cell texts.
#pragma once
#include <cstdint>

#include "settings/controls_bind.h"
#include "settings/controls_sdl.h"

struct control_device {
    int32_t device_class;  // 0 keyboard, 1 pad, 2 wheel
    int32_t pad;           // pad slot, -1 for the keyboard
};

struct controls_model {
    controls_state* bindings;
    control_names names;
    int32_t open;
    control_device devices[6];
    int32_t device_count;
    int32_t current;
    controls_row rows[18];
    int32_t row_count;
    int32_t focus;   // row index, -1 = the device selector
    int32_t column;  // 0 or 1
    int32_t top;     // first visible row
    int32_t capturing;
    int32_t capture_row;
    int32_t capture_column;
    int32_t capture_from_keys;
    struct pad_capture pad_capture;
    int32_t feedback;  // 0 none, 1 a capture just ended, 2 one frame later
    int32_t input_blocked;
    int32_t instruction;  // 0 normal, 1 capturing, 2 just finished
    int32_t modified;
    int32_t reset_request;
    int32_t leave_request;
    int32_t rebuild_count;
    int32_t device_change_count;
    int32_t last_device_direction;
    int32_t row_move_count;
    int32_t last_row_direction;
    int32_t capture_count;
};

enum { CM_UP = 1, CM_DOWN = 2, CM_LEFT = 3, CM_RIGHT = 4, CM_CAPTURE = 5, CM_LEAVE = 6, CM_RESET = 7 };

int32_t cm_open(controls_model* m, controls_state* cx, const control_names* names);
void cm_close(controls_model* m);
int32_t cm_is_open(const controls_model* m);
void cm_input(controls_model* m, int code);
void cm_key_down(controls_model* m, int scancode);
void cm_pad_frame(controls_model* m, const pad_sample* sample);
void cm_tick(controls_model* m);
void cm_pointer_move(controls_model* m, float x, float y);
void cm_pointer_click(controls_model* m, float x, float y);
void cm_reset_device(controls_model* m);
int32_t cm_take_reset(controls_model* m);
int32_t cm_take_leave(controls_model* m);
int32_t cm_take_modified(controls_model* m);

control_device cm_device(const controls_model* m);
uint32_t cm_title_key(const controls_model* m);
int32_t cm_row_count(const controls_model* m);
const controls_row* cm_row(const controls_model* m, int i);
int32_t cm_row_visible(const controls_model* m, int i);
uint32_t cm_instruction_key(const controls_model* m);
int32_t cm_arrows_visible(const controls_model* m);
int32_t cm_scrollbar_visible(const controls_model* m);
float cm_scroll_fraction(const controls_model* m);
int32_t cm_input_enabled(const controls_model* m);
void cm_cell_text(const controls_model* m, int i, int column, char out[24]);

float cm_row_top(int i);
float cm_label_x(void);
float cm_cell_x(int column);
float cm_cell_cx(int column);

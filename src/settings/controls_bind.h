// Control bindings: keyboard slots with their defaults, the DirectInput key
// table, per-pad mappings with built-in layouts, the controls-screen rows,
// capture of a new key or pad input and the texts that name a binding.
#pragma once
#include <cstdint>

#include "settings/settings.h"  // pad_mapping, the pad block of the save profiles

typedef int32_t controls_action;  // 1..62, 0 = none

enum { CB_KEY_SLOTS = 53, CB_PAD_ENTRIES = 32, CB_ROWS = 18, CB_MAX_ACTION = 62 };

struct key_slot {
    uint8_t action;
    uint8_t unused;
    int16_t scancode;  // SDL scancode 1..511, 0 = no key
};

// One frame of a pad as the capture sees it.
struct pad_sample {
    uint32_t buttons;  // bit b = button b held (0..15)
    int32_t hat[4];    // hundredths of a degree, -1 centred or absent
    int32_t axis[8];   // raw -32768..32767, 0 when absent
};

struct pad_record {
    int32_t present;
    uint8_t guid[16];
    uint32_t vendor, product;
    int32_t button_count;
    uint32_t axis_mask;  // bit k = axis k exists (k < 8)
    int32_t is_wheel;
    pad_mapping mapping;
};

struct controls_row {
    int32_t id;  // 1-based
    uint32_t caption_key;
    int32_t action;
};

struct pad_capture {
    int32_t armed;
    int32_t has_baseline;
    pad_sample baseline;
};

void cb_kb_reset(key_slot keys[CB_KEY_SLOTS]);
int cb_kb_keys(const key_slot* keys, int action, int out[2]);
int cb_kb_capture(key_slot* keys, int action, int second, int scancode);
int cb_kb_display(const key_slot* keys, int action, int second);
int cb_dik_to_scancode(int code);
int cb_scancode_to_dik(int scancode);
int cb_rows(int device_class, controls_row out[18]);
uint32_t cb_title_key(int device_class);
int cb_pad_class(const pad_record* device);
void cb_pad_defaults(pad_mapping* m, const pad_record* device);
// Axis code bound to the action in column 0, or -1 when it has none.
int cb_pad_axis_code(const pad_mapping* m, int action);
void cb_pad_assign_control(pad_mapping* m, int action, int column, int index);
void cb_pad_assign_axis(pad_mapping* m, int action, int axis, int direction);
uint64_t cb_pad_display(const pad_mapping* m, int action, int column);
void cb_pad_capture_begin(pad_capture* cap);
int cb_pad_capture_frame(pad_mapping* m, pad_capture* cap, int action, int column, const pad_sample* sample,
                         int is_wheel);
int cb_pov_direction(int angle);
void cb_format_name(const char* name, int is_pad, char out[24]);

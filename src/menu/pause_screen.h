// The pause screen model: the carousel of entries of the current context,
// activation, the confirmation dialog, the exit animation's delay and the
// event queue the pause menu controller drains.
#pragma once
#include <cstdint>

#include "menu/gui_carousel.h"
#include "menu/gui_dialog.h"
#include "menu/pause_entries.h"

// Events of ps_poll.
enum {
    PS_EV_RESUME = 1,
    PS_EV_OPTIONS = 2,
    PS_EV_REPLAY = 3,
    PS_EV_QUIT = 4,
    PS_EV_RESTART = 5,
    PS_EV_EXPLORE = 6,
    PS_EV_WORLD_MAP = 7,
    PS_EV_GARAGE = 8,
};
// Codes of ps_input.
enum { PS_LEFT = 1, PS_RIGHT = 2, PS_ACCEPT = 3, PS_BACK = 4, PS_START = 5 };
enum { PS_QUEUE = 4 };

#define PS_TRACK_WIDTH 562.0f

struct pause_screen {
    pause_context context;
    pause_entry entries[PE_MAX_ENTRIES];
    int32_t count;
    gc_carousel carousel;
    int32_t press;  // carousel: 1 on the selected slot; dialog: button 1 or 2
    gd_dialog dialog;
    int32_t dialog_entry;
    int32_t exiting;
    int32_t exit_code;
    float exit_timer;  // ms
    int32_t just_opened;
    int32_t queue[PS_QUEUE];
    int32_t queue_count;
    // Change counters for the binding layer, kept across openings.
    int32_t open_count;
    int32_t step_count;
    int32_t last_step_dir;
    int32_t exit_count;
    int32_t dim_count;
};

int32_t ps_open(pause_screen* s, const pause_context* ctx);
int32_t ps_open_entries(pause_screen* s, const pause_context* ctx, const pause_entry* list, int count);
void ps_input(pause_screen* s, int code);
void ps_pointer_press(pause_screen* s, float x, float y);
void ps_pointer_release(pause_screen* s, float x, float y);
void ps_pointer_click(pause_screen* s, float x, float y);
void ps_update(pause_screen* s, float dt_seconds);
int32_t ps_poll(pause_screen* s);

int32_t ps_selected(const pause_screen* s);
const char* ps_caption(const pause_screen* s);
int32_t ps_count(const pause_screen* s);
const pause_entry* ps_entry(const pause_screen* s, int index);
int32_t ps_dialog_open(const pause_screen* s);
int32_t ps_busy(const pause_screen* s);

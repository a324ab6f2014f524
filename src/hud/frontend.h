// The built-in title, menu and quit screens: state and input. No game data;
// frontend_draw.h draws the current screen. Main thread only.
#pragma once
#include <cstdint>

enum fe_screen_id : uint32_t {
    FE_SCREEN_TITLE = 0,
    FE_SCREEN_MENU = 1,
    FE_SCREEN_QUIT = 2,
    FE_SCREEN_PAUSE = 3,
};

enum {
    FE_MAX_ENTRIES = 8,
    FE_ACTION_NONE = 0,
    FE_ACTION_QUIT = 3,
    FE_ACTION_RESUME = 4,
    FE_INPUT_UP = 1,
    FE_INPUT_DOWN = 2,
    FE_INPUT_ACCEPT = 3,
    FE_INPUT_BACK = 4,
    FE_QUIT_NO = 0,
    FE_QUIT_YES = 1,
};

struct fe_menu_entry {
    const char* label;  // null draws "---"
    int32_t action;
    int32_t enabled;
};
static_assert(sizeof(fe_menu_entry) == 16, "entries are copied as 16-byte records");

struct fe_state {
    uint32_t screen;  // fe_screen_id
    fe_menu_entry entries[FE_MAX_ENTRIES];
    int32_t entry_count;
    int32_t selected;
    int32_t quit_choice;  // FE_QUIT_NO or FE_QUIT_YES
    float pulse_phase;    // radians, 0 to 2 pi
    int32_t pending_action;
    int32_t held_direction;  // -1 up, 1 down, 0 none
    float held_time;
    float repeat_delay;
    int32_t swallow_accept;  // the next accept is ignored
    int32_t paused;          // the menu is a pause menu
};

void fe_init(fe_state* state);
void fe_pause_init(fe_state* state);
void fe_set_entries(fe_state* state, const fe_menu_entry* entries, int32_t count);
void fe_input(fe_state* state, int32_t input);
void fe_held(fe_state* state, int32_t direction, float dt);
void fe_update(fe_state* state, float dt);
int32_t fe_poll_action(fe_state* state);

uint32_t fe_screen(const fe_state* state);
int32_t fe_selected(const fe_state* state);
int32_t fe_entry_count(const fe_state* state);
const fe_menu_entry* fe_entry(const fe_state* state, int32_t index);
int32_t fe_quit_sel(const fe_state* state);
float fe_pulse(const fe_state* state);

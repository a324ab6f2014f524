// The built-in screens' state machine: title, menu or pause menu, and the
// quit confirmation, driven by up, down, accept and back.
#include "hud/frontend.h"

#include <cmath>
#include <cstring>

static const fe_menu_entry PAUSE_ENTRIES[2] = {
    {"Resume", FE_ACTION_RESUME, 1},
    {"Quit Game", FE_ACTION_QUIT, 1},
};

static const float TWO_PI = 6.28318530717958647692f;

// Zero bytes are a valid start: they select the title screen, an empty menu, no pending action and
// the No answer, because those constants are all 0.
void fe_init(fe_state* state) {
    if (state) memset(state, 0, sizeof *state);
}

// The full reset must come first, since it would wipe the screen and paused fields set after it.
// It also leaves swallow_accept at 0, so the first accept already acts on Resume.
void fe_pause_init(fe_state* state) {
    if (!state) return;
    fe_init(state);
    state->screen = FE_SCREEN_PAUSE;
    state->paused = 1;
    fe_set_entries(state, PAUSE_ENTRIES, 2);
    state->selected = 0;
}

// Copies the records but not the label text, so the strings must outlive their use in the state. A
// null list or a negative count gives an empty menu, and entries past the eighth are dropped.
void fe_set_entries(fe_state* state, const fe_menu_entry* entries, int32_t count) {
    if (!state) return;
    if (!entries || count < 0) count = 0;
    if (count > FE_MAX_ENTRIES) count = FE_MAX_ENTRIES;
    state->entry_count = count;
    if (count) memcpy(state->entries, entries, (size_t)count * sizeof *entries);
    state->selected = 0;
    // The cursor starts on the first enabled entry. With none enabled it stays at 0, and
    // menu_accept then refuses the entry.
    for (int32_t i = 0; i < count; i++) {
        if (state->entries[i].enabled) {
            state->selected = i;
            break;
        }
    }
}

// The nearest enabled entry in the step's direction, wrapping; the
// selection stays when no other entry is enabled.
static void move_selection(fe_state* s, int32_t step) {
    int32_t n = s->entry_count;
    for (int32_t k = 1; k <= n; k++) {
        // The remainder of a negative number is negative, so n is added before the second
        // remainder. With n = 3, selected 0 and step -1, the first try is -1, then 2: up from the
        // top wraps to the last entry.
        int32_t i = ((s->selected + step * k) % n + n) % n;
        if (s->entries[i].enabled) {
            s->selected = i;
            return;
        }
    }
}

static void open_quit(fe_state* s) {
    s->screen = FE_SCREEN_QUIT;
    s->quit_choice = FE_QUIT_NO;
}

// Returns to the screen the confirmation was opened from, told by paused. The selection is
// unchanged, so in the main menu a further accept could reopen the question; the flag drops it.
static void leave_quit(fe_state* s) {
    s->screen = s->paused ? FE_SCREEN_PAUSE : FE_SCREEN_MENU;
    if (!s->paused) s->swallow_accept = 1;
}

static void menu_accept(fe_state* s) {
    if (s->entry_count <= 0 || s->selected < 0 || s->selected >= s->entry_count) return;
    const fe_menu_entry* e = &s->entries[s->selected];
    if (!e->enabled) return;
    // Quit only opens the confirmation here; the action itself is posted by quit_input once Yes is
    // accepted.
    if (e->action == FE_ACTION_QUIT) {
        open_quit(s);
        if (!s->paused) s->swallow_accept = 1;
        return;
    }
    // There is one slot, so a newer action replaces one not yet polled. The screen stays as it is;
    // reacting is left to the caller of fe_poll_action.
    s->pending_action = e->action;
}

static void menu_input(fe_state* s, int32_t input) {
    switch (input) {
    case FE_INPUT_UP: move_selection(s, -1); break;
    case FE_INPUT_DOWN: move_selection(s, 1); break;
    case FE_INPUT_ACCEPT: menu_accept(s); break;
    case FE_INPUT_BACK:
        if (s->paused)
            s->pending_action = FE_ACTION_RESUME;
        else
            open_quit(s);
        break;
    default: break;
    }
}

static void quit_input(fe_state* s, int32_t input) {
    switch (input) {
    case FE_INPUT_UP:
    case FE_INPUT_DOWN: s->quit_choice = s->quit_choice == FE_QUIT_YES ? FE_QUIT_NO : FE_QUIT_YES; break;
    case FE_INPUT_ACCEPT:
        if (s->quit_choice == FE_QUIT_YES)
            s->pending_action = FE_ACTION_QUIT;
        else
            leave_quit(s);
        break;
    case FE_INPUT_BACK: leave_quit(s); break;
    default: break;
    }
}

void fe_input(fe_state* state, int32_t input) {
    if (!state || input < FE_INPUT_UP || input > FE_INPUT_BACK) return;
    if (state->screen == FE_SCREEN_TITLE) {
        if (input == FE_INPUT_ACCEPT) {
            state->screen = FE_SCREEN_MENU;
            // Three accepts in a row from the title open the menu, are swallowed, and only then
            // choose an entry.
            state->swallow_accept = 1;
        }
        return;
    }
    if (state->screen != FE_SCREEN_MENU && state->screen != FE_SCREEN_PAUSE && state->screen != FE_SCREEN_QUIT) return;
    // The key that opened a screen may still be down: its accept is not the
    // new screen's. Any input clears the flag.
    if (state->swallow_accept) {
        state->swallow_accept = 0;
        if (input == FE_INPUT_ACCEPT) return;
    }
    if (state->screen == FE_SCREEN_QUIT)
        quit_input(state, input);
    else
        menu_input(state, input);
}

// Takes the direction held now and the time since the last call. A new direction only arms the
// timer, so the first step of a press has to come through fe_input. Repeats follow after 0.35 s
// and then every 0.12 s, at most one per call.
void fe_held(fe_state* state, int32_t direction, float dt) {
    if (!state) return;
    if (direction != state->held_direction || direction == 0) {
        state->held_direction = direction;
        state->held_time = 0.0f;
        state->repeat_delay = 0.35f;
        return;
    }
    state->held_time += dt;
    if (state->held_time >= state->repeat_delay) {
        // Subtracting rather than zeroing keeps the rate steady: firing at 0.36 s leaves 0.01 s
        // towards the next 0.12 s.
        state->held_time -= state->repeat_delay;
        state->repeat_delay = 0.12f;
        fe_input(state, direction < 1 ? FE_INPUT_UP : FE_INPUT_DOWN);
    }
}

void fe_update(fe_state* state, float dt) {
    if (!state) return;
    state->pulse_phase += 3.0f * dt;
    // At 3 radians a second a pulse lasts about 2.1 s. Wrapping keeps the phase small, so adding a
    // short dt does not lose precision in a long run.
    if (state->pulse_phase > TWO_PI) state->pulse_phase -= TWO_PI;
}

// Reading clears the slot, so each posted action is delivered once.
int32_t fe_poll_action(fe_state* state) {
    if (!state) return FE_ACTION_NONE;
    int32_t a = state->pending_action;
    state->pending_action = FE_ACTION_NONE;
    return a;
}

uint32_t fe_screen(const fe_state* state) { return state ? state->screen : FE_SCREEN_TITLE; }
int32_t fe_selected(const fe_state* state) { return state ? state->selected : 0; }
int32_t fe_entry_count(const fe_state* state) { return state ? state->entry_count : 0; }
int32_t fe_quit_sel(const fe_state* state) { return state ? state->quit_choice : FE_QUIT_NO; }
float fe_pulse(const fe_state* state) { return state ? sinf(state->pulse_phase) * 0.5f + 0.5f : 0.5f; }

// The pointer leads into the state itself, so a later fe_set_entries changes what it shows.
const fe_menu_entry* fe_entry(const fe_state* state, int32_t index) {
    if (!state || index < 0 || index >= state->entry_count) return nullptr;
    return &state->entries[index];
}

/*
 * Runs the pause screen as a state machine fed by input and time. Input and pointer calls step the
 * carousel, open a confirmation dialog or start an exit; once exiting they are ignored, and an
 * open dialog takes them in place of the carousel. ps_update turns an answered dialog or an
 * expired exit timer into a queued event, and ps_poll hands events out oldest first. Opening sets
 * just_opened, which blocks accept, back and clicks until ps_update has run once, so the press
 * that opened the screen cannot also act on it.
 */
#include "menu/pause_screen.h"

#include <cstring>

#include "menu/gui_timing.h"

namespace {

void push(pause_screen* s, int event) {
    if (s->queue_count >= PS_QUEUE) return;  // a full queue drops the newcomer
    s->queue[s->queue_count++] = event;
}

// Only starts the exit: the code is kept until ps_update has run the timer down and pushes it. The
// raised exit_count is what tells the view to play its animation.
void begin_exit(pause_screen* s, int code) {
    s->exiting = 1;
    s->exit_code = code;
    s->exit_timer = (float)gt_exit_complete_ms("UI_pause.vrn");
    s->exit_count++;
    gc_enable_fade(&s->carousel, 0);
}

void step(pause_screen* s, int direction) {
    // A step the carousel refuses leaves both counters alone, so the view sees no movement.
    if (gc_step(&s->carousel, direction)) {
        s->step_count++;
        s->last_step_dir = direction < 0 ? -1 : 1;
    }
}

void open_dialog(pause_screen* s, int index, int action) {
    // Quit has its own dialog type; the other confirmations subtract 4 (action 5 gives type 1), so
    // the two enums must keep matching order.
    int type = action == PE_ACT_CONFIRM_QUIT ? GD_QUIT : action - 4;
    gd_context ctx{s->context.mode, s->context.progress_lost, s->context.group_size > 2,
                   s->context.loss_disconnect};
    dialog_spec spec;
    gd_spec(&spec, type, &ctx);
    gd_open(&s->dialog, &spec);
    s->dialog_entry = index;
    s->dim_count++;
    gc_enable_fade(&s->carousel, 0);
    // A press begun on the carousel must not be taken for a dialog button on release.
    s->press = 0;
}

void activate(pause_screen* s) {
    int sel = s->carousel.selected;
    if (s->count <= 0 || sel < 0 || sel >= s->count) return;
    const pause_entry* e = &s->entries[sel];
    if (e->disabled) return;
    switch (e->action) {
        case PE_ACT_RESUME_EXPLORE: begin_exit(s, PS_EV_RESUME); break;
        // Resuming a race skips the exit delay: the event is queued at once and exiting stays 0.
        case PE_ACT_RESUME_RACE: push(s, PS_EV_RESUME); break;
        case PE_ACT_OPTIONS: begin_exit(s, PS_EV_OPTIONS); break;
        case PE_ACT_REPLAY: begin_exit(s, PS_EV_REPLAY); break;
        default:
            if (e->action >= PE_ACT_CONFIRM_QUIT && e->action <= PE_ACT_CONFIRM_GARAGE) open_dialog(s, sel, e->action);
            break;
    }
}

// Recycles the record for a new opening, keeping the change counters.
void reset_for_open(pause_screen* s, const pause_context* ctx) {
    int32_t open_count = s->open_count, step_count = s->step_count;
    int32_t exit_count = s->exit_count, dim_count = s->dim_count;
    // ctx is read after this wipe, so it must not point into s.
    std::memset(s, 0, sizeof(*s));
    s->open_count = open_count + 1;
    s->step_count = step_count;
    s->exit_count = exit_count;
    s->dim_count = dim_count;
    if (ctx)
        s->context = *ctx;
    else
        pe_context_default(&s->context);
}

int32_t finish_open(pause_screen* s) {
    int32_t disabled[PE_MAX_ENTRIES];
    for (int i = 0; i < s->count; ++i) disabled[i] = s->entries[i].disabled;
    gc_init(&s->carousel, PS_TRACK_WIDTH);
    gc_set_entries(&s->carousel, s->count, disabled);
    s->just_opened = 1;
    return s->carousel.selected;
}

int dialog_button_at(const pause_screen* s, float x, float y) {
    for (int b = 0; b < 2; ++b) {
        gd_rect r = gd_button_extent(s->dialog.spec.type, b);
        // Edges are inclusive, and where two buttons touch the first one wins.
        if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1) return b + 1;
    }
    return 0;
}

}  // namespace

int32_t ps_open(pause_screen* s, const pause_context* ctx) {
    reset_for_open(s, ctx);
    s->count = pe_build(&s->context, s->entries);
    return finish_open(s);
}

int32_t ps_open_entries(pause_screen* s, const pause_context* ctx, const pause_entry* list, int count) {
    reset_for_open(s, ctx);
    // A null list or a negative count opens an empty screen; a longer list is cut to
    // PE_MAX_ENTRIES.
    if (!list || count < 0) count = 0;
    if (count > PE_MAX_ENTRIES) count = PE_MAX_ENTRIES;
    for (int i = 0; i < count; ++i) {
        s->entries[i] = list[i];
        s->entries[i].disabled = list[i].availability_dependent && !s->context.replay;
    }
    s->count = count;
    return finish_open(s);
}

void ps_input(pause_screen* s, int code) {
    if (s->exiting) return;
    if (s->dialog.open) {
        if (code < PS_LEFT || code > PS_START) return;
        if (s->just_opened && (code == PS_ACCEPT || code == PS_BACK)) return;
        // The dialog's codes lie two above these: PS_LEFT goes in as 3 and PS_START as 7.
        gd_input(&s->dialog, code + 2);
        return;
    }
    switch (code) {
        case PS_LEFT: step(s, -1); break;
        case PS_RIGHT: step(s, 1); break;
        case PS_ACCEPT:
            if (!s->just_opened) activate(s);
            break;
        case PS_BACK:
        case PS_START:
            if (!s->just_opened) begin_exit(s, PS_EV_RESUME);
            break;
        default: break;
    }
}

void ps_pointer_press(pause_screen* s, float x, float y) {
    s->press = 0;
    if (s->exiting) return;
    if (!s->dialog.open) {
        uint32_t press = 0;
        int r = gc_pointer_press(&s->carousel, &press, x, y);
        // Results 1 and 2 step at once on the press. Anything else is remembered for the release
        // to judge.
        if (r == 1)
            step(s, -1);
        else if (r == 2)
            step(s, 1);
        else
            s->press = (int32_t)press;
        return;
    }
    if (!s->just_opened && !s->dialog.closing) s->press = dialog_button_at(s, x, y);
}

void ps_pointer_release(pause_screen* s, float x, float y) {
    if (s->exiting) return;
    if (s->dialog.open) {
        int pressed = s->press;
        s->press = 0;
        // A click counts only if it is released on the button where it was pressed; sliding off
        // cancels it.
        if (!s->just_opened && pressed && dialog_button_at(s, x, y) == pressed) gd_pointer_click(&s->dialog, x, y);
        return;
    }
    uint32_t press = (uint32_t)s->press;
    int r = gc_pointer_release(&s->carousel, &press, x, y);
    s->press = 0;
    if (r == 3 && !s->just_opened) activate(s);
}

void ps_pointer_click(pause_screen* s, float x, float y) {
    ps_pointer_press(s, x, y);
    ps_pointer_release(s, x, y);
}

void ps_update(pause_screen* s, float dt_seconds) {
    s->just_opened = 0;
    gc_update(&s->carousel, dt_seconds);
    if (s->dialog.open) {
        gd_update(&s->dialog, dt_seconds);
        int result = gd_poll(&s->dialog);
        if (result) {
            int entry = s->dialog_entry;
            s->press = 0;
            s->dim_count++;
            // Clearing the record also clears its open flag, so a view that reacts to the new
            // dim_count reads the dialog as closed.
            std::memset(&s->dialog, 0, sizeof(s->dialog));
            if (result == GD_CONFIRMED) {
                int action = (entry >= 0 && entry < s->count) ? s->entries[entry].action : PE_ACT_CONFIRM_QUIT;
                // These action numbers are pushed as event codes, so they must stay equal to
                // PS_EV_RESTART through PS_EV_GARAGE. An entry index out of range counts as quit.
                push(s, action >= PE_ACT_CONFIRM_RESTART && action <= PE_ACT_CONFIRM_GARAGE ? action : PS_EV_QUIT);
            } else if (result == GD_CANCELLED) {
                // Only a cancel brings the carousel back; after a confirmation it stays faded.
                gc_enable_fade(&s->carousel, 1);
            }
        }
    }
    if (s->exiting) {
        // A negative step does not lengthen the wait.
        if (dt_seconds > 0) s->exit_timer -= 1000.0f * dt_seconds;
        if (s->exit_timer <= 0) {
            s->exiting = 0;
            push(s, s->exit_code);
        }
    }
}

int32_t ps_poll(pause_screen* s) {
    if (s->queue_count <= 0) return 0;
    int32_t ev = s->queue[0];
    std::memmove(s->queue, s->queue + 1, sizeof(int32_t) * (size_t)(s->queue_count - 1));
    s->queue_count--;
    return ev;
}

int32_t ps_selected(const pause_screen* s) { return s->carousel.selected; }

const char* ps_caption(const pause_screen* s) {
    int sel = s->carousel.selected;
    if (sel < 0 || sel >= s->count) return "";
    return s->entries[sel].caption ? s->entries[sel].caption : "";
}

int32_t ps_count(const pause_screen* s) { return s->count; }

const pause_entry* ps_entry(const pause_screen* s, int index) {
    return index >= 0 && index < s->count ? &s->entries[index] : nullptr;
}

int32_t ps_dialog_open(const pause_screen* s) { return s->dialog.open; }

int32_t ps_busy(const pause_screen* s) { return s->exiting; }

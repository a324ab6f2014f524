/*
 * Runs the stack of screens: input goes to the top screen, whose answers come back as context
 * events and are either acted on here or copied to the application's ring. Pushing a screen over
 * another and popping one are two-step: the call starts a fade-out and records a pending state,
 * and a later fq_ui_update changes the stack once the fade has ended. While such a change is
 * pending, actions, text and pointer clicks are dropped and further pushes and pops are ignored.
 * Update must run before draw, as it also collects the hints and lays out the hint bar that draw
 * shows.
 */
#include "ui/fqui_root.h"

#include <cstring>

#include "ui/fqui_kit.h"
#include "ui/fqui_w_entry.h"

namespace {

enum {
    PRESET_FADE_IN = 0,
    PRESET_FADE_OUT = 1,
    // Events one update drains; far above what a frame posts, it keeps a
    // widget that answers every routed action with another from looping.
    DRAIN_MAX = 4 * FQ_RING_SIZE,
};

void app_post(fq_ui* ui, int32_t type, int32_t source, int32_t a, int32_t b) {
    // Both ends are reduced modulo the ring size when read, so the index stays inside the array.
    // The newest event is the one lost when the reader falls behind.
    uint32_t head = ui->app_head % FQ_UI_RING;
    uint32_t next = (head + 1) % FQ_UI_RING;
    if (next == ui->app_tail % FQ_UI_RING) return;  // full: dropped
    ui->app[head] = fq_event{type, source, a, b};
    ui->app_head = next;
}

// Clamps the stored depth to 0..FQ_UI_STACK, so the loops over the stack stay within the array.
int depth_of(const fq_ui* ui) {
    return ui->depth < 0 ? 0 : (ui->depth > FQ_UI_STACK ? FQ_UI_STACK : ui->depth);
}

bool is_overlay(const fq_screen* s) { return s && (s->flags & FQ_SCREEN_OVERLAY); }

// The topmost screen that is not an overlay, else the bottom one.
int base_index(const fq_ui* ui) {
    int d = depth_of(ui);
    for (int i = d - 1; i >= 0; i--)
        if (ui->stack[i] && !is_overlay(ui->stack[i])) return i;
    return 0;
}

// A screen without transitions gets its animation stopped rather than started, so
// complete_transition finds nothing running and need not wait for it.
void fade(fq_screen* s, int preset) {
    if (s->flags & FQ_SCREEN_NO_TRANSITION) fq_anim_stop(&s->transition);
    else fq_anim_play(&s->transition, preset, 0);
}

void do_push(fq_ui* ui, fq_screen* s) {
    int d = depth_of(ui);
    // With eight screens stacked the push is dropped without a report.
    if (d >= FQ_UI_STACK) return;
    ui->stack[d] = s;
    ui->depth = d + 1;
    // Through the focus change, so that a widget focused on an earlier visit
    // does not stay lit beside the one first focus picks.
    fq_screen_set_focus(s, &ui->ctx, -1);
    fq_anim_stop(&s->cover);
    fade(s, PRESET_FADE_IN);
}

void complete_transition(fq_ui* ui, float dt) {
    if (ui->transition == FQ_UI_IDLE) return;
    ui->transition_time += dt;
    fq_screen* top = fq_ui_top(ui);
    // The outgoing screen is still on top during its fade; the stack stays as it is until that
    // animation ends.
    if (top && fq_anim_running(&top->transition)) return;
    if (ui->transition == FQ_UI_PUSH_PENDING) {
        if (ui->pending) do_push(ui, ui->pending);
    } else if (ui->transition == FQ_UI_POP_PENDING) {
        int d = depth_of(ui);
        if (d > 0) {
            fq_screen* gone = ui->stack[d - 1];
            // The slot is cleared and the depth lowered before fq_ui_top is asked again, so that
            // call finds the screen underneath.
            ui->stack[d - 1] = nullptr;
            ui->depth = d - 1;
            if (gone) fq_anim_stop(&gone->transition);
            fq_screen* below = fq_ui_top(ui);
            if (below) {
                fq_anim_stop(&below->cover);
                // Pushing an overlay does not fade out the screen beneath it, so that screen is
                // still lit and needs no fade-in when the overlay goes.
                if (!is_overlay(gone)) fade(below, PRESET_FADE_IN);
            }
        }
    }
    ui->transition = FQ_UI_IDLE;
    ui->pending = nullptr;
}

void drain_context(fq_ui* ui) {
    fq_event ev;
    for (int n = 0; n < DRAIN_MAX && fq_poll(&ui->ctx, &ev); n++) {
        switch (ev.type) {
            case FQ_EV_ACTION: fq_ui_action(ui, (uint32_t)ev.a); break;
            case FQ_EV_CLOSE:
                // The pop comes first and the application is told as well. If the pop starts a
                // transition, actions later in the same drain are dropped by fq_ui_action.
                fq_ui_pop(ui);
                app_post(ui, ev.type, ev.source, ev.a, ev.b);
                break;
            case FQ_EV_BACK: fq_ui_pop(ui); break;
            default: app_post(ui, ev.type, ev.source, ev.a, ev.b); break;
        }
    }
}

void feed_hintbar(fq_ui* ui, float dt) {
    if (depth_of(ui) > 0) {
        // Hints and opacity come from the base screen, so an overlay on top does not replace them.
        fq_screen* s = ui->stack[base_index(ui)];
        if (s) {
            fq_hints hints;
            fq_screen_collect_hints(s, &hints);
            fq_hintbar_set(&ui->hintbar, &hints);
            ui->hintbar.opacity = fq_screen_alpha(s);
        }
    }
    // Layout follows the new hints, and both calls run with an empty stack too, so the bar's
    // timing goes on.
    fq_hintbar_layout(&ui->hintbar, &ui->ctx);
    fq_hintbar_update(&ui->hintbar, &ui->ctx, dt);
}

// Unhandled actions the application may want: accept, the triggers, the
// face buttons, start and help.
bool reported_when_unhandled(uint32_t a) {
    // The range test relies on the action values from BUTTON0 to HELP being contiguous.
    return a == FQ_ACTION_ACCEPT || a == FQ_ACTION_LTRIG || a == FQ_ACTION_RTRIG ||
           (a >= FQ_ACTION_BUTTON0 && a <= FQ_ACTION_HELP);
}

bool kind_is(const fq_widget* w, const char* kind) { return w && w->kind && !strcmp(w->kind, kind); }

}  // namespace

void fq_ui_init(fq_ui* ui) {
    memset(ui, 0, sizeof(*ui));
    fq_ctx_init(&ui->ctx);
    fq_cv_init(&ui->canvas);
    fq_hintbar_init(&ui->hintbar);
}

void fq_ui_free(fq_ui* ui) {
    fq_cv_free(&ui->canvas);
    fq_hintbar_free(&ui->hintbar);
}

fq_screen* fq_ui_top(const fq_ui* ui) {
    int d = depth_of(ui);
    return d > 0 ? ui->stack[d - 1] : nullptr;
}

int fq_ui_busy(const fq_ui* ui) { return ui->transition != FQ_UI_IDLE; }

int fq_ui_poll(fq_ui* ui, fq_event* out) {
    uint32_t tail = ui->app_tail % FQ_UI_RING;
    if (tail == ui->app_head % FQ_UI_RING) return 0;
    if (out) *out = ui->app[tail];
    ui->app_tail = (tail + 1) % FQ_UI_RING;
    return 1;
}

void fq_ui_push(fq_ui* ui, fq_screen* s) {
    if (ui->transition != FQ_UI_IDLE || !s) return;
    fq_screen* top = fq_ui_top(ui);
    // An overlay, or the first screen, enters at once because nothing has to fade out before it.
    if (top && !is_overlay(s)) {
        if (!(top->flags & FQ_SCREEN_NO_TRANSITION)) fq_anim_play(&top->transition, PRESET_FADE_OUT, 0);
        ui->transition = FQ_UI_PUSH_PENDING;
        ui->pending = s;
        ui->transition_time = 0.0f;
        return;
    }
    do_push(ui, s);
    if (is_overlay(s)) fq_cue(&ui->ctx, FQ_CUE_SUMMON_DIALOG);
}

void fq_ui_pop(fq_ui* ui) {
    if (ui->transition != FQ_UI_IDLE) return;
    int d = depth_of(ui);
    if (d == 0) return;
    fq_screen* top = ui->stack[d - 1];
    if (d == 1 && !is_overlay(top)) return;  // the base screen stays
    if (top && !(top->flags & FQ_SCREEN_NO_TRANSITION)) fq_anim_play(&top->transition, PRESET_FADE_OUT, 0);
    ui->transition = FQ_UI_POP_PENDING;
    ui->transition_time = 0.0f;
}

void fq_ui_update(fq_ui* ui, float dt) {
    ui->ctx.time += dt;
    int d = depth_of(ui);
    // Screens advance first, so a fade that ends in this step can complete its push or pop in the
    // same update. Events are drained after that, when the new top screen can already receive
    // actions.
    for (int i = 0; i < d; i++)
        if (ui->stack[i]) fq_screen_update(ui->stack[i], &ui->ctx, dt);
    complete_transition(ui, dt);
    drain_context(ui);
    feed_hintbar(ui, dt);
}

void fq_ui_action(fq_ui* ui, uint32_t action) {
    fq_screen* top = fq_ui_top(ui);
    if (!top || ui->transition != FQ_UI_IDLE) return;
    // Quit goes straight to the application; the screen does not see it and the pointer stays as
    // it was.
    if (action == FQ_ACTION_QUIT) {
        app_post(ui, FQ_EV_QUIT, 0, 0, 0);
        return;
    }
    // An action means buttons or keys are in use, so the cursor is hidden. Callers acting for the
    // pointer set it again afterwards.
    ui->ctx.pointer_shown = 0;
    // Back is not reported to the application when the screen leaves it unhandled.
    if (action == FQ_ACTION_BACK) {
        fq_screen_action(top, &ui->ctx, action);
        return;
    }
    if (!fq_screen_action(top, &ui->ctx, action) && reported_when_unhandled(action))
        app_post(ui, FQ_EV_ACTION, 0, (int32_t)action, 0);
}

void fq_ui_text(fq_ui* ui, const char* utf8) {
    fq_screen* top = fq_ui_top(ui);
    if (!top || ui->transition != FQ_UI_IDLE || !utf8) return;
    fq_widget* focused = fq_screen_focused(top);
    // A focused text field takes the text; otherwise the first keyboard widget that is not hidden
    // gets it. The kind string is what justifies the casts.
    if (kind_is(focused, "textfield")) {
        fq_textfield_insert((fq_textfield*)focused, utf8);
        fq_cue(&ui->ctx, FQ_CUE_TEXT_INPUT);
        return;
    }
    int n = top->count < 0 ? 0 : (top->count > FQ_SCREEN_WIDGETS ? FQ_SCREEN_WIDGETS : top->count);
    for (int i = 0; i < n; i++) {
        fq_widget* w = top->widgets[i];
        if (kind_is(w, "keyboard") && !(w->flags & W_HIDDEN)) {
            fq_keyboard_type((fq_keyboard*)w, &ui->ctx, utf8);
            return;
        }
    }
}

void fq_ui_pointer(fq_ui* ui, const fq_pointer_event* ev) {
    // The position is recorded before the early return, so the cursor keeps following the mouse
    // during a transition.
    if (ev->type == FQ_PTR_MOVE) {
        ui->ctx.pointer_shown = 1;
        ui->ctx.pointer_x = ev->x;
        ui->ctx.pointer_y = ev->y;
    }
    fq_screen* top = fq_ui_top(ui);
    if (!top || ui->transition != FQ_UI_IDLE) return;
    if (ev->type == FQ_PTR_DOWN && ev->button == 2) {
        ui->ctx.pointer_shown = 1;
        fq_ui_action(ui, FQ_ACTION_BACK);
        // fq_ui_action has just hidden the cursor, so it is shown again.
        ui->ctx.pointer_shown = 1;
        return;
    }
    // A screen that has captured the pointer, as during a drag, keeps its events even over a pill.
    if (fq_ui_hints_visible(ui) && !top->captured) {
        int taken = 0;
        uint32_t action = fq_hintbar_pointer(&ui->hintbar, &ui->ctx, ev, &taken);
        if (taken) {
            if (action) fq_ui_action(ui, action);
            ui->ctx.pointer_shown = 1;
            return;
        }
    }
    // Sends the bar a move far off the screen, so no pill counts as being under the pointer while
    // the screen handles the event.
    fq_pointer_event away{FQ_PTR_MOVE, -9999.0f, -9999.0f, 0, 0};
    int ignored = 0;
    fq_hintbar_pointer(&ui->hintbar, &ui->ctx, &away, &ignored);
    fq_screen_pointer(top, &ui->ctx, ev);
}

int fq_ui_hints_visible(const fq_ui* ui) {
    int d = depth_of(ui);
    if (ui->hints_hidden || d == 0) return 0;
    // An overlay above another screen hides the bar; one that is alone on the stack does not.
    return d == 1 || !is_overlay(ui->stack[d - 1]);
}

void fq_ui_draw(fq_ui* ui) {
    fq_canvas* cv = &ui->canvas;
    fq_cv_clear(cv);
    if (ui->background) ui->background(ui, ui->draw_user);
    int d = depth_of(ui);
    // Drawing starts at the base screen, so the screens it covers are skipped. The foreground hook
    // and then the cursor come last, on top.
    for (int i = base_index(ui); i < d; i++) {
        fq_screen* s = ui->stack[i];
        if (s) fq_screen_draw(s, &ui->ctx, cv);
        if (i == base_index(ui) && fq_ui_hints_visible(ui)) fq_hintbar_draw(&ui->hintbar, &ui->ctx, cv);
    }
    if (ui->foreground) ui->foreground(ui, ui->draw_user);
    if (ui->ctx.pointer_shown && fq_virtual_visible(ui->ctx.pointer_x, ui->ctx.pointer_y))
        fq_kit_cursor(cv, ui->ctx.pointer_x, ui->ctx.pointer_y);
}

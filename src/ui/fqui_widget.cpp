/*
 * Runs a screen of widgets: it routes actions and pointer events, moves focus, and updates, draws
 * and collects hints from the widgets in index order. An action goes to the focused widget first,
 * then to the screen's own callback, and last to built-in navigation or going back. Focus is held
 * twice, as the screen's index and as a mark on the widget, so changes go through
 * fq_screen_set_focus to keep the two in step. The update step ends by checking focus again,
 * because callbacks may have hidden or disabled the focused widget.
 */
#include "ui/fqui_widget.h"

#include <cmath>
#include <cstring>

namespace {

// Both the count and the array size are tested because a caller may write a count above 56. The
// "none" index -1 fails the first test.
bool valid_index(const fq_screen* s, int i) { return i >= 0 && i < s->count && i < FQ_SCREEN_WIDGETS; }

fq_widget* widget_at(const fq_screen* s, int i) { return valid_index(s, i) ? s->widgets[i] : nullptr; }

// A count never cleared or written from outside is taken as its nearest bound.
int widget_count(const fq_screen* s) {
    return s->count < 0 ? 0 : (s->count > FQ_SCREEN_WIDGETS ? FQ_SCREEN_WIDGETS : s->count);
}

// The default widget wins if it can take focus, otherwise the lowest index that can. With no
// candidate the focus stays as it was.
void first_focus(fq_screen* s, fq_ctx* ctx) {
    fq_widget* d = widget_at(s, s->default_focus);
    if (d && fq_widget_focusable(d)) {
        fq_screen_set_focus(s, ctx, s->default_focus);
        return;
    }
    int n = widget_count(s);
    for (int i = 0; i < n; i++) {
        if (fq_widget_focusable(s->widgets[i])) {
            fq_screen_set_focus(s, ctx, i);
            return;
        }
    }
}

void centre(const fq_widget* w, float* x, float* y) {
    *x = w->rect.x + w->rect.w * 0.5f;
    *y = w->rect.y + w->rect.h * 0.5f;
}

// Half-open on the right and bottom, so a point on the shared edge of two touching widgets hits
// one of them, not both.
bool hit(const fq_widget* w, float px, float py) {
    const fq_rect& r = w->rect;
    return r.x <= px && px < r.x + r.w && r.y <= py && py < r.y + r.h;
}

// The focused index was set by a caller or a widget may have changed its
// flags since: a focus that no longer holds is dropped and chosen afresh.
void repair_focus(fq_screen* s, fq_ctx* ctx) {
    if (s->focus < 0) {
        first_focus(s, ctx);
        return;
    }
    fq_widget* w = widget_at(s, s->focus);
    if (!w) {
        s->focus = -1;
        first_focus(s, ctx);
        return;
    }
    if (!fq_widget_focusable(w)) {
        // With the index reset to -1, fq_screen_set_focus finds no old widget, so this one gets no
        // loss callback and no cue plays.
        w->focused = 0;
        s->focus = -1;
        first_focus(s, ctx);
    }
}

}  // namespace

void fq_widget_init(fq_widget* w, const fq_widget_ops* ops, const char* kind, int32_t id, fq_rect rect) {
    w->ops = ops;
    w->rect = rect;
    w->id = id;
    w->kind = kind;
    w->flags = 0;
    w->focused = 0;
}

int fq_widget_focusable(const fq_widget* w) { return w && !(w->flags & (W_HIDDEN | W_DISABLED | W_STATIC)); }

void fq_screen_init(fq_screen* s, const char* title, uint32_t flags) {
    memset(s, 0, sizeof(*s));
    s->title = title;
    s->flags = flags;
    // Zero from the memset would name the first widget, so "none" must be set explicitly.
    s->focus = -1;
    s->default_focus = -1;
    fq_anim_init(&s->transition, 0xFFFFFFFFu, 0.0f, 0.0f);
    fq_anim_init(&s->cover, 0xFFFFFFFFu, 0.0f, 0.0f);
}

void fq_screen_free(fq_screen* s) {
    int n = widget_count(s);
    for (int i = 0; i < n; i++) {
        fq_widget* w = s->widgets[i];
        if (w && w->ops && w->ops->destroy) w->ops->destroy(w);
    }
    fq_anim_free(&s->transition);
    fq_anim_free(&s->cover);
    s->count = 0;
    s->captured = nullptr;
}

int fq_screen_add(fq_screen* s, fq_widget* w) {
    int n = widget_count(s);
    if (n >= FQ_SCREEN_WIDGETS) return n;
    s->widgets[n] = w;
    s->count = n + 1;
    return n;
}

fq_widget* fq_screen_focused(const fq_screen* s) { return widget_at(s, s->focus); }

// The loss callback runs while the screen still holds the old index, the gain callback once it
// holds the new one. Callers check focusability, since nothing here does. The cue plays only when
// focus leaves another widget, so a first focus is silent.
void fq_screen_set_focus(fq_screen* s, fq_ctx* ctx, int index) {
    if (index == s->focus) return;
    fq_widget* old = widget_at(s, s->focus);
    if (old) {
        old->focused = 0;
        if (old->ops && old->ops->focus) old->ops->focus(old, ctx, 0, s);
    }
    s->focus = index;
    fq_widget* w = widget_at(s, index);
    if (w) {
        w->focused = 1;
        if (w->ops && w->ops->focus) w->ops->focus(w, ctx, 1, s);
        if (old) fq_cue(ctx, FQ_CUE_FOCUS);
    }
}

void fq_screen_focus_widget(fq_screen* s, fq_ctx* ctx, fq_widget* w) {
    int n = widget_count(s);
    for (int i = 0; i < n; i++) {
        if (w && s->widgets[i] == w) {
            fq_screen_set_focus(s, ctx, i);
            return;
        }
    }
}

int fq_screen_nav_target(const fq_screen* s, uint32_t action) {
    if (action < FQ_ACTION_UP || action > FQ_ACTION_RIGHT) return -1;
    const fq_widget* from = widget_at(s, s->focus);
    if (!from) return -1;
    float fx, fy;
    centre(from, &fx, &fy);
    int best = -1;
    float best_score = 1e30f;
    int n = widget_count(s);
    for (int i = 0; i < n; i++) {
        const fq_widget* w = s->widgets[i];
        if (i == s->focus || !w || (w->flags & (W_HIDDEN | W_DISABLED | W_NO_NAV | W_STATIC))) continue;
        float x, y;
        centre(w, &x, &y);
        float dx = x - fx, dy = y - fy, along, across;
        switch (action) {
            case FQ_ACTION_UP: along = -dy, across = fabsf(dx); break;
            case FQ_ACTION_DOWN: along = dy, across = fabsf(dx); break;
            case FQ_ACTION_LEFT: along = -dx, across = fabsf(dy); break;
            default: along = dx, across = fabsf(dy); break;
        }
        // A candidate must lie more than 1 unit ahead and within 45 degrees of the direction. The
        // negated tests also reject NaN.
        if (!(along > 1.0f) || !(across <= along)) continue;
        // Sideways distance costs double: 30 ahead and 10 across scores 50, so a widget 45
        // straight ahead wins with 45.
        float score = 2.0f * across + along;
        if (score < best_score) {
            best_score = score;
            best = i;
        }
    }
    return best;
}

int fq_screen_action(fq_screen* s, fq_ctx* ctx, uint32_t action) {
    if (!widget_at(s, s->focus)) first_focus(s, ctx);
    fq_widget* w = widget_at(s, s->focus);
    if (w && w->ops && w->ops->action && w->ops->action(w, ctx, action)) return 1;
    if (s->action && s->action(s, ctx, action)) return 1;
    if (action >= FQ_ACTION_UP && action <= FQ_ACTION_RIGHT) {
        int t = fq_screen_nav_target(s, action);
        if (t < 0) return 0;
        fq_screen_set_focus(s, ctx, t);
        return 1;
    }
    if (action == FQ_ACTION_BACK && !(s->flags & FQ_SCREEN_NO_BACK)) {
        fq_cue(ctx, FQ_CUE_BACK);
        fq_post(ctx, FQ_EV_BACK, 0, 0, 0);
        return 1;
    }
    return 0;
}

int fq_screen_pointer(fq_screen* s, fq_ctx* ctx, const fq_pointer_event* ev) {
    if (ev->type == FQ_PTR_DOWN && ev->button != 1) return 0;
    // A captured widget receives events wherever the pointer is, up to and including the release
    // that ends the capture.
    if (s->captured) {
        fq_widget* c = s->captured;
        int r = c->ops && c->ops->pointer ? c->ops->pointer(c, ctx, ev) : 0;
        if (ev->type == FQ_PTR_UP) s->captured = nullptr;
        return r;
    }
    int n = widget_count(s), at = -1;
    // Widgets are drawn in ascending order, so the search runs backwards to find the topmost one.
    for (int i = n - 1; i >= 0; i--) {
        const fq_widget* w = s->widgets[i];
        if (!w || (w->flags & W_HIDDEN)) continue;
        if (hit(w, ev->x, ev->y)) {
            at = i;
            break;
        }
    }
    if (at < 0) return 0;
    fq_widget* w = s->widgets[at];
    bool take = ev->type == FQ_PTR_DOWN || (ev->type == FQ_PTR_MOVE && !(w->flags & W_NO_HOVER_FOCUS));
    if (take && fq_widget_focusable(w)) fq_screen_set_focus(s, ctx, at);
    // A disabled widget still blocks those beneath it, because the search has already stopped
    // here.
    if (w->flags & W_DISABLED) return 0;
    int r = w->ops && w->ops->pointer ? w->ops->pointer(w, ctx, ev) : 0;
    if (r && ev->type == FQ_PTR_DOWN && (w->flags & W_CAPTURE)) s->captured = w;
    return r;
}

void fq_screen_update(fq_screen* s, fq_ctx* ctx, float dt) {
    fq_anim_update(&s->transition, dt);
    fq_anim_update(&s->cover, dt);
    if (s->update) s->update(s, ctx, dt);
    int n = widget_count(s);
    for (int i = 0; i < n; i++) {
        fq_widget* w = s->widgets[i];
        if (w && w->ops && w->ops->update) w->ops->update(w, ctx, dt);
    }
    // Last, so that flags changed by the updates above are taken into account.
    repair_focus(s, ctx);
}

float fq_screen_alpha(const fq_screen* s) { return fq_anim_alpha01(&s->transition) * fq_anim_alpha01(&s->cover); }

void fq_screen_draw(fq_screen* s, const fq_ctx* ctx, fq_canvas* cv) {
    float alpha = fq_screen_alpha(s);
    if (!(alpha > 0.0f)) return;
    // Saved by value: a push at the canvas's deepest level does not nest.
    int depth = cv->depth;
    fq_xform saved = cv->stack[depth];
    fq_cv_push(cv);
    fq_cv_mul_alpha(cv, alpha);
    if (s->draw) s->draw(s, ctx, cv);
    int n = widget_count(s);
    for (int i = 0; i < n; i++) {
        fq_widget* w = s->widgets[i];
        if (w && !(w->flags & W_HIDDEN) && w->ops && w->ops->draw) w->ops->draw(w, ctx, cv);
    }
    // Restoring depth and transform undoes whatever pushes the callbacks left open.
    cv->depth = depth;
    cv->stack[depth] = saved;
}

void fq_screen_collect_hints(fq_screen* s, fq_hints* hints) {
    fq_hints_clear(hints);
    fq_widget* w = widget_at(s, s->focus);
    if (w && w->ops && w->ops->hints) w->ops->hints(w, hints);
    int n = s->static_hints.count < 0 ? 0 : (s->static_hints.count > FQ_HINTS_MAX ? FQ_HINTS_MAX : s->static_hints.count);
    for (int i = 0; i < n; i++) {
        const fq_hint* h = &s->static_hints.items[i];
        fq_hints_add(hints, h->action, h->text, h->priority);
    }
    if (s->hints) s->hints(s, hints);
    if (s->flags & FQ_SCREEN_OVERLAY) return;
    if (!(s->flags & (FQ_SCREEN_NO_BACK | FQ_SCREEN_NO_BACK_HINT))) fq_hints_add(hints, FQ_ACTION_BACK, "Back", 80);
    fq_hints_add(hints, FQ_ACTION_HELP, "Help", 50);
}

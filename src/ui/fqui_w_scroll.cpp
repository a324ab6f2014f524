// The scroll bar component, its widget and the stat bars (declared with the
// basic widgets, which the list widgets embed them beside).
#include <cmath>
#include <cstring>

#include "ui/fqui_assets.h"
#include "ui/fqui_kit.h"
#include "ui/fqui_ui.h"
#include "ui/fqui_w_basic.h"
#include "ui/fqui_w_internal.h"

// Fixed places for the measured layout, one entry per bar, read by fq_statbars_geom after it has
// clamped the index.
const float STAT_LABEL_X[FQ_STATBARS_MAX] = {-280.5f, -77.5f, 120.5f};
const float STAT_FILL_X0[FQ_STATBARS_MAX] = {-284.0f, -82.0f, 116.0f};

namespace {

enum { PRESET_BLINK = 7 };

constexpr float STAT_GLIDE_MS = 300.0f;
constexpr float DISABLED_PICTURE_ALPHA = 0.47f;
constexpr uint32_t GREEN = 0xFF22B263u;

// Takes 64 bits so that callers can add a page to a position without overflow. The count must be
// at least 1, since a count of 0 would give -1; fq_scroller_set keeps to that.
int32_t clamp_position(int64_t p, int32_t count) { return (int32_t)(p < 0 ? 0 : (p > count - 1 ? count - 1 : p)); }

// The coordinate across the bar on which the thumb sits: the middle of the track unless the owner
// overrides it. Drawing and grabbing the thumb both use it.
float cross_coord(const fq_scroller* sc) {
    if (sc->cross_override) return sc->cross_pos;
    return sc->vertical ? sc->rect.x + sc->rect.w / 2 : sc->rect.y + sc->rect.h / 2;
}

// Half-open on both axes.
bool in_box(float px, float py, float cx, float cy, float half) {
    return px >= cx - half && px < cx + half && py >= cy - half && py < cy + half;
}

// Proposes a neighbouring position through out and leaves sc->position alone. A hidden arrow takes
// no presses. At an end the result is still a move, but to the current position, which the owner
// has to recognise.
int arrow_click(fq_scroller* sc, const fq_pointer_event* ev, int32_t* out) {
    float bx, by, fx, fy, half = sc->arrow_size / 2;
    fq_scroller_arrows(sc, &bx, &by, &fx, &fy);
    if (!sc->back_hidden && in_box(ev->x, ev->y, bx, by, half)) {
        *out = clamp_position((int64_t)sc->position - 1, sc->count);
        fq_scroller_blink(sc, 0);
        return FQ_SCROLL_MOVE;
    }
    if (!sc->forward_hidden && in_box(ev->x, ev->y, fx, fy, half)) {
        *out = clamp_position((int64_t)sc->position + 1, sc->count);
        fq_scroller_blink(sc, 1);
        return FQ_SCROLL_MOVE;
    }
    return FQ_SCROLL_IGNORED;
}

int primary_down(fq_scroller* sc, const fq_pointer_event* ev, int32_t* out) {
    if (sc->arrows) {
        int r = arrow_click(sc, ev, out);
        // Needs FQ_SCROLL_IGNORED to be zero; otherwise a press beside the arrows would never
        // reach the thumb or the track.
        if (r) return r;
    }
    // From here on, along runs in the scrolling direction and across at right angles to it, so one
    // thumb test serves both orientations.
    float along = sc->vertical ? ev->y : ev->x, across = sc->vertical ? ev->x : ev->y;
    float thumb = fq_scroller_thumb_pos(sc), cross = cross_coord(sc);
    // The thumb is tested before the track it lies on; in the other order, grabbing it would jump
    // by a page. The grab itself moves nothing.
    if (along >= thumb - 10 && along < thumb + 10 && across >= cross - 10 && across < cross + 10) {
        sc->dragging = 1;
        return FQ_SCROLL_HANDLED;
    }
    const fq_rect& r = sc->rect;
    // The narrow track is widened by 8 units on both sides across its length, but not at its ends.
    bool inside = sc->vertical ? (ev->x >= r.x - 8 && ev->x < r.x + r.w + 8 && ev->y >= r.y && ev->y < r.y + r.h)
                               : (ev->y >= r.y - 8 && ev->y < r.y + r.h + 8 && ev->x >= r.x && ev->x < r.x + r.w);
    if (!inside) return FQ_SCROLL_IGNORED;
    // A press on the track moves one page toward the pointer. With the initial page of 3, position
    // 5 goes to 2 for a press before the thumb and to 8 for one after it, within the count.
    if (thumb > along) {
        *out = clamp_position((int64_t)sc->position - sc->page, sc->count);
        fq_scroller_blink(sc, 0);
    } else {
        *out = clamp_position((int64_t)sc->position + sc->page, sc->count);
        fq_scroller_blink(sc, 1);
    }
    return FQ_SCROLL_MOVE;
}

int drag_move(fq_scroller* sc, const fq_pointer_event* ev, int32_t* out) {
    float p = sc->vertical ? ev->y : ev->x, s, len;
    // Start and length must match fq_scroller_thumb_pos, as this is its inverse; if they differed,
    // the thumb would not settle under the pointer.
    if (sc->custom_travel) {
        s = sc->travel_start;
        len = sc->travel_end - sc->travel_start;
    } else {
        s = (sc->vertical ? sc->rect.y : sc->rect.x) + sc->end_margin;
        len = (sc->vertical ? sc->rect.h : sc->rect.w) - 2 * sc->end_margin;
    }
    // A track too short for its margins has no length to divide by, and counts as its start.
    float f = len > 0 ? fqw_clamp01((p - s) / len) : 0.0f;
    // Rounds to the nearest position: with 11 positions and the pointer at 0.37 of the travel, 3.7
    // becomes 4. No grab offset is kept, so the thumb centres on the pointer as closely as the
    // positions allow.
    int32_t pos = clamp_position((int64_t)floorf((float)(sc->count - 1) * f + 0.5f), sc->count);
    // Moves within one position are consumed without a proposal, so the owner hears only of real
    // changes.
    if (pos == sc->position) return FQ_SCROLL_HANDLED;
    *out = pos;
    return FQ_SCROLL_MOVE;
}

// ---- scroll-bar widget ----------------------------------------------------

void sw_change(fq_scroller_widget* w, fq_ctx* ctx, int32_t pos) {
    // Repeated positions stop here, for example an arrow pressed at the end of the range, so no
    // cue or event is sent for them.
    if (pos == w->sc.position) return;
    // Compares with the old position, so it has to come before the assignment.
    fq_scroller_blink(&w->sc, pos > w->sc.position);
    w->sc.position = pos;
    fq_cue(ctx, FQ_CUE_SCROLL_BAR);
    fq_post(ctx, FQ_EV_CHANGE, w->base.id, w->base.id, pos);
}

void sw_update(fq_widget* w, fq_ctx*, float dt) { fq_scroller_update(&((fq_scroller_widget*)w)->sc, dt); }

int sw_action(fq_widget* w, fq_ctx* ctx, uint32_t action) {
    fq_scroller_widget* s = (fq_scroller_widget*)w;
    uint32_t back = s->sc.vertical ? FQ_ACTION_UP : FQ_ACTION_LEFT;
    uint32_t fwd = s->sc.vertical ? FQ_ACTION_DOWN : FQ_ACTION_RIGHT;
    // Only the two actions along the bar are taken; the others are left unhandled. At an end the
    // action still counts as handled, though nothing changes.
    if (action != back && action != fwd) return 0;
    sw_change(s, ctx, clamp_position((int64_t)s->sc.position + (action == fwd ? 1 : -1), s->sc.count));
    return 1;
}

int sw_pointer(fq_widget* w, fq_ctx* ctx, const fq_pointer_event* ev) {
    fq_scroller_widget* s = (fq_scroller_widget*)w;
    if (ev->type == FQ_PTR_WHEEL) {
        int64_t pos = (int64_t)s->sc.position + (ev->wheel <= 0 ? 1 : -1);
        // A wheel step past either end is dropped instead of clamped, but the event is consumed
        // all the same.
        if (pos >= 0 && pos < s->sc.count) sw_change(s, ctx, (int32_t)pos);
        return 1;
    }
    int32_t pos = s->sc.position;
    int r = fq_scroller_pointer(&s->sc, ev, &pos);
    // Unlike the embedded bars, whose lists write the position back, this widget accepts the
    // proposal itself through sw_change.
    if (r == FQ_SCROLL_MOVE) sw_change(s, ctx, pos);
    return r != FQ_SCROLL_IGNORED;
}

void sw_draw(fq_widget* w, const fq_ctx*, fq_canvas* cv) {
    fq_scroller_draw(&((fq_scroller_widget*)w)->sc, cv, (w->flags & W_DISABLED) ? DISABLED_PICTURE_ALPHA : 1.0f);
}

void sw_hints(fq_widget*, fq_hints* hints) {
    fq_hints_add(hints, FQ_ACTION_INFO_WHEEL, "Scroll", 75);
    fq_hints_add(hints, FQ_ACTION_INFO_DRAG, "Drag Thumb", 74);
}

void sw_destroy(fq_widget* w) { fq_scroller_free(&((fq_scroller_widget*)w)->sc); }

// The table for a bar that stands alone as a widget. Its callbacks pass the work on to the
// embedded fq_scroller and cast from the base pointer, so base has to lie at the start of
// fq_scroller_widget.
const fq_widget_ops SW_VT = {sw_update, sw_action, sw_pointer, sw_draw, nullptr, sw_hints, sw_destroy};

// ---- stat bars ------------------------------------------------------------

int bar_count(const fq_statbars* sb) {
    // Clamped at each use, so a count written straight into the struct cannot lead outside the
    // arrays.
    return sb->count < 0 ? 0 : (sb->count > FQ_STATBARS_MAX ? FQ_STATBARS_MAX : sb->count);
}

void statbars_update(fq_widget* w, fq_ctx*, float dt) {
    fq_statbars* sb = (fq_statbars*)w;
    int n = bar_count(sb);
    for (int i = 0; i < n; i++) {
        // A time below 300 means a glide is under way. From 0.2 to 0.8, the shown value is 0.5
        // after 150 ms; the clamp stops the last step from overshooting, and from then on the
        // value rests on its target.
        if (sb->time[i] < STAT_GLIDE_MS) {
            sb->time[i] += dt;
            sb->current[i] = sb->start[i] + (sb->target[i] - sb->start[i]) * fqw_clamp01(sb->time[i] / STAT_GLIDE_MS);
        } else {
            sb->current[i] = sb->target[i];
        }
    }
}

void statbars_draw(fq_widget* w, const fq_ctx* ctx, fq_canvas* cv) {
    const fq_statbars* sb = (const fq_statbars*)w;
    const fq_skin* skin = fq_kit_skin();
    int n = bar_count(sb);
    for (int i = 0; i < n; i++) {
        fq_statbar_geom g;
        fq_statbars_geom(sb, i, &g);
        if (sb->labels[i])
            fq_kit_text(ctx, cv, sb->labels[i], g.label_x, g.label_y, 0.55f, sb->measured ? 0xFFC0C0C0u : 0xFF323232u,
                        sb->measured ? 4u : 5u);
        // Labels need no images, so they are drawn even without a skin; only the bar itself is
        // left out.
        if (!skin) continue;
        int32_t bg = fqw_skin_slot(FQ_SKIN_SLIDER_BG);
        if (bg) fq_cv_image_rect(cv, fq_rect{g.bar_x - 42, g.bar_y - 16 + 32 * skin->slider_centroid, 256, 32}, bg,
                                 0x23FFFFFFu);
        // The right end of the fill. The clamp keeps it within the bar whatever values the caller
        // has set: 0.5 of a length of 172 ends 86 past bar_x.
        float e = g.bar_x + fqw_clamp01(sb->current[i]) * g.length;
        int32_t white = fqw_skin_slot(FQ_SKIN_WHITE), corner = fqw_skin_slot(FQ_SKIN_SLIDER_FILL_CORNER);
        int32_t tab = fqw_skin_slot(FQ_SKIN_SLIDER_TAB);
        // The fill needs all three images, so if one is missing none is drawn.
        if (!white || !corner || !tab) continue;
        fq_cv_image_rect(cv, fq_rect{g.bar_x, g.bar_y - g.thickness / 2, e - g.bar_x, g.thickness}, white, GREEN);
        fqw_centred_image(cv, corner, g.bar_x, g.bar_y, 15, 15, GREEN);
        fqw_centred_image(cv, corner, e, g.bar_y, 15, 15, GREEN);
        // Drawn last so that the tab covers the corner image at the moving end.
        fqw_centred_image(cv, tab, e, g.bar_y, 16, 16, 0xFFFFFFFFu);
    }
}

const fq_widget_ops STATBARS_VT = {statbars_update, nullptr, nullptr, statbars_draw, nullptr, nullptr, nullptr};

}  // namespace

void fq_scroller_init(fq_scroller* sc, fq_rect rect, uint32_t vertical, uint32_t arrows) {
    memset(sc, 0, sizeof(*sc));
    sc->rect = rect;
    sc->vertical = vertical;
    sc->arrows = arrows;
    // One position is the least a bar may have; the clamping relies on it before any call to
    // fq_scroller_set.
    sc->count = 1;
    sc->page = 3;
    sc->arrow_distance = 16;
    sc->arrow_size = 24;
    sc->end_margin = 8;
    fq_anim_init(&sc->back_tween, 0x96FFFFFFu, 24, 24);
    fq_anim_init(&sc->forward_tween, 0x96FFFFFFu, 24, 24);
}

void fq_scroller_free(fq_scroller* sc) {
    fq_anim_free(&sc->back_tween);
    fq_anim_free(&sc->forward_tween);
}

void fq_scroller_update(fq_scroller* sc, float dt) {
    fq_anim_update(&sc->back_tween, dt);
    fq_anim_update(&sc->forward_tween, dt);
}

void fq_scroller_set(fq_scroller* sc, int32_t position, int32_t count) {
    // A count of 0 or less becomes 1, which keeps the clamp below valid for an empty list. A
    // position of 9 with a count of 5 becomes 4.
    sc->count = count > 1 ? count : 1;
    sc->position = clamp_position(position, sc->count);
}

void fq_scroller_blink(fq_scroller* sc, int forward) {
    fq_anim_play(forward ? &sc->forward_tween : &sc->back_tween, PRESET_BLINK, 0);
}

float fq_scroller_thumb_pos(const fq_scroller* sc) {
    // A single position puts the thumb at the start and avoids a division by zero. On a vertical
    // track from y = -92 with height 234 and margin 8, position 5 of 11 gives -92 + 8 + 0.5 * 218
    // = 25.
    float f = sc->count >= 2 ? (float)sc->position / (float)(sc->count - 1) : 0.0f;
    if (sc->custom_travel) return sc->travel_start + (sc->travel_end - sc->travel_start) * f;
    if (sc->vertical) return sc->rect.y + sc->end_margin + f * (sc->rect.h - 2 * sc->end_margin);
    return sc->rect.x + sc->end_margin + f * (sc->rect.w - 2 * sc->end_margin);
}

// Gives the arrow centres, outside the ends of the track by arrow_distance. Drawing and
// arrow_click both ask here, so moving an arrow moves its press area too.
void fq_scroller_arrows(const fq_scroller* sc, float* bx, float* by, float* fx, float* fy) {
    const fq_rect& r = sc->rect;
    float cx = r.x + r.w / 2, cy = r.y + r.h / 2, d = sc->arrow_distance;
    if (sc->vertical) {
        *bx = cx, *by = r.y - d;
        *fx = cx, *fy = r.y + r.h + d;
    } else {
        *bx = r.x - d, *by = cy;
        *fx = r.x + r.w + d, *fy = cy;
    }
}

void fq_scroller_draw(const fq_scroller* sc, fq_canvas* cv, float alpha) {
    // The alpha applies to all parts of the bar and is taken back by the restore at the end.
    fqw_saved saved = fqw_save(cv, alpha);
    const fq_rect& r = sc->rect;
    float cx = r.x + r.w / 2, cy = r.y + r.h / 2, cross = cross_coord(sc), thumb = fq_scroller_thumb_pos(sc);
    int32_t box = fqw_skin_slot(FQ_SKIN_MENU_BOX_WHITE);
    if (box) fq_cv_image_rect(cv, r, box, 0x8CFFFFFFu);
    if (fq_kit_skin()) {
        int32_t corner = fqw_skin_slot(FQ_SKIN_SCROLLER_CORNER), tab = fqw_skin_slot(FQ_SKIN_SCROLLER_TAB);
        if (corner) {
            if (sc->vertical) {
                fqw_centred_image(cv, corner, cx, r.y + 1, 8, 8, 0x8CFFFFFFu);
                fqw_centred_image(cv, corner, cx, r.y + r.h - 1, 8, 8, 0x8CFFFFFFu);
            } else {
                fqw_centred_image(cv, corner, r.x + 1, cy, 8, 8, 0x8CFFFFFFu);
                fqw_centred_image(cv, corner, r.x + r.w - 1, cy, 8, 8, 0x8CFFFFFFu);
            }
        }
        if (tab) {
            // The thumb lies on the cross coordinate, which may be overridden, while the end
            // corners stay on the middle of the track.
            if (sc->vertical) fqw_centred_image(cv, tab, cross, thumb, 16, 16, 0xC8FFFFFFu);
            else fqw_centred_image(cv, tab, thumb, cross, 16, 16, 0xC8FFFFFFu);
        }
    }
    if (sc->arrows) {
        float bx, by, fx, fy;
        fq_scroller_arrows(sc, &bx, &by, &fx, &fy);
        int back_dir = sc->vertical ? 2 : 0, fwd_dir = sc->vertical ? 3 : 1;
        if (!sc->back_hidden)
            fq_kit_badge(cv, bx, by, sc->back_tween.cur[FQ_PROP_SIZE], back_dir, fq_anim_color(&sc->back_tween), 0);
        if (!sc->forward_hidden)
            fq_kit_badge(cv, fx, fy, sc->forward_tween.cur[FQ_PROP_SIZE], fwd_dir, fq_anim_color(&sc->forward_tween),
                         0);
    }
    fqw_restore(cv, saved);
}

// Turns an event into ignored, handled or a proposed move. Only a move result writes to out, and
// the owner must then store the position itself, usually with fq_scroller_set. Wheel events are
// ignored here, so each owner handles them.
int fq_scroller_pointer(fq_scroller* sc, const fq_pointer_event* ev, int32_t* out) {
    switch (ev->type) {
        case FQ_PTR_UP:
            // A release belongs to the bar only if it ends a drag; any other is left for the
            // owner.
            if (!sc->dragging) return FQ_SCROLL_IGNORED;
            sc->dragging = 0;
            return FQ_SCROLL_HANDLED;
        case FQ_PTR_DOWN: return ev->button == 1 ? primary_down(sc, ev, out) : FQ_SCROLL_IGNORED;
        case FQ_PTR_MOVE: return sc->dragging ? drag_move(sc, ev, out) : FQ_SCROLL_IGNORED;
        default: return FQ_SCROLL_IGNORED;
    }
}

void fq_scroller_widget_init(fq_scroller_widget* w, int32_t id, fq_rect t, uint32_t vertical, int32_t count) {
    memset(w, 0, sizeof(*w));
    // The widget is larger than its track, by 12 units across and 40 at each end. That takes in
    // the arrows, which reach 28 beyond the ends: a distance of 16 plus half their size of 24.
    fq_rect r = vertical ? fq_rect{t.x - 12, t.y - 40, t.w + 24, t.h + 80} : fq_rect{t.x - 40, t.y - 12, t.w + 80, t.h + 24};
    fq_widget_init(&w->base, &SW_VT, "scroller", id, r);
    w->base.flags = W_CAPTURE;
    fq_scroller_init(&w->sc, t, vertical, 1);
    // Has to follow fq_scroller_init, which resets the count to 1.
    fq_scroller_set(&w->sc, 0, count);
}

void fq_statbars_init(fq_statbars* sb, int32_t id, float cx, float cy, const char* const* labels, int32_t count) {
    memset(sb, 0, sizeof(*sb));
    fq_widget_init(&sb->base, &STATBARS_VT, "statbars", id, fq_rect{cx - 300, cy - 30, 600, 60});
    sb->base.flags = W_STATIC;
    sb->spacing = 200;
    if (count < 0 || !labels) count = 0;
    sb->count = count < FQ_STATBARS_MAX ? count : FQ_STATBARS_MAX;
    // Only the pointers are kept, so the label strings must outlive the widget.
    for (int i = 0; i < sb->count; i++) sb->labels[i] = labels[i];
    // Marks every glide as finished; with the zero from memset, each bar would start out in the
    // middle of one.
    for (int i = 0; i < FQ_STATBARS_MAX; i++) sb->time[i] = STAT_GLIDE_MS;
}

void fq_statbars_init_measured(fq_statbars* sb, int32_t id, const char* const* labels, int32_t count) {
    fq_statbars_init(sb, id, 0, 168, labels, count);
    sb->measured = 1;
    // Replaces the rectangle set by the general init, which has to run first because it clears the
    // struct.
    sb->base.rect = fq_rect{-300, 150, 600, 40};
}

// The array must hold a value for each bar in use.
void fq_statbars_set(fq_statbars* sb, const float* values) {
    int n = bar_count(sb);
    for (int i = 0; i < n; i++) {
        // An unchanged target is skipped, so setting the same values every frame does not restart
        // the glide.
        if (values[i] == sb->target[i]) continue;
        // Starts from the value now shown, so a new target in the middle of a glide causes no
        // jump.
        sb->start[i] = sb->current[i];
        sb->time[i] = 0;
        sb->target[i] = values[i];
    }
}

void fq_statbars_geom(const fq_statbars* sb, int32_t i, fq_statbar_geom* out) {
    if (i < 0) i = 0;
    if (i >= FQ_STATBARS_MAX) i = FQ_STATBARS_MAX - 1;
    if (sb->measured) {
        *out = fq_statbar_geom{STAT_LABEL_X[i], 162.5f, STAT_FILL_X0[i], 176, 170, 6};
        return;
    }
    float cx = sb->base.rect.x + sb->base.rect.w / 2, cy = sb->base.rect.y + sb->base.rect.h / 2;
    // Spreads the bars evenly about the widget's centre: three bars with a spacing of 200 lie at
    // -200, 0 and 200 from it, and a single bar lies on it.
    float c = cx + ((float)i - (float)(bar_count(sb) - 1) / 2) * sb->spacing;
    *out = fq_statbar_geom{c, cy - 22, c - 86, cy + 8, 172, 6};
}

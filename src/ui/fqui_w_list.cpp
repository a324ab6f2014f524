// The icon strip and the car selector.
#include "ui/fqui_w_list.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ui/fqui_assets.h"
#include "ui/fqui_kit.h"
#include "ui/fqui_text.h"
#include "ui/fqui_ui.h"
#include "ui/fqui_util.h"
#include "ui/fqui_w_internal.h"

namespace {

// Preset numbers handed to fq_anim_play. The blink runs once per press on an arrow or lock tween,
// while the breathe is started in fq_icons_init and drives the highlight colour.
enum { PRESET_BLINK = 7, PRESET_ICON_BREATHE = 8 };

const uint32_t HIGHLIGHT = 0xFF8AF4CA;
const uint32_t ARROW = 0x96FFFFFF;
const uint32_t NOTE = 0xFFC0C0C0;
const uint32_t CENTRED = FQ_TEXT_CENTRE_X | FQ_TEXT_CENTRE_Y;

// Furthest the scroll thumb moves from the centre line. The tracks reach 290 each way, so the
// thumb stops 16.3 short of both ends. The bars and fq_icons_thumb_xf must share this value, or
// the layout geometry would disagree with the bar on screen.
const float TRAVEL = 273.7f;
const float ICON_PITCH = 158, ICON_W = 118, ICON_H = 59, ICON_SHRINK_W = 22, ICON_SHRINK_H = 11, ICON_FADE = 0.8f;
const float STRIP_Y = -133.5f;
// The layout puts x = 0 on the widget's centre line (-297 + 594 / 2 = 0), which is why a left
// arrow is simply the right arrow's x negated.
const fq_rect ICONS_RECT = {-297, -222, 594, 152};
const fq_rect ICONS_TRACK = {-290, -176, 580, 7.5f};
const float ICONS_CROSS = -171;
const fq_rect ICONS_HIGHLIGHT = {-59, -163, 118, 59};
const fq_rect ICONS_RING = {-60, -161, 120, 55};
const fq_rect ICONS_STRIP = {-290, -165.5f, 580, 62.2f};
const fq_rect ICONS_HIGHLIGHT_ART = {-63, -164.5f, 126, 62};
const float ICONS_ARROW_X = 270, ICONS_ARROW_Y = -132.5f, ARROW_BOX = 34;
const float ICONS_GLIDE_MS = 70;

const fq_rect CS_RECT = {-300, -232, 600, 432};
const fq_rect CS_TRACK = {-290, -192, 580, 8};
const float CS_CROSS = -188;
const fq_rect CS_PREVIEW = {-223, -178, 131, 67};
const fq_rect CS_NAME_PANEL = {-35, -176, 256, 64};
const float CS_ARROW_X = 269.6f, CS_ARROW_Y = -143.6f;
const float CS_NAME_X = 93, CS_NAME_Y = -144;
const char* const CS_STAT_LABELS[FQ_CAR_STATS] = {"ACCELERATION", "TOP SPEED", "HANDLING"};

// Copies at most cap - 1 bytes and terminates the result; a null src gives an empty string. cap
// must be at least 1, because cap - 1 is unsigned and would wrap round at 0.
void copy_text(char* dst, size_t cap, const char* src) {
    size_t n = src ? strnlen(src, cap - 1) : 0;
    if (n) memcpy(dst, src, n);
    dst[n] = 0;
}

float anim_size(const fq_anim* a) { return a->cur[FQ_PROP_SIZE]; }

// Left and top edges count as inside, right and bottom do not, so a point on the border of two
// touching rects hits just one. A NaN coordinate hits nothing.
int inside(fq_rect r, float x, float y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

// Square hit test around a centre. An arrow at x = 270 with side 34 takes 253 up to, but not
// including, 287.
int in_box(float px, float py, float cx, float cy, float side) {
    return inside(fq_rect{cx - side / 2, cy - side / 2, side, side}, px, py);
}

// A glide factor in 0..1 even for a hostile dt.
float glide(float dt, float ms) {
    // Exponential approach, so the speed hardly depends on the frame rate: 16 ms with a 70 ms
    // constant covers about 0.20 of the remaining distance. A negative dt gives a negative k and a
    // NaN fails the comparison below, and both end up as 0, meaning no movement.
    float k = 1.0f - expf(-dt / ms);
    return k > 0.0f ? (k < 1.0f ? k : 1.0f) : 0.0f;
}

// Into [-n/2, n/2).
float wrap_offset(float off, int32_t n) {
    // An empty ring has no period to divide by, and a non-finite offset cannot be folded, so both
    // come back unchanged.
    if (n <= 0 || !std::isfinite(off)) return off;
    float h = n * 0.5f;
    // Takes off whole turns, leaving the short way round. With n = 5 an offset of 4 becomes 4 - 5
    // * floor(6.5 / 5) = -1, one step left instead of four right.
    return off - (float)n * floorf((off + h) / (float)n);
}

// rgba tints the skin texture only. Without a texture for the role, the rect is filled with the
// fallback colour and the rounded corners instead.
void skin_image_or(fq_canvas* cv, int role, fq_rect r, uint32_t rgba, uint32_t fallback, float radius) {
    int32_t tex = fqw_skin_slot(role);
    if (tex) fq_cv_image_rect(cv, r, tex, rgba);
    else fq_cv_fill(cv, r, fallback, radius);
}

// --- icon strip -----------------------------------------------------------------

// Where icon i sits at the strip's current scroll (circular in wrap mode).
void icons_place_at(const fq_icons* s, int32_t i, fq_icon_pos* out, float* offset) {
    // Signed distance from the scroll position in icon steps, negative to the left. In wrap mode
    // it is folded, so the last icon can stand just left of the first.
    float off = (float)i - s->scroll;
    if (s->wrap) off = wrap_offset(off, s->count);
    // Placed by the (possibly wrapped) offset from the scroll position.
    fq_icon_place(-off, 0, 0, STRIP_Y, out);
    // The call above passed index 0 with the scroll negated to place by offset alone, so the real
    // index has to be written back here.
    out->index = i;
    if (offset) *offset = off;
}

// Brings the bar and the arrow flags in line with selected and count. Call it after changing
// either one, since both drawing and hit testing read those flags.
void icons_refresh(fq_icons* s) {
    fq_scroller_set(&s->bar, s->selected, s->count);
    s->bar.back_hidden = s->selected <= 0;
    s->bar.forward_hidden = s->selected >= s->count - 1;
}

// The path for selections made by the player: it blinks the arrow for the direction (0 blinks
// neither), plays the cue and posts the change. n must be a valid index, as entries[n] is read
// unchecked. scroll is left alone, and icons_update glides it to the new place.
void icons_set_sel(fq_icons* s, fq_ctx* ctx, int32_t n, int direction) {
    s->selected = n;
    icons_refresh(s);
    if (direction < 0) fq_anim_play(&s->left_tween, PRESET_BLINK, 0);
    else if (direction > 0) fq_anim_play(&s->right_tween, PRESET_BLINK, 0);
    fq_cue(ctx, FQ_CUE_ICON_SCROLLER);
    fq_post(ctx, FQ_EV_CHANGE, s->base.id, s->entries[n].value, n);
}

// Returns whether the input was used. With fewer than two icons it reports unused; at the end of a
// strip that does not wrap it reports used although nothing moves.
int icons_step(fq_icons* s, fq_ctx* ctx, int direction) {
    if (s->count < 2) return 0;
    // Widened to 64 bits so the addition cannot overflow before the range check.
    int64_t target = (int64_t)s->selected + direction;
    if (target < 0 || target >= s->count) {
        if (!s->wrap) return 1;
        // The second % keeps the result from going negative. With 5 icons, left from 0 gives (-1 +
        // 5 + 0) % 5 = 4, and right from 4 gives 10 % 5 = 0.
        target = (((int64_t)direction + s->count + s->selected) % s->count + s->count) % s->count;
    }
    if (target != s->selected) icons_set_sel(s, ctx, (int32_t)target, direction);
    return 1;
}

// A locked icon answers with the wrong cue and its tween, and posts no event, so listeners hear
// about unlocked icons only.
void icons_activate(fq_icons* s, fq_ctx* ctx) {
    if (s->count <= 0) return;
    const fq_icon_entry* e = &s->entries[s->selected];
    if (e->locked) {
        fq_cue(ctx, FQ_CUE_WRONG);
        fq_anim_play(&s->locked_tween, PRESET_BLINK, 0);
        return;
    }
    fq_cue(ctx, FQ_CUE_SELECT);
    fq_post(ctx, FQ_EV_ACTIVATE, s->base.id, e->value, s->selected);
}

void icons_update(fq_widget* w, fq_ctx*, float dt) {
    fq_icons* s = (fq_icons*)w;
    float k = glide(dt, ICONS_GLIDE_MS);
    if (!s->wrap) {
        s->scroll += ((float)s->selected - s->scroll) * k;
        // The glide covers only a fraction of the gap each frame, so the last sliver is closed by
        // hand to let the strip come to rest exactly on the icon.
        if (fabsf((float)s->selected - s->scroll) < 0.002f) s->scroll = (float)s->selected;
    } else if (s->count > 0) {
        // Glides the short way round: with 5 icons, going from 4 to 0 moves forward by 1 and not
        // back by 4.
        s->scroll += wrap_offset((float)s->selected - s->scroll, s->count) * k;
        // Folds scroll back into 0..count after it has crossed the seam, so it does not grow while
        // the player keeps going round.
        s->scroll -= (float)s->count * floorf(s->scroll / (float)s->count);
        // Rounding can turn a tiny negative scroll into exactly count, and a NaN fails both
        // comparisons. In either case the strip snaps to the selected icon.
        if (!(s->scroll >= 0 && s->scroll < (float)s->count)) s->scroll = (float)s->selected;
    }
    fq_anim_update(&s->highlight_tween, dt);
    fq_anim_update(&s->left_tween, dt);
    fq_anim_update(&s->right_tween, dt);
    fq_anim_update(&s->locked_tween, dt);
    fq_scroller_update(&s->bar, dt);
}

int icons_action(fq_widget* w, fq_ctx* ctx, uint32_t action) {
    fq_icons* s = (fq_icons*)w;
    switch (action) {
    case FQ_ACTION_ACCEPT: icons_activate(s, ctx); return 1;
    case FQ_ACTION_LEFT: return icons_step(s, ctx, -1);
    case FQ_ACTION_RIGHT: return icons_step(s, ctx, 1);
    default: return 0;
    }
}

int icons_click(fq_icons* s, fq_ctx* ctx, const fq_pointer_event* ev) {
    // Arrows are tested before icons because a gliding icon can slide under an arrow's box, and
    // the arrow must win there. The comma makes the click count as used whatever icons_step
    // returns.
    if (!s->bar.back_hidden && in_box(ev->x, ev->y, -ICONS_ARROW_X, ICONS_ARROW_Y, ARROW_BOX))
        return icons_step(s, ctx, -1), 1;
    if (!s->bar.forward_hidden && in_box(ev->x, ev->y, ICONS_ARROW_X, ICONS_ARROW_Y, ARROW_BOX))
        return icons_step(s, ctx, 1), 1;
    for (int32_t i = 0; i < s->count; i++) {
        fq_icon_pos p;
        icons_place_at(s, i, &p, nullptr);
        // Alpha reaches 0.5 at 1.4 steps from the centre, so icons faded further than that ignore
        // clicks. The negated test also rejects a NaN alpha.
        if (!(p.alpha >= 0.5f) || !inside(fq_rect{p.x - p.w / 2, p.y - p.h / 2, p.w, p.h}, ev->x, ev->y)) continue;
        // A click on a neighbour selects and activates it in one go, posting the change before the
        // activation. Direction 0 keeps the arrows from blinking.
        if (i != s->selected) icons_set_sel(s, ctx, i, 0);
        icons_activate(s, ctx);
        return 1;
    }
    return 0;
}

int icons_pointer(fq_widget* w, fq_ctx* ctx, const fq_pointer_event* ev) {
    fq_icons* s = (fq_icons*)w;
    if (ev->type == FQ_PTR_WHEEL) {
        // Wheel values of zero or less go to the next icon, positive ones to the previous. The
        // event is used up even when the strip cannot move.
        icons_step(s, ctx, ev->wheel <= 0 ? 1 : -1);
        return 1;
    }
    int32_t pos = 0;
    // The bar sees the event before the icons do. Only what it leaves unhandled can become a click
    // on an arrow or icon.
    int r = fq_scroller_pointer(&s->bar, ev, &pos);
    if (r == FQ_SCROLL_MOVE) {
        // The bar reports a position, not a step, so it is range checked before it becomes an
        // index, and a drag that stays on the same icon posts nothing.
        if (pos != s->selected && pos >= 0 && pos < s->count) icons_set_sel(s, ctx, pos, pos > s->selected ? 1 : -1);
        return 1;
    }
    if (r == FQ_SCROLL_HANDLED) return 1;
    if (ev->type == FQ_PTR_DOWN && ev->button == 1) return icons_click(s, ctx, ev);
    return 0;
}

void icons_draw_icon(const fq_icons* s, fq_canvas* cv, int32_t i, const fq_icon_pos* p) {
    const fq_icon_entry* e = &s->entries[i];
    // The fade applies to picture, symbol and lock alike. Saving the level by value keeps this
    // alpha from leaking into the next icon even when the canvas stack is already full.
    fqw_saved saved = fqw_save(cv, p->alpha);
    uint32_t tint = e->locked ? 0xFF969696 : 0xFFFFFFFF;
    // Symbol size follows the icon's width: 38 at the full 118, about 31 at a neighbour's 96. It
    // also sets how far right the lock mark sits.
    float mark = p->w * 38 / ICON_W;
    if (e->texture > 0) fq_cv_image_rect(cv, fq_rect{p->x - p->w / 2, p->y - p->h / 2, p->w, p->h}, e->texture, tint);
    else fq_kit_symbol(cv, p->x, p->y - 2, mark);
    // The kit's lock mark has no size of its own, so the locked tween's
    // swell has nothing to scale.
    if (e->locked) fq_kit_lock(cv, p->x + mark, p->y + 16);
    fqw_restore(cv, saved);
}

void icons_draw_icons(const fq_icons* s, fq_canvas* cv) {
    // Two passes over the same icons: those half a step or more away first, then the one nearest
    // the centre, so that it is painted over its neighbours.
    for (int pass = 0; pass < 2; pass++)
        for (int32_t i = 0; i < s->count; i++) {
            fq_icon_pos p;
            float off;
            icons_place_at(s, i, &p, &off);
            int near = fabsf(off) < 0.5f;
            if (near != pass || !(p.alpha > 0)) continue;
            icons_draw_icon(s, cv, i, &p);
        }
}

// The ring stays put while the icons glide beneath it. Skin art replaces both the soft glow and
// the outline, and an unfocused strip shows the colour at 0.45.
void icons_draw_highlight(const fq_icons* s, fq_canvas* cv) {
    uint32_t c = fq_anim_color(&s->highlight_tween);
    c = fq_color_alpha(c, s->base.focused ? 1.0f : 0.45f);
    if (int32_t tex = fqw_skin_slot(FQ_SKIN_ICON_HIGHLIGHT)) {
        fq_cv_image_rect(cv, ICONS_HIGHLIGHT_ART, tex, c);
        return;
    }
    fq_rect g = {ICONS_RING.x - 1.5f, ICONS_RING.y - 1.5f, ICONS_RING.w + 3, ICONS_RING.h + 3};
    fq_cv_softring(cv, g, fq_color_alpha(c, 0.55f), 8, 3);
    fq_cv_outline_centered(cv, ICONS_RING, c, 6, 2);
}

void icons_draw(fq_widget* w, const fq_ctx* ctx, fq_canvas* cv) {
    const fq_icons* s = (const fq_icons*)w;
    fq_kit_panel(cv, w->rect, 0, 0.95f);
    fq_kit_box(cv, ICONS_STRIP, 1, 0.78f);
    fq_kit_text(ctx, cv, s->title, 287.5f, -198.6f, 0.9f, HIGHLIGHT, FQ_TEXT_RIGHT | FQ_TEXT_CENTRE_Y);
    fq_scroller_draw(&s->bar, cv, 1.0f);
    skin_image_or(cv, FQ_SKIN_CARSELECT_BACKING, ICONS_HIGHLIGHT, 0xD7FFFFFF, 0xD7000000, 10);
    icons_draw_icons(s, cv);
    icons_draw_highlight(s, cv);
    if (!s->bar.back_hidden)
        fq_kit_badge(cv, -ICONS_ARROW_X, ICONS_ARROW_Y, anim_size(&s->left_tween), 0, fq_anim_color(&s->left_tween), 0);
    if (!s->bar.forward_hidden)
        fq_kit_badge(cv, ICONS_ARROW_X, ICONS_ARROW_Y, anim_size(&s->right_tween), 1, fq_anim_color(&s->right_tween), 0);
    // An empty strip still has selected = 0, which names no entry, so the caption is skipped.
    if (s->count <= 0) return;
    const fq_icon_entry* e = &s->entries[s->selected];
    fq_kit_text(ctx, cv, e->name, 0, -88, 0.7f, HIGHLIGHT, CENTRED);
    if (e->locked) fq_kit_text(ctx, cv, "Locked", 0, -72, 0.45f, NOTE, CENTRED);
}

void icons_hints(fq_widget* w, fq_hints* hints) {
    const fq_icons* s = (const fq_icons*)w;
    fq_hints_add(hints, FQ_ACTION_INFO_WHEEL, "Browse", 75);
    // Offered only when accepting would post an event, matching the checks in icons_activate.
    if (s->count > 0 && !s->entries[s->selected].locked) fq_hints_add(hints, FQ_ACTION_ACCEPT, "Select", 90);
}

void icons_destroy(fq_widget* w) {
    fq_icons* s = (fq_icons*)w;
    fq_anim_free(&s->highlight_tween);
    fq_anim_free(&s->left_tween);
    fq_anim_free(&s->right_tween);
    fq_anim_free(&s->locked_tween);
    fq_scroller_free(&s->bar);
}

// The slots are filled by position, so the order has to follow the members of fq_widget_ops.
const fq_widget_ops ICONS_VT = {icons_update, icons_action, icons_pointer, icons_draw,
                                nullptr,      icons_hints,  icons_destroy};

// --- car selector -----------------------------------------------------------------

void cs_refresh(fq_carselect* cs) {
    cs->bar.back_hidden = cs->position <= 0;
    cs->bar.forward_hidden = cs->position >= cs->filtered_count - 1;
    fq_scroller_set(&cs->bar, cs->position, cs->filtered_count);
    int32_t car = fq_carselect_car(cs);
    if (car >= 0) fq_statbars_set(&cs->stats, cs->cars[car].stats);
}

void cs_rebuild(fq_carselect* cs) {
    cs->filtered_count = 0;
    int32_t k = cs->filter.index;
    for (int32_t i = 0; i < cs->car_count && cs->filtered_count < FQ_CARSELECT_MAX; i++)
        if (k == 0 || cs->cars[i].category == k - 1) cs->filtered[cs->filtered_count++] = i;
    // The old position belonged to the previous list and may lie past the end of the new one.
    cs->position = 0;
    cs_refresh(cs);
}

// Moves within the filtered list and stops at its ends without wrapping; a refused step gives
// neither cue nor event.
void cs_step(fq_carselect* cs, fq_ctx* ctx, int direction) {
    int64_t np = (int64_t)cs->position + direction;
    if (cs->filtered_count < 2 || np < 0 || np >= cs->filtered_count) return;
    cs->position = (int32_t)np;
    fq_anim_play(direction < 0 ? &cs->left_tween : &cs->right_tween, PRESET_BLINK, 0);
    fq_cue(ctx, FQ_CUE_BROWSER);
    cs_refresh(cs);
    // Posts the index into the full car table together with the place in the filtered list.
    // position must already be updated, because fq_carselect_car reads it.
    fq_post(ctx, FQ_EV_CHANGE, cs->base.id, fq_carselect_car(cs), cs->position);
}

void cs_choose(fq_carselect* cs, fq_ctx* ctx) {
    if (cs->filtered_count <= 0) return;
    fq_cue(ctx, FQ_CUE_SELECT);
    fq_post(ctx, FQ_EV_ACTIVATE, cs->base.id, fq_carselect_car(cs), cs->position);
}

// Rebuilding sends the player back to the first car, so it happens only when the switcher really
// changed its index.
void cs_filter_step(fq_carselect* cs, fq_ctx* ctx, int direction) {
    int32_t before = cs->filter.index;
    fq_switcher_step(&cs->filter, ctx, direction);
    if (cs->filter.index != before) cs_rebuild(cs);
}

void cs_update(fq_widget* w, fq_ctx* ctx, float dt) {
    fq_carselect* cs = (fq_carselect*)w;
    fq_anim_update(&cs->left_tween, dt);
    fq_anim_update(&cs->right_tween, dt);
    fq_scroller_update(&cs->bar, dt);
    // The filter and the stat bars are widgets embedded in this one. The selector drives them
    // through their own ops tables, checking for a missing table or slot each time.
    if (cs->filter.base.ops && cs->filter.base.ops->update) cs->filter.base.ops->update(&cs->filter.base, ctx, dt);
    if (cs->stats.base.ops && cs->stats.base.ops->update) cs->stats.base.ops->update(&cs->stats.base, ctx, dt);
}

int cs_action(fq_widget* w, fq_ctx* ctx, uint32_t action) {
    fq_carselect* cs = (fq_carselect*)w;
    switch (action) {
    case FQ_ACTION_ACCEPT: cs_choose(cs, ctx); return 1;
    case FQ_ACTION_LEFT: cs_step(cs, ctx, -1); return 1;
    case FQ_ACTION_RIGHT: cs_step(cs, ctx, 1); return 1;
    case FQ_ACTION_LTRIG: cs_filter_step(cs, ctx, -1); return 1;
    case FQ_ACTION_RTRIG: cs_filter_step(cs, ctx, 1); return 1;
    case FQ_ACTION_BUTTON1:
        fq_cue(ctx, FQ_CUE_SUMMON_CUSTOMIZE);
        // Unlike cs_choose this does not test for an empty list, and the event then carries -1 as
        // the car.
        fq_post(ctx, FQ_EV_CUSTOMIZE, w->id, fq_carselect_car(cs), 0);
        return 1;
    default: return 0;
    }
}

int cs_pointer(fq_widget* w, fq_ctx* ctx, const fq_pointer_event* ev) {
    fq_carselect* cs = (fq_carselect*)w;
    int over_filter = inside(cs->filter.base.rect, ev->x, ev->y);
    if (ev->type == FQ_PTR_WHEEL) {
        int direction = ev->wheel <= 0 ? 1 : -1;
        // The wheel changes the filter while the pointer is over the switcher and the car anywhere
        // else.
        if (over_filter) cs_filter_step(cs, ctx, direction);
        else cs_step(cs, ctx, direction);
        return 1;
    }
    if (ev->type != FQ_PTR_DOWN || ev->button != 1) return 0;
    if (over_filter) {
        // The switcher handles the click itself and may or may not change its index, so comparing
        // before and after tells whether the car list must be rebuilt.
        int32_t before = cs->filter.index;
        if (cs->filter.base.ops && cs->filter.base.ops->pointer) cs->filter.base.ops->pointer(&cs->filter.base, ctx, ev);
        if (cs->filter.index != before) cs_rebuild(cs);
        return 1;
    }
    if (!cs->bar.back_hidden && in_box(ev->x, ev->y, -CS_ARROW_X, CS_ARROW_Y, ARROW_BOX)) return cs_step(cs, ctx, -1), 1;
    if (!cs->bar.forward_hidden && in_box(ev->x, ev->y, CS_ARROW_X, CS_ARROW_Y, ARROW_BOX)) return cs_step(cs, ctx, 1), 1;
    // The central 300 by 150 area works as one large button that chooses the current car.
    if (ev->x >= -150 && ev->x < 150 && ev->y >= -35 && ev->y < 115) {
        cs_choose(cs, ctx);
        return 1;
    }
    return 0;
}

void cs_draw(fq_widget* w, const fq_ctx* ctx, fq_canvas* cv) {
    fq_carselect* cs = (fq_carselect*)w;
    fq_kit_title(ctx, cv, "Select Car");
    fq_kit_panel(cv, CS_PREVIEW, 0, 0.9f);
    fq_cv_outline(cv, CS_PREVIEW, HIGHLIGHT, 8, 2);
    fq_kit_panel(cv, CS_NAME_PANEL, 0, 0.9f);
    int32_t car = fq_carselect_car(cs);
    if (car >= 0 && cs->cars[car].name) fq_kit_text(ctx, cv, cs->cars[car].name, CS_NAME_X, CS_NAME_Y, 0.9f, HIGHLIGHT, CENTRED);
    fq_scroller_draw(&cs->bar, cv, 1.0f);
    if (!cs->bar.back_hidden)
        fq_kit_badge(cv, -CS_ARROW_X, CS_ARROW_Y, anim_size(&cs->left_tween), 0, fq_anim_color(&cs->left_tween), 0);
    if (!cs->bar.forward_hidden)
        fq_kit_badge(cv, CS_ARROW_X, CS_ARROW_Y, anim_size(&cs->right_tween), 1, fq_anim_color(&cs->right_tween), 0);
    // Two 32-bit numbers of up to 11 characters, the three between them and the terminator need 26
    // bytes at most.
    char counter[32];
    // Counts from 1 for the player: position 0 of 12 reads "1 / 12", and an empty filter reads "0
    // / 0".
    snprintf(counter, sizeof counter, "%d / %d", cs->filtered_count > 0 ? cs->position + 1 : 0, cs->filtered_count);
    fq_kit_text(ctx, cv, counter, 0, 112, 0.5f, NOTE, CENTRED);
    fq_kit_text(ctx, cv, "Car preview / manufacturer / badge art unavailable", 0, 78, 0.5f, NOTE, CENTRED);
    if (cs->filter.base.ops && cs->filter.base.ops->draw) cs->filter.base.ops->draw(&cs->filter.base, ctx, cv);
    if (cs->stats.base.ops && cs->stats.base.ops->draw) cs->stats.base.ops->draw(&cs->stats.base, ctx, cv);
}

void cs_hints(fq_widget*, fq_hints* hints) {
    fq_hints_add(hints, FQ_ACTION_ACCEPT, "Select Car", 90);
    fq_hints_add(hints, FQ_ACTION_BUTTON1, "Customize", 85);
    fq_hints_add(hints, FQ_ACTION_INFO_WHEEL, "Change Car", 75);
    fq_hints_add(hints, FQ_ACTION_INFO_TABS, "Change Filter", 72);
}

void cs_destroy(fq_widget* w) {
    // The car table is not released here, as the selector only borrows it.
    fq_carselect* cs = (fq_carselect*)w;
    fq_anim_free(&cs->left_tween);
    fq_anim_free(&cs->right_tween);
    fq_scroller_free(&cs->bar);
    if (cs->filter.base.ops && cs->filter.base.ops->destroy) cs->filter.base.ops->destroy(&cs->filter.base);
}

const fq_widget_ops CS_VT = {cs_update, cs_action, cs_pointer, cs_draw, nullptr, cs_hints, cs_destroy};

}  // namespace

// --- icon strip -----------------------------------------------------------------------

void fq_icon_place(float scroll, int32_t index, float cx, float y, fq_icon_pos* out) {
    // Size shrinks over the first step from the centre, then alpha fades over the next 0.8. At one
    // step the icon is 96 by 48, 158 to the side and still opaque; at 1.4 steps alpha is 0.5, and
    // from 1.8 on it is 0.
    float d = fabsf((float)index - scroll);
    float e = d < 1.0f ? d : 1.0f;
    out->index = index;
    out->x = (float)index < scroll ? cx - ICON_PITCH * d : cx + ICON_PITCH * d;
    out->y = y;
    out->w = ICON_W - ICON_SHRINK_W * e;
    out->h = ICON_H - ICON_SHRINK_H * e;
    out->alpha = d <= 1.0f ? 1.0f : fmaxf(0.0f, 1.0f - (d - 1.0f) / ICON_FADE);
}

float fq_icons_thumb_xf(int32_t count, float position) {
    // With one icon or none there is nothing to spread out, and count - 1 could be zero, so the
    // thumb rests at the left end.
    if (count < 2) return -TRAVEL;
    // Spreads the positions evenly from -273.7 to 273.7. Of 5 icons, position 1 lands at 0.25 *
    // 547.4 - 273.7 = -136.85 and position 2 at 0. Fractional positions work too.
    return position / (float)(count - 1) * (2 * TRAVEL) - TRAVEL;
}

float fq_icons_thumb_x(int32_t count, int32_t index) { return fq_icons_thumb_xf(count, (float)index); }

// Gives the resting geometry from count and selection alone, with no strip, glide or wrap
// involved. Slot 0 is the left neighbour and 1 the right; the right one comes out as {110, -157.5,
// 96, 48}. A missing neighbour keeps the zeros from the memset.
void fq_icons_layout(int32_t count, int32_t selected, fq_icons_geom* out) {
    memset(out, 0, sizeof(*out));
    out->highlight = ICONS_HIGHLIGHT;
    for (int k = 0; k < 2; k++) {
        int32_t n = selected + (k ? 1 : -1);
        out->has_neighbour[k] = n >= 0 && n < count;
        if (!out->has_neighbour[k]) continue;
        fq_icon_pos p;
        fq_icon_place((float)selected, n, 0, STRIP_Y, &p);
        out->neighbour[k] = fq_rect{p.x - p.w / 2, p.y - p.h / 2, p.w, p.h};
    }
    out->ring = ICONS_RING;
    out->arrow_y = ICONS_ARROW_Y;
    out->left_x = -ICONS_ARROW_X;
    out->right_x = ICONS_ARROW_X;
    out->left_shown = selected > 0;
    out->right_shown = selected < count - 1;
    out->strip = ICONS_STRIP;
    out->track = ICONS_TRACK;
    out->thumb_x = fq_icons_thumb_x(count, selected);
    out->name_x = 0;
    out->name_y = -88;
}

void fq_icons_init(fq_icons* strip, int32_t id, const char* title) {
    // Clears everything without freeing tweens or bar, so this is for a new strip or one already
    // destroyed.
    memset(strip, 0, sizeof(*strip));
    fq_widget_init(&strip->base, &ICONS_VT, "icons", id, ICONS_RECT);
    strip->base.flags = W_CAPTURE | W_NO_HOVER_FOCUS;
    copy_text(strip->title, sizeof strip->title, title);
    fq_scroller_init(&strip->bar, ICONS_TRACK, 0, 0);
    // Replaces the bar's own travel with the range fq_icons_thumb_xf uses, so that drawn and
    // computed thumb agree.
    strip->bar.custom_travel = 1;
    strip->bar.travel_start = -TRAVEL;
    strip->bar.travel_end = TRAVEL;
    strip->bar.cross_override = 1;
    strip->bar.cross_pos = ICONS_CROSS;
    // A new strip is empty, so both arrows start hidden until icons_refresh finds somewhere to go.
    strip->bar.back_hidden = 1;
    strip->bar.forward_hidden = 1;
    fq_anim_init(&strip->highlight_tween, HIGHLIGHT, 0, 0);
    fq_anim_play(&strip->highlight_tween, PRESET_ICON_BREATHE, 0);
    fq_anim_init(&strip->left_tween, ARROW, 26, 26);
    fq_anim_init(&strip->right_tween, ARROW, 26, 26);
    fq_anim_init(&strip->locked_tween, 0xFFFFFFFF, 24, 24);
}

// Returns the new index, or -1 when the strip is full. The name is copied, cut to fit if need be,
// and texture starts at 0, which draws the kit symbol.
int fq_icons_add(fq_icons* strip, const char* name, int32_t symbol, int32_t locked, int32_t value) {
    if (strip->count >= FQ_ICONS_MAX) return -1;
    fq_icon_entry* e = &strip->entries[strip->count];
    memset(e, 0, sizeof(*e));
    copy_text(e->name, sizeof e->name, name);
    e->symbol = symbol;
    e->locked = locked;
    e->value = value;
    // Every add turns wrapping off, so a caller who wants it must set wrap after the last icon is
    // added.
    strip->wrap = 0;
    int index = strip->count++;
    icons_refresh(strip);
    return index;
}

// Selection from code: no cue, no event, no arrow blink. scroll is not touched, so the icons still
// glide to the new place. An index out of range is ignored.
void fq_icons_select(fq_icons* strip, int32_t index) {
    if (index < 0 || index >= strip->count) return;
    strip->selected = index;
    icons_refresh(strip);
}

// --- car selector -----------------------------------------------------------------

void fq_carselect_init(fq_carselect* cs, int32_t id, const fq_car_entry* cars, int32_t car_count,
                       const char* const* filters, int32_t filter_count) {
    memset(cs, 0, sizeof(*cs));
    fq_widget_init(&cs->base, &CS_VT, "carselect", id, CS_RECT);
    cs->base.flags = W_NO_HOVER_FOCUS;
    // The table is kept by pointer, not copied, so it must outlive the selector.
    cs->cars = cars;
    // A null table or a negative count becomes zero cars, which the rest of the code treats as an
    // empty list.
    cs->car_count = cars && car_count > 0 ? car_count : 0;
    // The two inner widgets take id + 1 and id + 2, so the caller must keep those ids free. The
    // first filter label stands for all cars, as cs_rebuild reads it.
    fq_switcher_init(&cs->filter, id + 1, 181.5f, -208, 193, filters, filters ? filter_count : 0);
    cs->filter.text_x = 3.5f;
    fq_statbars_init_measured(&cs->stats, id + 2, CS_STAT_LABELS, FQ_CAR_STATS);
    fq_anim_init(&cs->left_tween, ARROW, 26, 26);
    fq_anim_init(&cs->right_tween, ARROW, 26, 26);
    fq_scroller_init(&cs->bar, CS_TRACK, 0, 0);
    cs->bar.custom_travel = 1;
    cs->bar.travel_start = -TRAVEL;
    cs->bar.travel_end = TRAVEL;
    cs->bar.cross_override = 1;
    cs->bar.cross_pos = CS_CROSS;
    // Has to come last: it reads the filter's index and writes to the bar and stat bars, all of
    // which are set up above.
    cs_rebuild(cs);
}

// Turns the place in the filtered list into an index into cars, or -1 when no car matches. Callers
// must check for -1 before indexing.
int32_t fq_carselect_car(const fq_carselect* cs) {
    if (cs->position < 0 || cs->position >= cs->filtered_count) return -1;
    return cs->filtered[cs->position];
}

void fq_carselect_layout(const fq_carselect* cs, fq_carselect_geom* out) {
    memset(out, 0, sizeof(*out));
    out->left_shown = cs->position > 0;
    out->right_shown = cs->position < cs->filtered_count - 1;
    out->left_x = -CS_ARROW_X;
    out->right_x = CS_ARROW_X;
    out->arrow_y = CS_ARROW_Y;
    // The spread runs over the filtered cars, not the whole table, so the thumb covers the full
    // track under any filter that leaves two or more.
    out->thumb_x = fq_icons_thumb_x(cs->filtered_count, cs->position);
    out->thumb_y = CS_CROSS;
    out->track = CS_TRACK;
    out->preview = CS_PREVIEW;
    out->name_x = CS_NAME_X;
    out->name_y = CS_NAME_Y;
}

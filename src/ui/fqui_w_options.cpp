// The options list and the table (declared with the other list widgets).
#include <cmath>
#include <cstring>

#include "ui/fqui_kit.h"
#include "ui/fqui_text.h"
#include "ui/fqui_ui.h"
#include "ui/fqui_util.h"
#include "ui/fqui_w_internal.h"
#include "ui/fqui_w_list.h"

namespace {

enum { PRESET_FOCUS_PULSE = 4, PRESET_BLINK = 7 };

// Colours hold alpha in the top byte, as ol_draw_row shows when it shifts a computed alpha up by
// 24; ARROW is therefore white at 150 of 255.
const uint32_t HIGHLIGHT = 0xFF8AF4CA;
const uint32_t ARROW = 0x96FFFFFF;
const uint32_t INK = 0xFF323232;
const uint32_t LIGHT = 0xFFE6E6E6;
const uint32_t CENTRED = FQ_TEXT_CENTRE_X | FQ_TEXT_CENTRE_Y;
const float DISABLED_ALPHA = 0.47058824f;  // 120/255

const fq_rect OL_RECT = {-292, -150, 580, 300};
const fq_rect OL_TRACK = {269, -147, 8, 298};
const fq_rect OL_TRACK_REMAP = {269, -100, 8, 224};
const float OL_ARROW_DISTANCE = 16.25f;
// Indexed by style, then start and end of the thumb's travel. Each pair stays inside its own
// track: the plain track runs from -147 to 151 and the thumb from -130 to 134, so a change to a
// track needs a matching change here.
const float OL_TRAVEL[2][2] = {{-130, 134}, {-84, 108}};
const int32_t OL_VISIBLE[2] = {8, 7};
// The 50 is the time constant of an exponential approach in ol_update, not the length of the fade.
const float OL_HIGHLIGHT_REST = 80, OL_HIGHLIGHT_LIT = 200, OL_HIGHLIGHT_MS = 50;
// The left end and length of the slider's active span, 54.6 to 196.6. fq_options_row_geom writes
// the same two ends as literals, so the pointer mapping and the geometry must be changed together.
const float OL_SLIDER_X0 = 54.6f, OL_SLIDER_SPAN = 142;
// Half the row pitch of 36, so the hit bands of neighbouring rows meet without a gap in both
// styles.
const float OL_BAND_X0 = -286, OL_BAND_X1 = 262, OL_BAND_HALF = 18;

const fq_rect TB_RECT = {-290, -142, 594, 324};
const fq_rect TB_TRACK = {269, -92, 8, 234};
const float TB_ARROW_DISTANCE = 18;
// A visible row's centre is 26 * row - 92: the first lies at -92 and the tenth at 142. The half
// height is half the pitch, so rows touch when tb_hit tests them.
const float TB_ROW_PITCH = 26, TB_ROW_Y0 = -92, TB_ROW_HALF = 13;

void copy_text(char* dst, size_t cap, const char* src) {
    // At most cap - 1 bytes are taken, so the terminator written below has room and longer text is
    // cut. A null source gives an empty string. The cap must be at least 1.
    size_t n = src ? strnlen(src, cap - 1) : 0;
    if (n) memcpy(dst, src, n);
    dst[n] = 0;
}

float anim_size(const fq_anim* a) { return a->cur[FQ_PROP_SIZE]; }

// Events carry integers, so a slider goes out in rounded thousandths: 0.37 becomes 370. Adding a
// half rounds correctly because slider values are not negative.
int event_value(float v) { return (int)(v * 1000.0f + 0.5f); }

// Both lists keep the selected row on screen and the bar on it.
void scroll_into_view(int32_t selected, int32_t count, int32_t visible, int32_t* first, fq_scroller* bar) {
    // The window moves only as far as needed. With 8 visible rows and first at 0, selecting row 10
    // makes first 3, so rows 3 to 10 show; selecting row 1 then makes first 1.
    if (selected < *first) *first = selected;
    if (selected >= *first + visible) *first = selected - visible + 1;
    if (*first < 0) *first = 0;
    // The bar follows the selected row, not the first visible one, so its position can be read as
    // a row index by the pointer code.
    fq_scroller_set(bar, selected, count);
}

// --- options list -----------------------------------------------------------------

int is_choice(const fq_option_row* r) { return r->type == FQ_ROW_CHOICE || r->type == FQ_ROW_CHOICE_ALT; }

void ol_view(fq_options* l) { scroll_into_view(l->selected, l->count, l->visible, &l->first, &l->bar); }

// The nearest enabled row from start on in direction, -1 none.
int32_t ol_enabled_from(const fq_options* l, int32_t start, int direction) {
    // A start outside the list ends the loop at once, which lets ol_move begin at -1 or at count
    // when the selection is on an end row.
    for (int32_t i = start; i >= 0 && i < l->count; i += direction)
        if (!l->rows[i].disabled) return i;
    return -1;
}

// Both kinds of change post the row's own value to say which setting changed; the last argument is
// the slider in thousandths or the index of the choice. Keyboard steps, wheel, presses and drags
// all report through here.
void ol_report(fq_options* l, fq_ctx* ctx, int32_t r) {
    const fq_option_row* row = &l->rows[r];
    if (row->type == FQ_ROW_SLIDER) {
        fq_cue(ctx, FQ_CUE_SLIDER);
        fq_post(ctx, FQ_EV_CHANGE, l->base.id, row->value, event_value(row->slider));
    } else {
        fq_cue(ctx, FQ_CUE_TOGGLE);
        fq_post(ctx, FQ_EV_CHANGE, l->base.id, row->value, row->choice);
    }
}

void ol_step(fq_options* l, fq_ctx* ctx, int32_t r, int delta) {
    fq_option_row* row = &l->rows[r];
    if (row->type == FQ_ROW_SLIDER) {
        // Snaps to tenths before stepping.
        float k = floorf(row->slider * 10 + 0.5f);
        // A slider dragged to 0.37 first becomes 4 tenths, so a right step gives 0.5 and a left
        // step 0.3. The clamp holds the ends: a right step at 1.0 stays at 1.0.
        row->slider = fqw_clamp01((k + (float)delta) / 10);
    } else if (is_choice(row) && row->choice_count > 0) {
        int64_t n = row->choice_count;
        // Choices wrap round both ends. From choice 0 of 3, a step of -1 gives (-1 + 0 + 3) % 3 =
        // 2. The second addition and remainder bring a negative first remainder back into range,
        // and the 64-bit sum cannot overflow.
        row->choice = (int32_t)((((int64_t)delta + row->choice + n) % n + n) % n);
    } else {
        // Action rows and choice rows without choices leave here, before the blink and the change
        // event.
        return;
    }
    // The list has a single pair of arrow tweens, drawn on the active row, so a step of another
    // row must not set them off.
    if (r == l->selected) fq_anim_play(delta < 0 ? &l->left_tween : &l->right_tween, PRESET_BLINK, 0);
    ol_report(l, ctx, r);
}

// An action row posts its value and its row index. A choice row takes the next choice and so posts
// a change instead of an activation. A slider row has nothing to activate.
void ol_activate(fq_options* l, fq_ctx* ctx, int32_t r) {
    const fq_option_row* row = &l->rows[r];
    if (row->type == FQ_ROW_ACTION) {
        fq_cue(ctx, FQ_CUE_SELECT);
        fq_post(ctx, FQ_EV_ACTIVATE, l->base.id, row->value, r);
    } else if (is_choice(row)) {
        ol_step(l, ctx, r, 1);
    }
}

// Up (-1) or down (+1) to the nearest enabled row; the bar's arrow on that
// side blinks unless blink says otherwise (-1 back, 1 forward).
int ol_move(fq_options* l, fq_ctx* ctx, int direction, int blink_forward) {
    // The search starts beside the selection and passes over disabled rows. If none is left on
    // that side, the selection stays and 0 tells the caller that nothing moved.
    int32_t to = ol_enabled_from(l, l->selected + direction, direction);
    if (to < 0) return 0;
    l->selected = to;
    ol_view(l);
    fq_anim_play(&l->row_tween, PRESET_FOCUS_PULSE, 0);
    fq_scroller_blink(&l->bar, blink_forward);
    fq_cue(ctx, direction < 0 ? FQ_CUE_UP : FQ_CUE_DOWN);
    return 1;
}

void ol_drag_to(fq_options* l, fq_ctx* ctx, int32_t r, float x) {
    // Dragging is continuous, unlike the tenths of ol_step: x = 54.6 gives 0, 125.6 gives 0.5, and
    // 196.6 or more gives 1.
    float v = fqw_clamp01((x - OL_SLIDER_X0) / OL_SLIDER_SPAN);
    // Without this test, each pointer move past the end of the slider would play the cue and post
    // a change with the same value.
    if (v == l->rows[r].slider) return;
    l->rows[r].slider = v;
    ol_report(l, ctx, r);
}

void ol_update(fq_widget* w, fq_ctx*, float dt) {
    fq_options* l = (fq_options*)w;
    fq_anim_update(&l->row_tween, dt);
    fq_anim_update(&l->left_tween, dt);
    fq_anim_update(&l->right_tween, dt);
    fq_scroller_update(&l->bar, dt);
    // The share of the remaining distance covered in this update, which makes the fade independent
    // of the frame rate. With dt = 50 it is about 0.63, so a highlight at 80 moving toward 200
    // reaches about 156.
    float k = 1.0f - expf(-dt / OL_HIGHLIGHT_MS);
    // Keeps the share in 0..1, so a negative dt leaves the highlight where it is instead of
    // driving it away from its target.
    k = k > 0.0f ? (k < 1.0f ? k : 1.0f) : 0.0f;
    for (int32_t i = 0; i < l->count; i++) {
        // Each row fades on its own, including rows scrolled out of view, so a row left behind
        // sinks back while the new one lights up. Losing focus lowers the selected row too.
        float target = i == l->selected && w->focused ? OL_HIGHLIGHT_LIT : OL_HIGHLIGHT_REST;
        l->rows[i].highlight += (target - l->rows[i].highlight) * k;
    }
}

int ol_action(fq_widget* w, fq_ctx* ctx, uint32_t action) {
    fq_options* l = (fq_options*)w;
    // An empty list still has selected at 0, which names no row, so every case below depends on
    // this check.
    if (l->count <= 0) return 0;
    switch (action) {
    case FQ_ACTION_UP: return ol_move(l, ctx, -1, 0);
    case FQ_ACTION_DOWN: return ol_move(l, ctx, 1, 1);
    case FQ_ACTION_ACCEPT: ol_activate(l, ctx, l->selected); return 1;
    case FQ_ACTION_LEFT:
    case FQ_ACTION_RIGHT:
        // Left and right mean nothing on an action row, so the action is returned unhandled. On
        // the other row types it counts as handled even if ol_step finds no choices.
        if (l->rows[l->selected].type == FQ_ROW_ACTION) return 0;
        ol_step(l, ctx, l->selected, action == FQ_ACTION_LEFT ? -1 : 1);
        return 1;
    default: return 0;
    }
}

// The row under the point, -1 none.
int32_t ol_hit(const fq_options* l, float x, float y) {
    if (x < OL_BAND_X0 || x >= OL_BAND_X1) return -1;
    // Stops at the window's end or the last row, whichever comes first. Disabled rows are returned
    // too, and the callers test for them.
    for (int32_t i = 0; i < l->visible && l->first + i < l->count; i++) {
        fq_option_geom g;
        fq_options_row_geom(l, i, &g);
        // The lower edge is excluded so that a shared border belongs to one row: in the plain
        // style row 0 takes -145 up to -109, and y = -109 already belongs to row 1.
        if (y >= g.centre_y - OL_BAND_HALF && y < g.centre_y + OL_BAND_HALF) return l->first + i;
    }
    return -1;
}

int ol_scroll_pointer(fq_options* l, const fq_pointer_event* ev) {
    int32_t pos = 0;
    int r = fq_scroller_pointer(&l->bar, ev, &pos);
    // When the bar proposes no new position, the result only tells whether it consumed the event.
    if (r != FQ_SCROLL_MOVE) return r == FQ_SCROLL_HANDLED;
    if (pos >= 0 && pos < l->count) {
        int direction = pos < l->selected ? -1 : 1;
        // The bar may point at a disabled row, so the search goes on in the direction of travel:
        // from row 2 to a disabled row 5, the selection lands on row 6 if that is enabled. If no
        // enabled row follows, the selection stays but the event is still consumed.
        int32_t to = ol_enabled_from(l, pos, direction);
        if (to >= 0) {
            l->selected = to;
            // The bar only proposes a position. Its own position changes here, when ol_view writes
            // the accepted row back.
            ol_view(l);
        }
    }
    return 1;
}

int ol_wheel(fq_options* l, fq_ctx* ctx, const fq_pointer_event* ev, int32_t row) {
    // Over the value side of an enabled row, right of x = 18, the wheel changes that row's value.
    // Over a label, a disabled row or no row, it moves the selection instead.
    if (row >= 0 && !l->rows[row].disabled && ev->x > 18) {
        l->selected = row;
        ol_view(l);
        if (l->rows[row].type != FQ_ROW_ACTION) ol_step(l, ctx, row, ev->wheel > 0 ? 1 : -1);
        return 1;
    }
    if (l->count > 0) ol_move(l, ctx, ev->wheel <= 0 ? 1 : -1, ev->wheel < 0);
    return 1;
}

int ol_press(fq_options* l, fq_ctx* ctx, const fq_pointer_event* ev, int32_t row) {
    // A press on no row or on a disabled row is left unhandled and keeps the selection.
    if (row < 0 || l->rows[row].disabled) return 0;
    l->selected = row;
    ol_view(l);
    const fq_option_row* r = &l->rows[row];
    fq_option_geom g;
    // Must follow ol_view, which may change first; the geometry takes a position within the
    // window, not a row index.
    fq_options_row_geom(l, row - l->first, &g);
    if (r->type == FQ_ROW_SLIDER) {
        // This is the full width of the slider rectangle, 12 units wider than the active span on
        // each side, so a press just beyond the span still sets 0 or 1.
        if (ev->x > 42.6f && ev->x < 208.6f) {
            l->dragging = row;
            // The press itself sets the value, so the slider jumps to the pointer before any move
            // arrives.
            ol_drag_to(l, ctx, row, ev->x);
        }
    } else if (is_choice(r)) {
        // A box of 28 by 28 around the left arrow at x = 6. It overlaps the region right of 18
        // that steps forward, so it has to be tested first. A press further left, on the label,
        // only selects the row.
        if (ev->x >= -8 && ev->x < 20 && ev->y >= g.centre_y - 14 && ev->y < g.centre_y + 14) ol_step(l, ctx, row, -1);
        else if (ev->x > 18) ol_step(l, ctx, row, 1);
    } else if (r->type == FQ_ROW_ACTION) {
        ol_activate(l, ctx, row);
    }
    return 1;
}

int ol_pointer(fq_widget* w, fq_ctx* ctx, const fq_pointer_event* ev) {
    fq_options* l = (fq_options*)w;
    // A slider drag takes moves and the release before the bar and the hit test see them, so it
    // goes on when the pointer leaves the row, and the release ends it wherever it happens.
    if (l->dragging >= 0 && l->dragging < l->count) {
        if (ev->type == FQ_PTR_MOVE) {
            ol_drag_to(l, ctx, l->dragging, ev->x);
            return 1;
        }
        if (ev->type == FQ_PTR_UP) {
            l->dragging = -1;
            return 1;
        }
    }
    // The bar comes before the rows, because a thumb being dragged must receive moves that pass
    // over a row.
    if (ol_scroll_pointer(l, ev)) return 1;
    int32_t row = ol_hit(l, ev->x, ev->y);
    switch (ev->type) {
    case FQ_PTR_MOVE:
        if (row < 0) return 0;
        // Hovering selects, but only on a change of row, so the pulse and cue do not restart on
        // each move within one row. A disabled row consumes the move without being selected.
        if (!l->rows[row].disabled && row != l->selected) {
            l->selected = row;
            ol_view(l);
            fq_anim_play(&l->row_tween, PRESET_FOCUS_PULSE, 0);
            fq_cue(ctx, FQ_CUE_FOCUS);
        }
        return 1;
    case FQ_PTR_WHEEL: return ol_wheel(l, ctx, ev, row);
    case FQ_PTR_DOWN: return ev->button == 1 ? ol_press(l, ctx, ev, row) : 0;
    default: return 0;
    }
}

void ol_draw_header(const fq_options* l, const fq_ctx* ctx, fq_canvas* cv) {
    if (l->style != 1) {
        fq_kit_panel(cv, fq_rect{-292, -150, 566, 300}, 1, 0.85f);
        return;
    }
    fq_kit_box(cv, fq_rect{-286, -174, 560, 32}, 0, 1.0f);
    fq_kit_text(ctx, cv, l->title, -6, -158, 0.65f, LIGHT, CENTRED);
    fq_kit_badge(cv, -265.5f, -157, 20, 0, ARROW, 0);
    fq_kit_badge(cv, 265.5f, -157, 20, 1, ARROW, 0);
    fq_kit_panel(cv, fq_rect{-292, -140, 566, 276}, 1, 0.85f);
    fq_kit_text(ctx, cv, l->left_caption, -275, -127, 0.5f, INK, FQ_TEXT_CENTRE_Y);
    fq_kit_text(ctx, cv, l->right_caption, 127, -127, 0.5f, INK, CENTRED);
}

void ol_draw_row(const fq_options* l, const fq_ctx* ctx, fq_canvas* cv, int32_t vi) {
    int32_t r = l->first + vi;
    const fq_option_row* row = &l->rows[r];
    fq_option_geom g;
    fq_options_row_geom(l, vi, &g);
    // The reduced alpha covers everything drawn for a disabled row, slider included, and must be
    // undone by the restore at the end or it would carry over to later drawing.
    fqw_saved saved = fqw_save(cv, row->disabled ? DISABLED_ALPHA : 1.0f);
    int active = r == l->selected && l->base.focused && !row->disabled;
    // Stays null when the stored choice lies outside the row's choices, and the row is then drawn
    // without value text and arrows.
    const char* choice = is_choice(row) && row->choice_count > 0 && row->choice >= 0 && row->choice < row->choice_count
                             ? row->choices[row->choice]
                             : nullptr;
    if (!active) {
        fq_kit_text(ctx, cv, row->label, g.label_x, g.text_y, g.label_scale, INK, FQ_TEXT_CENTRE_Y);
        if (choice) fq_kit_text(ctx, cv, choice, g.value_x, g.text_y, g.value_scale, INK, CENTRED);
    } else {
        // Turns the highlight level into the opacity of a black fill: 80 gives 0, 140 gives 86 and
        // 200 gives 172. A row that has just become active therefore starts without a fill.
        float a = fqw_clamp01((row->highlight - OL_HIGHLIGHT_REST) / 120) * 172;
        if (a > 0) fq_cv_fill(cv, g.highlight, (uint32_t)fq_clamp8(a) << 24, g.highlight.h / 2);
        uint32_t pulse = fq_anim_color(&l->row_tween);
        fq_kit_text(ctx, cv, row->label, g.label_x, g.text_y, g.label_scale, LIGHT, FQ_TEXT_CENTRE_Y);
        // The same text is drawn again in the tween's colour, so the pulse tints the light text
        // below it instead of replacing it.
        fq_kit_text(ctx, cv, row->label, g.label_x, g.text_y, g.label_scale, pulse, FQ_TEXT_CENTRE_Y);
        if (choice) {
            fq_kit_text(ctx, cv, choice, g.value_x, g.text_y, g.value_scale, LIGHT, CENTRED);
            fq_kit_text(ctx, cv, choice, g.value_x, g.text_y, g.value_scale, pulse, CENTRED);
            fq_kit_badge(cv, g.left_x, g.centre_y, anim_size(&l->left_tween), 0, fq_anim_color(&l->left_tween), 0);
            fq_kit_badge(cv, g.right_x, g.centre_y, anim_size(&l->right_tween), 1, fq_anim_color(&l->right_tween), 0);
        }
    }
    if (row->type == FQ_ROW_SLIDER) fq_slider_draw_ex(cv, g.slider, row->slider, 0, active, 1.0f, &l->row_tween, 7, 12);
    fqw_restore(cv, saved);
}

void ol_draw(fq_widget* w, const fq_ctx* ctx, fq_canvas* cv) {
    const fq_options* l = (const fq_options*)w;
    // The header includes the panel behind the rows, so it has to be drawn before them.
    ol_draw_header(l, ctx, cv);
    for (int32_t i = 0; i < l->visible && l->first + i < l->count; i++) ol_draw_row(l, ctx, cv, i);
    fq_scroller_draw(&l->bar, cv, 1.0f);
}

void ol_hints(fq_widget* w, fq_hints* hints) {
    const fq_options* l = (const fq_options*)w;
    fq_hints_add(hints, FQ_ACTION_INFO_WHEEL, "Change Selection", 75);
    // The remaining hint depends on the selected row's type, and an empty list has no such row.
    if (l->count <= 0) return;
    const fq_option_row* row = &l->rows[l->selected];
    if (row->type == FQ_ROW_SLIDER) fq_hints_add(hints, FQ_ACTION_INFO_DRAG, "Adjust", 74);
    else if (is_choice(row)) fq_hints_add(hints, FQ_ACTION_INFO_VALUE, "Change Value", 74);
    else if (row->type == FQ_ROW_ACTION) fq_hints_add(hints, FQ_ACTION_ACCEPT, "Select", 90);
}

// The tweens and the bar are released here; labels, choices and captions are copies inside the
// struct and need no release of their own.
void ol_destroy(fq_widget* w) {
    fq_options* l = (fq_options*)w;
    fq_anim_free(&l->row_tween);
    fq_anim_free(&l->left_tween);
    fq_anim_free(&l->right_tween);
    fq_scroller_free(&l->bar);
}

// fq_options_init installs this table, and the widget layer reaches the list through it. Each
// callback casts the fq_widget pointer to fq_options, which works only while base is the first
// member.
const fq_widget_ops OL_VT = {ol_update, ol_action, ol_pointer, ol_draw, nullptr, ol_hints, ol_destroy};

// --- table ------------------------------------------------------------------------

float tb_row_y(int32_t visible_row) { return TB_ROW_PITCH * (float)visible_row + TB_ROW_Y0; }

// Every later change of the table's selection goes through here. Rows out of range and the current
// row are dropped, so callers may pass selected + 1 or selected - 1 unchecked, and hovering within
// one row stays silent.
void tb_move(fq_table* t, fq_ctx* ctx, int32_t row) {
    if (row < 0 || row >= t->count || row == t->selected) return;
    t->selected = row;
    scroll_into_view(t->selected, t->count, t->visible, &t->first, &t->bar);
    fq_anim_play(&t->row_tween, PRESET_FOCUS_PULSE, 0);
    fq_cue(ctx, FQ_CUE_BROWSER);
}

void tb_choose(fq_table* t, fq_ctx* ctx) {
    fq_cue(ctx, FQ_CUE_SELECT);
    // Table rows carry no value of the caller's, so the row index fills both arguments.
    fq_post(ctx, FQ_EV_ACTIVATE, t->base.id, t->selected, t->selected);
}

void tb_update(fq_widget* w, fq_ctx*, float dt) {
    fq_table* t = (fq_table*)w;
    fq_anim_update(&t->row_tween, dt);
    fq_scroller_update(&t->bar, dt);
}

int tb_action(fq_widget* w, fq_ctx* ctx, uint32_t action) {
    fq_table* t = (fq_table*)w;
    switch (action) {
    case FQ_ACTION_UP:
        if (t->selected <= 0) return 0;
        tb_move(t, ctx, t->selected - 1);
        fq_scroller_blink(&t->bar, 0);
        return 1;
    case FQ_ACTION_DOWN:
        // Also covers the empty table, where count - 1 is -1 and selected is 0. At an end the
        // action is returned unhandled.
        if (t->selected >= t->count - 1) return 0;
        tb_move(t, ctx, t->selected + 1);
        fq_scroller_blink(&t->bar, 1);
        return 1;
    case FQ_ACTION_ACCEPT:
        if (t->count <= 0) return 0;
        tb_choose(t, ctx);
        return 1;
    default: return 0;
    }
}

int32_t tb_hit(const fq_table* t, float x, float y) {
    if (x < -285 || x > 255) return -1;
    // Both edges are included, and the first match wins: y = -79 is 13 from row 0 and from row 1,
    // and goes to row 0.
    for (int32_t i = 0; i < t->visible && t->first + i < t->count; i++)
        if (fabsf(y - tb_row_y(i)) <= TB_ROW_HALF) return t->first + i;
    return -1;
}

int tb_pointer(fq_widget* w, fq_ctx* ctx, const fq_pointer_event* ev) {
    fq_table* t = (fq_table*)w;
    int32_t pos = 0;
    int r = fq_scroller_pointer(&t->bar, ev, &pos);
    if (r == FQ_SCROLL_MOVE) {
        // The proposed position can be used as it is, because table rows have no disabled state to
        // skip.
        tb_move(t, ctx, pos);
        return 1;
    }
    if (r == FQ_SCROLL_HANDLED) return 1;
    int32_t row = tb_hit(t, ev->x, ev->y);
    switch (ev->type) {
    case FQ_PTR_MOVE:
        if (row < 0) return 0;
        tb_move(t, ctx, row);
        return 1;
    // At the first or last row tb_move drops the step, yet the wheel event still counts as
    // handled.
    case FQ_PTR_WHEEL: tb_move(t, ctx, t->selected + (ev->wheel <= 0 ? 1 : -1)); return 1;
    case FQ_PTR_DOWN:
        if (ev->button != 1 || row < 0) return 0;
        tb_move(t, ctx, row);
        // One press both selects and activates. It posts the event even when the row was already
        // selected by hovering and tb_move did nothing.
        tb_choose(t, ctx);
        return 1;
    default: return 0;
    }
}

void tb_draw(fq_widget* w, const fq_ctx* ctx, fq_canvas* cv) {
    const fq_table* t = (const fq_table*)w;
    fq_kit_panel(cv, fq_rect{-300, -164, 600, 338}, 1, 1.0f);
    fq_kit_panel(cv, fq_rect{-290, -140, 568, 32}, 0, 1.0f);
    for (int c = 0; c < t->column_count; c++)
        fq_kit_text(ctx, cv, t->headings[c], t->column_x[c], -118, 0.55f, HIGHLIGHT,
                    (uint32_t)t->column_align[c] | FQ_TEXT_CENTRE_Y);
    fq_cv_flat_rect(cv, fq_rect{-272, -108, 528, 1.5f}, 0xA0A5DAC5);
    for (int32_t i = 0; i < t->visible && t->first + i < t->count; i++) {
        int32_t r = t->first + i;
        float y = tb_row_y(i);
        int lit = r == t->selected && w->focused;
        // The selected row is marked only while the table has focus; otherwise it looks like the
        // other rows.
        if (lit) {
            fq_cv_fill(cv, fq_rect{-272, y - 12, 528, 24}, 0xE6000000, 12);
            fq_kit_frame(cv, fq_rect{-273, y - 12.5f, 530, 25}, HIGHLIGHT, 0.9f);
            fq_cv_tri(cv, -284, y - 7, -284, y + 7, -272, y, 0xFFFFFFFF);
        } else if (r % 2 == 0) {
            // The stripes go by the row's index in the table, not its place in the window, so they
            // travel with the rows when the table scrolls.
            fq_cv_fill(cv, fq_rect{-272, y - 12, 528, 24}, 0x0EFFFFFF, 12);
        }
        for (int c = 0; c < t->column_count; c++) {
            uint32_t align = (uint32_t)t->column_align[c] | FQ_TEXT_CENTRE_Y;
            const char* text = t->cells[r][c];
            fq_kit_text(ctx, cv, text, t->column_x[c], y, 0.62f, lit ? LIGHT : INK, align);
            if (lit) fq_kit_text(ctx, cv, text, t->column_x[c], y, 0.62f, fq_anim_color(&t->row_tween), align);
        }
    }
    fq_scroller_draw(&t->bar, cv, 1.0f);
}

void tb_hints(fq_widget*, fq_hints* hints) {
    fq_hints_add(hints, FQ_ACTION_INFO_WHEEL, "Change Selection", 75);
    fq_hints_add(hints, FQ_ACTION_ACCEPT, "View Details", 90);
}

void tb_destroy(fq_widget* w) {
    fq_table* t = (fq_table*)w;
    fq_anim_free(&t->row_tween);
    fq_scroller_free(&t->bar);
}

// Installed by fq_table_init. As with the options list, the callbacks' casts need base to stay the
// first member of fq_table.
const fq_widget_ops TB_VT = {tb_update, tb_action, tb_pointer, tb_draw, nullptr, tb_hints, tb_destroy};

}  // namespace

// --- options list -------------------------------------------------------------------

void fq_options_init(fq_options* list, int32_t id) {
    // Overwrites the whole struct without releasing tweens, so a list already in use must be
    // destroyed before it is initialised again.
    memset(list, 0, sizeof(*list));
    fq_widget_init(&list->base, &OL_VT, "options", id, OL_RECT);
    list->base.flags = W_CAPTURE;
    list->visible = OL_VISIBLE[0];
    fq_scroller_init(&list->bar, OL_TRACK, 1, 1);
    list->bar.arrow_distance = OL_ARROW_DISTANCE;
    // Makes the thumb use the travel pair below instead of the track length less its end margins.
    list->bar.custom_travel = 1;
    list->bar.travel_start = OL_TRAVEL[0][0];
    list->bar.travel_end = OL_TRAVEL[0][1];
    fq_anim_init(&list->row_tween, HIGHLIGHT, 0, 0);
    fq_anim_play(&list->row_tween, PRESET_FOCUS_PULSE, 0);
    fq_anim_init(&list->left_tween, ARROW, 24, 24);
    fq_anim_init(&list->right_tween, ARROW, 24, 24);
    // Row 0 is a valid drag target, so the zero left by memset would mean a drag in progress.
    list->dragging = -1;
    copy_text(list->left_caption, sizeof list->left_caption, "Action");
    copy_text(list->right_caption, sizeof list->right_caption, "Setting");
    copy_text(list->title, sizeof list->title, "Controls");
}

int fq_options_add(fq_options* list, const char* label, int32_t type, int32_t value, const char* const* choices,
                   int32_t count) {
    if (list->count >= FQ_OPTIONS_ROWS) return -1;
    fq_option_row* row = &list->rows[list->count];
    memset(row, 0, sizeof(*row));
    copy_text(row->label, sizeof row->label, label);
    row->type = type;
    row->value = value;
    // Null choices or a negative count give none, and a count of 12 is cut to 8.
    int32_t n = choices ? (count < 0 ? 0 : count > FQ_OPTION_CHOICES ? FQ_OPTION_CHOICES : count) : 0;
    for (int32_t i = 0; i < n; i++) copy_text(row->choices[i], sizeof row->choices[i], choices[i]);
    row->choice_count = n;
    // Set for every row type; a slider row thus starts in the middle, while a choice row starts at
    // choice 0 from the memset.
    row->slider = 0.5f;
    row->highlight = OL_HIGHLIGHT_REST;
    int index = list->count++;
    // The bar keeps its own count, from which it works out the thumb position, so it has to be
    // told of each new row.
    fq_scroller_set(&list->bar, list->selected, list->count);
    return index;
}

void fq_options_set_disabled(fq_options* list, int32_t index, int32_t disabled) {
    if (index >= 0 && index < list->count) list->rows[index].disabled = disabled;
}

void fq_options_set_style(fq_options* list, int32_t style) {
    list->style = style;
    if (style == 1) {
        list->visible = OL_VISIBLE[1];
        list->bar.rect = OL_TRACK_REMAP;
        list->bar.travel_start = OL_TRAVEL[1][0];
        list->bar.travel_end = OL_TRAVEL[1][1];
    } else {
        list->visible = OL_VISIBLE[0];
    }
    // A shorter window can leave the selected row outside: with row 7 selected and first at 0,
    // going from 8 to 7 visible rows moves first to 1.
    ol_view(list);
}

// Takes the place within the window, not a row index. Drawing and hit testing both use this
// result, which keeps the picture and the pointer areas together.
void fq_options_row_geom(const fq_options* list, int32_t i, fq_option_geom* out) {
    memset(out, 0, sizeof(*out));
    float top, h;
    if (list->style == 1) {
        top = 36.0f * i - 110.2f;
        h = 24.9f;
        out->centre_y = top + 12.45f;
        out->text_y = out->centre_y + 1;
        out->label_x = -275;
        out->label_scale = out->value_scale = 0.5f;
    } else {
        top = 36.0f * i - 144.4f;
        h = 34.8f;
        out->centre_y = top + 17.4f;
        out->text_y = 36.0f * i - 126;
        out->label_x = -269;
        out->label_scale = out->value_scale = 0.7f;
    }
    out->highlight = fq_rect{-286, top, 548, h};
    out->value_x = 127;
    out->left_x = 6;
    out->right_x = 246;
    out->arrow_y = out->centre_y;
    // Spans 42.6 to 208.6, the same range that ol_press accepts.
    out->slider = fq_rect{42.6f, out->arrow_y - 16, 166, 32};
    out->slider_x0 = 54.6f;
    out->slider_x1 = 196.6f;
}

float fq_options_thumb_y(const fq_options* list) { return fq_scroller_thumb_pos(&list->bar); }

// --- table ------------------------------------------------------------------------

void fq_table_init(fq_table* table, int32_t id) {
    memset(table, 0, sizeof(*table));
    fq_widget_init(&table->base, &TB_VT, "table", id, TB_RECT);
    table->base.flags = W_CAPTURE;
    table->visible = 10;
    fq_scroller_init(&table->bar, TB_TRACK, 1, 1);
    table->bar.arrow_distance = TB_ARROW_DISTANCE;
    fq_anim_init(&table->row_tween, HIGHLIGHT, 0, 0);
    fq_anim_play(&table->row_tween, PRESET_FOCUS_PULSE, 0);
}

void fq_table_column(fq_table* table, const char* heading, float x, int32_t align) {
    // Columns beyond the fourth are ignored without any sign to the caller.
    if (table->column_count >= FQ_TABLE_COLUMNS) return;
    int c = table->column_count++;
    copy_text(table->headings[c], sizeof table->headings[c], heading);
    table->column_x[c] = x;
    table->column_align[c] = align;
}

int fq_table_add_row(fq_table* table, const char* c0, const char* c1, const char* c2, const char* c3) {
    if (table->count >= FQ_TABLE_ROWS) return -1;
    const char* cells[FQ_TABLE_COLUMNS] = {c0, c1, c2, c3};
    int index = table->count++;
    // All four cells are stored whatever the number of columns, so rows may be added before their
    // columns; tb_draw shows only the declared ones.
    for (int c = 0; c < FQ_TABLE_COLUMNS; c++) copy_text(table->cells[index][c], FQ_TABLE_CELL, cells[c]);
    fq_scroller_set(&table->bar, table->selected, table->count);
    return index;
}

/*
 * Draws and runs the basic widgets: labels, panels, buttons, sliders, switchers, colour grids and
 * busy indicators. An init function clears the struct, attaches a table of callbacks and sets the
 * starting values; after that the widget is driven through the table. Update callbacks advance
 * tweens by dt, action and pointer callbacks change state and announce it with a cue and a posted
 * event, and draw callbacks only read that state. Tweens carry the focus, press and arrow effects
 * from input to drawing, and the destroy callbacks free them, so init must come first and destroy
 * last.
 */
#include "ui/fqui_w_basic.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ui/fqui_assets.h"
#include "ui/fqui_kit.h"
#include "ui/fqui_strtab.h"
#include "ui/fqui_text.h"
#include "ui/fqui_ui.h"
#include "ui/fqui_util.h"
#include "ui/fqui_w_internal.h"

namespace {

// Values for the preset argument of fq_anim_play; they have to agree with the numbering that
// function uses.
enum {
    PRESET_FOCUS_PULSE = 4,
    PRESET_BLINK = 7,
    PRESET_ICON_BREATHE = 8,
    PRESET_PILL_FOCUS = 9,
    PRESET_PILL_GLOW = 10,
    PRESET_ACTIVITY_ARROWS = 11,
};

// 120/255 is about 0.47, so disabled buttons and disabled sliders fade by practically the same
// amount.
constexpr float DISABLED_ALPHA = 120.0f / 255.0f;
constexpr float DISABLED_PICTURE_ALPHA = 0.47f;
constexpr uint32_t WHITE = 0xFFFFFFFFu;
// Packed colours hold red in the low byte and alpha in the high byte, the layout fq_hsv builds, so
// this is red 0x63, green 0xB2, blue 0x22, opaque.
constexpr uint32_t GREEN = 0xFF22B263u;
constexpr uint32_t ARROW_TINT = 0x96FFFFFFu;

// Copies at most cap - 1 bytes and always terminates; a null src gives an empty string. cap must
// be at least 1, because cap - 1 is unsigned and would wrap.
void copy_text(char* dst, size_t cap, const char* src) {
    size_t n = src ? strnlen(src, cap - 1) : 0;
    if (n) memcpy(dst, src, n);
    dst[n] = 0;
}

void rect_centre(const fq_rect& r, float* cx, float* cy) {
    *cx = r.x + r.w / 2;
    *cy = r.y + r.h / 2;
}

// The left and top edges count as inside, the right and bottom do not: a side of 26 centred on 100
// accepts 87 up to but not including 113.
bool in_square(float px, float py, float cx, float cy, float side) {
    return px >= cx - side / 2 && px < cx + side / 2 && py >= cy - side / 2 && py < cy + side / 2;
}

float anim_size(const fq_anim* a) { return a->cur[FQ_PROP_SIZE]; }
float anim_base_size(const fq_anim* a) { return a->base[FQ_PROP_SIZE]; }

// ---- label, panel ---------------------------------------------------------

void label_draw(fq_widget* w, const fq_ctx* ctx, fq_canvas* cv) {
    const fq_label* l = (const fq_label*)w;
    const char* text = l->text;
    // The key is hashed and looked up on every draw, so a change of string table shows at once;
    // without a key or a table the label's own text is drawn.
    if (l->key_name && ctx->strtab) text = fq_strtab_or(ctx->strtab, fq_hash_upper(l->key_name), l->text);
    fq_text_draw(cv, text, w->rect.x, w->rect.y, l->scale, l->colour, l->align, l->wrap, l->leading,
                 ctx->glyph_profile);
}

// The slots are update, action, pointer, draw, focus, hints and destroy, in that order. A label
// has no tweens and takes no input, so only draw is filled.
const fq_widget_ops LABEL_VT = {nullptr, nullptr, nullptr, label_draw, nullptr, nullptr, nullptr};

void panel_draw(fq_widget* w, const fq_ctx*, fq_canvas* cv) {
    const fq_panel* p = (const fq_panel*)w;
    fq_kit_panel(cv, w->rect, p->white, p->alpha);
}

const fq_widget_ops PANEL_VT = {nullptr, nullptr, nullptr, panel_draw, nullptr, nullptr, nullptr};

// ---- button ---------------------------------------------------------------

void button_update(fq_widget* w, fq_ctx*, float dt) {
    fq_button* b = (fq_button*)w;
    fq_anim_update(&b->focus_tween, dt);
    fq_anim_update(&b->glow_tween, dt);
    fq_anim_update(&b->press_tween, dt);
}

// Shared by the accept action and the pointer, so both give the same feedback and event. With
// post_type 0, as init leaves it, the button posts an activation with its own id as source;
// otherwise it posts the caller's type and post_source, with its own id still in the next
// argument.
void button_press(fq_button* b, fq_ctx* ctx) {
    fq_anim_play(&b->press_tween, PRESET_BLINK, 0);
    fq_cue(ctx, FQ_CUE_BUTTON);
    if (b->post_type == 0) fq_post(ctx, FQ_EV_ACTIVATE, b->base.id, b->base.id, 0);
    else fq_post(ctx, b->post_type, b->post_source, b->base.id, 0);
}

int button_action(fq_widget* w, fq_ctx* ctx, uint32_t action) {
    if (action != FQ_ACTION_ACCEPT) return 0;
    button_press((fq_button*)w, ctx);
    return 1;
}

int button_pointer(fq_widget* w, fq_ctx* ctx, const fq_pointer_event* ev) {
    // The button fires on the press, not on the release. The release is still answered with 1,
    // while moves and the wheel return 0.
    if (ev->type == FQ_PTR_DOWN && ev->button == 1) {
        button_press((fq_button*)w, ctx);
        return 1;
    }
    return ev->type == FQ_PTR_UP ? 1 : 0;
}

void button_draw_menu(const fq_button* b, const fq_ctx* ctx, fq_canvas* cv, fq_rect r, float cx, float cy) {
    if (b->base.focused) {
        // The box keeps a height of 42 around cy whatever the height of r, and reaches 14.4 past
        // each end. Without a skin only the caption shows the focus.
        if (fq_kit_skin()) fq_kit_cap_box(cv, fq_rect{r.x - 14.4f, cy - 21, r.w + 28.8f, 42}, 42, WHITE);
        // The caption is drawn twice: a steady light pass first, then the pulsing colour over it,
        // so the text stays readable when the tween's colour is faint.
        fq_text_draw_ink(cv, b->caption, cx, cy, b->text_scale, 0xFFE6E6E6u, 5, ctx->glyph_profile);
        fq_text_draw_ink(cv, b->caption, cx, cy, b->text_scale, fq_anim_color(&b->focus_tween), 5,
                         ctx->glyph_profile);
    } else {
        // A corner radius of half the height rounds the ends fully.
        fq_cv_fill(cv, r, 0x69FFFFFFu, r.h / 2);
        fq_text_draw_ink(cv, b->caption, cx, cy, b->text_scale, 0xFF969696u, 5, ctx->glyph_profile);
    }
}

void button_draw_pill(const fq_button* b, const fq_ctx* ctx, fq_canvas* cv, fq_rect r, float cx, float cy) {
    if (b->base.focused) {
        // The glow goes first so that the pill covers its middle.
        fq_kit_pill_glow(cv, r, fq_anim_color(&b->glow_tween));
        fq_kit_pill_pc(cv, r, fq_anim_color(&b->focus_tween));
        fq_kit_text(ctx, cv, b->caption, cx, cy, b->text_scale, FQ_KIT_HIGHLIGHT, 5);
    } else {
        fq_kit_pill_pc(cv, r, 0x96FFFFFFu);
        fq_kit_text(ctx, cv, b->caption, cx, cy, b->text_scale, WHITE, 5);
    }
}

void button_draw(fq_widget* w, const fq_ctx* ctx, fq_canvas* cv) {
    const fq_button* b = (const fq_button*)w;
    fq_rect r = w->rect;
    if (fq_anim_running(&b->press_tween)) {
        // The growth is shared between both sides, so the centre stays put. If the press tween has
        // gone from its base size of 24 to 30, g is 3 and the rectangle becomes 6 wider and 6
        // taller.
        float g = (anim_size(&b->press_tween) - anim_base_size(&b->press_tween)) / 2;
        r = fq_rect{r.x - g, r.y - g, r.w + 2 * g, r.h + 2 * g};
    }
    // The alpha applies to everything drawn until fqw_restore, so each path through the styles
    // below has to reach that call.
    fqw_saved saved = fqw_save(cv, (w->flags & W_DISABLED) ? DISABLED_ALPHA : 1.0f);
    float cx, cy;
    rect_centre(r, &cx, &cy);
    if (b->style == FQ_BUTTON_MENU) {
        button_draw_menu(b, ctx, cv, r, cx, cy);
    } else if (b->style == FQ_BUTTON_PILL) {
        button_draw_pill(b, ctx, cv, r, cx, cy);
    } else {
        // The remaining style starts its caption at the left edge instead of the centre. Focus
        // adds a second, pulsing pass over the grey one.
        fq_text_draw(cv, b->caption, r.x, cy, b->text_scale, 0xFFC0C0C0u, FQ_TEXT_CENTRE_Y, 0, 0, ctx->glyph_profile);
        if (w->focused)
            fq_text_draw(cv, b->caption, r.x, cy, b->text_scale, fq_anim_color(&b->focus_tween), FQ_TEXT_CENTRE_Y, 0,
                         0, ctx->glyph_profile);
    }
    fqw_restore(cv, saved);
}

void button_focus(fq_widget* w, fq_ctx*, int gained, fq_screen*) {
    fq_button* b = (fq_button*)w;
    // Only pills start the glow tween, but both are stopped here so the code need not depend on
    // the style.
    if (!gained) {
        fq_anim_stop(&b->focus_tween);
        fq_anim_stop(&b->glow_tween);
    } else if (b->style == FQ_BUTTON_PILL) {
        fq_anim_play(&b->focus_tween, PRESET_PILL_FOCUS, 0);
        fq_anim_play(&b->glow_tween, PRESET_PILL_GLOW, 0);
    } else {
        fq_anim_play(&b->focus_tween, PRESET_FOCUS_PULSE, 0);
    }
}

void button_hints(fq_widget*, fq_hints* hints) { fq_hints_add(hints, FQ_ACTION_ACCEPT, "Press", 90); }

void button_destroy(fq_widget* w) {
    fq_button* b = (fq_button*)w;
    fq_anim_free(&b->focus_tween);
    fq_anim_free(&b->glow_tween);
    fq_anim_free(&b->press_tween);
}

const fq_widget_ops BUTTON_VT = {button_update, button_action, button_pointer, button_draw,
                                 button_focus,  button_hints,  button_destroy};

// ---- slider ---------------------------------------------------------------

int32_t slider_event_value(float v) { return (int32_t)(fqw_clamp01(v) * 1000.0f + 0.5f); }

// The event carries the value in rounded thousandths: 0.4567 is posted as 457. Clamping keeps it
// within 0 to 1000.
void slider_report(fq_slider* s, fq_ctx* ctx) {
    fq_cue(ctx, FQ_CUE_SLIDER);
    fq_post(ctx, FQ_EV_CHANGE, s->base.id, s->base.id, slider_event_value(s->value));
}

// Snaps to the nearest step before moving, so a dragged value returns to the step grid. With 10
// steps, 0.47 gives k = 5 and a step up lands on 0.6. A step at either end leaves the value there
// but still reports it.
void slider_step(fq_slider* s, fq_ctx* ctx, int direction) {
    float step = s->steps > 0 ? 1.0f / (float)s->steps : 0.1f;
    float k = floorf(fqw_clamp01(s->value) / step + 0.5f);
    s->value = fqw_clamp01((k + (float)direction) * step);
    slider_report(s, ctx);
}

void slider_update(fq_widget* w, fq_ctx*, float dt) { fq_anim_update(&((fq_slider*)w)->focus_tween, dt); }

int slider_action(fq_widget* w, fq_ctx* ctx, uint32_t action) {
    fq_slider* s = (fq_slider*)w;
    // Only the two directions along the slider's axis are used. The others return 0, which leaves
    // them to the caller, for example to move the focus.
    uint32_t less = s->vertical ? FQ_ACTION_DOWN : FQ_ACTION_LEFT;
    uint32_t more = s->vertical ? FQ_ACTION_UP : FQ_ACTION_RIGHT;
    if (action != less && action != more) return 0;
    slider_step(s, ctx, action == more ? 1 : -1);
    return 1;
}

int slider_pointer(fq_widget* w, fq_ctx* ctx, const fq_pointer_event* ev) {
    fq_slider* s = (fq_slider*)w;
    switch (ev->type) {
        case FQ_PTR_DOWN:
            if (ev->button != 1) return 0;
            // Set before anything else so that the moves that follow count as a drag. The value
            // jumps to the pointer straight away and is reported even if it did not change.
            s->dragging = 1;
            s->value = fq_slider_value_at(s, ev->x, ev->y);
            slider_report(s, ctx);
            return 1;
        case FQ_PTR_MOVE: {
            if (!s->dragging) return 0;
            float v = fq_slider_value_at(s, ev->x, ev->y);
            // Reports only real changes; otherwise each small movement past the end of the track
            // would repeat the cue and the event.
            if (v != s->value) {
                s->value = v;
                slider_report(s, ctx);
            }
            return 1;
        }
        case FQ_PTR_UP: s->dragging = 0; return 1;
        case FQ_PTR_WHEEL: slider_step(s, ctx, ev->wheel > 0 ? 1 : -1); return 1;
        default: return 0;
    }
}

void slider_draw(fq_widget* w, const fq_ctx*, fq_canvas* cv) {
    const fq_slider* s = (const fq_slider*)w;
    // The inset of 12 must stay equal to the one in fq_slider_value_at, or the tab would not sit
    // under the pointer during a drag.
    fq_slider_draw_ex(cv, w->rect, s->value, (int)s->vertical, (int)w->focused,
                      (w->flags & W_DISABLED) ? DISABLED_PICTURE_ALPHA : 1.0f, &s->focus_tween, 6, 12);
}

void slider_focus(fq_widget* w, fq_ctx*, int gained, fq_screen*) {
    fq_slider* s = (fq_slider*)w;
    if (gained) fq_anim_play(&s->focus_tween, PRESET_FOCUS_PULSE, 0);
    else fq_anim_stop(&s->focus_tween);
}

void slider_hints(fq_widget*, fq_hints* hints) { fq_hints_add(hints, FQ_ACTION_INFO_DRAG, "Adjust", 75); }

void slider_destroy(fq_widget* w) { fq_anim_free(&((fq_slider*)w)->focus_tween); }

const fq_widget_ops SLIDER_VT = {slider_update, slider_action, slider_pointer, slider_draw,
                                 slider_focus,  slider_hints,  slider_destroy};

// ---- switcher -------------------------------------------------------------

void switcher_update(fq_widget* w, fq_ctx*, float dt) {
    fq_switcher* s = (fq_switcher*)w;
    fq_anim_update(&s->left_tween, dt);
    fq_anim_update(&s->right_tween, dt);
}

// The triggers act like left and right. These actions return 1 even when the step is refused, so
// at the end of a list that does not wrap they are still used up here.
int switcher_action(fq_widget* w, fq_ctx* ctx, uint32_t action) {
    fq_switcher* s = (fq_switcher*)w;
    if (action == FQ_ACTION_LEFT || action == FQ_ACTION_LTRIG) {
        fq_switcher_step(s, ctx, -1);
        return 1;
    }
    if (action == FQ_ACTION_RIGHT || action == FQ_ACTION_RTRIG) {
        fq_switcher_step(s, ctx, 1);
        return 1;
    }
    return 0;
}

// Gives the arrow centres, 10 in from each end, to both drawing and hit testing, so the two cannot
// drift apart. A width of 200 centred on 400 puts them at 310 and 490.
void switcher_arrows(const fq_switcher* s, float* lx, float* rx, float* y) {
    float cx, cy;
    rect_centre(s->base.rect, &cx, &cy);
    float hw = s->base.rect.w / 2;
    *lx = cx - (hw - 10);
    *rx = cx + (hw - 10);
    *y = cy;
}

int switcher_pointer(fq_widget* w, fq_ctx* ctx, const fq_pointer_event* ev) {
    fq_switcher* s = (fq_switcher*)w;
    if (ev->type == FQ_PTR_WHEEL) {
        // A positive wheel goes to the previous caption, the opposite of the slider, where
        // positive raises the value.
        fq_switcher_step(s, ctx, ev->wheel <= 0 ? 1 : -1);
        return 1;
    }
    if (ev->type != FQ_PTR_DOWN || ev->button != 1) return 0;
    float lx, rx, y;
    switcher_arrows(s, &lx, &rx, &y);
    // The side of 26 equals the widget's height from init. A press between the arrows changes
    // nothing but is still taken.
    if (in_square(ev->x, ev->y, lx, y, 26)) fq_switcher_step(s, ctx, -1);
    else if (in_square(ev->x, ev->y, rx, y, 26)) fq_switcher_step(s, ctx, 1);
    return 1;
}

void switcher_draw(fq_widget* w, const fq_ctx* ctx, fq_canvas* cv) {
    const fq_switcher* s = (const fq_switcher*)w;
    float lx, rx, y, cx, cy;
    switcher_arrows(s, &lx, &rx, &y);
    rect_centre(w->rect, &cx, &cy);
    fq_kit_badge(cv, lx, y, anim_size(&s->left_tween), 0, fq_anim_color(&s->left_tween), 0);
    fq_kit_badge(cv, rx, y, anim_size(&s->right_tween), 1, fq_anim_color(&s->right_tween), 0);
    // Keeps the caption lookup inside both count and the array. It comes after the arrows, so an
    // empty switcher still shows them.
    if (s->count < 1 || s->index < 0 || s->index >= s->count || s->index >= FQ_SWITCHER_SLOTS) return;
    uint32_t colour = w->focused ? FQ_KIT_HIGHLIGHT : (s->style == 0 ? 0xFFE6E6E6u : 0xFF323232u);
    fq_kit_text(ctx, cv, s->captions[s->index], cx + s->text_x, cy, s->style == 0 ? 0.5f : 0.7f, colour, 5);
}

void switcher_hints(fq_widget*, fq_hints* hints) { fq_hints_add(hints, FQ_ACTION_INFO_TABS, "Change Category", 72); }

void switcher_destroy(fq_widget* w) {
    fq_switcher* s = (fq_switcher*)w;
    fq_anim_free(&s->left_tween);
    fq_anim_free(&s->right_tween);
}

const fq_widget_ops SWITCHER_VT = {switcher_update, switcher_action, switcher_pointer, switcher_draw,
                                   nullptr,         switcher_hints,  switcher_destroy};

// ---- colour grid ----------------------------------------------------------

int grid_cells(const fq_grid* g) { return g->columns * g->rows; }

// Cells are numbered row by row: with 8 columns, cell 10 is column 2 of row 1. columns must not be
// 0, which init ensures.
void grid_cell_centre(const fq_grid* g, int i, float* x, float* y) {
    *x = g->first_x + (float)(i % g->columns) * g->pitch;
    *y = g->first_y + (float)(i / g->columns) * g->pitch;
}

// The last row is a grey ramp from black to white; the rows above run through the hues and lose
// 0.18 of saturation per row. Hue divides by columns rather than columns - 1, because a hue of 1
// would repeat the red of the first column. A single column skips the ramp's division, which would
// be by zero.
void grid_fill_colours(fq_grid* g) {
    int n = grid_cells(g);
    for (int i = 0; i < n; i++) {
        int col = i % g->columns, row = i / g->columns;
        if (row == g->rows - 1) {
            float v = g->columns > 1 ? (float)col / (float)(g->columns - 1) : (float)col;
            g->colours[i] = fq_hsv(0, 0, v);
        } else {
            g->colours[i] = fq_hsv((float)col / (float)g->columns, 0.85f - (float)row * 0.18f, 0.95f);
        }
    }
}

void grid_update(fq_widget* w, fq_ctx*, float dt) {
    fq_grid* g = (fq_grid*)w;
    int n = grid_cells(g);
    for (int i = 0; i < n; i++) {
        // The selected cell grows to 24 within 140 units of dt and the others shrink to 16 within
        // 300. Halfway through growing from 16, at 70, the size is 20. Once the time is used up
        // the size is simply set to the target.
        float target = i == g->selected ? 24.0f : 16.0f;
        float duration = i == g->selected ? 140.0f : 300.0f;
        if (g->time[i] < duration) {
            g->time[i] += dt;
            g->size[i] = g->start_size[i] + (target - g->start_size[i]) * fqw_clamp01(g->time[i] / duration);
        } else {
            g->size[i] = target;
        }
    }
    if (g->selected >= 0 && g->selected < n) {
        float tx, ty;
        grid_cell_centre(g, g->selected, &tx, &ty);
        // Exponential easing that does not depend on the frame rate: after 400 units of dt a
        // thousandth of the distance is left, however the time was split. A dt of 16 gives k of
        // about 0.24.
        float k = 1.0f - powf(0.001f, dt / 400.0f);
        g->cursor_x += (tx - g->cursor_x) * k;
        g->cursor_y += (ty - g->cursor_y) * k;
    }
    fq_anim_update(&g->cursor_tween, dt);
}

void grid_choose(fq_grid* g, fq_ctx* ctx) {
    fq_cue(ctx, FQ_CUE_SELECT);
    fq_post(ctx, FQ_EV_ACTIVATE, g->base.id, g->base.id, g->selected);
}

// Column and row are checked separately so a move never runs on into the next row: with 8 columns,
// right from cell 7 gives column 8 and is refused, not turned into cell 8. At an edge it returns 0
// without a cue.
int grid_move(fq_grid* g, fq_ctx* ctx, int dx, int dy) {
    if (g->columns < 1 || g->selected < 0) return 0;
    int col = g->selected % g->columns + dx, row = g->selected / g->columns + dy;
    if (col < 0 || col >= g->columns || row < 0 || row >= g->rows) return 0;
    fq_grid_select(g, row * g->columns + col);
    fq_cue(ctx, FQ_CUE_BROWSER);
    return 1;
}

int grid_action(fq_widget* w, fq_ctx* ctx, uint32_t action) {
    fq_grid* g = (fq_grid*)w;
    switch (action) {
        case FQ_ACTION_UP: return grid_move(g, ctx, 0, -1);
        case FQ_ACTION_DOWN: return grid_move(g, ctx, 0, 1);
        case FQ_ACTION_LEFT: return grid_move(g, ctx, -1, 0);
        case FQ_ACTION_RIGHT: return grid_move(g, ctx, 1, 0);
        case FQ_ACTION_ACCEPT: grid_choose(g, ctx); return 1;
        default: return 0;
    }
}

// Half the pitch on each side makes the cells meet without gaps. Both edges are included, so a
// point on a shared border goes to the lower index. The margin of 7 that init adds around the
// cells hits nothing and gives -1.
int grid_hit(const fq_grid* g, float px, float py) {
    int n = grid_cells(g);
    float half = g->pitch / 2;
    for (int i = 0; i < n; i++) {
        float x, y;
        grid_cell_centre(g, i, &x, &y);
        if (fabsf(px - x) <= half && fabsf(py - y) <= half) return i;
    }
    return -1;
}

int grid_pointer(fq_widget* w, fq_ctx* ctx, const fq_pointer_event* ev) {
    fq_grid* g = (fq_grid*)w;
    if (ev->type != FQ_PTR_MOVE && !(ev->type == FQ_PTR_DOWN && ev->button == 1)) return 0;
    int cell = grid_hit(g, ev->x, ev->y);
    if (cell < 0) return 0;
    if (ev->type == FQ_PTR_MOVE) {
        // Compared before fq_grid_select updates the selection, so the cue sounds once on entering
        // a cell and not for every move within it.
        if (cell != g->selected) fq_cue(ctx, FQ_CUE_BROWSER);
        fq_grid_select(g, cell);
        return 1;
    }
    // Select first: grid_choose posts g->selected, which must already be the pressed cell.
    fq_grid_select(g, cell);
    grid_choose(g, ctx);
    return 1;
}

void grid_draw_cell(const fq_grid* g, fq_canvas* cv, int i) {
    float x, y;
    grid_cell_centre(g, i, &x, &y);
    // size is half a side, so a resting cell is 32 wide and the selected one 48.
    float side = 2 * g->size[i];
    fq_rect r{x - side / 2, y - side / 2, side, side};
    // colours is null if the allocation in init failed; the cells are then white and the grid
    // still works.
    fq_cv_fill(cv, r, g->colours ? g->colours[i] : WHITE, 0.22f * side);
    fq_cv_outline(cv, r, 0x64000000u, 0.22f * side, 1);
}

void grid_draw(fq_widget* w, const fq_ctx*, fq_canvas* cv) {
    const fq_grid* g = (const fq_grid*)w;
    int n = grid_cells(g);
    for (int i = 0; i < n; i++)
        if (i != g->selected) grid_draw_cell(g, cv, i);
    // The selected cell is drawn last so that its enlarged square lies over its neighbours.
    if (g->selected >= 0 && g->selected < n) grid_draw_cell(g, cv, g->selected);
    int32_t tex = fqw_skin_slot(FQ_SKIN_ICON_HIGHLIGHT);
    if (!tex) {
        cv->visual_status = 1;
        return;
    }
    uint32_t c = fq_anim_color(&g->cursor_tween);
    if (!w->focused) c = fq_color_alpha(c, 0.4f);
    fqw_centred_image(cv, tex, g->cursor_x, g->cursor_y, 52, 52, c);
}

// Restarts the cursor's breathing on both gain and loss of focus. An unfocused cursor keeps
// moving, and grid_draw only dims it.
void grid_focus(fq_widget* w, fq_ctx*, int, fq_screen*) {
    fq_anim_play(&((fq_grid*)w)->cursor_tween, PRESET_ICON_BREATHE, 0);
}

void grid_hints(fq_widget*, fq_hints* hints) { fq_hints_add(hints, FQ_ACTION_ACCEPT, "Select Colour", 90); }

void grid_destroy(fq_widget* w) {
    fq_grid* g = (fq_grid*)w;
    fq_anim_free(&g->cursor_tween);
    free(g->colours);
    // The grid owns this array; clearing the pointer makes a later free or draw see null instead
    // of released memory.
    g->colours = nullptr;
}

const fq_widget_ops GRID_VT = {grid_update, grid_action, grid_pointer, grid_draw, grid_focus, grid_hints, grid_destroy};

// ---- busy indicator -------------------------------------------------------

void busy_update(fq_widget* w, fq_ctx*, float dt) {
    fq_busy* b = (fq_busy*)w;
    for (fq_anim& a : b->arrows) fq_anim_update(&a, dt);
    b->phase += dt / 1000.0f;
    // Only the fraction of phase is drawn, one turn per 1000 units of dt, so taking off a whole
    // 1000 is invisible and keeps the float small enough to stay precise.
    if (b->phase > 1000.0f) b->phase -= 1000.0f;
}

void busy_draw(fq_widget* w, const fq_ctx*, fq_canvas* cv) {
    const fq_busy* b = (const fq_busy*)w;
    float cx, cy;
    rect_centre(w->rect, &cx, &cy);
    if (b->arrows_shown)
        for (int i = 0; i < 3; i++) fq_kit_badge(cv, cx - 36 + 36 * (float)i, cy, 28, 1, fq_anim_color(&b->arrows[i]), 1);
    if (b->spinner_shown) fq_cv_spinner(cv, cx + 90, cy, 14, b->phase - floorf(b->phase), FQ_KIT_HIGHLIGHT);
}

void busy_destroy(fq_widget* w) {
    for (fq_anim& a : ((fq_busy*)w)->arrows) fq_anim_free(&a);
}

const fq_widget_ops BUSY_VT = {busy_update, nullptr, nullptr, busy_draw, nullptr, nullptr, busy_destroy};

}  // namespace

void fq_label_init(fq_label* l, int32_t id, const char* text, float x, float y, float scale, uint32_t colour,
                   uint32_t align) {
    memset(l, 0, sizeof(*l));
    // The rectangle holds just the drawing position; its width and height are 0.
    fq_widget_init(&l->base, &LABEL_VT, "label", id, fq_rect{x, y, 0, 0});
    l->base.flags = W_STATIC;
    copy_text(l->text, sizeof(l->text), text);
    l->scale = scale;
    l->colour = colour;
    l->align = align;
}

void fq_panel_init(fq_panel* p, int32_t id, fq_rect rect, int32_t white, float alpha) {
    memset(p, 0, sizeof(*p));
    fq_widget_init(&p->base, &PANEL_VT, "panel", id, rect);
    p->base.flags = W_STATIC;
    p->white = white;
    p->alpha = alpha;
}

void fq_button_init(fq_button* b, int32_t id, int32_t style, fq_rect rect, const char* caption) {
    memset(b, 0, sizeof(*b));
    fq_widget_init(&b->base, &BUTTON_VT, "button", id, rect);
    if (style == FQ_BUTTON_PILL) b->base.flags = W_NO_NAV;
    b->style = style;
    copy_text(b->caption, sizeof(b->caption), caption);
    fq_anim_init(&b->focus_tween, WHITE, 0, 0);
    fq_anim_init(&b->glow_tween, WHITE, 0, 0);
    // The 24 serves only as a reference: button_draw uses the difference from the base size, not
    // the size itself.
    fq_anim_init(&b->press_tween, WHITE, 24, 24);
    b->text_scale = style == FQ_BUTTON_MENU ? 0.75f : (style == FQ_BUTTON_PILL ? 0.45f : 0.7f);
}

void fq_slider_init(fq_slider* s, int32_t id, fq_rect rect, float value) {
    memset(s, 0, sizeof(*s));
    fq_widget_init(&s->base, &SLIDER_VT, "slider", id, rect);
    s->base.flags = W_CAPTURE;
    s->value = fqw_clamp01(value);
    s->steps = 10;
    fq_anim_init(&s->focus_tween, WHITE, 0, 0);
}

void fq_slider_set(fq_slider* s, float value) { s->value = fqw_clamp01(value); }

// The track starts and ends 12 inside the rectangle, so the long side must be greater than 24.
// With x = 10 and w = 224 it runs from 22 to 222, and a pointer at 122 gives 0.5. Vertical sliders
// count up from the bottom; positions past the ends clamp to 0 or 1.
float fq_slider_value_at(const fq_slider* s, float x, float y) {
    const fq_rect& r = s->base.rect;
    float v = s->vertical ? (r.y + r.h - 12 - y) / (r.h - 24) : (x - (r.x + 12)) / (r.w - 24);
    return fqw_clamp01(v);
}

// Works without a widget, so other code can draw a slider too. t is the thickness of the filled
// band and m the inset of the track; (sx, sy) is the end where the value is 0 and (tx, ty) the
// tab's centre. A null tween gives a steady focus outline.
void fq_slider_draw_ex(fq_canvas* cv, fq_rect r, float value, int vertical, int focused, float alpha,
                       const fq_anim* tween, float t, float m) {
    fqw_saved saved = fqw_save(cv, alpha);
    const fq_skin* skin = fq_kit_skin();
    float cx, cy, sx, sy, tx, ty;
    rect_centre(r, &cx, &cy);
    value = fqw_clamp01(value);
    if (!vertical) {
        int32_t bg = fqw_skin_slot(FQ_SKIN_SLIDER_BG);
        if (bg) fq_cv_image_rect(cv, fq_rect{r.x, r.y + skin->slider_centroid * r.h, r.w, r.h}, bg, 0x78FFFFFFu);
        sx = r.x + m, sy = cy;
        tx = r.x + m + value * (r.w - 2 * m), ty = cy;
    } else {
        sx = cx, sy = r.y + r.h - m;
        tx = cx, ty = sy - value * (r.h - 2 * m);
    }
    if (skin) {
        int32_t white = fqw_skin_slot(FQ_SKIN_WHITE), corner = fqw_skin_slot(FQ_SKIN_SLIDER_FILL_CORNER);
        int32_t tab = fqw_skin_slot(FQ_SKIN_SLIDER_TAB);
        // A vertical band grows upwards, so its top edge is the tab and its height sy - ty. At
        // value 0 its length is 0.
        fq_rect band = vertical ? fq_rect{cx - t / 2, ty, t, sy - ty} : fq_rect{sx, cy - t / 2, tx - sx, t};
        if (white) fq_cv_image_rect(cv, band, white, GREEN);
        if (corner) {
            fqw_centred_image(cv, corner, sx, sy, 15, 15, GREEN);
            fqw_centred_image(cv, corner, tx, ty, 15, 15, GREEN);
        }
        if (tab) fqw_centred_image(cv, tab, tx, ty, 16, 16, WHITE);
        if (focused) {
            // As the tween's alpha goes from 0 to 1 the mix goes from 0.6 to 1, so the outline
            // pulses without fading back to plain white.
            uint32_t c = tween ? fq_color_lerp(WHITE, FQ_KIT_HIGHLIGHT, 0.4f * fq_anim_alpha01(tween) + 0.6f)
                               : FQ_KIT_HIGHLIGHT;
            fq_cv_outline(cv, fq_rect{tx - 8, ty - 8, 16, 16}, c, 4, 1.4f);
        }
    }
    fqw_restore(cv, saved);
}

void fq_slider_draw_at(fq_canvas* cv, fq_rect rect, float value, int vertical, int focused, float alpha,
                       const fq_anim* tween) {
    fq_slider_draw_ex(cv, rect, value, vertical, focused, alpha, tween, 6, 12);
}

void fq_switcher_init(fq_switcher* s, int32_t id, float cx, float cy, float width, const char* const* captions,
                      int32_t count) {
    memset(s, 0, sizeof(*s));
    fq_widget_init(&s->base, &SWITCHER_VT, "switcher", id, fq_rect{cx - width / 2, cy - 13, width, 26});
    // A null list counts as empty, and a longer one is cut to the slots there are. The captions
    // are copied, so the caller may release them afterwards.
    if (count < 0 || !captions) count = 0;
    if (count > FQ_SWITCHER_SLOTS) count = FQ_SWITCHER_SLOTS;
    for (int i = 0; i < count; i++) copy_text(s->captions[i], sizeof(s->captions[i]), captions[i]);
    s->count = count;
    s->wrap = 1;
    fq_anim_init(&s->left_tween, ARROW_TINT, 20, 20);
    fq_anim_init(&s->right_tween, ARROW_TINT, 20, 20);
}

int fq_switcher_step(fq_switcher* s, fq_ctx* ctx, int direction) {
    // count is limited again because it indexes the caption slots. With fewer than two captions
    // there is nowhere to go, so it returns without a cue or event.
    int count = s->count > FQ_SWITCHER_SLOTS ? FQ_SWITCHER_SLOTS : s->count;
    if (count < 2) return 0;
    int index = s->index + direction;
    if (index < 0 || index >= count) {
        if (!s->wrap) {
            fq_cue(ctx, FQ_CUE_WRONG);
            return 0;
        }
        // Adding count before the remainder keeps it from going negative: with 5 captions, left
        // from 0 gives 4 and right from 4 gives 0.
        index = ((direction + count + s->index) % count + count) % count;
    }
    s->index = index;
    fq_anim_play(direction < 0 ? &s->left_tween : &s->right_tween, PRESET_BLINK, 0);
    fq_cue(ctx, direction < 0 ? FQ_CUE_TRIGGER_LEFT : FQ_CUE_TRIGGER_RIGHT);
    fq_post(ctx, FQ_EV_CHANGE, s->base.id, s->base.id, index);
    return 1;
}

// Hue is cyclic: 1 falls in the same sector as 0, and -0.1 becomes sector 5 because the remainder
// is lifted by 6 before it is used. h = 0.5 gives sector 3 with f = 0, so green and blue equal v
// and red equals p, which is cyan. With s = 0 all channels equal v, a grey.
uint32_t fq_hsv(float h, float s, float v) {
    float fh = floorf(6 * h);
    float f = 6 * h - fh;
    int i = ((int)fmodf(fh, 6.0f) + 6) % 6;
    float p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
    float r, g, b;
    switch (i) {
        case 0: r = v, g = t, b = p; break;
        case 1: r = q, g = v, b = p; break;
        case 2: r = p, g = v, b = t; break;
        case 3: r = p, g = q, b = v; break;
        case 4: r = t, g = p, b = v; break;
        default: r = v, g = p, b = q; break;
    }
    return (uint32_t)fq_clamp8(r * 255) | (uint32_t)fq_clamp8(g * 255) << 8 | (uint32_t)fq_clamp8(b * 255) << 16 |
           0xFF000000u;
}

void fq_grid_init(fq_grid* g, int32_t id, float cx, float cy, int32_t columns, int32_t rows, float pitch) {
    // This also drops any colours pointer and tweens the struct held, so a grid in use must be
    // destroyed before it is set up again.
    memset(g, 0, sizeof(*g));
    // A grid needs a cell; more than 64 columns leave no room for a row.
    if (columns < 1) columns = 1;
    if (columns > FQ_GRID_CELLS) columns = FQ_GRID_CELLS;
    if (rows < 1) rows = 1;
    // The product is taken in 64 bits so a huge row count cannot overflow. With room for 64 cells,
    // 10 columns by 9 rows is cut to 6 rows, which keeps cell indices inside the size and time
    // arrays.
    if ((int64_t)columns * rows > FQ_GRID_CELLS) rows = FQ_GRID_CELLS / columns;
    float W = (float)columns * pitch + 14, H = (float)rows * pitch + 14;
    fq_widget_init(&g->base, &GRID_VT, "grid", id, fq_rect{cx - W / 2, cy - H / 2, W, H});
    g->columns = columns;
    g->rows = rows;
    g->pitch = pitch;
    // Half the span between the outer centres: 8 columns at a pitch of 36 start 126 left of cx.
    g->first_x = cx - (float)(columns - 1) * pitch / 2;
    g->first_y = cy - (float)(rows - 1) * pitch / 2;
    g->colours = (uint32_t*)calloc((size_t)(columns * rows), sizeof(uint32_t));
    if (g->colours) grid_fill_colours(g);
    for (int i = 0; i < FQ_GRID_CELLS; i++) {
        g->size[i] = 16;
        g->start_size[i] = 16;
        // Longer than both durations in grid_update, so no cell animates at the start.
        g->time[i] = 1000;
    }
    g->selected = 0;
    // Cell 0 starts fully grown with the cursor already on it, so the grid opens in its resting
    // state.
    g->size[0] = 24;
    g->start_size[0] = 24;
    grid_cell_centre(g, 0, &g->cursor_x, &g->cursor_y);
    fq_anim_init(&g->cursor_tween, FQ_KIT_HIGHLIGHT, 0, 0);
    fq_anim_play(&g->cursor_tween, PRESET_ICON_BREATHE, 0);
}

// Changes the selection without a cue or event; callers add those. An index outside the grid or
// equal to the current one is ignored, so a running animation is not restarted.
void fq_grid_select(fq_grid* g, int32_t index) {
    if (index < 0 || index >= grid_cells(g) || index == g->selected) return;
    int old = g->selected;
    if (old >= 0 && old < grid_cells(g)) {
        // Both cells start from their present size, not from 16 or 24, so a change in
        // mid-animation does not jump: a cell caught at 20 shrinks from 20.
        g->start_size[old] = g->size[old];
        g->time[old] = 0;
    }
    g->start_size[index] = g->size[index];
    g->time[index] = 0;
    g->selected = index;
}

void fq_busy_init(fq_busy* b, int32_t id, float cx, float cy) {
    memset(b, 0, sizeof(*b));
    fq_widget_init(&b->base, &BUSY_VT, "busy", id, fq_rect{cx - 100, cy - 18, 200, 36});
    b->base.flags = W_STATIC;
    b->spinner_shown = 1;
    b->arrows_shown = 1;
    for (int i = 0; i < 3; i++) {
        fq_anim_init(&b->arrows[i], WHITE, 28, 28);
        fq_anim_play(&b->arrows[i], PRESET_ACTIVITY_ARROWS, i);
    }
}

void fq_movie_draw(fq_canvas*, const fq_ctx*, fq_rect, const char*) {}

/*
 * Turns a list of hints into clickable pills in PC mode or a strip of icons and texts in pad mode.
 * fq_hintbar_set orders the hints and fills the pill slots, fq_hintbar_layout computes the
 * rectangles, and the drawing and pointer code work from those stored results. visible_index links
 * each rectangle to a slot in PC mode and to a hint in pad mode, so the layout has to run again
 * after a new list or a change of mode. Four animations supply the colours of the hovered pill and
 * of the pad strip's two labels.
 */
#include "ui/fqui_hintbar.h"

#include <cstring>

#include "ui/fqui_assets.h"
#include "ui/fqui_glyph.h"
#include "ui/fqui_kit.h"
#include "ui/fqui_text.h"

namespace {

// Pill centres in the order fq_pc_assign fills the slots: Quit at the lower right, the next one
// above it, then the other two columns, upper row first.
const float PILL_SLOT[FQ_PC_SLOTS][2] = {{223, 226}, {223, 203}, {76, 203}, {-72, 203}, {76, 226}, {-72, 226}};

const uint32_t PILL_BASE = 0x96FFFFFF;
const uint32_t GLOW_BASE = 0xFFFFFFFF;
const uint32_t LABEL_COLOR = 0xFFE6E6E6;
const uint32_t BACKING_DARK = 0xD7808080;
const uint32_t BACKING_LIGHT = 0x96FFFFFF;
const uint32_t BACKING_PAD = 0x96000000;
const uint32_t HINT_TEXT = 0xFFC0C0C0;
const float PAD_FIRST_X = 212.0f;
const float PAD_MIN_X = -108.0f;
const float PAD_GAP = 24.0f;
const float PAD_Y = 194.0f;
const float PAD_TEXT_SCALE = 0.7f;

enum { PRESET_PILL_FOCUS = 9, PRESET_PILL_GLOW = 10, PRESET_SWAP_OUT = 12, PRESET_SWAP_IN = 13 };

void copy_text(char* dst, size_t cap, const char* src) {
    size_t n = src ? strnlen(src, cap - 1) : 0;
    if (n) memcpy(dst, src, n);
    dst[n] = 0;
}

// Fields are compared one by one because bytes after a text's terminator, or padding, may differ
// between equal hints.
int same_hint(const fq_hint* a, const fq_hint* b) {
    return a->action == b->action && a->glyph_lo == b->glyph_lo && a->glyph_hi == b->glyph_hi &&
           strncmp(a->text, b->text, sizeof(a->text)) == 0 && a->priority == b->priority &&
           a->clickable == b->clickable && a->pc_hidden == b->pc_hidden &&
           strncmp(a->pc_label, b->pc_label, sizeof(a->pc_label)) == 0;
}

int same_list(const fq_hints* a, const fq_hints* b) {
    if (a->count != b->count) return 0;
    for (int i = 0; i < a->count; i++)
        if (!same_hint(&a->items[i], &b->items[i])) return 0;
    return 1;
}

int count_of(const fq_hints* h) { return h->count < 0 ? 0 : h->count > FQ_HINTS_MAX ? FQ_HINTS_MAX : h->count; }

// Help first, then by priority (earliest on equal), one hint per action.
void order_hints(const fq_hints* in, fq_hints* out) {
    out->count = 0;
    int n = count_of(in);
    uint8_t used[FQ_HINTS_MAX] = {0};
    for (int i = 0; i < n; i++) {
        if (in->items[i].action != FQ_ACTION_HELP) continue;
        out->items[out->count++] = in->items[i];
        used[i] = 1;
    }
    // Each pass places the best remaining hint. The strict comparison keeps the earliest of
    // equals, so priorities 3, 5, 5 with different actions come out as the second, third and
    // first. Of two hints with one action the higher priority is placed and the other dropped in a
    // later pass.
    for (;;) {
        int best = -1;
        for (int i = 0; i < n; i++) {
            if (used[i]) continue;
            int placed = 0;
            for (int j = 0; j < out->count; j++)
                if (out->items[j].action == in->items[i].action) placed = 1;
            if (placed) {
                used[i] = 1;  // a later hint of an action already placed
                continue;
            }
            if (best < 0 || in->items[i].priority > in->items[best].priority) best = i;
        }
        if (best < 0) break;
        out->items[out->count++] = in->items[best];
        used[best] = 1;
    }
}

// Measured at the scale draw_pad draws with; if the two differ, rectangles no longer fit their
// texts.
float text_width(const fq_ctx* ctx, const char* text) {
    float w = 0;
    fq_text_measure(text, PAD_TEXT_SCALE, 0.0f, 0.0f, ctx ? ctx->glyph_profile : 0, &w, nullptr);
    return w;
}

void layout_pc(fq_hintbar* bar) {
    bar->visible = 0;
    for (int i = 0; i < bar->slot_count && i < FQ_PC_SLOTS; i++) {
        bar->rects[i] = fq_rect{PILL_SLOT[i][0] - FQ_PC_PILL_W / 2, PILL_SLOT[i][1] - FQ_PC_PILL_H / 2, FQ_PC_PILL_W,
                                FQ_PC_PILL_H};
        bar->visible_index[i] = i;
        bar->visible = i + 1;
    }
}

// Places hints from right to left: the first starts at 212 and each later one ends 24 units before
// its neighbour. With texts 60 wide the starts are 212, 104, -4 and -112; the last lies beyond the
// limit of -108, so one hint is dropped and the row is placed again.
void layout_pad(fq_hintbar* bar, const fq_ctx* ctx) {
    int n = count_of(&bar->hints);
    int idx[FQ_HINTS_MAX];
    float width[FQ_HINTS_MAX];
    float x[FQ_HINTS_MAX];
    for (int i = 0; i < n; i++) {
        idx[i] = i;
        width[i] = text_width(ctx, bar->hints.items[i].text);
    }
    for (;;) {
        for (int i = 0; i < n; i++)
            x[i] = i == 0 ? PAD_FIRST_X : x[i - 1] - PAD_GAP - (width[idx[i]] + PAD_GAP);
        if (n <= 1 || x[n - 1] >= PAD_MIN_X) break;
        // Drop the least important: the last listed among equal priorities.
        int low = 0;
        // Help has no exemption: it can be first in the list and still go if its priority is
        // lowest.
        for (int i = 1; i < n; i++)
            if (bar->hints.items[idx[i]].priority <= bar->hints.items[idx[low]].priority) low = i;
        // Only the index list closes up. width stays in the order of the hints, which is why it is
        // read through idx.
        memmove(&idx[low], &idx[low + 1], sizeof(int) * (size_t)(n - low - 1));
        n--;
    }
    for (int i = 0; i < n; i++) {
        bar->rects[i] = fq_rect{x[i], PAD_Y, width[idx[i]] + PAD_GAP, PAD_GAP};
        bar->visible_index[i] = idx[i];
    }
    bar->visible = n;
}

int skin_has(int s) {
    const fq_skin* skin = fq_kit_skin();
    return skin && skin->slots[s] > 0;
}

// Dereferences the skin unchecked, so skin_has must have returned true for the slot first.
int32_t skin_slot(int s) { return fq_kit_skin()->slots[s]; }

void draw_pc(fq_hintbar* bar, const fq_ctx* ctx, fq_canvas* cv) {
    if (skin_has(FQ_SKIN_ROUNDED_CORNER) && skin_has(FQ_SKIN_MENU_BOX)) {
        int32_t corner = skin_slot(FQ_SKIN_ROUNDED_CORNER), box = skin_slot(FQ_SKIN_MENU_BOX);
        // The corner's end points are given in reverse on both axes, which flips the texture for
        // the left end; the right end reverses only y.
        fq_cv_image(cv, -284.4f, 205.2f, -300.4f, 189.2f, 0, 0, 1, 1, corner, BACKING_DARK);
        fq_cv_image_rect(cv, fq_rect{-300.4f, 205.2f, 16, 35}, box, BACKING_DARK);
        fq_cv_image_rect(cv, fq_rect{-284.4f, 189.2f, 132.6f, 51}, box, BACKING_DARK);
        fq_cv_image_rect(cv, fq_rect{-148.9f, 189.2f, 430.6f, 51}, box, BACKING_LIGHT);
        fq_cv_image(cv, 281.6f, 205.2f, 297.6f, 189.2f, 0, 0, 1, 1, corner, BACKING_LIGHT);
        fq_cv_image_rect(cv, fq_rect{281.6f, 205.2f, 16, 35}, box, BACKING_LIGHT);
    } else {
        cv->visual_status = 1;
    }
    const uint32_t both = FQ_TEXT_CENTRE_X | FQ_TEXT_CENTRE_Y;
    fq_kit_text(ctx, cv, bar->label_a_text, -225.7f, 212.2f, 0.5f, LABEL_COLOR, both);
    for (int v = 0; v < bar->visible; v++) {
        int i = bar->visible_index[v];
        if (i < 0 || i >= FQ_PC_SLOTS) continue;  // laid out in pad mode
        fq_rect r = bar->rects[v];
        float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
        uint32_t caption;
        // hovered is a slot number, not a place among the rectangles. One pill and one glow
        // animation suffice because a single pill can be hovered; the glow is drawn first so the
        // pill lies over it.
        if (i == bar->hovered) {
            fq_kit_pill_glow(cv, r, fq_anim_color(&bar->glow));
            fq_kit_pill_pc(cv, r, fq_anim_color(&bar->pill));
            caption = FQ_KIT_HIGHLIGHT;
        } else {
            fq_kit_pill_pc(cv, r, PILL_BASE);
            caption = 0xFFFFFFFF;
        }
        fq_kit_text(ctx, cv, bar->slots[i].caption, cx, cy - 2, 0.45f, caption, both);
    }
}

void draw_pad(fq_hintbar* bar, const fq_ctx* ctx, fq_canvas* cv) {
    if (skin_has(FQ_SKIN_TEXT_CORNER) && skin_has(FQ_SKIN_MENU_BOX)) {
        int32_t cap = skin_slot(FQ_SKIN_TEXT_CORNER), box = skin_slot(FQ_SKIN_MENU_BOX);
        fq_cv_image(cv, -277, 190, -309, 222, 0, 0, 1, 1, cap, BACKING_DARK);
        fq_cv_image_rect(cv, fq_rect{-277.1f, 190, 167.4f, 32}, box, BACKING_DARK);
        fq_cv_image_rect(cv, fq_rect{-107, 190, 385, 32}, box, BACKING_PAD);
        fq_cv_image(cv, 278, 190, 310, 222, 0, 0, 1, 1, cap, BACKING_PAD);
    } else {
        cv->visual_status = 1;
    }
    const uint32_t both = FQ_TEXT_CENTRE_X | FQ_TEXT_CENTRE_Y;
    // Both labels go to the same spot; their animated colours decide which is seen.
    fq_kit_text(ctx, cv, bar->label_a_text, -193.4f, 206, 0.65f, fq_anim_color(&bar->label_a), both);
    fq_kit_text(ctx, cv, bar->label_b_text, -193.4f, 206, 0.65f, fq_anim_color(&bar->label_b), both);
    for (int v = 0; v < bar->visible; v++) {
        int i = bar->visible_index[v];
        if (i < 0 || i >= count_of(&bar->hints)) continue;
        const fq_hint* h = &bar->hints.items[i];
        float x = bar->rects[v].x;
        uint64_t lo, hi;
        fq_hint_glyphs(h->action, &lo, &hi);
        // The icon is 18 wide and centred at x + 9, so it ends at x + 18 and leaves 6 units before
        // the text at x + 24.
        fq_glyph_draw(cv, fq_hint_glyph_value(lo, hi), x + 9, 206, 18, 0xFFFFFFFF);
        fq_kit_text(ctx, cv, h->text, x + 24, 206, PAD_TEXT_SCALE, HINT_TEXT, FQ_TEXT_CENTRE_Y);
    }
}

// The first laid-out pill containing the point (left and top inclusive), -1 none.
int pill_at(const fq_hintbar* bar, float px, float py) {
    for (int v = 0; v < bar->visible; v++) {
        const fq_rect* r = &bar->rects[v];
        int i = bar->visible_index[v];
        if (i < 0 || i >= FQ_PC_SLOTS) continue;  // laid out in pad mode
        if (px >= r->x && px < r->x + r->w && py >= r->y && py < r->y + r->h) return i;
    }
    return -1;
}

}  // namespace

void fq_hintbar_init(fq_hintbar* bar) {
    // This wipes the animations without releasing them, so a bar in use goes through
    // fq_hintbar_free first.
    memset(bar, 0, sizeof(*bar));
    bar->mode = FQ_HINTBAR_MODE_PC;
    bar->hovered = -1;
    fq_anim_init(&bar->pill, PILL_BASE, FQ_PC_PILL_W, FQ_PC_PILL_H);
    fq_anim_init(&bar->glow, GLOW_BASE, FQ_PC_PILL_W, FQ_PC_PILL_H);
    fq_anim_init(&bar->label_a, LABEL_COLOR, 0, 0);
    fq_anim_init(&bar->label_b, LABEL_COLOR, 0, 0);
    // label_b starts with its alpha at 0, matching showing = 1, which stands for label_a.
    bar->label_b.cur[FQ_PROP_COLOR + 3] = 0;
    copy_text(bar->label_a_text, sizeof(bar->label_a_text), "PLAYER");
    copy_text(bar->label_b_text, sizeof(bar->label_b_text), "$ 0");
    bar->showing = 1;
    bar->opacity = 1.0f;
}

void fq_hintbar_free(fq_hintbar* bar) {
    fq_anim_free(&bar->pill);
    fq_anim_free(&bar->glow);
    fq_anim_free(&bar->label_a);
    fq_anim_free(&bar->label_b);
}

void fq_hintbar_set(fq_hintbar* bar, const fq_hints* hints) {
    fq_hints ordered;
    ordered.count = 0;
    if (hints) order_hints(hints, &ordered);
    // Slot numbers may now stand for other actions, so a changed list drops the hover. The
    // comparison needs the old list and must come before the copy.
    if (!same_list(&ordered, &bar->hints)) bar->hovered = -1;
    bar->hints = ordered;
    bar->slot_count = fq_pc_assign(&bar->hints, bar->slots);
}

// Returns how many slots were filled, at least 1, as Quit needs no hint. Accept and Back come next
// if listed and not hidden, then the trigger and button actions in list order until the slots run
// out. Without Accept, Back moves up to slot 1. With both and four further buttons, the fourth
// finds no slot.
int fq_pc_assign(const fq_hints* hints, fq_pc_slot* slots) {
    memset(slots, 0, sizeof(fq_pc_slot) * FQ_PC_SLOTS);
    int n = 0;
    slots[n].action = FQ_ACTION_QUIT;
    copy_text(slots[n++].caption, FQ_PC_CAPTION, "Quit Game");
    int count = count_of(hints);
    struct fixed_pill {
        uint32_t action;
        const char* fallback;
    };
    const fixed_pill fixed[2] = {{FQ_ACTION_ACCEPT, "Continue"}, {FQ_ACTION_BACK, "Back"}};
    for (const fixed_pill& f : fixed) {
        for (int i = 0; i < count; i++) {
            const fq_hint* h = &hints->items[i];
            if (h->action != f.action || h->pc_hidden) continue;
            slots[n].action = (int32_t)f.action;
            copy_text(slots[n++].caption, FQ_PC_CAPTION, h->pc_label[0] ? h->pc_label : f.fallback);
            break;
        }
    }
    for (int i = 0; i < count && n < FQ_PC_SLOTS; i++) {
        const fq_hint* h = &hints->items[i];
        if (h->action < FQ_ACTION_LTRIG || h->action > FQ_ACTION_BUTTON3 || h->pc_hidden) continue;
        slots[n].action = (int32_t)h->action;
        copy_text(slots[n++].caption, FQ_PC_CAPTION, h->pc_label[0] ? h->pc_label : h->text);
    }
    return n;
}

void fq_hintbar_layout(fq_hintbar* bar, const fq_ctx* ctx) {
    if (bar->mode == FQ_HINTBAR_MODE_PC)
        layout_pc(bar);
    else
        layout_pad(bar, ctx);
}

void fq_hintbar_update(fq_hintbar* bar, const fq_ctx* ctx, float dt_ms) {
    fq_anim_update(&bar->pill, dt_ms);
    fq_anim_update(&bar->glow, dt_ms);
    fq_anim_update(&bar->label_a, dt_ms);
    fq_anim_update(&bar->label_b, dt_ms);
    bar->swap_timer += dt_ms;
    if (!(bar->swap_timer >= FQ_HINTBAR_SWAP_MS)) return;
    // Reset rather than reduced, so a long frame causes one swap at most and the excess time is
    // dropped.
    bar->swap_timer = 0;
    fq_anim* shown = bar->showing ? &bar->label_a : &bar->label_b;
    fq_anim* other = bar->showing ? &bar->label_b : &bar->label_a;
    fq_anim_play(shown, PRESET_SWAP_OUT, 0);
    fq_anim_play(other, PRESET_SWAP_IN, 0);
    bar->showing = !bar->showing;
}

// Returns the action of a pill pressed with button 1, else 0; taken reports whether the pointer is
// over a pill at all.
uint32_t fq_hintbar_pointer(fq_hintbar* bar, fq_ctx* ctx, const fq_pointer_event* ev, int* taken) {
    int over = -1;
    // Suppression and opacity are tested as in fq_hintbar_draw, so a bar that is not drawn takes
    // no pointer.
    if (bar->mode == FQ_HINTBAR_MODE_PC && !bar->suppressed && bar->opacity > 0.01f) over = pill_at(bar, ev->x, ev->y);
    if (over < 0) {
        if (taken) *taken = 0;
        if (bar->hovered >= 0) {
            bar->hovered = -1;
            fq_anim_stop(&bar->pill);
            fq_anim_stop(&bar->glow);
        }
        return 0;
    }
    if (taken) *taken = 1;
    // Cue and animations start only on entering a pill, not on every move within it.
    if (over != bar->hovered) {
        bar->hovered = over;
        fq_anim_play(&bar->pill, PRESET_PILL_FOCUS, 0);
        fq_anim_play(&bar->glow, PRESET_PILL_GLOW, 0);
        fq_cue(ctx, FQ_CUE_FOCUS);
    }
    if (ev->type == FQ_PTR_DOWN && ev->button == 1) {
        fq_cue(ctx, FQ_CUE_BUTTON);
        return (uint32_t)bar->slots[over].action;
    }
    return 0;
}

void fq_hintbar_draw(fq_hintbar* bar, const fq_ctx* ctx, fq_canvas* cv) {
    if (!(bar->opacity > 0.01f) || bar->suppressed) return;
    fq_cv_push(cv);
    fq_cv_mul_alpha(cv, bar->opacity);
    if (bar->mode == FQ_HINTBAR_MODE_PC)
        draw_pc(bar, ctx, cv);
    else
        draw_pad(bar, ctx, cv);
    fq_cv_pop(cv);
}

int fq_pc_slot_center(int slot, float* out_x, float* out_y) {
    if (slot < 0 || slot >= FQ_PC_SLOTS) return 0;
    *out_x = PILL_SLOT[slot][0];
    *out_y = PILL_SLOT[slot][1];
    return 1;
}

void fq_pc_pill_geom(int slot, fq_rect* out_rect, float* out_cx, float* out_text_y) {
    float cx = 0, cy = 0;
    if (!fq_pc_slot_center(slot, &cx, &cy)) {
        *out_rect = fq_rect{0, 0, 0, 0};
        *out_cx = 0;
        *out_text_y = 0;
        return;
    }
    *out_rect = fq_rect{cx - 71.8f, cy - 9.05f, 143.6f, 18.7f};
    *out_cx = cx;
    *out_text_y = cy - 2;
}

// Repeats the numbers of draw_pc, so both must change together. Corners are given here as plain 16
// x 16 rectangles, without the flip.
void fq_pc_strip_geom(fq_pc_strip* out) {
    out->top = 189.2f;
    out->bottom = 240.2f;
    const fq_rect backing[6] = {{-300.4f, 189.2f, 16, 16},     {-300.4f, 205.2f, 16, 35}, {-284.4f, 189.2f, 132.6f, 51},
                                {-148.9f, 189.2f, 430.6f, 51}, {281.6f, 189.2f, 16, 16},  {281.6f, 205.2f, 16, 35}};
    memcpy(out->backing, backing, sizeof(backing));
    out->label_x = -225.7f;
    out->label_y = 212.2f;
    out->extra[0] = 129;
    out->extra[1] = 90;
}

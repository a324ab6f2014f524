/*
 * Implements three input widgets: a single-line UTF-8 text field, an on-screen keyboard that edits
 * a text field, and a month, day and year picker. Each init clears its struct and installs a table
 * of callbacks, through which updates, actions, pointer events and drawing arrive. The keyboard
 * holds a borrowed pointer to its target field and changes it only through the field's insert and
 * backspace functions, so the length and caret rules live in one place. Keyboard and date own
 * tweens that their destroy callbacks free, and they report results as posted events.
 */
#include "ui/fqui_w_entry.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ui/fqui_kit.h"
#include "ui/fqui_text.h"
#include "ui/fqui_util.h"

namespace {

// The keyboard's character rows (upper labels), their symbols and the
// control row, left to right.
const char* const KROWS[FQ_KB_ROWS] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL'", "ZXCVBNM,.-"};
// Row i, column j here is the same key as in KROWS, so each string must hold one character for
// every column; the escaped backslash and quote count as one each.
const char* const KSYM[FQ_KB_ROWS] = {"!@#$%^&*()", "[]{}<>\\|~`", "-_=+;:\"?!.", "()_,.@/:;?"};
struct key_control {
    const char* caption;
    int32_t type;
    float width;
};
// The order fixes both the left-to-right layout and the key indices, which follow directly after
// the character keys.
const key_control CTL[FQ_KB_CONTROLS] = {
    {"Symbols", FQ_KEY_SYMBOLS, 90}, {"Caps", FQ_KEY_CAPS, 90},  {"Space", FQ_KEY_SPACE, 200},
    {"Delete", FQ_KEY_DELETE, 90},   {"Done", FQ_KEY_DONE, 90},
};
// CTL_LEFT centres the control row: the widths add up to 560 and the four gaps to 24, together
// 584, half of which is 292. CTL_TOP is four rows of KEY_PITCH. Changing a width, a gap or the
// pitch means working these out again.
const float KEY_PITCH = 40, KEY_W = 36, KEY_H = 32, CTL_GAP = 6, CTL_LEFT = 292, CTL_TOP = 160;

// Days per month of a common year; the date fields' widths and captions.
const int32_t d[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const float W[FQ_DATE_FIELDS] = {96, 96, 140};
const char* const CAP[FQ_DATE_FIELDS] = {"Month", "Day", "Year"};

const uint32_t HIGHLIGHT = 0xFF8AF4CA;
const uint32_t INK = 0xFF323232;
enum { PRESET_FOCUS_PULSE = 4, PRESET_BLINK = 7 };

// True for the UTF-8 bytes of the form 10xxxxxx that follow a lead byte. In the two bytes C3 A9
// the first gives C0 and the second 80, so only the second counts as a continuation.
int continuation(char c) { return ((uint8_t)c & 0xC0) == 0x80; }

float anim_size(const fq_anim* a) { return a->cur[FQ_PROP_SIZE]; }

// Left and top edges belong to the rectangle, right and bottom ones don't, so a point on the
// border shared by two adjoining boxes hits just one.
int inside(fq_rect r, float x, float y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

fq_rect grow(fq_rect r, float gx, float gy) { return fq_rect{r.x - gx, r.y - gy, r.w + 2 * gx, r.h + 2 * gy}; }

// The remainder in C++ takes the sign of the dividend, so -1 % 12 is -1; adding n and reducing
// again gives 11. n must be positive.
int positive_mod(int64_t a, int64_t n) { return (int)(((a % n) + n) % n); }

// --- text field -----------------------------------------------------------------

void tf_update(fq_widget* w, fq_ctx*, float dt) { ((fq_textfield*)w)->blink += dt; }

// The caret is a byte offset that always rests on a character start. At either end the move
// returns 0, which leaves the action unhandled for the caller.
int tf_action(fq_widget* w, fq_ctx*, uint32_t action) {
    fq_textfield* f = (fq_textfield*)w;
    switch (action) {
    case FQ_ACTION_BUTTON1:
        fq_textfield_backspace(f);
        return 1;
    case FQ_ACTION_LEFT:
        if (f->cursor <= 0) return 0;
        // Step one byte, then on past continuation bytes: in a text of one ASCII letter and a
        // two-byte character, the caret goes from 3 through 2 to 1.
        f->cursor--;
        while (f->cursor > 0 && continuation(f->text[f->cursor])) f->cursor--;
        return 1;
    case FQ_ACTION_RIGHT:
        if (f->cursor >= f->length) return 0;
        f->cursor++;
        while (f->cursor < f->length && continuation(f->text[f->cursor])) f->cursor++;
        return 1;
    default: return 0;
    }
}

int tf_pointer(fq_widget* w, fq_ctx*, const fq_pointer_event* ev) {
    fq_textfield* f = (fq_textfield*)w;
    if (ev->type != FQ_PTR_DOWN || ev->button != 1) return 0;
    // A click anywhere in the field puts the caret at the end; the position of the pointer within
    // the text is not looked at.
    f->cursor = f->length;
    return 1;
}

void tf_draw(fq_widget* w, const fq_ctx* ctx, fq_canvas* cv) {
    fq_textfield* f = (fq_textfield*)w;
    fq_textfield_draw_at(f, ctx, cv, w->rect, 1.0f, (int)w->focused);
}

void tf_hints(fq_widget*, fq_hints* hints) { fq_hints_add(hints, FQ_ACTION_BUTTON1, "Delete", 85); }

// The two null slots are focus and destroy: this widget has no tween to restart or free.
const fq_widget_ops TF_VT = {tf_update, tf_action, tf_pointer, tf_draw, nullptr, tf_hints, nullptr};

// Characters of the text, counted as insertion measured them.
int count_chars(const char* text, int limit_bytes, int max_chars) {
    const char* p = text;
    int n = 0;
    // The limit is in bytes and is tested at the start of a character, so the count stops at
    // whichever comes first: max_chars, the limit, the terminator or a failed decode.
    while (n < max_chars && p - text < limit_bytes && *p) {
        const char* q = p;
        if (!fq_utf8_next(&q)) break;
        p = q;
        n++;
    }
    return n;
}

// --- keyboard -------------------------------------------------------------------

float centre_x(const fq_kb_key* k) { return k->rect.x + k->rect.w / 2; }

// The key of [first, first + n) whose centre x is nearest, by truncated
// distance; the lowest index wins a tie.
int32_t nearest_key(const fq_keyboard* kb, int first, int n, float x) {
    // Stays -1 only for an empty range. With the layout used here, Down from the leftmost bottom
    // key lands on Caps, 29 away, rather than Symbols, 67 away; Up from Space is 20 from two keys
    // and takes the left one.
    int32_t best = -1;
    int best_d = 0;
    for (int i = first; i < first + n; i++) {
        int dist = (int)std::fabs(centre_x(&kb->keys[i]) - x);
        if (best < 0 || dist < best_d) best = i, best_d = dist;
    }
    return best;
}

void kb_build_keys(fq_keyboard* kb, float cx, float cy) {
    for (int i = 0; i < FQ_KB_ROWS; i++)
        for (int j = 0; j < FQ_KB_COLUMNS; j++) {
            fq_kb_key* k = &kb->keys[FQ_KB_COLUMNS * i + j];
            k->type = FQ_KEY_CHAR;
            char c = KROWS[i][j];
            // Only the first byte of each string is written. The terminators come from the memset
            // in fq_keyboard_init, which therefore has to run first.
            k->upper[0] = c;
            k->label[0] = c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
            k->symbol[0] = KSYM[i][j];
            // Subtracting 4.5 centres ten columns on cx: their centres run from cx - 180 to cx +
            // 180. cy is the top edge of the first row, not the middle of the keyboard.
            k->rect = fq_rect{(j - 4.5f) * KEY_PITCH + cx - KEY_W / 2, cy + KEY_PITCH * i, KEY_W, KEY_H};
        }
    float x = cx - CTL_LEFT;
    for (int c = 0; c < FQ_KB_CONTROLS; c++) {
        fq_kb_key* k = &kb->keys[FQ_KB_ROWS * FQ_KB_COLUMNS + c];
        k->type = CTL[c].type;
        snprintf(k->label, sizeof k->label, "%s", CTL[c].caption);
        snprintf(k->upper, sizeof k->upper, "%s", CTL[c].caption);
        snprintf(k->symbol, sizeof k->symbol, "%s", CTL[c].caption);
        k->rect = fq_rect{x, cy + CTL_TOP, CTL[c].width, KEY_H};
        x += CTL[c].width + CTL_GAP;
    }
    kb->key_count = FQ_KB_KEYS;
}

// Needs the rectangles from kb_build_keys, because the links between the last character row and
// the control row go by key centres. Left and right wrap within a row, while -1 marks the top and
// bottom edges, where kb_action gives the action back.
void kb_build_neighbours(fq_keyboard* kb) {
    const int chars = FQ_KB_ROWS * FQ_KB_COLUMNS, last_row = chars - FQ_KB_COLUMNS;
    for (int i = 0; i < FQ_KB_ROWS; i++)
        for (int j = 0; j < FQ_KB_COLUMNS; j++) {
            int idx = FQ_KB_COLUMNS * i + j;
            fq_kb_key* k = &kb->keys[idx];
            k->up = i > 0 ? idx - FQ_KB_COLUMNS : -1;
            k->down = i < FQ_KB_ROWS - 1 ? idx + FQ_KB_COLUMNS : nearest_key(kb, chars, FQ_KB_CONTROLS, centre_x(k));
            k->left = FQ_KB_COLUMNS * i + (j + 9) % FQ_KB_COLUMNS;
            k->right = FQ_KB_COLUMNS * i + (j + 1) % FQ_KB_COLUMNS;
        }
    for (int c = 0; c < FQ_KB_CONTROLS; c++) {
        fq_kb_key* k = &kb->keys[chars + c];
        k->up = nearest_key(kb, last_row, FQ_KB_COLUMNS, centre_x(k));
        k->down = -1;
        k->left = chars + (c + FQ_KB_CONTROLS - 1) % FQ_KB_CONTROLS;
        k->right = chars + (c + 1) % FQ_KB_CONTROLS;
    }
}

void kb_toggle_symbols(fq_keyboard* kb, fq_ctx* ctx) {
    kb->symbols = !kb->symbols;
    fq_cue(ctx, FQ_CUE_TRIGGER_LEFT);
}

void kb_toggle_caps(fq_keyboard* kb, fq_ctx* ctx) {
    kb->caps = !kb->caps;
    fq_cue(ctx, FQ_CUE_TRIGGER_RIGHT);
}

// Shared by the Delete key and the direct button. The cue plays even when there is no target or
// nothing to delete.
void kb_delete(fq_keyboard* kb, fq_ctx* ctx) {
    if (kb->target) fq_textfield_backspace(kb->target);
    fq_cue(ctx, FQ_CUE_KEYBOARD_DELETE);
}

void kb_select(fq_keyboard* kb, fq_ctx* ctx, int32_t key) {
    kb->selected = key;
    fq_anim_play(&kb->focus_tween, PRESET_FOCUS_PULSE, 0);
    fq_cue(ctx, FQ_CUE_KEYBOARD_NAV);
}

void kb_update(fq_widget* w, fq_ctx*, float dt) {
    fq_keyboard* kb = (fq_keyboard*)w;
    fq_anim_update(&kb->focus_tween, dt);
    // A flash may end slightly below zero, which is harmless because kb_fill only tests for a
    // positive value.
    for (int i = 0; i < kb->key_count; i++)
        if (kb->keys[i].flash > 0) kb->keys[i].flash -= dt;
}

int kb_action(fq_widget* w, fq_ctx* ctx, uint32_t action) {
    fq_keyboard* kb = (fq_keyboard*)w;
    // The selection is checked before it is used as an index; without a valid key every direction
    // ends as -1 and is returned as unhandled.
    const fq_kb_key* sel = kb->selected >= 0 && kb->selected < kb->key_count ? &kb->keys[kb->selected] : nullptr;
    int32_t to = -1;
    switch (action) {
    case FQ_ACTION_ACCEPT:
        fq_keyboard_press(kb, ctx, kb->selected);
        return 1;
    case FQ_ACTION_UP: to = sel ? sel->up : -1; break;
    case FQ_ACTION_DOWN: to = sel ? sel->down : -1; break;
    case FQ_ACTION_LEFT: to = sel ? sel->left : -1; break;
    case FQ_ACTION_RIGHT: to = sel ? sel->right : -1; break;
    case FQ_ACTION_LTRIG: kb_toggle_symbols(kb, ctx); return 1;
    case FQ_ACTION_RTRIG: kb_toggle_caps(kb, ctx); return 1;
    case FQ_ACTION_BUTTON1: kb_delete(kb, ctx); return 1;
    default: return 0;
    }
    if (to < 0) return 0;
    kb_select(kb, ctx, to);
    return 1;
}

int kb_pointer(fq_widget* w, fq_ctx* ctx, const fq_pointer_event* ev) {
    fq_keyboard* kb = (fq_keyboard*)w;
    int32_t hit = -1;
    // Growing a 36 by 32 key by 2 and 4 makes its hit area 40 by 40, exactly the key pitch, so the
    // pointer finds no dead gaps between character keys. The first match wins.
    for (int i = 0; i < kb->key_count && hit < 0; i++)
        if (inside(grow(kb->keys[i].rect, 2, 4), ev->x, ev->y)) hit = i;
    if (hit < 0) return 0;
    if (ev->type == FQ_PTR_DOWN && ev->button == 1) {
        // Set directly rather than through kb_select, so that a click plays the cue of the pressed
        // key without the navigation cue before it.
        kb->selected = hit;
        fq_keyboard_press(kb, ctx, hit);
        return 1;
    }
    if (ev->type == FQ_PTR_MOVE && hit != kb->selected) {
        kb_select(kb, ctx, hit);
        return 1;
    }
    return 0;
}

uint32_t kb_fill(const fq_keyboard* kb, const fq_kb_key* k) {
    // The flash is tested first so that a press also shows on a Caps or Symbols key that is
    // switched on.
    if (k->flash > 0) return 0xF0FFFFFF;
    if ((k->type == FQ_KEY_CAPS && kb->caps) || (k->type == FQ_KEY_SYMBOLS && kb->symbols)) return 0xDC82E6C5;
    return 0x96FFFFFF;
}

void kb_draw(fq_widget* w, const fq_ctx* ctx, fq_canvas* cv) {
    fq_keyboard* kb = (fq_keyboard*)w;
    for (int i = 0; i < kb->key_count; i++) {
        const fq_kb_key* k = &kb->keys[i];
        int highlighted = i == kb->selected && w->focused;
        fq_cv_fill(cv, k->rect, kb_fill(kb, k), 7.0f);
        const char* text = fq_keyboard_key_text(kb, i);
        float scale = k->type == FQ_KEY_CHAR ? 0.8f : 0.6f;
        float cx = k->rect.x + k->rect.w / 2, cy = k->rect.y + k->rect.h / 2;
        const uint32_t centred = FQ_TEXT_CENTRE_X | FQ_TEXT_CENTRE_Y;
        fq_kit_text(ctx, cv, text, cx, cy, scale, INK, centred);
        if (!highlighted) continue;
        // The label is drawn a second time over the ink in the pulsing tween colour, so the
        // highlight can fade without the text vanishing.
        fq_kit_text(ctx, cv, text, cx, cy, scale, fq_anim_color(&kb->focus_tween), centred);
        fq_kit_frame(cv, grow(k->rect, 2, 2), HIGHLIGHT, 1.0f);
    }
}

void kb_hints(fq_widget*, fq_hints* hints) {
    fq_hints_add(hints, FQ_ACTION_ACCEPT, "Type", 90);
    fq_hints_add(hints, FQ_ACTION_BUTTON1, "Delete", 85);
    fq_hints_add(hints, FQ_ACTION_LTRIG, "Symbols", 72);
    fq_hints_add(hints, FQ_ACTION_RTRIG, "Caps", 71);
}

void kb_destroy(fq_widget* w) { fq_anim_free(&((fq_keyboard*)w)->focus_tween); }

const fq_widget_ops KB_VT = {kb_update, kb_action, kb_pointer, kb_draw, nullptr, kb_hints, kb_destroy};

// --- date entry -----------------------------------------------------------------

void date_centre(const fq_date* date, float* cx, float* cy) {
    *cx = date->base.rect.x + date->base.rect.w / 2;
    *cy = date->base.rect.y + date->base.rect.h / 2;
}

// A 36 by 28 click box that ends 8 above the field. Its middle lies 22 above the field, where
// date_draw centres the badge; the two must move together, and likewise for down_box.
fq_rect up_box(fq_rect f) { return fq_rect{f.x + f.w / 2 - 18, f.y - 36, 36, 28}; }

fq_rect down_box(fq_rect f) { return fq_rect{f.x + f.w / 2 - 18, f.y + f.h + 8, 36, 28}; }

void date_update(fq_widget* w, fq_ctx*, float dt) {
    fq_date* date = (fq_date*)w;
    fq_anim_update(&date->focus_tween, dt);
    fq_anim_update(&date->up_tween, dt);
    fq_anim_update(&date->down_tween, dt);
}

int date_action(fq_widget* w, fq_ctx* ctx, uint32_t action) {
    fq_date* date = (fq_date*)w;
    switch (action) {
    case FQ_ACTION_ACCEPT:
        fq_cue(ctx, FQ_CUE_SELECT);
        // The event carries the whole date packed into one number by fq_date_value.
        fq_post(ctx, FQ_EV_ACCEPT, w->id, fq_date_value(date), 0);
        return 1;
    case FQ_ACTION_UP: fq_date_cycle(date, ctx, 1); return 1;
    case FQ_ACTION_DOWN: fq_date_cycle(date, ctx, -1); return 1;
    case FQ_ACTION_LEFT:
        if (date->field <= 0) return 0;
        date->field--;
        fq_cue(ctx, FQ_CUE_LEFT);
        return 1;
    case FQ_ACTION_RIGHT:
        if (date->field >= FQ_DATE_FIELDS - 1) return 0;
        date->field++;
        fq_cue(ctx, FQ_CUE_RIGHT);
        return 1;
    default: return 0;
    }
}

int date_pointer(fq_widget* w, fq_ctx* ctx, const fq_pointer_event* ev) {
    fq_date* date = (fq_date*)w;
    for (int i = 0; i < FQ_DATE_FIELDS; i++) {
        fq_rect f = fq_date_field_rect(date, i);
        int in_up = inside(up_box(f), ev->x, ev->y), in_down = inside(down_box(f), ev->x, ev->y);
        int in_field = inside(f, ev->x, ev->y);
        if (ev->type == FQ_PTR_DOWN && ev->button == 1 && (in_up || in_down || in_field)) {
            // The field is selected before cycling because fq_date_cycle works on the selected
            // field, not on one passed in.
            date->field = i;
            if (in_up) fq_date_cycle(date, ctx, 1);
            else if (in_down) fq_date_cycle(date, ctx, -1);
            return 1;
        }
        if (ev->type == FQ_PTR_MOVE && in_field && i != date->field) {
            date->field = i;
            fq_cue(ctx, FQ_CUE_FOCUS);
            return 1;
        }
        if (ev->type == FQ_PTR_WHEEL && (in_field || in_up || in_down)) {
            date->field = i;
            // One event moves one step, however large the wheel value is.
            fq_date_cycle(date, ctx, ev->wheel > 0 ? 1 : -1);
            return 1;
        }
    }
    return 0;
}

void date_draw_value(const fq_date* date, int i, char* out, size_t cap) {
    int32_t v = i == 0 ? date->month : i == 1 ? date->day : date->year;
    snprintf(out, cap, i == 2 ? "%04d" : "%02d", (int)v);
}

void date_draw(fq_widget* w, const fq_ctx* ctx, fq_canvas* cv) {
    fq_date* date = (fq_date*)w;
    const uint32_t centred = FQ_TEXT_CENTRE_X | FQ_TEXT_CENTRE_Y;
    for (int i = 0; i < FQ_DATE_FIELDS; i++) {
        fq_rect f = fq_date_field_rect(date, i);
        float fx = f.x + f.w / 2, fy = f.y + f.h / 2;
        int selected = i == date->field;
        fq_kit_panel(cv, f, 0, selected ? 1.0f : 0.8f);
        char value[16];
        date_draw_value(date, i, value, sizeof value);
        if (!selected) {
            fq_kit_text(ctx, cv, value, fx, fy, 1.15f, 0xFFAAAAAA, centred);
        } else {
            fq_kit_text(ctx, cv, value, fx, fy, 1.15f, 0xFFE6E6E6, centred);
            if (w->focused) fq_kit_text(ctx, cv, value, fx, fy, 1.15f, fq_anim_color(&date->focus_tween), centred);
            fq_kit_frame(cv, f, HIGHLIGHT, w->focused ? 1.0f : 0.5f);
            fq_kit_badge(cv, fx, f.y - 22, anim_size(&date->up_tween), 2, fq_anim_color(&date->up_tween), 0);
            fq_kit_badge(cv, fx, f.y + f.h + 22, anim_size(&date->down_tween), 3, fq_anim_color(&date->down_tween), 0);
        }
        fq_kit_text(ctx, cv, CAP[i], fx, f.y + f.h + 50, 0.5f, 0xFFC0C0C0, centred);
        // Fields start 126 apart and the first two are 96 wide, so 15 past the right edge is the
        // middle of the 30 unit gap.
        if (i < FQ_DATE_FIELDS - 1) fq_kit_text(ctx, cv, "/", f.x + f.w + 15, fy, 1.0f, 0xFFC0C0C0, centred);
    }
}

void date_focus(fq_widget* w, fq_ctx*, int, fq_screen*) {
    // The pulse restarts on each call, without looking at the flag passed with it.
    fq_anim_play(&((fq_date*)w)->focus_tween, PRESET_FOCUS_PULSE, 0);
}

void date_hints(fq_widget*, fq_hints* hints) {
    fq_hints_add(hints, FQ_ACTION_INFO_WHEEL, "Cycle Numbers", 75);
    fq_hints_add(hints, FQ_ACTION_ACCEPT, "Accept Date", 90);
}

void date_destroy(fq_widget* w) {
    fq_date* date = (fq_date*)w;
    fq_anim_free(&date->focus_tween);
    fq_anim_free(&date->up_tween);
    fq_anim_free(&date->down_tween);
}

const fq_widget_ops DATE_VT = {date_update, date_action, date_pointer, date_draw, date_focus, date_hints, date_destroy};

}  // namespace

// --- text field -------------------------------------------------------------------

void fq_textfield_init(fq_textfield* field, int32_t id, fq_rect rect, int32_t max_length) {
    memset(field, 0, sizeof(*field));
    fq_widget_init(&field->base, &TF_VT, "textfield", id, rect);
    // The limit counts bytes, not characters, and is kept within 0 to FQ_TF_MAX. The memset has
    // already left an empty, terminated text with the caret at 0.
    field->max_length = max_length < 0 ? 0 : max_length > FQ_TF_MAX ? FQ_TF_MAX : max_length;
}

// Inserts at the caret one whole character at a time, so a text that is too long is cut between
// characters. With max_length 4 and a length of 3, a two-byte character is refused and ends the
// call. Null inserts nothing.
void fq_textfield_insert(fq_textfield* field, const char* utf8) {
    const char* p = utf8 ? utf8 : "";
    while (*p) {
        // Byte 8 is the backspace control code; it deletes before the caret, so a typed run may
        // mix characters and deletions.
        if (*p == 8) {
            fq_textfield_backspace(field);
            p++;
            continue;
        }
        const char* q = p;
        fq_utf8_next(&q);
        int n = (int)(q - p);
        // Without progress the loop would never end, so a decoder that consumes nothing stops it.
        if (n <= 0) break;
        // A character that does not fit ends the insertion: nothing of it
        // and nothing after it goes in.
        if (field->length + n >= FQ_TF_CAP || field->length + n > field->max_length) break;
        char* at = field->text + field->cursor;
        // The extra byte carries the terminator along. Inserting b into "ac" at caret 1 moves "c"
        // and the terminator up one, writes b at 1 and leaves length 3 and caret 2. The ranges
        // overlap, hence memmove.
        memmove(at + n, at, (size_t)(field->length - field->cursor) + 1);
        memcpy(at, p, (size_t)n);
        field->length += n;
        field->cursor += n;
        p = q;
    }
    field->blink = 0;
}

void fq_textfield_backspace(fq_textfield* field) {
    if (field->cursor <= 0) return;
    int start = field->cursor - 1;
    while (start > 0 && continuation(field->text[start])) start--;
    // Closes the gap from the start of the character to the caret, terminator included. Deleting a
    // two-byte character that ends at caret 3 gives start 1 and shortens the text by 2.
    memmove(field->text + start, field->text + field->cursor, (size_t)(field->length - field->cursor) + 1);
    field->length -= field->cursor - start;
    field->cursor = start;
    field->blink = 0;
}

void fq_textfield_caret_text(const fq_textfield* field, char* out, int cap) {
    if (cap <= 0) return;
    if (field->password) {
        // The stars shown before the caret, so the caret sits among them.
        int n = count_chars(field->text, field->cursor, FQ_TF_STARS_MAX);
        if (n > cap - 1) n = cap - 1;
        memset(out, '*', (size_t)n);
        out[n] = 0;
        return;
    }
    // The prefix is cut to FQ_TF_CARET_BYTES and to the buffer, leaving one byte for the
    // terminator.
    int n = field->cursor < FQ_TF_CARET_BYTES ? field->cursor : FQ_TF_CARET_BYTES;
    if (n > cap - 1) n = cap - 1;
    if (n < 0) n = 0;
    memcpy(out, field->text, (size_t)n);
    out[n] = 0;
}

void fq_textfield_draw_at(const fq_textfield* field, const fq_ctx* ctx, fq_canvas* cv, fq_rect r, float scale,
                          int focused) {
    fq_cv_fill(cv, r, focused ? 0xD2FFFFFF : 0x96FFFFFF, 8.0f);
    if (focused) fq_cv_outline(cv, r, HIGHLIGHT, 8.0f, 2.2f);
    else fq_cv_outline(cv, r, 0xC8A5DAC5, 8.0f, 1.4f);
    float tx = r.x + 12, ty = r.y + r.h / 2;
    if (field->length > 0) {
        char stars[FQ_TF_STARS_MAX + 1];
        const char* shown = field->text;
        if (field->password) {
            // The stars stop at FQ_TF_STARS_MAX, the same cap that fq_textfield_caret_text
            // applies, so for a long password the caret halts after the last star shown.
            int n = count_chars(field->text, FQ_TF_CAP, FQ_TF_STARS_MAX);
            memset(stars, '*', (size_t)n);
            stars[n] = 0;
            shown = stars;
        }
        fq_kit_text(ctx, cv, shown, tx, ty, scale, INK, FQ_TEXT_CENTRE_Y);
    } else {
        fq_kit_text(ctx, cv, focused ? "Type here" : "(empty)", tx, ty, 0.75f * scale, 0xC86E6E6E, FQ_TEXT_CENTRE_Y);
    }
    // The caret shows during the first FQ_TF_BLINK_ON of each period. Edits reset blink to 0,
    // which makes it visible at once after typing or deleting.
    if (!focused || std::fmod(field->blink, FQ_TF_BLINK_PERIOD) >= FQ_TF_BLINK_ON) return;
    char before[FQ_TF_CARET_BYTES + 1];
    fq_textfield_caret_text(field, before, sizeof before);
    float w = 0;
    // Measured with the scale and glyph profile of the text itself, so the caret lands right after
    // the characters before it. An empty prefix puts it at the left inset.
    fq_text_measure(before, scale, 0, 0, ctx ? ctx->glyph_profile : 0, &w, nullptr);
    float h = 22 * scale;
    fq_cv_flat_rect(cv, fq_rect{tx + w + 1, ty - h / 2, 2, h}, 0xFF1E1E1E);
}

// --- keyboard ---------------------------------------------------------------------

void fq_keyboard_init(fq_keyboard* kb, int32_t id, float cx, float cy, fq_textfield* target) {
    memset(kb, 0, sizeof(*kb));
    // The widget's rectangle starts 4 above the first row, matching the margin kb_pointer adds to
    // the keys, and its 600 width covers the 584 of the control row.
    fq_widget_init(&kb->base, &KB_VT, "keyboard", id, fq_rect{cx - 300, cy - 4, 600, 208});
    kb_build_keys(kb, cx, cy);
    kb_build_neighbours(kb);
    kb->caps = 1;
    // Borrowed, not owned, and may be null: keys then still flash and play their cues but edit
    // nothing. A target must outlive its use by the keyboard.
    kb->target = target;
    fq_anim_init(&kb->focus_tween, HIGHLIGHT, 0, 0);
    fq_anim_play(&kb->focus_tween, PRESET_FOCUS_PULSE, 0);
}

const char* fq_keyboard_key_text(const fq_keyboard* kb, int32_t key) {
    if (key < 0 || key >= kb->key_count) return "";
    const fq_kb_key* k = &kb->keys[key];
    if (k->type != FQ_KEY_CHAR) return k->label;
    // Symbols take precedence over caps. This string is both what is drawn and what a press
    // inserts, so the two can't differ.
    return kb->symbols ? k->symbol : kb->caps ? k->upper : k->label;
}

// Common path for the accept action and for clicks. An index out of range is ignored, and the
// selection is left as it is.
void fq_keyboard_press(fq_keyboard* kb, fq_ctx* ctx, int32_t key) {
    if (key < 0 || key >= kb->key_count) return;
    fq_kb_key* k = &kb->keys[key];
    k->flash = FQ_KB_FLASH_MS;
    switch (k->type) {
    case FQ_KEY_CHAR:
        if (kb->target) fq_textfield_insert(kb->target, fq_keyboard_key_text(kb, key));
        fq_cue(ctx, FQ_CUE_KEYBOARD_ENTER);
        break;
    case FQ_KEY_SPACE:
        if (kb->target) fq_textfield_insert(kb->target, " ");
        fq_cue(ctx, FQ_CUE_KEYBOARD_ENTER);
        break;
    case FQ_KEY_CAPS: kb_toggle_caps(kb, ctx); break;
    case FQ_KEY_SYMBOLS: kb_toggle_symbols(kb, ctx); break;
    case FQ_KEY_DELETE: kb_delete(kb, ctx); break;
    case FQ_KEY_DONE:
        fq_cue(ctx, FQ_CUE_SELECT);
        // Only the byte length travels with the event; the text itself stays in the target field
        // for the owner to read.
        fq_post(ctx, FQ_EV_DONE, kb->base.id, kb->target ? kb->target->length : 0, 0);
        break;
    default: break;
    }
}

// Enters text supplied by the caller without flashing a key or applying caps or symbols. With no
// target not even the cue plays.
void fq_keyboard_type(fq_keyboard* kb, fq_ctx* ctx, const char* utf8) {
    if (!kb->target) return;
    fq_textfield_insert(kb->target, utf8);
    fq_cue(ctx, FQ_CUE_TEXT_INPUT);
}

// --- date entry -------------------------------------------------------------------

void fq_date_init(fq_date* date, int32_t id, float cx, float cy, int32_t year, int32_t month, int32_t day) {
    memset(date, 0, sizeof(*date));
    fq_widget_init(&date->base, &DATE_VT, "date", id, fq_rect{cx - 220, cy - 85, 440, 170});
    date->year = year;
    date->month = month;
    date->day = day;
    fq_anim_init(&date->focus_tween, HIGHLIGHT, 0, 0);
    fq_anim_play(&date->focus_tween, PRESET_FOCUS_PULSE, 0);
    fq_anim_init(&date->up_tween, 0x96FFFFFF, 22, 22);
    fq_anim_init(&date->down_tween, 0x96FFFFFF, 22, 22);
}

// 2024 and 2000 are leap years, 1900 is not.
int fq_date_leap(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t fq_date_days(int32_t month, int32_t year) {
    // A month outside 1..12 (dates are stored unchecked) counts as a long one.
    if (month < 1 || month > 12) return 31;
    if (month == 2 && fq_date_leap(year)) return 29;
    return d[month - 1];
}

void fq_date_cycle(fq_date* date, fq_ctx* ctx, int delta) {
    switch (date->field) {
    // Shifted to 0 to 11 for the wrap and back again: December plus one gives 24 % 12 + 1 = 1,
    // January minus one gives 11 % 12 + 1 = 12. The year doesn't change with it.
    case 0: date->month = positive_mod((int64_t)delta + date->month + 11, 12) + 1; break;
    case 1: {
        int32_t n = fq_date_days(date->month, date->year);
        date->day = positive_mod((int64_t)delta + date->day + n - 1, n) + 1;
        break;
    }
    case 2: {
        int64_t y = (int64_t)date->year + delta;
        // Going past either limit jumps to the other one.
        date->year = y > FQ_DATE_YEAR_MAX ? FQ_DATE_YEAR_MIN : y < FQ_DATE_YEAR_MIN ? FQ_DATE_YEAR_MAX : (int32_t)y;
        break;
    }
    default: break;
    }
    // A new month or year may be shorter, so the day is pulled back: 31 January becomes 28
    // February in a common year. The lost days don't return when the month is cycled on. This must
    // come before the event below, which reports the final date.
    int32_t n = fq_date_days(date->month, date->year);
    if (date->day > n) date->day = n;
    fq_anim_play(delta > 0 ? &date->up_tween : &date->down_tween, PRESET_BLINK, 0);
    fq_cue(ctx, FQ_CUE_DATE_ENTRY);
    fq_post(ctx, FQ_EV_CHANGE, date->base.id, date->field, fq_date_value(date));
}

// Packs the date as decimal digits: 7 March 2024 becomes 20240000 + 300 + 7 = 20240307, so valid
// dates compare in calendar order.
int32_t fq_date_value(const fq_date* date) {
    // Unchecked values wrap rather than overflow.
    int64_t v = (int64_t)date->year * 10000 + (int64_t)date->month * 100 + date->day;
    return (int32_t)(uint32_t)(uint64_t)v;
}

fq_rect fq_date_field_rect(const fq_date* date, int field) {
    float cx, cy;
    date_centre(date, &cx, &cy);
    int i = field < 0 ? 0 : field >= FQ_DATE_FIELDS ? FQ_DATE_FIELDS - 1 : field;
    // The fields start at -196, -70 and 56 from the centre, and the 140 wide year ends at 196,
    // which makes the row symmetrical. An index out of range gets the nearest field.
    return fq_rect{cx - 196 + 126.0f * i, cy - 29, W[i], 58};
}

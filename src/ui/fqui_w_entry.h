// The widgets a player types or picks values with, on a pad as well as with
// a keyboard: a single-line UTF-8 text field, an on-screen keyboard that
// types into a text field, and a month/day/year date entry.
#pragma once
#include <cstdint>

#include "ui/fqui_anim.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_ui.h"
#include "ui/fqui_widget.h"

enum {
    FQ_TF_CAP = 48,        // bytes of the text with its terminator
    FQ_TF_MAX = 47,        // most bytes a field holds
    FQ_TF_STARS_MAX = 62,  // most stars a password field shows
    FQ_TF_CARET_BYTES = 63,
    FQ_KB_KEYS_MAX = 64,
    FQ_KB_ROWS = 4,
    FQ_KB_COLUMNS = 10,
    FQ_KB_CONTROLS = 5,
    FQ_KB_KEYS = FQ_KB_ROWS * FQ_KB_COLUMNS + FQ_KB_CONTROLS,  // 45
    FQ_KB_LABEL = 12,
    FQ_DATE_FIELDS = 3,
    FQ_DATE_YEAR_MIN = 1990,
    FQ_DATE_YEAR_MAX = 2040,
};

// Key types of the on-screen keyboard.
enum {
    FQ_KEY_CHAR = 0,
    FQ_KEY_SPACE = 1,
    FQ_KEY_CAPS = 2,
    FQ_KEY_SYMBOLS = 3,
    FQ_KEY_DELETE = 4,
    FQ_KEY_DONE = 5,
};

constexpr float FQ_KB_FLASH_MS = 160.0f;
constexpr float FQ_TF_BLINK_PERIOD = 1000.0f;
constexpr float FQ_TF_BLINK_ON = 560.0f;

struct fq_textfield {
    fq_widget base;
    char text[FQ_TF_CAP];  // UTF-8, always terminated
    int32_t length;        // bytes in use
    int32_t max_length;    // at most 47
    int32_t cursor;        // byte offset of the caret, on a character start
    float blink;           // ms since the last edit
    uint32_t password;     // shown as one star per character
};

struct fq_kb_key {
    int32_t type;  // FQ_KEY_*
    char label[FQ_KB_LABEL];   // lower case for letters; a control key's caption
    char upper[FQ_KB_LABEL];
    char symbol[FQ_KB_LABEL];
    fq_rect rect;
    int32_t up, down, left, right;  // neighbour key indices, -1 none
    float flash;                    // ms left of the press flash
};

struct fq_keyboard {
    fq_widget base;
    fq_kb_key keys[FQ_KB_KEYS_MAX];
    int32_t key_count;
    int32_t selected;
    uint32_t caps;     // letters type in upper case
    uint32_t symbols;  // character keys type their symbols
    fq_textfield* target;  // not owned; may be null
    fq_anim focus_tween;
};

struct fq_date {
    fq_widget base;
    int32_t month;  // 1..12
    int32_t day;
    int32_t year;
    int32_t field;  // 0 month, 1 day, 2 year
    fq_anim focus_tween;
    fq_anim up_tween;
    fq_anim down_tween;
};

void fq_textfield_init(fq_textfield* field, int32_t id, fq_rect rect, int32_t max_length);
void fq_textfield_insert(fq_textfield* field, const char* utf8);
void fq_textfield_backspace(fq_textfield* field);
void fq_textfield_draw_at(const fq_textfield* field, const fq_ctx* ctx, fq_canvas* cv, fq_rect rect, float scale,
                          int focused);
// Bytes of the caret's x offset: the real bytes before it, or for a password
// field the stars shown before it. Writes the measured text to out.
void fq_textfield_caret_text(const fq_textfield* field, char* out, int cap);

void fq_keyboard_init(fq_keyboard* kb, int32_t id, float cx, float cy, fq_textfield* target);
void fq_keyboard_type(fq_keyboard* kb, fq_ctx* ctx, const char* utf8);
void fq_keyboard_press(fq_keyboard* kb, fq_ctx* ctx, int32_t key);
// The text a key types (or its caption) in the keyboard's current mode.
const char* fq_keyboard_key_text(const fq_keyboard* kb, int32_t key);

void fq_date_init(fq_date* date, int32_t id, float cx, float cy, int32_t year, int32_t month, int32_t day);
int32_t fq_date_days(int32_t month, int32_t year);
int fq_date_leap(int32_t year);
void fq_date_cycle(fq_date* date, fq_ctx* ctx, int delta);
// year x 10000 + month x 100 + day, as the events carry it.
int32_t fq_date_value(const fq_date* date);
fq_rect fq_date_field_rect(const fq_date* date, int field);

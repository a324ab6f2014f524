// The widget layer's core: the toolkit context (cue callback, event ring,
// pointer state), the tables of action and cue codes, pointer events and
// the button-hint lists that feed the hint bar.
#pragma once
#include <cstdint>

struct fq_font_rec;
struct fq_strtab;

enum {
    FQ_ACTION_NONE = 0,
    FQ_ACTION_ACCEPT = 1,
    FQ_ACTION_BACK = 2,
    FQ_ACTION_UP = 3,
    FQ_ACTION_DOWN = 4,
    FQ_ACTION_LEFT = 5,
    FQ_ACTION_RIGHT = 6,
    FQ_ACTION_LTRIG = 7,
    FQ_ACTION_RTRIG = 8,
    FQ_ACTION_BUTTON0 = 9,
    FQ_ACTION_BUTTON1 = 10,
    FQ_ACTION_BUTTON2 = 11,
    FQ_ACTION_BUTTON3 = 12,
    FQ_ACTION_START = 13,
    FQ_ACTION_HELP = 14,
    FQ_ACTION_INFO_WHEEL = 15,
    FQ_ACTION_INFO_VALUE = 16,
    FQ_ACTION_INFO_TABS = 17,
    FQ_ACTION_INFO_DRAG = 18,
    FQ_ACTION_INFO_ROTATE = 19,
    FQ_ACTION_QUIT = 20,
    FQ_ACTION_COUNT = 21,
};

enum {
    FQ_CUE_FOCUS = 0,
    FQ_CUE_UNFOCUS = 1,
    FQ_CUE_UP = 2,
    FQ_CUE_DOWN = 3,
    FQ_CUE_LEFT = 4,
    FQ_CUE_RIGHT = 5,
    FQ_CUE_SELECT = 6,
    FQ_CUE_BACK = 7,
    FQ_CUE_START = 8,
    FQ_CUE_WRONG = 9,
    FQ_CUE_SLIDER = 10,
    FQ_CUE_TOGGLE = 11,
    FQ_CUE_SCROLL_BAR = 12,
    FQ_CUE_ICON_SCROLLER = 13,
    FQ_CUE_BROWSER = 14,
    FQ_CUE_DATE_ENTRY = 15,
    FQ_CUE_STAT_CHANGE = 16,
    FQ_CUE_TEXT_INPUT = 17,
    FQ_CUE_KEYBOARD_NAV = 18,
    FQ_CUE_KEYBOARD_ENTER = 19,
    FQ_CUE_KEYBOARD_DELETE = 20,
    FQ_CUE_TRIGGER_LEFT = 21,
    FQ_CUE_TRIGGER_RIGHT = 22,
    FQ_CUE_INSTALL = 23,
    FQ_CUE_BUTTON = 24,
    FQ_CUE_SUMMON_DIALOG = 25,
    FQ_CUE_SUMMON_HELP = 26,
    FQ_CUE_SUMMON_CUSTOMIZE = 27,
    FQ_CUE_COUNT = 28,  // also "no cue yet"
};

enum {
    FQ_EV_ACTIVATE = 1,
    FQ_EV_CHANGE = 2,
    FQ_EV_BACK = 3,
    FQ_EV_ACTION = 4,
    FQ_EV_CLOSE = 5,
    FQ_EV_DONE = 6,
    FQ_EV_ACCEPT = 7,
    FQ_EV_CUSTOMIZE = 8,
    FQ_EV_QUIT = 10,
};

enum {
    FQ_PTR_MOVE = 0,
    FQ_PTR_DOWN = 1,
    FQ_PTR_UP = 2,
    FQ_PTR_WHEEL = 3,
};

enum {
    FQ_RING_SIZE = 64,  // one slot stays free: 63 events fit
    FQ_HINTS_MAX = 12,
    FQ_HINT_TEXT = 28,
    FQ_HINT_PC_LABEL = 24,
};

struct fq_event {
    int32_t type;
    int32_t source;
    int32_t a;
    int32_t b;
};

struct fq_pointer_event {
    uint32_t type;  // FQ_PTR_*
    float x, y;     // virtual canvas
    uint32_t button;  // 1 primary, 2 secondary
    int32_t wheel;    // only the sign counts
};

typedef void (*fq_cue_fn)(void* user, uint32_t cue);

struct fq_ctx {
    const fq_font_rec* font;
    float time;  // ms
    uint32_t glyph_profile;
    const fq_strtab* strtab;
    fq_cue_fn cue_fn;
    void* user;
    fq_event events[FQ_RING_SIZE];
    uint32_t head;  // next slot written
    uint32_t tail;  // next slot read
    float pointer_x, pointer_y;
    uint32_t pointer_shown;
    uint32_t last_cue;
};

struct fq_hint {
    uint32_t action;
    uint64_t glyph_lo, glyph_hi;  // the action's button glyph; zero without a token
    char text[FQ_HINT_TEXT];
    int32_t priority;
    int32_t clickable;
    int32_t pc_hidden;  // no PC button in the hint bar
    char pc_label[FQ_HINT_PC_LABEL];  // caption of its PC button; empty: the text
};

struct fq_hints {
    fq_hint items[FQ_HINTS_MAX];
    int32_t count;
};

void fq_ctx_init(fq_ctx* ctx);
void fq_cue(fq_ctx* ctx, uint32_t cue);
void fq_post(fq_ctx* ctx, int32_t type, int32_t source, int32_t a, int32_t b);
int fq_poll(fq_ctx* ctx, fq_event* out);

const char* fq_action_name(uint32_t action);
const char* fq_cue_name(uint32_t cue);
int fq_action_clickable(uint32_t action);
uint32_t fq_action_message(uint32_t action);
// The reference holds the token look-up's result, its glyph in the low 32
// bits of the low half.
void fq_hint_glyphs(uint32_t action, uint64_t* out_lo, uint64_t* out_hi);
inline int32_t fq_hint_glyph_value(uint64_t lo, uint64_t hi) { return (int32_t)(uint32_t)lo; }

void fq_hints_clear(fq_hints* list);
void fq_hints_add(fq_hints* list, uint32_t action, const char* text, int32_t priority);
void fq_hints_remove(fq_hints* list, uint32_t action);
fq_hint* fq_hints_find(fq_hints* list, uint32_t action);
void fq_hints_pc(fq_hints* list, uint32_t action, const char* label, int32_t hidden);

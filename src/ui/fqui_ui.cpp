/*
 * Keeps the toolkit's context, with its last cue and its ring of events, and edits lists of action
 * hints. fq_ctx_init must run first; fq_post then writes at the head of the ring and fq_poll reads
 * from the tail. The hint functions work on fixed-size lists supplied by the caller, and
 * fq_hints_add fills an entry's glyph and clickable state from the tables indexed by action.
 */
#include "ui/fqui_ui.h"

#include <cstring>

#include "ui/fqui_font.h"
#include "ui/fqui_glyph.h"

namespace {

// Entries are matched to actions by position alone. An action added to the enum needs an entry at
// the same place here, in ACTION_CLICKABLE and in ACTION_TOKENS; a table left short ends in null
// or 0 without a compile error.
const char* const ACTION_NAMES[FQ_ACTION_COUNT] = {
    "none",  "accept",  "back",    "up",      "down",    "left",       "right",      "ltrig",
    "rtrig", "button0", "button1", "button2", "button3", "start",      "help",       "info-wheel",
    "info-value", "info-tabs", "info-drag", "info-rotate", "quit"};

const uint8_t ACTION_CLICKABLE[FQ_ACTION_COUNT] = {0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1,
                                                   1, 1, 1, 1, 0, 0, 0, 0, 0, 1};

// Covers actions 0 to 13, ending at start. fq_action_message returns 0 for later ones and repeats
// the 14 as its bound, so the two must change together.
const uint32_t ACTION_MESSAGES[14] = {0,          0x406415E3, 0x911AB364, 0x72619778, 0x911C0A4B,
                                      0x9120409E, 0xB5971BF1, 0x5073EF13, 0xD9FEEC59, 0xC519BFBF,
                                      0xC519BFC0, 0xC519BFC1, 0xC519BFC2, 0xB5AF2461};

// Null means the action has no button glyph, and fq_hint_glyphs then gives zeros. An action can be
// clickable and still have none, as quit is.
const char* const ACTION_TOKENS[FQ_ACTION_COUNT] = {
    nullptr,   "ACCEPT",  "CANCEL",  nullptr, nullptr,  nullptr,    nullptr, "LTRIGGER", "RTRIGGER", "BUTTON0", "BUTTON1",
    "BUTTON2", "BUTTON3", "START",   "HELP",  "PAD_UP", "PAD_LEFT", nullptr, nullptr,    nullptr,    nullptr};

const char* const CUE_NAMES[FQ_CUE_COUNT] = {
    "focus",       "unfocus",         "up",          "down",          "left",           "right",
    "select",      "back",            "start",       "wrong",         "slider",         "toggle",
    "scroll bar",  "icon scroller",   "browser",     "date entry",    "stat change",    "text input",
    "keyboard nav", "keyboard enter", "keyboard delete", "trigger left", "trigger right", "install",
    "button",      "summon dialog",   "summon help", "summon customize"};

// Copies up to cap - 1 bytes and terminates.
void copy_text(char* dst, size_t cap, const char* src) {
    // cap must be at least 1, or cap - 1 would wrap. A null source gives an empty string.
    size_t n = src ? strnlen(src, cap - 1) : 0;
    if (n) memcpy(dst, src, n);
    dst[n] = 0;
}

// A count outside 0..12 (a record never cleared) is taken as its nearest bound.
void clamp_count(fq_hints* list) {
    if (list->count < 0) list->count = 0;
    if (list->count > FQ_HINTS_MAX) list->count = FQ_HINTS_MAX;
}

}  // namespace

void fq_ctx_init(fq_ctx* ctx) {
    // Clears the callback and its user pointer too, so these must be set after this call.
    memset(ctx, 0, sizeof(*ctx));
    ctx->font = fq_font();
    ctx->glyph_profile = 0;
    ctx->pointer_shown = 1;
    // Marks that no cue has played yet; 0 would mean "focus".
    ctx->last_cue = FQ_CUE_COUNT;
}

void fq_cue(fq_ctx* ctx, uint32_t cue) {
    // Stored before the callback runs, so the callback already sees the new cue in the context.
    ctx->last_cue = cue;
    if (ctx->cue_fn) ctx->cue_fn(ctx->user, cue);
}

void fq_post(fq_ctx* ctx, int32_t type, int32_t source, int32_t a, int32_t b) {
    uint32_t head = ctx->head % FQ_RING_SIZE;
    uint32_t next = (head + 1) % FQ_RING_SIZE;
    // One slot always stays empty, because equal head and tail mean an empty ring: a ring of 8
    // slots would hold 7 events. When it is full the new event is lost and the older ones stay.
    if (next == ctx->tail % FQ_RING_SIZE) return;  // full: dropped
    ctx->events[head] = fq_event{type, source, a, b};
    ctx->head = next;
}

// Takes the oldest event and returns 1, or returns 0 when there is none. A null out discards the
// event.
int fq_poll(fq_ctx* ctx, fq_event* out) {
    uint32_t tail = ctx->tail % FQ_RING_SIZE;
    if (tail == ctx->head % FQ_RING_SIZE) return 0;
    if (out) *out = ctx->events[tail];
    ctx->tail = (tail + 1) % FQ_RING_SIZE;
    return 1;
}

const char* fq_action_name(uint32_t action) { return action < FQ_ACTION_COUNT ? ACTION_NAMES[action] : "?"; }

const char* fq_cue_name(uint32_t cue) { return cue < FQ_CUE_COUNT ? CUE_NAMES[cue] : "?"; }

int fq_action_clickable(uint32_t action) { return action < FQ_ACTION_COUNT ? ACTION_CLICKABLE[action] : 0; }

uint32_t fq_action_message(uint32_t action) { return action < 14 ? ACTION_MESSAGES[action] : 0; }

void fq_hint_glyphs(uint32_t action, uint64_t* out_lo, uint64_t* out_hi) {
    *out_lo = 0;
    *out_hi = 0;
    const char* token = action < FQ_ACTION_COUNT ? ACTION_TOKENS[action] : nullptr;
    if (!token) return;
    fq_glyph_token r{};
    // Uses profile 0, not the context's glyph_profile. The glyph fills the low 32 bits and the
    // flag starts at bit 32: glyph 5 with flag 1 packs to 0x100000005.
    fq_glyph_for_token(token, 0, &r);
    *out_lo = (uint64_t)(uint32_t)r.glyph | (uint64_t)r.flag << 32;
}

void fq_hints_clear(fq_hints* list) { list->count = 0; }

// An action already listed is rewritten at its old position, even in a full list; a new one is
// dropped when the list is full.
void fq_hints_add(fq_hints* list, uint32_t action, const char* text, int32_t priority) {
    clamp_count(list);
    int at = -1;
    for (int i = 0; i < list->count; i++)
        if (list->items[i].action == action) at = i;  // the last one of that action
    if (at < 0) {
        if (list->count >= FQ_HINTS_MAX) return;
        at = list->count++;
    }
    fq_hint* h = &list->items[at];
    // Also wipes pc_label and pc_hidden, so fq_hints_pc has to be called after the add, not
    // before.
    memset(h, 0, sizeof(*h));
    h->action = action;
    fq_hint_glyphs(action, &h->glyph_lo, &h->glyph_hi);
    copy_text(h->text, sizeof(h->text), text);
    h->priority = priority;
    h->clickable = fq_action_clickable(action);
}

void fq_hints_remove(fq_hints* list, uint32_t action) {
    clamp_count(list);
    for (int i = 0; i < list->count; i++) {
        if (list->items[i].action != action) continue;
        // Closes the gap and keeps the order, which moves later hints, so pointers from
        // fq_hints_find no longer match their action.
        memmove(&list->items[i], &list->items[i + 1], sizeof(fq_hint) * (size_t)(list->count - i - 1));
        list->count--;
        return;
    }
}

fq_hint* fq_hints_find(fq_hints* list, uint32_t action) {
    clamp_count(list);
    for (int i = 0; i < list->count; i++)
        if (list->items[i].action == action) return &list->items[i];
    return nullptr;
}

void fq_hints_pc(fq_hints* list, uint32_t action, const char* label, int32_t hidden) {
    clamp_count(list);
    for (int i = 0; i < list->count; i++) {
        fq_hint* h = &list->items[i];
        if (h->action != action) continue;
        // A null label keeps the current one, while hidden is written either way. An action not in
        // the list is ignored.
        if (label) copy_text(h->pc_label, sizeof(h->pc_label), label);
        h->pc_hidden = hidden;
    }
}

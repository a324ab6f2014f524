// The hint bar: the strip at the bottom of the virtual screen listing what
// the buttons do on the current widget screen, as clickable PC button pills
// beside a player label, or in pad mode as button glyphs with their texts
// beside two labels that take turns.
#pragma once
#include <cstdint>

#include "ui/fqui_anim.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_ui.h"

struct fq_ctx;

enum {
    FQ_PC_SLOTS = 6,
    FQ_PC_CAPTION = 28,
    FQ_HINTBAR_LABEL = 16,
    FQ_HINTBAR_MODE_PAD = 0,
    FQ_HINTBAR_MODE_PC = 2,
};

constexpr float FQ_HINTBAR_SWAP_MS = 4000.0f;
constexpr float FQ_PC_PILL_W = 144.0f;
constexpr float FQ_PC_PILL_H = 24.0f;

struct fq_pc_slot {
    int32_t action;
    char caption[FQ_PC_CAPTION];
};

struct fq_hintbar {
    fq_hints hints;  // in display order
    fq_pc_slot slots[FQ_PC_SLOTS];
    int32_t slot_count;
    int32_t mode;  // FQ_HINTBAR_MODE_*
    // Laid-out pills (PC) or hints (pad); a pad layout can hold more than
    // six zero-width hints, so there is room for every hint.
    fq_rect rects[FQ_HINTS_MAX];
    int32_t visible;
    int32_t visible_index[FQ_HINTS_MAX];  // hint indices (pad) or slot indices (PC)
    int32_t hovered;                      // slot under the pointer, -1 none
    fq_anim pill, glow, label_a, label_b;
    char label_a_text[FQ_HINTBAR_LABEL];
    char label_b_text[FQ_HINTBAR_LABEL];
    float swap_timer;  // ms
    int32_t showing;   // 1: label A shown
    float opacity;     // written by the widget layer every frame
    int32_t suppressed;
};

// Geometry of the PC strip.
struct fq_pc_strip {
    float top, bottom;
    fq_rect backing[6];
    float label_x, label_y;
    int32_t extra[2];
};

void fq_hintbar_init(fq_hintbar* bar);
void fq_hintbar_free(fq_hintbar* bar);
void fq_hintbar_set(fq_hintbar* bar, const fq_hints* hints);
void fq_hintbar_layout(fq_hintbar* bar, const fq_ctx* ctx);
void fq_hintbar_update(fq_hintbar* bar, const fq_ctx* ctx, float dt_ms);
void fq_hintbar_draw(fq_hintbar* bar, const fq_ctx* ctx, fq_canvas* cv);
// The action of a clicked pill, else 0; *taken is 1 while the pointer is over a pill.
uint32_t fq_hintbar_pointer(fq_hintbar* bar, fq_ctx* ctx, const fq_pointer_event* ev, int* taken);

// Fills up to six slots from a hint list; returns how many.
int fq_pc_assign(const fq_hints* hints, fq_pc_slot* slots);
int fq_pc_slot_center(int slot, float* out_x, float* out_y);
void fq_pc_pill_geom(int slot, fq_rect* out_rect, float* out_cx, float* out_text_y);
void fq_pc_strip_geom(fq_pc_strip* out);

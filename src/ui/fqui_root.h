// The widget root: a toolkit context, a canvas, a stack of up to 8 screens
// with fade transitions, the hint bar and the application's event ring. It
// routes actions, typed text and pointer events to the top screen and draws
// the stack. Per frame: input as it arrives, fq_ui_update, fq_ui_draw, then
// the caller renders the canvas and drains fq_ui_poll.
#pragma once
#include <cstdint>

#include "ui/fqui_canvas.h"
#include "ui/fqui_hintbar.h"
#include "ui/fqui_ui.h"
#include "ui/fqui_widget.h"

enum {
    FQ_UI_STACK = 8,
    FQ_UI_RING = 32,  // one slot stays free: 31 events fit
};

enum {
    FQ_UI_IDLE = 0,
    FQ_UI_PUSH_PENDING = 1,
    FQ_UI_POP_PENDING = 2,
};

struct fq_ui;
typedef void (*fq_ui_draw_fn)(fq_ui* ui, void* user);

struct fq_ui {
    fq_ctx ctx;  // first: an fq_ui serves wherever an fq_ctx is expected
    fq_canvas canvas;
    fq_screen* stack[FQ_UI_STACK];
    int32_t depth;
    fq_hintbar hintbar;
    uint32_t transition;  // FQ_UI_*
    fq_screen* pending;
    float transition_time;  // ms
    uint32_t hints_hidden;
    fq_event app[FQ_UI_RING];
    uint32_t app_head;
    uint32_t app_tail;
    fq_ui_draw_fn background;
    fq_ui_draw_fn foreground;
    void* draw_user;
};

void fq_ui_init(fq_ui* ui);
// Screens stay the caller's.
void fq_ui_free(fq_ui* ui);
fq_screen* fq_ui_top(const fq_ui* ui);
int fq_ui_busy(const fq_ui* ui);
int fq_ui_poll(fq_ui* ui, fq_event* out);
void fq_ui_push(fq_ui* ui, fq_screen* screen);
void fq_ui_pop(fq_ui* ui);
void fq_ui_action(fq_ui* ui, uint32_t action);
void fq_ui_text(fq_ui* ui, const char* utf8);
void fq_ui_pointer(fq_ui* ui, const fq_pointer_event* ev);
void fq_ui_update(fq_ui* ui, float dt);
void fq_ui_draw(fq_ui* ui);
int fq_ui_hints_visible(const fq_ui* ui);

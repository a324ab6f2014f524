// Widgets and screens of the widget layer: the base record every widget
// kind starts with, its table of operations, and the screen that owns up to
// 56 widgets with keyboard/pad focus, directional navigation, pointer
// capture, drawing with its two tweens and hint collection. The caller owns
// every record; nothing here allocates.
#pragma once
#include <cstdint>

#include "ui/fqui_anim.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_ui.h"

enum {
    FQ_SCREEN_WIDGETS = 56,
};

// Widget flags.
enum : uint32_t {
    W_HIDDEN = 0x1,
    W_DISABLED = 0x2,
    W_NO_NAV = 0x4,
    W_STATIC = 0x8,
    W_CAPTURE = 0x10,
    W_NO_HOVER_FOCUS = 0x20,
};

// Screen flags.
enum : uint32_t {
    FQ_SCREEN_OVERLAY = 0x1,
    FQ_SCREEN_NO_BACK = 0x2,
    FQ_SCREEN_NO_TRANSITION = 0x4,
    FQ_SCREEN_NO_BACK_HINT = 0x8,
};

struct fq_widget;
struct fq_screen;

// Any slot may be null.
struct fq_widget_ops {
    void (*update)(fq_widget* w, fq_ctx* ctx, float dt);
    int (*action)(fq_widget* w, fq_ctx* ctx, uint32_t action);  // nonzero: handled
    int (*pointer)(fq_widget* w, fq_ctx* ctx, const fq_pointer_event* ev);
    void (*draw)(fq_widget* w, const fq_ctx* ctx, fq_canvas* cv);
    void (*focus)(fq_widget* w, fq_ctx* ctx, int gained, fq_screen* screen);
    void (*hints)(fq_widget* w, fq_hints* hints);
    void (*destroy)(fq_widget* w);  // what the widget owns, not its memory
};

// First in every widget record.
struct fq_widget {
    const fq_widget_ops* ops;  // null: inert
    fq_rect rect;
    uint32_t flags;  // W_*
    int32_t id;      // the source of its events
    const char* kind;
    uint32_t focused;
};

typedef void (*fq_screen_draw_fn)(fq_screen* screen, const fq_ctx* ctx, fq_canvas* cv);
typedef void (*fq_screen_update_fn)(fq_screen* screen, fq_ctx* ctx, float dt);
typedef int (*fq_screen_action_fn)(fq_screen* screen, fq_ctx* ctx, uint32_t action);
typedef void (*fq_screen_hints_fn)(fq_screen* screen, fq_hints* hints);

struct fq_screen {
    const char* title;
    fq_widget* widgets[FQ_SCREEN_WIDGETS];  // caller-owned
    int32_t count;
    int32_t focus;  // -1 none
    fq_widget* captured;
    uint32_t flags;  // FQ_SCREEN_*
    fq_hints static_hints;
    void* owner;
    fq_screen_draw_fn draw;  // before the widgets
    fq_screen_update_fn update;
    fq_screen_action_fn action;
    fq_screen_hints_fn hints;
    fq_anim transition;
    fq_anim cover;
    int32_t default_focus;  // -1 none
};

void fq_widget_init(fq_widget* w, const fq_widget_ops* ops, const char* kind, int32_t id, fq_rect rect);
int fq_widget_focusable(const fq_widget* w);

void fq_screen_init(fq_screen* screen, const char* title, uint32_t flags);
void fq_screen_free(fq_screen* screen);
// The new widget's index; a full screen adds nothing and returns the count.
int fq_screen_add(fq_screen* screen, fq_widget* w);
// The focused widget or null.
fq_widget* fq_screen_focused(const fq_screen* screen);
void fq_screen_set_focus(fq_screen* screen, fq_ctx* ctx, int index);
void fq_screen_focus_widget(fq_screen* screen, fq_ctx* ctx, fq_widget* w);
int fq_screen_nav_target(const fq_screen* screen, uint32_t action);
int fq_screen_action(fq_screen* screen, fq_ctx* ctx, uint32_t action);
int fq_screen_pointer(fq_screen* screen, fq_ctx* ctx, const fq_pointer_event* ev);
void fq_screen_update(fq_screen* screen, fq_ctx* ctx, float dt);
void fq_screen_draw(fq_screen* screen, const fq_ctx* ctx, fq_canvas* cv);
void fq_screen_collect_hints(fq_screen* screen, fq_hints* hints);
// Transition alpha x cover alpha.
float fq_screen_alpha(const fq_screen* screen);

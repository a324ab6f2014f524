// Basic widgets of the widget layer: label, panel, button, slider, switcher,
// colour grid, busy indicator, the scroll bar component with its widget and
// the stat bars; the slider picture the options list reuses; and the empty
// movie hook of the scene renderer.
#pragma once
#include <cstdint>

#include "ui/fqui_anim.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_widget.h"

struct fq_ctx;

enum {
    FQ_LABEL_TEXT = 200,
    FQ_BUTTON_CAPTION = 64,
    FQ_SWITCHER_SLOTS = 8,
    FQ_SWITCHER_CAPTION = 24,
    FQ_GRID_CELLS = 64,
    FQ_STATBARS_MAX = 3,
};

enum {
    FQ_BUTTON_MENU = 0,
    FQ_BUTTON_PILL = 1,
    FQ_BUTTON_TEXT = 2,  // any other style draws as plain text
};

struct fq_label {
    fq_widget base;
    char text[FQ_LABEL_TEXT];
    float scale;
    uint32_t colour;
    uint32_t align;  // FQ_TEXT_* flags
    float wrap;
    float leading;         // extra line spacing
    const char* key_name;  // string-table key, null for none
};

struct fq_panel {
    fq_widget base;
    int32_t white;
    float alpha;
};

struct fq_button {
    fq_widget base;
    int32_t style;  // FQ_BUTTON_*
    char caption[FQ_BUTTON_CAPTION];
    fq_anim focus_tween;
    fq_anim glow_tween;
    fq_anim press_tween;
    float text_scale;
    int32_t post_type;  // 0: the activate event
    int32_t post_source;
};

struct fq_slider {
    fq_widget base;
    float value;  // 0..1
    uint32_t vertical;
    int32_t steps;
    uint32_t dragging;
    fq_anim focus_tween;
};

struct fq_switcher {
    fq_widget base;
    uint32_t style;  // 0 light text, else dark
    char captions[FQ_SWITCHER_SLOTS][FQ_SWITCHER_CAPTION];
    int32_t count;
    int32_t index;
    uint32_t wrap;
    fq_anim left_tween;
    fq_anim right_tween;
    float text_x;  // caption offset from the centre
};

struct fq_grid {
    fq_widget base;
    int32_t columns;
    int32_t rows;
    uint32_t* colours;  // columns x rows, owned
    int32_t selected;
    float size[FQ_GRID_CELLS];
    float start_size[FQ_GRID_CELLS];
    float time[FQ_GRID_CELLS];
    float cursor_x, cursor_y;
    fq_anim cursor_tween;
    float pitch;
    float first_x, first_y;  // centre of cell 0
};

struct fq_busy {
    fq_widget base;
    fq_anim arrows[3];
    float phase;  // seconds
    uint32_t spinner_shown;
    uint32_t arrows_shown;
};

struct fq_scroller {
    fq_rect rect;  // the track
    uint32_t vertical;
    int32_t count;     // at least 1
    int32_t position;  // 0..count-1
    int32_t page;      // moved by a click in the trough
    uint32_t arrows;   // arrow badges shown and clickable
    uint32_t dragging;
    fq_anim back_tween;
    fq_anim forward_tween;
    float arrow_distance;  // arrow centres lie this far beyond the track ends
    float arrow_size;      // side of an arrow's click square
    float end_margin;      // the thumb's travel stops this far inside the ends
    uint32_t custom_travel;
    float travel_start, travel_end;
    uint32_t cross_override;
    float cross_pos;
    uint32_t back_hidden;
    uint32_t forward_hidden;
};

// Results of fq_scroller_pointer.
enum {
    FQ_SCROLL_IGNORED = 0,
    FQ_SCROLL_HANDLED = 1,
    FQ_SCROLL_MOVE = 2,  // the owner should move to *out_position
};

struct fq_scroller_widget {
    fq_widget base;
    fq_scroller sc;
};

struct fq_statbars {
    fq_widget base;
    const char* labels[FQ_STATBARS_MAX];  // the caller keeps the strings alive
    float target[FQ_STATBARS_MAX];
    float current[FQ_STATBARS_MAX];
    float start[FQ_STATBARS_MAX];
    float time[FQ_STATBARS_MAX];  // ms since the last change
    int32_t count;
    float spacing;
    uint32_t measured;  // fixed layout under the car selector
};

struct fq_statbar_geom {
    float label_x, label_y;
    float bar_x, bar_y;
    float length, thickness;
};

extern const float STAT_LABEL_X[FQ_STATBARS_MAX];
extern const float STAT_FILL_X0[FQ_STATBARS_MAX];

void fq_label_init(fq_label* label, int32_t id, const char* text, float x, float y, float scale, uint32_t colour,
                   uint32_t align);
void fq_panel_init(fq_panel* panel, int32_t id, fq_rect rect, int32_t white, float alpha);
void fq_button_init(fq_button* button, int32_t id, int32_t style, fq_rect rect, const char* caption);

void fq_slider_init(fq_slider* slider, int32_t id, fq_rect rect, float value);
void fq_slider_set(fq_slider* slider, float value);
float fq_slider_value_at(const fq_slider* slider, float x, float y);
// The slider picture without a widget; tween may be null.
void fq_slider_draw_ex(fq_canvas* cv, fq_rect rect, float value, int vertical, int focused, float alpha,
                       const fq_anim* tween, float thickness, float margin);
void fq_slider_draw_at(fq_canvas* cv, fq_rect rect, float value, int vertical, int focused, float alpha,
                       const fq_anim* tween);

void fq_switcher_init(fq_switcher* sw, int32_t id, float cx, float cy, float width, const char* const* captions,
                      int32_t count);
// 1 when the index changed.
int fq_switcher_step(fq_switcher* sw, fq_ctx* ctx, int direction);

void fq_grid_init(fq_grid* grid, int32_t id, float cx, float cy, int32_t columns, int32_t rows, float pitch);
void fq_grid_select(fq_grid* grid, int32_t index);
uint32_t fq_hsv(float h, float s, float v);

void fq_busy_init(fq_busy* busy, int32_t id, float cx, float cy);

void fq_scroller_init(fq_scroller* sc, fq_rect rect, uint32_t vertical, uint32_t arrows);
void fq_scroller_free(fq_scroller* sc);
void fq_scroller_update(fq_scroller* sc, float dt);
void fq_scroller_set(fq_scroller* sc, int32_t position, int32_t count);
void fq_scroller_blink(fq_scroller* sc, int forward);
float fq_scroller_thumb_pos(const fq_scroller* sc);
void fq_scroller_arrows(const fq_scroller* sc, float* back_x, float* back_y, float* forward_x, float* forward_y);
void fq_scroller_draw(const fq_scroller* sc, fq_canvas* cv, float alpha);
// FQ_SCROLL_*; the component never moves itself (owners call fq_scroller_set).
int fq_scroller_pointer(fq_scroller* sc, const fq_pointer_event* ev, int32_t* out_position);

void fq_scroller_widget_init(fq_scroller_widget* w, int32_t id, fq_rect track, uint32_t vertical, int32_t count);

void fq_statbars_init(fq_statbars* sb, int32_t id, float cx, float cy, const char* const* labels, int32_t count);
void fq_statbars_init_measured(fq_statbars* sb, int32_t id, const char* const* labels, int32_t count);
// values holds count entries.
void fq_statbars_set(fq_statbars* sb, const float* values);
void fq_statbars_geom(const fq_statbars* sb, int32_t index, fq_statbar_geom* out);

// Movies are not played: the scene's movie objects keep their place and
// draw nothing.
void fq_movie_draw(fq_canvas* canvas, const fq_ctx* ctx, fq_rect rect, const char* label);

// Browsing and list widgets laid out at fixed places of the virtual screen:
// the icon strip (a gliding carousel of icons), the car selector (cars of a
// caller's list filtered by category, with stat bars), the options list
// (action, choice and slider rows) and the table (text cells under column
// headings). The options list and the table live in fqui_w_options.cpp.
#pragma once
#include <cstdint>

#include "ui/fqui_anim.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_w_basic.h"
#include "ui/fqui_widget.h"

enum {
    FQ_ICONS_MAX = 24,
    FQ_ICON_NAME = 32,
    FQ_ICONS_TITLE = 48,
    FQ_CARSELECT_MAX = 16,
    FQ_CAR_STATS = 3,
    FQ_OPTIONS_ROWS = 40,
    FQ_OPTION_LABEL = 40,
    FQ_OPTION_CHOICES = 8,
    FQ_OPTION_CHOICE = 20,
    FQ_OPTIONS_CAPTION = 24,
    FQ_OPTIONS_TITLE = 32,
    FQ_TABLE_COLUMNS = 4,
    FQ_TABLE_HEADING = 20,
    FQ_TABLE_ROWS = 32,
    FQ_TABLE_CELL = 24,
};

// Option row types (1 and 2 behave alike).
enum {
    FQ_ROW_ACTION = 0,
    FQ_ROW_CHOICE = 1,
    FQ_ROW_CHOICE_ALT = 2,
    FQ_ROW_SLIDER = 3,
};

// --- icon strip -------------------------------------------------------------------

struct fq_icon_entry {
    char name[FQ_ICON_NAME];
    int32_t symbol;   // kit symbol number drawn when there is no texture
    int32_t locked;
    int32_t value;    // reported in events
    int32_t texture;  // canvas texture word (library index + 1); 0 or less: none
};

struct fq_icons {
    fq_widget base;
    fq_icon_entry entries[FQ_ICONS_MAX];
    int32_t count;
    int32_t selected;
    float scroll;   // displayed position, gliding toward selected
    uint32_t wrap;  // circular mode; every add clears it
    char title[FQ_ICONS_TITLE];
    fq_scroller bar;  // its back and forward hidden flags are the strip's arrows
    fq_anim highlight_tween;
    fq_anim left_tween;
    fq_anim right_tween;
    fq_anim locked_tween;
};

// One icon's placement: centre, size and fade.
struct fq_icon_pos {
    int32_t index;
    float x, y, w, h;
    float alpha;
};

struct fq_icons_geom {
    fq_rect highlight;          // the selected icon
    fq_rect neighbour[2];       // selected - 1 and selected + 1
    int32_t has_neighbour[2];
    fq_rect ring;
    float arrow_y, left_x, right_x;
    int32_t left_shown, right_shown;
    fq_rect strip;
    fq_rect track;
    float thumb_x;
    float name_x, name_y;
};

void fq_icons_init(fq_icons* strip, int32_t id, const char* title);
// The new entry's index, -1 when 24 exist.
int fq_icons_add(fq_icons* strip, const char* name, int32_t symbol, int32_t locked, int32_t value);
void fq_icons_select(fq_icons* strip, int32_t index);
void fq_icon_place(float scroll, int32_t index, float cx, float y, fq_icon_pos* out);
void fq_icons_layout(int32_t count, int32_t selected, fq_icons_geom* out);
float fq_icons_thumb_x(int32_t count, int32_t index);
float fq_icons_thumb_xf(int32_t count, float position);

// --- car selector -----------------------------------------------------------------

// An entry of the caller's car list.
struct fq_car_entry {
    const char* name;
    float stats[FQ_CAR_STATS];  // acceleration, top speed, handling in 0..1
    int32_t category;
};

struct fq_carselect {
    fq_widget base;
    const fq_car_entry* cars;  // not owned
    int32_t car_count;
    int32_t filtered[FQ_CARSELECT_MAX];  // car indices
    int32_t filtered_count;
    int32_t position;  // index into filtered
    fq_switcher filter;
    fq_statbars stats;
    fq_anim left_tween;
    fq_anim right_tween;
    fq_scroller bar;  // its back and forward hidden flags follow the position
};

struct fq_carselect_geom {
    int32_t left_shown, right_shown;
    float left_x, right_x, arrow_y;
    float thumb_x, thumb_y;
    fq_rect track;
    fq_rect preview;
    float name_x, name_y;
};

// The filter captions go to the embedded switcher (index 0 takes every car,
// k > 0 the cars of category k - 1).
void fq_carselect_init(fq_carselect* cs, int32_t id, const fq_car_entry* cars, int32_t car_count,
                       const char* const* filters, int32_t filter_count);
void fq_carselect_layout(const fq_carselect* cs, fq_carselect_geom* out);
// The car index at the position, -1 without cars.
int32_t fq_carselect_car(const fq_carselect* cs);

// --- options list -----------------------------------------------------------------

struct fq_option_row {
    char label[FQ_OPTION_LABEL];
    int32_t type;  // FQ_ROW_*
    char choices[FQ_OPTION_CHOICES][FQ_OPTION_CHOICE];
    int32_t choice_count;
    int32_t choice;
    float slider;  // 0..1
    int32_t disabled;
    int32_t value;  // the caller's, reported in events
    float highlight;  // 80 at rest, up to 200
};

struct fq_options {
    fq_widget base;
    fq_option_row rows[FQ_OPTIONS_ROWS];
    int32_t count;
    int32_t selected;
    int32_t first;    // first visible row
    int32_t visible;  // rows shown at a time
    fq_scroller bar;
    fq_anim row_tween;
    fq_anim left_tween;
    fq_anim right_tween;
    int32_t dragging;  // row whose slider is dragged, -1 none
    char left_caption[FQ_OPTIONS_CAPTION];
    char right_caption[FQ_OPTIONS_CAPTION];
    int32_t style;  // 0 plain, 1 remapping page
    char title[FQ_OPTIONS_TITLE];
};

struct fq_option_geom {
    float text_y;
    fq_rect highlight;
    float label_x, label_scale;
    float value_x, value_scale;
    float left_x, right_x, arrow_y;
    fq_rect slider;
    float slider_x0, slider_x1;  // the slider's active span
    float centre_y;
};

void fq_options_init(fq_options* list, int32_t id);
// The new row's index, -1 when 40 exist; choices may be null.
int fq_options_add(fq_options* list, const char* label, int32_t type, int32_t value, const char* const* choices,
                   int32_t count);
void fq_options_set_disabled(fq_options* list, int32_t index, int32_t disabled);
void fq_options_set_style(fq_options* list, int32_t style);
void fq_options_row_geom(const fq_options* list, int32_t visible_row, fq_option_geom* out);
float fq_options_thumb_y(const fq_options* list);

// --- table ------------------------------------------------------------------------

struct fq_table {
    fq_widget base;
    char headings[FQ_TABLE_COLUMNS][FQ_TABLE_HEADING];
    float column_x[FQ_TABLE_COLUMNS];
    int32_t column_align[FQ_TABLE_COLUMNS];  // FQ_TEXT_* flags; vertical centring is added
    int32_t column_count;
    char cells[FQ_TABLE_ROWS][FQ_TABLE_COLUMNS][FQ_TABLE_CELL];
    int32_t count;
    int32_t selected;
    int32_t first;
    int32_t visible;
    fq_scroller bar;
    fq_anim row_tween;
};

void fq_table_init(fq_table* table, int32_t id);
void fq_table_column(fq_table* table, const char* heading, float x, int32_t align);
// The new row's index, -1 when 32 exist; null cells are empty.
int fq_table_add_row(fq_table* table, const char* c0, const char* c1, const char* c2, const char* c3);

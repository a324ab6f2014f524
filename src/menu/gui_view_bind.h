// The pause screen's and the options hub's carousels, and the options list
// screens, bound to their packages' named objects and kept in step with
// their models every frame. Only node properties, texts, textures and
// visibility are written; the packages' own scripts animate around them.
#pragma once
#include <cstdint>

#include "menu/gui_carousel.h"
#include "menu/gui_layout.h"

struct gv_screen;
struct options_menu;

enum {
    GV_SLOTS = 10,
    GV_LIST_ROWS = 25,
    GV_SLIDER_TEXT = 16,
};

constexpr char GV_ROW_ARROW_NAME[] = "K9_Menu_Arrow_White";
enum : uint32_t {
    GV_ROW_ARROW_TEXTURE = 0x9943D584u,
    GV_HIDDEN_STRING_KEY = 0xC90DC4ABu,
    GV_BACK_KEY = 0x933DD695u,
    GV_SELECT_KEY = 0x8202C364u,
};

struct carousel_item {
    int32_t texture;  // texture library index + 1; 0 none
    const char* caption;
};

struct carousel_binding {
    gv_screen* screen;
    int32_t slots[GV_SLOTS];
    int32_t slot_count;
    int32_t master, title, header, back, select, backing, handle, arrow_left, arrow_right;
    int32_t alpha[GV_SLOTS];
    int32_t step;
    int32_t bound;
};

// Node sets of one list row, in the order of their name formats.
enum {
    GV_ROW_NAME,
    GV_ROW_DATA,
    GV_ROW_LEFT,
    GV_ROW_RIGHT,
    GV_ROW_BACKING,
    GV_ROW_SLIDER_BASE,
    GV_ROW_SLIDER_KNOB,
    GV_ROW_SLIDER_HANDLE,
    GV_ROW_SLIDER_VALUE,
    GV_ROW_SLIDER_BEG,
    GV_ROW_SLIDER_END,
    GV_ROW_OBJECTS,
};

struct list_row_nodes {
    int32_t nodes[GV_ROW_OBJECTS];
    int32_t parked;
    char slider_text[GV_SLIDER_TEXT];
    float unhighlight_ms;
};

struct list_binding {
    gv_screen* screen;
    list_row_nodes rows[GV_LIST_ROWS];
    int32_t last_row;  // highest row number with objects
    gl_anchors anchors;
    int32_t header, header2, backing, handle, scroll1, scroll2, end1, end2;
    int32_t arrow_texture;
    int32_t host_kind, options_screen;
    int32_t focus;
    int32_t step_count, exit_count, dialog_count;
    int32_t bound;
};

int gv_carousel_bind(carousel_binding* b, gv_screen* screen, gc_carousel* carousel);
void gv_carousel_apply(carousel_binding* b, const gc_carousel* carousel, const carousel_item* items, int count,
                       const char* title, int step, int direction);
int gv_list_bind(list_binding* b, gv_screen* screen, const options_menu* menu);
void gv_list_sync(list_binding* b, const options_menu* menu, float dt_ms);

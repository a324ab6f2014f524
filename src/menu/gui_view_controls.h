// The Controls screen package bound to the controls screen model: a device
// selector, two column headers, up to 20 rows of an action name and two
// binding cells, the instruction line and a scrollbar.
#pragma once
#include <cstdint>

struct controls_model;
struct gv_screen;

enum {
    GV_CTL_ROWS = 20,
    GV_CTL_MIN_ROWS = 18,
    GV_CTL_CELL_LEN = 24,
};

enum : uint32_t {
    GV_CTL_TITLE_KEY = 0x04DC6DB5u,
    GV_CTL_COLUMN1_KEY = 0x1B15F53Cu,
    GV_CTL_COLUMN2_KEY = 0x37E740E0u,
    GV_CTL_SELECTOR = 0x4E11CF90u,
    GV_CTL_ARROW1 = 0xD1CDA594u,
    GV_CTL_ARROW2 = 0x9345E4A7u,
    GV_CTL_HEADER1 = 0x666593C4u,
    GV_CTL_HEADER2 = 0x59ABA1E8u,
    GV_CTL_HANDLE = 0x3FBB7A4Eu,
};

struct controls_row_nodes {
    int32_t name, cell1, cell2, backing;
    int32_t parked;
    float unhighlight_ms;
    char text1[GV_CTL_CELL_LEN];
    char text2[GV_CTL_CELL_LEN];
};

struct controls_binding {
    gv_screen* screen;
    controls_row_nodes rows[GV_CTL_ROWS];
    int32_t row_count;
    int32_t header, selector, arrow1, arrow2, column1, column2, instructions;
    int32_t backing, handle, scroll1, scroll2;
    float label_left, table_top, pitch, cell_left[2], cell_width, title_width;
    int32_t focus_row, focus_column, selector_highlight, scroll;
    int32_t rowset_count, device_count, scroll_count, capture_count;
    int32_t capturing;
    int32_t bound;
};

int gv_controls_bind(controls_binding* b, gv_screen* screen, const controls_model* model);
void gv_controls_sync(controls_binding* b, const controls_model* model, float dt_ms);

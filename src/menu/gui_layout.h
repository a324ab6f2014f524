// List layout of the options screens on the centred 640x480 canvas: row
// and data boxes, arrows, sliders, the scroll tab, and the pixel map of a
// letterboxed window. Pure arithmetic.
#pragma once
#include <cstdint>

struct gl_anchors {
    float label_x, label_y, label_width, pitch;          // label box top left, width, row pitch
    float data_x, data_y, data_width, data_height;       // data box top left and size
};

struct gl_point {
    float x, y;
};

struct gl_slider_geom {
    float knob_x, knob_y;
    float fill_x, fill_y, fill_width;
    float track_width;
};

struct gl_px {
    float scale, cx, cy;
};

gl_anchors gl_anchors_from_centres(float label_cx, float label_cy, float label_width, float pitch, float data_cx,
                                   float data_cy, float data_width, float data_height);
float gl_row_top(const gl_anchors* a, int i);
float gl_data_top(const gl_anchors* a, int i);
float gl_data_cx(const gl_anchors* a);
float gl_label_centre_x(const gl_anchors* a);
float gl_row_pitch(const gl_anchors* a);
gl_point gl_label_tl(const gl_anchors* a, int i);
gl_point gl_backing_pos(const gl_anchors* a, int i);
gl_point gl_left_arrow_tl(const gl_anchors* a, int i, float arrow_width);
gl_point gl_right_arrow_tl(const gl_anchors* a, int i);
gl_point gl_slider_base_tl(const gl_anchors* a, int i, float base_width);
void gl_slider(gl_slider_geom* out, float bx, float by, float w, float h, float knob_h, float fill);
float gl_scroll_tab_y(float backing_cy, float backing_h, int position, int count);
int32_t gl_scroll_visible(int count);

gl_px gl_px_map(float width, float height);
gl_point gl_px_point(const gl_px* m, float x, float y);
float gl_px_len(const gl_px* m, float v);

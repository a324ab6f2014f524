/*
 * Places list rows, arrows, sliders and the scroll tab from one set of anchors. Box centres are
 * first turned into top left corners; the row helpers then step down from these by i pitches, with
 * label and data boxes sharing the pitch. The pixel map scales canvas points and shifts them to
 * the middle of the window.
 */
#include "menu/gui_layout.h"

#include <algorithm>

gl_anchors gl_anchors_from_centres(float label_cx, float label_cy, float label_width, float pitch, float data_cx,
                                   float data_cy, float data_width, float data_height) {
    gl_anchors a;
    a.label_x = label_cx - label_width / 2;
    a.label_y = label_cy - pitch / 2;
    a.label_width = label_width;
    a.pitch = pitch;
    a.data_x = data_cx - data_width / 2;
    a.data_y = data_cy - data_height / 2;
    a.data_width = data_width;
    a.data_height = data_height;
    return a;
}

float gl_row_top(const gl_anchors* a, int i) { return a->label_y + (float)i * a->pitch; }
float gl_data_top(const gl_anchors* a, int i) { return a->data_y + (float)i * a->pitch; }
float gl_data_cx(const gl_anchors* a) { return a->data_x + a->data_width / 2; }
float gl_label_centre_x(const gl_anchors* a) { return a->label_x + a->label_width / 2; }
float gl_row_pitch(const gl_anchors* a) { return a->pitch; }

gl_point gl_label_tl(const gl_anchors* a, int i) { return {a->label_x, gl_row_top(a, i)}; }

gl_point gl_backing_pos(const gl_anchors* a, int i) { return {a->label_x + 276, gl_row_top(a, i) + 10}; }

gl_point gl_left_arrow_tl(const gl_anchors* a, int i, float arrow_width) {
    return {a->data_x - arrow_width, gl_data_top(a, i)};
}

gl_point gl_right_arrow_tl(const gl_anchors* a, int i) { return {a->data_x + a->data_width, gl_data_top(a, i)}; }

gl_point gl_slider_base_tl(const gl_anchors* a, int i, float base_width) {
    return {a->data_x + a->data_width / 2 - base_width / 2, gl_data_top(a, i)};
}

// The track is the base less 46 at both ends: a base 292 wide has a track of 200, and a fill of
// 0.25 puts the knob 96 right of bx. fill is not clamped, so a value outside 0 to 1 leaves the
// track.
void gl_slider(gl_slider_geom* out, float bx, float by, float w, float h, float knob_h, float fill) {
    float track = w - 92;
    out->knob_x = bx + 46 + fill * track;
    out->knob_y = by + h / 2 - 1;
    out->fill_x = bx + 46;
    out->fill_y = by + h / 2 - knob_h / 2 + 1;
    out->fill_width = fill * track;
    out->track_width = track;
}

// position counts from 1. With centre 0, height 282 and 5 rows the tab runs from -133 to 133, and
// position 3 gives 0.
float gl_scroll_tab_y(float backing_cy, float backing_h, int position, int count) {
    float y0 = backing_cy - backing_h / 2 + 8;
    if (count < 2) return y0;
    return y0 + (float)(position - 1) * (backing_h - 16) / (float)(count - 1);
}

int32_t gl_scroll_visible(int count) { return count > 1; }

gl_px gl_px_map(float width, float height) {
    // Negated comparisons, so that NaN is turned away as well.
    if (!(width > 0) || !(height > 0)) return {0, 0, 0};
    // The smaller ratio keeps the whole canvas inside the window: 1920x1080 gives 2.25, not 3.
    return {std::min(width / 640.0f, height / 480.0f), width / 2, height / 2};
}

gl_point gl_px_point(const gl_px* m, float x, float y) { return {m->scale * x + m->cx, m->scale * y + m->cy}; }

float gl_px_len(const gl_px* m, float v) { return m->scale * v; }

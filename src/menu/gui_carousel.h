// The horizontal carousel of the pause screen and the options hub: slot
// geometry on the centred 640x480 canvas, selection over disabled entries,
// the scroll tween, edge fade, the tab, arrows and pointer hits.
#pragma once
#include <cstdint>

enum { GC_MAX_ENTRIES = 10 };

// Carousel geometry shared with the binding layer.
#define GC_SLOT_PITCH 158.0f
#define GC_SELECTED_W 118.0f
#define GC_SELECTED_H 59.0f
#define GC_SLOT_W 94.4f
#define GC_SLOT_H 47.2f
#define GC_VISIBLE_HALF 240.0f
#define GC_TWEEN_S 0.3f
#define GC_DEFAULT_TRACK 562.0f

struct gc_carousel {
    float master_x, master_y;  // centre of the selected slot
    float tab_x, tab_y;        // tab track centre
    float track_width;
    int32_t count;
    int32_t selected;
    int32_t disabled[GC_MAX_ENTRIES];
    float scroll;
    float tween_start;
    float tween_target;
    float tween_velocity;
    float tween_elapsed;  // seconds
    int32_t tweening;
    int32_t fade;  // edge fade enabled
};

struct gc_slot_box {
    float x, y, width, height;  // centre and size
    int32_t visible;
};

void gc_init(gc_carousel* c, float track_width);
void gc_set_master(gc_carousel* c, float x, float y);
int32_t gc_set_entries(gc_carousel* c, int count, const int32_t* disabled);
int32_t gc_snap_to(gc_carousel* c, int index);
int32_t gc_step(gc_carousel* c, int direction);
void gc_update(gc_carousel* c, float dt_seconds);
void gc_enable_fade(gc_carousel* c, int on);

gc_slot_box gc_slot(const gc_carousel* c, int i);
int32_t gc_alpha(const gc_carousel* c, int i);
float gc_fade_factor(const gc_carousel* c, int i);
int32_t gc_tab_visible(const gc_carousel* c);
float gc_tab_x(const gc_carousel* c);
int32_t gc_left_arrow_visible(const gc_carousel* c);
int32_t gc_right_arrow_visible(const gc_carousel* c);

// 0, 1 (a left step is possible) or 2 (a right step is possible); the
// caller steps.
int32_t gc_pointer_press(const gc_carousel* c, uint32_t* press, float x, float y);
// 3 on a click of the selected slot, else 0.
int32_t gc_pointer_release(const gc_carousel* c, uint32_t* press, float x, float y);

int32_t gc_tweening(const gc_carousel* c);
float gc_scroll_value(const gc_carousel* c);
int32_t gc_arrow_at(float x, float y);  // -1 left arrow, 1 right arrow, 0 none
int32_t gc_slot_hit(float cx, float cy, float x, float y);

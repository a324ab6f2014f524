/*
 * Keeps a row of slots scrolled so that the selected entry sits at the master position. gc_init
 * comes first, then gc_set_entries picks a starting selection; gc_step moves it past disabled
 * entries and starts a tween, which gc_update advances each frame. The geometry, fade and tab
 * functions only read this state. Pointer functions report what was hit and leave the selection to
 * the caller, with the press flag kept outside the carousel.
 */
#include "menu/gui_carousel.h"

#include <cmath>
#include <cstring>

namespace {

// Pointer bands of the two arrows as the packages draw them.
constexpr float k_arrow_y0 = -25.771f, k_arrow_y1 = 0.233f;
constexpr float k_left_x0 = -263.293f, k_left_x1 = -237.289f;
constexpr float k_right_x0 = 246.138f, k_right_x1 = 272.142f;
constexpr float k_fade_ramp = 94.4f;

// Entry i lies i pitches to the right, so the row moves left by as much: entry 3 gives -474.
float target_of(int selection) { return -GC_SLOT_PITCH * (float)selection; }

// Value and velocity of the running tween at its elapsed time.
void tween_state(const gc_carousel* c, float* value, float* velocity) {
    float e = c->tween_elapsed;
    float s = e < 0 ? 0.0f : std::fmin(e / GC_TWEEN_S, 1.0f);
    float p0 = c->tween_start, p1 = c->tween_target, v0 = c->tween_velocity;
    float s2 = s * s, s3 = s2 * s;
    // A cubic Hermite curve from p0 to p1 that starts at velocity v0 and ends at rest. From 0 to
    // -158 with v0 zero, half the time gives -79.
    float v = (2 * s3 - 3 * s2 + 1) * p0 + (s3 - 2 * s2 + s) * GC_TWEEN_S * v0 + (3 * s2 - 2 * s3) * p1;
    if (e < 0) v = p0;
    *value = v;
    *velocity = ((3 * s2 - 4 * s + 1) * GC_TWEEN_S * v0 + (6 * s2 - 6 * s) * p0 + (6 * s - 6 * s2) * p1) / GC_TWEEN_S;
}

}  // namespace

void gc_init(gc_carousel* c, float track_width) {
    std::memset(c, 0, sizeof(*c));
    c->master_x = 0.388f;
    c->master_y = -14.296f;
    c->tab_x = 3.0f;
    c->tab_y = -52.0f;
    // A zero or negative width selects the default track.
    c->track_width = track_width > 0 ? track_width : GC_DEFAULT_TRACK;
}

void gc_set_master(gc_carousel* c, float x, float y) {
    c->master_x = x;
    c->master_y = y;
}

int32_t gc_set_entries(gc_carousel* c, int count, const int32_t* disabled) {
    if (count < 0) count = 0;
    if (count > GC_MAX_ENTRIES) count = GC_MAX_ENTRIES;
    c->count = count;
    std::memset(c->disabled, 0, sizeof(c->disabled));
    for (int i = 0; disabled && i < count; ++i) c->disabled[i] = disabled[i] != 0;
    int sel = 0;
    if (count >= 2) {
        // The first enabled entry is chosen, and the last one when all are disabled. With a single
        // entry, index 0 is selected even if it is disabled.
        sel = count - 1;
        for (int i = 0; i < count; ++i)
            if (!c->disabled[i]) {
                sel = i;
                break;
            }
    }
    c->selected = sel;
    c->scroll = c->tween_start = c->tween_target = target_of(sel);
    c->tween_velocity = 0;
    c->tween_elapsed = 0;
    c->tweening = 0;
    return sel;
}

int32_t gc_snap_to(gc_carousel* c, int index) {
    int sel = index;
    // The upper limit is applied first, so an empty carousel turns -1 into 0. Disabled entries are
    // not skipped here.
    if (sel > c->count - 1) sel = c->count - 1;
    if (sel < 0) sel = 0;
    c->selected = sel;
    c->scroll = c->tween_start = c->tween_target = target_of(sel);
    c->tween_velocity = 0;
    c->tween_elapsed = 0;
    c->tweening = 0;
    return sel;
}

int32_t gc_step(gc_carousel* c, int direction) {
    if (c->count <= 0 || direction == 0) return 0;
    int d = direction > 0 ? 1 : -1;
    int i = c->selected + d;
    while (i >= 0 && i < c->count && c->disabled[i]) i += d;
    // No enabled entry lies that way, so the selection and a running tween stay as they are.
    if (i < 0 || i >= c->count) return 0;
    // A step during a tween starts from the current position and velocity, so the row turns or
    // speeds on without a jump.
    float value = c->scroll, velocity = 0;
    if (c->tweening) tween_state(c, &value, &velocity);
    c->selected = i;
    c->tween_start = value;
    c->tween_velocity = velocity;
    c->tween_target = target_of(i);
    c->tween_elapsed = 0;
    c->tweening = 1;
    return 1;
}

void gc_update(gc_carousel* c, float dt_seconds) {
    if (!c->tweening) return;
    if (dt_seconds > 0) c->tween_elapsed += dt_seconds;
    if (c->tween_elapsed >= GC_TWEEN_S) {
        c->tweening = 0;
        // Lands exactly on the target, free of rounding from the curve.
        c->scroll = c->tween_target;
        return;
    }
    float velocity;
    tween_state(c, &c->scroll, &velocity);
}

void gc_enable_fade(gc_carousel* c, int on) { c->fade = on != 0; }

gc_slot_box gc_slot(const gc_carousel* c, int i) {
    gc_slot_box b{};
    if (i < 0 || i >= c->count) return b;
    // With entry 2 selected and at rest, scroll is -316: slot 2 falls on master_x and slot 3 lies
    // 158 to its right.
    b.x = c->master_x + GC_SLOT_PITCH * (float)i + c->scroll;
    b.y = c->master_y;
    b.width = i == c->selected ? GC_SELECTED_W : GC_SLOT_W;
    b.height = i == c->selected ? GC_SELECTED_H : GC_SLOT_H;
    b.visible = std::fabs(b.x - c->master_x) <= GC_VISIBLE_HALF;
    return b;
}

float gc_fade_factor(const gc_carousel* c, int i) {
    float x = (i >= 0 && i < c->count) ? gc_slot(c, i).x : 0.0f;
    float lo = c->master_x - GC_VISIBLE_HALF, hi = c->master_x + GC_VISIBLE_HALF;
    if (x < lo || x > hi) return 0.0f;
    // Rises linearly from the edge: a slot centre 47.2 inside it gets 0.5.
    if (x < lo + k_fade_ramp) return (x - lo) / k_fade_ramp;
    if (x > hi - k_fade_ramp) return (hi - x) / k_fade_ramp;
    return 1.0f;
}

int32_t gc_alpha(const gc_carousel* c, int i) {
    if (!c->fade) return 255;
    // A disabled entry is dimmed only while fading is on; halfway up the ramp its alpha is 75.
    float base = (i >= 0 && i < c->count && c->disabled[i]) ? 150.0f : 255.0f;
    return (int32_t)(base * gc_fade_factor(c, i));
}

int32_t gc_tab_visible(const gc_carousel* c) { return c->count > 1; }

float gc_tab_x(const gc_carousel* c) {
    float x0 = c->tab_x - c->track_width / 2 + 8;
    if (c->count < 2) return x0;
    // The tab travels the track less 8 at each end. With the initial tab_x of 3, a 562 track and
    // three entries, it stands at -270, 3 and 276.
    return x0 + (float)c->selected * (c->track_width - 16) / (float)(c->count - 1);
}

int32_t gc_left_arrow_visible(const gc_carousel* c) { return c->count >= 2 && c->selected > 0; }

int32_t gc_right_arrow_visible(const gc_carousel* c) { return c->count >= 2 && c->selected < c->count - 1; }

int32_t gc_arrow_at(float x, float y) {
    if (!(y >= k_arrow_y0 && y <= k_arrow_y1)) return 0;
    if (x >= k_left_x0 && x <= k_left_x1) return -1;
    if (x >= k_right_x0 && x <= k_right_x1) return 1;
    return 0;
}

int32_t gc_slot_hit(float cx, float cy, float x, float y) {
    return std::fabs(x - cx) <= GC_SELECTED_W / 2 && std::fabs(y - cy) <= GC_SELECTED_H / 2;
}

// A left or right step is possible when an enabled entry lies that way.
static int32_t can_step(const gc_carousel* c, int d) {
    // Looks past disabled neighbours, just as gc_step does, so a reported step is one that gc_step
    // can make.
    for (int i = c->selected + d; i >= 0 && i < c->count; i += d)
        if (!c->disabled[i]) return 1;
    return 0;
}

int32_t gc_pointer_press(const gc_carousel* c, uint32_t* press, float x, float y) {
    // Arrows are tested before the slot, and a press on one clears the flag so its release cannot
    // count as a click.
    int arrow = gc_arrow_at(x, y);
    if (arrow != 0) {
        *press = 0;
        if (arrow < 0) return can_step(c, -1) ? 1 : 0;
        return can_step(c, 1) ? 2 : 0;
    }
    *press = (c->count > 0 && gc_slot_hit(c->master_x, c->master_y, x, y)) ? 1u : 0u;
    return 0;
}

int32_t gc_pointer_release(const gc_carousel* c, uint32_t* press, float x, float y) {
    // The flag is used up by any release, so a click needs both press and release on the selected
    // slot.
    uint32_t was = *press;
    *press = 0;
    if (was && c->count > 0 && gc_slot_hit(c->master_x, c->master_y, x, y)) return 3;
    return 0;
}

int32_t gc_tweening(const gc_carousel* c) { return c->tweening; }

float gc_scroll_value(const gc_carousel* c) { return c->scroll; }

// The gauge maths of the HUD: pure functions of a frame's live values. Every
// double that is infinite or NaN counts as invalid and is never passed on.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hud/hud_asset.h"

// Turns speeds, gears, money, revs and elapsed times into the text, needle angles, colours and
// positions that a HUD draws, and packs glyphs into an atlas. No function keeps state between
// calls: the shift timer lives in a struct the caller owns, and results are returned or written to
// the caller's buffers. Screen placement works in a 640 by 480 layout that is scaled to the
// viewport. ha_glyph_atlas hands out heap memory, which ha_glyph_atlas_free releases. From the
// bank, redline, shift and level functions, -1 means the item was wanted but its data is unusable,
// while 0 means there is nothing to show.
static inline bool fin(double x) { return std::isfinite(x); }

// ---------------------------------------------------------------------------
// Texts

int ha_speed(double speed_ms, int metric, char* buf) {
    if (!buf) return 0;
    buf[0] = 0;
    // The sign is dropped, so reversing reads like driving forwards. The cast below truncates:
    // 27.7 m/s gives 99.72 and shows as 99.
    const double v = fabs(speed_ms) * (metric ? 3.6 : 2.237);
    // Tested before the cast, because converting a double beyond the int range is undefined.
    if (!fin(v) || v > 2147483647.0) return 0;
    snprintf(buf, HA_TEXT_BUF, "%d", (int)v);
    return 1;
}

int ha_gear(int gear, char* buf) {
    if (!buf) return 0;
    buf[0] = 0;
    if (gear < -1) return 0;
    if (gear == -1)
        snprintf(buf, HA_TEXT_BUF, "R");
    else if (gear == 0)
        snprintf(buf, HA_TEXT_BUF, "N");
    else
        snprintf(buf, HA_TEXT_BUF, "%d", gear);
    return 1;
}

// Puts a separator wherever a multiple of three digits is still to come. For 1234567 n is 7, so
// separators go in at i = 1 and i = 4. A separator of 0 leaves the digits ungrouped. The largest
// amount has 19 digits and 6 separators, so with the terminator buf needs 26 bytes.
int ha_cash(int shown, int available, int suppressed, long long amount, char separator, char* buf) {
    if (!buf) return 0;
    buf[0] = 0;
    if (!shown || !available || suppressed || amount < 0) return 0;
    char digits[24];
    const int n = snprintf(digits, sizeof digits, "%lld", amount);
    int o = 0;
    for (int i = 0; i < n; i++) {
        if (separator && i > 0 && (n - i) % 3 == 0) buf[o++] = separator;
        buf[o++] = digits[i];
    }
    buf[o] = 0;
    return 1;
}

// The visibility tests come first, so a hidden panel never reports a bad amount. ha_cash is called
// with its own gates open, since they have been tested here.
int ha_bank(int shown, int available, int hidden, long long amount, char separator, int resolved, char* buf) {
    if (!buf) return 0;
    buf[0] = 0;
    if (hidden || !shown || !available) return 0;
    if (amount < 0 || !resolved) return -1;
    return ha_cash(1, 1, 0, amount, separator, buf) ? 1 : -1;
}

double ha_text_start(double x, double scale, int justification, double width) {
    double r = x;
    if (justification & 1)
        r = x - width * scale / 2;
    else if (justification & 2)
        r = x - width * scale;
    return fin(r) ? r : 0;
}

// ---------------------------------------------------------------------------
// Gauges

double ha_scale(double max_rpm) {
    if (!fin(max_rpm) || max_rpm <= 0) return 10500;
    // Picks the smallest dial that holds max_rpm: 8000 gives 8500, and so does exactly 8500. The
    // result is always positive, so callers can divide by it.
    static const double tiers[] = {7500, 8500, 9500, 10500};
    for (double t : tiers)
        if (t >= max_rpm) return t;
    return 10500;
}

static double usable_max(double max_rpm) { return fin(max_rpm) && max_rpm > 0 ? max_rpm : ha_scale(max_rpm); }

// The clamp uses the car's own maximum, but the angle is measured on the dial from ha_scale. With
// max_rpm 8000 the dial is 8500, so 4250 rpm lies at 117.5 degrees and the needle stops at about
// 221.2.
double ha_rpm_angle(double rpm, double max_rpm) {
    const double tier = ha_scale(max_rpm), full = usable_max(max_rpm);
    const double r = fin(rpm) && rpm > 0 ? rpm : 0;
    return (r < full ? r : full) * 235.0 / tier;
}

double ha_indicated_rpm(double rpm, double max_rpm) {
    const double m = usable_max(max_rpm);
    const double r = fin(rpm) && rpm > 0 ? rpm : 0;
    return r < m ? r : m;
}

// The angle is a share of max_rpm itself, so 6000 of 8000 gives 176.25 degrees. A negative redline
// counts as 0, and one at or above max_rpm leaves nothing to mark.
int ha_redline(int enabled, int available, double redline_rpm, int max_rpm, double* out_angle) {
    if (out_angle) *out_angle = 0;
    if (!enabled || !available) return 0;
    if (!fin(redline_rpm) || max_rpm <= 0) return -1;
    const double r = redline_rpm < 0 ? 0 : redline_rpm;
    if (r >= max_rpm) return 0;
    if (out_angle) *out_angle = r * 235.0 / max_rpm;
    return 1;
}

int ha_shift(int enabled, int available, double shift_rpm, int gear, double rpm, double max_rpm) {
    if (!enabled || !available) return 0;
    if (!fin(shift_rpm) || shift_rpm <= 0) return -1;
    // The indicated revs are capped at the maximum, so a shift point above a valid max_rpm never
    // lights. Neutral and reverse are excluded by gear > 0.
    return gear > 0 && shift_rpm <= ha_indicated_rpm(rpm, max_rpm) ? 1 : 0;
}

int ha_shift_mode(int enabled, int available, double shift_rpm, int gear, double rpm, double max_rpm, int mode,
                  int mode2_allowed) {
    if (mode == 2 && !mode2_allowed) return 0;
    return ha_shift(enabled, available, shift_rpm, gear, rpm, max_rpm);
}

// Returns 1 for a gauge that shows but is empty, and 2 when out_angle holds an angle. The level is
// clamped to 0..1 and interpolated: start 30, end 130 and level 0.25 give 55.
int ha_nos_level(int enabled, int fitted, int available, double level, double start, double end, double* out_angle) {
    if (out_angle) *out_angle = 0;
    if (!enabled || !fitted || !available) return 0;
    if (!fin(level) || !fin(start) || !fin(end)) return -1;
    const double l = level < 0 ? 0 : level > 1 ? 1 : level;
    if (l == 0) return 1;
    const double a = start + (end - start) * l;
    if (!fin(a)) return -1;
    if (out_angle) *out_angle = a;
    return 2;
}

// Snaps a rotation, held as a quaternion in x, y, z, w order, to a rest pose. A turn purely about
// z becomes the identity, which drops its angle, while a half turn purely about x or y is kept as
// an exact unit quaternion. Any other rotation returns 0 and is left as it was.
int ha_needle_calibrate(hud_package_object* object) {
    if (!object) return 0;
    const double x = object->rotation[0], y = object->rotation[1], z = object->rotation[2], w = object->rotation[3];
    const double len = sqrt(x * x + y * y + z * z + w * w);
    if (!fin(len) || len < 1e-8) return 0;
    // Dividing by the length makes the tolerance relative, so an unnormalised quaternion is judged
    // like a unit one.
    auto small = [len](double c) { return fabs(c / len) < 1e-5; };
    float q[4];
    if (small(x) && small(y)) {
        q[0] = 0, q[1] = 0, q[2] = 0, q[3] = 1;
    } else if (small(x) && small(z) && small(w)) {
        q[0] = 0, q[1] = 1, q[2] = 0, q[3] = 0;
    } else if (small(y) && small(z) && small(w)) {
        q[0] = 1, q[1] = 0, q[2] = 0, q[3] = 0;
    } else {
        return 0;
    }
    memcpy(object->rotation, q, sizeof q);
    return 1;
}

int ha_skin(int index) { return index >= 0 && index <= 10 ? index : 0; }

double ha_dial_angle(double y, double x) {
    if (!fin(x) || !fin(y)) return 0;
    double d = atan2(-y, x) * (180.0 / M_PI);
    if (d < 0) d += 360.0;
    // A tiny negative angle plus 360 can round to exactly 360; this brings it back to 0, so the
    // result stays below 360.
    if (d >= 360.0) d -= 360.0;
    return d + 0.0;  // no negative zero
}

// ---------------------------------------------------------------------------
// Colours

void ha_text_tint(int kind, int gear, int forced, double speed_ms, double first_gear_speed, const uint8_t colour[4],
                  const uint8_t highlight[3], uint8_t out[4]) {
    memcpy(out, colour, 4);
    if (kind != 1 || gear <= 0) return;
    // The speed test applies to first gear alone, while forced covers any forward gear. The
    // highlight copies three bytes, so the alpha from colour stays.
    const bool slow = gear == 1 && fin(speed_ms) && fin(first_gear_speed) && first_gear_speed > 0 &&
                      fabs(speed_ms) < first_gear_speed;
    if (forced || slow) memcpy(out, highlight, 3);
}

void ha_setting_tint(const uint8_t colour[4], const uint8_t rgb[3], uint8_t out[4]) {
    // Alpha is read before out is written, so colour and out may be the same array.
    const uint8_t a = colour[3];
    memcpy(out, rgb, 3);
    out[3] = a;
}

void ha_setting_rgba(const uint8_t src[4], uint8_t dst[4]) { memmove(dst, src, 4); }

void ha_shift_default_colour(uint8_t out[4]) {
    out[0] = 202;
    out[1] = 244;
    out[2] = 138;
}

void ha_blend_over(const uint8_t src[4], const uint8_t tint[4], const uint8_t dst[3], double out[3]) {
    const double a = src[3] / 255.0 * (tint[3] / 255.0);
    for (int i = 0; i < 3; i++) out[i] = src[i] * (double)tint[i] / 255.0 * a + dst[i] * (1 - a);
}

int ha_inherited_message_visuals(int own, int inherited, int present) { return present && (own || !inherited); }

double ha_glyph_coverage(double a, double b) {
    const double r = a * b / 255.0;
    return fin(r) ? r : 0;
}

double ha_glyph_over(double colour, double coverage, double tint, double alpha, double below) {
    const double k = coverage * alpha / 255.0;
    const double r = colour * tint * k + (1 - k) * below;
    return fin(r) ? r : 0;
}

// ---------------------------------------------------------------------------
// Timing

double ha_glow_units(double elapsed, double unit) {
    if (!fin(elapsed) || !fin(unit) || unit <= 0) return NAN;
    return elapsed / unit;
}

int ha_glow_trigger(int enabled, double now, int running, double start, double unit) {
    if (!enabled || !fin(now) || !fin(unit) || unit <= 0) return 0;
    if (!running || !fin(start)) return 1;
    const double d = (now - start) / unit;
    // Written as a negated range so that a NaN also triggers. A clock that has stepped back before
    // start gives d < 0 and triggers again; otherwise a new glow waits 800 units.
    return !(d >= 0 && d < 800) ? 1 : 0;
}

// The alpha keys; the stretch above 255 holds the byte full.
static int glow_alpha(double u) {
    static const double t[] = {100, 340, 360, 480, 620};
    static const double v[] = {0, 255, 500, 500, 0};
    // Finds the segment that ends at or after u, then interpolates along it. At u = 220 the
    // segment is 100..340 and a is 127.5, giving 127; at 350 a is 377.5 and is capped to 255.
    int k = 1;
    while (k < 4 && t[k] < u) k++;
    const double a = v[k - 1] + (v[k] - v[k - 1]) * (u - t[k - 1]) / (t[k] - t[k - 1]);
    const double f = floor(a);
    return f <= 0 ? 0 : f >= 255 ? 255 : (int)f;
}

static double glow_swell(double u) {
    if (u <= 340) return 0;
    if (u <= 360) return (u - 340) / 20;
    if (u <= 460) return 1;
    if (u <= 480) return 1 - (u - 460) / 20;
    return 0;
}

int ha_glow(double units, hud_glow* out) {
    if (!out) return 0;
    *out = {0, 0, 0, 64, 32, 0};
    if (!fin(units) || units < 100 || units >= 800) return 0;
    // The glow is over at 620, but ha_glow_trigger holds off a restart until 800, which leaves a
    // dark pause of 180 units.
    if (units >= 620 || units == 100) return 0;
    const int a = glow_alpha(units);
    const double s = glow_swell(units);
    out->alpha = (uint8_t)a;
    out->visible = a != 0;
    out->fraction = a / 255.0;
    out->width = 64 + 10 * s;
    out->height = 32 + 10 * s;
    out->flare = 2 * s;
    return out->visible;
}

// Starts the clock on the first active call and returns the time since then. Going inactive clears
// the state, so the next activation counts from 0 again.
double ha_shift_elapsed(hud_shift_state* state, int active, double now) {
    if (!state) return 0;
    if (!active) {
        *state = {};
        return 0;
    }
    if (!fin(now)) {
        *state = {1, NAN};
        // The NaN start left in the state makes the next finite time restart from 0.
        // ha_shift_flash answers a NaN elapsed time with a steady 1.
        return NAN;
    }
    if (!state->running || !fin(state->start) || now < state->start) {
        *state = {1, now};
        return 0;
    }
    return now - state->start;
}

double ha_shift_flash(int enabled, double elapsed, double unit, int* out_forced) {
    if (out_forced) *out_forced = 0;
    if (!enabled) return 1;
    if (!fin(elapsed) || elapsed < 0 || !fin(unit) || unit <= 0) {
        if (out_forced) *out_forced = 1;
        return 1;
    }
    // The flash repeats every 1200 units: full until 580, fading until 600, then dark. At 1790
    // units the phase is 590 and the result 0.5.
    const double phase = fmod(elapsed / unit, 1200.0);
    // The quotient can overflow to infinity, for which fmod gives NaN.
    if (std::isnan(phase)) return 0;
    if (phase < 580) return 1;
    if (phase < 600) return (600 - phase) / 20;
    return 0;
}

// ---------------------------------------------------------------------------
// Fitting and maps

int ha_fit_parse(const char* name) {
    if (!name) return -1;
    // Bounds the scan of a long string; 7 characters are the most that fit in low with the
    // terminator, which the loop copies too.
    const size_t n = strnlen(name, 8);
    if (n == 0 || n > 7) return -1;
    char low[8];
    for (size_t i = 0; i <= n; i++) {
        char c = name[i];
        low[i] = c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
    }
    if (strcmp(low, "wide") == 0) return HA_FIT_WIDE;
    if (strcmp(low, "4:3") == 0 || strcmp(low, "4x3") == 0 || strcmp(low, "43") == 0) return HA_FIT_4X3;
    return -1;
}

const char* ha_fit_name(int policy) { return policy == HA_FIT_4X3 ? "4:3" : "wide"; }

static bool screen_ok(double w, double h) { return fin(w) && fin(h) && w > 0 && h > 0; }

int ha_fit_scale(int policy, double width, double height, double* out_scale, double* out_offset) {
    if (!screen_ok(width, height)) return 0;
    double s, off = 0;
    // Any policy but 4:3 fits as wide, as ha_fit_name names it.
    if (policy != HA_FIT_4X3 && 3 * width > 4 * height) {
        // The height sets the scale and the spare width is shared between both sides. At 1920 by
        // 1080 s is 2.25, the screen is 853.33 layout units wide and off is 106.67.
        s = height / 480;
        off = (width / s - 640) / 2;
    } else {
        s = fmin(height / 480, width / 640);
    }
    if (!fin(s) || !fin(off) || s <= 0) return 0;
    if (out_scale) *out_scale = s;
    if (out_offset) *out_offset = off;
    return 1;
}

int ha_fit_anchor(double x) {
    if (!fin(x)) return 0;
    if (x < -106.66666666666667) return -1;
    if (x > 106.66666666666667) return 1;
    return 0;
}

double ha_fit_translation(int policy, double width, double height, double x) {
    double off = 0;
    if (!ha_fit_scale(policy, width, height, nullptr, &off)) return 0;
    return ha_fit_anchor(x) * off;
}

static int fit_out(double s, double x, double y, hud_fit* out) {
    if (!fin(s) || !fin(x) || !fin(y)) return 0;
    *out = {s, x, y};
    return 1;
}

int ha_fit_point(int policy, double width, double height, double x, double px, double py, hud_fit* out) {
    if (!out) return 0;
    *out = {};
    double s = 0, off = 0;
    if (!ha_fit_scale(policy, width, height, &s, &off)) return 0;
    // x picks the side and px is the point placed, so parts given the same x shift together. The
    // offset is in layout units and is added before scaling: at 1920 by 1080, x = px = -200
    // becomes -306.67, scales to -690 and lands at pixel 270.
    return fit_out(s, (ha_fit_anchor(x) * off + px) * s + width / 2, height / 2 + s * py, out);
}

int ha_fit(double width, double height, double x, double y, hud_fit* out) {
    if (!out) return 0;
    *out = {};
    if (!screen_ok(width, height)) return 0;
    const double s = fmin(height / 480, width / 640);
    return fit_out(s, width / 2 + x * s, height / 2 + y * s, out);
}

int ha_map(double origin_x, double origin_y, double scale, double car_x, double car_y, double extra, double range,
           hud_map_pos* out) {
    if (!out) return 0;
    *out = {};
    if (!fin(origin_x) || !fin(origin_y) || !fin(scale) || !fin(car_x) || !fin(car_y) || !fin(extra) ||
        !fin(range))
        return 0;
    if (scale <= 0 || range <= 0) return 0;
    // The y difference is reversed, so a larger car_y gives a smaller map y. With origin (0, 1000)
    // and scale 10, a car at (50, 400) lands at (5, 60).
    const hud_map_pos p = {(car_x - origin_x) / scale, (origin_y - car_y) / scale, range / scale};
    if (!fin(p.x) || !fin(p.y) || !fin(p.range)) return 0;
    *out = p;
    return 1;
}

// Undoes the map's placement step by step: pixel to layout units, through the inverse 2 by 2
// matrix to a fraction of the map's size, then rotation and range to world coordinates. The
// outputs are written only when the click hits the map.
int ha_map_pick(const hud_map_view* view, double click_x, double click_y, double check, double* out_x,
                double* out_y) {
    if (!view || !view->valid || view->viewport_width <= 0 || view->viewport_height <= 0) return 0;
    if (!fin(click_x) || !fin(click_y) || !fin(check) || check <= 0) return 0;
    if (!(fin(view->width) && view->width > 0) || !(fin(view->height) && view->height > 0) ||
        !(fin(view->range) && view->range > 0))
        return 0;
    const double det = view->m00 * view->m11 - view->m01 * view->m10;
    if (!fin(det) || fabs(det) < 1e-12) return 0;
    const double vw = view->viewport_width, vh = view->viewport_height;
    const double s = fmin(vh / 480, vw / 640);
    const double a = (click_x - vw / 2) / s - view->centre_x, b = (click_y - vh / 2) / s - view->centre_y;
    const double u = (view->m11 * a - view->m10 * b) / det / view->width;
    const double t = (view->m00 * b - view->m01 * a) / det / view->height;
    // u and t are measured from the map's centre, so its edges lie at 0.5 either way. The negated
    // tests also reject NaN.
    if (!(fabs(u) <= 0.5) || !(fabs(t) <= 0.5)) return 0;
    const double c = cos(view->angle), n = sin(view->angle);
    const double wx = (u * c - t * n) * view->range + view->world_x;
    const double wy = view->world_y - (u * n + t * c) * view->range;
    if (!fin(wx) || !fin(wy)) return 0;
    if (out_x) *out_x = wx;
    if (out_y) *out_y = wy;
    return 1;
}

void ha_widget(int shown, int centre_wanted, int resolved, int figure_available, hud_widget_plan* out) {
    if (!out) return;
    *out = {};
    if (!shown) return;
    if (!resolved) {
        out->report = 1;
        return;
    }
    out->show[0] = out->show[1] = out->show[2] = 1;
    if (figure_available)
        out->show[3] = 1;
    else
        out->report = 1;
    if (centre_wanted) out->show[4] = out->show[5] = 1;
}

// ---------------------------------------------------------------------------
// Glyphs

int ha_glyph_quad(const hud_glyph* glyph, double inv_atlas_w, double inv_atlas_h, double pen_x, double pen_y,
                  double scale_x, double scale_y, int half_texel, hud_glyph_quad* out) {
    if (!out) return 0;
    *out = {};
    if (!glyph || glyph->width == 0 || glyph->height == 0) return 0;
    hud_glyph_quad q;
    q.x0 = pen_x + glyph->offset_x * scale_x;
    q.y0 = pen_y + glyph->offset_y * scale_y;
    q.x1 = q.x0 + glyph->width * scale_x;
    q.y1 = q.y0 + glyph->height * scale_y;
    // Pulls the texture edges in by half a texel so that linear filtering does not blend in a
    // neighbour. A side of one texel is left alone, because the inset would shrink it to nothing.
    const double ix = half_texel && glyph->width != 1 ? 0.5 : 0, iy = half_texel && glyph->height != 1 ? 0.5 : 0;
    q.u0 = (glyph->atlas_x + ix) * inv_atlas_w;
    q.v0 = (glyph->atlas_y + iy) * inv_atlas_h;
    q.u1 = (glyph->atlas_x + glyph->width - ix) * inv_atlas_w;
    q.v1 = (glyph->atlas_y + glyph->height - iy) * inv_atlas_h;
    // Reads eight doubles in a row from x0, so those fields must stay contiguous.
    const double* all = &q.x0;
    for (int i = 0; i < 8; i++)
        if (!fin(all[i])) return 0;
    *out = q;
    return 1;
}

enum { ATLAS_MAX_SIDE = 4096, ATLAS_MAX_GLYPHS = 16384 };

static bool glyph_inside(const hud_glyph* g, uint32_t w, uint32_t h) {
    return (uint32_t)g->atlas_x + g->width <= w && (uint32_t)g->atlas_y + g->height <= h;
}

// Shelf packing in glyph order; false when the atlas would pass its height.
static bool atlas_pack(const hud_glyph* glyphs, uint64_t count, uint32_t w, uint32_t h, uint32_t atlas_w,
                       hud_atlas_place* places, uint32_t* atlas_h) {
    // cursor is the next free x, top the y of the current shelf and shelf its tallest cell so far.
    // The caller makes atlas_w at least as wide as the widest cell, so a glyph always fits across
    // a fresh shelf. With atlas_w 128, glyphs 30 wide take cells of 32 and four fill a shelf.
    uint32_t cursor = 0, top = 0, shelf = 0;
    for (uint64_t i = 0; i < count; i++) {
        const hud_glyph* g = &glyphs[i];
        places[i] = {};
        if (g->width == 0 || g->height == 0) {
            // A glyph without area needs no texels but counts as placed, while one that reaches
            // outside the source image stays unplaced.
            places[i].placed = 1;
            continue;
        }
        if (!glyph_inside(g, w, h)) continue;
        const uint32_t cw = g->width + 2u, ch = g->height + 2u;
        if (cursor + cw > atlas_w) {
            top += shelf;
            cursor = 0;
            shelf = 0;
        }
        if (ch > shelf) shelf = ch;
        if (top + shelf > ATLAS_MAX_SIDE) return false;
        places[i] = {(uint16_t)(cursor + 1), (uint16_t)(top + 1), 1};
        cursor += cw;
    }
    *atlas_h = top + shelf ? top + shelf : 1;
    return true;
}

// Copies a glyph with a one-texel border of its edge colours at alpha 0.
static void atlas_copy(const uint32_t* src, uint32_t w, const hud_glyph* g, const hud_atlas_place* p, uint32_t* dst,
                       uint32_t atlas_w) {
    const int gw = g->width, gh = g->height;
    for (int y = -1; y <= gh; y++) {
        const int sy = y < 0 ? 0 : y >= gh ? gh - 1 : y;
        for (int x = -1; x <= gw; x++) {
            const int sx = x < 0 ? 0 : x >= gw ? gw - 1 : x;
            uint32_t c = src[(uint64_t)(g->atlas_y + sy) * w + (g->atlas_x + sx)];
            // The top byte is alpha. Keeping the edge colour under it stops linear filtering from
            // pulling black into the glyph's rim.
            if (x < 0 || y < 0 || x >= gw || y >= gh) c &= 0x00FFFFFFu;
            dst[(uint64_t)(p->y + y) * atlas_w + (p->x + x)] = c;
        }
    }
}

int ha_glyph_atlas(const uint32_t* pixels, uint32_t width, uint32_t height, const hud_glyph* glyphs, uint64_t count,
                   hud_glyph_atlas* out) {
    if (!out) return 0;
    *out = {};
    if (!pixels || width < 1 || width > ATLAS_MAX_SIDE || height < 1 || height > ATLAS_MAX_SIDE) return 0;
    if (count > ATLAS_MAX_GLYPHS || (!glyphs && count)) return 0;
    uint32_t atlas_w = width, atlas_h = 1;
    for (uint64_t i = 0; i < count; i++)
        if (glyphs[i].width + 2u > atlas_w) atlas_w = glyphs[i].width + 2u;
    // An empty list still asks for one element, since calloc of zero may return null and would
    // look like a failure.
    hud_atlas_place* places = (hud_atlas_place*)calloc(count ? (size_t)count : 1, sizeof(hud_atlas_place));
    if (!places) return 0;
    if (count && !atlas_pack(glyphs, count, width, height, atlas_w, places, &atlas_h)) {
        free(places);
        return 0;
    }
    uint32_t* px = (uint32_t*)calloc((size_t)atlas_w * atlas_h, 4);
    if (!px) {
        free(places);
        return 0;
    }
    for (uint64_t i = 0; i < count; i++)
        if (places[i].placed && glyphs[i].width && glyphs[i].height)
            atlas_copy(pixels, width, &glyphs[i], &places[i], px, atlas_w);
    *out = {px, atlas_w, atlas_h, places, count};
    // Both blocks now belong to out. The failure paths above free what they allocated and leave
    // out cleared.
    return 1;
}

void ha_glyph_atlas_free(hud_glyph_atlas* atlas) {
    if (!atlas) return;
    free(atlas->pixels);
    free(atlas->places);
    *atlas = {};
}

void ha_sample_linear(const uint32_t* pixels, uint32_t width, uint32_t height, double u, double v, double out[4]) {
    if (!out) return;
    out[0] = out[1] = out[2] = out[3] = 0;
    if (!pixels || width == 0 || height == 0 || !fin(u) || !fin(v)) return;
    // Texel centres lie at half coordinates, hence the -0.5. With width 4, u = 0.5 gives x = 1.5,
    // an even mix of texels 1 and 2; u = 0 gives -0.5, where both neighbours clamp to texel 0.
    const double x = u * width - 0.5, y = v * height - 0.5;
    const double fx0 = floor(x), fy0 = floor(y);
    const double ax = x - fx0, ay = y - fy0;
    // Clamps while the value is still a double, as converting a negative or huge one to unsigned
    // is undefined.
    auto clampi = [](double c, uint32_t n) -> uint64_t {
        return c < 0 ? 0 : c > (double)(n - 1) ? (uint64_t)(n - 1) : (uint64_t)c;
    };
    const uint64_t x0 = clampi(fx0, width), x1 = clampi(fx0 + 1, width);
    const uint64_t y0 = clampi(fy0, height), y1 = clampi(fy0 + 1, height);
    const uint32_t c00 = pixels[y0 * width + x0], c10 = pixels[y0 * width + x1];
    const uint32_t c01 = pixels[y1 * width + x0], c11 = pixels[y1 * width + x1];
    for (int ch = 0; ch < 4; ch++) {
        auto at = [ch](uint32_t c) { return (double)((c >> (8 * ch)) & 255); };
        const double top = at(c00) * (1 - ax) + at(c10) * ax, bottom = at(c01) * (1 - ax) + at(c11) * ax;
        out[ch] = (top * (1 - ay) + bottom * ay) / 255.0;
    }
}

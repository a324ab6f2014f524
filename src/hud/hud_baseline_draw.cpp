// The baseline HUD's frame: phone widget, GPS arrow and preview label, and
// the race branch (minimap, drag tachometer or dial, NOS bar, drift score,
// position and status line), all as sprites of the caller's unit quad
// through the scene program.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "hud/hud_asset.h"
#include "hud/hud_baseline.h"
#include "render/render_params.h"
#include "rhi/rhi.h"

// Draws one frame of the fallback HUD from a private copy of the frame input. hud_baseline_draw
// saves the command state, prepares the shared shader parameters, runs the race widgets or the
// phone widget, then the arrow and the preview label, and puts the state back. Widgets find their
// centre through hud_baseline_place_fit and draw through sprite and label, with sizes in half
// screen heights and positions in normalised device coordinates. The smoothed arrow angle and NOS
// glow live in hud_baseline_state and advance per drawn frame, so the drawing code also moves
// state forward.
static const double PI = 3.14159265358979323846;
static const double DEG = PI / 180.0;

// A value shown as an integer: non-finite counts as 0, the rest is held to
// the int range before the conversion.
static int shown_int(double v) {
    if (!std::isfinite(v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return (int)v;
}

// The angle is narrowed to float on the way through hud_baseline_angle_delta, so the result has
// float precision despite its type.
static double wrap_angle(double a) { return hud_baseline_angle_delta(0.0f, (float)a); }

// ---------------------------------------------------------------------------
// Placement, sprites and labels

void hud_baseline_place_fit(int policy, float width, float height, float anchor_x, float anchor_y, float offset_x,
                            float offset_y, float* out_x, float* out_y) {
    // A size below one pixel counts as a square screen, which keeps the divisions by the aspect
    // below defined.
    double a = (width < 1 || height < 1) ? 1.0 : (double)width / height;
    // Written as a negated comparison so that a NaN aspect also ends up at the floor.
    if (!(a >= 0.001)) a = 0.001;
    // Beyond 4:3 the horizontal anchor is pulled in to the edge of a centred 4:3 area. At 16:9 the
    // factor is 0.75, so anchor -1 lands at x = -0.75.
    double squeeze = a > 4.0 / 3.0 ? (4.0 / 3.0) / a : 1.0;
    double x0 = anchor_x * squeeze + offset_x / a;
    // The fit shift works in units where half the screen height is 240, so x is converted there
    // and the shift back. At 16:9 an x of -0.75 becomes 1.7778 * -0.75 * 240 = -320.
    double x = x0 + ha_fit_translation(policy, width, height, a * x0 * 240.0) / (a * 240.0);
    if (out_x) *out_x = (float)x;
    // Offsets are in half screen heights, which is already the vertical unit, so y needs neither
    // the squeeze nor the aspect.
    if (out_y) *out_y = anchor_y + offset_y;
}

// A NaN aspect fails the comparison and takes the floor too, so the callers can divide by the
// result.
static float ctx_aspect(const hud_baseline_ctx* ctx) { return ctx->aspect >= 0.001f ? ctx->aspect : 0.001f; }

static void set_colour(KZ9Params* p, float red, float green, float blue, float alpha) {
    p->uColor[0] = red;
    p->uColor[1] = green;
    p->uColor[2] = blue;
    p->uAlpha = alpha;
}

void hud_baseline_blit(const hud_baseline_ctx* ctx, rhi_handle texture, float w, float h, float x, float y,
                       float angle, float red, float green, float blue, float alpha) {
    if (!ctx || !ctx->program || !ctx->program->params || !ctx->quad) return;
    // A NaN alpha is dropped here together with zero and negative ones.
    if (!(alpha > 0)) return;
    KZ9Params* p = ctx->program->params;
    const float a = ctx_aspect(ctx);
    const float c = cosf(angle), s = sinf(angle);
    // The two edge vectors of the rotated rectangle. Only their x parts are divided by the aspect,
    // and only after the rotation, so a turned sprite keeps its shape on a wide screen. The second
    // edge points down the screen at angle 0.
    const float c0x = w * c / a, c0y = w * s, c1x = h * s / a, c1y = -h * c;
    // The columns follow one another in memory. The translation takes off half of both edges so
    // that the quad's (0.5, 0.5) point lands on (x, y): with w 0.46, h 0.2, angle 0 and aspect 2,
    // its (0, 0) corner goes to x - 0.115, y + 0.1.
    const float m[16] = {c0x, c0y, 0, 0, c1x, c1y, 0, 0, 0, 0, 1, 0, x - 0.5f * (c0x + c1x), y - 0.5f * (c0y + c1y),
                         0, 1};
    memcpy(p->uMVP, m, sizeof m);
    // Both branches write the same three flags because the parameters persist between draws; a
    // plain bar would otherwise inherit the settings of the textured sprite before it. Handle 0
    // draws an untextured quad in the given colour.
    if (texture) {
        rhi_cmd_bind_texture(0, texture);
        p->uUseTex = 1;
        p->uEmissiveTex = 1;
        p->uUnlit = 0;
    } else {
        p->uUseTex = 0;
        p->uEmissiveTex = 0;
        p->uUnlit = 1;
    }
    set_colour(p, red, green, blue, alpha);
    render_draw_gpumesh(ctx->quad);
}

void hud_baseline_label(const hud_baseline_ctx* ctx, const char* text, float x, float y, float size, float red,
                        float green, float blue, float alpha) {
    if (!ctx || !ctx->program || !ctx->program->params || !ctx->quad || !text) return;
    KZ9Params* p = ctx->program->params;
    const float a = ctx_aspect(ctx);
    p->uUseTex = 0;
    p->uEmissiveTex = 0;
    p->uUnlit = 1;
    set_colour(p, red, green, blue, alpha);
    // The size is the height of the text, five dot cells.
    const float cell = size / 5.0f;
    const float len = (float)strlen(text);
    // Centres the text on (x, y), counting four cells of width per character. "NOS" at size 0.03
    // has cells of 0.006, so it starts 3 * 2 * 0.006 = 0.036 half heights to the left and 0.015
    // above.
    draw_text(ctx->quad, ctx->program, text, x - len * 2.0f * cell / a, y + 2.5f * cell, cell / a, cell);
}

// ---------------------------------------------------------------------------
// Values

float hud_baseline_tach_fraction(const hud_frame_input* in, float scale) {
    // With heat_meter_on clear the fraction is 0 whatever the rpm, so the needle rests at the
    // start of its sweep.
    if (!in || !in->heat_meter_on) return 0;
    if (!std::isfinite(in->rpm) || !std::isfinite(scale) || !(scale > 0)) return 0;
    if (!std::isfinite(in->max_rpm) || in->max_rpm < 0) return 0;
    float cap = in->max_rpm;
    // A maximum of exactly 0 means the redline caps the rpm instead; a negative or non-finite
    // maximum has already returned 0.
    if (cap == 0) {
        if (!std::isfinite(in->redline_rpm) || !(in->redline_rpm > 0)) return 0;
        cap = in->redline_rpm;
    }
    // The cap applies before the division, so the needle may stop short of the end of the scale:
    // 9000 rpm with a maximum of 8500 on a 10000 scale gives 0.85.
    float rpm = in->rpm < 0 ? 0 : in->rpm > cap ? cap : in->rpm;
    float f = rpm / scale;
    // A scale smaller than the cap could give more than 1, for example 7600 rpm on a 7000 scale.
    return f > 1 ? 1 : f;
}

int hud_baseline_status_text(const hud_frame_input* in, char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    // Emptied before the remaining early returns, so a caller can use the buffer even when the
    // result is 0.
    buffer[0] = 0;
    if (!in || !in->race_active) return 0;
    int n;
    if (in->race_mode == 4) {
        n = snprintf(buffer, size, "SCORE %.0f  +%.0f", (double)in->drift_total, (double)in->drift_pending);
    } else if (in->race_mode == 3) {
        // A blown engine replaces the heat reading. The heat percentage is cut, not rounded, and
        // is not held to 100, so a heat of 1.25 reads 125.
        if (in->engine_blown)
            n = snprintf(buffer, size, "ENGINE BLOWN");
        else
            n = snprintf(buffer, size, "HEAT %d PCT%s", shown_int(100.0 * in->heat), in->over_redline ? " SHIFT" : "");
    } else if (in->circuit) {
        // The lap count is raised to 1 before the lap is held to it: lap 0 of 0 reads 1/1 and lap
        // 5 of 3 reads 3/3.
        int laps = in->laps < 1 ? 1 : in->laps;
        int lap = in->lap < 1 ? 1 : in->lap > laps ? laps : in->lap;
        n = snprintf(buffer, size, "LAP %d/%d", lap, laps);
    } else {
        double p = std::isfinite(in->progress) ? in->progress : 0.0;
        // Rounds to the nearest percent within 0 to 100: progress 0.456 gives 46.1 and prints 46,
        // and 1.3 prints 100.
        int pct = p < 0 ? 0 : shown_int((p < 1 ? p : 1.0) * 100.0 + 0.5);
        n = snprintf(buffer, size, "%d PCT", pct);
    }
    if (n < 0) return 0;
    // snprintf reports the length it wanted, so for a cut text the length really stored, size - 1,
    // is returned.
    return (size_t)n < size ? n : (int)(size - 1);
}

// The speed as shown: km/h or mph, truncated.
static int speed_shown(const hud_frame_input* in) {
    // Truncation follows the unit conversion: 137 km/h is 85.1 mph and shows as 85.
    double v = in->mph ? in->speed_kmh / 1.609344 : in->speed_kmh;
    return shown_int(v);
}

static const char* speed_unit(const hud_frame_input* in) { return in->mph ? "MPH" : "KMH"; }

// ---------------------------------------------------------------------------
// Minimap pick

static void map_centre(int policy, float width, float height, float* mx, float* my) {
    // The centre sits 0.38 half heights in from the lower left anchor, which leaves 0.08 around a
    // disc of radius 0.3. Drawing and picking both call this, so a click agrees with what is on
    // screen when both use the same policy.
    hud_baseline_place_fit(policy, width, height, -1, -1, 0.38f, 0.38f, mx, my);
}

static float map_range(const hud_frame_input* in) {
    // The range is the world distance from the map centre to its rim; values up to 1, and NaN,
    // fall back to 260.
    return in->baseline_map_range > 1 ? in->baseline_map_range : 260.0f;
}

static float aspect_of(float width, float height) {
    float a = (width < 1 || height < 1) ? 1.0f : width / height;
    return a >= 0.001f ? a : 0.001f;
}

// Runs the map's projection backwards: click to disc units, a turn by the opposite angle, then
// scaling by the range and adding the car position.
int hud_baseline_map_pick_fit(int policy, float click_x, float click_y, int width, int height,
                              const hud_frame_input* input, float* out_x, float* out_y) {
    if (!input) return 0;
    float mx, my;
    map_centre(policy, (float)width, (float)height, &mx, &my);
    const double a_ratio = aspect_of((float)width, (float)height);
    // Multiplying x by the aspect turns it into half heights like y; dividing by the 0.3 radius
    // puts the rim at 1.
    const double b = a_ratio * (click_x - mx) / 0.3, c = (click_y - my) / 0.3;
    // The negated test also rejects a click or centre that is NaN.
    if (!(b * b + c * c <= 1)) return 0;
    // This angle has to match the one minimap uses. With heading 0 it is a quarter turn, so a
    // click on the top of the rim gives car_x + range, car_y.
    const double range = map_range(input), a = PI / 2 - input->heading;
    if (out_x) *out_x = (float)((b * cos(a) + c * sin(a)) * range + input->car_x);
    if (out_y) *out_y = (float)((-b * sin(a) + c * cos(a)) * range + input->car_y);
    return 1;
}

int hud_baseline_map_pick(float click_x, float click_y, int width, int height, const hud_frame_input* input,
                          float* out_x, float* out_y) {
    // Passes policy 0. A caller whose state has another fit_policy needs the _fit form to test
    // against the centre that is drawn.
    return hud_baseline_map_pick_fit(0, click_x, click_y, width, height, input, out_x, out_y);
}

// ---------------------------------------------------------------------------
// Frame

namespace {
// What the drawing steps of one frame share. The state pointer outlives the frame; the input is a
// copy, so preview values can be written into it without touching the caller's.
struct frame {
    hud_baseline_state* s;
    hud_baseline_ctx ctx;
    float width, height;
    float a;  // aspect
    hud_frame_input in;
};
}  // namespace

static void place(const frame* f, float ax, float ay, float ox, float oy, float* x, float* y) {
    hud_baseline_place_fit(f->s->fit_policy, f->width, f->height, ax, ay, ox, oy, x, y);
}

// Entry -1 asks for a plain coloured quad. A named entry whose texture was not found also passes
// handle 0 and is drawn the same way.
static void sprite(const frame* f, int entry, float w, float h, float x, float y, float angle, float r, float g,
                   float b, float alpha) {
    hud_baseline_blit(&f->ctx, entry >= 0 ? f->s->tex[entry].texture : 0, w, h, x, y, angle, r, g, b, alpha);
}

static void label(const frame* f, const char* text, float x, float y, float size, float r, float g, float b,
                  float alpha) {
    hud_baseline_label(&f->ctx, text, x, y, size, r, g, b, alpha);
}

// A bar of length len and thickness t from (x, y) along angle (sizes in half
// screen heights).
static void bar_from(const frame* f, float x, float y, float angle, float len, float t, float r, float g, float b,
                     float alpha) {
    // hud_baseline_blit positions by the centre, so the bar is moved half its length along the
    // angle to make it start at (x, y).
    sprite(f, -1, len, t, x + 0.5f * len * cosf(angle) / f->a, y + 0.5f * len * sinf(angle), angle, r, g, b, alpha);
}

static void phone_widget(const frame* f) {
    float px, py;
    place(f, -1, 1, 0.3f, -0.13f, &px, &py);
    // The backing is drawn before the logo, slogan and icon that lie on it.
    sprite(f, HB_ENGAGE_BACKING, 0.46f, 0.2f, px, py, 0, 1, 1, 1, 0.8f);
    sprite(f, HB_HUD_TELVORAN_LOGO, 0.26f, 0.13f, px, py + 0.025f, 0, 1, 1, 1, 0.95f);
    sprite(f, HB_HUD_TELVORAN_SLOGAN, 0.24f, 0.06f, px, py - 0.055f, 0, 1, 1, 1, 0.85f);
    sprite(f, HB_ENGAGE_PHONE_ICON, 0.075f, 0.075f, px + 0.19f, py + 0.06f, 0, 1, 1, 1, 1);
}

static void arrow_bars(const frame* f, float qx, float qy, float angle) {
    const float R = 0.3f, G = 0.62f, B = 1.0f, AL = 0.95f;
    const float s = sinf(angle), c = cosf(angle);
    const float dx = -s, dy = c;  // pointing direction
    const float tip_x = qx + 0.62f * 0.115f * dx / f->a, tip_y = qy + 0.62f * 0.115f * dy;
    const float ux = s, uy = -c;  // backward
    const float vx = c, vy = s;   // backward turned a quarter
    for (int side = -1; side <= 1; side += 2) {
        // The factors are the cosine and sine of 0.7 radians, so the barbs open about 40 degrees
        // to either side of the backward direction.
        const float bx = 0.7648422f * ux + side * 0.64421767f * vx, by = 0.7648422f * uy + side * 0.64421767f * vy;
        bar_from(f, tip_x, tip_y, atan2f(by, bx), 0.115f, 0.032f, R, G, B, AL);
    }
    const float sx = qx - 0.0115f * dx / f->a, sy = qy - 0.0115f * dy;
    sprite(f, -1, 0.10925f, 0.02624f, sx, sy, atan2f(dy, dx), R, G, B, AL);
}

static void gps_arrow(frame* f) {
    hud_baseline_state* s = f->s;
    if (!f->in.gps_on) {
        // Forgetting the old direction makes the arrow start at the new bearing when guidance
        // returns, instead of swinging over from a stale one.
        s->arrow_tracking = 0;
        return;
    }
    const double target = wrap_angle((double)f->in.gps_bearing - f->in.heading);
    // A bearing that is not a number would stay in the smoothed angle for
    // good; the arrow keeps its last direction instead.
    if (std::isfinite(target)) {
        if (s->arrow_tracking) {
            // Covers a fifth of the remaining turn per frame, so an error of 0.5 radians becomes
            // 0.4 and then 0.32. The difference is wrapped before it is scaled because the two
            // angles may lie on either side of the wrap point.
            s->arrow_angle = (float)wrap_angle(s->arrow_angle + 0.2 * wrap_angle(target - s->arrow_angle));
        } else {
            s->arrow_angle = (float)target;
            s->arrow_tracking = 1;
        }
    }
    // True while no finite bearing has arrived since guidance was switched on; there is no
    // direction to draw yet.
    if (!s->arrow_tracking) return;
    float qx, qy;
    place(f, 0, 1, 0, -0.2f, &qx, &qy);
    if (s->tex[HB_ARROW_MARKERA].texture)
        sprite(f, HB_ARROW_MARKERA, 0.13f, 0.26f, qx, qy, s->arrow_angle, 0.3f, 0.62f, 1, 0.95f);
    else
        arrow_bars(f, qx, qy, s->arrow_angle);
    const double d = std::isfinite(f->in.gps_distance_m) ? f->in.gps_distance_m : 0.0;
    // Half a metre or less, and a distance that was not finite, get no text. Above that the value
    // is rounded: 412.3 reads 412 M and 1500 reads 2 KM.
    if (d > 0.5) {
        char text[HUD_BASELINE_TEXT];
        if (d >= 1000)
            snprintf(text, sizeof text, "%d KM", shown_int(0.5 + d / 1000));
        else
            snprintf(text, sizeof text, "%d M", shown_int(d + 0.5));
        label(f, text, qx, qy - 0.175f, 0.04f, 0.55f, 0.8f, 1, 0.95f);
    }
}

// Clips the segment a-b to the disc of radius r about the origin; false when
// nothing of it is inside.
static bool clip_disc(float ax, float ay, float bx, float by, float r, float out[4]) {
    const double dx = bx - ax, dy = by - ay;
    // Coefficients of the quadratic in t for the points where a + t * (b - a) meets the circle; t
    // runs from 0 at a to 1 at b.
    const double qa = dx * dx + dy * dy, qb = 2 * (ax * dx + ay * dy), qc = ax * ax + ay * ay - (double)r * r;
    double t0 = 0, t1 = 1;
    // A segment of zero length has no quadratic to solve; it is kept whole if its point is inside.
    if (qa <= 0) {
        if (qc > 0) return false;
    } else {
        const double disc = qb * qb - 4 * qa * qc;
        if (disc < 0) return false;
        const double sq = sqrt(disc);
        // The crossings are held to the segment's own span. From (-2, 0) to (2, 0) with r 0.92
        // they are 0.27 and 0.73, which gives x from -0.92 to 0.92.
        t0 = fmax(0.0, (-qb - sq) / (2 * qa));
        t1 = fmin(1.0, (-qb + sq) / (2 * qa));
        // The order is reversed when the circle lies wholly before a or beyond b on the line.
        if (!(t0 <= t1)) return false;
    }
    out[0] = (float)(ax + t0 * dx);
    out[1] = (float)(ay + t0 * dy);
    out[2] = (float)(ax + t1 * dx);
    out[3] = (float)(ay + t1 * dy);
    return true;
}

namespace {
struct map_frame {
    float mx, my, range, k;
};
}  // namespace

// Turns a world point into disc units relative to the car, where 1 is the rim; map_screen then
// takes it to the screen.
static void map_point(const frame* f, const map_frame* m, float wx, float wy, float* qx, float* qy) {
    hud_baseline_map_project(wx, wy, f->in.car_x, f->in.car_y, m->range, m->k, qx, qy);
}

static void map_screen(const frame* f, const map_frame* m, float qx, float qy, float* sx, float* sy) {
    *sx = m->mx + 0.3f * qx / f->a;
    *sy = m->my + 0.3f * qy;
}

static void map_route(const frame* f, const map_frame* m) {
    const hud_frame_input* in = &f->in;
    if (!in->route || in->route_count < 2) return;
    const int n = in->route_count;
    // A circuit gets one more segment, from the last point back to the first, which the modulo
    // below supplies: four points give four segments, or three on an open route.
    const int segments = in->route_is_circuit ? n : n - 1;
    for (int i = 0; i < segments; i++) {
        float ax, ay, bx, by, c[4];
        map_point(f, m, in->route[i][0], in->route[i][1], &ax, &ay);
        map_point(f, m, in->route[(i + 1) % n][0], in->route[(i + 1) % n][1], &bx, &by);
        // Clipping at 0.92 rather than 1 keeps the line off the border ring.
        if (!clip_disc(ax, ay, bx, by, 0.92f, c)) continue;
        const double dx = c[2] - c[0], dy = c[3] - c[1], len2 = dx * dx + dy * dy;
        // Pieces too short to have a usable direction are skipped. NaN route points pass clip_disc
        // and are stopped here, because the tests are negated.
        if (!(len2 >= 1e-12) || !(sqrt(len2) >= 1e-5)) continue;
        float sx, sy;
        map_screen(f, m, 0.5f * (c[0] + c[2]), 0.5f * (c[1] + c[3]), &sx, &sy);
        // The angle is taken in disc units, before the aspect is applied, since the blit applies
        // the aspect itself.
        sprite(f, -1, (float)(0.3 * sqrt(len2)), 0.02f, sx, sy, (float)atan2(dy, dx), 0.3f, 0.8f, 1, 0.95f);
    }
}

static void map_marks(const frame* f, const map_frame* m) {
    const hud_frame_input* in = &f->in;
    float qx, qy, sx, sy;
    if (in->route && in->next_marker >= 0 && in->next_marker < in->route_count) {
        map_point(f, m, in->route[in->next_marker][0], in->route[in->next_marker][1], &qx, &qy);
        // The next marker is left out when it is off the map, unlike the destination below, which
        // is held at the edge.
        if (qx * qx + qy * qy <= 0.92f * 0.92f) {
            map_screen(f, m, qx, qy, &sx, &sy);
            sprite(f, HB_MINIMAP_ICON_START_LINE, 0.06f, 0.06f, sx, sy, 0, 1, 0.92f, 0.35f, 1);
        }
    }
    if (in->gps_on) {
        map_point(f, m, in->gps_dest_x, in->gps_dest_y, &qx, &qy);
        const float d = sqrtf(qx * qx + qy * qy);
        // A destination off the map is pulled in along its direction so that it still shows the
        // way: (3, 4) is 5 away and becomes (0.528, 0.704).
        if (d > 0.92f) {
            qx *= 0.88f / d;
            qy *= 0.88f / d;
        }
        map_screen(f, m, qx, qy, &sx, &sy);
        sprite(f, HB_MINIMAP_GPS_SELECTOR, 0.075f, 0.075f, sx, sy, 0, 1, 1, 1, 0.95f);
    }
}

static void minimap(const frame* f) {
    map_frame m;
    map_centre(f->s->fit_policy, f->width, f->height, &m.mx, &m.my);
    m.range = map_range(&f->in);
    // Turns the world so that the car's heading points up, which is why the car icon is drawn at
    // angle 0.
    m.k = (float)(PI / 2 - f->in.heading);
    sprite(f, HB_MAPBACK, 0.42f, 0.42f, m.mx, m.my, 0, 1, 1, 1, 0.55f);
    sprite(f, HB_MINIMAP_MASK, 0.6f, 0.6f, m.mx, m.my, 0, 0.06f, 0.08f, 0.11f, 0.82f);
    map_route(f, &m);
    map_marks(f, &m);
    const float q = 0.15f / f->a;
    // The border texture holds one quarter of the ring. Four copies of side 0.3, placed clockwise
    // from the upper left and turned by another -90 degrees each time, make up the 0.6 square.
    const float corners[4][2] = {{-q, 0.15f}, {q, 0.15f}, {q, -0.15f}, {-q, -0.15f}};
    for (int i = 0; i < 4; i++)
        sprite(f, HB_MINIMAP_BORDER, 0.3f, 0.3f, m.mx + corners[i][0], m.my + corners[i][1], (float)(-90.0 * i * DEG),
               1, 1, 1, 0.9f);
    sprite(f, HB_MINIMAP_ICON_CAR, 0.07f, 0.07f, m.mx, m.my, 0, 1, 1, 1, 1);
    // The screen direction of the world's +y axis. With heading 0 it is half a turn, so the mark
    // sits on the left of a car facing +x.
    const float north = m.k + (float)(PI / 2);
    sprite(f, HB_MINIMAP_NORTH_INDICATOR, 0.072f, 0.036f, m.mx + 0.84f * 0.3f * cosf(north) / f->a,
           m.my + 0.84f * 0.3f * sinf(north), 0, 1, 1, 1, 0.85f);
}

static void drag_tach(frame* f) {
    const hud_frame_input* in = &f->in;
    float dx, dy;
    place(f, 1, -1, -0.65f, 0.62f, &dx, &dy);
    int lines;
    float scale;
    // The redline picks the smallest face that contains it, limits included: 8000 takes the 8000
    // face and 8001 the 9000 one. Above 10000, or NaN, the last face is used.
    if (in->redline_rpm <= 7000) lines = HB_DRAG_RPM_7000_LINES, scale = 7000;
    else if (in->redline_rpm <= 8000) lines = HB_DRAG_RPM_8000_LINES, scale = 8000;
    else if (in->redline_rpm <= 9000) lines = HB_DRAG_RPM_9000_LINES, scale = 9000;
    else lines = HB_DRAG_RPM_10000_LINES, scale = 10000;
    sprite(f, HB_DRAG_RPM_BACKING, 0.45f, 0.9f, dx, dy, 0, 1, 1, 1, 0.9f);
    sprite(f, lines, 0.45f, 0.9f, dx, dy, 0, 1, 1, 1, 1);
    const hud_baseline_texture* lt = &f->s->tex[lines];
    float px, py, len, start, end;
    if (lt->arc_valid) {
        px = dx + (lt->arc_cx - 0.5f) * 0.45f / f->a;
        // Arc values are in texture widths measured from the bottom row. The face is 0.45 wide and
        // 0.9 tall, so its bottom edge is dy - 0.45 and the width scales both axes.
        py = dy - 0.45f + lt->arc_cy * 0.45f;
        len = 0.45f * lt->arc_radius * 0.85f;
        start = lt->arc_start;
        end = lt->arc_end;
    } else {
        // Without a fitted arc the pivot is the middle of the face's right edge and the sweep runs
        // over the top from 150 to 30 degrees.
        px = dx + 0.225f / f->a;
        py = dy;
        len = 0.28687498f;
        start = (float)(150 * DEG);
        end = (float)(30 * DEG);
    }
    float frac = hud_baseline_tach_fraction(in, scale);
    frac = frac < 0 ? 0 : frac > 1 ? 1 : frac;
    f->s->last_fraction = frac;
    // Works for either sweep direction, since end may be smaller than start: half scale on the
    // default sweep is 90 degrees, straight up.
    const float ang = start + frac * (end - start);
    sprite(f, HB_DRAG_RPM_NEEDLE, len, 0.035f, px + 0.5f * len * cosf(ang) / f->a, py + 0.5f * len * sinf(ang), ang,
           1, 1, 1, 1);
    if (in->over_redline)
        sprite(f, HB_DRAG_SHIFT_LIGHT, 0.08f, 0.08f, dx, dy + 0.45f, 0, 1, 0.9f, 0.1f, 1);
    else
        sprite(f, HB_DRAG_SHIFT_LIGHT, 0.08f, 0.08f, dx, dy + 0.45f, 0, 1, 0.25f, 0.1f, 0.25f);
    const float h = std::isfinite(in->heat) ? (in->heat < 0 ? 0 : in->heat > 1 ? 1 : in->heat) : 0;
    // The centre rises with half the height so that the bottom stays at dy - 0.25: a heat of 0.4
    // is 0.2 tall and centred at dy - 0.15.
    if (h > 0) sprite(f, HB_DRAG_HEAT_FILL, 0.08f, 0.5f * h, dx - 0.35f / f->a, dy - 0.25f + 0.25f * h, 0, 1, 0.3f, 0.1f, 1);
    char text[HUD_BASELINE_TEXT];
    snprintf(text, sizeof text, "%d", in->gear);
    label(f, text, px, py, 0.12f, 1, 1, 1, 1);
    snprintf(text, sizeof text, "%d %s", speed_shown(in), speed_unit(in));
    label(f, text, dx, dy + 0.52f, 0.055f, 0.7f, 0.9f, 1, 1);
    if (in->nos_fitted) label(f, in->nos_active ? "NOS ACTIVE" : "NOS N/A", dx, dy - 0.53f, 0.04f, 0.3f, 0.8f, 1, 1);
}

static void dial(frame* f) {
    const hud_frame_input* in = &f->in;
    float tx, ty;
    place(f, 1, -1, -0.52f, 0.56f, &tx, &ty);
    const hud_baseline_texture* face = &f->s->tex[HB_TACH_NOS_ALPHA];
    float g, hx, hy, fill, start, end;
    if (face->arc_valid) {
        // From here the dial is sized by g, the ring's radius in half heights, so dots, needle and
        // texts follow the fitted artwork.
        g = 0.84f * face->arc_radius;
        hx = tx + (face->arc_cx - 0.5f) * 0.84f / f->a;
        hy = ty - 0.21f + 0.84f * face->arc_cy;
        fill = 1.7f * g;
        start = face->arc_start;
        end = face->arc_end;
    } else {
        // Default ring for a face without a fitted arc: 0.42 of the 0.84 face width, centred on
        // its bottom edge, with the fill again 1.7 times the radius.
        g = 0.3528f;
        hx = tx;
        hy = ty - 0.21f;
        fill = 0.59976f;
        start = (float)(181 * DEG);
        end = (float)(29 * DEG);
    }
    // Without a positive maximum the redline becomes full scale, the same fallback
    // hud_baseline_tach_fraction uses for its cap when the maximum is 0.
    const float scale = in->max_rpm > 0 ? in->max_rpm : in->redline_rpm;
    const float frac = hud_baseline_tach_fraction(in, scale);
    f->s->last_fraction = frac;
    sprite(f, HB_TACH_FILL_CUSTOM_00, fill, fill, hx, hy, 0, 1, 1, 1, 0.28f);
    sprite(f, HB_TACH_NOS_BACKING, 0.84f, 0.42f, tx, ty, 0, 1, 1, 1, 0.85f);
    // Dot 0 is lit even at rest; a fraction of 0.5 lights dots 0 to 24. Dots from 40 on, where t
    // first exceeds 0.82, are red.
    for (int i = 0; i < 48 && (float)i / 48.0f <= frac; i++) {
        const float t = (float)i / 48.0f, ang = start + t * (end - start);
        const bool hot = t > 0.82f;
        sprite(f, -1, 0.1f * g, 0.1f * g, hx + 0.8f * g * cosf(ang) / f->a, hy + 0.8f * g * sinf(ang), ang,
               hot ? 1.0f : 0.35f, hot ? 0.18f : 0.82f, hot ? 0.12f : 1.0f, 0.9f);
    }
    // The face goes over the dots, and the needle and hub go over the face.
    sprite(f, HB_TACH_NOS_ALPHA, 0.84f, 0.42f, tx, ty, 0, 1, 1, 1, 0.95f);
    const float clamped = frac < 0 ? 0 : frac > 1 ? 1 : frac;
    const float ang = start + clamped * (end - start);
    // The needle is 0.86 of the radius long; centring it at 0.43 puts its inner end on the hub.
    sprite(f, -1, 0.86f * g, 0.048f * g, hx + 0.43f * g * cosf(ang) / f->a, hy + 0.43f * g * sinf(ang), ang, 0.95f,
           0.16f, 0.12f, 0.95f);
    sprite(f, -1, 0.15f * g, 0.15f * g, hx, hy, 0, 0.1f, 0.1f, 0.12f, 0.95f);
    char text[HUD_BASELINE_TEXT];
    snprintf(text, sizeof text, "%d", speed_shown(in));
    label(f, text, hx, hy + 0.52f * g, 0.072f, 0.85f, 0.95f, 1, 1);
    label(f, speed_unit(in), hx, hy + 0.22f * g, 0.026f, 0.55f, 0.7f, 0.8f, 1);
    if (in->heat_meter_on) {
        if (in->gear < 0) snprintf(text, sizeof text, "R");
        else if (in->gear == 0) snprintf(text, sizeof text, "N");
        else snprintf(text, sizeof text, "%d", in->gear);
        label(f, text, hx + 0.62f * g, hy + 0.2f * g, 0.07f, 1, 0.55f, 0.12f, 1);
    }
}

static void nos_bar(frame* f) {
    const hud_frame_input* in = &f->in;
    hud_baseline_state* s = f->s;
    float bx, by;
    place(f, 1, -1, -0.52f, 0.235f, &bx, &by);
    sprite(f, HB_SS_NOS, 0.62f, 0.078f, bx, by, 0, 0.35f, 0.38f, 0.45f, 0.85f);
    // Closes a quarter of the gap per frame, so switching on gives 0.25 and then 0.4375. It runs
    // before the returns below so that the glow follows nos_active whether or not a level is
    // known.
    s->nos_glow += ((in->nos_active ? 1.0f : 0.0f) - s->nos_glow) * 0.25f;
    const float g = s->nos_glow;
    const float r = 0.35f + 0.6f * g, gr = 0.75f + 0.25f * g, al = 0.55f + 0.45f * g;
    if (in->nos_level_set) {
        if (in->nos_level < 0) return;
        const float l = in->nos_level < 1 ? in->nos_level : 1;
        if (l > 0.001f) sprite(f, HB_SS_NOS_OVERLAY, 0.6f * l, 0.064f, bx - (0.6f - 0.6f * l) * 0.5f, by, 0, r, gr, 1, al);
        // The NOS text below is left for frames that carry no level; a known level is shown by the
        // bar's width alone.
        return;
    }
    if (in->nos_active) sprite(f, HB_SS_NOS_OVERLAY, 0.6f, 0.064f, bx, by, 0, r, gr, 1, al);
    label(f, in->nos_active ? "NOS ON" : "NOS", bx, by, 0.03f, 0.6f, 0.78f, 0.9f, 0.9f);
}

static void race_branch(frame* f) {
    const hud_frame_input* in = &f->in;
    minimap(f);
    // The drag tachometer writes its own NOS text, so nos_bar is not run in that mode and the glow
    // does not advance.
    if (in->race_mode == 3) {
        drag_tach(f);
    } else {
        dial(f);
        if (in->nos_fitted) nos_bar(f);
    }
    char text[HUD_BASELINE_STATUS];
    if (in->race_mode == 4) {
        float x, y;
        place(f, 0, 1, 0, -0.18f, &x, &y);
        sprite(f, HB_DRIFT_STYLE_POINTS_BACK, 0.65f, 0.08f, x, y, 0, 1, 1, 1, 0.8f);
        snprintf(text, sizeof text, "%.0f  +%.0f", (double)in->drift_total, (double)in->drift_pending);
        label(f, text, x, y, 0.065f, 1, 0.9f, 0.5f, 1);
    }
    float sx, sy;
    place(f, 1, 1, -0.34f, -0.16f, &sx, &sy);
    // A race with a single entrant shows no position.
    if (in->racers > 1) {
        snprintf(text, sizeof text, "POS %d/%d", in->position, in->racers);
        label(f, text, sx, sy, 0.07f, 1, 0.95f, 0.8f, 1);
    }
    if (hud_baseline_status_text(in, text, sizeof text) > 0) label(f, text, sx, sy - 0.095f, 0.052f, 0.85f, 0.92f, 1, 1);
}

// Preview sample values for whatever the frame leaves unset.
static void preview_values(hud_frame_input* in) {
    // The tests are negated so that NaN is replaced as well as zero and negative values.
    if (!(in->speed_kmh > 0)) in->speed_kmh = 137;
    if (!(in->rpm > 0)) in->rpm = 5200;
    if (!(in->redline_rpm >= 1)) in->redline_rpm = 8000;
    if (in->gear == 0) in->gear = 4;
    // Unlike the values above, the level and the three flags are overwritten even when the frame
    // supplies them.
    in->nos_level = 0.62f;
    in->heat_meter_on = 1;
    in->nos_fitted = 1;
    in->nos_level_set = 1;
}

// Clears what scene drawing may have left in the shared parameters; sprites set just their matrix,
// colour and texture flags and rely on the rest.
static void overlay_begin(KZ9Params* p) {
    p->uVista = 0;
    p->uAlphaTest = 0;
    p->uTextureAlpha = 1;
    p->uEmissiveTex = 0;
    p->uVColor = 0;
    p->uFogDensity = 0;
    p->uDecal = 0;
    p->uUnlit = 1;
    p->uEmissive[0] = p->uEmissive[1] = p->uEmissive[2] = 0;
    p->uAlpha = 1;
}

// Writes fixed values back rather than the earlier ones; fog alone is restored from the caller's
// frame. Parameters not listed here, such as uMVP and uVista, keep what the overlay set.
static void overlay_end(KZ9Params* p, float fog) {
    p->uUseTex = 0;
    p->uUnlit = 0;
    p->uTextureAlpha = 0;
    p->uEmissiveTex = 0;
    p->uColor[0] = p->uColor[1] = p->uColor[2] = 1;
    p->uAlpha = 1;
    p->uFogDensity = fog;
}

void hud_baseline_draw(hud_baseline_state* state, scene_program* program, const gpumesh* quad,
                       const hud_frame_input* input, int width, int height) {
    if (!state || !program || !program->params || !quad || !input || width <= 0 || height <= 0) return;
    frame f;
    f.s = state;
    f.width = (float)width;
    f.height = (float)height;
    f.a = aspect_of(f.width, f.height);
    f.ctx = {program, quad, f.a};
    f.in = *input;
    // Runs on the copy, after the input has been taken over and before a widget reads it.
    if (state->preview) preview_values(&f.in);

    rhi_state_snapshot snapshot;
    memset(&snapshot, 0, sizeof snapshot);
    // Saved before the pipeline and texture binds so that the restore at the end undoes them.
    rhi_cmd_save_state(&snapshot);
    const uint32_t* overlay = render_overlay_pipelines(program);
    if (overlay && overlay[1]) rhi_cmd_bind_pipeline(overlay[1]);
    KZ9Params* p = program->params;
    // Has to be read before overlay_begin sets the fog to 0.
    const float fog = p->uFogDensity;
    overlay_begin(p);

    if (f.in.race_active)
        race_branch(&f);
    else if (f.in.preview_widgets)
        phone_widget(&f);
    // Runs in races and outside them; hud_draw.cpp relies on this to get the arrow without the
    // race widgets.
    gps_arrow(&f);
    if (state->preview) {
        float x, y;
        place(&f, 0, -1, 0, 0.045f, &x, &y);
        label(&f, "PREVIEW SAMPLE VALUES", x, y, 0.04f, 1, 0.55f, 0.25f, 1);
    }

    overlay_end(p, fog);
    rhi_cmd_restore_state(&snapshot);
}

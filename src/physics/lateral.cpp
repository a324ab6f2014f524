/*
 * Turns driver input into a 16-bit steering command, and tyre slip into forces on the body. The
 * command from lat_filter unpacks into wheel angles; at those angles contact velocities give slip,
 * slip and load give grip, and the capped forces add up to a body force and moment. Nothing is
 * remembered between calls, so the caller carries the steering angle, hold flag and limit from one
 * tick to the next.
 */
#include "physics/lateral.h"

#include <cmath>
#include <cstring>

// Knots 0.1 apart over -1..1, with 0 at index 10 so centred input stays centred. Input 0.5 lands
// on index 15: 0.148 here, 0.288 in k_J. The sizes are repeated as literals in lat_curve and must
// change together.
static const float k_I[21] = {-1,     -0.712, -0.453, -0.303, -0.216, -0.148, -0.116, -0.08, -0.061, -0.034, 0,
                              0.034,  0.061,  0.08,   0.116,  0.148,  0.216,  0.303,  0.453, 0.712,  1};
static const float k_J[21] = {-1,    -0.8,  -0.615, -0.483, -0.388, -0.288, -0.22, -0.161, -0.111, -0.057, 0,
                              0.057, 0.111, 0.161,  0.22,   0.288,  0.388,  0.483, 0.615,  0.8,    1};
static const float k_Lk[10] = {40, 20, 10, 5, 3.5, 3.1, 2.9, 2.9, 2.9, 2.9};
static const float k_La[10] = {45, 15, 11, 8, 7, 7, 7, 7, 7, 7};
static const float k_R[10] = {1, 0.92, 0.78, 0.64, 0.54, 0.48, 0.42, 0.38, 0.34, 0.32};
static const float k_H[6] = {1, 1, 1.1, 1.2, 1.25, 1.35};
static const float k_T[6] = {1, 1.05, 1.1, 1.2, 1.3, 1.4};
static const float k_E[6] = {1, 1.05, 1.1, 1.5, 2.2, 3.1};
static const float k_C[5] = {0.5, 0.6, 0.7, 0.8, 0.95};

// Rows are sixths of the slip limit, columns steps of 2.5 times load_ref. The zero first row and
// column mean no slip or no load gives no force.
static const float k_grip[7][6] = {
    {0, 0, 0, 0, 0, 0},          {0, 1.2, 2.3, 3.0, 3.0, 2.8},      {0, 1.7, 3.2, 4.3, 5.1, 5.2},
    {0, 1.8, 3.5, 4.9, 5.8, 6.1}, {0, 1.83, 3.6, 5.0, 5.96, 6.4}, {0, 1.86, 3.7, 5.1, 6.13, 6.7},
    {0, 1.9, 3.8, 5.2, 6.3, 7.1},
};

static const double k_speed_scale = 0.0562499985;  // 160 m/s over nine knot spans

// Linear interpolation at knot position k * (x - lo), held at the end values outside the table.
// The early returns also keep values[i + 1] in range.
double curve(double x, double lo, double k, const float* values, int n) {
    if (!values || n < 1) return NAN;
    double t = k * (x - lo);
    if (std::isnan(t)) return NAN;
    if (t <= 0) return values[0];
    if (t >= n - 1) return values[n - 1];
    int i = (int)t;
    double f = t - i;
    return values[i] + (values[i + 1] - (double)values[i]) * f;
}

float lat_curve(const char* name, float x) {
    if (!name) return NAN;
    double v = x;
    if (!std::strcmp(name, "I")) return (float)curve((v + 1) * 10, 0, 1, k_I, 21);
    if (!std::strcmp(name, "J")) return (float)curve((v + 1) * 10, 0, 1, k_J, 21);
    if (!std::strcmp(name, "Lk")) return (float)curve(v, 0, k_speed_scale, k_Lk, 10);
    if (!std::strcmp(name, "La")) return (float)curve(v, 0, k_speed_scale, k_La, 10);
    if (!std::strcmp(name, "R")) return (float)curve(v, 0, k_speed_scale, k_R, 10);
    if (!std::strcmp(name, "H")) return (float)curve(v, 0, 5, k_H, 6);
    if (!std::strcmp(name, "T")) return (float)curve(v, 0, 5, k_T, 6);
    if (!std::strcmp(name, "E")) return (float)curve(v, 0, 0.5, k_E, 6);
    if (!std::strcmp(name, "C")) return (float)curve(v, 0, 4, k_C, 5);
    return NAN;
}

float lat_grip(float load, float slip_limit, float load_ref, float scale, float slip, float forward, float gain) {
    // Slip is in radians and the limit in degrees; slip at the limit gives row 6.
    double row = std::fabs((double)slip) * 6.0 * 57.2957763671875 / slip_limit;
    if (!(row >= 0)) return 0;  // a broken limit gives no grip rather than NaN
    if (row > 6.0) row = 6.0;
    double x = (double)load * 0.8 / load_ref;  // curve() halves it into the column position
    if (std::isnan(x)) return 0;
    int r = (int)row;
    double value = curve(x, 0, 0.5, k_grip[r], 6);
    // Row 6 has no successor, so it is used alone. There, with load equal to load_ref, the column
    // is 0.4 and the value 0.76, making the force 1.9 * scale * gain.
    if (r <= 5) value += (curve(x, 0, 0.5, k_grip[r + 1], 6) - value) * (row - r);
    double force = (double)scale * 2.5 * gain * value;
    // With slip from lat_slip, which flips sign when rolling backward, this makes the force oppose
    // the sideways motion in both directions.
    bool same = (slip > 0 && forward > 0) || (slip <= 0 && forward <= 0);
    return (float)(same ? -force : force);
}

// Angle of (a, b) in 65536ths of a turn, from -32768 to 32768, in steps of 32. For a = 2, b = 1, g
// is 128 and l is 151, giving 4832, about 26.5 degrees.
int32_t lat_heading(float a, float b) {
    if (!std::isfinite(a) || !std::isfinite(b)) return 0;
    if (a == 0 && b == 0) return 0;
    double c = std::fabs((double)a), d = std::fabs((double)b);
    int32_t e;
    if (c == d) {
        e = 8192;
    } else {
        int32_t g = (int32_t)(std::fmin(c, d) * 256.0 / std::fmax(c, d));
        int32_t l = (int32_t)std::floor(std::atan(g * 0.00390625) * 1024.0 / M_PI + 0.5);
        // These ratios sit one step away from the rounded arctangent, so a plain atan2 would give
        // different headings.
        switch (g) {
            case 5: case 9: case 20: case 24: case 44: case 48: case 57: case 62: case 67: case 85: case 92:
            case 101: case 113:
                l += 1;
                break;
            case 154: case 166: case 193: case 198: case 203: case 223: case 230: case 243: case 246:
                l -= 1;
                break;
            default:
                break;
        }
        e = c > d ? 32 * l : 32 * (512 - l);
    }
    int32_t f = a < 0 ? 0x8000 - e : e;
    return b < 0 ? -f : f;
}

// Slip angle in radians. Backward motion is folded by half a turn, so straight reverse gives about
// 0, and (-2, 1) gives about -0.463.
float lat_slip(float a, float b) {
    double r = (double)(uint16_t)lat_heading(a, b) * 9.58738019107841e-05;
    if (r > 3.1415927) {
        r -= 6.2831855;
        if (a < 0) return (float)(r + 3.1415927);
        return (float)r;
    }
    if (a < 0) return (float)(r > 0 ? r - 3.1415927 : 3.1415927);
    return (float)r;
}

float lat_body_slip(float speed, const float first[2], const float second[2]) {
    if (!(speed >= 1)) return 0;
    // The difference is wrapped to the short way round: 32000 minus -32000 becomes -1536, or
    // -8.4375 degrees.
    int32_t d = lat_heading(first[0], first[1]) - lat_heading(second[0], second[1]);
    while (d > 0x8000) d -= 0x10000;
    while (d < -0x7fff) d += 0x10000;
    return (float)(d * 0.0054931640625);
}

float lat_decode(uint16_t command) {
    double d = command * 0.0054931640625;
    if (d >= 180) d -= 360;
    return (float)d;
}

// Commands in the upper half of the range are negative turns. One front wheel takes the full angle
// and the other a reduced one, swapping with the turn's sign: command 8192, wheelbase 2.5 and
// track 1.5 give 0.534 and 0.785 radians.
void lat_geometry(uint16_t command, float wheelbase, float track, float angles[4]) {
    double d = command * 9.58738e-5;
    double L = wheelbase, T = track;
    if (d <= 3.1415927) {
        double den = T * d + L;
        angles[0] = (float)(den != 0 ? d * L / den : d);
        angles[1] = (float)d;
    } else {
        double f = std::fabs(d - 6.2831855);
        double den = T * f + L;
        angles[0] = (float)-f;
        angles[1] = (float)-(den != 0 ? L * f / den : f);
    }
    angles[2] = angles[3] = 0;
}

void lat_contact(const float local_v[2], float yaw_rate, const float pos[2], float angle, float point_v[2],
                 float* forward, float* lateral) {
    // Rigid-body velocity at the contact point, body velocity plus yaw rate times offset, then
    // rotated into the wheel's frame.
    double vx = (double)local_v[0] - (double)pos[1] * yaw_rate;
    double vy = (double)pos[0] * yaw_rate + local_v[1];
    double s = std::sin((double)angle), c = std::cos((double)angle);
    if (point_v) point_v[0] = (float)vx, point_v[1] = (float)vy;
    *forward = (float)(vx * c + vy * s);
    *lateral = (float)(vy * c - vx * s);
}

// Rotates a wheel-frame force back to body axes, the inverse of lat_contact, and adds to the
// totals, which the caller must clear before the first wheel.
void lat_accumulate(float force[2], float* moment, const float pos[2], float angle, float fx, float fy) {
    double s = std::sin((double)angle), c = std::cos((double)angle);
    double bx = c * fx - s * fy, by = s * fx + c * fy;
    force[0] = (float)(force[0] + bx);
    force[1] = (float)(force[1] + by);
    *moment = (float)(*moment + (double)pos[0] * by - (double)pos[1] * bx);
}

static double clampd(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

void lat_filter(steer_command* out, const steer_input* in) {
    bool mode1 = in->mode == 1;
    double x = mode1 ? clampd(in->x, -1, 1) : in->x;
    double t = lat_curve(mode1 ? "J" : "I", (float)x);
    double R = lat_curve("R", in->speed);
    double A = lat_curve(mode1 ? "La" : "Lk", in->speed);
    double H = lat_curve("H", std::fabs(in->mean33));
    // Full throttle cancels the R term, while braking enlarges it. At 80 with H at 1, mode other
    // than 1, the limit is 3.3 degrees on full throttle and about 4.14 coasting.
    double r = ((1.0 - (1.0 + in->throttle - ((double)in->brake + in->handbrake) * 0.5) * 0.5) * R + 1.0) * A * H;
    double u = std::fabs((double)in->body_slip);
    int32_t hold;
    // Hysteresis: a hold starts above 15 degrees of slip and lasts down to 5, provided in->hold
    // carries the previous out->hold.
    if (in->hold)
        hold = u >= 5 && in->planar_speed >= 0;
    else
        hold = u > 15 && in->planar_speed >= 13.410818;
    bool counter = in->body_slip * t < 0 && (hold || r < u);
    // Steering against the slide gets a limit that grows with the slip: 20 degrees at |t| = 0.5
    // allows 14.
    if (counter)
        r = std::fmin(u, 45.0) * lat_curve("C", (float)std::fabs(t));
    else if (std::fabs(in->mean33) >= 0.5)
        r = std::fmax(r, (double)in->last_limit);
    double v = std::fmin(r, 45.0);
    double target = clampd(v * in->steer_factor * t, -45, 45);
    double angle;
    if (mode1) {
        angle = target;
    } else {
        // Largest angle change this tick, in degrees; the clamps below stop it overshooting the
        // target.
        double step = lat_curve("T", std::fabs(in->mean33)) * 180.0 * in->mean9 * R * in->steer_factor * in->dt;
        angle = in->angle;
        if (angle < target)
            angle = std::fmin(angle + step, target);
        else if (angle > target)
            angle = std::fmax(angle - step, target);
    }
    // NaN passes through clampd, and converting it to an integer would be undefined.
    if (!std::isfinite(angle)) angle = 0;
    int64_t units = (int64_t)std::trunc(angle * 65536.0);
    // The cast wraps negative angles: -45 degrees becomes -8192, stored as 57344, which lat_decode
    // turns back into -45.
    out->command = (uint16_t)(int32_t)(units / 360);
    out->hold = hold;
    out->shaped = (float)t;
    out->limit = (float)v;
    out->angle = (float)angle;
    out->next_limit = (float)v;
}

double lat_cap(float* fx, float* fy, double limit, float drive_torque, int32_t locked, float forward, float slip) {
    // Drive force weighs 1.5 times in the cap, and a capped fx keeps that weight. With drive
    // torque, fx 2, fy 4 and limit 2.5, h is 5 and the result is 1.5 and 2.
    double x = (drive_torque > 0 && !locked) ? 1.5 * *fx : *fx;
    double h = std::hypot(x, (double)*fy);
    if (h > limit && h > 0.001) {
        double k = limit / h;
        *fx = (float)(x * k);
        *fy = (float)(*fy * k);
    }
    // Uses the already capped fy, so it must follow the scaling.
    if (std::fabs(forward) > 1) *fx = (float)(*fx - std::sin((double)slip) * 0.15 * *fy);
    return h;
}

int32_t lat_sliding(double h, float slip_speed, float forward, float lateral, float slip_angle, float slip_limit,
                    int32_t locked) {
    // A wheel without force or at rest is not sliding, even when locked.
    if (!(h > 0) || (forward == 0 && lateral == 0)) return 0;
    return std::fabs(slip_speed) > 0.5f || std::fabs((double)slip_angle) * 57.2957763671875 > slip_limit || locked;
}

// Yaw inertia of a uniform box, m(l² + w²)/12: 1200, 4 and 2 give about 2000.
float lat_inertia(float mass, float length, float width) {
    return (float)((double)mass * ((double)length * length + (double)width * width) * (double)0.0833333358f);
}

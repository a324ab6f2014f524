// What the arcade model's files share among themselves: its tick constants,
// the small helpers of the handling factors, the reading of a car's tuning
// values and the bounds of a mesh's vertices. Not for other modules.
#pragma once
#include <cmath>
#include <cstdint>

#include "data/kz_cartable.h"

static const float PHYS_A = 0.0019444445f;  // 7 m/s^2 in metres per tick squared
static const float PHYS_SPEED_SCALE = 1.0166667f;
static const float PHYS_STEER_FULL = 0.35583332f;
static const float PHYS_PI = 3.14159265358979323846f;

// fminf and fmaxf as libm answers them (the first argument on a tie, so
// fminf(+0, -0) is +0), inline for numbers; a NaN takes libm's own path.
static inline float phys_fmin(float x, float y) {
    if (__builtin_expect(x == x && y == y, 1)) return x <= y ? x : y;
    return fminf(x, y);
}
static inline float phys_fmax(float x, float y) {
    if (__builtin_expect(x == x && y == y, 1)) return x >= y ? x : y;
    return fmaxf(x, y);
}

static inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v < hi ? v : hi); }
static inline float factor(float f) { return f > 0.0f ? f : 1.0f; }

static inline float src_f(const vehicle_source* s, int i) { return s->v[i]; }
enum {
    SRC_MASS = VS_MASS,
    SRC_IDLE = VS_IDLE,
    SRC_REDLINE = VS_REDLINE,
    SRC_TORQUE = VS_TORQUE,
    SRC_ADD = VS_TORQUE_ADD,
    SRC_GEARBOX = VS_GEARBOX,
    SRC_STEER = VS_STEERING
};
enum { GB_FINAL = VS_GB_FINAL, GB_RATIO1 = VS_GB_RATIOS };

// An upgrade level as the tuning tables index it, 0..3.
static inline int clamp_level(int32_t level) {
    float f = (float)level;
    f = clampf(f, 0.0f, 3.0f);
    return (int)f;
}

// Ground-plane box (x0, y0, x1, y1) and height band (zmin, zmax) of count
// vertices of five floats each.
void phys_bounds_of(const float* v, int32_t count, float box[4], float band[2]);

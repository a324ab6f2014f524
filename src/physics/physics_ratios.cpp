// The arcade model's ground surfaces, its global tuning and each car's
// handling factors, with the closed forms derived from them.
#include "physics/physics.h"

#include <cmath>

#include "physics/physics_internal.h"

// Turns body dimensions or tuning values into clamped multipliers around 1, then derives top
// speed, corner speed and braking from them. The geometry path supplies the base, and the tuning
// path starts from it and replaces acceleration and steering. The closed forms read g_phys_tune on
// each call and work in metres per tick at 60 ticks a second. Null ratios and factors of zero or
// less count as 1 there.
const phys_surface PHYS_SURF_ROAD = {1.0f, 1.0f, 0.99886f, 0.86f, 1.0f};
const phys_surface PHYS_SURF_TERRAIN = {0.55f, 0.5f, 0.998f, 0.89f, 0.75f};
const vehicle_ratios NEUTRAL = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
phys_tune g_phys_tune = {1.0f, 1.0f, 1.0f, 220.0f};

// Each factor has its own guard, so a dimension given as 0 leaves its factors at 1. A 3.9 x 1.9 x
// 1.2 body has volume 8.892 and gets accel sqrt(13.6194 / 8.892), about 1.24.
vehicle_ratios phys_vehicle_from_geometry(float length, float width, float height, float wheelbase, float track,
                                          float tyre_width) {
    vehicle_ratios v = NEUTRAL;
    float vol = length * width * height;
    if (vol > 0.001f) {
        v.accel = clampf(sqrtf(13.6194f / vol), 0.75f, 1.25f);
        v.brake = v.accel;
    }
    if (wheelbase > 0.5f) v.steer = clampf(2.6608f / wheelbase, 0.8f, 1.2f);
    if (wheelbase > 0.5f && height > 0.2f) v.pitch_load = clampf(height / wheelbase / 0.58328325f, 0.7f, 1.4f);
    if (height > 0.2f && track > 0.5f) v.roll_load = clampf(height / track / 1.0278146f, 0.7f, 1.4f);
    if (tyre_width > 0.02f && track > 0.5f)
        v.lat = clampf(powf(1.51f / track, 0.25f) * sqrtf(0.2253f / tyre_width), 0.9f, 1.1f);
    return v;
}

vehicle_ratios phys_vehicle_from_source(const vehicle_source* source, int32_t engine_level, int32_t gearbox_level,
                                        float height, float wheelbase, float track, float tyre_width) {
    // Zero length and width skip the volume branch, so brake stays 1 for a tuned car.
    vehicle_ratios v = phys_vehicle_from_geometry(0, 0, height, wheelbase, track, tyre_width);
    if (!source) return v;
    int el = clamp_level(engine_level);
    int gl = clamp_level(gearbox_level);
    float idle = src_f(source, SRC_IDLE), redline = src_f(source, SRC_REDLINE);
    float P = 0.0f, U = 0.0f;
    for (int i = 0; i < 9; i++) {
        // Nine points split idle to redline into eighths: 800 to 7000 gives steps of 775.
        float rpm = idle + (float)i * (redline - idle) * 0.125f;
        float p = src_f(source, SRC_TORQUE + i) * rpm;
        float u = p + (el > 0 ? rpm * src_f(source, SRC_ADD + 9 * el + i) : 0.0f);
        if (p > P) P = p;
        if (u > U) U = u;
    }
    float mass = src_f(source, SRC_MASS);
    v.accel = clampf(P / mass / 850.0f, 0.65f, 1.35f);
    // U / P needs a positive P. The wider 1.9 limit lets upgrades pass the stock ceiling of 1.35.
    if (P > 0.0f) {
        int g = SRC_GEARBOX + 9 * gl, g0 = SRC_GEARBOX;
        float gear = (src_f(source, g + GB_RATIO1) * src_f(source, g + GB_FINAL)) /
                     (src_f(source, g0 + GB_RATIO1) * src_f(source, g0 + GB_FINAL));
        // The power share first, so a stock car keeps its clamped value exactly.
        v.accel = clampf(gear * v.accel * (U / P), 0.65f, 1.9f);
    }
    v.steer = clampf(src_f(source, SRC_STEER) / 1.1f, 0.7f, 1.45f);
    return v;
}

float phys_vehicle_top_speed(const vehicle_ratios* ratios) {
    float a = PHYS_A * g_phys_tune.accel * factor(ratios ? ratios->accel : 1.0f);
    float cap = g_phys_tune.top_kmh / 3.6f / 60.0f;
    // Acceleration also stands in the divisor, so gains flatten out: a factor of 1 gives about 220
    // km/h, 0.65 about 172.
    float bal = 1.148689f * a / (0.54937303f * a / PHYS_SPEED_SCALE + 0.0011399984f);
    return cap < bal ? cap : bal;
}

float phys_vehicle_corner_speed(const vehicle_ratios* ratios, float radius) {
    float k = 0.024f * g_phys_tune.steer * factor(ratios ? ratios->steer : 1.0f);
    float hi = phys_vehicle_top_speed(ratios), lo = 0.0f;
    for (int i = 0; i < 24; i++) {
        float mid = (lo + hi) / 2.0f;
        float f_low = fminf(mid / PHYS_STEER_FULL, 1.0f);
        float f_high = fminf(mid / PHYS_SPEED_SCALE, 1.0f);
        // The allowed turn per metre travelled only falls with speed, so bisection finds the
        // single crossing. Below a radius of about 14.8 no speed passes and lo stays 0.
        if (mid <= (1.0f - 0.55f * f_high) * f_low * k * radius)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

float phys_vehicle_brake_decel(const vehicle_ratios* ratios) {
    return 0.0029166667f * g_phys_tune.brake * factor(ratios ? ratios->brake : 1.0f);
}

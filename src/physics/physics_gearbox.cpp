// The drag-race gearbox: manual shifts, engine speed from the wheels, the
// over-rev that blows the engine and the drive share from the torque curve.
#include "physics/physics.h"

#include <cmath>

#include "physics/physics_internal.h"

// Returns the drive share, from 0 to 1.5, and carries gear, shift timer and over-rev in gb between
// calls. The shift comes before the engine speed so that the new ratio counts at once.
float phys_manual_step(manual_gearbox* gb, const vehicle_source* src, int32_t engine_level, int32_t gearbox_level,
                       float wheel_radius, float speed, float throttle, int32_t shift, float dt) {
    if (!gb || !src) return 0.0f;
    if (!std::isfinite(wheel_radius) || wheel_radius < 0.05f) return 0.0f;
    if (!std::isfinite(speed) || !std::isfinite(throttle) || !std::isfinite(dt) || !(dt > 0.0f)) return 0.0f;
    int el = clamp_level(engine_level);
    int g = SRC_GEARBOX + 9 * clamp_level(gearbox_level);
    int32_t count = vehicle_source_gear_count(src, clamp_level(gearbox_level));
    float idle = src_f(src, SRC_IDLE), redline = src_f(src, SRC_REDLINE);
    float final_drive = src_f(src, g + GB_FINAL), first = src_f(src, g + GB_RATIO1);
    // All checks up to here come before the first write to gb, so bad input leaves the gearbox
    // state as it was.
    if (count < 1 || count > 6 || !(idle < redline) || !(final_drive > 0.0f) || !(first > 0.0f)) return 0.0f;

    if (gb->gear < 1) gb->gear = 1;
    if (gb->gear > count) gb->gear = count;
    // Requests during a running shift or with a blown engine are dropped, not queued. A request
    // past the first or last gear costs no time.
    if (shift != 0 && gb->shift_timer <= 0.0f && gb->blown == 0) {
        int target = shift > 0 ? gb->gear + 1 : gb->gear - 1;
        if (target >= 1 && target <= count) {
            gb->gear = target;
            gb->shift_timer = 0.15f;
        }
    }
    gb->shift_timer = fmaxf(gb->shift_timer - dt, 0.0f);

    float ratio = src_f(src, g + GB_RATIO1 + gb->gear - 1);
    if (!std::isfinite(ratio) || !(ratio > 0.0f)) return 0.0f;
    // Speed is distance per step, so the two factors of 60 give distance per minute; dividing by
    // the wheel's circumference gives wheel turns.
    gb->rpm = fmaxf(idle, fabsf(speed) * 60.0f * 60.0f / (wheel_radius * 2.0f * PHYS_PI) * ratio * final_drive);

    // The meter fills in 1.5 seconds of throttle at or above redline and drains at half a unit a
    // second. Once full, blown is set and is not cleared here.
    float m = gb->overrev;
    if (gb->rpm >= redline && throttle > 0.0f)
        m += dt / 1.5f;
    else
        m -= 0.5f * dt;
    if (m < 0.0f) {
        gb->overrev = 0.0f;
        if (gb->rpm >= redline && throttle > 0.0f) return 0.0f;
    } else {
        if (m >= 1.0f) {
            m = 1.0f;
            gb->blown = 1;
        }
        gb->overrev = m;
    }
    if (gb->rpm >= redline || gb->shift_timer > 0.0f || gb->blown) return 0.0f;

    // Spreads idle to redline over nine torque knots. With idle 1000 and redline 9000, 4500 gives
    // x = 3.5, halfway between knots 3 and 4.
    float x = (gb->rpm - idle) / (redline - idle) * 8.0f;
    int k = 0, next = 1;
    float frac = 0.0f;
    if (x >= 0.0f) {
        x = fminf(x, 8.0f);
        k = (int)x;
        next = k == 8 ? 8 : k + 1;
        frac = x - (float)k;
    }
    auto knot = [&](int j) {
        float t = src_f(src, SRC_TORQUE + j);
        if (el > 0) t += src_f(src, SRC_ADD + 9 * el + j);
        return t;
    };
    float T = knot(k) + (knot(next) - knot(k)) * frac;
    float peak = 0.0f;
    for (int j = 0; j < 9; j++) peak = fmaxf(peak, knot(j));
    if (peak == 0.0f) return 0.0f;
    // Peak torque in first gear gives 1; a gear with half the first ratio gives 0.5 at the same
    // torque.
    float f = T / peak * ratio / first;
    if (f < 0.0f) return 0.0f;
    return fminf(f, 1.5f);
}

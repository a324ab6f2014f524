// The arcade chassis step and the drive step of the player and the AI.
#include "physics/physics.h"

#include <cmath>

#include "physics/physics_internal.h"

// The legacy mode runs the whole step. After stage 1, throttle, surface drag and the top speed
// limit are left out; after stage 4, steering and side grip are left out too. The handbrake loss
// and the position move run in every mode.
enum chassis_mode { CHASSIS_LEGACY, CHASSIS_AFTER_STAGE1, CHASSIS_AFTER_STAGE4 };

// Velocity is distance per step, so there is no time argument and the position simply adds it. The
// result is the sideways speed left after the step, without its sign.
static float chassis_step(float* position, float* velocity, float* heading, float* forward_speed, float throttle,
                          float steer, int32_t handbrake, const phys_surface* surface, const vehicle_ratios* ratios,
                          chassis_mode mode) {
    const phys_surface* s = surface ? surface : &PHYS_SURF_ROAD;
    const vehicle_ratios* r = ratios ? ratios : &NEUTRAL;
    float h = *heading;
    float c = cosf(h), sn = sinf(h);
    float vx = velocity[0], vy = velocity[1];

    if (mode == CHASSIS_LEGACY) {
        // f_prev is what the caller stored, while f_now is measured from the velocity. The first
        // sets the engine pull, the second chooses between braking and reversing.
        float f_prev = *forward_speed;
        float f_now = vx * c + vy * sn;
        // The handbrake is tested first, so throttle has no effect while it is held.
        if (handbrake) {
            vx *= 0.9994f;
            vy *= 0.9994f;
        } else if (throttle > 0.0f) {
            // The pull fades with speed: the bracket is 1.15 at rest and 0.6 at PHYS_SPEED_SCALE.
            float gain = PHYS_A * g_phys_tune.accel * (1.15f - fabsf(f_prev) * 0.55f / PHYS_SPEED_SCALE) * throttle *
                         s->accel_scale * factor(r->accel);
            vx += gain * c;
            vy += gain * sn;
        } else if (throttle < 0.0f) {
            // Negative throttle brakes hard while the car rolls forward faster than 0.01, then
            // changes to a small fixed reverse pull that tuning and ratios do not scale.
            float d = f_now > 0.01f ? 1.5f * g_phys_tune.brake * factor(r->brake) * PHYS_A : 0.0013611112f;
            vx += d * throttle * c;
            vy += d * throttle * sn;
        } else {
            vx *= 0.9994f;
            vy *= 0.9994f;
        }
        vx *= s->vel_keep;
        vy *= s->vel_keep;
    }

    if (mode != CHASSIS_AFTER_STAGE4) {
        float speed = sqrtf(vx * vx + vy * vy);
        float f = vx * c + vy * sn;
        float sign = f < 0.0f ? -1.0f : 1.0f;
        // f_low is 0 at rest, so a parked car cannot turn on the spot. f_high cuts the turn rate
        // to 45 percent at PHYS_SPEED_SCALE, and sign reverses the steering when rolling
        // backwards.
        float f_low = fminf(speed / PHYS_STEER_FULL, 1.0f);
        float f_high = fminf(speed / PHYS_SPEED_SCALE, 1.0f);
        h = h + 0.024f * steer * g_phys_tune.steer * f_low * (1.0f - 0.55f * f_high) * sign * s->steer_scale *
                    factor(r->steer);
        *heading = h;
        // The world velocity has not turned with the car, so splitting it along the new axes is
        // what creates the sideways speed that grip then removes.
        c = cosf(h);
        sn = sinf(h);
    }
    float fwd = vx * c + vy * sn;
    float side = vx * sn - vy * c;

    if (mode == CHASSIS_LEGACY) {
        // Converts km/h to distance per step at 60 steps a second: 216 km/h is 60 m/s, or 1.0 per
        // step. Reverse gets a fifth of that.
        float limit = g_phys_tune.top_kmh / 3.6f / 60.0f * s->top_scale;
        if (fwd < 0.0f) limit = 0.2f * limit;
        if (fabsf(fwd) > limit) {
            // Excess speed bleeds off by a fixed amount per step instead of snapping to the limit,
            // so a car that enters a slower surface eases down.
            float mag = fmaxf(fabsf(fwd) - 0.0029166667f, limit);
            fwd = fwd < 0.0f ? -mag : mag;
        }
    }

    if (mode != CHASSIS_AFTER_STAGE4) {
        // G is the share of sideways speed kept each step, held between 0.5 and 0.99. A lower
        // value grips harder; with the handbrake a G of 0.8 becomes 0.87, so the car slides
        // longer.
        float G = s->lat_keep * factor(r->lat);
        if (G > 0.99f)
            G = 0.99f;
        else
            G = fmaxf(0.5f, G);
        if (!handbrake) side *= G;
        else side *= fminf(G + 0.07f, 0.985f);
    }
    if (handbrake) {
        // Takes a fixed amount off the total speed and scales both parts alike, so the direction
        // of a slide is kept. Slower than that amount, the car stops dead; the test on H avoids
        // dividing by zero.
        float H = hypotf(fwd, side);
        float B = H > 0.0f ? fmaxf(1.0f - 0.0015277778f / H, 0.0f) : 0.0f;
        fwd *= B;
        side *= B;
    }

    // Exact inverse of the split into fwd and side above, so the sign convention must be changed
    // in both places together.
    velocity[0] = fwd * c + side * sn;
    velocity[1] = fwd * sn - side * c;
    *forward_speed = fwd;
    position[0] += velocity[0];
    position[1] += velocity[1];
    return fabsf(side);
}

float phys_car_step(float* position, float* velocity, float* heading, float* forward_speed, float throttle,
                    float steer, int32_t handbrake, const phys_surface* surface, const vehicle_ratios* ratios) {
    return chassis_step(position, velocity, heading, forward_speed, throttle, steer, handbrake, surface, ratios,
                        CHASSIS_LEGACY);
}

// The velocity is taken as already driven by the caller, and forward_speed is only written, not
// read.
float phys_stage1_chassis_step(float* position, float* velocity, float* heading, float* forward_speed, float steer,
                               int32_t handbrake, const phys_surface* surface, const vehicle_ratios* ratios) {
    return chassis_step(position, velocity, heading, forward_speed, 0.0f, steer, handbrake, surface, ratios,
                        CHASSIS_AFTER_STAGE1);
}

// The heading is only read here, and sideways speed is left as given except for the handbrake
// loss.
float phys_stage4_chassis_step(float* position, float* velocity, float* heading, float* forward_speed,
                               int32_t handbrake, const phys_surface* surface, const vehicle_ratios* ratios) {
    return chassis_step(position, velocity, heading, forward_speed, 0.0f, 0.0f, handbrake, surface, ratios,
                        CHASSIS_AFTER_STAGE4);
}

float phys_drive_step(float* position, float* velocity, float* heading, float* forward_speed, float throttle,
                      float steer, int32_t handbrake, const phys_surface* surface, const vehicle_ratios* ratios,
                      const ride_state* ride) {
    float h = *heading;
    // With no wheel in contact the car coasts: throttle, steering and handbrake do nothing, and
    // velocity and heading stay as they are. Only the position and the forward speed are brought
    // up to date.
    if (ride && ride->contact_mask == 0) {
        position[0] += velocity[0];
        position[1] += velocity[1];
        *forward_speed = velocity[0] * cosf(h) + velocity[1] * sinf(h);
        return fabsf(velocity[0] * sinf(h) - velocity[1] * cosf(h));
    }
    // Works on a copy because the wall case below changes lat_keep, and the caller's surface must
    // not change.
    phys_surface local = surface ? *surface : PHYS_SURF_ROAD;
    // Negative when the drive pushes against the wall normal: heading 0, normal (-1, 0) and
    // throttle 1 give -1. Backing into a wall counts too, and a zero normal does not.
    if (ride && !handbrake && (cosf(h) * ride->wall_nx + sinf(h) * ride->wall_ny) * throttle < 0.0f) {
        // Dividing by the ratio offsets the one chassis_step multiplies in, aiming at 0.98 kept,
        // so the car slides along the wall instead of sticking.
        float lat = ratios && ratios->lat > 0.0f ? ratios->lat : 1.0f;
        local.lat_keep = 0.98f / lat;
    }
    return chassis_step(position, velocity, heading, forward_speed, throttle, steer, handbrake, &local, ratios,
                        CHASSIS_LEGACY);
}

// Moves a fixed share of the remaining way on each call, so it expects a steady call rate. From 0
// with input 1 it gives 0.14, then 0.2604. Centring is quicker, at 0.18.
float phys_steer_response(float current, float input) {
    if (input < -1.0f) return current + (-1.0f - current) * 0.14f;
    float target = fminf(input, 1.0f);
    float rate = fabsf(target) < 0.001f ? 0.18f : 0.14f;
    return current + (target - current) * rate;
}

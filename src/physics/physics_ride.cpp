// The ride model: a plane through the four wheels with heave, pitch and roll,
// the cosmetic lean, the landing camera and the ride's answer to wall pushes.
#include "physics/physics.h"

#include <cmath>
#include <cstring>

#include "physics/physics_internal.h"

// Models the body as a plane over four wheels, pushed up by a spring and damper at each wheel and
// pulled down by gravity. phys_ride_init fits the plane to the ground, and phys_ride_step then
// computes wheel forces, integrates, limits the angles and lifts the body off its bump stops. Both
// leave contact_mask behind, which the lean and the wall response read to tell a grounded car from
// an airborne one. Pitch and roll serve as slopes in the plane and as angles in the up vectors.
static const float RIDE_SPRING = 199.8595f;
static const float RIDE_DAMPER = 25.4469f;
static const float RIDE_G = 9.81f;
static const float RIDE_TRAVEL_LO = -0.18f;
static const float RIDE_TRAVEL_HI = 0.12f;

struct ride_frame {
    float dx[4], dy[4];
    float sxx, syy;
};

// Offsets are taken from the wheels' mean, so the arms sum to zero and ride z is the plane's
// height at that centre.
static ride_frame ride_frame_of(const wheel_support* s) {
    ride_frame f;
    float mx = (s->off_x[0] + s->off_x[1] + s->off_x[2] + s->off_x[3]) / 4.0f;
    float my = (s->off_y[0] + s->off_y[1] + s->off_y[2] + s->off_y[3]) / 4.0f;
    float sxx = 0.0f, syy = 0.0f;
    for (int i = 0; i < 4; i++) {
        f.dx[i] = s->off_x[i] - mx;
        f.dy[i] = s->off_y[i] - my;
        sxx += f.dx[i] * f.dx[i];
        syy += f.dy[i] * f.dy[i];
    }
    // The floor keeps the step's divisions finite when the wheels share a coordinate.
    f.sxx = phys_fmax(sxx, 1e-4f);
    f.syy = phys_fmax(syy, 1e-4f);
    return f;
}

static float plane_at(const ride_state* r, const ride_frame* f, int i) {
    // Slope times arm: pitch 0.1 raises a wheel 1.25 m ahead of the centre by 0.125 m.
    return r->z + r->pitch * f->dx[i] + r->roll * f->dy[i];
}

// Positive travel means the ground stands above the plane and compresses the wheel; without
// contact the wheel hangs at full droop.
static void ride_travel(ride_state* r, const wheel_support* s, const ride_frame* f) {
    for (int i = 0; i < 4; i++)
        r->travel[i] = s->contact[i] ? clampf(s->ground_z[i] - plane_at(r, f, i), RIDE_TRAVEL_LO, RIDE_TRAVEL_HI)
                                     : RIDE_TRAVEL_LO;
}

int32_t phys_ride_init(ride_state* ride, const wheel_support* support) {
    std::memset(ride, 0, sizeof *ride);
    ride_frame f = ride_frame_of(support);
    int n = 0;
    float sum = 0.0f;
    for (int i = 0; i < 4; i++)
        if (support->contact[i]) {
            n++;
            sum += support->ground_z[i];
        }
    // With no contact at all, the first wheel's ground height stands in for the mean.
    ride->z = n == 0 ? support->ground_z[0] : sum / (float)n;
    // Three contacts are the least that fix a plane. Each slope is a least-squares fit on its own
    // axis.
    if (n >= 3) {
        float nx = 0, dxx = 0, ny = 0, dyy = 0;
        for (int i = 0; i < 4; i++) {
            if (!support->contact[i]) continue;
            float dz = support->ground_z[i] - ride->z;
            nx += f.dx[i] * dz;
            dxx += f.dx[i] * f.dx[i];
            ny += f.dy[i] * dz;
            dyy += f.dy[i] * f.dy[i];
        }
        ride->pitch = dxx > 1e-4f ? nx / dxx : 0.0f;
        ride->roll = dyy > 1e-4f ? ny / dyy : 0.0f;
        float worst = 0.0f;
        for (int i = 0; i < 4; i++)
            if (support->contact[i]) worst = phys_fmax(worst, fabsf(support->ground_z[i] - plane_at(ride, &f, i)));
        // A fit that misses a wheel by over 0.3 m or is too steep is dropped, and the body starts
        // level at the mean height.
        if (worst > 0.3f || fabsf(ride->pitch) > phys_fmax(support->pitch_limit, 0.35f) ||
            fabsf(ride->roll) > phys_fmax(support->roll_limit, 0.35f)) {
            ride->pitch = 0.0f;
            ride->roll = 0.0f;
        }
    }
    for (int i = 0; i < 4; i++)
        if (support->contact[i]) ride->contact_mask |= 1 << i;
    ride_travel(ride, support, &f);
    ride->air_frames = n == 0 ? 1 : 0;
    return n == 0 ? 1 : 0;
}

void phys_ride_step(ride_state* ride, const wheel_support* support, float dt) {
    ride_frame f = ride_frame_of(support);
    // The limits are taken before integration, so a body already steeper than 0.35 is held at its
    // angle and not snapped back.
    float P = phys_fmax(fabsf(ride->pitch), 0.35f);
    float R = phys_fmax(fabsf(ride->roll), 0.35f);
    int old_mask = ride->contact_mask;
    ride->landing_speed = 0.0f;
    ride->push_up = 0.0f;

    float F[4];
    int mask = 0, bits = 0;
    for (int i = 0; i < 4; i++) {
        float c = support->ground_z[i] - plane_at(ride, &f, i);
        if (support->contact[i] && c >= RIDE_TRAVEL_LO) {
            float travel = phys_fmin(c, RIDE_TRAVEL_HI);
            // Speed of the plane at this wheel relative to the ground; positive means they
            // separate, which lowers the damped force.
            float rel = f.dx[i] * ride->pitch_rate + ride->vz + f.dy[i] * ride->roll_rate - support->ground_vz[i];
            // Forces are per unit of mass. The gravity term balances the body at zero travel, and
            // the floor of 0 stops the ground from pulling. Travel 0.05 at rest gives about 9.99 +
            // 9.81 = 19.8.
            F[i] = phys_fmax(travel * RIDE_SPRING - rel * RIDE_DAMPER + RIDE_G, 0.0f);
            ride->travel[i] = travel;
            if (F[i] > 0.0f) {
                mask |= 1 << i;
                bits++;
            }
        } else {
            ride->travel[i] = RIDE_TRAVEL_LO;
            F[i] = 0.0f;
        }
    }
    ride->contact_mask = mask;

    if (mask) {
        // One wheel alone cannot widen the limits to the slope of the support.
        if (bits >= 2) {
            P = phys_fmax(support->pitch_limit, P);
            R = phys_fmax(support->roll_limit, R);
        }
        // Reported only on the step that ends a flight, and read before the forces change vz.
        if (old_mask == 0) ride->landing_speed = phys_fmax(-ride->vz, 0.0f);
        float sr = 0.0f, sf = 0.0f, sp = 0.0f;
        for (int i = 0; i < 4; i++) {
            sr += f.dy[i] * F[i];
            sf += F[i];
            sp += f.dx[i] * F[i];
        }
        ride->roll_rate += sr / f.syy * dt;
        ride->roll += ride->roll_rate * dt;
        float a = sf / 4.0f - RIDE_G;
        float b = sp / f.sxx;
        // Position uses the already updated speed, as roll does above; using the old speed would
        // make the stiff spring less stable.
        ride->z += (ride->vz + a * dt) * dt;
        ride->vz += a * dt;
        ride->pitch += (ride->pitch_rate + b * dt) * dt;
        ride->pitch_rate += b * dt;
        ride->air_frames = 0;
    } else {
        // In the air the rotation loses 2 percent per call, whatever dt is.
        ride->pitch_rate *= 0.98f;
        ride->pitch += ride->pitch_rate * dt;
        ride->vz -= RIDE_G * dt;
        ride->z += ride->vz * dt;
        ride->roll_rate *= 0.98f;
        ride->roll += ride->roll_rate * dt;
        ride->air_frames += 1;
    }

    if (ride->pitch > P) {
        // Only a rate that pushes further out is cleared, so the body can still swing back.
        ride->pitch = P;
        if (ride->pitch_rate > 0.0f) ride->pitch_rate = 0.0f;
    } else if (ride->pitch < -P) {
        ride->pitch = -P;
        if (ride->pitch_rate < 0.0f) ride->pitch_rate = 0.0f;
    }
    if (ride->roll > R) {
        ride->roll = R;
        if (ride->roll_rate > 0.0f) ride->roll_rate = 0.0f;
    } else if (ride->roll < -R) {
        ride->roll = -R;
        if (ride->roll_rate < 0.0f) ride->roll_rate = 0.0f;
    }

    float u = 0.0f;
    for (int i = 0; i < 4; i++)
        if (support->contact[i]) u = phys_fmax(u, support->ground_z[i] - plane_at(ride, &f, i) - RIDE_TRAVEL_HI);
    // Ground beyond the upper travel limit lifts the whole body, by at most 0.121 m a step; a
    // deeper overlap is worked off over later steps.
    if (u > 0.0f) {
        ride->push_up = phys_fmin(u, 0.121f);
        ride->z += ride->push_up;
        if (ride->vz < 0.0f) ride->vz = 0.0f;
    }
    // The plane has moved since the forces were computed, so travel is measured again.
    ride_travel(ride, support, &f);
}

float phys_ride_wheel_z(const ride_state* ride, const wheel_support* support, int32_t wheel) {
    if (wheel < 0 || wheel > 3) return ride->z;
    ride_frame f = ride_frame_of(support);
    return plane_at(ride, &f, wheel);
}

float phys_ride_reach_down(const ride_state* ride, float dt) {
    if (ride->vz >= 0.0f) return 0.18f;
    // Falling adds the distance covered in one step: 6 m/s over 1/60 s gives 0.18 + 0.1 = 0.28.
    return 0.18f - ride->vz * dt;
}

float phys_ride_support_vz(const float normal[3], const float displacement[2], float heading_before,
                           float heading_after, float off_x, float off_y, float dt) {
    if (dt <= 0.0f || fabsf(normal[2]) < 1e-6f) return 0.0f;
    float dc = cosf(heading_after) - cosf(heading_before);
    float ds = sinf(heading_after) - sinf(heading_before);
    // The wheel's ground path is the body's displacement plus the turn of its offset. Keeping that
    // path on the plane gives the vertical speed: normal (-0.1, 0, 1) and 0.3 m along x in 1/60 s
    // give 1.8 m/s. The normal's length cancels out.
    float wx = displacement[0] + (off_x * dc - off_y * ds);
    float wy = displacement[1] + (off_x * ds + off_y * dc);
    return -(normal[0] * wx + normal[1] * wy) / (normal[2] * dt);
}

void phys_ride_lean(ride_state* ride, const vehicle_ratios* ratios, float lateral_accel, float dt) {
    if (!ride || !(dt > 0.0f)) return;
    float target = 0.0f;
    if (ride->contact_mask != 0) {
        // One g of sideways acceleration asks for 0.04 before the roll factor; an airborne car
        // keeps the target 0.
        target = lateral_accel / RIDE_G * 0.04f;
        if (ratios) target *= factor(ratios->roll_load);
        target = clampf(target, -0.07f, 0.07f);
    }
    // The exponential makes the approach independent of step size; at 1/60 s it closes about 18
    // percent of the gap.
    ride->body_roll += (target - ride->body_roll) * (1.0f - expf(-12.0f * dt));
}

static void ride_up_with(float pitch, float roll, float heading, float out[3]) {
    float c = cosf(heading), s = sinf(heading);
    float sp = sinf(pitch), sr = sinf(roll);
    float x = -c * sp + s * sr, y = -s * sp - c * sr, z = 1.0f;
    float len = sqrtf(x * x + y * y + z * z);
    out[0] = x / len;
    out[1] = y / len;
    out[2] = z / len;
}

void phys_ride_up(const ride_state* ride, float heading, float out[3]) {
    ride_up_with(ride->pitch, ride->roll, heading, out);
}

void phys_ride_body_up(const ride_state* ride, float heading, float out[3]) {
    // Adds the cosmetic lean, which phys_ride_up leaves out because the wheels do not follow it.
    ride_up_with(ride->pitch, ride->roll + ride->body_roll, heading, out);
}

float phys_landing_camera(float* dip, float* dip_vel, float impact, float dt) {
    if (!(dt > 0.0f)) return *dip;
    // Impacts up to 1.5 give no kick, 5 gives 1.575, and from about 10.4 the kick stays at 4. It
    // is applied on each call that passes such an impact.
    float kick = phys_fmin(phys_fmax(impact - 1.5f, 0.0f) * 0.45f, 4.0f);
    *dip_vel -= kick;
    *dip_vel += (-324.0f * *dip - 16.0f * *dip_vel) * dt;
    *dip += *dip_vel * dt;
    return *dip;
}

float phys_ride_wall_contact(ride_state* ride, const float before[2], const float after[2]) {
    float dx = after[0] - before[0], dy = after[1] - before[1];
    float L = hypotf(dx, dy);
    if (L > 1e-6f) {
        ride->wall_nx = dx / L;
        ride->wall_ny = dy / L;
    } else {
        ride->wall_nx = 0.0f;
        ride->wall_ny = 0.0f;
    }
    // Metres moved in one tick become metres per second; the push direction is kept as the wall
    // normal, or zero when nothing moved.
    return 60.0f * L;
}

float phys_ride_wall_response(ride_state* ride, const float before[2], float after[2]) {
    float dx = after[0] - before[0], dy = after[1] - before[1];
    float speed = phys_ride_wall_contact(ride, before, after);
    // An airborne car pushed faster than 2.5 m/s, about 0.042 m in the tick, is moved another 20
    // percent along the push. The returned speed leaves that extra out.
    if (ride->contact_mask == 0 && speed > 2.5f) {
        after[0] += 0.2f * dx;
        after[1] += 0.2f * dy;
    }
    return speed;
}

// Arcade vehicle physics.
#include "physics.h"

#include <cmath>
#include <cstring>

const phys_surface PHYS_SURF_ROAD = {1.0f, 1.0f, 0.99886f, 0.86f, 1.0f};
const phys_surface PHYS_SURF_TERRAIN = {0.55f, 0.5f, 0.998f, 0.89f, 0.75f};
const vehicle_ratios NEUTRAL = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
// Global multipliers read on every step, so a change takes effect at once for all cars.
phys_tune g_phys_tune = {1.0f, 1.0f, 1.0f, 220.0f};

static const float PHYS_A = 0.0019444445f;  // 7 m/s^2 in metres per tick squared
// Speeds are in metres per tick at 60 ticks a second: this one is 61 m/s, and the full-steer speed
// below is 21.35 m/s.
static const float PHYS_SPEED_SCALE = 1.0166667f;
static const float PHYS_STEER_FULL = 0.35583332f;
static const float PHYS_PI = 3.14159265358979323846f;

// NaN fails both comparisons and comes out as hi.
static float clampf(float v, float lo, float hi) { return v < lo ? lo : (v < hi ? v : hi); }
// A zero, negative or NaN ratio counts as neutral, so a partly filled vehicle_ratios still drives.
static float factor(float f) { return f > 0.0f ? f : 1.0f; }

static float src_f(const vehicle_source* s, int i) { return s->v[i]; }
enum {
    SRC_MASS = VS_MASS,
    SRC_IDLE = VS_IDLE,
    SRC_REDLINE = VS_REDLINE,
    SRC_TORQUE = VS_TORQUE,
    SRC_ADD = VS_TORQUE_ADD,
    SRC_GEARBOX = VS_GEARBOX,
    SRC_STEER = VS_STEERING
};
// Offsets inside one gearbox level's block of nine values.
enum { GB_FINAL = VS_GB_FINAL, GB_RATIO1 = VS_GB_RATIOS };

static int clamp_level(int32_t level) {
    float f = (float)level;
    f = clampf(f, 0.0f, 3.0f);
    return (int)f;
}

// ---- surfaces, tuning and car ratios ----------------------------------------

vehicle_ratios phys_vehicle_from_geometry(float length, float width, float height, float wheelbase, float track,
                                          float tyre_width) {
    // Every ratio stays at 1 unless the measurements it needs pass a minimum size, which also
    // keeps zeros out of the divisions.
    vehicle_ratios v = NEUTRAL;
    float vol = length * width * height;
    if (vol > 0.001f) {
        // Smaller cars accelerate harder. A volume of 13.6194 gives 1; twice that gives 0.707,
        // which is clamped to 0.75.
        v.accel = clampf(sqrtf(13.6194f / vol), 0.75f, 1.25f);
        v.brake = v.accel;
    }
    // A shorter wheelbase turns faster: 2.6608 gives 1, and 2.0 gives 1.33, clamped to 1.2.
    if (wheelbase > 0.5f) v.steer = clampf(2.6608f / wheelbase, 0.8f, 1.2f);
    if (wheelbase > 0.5f && height > 0.2f) v.pitch_load = clampf(height / wheelbase / 0.58328325f, 0.7f, 1.4f);
    if (height > 0.2f && track > 0.5f) v.roll_load = clampf(height / track / 1.0278146f, 0.7f, 1.4f);
    if (tyre_width > 0.02f && track > 0.5f)
        v.lat = clampf(powf(1.51f / track, 0.25f) * sqrtf(0.2253f / tyre_width), 0.9f, 1.1f);
    return v;
}

vehicle_ratios phys_vehicle_from_source(const vehicle_source* source, int32_t engine_level, int32_t gearbox_level,
                                        float height, float wheelbase, float track, float tyre_width) {
    // Length and width of 0 leave the volume test unmet, so brake keeps its neutral 1.
    // Acceleration and steering are replaced below from the source data.
    vehicle_ratios v = phys_vehicle_from_geometry(0, 0, height, wheelbase, track, tyre_width);
    if (!source) return v;
    int el = clamp_level(engine_level);
    int gl = clamp_level(gearbox_level);
    float idle = src_f(source, SRC_IDLE), redline = src_f(source, SRC_REDLINE);
    float P = 0.0f, U = 0.0f;
    // Finds peak power over nine evenly spaced speeds: idle 1000 and redline 9000 sample 1000,
    // 2000 and so on to 9000. P uses the stock torque and U adds the engine level's extra, so at
    // level 0 they are equal.
    for (int i = 0; i < 9; i++) {
        float rpm = idle + (float)i * (redline - idle) * 0.125f;
        float p = src_f(source, SRC_TORQUE + i) * rpm;
        float u = p + (el > 0 ? rpm * src_f(source, SRC_ADD + 9 * el + i) : 0.0f);
        if (p > P) P = p;
        if (u > U) U = u;
    }
    float mass = src_f(source, SRC_MASS);
    v.accel = clampf(P / mass / 850.0f, 0.65f, 1.35f);
    if (P > 0.0f) {
        int g = SRC_GEARBOX + 9 * gl, g0 = SRC_GEARBOX;
        // Overall first-gear ratio relative to gearbox level 0, so that level gives 1.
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
    // The speed at which one tick's drive gain equals the loss to a velocity keep of 0.99886, the
    // same formula chassis_step applies, solved for speed. With neutral ratios it is about 1.0196,
    // so the 220 km/h cap of 1.0185 decides.
    float bal = 1.148689f * a / (0.54937303f * a / PHYS_SPEED_SCALE + 0.0011399984f);
    return cap < bal ? cap : bal;
}

float phys_vehicle_corner_speed(const vehicle_ratios* ratios, float radius) {
    float k = 0.024f * g_phys_tune.steer * factor(ratios ? ratios->steer : 1.0f);
    float hi = phys_vehicle_top_speed(ratios), lo = 0.0f;
    // Bisects for the highest speed whose turn per tick, times the radius, still covers the
    // distance moved. The turn available per unit of speed does not grow with speed, so there is
    // one crossing. A radius too tight at any speed, below about 14.8 m for a neutral car, fails
    // every test and returns 0.
    for (int i = 0; i < 24; i++) {
        float mid = (lo + hi) / 2.0f;
        float f_low = fminf(mid / PHYS_STEER_FULL, 1.0f);
        float f_high = fminf(mid / PHYS_SPEED_SCALE, 1.0f);
        if (mid <= (1.0f - 0.55f * f_high) * f_low * k * radius)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

float phys_vehicle_brake_decel(const vehicle_ratios* ratios) {
    // Equals the 1.5 * PHYS_A that chassis_step applies at full braking, so a braking distance
    // worked out from it matches the car. Neutral is 10.5 m/s^2.
    return 0.0029166667f * g_phys_tune.brake * factor(ratios ? ratios->brake : 1.0f);
}

// ---- chassis step -------------------------------------------------------------

enum chassis_mode { CHASSIS_LEGACY, CHASSIS_AFTER_STAGE1, CHASSIS_AFTER_STAGE4 };

// Advances the car by one tick and returns the size of its sideways speed. Legacy mode runs
// everything; after stage 1 the drive and the speed limit are skipped; after stage 4 only the
// handbrake and the move remain, with the heading left alone.
static float chassis_step(float* position, float* velocity, float* heading, float* forward_speed, float throttle,
                          float steer, int32_t handbrake, const phys_surface* surface, const vehicle_ratios* ratios,
                          chassis_mode mode) {
    const phys_surface* s = surface ? surface : &PHYS_SURF_ROAD;
    const vehicle_ratios* r = ratios ? ratios : &NEUTRAL;
    float h = *heading;
    float c = cosf(h), sn = sinf(h);
    float vx = velocity[0], vy = velocity[1];

    if (mode == CHASSIS_LEGACY) {
        float f_prev = *forward_speed;
        float f_now = vx * c + vy * sn;
        // The handbrake is tested first, so throttle has no effect while it is held.
        if (handbrake) {
            vx *= 0.9994f;
            vy *= 0.9994f;
        } else if (throttle > 0.0f) {
            // Drive fades with the forward speed of the previous tick: a factor of 1.15 at rest,
            // 0.60 at PHYS_SPEED_SCALE.
            float gain = PHYS_A * g_phys_tune.accel * (1.15f - fabsf(f_prev) * 0.55f / PHYS_SPEED_SCALE) * throttle *
                         s->accel_scale * factor(r->accel);
            vx += gain * c;
            vy += gain * sn;
        } else if (throttle < 0.0f) {
            // Negative throttle brakes while the car still rolls forward and otherwise drives it
            // backwards, at the weaker 4.9 m/s^2.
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
        // Rolling backwards reverses the turn, as with a real steered axle.
        float sign = f < 0.0f ? -1.0f : 1.0f;
        float f_low = fminf(speed / PHYS_STEER_FULL, 1.0f);
        float f_high = fminf(speed / PHYS_SPEED_SCALE, 1.0f);
        // Steering builds up from standstill, then loses up to 55 percent at speed. At 0.3558
        // f_low is 1 and f_high 0.35, which leaves a factor of 0.8075.
        h = h + 0.024f * steer * g_phys_tune.steer * f_low * (1.0f - 0.55f * f_high) * sign * s->steer_scale *
                    factor(r->steer);
        *heading = h;
        // The velocity is not turned with the car. Measuring it against the new heading is what
        // makes a turn produce sideways speed, which the grip below then removes.
        c = cosf(h);
        sn = sinf(h);
    }
    float fwd = vx * c + vy * sn;
    float side = vx * sn - vy * c;

    if (mode == CHASSIS_LEGACY) {
        float limit = g_phys_tune.top_kmh / 3.6f / 60.0f * s->top_scale;
        // Reverse gets a fifth of the forward limit.
        if (fwd < 0.0f) limit = 0.2f * limit;
        if (fabsf(fwd) > limit) {
            // Speed above the limit bleeds off by at most 0.0029 a tick instead of snapping: 1.0
            // against a limit of 0.8 becomes 0.9971. This matters when a car runs onto a slower
            // surface.
            float mag = fmaxf(fabsf(fwd) - 0.0029166667f, limit);
            fwd = fwd < 0.0f ? -mag : mag;
        }
    }

    if (mode != CHASSIS_AFTER_STAGE4) {
        // The share of sideways speed kept each tick, held between 0.5 and 0.99 so that slip
        // always decays.
        float G = s->lat_keep * factor(r->lat);
        if (G > 0.99f)
            G = 0.99f;
        else
            G = fmaxf(0.5f, G);
        if (!handbrake) side *= G;
        else side *= fminf(G + 0.07f, 0.985f);
    }
    if (handbrake) {
        float H = hypotf(fwd, side);
        // Takes a fixed 5.5 m/s^2 off the total speed without changing its direction, and stops at
        // zero. The test on H avoids dividing by zero at rest.
        float B = H > 0.0f ? fmaxf(1.0f - 0.0015277778f / H, 0.0f) : 0.0f;
        fwd *= B;
        side *= B;
    }

    // Inverse of the projection onto fwd and side above; the signs of side must match in both
    // places.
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

float phys_stage1_chassis_step(float* position, float* velocity, float* heading, float* forward_speed, float steer,
                               int32_t handbrake, const phys_surface* surface, const vehicle_ratios* ratios) {
    return chassis_step(position, velocity, heading, forward_speed, 0.0f, steer, handbrake, surface, ratios,
                        CHASSIS_AFTER_STAGE1);
}

float phys_stage4_chassis_step(float* position, float* velocity, float* heading, float* forward_speed,
                               int32_t handbrake, const phys_surface* surface, const vehicle_ratios* ratios) {
    return chassis_step(position, velocity, heading, forward_speed, 0.0f, 0.0f, handbrake, surface, ratios,
                        CHASSIS_AFTER_STAGE4);
}

float phys_drive_step(float* position, float* velocity, float* heading, float* forward_speed, float throttle,
                      float steer, int32_t handbrake, const phys_surface* surface, const vehicle_ratios* ratios,
                      const ride_state* ride) {
    float h = *heading;
    // With no wheel down the car coasts: position moves on, while heading, throttle and grip do
    // nothing.
    if (ride && ride->contact_mask == 0) {
        position[0] += velocity[0];
        position[1] += velocity[1];
        *forward_speed = velocity[0] * cosf(h) + velocity[1] * sinf(h);
        return fabsf(velocity[0] * sinf(h) - velocity[1] * cosf(h));
    }
    phys_surface local = surface ? *surface : PHYS_SURF_ROAD;
    // The throttle pushes into the wall, so sideways speed is kept almost whole and the car slides
    // along it. A zero wall normal makes the product 0 and skips this.
    if (ride && !handbrake && (cosf(h) * ride->wall_nx + sinf(h) * ride->wall_ny) * throttle < 0.0f) {
        float lat = ratios && ratios->lat > 0.0f ? ratios->lat : 1.0f;
        // chassis_step multiplies by the lat ratio again, so dividing here leaves 0.98 for any
        // car. The change goes to a local copy, not to the caller's surface.
        local.lat_keep = 0.98f / lat;
    }
    return chassis_step(position, velocity, heading, forward_speed, throttle, steer, handbrake, &local, ratios,
                        CHASSIS_LEGACY);
}

float phys_steer_response(float current, float input) {
    if (input < -1.0f) return current + (-1.0f - current) * 0.14f;
    float target = fminf(input, 1.0f);
    // Closes 14 percent of the gap per call, or 18 when centring. From 0 with full input the
    // steering goes to 0.14, then 0.2604.
    float rate = fabsf(target) < 0.001f ? 0.18f : 0.14f;
    return current + (target - current) * rate;
}

// ---- ride model -----------------------------------------------------------------

static const float RIDE_SPRING = 199.8595f;
// Spring and damper act per unit of mass. With four wheels down the heave has a damping ratio of
// 25.4469 / (2 * sqrt(199.8595)) = 0.9, so it settles with hardly any bounce.
static const float RIDE_DAMPER = 25.4469f;
static const float RIDE_G = 9.81f;
static const float RIDE_TRAVEL_LO = -0.18f;
static const float RIDE_TRAVEL_HI = 0.12f;

// Wheel offsets from their common centre, with the sums of squares that stand in for the pitch and
// roll inertia.
struct ride_frame {
    float dx[4], dy[4];
    float sxx, syy;
};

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
    // A floor for the divisions in phys_ride_step when all offsets coincide.
    f.sxx = fmaxf(sxx, 1e-4f);
    f.syy = fmaxf(syy, 1e-4f);
    return f;
}

static float plane_at(const ride_state* r, const ride_frame* f, int i) {
    // Pitch and roll act as slopes here: a pitch of 0.1 lifts a wheel 1 m ahead of the centre by
    // 0.1 m.
    return r->z + r->pitch * f->dx[i] + r->roll * f->dy[i];
}

static void ride_travel(ride_state* r, const wheel_support* s, const ride_frame* f) {
    for (int i = 0; i < 4; i++)
        r->travel[i] = s->contact[i] ? clampf(s->ground_z[i] - plane_at(r, f, i), RIDE_TRAVEL_LO, RIDE_TRAVEL_HI)
                                     : RIDE_TRAVEL_LO;
}

// Sets the car down on the ground under its wheels without any motion. Returns 1 if no wheel has
// contact.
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
    ride->z = n == 0 ? support->ground_z[0] : sum / (float)n;
    // A tilt needs three contacts. Each axis is fitted by least squares on its own.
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
            if (support->contact[i]) worst = fmaxf(worst, fabsf(support->ground_z[i] - plane_at(ride, &f, i)));
        // If a wheel ends up over 0.3 off the fitted plane, or the plane is too steep, the car
        // starts level instead.
        if (worst > 0.3f || fabsf(ride->pitch) > fmaxf(support->pitch_limit, 0.35f) ||
            fabsf(ride->roll) > fmaxf(support->roll_limit, 0.35f)) {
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
    // The limit is never below the tilt the car already has, so a steeply tilted car is not
    // snapped back. Two or more loaded wheels can widen it to the support's limits.
    float P = fmaxf(fabsf(ride->pitch), 0.35f);
    float R = fmaxf(fabsf(ride->roll), 0.35f);
    int old_mask = ride->contact_mask;
    ride->landing_speed = 0.0f;
    ride->push_up = 0.0f;

    float F[4];
    int mask = 0, bits = 0;
    for (int i = 0; i < 4; i++) {
        float c = support->ground_z[i] - plane_at(ride, &f, i);
        // Ground more than 0.18 below the wheel's rest point is out of reach, even if the support
        // reports contact.
        if (support->contact[i] && c >= RIDE_TRAVEL_LO) {
            float travel = fminf(c, RIDE_TRAVEL_HI);
            float rel = f.dx[i] * ride->pitch_rate + ride->vz + f.dy[i] * ride->roll_rate - support->ground_vz[i];
            // The RIDE_G term makes a car at rest balance at zero travel. The floor of 0 means a
            // wheel can push the body up but not pull it down.
            F[i] = fmaxf(travel * RIDE_SPRING - rel * RIDE_DAMPER + RIDE_G, 0.0f);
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
        if (bits >= 2) {
            P = fmaxf(support->pitch_limit, P);
            R = fmaxf(support->roll_limit, R);
        }
        // Set only on the step that ends a flight, and 0 on all others.
        if (old_mask == 0) ride->landing_speed = fmaxf(-ride->vz, 0.0f);
        float sr = 0.0f, sf = 0.0f, sp = 0.0f;
        for (int i = 0; i < 4; i++) {
            sr += f.dy[i] * F[i];
            sf += F[i];
            sp += f.dx[i] * F[i];
        }
        ride->roll_rate += sr / f.syy * dt;
        ride->roll += ride->roll_rate * dt;
        // Four wheels at 9.81 each cancel gravity; two such wheels leave the car falling at half
        // of it.
        float a = sf / 4.0f - RIDE_G;
        float b = sp / f.sxx;
        // Each axis moves with its already updated speed. Using the old speed would feed energy
        // into the spring and make it less stable.
        ride->z += (ride->vz + a * dt) * dt;
        ride->vz += a * dt;
        ride->pitch += (ride->pitch_rate + b * dt) * dt;
        ride->pitch_rate += b * dt;
        ride->air_frames = 0;
    } else {
        // The damping in the air is per step and does not scale with dt.
        ride->pitch_rate *= 0.98f;
        ride->pitch += ride->pitch_rate * dt;
        ride->vz -= RIDE_G * dt;
        ride->z += ride->vz * dt;
        ride->roll_rate *= 0.98f;
        ride->roll += ride->roll_rate * dt;
        ride->air_frames += 1;
    }

    if (ride->pitch > P) {
        ride->pitch = P;
        // Only a rate pointing further out is stopped, so the body can still swing back.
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
        if (support->contact[i]) u = fmaxf(u, support->ground_z[i] - plane_at(ride, &f, i) - RIDE_TRAVEL_HI);
    if (u > 0.0f) {
        ride->push_up = fminf(u, 0.121f);
        ride->z += ride->push_up;
        if (ride->vz < 0.0f) ride->vz = 0.0f;
    }
    // Height and tilt have changed since the forces were computed, so the travel is taken again
    // for the final pose.
    ride_travel(ride, support, &f);
}

float phys_ride_wheel_z(const ride_state* ride, const wheel_support* support, int32_t wheel) {
    if (wheel < 0 || wheel > 3) return ride->z;
    ride_frame f = ride_frame_of(support);
    return plane_at(ride, &f, wheel);
}

float phys_ride_reach_down(const ride_state* ride, float dt) {
    if (ride->vz >= 0.0f) return 0.18f;
    // Adds the distance fallen in this step, so the ground query does not miss ground the wheel is
    // about to reach: 6 m/s down at 1/60 s gives 0.28.
    return 0.18f - ride->vz * dt;
}

float phys_ride_support_vz(const float normal[3], const float displacement[2], float heading_before,
                           float heading_after, float off_x, float off_y, float dt) {
    // A near-vertical plane has no usable height, and the division below needs both values.
    if (dt <= 0.0f || fabsf(normal[2]) < 1e-6f) return 0.0f;
    float dc = cosf(heading_after) - cosf(heading_before);
    float ds = sinf(heading_after) - sinf(heading_before);
    // The wheel's own path: the body's move plus the swing of its offset as the heading changes.
    float wx = displacement[0] + (off_x * dc - off_y * ds);
    float wy = displacement[1] + (off_x * ds + off_y * dc);
    // Height gained along the plane, per second. With the normal (-0.1, 0, 1), moving 0.5 m in x
    // within 1/60 s climbs 0.05 m, which is 3 m/s.
    return -(normal[0] * wx + normal[1] * wy) / (normal[2] * dt);
}

void phys_ride_lean(ride_state* ride, const vehicle_ratios* ratios, float lateral_accel, float dt) {
    if (!ride || !(dt > 0.0f)) return;
    float target = 0.0f;
    if (ride->contact_mask != 0) {
        // One g of cornering leans the body by 0.04, and the limit of 0.07 is reached at 1.75 g.
        // Without contact the target is 0, so the lean dies out in the air.
        target = lateral_accel / RIDE_G * 0.04f;
        if (ratios) target *= factor(ratios->roll_load);
        target = clampf(target, -0.07f, 0.07f);
    }
    // The exponential makes the approach independent of the frame rate: about 18 percent of the
    // gap at 1/60 s. body_roll does not enter the wheel planes.
    ride->body_roll += (target - ride->body_roll) * (1.0f - expf(-12.0f * dt));
}

static void ride_up_with(float pitch, float roll, float heading, float out[3]) {
    float c = cosf(heading), s = sinf(heading);
    float sp = sinf(pitch), sr = sinf(roll);
    // z starts at 1, so the length is never zero.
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
    ride_up_with(ride->pitch, ride->roll + ride->body_roll, heading, out);
}

float phys_landing_camera(float* dip, float* dip_vel, float impact, float dt) {
    if (!(dt > 0.0f)) return *dip;
    // Impacts up to 1.5 are ignored and the kick stops growing at 4; 5.5 gives 1.8. It is not
    // scaled by dt, so a landing should be passed in for one call only, as landing_speed is.
    float kick = fminf(fmaxf(impact - 1.5f, 0.0f) * 0.45f, 4.0f);
    *dip_vel -= kick;
    *dip_vel += (-324.0f * *dip - 16.0f * *dip_vel) * dt;
    *dip += *dip_vel * dt;
    return *dip;
}

float phys_ride_wall_contact(ride_state* ride, const float before[2], const float after[2]) {
    float dx = after[0] - before[0], dy = after[1] - before[1];
    float L = hypotf(dx, dy);
    if (L > 1e-6f) {
        // The direction in which the car was pushed out serves as the wall's normal, which
        // phys_drive_step tests the throttle against. No push clears it.
        ride->wall_nx = dx / L;
        ride->wall_ny = dy / L;
    } else {
        ride->wall_nx = 0.0f;
        ride->wall_ny = 0.0f;
    }
    return 60.0f * L;
}

float phys_ride_wall_response(ride_state* ride, const float before[2], float after[2]) {
    // Taken before after is changed, since the bounce below is a share of the original push.
    float dx = after[0] - before[0], dy = after[1] - before[1];
    float speed = phys_ride_wall_contact(ride, before, after);
    // A car in the air has no grip to carry it off the wall, so a push faster than 2.5 m/s is
    // enlarged by a fifth: 0.10 m becomes 0.12.
    if (ride->contact_mask == 0 && speed > 2.5f) {
        after[0] += 0.2f * dx;
        after[1] += 0.2f * dy;
    }
    return speed;
}

// ---- drag-race gearbox ---------------------------------------------------------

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
    // The negated comparisons also reject NaN.
    if (count < 1 || count > 6 || !(idle < redline) || !(final_drive > 0.0f) || !(first > 0.0f)) return 0.0f;

    if (gb->gear < 1) gb->gear = 1;
    if (gb->gear > count) gb->gear = count;
    // A shift is ignored while an earlier one is still running or once the engine has blown. One
    // beyond the first or last gear changes nothing, and does not start the timer.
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
    // Metres per tick become wheel turns per minute, then engine speed. At 0.5 a tick and a 2 m
    // circumference the wheel turns 900 times; with ratio 2 and final drive 4 that is 7200 rpm. It
    // does not drop below idle.
    gb->rpm = fmaxf(idle, fabsf(speed) * 60.0f * 60.0f / (wheel_radius * 2.0f * PHYS_PI) * ratio * final_drive);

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
    // Drive is cut here, after gear, timer, rpm and meter have been updated, so they keep running
    // through a shift.
    if (gb->rpm >= redline || gb->shift_timer > 0.0f || gb->blown) return 0.0f;

    // Places the rpm on the nine torque points: with idle 1000 and redline 9000, 4500 gives 3.5,
    // halfway between points 3 and 4.
    float x = (gb->rpm - idle) / (redline - idle) * 8.0f;
    int k = 0, next = 1;
    float frac = 0.0f;
    if (x >= 0.0f) {
        x = fminf(x, 8.0f);
        k = (int)x;
        // Rounding can land on the last point, which has no successor.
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
    // Torque relative to its peak, times this gear relative to first: peak torque in a gear of 2.0
    // with a first of 3.2 gives 0.625.
    float f = T / peak * ratio / first;
    if (f < 0.0f) return 0.0f;
    return fminf(f, 1.5f);
}

// Arcade vehicle physics.
#include "physics/physics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/kz_car.h"
#include "data/kz_mesh.h"

const phys_surface PHYS_SURF_ROAD = {1.0f, 1.0f, 0.99886f, 0.86f, 1.0f};
const phys_surface PHYS_SURF_TERRAIN = {0.55f, 0.5f, 0.998f, 0.89f, 0.75f};
const vehicle_ratios NEUTRAL = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
phys_tune g_phys_tune = {1.0f, 1.0f, 1.0f, 220.0f};

static const float PHYS_A = 0.0019444445f;  // 7 m/s^2 in metres per tick squared
static const float PHYS_SPEED_SCALE = 1.0166667f;
static const float PHYS_STEER_FULL = 0.35583332f;
static const float PHYS_PI = 3.14159265358979323846f;

static float clampf(float v, float lo, float hi) { return v < lo ? lo : (v < hi ? v : hi); }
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
enum { GB_FINAL = VS_GB_FINAL, GB_RATIO1 = VS_GB_RATIOS };

static int clamp_level(int32_t level) {
    float f = (float)level;
    f = clampf(f, 0.0f, 3.0f);
    return (int)f;
}

// ---- surfaces, tuning and car ratios ----------------------------------------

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
    vehicle_ratios v = phys_vehicle_from_geometry(0, 0, height, wheelbase, track, tyre_width);
    if (!source) return v;
    int el = clamp_level(engine_level);
    int gl = clamp_level(gearbox_level);
    float idle = src_f(source, SRC_IDLE), redline = src_f(source, SRC_REDLINE);
    float P = 0.0f, U = 0.0f;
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

// ---- chassis step -------------------------------------------------------------

enum chassis_mode { CHASSIS_LEGACY, CHASSIS_AFTER_STAGE1, CHASSIS_AFTER_STAGE4 };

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
        if (handbrake) {
            vx *= 0.9994f;
            vy *= 0.9994f;
        } else if (throttle > 0.0f) {
            float gain = PHYS_A * g_phys_tune.accel * (1.15f - fabsf(f_prev) * 0.55f / PHYS_SPEED_SCALE) * throttle *
                         s->accel_scale * factor(r->accel);
            vx += gain * c;
            vy += gain * sn;
        } else if (throttle < 0.0f) {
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
        float f_low = fminf(speed / PHYS_STEER_FULL, 1.0f);
        float f_high = fminf(speed / PHYS_SPEED_SCALE, 1.0f);
        h = h + 0.024f * steer * g_phys_tune.steer * f_low * (1.0f - 0.55f * f_high) * sign * s->steer_scale *
                    factor(r->steer);
        *heading = h;
        c = cosf(h);
        sn = sinf(h);
    }
    float fwd = vx * c + vy * sn;
    float side = vx * sn - vy * c;

    if (mode == CHASSIS_LEGACY) {
        float limit = g_phys_tune.top_kmh / 3.6f / 60.0f * s->top_scale;
        if (fwd < 0.0f) limit = 0.2f * limit;
        if (fabsf(fwd) > limit) {
            float mag = fmaxf(fabsf(fwd) - 0.0029166667f, limit);
            fwd = fwd < 0.0f ? -mag : mag;
        }
    }

    if (mode != CHASSIS_AFTER_STAGE4) {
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
        float B = H > 0.0f ? fmaxf(1.0f - 0.0015277778f / H, 0.0f) : 0.0f;
        fwd *= B;
        side *= B;
    }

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
    if (ride && ride->contact_mask == 0) {
        position[0] += velocity[0];
        position[1] += velocity[1];
        *forward_speed = velocity[0] * cosf(h) + velocity[1] * sinf(h);
        return fabsf(velocity[0] * sinf(h) - velocity[1] * cosf(h));
    }
    phys_surface local = surface ? *surface : PHYS_SURF_ROAD;
    if (ride && !handbrake && (cosf(h) * ride->wall_nx + sinf(h) * ride->wall_ny) * throttle < 0.0f) {
        float lat = ratios && ratios->lat > 0.0f ? ratios->lat : 1.0f;
        local.lat_keep = 0.98f / lat;
    }
    return chassis_step(position, velocity, heading, forward_speed, throttle, steer, handbrake, &local, ratios,
                        CHASSIS_LEGACY);
}

float phys_steer_response(float current, float input) {
    if (input < -1.0f) return current + (-1.0f - current) * 0.14f;
    float target = fminf(input, 1.0f);
    float rate = fabsf(target) < 0.001f ? 0.18f : 0.14f;
    return current + (target - current) * rate;
}

// ---- ride model -----------------------------------------------------------------

static const float RIDE_SPRING = 199.8595f;
static const float RIDE_DAMPER = 25.4469f;
static const float RIDE_G = 9.81f;
static const float RIDE_TRAVEL_LO = -0.18f;
static const float RIDE_TRAVEL_HI = 0.12f;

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
    f.sxx = fmaxf(sxx, 1e-4f);
    f.syy = fmaxf(syy, 1e-4f);
    return f;
}

static float plane_at(const ride_state* r, const ride_frame* f, int i) {
    return r->z + r->pitch * f->dx[i] + r->roll * f->dy[i];
}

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
    ride->z = n == 0 ? support->ground_z[0] : sum / (float)n;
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
    float P = fmaxf(fabsf(ride->pitch), 0.35f);
    float R = fmaxf(fabsf(ride->roll), 0.35f);
    int old_mask = ride->contact_mask;
    ride->landing_speed = 0.0f;
    ride->push_up = 0.0f;

    float F[4];
    int mask = 0, bits = 0;
    for (int i = 0; i < 4; i++) {
        float c = support->ground_z[i] - plane_at(ride, &f, i);
        if (support->contact[i] && c >= RIDE_TRAVEL_LO) {
            float travel = fminf(c, RIDE_TRAVEL_HI);
            float rel = f.dx[i] * ride->pitch_rate + ride->vz + f.dy[i] * ride->roll_rate - support->ground_vz[i];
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
        if (old_mask == 0) ride->landing_speed = fmaxf(-ride->vz, 0.0f);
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
        ride->z += (ride->vz + a * dt) * dt;
        ride->vz += a * dt;
        ride->pitch += (ride->pitch_rate + b * dt) * dt;
        ride->pitch_rate += b * dt;
        ride->air_frames = 0;
    } else {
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
    ride_travel(ride, support, &f);
}

float phys_ride_wheel_z(const ride_state* ride, const wheel_support* support, int32_t wheel) {
    if (wheel < 0 || wheel > 3) return ride->z;
    ride_frame f = ride_frame_of(support);
    return plane_at(ride, &f, wheel);
}

float phys_ride_reach_down(const ride_state* ride, float dt) {
    if (ride->vz >= 0.0f) return 0.18f;
    return 0.18f - ride->vz * dt;
}

float phys_ride_support_vz(const float normal[3], const float displacement[2], float heading_before,
                           float heading_after, float off_x, float off_y, float dt) {
    if (dt <= 0.0f || fabsf(normal[2]) < 1e-6f) return 0.0f;
    float dc = cosf(heading_after) - cosf(heading_before);
    float ds = sinf(heading_after) - sinf(heading_before);
    float wx = displacement[0] + (off_x * dc - off_y * ds);
    float wy = displacement[1] + (off_x * ds + off_y * dc);
    return -(normal[0] * wx + normal[1] * wy) / (normal[2] * dt);
}

void phys_ride_lean(ride_state* ride, const vehicle_ratios* ratios, float lateral_accel, float dt) {
    if (!ride || !(dt > 0.0f)) return;
    float target = 0.0f;
    if (ride->contact_mask != 0) {
        target = lateral_accel / RIDE_G * 0.04f;
        if (ratios) target *= factor(ratios->roll_load);
        target = clampf(target, -0.07f, 0.07f);
    }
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
    ride_up_with(ride->pitch, ride->roll + ride->body_roll, heading, out);
}

float phys_landing_camera(float* dip, float* dip_vel, float impact, float dt) {
    if (!(dt > 0.0f)) return *dip;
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
        ride->wall_nx = dx / L;
        ride->wall_ny = dy / L;
    } else {
        ride->wall_nx = 0.0f;
        ride->wall_ny = 0.0f;
    }
    return 60.0f * L;
}

float phys_ride_wall_response(ride_state* ride, const float before[2], float after[2]) {
    float dx = after[0] - before[0], dy = after[1] - before[1];
    float speed = phys_ride_wall_contact(ride, before, after);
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
    if (count < 1 || count > 6 || !(idle < redline) || !(final_drive > 0.0f) || !(first > 0.0f)) return 0.0f;

    if (gb->gear < 1) gb->gear = 1;
    if (gb->gear > count) gb->gear = count;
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
    if (gb->rpm >= redline || gb->shift_timer > 0.0f || gb->blown) return 0.0f;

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
    float f = T / peak * ratio / first;
    if (f < 0.0f) return 0.0f;
    return fminf(f, 1.5f);
}

// ---- wall faces ------------------------------------------------------------------

static bool mesh_skip_texture(const scene_mesh* m) {
    return m->texture_known && m->texture_key == PHYS_WALL_SKIP_TEXTURE;
}
static bool mesh_has_wall_geometry(const scene_mesh* m) { return m->wall_vertices || m->wall_indices; }
static bool mesh_terrain_props(const scene_mesh* m) {
    char name[33];
    std::memcpy(name, m->object_name, 32);
    name[32] = 0;
    return m->scene_class == SCEN_TERRAIN && std::strncmp(name, "TRN_", 4) == 0 && std::strstr(name, "_PROPS");
}

// The same rule for every wall test: knocked props, the skip texture and
// non-solid meshes never block; wall-only meshes need their wall geometry.
static bool mesh_wall_eligible(const scene_mesh* m) {
    if (m->knocked || mesh_skip_texture(m) || m->collision == COLLISION_NONSOLID) return false;
    if (m->collision == COLLISION_WALL && !mesh_has_wall_geometry(m)) return false;
    return true;
}

namespace {
// The triangles a wall test runs on: the wall geometry when present.
struct wall_geom {
    const float* v;
    const uint16_t* idx;
    int32_t vcount;
    int32_t icount;
};
}  // namespace

static wall_geom mesh_wall_geom(const scene_mesh* m) {
    if (mesh_has_wall_geometry(m))
        return {m->wall_vertices, m->wall_indices, m->wall_vertices ? m->wall_vertex_count : 0,
                m->wall_indices ? m->wall_index_count : 0};
    return {m->vertices, m->indices, m->vertices ? m->vertex_count : 0, m->indices ? m->index_count : 0};
}

float phys_wall_face_height(const float a[3], const float b[3], const float c[3]) {
    const float* edges[3][3] = {{a, b, c}, {b, c, a}, {c, a, b}};
    int best = -1;
    float best_len = 0.0f;
    for (int e = 0; e < 3; e++) {
        float dx = edges[e][1][0] - edges[e][0][0], dy = edges[e][1][1] - edges[e][0][1];
        float l = dx * dx + dy * dy;
        if (l > best_len) {
            best_len = l;
            best = e;
        }
    }
    if (best < 0) return 0.0f;
    const float *p = edges[best][0], *q = edges[best][1], *o = edges[best][2];
    float qx = q[0] - p[0], qy = q[1] - p[1];
    float t = ((o[0] - p[0]) * qx + (o[1] - p[1]) * qy) / best_len;
    return fabsf(o[2] - (p[2] + t * (q[2] - p[2])));
}

int wall_face_geometry(const float a[3], const float b[3], const float c[3], float min_height, float max_height,
                       float normal_out[3], float* zmin_out, float* zmax_out) {
    float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    float w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(len >= 1e-9f) || fabsf(n[2]) / len >= 0.3f) return 0;
    float zmin = fminf(a[2], fminf(b[2], c[2])), zmax = fmaxf(a[2], fmaxf(b[2], c[2]));
    float h = zmax - zmin;
    if (min_height > h || max_height < h) return 0;
    if (min_height > 0.0f && phys_wall_face_height(a, b, c) < min_height) return 0;
    if (normal_out) std::memcpy(normal_out, n, sizeof n);
    if (zmin_out) *zmin_out = zmin;
    if (zmax_out) *zmax_out = zmax;
    return 1;
}

static void bounds_of(const float* v, int32_t count, float box[4], float band[2]) {
    box[0] = box[1] = 1e30f;
    box[2] = box[3] = -1e30f;
    band[0] = 1e30f;
    band[1] = -1e30f;
    for (int32_t i = 0; i < count; i++) {
        const float* p = v + 5 * (int64_t)i;
        box[0] = fminf(box[0], p[0]);
        box[1] = fminf(box[1], p[1]);
        box[2] = fmaxf(box[2], p[0]);
        box[3] = fmaxf(box[3], p[1]);
        band[0] = fminf(band[0], p[2]);
        band[1] = fmaxf(band[1], p[2]);
    }
}

// Thin props (poles, posts, narrow fences) make poor box walls: skip them when
// the box, or the footprint of its lowest 3 m, is under 3 m across.
static bool too_thin(const scene_mesh* m, const float box[4], float zmin) {
    if (fminf(box[2] - box[0], box[3] - box[1]) < 3.0f) return true;
    float lo[4] = {1e30f, 1e30f, -1e30f, -1e30f};
    int n = 0;
    for (int32_t i = 0; i < m->vertex_count; i++) {
        const float* p = m->vertices + 5 * (int64_t)i;
        if (!(p[2] <= zmin + 3.0f)) continue;
        n++;
        lo[0] = fminf(lo[0], p[0]);
        lo[1] = fminf(lo[1], p[1]);
        lo[2] = fmaxf(lo[2], p[0]);
        lo[3] = fmaxf(lo[3], p[1]);
    }
    return n > 3 && fminf(lo[2] - lo[0], lo[3] - lo[1]) < 3.0f;
}

static uint64_t g_wall_generation = 0;

void phys_walls_changed(void) { g_wall_generation++; }

uint64_t phys_walls_generation(void) { return g_wall_generation; }

int32_t phys_collect_walls(const scene* sc, float* boxes_out, int32_t* mesh_index_out, float* bands_out,
                           int32_t capacity) {
    if (!sc || !sc->items || !boxes_out || capacity <= 0) return 0;
    phys_walls_changed();
    int32_t n = 0;
    for (int32_t mi = 0; mi < sc->count && n < capacity; mi++) {
        const scene_mesh* m = &sc->items[mi];
        if (mesh_skip_texture(m) || m->collision == COLLISION_NONSOLID) continue;
        float box[4], band[2];
        if (mesh_has_wall_geometry(m) || m->collision == COLLISION_WALL) {
            if (!mesh_has_wall_geometry(m) || m->vertex_count < 3) continue;
            bounds_of(m->wall_vertices, m->wall_vertices ? m->wall_vertex_count : 0, box, band);
        } else {
            if (m->vertex_count < 3 || !m->vertices) continue;
            bounds_of(m->vertices, m->vertex_count, box, band);
            bool height = false, size = false, thin = false;
            switch (m->scene_class) {
            case SCEN_NONE:
                if (m->category != MESH_SCENERY) continue;
                height = size = true;
                break;
            case SCEN_TERRAIN:
                if (!mesh_terrain_props(m)) continue;
                size = true;
                break;
            case SCEN_BUILDING:
            case SCEN_WALL: break;
            case SCEN_STRUCT:
                thin = m->object_name[0] == 'X' && m->object_name[1] == 'S' && m->object_name[2] == '_';
                break;
            default: height = size = thin = true; break;
            }
            if (height && band[1] - band[0] < 2.5f) continue;
            if (size && (box[2] - box[0] > 300.0f || box[3] - box[1] > 300.0f)) continue;
            if (thin && too_thin(m, box, band[0])) continue;
        }
        std::memcpy(boxes_out + 4 * (int64_t)n, box, sizeof box);
        if (bands_out) std::memcpy(bands_out + 2 * (int64_t)n, band, sizeof band);
        if (mesh_index_out) mesh_index_out[n] = mi;
        n++;
    }
    return n;
}

// ---- boundary walls --------------------------------------------------------------

namespace {
struct boundary_rec {
    float cx, cy, zmin, zmax;
    int32_t mesh;
    bool path_guard, planted;
    int32_t next;  // next joined duplicate, -1 at the end of the chain
    bool kept;
};
struct low_edge {
    float x1, y1, z1, x2, y2, z2;
};
struct vtx {
    float x, y, z;
};
}  // namespace

static void mesh_name(const scene_mesh* m, char out[33]) {
    std::memcpy(out, m->object_name, 32);
    out[32] = 0;
}

static bool name_planted(const char* n) {
    if ((std::strstr(n, "PLANTER") || std::strstr(n, "HEDGE") || std::strstr(n, "FLOWERS")) &&
        !std::strstr(n, "OVERHANG"))
        return true;
    return std::strncmp(n, "TRN_MEDIAN", 10) == 0 || std::strstr(n, "GREENBARRIER") || std::strstr(n, "HEDGEWALL") ||
           std::strstr(n, "BUSHBOTTOMWALL");
}

static void free_wall_geometry(scene_mesh* m) {
    std::free(m->wall_vertices);
    std::free(m->wall_indices);
    m->wall_vertices = nullptr;
    m->wall_indices = nullptr;
    m->wall_vertex_count = 0;
    m->wall_index_count = 0;
}

static bool alloc_wall_geometry(scene_mesh* m, int64_t quads) {
    if (quads <= 0 || quads * 4 > 65536) return false;
    m->wall_vertices = (float*)std::calloc((size_t)(quads * 4 * 5), sizeof(float));
    m->wall_indices = (uint16_t*)std::calloc((size_t)(quads * 6), sizeof(uint16_t));
    if (!m->wall_vertices || !m->wall_indices) {
        free_wall_geometry(m);
        return false;
    }
    return true;
}

static void add_wall_quad(scene_mesh* m, float x1, float y1, float z1, float x2, float y2, float z2) {
    float H = m->wall_height > 0.0f ? m->wall_height : 2.5f;
    int32_t b = m->wall_vertex_count;
    float* v = m->wall_vertices + 5 * (int64_t)b;
    const float corners[4][3] = {{x1, y1, z1}, {x2, y2, z2}, {x2, y2, z2 + H}, {x1, y1, z1 + H}};
    for (int k = 0; k < 4; k++) {
        v[5 * k + 0] = corners[k][0];
        v[5 * k + 1] = corners[k][1];
        v[5 * k + 2] = corners[k][2];
        v[5 * k + 3] = 0.0f;
        v[5 * k + 4] = 0.0f;
    }
    uint16_t* ix = m->wall_indices + m->wall_index_count;
    const int tri[6] = {0, 1, 2, 0, 2, 3};
    for (int k = 0; k < 6; k++) ix[k] = (uint16_t)(b + tri[k]);
    m->wall_vertex_count += 4;
    m->wall_index_count += 6;
}

// Neighbour searches over outside data bucket by both ground axes, so that
// thousands of points sharing one x cannot make them quadratic. A cell is
// wider than the search radius: every match lies in the same or a
// neighbouring cell. Cells are kept as doubles so that no coordinate can
// overflow an integer.
namespace {
struct cell_key {
    double x, y, z;
    uint64_t tag, tag2;  // what else must agree: a name, an instance key
    bool operator==(const cell_key& o) const {
        return x == o.x && y == o.y && z == o.z && tag == o.tag && tag2 == o.tag2;
    }
};
struct cell_hash {
    static uint64_t bits(double d) {
        uint64_t u;
        std::memcpy(&u, &d, sizeof u);
        return u;
    }
    size_t operator()(const cell_key& k) const {
        uint64_t h = 0;
        for (uint64_t v : {bits(k.x), bits(k.y), bits(k.z), k.tag, k.tag2}) {
            h = (h ^ v) + 0x9E3779B97F4A7C15ull;
            h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
            h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
            h ^= h >> 31;
        }
        return (size_t)h;
    }
};
// Each cell holds the newest item put in it; older ones follow through a
// per-item link to the previous item of the same cell.
using cell_map = std::unordered_map<cell_key, int32_t, cell_hash>;

// Up to three neighbouring cells along one axis.
struct cell_span3 {
    double c[3];
    int n;
};
}  // namespace

static double cell_of(float v, double width) { return std::floor((double)v / width) + 0.0; }

// The cells a match of v can lie in: those covering v - 1.1 mm to v + 1.1 mm
// (to v alone with below_only), wider than the 1 mm tests by more than their
// rounding. At most three, since a cell is 2 mm wide.
static cell_span3 cell_around(float v, double width, bool below_only) {
    double lo = std::floor(((double)v - 0.0011) / width) + 0.0;
    double hi = std::floor(((double)v + (below_only ? 0.0 : 0.0011)) / width) + 0.0;
    cell_span3 s = {{lo, 0.0, 0.0}, 1};
    for (double c = lo + 1.0; c <= hi && c != s.c[s.n - 1] && s.n < 3; c += 1.0) s.c[s.n++] = c;
    return s;
}

// A mesh's vertices for the lowest-point search: sorted by x (the order
// decides which of two equal heights, 0 and -0, is found first), bucketed
// by 2 mm cells, with the answer remembered per queried point.
namespace {
struct vtx_grid {
    std::vector<vtx> sorted;
    cell_map cells;
    std::vector<int32_t> prev;  // previous position in the same cell, or -1
    std::unordered_map<uint64_t, int32_t> lowest;  // queried (x, y) bits -> position of the lowest match, or -1
};
}  // namespace

static const double LOW_CELL = 0.002;
static const size_t LOW_SCAN_MAX = 64;

static void vtx_grid_build(vtx_grid* g, const scene_mesh* m) {
    g->sorted.resize((size_t)m->vertex_count);
    for (int32_t i = 0; i < m->vertex_count; i++)
        g->sorted[(size_t)i] = {m->vertices[5 * (int64_t)i], m->vertices[5 * (int64_t)i + 1],
                                m->vertices[5 * (int64_t)i + 2]};
    std::sort(g->sorted.begin(), g->sorted.end(), [](const vtx& a, const vtx& b) { return a.x < b.x; });
    if (g->sorted.size() <= LOW_SCAN_MAX) return;  // few enough to scan the x band
    g->prev.resize(g->sorted.size());
    g->cells.reserve(g->sorted.size());
    for (size_t i = 0; i < g->sorted.size(); i++) {
        auto at = g->cells.emplace(cell_key{cell_of(g->sorted[i].x, LOW_CELL), cell_of(g->sorted[i].y, LOW_CELL), 0.0, 0, 0},
                                   (int32_t)i);
        g->prev[i] = at.second ? -1 : at.first->second;
        at.first->second = (int32_t)i;
    }
}

// Lowest z of any vertex of the mesh within 1 mm of (x, y) in the ground
// plane, or z when none is lower; among equal heights the first in x order.
static float lowest_near(vtx_grid* g, float x, float y, float z) {
    if (g->sorted.size() <= LOW_SCAN_MAX) {
        auto it = std::lower_bound(g->sorted.begin(), g->sorted.end(), x - 0.001f,
                                   [](const vtx& a, float v) { return a.x < v; });
        for (; it != g->sorted.end() && it->x <= x + 0.001f; ++it)
            if (fabsf(it->y - y) <= 0.001f && it->z < z) z = it->z;
        return z;
    }
    uint32_t bx, by;
    std::memcpy(&bx, &x, 4);
    std::memcpy(&by, &y, 4);
    uint64_t key = (uint64_t)bx << 32 | by;
    auto memo = g->lowest.find(key);
    int32_t best = -1;
    if (memo != g->lowest.end()) {
        best = memo->second;
    } else {
        float lo = x - 0.001f, hi = x + 0.001f;
        cell_span3 cx = cell_around(x, LOW_CELL, false), cy = cell_around(y, LOW_CELL, false);
        for (int i = 0; i < cx.n; i++)
            for (int j = 0; j < cy.n; j++) {
                auto it = g->cells.find({cx.c[i], cy.c[j], 0.0, 0, 0});
                if (it == g->cells.end()) continue;
                for (int32_t pos = it->second; pos >= 0; pos = g->prev[(size_t)pos]) {
                    const vtx& v = g->sorted[(size_t)pos];
                    if (!(v.x >= lo) || !(v.x <= hi) || !(fabsf(v.y - y) <= 0.001f)) continue;
                    const float bz = best >= 0 ? g->sorted[(size_t)best].z : 0.0f;
                    if (best < 0 || v.z < bz || (v.z == bz && pos < best)) best = pos;
                }
            }
        g->lowest.emplace(key, best);
    }
    if (best >= 0 && g->sorted[(size_t)best].z < z) z = g->sorted[(size_t)best].z;
    return z;
}

// The steep triangles' lowest horizontal edges, lowered to the ground.
// Returns false when more than 16,000 qualify.
static bool collect_low_edges(const scene_mesh* m, float base, std::vector<low_edge>* out) {
    if (!m->vertices || !m->indices || m->vertex_count <= 0) return true;
    vtx_grid grid;
    vtx_grid_build(&grid, m);
    bool tall = m->wall_height > 0.0f;
    for (int32_t t = 0; t + 2 < m->index_count; t += 3) {
        uint16_t i0 = m->indices[t], i1 = m->indices[t + 1], i2 = m->indices[t + 2];
        if (i0 >= m->vertex_count || i1 >= m->vertex_count || i2 >= m->vertex_count) continue;
        const float* p[3] = {m->vertices + 5 * i0, m->vertices + 5 * i1, m->vertices + 5 * i2};
        float u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        float w[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (!(len > 0.0f)) continue;
        float steep = fabsf(n[2]) / len;
        if (tall ? !(steep < 0.7f) : (!(steep < 0.3f) || !(phys_wall_face_height(p[0], p[1], p[2]) >= 0.3f)))
            continue;
        int best = -1;
        float best_len = 0.0f;
        for (int e = 0; e < 3; e++) {
            const float *a = p[e], *b = p[(e + 1) % 3];
            float l = (b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]);
            if (l > best_len) {
                best_len = l;
                best = e;
            }
        }
        if (best < 0) continue;
        const float *a = p[best], *b = p[(best + 1) % 3];
        float za = lowest_near(&grid, a[0], a[1], a[2]);
        float zb = lowest_near(&grid, b[0], b[1], b[2]);
        if (!(za <= base) || !(zb <= base)) continue;
        if (out->size() >= 16000) return false;
        out->push_back({a[0], a[1], za, b[0], b[1], zb});
    }
    return true;
}

static float cross2(const vtx& o, const vtx& a, const vtx& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Counter-clockwise convex hull of the points (monotone chain, collinear
// points dropped).
static std::vector<vtx> convex_hull(std::vector<vtx> pts) {
    std::sort(pts.begin(), pts.end(), [](const vtx& a, const vtx& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    pts.erase(std::unique(pts.begin(), pts.end(), [](const vtx& a, const vtx& b) { return a.x == b.x && a.y == b.y; }),
              pts.end());
    if (pts.size() < 3) return pts;
    std::vector<vtx> h(2 * pts.size());
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); i++) {
        while (k >= 2 && cross2(h[k - 2], h[k - 1], pts[i]) <= 0.0f) k--;
        h[k++] = pts[i];
    }
    for (size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross2(h[k - 2], h[k - 1], pts[i]) <= 0.0f) k--;
        h[k++] = pts[i];
    }
    h.resize(k - 1);
    return h;
}

// Path-guard posts for the neighbour search: posts at one exact centre share
// a site, measured once; a site lists its posts by position in kept,
// ascending. The sites of one name form a kd-tree (the root of the range
// [lo, hi) of order sits at its middle, box holds the bounds of the subtree
// there), so neither a line of posts nor a dense crowd makes the search
// quadratic.
namespace {
struct guard_site {
    float cx, cy;
    std::vector<int32_t> posts;
};
struct site_tree {
    std::vector<int32_t> order;
    std::vector<std::array<float, 4>> box;  // x0, y0, x1, y1
};
}  // namespace

static void site_tree_build(site_tree* t, const std::vector<guard_site>& s, int32_t lo, int32_t hi, int depth) {
    if (lo >= hi) return;
    int32_t mid = lo + (hi - lo) / 2;
    auto key = [&](int32_t a) { return depth % 2 ? s[(size_t)a].cy : s[(size_t)a].cx; };
    std::nth_element(t->order.begin() + lo, t->order.begin() + mid, t->order.begin() + hi,
                     [&](int32_t a, int32_t b) { return key(a) < key(b); });
    site_tree_build(t, s, lo, mid, depth + 1);
    site_tree_build(t, s, mid + 1, hi, depth + 1);
    const guard_site& g = s[(size_t)t->order[(size_t)mid]];
    std::array<float, 4> b = {g.cx, g.cy, g.cx, g.cy};
    auto add = [&](int32_t child) {
        const std::array<float, 4>& cb = t->box[(size_t)child];
        b = {fminf(b[0], cb[0]), fminf(b[1], cb[1]), fmaxf(b[2], cb[2]), fmaxf(b[3], cb[3])};
    };
    if (mid > lo) add(lo + (mid - lo) / 2);
    if (hi > mid + 1) add(mid + 1 + (hi - mid - 1) / 2);
    t->box[(size_t)mid] = b;
}

// Calls visit for every site that may pass: centre x within [wlo, whi], a
// squared distance from (rx, ry) that may reach 0.04 and need not exceed
// *best. The bounds are loose by a little, so rounding never drops a site.
template <class F>
static void site_tree_visit(const site_tree* t, const std::vector<guard_site>& s, int32_t lo, int32_t hi, int depth,
                            float rx, float ry, float wlo, float whi, const float* best, F& visit) {
    if (lo >= hi) return;
    int32_t mid = lo + (hi - lo) / 2;
    const std::array<float, 4>& b = t->box[(size_t)mid];
    if (b[2] < wlo || b[0] > whi) return;
    float dxl = b[0] - rx, dxh = b[2] - rx, dyl = b[1] - ry, dyh = b[3] - ry;
    float mx = dxl > 0.0f ? dxl : (dxh < 0.0f ? -dxh : 0.0f);
    float my = dyl > 0.0f ? dyl : (dyh < 0.0f ? -dyh : 0.0f);
    if (mx * mx + my * my > *best * 1.0001f) return;
    float fx = fmaxf(fabsf(dxl), fabsf(dxh)), fy = fmaxf(fabsf(dyl), fabsf(dyh));
    if (fx * fx + fy * fy < 0.04f * 0.9999f) return;
    const guard_site& g = s[(size_t)t->order[(size_t)mid]];
    visit(t->order[(size_t)mid]);
    bool near_low = (depth % 2 ? ry < g.cy : rx < g.cx);
    if (near_low) {
        site_tree_visit(t, s, lo, mid, depth + 1, rx, ry, wlo, whi, best, visit);
        site_tree_visit(t, s, mid + 1, hi, depth + 1, rx, ry, wlo, whi, best, visit);
    } else {
        site_tree_visit(t, s, mid + 1, hi, depth + 1, rx, ry, wlo, whi, best, visit);
        site_tree_visit(t, s, lo, mid, depth + 1, rx, ry, wlo, whi, best, visit);
    }
}

// The boundary-wall passes over one scene, in order: candidates, name ids,
// duplicate merge, path-guard index, then the walls of each kept record.
struct boundary_pass {
    scene* sc;
    std::vector<boundary_rec> recs;
    std::vector<uint64_t> name_id;  // each record's name as a small number, for the bucket keys
    std::vector<int32_t> kept;
    std::vector<guard_site> sites;                  // kept path guards by name and site
    std::unordered_map<uint64_t, site_tree> trees;  // by name id
};

// Clears every mesh's boundary walls and lists the meshes that may get new
// ones, sorted by centre.
static void boundary_collect(boundary_pass* b) {
    scene* sc = b->sc;
    std::vector<boundary_rec>& recs = b->recs;
    for (int32_t mi = 0; mi < sc->count; mi++) {
        scene_mesh* m = &sc->items[mi];
        free_wall_geometry(m);
        if (m->collision == COLLISION_NONSOLID) continue;
        if (m->collision == COLLISION_WALL && m->wall_height == 0.0f) continue;
        char name[33];
        mesh_name(m, name);
        bool planted = name_planted(name);
        bool guard = std::strstr(name, "PATHGUARD") != nullptr;
        if (!planted && !guard && !(m->wall_height > 0.0f)) continue;
        if (m->vertex_count < 3 || !m->vertices) continue;
        float box[4], band[2];
        bounds_of(m->vertices, m->vertex_count, box, band);
        // A NaN coordinate slips past the min/max bounds, yet would break the
        // sorts of the edge and hull passes below: it leaves the bounds unsound.
        bool finite = true;
        for (float f : {box[0], box[1], box[2], box[3], band[0], band[1]}) finite = finite && std::isfinite(f);
        for (int64_t i = 0; finite && i < 3 * (int64_t)m->vertex_count; i++)
            finite = !std::isnan(m->vertices[5 * (i / 3) + i % 3]);
        if (!finite) continue;
        recs.push_back({(box[0] + box[2]) / 2.0f, (box[1] + box[3]) / 2.0f, band[0], band[1], mi, guard, planted, -1,
                        false});
    }
    std::sort(recs.begin(), recs.end(), [](const boundary_rec& a, const boundary_rec& b) {
        if (a.cx != b.cx) return a.cx < b.cx;
        if (a.cy != b.cy) return a.cy < b.cy;
        return a.mesh < b.mesh;
    });
}

static void boundary_name_ids(boundary_pass* b) {
    b->name_id.assign(b->recs.size(), 0);
    std::unordered_map<std::string, uint64_t> ids;
    for (size_t i = 0; i < b->recs.size(); i++) {
        const char* n = b->sc->items[b->recs[i].mesh].object_name;
        uint64_t next = ids.size();
        b->name_id[i] = ids.emplace(std::string(n, strnlen(n, 32)), next).first->second;
    }
}

// Props placed twice at one spot (load-time copies) get their walls once.
// A record joins the newest earlier kept one that matches. Kept records are
// bucketed by name, 2 mm cells of centre and base and instance key (and
// once more without the key, for unkeyed records, which match any key);
// a centre that is not finite matches nothing.
static void boundary_merge_copies(boundary_pass* b) {
    scene* sc = b->sc;
    std::vector<boundary_rec>& recs = b->recs;
    const std::vector<uint64_t>& name_id = b->name_id;
    const double DUP_CELL = 0.002;
    cell_map dup_keyed, dup_any;
    std::vector<int32_t> prev_keyed(recs.size(), -1), prev_any(recs.size(), -1);
    dup_keyed.reserve(recs.size());
    dup_any.reserve(recs.size());
    std::vector<int32_t> chain_tail(recs.size(), -1);
    for (size_t i = 0; i < recs.size(); i++) {
        boundary_rec& r = recs[i];
        const scene_mesh* m = &sc->items[r.mesh];
        bool finite = std::isfinite(r.cx) && std::isfinite(r.cy);
        int32_t join = -1;
        if (finite) {
            float lo = r.cx - 0.001f;
            cell_span3 cx = cell_around(r.cx, DUP_CELL, true), cy = cell_around(r.cy, DUP_CELL, false),
                       cz = cell_around(r.zmin, DUP_CELL, false);
            for (int a = 0; a < cx.n; a++)
                for (int bb = 0; bb < cy.n; bb++)
                    for (int c = 0; c < cz.n; c++)
                        for (int pass = 0; pass < (m->instance_key ? 2 : 1); pass++) {
                            const cell_map& map = m->instance_key ? dup_keyed : dup_any;
                            const std::vector<int32_t>& prev = m->instance_key ? prev_keyed : prev_any;
                            auto it = map.find({cx.c[a], cy.c[bb], cz.c[c], name_id[i], pass ? 0 : m->instance_key});
                            if (it == map.end()) continue;
                            for (int32_t k = it->second; k >= 0; k = prev[(size_t)k]) {
                                if (k <= join) break;
                                boundary_rec& e = recs[(size_t)k];
                                if (e.cx < lo) break;
                                const scene_mesh* em = &sc->items[e.mesh];
                                if (fabsf(e.cx - r.cx) <= 0.001f && fabsf(e.cy - r.cy) <= 0.001f &&
                                    fabsf(e.zmin - r.zmin) <= 0.001f &&
                                    std::strncmp(m->object_name, em->object_name, 32) == 0 &&
                                    (m->instance_key == 0 || em->instance_key == 0 ||
                                     m->instance_key == em->instance_key)) {
                                    join = k;
                                    break;
                                }
                            }
                        }
        }
        if (join >= 0) {
            int32_t tail = chain_tail[(size_t)join] >= 0 ? chain_tail[(size_t)join] : join;
            recs[(size_t)tail].next = (int32_t)i;
            chain_tail[(size_t)join] = (int32_t)i;
        } else {
            r.kept = true;
            b->kept.push_back((int32_t)i);
            if (finite) {
                double x = cell_of(r.cx, DUP_CELL), y = cell_of(r.cy, DUP_CELL), z = cell_of(r.zmin, DUP_CELL);
                auto at = dup_keyed.emplace(cell_key{x, y, z, name_id[i], m->instance_key}, (int32_t)i);
                if (!at.second) prev_keyed[i] = at.first->second, at.first->second = (int32_t)i;
                at = dup_any.emplace(cell_key{x, y, z, name_id[i], 0}, (int32_t)i);
                if (!at.second) prev_any[i] = at.first->second, at.first->second = (int32_t)i;
            }
        }
    }
}

// The kept path guards by name and site, each name's sites in a kd-tree.
static void boundary_index_guards(boundary_pass* b) {
    const std::vector<int32_t>& kept = b->kept;
    std::unordered_map<cell_key, int32_t, cell_hash> site_of;
    for (size_t ki = 0; ki < kept.size(); ki++) {
        const boundary_rec& r = b->recs[(size_t)kept[ki]];
        if (!r.path_guard || !std::isfinite(r.cx) || !std::isfinite(r.cy)) continue;
        uint64_t name = b->name_id[(size_t)kept[ki]];
        uint32_t bx, by;
        std::memcpy(&bx, &r.cx, 4);
        std::memcpy(&by, &r.cy, 4);
        auto at = site_of.emplace(cell_key{0.0, 0.0, 0.0, name, (uint64_t)bx << 32 | by}, (int32_t)b->sites.size());
        if (at.second) {
            b->sites.push_back({r.cx, r.cy, {}});
            b->trees[name].order.push_back(at.first->second);
        }
        b->sites[(size_t)at.first->second].posts.push_back((int32_t)ki);
    }
    for (auto& t : b->trees) {
        t.second.box.resize(t.second.order.size());
        site_tree_build(&t.second, b->sites, 0, (int32_t)t.second.order.size(), 0);
    }
}

// Walls along the low edges of a kept record and its copies: -1 when it has
// none (it gets a fence instead), 1 when done or when it has too many edges
// for any walls, 0 when the wall memory could not be had.
static int boundary_edge_walls(const boundary_pass* b, size_t ki) {
    const std::vector<boundary_rec>& recs = b->recs;
    const boundary_rec& r = recs[(size_t)b->kept[ki]];
    scene_mesh* m = &b->sc->items[r.mesh];
    uint8_t cls = m->scene_class;
    float base = (r.planted && (cls == SCEN_PROP || cls == SCEN_TREE)) ? r.zmin + 0.6f : INFINITY;
    std::vector<low_edge> edges;
    bool within = true;
    for (int32_t c = b->kept[ki]; c >= 0 && within; c = recs[(size_t)c].next)
        within = collect_low_edges(&b->sc->items[recs[(size_t)c].mesh], base, &edges);
    if (!within) return 1;  // too many edges: no walls for this prop
    if (edges.empty()) return -1;
    if (!alloc_wall_geometry(m, (int64_t)edges.size())) return 0;
    for (const low_edge& e : edges) add_wall_quad(m, e.x1, e.y1, e.z1, e.x2, e.y2, e.z2);
    return 1;
}

// Links a kept path guard to up to two neighbouring posts of its name: the
// nearest within 3.5 m, then the nearest roughly opposite it (kept indexes,
// -1 for none).
static void boundary_guard_links(const boundary_pass* b, size_t ki, int32_t links[2]) {
    const std::vector<boundary_rec>& recs = b->recs;
    const std::vector<int32_t>& kept = b->kept;
    const std::vector<guard_site>& sites = b->sites;
    const boundary_rec& r = recs[(size_t)kept[ki]];
    char name[33];
    mesh_name(&b->sc->items[r.mesh], name);
    float best[2] = {12.25f, 12.25f};
    float dir0[2] = {0, 0};
    for (int slot = 0; slot < 2; slot++) {
        if (slot == 1 && links[0] < 0) break;
        if (!std::isfinite(r.cx) || !std::isfinite(r.cy)) break;  // no distance to anything
        // The nearest wins, the earliest kept of equally near ones.
        auto tree = b->trees.find(b->name_id[(size_t)kept[ki]]);
        if (tree == b->trees.end()) break;
        float lo = r.cx - 3.5f, hi = r.cx + 3.5f;
        auto visit = [&](int32_t si) {
            const guard_site& site = sites[(size_t)si];
            if (!(site.cx >= lo) || !(site.cx <= hi)) return;
            float dx = site.cx - r.cx, dy = site.cy - r.cy;
            float d2 = dx * dx + dy * dy;
            // Its own site lies at distance 0 and drops out here.
            if (!(d2 >= 0.04f) || !(d2 <= best[slot])) return;
            if (slot == 1) {
                float l = sqrtf(d2);
                if (!((dx * dir0[0] + dy * dir0[1]) / l <= -0.25f)) return;
            }
            for (int32_t kjs : site.posts) {
                size_t kj = (size_t)kjs;
                if (!(d2 < best[slot]) && (links[slot] < 0 || kjs >= links[slot])) break;
                const boundary_rec& o = recs[(size_t)kept[kj]];
                if (kj == ki || (slot == 1 && kjs == links[0])) continue;
                if (fabsf(o.zmin - r.zmin) > 0.75f) continue;
                char oname[33];
                mesh_name(&b->sc->items[o.mesh], oname);
                if (std::strcmp(name, oname) != 0) continue;
                best[slot] = d2;
                links[slot] = kjs;
                break;
            }
        };
        site_tree_visit(&tree->second, sites, 0, (int32_t)tree->second.order.size(), 0, r.cx, r.cy, lo, hi,
                        &best[slot], visit);
        if (slot == 0 && links[0] >= 0) {
            const boundary_rec& o = recs[(size_t)kept[(size_t)links[0]]];
            float dx = o.cx - r.cx, dy = o.cy - r.cy, l = sqrtf(dx * dx + dy * dy);
            dir0[0] = dx / l;
            dir0[1] = dy / l;
        }
    }
}

// A fence round the hull of a kept record's low vertices, plus the links of
// a path guard; 0 when the wall memory could not be had.
static int boundary_fence_walls(const boundary_pass* b, size_t ki) {
    const boundary_rec& r = b->recs[(size_t)b->kept[ki]];
    scene_mesh* m = &b->sc->items[r.mesh];
    std::vector<vtx> low;
    for (int32_t i = 0; i < m->vertex_count; i++) {
        const float* p = m->vertices + 5 * (int64_t)i;
        if (p[2] <= r.zmin + 0.6f) low.push_back({p[0], p[1], p[2]});
    }
    std::vector<vtx> hull = convex_hull(low);
    size_t need = m->wall_height > 0.0f ? 2 : 3;
    if (hull.size() < need || hull.size() > 16000) return 1;

    int32_t links[2] = {-1, -1};
    if (r.path_guard) boundary_guard_links(b, ki, links);
    int64_t quads = (int64_t)hull.size() + (links[0] >= 0) + (links[1] >= 0);
    if (!alloc_wall_geometry(m, quads)) return 0;
    for (size_t i = 0; i < hull.size(); i++) {
        const vtx& a = hull[i];
        const vtx& c = hull[(i + 1) % hull.size()];
        add_wall_quad(m, a.x, a.y, r.zmin, c.x, c.y, r.zmin);
    }
    for (int32_t l : links) {
        if (l < 0) continue;
        const boundary_rec& o = b->recs[(size_t)b->kept[(size_t)l]];
        add_wall_quad(m, r.cx, r.cy, r.zmin, o.cx, o.cy, o.zmin);
    }
    return 1;
}

int phys_prepare_boundaries(scene* sc) {
    if (!sc || !sc->items) return 1;
    boundary_pass b;
    b.sc = sc;
    boundary_collect(&b);
    boundary_name_ids(&b);
    boundary_merge_copies(&b);
    boundary_index_guards(&b);
    int ok = 1;
    for (size_t ki = 0; ki < b.kept.size(); ki++) {
        int edges = b.recs[(size_t)b.kept[ki]].path_guard ? -1 : boundary_edge_walls(&b, ki);
        int done = edges >= 0 ? edges : boundary_fence_walls(&b, ki);
        if (!done) ok = 0;
    }
    return ok;
}

// ---- wall grid ---------------------------------------------------------------------

wall_index g_cwi = {};

static void wall_index_free(wall_index* w) {
    std::free(w->cell_start);
    std::free(w->cell_items);
    std::free(w->always);
    std::free(w->stamps);
    std::free(w->candidates);
    std::memset(w, 0, sizeof *w);
}

// Cell span of [lo, hi] from the origin, in double so that no conversion to
// int can go out of range.
static void cell_span(double lo, double hi, double origin, int32_t cells, int32_t* a, int32_t* b) {
    double fa = floor((lo - origin) / 32.0), fb = floor((hi - origin) / 32.0);
    if (!(fa >= 0.0)) fa = 0.0;
    if (!(fa <= cells - 1)) fa = cells - 1;
    if (!(fb >= 0.0)) fb = 0.0;
    if (!(fb <= cells - 1)) fb = cells - 1;
    *a = (int32_t)fa;
    *b = (int32_t)fb;
}

void phys_wall_index_build(const float* boxes, const float* bands, int32_t count) {
    wall_index_free(&g_cwi);
    if (!boxes || count <= 0) return;
    double minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
    for (int32_t i = 0; i < count; i++) {
        const float* b = boxes + 4 * (int64_t)i;
        if (!std::isfinite(b[0]) || !std::isfinite(b[1]) || !std::isfinite(b[2]) || !std::isfinite(b[3])) return;
        if (b[0] > b[2] || b[1] > b[3]) return;
        minx = std::min(minx, (double)b[0]);
        miny = std::min(miny, (double)b[1]);
        maxx = std::max(maxx, (double)b[2]);
        maxy = std::max(maxy, (double)b[3]);
    }
    double cols_d = floor((maxx - minx) / 32.0) + 1.0, rows_d = floor((maxy - miny) / 32.0) + 1.0;
    if (!(cols_d >= 1.0 && rows_d >= 1.0) || cols_d * rows_d > (double)PHYS_WALL_GRID_MAX_CELLS) return;
    int32_t cols = (int32_t)cols_d, rows = (int32_t)rows_d;
    int64_t cells = (int64_t)cols * rows;

    wall_index w = {};
    w.boxes = boxes;
    w.bands = bands;
    w.count = count;
    w.generation = g_wall_generation;
    w.origin_x = (float)minx;
    w.origin_y = (float)miny;
    w.columns = cols;
    w.rows = rows;
    w.cell_start = (int32_t*)std::calloc((size_t)cells + 1, sizeof(int32_t));
    w.always = (int32_t*)std::malloc((size_t)count * sizeof(int32_t));
    w.stamps = (uint32_t*)std::calloc((size_t)count, sizeof(uint32_t));
    w.candidates = (int32_t*)std::malloc((size_t)count * sizeof(int32_t));
    if (!w.cell_start || !w.always || !w.stamps || !w.candidates) {
        wall_index_free(&w);
        return;
    }
    // Counting pass; the always-tested boxes are listed straight away.
    int64_t total = 0;
    for (int32_t i = 0; i < count; i++) {
        const float* b = boxes + 4 * (int64_t)i;
        int32_t c0, c1, r0, r1;
        cell_span(b[0], b[2], w.origin_x, cols, &c0, &c1);
        cell_span(b[1], b[3], w.origin_y, rows, &r0, &r1);
        if ((int64_t)(c1 - c0 + 1) * (r1 - r0 + 1) > 64) {
            w.always[w.always_count++] = i;
            continue;
        }
        for (int32_t r = r0; r <= r1; r++)
            for (int32_t c = c0; c <= c1; c++) w.cell_start[(int64_t)r * cols + c + 1]++;
        total += (int64_t)(c1 - c0 + 1) * (r1 - r0 + 1);
    }
    if (total > 0x7FFFFFFF) {
        wall_index_free(&w);
        return;
    }
    for (int64_t c = 0; c < cells; c++) w.cell_start[c + 1] += w.cell_start[c];
    w.cell_items = (int32_t*)std::malloc((size_t)(total > 0 ? total : 1) * sizeof(int32_t));
    std::vector<int32_t> fill;
    if (!w.cell_items) {
        wall_index_free(&w);
        return;
    }
    try {
        fill.assign(w.cell_start, w.cell_start + cells);
    } catch (...) {
        wall_index_free(&w);
        return;
    }
    int32_t next_always = 0;
    for (int32_t i = 0; i < count; i++) {
        if (next_always < w.always_count && w.always[next_always] == i) {
            next_always++;
            continue;
        }
        const float* b = boxes + 4 * (int64_t)i;
        int32_t c0, c1, r0, r1;
        cell_span(b[0], b[2], w.origin_x, cols, &c0, &c1);
        cell_span(b[1], b[3], w.origin_y, rows, &r0, &r1);
        for (int32_t r = r0; r <= r1; r++)
            for (int32_t c = c0; c <= c1; c++) w.cell_items[fill[(size_t)((int64_t)r * cols + c)]++] = i;
    }
    g_cwi = w;
}

// ---- wall collision ------------------------------------------------------------------

prop_impact_fn g_phys_prop_impact_hook = nullptr;
wall_buried_fn g_phys_wall_buried_hook = nullptr;

cw_shape cw_body_shape(float heading, const chassis_bounds* b) {
    cw_shape s = {};
    s.radius = 1.3f;
    if (!b || !std::isfinite(b->x0) || !std::isfinite(b->y0) || !std::isfinite(b->x1) || !std::isfinite(b->y1) ||
        !(b->x0 < b->x1) || !(b->y0 < b->y1))
        return s;
    float r = (b->y1 - b->y0) / 2.0f;
    float cx = (b->x0 + b->x1) / 2.0f, cy = (b->y0 + b->y1) / 2.0f;
    float a = fminf(b->x0 + r, cx), e = fmaxf(b->x1 - r, cx);
    float c = cosf(heading), sn = sinf(heading);
    s.capsule = 1;
    s.radius = r;
    s.rear[0] = a * c - cy * sn;
    s.rear[1] = a * sn + cy * c;
    s.front[0] = e * c - cy * sn;
    s.front[1] = e * sn + cy * c;
    return s;
}

namespace {
struct feature {
    int32_t triangle;
    double wx, wy;  // wall point
    double bx, by;  // body point
    double d2;
    float fnx, fny;  // face normal in the ground plane
    float top, bottom;
};
}  // namespace

// Closest point on segment [p, q] to point c; returns the parameter.
static double closest_on(double px, double py, double qx, double qy, double cx, double cy, double* ox, double* oy) {
    double dx = qx - px, dy = qy - py, l = dx * dx + dy * dy;
    double t = l > 0.0 ? ((cx - px) * dx + (cy - py) * dy) / l : 0.0;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    *ox = px + t * dx;
    *oy = py + t * dy;
    return t;
}

// Clips a triangle to zlo <= z <= zhi (double precision); returns the corner
// count (0..5).
static int clip_band(const float* tri[3], double zlo, double zhi, double out[5][3]) {
    double a[6][3], b[6][3];
    int n = 3;
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) a[i][k] = tri[i][k];
    for (int pass = 0; pass < 2; pass++) {
        int m = 0;
        for (int i = 0; i < n; i++) {
            const double* p = a[i];
            const double* q = a[(i + 1) % n];
            double dp = pass == 0 ? p[2] - zlo : zhi - p[2];
            double dq = pass == 0 ? q[2] - zlo : zhi - q[2];
            if (dp >= 0.0 && m < 6) std::memcpy(b[m++], p, sizeof b[0]);
            if ((dp >= 0.0) != (dq >= 0.0) && m < 6) {
                double t = dp / (dp - dq);
                for (int k = 0; k < 3; k++) b[m][k] = p[k] + t * (q[k] - p[k]);
                m++;
            }
        }
        n = m;
        std::memcpy(a, b, sizeof a);
        if (n == 0) return 0;
    }
    if (n > 5) n = 5;
    for (int i = 0; i < n; i++) std::memcpy(out[i], a[i], sizeof out[0]);
    return n;
}

// The nearest steep wall face of one mesh within radius of the segment
// [start, end]; returns 1 and the contact when it stands 0.3 m or more.
static int cw_shape_feature(const scene* sc, int32_t mesh, const float start[2], const float end[2], float radius,
                            float zlo, float zhi, float min_height, float max_height, wall_contact* out,
                            bool ask_buried = true) {
    if (!sc || !sc->items || mesh < 0 || mesh >= sc->count) return 0;
    const scene_mesh* m = &sc->items[mesh];
    if (!mesh_wall_eligible(m)) return 0;
    if (mesh_terrain_props(m)) min_height = fmaxf(min_height, 0.3f);
    wall_geom g = mesh_wall_geom(m);
    if (g.icount <= 2 || !g.v || !g.idx) return 0;

    double rx0 = std::min(start[0], end[0]) - radius - 0.01, ry0 = std::min(start[1], end[1]) - radius - 0.01;
    double rx1 = std::max(start[0], end[0]) + radius + 0.01, ry1 = std::max(start[1], end[1]) + radius + 0.01;
    bool seg = start[0] != end[0] || start[1] != end[1];
    double sx = start[0], sy = start[1], ex = end[0], ey = end[1];
    double midx = (sx + ex) / 2.0, midy = (sy + ey) / 2.0;

    float mesh_top = INFINITY;
    if (mesh_has_wall_geometry(m) && m->wall_height > 0.0f) {
        mesh_top = -INFINITY;
        for (int32_t i = 0; i < m->vertex_count && m->vertices; i++)
            mesh_top = fmaxf(mesh_top, m->vertices[5 * (int64_t)i + 2]);
    }

    feature best = {};
    best.d2 = 1e30;
    best.triangle = -1;
    float top = -1e30f, bottom = 1e30f;
    for (int32_t t = 0; t + 2 < g.icount; t += 3) {
        uint16_t i0 = g.idx[t], i1 = g.idx[t + 1], i2 = g.idx[t + 2];
        if (i0 >= g.vcount || i1 >= g.vcount || i2 >= g.vcount) continue;
        const float* tri[3] = {g.v + 5 * i0, g.v + 5 * i1, g.v + 5 * i2};
        bool out_side = (tri[0][0] < rx0 && tri[1][0] < rx0 && tri[2][0] < rx0) ||
                        (tri[0][0] > rx1 && tri[1][0] > rx1 && tri[2][0] > rx1) ||
                        (tri[0][1] < ry0 && tri[1][1] < ry0 && tri[2][1] < ry0) ||
                        (tri[0][1] > ry1 && tri[1][1] > ry1 && tri[2][1] > ry1);
        if (out_side) continue;
        float n[3], fz0, fz1;
        if (!wall_face_geometry(tri[0], tri[1], tri[2], min_height, max_height, n, &fz0, &fz1)) continue;
        if (zlo > fz1 || zhi < fz0) continue;
        double poly[5][3];
        int pn = clip_band(tri, zlo, zhi, poly);
        if (pn == 0) continue;
        float nl = hypotf(n[0], n[1]);
        float fnx = n[0], fny = n[1];
        if (nl > 1e-9f) {
            fnx /= nl;
            fny /= nl;
        }
        bool any = false;
        for (int e = 0; e < pn; e++) {
            double px = poly[e][0], py = poly[e][1], qx = poly[(e + 1) % pn][0], qy = poly[(e + 1) % pn][1];
            double wx, wy, bx = sx, by = sy, d2;
            closest_on(px, py, qx, qy, sx, sy, &wx, &wy);
            d2 = (wx - sx) * (wx - sx) + (wy - sy) * (wy - sy);
            if (seg) {
                double rx = ex - sx, ry = ey - sy, qdx = qx - px, qdy = qy - py;
                double det = rx * qdy - ry * qdx;
                bool crossed = false;
                if (fabs(det) > 1e-9) {
                    double u = ((px - sx) * qdy - (py - sy) * qdx) / det;  // along the body segment
                    double v = ((px - sx) * ry - (py - sy) * rx) / det;    // along the edge
                    if (u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0) {
                        wx = bx = sx + u * rx;
                        wy = by = sy + u * ry;
                        d2 = 0.0;
                        crossed = true;
                    }
                }
                if (!crossed) {
                    double cx, cy, c2;
                    closest_on(px, py, qx, qy, ex, ey, &cx, &cy);
                    c2 = (cx - ex) * (cx - ex) + (cy - ey) * (cy - ey);
                    if (c2 < d2) {
                        d2 = c2;
                        wx = cx;
                        wy = cy;
                        bx = ex;
                        by = ey;
                    }
                    closest_on(sx, sy, ex, ey, px, py, &cx, &cy);
                    c2 = (cx - px) * (cx - px) + (cy - py) * (cy - py);
                    if (c2 < d2) {
                        d2 = c2;
                        wx = px;
                        wy = py;
                        bx = cx;
                        by = cy;
                    }
                    closest_on(sx, sy, ex, ey, qx, qy, &cx, &cy);
                    c2 = (cx - qx) * (cx - qx) + (cy - qy) * (cy - qy);
                    if (c2 < d2) {
                        d2 = c2;
                        wx = qx;
                        wy = qy;
                        bx = cx;
                        by = cy;
                    }
                }
            }
            if (!(sqrt(d2) <= radius)) continue;
            if (ask_buried && g_phys_wall_buried_hook &&
                g_phys_wall_buried_hook(sc, (float)midx, (float)midy, zlo, (float)wx, (float)wy, fminf(fz1, mesh_top)))
                continue;
            any = true;
            if (d2 < best.d2 || (d2 == best.d2 && best.triangle >= 0 && t / 3 < best.triangle)) {
                best.d2 = d2;
                best.triangle = t / 3;
                best.wx = wx;
                best.wy = wy;
                best.bx = bx;
                best.by = by;
                best.fnx = fnx;
                best.fny = fny;
            }
        }
        if (any) {
            top = fmaxf(top, fz1);
            bottom = fminf(bottom, fz0);
        }
    }
    if (best.triangle < 0 || !(top - bottom >= 0.3f)) return 0;
    if (out) {
        double dist = sqrt(best.d2);
        out->mesh = mesh;
        out->triangle = best.triangle;
        out->x = (float)best.wx;
        out->y = (float)best.wy;
        out->distance = (float)dist;
        out->penetration = radius - (float)dist;
        out->span = top - bottom;
        if (dist > 1e-6) {
            out->nx = (float)((best.bx - best.wx) / dist);
            out->ny = (float)((best.by - best.wy) / dist);
        } else {
            float nx = best.fnx, ny = best.fny;
            if (seg) {
                if ((midx - best.wx) * nx + (midy - best.wy) * ny < 0.0) {
                    nx = -nx;
                    ny = -ny;
                }
                double de = (ex - best.wx) * nx + (ey - best.wy) * ny;
                double ds = (sx - best.wx) * nx + (sy - best.wy) * ny;
                out->penetration = radius - (float)std::min(de, ds);
            }
            out->nx = nx;
            out->ny = ny;
        }
    }
    return 1;
}

namespace {
struct resolve_args {
    float* pos;
    float* vel;
    const cw_shape* shape;
    const float* boxes;
    const float* bands;
    int32_t count;
    float zlo, zhi;
    scene* sc;
    const int32_t* mesh_map;
    wall_contact* contacts;
    int32_t capacity;
    bool preview;
    int32_t hits;
};
}  // namespace

static void record_contact(resolve_args* a, const wall_contact* c) {
    if (a->contacts && a->hits < a->capacity) a->contacts[a->hits] = *c;
}

// Push along the contact normal and take away the velocity into the wall;
// returns 1 for a hit.
static int push_out(float* pos, float* vel, const wall_contact* c) {
    float d = vel[0] * c->nx + vel[1] * c->ny;
    if (c->penetration <= 1e-4f && d >= -1e-6f) return 0;
    if (c->penetration > 0.0f) {
        pos[0] += c->nx * c->penetration;
        pos[1] += c->ny * c->penetration;
    }
    if (d < 0.0f) {
        vel[0] -= c->nx * d;
        vel[1] -= c->ny * d;
    }
    return 1;
}

static void cw_resolve_one(resolve_args* a, int32_t i) {
    const cw_shape* s = a->shape;
    float r = s->radius;
    bool meshes = a->sc && a->mesh_map;
    int32_t mi = meshes ? a->mesh_map[i] : -1;
    if (meshes && (mi < 0 || mi >= a->sc->count)) return;
    if (a->preview && meshes && a->sc->items[mi].group_key != 0) return;

    const float* b = a->boxes + 4 * (int64_t)i;
    float x = a->pos[0], y = a->pos[1];
    float bx0 = x + fminf(s->rear[0], s->front[0]), bx1 = x + fmaxf(s->rear[0], s->front[0]);
    float by0 = y + fminf(s->rear[1], s->front[1]), by1 = y + fmaxf(s->rear[1], s->front[1]);
    if (!(b[0] - r < bx1 && b[2] + r > bx0 && b[1] - r < by1 && b[3] + r > by0)) return;
    if (a->bands) {
        const float* z = a->bands + 2 * (int64_t)i;
        if (a->zlo > z[1] || a->zhi < z[0]) return;
    }

    if (meshes) {
        float start[2] = {x + s->rear[0], y + s->rear[1]}, end[2] = {x + s->front[0], y + s->front[1]};
        wall_contact c;
        // A preview asks the world nothing.
        if (!cw_shape_feature(a->sc, mi, start, end, r, a->zlo, a->zhi, 0.0f, INFINITY, &c, !a->preview)) return;
        float d = a->vel[0] * c.nx + a->vel[1] * c.ny;
        if (!a->preview && a->sc->items[mi].group_key != 0 && g_phys_prop_impact_hook) {
            int answer = g_phys_prop_impact_hook(a->sc, mi, -60.0f * d, c.nx, c.ny);
            if (answer == 2) return;
            if (answer != 0) {
                a->vel[0] *= 0.9f;
                a->vel[1] *= 0.9f;
                record_contact(a, &c);
                a->hits++;
                return;
            }
        }
        if (!push_out(a->pos, a->vel, &c)) return;
        if (!a->preview) record_contact(a, &c);
        a->hits++;
        return;
    }

    // The box itself is the wall: leave by the nearest side.
    float L = x - (b[0] - r), R = (b[2] + r) - x, D = y - (b[1] - r), U = (b[3] + r) - y;
    int side = 0;
    float m = L;
    if (R < m) {
        m = R;
        side = 1;
    }
    if (D < m) {
        m = D;
        side = 2;
    }
    if (U < m) side = 3;
    switch (side) {
    case 0:
        a->pos[0] = b[0] - r;
        if (a->vel[0] > 0.0f) a->vel[0] = 0.0f;
        break;
    case 1:
        a->pos[0] = b[2] + r;
        if (a->vel[0] < 0.0f) a->vel[0] = 0.0f;
        break;
    case 2:
        a->pos[1] = b[1] - r;
        if (a->vel[1] > 0.0f) a->vel[1] = 0.0f;
        break;
    default:
        a->pos[1] = b[3] + r;
        if (a->vel[1] < 0.0f) a->vel[1] = 0.0f;
        break;
    }
    a->hits++;
}

static int32_t cw_resolve(resolve_args* a) {
    a->hits = 0;
    if (!a->boxes || a->count <= 0 || !a->pos || !a->vel) return 0;
    wall_index* w = &g_cwi;
    bool grid = w->cell_start && w->boxes == a->boxes && w->bands == a->bands && w->count == a->count &&
                w->generation == g_wall_generation;
    if (!grid) {
        for (int32_t i = 0; i < a->count; i++) cw_resolve_one(a, i);
        return a->hits;
    }
    const cw_shape* s = a->shape;
    double x = a->pos[0], y = a->pos[1];
    if (!std::isfinite(x) || !std::isfinite(y)) return 0;  // nothing can overlap such a body
    double margin = 4.0 + s->radius;
    int32_t c0, c1, r0, r1;
    cell_span(x + std::min(s->rear[0], s->front[0]) - margin, x + std::max(s->rear[0], s->front[0]) + margin,
              w->origin_x, w->columns, &c0, &c1);
    cell_span(y + std::min(s->rear[1], s->front[1]) - margin, y + std::max(s->rear[1], s->front[1]) + margin,
              w->origin_y, w->rows, &r0, &r1);

    if (++w->stamp == 0) {
        std::memset(w->stamps, 0, (size_t)w->count * sizeof(uint32_t));
        w->stamp = 1;
    }
    int32_t n = 0;
    for (int32_t i = 0; i < w->always_count; i++) w->candidates[n++] = w->always[i];
    for (int32_t r = r0; r <= r1; r++)
        for (int32_t c = c0; c <= c1; c++) {
            int64_t cell = (int64_t)r * w->columns + c;
            for (int32_t k = w->cell_start[cell]; k < w->cell_start[cell + 1]; k++) {
                int32_t o = w->cell_items[k];
                if (w->stamps[o] == w->stamp) continue;
                w->stamps[o] = w->stamp;
                w->candidates[n++] = o;
            }
        }
    if (n == 0) return 0;
    std::sort(w->candidates, w->candidates + n);
    float sx = a->pos[0], sy = a->pos[1];
    for (int32_t k = 0; k < n; k++) {
        int32_t before = a->hits;
        cw_resolve_one(a, w->candidates[k]);
        // Pushed far out of the cells gathered: finish with every later obstacle.
        if (a->hits > before && (fabsf(a->pos[0] - sx) >= 4.0f || fabsf(a->pos[1] - sy) >= 4.0f)) {
            for (int32_t i = w->candidates[k] + 1; i < a->count; i++) cw_resolve_one(a, i);
            return a->hits;
        }
    }
    return a->hits;
}

int32_t collide_walls(float* position, float* velocity, const float* boxes, const float* bands, int32_t count,
                      float radius, float zlo, float zhi, scene* sc, const int32_t* mesh_indices,
                      wall_contact* contacts, int32_t capacity) {
    cw_shape s = {};
    s.radius = radius;
    resolve_args a = {position, velocity, &s, boxes, bands, count, zlo, zhi, sc, mesh_indices, contacts, capacity,
                      false, 0};
    return cw_resolve(&a);
}

int32_t collide_body_walls(float* position, float* velocity, float heading, const chassis_bounds* bounds,
                           const float* boxes, const float* bands, int32_t count, float zlo, float zhi, scene* sc,
                           const int32_t* mesh_indices, wall_contact* contacts, int32_t capacity) {
    cw_shape s = cw_body_shape(heading, bounds);
    if (!(sc && mesh_indices)) s = cw_body_shape(heading, nullptr);  // the capsule needs the exact faces
    resolve_args a = {position, velocity, &s, boxes, bands, count, zlo, zhi, sc, mesh_indices, contacts, capacity,
                      false, 0};
    return cw_resolve(&a);
}

int32_t collide_body_walls_preview(float* position, float* velocity, float heading, const chassis_bounds* bounds,
                                   const float* boxes, const float* bands, int32_t count, float zlo, float zhi,
                                   const scene* sc, const int32_t* mesh_indices) {
    cw_shape s = cw_body_shape(heading, bounds);
    if (!(sc && mesh_indices)) s = cw_body_shape(heading, nullptr);
    // Preview never asks the prop hook, the only user of a writable scene.
    resolve_args a = {position, velocity, &s, boxes, bands, count, zlo, zhi, const_cast<scene*>(sc), mesh_indices,
                      nullptr, 0, true, 0};
    return cw_resolve(&a);
}

int collide_body_mesh_wall(float* position, float* velocity, float heading, const chassis_bounds* bounds, float zlo,
                           float zhi, const scene* sc, int32_t mesh, float min_height, float max_height,
                           wall_contact* contact_out) {
    if (!position || !velocity || !sc || mesh < 0 || mesh >= sc->count) return 0;
    cw_shape s = cw_body_shape(heading, bounds);
    float start[2] = {position[0] + s.rear[0], position[1] + s.rear[1]};
    float end[2] = {position[0] + s.front[0], position[1] + s.front[1]};
    wall_contact c;
    if (!cw_shape_feature(sc, mesh, start, end, s.radius, zlo, zhi, min_height, max_height, &c)) return 0;
    if (!push_out(position, velocity, &c)) return 0;
    if (contact_out) *contact_out = c;
    return 1;
}

int cw_mesh_feature(const scene* sc, int32_t mesh, float x, float y, float radius, float zlo, float zhi,
                    wall_contact* contact_out) {
    if (!sc || mesh < 0 || mesh >= sc->count) return 0;
    float p[2] = {x, y};
    wall_contact c;
    if (!cw_shape_feature(sc, mesh, p, p, radius, zlo, zhi, 0.0f, INFINITY, &c)) return 0;
    if (contact_out) *contact_out = c;
    return 1;
}

int cw_probe_contact(const scene* sc, int32_t mesh, float x, float y, float radius, float zlo, float zhi) {
    return cw_mesh_feature(sc, mesh, x, y, radius, zlo, zhi, nullptr);
}

int phys_wall_debug_face(const scene_mesh* m, int32_t triangle, float min_height, float corners_out[9]) {
    if (!m || !mesh_wall_eligible(m) || triangle < 0) return 0;
    wall_geom g = mesh_wall_geom(m);
    if (!g.v || !g.idx || triangle >= g.icount / 3) return 0;
    uint16_t i0 = g.idx[3 * triangle], i1 = g.idx[3 * triangle + 1], i2 = g.idx[3 * triangle + 2];
    if (i0 >= g.vcount || i1 >= g.vcount || i2 >= g.vcount) return 0;
    if (mesh_terrain_props(m)) min_height = fmaxf(min_height, 0.3f);
    const float* t[3] = {g.v + 5 * i0, g.v + 5 * i1, g.v + 5 * i2};
    if (!wall_face_geometry(t[0], t[1], t[2], min_height, INFINITY, nullptr, nullptr, nullptr)) return 0;
    if (corners_out)
        for (int k = 0; k < 3; k++) std::memcpy(corners_out + 3 * k, t[k], 3 * sizeof(float));
    return 1;
}

// ---- car-to-car contacts ----------------------------------------------------------

static float inv_mass(float mass) { return mass > 0.0f ? 1.0f / mass : 0.71428573f; }

float phys_car_contacts(float* car, float* velocity, float speed, float heading, const chassis_bounds* bounds,
                        float mass, ai_car* others, int32_t count) {
    if (!car || !velocity || !others || count <= 0) return 0.0f;
    float thl = 2.2f, thw = 1.0f, th = 1.6f;
    if (bounds) {
        float l = (bounds->x1 - bounds->x0) / 2.0f, w = (bounds->y1 - bounds->y0) / 2.0f, h = bounds->z1 - bounds->z0;
        thl = l < 1.0f ? 2.2f : l;
        thw = w < 0.5f ? 1.0f : w;
        th = h < 1.0f ? 1.6f : h;
    }
    float ti = inv_mass(mass);
    float tf[2] = {cosf(heading), sinf(heading)}, tr[2] = {tf[1], -tf[0]};
    float level = 0.0f;
    for (int32_t k = 0; k < count; k++) {
        ai_car* o = &others[k];
        float ohl = o->half_length > 1.0f ? o->half_length : 2.2f;
        float ohw = o->half_width > 0.5f ? o->half_width : 1.0f;
        float oh = o->height > 1.0f ? o->height : 1.6f;
        if (o->pos[2] + 0.05f > car[2] + th || car[2] + 0.05f > o->pos[2] + oh) continue;
        float of[2] = {cosf(o->heading), sinf(o->heading)}, orr[2] = {of[1], -of[0]};
        const float* axes[4] = {tf, tr, of, orr};
        float d[2] = {o->pos[0] - car[0], o->pos[1] - car[1]};
        float best = 0.0f, n[2] = {0, 0};
        bool apart = false;
        for (int ax = 0; ax < 4 && !apart; ax++) {
            const float* a = axes[ax];
            float s = d[0] * a[0] + d[1] * a[1];
            float ov = fabsf(tf[0] * a[0] + tf[1] * a[1]) * thl + fabsf(tr[0] * a[0] + tr[1] * a[1]) * thw +
                       fabsf(of[0] * a[0] + of[1] * a[1]) * ohl + fabsf(orr[0] * a[0] + orr[1] * a[1]) * ohw -
                       fabsf(s);
            if (!(ov > 0.0f)) {
                apart = true;
                break;
            }
            if (ax == 0 || ov < best) {
                best = ov;
                n[0] = s < 0.0f ? -a[0] : a[0];
                n[1] = s < 0.0f ? -a[1] : a[1];
            }
        }
        if (apart) continue;
        float oi = inv_mass(o->mass);
        float W = ti + oi;
        float j = (best + 0.01f) / W;
        car[0] -= n[0] * j * ti;
        car[1] -= n[1] * j * ti;
        o->pos[0] += n[0] * j * oi;
        o->pos[1] += n[1] * j * oi;
        float v = (velocity[0] - o->vel[0]) * n[0] + (velocity[1] - o->vel[1]) * n[1];
        if (v > 0.0f) {
            float kk = v * 1.1f / W;
            velocity[0] -= n[0] * kk * ti;
            velocity[1] -= n[1] * kk * ti;
            o->vel[0] += n[0] * kk * oi;
            o->vel[1] += n[1] * kk * oi;
        }
        o->speed = o->vel[0] * of[0] + o->vel[1] * of[1];
        level = fmaxf(level, fabsf(speed) / 1.0166667f * 0.5f + 0.3f);
    }
    return level;
}

int32_t phys_ai_overlap(const ai_car* car, const ai_car* other) {
    if (!car || !other) return 0;
    float L = car->half_length > 1.0f ? car->half_length : 2.2f;
    float W = car->half_width > 0.5f ? car->half_width : 1.0f;
    float H = car->height > 1.0f ? car->height : 1.6f;
    chassis_bounds b = {-L, -W, 0.0f, L, W, H};
    float pos[3] = {car->pos[0], car->pos[1], car->pos[2]};
    float vel[2] = {0.0f, 0.0f};
    ai_car copy = *other;
    return phys_car_contacts(pos, vel, 0.0f, car->heading, &b, car->mass, &copy, 1) > 0.0f ? 1 : 0;
}

// ---- self-tests ---------------------------------------------------------------------
// Always on, whatever the build type: a failed check prints its condition and
// ends the program at once.

[[noreturn]] static void phys_check_failed(const char* text, const char* file, int line, const char* func) {
    std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, func, text);
    std::fflush(stderr);
    std::abort();
}
#define PHYS_CHECK(...) \
    ((__VA_ARGS__) ? (void)0 : phys_check_failed(#__VA_ARGS__, __FILE__, __LINE__, __func__))

void collide_walls_selftest(void) {
    float obst[4] = {0.0f, 0.0f, 10.0f, 10.0f};
    float obz[2] = {204.4f, 210.5f};

    float p[2] = {5.0f, 5.0f}, v[2] = {1.0f, 1.0f};
    PHYS_CHECK(collide_walls(p, v, obst, NULL, 1, 1.0f, 0, 0, NULL, NULL, NULL, 0) == 1);
    PHYS_CHECK(p[0]<=0 || p[0]>=10 || p[1]<=0 || p[1]>=10);

    float p2[2] = {0.5f, 5.0f}, v2[2] = {2.0f, 0.0f};
    collide_walls(p2, v2, obst, NULL, 1, 1.0f, 0, 0, NULL, NULL, NULL, 0);
    PHYS_CHECK(p2[0] <= -1.0f + 1e-4f && v2[0] == 0.0f);

    float p3[2] = {100.0f, 100.0f}, v3[2] = {1.0f, 0.0f};
    PHYS_CHECK(collide_walls(p3, v3, obst, NULL, 1, 1.0f, 0, 0, NULL, NULL, NULL, 0) == 0);

    float q[2] = {5.0f, 5.0f}, qv[2] = {1.0f, 1.0f};
    PHYS_CHECK(collide_walls(q, qv, obst, obz, 1, 1.0f, 199.08f, 200.55f, NULL, NULL, NULL, 0) == 0);
    PHYS_CHECK(q[0]==5.0f && q[1]==5.0f && qv[0]==1.0f && qv[1]==1.0f);

    float u[2] = {5.0f, 5.0f}, uv[2] = {1.0f, 1.0f};
    PHYS_CHECK(collide_walls(u, uv, obst, obz, 1, 1.0f, 215.0f, 216.5f, NULL, NULL, NULL, 0) == 0);

    float w1[2] = {5.0f, 5.0f}, wv1[2] = {1.0f, 1.0f};
    float w2[2] = {5.0f, 5.0f}, wv2[2] = {1.0f, 1.0f};
    int32_t h1 = collide_walls(w1, wv1, obst, obz, 1, 1.0f, 206.0f, 207.5f, NULL, NULL, NULL, 0);
    int32_t h2 = collide_walls(w2, wv2, obst, NULL, 1, 1.0f, 0, 0, NULL, NULL, NULL, 0);
    PHYS_CHECK(h1 == 1 && h1 == h2);
    PHYS_CHECK(w1[0]==w2[0] && w1[1]==w2[1] && wv1[0]==wv2[0] && wv1[1]==wv2[1]);

    float t1[2] = {5.0f, 5.0f}, tv1[2] = {1.0f, 1.0f};
    PHYS_CHECK(collide_walls(t1, tv1, obst, obz, 1, 1.0f, 202.9f, 204.4f, NULL, NULL, NULL, 0) == 1);
}

namespace {
struct st_car {
    float p[2];
    float v[2];
    float h;
    float s;
};
}  // namespace

static st_car st_fresh(void) { return st_car{{0, 0}, {0, 0}, 0, 0}; }
static float st_kmh(float k) { return k / 3.6f / 60.0f; }
static void st_step(st_car* c, float throttle, float steer, int32_t hb, const phys_surface* s,
                    const vehicle_ratios* r) {
    phys_car_step(c->p, c->v, &c->h, &c->s, throttle, steer, hb, s, r);
}

void phys_selftest(void) {
    // 1. Acceleration and top speed.
    st_car c = st_fresh();
    int t100 = 0;
    for (int i = 1; i <= 3600; i++) {
        st_step(&c, 1, 0, 0, NULL, NULL);
        if (!t100 && PHYS_KMH(c.s) >= 100.0f) t100 = i;
    }
    float spd = c.s;
    PHYS_CHECK(t100 > 2*60 && t100 < 6*60);
    PHYS_CHECK(PHYS_KMH(spd) > 200.0f && PHYS_KMH(spd) < 232.0f);

    // 2. The closed-form top speed agrees with the step.
    float top = phys_vehicle_top_speed(NULL);
    PHYS_CHECK(fabsf(PHYS_KMH(top)-PHYS_KMH(spd))<3);
    vehicle_ratios weak = NEUTRAL;
    weak.accel = 0.65f;
    PHYS_CHECK(phys_vehicle_top_speed(&weak)<top*.9f);

    // 3. Corner speeds.
    PHYS_CHECK(phys_vehicle_corner_speed(NULL,10)==0);
    float r30 = phys_vehicle_corner_speed(NULL, 30), r100 = phys_vehicle_corner_speed(NULL, 100);
    PHYS_CHECK(r30>0 && r100>r30 && r100<=top);

    // 4. Braking deceleration.
    PHYS_CHECK(fabsf(phys_vehicle_brake_decel(NULL)*PHYS_TICKRATE*PHYS_TICKRATE-10.5f)<.01f);

    // 5. Braking from 100 km/h.
    c.v[0] = st_kmh(100) * cosf(c.h);
    c.v[1] = st_kmh(100) * sinf(c.h);
    c.s = st_kmh(100);
    int tstop = 0;
    for (int i = 1; i <= 480 && !tstop; i++) {
        st_step(&c, -1, 0, 0, NULL, NULL);
        if (c.s <= 0.0f) tstop = i;
    }
    PHYS_CHECK(tstop > 0 && tstop < 5*60);

    // 6. Steering at 50 km/h.
    st_car turn = st_fresh();
    turn.v[0] = st_kmh(50);
    for (int i = 0; i < 120; i++) st_step(&turn, 1, 1, 0, NULL, NULL);
    float hd = turn.h;
    PHYS_CHECK(hd > 1.40f && hd < 2.15f);

    // 7. Steering smoothing.
    float st = 0.0f;
    for (int i = 0; i < 10; i++) st = phys_steer_response(st, 1.0f);
    PHYS_CHECK(st > 0.70f && st < 0.90f);
    for (int i = 0; i < 16; i++) st = phys_steer_response(st, 0.0f);
    PHYS_CHECK(fabsf(st) < 0.05f);

    // 8. Terrain is slower.
    st_car road = st_fresh(), terr = st_fresh();
    for (int i = 0; i < 3600; i++) {
        st_step(&road, 1, 0, 0, &PHYS_SURF_ROAD, NULL);
        st_step(&terr, 1, 0, 0, &PHYS_SURF_TERRAIN, NULL);
    }
    float rs = road.s, ts = terr.s;
    PHYS_CHECK(PHYS_KMH(ts) < 0.65f * PHYS_KMH(rs));
    PHYS_CHECK(PHYS_KMH(ts) > 5.0f);

    // 9. Sideways grip.
    st_car a = {{0, 0}, {0.2f, 0.1f}, 0, 0.2f}, b = a;
    for (int i = 0; i < 30; i++) {
        st_step(&a, 0, 0, 0, &PHYS_SURF_ROAD, NULL);
        st_step(&b, 0, 0, 0, &PHYS_SURF_TERRAIN, NULL);
    }
    float* av = a.v;
    float* bv = b.v;
    float* bp = b.p;
    PHYS_CHECK(bv[1]>av[1] && bv[1]<.004f && bp[1]<.85f);

    // 10. Over-speed bleed on terrain.
    b.v[0] = st_kmh(200);
    b.v[1] = 0.0f;
    b.h = 0.0f;
    b.s = st_kmh(200);
    st_step(&b, 0, 0, 0, &PHYS_SURF_TERRAIN, NULL);
    float bs = b.s;
    PHYS_CHECK(PHYS_KMH(bs)>195 && PHYS_KMH(bs)<200);

    // 11. Handbrake, forward and in reverse.
    for (int reverse = 0; reverse < 2; reverse++) {
        float u0 = reverse ? -0.2f : 0.2f;
        st_car hb = {{0, 0}, {u0, 0}, 0, u0};
        float* v = hb.v;
        for (int i = 0; i < 240; i++) {
            float before = hypotf(v[0], v[1]);
            st_step(&hb, reverse ? -1.0f : 1.0f, 0, 1, NULL, NULL);
            float s = hb.s;
            PHYS_CHECK(hypotf(v[0],v[1])<=before && s*(reverse?-1:1)>=0);
        }
        PHYS_CHECK(v[0]==0 && v[1]==0);
        st_step(&hb, 1, 0, 0, NULL, NULL);
        float s = hb.s;
        PHYS_CHECK(s>0);
    }

    // 12. Handbrake turn.
    {
        st_car hb = {{0, 0}, {0.3f, 0}, 0, 0.3f};
        for (int i = 0; i < 30; i++) st_step(&hb, 0, 1, 1, NULL, NULL);
        float h = hb.h;
        float* v = hb.v;
        PHYS_CHECK(h>.1f && fabsf(-v[0]*sinf(h)+v[1]*cosf(h))>.02f);
        PHYS_CHECK(hypotf(v[0],v[1])<.3f);
    }

    // 13. Handling factors of reference bodies.
    const float bodies[4][6] = {{3.9f, 1.9f, 1.2f, 2.43f, 1.43f, 0.188f},
                                {4.8f, 2.5f, 1.8f, 3.11f, 1.76f, 0.284f},
                                {12.0f, 2.6f, 4.5f, 7.88f, 2.63f, 0.489f},
                                {3.9f, 1.9f, 0.0f, 0.0f, 0.0f, 0.0f}};
    for (int i = 0; i < 4; i++) {
        const float* g = bodies[i];
        vehicle_ratios v = phys_vehicle_from_geometry(g[0], g[1], g[2], g[3], g[4], g[5]);
        PHYS_CHECK(v.accel >= 0.75f && v.accel <= 1.25f);
        PHYS_CHECK(v.brake >= 0.75f && v.brake <= 1.25f);
        PHYS_CHECK(v.steer >= 0.80f && v.steer <= 1.20f);
        PHYS_CHECK(v.lat >= 0.90f && v.lat <= 1.10f);
        PHYS_CHECK(v.pitch_load >= 0.70f && v.pitch_load <= 1.40f);
        PHYS_CHECK(v.roll_load >= 0.70f && v.roll_load <= 1.40f);
    }

    // 14. Null ratios and neutral ones are the same to the last bit.
    {
        const vehicle_ratios ones = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
        st_car ca = st_fresh(), cb = st_fresh();
        for (int i = 0; i < 600; i++) {
            st_step(&ca, 1, 0.5f, 0, NULL, NULL);
            st_step(&cb, 1, 0.5f, 0, NULL, &ones);
        }
        float *ap = ca.p, *bp = cb.p;
        float ah = ca.h, bh = cb.h, as3 = ca.s, bs2 = cb.s;
        PHYS_CHECK(ap[0] == bp[0] && ap[1] == bp[1] && ah == bh && as3 == bs2);
    }

    // 15. Weaker brakes stop later.
    {
        const vehicle_ratios soft = {0.75f, 0.75f, 1.0f, 1.0f, 1.0f, 1.0f};
        st_car cs = {{0, 0}, {st_kmh(100), 0}, 0, st_kmh(100)};
        int stop = 0;
        for (int i = 1; i <= 600 && !stop; i++) {
            st_step(&cs, -1, 0, 0, NULL, &soft);
            if (cs.s <= 0.0f) stop = i;
        }
        PHYS_CHECK(stop > 0 && stop < 7*60);
    }

    // 16. Handling factors from tuning values.
    {
        vehicle_source a = {};
        a.v[VS_MASS] = 1.25f;
        a.v[VS_IDLE] = 800.0f;
        a.v[VS_SHIFT] = 6500.0f;
        a.v[VS_REDLINE] = 7000.0f;
        for (int i = 0; i < 9; i++) {
            a.v[VS_TORQUE + i] = 0.12f + 0.01f * (float)i;
            a.v[VS_TORQUE_ADD + 27 + i] = 0.05f;
        }
        a.v[VS_TORQUE + 8] = 0.2f;
        for (int g = 0; g < 4; g++) {
            a.v[VS_GEARBOX + 9 * g + VS_GB_FINAL] = 4.0f;
            a.v[VS_GEARBOX + 9 * g + VS_GB_RATIOS] = 3.2f;
        }
        a.v[VS_STEERING] = 1.05f;
        vehicle_ratios stock = phys_vehicle_from_source(&a, 0, 0, 1.5f, 2.7f, 1.5f, .22f);
        a.v[VS_MASS] = 2.5f;
        PHYS_CHECK(phys_vehicle_from_source(&a,0,0,1.5f,2.7f,1.5f,.22f).accel<stock.accel);
        a.v[VS_MASS] = 1.25f;
        a.v[VS_STEERING] = 1.25f;
        PHYS_CHECK(phys_vehicle_from_source(&a,0,0,1.5f,2.7f,1.5f,.22f).steer>stock.steer);
        a.v[VS_STEERING] = 1.05f;
        PHYS_CHECK(phys_vehicle_from_source(&a,3,0,1.5f,2.7f,1.5f,.22f).accel>stock.accel);
        a.v[VS_MASS] = 1.15f;
        stock = phys_vehicle_from_source(&a, 0, 0, 1.5f, 2.7f, 1.5f, .22f);
        PHYS_CHECK(stock.accel==1.35f);
        PHYS_CHECK(phys_vehicle_from_source(&a,3,0,1.5f,2.7f,1.5f,.22f).accel>stock.accel);
        a.v[VS_GEARBOX + 18 + VS_GB_FINAL] = 4.4f;
        PHYS_CHECK(phys_vehicle_from_source(&a,0,2,1.5f,2.7f,1.5f,.22f).accel>stock.accel);
        PHYS_CHECK(fabsf(stock.pitch_load-phys_vehicle_from_geometry(0,0,1.5f,2.7f,1.5f,.22f).pitch_load)<1e-6f);
    }

    // 17. The ride stays level on flat ground through a drive, and the lean
    // follows the turns.
    const float speeds[3] = {60.0f, 140.0f, 220.0f}, rolls[3] = {0.7f, 1.05f, 1.4f};
    for (int run = 0; run < 3; run++) {
        const vehicle_ratios ratios = {1.04215f, 1.04215f, 0.98548f, 1.01366f, 0.9524627f, rolls[run]};
        wheel_support s = {};
        const float ox[4] = {1.25f, 1.25f, -1.25f, -1.25f}, oy[4] = {0.75f, -0.75f, 0.75f, -0.75f};
        for (int k = 0; k < 4; k++) {
            s.contact[k] = 1;
            s.off_x[k] = ox[k];
            s.off_y[k] = oy[k];
        }
        ride_state r;
        phys_ride_init(&r, &s);
        float pos[3] = {0, 0, 0}, vel[2] = {st_kmh(speeds[run]), 0};
        float h = 0.0f, fwd = vel[0];
        for (int t = 0; t < 480; t++) {
            float throttle = t < 300 ? 1.0f : -1.0f;
            float steer = (t >= 180 && t < 240) ? 1.0f : ((t >= 240 && t < 300) ? -1.0f : 0.0f);
            float oldh = h;
            float ov[2] = {vel[0], vel[1]};
            phys_drive_step(pos, vel, &h, &fwd, throttle, steer, 0, NULL, &ratios, &r);
            // The velocity change over the tick along the car's new left.
            float lateral = (-(vel[0] - ov[0]) * sinf(h) + (vel[1] - ov[1]) * cosf(h)) * 3600.0f;
            phys_ride_lean(&r, &ratios, lateral, PHYS_DT);
            phys_ride_step(&r, &s, PHYS_DT);
            PHYS_CHECK(r.contact_mask==15 && r.air_frames==0);
            PHYS_CHECK(fabsf(r.z)<1e-6f && fabsf(r.pitch)<1e-6f && fabsf(r.roll)<1e-6f);
            for (int k = 0; k < 4; k++) PHYS_CHECK(fabsf(phys_ride_wheel_z(&r,&s,k))<1e-6f);
            if (steer != 0.0f) PHYS_CHECK((h-oldh)*steer>0);
            PHYS_CHECK(fabsf(r.body_roll)<=.070001f);
            if (t == 239) PHYS_CHECK(r.body_roll>.01f);
            if (t == 299) PHYS_CHECK(r.body_roll<-.01f);
        }
        for (int i = 0; i < 120; i++) phys_ride_lean(&r, &ratios, 0.0f, PHYS_DT);
        PHYS_CHECK(fabsf(r.body_roll)<.0001f);
        r.body_roll = 0.07f;
        for (int i = 0; i < 8; i++) {
            float wheel[3], body[3];
            phys_ride_up(&r, 0.785398f * (float)i, wheel);
            phys_ride_body_up(&r, 0.785398f * (float)i, body);
            PHYS_CHECK(wheel[2]==1 && body[2]<.999f);
        }
        for (int i = 0; i < 120; i++) phys_ride_lean(&r, &ratios, 0.0f, PHYS_DT);
        PHYS_CHECK(fabsf(r.body_roll)<.0001f);
    }
}

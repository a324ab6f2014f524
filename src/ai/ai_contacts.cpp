// Car-to-car contacts among the AI cars and the player: every overlapping
// pair is separated by the physics' solver, a pushed car is moved again
// against the ground and the walls, and what the world refuses one car is
// handed to the other.
#include <algorithm>
#include <cmath>

#include "ai/ai.h"
#include "data/kz_car.h"
#include "world/world.h"

// Replays a push that has already been applied. The displacement is measured from before to the
// current position, the car is put back, and the same distance is walked again in small steps, so
// a thin wall is not jumped over. On return pos holds what the world allowed.
void ai_contact_world(ai_car* car, const float before[3], const ai_world* world) {
    if (!car || !before || !world || !world->sc) return;
    chassis_bounds box = ai_car_bounds(car);
    float dx = car->pos[0] - before[0], dy = car->pos[1] - before[1];
    float len = std::hypot(dx, dy);
    // Sub-steps of at most 0.25 m; a broken or huge push is moved in one.
    int32_t k = len * 4.0f < 4096.0f ? (int32_t)std::ceil(len * 4.0f) : 0;
    // The extra step keeps the divisor above zero, so an unmoved car still gets one ground and
    // wall test. A 0.6 m push gives k = 3 and four steps of 0.15 m.
    const int32_t steps = k + 1;
    const float sx = dx / (float)steps, sy = dy / (float)steps;
    for (int i = 0; i < 3; i++) car->pos[i] = before[i];
    const bool walls = world->wall_boxes && world->wall_meshes;
    for (int32_t i = 0; i < steps; i++) {
        const float from[2] = {car->pos[0], car->pos[1]};
        const float from_heading = car->heading;
        // Added to wherever the last step ended, not to the ideal line, so a correction made by
        // the ground or a wall is kept.
        car->pos[0] += sx;
        car->pos[1] += sy;
        if (car->ready)
            ai_ground_motion_limit(world->sc, &car->ride, &car->support, from, from_heading, car->pos, &car->heading,
                                   car->vel, nullptr);
        g_ai_perf.world_fixes++;
        // Taken after the ground limit, so the hook sees only what the walls changed.
        const float limited[3] = {car->pos[0], car->pos[1], car->pos[2]};
        const float zlo = car->pos[2] + 0.05f, zhi = car->pos[2] + box.z1;
        if (walls) {
            g_ai_perf.wall_candidates += world->wall_count;
            collide_body_walls(car->pos, car->vel, car->heading, &box, world->wall_boxes, world->wall_bands,
                               world->wall_count, zlo, zhi, world->sc, world->wall_meshes, nullptr, 0);
        }
        world_body_wall_push(world->sc, car->pos, car->vel, car->heading, &box, zlo, zhi, nullptr);
        if (g_ai_contact_hook) g_ai_contact_hook(limited, car, AI_FIX_WORLD);
    }
}

namespace {

void recompute_speed(ai_car* c) { c->speed = c->vel[0] * std::cos(c->heading) + c->vel[1] * std::sin(c->heading); }

void hook_car(const float* before, const ai_car* car) {
    if (g_ai_contact_hook) g_ai_contact_hook(before, car, AI_FIX_CAR);
}

void copy3(float* to, const float* from) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

// Up to 8 tries at one pair; the pair's largest contact level, 0 when the
// cars did not touch.
float resolve_pair(ai_car* a, ai_car* b, const ai_world* world) {
    const bool ground = world && world->sc;
    const chassis_bounds box = ai_car_bounds(a);
    if (phys_car_far_apart(a->pos, &box, b)) {  // the first try would find no contact
        g_ai_perf.pair_checks++;
        return 0.0f;
    }
    float pair = 0.0f;
    for (int attempt = 0; attempt < 8; attempt++) {
        float a0[3], b0[3];
        copy3(a0, a->pos);
        copy3(b0, b->pos);
        g_ai_perf.pair_checks++;
        float depth = phys_car_contacts(a->pos, a->vel, a->speed, a->heading, &box, a->mass, b, 1);
        // Written as a negation so that a NaN depth ends the tries as well.
        if (!(depth > 0.0f)) break;
        g_ai_perf.pair_hits++;
        hook_car(a0, a);
        hook_car(b0, b);
        pair = std::max(pair, depth);
        // The way the solver moved b gives the axis for the hand-over below. If b hardly moved
        // there is no axis, and the next try starts at once.
        float push[2] = {b->pos[0] - b0[0], b->pos[1] - b0[1]};
        float plen = std::hypot(push[0], push[1]);
        float a_star[3], b_star[3];
        copy3(a_star, a->pos);
        copy3(b_star, b->pos);
        if (ground) {
            ai_contact_world(a, a0, world);
            ai_contact_world(b, b0, world);
        }
        if (!(plen > 1e-6f)) continue;
        const float u[2] = {push[0] / plen, push[1] / plen};
        // What the world took back from one car is handed to the other.
        float ta = std::max((a->pos[0] - a_star[0]) * u[0] + (a->pos[1] - a_star[1]) * u[1], 0.0f);
        // If b was pushed 0.20 m along u and a wall left it 0.05 m, tb is 0.15 and a backs off by
        // that much. The clamp at zero ignores a car that the world moved further apart.
        float tb = std::max((b_star[0] - b->pos[0]) * u[0] + (b_star[1] - b->pos[1]) * u[1], 0.0f);
        float a1[3], b1[3];
        copy3(a1, a->pos);
        copy3(b1, b->pos);
        a->pos[0] -= tb * u[0];
        a->pos[1] -= tb * u[1];
        b->pos[0] += ta * u[0];
        b->pos[1] += ta * u[1];
        hook_car(a1, a);
        hook_car(b1, b);
        float closing = (a->vel[0] - b->vel[0]) * u[0] + (a->vel[1] - b->vel[1]) * u[1];
        // The blocked car cannot yield, so the other one absorbs the whole closing speed. With a
        // at 10 and b at 4 along u, a drops to 4 when b is blocked; when only a is blocked, b
        // rises to 10.
        if (closing > 0.0f && tb > 1e-5f) {
            a->vel[0] -= closing * u[0];
            a->vel[1] -= closing * u[1];
        } else if (closing > 0.0f && ta > 1e-5f) {
            b->vel[0] += closing * u[0];
            b->vel[1] += closing * u[1];
        }
        if (ground) {
            // Only a car shifted by the hand-over is checked again, since that shift could have
            // put it into a wall.
            if (tb > 0.0f) {
                ai_contact_world(a, a1, world);
                if (ta > 0.0f) ai_contact_world(b, b1, world);
            } else if (ta > 0.0f) {
                ai_contact_world(b, b1, world);
            }
        }
    }
    if (pair > 0.0f) {
        recompute_speed(a);
        recompute_speed(b);
    }
    return pair;
}

// After contacts the ride's wheels follow the ground at the cars' new poses.
void settle_wheels(ai_car* car, const ai_world* world) {
    world_ride_gather(world->sc, car->pos, car->heading, car->vel, car->heading, &car->ride, &car->support, nullptr,
                      nullptr, nullptr);
    for (int w = 0; w < 4; w++) {
        if (car->support.contact[w]) {
            // Travel is the gap from wheel to ground, held to the suspension's range: 0.05 m
            // stays, 0.30 m becomes 0.12.
            float t = car->support.ground_z[w] - phys_ride_wheel_z(&car->ride, &car->support, w);
            car->ride.travel[w] = std::clamp(t, -0.18f, 0.12f);
        } else {
            car->ride.travel[w] = -0.18f;
            car->ride.contact_mask &= ~(1 << w);
        }
    }
}

}  // namespace

float ai_car_contacts(ai_car** cars, int32_t count, const ai_world* world, const ai_car* player) {
    g_ai_perf.contact_passes++;
    if (!cars || count <= 0) return 0.0f;
    // Bounds the sweeps for cars that can't be separated: 4 cars get 256, 10 cars get 800. The
    // product is 64-bit because a large count would overflow 32 bits.
    const int64_t most = std::max<int64_t>(8 * (int64_t)count * count, 256);
    float result = 0.0f;
    bool touched = false;
    // Separating one pair can push a car into another already handled, so whole sweeps repeat
    // until one finds no contact.
    for (int64_t pass = 1;; pass++) {
        bool contact = false;
        for (int32_t i = 0; i < count; i++) {
            for (int32_t j = i + 1; j < count; j++) {
                ai_car* a = cars[i];
                ai_car* b = cars[j];
                if (!a || !b || a == b) continue;
                float depth = resolve_pair(a, b, world);
                if (!(depth > 0.0f)) continue;
                contact = true;
                // Only contacts with the player count towards the result, which stays 0 when
                // player is null.
                if (a == player || b == player) result = std::max(result, depth);
            }
        }
        if (!contact) break;
        touched = true;
        if (pass >= most) break;
        g_ai_perf.contact_passes++;
    }
    if (!touched) return result;
    for (int32_t i = 0; i < count; i++) {
        ai_car* c = cars[i];
        if (!c) continue;
        recompute_speed(c);
        // Done once after the last sweep, when the poses are final.
        if (c->ready && world && world->sc) settle_wheels(c, world);
    }
    return result;
}

/*
 * Fixes the player's start pose through one car_spawn record that three calls share and change in
 * turn. spawn_initial stores the requested point and the flags, spawn_choice uses those flags and
 * the loaded car and world to move the point onto a road, and pose_before_loop copies the result
 * into the loop's variables. The order matters, since each call reads what the one before it left.
 */
#include "driver/main_pose.h"

#include <cmath>
#include <cstdio>

#include "data/kz_car.h"
#include "data/kz_mesh.h"
#include "driver/main_cardraw.h"
#include "driver/main_debug.h"
#include "driver/main_spawn.h"

void spawn_initial(car_spawn* spawn, int open_world, float x, float y, float z, int heading_given,
                   float heading_deg, int explicit_point) {
    *spawn = {};
    // Both flags are stored before the early return because spawn_choice reads them for either
    // kind of world.
    spawn->open_world = open_world;
    spawn->explicit_point = explicit_point;
    if (!open_world) return;  // a legacy world starts at its start point, heading 0
    spawn->x = x;
    spawn->y = y;
    spawn->z = z;
    spawn->heading_given = heading_given;
    spawn->heading = heading_deg * 3.1415927f / 180.0f;
}

void car_footprint(const player_car* car, float* half_length, float* half_width) {
    // Each half is tested by itself: a box 4 m long and 0.8 m wide gives 2.0 and, as 0.4 is too
    // small, 0.9.
    float hl = 0.5f * (car->box.x1 - car->box.x0), hw = 0.5f * (car->box.y1 - car->box.y0);
    *half_length = hl < 0.5f ? 2.2f : hl;
    *half_width = hw < 0.5f ? 0.9f : hw;
}

// A legacy world: the first vertex of the road mesh nearest to the spawn,
// facing back towards where the spawn was.
static void nearest_road_vertex(car_spawn* spawn, const scene* sc) {
    int found = 0;
    double best = 0;
    float nx = 0, ny = 0, nz = 0;
    for (int32_t i = 0; sc && i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        if (m->category != MESH_ROAD || !m->vertices || m->vertex_count <= 0) continue;
        double dx = (double)m->vertices[0] - spawn->x, dy = (double)m->vertices[1] - spawn->y;
        double d = dx * dx + dy * dy;
        // The first road mesh is taken at any distance; after that a tie keeps the earlier mesh.
        if (found && !(d < best)) continue;
        found = 1;
        best = d;
        nx = m->vertices[0];
        ny = m->vertices[1];
        nz = m->vertices[2];
    }
    if (!found) return;
    // Computed before x and y are overwritten, since it needs the old spawn: vertex (10, 0) and
    // spawn (0, 0) give atan2(0, -10), about 3.14.
    spawn->heading = (float)std::atan2((double)spawn->y - ny, (double)spawn->x - nx);
    spawn->x = nx;
    spawn->y = ny;
    spawn->z = nz;
}

void spawn_choice(car_spawn* spawn, const car_world* world, const player_car* car) {
    const scene* sc = world ? world->sc : nullptr;
    // An explicit point in an open world takes neither branch and stays as it was given.
    if (spawn->open_world && !spawn->explicit_point) {
        float hl, hw, pose[3], heading = 0;
        car_footprint(car, &hl, &hw);
        if (ss_nearest_safe_road(sc, world ? world->bounds : nullptr, world ? world->wall_boxes : nullptr,
                                 world ? world->wall_count : 0, spawn->x, spawn->y, hl, hw, pose, &heading)) {
            spawn->x = pose[0];
            spawn->y = pose[1];
            spawn->z = pose[2];
            if (!spawn->heading_given) spawn->heading = heading;
            printf("open world: safe ROAD spawn (%.3f, %.3f, %.3f) heading %.3f\n", spawn->x, spawn->y, spawn->z,
                   spawn->heading);
        }
    } else if (!spawn->open_world) {
        nearest_road_vertex(spawn, sc);
    }
    printf("car: %d meshes, spawn (%.1f,%.1f) heading %.2f\n", car->sc.count, spawn->x, spawn->y, spawn->heading);
}

void pose_before_loop(const car_spawn* spawn, const player_car* car, float pos[3], float* heading, float* speed,
                      float velocity[2]) {
    pos[0] = spawn->x;
    pos[1] = spawn->y;
    pos[2] = spawn->z;
    *heading = spawn->heading;
    *speed = 0.0f;
    velocity[0] = velocity[1] = 0.0f;
    float scale = g_dbg.wheel_scale > 0.05f ? g_dbg.wheel_scale : 1.0f;
    float ride = car->profile.wheel_radius * scale;
    float requested = g_dbg.body_lowering;
    // The drop really applied is what the returned ride height leaves of ride: 0.34 less 0.30 is
    // 0.04, so a request of 0.06 is reported as limited.
    float applied = ride - body_ride_height(ride, car->floor, requested);
    printf("stance %-12s requested body drop %.3f m, applied %.3f m%s (wheels remain on contact)\n", car->name,
           requested, applied, applied < requested - 0.001f ? " [clearance limited]" : "");
}

// A small in-memory world for the AI suites: road and terrain quads,
// buildings whose faces become wall obstacles, the ground grid made active,
// and the ai_world record over all of it.
#pragma once
#include <cstdlib>
#include <vector>

#include "ai/ai.h"
#include "fx_meshes.h"
#include "physics/physics.h"
#include "world/world.h"

struct ai_test_world {
    scene sc = {};
    float* bounds = nullptr;
    ground_grid grid = {};
    std::vector<float> boxes, bands;
    std::vector<int32_t> meshes;
    ai_world w = {};
    bool built = false;

    ai_test_world() = default;
    ai_test_world(const ai_test_world&) = delete;
    ai_test_world& operator=(const ai_test_world&) = delete;
    ~ai_test_world() {
        if (g_active_grid.load() == &grid) g_active_grid.store(&g_empty_grid);
        world_ground_grid_free(&grid);
        std::free(bounds);
        kz_free_scene(&sc);
    }

    void road(float x0, float y0, float x1, float y1, float z = 0.0f) { fx_mesh_road(&sc, x0, y0, x1, y1, z); }
    void terrain(float x0, float y0, float x1, float y1, float z = 0.0f) {
        const float v[4 * 3] = {x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z};
        const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        fx_mesh_add(&sc, v, 4, idx, 6, "TRN_GRASS", SCEN_NONE, MESH_TERRAIN);
    }
    // A ramp of road rising from z0 at x0 to z1 at x1 (steep when short).
    void ramp(float x0, float x1, float y0, float y1, float z0, float z1) {
        const float v[4 * 3] = {x0, y0, z0, x1, y0, z1, x1, y1, z1, x0, y1, z0};
        const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        fx_mesh_add(&sc, v, 4, idx, 6, "TRN_ROAD_RAMP", SCEN_NONE, MESH_ROAD);
    }
    void building(float x0, float y0, float x1, float y1, float height = 8.0f, float z = 0.0f) {
        fx_mesh_box(&sc, x0, y0, z, x1, y1, z + height, "XB_BUILDING", SCEN_BUILDING);
    }

    // Builds the grid and the wall obstacles; with_walls 0 leaves the ai_world
    // without wall arrays (ground only).
    ai_world* finish(bool with_walls = true) {
        bounds = world_mesh_bounds_build(&sc);
        if (world_ground_grid_build(&grid, &sc, bounds)) g_active_grid.store(&grid);
        int32_t cap = 4 * sc.count + 16;
        boxes.assign((size_t)cap * 4, 0.0f);
        bands.assign((size_t)cap * 2, 0.0f);
        meshes.assign((size_t)cap, 0);
        int32_t n = phys_collect_walls(&sc, boxes.data(), meshes.data(), bands.data(), cap);
        phys_wall_index_build(boxes.data(), bands.data(), n);
        w = ai_world{};
        w.sc = &sc;
        if (with_walls && n > 0) {
            w.wall_boxes = boxes.data();
            w.wall_bands = bands.data();
            w.wall_meshes = meshes.data();
            w.wall_count = n;
        }
        built = true;
        return &w;
    }
};

// A car of the usual size at (x, y, z) heading h with speed s per tick.
inline ai_car ai_test_car(float x, float y, float z = 0.0f, float h = 0.0f, float s = 0.0f) {
    ai_car c = {};
    c.pos[0] = x;
    c.pos[1] = y;
    c.pos[2] = z;
    c.heading = h;
    c.speed = s;
    c.half_length = 2.2f;
    c.half_width = 0.95f;
    c.height = 1.5f;
    c.mass = 1.4f;
    return c;
}

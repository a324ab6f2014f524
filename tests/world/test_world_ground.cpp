// The ground grid, the height queries and the patch normal, wheel support,
// ride gather and ground sweep, the world self-test and the record's release.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data/resource.h"
#include "fx_chunk.h"
#include "fx_meshes.h"
#include "fx_render.h"
#include "physics/physics.h"
#include "world/world.h"

namespace {

// A scene with a grid over it, made active for the test's lifetime.
struct gridded {
    scene sc = {};
    ground_grid grid = {};
    float* bounds = nullptr;
    bool build() {
        std::free(bounds);
        bounds = world_mesh_bounds_build(&sc);
        if (!world_ground_grid_build(&grid, &sc, bounds)) return false;
        g_active_grid.store(&grid);
        return true;
    }
    ~gridded() {
        world_ground_grid_free(&grid);
        std::free(bounds);
        kz_free_scene(&sc);
    }
};

scene_mesh* ground_tri(scene* sc, const float v[9], int category = MESH_ROAD) {
    const uint16_t idx[3] = {0, 1, 2};
    return fx_mesh_add(sc, v, 3, idx, 3, "TRN_T", SCEN_TERRAIN, category);
}

// A plane z = a x + b y + c over [x0, x1] x [y0, y1] as one quad.
scene_mesh* plane(scene* sc, float x0, float y0, float x1, float y1, float a, float b, float c,
                  int category = MESH_ROAD) {
    auto z = [&](float x, float y) { return a * x + b * y + c; };
    const float v[12] = {x0, y0, z(x0, y0), x1, y0, z(x1, y0), x1, y1, z(x1, y1), x0, y1, z(x0, y1)};
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    return fx_mesh_add(sc, v, 4, idx, 6, "TRN_PLANE", SCEN_TERRAIN, category);
}

int dummy_impact(scene*, int32_t, float, float, float) { return 0; }
int dummy_buried(const scene*, float, float, float, float, float, float) { return 0; }

// --- grid ------------------------------------------------------------------------------

TEST(GroundGrid, CellsListTheirMeshesInOrder) {
    gridded g;
    plane(&g.sc, 0, 0, 100, 10, 0, 0, 0);      // cells x 0..1
    fx_mesh_box(&g.sc, 0, 0, 0, 500, 500, 1, "XB_BIG", SCEN_BUILDING);  // not ground: not gridded
    plane(&g.sc, 130, 70, 140, 80, 0, 0, 0);   // cell (2, 1)
    plane(&g.sc, 10, 10, 20, 20, 0, 0, 0, MESH_TERRAIN);
    g.sc.items[3].not_ground = 1;  // flags do not matter for the grid
    ASSERT_TRUE(g.build());
    EXPECT_EQ(g.grid.meshes, g.sc.items);
    EXPECT_EQ(g.grid.origin_x, 0.0f);
    EXPECT_EQ(g.grid.origin_y, 0.0f);
    EXPECT_EQ(g.grid.cells_x, 3);
    EXPECT_EQ(g.grid.cells_y, 2);
    std::vector<std::vector<int>> want = {{0, 3}, {0}, {}, {}, {}, {2}};
    for (int c = 0; c < 6; c++) {
        std::vector<int> got(g.grid.list + g.grid.cell_start[c], g.grid.list + g.grid.cell_start[c + 1]);
        EXPECT_EQ(got, want[c]) << c;
    }
    EXPECT_EQ(g.grid.cell_start[0], 0);
    EXPECT_EQ(g.grid.cell_start[6], 4);
}

TEST(GroundGrid, RefusedBuildsKeepTheOldGrid) {
    gridded g;
    plane(&g.sc, 0, 0, 100, 100, 0, 0, 0);
    ASSERT_TRUE(g.build());
    ground_grid before = g.grid;

    scene props = {};
    fx_mesh_box(&props, 0, 0, 0, 5, 5, 5, "XB_BOX", SCEN_BUILDING);
    float* pb = world_mesh_bounds_build(&props);
    EXPECT_EQ(world_ground_grid_build(&g.grid, &props, pb), 0);  // no ground mesh
    EXPECT_EQ(std::memcmp(&before, &g.grid, sizeof before), 0);
    EXPECT_EQ(g_active_grid.load(), &g.grid);

    struct {
        float b[4];
    } bad[] = {
        {{0, 0, INFINITY, 10}},
        {{NAN, NAN, NAN, NAN}},  // never taken as a bound: no ground extent at all
        {{-3e38f, 0, 3e38f, 10}},  // the extent overflows
        {{0, 0, 1e7f, 1e7f}},      // more cells than a grid may hold
    };
    scene one = {};
    plane(&one, 0, 0, 1, 1, 0, 0, 0);
    for (const auto& r : bad) {
        EXPECT_EQ(world_ground_grid_build(&g.grid, &one, r.b), 0) << r.b[0] << " " << r.b[2];
        EXPECT_EQ(std::memcmp(&before, &g.grid, sizeof before), 0);
    }
    EXPECT_EQ(world_ground_grid_build(nullptr, &one, bad[0].b), 0);
    EXPECT_EQ(world_ground_grid_build(&g.grid, &one, nullptr), 0);
    std::free(pb);
    kz_free_scene(&props);
    kz_free_scene(&one);
}

TEST(GroundGrid, TooManyReferencesAreRefused) {
    // 40,000 meshes each spanning 1000 cells: forty million references.
    scene sc = {};
    for (int i = 0; i < 40000; i++) plane(&sc, 0, 0, 0.5f, 0.5f, 0, 0, 0);
    std::vector<float> b((size_t)sc.count * 4);
    for (int i = 0; i < sc.count; i++) {
        b[4 * i] = 0;
        b[4 * i + 1] = 0;
        b[4 * i + 2] = 64.0f * 40;
        b[4 * i + 3] = 64.0f * 25;
    }
    ground_grid grid = {};
    EXPECT_EQ(world_ground_grid_build(&grid, &sc, b.data()), 0);
    EXPECT_EQ(grid.list, nullptr);
    kz_free_scene(&sc);
}

TEST(GroundGrid, FreeingTheActiveGridClearsTheHooks) {
    gridded a, b;
    plane(&a.sc, 0, 0, 10, 10, 0, 0, 0);
    plane(&b.sc, 0, 0, 10, 10, 0, 0, 0);
    ASSERT_TRUE(b.build());
    ASSERT_TRUE(a.build());  // a is active
    g_phys_prop_impact_hook = dummy_impact;
    g_phys_wall_buried_hook = dummy_buried;
    world_ground_grid_free(&b.grid);  // inactive: the hooks stay
    EXPECT_EQ(g_phys_prop_impact_hook, dummy_impact);
    EXPECT_EQ(g_active_grid.load(), &a.grid);
    // Rebuilding the active grid deactivates it first.
    ASSERT_TRUE(world_ground_grid_build(&a.grid, &a.sc, a.bounds));
    EXPECT_EQ(g_active_grid.load(), &g_empty_grid);
    EXPECT_EQ(g_phys_prop_impact_hook, nullptr);
    EXPECT_EQ(g_phys_wall_buried_hook, nullptr);
    g_active_grid.store(&a.grid);
    g_phys_wall_buried_hook = dummy_buried;
    world_ground_grid_free(&a.grid);
    EXPECT_EQ(g_active_grid.load(), &g_empty_grid);
    EXPECT_EQ(g_phys_wall_buried_hook, nullptr);
    ground_grid zero = {};
    EXPECT_EQ(std::memcmp(&a.grid, &zero, sizeof zero), 0);
    world_ground_grid_free(nullptr);
}

// A worker preparing and dropping its own grids while the main thread
// switches the active one: the worker only compares, never disturbs it.
TEST(GroundGrid, AWorkersGridsLeaveTheActiveOneAlone) {
    gridded a, b;
    plane(&a.sc, 0, 0, 10, 10, 0, 0, 0);
    plane(&b.sc, 0, 0, 10, 10, 0, 0, 0);
    ASSERT_TRUE(b.build());
    ASSERT_TRUE(a.build());
    g_phys_prop_impact_hook = dummy_impact;
    std::thread worker([] {
        for (int i = 0; i < 300; i++) {
            scene sc = {};
            plane(&sc, (float)i, 0, (float)i + 50, 50, 0, 0, 1);
            float* bounds = world_mesh_bounds_build(&sc);
            ground_grid grid = {};
            world_ground_grid_build(&grid, &sc, bounds);
            world_ground_grid_free(&grid);
            std::free(bounds);
            kz_free_scene(&sc);
        }
    });
    for (int i = 0; i < 3000; i++) g_active_grid.store(i % 2 ? &a.grid : &b.grid);
    worker.join();
    EXPECT_EQ(g_active_grid.load(), &a.grid);
    EXPECT_EQ(g_phys_prop_impact_hook, dummy_impact);
    g_phys_prop_impact_hook = nullptr;
}

// --- height queries ----------------------------------------------------------------------

TEST(GroundQuery, ReferenceHeightPicksTheLayer) {
    const float flat[9] = {0, 0, 0, 2, 0, 0, 0, 2, 0}, tilted[9] = {0, 0, 10, 2, 0, 11, 0, 2, 10};
    scene sc = {};
    ground_tri(&sc, flat);
    ground_tri(&sc, tilted);
    struct {
        float ref;
        int mesh;
        float z;
    } rows[] = {{0.0f, 0, 0.0f}, {10.0f, 1, 10.125f}, {5.0f, 0, 0.0f}, {7.6f, 1, 10.125f},
                {7.0f, 0, 0.0f},  // 3 x 3.125 above against 7 below: the ground below wins
                {5000.0f, 1, 10.125f}, {NAN, 1, 10.125f}, {-2000.0f, 1, 10.125f}, {3999.0f, 1, 10.125f}};
    for (const auto& r : rows) {
        ground_hit h;
        EXPECT_EQ(world_ground_hit(&sc, 0.25f, 0.25f, r.ref, &h), WSURF_ROAD) << r.ref;
        EXPECT_EQ(h.mesh, r.mesh) << r.ref;
        EXPECT_EQ(h.tri, 0);
        EXPECT_FLOAT_EQ(h.z, r.z) << r.ref;
    }
    // The window's top: two layers 50 m either side of 4000 m.
    scene high = {};
    const float below[9] = {0, 0, 3950, 2, 0, 3950, 0, 2, 3950}, above[9] = {0, 0, 4050, 2, 0, 4050, 0, 2, 4050};
    ground_tri(&high, below);
    ground_tri(&high, above);
    for (const auto& r : {std::pair<float, float>{3999.9f, 3950.0f}, {4000.0f, 4050.0f}}) {
        float got = 0;
        EXPECT_EQ(world_ground_at(&high, 0.25f, 0.25f, r.first, &got), WSURF_ROAD) << r.first;
        EXPECT_EQ(got, r.second) << r.first;
    }
    kz_free_scene(&high);
    float n[3], z;
    world_ground_pose(&sc, 0.25f, 0.25f, 10.0f, &z, n);
    EXPECT_NEAR(n[0], -0.4472136f, 1e-6f);
    EXPECT_NEAR(n[2], 0.8944272f, 1e-6f);
    kz_free_scene(&sc);
}

TEST(GroundQuery, WhatIsNotGround) {
    scene sc = {};
    const float a[9] = {0, 0, 1, 4, 0, 1, 0, 4, 1};
    ground_tri(&sc, a, MESH_TERRAIN)->not_ground = 1;
    ground_tri(&sc, a, MESH_SCENERY);
    scene_mesh* two = ground_tri(&sc, a);
    two->index_count = 2;
    ground_hit h;
    float z = 7.0f;
    EXPECT_EQ(world_ground_at(&sc, 1, 1, 7.0f, &z), WSURF_NONE);
    EXPECT_EQ(z, 7.0f);
    EXPECT_EQ(world_ground_z(&sc, 1, 1, 3.5f), 3.5f);
    EXPECT_EQ(world_ground_hit(&sc, 1, 1, 2.0f, &h), WSURF_NONE);
    EXPECT_EQ(h.mesh, -1);
    EXPECT_EQ(h.tri, -1);
    EXPECT_EQ(h.z, 2.0f);
    EXPECT_EQ(h.normal[2], 1.0f);
    ground_tri(&sc, a, MESH_TERRAIN);
    EXPECT_EQ(world_ground_hit(&sc, 1, 1, 2.0f, &h), WSURF_TERRAIN);
    EXPECT_EQ(h.mesh, 3);
    EXPECT_EQ(world_ground_z(&sc, 1, 1, 3.5f), 1.0f);
    EXPECT_EQ(world_ground_at(nullptr, 1, 1, 0, nullptr), WSURF_NONE);
    kz_free_scene(&sc);
}

TEST(GroundQuery, EdgesAndTolerance) {
    scene sc = {};
    plane(&sc, 0, 0, 10, 10, 0, 0, 1.0f);  // triangles (0,1,2) and (0,2,3) share the diagonal
    ground_hit h;
    ASSERT_EQ(world_ground_hit(&sc, 5, 5, 1, &h), WSURF_ROAD);
    EXPECT_EQ(h.tri, 0);  // on the shared edge: the first triangle
    EXPECT_EQ(world_ground_hit(&sc, 10.09f, 5, 1, &h), WSURF_ROAD);  // 1 % past the edge still counts
    EXPECT_EQ(world_ground_hit(&sc, 10.2f, 5, 1, &h), WSURF_NONE);
    kz_free_scene(&sc);
}

TEST(GroundQuery, TheGridDecidesWhereGroundIs) {
    gridded g;
    plane(&g.sc, 100, 100, 300, 200, 0, 0, 2.0f);
    plane(&g.sc, 0, 0, 1, 1, 0, 0, 0.0f, MESH_SCENERY);  // another mesh, not ground
    ASSERT_TRUE(g.build());
    float z;
    EXPECT_EQ(world_ground_at(&g.sc, 150, 150, 2, &z), WSURF_ROAD);
    EXPECT_EQ(z, 2.0f);
    // 10 m before the origin is still column 0 (toward zero), 70 m before has no ground.
    const float before_origin = 100.0f - 10.0f;
    EXPECT_EQ(world_ground_at(&g.sc, before_origin, 150, 2, &z), WSURF_NONE);  // the mesh is not under it
    EXPECT_EQ(world_wheel_support(&g.sc, before_origin, 150, 2, 0.2f, 0.2f, nullptr, nullptr, nullptr), WSURF_NONE);
    int32_t why;
    world_wheel_support(&g.sc, before_origin, 150, 2, 0.2f, 0.2f, nullptr, nullptr, &why);
    EXPECT_EQ(why, WHEEL_NO_GROUND);
    world_wheel_support(&g.sc, 30.0f, 150, 2, 0.2f, 0.2f, nullptr, nullptr, &why);
    EXPECT_EQ(why, WHEEL_NO_GROUND);
    // A copy of the scene is no longer the gridded scene: it scans all meshes.
    scene_mesh* moved = (scene_mesh*)std::malloc(sizeof(scene_mesh) * (size_t)g.sc.count);
    std::memcpy(moved, g.sc.items, sizeof(scene_mesh) * (size_t)g.sc.count);
    scene copy = {moved, g.sc.count, g.sc.count};
    EXPECT_EQ(world_ground_at(&copy, 150, 150, 2, &z), WSURF_ROAD);
    std::free(moved);
}

TEST(GroundQuery, GridCellsAnswerFromTheirFirst512Meshes) {
    gridded g;
    for (int i = 0; i < 600; i++) plane(&g.sc, 0, 0, 10, 10, 0, 0, (float)i * 0.01f);
    ASSERT_TRUE(g.build());
    ground_hit h;
    ASSERT_EQ(world_ground_hit(&g.sc, 5, 5, 100.0f, &h), WSURF_ROAD);
    EXPECT_EQ(h.mesh, 511);
    EXPECT_FLOAT_EQ(h.z, 5.11f);
    g_active_grid.store(&g_empty_grid);
    ASSERT_EQ(world_ground_hit(&g.sc, 5, 5, 100.0f, &h), WSURF_ROAD);
    EXPECT_EQ(h.mesh, 599);
}

// The meshes the grid lists for the cell under (x, y), at most 512 as the
// query takes them (false outside the grid); the grid's answer there must
// equal the plain picker's over them, field for field.
bool pick_matches_plain(const gridded& g, float x, float y, float ref, std::vector<scene_mesh>* cand,
                        std::vector<int32_t>* map, wsurf_kind* kind) {
    float fx = (x - g.grid.origin_x) / 64.0f, fy = (y - g.grid.origin_y) / 64.0f;
    if (fx < 0.0f || fy < 0.0f || fx >= (float)g.grid.cells_x || fy >= (float)g.grid.cells_y) return false;
    int32_t c = (int32_t)fx + (int32_t)fy * g.grid.cells_x;
    cand->clear();
    map->clear();
    for (int32_t e = g.grid.cell_start[c]; e < g.grid.cell_start[c + 1] && cand->size() < 512; e++) {
        cand->push_back(g.sc.items[g.grid.list[e]]);
        map->push_back(g.grid.list[e]);
    }
    ground_hit want, got;
    float wz = ref, wn[3] = {0, 0, 1};
    *kind = wg_pick(cand->data(), (int32_t)cand->size(), map->data(), x, y, ref, &wz, wn, &want);
    if (*kind == WSURF_NONE) want = {-1, -1, 0, ref, {0, 0, 1}};
    EXPECT_EQ(world_ground_hit(&g.sc, x, y, ref, &got), *kind);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << x << "," << y;
    return true;
}

// Random meshes of every size: the grid's answers (through its box filter)
// equal the plain picker over the same cell list, field for field.
TEST(GroundQuery, GridAnswersEqualThePlainPicker) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    gridded g;
    for (int i = 0; i < 1500; i++) {
        float cx = u(rng) * 1000.0f, cy = u(rng) * 1000.0f;
        float s = i % 50 == 0 ? 300.0f * u(rng) : (i % 7 == 0 ? 0.05f + u(rng) : 2.0f + 30.0f * u(rng));
        const float v[9] = {cx, cy, u(rng) * 20.0f, cx + s * (u(rng) - 0.2f), cy + s * u(rng), u(rng) * 20.0f,
                            cx - s * u(rng), cy + s * (u(rng) - 0.5f), u(rng) * 20.0f};
        ground_tri(&g.sc, v, i % 3 ? MESH_ROAD : MESH_TERRAIN);
    }
    ASSERT_TRUE(g.build());
    std::vector<scene_mesh> cand;
    std::vector<int32_t> map;
    int hits = 0;
    for (int q = 0; q < 20000; q++) {
        float x = u(rng) * 1000.0f, y = u(rng) * 1000.0f, ref = u(rng) * 30.0f - 5.0f;
        if (q % 2) {
            // Just inside or outside an edge of some triangle, where the 1 %
            // tolerance decides.
            const scene_mesh& m = g.sc.items[rng() % (uint32_t)g.sc.count];
            float w0 = -0.02f + 0.03f * u(rng), w1 = u(rng) * (1.0f - w0), w2 = 1.0f - w0 - w1;
            x = w0 * m.vertices[0] + w1 * m.vertices[5] + w2 * m.vertices[10];
            y = w0 * m.vertices[1] + w1 * m.vertices[6] + w2 * m.vertices[11];
        }
        wsurf_kind wk;
        if (!pick_matches_plain(g, x, y, ref, &cand, &map, &wk)) continue;
        ground_hit sup, near, sup2, near2;
        int32_t r1, r2;
        world_wheel_support(&g.sc, x, y, ref, 0.5f, 3.0f, &sup, &near, &r1);
        g_active_grid.store(&g_empty_grid);
        scene cs = {cand.data(), (int32_t)cand.size(), (int32_t)cand.size()};
        world_wheel_support(&cs, x, y, ref, 0.5f, 3.0f, &sup2, &near2, &r2);
        g_active_grid.store(&g.grid);
        EXPECT_EQ(r1, r2);
        if (sup2.mesh >= 0) sup2.mesh = map[(size_t)sup2.mesh];
        if (near2.mesh >= 0) near2.mesh = map[(size_t)near2.mesh];
        EXPECT_EQ(std::memcmp(&sup, &sup2, sizeof sup), 0);
        EXPECT_EQ(std::memcmp(&near, &near2, sizeof near), 0);
        hits += wk != WSURF_NONE;
    }
    EXPECT_GT(hits, 2000);
}

// Large meshes of small, uneven triangles (as lawns and kerbs are): the box
// filter keeps a tight box around each and still answers as the plain picker
// does, also just outside the triangles' edges.
TEST(GroundQuery, TiledMeshesKeepTightBoxesAndThePlainPickersAnswers) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    gridded g;
    for (int m = 0; m < 40; m++) {
        float x0 = u(rng) * 600.0f, y0 = u(rng) * 600.0f, step = 0.5f + 8.0f * u(rng);
        int n = 4 + (int)(u(rng) * 20.0f);
        std::vector<float> v;
        std::vector<uint16_t> idx;
        for (int j = 0; j <= n; j++)
            for (int i = 0; i <= n; i++) {
                float jx = i > 0 && i < n ? (u(rng) - 0.5f) * 0.6f * step : 0.0f;
                float jy = j > 0 && j < n ? (u(rng) - 0.5f) * 0.6f * step : 0.0f;
                v.push_back(x0 + i * step + jx);
                v.push_back(y0 + j * step + jy);
                v.push_back(u(rng) * 3.0f + 0.1f * m);
            }
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) {
                uint16_t a = (uint16_t)(j * (n + 1) + i), b = (uint16_t)(a + 1), c = (uint16_t)(a + n + 1),
                         d = (uint16_t)(c + 1);
                for (uint16_t k : {a, b, d, a, d, c}) idx.push_back(k);
            }
        fx_mesh_add(&g.sc, v.data(), (int32_t)v.size() / 3, idx.data(), (int32_t)idx.size(), "TRN_TILES",
                    SCEN_TERRAIN, m % 2 ? MESH_ROAD : MESH_TERRAIN);
    }
    ASSERT_TRUE(g.build());
    // The box hugs the mesh: at most 5 % of a triangle plus 5 cm beyond it.
    const int64_t refs = g.grid.cell_start[(int64_t)g.grid.cells_x * g.grid.cells_y];
    for (int32_t e = 0; e < refs; e++) {
        const float* b = g.bounds + 4 * (int64_t)g.grid.list[e];
        EXPECT_LE(b[0] - g.grid.list_box[e], 0.05f * 13.0f + 0.06f);
        EXPECT_LE(g.grid.list_box[e + 2 * refs] - b[2], 0.05f * 13.0f + 0.06f);
    }
    std::vector<scene_mesh> cand;
    std::vector<int32_t> map;
    int hits = 0;
    for (int q = 0; q < 20000; q++) {
        const scene_mesh& m = g.sc.items[rng() % (uint32_t)g.sc.count];
        int t = (int)(rng() % (uint32_t)(m.index_count / 3));
        const float* p0 = m.vertices + 5 * m.indices[3 * t];
        const float* p1 = m.vertices + 5 * m.indices[3 * t + 1];
        const float* p2 = m.vertices + 5 * m.indices[3 * t + 2];
        float w0 = -0.02f + 0.03f * u(rng), w1 = u(rng) * (1.0f - w0), w2 = 1.0f - w0 - w1;
        float x = w0 * p0[0] + w1 * p1[0] + w2 * p2[0], y = w0 * p0[1] + w1 * p1[1] + w2 * p2[1];
        float ref = u(rng) * 10.0f - 2.0f;
        wsurf_kind wk;
        if (!pick_matches_plain(g, x, y, ref, &cand, &map, &wk)) continue;
        hits += wk != WSURF_NONE;
    }
    EXPECT_GT(hits, 15000);
}

// --- the triangle index --------------------------------------------------------------------

// The same grid without its triangle index: it answers from its mesh lists,
// as a grid too large for the index does. Shares the arrays; never freed.
ground_grid lists_only(const ground_grid& g) {
    ground_grid copy = g;
    copy.tri_split = 0;
    copy.tri_start = nullptr;
    copy.tri = nullptr;
    copy.tri_box = nullptr;
    return copy;
}

// A car's ride gather at every seventh point, with and without a ride,
// answers as through the mesh lists.
void expect_gather_as_lists(gridded* g, ground_grid* lists, const std::vector<std::array<float, 3>>& points) {
    const float ox[4] = {1.3f, 1.3f, -1.3f, -1.3f}, oy[4] = {0.8f, -0.8f, 0.8f, -0.8f};
    for (size_t k = 0; k < points.size(); k += 7) {
        const auto& p = points[k];
        float heading = 0.37f * (float)k, disp[2] = {0.1f, -0.05f};
        bool with_ride = (k / 7) % 2 == 1;
        wheel_support sa = {}, sb = {};
        for (int i = 0; i < 4; i++) sa.off_x[i] = sb.off_x[i] = ox[i], sa.off_y[i] = sb.off_y[i] = oy[i];
        ride_state ride;
        phys_ride_init(&ride, &sa);
        ride.z = p[2];
        ground_hit ha[4], hb[4], na[4], nb[4];
        int32_t ra[4], rb[4];
        g_active_grid.store(&g->grid);
        const ride_state* r = with_ride ? &ride : nullptr;
        int32_t ca = world_ride_gather(&g->sc, p.data(), heading, disp, heading, r, &sa, ha, na, ra);
        g_active_grid.store(lists);
        int32_t cb = world_ride_gather(&g->sc, p.data(), heading, disp, heading, r, &sb, hb, nb, rb);
        EXPECT_EQ(ca, cb) << p[0] << "," << p[1];
        EXPECT_EQ(std::memcmp(&sa, &sb, sizeof sa), 0) << p[0] << "," << p[1];
        EXPECT_EQ(std::memcmp(ha, hb, sizeof ha), 0) << p[0] << "," << p[1];
        EXPECT_EQ(std::memcmp(na, nb, sizeof na), 0) << p[0] << "," << p[1];
        EXPECT_EQ(std::memcmp(ra, rb, sizeof ra), 0) << p[0] << "," << p[1];
    }
    g_active_grid.store(&g->grid);
}

// Every answer of the pick, the wheel support and the sweep through the
// index equals the mesh lists' answer, field for field.
void expect_index_answers_as_lists(gridded* g, const std::vector<std::array<float, 3>>& points,
                                   const std::vector<std::array<float, 6>>& segments) {
    ground_grid lists = lists_only(g->grid);
    int found = 0;
    for (const auto& p : points) {
        ground_hit a, b, sa, sb, na, nb;
        wsurf_kind ka = world_ground_hit_on(&g->grid, &g->sc, p[0], p[1], p[2], &a);
        wsurf_kind kb = world_ground_hit_on(&lists, &g->sc, p[0], p[1], p[2], &b);
        EXPECT_EQ(ka, kb) << p[0] << "," << p[1] << "," << p[2];
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << p[0] << "," << p[1] << "," << p[2];
        int32_t ra, rb;
        g_active_grid.store(&g->grid);
        wsurf_kind wa = world_wheel_support(&g->sc, p[0], p[1], p[2], 0.25f, 0.6f, &sa, &na, &ra);
        g_active_grid.store(&lists);
        wsurf_kind wb = world_wheel_support(&g->sc, p[0], p[1], p[2], 0.25f, 0.6f, &sb, &nb, &rb);
        EXPECT_EQ(wa, wb);
        EXPECT_EQ(ra, rb);
        EXPECT_EQ(std::memcmp(&sa, &sb, sizeof sa), 0) << p[0] << "," << p[1];
        EXPECT_EQ(std::memcmp(&na, &nb, sizeof na), 0) << p[0] << "," << p[1];
        found += ka != WSURF_NONE;
    }
    for (const auto& s : segments) {
        ground_hit a, b;
        g_active_grid.store(&g->grid);
        float fa = world_ground_sweep(&g->sc, &s[0], &s[3], &a);
        g_active_grid.store(&lists);
        float fb = world_ground_sweep(&g->sc, &s[0], &s[3], &b);
        EXPECT_EQ(std::memcmp(&fa, &fb, sizeof fa), 0) << s[0] << "," << s[1];
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << s[0] << "," << s[1];
    }
    expect_gather_as_lists(g, &lists, points);
    EXPECT_GT(found, (int)points.size() / 4);
}

// Points near the scene's triangles (inside, on and just past their edges,
// out along thin ones), and short and long sweeps down through them.
void probes(const scene& sc, std::mt19937* rng, int n, std::vector<std::array<float, 3>>* points,
            std::vector<std::array<float, 6>>* segments) {
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int q = 0; q < n; q++) {
        const scene_mesh& m = sc.items[(*rng)() % (uint32_t)sc.count];
        if (m.index_count < 3) continue;
        int t = (int)((*rng)() % (uint32_t)(m.index_count / 3));
        uint16_t i0 = m.indices[3 * t], i1 = m.indices[3 * t + 1], i2 = m.indices[3 * t + 2];
        if (i0 >= m.vertex_count || i1 >= m.vertex_count || i2 >= m.vertex_count) continue;
        const float *p0 = m.vertices + 5 * i0, *p1 = m.vertices + 5 * i1, *p2 = m.vertices + 5 * i2;
        // Weights from well inside to several times the tolerance outside.
        float spread = q % 5 == 0 ? 3.0f : 0.05f;
        float w0 = -0.5f * spread + spread * u(*rng), w1 = u(*rng) * (1.0f - w0), w2 = 1.0f - w0 - w1;
        float x = w0 * p0[0] + w1 * p1[0] + w2 * p2[0], y = w0 * p0[1] + w1 * p1[1] + w2 * p2[1];
        float z = std::isfinite(p0[2]) ? p0[2] : 0.0f;
        float ref = q % 7 == 0 ? 1e31f : z + 4.0f * u(*rng) - 2.0f;
        points->push_back({x, y, ref});
        float len = q % 3 == 0 ? 40.0f * u(*rng) : 0.5f * u(*rng);
        float a = 6.2831853f * u(*rng);
        segments->push_back({x, y, z + 1.0f, x + len * std::cos(a), y + len * std::sin(a), z - 1.0f});
    }
}

// Thin, tilted and degenerate triangles, corners that are not numbers,
// triangles spanning many cells, a mesh of 65,535 indices (some out of
// range) and a cell of more than 512 meshes: the index answers every
// query as the mesh lists do.
TEST(GroundIndex, AnswersAsTheMeshListsOnHostileScenes) {
    std::mt19937 rng(41);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    gridded g;
    auto tri = [&](float x0, float y0, float x1, float y1, float x2, float y2, float z, int cat) {
        const float v[9] = {x0, y0, z + u(rng), x1, y1, z + u(rng), x2, y2, z + u(rng)};
        return ground_tri(&g.sc, v, cat);
    };
    for (int i = 0; i < 400; i++) {
        float cx = 50.0f + 900.0f * u(rng), cy = 50.0f + 900.0f * u(rng), a = 6.2831853f * u(rng);
        float len = 2.0f + 150.0f * u(rng), width = i % 4 == 0 ? 1e-4f : 0.01f + 0.3f * u(rng);
        float dx = std::cos(a) * len, dy = std::sin(a) * len, nx = -std::sin(a) * width, ny = std::cos(a) * width;
        tri(cx, cy, cx + dx, cy + dy, cx + 0.5f * dx + nx, cy + 0.5f * dy + ny, 3.0f * u(rng), i % 3 ? MESH_ROAD : MESH_TERRAIN);
    }
    for (int i = 0; i < 60; i++) {  // collinear, repeated corners, axis-aligned slivers
        float x = 1000.0f * u(rng), y = 1000.0f * u(rng);
        if (i % 3 == 0) tri(x, y, x + 30, y + 10, x + 60, y + 20, 1, MESH_ROAD);
        if (i % 3 == 1) tri(x, y, x, y, x + 5, y + 5, 1, MESH_ROAD);
        if (i % 3 == 2) tri(x, y, x + 200, y, x + 100, y + 0.02f, 1, MESH_ROAD);
    }
    for (int i = 0; i < 3; i++)  // across the whole city
        tri(-20.0f * i, -10.0f, 1100.0f, 30.0f * i, 500.0f, 1050.0f, -1.0f + i, MESH_TERRAIN);
    for (int i = 0; i < 20; i++) {  // corners that are not numbers
        scene_mesh* m = tri(1000.0f * u(rng), 1000.0f * u(rng), 1000.0f * u(rng), 1000.0f * u(rng),
                            1000.0f * u(rng), 1000.0f * u(rng), 1, MESH_ROAD);
        m->vertices[5 * (i % 3) + (i % 4 == 3 ? 2 : i % 2)] = i % 4 == 3 ? INFINITY : NAN;
    }
    {  // 65,535 indices of small uneven triangles, one in fifty out of range
        std::vector<float> v;
        for (int k = 0; k < 30000; k++) {
            v.push_back(300.0f + 200.0f * u(rng));
            v.push_back(300.0f + 200.0f * u(rng));
            v.push_back(2.0f * u(rng));
        }
        std::vector<uint16_t> idx;
        for (int k = 0; k < 21845; k++) {
            uint16_t a = (uint16_t)(rng() % 29990);
            for (int c = 0; c < 3; c++) idx.push_back(k % 50 == 0 && c == 2 ? (uint16_t)65000 : (uint16_t)(a + rng() % 10));
        }
        ASSERT_EQ(idx.size(), 65535u);
        fx_mesh_add(&g.sc, v.data(), 30000, idx.data(), 65535, "TRN_BIG", SCEN_TERRAIN, MESH_TERRAIN);
    }
    const int32_t first_layer = g.sc.count;
    for (int i = 0; i < 530; i++) plane(&g.sc, 700, 700, 730, 730, 0, 0, 0.02f * (float)i);
    // Slivers inside a wide mesh: far out along a sliver the float weights
    // still pass, inside the mesh's box but outside the sliver's own.
    std::vector<std::array<float, 4>> lines;
    {
        std::vector<float> v = {100, 500, 0, 400, 500, 0, 400, 800, 0, 100, 800, 0};
        std::vector<uint16_t> idx = {0, 1, 2, 0, 2, 3};
        for (int k = 0; k < 300; k++) {
            float cx = 200.0f + 100.0f * u(rng), cy = 600.0f + 100.0f * u(rng), a = 6.2831853f * u(rng);
            float len = 1.0f + 20.0f * u(rng), w = std::pow(10.0f, -6.0f * u(rng));
            float dx = std::cos(a), dy = std::sin(a);
            const float c[9] = {cx, cy, 1, cx + len * dx, cy + len * dy, 1, cx + 0.5f * len * dx - w * dy,
                                cy + 0.5f * len * dy + w * dx, 1};
            for (int i = 0; i < 3; i++) idx.push_back((uint16_t)(v.size() / 3 + i));
            v.insert(v.end(), c, c + 9);
            lines.push_back({cx, cy, len * dx, len * dy});
        }
        fx_mesh_add(&g.sc, v.data(), (int32_t)v.size() / 3, idx.data(), (int32_t)idx.size(), "TRN_SLIVERS",
                    SCEN_TERRAIN, MESH_ROAD);
    }
    // Far from the origin, where a float's step is coarse.
    const float base = 20000.0f;
    for (int32_t i = 0; i < g.sc.count; i++)
        for (int32_t k = 0; k < g.sc.items[i].vertex_count; k++) {
            g.sc.items[i].vertices[5 * k] += base;
            g.sc.items[i].vertices[5 * k + 1] += base;
        }
    ASSERT_TRUE(g.build());
    ASSERT_EQ(g.grid.tri_split, 4);
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<float, 6>> segments;
    probes(g.sc, &rng, 12000, &points, &segments);
    for (int i = 0; i < 3000; i++)
        points.push_back({base + 1100.0f * u(rng) - 50.0f, base + 1100.0f * u(rng) - 50.0f, 3.0f * u(rng)});
    for (int i = 0; i < 300; i++) points.push_back({base + 700.0f + 30.0f * u(rng), base + 700.0f + 30.0f * u(rng), 20.0f * u(rng)});
    for (int i = 0; i < 20000; i++) {
        const auto& l = lines[(size_t)i % lines.size()];
        float s = 20.0f * u(rng) - 10.0f;
        points.push_back({base + l[0] + s * l[2], base + l[1] + s * l[3], 1.0f});
    }
    expect_index_answers_as_lists(&g, points, segments);
    // The capped cell still answers from its first 512 meshes: the highest
    // layer among them, not the highest of all.
    const float at = base + 715.0f;
    int64_t c = (int64_t)((at - g.grid.origin_y) / 64.0f) * g.grid.cells_x + (int64_t)((at - g.grid.origin_x) / 64.0f);
    ASSERT_GT(g.grid.cell_start[c + 1] - g.grid.cell_start[c], 512);
    int32_t top = g.grid.list[g.grid.cell_start[c] + 511];
    ASSERT_GE(top, first_layer);
    ground_hit h;
    ASSERT_EQ(world_ground_hit(&g.sc, at, at, 100.0f, &h), WSURF_ROAD);
    EXPECT_EQ(h.mesh, top);
    g_active_grid.store(&g_empty_grid);
    ASSERT_EQ(world_ground_hit(&g.sc, at, at, 100.0f, &h), WSURF_ROAD);
    EXPECT_EQ(h.mesh, first_layer + 529);
    g_active_grid.store(&g.grid);
}

// Slivers whose float weights pass a point over two of their lengths out
// along their line: inside the mesh's pick box the mesh lists take it, and
// so must the index (such a sliver is listed by that box, not its own).
TEST(GroundIndex, SliversKeepTheListsAnswerFarAlongThem) {
    struct {
        float a[2], b[2], c[2], at[2];
    } rows[] = {
        {{0x1.efa678p+12f, 0x1.5418a6p+12f}, {0x1.f467a2p+12f, 0x1.4f5ec8p+12f}, {0x1.f2070cp+12f, 0x1.51bbb8p+12f},
         {0x1.ff97fep+12f, 0x1.443f98p+12f}},
        {{0x1.3b12ap+12f, 0x1.e682e4p+12f}, {0x1.3dde5ep+12f, 0x1.e3b5dep+12f}, {0x1.3c788p+12f, 0x1.e51c6p+12f},
         {0x1.3336bap+12f, 0x1.ee6264p+12f}},
        {{0x1.410e4ap+12f, 0x1.a3ae2cp+12f}, {0x1.43a63cp+12f, 0x1.a64466p+12f}, {0x1.425a42p+12f, 0x1.a4f948p+12f},
         {0x1.4a5b64p+12f, 0x1.acf51cp+12f}},
    };
    for (const auto& r : rows) {
        gridded g;
        // A flat square around the sliver and the point, then the sliver 1 m up.
        float x0 = std::min(r.a[0], r.at[0]) - 50, y0 = std::min(r.a[1], r.at[1]) - 50;
        float x1 = std::max(r.a[0], r.at[0]) + 50, y1 = std::max(r.a[1], r.at[1]) + 50;
        const float v[21] = {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0, r.a[0], r.a[1], 1, r.b[0], r.b[1], 1, r.c[0], r.c[1], 1};
        const uint16_t idx[9] = {0, 1, 2, 0, 2, 3, 4, 5, 6};
        fx_mesh_add(&g.sc, v, 7, idx, 9, "TRN_SLIVER", SCEN_TERRAIN, MESH_ROAD);
        ASSERT_TRUE(g.build());
        ground_grid lists = lists_only(g.grid);
        ground_hit want, got;
        ASSERT_EQ(world_ground_hit_on(&lists, &g.sc, r.at[0], r.at[1], 1.0f, &want), WSURF_ROAD);
        EXPECT_EQ(want.tri, 2);  // the sliver, far beyond its corners
        EXPECT_EQ(world_ground_hit_on(&g.grid, &g.sc, r.at[0], r.at[1], 1.0f, &got), WSURF_ROAD);
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
    }
}

// A mesh of more than 65,535 triangles (its vertices stay within 16 bits):
// the index names its far triangles by their own numbers.
TEST(GroundIndex, MeshesOfMoreThan65535Triangles) {
    gridded g;
    const int n = 240;  // 241 x 241 vertices, 115,200 triangles
    std::vector<float> v;
    for (int j = 0; j <= n; j++)
        for (int i = 0; i <= n; i++) v.insert(v.end(), {(float)i, (float)j, 0.01f * (float)(i + 2 * j)});
    std::vector<uint16_t> idx;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            uint16_t a = (uint16_t)(j * (n + 1) + i), b = (uint16_t)(a + 1), c = (uint16_t)(a + n + 2), d = (uint16_t)(a + n + 1);
            idx.insert(idx.end(), {a, b, c, a, c, d});
        }
    fx_mesh_add(&g.sc, v.data(), (int32_t)(v.size() / 3), idx.data(), (int32_t)idx.size(), "TRN_BIG", SCEN_TERRAIN,
                MESH_ROAD);
    ASSERT_TRUE(g.build());
    ASSERT_GT(g.grid.tri_split, 0);
    ground_hit h;
    ASSERT_EQ(world_ground_hit(&g.sc, 200.3f, 230.6f, 10.0f, &h), WSURF_ROAD);
    EXPECT_EQ(h.tri, 2 * (230 * n + 200) + 1);  // beyond 65,535
    std::mt19937 rng(7);
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<float, 6>> segments;
    // The mesh lists read all 115,200 triangles per query: a few probes.
    probes(g.sc, &rng, 120, &points, &segments);
    expect_index_answers_as_lists(&g, points, segments);
}

// Each square lists, by mesh and then triangle, the triangles of its cell's
// meshes whose boxes reach it; the boxes hold the picker's tolerance.
TEST(GroundIndex, SquaresListTheirTrianglesInOrder) {
    gridded g;
    plane(&g.sc, 0, 0, 100, 10, 0, 0, 0);   // two triangles over squares x 0..6 of row 0
    plane(&g.sc, 20, 2, 21, 3, 0, 0, 1);    // one square
    plane(&g.sc, 70, 40, 90, 60, 0, 0, 2);  // squares x 4..5, y 2..3
    ASSERT_TRUE(g.build());
    ASSERT_EQ(g.grid.tri_split, 4);
    const int32_t row = g.grid.cells_x * 4;
    auto entries = [&](int32_t sx, int32_t sy) {
        std::vector<std::pair<int32_t, int32_t>> out;
        int64_t s = (int64_t)sy * row + sx;
        for (int32_t e = g.grid.tri_start[s]; e < g.grid.tri_start[s + 1]; e++)
            out.push_back({g.grid.tri[e].mesh, g.grid.tri[e].number});
        return out;
    };
    using list = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(entries(1, 0), (list{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
    EXPECT_EQ(entries(6, 0), (list{{0, 0}, {0, 1}}));
    EXPECT_EQ(entries(5, 3), (list{{2, 0}, {2, 1}}));
    EXPECT_EQ(entries(4, 1), list{});
    // A box step is 1/256 of the 16 m square: plane 1's run 20 .. 21 m in
    // square 1 (16 .. 32 m) with the mesh's pick margin of 0.1 m (the
    // triangle's own 0.2 m is cut to it), rounded outward.
    const int64_t refs = g.grid.tri_start[(int64_t)row * g.grid.cells_y * 4];
    const uint8_t* box = g.grid.tri_box + g.grid.tri_start[1] + 2;
    EXPECT_EQ(box[0], (uint8_t)((20.0f - 0.1f - 16.0f) * 16.0f));
    EXPECT_EQ(box[refs], (uint8_t)((2.0f - 0.1f) * 16.0f));  // row 0 starts at the origin, y = 0
    EXPECT_EQ(box[2 * refs], (uint8_t)((21.0f + 0.1f - 16.0f) * 16.0f));
    EXPECT_EQ(box[3 * refs], (uint8_t)((3.0f + 0.1f) * 16.0f));
}

// A scene large enough for the index to be built by several workers: the
// index equals the one the calling thread alone builds, byte for byte, and
// its squares mix the triangles of meshes the different workers took.
TEST(GroundIndex, BuiltByWorkersAsByOneThread) {
    gridded many, one;
    const int n = 240;  // 115,200 triangles a mesh
    for (int k = 0; k < 8; k++) {
        std::vector<float> v;
        for (int j = 0; j <= n; j++)
            for (int i = 0; i <= n; i++)
                v.insert(v.end(), {(float)i * (1.0f + 0.1f * k) + 7.0f * k, (float)j, 0.01f * (float)(i + 2 * j) + k});
        std::vector<uint16_t> idx;
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) {
                uint16_t a = (uint16_t)(j * (n + 1) + i), b = (uint16_t)(a + 1), c = (uint16_t)(a + n + 2),
                         d = (uint16_t)(a + n + 1);
                idx.insert(idx.end(), {a, b, c, a, c, d});
            }
        for (gridded* g : {&many, &one})
            fx_mesh_add(&g->sc, v.data(), (int32_t)(v.size() / 3), idx.data(), (int32_t)idx.size(), "TRN_LAYER",
                        SCEN_TERRAIN, MESH_ROAD);
    }
    ASSERT_TRUE(many.build());
    g_ground_index_workers = 1;
    bool built = one.build();
    g_ground_index_workers = 4;
    ASSERT_TRUE(built);
    ASSERT_GT(many.grid.tri_split, 0);
    ASSERT_EQ(many.grid.tri_split, one.grid.tri_split);
    const int64_t squares = (int64_t)many.grid.cells_x * many.grid.tri_split * many.grid.cells_y * many.grid.tri_split;
    const int64_t refs = many.grid.tri_start[squares];
    ASSERT_EQ(refs, one.grid.tri_start[squares]);
    EXPECT_EQ(std::memcmp(many.grid.tri_start, one.grid.tri_start, (size_t)(squares + 1) * 4), 0);
    EXPECT_EQ(std::memcmp(many.grid.tri, one.grid.tri, (size_t)refs * sizeof(ground_tri_entry)), 0);
    EXPECT_EQ(std::memcmp(many.grid.tri_box, one.grid.tri_box, (size_t)refs * 4), 0);
    int mixed = 0;  // squares listing both the first and the last mesh
    for (int64_t s = 0; s < squares; s++) {
        int32_t b = many.grid.tri_start[s], e = many.grid.tri_start[s + 1];
        mixed += e > b && many.grid.tri[b].mesh == 0 && many.grid.tri[e - 1].mesh == 7;
    }
    EXPECT_GT(mixed, 0);
    std::mt19937 rng(11);
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<float, 6>> segments;
    probes(many.sc, &rng, 16, &points, &segments);
    expect_index_answers_as_lists(&many, points, segments);
}

// A city of 20,000 meshes over 3 km (ground pieces, buildings, props), as a
// large streamed generation holds: many random probes answer through the
// index as through the mesh lists.
TEST(GroundIndex, ALargeCityAnswersAsTheMeshLists) {
    gridded g;
    fx_city(&g.sc, 20000, 5, 3000, 64);
    ASSERT_TRUE(g.build());
    ASSERT_GT(g.grid.tri_split, 0);
    std::mt19937 rng(17);
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<float, 6>> segments;
    probes(g.sc, &rng, 6000, &points, &segments);
    expect_index_answers_as_lists(&g, points, segments);
}

// A square's triangle terms are filled by its first query: threads querying
// a grid nobody has queried yet, the same squares at once, each get the
// mesh lists' answers (one that finds a square being filled reads the
// triangles themselves).
TEST(GroundIndex, ThreadsQueryingAFreshGridAnswerAsTheMeshLists) {
    gridded g;
    fx_city(&g.sc, 3000, 9, 800, 64);
    ASSERT_TRUE(g.build());
    ASSERT_GT(g.grid.tri_split, 0);
    std::mt19937 rng(23);
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<float, 6>> segments;
    probes(g.sc, &rng, 3000, &points, &segments);
    ground_grid lists = lists_only(g.grid);
    std::vector<ground_hit> want(points.size());
    int found = 0;
    for (size_t i = 0; i < points.size(); i++)
        found += world_ground_hit_on(&lists, &g.sc, points[i][0], points[i][1], points[i][2], &want[i]) != WSURF_NONE;
    EXPECT_GT(found, (int)points.size() / 4);
    std::atomic<int> differ{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            for (size_t i = 0; i < points.size(); i++) {
                ground_hit h;
                world_ground_hit_on(&g.grid, &g.sc, points[i][0], points[i][1], points[i][2], &h);
                differ += std::memcmp(&h, &want[i], sizeof h) != 0;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(differ.load(), 0);
}

// A scene whose triangles would ask for more entries than the index may hold
// gets coarser squares, then none; its queries answer as before.
TEST(GroundIndex, LargeScenesGetCoarserSquaresOrNone) {
    struct {
        int triangles;
        float extent;
        int32_t split;
    } rows[] = {{5300, 600, 2}, {12000, 2000, 0}};
    for (const auto& r : rows) {
        gridded g;
        std::vector<float> v;
        std::vector<uint16_t> idx;
        for (int k = 0; k < r.triangles; k++) {
            const float c[9] = {0, 0, 0.001f * k, r.extent, 0, 0.001f * k, 0, r.extent, 0.001f * k};
            v.insert(v.end(), c, c + 9);
            for (int i = 0; i < 3; i++) idx.push_back((uint16_t)(3 * (k % 21000) + i));
        }
        fx_mesh_add(&g.sc, v.data(), 3 * std::min(r.triangles, 21000), idx.data(), (int32_t)idx.size(), "TRN_WIDE",
                    SCEN_TERRAIN, MESH_ROAD);
        ASSERT_TRUE(g.build()) << r.triangles;
        EXPECT_EQ(g.grid.tri_split, r.split) << r.triangles;
        EXPECT_EQ(g.grid.tri == nullptr, r.split == 0);
        ground_hit h;
        ASSERT_EQ(world_ground_hit(&g.sc, 10, 10, 1e31f, &h), WSURF_ROAD);
        ground_grid lists = lists_only(g.grid);
        ground_hit b;
        world_ground_hit_on(&lists, &g.sc, 10, 10, 1e31f, &b);
        EXPECT_EQ(std::memcmp(&h, &b, sizeof h), 0);
    }
}

// --- patch normal --------------------------------------------------------------------

// numpy's unit normal of the plane z = a x + b y + c (from two vectors in it).
std::vector<std::array<double, 3>> numpy_plane_normals(const std::vector<std::array<float, 2>>& ab) {
    std::string dir = fx_temp_dir("numpy");
    std::string in = dir + "/planes.txt";
    {
        std::ofstream f(in);
        for (const auto& p : ab) f << p[0] << " " << p[1] << "\n";
    }
    std::string cmd = "/usr/bin/python3 -c \"import numpy as np, sys\n"
                      "for line in open(sys.argv[1]):\n"
                      "    a, b = map(float, line.split())\n"
                      "    n = np.cross(np.array([1.0, 0.0, a]), np.array([0.0, 1.0, b]))\n"
                      "    n = n / np.linalg.norm(n)\n"
                      "    print('%.9f %.9f %.9f' % tuple(n))\" " +
                      in;
    std::vector<std::array<double, 3>> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p) {
        double x, y, z;
        while (std::fscanf(p, "%lf %lf %lf", &x, &y, &z) == 3) out.push_back({x, y, z});
        pclose(p);
    }
    fx_remove_tree(dir);
    return out;
}

TEST(PatchNormal, FitsTiltedPlanesAsNumpyDoes) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<std::array<float, 2>> ab;
    for (int i = 0; i < 40; i++) ab.push_back({0.25f * u(rng), 0.25f * u(rng)});
    std::vector<std::array<double, 3>> want = numpy_plane_normals(ab);
    ASSERT_EQ(want.size(), ab.size());
    for (size_t i = 0; i < ab.size(); i++) {
        scene sc = {};
        plane(&sc, -20, -20, 20, 20, ab[i][0], ab[i][1], 3.0f, i % 2 ? MESH_ROAD : MESH_TERRAIN);
        float x = 2.0f * u(rng), y = 2.0f * u(rng), heading = 3.14159f * u(rng);
        ground_hit c;
        ASSERT_NE(world_ground_hit(&sc, x, y, 3.0f + 2.0f * ab[i][0] * x + ab[i][1] * y, &c), WSURF_NONE);
        float n[3];
        ASSERT_EQ(world_ground_patch_normal(&sc, x, y, heading, 1.3f + u(rng), -1.1f + 0.5f * u(rng), 0.8f, &c, n), 1)
            << i;
        for (int k = 0; k < 3; k++) EXPECT_NEAR(n[k], want[i][k], 2e-5) << i << " " << k;
        kz_free_scene(&sc);
    }
}

TEST(PatchNormal, RefusesPatchesThatAreNotOnePlane) {
    ground_hit centre = {0, 0, WSURF_ROAD, 0.0f, {0, 0, 1}};
    scene flat = {};
    plane(&flat, -10, -10, 10, 10, 0, 0, 0);
    float n[3] = {7, 7, 7};
    struct {
        float front, rear, half;
    } bad_args[] = {{0.05f, -1, 1}, {1, -0.05f, 1}, {1, -1, 0.05f}, {NAN, -1, 1}};
    for (const auto& a : bad_args) EXPECT_EQ(world_ground_patch_normal(&flat, 0, 0, 0, a.front, a.rear, a.half, &centre, n), 0);
    ground_hit none = centre;
    none.kind = WSURF_NONE;
    EXPECT_EQ(world_ground_patch_normal(&flat, 0, 0, 0, 1, -1, 1, &none, n), 0);
    ground_hit terrain = centre;
    terrain.kind = WSURF_TERRAIN;  // the samples find road
    EXPECT_EQ(world_ground_patch_normal(&flat, 0, 0, 0, 1, -1, 1, &terrain, n), 0);
    EXPECT_EQ(n[0], 7.0f);
    EXPECT_EQ(world_ground_patch_normal(&flat, 0, 0, 0, 1, -1, 1, &centre, n), 1);

    // A step of 0.8 m under the front sample: more than 0.55 x 1 + 0.2.
    scene step = {};
    plane(&step, -10, -10, 0.5f, 10, 0, 0, 0);
    plane(&step, 0.5f, -10, 10, 10, 0, 0, 0.8f);
    EXPECT_EQ(world_ground_patch_normal(&step, 0, 0, 0, 1, -1, 1, &centre, n), 0);
    // On terrain the same step is allowed (0.85 x 1 + 0.2), the fit is not: the
    // front-rear line misses the centre by 0.4 m, within 0.75.
    scene tstep = {};
    plane(&tstep, -10, -10, 0.5f, 10, 0, 0, 0, MESH_TERRAIN);
    plane(&tstep, 0.5f, -10, 10, 10, 0, 0, 0.8f, MESH_TERRAIN);
    EXPECT_EQ(world_ground_patch_normal(&tstep, 0, 0, 0, 1, -1, 1, &terrain, n), 1);
    // A ridge: both sides 0.4 m up, front and rear level: the side midpoint
    // misses the centre by 0.4 m, more than the road's 0.35.
    scene ridge = {};
    plane(&ridge, -10, -10, 10, -0.5f, 0, 0, 0.4f);
    plane(&ridge, -10, -0.5f, 10, 0.5f, 0, 0, 0.0f);
    plane(&ridge, -10, 0.5f, 10, 10, 0, 0, 0.4f);
    EXPECT_EQ(world_ground_patch_normal(&ridge, 0, 0, 0, 1, -1, 1, &centre, n), 0);
    for (scene* s : {&flat, &step, &tstep, &ridge}) kz_free_scene(s);

    // The limits at their edges. A plane rising g along the heading, samples
    // 2 m ahead and behind: each differs by 2 g, allowed up to 0.55 x 2 + 0.2
    // on road and 0.85 x 2 + 0.2 on terrain. Side ridges of height r: the
    // side midpoint may miss the centre by 0.35 on road, 0.75 on terrain.
    struct {
        const char* what;
        int category;
        float g, r;
        int fitted;
    } edges[] = {
        {"road slope in", MESH_ROAD, 0.63f, 0, 1},         {"road slope out", MESH_ROAD, 0.67f, 0, 0},
        {"terrain slope in", MESH_TERRAIN, 0.93f, 0, 1},   {"terrain slope out", MESH_TERRAIN, 0.97f, 0, 0},
        {"road ridge in", MESH_ROAD, 0, 0.33f, 1},         {"road ridge out", MESH_ROAD, 0, 0.37f, 0},
        {"terrain ridge in", MESH_TERRAIN, 0, 0.72f, 1},   {"terrain ridge out", MESH_TERRAIN, 0, 0.78f, 0},
    };
    for (const auto& e : edges) {
        scene sc = {};
        plane(&sc, -10, -10, 10, -0.5f, e.g, 0, e.r, e.category);
        plane(&sc, -10, -0.5f, 10, 0.5f, e.g, 0, 0, e.category);
        plane(&sc, -10, 0.5f, 10, 10, e.g, 0, e.r, e.category);
        ground_hit c = {0, 0, e.category == MESH_ROAD ? WSURF_ROAD : WSURF_TERRAIN, 0.0f, {0, 0, 1}};
        EXPECT_EQ(world_ground_patch_normal(&sc, 0, 0, 0, 2, -2, 1, &c, n), e.fitted) << e.what;
        kz_free_scene(&sc);
    }
}

// --- wheel support ---------------------------------------------------------------------

TEST(WheelSupport, WindowsAndReasons) {
    scene sc = {};
    plane(&sc, -10, -10, 10, 10, 0, 0, 0);
    struct {
        float ref, up, down;
        wsurf_kind kind;
        int reason;
        float z;
    } rows[] = {
        {0.2f, 0.25f, 0.25f, WSURF_ROAD, WHEEL_SUPPORTED, 0.0f},
        {0.2f, 0.25f, 0.1f, WSURF_NONE, WHEEL_GROUND_BELOW, 0.0f},
        {-0.5f, 0.25f, 0.1f, WSURF_NONE, WHEEL_GROUND_ABOVE, 0.0f},
        {-0.2f, 0.25f, 0.0f, WSURF_ROAD, WHEEL_SUPPORTED, 0.0f},
        {0.0f, 0.0f, 0.0f, WSURF_ROAD, WHEEL_SUPPORTED, 0.0f},
    };
    for (const auto& r : rows) {
        ground_hit sup, near;
        int32_t why = -1;
        EXPECT_EQ(world_wheel_support(&sc, 1, 1, r.ref, r.up, r.down, &sup, &near, &why), r.kind) << r.ref;
        EXPECT_EQ(why, r.reason) << r.ref;
        EXPECT_EQ(sup.mesh, 0);
        EXPECT_EQ(sup.z, r.z);
        EXPECT_EQ(sup.normal[2], 1.0f);
        EXPECT_EQ(near.mesh, 0);
    }
    ground_hit sup;
    int32_t why;
    EXPECT_EQ(world_wheel_support(&sc, 50, 50, 0, 1, 1, &sup, nullptr, &why), WSURF_NONE);
    EXPECT_EQ(why, WHEEL_NO_GROUND);
    EXPECT_EQ(sup.mesh, -1);
    EXPECT_EQ(sup.z, 0.0f);
    EXPECT_EQ(world_wheel_support(&sc, 1, 1, 0.1f, 1, 1, nullptr, nullptr, nullptr), WSURF_ROAD);
    kz_free_scene(&sc);
}

TEST(WheelSupport, AKerbFaceWinsAndAWallNeverSupports) {
    scene sc = {};
    plane(&sc, -10, -10, 10, 10, 0, 0, 0);
    // A ramp rising 0.15 m over 0.3 m in x, lying over the road from x = 0 to 0.3.
    const float kerb[12] = {0, -5, 0, 0.3f, -5, 0.15f, 0.3f, 5, 0.15f, 0, 5, 0};
    const uint16_t q[6] = {0, 1, 2, 0, 2, 3};
    fx_mesh_add(&sc, kerb, 4, q, 6, "TRN_KERB", SCEN_TERRAIN, MESH_TERRAIN);
    ground_hit sup, near;
    int32_t why;
    EXPECT_EQ(world_wheel_support(&sc, 0.2f, 0, 0.0f, 0.25f, 0.18f, &sup, &near, &why), WSURF_TERRAIN);
    EXPECT_EQ(sup.mesh, 1);
    EXPECT_NEAR(sup.z, 0.1f, 1e-6f);
    EXPECT_LT(sup.normal[0], -0.4f);
    EXPECT_EQ(near.mesh, 0);  // the road is nearer, but the face the wheel reached wins

    // A steep face (|nz| below 0.3 of the normal) inside the window: the
    // nearest ground, never a support.
    scene wall = {};
    const float steep[12] = {0, -5, 0, 0.05f, -5, 0.2f, 0.05f, 5, 0.2f, 0, 5, 0};
    fx_mesh_add(&wall, steep, 4, q, 6, "TRN_STEEP", SCEN_TERRAIN, MESH_ROAD);
    EXPECT_EQ(world_wheel_support(&wall, 0.025f, 0, 0.1f, 0.25f, 0.25f, &sup, &near, &why), WSURF_NONE);
    EXPECT_EQ(why, WHEEL_GROUND_BELOW);
    EXPECT_EQ(near.mesh, 0);
    EXPECT_EQ(sup.mesh, 0);
    EXPECT_EQ(sup.normal[2], 1.0f);
    for (scene* s : {&sc, &wall}) kz_free_scene(s);
}

TEST(WheelSupport, FacesUpToNormalZOfThreeTenthsSupport) {
    // Planes z = a x: |nz| / |n| = 1 / sqrt(1 + a^2), 0.3 at a = 3.18.
    struct {
        float a;
        wsurf_kind kind;
    } rows[] = {{3.1f, WSURF_ROAD}, {3.3f, WSURF_NONE}};
    for (const auto& r : rows) {
        scene sc = {};
        plane(&sc, -1, -1, 1, 1, r.a, 0, 0);
        int32_t why = -1;
        EXPECT_EQ(world_wheel_support(&sc, 0, 0, 0, 0.25f, 0.25f, nullptr, nullptr, &why), r.kind) << r.a;
        EXPECT_EQ(why, r.kind == WSURF_ROAD ? WHEEL_SUPPORTED : WHEEL_GROUND_BELOW) << r.a;
        kz_free_scene(&sc);
    }
}

// --- ride gather -------------------------------------------------------------------------

TEST(RideGather, FlatGroundStillCar) {
    gridded g;
    plane(&g.sc, -50, -50, 50, 50, 0, 0, 1.0f);
    ASSERT_TRUE(g.build());
    wheel_support s = {};
    const float ox[4] = {1.4f, 1.4f, -1.3f, -1.3f}, oy[4] = {0.8f, -0.8f, 0.8f, -0.8f};
    for (int i = 0; i < 4; i++) s.off_x[i] = ox[i], s.off_y[i] = oy[i];
    s.pitch_limit = s.roll_limit = 9.0f;
    float body[3] = {3, 4, 1.1f}, disp[2] = {0, 0};
    ground_hit hits[4], near[4];
    int32_t why[4];
    EXPECT_EQ(world_ride_gather(&g.sc, body, 0.7f, disp, 0.7f, nullptr, &s, hits, near, why), 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(s.contact[i], 1);
        EXPECT_EQ(s.ground_z[i], 1.0f);
        EXPECT_EQ(s.ground_vz[i], 0.0f);
        EXPECT_EQ(why[i], WHEEL_SUPPORTED);
        EXPECT_EQ(hits[i].mesh, 0);
    }
    EXPECT_EQ(s.pitch_limit, 0.0f);
    EXPECT_EQ(s.roll_limit, 0.0f);

    // With a ride state the wheels are expected where the ride puts them, and
    // the reach below them grows while the body falls.
    ride_state ride;
    phys_ride_init(&ride, &s);
    ride.z += 0.25f;
    EXPECT_EQ(world_ride_gather(&g.sc, body, 0.7f, disp, 0.7f, &ride, &s, nullptr, nullptr, why), 0);
    EXPECT_EQ(why[0], WHEEL_GROUND_BELOW);
    EXPECT_NEAR(s.ground_z[0], 1.25f, 1e-5f);
    ride.vz = -6.0f;  // 0.18 + 6 / 60
    EXPECT_EQ(world_ride_gather(&g.sc, body, 0.7f, disp, 0.7f, &ride, &s, nullptr, nullptr, why), 4);

    // Off the edge: two wheels find nothing and keep their expected height.
    float edge[3] = {50.0f, 0, 1.0f};  // front wheels 1.4 m past the edge, beyond its 1 % tolerance
    EXPECT_EQ(world_ride_gather(&g.sc, edge, 0.0f, disp, 0.0f, nullptr, &s, hits, nullptr, why), 2);
    EXPECT_EQ(s.contact[0], 0);
    EXPECT_EQ(why[0], WHEEL_NO_GROUND);
    EXPECT_EQ(s.ground_z[0], 1.0f);
    EXPECT_EQ(s.contact[2], 1);
}

TEST(RideGather, TheBodysPlaneAndTheWheelsWindows) {
    // Without a ride state the body's own query (0.25 m up, 0.18 m down)
    // places the wheels' plane; each wheel then looks 0.25 m up and 0.18 m
    // down from it. Flat ground at z = 1 under bodies at several heights.
    scene sc = {};
    plane(&sc, -50, -50, 50, 50, 0, 0, 1.0f);
    wheel_support s = {};
    const float ox[4] = {1.4f, 1.4f, -1.3f, -1.3f}, oy[4] = {0.8f, -0.8f, 0.8f, -0.8f};
    for (int i = 0; i < 4; i++) s.off_x[i] = ox[i], s.off_y[i] = oy[i];
    struct {
        float z;
        int32_t wheels;
    } rows[] = {{1.17f, 4}, {1.19f, 0}, {0.76f, 4}, {0.74f, 0}};
    float disp[2] = {0, 0};
    for (const auto& r : rows) {
        float body[3] = {0, 0, r.z};
        EXPECT_EQ(world_ride_gather(&sc, body, 0.0f, disp, 0.0f, nullptr, &s, nullptr, nullptr, nullptr), r.wheels) << r.z;
    }
    kz_free_scene(&sc);
    // Steep but still supporting ground (normal z 0.447): the limits are its
    // slope along and across the heading.
    scene steep = {};
    plane(&steep, -50, -50, 50, 50, 2.0f, 0, 0);
    float body[3] = {0, 0, 0};
    ASSERT_EQ(world_ride_gather(&steep, body, 0.0f, disp, 0.0f, nullptr, &s, nullptr, nullptr, nullptr), 4);
    EXPECT_NEAR(s.pitch_limit, 2.0f, 1e-5f);
    EXPECT_NEAR(s.roll_limit, 0.0f, 1e-5f);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(s.ground_z[i], 2.0f * ox[i], 1e-5f) << i;
    kz_free_scene(&steep);
}

TEST(RideGather, SlopesAndGroundSpeed) {
    scene sc = {};
    plane(&sc, -50, -50, 50, 50, 0.1f, 0.05f, 0.0f);
    wheel_support s = {};
    const float ox[4] = {1.4f, 1.4f, -1.3f, -1.3f}, oy[4] = {0.8f, -0.8f, 0.8f, -0.8f};
    for (int i = 0; i < 4; i++) s.off_x[i] = ox[i], s.off_y[i] = oy[i];
    float heading = 0.3f, c = std::cos(heading), sn = std::sin(heading);
    float body[3] = {2, 1, 0.25f}, disp[2] = {0.5f, 0.1f};
    ground_hit hits[4];
    ASSERT_EQ(world_ride_gather(&sc, body, heading, disp, heading - 0.02f, nullptr, &s, hits, nullptr, nullptr), 4);
    for (int i = 0; i < 4; i++) {
        float wx = body[0] + ox[i] * c - oy[i] * sn, wy = body[1] + ox[i] * sn + oy[i] * c;
        EXPECT_NEAR(s.ground_z[i], 0.1f * wx + 0.05f * wy, 1e-5f);
        EXPECT_FLOAT_EQ(s.ground_vz[i],
                        phys_ride_support_vz(hits[i].normal, disp, heading - 0.02f, heading, ox[i], oy[i], 1.0f / 60.0f));
        EXPECT_NE(s.ground_vz[i], 0.0f);
    }
    // The slopes along and across the heading.
    EXPECT_NEAR(s.pitch_limit, std::fabs(0.1f * c + 0.05f * sn), 1e-5f);
    EXPECT_NEAR(s.roll_limit, std::fabs(0.05f * c - 0.1f * sn), 1e-5f);
    kz_free_scene(&sc);
}

// --- ground sweep ------------------------------------------------------------------------

TEST(GroundSweep, FirstCrossingFromAbove) {
    for (bool grid : {false, true}) {
        gridded g;
        plane(&g.sc, -10, -10, 10, 10, 0, 0, 0);
        plane(&g.sc, 20, -10, 40, 10, 0, 0, 5.0f, MESH_TERRAIN);
        if (grid) {
            ASSERT_TRUE(g.build());
        }
        struct {
            float from[3], to[3];
            float f;
            int mesh;
        } rows[] = {
            {{0, 0, 1}, {0, 0, -1}, 0.5f, 0},
            {{0, 0, -1}, {0, 0, 1}, 1.0f, -1},     // upward: no crossing
            {{0, 0, 1}, {0, 0, 0}, 1.0f, -1},      // ends on the ground
            {{0, 0, 0}, {0, 0, -1}, 0.0f, 0},      // starts on it
            {{15, 0, 6}, {30, 0, 4}, 0.5f, 1},     // runs into the raised terrain
            {{500, 0, 1}, {500, 0, -1}, 1.0f, -1}, // outside every mesh (and the grid)
        };
        for (const auto& r : rows) {
            ground_hit h;
            float f = world_ground_sweep(&g.sc, r.from, r.to, &h);
            EXPECT_NEAR(f, r.f, 1e-6f) << grid << " " << r.from[0];
            EXPECT_EQ(h.mesh, r.mesh) << grid << " " << r.from[0];
            if (r.mesh >= 0) {
                EXPECT_NEAR(h.z, r.from[2] + (r.to[2] - r.from[2]) * r.f, 1e-5f);
                EXPECT_EQ(h.normal[2], 1.0f);
                EXPECT_EQ(h.kind, r.mesh == 0 ? WSURF_ROAD : WSURF_TERRAIN);
            } else {
                EXPECT_EQ(h.normal[2], 0.0f);
            }
        }
    }
    EXPECT_EQ(world_ground_sweep(nullptr, nullptr, nullptr, nullptr), 1.0f);
}

TEST(GroundSweep, SteepFacesCountOnlyOnSolidMeshes) {
    // Non-solid faces count up to normal z 0.3 of the normal's length
    // (z = a x reaches it at a = 3.18).
    for (float a : {3.1f, 3.3f}) {
        scene sc = {};
        plane(&sc, -1, -5, 1, 5, a, 0, 0)->collision = COLLISION_NONSOLID;
        float from[3] = {0, 0, 1}, to[3] = {0, 0, -1};
        EXPECT_EQ(world_ground_sweep(&sc, from, to, nullptr) < 1.0f, a < 3.18f) << a;
        kz_free_scene(&sc);
    }
    // A face rising 5 m over 1 m: |nz| is below 0.3 of the normal's length.
    for (uint8_t mode : {COLLISION_SOLID, COLLISION_NONSOLID}) {
        scene sc = {};
        plane(&sc, 0, -5, 1, 5, 5.0f, 0, 0)->collision = mode;
        float from[3] = {-1, 0, 2}, to[3] = {2, 0, 2};
        ground_hit h;
        float f = world_ground_sweep(&sc, from, to, &h);
        if (mode == COLLISION_SOLID) {
            EXPECT_NEAR(f, 1.4f / 3.0f, 1e-5f);  // crosses at x = 0.4
            EXPECT_EQ(h.mesh, 0);
        } else {
            EXPECT_EQ(f, 1.0f);
        }
        kz_free_scene(&sc);
    }
}

// --- self-test and the record ---------------------------------------------------------

TEST(WorldSelfTest, PassesSilentlyAndLeavesNothingBehind) {
    gridded g;
    plane(&g.sc, 0, 0, 1, 1, 0, 0, 0);
    ASSERT_TRUE(g.build());
    g_phys_prop_impact_hook = dummy_impact;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(world_ground_selftest(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_active_grid.load(), &g.grid);
    EXPECT_EQ(g_phys_prop_impact_hook, dummy_impact);
    g_phys_prop_impact_hook = nullptr;
}

// A failed check prints its condition as written; the conditions are the
// self-test's published texts, so they must stay exactly these.
TEST(WorldSelfTest, ConditionsAreTheDocumentedTexts) {
    const char* src = std::getenv("TARVEX_SOURCE_DIR");
    std::ifstream f(std::string(src ? src : ".") + "/src/world/world_ground.cpp");
    std::string code((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(code.empty());
    const char* texts[] = {
        "world_ground_pose(&s,0.25f,0.25f,0.0f,&z,n)==WSURF_ROAD",
        "fabsf(z)<1e-6f && fabsf(n[2]-1.0f)<1e-6f",
        "world_ground_pose(&s,0.25f,0.25f,10.0f,&z,n)==WSURF_ROAD",
        "world_ground_hit(&s,0.25f,0.25f,10.0f,&hit)==WSURF_ROAD",
        "hit.mesh==1 && hit.tri==0 && fabsf(hit.z-z)<1e-6f",
        "fabsf(hit.normal[0]-n[0])<1e-6f && fabsf(hit.normal[1]-n[1])<1e-6f && fabsf(hit.normal[2]-n[2])<1e-6f",
        "z>10.0f && z<11.0f && n[0]<-0.4f && n[2]>0.8f",
        "world_ground_patch_normal(&ps,0,0,0,1.2f,-1.2f,0.7f, &centre,pn)",
        "fabsf(pn[0]+0.0995037f)<1e-4f && fabsf(pn[1])<1e-5f && fabsf(pn[2]-0.995037f)<1e-4f",
    };
    size_t at = 0;
    for (const char* t : texts) {
        size_t found = code.find(std::string("WORLD_CHECK(") + t + ");", at);
        EXPECT_NE(found, std::string::npos) << t;
        if (found != std::string::npos) at = found;  // and in this order
    }
}

TEST(WorldRecord, FreeingAZeroedOrMappedNeighbourhood) {
    world* w = (world*)std::calloc(1, sizeof(world));
    world_neighborhood_free(w);
    world zero = {};
    EXPECT_EQ(std::memcmp(&w->neighborhood, &zero.neighborhood, sizeof zero.neighborhood), 0);
    world_neighborhood_free(nullptr);

    std::string dir = fx_temp_dir("mapped");
    std::string path = dir + "/STREAML4RD.BUN";
    ASSERT_TRUE(fx_write_file(path, fx_bytes(8192, 0x5A)));
    neighborhood* nb = &w->neighborhood;
    nb->master = (uint8_t*)res_map_file(path.c_str(), &nb->master_size);
    ASSERT_NE(nb->master, nullptr);
    nb->master_mapped = 1;
    nb->lights = (world_light*)std::calloc(4, sizeof(world_light));
    nb->rgn[3].data = (uint8_t*)std::malloc(16);
    nb->ground_texture.rgb = (uint8_t*)std::malloc(12);
    auto mapped = [&]() {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line))
            if (line.find(path) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(mapped());
    world_neighborhood_free(w);  // unmaps the master, frees the rest (ASan checks)
    EXPECT_FALSE(mapped());
    EXPECT_EQ(std::memcmp(&w->neighborhood, &zero.neighborhood, sizeof zero.neighborhood), 0);
    std::free(w);
    fx_remove_tree(dir);
}

TEST(WorldRecord, MeshBoundsTakeWallGeometryOfWallMeshes) {
    scene sc = {};
    plane(&sc, 0, 0, 10, 5, 0, 0, 0);
    scene_mesh* m = plane(&sc, 0, 0, 10, 5, 0, 0, 0);
    const float pts[6] = {-3, 2, 0, 20, 2, 0};
    collision_rule r = {1, 0, 4.0f, 2, pts};
    ASSERT_EQ(wce_wall(m, &r, 0), 1);
    sc.items[0].wall_vertices = nullptr;
    m->collision = COLLISION_WALL;
    scene_mesh empty;
    std::memset(&empty, 0, sizeof empty);
    kz_scene_push(&sc, &empty);
    float* b = world_mesh_bounds_build(&sc);
    ASSERT_NE(b, nullptr);
    const float want[3][4] = {{0, 0, 10, 5}, {-3, 0, 20, 5}, {1e30f, 1e30f, -1e30f, -1e30f}};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 4; k++) EXPECT_EQ(b[4 * i + k], want[i][k]) << i << " " << k;
    std::free(b);
    kz_free_scene(&sc);
}

}  // namespace

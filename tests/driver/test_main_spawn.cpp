// The safe-place queries over small in-memory worlds: stacked surfaces,
// road heights, headroom, footprints, wall boxes, the nearest flat surface
// and the first safe route point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "driver/main_pose.h"
#include "driver/main_spawn.h"
#include "fx_meshes.h"
#include "world/world.h"

namespace {

struct World {
    scene sc = {};
    float* bounds = nullptr;
    ~World() {
        free(bounds);
        kz_free_scene(&sc);
    }
    void flat(float x0, float y0, float x1, float y1, float z, int32_t category = MESH_ROAD) {
        const float v[12] = {x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z};
        const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        ASSERT_NE(fx_mesh_add(&sc, v, 4, idx, 6, "FLAT", 0, category), nullptr);
    }
    void tri(const float v[9], int32_t category) {
        const uint16_t idx[3] = {0, 1, 2};
        ASSERT_NE(fx_mesh_add(&sc, v, 3, idx, 3, "TRI", 0, category), nullptr);
    }
    void finish() {
        free(bounds);
        bounds = world_mesh_bounds_build(&sc);
        ASSERT_NE(bounds, nullptr);
    }
};

TEST(SafeSpawn, StackIsSortedAndBoundsDecide) {
    World w;
    w.flat(-10, -10, 10, 10, 5.0f);                   // deck
    w.flat(-10, -10, 10, 10, 0.0f);                   // street
    w.flat(-10, -10, 10, 10, 2.0f, MESH_TERRAIN);     // terrain between
    w.flat(-10, -10, 10, 10, 1.0f, MESH_SCENERY);     // never a surface here
    w.finish();
    stack_hit hits[8];
    ASSERT_EQ(ss_stack(w.sc.items, w.sc.count, w.bounds, 1.0f, 2.0f, hits, 8), 3);
    EXPECT_FLOAT_EQ(hits[0].z, 0.0f);
    EXPECT_EQ(hits[0].mesh, 1);
    EXPECT_EQ(hits[0].category, MESH_ROAD);
    EXPECT_FLOAT_EQ(hits[1].z, 2.0f);
    EXPECT_EQ(hits[1].category, MESH_TERRAIN);
    EXPECT_FLOAT_EQ(hits[2].z, 5.0f);
    EXPECT_NEAR(std::fabs(hits[2].normal[2]), 1.0f, 1e-6f);
    EXPECT_EQ(ss_stack(w.sc.items, w.sc.count, w.bounds, 1.0f, 2.0f, hits, 2), 2);  // cut at max_hits
    // A point on the shared diagonal of a quad is covered by both triangles.
    EXPECT_EQ(ss_stack(w.sc.items, w.sc.count, w.bounds, 0.0f, 0.0f, hits, 8), 6);
    // Outside every mesh box nothing is examined.
    EXPECT_EQ(ss_stack(w.sc.items, w.sc.count, w.bounds, 10.5f, 0.0f, hits, 8), 0);
    // Box edges count as inside.
    EXPECT_EQ(ss_stack(w.sc.items, w.sc.count, w.bounds, 10.0f, 2.0f, hits, 8), 3);
    // A mesh whose box misses the point is skipped even when a triangle covers it.
    w.bounds[0] = w.bounds[2] = 50.0f;
    EXPECT_EQ(ss_stack(w.sc.items, w.sc.count, w.bounds, 1.0f, 2.0f, hits, 8), 2);
}

TEST(SafeSpawn, RoadHeightAndHeadroom) {
    World w;
    w.flat(-5, -5, 5, 5, 0.0f);
    w.flat(-5, -5, 5, 5, 0.5f);
    w.flat(-5, -5, 5, 5, 3.0f, MESH_TERRAIN);
    w.flat(-5, -5, 5, 5, 1.2f);
    w.finish();
    float z = -1;
    ASSERT_TRUE(ss_road_z(w.sc.items, w.sc.count, w.bounds, 1, 2, 0.9f, &z));
    EXPECT_FLOAT_EQ(z, 1.2f);  // terrain is never road
    ASSERT_TRUE(ss_road_z(w.sc.items, w.sc.count, w.bounds, 1, 2, 0.25f, &z));
    EXPECT_FLOAT_EQ(z, 0.0f);  // equally near 0 and 0.5: the first
    EXPECT_FALSE(ss_road_z(w.sc.items, w.sc.count, w.bounds, 7, 2, 0.0f, &z));
    // A surface exactly 0.5 m above does not count; one a little higher does.
    EXPECT_FLOAT_EQ(ss_ceiling_above(w.sc.items, w.sc.count, w.bounds, 1, 2, 0.0f), 1.2f);
    EXPECT_FLOAT_EQ(ss_ceiling_above(w.sc.items, w.sc.count, w.bounds, 1, 2, 0.71f), 3.0f);
    EXPECT_FLOAT_EQ(ss_ceiling_above(w.sc.items, w.sc.count, w.bounds, 1, 2, 2.5f), 1e30f);
    EXPECT_FLOAT_EQ(ss_ceiling_above(w.sc.items, w.sc.count, w.bounds, 9, 9, 0.0f), 1e30f);
}

TEST(SafeSpawn, PatchCorners) {
    const struct {
        const char* what;
        float corner_z;   // height of the road under the front-left corner
        bool corner_off;  // front-left corner off the road
        int ok;
    } cases[] = {
        {"level", 0.0f, false, 1},       {"0.75 m above", 0.75f, false, 1}, {"0.76 m above", 0.76f, false, 0},
        {"0.76 m below", -0.76f, false, 0}, {"off the road", 0.0f, true, 0},
    };
    for (const auto& c : cases) {
        World w;
        // Road everywhere but a 1 m square around the front-left corner,
        // which gets its own road at corner_z unless it is off the road.
        // Heading pi/2: the front-left corner (l=1, m=1) is at (x + w, y + l).
        float fx = 10.0f + 1.0f, fy = 20.0f + 2.0f;
        w.flat(0, 0, 30, fy - 0.5f, 0.0f);
        w.flat(0, fy + 0.5f, 30, 40, 0.0f);
        w.flat(0, fy - 0.5f, fx - 0.5f, fy + 0.5f, 0.0f);
        w.flat(fx + 0.5f, fy - 0.5f, 30, fy + 0.5f, 0.0f);
        if (!c.corner_off) w.flat(fx - 0.5f, fy - 0.5f, fx + 0.5f, fy + 0.5f, c.corner_z);
        w.finish();
        ss_sample s[SS_PATCH_POINTS];
        EXPECT_EQ(ss_patch(&w.sc, w.bounds, 10.0f, 20.0f, 0.0f, 1.5707964f, 2.0f, 1.0f, s), c.ok) << c.what;
        EXPECT_NEAR(s[1].x, fx, 1e-4f) << c.what;
        EXPECT_NEAR(s[1].y, fy, 1e-4f) << c.what;
        EXPECT_EQ(s[1].found, c.ok ? 1.0f : 0.0f) << c.what;
        EXPECT_NEAR(s[4].x, 9.0f, 1e-4f);  // rear-right (-1, -1)
        EXPECT_NEAR(s[4].y, 18.0f, 1e-4f);
        for (int k : {0, 2, 3, 4}) EXPECT_EQ(s[k].found, 1.0f) << c.what << " probe " << k;
        if (c.ok) {
            EXPECT_NEAR(s[1].dz, c.corner_z, 1e-6f);
        }
    }
}

TEST(SafeSpawn, WallBoxesAreGrownAndStrict) {
    const float boxes[8] = {0, 0, 10, 10, 100, 100, 101, 101};
    const struct {
        float x, y;
        int in;
    } cases[] = {{5, 5, 1},         {-1.3f, 5, 0},  {-1.29f, 5, 1}, {11.3f, 5, 0}, {11.29f, 5, 1},
                 {5, -1.3f, 0},     {5, 11.29f, 1}, {50, 50, 0},    {100.5f, 98.8f, 1}};
    for (const auto& c : cases) EXPECT_EQ(ss_in_wall(boxes, 2, c.x, c.y), c.in) << c.x << "," << c.y;
    EXPECT_EQ(ss_in_wall(nullptr, 2, 5, 5), 0);
    EXPECT_EQ(ss_in_wall(boxes, 0, 5, 5), 0);
}

TEST(SafeSpawn, NearestSurfacePrefersFlatRoadThenTerrain) {
    World w;
    const float steep[9] = {0, 0, 0, 2, 0, 0, 0, 0.5f, 2};  // road, steeper than 60 degrees
    const float far_road[9] = {50, 50, 1, 56, 50, 1, 53, 51, 1};
    w.tri(steep, MESH_ROAD);
    w.tri(far_road, MESH_ROAD);
    const float near_terrain[9] = {0, 0, 3, 1, 0, 3, 0, 1, 3};
    w.tri(near_terrain, MESH_TERRAIN);
    float pose[3], heading = 0;
    ASSERT_TRUE(ss_nearest_surface(&w.sc, 0, 0, pose, &heading));
    EXPECT_NEAR(pose[0], 53.0f, 1e-5f);
    EXPECT_NEAR(pose[1], 50.3333333f, 1e-4f);
    EXPECT_NEAR(pose[2], 1.0f, 1e-6f);
    EXPECT_NEAR(heading, 0.0f, 1e-6f);  // along the 6 m edge from the first vertex to the second

    World t;  // only terrain: the nearest terrain triangle that is flat enough
    const float steep_t[9] = {0, 0, 0, 2, 0, 0, 0, 0.5f, 2};
    const float a[9] = {10, 10, 0, 10, 13, 0, 12, 10, 0.5f};
    const float b[9] = {30, 30, 0, 31, 30, 0, 30, 31, 0};
    t.tri(steep_t, MESH_TERRAIN);
    t.tri(b, MESH_TERRAIN);
    t.tri(a, MESH_TERRAIN);
    ASSERT_TRUE(ss_nearest_surface(&t.sc, 0, 0, pose, &heading));
    EXPECT_NEAR(pose[0], 32.0f / 3.0f, 1e-4f);
    EXPECT_NEAR(pose[2], 0.5f / 3.0f, 1e-6f);
    // Longest horizontal edge: second to third (3.6 m), pointing from (10, 13) to (12, 10).
    EXPECT_NEAR(heading, std::atan2(-3.0f, 2.0f), 1e-6f);

    const struct {
        float v[9];
        float heading;
    } ties[] = {
        {{0, 0, 0, 4, 0, 0, 0, 4, 0}, std::atan2(4.0f, -4.0f)},  // the second-to-third edge is longest
        {{0, 0, 0, 5, 0, 0, 3, 4, 0}, 0.0f},                     // first-to-second and first-to-third tie
        {{0, 0, 0, 2, 0, 0, 1, 5, 0}, std::atan2(5.0f, 1.0f)},   // first-to-third and second-to-third tie
    };
    for (const auto& c : ties) {
        World e;
        e.tri(c.v, MESH_ROAD);
        ASSERT_TRUE(ss_nearest_surface(&e.sc, 0, 0, pose, &heading));
        EXPECT_NEAR(heading, c.heading, 1e-6f) << c.v[6] << "," << c.v[7];
    }

    World none;
    none.flat(0, 0, 1, 1, 0, MESH_SCENERY);
    EXPECT_FALSE(ss_nearest_surface(&none.sc, 0, 0, pose, &heading));
    EXPECT_FALSE(ss_nearest_surface(nullptr, 0, 0, pose, &heading));
}

TEST(SafeSpawn, NearestRoutePoint) {
    const float route[8] = {0, 0, 10, 0, 10, 10, 0, 10};
    EXPECT_EQ(kz_nearest_wp(route, 4, 9, 1), 1);
    EXPECT_EQ(kz_nearest_wp(route, 4, 5, 5), 0);  // all equally near: the first
    EXPECT_EQ(kz_nearest_wp(route, 4, -3, 12), 3);
    EXPECT_EQ(kz_nearest_wp(route, 0, 5, 5), 0);
    EXPECT_EQ(kz_nearest_wp(nullptr, 4, 5, 5), 0);
}

TEST(SafeSpawn, FirstSafePointUnderABridge) {
    World w;
    w.flat(-20, -20, 20, 20, 0.0f);  // street
    w.flat(-20, -20, 20, 20, 6.0f);  // deck 6 m above: the street has too little headroom
    w.finish();
    const float route[4] = {0, 0, 5, 0};
    float z = -1, heading = -1;
    EXPECT_EQ(sl_first_safe(&w.sc, w.bounds, route, 2, 0, nullptr, 0, 2.2f, 0.9f, &z, &heading), 0);
    EXPECT_FLOAT_EQ(z, 6.0f);
    EXPECT_FLOAT_EQ(heading, 0.0f);

    // Wall boxes make a point unsafe; the search wraps from start.
    const float wall[4] = {-1, -1, 1, 1};
    EXPECT_EQ(sl_first_safe(&w.sc, w.bounds, route, 2, 0, wall, 1, 2.2f, 0.9f, &z, &heading), 1);
    EXPECT_FLOAT_EQ(heading, 3.1415927f);  // towards point 0, wrapping
    EXPECT_EQ(sl_first_safe(&w.sc, w.bounds, route, 2, 3, wall, 1, 2.2f, 0.9f, &z, &heading), 1);
    EXPECT_EQ(sl_first_safe(&w.sc, w.bounds, route, 2, -1, wall, 1, 2.2f, 0.9f, &z, &heading), 1);
    const float walls[8] = {-1, -1, 1, 1, 4, -1, 6, 1};
    EXPECT_EQ(sl_first_safe(&w.sc, w.bounds, route, 2, 0, walls, 2, 2.2f, 0.9f, &z, &heading), -1);
    EXPECT_EQ(sl_first_safe(&w.sc, w.bounds, route, 0, 0, nullptr, 0, 2.2f, 0.9f, &z, &heading), -1);
}

TEST(SafeSpawn, CloseSurfacesAreTriedOnceAtTheLowest) {
    // The point is covered by small road pieces at 0, 0.03 and a third height;
    // the footprint's corners stand on road at 0.78, which passes the patch
    // test from 0.06 or 0.10 but not from 0.
    for (float third : {0.06f, 0.10f}) {
        World w;
        for (float z : {0.0f, 0.03f, third}) w.flat(-0.2f, -0.2f, 0.2f, 0.2f, z);
        for (float cx : {-2.2f, 2.2f})
            for (float cy : {-0.9f, 0.9f}) w.flat(cx - 0.3f, cy - 0.3f, cx + 0.3f, cy + 0.3f, 0.78f);
        w.finish();
        const float route[2] = {0, 0};
        float z = -1, heading = 0;
        int32_t r = sl_first_safe(&w.sc, w.bounds, route, 1, 0, nullptr, 0, 2.2f, 0.9f, &z, &heading);
        if (third < 0.08f) {
            EXPECT_EQ(r, -1);  // 0.03 and 0.06 each lie within 5 cm of the one below
        } else {
            EXPECT_EQ(r, 0);  // 0.10 lies 7 cm above 0.03: looked at, and it holds
            EXPECT_FLOAT_EQ(z, 0.10f);
        }
    }
}

// The nearest safe road: wall boxes, ground walls and headroom rule out the
// nearer triangles in turn.
TEST(SafeSpawn, NearestSafeRoadAndTheSpawnChoice) {
    const struct {
        bool wall_face, deck;
        float x, y;
    } cases[] = {
        {true, true, 25.333333f, -1.333333f},  // both near triangles and the one under the deck are out
        {true, false, 22.666666f, 1.333333f},
        {false, true, 1.333333f, -1.333333f},
    };
    for (const auto& c : cases) {
        World w;
        w.flat(-4, -4, 4, 4, 0.0f);    // near the seed
        w.flat(20, -4, 28, 4, 0.0f);   // further away
        if (c.deck) w.flat(21, -4, 24, 4, 5.0f, MESH_TERRAIN);  // too little headroom under it
        if (c.wall_face) {
            scene_mesh* face = fx_mesh_quad(&w.sc, 2.0f, -4, 2.0f, 4, 0.0f, 2.0f, "TRN_XX_FACE", SCEN_TERRAIN);
            ASSERT_NE(face, nullptr);
            face->category = MESH_TERRAIN;
        }
        w.finish();
        ground_grid grid = {};
        ASSERT_TRUE(world_ground_grid_build(&grid, &w.sc, w.bounds));
        g_active_grid.store(&grid);
        const float boxes[4] = {-2, 1, -1, 2};  // covers the other near triangle
        float pose[3] = {}, heading = 0;
        EXPECT_EQ(ss_nearest_safe_road(&w.sc, w.bounds, boxes, 1, 0, 0, 2.2f, 0.9f, pose, &heading), 1);
        EXPECT_NEAR(pose[0], c.x, 1e-4f) << c.wall_face << c.deck;
        EXPECT_NEAR(pose[1], c.y, 1e-4f) << c.wall_face << c.deck;
        EXPECT_NEAR(pose[2], 0.0f, 1e-6f);
        EXPECT_NEAR(heading, 0.7853982f, 1e-6f);  // along the quad's diagonal

        if (c.wall_face && c.deck) {
            // The spawn choice of an open world takes it, keeping a given heading.
            player_car car = {};
            car.box = {-2.3f, -0.9f, 0, 2.3f, 0.9f, 1.4f};
            car_world cw = {&w.sc, w.bounds, boxes, nullptr, nullptr, 1, 1};
            car_spawn spawn;
            spawn_initial(&spawn, 1, 0, 0, 0, 1, 90.0f, 0);
            testing::internal::CaptureStdout();
            spawn_choice(&spawn, &cw, &car);
            EXPECT_EQ(testing::internal::GetCapturedStdout(),
                      "open world: safe ROAD spawn (25.333, -1.333, 0.000) heading 1.571\n"
                      "car: 0 meshes, spawn (25.3,-1.3) heading 1.57\n");
            spawn_initial(&spawn, 1, 0, 0, 0, 0, 0, 0);
            testing::internal::CaptureStdout();
            spawn_choice(&spawn, &cw, &car);
            testing::internal::GetCapturedStdout();
            EXPECT_NEAR(spawn.heading, 0.7853982f, 1e-6f);
        }
        g_active_grid.store(&g_empty_grid);
        world_ground_grid_free(&grid);
    }
    World none;
    none.flat(0, 0, 1, 1, 0, MESH_TERRAIN);
    float pose[3], heading;
    EXPECT_EQ(ss_nearest_safe_road(&none.sc, nullptr, nullptr, 0, 0, 0, 2.2f, 0.9f, pose, &heading), 0);
}

}  // namespace

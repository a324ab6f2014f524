// The start-up's rules over the loaded world, on small in-memory scenes: the
// spawn support, the sky keys, the summary counts and lines, the dense
// build-up centre, the legacy obstacles, and the GPS self-test on the sample
// city.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/main_world_start.h"
#include "fx_chunk.h"
#include "fx_meshes.h"
#include "fx_registry.h"
#include "world/world.h"
#include "world/world_resident.h"

namespace {

struct Scene {
    scene sc = {};
    ~Scene() { kz_free_scene(&sc); }
    scene_mesh* quad(float x0, float y0, float x1, float y1, float z, int32_t category, uint8_t cls = SCEN_NONE,
                     const char* name = "QUAD") {
        const float v[12] = {x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z};
        const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        return fx_mesh_add(&sc, v, 4, idx, 6, name, cls, category);
    }
    // A scenery mesh whose first vertex is (x, y), the others below and to
    // the left of it (dx 0 keeps its x range to the one value).
    scene_mesh* scenery_at(float x, float y, float dx = 1.0f) {
        const float v[9] = {x, y, 0, x - dx, y, 0, x, y - 1, 0};
        const uint16_t idx[3] = {0, 1, 2};
        return fx_mesh_add(&sc, v, 3, idx, 3, "XB_BLOCK", SCEN_BUILDING, MESH_SCENERY);
    }
};

// The explicit point takes its reference from the nearest road or terrain
// vertex, so the deck nearest the point answers over the street below; the
// focus search moves the point onto the nearest flat surface.
TEST(SpawnSupport, ExplicitPointAndFocusSearch) {
    Scene s;
    s.quad(-50, -50, 50, 50, 0.0f, MESH_ROAD);                 // street
    s.quad(-4, -20, 4, 20, 10.0f, MESH_ROAD);                  // deck over it
    s.quad(100, -20, 140, 20, 3.0f, MESH_TERRAIN);             // field beside
    s.quad(-4, -20, 4, 20, 30.0f, MESH_SCENERY, SCEN_BUILDING);  // roof: never support
    world_ground_grid_activate(nullptr);
    const struct {
        float x, y;
        int explicit_point;
        wsurf_kind kind;
        float sx, sy, z, reference;
        int heading_found;
    } cases[] = {
        {3.5f, 19.5f, 1, WSURF_ROAD, 3.5f, 19.5f, 10.0f, 10.0f, 0},       // nearest vertex (4, 20) of the deck
        {-49.0f, -49.0f, 1, WSURF_ROAD, -49.0f, -49.0f, 0.0f, 0.0f, 0},   // the street's corner vertex
        {139.0f, 19.0f, 1, WSURF_TERRAIN, 139.0f, 19.0f, 3.0f, 3.0f, 0},  // the field's corner vertex
        {300.0f, 0.0f, 1, WSURF_NONE, 300.0f, 0.0f, 0.0f, 3.0f, 0},       // a reference, but no ground there
    };
    for (const auto& c : cases) {
        spawn_support out;
        EXPECT_EQ(wstart_spawn_support(&s.sc, c.x, c.y, c.explicit_point, &out), c.kind) << c.x;
        EXPECT_EQ(out.kind, c.kind);
        EXPECT_FLOAT_EQ(out.x, c.sx) << c.x;
        EXPECT_FLOAT_EQ(out.y, c.sy) << c.x;
        EXPECT_FLOAT_EQ(out.z, c.z) << c.x;
        EXPECT_FLOAT_EQ(out.reference, c.reference) << c.x;
        EXPECT_EQ(out.heading_found, c.heading_found);
    }
    // From a focus the nearest flat road triangle's centroid is the point,
    // its mean height the reference and its longest edge the heading: the
    // deck's triangles are nearer (3, 15) than any of the street's.
    spawn_support out;
    ASSERT_EQ(wstart_spawn_support(&s.sc, 3.0f, 15.0f, 0, &out), WSURF_ROAD);
    EXPECT_NEAR(out.x, -4.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(out.y, 20.0f / 3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(out.z, 10.0f);
    EXPECT_FLOAT_EQ(out.reference, 10.0f);
    EXPECT_EQ(out.heading_found, 1);
    EXPECT_NEAR(std::fabs(std::tan(out.heading)), 40.0f / 8.0f, 1e-4f);  // along the diagonal
}

// Without road or terrain there is no vertex and no surface: no support,
// and the answer keeps the asked point with reference 0.
TEST(SpawnSupport, NothingToStandOn) {
    Scene s;
    s.quad(-10, -10, 10, 10, 0.0f, MESH_SCENERY, SCEN_BUILDING);
    s.quad(-10, -10, 10, 10, 0.0f, MESH_SKY);
    world_ground_grid_activate(nullptr);
    for (int explicit_point : {0, 1}) {
        spawn_support out;
        EXPECT_EQ(wstart_spawn_support(&s.sc, 1.0f, 2.0f, explicit_point, &out), WSURF_NONE);
        EXPECT_FLOAT_EQ(out.x, 1.0f);
        EXPECT_FLOAT_EQ(out.y, 2.0f);
        EXPECT_FLOAT_EQ(out.reference, 0.0f);
    }
    scene empty = {};
    spawn_support out;
    EXPECT_EQ(wstart_spawn_support(&empty, 0, 0, 0, &out), WSURF_NONE);
    EXPECT_EQ(wstart_spawn_support(nullptr, 0, 0, 1, &out), WSURF_NONE);
    // Only terrain: the focus search falls back to it.
    Scene t;
    t.quad(0, 0, 10, 10, 2.0f, MESH_TERRAIN);
    ASSERT_EQ(wstart_spawn_support(&t.sc, 50.0f, 50.0f, 0, &out), WSURF_TERRAIN);
    EXPECT_FLOAT_EQ(out.z, 2.0f);
}

// The data's own keys are the sunrise ones; the chosen sky replaces them on
// sky meshes only.
TEST(WorldSummary, SkyKeysFollowTheChosenSky) {
    for (int32_t sky : {-1, 0, 1, 2, 3}) {
        Scene s;
        s.quad(0, 0, 1, 1, 50, MESH_SKY)->texture_key = WORLD_SKY_DOME_KEYS[0];
        s.quad(0, 0, 1, 1, 50, MESH_SKY)->texture_key = WORLD_SKY_CAP_KEYS[0];
        s.quad(0, 0, 1, 1, 0, MESH_ROAD)->texture_key = WORLD_SKY_DOME_KEYS[0];
        s.quad(0, 0, 1, 1, 50, MESH_SKY)->texture_key = 0x12345678u;
        world_resident_set_sky(&s.sc, sky);
        int k = sky >= 0 && sky <= 2 ? sky : 0;
        EXPECT_EQ(s.sc.items[0].texture_key, WORLD_SKY_DOME_KEYS[k]) << sky;
        EXPECT_EQ(s.sc.items[1].texture_key, WORLD_SKY_CAP_KEYS[k]) << sky;
        EXPECT_EQ(s.sc.items[2].texture_key, WORLD_SKY_DOME_KEYS[0]) << sky;
        EXPECT_EQ(s.sc.items[3].texture_key, 0x12345678u) << sky;
        world_resident_set_sky(&s.sc, sky);  // a second pass changes nothing
        EXPECT_EQ(s.sc.items[0].texture_key, WORLD_SKY_DOME_KEYS[k]) << sky;
    }
    EXPECT_EQ(WORLD_SKY_DOME_KEYS[2], 0x8A9A05CFu);
    EXPECT_EQ(WORLD_SKY_CAP_KEYS[1], 0x3E6947EAu);
}

// Categories and scenery classes counted over every mesh; the lines in
// their order, classes that occur only, at most three prop samples.
TEST(WorldSummary, CountsAndLines) {
    const struct {
        int32_t category;
        uint8_t cls;
        const char* name;
    } meshes[] = {
        {MESH_ROAD, SCEN_NONE, "ROAD"},        {MESH_ROAD, SCEN_TERRAIN, "TRN_ROAD"},
        {MESH_TERRAIN, SCEN_TERRAIN, "TRN_A"}, {MESH_SCENERY, SCEN_BUILDING, "XB_A"},
        {MESH_SCENERY, SCEN_PROP, "XO_P1"},    {MESH_SCENERY, SCEN_PROP, "XO_P2"},
        {MESH_SCENERY, SCEN_PROP, "XO_P3"},    {MESH_SCENERY, SCEN_PROP, "XO_P4"},
        {MESH_SKY, SCEN_NONE, "SKY"},          {MESH_WALL, SCEN_OTHER, "WALL"},
    };
    world* w = (world*)calloc(1, sizeof(world));
    scene* sc = &w->neighborhood.scene;
    float x = 0;
    for (const auto& m : meshes) {
        const float v[9] = {x, 0, 0, x + 2, 0, 1, x, 3, 0};
        const uint16_t idx[3] = {0, 1, 2};
        ASSERT_NE(fx_mesh_add(sc, v, 3, idx, 3, m.name, m.cls, m.category), nullptr);
        x += 10;
    }
    snprintf(sc->items[4].model_name, sizeof sc->items[4].model_name, "BOLLARD_MODEL");
    w->neighborhood.region_count = 2;
    world_counts c;
    wstart_count(sc, &c);
    EXPECT_EQ(c.meshes, 10);
    EXPECT_EQ(c.road, 2);
    EXPECT_EQ(c.terrain, 1);
    EXPECT_EQ(c.other, 7);
    EXPECT_EQ(c.named, 8);
    const int32_t classes[8] = {2, 2, 1, 4, 0, 0, 0, 1};
    for (int k = 0; k < 8; k++) EXPECT_EQ(c.classes[k], classes[k]) << k;

    testing::internal::CaptureStdout();
    wstart_print_summary(w);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "loaded 10 submeshes from 2 region(s)\n"
              "terrain texture TRN_GRASSC: -\n"
              "categories: road=2 terrain=1 other=7\n"
              "scenery: 8/10 named (80.0%)  TERRAIN=2  BUILDING=1  PROP=4  OTHER=1\n"
              "  join sample: XO_P1                      [BOLLARD_MODEL]  bbox X[40.0..42.0] Y[0.0..3.0] Z[0.0..1.0]\n"
              "  join sample: XO_P2                      [-]  bbox X[50.0..52.0] Y[0.0..3.0] Z[0.0..1.0]\n"
              "  join sample: XO_P3                      [-]  bbox X[60.0..62.0] Y[0.0..3.0] Z[0.0..1.0]\n");
    // An empty world prints zeroes, no class and no sample.
    kz_free_scene(sc);
    w->neighborhood.ground_texture_present = 1;
    testing::internal::CaptureStdout();
    wstart_print_summary(w);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "loaded 0 submeshes from 2 region(s)\n"
              "terrain texture TRN_GRASSC: ok\n"
              "categories: road=0 terrain=0 other=0\n"
              "scenery: 0/0 named (0.0%)\n");
    free(w);
}

// The vertex bounds of a 400 m square road give 10 m cells.
TEST(DenseCentre, Rule) {
    const struct {
        const char* what;
        std::vector<float> scenery;  // first vertices, x y pairs
        float x, y;
    } cases[] = {
        {"one full cell", {12, 13, 15, 18, 11, 11, 255, 255}, 15.0f, 15.0f},
        {"ties go to the lower x cell", {255, 5, 255, 6, 5, 255, 5, 256}, 5.0f, 255.0f},
        {"ties in one x column go to the lower y cell", {105, 305, 105, 15, 105, 306, 105, 16}, 105.0f, 15.0f},
        {"the far edge is the last cell", {400, 400, 400, 400, 5, 5}, 395.0f, 395.0f},
        {"no scenery: the mean of every vertex", {}, 200.0f, 200.0f},
    };
    for (const auto& c : cases) {
        Scene s;
        s.quad(0, 0, 400, 400, 0, MESH_ROAD);
        for (size_t i = 0; i + 1 < c.scenery.size(); i += 2) s.scenery_at(c.scenery[i], c.scenery[i + 1]);
        if (c.scenery.empty()) s.quad(0, 0, 400, 400, 0, MESH_TERRAIN);
        float out[2];
        wstart_dense_centre(&s.sc, out);
        EXPECT_FLOAT_EQ(out[0], c.x) << c.what;
        EXPECT_FLOAT_EQ(out[1], c.y) << c.what;
    }
}

// A cell side of 0.001 m or less falls back to the mean of every vertex; a
// scene without vertices gives the origin; NaN coordinates never index
// outside the grid.
TEST(DenseCentre, DegenerateBounds) {
    {
        Scene s;  // 0.04 m wide: a cell of 0.001 m
        s.quad(0, 0, 0.04f, 400, 0, MESH_ROAD);
        s.scenery_at(0.04f, 10, 0.0f);
        float out[2];
        wstart_dense_centre(&s.sc, out);
        EXPECT_NEAR(out[0], 0.04 * 5 / 7, 1e-6);
        EXPECT_NEAR(out[1], (400.0 * 2 + 10 * 2 + 9) / 7, 1e-4);
    }
    {
        Scene s;  // slightly wider: the grid decides
        s.quad(0, 0, 0.08f, 400, 0, MESH_ROAD);
        s.scenery_at(0.0f, 395);
        float out[2];
        wstart_dense_centre(&s.sc, out);
        EXPECT_NEAR(out[1], 395.0f, 1e-4f);
    }
    {
        scene empty = {};
        float out[2] = {7, 7};
        wstart_dense_centre(&empty, out);
        EXPECT_EQ(out[0], 0.0f);
        EXPECT_EQ(out[1], 0.0f);
    }
    {
        Scene s;
        s.quad(0, 0, 400, 400, 0, MESH_ROAD);
        s.scenery_at(NAN, NAN);
        float out[2];
        wstart_dense_centre(&s.sc, out);  // must not crash; the NaN lands in the first cell
        SUCCEED();
    }
}

// The obstacles of the legacy path: one per building, indexed, owned by the
// start-up record until released.
TEST(LegacyWalls, CollectedAndReleased) {
    Scene s;
    s.quad(-50, -50, 50, 50, 0, MESH_ROAD, SCEN_NONE, "TRN_ROAD");
    fx_mesh_box(&s.sc, 10, 10, 0, 20, 20, 12, "XB_TOWER", SCEN_BUILDING);
    fx_mesh_box(&s.sc, -20, 10, 0, -10, 20, 12, "XB_SHOP", SCEN_BUILDING);
    world_start ws = {};
    ASSERT_EQ(wstart_legacy_walls(&ws, &s.sc), 1);
    ASSERT_EQ(ws.wall_count, 2);
    EXPECT_EQ(ws.wall_meshes[0], 1);
    EXPECT_EQ(ws.wall_meshes[1], 2);
    EXPECT_FLOAT_EQ(ws.wall_boxes[0], 10.0f);
    EXPECT_FLOAT_EQ(ws.wall_boxes[3], 20.0f);
    EXPECT_FLOAT_EQ(ws.wall_bands[1], 12.0f);
    wstart_release(&ws);
    EXPECT_EQ(ws.wall_boxes, nullptr);
    EXPECT_EQ(ws.wall_count, 0);
    scene empty = {};  // nothing to collect still succeeds
    ASSERT_EQ(wstart_legacy_walls(&ws, &empty), 1);
    EXPECT_EQ(ws.wall_count, 0);
    wstart_release(&ws);
}

// The sample city has three districts and neither "UC" nor "IP": the route
// runs from the first to the last; a city of one district runs no test.
TEST(GpsTest, SampleCityRoute) {
    std::string data = fx_temp_dir("gps");
    ASSERT_TRUE(fx_sample_data_write(data));
    world* w = (world*)calloc(1, sizeof(world));
    std::string tracks = data + "/TRACKS";
    world_load_request req = {1, 64.0f, 248.0f, 1400.0f, -1};
    testing::internal::CaptureStdout();
    int32_t meshes = world_load_ex(w, tracks.c_str(), "STREAML4RA", &req);
    testing::internal::GetCapturedStdout();
    ASSERT_GT(meshes, 0);
    ASSERT_GT(w->city.district_count, 1);
    const district& a = w->city.districts[0];
    const district& b = w->city.districts[w->city.district_count - 1];
    std::vector<int32_t> nodes(WSTART_GPS_ROUTE_NODES);
    float length = 0;
    int32_t expected = world_route(w, world_nav_nearest(w, a.centroid_x, a.centroid_y),
                                   world_nav_nearest(w, b.centroid_x, b.centroid_y), nodes.data(),
                                   WSTART_GPS_ROUTE_NODES, &length);
    ASSERT_GT(expected, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(wstart_gps_test(w), expected);
    std::string out = testing::internal::GetCapturedStdout();
    char head[160];
    snprintf(head, sizeof head, "GPS test %s (%s) -> %s (%s): %d nodes, %.0f m, ", a.code, world_district_name(a.code),
             b.code, world_district_name(b.code), expected, length);
    EXPECT_EQ(out.rfind(head, 0), 0u) << out << "\n" << head;
    EXPECT_EQ(out.substr(out.size() - 4), " ms\n") << out;

    // The scripted definitions beside the region bundle.
    testing::internal::CaptureStdout();
    EXPECT_EQ(wstart_print_scripted(w, tracks.c_str()), 2);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "scripted entity defs: 2  [definitions only - no placement in data]\n"
              "  ZCS_TRAFFIC_LIGHT        5c0a1e01     0.8 x   0.8 x   4.5\n"
              "  ZCV_PARKED_VAN           5c0a1e02     5.0 x   2.0 x   2.2\n");

    int32_t districts = w->city.district_count;
    w->city.district_count = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(wstart_gps_test(w), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    w->city.district_count = districts;
    world_ground_grid_activate(nullptr);
    world_neighborhood_free(w);
    world_city_free(w);
    free(w);
    fx_remove_tree(data);
}

}  // namespace

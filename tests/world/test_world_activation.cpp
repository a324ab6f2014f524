// The world's load entry points and the activation of a ground grid: the
// order of their steps (zeroed record, neighbourhood, active grid and
// physics hooks, city part also after a failed load), on small folders and
// on the sample city.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fx_chunk.h"
#include "fx_city.h"
#include "fx_registry.h"
#include "physics/physics.h"
#include "world/world.h"

namespace {

struct World {
    world* w = (world*)std::calloc(1, sizeof(world));
    std::string out, err;
    ~World() {
        world_neighborhood_free(w);
        world_city_free(w);
        std::free(w);
    }
    int32_t load(const std::string& tracks, const char* bundle, const world_load_request* request) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int32_t n = request ? world_load_ex(w, tracks.c_str(), bundle, request) : world_load(w, tracks.c_str(), bundle);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return n;
    }
};

bool all_zero(const void* p, size_t n) {
    const uint8_t* b = (const uint8_t*)p;
    for (size_t i = 0; i < n; i++)
        if (b[i]) return false;
    return true;
}

const std::string& sample_tracks() {
    static std::string tracks = [] {
        std::string dir = fx_temp_dir("activation-sample");
        EXPECT_TRUE(fx_sample_data_write(dir));
        return dir + "/TRACKS";
    }();
    return tracks;
}

TEST(WorldActivation, ActivatingAGridInstallsTheHooksAndNullClearsThem) {
    ground_grid grid{};
    world_ground_grid_activate(&grid);
    EXPECT_EQ(g_active_grid.load(), &grid);
    EXPECT_EQ(g_phys_prop_impact_hook, world_prop_impact);
    EXPECT_EQ(g_phys_wall_buried_hook, world_wall_buried);
    world_ground_grid_activate(nullptr);
    EXPECT_EQ(g_active_grid.load(), &g_empty_grid);
    EXPECT_EQ(g_phys_prop_impact_hook, nullptr);
    EXPECT_EQ(g_phys_wall_buried_hook, nullptr);
    // Freeing the active grid clears them as well.
    world_ground_grid_activate(&grid);
    world_ground_grid_free(&grid);
    EXPECT_EQ(g_active_grid.load(), &g_empty_grid);
    EXPECT_EQ(g_phys_prop_impact_hook, nullptr);
}

// A missing name loads nothing, but the record is zeroed (without freeing
// what it held) and its empty grid becomes the active one with the hooks.
TEST(WorldActivation, NullNamesZeroTheRecordAndStillActivate) {
    struct ncase {
        const char* tracks;
        const char* bundle;
        bool ex;
    };
    const ncase cases[] = {{"/x", nullptr, false}, {nullptr, "STREAML4RA", false}, {nullptr, nullptr, true},
                           {"/x", nullptr, true}};
    for (const ncase& c : cases) {
        world* w = (world*)std::malloc(sizeof(world));
        std::memset(w, 0x5A, sizeof(world));
        world_ground_grid_activate(nullptr);
        world_load_request req = {1, 0, 0, 100, 0};
        int32_t n = c.ex ? world_load_ex(w, c.tracks, c.bundle, &req) : world_load(w, c.tracks, c.bundle);
        EXPECT_EQ(n, 0);
        EXPECT_TRUE(all_zero(w, sizeof(world)));
        EXPECT_EQ(g_active_grid.load(), &w->neighborhood.grid);
        EXPECT_EQ(g_phys_prop_impact_hook, world_prop_impact);
        EXPECT_EQ(g_phys_wall_buried_hook, world_wall_buried);
        world_ground_grid_free(&w->neighborhood.grid);  // the active grid goes: hooks cleared
        EXPECT_EQ(g_phys_wall_buried_hook, nullptr);
        std::free(w);
    }
    EXPECT_EQ(world_load(nullptr, "/x", "STREAML4RA"), 0);
    EXPECT_EQ(world_load_ex(nullptr, "/x", "STREAML4RA", nullptr), 0);
}

// A bundle that cannot be read gives 0 meshes; the city part is built from
// the tracks folder all the same.
TEST(WorldActivation, AnUnreadableBundleStillGetsItsCity) {
    std::string dir = fx_temp_dir("activation");
    std::string tracks = dir + "/TRACKS";
    fx_bytes route;
    std::vector<float> line = fx_polyline({0, 0, 300, 0}, 10);
    fx_route_paths(&route, line.data(), line.size() / 2);
    ASSERT_TRUE(fx_write_file(tracks + "/ROUTESNONE/Paths4100.bin", route));
    testing::internal::CaptureStdout();
    world_collision_init_source(WORLD_COLLISION_LEGACY);
    testing::internal::GetCapturedStdout();
    World a;
    EXPECT_EQ(a.load(tracks, "STREAMNONE", nullptr), 0);
    EXPECT_NE(a.err.find("cannot read " + tracks + "/STREAMNONE.BUN"), std::string::npos) << a.err;
    EXPECT_EQ(a.w->neighborhood.scene.count, 0);
    EXPECT_EQ(a.w->city.node_count, 31);
    EXPECT_EQ(g_active_grid.load(), &a.w->neighborhood.grid);
    EXPECT_EQ(g_phys_prop_impact_hook, world_prop_impact);
    testing::internal::CaptureStdout();
    world_collision_init_source(WORLD_COLLISION_BUNDLE);
    testing::internal::GetCapturedStdout();
    fx_remove_tree(dir);
}

// The sample city as the program loads it: the open world (instance world
// around a centre) and the legacy world; the neighbourhood's own grid is the
// active one, so the fast ground queries serve its scene.
TEST(WorldActivation, LoadsTheSampleCity) {
    const std::string& tracks = sample_tracks();
    struct scase {
        const char* what;
        bool request;
        int32_t events;
    };
    const scase cases[] = {{"open world", true, 3}, {"legacy world", false, 3}};
    for (const scase& c : cases) {
        SCOPED_TRACE(c.what);
        World a;
        world_load_request req = {1, 400, 0, 1400, -1};
        int32_t n = a.load(tracks, "STREAML4RA", c.request ? &req : nullptr);
        EXPECT_GT(n, 400) << a.err;
        EXPECT_EQ(n, a.w->neighborhood.scene.count);
        EXPECT_EQ(a.w->neighborhood.request_x, c.request ? 400.0f : 0.0f);
        EXPECT_EQ(a.w->neighborhood.request_radius, c.request ? 1400.0f : 0.0f);
        EXPECT_EQ(g_active_grid.load(), &a.w->neighborhood.grid);
        EXPECT_EQ(a.w->neighborhood.grid.meshes, a.w->neighborhood.scene.items);
        EXPECT_EQ(g_phys_wall_buried_hook, world_wall_buried);
        EXPECT_EQ(a.w->city.node_count, 948);
        EXPECT_EQ(a.w->city.event_count, c.events);
        EXPECT_EQ(a.w->city.district_count, 3);
        float z = 0;
        EXPECT_EQ(world_ground_at(&a.w->neighborhood.scene, 100, 0, 20, &z), WSURF_ROAD);
        EXPECT_NE(a.out.find("districts: 3 area codes"), std::string::npos);
        // Loading into the same record again: the caller frees first.
        world_neighborhood_free(a.w);
        world_city_free(a.w);
        EXPECT_EQ(g_active_grid.load(), &g_empty_grid);
        EXPECT_EQ(g_phys_prop_impact_hook, nullptr);
        EXPECT_EQ(a.load(tracks, "STREAML4RA", c.request ? &req : nullptr), n);
    }
}

}  // namespace

// Traffic and loop racers in the sample city, from the written sample data:
// the road network of its ROUTES folders, and a scripted run in the order
// the driver's fixed step calls the AI (following, driving, the stuck test,
// contacts, and the traffic update every 30 steps).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "ai/ai.h"
#include "fx_ai_city.h"
#include "fx_roads.h"
#include "fx_world.h"
#include "sample_layout.h"
#include "world/world.h"

namespace {

struct City : ::testing::Test {
    static fx_ai_city city;
    static void SetUpTestSuite() { ASSERT_TRUE(fx_ai_city_load(&city, "ai_city")); }
    static void TearDownTestSuite() { fx_ai_city_free(&city); }
};
fx_ai_city City::city;

TEST_F(City, RoadNetworkCoversTheStreets) {
    const ai_roads* r = &city.roads;
    int32_t want = 0;
    for (const fx_city_roads_file& f : fx_city_roads()) want += f.nodes;
    EXPECT_EQ(r->node_count, want);
    EXPECT_EQ(fx_sample_road_folders().size(), 2u);
    ASSERT_NE(r->cell_offsets, nullptr);
    // Every node lies on a road surface of the city, on a street or avenue line.
    for (int32_t i = 0; i < r->node_count; i++) {
        float x = r->points[2 * i], y = r->points[2 * i + 1], z;
        EXPECT_EQ(world_ground_at(city.env.sc, x, y, fx_city_ground_z(x, y) + 0.5f, &z), WSURF_ROAD) << i;
        EXPECT_NEAR(z, fx_city_ground_z(x, y), 0.3f);
        EXPECT_FLOAT_EQ(r->half_widths[i], FX_CITY_ROAD_HALF);
    }
}

TEST_F(City, TrafficDrivesTheCityWithoutLeavingTheRoadOrOverlapping) {
    // The player stands on the outer westbound lane of the middle avenue.
    static fx_ai_traffic t;
    ASSERT_EQ(fx_ai_traffic_start(&city, &t, 500.0f, 206.0f, 3.1415927f), 18);
    int32_t spawned = 0;
    for (const traffic_slot& s : t.slots) spawned += s.active;
    EXPECT_EQ(spawned, 18);
    int32_t off_road = 0, overlaps = 0;
    for (int32_t tick = 0; tick < 3600 && off_road <= 5; tick++) {
        fx_ai_traffic_tick(&city, &t);
        for (int32_t i = 0; i < AI_TRAFFIC_SLOTS; i++) {
            if (!t.slots[i].active) continue;
            const ai_car& c = t.cars[i];
            float z;
            wsurf_kind k = world_ground_at(city.env.sc, c.pos[0], c.pos[1], c.pos[2], &z);
            if (k != WSURF_ROAD) {
                off_road++;
                ADD_FAILURE() << "tick " << tick << " slot " << i << " at " << c.pos[0] << " " << c.pos[1]
                              << " kind " << k;
            }
            for (int32_t j = 0; j < i; j++)
                if (t.slots[j].active && phys_ai_overlap(&c, &t.cars[j])) overlaps++;
            if (phys_ai_overlap(&c, &t.player)) overlaps++;
        }
    }
    EXPECT_EQ(off_road, 0);
    EXPECT_EQ(overlaps, 0);
    // Eighteen cars for a minute: most of them drive most of the time.
    EXPECT_GT(t.travelled, 18.0 * 60.0 * 4.0);
    EXPECT_LT(t.stuck_retired, 6);
    std::printf("traffic: %.0f m driven, %d respawns, %d stuck\n", t.travelled, t.respawns, t.stuck_retired);
}

TEST_F(City, LoopRacersLapTheCityLoop) {
    ai_path loop = {};
    ai_car cars[AI_TRAFFIC_SLOTS];
    fx_ai_city_cars(cars);
    float player[3] = {500.0f, 25.0f, fx_city_ground_z(500, 25)}, heading = 0.0f;
    int32_t start = -1;
    std::string loop_name = fx_sample_loop_name();
    ASSERT_EQ(load_circuit(city.dir.c_str(), loop_name.c_str(), city.env.sc, &loop, cars, player, &heading, &start,
                           500.0f, 25.0f),
              4);
    EXPECT_EQ(start, 0);
    // The player's progress moves on at a racer's pace, so the rubber band
    // holds them near it.
    for (int32_t tick = 0; tick < 60 * 120; tick++) {
        int32_t reference = (int32_t)((float)tick / (60.0f * 11.0f) * (float)loop.count);
        for (int i = 0; i < 4; i++) {
            ai_step(&cars[i], i, &loop, city.env.sc, start, reference);
            float z;
            ASSERT_EQ(world_ground_at(city.env.sc, cars[i].pos[0], cars[i].pos[1], cars[i].pos[2], &z), WSURF_ROAD)
                << tick << " " << i << " " << cars[i].pos[0] << " " << cars[i].pos[1];
            ASSERT_LT(std::hypot(cars[i].pos[0] - 500.0f, cars[i].pos[1] - 100.0f), 90.0f);
        }
    }
    for (int i = 0; i < 4; i++) EXPECT_GE(cars[i].lap, 8) << i;
    std::free(loop.points);
}

}  // namespace

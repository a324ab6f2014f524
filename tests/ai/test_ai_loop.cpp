// Loop racers: loading and placing, the rubber band, laps, and a few laps
// driven on a flat loop.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "ai_test_world.h"
#include "fx_chunk.h"
#include "fx_registry.h"
#include "fx_roads.h"

namespace {

// Holds one temporary directory per test. The destructor removes the tree, so it also goes when a
// failed ASSERT leaves the test early.
struct loop_dir {
    std::string dir = fx_temp_dir("ai_loop");
    ~loop_dir() { fx_remove_tree(dir); }
    // Writes the points as a route file under TRACKS. The loaders are handed dir alone, so they
    // must add that folder themselves. A failed ASSERT here returns from put only; the calling
    // test carries on and then fails at its load.
    void put(const std::string& name, const std::vector<float>& xy) {
        fx_bytes b;
        fx_route_paths(&b, xy.data(), xy.size() / 2);
        ASSERT_TRUE(fx_write_file(dir + "/TRACKS/" + name, b));
    }
};

// Gives n corners counter-clockwise from (r, 0), without repeating the first at the end. Node k
// therefore sits at angle 2 pi k / n, and the last edge back to node 0 is implied.
std::vector<float> polygon(int n, float r) {
    std::vector<float> xy;
    for (int i = 0; i < n; i++) {
        float a = 6.2831853f * (float)i / (float)n;
        xy.push_back(r * std::cos(a));
        xy.push_back(r * std::sin(a));
    }
    return xy;
}

TEST(AiLoop, GridPlacesFourRacersAheadOfTheStart) {
    ai_path p = {};
    std::vector<float> xy = polygon(5, 50);
    p.points = xy.data();
    p.count = 5;
    ai_car cars[4];
    // Stale values on purpose: ai_grid has to reset both ready and lap to 0.
    for (ai_car& c : cars) c = ai_test_car(0, 0), c.ready = 1, c.lap = 3;
    ai_grid(&p, nullptr, cars, 3, 2.0f);
    // Racer i stands 2(i + 1) nodes past the start, wrapped: from start 3 of 5 that is 5, 7, 9 and
    // 11 modulo 5. Progress counts from the start node, so racer 2 on node 4 has (4 + 5 - 3) % 5 =
    // 1.
    const int32_t nodes[4] = {0, 2, 4, 1};
    const float colour[4][3] = {{0.15f, 0.4f, 0.95f}, {0.2f, 0.8f, 0.35f}, {0.95f, 0.8f, 0.15f}, {0.85f, 0.2f, 0.8f}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(cars[i].node, nodes[i]);
        EXPECT_EQ(cars[i].progress, (nodes[i] + 5 - 3) % 5);
        EXPECT_FLOAT_EQ(cars[i].pos[0], xy[2 * nodes[i]]);
        // Without a scene to find the ground in, the height argument is used.
        EXPECT_FLOAT_EQ(cars[i].pos[2], 2.0f);
        int32_t nx = (nodes[i] + 1) % 5;
        EXPECT_NEAR(cars[i].heading,
                    std::atan2(xy[2 * nx + 1] - xy[2 * nodes[i] + 1], xy[2 * nx] - xy[2 * nodes[i]]), 1e-6f);
        EXPECT_NEAR(cars[i].speed, (0.66f + 0.027f * i) * 1.0166667f, 1e-6f);
        EXPECT_EQ(cars[i].lap, 0);
        EXPECT_EQ(cars[i].ready, 0);
        for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(cars[i].colour[k], colour[i][k]);
    }
}

TEST(AiLoop, LoadingNeedsMoreThanFourNodes) {
    loop_dir d;
    d.put("FOUR.bin", polygon(4, 50));
    d.put("FIVE.bin", polygon(5, 50));
    ai_path p = {};
    ai_car cars[4] = {};
    float player[3] = {60, 0, 0}, heading = 0;
    int32_t start = -1;
    EXPECT_EQ(load_circuit(d.dir.c_str(), "FOUR.bin", nullptr, &p, cars, player, &heading, &start, 60, 0), 0);
    EXPECT_EQ(p.points, nullptr);
    // A null player position is refused with 0; a successful load returns the number of racers
    // placed.
    EXPECT_EQ(load_roaming_circuit(d.dir.c_str(), "FIVE.bin", nullptr, &p, cars, nullptr, &start), 0);
    EXPECT_EQ(load_roaming_circuit(d.dir.c_str(), "FIVE.bin", nullptr, &p, cars, player, &start), 4);
    // The player at (60, 0) is nearest to node 0 at (50, 0), and the first racer goes two nodes
    // on.
    EXPECT_EQ(start, 0);
    EXPECT_EQ(p.count, 5);
    EXPECT_EQ(cars[0].node, 2);
    // The loaded points belong to the caller, who releases them with free.
    free(p.points);
}

TEST(AiLoop, CircuitPutsThePlayerOnTheGroundFacingTheLoop) {
    loop_dir d;
    d.put("LOOP.bin", polygon(8, 100));
    ai_test_world tw;
    tw.road(-200, -200, 200, 200, 1.25f);
    tw.finish();
    struct row {
        float x, y;
        int32_t start, faces;
    } rows[] = {
        {90, 5, 0, 0},    // 10.1 m from node 0: faces node 0
        {100, 2, 0, 1},   // within 3 m of node 0: faces node 1
        {0, -95, 6, 6},   // nearest node 6 (0, -100)
    };
    // Height 1 and heading 9 differ from every expected result, so the load has to overwrite both:
    // the height with the road's 1.25, the heading with the direction to the faced node.
    for (const row& r : rows) {
        ai_path p = {};
        ai_car cars[4] = {};
        float player[3] = {0, 0, 1.0f}, heading = 9;
        int32_t start = -1;
        ASSERT_EQ(load_circuit(d.dir.c_str(), "LOOP.bin", &tw.sc, &p, cars, player, &heading, &start, r.x, r.y), 4);
        EXPECT_EQ(start, r.start);
        EXPECT_FLOAT_EQ(player[0], r.x);
        EXPECT_FLOAT_EQ(player[1], r.y);
        EXPECT_FLOAT_EQ(player[2], 1.25f);
        const float* f = p.points + 2 * r.faces;
        EXPECT_NEAR(heading, std::atan2(f[1] - r.y, f[0] - r.x), 1e-6f);
        EXPECT_EQ(cars[0].node, (r.start + 2) % 8);
        EXPECT_FLOAT_EQ(cars[0].pos[2], 1.25f);
        free(p.points);
    }
}

// Ten nodes: a straight along y = 0 to (200, 0), a right angle there, and
// back round a rectangle.
const std::vector<float> k_ten = {0,   0,   100, 0,    200, 0,  200,  100, 100, 100,
                                  0,   100, -100, 100, -100, 50, -100, 0,   -50, 0};

// The racer's target speed shows in its pedal: a car 1 % faster than the
// target brakes, one 1 % slower does not.
void expect_pace(float x, int32_t node, int32_t index, int32_t progress, int32_t lap, int32_t reference, float want) {
    ai_path p = {const_cast<float*>(k_ten.data()), 10};
    for (float scale : {1.01f, 0.99f}) {
        // Each pass needs a fresh car, as a step changes its state.
        ai_car c = ai_test_car(x, 0, 0, 0, want * scale);
        ai_motion_init(&c, nullptr);
        c.node = node;
        c.progress = progress;
        c.lap = lap;
        ai_step(&c, index, &p, nullptr, 0, reference);
        EXPECT_EQ(c.braking, scale > 1.0f ? 1 : 0) << x << " " << node << " " << reference << " " << want;
    }
}

TEST(AiLoop, PaceFromIndexBendAndRubberBand) {
    const float base = 0.68f * 1.0166667f;
    expect_pace(10, 1, 0, 0, 0, 0, base);                             // level with the player
    expect_pace(10, 1, 3, 0, 0, 0, (0.68f + 0.045f) * 1.0166667f);  // the fourth racer is faster
    // The car is nearest to node 1, yet the expected pace has no rubber band part: it comes from
    // the progress stored before the step, here 0, and not from the updated one.
    expect_pace(110, 2, 0, 0, 0, 0, base * 0.4f);                     // a right angle after the node
    expect_pace(10, 1, 0, 0, 0, 4, base * 1.18f);                     // exactly 0.4 laps behind
    expect_pace(10, 1, 0, 0, 0, 9, base * 1.18f);                     // further behind: no more
    expect_pace(10, 1, 0, 0, 0, 2, base * 1.09f);                     // 0.2 laps behind
    expect_pace(10, 1, 0, 0, 1, 10, base);                            // a lap counts n nodes
    expect_pace(10, 1, 0, 4, 0, 0, base * 0.82f);                     // 0.4 laps ahead
    expect_pace(10, 1, 0, 0, 3, 0, base * 0.82f);                     // far ahead
}

TEST(AiLoop, NextNodeWithinSixMetresAndLaps) {
    ai_path p = {const_cast<float*>(k_ten.data()), 10};
    ai_car c = ai_test_car(95, 0, 0, 0, 0.1f);
    ai_motion_init(&c, nullptr);
    c.node = 1;
    ai_step(&c, 0, &p, nullptr, 0, 0);
    EXPECT_EQ(c.node, 2);  // closer than 6 m: the next node
    EXPECT_EQ(c.progress, 1);

    // From the last node over the start: a lap.
    ai_car d = ai_test_car(-4, 0, 0, 0, 0.1f);
    ai_motion_init(&d, nullptr);
    d.node = 0;
    d.progress = 9;
    ai_step(&d, 0, &p, nullptr, 0, 0);
    EXPECT_EQ(d.progress, 0);
    EXPECT_EQ(d.lap, 1);
    // Backwards over it: no lap is taken away.
    ai_car e = ai_test_car(-45, 0, 0, 3.1415927f, 0.1f);
    ai_motion_init(&e, nullptr);
    // Progress follows the node nearest to the car, not the one it drives to. At x = -45 that is
    // node 9, 5 m away, although the target is node 8.
    e.node = 8;
    e.progress = 0;
    e.lap = 1;
    ai_step(&e, 0, &p, nullptr, 0, 0);
    EXPECT_EQ(e.progress, 9);
    EXPECT_EQ(e.lap, 1);
    // Progress counts from the start node.
    ai_car f = ai_test_car(100, 1, 0, 0, 0.1f);
    ai_motion_init(&f, nullptr);
    // The target is node 2, 100 m off, but the nearest is node 1, so with start node 7 progress
    // becomes 4.
    f.node = 2;
    ai_step(&f, 0, &p, nullptr, 7, 0);
    EXPECT_EQ(f.progress, (1 + 10 - 7) % 10);
}

TEST(AiLoop, RacersLapAFlatLoop) {
    std::vector<float> xy = polygon(36, 200);
    ai_path p = {xy.data(), 36};
    ai_test_world tw;
    tw.road(-300, -300, 300, 300);
    tw.finish();
    ai_car cars[4] = {};
    ai_grid(&p, &tw.sc, cars, 0, 0.0f);
    // Racer 0 stands in for the player: the reference is its own count of nodes, so its gap is
    // zero and the others are drawn towards it. At about 0.69 m per tick, 3600 ticks cover some
    // 2490 m, nearly two laps of the 1255 m loop, which leaves room for the one lap asked for.
    for (int tick = 0; tick < 60 * 60; tick++)
        for (int i = 0; i < 4; i++) ai_step(&cars[i], i, &p, &tw.sc, 0, 36 * cars[0].lap + cars[0].progress);
    for (int i = 0; i < 4; i++) {
        EXPECT_GE(cars[i].lap, 1) << i;
        float r = std::hypot(cars[i].pos[0], cars[i].pos[1]);
        // The nodes lie 200 m from the centre, so this bounds how far a racer may end up inside or
        // outside the loop.
        EXPECT_NEAR(r, 200.0f, 30.0f) << i;
    }
}

}  // namespace

// Successor choice on synthetic networks, the lookahead and its cache, the
// corner geometry, the corner speed and the right-hand lane.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "ai/ai.h"
#include "ai/ai_internal.h"
#include "ai_test_roads.h"
#include "ai_test_world.h"

namespace {

int32_t next_of(const ai_roads* r, int32_t node, int32_t prev, const ai_world* w = nullptr, int32_t depth = 3) {
    float z = 0.0f;
    ai_car car = ai_test_car(0, 0);
    return traffic_next(r, w, &car, node, prev, &z, depth);
}

TEST(AiSuccessor, StraightPathTakesItsNextNode) {
    ai_test_roads t;
    t.add({fx_road_line(1, 0, 0, 90, 0, 10, 8)});
    t.index();
    EXPECT_EQ(next_of(&t.r, 3, 2), 4);
    EXPECT_EQ(next_of(&t.r, 0, -1), 1);
    // Driven backwards it keeps going backwards.
    EXPECT_EQ(next_of(&t.r, 5, 6), 4);
    // The same on the ground; the height comes back from the ground.
    ai_test_world tw;
    tw.road(-20, -20, 120, 20, 1.5f);
    ai_world* w = tw.finish();
    ai_car car = ai_test_car(0, 0, 1.5f);
    float z = 1.0f;
    EXPECT_EQ(traffic_next(&t.r, w, &car, 3, 2, &z, 3), 4);
    EXPECT_FLOAT_EQ(z, 1.5f);
    // Out of range or without a network: none.
    EXPECT_EQ(next_of(&t.r, 10, 9), -1);
    EXPECT_EQ(next_of(&t.r, -1, 2), -1);
    EXPECT_EQ(next_of(nullptr, 1, 0), -1);
}

TEST(AiSuccessor, DeadEndWithoutWayOnGivesNone) {
    ai_test_roads t;
    t.add({fx_road_line(1, 0, 0, 90, 0, 10, 8)});
    t.index();
    EXPECT_EQ(next_of(&t.r, 9, 8), -1);
    ai_test_world tw;
    tw.road(-20, -20, 120, 20);
    EXPECT_EQ(next_of(&t.r, 9, 8, tw.finish()), -1);
}

TEST(AiSuccessor, ArrivingMidPathChoosesTheDirectionAlongTheTravel) {
    // Path B along y = 10; a car arrives at its node 5 (50, 10) from a node
    // of path A below it.
    ai_test_roads t;
    t.add({fx_road_line(1, 0, 10, 100, 10, 11, 8), fx_road_line(2, 49, -20, 49, 0, 3, 8)});
    t.index();
    const int32_t n = 5, a_end = 13;  // path A: nodes 11..13, ending at (49, 0)
    ASSERT_FLOAT_EQ(t.xy(a_end)[1], 0.0f);
    // From (49, 0) the way east turns less than the way west.
    EXPECT_EQ(next_of(&t.r, n, a_end), 6);
    // From the west along the path: on; the path the car came from is not a way back.
    EXPECT_EQ(next_of(&t.r, n, 4), 6);
    EXPECT_EQ(next_of(&t.r, n, 6), 4);
}

TEST(AiSuccessor, EqualScoresTakeTheLowerNode) {
    // A road ends at (100, 0) heading east; roads leave 2 m to its left and
    // right, both a quarter turn away: equal scores.
    auto build = [](ai_test_roads* t, bool south_first) {
        fx_road end = fx_road_line(1, 10, 0, 100, 0, 10, 8);
        fx_road north = fx_road_line(2, 100, 2, 100, 42, 5, 8);
        fx_road south = fx_road_line(3, 100, -2, 100, -42, 5, 8);
        if (south_first)
            t->add({end, south, north});
        else
            t->add({end, north, south});
        t->index();
    };
    ai_test_roads a, b;
    build(&a, true);
    build(&b, false);
    int32_t ga = next_of(&a.r, 9, 8), gb = next_of(&b.r, 9, 8);
    ASSERT_GE(ga, 0);
    ASSERT_GE(gb, 0);
    EXPECT_EQ(ga, 11);  // the southern road's second node, the lower index
    EXPECT_LT(a.xy(ga)[1], 0.0f);
    EXPECT_EQ(gb, 11);
    EXPECT_GT(b.xy(gb)[1], 0.0f);
}

TEST(AiSuccessor, NearbyRoadIsDrivenBackwardsAcrossACrossing) {
    // Two stretches meeting at (100, 0); a car driving the second one
    // backwards at its first node continues onto the first one backwards.
    ai_test_roads t;
    t.add({fx_road_line(1, 0, 0, 100, 0, 11, 8), fx_road_line(2, 100, 0, 200, 0, 11, 8)});
    t.index();
    EXPECT_EQ(next_of(&t.r, 11, 12), 9);
    // And forwards from the first stretch's end onto the second.
    EXPECT_EQ(next_of(&t.r, 10, 9), 12);
}

TEST(AiSuccessor, TerrainNodeWithoutOwnWayTriesNothingElse) {
    ai_test_roads t;
    // Road 2 passes 3 m beside road 1's end, so the grid tier would find it.
    t.add({fx_road_line(1, 0, 0, 90, 0, 10, 8), fx_road_line(2, 88, 3, 138, 3, 6, 8)});
    t.index();
    ai_test_world road;
    road.road(-20, -20, 200, 20);
    EXPECT_EQ(next_of(&t.r, 9, 8, road.finish()), 11);
    ai_test_world grass;
    grass.terrain(80, -20, 95, 20);
    grass.road(-20, -20, 80, 20);
    grass.road(95, -20, 200, 20);
    EXPECT_EQ(next_of(&t.r, 9, 8, grass.finish()), -1);
    // Its own road on terrain is still driven.
    EXPECT_EQ(next_of(&t.r, 8, 7, &grass.w), 9);
}

TEST(AiSuccessor, AuthoredJoinReplacesAWayThatDeadEnds) {
    // Road 1: (0,0) .. (50,0); road 2 leaves north-east of its point 3.
    std::vector<fx_road> roads = {fx_road_line(1, 0, 0, 50, 0, 6, 8), fx_road_line(2, 40, 10, 40, 60, 6, 8)};
    std::vector<fx_road_join> ahead = {{1, 3, 2, 0}};
    ai_test_roads t;
    t.add(roads, &ahead);
    t.index();
    ASSERT_EQ(t.r.has_joins, 1);
    // Tier 1 would go on to node 4, which ends at node 5 within three edges.
    EXPECT_EQ(next_of(&t.r, 3, 2), 6);
    EXPECT_EQ(next_of(&t.r, 3, 2, nullptr, 0), 4);  // no look ahead: the own road
    // A join the car cannot take (behind it): the own road after all.
    std::vector<fx_road> back = {fx_road_line(1, 0, 0, 50, 0, 6, 8), fx_road_line(2, 10, 10, 10, 60, 6, 8)};
    ai_test_roads u;
    u.add(back, &ahead);
    u.index();
    EXPECT_EQ(next_of(&u.r, 3, 2), 4);
    // A join onto the node's own spot continues along the roads there.
    std::vector<fx_road> spot = {fx_road_line(1, 0, 0, 50, 0, 6, 8), fx_road_line(2, 30.5f, 0, 30.5f, 50, 6, 8)};
    ai_test_roads v;
    v.add(spot, &ahead);
    v.index();
    EXPECT_EQ(next_of(&v.r, 3, 2), 7);
    // The same joins without the first-join offsets give the same answers.
    ai_test_roads w;
    w.add(roads, &ahead);
    EXPECT_EQ(next_of(&w.r, 3, 2), 6);
}

TEST(AiSuccessor, AuthoredNodeWithoutJoinsHasNoGridWay) {
    // Both roads of an authored file whose join chunk is empty: the way from
    // one road's end to the other exists only through the grid tier.
    std::vector<fx_road> roads = {fx_road_line(1, 0, 0, 90, 0, 10, 8), fx_road_line(2, 88, 3, 138, 3, 6, 8)};
    std::vector<fx_road_join> none;
    ai_test_roads plain, authored;
    plain.add(roads);
    plain.index();
    authored.add(roads, &none);
    authored.index();
    EXPECT_EQ(next_of(&plain.r, 9, 8), 11);
    EXPECT_EQ(next_of(&authored.r, 9, 8), -1);
}

TEST(AiSuccessor, WithoutIndexesTheAnswersAreTheSame) {
    std::vector<fx_road> roads = fx_road_street_grid(4, 60, 7);
    ai_test_roads a, b;
    a.add(roads);
    a.index();
    b.add(roads);  // no index: every spatial question scans all nodes
    for (int32_t n = 0; n < a.r.node_count; n++)
        for (int32_t p : {-1, n - 1, n + 1})
            if (p < a.r.node_count) {
                EXPECT_EQ(next_of(&a.r, n, p), next_of(&b.r, n, p)) << n << " " << p;
            }
}

TEST(AiSuccessor, LookAheadOnTheGroundRejectsAWayThatLeadsNowhere) {
    // At the end of road 1 two roads lead on: straight ahead a stub whose
    // second edge is 70 m long (no way on from it), and a turn to the left.
    ai_test_roads t;
    fx_road stub = fx_road_line(2, 100, 0, 110, 0, 2, 8);
    stub.points.push_back({180, 0, 2, 2048, 2048});
    t.add({fx_road_line(1, 10, 0, 100, 0, 10, 8), stub, fx_road_line(3, 100, 2, 100, 42, 5, 8)});
    t.index();
    ai_test_world tw;
    tw.road(-20, -60, 220, 60);
    ai_world* w = tw.finish();
    EXPECT_EQ(next_of(&t.r, 9, 8), 11);      // without ground: the straight stub
    EXPECT_EQ(next_of(&t.r, 9, 8, w), 14);   // on the ground the stub leads nowhere
    EXPECT_EQ(next_of(&t.r, 9, 8, w, 0), 11);
}

TEST(AiSuccessor, CornerTrim) {
    ai_test_roads t;
    t.add({fx_road_line(1, 0, 0, 30, 0, 2, 8), fx_road_line(2, 30, 0, 30, 30, 2, 1),
           fx_road_line(3, 30, 0, 60, 0.1f, 2, 8), fx_road_line(4, 30, 0, 0, 2, 2, 8),
           fx_road_line(5, 30, 0, 30.3f, 0.5f, 2, 8), fx_road_line(6, 30, 0, 40, 10, 2, 8)});
    t.index();
    // Nodes: 0 (0,0) and 1 (30,0), half widths 8; 2 (30,0) half width 1, 3 (30,30);
    // 5 (60,0.1); 7 (0,2); 9 (30.3,0.5); 11 (40,10).
    struct row {
        int32_t a, b, c;
        float want;
    } rows[] = {
        {0, 1, 3, 7.2f},    // right angle: min(0.35 x 30, 8, 0.9 x 8)
        {0, 2, 3, 2.0f},    // a narrow node: the cap is at least 2
        {0, 1, 5, 0.0f},    // nearly straight
        {0, 1, 7, 0.0f},    // a hairpin (more than about 148 degrees)
        {0, 1, 9, 0.0f},    // a leg under 1 m
        {0, 1, 11, 0.35f * std::sqrt(200.0f)},  // 45 degrees, the shorter leg decides
        {0, 1, 99, 0.0f},   // no such node
    };
    for (const row& r : rows) EXPECT_NEAR(traffic_corner_trim(&t.r, r.a, r.b, r.c), r.want, 1e-5f) << r.c;
    // Without half widths the cap is 0.9 x 6 as an f32 product.
    float* hw = t.r.half_widths;
    t.r.half_widths = nullptr;
    EXPECT_EQ(traffic_corner_trim(&t.r, 0, 1, 3), 0.9f * 6.0f);
    EXPECT_EQ(traffic_corner_trim(&t.r, 0, 1, 3), 5.3999996f);
    t.r.half_widths = hw;
}

TEST(AiSuccessor, TurnSpeedBrakesDownToTheCornerSpeed) {
    // A right angle 30 m ahead of the car with a trim of 8 (wide road).
    ai_test_roads t;
    t.add({fx_road_line(1, 0, 0, 30, 0, 2, 20), fx_road_line(2, 30, 0, 30, 30, 2, 20)});
    t.index();
    ASSERT_FLOAT_EQ(traffic_corner_trim(&t.r, 0, 1, 3), 8.0f);
    traffic_slot s = ai_test_cursor(-1, 0, 1, 3, 0.0f);
    float m = 13.0f - 4.0f * 1.5707964f;
    EXPECT_NEAR(traffic_turn_speed(&t.r, &s), std::sqrt(22.0f * 8.0f + m * m), 1e-4f);
    EXPECT_NEAR(traffic_turn_speed(&t.r, &s), 14.87f, 0.01f);
    s.along = 25.0f;  // inside the trim: the corner speed itself
    EXPECT_NEAR(traffic_turn_speed(&t.r, &s), m, 1e-4f);
    // No corner: no limit.
    traffic_slot none = ai_test_cursor(-1, 0, 1, -1);
    EXPECT_EQ(traffic_turn_speed(&t.r, &none), 1e30f);
    traffic_slot straight = ai_test_cursor(-1, 2, 3, -1);
    EXPECT_EQ(traffic_turn_speed(&t.r, &straight), 1e30f);
    EXPECT_EQ(traffic_turn_speed(nullptr, &s), 1e30f);
    // A sharp turn is never below 6 m/s.
    ai_test_roads u;
    u.add({fx_road_line(1, 0, 0, 30, 0, 2, 20), fx_road_line(2, 30, 0, 10, 20, 2, 20)});
    u.index();
    traffic_slot sharp = ai_test_cursor(-1, 0, 1, 3, 30.0f);
    EXPECT_NEAR(traffic_turn_speed(&u.r, &sharp), 6.0f, 1e-5f);
}

TEST(AiSuccessor, PathPoseRoundsCornersContinuously) {
    ai_test_roads t;
    t.add({fx_road_line(1, 0, 0, 30, 0, 2, 20), fx_road_line(2, 30, 0, 30, 30, 2, 20)});
    t.index();
    // 0 -> 1 then 1 -> 3 (node 2 is the second road's first point, at node 1).
    const float k = traffic_corner_trim(&t.r, 0, 1, 3);
    traffic_slot in = ai_test_cursor(-1, 0, 1, 3);
    traffic_slot out = ai_test_cursor(0, 1, 3, -1);
    float x, y, h, x2, y2, h2;
    in.along = 10.0f;  // before the corner: on the edge
    traffic_path_pose(&t.r, &in, &x, &y, &h);
    EXPECT_FLOAT_EQ(x, 10.0f);
    EXPECT_FLOAT_EQ(y, 0.0f);
    EXPECT_FLOAT_EQ(h, 0.0f);
    in.along = 30.0f;  // the middle of the corner, from both sides
    out.along = 0.0f;
    traffic_path_pose(&t.r, &in, &x, &y, &h);
    traffic_path_pose(&t.r, &out, &x2, &y2, &h2);
    EXPECT_NEAR(x, 30.0f - 0.25f * k, 1e-5f);
    EXPECT_NEAR(y, 0.25f * k, 1e-5f);
    EXPECT_NEAR(x, x2, 1e-5f);
    EXPECT_NEAR(y, y2, 1e-5f);
    EXPECT_NEAR(h, 0.7853982f, 1e-5f);
    EXPECT_NEAR(h2, 0.7853982f, 1e-5f);
    in.along = 30.0f - k;  // where the curve begins
    traffic_path_pose(&t.r, &in, &x, &y, &h);
    EXPECT_NEAR(x, 30.0f - k, 1e-5f);
    EXPECT_NEAR(y, 0.0f, 1e-5f);
    EXPECT_NEAR(h, 0.0f, 1e-6f);
    out.along = k;  // and where it ends
    traffic_path_pose(&t.r, &out, &x2, &y2, &h2);
    EXPECT_NEAR(x2, 30.0f, 1e-5f);
    EXPECT_NEAR(y2, k, 1e-5f);
    EXPECT_NEAR(h2, 1.5707964f, 1e-5f);
}

TEST(AiSuccessor, PosesAndSpeedsFromRememberedTrimsMatchFreshOnes) {
    // Two corners of different sharpness; one trims record is handed the
    // cursors in turn, coming back to places it held before.
    ai_test_roads t;
    t.add({fx_road_line(1, 0, 0, 30, 0, 3, 20), fx_road_line(2, 30, 0, 30, 30, 3, 20),
           fx_road_line(3, 30, 30, 50, 50, 3, 20)});
    t.index();
    const traffic_slot places[] = {ai_test_cursor(-1, 0, 1, 2), ai_test_cursor(0, 1, 2, 4),
                                   ai_test_cursor(-1, 2, 4, 5), ai_test_cursor(1, 2, 4, 5),
                                   ai_test_cursor(2, 4, 5, 7),  ai_test_cursor(4, 5, 7, 8),
                                   ai_test_cursor(-1, 1, 2, 4)};
    traffic_trims trims = traffic_trims_none();
    for (int pass = 0; pass < 2; pass++)
        for (const traffic_slot& p : places)
            for (float along : {0.0f, 1.0f, 7.5f, 14.0f, 15.0f}) {
                traffic_slot c = p;
                c.along = along;
                float x, y, h, x2, y2, h2;
                traffic_path_pose(&t.r, &c, &x, &y, &h);
                traffic_path_pose_trims(&t.r, &c, &trims, &x2, &y2, &h2);
                EXPECT_EQ(x, x2) << c.start << " " << along;
                EXPECT_EQ(y, y2) << c.start << " " << along;
                EXPECT_EQ(h, h2) << c.start << " " << along;
                EXPECT_EQ(traffic_turn_speed(&t.r, &c), traffic_turn_speed_trims(&t.r, &c, &trims)) << c.start;
            }
}

TEST(AiSuccessor, HypotWithoutTheCallGivesTheLibrarysBits) {
    const float special[] = {0.0f, -0.0f, 1e-45f, 1e-40f, 1.17549435e-38f, 1e-20f, 0.5f, 1.0f, 3.0f, 4.0f,
                             1e19f, 1e30f, 3.4028235e38f, -2.5f, INFINITY, -INFINITY, NAN};
    for (float a : special)
        for (float b : special) {
            float want = std::hypot(a, b), got = ai_hypot(a, b);
            EXPECT_TRUE(std::memcmp(&want, &got, sizeof want) == 0 || (std::isnan(want) && std::isnan(got)))
                << a << " " << b;
        }
    // A spread of magnitudes and mantissas, as road geometry and beyond.
    uint32_t r = 12345u;
    auto next = [&r]() {
        r = r * 1664525u + 1013904223u;
        return r;
    };
    for (int i = 0; i < 200000; i++) {
        float a = std::ldexp((float)(next() >> 8) / 16777216.0f, (int)(next() % 80) - 40);
        float b = std::ldexp((float)(next() >> 8) / 16777216.0f, (int)(next() % 80) - 40);
        if (next() & 1u) a = -a;
        float want = std::hypot(a, b), got = ai_hypot(a, b);
        ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << a << " " << b;
    }
}

TEST(AiSuccessor, LookaheadWalksTheRouteAndCachesItsQuestions) {
    ai_test_roads t;
    t.add({fx_road_line(1, 0, 0, 90, 0, 10, 8)});
    t.index();
    ai_car car = ai_test_car(0, 0);
    traffic_slot s = ai_test_cursor(-1, 0, 1, 2, 4.0f);
    traffic_slot out;
    float len = traffic_lookahead(&s, &t.r, nullptr, &car, 25.0f, &out);
    EXPECT_FLOAT_EQ(len, 10.0f);
    EXPECT_EQ(out.previous, 1);
    EXPECT_EQ(out.start, 2);
    EXPECT_EQ(out.end, 3);
    EXPECT_EQ(out.after, 4);
    EXPECT_NEAR(out.along, 9.0f, 1e-5f);
    EXPECT_EQ(s.cache_valid, 3u);  // two successor questions asked
    EXPECT_EQ(s.cache_from[0], 1);
    EXPECT_EQ(s.cache_node[0], 2);
    EXPECT_EQ(s.cache_next[0], 3);
    EXPECT_EQ(s.start, 0);  // the cursor itself stays where it is

    // Asked again, the cached answers are used: a changed network does not
    // change them.
    t.r.next[3] = -1;
    traffic_lookahead(&s, &t.r, nullptr, &car, 25.0f, &out);
    EXPECT_EQ(out.end, 3);
    EXPECT_EQ(out.after, 4);
    // A different height is a different question: now node 3 leads nowhere.
    car.pos[2] = 0.5f;
    traffic_lookahead(&s, &t.r, nullptr, &car, 25.0f, &out);
    EXPECT_EQ(out.end, 3);
    EXPECT_EQ(out.after, -1);
    EXPECT_EQ(s.cache_z[1], 0.5f);
    t.r.next[3] = 4;

    // At the route's end the walk stops on the last edge's end.
    traffic_slot e = ai_test_cursor(7, 8, 9, -1, 2.0f);
    EXPECT_FLOAT_EQ(traffic_lookahead(&e, &t.r, nullptr, &car, 50.0f, &out), 10.0f);
    EXPECT_EQ(out.end, 9);
    EXPECT_FLOAT_EQ(out.along, 10.0f);
    // Aliasing the output with the cursor is allowed.
    traffic_slot a = ai_test_cursor(-1, 0, 1, 2, 0.0f);
    traffic_lookahead(&a, &t.r, nullptr, &car, 15.0f, &a);
    EXPECT_EQ(a.start, 1);
    EXPECT_NEAR(a.along, 5.0f, 1e-5f);
}

TEST(AiSuccessor, LookaheadKeepsTheQuestionsOfASlotThatMovedOn) {
    ai_test_roads t;
    t.add({fx_road_line(1, 0, 0, 90, 0, 10, 8)});
    t.index();
    ai_car car = ai_test_car(0, 0);
    traffic_slot s = ai_test_cursor(-1, 0, 1, 2, 0.0f);
    traffic_slot out;
    traffic_lookahead(&s, &t.r, nullptr, &car, 45.0f, &out);  // asks (1,2) to (4,5)
    EXPECT_EQ(s.cache_valid, 0xFu);
    // One edge on, the walk finds three answers under other steps and asks
    // one question more; the answers it walked stay.
    s.previous = 0, s.start = 1, s.end = 2, s.after = 3;
    traffic_lookahead(&s, &t.r, nullptr, &car, 45.0f, &out);
    EXPECT_EQ(s.cache_valid, 0x1Fu);
    EXPECT_EQ(out.end, 6);
    // Walked again, nothing is asked anew: a changed network does not show.
    t.r.next[5] = -1;
    traffic_lookahead(&s, &t.r, nullptr, &car, 45.0f, &out);
    EXPECT_EQ(out.start, 5);
    EXPECT_EQ(out.end, 6);
    EXPECT_EQ(out.after, 7);
    EXPECT_EQ(s.cache_valid, 0x1Fu);
    t.r.next[5] = 6;
}

TEST(AiSuccessor, LookaheadTakesAtMost64Steps) {
    ai_test_roads t;
    t.add({fx_road_line(1, 0, 0, 398, 0, 200, 8)});  // 2 m edges
    t.index();
    ai_car car = ai_test_car(0, 0);
    traffic_slot s = ai_test_cursor(-1, 0, 1, 2, 0.0f);
    traffic_slot out;
    traffic_lookahead(&s, &t.r, nullptr, &car, 300.0f, &out);
    EXPECT_EQ(out.start, 64);
    EXPECT_NEAR(out.along, 2.0f, 1e-4f);
    EXPECT_EQ(s.cache_valid, 0xFFu);  // the first 8 questions are cached
}

TEST(AiSuccessor, RightHandLaneOffset) {
    struct row {
        float half_width;
        float want;
    } rows[] = {{8.0f, 2.0f}, {4.0f, 1.8f}, {1.0f, 0.45f}, {0.9f, 0.0f}};
    for (const row& r : rows) {
        ai_test_roads t;
        t.add({fx_road_line(1, 0, 0, 90, 0, 10, r.half_width)});
        t.index();
        float lx, ly, lz;
        float o = traffic_lane_tangent(&t.r, nullptr, nullptr, 2, 3, 0.5f, 25, 0, 0, 0.0f, &lx, &ly, &lz);
        EXPECT_NEAR(o, r.want, 1e-6f) << r.half_width;
        EXPECT_NEAR(lx, 25.0f, 1e-6f);
        EXPECT_NEAR(ly, -r.want, 1e-6f);  // to the right of the heading
    }
    // Without a network 1.8; the width is blended along the edge.
    float lx, ly, lz;
    EXPECT_FLOAT_EQ(traffic_lane_tangent(nullptr, nullptr, nullptr, 0, 1, 0, 0, 0, 0, 1.5707964f, &lx, &ly, &lz),
                    1.8f);
    EXPECT_NEAR(lx, 1.8f, 1e-5f);
    ai_test_roads t;
    fx_road r = fx_road_line(1, 0, 0, 10, 0, 2, 2);
    r.points[1].left = r.points[1].right = 1024;  // 4 m at the second point
    t.add({r});
    t.index();
    EXPECT_NEAR(traffic_lane_tangent(&t.r, nullptr, nullptr, 0, 1, 0.5f, 5, 0, 0, 0, &lx, &ly, &lz),
                0.45f * 3.0f, 1e-5f);
}

TEST(AiSuccessor, LaneOnTheGroundStaysOnRoadAndNearTheCentreHeight) {
    ai_test_roads t;
    t.add({fx_road_line(1, 0, 0, 90, 0, 10, 8)});
    t.index();
    struct row {
        float road_half;  // road surface from y = -road_half to +8, a ditch beyond
        float want;
    } rows[] = {{8.0f, 2.0f}, {2.5f, 1.0f}, {1.5f, 0.0f}};
    // With the car 0.95 m wide the probe reaches 1.1 m either side of the
    // lane point; where its corners would stand in the ditch the offset halves.
    for (const row& r : rows) {
        ai_test_world tw;
        tw.road(-20, -r.road_half, 120, 8);
        tw.terrain(-20, -20, 120, -r.road_half, -0.5f);
        ai_world* w = tw.finish();
        ai_car car = ai_test_car(0, 0);
        float lx, ly, lz;
        float o = traffic_lane_tangent(&t.r, w, &car, 2, 3, 0.5f, 25, 0, 0.3f, 0.0f, &lx, &ly, &lz);
        EXPECT_NEAR(o, r.want, 1e-6f) << r.road_half;
        EXPECT_NEAR(ly, -r.want, 1e-6f);
        EXPECT_NEAR(lz, 0.0f, 1e-6f);
    }
}

}  // namespace

// Traffic slots: which slots are wanted, where a car may spawn, retirement
// and respawn, the speed cap from the cars around, and the driving step.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <set>
#include <vector>

#include "ai/ai.h"
#include "ai_test_roads.h"
#include "ai_test_world.h"

namespace {

struct traffic {
    ai_car cars[AI_TRAFFIC_SLOTS] = {};
    traffic_slot slots[AI_TRAFFIC_SLOTS] = {};
    traffic() {
        for (ai_car& c : cars) c = ai_test_car(0, 0);
    }
    std::set<int32_t> active() const {
        std::set<int32_t> out;
        for (int32_t i = 0; i < AI_TRAFFIC_SLOTS; i++)
            if (slots[i].active) out.insert(i);
        return out;
    }
};

// A world without ground, seen from the player looking along heading.
ai_world view_from(const float* player, float heading, int32_t wanted) {
    ai_world w = {};
    for (int k = 0; k < 3; k++) w.viewer[k] = player[k];
    w.view_dir[0] = std::cos(heading);
    w.view_dir[1] = std::sin(heading);
    w.wanted_traffic = wanted;
    return w;
}

TEST(AiTraffic, OffscreenIsFarAndOutsideTheView) {
    const float viewer[2] = {0, 0}, ahead[2] = {1, 0}, tiny[2] = {0.4f, 0};
    struct row {
        float x, y;
        const float* dir;
        int32_t want;
    } rows[] = {
        {60, 0, ahead, 0},     // in front
        {-60, 0, ahead, 1},    // behind
        {-40, 0, ahead, 0},    // behind but within 50 m
        {10, 100, ahead, 1},   // 84 degrees off the view
        {20, 100, ahead, 0},   // 79 degrees off
        {-60, 0, tiny, 0},     // no usable view direction
    };
    for (const row& r : rows) {
        const float p[2] = {r.x, r.y};
        EXPECT_EQ(ai_traffic_offscreen(viewer, r.dir, p), r.want) << r.x << " " << r.y;
    }
}

TEST(AiTraffic, SpawnFillsTheWantedSlots) {
    ai_test_roads t;
    t.add(fx_road_street_grid(8, 100, 21));
    t.index();
    const float player[3] = {350, 350, 0};
    struct row {
        int32_t wanted, roaming_off;
        bool world;
        std::set<int32_t> want;
        int32_t result;
    } rows[] = {
        {3, 0, true, {0, 1, 2, 4, 5}, 6},
        {3, 1, true, {0, 1, 2}, 3},
        {-1, 0, true, {4, 5}, 6},
        {0, 1, true, {}, 0},
        {20, 0, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 18},
        {14, 0, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 16},
        {0, 0, false, {0, 1, 2, 3, 4, 5}, 6},
    };
    for (const row& r : rows) {
        traffic tr;
        ai_world w = view_from(player, 0.0f, r.wanted);
        w.roaming_off = r.roaming_off;
        int32_t got = ai_traffic_spawn(&t.r, r.world ? &w : nullptr, tr.cars, tr.slots, player, 0.0f);
        EXPECT_EQ(tr.active(), r.want) << r.wanted;
        EXPECT_EQ(got, r.result) << r.wanted;
        for (int32_t s : tr.active()) {
            const ai_car& c = tr.cars[s];
            float d = std::hypot(c.pos[0] - player[0], c.pos[1] - player[1]);
            EXPECT_GT(d, 70.0f);
            EXPECT_LT(d, 355.0f);
            if (r.world) {
                EXPECT_TRUE(ai_traffic_offscreen(w.viewer, w.view_dir, c.pos));
            }
            EXPECT_EQ(tr.slots[s].respawns, 1u);
            EXPECT_EQ(tr.slots[s].state, TRAFFIC_RUNNING);
            EXPECT_EQ(c.ready, 1);
        }
    }
}

TEST(AiTraffic, SpawnedCarsKeepTheirDistanceAndCruise) {
    ai_test_roads t;
    t.add(fx_road_street_grid(8, 100, 21));
    t.index();
    const float player[3] = {350, 350, 0};
    traffic tr;
    ai_world w = view_from(player, 0.0f, 16);
    ASSERT_EQ(ai_traffic_spawn(&t.r, &w, tr.cars, tr.slots, player, 0.0f), 18);
    for (int32_t a = 0; a < AI_TRAFFIC_SLOTS; a++)
        for (int32_t b = 0; b < a; b++)
            EXPECT_GE(std::hypot(tr.cars[a].pos[0] - tr.cars[b].pos[0], tr.cars[a].pos[1] - tr.cars[b].pos[1]),
                      22.0f - 1e-3f);
    struct row {
        int32_t slot;
        float kmh;
        float colour[3];
    } rows[] = {{0, 26, {0.65f, 0.7f, 0.8f}}, {3, 35, {0.6f, 0.35f, 0.3f}},  {4, 75, {0.95f, 0.2f, 0.12f}},
                {5, 80, {0.1f, 0.5f, 0.95f}}, {6, 32, {0.8f, 0.65f, 0.3f}}, {13, 29, {0.2f, 0.55f, 0.3f}}};
    for (const row& r : rows) {
        const traffic_slot& s = tr.slots[r.slot];
        EXPECT_NEAR(s.cruise * 60.0f * 3.6f, r.kmh, 1e-3f) << r.slot;
        EXPECT_LE(tr.cars[r.slot].speed, s.cruise + 1e-7f);
        EXPECT_EQ(tr.cars[r.slot].target_speed, tr.cars[r.slot].speed);
        for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(tr.cars[r.slot].colour[k], r.colour[k]) << r.slot;
        // The car stands on the right-hand lane of its edge, facing along it.
        const float* a = t.xy(s.start);
        const float* b = t.xy(s.end);
        float h = std::atan2(b[1] - a[1], b[0] - a[0]);
        EXPECT_NEAR(tr.cars[r.slot].heading, h, 1e-5f);
        EXPECT_NEAR(tr.cars[r.slot].pos[0], a[0] + s.lane_offset * std::sin(h), 1e-4f);
        EXPECT_NEAR(tr.cars[r.slot].pos[1], a[1] - s.lane_offset * std::cos(h), 1e-4f);
        EXPECT_GE(s.after, 0);
    }
}

TEST(AiTraffic, RespawnNeedsAnUnseenNodeAtTheRightDistance) {
    // Straight roads of 30 m starting at a given distance west of the player
    // (behind the view) or east of it (in view).
    struct row {
        float x;
        int32_t want;
    } rows[] = {{-74.0f, 0}, {-351.0f, 0}, {-76.0f, 1}, {-349.0f, 1}, {100.0f, 0}};
    const float player[3] = {0, 0, 0};
    for (const row& r : rows) {
        ai_test_roads t;
        // Running north, 30 m sideways... the road leaves the spot at right angles.
        t.add({fx_road_line(1, r.x, 0, r.x, 30, 4, 8)});
        t.index();
        traffic tr;
        ai_world w = view_from(player, 0.0f, 4);
        tr.slots[0].respawns = 5;
        EXPECT_EQ(ai_traffic_respawn(&t.r, &w, tr.cars, tr.slots, 0, player, 0.0f), r.want) << r.x;
        EXPECT_EQ(tr.slots[0].respawns, 6u);
        EXPECT_EQ(tr.slots[0].active, r.want);
        EXPECT_EQ(tr.slots[0].state, r.want ? TRAFFIC_RUNNING : TRAFFIC_RESPAWN_FAILED);
        if (!r.want) {
            EXPECT_EQ(tr.slots[0].end, -1);
            EXPECT_EQ(tr.cars[0].speed, 0.0f);
        }
    }
    // A chain shorter than 25 m is no spawn point either.
    ai_test_roads s;
    s.add({fx_road_line(1, -100, 0, -100, 20, 3, 8)});
    s.index();
    traffic tr;
    ai_world w = view_from(player, 0.0f, 4);
    EXPECT_EQ(ai_traffic_respawn(&s.r, &w, tr.cars, tr.slots, 0, player, 0.0f), 0);
    // Without a view direction the node must lie behind the player.
    w.view_dir[0] = w.view_dir[1] = 0.0f;
    ai_test_roads ahead;
    ahead.add({fx_road_line(1, 100, 0, 100, 30, 4, 8), fx_road_line(2, -100, 0, -100, 30, 4, 8)});
    ahead.index();
    ASSERT_EQ(ai_traffic_respawn(&ahead.r, &w, tr.cars, tr.slots, 0, player, 0.0f), 1);
    EXPECT_LT(tr.cars[0].pos[0], 0.0f);
    EXPECT_EQ(ai_traffic_respawn(&ahead.r, nullptr, tr.cars, tr.slots, 1, player, 3.1415927f), 1);
    EXPECT_GT(tr.cars[1].pos[0], 0.0f);
}

TEST(AiTraffic, RespawnOnThePlayersOwnLineTakesTheSecondPass) {
    // Every edge runs along the player's line of travel.
    ai_test_roads t;
    t.add({fx_road_line(1, -300, 0, -90, 0, 22, 8)});
    t.index();
    const float player[3] = {0, 0, 0};
    traffic tr;
    ai_world w = view_from(player, 0.0f, 4);
    EXPECT_EQ(ai_traffic_respawn(&t.r, &w, tr.cars, tr.slots, 0, player, 0.0f), 1);
    EXPECT_EQ(tr.slots[0].active, 1);
}

TEST(AiTraffic, RespawnSpotVariesWithTheAttempts) {
    ai_test_roads t;
    t.add(fx_road_street_grid(8, 100, 21));
    t.index();
    const float player[3] = {350, 350, 0};
    std::set<std::pair<int32_t, int32_t>> spots;
    for (uint32_t attempt = 0; attempt < 6; attempt++) {
        traffic tr;
        ai_world w = view_from(player, 0.0f, 4);
        tr.slots[2].respawns = attempt;
        ASSERT_EQ(ai_traffic_respawn(&t.r, &w, tr.cars, tr.slots, 2, player, 0.0f), 1);
        spots.insert({tr.slots[2].start, tr.slots[2].end});
    }
    EXPECT_GE(spots.size(), 3u);
}

TEST(AiTraffic, UpdateRetiresOutOfViewAndRespawnsOneSlotPerCall) {
    ai_test_roads t;
    t.add(fx_road_street_grid(8, 100, 21));
    t.index();
    const float player[3] = {350, 350, 0};
    traffic tr;
    ai_world w = view_from(player, 0.0f, 2);
    w.roaming_off = 1;
    ASSERT_EQ(ai_traffic_spawn(&t.r, &w, tr.cars, tr.slots, player, 0.0f), 2);

    // Slot 0 stopped at its route's end in view: it stays.
    tr.slots[0].end = -1;
    tr.slots[0].state = TRAFFIC_ROUTE_END;
    tr.cars[0].pos[0] = 420, tr.cars[0].pos[1] = 350;
    EXPECT_EQ(ai_traffic_update(&t.r, &w, tr.cars, tr.slots, player, 0.0f), 18);
    EXPECT_EQ(tr.slots[0].active, 1);
    EXPECT_EQ(tr.slots[0].respawns, 1u);
    // The player looks away: it is retired and respawns where it cannot be seen.
    w.view_dir[0] = -1.0f;
    ai_traffic_update(&t.r, &w, tr.cars, tr.slots, player, 3.1415927f);
    EXPECT_EQ(tr.slots[0].active, 1);
    EXPECT_EQ(tr.slots[0].respawns, 2u);
    EXPECT_GE(tr.slots[0].end, 0);
    EXPECT_TRUE(ai_traffic_offscreen(w.viewer, w.view_dir, tr.cars[0].pos));

    // Two slots offered at once: fewer attempts first, the other next call.
    tr.slots[0].active = tr.slots[1].active = 0;
    tr.slots[0].respawns = 9;
    tr.slots[1].respawns = 4;
    ai_traffic_update(&t.r, &w, tr.cars, tr.slots, player, 3.1415927f);
    EXPECT_EQ(tr.slots[0].active, 0);
    EXPECT_EQ(tr.slots[1].active, 1);
    ai_traffic_update(&t.r, &w, tr.cars, tr.slots, player, 3.1415927f);
    EXPECT_EQ(tr.slots[0].active, 1);

    // Unwanted: retired out of view without a respawn, kept while seen.
    w.wanted_traffic = 0;
    tr.cars[1].pos[0] = 250, tr.cars[1].pos[1] = 350;  // in view (west)
    tr.cars[0].pos[0] = 500, tr.cars[0].pos[1] = 350;  // behind
    ai_traffic_update(&t.r, &w, tr.cars, tr.slots, player, 3.1415927f);
    EXPECT_EQ(tr.slots[0].active, 0);
    EXPECT_EQ(tr.slots[0].end, -1);
    EXPECT_EQ(tr.cars[0].speed, 0.0f);
    EXPECT_EQ(tr.slots[1].active, 1);
    EXPECT_EQ(tr.active(), (std::set<int32_t>{1}));

    // Far away out of view: retired and offered again.
    w.wanted_traffic = 2;
    tr.cars[1].pos[0] = 800, tr.cars[1].pos[1] = 350;
    uint32_t before = tr.slots[1].respawns;
    ai_traffic_update(&t.r, &w, tr.cars, tr.slots, player, 3.1415927f);
    EXPECT_TRUE(tr.slots[1].respawns == before + 1 || tr.slots[0].respawns > 10);
}

TEST(AiTraffic, UpdateWithoutWorldKeepsSlotsZeroToFive) {
    ai_test_roads t;
    t.add(fx_road_street_grid(8, 100, 21));
    t.index();
    const float player[3] = {350, 350, 0};
    traffic tr;
    tr.slots[7].active = 1;
    for (int i = 0; i < 8; i++) ai_traffic_update(&t.r, nullptr, tr.cars, tr.slots, player, 0.0f);
    EXPECT_EQ(tr.active(), (std::set<int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(AiTraffic, FollowingKeepsAGapToTheCarAhead) {
    ai_test_roads t;
    t.add({fx_road_line(1, 0, 0, 200, 0, 21, 8)});
    t.index();
    traffic tr;
    for (int i = 0; i < 3; i++) {
        tr.slots[i] = ai_test_cursor(-1, 3, 4, 5);
        tr.slots[i].active = 1;
        tr.slots[i].cruise = 15.0f / 60.0f;
    }
    tr.cars[0] = ai_test_car(0, 0, 0, 0, 10.0f / 60.0f);
    tr.cars[1] = ai_test_car(30, 0, 0, 0, 0.0f);   // standing 30 m ahead
    tr.cars[2] = ai_test_car(30, 0, 5, 0, 0.0f);   // above it, on another level
    tr.slots[2].active = 0;
    ai_traffic_follow(tr.cars, tr.slots, &t.r, 0, 3, nullptr);
    float gap = 30.0f - 2.2f - 2.2f - 6.0f - 100.0f * 0.125f;
    EXPECT_NEAR(tr.cars[0].target_speed * 60.0f, gap / 1.5f, 1e-4f);
    // Nothing ahead: the cruise speed.
    tr.cars[1].pos[1] = 6.0f;  // beside the lane, not in it
    ai_traffic_follow(tr.cars, tr.slots, &t.r, 0, 3, nullptr);
    EXPECT_NEAR(tr.cars[0].target_speed * 60.0f, 15.0f, 1e-4f);
    // The other car on another level is left alone, also when active.
    tr.slots[2].active = 1;
    ai_traffic_follow(tr.cars, tr.slots, &t.r, 0, 3, nullptr);
    EXPECT_NEAR(tr.cars[0].target_speed * 60.0f, 15.0f, 1e-4f);
    // The player counts as one more car.
    ai_car player = ai_test_car(30, 0, 0, 0, 5.0f / 60.0f);
    ai_traffic_follow(tr.cars, tr.slots, &t.r, 0, 3, &player);
    float closing = 10.0f - 5.0f;
    EXPECT_NEAR(tr.cars[0].target_speed * 60.0f, (30.0f - 4.4f - 6.0f - closing * closing * 0.125f) / 1.5f, 1e-4f);
    // A slot without an edge end or an index out of range: nothing happens.
    tr.cars[0].target_speed = 7.0f;
    ai_traffic_follow(tr.cars, tr.slots, &t.r, 3, 3, nullptr);
    tr.slots[0].end = -1;
    ai_traffic_follow(tr.cars, tr.slots, &t.r, 0, 3, nullptr);
    EXPECT_EQ(tr.cars[0].target_speed, 7.0f);
}

TEST(AiTraffic, FollowingStopsBeforeTheRouteEnd) {
    ai_test_roads t;
    t.add({fx_road_line(1, 0, 0, 20, 0, 2, 8)});
    t.index();
    traffic tr;
    tr.slots[0] = ai_test_cursor(-1, 0, 1, -1, 15.0f);
    tr.slots[0].cruise = 20.0f / 60.0f;
    tr.cars[0] = ai_test_car(15, 0, 0, 0, 0.1f);
    ai_traffic_follow(tr.cars, tr.slots, &t.r, 0, 1, nullptr);
    EXPECT_NEAR(tr.cars[0].target_speed * 60.0f, std::sqrt(4.0f * 8.0f), 1e-4f);
    tr.slots[0].along = 19.5f;
    ai_traffic_follow(tr.cars, tr.slots, &t.r, 0, 1, nullptr);
    EXPECT_EQ(tr.cars[0].target_speed, 0.0f);
}

TEST(AiTraffic, FollowingYieldsToACrossingCar) {
    ai_test_roads t;
    t.add({fx_road_line(1, 0, 0, 200, 0, 21, 8)});
    t.index();
    traffic tr;
    for (int i = 0; i < 2; i++) {
        tr.slots[i] = ai_test_cursor(-1, 0, 1, 2);
        tr.slots[i].active = 1;
        tr.slots[i].cruise = 10.0f / 60.0f;
    }
    // This car (slot 1) drives east at 10 m/s; slot 0 comes from the left,
    // heading south at 10 m/s, 20 m ahead and 20 m to the side: both reach
    // the crossing in 2 s.
    tr.cars[1] = ai_test_car(0, 0, 0, 0, 10.0f / 60.0f);
    tr.cars[0] = ai_test_car(20, 20, 0, -1.5707964f, 10.0f / 60.0f);
    ai_traffic_follow(tr.cars, tr.slots, &t.r, 1, 2, nullptr);
    float e = 20.0f - 2.2f - 0.95f - 6.0f;
    EXPECT_NEAR(tr.cars[1].target_speed * 60.0f, std::min(e / 1.5f, std::sqrt(8.0f * e)), 1e-3f);
    // Only slots below this one (and the player) are yielded to.
    tr.cars[0] = ai_test_car(0, 0, 0, 0, 10.0f / 60.0f);
    tr.cars[1] = ai_test_car(20, 20, 0, -1.5707964f, 10.0f / 60.0f);
    ai_traffic_follow(tr.cars, tr.slots, &t.r, 0, 2, nullptr);
    EXPECT_NEAR(tr.cars[0].target_speed * 60.0f, 10.0f, 1e-4f);
    // A crossing car that arrives much later is no reason to slow down.
    tr.cars[1] = ai_test_car(0, 0, 0, 0, 10.0f / 60.0f);
    tr.cars[0] = ai_test_car(12, 30, 0, -1.5707964f, 10.0f / 60.0f);
    ai_traffic_follow(tr.cars, tr.slots, &t.r, 1, 2, nullptr);
    EXPECT_NEAR(tr.cars[1].target_speed * 60.0f, 10.0f, 1e-4f);
    // A fast car still 120 m ahead and 50 m to the right, heading back across
    // at 45 degrees, meets this car's line 70 m ahead in 2.8 s.
    tr.slots[1].cruise = 30.0f / 60.0f;
    tr.cars[1] = ai_test_car(0, 0, 0, 0, 24.75f / 60.0f);
    tr.cars[0] = ai_test_car(120, -50, 0, 2.3561945f, 25.0f / 60.0f);
    ai_traffic_follow(tr.cars, tr.slots, &t.r, 1, 2, nullptr);
    e = 70.0f - 2.2f - 0.95f - 6.0f;
    EXPECT_NEAR(tr.cars[1].target_speed * 60.0f, std::min(e / 1.5f, std::sqrt(8.0f * e)), 1e-2f);
}

// Drives one slot on a straight road until it stops or the ticks run out.
struct one_car {
    ai_car car;
    traffic_slot slot;
};

TEST(AiTraffic, DeadEndRoadStopsOneMetreBeforeItsLastNodeAndEnds) {
    ai_test_roads t;
    t.add({fx_road_line(1, 0, 0, 100, 0, 11, 8)});
    t.index();
    one_car c = {ai_test_car(2, -2, 0, 0, 0), ai_test_cursor(-1, 0, 1, 2)};
    c.slot.active = 1;
    c.slot.cruise = 30.0f / 3.6f / 60.0f;
    int32_t ticks = 0;
    for (; ticks < 3000 && c.slot.state == TRAFFIC_RUNNING; ticks++) {
        traffic_slot slots[1] = {c.slot};
        ai_traffic_follow(&c.car, slots, &t.r, 0, 1, nullptr);
        ai_traffic_step(&c.car, &c.slot, &t.r, nullptr);
    }
    EXPECT_EQ(c.slot.state, TRAFFIC_ROUTE_END);
    EXPECT_EQ(c.slot.end, -1);
    EXPECT_NEAR(c.car.pos[0], 99.0f, 0.6f);
    EXPECT_NEAR(c.car.pos[1], -2.0f, 0.3f);  // on the right-hand lane
    EXPECT_GT(c.slot.travelled, 95.0f);
    EXPECT_EQ(c.slot.airborne_ticks, 0);
    // From then on it only brakes.
    float x = c.car.pos[0];
    for (int i = 0; i < 60; i++) ai_traffic_step(&c.car, &c.slot, &t.r, nullptr);
    EXPECT_NEAR(c.car.pos[0], x, 0.05f);
}

TEST(AiTraffic, DegenerateEdgeStopsTheSlot) {
    ai_test_roads t;
    t.add({fx_road_line(1, 0, 0, 0.005f, 0, 2, 8)});
    t.index();
    one_car c = {ai_test_car(0, 0), ai_test_cursor(-1, 0, 1, -1)};
    c.slot.active = 1;
    ai_traffic_step(&c.car, &c.slot, &t.r, nullptr);
    EXPECT_EQ(c.slot.state, TRAFFIC_DEGENERATE);
    EXPECT_EQ(c.slot.end, -1);
}

TEST(AiTraffic, LaneScanRunsEveryThirtyTicksAndWhenTheCarChanges) {
    ai_test_roads t;
    t.add({fx_road_line(1, 0, 0, 300, 0, 31, 8)});
    t.index();
    ai_test_world tw;
    tw.road(-20, -20, 320, 20);
    ai_world* w = tw.finish();
    one_car c = {ai_test_car(2, -2, 0, 0, 0.1f), ai_test_cursor(-1, 0, 1, 2)};
    c.slot.active = 1;
    c.slot.cruise = 0.2f;
    c.car.target_speed = 0.2f;
    ai_motion_init(&c.car, w);
    struct row {
        int32_t tick;
        bool resize;
        bool scans;
    } rows[] = {{0, false, true},  {1, false, false}, {29, false, false}, {30, false, true},
                {31, false, false}, {31, true, true},  {60, false, true},  {61, false, false}};
    for (const row& r : rows) {
        c.car.node = r.tick;
        if (r.resize) c.car.half_width += 0.05f;
        c.slot.clear_offset = 7.0f;  // a value no scan leaves
        c.slot.cache_valid = r.resize ? 0xFFu : c.slot.cache_valid;
        ai_traffic_step(&c.car, &c.slot, &t.r, w);
        EXPECT_EQ(c.slot.clear_offset <= 2.0f, r.scans) << r.tick << " " << r.resize;
        EXPECT_EQ(c.car.node, r.tick + 1);
        EXPECT_EQ(c.slot.lane_cache_valid, 1);
    }
    // A change of the car's size also clears the successor cache.
    c.car.node = 1;
    c.slot.cache_valid = 0xFFu;
    c.car.height += 0.1f;
    ai_traffic_step(&c.car, &c.slot, &t.r, w);
    EXPECT_EQ(c.slot.key_height, c.car.height);
    EXPECT_NE(c.slot.cache_valid, 0xFFu);
}

// The driver keeps one scene record and copies each streamed generation
// into it, so the record's address says nothing of the roads it holds: the
// world's generation does. At the end of road 1 the way goes on straight
// ahead or turns left; the first generation has ground on both, the next only
// on the turn. The slot learns the way on in the first and must not take it
// from memory in the second.
TEST(AiTraffic, ANewGenerationClearsTheSuccessorsTheSlotRemembers) {
    ai_test_roads t;
    t.add({fx_road_line(1, 10, 0, 100, 0, 10, 8), fx_road_line(2, 100, 0, 180, 0, 9, 8),
           fx_road_line(3, 100, 2, 100, 52, 6, 8)});
    t.index();
    ai_test_world both, turn;
    both.road(-20, -60, 220, 60);
    turn.road(-20, -10, 104, 10);
    turn.road(94, -10, 106, 60);
    both.finish();
    turn.finish();

    scene record = both.sc;
    ai_world w = both.w;
    w.sc = &record;
    w.generation = 1;
    g_active_grid.store(&both.grid);
    ai_car car = ai_test_car(72, -2, 0, 0, 8.0f / 60.0f);
    float z = 0.0f;
    const int32_t straight = traffic_next(&t.r, &w, &car, 9, 8, &z, 3);
    ASSERT_EQ(straight, 11);  // road 2 goes on from node 10 at road 1's end

    one_car c = {car, ai_test_cursor(6, 7, 8, 9, 2.0f)};
    c.slot.active = 1;
    c.slot.cruise = c.car.target_speed = 8.0f / 60.0f;
    ai_motion_init(&c.car, &w);
    for (int i = 0; i < 5; i++) ai_traffic_step(&c.car, &c.slot, &t.r, &w);
    ASSERT_EQ(c.slot.end, 8);

    record = turn.sc;
    g_active_grid.store(&turn.grid);
    w.wall_boxes = turn.w.wall_boxes;
    w.wall_bands = turn.w.wall_bands;
    w.wall_meshes = turn.w.wall_meshes;
    w.wall_count = turn.w.wall_count;
    w.generation = 2;
    z = 0.0f;
    const int32_t left = traffic_next(&t.r, &w, &car, 9, 8, &z, 3);
    ASSERT_GE(left, 19);  // a node of road 3
    for (int i = 0; i < 600 && c.slot.end == 8; i++) {
        c.car.target_speed = c.slot.cruise;
        ai_traffic_step(&c.car, &c.slot, &t.r, &w);
    }
    ASSERT_EQ(c.slot.end, 9);
    EXPECT_EQ(c.slot.after, left);
}

// The route searches of a slot's lookahead remember their edge sweeps; they
// hold for one world and one car size, like the successors.
TEST(AiTraffic, TheSweepsASlotRemembersHoldForOneWorldAndSize) {
    ai_test_roads t;
    t.add({fx_road_line(1, 10, 0, 100, 0, 10, 8), fx_road_line(2, 100, 0, 180, 0, 9, 8),
           fx_road_line(3, 100, 2, 100, 52, 6, 8)});
    t.index();
    ai_test_world tw;
    tw.road(-20, -60, 220, 60);
    tw.finish();
    ai_world w = tw.w;
    w.generation = 1;
    g_active_grid.store(&tw.grid);
    ai_car car = ai_test_car(72, -2, 0, 0, 8.0f / 60.0f);
    float z = 0.0f;
    const int32_t want = traffic_next(&t.r, &w, &car, 9, 8, &z, 3);
    traffic_slot probe = ai_test_cursor(6, 7, 8, 9, 2.0f);
    traffic_slot out;
    struct row {
        uint32_t generation;
        float grow;  // added to the half width
        bool forgets;
    } rows[] = {{1, 0.0f, false}, {1, 0.0f, false}, {2, 0.0f, true}, {2, 0.3f, true}, {2, 0.0f, true}};
    for (const row& r : rows) {
        w.generation = r.generation;
        car.half_width += r.grow;
        traffic_slot before = probe;
        probe.cache_valid = 0;  // each time the question is asked anew
        traffic_lookahead(&probe, &t.r, &w, &car, 12.0f, &out);
        EXPECT_EQ(probe.cache_next[0], want) << r.generation;
        ASSERT_GT(probe.sweep_count, 0);
        EXPECT_EQ(probe.sweep_generation, r.generation);
        EXPECT_EQ(probe.sweep_size[1], car.half_width);
        // Remembered sweeps answer a search on the same world and size: the
        // search then adds none.
        if (!r.forgets && before.sweep_count > 0) {
            EXPECT_EQ(probe.sweep_next, before.sweep_next);
        }
        car.half_width -= r.grow;
    }
    g_active_grid.store(&g_empty_grid);
}

TEST(AiTraffic, HeadingErrorLimitsTheTargetSpeed) {
    // The route leads east; the car moves at 10 m/s facing the other way, so
    // its target lies behind it. A heading error of 45 degrees or more allows
    // 6 m/s: the car brakes rather than speeding up.
    ai_test_roads t;
    t.add({fx_road_line(1, 0, 0, 300, 0, 31, 8)});
    t.index();
    struct row {
        float heading;
        int32_t braking;
    } rows[] = {{3.1415927f, 1}, {2.0f, 1}, {0.7853982f + 0.01f, 1}, {0.0f, 0}};
    for (const row& r : rows) {
        one_car c = {ai_test_car(50, -2, 0, r.heading, 10.0f / 60.0f), ai_test_cursor(-1, 5, 6, 7)};
        c.slot.active = 1;
        c.slot.cruise = c.car.target_speed = 25.0f / 60.0f;
        ai_motion_init(&c.car, nullptr);
        ai_traffic_step(&c.car, &c.slot, &t.r, nullptr);
        EXPECT_EQ(c.car.braking, r.braking) << r.heading;
    }
}

// Whether the car's body box reaches into an axis-aligned rectangle.
bool touches(const ai_car& c, float x0, float y0, float x1, float y1) {
    float cs = std::cos(c.heading), sn = std::sin(c.heading);
    float lo_x = 1e9f, hi_x = -1e9f, lo_y = 1e9f, hi_y = -1e9f;
    for (float u : {-c.half_length, c.half_length})
        for (float v : {-c.half_width, c.half_width}) {
            float x = c.pos[0] + u * cs - v * sn, y = c.pos[1] + u * sn + v * cs;
            lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x), lo_y = std::min(lo_y, y), hi_y = std::max(hi_y, y);
        }
    return hi_x > x0 && lo_x < x1 && hi_y > y0 && lo_y < y1;
}

struct obstacle_run {
    bool touched = false;
    float lowest_clear = 9.0f;
    float x_end = 0.0f;
};

obstacle_run drive_past(const std::vector<std::array<float, 4>>& boxes, int ticks) {
    ai_test_roads t;
    t.add({fx_road_line(1, 0, 0, 300, 0, 31, 8)});
    t.index();
    ai_test_world tw;
    tw.road(-20, -20, 320, 20);
    for (const auto& b : boxes) tw.building(b[0], b[1], b[2], b[3], 1.5f);
    ai_world* w = tw.finish();
    obstacle_run out;
    EXPECT_EQ(w->wall_count, (int32_t)boxes.size());
    one_car c = {ai_test_car(2, -2, 0, 0, 35.0f / 3.6f / 60.0f), ai_test_cursor(-1, 0, 1, 2)};
    c.slot.active = 1;
    c.slot.cruise = 35.0f / 3.6f / 60.0f;
    ai_motion_init(&c.car, w);
    for (int i = 0; i < ticks; i++) {
        traffic_slot slots[1] = {c.slot};
        ai_traffic_follow(&c.car, slots, &t.r, 0, 1, nullptr);
        ai_traffic_step(&c.car, &c.slot, &t.r, w);
        for (const auto& b : boxes) out.touched |= touches(c.car, b[0], b[1], b[2], b[3]);
        out.lowest_clear = std::min(out.lowest_clear, c.slot.clear_offset);
    }
    out.x_end = c.car.pos[0];
    return out;
}

TEST(AiTraffic, ParkedObstacleInTheLanePullsTheCarTowardsTheCentre) {
    // A parked van fills the right-hand lane but leaves the centre line free.
    obstacle_run r = drive_past({{40, -3.8f, 44, -1.0f}}, 600);
    EXPECT_EQ(r.lowest_clear, 0.0f);
    EXPECT_FALSE(r.touched);
    EXPECT_GT(r.x_end, 60.0f);  // and drives on past it
}

TEST(AiTraffic, AScanIsAnsweredAgainOnlyWhereTheCarStillStands) {
    // The parked van again; one slot scans at every row, from the pose and
    // speed the row gives. The van lies within the scan from x = 38 when the
    // car stands, and from x = 30 at 12 m/s.
    ai_test_roads t;
    t.add({fx_road_line(1, 0, 0, 300, 0, 31, 8)});
    t.index();
    ai_test_world tw;
    tw.road(-20, -20, 320, 20);
    tw.building(40, -3.8f, 44, -1.0f, 1.5f);
    ai_world* w = tw.finish();
    one_car c = {ai_test_car(30, -2), ai_test_cursor(2, 3, 4, 5)};
    c.slot.active = 1;
    c.slot.cruise = 0.2f;
    ai_motion_init(&c.car, w);
    const ai_car parked = c.car;
    struct row {
        float x, speed;
        bool blocked;
    } rows[] = {{30, 0, false}, {30, 0, false}, {38, 0, true}, {38, 0, true},
                {30, 0, false}, {30, 0.2f, true}, {30, 0, false}, {60, 0, false}};
    for (const row& r : rows) {
        c.car = parked;
        c.car.pos[0] = r.x;
        c.car.speed = c.car.target_speed = r.speed;
        c.car.node = 0;  // a scan tick
        const int32_t start = (int32_t)(r.x / 10.0f);
        c.slot.previous = start - 1, c.slot.start = start, c.slot.end = start + 1, c.slot.after = start + 2;
        c.slot.clear_offset = 7.0f;  // a value no scan leaves
        ai_traffic_step(&c.car, &c.slot, &t.r, w);
        EXPECT_EQ(c.slot.clear_offset, r.blocked ? 0.0f : 2.0f) << r.x << " " << r.speed;
    }
}

TEST(AiTraffic, WhenMovingOverIsNotClearTheCarWaits) {
    // The last scan found only the centre line clear ahead; the lane point
    // at the target is clear, but a bollard stands on the centre line there.
    for (bool bollard : {true, false}) {
        ai_test_roads t;
        t.add({fx_road_line(1, 0, 0, 300, 0, 31, 8)});
        t.index();
        ai_test_world tw;
        tw.road(-20, -20, 320, 20);
        if (bollard) tw.building(11.5f, -0.4f, 12.5f, 0.4f, 1.5f);
        ai_world* w = tw.finish(bollard);
        one_car c = {ai_test_car(8, -2, 0, 0, 0), ai_test_cursor(-1, 0, 1, 2)};
        c.slot.active = 1;
        c.slot.cruise = c.car.target_speed = 35.0f / 3.6f / 60.0f;
        ai_motion_init(&c.car, w);
        c.car.node = 1;  // no scan this tick
        c.slot.lane_cache_valid = 1;
        c.slot.clear_offset = 0.0f;
        c.slot.key_scene = w->sc;
        c.slot.key_half[0] = c.car.half_length;
        c.slot.key_half[1] = c.car.half_width;
        c.slot.key_height = c.car.height;
        ai_traffic_step(&c.car, &c.slot, &t.r, w);
        EXPECT_EQ(c.car.braking, bollard ? 1 : 0);
        EXPECT_EQ(c.slot.lane_offset, bollard ? 2.0f : 0.0f);
        EXPECT_EQ(c.car.speed > 0.001f, !bollard);
    }
}

}  // namespace

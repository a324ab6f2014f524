// The developer heat map and the traffic stuck sampler as plain tables:
// contacts into 8 m cells with decay, expiry and oldest-first eviction, the
// stuck rule over quarter-second samples, and the tracking switch with the
// AI's contact hook.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "ai/ai.h"
#include "driver/main_debug.h"
#include "driver/main_heatmap.h"

namespace {

const float k_nan = std::numeric_limits<float>::quiet_NaN();
const float k_inf = std::numeric_limits<float>::infinity();

std::unique_ptr<heatmap> fresh() { return std::unique_ptr<heatmap>(new heatmap{}); }

int used_cells(const heatmap& h) {
    int n = 0;
    for (const heat_cell& c : h.cells) n += c.used != 0;
    return n;
}

void push(heatmap* h, float x, float y, float z, float dx, int32_t kind = HEAT_CONTACT_WORLD) {
    const float before[3] = {x, y, z}, after[3] = {x + dx, y, z};
    heatmap_contact(h, before, after, kind);
}

TEST(HeatContacts, CellKeyAndSums) {
    auto h = fresh();
    h->clock = 2.5;
    push(h.get(), -0.5f, 15.9f, 4.1f, 0.3f);
    push(h.get(), -7.9f, 8.0f, 7.9f, 0.1f);  // same 8 x 8 x 4 m cell
    push(h.get(), -0.5f, 15.9f, 4.1f, 0.2f, HEAT_CONTACT_CAR);  // same place, other kind
    ASSERT_EQ(used_cells(*h), 2);
    const heat_cell& c = h->cells[0];
    EXPECT_EQ(c.cell_x, -1);
    EXPECT_EQ(c.cell_y, 1);
    EXPECT_EQ(c.cell_z, 1);
    EXPECT_EQ(c.kind, 0);
    EXPECT_EQ(c.count, 2);
    EXPECT_NEAR(c.heat, 0.4f, 1e-5f);
    EXPECT_NEAR(c.largest, 0.3f, 1e-6f);
    EXPECT_FLOAT_EQ(c.first[0], -0.5f);  // the first contact's position stays
    EXPECT_DOUBLE_EQ(c.last_time, 2.5);
    EXPECT_EQ(h->cells[1].kind, 1);
    // Only the horizontal distance counts as the push.
    const float before[3] = {1, 1, 1}, after[3] = {4, 5, 90};
    heatmap_contact(h.get(), before, after, HEAT_CONTACT_WORLD);
    EXPECT_FLOAT_EQ(h->cells[2].heat, 5.0f);
}

TEST(HeatContacts, UnusableContactsLeaveTheMapUnchanged) {
    struct row {
        const char* what;
        float before[3], after[3];
        int32_t kind;
    } rows[] = {
        {"a push under a micrometre", {0.5f, 0.5f, 0}, {0.5f + 0.9e-6f, 0.5f, 0}, 0},
        {"no horizontal move", {10, 10, 0}, {10, 10, 3}, 0},
        {"kind 2", {10, 10, 0}, {11, 10, 0}, 2},
        {"kind -1", {10, 10, 0}, {11, 10, 0}, -1},
        {"not a number before", {k_nan, 10, 0}, {11, 10, 0}, 0},
        {"infinite after", {10, 10, 0}, {11, k_inf, 0}, 0},
        {"1e7 is out of range", {1e7f, 10, 0}, {1e7f - 1, 10, 0}, 0},
        {"-1e7 height", {10, 10, -1e7f}, {11, 10, 0}, 0},
    };
    for (const row& r : rows) {
        auto h = fresh();
        heatmap_contact(h.get(), r.before, r.after, r.kind);
        heat_cell zero{};
        EXPECT_EQ(used_cells(*h), 0) << r.what;
        EXPECT_EQ(memcmp(&h->cells[0], &zero, sizeof zero), 0) << r.what;
    }
    heatmap_contact(nullptr, rows[0].before, rows[0].after, 0);  // no record: nothing to do
    auto h = fresh();
    heatmap_contact(h.get(), nullptr, rows[0].after, 0);
    EXPECT_EQ(used_cells(*h), 0);
    // A micrometre and a bit counts, and so does a contact just inside the
    // coordinate limit.
    push(h.get(), 0.5f, 0.5f, 0, 1.2e-6f);
    EXPECT_EQ(used_cells(*h), 1);
    push(h.get(), 9999999.0f, -9999999.0f, 0, -1.0f);
    EXPECT_EQ(used_cells(*h), 2);
}

TEST(HeatContacts, TheCellAfterTheLastEvictsTheOldest) {
    auto h = fresh();
    for (int i = 0; i < HEAT_CELLS; i++) {
        // Last contact times 100 down to ... with cells 7 and 9 tied oldest.
        h->clock = i == 7 || i == 9 ? 1.0 : 100.0 + i;
        push(h.get(), 8.0f * (float)i, 0, 0, 0.5f);
    }
    EXPECT_EQ(used_cells(*h), HEAT_CELLS);
    EXPECT_EQ(h->evictions, 0);
    h->clock = 500.0;
    push(h.get(), 0, 800, 0, 0.25f);  // cell 257
    EXPECT_EQ(h->evictions, 1);
    EXPECT_EQ(used_cells(*h), HEAT_CELLS);
    const heat_cell& c = h->cells[7];  // the first of the two oldest
    EXPECT_EQ(c.cell_x, 0);
    EXPECT_EQ(c.cell_y, 100);
    EXPECT_EQ(c.count, 1);
    EXPECT_FLOAT_EQ(c.heat, 0.25f);
    EXPECT_FLOAT_EQ(c.largest, 0.25f);
    EXPECT_DOUBLE_EQ(c.last_time, 500.0);
    EXPECT_EQ(h->cells[9].cell_x, 9);
    // A contact in a cell that exists evicts nothing.
    push(h.get(), 8.0f * 9, 0, 0, 0.5f);
    EXPECT_EQ(h->evictions, 1);
    EXPECT_EQ(h->cells[9].count, 2);
    // With a free cell the contact takes it rather than evicting.
    h->cells[200].used = 0;
    push(h.get(), 0, 1600, 0, 0.5f);
    EXPECT_EQ(h->evictions, 1);
    EXPECT_EQ(h->cells[200].cell_y, 200);
}

TEST(HeatContacts, HeatDecaysWithTenSecondsAndExpiresAfterAMinute) {
    auto h = fresh();
    push(h.get(), 0, 0, 0, 1.0f);
    h->clock = 30.0;
    push(h.get(), 100, 0, 0, 1.0f);
    h->clock = 0.0;
    // 40 samples are 10 s: the heat falls to 1/e.
    for (int i = 0; i < 40; i++) heatmap_sample_begin(h.get());
    EXPECT_DOUBLE_EQ(h->clock, 10.0);
    EXPECT_NEAR(h->cells[0].heat, std::exp(-1.0f), 1e-4f);
    // At 60 s the first contact is exactly a minute old and stays; a quarter
    // second later it is gone, the younger cell is not.
    for (int i = 0; i < 200; i++) heatmap_sample_begin(h.get());
    EXPECT_DOUBLE_EQ(h->clock, 60.0);
    EXPECT_EQ(h->cells[0].used, 1);
    heatmap_sample_begin(h.get());
    EXPECT_EQ(h->cells[0].used, 0);
    EXPECT_EQ(h->cells[1].used, 1);
    // The expired cell is the next one taken.
    push(h.get(), 200, 0, 0, 1.0f);
    EXPECT_EQ(h->cells[0].used, 1);
    EXPECT_EQ(h->cells[0].cell_x, 25);
    EXPECT_EQ(h->cells[0].count, 1);
}

// --- the stuck sampler ---------------------------------------------------------------

void sample(heatmap* h, int32_t index, const float p[3], float speed, int32_t identity = 7, int32_t context = 0) {
    heatmap_car(h, index, identity, -1, -1, nullptr, nullptr, p, speed, context);
}

TEST(StuckSampler, StillForThreeSecondsIsStuckFromTheTwelfthStillSample) {
    auto h = fresh();
    const float p[3] = {50, 60, 2};
    heatmap_sample_begin(h.get());
    sample(h.get(), 3, p, 0.0f);  // the first sample: the record starts
    EXPECT_EQ(h->cars[3].active, 1);
    EXPECT_FLOAT_EQ(h->cars[3].stuck_seconds, 0.0f);
    for (int still = 1; still <= 12; still++) {
        heatmap_sample_begin(h.get());
        EXPECT_EQ(h->cars[3].seen, 0);
        sample(h.get(), 3, p, 0.0f);
        EXPECT_EQ(h->cars[3].seen, 1);
        ASSERT_EQ(h->stuck_count, 1);
        const stuck_cell& s = h->stuck[0];
        EXPECT_EQ(s.samples, 1);
        EXPECT_EQ(s.stuck_samples, still == 12 ? 1 : 0) << "still sample " << still;
        EXPECT_FLOAT_EQ(h->cars[3].stuck_seconds, 0.25f * still);
    }
}

TEST(StuckSampler, WhatBreaksTheStillStreak) {
    struct row {
        const char* what;
        float to[3];
        float speed;
        int32_t identity;
        float stuck;  // seconds after the second sample
    } rows[] = {
        {"a creep under the limits", {0.12f, 0, 0.49f}, 0.49f, 7, 0.25f},
        {"0.125 m sideways", {0, 0.125f, 0}, 0, 7, 0},
        {"0.5 m up", {0, 0, 0.5f}, 0, 7, 0},
        {"0.5 m/s", {0, 0, 0}, 0.5f, 7, 0},
        {"another car in the slot", {0, 0, 0}, 0, 8, 0},
    };
    for (const row& r : rows) {
        auto h = fresh();
        const float p0[3] = {0, 0, 0};
        sample(h.get(), 0, p0, 0);
        sample(h.get(), 0, r.to, r.speed, r.identity);
        EXPECT_FLOAT_EQ(h->cars[0].stuck_seconds, r.stuck) << r.what;
        EXPECT_EQ(h->cars[0].identity, r.identity) << r.what;
    }
}

TEST(StuckSampler, CellsPerCarAndBandWithAMeanSpeed) {
    auto h = fresh();
    const float a[3] = {10, 20, 3.9f}, b[3] = {10, 20, 4.1f};
    heatmap_sample_begin(h.get());
    sample(h.get(), 0, a, 2.0f);
    sample(h.get(), 1, a, 4.0f);
    sample(h.get(), 2, b, 1.0f, 7, 1);
    ASSERT_EQ(h->stuck_count, 3);
    EXPECT_EQ(h->stuck[0].key_a, ~0);
    EXPECT_EQ(h->stuck[0].key_b, ~0);
    EXPECT_EQ(h->stuck[1].key_a, ~1);
    EXPECT_EQ(h->stuck[0].band, 0);
    EXPECT_EQ(h->stuck[2].band, 1);
    EXPECT_EQ(h->stuck[2].context, 1);
    EXPECT_FLOAT_EQ(h->stuck[0].a[0], 10.0f);
    EXPECT_FLOAT_EQ(h->stuck[0].b[1], 20.0f);
    EXPECT_FLOAT_EQ(h->stuck[2].z, 4.1f);
    // Given keys share a cell; the mean is the running average.
    const float pa[2] = {1, 2}, pb[2] = {3, 4};
    heatmap_car(h.get(), 5, 1, 40, 41, pa, pb, a, 3.0f, 0);
    heatmap_car(h.get(), 6, 1, 40, 41, pa, pb, a, 6.0f, 0);
    heatmap_car(h.get(), 7, 1, 40, 41, pa, pb, b, 9.0f, 0);  // other band
    ASSERT_EQ(h->stuck_count, 5);
    EXPECT_EQ(h->stuck[3].samples, 2);
    EXPECT_FLOAT_EQ(h->stuck[3].mean_speed, 4.5f);
    EXPECT_FLOAT_EQ(h->stuck[3].b[0], 3.0f);
    EXPECT_EQ(h->stuck[4].samples, 1);
    // A new sample starts the cells over.
    heatmap_sample_begin(h.get());
    EXPECT_EQ(h->stuck_count, 0);
    sample(h.get(), 0, a, 8.0f);
    EXPECT_EQ(h->stuck[0].samples, 1);
    EXPECT_FLOAT_EQ(h->stuck[0].mean_speed, 8.0f);
}

TEST(StuckSampler, ThirtyTwoCellsAtMostAndBadSamplesIgnored) {
    auto h = fresh();
    for (int i = 0; i < HEAT_STUCK_CARS; i++) {
        const float p[3] = {(float)i, 0, 0};
        sample(h.get(), i, p, 1.0f);
    }
    EXPECT_EQ(h->stuck_count, HEAT_STUCK_CELLS);
    // A 33rd cell (another band of car 0) is dropped, the record still moves.
    const float up[3] = {0, 0, 40};
    sample(h.get(), 0, up, 1.0f);
    EXPECT_EQ(h->stuck_count, HEAT_STUCK_CELLS);
    EXPECT_FLOAT_EQ(h->cars[0].z, 40.0f);
    EXPECT_EQ(h->stuck[0].samples, 1);

    struct row {
        const char* what;
        int32_t index;
        float p[3];
        float speed;
    } rows[] = {
        {"index 32", 32, {0, 0, 0}, 0},
        {"index -1", -1, {0, 0, 0}, 0},
        {"not a number", 0, {k_nan, 0, 0}, 0},
        {"infinite height", 0, {0, 0, -k_inf}, 0},
        {"1e7", 0, {0, 1e7f, 0}, 0},
        {"speed not a number", 0, {0, 0, 0}, k_nan},
        {"infinite speed", 0, {0, 0, 0}, k_inf},
    };
    for (const row& r : rows) {
        auto g = fresh();
        sample(g.get(), r.index, r.p, r.speed);
        EXPECT_EQ(g->stuck_count, 0) << r.what;
        for (const stuck_car& c : g->cars) EXPECT_EQ(c.active, 0) << r.what;
    }
}

// --- the tracking switch and the sampling ticks ---------------------------------------

TEST(HeatTracking, OnlyWhileOnSimulatedAndRacingWithTheHook) {
    struct row {
        int32_t on, simulated, racing, active;
    } rows[] = {{1, 1, 1, 1}, {0, 1, 1, 0}, {1, 0, 1, 0}, {1, 1, 0, 0}};
    for (const row& r : rows) {
        heat_tracker t{};
        auto h = fresh();
        EXPECT_EQ(heat_tracking_frame(&t, h.get(), r.on, r.simulated, r.racing), r.active);
        EXPECT_EQ(t.active, r.active);
        EXPECT_EQ(g_ai_contact_hook, r.active ? &traffic_heat_contact : nullptr);
    }
    g_ai_contact_hook = nullptr;
}

TEST(HeatTracking, OffAndOnClearsTheCarsButKeepsTheCells) {
    heat_tracker t{};
    auto h = fresh();
    heat_tracking_frame(&t, h.get(), 1, 1, 1);
    const float p[3] = {1, 2, 3};
    sample(h.get(), 4, p, 0);
    sample(h.get(), 4, p, 0);
    push(h.get(), 0, 0, 0, 1.0f);
    for (int i = 0; i < 5; i++) heat_sample_due(&t);
    EXPECT_EQ(t.tick, 5);
    heat_tracking_frame(&t, h.get(), 1, 1, 1);  // no change: nothing cleared
    EXPECT_EQ(h->cars[4].active, 1);
    EXPECT_EQ(t.tick, 5);
    heat_tracking_frame(&t, h.get(), 0, 1, 1);
    EXPECT_EQ(h->cars[4].active, 0);
    EXPECT_EQ(t.tick, 0);
    EXPECT_EQ(heat_sample_due(&t), 0);  // off: no samples
    EXPECT_EQ(t.tick, 0);
    sample(h.get(), 4, p, 0);
    heat_tracking_frame(&t, h.get(), 1, 1, 1);
    EXPECT_EQ(h->cars[4].active, 0);
    EXPECT_FLOAT_EQ(h->cars[4].stuck_seconds, 0.0f);
    EXPECT_EQ(used_cells(*h), 1);
    EXPECT_EQ(h->cells[0].count, 1);
    g_ai_contact_hook = nullptr;
}

TEST(HeatTracking, EveryFifteenthStepSamples) {
    heat_tracker t{};
    auto h = fresh();
    heat_tracking_frame(&t, h.get(), 1, 1, 1);
    int samples[46] = {};
    for (int step = 1; step <= 45; step++) samples[step] = heat_sample_due(&t);
    for (int step = 1; step <= 45; step++) EXPECT_EQ(samples[step], step % 15 == 0) << "step " << step;
    g_ai_contact_hook = nullptr;
}

TEST(HeatTracking, TheHookRecordsIntoTheSharedRecordAndTrafficIsSampled) {
    g_dbg.heat = heatmap{};
    ai_car car{};
    car.pos[0] = 20;
    car.pos[1] = 1;
    car.pos[2] = 0;
    const float before[3] = {19.5f, 1, 0};
    traffic_heat_contact(before, &car, AI_FIX_CAR);
    EXPECT_EQ(g_dbg.heat.cells[0].used, 1);
    EXPECT_EQ(g_dbg.heat.cells[0].kind, 1);
    EXPECT_EQ(g_dbg.heat.cells[0].cell_x, 2);
    EXPECT_FLOAT_EQ(g_dbg.heat.cells[0].heat, 0.5f);
    g_dbg.heat = heatmap{};

    // Active slots only; the roaming racers are context 1 in free roam.
    std::unique_ptr<ai_car[]> cars(new ai_car[AI_TRAFFIC_SLOTS]());
    std::unique_ptr<traffic_slot[]> slots(new traffic_slot[AI_TRAFFIC_SLOTS]());
    for (int i = 0; i < AI_TRAFFIC_SLOTS; i++) {
        cars[i].pos[0] = 10.0f * i;
        cars[i].speed = 0.1f;
        slots[i].active = i != 2;
        slots[i].respawns = 30 + i;
    }
    auto h = fresh();
    h->clock = 1.0;
    heat_sample_traffic(h.get(), cars.get(), slots.get(), 6, 1);
    EXPECT_DOUBLE_EQ(h->clock, 1.25);
    ASSERT_EQ(h->stuck_count, 5);
    EXPECT_EQ(h->cars[2].active, 0);
    EXPECT_EQ(h->cars[5].identity, 35);
    EXPECT_FLOAT_EQ(h->stuck[0].mean_speed, 6.0f);  // metres per second
    EXPECT_EQ(h->stuck[2].key_a, ~3);
    EXPECT_EQ(h->stuck[2].context, 0);
    EXPECT_EQ(h->stuck[3].context, 1);
    EXPECT_EQ(h->stuck[4].context, 1);
    // Race traffic knows no racers; no cars still starts a sample.
    heat_sample_traffic(h.get(), cars.get(), slots.get(), 6, 0);
    EXPECT_EQ(h->stuck[4].context, 0);
    heat_sample_traffic(h.get(), nullptr, nullptr, 0, 0);
    EXPECT_DOUBLE_EQ(h->clock, 1.75);
    EXPECT_EQ(h->stuck_count, 0);
}

}  // namespace

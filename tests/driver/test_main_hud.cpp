// The driver's side of the HUD as pure functions: the shift-light rpm, the
// settings from the options, the frame record for free roam, event, drag,
// staged, preview and loop-racer frames, the GPS guidance, the preview's
// NOS level, the driver's race texts and the overlay's bar order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "data/kz_cartable.h"
#include "driver/main_hud.h"
#include "driver/main_options.h"
#include "hud/hud.h"
#include "physics/physics.h"
#include "world/world.h"

namespace {

// The expected values are compared exactly, not within a tolerance. They follow one rule: above
// 1000 rpm the light comes 500 rpm before the redline, so 8000 gives 7500 and 1000.5 gives 500.5.
TEST(MainHud, ShiftRpmFromTheRedline) {
    struct row {
        float redline, shift;
    };
    // At 1000 rpm and below the redline itself is the answer, so the result jumps down just past
    // that edge: 1000 stays 1000, while 1000.5 drops to 500.5. Zero, negative, infinite and
    // not-a-number redlines give 0, which the frame record treats as having no shift light.
    const row rows[] = {
        {8000, 7500}, {1000, 1000}, {1000.5f, 500.5f}, {999, 999}, {0.25f, 0.25f},
        {0, 0},       {-5, 0},      {NAN, 0},          {INFINITY, 0},
    };
    for (const row& r : rows) EXPECT_EQ(hud_host_shift_rpm(r.redline), r.shift) << r.redline;
}

TEST(MainHud, SettingsAreTheDefaultsEditedByTheOptions) {
    hud_settings defaults, s;
    hud_default_settings(&defaults);
    run_hud plain;
    hud_settings_from_options(&plain, &s);
    // Comparing the whole record byte by byte also covers settings that no option reaches, so
    // untouched options must reproduce the defaults completely.
    EXPECT_EQ(memcmp(&s, &defaults, sizeof s), 0);

    // The same s is filled a second time, so what the first call left in it must not show through.
    // Most fields carry the option's number over, but the fit option is translated: 1 selects the
    // 4:3 policy.
    run_hud o;
    o.inferred_redline = 1;
    o.shift_indicator = 0;
    o.shift_flash = 0;
    o.nos_level = 1;
    o.nos_glow = 1;
    o.fit = 1;
    o.glyph_half_texel_inset = 1;
    hud_settings_from_options(&o, &s);
    EXPECT_EQ(s.show_inferred_redline, 1);
    EXPECT_EQ(s.show_shift_indicator, 0);
    EXPECT_EQ(s.shift_flash, 0);
    EXPECT_EQ(s.show_nos_level, 1);
    EXPECT_EQ(s.show_nos_glow, 1);
    EXPECT_EQ(s.fit_policy, HA_FIT_4X3);
    EXPECT_EQ(s.glyph_half_texel_inset, 1);
    EXPECT_EQ(s.time_unit_ms, defaults.time_unit_ms);  // not an option's
}

// ---------------------------------------------------------------------------
// The fill over scenarios

// A player at (100, 50) heading east at 1 m per tick, the engine at 3000
// rpm in third gear, in free roam on a world of four navigation nodes.
struct Fill : ::testing::Test {
    // The input holds pointers to the other members, which therefore have to live as long as it
    // does. GoogleTest builds a new fixture for each TEST_F, so changes made in one test do not
    // reach the next, but they do persist between several fills inside one test.
    hud_fill_in in{};
    hud_fill_buffers buffers{};
    hud_frame_input out{};
    race_record record{};
    vehicle_source source{};
    manual_gearbox gearbox{};
    ai_car actors[8]{};
    // Both lists are flat x, y pairs, while the counts passed along with them are in points: eight
    // floats are 4 nodes and ten floats are 5 course points.
    std::vector<float> nodes = {100, 50, 110, 50, 200, 50, 400, 50};
    std::vector<float> course = {0, 0, 100, 0, 200, 0, 300, 0, 400, 0};

    void SetUp() override {
        in.x = 100, in.y = 50, in.heading = 0, in.speed = 1;
        in.engine_rpm = 3000;
        in.gear = 3;
        in.nos_allowed = 1;
        in.arcade = 1;
        in.circuit = 1;
        in.race_state = 1;
        in.record = &record;
        in.source = &source;
        in.gearbox = &gearbox;
        in.actors = actors;
        in.nav_nodes = nodes.data();
        in.nav_node_count = 4;
        in.clock_ms = 5000;
        in.preview_level = 0.75f;
        // The source and the gearbox get numbers unlike the engine's 3000 rpm and third gear, so a
        // check can tell which of them a displayed value came from. With source_valid left at 0
        // none of them should appear.
        source.v[VS_SHIFT] = 6800;
        source.v[VS_REDLINE] = 7400;
        gearbox.rpm = 7000;
        gearbox.gear = 4;
        gearbox.overrev = 0.4f;
        // Actor i stands at (10i, -i), so every position identifies its actor: actor 2 is at (20,
        // -2).
        for (int i = 0; i < 8; i++) actors[i].pos[0] = 10.0f * i, actors[i].pos[1] = -1.0f * i;
    }
    int fill() { return hud_fill_frame(&in, &buffers, &out); }
    // An armed event race of a mode with gates along the course.
    void event(int mode, int gates) {
        // The mode goes into both the input and the race record, so the two agree whichever one
        // the fill reads. Gates stand at (100g, 1), one metre beside the course point with the
        // same index.
        in.event_race = 1;
        in.event_mode = mode;
        record.race_mode = mode;
        record.gate_count = gates;
        // The loop stops at the array's size as well as at the count, so a large gate count cannot
        // write past the record's gates.
        for (int g = 0; g < gates && g < RACE_MAX_GATES; g++) record.gates[g].x = 100.0f * g, record.gates[g].y = 1;
        in.race_actors = 1;
    }
};

TEST_F(Fill, FreeRoam) {
    EXPECT_EQ(fill(), 0);
    EXPECT_EQ(out.map_rotation_set, 1);
    // Heading 0 is east, and the map is turned by a quarter turn for it.
    EXPECT_DOUBLE_EQ(out.map_rotation, M_PI / 2);
    // Speed comes in as metres per tick at 60 ticks a second: 1 x 60 x 3.6 = 216 km/h.
    EXPECT_FLOAT_EQ(out.speed_kmh, 216);
    EXPECT_EQ(out.rpm, 3000);
    EXPECT_EQ(out.redline_rpm, 8000);
    EXPECT_EQ(out.max_rpm, 8000);
    // In arcade free roam the shift point is not derived from the redline: the 500 rpm rule would
    // give 7500 for a redline of 8000.
    EXPECT_EQ(out.shift_rpm, 6500);
    EXPECT_EQ(out.shift_light_on, 1);
    EXPECT_EQ(out.shift_mode, 2);
    EXPECT_EQ(out.gear, 3);
    EXPECT_EQ(out.heat_meter_on, 1);
    EXPECT_EQ(out.redline_on, 1);
    EXPECT_EQ(out.nos_fitted, 1);
    EXPECT_EQ(out.turbo_fitted, 0);
    EXPECT_EQ(out.show_bank, 1);
    EXPECT_EQ(out.race_active, 0);
    EXPECT_EQ(out.race_info_valid, 0);
    EXPECT_EQ(out.route, nullptr);
    EXPECT_EQ(out.opponent_count, 0);
    // The record points at the caller's node array instead of a copy, so that array has to outlive
    // the use of the record.
    EXPECT_EQ((const float*)out.nav_nodes, nodes.data());
    EXPECT_EQ(out.nav_node_count, 4);
    EXPECT_EQ(out.clock_ms, 5000);
    EXPECT_EQ(out.preview_widgets, 0);
    EXPECT_EQ(out.cash_set, 0);
    EXPECT_EQ(out.map_range_m, 0);
    EXPECT_EQ(out.gps_on, 0);
}

TEST_F(Fill, FittedPartsComeFromTheOptionsWord) {
    // Without a word, nitrous needs both the permission and the arcade model. With a word, the
    // word decides and arcade no longer matters, but the permission still does: "NOS_TURBO" fits
    // both parts with arcade off, while "nos" without permission fits nothing. Upper and lower
    // case are both accepted.
    struct row {
        const char* fitted;
        int allowed, arcade, nos, turbo;
    } rows[] = {
        {nullptr, 1, 1, 1, 0}, {nullptr, 0, 1, 0, 0}, {nullptr, 1, 0, 0, 0},     {"NOS_TURBO", 1, 0, 1, 1},
        {"nos", 0, 1, 0, 0},   {"Turbo", 1, 1, 0, 1}, {"stock", 1, 1, 0, 0},
    };
    for (const row& r : rows) {
        in.fitted = r.fitted;
        in.nos_allowed = r.allowed;
        in.arcade = r.arcade;
        fill();
        EXPECT_EQ(out.nos_fitted, r.nos) << (r.fitted ? r.fitted : "-") << r.allowed << r.arcade;
        EXPECT_EQ(out.turbo_fitted, r.turbo) << (r.fitted ? r.fitted : "-");
    }
}

// The race record counts laps from 0 and the display from 1, so lap 0 is shown as 1.
TEST_F(Fill, EventRaceWithGatesAndOpponents) {
    event(1, 5);
    record.lap = 0;
    record.laps = 3;
    record.next_gate = 2;
    record.drift_slip = 12.5f;
    in.race_state = 0;
    in.countdown_ticks = 30;
    in.race_field = 4;
    in.race_position = 2;
    in.race_time = 1.5;
    in.course = course.data();
    in.course_count = 5;
    in.actor_count = 3;
    fill();
    EXPECT_EQ(out.race_active, 1);
    EXPECT_EQ(out.race_info_valid, 1);
    EXPECT_EQ(out.show_bank, 0);
    EXPECT_EQ(out.race_mode, 1);
    EXPECT_EQ(out.circuit, 1);
    EXPECT_EQ(out.lap, 1);
    EXPECT_EQ(out.laps, 3);
    EXPECT_EQ(out.position, 2);
    EXPECT_EQ(out.racers, 4);
    EXPECT_EQ(out.phase, 1);
    // The countdown runs 3 seconds at 60 ticks a second, so 30 ticks leave 3 - 30/60 = 2.5 s.
    EXPECT_DOUBLE_EQ(out.countdown_s, 2.5);
    EXPECT_DOUBLE_EQ(out.race_time, 1.5);
    EXPECT_FLOAT_EQ(out.slip_deg, 12.5f);
    EXPECT_EQ(out.opponent_count, 3);
    EXPECT_EQ(out.opponents_xy[2][0], 20);
    EXPECT_EQ(out.opponents_xy[2][1], -2);
    // The course carries the route; the next gate's point on it is the marker.
    EXPECT_EQ((const float*)out.route, course.data());
    EXPECT_EQ(out.route_count, 5);
    EXPECT_EQ(out.route_is_circuit, 1);
    EXPECT_EQ(out.next_marker, 2);
    EXPECT_EQ(out.nav_nodes, nullptr);
    // The gearbox still holds an overrev of 0.4 here, but heat and engine damage are shown for the
    // drag race only.
    EXPECT_EQ(out.engine_blown, 0);
    EXPECT_EQ(out.heat, 0);
}

TEST_F(Fill, EventRaceWithoutACourseRoutesThroughTheGates) {
    event(2, RACE_MAX_GATES);
    record.gate_count = RACE_MAX_GATES + 5;  // more than the route holds
    in.circuit = 0;
    record.next_gate = 44;
    fill();
    // The route points into the caller's buffers, so those must stay alive and unchanged while the
    // frame record is in use.
    EXPECT_EQ(out.route, (const float(*)[2])buffers.gates);
    // The route is cut at 40 points, the last being gate 39 at x = 3900. Gate 44 has no point on
    // it, so the marker is -1 instead of an index past the end; gate 7 is on the route and keeps
    // its own number.
    EXPECT_EQ(out.route_count, 40);
    EXPECT_EQ(out.route_is_circuit, 0);
    EXPECT_EQ(out.next_marker, -1);
    EXPECT_EQ(buffers.gates[39][0], 3900);
    record.next_gate = 7;
    fill();
    EXPECT_EQ(out.next_marker, 7);
    // One gate is no route.
    event(2, 1);
    fill();
    EXPECT_EQ(out.route, nullptr);
    EXPECT_EQ(out.route_count, 0);
}

TEST_F(Fill, PhaseProgressAndCountdownTable) {
    event(1, 5);
    // A progress of -1 in a row means only the range 0 to 1 is checked. State 0 is phase 1 whether
    // or not the start is pending, state 1 is phase 2, and state 2 is phase 3, or 4 when a failure
    // is recorded. After 59 ticks 180/60 - 59/60 = 121/60 s remain, and 200 ticks stop at 0
    // instead of going negative.
    struct row {
        int state, pending, ticks, finished, failure;
        int phase;
        double countdown;
        float progress;
    } rows[] = {
        {0, 1, 0, 0, 0, 1, 3.0, -1},   {0, 0, 0, 0, 0, 1, 3.0, -1},  {0, 0, 59, 0, 0, 1, 121.0 / 60, -1},
        {0, 0, 200, 0, 0, 1, 0.0, -1}, {1, 0, 0, 0, 0, 2, 3.0, -1},  {2, 0, 0, 1, 0, 3, 3.0, 1},
        {2, 0, 0, 1, 2, 4, 3.0, 1},
    };
    for (const row& r : rows) {
        in.race_state = r.state;
        in.start_pending = r.pending;
        in.countdown_ticks = r.ticks;
        record.finished = r.finished;
        record.failure_kind = r.failure;
        fill();
        EXPECT_EQ(out.phase, r.phase) << r.state << r.failure;
        EXPECT_DOUBLE_EQ(out.countdown_s, r.countdown) << r.state << " " << r.ticks;
        if (r.progress >= 0) {
            EXPECT_EQ(out.progress, r.progress);
        } else {
            EXPECT_GE(out.progress, 0);
            EXPECT_LE(out.progress, 1);
        }
    }
}

TEST_F(Fill, DragRaceWithTheCarsSourceShowsTheGearbox) {
    event(3, 2);
    // The valid source switches the display to the gearbox's rpm, gear and overrev. The source's
    // shift point serves as both shift rpm and displayed redline, and its redline becomes the top
    // of the scale. So 7000 rpm is over the redline of 6800 though still below 7400.
    in.source_valid = 1;
    record.failure_kind = 1;
    fill();
    EXPECT_EQ(out.shift_mode, 1);
    EXPECT_EQ(out.shift_rpm, 6800);
    EXPECT_EQ(out.redline_rpm, 6800);
    EXPECT_EQ(out.max_rpm, 7400);
    EXPECT_EQ(out.rpm, 7000);
    EXPECT_EQ(out.gear, 4);
    EXPECT_FLOAT_EQ(out.heat, 0.4f);
    EXPECT_EQ(out.over_redline, 1);
    EXPECT_EQ(out.engine_blown, 1);
    // A shift rpm that is no number gives no shift light.
    source.v[VS_SHIFT] = NAN;
    fill();
    EXPECT_EQ(out.shift_rpm, 0);
    EXPECT_EQ(out.shift_light_on, 0);
    // Without a valid source the drag race shows the engine's own values.
    source.v[VS_SHIFT] = 6800;
    // The failure kind stays at 1, yet the engine no longer shows as blown: that sign also depends
    // on the source being valid.
    in.source_valid = 0;
    fill();
    EXPECT_EQ(out.shift_mode, 2);
    EXPECT_EQ(out.rpm, 3000);
    EXPECT_EQ(out.gear, 3);
    EXPECT_EQ(out.heat, 0);
    EXPECT_EQ(out.engine_blown, 0);
}

TEST_F(Fill, StagedDrivetrainGivesItsRevLimits) {
    in.staged = 1;
    in.arcade = 0;
    in.staged_redline = 7200;
    in.staged_max_rpm = 7800;
    fill();
    EXPECT_EQ(out.redline_rpm, 7200);
    EXPECT_EQ(out.max_rpm, 7800);
    // Here the 500 rpm rule applies to the staged redline: 7200 - 500 = 6700. A staged redline of
    // 0 therefore leaves no shift point and the light goes off.
    EXPECT_EQ(out.shift_rpm, 6700);
    EXPECT_EQ(out.shift_light_on, 1);
    EXPECT_EQ(out.shift_mode, 2);
    EXPECT_EQ(out.nos_fitted, 0);  // nitrous is the arcade model's
    in.staged_redline = 0;
    fill();
    EXPECT_EQ(out.shift_rpm, 0);
    EXPECT_EQ(out.shift_light_on, 0);
}

TEST_F(Fill, PreviewShowsItsSampleWidgetsInFreeRoamOnly) {
    in.preview = 1;
    in.preview_level = 0.5f;
    fill();
    EXPECT_EQ(out.show_bank, 1);
    EXPECT_EQ(out.cash_set, 1);
    EXPECT_EQ(out.cash, 250000);
    EXPECT_EQ(out.preview_widgets, 1);
    EXPECT_EQ(out.nos_level_set, 1);
    EXPECT_EQ(out.nos_level, 0.5f);
    // Preview stays on and the same output record is filled again, so the event has to clear the
    // cash, widget and nitrous flags that the first fill set.
    event(1, 3);
    fill();
    EXPECT_EQ(out.cash_set, 0);
    EXPECT_EQ(out.preview_widgets, 0);
    EXPECT_EQ(out.nos_level_set, 0);
    EXPECT_EQ(out.show_bank, 0);
}

TEST_F(Fill, LoopRacersLapOnTheirCircuit) {
    // Race actors without an event race make a frame of loop racers: it counts as racing, but
    // position and field stay at 1 of 1 and there is no gate marker.
    in.race_actors = 1;
    in.course = course.data();
    in.course_count = 5;
    in.actor_count = 7;
    in.loop_laps = 3;
    in.loop_node = 2;
    fill();
    EXPECT_EQ(out.race_active, 1);
    // Three finished loops show as lap 2 of 2, so the shown lap does not run past the total.
    EXPECT_EQ(out.lap, 2);
    EXPECT_EQ(out.laps, 2);
    // Node 2 of 5 points lies 2 of 4 stretches along, which is 0.5.
    EXPECT_FLOAT_EQ(out.progress, 0.5f);
    EXPECT_EQ(out.position, 1);
    EXPECT_EQ(out.racers, 1);
    // Of seven actors five are listed, while the event race above lists all of its three.
    EXPECT_EQ(out.opponent_count, 5);
    EXPECT_EQ((const float*)out.route, course.data());
    EXPECT_EQ(out.route_count, 5);
    EXPECT_EQ(out.next_marker, -1);
    EXPECT_EQ(out.race_mode, 0);
    in.loop_laps = 0;
    // A single point has no stretch to divide by, so progress is 0 even with the loop node still
    // at 2, and no route is offered.
    in.course_count = 1;
    fill();
    EXPECT_EQ(out.lap, 1);
    EXPECT_EQ(out.progress, 0);
    EXPECT_EQ(out.route, nullptr);
}

// ---------------------------------------------------------------------------
// GPS guidance

TEST(MainHudGps, GuidanceSkipsTheNearNodesAndSumsTheRest) {
    const float nodes[] = {0, 0, 10, 0, 30, 0, 30, 40, 500, 500};
    hud_frame_input out{};
    // The indices 9 and -1 name no node and are passed over without ending the route. The
    // destination is the last entry, node 3; node 4 is not on the route and plays no part.
    const int32_t route[] = {0, 1, 9, -1, 2, 3};
    EXPECT_EQ(hud_gps_guidance(nodes, 5, route, 6, 0, 0, &out), 0);
    EXPECT_EQ(out.gps_on, 1);
    // From node 1 (the last within 18 m) to node 2, then 2 to 3.
    EXPECT_FLOAT_EQ(out.gps_distance_m, 20 + 40);
    EXPECT_FLOAT_EQ(out.gps_bearing, 0);
    EXPECT_EQ(out.gps_dest_x, 30);
    EXPECT_EQ(out.gps_dest_y, 40);
}

TEST(MainHudGps, RoutesThatGiveNoGuidance) {
    const float nodes[] = {0, 0, 100, 0};
    // A route needs at least two entries, a node list, and a last entry that names a node. Unlike
    // a bad index in the middle, a bad last one leaves no destination, so guidance stays off.
    const int32_t one[] = {1}, bad_last[] = {0, 7};
    hud_frame_input out{};
    EXPECT_EQ(hud_gps_guidance(nodes, 2, one, 1, 0, 0, &out), 0);
    EXPECT_EQ(hud_gps_guidance(nullptr, 0, bad_last, 2, 0, 0, &out), 0);
    EXPECT_EQ(hud_gps_guidance(nodes, 2, bad_last, 2, 0, 0, &out), 0);
    EXPECT_EQ(out.gps_on, 0);
}

TEST(MainHudGps, ADestinationTwentyMetresAwayIsReachedAtOnce) {
    const float nodes[] = {0, 0, 20, 0};
    const int32_t route[] = {0, 1};
    hud_frame_input out{};
    // The return value 1 reports the arrival. Guidance is off then, but the destination is still
    // written. The arrival radius is wider than the 18 m used for skipping nodes, as 20 m already
    // counts.
    EXPECT_EQ(hud_gps_guidance(nodes, 2, route, 2, 0, 0, &out), 1);
    EXPECT_EQ(out.gps_on, 0);
    EXPECT_EQ(out.gps_dest_x, 20);
    // 30 m is not.
    const float far[] = {0, 0, 30, 0};
    // The record is cleared so that the destination and flags of the reached route cannot pass for
    // results of this call.
    out = {};
    EXPECT_EQ(hud_gps_guidance(far, 2, route, 2, 0, 0, &out), 0);
    EXPECT_EQ(out.gps_on, 1);
    EXPECT_FLOAT_EQ(out.gps_distance_m, 30);
}

// The clock is in milliseconds and each call stores the new time for the next one. Holding drains
// 0.25 of the tank per second and releasing refills 0.05 per second.
TEST(MainHudPreview, NosDrainsWhileHeldAndRefills) {
    double clock = 0;
    float level = hud_preview_nos(0.75f, &clock, 1000, 1);
    EXPECT_EQ(level, 0.75f);  // the first frame has no time
    EXPECT_EQ(clock, 1000);
    level = hud_preview_nos(level, &clock, 1200, 1);
    // 200 ms held cost 0.25 x 0.2 = 0.05, leaving 0.70.
    EXPECT_FLOAT_EQ(level, 0.75f - 0.25f * 0.2f);
    level = hud_preview_nos(level, &clock, 2200, 0);  // a stalled frame counts 0.25 s
    EXPECT_FLOAT_EQ(level, 0.7f + 0.05f * 0.25f);
    // Both ends are clamped: 0.01 - 0.05 would fall below empty and 0.999 + 0.01 would rise above
    // full. A level that is not a number restarts at 0.75.
    EXPECT_EQ(hud_preview_nos(0.01f, &clock, 2400, 1), 0.0f);
    EXPECT_EQ(hud_preview_nos(0.999f, &clock, 2600, 0), 1.0f);
    EXPECT_EQ(hud_preview_nos(NAN, &clock, 2600, 0), 0.75f);
    EXPECT_EQ(hud_preview_nos(0.5f, &clock, 1000, 0), 0.5f);  // the clock went back
}

// ---------------------------------------------------------------------------
// The driver's race texts and the overlay's order

TEST(MainHudRaceTexts, ByStateAndTicks) {
    // The countdown digit changes every 60 ticks, so 59 still shows 3 and 60 shows 2. GO lasts for
    // racing ticks 0 to 23 and needs race actors. The count is that of the opponents, so second
    // place against 3 reads P2/4. A failure replaces the place line: kind 1 is a blown engine, 2
    // and 7 both read as wrecked.
    struct row {
        int state, countdown, racing, actors, failure, position, count;
        std::vector<std::string> texts;
    } rows[] = {
        {0, 0, 0, 1, 0, 0, 3, {"3"}},
        {0, 59, 0, 1, 0, 0, 3, {"3"}},
        {0, 60, 0, 1, 0, 0, 3, {"2"}},
        {0, 119, 0, 0, 0, 0, 3, {"2"}},
        {0, 120, 0, 1, 0, 0, 3, {"1"}},
        {0, 179, 0, 1, 0, 0, 3, {"1"}},
        {1, 0, 0, 1, 0, 0, 3, {"GO"}},
        {1, 0, 23, 1, 0, 0, 3, {"GO"}},
        {1, 0, 24, 1, 0, 0, 3, {}},
        {1, 0, 0, 0, 0, 0, 3, {}},  // free roam
        {2, 0, 0, 1, 0, 2, 3, {"FINISH", "P2/4"}},
        {2, 0, 0, 1, 1, 4, 3, {"FINISH", "ENGINE BLOWN"}},
        {2, 0, 0, 1, 2, 4, 3, {"FINISH", "WRECKED"}},
        {2, 0, 0, 1, 7, 4, 3, {"FINISH", "WRECKED"}},
    };
    for (const row& r : rows) {
        race_text_line t[RACE_TEXT_LINES];
        int n = race_text_lines(r.state, r.countdown, r.racing, r.actors, r.failure, r.position, r.count, t);
        // The size check has to stop the test on a mismatch, because the loop below indexes the
        // expected texts with n and only the first n lines of t are filled.
        ASSERT_EQ(n, (int)r.texts.size()) << r.state << " " << r.countdown << " " << r.racing;
        for (int i = 0; i < n; i++) EXPECT_EQ(t[i].text, r.texts[i]) << r.state;
    }
}

TEST(MainHudRaceTexts, PlacesAndColours) {
    race_text_line t[RACE_TEXT_LINES];
    // The assertions on the line count come first, so no line is read that the call did not write.
    ASSERT_EQ(race_text_lines(0, 0, 0, 1, 0, 0, 0, t), 1);
    EXPECT_EQ(t[0].rgb[0], 0.95f);
    EXPECT_EQ(t[0].cell_w, 0.026f);
    EXPECT_EQ(t[0].y, 0.35f);
    ASSERT_EQ(race_text_lines(1, 0, 5, 1, 0, 0, 0, t), 1);
    EXPECT_EQ(t[0].rgb[1], 0.95f);
    ASSERT_EQ(race_text_lines(2, 0, 0, 1, 1, 1, 0, t), 2);
    EXPECT_EQ(t[0].cell_h, 0.1f);
    EXPECT_EQ(t[0].y, 0.36f);
    EXPECT_EQ(t[1].rgb[2], 1.0f);
    EXPECT_EQ(t[1].cell_w, 0.05f);
    EXPECT_EQ(t[1].y, 0.14f);
}

// The result lists entry indices, not scores, with the highest score first. For 9, 1, 5, 1, 5 that
// is entry 0, then the fives at 2 and 4, then the ones at 1 and 3. A sort that does not keep equal
// entries in order could swap those pairs.
TEST(MainHudOverlay, BarsByScoreWithTiesInEntryOrder) {
    struct row {
        std::vector<int32_t> scores, order;
    } rows[] = {
        {{5, 5, 7}, {2, 0, 1}},
        {{1, 3, 3, 2}, {1, 2, 3, 0}},
        {{4, 4, 4}, {0, 1, 2}},
        {{0}, {0}},
        {{9, 1, 5, 1, 5}, {0, 2, 4, 1, 3}},
    };
    for (const row& r : rows) {
        // The caller provides the room for the result, one index per score.
        std::vector<int32_t> order(r.scores.size());
        hud_overlay_order(r.scores.data(), (int32_t)r.scores.size(), order.data());
        EXPECT_EQ(order, r.order);
    }
}

}  // namespace

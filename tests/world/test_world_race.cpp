// Race gates from event outlines, the start grid from the markers, the gate
// step with its race lines, progress, course binding for opponents, start
// slot ground, and scripted laps of the sample city's circuit and sprint.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/resource.h"
#include "fx_city.h"
#include "fx_meshes.h"
#include "fx_registry.h"
#include "fx_world.h"
#include "world/world.h"
#include "world_city_env.h"

namespace {

// A city with one event of the outline given, its route the outline itself
// in 10 m steps, and its event info.
void one_event(city_env* e, uint8_t circuit, const std::vector<float>& outline, uint32_t flags) {
    e->regions({"STREAMT1"});
    fx_bytes first;
    fx_outlines(&first, {fx_outline{4000, circuit, 4, outline}});
    fx_bytes route = city_route_points(fx_polyline(outline, 10.0f));
    first.insert(first.end(), route.begin(), route.end());
    ASSERT_TRUE(e->route("T1", 4000, first));
    fx_event_info info;
    info.name = "E";
    info.id = 4000;
    info.flags = flags;
    fx_bytes bundle;
    fx_event_infos(&bundle, {info});
    ASSERT_TRUE(e->global(bundle));
    ASSERT_GT(e->load(), 0);
}

// Positions every metre along a polyline (x, y pairs), the corners included.
std::vector<float> drive(const std::vector<float>& corners) { return fx_polyline(corners, 1.0f); }

std::string run(world* w, const std::vector<float>& xy) {
    testing::internal::CaptureStdout();
    for (size_t i = 0; i + 1 < xy.size(); i += 2) world_race_update(w, xy[i], xy[i + 1]);
    return testing::internal::GetCapturedStdout();
}

const std::vector<float> SQUARE = {0, 0, 100, 0, 100, 100, 0, 100, 0, 0};

// --- arming --------------------------------------------------------------------------------

TEST(RaceStart, GatesFollowTheOutlineSnappedToTheRoute) {
    struct {
        uint8_t circuit;
        int32_t laps_arg;
        int32_t gates, laps;
    } cases[] = {{1, 0, 4, 2}, {1, 3, 4, 3}, {0, 5, 5, 1}};
    for (const auto& c : cases) {
        city_env e;
        // The outline's corners lie 2 m off the route's.
        one_event(&e, c.circuit, SQUARE, c.circuit ? 0x1 : 0x4);
        for (float& v : e.w->city.events[0].outline[1]) v += 2.0f;
        testing::internal::CaptureStdout();
        EXPECT_EQ(world_race_start(e.w, e.tracks().c_str(), 0, c.laps_arg), c.gates);
        std::string out = testing::internal::GetCapturedStdout();
        const race_record& r = e.w->city.player;
        EXPECT_EQ(r.laps, c.laps);
        EXPECT_EQ(r.armed, 1);
        EXPECT_EQ(r.lap, 0);
        EXPECT_EQ(r.race_mode, c.circuit ? RACE_CIRCUIT : RACE_SPRINT);
        char want[200];
        std::snprintf(want, sizeof want,
                      "race armed: event 4000 (%s), %d gates from the 0x3414c outline, 0 start-grid slots (0x34146), "
                      "%d lap(s)\n",
                      c.circuit ? "Circuit" : "Sprint", c.gates, c.laps);
        EXPECT_NE(out.find(want), std::string::npos) << out;
        EXPECT_NE(out.find("race event 4000 (T1, "), std::string::npos);
        EXPECT_EQ(e.w->city.mode, 1);
        EXPECT_EQ(r.gates[1].x, 100.0f);  // the route node, not the outline point
        EXPECT_EQ(r.gates[1].y, 0.0f);
        EXPECT_EQ(r.gates[1].nav_node, 10);
        EXPECT_EQ(r.gates[1].half_width, 22.0f);
        // Directions from the previous to the next outline point.
        EXPECT_NEAR(r.gates[1].dir_x, std::sqrt(0.5f), 1e-6f);
        EXPECT_NEAR(r.gates[1].dir_y, std::sqrt(0.5f), 1e-6f);
        EXPECT_NEAR(r.gates[3].dir_x, -std::sqrt(0.5f), 1e-6f);
        if (c.circuit) {
            EXPECT_NEAR(r.gates[3].dir_y, -std::sqrt(0.5f), 1e-6f);  // on to the first gate's point
        } else {
            EXPECT_NEAR(r.gates[4].dir_x, 0.0f, 1e-6f);  // from the previous to itself
            EXPECT_NEAR(r.gates[4].dir_y, -1.0f, 1e-6f);
        }
    }
    city_env e;
    one_event(&e, 1, SQUARE, 1);
    EXPECT_EQ(world_race_start(e.w, e.tracks().c_str(), 1, 0), 0);
    EXPECT_EQ(world_race_start(e.w, e.tracks().c_str(), -1, 0), 0);
    EXPECT_EQ(e.w->city.player.armed, 0);
}

TEST(RaceStart, AnEventWithoutRouteNodesUsesItsOutlinePoints) {
    city_env e;
    e.regions({"STREAMT1"});
    fx_bytes first;
    fx_outlines(&first, {fx_outline{4000, 0, 1, {0, 0, 0, 0, 30, 40}}});
    ASSERT_TRUE(e.route("T1", 4000, first));
    e.load();
    testing::internal::CaptureStdout();
    EXPECT_EQ(world_race_start(e.w, e.tracks().c_str(), 0, 0), 3);
    testing::internal::GetCapturedStdout();
    const race_record& r = e.w->city.player;
    EXPECT_EQ(r.gates[0].nav_node, -1);
    EXPECT_EQ(r.gates[0].dir_x, 1.0f);  // two equal points: no direction
    EXPECT_EQ(r.gates[0].dir_y, 0.0f);
    EXPECT_FLOAT_EQ(r.gates[2].dir_x, 0.6f);
    EXPECT_FLOAT_EQ(r.gates[2].dir_y, 0.8f);
}

// --- the gate step ---------------------------------------------------------------------------

TEST(RaceProgress, TwoLapsOfFourGatesGiveTheRaceLines) {
    city_env e;
    one_event(&e, 1, {0, 0, 100, 0, 100, 100, 0, 100, 0, 0}, 0x1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(world_race_start(e.w, e.tracks().c_str(), 0, 0), 4);
    testing::internal::GetCapturedStdout();
    race_record* r = &e.w->city.player;
    world_race_begin(r, -5.0f, 0.0f);
    EXPECT_EQ(r->next_gate, 1);
    EXPECT_EQ(r->lap, 1);
    std::vector<float> path = {-5, 0};
    for (int lap = 0; lap < 2; lap++) {
        std::vector<float> one = drive(SQUARE);
        path.insert(path.end(), one.begin(), one.end());
    }
    path.insert(path.end(), {5, 0, 10, 0});  // beyond the finish: nothing more counts
    EXPECT_EQ(run(e.w, path),
              "race: checkpoint 1/3 cleared at (100.0, 0.0)  lap 1/2\n"
              "race: checkpoint 2/3 cleared at (100.0, 100.0)  lap 1/2\n"
              "race: checkpoint 3/3 cleared at (0.0, 100.0)  lap 1/2\n"
              "race: LAP 1 complete (3/3 checkpoints)\n"
              "race: checkpoint 1/3 cleared at (100.0, 0.0)  lap 2/2\n"
              "race: checkpoint 2/3 cleared at (100.0, 100.0)  lap 2/2\n"
              "race: checkpoint 3/3 cleared at (0.0, 100.0)  lap 2/2\n"
              "race: LAP 2 complete (3/3 checkpoints)\n"
              "race: FINISHED event 4000 after 2 lap(s)\n");
    EXPECT_EQ(r->finished, 1);
    EXPECT_EQ(r->lap, 2);
    EXPECT_EQ(world_race_progress_value(r, 0, 0), 8.0f);
    world_race_stop(e.w);
    EXPECT_EQ(r->armed, 0);
    EXPECT_EQ(r->finished, 1);  // what the HUD shows stays
}

TEST(RaceProgress, TheStartLineBeforeTheBeginStartsLapOne) {
    city_env e;
    one_event(&e, 1, SQUARE, 0x1);
    testing::internal::CaptureStdout();
    world_race_start(e.w, e.tracks().c_str(), 0, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run(e.w, {-10, 0, -5, 0, 5, 0}), "race: start line crossed, lap 1/2\n");
    EXPECT_EQ(e.w->city.player.lap, 1);
    EXPECT_EQ(e.w->city.player.next_gate, 1);
}

TEST(RaceProgress, OnlyAForwardMoveThroughTheGateCounts) {
    race_record r = {};
    r.armed = 1;
    r.laps = 1;
    r.gate_count = 2;
    r.gates[0] = {0, 0, 1, 0, 22, -1};
    r.gates[1] = {50, 0, 1, 0, 22, -1};
    world_race_begin(&r, 40, 0);
    struct {
        float x0, y0, x1, y1;
        int crossed;
    } moves[] = {
        {60, 0, 40, 0, 0},    // backwards through it
        {40, 30, 60, 30, 0},  // beside it
        {40, 5, 50, 5, 1},    // ending on the line
        {50, 5, 60, 5, 0},    // and on from it: counted once
    };
    r.next_gate = 1;
    for (const auto& m : moves) {
        r.last_x = m.x0;
        r.last_y = m.y0;
        r.have_last = 1;
        int32_t before = r.gates_cleared;
        EXPECT_EQ(race_progress_update(&r, 0, 0, m.x1, m.y1, 0), m.crossed) << m.x0 << "," << m.y0;
        EXPECT_EQ(r.gates_cleared, before + m.crossed);
        if (m.crossed) r.next_gate = 1, r.finished = 0;
    }
    // Standing still is no move at all.
    EXPECT_EQ(race_progress_update(&r, 0, 0, 60, 5, 0), 0);
}

TEST(RaceProgress, ASprintWithOneGateFinishesOnItsFirstCrossing) {
    race_record r = {};
    r.armed = 1;
    r.laps = 1;
    r.gate_count = 1;
    r.gates[0] = {0, 0, 1, 0, 22, -1};
    r.race_mode = RACE_DRIFT;
    world_race_begin(&r, -5, 0);
    EXPECT_EQ(r.next_gate, 0);
    r.drift_pending = 250.0f;
    r.drift_total = 1000.0f;
    r.drift_timer = 1.0f;
    EXPECT_EQ(world_race_progress_update(&r, 0, 5, 0), 1);
    EXPECT_EQ(r.finished, 1);
    EXPECT_EQ(r.drift_total, 1250.0f);  // the chain is banked
    EXPECT_EQ(r.drift_pending, 0.0f);
    EXPECT_EQ(r.drift_timer, 0.0f);
    EXPECT_EQ(world_race_progress_update(&r, 0, 10, 0), 0);
}

TEST(RaceProgress, ProgressCountsGatesAndTheWayToTheNext) {
    race_record r = {};
    r.armed = 1;
    r.laps = 2;
    r.gate_count = 4;
    const float at[4][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    for (int i = 0; i < 4; i++) r.gates[i] = {at[i][0], at[i][1], 1, 0, 22, -1};
    EXPECT_EQ(world_race_progress_value(&r, 50, 0), 0.0f);  // not begun
    world_race_begin(&r, 0, 0);
    r.gates_cleared = 2;
    r.next_gate = 3;
    EXPECT_FLOAT_EQ(world_race_progress_value(&r, 50, 100), 2.5f);
    EXPECT_FLOAT_EQ(world_race_progress_value(&r, -500, 100), 2.999f);  // held short of the gate
    r.lap = 2;
    r.gates_cleared = 0;
    r.next_gate = 1;
    EXPECT_FLOAT_EQ(world_race_progress_value(&r, -50, 0), 4.0f);
    r.finished = 1;
    EXPECT_EQ(world_race_progress_value(&r, 0, 0), 8.0f);
    r.armed = 0;
    EXPECT_EQ(world_race_progress_value(&r, 0, 0), 0.0f);
}

TEST(RaceProgress, AnOpponentsRecordCountsSilently) {
    city_env e;
    one_event(&e, 1, SQUARE, 0x1);
    testing::internal::CaptureStdout();
    world_race_start(e.w, e.tracks().c_str(), 0, 1);
    race_record copy = e.w->city.player;
    world_race_begin(&copy, -5, 0);
    std::vector<float> path = drive(SQUARE);
    int crossings = 0;
    for (size_t i = 0; i + 1 < path.size(); i += 2) crossings += world_race_progress_update(&copy, 1, path[i], path[i + 1]);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("race: "), std::string::npos);
    EXPECT_EQ(crossings, 4);
    EXPECT_EQ(copy.finished, 1);
    EXPECT_EQ(e.w->city.player.lap, 0);  // the player's record is its own
}

// --- start markers ------------------------------------------------------------------------------

TEST(StartGrid, MarkersBySlotIndexOrInReadingOrder) {
    city_env e;
    e.regions({"STREAMT1", "STREAMT2"});
    auto m = [](uint32_t type, uint32_t slot, float x, uint16_t heading, uint32_t event = 4000) {
        return fx_marker{type, slot, x, 0, 1, heading, event};
    };
    fx_bytes a;
    fx_markers(&a, {m(WORLD_MARKER_START, 3, 3, 300), m(WORLD_MARKER_START, 1, 1, 100),
                    m(WORLD_MARKER_START, 1, 99, 0),   // a second slot 1: the first stays
                    m(WORLD_MARKER_START, 24, 24, 0),  // beyond the grid when sorted
                    m(WORLD_MARKER_NOT_START_A, 0, 50, 0), m(WORLD_MARKER_NOT_START_B, 0, 51, 0),
                    m(0x1234, 5, 5, 0), m(WORLD_MARKER_START, 2, 2, 0, 4001)});
    fx_bytes b;
    fx_marker nan_marker = m(WORLD_MARKER_START, 0, 0, 0);
    nan_marker.z = NAN;
    fx_markers(&b, {nan_marker, m(WORLD_MARKER_START, 0, 0, 16384)});
    ASSERT_TRUE(e.markers("T1", a));
    ASSERT_TRUE(e.markers("T2", b));
    start_slot slots[RACE_MAX_SLOTS];
    float heading = -1.0f;
    ASSERT_EQ(race_load_grid_named(e.w, e.tracks().c_str(), 4000, slots, 1, &heading), 3);
    EXPECT_EQ(slots[0].x, 0.0f);  // from the second region
    EXPECT_EQ(slots[1].x, 1.0f);
    EXPECT_EQ(slots[2].x, 3.0f);
    EXPECT_FLOAT_EQ(heading, 16384 * 9.58738e-5f);
    ASSERT_EQ(race_load_grid_named(e.w, e.tracks().c_str(), 4000, slots, 0, &heading), 6);
    const float order[6] = {3, 1, 99, 24, 5, 0};
    for (int i = 0; i < 6; i++) EXPECT_EQ(slots[i].x, order[i]) << i;
    EXPECT_FLOAT_EQ(heading, 300 * 9.58738e-5f);
    EXPECT_EQ(race_load_grid_named(e.w, e.tracks().c_str(), 4002, slots, 0, &heading), 0);
    EXPECT_EQ(race_load_grid_named(e.w, nullptr, 4000, slots, 0, &heading), 0);
}

TEST(StartGrid, AtMost24SlotsAndRecordsReadOnlyWhereTheyFit) {
    std::vector<fx_marker> many;
    for (uint32_t s = 0; s < 30; s++) many.push_back({WORLD_MARKER_START, s, (float)s, 0, 0, 0, 4000});
    fx_bytes b;
    fx_markers(&b, many);
    race_grid_read g = {};
    g.event_id = 4000;
    race_read_markers(&g, b.data(), (int32_t)b.size());
    EXPECT_EQ(g.count, 24);
    EXPECT_EQ(g.slots[23].x, 23.0f);
    // The last record cut 8 bytes short still holds every field read; 9 short
    // it is not read. The chunk ends the file, so nothing past it is touched.
    for (size_t trim : {8u, 9u}) {
        fx_bytes t;
        fx_markers(&t, {{WORLD_MARKER_START, 0, 1, 2, 3, 0, 4000}, {WORLD_MARKER_START, 1, 4, 5, 6, 0, 4000}}, trim);
        uint8_t* exact = (uint8_t*)std::malloc(t.size());
        std::memcpy(exact, t.data(), t.size());
        race_grid_read r = {};
        r.event_id = 4000;
        r.sorted = 1;
        race_read_markers(&r, exact, (int32_t)t.size());
        std::free(exact);
        EXPECT_EQ(r.count, trim == 8 ? 2 : 1) << trim;
    }
}

// --- start slot ground ------------------------------------------------------------------------------

TEST(GridGround, SlotsNeedRoadNearTheirHeightAndNoRoadStackedOverRoad) {
    scene sc = {};
    fx_mesh_road(&sc, -10, -10, 10, 10, 0);    // a street
    fx_mesh_road(&sc, -10, -2, 10, 2, 6);      // a bridge over it
    fx_mesh_road(&sc, 30, -10, 50, 10, 0);     // a lone street
    fx_mesh_road(&sc, 70, -10, 90, 10, 0)->category = MESH_TERRAIN;
    race_event ev = {};
    struct {
        float x, y, z;
        int ok;
        float want;
    } cases[] = {
        {0, 5, 0.5f, 1, 0},      // the street beside the bridge
        {0, 0, 6.5f, 1, 6},      // on the bridge
        {0, 0, 7.5f, 0, 0},      // off by more than 1 m over stacked roads
        {0, 0, 2.0f, 0, 0},      // between the two
        {40, 0, 3.0f, 1, 0},     // far off, but one road only
        {80, 0, 0.1f, 1, 0},     // terrain within 0.2 m
        {80, 0, 0.5f, 0, 0},     // terrain farther off: no road to fall back on
        {200, 0, 0.0f, 0, 0},    // nothing there
        {NAN, 0, 0.0f, 0, 0},
    };
    for (const auto& c : cases) {
        start_slot s = {c.x, c.y, c.z};
        float z = -99.0f;
        EXPECT_EQ(world_race_grid_ground(&sc, &ev, &s, &z), c.ok) << c.x << "," << c.y << "," << c.z;
        if (c.ok) {
            EXPECT_FLOAT_EQ(z, c.want);
        }
    }
    start_slot s = {0, 5, 0.5f};
    float z;
    EXPECT_EQ(world_race_grid_ground(&sc, nullptr, &s, &z), 0);
    kz_free_scene(&sc);
}

// --- course binding ----------------------------------------------------------------------------------

race_record armed_with(const std::vector<std::array<float, 2>>& at) {
    race_record r = {};
    r.armed = 1;
    r.laps = 1;
    r.gate_count = (int32_t)at.size();
    for (size_t i = 0; i < at.size(); i++) r.gates[i] = {at[i][0], at[i][1], 0, 1, 22, 7};
    return r;
}

TEST(CourseBinding, GatesMoveOntoTheRouteInItsOrder) {
    std::vector<float> line = {0, 0, 100, 0};
    ai_path route = {line.data(), 2};
    race_record r = armed_with({{100, 4}, {0, 5}, {50, -3}, {50.3f, 2}});
    r.gates[0].half_width = 30.0f;
    ASSERT_EQ(world_race_bind_course(&r, &route, 25.0f), 1);
    ASSERT_EQ(r.gate_count, 3);  // 50.3 lay within 0.5 m of 50
    const float xs[3] = {0, 50, 100};
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(r.gates[i].x, xs[i]);
        EXPECT_EQ(r.gates[i].y, 0.0f);
        EXPECT_EQ(r.gates[i].dir_x, 1.0f);
        EXPECT_EQ(r.gates[i].dir_y, 0.0f);
        EXPECT_EQ(r.gates[i].nav_node, -1);
    }
    EXPECT_EQ(r.gates[2].half_width, 30.0f);
    EXPECT_EQ(r.gates[0].half_width, 25.0f);
}

TEST(CourseBinding, AClosedRouteCountsFromTheFirstGateAndWraps) {
    std::vector<float> loop = {0, 0, 100, 0, 100, 100, 0, 100, 0, 0};
    ai_path route = {loop.data(), 5};
    race_record r = armed_with({{50, -2}, {0, 50}, {100, 50}, {49.7f, -1}, {50, 102}});
    ASSERT_EQ(world_race_bind_course(&r, &route, 10.0f), 1);
    ASSERT_EQ(r.gate_count, 4);  // the one 0.3 m short of the lap's end is dropped
    const float want[4][2] = {{50, 0}, {100, 50}, {50, 100}, {0, 50}};
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(r.gates[i].x, want[i][0]) << i;
        EXPECT_FLOAT_EQ(r.gates[i].y, want[i][1]) << i;
    }
    EXPECT_EQ(r.gates[3].dir_y, -1.0f);
}

TEST(CourseBinding, ABadCourseOrRecordLeavesTheRecordAlone) {
    std::vector<float> line = {0, 0, 100, 0};
    std::vector<float> shortline = {0, 0, 0.5f, 0};
    std::vector<float> nan_line = {0, 0, NAN, 0};
    std::vector<float> long_line(2 * 4097);
    for (int i = 0; i < 4097; i++) long_line[2 * i] = (float)i;
    ai_path good = {line.data(), 2}, one = {line.data(), 1}, tiny = {shortline.data(), 2}, nan_path = {nan_line.data(), 2},
            too_long = {long_line.data(), 4097};
    struct {
        const ai_path* route;
        float width;
        int lap, gates;
        bool bad_gate;
    } cases[] = {
        {&one, 10, 0, 3, false},      {&tiny, 10, 0, 3, false}, {&nan_path, 10, 0, 3, false},
        {&too_long, 10, 0, 3, false}, {nullptr, 10, 0, 3, false}, {&good, 0, 0, 3, false},
        {&good, NAN, 0, 3, false},    {&good, 10, 1, 3, false},   {&good, 10, 0, 1, false},
        {&good, 10, 0, 3, true},
    };
    for (const auto& c : cases) {
        race_record r = armed_with({{0, 5}, {50, 5}, {100, 5}});
        r.lap = c.lap;
        r.gate_count = c.gates;
        if (c.bad_gate) r.gates[1].x = NAN;
        race_record before = r;
        EXPECT_EQ(world_race_bind_course(&r, c.route, c.width), 0);
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
    }
    // Gates that all bind to one point leave fewer than two.
    race_record r = armed_with({{-10, 5}, {-20, 5}});
    EXPECT_EQ(world_race_bind_course(&r, &good, 10.0f), 0);
    EXPECT_EQ(r.gates[0].x, -10.0f);
}

// --- the sample city -----------------------------------------------------------------------------------

struct SampleCity : ::testing::Test {
    static std::string dir;
    static world* w;
    static void SetUpTestSuite() {
        dir = fx_temp_dir("race");
        ASSERT_TRUE(fx_sample_data_write(dir));
        w = (world*)std::calloc(1, sizeof(world));
        neighborhood* nb = &w->neighborhood;
        world_region* r = &nb->rgn[0];
        std::snprintf(r->name, sizeof r->name, "%s", "STREAML4RA");
        nb->region_count = 1;
        r->data = kz_read_file((dir + "/TRACKS/STREAML4RA.BUN").c_str(), &r->size);
        ASSERT_NE(r->data, nullptr);
        kz_tpk_open(&r->tpk, r->data, r->size);
        static uint32_t keys[16384];
        int nk = kz_tpk_keys(r->data, r->tpk.entries, r->tpk.count, keys, 16384);
        world_walk_region(r->data, r->size, &nb->scene, &nb->vista, keys, nk);
        r->mesh1 = nb->scene.count;
        nb->mesh_bounds = world_mesh_bounds_build(&nb->scene);
        ASSERT_TRUE(world_ground_grid_build(&nb->grid, &nb->scene, nb->mesh_bounds));
        g_active_grid.store(&nb->grid);
        testing::internal::CaptureStdout();
        world_city_load(&w->city, w, (dir + "/TRACKS").c_str(), r->name);
        load_lines = testing::internal::GetCapturedStdout();
    }
    static void TearDownTestSuite() {
        world_city_free(w);
        world_neighborhood_free(w);
        std::free(w);
        fx_remove_tree(dir);
    }
    static std::string load_lines;
    static int32_t row_of(int32_t id) {
        for (int32_t i = 0; i < w->city.event_count; i++)
            if (w->city.events[i].id == id) return i;
        return -1;
    }
    static std::string tracks() { return dir + "/TRACKS"; }
};
std::string SampleCity::dir;
world* SampleCity::w;
std::string SampleCity::load_lines;

TEST_F(SampleCity, ItsEventsRoadsAndDistrictsLoad) {
    EXPECT_NE(load_lines.find("race events: 3 outlines, 3 source-classified modes\n"), std::string::npos) << load_lines;
    EXPECT_NE(load_lines.find("nav graph: 948 nodes, "), std::string::npos) << load_lines;
    EXPECT_NE(load_lines.find("districts: 3 area codes fused onto 948 nav nodes\n"), std::string::npos) << load_lines;
    const world_city& c = w->city;
    ASSERT_EQ(c.event_count, 3);
    EXPECT_EQ(c.events[row_of(4000)].info.mode, RACE_CIRCUIT);
    EXPECT_STREQ(c.events[row_of(4000)].info.name, "CIRCUIT_OLD_TOWN");
    EXPECT_EQ(c.events[row_of(4001)].info.mode, RACE_SPRINT);
    EXPECT_STREQ(c.events[row_of(4002)].info.name, "Sprint route variant 4002");
    // Every street crossing is a node linked to all its roads.
    for (float x : FX_CITY_STREET_X)
        for (float y : FX_CITY_AVENUE_Y) {
            int32_t n = world_nav_nearest(w, x, y);
            ASSERT_GE(n, 0);
            EXPECT_EQ(c.nav_nodes[2 * n], x);
            EXPECT_EQ(c.nav_nodes[2 * n + 1], y);
        }
    // Districts by the blocks' terrain: SH west, CN in the middle, CS east.
    auto name_at = [&](float x, float y) {
        int32_t d = world_district_at(w, x, y, 50.0f);
        return d >= 0 ? std::string(world_district_name(c.districts[d].code)) : std::string("-");
    };
    EXPECT_EQ(name_at(100, 0), "Quillmore Heights");
    EXPECT_EQ(name_at(500, 200), "City Core (North)");
    EXPECT_EQ(name_at(900, 400), "City Core (South)");
    EXPECT_EQ(name_at(5000, 0), "-");
    // A route across the city, from the south-west corner to the north-east one.
    int32_t nodes[512];
    float len = 0.0f;
    int32_t from = world_nav_nearest(w, 0, 0), to = world_nav_nearest(w, 1000, 400);
    EXPECT_GT(world_route(w, from, to, nodes, 512, &len), 0);
    EXPECT_NEAR(len, 1400.0f, 0.05f);
}

TEST_F(SampleCity, TheCircuitsGridAndTwoScriptedLaps) {
    int32_t row = row_of(4000);
    ASSERT_GE(row, 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(world_race_start(w, tracks().c_str(), row, 0), 6);
    std::string armed = testing::internal::GetCapturedStdout();
    EXPECT_NE(armed.find("race armed: event 4000 (Circuit), 6 gates from the 0x3414c outline, 6 start-grid slots "
                         "(0x34146), 2 lap(s)\n"),
              std::string::npos)
        << armed;
    race_record* r = &w->city.player;
    EXPECT_EQ(r->authored_grid, 1);
    EXPECT_EQ(r->grid_heading, 0.0f);
    for (int32_t s = 0; s < r->slot_count; s++) {
        EXPECT_EQ(r->grid[s].x, 90.0f - 8.0f * (float)(s / 2)) << s;
        float z = 0.0f;
        ASSERT_EQ(world_race_grid_ground(&w->neighborhood.scene, &w->city.events[row], &r->grid[s], &z), 1) << s;
        EXPECT_NEAR(z, fx_city_ground_z(r->grid[s].x, r->grid[s].y), 0.02f);
    }
    // Opponents ride the same course bound to their own route.
    race_record opponent = *r;
    std::vector<float> course = fx_sample_circuit_path();
    ai_path route = {course.data(), (int32_t)course.size() / 2};
    ASSERT_EQ(world_race_bind_course(&opponent, &route, 12.0f), 1);
    EXPECT_EQ(opponent.gate_count, 6);

    world_race_begin(r, r->grid[0].x, r->grid[0].y);
    world_race_begin(&opponent, r->grid[1].x, r->grid[1].y);
    std::vector<float> path = {90, 3};
    for (int lap = 0; lap < 2; lap++) {
        std::vector<float> one = fx_polyline(course, 1.0f);
        path.insert(path.end(), one.begin(), one.end());
    }
    testing::internal::CaptureStdout();
    float quarter = 0.0f;
    for (size_t i = 0; i + 1 < path.size(); i += 2) {
        world_race_update(w, path[i], path[i + 1]);
        world_race_progress_update(&opponent, 1, path[i], path[i + 1] - 2.0f);
        if (path[i] == 350.0f && path[i + 1] == 0.0f && r->lap == 1) quarter = world_race_progress_value(r, 350, 0);
    }
    std::string lines = testing::internal::GetCapturedStdout();
    std::string want;
    const char* at[5] = {"(300.0, 0.0)", "(400.0, 100.0)", "(300.0, 200.0)", "(100.0, 200.0)", "(0.0, 100.0)"};
    for (int lap = 1; lap <= 2; lap++) {
        for (int g = 1; g <= 5; g++)
            want += "race: checkpoint " + std::to_string(g) + "/5 cleared at " + at[g - 1] + "  lap " +
                    std::to_string(lap) + "/2\n";
        want += "race: LAP " + std::to_string(lap) + " complete (5/5 checkpoints)\n";
    }
    want += "race: FINISHED event 4000 after 2 lap(s)\n";
    EXPECT_EQ(lines, want);
    EXPECT_FLOAT_EQ(quarter, 1.25f);  // gate 1 cleared, a quarter of the way on to gate 2
    EXPECT_EQ(world_race_progress_value(r, 0, 0), 12.0f);
    EXPECT_EQ(opponent.finished, 1);
    EXPECT_EQ(opponent.lap, 2);
    world_race_stop(w);
    world_set_mode(w, 0, -1);
}

TEST_F(SampleCity, TheSprintAndItsVariant) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(world_race_start(w, tracks().c_str(), row_of(4001), 3), 6);
    race_record* r = &w->city.player;
    EXPECT_EQ(r->laps, 1);
    EXPECT_EQ(r->slot_count, 4);
    EXPECT_FLOAT_EQ(r->grid_heading, 16384 * 9.58738e-5f);
    world_race_begin(r, 997, 12);
    std::vector<float> path = {997, 12};
    std::vector<float> one = fx_polyline(fx_sample_sprint_path(), 1.0f);
    path.insert(path.end(), one.begin(), one.end());
    for (size_t i = 0; i + 1 < path.size(); i += 2) world_race_update(w, path[i], path[i + 1]);
    std::string lines = testing::internal::GetCapturedStdout();
    EXPECT_NE(lines.find("race: checkpoint 1/5 cleared at (1000.0, 200.0)  lap 1/1\n"
                         "race: checkpoint 2/5 cleared at (900.0, 400.0)  lap 1/1\n"
                         "race: checkpoint 3/5 cleared at (600.0, 400.0)  lap 1/1\n"
                         "race: checkpoint 4/5 cleared at (300.0, 400.0)  lap 1/1\n"
                         "race: checkpoint 5/5 cleared at (20.0, 400.0)  lap 1/1\n"
                         "race: FINISHED sprint 4001\n"),
              std::string::npos)
        << lines;
    EXPECT_EQ(world_race_progress_value(r, 0, 0), 6.0f);
    // The variant has no start markers of its own: the fallback read finds one.
    testing::internal::CaptureStdout();
    ASSERT_EQ(world_race_start(w, tracks().c_str(), row_of(4002), 0), 6);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r->slot_count, 1);
    EXPECT_EQ(r->authored_grid, 0);
    world_race_stop(w);
    world_set_mode(w, 0, -1);
}

}  // namespace

// Race opponents: the preparation on the sample city's grids (course, rows,
// gates, skills), its failures and fallbacks, the pace with catch-up, the
// remaining distance, the drag lane choice, and the per-tick step's stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ai/ai_race.h"
#include "ai_test_world.h"
#include "data/kz_cartable.h"
#include "data/kz_raceai.h"
#include "fx_race.h"
#include "fx_registry.h"

namespace {

// A straight course along y = 0 from x0 to x1, a point every 10 m.
std::vector<float> straight(float x0, float x1) {
    std::vector<float> xy;
    for (float x = x0; x <= x1 + 1e-3f; x += 10.0f) xy.push_back(x), xy.push_back(0.0f);
    return xy;
}

// The sample city with an event armed, the player on the grid slot nearest
// to gate 0 and five opponent records of the usual size.
struct race_fixture {
    fx_race_city rc;
    ai_car cars[RACE_OPPONENTS] = {};
    race_racer racers[RACE_OPPONENTS] = {};
    ai_car player = {};
    ai_path course = {};
    std::string said;

    bool load(int32_t event_id, int32_t laps = 1) {
        if (!fx_race_city_load(&rc, "race", event_id, laps)) return false;
        ai_car models[AI_TRAFFIC_SLOTS];
        fx_ai_city_cars(models);
        for (int i = 0; i < RACE_OPPONENTS; i++) cars[i] = models[i];
        player = models[0];
        return true;
    }
    ~race_fixture() {
        std::free(course.points);
        fx_race_city_free(&rc);
    }
    world* w() { return rc.city.w; }
    race_record* record() { return &rc.city.w->city.player; }
    race_event* event() { return &rc.city.w->city.events[rc.row]; }
    void at_grid_slot(int32_t slot) {
        const start_slot* s = &record()->grid[slot];
        player.pos[0] = s->x;
        player.pos[1] = s->y;
        float z = s->z;
        world_race_grid_ground(&w()->neighborhood.scene, event(), s, &z);
        player.pos[2] = z;
        player.heading = record()->grid_heading;
    }
    int32_t prepare() {
        testing::internal::CaptureStdout();
        int32_t n = ai_race_prepare(rc.tracks.c_str(), event(), record(), &rc.city.env, &course, cars, racers, &player);
        said = testing::internal::GetCapturedStdout();
        return n;
    }
};

TEST(RaceOpponents, CountByMode) {
    // Mode 0 asks for the same three as every mode but KZC.
    const int32_t want[] = {3, 3, 3, 3, 3, 3, 5, 3};
    for (int32_t m = 0; m < 8; m++) EXPECT_EQ(race_opponents_wanted(m), want[m]) << m;
}

// The circuit's grid is two slots wide: one row of four never fits, two rows
// of two do, the player takes the last slot.
TEST(RaceOpponents, SampleCircuitOnTheAuthoredGrid) {
    race_fixture f;
    ASSERT_TRUE(f.load(4000));
    f.at_grid_slot(0);
    ASSERT_EQ(f.prepare(), 3) << f.said;
    EXPECT_NE(f.said.find("race grid: 2 rows x 2, player source slot 3 at (82.000 -3.000 "), std::string::npos)
        << f.said;
    char line[128];
    std::snprintf(line, sizeof line,
                  "race opponents: event 4000, 3 cars at rest on authored grid, %d continuous route nodes\n",
                  (int)f.course.count);
    EXPECT_NE(f.said.find(line), std::string::npos) << f.said;
    ASSERT_GE(f.course.count, 200);
    EXPECT_EQ(f.course.points[0], f.course.points[2 * f.course.count - 2]);
    const float slot_x[3] = {90, 90, 82}, slot_y[3] = {3, -3, 3};
    for (int i = 0; i < 3; i++) {
        const ai_car* c = &f.cars[i];
        EXPECT_FLOAT_EQ(c->pos[0], slot_x[i]) << i;
        EXPECT_FLOAT_EQ(c->pos[1], slot_y[i]) << i;
        EXPECT_EQ(c->speed, 0.0f);
        EXPECT_EQ(c->ride.contact_mask, 15) << i;
        EXPECT_FLOAT_EQ(c->colour[i % 3], 0.85f);
        EXPECT_FLOAT_EQ(c->colour[(i + 1) % 3], 0.25f);
        const race_racer* r = &f.racers[i];
        EXPECT_EQ(r->drive.path, &f.course);
        EXPECT_FALSE(r->drive.failed);
        EXPECT_GE(r->drive.corridor, 12.0f);
        EXPECT_GE(r->race.gate_count, 2);
        // CAREER_CIRCUIT_01 at difficulty 1: skills 2, 3, 4; catch-up on the odd rival.
        EXPECT_EQ(r->source, f.rc.settings);
        EXPECT_EQ(r->skill, i + 2);
        EXPECT_FLOAT_EQ(r->pace_scale, f.rc.settings->pace[i + 2]);
        EXPECT_EQ(r->catch_up, i & 1);
        EXPECT_NEAR(r->target_offset, ai_course_lateral(&f.course, c), 1e-5f);
    }
    EXPECT_FLOAT_EQ(f.player.pos[0], 82.0f);
    EXPECT_FLOAT_EQ(f.player.pos[1], -3.0f);
    EXPECT_EQ(f.racers[3].drive.path, nullptr);
}

// The sprint drives its authored route, moved onto the lanes of its lane
// file, and runs on past the finish so the opponents can stop beyond it.
TEST(RaceOpponents, SampleSprintOnLaneSamples) {
    race_fixture f;
    ASSERT_TRUE(f.load(4001));
    f.at_grid_slot(0);
    ASSERT_EQ(f.prepare(), 3) << f.said;
    EXPECT_NE(f.said.find("race lanes: "), std::string::npos) << f.said;
    EXPECT_NE(f.said.find(" samples from authored event corridors\n"), std::string::npos) << f.said;
    EXPECT_NE(f.said.find("race grid: 2 rows x 2, player source slot 3"), std::string::npos) << f.said;
    // The course runs on the lanes, 3 m beside the route's centre line.
    int32_t on_lane = 0;
    for (int32_t i = 0; i < f.course.count; i++) {
        float x = f.course.points[2 * i], y = f.course.points[2 * i + 1];
        float off = y < 395.0f ? std::fabs(x - 1000.0f) : std::fabs(y - 400.0f);
        if (std::fabs(off - FX_SAMPLE_LANE_OFFSET) < 0.05f) on_lane++;
    }
    EXPECT_GT(on_lane, f.course.count * 3 / 4);
    float end_x = f.course.points[2 * f.course.count - 2];
    EXPECT_LT(end_x, 19.5f);  // past the finish at x = 20
    EXPECT_EQ(f.racers[0].skill, 2);  // CAREER_SPRINT_01
}

// A mode-0 event gets the same three opponents, so its race can start.
TEST(RaceOpponents, UnknownModeEventGetsThreeOpponents) {
    race_fixture f;
    ASSERT_TRUE(f.load(4000));
    f.event()->info.mode = RACE_UNKNOWN;
    f.record()->race_mode = RACE_UNKNOWN;
    f.at_grid_slot(0);
    EXPECT_EQ(f.prepare(), 3) << f.said;
}

TEST(RaceOpponents, PreparationFailures) {
    race_fixture f;
    ASSERT_TRUE(f.load(4000));
    f.at_grid_slot(0);
    race_record saved = *f.record();
    f.record()->gate_count = 1;
    EXPECT_EQ(f.prepare(), 0);
    EXPECT_EQ(f.said, "race opponents: continuous course unavailable; route topology needs decoding\n");
    *f.record() = saved;
    f.record()->armed = 0;
    EXPECT_EQ(f.prepare(), 0);
    EXPECT_EQ(f.said, "race opponents: continuous course unavailable; route topology needs decoding\n");
    // No slot on the ground: the Paths retry has no groups, so no grid.
    *f.record() = saved;
    for (int32_t s = 0; s < f.record()->slot_count; s++) f.record()->grid[s].x += 5000.0f;
    EXPECT_EQ(f.prepare(), 0);
    EXPECT_NE(f.said.find("race opponents: no supported clear grid slots\n"), std::string::npos) << f.said;
    EXPECT_GE(f.course.count, 2);  // the course stays
}

// A solo event places nobody; racer 0 follows the course from the player.
TEST(RaceOpponents, SoloEventPlacesNobody) {
    race_fixture f;
    ASSERT_TRUE(f.load(4000));
    f.event()->info.mode = RACE_DRIFT;
    f.event()->info.drift_variant = 1;
    f.at_grid_slot(0);
    EXPECT_EQ(f.prepare(), 0);
    EXPECT_EQ(f.racers[0].drive.path, &f.course);
    EXPECT_FALSE(f.racers[0].drive.failed);
    EXPECT_TRUE(f.racers[0].race.armed);
    EXPECT_GE(f.racers[0].drive.corridor, 12.0f);
}

// Without the authored grid the opponents take the free slots nearest to the
// player, but none closer than 3 m or farther than 60 m.
TEST(RaceOpponents, GreedyPlacementDistances) {
    race_fixture f;
    ASSERT_TRUE(f.load(4000));
    f.at_grid_slot(0);
    race_record* r = f.record();
    r->authored_grid = 0;
    const float xs[] = {92.5f, 151.0f, 80.0f, 70.0f, 60.0f, 40.0f};
    r->slot_count = 6;
    for (int i = 0; i < 6; i++) {
        r->grid[i].x = xs[i];
        r->grid[i].y = 3.0f;
        r->grid[i].z = f.player.pos[2];
    }
    ASSERT_EQ(f.prepare(), 3) << f.said;
    EXPECT_FLOAT_EQ(f.cars[0].pos[0], 80.0f);
    EXPECT_FLOAT_EQ(f.cars[1].pos[0], 70.0f);
    EXPECT_FLOAT_EQ(f.cars[2].pos[0], 60.0f);
    EXPECT_FLOAT_EQ(f.player.pos[0], 90.0f);  // the player stays
}

TEST(RaceOpponents, PaceTable) {
    race_ai_source src = {};
    for (int i = 0; i < RACE_AI_CURVE_POINTS; i++) {
        src.curve[i][0] = -250.0f + 50.0f * i;
        src.curve[i][1] = i == 6 ? -0.2f : 0.0f;  // -0.2 at 50 m
    }
    for (int k = 0; k < RACE_AI_PACE_LEVELS; k++) src.pace[k] = 0.8f + 0.04f * k;
    ai_world w = {};
    w.race_settings = &src;
    w.pace_override = 100.0f;
    for (int i = 0; i < 5; i++) EXPECT_FLOAT_EQ(ai_race_pace(nullptr, nullptr, i, &w, nullptr), 100.0f + 4.0f * i);
    w.pace_override = 200.0f;
    EXPECT_FLOAT_EQ(ai_race_pace(nullptr, nullptr, 0, &w, nullptr), 180.0f);
    w.pace_override = 10.0f;
    EXPECT_FLOAT_EQ(ai_race_pace(nullptr, nullptr, 0, &w, nullptr), 40.0f);
    w.pace_override = 0.0f;
    EXPECT_FLOAT_EQ(ai_race_pace(nullptr, nullptr, 0, &w, nullptr), 50.0f);
    EXPECT_FLOAT_EQ(ai_race_pace(nullptr, nullptr, 0, nullptr, nullptr), 50.0f);
    ai_car car = ai_test_car(0, 0);
    w.pace_override = -1.0f;
    EXPECT_FLOAT_EQ(ai_race_pace(&car, nullptr, 0, &w, nullptr), phys_vehicle_top_speed(&NEUTRAL) * 216.0f);

    // Skill, then catch-up: a racer 50 m ahead of the player on a straight
    // two-gate course drives at 0.8 of its pace.
    std::vector<float> pts = straight(0, 500);
    ai_path course = {pts.data(), (int32_t)(pts.size() / 2)};
    race_racer racer = {};
    racer.source = &src;
    racer.pace_scale = 1.2f;
    racer.catch_up = 1;
    race_record rec = {};
    rec.armed = 1;
    rec.laps = 1;
    rec.lap = 1;
    rec.gate_count = 2;
    rec.next_gate = 1;
    rec.gates[0] = {0, 0, 1, 0, 22, -1};
    rec.gates[1] = {500, 0, 1, 0, 22, -1};
    racer.race = rec;
    const float at[2] = {100, 0};
    ai_drive_join(&racer.drive, &course, at, 0.0f, 12.0f);
    w.pace_override = 100.0f;
    w.player_race = &rec;
    ai_car me = ai_test_car(150, 0), them = ai_test_car(100, 0);
    EXPECT_NEAR(ai_race_pace(&me, &racer, 0, &w, &them), 100.0f * 1.2f * 0.8f, 1e-3f);
    racer.catch_up = 0;
    EXPECT_NEAR(ai_race_pace(&me, &racer, 0, &w, &them), 120.0f, 1e-3f);
    racer.catch_up = 1;
    racer.pace_scale = 2.5f;  // outside (0, 2]: neither skill nor catch-up
    EXPECT_NEAR(ai_race_pace(&me, &racer, 0, &w, &them), 100.0f, 1e-3f);
    racer.pace_scale = 1.2f;
    racer.source = nullptr;
    EXPECT_NEAR(ai_race_pace(&me, &racer, 0, &w, &them), 100.0f, 1e-3f);
}

TEST(RaceOpponents, RemainingTable) {
    race_record r = {};
    r.armed = 1;
    r.gate_count = 4;
    r.laps = 2;
    r.lap = 1;
    const float gx[4] = {0, 100, 100, 0}, gy[4] = {0, 0, 100, 100};
    for (int i = 0; i < 4; i++) r.gates[i] = {gx[i], gy[i], 1, 0, 22, -1};
    ai_car car = ai_test_car(50, 0);
    struct row {
        int32_t next, lap, closed;
        float want;
    } rows[] = {
        {1, 1, 0, 50 + 100 + 100},        // open: to the last gate
        {1, 1, 1, 50 + 300 + 400},        // closed: around to gate 0, one more lap
        {0, 2, 1, std::hypot(50.0f, 0)},  // heading for the line on the last lap
        {3, 2, 1, std::hypot(50.0f, 100.0f) + 100},
    };
    for (const row& w : rows) {
        r.next_gate = w.next;
        r.lap = w.lap;
        EXPECT_NEAR(race_remaining(&r, &car, w.closed), w.want, 1e-3f) << w.next << " " << w.lap;
    }
    r.next_gate = 4;
    EXPECT_TRUE(std::isnan(race_remaining(&r, &car, 1)));
    r.next_gate = 1;
    r.lap = 3;
    EXPECT_TRUE(std::isnan(race_remaining(&r, &car, 1)));
    r.lap = 1;
    r.gate_count = 1;
    EXPECT_TRUE(std::isnan(race_remaining(&r, &car, 1)));
    r.gate_count = 4;
    car.pos[0] = NAN;
    EXPECT_TRUE(std::isnan(race_remaining(&r, &car, 1)));
}

TEST(RaceOpponents, DragLaneTargetTable) {
    std::vector<float> pts = straight(0, 400);
    ai_path course = {pts.data(), (int32_t)(pts.size() / 2)};
    ai_drive d = {};
    ai_car car = ai_test_car(10, 0);
    ASSERT_EQ(ai_drive_join(&d, &course, car.pos, 0.0f, 20.0f), 1);
    const float lanes[] = {-6, -3, 0, 3, 6, NAN};
    struct row {
        float current;
        int32_t dir;
        float want;
    } rows[] = {
        {0, 1, 3}, {0, -1, -3}, {3, 1, 6}, {6, 1, 6.5f}, {0.3f, 1, 3}, {0, 0, 0}, {2, 0, 2},
    };
    for (const row& r : rows)
        EXPECT_FLOAT_EQ(ai_drag_lane_target(nullptr, &car, &d, r.current, lanes, 6, r.dir), r.want)
            << r.current << " " << r.dir;
    EXPECT_TRUE(std::isnan(ai_drag_lane_target(nullptr, &car, &d, NAN, lanes, 6, 1)));
    EXPECT_FLOAT_EQ(ai_drag_lane_target(nullptr, &car, nullptr, 1.0f, lanes, 6, 1), 1.0f);
    // Beyond the corridor radius a lane is never taken.
    d.corridor = 5.0f;
    EXPECT_FLOAT_EQ(ai_drag_lane_target(nullptr, &car, &d, 3.0f, lanes, 6, 1), 3.0f);
    // A wall on the lane to the left keeps the car where it is.
    ai_test_world tw;
    tw.road(-20, -10, 420, 10);
    tw.building(0, 0.5f, 400, 10);
    ai_world* w = tw.finish();
    d.corridor = 20.0f;
    EXPECT_FLOAT_EQ(ai_drag_lane_target(w, &car, &d, -3.0f, lanes, 6, 1), -3.0f);
    EXPECT_FLOAT_EQ(ai_drag_lane_target(w, &car, &d, -3.0f, lanes, 6, -1), -6.0f);
}

// One opponent alone on a straight road course.
struct straight_race {
    explicit straight_race(float length = 300.0f) : length(length) {}
    float length;
    ai_test_world tw;
    ai_world* w = nullptr;
    std::vector<float> pts = straight(0, length);
    ai_path course = {pts.data(), (int32_t)(pts.size() / 2)};
    ai_car cars[RACE_OPPONENTS] = {};
    race_racer racers[RACE_OPPONENTS] = {};

    void build(float wall_x = -1.0f) {
        tw.road(-20, -12, length + 30, 12);
        if (wall_x > 0.0f) tw.building(wall_x, -12, wall_x + 3.0f, 12);
        w = tw.finish();
        w->pace_override = 60.0f;
    }
    void place(float x, float speed) {
        cars[0] = ai_test_car(x, 0, 0, 0, speed);
        ai_motion_init(&cars[0], w);
        race_record* r = &racers[0].race;
        r->armed = 1;
        r->laps = 1;
        r->gate_count = 2;
        r->gates[0] = {0, 0, 1, 0, 22, -1};
        r->gates[1] = {length - 10, 0, 1, 0, 22, -1};
        ASSERT_EQ(ai_drive_join(&racers[0].drive, &course, cars[0].pos, 0.0f, 12.0f), 1);
        racers[0].drive.corridor = 12.0f;
    }
    void run(int ticks) {
        for (int t = 0; t < ticks; t++) ai_race_step(cars, racers, 0, 1, 0, w, nullptr);
    }
};

// A finished racer rolls on at most 25 km/h to within 2 m of the course end,
// stops and then only brakes.
TEST(RaceOpponents, FinishedRacerStopsAtTheEnd) {
    straight_race s;
    s.build();
    s.place(200, 0.3f);
    s.run(600);
    EXPECT_TRUE(s.racers[0].race.finished);
    EXPECT_TRUE(s.racers[0].finish_latched);
    float top = 0.0f;
    for (int t = 0; t < 1800; t++) {
        s.run(1);
        if (s.racers[0].finish_latched && t > 60) top = std::max(top, std::fabs(s.cars[0].speed) * 216.0f);
    }
    EXPECT_LT(top, 26.0f);
    EXPECT_LT(300.0f - s.cars[0].pos[0], 3.5f);
    EXPECT_LT(std::fabs(s.cars[0].speed) * 216.0f, 2.0f);
    float x = s.cars[0].pos[0];
    s.run(120);
    EXPECT_NEAR(s.cars[0].pos[0], x, 0.05f);
    EXPECT_TRUE(s.cars[0].braking);
}

// A wall across the whole road: no lane is free, the racer stops short.
TEST(RaceOpponents, BlockedLaneStopsTheRacer) {
    straight_race s;
    s.build(150.0f);
    s.place(100, 0.2f);
    s.run(900);
    EXPECT_TRUE(s.racers[0].lane_blocked);
    EXPECT_LT(s.cars[0].pos[0], 150.0f - 2.0f);
    EXPECT_LT(std::fabs(s.cars[0].speed) * 216.0f, 2.0f);
}

// In a drag race a racer whose gearbox over-revs stops for the rest of the race.
TEST(RaceOpponents, DragOverRevStopsTheRacer) {
    std::string dir = fx_temp_dir("drag");
    ASSERT_TRUE(fx_sample_data_write(dir));
    int32_t len = 0;
    uint8_t* global = load_global_car_data(dir.c_str(), &len);
    ASSERT_NE(global, nullptr);
    vehicle_source src;
    ASSERT_EQ(kz_global_physics_attr(global, len, "HUMMER", &src), 1);
    std::free(global);
    fx_remove_tree(dir);

    straight_race s(1500.0f);
    s.build();
    s.w->pace_override = 180.0f;
    s.place(20, 0.0f);
    s.cars[0].source = src;
    s.cars[0].source_valid = 1;
    s.cars[0].source.v[2] = 1e9f;  // never shifts up
    s.cars[0].tyre_radius = 0.35f;
    s.racers[0].race.race_mode = RACE_DRAG;
    bool blown = false;
    for (int t = 0; t < 3000 && !blown; t++) {
        s.run(1);
        blown = s.racers[0].gearbox.blown != 0;
    }
    ASSERT_TRUE(blown);
    EXPECT_TRUE(s.racers[0].drive.failed);
    s.run(600);
    float x = s.cars[0].pos[0];
    s.run(300);
    EXPECT_NEAR(s.cars[0].pos[0], x, 0.05f);
}

}  // namespace

// The race flow on the sample city: arming, the start section's acceptance
// and rejections, the countdown, whole races run to the finish by a scripted
// player against the opponents (the race log read back by Python's csv),
// the drag race's lanes and wreck, the texts, and the loop racers' laps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/kz_cartable.h"
#include "data/kz_raceai.h"
#include "driver/main_ai.h"
#include "driver/main_debug.h"
#include "driver/main_loop_state.h"
#include "driver/main_race.h"
#include "driver/main_racelog.h"
#include "fx_race.h"
#include "physics/physics.h"
#include "racelog_check.h"

namespace {

// The driver's records around a race on the sample city, and a fixed step
// that calls the race flow's stages in the step's order. The player is
// driven along the race course by a route follower, like the autopilot.
struct race_run {
    fx_race_city rc;
    std::unique_ptr<main_ai> ai = std::make_unique<main_ai>();
    std::unique_ptr<dbg_state> dbg = std::make_unique<dbg_state>();
    race_log_state log = {};
    std::string log_dir;
    race_player player = {};
    ai_car body = {};  // the player's car in the step
    int32_t ride_ready = 1;
    race_env env = {};
    race_flow rf = {};
    ai_drive pilot = {};
    int64_t ticks = 0;
    std::string said;
    bool idle = false;  // the player waits on its grid slot

    bool load(int32_t event_id) {
        if (!fx_race_city_load(&rc, "flow", event_id, 1)) return false;
        main_ai* a = ai.get();
        a->roads = rc.city.roads;  // borrowed: the fixture frees it
        a->roads_in_use = 1;
        a->world = rc.city.env;
        a->race_settings = rc.settings;
        fx_ai_city_cars(a->traffic_template);
        for (int32_t i = 0; i < AI_TRAFFIC_SLOTS; i++) a->actors[i] = a->traffic_template[i];
        ai_car models[AI_TRAFFIC_SLOTS];
        fx_ai_city_cars(models);
        body = models[0];
        player.body = body;
        player.ride_ready = &ride_ready;
        log_dir = fx_temp_dir("flowlog");
        race_log_startup(&log, dbg.get(), (log_dir + "/").c_str());
        dbg->traffic_wanted = 4;
        a->world.wanted_traffic = 4;
        env = {rc.city.w, rc.city.dir.c_str(), rc.tracks.c_str(), a, dbg.get(), &log, &player};
        race_flow_init(&rf);
        return true;
    }
    ~race_run() {
        race_log_shutdown(&log, dbg.get());
        race_flow_free(&rf);
        ai->roads = ai_roads{};
        fx_race_city_free(&rc);
        if (!log_dir.empty()) fx_remove_tree(log_dir);
    }
    race_record* record() { return &rc.city.w->city.player; }
    race_event* event() { return &rc.city.w->city.events[rc.row]; }

    int32_t arm() {
        testing::internal::CaptureStdout();
        int32_t gates = race_flow_arm(&rf, &env, rc.row, 1);
        said = testing::internal::GetCapturedStdout();
        return gates;
    }
    void start_section() {
        testing::internal::CaptureStdout();
        race_flow_start_section(&rf, &env, 0);
        said = testing::internal::GetCapturedStdout();
        body.pos[0] = player.pos[0];
        body.pos[1] = player.pos[1];
        body.pos[2] = player.pos[2];
        body.heading = player.heading;
        body.speed = 0.0f;
        body.vel[0] = body.vel[1] = 0.0f;
        body.ready = 0;
    }

    void log_frame() {
        race_log_player p;
        race_flow_log_player(&rf, &env, &p);
        race_log_car cars[MAI_ACTORS];
        int32_t n = race_flow_log_cars(&rf, &env, cars, MAI_ACTORS);
        race_log_frame_input in = {&p, cars, n, record()->race_mode, race_event_solo(event()), "STREAML4RA", "HUMMER",
                                   (time_t)1700000000};
        race_log_session(&log, dbg.get(), &in);
    }

    // One fixed step of the race.
    void step() {
        race_flow_step_begin(&rf);
        float throttle = 0.0f, steering = 0.0f;
        int32_t handbrake = 1;
        if (rf.active && !idle) {
            if (!pilot.path && rf.course.count >= 2)
                ai_drive_join(&pilot, &rf.course, body.pos, body.heading, 12.0f);
            drive_cmd cmd;
            ai_drive_step(&cmd, &pilot, body.pos, body.heading, body.speed);
            throttle = cmd.throttle;
            steering = cmd.steering;
            handbrake = cmd.brake ? 1 : 0;
        }
        const float before[2] = {body.pos[0], body.pos[1]};
        ai_world* w = &ai->world;
        int32_t walls = 0;
        if (rf.active) walls = ai_vehicle_step(&body, throttle, steering, handbrake, w);
        sync_player();
        // Race traffic, then the opponents, then the contacts.
        if (rf.active) {
            for (int32_t s = 0; s < rf.race_traffic; s++) {
                if (!ai->slots[s].active) continue;
                ai_traffic_follow(ai->actors + MAI_OPPONENTS, ai->slots, &ai->roads, s, rf.race_traffic, &body);
                ai_traffic_step(&ai->actors[MAI_OPPONENTS + s], &ai->slots[s], &ai->roads, w);
            }
        }
        race_flow_opponents(&rf, &env);
        float depth = 0.0f;
        if (rf.active) {
            ai_car* list[MAI_ACTORS + 1];
            int32_t n = 0;
            list[n++] = &body;
            for (int32_t i = 0; i < rf.opponents; i++) list[n++] = &ai->actors[i];
            for (int32_t s = 0; s < rf.race_traffic; s++)
                if (ai->slots[s].active) list[n++] = &ai->actors[MAI_OPPONENTS + s];
            depth = ai_car_contacts(list, n, w, &body);
            sync_player();
        }
        float moved = std::hypot(body.pos[0] - before[0], body.pos[1] - before[1]);
        race_flow_player_progress(&rf, &env, moved, body.ride.contact_mask != 0, walls != 0 || depth > 0.0f);
        race_flow_state_machine(&rf, &env, 0.0f, depth, nullptr, 0, nullptr, 0);
        race_log_player p;
        race_flow_log_player(&rf, &env, &p);
        p.throttle = throttle;
        p.steer = steering;
        p.wheels = body.ride.contact_mask;
        race_log_car cars[MAI_ACTORS];
        int32_t n = race_flow_log_cars(&rf, &env, cars, MAI_ACTORS);
        race_log_tick_input in = {&p, cars, n, 0.0f, nullptr, nullptr, 0, rf.position};
        race_log_tick(&log.log, &in);
        ticks++;
    }
    void sync_player() {
        for (int k = 0; k < 3; k++) player.pos[k] = body.pos[k];
        player.heading = body.heading;
        player.speed = body.speed;
        player.vel[0] = body.vel[0];
        player.vel[1] = body.vel[1];
    }
    // Frames of one step each until the race is over or the limit passes.
    void run(int64_t limit) {
        for (int64_t t = 0; t < limit && rf.state != RACE_OVER; t++) {
            log_frame();
            step();
        }
    }
    std::vector<std::string> log_files() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(log_dir)) out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

int32_t count_lines(const std::string& text, const char* prefix) {
    int32_t n = 0;
    size_t at = 0;
    const size_t len = std::strlen(prefix);
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, len, prefix) == 0) n++;
        at = end + 1;
    }
    return n;
}

void expect_race_to_the_finish(int32_t event_id, int32_t laps_field_check) {
    race_run r;
    ASSERT_TRUE(r.load(event_id));
    ASSERT_GT(r.arm(), 0);
    EXPECT_EQ(r.rf.state, RACE_COUNTDOWN);
    EXPECT_EQ(r.rf.start_pending, 1);
    EXPECT_NE(r.said.find("race staging: grid slot 0 of "), std::string::npos) << r.said;
    r.start_section();
    ASSERT_EQ(r.rf.opponents, 3) << r.said << r.rf.status;
    EXPECT_EQ(r.rf.start_pending, 0);
    EXPECT_EQ(r.rf.state, RACE_COUNTDOWN);
    EXPECT_NE(r.said.find("race AI: CAREER_"), std::string::npos) << r.said;
    EXPECT_EQ(r.dbg->race_ai_entry_used, event_id == 4000 ? 0 : 1);

    // The countdown: 180 steps in which nobody moves.
    float start_x[3];
    for (int i = 0; i < 3; i++) start_x[i] = r.ai->actors[i].pos[0];
    const float player_x = r.player.pos[0];
    race_texts texts;
    std::vector<std::string> counted;
    for (int t = 0; t < 180; t++) {
        race_flow_texts(&r.rf, r.rc.city.w, &texts);
        if (counted.empty() || counted.back() != texts.big) counted.push_back(texts.big);
        EXPECT_EQ(r.rf.state, RACE_COUNTDOWN) << t;
        r.log_frame();
        r.step();
    }
    EXPECT_EQ((std::vector<std::string>{"3", "2", "1"}), counted);
    EXPECT_EQ(r.rf.state, RACE_RUNNING);
    for (int i = 0; i < 3; i++) EXPECT_EQ(r.ai->actors[i].pos[0], start_x[i]) << i;
    EXPECT_EQ(r.player.pos[0], player_x);
    EXPECT_EQ(r.record()->lap, 1);
    race_flow_texts(&r.rf, r.rc.city.w, &texts);
    EXPECT_STREQ(texts.big, "GO");

    testing::internal::CaptureStdout();
    r.run(40000);
    std::string lines = testing::internal::GetCapturedStdout();
    ASSERT_EQ(r.rf.state, RACE_OVER) << "after " << r.ticks << " steps: " << lines;
    EXPECT_TRUE(r.record()->finished);
    EXPECT_EQ(r.record()->failure_kind, 0);
    int32_t finished = 0;
    for (int i = 0; i < 3; i++) finished += r.rf.racers[i].race.finished;
    EXPECT_GE(finished, 1) << "the opponents drive faster than the scripted player";
    EXPECT_EQ(r.rf.position, 1 + finished);
    race_flow_texts(&r.rf, r.rc.city.w, &texts);
    EXPECT_STREQ(texts.big, "FINISH");
    char place[16];
    std::snprintf(place, sizeof place, "P%d/4", (int)r.rf.position);
    EXPECT_STREQ(texts.small, place);
    EXPECT_NE(lines.find(laps_field_check ? "race: FINISHED event 4000 after 1 lap(s)" : "race: FINISHED sprint 4001"),
              std::string::npos)
        << lines;
    EXPECT_GE(count_lines(lines, "race: checkpoint "), 4) << lines;

    // The recording ended at the result; Python's csv reads it back.
    std::vector<std::string> files = r.log_files();
    ASSERT_EQ(files.size(), 1u);
    int status = -1;
    std::string rows = racelog_csv_rows(files[0], &status);
    EXPECT_EQ(status, 0) << rows;
    EXPECT_GE(count_lines(rows, "PLAYER\t"), (int32_t)(r.ticks / 6) - 2);
    EXPECT_GE(count_lines(rows, "CAR\t"), 3 * ((int32_t)(r.ticks / 6) - 2));
    char result[64];
    std::snprintf(result, sizeof result, "RESULT\t%ld\t%d\t0", (long)r.ticks, (int)r.rf.position);
    EXPECT_EQ(count_lines(rows, result), 1) << rows.substr(rows.size() > 2000 ? rows.size() - 2000 : 0);
    EXPECT_EQ(count_lines(rows, "END\t"), 1);
}

// The opponents drive the sample's traffic car, with the handling its
// global record gives, as the program builds them.
bool opponents_as_sample_cars(race_run* r) {
    int32_t len = 0;
    uint8_t* global = load_global_car_data(r->rc.city.dir.c_str(), &len);
    vehicle_source source;
    bool ok = global && kz_global_physics_attr(global, len, "SEDAN", &source);
    std::free(global);
    if (!ok) return false;
    vehicle_ratios ratios = phys_vehicle_from_source(&source, 0, 0, 1.45f, 2.7f, 1.5f, 0.22f);
    for (int32_t i = 0; i < AI_TRAFFIC_SLOTS; i++) {
        for (ai_car* c : {&r->ai->traffic_template[i], &r->ai->actors[i]}) {
            c->ratios = ratios;
            c->source = source;
            c->source_valid = 1;
        }
    }
    return true;
}

// While the player waits on the grid, every opponent drives the whole
// course to its finish: no corner of the sample's courses throws one out
// of its corridor, and none comes near the corridor's edge.
TEST(RaceFlow, EveryOpponentFinishesTheSampleCourses) {
    for (int32_t event_id : {4000, 4001}) {
        race_run r;
        ASSERT_TRUE(r.load(event_id)) << event_id;
        ASSERT_TRUE(opponents_as_sample_cars(&r));
        r.idle = true;
        ASSERT_GT(r.arm(), 0) << event_id;
        r.start_section();
        ASSERT_EQ(r.rf.opponents, 3) << event_id;
        testing::internal::CaptureStdout();
        float margin[3] = {INFINITY, INFINITY, INFINITY};
        auto all_finished = [&] {
            for (int i = 0; i < 3; i++)
                if (!r.rf.racers[i].race.finished) return false;
            return true;
        };
        for (int64_t t = 0; t < 20000 && !all_finished(); t++) {
            r.step();
            for (int i = 0; i < 3; i++) {
                const ai_drive* d = &r.rf.racers[i].drive;
                margin[i] = std::min(margin[i], d->corridor - d->off_route);
            }
        }
        testing::internal::GetCapturedStdout();
        for (int i = 0; i < 3; i++) {
            const race_racer* q = &r.rf.racers[i];
            EXPECT_EQ(q->race.finished, 1) << event_id << " opponent " << i << " at " << r.ai->actors[i].pos[0] << ", "
                                           << r.ai->actors[i].pos[1];
            EXPECT_EQ(q->drive.failed, 0) << event_id << " opponent " << i;
            EXPECT_GT(margin[i], 2.0f) << event_id << " opponent " << i;
        }
    }
}

TEST(RaceFlow, CircuitRunsToTheFinish) { expect_race_to_the_finish(4000, 1); }
TEST(RaceFlow, SprintRunsToTheFinish) { expect_race_to_the_finish(4001, 0); }

TEST(RaceFlow, StartupEvent) {
    race_run r;
    ASSERT_TRUE(r.load(4000));
    world_race_stop(r.rc.city.w);
    testing::internal::CaptureStderr();
    EXPECT_EQ(race_flow_startup_event(&r.rf, &r.env, 4321, 2, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "--event 4321: no such race event\n");
    EXPECT_EQ(r.rf.state, RACE_RUNNING);
    // A capture run arms the race but stays in free roam.
    testing::internal::CaptureStdout();
    EXPECT_EQ(race_flow_startup_event(&r.rf, &r.env, 4000, 2, 1), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.rf.state, RACE_RUNNING);
    EXPECT_EQ(r.rf.start_pending, 0);
    EXPECT_TRUE(r.record()->armed);
    // Otherwise the countdown waits for the start section, which puts the
    // player on the grid (once) and places the opponents.
    testing::internal::CaptureStdout();
    EXPECT_EQ(race_flow_startup_event(&r.rf, &r.env, 4000, 2, 0), 1);
    std::string armed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(armed.find("race staging:"), std::string::npos) << armed;
    EXPECT_EQ(r.rf.state, RACE_COUNTDOWN);
    EXPECT_EQ(r.rf.start_pending, 1);
    EXPECT_EQ(r.rf.race_actors, 1);
    EXPECT_EQ(r.record()->laps, 2);
    EXPECT_EQ(r.ride_ready, 1);
    r.start_section();
    EXPECT_EQ(count_lines(r.said, "race staging: grid slot 0 of "), 1) << r.said;
    EXPECT_EQ(r.rf.opponents, 3) << r.said;
    EXPECT_EQ(r.rf.start_pending, 0);
    EXPECT_FLOAT_EQ(r.player.pos[0], 82.0f);
    EXPECT_FLOAT_EQ(r.player.pos[1], -3.0f);
    EXPECT_EQ(r.ride_ready, 0);
}

// Rejections end in a clean free roam with the status and the line.
TEST(RaceFlow, RejectionsTable) {
    struct row {
        const char* name;
        int32_t event_id;
        int32_t mode;
        bool grid_away;
        bool traffic;  // traffic found room around the player
        const char* status;
        const char* line;
    } rows[] = {
        {"no supported grid", 4000, -1, true, true, "This course has no usable starting grid in the loaded area.",
         "race start rejected: no supported grid in the loaded neighborhood\n"},
        {"KZC on four slots", 4001, RACE_KZC, false, false,
         "This course needs 5 opponents; only 0 starting slots are usable.",
         "race start rejected: event 4001 has no usable course or complete grid (0/5 opponents)\n"},
    };
    for (const row& w : rows) {
        race_run r;
        ASSERT_TRUE(r.load(w.event_id));
        if (w.mode >= 0) r.event()->info.mode = w.mode;
        ASSERT_GT(r.arm(), 0);
        if (w.grid_away)
            for (int32_t s = 0; s < r.record()->slot_count; s++) r.record()->grid[s].x += 5000.0f;
        testing::internal::CaptureStderr();
        r.start_section();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(w.line), std::string::npos) << w.name << ": " << err;
        EXPECT_STREQ(r.rf.status, w.status) << w.name;
        EXPECT_STREQ(r.dbg->race_status, w.status) << w.name;
        EXPECT_EQ(r.rf.state, RACE_RUNNING) << w.name;
        EXPECT_EQ(r.rf.race_actors, 0) << w.name;
        EXPECT_EQ(r.rf.start_pending, 0) << w.name;
        EXPECT_EQ(r.rf.course.points, nullptr) << w.name;
        EXPECT_FALSE(r.record()->armed) << w.name;
        EXPECT_EQ(r.rc.city.w->city.mode, 0) << w.name;
        if (w.traffic) {
            EXPECT_GT(r.ai->ai_count, 0) << w.name << ": traffic respawned around the player";
        }
    }
}

// The circuit's six slots by mode: a KZC event places five opponents, a
// mode-0 event the same three as a circuit, and both starts are accepted;
// neither has traffic.
TEST(RaceFlow, OpponentsByMode) {
    struct row {
        int32_t mode;
        int32_t opponents;
        const char* grid;
    } rows[] = {
        {RACE_KZC, 5, "race grid: 3 rows x 2, player source slot 5"},
        {RACE_UNKNOWN, 3, "race grid: 2 rows x 2, player source slot 3"},
    };
    for (const row& w : rows) {
        race_run r;
        ASSERT_TRUE(r.load(4000));
        r.event()->info.mode = w.mode;
        ASSERT_GT(r.arm(), 0);
        r.start_section();
        EXPECT_EQ(r.rf.opponents, w.opponents) << w.mode << ": " << r.said << r.rf.status;
        EXPECT_EQ(r.rf.start_pending, 0) << w.mode;
        EXPECT_EQ(r.rf.state, RACE_COUNTDOWN) << w.mode << ": the start was accepted";
        EXPECT_STREQ(r.rf.status, "") << w.mode;
        EXPECT_NE(r.said.find(w.grid), std::string::npos) << r.said;
        EXPECT_EQ(r.rf.race_traffic, 0) << w.mode << ": no traffic";
    }
}

// A solo drift event starts with nobody but traffic.
TEST(RaceFlow, SoloDriftStartsAlone) {
    race_run r;
    ASSERT_TRUE(r.load(4000));
    r.event()->info.mode = RACE_DRIFT;
    r.event()->info.drift_variant = 1;
    ASSERT_GT(r.arm(), 0);
    r.record()->race_mode = RACE_DRIFT;
    r.start_section();
    EXPECT_EQ(r.rf.opponents, 0);
    EXPECT_EQ(r.rf.start_pending, 0);
    EXPECT_EQ(r.rf.state, RACE_COUNTDOWN);
    EXPECT_GE(r.rf.course.count, 2);
    EXPECT_GT(r.rf.race_traffic, 0);
    // The drift score: a slide above 35 km/h feeds the chain, a second without
    // banks it.
    race_record* rec = r.record();
    const float slide[2] = {0.2f, 0.1f};
    race_drift_step(rec, slide, 0.0f, 0.22f, 1, 0);
    EXPECT_NEAR(rec->drift_slip, std::atan2(0.1f, 0.2f) * 57.29578f, 1e-3f);
    EXPECT_NEAR(rec->drift_pending, 0.22f * std::sin(std::atan2(0.1f, 0.2f)) * 100.0f, 1e-3f);
    const float straight[2] = {0.2f, 0.0f};
    for (int t = 0; t < 61; t++) race_drift_step(rec, straight, 0.0f, 0.2f, 1, 0);
    EXPECT_EQ(rec->drift_pending, 0.0f);
    EXPECT_GT(rec->drift_total, 9.0f);
    race_drift_step(rec, slide, 0.0f, 0.22f, 1, 0);
    race_drift_step(rec, slide, 0.0f, 0.22f, 1, 1);  // a wall resets the chain
    EXPECT_EQ(rec->drift_pending, 0.0f);
    const float bad[2] = {NAN, 0.0f};
    float total = rec->drift_total;
    race_drift_step(rec, bad, 0.0f, 1.0f, 1, 0);
    EXPECT_EQ(rec->drift_total, total);
}

// A drag race on the sprint's grid: the lanes from the slots near the player,
// a slot within 0.5 m of a lane adds none, and a touch wrecks the race.
TEST(RaceFlow, DragLanesAndWreck) {
    race_run r;
    ASSERT_TRUE(r.load(4001));
    r.event()->info.mode = RACE_DRAG;
    ASSERT_GT(r.arm(), 0);
    r.record()->race_mode = RACE_DRAG;
    race_record* rec = r.record();
    ASSERT_LT(rec->slot_count, RACE_MAX_SLOTS);
    rec->grid[rec->slot_count] = rec->grid[0];
    rec->grid[rec->slot_count].x += 0.3f;
    rec->slot_count++;
    r.start_section();
    const std::string& said = r.said;
    ASSERT_EQ(r.rf.opponents, 3) << said << r.rf.status;
    EXPECT_NE(said.find("Drag controls: W throttle, S brake, A/D or arrows change lane once, E upshift, Q downshift"),
              std::string::npos);
    EXPECT_EQ(r.rf.drag.lane_count, 2);
    EXPECT_NEAR(std::fabs(r.rf.drag.lanes[0] - r.rf.drag.lanes[1]), 6.0f, 0.1f);
    EXPECT_EQ(r.rf.gearbox.gear, 1);
    EXPECT_EQ(r.rf.drag.drive.path, &r.rf.course);
    for (int t = 0; t < 180; t++) r.step();
    ASSERT_EQ(r.rf.state, RACE_RUNNING);
    // Outside racing the drag steering is 0; while racing it steers at the lane.
    EXPECT_EQ(race_flow_drag_steer(&r.rf, &r.env, 1, 0), 0.0f);
    race_flow_step_begin(&r.rf);
    race_flow_state_machine(&r.rf, &r.env, 0.0f, 0.01f, nullptr, 0, nullptr, 0);
    EXPECT_EQ(r.rf.state, RACE_OVER);
    EXPECT_EQ(rec->failure_kind, RACE_FLOW_FAILURE_WRECKED);
    EXPECT_EQ(r.rf.position, 4);
    race_texts texts;
    race_flow_texts(&r.rf, r.rc.city.w, &texts);
    EXPECT_STREQ(texts.small, "WRECKED");
}

// In other races a contact never ends the race.
TEST(RaceFlow, ContactsEndOnlyDragRaces) {
    race_run r;
    ASSERT_TRUE(r.load(4001));
    ASSERT_GT(r.arm(), 0);
    r.start_section();
    ASSERT_EQ(r.rf.opponents, 3);
    for (int t = 0; t < 180; t++) r.step();
    race_flow_state_machine(&r.rf, &r.env, 50.0f, 1.0f, nullptr, 0, nullptr, 0);
    EXPECT_EQ(r.rf.state, RACE_RUNNING);
}

TEST(RaceFlow, FindPaths) {
    race_run r;
    ASSERT_TRUE(r.load(4000));
    char path[256];
    ASSERT_EQ(er_find_paths(r.rc.tracks.c_str(), "L4RA", 0, path), 1);
    EXPECT_EQ(std::string(path), r.rc.tracks + "/ROUTESL4RA/Paths4000.bin");
    ASSERT_EQ(er_find_paths(r.rc.tracks.c_str(), "L4RA", 1, path), 1);
    EXPECT_EQ(std::string(path), r.rc.tracks + "/ROUTESL4RA/Paths4001.bin");
    EXPECT_EQ(er_find_paths(r.rc.tracks.c_str(), "NONE", 0, path), 0);
    EXPECT_STREQ(path, "");
}

// Who is in play: traffic slots in free roam, the loop racers while the race
// actors are on without an armed race, the placed opponents (then traffic
// from actor 5) in an event race.
TEST(RaceFlow, ActorsInPlay) {
    traffic_slot slots[AI_TRAFFIC_SLOTS] = {};
    slots[0].active = 1;
    struct row {
        const char* what;
        int32_t race_actors, race_active, opponents, ai_count;
        const char* present;  // actors 0..6, '1' present
    };
    const row rows[] = {
        {"free roam", 0, 0, 0, 6, "1000000"},
        {"loop racers (traffic, if any, from actor 5)", 1, 0, 0, 4, "1111010"},
        {"event race, 3 opponents", 1, 1, 3, 3, "1110010"},
        {"countdown before the start section", 1, 1, 0, 0, "0000010"},
    };
    for (const row& r : rows) {
        race_flow rf;
        race_flow_init(&rf);
        rf.race_actors = r.race_actors;
        rf.opponents = r.opponents;
        int32_t racing = -1, count = -1;
        race_flow_presence(&rf, r.race_active, r.ai_count, &racing, &count);
        std::string got;
        for (int32_t a = 0; a < 7; a++) got += ai_actor_present(a, racing, count, slots) ? '1' : '0';
        EXPECT_EQ(got, r.present) << r.what;
    }
}

// Against loop racers (no armed race) the player's laps count when the
// nearest loop point passes from the last quarter into the first.
TEST(RaceFlow, LoopRacerLaps) {
    race_flow rf;
    race_flow_init(&rf);
    rf.race_actors = 1;
    std::vector<float> loop;
    for (int i = 0; i < 40; i++) {
        loop.push_back(100.0f * std::cos(i * 0.15708f));
        loop.push_back(100.0f * std::sin(i * 0.15708f));
    }
    ai_path path = {loop.data(), 40};
    std::unique_ptr<world> w(new world{});
    race_player p = {};
    race_env env = {w.get(), nullptr, nullptr, nullptr, nullptr, nullptr, &p};
    ai_car cars[4] = {};
    for (int i = 0; i < 4; i++) cars[i].lap = i < 2 ? 3 : 1;
    for (int lap = 0; lap < 3 && rf.state == RACE_RUNNING; lap++)
        for (int i = 0; i < 40 && rf.state == RACE_RUNNING; i++) {
            p.pos[0] = loop[2 * i];
            p.pos[1] = loop[2 * i + 1];
            race_flow_step_begin(&rf);
            race_flow_state_machine(&rf, &env, 0.0f, 0.0f, &path, 0, cars, 4);
        }
    EXPECT_EQ(rf.state, RACE_OVER);
    EXPECT_EQ(rf.loop_laps, 2);
    EXPECT_EQ(rf.position, 3);
}

}  // namespace

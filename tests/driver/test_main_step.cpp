// The fixed simulation step: its pure rules as tables, and the sample car
// driven with scripted inputs across the sample city on both models, on the
// recording backend without a window: it stays on the ground, walls stop it,
// the staged car lays tyre marks, the arcade car skids and smokes, traffic
// moves, and the presentation pose and camera follow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "driver/main_adapters.h"
#include "driver/main_car.h"
#include "driver/main_cardraw.h"
#include "driver/main_draw.h"
#include "driver/main_frame.h"
#include "driver/main_heatmap.h"
#include "driver/main_skid.h"
#include "driver/main_staging.h"
#include "driver/main_state.h"
#include "driver/main_step.h"
#include "fx_chunk.h"
#include "fx_registry.h"
#include "fx_world.h"
#include "main_city_run.h"
#include "physics/tire_marks.h"
#include "rhi_test_env.h"
#include "settings/controls_sdl.h"
#include "world/world.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// ---- the rules -----------------------------------------------------------------------

TEST(StepRules, Boost) {
    struct {
        int active, arcade, nitrous, held;
        float throttle, speed;
        int boost;
    } cases[] = {
        {1, 1, 1, 1, 1.0f, 0.5f, 1},
        {1, 1, 1, 1, 0.1f, 0.5f, 0},    // throttle must exceed 0.1
        {1, 1, 1, 1, 0.11f, 0.02f, 0},  // speed must exceed 0.02 m per tick
        {1, 1, 1, 1, 0.11f, 0.021f, 1},
        {1, 0, 1, 1, 1.0f, 0.5f, 0},    // the staged model never boosts
        {1, 1, 0, 1, 1.0f, 0.5f, 0},    // a drift event allows no nitrous
        {0, 1, 1, 1, 1.0f, 0.5f, 0},    // not racing or roaming
        {1, 1, 1, 0, 1.0f, 0.5f, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sim_boost(c.active, c.arcade, c.nitrous, c.held, c.throttle, c.speed), c.boost)
            << c.throttle << " " << c.speed;
}

TEST(StepRules, SurfaceBlendsOverAboutNineSteps) {
    phys_surface s = PHYS_SURF_ROAD;
    sim_surface_blend(&s, WSURF_TERRAIN);
    EXPECT_FLOAT_EQ(s.lat_keep, PHYS_SURF_ROAD.lat_keep + (PHYS_SURF_TERRAIN.lat_keep - PHYS_SURF_ROAD.lat_keep) / 9.0f);
    for (int i = 1; i < 9; i++) sim_surface_blend(&s, WSURF_TERRAIN);
    // After nine steps (8/9)^9 = 0.346 of the way is left: about one e-fold.
    float left = (PHYS_SURF_TERRAIN.accel_scale - s.accel_scale) / (PHYS_SURF_TERRAIN.accel_scale - PHYS_SURF_ROAD.accel_scale);
    EXPECT_NEAR(left, std::pow(8.0f / 9.0f, 9.0f), 1e-4f);
    // A kind other than terrain blends back toward the road.
    for (int i = 0; i < 300; i++) sim_surface_blend(&s, WSURF_ROAD);
    EXPECT_NEAR(s.vel_keep, PHYS_SURF_ROAD.vel_keep, 1e-6f);
}

TEST(StepRules, SkidLevel) {
    struct {
        float slip, speed;
        int racing;
        int32_t skidding;
        float level;
    } cases[] = {
        {0.20333333f, 1.0f, 1, 0, 0.0f},       // at the slip threshold: no skid
        {0.3f, 0.22366667f, 1, 0, 0.0f},       // at the speed threshold: none
        {0.3f, 0.3f, 1, 1, (0.3f - 0.20333333f) * 0.45f / 1.0166667f + 0.12f},
        {5.0f, 1.0f, 1, 1, 0.35f},             // capped
        {0.3f, 0.3f, 0, 1, 0.0f},              // the countdown: the flag, no sound
    };
    for (const auto& c : cases) {
        int32_t skidding = -1;
        EXPECT_FLOAT_EQ(sim_skid_level(c.slip, c.speed, c.racing, &skidding), c.level) << c.slip;
        EXPECT_EQ(skidding, c.skidding) << c.slip;
    }
}

TEST(StepRules, LateralAccelerationAndWallBand) {
    const float before[2] = {0.5f, 0.0f}, after[2] = {0.5f, 0.01f};
    EXPECT_FLOAT_EQ(sim_lateral_accel(before, after, 0.0f), 36.0f);  // 0.01 m per tick per tick, to the left
    EXPECT_NEAR(sim_lateral_accel(before, after, 1.5707964f), 0.0f, 1e-5f);
    float lo, hi;
    sim_wall_band(10.0f, 0.4f, -0.3f, 1.5f, &lo, &hi);
    EXPECT_FLOAT_EQ(lo, 10.1f);
    EXPECT_FLOAT_EQ(hi, 11.9f);
    sim_wall_band(10.0f, 0.4f, 0.2f, 0.5f, &lo, &hi);  // a flat body: the band grows to 1.5 m
    EXPECT_FLOAT_EQ(hi, lo + 1.5f);
}

TEST(StepRules, HostStatus) {
    struct {
        int state, pending;
        int32_t mode;
        int active;
        int32_t status;
    } cases[] = {
        {RACE_RUNNING, 0, 0, 0, 1},           // free roam
        {RACE_RUNNING, 0, RACE_CIRCUIT, 1, 1},
        {RACE_RUNNING, 0, RACE_DRAG, 1, 4},
        {RACE_COUNTDOWN, 0, RACE_SPRINT, 1, 2},
        {RACE_COUNTDOWN, 1, RACE_SPRINT, 1, 4},  // a start pending
        {RACE_COUNTDOWN, 0, RACE_DRIFT, 1, 4},
        {RACE_OVER, 0, 0, 0, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sim_host_status(c.state, c.pending, c.mode, c.active), c.status) << c.state << " " << c.mode;
}

// ---- the sample city -----------------------------------------------------------------

// A driver at full throttle holding a lane along a road of the sample city:
// east along y = lane (north along x = lane with north set), steering
// toward the lane and along the road; once past the turn mark it steers to
// turn_heading, into the city's east wall, and scrapes along it. Between two
// ticks it holds the handbrake.
struct road_script {
    main_run* run;
    float lane;
    int north;
    float turn_at;
    float turn_heading;
    int32_t brake_from = -1, brake_to = -1;
    static void fn(void* user, int32_t tick, float* throttle, float* steering, int32_t* handbrake) {
        road_script* s = (road_script*)user;
        const loop_state* L = &s->run->loop;
        const float* p = L->player_position;
        float along = s->north ? p[1] : p[0];
        float off = s->north ? p[0] - s->lane : s->lane - p[1];  // the lane lies this far to the left
        float base = s->north ? 1.5707964f : 0.0f;
        float want = along < s->turn_at ? base + std::atan2(off * 0.05f, 1.0f) : s->turn_heading;
        float steer = std::remainder(want - L->player_heading, 6.2831853f) * 2.0f;
        *steering = steer > 1.0f ? 1.0f : steer < -1.0f ? -1.0f : steer;
        *throttle = 1.0f;
        *handbrake = tick >= s->brake_from && tick < s->brake_to;
    }
};

struct SampleCity : ::testing::Test {
    static std::string dir;
    static main_run* run;
    static void SetUpTestSuite() {
        dir = fx_temp_dir("step-city");
        ASSERT_TRUE(fx_sample_data_write(dir));
        run = new main_run();
    }
    static void TearDownTestSuite() {
        delete run;
        fx_remove_tree(dir);
    }
    main_city_run city;
    std::string out;

    void TearDown() override { main_city_stop(&city); }

    void start(std::vector<std::string> options) {
        city.run = run;
        main_city_start(&city, dir, options);
        out = city.out;
    }

    // One frame of one step, as the capture and audit runs take them.
    void frame() {
        run->loop.steps = 1;
        run->loop.tick_estimate = 1.0f;
        sim_frame(run);
    }

    float ground_below(const float p[3]) {
        float z = p[2];
        world_ground_at(&g_world.neighborhood.scene, p[0], p[1], p[2] + 1.0f, &z);
        return z;
    }
};
std::string SampleCity::dir;
main_run* SampleCity::run = nullptr;

struct drive_report {
    int steps = 0;
    int off_ground = 0;     // steps more than 0.6 m from the ground under the car
    float max_x = -1e30f;
    int wall_steps = 0;     // steps with a wall or rail contact or push
    int airborne = 0;
    float top_speed = 0.0f;  // m/s
    int skid_steps = 0;
    float max_slip = 0.0f;
};

drive_report drive(SampleCity* t, main_run* run, int32_t steps) {
    drive_report r;
    loop_state* L = &run->loop;
    for (int32_t i = 0; i < steps; i++) {
        t->frame();
        r.steps++;
        float g = t->ground_below(L->player_position);
        if (std::fabs(L->player_position[2] - g) > 0.6f) r.off_ground++;
        if (L->player_position[0] > r.max_x) r.max_x = L->player_position[0];
        if (run->sim.contact_count > 0 || run->sim.push_count > 0) r.wall_steps++;
        if (g_ride_ready && g_ride.contact_mask == 0) r.airborne++;
        float v = std::hypot(L->player_velocity[0], L->player_velocity[1]) * 60.0f;
        if (v > r.top_speed) r.top_speed = v;
        if (run->sim.skidding) r.skid_steps++;
        if (run->sim.slip > r.max_slip) r.max_slip = run->sim.slip;
        EXPECT_TRUE(std::isfinite(L->player_position[0]) && std::isfinite(L->player_position[1]) &&
                    std::isfinite(L->player_position[2]))
            << "step " << i;
        if (!std::isfinite(L->player_position[0])) break;
    }
    return r;
}

int32_t marks_laid() {
    int32_t n = 0;
    for (const tm_strip& s : g_tm.strips) n += s.count;
    return n;
}

TEST_F(SampleCity, ArcadeCarDrivesTheAvenueIntoTheEastWall) {
    start({"--spawn", "60,-4", "--heading", "0"});
    loop_state* L = &run->loop;
    ASSERT_EQ(L->staged_model, 0);
    road_script s{run, -4.0f, 0, 965.0f, 0.7f};
    run->sim.script = road_script::fn;
    run->sim.script_user = &s;
    drive_report r = drive(this, run, 3000);
    EXPECT_EQ(r.off_ground, 0);
    EXPECT_GT(r.top_speed, 55.0f);
    // The avenue ends at the city wall at x = 1008: the car is held there
    // and scrapes north along it.
    EXPECT_GT(r.max_x, 1000.0f);
    EXPECT_LT(r.max_x, 1008.0f);
    EXPECT_GT(r.wall_steps, 1000);
    EXPECT_GT(L->player_position[1], 50.0f);
    EXPECT_EQ(g_ride_ready, 1);
    EXPECT_EQ(skid.count, 0);  // a glancing blow at this angle leaves no skid
    // Traffic runs beside the player.
    EXPECT_GT(run->ai.ai_count, 0);
    // The camera ticked every step.
    EXPECT_NEAR(run->cam.time, 3000.0 / 60.0, 1e-6);
}

// A circuit world's four loop racers lap its loop from the start: the race
// actors are on (free roam would step traffic only and leave them standing).
TEST_F(SampleCity, LoopRacersOfACircuitWorldLapItsLoop) {
    start({"--circuit", "ROUTESL4RA/Paths4000.bin"});
    ASSERT_NE(out.find("\nAI: 4 circuit racers with lap system\n"), std::string::npos) << out;
    ASSERT_EQ(run->ai.ai_count, 4);
    EXPECT_EQ(run->loop.race_actors, 1);
    float start[4][2];
    for (int i = 0; i < 4; i++) start[i][0] = run->ai.actors[i].pos[0], start[i][1] = run->ai.actors[i].pos[1];
    drive(this, run, 300);
    for (int i = 0; i < 4; i++) {
        const ai_car* car = &run->ai.actors[i];
        EXPECT_GT(std::hypot(car->pos[0] - start[i][0], car->pos[1] - start[i][1]), 50.0f) << "racer " << i;
        EXPECT_GT(car->speed * 216.0f, 30.0f) << "racer " << i;  // km/h
    }
    EXPECT_EQ(run->loop.race_state, RACE_RUNNING);
    // They are drawn, with the player's car standing in for their models.
    for (int i = 0; i < 4; i++) EXPECT_EQ(run->sim.present[i], 1) << "racer " << i;
    std::unique_ptr<draw_frame_input> in(new draw_frame_input());
    frame_input_fill(run, in.get());
    for (int i = 0; i < 4; i++) {
        EXPECT_TRUE(in->actors.slots[i].present) << "racer " << i;
        EXPECT_EQ(cardraw_actor_car(in.get(), i), in->player.car) << "racer " << i;
    }
    EXPECT_FALSE(in->actors.slots[4].present);
}

// The frame around the steps: eight steps tick everything eight times; the
// drawn pose lies between the last two steps by the accumulator; a teleport
// snaps pose and camera.
TEST_F(SampleCity, FrameBlendsAndSnaps) {
    start({"--spawn", "300,-4", "--heading", "0"});
    loop_state* L = &run->loop;
    road_script s{run, -4.0f, 0, 2000.0f, 0.0f};
    run->sim.script = road_script::fn;
    run->sim.script_user = &s;
    drive(this, run, 120);
    int32_t tick = run->sim.tick;
    double time = run->cam.time;
    L->steps = 8;
    L->accumulator = 0.25 / 60.0;
    sim_frame(run);
    EXPECT_EQ(run->sim.tick, tick + 8);
    EXPECT_NEAR(run->cam.time, time + 8.0 / 60.0, 1e-9);
    EXPECT_EQ(run->present.snap, 0);
    EXPECT_FLOAT_EQ(run->present.t, 0.25f);
    const ai_car& prev = run->present.player_previous;
    const ai_car& cur = run->present.player_current;
    ASSERT_GT(cur.pos[0], prev.pos[0]);
    EXPECT_NEAR(run->present.player_render.pos[0], prev.pos[0] + 0.25f * (cur.pos[0] - prev.pos[0]), 1e-3f);
    EXPECT_EQ(memcmp(cur.pos, L->player_position, sizeof cur.pos), 0);
    EXPECT_NEAR(L->camera_pose.eye[0], run->present.view.eye[0], 0.0f);
    EXPECT_EQ(L->game_camera_used, 1);

    // A teleport between frames: no blend from the old place.
    L->player_position[0] += 150.0f;
    L->steps = 0;
    sim_frame(run);
    EXPECT_EQ(run->present.snap, 1);
    EXPECT_FLOAT_EQ(run->present.t, 1.0f);
    EXPECT_EQ(memcmp(run->present.player_render.pos, L->player_position, sizeof L->player_position), 0);
    EXPECT_EQ(memcmp(&run->present.player_previous, &run->present.player_current, sizeof(ai_car)), 0);
    EXPECT_EQ(run->cam.prev_valid, 0);
    // The camera is put behind the car at once.
    float dx = run->present.view.eye[0] - L->player_position[0];
    EXPECT_LT(std::fabs(dx), 30.0f);
}

// Northward on the street by the east wall, then a hard right into the wall
// at speed: the car skids along it, leaving streaks and smoke.
TEST_F(SampleCity, ArcadeCarSkidsAlongTheWall) {
    start({"--spawn", "1000,20", "--heading", "90"});
    road_script s{run, 1000.0f, 1, 180.0f, 1.5707964f - 0.6f};
    run->sim.script = road_script::fn;
    run->sim.script_user = &s;
    int32_t most_puffs = 0;
    for (int i = 0; i < 600; i++) {
        drive_report r = drive(this, run, 1);
        EXPECT_EQ(r.off_ground, 0) << i;
        if (smoke.count > most_puffs) most_puffs = smoke.count;
    }
    EXPECT_GT(skid.count, 0);
    EXPECT_GT(most_puffs, 6);
    EXPECT_LT(run->loop.player_position[0], 1008.0f);
}

TEST_F(SampleCity, StagedCarStaysOnTheGroundAndLaysTyreMarks) {
    start({"--spawn", "60,-4", "--heading", "0", "--drivetrain"});
    loop_state* L = &run->loop;
    ASSERT_EQ(L->staged_model, 1);
    ASSERT_TRUE(g_stage1.initialised);
    ASSERT_TRUE(g_stage1.s5.contacts_on);
    road_script s{run, -4.0f, 0, 965.0f, 0.7f};
    s.brake_from = 500;
    s.brake_to = 560;
    run->sim.script = road_script::fn;
    run->sim.script_user = &s;
    int32_t marks_before = marks_laid();
    drive_report r = drive(this, run, 3000);
    EXPECT_EQ(r.off_ground, 0);
    EXPECT_GT(r.top_speed, 15.0f);
    EXPECT_GT(marks_laid(), marks_before);
    EXPECT_EQ(skid.count, 0);  // no streaks on the staged model
    EXPECT_LT(r.max_x, 1010.0f);
    EXPECT_EQ(run->present.current.valid, 1u);
    EXPECT_EQ(run->present.blended.valid, 1u);
}

// Without a start point the car stands on the road nearest the authored
// focus, in the lane of the avenue y = 200 facing east along it (the road
// triangle's long edge runs along the road); the capture drive's full
// throttle from there keeps it on the avenue's asphalt.
TEST_F(SampleCity, TheFocusSpawnFacesAlongTheAvenueAndTheCaptureDriveStaysOnIt) {
    start({"--shot", dir + "/unwritten.png"});
    loop_state* L = &run->loop;
    const float avenue = FX_CITY_AVENUE_Y[1], lane_inside = FX_CITY_ROAD_HALF - 1.2f;  // the car's half width
    EXPECT_LT(std::fabs(L->player_position[1] - avenue), lane_inside) << L->player_position[1];
    float h = std::remainder(L->player_heading, 3.1415927f);  // 0 and pi alike
    EXPECT_LT(std::fabs(h), 3.0f * 3.1415927f / 180.0f) << L->player_heading;
    const float start_x = L->player_position[0];
    for (int i = 0; i < 400; i++) {
        frame();
        const float* p = L->player_position;
        ground_hit g;
        ASSERT_EQ(world_ground_hit(&g_world.neighborhood.scene, p[0], p[1], p[2] + 1.0f, &g), WSURF_ROAD)
            << "tick " << i << " at " << p[0] << "," << p[1];
        ASSERT_LT(std::fabs(p[2] - g.z), 0.6f) << "tick " << i;
        ASSERT_LT(std::fabs(p[1] - avenue), lane_inside) << "tick " << i << " at " << p[0] << "," << p[1];
    }
    EXPECT_GT(std::fabs(L->player_position[0] - start_x), 40.0f);  // no input but the capture drive's
}

// The heat map while tracking: the player's wall pushes at the east wall
// land in world cells there, traffic is sampled every 15 steps, and turning
// tracking off stops both and clears the AI's hook.
TEST_F(SampleCity, TrackingRecordsTheWallPushesAndSamplesTheTraffic) {
    start({"--spawn", "900,-4", "--heading", "0"});
    loop_state* L = &run->loop;
    road_script s{run, -4.0f, 0, 965.0f, 0.7f};
    run->sim.script = road_script::fn;
    run->sim.script_user = &s;
    g_dbg.heat_tracking = 1;
    int32_t walls = 0;
    for (int32_t i = 0; i < 600; i++) {
        EXPECT_EQ(heat_tracking_frame(&L->heat, &g_dbg.heat, g_dbg.heat_tracking, run->sim.simulated,
                                      L->race_state == RACE_RUNNING),
                  1);
        frame();
        walls += run->sim.contact_count > 0 || run->sim.push_count > 0;
    }
    ASSERT_GT(walls, 100);
    EXPECT_EQ(g_ai_contact_hook, &traffic_heat_contact);
    const heatmap* h = &g_dbg.heat;
    EXPECT_DOUBLE_EQ(h->clock, 600 / 15 * 0.25);
    int32_t east = 0;
    for (const heat_cell& c : h->cells)
        if (c.used && c.kind == HEAT_CONTACT_WORLD && c.first[0] > 990.0f) east += c.count;
    EXPECT_GT(east, 50);
    int32_t active = 0;
    for (int32_t i = 0; i < run->ai.ai_count && i < AI_TRAFFIC_SLOTS; i++) active += run->ai.slots[i].active != 0;
    ASSERT_GT(active, 0);
    int32_t sampled = 0;
    for (int32_t i = 0; i < h->stuck_count; i++) sampled += h->stuck[i].samples;
    EXPECT_EQ(sampled, active);  // one cell per car in the last sample
    // Off: the hook goes, the clock stands and the cells stay.
    heatmap kept = *h;
    g_dbg.heat_tracking = 0;
    for (int32_t i = 0; i < 30; i++) {
        heat_tracking_frame(&L->heat, &g_dbg.heat, g_dbg.heat_tracking, run->sim.simulated,
                            L->race_state == RACE_RUNNING);
        frame();
    }
    EXPECT_EQ(g_ai_contact_hook, nullptr);
    EXPECT_DOUBLE_EQ(h->clock, kept.clock);
    EXPECT_EQ(memcmp(h->cells, kept.cells, sizeof kept.cells), 0);
    for (const stuck_car& c : h->cars) EXPECT_EQ(c.active, 0);
    g_dbg.heat_tracking = 0;
}

}  // namespace

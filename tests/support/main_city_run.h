// A run of the program on a data folder from its command line to the loop's
// first frame, through the program's own start-up steps (the open world with
// its first resident generation, the car, the AI around its spawn, the pose,
// the camera, the loop, step and track state), and its shutdown; for suites
// on the recording backend.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/main_adapters.h"
#include "driver/main_ai_visuals.h"
#include "driver/main_loop.h"
#include "driver/main_raceloop.h"
#include "driver/main_staging.h"
#include "driver/main_state.h"
#include "driver/main_step.h"
#include "driver/main_stream.h"
#include "driver/main_track.h"
#include "driver/main_world.h"
#include "driver/main_world_start.h"
#include "physics/tire_marks.h"
#include "settings/controls_sdl.h"
#include "world/world.h"

struct main_city_run {
    main_run* run = nullptr;
    std::vector<std::string> words;  // the options point into them for the whole run
    std::string out;                 // the start-up's standard output
};

// words are the options after --path dir. The car stands on the ground
// under its spawn, as the world's spawn support puts it.
inline void main_city_start(main_city_run* c, const std::string& dir, const std::vector<std::string>& options) {
    main_run* run = c->run;
    c->words = {"tarvex", "--path", dir};
    c->words.insert(c->words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& w : c->words) argv.push_back(w.data());
    *run = main_run{};
    g_dbg = dbg_state{};
    ASSERT_EQ(opt_parse((int)argv.size(), argv.data(), &run->opt, &g_dbg), OPT_CONTINUE);
    ASSERT_EQ(opt_check(&run->opt), OPT_CONTINUE);
    g_stage1_requested = run->opt.stage1_requested;
    memset(&g_cx, 0, sizeof g_cx);
    cb_bindings_defaults(&g_cx);
    testing::internal::CaptureStdout();
    ASSERT_EQ(main_world_collision(run), MAIN_NEXT);
    ASSERT_EQ(main_world_region(run), MAIN_NEXT);
    ASSERT_EQ(main_world_load(run), MAIN_NEXT);
    ASSERT_EQ(main_world_spawn(run), MAIN_NEXT);
    g_stage5_world = {&g_world.neighborhood.scene, &g_world.neighborhood.track};
    ASSERT_EQ(stream_startup(run), MAIN_NEXT);
    ASSERT_EQ(race_loop_startup(run), MAIN_NEXT);
    tm_init(&g_tm, 128);
    ASSERT_EQ(car_startup(run), MAIN_NEXT);
    ASSERT_EQ(car_startup_ai(run), MAIN_NEXT);
    ASSERT_EQ(car_startup_pose(run), MAIN_NEXT);
    float* p = run->loop.player_position;
    p[2] = world_ground_z(&g_world.neighborhood.scene, p[0], p[1], p[2] + 50.0f);
    gamecam_start(&run->cam);
    loop_init(run);
    race_loop_start(run);
    run->loop.staged_model = g_stage1_requested ? 1 : 0;
    if (g_stage1_requested) stage1_drive_reset(&g_stage1, run->loop.player_velocity, run->loop.player_heading);
    sim_start(run);
    track_start(run);
    c->out = testing::internal::GetCapturedStdout();
}

inline void main_city_stop(main_city_run* c) {
    main_run* run = c->run;
    race_loop_shutdown(run);
    stream_shutdown(run);
    car_shutdown(run);
    mai_shutdown(&run->ai);
    main_world_shutdown(run);
    g_dbg = dbg_state{};
    memset(&g_stage1, 0, sizeof g_stage1);
    g_ride_ready = 0;
    g_stage1_requested = 0;
}

// One fixed simulation step on the sample city, on the recording backend:
// the player's staged car (Stages 1 to 5 with the dynamic body) driving an
// avenue at speed among the free-roam traffic, every stage of the step
// included (ground, walls, ride, tyre marks, smoke, traffic with contacts,
// props, camera tick).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "bench_device.h"
#include "driver/main_adapters.h"
#include "driver/main_car.h"
#include "driver/main_loop.h"
#include "driver/main_staging.h"
#include "driver/main_state.h"
#include "driver/main_step.h"
#include "driver/main_stream.h"
#include "driver/main_world.h"
#include "driver/main_world_start.h"
#include "fx_registry.h"
#include "physics/tire_marks.h"
#include "rhi/rhi.h"
#include "settings/controls_sdl.h"
#include "world/world.h"

namespace {

struct city_run {
    std::string dir;
    main_run* run = nullptr;
    float spawn[3];
    float spawn_heading;
};

// Full throttle along the lane y = -4 of the avenue, weaving gently.
void weave(void* user, int32_t tick, float* throttle, float* steering, int32_t* handbrake) {
    const loop_state* L = &((main_run*)user)->loop;
    float want = std::atan2((-4.0f - L->player_position[1]) * 0.05f, 1.0f) + 0.05f * std::sin(tick * 0.05f);
    float s = std::remainder(want - L->player_heading, 6.2831853f) * 2.0f;
    *steering = s > 1.0f ? 1.0f : s < -1.0f ? -1.0f : s;
    *throttle = 1.0f;
    *handbrake = 0;
}

city_run* city(int32_t traffic) {
    static city_run c;
    if (c.run) return &c;
    c.dir = fx_temp_dir("bench-step");
    if (!fx_sample_data_write(c.dir)) abort();
    c.run = new main_run();
    main_run* run = c.run;
    static std::string words[] = {"tarvex", "--path", c.dir, "--drivetrain", "--spawn", "60,-4", "--heading", "0"};
    char* argv[8];
    for (int i = 0; i < 8; i++) argv[i] = words[i].data();
    if (opt_parse(8, argv, &run->opt, &g_dbg) != OPT_CONTINUE || opt_check(&run->opt) != OPT_CONTINUE) abort();
    g_stage1_requested = 1;
    cb_bindings_defaults(&g_cx);
    g_dbg.traffic_wanted = traffic;

    if (main_world_collision(run) != MAIN_NEXT || main_world_region(run) != MAIN_NEXT ||
        main_world_load(run) != MAIN_NEXT || main_world_spawn(run) != MAIN_NEXT ||
        stream_startup(run) != MAIN_NEXT)
        abort();
    g_stage5_world = {&g_world.neighborhood.scene, &g_world.neighborhood.track};
    tm_init(&g_tm, 128);
    if (car_startup(run) != MAIN_NEXT || car_startup_ai(run) != MAIN_NEXT || car_startup_pose(run) != MAIN_NEXT)
        abort();
    float* p = run->loop.player_position;
    p[2] = world_ground_z(&g_world.neighborhood.scene, p[0], p[1], 50.0f);
    gamecam_start(&run->cam);
    loop_init(run);
    run->loop.staged_model = 1;
    stage1_drive_reset(&g_stage1, run->loop.player_velocity, run->loop.player_heading);
    sim_start(run);
    run->sim.script = weave;
    run->sim.script_user = run;
    memcpy(c.spawn, p, sizeof c.spawn);
    c.spawn_heading = run->loop.player_heading;
    return &c;
}

// Back to the spawn at rest, so the timed steps stay on the open avenue.
void respawn(city_run* c) {
    loop_state* L = &c->run->loop;
    memcpy(L->player_position, c->spawn, sizeof c->spawn);
    L->player_heading = c->spawn_heading;
    L->player_velocity[0] = L->player_velocity[1] = 0.0f;
    L->player_speed = 0.0f;
    g_ride_ready = 0;
    stage1_drive_reset(&g_stage1, L->player_velocity, L->player_heading);
}

int32_t traffic_active(const main_run* run) {
    int32_t n = 0;
    for (int32_t i = 0; i < run->ai.ai_count && i < AI_TRAFFIC_SLOTS; i++) n += run->ai.slots[i].active;
    return n;
}

void BM_StepStagedAmongTraffic(benchmark::State& state) {
    city_run* c = city((int32_t)state.range(0));
    main_run* run = c->run;
    respawn(c);
    for (int i = 0; i < 60; i++) sim_step(run);  // under way
    int32_t steps = 0;
    for (auto _ : state) {
        sim_step(run);
        if (++steps % 900 == 0) {
            state.PauseTiming();
            respawn(c);
            state.ResumeTiming();
        }
    }
    state.counters["ai_cars"] = (double)traffic_active(run);
    state.counters["walls"] = run->wall_count;
}
BENCHMARK(BM_StepStagedAmongTraffic)->Arg(16)->Unit(benchmark::kMicrosecond);

// The player's share: the same step with no AI car.
void BM_StepStagedAlone(benchmark::State& state) {
    city_run* c = city(16);
    main_run* run = c->run;
    respawn(c);
    int32_t cars = run->ai.ai_count;
    run->ai.ai_count = 0;
    for (int i = 0; i < 60; i++) sim_step(run);
    int32_t steps = 0;
    for (auto _ : state) {
        sim_step(run);
        run->ai.ai_count = 0;  // the population update would bring the traffic back
        if (++steps % 900 == 0) {
            state.PauseTiming();
            respawn(c);
            state.ResumeTiming();
        }
    }
    run->ai.ai_count = cars;
}
BENCHMARK(BM_StepStagedAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return bench_run_on_device(argc, argv); }

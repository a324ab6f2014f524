// One whole frame of the program on the sample city with its free-roam
// traffic, on the recording backend: the program's own start-up steps, then
// the frame loop's steps in their order (frame head, events, streaming and
// per-frame state, one fixed simulation step with the traffic, drawing
// submission, frame end). The player's staged car drives an avenue and is
// put back at its spawn now and then, so the frames stay among traffic.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "driver/main_capture_run.h"
#include "driver/main_loop.h"
#include "driver/main_startup.h"
#include "driver/main_state.h"
#include "driver/main_step.h"
#include "fx_registry.h"
#include "rhi/rhi.h"
#include "rhi/rhi_record.h"

namespace {

struct frame_run {
    std::string dir;
    main_run* run = nullptr;
    float spawn[3];
    float spawn_heading;
    int started = 0;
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

frame_run g_frame;

int start() {
    frame_run* c = &g_frame;
    if (c->run) return c->started;
    c->dir = fx_temp_dir("bench-frame");
    if (!fx_sample_data_write(c->dir)) return 0;
    c->run = new main_run();
    static std::string words[] = {"tarvex",  "--path",    c->dir, "--drivetrain", "--spawn",
                                  "60,-4",   "--heading", "0",    "--traffic",    "16"};
    static char* argv[10];
    for (int i = 0; i < 10; i++) argv[i] = words[i].data();
    c->run->argc = 10;
    c->run->argv = argv;
    if (main_startup(c->run, RHI_BACKEND_DEFAULT) != MAIN_NEXT) return 0;
    c->run->sim.script = weave;
    c->run->sim.script_user = c->run;
    memcpy(c->spawn, c->run->loop.player_position, sizeof c->spawn);
    c->spawn_heading = c->run->loop.player_heading;
    c->started = 1;
    return 1;
}

// Back to the spawn at rest.
void respawn(frame_run* c) {
    loop_state* L = &c->run->loop;
    memcpy(L->player_position, c->spawn, sizeof c->spawn);
    L->player_heading = c->spawn_heading;
    L->player_velocity[0] = L->player_velocity[1] = 0.0f;
    L->player_speed = 0.0f;
    g_ride_ready = 0;
    stage1_drive_reset(&g_stage1, L->player_velocity, L->player_heading);
}

// loop_run's body, with a frame time of exactly one step.
void frame(main_run* run) {
    loop_frame_begin(run);
    run->loop.dt = 1.0 / 60.0;
    loop_pump(run);
    loop_after_pump(run);
    sim_frame(run);
    loop_draw(run);
    capture_frame_end(run);
    loop_frame_end(run);
}

int32_t ai_active(const main_run* run) {
    int32_t n = 0;
    for (int32_t i = 0; i < run->ai.ai_count && i < AI_TRAFFIC_SLOTS; i++) n += run->ai.slots[i].active;
    return n;
}

void BM_WholeFrameAmongTraffic(benchmark::State& state) {
    if (!start()) {
        state.SkipWithError("start-up failed");
        return;
    }
    main_run* run = g_frame.run;
    respawn(&g_frame);
    for (int i = 0; i < 60; i++) frame(run);  // under way, the traffic populated
    rhi_record_clear_log();
    int64_t frames = 0, steps = 0;
    for (auto _ : state) {
        rhi_record_clear_log();  // the recorder's log of one frame, as a driver's queue
        frame(run);
        steps += run->loop.steps;
        if (++frames % 900 == 0) {
            state.PauseTiming();
            respawn(&g_frame);
            state.ResumeTiming();
        }
    }
    state.counters["ai_cars"] = (double)ai_active(run);
    state.counters["steps_per_frame"] = frames ? (double)steps / (double)frames : 0.0;
    state.counters["draws"] = (double)rhi_record_draw_count();
}
BENCHMARK(BM_WholeFrameAmongTraffic)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
// A fixed count of frames, the same work on every run: for instruction
// counts under callgrind (--benchmark_filter=fixed), where a timed run's
// count would depend on the tool's slowness.
BENCHMARK(BM_WholeFrameAmongTraffic)->Name("BM_WholeFrameAmongTraffic/fixed")->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace

// The start-up steps open SDL, the window and the device themselves.
int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (g_frame.started) main_shutdown(g_frame.run);
    return 0;
}

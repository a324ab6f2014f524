// The main thread's share of a resident swap on the sample city, on the
// recording backend: the activation, the adoption of the new generation
// (world record, wall obstacles and their index, batches, light texture)
// and the hand-over of the old one to the retirement; the budgeted finish
// slices and the retirement slices are timed apart.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "bench_device.h"
#include "driver/main_state.h"
#include "driver/main_stream.h"
#include "driver/main_world.h"
#include "driver/main_world_start.h"
#include "fx_chunk.h"
#include "fx_registry.h"
#include "rhi/rhi.h"
#include "world/world.h"

namespace {

main_run* open_world() {
    static main_run* run = nullptr;
    if (run) return run;
    static std::string dir = fx_temp_dir("bench-stream");
    if (!fx_sample_data_write(dir)) abort();
    run = new main_run();
    std::string words[] = {"tarvex", "--path", dir};
    char* argv[3];
    for (int i = 0; i < 3; i++) argv[i] = words[i].data();
    if (opt_parse(3, argv, &run->opt, &g_dbg) != OPT_CONTINUE || opt_check(&run->opt) != OPT_CONTINUE) abort();
    if (main_world_collision(run) != MAIN_NEXT || main_world_region(run) != MAIN_NEXT ||
        main_world_load(run) != MAIN_NEXT || main_world_spawn(run) != MAIN_NEXT ||
        stream_startup(run) != MAIN_NEXT)
        abort();
    return run;
}

// A finished generation around the current centre.
world_resident* finished(main_run* run) {
    stream_state* S = &run->stream;
    world_resident* g = (world_resident*)calloc(1, sizeof(world_resident));
    world_resident_timings t = {};
    const float* p = run->loop.player_position;
    if (!g || !world_resident_build(g, &S->request, S->current->centre_x, S->current->centre_y, p[0], p[1], p[2], &t))
        abort();
    return g;
}

void place_on_ground(main_run* run) {
    float* p = run->loop.player_position;
    p[0] = run->stream.current->centre_x;
    p[1] = run->stream.current->centre_y;
    p[2] = world_ground_z(&g_world.neighborhood.scene, p[0], p[1], 1e4f);
}

void BM_ResidentSwapMainThread(benchmark::State& state) {
    main_run* run = open_world();
    stream_state* S = &run->stream;
    place_on_ground(run);
    for (auto _ : state) {
        state.PauseTiming();
        world_resident* next = finished(run);
        state.ResumeTiming();
        world_resident_activate(&S->current, &next);
        stream_adopt(run, S->current);
        world_resident* old = next;
        state.PauseTiming();
        world_resident_free(old);
        state.ResumeTiming();
    }
    state.counters["meshes"] = g_world.neighborhood.scene.count;
    state.counters["walls"] = run->wall_count;
}
BENCHMARK(BM_ResidentSwapMainThread)->Unit(benchmark::kMillisecond)->Iterations(20);

// One retirement slice of the frame loop's budget on a replaced generation.
void BM_ResidentRetireSlice(benchmark::State& state) {
    main_run* run = open_world();
    place_on_ground(run);
    world_resident* old = nullptr;
    int32_t slices = 0;
    for (auto _ : state) {
        if (!old) {
            state.PauseTiming();
            old = finished(run);
            state.ResumeTiming();
        }
        world_resident_retire_step(&old, STREAM_RETIRE_BUDGET);
        slices++;
    }
    world_resident_free(old);
    state.counters["slices"] = slices;
}
BENCHMARK(BM_ResidentRetireSlice)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return bench_run_on_device(argc, argv); }

// Resident streaming on the main thread (goal: no step above 2 ms with the
// budgets given): every finish step of a prepared resident timed on its
// own, reported as the worst and the mean step; the activation swap; and
// the retirement steps. On the recording backend (uploads are copies into
// memory), for the sample city (real textures, cold or warm texture cache)
// and for a 20,000-mesh city built in memory (no textures).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "fx_meshes.h"
#include "fx_registry.h"
#include "fx_render.h"
#include "rhi/rhi.h"
#include "world/world.h"
#include "world/world_resident.h"

namespace {

using clock_type = std::chrono::steady_clock;

int quiet_begin() {
    std::fflush(stdout);
    int saved = dup(1), null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        close(null);
    }
    return saved;
}

void quiet_end(int saved) {
    std::fflush(stdout);
    if (saved >= 0) {
        dup2(saved, 1);
        close(saved);
    }
}

bool recording_device() {
    static const bool ok = [] {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (SDL_Init(SDL_INIT_VIDEO) != 0 || rhi_prepare_window(RHI_BACKEND_DEFAULT) != RHI_OK) return false;
        SDL_Window* win = SDL_CreateWindow("bench", 0, 0, 64, 48, SDL_WINDOW_HIDDEN | rhi_window_flags(RHI_BACKEND_DEFAULT));
        rhi_device_desc d = {RHI_BACKEND_DEFAULT, 0, win};
        return win && rhi_device_create(&d) == RHI_OK;
    }();
    return ok;
}

const std::string& sample_tracks() {
    static std::string tracks = [] {
        std::string dir = fx_temp_dir("bench-resident");
        int q = quiet_begin();
        fx_sample_data_write(dir);
        quiet_end(q);
        return dir + "/TRACKS";
    }();
    return tracks;
}

const world_resident_policy k_policy = {1400, 933, 67, 400};

world_resident* prepared_sample() {
    world_resident_request q = {sample_tracks().c_str(), "STREAML4RA", -1, 3, k_policy};
    world_resident* r = (world_resident*)std::calloc(1, sizeof(world_resident));
    int s = quiet_begin();
    int ok = world_resident_prepare(r, &q, 400, 0, nullptr);
    quiet_end(s);
    if (!ok) {
        world_resident_free(r);
        return nullptr;
    }
    return r;
}

// A neighbourhood as a load leaves it: a road sheet under the player and
// n city meshes over 3 km; ahead: with what the prepare thread makes ahead
// for the batches.
world_resident* memory_city(int n, bool ahead = false) {
    world_resident* r = (world_resident*)std::calloc(1, sizeof(world_resident));
    neighborhood* nb = &r->neighborhood;
    fx_mesh_grid(&nb->scene, 1200, 1200, 600, 6, 0.0f, 0.01f, MESH_ROAD, SCEN_NONE, "TRN_RDP_SHEET");
    fx_city(&nb->scene, n, 5, 3000, 64);
    nb->mesh_bounds = world_mesh_bounds_build(&nb->scene);
    world_ground_grid_build(&nb->grid, &nb->scene, nb->mesh_bounds);
    nb->request_x = r->centre_x = 1500;
    nb->request_y = r->centre_y = 1500;
    nb->request_radius = r->radius = 1400;
    world_resident_check_meshes(r);  // as the prepare thread leaves it
    if (ahead) world_resident_batches_ahead(r);
    return r;
}

struct step_stats {
    double worst_ms = 0, sum_ms = 0;
    double first_ms = 0, rest_ms = 0;  // the worst first step, the worst of the others
    int64_t steps = 0;
};

// Every finish step of one resident, each timed alone, pace_ms apart (0:
// back to back; the program takes one a frame).
// The first step validates the whole neighbourhood and starts the batch
// upload; it is reported on its own as well.
bool finish_timed(world_resident* r, float px, float py, float pz, int32_t budget, step_stats* s, int pace_ms = 0) {
    for (bool first = true;; first = false) {
        if (pace_ms > 0 && !first) std::this_thread::sleep_for(std::chrono::milliseconds(pace_ms));
        auto t0 = clock_type::now();
        int st = world_resident_finish_step(r, px, py, pz, budget, nullptr);
        double ms = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
        double& part = first ? s->first_ms : s->rest_ms;
        part = std::max(part, ms);
        s->steps++;
        s->worst_ms = std::max(s->worst_ms, ms);
        s->sum_ms += ms;
        if (st != 0) return st == 1;
    }
}

void report(benchmark::State& state, const step_stats& s, int64_t finishes) {
    state.counters["worst_step_ms"] = s.worst_ms;
    state.counters["first_step_ms"] = s.first_ms;
    state.counters["later_worst_ms"] = s.rest_ms;
    state.counters["mean_step_ms"] = s.steps ? s.sum_ms / (double)s.steps : 0.0;
    state.counters["steps"] = finishes ? (double)s.steps / (double)finishes : 0.0;
}

// range(0): the finish step's budget; range(1): 1 clears the texture cache
// before each finish (every texture decoded), 0 keeps it warm.
void BM_FinishStepsSampleCity(benchmark::State& state) {
    if (!recording_device()) {
        state.SkipWithError("no recording device");
        return;
    }
    int32_t budget = (int32_t)state.range(0);
    bool cold = state.range(1) != 0;
    step_stats s;
    int64_t finishes = 0;
    for (auto _ : state) {
        world_resident* r = prepared_sample();
        if (!r) {
            state.SkipWithError("prepare failed");
            return;
        }
        if (cold) world_texture_cache_clear();
        auto t0 = clock_type::now();
        bool ok = finish_timed(r, 400, 0, 20, budget, &s);
        state.SetIterationTime(std::chrono::duration<double>(clock_type::now() - t0).count());
        world_resident_free(r);
        if (!ok) {
            state.SkipWithError("finish failed");
            return;
        }
        finishes++;
    }
    world_texture_cache_clear();
    report(state, s, finishes);
}
BENCHMARK(BM_FinishStepsSampleCity)
    ->Args({1, 1})
    ->Args({4, 1})
    ->Args({4, 0})
    ->Args({16, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// range(0): the budget; range(1): meshes in the neighbourhood; range(2): 1
// with the batches' normals and plan made ahead, as the program's prepare
// leaves them, 0 with the finish making its own; range(3): milliseconds
// between the steps (16: one a 60 Hz frame, as the program takes them,
// which leaves the batch threads' filling ahead its time between them).
void BM_FinishStepsMemoryCity(benchmark::State& state) {
    if (!recording_device()) {
        state.SkipWithError("no recording device");
        return;
    }
    int32_t budget = (int32_t)state.range(0);
    step_stats s;
    int64_t finishes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        world_resident* r = memory_city((int)state.range(1), state.range(2) != 0);
        state.ResumeTiming();
        auto t0 = clock_type::now();
        bool ok = finish_timed(r, 1500, 1500, 2, budget, &s, (int)state.range(3));
        state.SetIterationTime(std::chrono::duration<double>(clock_type::now() - t0).count());
        world_resident_free(r);
        if (!ok) {
            state.SkipWithError("finish failed");
            return;
        }
        finishes++;
    }
    report(state, s, finishes);
}
BENCHMARK(BM_FinishStepsMemoryCity)
    ->Args({4, 5000, 1, 0})
    ->Args({4, 20000, 1, 0})
    ->Args({16, 20000, 1, 0})
    ->Args({128, 20000, 1, 0})  // the program's finish budget
    ->Args({128, 20000, 1, 16})  // and its pace
    ->Args({4, 20000, 0, 0})
    ->Args({128, 20000, 0, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The whole validation with the per-mesh check (one pass over every vertex
// and index of the neighbourhood, which the prepare thread makes), as for
// a resident that was not prepared: range(0) meshes.
void BM_ValidateMemoryCity(benchmark::State& state) {
    world_resident* r = memory_city((int)state.range(0));
    r->meshes_checked = 0;
    for (auto _ : state) benchmark::DoNotOptimize(world_resident_validate_cpu(r, 1500, 1500, 2));
    world_resident_free(r);
}
BENCHMARK(BM_ValidateMemoryCity)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The swap of a finished generation: two slots exchange, the new grid and
// hooks become active.
void BM_ActivationSwap(benchmark::State& state) {
    if (!recording_device()) {
        state.SkipWithError("no recording device");
        return;
    }
    world_resident* a = memory_city(200);
    world_resident* b = memory_city(200);
    world_resident *current = a, *next = b;
    for (auto _ : state) {
        world_resident_activate(&current, &next);
        benchmark::DoNotOptimize(current);
    }
    world_ground_grid_activate(nullptr);
    world_resident_free(current);
    world_resident_free(next);
}
BENCHMARK(BM_ActivationSwap);

// Retirement of a finished 20,000-mesh generation, range(0) items a step:
// the worst single step.
void BM_RetireSteps(benchmark::State& state) {
    if (!recording_device()) {
        state.SkipWithError("no recording device");
        return;
    }
    double worst = 0;
    int64_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        world_resident* r = memory_city(20000);
        world_resident_finish(r, 1500, 1500, 2, nullptr);
        state.ResumeTiming();
        for (;;) {
            auto t0 = clock_type::now();
            int done = world_resident_retire_step(&r, (int32_t)state.range(0));
            worst = std::max(worst, std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
            steps++;
            if (done) break;
        }
    }
    state.counters["worst_step_ms"] = worst;
    state.counters["steps"] = (double)steps / (double)state.iterations();
}
BENCHMARK(BM_RetireSteps)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

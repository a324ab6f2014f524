// tarvex-vk's start-up on the sample data up to its first frame, step by
// step, in this process: lavapipe with the validation layer as installed
// (VK_LOADER_LAYERS_DISABLE=VK_LAYER_KHRONOS_validation leaves it out),
// SDL's dummy video and audio. The start-up runs once (its state is the
// program's), so the run is one iteration; each step's time is a counter in
// milliseconds, the steps under 1 ms summed as "small steps". The progress
// lines go nowhere and the figures to standard error.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "driver/main_loop.h"
#include "driver/main_startup.h"
#include "driver/main_state.h"
#include "driver/main_step.h"
#include "fx_chunk.h"
#include "fx_registry.h"

namespace {

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string g_data;
main_run g_run;

void BM_StartupToFirstFrameVk(benchmark::State& state) {
    std::string path = g_data;
    std::vector<char*> argv = {(char*)"tarvex-vk", (char*)"--path", path.data(), (char*)"--resolution",
                               (char*)"1280x720"};
    for (auto _ : state) {
        g_run.argc = (int)argv.size();
        g_run.argv = argv.data();
        double total = now_ms(), small = 0.0;
        for (int i = 0; i < main_startup_step_count(); i++) {
            double t = now_ms();
            int st = main_startup_step(&g_run, RHI_BACKEND_VULKAN, i);
            double ms = now_ms() - t;
            if (st != MAIN_NEXT) {
                state.SkipWithError(main_startup_step_name(i));
                return;
            }
            if (ms >= 1.0)
                state.counters[main_startup_step_name(i)] = ms;
            else
                small += ms;
        }
        double t = now_ms();
        loop_frame_begin(&g_run);
        loop_pump(&g_run);
        loop_after_pump(&g_run);
        sim_frame(&g_run);
        loop_draw(&g_run);
        loop_frame_end(&g_run);
        state.counters["first frame"] = now_ms() - t;
        state.counters["small steps"] = small;
        state.counters["total"] = now_ms() - total;
    }
}
BENCHMARK(BM_StartupToFirstFrameVk)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    setenv("VK_DRIVER_FILES", TARVEX_LAVAPIPE_ICD, 0);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    g_data = fx_temp_dir("bench-startup") + "/data";
    if (!fx_sample_data_write(g_data)) {
        fprintf(stderr, "bench_main_startup_vk: cannot write the sample data\n");
        return 1;
    }
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    main_shutdown(&g_run);
    return 0;
}

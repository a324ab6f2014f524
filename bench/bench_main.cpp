// The driver's own costs: scanning and checking a long command line, and the
// loop's work per frame outside the renderer and the physics (frame head,
// event pump, step count, model choice, lamp keys, camera per frame), on
// SDL's dummy video driver with the recording backend.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/main_loop.h"
#include "driver/main_state.h"
#include "settings/controls_sdl.h"

static std::vector<std::string> k_words = {
    "--path", "/data/kz", "--car", "RX8", "--track", "STREAML4RA", "--resolution", "1280x720", "--camera", "2",
    "--chase", "9,2.6", "--rain", "0.4", "--wetness", "0.6", "--sky", "sunset", "--beam", "high", "--tier", "full",
    "--vehicle-quality", "high", "--weather-quality", "high", "--traffic", "12", "--spawn", "120.5,-40",
    "--heading", "90", "--texture-detail", "8", "--laps", "3", "--no-paint-shine", "--road-reflections",
    "--collision-source", "bun"};

static void BM_OptionScan40Words(benchmark::State& state) {
    std::vector<std::string> words = {"tarvex"};
    words.insert(words.end(), k_words.begin(), k_words.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    static dbg_state dbg;
    for (auto _ : state) {
        run_settings run;
        int st = opt_parse((int)argv.size(), argv.data(), &run, &dbg);
        if (st == OPT_CONTINUE) st = opt_check(&run);
        benchmark::DoNotOptimize(st);
        benchmark::DoNotOptimize(run.width);
    }
    state.counters["words"] = (double)k_words.size();
}
BENCHMARK(BM_OptionScan40Words);

// A frame with a few input events, as when the mouse moves and keys change.
static void BM_LoopFrameOwnWork(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
    rhi_device_desc d = {RHI_BACKEND_DEFAULT, 0, window};
    rhi_device_create(&d);
    static main_run run;
    run.opt = run_settings{};
    run.opt.data_dir = "/nonexistent";
    run.loop.frequency = (double)SDL_GetPerformanceFrequency();
    run.loop.last_counter = SDL_GetPerformanceCounter();
    loop_init(&run);
    gamecam_start(&run.cam);
    cb_bindings_defaults(&g_cx);
    snprintf(run.cam.car_name, sizeof run.cam.car_name, "%s", run.opt.car);  // mounts already loaded
    int events = (int)state.range(0);
    for (auto _ : state) {
        for (int i = 0; i < events; i++) {
            SDL_Event e = {};
            if (i % 2) {
                e.type = SDL_MOUSEMOTION;
                e.motion.xrel = 3;
            } else {
                e.type = SDL_KEYUP;
                e.key.keysym.scancode = SDL_SCANCODE_UP;
            }
            SDL_PushEvent(&e);
        }
        loop_frame_begin(&run);
        loop_pump(&run);
        loop_after_pump(&run);
        benchmark::DoNotOptimize(run.loop.steps);
    }
    rhi_device_destroy();
    SDL_DestroyWindow(window);
    SDL_Quit();
}
BENCHMARK(BM_LoopFrameOwnWork)->Arg(0)->Arg(4)->Arg(32);

BENCHMARK_MAIN();

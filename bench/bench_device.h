// The main() of the driver's benchmarks: a hidden window on SDL's dummy video
// driver with a device of the default (recording) backend. The start-up
// steps' progress lines would be timed too, so standard output goes nowhere
// and the figures go to standard error.
#pragma once
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "rhi/rhi.h"

// release runs after the benchmarks, while the device still exists.
inline int bench_run_on_device(int argc, char** argv, void (*release)() = nullptr) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* w = SDL_CreateWindow("bench", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
    rhi_device_desc d = {RHI_BACKEND_DEFAULT, 0, w};
    if (!w || rhi_device_create(&d) != RHI_OK) return 1;
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (release) release();
    rhi_device_destroy();
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}

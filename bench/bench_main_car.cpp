// The player car's staging on the sample data, on the recording backend (no
// GPU: uploads are copies into the recorder): the whole bring-up of the
// sample car, a kit change's staging, the parts catalogue and the vinyl
// catalogue.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "fx_registry.h"
#include "main_car.h"
#include "main_kits.h"
#include "main_parts.h"
#include "main_vinyls.h"
#include "rhi.h"

namespace {

const std::string& sample() {
    static std::string dir;
    if (dir.empty()) {
        dir = fx_temp_dir("bench-car");
        if (!fx_sample_data_write(dir)) abort();
    }
    return dir;
}

void BM_CarBringUp(benchmark::State& state) {
    static player_car car;
    for (auto _ : state) {
        if (car_bring_up(&car, sample().c_str(), "HUMMER", 0, nullptr) != -1) state.SkipWithError("bring-up failed");
        car_release(&car);
    }
}
BENCHMARK(BM_CarBringUp)->Unit(benchmark::kMillisecond);

void BM_KitChangeStaging(benchmark::State& state) {
    static player_car car;
    if (car_bring_up(&car, sample().c_str(), "HUMMER", 0, nullptr) != -1) abort();
    part_selection sel = {};
    sel.kit = 1;
    sel.slot_id[MOD_SPOILER] = 1001;  // a library part attached as well
    for (auto _ : state) {
        body_kit kit;
        int ok = prepare_body_kit(&kit, car.geometry, car.geometry_len, car.keys, car.key_count, &sel, car.pack,
                                  car.pack_len, &car.sc, car.tex.keys, car.tex.count, sample().c_str());
        if (!ok) state.SkipWithError("staging failed");
        body_kit_release(&kit);
    }
    car_release(&car);
}
BENCHMARK(BM_KitChangeStaging)->Unit(benchmark::kMillisecond);

void BM_PartsCatalogue(benchmark::State& state) {
    static player_car car;
    if (car_bring_up(&car, sample().c_str(), "HUMMER", 0, nullptr) != -1) abort();
    for (auto _ : state) kz_mod_catalog(sample().c_str(), car.geometry, car.geometry_len, &car.sc);
    car_release(&car);
}
BENCHMARK(BM_PartsCatalogue)->Unit(benchmark::kMicrosecond);

void BM_VinylCatalogue(benchmark::State& state) {
    for (auto _ : state) {
        load_vinyl_catalog(sample().c_str(), "HUMMER");
        clear_car_vinyl();
    }
}
BENCHMARK(BM_VinylCatalogue)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* w = SDL_CreateWindow("bench", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
    rhi_device_desc d = {RHI_BACKEND_DEFAULT, 0, w};
    if (!w || rhi_device_create(&d) != RHI_OK) return 1;
    // The bring-up's progress lines would be timed too: they go nowhere, the
    // figures to standard error.
    if (!freopen("/dev/null", "w", stdout)) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    rhi_device_destroy();
    SDL_DestroyWindow(w);
    SDL_Quit();
    fx_remove_tree(sample());
    return 0;
}

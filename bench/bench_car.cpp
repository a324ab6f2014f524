// Staging a car: assembling the sample car's parts, preparing its wheels and
// measuring its body, and the car-table lookup over a full table.
#include <benchmark/benchmark.h>

#include <string>

#include "data/kz_car.h"
#include "data/kz_cartable.h"
#include "fx_geometry.h"
#include "fx_global.h"

// Fixtures are built before each timed loop, so only the work on them is measured. Assembly loads
// a scene from the car's bytes and frees it; staging runs wheel preparation, body metrics and the
// profile on one loaded scene, in that order. The lookup benchmark searches a generated table by
// name.
static void BM_CarAssemble(benchmark::State& state) {
    fx_bytes g = fx_sample_car("HUMMER", 4.7f, 2.2f, 1.9f);
    part_selection sel = {};
    for (auto _ : state) {
        scene sc = {};
        int n = kz_load_car_colored(g.data(), (int32_t)g.size(), &sc, nullptr, 0, &sel, 1);
        benchmark::DoNotOptimize(n);
        // Each iteration frees the scene it loaded, so memory stays level and the release is part
        // of the measured time.
        kz_free_scene(&sc);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)g.size());
}
BENCHMARK(BM_CarAssemble);

static void BM_CarStage(benchmark::State& state) {
    fx_bytes g = fx_sample_car("HUMMER", 4.7f, 2.2f, 1.9f);
    part_selection sel = {};
    for (auto _ : state) {
        scene sc = {};
        kz_load_car_colored(g.data(), (int32_t)g.size(), &sc, nullptr, 0, &sel, 0);
        int w = kz_car_prepare_wheels(&sc);
        chassis_bounds box;
        lamp_anchor lamps[LAMP_COUNT];
        int ok = car_body_metrics(&sc, &box, lamps);
        car_profile p;
        kz_car_profile(&sc, "HUMMER", kz_car_brake_radius(g.data(), 0, (int32_t)g.size()), &p);
        benchmark::DoNotOptimize(w + ok);
        kz_free_scene(&sc);
    }
}
BENCHMARK(BM_CarStage);

static void BM_CarTableLookup(benchmark::State& state) {
    std::vector<fx_bytes> rows;
    for (int i = 0; i < state.range(0); i++) rows.push_back(fx_car_record(("CAR" + std::to_string(i)).c_str()));
    fx_bytes b = fx_global_bundle(rows, {});
    // With 128 rows the names run from CAR0 to CAR127 and the lookup asks for CAR127, so a scan
    // from the front has to pass the other 127 first.
    std::string last = "CAR" + std::to_string(state.range(0) - 1);
    for (auto _ : state) {
        vehicle_source v;
        int ok = kz_global_physics_attr(b.data(), (int32_t)b.size(), last.c_str(), &v);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_CarTableLookup)->Arg(16)->Arg(128);

BENCHMARK_MAIN();

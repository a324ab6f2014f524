// The car report modes: the car information report and the vehicle
// comparison on the sample data, the fleet census on the sample cars and on
// a folder of 128 cars, and the car information walk over a 60 MB region
// bundle of 14,000 model objects.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_quiet.h"
#include "data/resource.h"
#include "driver/main_report_car.h"
#include "driver/main_report_fleet.h"
#include "fx_geometry.h"
#include "fx_global.h"
#include "fx_registry.h"
#include "fx_world.h"

namespace {

// The first call writes the sample data and later calls return the same path, so the benchmarks
// share one folder. A failed write aborts, since no report could run without it.
const std::string& sample_dir() {
    static const std::string dir = [] {
        std::string d = fx_temp_dir("bench-reports");
        if (!fx_sample_data_write(d)) abort();
        atexit([] { fx_remove_tree(sample_dir()); });
        return d;
    }();
    return dir;
}

// 128 cars, every one with a car-table row.
const std::string& fleet_dir() {
    static const std::string dir = [] {
        std::string d = fx_temp_dir("bench-fleet");
        std::vector<fx_bytes> rows;
        for (int i = 0; i < FLEET_MAX_CARS; i++) {
            std::string name = "CAR" + std::to_string(i);
            // The first dimension grows by 0.01 per car, from 4.00 for CAR0 to 5.27 for CAR127, so
            // the cars are not identical.
            fx_write_file(d + "/CARS/" + name + "/GEOMETRY.BIN",
                          fx_sample_car(name.c_str(), 4.0f + 0.01f * (float)i, 1.8f, 1.4f));
            // The row must carry the same name as the car's folder, as that is what pairs the two.
            rows.push_back(fx_car_record(name.c_str()));
        }
        // Written after the loop because the bundle holds the rows of all the cars.
        fx_write_file(d + "/GLOBAL/GLOBALB.BUN", fx_global_bundle(rows, {}));
        atexit([] { fx_remove_tree(fleet_dir()); });
        return d;
    }();
    return dir;
}

void BM_CarInfoSample(benchmark::State& state) {
    for (auto _ : state) {
        // Scoped to the iteration, so standard output is back before the benchmark library prints
        // its table.
        quiet_stdout q;
        if (dump_car_info(sample_dir().c_str(), "HUMMER") != 0) state.SkipWithError("report");
    }
}
BENCHMARK(BM_CarInfoSample)->Unit(benchmark::kMillisecond);

void BM_CarInfoWalkLargeRegion(benchmark::State& state) {
    // Static, so the large bundle is built once, ahead of the timed loop, and reused if the
    // function is entered again.
    static const fx_bytes bundle = fx_large_region_bundle();
    long parts = 0;
    for (auto _ : state) {
        long per[CAR_INFO_CATEGORIES] = {};
        // Reset for each walk; otherwise the "objects" counter would show five walks' worth after
        // the five iterations.
        parts = 0;
        quiet_stdout q;
        car_info_walk(bundle.data(), 0, (int32_t)bundle.size(), &parts, per);
    }
    // Every iteration walks the whole bundle, so five iterations over 60 MB count as 300 MB.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bundle.size());
    state.counters["objects"] = (double)parts;
}
BENCHMARK(BM_CarInfoWalkLargeRegion)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_VehicleCompareSample(benchmark::State& state) {
    for (auto _ : state) {
        quiet_stdout q;
        vehicle_compare(sample_dir().c_str(), "HUMMER", "RX8");
    }
}
BENCHMARK(BM_VehicleCompareSample)->Unit(benchmark::kMillisecond);

void BM_FleetCensusSample(benchmark::State& state) {
    for (auto _ : state) {
        quiet_stdout q;
        fleet_census(sample_dir().c_str());
    }
}
BENCHMARK(BM_FleetCensusSample)->Unit(benchmark::kMillisecond);

void BM_FleetCensus128Cars(benchmark::State& state) {
    // Fetched before the loop, which keeps the writing of the 128 cars out of the timed runs.
    const std::string& dir = fleet_dir();
    for (auto _ : state) {
        quiet_stdout q;
        fleet_census(dir.c_str());
    }
    // The size of the folder as built, not a figure returned by the census.
    state.counters["cars"] = FLEET_MAX_CARS;
}
BENCHMARK(BM_FleetCensus128Cars)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

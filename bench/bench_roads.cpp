// The road network: reading a large road-path file and building its indexes.
#include <benchmark/benchmark.h>

#include "ai/ai.h"
#include "fx_roads.h"

// 100,000 nodes: two-way streets every 100 m over a 4.9 km square (50 lines
// each way, two roads per street, 500 points about 10 m apart per road).
static fx_bytes city_file() { return fx_roads_file(fx_road_street_grid(50, 100.0f, 500)); }

static void BM_RoadIndexBuild(benchmark::State& state) {
    fx_bytes file = city_file();
    ai_roads roads = {};
    int32_t cap = 0;
    ai_roads_read(&roads, file.data(), (int32_t)file.size(), &cap, nullptr, nullptr);
    roads.has_joins = 1;
    for (auto _ : state) benchmark::DoNotOptimize(ai_roads_index(&roads));
    state.counters["nodes"] = roads.node_count;
    state.counters["cells"] = roads.grid_size[0] * roads.grid_size[1];
    ai_roads_free(&roads);
}
BENCHMARK(BM_RoadIndexBuild)->Unit(benchmark::kMillisecond);

static void BM_RoadPathsRead(benchmark::State& state) {
    fx_bytes file = city_file();
    int32_t nodes = 0;
    for (auto _ : state) {
        ai_roads roads = {};
        ai_roads_caps caps = {};
        benchmark::DoNotOptimize(ai_roads_add_file(&roads, &caps, file.data(), (int32_t)file.size()));
        nodes = roads.node_count;
        ai_roads_free(&roads);
    }
    state.counters["nodes"] = nodes;
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file.size());
}
BENCHMARK(BM_RoadPathsRead)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

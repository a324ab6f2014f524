// Traffic: one fixed step of the sample city's 16 slow cars and 2 roaming
// racers (following, driving, the stuck test, contacts, and the traffic
// update every 30 steps, as the driver's step calls them), and the successor
// choice and lookahead on a dense junction grid.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "ai/ai.h"
#include "fx_ai_city.h"
#include "fx_meshes.h"
#include "fx_roads.h"
#include "fx_world.h"
#include "world/world.h"

namespace {

struct city_traffic {
    fx_ai_city city;
    fx_ai_traffic t;
    bool ok;
    city_traffic() {
        ok = fx_ai_city_load(&city, "bench_ai") &&
             fx_ai_traffic_start(&city, &t, 500.0f, 206.0f, 3.1415927f) == AI_TRAFFIC_SLOTS;
    }
    ~city_traffic() { fx_ai_city_free(&city); }
};

void BM_TrafficTickSampleCity(benchmark::State& state) {
    static city_traffic c;
    if (!c.ok) {
        state.SkipWithError("sample city did not load");
        return;
    }
    // Past the first lane scans and successor questions.
    for (int i = 0; i < 120; i++) fx_ai_traffic_tick(&c.city, &c.t);
    for (auto _ : state) fx_ai_traffic_tick(&c.city, &c.t);
    int32_t active = 0;
    for (const traffic_slot& s : c.t.slots) active += s.active;
    state.counters["cars"] = active;
    state.counters["ms_goal"] = 0.2;
}
BENCHMARK(BM_TrafficTickSampleCity)->Unit(benchmark::kMicrosecond);

// Two-way streets every 40 m on a 600 m square, points every 10 m: a
// junction every 40 m, each with eight roads passing within a few metres.
struct junction_grid {
    ai_roads roads = {};
    scene sc = {};
    float* bounds = nullptr;
    ground_grid grid = {};
    ai_world w = {};
    ai_car car = {};
    std::vector<traffic_slot> cursors;

    junction_grid() {
        fx_bytes file = fx_roads_file(fx_road_street_grid(16, 40.0f, 61));
        ai_roads_caps caps = {};
        ai_roads_add_file(&roads, &caps, file.data(), (int32_t)file.size());
        ai_roads_index(&roads);
        for (int i = 0; i < 10; i++)
            for (int j = 0; j < 10; j++)
                fx_mesh_road(&sc, -20.0f + 64.0f * i, -20.0f + 64.0f * j, -20.0f + 64.0f * (i + 1),
                             -20.0f + 64.0f * (j + 1), 0.0f);
        bounds = world_mesh_bounds_build(&sc);
        world_ground_grid_build(&grid, &sc, bounds);
        g_active_grid.store(&grid);
        w.sc = &sc;
        car.half_length = 2.2f, car.half_width = 0.95f, car.height = 1.5f;
        for (int32_t n = 0; n < roads.node_count; n++) {
            int32_t m = roads.next[n];
            if (m < 0 || roads.next[m] < 0) continue;
            traffic_slot s = {};
            s.previous = -1, s.start = n, s.end = m, s.after = roads.next[m];
            cursors.push_back(s);
        }
    }
    ~junction_grid() {
        g_active_grid.store(&g_empty_grid);
        world_ground_grid_free(&grid);
        std::free(bounds);
        kz_free_scene(&sc);
        ai_roads_free(&roads);
    }
};

void BM_TrafficNext(benchmark::State& state) {
    static junction_grid g;
    const int32_t depth = (int32_t)state.range(0);
    size_t k = 0;
    for (auto _ : state) {
        const traffic_slot& s = g.cursors[k++ % g.cursors.size()];
        float z = 0.0f;
        benchmark::DoNotOptimize(traffic_next(&g.roads, &g.w, &g.car, s.end, s.start, &z, depth));
    }
    state.counters["nodes"] = g.roads.node_count;
}
BENCHMARK(BM_TrafficNext)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// The lookahead of a car's target (10 m) and of a lane scan (60 m), from a
// fresh cursor (every successor asked) and from one whose cache is filled.
void BM_TrafficLookahead(benchmark::State& state) {
    static junction_grid g;
    const float distance = (float)state.range(0);
    const bool warm = state.range(1) != 0;
    std::vector<traffic_slot> cursors = g.cursors;
    if (warm)
        for (traffic_slot& s : cursors) {
            traffic_slot out;
            traffic_lookahead(&s, &g.roads, &g.w, &g.car, distance, &out);
        }
    size_t k = 0;
    for (auto _ : state) {
        traffic_slot s = cursors[k++ % cursors.size()];
        traffic_slot out;
        benchmark::DoNotOptimize(traffic_lookahead(&s, &g.roads, &g.w, &g.car, distance, &out));
    }
}
BENCHMARK(BM_TrafficLookahead)
    ->Args({10, 0})
    ->Args({10, 1})
    ->Args({60, 0})
    ->Args({60, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Boundary-wall preparation on hostile layouts, beside an ordinary spread: thousands of path-guard posts
// and planters sharing one centre x, copies of one post at one spot, a dense crowd of posts, and a
// steep mesh whose vertices all
// share one x, at 2k, 20k and 100k records (vertices).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "data/kz_car.h"
#include "fx_meshes.h"
#include "physics/physics.h"

namespace {

// Posts half a metre apart on one line of x, with a planter after every
// fourth; each post has neighbours within reach, the rest lie far along y.
void BM_BoundariesOneX(benchmark::State& state) {
    scene sc = {};
    int n = (int)state.range(0);
    for (int i = 0; i < n; i++) {
        float y = (float)i * 0.5f;
        if (i % 4 == 3)
            fx_mesh_hedge(&sc, 100.0f, y, 1.0f, 0.2f, 0, 0.5f, "HEDGE_A");
        else
            fx_mesh_post(&sc, 100.0f, y, 0, 0.1f, 1.0f, "PATHGUARD_A");
    }
    for (auto _ : state) benchmark::DoNotOptimize(phys_prepare_boundaries(&sc));
    state.counters["records"] = n;
    kz_free_scene(&sc);
}
BENCHMARK(BM_BoundariesOneX)->Arg(2000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

// An ordinary spread for comparison: posts, hedges and planters scattered
// over a kilometre square.
void BM_BoundariesSpread(benchmark::State& state) {
    scene sc = {};
    int n = (int)state.range(0);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pos(0.0f, 1000.0f);
    for (int i = 0; i < n; i++) {
        float x = pos(rng), y = pos(rng);
        if (i % 3 == 0)
            fx_mesh_hedge(&sc, x, y, 1.0f, 0.3f, 0, 0.5f, "HEDGE_A");
        else if (i % 3 == 1)
            fx_mesh_box(&sc, x - 0.5f, y - 0.3f, 0, x + 0.5f, y + 0.3f, 0.8f, "PLANTER_A", SCEN_PROP);
        else
            fx_mesh_post(&sc, x, y, 0, 0.1f, 1.0f, "PATHGUARD_A");
    }
    for (auto _ : state) benchmark::DoNotOptimize(phys_prepare_boundaries(&sc));
    state.counters["records"] = n;
    kz_free_scene(&sc);
}
BENCHMARK(BM_BoundariesSpread)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Copies of one post with distinct instance keys: none merges, and every
// copy stands at the same spot as all the others.
void BM_BoundariesOnePoint(benchmark::State& state) {
    scene sc = {};
    int n = (int)state.range(0);
    for (int i = 0; i < n; i++) {
        scene_mesh* m = fx_mesh_post(&sc, 100.0f, 50.0f, 0, 0.1f, 1.0f, "PATHGUARD_A");
        if (m) m->instance_key = (uint64_t)i + 1;
    }
    for (auto _ : state) benchmark::DoNotOptimize(phys_prepare_boundaries(&sc));
    state.counters["records"] = n;
    kz_free_scene(&sc);
}
BENCHMARK(BM_BoundariesOnePoint)->Arg(2000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Posts 3 cm apart filling a square: hundreds lie within reach of each.
void BM_BoundariesCrowd(benchmark::State& state) {
    scene sc = {};
    int n = (int)state.range(0), side = 1;
    while (side * side < n) side++;
    for (int i = 0; i < n; i++) fx_mesh_post(&sc, (float)(i % side) * 0.03f, (float)(i / side) * 0.03f, 0, 0.01f, 1.0f, "PATHGUARD_A");
    for (auto _ : state) benchmark::DoNotOptimize(phys_prepare_boundaries(&sc));
    state.counters["records"] = n;
    kz_free_scene(&sc);
}
BENCHMARK(BM_BoundariesCrowd)->Arg(2000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One planter of n vertices on one x, spread along y, fanned into steep
// triangles: every lowered edge end looks for neighbours at that x.
void BM_BoundariesBunchedVertices(benchmark::State& state) {
    scene sc = {};
    int n = (int)state.range(0);
    std::vector<float> xyz;
    std::vector<uint16_t> idx;
    for (int i = 0; i < n; i++) xyz.insert(xyz.end(), {0.0f, (float)(i / 2) * 0.01f, (float)(i % 2)});
    for (int i = 0; i + 2 < n && idx.size() + 3 <= 3 * 16000; i += 2) idx.insert(idx.end(), {(uint16_t)i, (uint16_t)(i + 2), (uint16_t)(i + 1)});
    fx_mesh_add(&sc, xyz.data(), n, idx.data(), (int32_t)idx.size(), "PLANTER_A", SCEN_BUILDING, 2);
    for (auto _ : state) benchmark::DoNotOptimize(phys_prepare_boundaries(&sc));
    state.counters["vertices"] = n;
    state.counters["quads"] = sc.items[0].wall_index_count / 6;
    kz_free_scene(&sc);
}
BENCHMARK(BM_BoundariesBunchedVertices)->Arg(2000)->Arg(20000)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The start-up censuses and probes over the 20,000-mesh city and over the
// sample city's world, their lines thrown away.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_quiet.h"
#include "driver/main_audit_census.h"
#include "driver/main_audit_probes.h"
#include "fx_meshes.h"
#include "fx_registry.h"
#include "fx_render.h"
#include "world/world.h"

namespace {

// Besides the scene and its bounds it keeps the lists that the censuses take as arguments. It
// frees the scene and the bounds itself, so it must not be copied.
struct city {
    scene sc = {};
    float* bounds = nullptr;
    std::vector<int32_t> walls;
    std::vector<uint32_t> handles, keys;
    explicit city(int n) {
        fx_city(&sc, n, 5, 3000, 64);
        bounds = world_mesh_bounds_build(&sc);
        for (int32_t i = 0; i < sc.count; i++) {
            // The list holds mesh indices in rising order, for the meshes that are neither road
            // nor terrain.
            if (sc.items[i].category != MESH_ROAD && sc.items[i].category != MESH_TERRAIN) walls.push_back(i);
            // One entry for every mesh, walls or not, so that handles[i] belongs to items[i]; 1
            // stands for a known texture and 0 for none.
            handles.push_back(sc.items[i].texture_known ? 1u : 0u);
        }
        // Gives 32 keys, 0x1000, 0x1002 and so on up to 0x103E, which is every second one of 64
        // values.
        for (uint32_t k = 0; k < 64; k += 2) keys.push_back(0x1000u + k);
    }
    ~city() {
        free(bounds);
        kz_free_scene(&sc);
    }
};

// One city for most of the benchmarks here, built by whichever calls first. They call it before
// their timed loop, so the build isn't measured, and a benchmark that changes the scene needs a
// city of its own.
city& big() {
    static city c(20000);
    return c;
}

// Output is silenced for the whole loop by an object made before it, so its set-up isn't timed.
// The closures capture by reference, which holds because they run before the caller returns.
template <class F>
void run(benchmark::State& state, F f) {
    quiet_stdout q;
    for (auto _ : state) f();
}

void BM_FaceCensus(benchmark::State& state) {
    city& c = big();
    run(state, [&] { face_census(&c.sc, c.walls.data(), (int32_t)c.walls.size(), "STREAMX"); });
}
BENCHMARK(BM_FaceCensus)->Unit(benchmark::kMillisecond);

void BM_NanSweep(benchmark::State& state) {
    city& c = big();
    run(state, [&] { nan_sweep(&c.sc, "STREAMX"); });
}
BENCHMARK(BM_NanSweep)->Unit(benchmark::kMillisecond);

void BM_LodCensus(benchmark::State& state) {
    city& c = big();
    run(state, [&] { lod_census(&c.sc, c.bounds, "STREAMX"); });
}
BENCHMARK(BM_LodCensus)->Unit(benchmark::kMillisecond);

// Both audits run in one iteration, so the figure is their sum.
void BM_TexAndMapAudit(benchmark::State& state) {
    city& c = big();
    run(state, [&] {
        tex_audit(&c.sc, c.handles.data(), c.keys.data(), (int32_t)c.keys.size());
        map_audit(&c.sc, c.handles.data());
    });
}
BENCHMARK(BM_TexAndMapAudit)->Unit(benchmark::kMillisecond);

void BM_RailBand(benchmark::State& state) {
    city& c = big();
    run(state, [&] {
        rail_band rb;
        rb_survey(&c.sc, &rb);
        benchmark::DoNotOptimize(rb);
    });
}
BENCHMARK(BM_RailBand)->Unit(benchmark::kMillisecond);

void BM_CoverProbe(benchmark::State& state) {
    city& c = big();
    run(state, [&] { cover_probe(&c.sc, c.bounds, 1500, 1500, "STREAMX"); });
}
BENCHMARK(BM_CoverProbe)->Unit(benchmark::kMillisecond);

// A hundred meshes of the city under one name.
void BM_WallProbeHundredMeshes(benchmark::State& state) {
    // A separate city, because the renaming below would otherwise show up in the benchmarks that
    // share big().
    static city c(20000);
    static bool renamed = false;
    // The flag lasts as long as the static city, so a repeated entry skips the renaming. Items 0
    // to 99 are written without a check, so the city must have at least 100 meshes.
    if (!renamed)
        for (int32_t i = 0; i < 100; i++) snprintf(c.sc.items[i].object_name, 32, "XB_SAME");
    renamed = true;
    const wp_car car = {0.4f, -0.4f, 1.8f};
    run(state, [&] { wp_probe(&c.sc, "XB_SAME", 1500, 1500, 1, 0.0f, &car, "STREAMX"); });
}
BENCHMARK(BM_WallProbeHundredMeshes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

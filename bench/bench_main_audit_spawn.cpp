// The static spawn search and the showcase selection over a 20,000-mesh
// city: the usual case, where one of the first candidates passes, and the
// worst, where a deck over the whole city fails every candidate on
// headroom. Also the index build alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "driver/main_audit_showcase.h"
#include "driver/main_audit_spawn.h"
#include "driver/main_spawn.h"
#include "fx_meshes.h"
#include "fx_registry.h"
#include "fx_render.h"
#include "world/world.h"

namespace {

// Builds in a fixed order: scene, bounds, then the ground grid and the search index, which both
// take the bounds. The destructor goes back the other way. It owns everything it points to, so it
// must not be copied.
struct city {
    scene sc = {};
    float* bounds = nullptr;
    ground_grid grid = {};
    ss_index ix = {};
    explicit city(bool deck) {
        fx_city(&sc, 20000, 5, 3000, 64);
        // The deck has to go in before the bounds are built, or the bounds, the grid and the index
        // would all lack it.
        if (deck) fx_mesh_grid(&sc, -100, -100, 3300, 1, 5.0f, 0.1f, MESH_TERRAIN, SCEN_TERRAIN, "DECK");
        bounds = world_mesh_bounds_build(&sc);
        world_ground_grid_build(&grid, &sc, bounds);
        ss_index_build(&ix, &sc, bounds);
    }
    ~city() {
        ss_index_release(&ix);
        world_ground_grid_free(&grid);
        free(bounds);
        kz_free_scene(&sc);
    }
};

// Shared by the usual and the worst case, which differ only in the city they hand over. The grid
// is passed through the global g_active_grid as well as the arguments, so it must be set before
// the first search.
void run_search(benchmark::State& state, city* c) {
    g_active_grid.store(&c->grid);
    sps_world w = {&c->sc, c->bounds, nullptr, 0, &c->ix};
    // Half of the 3000 given to fx_city, on both axes.
    const float centre[2] = {1500, 1500};
    sps_result r = {};
    for (auto _ : state) {
        sps_search(&w, centre, 2.37f, 1.1f, &r);
        benchmark::DoNotOptimize(r);
    }
    // Read once after the loop from the result that every search reuses, so the counters are not
    // divided by the iterations.
    state.counters["candidates"] = r.candidates;
    state.counters["tested"] = r.tested;
    state.counters["found"] = r.found;
    // Puts the empty grid back, so that a later benchmark doesn't run on this city's grid.
    g_active_grid.store(&g_empty_grid);
}

// The static city is built on the first entry, ahead of the timed loop, and kept for later
// entries.
void BM_StaticSpawnSearchUsual(benchmark::State& state) {
    static city c(false);
    run_search(state, &c);
}
BENCHMARK(BM_StaticSpawnSearchUsual)->Unit(benchmark::kMillisecond);

// Has a city of its own, so the deck never gets into the usual case.
void BM_StaticSpawnSearchNonePasses(benchmark::State& state) {
    static city c(true);
    run_search(state, &c);
}
BENCHMARK(BM_StaticSpawnSearchNonePasses)->Unit(benchmark::kMillisecond);

// Sets and resets the global grid as run_search does, with the same position and the same two
// sizes, so the two searches can be compared.
void run_showcase(benchmark::State& state, city* c) {
    g_active_grid.store(&c->grid);
    sps_world w = {&c->sc, c->bounds, nullptr, 0, &c->ix};
    showcase_result r = {};
    for (auto _ : state) {
        showcase_search(&w, 1500, 1500, 2.37f, 1.1f, &r);
        benchmark::DoNotOptimize(r);
    }
    state.counters["probed"] = r.probed;
    state.counters["found"] = r.found;
    g_active_grid.store(&g_empty_grid);
}

void BM_ShowcaseSelectionUsual(benchmark::State& state) {
    static city c(false);
    run_showcase(state, &c);
}
BENCHMARK(BM_ShowcaseSelectionUsual)->Unit(benchmark::kMillisecond);

void BM_ShowcaseSelectionNonePasses(benchmark::State& state) {
    static city c(true);
    run_showcase(state, &c);
}
BENCHMARK(BM_ShowcaseSelectionNonePasses)->Unit(benchmark::kMillisecond);

// Each iteration builds and releases a local index, so the release is part of the time; the index
// inside the city is left alone.
void BM_StaticSpawnIndexBuild(benchmark::State& state) {
    static city c(false);
    for (auto _ : state) {
        ss_index ix;
        ss_index_build(&ix, &c.sc, c.bounds);
        benchmark::DoNotOptimize(ix.cell_items);
        ss_index_release(&ix);
    }
}
BENCHMARK(BM_StaticSpawnIndexBuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

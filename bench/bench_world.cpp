// The world's load-time passes and its ground queries: the region walk and
// classification of a large synthetic bundle, deduplication of a big scene,
// and ground queries on the active grid.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <unistd.h>

#include "fx_meshes.h"
#include "fx_render.h"
#include "fx_world.h"
#include "world/world.h"

static const fx_bytes& big_bundle() {
    static const fx_bytes b = fx_large_region_bundle();
    return b;
}

static void BM_RegionWalk(benchmark::State& state) {
    const fx_bytes& b = big_bundle();
    const uint32_t keys[] = {0x1001, 0x1002, 0x1003, 0x1004, 0x1005};
    for (auto _ : state) {
        scene sc = {}, vista = {};
        int32_t n = world_walk_region(b.data(), (int32_t)b.size(), &sc, &vista, keys, 5);
        benchmark::DoNotOptimize(n);
        state.PauseTiming();
        kz_free_scene(&sc);
        kz_free_scene(&vista);
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)b.size());
    state.counters["bundle_MB"] = (double)b.size() / 1e6;
}
BENCHMARK(BM_RegionWalk)->Unit(benchmark::kMillisecond);

// 50,000 meshes of a few dozen triangles, one in ten an exact copy of another.
static void BM_Dedup(benchmark::State& state) {
    std::mt19937 rng(2);
    scene base = {};
    for (int i = 0; i < 45000; i++) {
        float x = (float)(rng() % 4000), y = (float)(rng() % 4000);
        fx_mesh_box(&base, x, y, 0.0f, x + 4.0f, y + 3.0f, 5.0f, "XB_DEDUP", SCEN_BUILDING)->texture_key = rng() % 64;
    }
    for (int i = 0; i < 5000; i++) {
        const scene_mesh& m = base.items[rng() % 45000];
        scene_mesh copy = m;
        copy.vertices = (float*)std::malloc((size_t)m.vertex_count * 5 * sizeof(float));
        copy.indices = (uint16_t*)std::malloc((size_t)m.index_count * sizeof(uint16_t));
        std::memcpy(copy.vertices, m.vertices, (size_t)m.vertex_count * 5 * sizeof(float));
        std::memcpy(copy.indices, m.indices, (size_t)m.index_count * sizeof(uint16_t));
        kz_scene_push(&base, &copy);
    }
    for (auto _ : state) {
        state.PauseTiming();
        world w = {};
        scene* sc = &w.neighborhood.scene;
        for (int32_t i = 0; i < base.count; i++) {
            scene_mesh m = base.items[i];
            m.vertices = (float*)std::malloc((size_t)m.vertex_count * 5 * sizeof(float));
            m.indices = (uint16_t*)std::malloc((size_t)m.index_count * sizeof(uint16_t));
            std::memcpy(m.vertices, base.items[i].vertices, (size_t)m.vertex_count * 5 * sizeof(float));
            std::memcpy(m.indices, base.items[i].indices, (size_t)m.index_count * sizeof(uint16_t));
            kz_scene_push(sc, &m);
        }
        w.neighborhood.region_count = 1;
        w.neighborhood.rgn[0].mesh1 = sc->count;
        // The pass prints its one line per run; keep it out of the table.
        std::fflush(stdout);
        int saved = dup(1), null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        state.ResumeTiming();
        benchmark::DoNotOptimize(world_dedup(&w.neighborhood));
        state.PauseTiming();
        std::fflush(stdout);
        if (saved >= 0) dup2(saved, 1);
        if (saved >= 0) close(saved);
        if (null >= 0) close(null);
        world_neighborhood_free(&w);
        state.ResumeTiming();
    }
    kz_free_scene(&base);
}
BENCHMARK(BM_Dedup)->Unit(benchmark::kMillisecond);

// A 3 x 3 cell city whose middle cell lists 512 ground meshes: arg 0 tiles
// them over the cell (a dense block of pieces), arg 1 stacks them all over
// the whole cell (every query must read every triangle).
static void BM_GroundAt(benchmark::State& state) {
    bool stacked = state.range(0) == 1;
    scene sc = {};
    for (int cy = 0; cy < 3; cy++)
        for (int cx = 0; cx < 3; cx++) {
            float ox = 64.0f * cx, oy = 64.0f * cy;
            int n = cx == 1 && cy == 1 ? 512 : 64;
            for (int i = 0; i < n; i++) {
                if (stacked && n == 512) {
                    fx_mesh_road(&sc, ox + 0.5f, oy + 0.5f, ox + 63.5f, oy + 63.5f, 0.01f * (float)i);
                    continue;
                }
                int side = n == 512 ? 23 : 8;
                float t = 63.0f / (float)side;
                float x = ox + 0.5f + t * (float)(i % side), y = oy + 0.5f + t * (float)(i / side % side);
                fx_mesh_road(&sc, x, y, x + t, y + t, 0.05f * (float)(i % 7));
            }
        }
    float* bounds = world_mesh_bounds_build(&sc);
    ground_grid grid = {};
    if (!world_ground_grid_build(&grid, &sc, bounds)) state.SkipWithError("grid");
    g_active_grid.store(&grid);
    std::mt19937 rng(3);
    std::vector<float> pts(2048);
    for (float& p : pts) p = 64.0f + 0.5f + (float)(rng() % 63000) / 1000.0f;
    size_t k = 0;
    int found = 0;
    for (auto _ : state) {
        float z;
        found += world_ground_at(&sc, pts[k], pts[k + 1], 0.3f, &z) != WSURF_NONE;
        benchmark::DoNotOptimize(z);
        k = (k + 2) & 2047;
    }
    benchmark::DoNotOptimize(found);
    world_ground_grid_free(&grid);
    std::free(bounds);
    kz_free_scene(&sc);
}
BENCHMARK(BM_GroundAt)->Arg(0)->Arg(1);

// The bytes a fresh grid has written: the triangle terms are not among
// them until queries fill their squares.
static int64_t grid_bytes(const ground_grid* g) {
    int64_t cells = (int64_t)g->cells_x * g->cells_y, refs = g->cell_start ? g->cell_start[cells] : 0;
    int64_t squares = cells * g->tri_split * g->tri_split, tris = g->tri_start ? g->tri_start[squares] : 0;
    return (cells + 1) * 4 + refs * (4 + 16) + (g->tri_start ? (squares + 1) * 4 + squares : 0) +
           tris * ((int64_t)sizeof *g->tri + 4);
}

// The ground grid of a 20,000-mesh city as a streamed generation builds it
// (a road sheet and 3 km of ground pieces, buildings and props), and the
// bytes it holds.
static void BM_GroundGridBuild(benchmark::State& state) {
    scene sc = {};
    fx_mesh_grid(&sc, 1200, 1200, 600, 6, 0.0f, 0.01f, MESH_ROAD, SCEN_NONE, "TRN_RDP_SHEET");
    fx_city(&sc, 20000, 5, 3000, 64);
    float* bounds = world_mesh_bounds_build(&sc);
    int64_t bytes = 0;
    for (auto _ : state) {
        ground_grid grid = {};
        if (!world_ground_grid_build(&grid, &sc, bounds)) state.SkipWithError("grid");
        bytes = grid_bytes(&grid);
        world_ground_grid_free(&grid);
    }
    state.counters["grid_MB"] = (double)bytes / 1e6;
    std::free(bounds);
    kz_free_scene(&sc);
}
BENCHMARK(BM_GroundGridBuild)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

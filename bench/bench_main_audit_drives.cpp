// The race audit's per-step work (the block with eight wall contacts and a
// rail push, its attribution table filling up to its 4,096 sources), the
// attribution's add into a full table, and the local scene census at 300 m
// over the 20,000-mesh city; their lines thrown away.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench_quiet.h"
#include "driver/main_audit_pose.h"
#include "driver/main_audit_race.h"
#include "driver/main_audit_state.h"
#include "driver/main_state.h"
#include "fx_meshes.h"
#include "fx_render.h"
#include "render/render.h"
#include "world/world.h"

namespace {

// Fills the table with M94_SOURCES sources that differ in their mesh number, then times adding the
// last of them again. The filling happens before the loop, so it stays out of the figure.
void BM_M94AddIntoFullTable(benchmark::State& state) {
    static m94_table t;
    // Google Benchmark may enter this function several times while it settles the iteration count,
    // and the static table outlives each entry, so the counts go back to zero before the refill.
    t.source_count = t.event_count = 0;
    for (int32_t i = 0; i < M94_SOURCES; i++) {
        m94_source s = {};
        s.mesh = i;
        m94_add(&t, &s, i);
    }
    m94_source last = {};
    last.mesh = M94_SOURCES - 1;  // the longest search
    for (auto _ : state) benchmark::DoNotOptimize(m94_add(&t, &last, 1));
}
BENCHMARK(BM_M94AddIntoFullTable)->Unit(benchmark::kMicrosecond);

// Times ra_start and ra_step as a pair on one hand-made simulation state; the contacts, the probe
// and the ground height are rewritten before each pair, inside the timed loop.
void BM_RaceAuditBlock(benchmark::State& state) {
    auto run = std::make_unique<main_run>();
    run->opt.audit_prefix = "bench";
    run->loop.race_state = RACE_RUNNING;
    sim_state* S = &run->sim;
    S->contact_count = 10;
    for (int i = 0; i < SIM_CONTACTS; i++) S->contacts[i] = wall_contact{i, i, 0, 0, 1, 0, 0.1f, 0.01f, 2.0f};
    S->push_count = 1;
    // The audit state and the source table are globals, so what an earlier entry into this
    // function left in them has to be cleared before the loop.
    g_audit = audit_state{};
    g_audit.start_tick = -1;
    g_m94.source_count = g_m94.event_count = 0;
    ground_hit hit = {-1, -1, WSURF_ROAD, 0.0f, {0.0f, 0.0f, 1.0f}};
    quiet_stdout q;
    int32_t mesh = 0;
    for (auto _ : state) {
        // New sources every step until the table is full.
        for (int i = 0; i < SIM_CONTACTS; i++) S->contacts[i].mesh = mesh++ % 8192;
        // By now mesh has moved past this step's contacts, so the probe names the mesh that the
        // next step's first contact will get. With eight contacts the first step uses meshes 0 to
        // 7 and the probe 8; hit.z is then (8 % 3) * 0.2 = 0.4, and 0.2 and 0 on the next two
        // steps.
        g_audit.probe = wall_probe{mesh % 8192, 1, 0.1f, 0.0f, 1.0f, 0.5f};
        hit.z = (mesh % 3) * 0.2f;
        ra_start(run.get(), &hit, 1);
        ra_step(run.get(), &hit, 1);
        // Puts the tick back to 1 however many iterations the library asks for. The summary flag
        // is only read here, not cleared.
        if (g_audit.summary_done || g_audit.step_tick > 2000) g_audit.step_tick = 1;
    }
}
BENCHMARK(BM_RaceAuditBlock)->Unit(benchmark::kMicrosecond);

// Owns the scene and its bounds and frees both, so it must not be copied: two copies would free
// the same memory. The batches are built from the bounds, which need the finished scene.
struct city {
    scene sc = {};
    float* bounds = nullptr;
    std::vector<int32_t> batch_of;
    std::vector<world_batch> batches;
    float centre[3] = {};
    city() {
        fx_city(&sc, 20000, 5, 3000, 64);
        bounds = world_mesh_bounds_build(&sc);
        // One batch per 64 meshes, spread like the world's.
        for (int32_t i = 0; i < sc.count; i++) {
            // Meshes 0 to 63 share batch 0 and mesh 64 opens batch 1; a last group of fewer than
            // 64 still gets its own batch.
            if (i % 64 == 0) {
                world_batch b = {};
                b.texture = 1;
                // The box starts inside out, so the first mesh's bounds replace both ends.
                for (int k = 0; k < 2; k++) b.bounds_min[k] = 1e30f, b.bounds_max[k] = -1e30f;
                batches.push_back(b);
            }
            // Fetched anew for each mesh, because a push_back may move the vector's storage.
            world_batch* b = &batches.back();
            // Four floats per mesh: the minimum x and y, then the maximum x and y.
            const float* m = bounds + 4 * i;
            for (int k = 0; k < 2; k++) {
                b->bounds_min[k] = std::min(b->bounds_min[k], m[k]);
                b->bounds_max[k] = std::max(b->bounds_max[k], m[2 + k]);
            }
            batch_of.push_back((int32_t)batches.size() - 1);
            // Adds up the mean of the meshes' box middles, each weighted by 1 / count; the third
            // coordinate stays 0.
            centre[0] += 0.5f * (m[0] + m[2]) / (float)sc.count;
            centre[1] += 0.5f * (m[1] + m[3]) / (float)sc.count;
        }
    }
    ~city() {
        free(bounds);
        kz_free_scene(&sc);
    }
};

// The input only points into the static city, whose vectors no longer change once it is built, so
// the pointers hold through the loop.
void BM_LocalSceneCensus300(benchmark::State& state) {
    static city c;
    lsa_input in = {};
    in.sc = &c.sc;
    in.mesh_bounds = c.bounds;
    in.batch_of_mesh = c.batch_of.data();
    in.batches = c.batches.data();
    in.batch_count = (int32_t)c.batches.size();
    in.cutoff = 933.0f;
    for (int k = 0; k < 3; k++) in.car[k] = c.centre[k];
    in.objects = (int32_t)state.range(0);
    quiet_stdout q;
    lsa_result r;
    for (auto _ : state) {
        lsa_census(&in, 300.0f, &r, stdout);
        benchmark::DoNotOptimize(r.population);
    }
    state.counters["meshes"] = (double)r.population;
}
BENCHMARK(BM_LocalSceneCensus300)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

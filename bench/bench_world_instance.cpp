// The section walk over a region of 5,000 placements in 50 sections with 500
// models: every placement in range, a 300 m circle around the middle, and the
// whole region again with a scenery selection of 1,000 entries.
#include <benchmark/benchmark.h>

#include "fx_instance.h"
#include "world/world_instance.h"

// Builds the stream from fixed formulas, so each run walks the same bytes.
static fx_bytes bench_region() {
    fx_instance_region r;
    for (int s = 0; s < 50; s++) {
        fx_section_rec sec;
        sec.id = s;
        for (int m = 0; m < 10; m++) {
            std::string name = "BENCH_MODEL_" + std::to_string(s * 10 + m);
            sec.models.push_back({name, {(uint32_t)(s * 10 + m + 1), 0, 0}});
        }
        // Placement 37 of section 12 lands at x = 2 * 200 + 7 * 20 = 540 and y = 1 * 200 + 3 * 20
        // = 260. Both divisions are on integers and must stay so, or the rows would smear.
        for (int i = 0; i < 100; i++) {
            // Sections are 200 m squares on a 10 x 5 grid.
            float x = (s % 10) * 200.0f + (i % 10) * 20.0f, y = (s / 10) * 200.0f + (i / 10) * 20.0f;
            fx_placement_rec p = fx_placement_at(x, y, 0, 6, (uint16_t)(i % 10), (uint16_t)i);
            fx_placement_turn(&p, 0.1 * i);
            sec.placements.push_back(p);
        }
        sec.placement_filler = s % 4;
        r.sections.push_back(sec);
    }
    fx_bytes b;
    fx_instance_stream(&b, r);
    return b;
}

// Reads the matrix and the name through DoNotOptimize, so the compiler can't drop the loads a real
// visitor would make.
static int count_visit(const winst_placement* p, const char* name, void* user) {
    benchmark::DoNotOptimize(p->matrix[12] + name[0]);
    (*(int*)user)++;
    return 1;
}

static void walk_bench(benchmark::State& state, float cx, float cy, float radius, const wg_selection* sel) {
    const fx_bytes b = bench_region();
    int visits = 0;
    for (auto _ : state) {
        // Reset for each walk, so the counter reports the visits of one walk, not a running sum.
        visits = 0;
        winst_walk_counts counts = {};
        winst_walk w = {};
        w.focus_id = 25;
        w.centre_x = cx;
        w.centre_y = cy;
        w.radius = radius;
        w.callback = count_visit;
        w.user = &visits;
        w.counts = &counts;
        w.selection = sel;
        // seen must be 50 * 100 = 5000 for the circle and the selection too: it counts the
        // placements walked over, not those visited.
        if (!winst_walk_sections(b.data(), 0, (int32_t)b.size(), &w) || counts.seen != 5000) state.SkipWithError("walk");
        benchmark::DoNotOptimize(visits);
    }
    state.counters["visited"] = visits;
    state.SetItemsProcessed((int64_t)state.iterations() * 5000);
}

static void BM_SectionWalkAll(benchmark::State& state) { walk_bench(state, 1000, 500, 1e6f, nullptr); }
BENCHMARK(BM_SectionWalkAll)->Unit(benchmark::kMicrosecond);

static void BM_SectionWalkCircle(benchmark::State& state) { walk_bench(state, 1000, 500, 300, nullptr); }
BENCHMARK(BM_SectionWalkCircle)->Unit(benchmark::kMicrosecond);

static void BM_SectionWalkSelection(benchmark::State& state) {
    // Entry 47 names section 2, placement 35 and is shown (47 % 3 = 2); entry 48 names section 2,
    // placement 40 and is hidden. The list comes out ascending by section, then by placement.
    std::vector<wg_selection_entry> e;
    // Every fifth placement of every section, a third of them hidden.
    for (int k = 0; k < 1000; k++)
        e.push_back({(uint16_t)(k / 20), (uint16_t)(k % 20 * 5), (uint16_t)(k % 20 * 5),
                     (uint8_t)(k % 3 == 0 ? WG_FLAG_HIDE : WG_FLAG_SHOW), 0});
    // sel only points into e, so e must stay alive and unchanged until the walks end.
    wg_selection sel = {e.data(), (int32_t)e.size()};
    walk_bench(state, 1000, 500, 1e6f, &sel);
}
BENCHMARK(BM_SectionWalkSelection)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

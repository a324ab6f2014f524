// The scene export: the loaded sample city, and the 20,000-mesh synthetic
// city, written to a file; throughput in MB of OBJ text per second.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_quiet.h"
#include "driver/main_report_export.h"
#include "fx_chunk.h"
#include "fx_registry.h"
#include "fx_render.h"
#include "world/world.h"

namespace {

// Written to /dev/null: the text is made and passed through the file layer
// without filling the shared disk.
void export_bench(benchmark::State& state, const scene* sc) {
    export_totals t = {};
    for (auto _ : state)
        if (export_obj(sc, "/dev/null", "STREAML4RA", &t) != 0) state.SkipWithError(strerror(errno));
    state.SetBytesProcessed((int64_t)state.iterations() * t.bytes);
    state.counters["meshes"] = t.meshes;
    state.counters["tris"] = (double)t.triangles;
    state.counters["obj_MB"] = (double)t.bytes / 1e6;
}

void BM_ExportSampleCity(benchmark::State& state) {
    static world* w = [] {
        std::string d = fx_temp_dir("bench-export-city");
        if (!fx_sample_data_write(d)) abort();
        world* x = (world*)calloc(1, sizeof(world));
        quiet_stdout q;
        world_collision_init_source(WORLD_COLLISION_BUNDLE);
        if (world_neighborhood_load(x, (d + "/TRACKS").c_str(), "STREAML4RA", nullptr) <= 0) abort();
        fx_remove_tree(d);  // the load keeps what it needs
        return x;
    }();
    export_bench(state, &w->neighborhood.scene);
}
BENCHMARK(BM_ExportSampleCity)->Unit(benchmark::kMillisecond);

void BM_ExportCity20000(benchmark::State& state) {
    static scene sc = [] {
        scene s = {};
        fx_city(&s, 20000, 7, 4000.0f, 64);
        return s;
    }();
    export_bench(state, &sc);
}
BENCHMARK(BM_ExportCity20000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

// Texture overrides: indexing a tree of 5,000 DDS files in nested folders,
// and the look-up every game texture upload makes first (a key that has no
// override: the binary search and nothing else).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "data/kz_texture.h"
#include "fx_dds.h"
#include "render/tex_override.h"

namespace {

enum { FILES = 5000, TOP = 10, MID = 10 };

struct Tree {
    std::string dir;
    std::vector<uint32_t> keys;
    Tree() {
        dir = fx_temp_dir("bench-texovr");
        fx_dds d;
        d.data = fx_dds_levels(1, 4, 4, 1, 0);
        fx_bytes file = fx_dds_file(d);
        std::mt19937 rng(5);
        for (int i = 0; i < FILES; i++) {
            uint32_t key = rng();
            keys.push_back(key);
            std::string sub = dir + "/t" + std::to_string(i % TOP) + "/m" + std::to_string(i / TOP % MID);
            fx_mkdirs(sub);
            char name[40];
            snprintf(name, sizeof name, "/%08X_hd.dds", key);
            fx_write_file(sub + name, file);
        }
    }
    ~Tree() { fx_remove_tree(dir); }
};

Tree& tree() {
    static Tree t;
    return t;
}

// The index lines go to /dev/null while the benchmark's own report keeps stdout.
int quiet_init(const char* dir) {
    fflush(stdout);
    int saved = dup(1), null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    int n = tex_override_init(dir, 0);
    fflush(stdout);
    dup2(saved, 1);
    close(null);
    close(saved);
    return n;
}

void BM_OverrideIndexBuild(benchmark::State& state) {
    Tree& t = tree();
    int n = 0;
    for (auto _ : state) n = quiet_init(t.dir.c_str());
    state.counters["files"] = n;
    tex_override_shutdown();
}
BENCHMARK(BM_OverrideIndexBuild)->Unit(benchmark::kMillisecond);

void BM_OverrideLookupMiss(benchmark::State& state) {
    Tree& t = tree();
    quiet_init(t.dir.c_str());
    std::vector<uint32_t> probe(4096);
    std::mt19937 rng(9);
    for (uint32_t& k : probe) k = rng() | 1u;  // keys of the tree are mostly elsewhere
    decoded_texture g{};
    g.width = g.height = 4;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tex_override_upload(probe[i++ & 4095], "CARS", &g));
    }
    tex_override_shutdown();
}
BENCHMARK(BM_OverrideLookupMiss);

}  // namespace

BENCHMARK_MAIN();

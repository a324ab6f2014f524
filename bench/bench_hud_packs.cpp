// The HUD's byte scan for texture packs over a 64 MB file (goal: at least
// 1 GB/s): random bytes, where the scan finds nothing (kind 0), a file of
// real packs back to back (1), and bytes that all look like the end of an id
// (2); and decoding one key from the last of those packs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "fx_texture.h"
#include "hud/hud_packs.h"

namespace {

const size_t FILE_BYTES = 64u << 20;

fx_bytes random_file() { return fx_random_bytes(FILE_BYTES, 7); }

// Every byte the top byte of an id: the scan looks closer at every offset.
fx_bytes dense_file() { return fx_bytes(FILE_BYTES, 0x33); }

fx_bytes packs_file(uint32_t* last_key) {
    fx_bytes rgba = fx_test_rgba(64, 64, 0);
    fx_bytes file(16, 0);
    int n = 0;
    while (file.size() < FILE_BYTES) {
        fx_tex t = fx_tex_from_rgba(("HUD_BENCH_" + std::to_string(n)).c_str(), 0x22, 64, 64, rgba, false);
        t.key = 0x1000u + (uint32_t)n;
        *last_key = t.key;
        fx_tpk_indexed(&file, "HUD_BENCH", {t});
        n++;
    }
    return file;
}

void BM_HudPackScan(benchmark::State& state) {
    uint32_t key = 0;
    const fx_bytes file = state.range(0) == 1 ? packs_file(&key) : state.range(0) == 2 ? dense_file() : random_file();
    uint32_t found = 0;
    for (auto _ : state) {
        hud_pack_entry* packs = nullptr;
        found = hud_packs_scan(file.data(), file.size(), &packs);
        benchmark::DoNotOptimize(packs);
        free(packs);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file.size());
    state.counters["packs"] = found;
}
BENCHMARK(BM_HudPackScan)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_HudPackDecodeLastKey(benchmark::State& state) {
    uint32_t key = 0;
    const fx_bytes file = packs_file(&key);
    hud_pack_entry* packs = nullptr;
    uint32_t n = hud_packs_scan(file.data(), file.size(), &packs);
    for (auto _ : state) {
        decoded_texture t;
        if (!hud_packs_decode(file.data(), file.size(), packs, n, key, &t)) state.SkipWithError("not found");
        kz_tex_free(&t);
    }
    free(packs);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file.size());
}
BENCHMARK(BM_HudPackDecodeLastKey)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();

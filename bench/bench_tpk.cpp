// Decoding every texture of one indexed pack by key, as the world's texture
// binding does, for packs of 256 to 16,384 small textures: by the plain scan
// (each key rescans the pack) and through the key table (built in each
// iteration, as a binding builds it once per bundle). Through the table the
// time per decode must not grow with the pack.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "data/kz_texture.h"
#include "fx_texture.h"

namespace {

void BM_TpkDecodeEveryKey(benchmark::State& state) {
    const bool table = state.range(0) != 0;
    const int n = (int)state.range(1);
    std::vector<fx_tex> texs;
    std::vector<uint32_t> keys;
    fx_bytes rgba = fx_test_rgba(4, 4, 0);
    fx_bytes blocks = fx_dxt_encode(1, rgba.data(), 4, 4);
    for (int i = 0; i < n; i++) {
        fx_tex t;
        t.name = "BENCH_TEXTURE_" + std::to_string(i);
        t.width = t.height = 4;
        t.format = 0x22;
        t.pixels = blocks;
        keys.push_back(fx_tex_key_of(t));
        texs.push_back(t);
    }
    fx_bytes bundle(16, 0);
    fx_tpk_indexed(&bundle, "BENCH_TEXTURES", texs);
    tpk_index idx;
    kz_tpk_open(&idx, bundle.data(), (int32_t)bundle.size());
    int64_t found = 0;
    for (auto _ : state) {
        for (uint32_t k : keys) {
            decoded_texture t;
            found += table ? kz_tpk_decode_index(bundle.data(), (int32_t)bundle.size(), &idx, k, &t)
                           : kz_tpk_decode(bundle.data(), (int32_t)bundle.size(), idx.entries, idx.count, k, &t);
            kz_tex_free(&t);
        }
        kz_tpk_lookup_free(&idx);
    }
    free(idx.entries);
    if (found != (int64_t)n * state.iterations()) state.SkipWithError("a texture was not found");
    state.counters["us_per_decode"] =
        benchmark::Counter((double)n * (double)state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TpkDecodeEveryKey)
    ->ArgNames({"table", "textures"})
    ->ArgsProduct({{0}, {256, 1024, 4096}})
    ->ArgsProduct({{1}, {256, 1024, 4096, 16384}})
    ->Unit(benchmark::kMillisecond);

// A hostile bundle: its first half is 16-byte packs whose info payloads all
// run to its end. A search of a key that no pack holds, and the key listing,
// must stay linear in the bundle (they were once quadratic: 38 s at 1 MiB).
void BM_TpkOverlappingPacks(benchmark::State& state) {
    const int32_t len = (int32_t)state.range(0);
    fx_bytes b((size_t)len, 0);
    for (int32_t p = 0; p + 16 <= len / 2; p += 16) {
        fx_patch_u32(&b, (size_t)p, KZ_TPK_INFO);
        fx_patch_u32(&b, (size_t)p + 4, (uint32_t)(len - p - 8));
        fx_patch_u32(&b, (size_t)p + 8, KZ_TPK_DATA);
    }
    tpk_index idx;
    kz_tpk_open(&idx, b.data(), len);
    uint32_t keys[64];
    for (auto _ : state) {
        decoded_texture t;
        benchmark::DoNotOptimize(kz_tpk_decode(b.data(), len, idx.entries, idx.count, 0x01020304u, &t));
        benchmark::DoNotOptimize(kz_tpk_keys(b.data(), idx.entries, idx.count, keys, 64));
    }
    state.counters["packs"] = idx.count;
    free(idx.entries);
}
BENCHMARK(BM_TpkOverlappingPacks)->ArgName("bytes")->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();

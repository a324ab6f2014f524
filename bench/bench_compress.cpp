// JDLZ and HUFF decode speed beside zlib inflate, LZ4 decompression and a
// plain memcpy of the output, on the same input data compressed by each.
// Every iteration runs all five, so the ratios come from one run.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "data/kz_compress.h"
#include "fx_compress.h"
#include "fx_texture.h"

namespace {

// 0: DXT blocks of drawn pictures (gradients, checkers, stripes: very
// redundant); 1: words of text; 2: records with counters; 3: DXT1 blocks of
// a noisy, photo-like picture; 4: 8-bit vinyl masks (shapes with soft
// edges), the kind of payload HUFF carries.
fx_bytes dataset(int kind) {
    if (kind == 0) {
        fx_bytes out;
        for (int p = 0; p < 4; p++) {
            fx_bytes rgba = fx_test_rgba(1024, 512, p, (uint32_t)p + 1);
            // Pictures 1 and 3 become DXT5 and the other two DXT1, so the set mixes 16-byte and
            // 8-byte blocks.
            fx_bytes b = fx_dxt_encode(p == 1 || p == 3 ? 5 : 1, rgba.data(), 1024, 512);
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    }
    if (kind == 3) {
        const int w = 2048, h = 2048;
        fx_bytes rgba = fx_test_rgba(w, h, 0, 5), noise = fx_random_bytes((size_t)w * h * 3, 6);
        for (size_t i = 0; i < (size_t)w * h; i++)
            for (int c = 0; c < 3; c++) {
                // The noise adds -24 to 23 to each colour channel: a noise byte of 100 leaves 4
                // after the remainder, hence -20. The sum can leave the byte range, so it is
                // clamped before the cast; alpha is not touched.
                int v = rgba[4 * i + c] + noise[3 * i + c] % 48 - 24;
                rgba[4 * i + c] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        return fx_dxt_encode(1, rgba.data(), w, h);
    }
    if (kind == 4) {
        const int w = 2048, h = 2048;
        fx_bytes m((size_t)w * h);
        fx_bytes noise = fx_random_bytes(m.size(), 7);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // Distance to the centre of a disc that repeats every 512 pixels across and 384
                // down.
                double d = sqrt((double)(x % 512 - 256) * (x % 512 - 256) + (double)(y % 384 - 192) * (y % 384 - 192));
                // The level is 15 inside radius 120 and falls to 0 over the next 8 pixels: at 124
                // it is 7.5, cut to 7. Outside the disc, 64-pixel squares hold 8 or 0.
                int v = d < 120 ? 15 : d < 128 ? (int)(15 - (d - 120) * 15 / 8) : ((x / 64 + y / 64) % 3 == 0 ? 8 : 0);
                // Flips the lowest bit of about 40 in 256 pixels in a narrow ring around the edge,
                // which breaks up long runs there. The level stays within 0 to 15, so the stored
                // bytes stay within 0x20 to 0x2F.
                if (d >= 118 && d < 130 && noise[(size_t)y * w + x] < 40) v ^= 1;
                m[(size_t)y * w + x] = (uint8_t)(0x20 + v);
            }
        return m;
    }
    return fx_sample_bytes(kind == 1 ? 1 : 4, 4 << 20, 3);
}

// CPU time of this thread: the machine is shared, and wall time would charge
// one decoder for another process's slice.
struct clk {
    static std::chrono::duration<double> now() {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return std::chrono::duration<double>((double)ts.tv_sec + ts.tv_nsec * 1e-9);
    }
};

// Compresses the data with each codec once, outside the timing, then decodes them in turn into one
// shared output buffer of the original size.
void BM_Decompress(benchmark::State& state) {
    const fx_bytes src = dataset((int)state.range(0));
    const int n = (int)src.size();
    fx_bytes jd = fx_jdlz_encode(src);
    fx_bytes hf = fx_huff_encode(src);
    uLongf zl_len = compressBound((uLong)n);
    fx_bytes zl(zl_len);
    // zl_len goes in as the buffer's capacity and comes back as the compressed size. The resize
    // below depends on it, since zl.size() later serves as both the input length and the ratio.
    compress2(zl.data(), &zl_len, src.data(), (uLong)n, Z_DEFAULT_COMPRESSION);
    zl.resize(zl_len);
    fx_bytes lz((size_t)LZ4_compressBound(n));
    lz.resize((size_t)LZ4_compress_default((const char*)src.data(), (char*)lz.data(), n, (int)lz.size()));
    fx_bytes out((size_t)n);

    auto check = [&](const char* what) {
        if (memcmp(out.data(), src.data(), (size_t)n) != 0) state.SkipWithError(what);
    };
    double t[5] = {0, 0, 0, 0, 0};
    for (auto _ : state) {
        auto t0 = clk::now();
        int32_t a = kz_jdlz(jd.data(), (int32_t)jd.size(), out.data(), n);
        auto t1 = clk::now();
        benchmark::DoNotOptimize(a);
        if (a != n) state.SkipWithError("jdlz");
        // The HUFF payload is passed from byte 16 on, so the length drops by the same 16.
        int32_t b = kz_huff(hf.data() + 16, (int32_t)hf.size() - 16, out.data(), n);
        auto t2 = clk::now();
        benchmark::DoNotOptimize(b);
        if (b != n) state.SkipWithError("huff");
        // uncompress reads this as the room available and overwrites it with the decoded size, so
        // it is set again in every pass.
        uLongf zo = (uLongf)n;
        int zr = uncompress(out.data(), &zo, zl.data(), (uLong)zl.size());
        auto t3 = clk::now();
        if (zr != Z_OK) state.SkipWithError("zlib");
        int l = LZ4_decompress_safe((const char*)lz.data(), (char*)out.data(), (int)lz.size(), n);
        auto t4 = clk::now();
        if (l != n) state.SkipWithError("lz4");
        memcpy(out.data(), src.data(), (size_t)n);
        // Keeps the compiler from dropping the copy as unused; it stands before the last clock
        // reading so that the writes count.
        benchmark::ClobberMemory();
        auto t5 = clk::now();
        t[0] += std::chrono::duration<double>(t1 - t0).count();
        t[1] += std::chrono::duration<double>(t2 - t1).count();
        t[2] += std::chrono::duration<double>(t3 - t2).count();
        t[3] += std::chrono::duration<double>(t4 - t3).count();
        t[4] += std::chrono::duration<double>(t5 - t4).count();
    }
    check("round trip");
    double mb = (double)n * (double)state.iterations() / 1e6;
    const char* names[5] = {"jdlz_MBps", "huff_MBps", "zlib_MBps", "lz4_MBps", "memcpy_MBps"};
    for (int i = 0; i < 5; i++) state.counters[names[i]] = t[i] > 0 ? mb / t[i] : 0;
    // All decoders produce the same bytes, so a ratio of times is a ratio of speeds: 2 s for zlib
    // against 1 s for JDLZ gives 2, and above 1 means faster than the reference.
    state.counters["jdlz_vs_zlib"] = t[0] > 0 ? t[2] / t[0] : 0;
    state.counters["huff_vs_zlib"] = t[1] > 0 ? t[2] / t[1] : 0;
    state.counters["jdlz_vs_lz4"] = t[0] > 0 ? t[3] / t[0] : 0;
    // Compressed size over original size, so smaller is tighter: 0.25 means a quarter of the
    // input.
    state.counters["jdlz_ratio"] = (double)jd.size() / n;
    state.counters["huff_ratio"] = (double)hf.size() / n;
    state.counters["zlib_ratio"] = (double)zl.size() / n;
    state.counters["lz4_ratio"] = (double)lz.size() / n;
}
BENCHMARK(BM_Decompress)->ArgName("data")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();

// DXT1 and DXT5 decode speed beside libsquish on the same blocks, in
// Mpixel/s; every iteration runs both, so the ratio comes from one run.
// Debian builds squish::DecompressImage with OpenMP, so libsquish runs here
// as that function does on one thread: squish::Decompress per block into a
// 4 x 4 RGBA tile, copied into the picture.
#include <benchmark/benchmark.h>
#include <squish.h>

#include <time.h>

#include <chrono>
#include <cstring>

#include "data/kz_texture.h"
#include "fx_texture.h"

namespace {

// CPU time of this thread: the machine is shared, and wall time would charge
// one decoder for another process's slice.
struct clk {
    static std::chrono::duration<double> now() {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return std::chrono::duration<double>((double)ts.tv_sec + ts.tv_nsec * 1e-9);
    }
};

void squish_image(uint8_t* rgba, int w, int h, const uint8_t* blocks, int flags) {
    const int bytes = (flags & squish::kDxt1) ? 8 : 16;
    for (int y = 0; y < h; y += 4) {
        for (int x = 0; x < w; x += 4) {
            uint8_t tile[64];
            squish::Decompress(tile, blocks, flags);
            blocks += bytes;
            for (int py = 0; py < 4 && y + py < h; py++)
                for (int px = 0; px < 4 && x + px < w; px++)
                    memcpy(rgba + 4 * ((size_t)(y + py) * w + x + px), tile + 4 * (4 * py + px), 4);
        }
    }
}

void BM_DxtDecode(benchmark::State& state) {
    const int fmt = (int)state.range(0), w = 1024, h = 1024;
    fx_bytes rgba = fx_test_rgba(w, h, fmt == 1 ? 1 : 3);
    fx_bytes blocks = fx_dxt_encode(fmt, rgba.data(), w, h);
    fx_bytes rgb((size_t)w * h * 3), a((size_t)w * h), sq((size_t)w * h * 4);
    const int flags = fmt == 1 ? squish::kDxt1 : squish::kDxt5;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto t0 = clk::now();
        if (fmt == 1)
            kz_dxt1(blocks.data(), w, h, rgb.data(), a.data());
        else
            kz_dxt5(blocks.data(), w, h, rgb.data(), a.data());
        benchmark::ClobberMemory();
        auto t1 = clk::now();
        squish_image(sq.data(), w, h, blocks.data(), flags);
        benchmark::ClobberMemory();
        auto t2 = clk::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    double mpix = (double)w * h * (double)state.iterations() / 1e6;
    state.counters["tarvex_Mpixps"] = ours > 0 ? mpix / ours : 0;
    state.counters["squish_Mpixps"] = theirs > 0 ? mpix / theirs : 0;
    state.counters["vs_squish"] = ours > 0 ? theirs / ours : 0;
}
BENCHMARK(BM_DxtDecode)->ArgName("dxt")->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();

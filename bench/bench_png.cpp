// PNG encoding of a 1920x1080 frame: write_png (slices on a few threads)
// beside the single level-9 compress2 stream it replaced, both written to a
// file through png_chunk. Wall time: the sliced writer runs on several
// threads. The counter "bytes" is the file's size.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fx_chunk.h"
#include "fx_texture.h"
#include "render/render.h"

namespace {

enum { W = 1920, H = 1080 };

// Four bands, one of each test pattern: gradients like a sky, checkers and
// stripes like buildings, soft noise like terrain.
std::vector<uint8_t> frame_rgb() {
    std::vector<uint8_t> rgb((size_t)W * H * 3);
    for (int band = 0; band < 4; band++) {
        int h = H / 4;
        fx_bytes rgba = fx_test_rgba(W, h, band, (uint32_t)band + 1);
        uint8_t* out = rgb.data() + (size_t)band * h * W * 3;
        for (size_t i = 0; i < (size_t)W * h; i++) memcpy(out + 3 * i, &rgba[4 * i], 3);
    }
    return rgb;
}

// The writer as it was: the filtered rows in one compress2 call at level 9.
int write_png_single(const char* path, int32_t w, int32_t h, const uint8_t* rgb) {
    size_t row = 3 * (size_t)w + 1, raw_len = row * (size_t)h;
    std::vector<uint8_t> raw(raw_len);
    for (int32_t y = 0; y < h; y++) {
        raw[(size_t)y * row] = 0;
        memcpy(&raw[(size_t)y * row + 1], rgb + (size_t)y * 3 * w, (size_t)w * 3);
    }
    uLongf z_len = compressBound((uLong)raw_len);
    std::vector<uint8_t> z(z_len);
    if (compress2(z.data(), &z_len, raw.data(), (uLong)raw_len, 9) != Z_OK) return 0;
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t ihdr[13] = {(uint8_t)(w >> 24), (uint8_t)(w >> 16), (uint8_t)(w >> 8), (uint8_t)w,
                        (uint8_t)(h >> 24), (uint8_t)(h >> 16), (uint8_t)(h >> 8), (uint8_t)h,
                        8, 2, 0, 0, 0};
    int ok = fwrite(signature, 1, 8, f) == 8 && png_chunk(f, "IHDR", ihdr, 13) &&
             png_chunk(f, "IDAT", z.data(), (uint32_t)z_len) && png_chunk(f, "IEND", nullptr, 0);
    return fclose(f) == 0 && ok;
}

void run(benchmark::State& state, int (*writer)(const char*, int32_t, int32_t, const uint8_t*)) {
    static const std::vector<uint8_t> rgb = frame_rgb();
    std::string path = fx_temp_dir("bench-png") + "/frame.png";
    for (auto _ : state)
        if (!writer(path.c_str(), W, H, rgb.data())) state.SkipWithError("write failed");
    struct stat st;
    state.counters["bytes"] = stat(path.c_str(), &st) == 0 ? (double)st.st_size : -1.0;
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)rgb.size());
}

void BM_PngSingleStream(benchmark::State& state) { run(state, write_png_single); }
void BM_PngSliced(benchmark::State& state) { run(state, write_png); }

BENCHMARK(BM_PngSingleStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PngSliced)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

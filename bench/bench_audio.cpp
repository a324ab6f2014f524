// Cost of the audio callback for one 1024-frame buffer in each engine mode;
// "pct_of_buffer" is that cost in per cent of the 23.2 ms the buffer plays
// (Google Benchmark prints an inverted rate with an "s" after it).
#include <benchmark/benchmark.h>

#include <cstring>

#include "audio/audio.h"
#include "fx_sound.h"

enum { MODE_SYNTH, MODE_BANK, MODE_SWEEPS, MODE_LARGE_SWEEPS };

static void set_source(int mode) {
    audio_load_vrakel_sweeps(nullptr, nullptr);
    audio_parse_engine_bank(nullptr, 0);
    if (mode == MODE_BANK) {
        fx_bytes b = fx_abk_file(fx_abk_engine_loops(22050, 0));
        audio_parse_engine_bank(b.data(), (int64_t)b.size());
    } else if (mode == MODE_SWEEPS || mode == MODE_LARGE_SWEEPS) {
        // The large files (about 26 MB each) hold 6.3 million rpm points: the
        // work of choosing a grain must not grow with them.
        const bool large = mode == MODE_LARGE_SWEEPS;
        const uint32_t count = large ? 1u << 20 : 44100;
        const int n_rpm = large ? 6 << 20 : 16, n_grains = large ? 4096 : 96;
        std::string dir = fx_temp_dir("bench-audio");
        fx_write_file(dir + "/SOUND/ENGINE/VRK_BENCH.VRK",
                      fx_vrk_file(fx_vrk_engine_sweep(900, 8000, 22050, count, n_rpm, n_grains, 0.6f)));
        fx_write_file(dir + "/SOUND/ENGINE/VRK_BENCH_DCL.VRK",
                      fx_vrk_file(fx_vrk_engine_sweep(900, 8000, 22050, count, n_rpm, n_grains, 0.3f)));
        audio_load_vrakel_sweeps(dir.c_str(), "BENCH");
        fx_remove_tree(dir);
    }
}

static void BM_AudioBuffer(benchmark::State& state) {
    set_source((int)state.range(0));
    // Between two bands at part load, with every effect sounding: the most work.
    g_engine.master_volume = 0.6f;
    g_engine.load = 0.5f;
    g_road_vol = 0.1f;
    g_skid = 0.1f;
    g_scrape = 0.03f;
    unsigned char buf[2048];
    float rpm = 2500;
    for (auto _ : state) {
        // A slow sweep over the rev range, so sweeps keep changing grains.
        rpm = rpm > 7800 ? 1200 : rpm + 150;
        g_engine.target_rpm = rpm;
        g_hit = 0.2f;
        audio_cb(nullptr, buf, sizeof buf);
        benchmark::DoNotOptimize(buf);
    }
    state.counters["pct_of_buffer"] = benchmark::Counter((double)state.iterations() * 1024.0 / 44100.0 / 100.0,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    set_source(MODE_SYNTH);
}

BENCHMARK(BM_AudioBuffer)->ArgName("synth")->Arg(MODE_SYNTH);
BENCHMARK(BM_AudioBuffer)->ArgName("bank")->Arg(MODE_BANK);
BENCHMARK(BM_AudioBuffer)->ArgName("sweeps")->Arg(MODE_SWEEPS);
BENCHMARK(BM_AudioBuffer)->ArgName("large_sweeps")->Arg(MODE_LARGE_SWEEPS);

BENCHMARK_MAIN();

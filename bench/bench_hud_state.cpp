// The package HUD's creation and layout loading on the recording backend:
// hud_init on the sample data (every file read and scanned, fonts, the city
// record, the free-roam layout, the shader), and loading a layout of 100
// images whose textures sit in an 8 MB bundle.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_device.h"
#include "fx_chunk.h"
#include "fx_fqui.h"
#include "fx_hud_tex.h"
#include "fx_registry.h"
#include "fx_texture.h"
#include "hud/hud.h"

namespace {

void BM_HudInitSample(benchmark::State& state) {
    static const std::string dir = [] {
        std::string d = fx_temp_dir("bench_hud_sample");
        if (!fx_sample_data_write(d)) d.clear();
        return d;
    }();
    if (dir.empty()) {
        state.SkipWithError("sample data not written");
        return;
    }
    for (auto _ : state) {
        hud_state* h = hud_init(dir.c_str());
        if (!h || hud_missing(h)[0]) state.SkipWithError("something missing");
        state.PauseTiming();
        hud_free(&h);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HudInitSample)->Unit(benchmark::kMillisecond);

// The race bundle of 8 MB: a single-race package of 100 image objects and a
// pack of their 100 textures (128 x 128 DXT3) behind a chunk that fills the
// rest and comes first, so every look-up walks past it.
std::string hundred_image_folder() {
    std::string root = fx_temp_dir("bench_hud_layout");
    fx_vrn_package p;
    p.name = std::string("HUD_SingleRace.vrn") + '\0';
    p.file = "HUD_SingleRace.fng";
    std::vector<fx_hud_tex> texs;
    for (int i = 0; i < 100; i++) {
        std::string stem = "BENCH_IMAGE_" + std::to_string(i);
        p.resources.push_back({(uint32_t)i + 1, stem + ".tga", 1});
        fx_vrn_object o;
        o.guid = (uint32_t)i + 1;
        o.name_hash = ha_hash(stem.c_str());
        o.resource = i;
        o.position[0] = (float)(i % 10) * 40 - 200;
        p.objects.push_back(o);
        fx_hud_tex t = fx_hud_tex_dxt(stem, 3, 128, 128, fx_test_rgba(128, 128, i % 4, (uint32_t)i));
        t.key = ha_texture_hash((stem + ".tga").c_str());
        texs.push_back(t);
    }
    const fx_bytes pkg = fx_vrn_package_chunk(fx_vrn_root(p), false, 0);
    // A filler of a multiple of 128 bytes keeps the pack's bytes as they
    // are written behind an empty one.
    auto build = [&](size_t filler) {
        fx_bytes file;
        fx_chunk(&file, 0x00034110u, fx_bytes(filler, 0x5A));
        file.insert(file.end(), pkg.begin(), pkg.end());
        fx_hud_texpack(&file, texs);
        return file;
    };
    size_t rest = build(0).size(), want = (size_t)8 << 20;
    fx_bytes file = build(rest < want ? (want - rest) / 128 * 128 : 0);
    std::string dir = root + "/GLOBAL";
    std::string mk = "mkdir -p '" + dir + "'";
    if (system(mk.c_str()) != 0) return "";
    FILE* f = fopen((dir + "/InGameRace.bun").c_str(), "wb");
    if (!f) return "";
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
    return root;
}

void BM_HudLoadLayout100Images(benchmark::State& state) {
    static const std::string root = hundred_image_folder();
    hud_state* h = root.empty() ? nullptr : hud_init(root.c_str());
    if (!h) {
        state.SkipWithError("no HUD");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        release_layout(h);
        h->layout = HUD_LAYOUT_NONE;
        state.ResumeTiming();
        if (load_layout(h, HUD_LAYOUT_SINGLE) != 1) state.SkipWithError("layout not loaded");
    }
    state.counters["images"] = (double)h->package.resource_count;
    state.counters["file MB"] = (double)h->files[HUD_FILE_RACE].size / (1 << 20);
    hud_free(&h);
}
BENCHMARK(BM_HudLoadLayout100Images)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_run_on_device(argc, argv); }

// The HUD's CPU work at load time: the DXT1 decode of a pack texture
// (MB/s of blocks) and the repack of a 256-glyph font atlas.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "fx_hud_tex.h"
#include "fx_texture.h"
#include "hud/hud_asset.h"
#include "hud/hud_texture.h"

namespace {

// The picture is made and encoded once, outside the timing; an iteration covers the decode and the
// release of its pixels, which belong to the caller.
void BM_HudDxt1Decode(benchmark::State& state) {
    const int w = (int)state.range(0), h = w;
    const fx_bytes rgba = fx_test_rgba(w, h, 1);
    const fx_bytes blocks = fx_dxt_encode(1, rgba.data(), w, h);
    for (auto _ : state) {
        hud_image im;
        if (ha_texture_decode(HA_TEX_FORMAT_DXT1, (uint32_t)w, (uint32_t)h, blocks.data(), blocks.size(), nullptr, 0,
                              &im) != 1)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(im.pixels);
        free(im.pixels);
    }
    // Throughput is in compressed bytes. DXT1 packs 4x4 texels into 8 bytes, so a side of 256
    // means 32,768 bytes here but 65,536 texels in the counter below.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)blocks.size());
    state.counters["Mtexel/s"] =
        benchmark::Counter((double)w * h * (double)state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HudDxt1Decode)->Arg(256)->Arg(1024);

// Finding and decoding one texture among 32 of a pack file.
void BM_HudTextureFind(benchmark::State& state) {
    std::vector<fx_hud_tex> texs;
    for (int i = 0; i < 32; i++)
        texs.push_back(fx_hud_tex_dxt("TEX" + std::to_string(i), 1, 256, 256, fx_test_rgba(256, 256, i % 4)));
    fx_bytes f;
    fx_hud_texpack(&f, texs);
    // The key of the last texture added: a search from the front has 31 others to pass first.
    const uint32_t key = fx_hud_tex_key(texs[31]);
    for (auto _ : state) {
        hud_image im;
        if (ha_texture_find(f.data(), f.size(), key, &im) != 1) state.SkipWithError("not found");
        free(im.pixels);
    }
}
BENCHMARK(BM_HudTextureFind)->Unit(benchmark::kMicrosecond);

void BM_HudGlyphAtlas256(benchmark::State& state) {
    const uint32_t w = 512, h = 512;
    std::vector<uint32_t> picture((size_t)w * h);
    // The product wraps at 32 bits, which is well defined for unsigned values; as the multiplier
    // is odd, no two pixels are equal.
    for (size_t i = 0; i < picture.size(); i++) picture[i] = (uint32_t)i * 2654435761u;
    std::vector<hud_glyph> glyphs(256);
    // A 16 by 16 grid of 32-pixel cells fills the 512x512 picture exactly. Sizes reach at most 22
    // by 24, so glyphs never overlap: glyph 37 is 21 by 20 at (160, 64).
    for (int i = 0; i < 256; i++) {
        hud_glyph& g = glyphs[i];
        g.code = (uint16_t)i;
        g.width = (uint8_t)(10 + i % 13);
        g.height = (uint8_t)(18 + i % 7);
        g.atlas_x = (uint16_t)((i % 16) * 32);
        g.atlas_y = (uint16_t)((i / 16) * 32);
        g.advance = g.width;
    }
    for (auto _ : state) {
        hud_glyph_atlas a;
        if (!ha_glyph_atlas(picture.data(), w, h, glyphs.data(), glyphs.size(), &a)) state.SkipWithError("refused");
        benchmark::DoNotOptimize(a.pixels);
        ha_glyph_atlas_free(&a);
    }
}
BENCHMARK(BM_HudGlyphAtlas256)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();

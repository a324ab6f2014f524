// The HUD's font read, and the atlas repack and glyph quads of whatever it
// accepts, over a small picture.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "hud/hud_asset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> in(data, data + size);
    hud_font f;
    if (!ha_font(in.empty() ? nullptr : in.data(), in.size(), &f)) {
        // A refused font must own no glyphs, since this return skips the free below.
        if (f.glyphs || f.glyph_count) __builtin_trap();
        return 0;
    }
    // The negated comparisons also trap on NaN, which a plain <= 0 would let through.
    if (!(f.scale_x > 0) || !(f.scale_y > 0) || !std::isfinite(f.scale_x)) __builtin_trap();
    static std::vector<uint32_t> picture(256 * 64, 0xFF336699u);
    hud_glyph_atlas a;
    if (ha_glyph_atlas(picture.data(), 256, 64, f.glyphs, f.glyph_count, &a)) {
        if (a.place_count != f.glyph_count || a.width < 256 || a.height < 1 || a.height > 4096) __builtin_trap();
        for (uint64_t i = 0; i < a.place_count; i++) {
            hud_glyph g = f.glyphs[i];
            // Glyphs without a place or without area have no rectangle to check.
            if (!a.places[i].placed || !g.width || !g.height) continue;
            // One spare column and row must remain after each glyph: in a 256 wide atlas, a glyph
            // 10 wide may start at x 245 but not at 246.
            if ((uint32_t)a.places[i].x + g.width + 1 > a.width || (uint32_t)a.places[i].y + g.height + 1 > a.height)
                __builtin_trap();
            // g is a copy, so moving it to its new place leaves the font's own record unchanged.
            g.atlas_x = a.places[i].x;
            g.atlas_y = a.places[i].y;
            hud_glyph_quad q;
            if (ha_glyph_quad(&g, 1.0 / a.width, 1.0 / a.height, 10, 20, 1.5, 1.5, 1, &q) &&
                (q.u1 > 1.0 || q.v1 > 1.0 || q.u0 < 0))
                __builtin_trap();
        }
        ha_glyph_atlas_free(&a);
    }
    free(f.glyphs);
    return 0;
}

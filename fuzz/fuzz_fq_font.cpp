// Font-chunk payloads: an accepted face has sorted glyphs that binary search
// finds, and kerning that stays inside its pairs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ui/fqui_ffont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> in(data, data + size);
    fq_face f;
    char err[64];
    if (!fq_face_parse(&f, in.empty() ? nullptr : in.data(), in.size(), err, sizeof err)) {
        if (f.glyphs || f.kerns) __builtin_trap();
        return 0;
    }
    if (strlen(f.name) > 63 || strlen(f.texture_name) > 63) __builtin_trap();
    for (int32_t i = 0; i < f.glyph_count; i++) {
        const fq_glyph* g = fq_face_glyph(&f, f.glyphs[i].code);
        if (!g || g->code != f.glyphs[i].code) __builtin_trap();
        if (i && f.glyphs[i - 1].code > f.glyphs[i].code) __builtin_trap();
        // With a kerning table, a glyph's pairs lie inside it (without one they are never read).
        if (f.kerns && g->kern_count && (uint32_t)g->kern_first + g->kern_count > f.kern_count) __builtin_trap();
        for (uint32_t next : {0u, 65u, 0xFFFFu}) fq_face_kern(&f, g, next);
    }
    fq_face_free(&f);
    return 0;
}

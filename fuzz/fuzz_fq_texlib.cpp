// Texture packs of an arbitrary bundle into the toolkit's library, then
// every texture decoded and looked up by its key.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/fqui_bundle.h"
#include "ui/fqui_tex.h"

static int visit(void* user, const fq_chunk_info* info) {
    if (info->id != FQ_CHUNK_TEXPACK) return 0;
    char err[64];
    fq_texpack_parse((fq_texlib*)user, info, err, sizeof err);
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> in(data, data + size);
    fq_texlib lib;
    fq_texlib_init(&lib);
    char err[64];
    fq_chunks_walk(in.empty() ? nullptr : in.data(), in.size(), visit, &lib, err, sizeof err);
    fq_texlib_index(&lib);
    for (int i = 0; i < lib.count && i < 64; i++) {
        const fq_texture& t = lib.textures[i];
        int found = fq_texlib_find(&lib, t.key);
        if (found < 0 || found > i || lib.textures[found].key != t.key) __builtin_trap();
        // Decoding is bounded by what the input holds; skip pictures far
        // larger than any the input could describe.
        if (!t.blob && (int64_t)t.width * t.height > (int64_t)(size + 64) * 16) continue;
        const uint8_t* px = fq_texlib_pixels(&lib, i);
        if (px) {
            volatile uint8_t last = px[(size_t)t.width * t.height * 4 - 1];
            (void)last;
            if (fq_texlib_pixels(&lib, i) != px) __builtin_trap();
        }
    }
    fq_texlib_free(&lib);
    return 0;
}

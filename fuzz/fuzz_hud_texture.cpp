// The HUD's texture search on a whole file (the key of "GAUGE" and a key
// from the input's first bytes), and the decoder on the input as pixels
// with a format and a small size from its first bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "hud/hud_texture.h"
#include "ui/fqui_util.h"

static void check(const hud_image& im, int r) {
    if (r == 1) {
        if (!im.pixels || im.width < 1 || im.width > 4096 || im.height < 1 || im.height > 4096) __builtin_trap();
        volatile uint32_t last = im.pixels[(size_t)im.width * im.height - 1];
        (void)last;
    } else if (im.pixels || im.width || r < -2 || r > 1) {
        __builtin_trap();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> in(data, data + size);
    const uint8_t* p = in.empty() ? nullptr : in.data();
    hud_image im;
    int r = ha_texture_find(p, in.size(), fq_hash_upper("GAUGE"), &im);
    check(im, r);
    free(im.pixels);
    if (in.size() >= 4) {
        const uint32_t key = in[0] | in[1] << 8 | in[2] << 16 | (uint32_t)in[3] << 24;
        r = ha_texture_find(p, in.size(), key, &im);
        check(im, r);
        free(im.pixels);
    }
    if (in.size() >= 3) {
        static const uint32_t formats[4] = {HA_TEX_FORMAT_P8, HA_TEX_FORMAT_DXT1, HA_TEX_FORMAT_DXT3, 0x35545844u};
        const uint32_t format = formats[in[0] & 3];
        const uint32_t w = in[1] % 70, h = in[2] % 70;
        const uint64_t rest = in.size() - 3;
        const uint64_t pal = rest / 2;
        r = ha_texture_decode(format, w, h, p + 3 + pal, rest - pal, p + 3, pal, &im);
        check(im, r);
        free(im.pixels);
    }
    return 0;
}

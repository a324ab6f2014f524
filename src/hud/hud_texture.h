// The HUD's own reader of its texture packs: finds one texture by key in a
// whole file and decodes it to RGBA on the CPU (8-bit palette, DXT1, DXT3).
#pragma once
#include <cstdint>

#include "data/kz_texture.h"

// The pack layout is the data layer's (data/kz_texture.h).
enum : uint32_t {
    HA_TEX_FORMAT_P8 = KZ_D3D_P8,
    HA_TEX_FORMAT_DXT1 = KZ_D3D_DXT1,
    HA_TEX_FORMAT_DXT3 = KZ_D3D_DXT3,
};
enum {
    HA_TEX_FORMAT_ROW = KZ_TPK_FORMAT_ROW,
    HA_TEX_FORMAT_ROW_CODE = KZ_TPK_FORMAT_ROW_CODE,
    HA_TEX_PIXEL_ALIGN = KZ_TPK_PIXEL_ALIGN,
    HA_TEX_MAX_SIDE = 4096,
    HA_TEX_PALETTE_MIN = 1024,
    HA_TEX_MAX_DEPTH = 64,
};

struct hud_image {
    uint32_t* pixels;  // width x height RGBA words, top row first; free()
    uint32_t width;
    uint32_t height;
    int32_t format;
};

// 1 found and decoded, 0 not present, -1 damaged or refused, -2 unsupported.
int ha_texture_find(const uint8_t* file, uint64_t size, uint32_t key, hud_image* out);
// 1, -1 (bad sizes, missing data, no memory) or -2 (unsupported format).
int ha_texture_decode(uint32_t format, uint32_t width, uint32_t height, const uint8_t* pixels, uint64_t pixel_bytes,
                      const uint8_t* palette, uint64_t palette_bytes, hud_image* out);

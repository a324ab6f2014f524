// The HUD's own reader of its texture packs: finds one texture by key in a
// whole file and decodes it to RGBA on the CPU (8-bit palette, DXT1, DXT3).
#pragma once
#include <cstdint>

// Pack layout the reader takes; the chunk ids and record size are the data
// layer's (data/kz_texture.h).
enum : uint32_t {
    HA_TEX_FORMAT_P8 = 41u,
    HA_TEX_FORMAT_DXT1 = 0x31545844u,  // "DXT1"
    HA_TEX_FORMAT_DXT3 = 0x33545844u,  // "DXT3"
};
enum {
    HA_TEX_FORMAT_ROW = 32,
    HA_TEX_FORMAT_ROW_CODE = 20,
    HA_TEX_PIXEL_ALIGN = 128,  // pixel base: file offset multiple of this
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

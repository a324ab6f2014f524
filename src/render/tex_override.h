// Texture overrides: DDS files named after texture keys, indexed once from a
// folder tree, that replace the game's textures when they are uploaded.
// Every decision is reported on standard output in lines beginning "TEXOVR".
// Main thread only: uploads go through the rendering interface.
#pragma once
#include <cstdint>

#include "data/kz_texture.h"
#include "rhi/rhi.h"

// DDS header fields that are read (offsets from the start of the file).
enum {
    DDS_MAGIC = 0x20534444u,  // "DDS "
    DDS_OFF_HEADER_SIZE = 4,
    DDS_OFF_FLAGS = 8,
    DDS_OFF_HEIGHT = 12,
    DDS_OFF_WIDTH = 16,
    DDS_OFF_MIP_COUNT = 28,
    DDS_OFF_PF_FLAGS = 80,
    DDS_OFF_FOURCC = 84,
    DDS_OFF_RGB_BITS = 88,
    DDS_OFF_MASK_R = 92,
    DDS_OFF_MASK_G = 96,
    DDS_OFF_MASK_B = 100,
    DDS_OFF_MASK_A = 104,
    DDS_OFF_CAPS2 = 112,
    DDS_OFF_DXGI_FORMAT = 128,
    DDS_OFF_DIMENSION = 132,
    DDS_OFF_ARRAY_SIZE = 140,
    DDS_HEADER_SIZE = 124,
    DDS_DATA = 128,       // pixel data without the DX10 header
    DDS_DATA_DX10 = 148,  // with it
    DDS_FLAG_MIPMAP_COUNT = 0x20000,
    DDS_PF_ALPHA = 0x1,
    DDS_PF_FOURCC = 0x4,
    DDS_PF_RGB = 0x40,
    DDS_CAPS2_CUBE = 0x200,
    DDS_CAPS2_VOLUME = 0x200000,
    DDS_DIMENSION_2D = 3,
};

// Index entry formats.
enum {
    TEXOVR_DXT1 = 1,
    TEXOVR_DXT3 = 3,
    TEXOVR_DXT5 = 5,
    TEXOVR_BGRA = 10,  // 8 bits a channel, blue first in memory
    TEXOVR_RGBA = 11,
};

enum {
    TEXOVR_MAX_LEVELS = 16,
    TEXOVR_PACK_MAX = 31,
    TEXOVR_SCAN_DEPTH = 9,  // folder levels searched, the override folder included
    TEXOVR_MAX_SIZE = 4096,
    TEXOVR_START_CAPACITY = 64,
    TEXOVR_STATE_UNUSED = 0,
    TEXOVR_STATE_USED = 1,
    TEXOVR_STATE_SKIPPED = 2,
    TEXOVR_SAID_NOT_APPLIED = 1,
    TEXOVR_SAID_BUDGET = 2,
};

#define TEXOVR_DEFAULT_BUDGET 0x60000000ll  // 1536 MiB

struct tex_override_entry {
    uint32_t key;
    char pack[TEXOVR_PACK_MAX + 1];  // upper case; empty: every pack
    char* path;                      // owned
    int32_t width, height;           // of level 0
    uint32_t format;                 // TEXOVR_*
    uint32_t has_alpha;
    int32_t level_count;  // 1..16
    uint32_t level_offset[TEXOVR_MAX_LEVELS];
    uint32_t level_size[TEXOVR_MAX_LEVELS];
    uint32_t state;  // TEXOVR_STATE_*
    uint32_t said;   // TEXOVR_SAID_* lines already printed
};

// Builds the index of the folder tree; the number of entries (0 when
// disabled, the folder is null or empty, or nothing was found).
int tex_override_init(const char* folder, int32_t budget_mib);
// The override texture for a game texture about to be uploaded, or 0 when
// the game texture is to be uploaded. pack: where the texture comes from (a
// car, "WHEELS"...), null when unknown. The texture belongs to the caller.
rhi_handle tex_override_upload(uint32_t key, const char* pack, const decoded_texture* texture);
// Prints the statistics line when the index is not empty.
void tex_override_stats(void);
// Frees the index and the live list and clears the counters; the textures
// stay with their owners.
void tex_override_shutdown(void);

// The override first, else upload_tex.
rhi_handle upload_tex_keyed(uint32_t key, const char* pack, const decoded_texture* texture);
// The override first, else upload_tpk_texture_to_gpu.
rhi_handle upload_tpk_keyed(uint32_t key, const char* pack, const decoded_texture* texture);

// Reading the index (tests, the developer UI).
int32_t tex_override_count(void);
const tex_override_entry* tex_override_entries(void);

// The key and pack of an override file name (the last path component):
// "XXXXXXXX[@PACK][_text].dds" with at least 12 characters; pack_out gets
// the upper-case pack or "". 1 when the name matches, else 0.
int tex_override_parse_name(const char* name, uint32_t* key_out, char pack_out[TEXOVR_PACK_MAX + 1]);

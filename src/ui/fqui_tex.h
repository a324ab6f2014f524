// The toolkit's texture library: every texture of the resource set's texture
// packs, indexed by name key and decoded to RGBA8 only when first asked for.
// Records point into the bundle buffers, which must outlive the library.
#pragma once
#include <cstddef>
#include <cstdint>

struct fq_chunk_info;

enum : uint32_t {
    FQ_TPK_KEYS = 0x33310002u,
    FQ_TPK_SLOTS = 0x33310003u,
    FQ_TPK_RECORDS = 0x33310004u,
    FQ_TPK_PIXELS = 0x33320002u,
};
enum {
    FQ_TPK_KEY_ENTRY = 8,
    FQ_TPK_SLOT_ROW = 24,
    FQ_TPK_RECORD = 124,
    FQ_TPK_PIXEL_ALIGN = 128,  // pixel data starts at a multiple of this from the file start
    FQ_TPK_SLOT_TRAILER = 156,
    FQ_TPK_PALETTE_BYTES = 1024,
    // Record fields.
    FQ_TPK_REC_NAME = 12,
    FQ_TPK_REC_NAME_MAX = 23,
    FQ_TPK_REC_KEY = 36,
    FQ_TPK_REC_PIXELS = 48,
    FQ_TPK_REC_PALETTE = 52,
    FQ_TPK_REC_WIDTH = 68,
    FQ_TPK_REC_HEIGHT = 70,
    FQ_TPK_REC_FORMAT = 74,
    FQ_TPK_REC_BYTE77 = 77,
    FQ_TPK_REC_BYTE78 = 78,
    FQ_TPK_INITIAL_CAPACITY = 256,
};
enum {
    FQ_TEX_P8 = 0x08,
    FQ_TEX_BGRA = 0x20,
    FQ_TEX_DXT1 = 0x22,
    FQ_TEX_DXT3 = 0x24,
    FQ_TEX_DXT5 = 0x26,
};

struct fq_texture {
    uint32_t key;
    char path[640];
    char name[32];
    int32_t width;
    int32_t height;
    uint32_t format;
    int32_t byte78;
    uint32_t byte77;
    uint32_t pixel_offset;
    const uint8_t* pixels;  // record form
    uint64_t available;     // bytes from pixels to the pixel data's end
    const uint8_t* palette;
    const uint8_t* blob;  // slot form
    uint64_t blob_size;
    uint32_t slot_word;
    uint8_t* rgba;  // owned, once decoded
    int32_t failed;
};

struct fq_texlib {
    fq_texture* textures;
    int32_t count;
    int32_t capacity;
    int32_t* index;  // texture indices sorted by key, then index
    int32_t index_count;
};

void fq_texlib_init(fq_texlib* lib);
void fq_texlib_free(fq_texlib* lib);
int fq_texpack_parse(fq_texlib* lib, const fq_chunk_info* info, char* err, size_t err_size);
void fq_texlib_index(fq_texlib* lib);
int fq_texlib_find(const fq_texlib* lib, uint32_t key);
const uint8_t* fq_texlib_pixels(fq_texlib* lib, int index);
// Room for one more texture (capacity doubling from 256); null when out of memory.
fq_texture* fq_texlib_append(fq_texlib* lib);

// Pixel bytes a w x h image of the format needs; 0 for unknown formats.
uint64_t fq_tex_bytes(uint32_t format, int w, int h);
int fq_tex_decode(uint32_t format, int w, int h, const uint8_t* data, uint64_t len, const uint8_t* palette,
                  uint8_t* out);

// The game's texture packs: the byte-scan index of the packs in a bundle,
// decoding by key from indexed packs and from a pack's slot table, the DXT
// block decoders and the draw class of a texture.
#pragma once
#include <cstdint>

// One decoded texture. Its holder frees rgb, alpha and blob with free().
struct decoded_texture {
    uint32_t width;
    uint32_t height;
    uint8_t* rgb;    // width x height x 3: R, G, B
    uint8_t* alpha;  // width x height, or null when found fully opaque
    uint8_t* blob;   // copy of the compressed pixel data, or null
    uint32_t blob_bytes;
    uint32_t blob_format;  // 1 DXT1, 3 DXT3, 5 DXT5, 0 none
    int32_t source_format; // 1 DXT1, 3 DXT3, 8 palette, 0 not set
    uint8_t draw_order;
    uint8_t draw_usage;
    uint8_t draw_blend;
    uint8_t draw_wz;
};

struct tpk_index_entry {
    int32_t info_offset;  // payload of the info chunk
    int32_t info_size;
    int32_t data_start;   // first pixel byte after the data chunk's filler
};

// A candidate record of the indexed packs: the key at a name field.
struct tpk_lookup_row {
    uint32_t key;
    int32_t at;  // bundle offset of the name field
};

// The packs of a bundle; the caller frees entries with free(). The rows are
// built by the first kz_tpk_decode_index and freed by kz_tpk_lookup_free.
struct tpk_index {
    tpk_index_entry* entries;
    int32_t count;
    tpk_lookup_row* rows;  // every name-field candidate of the packs, by key then offset
    int32_t row_count;
    int32_t rows_state;    // TPK_ROWS_*
};
enum { TPK_ROWS_NONE = 0, TPK_ROWS_BUILT = 1, TPK_ROWS_SCAN = -1 };

enum tex_mode { KZ_DRAW_OPAQUE = 0, KZ_DRAW_CUTOUT = 1, KZ_DRAW_BLEND = 2, KZ_DRAW_ADD = 3 };

enum {
    KZ_TPK_INFO = 0xB3310000u,
    KZ_TPK_HEADER = 0x33310001u,
    KZ_TPK_KEYS = 0x33310002u,
    KZ_TPK_SLOTS = 0x33310003u,
    KZ_TPK_RECORDS = 0x33310004u,
    KZ_TPK_FORMATS = 0x33310005u,
    KZ_TPK_DATA = 0x33320002u,
};
enum : uint32_t {
    KZ_TPK_PACK = 0xB3300000u,    // one whole pack
    KZ_TPK_PIXELS = 0xB3320000u,  // the container of the pixel data
};
// Format rows (0x33310005) of the HUD's packs: one 32-byte row per record,
// the Direct3D 9 format code at row offset 20.
enum : uint32_t {
    KZ_D3D_P8 = 41u,
    KZ_D3D_DXT1 = 0x31545844u,  // "DXT1"
    KZ_D3D_DXT3 = 0x33545844u,  // "DXT3"
};
enum {
    KZ_TPK_FORMAT_ROW = 32,
    KZ_TPK_FORMAT_ROW_CODE = 20,
    KZ_TPK_PIXEL_ALIGN = 128,  // the pixel base: a file offset multiple of this
};
// Fields of a 124-byte texture record, from its start.
enum {
    KZ_TPK_REC_NAME = 12,        // at most 23 characters
    KZ_TPK_REC_KEY = 36,
    KZ_TPK_REC_PIXEL_OFFSET = 48,    // from the pack's pixel base
    KZ_TPK_REC_PALETTE_OFFSET = 52,  // from the pack's pixel base
    KZ_TPK_REC_STORED_SIZE = 56,
    KZ_TPK_REC_PALETTE_SIZE = 60,
    KZ_TPK_REC_PIXEL_SIZE = 64,
    KZ_TPK_REC_WIDTH = 68,   // u16
    KZ_TPK_REC_HEIGHT = 70,  // u16
    KZ_TPK_REC_FORMAT = 74,  // byte, KZ_TEX_FMT_*
    KZ_TPK_REC_DRAW_ORDER = 81,
    KZ_TPK_REC_DRAW_USAGE = 85,
    KZ_TPK_REC_DRAW_BLEND = 86,
    KZ_TPK_REC_DRAW_WZ = 87,
};
enum {
    KZ_TPK_RECORD_SIZE = 124,
    KZ_TPK_SLOT_SIZE = 24,
    // Fields of a slot-table row.
    KZ_SLOT_KEY = 0,
    KZ_SLOT_OFFSET = 4,    // i32 payload offset in the file
    KZ_SLOT_PACKED = 8,    // i32 payload size
    KZ_SLOT_UNPACKED = 12, // u32 size the payload unpacks to
    KZ_SLOT_TAIL = 16,     // u32 bytes after the pixels
    KZ_SLOT_PAYLOAD_MAX = 0x10000000,  // larger unpacked sizes are refused
    KZ_TEX_FMT_P8 = 0x08,
    KZ_TEX_FMT_BGRA = 0x20,
    KZ_TEX_FMT_DXT1 = 0x22,
    KZ_TEX_FMT_DXT3 = 0x24,
    KZ_TEX_FMT_DXT5 = 0x26,
};

// Indexes every pack of a bundle; returns the number of packs (the index is
// filled even when that is 0).
int32_t kz_tpk_open(tpk_index* out, const uint8_t* bundle, int32_t length);
// Decodes the texture of that key from the first pack, in index order, whose
// record passes the checks. 1 on success, else 0 with out cleared.
int kz_tpk_decode(const uint8_t* bundle, int32_t length, const tpk_index_entry* entries, int32_t count,
                  uint32_t key, decoded_texture* out);
// kz_tpk_decode with the same result, through a key table of the packs built
// on the first call (a pack whose table would be too large is scanned), so
// that decoding every texture of a pack does not rescan it per key. The
// bundle must be the one the index was opened on.
int kz_tpk_decode_index(const uint8_t* bundle, int32_t length, tpk_index* index, uint32_t key, decoded_texture* out);
// Frees the key table (the entries stay).
void kz_tpk_lookup_free(tpk_index* index);
// Lists the record keys of the indexed packs; returns how many.
int kz_tpk_keys(const uint8_t* bundle, const tpk_index_entry* entries, int32_t count, uint32_t* keys, int max);

// The payload of the first slot table of the first info chunk, or null.
const uint8_t* kz_tpk_slots(const uint8_t* file, int32_t length, int32_t* out_size);
// Lists the keys of the slot table's rows; returns how many.
int kz_car_tex_keys(const uint8_t* file, int32_t length, uint32_t* keys, int max);
// Decodes the texture of that key from a slot table's JDLZ or HUFF payload.
int kz_load_car_tex_from_slots(const uint8_t* file, int32_t length, const uint8_t* slots, int32_t slots_size,
                               uint32_t key, decoded_texture* out);
int kz_load_car_tex_by_key(const uint8_t* file, int32_t length, uint32_t key, decoded_texture* out);

// Block decoders: ceil(width / 4) blocks per block row, ceil(height / 4)
// rows; pixels outside width x height are not written. alpha may be null.
void kz_dxt1(const uint8_t* blocks, int width, int height, uint8_t* rgb, uint8_t* alpha);
void kz_dxt3(const uint8_t* blocks, int width, int height, uint8_t* rgb, uint8_t* alpha);
void kz_dxt5(const uint8_t* blocks, int width, int height, uint8_t* rgb, uint8_t* alpha);
// Allocates the planes of out (width and height set), decodes DXT1 into
// them, sets source format 1 and drops a fully opaque alpha plane. 0 with
// the planes null when an allocation fails.
int kz_car_dxt1(const uint8_t* blocks, decoded_texture* out);

int kz_tex_mode(int usage, int blend);
// Frees the planes and the blob and clears the record.
void kz_tex_free(decoded_texture* t);

/*
 * Turns texture packs into a growable array of textures and decodes each image to RGBA8 when its
 * pixels are first requested. fq_texpack_parse gathers a pack's chunk positions through
 * note_chunk, then appends one texture per record or per slot row. fq_texlib_index should follow
 * the last parse: fq_texlib_find uses the sorted index only while its count matches the library's,
 * and scans otherwise. fq_texlib_pixels stores either the decoded image or a failure mark in the
 * texture. The library owns its array, its index and the decoded images, while pixels, palette and
 * blob are borrowed pointers.
 */
#include "ui/fqui_tex.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "data/kz_bytes.h"
#include "data/kz_texture.h"
#include "ui/fqui_bundle.h"
#include "ui/fqui_codec.h"
#include "ui/fqui_util.h"

void fq_texlib_init(fq_texlib* lib) {
    if (lib) memset(lib, 0, sizeof *lib);
}

// Releases the decoded images before the array that holds their pointers. The final clearing
// leaves an empty library, so it can be filled again or freed a second time without harm.
void fq_texlib_free(fq_texlib* lib) {
    if (!lib) return;
    for (int32_t i = 0; i < lib->count; i++) free(lib->textures[i].rgba);
    free(lib->textures);
    free(lib->index);
    memset(lib, 0, sizeof *lib);
}

// The returned pointer holds only until the next append, because realloc may move the array; keep
// an index for anything longer. On failure the existing textures and the count are unchanged.
fq_texture* fq_texlib_append(fq_texlib* lib) {
    if (lib->count == lib->capacity) {
        // Doubling a capacity above half of INT32_MAX would overflow the signed count.
        if (lib->capacity > INT32_MAX / 2) return nullptr;
        int32_t cap = lib->capacity ? lib->capacity * 2 : FQ_TPK_INITIAL_CAPACITY;
        void* p = realloc(lib->textures, (size_t)cap * sizeof(fq_texture));
        if (!p) return nullptr;
        lib->textures = (fq_texture*)p;
        lib->capacity = cap;
    }
    fq_texture* t = &lib->textures[lib->count++];
    memset(t, 0, sizeof *t);
    return t;
}

uint64_t fq_tex_bytes(uint32_t format, int w, int h) {
    if (w <= 0 || h <= 0) return 0;
    // DXT stores whole 4x4 blocks, so each side rounds up: a 5x5 image takes 2x2 blocks, which is
    // 32 bytes as DXT1 and 64 as DXT3 or DXT5.
    uint64_t blocks = (uint64_t)((w + 3) / 4) * (uint64_t)((h + 3) / 4);
    switch (format) {
    case FQ_TEX_P8: return (uint64_t)w * (uint64_t)h;
    case FQ_TEX_BGRA: return (uint64_t)w * (uint64_t)h * 4;
    case FQ_TEX_DXT1: return blocks * 8;
    case FQ_TEX_DXT3:
    case FQ_TEX_DXT5: return blocks * 16;
    default: return 0;
    }
}

// DXT through the game-data layer's block decoders, one block row at a time
// into small planes, then interleaved.
static int decode_dxt(uint32_t format, int w, int h, const uint8_t* data, uint8_t* out) {
    size_t bw = (size_t)(w + 3) / 4, bs = format == FQ_TEX_DXT1 ? 8 : 16;
    // The planes hold at most four pixel rows, the height of one block row, and are reused for
    // each pass of the loop.
    uint8_t* rgb = (uint8_t*)malloc((size_t)w * 4 * 3);
    uint8_t* alpha = (uint8_t*)malloc((size_t)w * 4);
    if (!rgb || !alpha) {
        free(rgb);
        free(alpha);
        return 0;
    }
    for (int y = 0; y < h; y += 4) {
        // The last block row may cover fewer than four image rows. With h = 10 the passes start at
        // y = 0, 4 and 8, and the last one writes 2 rows, so out is not overrun.
        int rows = h - y < 4 ? h - y : 4;
        const uint8_t* blocks = data + (size_t)(y / 4) * bw * bs;
        if (format == FQ_TEX_DXT1) kz_dxt1(blocks, w, rows, rgb, alpha);
        else if (format == FQ_TEX_DXT3) kz_dxt3(blocks, w, rows, rgb, alpha);
        else kz_dxt5(blocks, w, rows, rgb, alpha);
        uint8_t* o = out + (size_t)y * w * 4;
        for (size_t i = 0; i < (size_t)rows * w; i++) {
            o[4 * i] = rgb[3 * i];
            o[4 * i + 1] = rgb[3 * i + 1];
            o[4 * i + 2] = rgb[3 * i + 2];
            o[4 * i + 3] = alpha[i];
        }
    }
    free(rgb);
    free(alpha);
    return 1;
}

// Needs room for w * h * 4 bytes in out. An unknown format is refused here because fq_tex_bytes
// returns 0 for it, so decode_dxt, whose last branch takes whatever is neither DXT1 nor DXT3,
// receives DXT formats only.
int fq_tex_decode(uint32_t format, int w, int h, const uint8_t* data, uint64_t len, const uint8_t* palette,
                  uint8_t* out) {
    uint64_t need = fq_tex_bytes(format, w, h);
    if (w <= 0 || h <= 0 || !data || !out || need == 0 || len < need) return 0;
    size_t n = (size_t)w * (size_t)h;
    if (format == FQ_TEX_P8) {
        if (!palette) return 0;
        for (size_t i = 0; i < n; i++) {
            // An index byte reaches at most entry 255, whose bytes end at 1023, so
            // FQ_TPK_PALETTE_BYTES covers every index. Entries are stored blue first, hence the
            // exchange of bytes 0 and 2.
            const uint8_t* e = palette + 4 * data[i];
            out[4 * i] = e[2], out[4 * i + 1] = e[1], out[4 * i + 2] = e[0], out[4 * i + 3] = e[3];
        }
        return 1;
    }
    if (format == FQ_TEX_BGRA) {
        for (size_t i = 0; i < n; i++) {
            const uint8_t* e = data + 4 * i;
            out[4 * i] = e[2], out[4 * i + 1] = e[1], out[4 * i + 2] = e[0], out[4 * i + 3] = e[3];
        }
        return 1;
    }
    return decode_dxt(format, w, h, data, out);
}

// --- packs --------------------------------------------------------------------

namespace {

// What note_chunk found in one pack, with pointers borrowed from the bundle. The has_ flags tell
// an absent chunk from an empty one: records with an empty key chunk are rejected, while records
// with no key chunk use their own keys.
struct pack_chunks {
    const uint8_t* keys;
    uint64_t key_count;
    bool has_keys;
    const uint8_t* slots;
    uint64_t slot_count;
    const uint8_t* records;
    uint64_t record_count;
    const uint8_t* pixels;
    uint64_t pixel_len;
    bool has_pixels;
};

// Counts come from integer division, so a trailing partial entry is ignored: 250 bytes of records
// count as 2. A later chunk with the same id replaces what an earlier one noted.
int note_chunk(void* user, const fq_chunk_info* info) {
    pack_chunks* pc = (pack_chunks*)user;
    switch (info->id) {
    case FQ_TPK_KEYS:
        pc->keys = info->payload;
        pc->key_count = info->size / FQ_TPK_KEY_ENTRY;
        pc->has_keys = true;
        return 1;
    case FQ_TPK_SLOTS:
        pc->slots = info->payload;
        pc->slot_count = info->size / FQ_TPK_SLOT_ROW;
        return 1;
    case FQ_TPK_RECORDS:
        pc->records = info->payload;
        pc->record_count = info->size / FQ_TPK_RECORD;
        return 1;
    case FQ_TPK_PIXELS: {
        uint64_t start = (uint64_t)(info->payload - info->base);
        uint64_t end = start + info->size;
        // Alignment is measured from the bundle's base, not from the payload. A payload starting
        // at 300 has its pixels at 384, and offsets in the records count from there.
        uint64_t aligned = (start + FQ_TPK_PIXEL_ALIGN - 1) / FQ_TPK_PIXEL_ALIGN * FQ_TPK_PIXEL_ALIGN;
        // Without this clamp, a chunk that ends inside its own padding would make end - aligned
        // wrap to a huge length.
        if (aligned > end) aligned = end;
        pc->pixels = info->base + aligned;
        pc->pixel_len = end - aligned;
        pc->has_pixels = true;
        return 1;
    }
    default: return 0;
    }
}

void take_record(fq_texture* t, const uint8_t* r) {
    memcpy(t->name, r + FQ_TPK_REC_NAME, FQ_TPK_REC_NAME_MAX);
    // The stored name may fill all 23 bytes with no terminator, so one is written after them.
    t->name[FQ_TPK_REC_NAME_MAX] = 0;
    t->key = kz_rd_u32(r + FQ_TPK_REC_KEY);
    t->pixel_offset = kz_rd_u32(r + FQ_TPK_REC_PIXELS);
    t->width = kz_rd_u16(r + FQ_TPK_REC_WIDTH);
    t->height = kz_rd_u16(r + FQ_TPK_REC_HEIGHT);
    t->format = r[FQ_TPK_REC_FORMAT];
    t->byte77 = r[FQ_TPK_REC_BYTE77];
    t->byte78 = r[FQ_TPK_REC_BYTE78];
}

// Points the texture at its pixels and palette, or marks it failed.
void place_record(fq_texture* t, const uint8_t* r, const pack_chunks* pc) {
    // Comparing the remaining length with need, rather than adding off and need, cannot wrap. With
    // 1000 pixel bytes and an offset of 900, only 100 remain, so an image needing 256 is marked
    // failed.
    uint64_t need = fq_tex_bytes(t->format, t->width, t->height);
    uint64_t off = t->pixel_offset;
    if (off >= pc->pixel_len || need == 0 || pc->pixel_len - off < need) {
        t->failed = 1;
        return;
    }
    t->pixels = pc->pixels + off;
    t->available = pc->pixel_len - off;
    if (t->format == FQ_TEX_P8) {
        // A P8 image cannot be shown without its full palette, so a palette out of range also
        // withdraws the pixel pointer set just above.
        uint64_t pal = kz_rd_u32(r + FQ_TPK_REC_PALETTE);
        if (pal >= pc->pixel_len || pc->pixel_len - pal < FQ_TPK_PALETTE_BYTES) {
            t->pixels = nullptr;
            t->available = 0;
            t->failed = 1;
            return;
        }
        t->palette = pc->pixels + pal;
    }
}

}  // namespace

// Records take precedence; slots are read only when there are none. A texture with a bad range is
// appended with failed set and the parse still succeeds, whereas a structural error or lack of
// memory returns 0 and leaves the textures appended so far in the library.
int fq_texpack_parse(fq_texlib* lib, const fq_chunk_info* info, char* err, size_t err_size) {
    if (!lib || !info) return 0;
    pack_chunks pc = {};
    if (!fq_chunks_walk_in(info->base, info->base_len, info->payload, info->size, note_chunk, &pc, err, err_size))
        return 0;
    if (pc.record_count > 0) {
        if (!pc.has_pixels) {
            fq_err_set(err, err_size, "%s", "texpack: no pixel data chunk");
            return 0;
        }
        if (pc.has_keys && pc.key_count != pc.record_count) {
            fq_err_set(err, err_size, "%s", "texpack: key list and record count differ");
            return 0;
        }
        for (uint64_t i = 0; i < pc.record_count; i++) {
            fq_texture* t = fq_texlib_append(lib);
            if (!t) {
                fq_err_set(err, err_size, "%s", "texpack: out of memory");
                return 0;
            }
            const uint8_t* r = pc.records + i * FQ_TPK_RECORD;
            take_record(t, r);
            // Entry i of the key list belongs to record i, which is why the counts had to match,
            // and it overrides the key stored in the record.
            if (pc.has_keys) t->key = kz_rd_u32(pc.keys + i * FQ_TPK_KEY_ENTRY);
            place_record(t, r, &pc);
        }
        return 1;
    }
    if (pc.slot_count > 0) {
        for (uint64_t i = 0; i < pc.slot_count; i++) {
            fq_texture* t = fq_texlib_append(lib);
            if (!t) {
                fq_err_set(err, err_size, "%s", "texpack: out of memory");
                return 0;
            }
            const uint8_t* s = pc.slots + i * FQ_TPK_SLOT_ROW;
            t->key = kz_rd_u32(s);
            t->slot_word = kz_rd_u32(s + 12);
            uint64_t off = kz_rd_u32(s + 4), size = kz_rd_u32(s + 8);
            // Slot offsets count from the bundle's base, unlike record offsets, which count from
            // the aligned pixel data.
            if (!kz_in_range((int64_t)off, (int64_t)size, (int64_t)info->base_len)) {
                t->failed = 1;
                continue;
            }
            t->blob = info->base + off;
            t->blob_size = size;
        }
        return 1;
    }
    fq_err_set(err, err_size, "%s", "texpack: pack has neither records nor slots");
    return 0;
}

void fq_texlib_index(fq_texlib* lib) {
    if (!lib) return;
    free(lib->index);
    lib->index = nullptr;
    lib->index_count = 0;
    if (lib->count == 0) return;
    int32_t* idx = (int32_t*)malloc((size_t)lib->count * sizeof(int32_t));
    if (!idx) return;  // lookups scan instead
    for (int32_t i = 0; i < lib->count; i++) idx[i] = i;
    const fq_texture* t = lib->textures;
    // Equal keys are ordered by texture index, so the search finds the earliest one, as the linear
    // scan does. Keys 9, 4, 9 give the order 1, 0, 2, and looking up 9 returns texture 0.
    std::sort(idx, idx + lib->count, [t](int32_t a, int32_t b) { return t[a].key != t[b].key ? t[a].key < t[b].key : a < b; });
    lib->index = idx;
    lib->index_count = lib->count;
}

// Returns a texture index, or -1 when the key is absent. Only the counts are compared to judge the
// index, so a key changed in place needs another fq_texlib_index call.
int fq_texlib_find(const fq_texlib* lib, uint32_t key) {
    if (!lib) return -1;
    // An index built before later textures were added is no index at all.
    if (!lib->index || lib->index_count != lib->count) {
        for (int32_t i = 0; i < lib->count; i++)
            if (lib->textures[i].key == key) return i;
        return -1;
    }
    // Lower-bound search: it ends on the first position whose key is not below the wanted one,
    // which may be one past the end, hence the range test before the final comparison.
    int32_t lo = 0, hi = lib->index_count;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (lib->textures[lib->index[mid]].key < key) lo = mid + 1;
        else hi = mid;
    }
    return lo < lib->index_count && lib->textures[lib->index[lo]].key == key ? lib->index[lo] : -1;
}

// Unpacks a slot's blob, whose image data comes first and whose last FQ_TPK_SLOT_TRAILER bytes use
// the same field offsets as a record. Width, height and format stay zero for a slot texture until
// this has run. The caller owns the returned buffer.
static const uint8_t* decode_slot(fq_texture* t) {
    uint8_t* raw = nullptr;
    size_t raw_len = 0;
    char err[64];
    if (fq_decompress(t->blob, (size_t)t->blob_size, &raw, &raw_len, err, sizeof err) != 1) return nullptr;
    uint8_t* rgba = nullptr;
    if (raw_len >= FQ_TPK_SLOT_TRAILER) {
        uint64_t body = raw_len - FQ_TPK_SLOT_TRAILER;
        const uint8_t* r = raw + body;
        t->width = kz_rd_u16(r + FQ_TPK_REC_WIDTH);
        t->height = kz_rd_u16(r + FQ_TPK_REC_HEIGHT);
        t->format = r[FQ_TPK_REC_FORMAT];
        t->byte77 = r[FQ_TPK_REC_BYTE77];
        t->byte78 = r[FQ_TPK_REC_BYTE78];
        uint64_t need = fq_tex_bytes(t->format, t->width, t->height);
        const uint8_t* palette = nullptr;
        uint64_t pal = kz_rd_u32(r + FQ_TPK_REC_PALETTE);
        // The palette offset counts from the start of the unpacked data. Out of range it leaves
        // the palette null, which makes only P8 decoding fail.
        if (pal < raw_len && raw_len - pal >= FQ_TPK_PALETTE_BYTES) palette = raw + pal;
        if (need && body >= need) {
            rgba = (uint8_t*)malloc((size_t)t->width * t->height * 4);
            if (rgba && !fq_tex_decode(t->format, t->width, t->height, raw, body, palette, rgba)) {
                free(rgba);
                rgba = nullptr;
            }
        }
    }
    free(raw);
    return rgba;
}

// The result belongs to the library and stays valid until fq_texlib_free; later appends may move
// the texture entries but not the decoded images.
const uint8_t* fq_texlib_pixels(fq_texlib* lib, int index) {
    if (!lib || index < 0 || index >= lib->count) return nullptr;
    fq_texture* t = &lib->textures[index];
    if (t->rgba) return t->rgba;
    if (t->failed) return nullptr;
    uint8_t* rgba = nullptr;
    if (t->blob) {
        rgba = (uint8_t*)decode_slot(t);
    } else if (t->pixels && t->width > 0 && t->height > 0) {
        rgba = (uint8_t*)malloc((size_t)t->width * t->height * 4);
        if (rgba && !fq_tex_decode(t->format, t->width, t->height, t->pixels, t->available, t->palette, rgba)) {
            free(rgba);
            rgba = nullptr;
        }
    }
    if (!rgba) {
        // Every failure, a refused allocation included, is remembered, so later calls return null
        // at once instead of decoding again.
        t->failed = 1;
        return nullptr;
    }
    t->rgba = rgba;
    return rgba;
}

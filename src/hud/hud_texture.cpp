// The HUD's texture-pack search and CPU decode. The search reads the file in
// place and decodes only the texture it finds.
#include "hud/hud_texture.h"

#include <cstdlib>
#include <cstring>

#include "data/kz_bytes.h"
#include "data/kz_texture.h"

// ---------------------------------------------------------------------------
// Decoding

static int decode_palette(uint32_t w, uint32_t h, const uint8_t* px, const uint8_t* pal, uint32_t* out) {
    const uint64_t n = (uint64_t)w * h;
    for (uint64_t i = 0; i < n; i++) {
        const uint8_t* e = pal + 4u * px[i];
        // Palette entries are stored blue, green, red, alpha, and the output word has red in its
        // low byte. Bytes 10 20 30 FF (hex) become 0xFF102030.
        out[i] = (uint32_t)e[2] | (uint32_t)e[1] << 8 | (uint32_t)e[0] << 16 | (uint32_t)e[3] << 24;
    }
    return 1;
}

// Decodes one block row at a time into small planes and interleaves them,
// so the temporary memory stays a few rows of the image.
static int decode_dxt(bool dxt3, uint32_t w, uint32_t h, const uint8_t* blocks, uint32_t* out) {
    // Partial blocks count as whole ones: a width of 6 gives 2 blocks, so a block row takes 16
    // bytes in DXT1 and 32 in DXT3.
    const uint64_t bw = (w + 3) / 4, bs = dxt3 ? 16 : 8;
    uint8_t* rgb = (uint8_t*)malloc((size_t)w * 4 * 3);
    uint8_t* alpha = (uint8_t*)malloc((size_t)w * 4);
    if (!rgb || !alpha) {
        free(rgb);
        free(alpha);
        return 0;
    }
    for (uint32_t by = 0; by * 4 < h; by++) {
        // The last block row may be cut short: with a height of 10, the third one yields 2 rows.
        // Decoding 4 there would write past the end of out.
        const uint32_t rows = h - by * 4 < 4 ? h - by * 4 : 4;
        const uint8_t* row = blocks + by * bw * bs;
        if (dxt3)
            kz_dxt3(row, (int)w, (int)rows, rgb, alpha);
        else
            kz_dxt1(row, (int)w, (int)rows, rgb, alpha);
        uint32_t* o = out + (uint64_t)by * 4 * w;
        const uint64_t n = (uint64_t)rows * w;
        for (uint64_t i = 0; i < n; i++)
            o[i] = (uint32_t)rgb[3 * i] | (uint32_t)rgb[3 * i + 1] << 8 | (uint32_t)rgb[3 * i + 2] << 16 |
                   (uint32_t)alpha[i] << 24;
    }
    free(rgb);
    free(alpha);
    return 1;
}

// Clears out before any check, so a refusal leaves a null pixel pointer. The byte counts are
// tested before decoding because the decoders themselves do no bounds checks on palette or pixel
// indices.
int ha_texture_decode(uint32_t format, uint32_t width, uint32_t height, const uint8_t* pixels, uint64_t pixel_bytes,
                      const uint8_t* palette, uint64_t palette_bytes, hud_image* out) {
    if (!out) return -1;
    *out = {};
    if (width < 1 || width > HA_TEX_MAX_SIDE || height < 1 || height > HA_TEX_MAX_SIDE || !pixels) return -1;
    const uint64_t n = (uint64_t)width * height;
    // A 6 x 10 image takes 2 x 3 = 6 blocks, so at least 48 bytes in DXT1 or 96 in DXT3.
    const uint64_t blocks = ((uint64_t)height + 3) / 4 * (((uint64_t)width + 3) / 4);
    if (format == HA_TEX_FORMAT_P8) {
        // The minimum of 1024 bytes is 256 entries of 4, so whatever index a pixel byte holds
        // stays inside the palette.
        if (!palette || palette_bytes < HA_TEX_PALETTE_MIN || pixel_bytes < n) return -1;
    } else if (format == HA_TEX_FORMAT_DXT1) {
        if (pixel_bytes < blocks * 8) return -1;
    } else if (format == HA_TEX_FORMAT_DXT3) {
        if (pixel_bytes < blocks * 16) return -1;
    } else {
        return -2;
    }
    // The side limit of 4096 caps this at 64 MiB, so the size cannot overflow.
    uint32_t* px = (uint32_t*)malloc((size_t)n * 4);
    if (!px) return -1;
    int ok = format == HA_TEX_FORMAT_P8 ? decode_palette(width, height, pixels, palette, px)
                                        : decode_dxt(format == HA_TEX_FORMAT_DXT3, width, height, pixels, px);
    if (!ok) {
        free(px);
        return -1;
    }
    *out = {px, width, height, (int32_t)format};
    return 1;
}

// ---------------------------------------------------------------------------
// Search

namespace {
// The end is exclusive, and found separates an empty payload from a leaf that was not met.
struct span {
    uint64_t start, end;  // payload, from the file's start
    bool found;
};
struct pack_leaves {
    span records, formats, pixels;
    bool damaged;
};
struct search {
    const uint8_t* file;
    uint64_t size;
    uint32_t key;
    hud_image* out;
};
}  // namespace

// A second leaf of the same kind marks the pack damaged, since it would be unclear which one the
// records refer to.
static void take_leaf(span* s, uint64_t start, uint64_t end, pack_leaves* pl) {
    if (s->found) pl->damaged = true;
    *s = {start, end, true};
}

// Collects the three leaves of one pack; anything malformed marks it damaged.
static void leaves(const search* s, uint64_t start, uint64_t end, int depth, pack_leaves* pl) {
    if (depth >= HA_TEX_MAX_DEPTH) {
        pl->damaged = true;
        return;
    }
    uint64_t pos = start;
    while (pos < end && !pl->damaged) {
        // A chunk header is 8 bytes, id then payload size. This test also keeps the subtraction in
        // the size check below from wrapping.
        if (end - pos < 8) {
            pl->damaged = true;
            return;
        }
        const uint32_t id = kz_rd_u32(s->file + pos);
        const uint64_t n = kz_rd_u32(s->file + pos + 4);
        if (n > end - pos - 8) {
            pl->damaged = true;
            return;
        }
        const uint64_t ps = pos + 8, pe = ps + n;
        if (id == KZ_TPK_RECORDS)
            take_leaf(&pl->records, ps, pe, pl);
        else if (id == KZ_TPK_FORMATS)
            take_leaf(&pl->formats, ps, pe, pl);
        else if (id == KZ_TPK_DATA)
            take_leaf(&pl->pixels, ps, pe, pl);
        else if (id & 0x80000000u)
            leaves(s, ps, pe, depth + 1, pl);
        // Leaves with other ids are stepped over without being treated as damage.
        pos = pe;
    }
}

// One pack: 1 decoded, 0 not here, negative a damaged pack or a refusal.
static int try_pack(const search* s, uint64_t start, uint64_t end, int depth) {
    pack_leaves pl = {};
    leaves(s, start, end, depth, &pl);
    if (pl.damaged) return -1;
    if (!pl.records.found || !pl.formats.found || !pl.pixels.found) return 0;
    const uint64_t rec_bytes = pl.records.end - pl.records.start, fmt_bytes = pl.formats.end - pl.formats.start;
    // Record i and format row i describe the same texture, so both leaves must hold whole rows and
    // equal counts.
    if (rec_bytes % KZ_TPK_RECORD_SIZE || fmt_bytes % HA_TEX_FORMAT_ROW) return -1;
    const uint64_t count = rec_bytes / KZ_TPK_RECORD_SIZE;
    if (count != fmt_bytes / HA_TEX_FORMAT_ROW) return -1;
    // Rounds the pixel start up to the alignment, measured from the file's start: with an
    // alignment of 16, 100 would become 112. The pixel and palette offsets count from this base,
    // not from the payload's start.
    const uint64_t base = (pl.pixels.start + HA_TEX_PIXEL_ALIGN - 1) / HA_TEX_PIXEL_ALIGN * HA_TEX_PIXEL_ALIGN;
    if (base > pl.pixels.end) return -1;
    for (uint64_t i = 0; i < count; i++) {
        const uint8_t* r = s->file + pl.records.start + i * KZ_TPK_RECORD_SIZE;
        // The first record with the key settles the pack's result, even when its data is then
        // refused.
        if (kz_rd_u32(r + KZ_TPK_REC_KEY) != s->key) continue;
        const uint32_t w = kz_rd_u16(r + KZ_TPK_REC_WIDTH), h = kz_rd_u16(r + KZ_TPK_REC_HEIGHT);
        const uint64_t pix_off = kz_rd_u32(r + KZ_TPK_REC_PIXEL_OFFSET);
        const uint64_t pal_off = kz_rd_u32(r + KZ_TPK_REC_PALETTE_OFFSET);
        const uint64_t stored = kz_rd_u32(r + KZ_TPK_REC_STORED_SIZE);
        const uint64_t pal_size = kz_rd_u32(r + KZ_TPK_REC_PALETTE_SIZE);
        const uint64_t pix_size = kz_rd_u32(r + KZ_TPK_REC_PIXEL_SIZE);
        const uint32_t code =
            kz_rd_u32(s->file + pl.formats.start + i * HA_TEX_FORMAT_ROW + HA_TEX_FORMAT_ROW_CODE);
        const int64_t avail = (int64_t)(pl.pixels.end - base);
        // stored covers pix_size and the stored range must fit after base, so the pix_size bytes
        // handed to the decoder lie within the pixel leaf. The palette range is checked the same
        // way.
        if (w == 0 || h == 0 || stored < pix_size || !kz_in_range((int64_t)pix_off, (int64_t)stored, avail) ||
            !kz_in_range((int64_t)pal_off, (int64_t)pal_size, avail))
            return -1;
        if (code == HA_TEX_FORMAT_P8 && pix_size != (uint64_t)w * h) return -1;
        const uint8_t* b = s->file + base;
        return ha_texture_decode(code, w, h, b + pix_off, pix_size, b + pal_off, pal_size, s->out);
    }
    return 0;
}

// Walks sibling chunks and descends into containers, marked by the id's top bit. A decoded texture
// ends the search at once. A negative result from a child is remembered while the walk continues,
// so a damaged pack does not hide a good one later in the file.
static int scan(const search* s, uint64_t start, uint64_t end, int depth) {
    if (depth >= HA_TEX_MAX_DEPTH) return -1;
    int result = 0;
    uint64_t pos = start;
    while (pos < end) {
        // A clean end is no damage; a stub of a header is.
        if (end - pos < 8) return result ? result : -1;
        const uint32_t id = kz_rd_u32(s->file + pos);
        const uint64_t n = kz_rd_u32(s->file + pos + 4);
        // With an impossible size the next header cannot be located, so this level is abandoned.
        if (n > end - pos - 8) return -1;
        const uint64_t ps = pos + 8, pe = ps + n;
        int r = 0;
        if (id == KZ_TPK_PACK)
            r = try_pack(s, ps, pe, depth + 1);
        else if (id & 0x80000000u)
            r = scan(s, ps, pe, depth + 1);
        if (r == 1) return 1;
        if (r < 0) result = r;
        pos = pe;
    }
    return result;
}

// A null file of size 0 counts as empty and gives 0, not present; a null file with a size is an
// error. On 1 the caller owns out->pixels.
int ha_texture_find(const uint8_t* file, uint64_t size, uint32_t key, hud_image* out) {
    if (!out) return -1;
    *out = {};
    if (!file) return size ? -1 : 0;
    search s = {file, size, key, out};
    return scan(&s, 0, size, 0);
}

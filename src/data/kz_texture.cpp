#include "data/kz_texture.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "data/kz_bytes.h"
#include "data/kz_compress.h"

// ---------------------------------------------------------------------------
// DXT blocks

// The block decoders store pixels as little-endian words.
static_assert(std::endian::native == std::endian::little, "little-endian host expected");

// Block bytes of a w x h level, partial blocks at the right and bottom edges
// counted whole.
static inline uint64_t dxt_bytes(uint64_t w, uint64_t h, uint64_t block) {
    return ((w + 3) / 4) * ((h + 3) / 4) * block;
}

static inline void expand565(uint32_t c, uint32_t* r, uint32_t* g, uint32_t* b) {
    uint32_t r5 = (c >> 11) & 31, g6 = (c >> 5) & 63, b5 = c & 31;
    *r = (r5 << 3) | (r5 >> 2);
    *g = (g6 << 2) | (g6 >> 4);
    *b = (b5 << 3) | (b5 >> 2);
}

// The four colours of a colour block as R | G << 8 | B << 16 | A << 24.
static inline void dxt_palette(const uint8_t* cb, bool always_four, uint32_t pal[4]) {
    uint32_t c0 = kz_rd_u16(cb), c1 = kz_rd_u16(cb + 2);
    uint32_t r0, g0, b0, r1, g1, b1;
    expand565(c0, &r0, &g0, &b0);
    expand565(c1, &r1, &g1, &b1);
    pal[0] = r0 | g0 << 8 | b0 << 16 | 0xFF000000u;
    pal[1] = r1 | g1 << 8 | b1 << 16 | 0xFF000000u;
    if (always_four || c0 > c1) {
        pal[2] = (2 * r0 + r1) / 3 | ((2 * g0 + g1) / 3) << 8 | ((2 * b0 + b1) / 3) << 16 | 0xFF000000u;
        pal[3] = (r0 + 2 * r1) / 3 | ((g0 + 2 * g1) / 3) << 8 | ((b0 + 2 * b1) / 3) << 16 | 0xFF000000u;
    } else {
        pal[2] = (r0 + r1) / 2 | ((g0 + g1) / 2) << 8 | ((b0 + b1) / 2) << 16 | 0xFF000000u;
        pal[3] = 0;
    }
}

// The 16 alphas of a block, row by row, 4 per u32 (pixel 0 in the low byte).
template <int KIND>
static inline void dxt_alpha(const uint8_t* blk, uint32_t rows[4]) {
    if (KIND == 3) {
        for (int y = 0; y < 4; y++) {
            uint32_t lo = blk[2 * y], hi = blk[2 * y + 1];
            rows[y] = ((lo & 0x0F) | (lo >> 4) << 8 | (hi & 0x0F) << 16 | (hi >> 4) << 24) * 17;
        }
        return;
    }
    uint32_t a0 = blk[0], a1 = blk[1];
    uint8_t t[8] = {(uint8_t)a0, (uint8_t)a1};
    if (a0 > a1) {
        for (uint32_t i = 1; i < 7; i++) t[i + 1] = (uint8_t)(((7 - i) * a0 + i * a1) / 7);
    } else {
        for (uint32_t i = 1; i < 5; i++) t[i + 1] = (uint8_t)(((5 - i) * a0 + i * a1) / 5);
        t[6] = 0;
        t[7] = 255;
    }
    uint64_t bits = (uint64_t)kz_rd_u32(blk + 2) | (uint64_t)kz_rd_u16(blk + 6) << 32;
    for (int y = 0; y < 4; y++) {
        uint32_t b = (uint32_t)(bits >> (12 * y));
        rows[y] = (uint32_t)t[b & 7] | (uint32_t)t[(b >> 3) & 7] << 8 | (uint32_t)t[(b >> 6) & 7] << 16 |
                  (uint32_t)t[(b >> 9) & 7] << 24;
    }
}

// One block into the planes; rows and cols clip it at the picture's edges.
// kind 1 DXT1, 3 DXT3, 5 DXT5.
template <int KIND>
static inline void dxt_block_generic(const uint8_t* blk, uint8_t* rgb, uint8_t* alpha, size_t w, size_t px0,
                                     size_t rows, size_t cols) {
    const uint8_t* cb = KIND == 1 ? blk : blk + 8;
    uint32_t pal[4];
    dxt_palette(cb, KIND != 1, pal);
    const uint32_t idx = kz_rd_u32(cb + 4);
    uint32_t arow[4] = {0, 0, 0, 0};
    if (KIND != 1 && alpha) dxt_alpha<KIND>(blk, arow);
    for (size_t y = 0; y < rows; y++) {
        const size_t px = px0 + y * w;
        uint8_t* o = rgb + px * 3;
        const uint32_t row = idx >> (8 * y);
        for (size_t x = 0; x < cols; x++) {
            uint32_t c = pal[(row >> (2 * x)) & 3];
            o[3 * x] = (uint8_t)c;
            o[3 * x + 1] = (uint8_t)(c >> 8);
            o[3 * x + 2] = (uint8_t)(c >> 16);
            if (alpha) alpha[px + x] = (uint8_t)(KIND == 1 ? c >> 24 : arow[y] >> (8 * x));
        }
    }
}

template <int KIND>
static void dxt_image_generic(const uint8_t* blocks, size_t w, size_t h, uint8_t* rgb, uint8_t* alpha) {
    const size_t bw = (w + 3) / 4, bh = (h + 3) / 4, bs = KIND == 1 ? 8 : 16;
    for (size_t by = 0; by < bh; by++) {
        const size_t rows = h - by * 4 < 4 ? h - by * 4 : 4;
        for (size_t bx = 0; bx < bw; bx++) {
            const size_t cols = w - bx * 4 < 4 ? w - bx * 4 : 4;
            dxt_block_generic<KIND>(blocks + (by * bw + bx) * bs, rgb, alpha, w, by * 4 * w + bx * 4, rows, cols);
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define KZ_HAVE_SSSE3 1
#include <immintrin.h>

// For each index byte of a block row: the shuffle that turns the block's
// palette (four colours of R, G, B, A) into that row's four pixels as 12
// bytes of R, G, B followed by their 4 alpha bytes.
struct dxt_shuffle_table {
    alignas(16) uint8_t m[256][16];
};
static constexpr dxt_shuffle_table make_dxt_shuffles() {
    dxt_shuffle_table t{};
    for (int r = 0; r < 256; r++) {
        for (int j = 0; j < 12; j++) t.m[r][j] = (uint8_t)(((r >> (2 * (j / 3))) & 3) * 4 + j % 3);
        for (int x = 0; x < 4; x++) t.m[r][12 + x] = (uint8_t)(((r >> (2 * x)) & 3) * 4 + 3);
    }
    return t;
}
static constexpr dxt_shuffle_table DXT_SHUFFLES = make_dxt_shuffles();

// The four colours of a colour block as 16 bytes R, G, B, A, computed in
// 16-bit lanes exactly as dxt_palette does (x / 3 is (x * 21846) >> 16 for
// every x up to 765).
__attribute__((target("ssse3"))) static inline __m128i dxt_palette_sse(const uint8_t* cb, bool always_four) {
    const uint16_t c0 = kz_rd_u16(cb), c1 = kz_rd_u16(cb + 2);
    const __m128i v = _mm_set_epi16(0, (short)c1, (short)c1, (short)c1, 0, (short)c0, (short)c0, (short)c0);
    // Each field moved to the top of its lane and masked, then widened to
    // 8 bits by copying its top bits down.
    const __m128i top = _mm_and_si128(_mm_mullo_epi16(v, _mm_set_epi16(0, 2048, 32, 1, 0, 2048, 32, 1)),
                                      _mm_set_epi16(0, (short)0xF800, (short)0xFC00, (short)0xF800, 0, (short)0xF800,
                                                    (short)0xFC00, (short)0xF800));
    const __m128i e = _mm_or_si128(_mm_mulhi_epu16(top, _mm_set1_epi16(256)),
                                   _mm_mulhi_epu16(top, _mm_set_epi16(0, 8, 4, 8, 0, 8, 4, 8)));
    const __m128i swapped = _mm_shuffle_epi32(e, 0x4E);
    __m128i p23;
    const bool four = always_four || c0 > c1;
    if (four) {
        p23 = _mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(e, e), swapped), _mm_set1_epi16(21846));
    } else {
        p23 = _mm_and_si128(_mm_srli_epi16(_mm_add_epi16(e, swapped), 1), _mm_set_epi32(0, 0, -1, -1));
    }
    const __m128i pal = _mm_packus_epi16(e, p23);
    const __m128i opaque = four ? _mm_set1_epi32((int)0xFF000000u) : _mm_set_epi32(0, (int)0xFF000000u,
                                                                                    (int)0xFF000000u, (int)0xFF000000u);
    return _mm_or_si128(pal, opaque);
}

template <int KIND>
__attribute__((target("ssse3"))) static void dxt_image_ssse3(const uint8_t* blocks, size_t w, size_t h, uint8_t* rgb,
                                                             uint8_t* alpha) {
    const size_t bw = (w + 3) / 4, bh = (h + 3) / 4, bs = KIND == 1 ? 8 : 16;
    for (size_t by = 0; by < bh; by++) {
        const size_t rows = h - by * 4 < 4 ? h - by * 4 : 4;
        for (size_t bx = 0; bx < bw; bx++) {
            const uint8_t* blk = blocks + (by * bw + bx) * bs;
            const size_t px0 = by * 4 * w + bx * 4;
            const size_t cols = w - bx * 4 < 4 ? w - bx * 4 : 4;
            if (rows < 4 || cols < 4) {
                dxt_block_generic<KIND>(blk, rgb, alpha, w, px0, rows, cols);
                continue;
            }
            const uint8_t* cb = KIND == 1 ? blk : blk + 8;
            const __m128i pal = dxt_palette_sse(cb, KIND != 1);
            const uint32_t idx = kz_rd_u32(cb + 4);
            uint32_t arow[4];
            if (KIND != 1 && alpha) dxt_alpha<KIND>(blk, arow);
            for (size_t y = 0; y < 4; y++) {
                const size_t px = px0 + y * w;
                const __m128i m = _mm_load_si128((const __m128i*)DXT_SHUFFLES.m[(idx >> (8 * y)) & 0xFF]);
                const __m128i p = _mm_shuffle_epi8(pal, m);
                _mm_storel_epi64((__m128i*)(rgb + px * 3), p);
                uint32_t tail = (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(p, 8));
                memcpy(rgb + px * 3 + 8, &tail, 4);
                if (!alpha) continue;
                uint32_t a = KIND == 1 ? (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(p, 12)) : arow[y];
                memcpy(alpha + px, &a, 4);
            }
        }
    }
}
#endif

template <int KIND>
static void dxt_decode(const uint8_t* blocks, int width, int height, uint8_t* rgb, uint8_t* alpha) {
    if (!blocks || !rgb || width <= 0 || height <= 0) return;
#ifdef KZ_HAVE_SSSE3
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        dxt_image_ssse3<KIND>(blocks, (size_t)width, (size_t)height, rgb, alpha);
        return;
    }
#endif
    dxt_image_generic<KIND>(blocks, (size_t)width, (size_t)height, rgb, alpha);
}

void kz_dxt1(const uint8_t* blocks, int width, int height, uint8_t* rgb, uint8_t* alpha) {
    dxt_decode<1>(blocks, width, height, rgb, alpha);
}
void kz_dxt3(const uint8_t* blocks, int width, int height, uint8_t* rgb, uint8_t* alpha) {
    dxt_decode<3>(blocks, width, height, rgb, alpha);
}
void kz_dxt5(const uint8_t* blocks, int width, int height, uint8_t* rgb, uint8_t* alpha) {
    dxt_decode<5>(blocks, width, height, rgb, alpha);
}

// ---------------------------------------------------------------------------
// Decoded-texture helpers

static void tex_clear(decoded_texture* t) {
    free(t->rgb);
    free(t->alpha);
    free(t->blob);
    memset(t, 0, sizeof *t);
}

static void tex_zero(decoded_texture* t) { memset(t, 0, sizeof *t); }

void kz_tex_free(decoded_texture* t) {
    if (t) tex_clear(t);
}

static void tex_drop_planes(decoded_texture* t) {
    free(t->rgb);
    free(t->alpha);
    t->rgb = nullptr;
    t->alpha = nullptr;
}

static bool tex_alloc_planes(decoded_texture* t) {
    size_t n = (size_t)t->width * t->height;
    if (n == 0) return false;
    t->rgb = (uint8_t*)malloc(n * 3);
    t->alpha = (uint8_t*)malloc(n);
    if (!t->rgb || !t->alpha) {
        tex_drop_planes(t);
        return false;
    }
    return true;
}

static void tex_drop_opaque_alpha(decoded_texture* t) {
    if (!t->alpha) return;
    size_t n = (size_t)t->width * t->height;
    for (size_t i = 0; i < n; i++)
        if (t->alpha[i] != 255) return;
    free(t->alpha);
    t->alpha = nullptr;
}

static bool tex_copy_blob(decoded_texture* t, const uint8_t* src, uint64_t n, uint32_t format) {
    uint8_t* b = (uint8_t*)malloc(n ? (size_t)n : 1);
    if (!b) return false;
    memcpy(b, src, (size_t)n);
    t->blob = b;
    t->blob_bytes = (uint32_t)n;
    t->blob_format = format;
    return true;
}

int kz_car_dxt1(const uint8_t* blocks, decoded_texture* out) {
    if (!out) return 0;
    out->rgb = nullptr;
    out->alpha = nullptr;
    if (!blocks || !tex_alloc_planes(out)) return 0;
    kz_dxt1(blocks, (int)out->width, (int)out->height, out->rgb, out->alpha);
    out->source_format = 1;
    tex_drop_opaque_alpha(out);
    return 1;
}

int kz_tex_mode(int usage, int blend) {
    if (usage == 1) return KZ_DRAW_CUTOUT;
    if (usage == 2 && blend == 1) return KZ_DRAW_BLEND;
    if (blend == 2) return KZ_DRAW_ADD;
    return KZ_DRAW_OPAQUE;
}

static inline bool name_start(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// ---------------------------------------------------------------------------
// Indexed packs

// The first q in [q, end) whose byte is 0x33 or 0xB3 (the top byte of both
// pack ids), else end; sixteen bytes at a time where SSE2 is there, as the
// whole bundle is scanned and such bytes are rare in it.
static int64_t next_id_top(const uint8_t* b, int64_t q, int64_t end) {
#if defined(__SSE2__)
    const __m128i low7 = _mm_set1_epi8(0x7F), top = _mm_set1_epi8(0x33);
    for (; q + 16 <= end; q += 16) {
        __m128i v = _mm_loadu_si128((const __m128i*)(const void*)(b + q));
        int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, low7), top));
        if (hits) return q + __builtin_ctz((unsigned)hits);
    }
#endif
    for (; q < end; q++)
        if ((b[q] & 0x7F) == 0x33) return q;
    return end;
}

int32_t kz_tpk_open(tpk_index* out, const uint8_t* bundle, int32_t length) {
    if (!out) return 0;
    *out = {};
    if (!bundle || length <= 8) return 0;
    int32_t cap = 0;
    int64_t info_off = -1, info_size = 0;
    // Both ids end in a byte 0xB3 or 0x33 (at p - 5 for an id ending before
    // p - 4); only such places are tested for the whole id.
    for (int64_t q = next_id_top(bundle, 3, (int64_t)length - 5); q < (int64_t)length - 5;
         q = next_id_top(bundle, q + 1, (int64_t)length - 5)) {
        int64_t p = q + 5;
        uint32_t id = kz_rd_u32(bundle + p - 8);
        if (id == KZ_TPK_INFO) {
            info_off = p;
            info_size = kz_rd_u32(bundle + p - 4);
        } else if (id == KZ_TPK_DATA && info_off >= 0) {
            if (length >= info_off && (int64_t)length - info_off >= info_size) {
                if (out->count == cap) {
                    int32_t ncap = cap ? cap * 2 : 64;
                    void* grown = realloc(out->entries, sizeof(tpk_index_entry) * (size_t)ncap);
                    if (!grown) break;  // keep the packs found so far
                    out->entries = (tpk_index_entry*)grown;
                    cap = ncap;
                }
                int64_t end = (int64_t)length - p < 0x40000000 ? length : p + 0x40000000;
                int64_t d = p;
                while (d < end && bundle[d] == 0x11) d++;
                out->entries[out->count++] = {(int32_t)info_off, (int32_t)info_size, (int32_t)d};
            }
            info_off = -1;
        }
    }
    return out->count;
}

// The record whose name field is at q, already matched by name and key:
// 1 when it decodes into out; 0 when it does not pass (out cleared).
static int tpk_try(const uint8_t* bundle, int32_t length, int64_t data, int64_t q, int64_t info_end,
                   decoded_texture* out) {
    const uint8_t* n = bundle + q;
    tex_zero(out);
    uint32_t w = kz_rd_u16(n + 56), h = kz_rd_u16(n + 58);
    if (w < 1 || w > 4096 || h < 1 || h > 4096) return 0;
    uint32_t pal_size = kz_rd_u32(n + 48);
    uint8_t fmt = n[62];
    if (pal_size < 1024 ? (fmt != KZ_TEX_FMT_DXT1 && fmt != KZ_TEX_FMT_DXT3) : fmt != KZ_TEX_FMT_P8) return 0;
    int64_t pix = data + kz_rd_u32(n + 36), pal = data + kz_rd_u32(n + 40);
    // Ranges checked before allocating: a record that does not fit
    // is passed over either way.
    bool fits;
    if (fmt == KZ_TEX_FMT_P8)
        fits = kz_in_range(pal, 1024, length) && kz_in_range(pix, (int64_t)w * h, length);
    else
        fits = kz_in_range(pix, (int64_t)dxt_bytes(w, h, fmt == KZ_TEX_FMT_DXT1 ? 8 : 16), length);
    if (!fits) return 0;
    out->width = w;
    out->height = h;
    if (!tex_alloc_planes(out)) {
        tex_zero(out);
        return 0;
    }
    if (q + 75 < info_end) {
        out->draw_order = n[69];
        out->draw_usage = n[73];
        out->draw_blend = n[74];
        out->draw_wz = n[75];
    }
    if (fmt == KZ_TEX_FMT_P8) {
        const uint8_t* ix = bundle + pix;
        const uint8_t* pl = bundle + pal;
        size_t np = (size_t)w * h;
        for (size_t i = 0; i < np; i++) {
            const uint8_t* c = pl + 4 * ix[i];
            out->rgb[3 * i] = c[0];
            out->rgb[3 * i + 1] = c[1];
            out->rgb[3 * i + 2] = c[2];
            out->alpha[i] = c[3];
        }
        out->source_format = 8;
    } else if (fmt == KZ_TEX_FMT_DXT1) {
        kz_dxt1(bundle + pix, (int)w, (int)h, out->rgb, out->alpha);
        out->source_format = 1;
    } else {
        kz_dxt3(bundle + pix, (int)w, (int)h, out->rgb, out->alpha);
        out->source_format = 3;
    }
    tex_drop_opaque_alpha(out);
    return 1;
}

// The packs a decode searches; the others are passed over.
static bool tpk_searched(const tpk_index_entry* en, int32_t length) {
    return en->info_size > 64 && kz_in_range(en->info_offset, en->info_size, length);
}

namespace {
// The name-field positions the searches have tried. Each position is tried
// once, with the first pack in index order whose payload holds it: packs
// that overlap (only damaged or hostile bundles hold them) would otherwise
// rescan the same bytes once per pack, and a bundle of overlapping packs made
// a single search quadratic in its size.
struct tried_positions {
    std::map<int64_t, int64_t> spans;  // first -> one past the last, disjoint

    // Calls visit(first, end) for each part of [first, end) not tried yet, in
    // ascending order, and marks [first, end) tried; true as soon as a visit
    // returns true.
    template <class F>
    bool each_new(int64_t first, int64_t end, F visit) {
        if (first >= end) return false;
        auto it = spans.upper_bound(first);
        if (it != spans.begin() && std::prev(it)->second >= first) --it;
        if (it != spans.end() && it->first <= first && it->second >= end) return false;  // all tried
        int64_t lo = first, hi = end, at = first;
        bool stop = false;
        // Spans that overlap or touch [first, end) are merged into one.
        while (it != spans.end() && it->first <= end) {
            if (!stop && it->first > at) stop = visit(at, it->first);
            at = std::max(at, it->second);
            lo = std::min(lo, it->first);
            hi = std::max(hi, it->second);
            it = spans.erase(it);
        }
        if (!stop && at < end) stop = visit(at, end);
        spans[lo] = hi;
        return stop;
    }
};
}  // namespace

int kz_tpk_decode(const uint8_t* bundle, int32_t length, const tpk_index_entry* entries, int32_t count,
                  uint32_t key, decoded_texture* out) {
    if (!out) return 0;
    tex_zero(out);
    if (!bundle || !entries) return 0;
    tried_positions tried;
    for (int32_t e = 0; e < count; e++) {
        const tpk_index_entry* en = &entries[e];
        if (!tpk_searched(en, length)) continue;
        const int64_t info_end = (int64_t)en->info_offset + en->info_size;
        // q is the candidate name field, at record +12.
        bool found = tried.each_new(en->info_offset, info_end - 64, [&](int64_t first, int64_t end) {
            for (int64_t q = first; q < end; q++) {
                const uint8_t* n = bundle + q;
                if (!name_start(n[0]) || kz_rd_u32(n + 24) != key) continue;
                if (tpk_try(bundle, length, en->data_start, q, info_end, out)) return true;
            }
            return false;
        });
        if (found) return 1;
    }
    tex_zero(out);
    return 0;
}

// A key table larger than this is not built; those packs are scanned.
enum { TPK_LOOKUP_MAX_ROWS = 1 << 23 };

static bool row_less(const tpk_lookup_row& a, const tpk_lookup_row& b) {
    return a.key != b.key ? a.key < b.key : a.at < b.at;
}

// One row per name-field candidate in the union of the searched packs'
// ranges: packs may overlap, and each position is listed once.
static bool tpk_lookup_build(const uint8_t* bundle, int32_t length, tpk_index* idx) {
    std::vector<std::pair<int64_t, int64_t>> spans;  // [first, last] candidate positions
    for (int32_t e = 0; e < idx->count; e++) {
        const tpk_index_entry* en = &idx->entries[e];
        if (tpk_searched(en, length))
            spans.push_back({en->info_offset, (int64_t)en->info_offset + en->info_size - 65});
    }
    std::sort(spans.begin(), spans.end());
    std::vector<tpk_lookup_row> rows;
    int64_t next = 0;  // first position not listed yet
    for (const auto& s : spans) {
        for (int64_t q = std::max(s.first, next); q <= s.second; q++) {
            if (!name_start(bundle[q])) continue;
            if (rows.size() >= TPK_LOOKUP_MAX_ROWS) return false;
            rows.push_back({kz_rd_u32(bundle + q + 24), (int32_t)q});
        }
        next = std::max(next, s.second + 1);
    }
    std::sort(rows.begin(), rows.end(), row_less);
    idx->rows = (tpk_lookup_row*)malloc(rows.empty() ? 1 : rows.size() * sizeof(tpk_lookup_row));
    if (!idx->rows) return false;
    if (!rows.empty()) memcpy(idx->rows, rows.data(), rows.size() * sizeof(tpk_lookup_row));
    idx->row_count = (int32_t)rows.size();
    return true;
}

int kz_tpk_decode_index(const uint8_t* bundle, int32_t length, tpk_index* idx, uint32_t key, decoded_texture* out) {
    if (!out) return 0;
    tex_zero(out);
    if (!bundle || !idx || !idx->entries) return 0;
    if (idx->rows_state == TPK_ROWS_NONE) {
        bool built = false;
        try {
            built = tpk_lookup_build(bundle, length, idx);
        } catch (const std::bad_alloc&) {
        }
        idx->rows_state = built ? TPK_ROWS_BUILT : TPK_ROWS_SCAN;
    }
    if (idx->rows_state != TPK_ROWS_BUILT) return kz_tpk_decode(bundle, length, idx->entries, idx->count, key, out);
    const tpk_lookup_row* end = idx->rows + idx->row_count;
    const tpk_lookup_row* lo = std::lower_bound((const tpk_lookup_row*)idx->rows, end, tpk_lookup_row{key, INT32_MIN}, row_less);
    const tpk_lookup_row* hi = std::upper_bound(lo, end, tpk_lookup_row{key, INT32_MAX}, row_less);
    if (lo == hi) return 0;
    // The scan's order: packs in index order, positions ascending in each.
    tried_positions tried;
    for (int32_t e = 0; e < idx->count; e++) {
        const tpk_index_entry* en = &idx->entries[e];
        if (!tpk_searched(en, length)) continue;
        const int64_t info_end = (int64_t)en->info_offset + en->info_size;
        bool found = tried.each_new(en->info_offset, info_end - 64, [&](int64_t first, int64_t end) {
            const tpk_lookup_row* r = std::lower_bound(lo, hi, tpk_lookup_row{key, (int32_t)first}, row_less);
            for (; r < hi && r->at < end; r++)
                if (tpk_try(bundle, length, en->data_start, r->at, info_end, out)) return true;
            return false;
        });
        if (found) return 1;
    }
    tex_zero(out);
    return 0;
}

void kz_tpk_lookup_free(tpk_index* idx) {
    if (!idx) return;
    free(idx->rows);
    idx->rows = nullptr;
    idx->row_count = 0;
    idx->rows_state = TPK_ROWS_NONE;
}

int kz_tpk_keys(const uint8_t* bundle, const tpk_index_entry* entries, int32_t count, uint32_t* keys, int max) {
    if (!bundle || !entries || !keys || max <= 0) return 0;
    int n = 0;
    tried_positions tried;
    for (int32_t e = 0; e < count && n < max; e++) {
        const tpk_index_entry* en = &entries[e];
        if (en->info_size <= 64 || en->info_offset < 0) continue;
        const int64_t info_end = (int64_t)en->info_offset + en->info_size;
        tried.each_new(en->info_offset, info_end - 64, [&](int64_t first, int64_t end) {
            int64_t q = first;
            while (q < end && n < max) {
                if (name_start(bundle[q]) && bundle[q + 23] == 0) {
                    keys[n++] = kz_rd_u32(bundle + q + 24);
                    q += KZ_TPK_RECORD_SIZE;
                } else {
                    q++;
                }
            }
            return n >= max;
        });
    }
    return n;
}

// ---------------------------------------------------------------------------
// Slot tables

const uint8_t* kz_tpk_slots(const uint8_t* file, int32_t length, int32_t* out_size) {
    if (out_size) *out_size = 0;
    if (!file || length < 8) return nullptr;
    int64_t i = 0;
    for (; i + 4 <= length; i++) {
        if (file[i] == 0x00 && file[i + 1] == 0x00 && file[i + 2] == 0x31 && file[i + 3] == 0xB3) break;
    }
    if (i + 8 > length) return nullptr;
    int64_t start = i + 8;
    int64_t end = start + kz_rd_u32(file + i + 4);
    if (end > length) end = length;
    for (int64_t c = start; c + 8 <= end;) {
        uint32_t id = kz_rd_u32(file + c);
        int64_t size = kz_rd_u32(file + c + 4);
        if (id == KZ_TPK_SLOTS) {
            // A table running past its info chunk keeps its whole rows only.
            if (size > end - (c + 8)) size = end - (c + 8);
            if (out_size) *out_size = (int32_t)size;
            return file + c + 8;
        }
        c += 8 + size;
    }
    return nullptr;
}

int kz_car_tex_keys(const uint8_t* file, int32_t length, uint32_t* keys, int max) {
    int32_t size = 0;
    const uint8_t* t = kz_tpk_slots(file, length, &size);
    if (!t || !keys) return 0;
    int n = 0;
    for (int32_t r = 0; (int64_t)(r + 1) * KZ_TPK_SLOT_SIZE <= size && n < max; r++)
        keys[n++] = kz_rd_u32(t + (size_t)r * KZ_TPK_SLOT_SIZE);
    return n;
}

// The texture record at the end of unpacked slot data.
static int slot_record(const uint8_t* buf, int64_t unpacked, int64_t tail, uint32_t key, decoded_texture* out) {
    int64_t k = unpacked - tail + 136;  // the record's key field
    if (k < 0 || k + 38 >= unpacked || kz_rd_u32(buf + k) != key) return 0;
    // Record fields by their offset from the record start; the record may
    // begin before the buffer, but nothing below its key field is read.
    auto rec = [&](int off) { return buf + (k - 36 + off); };
    uint32_t w = kz_rd_u16(rec(68)), h = kz_rd_u16(rec(70));
    if (w < 1 || w > 4096 || h < 1 || h > 4096) return 0;
    uint8_t fmt = *rec(74);
    out->width = w;
    out->height = h;
    if (k + 51 < unpacked) {
        out->draw_order = *rec(81);
        out->draw_usage = *rec(85);
        out->draw_blend = *rec(86);
        out->draw_wz = *rec(87);
    }
    uint64_t block = 0;
    switch (fmt) {
    case KZ_TEX_FMT_BGRA: {
        if ((int64_t)w * h * 4 > k) return 0;
        if (!tex_alloc_planes(out)) return 0;
        size_t np = (size_t)w * h;
        for (size_t i = 0; i < np; i++) {
            out->rgb[3 * i] = buf[4 * i + 2];
            out->rgb[3 * i + 1] = buf[4 * i + 1];
            out->rgb[3 * i + 2] = buf[4 * i];
            out->alpha[i] = buf[4 * i + 3];
        }
        return 1;
    }
    case KZ_TEX_FMT_DXT1: block = 8; break;
    case KZ_TEX_FMT_DXT3:
    case KZ_TEX_FMT_DXT5: block = 16; break;
    default:
        fprintf(stderr, "car tex %08x: unhandled format 0x%02x (%dx%d) skipped\n", key, fmt, (int)w, (int)h);
        return 0;
    }
    if ((int64_t)dxt_bytes(w, h, block) > k) return 0;
    if (fmt == KZ_TEX_FMT_DXT1) {
        if (!kz_car_dxt1(buf, out)) return 0;
    } else {
        if (!tex_alloc_planes(out)) return 0;
        if (fmt == KZ_TEX_FMT_DXT3) {
            kz_dxt3(buf, (int)w, (int)h, out->rgb, out->alpha);
            out->source_format = 3;
        } else {
            kz_dxt5(buf, (int)w, (int)h, out->rgb, out->alpha);
        }
    }
    // The blob carries the mip chain below the texture, as far as the data
    // before the record holds it.
    uint64_t mips = 0;
    for (uint64_t lw = w, lh = h;; lw = lw > 1 ? lw / 2 : 1, lh = lh > 1 ? lh / 2 : 1) {
        mips += dxt_bytes(lw, lh, block);
        if (lw == 1 && lh == 1) break;
    }
    if (mips > (uint64_t)k) mips = (uint64_t)k;
    if (!tex_copy_blob(out, buf, mips, fmt == KZ_TEX_FMT_DXT1 ? 1 : fmt == KZ_TEX_FMT_DXT3 ? 3 : 5)) return 0;
    return 1;
}

// The 144-byte trailer some HUFF payloads end with instead of a record.
// Returns 1 decoded, 0 failed, -1 when the record path should be tried.
static int slot_huff_trailer(const uint8_t* buf, int64_t unpacked, uint32_t key, decoded_texture* out) {
    if (unpacked < 144) return -1;
    const uint8_t* t = buf + unpacked - 144;
    uint32_t w = kz_rd_u16(t + 56), h = kz_rd_u16(t + 58);
    if (w < 8 || w > 2048 || h < 8 || h > 2048 || kz_rd_u32(t + 24) != key || t[0] < 'A' || t[0] > 'Z') return -1;
    const int64_t room = unpacked - 144;
    if (memcmp(t + 132, "DXT1", 4) == 0) {
        uint64_t n = dxt_bytes(w, h, 8);
        if ((int64_t)n > room) return 0;
        out->width = w;
        out->height = h;
        if (!kz_car_dxt1(buf, out)) return 0;
        return tex_copy_blob(out, buf, n, 1) ? 1 : 0;
    }
    if (memcmp(t + 132, "DXT3", 4) == 0) {
        uint64_t n = dxt_bytes(w, h, 16);
        if ((int64_t)n > room) return -1;
        out->width = w;
        out->height = h;
        if (!tex_alloc_planes(out)) return 0;
        kz_dxt3(buf, (int)w, (int)h, out->rgb, out->alpha);
        out->source_format = 3;
        return tex_copy_blob(out, buf, n, 3) ? 1 : 0;
    }
    size_t np = (size_t)w * h;
    if ((int64_t)np > room) return -1;
    out->width = w;
    out->height = h;
    if (!tex_alloc_planes(out)) return 0;
    uint32_t hist[256] = {0};
    for (size_t i = 0; i < np; i++) hist[buf[i]]++;
    uint32_t bg = 0;
    for (uint32_t v = 1; v < 256; v++)
        if (hist[v] > hist[bg]) bg = v;
    for (size_t i = 0; i < np; i++) {
        uint8_t g = (uint8_t)((buf[i] & 0x0F) * 8 + 20);
        out->rgb[3 * i] = out->rgb[3 * i + 1] = out->rgb[3 * i + 2] = g;
        out->alpha[i] = buf[i] == bg ? 0 : 255;
    }
    return 1;
}

int kz_load_car_tex_from_slots(const uint8_t* file, int32_t length, const uint8_t* slots, int32_t slots_size,
                               uint32_t key, decoded_texture* out) {
    if (!out) return 0;
    tex_zero(out);
    if (!file || !slots || slots_size < KZ_TPK_SLOT_SIZE) return 0;
    const uint8_t* row = nullptr;
    for (int64_t r = 0; (r + 1) * KZ_TPK_SLOT_SIZE <= slots_size; r++) {
        if (kz_rd_u32(slots + r * KZ_TPK_SLOT_SIZE) == key) {
            row = slots + r * KZ_TPK_SLOT_SIZE;
            break;
        }
    }
    if (!row) return 0;
    int64_t off = kz_rd_i32(row + KZ_SLOT_OFFSET), packed = kz_rd_i32(row + KZ_SLOT_PACKED);
    int64_t unpacked = kz_rd_u32(row + KZ_SLOT_UNPACKED), tail = kz_rd_u32(row + KZ_SLOT_TAIL);
    if (unpacked < 1 || unpacked > KZ_SLOT_PAYLOAD_MAX || !kz_in_range(off, packed, length)) return 0;
    uint8_t* buf = (uint8_t*)malloc((size_t)unpacked);
    if (!buf) return 0;
    const uint8_t* payload = file + off;
    int ok = -1;
    if (packed >= 20 && memcmp(payload, "HUFF", 4) == 0) {
        if (kz_huff(payload + 16, (int32_t)(packed - 16), buf, (int32_t)unpacked) == unpacked)
            ok = slot_huff_trailer(buf, unpacked, key, out);
        else
            ok = 0;
    } else if (kz_jdlz(payload, (int32_t)packed, buf, (int32_t)unpacked) != unpacked) {
        ok = 0;
    }
    if (ok < 0) {
        tex_clear(out);
        ok = slot_record(buf, unpacked, tail, key, out);
    }
    free(buf);
    if (!ok) tex_clear(out);
    return ok;
}

int kz_load_car_tex_by_key(const uint8_t* file, int32_t length, uint32_t key, decoded_texture* out) {
    int32_t size = 0;
    const uint8_t* slots = kz_tpk_slots(file, length, &size);
    if (!slots) {
        if (out) tex_zero(out);
        return 0;
    }
    return kz_load_car_tex_from_slots(file, length, slots, size, key, out);
}

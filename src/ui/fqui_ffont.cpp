/*
 * Turns a font chunk into a face that owns its glyph and kerning arrays, and answers lookups on
 * it. Parsing checks each table against the chunk's length before reading it, then sorts the
 * glyphs, which the binary search in fq_face_glyph depends on. A failed parse leaves the face
 * zeroed; a parsed one holds heap memory until fq_face_free.
 */
#include "ui/fqui_ffont.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "data/kz_bytes.h"
#include "ui/fqui_util.h"

// Stops at a NUL or after 63 bytes, so the terminator fits the 64-byte destination and a longer
// name is cut.
static void copy_name(char* dst, const uint8_t* src, bool lower) {
    int n = 0;
    while (n < FQ_FONT_NAME_MAX && src[n]) {
        char c = (char)src[n];
        dst[n++] = lower && c >= 'A' && c <= 'Z' ? (char)(c + 32) : c;
    }
    dst[n] = 0;
}

// Frees whatever the parse has allocated so far, so the caller is not left with a half-filled
// face.
static int fail(fq_face* f, char* err, size_t err_size, const char* msg) {
    fq_face_free(f);
    fq_err_set(err, err_size, "%s", msg);
    return 0;
}

// Needs sorted glyphs, since it looks them up by code. An H 20 high at y offset 2 gives ascent 22
// and cap height 20; with neither H nor A, a nominal size of 20 gives 16 and 15.
static void metrics(fq_face* f) {
    const fq_glyph* g = fq_face_glyph(f, 'H');
    if (!g) g = fq_face_glyph(f, 'A');
    if (g) {
        f->ascent = g->y_offset + g->height;
        f->cap_height = g->height;
    } else {
        f->ascent = f->nominal_size * 4 / 5;
        f->cap_height = f->nominal_size * 3 / 4;
    }
}

int fq_face_parse(fq_face* f, const uint8_t* p, size_t len, char* err, size_t err_size) {
    if (!f) return 0;
    // Old contents are overwritten, not freed, so a face that owns tables goes through
    // fq_face_free before it is parsed into again.
    memset(f, 0, sizeof *f);
    if (!p || len < FQ_FONT_MIN_PAYLOAD) return fail(f, err, err_size, "font: chunk too small");
    copy_name(f->name, p + FQ_FONT_NAME, true);
    copy_name(f->texture_name, p + FQ_FONT_TEXTURE, false);
    const uint8_t* b = p + FQ_FONT_FNTF;
    const uint64_t room = len - FQ_FONT_FNTF;
    if (memcmp(b, "FNTF", 4) != 0) return fail(f, err, err_size, "font: missing FNTF block");
    f->version = kz_rd_u16(b + FQ_FNTF_VERSION);
    uint64_t count = kz_rd_u16(b + FQ_FNTF_GLYPH_COUNT);
    f->nominal_size = b[FQ_FNTF_NOMINAL];
    uint64_t glyphs = kz_rd_u32(b + FQ_FNTF_GLYPHS), kerning = kz_rd_u32(b + FQ_FNTF_KERNING);
    f->line_height = kz_rd_u32(b + FQ_FNTF_LINE_HEIGHT);
    uint64_t ts = kz_rd_u32(b + FQ_FNTF_TEXSIZE);
    if (f->version == FQ_FONT_TEXSIZE_VERSION && ts && ts + FQ_FONT_TEXSIZE_BLOCK <= room) {
        f->tex_width = kz_rd_i32(b + ts + 24);
        f->tex_height = kz_rd_i32(b + ts + 28);
    }

    // The arithmetic is 64-bit, so a huge 32-bit offset cannot wrap around and pass.
    if (count * FQ_FONT_GLYPH + glyphs > room) return fail(f, err, err_size, "font: glyph table runs past chunk");
    // An empty table still allocates one element, so null can only mean failure.
    f->glyphs = (fq_glyph*)calloc(count ? (size_t)count : 1, sizeof(fq_glyph));
    if (!f->glyphs) return fail(f, err, err_size, "font: out of memory");
    for (uint64_t i = 0; i < count; i++) {
        const uint8_t* e = b + glyphs + i * FQ_FONT_GLYPH;
        fq_glyph* g = &f->glyphs[i];
        g->code = kz_rd_u16(e);
        g->width = e[2];
        g->height = e[3];
        g->tex_x = kz_rd_u16(e + 4);
        g->tex_y = kz_rd_u16(e + 6);
        g->x_offset = (int8_t)e[9];
        g->y_offset = (int8_t)e[10];
        g->kern_count = e[11];
        g->kern_first = kz_rd_u16(e + 12);
        g->advance = kz_rd_u16(e + 14);
    }
    f->glyph_count = (int32_t)count;

    if (kerning) {
        if (kerning + 4 > room) return fail(f, err, err_size, "font: kerning table out of range");
        uint64_t pairs = kz_rd_u32(b + kerning);
        if (pairs * FQ_FONT_KERN + kerning + 4 > room) return fail(f, err, err_size, "font: kerning table runs past chunk");
        f->kerns = (fq_kern*)calloc(pairs ? (size_t)pairs : 1, sizeof(fq_kern));
        if (!f->kerns) return fail(f, err, err_size, "font: out of memory");
        for (uint64_t i = 0; i < pairs; i++) {
            const uint8_t* e = b + kerning + 4 + i * FQ_FONT_KERN;
            f->kerns[i].next = kz_rd_u16(e);
            f->kerns[i].amount = (int8_t)e[2];
        }
        f->kern_count = (uint32_t)pairs;
        for (int32_t i = 0; i < f->glyph_count; i++) {
            fq_glyph* g = &f->glyphs[i];
            // A range past the table loses its kerning but the glyph stays: first 10 plus count 3
            // is 13, so with 12 pairs the count becomes 0.
            if ((uint64_t)g->kern_first + g->kern_count > pairs) g->kern_count = 0;
        }
    }
    // Stability keeps glyphs with the same code in file order, and the lookup returns the first of
    // them.
    std::stable_sort(f->glyphs, f->glyphs + f->glyph_count,
                     [](const fq_glyph& a, const fq_glyph& c) { return a.code < c.code; });
    metrics(f);
    return 1;
}

void fq_face_free(fq_face* f) {
    if (!f) return;
    free(f->glyphs);
    free(f->kerns);
    memset(f, 0, sizeof *f);
}

// Narrows to the first glyph whose code is not below the wanted one, then checks for equality.
const fq_glyph* fq_face_glyph(const fq_face* f, uint32_t code) {
    if (!f || !f->glyphs) return nullptr;
    int32_t lo = 0, hi = f->glyph_count;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (f->glyphs[mid].code < code) lo = mid + 1;
        else hi = mid;
    }
    return lo < f->glyph_count && f->glyphs[lo].code == code ? &f->glyphs[lo] : nullptr;
}

// Scans only the glyph's own range of pairs; the first match wins and no match means 0.
int fq_face_kern(const fq_face* f, const fq_glyph* g, uint32_t next) {
    if (!f || !g || !g->kern_count || !f->kerns) return 0;
    for (uint32_t i = 0; i < g->kern_count; i++) {
        uint64_t k = (uint64_t)g->kern_first + i;
        if (k >= f->kern_count) break;
        if (f->kerns[k].next == next) return f->kerns[k].amount;
    }
    return 0;
}

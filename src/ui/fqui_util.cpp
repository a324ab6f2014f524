/*
 * Implements the toolkit's stateless text and colour helpers. The hash functions share one seed
 * and multiplier and differ in where they stop and whether they fold case, so a name must be
 * looked up with the variant that made its key. The colour functions work channel by channel on
 * the packed word, and those that take a float go back to bytes through fq_clamp8. The UTF-8
 * reader moves the caller's cursor, so a caller loops until it returns 0.
 */
#include "ui/fqui_util.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

static inline uint32_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? c - 32u : c; }

// Arithmetic wraps at 32 bits: "a" and "A" both give 0xFFFFFFFF * 33 + 65 = 0x20. Null and the
// empty text both give the seed.
uint32_t fq_hash_upper(const char* text) {
    uint32_t h = 0xFFFFFFFFu;
    if (!text) return h;
    for (const uint8_t* p = (const uint8_t*)text; *p; p++) h = h * 33u + upper(*p);
    return h;
}

uint32_t fq_hash(const char* text) {
    uint32_t h = 0xFFFFFFFFu;
    if (!text) return h;
    for (const uint8_t* p = (const uint8_t*)text; *p; p++) h = h * 33u + *p;
    return h;
}

uint32_t fq_hash_n(const void* data, size_t len) {
    uint32_t h = 0xFFFFFFFFu;
    const uint8_t* p = (const uint8_t*)data;
    for (size_t i = 0; p && i < len; i++) h = h * 33u + p[i];
    return h;
}

uint32_t fq_texture_key(const char* path) {
    if (!path || !*path) return 0xFFFFFFFFu;
    const char* base = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\') base = p + 1;
    // Searching from the base name ignores dots in folder names: "a.b/icon.x.tga" hashes as
    // ICON.X.
    const char* dot = strrchr(base, '.');
    size_t n = dot ? (size_t)(dot - base) : strlen(base);
    uint32_t h = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) h = h * 33u + upper((uint8_t)base[i]);
    return h;
}

int fq_clamp8(float x) {
    // Rounds halves up, so 127.5 becomes 128.
    float v = floorf(x + 0.5f);
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= 255.0f) return 255;
    return (int)v;
}

static inline uint32_t channel(uint32_t c, int i) { return (c >> (8 * i)) & 0xFFu; }

uint32_t fq_color_mul(uint32_t a, uint32_t b) {
    uint32_t r = 0;
    // Adding 127 rounds the division to the nearest, and 255 stays neutral: 255 * 80 gives 80.
    for (int i = 0; i < 4; i++) r |= ((channel(a, i) * channel(b, i) + 127u) / 255u) << (8 * i);
    return r;
}

// NaN fails the first comparison and becomes 0.
static inline float unit(float t) { return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f; }

uint32_t fq_color_lerp(uint32_t a, uint32_t b, float t) {
    t = unit(t);
    uint32_t r = 0;
    for (int i = 0; i < 4; i++) {
        float ai = (float)channel(a, i), bi = (float)channel(b, i);
        r |= (uint32_t)fq_clamp8((bi - ai) * t + ai) << (8 * i);
    }
    return r;
}

uint32_t fq_color_alpha(uint32_t c, float f) {
    f = unit(f);
    return (c & 0x00FFFFFFu) | (uint32_t)fq_clamp8((float)channel(c, 3) * f) << 24;
}

int fq_utf8_encode(uint32_t cp, char* out) {
    uint8_t* o = (uint8_t*)out;
    if (cp < 0x80) {
        o[0] = (uint8_t)cp;
        return 1;
    }
    if (cp < 0x800) {
        o[0] = (uint8_t)(0xC0 | cp >> 6);
        o[1] = (uint8_t)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        o[0] = (uint8_t)(0xE0 | cp >> 12);
        o[1] = (uint8_t)(0x80 | ((cp >> 6) & 0x3F));
        o[2] = (uint8_t)(0x80 | (cp & 0x3F));
        return 3;
    }
    // Four bytes whatever the value: the lead keeps only its three bits.
    o[0] = (uint8_t)(0xF0 | ((cp >> 18) & 0x07));
    o[1] = (uint8_t)(0x80 | ((cp >> 12) & 0x3F));
    o[2] = (uint8_t)(0x80 | ((cp >> 6) & 0x3F));
    o[3] = (uint8_t)(0x80 | (cp & 0x3F));
    return 4;
}

uint32_t fq_utf8_next(const char** cursor) {
    const uint8_t* p = (const uint8_t*)*cursor;
    uint32_t c = *p;
    if (c == 0) return 0;
    if (c < 0x80) {
        *cursor = (const char*)(p + 1);
        return c;
    }
    int more;
    if ((c & 0xE0) == 0xC0) more = 1, c &= 0x1F;
    else if ((c & 0xF0) == 0xE0) more = 2, c &= 0x0F;
    else if ((c & 0xF8) == 0xF0) more = 3, c &= 0x07;
    else {
        *cursor = (const char*)(p + 1);
        return 0xFFFD;
    }
    p++;
    // A broken sequence gives one 0xFFFD and leaves the cursor on the byte that broke it, so C3 41
    // reads as 0xFFFD and then 'A'.
    for (int i = 0; i < more; i++, p++) {
        // The terminator is no continuation byte either, so this never
        // steps past the end of the text.
        if ((*p & 0xC0) != 0x80) {
            *cursor = (const char*)p;
            return 0xFFFD;
        }
        c = c << 6 | (*p & 0x3Fu);
    }
    *cursor = (const char*)p;
    return c;
}

void fq_err_set(char* err, size_t err_size, const char* fmt, ...) {
    if (!err || err_size == 0) return;
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf cuts a message that does not fit.
    vsnprintf(err, err_size, fmt, ap);
    va_end(ap);
}

void fq_err_clear(char* err, size_t err_size) {
    if (err && err_size) err[0] = 0;
}

/*
 * Decodes JDLZ and HUFF blocks into a fresh heap buffer. The dispatcher picks a decoder by the
 * four magic bytes; the decoder checks the announced size against a cap, allocates, and either
 * fills the buffer completely or drops it through one shared failure exit. JDLZ is a byte-oriented
 * copy-back loop. HUFF moves one bit cursor through a strict sequence: method and size, escape
 * symbol, code length histogram, symbol list, then data.
 */
#include "ui/fqui_codec.h"

#include <cstdlib>
#include <cstring>

#include "data/kz_bytes.h"
#include "ui/fqui_util.h"

int fq_codec_detect(const uint8_t* data, size_t len) {
    if (!data || len < FQ_CODEC_HEADER) return FQ_CODEC_NONE;
    if (memcmp(data, "JDLZ", 4) == 0) return FQ_CODEC_JDLZ;
    if (memcmp(data, "HUFF", 4) == 0) return FQ_CODEC_HUFF;
    return FQ_CODEC_NONE;
}

int fq_decompress(const uint8_t* data, size_t len, uint8_t** out, size_t* out_len, char* err, size_t err_size) {
    switch (fq_codec_detect(data, len)) {
    case FQ_CODEC_JDLZ: return fq_jdlz_decode(data, len, out, out_len, err, err_size);
    case FQ_CODEC_HUFF: return fq_huff_decode(data, len, out, out_len, err, err_size);
    default: return 2;
    }
}

// Common error exit: frees the partial buffer (null is fine), records the message and yields 0, so
// a decoder can return its result directly without leaking.
static int fail(uint8_t* buf, char* err, size_t err_size, const char* msg) {
    free(buf);
    fq_err_set(err, err_size, "%s", msg);
    return 0;
}

// ---------------------------------------------------------------------------
// JDLZ

int fq_jdlz_decode(const uint8_t* data, size_t len, uint8_t** out, size_t* out_len, char* err, size_t err_size) {
    if (out) *out = nullptr;
    if (out_len) *out_len = 0;
    if (!data || len < FQ_CODEC_HEADER || memcmp(data, "JDLZ", 4) != 0 || !out || !out_len)
        return fail(nullptr, err, err_size, "jdlz: bad header");
    uint64_t size = kz_rd_u32(data + FQ_CODEC_OFF_DECODED);
    uint64_t packed = kz_rd_u32(data + FQ_CODEC_OFF_PACKED);
    // The JDLZ packed size counts the 16-byte header. A value below 16 or beyond len is ignored
    // and the whole input becomes the limit.
    uint64_t limit = packed >= FQ_CODEC_HEADER && packed <= len ? packed : len;
    if (size > FQ_CODEC_MAX_DECODED) return fail(nullptr, err, err_size, "jdlz: absurd decoded size");
    uint8_t* o = (uint8_t*)malloc(size ? size : 1);
    if (!o) return fail(nullptr, err, err_size, "jdlz: out of memory");

    uint64_t ip = FQ_CODEC_HEADER, op = 0;
    // Bit 8 is a marker above the eight loaded bits: after eight shifts the value is exactly 1,
    // meaning empty. Starting at 1 forces a load on the first item, flags byte before kinds byte.
    uint32_t kinds = 1, flags = 1;
    while (op < size) {
        if (flags == 1) {
            if (ip >= limit) return fail(o, err, err_size, "jdlz: input ends before decoded size is reached");
            flags = data[ip++] | 0x100u;
        }
        if (kinds == 1) {
            if (ip >= limit) return fail(o, err, err_size, "jdlz: input ends before decoded size is reached");
            kinds = data[ip++] | 0x100u;
        }
        if (!(flags & 1)) {
            if (ip >= limit) return fail(o, err, err_size, "jdlz: input ends before decoded size is reached");
            o[op++] = data[ip++];
        } else {
            if (limit - ip < 2) return fail(o, err, err_size, "jdlz: input ends before decoded size is reached");
            uint32_t b0 = data[ip], b1 = data[ip + 1];
            ip += 2;
            uint64_t dist, n;
            // With b0 = 0x21 and b1 = 0x05, the near form gives distance 2 and length 0x205 + 3 =
            // 520; the far form gives distance 0x105 + 17 = 278 and length 4. The near form covers
            // distances 1 to 16, so the far form starts at 17.
            if (kinds & 1) {
                dist = (b0 & 0x0F) + 1;
                n = ((b0 >> 4) << 8 | b1) + 3;
            } else {
                dist = ((b0 >> 5) << 8 | b1) + 17;
                n = (b0 & 0x1F) + 3;
            }
            // Only a match uses up a kinds bit; flags advances on literals too.
            kinds >>= 1;
            if (dist > op) return fail(o, err, err_size, "jdlz: match distance before start of output");
            if (n > size - op) return fail(o, err, err_size, "jdlz: copy runs past decoded size");
            // Byte by byte: an overlapping copy repeats its pattern.
            for (uint64_t i = 0; i < n; i++, op++) o[op] = o[op - dist];
        }
        flags >>= 1;
    }
    *out = o;
    *out_len = (size_t)size;
    return 1;
}

// ---------------------------------------------------------------------------
// HUFF

namespace {

// MSB-first bits; past the limit they read as 0 and mark the stream
// exhausted.
struct bits {
    const uint8_t* data;
    uint64_t pos, end;  // in bits
    bool exhausted;
};

inline uint32_t bit(bits* b) {
    if (b->pos >= b->end) {
        b->exhausted = true;
        return 0;
    }
    uint32_t v = (b->data[b->pos >> 3] >> (7 - (b->pos & 7))) & 1u;
    b->pos++;
    return v;
}

inline uint32_t take(bits* b, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v = v << 1 | bit(b);
    return v;
}

// z zero bits (at most 24) and a 1, then z + 2 value bits: v + 2^(z+2) - 4.
inline bool varlen(bits* b, uint32_t* out) {
    // The ranges of successive z join without gaps: z = 0 gives 0 to 3, z = 1 gives 4 to 11. Bits
    // 0 1 101 mean z = 1 and v = 5, so 5 + 8 - 4 = 9. Exhausted input reads as zeros, hence the
    // test inside the loop.
    int z = 0;
    while (!bit(b)) {
        if (b->exhausted || ++z > 24) return false;
    }
    uint32_t v = take(b, z + 2);
    if (b->exhausted) return false;
    *out = v + (1u << (z + 2)) - 4u;
    return true;
}

struct code_tables {
    uint32_t count[17];  // codes per length
    uint32_t first[17];  // first code of each length
    uint32_t index[17];  // list index of that first code
    uint8_t list[256];
    uint32_t symbols;
};

const char* read_histogram(bits* b, code_tables* t) {
    memset(t->count, 0, sizeof t->count);
    // A code of length L takes 2^(16 - L) of the 65536 possible 16-bit patterns. One code of
    // length 1 and two of length 2 take 32768 + 2 * 16384, which is full, so reading stops after L
    // = 2. Overshoot and shortfall both fail.
    uint64_t space = 0;
    for (int L = 1; L <= 16 && space < 0x10000u; L++) {
        uint32_t c;
        if (!varlen(b, &c) || c > 256) return "huff: bad code length histogram";
        t->count[L] = c;
        space += (uint64_t)c << (16 - L);
    }
    if (space != 0x10000u) return "huff: code space is not full";
    uint32_t total = 0;
    for (int L = 1; L <= 16; L++) total += t->count[L];
    if (total > 256) return "huff: too many symbols";
    t->symbols = total;
    return nullptr;
}

const char* read_symbols(bits* b, code_tables* t) {
    bool used[256] = {};
    uint32_t next = 0;
    // A symbol is stored as the number of unused values to skip, cyclically, after the previous
    // symbol. After 65, k = 0 gives 66, then k = 1 skips 67 and gives 68. With i values used, 256
    // - i remain, so the bound on k makes the search end.
    for (uint32_t i = 0; i < t->symbols; i++) {
        uint32_t k;
        if (!varlen(b, &k) || k >= 256 - i) return "huff: bad symbol list";
        uint32_t v = next;
        for (;; v = (v + 1) & 0xFF) {
            if (used[v]) continue;
            if (k-- == 0) break;
        }
        used[v] = true;
        t->list[i] = (uint8_t)v;
        next = (v + 1) & 0xFF;
    }
    return nullptr;
}

void build_tables(code_tables* t) {
    uint64_t space = 0;
    uint32_t idx = 0;
    // Codes are numbered in order of length. For one code of length 1 and two of length 2,
    // first[1] = 0; space is then 0x8000, so first[2] = 2 (binary 10) and index[2] = 1.
    for (int L = 1; L <= 16; L++) {
        t->first[L] = (uint32_t)(space >> (16 - L));
        t->index[L] = idx;
        space += (uint64_t)t->count[L] << (16 - L);
        idx += t->count[L];
    }
}

// One symbol, a bit at a time; -1 when no code matches or input runs out.
inline int decode_symbol(bits* b, const code_tables* t) {
    uint32_t value = 0;
    for (int L = 1; L <= 16; L++) {
        value = value << 1 | bit(b);
        if (b->exhausted) return -1;
        uint32_t c = t->count[L];
        if (c && value >= t->first[L] && value - t->first[L] < c) return t->list[t->index[L] + value - t->first[L]];
    }
    return -1;
}

const char* decode_data(bits* b, const code_tables* t, uint32_t escape, uint8_t* o, uint64_t size) {
    uint64_t op = 0;
    while (op < size) {
        int s = decode_symbol(b, t);
        if (s < 0) return "huff: corrupt or truncated stream";
        if ((uint32_t)s != escape) {
            o[op++] = (uint8_t)s;
            continue;
        }
        // After the escape symbol, n > 0 repeats the previous output byte n times. n = 0 is
        // followed by one bit: 1 ends the stream, 0 introduces a raw 8-bit byte, which is how a
        // byte equal to the escape symbol gets through.
        uint32_t n;
        if (!varlen(b, &n)) return "huff: truncated stream";
        if (n > 0) {
            if (op == 0 || n > size - op) return "huff: bad run";
            memset(o + op, o[op - 1], n);
            op += n;
            continue;
        }
        uint32_t end = bit(b);
        if (b->exhausted) return "huff: truncated stream";
        if (end) break;
        uint32_t lit = take(b, 8);
        if (b->exhausted) return "huff: truncated stream";
        o[op++] = (uint8_t)lit;
    }
    if (op < size) return "huff: stream ended before decoded size";
    return nullptr;
}

void running_sum(uint8_t* o, uint64_t n) {
    // Sums wrap modulo 256: 5, 1, 255 becomes 5, 6, 5.
    for (uint64_t i = 1; i < n; i++) o[i] = (uint8_t)(o[i] + o[i - 1]);
}

// The stream's method and decoded size; b is left at the escape symbol.
bool huff_head(const uint8_t* data, size_t len, bits* b, uint32_t* method, uint64_t* size) {
    uint64_t avail = len - FQ_CODEC_HEADER;
    // Unlike in JDLZ, the packed size is taken here as the bytes after the header; 0 or too large
    // a value selects all that are available.
    uint64_t packed = kz_rd_u32(data + FQ_CODEC_OFF_PACKED);
    *b = {data + FQ_CODEC_HEADER, 0, (packed && packed < avail ? packed : avail) * 8, false};
    *method = take(b, 16);
    if ((*method & 0xFF) != 0xFB || (*method >> 8) < 0x30 || (*method >> 8) > 0x35) return false;
    // Method bit 0x100, as in 0x31FB, means a 24-bit field precedes the size; it is read only to
    // step over it.
    if (*method & 0x100) take(b, 24);
    *size = take(b, 24);
    if (*size == 0) *size = kz_rd_u32(data + FQ_CODEC_OFF_DECODED);
    return true;
}

}  // namespace

static uint64_t huff_decoded_size(const uint8_t* data, size_t len) {
    bits b;
    uint32_t method;
    uint64_t size;
    if (!data || len < FQ_CODEC_HEADER || memcmp(data, "HUFF", 4) != 0) return 0;
    return huff_head(data, len, &b, &method, &size) ? size : 0;
}

int fq_huff_decode(const uint8_t* data, size_t len, uint8_t** out, size_t* out_len, char* err, size_t err_size) {
    if (out) *out = nullptr;
    if (out_len) *out_len = 0;
    if (!data || len < FQ_CODEC_HEADER || memcmp(data, "HUFF", 4) != 0 || !out || !out_len)
        return fail(nullptr, err, err_size, "huff: bad header");
    bits b;
    uint32_t method;
    uint64_t size;
    if (!huff_head(data, len, &b, &method, &size)) return fail(nullptr, err, err_size, "huff: unsupported method");
    uint32_t escape = take(&b, 8);
    if (size > FQ_CODEC_MAX_DECODED) return fail(nullptr, err, err_size, "huff: absurd decoded size");

    code_tables t;
    const char* msg = read_histogram(&b, &t);
    if (!msg) msg = read_symbols(&b, &t);
    if (msg) return fail(nullptr, err, err_size, msg);
    build_tables(&t);

    uint8_t* o = (uint8_t*)malloc(size ? size : 1);
    if (!o) return fail(nullptr, err, err_size, "huff: out of memory");
    msg = decode_data(&b, &t, escape, o, size);
    if (msg) return fail(o, err, err_size, msg);
    // 0x32FB holds differences and takes one summing pass; 0x34FB holds differences of differences
    // and takes two.
    if (method == 0x32FB || method == 0x34FB) running_sum(o, size);
    if (method == 0x34FB) running_sum(o, size);
    *out = o;
    *out_len = (size_t)size;
    return 1;
}

uint64_t fq_codec_decoded_size(const uint8_t* data, size_t len) {
    switch (fq_codec_detect(data, len)) {
    case FQ_CODEC_JDLZ: return kz_rd_u32(data + FQ_CODEC_OFF_DECODED);
    case FQ_CODEC_HUFF: return huff_decoded_size(data, len);
    default: return 0;
    }
}

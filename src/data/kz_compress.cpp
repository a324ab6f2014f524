#include "data/kz_compress.h"

#include <cstddef>
#include <cstring>

#include "data/kz_bytes.h"

// ---------------------------------------------------------------------------
// JDLZ

// Copies a match of n bytes from distance dist behind op; the source may
// overlap the destination, in which case the copy repeats its bytes. room is
// the output space from op on (n <= room).
static inline void jdlz_copy(uint8_t* op, size_t dist, size_t n, size_t room) {
    const uint8_t* src = op - dist;
    // Whole steps of 16 or 8 bytes where the step never reads bytes not yet
    // written; the over-write past n stays inside the output and is
    // rewritten later.
    if (dist >= 16 && room - n >= 16) {
        for (size_t i = 0; i < n; i += 16) memcpy(op + i, src + i, 16);
    } else if (dist >= 8 && room - n >= 8) {
        for (size_t i = 0; i < n; i += 8) memcpy(op + i, src + i, 8);
    } else if (dist == 1) {
        memset(op, src[0], n);
    } else if (dist >= n) {
        memcpy(op, src, n);
    } else {
        for (size_t i = 0; i < n; i++) op[i] = src[i];
    }
}

int32_t kz_jdlz(const uint8_t* block, int32_t block_len, uint8_t* out, int32_t capacity) {
    if (!block || block_len <= 16 || memcmp(block, "JDLZ", 4) != 0) return 0;
    int64_t limit = kz_rd_i32(block + 8);
    if (limit > capacity) limit = capacity;
    if (limit <= 0 || !out) return 0;

    const uint8_t* ip = block + 16;
    const uint8_t* const iend = block + block_len;
    uint8_t* op = out;
    uint8_t* const oend = out + limit;
    uint32_t f1 = 1, f2 = 1;
    for (;;) {
        if (f1 == 1) {
            if (ip >= iend) break;
            f1 = *ip++ | 0x100u;
        }
        if (f2 == 1) {
            if (ip >= iend) break;
            f2 = *ip++ | 0x100u;
        }
        if (!(f1 & 1)) {
            // A run of literals up to the next match flag (or the flag
            // register's end), taken at once when it cannot hit either end.
            uint32_t k = (uint32_t)__builtin_ctz(f1);  // 1 to 8
            if (iend - ip > 8 && oend - op > 8) {
                memcpy(op, ip, 8);  // whole word; the bytes past k are rewritten later
                op += k;
                ip += k;
                f1 >>= k;
                continue;
            }
            if (ip >= iend) break;
            *op++ = *ip++;
            if (ip >= iend || op >= oend) break;
            f1 >>= 1;
        } else {
            if (iend - ip < 2) break;
            uint32_t b0 = ip[0], b1 = ip[1];
            ip += 2;
            size_t dist, n;
            if (f2 & 1) {
                dist = (b0 & 0x0F) + 1;
                n = (((b0 & 0xF0) << 4) | b1) + 3;
            } else {
                dist = (((b0 & 0xE0) << 3) | b1) + 17;
                n = (b0 & 0x1F) + 3;
            }
            // A match reaching before the output start ends the block.
            if (dist > (size_t)(op - out)) break;
            size_t room = (size_t)(oend - op);
            if (n > room) n = room;
            jdlz_copy(op, dist, n, room);
            op += n;
            f1 >>= 1;
            f2 >>= 1;
            if (ip >= iend || op >= oend) break;
        }
    }
    return (int32_t)(op - out);
}

// ---------------------------------------------------------------------------
// HUFF

static inline uint64_t huff_bits_total(const kz_huff_reader* r) { return (uint64_t)(uint32_t)r->len * 8u; }

// The next 32 bits from the reader's position, MSB first, zeros past the end.
static inline uint32_t huff_peek32(const kz_huff_reader* r) {
    uint64_t byte = r->pos >> 3;
    uint32_t shift = (uint32_t)(r->pos & 7);
    uint64_t len = (uint32_t)r->len;
    uint64_t w = 0;
    if (byte + 8 <= len) {
        uint64_t v;
        memcpy(&v, r->data + byte, 8);
        w = __builtin_bswap64(v);
    } else {
        for (uint64_t i = 0; i < 8; i++) {
            w <<= 8;
            if (byte + i < len) w |= r->data[byte + i];
        }
    }
    return (uint32_t)((w << shift) >> 32);
}

// Consumes n bits, but never past the end of the stream.
static inline void huff_skip(kz_huff_reader* r, uint32_t n) {
    uint64_t total = huff_bits_total(r);
    r->pos += n;
    if (r->pos > total) r->pos = total;
}

static inline uint32_t huff_read(kz_huff_reader* r, uint32_t n) {
    if (n == 0) return 0;
    uint32_t v = huff_peek32(r) >> (32 - n);
    huff_skip(r, n);
    return v;
}

uint32_t kz_huff_varlen(kz_huff_reader* r) {
    uint32_t w = huff_peek32(r);
    uint32_t zeros = w ? (uint32_t)__builtin_clz(w) : 32;
    uint32_t n;
    if (zeros >= 23) {
        huff_skip(r, 23);  // the prefix ends unclosed
        n = 24;
    } else {
        huff_skip(r, zeros + 1);
        n = zeros + 2;
    }
    return (1u << n) - 4u + huff_read(r, n);
}

// Look-ups per refill, single-code table width, widest window of the group
// tables and the one for small outputs (the wide tables cost more to fill
// than such an output takes to decode), and the single-code table's flag
// for the escape symbol.
enum {
    HUFF_PER_REFILL = 3,
    HUFF_ONE_BITS = 12,
    HUFF_WIN_MAX = 14,
    HUFF_WIN_SMALL = 11,
    HUFF_SMALL_OUT = 1 << 16,
    HUFF_ESC = 0x8000
};

static inline uint64_t huff_load_be64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

struct huff_groups {
    uint32_t wb;  // window bits
    uint32_t ncodes;
    uint16_t code[256];  // the codes that fit a window, shortest first
    uint8_t len[256];
    uint8_t sym[256];
    bool esc[256];
    uint8_t glen[1u << HUFF_WIN_MAX];
    uint32_t gsym[1u << HUFF_WIN_MAX];
    uint16_t grun[1u << HUFF_WIN_MAX];
};

// Fills the windows that begin with the given codes (prefix, bits long, n
// symbols so far): each next code that still fits covers its share of the
// window, and the longer sequences inside it overwrite that share in turn.
// Shares at one depth are disjoint, so the work stays within a few passes
// over the tables whatever the code lengths.
static void huff_fill_groups(huff_groups* g, uint32_t prefix, uint32_t bits, uint32_t n, uint32_t syms) {
    const uint32_t wb = g->wb, room = wb - bits;
    for (uint32_t i = 0; i < g->ncodes && g->len[i] <= room; i++) {
        uint32_t L = g->len[i], code = g->code[i];
        if (g->esc[i]) {
            // The escape and a run count after the symbols so far: left to
            // the escape path (glen 0), which finds the bits taken, the
            // symbol count and the run in grun and the symbols in gsym.
            // z zero bits, a 1, z + 2 value bits.
            for (uint32_t z = 0; bits + L + 2 * z + 3 <= wb; z++) {
                uint32_t vb = z + 2, nbits = bits + L + 2 * z + 3;
                for (uint32_t v = 0; v < (1u << vb); v++) {
                    uint32_t run = (1u << vb) - 4 + v;
                    if (run == 0) continue;  // a literal or the end marker
                    uint32_t lo = ((prefix << L | code) << (2 * z + 3) | 1u << vb | v) << (wb - nbits);
                    for (uint32_t j = 0; j < (1u << (wb - nbits)); j++) {
                        g->glen[lo + j] = 0;
                        g->gsym[lo + j] = syms;
                        g->grun[lo + j] = (uint16_t)(nbits | n << 4 | run << 7);
                    }
                }
            }
            continue;
        }
        uint32_t p = prefix << L | code, nbits = bits + L, nsyms = syms | (uint32_t)g->sym[i] << (8 * n);
        uint32_t lo = p << (wb - nbits), cnt = 1u << (wb - nbits);
        uint8_t e = (uint8_t)(nbits | n << 6);
        for (uint32_t j = 0; j < cnt; j++) {
            g->glen[lo + j] = e;
            g->gsym[lo + j] = nsyms;
        }
        if (n < 3 && nbits < wb) huff_fill_groups(g, p, nbits, n + 1, nsyms);
    }
}

// Fast loop while 8-byte loads stay inside the stream and 16 more bytes
// fit the output. The bit buffer bb holds nb valid bits at its top, the
// rest zero; a refill ORs in the next eight bytes and moves ip by the
// whole bytes taken. The load's address depends only on the previous
// refill, so it is issued long before its bits are needed, and the
// chain from one look-up to the next is load, shift, shift.
// HUFF_PER_REFILL windows of at most HUFF_WIN_MAX bits leave the next
// round's first window whole out of the 56 bits a refill guarantees.
// Each group is stored as a whole word, its spare bytes rewritten after.
// Escapes and long codes are taken here while their bits are at hand;
// the end marker, overlong numbers and the ends of stream and output go
// one code at a time in the caller.
// wb is a constant at each call, so the window shift is one immediate.
struct huff_fast {
    const huff_groups* g;
    const uint16_t* one;
    const uint32_t* first;
    const uint32_t* count;
    const uint32_t* index;
    const uint8_t* sym;
    uint32_t escape;
    int maxlen;
    const uint8_t* stream;
    const uint8_t* iend;
    const uint8_t* out;
    uint8_t* oend;
};

static inline __attribute__((always_inline)) uint8_t* huff_fast_loop(const huff_fast* f, kz_huff_reader* r, uint8_t* o,
                                                                      const uint32_t wb) {
    const uint8_t* const glen = f->g->glen;
    const uint32_t* const gsym = f->g->gsym;
    const uint16_t* const grun = f->g->grun;
    const uint8_t* const stream = f->stream;
    const uint8_t* const iend = f->iend;
    uint8_t* const oend = f->oend;
    const uint8_t* ip = stream + (r->pos >> 3);
    uint64_t bb = huff_load_be64(ip);
    ip += 7;
    uint32_t nb = 56;
    bb = (bb >> 8 << 8) << (r->pos & 7);
    nb -= (uint32_t)(r->pos & 7);
    while (oend - o >= 16 && iend - ip >= 8) {
        // The first window is taken before the refill (nb >= wb here), so
        // the refill runs beside that look-up rather than before it.
        uint32_t j = (uint32_t)(bb >> (64 - wb));
        bb |= huff_load_be64(ip) >> nb;
        ip += (63 - nb) >> 3;
        nb |= 56;
        for (int k = 0; k < HUFF_PER_REFILL; k++) {
            if (k) j = (uint32_t)(bb >> (64 - wb));
            uint32_t e = glen[j];
            if (!e) goto special;
            uint32_t s = gsym[j];
            memcpy(o, &s, 4);
            o += (e >> 6) + 1;
            bb <<= (e & 63);
            nb -= e & 63;
        }
        continue;
    special:
        // The window holds an escape or starts with a long code.
        {
            uint32_t rn = grun[j], run = rn >> 7;
            if (rn && (int64_t)run + 20 <= oend - o) {
                // Symbols and a short run, as the table has them.
                uint32_t s = gsym[j];
                memcpy(o, &s, 4);
                o += (rn >> 4) & 7;
                uint8_t pat[16];
                memset(pat, o > f->out ? o[-1] : 0, 16);
                for (uint32_t i = 0; i < run; i += 16) memcpy(o + i, pat, 16);
                o += run;
                bb <<= rn & 15;
                nb -= rn & 15;
                continue;
            }
            if (iend - ip < 8) break;
            bb |= huff_load_be64(ip) >> nb;
            ip += (63 - nb) >> 3;
            nb |= 56;
            uint32_t t = f->one[bb >> (64 - HUFF_ONE_BITS)], L, s;
            if (t) {
                L = (t >> 8) & 0x1F;
                s = t & 0xFF;
            } else {
                uint32_t d = 0;
                for (L = HUFF_ONE_BITS + 1; L <= (uint32_t)f->maxlen; L++) {
                    d = (uint32_t)(bb >> (64 - L)) - f->first[L];
                    if (d < f->count[L]) break;
                }
                if (L > (uint32_t)f->maxlen) break;  // no code: the slow path fails it
                s = f->sym[f->index[L] + d];
            }
            if (s != f->escape) {
                *o++ = (uint8_t)s;
                bb <<= L;
                nb -= L;
                continue;
            }
            // Escape: a run count or a literal, when its bits are
            // all in the buffer and a run fits with the margin.
            uint64_t x = bb << L;
            uint32_t z = x ? (uint32_t)__builtin_clzll(x) : 64;
            uint32_t used_bits = L + 2 * z + 3;
            if (z > 22 || used_bits > nb) break;
            uint32_t vb = z + 2;
            uint32_t n = (1u << vb) - 4 + (uint32_t)((x << (z + 1)) >> (64 - vb));
            if (n == 0) {
                uint64_t y = x << 3;
                // A 1 is the end marker, left to the slow path.
                if ((y >> 63) || used_bits + 9 > nb) break;
                *o++ = (uint8_t)(y >> 55);
                used_bits += 9;
            } else {
                if ((int64_t)n + 16 > oend - o) break;
                uint8_t pat[16];
                memset(pat, o > f->out ? o[-1] : 0, 16);
                // Whole 16-byte steps: the overshoot stays inside
                // the margin and is rewritten later.
                for (uint32_t i = 0; i < n; i += 16) memcpy(o + i, pat, 16);
                o += n;
            }
            bb <<= used_bits;
            nb -= used_bits;
            if (nb < wb) {
                if (iend - ip < 8) break;
                bb |= huff_load_be64(ip) >> nb;
                ip += (63 - nb) >> 3;
                nb |= 56;
            }
        }
    }
    r->pos = (uint64_t)(ip - stream) * 8 - nb;
    return o;
}

int32_t kz_huff(const uint8_t* stream, int32_t stream_len, uint8_t* out, int32_t capacity) {
    if (!stream || stream_len <= 0 || !out || capacity <= 0) return 0;
    kz_huff_reader rd = {stream, stream_len, 0};
    kz_huff_reader* r = &rd;
    const uint64_t total_bits = huff_bits_total(r);

    uint32_t type = huff_read(r, 16);
    if ((type & 0xF0FF) != 0x30FB) return 0;
    if (type & 0x100) huff_skip(r, 24);
    uint32_t size = huff_read(r, 24);
    if (size < 1 || size > (uint32_t)capacity) return 0;
    uint32_t escape = huff_read(r, 8);

    uint32_t count[17] = {0};
    uint32_t total = 0, h = 0;
    int maxlen = 0;
    for (int L = 1; L <= 16; L++) {
        uint32_t c = kz_huff_varlen(r);
        if (c > 256) return 0;
        count[L] = c;
        total += c;
        maxlen = L;
        if (L == 16) break;
        h = 2 * h + c;
        if ((h << (16 - L)) > 0xFFFF) break;
    }
    if (total < 1 || total > 256) return 0;

    uint8_t sym[256];
    bool used[256] = {false};
    uint32_t cur = 255;
    for (uint32_t i = 0; i < total; i++) {
        uint32_t v = kz_huff_varlen(r) + 1;
        if (v > 256) return 0;
        // Passing every unused value once returns to the start, so only the
        // remainder of the steps matters.
        uint32_t unused = 256 - i;
        v = (v - 1) % unused + 1;
        while (v) {
            cur = (cur + 1) & 255;
            if (!used[cur]) v--;
        }
        used[cur] = true;
        sym[i] = (uint8_t)cur;
    }

    uint32_t first[17], index[17];
    first[1] = 0;
    index[1] = 0;
    for (int L = 2; L <= 16; L++) {
        first[L] = (first[L - 1] + count[L - 1]) * 2;
        index[L] = index[L - 1] + count[L - 1];
    }

    // Single codes of up to HUFF_ONE_BITS bits by the next bits: symbol |
    // length << 8, HUFF_ESC set for the escape symbol; 0 when no code that
    // short matches. Shorter codes are written last, so an entry holds the
    // shortest match, as a bit-by-bit walk finds it.
    uint16_t one[1u << HUFF_ONE_BITS];
    memset(one, 0, sizeof one);
    int one_bits = maxlen < HUFF_ONE_BITS ? maxlen : HUFF_ONE_BITS;
    for (int L = one_bits; L >= 1; L--) {
        for (uint32_t k = 0; k < count[L]; k++) {
            uint32_t code = first[L] + k;
            if (code >= (1u << L)) break;
            uint32_t lo = code << (HUFF_ONE_BITS - L), hi = (code + 1) << (HUFF_ONE_BITS - L);
            uint32_t sy = sym[index[L] + k];
            uint16_t e = (uint16_t)(sy | (L << 8) | (sy == escape ? HUFF_ESC : 0));
            for (uint32_t j = lo; j < hi; j++) one[j] = e;
        }
    }

    // Groups: the first wb bits give up to four whole symbols, none of them
    // the escape. Tables on the same index, so that the chain from one
    // look-up to the next only waits for a byte-sized entry: glen holds the
    // bits taken (bits 0-5, so it shifts the bit buffer as it is) and the
    // symbol count less one (bits 6-7); 0 when the window starts with the
    // escape or a code longer than the window, or ends in an escape and a
    // run count. gsym holds the symbols, first in the low byte; grun, for
    // the windows that end in a run, the bits taken (bits 0-3), the symbol
    // count (4-6) and the run.
    huff_groups g;
    g.wb = size < HUFF_SMALL_OUT ? HUFF_WIN_SMALL : HUFF_WIN_MAX;
    g.ncodes = 0;
    for (uint32_t L = 1; L <= g.wb && (int)L <= maxlen; L++) {
        for (uint32_t k = 0; k < count[L]; k++) {
            uint32_t code = first[L] + k;
            if (code >= (1u << L)) break;
            g.code[g.ncodes] = (uint16_t)code;
            g.len[g.ncodes] = (uint8_t)L;
            g.sym[g.ncodes] = sym[index[L] + k];
            g.esc[g.ncodes] = sym[index[L] + k] == escape;
            g.ncodes++;
        }
    }
    memset(g.glen, 0, (size_t)1 << g.wb);
    memset(g.gsym, 0, sizeof(uint32_t) << g.wb);
    memset(g.grun, 0, sizeof(uint16_t) << g.wb);
    huff_fill_groups(&g, 0, 0, 0, 0);

    huff_fast f = {&g, one, first, count, index, sym, escape, maxlen, stream, stream + stream_len, out, out + size};
    uint8_t* const oend = out + size;
    uint32_t written = 0;
    for (;;) {
        uint8_t* o = out + written;
        if (oend - o >= 16 && (int64_t)stream_len - (int64_t)(r->pos >> 3) >= 16)
            o = g.wb == HUFF_WIN_MAX ? huff_fast_loop(&f, r, o, HUFF_WIN_MAX) : huff_fast_loop(&f, r, o, HUFF_WIN_SMALL);
        written = (uint32_t)(o - out);
        if (written >= size || r->pos >= total_bits) break;

        // One code, with the stream's end in mind.
        uint32_t w = huff_peek32(r);
        uint32_t e = one[w >> (32 - HUFF_ONE_BITS)];
        uint32_t s;
        if (e) {
            s = e & 0xFF;
            huff_skip(r, (e >> 8) & 0x1F);
        } else {
            // Longer codes: go on bit by bit from where the table stops.
            int L = one_bits;
            uint32_t code = w >> (32 - L);
            bool found = false;
            s = 0;
            for (L = one_bits + 1; L <= maxlen; L++) {
                code = (code << 1) | ((w >> (32 - L)) & 1);
                uint32_t d = code - first[L];
                if (d < count[L]) {
                    s = sym[index[L] + d];
                    found = true;
                    break;
                }
            }
            if (!found) return 0;
            huff_skip(r, (uint32_t)L);
        }
        if (s != escape) {
            out[written++] = (uint8_t)s;
            continue;
        }
        uint32_t n = kz_huff_varlen(r);
        if (n > 0) {
            uint8_t prev = written ? out[written - 1] : 0;
            uint32_t room = size - written;
            if (n > room) n = room;
            memset(out + written, prev, n);
            written += n;
        } else if (r->pos < total_bits) {
            if (huff_peek32(r) >> 31) break;  // end marker, left unconsumed
            huff_skip(r, 1);
            out[written++] = (uint8_t)huff_read(r, 8);
        } else {
            out[written++] = 0;
        }
    }
    if (written != size) return 0;

    uint32_t filter = type & 0xFEFF;
    if (filter == 0x32FB || filter == 0x34FB) {
        uint8_t sum = 0;
        for (uint32_t i = 0; i < size; i++) out[i] = sum = (uint8_t)(sum + out[i]);
        if (filter == 0x34FB) {
            sum = 0;
            for (uint32_t i = 0; i < size; i++) out[i] = sum = (uint8_t)(sum + out[i]);
        }
    }
    return (int32_t)size;
}

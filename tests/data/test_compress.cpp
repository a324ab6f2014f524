// JDLZ and HUFF: round trips through the real decoders with the fixture
// encoders, hand-made blocks that pin the exact formats, and broken input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "data/kz_compress.h"
#include "fx_compress.h"

namespace {

// Decodes into a buffer of exactly cap bytes, so ASan sees any stray write.
int32_t jdlz(const fx_bytes& block, int32_t cap, fx_bytes* out) {
    fx_bytes in(block);  // exact-size copy: a read past the block is caught
    out->assign((size_t)cap, 0xEE);
    return kz_jdlz(in.empty() ? nullptr : in.data(), (int32_t)in.size(), cap ? out->data() : nullptr, cap);
}
int32_t huff(const fx_bytes& block, int32_t cap, fx_bytes* out) {
    fx_bytes in(block.begin() + 16, block.end());
    out->assign((size_t)cap, 0xEE);
    return kz_huff(in.empty() ? nullptr : in.data(), (int32_t)in.size(), cap ? out->data() : nullptr, cap);
}

struct data_case {
    const char* name;
    int kind;
    size_t n;
};
const data_case kCases[] = {
    {"one byte", 0, 1},        {"random 17", 0, 17},       {"random 64k", 0, 65536},  {"text 100k", 1, 100000},
    {"runs 50k", 2, 50000},    {"smooth 30k", 3, 30000},   {"records 80k", 4, 80000}, {"text 9", 1, 9},
};

TEST(Jdlz, RoundTripsEveryKindOfData) {
    for (const data_case& c : kCases) {
        fx_bytes src = fx_sample_bytes(c.kind, c.n, 7);
        fx_bytes block = fx_jdlz_encode(src);
        fx_bytes out;
        ASSERT_EQ(jdlz(block, (int32_t)src.size(), &out), (int32_t)src.size()) << c.name;
        EXPECT_EQ(out, src) << c.name;
    }
}

TEST(Jdlz, RoundTripsLongestMatchesOfBothKinds) {
    // A run longer than the longest short match, and far repeats that need
    // the long form at its greatest distance.
    fx_bytes src(5000, 'a');
    fx_bytes far = fx_sample_bytes(0, 2064, 3);
    src.insert(src.end(), far.begin(), far.end());
    src.insert(src.end(), far.begin(), far.begin() + 200);
    fx_bytes block = fx_jdlz_encode(src);
    fx_bytes out;
    ASSERT_EQ(jdlz(block, (int32_t)src.size(), &out), (int32_t)src.size());
    EXPECT_EQ(out, src);
}

TEST(Jdlz, HandMadeBlocksPinTheFormat) {
    // Flag bytes 0x00, 0x00, then eight literals.
    fx_bytes lits = {'J', 'D', 'L', 'Z', 2, 0x10, 0, 0, 8, 0, 0, 0, 26, 0, 0, 0, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};
    fx_bytes out;
    ASSERT_EQ(jdlz(lits, 8, &out), 8);
    EXPECT_EQ(out, (fx_bytes{1, 2, 3, 4, 5, 6, 7, 8}));

    // One literal 'a', then a short match of distance 1 and length 10: F1 =
    // 0b10 (literal, match), F2 = 0b1 (short).
    fx_bytes run = {'J', 'D', 'L', 'Z', 0, 0, 0, 0, 11, 0, 0, 0, 21, 0, 0, 0, 0x02, 0x01, 0x61, 0x00, 0x07};
    ASSERT_EQ(jdlz(run, 11, &out), 11);
    EXPECT_EQ(out, fx_bytes(11, 0x61));

    // Long match: 20 literals then distance 17 + 3 = 20, length 3 + 2 = 5.
    std::vector<fx_jdlz_op> ops;
    for (int i = 0; i < 20; i++) ops.push_back({FX_JDLZ_LITERAL, (uint8_t)(i + 1), 0, 0});
    ops.push_back({FX_JDLZ_LONG, 0, 20, 5});
    fx_bytes lng = fx_jdlz_build(ops, 25);
    // Flag bytes sit where the decoder refills: F1 after 8 and 16 items; F2
    // only once, before the first item.
    EXPECT_EQ(lng[16], 0x00);
    EXPECT_EQ(lng[17], 0x00);
    EXPECT_EQ(lng[16 + 2 + 8], 0x00);
    EXPECT_EQ(lng[16 + 2 + 8 + 1 + 8], 0x10);  // items 16..20: match is bit 4
    const uint8_t code[2] = {(uint8_t)(lng[lng.size() - 2]), lng[lng.size() - 1]};
    EXPECT_EQ(code[0], 0x02);  // distance bits 0, length 5 - 3
    EXPECT_EQ(code[1], 0x03);  // distance 20 - 17
    ASSERT_EQ(jdlz(lng, 25, &out), 25);
    for (int i = 0; i < 20; i++) EXPECT_EQ(out[i], i + 1);
    EXPECT_EQ(fx_bytes(out.begin() + 20, out.end()), (fx_bytes{1, 2, 3, 4, 5}));
}

TEST(Jdlz, OutputIsCappedAtCapacityAndUnpackedSize) {
    fx_bytes src = fx_sample_bytes(1, 5000, 2);
    fx_bytes block = fx_jdlz_encode(src);
    fx_bytes out;
    for (int32_t cap : {1, 2, 100, 4097, 4999}) {
        ASSERT_EQ(jdlz(block, cap, &out), cap);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), src.begin())) << cap;
    }
    // A header announcing less than the stream holds stops at the header's size.
    fx_bytes small = block;
    small[8] = 10;
    small[9] = small[10] = small[11] = 0;
    EXPECT_EQ(jdlz(small, 5000, &out), 10);
}

TEST(Jdlz, BadHeadersGiveZero) {
    fx_bytes good = fx_jdlz_encode(fx_sample_bytes(1, 100));
    fx_bytes out;
    struct {
        const char* name;
        fx_bytes block;
        int32_t cap;
    } cases[] = {
        {"15 bytes", fx_bytes(good.begin(), good.begin() + 15), 100},
        {"header only", fx_bytes(good.begin(), good.begin() + 16), 100},
        {"wrong magic", [&] { fx_bytes b = good; b[0] = 'X'; return b; }(), 100},
        {"negative size", [&] { fx_bytes b = good; b[11] = 0x80; return b; }(), 100},
        {"zero size", [&] { fx_bytes b = good; b[8] = b[9] = b[10] = b[11] = 0; return b; }(), 100},
        {"zero capacity", good, 0},
    };
    for (auto& c : cases) EXPECT_EQ(jdlz(c.block, c.cap, &out), 0) << c.name;
}

TEST(Jdlz, BrokenStreamsStopInsideTheirBuffers) {
    fx_bytes src = fx_sample_bytes(4, 3000, 5);
    fx_bytes block = fx_jdlz_encode(src);
    fx_bytes out;
    // Every truncation returns a short count, with the bytes it gives intact.
    for (size_t cut = 17; cut < block.size(); cut += 7) {
        fx_bytes t(block.begin(), block.begin() + cut);
        int32_t n = jdlz(t, (int32_t)src.size(), &out);
        ASSERT_LT(n, (int32_t)src.size()) << cut;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + n, src.begin())) << cut;
    }
    // A match reaching before the output start, first thing and later.
    fx_bytes before = fx_jdlz_build({{FX_JDLZ_SHORT, 0, 1, 8}}, 8);
    EXPECT_EQ(jdlz(before, 8, &out), 0);
    fx_bytes later = fx_jdlz_build({{FX_JDLZ_LITERAL, 9, 0, 0}, {FX_JDLZ_LONG, 0, 2000, 30}}, 31);
    EXPECT_EQ(jdlz(later, 31, &out), 1);
    // A match code whose second byte lies past the end.
    fx_bytes half = {'J', 'D', 'L', 'Z', 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x01, 0x61, 0x00};
    EXPECT_EQ(jdlz(half, 9, &out), 1);
}

// --- HUFF -------------------------------------------------------------------

TEST(HuffVarlen, NumbersAndTheirBitWidths) {
    const uint32_t values[] = {0, 1, 3, 4, 11, 12, 27, 28, 1000, 65535, 0xFFFFFB, 0xFFFFFC, 0x1FFFFFB};
    for (uint32_t v : values) {
        fx_bitw w;
        fx_bitw_varlen(&w, v);
        fx_bitw_put(&w, 0x5, 3);  // something after it
        kz_huff_reader r = {w.bytes.data(), (int32_t)w.bytes.size(), 0};
        EXPECT_EQ(kz_huff_varlen(&r), v);
        EXPECT_EQ(r.pos, w.bits - 3) << v;
    }
    // 0 to 3: "1" and 2 bits; 4: "01" and 3 bits.
    uint8_t b3[] = {0xE0};  // 1 11 -> 3
    kz_huff_reader r = {b3, 1, 0};
    EXPECT_EQ(kz_huff_varlen(&r), 3u);
    EXPECT_EQ(r.pos, 3u);
    uint8_t b4[] = {0x40};  // 01 000 -> 4
    r = {b4, 1, 0};
    EXPECT_EQ(kz_huff_varlen(&r), 4u);
    EXPECT_EQ(r.pos, 5u);
    // 23 zero bits end the prefix without a 1; at the stream's end every bit
    // reads 0 and nothing is consumed.
    uint8_t zeros[3] = {0, 0, 0};
    r = {zeros, 3, 0};
    EXPECT_EQ(kz_huff_varlen(&r), 0xFFFFFCu);
    EXPECT_EQ(r.pos, 24u);
    EXPECT_EQ(kz_huff_varlen(&r), 0xFFFFFCu);
    EXPECT_EQ(r.pos, 24u);
}

TEST(Huff, RoundTripsEveryKindOfDataAndFilter) {
    const uint16_t types[] = {0x30FB, 0x32FB, 0x34FB, 0x31FB, 0x33FB, 0x35FB};
    for (const data_case& c : kCases) {
        fx_bytes src = fx_sample_bytes(c.kind, c.n, 11);
        for (uint16_t t : types) {
            fx_huff_opts o;
            o.type = t;
            fx_bytes block = fx_huff_encode(src, o);
            fx_bytes out;
            ASSERT_EQ(huff(block, (int32_t)src.size(), &out), (int32_t)src.size()) << c.name << " " << std::hex << t;
            EXPECT_EQ(out, src) << c.name << " " << std::hex << t;
        }
    }
}

TEST(Huff, EscapesRunsAndEndMarker) {
    // The escape value itself in the data, a run from the very start (which
    // repeats the byte 0), a single-symbol code, and 16-bit codes.
    fx_bytes src = {0, 0, 0, 0, 0, 7, 7, 7, 7, 7, 7, 7, 7, 42, 42, 1, 42};
    struct {
        const char* name;
        fx_bytes data;
        int escape;
        bool end;
    } cases[] = {
        {"escape in data", src, 42, false},
        {"end marker", src, 42, true},
        {"only zeros", fx_bytes(3000, 0), -1, false},
        {"one symbol", fx_bytes(5, 9), -1, true},
    };
    for (auto& c : cases) {
        fx_huff_opts o;
        o.escape = c.escape;
        o.end_marker = c.end;
        o.min_run = 3;
        fx_bytes out;
        ASSERT_EQ(huff(fx_huff_encode(c.data, o), (int32_t)c.data.size(), &out), (int32_t)c.data.size()) << c.name;
        EXPECT_EQ(out, c.data) << c.name;
    }
    // Fibonacci weights give the longest codes a 16-bit limit allows.
    fx_bytes fib;
    uint32_t a = 1, b = 1;
    for (int s = 0; s < 20; s++) {
        fib.insert(fib.end(), a, (uint8_t)(s * 3));
        uint32_t c = a + b;
        a = b;
        b = c;
    }
    fx_huff_opts o;
    o.min_run = 0;
    fx_bytes out;
    ASSERT_EQ(huff(fx_huff_encode(fib, o), (int32_t)fib.size(), &out), (int32_t)fib.size());
    EXPECT_EQ(out, fib);
}

// A stream by hand: type, size, escape 0xFF, a code of two symbols of length
// 1 (counts 2), symbols 1 (step 1 from 255 reaches 0, one more reaches 1)
// and the escape, then the codes.
fx_bitw hand_stream(uint16_t type, uint32_t size) {
    fx_bitw w;
    fx_bitw_put(&w, type, 16);
    if (type & 0x100) fx_bitw_put(&w, 0xFFFFFF, 24);
    fx_bitw_put(&w, size, 24);
    fx_bitw_put(&w, 0xFF, 8);
    fx_bitw_varlen(&w, 2);    // two codes of length 1 fill the code space
    fx_bitw_varlen(&w, 1);    // symbol 1: from 255 pass 0 and 1
    fx_bitw_varlen(&w, 253);  // then 2..255 unused: the 254th step is 255
    return w;
}

TEST(Huff, HandMadeStreamsPinTypesAndFilters) {
    struct {
        const char* name;
        uint16_t type;
        fx_bytes want;
    } cases[] = {
        {"plain", 0x30FB, {1, 1, 1}},
        {"running sum", 0x32FB, {1, 2, 3}},
        {"double sum", 0x34FB, {1, 3, 6}},
        {"extra field, running sum", 0x33FB, {1, 2, 3}},
        {"bits 8-11 hold 6", 0x36FB, {1, 1, 1}},
    };
    for (auto& c : cases) {
        fx_bitw w = hand_stream(c.type, 3);
        fx_bitw_put(&w, 0, 1);  // code 0: symbol 1
        fx_bitw_put(&w, 0, 1);
        fx_bitw_put(&w, 0, 1);
        fx_bytes out(3, 0xEE);
        ASSERT_EQ(kz_huff(w.bytes.data(), (int32_t)w.bytes.size(), out.data(), 3), 3) << c.name;
        EXPECT_EQ(out, c.want) << c.name;
    }
    // Escape (code 1), run of 4 after one symbol.
    fx_bitw w = hand_stream(0x30FB, 5);
    fx_bitw_put(&w, 0, 1);
    fx_bitw_put(&w, 1, 1);
    fx_bitw_varlen(&w, 4);
    fx_bytes out(5);
    ASSERT_EQ(kz_huff(w.bytes.data(), (int32_t)w.bytes.size(), out.data(), 5), 5);
    EXPECT_EQ(out, fx_bytes(5, 1));
}

TEST(Huff, FailuresGiveZero) {
    fx_bytes out(8, 0xEE);
    auto run = [&](const fx_bitw& w, int32_t cap) {
        out.assign(8, 0xEE);
        return kz_huff(w.bytes.data(), (int32_t)w.bytes.size(), out.data(), cap);
    };
    // Unpacked size above the capacity: nothing written.
    fx_bitw big = hand_stream(0x30FB, 9);
    fx_bitw_put(&big, 0, 9);
    EXPECT_EQ(run(big, 8), 0);
    EXPECT_EQ(out, fx_bytes(8, 0xEE));
    // End marker before the size is reached.
    fx_bitw early = hand_stream(0x30FB, 3);
    fx_bitw_put(&early, 0, 1);
    fx_bitw_put(&early, 1, 1);
    fx_bitw_varlen(&early, 0);
    fx_bitw_put(&early, 1, 1);
    EXPECT_EQ(run(early, 8), 0);
    // Wrong type nibbles, zero size, and a stream that runs out of codes.
    for (uint16_t t : {0x30FA, 0xF0FB, 0x20FB}) {
        fx_bitw bad = hand_stream(t, 3);
        fx_bitw_put(&bad, 0, 3);
        EXPECT_EQ(run(bad, 8), 0) << std::hex << t;
    }
    fx_bitw zero = hand_stream(0x30FB, 0);
    EXPECT_EQ(run(zero, 8), 0);
    fx_bitw shortdata = hand_stream(0x30FB, 8);  // no codes at all follow
    EXPECT_EQ(run(shortdata, 8), 0);
    // A count above 256, and a code space with no codes.
    fx_bitw many;
    fx_bitw_put(&many, 0x30FB, 16);
    fx_bitw_put(&many, 3, 24);
    fx_bitw_put(&many, 0, 8);
    fx_bitw_varlen(&many, 257);
    EXPECT_EQ(run(many, 8), 0);
    fx_bitw none;
    fx_bitw_put(&none, 0x30FB, 16);
    fx_bitw_put(&none, 3, 24);
    fx_bitw_put(&none, 0, 8);
    for (int L = 1; L <= 16; L++) fx_bitw_varlen(&none, 0);
    EXPECT_EQ(run(none, 8), 0);
    // Truncations of a real block stay inside their buffers and never claim
    // more than they hold (zero bits past the end may still finish the last
    // code correctly).
    fx_bytes src = fx_sample_bytes(1, 2000, 4);
    fx_bytes block = fx_huff_encode(src);
    fx_bytes o2;
    for (size_t cut = 17; cut + 1 < block.size(); cut += 5) {
        fx_bytes t(block.begin(), block.begin() + cut);
        int32_t n = huff(t, 2000, &o2);
        EXPECT_TRUE(n == 0 || (n == 2000 && o2 == src)) << cut;
    }
}

}  // namespace

namespace {

// The stream read the slow, obvious way: one bit at a time, every rule as
// the format states it. The decoder's table-driven loops must agree with it
// on any input, broken ones included.
struct ref_reader {
    const uint8_t* d;
    uint64_t len, pos;
    uint32_t bit() {  // past the end: 0, not consumed
        if (pos >= len * 8) return 0;
        uint32_t b = (d[pos >> 3] >> (7 - (pos & 7))) & 1;
        pos++;
        return b;
    }
    uint32_t bits(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; i++) v = v << 1 | bit();
        return v;
    }
    uint32_t varlen() {
        int z = 0;
        while (z < 23 && bit() == 0) z++;
        int n = z == 23 ? 24 : z + 2;
        return (1u << n) - 4 + bits(n);
    }
};

int32_t ref_huff(const uint8_t* s, int32_t len, uint8_t* out, int32_t cap) {
    ref_reader r = {s, (uint64_t)len, 0};
    uint32_t type = r.bits(16);
    if ((type & 0xF0FF) != 0x30FB) return 0;
    if (type & 0x100) r.bits(24);
    uint32_t size = r.bits(24);
    if (size < 1 || size > (uint32_t)cap) return 0;
    uint32_t esc = r.bits(8);
    uint32_t count[17] = {0}, total = 0, h = 0;
    int maxlen = 0;
    for (int L = 1; L <= 16; L++) {
        count[L] = r.varlen();
        if (count[L] > 256) return 0;
        total += count[L];
        maxlen = L;
        if (L == 16) break;
        h = 2 * h + count[L];
        if ((h << (16 - L)) > 0xFFFF) break;
    }
    if (total < 1 || total > 256) return 0;
    uint8_t sym[256];
    bool used[256] = {false};
    int cur = 255;
    for (uint32_t i = 0; i < total; i++) {
        uint32_t v = r.varlen() + 1;
        if (v > 256) return 0;
        while (v) {
            cur = (cur + 1) & 255;
            if (!used[cur]) v--;
        }
        used[cur] = true;
        sym[i] = (uint8_t)cur;
    }
    uint32_t first[17] = {0}, index[17] = {0};
    for (int L = 2; L <= 16; L++) {
        first[L] = (first[L - 1] + count[L - 1]) * 2;
        index[L] = index[L - 1] + count[L - 1];
    }
    uint32_t n = 0;
    while (n < size && r.pos < r.len * 8) {
        uint32_t code = 0;
        int s = -1;
        for (int L = 1; L <= maxlen; L++) {
            code = code << 1 | r.bit();
            if (code - first[L] < count[L]) {
                s = sym[index[L] + code - first[L]];
                break;
            }
        }
        if (s < 0) return 0;
        if ((uint32_t)s != esc) {
            out[n++] = (uint8_t)s;
            continue;
        }
        uint32_t run = r.varlen();
        if (run > 0) {
            uint8_t prev = n ? out[n - 1] : 0;
            while (run-- && n < size) out[n++] = prev;
        } else if (r.pos < r.len * 8) {
            if ((r.d[r.pos >> 3] >> (7 - (r.pos & 7))) & 1) break;
            r.bit();
            out[n++] = (uint8_t)r.bits(8);
        } else {
            out[n++] = 0;
        }
    }
    if (n != size) return 0;
    uint32_t f = type & 0xFEFF;
    for (int pass = 0; pass < (f == 0x32FB ? 1 : f == 0x34FB ? 2 : 0); pass++) {
        uint8_t sum = 0;
        for (uint32_t i = 0; i < size; i++) out[i] = sum = (uint8_t)(sum + out[i]);
    }
    return (int32_t)size;
}

TEST(Huff, AgreesWithABitByBitReadingOnDamagedStreams) {
    uint32_t x = 12345;
    auto rnd = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    int agreed_ok = 0;
    for (int round = 0; round < 300; round++) {
        fx_huff_opts o;
        const uint16_t types[] = {0x30FB, 0x32FB, 0x35FB};
        o.type = types[round % 3];
        o.min_run = round % 2 ? 4 : 2;
        fx_bytes src = fx_sample_bytes(round % 5, 200 + rnd() % 3000, (uint32_t)round);
        fx_bytes s = fx_huff_stream(src.data(), src.size(), o);
        // Damage: flipped bits, a cut, or none.
        int flips = round % 4 == 0 ? 0 : (int)(rnd() % 4);
        for (int f = 0; f < flips; f++) s[rnd() % s.size()] ^= (uint8_t)(1u << (rnd() % 8));
        if (round % 7 == 3) s.resize(s.size() - rnd() % (s.size() / 2));
        int32_t cap = (int32_t)src.size() + (int32_t)(rnd() % 64);
        fx_bytes a((size_t)cap, 0xEE), b((size_t)cap, 0xEE);
        int32_t ra = kz_huff(s.data(), (int32_t)s.size(), a.data(), cap);
        int32_t rb = ref_huff(s.data(), (int32_t)s.size(), b.data(), cap);
        ASSERT_EQ(ra, rb) << "round " << round;
        if (ra) {
            ASSERT_TRUE(std::equal(a.begin(), a.begin() + ra, b.begin())) << "round " << round;
            agreed_ok++;
        }
    }
    EXPECT_GT(agreed_ok, 75);  // the undamaged quarter decodes
}

TEST(Huff, AgreesWithABitByBitReadingOnLongStreams) {
    // Long enough for the wide-table loop to do most of the work: codes up
    // to 16 bits spread through the data, the escape on a common value (so
    // escaped literals are frequent), runs, end markers, and the same
    // damage as above.
    uint32_t x = 777;
    auto rnd = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    int agreed_ok = 0;
    for (int round = 0; round < 48; round++) {
        size_t n = 20000 + rnd() % 100000;
        fx_bytes src;
        if (round % 3 == 0) {
            // Geometric weights: each value half as likely as the one before.
            for (size_t i = 0; i < n; i++) {
                uint32_t v = rnd();
                src.push_back((uint8_t)(v ? __builtin_ctz(v) * 9 : 255));
            }
        } else if (round % 3 == 1) {
            // Fibonacci weights, shuffled: the longest codes the format allows.
            uint32_t a = 1, b = 1;
            for (int s = 0; s < 24 && src.size() < n; s++) {
                src.insert(src.end(), a, (uint8_t)(s * 5 + 1));
                uint32_t c = a + b;
                a = b;
                b = c;
            }
            for (size_t i = src.size(); i > 1; i--) std::swap(src[i - 1], src[rnd() % i]);
        } else {
            src = fx_sample_bytes((int)(rnd() % 5), n, (uint32_t)round);
        }
        fx_huff_opts o;
        o.min_run = (int)(round % 4);
        o.end_marker = round % 5 == 1;
        if (round % 2) o.escape = src[rnd() % src.size()];
        fx_bytes s = fx_huff_stream(src.data(), src.size(), o);
        int flips = round % 4 == 0 ? 0 : (int)(rnd() % 4);
        for (int f = 0; f < flips; f++) s[rnd() % s.size()] ^= (uint8_t)(1u << (rnd() % 8));
        if (round % 7 == 3) s.resize(s.size() - rnd() % (s.size() / 2));
        int32_t cap = (int32_t)src.size() + (int32_t)(rnd() % 64);
        fx_bytes a((size_t)cap, 0xEE), b((size_t)cap, 0xEE);
        int32_t ra = kz_huff(s.data(), (int32_t)s.size(), a.data(), cap);
        int32_t rb = ref_huff(s.data(), (int32_t)s.size(), b.data(), cap);
        ASSERT_EQ(ra, rb) << "round " << round;
        if (ra) {
            ASSERT_TRUE(std::equal(a.begin(), a.begin() + ra, b.begin())) << "round " << round;
            if (!flips && round % 7 != 3) {
                EXPECT_EQ(ra, (int32_t)src.size()) << "round " << round;
            }
            agreed_ok++;
        }
    }
    EXPECT_GT(agreed_ok, 11);  // the undamaged quarter decodes
}

}  // namespace

namespace {

// JDLZ the obvious way, one byte at a time; a flag or match byte past the
// end, or a match before the output start, ends the block.
int32_t ref_jdlz(const uint8_t* b, int32_t len, uint8_t* out, int32_t cap) {
    if (len <= 16 || memcmp(b, "JDLZ", 4) != 0) return 0;
    int64_t limit = (int32_t)(b[8] | b[9] << 8 | b[10] << 16 | (uint32_t)b[11] << 24);
    if (limit > cap) limit = cap;
    if (limit <= 0) return 0;
    int64_t ip = 16, op = 0;
    uint32_t f1 = 1, f2 = 1;
    for (;;) {
        if (f1 == 1) {
            if (ip >= len) break;
            f1 = b[ip++] | 0x100u;
        }
        if (f2 == 1) {
            if (ip >= len) break;
            f2 = b[ip++] | 0x100u;
        }
        if (!(f1 & 1)) {
            if (ip >= len) break;
            out[op++] = b[ip++];
            if (ip >= len || op >= limit) break;
            f1 >>= 1;
            continue;
        }
        if (ip + 2 > len) break;
        uint32_t b0 = b[ip], b1 = b[ip + 1], dist, n;
        ip += 2;
        if (f2 & 1) {
            dist = (b0 & 0x0F) + 1;
            n = ((b0 & 0xF0) << 4 | b1) + 3;
        } else {
            dist = ((b0 & 0xE0) << 3 | b1) + 17;
            n = (b0 & 0x1F) + 3;
        }
        if (dist > op) break;
        for (uint32_t i = 0; i < n && op < limit; i++, op++) out[op] = out[op - dist];
        f1 >>= 1;
        f2 >>= 1;
        if (ip >= len || op >= limit) break;
    }
    return (int32_t)op;
}

TEST(Jdlz, AgreesWithAByteByByteReadingOnDamagedBlocks) {
    uint32_t x = 777;
    auto rnd = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (int round = 0; round < 400; round++) {
        fx_bytes src = fx_sample_bytes(round % 5, 50 + rnd() % 6000, (uint32_t)round);
        fx_bytes blk = fx_jdlz_encode(src);
        int flips = round % 4 == 0 ? 0 : (int)(rnd() % 6);
        for (int f = 0; f < flips; f++) blk[16 + rnd() % (blk.size() - 16)] ^= (uint8_t)(1u << (rnd() % 8));
        if (round % 5 == 2) blk.resize(17 + rnd() % (blk.size() - 17));
        int32_t cap = (int32_t)src.size() - 40 + (int32_t)(rnd() % 80);
        if (cap < 1) cap = 1;
        fx_bytes a((size_t)cap, 0xEE), b((size_t)cap, 0xEE);
        int32_t ra = kz_jdlz(blk.data(), (int32_t)blk.size(), a.data(), cap);
        int32_t rb = ref_jdlz(blk.data(), (int32_t)blk.size(), b.data(), cap);
        ASSERT_EQ(ra, rb) << "round " << round;
        ASSERT_TRUE(std::equal(a.begin(), a.begin() + ra, b.begin())) << "round " << round;
    }
}

}  // namespace

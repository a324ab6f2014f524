// The toolkit's own JDLZ and HUFF decoder: round trips with the fixture
// encoders, hand-made blocks for every failure it names, and the same blocks
// through the game-data decoders (both must agree wherever the toolkit
// accepts a block; the differences the formats allow are pinned here).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "data/kz_bytes.h"
#include "data/kz_compress.h"
#include "fx_compress.h"
#include "fx_texture.h"
#include "ui/fqui_codec.h"

namespace {

struct result {
    int code;
    fx_bytes out;
    std::string err;
};

result decode(const fx_bytes& block) {
    fx_bytes in(block);  // exact size, so ASan sees a read past the block
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    size_t n = 12345;
    char err[96] = "untouched";
    result r;
    r.code = fq_decompress(in.empty() ? nullptr : in.data(), in.size(), &out, &n, err, sizeof err);
    if (r.code == 1) {
        r.out.assign(out, out + n);
        free(out);
    } else if (r.code == 0) {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(n, 0u);
    }
    r.err = err;
    return r;
}

fx_bytes header(const char* magic, uint32_t decoded, uint32_t packed) {
    fx_bytes b(magic, magic + 4);
    fx_put_zeros(&b, 4);
    fx_put_u32(&b, decoded);
    fx_put_u32(&b, packed);
    return b;
}

TEST(FqCodec, DetectAndPassThrough) {
    fx_bytes fifteen = {'J', 'D', 'L', 'Z', 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(fq_codec_detect(fifteen.data(), 15), 0);
    result r = decode(fifteen);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "untouched");
    EXPECT_EQ(fq_codec_detect(header("JDLZ", 0, 0).data(), 16), FQ_CODEC_JDLZ);
    EXPECT_EQ(fq_codec_detect(header("HUFF", 0, 0).data(), 16), FQ_CODEC_HUFF);
    EXPECT_EQ(fq_codec_detect(header("JDLY", 0, 0).data(), 16), FQ_CODEC_NONE);
    EXPECT_EQ(decode(header("jdlz", 0, 0)).code, 2);
    // The two entry points insist on their own magic.
    fx_bytes h = header("HUFF", 1, 0);
    uint8_t* out = nullptr;
    size_t n = 0;
    char err[64];
    EXPECT_EQ(fq_jdlz_decode(h.data(), h.size(), &out, &n, err, sizeof err), 0);
    EXPECT_STREQ(err, "jdlz: bad header");
    fx_bytes j = header("JDLZ", 1, 0);
    EXPECT_EQ(fq_huff_decode(j.data(), j.size(), &out, &n, err, sizeof err), 0);
    EXPECT_STREQ(err, "huff: bad header");
    EXPECT_EQ(fq_jdlz_decode(j.data(), 15, &out, &n, err, sizeof err), 0);
    EXPECT_STREQ(err, "jdlz: bad header");
}

TEST(FqCodec, RoundTripsThroughBothFormats) {
    const uint16_t methods[] = {0x30FB, 0x31FB, 0x32FB, 0x34FB};
    for (int kind = 0; kind < 5; kind++)
        for (size_t n : {(size_t)1, (size_t)17, (size_t)5000, (size_t)70000}) {
            fx_bytes src = fx_sample_bytes(kind, n, (uint32_t)(kind + 3));
            result j = decode(fx_jdlz_encode(src));
            ASSERT_EQ(j.code, 1) << j.err;
            EXPECT_EQ(j.out, src) << "jdlz kind " << kind << " n " << n;
            for (uint16_t m : methods) {
                fx_huff_opts o;
                o.type = m;
                o.end_marker = kind == 2;
                o.lead_run = false;  // the toolkit refuses a run before the first byte
                result h = decode(fx_huff_encode(src, o));
                ASSERT_EQ(h.code, 1) << h.err << " method " << std::hex << m << std::dec << " kind " << kind << " n " << n;
                EXPECT_EQ(h.out, src) << "huff kind " << kind << " n " << n << " method " << std::hex << m;
            }
        }
}

TEST(FqCodec, EmptyOutputsStillAllocate) {
    result j = decode(header("JDLZ", 0, 0));
    EXPECT_EQ(j.code, 1);
    EXPECT_TRUE(j.out.empty());
}

// --- JDLZ ---------------------------------------------------------------------

fx_bytes jdlz(const std::vector<fx_jdlz_op>& ops, uint32_t decoded) { return fx_jdlz_build(ops, decoded); }
fx_jdlz_op lit(uint8_t c) { return {FX_JDLZ_LITERAL, c, 0, 0}; }
fx_jdlz_op near(uint32_t dist, uint32_t len) { return {FX_JDLZ_SHORT, 0, dist, len}; }
fx_jdlz_op far(uint32_t dist, uint32_t len) { return {FX_JDLZ_LONG, 0, dist, len}; }

TEST(FqJdlz, FailuresAreNamed) {
    struct {
        const char* name;
        fx_bytes block;
        const char* err;
    } cases[] = {
        {"absurd size", header("JDLZ", 0x20000001u, 0), "jdlz: absurd decoded size"},
        {"distance before start", jdlz({lit(1), lit(2), lit(3), near(4, 3)}, 6), "jdlz: match distance before start of output"},
        {"far distance before start", jdlz({lit(1), far(17, 3)}, 4), "jdlz: match distance before start of output"},
        {"copy past size", jdlz({lit(1), near(1, 10)}, 5), "jdlz: copy runs past decoded size"},
        {"ends one literal early", jdlz({lit(1), lit(2), lit(3)}, 4), "jdlz: input ends before decoded size is reached"},
        {"ends inside a match", [] {
             fx_bytes b = jdlz({lit(1), near(1, 3)}, 4);
             b.pop_back();
             return b;
         }(), "jdlz: input ends before decoded size is reached"},
        {"no flag byte", header("JDLZ", 1, 0), "jdlz: input ends before decoded size is reached"},
    };
    for (const auto& c : cases) {
        result r = decode(c.block);
        EXPECT_EQ(r.code, 0) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

TEST(FqJdlz, MatchesOverlapAndTrailingInputIsIgnored) {
    result ok = decode(jdlz({lit('a'), lit('b'), near(2, 7)}, 9));
    ASSERT_EQ(ok.code, 1) << ok.err;
    EXPECT_EQ(ok.out, fx_bytes({'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a'}));
    fx_bytes tail = jdlz({lit('a'), lit('b'), near(2, 7)}, 9);
    fx_put_bytes(&tail, "garbage", 7);
    result t = decode(tail);
    ASSERT_EQ(t.code, 1) << t.err;
    EXPECT_EQ(t.out, ok.out);
}

TEST(FqJdlz, PackedSizeLimitsTheInput) {
    fx_bytes b = jdlz({lit(1), lit(2), lit(3), lit(4)}, 4);
    // At least 16 and inside the data: the limit, which cuts the stream.
    fx_patch_u32(&b, 12, (uint32_t)b.size() - 1);
    EXPECT_EQ(decode(b).err, "jdlz: input ends before decoded size is reached");
    // Below 16 or larger than the data: the whole data is the limit.
    for (uint32_t ignored : {10u, (uint32_t)b.size() + 1, 0xFFFFFFFFu}) {
        fx_patch_u32(&b, 12, ignored);
        result r = decode(b);
        EXPECT_EQ(r.code, 1) << ignored;
        EXPECT_EQ(r.out, fx_bytes({1, 2, 3, 4}));
    }
}

// --- HUFF -----------------------------------------------------------------------

// A whole HUFF block around a hand-written stream.
struct huff_stream {
    fx_bitw w;
    void method(uint16_t m, uint32_t size, uint8_t escape) {
        fx_bitw_put(&w, m, 16);
        if (m & 0x100) fx_bitw_put(&w, 0, 24);
        fx_bitw_put(&w, size, 24);
        fx_bitw_put(&w, escape, 8);
    }
    fx_bytes block(uint32_t header_size = 0) const {
        fx_bytes b = header("HUFF", header_size, 0);
        fx_put_bytes(&b, w.bytes.data(), w.bytes.size());
        return b;
    }
};

// Two codes of length 1: symbol list {a, b} (k = a, then k = b - a - 1).
void two_symbols(huff_stream* s, uint8_t a, uint8_t b) {
    fx_bitw_varlen(&s->w, 2);  // two codes of length 1 fill the space
    fx_bitw_varlen(&s->w, a);
    fx_bitw_varlen(&s->w, (uint32_t)(b - a - 1));
}

TEST(FqHuff, HandMadeStreamsAndFilters) {
    struct {
        uint16_t method;
        fx_bytes expect;
    } cases[] = {{0x30FB, {5, 1, 1}}, {0x32FB, {5, 6, 7}}, {0x34FB, {5, 11, 18}}, {0x33FB, {5, 1, 1}}, {0x35FB, {5, 1, 1}}};
    for (const auto& c : cases) {
        // Symbols 1 (code 0) and 5 (code 1); escape 9 is no symbol here.
        huff_stream s;
        s.method(c.method, 3, 9);
        two_symbols(&s, 1, 5);
        fx_bitw_put(&s.w, 0b100, 3);
        result r = decode(s.block());
        ASSERT_EQ(r.code, 1) << r.err;
        EXPECT_EQ(r.out, c.expect) << std::hex << c.method;
    }
}

TEST(FqHuff, EscapeRunsLiteralsAndTheEndBit) {
    // Symbols 7 and the escape 200: code 0 is 7, code 1 the escape.
    huff_stream s;
    s.method(0x30FB, 8, 200);
    two_symbols(&s, 7, 200);
    fx_bitw_put(&s.w, 0, 1);       // 7
    fx_bitw_put(&s.w, 1, 1);       // escape
    fx_bitw_varlen(&s.w, 3);       // three more 7s
    fx_bitw_put(&s.w, 1, 1);       // escape
    fx_bitw_varlen(&s.w, 0);
    fx_bitw_put(&s.w, 0, 1);       // literal
    fx_bitw_put(&s.w, 0xAB, 8);
    fx_bitw_put(&s.w, 0b1, 1);     // escape
    fx_bitw_varlen(&s.w, 2);       // two more 0xAB
    fx_bitw_put(&s.w, 0b0, 1);     // 7
    result r = decode(s.block());
    ASSERT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.out, fx_bytes({7, 7, 7, 7, 0xAB, 0xAB, 0xAB, 7}));

    // The size field 0 takes the header's size.
    huff_stream z;
    z.method(0x30FB, 0, 9);
    two_symbols(&z, 1, 5);
    fx_bitw_put(&z.w, 0b01, 2);
    result rz = decode(z.block(2));
    ASSERT_EQ(rz.code, 1) << rz.err;
    EXPECT_EQ(rz.out, fx_bytes({1, 5}));
}

TEST(FqHuff, FailuresAreNamed) {
    auto with = [](uint16_t method, uint32_t size, auto body) {
        huff_stream s;
        s.method(method, size, 200);
        body(&s.w);
        return s.block();
    };
    auto ok_tables = [](fx_bitw* w) {
        fx_bitw_varlen(w, 2);
        fx_bitw_varlen(w, 7);
        fx_bitw_varlen(w, 200 - 7 - 1);
    };
    struct {
        const char* name;
        fx_bytes block;
        const char* err;
    } cases[] = {
        {"method high byte 0x36", with(0x36FB, 1, ok_tables), "huff: unsupported method"},
        {"method low byte 0xFA", with(0x30FA, 1, ok_tables), "huff: unsupported method"},
        {"absurd size", [] {
             huff_stream s;
             s.method(0x30FB, 0, 1);
             return s.block(0x20000001u);
         }(), "huff: absurd decoded size"},
        {"half-full code space", with(0x30FB, 1, [](fx_bitw* w) {
             fx_bitw_varlen(w, 1);
             for (int i = 0; i < 15; i++) fx_bitw_varlen(w, 0);
         }), "huff: code space is not full"},
        {"count above 256", with(0x30FB, 1, [](fx_bitw* w) { fx_bitw_varlen(w, 257); }), "huff: bad code length histogram"},
        {"histogram cut short", with(0x30FB, 1, [](fx_bitw* w) { fx_bitw_put(w, 0, 3); }), "huff: bad code length histogram"},
        {"too many symbols", with(0x30FB, 1, [](fx_bitw* w) {
             fx_bitw_varlen(w, 1);                         // one code of length 1: half the space
             for (int i = 0; i < 7; i++) fx_bitw_varlen(w, 0);
             fx_bitw_varlen(w, 256);                       // 256 of length 9 fill the rest
         }), "huff: too many symbols"},
        {"symbol past the values left", with(0x30FB, 1, [](fx_bitw* w) {
             fx_bitw_varlen(w, 2);
             fx_bitw_varlen(w, 255);
             fx_bitw_varlen(w, 255);  // only 255 values are left
         }), "huff: bad symbol list"},
        {"end bit before the size", with(0x30FB, 4, [&](fx_bitw* w) {
             ok_tables(w);
             fx_bitw_put(w, 0, 1);
             fx_bitw_put(w, 1, 1);
             fx_bitw_varlen(w, 0);
             fx_bitw_put(w, 1, 1);
         }), "huff: stream ended before decoded size"},
        {"run at the start", with(0x30FB, 4, [&](fx_bitw* w) {
             ok_tables(w);
             fx_bitw_put(w, 1, 1);
             fx_bitw_varlen(w, 2);
         }), "huff: bad run"},
        {"run past the size", with(0x30FB, 4, [&](fx_bitw* w) {
             ok_tables(w);
             fx_bitw_put(w, 0, 1);
             fx_bitw_put(w, 1, 1);
             fx_bitw_varlen(w, 4);
         }), "huff: bad run"},
        {"stream runs out in the data", with(0x30FB, 40, [&](fx_bitw* w) {
             ok_tables(w);
             fx_bitw_put(w, 0, 1);
         }), "huff: corrupt or truncated stream"},
    };
    for (const auto& c : cases) {
        result r = decode(c.block);
        EXPECT_EQ(r.code, 0) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

TEST(FqHuff, PackedSizeLimitsTheStream) {
    fx_bytes src = fx_sample_bytes(1, 3000, 2);
    fx_bytes b = fx_huff_encode(src);
    fx_patch_u32(&b, 12, (uint32_t)(b.size() - 16 - 40));  // cut 40 bytes of stream
    EXPECT_EQ(decode(b).code, 0);
    fx_patch_u32(&b, 12, 0);
    EXPECT_EQ(decode(b).out, src);
    fx_patch_u32(&b, 12, (uint32_t)(b.size() - 16));  // not smaller than what follows: ignored
    EXPECT_EQ(decode(b).out, src);
}

// --- the two decoders side by side ----------------------------------------------

// The game-data decoders take the stream and a capacity; their result is
// what they wrote (JDLZ) or the size (HUFF, 0 on failure).
fx_bytes kz_decode(const fx_bytes& block, int32_t cap, int32_t* n) {
    fx_bytes out((size_t)(cap > 0 ? cap : 1), 0xEE);
    if (block.size() >= 4 && memcmp(block.data(), "JDLZ", 4) == 0) {
        *n = kz_jdlz(block.data(), (int32_t)block.size(), out.data(), cap);
    } else {
        fx_bytes s(block.begin() + 16, block.end());
        *n = kz_huff(s.empty() ? nullptr : s.data(), (int32_t)s.size(), out.data(), cap);
    }
    out.resize(*n > 0 ? (size_t)*n : 0);
    return out;
}

TEST(FqCodec, AgreesWithTheGameDataDecodersOnGoodBlocks) {
    const uint16_t methods[] = {0x30FB, 0x31FB, 0x32FB, 0x34FB};
    for (int kind = 0; kind < 5; kind++)
        for (size_t n : {(size_t)3, (size_t)999, (size_t)40000}) {
            fx_bytes src = fx_sample_bytes(kind, n, (uint32_t)kind * 7 + 1);
            std::vector<fx_bytes> blocks = {fx_jdlz_encode(src)};
            for (uint16_t m : methods) {
                fx_huff_opts o;
                o.type = m;
                o.lead_run = false;
                blocks.push_back(fx_huff_encode(src, o));
            }
            for (const fx_bytes& b : blocks) {
                result r = decode(b);
                int32_t kn = 0;
                fx_bytes k = kz_decode(b, (int32_t)n, &kn);
                ASSERT_EQ(r.code, 1) << r.err;
                EXPECT_EQ(r.out, src);
                EXPECT_EQ(k, src);
            }
        }
}

// Damaged and cut blocks: wherever the toolkit accepts one, the game-data
// decoder gives the same bytes. The toolkit refuses more (short output,
// bad distances, incomplete headers), never less.
TEST(FqCodec, AgreesWithTheGameDataDecodersOnDamagedBlocks) {
    int accepted = 0, refused_by_toolkit_only = 0;
    for (uint32_t seed = 1; seed <= 600; seed++) {
        fx_bytes src = fx_sample_bytes((int)(seed % 5), 200 + seed * 7 % 3000, seed);
        fx_huff_opts o;
        o.type = seed % 3 == 0 ? 0x32FB : 0x30FB;
        o.lead_run = false;
        fx_bytes b = seed % 2 ? fx_jdlz_encode(src) : fx_huff_encode(src, o);
        fx_bytes noise = fx_random_bytes(8, seed);
        switch (seed % 4) {
        case 0: b[16 + noise[0] % (b.size() - 16)] ^= (uint8_t)(1 + noise[1] % 255); break;
        case 1: b.resize(16 + noise[2] % (b.size() - 16)); break;
        case 2: b[16 + noise[3] % (b.size() - 16)] = noise[4]; b[16 + noise[5] % (b.size() - 16)] = noise[6]; break;
        default: break;
        }
        result r = decode(b);
        int32_t kn = 0;
        fx_bytes k = kz_decode(b, (int32_t)src.size(), &kn);
        // Methods the two read alike (see the differences below).
        bool same_method = seed % 2 || (b.size() >= 18 && b[17] == 0xFB && (b[16] <= 0x32 || b[16] == 0x34));
        if (r.code == 1) {
            accepted++;
            if (r.out.size() == src.size() && same_method) {
                EXPECT_EQ(k, r.out) << "seed " << seed;
            }
        } else if (kn == (int32_t)src.size()) {
            refused_by_toolkit_only++;
        }
    }
    EXPECT_GT(accepted, 150);  // the untouched quarter at least
    (void)refused_by_toolkit_only;
}

// Where the formats let the two decoders differ, as each is specified.
TEST(FqCodec, DifferencesFromTheGameDataDecoders) {
    fx_bytes src = {5, 1, 1, 2};
    // 1. Methods 0x33FB and 0x35FB: the toolkit applies no filter, the
    //    game-data decoder the running sums of 0x32FB and 0x34FB (the
    //    method's bit 8 only adds a 24-bit field there).
    fx_huff_opts o;
    o.type = 0x33FB;
    fx_bytes b = fx_huff_encode(src, o);
    int32_t kn = 0;
    // The encoder stores differences for a filtered method.
    EXPECT_EQ(decode(b).out, fx_bytes({5, 252, 0, 1}));
    EXPECT_EQ(kz_decode(b, 4, &kn), src);
    // 2. Methods 0x36FB..0x3FFB: accepted by the game-data decoder only.
    o.type = 0x36FB;
    b = fx_huff_encode(src, o);
    EXPECT_EQ(decode(b).err, "huff: unsupported method");
    EXPECT_EQ(kz_decode(b, 4, &kn), src);
    // 3. A JDLZ block that ends early: the game-data decoder returns the
    //    bytes so far, the toolkit nothing.
    fx_bytes j = fx_jdlz_build({lit(1), lit(2), lit(3)}, 5);
    EXPECT_EQ(decode(j).code, 0);
    EXPECT_EQ(kz_decode(j, 5, &kn), fx_bytes({1, 2, 3}));
    // 4. A match longer than what is missing: cut by the game-data decoder,
    //    refused by the toolkit.
    fx_bytes m = fx_jdlz_build({lit(9), near(1, 10)}, 4);
    EXPECT_EQ(decode(m).err, "jdlz: copy runs past decoded size");
    EXPECT_EQ(kz_decode(m, 4, &kn), fx_bytes({9, 9, 9, 9}));
    // 5. A HUFF run before the first byte: the game-data decoder repeats an
    //    implied 0, the toolkit refuses it.
    fx_bytes zeros = {0, 0, 0, 0, 0, 0, 7};
    fx_bytes lead = fx_huff_encode(zeros);
    EXPECT_EQ(decode(lead).err, "huff: bad run");
    EXPECT_EQ(kz_decode(lead, 7, &kn), zeros);
}

}  // namespace

// Font faces and language string tables of the front-end toolkit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fx_fqui.h"
#include "ui/fqui_ffont.h"
#include "ui/fqui_font.h"
#include "ui/fqui_strtab.h"
#include "ui/fqui_util.h"

namespace {

// Builds font payloads and string-table chunks in memory, runs the toolkit's loaders on them, and
// checks the results, the exact error texts and the state left after a failure. Font tests go
// through parse_face, which fills a face_result; string-table tests go through a wrapper that
// initialises a table on construction and frees it on destruction. Both hand the loader a
// temporary copy that is gone before the tests read the result, so a loaded face or table has to
// own its data. A face_result starts uninitialised and its destructor frees the face, so
// parse_face must have run on it first.
struct face_result {
    int ok;
    fq_face face;
    std::string err;
    ~face_result() { fq_face_free(&face); }
};

void parse_face(const fx_bytes& payload, face_result* r) {
    fx_bytes copy(payload);
    char err[64] = "";
    r->ok = fq_face_parse(&r->face, copy.data(), copy.size(), err, sizeof err);
    r->err = err;
    // A failed parse must leave every byte of the face zero. The destructor of face_result calls
    // fq_face_free even then, so leftovers of a half-built face would be freed as if they were
    // valid.
    if (!r->ok) {
        fq_face zero;
        memset(&zero, 0, sizeof zero);
        EXPECT_EQ(memcmp(&r->face, &zero, sizeof zero), 0);
    }
}

fx_glyph glyph(uint16_t code, uint8_t w, uint8_t h, int8_t yoff, uint16_t advance) {
    fx_glyph g;
    g.code = code;
    g.w = w;
    g.h = h;
    g.x = code;
    g.y = 2;
    g.xoff = -1;
    g.yoff = yoff;
    g.advance = advance;
    return g;
}

TEST(FqFace, ParsesNamesGlyphsKerningAndMetrics) {
    fx_font f;
    f.name = "Conduit_MDITC_TT21i";
    f.texture = "Conduit_Tex";
    f.tex_w = 256;
    f.tex_h = 128;
    // Given out of code order (66, 65, 72, 233), so the ascending check below proves that parsing
    // sorts. The indices used for kerning refer to this unsorted list: 0 is B, 1 is A, 2 is H.
    f.glyphs = {glyph(66, 9, 12, 4, 10), glyph(65, 8, 11, 5, 9), glyph(72, 7, 13, 3, 11), glyph(0xE9, 6, 6, 7, 8)};
    f.kerning = true;
    f.kerns = {{86, -2}, {65, 1}, {72, 3}};
    f.glyphs[1].kern_first = 0, f.glyphs[1].kern_count = 2;   // A: V -2, A +1
    f.glyphs[0].kern_first = 2, f.glyphs[0].kern_count = 1;   // B: H +3
    f.glyphs[2].kern_first = 2, f.glyphs[2].kern_count = 2;   // runs past the pairs: none
    face_result r;
    parse_face(fx_font_payload(f), &r);
    ASSERT_TRUE(r.ok) << r.err;
    const fq_face& face = r.face;
    EXPECT_STREQ(face.name, "conduit_mditc_tt21i");
    EXPECT_STREQ(face.texture_name, "Conduit_Tex");
    EXPECT_EQ(face.version, 414u);
    EXPECT_EQ(face.nominal_size, 21);
    EXPECT_EQ(face.line_height, 20u);
    EXPECT_EQ(face.tex_width, 256);
    EXPECT_EQ(face.tex_height, 128);
    ASSERT_EQ(face.glyph_count, 4);
    for (int i = 1; i < face.glyph_count; i++) EXPECT_LT(face.glyphs[i - 1].code, face.glyphs[i].code);
    const fq_glyph* h = fq_face_glyph(&face, 'H');
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(face.ascent, 3 + 13);  // from H
    EXPECT_EQ(face.cap_height, 13);
    // H asks for pairs 2 and 3 out of three pairs. Pair 2 exists, yet the range is dropped whole
    // rather than clipped.
    EXPECT_EQ(h->kern_count, 0);
    const fq_glyph* a = fq_face_glyph(&face, 'A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->width, 8);
    EXPECT_EQ(a->x_offset, -1);
    EXPECT_EQ(a->advance, 9);
    EXPECT_EQ(fq_face_kern(&face, a, 'V'), -2);
    EXPECT_EQ(fq_face_kern(&face, a, 'A'), 1);
    // The pair for H sits at index 2, outside A's range of 0 and 1, so the lookup must stay within
    // the glyph's own pairs.
    EXPECT_EQ(fq_face_kern(&face, a, 'H'), 0);
    EXPECT_EQ(fq_face_kern(&face, fq_face_glyph(&face, 'B'), 'H'), 3);
    EXPECT_EQ(fq_face_kern(&face, nullptr, 'H'), 0);
    EXPECT_EQ(fq_face_glyph(&face, 'Z'), nullptr);
    EXPECT_NE(fq_face_glyph(&face, 0xE9), nullptr);
}

TEST(FqFace, MetricsFallBackAndNamesAreCut) {
    // No H: from A; neither: from the nominal size.
    fx_font f;
    f.name = std::string(70, 'Q');
    f.glyphs = {glyph('A', 4, 10, 2, 5)};
    face_result ra;
    parse_face(fx_font_payload(f), &ra);
    ASSERT_TRUE(ra.ok);
    // Offset 2 plus height 10 gives 12; the cap height is the height alone.
    EXPECT_EQ(ra.face.ascent, 12);
    EXPECT_EQ(ra.face.cap_height, 10);
    EXPECT_EQ(std::string(ra.face.name), std::string(63, 'q'));
    fx_font none;
    none.nominal = 26;
    face_result rn;
    fx_bytes p = fx_font_payload(none);
    // 640 bytes are accepted here and 639 refused in BadChunks, which pins the lower limit.
    ASSERT_EQ(p.size(), 640u);
    parse_face(p, &rn);
    ASSERT_TRUE(rn.ok) << rn.err;
    EXPECT_EQ(rn.face.ascent, 20);
    EXPECT_EQ(rn.face.cap_height, 19);
    EXPECT_EQ(rn.face.kern_count, 0u);
    // Version 413 ignores the texture-size block; 414 ignores one that does not fit.
    fx_font v413;
    v413.tex_w = 64;
    v413.tex_h = 64;
    fx_bytes b413 = fx_font_payload(v413);
    // The version is stored low byte first: 413 is 0x019D, so the bytes become 0x9D and 0x01.
    b413[512 + 8] = 413 & 0xFF;
    b413[512 + 9] = 413 >> 8;
    face_result r413;
    parse_face(b413, &r413);
    EXPECT_EQ(r413.face.tex_width, 0);
    fx_bytes b414 = fx_font_payload(v413);
    // Offsets in the block count from byte 512, so this one leaves 31 bytes before the end of the
    // payload. The face still parses, with its texture size left at 0.
    fx_patch_u32(&b414, 512 + 48, (uint32_t)(b414.size() - 512 - 31));
    face_result r414;
    parse_face(b414, &r414);
    ASSERT_TRUE(r414.ok);
    EXPECT_EQ(r414.face.tex_width, 0);
}

TEST(FqFace, BadChunks) {
    fx_font f;
    f.glyphs = {glyph('A', 1, 1, 0, 1), glyph('B', 1, 1, 0, 1)};
    fx_bytes good = fx_font_payload(f);
    // Each use changes one 32-bit field of a fresh copy, so the error can come from that field
    // alone.
    auto patched = [&](size_t at, uint32_t v) {
        fx_bytes b = good;
        fx_patch_u32(&b, at, v);
        return b;
    };
    fx_font k;
    k.kerning = true;
    k.kerns = {{1, 1}};
    fx_bytes kern = fx_font_payload(k);
    struct {
        const char* name;
        fx_bytes payload;
        const char* err;
    } cases[] = {
        {"639 bytes", fx_bytes(good.begin(), good.begin() + 639), "font: chunk too small"},
        {"no FNTF", patched(512, 0x46544E47u), "font: missing FNTF block"},
        // The last glyph one byte past the chunk.
        {"glyph table", patched(512 + 20, (uint32_t)(good.size() - 512 - 32 + 1)), "font: glyph table runs past chunk"},
        {"kerning count outside", [&] {
             fx_bytes b = kern;
             // The table would start 3 bytes before the end, too few for its 32-bit count.
             fx_patch_u32(&b, 512 + 24, (uint32_t)(b.size() - 512 - 3));
             return b;
         }(), "font: kerning table out of range"},
        {"kerning pairs past the chunk", [&] {
             fx_bytes b = kern;
             // Two low bytes are enough to read the table offset back while it stays below 65536.
             // The count stored there then claims 200 pairs where one exists.
             uint32_t at = b[512 + 24] | b[512 + 25] << 8;
             fx_patch_u32(&b, 512 + at, 200);
             return b;
         }(), "font: kerning table runs past chunk"},
    };
    for (const auto& c : cases) {
        face_result r;
        parse_face(c.payload, &r);
        EXPECT_EQ(r.ok, 0) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

TEST(FqFont, BuiltInStubHasNoGlyphs) {
    const fq_font_rec* f = fq_font();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f, fq_font());
    EXPECT_EQ(f->reserved[0], 0u);
    EXPECT_EQ(fq_font_glyph(f, 'A'), nullptr);
    EXPECT_EQ(fq_font_adv(f, 'A'), 0.0f);
}

// --- string tables ---------------------------------------------------------------

struct table {
    fq_strtab t;
    table() { fq_strtab_init(&t); }
    ~table() { fq_strtab_free(&t); }
    std::string load(const fx_bytes& chunk, int* ok) {
        char err[64] = "";
        fx_bytes copy(chunk);
        *ok = fq_strtab_load(&t, copy.data(), copy.size(), err, sizeof err);
        return err;
    }
    // Turns null into a marker text, so that a stored empty string and a missing key can be told
    // apart. Keys are hashes of the uppercased name, which makes lookups ignore case.
    std::string get(const char* name) {
        const char* s = fq_strtab_get(&t, fq_hash_upper(name));
        return s ? s : "(none)";
    }
};

TEST(FqStrtab, LoadsConvertsAndSorts) {
    // A zero entry means the byte has no mapping. Byte 0x92 becomes U+2019, which is E2 80 99 in
    // UTF-8, and 0x80 becomes U+20AC, E2 82 AC.
    std::vector<uint16_t> map(256, 0);
    map[0x92] = 0x2019;
    map[0x80] = 0x20AC;
    table tb;
    int ok = 0;
    std::string err = tb.load(fx_strtab_chunk({{"Zeta", "last"},
                                               {"ALPHA", "caf\xE9"},
                                               {"quote", "it\x92s \x80 5"},
                                               {"dup", "first"},
                                               {"empty", ""},
                                               {"DUP", "second"}},
                                              map),
                              &ok);
    ASSERT_TRUE(ok) << err;
    // Six entries load as five, because dup and DUP hash to the same key.
    EXPECT_EQ(tb.t.count, 5);
    for (int i = 1; i < tb.t.count; i++) EXPECT_LT(tb.t.entries[i - 1].key, tb.t.entries[i].key);
    EXPECT_EQ(tb.get("alpha"), "caf\xC3\xA9");  // unmapped 0xE9 stands for U+00E9
    EXPECT_EQ(tb.get("QUOTE"), "it\xE2\x80\x99s \xE2\x82\xAC 5");
    EXPECT_EQ(tb.get("dup"), "second");  // of one key the later text wins
    EXPECT_EQ(tb.get("empty"), "");
    EXPECT_EQ(tb.get("missing"), "(none)");
    EXPECT_EQ(tb.t.kept[0], 0xA0);
    EXPECT_EQ(tb.t.kept[15], 0xAF);
    EXPECT_GE(tb.t.capacity, 16);
    EXPECT_STREQ(fq_strtab_or(&tb.t, 1, "fallback"), "fallback");
    EXPECT_STREQ(fq_strtab_or(nullptr, fq_hash_upper("alpha"), "fallback"), "fallback");
    EXPECT_EQ(fq_strtab_get(nullptr, 0), nullptr);

    // A valid table of no entries replaces what was there.
    ASSERT_TRUE((tb.load(fx_strtab_chunk({}), &ok), ok));
    EXPECT_EQ(tb.t.count, 0);
    EXPECT_EQ(tb.get("alpha"), "(none)");
    // Adding by name keeps the order and replaces equal keys.
    EXPECT_TRUE(fq_strtab_add(&tb.t, "b", "B"));
    EXPECT_TRUE(fq_strtab_add(&tb.t, "a", "A"));
    EXPECT_TRUE(fq_strtab_add(&tb.t, "B", "B2"));
    EXPECT_EQ(tb.t.count, 2);
    EXPECT_EQ(tb.get("b"), "B2");
    for (int i = 0; i < 40; i++) EXPECT_TRUE(fq_strtab_add(&tb.t, ("key" + std::to_string(i)).c_str(), "v"));
    EXPECT_EQ(tb.t.count, 42);
    EXPECT_EQ(tb.get("key39"), "v");
}

TEST(FqStrtab, BadChunksLeaveTheTableAsItWas) {
    fx_bytes good = fx_strtab_chunk({{"a", "one"}, {"b", "two"}});
    // Positions count from the start of the chunk, whose payload follows an 8-byte header. So 8 is
    // the header size field, 12 the entry count, 20 the string area offset and 40 the code map
    // length; the first entry starts at 8 + 548.
    auto patched = [&](size_t at, uint32_t v) {
        fx_bytes b = good;
        fx_patch_u32(&b, at, v);
        return b;
    };
    fx_bytes unterminated = good;
    unterminated.back() = 'x';
    fx_bytes small;
    // One byte short of the 548 that come before the entries: 32 of header, 4 of map length and
    // 256 two-byte map values.
    fx_chunk(&small, 0x00039000u, fx_bytes(547, 0));
    struct {
        const char* name;
        fx_bytes chunk;
        const char* err;
    } cases[] = {
        {"seven bytes", fx_bytes(good.begin(), good.begin() + 7), "string table: truncated chunk header"},
        {"wrong id", patched(0, 0x00039001u), "string table: wrong chunk id"},
        {"past the buffer", fx_bytes(good.begin(), good.end() - 1), "string table: chunk runs past buffer"},
        {"small payload", small, "string table: payload too small"},
        {"header size 36", patched(8, 36), "string table: bad header size"},
        {"code map 255", patched(40, 255), "string table: bad code map length"},
        {"entries past the payload", patched(12, 1000), "string table: entry table out of range"},
        {"strings past the payload", patched(20, 5000), "string table: string area out of range"},
        {"string offset", patched(8 + 548 + 4, 4000), "string table: string offset out of range"},
        {"unterminated", unterminated, "string table: unterminated string"},
    };
    for (const auto& c : cases) {
        table tb;
        int ok = 0;
        // Loaded anew for each case, so that the failure meets a filled table. The comma makes the
        // load finish before ok is read.
        ASSERT_TRUE((tb.load(fx_strtab_chunk({{"kept", "still here"}}), &ok), ok));
        std::string err = tb.load(c.chunk, &ok);
        EXPECT_EQ(ok, 0) << c.name;
        EXPECT_EQ(err, c.err) << c.name;
        EXPECT_EQ(tb.get("kept"), "still here") << c.name;
    }
}

// Entries may all point at one long string: the copies are capped.
TEST(FqStrtab, SharedLongStringsAreBounded) {
    fx_bytes p;
    const uint32_t n = 200000;
    fx_put_u32(&p, 32);
    fx_put_u32(&p, n);
    fx_put_u32(&p, 548);
    fx_put_u32(&p, 548 + 8 * n);
    fx_put_zeros(&p, 16);
    fx_put_u32(&p, 256);
    fx_put_zeros(&p, 512);
    for (uint32_t i = 0; i < n; i++) {
        // The keys all differ, so no entry replaces another, yet every one points at offset 0.
        // Copying the text for each would take 200000 times 1 MiB, about 195 GiB, from a chunk of
        // about 2.6 MB.
        fx_put_u32(&p, i);
        fx_put_u32(&p, 0);
    }
    fx_bytes text(1 << 20, 'A');
    text.push_back(0);
    fx_put_bytes(&p, text.data(), text.size());
    fx_bytes chunk;
    fx_chunk(&chunk, 0x00039000u, p);
    table tb;
    // Starts at 1, so the 0 expected below must have been written by the load.
    int ok = 1;
    EXPECT_EQ(tb.load(chunk, &ok), "string table: out of memory");
    EXPECT_EQ(ok, 0);
}

}  // namespace

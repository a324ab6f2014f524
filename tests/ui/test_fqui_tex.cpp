// The toolkit's texture library: packs in record and slot form, their
// checks, the key index, lazy decoding and the pixel formats by hand-made
// blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fx_compress.h"
#include "fx_fqui.h"
#include "fx_texture.h"
#include "ui/fqui_bundle.h"
#include "ui/fqui_tex.h"
#include "ui/fqui_util.h"

namespace {

// A library holding every pack of a bundle, as the resource set fills it.
struct library {
    // The library keeps its own copy of the bytes. It is declared before lib, so it is filled
    // before the walk starts and destroyed after the destructor has freed lib. A test may patch
    // its own bundle later without touching a library already built from it.
    fx_bytes bundle;
    fq_texlib lib;
    std::string err;
    int packs_failed = 0;
    explicit library(fx_bytes b, bool index = true) : bundle(std::move(b)) {
        fq_texlib_init(&lib);
        char e[128] = "";
        fq_chunks_walk(bundle.data(), bundle.size(), visit, this, e, sizeof e);
        // Without this call lookups must still work from the texture list itself;
        // KeyIndexFindsTheEarliestOfAKey runs both ways and expects the same answers.
        if (index) fq_texlib_index(&lib);
    }
    ~library() { fq_texlib_free(&lib); }
    static int visit(void* user, const fq_chunk_info* info) {
        library* l = (library*)user;
        // Chunks with another id, such as the 0x1234 filler, are passed over with 0. A pack
        // answers 1 even when its parse failed: the failure is counted and the message of the
        // latest one stays in err.
        if (info->id != 0xB3300000u) return 0;
        char e[128] = "";
        if (!fq_texpack_parse(&l->lib, info, e, sizeof e)) {
            l->packs_failed++;
            l->err = e;
        }
        return 1;
    }
    // The name goes through fq_hash_upper, so "tex_p8" finds "TEX_P8". An unknown name gives index
    // -1, for which fq_texlib_pixels returns null.
    const uint8_t* pixels(const char* name) { return fq_texlib_pixels(&lib, fq_texlib_find(&lib, fq_hash_upper(name))); }
};

// The caller gets the uncompressed source in rgba. Format 0x20 must decode to exactly these bytes,
// while the DXT formats lose detail, so their tests compare against another decode instead. Each
// call overwrites rgba: when several pictures share one buffer, it holds the source of the last.
fx_fq_tex picture(const char* name, uint8_t format, int w, int h, int pattern, fx_bytes* rgba) {
    *rgba = fx_test_rgba(w, h, pattern, 5);
    fx_fq_tex t = fx_fq_bgra_tex(name, w, h, *rgba);
    if (format != 0x20) {
        t.format = format;
        t.pixels = fx_dxt_encode(format == 0x22 ? 1 : format == 0x24 ? 3 : 5, rgba->data(), w, h);
    }
    return t;
}

// The four bytes of an entry follow different rules, so swapped channels show up: entry 1 is (1,
// 84, 254, 3). Stepping the pixel index by 37, which is odd, visits all 256 entries before one
// repeats; pixel 7 has 259, which wraps to 3.
fx_fq_tex palette_tex(const char* name, int w, int h) {
    fx_fq_tex t;
    t.name = name;
    t.width = (uint16_t)w;
    t.height = (uint16_t)h;
    t.format = 0x08;
    for (int i = 0; i < 256; i++) {
        uint8_t e[4] = {(uint8_t)i, (uint8_t)(i ^ 0x55), (uint8_t)(255 - i), (uint8_t)(i * 3)};
        fx_put_bytes(&t.palette, e, 4);
    }
    for (int i = 0; i < w * h; i++) t.pixels.push_back((uint8_t)(i * 37));
    return t;
}

// Entries are stored blue, green, red, alpha and come out as red, green, blue, alpha. Pixel 1 of
// palette_tex uses entry 37, stored as (37, 112, 218, 111), and must decode to (218, 112, 37,
// 111). On null pixels the assertion leaves this helper, not the calling test.
void expect_palette_decode(const fx_fq_tex& t, const uint8_t* px) {
    ASSERT_NE(px, nullptr);
    for (int i = 0; i < t.width * t.height; i++) {
        const uint8_t* e = &t.palette[4 * t.pixels[i]];
        EXPECT_EQ(px[4 * i], e[2]);
        EXPECT_EQ(px[4 * i + 1], e[1]);
        EXPECT_EQ(px[4 * i + 2], e[0]);
        EXPECT_EQ(px[4 * i + 3], e[3]);
    }
}

TEST(FqTex, RecordFormDecodesEveryFormat) {
    fx_bytes rgba_bgra, r1, r3, r5;
    fx_fq_tex bgra = picture("TEX_BGRA", 0x20, 7, 5, 0, &rgba_bgra);
    fx_fq_tex d1 = picture("TEX_DXT1", 0x22, 16, 8, 1, &r1);
    fx_fq_tex d3 = picture("TEX_DXT3", 0x24, 8, 8, 3, &r3);
    fx_fq_tex d5 = picture("TEX_DXT5", 0x26, 12, 4, 3, &r5);
    fx_fq_tex p8 = palette_tex("TEX_P8", 9, 3);
    // Values other than zero, and different from each other, show that both bytes are read from
    // their own places in the record.
    bgra.byte77 = 5;
    bgra.byte78 = 6;
    // Packs at odd places of the bundle: the pixel data starts at the next
    // 128-byte boundary of the file whatever comes before.
    for (size_t lead : {0, 3, 77, 130}) {
        fx_bytes b;
        if (lead) fx_chunk(&b, 0x1234u, fx_bytes(lead, 0x11));
        fx_fq_texpack(&b, {bgra, d1, d3, d5, p8});
        library l(b);
        ASSERT_EQ(l.packs_failed, 0) << l.err;
        ASSERT_EQ(l.lib.count, 5);
        // BGRA is stored without loss, so all 7 x 5 x 4 = 140 bytes must equal the source picture.
        EXPECT_EQ(memcmp(l.pixels("TEX_BGRA"), rgba_bgra.data(), rgba_bgra.size()), 0) << lead;
        expect_palette_decode(p8, l.pixels("tex_p8"));
        const fq_texture& t = l.lib.textures[fq_texlib_find(&l.lib, fq_hash_upper("TEX_BGRA"))];
        EXPECT_STREQ(t.name, "TEX_BGRA");
        EXPECT_EQ(t.byte77, 5u);
        EXPECT_EQ(t.byte78, 6);
        EXPECT_EQ(t.width, 7);
        // The DXT forms decode like the game-data layer's block decoders.
        struct {
            const char* name;
            const fx_fq_tex* tex;
            int fmt;
        } dxt[] = {{"TEX_DXT1", &d1, 1}, {"TEX_DXT3", &d3, 3}, {"TEX_DXT5", &d5, 5}};
        for (const auto& d : dxt) {
            const uint8_t* px = l.pixels(d.name);
            ASSERT_NE(px, nullptr) << d.name;
            int w = d.tex->width, h = d.tex->height;
            // The expected picture comes from fq_tex_decode run straight on the encoder's blocks.
            // What is compared here is the way through the pack, that is whether the right bytes,
            // size and format reach the decoder; the block rules have their own test below.
            fx_bytes out((size_t)w * h * 4);
            ASSERT_TRUE(fq_tex_decode(d.tex->format, w, h, d.tex->pixels.data(), d.tex->pixels.size(), nullptr, out.data()));
            EXPECT_EQ(memcmp(px, out.data(), out.size()), 0) << d.name;
        }
    }
}

// One DXT1 block: 565 end points widened by their top bits, 1/3 and 2/3
// blends rounded down, and the three-colour mode with transparent black.
TEST(FqTex, DxtBlocksFollowThePublishedRules) {
    uint8_t out[4 * 4 * 4];
    // c0 = pure red (0xF800), c1 = 0x0010 (blue 16 -> 132): four colours.
    const uint8_t four[8] = {0x00, 0xF8, 0x10, 0x00, 0b11100100, 0, 0, 0};
    // The index byte 0b11100100 is read two bits at a time from the low end, so pixels 0 to 3 take
    // indices 0, 1, 2 and 3. Blue 16 widens to 16 * 8 + 16 / 4 = 132. Index 2 is two parts c0 and
    // one part c1: red 510 / 3 = 170, blue 132 / 3 = 44. Index 3 swaps the weights: 85 and 88.
    ASSERT_TRUE(fq_tex_decode(0x22, 4, 4, four, 8, nullptr, out));
    const uint8_t want_row[4][4] = {{255, 0, 0, 255}, {0, 0, 132, 255}, {170, 0, 44, 255}, {85, 0, 88, 255}};
    for (int x = 0; x < 4; x++) EXPECT_EQ(memcmp(out + 4 * x, want_row[x], 4), 0) << x;
    // Equal end points: three-colour mode, index 3 transparent black.
    const uint8_t three[8] = {0x10, 0x00, 0x10, 0x00, 0b11100100, 0, 0, 0};
    ASSERT_TRUE(fq_tex_decode(0x22, 4, 4, three, 8, nullptr, out));
    // Index 2 is the mean of both end points here, and they are equal, so it gives 132 again.
    // Index 3 must clear all four bytes, alpha included.
    const uint8_t t3[4][4] = {{0, 0, 132, 255}, {0, 0, 132, 255}, {0, 0, 132, 255}, {0, 0, 0, 0}};
    for (int x = 0; x < 4; x++) EXPECT_EQ(memcmp(out + 4 * x, t3[x], 4), 0) << x;
    // DXT3: 4-bit alpha times 17, low nibble first; always four colours.
    uint8_t d3[16] = {0x21, 0xF3};
    // The colour block follows the 8 alpha bytes. It is the one with equal end points on purpose:
    // in DXT1 these would make index 3 transparent.
    memcpy(d3 + 8, three, 8);
    ASSERT_TRUE(fq_tex_decode(0x24, 4, 4, d3, 16, nullptr, out));
    // A row of four pixels takes two alpha bytes: 0x21 gives 1 and 2, 0xF3 gives 3 and 15, so the
    // alphas are 17, 34, 51 and 255.
    EXPECT_EQ(out[3], 17);
    EXPECT_EQ(out[7], 34);
    EXPECT_EQ(out[11], 51);
    EXPECT_EQ(out[15], 255);
    EXPECT_EQ(out[12 + 2], 132);  // index 3 is a colour in DXT3
    // DXT5: a0 > a1 gives six blends; a0 <= a1 four, then 0 and 255.
    uint8_t d5[16] = {200, 60};
    uint64_t idx = 0;
    // Pixel i gets index i in three bits, counted from bit 0. Eight pixels fill 24 bits, 0xFAC688,
    // stored low byte first as 0x88, 0xC6, 0xFA. The other 24 bits stay zero, so the two lower
    // rows all use a0 and are not looked at.
    for (int i = 0; i < 8; i++) idx |= (uint64_t)i << (3 * i);
    for (int i = 0; i < 6; i++) d5[2 + i] = (uint8_t)(idx >> (8 * i));
    memcpy(d5 + 8, four, 8);
    ASSERT_TRUE(fq_tex_decode(0x26, 4, 4, d5, 16, nullptr, out));
    // Index 2 is (6 * 200 + 60) / 7 = 180 and index 7 is (200 + 6 * 60) / 7 = 80.
    const int seven[8] = {200, 60, 180, 160, 140, 120, 100, 80};
    for (int i = 0; i < 8; i++) EXPECT_EQ(out[4 * i + 3], seven[i]) << i;
    // Swapping the end points alone changes the mode; the index bits stay as they were. Index 2 is
    // now (4 * 60 + 200) / 5 = 88 and index 5 is (60 + 4 * 200) / 5 = 172, with indices 6 and 7
    // fixed at 0 and 255.
    d5[0] = 60, d5[1] = 200;
    ASSERT_TRUE(fq_tex_decode(0x26, 4, 4, d5, 16, nullptr, out));
    const int five[8] = {60, 200, 88, 116, 144, 172, 0, 255};
    for (int i = 0; i < 8; i++) EXPECT_EQ(out[4 * i + 3], five[i]) << i;
}

TEST(FqTex, PartialBlocksWriteOnlyTheImage) {
    fx_bytes blocks = fx_random_bytes(16, 9);  // 5 x 3 DXT1: two blocks across, one down
    // The image takes 5 x 3 x 4 = 60 bytes and 16 guard bytes follow. The second block reaches
    // three columns past the right edge and both blocks one row past the bottom; none of that may
    // be written. The colours themselves do not matter, so random blocks will do.
    fx_bytes out(5 * 3 * 4 + 16, 0xCD);
    ASSERT_TRUE(fq_tex_decode(0x22, 5, 3, blocks.data(), blocks.size(), nullptr, out.data()));
    for (size_t i = 60; i < out.size(); i++) EXPECT_EQ(out[i], 0xCD) << i;
    // One byte less than the two blocks need is refused, as are a zero width, an unknown format
    // and null data below.
    EXPECT_FALSE(fq_tex_decode(0x22, 5, 3, blocks.data(), 15, nullptr, out.data()));
    EXPECT_FALSE(fq_tex_decode(0x22, 0, 3, blocks.data(), 16, nullptr, out.data()));
    EXPECT_FALSE(fq_tex_decode(0x21, 4, 4, blocks.data(), 16, nullptr, out.data()));
    EXPECT_FALSE(fq_tex_decode(0x08, 4, 4, blocks.data(), 16, nullptr, out.data()));  // no palette
    EXPECT_FALSE(fq_tex_decode(0x20, 2, 2, nullptr, 16, nullptr, out.data()));
    // Sizes count whole blocks, rounded up: 5 x 5 in DXT3 is 2 x 2 blocks of 16 bytes. Format 0x08
    // counts one byte a pixel and leaves out the palette; an unknown format has size 0.
    EXPECT_EQ(fq_tex_bytes(0x22, 5, 3), 16u);
    EXPECT_EQ(fq_tex_bytes(0x24, 5, 5), 64u);
    EXPECT_EQ(fq_tex_bytes(0x08, 5, 3), 15u);
    EXPECT_EQ(fq_tex_bytes(0x20, 5, 3), 60u);
    EXPECT_EQ(fq_tex_bytes(0x04, 32, 32), 0u);
}

TEST(FqTex, PackChecksAndFailedTextures) {
    fx_bytes rgba;
    fx_fq_tex a = picture("PACK_A", 0x20, 4, 4, 0, &rgba);
    fx_fq_tex b = picture("PACK_B", 0x22, 8, 8, 1, &rgba);
    fx_fq_tex c = picture("PACK_C", 0x20, 2, 2, 2, &rgba);
    // Key list of 2 for 3 records: the pack fails and adds nothing.
    {
        fx_bytes keys;
        // A key list entry is eight bytes, the key and then a zero word, so these four words make
        // two entries.
        fx_put_u32(&keys, fx_fq_tex_key(a));
        fx_put_u32(&keys, 0);
        fx_put_u32(&keys, fx_fq_tex_key(b));
        fx_put_u32(&keys, 0);
        fx_bytes other;
        fx_fq_texpack(&other, {a, b, c}, false);
        fx_bytes pack;
        size_t m = fx_chunk_begin(&pack, 0xB3300000u);
        size_t info = fx_chunk_begin(&pack, 0xB3310000u);
        fx_chunk(&pack, 0x33310002u, keys);
        fx_bytes recs;
        for (const fx_fq_tex* t : {&a, &b, &c}) {
            fx_bytes r = fx_fq_tex_record(*t, 0, 0);
            fx_put_bytes(&recs, r.data(), r.size());
        }
        fx_chunk(&pack, 0x33310004u, recs);
        fx_chunk_end(&pack, info);
        // The pack does have a pixel data chunk, so the differing counts are what makes it fail.
        fx_chunk(&pack, 0x33320002u, fx_bytes(256, 0));
        fx_chunk_end(&pack, m);
        library l(pack);
        EXPECT_EQ(l.packs_failed, 1);
        EXPECT_EQ(l.err, "texpack: key list and record count differ");
        EXPECT_EQ(l.lib.count, 0);
        library without_keys(other);  // no key list at all: keys from the records
        EXPECT_EQ(without_keys.packs_failed, 0);
        EXPECT_NE(without_keys.pixels("PACK_C"), nullptr);
    }
    // Records without pixel data; neither records nor slots.
    {
        fx_bytes pack;
        size_t m = fx_chunk_begin(&pack, 0xB3300000u);
        // The record chunk stands directly in the pack here, without the 0xB3310000 chunk around
        // it. It is still found, since the message complains about pixel data and not about
        // records.
        fx_chunk(&pack, 0x33310004u, fx_fq_tex_record(a, 0, 0));
        fx_chunk_end(&pack, m);
        library l(pack);
        EXPECT_EQ(l.err, "texpack: no pixel data chunk");
        fx_bytes empty;
        size_t e = fx_chunk_begin(&empty, 0xB3300000u);
        // A record is 124 bytes, so 123 hold none.
        fx_chunk(&empty, 0x33310004u, fx_bytes(123, 0));  // no whole record
        fx_chunk_end(&empty, e);
        library l2(empty);
        EXPECT_EQ(l2.err, "texpack: pack has neither records nor slots");
        fx_bytes broken;
        size_t k = fx_chunk_begin(&broken, 0xB3300000u);
        // These eight bytes are a chunk header with a size of 255, low byte first, and nothing
        // behind it. The parser walks the pack's children itself, so the walk's message arrives as
        // the pack's error.
        fx_put_bytes(&broken, "\x01\x02\x03\x04\xFF\x00\x00\x00", 8);
        fx_chunk_end(&broken, k);
        library l3(broken);
        EXPECT_EQ(l3.err, "bundle: chunk runs past its parent");
    }
    // Unknown format, pixels past the data, palette past the data: added,
    // marked failed, never decoded (and never tried again).
    {
        fx_fq_tex odd = a;
        odd.name = "ODD_FORMAT";
        odd.format = 0x21;
        fx_fq_tex p8 = palette_tex("PAL_OK", 4, 4);
        fx_bytes bundle;
        fx_fq_texpack(&bundle, {odd, p8, c});
        library l(bundle);
        ASSERT_EQ(l.lib.count, 3);
        int i = fq_texlib_find(&l.lib, fq_hash_upper("ODD_FORMAT"));
        // The format is judged at load, before pixels are asked for. The other textures of the
        // pack stay usable.
        EXPECT_EQ(l.lib.textures[i].failed, 1);
        EXPECT_EQ(fq_texlib_pixels(&l.lib, i), nullptr);
        EXPECT_NE(l.pixels("PAL_OK"), nullptr);
        EXPECT_EQ(fq_texlib_pixels(&l.lib, -1), nullptr);
        // With three textures, 3 is the first index past the end.
        EXPECT_EQ(fq_texlib_pixels(&l.lib, 3), nullptr);
        // The same pack with the palette texture's record pointing past the
        // data: failed at load.
        size_t at = 0;
        // Finds the start of the record by its name, which sits 12 bytes in. Seven bytes are
        // compared so that the closing zero counts too. The pack's chunk headers come before the
        // first record, so 0 can stand for "not found".
        for (size_t s = 0; s + 124 <= bundle.size(); s++)
            if (memcmp(&bundle[s + 12], "PAL_OK", 7) == 0) at = s;
        ASSERT_NE(at, 0u);
        fx_patch_u32(&bundle, at + 52, 1 << 20);
        library lp(bundle);
        EXPECT_EQ(lp.lib.textures[fq_texlib_find(&lp.lib, fq_hash_upper("PAL_OK"))].failed, 1);
        // This goes back to a small value so that the second case fails through the field at 48
        // alone.
        fx_patch_u32(&bundle, at + 52, 0);
        // The value lies just below 2^32: adding a length of 16 in 32 bits would wrap to 0 and
        // seem to lie inside the data.
        fx_patch_u32(&bundle, at + 48, 0xFFFFFFF0u);
        library lx(bundle);
        EXPECT_EQ(lx.lib.textures[fq_texlib_find(&lx.lib, fq_hash_upper("PAL_OK"))].failed, 1);
    }
}

TEST(FqTex, KeyIndexFindsTheEarliestOfAKey) {
    fx_bytes rgba;
    fx_bytes bundle;
    std::vector<fx_fq_tex> many;
    for (int i = 0; i < 40; i++) {
        fx_fq_tex t = picture(("MANY_" + std::to_string(i)).c_str(), 0x20, 2, 2, i % 4, &rgba);
        many.push_back(t);
    }
    // The two textures share a key but differ in size, so the width tells which one was found. The
    // first lands at index 40, after the forty others; the second comes from the second pack at
    // index 41.
    fx_fq_tex first = picture("SAME_KEY", 0x20, 2, 2, 0, &rgba), second = picture("SAME_KEY", 0x20, 4, 4, 1, &rgba);
    many.push_back(first);
    fx_fq_texpack(&bundle, many);
    fx_fq_texpack(&bundle, {second});
    for (bool index : {false, true}) {
        library l(bundle, index);
        int i = fq_texlib_find(&l.lib, fq_hash_upper("SAME_KEY"));
        ASSERT_EQ(i, 40) << index;
        EXPECT_EQ(l.lib.textures[i].width, 2);
        for (int k = 0; k < 40; k++)
            EXPECT_EQ(fq_texlib_find(&l.lib, fq_hash_upper(("many_" + std::to_string(k)).c_str())), k);
        EXPECT_EQ(fq_texlib_find(&l.lib, 0x12345678u), -1);
        // The index has one entry per texture, duplicates included: 40 + 1 + 1 = 42.
        EXPECT_EQ(l.lib.index_count, index ? 42 : 0);
    }
}

TEST(FqTex, SlotFormDecodesOnDemandAndOnce) {
    fx_bytes rgba;
    fx_fq_tex d1 = picture("SLOT_DXT1", 0x22, 8, 4, 0, &rgba);
    fx_fq_tex p8 = palette_tex("SLOT_P8", 5, 2);
    // This must stay the last picture made with rgba: the buffer is compared with SLOT_BGRA's
    // pixels below.
    fx_fq_tex bgra = picture("SLOT_BGRA", 0x20, 3, 3, 2, &rgba);
    for (int codec : {1, 2}) {
        fx_bytes bundle;
        fx_fq_texpack_slots(&bundle, {d1, p8, bgra}, codec);
        library l(bundle);
        ASSERT_EQ(l.packs_failed, 0) << l.err;
        ASSERT_EQ(l.lib.count, 3);
        int i = fq_texlib_find(&l.lib, fq_hash_upper("SLOT_BGRA"));
        ASSERT_GE(i, 0);
        // The slot row gives the key and the place of the blob; the size of the picture is known
        // once the blob is unpacked.
        EXPECT_EQ(l.lib.textures[i].width, 0);  // nothing read before the first request
        EXPECT_EQ(l.lib.textures[i].slot_word, 0x5102u);
        const uint8_t* px = fq_texlib_pixels(&l.lib, i);
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(l.lib.textures[i].width, 3);
        EXPECT_EQ(memcmp(px, rgba.data(), rgba.size()), 0);
        EXPECT_EQ(fq_texlib_pixels(&l.lib, i), px);  // decoded once
        expect_palette_decode(p8, l.pixels("SLOT_P8"));
        EXPECT_NE(l.pixels("SLOT_DXT1"), nullptr);
        EXPECT_EQ(l.lib.textures[fq_texlib_find(&l.lib, fq_hash_upper("SLOT_P8"))].key, fq_hash_upper("SLOT_P8"));
    }
}

// Slot blobs that cannot become a picture: too short, not compressed,
// outside the file, fewer pixel bytes than the format needs.
TEST(FqTex, BrokenSlotBlobsFailTheirTexture) {
    // Writes a pack of 24-byte slot rows (key, offset, size, 12 zero bytes), one for each blob and
    // one more that points to far_offset. Keys count up from 0x100, so rows and textures share
    // their order.
    auto slot_pack = [](const std::vector<fx_bytes>& blobs, uint32_t far_offset) {
        fx_bytes b;
        size_t m = fx_chunk_begin(&b, 0xB3300000u);
        size_t s = fx_chunk_begin(&b, 0x33310003u);
        size_t rows = b.size();
        for (size_t i = 0; i < blobs.size() + 1; i++) {
            fx_put_u32(&b, 0x100u + (uint32_t)i);
            fx_put_u32(&b, i == blobs.size() ? far_offset : 0);
            fx_put_u32(&b, i == blobs.size() ? 64 : (uint32_t)blobs[i].size());
            fx_put_zeros(&b, 12);
        }
        fx_chunk_end(&b, s);
        size_t d = fx_chunk_begin(&b, 0x33320002u);
        for (size_t i = 0; i < blobs.size(); i++) {
            // Offsets count from the start of the bundle, not of the data chunk, so the pack has
            // to come first in it. The size of b is taken before the blob is appended, which makes
            // it the blob's start.
            fx_patch_u32(&b, rows + 24 * i + 4, (uint32_t)b.size());
            fx_put_bytes(&b, blobs[i].data(), blobs[i].size());
        }
        fx_chunk_end(&b, d);
        fx_chunk_end(&b, m);
        return b;
    };
    fx_fq_tex t;
    t.name = "X";
    t.width = 4;
    t.height = 4;
    t.format = 0x20;
    t.pixels = fx_bytes(64, 9);
    fx_bytes good = fx_fq_slot_unpacked(t);
    fx_bytes short_pixels = good;
    // An unpacked slot ends with a 156-byte description behind its 64 pixel bytes, 220 in all.
    // Taking a byte off the front leaves that description whole at the end and shortens just the
    // pixels.
    short_pixels.erase(short_pixels.begin());  // 63 pixel bytes for 64
    fx_bytes p8 = good;
    p8[good.size() - 156 + 74] = 0x08;  // palette at offset 0 needs 1024 bytes: there are 220
    std::vector<fx_bytes> blobs = {fx_jdlz_encode(fx_bytes(155, 1)), good, fx_jdlz_encode(short_pixels),
                                   fx_huff_encode(p8), fx_jdlz_encode(good)};
    // Blob 0 unpacks to 155 bytes, one short of the description. Blob 1 is good data left
    // uncompressed. Blob 4 is the same data compressed and the one that must decode, which shows
    // that the others fail through their single change.
    library l(slot_pack(blobs, 0xFFFFFF00u));
    // A bad blob costs its own texture, not the pack: all six rows are added.
    ASSERT_EQ(l.packs_failed, 0) << l.err;
    ASSERT_EQ(l.lib.count, 6);
    const bool decodes[6] = {false, false, false, false, true, false};
    for (int i = 0; i < 6; i++) EXPECT_EQ(fq_texlib_pixels(&l.lib, i) != nullptr, decodes[i]) << i;
    EXPECT_EQ(l.lib.textures[5].failed, 1);  // outside the file: failed at load
    EXPECT_EQ(l.lib.textures[5].blob, nullptr);
}

}  // namespace

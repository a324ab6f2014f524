// Texture packs and texture decoding: DXT blocks (pinned by hand and checked
// against Pillow's DDS decoder), indexed packs, slot tables with JDLZ and
// HUFF payloads, and the draw class.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/kz_bytes.h"
#include "data/kz_texture.h"
#include "data/resource.h"
#include "fx_compress.h"
#include "fx_registry.h"
#include "fx_texture.h"
#include "world/world_resident.h"

namespace {

struct tex_holder {
    decoded_texture t;
    tex_holder() { memset(&t, 0x5A, sizeof t); }  // decoders must clear it
    ~tex_holder() {
        if (t.width != 0x5A5A5A5Au) fx_tex_free(&t);
    }
};

bool all_zero(const decoded_texture& t) {
    decoded_texture z;
    memset(&z, 0, sizeof z);
    return memcmp(&t, &z, sizeof z) == 0;
}

// --- DXT blocks ---------------------------------------------------------------

fx_bytes block1(uint16_t c0, uint16_t c1, uint32_t idx) {
    fx_bytes b;
    fx_put_u16(&b, c0);
    fx_put_u16(&b, c1);
    fx_put_u32(&b, idx);
    return b;
}

TEST(Dxt, ColourBlocksInBothForms) {
    // c0 = pure red 0xF800, c1 = pure blue 0x001F; indices 0,1,2,3 across row 0.
    uint8_t rgb[16 * 3], a[16];
    fx_bytes four = block1(0xF800, 0x001F, 0xE4);
    kz_dxt1(four.data(), 4, 4, rgb, a);
    const uint8_t want4[4][3] = {{255, 0, 0}, {0, 0, 255}, {170, 0, 85}, {85, 0, 170}};
    for (int x = 0; x < 4; x++) {
        EXPECT_EQ(0, memcmp(rgb + 3 * x, want4[x], 3)) << x;
        EXPECT_EQ(a[x], 255);
    }
    // c0 <= c1: three colours, index 3 black and transparent (equal colours too).
    for (uint16_t c0 : {0x001F, 0xF800}) {
        uint16_t c1 = 0xF800;
        fx_bytes three = block1(c0, c1, 0xE4);
        kz_dxt1(three.data(), 4, 4, rgb, a);
        int r0 = c0 == 0xF800 ? 255 : 0, b0 = c0 == 0xF800 ? 0 : 255;
        EXPECT_EQ(rgb[6], (r0 + 255) / 2);
        EXPECT_EQ(rgb[8], b0 / 2);
        EXPECT_EQ(0, memcmp(rgb + 9, "\0\0\0", 3));
        EXPECT_EQ(a[3], 0);
        EXPECT_EQ(a[2], 255);
    }
    // The 565 expansion copies the top bits down: green 6 bits 0b100000 -> 130.
    fx_bytes g = block1(0x0400, 0x0400, 0);
    kz_dxt1(g.data(), 4, 4, rgb, a);
    EXPECT_EQ(rgb[1], 130);
}

TEST(Dxt, AlphaOfDxt3AndDxt5) {
    uint8_t rgb[48], a[16];
    fx_bytes d3 = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    fx_bytes col = block1(0x001F, 0xF800, 0xE4);  // c0 < c1 but DXT3 is always four-colour
    d3.insert(d3.end(), col.begin(), col.end());
    kz_dxt3(d3.data(), 4, 4, rgb, a);
    for (int i = 0; i < 16; i++) EXPECT_EQ(a[i], i * 17) << i;
    EXPECT_EQ(0, memcmp(rgb + 6, "\x55\x00\xaa", 3));

    struct {
        uint8_t a0, a1;
        uint8_t want[8];
    } cases[] = {
        {200, 60, {200, 60, 180, 160, 140, 120, 100, 80}},
        {60, 200, {60, 200, 88, 116, 144, 172, 0, 255}},
        {7, 0, {7, 0, 6, 5, 4, 3, 2, 1}},
    };
    for (auto& c : cases) {
        // Pixel i takes index i % 8.
        uint64_t bits = 0;
        for (int i = 0; i < 16; i++) bits |= (uint64_t)(i % 8) << (3 * i);
        fx_bytes d5 = {c.a0, c.a1};
        for (int i = 0; i < 6; i++) d5.push_back((uint8_t)(bits >> (8 * i)));
        d5.insert(d5.end(), col.begin(), col.end());
        kz_dxt5(d5.data(), 4, 4, rgb, a);
        for (int i = 0; i < 16; i++) EXPECT_EQ(a[i], c.want[i % 8]) << (int)c.a0 << " " << i;
    }
}

TEST(Dxt, EdgeBlocksWriteOnlyInsideThePicture) {
    // 6 x 5: 2 x 2 blocks; exact-size planes catch any write outside.
    for (int fmt : {1, 3, 5}) {
        fx_bytes rgba = fx_test_rgba(6, 5, 0);
        fx_bytes blocks = fx_dxt_encode(fmt, rgba.data(), 6, 5);
        ASSERT_EQ(blocks.size(), fx_dxt_size(fmt, 6, 5));
        fx_bytes rgb(6 * 5 * 3), a(6 * 5);
        (fmt == 1 ? kz_dxt1 : fmt == 3 ? kz_dxt3 : kz_dxt5)(blocks.data(), 6, 5, rgb.data(), a.data());
        // Pixel (5, 4) sits in the last block; the encoder kept its colour.
        const uint8_t* want = &rgba[(4 * 6 + 5) * 4];
        for (int c = 0; c < 3; c++) EXPECT_NEAR(rgb[(4 * 6 + 5) * 3 + c], want[c], 40) << fmt;
        (fmt == 1 ? kz_dxt1 : fmt == 3 ? kz_dxt3 : kz_dxt5)(blocks.data(), 6, 5, rgb.data(), nullptr);
    }
}

// A DDS file around the blocks, for Pillow.
fx_bytes dds_wrap(const char* fourcc, int w, int h, const fx_bytes& blocks) {
    fx_bytes d;
    fx_put_bytes(&d, "DDS ", 4);
    fx_put_u32(&d, 124);
    fx_put_u32(&d, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);
    fx_put_u32(&d, (uint32_t)h);
    fx_put_u32(&d, (uint32_t)w);
    fx_put_u32(&d, (uint32_t)blocks.size());
    fx_put_u32(&d, 0);
    fx_put_u32(&d, 0);
    fx_put_zeros(&d, 44);
    fx_put_u32(&d, 32);
    fx_put_u32(&d, 0x4);
    fx_put_bytes(&d, fourcc, 4);
    fx_put_zeros(&d, 20);
    fx_put_u32(&d, 0x1000);
    fx_put_zeros(&d, 16);
    fx_put_bytes(&d, blocks.data(), blocks.size());
    return d;
}

bool pillow_decode(const fx_bytes& dds, size_t pixels, fx_bytes* rgba) {
    const char* src = getenv("TARVEX_SOURCE_DIR");
    std::string dir = fx_temp_dir("dds");
    std::string in = dir + "/t.dds", out = dir + "/t.rgba";
    if (!fx_write_file(in, dds)) return false;
    std::string cmd = std::string("/usr/bin/python3 ") + (src ? src : ".") + "/tests/dds_decode.py " + in + " " + out;
    int rc = system(cmd.c_str());
    rgba->clear();
    if (FILE* f = fopen(out.c_str(), "rb")) {
        rgba->resize(pixels * 4);
        size_t got = fread(rgba->data(), 1, rgba->size(), f);
        fclose(f);
        if (got != rgba->size()) rgba->clear();
    }
    fx_remove_tree(dir);
    return rc == 0 && !rgba->empty();
}

// Random blocks hit every colour form and alpha mode; the picture sizes
// include partial edge blocks. Pillow must agree exactly: both expand 565 by
// copying the top bits and both truncate the 1/3, 1/2, 1/7 and 1/5 blends.
TEST(Dxt, MatchesPillowsDdsDecoder) {
    struct {
        const char* fourcc;
        int fmt;
        int w, h;
    } cases[] = {
        {"DXT1", 1, 64, 32}, {"DXT3", 3, 32, 32}, {"DXT5", 5, 64, 16}, {"DXT1", 1, 13, 7}, {"DXT5", 5, 9, 6},
    };
    for (auto& c : cases) {
        fx_bytes blocks = fx_random_bytes(fx_dxt_size(c.fmt, c.w, c.h), (uint32_t)(c.w * 31 + c.fmt));
        if (c.fmt == 1) {
            // Make half the blocks four-colour (c0 > c1), half three-colour.
            for (size_t b = 0; b + 8 <= blocks.size(); b += 8) {
                uint16_t c0 = kz_rd_u16(&blocks[b]), c1 = kz_rd_u16(&blocks[b + 2]);
                bool want_four = (b / 8) % 2 == 0;
                if ((c0 > c1) != want_four && c0 != c1) std::swap(blocks[b], blocks[b + 2]), std::swap(blocks[b + 1], blocks[b + 3]);
            }
        }
        size_t n = (size_t)c.w * c.h;
        fx_bytes rgb(n * 3), a(n);
        (c.fmt == 1 ? kz_dxt1 : c.fmt == 3 ? kz_dxt3 : kz_dxt5)(blocks.data(), c.w, c.h, rgb.data(), a.data());
        fx_bytes ref;
        ASSERT_TRUE(pillow_decode(dds_wrap(c.fourcc, c.w, c.h, blocks), n, &ref)) << c.fourcc;
        size_t diffs = 0;
        for (size_t i = 0; i < n; i++) {
            // A transparent DXT1 pixel is black in both; compare it whole.
            bool same = rgb[3 * i] == ref[4 * i] && rgb[3 * i + 1] == ref[4 * i + 1] &&
                        rgb[3 * i + 2] == ref[4 * i + 2] && a[i] == ref[4 * i + 3];
            if (!same && diffs++ < 5)
                ADD_FAILURE() << c.fourcc << " " << c.w << "x" << c.h << " pixel " << i << ": ours " << (int)rgb[3 * i]
                              << "," << (int)rgb[3 * i + 1] << "," << (int)rgb[3 * i + 2] << "," << (int)a[i]
                              << " pillow " << (int)ref[4 * i] << "," << (int)ref[4 * i + 1] << ","
                              << (int)ref[4 * i + 2] << "," << (int)ref[4 * i + 3];
        }
        EXPECT_EQ(diffs, 0u) << c.fourcc;
    }
}

TEST(Dxt, CarDxt1DropsAnOpaqueAlphaPlane) {
    fx_bytes opaque = fx_test_rgba(8, 8, 0), holes = fx_test_rgba(8, 8, 1);
    for (auto* px : {&opaque, &holes}) {
        fx_bytes blocks = fx_dxt_encode(1, px->data(), 8, 8);
        decoded_texture t;
        memset(&t, 0, sizeof t);
        t.width = t.height = 8;
        ASSERT_EQ(kz_car_dxt1(blocks.data(), &t), 1);
        EXPECT_EQ(t.source_format, 1);
        EXPECT_NE(t.rgb, nullptr);
        EXPECT_EQ(t.alpha == nullptr, px == &opaque);
        fx_tex_free(&t);
    }
}

TEST(TexMode, DrawClassFromUsageAndBlend) {
    struct {
        int usage, blend, want;
    } cases[] = {
        {1, 0, KZ_DRAW_CUTOUT}, {1, 2, KZ_DRAW_CUTOUT}, {2, 1, KZ_DRAW_BLEND}, {2, 2, KZ_DRAW_ADD},
        {0, 2, KZ_DRAW_ADD},    {3, 1, KZ_DRAW_OPAQUE}, {0, 0, KZ_DRAW_OPAQUE}, {2, 0, KZ_DRAW_OPAQUE},
    };
    for (auto& c : cases) EXPECT_EQ(kz_tex_mode(c.usage, c.blend), c.want) << c.usage << " " << c.blend;
}

// --- indexed packs --------------------------------------------------------------

fx_tex dxt_tex(const char* name, int fmt, int w, int h, int pattern) {
    fx_tex t;
    t.name = name;
    t.width = (uint16_t)w;
    t.height = (uint16_t)h;
    t.format = fmt == 1 ? KZ_TEX_FMT_DXT1 : fmt == 3 ? KZ_TEX_FMT_DXT3 : KZ_TEX_FMT_DXT5;
    fx_bytes rgba = fx_test_rgba(w, h, pattern);
    t.pixels = fx_dxt_encode(fmt, rgba.data(), w, h);
    return t;
}

fx_tex p8_tex(const char* name, int w, int h) {
    fx_tex t;
    t.name = name;
    t.width = (uint16_t)w;
    t.height = (uint16_t)h;
    t.format = KZ_TEX_FMT_P8;
    for (int i = 0; i < 256; i++) {
        uint8_t e[4] = {(uint8_t)i, (uint8_t)(255 - i), (uint8_t)(i * 7), (uint8_t)(i < 4 ? 0 : 255)};
        fx_put_bytes(&t.palette, e, 4);
    }
    for (int i = 0; i < w * h; i++) t.pixels.push_back((uint8_t)(i * 13));
    return t;
}

bool in_order(const uint32_t* keys, int n, const std::vector<uint32_t>& want) {
    size_t w = 0;
    for (int i = 0; i < n && w < want.size(); i++)
        if (keys[i] == want[w]) w++;
    return w == want.size();
}

// A bundle with some other chunk first, then two packs.
fx_bytes two_pack_bundle(const std::vector<fx_tex>& a, const std::vector<fx_tex>& b) {
    fx_bytes bundle;
    fx_chunk(&bundle, 0x34148, fx_bytes(40, 3));
    fx_tpk_indexed(&bundle, "PACK_A", a);
    fx_tpk_indexed(&bundle, "PACK_B", b);
    return bundle;
}

TEST(TpkIndexed, OpensDecodesAndListsEveryFormat) {
    fx_tex d1 = dxt_tex("ROAD_ASPHALT", 1, 16, 8, 0);
    d1.order = 4;
    d1.usage = 2;
    d1.blend = 1;
    d1.wz = 9;
    fx_tex d3 = dxt_tex("SIGN_GLASS", 3, 8, 8, 3);
    fx_tex p8 = p8_tex("0_NUMBERS", 5, 3);
    fx_bytes bundle = two_pack_bundle({d1, d3}, {p8});

    tpk_index idx;
    ASSERT_EQ(kz_tpk_open(&idx, bundle.data(), (int32_t)bundle.size()), 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(idx.entries[i].data_start % 128, 0);  // filler runs to the boundary
        EXPECT_NE(bundle[idx.entries[i].data_start], 0x11);
        EXPECT_EQ(kz_rd_u32(&bundle[idx.entries[i].info_offset - 8]), (uint32_t)KZ_TPK_INFO);
    }

    // The scan lists every record's key in order; chunk bytes that look like
    // a name may add keys of their own.
    uint32_t keys[64];
    int nk = kz_tpk_keys(bundle.data(), idx.entries, idx.count, keys, 64);
    EXPECT_TRUE(in_order(keys, nk, {fx_tex_key("ROAD_ASPHALT"), fx_tex_key("SIGN_GLASS"), fx_tex_key("0_NUMBERS")}));
    EXPECT_EQ(kz_tpk_keys(bundle.data(), idx.entries, idx.count, keys, 2), 2);

    {
        tex_holder h;
        ASSERT_EQ(kz_tpk_decode(bundle.data(), (int32_t)bundle.size(), idx.entries, idx.count, fx_tex_key("ROAD_ASPHALT"), &h.t), 1);
        EXPECT_EQ(h.t.width, 16u);
        EXPECT_EQ(h.t.height, 8u);
        EXPECT_EQ(h.t.source_format, 1);
        EXPECT_EQ(h.t.alpha, nullptr);  // gradient has no transparent index
        EXPECT_EQ(h.t.blob, nullptr);
        EXPECT_EQ(h.t.draw_order, 4);
        EXPECT_EQ(h.t.draw_usage, 2);
        EXPECT_EQ(h.t.draw_blend, 1);
        EXPECT_EQ(h.t.draw_wz, 9);
        fx_bytes rgb(16 * 8 * 3);
        kz_dxt1(d1.pixels.data(), 16, 8, rgb.data(), nullptr);
        EXPECT_EQ(0, memcmp(h.t.rgb, rgb.data(), rgb.size()));
    }
    {
        tex_holder h;
        ASSERT_EQ(kz_tpk_decode(bundle.data(), (int32_t)bundle.size(), idx.entries, idx.count, fx_tex_key("SIGN_GLASS"), &h.t), 1);
        EXPECT_EQ(h.t.source_format, 3);
        ASSERT_NE(h.t.alpha, nullptr);
        EXPECT_EQ(h.t.alpha[0], 0);  // graded alpha starts at 0
    }
    {
        tex_holder h;
        ASSERT_EQ(kz_tpk_decode(bundle.data(), (int32_t)bundle.size(), idx.entries, idx.count, fx_tex_key("0_NUMBERS"), &h.t), 1);
        EXPECT_EQ(h.t.source_format, 8);
        ASSERT_NE(h.t.alpha, nullptr);
        for (int i = 0; i < 15; i++) {
            uint8_t ix = (uint8_t)(i * 13);
            EXPECT_EQ(h.t.rgb[3 * i], ix);
            EXPECT_EQ(h.t.rgb[3 * i + 1], 255 - ix);
            EXPECT_EQ(h.t.rgb[3 * i + 2], (uint8_t)(ix * 7));
            EXPECT_EQ(h.t.alpha[i], ix < 4 ? 0 : 255);
        }
    }
    tex_holder miss;
    EXPECT_EQ(kz_tpk_decode(bundle.data(), (int32_t)bundle.size(), idx.entries, idx.count, 0x12345678, &miss.t), 0);
    EXPECT_TRUE(all_zero(miss.t));
    free(idx.entries);
}

TEST(TpkIndexed, FirstPackThatPassesTheChecksWins) {
    fx_tex a = dxt_tex("SHARED_KEY", 1, 8, 8, 0), b = dxt_tex("SHARED_KEY", 1, 4, 4, 1);
    struct {
        const char* name;
        int64_t pal_a;    // PaletteSize of the first pack's record
        uint8_t fmt_a;
        uint32_t want_w;
    } cases[] = {
        {"first pack", 0, KZ_TEX_FMT_DXT1, 8},
        {"DXT1 with a palette size of 1024", 1024, KZ_TEX_FMT_DXT1, 4},
        {"palette form needs 1024", 1000, KZ_TEX_FMT_P8, 4},
        {"BGRA is not an indexed format", 0, KZ_TEX_FMT_BGRA, 4},
    };
    for (auto& c : cases) {
        fx_tex ta = a;
        ta.palette_size = c.pal_a;
        ta.format = c.fmt_a;
        fx_bytes bundle = two_pack_bundle({ta}, {b});
        tpk_index idx;
        kz_tpk_open(&idx, bundle.data(), (int32_t)bundle.size());
        tex_holder h;
        ASSERT_EQ(kz_tpk_decode(bundle.data(), (int32_t)bundle.size(), idx.entries, idx.count, fx_tex_key("SHARED_KEY"), &h.t), 1) << c.name;
        EXPECT_EQ(h.t.width, c.want_w) << c.name;
        free(idx.entries);
    }
}

TEST(TpkIndexed, RecordsPointingOutsideTheBundleAreSkipped) {
    fx_tex a = dxt_tex("FAR_AWAY", 1, 8, 8, 0), b = dxt_tex("FAR_AWAY", 1, 4, 4, 1);
    fx_bytes bundle = two_pack_bundle({a}, {b});
    tpk_index idx;
    ASSERT_EQ(kz_tpk_open(&idx, bundle.data(), (int32_t)bundle.size()), 2);
    // Find the first pack's record and aim its pixel offset at the end of the
    // bundle, then at a value that wraps 32-bit sums.
    int64_t rec = -1;
    for (int64_t q = idx.entries[0].info_offset; q < idx.entries[0].info_offset + idx.entries[0].info_size; q++)
        if (memcmp(&bundle[q], "FAR_AWAY", 8) == 0) rec = q - 12;
    ASSERT_GT(rec, 0);
    uint32_t room = (uint32_t)(bundle.size() - idx.entries[0].data_start);
    for (uint32_t off : {room - 8 * 8 / 2 + 1, 0xFFFFFFF0u}) {
        fx_bytes t = bundle;
        fx_patch_u32(&t, (size_t)rec + 48, off);
        tex_holder h;
        ASSERT_EQ(kz_tpk_decode(t.data(), (int32_t)t.size(), idx.entries, idx.count, fx_tex_key("FAR_AWAY"), &h.t), 1);
        EXPECT_EQ(h.t.width, 4u) << off;
    }
    free(idx.entries);
}

// The scan finds a pack at every offset and with every amount after it,
// among decoy bytes that share the ids' top byte; a data chunk header that
// ends the bundle (no byte after it) is not taken.
TEST(TpkIndexed, PacksAtEveryOffsetAmongDecoys) {
    for (int lead = 0; lead < 40; lead++)
        for (int tail : {0, 1, 2, 5, 16, 17, 33}) {
            SCOPED_TRACE("lead " + std::to_string(lead) + " tail " + std::to_string(tail));
            fx_bytes b;
            for (int i = 0; i < lead; i++) b.push_back(i % 3 == 0 ? 0x33 : i % 3 == 1 ? 0xB3 : 0x00);
            fx_chunk(&b, KZ_TPK_INFO, fx_bytes(24, 0xB3));
            fx_bytes payload(tail, 0x11);
            if (tail > 2) payload[2] = 0x33;
            fx_chunk(&b, KZ_TPK_DATA, payload);
            tpk_index idx;
            int32_t n = kz_tpk_open(&idx, b.data(), (int32_t)b.size());
            ASSERT_EQ(n, tail > 0 ? 1 : 0);
            if (n) {
                EXPECT_EQ(idx.entries[0].info_offset, lead + 8);
                EXPECT_EQ(idx.entries[0].info_size, 24);
                EXPECT_EQ(idx.entries[0].data_start, lead + 40 + (tail > 2 ? 2 : tail));
            }
            free(idx.entries);
        }
}

TEST(TpkIndexed, IndexRules) {
    // Under 9 bytes: empty. A data chunk without an info chunk before it, and
    // an info chunk whose size runs past the bundle, give no pack.
    tpk_index idx;
    fx_bytes tiny(8, 0);
    EXPECT_EQ(kz_tpk_open(&idx, tiny.data(), 8), 0);
    free(idx.entries);
    fx_bytes lone;
    fx_chunk(&lone, KZ_TPK_DATA, fx_bytes(64, 0x11));
    EXPECT_EQ(kz_tpk_open(&idx, lone.data(), (int32_t)lone.size()), 0);
    free(idx.entries);
    fx_bytes runs;
    fx_put_u32(&runs, KZ_TPK_INFO);
    fx_put_u32(&runs, 0x7FFFFFF0);
    fx_chunk(&runs, KZ_TPK_DATA, fx_bytes(64, 1));
    EXPECT_EQ(kz_tpk_open(&idx, runs.data(), (int32_t)runs.size()), 0);
    free(idx.entries);
    // Filler to the very end of the bundle; and more packs than the first
    // allocation holds.
    fx_bytes fill;
    fx_chunk(&fill, KZ_TPK_INFO, fx_bytes(80, 0));
    fx_chunk(&fill, KZ_TPK_DATA, fx_bytes(20, 0x11));
    ASSERT_EQ(kz_tpk_open(&idx, fill.data(), (int32_t)fill.size()), 1);
    EXPECT_EQ(idx.entries[0].data_start, (int32_t)fill.size());
    free(idx.entries);
    // Front-end files wrap the pack in 0xB3300000 and the data chunk in
    // 0xB3320000; the byte scan finds it all the same.
    fx_bytes inner;
    fx_tpk_indexed(&inner, "FRONTEND", {dxt_tex("FE_BUTTON_GLOW", 1, 8, 8, 1)});
    tpk_index plain;
    ASSERT_EQ(kz_tpk_open(&plain, inner.data(), (int32_t)inner.size()), 1);
    size_t data_chunk = (size_t)plain.entries[0].info_offset + (size_t)plain.entries[0].info_size;
    free(plain.entries);
    fx_bytes fe;
    size_t outer = fx_chunk_begin(&fe, 0xB3300000);
    fx_put_bytes(&fe, inner.data(), data_chunk);
    size_t wrap = fx_chunk_begin(&fe, 0xB3320000);
    fx_put_bytes(&fe, inner.data() + data_chunk, inner.size() - data_chunk);
    fx_chunk_end(&fe, wrap);
    fx_chunk_end(&fe, outer);
    ASSERT_EQ(kz_tpk_open(&idx, fe.data(), (int32_t)fe.size()), 1);
    tex_holder feh;
    EXPECT_EQ(kz_tpk_decode(fe.data(), (int32_t)fe.size(), idx.entries, idx.count, fx_tex_key("FE_BUTTON_GLOW"), &feh.t), 1);
    free(idx.entries);

    fx_bytes many;
    std::vector<uint32_t> want;
    for (int i = 0; i < 150; i++) {
        std::string name = "TEXTURE_" + std::to_string(i);
        fx_tpk_indexed(&many, "P", {dxt_tex(name.c_str(), 1, 4, 4, 0)});
        want.push_back(fx_tex_key(name.c_str()));
    }
    ASSERT_EQ(kz_tpk_open(&idx, many.data(), (int32_t)many.size()), 150);
    std::vector<uint32_t> keys(1000);
    int nk = kz_tpk_keys(many.data(), idx.entries, idx.count, keys.data(), 1000);
    EXPECT_TRUE(in_order(keys.data(), nk, want));
    free(idx.entries);
}

// --- slot tables ----------------------------------------------------------------

fx_tex bgra_tex(const char* name, int w, int h) {
    fx_tex t;
    t.name = name;
    t.width = (uint16_t)w;
    t.height = (uint16_t)h;
    t.format = KZ_TEX_FMT_BGRA;
    for (int i = 0; i < w * h; i++) {
        uint8_t px[4] = {(uint8_t)(i * 3), (uint8_t)(i * 5), (uint8_t)(i * 7), (uint8_t)(255 - i)};
        fx_put_bytes(&t.pixels, px, 4);
    }
    return t;
}

// The pixels of a DXT texture followed by its smaller levels.
fx_tex with_mips(fx_tex t, int fmt) {
    for (int w = t.width / 2, h = t.height / 2; w >= 1 || h >= 1; w /= 2, h /= 2) {
        int lw = w ? w : 1, lh = h ? h : 1;
        fx_bytes rgba = fx_test_rgba(lw, lh, 2);
        fx_bytes lv = fx_dxt_encode(fmt, rgba.data(), lw, lh);
        t.pixels.insert(t.pixels.end(), lv.begin(), lv.end());
        if (lw == 1 && lh == 1) break;
    }
    return t;
}

TEST(TpkSlots, DecodesEveryFormatFromBothCodecs) {
    fx_tex d1 = with_mips(dxt_tex("CAR_SKIN1", 1, 16, 16, 0), 1);
    d1.usage = 1;
    d1.wz = 3;
    fx_tex d3 = dxt_tex("CAR_BADGING", 3, 8, 8, 3);
    fx_tex d5 = with_mips(dxt_tex("CAR_INTERIOR", 5, 12, 8, 3), 5);
    fx_tex bg = bgra_tex("CAR_WINDOW", 3, 2);
    std::vector<fx_slot_tex> slots;
    for (fx_tex t : {d1, d3, d5, bg}) {
        t.name += "_J";
        slots.push_back({t, FX_SLOT_JDLZ, nullptr});
    }
    // HUFF payloads reach their record only when the short-trailer test
    // fails, as it does for sizes under 8.
    for (fx_tex t : {with_mips(dxt_tex("CAR_SKIN2", 1, 4, 4, 0), 1), dxt_tex("CAR_DECAL", 3, 4, 6, 3),
                     dxt_tex("CAR_LIGHTS", 5, 7, 4, 3), bgra_tex("CAR_MIRROR", 3, 2)}) {
        t.name += "_H";
        slots.push_back({t, FX_SLOT_HUFF, nullptr});
    }
    fx_bytes file = fx_tpk_slotted("CAR", slots);

    int32_t size = 0;
    const uint8_t* table = kz_tpk_slots(file.data(), (int32_t)file.size(), &size);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(size, 24 * (int32_t)slots.size());
    uint32_t keys[16];
    ASSERT_EQ(kz_car_tex_keys(file.data(), (int32_t)file.size(), keys, 16), (int)slots.size());
    EXPECT_EQ(kz_car_tex_keys(file.data(), (int32_t)file.size(), keys, 3), 3);

    for (size_t i = 0; i < slots.size(); i++) {
        const fx_tex& t = slots[i].tex;
        EXPECT_EQ(keys[i], fx_tex_key(t.name.c_str()));
        tex_holder h;
        ASSERT_EQ(kz_load_car_tex_by_key(file.data(), (int32_t)file.size(), keys[i], &h.t), 1) << t.name;
        EXPECT_EQ(h.t.width, t.width);
        EXPECT_EQ(h.t.height, t.height);
        EXPECT_EQ(h.t.draw_usage, t.usage);
        EXPECT_EQ(h.t.draw_wz, t.wz);
        size_t n = (size_t)t.width * t.height;
        fx_bytes rgb(n * 3), a(n, 255);
        const bool big = t.width >= 8;
        switch (t.format) {
        case KZ_TEX_FMT_DXT1:
            kz_dxt1(t.pixels.data(), t.width, t.height, rgb.data(), a.data());
            EXPECT_EQ(h.t.blob_format, 1u);
            // The whole chain down to 1 x 1: 16, 8, 4, 2, 1 or 4, 2, 1.
            EXPECT_EQ(h.t.blob_bytes, big ? 128u + 32 + 8 + 8 + 8 : 24u);
            EXPECT_EQ(h.t.source_format, 1);
            EXPECT_EQ(h.t.alpha, nullptr);
            break;
        case KZ_TEX_FMT_DXT3:
            kz_dxt3(t.pixels.data(), t.width, t.height, rgb.data(), a.data());
            EXPECT_EQ(h.t.blob_format, 3u);
            // No mips stored: 8 x 8's chain (64 + 16 + 16 + 16) is capped at
            // the record's key field; 4 x 6's (32 + 16 + 16) reaches into it.
            EXPECT_EQ(h.t.blob_bytes, big ? 64u + 36 : 64u);
            break;
        case KZ_TEX_FMT_DXT5:
            kz_dxt5(t.pixels.data(), t.width, t.height, rgb.data(), a.data());
            EXPECT_EQ(h.t.blob_format, 5u);
            // 12 x 8, 6 x 4 (two block columns), 3 x 2, 1 x 1; 7 x 4, 3 x 2, 1 x 1.
            EXPECT_EQ(h.t.blob_bytes, big ? 16u * (6 + 2 + 1 + 1) : 16u * (2 + 1 + 1));
            break;
        default:
            for (size_t p = 0; p < n; p++) {
                rgb[3 * p] = t.pixels[4 * p + 2];
                rgb[3 * p + 1] = t.pixels[4 * p + 1];
                rgb[3 * p + 2] = t.pixels[4 * p];
                a[p] = t.pixels[4 * p + 3];
            }
            EXPECT_EQ(h.t.blob, nullptr);
            break;
        }
        EXPECT_EQ(0, memcmp(h.t.rgb, rgb.data(), rgb.size())) << t.name;
        if (t.format != KZ_TEX_FMT_DXT1) {
            ASSERT_NE(h.t.alpha, nullptr) << t.name;  // kept even when fully opaque
            EXPECT_EQ(0, memcmp(h.t.alpha, a.data(), n)) << t.name;
        }
        if (h.t.blob) {
            EXPECT_EQ(0, memcmp(h.t.blob, t.pixels.data(), std::min<size_t>(h.t.blob_bytes, t.pixels.size()))) << t.name;
        }
    }
}

TEST(TpkSlots, HuffTrailerForms) {
    fx_tex d1 = dxt_tex("TIRE_SIDE", 1, 8, 8, 1);
    fx_tex d3 = dxt_tex("TIRE_LOGO", 3, 12, 8, 3);
    fx_tex ix;
    ix.name = "VINYL_MASK";
    ix.width = 8;
    ix.height = 10;
    for (int i = 0; i < 80; i++) ix.pixels.push_back((uint8_t)(i % 5 == 0 ? 0x23 : 0x41));
    fx_bytes file = fx_tpk_slotted("TR", {{d1, FX_SLOT_HUFF_TRAILER, "DXT1"}, {d3, FX_SLOT_HUFF_TRAILER, "DXT3"},
                                          {ix, FX_SLOT_HUFF_TRAILER, "P8  "}});
    // A record trailer of a HUFF payload reads as a short trailer too; its
    // four characters decide, so a DXT5 record there is taken for index data.
    fx_tex d5 = dxt_tex("TIRE_TREAD", 5, 8, 8, 2);
    fx_bytes file5 = fx_tpk_slotted("TR", {{d5, FX_SLOT_HUFF, nullptr}});
    tex_holder h5;
    ASSERT_EQ(kz_load_car_tex_by_key(file5.data(), (int32_t)file5.size(), fx_tex_key("TIRE_TREAD"), &h5.t), 1);
    EXPECT_EQ(h5.t.blob, nullptr);
    EXPECT_EQ(h5.t.width, 8u);
    EXPECT_EQ(h5.t.rgb[0], h5.t.rgb[1]);  // grey

    tex_holder h1, h3, hi;
    ASSERT_EQ(kz_load_car_tex_by_key(file.data(), (int32_t)file.size(), fx_tex_key("TIRE_SIDE"), &h1.t), 1);
    EXPECT_EQ(h1.t.blob_format, 1u);
    EXPECT_EQ(h1.t.blob_bytes, 32u);
    ASSERT_NE(h1.t.alpha, nullptr);  // the checker's hole is transparent
    ASSERT_EQ(kz_load_car_tex_by_key(file.data(), (int32_t)file.size(), fx_tex_key("TIRE_LOGO"), &h3.t), 1);
    EXPECT_EQ(h3.t.blob_format, 3u);
    EXPECT_EQ(h3.t.blob_bytes, 96u);
    EXPECT_EQ(h3.t.width, 12u);
    ASSERT_EQ(kz_load_car_tex_by_key(file.data(), (int32_t)file.size(), fx_tex_key("VINYL_MASK"), &hi.t), 1);
    EXPECT_EQ(hi.t.blob, nullptr);
    for (int i = 0; i < 80; i++) {
        bool bg = i % 5 != 0;  // 0x41 is the most frequent value
        uint8_t grey = (uint8_t)(((bg ? 0x41 : 0x23) & 0x0F) * 8 + 20);
        EXPECT_EQ(hi.t.rgb[3 * i], grey);
        EXPECT_EQ(hi.t.rgb[3 * i + 2], grey);
        EXPECT_EQ(hi.t.alpha[i], bg ? 0 : 255);
    }
}

// One slot row of a file, to patch.
size_t row_of(const fx_bytes& file, uint32_t key) {
    int32_t size = 0;
    const uint8_t* t = kz_tpk_slots(file.data(), (int32_t)file.size(), &size);
    for (int32_t r = 0; r + 24 <= size; r += 24)
        if (kz_rd_u32(t + r) == key) return (size_t)(t - file.data()) + r;
    return 0;
}

TEST(TpkSlots, BadRowsAndRecordsFail) {
    fx_tex d1 = dxt_tex("BODY", 1, 8, 8, 0);
    fx_tex bg = bgra_tex("GLASS", 2, 2);
    fx_bytes file = fx_tpk_slotted("C", {{d1, FX_SLOT_JDLZ, nullptr}, {bg, FX_SLOT_JDLZ, nullptr}});
    const uint32_t kb = fx_tex_key("BODY"), kg = fx_tex_key("GLASS");
    size_t rb = row_of(file, kb), rg = row_of(file, kg);
    ASSERT_GT(rb, 0u);
    ASSERT_GT(rg, 0u);
    uint32_t off = kz_rd_u32(&file[rb + 4]), packed = kz_rd_u32(&file[rb + 8]), unpacked = kz_rd_u32(&file[rb + 12]);
    struct {
        const char* name;
        size_t at;
        uint32_t value;
        uint32_t key;
        size_t at2 = 0;
        uint32_t value2 = 0;
    } cases[] = {
        {"unpacked size 0", rb + 12, 0, kb},
        {"unpacked size too big", rb + 12, 0x10000001, kb},
        {"unpacked size larger than the data", rb + 12, unpacked + 1, kb},
        {"negative offset", rb + 4, 0x80000000u, kb},
        {"payload past the file", rb + 8, (uint32_t)file.size() - off + 1, kb},
        {"offset + size pass 2^31", rb + 4, 0x7FFFFF00u, kb, rb + 8, 0x7FFFFF00u},
        {"tail puts the record before the data", rb + 16, unpacked + 137, kb},
        {"tail puts the record's format past the data", rb + 16, 97, kb},
        {"record of another key", rb + 16, 256 + 24, kb},
    };
    (void)packed;
    for (auto& c : cases) {
        fx_bytes f = file;
        fx_patch_u32(&f, c.at, c.value);
        if (c.at2) fx_patch_u32(&f, c.at2, c.value2);
        tex_holder h;
        EXPECT_EQ(kz_load_car_tex_by_key(f.data(), (int32_t)f.size(), c.key, &h.t), 0) << c.name;
        EXPECT_TRUE(all_zero(h.t)) << c.name;
    }
    tex_holder ok;
    EXPECT_EQ(kz_load_car_tex_by_key(file.data(), (int32_t)file.size(), kg, &ok.t), 1);
    // An absent key, a missing slot table, and a table too short for a row.
    tex_holder h;
    EXPECT_EQ(kz_load_car_tex_by_key(file.data(), (int32_t)file.size(), 0xABCDEF01, &h.t), 0);
    EXPECT_EQ(kz_load_car_tex_by_key(file.data(), 40, kb, &h.t), 0);
    EXPECT_EQ(kz_load_car_tex_from_slots(file.data(), (int32_t)file.size(), &file[rb], 23, kb, &h.t), 0);
    int32_t sz;
    EXPECT_EQ(kz_tpk_slots(file.data(), 7, &sz), nullptr);
}

// Unpacked bytes whose record key field sits at `at`: the pixels before it,
// then key, W, H and format at their record offsets, then padding.
fx_bytes record_at(size_t at, uint32_t key, uint16_t w, uint16_t h, uint8_t fmt) {
    fx_bytes u = fx_random_bytes(at, 9);
    fx_put_u32(&u, key);
    fx_put_zeros(&u, 28);
    fx_put_u16(&u, w);
    fx_put_u16(&u, h);
    fx_put_zeros(&u, 2);
    fx_put_u8(&u, fmt);
    fx_put_zeros(&u, 60);
    return u;
}

TEST(TpkSlots, PixelDataMustLieBeforeTheRecordKey) {
    // 2 x 2 BGRA takes 16 bytes; 4 x 4 DXT1 8, DXT5 16; 6 x 5 DXT1 counts
    // its partial blocks whole: 2 x 2 blocks of 8.
    struct {
        uint16_t w, h;
        uint8_t fmt;
        size_t need;
    } cases[] = {{2, 2, KZ_TEX_FMT_BGRA, 16}, {4, 4, KZ_TEX_FMT_DXT1, 8}, {4, 4, KZ_TEX_FMT_DXT5, 16},
                 {6, 5, KZ_TEX_FMT_DXT1, 32}, {5, 5, KZ_TEX_FMT_DXT3, 64}};
    for (auto& c : cases) {
        for (size_t at : {c.need - 1, c.need}) {
            for (bool huff : {false, true}) {
                fx_slot_raw r;
                r.key = 0x600DF00D;
                r.unpacked = record_at(at, r.key, c.w, c.h, c.fmt);
                r.tail = (uint32_t)(r.unpacked.size() - at + 136);
                r.huff = huff;
                fx_bytes file = fx_tpk_slotted_raw("R", {r});
                tex_holder t;
                EXPECT_EQ(kz_load_car_tex_by_key(file.data(), (int32_t)file.size(), r.key, &t.t), at >= c.need ? 1 : 0)
                    << c.w << "x" << c.h << " fmt " << (int)c.fmt << " key at " << at;
            }
        }
    }
}

TEST(TpkSlots, UnhandledFormatIsReportedAndSkipped) {
    fx_tex odd = dxt_tex("ODD_ONE", 1, 8, 8, 0);
    odd.format = 0x04;
    fx_bytes file = fx_tpk_slotted("C", {{odd, FX_SLOT_JDLZ, nullptr}});
    testing::internal::CaptureStderr();
    tex_holder h;
    EXPECT_EQ(kz_load_car_tex_by_key(file.data(), (int32_t)file.size(), fx_tex_key("ODD_ONE"), &h.t), 0);
    char want[96];
    snprintf(want, sizeof want, "car tex %08x: unhandled format 0x04 (8x8) skipped\n", fx_tex_key("ODD_ONE"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), want);
}

TEST(TpkSlots, SlotTableRunningPastItsPackKeepsWholeRows) {
    fx_bytes file = fx_tpk_slotted("C", {{dxt_tex("A1", 1, 4, 4, 0), FX_SLOT_JDLZ, nullptr},
                                         {dxt_tex("A2", 1, 4, 4, 0), FX_SLOT_JDLZ, nullptr}});
    size_t r = row_of(file, fx_tex_key("A1"));
    fx_patch_u32(&file, r - 4, 0x7FFFFFFF);
    uint32_t keys[4];
    int n = kz_car_tex_keys(file.data(), (int32_t)file.size(), keys, 4);
    EXPECT_GE(n, 2);
    for (int32_t cut : {(int32_t)r + 30, (int32_t)r + 10}) EXPECT_LE(kz_car_tex_keys(file.data(), cut, keys, 4), 1);
}

}  // namespace

namespace {

// The sample data's textures all decode through the readers the game uses.
TEST(SampleTextures, EveryTextureDecodes) {
    std::string dir = fx_temp_dir("samptex");
    ASSERT_TRUE(fx_sample_data_write(dir));
    int32_t len = 0;
    uint8_t* car = kz_read_file((dir + "/CARS/HUMMER/TEXTURES.BIN").c_str(), &len);
    ASSERT_NE(car, nullptr);
    uint32_t keys[32];
    int nk = kz_car_tex_keys(car, len, keys, 32);
    EXPECT_EQ(nk, (int)fx_sample_car_texture_names().size());
    for (const std::string& name : fx_sample_car_texture_names()) {
        tex_holder h;
        EXPECT_EQ(kz_load_car_tex_by_key(car, len, fx_tex_key(name.c_str()), &h.t), 1) << name;
    }
    free(car);

    uint8_t* bun = kz_read_file((dir + "/TRACKS/STREAML4RA.BUN").c_str(), &len);
    ASSERT_NE(bun, nullptr);
    tpk_index idx;
    EXPECT_EQ(kz_tpk_open(&idx, bun, len), 2);
    for (const std::string& name : fx_sample_region_texture_names()) {
        tex_holder h;
        EXPECT_EQ(kz_tpk_decode(bun, len, idx.entries, idx.count, fx_tex_key(name.c_str()), &h.t), 1) << name;
    }
    for (uint32_t key : WORLD_SKY_DOME_KEYS) {  // one dome per sky, under the game's keys
        tex_holder h;
        EXPECT_EQ(kz_tpk_decode(bun, len, idx.entries, idx.count, key, &h.t), 1) << std::hex << key;
    }
    free(idx.entries);
    free(bun);
    fx_remove_tree(dir);
}

// Hue in degrees and saturation of an RGB pixel.
void hue_of(const uint8_t* c, double* hue, double* sat) {
    int mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]}), d = mx - mn;
    *sat = mx ? (double)d / mx : 0;
    double h = 0;
    if (d == 0) h = 0;
    else if (mx == c[0]) h = 60.0 * (c[1] - c[2]) / d;
    else if (mx == c[1]) h = 120.0 + 60.0 * (c[2] - c[0]) / d;
    else h = 240.0 + 60.0 * (c[0] - c[1]) / d;
    *hue = h < 0 ? h + 360 : h;
}

// The sample cars are drawn with their skins as paint: the HUMMER's opaque
// skin is one paint colour (panel gaps and sheen only darken it); the traffic
// SEDAN's skin is a decal, mostly clear, so each traffic car's own colour
// shows through it; glass, rubber and upholstery are dark.
TEST(SampleTextures, CarSkinsLookLikeACar) {
    std::string dir = fx_temp_dir("sampskin");
    ASSERT_TRUE(fx_sample_data_write(dir));
    enum kind { PAINT, DECAL, DARK };
    struct row {
        const char* file;
        const char* name;
        kind k;
    };
    const row rows[] = {{"/CARS/HUMMER/TEXTURES.BIN", "HUMMER_SKIN1", PAINT},
                        {"/CARS/HUMMER/TEXTURES.BIN", "HUMMER_WINDOW", DARK},
                        {"/CARS/HUMMER/TEXTURES.BIN", "HUMMER_TIRE", DARK},
                        {"/CARS/HUMMER/TEXTURES.BIN", "HUMMER_INTERIOR", DARK},
                        {"/CARS/TEXTURES.BIN", "SEDAN_SKIN1", DECAL},
                        {"/CARS/TEXTURES.BIN", "SEDAN_WINDOW", DARK},
                        {"/CARS/TEXTURES.BIN", "SEDAN_TIRE", DARK},
                        {"/CARS/TEXTURES.BIN", "SEDAN_INTERIOR", DARK}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        int32_t len = 0;
        uint8_t* file = kz_read_file((dir + r.file).c_str(), &len);
        ASSERT_NE(file, nullptr);
        tex_holder h;
        ASSERT_EQ(kz_load_car_tex_by_key(file, len, fx_tex_key(r.name), &h.t), 1);
        free(file);
        size_t n = (size_t)h.t.width * h.t.height, painted = 0, clear = 0;
        double luma = 0;
        for (size_t i = 0; i < n; i++) {
            const uint8_t* c = &h.t.rgb[i * 3];
            double hue, sat;
            hue_of(c, &hue, &sat);
            painted += sat > 0.6 && std::fabs(hue - 45) < 12;  // the HUMMER's yellow
            luma += (0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]) / (double)n;
            if (h.t.alpha) clear += h.t.alpha[i] <= 32;  // at most an eighth of the paint darkened
        }
        if (r.k == PAINT) {
            EXPECT_EQ(h.t.alpha, nullptr);
            EXPECT_GE(painted, n * 9 / 10);
        } else if (r.k == DECAL) {
            // The car drawing lays a texture over the paint when it has alpha
            // and is not DXT1.
            ASSERT_NE(h.t.alpha, nullptr);
            EXPECT_NE(h.t.source_format, 1);
            EXPECT_GE(clear, n * 3 / 4);
            for (size_t i = 0; i < n; i++) ASSERT_LE(h.t.alpha[i], 160) << i;
        } else {
            EXPECT_LT(luma, 60.0);
        }
    }
    fx_remove_tree(dir);
}

}  // namespace

namespace {

// --- boundaries of the record scans ---------------------------------------------

// A bundle whose only info payload ends d bytes after the name field of a
// 4 x 4 DXT1 record (the record cut there); the data chunk follows at once,
// so bytes read past the info payload are its non-zero header and pixels.
fx_bytes record_cut_bundle(size_t d, uint32_t key, fx_bytes* pixels) {
    fx_tex t = dxt_tex("EDGE", 1, 4, 4, 1);
    t.key = key;
    t.order = 0x61;
    t.usage = 2;
    t.blend = 1;
    t.wz = 0x7E;
    *pixels = t.pixels;
    fx_bytes rec = fx_tpk_record(t, 0, 0);
    fx_bytes info(40, 0);
    fx_put_bytes(&info, rec.data(), std::min<size_t>(rec.size(), 12 + d));
    fx_bytes b;
    fx_chunk(&b, KZ_TPK_INFO, info);
    size_t m = fx_chunk_begin(&b, KZ_TPK_DATA);
    fx_put_bytes(&b, t.pixels.data(), t.pixels.size());
    fx_chunk_end(&b, m);
    return b;
}

TEST(TpkIndexed, ScanEndAndDrawBytesAtTheInfoPayloadsEdge) {
    // The name field may lie as late as 65 bytes before the payload's end;
    // the draw bytes are copied only while the last of them (name + 75) is
    // inside the payload.
    const uint32_t key = 0x01020304;  // no byte of it reads as a name
    struct {
        size_t d;  // payload bytes from the name field on
        int found;
        bool draw;
    } cases[] = {{64, 0, false}, {65, 1, false}, {75, 1, false}, {76, 1, true}, {112, 1, true}};
    for (auto& c : cases) {
        fx_bytes px;
        fx_bytes b = record_cut_bundle(c.d, key, &px);
        tpk_index idx;
        ASSERT_EQ(kz_tpk_open(&idx, b.data(), (int32_t)b.size()), 1) << c.d;
        uint32_t keys[4];
        int nk = kz_tpk_keys(b.data(), idx.entries, idx.count, keys, 4);
        EXPECT_EQ(nk, c.found) << c.d;
        if (nk) {
            EXPECT_EQ(keys[0], key) << c.d;
        }
        tex_holder h;
        EXPECT_EQ(kz_tpk_decode(b.data(), (int32_t)b.size(), idx.entries, idx.count, key, &h.t), c.found) << c.d;
        if (c.found) {
            EXPECT_EQ(h.t.width, 4u);
            fx_bytes rgb(48);
            kz_dxt1(px.data(), 4, 4, rgb.data(), nullptr);
            EXPECT_EQ(0, memcmp(h.t.rgb, rgb.data(), rgb.size())) << c.d;
            EXPECT_EQ(h.t.draw_order, c.draw ? 0x61 : 0) << c.d;
            EXPECT_EQ(h.t.draw_usage, c.draw ? 2 : 0) << c.d;
            EXPECT_EQ(h.t.draw_blend, c.draw ? 1 : 0) << c.d;
            EXPECT_EQ(h.t.draw_wz, c.draw ? 0x7E : 0) << c.d;
        } else {
            EXPECT_TRUE(all_zero(h.t)) << c.d;
        }
        free(idx.entries);
    }
}

// Both decodes of one key: the same answer, field for field and pixel for pixel.
void expect_same_decode(const fx_bytes& b, tpk_index* idx, uint32_t key, const std::string& what) {
    tex_holder scan, table;
    int a = kz_tpk_decode(b.data(), (int32_t)b.size(), idx->entries, idx->count, key, &scan.t);
    int c = kz_tpk_decode_index(b.data(), (int32_t)b.size(), idx, key, &table.t);
    ASSERT_EQ(a, c) << what;
    const decoded_texture &x = scan.t, &y = table.t;
    ASSERT_EQ(x.width, y.width) << what;
    ASSERT_EQ(x.height, y.height) << what;
    EXPECT_EQ(x.source_format, y.source_format) << what;
    EXPECT_EQ(x.draw_order, y.draw_order) << what;
    EXPECT_EQ(x.draw_usage, y.draw_usage) << what;
    EXPECT_EQ(x.draw_blend, y.draw_blend) << what;
    EXPECT_EQ(x.draw_wz, y.draw_wz) << what;
    size_t n = (size_t)x.width * x.height;
    ASSERT_EQ(x.rgb == nullptr, y.rgb == nullptr) << what;
    ASSERT_EQ(x.alpha == nullptr, y.alpha == nullptr) << what;
    if (x.rgb) {
        EXPECT_EQ(0, memcmp(x.rgb, y.rgb, n * 3)) << what;
    }
    if (x.alpha) {
        EXPECT_EQ(0, memcmp(x.alpha, y.alpha, n)) << what;
    }
    if (!a) {
        EXPECT_TRUE(all_zero(y)) << what;
    }
}

TEST(TpkIndexed, KeyTableDecodesAsTheScan) {
    // Pack A: a record of key SHARED too wide to decode before a good one,
    // a key also in pack B (A's wins), a palette texture. Pack B: the wide
    // key decodable, DXT3.
    fx_tex wide = dxt_tex("WIDE_IN_A", 1, 4, 4, 1);
    wide.width = 5000;
    fx_tex wide_ok = dxt_tex("WIDE_OK_IN_B", 1, 8, 4, 2);
    wide_ok.key = fx_tex_key("WIDE_IN_A");
    fx_tex shared_a = dxt_tex("SHARED", 1, 4, 8, 0);
    shared_a.usage = 1;
    fx_tex shared_b = dxt_tex("SHARED", 3, 8, 8, 3);
    fx_tex later = dxt_tex("SHARED_LATER", 3, 4, 4, 3);
    later.key = fx_tex_key("SHARED");
    fx_bytes bundle = two_pack_bundle({wide, shared_a, p8_tex("0_PALETTE", 6, 2)},
                                      {wide_ok, shared_b, later, dxt_tex("ONLY_B", 3, 4, 4, 3)});
    tpk_index opened;
    ASSERT_EQ(kz_tpk_open(&opened, bundle.data(), (int32_t)bundle.size()), 2);
    const tpk_index_entry a = opened.entries[0], b = opened.entries[1];
    free(opened.entries);
    uint32_t listed[64];
    std::vector<uint32_t> keys(listed, listed + kz_tpk_keys(bundle.data(), &a, 1, listed, 32));
    int nb = kz_tpk_keys(bundle.data(), &b, 1, listed, 32);
    keys.insert(keys.end(), listed, listed + nb);
    keys.push_back(0x01020304);  // in no pack

    // Index orders and hostile entries a bundle's index may hold: packs
    // reversed, listed twice, overlapping with another pack's data start, too
    // short to search, beyond the bundle.
    const int32_t len = (int32_t)bundle.size();
    const tpk_index_entry overlap = {a.info_offset + 7, b.info_offset + b.info_size - a.info_offset - 7, b.data_start};
    const struct {
        const char* what;
        std::vector<tpk_index_entry> entries;
    } cases[] = {
        {"as opened", {a, b}},
        {"reversed", {b, a}},
        {"twice", {b, a, b, a}},
        {"overlapping", {overlap, a, b}},
        {"short and outside", {{a.info_offset, 64, a.data_start}, {len - 10, 100, 0}, {-5, 200, 0}, b}},
        {"none searchable", {{a.info_offset, 64, a.data_start}}},
    };
    for (const auto& c : cases) {
        tpk_index idx = {};
        idx.count = (int32_t)c.entries.size();
        idx.entries = (tpk_index_entry*)malloc(sizeof(tpk_index_entry) * c.entries.size());
        memcpy(idx.entries, c.entries.data(), sizeof(tpk_index_entry) * c.entries.size());
        for (uint32_t key : keys) expect_same_decode(bundle, &idx, key, std::string(c.what) + " " + std::to_string(key));
        EXPECT_EQ(idx.rows_state, TPK_ROWS_BUILT) << c.what;
        kz_tpk_lookup_free(&idx);
        EXPECT_EQ(idx.rows, nullptr);
        EXPECT_EQ(idx.rows_state, TPK_ROWS_NONE);
        free(idx.entries);
    }

    // The table's answers are the packs' own: the first decodable record.
    tpk_index idx;
    kz_tpk_open(&idx, bundle.data(), len);
    struct {
        const char* key_of;
        uint32_t width;
        int source;
    } want[] = {{"WIDE_IN_A", 8, 1}, {"SHARED", 4, 1}, {"0_PALETTE", 6, 8}, {"ONLY_B", 4, 3}};
    for (const auto& w : want) {
        tex_holder h;
        ASSERT_EQ(kz_tpk_decode_index(bundle.data(), len, &idx, fx_tex_key(w.key_of), &h.t), 1) << w.key_of;
        EXPECT_EQ(h.t.width, w.width) << w.key_of;
        EXPECT_EQ(h.t.source_format, w.source) << w.key_of;
    }
    kz_tpk_lookup_free(&idx);
    free(idx.entries);

    // At the payload's edge, as the scan.
    for (size_t d : {64, 65, 75, 76}) {
        fx_bytes px;
        fx_bytes cut = record_cut_bundle(d, 0x01020304, &px);
        ASSERT_EQ(kz_tpk_open(&idx, cut.data(), (int32_t)cut.size()), 1);
        expect_same_decode(cut, &idx, 0x01020304, "cut " + std::to_string(d));
        kz_tpk_lookup_free(&idx);
        free(idx.entries);
    }
}

TEST(TpkIndexed, APositionIsTriedWithTheFirstPackThatHoldsIt) {
    // Overlapping packs only come from damaged or hostile bundles; each name
    // field is tried once, with the first pack in index order holding it, so
    // that a bundle of many overlapping packs is not searched once per pack.
    fx_bytes bundle;
    fx_tpk_indexed(&bundle, "P", {dxt_tex("FIRST_ONE", 1, 4, 4, 0), dxt_tex("SECOND_ONE", 1, 4, 4, 2)});
    tpk_index opened;
    ASSERT_EQ(kz_tpk_open(&opened, bundle.data(), (int32_t)bundle.size()), 1);
    const tpk_index_entry a = opened.entries[0];
    free(opened.entries);
    const int32_t len = (int32_t)bundle.size();
    const tpk_index_entry no_data = {a.info_offset, a.info_size, len};  // nothing fits
    const tpk_index_entry tail = {a.info_offset + a.info_size / 2, a.info_size - a.info_size / 2, a.data_start};
    uint32_t all[64];
    const int once = kz_tpk_keys(bundle.data(), &a, 1, all, 64);
    ASSERT_GE(once, 2);
    struct {
        const char* what;
        std::vector<tpk_index_entry> entries;
        int keys;       // listed
        int first;      // FIRST_ONE decodes
    } cases[] = {
        {"once", {a}, once, 1},
        {"three times", {a, a, a}, once, 1},
        {"a covering pack without data first", {no_data, a}, once, 0},
        {"its tail first", {tail, a}, -1, 1},
    };
    for (const auto& c : cases) {
        tpk_index idx = {};
        idx.count = (int32_t)c.entries.size();
        idx.entries = (tpk_index_entry*)malloc(sizeof(tpk_index_entry) * c.entries.size());
        memcpy(idx.entries, c.entries.data(), sizeof(tpk_index_entry) * c.entries.size());
        uint32_t keys[64];
        int nk = kz_tpk_keys(bundle.data(), idx.entries, idx.count, keys, 64);
        if (c.keys >= 0) {
            EXPECT_EQ(nk, c.keys) << c.what;
        }
        EXPECT_TRUE(in_order(keys, nk, {fx_tex_key("FIRST_ONE")})) << c.what;
        tex_holder h;
        EXPECT_EQ(kz_tpk_decode(bundle.data(), len, idx.entries, idx.count, fx_tex_key("FIRST_ONE"), &h.t), c.first)
            << c.what;
        expect_same_decode(bundle, &idx, fx_tex_key("FIRST_ONE"), c.what);
        expect_same_decode(bundle, &idx, fx_tex_key("SECOND_ONE"), c.what);
        kz_tpk_lookup_free(&idx);
        free(idx.entries);
    }
}

TEST(TpkIndexed, ALaterInfoChunkReplacesAPendingOne) {
    fx_bytes b;
    fx_chunk(&b, KZ_TPK_INFO, fx_bytes(100, 0));
    size_t second = b.size() + 8;
    fx_tpk_indexed(&b, "LATER", {dxt_tex("LATE_ONE", 1, 4, 4, 0)});
    tpk_index idx;
    ASSERT_EQ(kz_tpk_open(&idx, b.data(), (int32_t)b.size()), 1);
    EXPECT_EQ(idx.entries[0].info_offset, (int32_t)second);
    free(idx.entries);
}

// Unpacked slot bytes: 16 pixel bytes, then a record whose key field is at
// 16 (draw bytes 0x61, 2, 1, 0x7E), cut n bytes after that key field.
fx_slot_raw cut_record(size_t n) {
    fx_tex t = bgra_tex("CUT", 2, 2);
    fx_slot_raw r;
    r.key = 0x600DF00D;
    t.key = r.key;
    t.order = 0x61;
    t.usage = 2;
    t.blend = 1;
    t.wz = 0x7E;
    r.unpacked = t.pixels;
    fx_bytes rec = fx_tpk_record(t, 0, 0);
    r.unpacked.insert(r.unpacked.end(), rec.begin() + 36, rec.begin() + 36 + (ptrdiff_t)n);
    r.tail = (uint32_t)(r.unpacked.size() - 16 + 136);
    return r;
}

TEST(TpkSlots, RecordFieldsAtTheEndOfTheUnpackedData) {
    // Format byte at key + 38 must be inside; the draw bytes are taken only
    // when the last of them (key + 51) is.
    struct {
        size_t n;
        int ok;
        bool draw;
    } cases[] = {{38, 0, false}, {39, 1, false}, {51, 1, false}, {52, 1, true}};
    for (auto& c : cases) {
        fx_slot_raw r = cut_record(c.n);
        fx_bytes file = fx_tpk_slotted_raw("R", {r});
        tex_holder h;
        ASSERT_EQ(kz_load_car_tex_by_key(file.data(), (int32_t)file.size(), r.key, &h.t), c.ok) << c.n;
        if (!c.ok) continue;
        EXPECT_EQ(h.t.width, 2u);
        EXPECT_EQ(h.t.rgb[0], r.unpacked[2]);  // B, G, R, A to R, G, B
        EXPECT_EQ(h.t.alpha[3], r.unpacked[15]);
        EXPECT_EQ(h.t.draw_order, c.draw ? 0x61 : 0) << c.n;
        EXPECT_EQ(h.t.draw_usage, c.draw ? 2 : 0) << c.n;
        EXPECT_EQ(h.t.draw_blend, c.draw ? 1 : 0) << c.n;
        EXPECT_EQ(h.t.draw_wz, c.draw ? 0x7E : 0) << c.n;
    }
}

TEST(TpkSlots, HuffTrailerTestAndItsFallbacks) {
    // The short trailer: width and height 8 to 2048, the wanted key, a first
    // name character A-Z. Failing it leaves the record path, which these
    // payloads (no record) fail too.
    struct {
        const char* name;
        uint16_t w, h;
        bool other_key;
        int want;
    } trailer[] = {
        {"TRAILER_OK", 8, 8, false, 1},  {"TRAILER_NARROW", 7, 8, false, 0}, {"TRAILER_LOW", 8, 7, false, 0},
        {"TRAILER_WIDE", 2049, 8, false, 0}, {"0_DIGIT_FIRST", 8, 8, false, 0},  {"lower_first", 8, 8, false, 0},
        {"TRAILER_KEY", 8, 8, true, 0},
    };
    for (auto& c : trailer) {
        fx_tex t = dxt_tex("X", 1, 8, 8, 1);
        t.name = c.name;
        t.width = c.w;
        t.height = c.h;
        fx_slot_raw r;
        r.key = fx_tex_key(c.name);
        if (c.other_key) t.key = r.key + 1;
        r.unpacked = fx_slot_trailer_unpacked(t, "DXT1");
        r.huff = true;
        fx_bytes file = fx_tpk_slotted_raw("T", {r});
        tex_holder h;
        EXPECT_EQ(kz_load_car_tex_by_key(file.data(), (int32_t)file.size(), r.key, &h.t), c.want) << c.name;
    }

    // Payloads holding a record whose last 144 bytes also pass the trailer
    // test, with pixel data too short for the trailer's form but long enough
    // for the record's: DXT1 fails outright, DXT3 and index data fall back
    // to the record.
    struct {
        const char* name;
        int fmt;
        size_t keep;  // pixel bytes kept
        bool huff;
        int want;
        uint32_t blob_format;
    } fallback[] = {
        {"DXT1 HUFF", 1, 12, true, 0, 0},
        {"DXT1 JDLZ", 1, 12, false, 1, 1},
        {"DXT3 HUFF", 3, 44, true, 1, 3},
        {"DXT5 HUFF as index data", 5, 40, true, 1, 5},
    };
    for (auto& c : fallback) {
        fx_tex t = dxt_tex("FALLBACK", c.fmt, 8, 8, 3);
        t.pixels.resize(c.keep);
        fx_slot_raw r;
        r.key = fx_tex_key("FALLBACK");
        r.unpacked = fx_slot_unpacked(t, &r.tail);
        r.huff = c.huff;
        fx_bytes file = fx_tpk_slotted_raw("F", {r});
        tex_holder h;
        ASSERT_EQ(kz_load_car_tex_by_key(file.data(), (int32_t)file.size(), r.key, &h.t), c.want) << c.name;
        if (!c.want) {
            EXPECT_TRUE(all_zero(h.t)) << c.name;
            continue;
        }
        EXPECT_EQ(h.t.blob_format, c.blob_format) << c.name;
        // The record path decodes from byte 0, the record's own bytes
        // serving as the rest of the blocks.
        fx_bytes rgb(64 * 3), a(64);
        (c.fmt == 1 ? kz_dxt1 : c.fmt == 3 ? kz_dxt3 : kz_dxt5)(r.unpacked.data(), 8, 8, rgb.data(), a.data());
        EXPECT_EQ(0, memcmp(h.t.rgb, rgb.data(), rgb.size())) << c.name;
    }
}

TEST(TpkSlots, OnlyTheFirstInfoChunkIsSearched) {
    fx_bytes good = fx_tpk_slotted("C", {{dxt_tex("IN_SECOND", 1, 4, 4, 0), FX_SLOT_JDLZ, nullptr}});
    // An info chunk without a slot table, and one whose chunk sizes break
    // the walk, each ahead of a good pack.
    fx_bytes bare;
    fx_chunk(&bare, KZ_TPK_INFO, fx_bytes(40, 0x11));
    fx_bytes broken;
    fx_bytes inner;
    fx_put_u32(&inner, KZ_TPK_HEADER);
    fx_put_u32(&inner, 0xFFFFFFF0u);
    fx_put_zeros(&inner, 32);
    fx_chunk(&broken, KZ_TPK_INFO, inner);
    for (fx_bytes* lead : {&bare, &broken}) {
        fx_bytes f = *lead;
        f.insert(f.end(), good.begin(), good.end());
        int32_t size = -1;
        EXPECT_EQ(kz_tpk_slots(f.data(), (int32_t)f.size(), &size), nullptr);
        EXPECT_EQ(size, 0);
        tex_holder h;
        EXPECT_EQ(kz_load_car_tex_by_key(f.data(), (int32_t)f.size(), fx_tex_key("IN_SECOND"), &h.t), 0);
    }
    tex_holder h;
    EXPECT_EQ(kz_load_car_tex_by_key(good.data(), (int32_t)good.size(), fx_tex_key("IN_SECOND"), &h.t), 1);
}

}  // namespace

namespace {

TEST(Dxt, WholeAndEdgeBlocksDecodeAlike) {
    // A 7 x 4 picture of two equal blocks: the first is whole, the second
    // clipped to three columns, so each goes its own way through the
    // decoder. Rows 0 and 1 show every index in columns 0 to 2. Colour pairs
    // sweep every c0 against a spread of c1, in both orders and equal.
    const uint32_t idx = 0x39 | 0xE4 << 8 | 0x1B << 16 | 0x93u << 24;
    for (int fmt : {1, 3, 5}) {
        const size_t bs = fmt == 1 ? 8 : 16;
        fx_bytes blocks(2 * bs);
        fx_bytes rgb(7 * 4 * 3), a(7 * 4);
        size_t bad = 0;
        for (uint32_t i = 0; i < 65536 * 3 && bad < 5; i++) {
            uint16_t c0 = (uint16_t)i, c1 = i < 65536 ? (uint16_t)(i * 40503u) : i < 131072 ? (uint16_t)~i : c0;
            for (size_t b = 0; b < 2; b++) {
                uint8_t* p = &blocks[b * bs];
                if (fmt != 1) {
                    // Alpha bytes that vary with the pair too.
                    for (int k = 0; k < 8; k++) p[k] = (uint8_t)(i * 2654435761u >> (4 * k));
                    p += 8;
                }
                p[0] = (uint8_t)c0;
                p[1] = (uint8_t)(c0 >> 8);
                p[2] = (uint8_t)c1;
                p[3] = (uint8_t)(c1 >> 8);
                memcpy(p + 4, &idx, 4);
            }
            (fmt == 1 ? kz_dxt1 : fmt == 3 ? kz_dxt3 : kz_dxt5)(blocks.data(), 7, 4, rgb.data(), a.data());
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 3; x++) {
                    size_t p0 = (size_t)y * 7 + x, p1 = p0 + 4;
                    if (memcmp(&rgb[3 * p0], &rgb[3 * p1], 3) != 0 || a[p0] != a[p1]) {
                        if (bad++ < 5) ADD_FAILURE() << "fmt " << fmt << " c0 " << c0 << " c1 " << c1 << " x " << x << " y " << y;
                    }
                }
        }
        EXPECT_EQ(bad, 0u) << fmt;
    }
}

}  // namespace

namespace {

TEST(TpkIndexed, CallerEntriesOutsideTheBundleAreSkipped) {
    fx_bytes bundle;
    fx_tpk_indexed(&bundle, "P", {dxt_tex("CALLER_KEY", 1, 8, 8, 0)});
    tpk_index idx;
    ASSERT_EQ(kz_tpk_open(&idx, bundle.data(), (int32_t)bundle.size()), 1);
    const tpk_index_entry good = idx.entries[0];
    free(idx.entries);
    const int32_t len = (int32_t)bundle.size();
    struct {
        const char* name;
        tpk_index_entry e;
        int want;
    } cases[] = {
        {"as indexed", good, 1},
        {"info before the bundle", {-8, good.info_size, good.data_start}, 0},
        {"info past the end", {good.info_offset, len - good.info_offset + 1, good.data_start}, 0},
        {"info size wraps 32 bits", {good.info_offset, 0x7FFFFFFF, good.data_start}, 0},
        {"data start before the bundle", {good.info_offset, good.info_size, -0x7FFFFFF0}, 0},
        {"data start past the end", {good.info_offset, good.info_size, len}, 0},
    };
    for (auto& c : cases) {
        tex_holder h;
        EXPECT_EQ(kz_tpk_decode(bundle.data(), len, &c.e, 1, fx_tex_key("CALLER_KEY"), &h.t), c.want) << c.name;
        if (!c.want) {
            EXPECT_TRUE(all_zero(h.t)) << c.name;
        }
    }
}

TEST(TpkSlots, BrokenPayloadsFail) {
    fx_tex d1 = dxt_tex("PAYLOAD", 1, 8, 8, 0);
    struct {
        const char* name;
        fx_slot_codec codec;
        int packed_delta;  // added to the row's packed size
        int flip;          // payload byte to flip, from its end; 0 none
        int want;
    } cases[] = {
        {"JDLZ whole", FX_SLOT_JDLZ, 0, 0, 1},    {"JDLZ cut", FX_SLOT_JDLZ, -9, 0, 0},
        {"HUFF whole", FX_SLOT_HUFF, 0, 0, 1},    {"HUFF cut", FX_SLOT_HUFF, -9, 0, 0},
        {"HUFF data damaged", FX_SLOT_HUFF, 0, 3, 0},
    };
    for (auto& c : cases) {
        fx_bytes file = fx_tpk_slotted("B", {{d1, c.codec, nullptr}});
        size_t r = row_of(file, fx_tex_key("PAYLOAD"));
        ASSERT_GT(r, 0u);
        uint32_t off = kz_rd_u32(&file[r + 4]), packed = kz_rd_u32(&file[r + 8]);
        fx_patch_u32(&file, r + 8, packed + (uint32_t)c.packed_delta);
        if (c.flip) file[off + packed - (uint32_t)c.flip] ^= 0x5A;
        tex_holder h;
        EXPECT_EQ(kz_load_car_tex_by_key(file.data(), (int32_t)file.size(), fx_tex_key("PAYLOAD"), &h.t), c.want) << c.name;
        if (!c.want) {
            EXPECT_TRUE(all_zero(h.t)) << c.name;
        }
    }
    // A "HUFF" payload under 20 bytes is read as JDLZ, whose magic it lacks.
    fx_slot_raw tiny;
    tiny.key = 0x1234;
    tiny.unpacked = fx_bytes(3, 1);
    tiny.huff = true;
    fx_bytes file = fx_tpk_slotted_raw("T", {tiny});
    size_t r = row_of(file, 0x1234);
    uint32_t off = kz_rd_u32(&file[r + 4]);
    ASSERT_EQ(memcmp(&file[off], "HUFF", 4), 0);
    for (uint32_t packed : {19u, 16u, 0u}) {
        fx_patch_u32(&file, r + 8, packed);
        tex_holder h;
        EXPECT_EQ(kz_load_car_tex_by_key(file.data(), (int32_t)file.size(), 0x1234, &h.t), 0) << packed;
    }
}

}  // namespace

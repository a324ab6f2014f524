// The HUD's texture packs: the search's edge cases on packs written by the
// fixtures, and the decodes compared with Pillow's on the same blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "data/kz_bytes.h"
#include "fx_chunk.h"
#include "fx_dds.h"
#include "fx_hud_tex.h"
#include "fx_texture.h"
#include "hud/hud_texture.h"
#include "ui/fqui_util.h"

namespace {

// Owns the pixel buffer a successful search allocates. The zeroed image makes the destructor's
// free harmless when nothing was found, and the destructor also runs when an ASSERT leaves the
// test early. A copy would free the same buffer twice.
struct image_holder {
    hud_image im = {};
    ~image_holder() { free(im.pixels); }
};

// Bytes go in red, green, blue, alpha order, four per pixel, with no padding between rows.
fx_bytes flat(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    fx_bytes p((size_t)w * h * 4);
    for (size_t i = 0; i < p.size(); i += 4) p[i] = r, p[i + 1] = g, p[i + 2] = b, p[i + 3] = a;
    return p;
}

// Appends one pack per inner list, in order, so a test controls which pack the search meets first.
// The options apply to every pack alike, and an empty inner list still writes a pack, one without
// textures.
fx_bytes pack_file(const std::vector<std::vector<fx_hud_tex>>& packs, const fx_hud_pack_opts& o = {}) {
    fx_bytes f;
    fx_put_zeros(&f, 0);
    for (const auto& p : packs) fx_hud_texpack(&f, p, o);
    return f;
}

// Textures are looked up by the hash of the upper-cased name. The tests expect 1 for found, 0 for
// absent, -1 for damaged data or bad arguments and -2 for a format that is not decoded.
int find(const fx_bytes& f, const char* name, hud_image* out) {
    return ha_texture_find(f.data(), f.size(), fq_hash_upper(name), out);
}

// Wraps the blocks' DDS file in a round trip through the Python script: write the input, run the
// decoder, read its raw RGBA back. The output has to be read before the directory is removed. A
// result of any size but four bytes per pixel leaves rgba empty, which counts as failure even when
// the script exits with 0.
bool pillow_decode(const fx_bytes& dds, size_t pixels, fx_bytes* rgba) {
    const char* src = getenv("TARVEX_SOURCE_DIR");
    std::string dir = fx_temp_dir("hud_dds");
    std::string in = dir + "/t.dds", out = dir + "/t.rgba";
    if (!fx_write_file(in, dds)) return false;
    std::string cmd = std::string("/usr/bin/python3 ") + (src ? src : ".") + "/tests/dds_decode.py " + in + " " + out;
    int rc = system(cmd.c_str());
    rgba->clear();
    fx_bytes got = fx_read_file(out);
    if (got.size() == pixels * 4) *rgba = got;
    fx_remove_tree(dir);
    return rc == 0 && !rgba->empty();
}

}  // namespace

// Random blocks hit both DXT1 colour modes (and equal endpoints); the sizes
// include partial edge blocks. The whole path (search, areas, decode) runs.
TEST(HudTexture, DecodesAsPillowDoes) {
    struct row {
        const char* fourcc;
        int fmt, w, h;
    };
    // 13x7 takes 4x2 blocks, 5x3 takes 2x1 and 9x6 takes 3x2, so the last column and row of blocks
    // are only partly inside the image.
    const row rows[] = {{"DXT1", 1, 64, 32}, {"DXT1", 1, 13, 7}, {"DXT1", 1, 5, 3},
                        {"DXT3", 3, 32, 16}, {"DXT3", 3, 9, 6}};
    for (const row& r : rows) {
        // The seed comes from the row itself, 13 * 17 + 1 = 222 for the 13x7 DXT1 case, so a
        // failure repeats with the same blocks on the next run.
        fx_bytes blocks = fx_random_bytes(fx_dxt_size(r.fmt, r.w, r.h), (uint32_t)(r.w * 17 + r.fmt));
        if (r.fmt == 1) {
            // Random endpoints alone would leave the mix of colour modes to chance, so each 8-byte
            // block is steered by its index.
            for (size_t b = 0; b + 8 <= blocks.size(); b += 8) {
                if ((b / 8) % 5 == 4) {  // equal endpoints: three-colour mode
                    blocks[b + 2] = blocks[b];
                    blocks[b + 3] = blocks[b + 1];
                    continue;
                }
                // Even blocks need c0 > c1 for four colours, odd ones the reverse. Block 0 with c0
                // = 0x1234 and c1 = 0x5678 is in the wrong order, so both bytes of the endpoints
                // are swapped. Endpoints that are already equal are left alone because swapping
                // them changes nothing.
                const bool four = (b / 8) % 2 == 0;
                const uint16_t c0 = kz_rd_u16(&blocks[b]), c1 = kz_rd_u16(&blocks[b + 2]);
                if ((c0 > c1) != four && c0 != c1)
                    std::swap(blocks[b], blocks[b + 2]), std::swap(blocks[b + 1], blocks[b + 3]);
            }
        }
        fx_hud_tex t;
        t.name = "DIAL";
        t.width = (uint16_t)r.w;
        t.height = (uint16_t)r.h;
        t.code = r.fmt == 3 ? HA_TEX_FORMAT_DXT3 : HA_TEX_FORMAT_DXT1;
        t.pixels = blocks;
        const fx_bytes f = pack_file({{t}});
        image_holder h;
        // These are ASSERTs because the texel loop below indexes the buffer by the row's own width
        // and height; a missing or smaller image would be read out of bounds.
        ASSERT_EQ(find(f, "DIAL", &h.im), 1) << r.fourcc << " " << r.w << "x" << r.h;
        ASSERT_EQ(h.im.width, (uint32_t)r.w);
        ASSERT_EQ(h.im.height, (uint32_t)r.h);
        EXPECT_EQ(h.im.format, (int32_t)t.code);

        fx_dds d;
        d.width = (uint32_t)r.w;
        d.height = (uint32_t)r.h;
        d.fourcc = r.fourcc;
        d.data = blocks;
        fx_bytes ref;
        const size_t n = (size_t)r.w * r.h;
        ASSERT_TRUE(pillow_decode(fx_dds_file(d), n, &ref)) << r.fourcc;
        size_t diffs = 0;
        for (size_t i = 0; i < n; i++) {
            // Builds the texel as the decoder stores it, red in the lowest byte and alpha in the
            // highest. Alpha is cast first because an int shifted left by 24 would overflow for
            // values of 128 and up.
            const uint32_t want = ref[4 * i] | ref[4 * i + 1] << 8 | ref[4 * i + 2] << 16 | (uint32_t)ref[4 * i + 3] << 24;
            // The counter only moves on a mismatch, so the first five are printed in detail while
            // the rest are still counted for the total below.
            if (h.im.pixels[i] != want && diffs++ < 5)
                ADD_FAILURE() << r.fourcc << " " << r.w << "x" << r.h << " texel " << i << ": ours " << std::hex
                              << h.im.pixels[i] << " pillow " << want;
        }
        EXPECT_EQ(diffs, 0u) << r.fourcc << " " << r.w << "x" << r.h;
    }
}

TEST(HudTexture, DecodeForms) {
    // DXT1 with equal endpoints: index 3 is transparent black, index 2 the
    // rounded-down middle.
    const uint8_t eq[8] = {0x1F, 0xF8, 0x1F, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4};  // magenta, indices 0, 1, 2, 3
    // One image is reused for all the direct decodes. Each success hands over a new buffer, so it
    // must be freed before the next call overwrites the pointer.
    hud_image im;
    ASSERT_EQ(ha_texture_decode(HA_TEX_FORMAT_DXT1, 4, 4, eq, 8, nullptr, 0, &im), 1);
    // The endpoint bytes 1F F8 read as 0xF81F: red 31, green 0, blue 31. Each 0xE4 row holds 11 10
    // 01 00 in binary and is read from the low bits up, so texel 3 gets index 3.
    EXPECT_EQ(im.pixels[0], 0xFFFF00FFu);
    EXPECT_EQ(im.pixels[3], 0x00000000u);
    EXPECT_EQ(im.pixels[1], 0xFFFF00FFu);
    free(im.pixels);
    // Four-colour mode: white over black gives thirds rounded down (170, 85).
    const uint8_t four[8] = {0xFF, 0xFF, 0x00, 0x00, 0x1E, 0, 0, 0};  // row 0: 2, 3, 1, 0
    ASSERT_EQ(ha_texture_decode(HA_TEX_FORMAT_DXT1, 4, 4, four, 8, nullptr, 0, &im), 1);
    // 0x1E is 00 01 11 10 in binary, giving indices 2, 3, 1, 0. Index 2 is (2 * 255 + 0) / 3 = 170
    // = 0xAA and index 3 is 255 / 3 = 85 = 0x55.
    EXPECT_EQ(im.pixels[0], 0xFFAAAAAAu);
    EXPECT_EQ(im.pixels[1], 0xFF555555u);
    EXPECT_EQ(im.pixels[2], 0xFF000000u);
    EXPECT_EQ(im.pixels[3], 0xFFFFFFFFu);
    free(im.pixels);
    // DXT3: explicit alpha x 17, low nibble first; always four colours.
    uint8_t dxt3[16] = {0x21, 0xF0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0xFF, 0xFF, 0, 0, 0, 0};
    ASSERT_EQ(ha_texture_decode(HA_TEX_FORMAT_DXT3, 4, 4, dxt3, 16, nullptr, 0, &im), 1);
    // Byte 0x21 gives nibbles 1 and 2, so 17 and 34; byte 0xF0 gives 0 and 15, so 0 and 255.
    EXPECT_EQ(im.pixels[0] >> 24, 17u);
    EXPECT_EQ(im.pixels[1] >> 24, 34u);
    EXPECT_EQ(im.pixels[2] >> 24, 0u);
    EXPECT_EQ(im.pixels[3] >> 24, 255u);
    EXPECT_EQ(im.pixels[0] & 0xFFFFFF, 0u);  // c0 (black) < c1 (white) still four-colour: index 0 = c0
    free(im.pixels);
    // Palette entries are blue, green, red, alpha; texels red, green, blue, alpha.
    fx_bytes pal(1024, 0);
    // Entry 7 has blue 1, green 2, red 3, alpha 4. Reordered into a texel with red lowest, that is
    // 0x04010203, so a decoder that copied the entry unchanged would fail. Index 0 picks an
    // all-zero entry.
    pal[4 * 7 + 0] = 1, pal[4 * 7 + 1] = 2, pal[4 * 7 + 2] = 3, pal[4 * 7 + 3] = 4;
    const uint8_t idx[2] = {7, 0};
    ASSERT_EQ(ha_texture_decode(HA_TEX_FORMAT_P8, 2, 1, idx, 2, pal.data(), pal.size(), &im), 1);
    EXPECT_EQ(im.pixels[0], 0x04010203u);
    EXPECT_EQ(im.pixels[1], 0u);
    free(im.pixels);

    // The two byte counts are what the call is told, not what the buffers hold; the bools choose
    // between a real buffer and null.
    struct row {
        const char* what;
        uint32_t format, w, h;
        uint64_t pixel_bytes, palette_bytes;
        bool pixels, palette;
        int want;
    };
    // 5x3 rounds up to two 8-byte blocks, so 16 bytes pass and 15 do not. The 4097 row supplies
    // more than the 1025 blocks it needs, so the height itself causes the refusal. A bad size is
    // reported as -1 even for a format that would otherwise give -2.
    const row rows[] = {
        {"5x3 DXT1 in 2 blocks", HA_TEX_FORMAT_DXT1, 5, 3, 16, 0, true, false, 1},
        {"5x3 DXT1 in 15 bytes", HA_TEX_FORMAT_DXT1, 5, 3, 15, 0, true, false, -1},
        {"DXT3 short", HA_TEX_FORMAT_DXT3, 4, 4, 15, 0, true, false, -1},
        {"palette of 512 bytes", HA_TEX_FORMAT_P8, 2, 2, 4, 512, true, true, -1},
        {"palette missing", HA_TEX_FORMAT_P8, 2, 2, 4, 1024, true, false, -1},
        {"palette indices short", HA_TEX_FORMAT_P8, 2, 2, 3, 1024, true, true, -1},
        {"no pixels", HA_TEX_FORMAT_DXT1, 4, 4, 8, 0, false, false, -1},
        {"width 0", HA_TEX_FORMAT_DXT1, 0, 4, 8, 0, true, false, -1},
        {"height 4097", HA_TEX_FORMAT_DXT1, 4, 4097, 1 << 20, 0, true, false, -1},
        {"DXT5", 0x35545844u, 4, 4, 16, 0, true, false, -2},
        {"DXT5 with bad sizes", 0x35545844u, 0, 4, 16, 0, true, false, -1},
        {"32-bit", 21, 4, 4, 64, 0, true, false, -2},
    };
    const fx_bytes big(1 << 20, 0), palette(1024, 0);
    for (const row& r : rows) {
        // The output starts with a non-null pointer and nines, so a refusal passes only if the
        // decoder really clears it. That pointer is not from malloc, which is why the buffer is
        // freed on success only.
        hud_image o = {(uint32_t*)&o, 9, 9, 9};
        const int got = ha_texture_decode(r.format, r.w, r.h, r.pixels ? big.data() : nullptr, r.pixel_bytes,
                                          r.palette ? palette.data() : nullptr, r.palette_bytes, &o);
        EXPECT_EQ(got, r.want) << r.what;
        if (got == 1) {
            EXPECT_EQ(o.width, r.w) << r.what;
            free(o.pixels);
        } else {
            EXPECT_TRUE(o.pixels == nullptr && o.width == 0) << r.what;
        }
    }
}

TEST(HudTexture, FiveByThreeDropsTheOutsideTexels) {
    // Two blocks: every texel of the first red, of the second blue.
    const fx_bytes left = fx_dxt_encode(1, flat(4, 4, 255, 0, 0).data(), 4, 4);
    const fx_bytes right = fx_dxt_encode(1, flat(4, 4, 0, 0, 255).data(), 4, 4);
    fx_hud_tex t;
    t.name = "ODD";
    t.width = 5;
    t.height = 3;
    t.pixels = left;
    // Blocks are stored left to right, so the blue one must follow the red one to cover columns 4
    // to 7. Only column 4 is inside the width of 5, and the fourth row of both blocks is dropped.
    fx_put_bytes(&t.pixels, right.data(), right.size());
    const fx_bytes f = pack_file({{t}});
    image_holder h;
    ASSERT_EQ(find(f, "ODD", &h.im), 1);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) EXPECT_EQ(h.im.pixels[y * 5 + x], x < 4 ? 0xFF0000FFu : 0xFFFF0000u) << x << "," << y;
}

TEST(HudTexture, Search) {
    // Both textures share a name and differ in colour, so the first texel tells which record the
    // search picked.
    const fx_hud_tex red = fx_hud_tex_dxt("GAUGE", 1, 8, 8, flat(8, 8, 255, 0, 0));
    const fx_hud_tex blue = fx_hud_tex_dxt("GAUGE", 1, 8, 8, flat(8, 8, 0, 0, 255));
    // Alpha 136 is 8 * 17, which DXT3's four-bit alpha holds exactly, so the expected texel
    // 0x8800FF00 needs no rounding.
    const fx_hud_tex green3 = fx_hud_tex_dxt("GAUGE", 3, 8, 8, flat(8, 8, 0, 255, 0, 136));
    const fx_hud_tex other = fx_hud_tex_dxt("OTHER", 1, 4, 4, flat(4, 4, 9, 9, 9));
    const fx_hud_tex pal = fx_hud_tex_palette("GAUGE", 3, 2, flat(3, 2, 10, 20, 30, 40));
    // Takes the texture by value, so each row damages its own copy and the shared fixtures stay
    // intact.
    auto with = [](fx_hud_tex t, auto f) {
        f(&t);
        return t;
    };
    fx_hud_tex dxt5 = with(red, [](fx_hud_tex* t) { t->code = 0x35545844u; });
    fx_bytes damaged_rows;  // one format row fewer than records
    {
        fx_hud_pack_opts o;
        o.format_rows_less = 1;
        fx_hud_texpack(&damaged_rows, {other, red}, o);
    }
    auto one_pack_with = [](const std::vector<fx_hud_tex>& texs, auto f) {
        fx_hud_pack_opts o;
        f(&o);
        fx_bytes b;
        fx_hud_texpack(&b, texs, o);
        return b;
    };
    // Appends a well-formed pack to a copy of the file, which shows whether the walk goes on after
    // what comes first.
    auto then = [](fx_bytes a, const std::vector<fx_hud_tex>& texs) {
        fx_hud_texpack(&a, texs);
        return a;
    };
    // The pack is written in place so its pixel data keeps the file's 128-byte grid.
    auto nested = [](const std::vector<fx_hud_tex>& texs, int levels) {
        fx_bytes b;
        std::vector<size_t> marks;
        // Containers are opened from the outside in and must be closed from the inside out, so
        // that every size includes the chunks nested in it.
        for (int i = 0; i < levels; i++) marks.push_back(fx_chunk_begin(&b, 0x80000000u + (uint32_t)i));
        fx_hud_texpack(&b, texs);
        while (!marks.empty()) {
            fx_chunk_end(&b, marks.back());
            marks.pop_back();
        }
        return b;
    };
    fx_bytes trailing = pack_file({{other}});
    fx_put_zeros(&trailing, 5);
    fx_bytes found_then_trailing = pack_file({{red}});
    fx_put_zeros(&found_then_trailing, 5);
    fx_bytes overrun = pack_file({{red}});
    // The size at offset 4 becomes the length of the whole file. The header already takes part of
    // that length, so the first chunk claims to run past the end.
    fx_patch_u32(&overrun, 4, (uint32_t)overrun.size());
    const uint32_t R = 0xFF0000FFu, B = 0xFFFF0000u, G = 0x8800FF00u;

    struct row {
        const char* what;
        fx_bytes file;
        int want;
        uint32_t texel;
    };
    // An 8x8 DXT1 texture has four blocks, 32 bytes, so 31 is one short. The two wrap rows have
    // sums that look small in 32 bits: 0xFFFFFFF0 + 32 gives 0x10 and 0xFFFFFF00 + 0x200 gives
    // 0x100. A find beats damage before or after it, while damage with no find gives -1, not 0.
    const row rows[] = {
        {"found", pack_file({{other, red}}), 1, R},
        {"8-bit palette", pack_file({{pal}}), 1, 0x281E140Au},
        {"DXT3", pack_file({{green3}}), 1, G},
        {"first pack in walk order wins", pack_file({{red}, {blue}}), 1, R},
        {"first record of a pack wins", pack_file({{blue, red}}), 1, B},
        {"a refusal does not stop the walk", pack_file({{dxt5}, {blue}}), 1, B},
        {"damaged pack, found later", then(damaged_rows, {blue}), 1, B},
        {"damaged pack, nothing later", damaged_rows, -1, 0},
        {"damaged pack, other key later", then(damaged_rows, {other}), -1, 0},
        {"only another format", pack_file({{dxt5}}), -2, 0},
        {"not there", pack_file({{other}}), 0, 0},
        {"empty file", fx_bytes(), 0, 0},
        {"pack without pixel data", one_pack_with({red}, [](fx_hud_pack_opts* o) { o->no_pixel_chunk = true; }), 0, 0},
        {"two record chunks", one_pack_with({red}, [](fx_hud_pack_opts* o) { o->duplicate_records = true; }), -1, 0},
        {"records not whole", one_pack_with({red}, [](fx_hud_pack_opts* o) { o->record_stray_bytes = 4; }), -1, 0},
        {"palette of 512 bytes", pack_file({{with(pal, [](fx_hud_tex* t) { t->palette.resize(512); })}}), -1, 0},
        {"palette indices not w x h",
         pack_file({{with(pal, [](fx_hud_tex* t) { t->pixel_size = 5; t->stored_size = 6; })}}), -1, 0},
        {"stored size below pixel size", pack_file({{with(red, [](fx_hud_tex* t) { t->stored_size = 31; })}}), -1, 0},
        {"pixel size below the blocks", pack_file({{with(red, [](fx_hud_tex* t) { t->pixel_size = 31; })}}), -1, 0},
        {"width 0", pack_file({{with(red, [](fx_hud_tex* t) { t->width = 0; })}}), -1, 0},
        {"pixels past the data", pack_file({{with(red, [](fx_hud_tex* t) { t->pixel_offset = 8; })}}), -1, 0},
        {"pixel offset wraps 32 bits",
         pack_file({{with(red, [](fx_hud_tex* t) { t->pixel_offset = 0xFFFFFFF0u; })}}), -1, 0},
        {"palette area wraps 32 bits",
         pack_file({{with(red, [](fx_hud_tex* t) { t->palette_offset = 0xFFFFFF00u; t->palette_size = 0x200; })}}), -1,
         0},
        // 61 containers, the pack, its info container: the records at level 64.
        {"leaves at level 64", nested({red}, 61), 1, R},
        {"leaves at level 65", nested({red}, 62), -1, 0},
        {"containers 65 levels deep", nested({}, 65), -1, 0},
        {"trailing bytes, not found", trailing, -1, 0},
        {"trailing bytes after a find", found_then_trailing, 1, R},
        {"an empty pack is skipped", then(pack_file({{}}), {red}), 1, R},
        {"size past the end", overrun, -1, 0},
    };
    for (const row& r : rows) {
        image_holder h;
        EXPECT_EQ(find(r.file, "GAUGE", &h.im), r.want) << r.what;
        if (r.want == 1) {
            // Stops before the texel is read through a null pointer.
            ASSERT_NE(h.im.pixels, nullptr) << r.what;
            EXPECT_EQ(h.im.pixels[0], r.texel) << r.what << std::hex << " got " << h.im.pixels[0];
        } else {
            EXPECT_EQ(h.im.pixels, nullptr) << r.what;
        }
    }
    hud_image im;
    // Null data is an error only when a length is claimed; with length 0 it is an empty file. A
    // null output is refused even then.
    EXPECT_EQ(ha_texture_find(nullptr, 8, 1, &im), -1);
    EXPECT_EQ(ha_texture_find(nullptr, 0, 1, &im), 0);
    EXPECT_EQ(ha_texture_find(nullptr, 0, 1, nullptr), -1);
}

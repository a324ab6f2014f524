// Creating the package HUD on the recording backend: the data files it
// reads and lists, the slot tables and the metadata walk (fonts, the city
// map record), the font atlases, the diagnostics text and its printing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hud/hud.h"
#include "hud/hud_internal.h"
#include "hud_folder.h"
#include "rhi/rhi_record.h"
#include "rhi_test_env.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// A HUD without files, for feeding the loading steps directly.
struct blank_hud {
    // All zeros is a valid starting state without files, fonts or layout. The steps under test
    // attach their results to it, and hud_free releases them together with the state.
    hud_state* h = (hud_state*)calloc(1, sizeof(hud_state));
    ~blank_hud() { hud_free(&h); }
};

// Builds the text expected when nothing can be read: every path in file order, then the city
// record, then the package. This is the order in which hud_init raises them.
std::string every_file_message() {
    std::string want;
    for (int i = 0; i < HUD_FILE_COUNT; i++) {
        char rel[64];
        want += std::string(hud_file_path(i, rel, sizeof rel)) + "; ";
    }
    return want + "city track metadata missing or invalid; requested driving HUD package unavailable";
}

TEST(HudLoad, EmptyFolderListsEveryFileTheCityAndThePackage) {
    std::string root = hud_folder_new("hud_empty");
    hud_state* h = nullptr;
    std::string err = rhi_capture_stderr([&] { h = hud_init(root.c_str()); });
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::string(hud_missing(h)), every_file_message());
    // The expected text above comes from hud_file_path itself, so a wrong path would be wrong on
    // both sides. One path written out in full guards against that.
    EXPECT_NE(std::string(hud_missing(h)).find("GLOBAL/HUD_CustomTextures_10.bin"), std::string::npos);
    // Each message once on standard error, in the order raised.
    std::string want_err;
    size_t at = 0;
    std::string text = hud_missing(h);
    // Splits the text at "; ". For "a; bc" the first piece ends at 1 and the next starts at 3. The
    // last piece ends at the text's size, which moves at two past it and ends the loop.
    while (at <= text.size()) {
        size_t end = text.find("; ", at);
        if (end == std::string::npos) end = text.size();
        want_err += "HUD: " + text.substr(at, end - at) + "\n";
        at = end + 2;
    }
    EXPECT_EQ(err, want_err);
    EXPECT_EQ(h->layout, HUD_LAYOUT_FREE_ROAM);
    EXPECT_EQ(h->layout_loaded, 0);
    EXPECT_NE(h->params, nullptr) << "the shader and its objects are made without data";
    EXPECT_EQ(h->font_count, 0u);
    // A failed layout is not retried and says nothing more.
    err = rhi_capture_stderr([&] { EXPECT_EQ(load_layout(h, HUD_LAYOUT_FREE_ROAM), 0); });
    EXPECT_EQ(err, "");
    // hud_free takes the address of the pointer so that it can set it to null. That is what makes
    // the second call with the same variable harmless.
    hud_free(&h);
    EXPECT_EQ(h, nullptr);
    hud_free(&h);
    hud_free(nullptr);
    EXPECT_STREQ(hud_missing(nullptr), "HUD allocation failed");
}

TEST(HudLoad, NoRootMeansTheWorkingFolder) {
    std::string root = hud_folder_new("hud_cwd");
    char old[PATH_MAX];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    // The working folder belongs to the whole process, so other tests would see the change.
    ASSERT_EQ(chdir(root.c_str()), 0);
    hud_state* h = nullptr;
    rhi_capture_stderr([&] { h = hud_init(nullptr); });
    // Restored before anything about the HUD is checked; otherwise a failing ASSERT would leave
    // the later tests in this folder.
    ASSERT_EQ(chdir(old), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::string(hud_missing(h)), every_file_message());
    hud_free(&h);
}

TEST(HudLoad, DiagnosticsRecordEachMessageOnce) {
    blank_hud b;
    std::string err = rhi_capture_stderr([&] {
        diagnostic(b.h, "abc");
        diagnostic(b.h, "abc");
        // The check for repeats looks for the message anywhere in the text, not for a whole entry.
        // "b" occurs inside "abc", so it is neither recorded nor printed. A null message and a
        // null HUD are ignored.
        diagnostic(b.h, "b");  // already in the text
        diagnostic(b.h, "def");
        diagnostic(b.h, nullptr);
        diagnostic(nullptr, "x");
    });
    EXPECT_STREQ(b.h->diagnostics, "abc; def");
    EXPECT_EQ(err, "HUD: abc\nHUD: def\n");
}

// A message the full text cannot hold is printed the first time only, and
// the text stays as it is.
TEST(HudLoad, MessagesBeyondTheTextArePrintedOnce) {
    blank_hud b;
    // The text holds 1024 bytes with its terminator, so this leaves 1014 characters used.
    // "unsupported gear state" would need 1014 + 2 + 22 = 1038 and cannot be added, while a
    // message of four characters can.
    std::string filler(HUD_DIAGNOSTICS_BYTES - 10, 'x');
    // Printed into a capture of its own, so that the filler does not appear in the output compared
    // below.
    rhi_capture_stderr([&] { diagnostic(b.h, filler.c_str()); });
    std::string before = b.h->diagnostics;
    std::string err = rhi_capture_stderr([&] {
        // Repeats the messages as successive frames would. The two that do not fit can never be
        // found in the text, so printing them once needs a memory apart from it.
        for (int frame = 0; frame < 3; frame++) {
            diagnostic(b.h, "map suppressed: invalid input or metadata");
            diagnostic(b.h, "unsupported gear state");
            diagnostic(b.h, "abcd");  // fits: 1014 + 2 + 4 bytes
        }
    });
    EXPECT_EQ(err, "HUD: map suppressed: invalid input or metadata\nHUD: unsupported gear state\nHUD: abcd\n");
    EXPECT_EQ(std::string(b.h->diagnostics), before + "; abcd");
    EXPECT_EQ(strlen(b.h->diagnostics), (size_t)HUD_DIAGNOSTICS_BYTES - 4);
    // The 1024 characters would fill the buffer exactly and leave no byte for the terminator.
    err = rhi_capture_stderr([&] { diagnostic(b.h, "zq"); });  // 1020 + 2 + 2 does not fit
    EXPECT_EQ(err, "HUD: zq\n");
    EXPECT_EQ(strlen(b.h->diagnostics), (size_t)HUD_DIAGNOSTICS_BYTES - 4);
}

TEST(HudLoad, ReadfileTakesWholeRegularFiles) {
    std::string root = hud_folder_new("hud_read");
    hud_folder_write(root, "a.bin", {1, 2, 3});
    hud_folder_write(root, "empty.bin", {});
    // A value that no result here can have, so a size that was not written would be noticed.
    uint64_t n = 99;
    uint8_t* d = readfile((root + "/a.bin").c_str(), &n);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(d[2], 3);
    free(d);
    d = readfile((root + "/empty.bin").c_str(), &n);
    ASSERT_NE(d, nullptr) << "an empty file still gets a buffer";
    EXPECT_EQ(n, 0u);
    free(d);
    EXPECT_EQ(readfile((root + "/missing.bin").c_str(), &n), nullptr);
    // The size is set to 0 on failure as well, so a caller never keeps the length of an earlier
    // file.
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(readfile(root.c_str(), &n), nullptr) << "a folder is no file";
    // Longer than the path limit even before the slash is added.
    std::string longest(HUD_PATH_MAX + 1, 'a');
    EXPECT_EQ(readfile(("/" + longest).c_str(), &n), nullptr);
    EXPECT_EQ(readfile(nullptr, &n), nullptr);
}

// Each row is a key followed by zeros up to the 24 bytes of a slot, so two keys give 48 bytes.
fx_bytes slot_rows(std::vector<uint32_t> keys) {
    fx_bytes b;
    for (uint32_t k : keys) {
        fx_put_u32(&b, k);
        fx_put_zeros(&b, KZ_TPK_SLOT_SIZE - 4);
    }
    return b;
}

TEST(HudLoad, CatalogCollectsSlotTablesOfTheChunkTree) {
    struct row {
        const char* what;
        fx_bytes file;
        uint64_t tables;
    };
    fx_bytes table, odd, in_pixels;
    fx_chunk(&table, KZ_TPK_SLOTS, slot_rows({1, 2}));
    // One whole row and one byte more: the table is refused as a whole, not cut down to its first
    // row.
    fx_chunk(&odd, KZ_TPK_SLOTS, fx_bytes(25, 0));
    // A chunk that looks like a slot table inside pixel data must not count, so the walk does not
    // enter this container.
    fx_chunk(&in_pixels, KZ_TPK_PIXELS, hud_container(KZ_TPK_SLOTS, slot_rows({3})));
    fx_bytes deep = hud_container(KZ_TPK_SLOTS, slot_rows({5}));
    // Each pass wraps the tree in one more container. After 64 passes the table lies on the
    // deepest level still read, and one further wrap puts it out of reach.
    for (int i = 0; i < HUD_ARCHIVE_MAX_DEPTH; i++) deep = hud_container(0x80000001u, deep);
    fx_bytes too_deep = hud_container(0x80000001u, deep);
    fx_bytes overrun = table;
    // A header that promises 1000 bytes with none behind it. The table before it was already
    // collected and is kept.
    fx_put_u32(&overrun, KZ_TPK_SLOTS);
    fx_put_u32(&overrun, 1000);
    fx_bytes two = hud_container(KZ_TPK_INFO, table);
    fx_bytes both = two;
    both.insert(both.end(), table.begin(), table.end());
    const row rows[] = {
        {"one table", table, 1},
        {"nested in an info container", two, 1},
        {"a top-level one after it", both, 2},
        {"size not a multiple of 24", odd, 0},
        {"inside the pixel container", in_pixels, 0},
        {"64 levels down", deep, 1},
        {"65 levels down", too_deep, 0},
        {"an overrunning chunk ends the level", overrun, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        hud_file f = {};
        // The last argument is the current depth; a walk from the top starts at 0.
        catalog(&f, r.file.data(), r.file.size(), 0);
        EXPECT_EQ(f.slot_table_count, r.tables);
        for (uint64_t i = 0; i < f.slot_table_count; i++) {
            // The entries point into the file's own bytes, so the file has to outlive them. The
            // list alone is freed afterwards.
            EXPECT_GE(f.slot_tables[i].start, r.file.data());
            EXPECT_EQ(f.slot_tables[i].size % KZ_TPK_SLOT_SIZE, 0u);
        }
        free(f.slot_tables);
    }
    // hud_catalog_has answers from the raw bytes without a collected list, and has to follow the
    // same rules about where a table may lie.
    EXPECT_EQ(hud_catalog_has(both.data(), both.size(), 2), 1);
    EXPECT_EQ(hud_catalog_has(both.data(), both.size(), 3), 0);
    EXPECT_EQ(hud_catalog_has(in_pixels.data(), in_pixels.size(), 3), 0) << "pixels hold no table";
    EXPECT_EQ(hud_catalog_has(nullptr, 0, 1), 0);
}

TEST(HudLoad, CatalogKeepsAtMost4096Tables) {
    fx_bytes one, file;
    fx_chunk(&one, KZ_TPK_SLOTS, slot_rows({9}));
    // Five more than the limit, all of them well formed. The surplus is dropped and the first 4096
    // stay usable.
    for (int i = 0; i < HUD_SLOT_TABLE_MAX + 5; i++) file.insert(file.end(), one.begin(), one.end());
    hud_file f = {};
    catalog(&f, file.data(), file.size(), 0);
    EXPECT_EQ(f.slot_table_count, (uint64_t)HUD_SLOT_TABLE_MAX);
    free(f.slot_tables);
}

// Puts the records one behind the other into a single chunk. The extra zero bytes break the
// multiple of the record size, which the walk must notice.
fx_bytes event_chunk(const std::vector<fx_bytes>& records, size_t extra = 0) {
    fx_bytes p;
    for (const fx_bytes& r : records) p.insert(p.end(), r.begin(), r.end());
    p.resize(p.size() + extra);
    fx_bytes b;
    fx_chunk(&b, WORLD_CHUNK_EVENT_INFO, p);
    return b;
}

TEST(HudLoad, MetadataWalkFindsTheCityRecordAndReportsDamage) {
    fx_bytes truncated = event_chunk({hud_event_record(4000, 1, 2, 3)});
    // Five bytes are too few for the eight-byte chunk header, so the walk stops there but keeps
    // the city record read before them.
    truncated.resize(truncated.size() + 5);
    fx_bytes overrun = event_chunk({});
    fx_put_u32(&overrun, 0x80000001u);
    // Claims 64 bytes although the file ends here. Unlike the trailing bytes above, this header is
    // complete, and it gets a message of its own.
    fx_put_u32(&overrun, 64);
    fx_bytes deep = event_chunk({hud_event_record(4000, 1, 2, 3)});
    for (int i = 0; i < HUD_ARCHIVE_MAX_DEPTH; i++) deep = hud_container(0x80000001u, deep);
    fx_bytes too_deep = hud_container(0x80000002u, deep);
    // The id field is the world's (+140); +148 holds the event's flags.
    fx_bytes at_flags = hud_event_record(1, 1, 2, 3);
    // Id 1 with 4000 in the flags: code reading the id from the wrong offset would take this for
    // the city record.
    fx_patch_u32(&at_flags, WORLD_EVENT_INFO_FLAGS, 4000);
    struct row {
        const char* what;
        fx_bytes file;
        int valid;
        double x, y, scale;
        const char* message;
    };
    // The expected origin and scale are also given for records that are not valid: with scale 0
    // the values 1, 2 and 0 are stored and only city_valid stays 0. A chunk of the wrong size is
    // refused before any record is read, even though its first record is the city's.
    const row rows[] = {
        {"the city record among others",
         event_chunk({hud_event_record(4001, 9, 9, 9), hud_event_record(4000, 10.5f, -20, 2),
                      hud_event_record(7, 1, 1, 1)}),
         1, 10.5, -20, 2, ""},
        {"a later city record overrides",
         event_chunk({hud_event_record(4000, 1, 2, 3), hud_event_record(4000, 4, 5, 6)}), 1, 4, 5, 6, ""},
        {"the id is not read at the flags", event_chunk({at_flags}), 0, 0, 0, 0, ""},
        {"zero scale", event_chunk({hud_event_record(4000, 1, 2, 0)}), 0, 1, 2, 0, ""},
        {"non-finite origin", event_chunk({hud_event_record(4000, NAN, 2, 1)}), 0, NAN, 2, 1, ""},
        {"three records and a byte",
         event_chunk({hud_event_record(4000, 1, 2, 3), hud_event_record(1, 0, 0, 0), hud_event_record(2, 0, 0, 0)}, 1),
         0, 0, 0, 0, "unsupported track metadata extent"},
        {"inside containers",
         hud_container(0x80034000u, hud_container(0xB0000000u, event_chunk({hud_event_record(4000, 7, 8, 9)}))), 1, 7,
         8, 9, ""},
        {"64 levels down", deep, 1, 1, 2, 3, ""},
        {"65 levels down", too_deep, 0, 0, 0, 0, "archive depth limit"},
        {"trailing bytes", truncated, 1, 1, 2, 3, "truncated archive"},
        {"a chunk past its container", overrun, 0, 0, 0, 0, "archive extent exceeds container"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh HUD for each row, because the city values and the diagnostics would otherwise
        // carry over to the next one.
        blank_hud b;
        rhi_capture_stderr([&] { metadata(b.h, r.file.data(), r.file.size(), 0); });
        EXPECT_EQ(b.h->city_valid, r.valid);
        // NaN is not equal to itself, so this row needs its own test. The other values can be
        // represented exactly as floats and are compared without a tolerance.
        if (std::isnan(r.x)) {
            EXPECT_TRUE(std::isnan(b.h->city_origin_x));
        } else {
            EXPECT_EQ(b.h->city_origin_x, r.x);
        }
        EXPECT_EQ(b.h->city_origin_y, r.y);
        EXPECT_EQ(b.h->city_scale, r.scale);
        EXPECT_STREQ(b.h->diagnostics, r.message);
    }
}

fx_bytes font_chunk(const fx_font& f, float sx = 1.0f / 64, float sy = 1.0f / 64) {
    fx_bytes b;
    fx_chunk(&b, HA_CHUNK_FONT, hud_font_payload(f, sx, sy));
    return b;
}

TEST(HudLoad, FontsBeyondTheSixtyFourthAreIgnoredQuietly) {
    fx_bytes file;
    for (int i = 0; i < HUD_FONT_MAX + 3; i++) {
        fx_bytes c = font_chunk(hud_test_font("face" + std::to_string(i), "NOATLAS"));
        file.insert(file.end(), c.begin(), c.end());
    }
    blank_hud b;
    rhi_capture_stderr([&] { metadata(b.h, file.data(), file.size(), 0); });
    EXPECT_EQ(b.h->font_count, (uint64_t)HUD_FONT_MAX);
    // Index 63 is the last slot, and it holds the 64th font of the file: the first ones are kept
    // and the last three dropped.
    EXPECT_STREQ(b.h->fonts[HUD_FONT_MAX - 1].font.name, "face63");
    EXPECT_EQ(b.h->fonts[0].texture, 0u);
    // All 64 fonts lack their atlas, but the message is recorded once. The dropped fonts add
    // nothing to the text.
    EXPECT_STREQ(b.h->diagnostics, "original font atlas missing");
}

TEST(HudLoad, RefusedFontIsNotCounted) {
    fx_bytes bad = font_chunk(hud_test_font("face", "ATLAS"));
    // Cuts the payload to one byte below the smallest font header. The size field is patched to
    // match, so the chunk itself is intact and it is the font reader that refuses it.
    bad.resize(8 + HA_FONT_MIN - 1);
    fx_patch_u32(&bad, 4, HA_FONT_MIN - 1);
    blank_hud b;
    rhi_capture_stderr([&] { metadata(b.h, bad.data(), bad.size(), 0); });
    EXPECT_EQ(b.h->font_count, 0u);
    EXPECT_STREQ(b.h->diagnostics, "unsupported font header; fallback required");
}

// A folder with one font in GLOBALA.BUN and its atlas in a strict pack.
struct font_folder {
    // The constructor writes the file and creates the HUD at once, so a test only has to inspect
    // h. Passing null for the atlas leaves the font chunk alone in the file.
    std::string root = hud_folder_new("hud_font");
    hud_state* h = nullptr;
    std::string err;
    font_folder(const fx_font& f, const fx_hud_tex* atlas, float sx = 1.0f / 64, float sy = 1.0f / 64) {
        fx_bytes file = font_chunk(f, sx, sy);
        if (atlas) fx_hud_texpack(&file, {*atlas});
        hud_folder_write(root, "GLOBAL/GLOBALA.BUN", file);
        err = rhi_capture_stderr([&] { h = hud_init(root.c_str()); });
    }
    ~font_folder() { hud_free(&h); }
};

TEST(HudLoad, FontAtlasIsRepackedAndUploaded) {
    fx_font f = hud_test_font("conduitmditc_tt21i", "FONT_ATLAS.tga", 3);
    // The key is the hash of the texture name exactly as the font gives it, extension included.
    // The label in the pack does not have to match it.
    fx_hud_tex atlas = hud_flat_tex("FONT_ATLAS", ha_hash("FONT_ATLAS.tga"), 16, 8, 200);
    font_folder ff(f, &atlas);
    ASSERT_NE(ff.h, nullptr);
    ASSERT_EQ(ff.h->font_count, 1u);
    const hud_font_slot* s = &ff.h->fonts[0];
    ASSERT_NE(s->texture, 0u);
    EXPECT_NE(s->places, nullptr);
    for (int i = 0; i < 3; i++) EXPECT_TRUE(s->places[i].placed) << i;
    int32_t w = 0, hgt = 0;
    // The uploaded texture must have the size of the repacked atlas, not the 16 by 8 of the
    // source. The scales follow from it: an atlas 128 wide gives 1/128, replacing the 1/64 from
    // the font chunk.
    rhi_record_texture_size(s->texture, &w, &hgt);
    EXPECT_EQ((uint32_t)w, s->atlas_width);
    EXPECT_EQ((uint32_t)hgt, s->atlas_height);
    EXPECT_FLOAT_EQ(s->tex_scale_x, 1.0f / s->atlas_width);
    EXPECT_FLOAT_EQ(s->tex_scale_y, 1.0f / s->atlas_height);
    EXPECT_EQ(std::string(hud_missing(ff.h)).find("atlas"), std::string::npos) << hud_missing(ff.h);
    EXPECT_EQ(std::string(hud_missing(ff.h)).find("GLOBAL/GLOBALA.BUN"), std::string::npos);
    uint32_t audit[HUD_AUDIT_COUNT];
    hud_audit(ff.h, audit);
    EXPECT_EQ(audit[HUD_AUDIT_FONTS], 1u);
    EXPECT_EQ(audit[HUD_AUDIT_FONT_TEXTURES], 1u);
}

// Sixteen glyphs as tall as the atlas allows, one shelf each, pass the
// repacked atlas's height: the font samples its atlas as decoded.
TEST(HudLoad, FontSamplesTheOriginalAtlasWhenTheRepackFails) {
    fx_font f;
    f.name = "tall";
    f.texture = "TALL_ATLAS";
    for (int i = 0; i < 16; i++) {
        fx_glyph g;
        g.code = (uint16_t)('A' + i);
        g.w = 255;
        g.h = 255;
        // Glyph i starts at 255 x i, so the last one begins at 3825 and ends at 4080, still inside
        // the 4096 rows of the source atlas.
        g.y = (uint16_t)(255 * i);
        g.advance = 4;
        f.glyphs.push_back(g);
    }
    fx_hud_tex atlas = hud_flat_tex("TALL_ATLAS", ha_hash("TALL_ATLAS"), 256, 4096, 90);
    // Scales unlike both the default 1/64 and 1/256 for the atlas width, so the checks below can
    // tell that neither was put in their place. Both are exact in binary, which allows a plain
    // comparison.
    font_folder ff(f, &atlas, 0.25f, 0.5f);
    ASSERT_EQ(ff.h->font_count, 1u);
    const hud_font_slot* s = &ff.h->fonts[0];
    EXPECT_NE(s->texture, 0u);
    // A null places table means that the glyphs keep their coordinates in the original atlas. Size
    // and scale must then describe that atlas too.
    EXPECT_EQ(s->places, nullptr);
    EXPECT_EQ(s->atlas_width, 256u);
    EXPECT_EQ(s->atlas_height, 4096u);
    EXPECT_EQ(s->tex_scale_x, 0.25f) << "the font chunk's own scale stays";
    EXPECT_EQ(s->tex_scale_y, 0.5f);
    EXPECT_NE(std::string(hud_missing(ff.h)).find("glyph atlas repack failed; sampling the original atlas"),
              std::string::npos);
    EXPECT_EQ(std::string(hud_missing(ff.h)).find("original font atlas missing"), std::string::npos);
}

TEST(HudLoad, FontWithoutItsAtlasKeepsNoTexture) {
    font_folder ff(hud_test_font("face", "ELSEWHERE"), nullptr);
    // A missing atlas does not remove the font: it keeps its slot and its metrics, and texture 0
    // shows that it has nothing to sample.
    ASSERT_EQ(ff.h->font_count, 1u);
    EXPECT_EQ(ff.h->fonts[0].texture, 0u);
    EXPECT_NE(std::string(hud_missing(ff.h)).find("original font atlas missing"), std::string::npos);
}

TEST(HudLoad, CityRecordInGlobalbMakesTheMetadataValid) {
    std::string root = hud_folder_new("hud_city");
    // The event chunk lies inside a container, so hud_init has to walk down the tree to reach the
    // record.
    hud_folder_write(root, "GLOBAL/GLOBALB.BUN",
                     hud_container(0xB0000000u, event_chunk({hud_event_record(4000, -100, 250, 4)})));
    hud_state* h = nullptr;
    rhi_capture_stderr([&] { h = hud_init(root.c_str()); });
    EXPECT_EQ(h->city_valid, 1);
    EXPECT_EQ(h->city_origin_x, -100);
    EXPECT_EQ(h->city_scale, 4);
    EXPECT_EQ(std::string(hud_missing(h)).find("city track"), std::string::npos);
    uint32_t audit[HUD_AUDIT_COUNT];
    hud_audit(h, audit);
    EXPECT_EQ(audit[HUD_AUDIT_CITY_VALID], 1u);
    hud_free(&h);
}

// Files 7 to 17 carry the skin number in their names; the others are named once.
TEST(HudLoad, FilePathsOfTheTable) {
    char rel[64];
    EXPECT_STREQ(hud_file_path(HUD_FILE_FREE_ROAM, rel, sizeof rel), "GLOBAL/InGameFreeRoam.bun");
    EXPECT_STREQ(hud_file_path(HUD_FILE_SKIN_FIRST, rel, sizeof rel), "GLOBAL/HUD_CustomTextures_00.bin");
    // Skin 10 is the last of the eleven skin files. The number is padded to two digits, which is
    // why skin 0 above reads 00.
    EXPECT_STREQ(hud_file_path(HUD_FILE_SKIN_FIRST + 10, rel, sizeof rel), "GLOBAL/HUD_CustomTextures_10.bin");
    EXPECT_STREQ(hud_file_path(HUD_FILE_COMMON, rel, sizeof rel), "GLOBAL/InGameCommon.bun");
    EXPECT_STREQ(hud_file_path(HUD_FILE_DRIFT, rel, sizeof rel), "GLOBAL/InGameDrift.bun");
    // The count is one past the last file; it gives an empty string, not a null pointer.
    EXPECT_STREQ(hud_file_path(HUD_FILE_COUNT, rel, sizeof rel), "");
}

}  // namespace

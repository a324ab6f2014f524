// The baseline HUD on the recording backend: creation from the texture
// files (pack scan, decode, noise test, arc fit, missing list, arc line),
// the frame's calls and parameter words, and its small named functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "fx_chunk.h"
#include "fx_hud_tex.h"
#include "fx_texture.h"
#include "hud/hud_asset.h"
#include "hud/hud_baseline.h"
#include "hud/hud_packs.h"
#include "render/render.h"
#include "render/render_params.h"
#include "rhi/rhi.h"
#include "rhi/rhi_record.h"
#include "rhi_test_env.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// The tables below give angles in degrees; this turns them into the radians that the HUD takes.
const double PI = 3.14159265358979323846;

// Built on the first call, which comes from inside a test and so after the global environment is
// set up. The program and its parameter block are then shared by all tests of the process, so a
// test that changes a parameter has to put it back.
scene_program& prog() {
    static scene_program p = [] {
        scene_program s;
        render_program(&s);
        return s;
    }();
    return p;
}

// Created on first use for the same reason as the program: a mesh made at load time would come
// before the environment's setup.
const gpumesh& quad() {
    static gpumesh q = [] {
        gpumesh m;
        make_quad(&m);
        return m;
    }();
    return q;
}

// --- texture files -----------------------------------------------------------

fx_bytes flat_rgba(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    fx_bytes px;
    for (int i = 0; i < w * h; i++) px.insert(px.end(), {r, g, b, a});
    return px;
}

// The baseline finds its textures by key, so the key is set from its own table to match the entry.
fx_tex entry_dxt1(int entry, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    fx_tex t = fx_tex_from_rgba(HUD_BASELINE_NAMES[entry], KZ_TEX_FMT_DXT1, w, h, flat_rgba(w, h, r, g, b), false);
    t.key = HUD_BASELINE_KEYS[entry];
    return t;
}

// 8-bit palette texels of random colours: noise to the baseline's test.
fx_tex entry_noise(int entry, int w, int h, uint32_t seed) {
    fx_tex t;
    t.name = HUD_BASELINE_NAMES[entry];
    t.key = HUD_BASELINE_KEYS[entry];
    t.width = (uint16_t)w;
    t.height = (uint16_t)h;
    t.format = KZ_TEX_FMT_P8;
    // 256 palette entries of 4 bytes. The texels use another seed, so that indexes and colours are
    // unrelated.
    t.palette = fx_random_bytes(1024, seed);
    t.pixels = fx_random_bytes((size_t)w * h, seed + 1);
    // Pixel data starts at the first byte that is not the 0x11 filler. A first texel of that value
    // would be skipped as filler and shift the whole picture by a byte.
    if (t.pixels[0] == 0x11) t.pixels[0] = 0;
    return t;
}

// A dial face: white, its alpha a ring of radius r (texels) about the
// centre with no texels between the angles gap0 and gap1 (degrees, y up).
fx_tex entry_ring(int entry, int w, int h, double cx, double cy, double r, double gap0, double gap1) {
    fx_tex t;
    t.name = HUD_BASELINE_NAMES[entry];
    t.key = HUD_BASELINE_KEYS[entry];
    t.width = (uint16_t)w;
    t.height = (uint16_t)h;
    t.format = KZ_TEX_FMT_P8;
    // Palette entry i is white with alpha i, so a texel's value is directly its alpha: 255 on the
    // ring, 0 elsewhere.
    t.palette = fx_bytes(1024, 0);
    for (int i = 0; i < 256; i++) {
        t.palette[4 * i] = t.palette[4 * i + 1] = t.palette[4 * i + 2] = 255;
        t.palette[4 * i + 3] = (uint8_t)i;
    }
    t.pixels.assign((size_t)w * h, 0);
    for (int row = 0; row < h; row++)
        for (int col = 0; col < w; col++) {
            // Distances are taken from the texel's middle, hence the half. Rows run downwards
            // while y runs up, so the row is turned round: row 0 of a 48-high face has y 47.5
            // before the centre is taken off.
            double x = col + 0.5 - cx, y = (h - 0.5 - row) - cy;
            double d = sqrt(x * x + y * y), a = atan2(y, x) * 180 / PI;
            if (a < 0) a += 360;
            // A gap with gap0 above gap1 crosses 0 degrees: 340 to 20 covers angles from 340 up
            // and those below 20. Equal values give an empty gap and so a closed ring.
            bool in_gap = gap0 <= gap1 ? (a >= gap0 && a < gap1) : (a >= gap0 || a < gap1);
            // Two texels to either side of the radius make a band about four texels wide, wide
            // enough to close the ring at any angle.
            if (fabs(d - r) <= 2 && !in_gap) t.pixels[(size_t)row * w + col] = 255;
        }
    return t;
}

// A data folder of its own for each test, removed with the object. Files are chosen by their index
// in HUD_PACKS, whose order is also the search order.
struct DataDir {
    std::string root = fx_temp_dir("hud_baseline");
    ~DataDir() { fx_remove_tree(root); }
    void write(int file, const std::vector<fx_tex>& texs, bool second_pack = false,
               const std::vector<fx_tex>& more = {}) {
        // The pack does not start at offset 0, so the scan has to find it by searching.
        fx_bytes b(40, 0);  // something before the first pack
        fx_tpk_indexed(&b, "HUD_TEXTURES", texs);
        if (second_pack) fx_tpk_indexed(&b, "HUD_MORE", more);
        fx_mkdirs(root + "/GLOBAL");
        // A failed ASSERT here only leaves write(), not the test that called it.
        ASSERT_EQ(fx_write_file(root + "/" + HUD_PACKS[file], b), 1);
    }
};

struct Baseline {
    hud_baseline_state* s = nullptr;
    std::string out;
    explicit Baseline(const std::string& root) {
        ::testing::internal::CaptureStdout();
        // Creation prints the line about the dial's arc, so output is captured around this one
        // call and kept for the tests.
        s = hud_baseline_init(root.c_str());
        out = ::testing::internal::GetCapturedStdout();
    }
    // Freeing takes the address and clears the pointer, so a test may free the state itself and
    // the destructor then does nothing.
    ~Baseline() { hud_baseline_free(&s); }
};

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// --- creation ----------------------------------------------------------------

TEST(HudBaselineInit, NoFilesListsEveryEntryAbsent) {
    // The folder stays empty, without even the GLOBAL subfolder. Missing files must still give a
    // usable state whose entries carry their names and keys.
    DataDir dir;
    Baseline b(dir.root);
    ASSERT_NE(b.s, nullptr);
    for (int i = 0; i < HUD_BASELINE_TEXTURES; i++) {
        EXPECT_EQ(b.s->tex[i].texture, 0u) << i;
        EXPECT_STREQ(b.s->tex[i].name, HUD_BASELINE_NAMES[i]);
        EXPECT_EQ(b.s->tex[i].key, HUD_BASELINE_KEYS[i]);
    }
    const std::string missing = hud_baseline_missing(b.s);
    EXPECT_EQ(count_of(missing, "(absent)"), 30) << missing;
    // Finding the text at position 0 means that the list starts with it, so this also checks the
    // order of the entries.
    EXPECT_EQ(missing.rfind("SS_HUDBACKING(absent) TACH_NOS_BACKING(absent) ", 0), 0u) << missing;
    EXPECT_NE(missing.find(" DRIFT_STYLE_POINTS_BACK(absent)"), std::string::npos);
    // The dial's line is printed even when its texture is missing.
    EXPECT_EQ(b.out, "player HUD: TACH_NOS_ALPHA         no usable arc fit\n");
    EXPECT_EQ(hud_baseline_preview(b.s), 0);
}

// The first file that has an entry wins, unless its picture decodes to noise; then the search goes
// on in the later files. The backing therefore keeps the 8 x 4 of file 0, while the logo is
// replaced by the 12 x 4 art of file 1.
TEST(HudBaselineInit, FindsEntriesInFileOrderAndSearchesNoiseAgain) {
    DataDir dir;
    // File 0: the backing (8 x 4) and the logo as noise, the slogan as noise.
    dir.write(0, {entry_dxt1(HB_ENGAGE_BACKING, 8, 4, 255, 0, 0), entry_noise(HB_HUD_TELVORAN_LOGO, 16, 16, 3),
                  entry_noise(HB_HUD_TELVORAN_SLOGAN, 16, 16, 9)});
    // File 1: the backing again (another size) and the logo as art.
    dir.write(1, {entry_dxt1(HB_ENGAGE_BACKING, 16, 8, 0, 255, 0), entry_dxt1(HB_HUD_TELVORAN_LOGO, 12, 4, 0, 0, 255)});
    // File 4 holds the needle in its second pack.
    dir.write(4, {entry_dxt1(HB_MAPBACK, 4, 4, 9, 9, 9)}, true, {entry_dxt1(HB_DRAG_RPM_NEEDLE, 20, 4, 1, 2, 3)});
    rhi_record_counts before = rhi_record_live();
    Baseline b(dir.root);
    ASSERT_NE(b.s, nullptr);
    const hud_baseline_texture* t = b.s->tex;
    EXPECT_NE(t[HB_ENGAGE_BACKING].texture, 0u);
    EXPECT_EQ(t[HB_ENGAGE_BACKING].width, 8u);
    EXPECT_EQ(t[HB_ENGAGE_BACKING].height, 4u);
    EXPECT_NE(t[HB_HUD_TELVORAN_LOGO].texture, 0u);
    EXPECT_EQ(t[HB_HUD_TELVORAN_LOGO].width, 12u);
    // The flag stays set after a good picture was found, so it records that noise was met and not
    // that the entry is unusable. The slogan has the flag and no texture.
    EXPECT_EQ(t[HB_HUD_TELVORAN_LOGO].noise, 1);
    EXPECT_EQ(t[HB_HUD_TELVORAN_SLOGAN].texture, 0u);
    EXPECT_EQ(t[HB_HUD_TELVORAN_SLOGAN].noise, 1);
    EXPECT_EQ(t[HB_DRAG_RPM_NEEDLE].width, 20u);
    EXPECT_EQ(t[HB_MAPBACK].width, 4u);
    // Backing, logo, needle and map back. The noisy pictures must not leave a texture behind.
    EXPECT_EQ(rhi_record_live().textures, before.textures + 4);
    int32_t w = 0, h = 0;
    rhi_record_texture_size(t[HB_ENGAGE_BACKING].texture, &w, &h);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 4);
    const std::string missing = hud_baseline_missing(b.s);
    // Of 30 entries four have a texture and one is listed as noise, which leaves 25 absent.
    EXPECT_EQ(count_of(missing, "(absent)"), 25) << missing;
    EXPECT_NE(missing.find("HUD_TELVORAN_SLOGAN(decodes to noise)"), std::string::npos) << missing;
    EXPECT_EQ(missing.find("ENGAGE_BACKING"), std::string::npos);
    hud_baseline_free(&b.s);
    EXPECT_EQ(b.s, nullptr);
    EXPECT_EQ(rhi_record_live().textures, before.textures);
    // A second call on the cleared pointer and a call with no address at all must both do nothing.
    hud_baseline_free(&b.s);
    hud_baseline_free(nullptr);
}

TEST(HudBaselineInit, TheDialFaceRingFitsAnArc) {
    DataDir dir;
    // Centre (32, 28) texels up from the bottom of a 64 x 48 face, radius 20,
    // nothing between 225 and 315 degrees.
    dir.write(0, {entry_ring(HB_TACH_NOS_ALPHA, 64, 48, 32, 28, 20, 225, 315)});
    Baseline b(dir.root);
    const hud_baseline_texture& e = b.s->tex[HB_TACH_NOS_ALPHA];
    ASSERT_NE(e.texture, 0u);
    ASSERT_EQ(e.arc_valid, 1u) << b.out;
    EXPECT_NEAR(e.arc_cx, 0.5, 0.01);
    // All arc values are in units of the width, the vertical one too: 28 / 64, not 28 / 48.
    EXPECT_NEAR(e.arc_cy, 28.0 / 64, 0.01);
    EXPECT_NEAR(e.arc_radius, 20.0 / 64, 0.01);
    // The sweep runs clockwise, with falling angles, from the start to the end. The ring begins at
    // 225 degrees and goes down through 0 to 315, so the start is written as 585 to keep it above
    // the end: 270 degrees in all.
    EXPECT_NEAR(e.arc_start * 180 / PI, 225 + 360, 3);
    EXPECT_NEAR(e.arc_end * 180 / PI, 315, 3);
    std::smatch m;
    const std::regex line(
        R"(player HUD: TACH_NOS_ALPHA {9}centre \((\d+\.\d{3}), (\d+\.\d{3})\)w r (\d+\.\d{3})w sweep (\d+)\.\.(\d+) deg\n)");
    ASSERT_TRUE(std::regex_match(b.out, m, line)) << b.out;
    // Half a unit of the last printed digit: three decimals here, whole degrees for the sweep
    // below.
    EXPECT_NEAR(std::stod(m[1]), e.arc_cx, 0.0005);
    EXPECT_NEAR(std::stod(m[2]), e.arc_cy, 0.0005);
    EXPECT_NEAR(std::stod(m[3]), e.arc_radius, 0.0005);
    EXPECT_NEAR(std::stod(m[4]), e.arc_start * 180 / PI, 0.5);
    EXPECT_NEAR(std::stod(m[5]), e.arc_end * 180 / PI, 0.5);
}

TEST(HudBaselineInit, AStrictHudPackSuitsTheLenientScan) {
    DataDir dir;
    // This pack comes from the writer for the HUD's strict reader, not from the one that DataDir
    // uses. Both layouts must be readable by the one scan.
    fx_hud_tex t = fx_hud_tex_dxt("ARROW_MARKERA", 1, 8, 8, flat_rgba(8, 8, 40, 80, 120));
    t.key = HUD_BASELINE_KEYS[HB_ARROW_MARKERA];
    fx_bytes file(24, 0);
    fx_hud_texpack(&file, {t});
    fx_mkdirs(dir.root + "/GLOBAL");
    ASSERT_EQ(fx_write_file(dir.root + "/" + HUD_PACKS[3], file), 1);
    Baseline b(dir.root);
    EXPECT_NE(b.s->tex[HB_ARROW_MARKERA].texture, 0u);
    EXPECT_EQ(b.s->tex[HB_ARROW_MARKERA].width, 8u);
}

TEST(HudBaselineInit, DamagedFilesLeaveEntriesEmpty) {
    DataDir dir;
    fx_mkdirs(dir.root + "/GLOBAL");
    fx_bytes tiny = {0x00, 0x00, 0x31, 0xB3, 4, 0, 0, 0};  // 8 bytes: skipped
    ASSERT_EQ(fx_write_file(dir.root + "/" + HUD_PACKS[0], tiny), 1);
    // A pack whose record points past the file.
    fx_tex bad = entry_dxt1(HB_SS_NOS, 64, 64, 1, 1, 1);
    fx_bytes b(8, 0);
    fx_tpk_indexed(&b, "HUD_TEXTURES", {bad});
    // Cutting the last 64 bytes leaves the record intact but makes its pixels end past the file,
    // so the size check has to happen before decoding.
    b.resize(b.size() - 64);
    ASSERT_EQ(fx_write_file(dir.root + "/" + HUD_PACKS[1], b), 1);
    ASSERT_EQ(fx_write_file(dir.root + "/" + HUD_PACKS[2], fx_random_bytes(4096, 5)), 1);
    fx_mkdirs(dir.root + "/" + HUD_PACKS[3]);  // a folder, not a file
    Baseline s(dir.root);
    ASSERT_NE(s.s, nullptr);
    // Creation succeeds for each kind of damage, and the affected entries simply count as absent.
    EXPECT_EQ(count_of(hud_baseline_missing(s.s), "(absent)"), 30);
}

// --- noise test and arc fit ----------------------------------------------------

TEST(HudBaselineNoise, ShareOfEqualNeighbours) {
    // Builds packed RGB from a function of column, row and channel, so that each case states its
    // pattern in one expression.
    auto plane = [](int w, int h, auto colour) {
        std::vector<uint8_t> p((size_t)w * h * 3);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                for (int c = 0; c < 3; c++) p[((size_t)y * w + x) * 3 + c] = colour(x, y, c);
        return p;
    };
    // The share is that of horizontal neighbours that look equal. In "low bits differ" the values
    // stay within 64 to 71, which share their upper five bits, and count as equal; a step from 0
    // to 8 in a single channel counts as different. "half" has the row 0 0 255 0 0: two of its
    // four pairs are equal. One column has no pairs and gives 1, so it is not taken for noise.
    struct Case {
        const char* what;
        int w, h;
        std::vector<uint8_t> rgb;
        double share;
    } cases[] = {
        {"flat", 8, 4, plane(8, 4, [](int, int, int) { return 100; }), 1.0},
        {"low bits differ", 8, 4, plane(8, 4, [](int x, int, int c) { return 64 + (x * 3 + c) % 8; }), 1.0},
        {"every neighbour differs", 8, 4, plane(8, 4, [](int x, int, int) { return x % 2 ? 0 : 200; }), 0.0},
        {"one channel differs", 5, 2, plane(5, 2, [](int x, int, int c) { return c == 2 && x % 2 ? 8 : 0; }), 0.0},
        {"half", 5, 2, plane(5, 2, [](int x, int, int) { return x < 2 ? 0 : x == 2 ? 255 : 0; }), 0.5},
        {"one column", 1, 9, plane(1, 9, [](int, int y, int) { return y * 30; }), 1.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(hud_baseline_art_run_fraction(c.rgb.data(), c.w, c.h), c.share) << c.what;
}

// A fit needs enough texels, a radius in proportion to the width and a gap wide enough to tell
// start from end. A gap of 10 degrees is refused, one of 40 is accepted.
TEST(HudBaselineArc, FitsOnlyUsableRings) {
    struct Case {
        const char* what;
        int w, h;
        double cx, cy, r, gap0, gap1;
        int valid;
    } cases[] = {
        {"gap at the bottom", 64, 64, 32, 32, 24, 240, 300, 1},
        {"gap across 0 degrees", 64, 64, 32, 32, 24, 340, 20, 1},
        {"no gap", 64, 64, 32, 32, 24, 0, 0, 0},
        {"gap of a few degrees", 64, 64, 32, 32, 24, 90, 100, 0},
        {"too few texels", 8, 8, 4, 4, 1.5, 200, 300, 0},
        {"ring too small for its width", 256, 8, 128, 4, 2.4, 200, 300, 0},
    };
    for (const Case& c : cases) {
        fx_tex t = entry_ring(HB_TACH_NOS_ALPHA, c.w, c.h, c.cx, c.cy, c.r, c.gap0, c.gap1);
        std::vector<uint8_t> alpha(t.pixels.size());
        // The fit takes a plain alpha plane, so the texels are looked up in the palette first, as
        // a decoder would do.
        for (size_t i = 0; i < alpha.size(); i++) alpha[i] = t.palette[4 * t.pixels[i] + 3];
        hud_baseline_texture e = {};
        EXPECT_EQ(hud_baseline_arc_fit(alpha.data(), c.w, c.h, &e), c.valid) << c.what;
        EXPECT_EQ((int)e.arc_valid, c.valid) << c.what;
        if (!c.valid) continue;
        // Results are multiplied by the width to get back to texels, where half a texel is the
        // allowance.
        EXPECT_NEAR(e.arc_cx * c.w, c.cx, 0.5) << c.what;
        EXPECT_NEAR(e.arc_radius * c.w, c.r, 0.5) << c.what;
        double start = e.arc_start * 180 / PI, end = e.arc_end * 180 / PI;
        // The solid part runs clockwise from gap0 to gap1. For a gap of 240 to 300 that is 600
        // down to 300, and for one of 340 to 20 it is 340 down to 20, with nothing to unwrap.
        EXPECT_NEAR(end, c.gap1, 2.5) << c.what;
        // The start is unwrapped past the end, so that the sweep runs clockwise.
        EXPECT_NEAR(start, c.gap0 < c.gap1 ? c.gap0 + 360 : c.gap0, 2.5) << c.what;
        EXPECT_GT(start, end) << c.what;
    }
    hud_baseline_texture e = {};
    std::vector<uint8_t> opaque(64 * 64, 255);
    EXPECT_EQ(hud_baseline_arc_fit(opaque.data(), 64, 64, &e), 0) << "a filled square has no gap";
    EXPECT_EQ(hud_baseline_arc_fit(opaque.data(), 7, 64, &e), 0);
    EXPECT_EQ(hud_baseline_arc_fit(nullptr, 64, 64, &e), 0);
}

// --- pack scan ----------------------------------------------------------------

TEST(HudPacks, ScanAndDecodeByKey) {
    // The bytes in front have the filler's value and an odd length, so the packs start unaligned
    // and the scan cannot take 0x11 alone as a sign of pixel data.
    fx_bytes file(13, 0x11);
    fx_tpk_indexed(&file, "ONE", {entry_dxt1(HB_SS_NOS, 8, 8, 255, 255, 255)});
    fx_tpk_indexed(&file, "TWO", {entry_noise(HB_MAPBACK, 4, 4, 1)});
    hud_pack_entry* packs = nullptr;
    uint32_t n = hud_packs_scan(file.data(), file.size(), &packs);
    ASSERT_EQ(n, 2u);
    // Each pack's pixel base is the first byte past the data chunk's filler.
    for (uint32_t i = 0; i < n; i++) {
        EXPECT_NE(file[packs[i].data_start], 0x11);
        EXPECT_EQ(file[packs[i].data_start - 1], 0x11);
    }
    // The decode looks for the key through all scanned packs; this one is in the second. On
    // success the caller owns the planes and frees them with kz_tex_free.
    decoded_texture t;
    ASSERT_EQ(hud_packs_decode(file.data(), file.size(), packs, n, HUD_BASELINE_KEYS[HB_MAPBACK], &t), 1);
    EXPECT_EQ(t.width, 4u);
    EXPECT_EQ(t.source_format, 8);
    EXPECT_EQ(t.blob, nullptr);
    kz_tex_free(&t);
    ASSERT_EQ(hud_packs_decode(file.data(), file.size(), packs, n, HUD_BASELINE_KEYS[HB_SS_NOS], &t), 1);
    EXPECT_EQ(t.source_format, 1);
    EXPECT_EQ(t.alpha, nullptr) << "an opaque alpha plane is dropped";
    kz_tex_free(&t);
    EXPECT_EQ(hud_packs_decode(file.data(), file.size(), packs, n, 0x1234u, &t), 0);
    EXPECT_EQ(hud_packs_decode(file.data(), file.size(), packs, n, HUD_BASELINE_KEYS[HB_SS_NOS], nullptr), 0);
    // The scan allocates the list and leaves it to the caller. The pointer dangles after this, so
    // the next check also shows that a failed scan resets it.
    free(packs);
    EXPECT_EQ(hud_packs_scan(file.data(), 8, &packs), 0u);
    EXPECT_EQ(packs, nullptr);
    EXPECT_EQ(hud_packs_scan(nullptr, 100, &packs), 0u);
    // The buffer is far smaller than this size, so the scan has to refuse the number itself before
    // it reads anything.
    EXPECT_EQ(hud_packs_scan(file.data(), 0x80000000ull, &packs), 0u);
}

// --- frame ---------------------------------------------------------------------

hud_frame_input free_roam() {
    // Everything is zero except the bank and the heading. A heading of a quarter turn makes the
    // map's rotation, a quarter turn less the heading, come out as 0.
    hud_frame_input in;
    memset(&in, 0, sizeof in);
    in.show_bank = 1;
    in.heading = (float)(PI / 2);
    return in;
}

// Quads draw_text draws for a text.
int text_cells(const char* text) {
    // Each lit cell of the 3 x 5 font becomes a quad of its own, so the draw count tells how much
    // text was drawn. Only the low three bits of a row are cells.
    int n = 0;
    for (const char* p = text; *p; p++) {
        const uint8_t* rows = FONT3x5[font3x5_glyph(*p)];
        for (int r = 0; r < 5; r++) n += __builtin_popcount(rows[r] & 7);
    }
    return n;
}

// The recorder keeps the parameter block as it was at each draw, so later changes to the shared
// block do not alter it.
const KZ9Params* params_of(uint32_t draw) { return (const KZ9Params*)rhi_record_draw_params(draw, 0); }

// The expected uMVP of a sprite.
void sprite_mvp(float w, float h, float x, float y, float angle, float a, float m[16]) {
    // The matrix takes a unit quad to a sprite of height h and width w / a, centred on (x, y). Its
    // second column points down, and the last column is the centre less half of both edges. For w
    // 0.46, h 0.2 and no turn at 16:9 the edges are 0.25875 and -0.2, so the corner lies at x -
    // 0.129, y + 0.1.
    float c = cosf(angle), s = sinf(angle);
    float c0x = w * c / a, c0y = w * s, c1x = h * s / a, c1y = -h * c;
    float v[16] = {c0x, c0y, 0, 0, c1x, c1y, 0, 0, 0, 0, 1, 0, x - 0.5f * (c0x + c1x), y - 0.5f * (c0y + c1y), 0, 1};
    memcpy(m, v, sizeof v);
}

// Making one empties the recorder's log. draw() does not clear it, so a test that counts the draws
// of one frame makes a new Frame for it.
struct Frame {
    Frame() { rhi_record_clear_log(); }
    void draw(hud_baseline_state* s, const hud_frame_input& in, int w = 1600, int h = 900) {
        EXPECT_EQ(rhi_frame_begin(nullptr), RHI_OK);
        const uint32_t* overlay = render_overlay_pipelines(&prog());
        // Index 0 stands for what the caller had bound, and the HUD draws with index 1, so the two
        // can be told apart in the log.
        rhi_cmd_bind_pipeline(overlay[0]);  // the caller's own state, restored afterwards
        hud_baseline_draw(s, &prog(), &quad(), &in, w, h);
        rhi_frame_end();
    }
};

TEST(HudBaselineFrame, PhoneWidgetWordsOrderAndRestoredState) {
    DataDir dir;
    dir.write(0, {entry_dxt1(HB_ENGAGE_BACKING, 8, 4, 255, 0, 0)});
    Baseline b(dir.root);
    hud_frame_input in = free_roam();
    in.preview_widgets = 1;
    // Fog and vista are set to values the HUD must not draw with. The checks expect 0 in each
    // sprite's block and the fog value back afterwards.
    prog().params->uFogDensity = 0.0023f;
    prog().params->uVista = 1;
    Frame f;
    f.draw(b.s, in);
    ASSERT_EQ(rhi_record_draw_count(), 4u) << "the phone widget's four sprites";
    const uint32_t* overlay = render_overlay_pipelines(&prog());
    // Save, the caller's pipeline, the overlay's, four draws, restore.
    std::vector<uint32_t> ops;
    // The whole command list is reduced to its operations, so the order can be checked: the four
    // draws have to lie between saving and restoring the state.
    for (uint32_t i = 0; i < rhi_record_cmd_count(); i++) ops.push_back(rhi_record_cmd_at(i)->op);
    auto save = std::find(ops.begin(), ops.end(), (uint32_t)RHI_REC_SAVE_STATE);
    auto restore = std::find(ops.begin(), ops.end(), (uint32_t)RHI_REC_RESTORE_STATE);
    ASSERT_NE(save, ops.end());
    ASSERT_NE(restore, ops.end());
    EXPECT_EQ(std::count(save, restore, (uint32_t)RHI_REC_DRAW_INDEXED), 4);
    const float a = 1600.0f / 900.0f;
    float px, py;
    // All four sprites hang on one anchor point in the lower left corner, and the table below
    // gives each as an offset from it.
    hud_baseline_place_fit(0, 1600, 900, -1, 1, 0.3f, -0.13f, &px, &py);
    struct Want {
        float w, h, x, y, alpha;
        bool textured;
    } want[4] = {
        {0.46f, 0.2f, px, py, 0.8f, true},
        {0.26f, 0.13f, px, py + 0.025f, 0.95f, false},
        {0.24f, 0.06f, px, py - 0.055f, 0.85f, false},
        {0.075f, 0.075f, px + 0.19f, py + 0.06f, 1.0f, false},
    };
    for (uint32_t i = 0; i < 4; i++) {
        const rhi_record_draw* d = rhi_record_draw_at(i);
        const KZ9Params* p = params_of(i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(d->pipeline, overlay[1]) << i;
        float m[16];
        sprite_mvp(want[i].w, want[i].h, want[i].x, want[i].y, 0, a, m);
        for (int k = 0; k < 16; k++) EXPECT_NEAR(p->uMVP[k], m[k], 1e-6) << "sprite " << i << " word " << k;
        // Only the backing exists in the data folder, so the first sprite is textured and glows by
        // its texture, while the other three are plain unlit rectangles.
        EXPECT_EQ(p->uUseTex, want[i].textured ? 1.0f : 0.0f) << i;
        EXPECT_EQ(p->uEmissiveTex, want[i].textured ? 1.0f : 0.0f) << i;
        EXPECT_EQ(p->uUnlit, want[i].textured ? 0.0f : 1.0f) << i;
        if (want[i].textured) {
            EXPECT_EQ(d->textures[0], b.s->tex[HB_ENGAGE_BACKING].texture);
        }
        EXPECT_FLOAT_EQ(p->uAlpha, want[i].alpha) << i;
        for (int c = 0; c < 3; c++) EXPECT_EQ(p->uColor[c], 1.0f);
        EXPECT_EQ(p->uVista, 0.0f);
        EXPECT_EQ(p->uAlphaTest, 0.0f);
        EXPECT_EQ(p->uTextureAlpha, 1.0f);
        EXPECT_EQ(p->uVColor, 0.0f);
        EXPECT_EQ(p->uFogDensity, 0.0f);
        EXPECT_EQ(p->uDecal, 0.0f);
        for (int c = 0; c < 3; c++) EXPECT_EQ(p->uEmissive[c], 0.0f);
    }
    const KZ9Params* after = prog().params;
    EXPECT_EQ(after->uUseTex, 0.0f);
    EXPECT_EQ(after->uUnlit, 0.0f);
    EXPECT_EQ(after->uTextureAlpha, 0.0f);
    EXPECT_EQ(after->uEmissiveTex, 0.0f);
    for (int c = 0; c < 3; c++) EXPECT_EQ(after->uColor[c], 1.0f);
    EXPECT_EQ(after->uAlpha, 1.0f);
    EXPECT_FLOAT_EQ(after->uFogDensity, 0.0023f);
    // The HUD gives back the caller's fog, which is still the test's value here. The block is
    // shared, so both parameters are cleared for the tests that follow.
    prog().params->uVista = 0;
    prog().params->uFogDensity = 0;
}

TEST(HudBaselineFrame, RestoresTheCallersPipeline) {
    DataDir dir;
    Baseline b(dir.root);
    hud_frame_input in = free_roam();
    in.preview_widgets = 1;
    Frame f;
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    const uint32_t* overlay = render_overlay_pipelines(&prog());
    rhi_cmd_bind_pipeline(overlay[0]);
    hud_baseline_draw(b.s, &prog(), &quad(), &in, 640, 480);
    // One draw by the caller, with nothing bound again in between. It shows the pipeline that is
    // really in force after the HUD returns: four sprites and this one make five.
    render_draw_gpumesh(&quad());  // the caller draws on
    rhi_frame_end();
    uint32_t n = rhi_record_draw_count();
    ASSERT_EQ(n, 5u);
    EXPECT_EQ(rhi_record_draw_at(n - 1)->pipeline, overlay[0]);
    EXPECT_EQ(rhi_record_draw_at(0)->pipeline, overlay[1]);
}

TEST(HudBaselineFrame, DrawsNothingWithoutItsArguments) {
    DataDir dir;
    Baseline b(dir.root);
    hud_frame_input in = free_roam();
    in.preview_widgets = 1;
    Frame f;
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    // Each call lacks one argument or has a screen size that is zero or negative. None may draw or
    // touch the missing part.
    hud_baseline_draw(nullptr, &prog(), &quad(), &in, 640, 480);
    hud_baseline_draw(b.s, nullptr, &quad(), &in, 640, 480);
    hud_baseline_draw(b.s, &prog(), nullptr, &in, 640, 480);
    hud_baseline_draw(b.s, &prog(), &quad(), nullptr, 640, 480);
    hud_baseline_draw(b.s, &prog(), &quad(), &in, 0, 480);
    hud_baseline_draw(b.s, &prog(), &quad(), &in, 640, -1);
    rhi_frame_end();
    EXPECT_EQ(rhi_record_draw_count(), 0u);
}

TEST(HudBaselineFrame, GpsArrowTurnsTheShortWayAndShowsTheDistance) {
    DataDir dir;
    Baseline b(dir.root);
    hud_frame_input in = free_roam();
    in.heading = 0;
    in.gps_on = 1;
    // The first frame with guidance on takes the bearing as it is, without easing, so the arrow
    // stands at 170 degrees at once.
    in.gps_bearing = (float)(170 * PI / 180);
    Frame f;
    f.draw(b.s, in);
    EXPECT_EQ(b.s->arrow_tracking, 1);
    EXPECT_NEAR(b.s->arrow_angle * 180 / PI, 170, 1e-4);
    EXPECT_EQ(rhi_record_draw_count(), 3u) << "two barbs and a shaft, no distance";
    in.gps_bearing = (float)(-170 * PI / 180);
    f.draw(b.s, in);
    // From 170 to -170 is 20 degrees the short way, across 180, and 340 the other way. A fifth of
    // it is 4, so the arrow goes on to 174.
    EXPECT_NEAR(b.s->arrow_angle * 180 / PI, 174, 1e-3);
    // These four frames and the one before make five steps, which leaves 20 x 0.8^5, about 6.6
    // degrees.
    for (int i = 0; i < 4; i++) f.draw(b.s, in);
    // 20 degrees, a fifth of what remains per frame.
    double remaining = 20 * pow(0.8, 5);
    EXPECT_NEAR(hud_baseline_angle_delta(b.s->arrow_angle, (float)(-170 * PI / 180)) * 180 / PI, remaining, 1e-2);
    // A bearing that is not a number leaves the arrow where it points.
    float kept = b.s->arrow_angle;
    in.gps_bearing = NAN;
    f.draw(b.s, in);
    EXPECT_EQ(b.s->arrow_angle, kept);
    // After a bad bearing the arrow must move on from a finite angle; one stored NaN would stay in
    // the easing for good.
    in.gps_bearing = 0;
    f.draw(b.s, in);
    EXPECT_TRUE(std::isfinite(b.s->arrow_angle));
    in.gps_on = 0;
    f.draw(b.s, in);
    EXPECT_EQ(b.s->arrow_tracking, 0);

    // Metres are rounded, and the change to kilometres is decided before rounding: 999.6 still
    // shows as "1000 M", while 1000 shows as "1 KM". A distance that rounds to 0 or is not finite
    // draws no text, and a huge one stops at the largest int.
    struct D {
        float metres;
        const char* shown;
    } ds[] = {{999.6f, "1000 M"}, {1000, "1 KM"}, {0.4f, ""},           {0.6f, "1 M"},
              {1499, "1 KM"},     {1500, "2 KM"}, {1e30f, "2147483647 KM"}, {INFINITY, ""}, {NAN, ""}};
    in.gps_on = 1;
    for (const D& d : ds) {
        in.gps_distance_m = d.metres;
        // A new Frame for each distance, as the count below must hold this frame's draws only.
        Frame g;
        g.draw(b.s, in);
        EXPECT_EQ((int)rhi_record_draw_count(), 3 + text_cells(d.shown)) << d.metres;
    }
}

TEST(HudBaselineFrame, TexturedArrowAndPreviewLabel) {
    DataDir dir;
    dir.write(0, {entry_dxt1(HB_ARROW_MARKERA, 8, 8, 0, 0, 255)});
    Baseline b(dir.root);
    hud_baseline_set_preview(b.s, 7);
    // Any nonzero setting reads back as 1.
    EXPECT_EQ(hud_baseline_preview(b.s), 1);
    hud_frame_input in = free_roam();
    in.gps_on = 1;
    in.gps_bearing = 1;
    in.heading = 0.5f;
    Frame f;
    f.draw(b.s, in, 1920, 1080);
    // With its texture present the arrow is one sprite instead of the three rectangles, and the
    // rest of the draws are the label's cells.
    ASSERT_EQ((int)rhi_record_draw_count(), 1 + text_cells("PREVIEW SAMPLE VALUES"));
    const KZ9Params* p = params_of(0);
    float qx, qy, m[16];
    hud_baseline_place_fit(0, 1920, 1080, 0, 1, 0, -0.2f, &qx, &qy);
    // The angle is the bearing less the heading, 1 - 0.5, taken over at once because this is the
    // first frame with guidance.
    sprite_mvp(0.13f, 0.26f, qx, qy, 0.5f, 1920.0f / 1080.0f, m);
    for (int k = 0; k < 16; k++) EXPECT_NEAR(p->uMVP[k], m[k], 1e-5) << k;
    EXPECT_NEAR(p->uColor[0], 0.3f, 1e-6);
    EXPECT_NEAR(p->uColor[1], 0.62f, 1e-6);
    EXPECT_NEAR(p->uAlpha, 0.95f, 1e-6);
    EXPECT_EQ(rhi_record_draw_at(0)->textures[0], b.s->tex[HB_ARROW_MARKERA].texture);
    // The label's cells are untextured, in its colour.
    const KZ9Params* l = params_of(1);
    EXPECT_EQ(l->uUseTex, 0.0f);
    EXPECT_EQ(l->uUnlit, 1.0f);
    EXPECT_NEAR(l->uColor[1], 0.55f, 1e-6);
}

TEST(HudBaselineFrame, RaceBranchDrawsItsParts) {
    DataDir dir;
    Baseline b(dir.root);
    hud_frame_input in = free_roam();
    in.race_active = 1;
    in.heat_meter_on = 1;
    in.rpm = 4000;
    in.redline_rpm = 8000;
    in.max_rpm = 8000;
    in.nos_fitted = 1;
    in.racers = 4;
    in.position = 2;
    in.laps = 3;
    in.lap = 2;
    in.circuit = 1;
    const float route[4][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    in.route = route;
    in.route_count = 4;
    in.route_is_circuit = 1;
    in.next_marker = 0;
    Frame f;
    f.draw(b.s, in);
    EXPECT_FLOAT_EQ(b.s->last_fraction, 0.5f);
    const uint32_t dial_draws = rhi_record_draw_count();
    // A lower bound only: the parts are many and their exact number is not fixed here. This test
    // mainly shows that each branch runs.
    EXPECT_GT(dial_draws, 40u);
    // Drag and drift take their own branches; nothing is left undrawn or crashes.
    in.race_mode = 3;
    in.heat = 0.5f;
    in.over_redline = 1;
    f.draw(b.s, in);
    EXPECT_FLOAT_EQ(b.s->last_fraction, 0.5f);  // 4000 of the 8000 lines
    in.race_mode = 4;
    in.drift_total = 1234;
    in.drift_pending = 56;
    f.draw(b.s, in);
    // The route pointer stays set while the count is 0, so the count must decide whether points
    // are read.
    in.route_count = 0;
    in.rpm = NAN;
    in.heading = NAN;
    f.draw(b.s, in);
    // An engine speed that is not a number gives an empty dial, and the stored fraction does not
    // keep the NaN.
    EXPECT_EQ(b.s->last_fraction, 0.0f);
}

// --- small functions -------------------------------------------------------------

TEST(HudBaselineValues, PlacementAndFit) {
    float x, y;
    // The offset's x is divided by the aspect ratio and y is taken as it is: 0.5 + 0.4 / 2 = 0.7
    // and -1 + 0.25 = -0.75.
    hud_baseline_place(2, 0.5f, -1, 0.4f, 0.25f, &x, &y);
    EXPECT_FLOAT_EQ(x, 0.7f);
    EXPECT_FLOAT_EQ(y, -0.75f);
    hud_baseline_place(0, 0, 0, 0.01f, 0, &x, &y);
    // An aspect of 0 is raised to 0.001 to avoid a division by zero, so 0.01 becomes 10.
    EXPECT_FLOAT_EQ(x, 10.0f);
    // At 4:3 nothing is squeezed.
    hud_baseline_place_fit(0, 640, 480, 1, -1, -0.52f, 0.56f, &x, &y);
    EXPECT_NEAR(x, 1 - 0.52 * 0.75, 1e-5);
    EXPECT_FLOAT_EQ(y, -0.44f);
    // Wider screens squeeze the anchors towards the 4:3 middle.
    hud_baseline_place_fit(1, 1920, 1080, 1, 0, 0, 0, &x, &y);
    const double a = 1920.0 / 1080.0;
    // At 16:9 the factor (4 / 3) / a is 0.75, and a x 0.75 x 240 is 320, half the width of a 640 x
    // 480 layout. Policy 1 adds its own shift on top of the squeeze, brought back to screen units
    // by a x 240.
    EXPECT_NEAR(x, (4.0 / 3.0) / a + ha_fit_translation(1, 1920, 1080, a * ((4.0 / 3.0) / a) * 240) / (a * 240), 1e-5);
    // A size below 1 counts as a square screen.
    hud_baseline_place_fit(0, 0, 480, 0.5f, 0, 0.25f, 0, &x, &y);
    EXPECT_TRUE(std::isfinite(x));
}

TEST(HudBaselineValues, TachFraction) {
    // The speed is held between 0 and the maximum and divided by the dial's scale: 7000 with a
    // maximum of 6000 on a scale of 10000 gives 0.6. A maximum of 0 falls back on the redline, so
    // 9000 with a redline of 7000 on a scale of 8000 gives 0.875. Bad numbers and a missing limit
    // give 0.
    struct Case {
        float rpm, redline, max, scale;
        int valid;
        float fraction;
    } cases[] = {
        {4000, 8000, 8000, 8000, 1, 0.5f}, {9000, 8000, 8000, 8000, 1, 1.0f}, {-5, 8000, 8000, 8000, 1, 0.0f},
        {4000, 8000, 0, 8000, 1, 0.5f},    {9000, 7000, 0, 8000, 1, 0.875f},  {4000, 8000, 8000, 8000, 0, 0.0f},
        {NAN, 8000, 8000, 8000, 1, 0.0f},  {4000, 8000, 8000, NAN, 1, 0.0f},  {4000, 8000, 8000, 0, 1, 0.0f},
        {4000, 8000, -1, 8000, 1, 0.0f},   {4000, NAN, 0, 8000, 1, 0.0f},     {4000, 0, 0, 8000, 1, 0.0f},
        {4000, 8000, 6000, 10000, 1, 0.4f}, {7000, 8000, 6000, 10000, 1, 0.6f},
    };
    for (const Case& c : cases) {
        hud_frame_input in = free_roam();
        in.rpm = c.rpm;
        in.redline_rpm = c.redline;
        in.max_rpm = c.max;
        // The "valid" column feeds this field: with it off the dial stays at 0 whatever the engine
        // speed is.
        in.heat_meter_on = (uint8_t)c.valid;
        EXPECT_FLOAT_EQ(hud_baseline_tach_fraction(&in, c.scale), c.fraction) << c.rpm << " " << c.max << " " << c.scale;
    }
    EXPECT_EQ(hud_baseline_tach_fraction(nullptr, 8000), 0.0f);
}

TEST(HudBaselineValues, StatusLine) {
    // Heat is cut off and progress is rounded: 0.456 shows as 45 for heat but 46 for progress.
    // Laps are held between 1 and the lap count, which itself is at least 1. Progress stays within
    // 0 to 100. Heat has no such range and stops only at the limits of an int: 3e7 times 100 is
    // already too large for one.
    struct Case {
        int mode, blown, circuit, lap, laps;
        float heat, progress, total, pending;
        int shift;
        const char* shown;
    } cases[] = {
        {4, 0, 0, 0, 0, 0, 0, 1234.4f, 56.6f, 0, "SCORE 1234  +57"},
        {3, 1, 0, 0, 0, 0.5f, 0, 0, 0, 0, "ENGINE BLOWN"},
        {3, 0, 0, 0, 0, 0.456f, 0, 0, 0, 1, "HEAT 45 PCT SHIFT"},
        {3, 0, 0, 0, 0, NAN, 0, 0, 0, 0, "HEAT 0 PCT"},
        {3, 0, 0, 0, 0, INFINITY, 0, 0, 0, 0, "HEAT 0 PCT"},
        {3, 0, 0, 0, 0, 3e7f, 0, 0, 0, 0, "HEAT 2147483647 PCT"},
        {3, 0, 0, 0, 0, -1e30f, 0, 0, 0, 0, "HEAT -2147483648 PCT"},
        {0, 0, 1, 0, 3, 0, 0, 0, 0, 0, "LAP 1/3"},
        {0, 0, 1, 5, 3, 0, 0, 0, 0, 0, "LAP 3/3"},
        {0, 0, 1, 2, 0, 0, 0, 0, 0, 0, "LAP 1/1"},
        {0, 0, 0, 0, 0, 0, 0.456f, 0, 0, 0, "46 PCT"},
        {0, 0, 0, 0, 0, 0, 3, 0, 0, 0, "100 PCT"},
        {0, 0, 0, 0, 0, 0, -0.5f, 0, 0, 0, "0 PCT"},
        {0, 0, 0, 0, 0, 0, NAN, 0, 0, 0, "0 PCT"},
        {0, 0, 0, 0, 0, 0, -INFINITY, 0, 0, 0, "0 PCT"},
    };
    for (const Case& c : cases) {
        hud_frame_input in = free_roam();
        in.race_active = 1;
        in.race_mode = c.mode;
        in.engine_blown = c.blown;
        in.circuit = c.circuit;
        in.lap = c.lap;
        in.laps = c.laps;
        in.heat = c.heat;
        in.progress = c.progress;
        in.drift_total = c.total;
        in.drift_pending = c.pending;
        in.over_redline = c.shift;
        char buf[HUD_BASELINE_STATUS];
        int n = hud_baseline_status_text(&in, buf, sizeof buf);
        EXPECT_STREQ(buf, c.shown);
        EXPECT_EQ(n, (int)strlen(c.shown));
    }
    hud_frame_input in = free_roam();
    // The buffer starts with a letter, so the empty string below proves that it was written.
    char buf[8] = "x";
    EXPECT_EQ(hud_baseline_status_text(&in, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    in.race_active = 1;
    in.race_mode = 3;
    in.heat = 1;
    // Five bytes hold four characters and the NUL. The result is the length actually written, not
    // the full length that snprintf would report.
    EXPECT_EQ(hud_baseline_status_text(&in, buf, 5), 4);
    EXPECT_STREQ(buf, "HEAT");
}

TEST(HudBaselineValues, AnglesSpeedsAndPredicates) {
    EXPECT_NEAR(hud_baseline_angle_delta((float)(170 * PI / 180), (float)(-170 * PI / 180)) * 180 / PI, 20, 1e-4);
    EXPECT_NEAR(hud_baseline_angle_delta(0.5f, 0.5f + (float)(2 * PI) + 1), 1, 1e-5);
    // The plain difference of 6 is more than half a turn, so a full turn comes off and the result
    // is about -0.28.
    EXPECT_NEAR(hud_baseline_angle_delta(-3, 3), 6 - 2 * PI, 1e-5);
    // Checks over several turns that the result stays in one half-open range, above -PI and up to
    // PI, so that half a turn has just one form.
    for (float b = -20; b < 20; b += 0.37f) {
        float d = hud_baseline_angle_delta(0.25f, b);
        EXPECT_GT(d, -PI) << b;
        EXPECT_LE(d, PI) << b;
    }
    // Speeds lose their sign and their fraction. The limit applies after the change to miles: 3e9
    // km/h is about 1.86e9 mph and fits an int, 4e9 gives about 2.49e9 and is held at the largest
    // one.
    struct S {
        float kmh;
        int miles, shown;
    } ss[] = {{137.9f, 0, 137}, {-12.5f, 0, 12}, {160.9344f, 1, 100}, {NAN, 0, 0}, {INFINITY, 0, 0},
              {4e9f, 1, 2147483647}, {3e9f, 1, 1864113576}, {-3e12f, 0, 2147483647}};
    for (const S& s : ss) EXPECT_EQ(hud_baseline_speed_value(s.kmh, s.miles), s.shown) << s.kmh;
    float x, y;
    // The point is 10 m from the centre on a range of 20, which gives (0.5, 0), and the quarter
    // turn moves that to (0, 0.5).
    hud_baseline_map_project(110, 50, 100, 50, 20, (float)(PI / 2), &x, &y);
    EXPECT_NEAR(x, 0, 1e-6);
    EXPECT_NEAR(y, 0.5, 1e-6);
    // A range of 0 is raised to 0.001, so an offset of 0.001 lands at 1. The wide allowance is for
    // the rounding of 100.001 as a float.
    hud_baseline_map_project(100.001f, 50, 100, 50, 0, 0, &x, &y);
    EXPECT_NEAR(x, 1, 0.1);
    hud_frame_input in = free_roam();
    EXPECT_EQ(hud_baseline_shows_nos(&in), 0);
    in.nos_fitted = 1;
    EXPECT_EQ(hud_baseline_shows_nos(&in), 1);
    EXPECT_EQ(hud_baseline_shows_money(&in), 0);
    in.cash_set = 1;
    EXPECT_EQ(hud_baseline_shows_money(&in), 1);
    in.race_active = 1;
    // Cash is set but a race is on, and the race hides it.
    EXPECT_EQ(hud_baseline_shows_money(&in), 0);
    EXPECT_EQ(hud_baseline_shows_nos(nullptr), 0);
    EXPECT_EQ(hud_baseline_shows_money(nullptr), 0);
    EXPECT_STREQ(hud_baseline_missing(nullptr), "");
    EXPECT_EQ(hud_baseline_preview(nullptr), 0);
    // The two setters return nothing to check, so the point is only that a null state does not
    // crash them.
    hud_baseline_set_preview(nullptr, 1);
    hud_baseline_set_fit_policy(nullptr, 1);
}

TEST(HudBaselineValues, MapPickInvertsTheMinimap) {
    hud_frame_input in = free_roam();
    in.car_x = 500;
    in.car_y = -200;
    in.heading = 0.7f;
    float mx, my;
    // The minimap's centre, found with the same anchor and offsets that the pick has to use. If
    // one of them moves, the other has to follow.
    hud_baseline_place_fit(0, 1280, 720, -1, -1, 0.38f, 0.38f, &mx, &my);
    const float a = 1280.0f / 720.0f;
    // A world point 100 m off, projected as the minimap draws it, picks back.
    float qx, qy;
    // The point is 60 and 80 m from the car, and 260 m is the range that applies while the input's
    // own range is 0. The rotation is a quarter turn less the heading, so the car's direction
    // points up.
    hud_baseline_map_project(560, -120, in.car_x, in.car_y, 260, (float)(PI / 2 - in.heading), &qx, &qy);
    float wx, wy;
    // The map's radius is 0.3 of the screen's half height. The x part is divided by the aspect
    // ratio to keep the map round.
    ASSERT_EQ(hud_baseline_map_pick(mx + 0.3f * qx / a, my + 0.3f * qy, 1280, 720, &in, &wx, &wy), 1);
    EXPECT_NEAR(wx, 560, 0.05);
    EXPECT_NEAR(wy, -120, 0.05);
    in.baseline_map_range = 50;
    EXPECT_EQ(hud_baseline_map_pick(mx + 0.3f * qx / a, my + 0.3f * qy, 1280, 720, &in, &wx, &wy), 1);
    // The same spot on a map with a range of 50 stands for a distance smaller by 50 / 260, so 60 m
    // becomes about 11.5 m.
    EXPECT_NEAR(wx - in.car_x, 60.0 * 50 / 260, 0.05);
    // 0.31 is just outside the radius of 0.3, so the pick misses the map.
    EXPECT_EQ(hud_baseline_map_pick(mx + 0.31f / a, my, 1280, 720, &in, &wx, &wy), 0);
    EXPECT_EQ(hud_baseline_map_pick(0.9f, 0.9f, 1280, 720, &in, &wx, &wy), 0);
    EXPECT_EQ(hud_baseline_map_pick(mx, my, 1280, 720, nullptr, &wx, &wy), 0);
}

}  // namespace

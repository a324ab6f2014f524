// Texture overrides on the recording backend: the file-name rule, the folder
// walk and the DDS checks, the index order, and the upload of a replacement
// (scale, pack choice, alpha rules, S3TC or CPU path, mip chains, budget),
// with the "TEXOVR" lines each decision prints. ImageMagick writes some of
// the files as a writer independent of ours; Pillow decodes them for the CPU
// path's check.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/kz_texture.h"
#include "fifo_watchdog.h"
#include "fx_dds.h"
#include "fx_texture.h"
#include "render/render.h"
#include "render/tex_override.h"
#include "rhi/rhi_record.h"
#include "rhi_test_env.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// Returns what fn prints. The first flush keeps text buffered earlier out of the capture, the
// later one brings fn's own buffered text in. GoogleTest allows one stdout capture at a time, so
// fn must not call init() or upload() of the fixture, which capture themselves.
template <class F>
std::string capture_stdout(F fn) {
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    fn();
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

// The search goes on one character after each hit, so overlapping hits count: "aa" is found twice
// in "aaa". The text searched for must not be empty.
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// A game texture as the decoders hand it over (planes owned by the record).
struct game_tex {
    // The planes are raw allocations that the destructor hands to fx_tex_free, so a game_tex must
    // not be copied: both copies would release the same memory.
    decoded_texture t{};
    game_tex(uint32_t w, uint32_t h, uint8_t blend = 0, uint8_t usage = 0, bool alpha = false) {
        t.width = w;
        t.height = h;
        t.rgb = (uint8_t*)calloc((size_t)w * h * 3, 1);
        // The mere presence of an alpha plane makes the game texture count as having alpha, so it
        // stays null unless a test asks for it.
        if (alpha) t.alpha = (uint8_t*)calloc((size_t)w * h, 1);
        t.draw_blend = blend;
        t.draw_usage = usage;
    }
    ~game_tex() { fx_tex_free(&t); }
};

// Gives each test an empty folder and the same starting state: no switches in the environment,
// S3TC off and no injected device failure. Tests write files with put() or put_dds(), index them
// with init() and then ask for replacements with upload().
struct Overrides : ::testing::Test {
    std::string dir;
    // Textures that TearDown destroys. A test that destroys one itself must take it out of this
    // list, or it would be destroyed twice.
    std::vector<rhi_handle> made;
    void SetUp() override {
        dir = fx_temp_dir("texovr");
        unsetenv("TARVEX_TEX_OVERRIDES");
        unsetenv("TARVEX_TEX_OVERRIDES_CPU");
        // With this at 0 the uploads take the CPU path and arrive as RGBA; tests of compressed
        // uploads set it to 1.
        g_tex_s3tc = 0;
        rhi_record_fail(0, 0, 0);
    }
    void TearDown() override {
        for (rhi_handle t : made) rhi_texture_destroy(t);
        tex_override_shutdown();
        fx_remove_tree(dir);
        unsetenv("TARVEX_TEX_OVERRIDES");
        unsetenv("TARVEX_TEX_OVERRIDES_CPU");
        g_tex_s3tc = 0;
    }
    // Writes a file below the test folder, creating the folders on its way, and returns the full
    // path as the log lines print it. The checks are not fatal because ASSERT macros need a
    // function returning void.
    std::string put(const std::string& rel, const fx_bytes& bytes) {
        std::string path = dir + "/" + rel;
        size_t slash = path.rfind('/');
        EXPECT_TRUE(fx_mkdirs(path.substr(0, slash)));
        EXPECT_TRUE(fx_write_file(path, bytes));
        return path;
    }
    // A valid file: format 1/3/5 DXT, else RGBA8 with alpha ("BGRA" masks).
    std::string put_dds(const std::string& rel, uint32_t w, uint32_t h, int format = 1, int levels = 1,
                        uint32_t mip_count = 0) {
        fx_dds d;
        d.width = w;
        d.height = h;
        d.fourcc = format == 1 ? "DXT1" : format == 3 ? "DXT3" : format == 5 ? "DXT5" : nullptr;
        // Zero means that the header tells the truth about the levels in the file; another value
        // lets it claim more than the data holds, as with 3 levels stored and 10 announced.
        d.mip_count = mip_count ? mip_count : (uint32_t)levels;
        d.data = fx_dds_levels(format, w, h, levels, 0, true);
        return put(rel, fx_dds_file(d));
    }
    // Indexes the test folder and returns the number of entries. The budget is in MiB, and 0 or a
    // negative value selects the default of 1536. It may be called again to index the folder
    // afresh.
    int init(int32_t budget = 0, std::string* out = nullptr) {
        int n = 0;
        std::string text = capture_stdout([&] { n = tex_override_init(dir.c_str(), budget); });
        if (out) *out = text;
        return n;
    }
    // Asks for a replacement and returns 0 when there is none to use. Textures made are kept for
    // TearDown, and the printed lines go to out, which is overwritten rather than appended to.
    rhi_handle upload(uint32_t key, const char* pack, const decoded_texture* t, std::string* out = nullptr) {
        rhi_handle h = 0;
        std::string text = capture_stdout([&] { h = tex_override_upload(key, pack, t); });
        if (out) *out = text;
        if (h) made.push_back(h);
        return h;
    }
};

// ---- names -----------------------------------------------------------------------

TEST(OverrideNames, FollowTheKeyPackTextRule) {
    // The two sides of the pack length limit: 31 characters are accepted and 32 refused. An
    // accepted row with a null pack expects the 31 letters in upper case.
    std::string pack31(31, 'p'), pack32(32, 'p');
    struct {
        std::string name;
        int ok;
        uint32_t key;
        const char* pack;
    } cases[] = {
        {"0A1B2C3D.dds", 1, 0x0A1B2C3Du, ""},
        {"0a1b2c3d.DDS", 1, 0x0A1B2C3Du, ""},
        {"FFFFFFFF_sharper.dds", 1, 0xFFFFFFFFu, ""},
        {"0A1B2C3D_.dds", 1, 0x0A1B2C3Du, ""},
        {"0A1B2C3D@wheels_sharper.dds", 1, 0x0A1B2C3Du, "WHEELS"},
        {"0A1B2C3D@Wheels.Dds", 1, 0x0A1B2C3Du, "WHEELS"},
        {"0A1B2C3D@" + pack31 + ".dds", 1, 0x0A1B2C3Du, nullptr},
        {"0A1B2C3D@" + pack32 + ".dds", 0, 0, nullptr},
        {"0A1B2C3D@.dds", 0, 0, nullptr},       // a marker without a pack
        {"0A1B2C3D@_x.dds", 0, 0, nullptr},
        {"0A1B2C3G.dds", 0, 0, nullptr},        // not hexadecimal
        {"0A1B2C3.dds", 0, 0, nullptr},         // 11 characters
        {"0A1B2C3D.png", 0, 0, nullptr},
        {"0A1B2C3Dx.dds", 0, 0, nullptr},       // neither "_" nor the extension
        {"0A1B2C3D.old.dds", 0, 0, nullptr},    // "." must begin the extension
        {"0A1B2C3D@A.B_x.dds", 0, 0, nullptr},
        {"0A1B2C3D_dds", 0, 0, nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t key = 0;
        // Filled beforehand, so a name without a pack passes only if the parser writes the empty
        // string itself.
        char pack[TEXOVR_PACK_MAX + 1] = "junk";
        ASSERT_EQ(tex_override_parse_name(c.name.c_str(), &key, pack), c.ok);
        // After a refusal the outputs are not looked at; their content is left open.
        if (!c.ok) continue;
        EXPECT_EQ(key, c.key);
        EXPECT_STREQ(pack, c.pack ? c.pack : std::string(31, 'P').c_str());
    }
}

// ---- the index -------------------------------------------------------------------

TEST_F(Overrides, NineFolderLevelsAreSearched) {
    // Eight folders below the top one make nine levels with it. The file in h is still found, the
    // one in i is a level too deep.
    std::string deep8 = "a/b/c/d/e/f/g/h", deep9 = deep8 + "/i";
    std::string p8 = put_dds(deep8 + "/0A1B2C3D.DDS", 4, 4);
    put_dds(deep9 + "/0A1B2C3E.dds", 4, 4);
    put_dds(".hidden/0A1B2C3F.dds", 4, 4);
    put_dds(".0A1B2C40.dds", 4, 4);
    put_dds("readme_0A1B2C41.dds", 4, 4);  // no key first: ignored without a line
    put("0A1B2C42.txt", fx_bytes(200, 1));
    std::string out;
    // One of the six files counts. The exact comparison of the output below also shows that the
    // others are passed over without a line of their own.
    ASSERT_EQ(init(0, &out), 1);
    ASSERT_EQ(tex_override_count(), 1);
    EXPECT_EQ(tex_override_entries()[0].key, 0x0A1B2C3Du);
    EXPECT_EQ(std::string(tex_override_entries()[0].path), p8);
    EXPECT_EQ(out, "TEXOVR 1 override(s) indexed from " + dir + " (CPU-decoded upload, budget 1536 MiB, max 4096)\n");
}

// Links back to a folder already walked: without a check, ten links to "."
// would walk the top folder 10^9 times; here three links would find the file
// 1 + 3 + ... + 3^8 times. A folder met again nearer the top is walked again,
// so a file within the depth limit through a short route is found whichever
// route the listing meets first.
TEST_F(Overrides, LinkedFoldersAreWalkedOnce) {
    std::string top = put_dds("0A1B2C3D.dds", 4, 4);
    for (const char* link : {"l1", "l2", "l3"}) ASSERT_EQ(symlink(".", (dir + "/" + link).c_str()), 0);
    // The second round swaps the roles, so x and y each hold a deep file and a link to the other.
    // Whichever is listed first, one file is first approached by the long route.
    for (const char* pair : {"xy", "yx"}) {
        // <pair[0]>/1/.../6/F is at depth 7; <pair[1]>/1/2/3/link leads back to
        // <pair[0]> at depth 5, from where F would be out of reach.
        std::string x(1, pair[0]), y(1, pair[1]), key = pair[0] == 'x' ? "0A1B2C3E" : "0A1B2C3F";
        // The folder of this file is at depth 7 directly. Through the link its top is at depth 5,
        // which puts the file at depth 5 + 6 = 11, beyond the limit of 8.
        put_dds(x + "/1/2/3/4/5/6/" + key + ".dds", 4, 4);
        ASSERT_TRUE(fx_mkdirs(dir + "/" + y + "/1/2/3"));
        // The target is relative to the folder holding the link, so four steps up from y/1/2/3
        // lead to the test folder.
        ASSERT_EQ(symlink(("../../../../" + x).c_str(), (dir + "/" + y + "/1/2/3/link").c_str()), 0);
    }
    std::string out;
    ASSERT_EQ(init(0, &out), 3) << out;
    // A file met twice would not raise the count, because the index drops repeats; it would show
    // up as a duplicate line.
    EXPECT_EQ(count_of(out, "TEXOVR duplicate"), 0);
    EXPECT_EQ(std::string(tex_override_entries()[0].path), top);
}

TEST_F(Overrides, FilesThatCannotBeUsedAreSkippedWithTheirReason) {
    // Starts from a valid 4 x 4 DXT1 file and applies one edit, so the reason printed belongs to
    // that edit.
    auto dds = [](auto edit) {
        fx_dds d;
        d.data = fx_dds_levels(1, 4, 4, 1, 0);
        edit(d);
        return fx_dds_file(d);
    };
    // Dimension 3 with an array size of 1 is accepted as a single 2D texture, and the last BC7
    // case shows that an array size of 0 passes that check too.
    auto dx10 = [&](uint32_t dxgi, uint32_t dim, uint32_t array) {
        return dds([&](fx_dds& d) {
            d.fourcc = "DX10";
            d.dxgi = dxgi;
            d.dimension = dim;
            d.array_size = array;
        });
    };
    fx_bytes good = dds([](fx_dds&) {});
    // One byte less than the 128 of the header.
    fx_bytes truncated(good.begin(), good.begin() + 127);
    fx_bytes dx10_cut = dx10(71, 3, 1);
    // The extra header takes 20 bytes after the first 128, so a valid file needs 148 before its
    // texels; 140 ends inside it.
    dx10_cut.resize(140);
    fx_bytes short_base(good.begin(), good.end() - 1);
    // The edited files keep the 8 data bytes of a 4 x 4 picture. A width of 12 or 8192 would also
    // make them too short, so these cases show that the size rules are checked before the file
    // length.
    struct {
        fx_bytes file;
        const char* reason;
    } cases[] = {
        {truncated, "truncated header (shorter than 128 bytes)"},
        {dds([](fx_dds& d) { d.magic = 0x20534443u; }), "not a DDS file (bad magic/header size)"},
        {dds([](fx_dds& d) { d.header_size = 128; }), "not a DDS file (bad magic/header size)"},
        {dds([](fx_dds& d) { d.caps2 = 0x200 | 0xFC00; }), "cube map"},
        {dds([](fx_dds& d) { d.caps2 = 0x200000; }), "volume texture"},
        {dds([](fx_dds& d) { d.fourcc = "ATI2"; }), "unsupported FourCC"},
        {dx10_cut, "truncated DX10 header"},
        {dx10(71, 4, 1), "DX10: not a single 2D texture"},
        {dx10(71, 3, 2), "DX10: not a single 2D texture"},
        {dx10(98, 3, 1), "BC7 not supported yet"},
        {dx10(99, 3, 0), "BC7 not supported yet"},
        {dx10(10, 3, 1), "unsupported DXGI format"},
        {dds([](fx_dds& d) {
             // Red and green exchanged: neither the RGBA nor the BGRA order.
             d.fourcc = nullptr;
             d.masks[0] = 0xFF00u, d.masks[1] = 0xFF0000u;
         }),
         "unsupported RGB channel masks"},
        {dds([](fx_dds& d) {
             d.fourcc = nullptr;
             d.rgb_bits = 24;
         }),
         "unsupported pixel format"},
        {dds([](fx_dds& d) {
             d.fourcc = nullptr;
             d.pf_flags = 0x2;  // luminance-style: neither FourCC nor RGB
         }),
         "unsupported pixel format"},
        {dds([](fx_dds& d) { d.width = 12; }), "not power of two"},
        {dds([](fx_dds& d) { d.height = 0; }), "not power of two"},
        {dds([](fx_dds& d) { d.width = 8192; }), "larger than the device texture limit/4096"},
        {short_base, "file shorter than its base level"},
    };
    std::vector<std::string> paths;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        char name[32];
        // The key is made from the row number, which keeps the names valid and distinct.
        snprintf(name, sizeof name, "%08X.dds", 0x100u + (unsigned)i);
        paths.push_back(put(name, cases[i].file));
    }
    std::string out;
    EXPECT_EQ(init(0, &out), 0);
    for (size_t i = 0; i < paths.size(); i++)
        EXPECT_EQ(count_of(out, "TEXOVR skip " + paths[i] + ": " + cases[i].reason + "\n"), 1) << cases[i].reason;
    // Together with the single match per file this shows that no file is reported under a second
    // reason.
    EXPECT_EQ(count_of(out, "TEXOVR skip "), (int)paths.size());
    EXPECT_NE(out.find("TEXOVR 0 override(s) indexed"), std::string::npos);
    // Nothing indexed: uploads are not even looked up, and stats stay quiet.
    game_tex g(4, 4);
    EXPECT_EQ(upload(0x100u, nullptr, &g.t), 0u);
    EXPECT_EQ(capture_stdout([] { tex_override_stats(); }), "");
}

TEST_F(Overrides, UnreadableFileIsSkipped) {
    if (geteuid() == 0) GTEST_SKIP() << "root opens files whatever their mode";
    std::string p = put_dds("0A1B2C3D.dds", 4, 4);
    // The name is valid and the content is good, so opening the file is what must fail.
    chmod(p.c_str(), 0);
    std::string out;
    EXPECT_EQ(init(0, &out), 0);
    EXPECT_EQ(count_of(out, "TEXOVR skip " + p + ": cannot open\n"), 1);
}

// Puts one file per accepted format into the folder and checks what the index keeps of it: the
// format, whether it has alpha, and where each level lies.
TEST_F(Overrides, FormatsAlphaAndLevelsOfAcceptedFiles) {
    // DXT2 and DXT4 store their blocks like DXT3 and DXT5 and differ in the meaning of the
    // colours, so they share those formats. In the last row the alpha mask is shifted to
    // 0x7F800000, which is not the top byte, and the file counts as having no alpha.
    struct {
        const char* fourcc;
        uint32_t dxgi;
        uint32_t pf_flags;
        uint32_t masks[4];
        uint32_t format, has_alpha;
    } cases[] = {
        {"DXT1", 0, 0, {}, TEXOVR_DXT1, 1},
        {"DXT2", 0, 0, {}, TEXOVR_DXT3, 1},
        {"DXT3", 0, 0, {}, TEXOVR_DXT3, 1},
        {"DXT4", 0, 0, {}, TEXOVR_DXT5, 1},
        {"DXT5", 0, 0, {}, TEXOVR_DXT5, 1},
        {"DX10", 71, 0, {}, TEXOVR_DXT1, 1},
        {"DX10", 72, 0, {}, TEXOVR_DXT1, 1},
        {"DX10", 74, 0, {}, TEXOVR_DXT3, 1},
        {"DX10", 75, 0, {}, TEXOVR_DXT3, 1},
        {"DX10", 77, 0, {}, TEXOVR_DXT5, 1},
        {"DX10", 78, 0, {}, TEXOVR_DXT5, 1},
        {"DX10", 28, 0, {}, TEXOVR_RGBA, 1},
        {"DX10", 29, 0, {}, TEXOVR_RGBA, 1},
        {"DX10", 87, 0, {}, TEXOVR_BGRA, 1},
        {"DX10", 91, 0, {}, TEXOVR_BGRA, 1},
        {"DX10", 88, 0, {}, TEXOVR_BGRA, 0},
        {"DX10", 93, 0, {}, TEXOVR_BGRA, 0},
        {nullptr, 0, 0x41, {0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u}, TEXOVR_BGRA, 1},
        {nullptr, 0, 0x41, {0xFFu, 0xFF00u, 0xFF0000u, 0xFF000000u}, TEXOVR_RGBA, 1},
        {nullptr, 0, 0x40, {0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u}, TEXOVR_BGRA, 0},  // no alpha flag
        {nullptr, 0, 0x41, {0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u >> 1}, TEXOVR_BGRA, 0},
    };
    const uint32_t W = 8, H = 4;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        auto& c = cases[i];
        fx_dds d;
        d.width = W;
        d.height = H;
        d.fourcc = c.fourcc;
        d.dxgi = c.dxgi;
        d.pf_flags = c.pf_flags;
        if (!c.fourcc) memcpy(d.masks, c.masks, sizeof d.masks);
        // The number the data builder takes for the block type; 0 stands for four plain bytes a
        // texel.
        int block = c.format == TEXOVR_DXT1 ? 1 : c.format == TEXOVR_DXT3 ? 3 : c.format == TEXOVR_DXT5 ? 5 : 0;
        d.mip_count = 4;
        d.data = fx_dds_levels(block, W, H, 4, 0);
        char name[32];
        snprintf(name, sizeof name, "%08X.dds", 0x200u + (unsigned)i);
        put(name, fx_dds_file(d));
    }
    ASSERT_EQ(init(), (int)(sizeof cases / sizeof cases[0]));
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        SCOPED_TRACE(i);
        // The index is sorted by key and the keys rise with i, so entry i is the file of row i.
        const tex_override_entry& e = tex_override_entries()[i];
        auto& c = cases[i];
        EXPECT_EQ(e.key, 0x200u + i);
        EXPECT_EQ(e.format, c.format);
        EXPECT_EQ(e.has_alpha, c.has_alpha);
        EXPECT_EQ(e.width, 8);
        EXPECT_EQ(e.height, 4);
        ASSERT_EQ(e.level_count, 4);  // 8x4, 4x2, 2x1, 1x1
        int block = c.format == TEXOVR_DXT1 ? 1 : c.format == TEXOVR_DXT3 ? 3 : c.format == TEXOVR_DXT5 ? 5 : 0;
        // Texels begin after the 128-byte header, or after 148 bytes when the DX10 header follows
        // it.
        uint32_t at = c.fourcc && !strcmp(c.fourcc, "DX10") ? 148 : 128;
        for (int l = 0; l < 4; l++) {
            EXPECT_EQ(e.level_offset[l], at);
            // Levels lie back to back. For DXT1 at 8 x 4 the sizes are 16, 8, 8 and 8, so the
            // offsets are 128, 144, 152 and 160. The lower bound of 1 matters at the last level,
            // where 4 >> 3 would give a height of 0.
            EXPECT_EQ(e.level_size[l], fx_dds_level_size(block, std::max(1u, W >> l), std::max(1u, H >> l)));
            at += e.level_size[l];
        }
        EXPECT_EQ(e.state, (uint32_t)TEXOVR_STATE_UNUSED);
    }
}

TEST_F(Overrides, LevelCountsFollowTheFileAndTheHeader) {
    // The expected count is the smallest of three: what the header says, what the file holds in
    // full, and the length of the chain down to 1 x 1. For a side of 4 that chain is 4, 2, 1; for
    // 512 it has 10 levels.
    struct {
        uint32_t size;
        bool flag;
        uint32_t mip_count;
        int levels_in_file;
        int32_t want;
    } cases[] = {
        {256, true, 10, 3, 3},   // says 10, holds 3
        {256, false, 9, 9, 1},   // the count is not valid without its flag
        {256, true, 0, 2, 1},    // 0 counts as 1
        {4, true, 20, 3, 3},     // a 1 x 1 level ends the chain
        {1, true, 1, 1, 1},
        {4, true, 20, 5, 3},     // bytes for more 1 x 1 levels after it
        {512, true, 40, 10, 10},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        fx_dds d;
        d.width = d.height = cases[i].size;
        d.mip_flag = cases[i].flag;
        d.mip_count = cases[i].mip_count;
        d.data = fx_dds_levels(1, d.width, d.height, cases[i].levels_in_file, 2);
        char name[32];
        snprintf(name, sizeof name, "%08X.dds", 0x300u + (unsigned)i);
        put(name, fx_dds_file(d));
    }
    ASSERT_EQ(init(), (int)(sizeof cases / sizeof cases[0]));
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        EXPECT_EQ(tex_override_entries()[i].level_count, cases[i].want) << i;
}

// Of eight files two are dropped as repeats of the same key and pack, where wheels and WHEELS
// count as one pack.
TEST_F(Overrides, IndexIsSortedAndKeepsTheFirstOfEachKeyAndPack) {
    put_dds("z/0A1B2C3D_b.dds", 4, 4);
    // Written after the file in z, yet this one in the top folder is the one kept: the order of
    // writing does not decide.
    std::string first = put_dds("0A1B2C3D_a.dds", 4, 4);
    std::string dropped = dir + "/z/0A1B2C3D_b.dds";
    put_dds("0000000F@cars.dds", 4, 4);
    put_dds("0000000F@WHEELS_1.dds", 4, 4);
    put_dds("0000000F@wheels_2.dds", 4, 4);
    put_dds("0000000F.dds", 4, 4);
    put_dds("FFFFFFFF.dds", 4, 4);
    put_dds("80000000.dds", 4, 4);
    std::string out;
    ASSERT_EQ(init(0, &out), 6);
    EXPECT_EQ(count_of(out, "TEXOVR duplicate 0A1B2C3D ignored: " + dropped + "\n"), 1);
    EXPECT_EQ(count_of(out, "TEXOVR duplicate 0000000F@WHEELS ignored: " + dir + "/0000000F@wheels_2.dds\n"), 1);
    const tex_override_entry* e = tex_override_entries();
    // Sorted by key and then by pack, the entry without a pack first. 80000000 stands after
    // 0A1B2C3D because keys compare as unsigned numbers.
    struct {
        uint32_t key;
        const char* pack;
    } want[] = {{0xF, ""}, {0xF, "CARS"}, {0xF, "WHEELS"}, {0x0A1B2C3D, ""}, {0x80000000u, ""}, {0xFFFFFFFFu, ""}};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(e[i].key, want[i].key) << i;
        EXPECT_STREQ(e[i].pack, want[i].pack) << i;
    }
    EXPECT_EQ(std::string(e[3].path), first);
    EXPECT_EQ(std::string(e[2].path), dir + "/0000000F@WHEELS_1.dds");
}

TEST_F(Overrides, EnvironmentSwitches) {
    put_dds("0A1B2C3D.dds", 4, 4);
    std::string out;
    setenv("TARVEX_TEX_OVERRIDES", "0", 1);
    EXPECT_EQ(init(0, &out), 0);
    EXPECT_EQ(out, "TEXOVR disabled by TARVEX_TEX_OVERRIDES=0\n");
    // The switch must be exactly "0"; a value that merely equals zero as a number leaves the
    // overrides on.
    setenv("TARVEX_TEX_OVERRIDES", "00", 1);
    EXPECT_EQ(init(0, &out), 1);

    g_tex_s3tc = 1;
    EXPECT_EQ(init(64, &out), 1);
    EXPECT_NE(out.find("(S3TC upload, budget 64 MiB, max 4096)"), std::string::npos) << out;
    // This switch wins over g_tex_s3tc. The budget of -5 in the next call falls back to the
    // default.
    setenv("TARVEX_TEX_OVERRIDES_CPU", "1", 1);
    EXPECT_EQ(init(-5, &out), 1);
    EXPECT_NE(out.find("(CPU-decoded upload, budget 1536 MiB, max 4096)"), std::string::npos) << out;
    // Just "1" forces the CPU path, so "yes" leaves the S3TC upload on.
    setenv("TARVEX_TEX_OVERRIDES_CPU", "yes", 1);
    EXPECT_EQ(init(0, &out), 1);
    EXPECT_NE(out.find("(S3TC upload"), std::string::npos) << out;

    // No folder: nothing, not even a line.
    EXPECT_EQ(capture_stdout([] { EXPECT_EQ(tex_override_init(nullptr, 0), 0); }), "");
    EXPECT_EQ(capture_stdout([] { EXPECT_EQ(tex_override_init("", 0), 0); }), "");
}

TEST_F(Overrides, SizeLimitComesFromTheDevice) {
    // Copied before the device goes away, so that a single limit can be changed and the rest kept.
    rhi_device_caps caps = *rhi_caps();
    rhi_device_destroy();
    caps.max_texture_size = 256;
    // Set between destroying and creating the device, so that the new device starts with the
    // smaller limit.
    rhi_record_set_caps(&caps);
    rhi_device_desc d = {RHI_BACKEND_DEFAULT, 0, rhi_test_window()};
    ASSERT_EQ(rhi_device_create(&d), RHI_OK);
    std::string big = put_dds("0A1B2C3D.dds", 512, 256);
    // Exactly at the limit of 256 and therefore accepted; the 512 wide file above is refused.
    put_dds("0A1B2C3E.dds", 256, 256);
    std::string out;
    EXPECT_EQ(init(0, &out), 1);
    EXPECT_EQ(count_of(out, "TEXOVR skip " + big + ": larger than the device texture limit/4096\n"), 1);
    EXPECT_NE(out.find("max 256)"), std::string::npos);
    // The device is shared by the whole test program, so the usual capabilities are put back;
    // TearDown also needs a living device.
    rhi_device_destroy();
    rhi_record_set_caps(nullptr);
    ASSERT_EQ(rhi_device_create(&d), RHI_OK);
}

// ---- uploads -------------------------------------------------------------------

TEST_F(Overrides, ScaleIsOneTwoOrFourTimesTheGameTexture) {
    std::string x1 = put_dds("00000001.dds", 256, 128);
    std::string x2 = put_dds("00000002.dds", 512, 256);
    std::string x4 = put_dds("00000004.dds", 1024, 512);
    std::string bad = put_dds("00000008.dds", 1024, 512);
    std::string half = put_dds("00000010.dds", 128, 64);
    ASSERT_EQ(init(), 5);
    game_tex g(256, 128);
    std::string out;
    int32_t w = 0, h = 0;
    rhi_handle t = upload(1, nullptr, &g.t, &out);
    ASSERT_NE(t, 0u);
    EXPECT_EQ(out, "TEXOVR use 00000001 256x128 (orig 256x128, x1) " + x1 + "\n");
    // There is no entry for the pack CARS, so the global one serves, and the line names the pack
    // that was asked for.
    t = upload(2, "CARS", &g.t, &out);
    ASSERT_NE(t, 0u);
    rhi_record_texture_size(t, &w, &h);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(out, "TEXOVR use 00000002 pack CARS 512x256 (orig 256x128, x2) " + x2 + "\n");
    ASSERT_NE(upload(4, nullptr, &g.t, &out), 0u);
    EXPECT_EQ(out, "TEXOVR use 00000004 1024x512 (orig 256x128, x4) " + x4 + "\n");
    // The use line comes once per entry.
    ASSERT_NE(upload(4, nullptr, &g.t, &out), 0u);
    EXPECT_EQ(out, "");

    // 1024 x 512 is four times the width but twice the height of this game texture; both sides
    // must have the same factor.
    game_tex g2(256, 256);
    EXPECT_EQ(upload(8, nullptr, &g2.t, &out), 0u);
    EXPECT_EQ(out, "TEXOVR skip 00000008 (" + bad + "): size 1024x512 is not 1x/2x/4x of original 256x256\n");
    EXPECT_EQ(upload(8, nullptr, &g.t, &out), 0u);  // refused for good, even at a size that fits
    EXPECT_EQ(out, "");
    // A replacement smaller than the game texture is refused as well.
    EXPECT_EQ(upload(0x10, nullptr, &g.t, &out), 0u);
    EXPECT_NE(out.find("size 128x64 is not 1x/2x/4x of original 256x128"), std::string::npos);

    // No game size or no game texture: the game texture is uploaded, with no
    // line and the entry left usable.
    game_tex empty(0, 16);
    EXPECT_EQ(upload(1, nullptr, &empty.t, &out), 0u);
    EXPECT_EQ(out, "");
    EXPECT_EQ(upload(1, nullptr, nullptr, &out), 0u);
    EXPECT_EQ(out, "");
    // The two calls above must not have marked the entry as skipped; it is still in the state its
    // first use gave it.
    EXPECT_EQ(tex_override_entries()[0].state, (uint32_t)TEXOVR_STATE_USED);
    EXPECT_EQ(upload(3, nullptr, &g.t, &out), 0u);  // no entry of that key
    EXPECT_EQ(out, "");
}

TEST_F(Overrides, PackEntriesBeforeGlobalOnes) {
    std::string global = put_dds("0A1B2C3D.dds", 64, 64);
    std::string wheels = put_dds("0A1B2C3D@wheels_x.dds", 64, 64);
    std::string only = put_dds("0000FFFF@wheels.dds", 64, 64);
    ASSERT_EQ(init(), 3);
    game_tex g(64, 64);
    std::string out;
    // Packs match whatever their case, and the line repeats the spelling of the request.
    ASSERT_NE(upload(0x0A1B2C3D, "Wheels", &g.t, &out), 0u);
    EXPECT_EQ(out, "TEXOVR use 0A1B2C3D pack Wheels 64x64 (orig 64x64, x1) " + wheels + "\n");
    // The entry for WHEELS does not fit this request. That is reported, and the global entry of
    // the same key is used in its place.
    ASSERT_NE(upload(0x0A1B2C3D, "CARS", &g.t, &out), 0u);
    EXPECT_EQ(out, "TEXOVR not applied 0A1B2C3D@WHEELS (" + wheels + "): texture requested from pack CARS\n" +
                       "TEXOVR use 0A1B2C3D pack CARS 64x64 (orig 64x64, x1) " + global + "\n");
    ASSERT_NE(upload(0x0A1B2C3D, "CARS", &g.t, &out), 0u);
    EXPECT_EQ(out, "");  // both lines were said
    EXPECT_EQ(upload(0x0000FFFF, nullptr, &g.t, &out), 0u);
    EXPECT_EQ(out, "TEXOVR not applied 0000FFFF@WHEELS (" + only +
                       "): texture requested from pack (unknown/global)\n");
    // Being asked for from the wrong pack does not refuse an entry for good: the right pack still
    // gets it.
    ASSERT_NE(upload(0x0000FFFF, "wheels", &g.t, &out), 0u);
}

TEST_F(Overrides, AlphaRulesOfTheGameTexture) {
    // Game textures: opaque, cut-out by usage, cut-out by an alpha plane,
    // blended by the blend byte, blended by usage 2.
    struct {
        uint8_t blend, usage;
        bool plane;
        int format;  // of the override; 0 RGBA with alpha, 10 BGRA without
        const char* refusal;
        // False means that the uploaded alpha must be 255 throughout, even if the file has
        // transparent texels, because the game texture is opaque.
        bool keeps_alpha;
    } cases[] = {
        {0, 0, false, 1, nullptr, false},
        {0, 0, false, 5, nullptr, false},
        {0, 0, false, 10, nullptr, false},
        {0, 1, false, 1, nullptr, true},
        {0, 0, true, 3, nullptr, true},
        {0, 0, true, 10, "original has alpha, override format has none", false},
        {1, 0, false, 1, "blended original needs DXT3/DXT5/RGBA, not DXT1", false},
        {1, 0, false, 5, nullptr, true},
        {0, 2, false, 0, nullptr, true},
        {0, 3, false, 10, "original has alpha, override format has none", false},
    };
    const int N = sizeof cases / sizeof cases[0];
    for (int i = 0; i < N; i++) {
        fx_dds d;
        d.width = d.height = 16;
        int f = cases[i].format;
        d.fourcc = f == 1 ? "DXT1" : f == 3 ? "DXT3" : f == 5 ? "DXT5" : nullptr;
        // RGB without the alpha flag, which makes the file count as having no alpha despite its
        // 32-bit texels.
        if (f == 10) d.pf_flags = DDS_PF_RGB;
        // Pattern 1 has a transparent hole in the middle.
        d.data = fx_dds_levels(f == 10 ? 0 : f, 16, 16, 1, 1, true);
        char name[32];
        snprintf(name, sizeof name, "%08X.dds", 0x400u + (unsigned)i);
        put(name, fx_dds_file(d));
    }
    ASSERT_EQ(init(), N);
    for (int i = 0; i < N; i++) {
        SCOPED_TRACE(i);
        auto& c = cases[i];
        game_tex g(16, 16, c.blend, c.usage, c.plane);
        std::string out;
        rhi_handle t = upload(0x400u + i, nullptr, &g.t, &out);
        if (c.refusal) {
            // A refusal gives no texture, so there are no texels to look at; the loop goes on with
            // the next row.
            EXPECT_EQ(t, 0u);
            EXPECT_NE(out.find(std::string("): ") + c.refusal + "\n"), std::string::npos) << out;
            continue;
        }
        ASSERT_NE(t, 0u) << out;
        uint64_t n = 0;
        const uint8_t* px = rhi_record_texture_data(t, 0, 0, &n);
        // S3TC is off in this test, so DXT files arrive as RGBA too and alpha sits in the same
        // place for each format.
        ASSERT_EQ(n, 16u * 16 * 4);
        // The alpha of texel (8, 8) is byte (8 * 16 + 8) * 4 + 3 = 547, inside the hole; byte 3 is
        // the alpha of the first texel, outside it.
        uint8_t centre = px[(8 * 16 + 8) * 4 + 3], corner = px[3];
        EXPECT_EQ(corner, 255);
        EXPECT_EQ(centre, c.keeps_alpha ? 0 : 255);
    }
}

TEST_F(Overrides, CpuPathDecodesAndReordersTexels) {
    // BGRA with alpha, RGBA, and the three DXT formats against the block
    // decoders of the game-data layer.
    fx_bytes rgba = fx_test_rgba(8, 8, 3);
    fx_dds bgra;
    bgra.width = bgra.height = 8;
    bgra.fourcc = nullptr;
    bgra.data = rgba;
    // Exchanges red and blue, so the file holds BGRA texels of the same picture and the upload has
    // to swap them back.
    for (size_t p = 0; p < bgra.data.size(); p += 4) std::swap(bgra.data[p], bgra.data[p + 2]);
    put("00000001.dds", fx_dds_file(bgra));
    fx_dds rgba_d = bgra;
    // The masks now name red in the lowest byte and blue in the third, matching the unswapped
    // data.
    rgba_d.masks[0] = 0xFF, rgba_d.masks[2] = 0xFF0000;
    rgba_d.data = rgba;
    put("00000002.dds", fx_dds_file(rgba_d));
    for (int f : {1, 3, 5}) put_dds("0000001" + std::to_string(f) + ".dds", 8, 8, f);
    ASSERT_EQ(init(), 5);
    game_tex g(8, 8, 1, 0);  // blended: alpha kept
    for (uint32_t key : {1u, 2u}) {
        rhi_handle t = upload(key, nullptr, &g.t);
        ASSERT_NE(t, 0u);
        uint64_t n = 0;
        const uint8_t* px = rhi_record_texture_data(t, 0, 0, &n);
        ASSERT_EQ(n, rgba.size());
        EXPECT_EQ(memcmp(px, rgba.data(), n), 0) << key;
    }
    // A blended game texture would refuse the DXT1 file. A cut-out one takes the three formats and
    // still keeps their alpha.
    game_tex cut(8, 8, 0, 1);
    for (int f : {1, 3, 5}) {
        rhi_handle t = upload(0x10u + f, nullptr, &cut.t);
        ASSERT_NE(t, 0u) << f;
        fx_bytes blocks = fx_dds_levels(f, 8, 8, 1, 0);
        fx_bytes rgb(64 * 3), a(64);
        (f == 1 ? kz_dxt1 : f == 3 ? kz_dxt3 : kz_dxt5)(blocks.data(), 8, 8, rgb.data(), a.data());
        uint64_t n = 0;
        const uint8_t* px = rhi_record_texture_data(t, 0, 0, &n);
        ASSERT_EQ(n, 64u * 4);
        // The decoders fill separate colour and alpha planes while the upload is interleaved, so
        // the channels are compared one by one.
        for (int i = 0; i < 64; i++) {
            ASSERT_EQ(px[4 * i], rgb[3 * i]);
            ASSERT_EQ(px[4 * i + 1], rgb[3 * i + 1]);
            ASSERT_EQ(px[4 * i + 2], rgb[3 * i + 2]);
            ASSERT_EQ(px[4 * i + 3], a[i]);
        }
    }
}

TEST_F(Overrides, S3tcPathKeepsTheBlocksAndCompleteChainsOnly) {
    g_tex_s3tc = 1;
    std::string full = put_dds("00000001.dds", 64, 32, 5, fx_dds_full_chain(64, 32));
    // Holds 3 levels but announces 10, where a full chain for 256 has 9.
    std::string cut = put_dds("00000002.dds", 256, 256, 1, 3, 10);
    ASSERT_EQ(init(), 2);
    const tex_override_entry* e = tex_override_entries();
    fx_bytes file_full, file_cut;
    for (auto* p : {&full, &cut}) {
        FILE* f = fopen(p->c_str(), "rb");
        ASSERT_NE(f, nullptr);
        fx_bytes& b = p == &full ? file_full : file_cut;
        // Makes room for 1 MiB, more than either file needs, then shrinks to the bytes really
        // read.
        b.resize(1 << 20);
        b.resize(fread(b.data(), 1, b.size(), f));
        fclose(f);
    }
    game_tex g(64, 32);
    rhi_handle t = upload(1, nullptr, &g.t);
    ASSERT_NE(t, 0u);
    // The uploaded levels must be byte for byte those of the file at the offsets the index
    // recorded: nothing is decoded or packed again.
    for (int l = 0; l < e[0].level_count; l++) {
        uint64_t n = 0;
        const uint8_t* px = rhi_record_texture_data(t, 0, (uint32_t)l, &n);
        ASSERT_EQ(n, e[0].level_size[l]) << l;
        EXPECT_EQ(memcmp(px, &file_full[e[0].level_offset[l]], n), 0) << l;
    }
    const rhi_sampler_config* s = rhi_sampler_desc(rhi_texture_sampler(t));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mip_mode, RHI_MIP_LINEAR);

    // Three of nine levels: only the base goes up compressed, without mips.
    game_tex g2(256, 256);
    t = upload(2, nullptr, &g2.t);
    ASSERT_NE(t, 0u);
    uint64_t n = 0;
    EXPECT_NE(rhi_record_texture_data(t, 0, 0, &n), nullptr);
    // DXT1 takes half a byte a texel, here 32768 bytes.
    EXPECT_EQ(n, 256u * 256 / 2);
    EXPECT_EQ(rhi_record_texture_data(t, 0, 1, &n), nullptr);
    s = rhi_sampler_desc(rhi_texture_sampler(t));
    ASSERT_NE(s, nullptr);
    // With a single level the sampler must not use mips, as the levels below the base do not
    // exist.
    EXPECT_EQ(s->mip_mode, RHI_MIP_NONE);

    // A tall chain that stops at 1 x 4 is as incomplete as a square one.
    std::string tall = put_dds("00000003.dds", 2, 8, 1, 2, 4);
    // The index does not notice files added later, so it is dropped and built again to include the
    // third one.
    tex_override_shutdown();
    ASSERT_EQ(init(), 3);
    game_tex g3(2, 8);
    t = upload(3, nullptr, &g3.t);
    ASSERT_NE(t, 0u);
    EXPECT_NE(rhi_record_texture_data(t, 0, 0, &n), nullptr);
    EXPECT_EQ(rhi_record_texture_data(t, 0, 1, &n), nullptr);
    s = rhi_sampler_desc(rhi_texture_sampler(t));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mip_mode, RHI_MIP_NONE);

    // The CPU path of the same file: the base decoded, the rest generated.
    tex_override_shutdown();
    // S3TC is still switched on, so this also shows that the environment switch wins at the
    // upload.
    setenv("TARVEX_TEX_OVERRIDES_CPU", "1", 1);
    ASSERT_EQ(init(), 3);
    t = upload(2, nullptr, &g2.t);
    ASSERT_NE(t, 0u);
    EXPECT_NE(rhi_record_texture_data(t, 0, 0, &n), nullptr);
    // Four bytes a texel instead of half a byte: 262144 in place of 32768.
    EXPECT_EQ(n, 256u * 256 * 4);
    EXPECT_EQ(rhi_record_texture_data(t, 0, 1, &n), nullptr);
    s = rhi_sampler_desc(rhi_texture_sampler(t));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mip_mode, RHI_MIP_LINEAR);
}

TEST_F(Overrides, DeviceWithoutTheBlockFormatDecodesOnTheCpu) {
    rhi_device_caps caps = *rhi_caps();
    rhi_device_destroy();
    // The device keeps DXT1 support, so with S3TC on one file stays compressed while the other
    // must be decoded.
    caps.bc2 = caps.bc3 = 0;  // DXT1 only
    rhi_record_set_caps(&caps);
    rhi_device_desc d = {RHI_BACKEND_DEFAULT, 0, rhi_test_window()};
    ASSERT_EQ(rhi_device_create(&d), RHI_OK);
    g_tex_s3tc = 1;
    put_dds("00000001.dds", 16, 16, 1);
    put_dds("00000005.dds", 16, 16, 5);
    ASSERT_EQ(init(), 2);
    game_tex g(16, 16);
    uint64_t n = 0;
    rhi_handle t1 = upload(1, nullptr, &g.t), t5 = upload(5, nullptr, &g.t);
    ASSERT_NE(t1, 0u);
    ASSERT_NE(t5, 0u);
    rhi_record_texture_data(t1, 0, 0, &n);
    // 128 bytes of DXT1 blocks, against 1024 bytes of decoded RGBA for the DXT5 file below.
    EXPECT_EQ(n, 16u * 16 / 2);
    rhi_record_texture_data(t5, 0, 0, &n);
    EXPECT_EQ(n, 16u * 16 * 4);
    // These textures belong to the device about to be destroyed, so they go first, and the list is
    // emptied so that TearDown does not destroy them again on the new device.
    for (rhi_handle t : made) rhi_texture_destroy(t);
    made.clear();
    rhi_device_destroy();
    rhi_record_set_caps(nullptr);
    ASSERT_EQ(rhi_device_create(&d), RHI_OK);
}

TEST_F(Overrides, BudgetSkipsLevelsOrWaitsForRoom) {
    // 2 MiB. A 4x override whose levels from 2 down fit is uploaded at the
    // game texture's size; a second 1x one that does not fit beside the
    // first is refused with one line until the first is destroyed.
    std::string big = put_dds("00000001.dds", 1024, 1024, 0, fx_dds_full_chain(1024, 1024));
    std::string a = put_dds("00000002.dds", 512, 512, 0, fx_dds_full_chain(512, 512));
    std::string b = put_dds("00000003.dds", 512, 512, 0, fx_dds_full_chain(512, 512));
    ASSERT_EQ(init(2), 3);
    game_tex g256(256, 256), g512(512, 512);
    std::string out;
    // The full chain needs about 5.3 MiB. The chain from level 1 would fit at 1.33 MiB, but a
    // reduction goes straight to the level of the game texture's size: level 2, with about 0.33
    // MiB.
    rhi_handle t = upload(1, nullptr, &g256.t, &out);
    ASSERT_NE(t, 0u);
    int32_t w = 0, h = 0;
    rhi_record_texture_size(t, &w, &h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(out, "TEXOVR use 00000001 1024x1024 (orig 256x256, x4, budget-reduced) " + big + "\n");
    uint64_t n = 0;
    rhi_record_texture_data(t, 0, 0, &n);
    EXPECT_EQ(n, 256u * 256 * 4);  // the file's level 2

    rhi_handle ta = upload(2, nullptr, &g512.t, &out);
    ASSERT_NE(ta, 0u);
    // 0.33 and 1.33 MiB are resident, which prints as 1.7; another 1.33 would make 3 MiB against a
    // budget of 2.
    EXPECT_EQ(upload(3, nullptr, &g512.t, &out), 0u);
    EXPECT_EQ(out, "TEXOVR skip 00000003 (" + b + "): over memory budget (1.7 of 2 MiB resident), using original\n");
    // Refused again, but without repeating the line.
    EXPECT_EQ(upload(3, nullptr, &g512.t, &out), 0u);
    EXPECT_EQ(out, "");
    // Destroyed through the device and not through the override code, so the budget has to follow
    // the textures that are really alive.
    rhi_texture_destroy(ta);
    made.erase(std::find(made.begin(), made.end(), ta));
    // Unlike a wrong size, a lack of room is not final: the same entry is used once there is
    // space.
    ASSERT_NE(upload(3, nullptr, &g512.t, &out), 0u);
    EXPECT_EQ(out, "TEXOVR use 00000003 512x512 (orig 512x512, x1) " + b + "\n");
    // The third file counts both as used and as skipped, since both happened to it, so the figures
    // need not add up to the number indexed.
    EXPECT_EQ(capture_stdout([] { tex_override_stats(); }),
              "TEXOVR stats: 3 indexed, 3 used, 1 skipped, 1 budget-reduced, 1.7 MiB resident\n");
}

// The budget's edges: a texture that fills it exactly fits, a reduced chain
// likewise, and a 4x chain without the game texture's level is not reduced.
// RGBA files count 4 bytes a texel; the budget is 1 MiB; nothing else is live.
TEST_F(Overrides, BudgetEdges) {
    // The first row needs 512 * 512 * 4 bytes, exactly 1 MiB, and so does level 1 of the second.
    // The third has levels of 1024 and 512 but none of 256, so it is refused although its level 1
    // would fit.
    struct {
        uint32_t w, h;
        int levels;
        uint32_t game;
        bool used;
        const char* line;  // use: between the key and the path; skip: after the path
    } cases[] = {
        {512, 512, 1, 512, true, " 512x512 (orig 512x512, x1) "},
        {1024, 1024, 2, 512, true, " 1024x1024 (orig 512x512, x2, budget-reduced) "},
        {1024, 1024, 2, 256, false, "): over memory budget (0.0 of 1 MiB resident), using original"},
        {1024, 1024, 3, 256, true, " 1024x1024 (orig 256x256, x4, budget-reduced) "},
    };
    std::vector<std::string> paths;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        char name[32];
        snprintf(name, sizeof name, "%08X.dds", 0x10u + (unsigned)i);
        paths.push_back(put_dds(name, cases[i].w, cases[i].h, 0, cases[i].levels));
    }
    ASSERT_EQ(init(1), (int)paths.size());
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        SCOPED_TRACE(i);
        auto& c = cases[i];
        game_tex g(c.game, c.game);
        std::string out;
        rhi_handle t = upload(0x10u + (uint32_t)i, nullptr, &g.t, &out);
        EXPECT_EQ(t != 0, c.used);
        char key[16];
        snprintf(key, sizeof key, "%08X", 0x10u + (unsigned)i);
        std::string want = c.used ? "TEXOVR use " + std::string(key) + c.line + paths[i] + "\n"
                                  : "TEXOVR skip " + std::string(key) + " (" + paths[i] + c.line + "\n";
        EXPECT_EQ(out, want);
        if (t) {
            // Frees the budget for the next row; the handle is the last one upload() added, so
            // taking off the end of the list removes the right one.
            rhi_texture_destroy(t);
            made.pop_back();
        }
    }
}

TEST_F(Overrides, AFileSwappedForAPipeAfterIndexingDoesNotBlockItsFirstUse) {
    std::string p = put_dds("00000003.dds", 8, 8, 0);
    ASSERT_EQ(init(), 1);
    // The pipe takes the name of a file already indexed, so it is met at the upload and not by the
    // folder walk.
    ASSERT_EQ(remove(p.c_str()), 0);
    ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
    game_tex g(8, 8);
    rhi_handle k = 0;
    std::string out;
    // Opening a pipe for reading normally waits until someone opens it for writing, and nobody
    // does here. The keyed upload is called directly because the fixture's upload() has no
    // fallback to the game texture.
    EXPECT_TRUE(returns_unaided([&] { out = capture_stdout([&] { k = upload_tex_keyed(3, nullptr, &g.t); }); }, {p}));
    EXPECT_EQ(out, "TEXOVR skip 00000003 (" + p + "): cannot open\n");
    ASSERT_NE(k, 0u);  // the game's own texture
    made.push_back(k);
}

TEST_F(Overrides, FilesAreReadAtTheirFirstUse) {
    std::string p = put_dds("00000001.dds", 8, 8, 0);
    std::string q = put_dds("00000002.dds", 8, 8, 0);
    ASSERT_EQ(init(), 2);
    // Changed after indexing: the upload sees the new texels. Removed: the
    // upload reports it and the keyed upload falls back to the game texture.
    fx_dds d;
    d.width = d.height = 8;
    d.fourcc = nullptr;
    // Every byte is 0x5A, alpha included, so the 255 found further down must come from the rule
    // for opaque game textures.
    d.data = fx_bytes(8 * 8 * 4, 0x5A);
    put("00000001.dds", fx_dds_file(d));
    // Removed after indexing: the entry still exists, and the missing file comes to light when it
    // is first needed.
    remove(q.c_str());
    game_tex g(8, 8);
    rhi_handle t = upload(1, nullptr, &g.t);
    ASSERT_NE(t, 0u);
    uint64_t n = 0;
    const uint8_t* px = rhi_record_texture_data(t, 0, 0, &n);
    ASSERT_EQ(n, 256u);
    EXPECT_EQ(px[0], 0x5A);
    EXPECT_EQ(px[3], 255);  // opaque game texture
    std::string out;
    rhi_handle k = 0;
    out = capture_stdout([&] { k = upload_tex_keyed(2, nullptr, &g.t); });
    EXPECT_EQ(out, "TEXOVR skip 00000002 (" + q + "): cannot open\n");
    ASSERT_NE(k, 0u);
    made.push_back(k);
    rhi_record_texture_data(k, 0, 0, &n);
    // 192 bytes, three a texel, where an override on the CPU path would have given 256.
    EXPECT_EQ(n, 8u * 8 * 3);  // the game's RGB planes

    // Truncated since: a short read.
    std::string r = put_dds("00000003.dds", 8, 8, 0);
    ASSERT_EQ(init(), 2);  // 00000001 and 00000003
    // 130 bytes, where the header and an 8 x 8 RGBA level need 128 + 256 = 384. They are zero, yet
    // the reason given is the short read and not a bad header.
    put("00000003.dds", fx_bytes(130, 0));
    EXPECT_EQ(upload(3, nullptr, &g.t, &out), 0u);
    EXPECT_EQ(out, "TEXOVR skip 00000003 (" + r + "): short read\n");
}

TEST_F(Overrides, DeviceFailuresRefuseTheEntry) {
    put_dds("00000001.dds", 8, 8, 0);
    put_dds("00000002.dds", 8, 8, 0, 4);
    ASSERT_EQ(init(), 2);
    game_tex g(8, 8);
    std::string out;
    // The number of living textures before the failures, to compare with afterwards.
    rhi_record_counts before = rhi_record_live();
    rhi_record_fail(RHI_REC_FAIL_TEXTURE_CREATE, 0, 1);
    EXPECT_EQ(upload(1, nullptr, &g.t, &out), 0u);
    EXPECT_NE(out.find("): GL upload error\n"), std::string::npos) << out;
    // One upload passes and the next fails, so the texture already exists with its base level when
    // the error comes and has to be destroyed again.
    rhi_record_fail(RHI_REC_FAIL_TEXTURE_UPLOAD, 1, 1);  // the second level fails
    EXPECT_EQ(upload(2, nullptr, &g.t, &out), 0u);
    EXPECT_NE(out.find("): GL upload error\n"), std::string::npos) << out;
    rhi_record_fail(0, 0, 0);
    // Neither failure may leave a texture behind.
    EXPECT_EQ(rhi_record_live().textures, before.textures);
    EXPECT_EQ(capture_stdout([] { tex_override_stats(); }),
              "TEXOVR stats: 2 indexed, 0 used, 2 skipped, 0 budget-reduced, 0.0 MiB resident\n");
}

TEST_F(Overrides, KeyedUploadsFallBackToTheGameTexture) {
    put_dds("00000001.dds", 8, 8, 1);
    ASSERT_EQ(init(), 1);
    // Set after indexing and still effective, because the choice between blocks and decoded texels
    // is made at the upload: the override below arrives as 32 bytes.
    g_tex_s3tc = 1;
    game_tex g(8, 8);
    // Blocks of another pattern than the override file's, so that the comparisons below can tell
    // the game's blob from the replacement.
    fx_bytes blocks = fx_dds_levels(1, 8, 8, 1, 2);
    g.t.blob = (uint8_t*)malloc(blocks.size());
    memcpy(g.t.blob, blocks.data(), blocks.size());
    g.t.blob_bytes = (uint32_t)blocks.size();
    g.t.blob_format = 1;
    // Key 7 has no entry, so both calls fall back, each in its own way: the first uploads the RGB
    // planes, the second the compressed blob.
    rhi_handle a = upload_tex_keyed(7, "CARS", &g.t), b = upload_tpk_keyed(7, "CARS", &g.t);
    rhi_handle c = 0;
    capture_stdout([&] { c = upload_tpk_keyed(1, "CARS", &g.t); });
    // These handles did not come through upload(), so they are added by hand for TearDown to
    // destroy.
    made.insert(made.end(), {a, b, c});
    ASSERT_TRUE(a && b && c);
    uint64_t n = 0;
    rhi_record_texture_data(a, 0, 0, &n);
    EXPECT_EQ(n, 8u * 8 * 3);  // upload_tex: the RGB planes
    const uint8_t* px = rhi_record_texture_data(b, 0, 0, &n);
    ASSERT_EQ(n, blocks.size());  // upload_tpk_texture_to_gpu: the blob
    EXPECT_EQ(memcmp(px, blocks.data(), n), 0);
    px = rhi_record_texture_data(c, 0, 0, &n);
    ASSERT_EQ(n, 32u);
    EXPECT_NE(memcmp(px, blocks.data(), n), 0);  // the override's blocks
    tex_override_shutdown();
    // After the shutdown the index is empty and the key that worked a moment ago finds nothing.
    EXPECT_EQ(tex_override_upload(1, "CARS", &g.t), 0u);
    EXPECT_EQ(tex_override_count(), 0);
}

// ---- ImageMagick as the writer -------------------------------------------------

bool run(const std::string& cmd) { return system(cmd.c_str()) == 0; }

// A binary PPM/PAM source picture for convert.
void write_pam(const std::string& path, int w, int h, const fx_bytes& rgba) {
    // A text header followed by the raw bytes. PAM is used because the older PPM format has no
    // alpha channel.
    std::string head = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                       "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    fx_bytes b(head.begin(), head.end());
    b.insert(b.end(), rgba.begin(), rgba.end());
    ASSERT_TRUE(fx_write_file(path, b));
}

// Decodes a DDS file with Pillow through a helper script and a temporary file. Returns nothing if
// the script fails and fewer bytes if its output is short, so the caller must check the size
// before comparing.
fx_bytes pillow_rgba(const std::string& dds, size_t pixels) {
    const char* src = getenv("TARVEX_SOURCE_DIR");
    std::string out = dds + ".rgba";
    std::string cmd = std::string("/usr/bin/python3 ") + (src ? src : ".") + "/tests/dds_decode.py " + dds + " " + out;
    fx_bytes px;
    if (!run(cmd)) return px;
    if (FILE* f = fopen(out.c_str(), "rb")) {
        px.resize(pixels * 4);
        px.resize(fread(px.data(), 1, px.size(), f));
        fclose(f);
    }
    remove(out.c_str());
    return px;
}

TEST_F(Overrides, FilesWrittenByImageMagick) {
    ASSERT_TRUE(run("command -v /usr/bin/convert > /dev/null")) << "imagemagick is missing (scripts/setup)";
    struct {
        const char* define;
        uint32_t format;
        int pattern;
    } cases[] = {
        {"-define dds:compression=dxt1", TEXOVR_DXT1, 0},
        {"-define dds:compression=dxt5", TEXOVR_DXT5, 3},
        {"-define dds:compression=none", TEXOVR_BGRA, 3},
    };
    std::string src = dir + "/src.pam";
    const int W = 64, H = 32;
    for (size_t i = 0; i < 3; i++) {
        write_pam(src, W, H, fx_test_rgba(W, H, cases[i].pattern));
        char name[512];
        snprintf(name, sizeof name, "%s/sub/%08X_im.dds", dir.c_str(), 0x500u + (unsigned)i);
        // The folder must exist before convert runs, as convert does not create it.
        fx_mkdirs(dir + "/sub");
        ASSERT_TRUE(run("/usr/bin/convert " + src + " " + cases[i].define + " " + name));
    }
    remove(src.c_str());
    // Forces decoded uploads although S3TC is switched on next, because Pillow's reference is RGBA
    // and cannot be compared with blocks.
    setenv("TARVEX_TEX_OVERRIDES_CPU", "1", 1);
    g_tex_s3tc = 1;
    ASSERT_EQ(init(), 3);
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(cases[i].define);
        const tex_override_entry& e = tex_override_entries()[i];
        EXPECT_EQ(e.format, cases[i].format);
        EXPECT_EQ(e.width, W);
        EXPECT_EQ(e.height, H);
        EXPECT_EQ(e.level_count, fx_dds_full_chain(W, H));  // ImageMagick writes the whole chain
        game_tex g(W / 2, H / 2, 1, 0);  // a 2x override of a blended texture keeps alpha
        // A blended game texture refuses DXT1, so this row uses an opaque one.
        if (cases[i].format == TEXOVR_DXT1) g.t.draw_blend = 0;
        std::string path = e.path;
        rhi_handle t = upload(e.key, nullptr, &g.t);
        ASSERT_NE(t, 0u);
        uint64_t n = 0;
        const uint8_t* px = rhi_record_texture_data(t, 0, 0, &n);
        ASSERT_EQ(n, (uint64_t)W * H * 4);
        fx_bytes ref = pillow_rgba(path, (size_t)W * H);
        ASSERT_EQ(ref.size(), n);
        // The differing bytes are counted and checked once, so a wrong picture gives one failure
        // and not up to 8192.
        int diffs = 0;
        for (size_t p = 0; p < n; p++) {
            // The DXT1 override of an opaque texture is written opaque.
            uint8_t want = cases[i].format == TEXOVR_DXT1 && p % 4 == 3 ? 255 : ref[p];
            diffs += px[p] != want;
        }
        EXPECT_EQ(diffs, 0);
    }
}

}  // namespace

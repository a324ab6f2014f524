// PNG files from write_png, checked three ways: our own walk of the chunks
// with an inflate of the IDAT (zlib), Pillow's decoder, and pngcheck; then
// the failures a capture must report, and the frame read-back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fx_chunk.h"
#include "fx_texture.h"
#include "render/render.h"
#include "rhi/rhi_record.h"
#include "rhi_test_env.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

std::vector<uint8_t> read_all(const std::string& path) {
    std::vector<uint8_t> v;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return v;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + n);
    fclose(f);
    return v;
}

struct png_parts {
    std::string types;  // chunk types in order, space separated
    std::vector<uint8_t> ihdr, idat;
    bool crcs_ok = true;
};

png_parts walk(const std::vector<uint8_t>& f) {
    png_parts p;
    static const uint8_t sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (f.size() < 8 || memcmp(f.data(), sig, 8) != 0) return p;
    size_t at = 8;
    while (at + 12 <= f.size()) {
        uint32_t len = be32(&f[at]);
        if (at + 12 + len > f.size()) break;
        std::string type((const char*)&f[at + 4], 4);
        uint32_t crc = (uint32_t)crc32(0, &f[at + 4], 4 + len);
        if (crc != be32(&f[at + 8 + len])) p.crcs_ok = false;
        p.types += (p.types.empty() ? "" : " ") + type;
        std::vector<uint8_t> data(f.begin() + (long)at + 8, f.begin() + (long)at + 8 + len);
        if (type == "IHDR") p.ihdr = data;
        if (type == "IDAT") p.idat.insert(p.idat.end(), data.begin(), data.end());
        at += 12 + len;
    }
    if (at != f.size()) p.types += " (trailing)";
    return p;
}

std::vector<uint8_t> inflate_all(const std::vector<uint8_t>& z, size_t expect) {
    std::vector<uint8_t> out(expect + 16);
    uLongf n = (uLongf)out.size();
    if (uncompress(out.data(), &n, z.data(), (uLong)z.size()) != Z_OK) return {};
    out.resize(n);
    return out;
}

int run(const std::string& cmd) { return system((cmd + " >/dev/null 2>&1").c_str()); }

std::vector<uint8_t> rgb_of(const fx_bytes& rgba) {
    std::vector<uint8_t> rgb;
    rgb.reserve(rgba.size() / 4 * 3);
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i] + 3);
    return rgb;
}

// The filtered rows a PNG of these pixels holds: filter byte 0, then RGB.
std::vector<uint8_t> filtered_rows(const std::vector<uint8_t>& rgb, int w, int h) {
    std::vector<uint8_t> rows;
    rows.reserve((size_t)(3 * w + 1) * (size_t)h);
    for (int y = 0; y < h; y++) {
        rows.push_back(0);
        rows.insert(rows.end(), rgb.begin() + (long)y * w * 3, rgb.begin() + (long)(y + 1) * w * 3);
    }
    return rows;
}

int pillow_equal(const std::string& path, const std::string& raw, int w, int h) {
    const char* src = getenv("TARVEX_SOURCE_DIR");
    return run(std::string("/usr/bin/python3 ") + (src ? src : ".") + "/tests/png_check.py '" + path + "' '" + raw +
               "' " + std::to_string(w) + " " + std::to_string(h));
}

// Sync-flush markers (an empty stored block: 00 00 FF FF) in a stream; each
// cut between slices leaves one.
size_t sync_markers(const std::vector<uint8_t>& z) {
    size_t n = 0;
    for (size_t i = 0; i + 4 <= z.size(); i++)
        if (z[i] == 0 && z[i + 1] == 0 && z[i + 2] == 0xFF && z[i + 3] == 0xFF) n++;
    return n;
}

struct PngFiles : ::testing::Test {
    std::string dir;
    void SetUp() override { dir = fx_temp_dir("png"); }
    void TearDown() override { fx_remove_tree(dir); }
};

TEST_F(PngFiles, OneRedPixel) {
    const uint8_t red[3] = {255, 0, 0};
    std::string path = dir + "/red.png";
    ASSERT_EQ(write_png(path.c_str(), 1, 1, red), 1);
    png_parts p = walk(read_all(path));
    EXPECT_EQ(p.types, "IHDR IDAT IEND");
    EXPECT_TRUE(p.crcs_ok);
    const uint8_t ihdr[13] = {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0};
    ASSERT_EQ(p.ihdr.size(), 13u);
    EXPECT_EQ(0, memcmp(p.ihdr.data(), ihdr, 13));
    EXPECT_EQ(inflate_all(p.idat, 4), std::vector<uint8_t>({0x00, 0xFF, 0x00, 0x00}));
    EXPECT_EQ(run("pngcheck -q '" + path + "'"), 0);
    std::string raw = dir + "/red.rgb";
    fx_write_file(raw, red, 3);
    const char* src = getenv("TARVEX_SOURCE_DIR");
    EXPECT_EQ(run(std::string("/usr/bin/python3 ") + (src ? src : ".") + "/tests/png_check.py '" + path + "' '" +
                  raw + "' 1 1"),
              0);
    // The checks see damage: one flipped byte of compressed data.
    std::vector<uint8_t> bad = read_all(path);
    bad[8 + 25 + 8 + 2] ^= 0x40;
    fx_write_file(path, bad.data(), bad.size());
    EXPECT_FALSE(walk(bad).crcs_ok);
    EXPECT_NE(run("pngcheck -q '" + path + "'"), 0);
}

TEST_F(PngFiles, PicturesOfManySizesDecodeExactly) {
    const struct {
        int w, h;
        int pattern;
    } cases[] = {{3, 2, 2}, {17, 5, 0}, {64, 48, 1}, {1, 300, 3}, {333, 1, 2}, {257, 129, 2}};
    const char* src = getenv("TARVEX_SOURCE_DIR");
    for (auto& c : cases) {
        std::string name = std::to_string(c.w) + "x" + std::to_string(c.h);
        SCOPED_TRACE(name);
        fx_bytes rgba = fx_test_rgba(c.w, c.h, c.pattern, (uint32_t)c.w);
        std::vector<uint8_t> rgb;
        for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i] + 3);
        std::string path = dir + "/" + name + ".png", raw = dir + "/" + name + ".rgb";
        ASSERT_EQ(write_png(path.c_str(), c.w, c.h, rgb.data()), 1);
        png_parts p = walk(read_all(path));
        EXPECT_EQ(p.types, "IHDR IDAT IEND");
        EXPECT_TRUE(p.crcs_ok);
        ASSERT_EQ(p.ihdr.size(), 13u);
        EXPECT_EQ(be32(&p.ihdr[0]), (uint32_t)c.w);
        EXPECT_EQ(be32(&p.ihdr[4]), (uint32_t)c.h);
        std::vector<uint8_t> rows;
        for (int y = 0; y < c.h; y++) {
            rows.push_back(0);
            rows.insert(rows.end(), rgb.begin() + (long)y * c.w * 3, rgb.begin() + (long)(y + 1) * c.w * 3);
        }
        EXPECT_EQ(inflate_all(p.idat, rows.size()), rows);
        EXPECT_EQ(run("pngcheck -q '" + path + "'"), 0);
        fx_write_file(raw, rgb.data(), rgb.size());
        EXPECT_EQ(run(std::string("/usr/bin/python3 ") + (src ? src : ".") + "/tests/png_check.py '" + path + "' '" +
                      raw + "' " + std::to_string(c.w) + " " + std::to_string(c.h)),
                  0);
    }
}

// Around the sizes where the rows are cut into slices: the stream inflates to
// the same rows (zlib checks the Adler-32 of the whole), Pillow and pngcheck
// read it, a cut leaves a sync flush behind, and below two slices the stream
// is the one compress2 makes. Rows of 1024 bytes (341 pixels) and 4096 bytes
// (1365 pixels) put the image size on a slice boundary exactly.
TEST_F(PngFiles, SlicedStreamsDecodeExactly) {
    const int row1k = 341, row4k = 1365;
    ASSERT_EQ(3 * row1k + 1, 1024);
    ASSERT_EQ(3 * row4k + 1, 4096);
    const struct {
        int w, h, pattern;
        int slices;  // 1: one stream
    } cases[] = {
        {row1k, 2 * PNG_SLICE_MIN / 1024 - 1, 2, 1},
        {row1k, 2 * PNG_SLICE_MIN / 1024, 2, 2},
        {row1k, 2 * PNG_SLICE_MIN / 1024 + 1, 0, 2},
        {row1k, 3 * PNG_SLICE_MIN / 1024 - 1, 3, 2},
        {row1k, 3 * PNG_SLICE_MIN / 1024, 1, 3},
        {row4k, PNG_SLICES_MAX * PNG_SLICE_MIN / 4096, 2, PNG_SLICES_MAX},
        {row4k, PNG_SLICES_MAX * PNG_SLICE_MIN / 4096 + 1, 0, PNG_SLICES_MAX},
        {1000, 700, 2, 8},  // cuts fall inside rows and pixels
    };
    for (auto& c : cases) {
        std::string name = std::to_string(c.w) + "x" + std::to_string(c.h);
        SCOPED_TRACE(name);
        std::vector<uint8_t> rgb = rgb_of(fx_test_rgba(c.w, c.h, c.pattern, (uint32_t)c.h));
        std::vector<uint8_t> rows = filtered_rows(rgb, c.w, c.h);
        std::string path = dir + "/" + name + ".png", raw = dir + "/" + name + ".rgb";
        ASSERT_EQ(write_png(path.c_str(), c.w, c.h, rgb.data()), 1);
        png_parts p = walk(read_all(path));
        EXPECT_EQ(p.types, "IHDR IDAT IEND");
        EXPECT_TRUE(p.crcs_ok);
        ASSERT_GE(p.idat.size(), 6u);
        EXPECT_EQ(p.idat[0], 0x78);
        EXPECT_EQ(p.idat[1], 0xDA);
        EXPECT_TRUE(inflate_all(p.idat, rows.size()) == rows);
        if (c.slices == 1) {
            std::vector<uint8_t> one(compressBound((uLong)rows.size()));
            uLongf n = (uLongf)one.size();
            ASSERT_EQ(compress2(one.data(), &n, rows.data(), (uLong)rows.size(), 9), Z_OK);
            one.resize(n);
            EXPECT_TRUE(p.idat == one);
        } else {
            EXPECT_GE(sync_markers(p.idat), (size_t)c.slices - 1);
        }
        EXPECT_EQ(run("pngcheck -q '" + path + "'"), 0);
        fx_write_file(raw, rgb.data(), rgb.size());
        EXPECT_EQ(pillow_equal(path, raw, c.w, c.h), 0);
    }
}

// Every row the same noise: each slice finds its first row in the window
// before it, so the cuts cost far less than the noise once a slice would.
TEST_F(PngFiles, SlicesSeeTheRowsBeforeThem) {
    const int w = 1365, h = PNG_SLICES_MAX * PNG_SLICE_MIN / 4096;
    fx_bytes noise = fx_random_bytes((size_t)w * 3, 11);
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; y++) rgb.insert(rgb.end(), noise.begin(), noise.end());
    std::string path = dir + "/rows.png", raw = dir + "/rows.rgb";
    ASSERT_EQ(write_png(path.c_str(), w, h, rgb.data()), 1);
    png_parts p = walk(read_all(path));
    std::vector<uint8_t> rows = filtered_rows(rgb, w, h);
    EXPECT_TRUE(inflate_all(p.idat, rows.size()) == rows);
    EXPECT_GE(sync_markers(p.idat), (size_t)PNG_SLICES_MAX - 1);
    std::vector<uint8_t> one(compressBound((uLong)rows.size()));
    uLongf one_len = (uLongf)one.size();
    ASSERT_EQ(compress2(one.data(), &one_len, rows.data(), (uLong)rows.size(), 9), Z_OK);
    EXPECT_LT(p.idat.size(), one_len + noise.size()) << "one stream: " << one_len;
    fx_write_file(raw, rgb.data(), rgb.size());
    EXPECT_EQ(pillow_equal(path, raw, w, h), 0);
}

// A capture that could not be written reports it: 0, and no file where it
// could not be made.
TEST_F(PngFiles, FailuresReturnZero) {
    const uint8_t px[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::string missing = dir + "/no/such/folder/x.png";
    EXPECT_EQ(write_png(missing.c_str(), 2, 2, px), 0);
    struct stat st;
    EXPECT_NE(stat(missing.c_str(), &st), 0);
    EXPECT_EQ(write_png(dir.c_str(), 2, 2, px), 0);  // a folder
    std::string ok = dir + "/ok.png";
    EXPECT_EQ(write_png(ok.c_str(), 0, 2, px), 0);
    EXPECT_EQ(write_png(ok.c_str(), 2, -1, px), 0);
    EXPECT_EQ(write_png(ok.c_str(), 2, 2, nullptr), 0);
    EXPECT_EQ(write_png(nullptr, 2, 2, px), 0);
    EXPECT_NE(stat(ok.c_str(), &st), 0);
    // A full disk: the bytes cannot be flushed.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(write_png("/dev/full", 2, 2, px), 0);
    }
    // The same for a frame large enough to be cut into slices.
    const int w = 1000, h = 700;
    std::vector<uint8_t> big = rgb_of(fx_test_rgba(w, h, 2, 3));
    EXPECT_EQ(write_png(missing.c_str(), w, h, big.data()), 0);
    EXPECT_NE(stat(missing.c_str(), &st), 0);
    EXPECT_EQ(write_png(dir.c_str(), w, h, big.data()), 0);
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(write_png("/dev/full", w, h, big.data()), 0);
    }
}

TEST(FrameReadBack, ReadsTheMainFrameAsRgbRows) {
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    const float c[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    ASSERT_EQ(rhi_cmd_clear_main(c, 1.0f), RHI_OK);
    std::vector<uint8_t> px((size_t)RHI_TEST_W * RHI_TEST_H * 3, 7);
    EXPECT_EQ(render_read_rgb(RHI_TEST_W, RHI_TEST_H, px.data()), 1);
    for (size_t i = 0; i < px.size(); i += 3) {
        EXPECT_EQ(px[i], 255);
        EXPECT_EQ(px[i + 1], 128);
        EXPECT_EQ(px[i + 2], 0);
    }
    EXPECT_EQ(render_read_rgb(RHI_TEST_W + 1, RHI_TEST_H, px.data()), 0);
    EXPECT_EQ(render_read_rgb(0, 1, px.data()), 0);
    EXPECT_EQ(render_read_rgb(1, 1, nullptr), 0);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
    EXPECT_EQ(render_read_rgb(1, 1, px.data()), 0);  // outside a frame
}

}  // namespace

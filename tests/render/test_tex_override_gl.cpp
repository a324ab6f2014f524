// Texture overrides on llvmpipe: a DDS file named after a texture key of the
// sample data (written by ImageMagick) replaces that texture in a captured
// frame, on the S3TC path and on the CPU path, and the run prints its
// "TEXOVR" lines; without the file the game's own texture shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/kz_texture.h"
#include "data/resource.h"
#include "fx_chunk.h"
#include "fx_registry.h"
#include "fx_texture.h"
#include "render/render.h"
#include "render/tex_override.h"
#include "rhi_test_env.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

const int W = RHI_TEST_W, H = RHI_TEST_H;

struct Sample : ::testing::Test {
    static std::string dir;
    static void SetUpTestSuite() {
        dir = fx_temp_dir("texovr-gl");
        ASSERT_TRUE(fx_sample_data_write(dir + "/data"));
    }
    static void TearDownTestSuite() { fx_remove_tree(dir); }
    void TearDown() override {
        tex_override_shutdown();
        unsetenv("TARVEX_TEX_OVERRIDES_CPU");
        g_tex_s3tc = 0;
    }
};
std::string Sample::dir;

// The sample road texture, decoded from the region bundle as the world does.
bool sample_texture(const std::string& data, const char* name, decoded_texture* out) {
    int32_t len = 0;
    uint8_t* bundle = kz_read_file((data + "/TRACKS/STREAML4RA.BUN").c_str(), &len);
    if (!bundle) return false;
    tpk_index idx{};
    kz_tpk_open(&idx, bundle, len);
    int ok = kz_tpk_decode(bundle, len, idx.entries, idx.count, fx_tex_key(name), out);
    free(idx.entries);
    free(bundle);
    return ok == 1;
}

// The texture over the left half of the frame, the right half left at the
// clear colour; the frame read back, and written to a PNG as a capture.
std::vector<uint8_t> capture(rhi_handle tex, const std::string& png) {
    static scene_program prog;
    static gpumesh quad;
    if (!prog.shader) {
        render_program(&prog);
        make_quad(&quad);
    }
    KZ9Params saved = *prog.params;
    KZ9Params* p = prog.params;
    const float m[16] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, -0.01f, 0, -1, -1, 0, 1};  // x 0..2 over the frame
    memcpy(p->uMVP, m, sizeof m);
    p->uEmissiveTex = 1;
    p->uUseTex = 1;
    p->uColor[0] = p->uColor[1] = p->uColor[2] = 1;
    p->uAlpha = 1;
    std::vector<uint8_t> px((size_t)W * H * 3);
    EXPECT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    EXPECT_EQ(rhi_cmd_clear_main(grey, 1.0f), RHI_OK);
    rhi_cmd_bind_pipeline(render_overlay_pipelines(&prog)[0]);
    rhi_cmd_bind_texture(0, tex);
    render_draw_gpumesh(&quad);
    EXPECT_EQ(render_read_rgb(W, H, px.data()), 1);
    rhi_frame_end();
    EXPECT_EQ(write_png(png.c_str(), W, H, px.data()), 1);
    *prog.params = saved;
    return px;
}

int pixels_equal(const std::vector<uint8_t>& px, int x0, int x1, const uint8_t rgb[3], int tol) {
    int n = 0;
    for (int y = 0; y < H; y++)
        for (int x = x0; x < x1; x++) {
            const uint8_t* g = &px[((size_t)y * W + x) * 3];
            n += abs(g[0] - rgb[0]) <= tol && abs(g[1] - rgb[1]) <= tol && abs(g[2] - rgb[2]) <= tol;
        }
    return n;
}

TEST_F(Sample, OverrideNamedAfterASampleKeyReplacesItInACapture) {
    decoded_texture road{};
    ASSERT_TRUE(sample_texture(dir + "/data", "SAMPLE_ROAD_ASPHALT", &road));
    struct free_road {
        decoded_texture* t;
        ~free_road() { fx_tex_free(t); }
    } road_guard{&road};
    ASSERT_EQ(road.width, 64u);
    uint32_t key = fx_tex_key("SAMPLE_ROAD_ASPHALT");

    // A 128 x 128 magenta override, twice the game texture's size, written by
    // ImageMagick with its whole mip chain (magenta is exact in RGB565).
    std::string folder = dir + "/overrides";
    ASSERT_TRUE(fx_mkdirs(folder + "/roads"));
    char name[512];
    snprintf(name, sizeof name, "%s/roads/%08X_magenta.dds", folder.c_str(), key);
    std::string cmd = std::string("/usr/bin/convert -size 128x128 xc:'#FF00FF' -define dds:compression=dxt1 ") + name;
    ASSERT_EQ(system(cmd.c_str()), 0) << "imagemagick is missing (scripts/setup)";
    const uint8_t magenta[3] = {255, 0, 255}, grey[3] = {128, 128, 128};

    for (int cpu = 0; cpu < 2; cpu++) {
        SCOPED_TRACE(cpu ? "CPU path" : "S3TC path");
        g_tex_s3tc = rhi_caps()->bc1;
        if (cpu) setenv("TARVEX_TEX_OVERRIDES_CPU", "1", 1);
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(tex_override_init(folder.c_str(), 0), 1);
        rhi_handle tex = upload_tpk_keyed(key, "STREAML4RA", &road);
        fflush(stdout);
        std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_NE(tex, 0u);
        std::string want = "TEXOVR 1 override(s) indexed from " + folder + " (" +
                           (cpu || !g_tex_s3tc ? "CPU-decoded" : "S3TC") + " upload, budget 1536 MiB, max 4096)\n";
        EXPECT_NE(out.find(want), std::string::npos) << out;
        char hex[9];
        snprintf(hex, sizeof hex, "%08X", key);
        want = std::string("TEXOVR use ") + hex + " pack STREAML4RA 128x128 (orig 64x64, x2) " + name + "\n";
        EXPECT_NE(out.find(want), std::string::npos) << out;

        std::vector<uint8_t> px = capture(tex, dir + "/shot" + std::to_string(cpu) + ".png");
        EXPECT_EQ(pixels_equal(px, 0, W / 2, magenta, 1), W / 2 * H);
        EXPECT_EQ(pixels_equal(px, W / 2, W, grey, 1), W / 2 * H);
        ::testing::internal::CaptureStdout();
        tex_override_stats();
        fflush(stdout);
        out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind("TEXOVR stats: 1 indexed, 1 used, 0 skipped, 0 budget-reduced, ", 0), 0u) << out;
        rhi_texture_destroy(tex);
        tex_override_shutdown();
    }

    // Without overrides the capture shows the game's road.
    rhi_handle tex = upload_tpk_keyed(key, "STREAML4RA", &road);
    ASSERT_NE(tex, 0u);
    std::vector<uint8_t> px = capture(tex, dir + "/shot_plain.png");
    EXPECT_EQ(pixels_equal(px, 0, W / 2, magenta, 60), 0);
    EXPECT_EQ(pixels_equal(px, W / 2, W, grey, 1), W / 2 * H);
    rhi_texture_destroy(tex);
}

// The override folder of the sample data: its two usable files replace the
// sample road and sign, the third is refused while indexing.
TEST_F(Sample, SampleOverrideFolder) {
    std::string folder = dir + "/data/OVERRIDES";
    ::testing::internal::CaptureStdout();
    int n = tex_override_init(folder.c_str(), 0);
    decoded_texture road{}, sign{};
    ASSERT_TRUE(sample_texture(dir + "/data", "SAMPLE_ROAD_ASPHALT", &road));
    ASSERT_TRUE(sample_texture(dir + "/data", "SAMPLE_SIGN_ALPHA", &sign));
    rhi_handle a = upload_tpk_keyed(fx_tex_key("SAMPLE_ROAD_ASPHALT"), "STREAML4RA", &road);
    rhi_handle b = upload_tpk_keyed(fx_tex_key("SAMPLE_SIGN_ALPHA"), "STREAML4RA", &sign);
    fflush(stdout);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(n, 2);
    char key[9];
    snprintf(key, sizeof key, "%08X", fx_tex_key("SAMPLE_TERRAIN_GRASS"));
    EXPECT_NE(out.find("TEXOVR skip " + folder + "/" + key + "_wide.dds: not power of two\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" pack STREAML4RA 128x128 (orig 64x64, x2) "), std::string::npos) << out;
    EXPECT_NE(out.find(" pack STREAML4RA 16x16 (orig 16x16, x1) "), std::string::npos) << out;
    EXPECT_TRUE(a && b);
    rhi_texture_destroy(a);
    rhi_texture_destroy(b);
    fx_tex_free(&road);
    fx_tex_free(&sign);
}

}  // namespace

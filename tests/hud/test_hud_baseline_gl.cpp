// The baseline HUD's frame on llvmpipe: sprites read back at their places,
// textured from the packs or untextured in their colour, blended over what
// the frame held.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fx_chunk.h"
#include "fx_texture.h"
#include "hud/hud_baseline.h"
#include "render/render.h"
#include "rhi/rhi.h"
#include "rhi_test_env.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

const int W = RHI_TEST_W, H = RHI_TEST_H;

fx_tex flat_dxt1(int entry, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    fx_bytes px;
    for (int i = 0; i < w * h; i++) px.insert(px.end(), {r, g, b, 255});
    fx_tex t = fx_tex_from_rgba(HUD_BASELINE_NAMES[entry], KZ_TEX_FMT_DXT1, w, h, px, false);
    t.key = HUD_BASELINE_KEYS[entry];
    return t;
}

// The pixel of a normalised device point, RGB rows top first.
const uint8_t* at_ndc(const std::vector<uint8_t>& px, float x, float y) {
    int col = (int)floorf((x + 1) * 0.5f * W), row_up = (int)floorf((y + 1) * 0.5f * H);
    EXPECT_TRUE(col >= 0 && col < W && row_up >= 0 && row_up < H) << x << ", " << y;
    col = col < 0 ? 0 : col >= W ? W - 1 : col;
    row_up = row_up < 0 ? 0 : row_up >= H ? H - 1 : row_up;
    return &px[((size_t)(H - 1 - row_up) * W + col) * 3];
}

void expect_rgb(const uint8_t* got, int r, int g, int b, int tol, const char* what) {
    EXPECT_NEAR(got[0], r, tol) << what;
    EXPECT_NEAR(got[1], g, tol) << what;
    EXPECT_NEAR(got[2], b, tol) << what;
}

TEST(HudBaselineGl, PhoneWidgetSpritesAtTheirPlaces) {
    const std::string root = fx_temp_dir("hud_baseline_gl");
    fx_mkdirs(root + "/GLOBAL");
    fx_bytes file(32, 0);
    // A red backing (the packs' DXT1 red is exact) and a green phone icon.
    fx_tpk_indexed(&file, "HUD_TEXTURES",
                   {flat_dxt1(HB_ENGAGE_BACKING, 16, 8, 255, 0, 0), flat_dxt1(HB_ENGAGE_PHONE_ICON, 8, 8, 0, 255, 0)});
    ASSERT_EQ(fx_write_file(root + "/" + HUD_PACKS[2], file), 1);
    ::testing::internal::CaptureStdout();
    hud_baseline_state* s = hud_baseline_init(root.c_str());
    ::testing::internal::GetCapturedStdout();
    fx_remove_tree(root);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->tex[HB_ENGAGE_BACKING].texture, 0u);

    scene_program prog;
    render_program(&prog);
    ASSERT_NE(prog.shader, 0u);
    gpumesh quad;
    make_quad(&quad);
    hud_frame_input in;
    memset(&in, 0, sizeof in);
    in.preview_widgets = 1;

    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    const float black[4] = {0, 0, 0, 1};
    ASSERT_EQ(rhi_cmd_clear_main(black, 1.0f), RHI_OK);
    hud_baseline_draw(s, &prog, &quad, &in, W, H);
    std::vector<uint8_t> px((size_t)W * H * 3);
    ASSERT_EQ(render_read_rgb(W, H, px.data()), 1);
    rhi_frame_end();

    const float a = (float)W / H;
    float x, y;
    hud_baseline_place_fit(0, W, H, -1, 1, 0.3f, -0.13f, &x, &y);
    // The backing's left part: its texture at alpha 0.8 over black.
    expect_rgb(at_ndc(px, x - 0.19f / a, y), 204, 0, 0, 6, "backing");
    // The logo is missing: a white quad at alpha 0.95 over the backing.
    expect_rgb(at_ndc(px, x, y + 0.025f), 252, 242, 242, 6, "untextured logo");
    // The icon, at alpha 1.
    expect_rgb(at_ndc(px, x + 0.19f, y + 0.06f), 0, 255, 0, 6, "icon");
    // Outside the widget the frame is untouched.
    expect_rgb(at_ndc(px, 0.5f, -0.5f), 0, 0, 0, 0, "outside");

    for (rhi_handle bh : {quad.vertex_buffer, quad.normal_buffer, quad.color_buffer, quad.index_buffer})
        rhi_buffer_destroy(bh);
    hud_baseline_free(&s);
}

}  // namespace

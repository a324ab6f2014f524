// The package HUD on a real device, shared by the suites of both rendering
// backends: creation makes the "hud" program with its pipelines and buffers,
// and one quad drawn through them shows the art times the tint, cut by the
// dial clip.
//
// The including suite opens the device (a gtest environment), defines
// hud_gpu_after_case() and links the sample data steps.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fx_registry.h"
#include "hud/hud.h"
#include "hud_folder.h"
#include "render/render.h"
#include "rhi/rhi.h"
#include "rhi_test_env.h"

void hud_gpu_after_case();

namespace hud_gpu_cases {

struct made_hud {
    hud_state* h = nullptr;
    std::string err;
    made_hud() {
        std::string root = hud_folder_new("hud_gpu");
        err = rhi_capture_stderr([&] { h = hud_init(root.c_str()); });
    }
    ~made_hud() { hud_free(&h); }
};

TEST(HudGpu, CreationMakesTheProgramAndItsObjects) {
    {
        made_hud m;
        ASSERT_NE(m.h, nullptr);
        EXPECT_NE(m.h->shader, 0u);
        ASSERT_NE(m.h->params, nullptr);
        EXPECT_EQ(m.h->params->art, HUD_UNIT_ART);
        EXPECT_EQ(m.h->params->silhouette, HUD_UNIT_SILHOUETTE);
        EXPECT_NE(m.h->quad_pipeline, 0u);
        EXPECT_NE(m.h->line_pipeline, 0u);
        EXPECT_NE(m.h->vertex_buffer, 0u);
        EXPECT_NE(m.h->quad_index_buffer, 0u);
        EXPECT_NE(m.h->line_index_buffer, 0u);
        EXPECT_EQ(m.err.find("HUD shader unavailable"), std::string::npos) << m.err;
        EXPECT_EQ(m.err.find("HUD pipeline setup failed"), std::string::npos) << m.err;
    }
    hud_gpu_after_case();
}

struct vertex {
    float x, y, u, v, cu, cv;
};

// A full-screen quad of a white texture, tinted, with the dial clip given;
// returns the frame as RGBA rows from the top.
std::vector<uint8_t> draw_quad(hud_state* h, const float tint[4], const float dial[4]) {
    // Uploaded the way the HUD uploads its art.
    uint8_t rgb[2 * 2 * 3], alpha[2 * 2];
    memset(rgb, 255, sizeof rgb);
    memset(alpha, 255, sizeof alpha);
    decoded_texture white = {};
    white.width = white.height = 2;
    white.rgb = rgb;
    white.alpha = alpha;
    rhi_handle tex = upload_tex(&white);
    EXPECT_NE(tex, 0u);
    EXPECT_EQ(render_texture_clamp_linear(tex), RHI_OK);
    std::vector<uint8_t> px((size_t)RHI_TEST_W * RHI_TEST_H * 4);
    EXPECT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    const float clear[4] = {0, 0, 1, 1};
    EXPECT_EQ(rhi_cmd_clear_main(clear, 1.0f), RHI_OK);
    rhi_cmd_set_viewport(0, 0, RHI_TEST_W, RHI_TEST_H);
    const vertex quad[4] = {{-1, -1, 0, 0, 0, 0}, {1, -1, 1, 0, 1, 0}, {1, 1, 1, 1, 1, 1}, {-1, 1, 0, 1, 0, 1}};
    EXPECT_EQ(rhi_buffer_update(h->vertex_buffer, 0, sizeof quad, quad), RHI_OK);
    memcpy(h->params->tint, tint, sizeof h->params->tint);
    memcpy(h->params->dialClip, dial, sizeof h->params->dialClip);
    h->params->halfSize[0] = (float)RHI_TEST_W / 2;
    h->params->halfSize[1] = (float)RHI_TEST_H / 2;
    h->params->roads = 0;
    rhi_cmd_bind_pipeline(h->quad_pipeline);
    rhi_cmd_bind_vertex_buffer(0, h->vertex_buffer, 0);
    rhi_cmd_bind_index_buffer(h->quad_index_buffer);
    rhi_cmd_bind_texture(HUD_UNIT_ART, tex);
    rhi_cmd_draw_indexed(HUD_QUAD_INDICES, 0);
    EXPECT_EQ(rhi_read_pixels(0, 0, RHI_TEST_W, RHI_TEST_H, RHI_FORMAT_RGBA8, px.data(), 0), RHI_OK);
    EXPECT_EQ(rhi_frame_end(), RHI_OK);
    rhi_texture_destroy(tex);
    return px;
}

const uint8_t* at(const std::vector<uint8_t>& px, int x, int y) { return &px[((size_t)y * RHI_TEST_W + x) * 4]; }

// Angles run from straight down through the left: keeping up to pi keeps
// the left half of a dial centred on the screen, keeping from pi the right.
TEST(HudGpu, QuadShowsTheTintedArtCutByTheDial) {
    {
        made_hud m;
        ASSERT_NE(m.h->params, nullptr);
        const float tint[4] = {1, 0.5f, 0, 1};
        const float none[4] = {0, 0, 0, 0}, up_to[4] = {0, 0, (float)M_PI, 1}, from[4] = {0, 0, (float)M_PI, 2};
        struct row {
            const char* what;
            const float* dial;
            bool left, right;
        };
        const row rows[] = {
            {"no clip", none, true, true}, {"mode 1", up_to, true, false}, {"mode 2", from, false, true}};
        for (const row& r : rows) {
            SCOPED_TRACE(r.what);
            std::vector<uint8_t> px = draw_quad(m.h, tint, r.dial);
            for (int y : {4, RHI_TEST_H / 2 + 3, RHI_TEST_H - 5}) {
                const uint8_t* l = at(px, 6, y);
                const uint8_t* rt = at(px, RHI_TEST_W - 7, y);
                EXPECT_EQ(l[0], r.left ? 255 : 0) << "left, row " << y;
                EXPECT_NEAR(l[1], r.left ? 128 : 0, 1);
                EXPECT_EQ(l[2], r.left ? 0 : 255);
                EXPECT_EQ(rt[0], r.right ? 255 : 0) << "right, row " << y;
                EXPECT_EQ(rt[2], r.right ? 0 : 255);
            }
        }
    }
    hud_gpu_after_case();
}

// The sample data: every file, font, texture and layout found, uploaded
// and drawn from without a message.
TEST(HudGpu, SampleDataLeavesNothingMissing) {
    {
        std::string dir = fx_temp_dir("hud_gpu_sample");
        ASSERT_TRUE(fx_sample_data_write(dir));
        hud_state* h = nullptr;
        testing::internal::CaptureStdout();
        std::string err = rhi_capture_stderr([&] { h = hud_init(dir.c_str()); });
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(h, nullptr);
        EXPECT_STREQ(hud_missing(h), "");
        EXPECT_EQ(err, "");
        EXPECT_NE(out.find("player HUD: TACH_NOS_ALPHA         centre ("), std::string::npos) << out;
        for (int l = HUD_LAYOUT_COUNT - 1; l >= 0; l--) EXPECT_EQ(load_layout(h, l), 1) << l;
        uint32_t a[HUD_AUDIT_COUNT];
        hud_audit(h, a);
        EXPECT_GT(a[HUD_AUDIT_OBJECTS], 0u);
        EXPECT_EQ(a[HUD_AUDIT_FONT_TEXTURES], a[HUD_AUDIT_FONTS]);
        EXPECT_EQ(a[HUD_AUDIT_GAUGE_TEXTS], 1u);
        EXPECT_EQ(a[HUD_AUDIT_MAP_PARTS], 1u);
        EXPECT_EQ(a[HUD_AUDIT_CITY_VALID], 1u);
        EXPECT_STREQ(hud_missing(h), "");
        hud_free(&h);
    }
    hud_gpu_after_case();
}

}  // namespace hud_gpu_cases

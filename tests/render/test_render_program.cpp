// The scene program and the debug text, on the recording backend: the
// block's defaults, and which quads a text draws.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/render.h"
#include "rhi/rhi_record.h"
#include "rhi_test_env.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

scene_program& main_program() {
    static scene_program p = [] {
        scene_program s;
        render_program(&s);
        return s;
    }();
    return p;
}

TEST(RenderProgram, CreatesKz9WithItsDefaults) {
    scene_program& p = main_program();
    ASSERT_NE(p.shader, 0u);
    EXPECT_STREQ(rhi_record_shader_label(p.shader), "kz9");
    EXPECT_EQ(p.native_program, rhi_shader_native_program(p.shader));
    ASSERT_EQ((void*)p.params, rhi_shader_params(p.shader, 0));
    const KZ9Params* k = p.params;
    EXPECT_EQ(0, memcmp(k->uModel, render_identity, sizeof(k->uModel)));
    const float light[3] = {0.4f, 0.7f, 0.6f}, fog[3] = {0.06f, 0.07f, 0.11f};
    EXPECT_EQ(0, memcmp(k->uLight, light, sizeof light));
    EXPECT_EQ(0, memcmp(k->uFogColor, fog, sizeof fog));
    EXPECT_EQ(k->uFogDensity, 0.0f);
    EXPECT_EQ(k->uAlpha, 1.0f);
    EXPECT_EQ(k->uGloss, 20.0f);
    EXPECT_EQ(k->uEnvCube, 5);
    EXPECT_EQ(k->uReflectionColor, 3);
    EXPECT_EQ(k->uReflectionDepth, 4);
    EXPECT_EQ(k->uHeadShadowMap0, 0);
    EXPECT_EQ(k->uHeadShadowMap1, 0);
    // Everything else stays as the backend made it: zero, ambient and diffuse
    // included, until the driver sets them.
    KZ9Params want{};
    memcpy(want.uModel, render_identity, sizeof want.uModel);
    memcpy(want.uLight, light, sizeof light);
    memcpy(want.uFogColor, fog, sizeof fog);
    want.uAlpha = 1.0f;
    want.uGloss = 20.0f;
    want.uEnvCube = 5;
    want.uReflectionColor = 3;
    want.uReflectionDepth = 4;
    EXPECT_EQ(0, memcmp(k, &want, sizeof want));
}

TEST(RenderProgram, ModelMatrixOrIdentity) {
    scene_program& p = main_program();
    float m[16];
    for (int i = 0; i < 16; i++) m[i] = (float)i;
    render_model(&p, m);
    EXPECT_EQ(0, memcmp(p.params->uModel, m, sizeof m));
    render_model(&p, nullptr);
    EXPECT_EQ(0, memcmp(p.params->uModel, render_identity, sizeof m));
}

// A program whose shader cannot be made still has a block to write: the
// scratch block, holding the defaults.
TEST(RenderProgram, FailedShaderWritesDefaultsToTheScratchBlock) {
    rhi_record_counts before = rhi_record_live();
    uint32_t slots_full = 0;
    std::vector<rhi_handle> hog;
    // Fill the shader slots so creation fails.
    for (;;) {
        const char* vs = "v";
        rhi_shader_desc sd = {vs, vs, nullptr, 0, "hog", nullptr, 0};
        std::string err = rhi_capture_stderr([&] { hog.push_back(rhi_shader_create(&sd)); });
        if (!hog.back()) {
            hog.pop_back();
            slots_full = 1;
            break;
        }
    }
    ASSERT_TRUE(slots_full);
    scene_program p;
    std::string err = rhi_capture_stderr([&] { render_program(&p); });
    EXPECT_EQ(p.shader, 0u);
    EXPECT_EQ(p.native_program, 0u);
    ASSERT_NE(p.params, nullptr);
    EXPECT_EQ(p.params->uGloss, 20.0f);
    EXPECT_EQ(p.params->uEnvCube, 5);
    EXPECT_NE(err.find("rhi: shader_create: out of handles"), std::string::npos) << err;
    for (rhi_handle h : hog) rhi_shader_destroy(h);
    EXPECT_EQ(rhi_record_live().shaders, before.shaders);
}

// ---- debug text ----------------------------------------------------------------

TEST(DebugText, FontTableAndGlyphs) {
    struct {
        char c;
        uint8_t rows[5];
    } cases[] = {
        {'0', {7, 5, 5, 5, 7}}, {'1', {2, 2, 2, 2, 2}}, {'4', {5, 5, 7, 1, 1}}, {'9', {7, 5, 7, 1, 7}},
        {'A', {7, 5, 7, 5, 5}}, {'J', {1, 1, 1, 5, 7}}, {'Q', {7, 5, 5, 7, 1}}, {'W', {5, 5, 7, 7, 5}},
        {'Z', {7, 1, 2, 4, 7}}, {'_', {0, 0, 0, 0, 7}}, {'-', {0, 0, 7, 0, 0}}, {'/', {1, 1, 2, 4, 4}},
        {' ', {0, 0, 0, 0, 0}}, {'a', {0, 0, 0, 0, 0}}, {'.', {0, 0, 0, 0, 0}},
    };
    for (auto& c : cases) EXPECT_EQ(0, memcmp(FONT3x5[font3x5_glyph(c.c)], c.rows, 5)) << c.c;
    EXPECT_EQ(font3x5_glyph('0'), 1);
    EXPECT_EQ(font3x5_glyph('A'), 11);
    EXPECT_EQ(font3x5_glyph('/'), 39);
    EXPECT_EQ(text_width("", 3.0f), 0.0f);
    EXPECT_EQ(text_width("AB", 2.0f), 16.0f);
    EXPECT_EQ(text_width(nullptr, 2.0f), 0.0f);
}

// The quads a text draws: their uMVP matrices, in order.
std::vector<std::vector<float>> text_quads(const char* text, float x, float y, float w, float h) {
    scene_program& p = main_program();
    gpumesh quad;
    make_quad(&quad);
    rhi_cmd_bind_pipeline(render_overlay_pipelines(&p)[0]);
    rhi_record_clear_log();
    EXPECT_EQ(draw_text(&quad, &p, text, x, y, w, h), 0);
    std::vector<std::vector<float>> out;
    for (uint32_t i = 0; i < rhi_record_draw_count(); i++) {
        const rhi_record_draw* d = rhi_record_draw_at(i);
        EXPECT_EQ(d->vertex_buffers[0], quad.vertex_buffer);
        EXPECT_EQ(d->index_buffer, quad.index_buffer);
        EXPECT_EQ(d->count, 6u);
        const float* m = (const float*)(const void*)rhi_record_draw_params(i, 0);
        out.emplace_back(m, m + 16);
    }
    free_scene_gpu(nullptr, 0);  // null is ignored
    rhi_buffer_destroy(quad.vertex_buffer);
    rhi_buffer_destroy(quad.normal_buffer);
    rhi_buffer_destroy(quad.index_buffer);
    return out;
}

TEST(DebugText, OneLitCellPerQuadAt85Percent) {
    // "1" lights the middle column of all five rows.
    auto q = text_quads("1", 0.1f, 0.5f, 0.02f, 0.03f);
    ASSERT_EQ(q.size(), 5u);
    for (int r = 0; r < 5; r++) {
        EXPECT_FLOAT_EQ(q[r][0], 0.85f * 0.02f);
        EXPECT_FLOAT_EQ(q[r][5], 0.85f * 0.03f);
        EXPECT_FLOAT_EQ(q[r][10], 1.0f);
        EXPECT_FLOAT_EQ(q[r][15], 1.0f);
        EXPECT_FLOAT_EQ(q[r][12], 0.1f + 1 * 0.02f);
        EXPECT_FLOAT_EQ(q[r][13], 0.5f - r * 0.03f);
    }
    // Lower case and spaces draw nothing but advance four cells: the "7"
    // after them starts 4 cells per character further right.
    auto q2 = text_quads("a 7", 0.0f, 0.0f, 1.0f, 1.0f);
    ASSERT_EQ(q2.size(), 7u);  // "7": rows 7 1 2 2 2, three cells then one per row
    const float want[7][2] = {{8, 0}, {9, 0}, {10, 0}, {10, -1}, {9, -2}, {9, -3}, {9, -4}};
    for (int i = 0; i < 7; i++) {
        EXPECT_FLOAT_EQ(q2[i][12], want[i][0]) << i;
        EXPECT_FLOAT_EQ(q2[i][13], want[i][1]) << i;
    }
    // The block keeps the last cell's matrix.
    EXPECT_EQ(0, memcmp(main_program().params->uMVP, q2.back().data(), 64));
    EXPECT_TRUE(text_quads("abc ;", 0, 0, 1, 1).empty());
}

}  // namespace

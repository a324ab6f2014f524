// The scene renderer on llvmpipe: uploaded scene meshes and world batches
// drawn with their textures and read back from the main frame, texture
// levels and samplers as the driver holds them (mip chains, S3TC levels kept
// compressed), a frame captured to PNG, and shaders built from a prefix and
// a counted source.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/kz_texture.h"
#include "fx_chunk.h"
#include "fx_meshes.h"
#include "fx_render.h"
#include "fx_texture.h"
#include "render/render.h"
#include "rhi/rhi.h"
#include "rhi/rhi_gl.h"
#include "rhi/rhi_gl_state.h"
#include "rhi_gl_check.h"
#include "rhi_test_env.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

const int W = RHI_TEST_W, H = RHI_TEST_H;

scene_program& prog() {
    static scene_program p = [] {
        scene_program s;
        render_program(&s);
        return s;
    }();
    return p;
}

// uMVP maps world (x0, y0)-(x1, y1) onto the whole frame; unlit texture x
// colour, so pixels are texel colours.
void ortho_emissive(KZ9Params* p, float x0, float y0, float x1, float y1) {
    const float m[16] = {2 / (x1 - x0), 0, 0, 0, 0, 2 / (y1 - y0), 0, 0, 0, 0, -0.01f, 0,
                         -(x1 + x0) / (x1 - x0), -(y1 + y0) / (y1 - y0), 0, 1};
    memcpy(p->uMVP, m, sizeof m);
    p->uEmissiveTex = 1;
    p->uUseTex = 1;
    p->uColor[0] = p->uColor[1] = p->uColor[2] = 1;
    p->uAlpha = 1;
}

struct TexGuard {
    decoded_texture t{};
    ~TexGuard() { fx_tex_free(&t); }
};

// A decoded texture of w x h from RGBA bytes (alpha kept when keep_alpha).
void decoded_from_rgba(decoded_texture* t, const fx_bytes& rgba, uint32_t w, uint32_t h, bool keep_alpha) {
    memset(t, 0, sizeof(*t));
    t->width = w;
    t->height = h;
    t->rgb = (uint8_t*)malloc((size_t)w * h * 3);
    if (keep_alpha) t->alpha = (uint8_t*)malloc((size_t)w * h);
    for (size_t i = 0; i < (size_t)w * h; i++) {
        memcpy(t->rgb + 3 * i, &rgba[4 * i], 3);
        if (keep_alpha) t->alpha[i] = rgba[4 * i + 3];
    }
}

std::vector<uint8_t> frame_rgb() {
    std::vector<uint8_t> px((size_t)W * H * 3);
    EXPECT_EQ(render_read_rgb(W, H, px.data()), 1);
    return px;
}

// Pixel (x, y) of top-down RGB rows, y counted from the bottom as in GL.
const uint8_t* at(const std::vector<uint8_t>& px, int x, int y_up) { return &px[((size_t)(H - 1 - y_up) * W + x) * 3]; }

void expect_rgb(const uint8_t* got, const uint8_t* want, int tol, const std::string& what) {
    for (int k = 0; k < 3; k++) EXPECT_NEAR(got[k], want[k], tol) << what << " channel " << k;
}

GLint tex_level(GLuint name, GLint level, GLenum pname) {
    GLint prev = 0, v = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, pname, &v);
    glBindTexture(GL_TEXTURE_2D, (GLuint)prev);
    return v;
}

GLint tex_param(GLuint name, GLenum pname) {
    GLint prev = 0, v = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexParameteriv(GL_TEXTURE_2D, pname, &v);
    glBindTexture(GL_TEXTURE_2D, (GLuint)prev);
    return v;
}

std::vector<uint8_t> tex_image(GLuint name, GLint level, size_t bytes) {
    std::vector<uint8_t> v(bytes);
    GLint prev = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, v.data());
    glBindTexture(GL_TEXTURE_2D, (GLuint)prev);
    return v;
}

// ---- drawing -------------------------------------------------------------------

// A car part: the unit quad uploaded with upload_scene, textured by a 2 x 2
// texture through upload_tex, drawn over the whole frame with the overlay
// pipeline; each quadrant's centre shows its texel. The frame then goes to
// a PNG that Pillow and pngcheck read back as the same pixels.
TEST(RenderGl, SceneMeshDrawsWithItsTextureAndCapturesToPng) {
    scene_program& p = prog();
    ASSERT_NE(p.shader, 0u);
    scene sc{};
    const float xyz[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    fx_mesh_uv_from_xy(fx_mesh_add(&sc, xyz, 4, idx, 6, "part", 0, CAR_BODY), 1.0f);
    gpumesh* gm = upload_scene(&sc);
    ASSERT_NE(gm, nullptr);
    const uint8_t texels[4][4] = {{250, 10, 10, 255}, {10, 240, 20, 255}, {20, 30, 230, 255}, {200, 200, 40, 255}};
    TexGuard tg;
    decoded_from_rgba(&tg.t, fx_bytes(&texels[0][0], &texels[0][0] + 16), 2, 2, false);
    rhi_handle tex = upload_tex(&tg.t);
    ASSERT_NE(tex, 0u);
    render_texture_clamp_linear(tex);

    KZ9Params saved = *p.params;
    ortho_emissive(p.params, 0, 0, 1, 1);
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    const float black[4] = {0, 0, 0, 1};
    ASSERT_EQ(rhi_cmd_clear_main(black, 1.0f), RHI_OK);
    rhi_cmd_bind_pipeline(render_overlay_pipelines(&p)[0]);
    rhi_cmd_bind_texture(0, tex);
    render_draw_gpumesh(&gm[0]);
    std::vector<uint8_t> px = frame_rgb();
    rhi_frame_end();
    *p.params = saved;
    // Texel centres sit at a quarter of the frame.
    expect_rgb(at(px, W / 4, H / 4), texels[0], 8, "bottom left");
    expect_rgb(at(px, 3 * W / 4, H / 4), texels[1], 8, "bottom right");
    expect_rgb(at(px, W / 4, 3 * H / 4), texels[2], 8, "top left");
    expect_rgb(at(px, 3 * W / 4, 3 * H / 4), texels[3], 8, "top right");

    std::string dir = fx_temp_dir("capture");
    std::string png = dir + "/frame.png", raw = dir + "/frame.rgb";
    ASSERT_EQ(write_png(png.c_str(), W, H, px.data()), 1);
    fx_write_file(raw, px.data(), px.size());
    EXPECT_EQ(system(("pngcheck -q '" + png + "' >/dev/null").c_str()), 0);
    const char* src = getenv("TARVEX_SOURCE_DIR");
    std::string cmd = std::string("/usr/bin/python3 ") + (src ? src : ".") + "/tests/png_check.py '" + png + "' '" + raw +
                      "' " + std::to_string(W) + " " + std::to_string(H);
    EXPECT_EQ(system(cmd.c_str()), 0);
    fx_remove_tree(dir);
    rhi_texture_destroy(tex);
    free_scene_gpu(gm, sc.count);
    kz_free_scene(&sc);
}

// World batches of two textures, drawn the way the driver draws them: cull,
// bind the batch texture, draw. Each mesh's area shows its texture's colour;
// a batch far outside the view is culled.
TEST(RenderGl, WorldBatchesDrawWithTheirTextures) {
    scene_program& p = prog();
    scene sc{};
    // Two 40 x 40 m quads per texture at the corners of a 100 m square.
    const float spots[4][2] = {{5, 5}, {55, 55}, {55, 5}, {5, 55}};
    for (auto& s : spots) fx_mesh_road(&sc, s[0], s[1], s[0] + 40, s[1] + 40, 0);
    fx_mesh_road(&sc, 5000, 5000, 5040, 5040, 0);  // far away
    std::vector<float> bounds((size_t)sc.count * 4);
    fx_scene_bounds(&sc, (float(*)[4])bounds.data());
    const uint8_t colours[3][4] = {{230, 40, 40, 255}, {40, 220, 60, 255}, {250, 250, 250, 255}};
    rhi_handle tex[3];
    for (int i = 0; i < 3; i++) {
        TexGuard tg;
        decoded_from_rgba(&tg.t, fx_bytes(colours[i], colours[i] + 4), 1, 1, true);
        tex[i] = upload_tex(&tg.t);
        ASSERT_NE(tex[i], 0u);
    }
    std::vector<uint32_t> textures = {tex[0], tex[0], tex[1], tex[1], tex[2]};
    world_batch* batches = nullptr;
    std::vector<int32_t> map((size_t)sc.count);
    int32_t n = upload_world_batches(&sc, (const float(*)[4])bounds.data(), textures.data(), 0, &batches, nullptr,
                                     map.data(), nullptr);
    ASSERT_EQ(n, 3);

    KZ9Params saved = *p.params;
    ortho_emissive(p.params, 0, 0, 100, 100);
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    ASSERT_EQ(rhi_cmd_clear_main(grey, 1.0f), RHI_OK);
    rhi_cmd_bind_pipeline(pipelines_of(&p)->ids[PSET_WORLD + 3]);
    int drawn = 0;
    for (int32_t i = 0; i < n; i++) {
        if (!render_batch_in_view(&batches[i], p.params->uMVP)) continue;
        rhi_cmd_bind_texture(0, batches[i].texture);
        render_draw_batch(&batches[i]);
        drawn++;
    }
    std::vector<uint8_t> px = frame_rgb();
    rhi_frame_end();
    *p.params = saved;
    EXPECT_EQ(drawn, n - 1);  // only the far batch is culled
    const uint8_t g[3] = {128, 128, 128};
    for (int i = 0; i < 4; i++) {
        int x = (int)((spots[i][0] + 20) / 100 * W), y = (int)((spots[i][1] + 20) / 100 * H);
        expect_rgb(at(px, x, y), colours[i / 2], 2, "mesh " + std::to_string(i));
    }
    expect_rgb(at(px, W / 2, H / 2), g, 2, "between the meshes");
    render_batch_array_free(&batches, &n);
    for (rhi_handle t : tex) rhi_texture_destroy(t);
    kz_free_scene(&sc);
}

// ---- textures as the driver holds them ----------------------------------------

TEST(RenderGl, DecodedTextureGetsAFullMipChain) {
    const rhi_device_caps* caps = rhi_caps();
    g_tex_aniso = caps->max_anisotropy >= 4 ? 4.0f : 1.0f;
    fx_bytes rgba = fx_test_rgba(8, 4, 2, 3);
    TexGuard tg;
    decoded_from_rgba(&tg.t, rgba, 8, 4, true);
    rhi_handle tex = upload_tex(&tg.t);
    ASSERT_NE(tex, 0u);
    GLuint name = rhi_gl_texture_name(tex);
    const int sizes[4][2] = {{8, 4}, {4, 2}, {2, 1}, {1, 1}};
    for (int l = 0; l < 4; l++) {
        EXPECT_EQ(tex_level(name, l, GL_TEXTURE_WIDTH), sizes[l][0]) << l;
        EXPECT_EQ(tex_level(name, l, GL_TEXTURE_HEIGHT), sizes[l][1]) << l;
        EXPECT_EQ(tex_level(name, l, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA) << l;
    }
    EXPECT_EQ(tex_param(name, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(tex_param(name, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(tex_param(name, GL_TEXTURE_WRAP_S), GL_REPEAT);
    // Level 0 holds the planes; the 1 x 1 level their mean.
    std::vector<uint8_t> l0 = tex_image(name, 0, 8 * 4 * 4);
    EXPECT_EQ(0, memcmp(l0.data(), rgba.data(), l0.size()));
    std::vector<uint8_t> l3 = tex_image(name, 3, 4);
    for (int k = 0; k < 4; k++) {
        double mean = 0;
        for (int i = 0; i < 32; i++) mean += rgba[(size_t)i * 4 + k];
        EXPECT_NEAR(l3[k], mean / 32, 3) << k;
    }
    rhi_texture_destroy(tex);
    g_tex_aniso = 1.0f;
}

// The blocks of each level as stored in a texture pack: level images halved
// down to 1 x 1, each DXT-encoded, back to back.
fx_bytes dxt_chain(int fmt, int w, int h, std::vector<uint32_t>* level_bytes) {
    fx_bytes blob;
    for (int level = 0;; level++) {
        fx_bytes img = fx_test_rgba(w, h, level % 3, (uint32_t)level + 1);
        fx_bytes b = fx_dxt_encode(fmt, img.data(), w, h);
        level_bytes->push_back((uint32_t)b.size());
        blob.insert(blob.end(), b.begin(), b.end());
        if (w == 1 && h == 1) break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return blob;
}

// DXT blocks stay compressed in the driver, level by level: whole blocks per
// level (ceil(w/4) x ceil(h/4)), so sizes that are not multiples of 4 keep
// their full chain; a chain cut short keeps its levels and samples level 0.
TEST(RenderGl, CompressedLevelsStayCompressed) {
    const rhi_device_caps* caps = rhi_caps();
    if (!caps->bc1 || !caps->bc3) GTEST_SKIP() << "the driver offers no S3TC";
    struct {
        int fmt, w, h;
        int cut;  // bytes removed from the end of the blob
        int levels;
        GLenum internal;
    } cases[] = {
        {1, 8, 4, 0, 4, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT},  {1, 8, 4, 1, 3, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT},
        {1, 6, 6, 0, 3, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT},  {5, 10, 10, 0, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
        {3, 13, 7, 0, 4, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT},
    };
    g_tex_s3tc = 1;
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.fmt) + ": " + std::to_string(c.w) + "x" + std::to_string(c.h) + " cut " +
                     std::to_string(c.cut));
        std::vector<uint32_t> lb;
        fx_bytes blob = dxt_chain(c.fmt, c.w, c.h, &lb);
        blob.resize(blob.size() - (size_t)c.cut);
        TexGuard tg;
        decoded_texture* t = &tg.t;
        t->width = (uint32_t)c.w;
        t->height = (uint32_t)c.h;
        t->rgb = (uint8_t*)calloc((size_t)c.w * c.h * 3, 1);
        t->alpha = (uint8_t*)calloc((size_t)c.w * c.h, 1);
        t->blob = (uint8_t*)malloc(blob.size());
        memcpy(t->blob, blob.data(), blob.size());
        t->blob_bytes = (uint32_t)blob.size();
        t->blob_format = (uint32_t)c.fmt;
        rhi_handle tex = upload_tpk_texture_to_gpu(t);
        ASSERT_NE(tex, 0u);
        GLuint name = rhi_gl_texture_name(tex);
        for (int l = 0; l < c.levels; l++) {
            EXPECT_EQ(tex_level(name, l, GL_TEXTURE_COMPRESSED), GL_TRUE) << l;
            EXPECT_EQ(tex_level(name, l, GL_TEXTURE_INTERNAL_FORMAT), (GLint)c.internal) << l;
            EXPECT_EQ(tex_level(name, l, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), (GLint)lb[(size_t)l]) << l;
            EXPECT_EQ(tex_level(name, l, GL_TEXTURE_WIDTH), std::max(1, c.w >> l)) << l;
        }
        EXPECT_EQ(tex_param(name, GL_TEXTURE_MIN_FILTER),
                  c.levels == (int)lb.size() ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        // The driver's decode of level 0 is our decoder's.
        std::vector<uint8_t> rgb((size_t)c.w * c.h * 3), alpha((size_t)c.w * c.h);
        if (c.fmt == 1) kz_dxt1(blob.data(), c.w, c.h, rgb.data(), alpha.data());
        if (c.fmt == 3) kz_dxt3(blob.data(), c.w, c.h, rgb.data(), alpha.data());
        if (c.fmt == 5) kz_dxt5(blob.data(), c.w, c.h, rgb.data(), alpha.data());
        std::vector<uint8_t> got = tex_image(name, 0, (size_t)c.w * c.h * 4);
        int worst = 0;
        for (size_t i = 0; i < (size_t)c.w * c.h; i++)
            for (int k = 0; k < 4; k++) {
                int want = k < 3 ? rgb[3 * i + (size_t)k] : alpha[i];
                worst = std::max(worst, std::abs(got[4 * i + (size_t)k] - want));
            }
        EXPECT_LE(worst, 2);
        rhi_texture_destroy(tex);
    }
    g_tex_s3tc = 0;
}

TEST(RenderGl, AnisotropyFollowsTheDetailSetting) {
    const rhi_device_caps* caps = rhi_caps();
    if (caps->max_anisotropy < 2) GTEST_SKIP() << "no anisotropic filtering";
    g_tex_aniso_max = (int32_t)caps->max_anisotropy;
    g_tex_aniso = 1.0f;
    TexGuard tg;
    decoded_from_rgba(&tg.t, fx_test_rgba(4, 4, 0), 4, 4, false);
    rhi_handle tex = upload_tex(&tg.t);
    ASSERT_NE(tex, 0u);
    render_texture_detail(2.0f);
    GLint prev = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
    glBindTexture(GL_TEXTURE_2D, rhi_gl_texture_name(tex));
    GLfloat a = 0;
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &a);
    glBindTexture(GL_TEXTURE_2D, (GLuint)prev);
    EXPECT_EQ(a, 2.0f);
    expect_matches_driver("after render_texture_detail");
    rhi_texture_destroy(tex);
    render_texture_detail(1.0f);
    g_tex_aniso_max = 1;
}

// The prefix and a counted source (not NUL-terminated) are joined into the
// text the driver compiles.
TEST(RenderGl, ShaderTextIsPrefixThenCountedSource) {
    const char prefix[] = "#version 120\n#define PAINT vec4(0.0, 1.0, 0.0, 1.0)\n";
    const char vs_src[] = "attribute vec3 aPos;\nvoid main() { gl_Position = vec4(aPos * 2.0 - 1.0, 1.0); }\nGARBAGE";
    const char fs_src[] = "void main() { gl_FragColor = PAINT; }\nGARBAGE";
    const char* const attrs[] = {"aPos"};
    static const rhi_param_field one = {"uUnused", RHI_PARAM_FLOAT, 0, 1};
    static const rhi_param_layout layout = {&one, 1, 16, "Test"};
    static const rhi_param_layout* const blocks[] = {&layout};
    rhi_handle sh = render_shader_create("prefix test", prefix, vs_src, strlen(vs_src) - 7, prefix, fs_src,
                                         strlen(fs_src) - 7, attrs, 1, blocks, 1);
    ASSERT_NE(sh, 0u);
    gpumesh quad;
    make_quad(&quad);
    scene_program sp = {sh, 0, nullptr};
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    const float black[4] = {0, 0, 0, 1};
    rhi_cmd_clear_main(black, 1.0f);
    rhi_cmd_bind_pipeline(render_overlay_pipelines(&sp)[0]);
    render_draw_gpumesh(&quad);
    std::vector<uint8_t> px = frame_rgb();
    rhi_frame_end();
    const uint8_t green[3] = {0, 255, 0};
    expect_rgb(at(px, W / 2, H / 2), green, 0, "centre");
    // A source that does not compile leaves 0 and the backend's line.
    std::string err = rhi_capture_stderr([&] {
        EXPECT_EQ(render_shader_create("broken", prefix, fs_src, strlen(fs_src), prefix, fs_src, strlen(fs_src), attrs,
                                       1, blocks, 1),
                  0u);
    });
    EXPECT_NE(err.find("rhi: broken"), std::string::npos) << err;
    rhi_shader_destroy(sh);
    rhi_buffer_destroy(quad.vertex_buffer);
    rhi_buffer_destroy(quad.normal_buffer);
    rhi_buffer_destroy(quad.index_buffer);
}

}  // namespace

// The canvas renderer on llvmpipe: primitives land where the window fit puts
// them in both views, every state it touches is as found afterwards (by the
// driver and by the state cache), textures upload once and are skipped when
// they cannot be drawn, and a kit and hint-bar canvas goes to a PNG that
// pngcheck and Pillow accept.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fqui_gl_env.h"
#include "render/render.h"
#include "rhi_gl_check.h"
#include "ui/fqui_assets.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_gl.h"
#include "ui/fqui_hintbar.h"
#include "ui/fqui_kit.h"
#include "ui/fqui_tex.h"
#include "ui/fqui_ui.h"

namespace {

// Draws canvases into an offscreen target and compares the pixels read back, the GL state and the
// renderer's counters with what is expected. One context, opened by the global environment before
// the first test and closed after the last, serves all tests, so state left by one is seen by the
// next. Small wrappers pair each init or create call with its free or destroy. A test that uses a
// texture library declares it before the renderer, so the renderer is destroyed first and does not
// outlive the library it was given.
fqui_gl_context g_gl;

struct GlEnv : ::testing::Environment {
    // A fatal failure here keeps GoogleTest from running the tests, none of which could work
    // without a context.
    void SetUp() override { ASSERT_EQ(fqui_gl_open(&g_gl), 1) << SDL_GetError(); }
    void TearDown() override { fqui_gl_close(&g_gl); }
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new GlEnv());

struct Canvas {
    fq_canvas cv;
    Canvas() { fq_cv_init(&cv); }
    ~Canvas() { fq_cv_free(&cv); }
};

struct Lib {
    fq_texlib lib;
    Lib() { fq_texlib_init(&lib); }
    ~Lib() { fq_texlib_free(&lib); }
};

struct Gl {
    // Destroying null is accepted, so a failed creation still unwinds.
    fq_gl* gl = fq_gl_create();
    ~Gl() { fq_gl_destroy(gl); }
};

// The window pixel a virtual point lands on in the letterboxed view.
void to_window(int w, int h, float vx, float vy, int* px, int* py) {
    // Virtual coordinates put the origin at the centre of a 640 by 480 screen, with y growing
    // downwards. When the view fills a 640 by 480 window exactly, (-280, -180) lands on (40, 60):
    // (-280 / 640 + 0.5) * 640 = 40 and (-180 / 480 + 0.5) * 480 = 60.
    fq_view v;
    fq_view_fit(&v, w, h);
    *px = (int)std::floor(v.x0 + (vx / 640.0f + 0.5f) * v.vw);
    *py = (int)std::floor(v.y0 + (vy / 480.0f + 0.5f) * v.vh);
}

// Row 0 is the top of the window, with four bytes per pixel and no row padding. The pointer goes
// into the vector, so it must be used before that vector dies; a temporary lasts until the end of
// the full expression.
const uint8_t* pixel(const std::vector<uint8_t>& px, int w, int x, int y) { return &px[((size_t)y * w + x) * 4]; }

::testing::AssertionResult near(const uint8_t* got, uint32_t want, int tol = 2) {
    // Colours are packed with red in the lowest byte, so 0xFFFF0000 is opaque blue. Alpha is not
    // compared.
    for (int c = 0; c < 3; c++) {
        int wc = (int)(want >> (8 * c) & 0xFF);
        if (std::abs(got[c] - wc) > tol)
            return ::testing::AssertionFailure() << "pixel (" << (int)got[0] << ", " << (int)got[1] << ", "
                                                 << (int)got[2] << ") wants 0x" << std::hex << want;
    }
    return ::testing::AssertionSuccess();
}

// Runs fn with standard error going to a file; returns what it printed.
template <class F>
std::string capture_stderr(F fn) {
    // Flushed before the switch so that earlier text does not end up in the file, and again before
    // switching back so that the text printed by fn does not miss it.
    fflush(stderr);
    char path[] = "/tmp/fqui_gl_errXXXXXX";
    int fd = mkstemp(path);
    int saved = dup(2);
    dup2(fd, 2);
    fn();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string out;
    // Opened again by path to read from the start, since the offset of fd stands after the text
    // just written.
    FILE* f = fopen(path, "rb");
    char buf[512];
    size_t n;
    while (f && (n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    if (f) fclose(f);
    close(fd);
    unlink(path);
    return out;
}

TEST(FquiGl, CreatesTheProgramWithItsAttributesAndUniforms) {
    Gl g;
    ASSERT_NE(g.gl, nullptr);
    const char* names[] = {"aPos", "aLocal", "aShape", "aMode", "aColor"};
    // The place in the list is the required location. The state tests rely on it too, as they save
    // and compare attributes 0 to 4.
    for (int i = 0; i < 5; i++) EXPECT_EQ(glGetAttribLocation(g.gl->program, names[i]), i) << names[i];
    EXPECT_GE(g.gl->loc_proj, 0);
    EXPECT_GE(g.gl->loc_px, 0);
    EXPECT_GE(g.gl->loc_tex, 0);
    EXPECT_NE(g.gl->white, 0u);
    EXPECT_EQ(gls_texture_2d(0), 0u) << "creation leaves unit 0 unbound";
    EXPECT_EQ(fq_gl_errors("create"), 0);
}

// Flat, textured, outlined and ink primitives at points across the virtual
// screen, drawn into windows of both shapes through both views.
struct ViewCase {
    int w, h;
};

class FquiGlViews : public ::testing::TestWithParam<ViewCase> {};

TEST_P(FquiGlViews, PixelsLandWhereTheFitPutsThem) {
    const ViewCase c = GetParam();
    fqui_gl_target target(c.w, c.h);
    Lib lib;
    // The library returns an index from 0, while the canvas takes that index plus one.
    int blue = fqui_texlib_add_solid(&lib.lib, 4, 4, 0xFFFF0000);
    int half = fqui_texlib_add_solid(&lib.lib, 4, 4, 0x80FFFFFF);
    Gl g;
    ASSERT_NE(g.gl, nullptr);
    fq_gl_set_texlib(g.gl, &lib.lib);
    Canvas cv;
    fq_cv_flat_rect(&cv.cv, fq_rect{-20, -20, 40, 40}, 0xFF0000FF);    // red at the centre
    fq_cv_flat_rect(&cv.cv, fq_rect{-310, -230, 20, 20}, 0xFF00FF00);  // green near the top-left
    fq_cv_image_rect(&cv.cv, fq_rect{280, 200, 30, 30}, blue + 1, 0xFFFFFFFF);
    fq_cv_outline(&cv.cv, fq_rect{100, -100, 80, 60}, 0xFF00FFFF, 0, 6);  // yellow band inside the edge
    int ink_first = cv.cv.count;
    fq_cv_image_rect(&cv.cv, fq_rect{-200, 100, 40, 40}, half + 1, 0xFF00FF00);
    // The mode is changed on the vertices already queued, from ink_first on, so it has to happen
    // before rendering. Half-transparent white tinted green then gives 255 * 128 / 255 = 128 of
    // green over black, the 0xFF008000 probed below.
    for (int i = ink_first; i < cv.cv.count; i++) cv.cv.vertices[i].mode = FQ_MODE_INK;
    // Beyond the virtual screen: only the overlay view reaches it.
    fq_cv_flat_rect(&cv.cv, fq_rect{-400, -20, 30, 40}, 0xFFFF00FF);

    for (int overlay = 0; overlay < 2; overlay++) {
        SCOPED_TRACE(overlay ? "overlay" : "letterboxed");
        // Cleared for each view, so that the second cannot pass on pixels left by the first.
        target.clear(0, 0, 0);
        if (overlay)
            fq_gl_render_overlay(g.gl, &cv.cv, c.w, c.h);
        else
            fq_gl_render(g.gl, &cv.cv, c.w, c.h);
        std::vector<uint8_t> px = target.read();
        struct probe {
            float vx, vy;
            uint32_t want;
        };
        // Most points are the centres of their shapes. The outline has two: x = 103 falls in the
        // band from 100 to 106, and (140, -70), the middle of its rectangle, must stay black.
        const probe probes[] = {{0, 0, 0xFF0000FF},       {-300, -220, 0xFF00FF00}, {295, 215, 0xFFFF0000},
                                {103, -70, 0xFF00FFFF},   {140, -70, 0xFF000000},   {-180, 120, 0xFF008000},
                                {-250, 0, 0xFF000000}};
        for (const probe& p : probes) {
            int x, y;
            to_window(c.w, c.h, p.vx, p.vy, &x, &y);
            EXPECT_TRUE(near(pixel(px, c.w, x, y), p.want)) << "at (" << p.vx << ", " << p.vy << ")";
        }
        fq_view v;
        fq_view_fit(&v, c.w, c.h);
        // -385 is the middle of the strip from -400 to -370. At 1920 x 1080 the scale is 1080 /
        // 480 = 2.25 and x is 960 - 866.25, cut to 93. At 800 x 800 the scale is 1.25 and x is
        // about -81, outside the window, so nothing is checked.
        int x = (int)(c.w / 2 + (-385.0f) * v.scale), y = c.h / 2;
        bool inside = x >= 0 && x < c.w;
        if (inside) {
            // Only the 1920 x 1080 window has room beside the view.
            EXPECT_TRUE(near(pixel(px, c.w, x, y), overlay ? 0xFFFF00FF : 0xFF000000)) << "beside the view";
        }
        EXPECT_EQ(fq_gl_errors("views"), 0);
    }
}

// The wide window leaves bars at the sides of the view, the square one above and below it.
INSTANTIATE_TEST_SUITE_P(Windows, FquiGlViews, ::testing::Values(ViewCase{1920, 1080}, ViewCase{800, 800}));

// State a game pass might leave behind, set through the cache.
struct StateSet {
    // Becomes the end of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    bool blend, depth, cull, scissor;
};

// Its drawing is not needed. It has to link so that it can be made current, which gives the
// renderer a foreign program to put back.
GLuint tiny_program() {
    return fqui_gl_program("attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }",
                           "void main() { gl_FragColor = vec4(1.0); }");
}

struct Snapshot {
    // Has room for 16 values, of which SNAP_INTS fills the first ten. A list of more than 16 would
    // write past the array.
    GLint ints[16];
    GLint viewport[4], scissor[4];
    GLboolean caps[4];
    GLint unit_tex[4];
    GLint attrib[5][6];
    void* attrib_ptr[5];
};

const GLenum SNAP_INTS[] = {GL_CURRENT_PROGRAM,   GL_BLEND_SRC_RGB,     GL_BLEND_DST_RGB,       GL_BLEND_SRC_ALPHA,
                            GL_BLEND_DST_ALPHA,   GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA, GL_UNPACK_ALIGNMENT,
                            GL_ACTIVE_TEXTURE,    GL_ARRAY_BUFFER_BINDING};

Snapshot snapshot() {
    // Everything is read from the driver with plain GL queries, not from the state cache, so a
    // cache that is wrong cannot hide a change.
    Snapshot s{};
    for (size_t i = 0; i < sizeof(SNAP_INTS) / sizeof(SNAP_INTS[0]); i++) glGetIntegerv(SNAP_INTS[i], &s.ints[i]);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    glGetIntegerv(GL_SCISSOR_BOX, s.scissor);
    const GLenum caps[4] = {GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE, GL_SCISSOR_TEST};
    for (int i = 0; i < 4; i++) s.caps[i] = glIsEnabled(caps[i]);
    // Walking the units changes the active one without telling the cache, so the old unit is put
    // back at the end. Otherwise the snapshot itself would make cache and driver disagree.
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    for (int u = 0; u < 4; u++) {
        glActiveTexture(GL_TEXTURE0 + u);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.unit_tex[u]);
    }
    glActiveTexture((GLenum)active);
    const GLenum a[6] = {GL_VERTEX_ATTRIB_ARRAY_ENABLED,    GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING,
                         GL_VERTEX_ATTRIB_ARRAY_SIZE,       GL_VERTEX_ATTRIB_ARRAY_TYPE,
                         GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, GL_VERTEX_ATTRIB_ARRAY_STRIDE};
    for (GLuint i = 0; i < 5; i++) {
        for (int k = 0; k < 6; k++) glGetVertexAttribiv(i, a[k], &s.attrib[i][k]);
        glGetVertexAttribPointerv(i, GL_VERTEX_ATTRIB_ARRAY_POINTER, &s.attrib_ptr[i]);
    }
    return s;
}

void expect_same(const Snapshot& a, const Snapshot& b) {
    for (size_t i = 0; i < sizeof(SNAP_INTS) / sizeof(SNAP_INTS[0]); i++)
        EXPECT_EQ(a.ints[i], b.ints[i]) << "state 0x" << std::hex << SNAP_INTS[i];
    // One index serves all four arrays, which works because each has four elements.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(a.viewport[i], b.viewport[i]) << "viewport " << i;
        EXPECT_EQ(a.scissor[i], b.scissor[i]) << "scissor box " << i;
        EXPECT_EQ(a.caps[i], b.caps[i]) << "capability " << i;
        EXPECT_EQ(a.unit_tex[i], b.unit_tex[i]) << "texture of unit " << i;
    }
    for (int i = 0; i < 5; i++) {
        for (int k = 0; k < 6; k++) EXPECT_EQ(a.attrib[i][k], b.attrib[i][k]) << "attribute " << i << " field " << k;
        EXPECT_EQ(a.attrib_ptr[i], b.attrib_ptr[i]) << "attribute " << i << " pointer";
    }
}

class FquiGlState : public ::testing::TestWithParam<StateSet> {};

TEST_P(FquiGlState, EverySavedStateIsAsFoundAfterwards) {
    const StateSet s = GetParam();
    fqui_gl_target target(1920, 1080);
    target.clear(0, 0, 0);
    Lib lib;
    int tex = fqui_texlib_add_solid(&lib.lib, 2, 2, 0xFF00FF00);
    Gl g;
    ASSERT_NE(g.gl, nullptr);
    fq_gl_set_texlib(g.gl, &lib.lib);

    GLuint prog = tiny_program();
    GLuint bufs[2], texs[2];
    glGenBuffers(2, bufs);
    glGenTextures(2, texs);
    // An attribute pointer captures the array buffer bound at the time of the call, so each buffer
    // is bound before its own pointer is set. Attributes 0 and 2 thus get different buffers to
    // restore.
    glsBindBuffer(GL_ARRAY_BUFFER, bufs[0]);
    glBufferData(GL_ARRAY_BUFFER, 256, nullptr, GL_STATIC_DRAW);
    glsVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, (const void*)4);
    glsEnableVertexAttribArray(0);
    glsBindBuffer(GL_ARRAY_BUFFER, bufs[1]);
    glBufferData(GL_ARRAY_BUFFER, 256, nullptr, GL_STATIC_DRAW);
    glsVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, 20, (const void*)8);
    glsEnableVertexAttribArray(2);
    // Left off while 0 and 2 are on, so both enabled and disabled attributes have to be restored.
    glsDisableVertexAttribArray(4);
    glsActiveTexture(GL_TEXTURE0);
    glsBindTexture(GL_TEXTURE_2D, texs[0]);
    // Unit 3 stays active and has its own texture, which catches a renderer that puts back unit 0
    // whatever was active.
    glsActiveTexture(GL_TEXTURE3);
    glsBindTexture(GL_TEXTURE_2D, texs[1]);
    glsUseProgram(prog);
    glsViewport(1, 2, 300, 400);
    glScissor(3, 4, 50, 60);
    // Differs from GL's default of 4, so resetting to the default would not count as restoring.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glsBlendFuncSeparate(GL_ONE, GL_ZERO, GL_SRC_ALPHA, GL_DST_ALPHA);
    glsBlendEquationSeparate(GL_FUNC_SUBTRACT, GL_MAX);
    s.blend ? glsEnable(GL_BLEND) : glsDisable(GL_BLEND);
    s.depth ? glsEnable(GL_DEPTH_TEST) : glsDisable(GL_DEPTH_TEST);
    s.cull ? glsEnable(GL_CULL_FACE) : glsDisable(GL_CULL_FACE);
    s.scissor ? glsEnable(GL_SCISSOR_TEST) : glsDisable(GL_SCISSOR_TEST);
    glsBindBuffer(GL_ARRAY_BUFFER, bufs[0]);
    // An error here would mean that part of the setup was not applied and that the comparison
    // covers less than it seems to.
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    const Snapshot before = snapshot();
    // Cache and driver must agree before the render, or a later mismatch could not be put down to
    // it.
    expect_matches_driver("before");

    Canvas cv;
    fq_cv_flat_rect(&cv.cv, fq_rect{-20, -20, 40, 40}, 0xFF0000FF);
    // The image makes the first render upload a texture as well as draw, which puts the texture
    // binding and the unpack alignment at risk too.
    fq_cv_image_rect(&cv.cv, fq_rect{40, 40, 40, 40}, tex + 1, 0xFFFFFFFF);
    fq_gl_render(g.gl, &cv.cv, 1920, 1080);
    expect_same(before, snapshot());
    expect_matches_driver("after the letterboxed render");
    fq_gl_render_overlay(g.gl, &cv.cv, 1920, 1080);
    expect_same(before, snapshot());
    expect_matches_driver("after the overlay render");
    EXPECT_EQ(fq_gl_errors("state"), 0);

    glsUseProgram(0);
    glsDeleteProgram(prog);
    glsDeleteBuffers(2, bufs);
    glsDeleteTextures(2, texs);
    // Attributes 0 and 2 were fed from the buffers just deleted. Left enabled, they would take
    // part in draws of later tests in the shared context.
    glsDisableVertexAttribArray(0);
    glsDisableVertexAttribArray(2);
    glsActiveTexture(GL_TEXTURE0);
}

// The two sets are opposites in all four flags, so each capability is restored once from on and
// once from off.
INSTANTIATE_TEST_SUITE_P(Passes, FquiGlState,
                         ::testing::Values(StateSet{"all_off_but_depth_and_cull", false, true, true, false},
                                           StateSet{"blend_and_scissor_on", true, false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FquiGl, UploadsATextureOnceForTwoRunsAndTwoFrames) {
    fqui_gl_target target(640, 480);
    Lib lib;
    int tex = fqui_texlib_add_solid(&lib.lib, 2, 2, 0xFF00FF00);
    Gl g;
    fq_gl_set_texlib(g.gl, &lib.lib);
    Canvas cv;
    fq_cv_image_rect(&cv.cv, fq_rect{-300, -200, 40, 40}, tex + 1, 0xFFFFFFFF);
    // Sits between the two images so that they cannot join into one run.
    fq_cv_flat_rect(&cv.cv, fq_rect{-20, -20, 40, 40}, 0xFF0000FF);
    fq_cv_image_rect(&cv.cv, fq_rect{260, 160, 40, 40}, tex + 1, 0xFFFFFFFF);
    for (int frame = 0; frame < 2; frame++) {
        target.clear(0, 0, 0);
        fq_gl_render(g.gl, &cv.cv, 640, 480);
        std::vector<uint8_t> px = target.read();
        // In this window a virtual point moves by (320, 240). The first image covers x 20 to 60
        // and y 40 to 80, with its centre at (40, 60); the second has its centre at (600, 420).
        EXPECT_TRUE(near(pixel(px, 640, 40, 60), 0xFF00FF00)) << "frame " << frame;
        EXPECT_TRUE(near(pixel(px, 640, 600, 420), 0xFF00FF00)) << "frame " << frame;
        EXPECT_TRUE(near(pixel(px, 640, 320, 240), 0xFF0000FF)) << "frame " << frame;
    }
    // Two runs in each of two frames use the texture four times and upload it once.
    EXPECT_EQ(g.gl->uploads, 1u);
    ASSERT_EQ(g.gl->cache_size, 1);
    // The cache is indexed like the library. A positive entry is the GL texture name, and -1 marks
    // a texture that failed.
    EXPECT_GT(g.gl->cache[0], 0);
    EXPECT_EQ(fq_gl_errors("uploads"), 0);
}

TEST(FquiGl, SkipsRunsItCannotDraw) {
    fqui_gl_target target(640, 480);
    Lib lib;
    int broken = fqui_texlib_add_broken(&lib.lib);
    Gl g;
    Canvas cv;
    fq_cv_image_rect(&cv.cv, fq_rect{-300, -200, 40, 40}, 1, 0xFFFFFFFF);
    // Before a library is set, and past its count, nothing draws and the cache stays empty.
    target.clear(0, 0, 0);
    fq_gl_render(g.gl, &cv.cv, 640, 480);
    EXPECT_TRUE(near(pixel(target.read(), 640, 40, 60), 0xFF000000));
    fq_gl_set_texlib(g.gl, &lib.lib);
    Canvas past;
    // Texture 5 means index 4, and the library holds one texture.
    fq_cv_image_rect(&past.cv, fq_rect{-300, -200, 40, 40}, 5, 0xFFFFFFFF);
    fq_gl_render(g.gl, &past.cv, 640, 480);
    EXPECT_EQ(g.gl->cache_size, 0);
    // The target was not cleared between the two renders, so black here means that neither of them
    // drew.
    EXPECT_TRUE(near(pixel(target.read(), 640, 40, 60), 0xFF000000));
    // A texture without pixels is remembered as failed and not retried.
    ASSERT_EQ(cv.cv.vertices[0].texture, broken + 1);
    fq_gl_render(g.gl, &cv.cv, 640, 480);
    ASSERT_EQ(g.gl->cache_size, 1);
    EXPECT_EQ(g.gl->cache[0], -1);
    lib.lib.textures[broken].failed = 0;  // a retry would decode again and fail again
    fq_gl_render(g.gl, &cv.cv, 640, 480);
    EXPECT_EQ(lib.lib.textures[broken].failed, 0) << "the failed entry is not retried";
    EXPECT_EQ(g.gl->uploads, 0u);
    EXPECT_TRUE(near(pixel(target.read(), 640, 40, 60), 0xFF000000));
    EXPECT_EQ(fq_gl_errors("skips"), 0);
}

TEST(FquiGl, DoesNothingForAnEmptyCanvasANullRendererOrNoWindow) {
    fqui_gl_target target(64, 48);
    target.clear(0, 0, 1);
    Gl g;
    Canvas empty, one;
    // Covers the whole virtual screen in red, so any of the calls below that did draw would
    // replace the blue background.
    fq_cv_flat_rect(&one.cv, fq_rect{-320, -240, 640, 480}, 0xFF0000FF);
    // Counts the times the state cache had to ask the driver. An unchanged count shows that the
    // calls returned before saving any state.
    uint32_t misses = gls_fallback_queries();
    fq_gl_render(g.gl, &empty.cv, 64, 48);
    fq_gl_render(g.gl, &one.cv, 0, 48);
    fq_gl_render_overlay(g.gl, &one.cv, 64, -1);
    fq_gl_render(nullptr, &one.cv, 64, 48);
    fq_gl_render_overlay(g.gl, nullptr, 64, 48);
    EXPECT_EQ(gls_fallback_queries(), misses) << "no state was even read";
    EXPECT_TRUE(near(pixel(target.read(), 64, 32, 24), 0xFFFF0000));
    fq_gl_destroy(nullptr);
    fq_gl_set_texlib(nullptr, nullptr);
    EXPECT_EQ(fq_gl_errors("nothing"), 0);
}

TEST(FquiGl, AnotherLibraryStartsFromAnEmptyCache) {
    fqui_gl_target target(640, 480);
    Lib a, b;
    fqui_texlib_add_solid(&a.lib, 2, 2, 0xFF00FF00);
    fqui_texlib_add_solid(&b.lib, 2, 2, 0xFFFF0000);
    Gl g;
    Canvas cv;
    // The same canvas is drawn with both libraries. Its texture number 1 is green in the first and
    // blue in the second, so a stale cache entry would show as green.
    fq_cv_image_rect(&cv.cv, fq_rect{-320, -240, 640, 480}, 1, 0xFFFFFFFF);
    fq_gl_set_texlib(g.gl, &a.lib);
    fq_gl_render(g.gl, &cv.cv, 640, 480);
    EXPECT_TRUE(near(pixel(target.read(), 640, 320, 240), 0xFF00FF00));
    fq_gl_set_texlib(g.gl, &a.lib);  // the same library keeps its uploads
    fq_gl_render(g.gl, &cv.cv, 640, 480);
    EXPECT_EQ(g.gl->uploads, 1u);
    // Taken before the switch, because setting another library empties the cache.
    GLuint old_name = (GLuint)g.gl->cache[0];
    fq_gl_set_texlib(g.gl, &b.lib);
    EXPECT_FALSE(glIsTexture(old_name)) << "the old library's texture is released";
    fq_gl_render(g.gl, &cv.cv, 640, 480);
    EXPECT_TRUE(near(pixel(target.read(), 640, 320, 240), 0xFFFF0000)) << "index 0 of the new library";
    // The counter runs on across libraries: one upload for each.
    EXPECT_EQ(g.gl->uploads, 2u);
    EXPECT_EQ(fq_gl_errors("switch"), 0);
}

TEST(FquiGl, ErrorsArePrintedWithTheirLabel) {
    std::string out = capture_stderr([] {
        // Goes straight to GL, past the state cache, and raises GL_INVALID_ENUM, 0x0500. Reporting
        // it also clears it, so the second call finds nothing and prints nothing.
        glEnable(0x7FFF);  // an invalid capability
        EXPECT_EQ(fq_gl_errors("pause-shot"), 1);
        EXPECT_EQ(fq_gl_errors("pause-shot"), 0);
    });
    EXPECT_EQ(out, "fqui: GL error 0x0500 at pause-shot\n");
}

// A skin whose every slot is its own solid texture.
struct Skin {
    Lib lib;
    fq_skin skin{};
    uint32_t colour[FQ_SKIN_ROLES];
    Skin() {
        for (int i = 0; i < FQ_SKIN_ROLES; i++) {
            // Neighbouring slots differ by 10 in red, 8 in green and 12 in blue, more than the
            // probes tolerate. Slot 0 is (40, 200, 0) and slot 1 is (50, 192, 12). Red and blue
            // stay within a byte up to slot 21; further slots would spill into the next channel.
            colour[i] = 0xFF000000u | (uint32_t)(40 + 10 * i) | (uint32_t)(200 - 8 * i) << 8 | (uint32_t)(i * 12) << 16;
            skin.slots[i] = fqui_texlib_add_solid(&lib.lib, 8, 8, colour[i]) + 1;
        }
        fq_kit_set_skin(&skin);
    }
    // The skin is set for the whole kit, so it is taken back before this one is destroyed.
    ~Skin() { fq_kit_set_skin(nullptr); }
};

int run_cmd(const std::string& cmd) {
    // Gives the exit status, or -1 when the command did not exit normally, for instance when a
    // signal ended it. A command the shell cannot find gives 127, so that fails the test too.
    int r = system(cmd.c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

TEST(FquiGl, KitAndHintBarCanvasGoesToAPng) {
    // Exactly twice 640 by 480, so the view fills the window and a virtual unit is two pixels.
    const int W = 1280, H = 960;
    fqui_gl_target target(W, H);
    target.clear(0, 0, 0);
    Skin s;
    Gl g;
    fq_gl_set_texlib(g.gl, &s.lib.lib);
    fq_ctx ctx;
    fq_ctx_init(&ctx);
    Canvas cv;
    fq_kit_panel(&cv.cv, fq_rect{-300, -200, 200, 150}, 1, 1.0f);
    fq_kit_box(&cv.cv, fq_rect{0, -200, 100, 60}, 1, 1.0f);
    fq_kit_pill_pc(&cv.cv, fq_rect{150, -200, 144, 24}, 0xFFFFFFFF);
    fq_kit_cap_box(&cv.cv, fq_rect{0, -100, 200, 30}, 10, 0xFFFFFFFF);
    fq_kit_badge(&cv.cv, 250, -80, 20, 1, 0xFFFFFFFF, 0);
    fq_kit_cursor(&cv.cv, 100, 0);
    fq_hintbar bar;
    fq_hintbar_init(&bar);
    fq_hints hints{};
    fq_hints_add(&hints, FQ_ACTION_ACCEPT, "Select", 90);
    fq_hints_add(&hints, FQ_ACTION_BACK, "Back", 80);
    fq_hintbar_set(&bar, &hints);
    fq_hintbar_layout(&bar, &ctx);
    fq_hintbar_draw(&bar, &ctx, &cv.cv);
    // Freed before the render, so the canvas must hold all it needs of the bar. Before that the
    // order is fixed: set the hints, lay them out, draw.
    fq_hintbar_free(&bar);
    fq_gl_render(g.gl, &cv.cv, W, H);
    std::vector<uint8_t> rgba = target.read();
    EXPECT_EQ(fq_gl_errors("capture"), 0);

    struct probe {
        float vx, vy;
        int slot;
    };
    // Points follow from the rectangles above: the panel centre is -300 + 200 / 2 = -200 and -200
    // + 150 / 2 = -125. The cap box has caps 10 wide, so x = 5 is the middle of the left one.
    const probe probes[] = {{-200, -125, FQ_SKIN_MENU_BOX_WHITE},  // panel centre
                            {50, -170, FQ_SKIN_MENU_BOX_WHITE},    // box
                            {200, -190, FQ_SKIN_BUTTON},           // PC pill
                            {100, -85, FQ_SKIN_MENU_BOX},          // cap box middle
                            {5, -85, FQ_SKIN_TEXT_CORNER},         // its left cap
                            {116, 16, FQ_SKIN_CURSOR},             // cursor
                            {0, 230, FQ_SKIN_MENU_BOX}};           // hint bar backing
    for (const probe& p : probes) {
        int x, y;
        to_window(W, H, p.vx, p.vy, &x, &y);
        const uint8_t* got = pixel(rgba, W, x, y);
        // The cap box and the hint bar share a slot, and the height tells them apart: -85 against
        // 230. The bar's backing is translucent and needs its own expected colour.
        if (p.slot == FQ_SKIN_MENU_BOX && p.vy > 200) {
            // 0x96FFFFFF over black: 150/255 of the texture's colour.
            uint32_t c = s.colour[p.slot], want = 0xFF000000;
            // A channel of 200 becomes 200 * 150 / 255 = 117 after truncation; the tolerance of 3
            // covers the rounding.
            for (int k = 0; k < 3; k++) want |= (uint32_t)((c >> (8 * k) & 0xFF) * 150 / 255) << (8 * k);
            EXPECT_TRUE(near(got, want, 3)) << "hint bar backing";
        } else {
            EXPECT_TRUE(near(got, s.colour[p.slot])) << "slot " << p.slot << " at (" << p.vx << ", " << p.vy << ")";
        }
    }

    std::vector<uint8_t> rgb((size_t)W * H * 3);
    // Drops the alpha byte of each pixel, as both files hold three bytes per pixel.
    for (size_t i = 0; i < (size_t)W * H; i++) memcpy(&rgb[3 * i], &rgba[4 * i], 3);
    const std::string png = "fqui_kit_hintbar.png", raw = "fqui_kit_hintbar.rgb";
    ASSERT_EQ(write_png(png.c_str(), W, H, rgb.data()), 1);
    // The same pixels without any header, which is why the script is also given the width and
    // height.
    FILE* f = fopen(raw.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(rgb.data(), 1, rgb.size(), f);
    fclose(f);
    EXPECT_EQ(run_cmd("pngcheck -q '" + png + "'"), 0);
    // Names the source tree that holds the script; without it the tests must run from the top of
    // that tree.
    const char* src = getenv("TARVEX_SOURCE_DIR");
    EXPECT_EQ(run_cmd(std::string("/usr/bin/python3 ") + (src ? src : ".") + "/tests/png_check.py '" + png + "' '" +
                      raw + "' " + std::to_string(W) + " " + std::to_string(H)),
              0);
    // The raw copy is removed, while the PNG stays in the working directory.
    unlink(raw.c_str());
}

}  // namespace

// The OpenGL state cache against the driver's own answers, on llvmpipe.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "rhi/rhi_gl_state.h"
#include "rhi_gl_check.h"
#include "rhi_test_env.h"

namespace {

// Changes OpenGL state through the gls wrappers and checks that the record they keep agrees with
// the driver, mostly with expect_matches_driver after a change. The environment makes one window
// and one context before the first test, and the tests share them, so state left behind by one
// test is what the next one starts from. That makes the order of definition matter: the first test
// needs an untouched context, and the last uses up the room for recorded programs.
SDL_Window* g_win;
SDL_GLContext g_ctx;

// A fatal failure in a global SetUp keeps googletest from running the tests, so they use g_win and
// g_ctx without checking them again.
struct StateEnv : ::testing::Environment {
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_EQ(rhi_prepare_window(RHI_BACKEND_GL), RHI_OK);
        g_win = SDL_CreateWindow("gls", 0, 0, 40, 30, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
        ASSERT_NE(g_win, nullptr) << SDL_GetError();
        g_ctx = glsCreateContext(g_win);
        ASSERT_NE(g_ctx, nullptr) << SDL_GetError();
        rhi_test_pin_driver_libraries();
    }
    void TearDown() override {
        // The context goes before the window it was created on, and both before SDL shuts down.
        glsDeleteContext(g_ctx);
        SDL_DestroyWindow(g_win);
        SDL_Quit();
    }
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new StateEnv());

// A failed compile is reported but the shader name is still returned, so the link check in
// program() fails as well. The caller deletes the shader.
GLuint compile(GLenum type, const char* src) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    EXPECT_TRUE(ok);
    return s;
}

// Builds the program that the uniform tests share. Each uniform feeds gl_Position or gl_FragColor,
// because a linker may drop an unused one and its location would then be -1. The caller deletes
// the program.
GLuint program() {
    GLuint vs = compile(GL_VERTEX_SHADER,
                        "#version 120\nuniform mat4 uM; uniform vec4 uA[2]; uniform float uF;\n"
                        "void main() { gl_Position = uM * gl_Vertex + uA[0] + uA[1] + vec4(uF); }\n");
    GLuint fs = compile(GL_FRAGMENT_SHADER,
                        "#version 120\nuniform int uI; uniform vec3 uV;\n"
                        "void main() { gl_FragColor = vec4(uV, float(uI)); }\n");
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glsLinkProgram(p);
    // An attached shader is only marked for deletion here; the driver frees it together with the
    // program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    EXPECT_TRUE(ok);
    return p;
}

TEST(GlState, StartsFromTheDriversInitialState) { expect_matches_driver("fresh context"); }

// Runs the steps in order on one context, each starting from the state the previous ones left, so
// reordering them changes what is tested. The comparison after each step names the first one where
// the record and the driver part.
TEST(GlState, WrappersKeepTheRecordTrue) {
    GLuint tex[3], buf[2], fb = 0, rb = 0;
    glGenTextures(3, tex);
    glGenBuffers(2, buf);
    glGenFramebuffers(1, &fb);
    glGenRenderbuffers(1, &rb);
    GLuint prog = program();
    struct Step {
        const char* what;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"enable all", [] { for (GLenum c : GLS_CAPS) glsEnable(c); }},
        {"disable all", [] { for (GLenum c : GLS_CAPS) glsDisable(c); }},
        {"uncached cap", [] { glsEnable(GL_LINE_SMOOTH); glsDisable(GL_LINE_SMOOTH); }},
        {"blend func", [] { glsBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); }},
        {"blend func separate", [] { glsBlendFuncSeparate(GL_ONE, GL_DST_COLOR, GL_ZERO, GL_SRC_ALPHA); }},
        {"blend equation", [] { glsBlendEquation(GL_FUNC_SUBTRACT); }},
        {"blend equation separate", [] { glsBlendEquationSeparate(GL_FUNC_ADD, GL_MAX); }},
        {"depth", [] { glsDepthFunc(GL_GEQUAL); glsDepthMask(GL_FALSE); }},
        {"colour mask", [] { glsColorMask(1, 0, 1, 0); }},
        {"clear values", [] { glsClearColor(0.25f, 0.5f, 0.75f, 1.0f); glsClearDepth(0.25); }},
        {"clear depth clamps", [] { glsClearDepth(2.0); }},
        {"viewport", [] { glsViewport(3, 4, 20, 10); }},
        {"line width", [] { glsLineWidth(1.0f); }},
        {"program", [&] { glsUseProgram(prog); }},
        {"framebuffer", [&] { glsBindFramebuffer(GL_FRAMEBUFFER, fb); }},
        {"framebuffer read target", [&] { glsBindFramebuffer(GL_READ_FRAMEBUFFER, 0); glsBindFramebuffer(GL_FRAMEBUFFER, 0); }},
        {"renderbuffer", [&] { glsBindRenderbuffer(GL_RENDERBUFFER, rb); }},
        {"textures on units", [&] {
             // Unit 15 is the last one the record covers. It gets a 2D and a cube map texture,
             // since each target of a unit has its own binding.
             glsActiveTexture(GL_TEXTURE3);
             glsBindTexture(GL_TEXTURE_2D, tex[0]);
             glsActiveTexture(GL_TEXTURE15);
             glsBindTexture(GL_TEXTURE_2D, tex[1]);
             glsBindTexture(GL_TEXTURE_CUBE_MAP, tex[2]);
         }},
        {"buffers", [&] { glsBindBuffer(GL_ARRAY_BUFFER, buf[0]); glsBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buf[1]); }},
        {"attributes", [&] {
             // An attribute keeps the buffer that is bound to GL_ARRAY_BUFFER when its pointer is
             // set. Attribute 2 therefore stays on buf[0] after the next bind, while attribute 15
             // takes buf[1], which the following step deletes while it is still in use.
             glsVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 20, (const void*)8);
             glsEnableVertexAttribArray(2);
             glsBindBuffer(GL_ARRAY_BUFFER, buf[1]);
             glsVertexAttribPointer(15, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, (const void*)4);
             glsEnableVertexAttribArray(15);
             glsDisableVertexAttribArray(2);
         }},
        {"delete buffers", [&] { glsDeleteBuffers(1, &buf[1]); }},
        {"delete framebuffer", [&] { glsBindFramebuffer(GL_FRAMEBUFFER, fb); glsDeleteFramebuffers(1, &fb); }},
        {"delete renderbuffer", [&] { glsDeleteRenderbuffers(1, &rb); }},
        {"delete textures", [&] { glsDeleteTextures(2, tex); }},
        {"program 0", [] { glsUseProgram(0); }},
    };
    for (const Step& s : steps) {
        s.run();
        expect_matches_driver(s.what);
    }
    // The steps have already deleted tex[0], tex[1] and buf[1], so only the remaining names are
    // released here. Unit 0 and the full 40 x 30 viewport are then put back for the tests that
    // follow.
    glsDeleteTextures(1, &tex[2]);
    glsDeleteBuffers(1, &buf[0]);
    glsDeleteProgram(prog);
    glsActiveTexture(GL_TEXTURE0);
    glsViewport(0, 0, 40, 30);
    expect_matches_driver("cleaned up");
}

TEST(GlState, UnitsAbove15AreAskedOfTheDriver) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glsActiveTexture(GL_TEXTURE0 + 20);
    glsBindTexture(GL_TEXTURE_2D, t);
    // Read after the binds, so the differences below count only the queries made from here on.
    uint32_t misses = gls_fallback_queries();
    GLint got = 0;
    gls_get_integerv(GL_TEXTURE_BINDING_2D, &got);
    EXPECT_EQ(got, (GLint)t);
    EXPECT_EQ(gls_fallback_queries(), misses + 1);
    // The texture is bound on unit 20, yet this lookup answers 0 for a unit outside the record and
    // the counter stays where it was.
    EXPECT_EQ(gls_texture_2d(20), 0u) << "never asks the driver";
    EXPECT_EQ(gls_fallback_queries(), misses + 1);
    glsDeleteTextures(1, &t);
    glsActiveTexture(GL_TEXTURE0);
    // Other state outside the record goes to the driver and is counted.
    GLint max_units = 0;
    gls_get_integerv(GL_MAX_TEXTURE_IMAGE_UNITS, &max_units);
    EXPECT_GE(max_units, 16);
    EXPECT_EQ(gls_is_enabled(GL_LINE_SMOOTH), 0);
    EXPECT_EQ(gls_attrib_enabled(20), 0);
    // The four are the texture binding above, the unit limit, the line smooth cap and attribute
    // 20.
    EXPECT_EQ(gls_fallback_queries(), misses + 4);
    // A driver with fewer than 21 vertex attributes raises GL_INVALID_VALUE for index 20; left
    // pending, that error would surface in a later test.
    while (glGetError() != GL_NO_ERROR) {
    }
}

TEST(GlState, DeletionsForgetEveryBinding) {
    GLuint t = 0, b = 0;
    glGenTextures(1, &t);
    glGenBuffers(1, &b);
    // The same texture sits on two units, and unit 5 is the active one at deletion, so clearing
    // only the active unit would leave unit 2 with a dead name.
    for (GLenum u : {GL_TEXTURE2, GL_TEXTURE5}) {
        glsActiveTexture(u);
        glsBindTexture(GL_TEXTURE_2D, t);
    }
    glsBindBuffer(GL_ARRAY_BUFFER, b);
    glsVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    GLuint zero = 0;
    glsDeleteTextures(1, &zero);  // name 0 is skipped
    EXPECT_EQ(gls_texture_2d(2), t);
    glsDeleteTextures(1, &t);
    EXPECT_EQ(gls_texture_2d(2), 0u);
    EXPECT_EQ(gls_texture_2d(5), 0u);
    glsDeleteBuffers(1, &b);
    // Deleting the buffer must also clear it from attribute 4, which took it when its pointer was
    // set, and not just from the GL_ARRAY_BUFFER binding.
    gls_attrib a;
    gls_attrib_pointer(4, &a);
    EXPECT_EQ(a.buffer, 0u);
    glsActiveTexture(GL_TEXTURE0);
    expect_matches_driver("after deletions");
}

TEST(GlState, UniformsReadBackAsTheShaderSeesThem) {
    GLuint p = program();
    glsUseProgram(p);
    GLint m = glGetUniformLocation(p, "uM"), a = glGetUniformLocation(p, "uA"), f = glGetUniformLocation(p, "uF");
    GLint i = glGetUniformLocation(p, "uI"), v = glGetUniformLocation(p, "uV");
    ASSERT_TRUE(m >= 0 && a >= 0 && f >= 0 && i >= 0 && v >= 0);
    float rows[16];
    for (int k = 0; k < 16; k++) rows[k] = (float)k;
    glsUniformMatrix4fv(m, 1, GL_TRUE, rows);
    float got[16], drv[16];
    gls_get_uniformfv(p, m, got, 16);
    glGetUniformfv(p, m, drv);
    EXPECT_EQ(0, memcmp(got, drv, sizeof(got))) << "recorded transposed, as the shader sees it";
    // The input is row by row with rows[k] = k, and the record is column by column. Element 1 is
    // therefore row 1 of column 0, which is rows[4] = 4.
    EXPECT_EQ(got[1], 4.0f);

    glsUniform1i(i, 3);
    // Integer uniforms are read back through the same float call, so 3 comes out as 3.0.
    gls_get_uniformfv(p, i, got, 1);
    EXPECT_EQ(got[0], 3.0f);

    const float two[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The array covers two locations of four floats each, and reading 8 floats from the first must
    // run on into the second.
    glsUniform4fv(a, 2, two);
    gls_get_uniformfv(p, a, got, 8);
    EXPECT_EQ(0, memcmp(got, two, sizeof(two)));
    glsUniform3f(v, 0.5f, 0.25f, 0.125f);
    gls_get_uniformfv(p, v, got, 4);
    EXPECT_EQ(got[2], 0.125f);

    // 8 floats from a 4-component value whose next location was never set;
    // location 200 also grows the table past its first 64 locations. The
    // program has no such uniform, so the driver's error is drained.
    for (int k = 0; k < 8; k++) got[k] = -1.0f;
    float one4[4] = {9, 9, 9, 9};
    glsUniform4f(200, 9, 9, 9, 9);
    while (glGetError() != GL_NO_ERROR) {
    }
    gls_get_uniformfv(p, 200, got, 8);
    EXPECT_EQ(0, memcmp(got, one4, sizeof(one4)));
    for (int k = 4; k < 8; k++) EXPECT_EQ(got[k], 0.0f);

    // Never-set programs and locations read as zero; nothing happens for bad
    // arguments; linking again forgets the values.
    float z[2] = {7, 7};
    gls_get_uniformfv(p, f, z, 2);
    EXPECT_EQ(z[0], 0.0f);
    // The 7 is a marker: a negative location or a count of 0 must leave the output unwritten.
    z[0] = 7;
    gls_get_uniformfv(p, -1, z, 1);
    gls_get_uniformfv(p, m, z, 0);
    EXPECT_EQ(z[0], 7.0f);
    glsUseProgram(0);
    glsUniform1f(f, 5.0f);  // no program current: not recorded
    glsUseProgram(p);
    glsLinkProgram(p);
    // got[0] still holds the 9 read from location 200, so a 0 here shows that the call wrote it.
    gls_get_uniformfv(p, m, got, 1);
    EXPECT_EQ(got[0], 0.0f);
    glsUseProgram(0);
    glsDeleteProgram(p);
    glsDeleteProgram(0);
}

// A stride other than 0 comes back unchanged, as with 20. A stride of 0 means tightly packed, so
// it becomes the component count times the component size: 3 floats give 12 bytes, 4 unsigned
// shorts give 8. GL_HALF_FLOAT is a type that gets no size and yields 0.
TEST(GlState, EffectiveStride) {
    struct S {
        int32_t size;
        GLenum type;
        int32_t stride, want;
    };
    const S table[] = {{3, GL_FLOAT, 0, 12},         {4, GL_UNSIGNED_BYTE, 0, 4}, {2, GL_SHORT, 0, 4},
                       {1, GL_UNSIGNED_INT, 0, 4},   {3, GL_FLOAT, 20, 20},       {3, GL_HALF_FLOAT, 0, 0},
                       {4, GL_UNSIGNED_SHORT, 0, 8}, {2, GL_BYTE, 0, 2},          {1, GL_INT, 0, 4}};
    for (const S& s : table) EXPECT_EQ(gls_attrib_effective_stride(s.size, s.type, s.stride), s.want) << s.type;
}

TEST(GlState, AnotherContextStartsAFreshRecord) {
    // A value other than the default, so that a record carried over to the new context would
    // answer GL_SRC_ALPHA instead of GL_ONE.
    glsBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glsViewport(1, 1, 5, 5);
    SDL_GLContext other = SDL_GL_CreateContext(g_win);
    ASSERT_NE(other, nullptr) << SDL_GetError();
    ASSERT_EQ(SDL_GL_MakeCurrent(g_win, other), 0);
    GLint v = 0;
    gls_get_integerv(GL_BLEND_SRC_RGB, &v);
    EXPECT_EQ(v, GL_ONE);
    expect_matches_driver("other context");
    // The first context is made current again before the other is deleted, so the test never
    // deletes the context it is using.
    ASSERT_EQ(SDL_GL_MakeCurrent(g_win, g_ctx), 0);
    SDL_GL_DeleteContext(other);
    // Back on the first context the record starts over from the initial
    // state, although this context's driver state was changed.
    gls_get_integerv(GL_BLEND_SRC_RGB, &v);
    EXPECT_EQ(v, GL_ONE);
    glGetIntegerv(GL_BLEND_SRC_RGB, &v);
    EXPECT_EQ(v, GL_SRC_ALPHA);
    glsBlendFunc(GL_ONE, GL_ZERO);
}

// Sets the program-overflow flag for the rest of the process: keep last.
TEST(GlState, ZZ_A33rdProgramFallsBackToTheDriver) {
    std::vector<GLuint> progs;
    for (int k = 0; k < 33; k++) {
        GLuint p = program();
        progs.push_back(p);
        glsUseProgram(p);
        glsUniform1f(glGetUniformLocation(p, "uF"), (float)k + 0.5f);
    }
    GLint f = glGetUniformLocation(progs[32], "uF");
    uint32_t misses = gls_fallback_queries();
    float got = 0;
    gls_get_uniformfv(progs[0], glGetUniformLocation(progs[0], "uF"), &got, 1);
    EXPECT_EQ(got, 0.5f);
    EXPECT_EQ(gls_fallback_queries(), misses);
    gls_get_uniformfv(progs[32], f, &got, 1);
    EXPECT_EQ(got, 32.5f) << "read from the driver";
    EXPECT_EQ(gls_fallback_queries(), misses + 1);
    glsUseProgram(0);
    for (GLuint p : progs) glsDeleteProgram(p);
}

}  // namespace

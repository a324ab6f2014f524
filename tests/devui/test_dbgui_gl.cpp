// The inspector on llvmpipe: started on a real SDL window and OpenGL
// context, a frame built and drawn over state a game pass left behind, and
// afterwards every state the OpenGL state cache holds is the driver's.
#include <gtest/gtest.h>

#include "dbgui_headless.h"
#include "fqui_gl_env.h"
#include "rhi_gl_check.h"

namespace {

fqui_gl_context g_gl;

struct GlEnv : ::testing::Environment {
    void SetUp() override { ASSERT_EQ(fqui_gl_open(&g_gl), 1) << SDL_GetError(); }
    void TearDown() override { fqui_gl_close(&g_gl); }
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new GlEnv());

GLuint tiny_program() {
    return fqui_gl_program("attribute vec2 p; attribute vec2 q; void main() { gl_Position = vec4(p + q, 0.0, 1.0); }",
                           "void main() { gl_FragColor = vec4(1.0); }");
}

TEST(DbguiGl, EveryCachedStateEqualsTheDriverAfterRender) {
    ASSERT_EQ(dbgui_init(g_gl.window, g_gl.context), 1);
    fqui_gl_target target(640, 480);
    target.clear(0, 0, 0);
    GLuint program = tiny_program();
    GLuint buffers[2], texture = 0;
    glGenBuffers(2, buffers);
    glsBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    glsBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    glsUseProgram(program);
    glsVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, (const void*)0);
    glsVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, (const void*)8);
    glsEnableVertexAttribArray(0);
    glsEnableVertexAttribArray(1);
    glGenTextures(1, &texture);
    glsActiveTexture(GL_TEXTURE1);
    glsBindTexture(GL_TEXTURE_2D, texture);
    glsActiveTexture(GL_TEXTURE0);
    glsEnable(GL_DEPTH_TEST);
    glsEnable(GL_CULL_FACE);
    glsDisable(GL_BLEND);
    glsBlendFuncSeparate(GL_ONE, GL_ZERO, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glsViewport(0, 0, 640, 480);
    expect_matches_driver("before the inspector");

    dbgui_full_record f;
    for (int frame = 0; frame < 3; frame++) {
        dbgui_frame(&f.dbg);
        dbgui_render();
    }
    expect_matches_driver("after the inspector");
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ((GLuint)current, program);  // the one state it restores

    // The window drew over the target's corner that the 64 x 48 window's
    // display covers.
    std::vector<uint8_t> px = target.read();
    size_t lit = 0;
    for (size_t i = 0; i < px.size(); i += 4) lit += px[i] || px[i + 1] || px[i + 2];
    EXPECT_GT(lit, 200u);

    dbgui_shutdown();
    glsUseProgram(0);
    glsDeleteProgram(program);
    glsDeleteBuffers(2, buffers);
    glsDeleteTextures(1, &texture);
}

}  // namespace

// The scene programs on the OpenGL backend: Mesa's llvmpipe under Xvfb; the
// cases are those of render_shader_cases.h.
#include "render_shader_cases.h"
#include "rhi/rhi_gl.h"
#include "rhi/rhi_gl_state.h"

static ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

std::vector<uint8_t> render_shader_read_target(rhi_handle texture) {
    std::vector<uint8_t> px((size_t)render_shader_cases::W * render_shader_cases::H * 4);
    GLint prev = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
    glBindTexture(GL_TEXTURE_2D, rhi_gl_texture_name(texture));
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, (GLuint)prev);
    return px;
}

void render_shader_after_case() {}

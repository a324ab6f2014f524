// A context whose driver gives no extension string (a core profile): the
// device reports the capabilities it can be sure of and leaves no OpenGL
// error behind for the first resource to trip over. Its own process: one
// device per process.
#include <gtest/gtest.h>

#include <string>

#include "rhi/rhi.h"
#include "rhi/rhi_gl_state.h"
#include "rhi_test_env.h"

namespace {

TEST(GlNoExtensions, CapabilitiesFallBackAndNoErrorIsLeftPending) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_EQ(rhi_prepare_window(RHI_BACKEND_GL), RHI_OK);
    // A core profile has no GL_EXTENSIONS string: asking for it fails.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* win = SDL_CreateWindow("noext", 0, 0, 32, 32, SDL_WINDOW_HIDDEN | rhi_window_flags(RHI_BACKEND_GL));
    ASSERT_NE(win, nullptr) << SDL_GetError();
    rhi_device_desc d = {RHI_BACKEND_GL, 0, win};
    rhi_result r = RHI_ERR_BACKEND;
    std::string err = rhi_capture_stderr([&] { r = rhi_device_create(&d); });
    ASSERT_EQ(r, RHI_OK) << err;
    rhi_test_pin_driver_libraries();
    // Asking for the profile raises no error of its own on a 3.2+ context.
    GLint mask = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    if (!(mask & GL_CONTEXT_CORE_PROFILE_BIT)) {
        rhi_device_destroy();
        SDL_DestroyWindow(win);
        SDL_Quit();
        GTEST_SKIP() << "the driver gave no core profile";
    }

    const rhi_device_caps* c = rhi_caps();
    EXPECT_EQ(c->backend, RHI_BACKEND_GL);
    EXPECT_EQ(c->max_anisotropy, 1.0f);
    EXPECT_EQ(c->bc1, 0);
    EXPECT_EQ(c->bc2, 0);
    EXPECT_EQ(c->bc3, 0);
    EXPECT_EQ(c->wireframe, 1);
    EXPECT_EQ(c->gpu_timer, 0);
    EXPECT_GT(c->max_texture_size, 0);
    EXPECT_EQ(rhi_timer_create(), 0u);

    // The first static buffer must not be refused for the probe's error.
    uint8_t bytes[16] = {0};
    rhi_buffer_desc bd = {RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, sizeof(bytes), bytes};
    rhi_handle b = 0;
    err = rhi_capture_stderr([&] { b = rhi_buffer_create(&bd); });
    EXPECT_NE(b, 0u);
    EXPECT_EQ(err, "");
    rhi_buffer_destroy(b);

    rhi_device_destroy();
    SDL_DestroyWindow(win);
    SDL_Quit();
}

}  // namespace

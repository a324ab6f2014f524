// Device creation retries once with the driver's default context when the
// requested one cannot be made. Its own process: one device per process.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "rhi/rhi.h"
#include "rhi/rhi_gl_state.h"
#include "rhi_test_env.h"

namespace {

// Takes one device through its whole life on a window whose requested context version cannot be
// met. Size, capability and frame calls are made first with no device, then two descriptions are
// refused, and then a valid one succeeds after a single retry message on stderr. One frame is
// cleared and read back to show that the fallback context really draws, and after destruction the
// answers given without a device must return.
TEST(GlRetry, AContextTheDriverRefusesIsRetriedWithItsDefault) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_EQ(rhi_prepare_window(RHI_BACKEND_GL), RHI_OK);
    // No driver offers OpenGL 9.9.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 9);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 9);
    SDL_Window* win = SDL_CreateWindow("retry", 0, 0, 32, 32, SDL_WINDOW_HIDDEN | rhi_window_flags(RHI_BACKEND_GL));
    ASSERT_NE(win, nullptr) << SDL_GetError();
    rhi_drawable_size(nullptr, nullptr);
    // Starting from -1 shows that the call writes 0 when there is no device, rather than leaving
    // its outputs alone.
    int w = -1, h = -1;
    rhi_drawable_size(&w, &h);
    EXPECT_EQ(w, 0) << "no device yet";
    EXPECT_EQ(rhi_caps()->backend, 0);
    EXPECT_EQ(rhi_frame_begin(nullptr), RHI_ERR_INVALID);
    EXPECT_EQ(rhi_frame_end(), RHI_ERR_INVALID);
    rhi_device_destroy();  // nothing to destroy

    // A refused description must leave no device behind, or the valid creation below could not
    // start cleanly.
    rhi_device_desc bad = {RHI_BACKEND_VULKAN, 0, win};
    EXPECT_EQ(rhi_device_create(&bad), RHI_ERR_BACKEND);
    rhi_device_desc nowin = {RHI_BACKEND_GL, 0, nullptr};
    EXPECT_EQ(rhi_device_create(&nowin), RHI_ERR_INVALID);

    rhi_device_desc d = {RHI_BACKEND_GL, 1, win};
    rhi_result r = RHI_ERR_BACKEND;
    std::string err = rhi_capture_stderr([&] { r = rhi_device_create(&d); });
    ASSERT_EQ(r, RHI_OK) << err;
    // rfind from position 0 matches only at the very start, so this is a prefix check. With the
    // newline count of 1 below, it allows one retry message and nothing else.
    EXPECT_EQ(err.rfind("GL ctx (3.3 compat): ", 0), 0u) << err;
    EXPECT_NE(err.find(" -- retrying implicit\n"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    rhi_test_pin_driver_libraries();
    EXPECT_EQ(rhi_caps()->backend, RHI_BACKEND_GL);
    rhi_drawable_size(&w, &h);
    EXPECT_EQ(w, 32);
    rhi_frame_info info{};
    ASSERT_EQ(rhi_frame_begin(&info), RHI_OK);
    EXPECT_EQ(info.frame_index, 0u);
    const float c[4] = {0, 0, 1, 1};
    ASSERT_EQ(rhi_cmd_clear_main(c, 1.0f), RHI_OK);
    uint8_t px[4] = {0};
    // Pixel (31, 31) is the far corner of the 32 x 32 window. The clear colour is pure blue, so
    // byte 2 of the RGBA pixel reads 255.
    ASSERT_EQ(rhi_read_pixels(31, 31, 1, 1, RHI_FORMAT_RGBA8, px, 0), RHI_OK);
    EXPECT_EQ(px[2], 255);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);

    rhi_device_destroy();
    EXPECT_EQ(rhi_caps()->backend, 0) << "all zero after destruction";
    EXPECT_EQ(rhi_frame_begin(nullptr), RHI_ERR_INVALID);
    rhi_buffer_desc bd = {RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, 4, nullptr};
    EXPECT_EQ(rhi_capture_stderr([&] { EXPECT_EQ(rhi_buffer_create(&bd), 0u); }), "rhi: buffer_create: no device\n");
    SDL_DestroyWindow(win);
    SDL_Quit();
}

}  // namespace

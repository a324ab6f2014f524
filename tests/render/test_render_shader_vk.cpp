// The scene programs on the Vulkan backend: lavapipe with the validation
// layer (any message fails the case); the cases and the CPU reference are
// those of render_shader_cases.h, and a ctest step compares the frames with
// the OpenGL suite's.
#include "render_shader_cases.h"
#include "rhi_vk_test_env.h"

static ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiVkDeviceEnv());

std::vector<uint8_t> render_shader_read_target(rhi_handle texture) {
    std::vector<uint8_t> px((size_t)render_shader_cases::W * render_shader_cases::H * 4);
    EXPECT_EQ(rhi_vk_texture_readback(texture, 0, 0, px.data()), 1);
    return px;
}

void render_shader_after_case() { rhi_vk_expect_no_validation_messages(); }

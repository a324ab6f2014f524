// The rendering interface contract on the Vulkan backend: lavapipe with the
// validation layer, a hidden 64 x 48 window, the same exact-pixel cases as
// on OpenGL (a ctest step compares the two backends' frames).
#define RHI_CONTRACT_PIXELS 1
#include "rhi_contract_cases.h"
#include "rhi_vk_test_env.h"

// The Vulkan backend ignores the texts and uses its SPIR-V of the same body.
void rhi_contract_flat_sources(const char** vs, const char** fs) {
    rhi_contract::flat_gl_sources(vs, fs);
}

void rhi_contract_after_case() { rhi_vk_expect_no_validation_messages(); }

static ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiVkDeviceEnv());

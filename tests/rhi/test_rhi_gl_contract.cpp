// The rendering interface contract on the OpenGL backend: Mesa's llvmpipe
// under Xvfb, a hidden 64 x 48 window, exact pixels read back. The flat
// shader is the OpenGL form of src/shaders/flat.*, the body the Vulkan backend
// builds its SPIR-V from.
#define RHI_CONTRACT_PIXELS 1
#include "rhi_contract_cases.h"

void rhi_contract_flat_sources(const char** vs, const char** fs) {
    rhi_contract::flat_gl_sources(vs, fs);
}

void rhi_contract_after_case() {}

static ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

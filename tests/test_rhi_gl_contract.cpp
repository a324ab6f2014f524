// The rendering interface contract on the OpenGL backend: Mesa's llvmpipe
// under Xvfb, a hidden 64 x 48 window, exact pixels read back. The flat
// shader is the OpenGL form of shaders/flat.*, the body the Vulkan backend
// builds its SPIR-V from.
#define RHI_CONTRACT_PIXELS 1
#include "rhi_contract_cases.h"
#include "rhi_glsl_flat.h"

void rhi_contract_flat_sources(const char** vs, const char** fs) {
    *vs = rhi_glsl_flat_vert;
    *fs = rhi_glsl_flat_frag;
}

void rhi_contract_after_case() {}

static ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// The built-in screens on the OpenGL backend: Mesa's llvmpipe under Xvfb;
// the cases are those of frontend_gpu_cases.h.
#include "frontend_gpu_cases.h"

static ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new frontend_gpu::Env());

void frontend_gpu_after_case() {}

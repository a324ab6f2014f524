// The package HUD on the OpenGL backend: Mesa's llvmpipe under Xvfb; the
// cases are those of hud_gpu_cases.h.
#include "hud_gpu_cases.h"
#include "hud_draw_gpu_cases.h"

static ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

void hud_gpu_after_case() {}

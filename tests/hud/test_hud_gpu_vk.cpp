// The package HUD on the Vulkan backend: lavapipe with the validation layer
// (any message fails the case); the cases are those of hud_gpu_cases.h.
#include "hud_gpu_cases.h"
#include "hud_draw_gpu_cases.h"
#include "rhi_vk_test_env.h"

static ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiVkDeviceEnv());

void hud_gpu_after_case() { rhi_vk_expect_no_validation_messages(); }

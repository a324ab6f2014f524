// The world debug view on the Vulkan backend: lavapipe with the validation
// layer (any message fails the case), drawing the cases of
// world_mesh_cases.h with the "world_debug" module built from the same
// shader files.
#include "rhi_vk_test_env.h"
#include "world_mesh_cases.h"

static ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiVkDeviceEnv());

void world_mesh_after_case() { rhi_vk_expect_no_validation_messages(); }

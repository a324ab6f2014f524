// The built-in screens on the Vulkan backend: lavapipe with the validation
// layer (any message fails the case); the cases are those of
// frontend_gpu_cases.h.
#include "frontend_gpu_cases.h"
#include "rhi_vk_test_env.h"

struct FrontendVkEnv : frontend_gpu::Env {
    void TearDown() override {
        uint32_t before = rhi_vk_validation_messages;
        frontend_gpu::Env::TearDown();
        EXPECT_EQ(rhi_vk_validation_messages, before) << "validation messages at device teardown";
    }
};

static ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new FrontendVkEnv());

void frontend_gpu_after_case() { rhi_vk_expect_no_validation_messages(); }

// Suites of the Vulkan backend run on Mesa's lavapipe with the Khronos
// validation layer on (the suite's .cmake pins the driver), and any
// validation message fails: each case checks the counter at its end, and
// the environment checks the device's teardown.
#pragma once
#include <gtest/gtest.h>

#include "rhi/rhi_vk.h"
#include "rhi_test_env.h"

// Fails the running case when the layer reported anything since the last call.
inline void rhi_vk_expect_no_validation_messages() {
    static uint32_t seen = 0;
    EXPECT_EQ(rhi_vk_validation_messages, seen) << "validation messages were raised (printed above)";
    seen = rhi_vk_validation_messages;
}

struct RhiVkDeviceEnv : RhiDeviceEnv {
    void TearDown() override {
        uint32_t before = rhi_vk_validation_messages;
        RhiDeviceEnv::TearDown();
        EXPECT_EQ(rhi_vk_validation_messages, before) << "validation messages at device teardown";
    }
};

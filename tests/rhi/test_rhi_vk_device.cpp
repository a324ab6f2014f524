// Bringing the Vulkan backend's device up and down in one process, with the
// switches it reads at creation: synchronisation validation and the depth
// format. Lavapipe with the validation layer (hidden through the loader by
// a second run of this suite, see its .cmake).
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "rhi_vk_test_env.h"

namespace {

// Brings the Vulkan device up and down around a small hidden SDL window and checks what creation
// accepts, prints and leaves behind. A case sets the environment switches first, because the
// device reads them at creation, then calls create() and draws frames on the result.
// hazard_messages() and the cases read one process-wide counter of validation messages, so they
// compare differences, not totals. The RHI_VK_EXPECT_ variables tell a run which driver and layer
// to expect, and cases that don't fit skip themselves. TearDown destroys the device before the
// window it was created on, so a case may end with a live device.
struct Device : ::testing::Test {
    SDL_Window* win = nullptr;
    uint32_t base = 0;  // validation messages before the case
    void SetUp() override {
        // The counter keeps its value from earlier cases in the process, so a case that must stay
        // quiet compares with this start value and not with zero.
        base = rhi_vk_validation_messages;
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // SDL refuses a Vulkan window when the loader finds no driver; the
        // backend needs only the window's size.
        uint32_t vk = std::getenv("RHI_VK_EXPECT_NO_DRIVER") ? 0 : rhi_window_flags(RHI_BACKEND_VULKAN);
        win = SDL_CreateWindow("rhi_vk device", 0, 0, 40, 30, SDL_WINDOW_HIDDEN | vk);
        ASSERT_NE(win, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        rhi_device_destroy();
        // Environment changes outlive a test, so the switches are cleared here or the next case
        // would create its device with them.
        unsetenv("RHI_VK_SYNC_VALIDATION");
        unsetenv("RHI_VK_DEPTH_FORMAT");
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the window may still be
        // null.
        if (win) SDL_DestroyWindow(win);
        SDL_Quit();
    }
    // Takes the backend as a plain integer so that a case can also pass a value outside the
    // enumeration, such as 2.
    rhi_result create(uint32_t backend = RHI_BACKEND_VULKAN) {
        rhi_device_desc d = {rhi_backend(backend), 1, win};
        rhi_result r = rhi_device_create(&d);
        rhi_test_pin_driver_libraries();
        return r;
    }
    // Messages one hazard raises between a frame's begin and end.
    uint32_t hazard_messages() {
        // Read after creation, so messages from bringing the device up don't count towards the
        // hazard.
        uint32_t before = rhi_vk_validation_messages;
        EXPECT_EQ(rhi_frame_begin(nullptr), RHI_OK);
        EXPECT_EQ(rhi_vk_test_sync_hazard(), 1);
        EXPECT_EQ(rhi_frame_end(), RHI_OK);
        return rhi_vk_validation_messages - before;
    }
};

TEST_F(Device, CreationRulesAndAFixedTarget) {
    if (std::getenv("RHI_VK_EXPECT_NO_DRIVER")) GTEST_SKIP() << "run without a driver";
    // The default backend here is Vulkan; asking for GL is refused by preparation and creation
    // alike, and its window flags are 0.
    EXPECT_EQ(rhi_prepare_window(RHI_BACKEND_VULKAN), RHI_OK);
    EXPECT_EQ(rhi_prepare_window(RHI_BACKEND_GL), RHI_ERR_BACKEND);
    EXPECT_EQ(rhi_window_flags(RHI_BACKEND_DEFAULT), (uint32_t)SDL_WINDOW_VULKAN);
    EXPECT_EQ(rhi_window_flags(RHI_BACKEND_GL), 0u);
    EXPECT_EQ(rhi_caps()->backend, 0) << "all zero before creation";
    EXPECT_EQ(rhi_device_create(nullptr), RHI_ERR_INVALID);
    rhi_device_desc no_window = {RHI_BACKEND_VULKAN, 0, nullptr};
    EXPECT_EQ(rhi_device_create(&no_window), RHI_ERR_INVALID);
    EXPECT_EQ(create(RHI_BACKEND_GL), RHI_ERR_BACKEND);
    EXPECT_EQ(create(2), RHI_ERR_BACKEND);

    ::testing::internal::CaptureStdout();
    // Capturing has to start before this call because the robustBufferAccess line is printed
    // during creation.
    ASSERT_EQ(create(RHI_BACKEND_DEFAULT), RHI_OK);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("robustBufferAccess on\n"), std::string::npos) << out;
    EXPECT_EQ(rhi_caps()->backend, RHI_BACKEND_VULKAN);
    EXPECT_GT(rhi_caps()->max_texture_size, 0);
    EXPECT_EQ(rhi_caps()->max_viewport_w, rhi_caps()->max_texture_size);
    EXPECT_EQ(create(), RHI_ERR_INVALID) << "a device exists";

    // The target keeps the window's size at creation.
    SDL_SetWindowSize(win, 100, 80);
    // The window grows to 100 x 80 but the drawable size and the frame must still report 40 x 30.
    int w = 0, h = 0;
    rhi_drawable_size(&w, &h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    rhi_frame_info info{};
    ASSERT_EQ(rhi_frame_begin(&info), RHI_OK);
    EXPECT_EQ(info.width, 40);
    EXPECT_EQ(info.frame_index, 0u);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);

    // Handles of the old device are stale in the next one.
    rhi_buffer_desc bd = {RHI_BUFFER_VERTEX, RHI_BUFFER_STREAM, 16, nullptr};
    // This buffer is deliberately left alive when its device goes away, to serve as the stale
    // handle further down.
    rhi_handle b = rhi_buffer_create(&bd);
    ASSERT_NE(b, 0u);
    rhi_device_destroy();
    // A second destroy finds no device and must do nothing.
    rhi_device_destroy();
    EXPECT_EQ(rhi_caps()->backend, 0);
    EXPECT_EQ(rhi_frame_begin(nullptr), RHI_ERR_INVALID);
    ASSERT_EQ(create(), RHI_OK);
    EXPECT_EQ(rhi_frame_begin(&info), RHI_OK);
    // The first device already drew frame 0, so a counter carried over would show 1 here.
    EXPECT_EQ(info.frame_index, 0u);
    EXPECT_EQ(rhi_frame_end(), RHI_OK);
    uint8_t byte = 0;
    // One byte at offset 0 would fit the 16-byte buffer, so the refusal comes from the handle and
    // not from the range.
    EXPECT_EQ(rhi_buffer_update(b, 0, 1, &byte), RHI_ERR_INVALID);
    EXPECT_EQ(rhi_vk_validation_messages, base);
}

// A failed Vulkan call during creation gives the contract's device error
// and leaves no device behind.
TEST_F(Device, WithoutADriverCreationFailsWithTheDeviceError) {
    if (!std::getenv("RHI_VK_EXPECT_NO_DRIVER")) GTEST_SKIP() << "run with a driver";
    std::string err = rhi_capture_stderr([&] { EXPECT_EQ(create(), RHI_ERR_DEVICE); });
    EXPECT_NE(err.find("rhi_vk: vkCreateInstance failed: "), std::string::npos) << err;
    EXPECT_EQ(rhi_caps()->backend, 0);
    EXPECT_EQ(rhi_frame_begin(nullptr), RHI_ERR_INVALID);
    // Without a device the call returns the null handle 0 and prints exactly this one line; the
    // comparison is for the whole text.
    EXPECT_EQ(rhi_capture_stderr([] {
                  rhi_buffer_desc bd = {RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, 4, nullptr};
                  EXPECT_EQ(rhi_buffer_create(&bd), 0u);
              }),
              "rhi: buffer_create: no device\n");
}

TEST_F(Device, SynchronisationValidationReportsTheHazard) {
    if (!std::getenv("RHI_VK_EXPECT_LAYER")) GTEST_SKIP() << "run without the validation layer";
    struct Case {
        const char* value;  // nullptr: unset
        bool on;
    };
    // Of the named values, "1" turns the request on, while "0" and an unset variable leave it off.
    const Case cases[] = {{"1", true}, {"0", false}, {"", false}, {nullptr, false}};
    for (const Case& c : cases) {
        if (c.value)
            setenv("RHI_VK_SYNC_VALIDATION", c.value, 1);
        else
            unsetenv("RHI_VK_SYNC_VALIDATION");
        // ASSERT inside the lambda returns from the lambda, not from the test, so the lines below
        // still run after a failed creation.
        std::string err = rhi_capture_stderr([&] { ASSERT_EQ(create(), RHI_OK); });
        EXPECT_EQ(err.find("rhi_vk: synchronization validation requested\n") != std::string::npos, c.on)
            << (c.value ? c.value : "unset") << ": " << err;
        uint32_t n = 0;
        err = rhi_capture_stderr([&] { n = hazard_messages(); });
        if (c.on) {
            // One hazard may raise several messages, so the check is for at least one.
            EXPECT_GE(n, 1u) << err;
            EXPECT_NE(err.find("[vk validation "), std::string::npos) << err;
        } else {
            EXPECT_EQ(n, 0u) << (c.value ? c.value : "unset") << ": " << err;
        }
        // The next round needs this, as creation is refused while a device exists.
        rhi_device_destroy();
    }
}

TEST_F(Device, TheDepthFormatCanBeChosen) {
    if (std::getenv("RHI_VK_EXPECT_NO_DRIVER")) GTEST_SKIP() << "run without a driver";
    setenv("RHI_VK_DEPTH_FORMAT", "d32s8", 1);
    std::string err = rhi_capture_stderr([&] { ASSERT_EQ(create(), RHI_OK); });
    EXPECT_NE(err.find("rhi_vk: main depth format D32_SFLOAT_S8_UINT\n"), std::string::npos) << err;
    // A depth copy reads back as floats with the 32-bit format too.
    rhi_texture_desc td = {RHI_TEXTURE_2D, RHI_FORMAT_DEPTH, 40, 30, RHI_USAGE_SAMPLED | RHI_USAGE_COPY_DST};
    rhi_handle dep = rhi_texture_create(&td);
    ASSERT_NE(dep, 0u);
    const float c[4] = {0, 0, 0, 1};
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    ASSERT_EQ(rhi_cmd_clear_main(c, 0.25f), RHI_OK);
    ASSERT_EQ(rhi_cmd_copy_main_to_texture(dep, 0, 0, 40, 30), RHI_OK);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
    std::vector<float> z(40 * 30);
    ASSERT_EQ(rhi_vk_texture_readback(dep, 0, 0, z.data()), 1);
    // 0.25 is a power of two and exact in a float, so equality holds without a tolerance. The
    // first and last texels, 0 and 1199, stand for the whole 40 x 30 copy.
    EXPECT_EQ(z[0], 0.25f);
    EXPECT_EQ(z[40 * 30 - 1], 0.25f);
    rhi_texture_destroy(dep);
    rhi_device_destroy();
    setenv("RHI_VK_DEPTH_FORMAT", "d24s8", 1);
    err = rhi_capture_stderr([&] { ASSERT_EQ(create(), RHI_OK); });
    EXPECT_NE(err.find("rhi_vk: main depth format D24_UNORM_S8_UINT\n"), std::string::npos) << err;
    EXPECT_EQ(rhi_vk_validation_messages, base);
}

TEST_F(Device, WithoutTheLayerItSaysSoAndCountsNothing) {
    if (std::getenv("RHI_VK_EXPECT_NO_DRIVER")) GTEST_SKIP() << "run without a driver";
    if (std::getenv("RHI_VK_EXPECT_LAYER")) GTEST_SKIP() << "run with the validation layer";
    std::string err = rhi_capture_stderr([&] { ASSERT_EQ(create(), RHI_OK); });
    // Compares all of stderr, so any further line printed during creation fails the case.
    EXPECT_EQ(err, "rhi_vk: VK_LAYER_KHRONOS_validation not found (set VK_ADD_LAYER_PATH)\n");
    setenv("RHI_VK_SYNC_VALIDATION", "1", 1);
    rhi_device_destroy();
    err = rhi_capture_stderr([&] { ASSERT_EQ(create(), RHI_OK); });
    EXPECT_EQ(err.find("synchronization"), std::string::npos) << "no layer, nothing to request: " << err;
    // The hazard is still recorded, since hazard_messages() expects the call to return 1, but no
    // layer is there to report it.
    EXPECT_EQ(hazard_messages(), 0u);
    EXPECT_EQ(rhi_vk_validation_messages, base);
}

}  // namespace

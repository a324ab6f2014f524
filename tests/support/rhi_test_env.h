// One rendering device per test process: a gtest environment opens SDL, a
// hidden window and the device of whichever backend the suite links, and
// closes them after the last test.
#pragma once
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "rhi/rhi.h"

enum { RHI_TEST_W = 64, RHI_TEST_H = 48 };

// Keeps the loaded OpenGL and Vulkan driver libraries in memory until the process ends,
// so the leak checker can name them (and tests/lsan.supp can suppress their
// leaks) instead of seeing frames of an unloaded module.
inline void rhi_test_pin_driver_libraries() {
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void*) -> int {
            const char* n = info->dlpi_name;
            if (n && (strstr(n, "_dri.so") || strstr(n, "libGLX_mesa") || strstr(n, "libgallium") ||
                      strstr(n, "libLLVM") || strstr(n, "libvulkan_lvp") || strstr(n, "libVkLayer")))
                dlopen(n, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

inline SDL_Window*& rhi_test_window() {
    static SDL_Window* w = nullptr;
    return w;
}

struct RhiDeviceEnv : ::testing::Environment {
    uint32_t flags;
    explicit RhiDeviceEnv(uint32_t f = 0) : flags(f) {}
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_EQ(rhi_prepare_window(RHI_BACKEND_DEFAULT), RHI_OK);
        rhi_test_window() = SDL_CreateWindow("rhi test", 0, 0, RHI_TEST_W, RHI_TEST_H,
                                             SDL_WINDOW_HIDDEN | rhi_window_flags(RHI_BACKEND_DEFAULT));
        ASSERT_NE(rhi_test_window(), nullptr) << SDL_GetError();
        rhi_device_desc d = {RHI_BACKEND_DEFAULT, flags, rhi_test_window()};
        ASSERT_EQ(rhi_device_create(&d), RHI_OK);
        rhi_test_pin_driver_libraries();
    }
    void TearDown() override {
        rhi_device_destroy();
        if (rhi_test_window()) SDL_DestroyWindow(rhi_test_window());
        rhi_test_window() = nullptr;
        SDL_Quit();
    }
};

// Runs fn with standard error captured; returns what it printed.
template <class F>
std::string rhi_capture_stderr(F fn) {
    ::testing::internal::CaptureStderr();
    fn();
    return ::testing::internal::GetCapturedStderr();
}

// With the environment variable dir_variable set to a folder, writes the
// frame there as <name>.rgba, so two backends' pictures can be compared; the
// first frame of the process clears the folder's old frames.
inline void rhi_test_dump_frame(const char* dir_variable, const std::string& name, const std::vector<uint8_t>& px) {
    const char* dir = getenv(dir_variable);
    if (!dir || !*dir) return;
    static bool cleared = false;
    if (!cleared) {
        std::filesystem::create_directories(dir);
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().extension() == ".rgba") std::filesystem::remove(e.path());
        cleared = true;
    }
    std::string path = std::string(dir) + "/" + name + ".rgba";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(fwrite(px.data(), 1, px.size(), f), px.size());
    fclose(f);
}

// The glasswake program as a whole on lavapipe with the Khronos validation
// layer and SDL's dummy video driver: a clean run, with synchronisation
// validation on and off, without the layer, without a device and without a
// video driver. The runs go side by side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "main_exec.h"

namespace {

struct run_case {
    const char* name;
    std::vector<std::string> env;
    int status;
    std::vector<const char*> out;  // texts standard output must hold
    std::vector<const char*> err;  // texts standard error must hold
    bool clean_err;                // no "not found" and no "[vk validation" line
};

std::vector<run_case> cases() {
    std::string icd = getenv("GLASSWAKE_ICD") ? getenv("GLASSWAKE_ICD") : "";
    std::string driver = "VK_DRIVER_FILES=" + icd;
    return {
        {"layer on", {driver}, 0, {"SDL video driver: dummy\n", "drawable size: 256x192\n", "caps: backend=3 ",
                                   "SYNC-VALIDATION: off (set RHI_VK_SYNC_VALIDATION=1 to enable)\n",
                                   "validation messages: 0\nSMOKE OK\n"}, {}, true},
        {"sync validation off", {driver, "RHI_VK_SYNC_VALIDATION=0"}, 0,
         {"SYNC-VALIDATION: off (set RHI_VK_SYNC_VALIDATION=1 to enable)\n", "validation messages: 0\nSMOKE OK\n"}, {},
         true},
        {"sync validation on", {driver, "RHI_VK_SYNC_VALIDATION=1"}, 0, {"validation messages: 0\nSMOKE OK\n"},
         {"rhi_vk: synchronization validation requested\n"}, false},
        {"layer hidden", {driver, "VK_LOADER_LAYERS_DISABLE=VK_LAYER_KHRONOS_validation"}, 0,
         {"validation messages: 0\nSMOKE OK\n"}, {"rhi_vk: VK_LAYER_KHRONOS_validation not found"}, false},
        // Without a driver the instance cannot be made: the device error.
        // Without a driver no instance can be made: the backend's device error.
        {"no device", {"VK_DRIVER_FILES=/nonexistent/no_such_icd.json"}, 2, {}, {"rhi_device_create -> -4\n"}, false},
        {"no video driver", {driver, "SDL_VIDEODRIVER=nosuch"}, 2, {}, {"SDL_Init failed: "}, false},
    };
}

TEST(GlasswakeProgram, RunsReportAndExit) {
    const char* bin = getenv("GLASSWAKE_BIN");
    ASSERT_NE(bin, nullptr) << "the suite's fragment names the program";
    std::vector<run_case> all = cases();
    std::vector<exec_child> children(all.size());
    for (size_t i = 0; i < all.size(); i++) {
        std::vector<std::string> env = all[i].env;
        bool own_video = false;
        for (const std::string& e : env) own_video |= e.rfind("SDL_VIDEODRIVER=", 0) == 0;
        if (!own_video) env.push_back("SDL_VIDEODRIVER=dummy");
        // The drivers' own allocations are still held when their libraries
        // unload at exit; the leak checker cannot name them.
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
        ASSERT_TRUE(exec_start(&children[i], {bin}, env)) << all[i].name;
    }
    for (size_t i = 0; i < all.size(); i++) {
        const run_case& c = all[i];
        exec_child& ch = children[i];
        exec_wait(&ch, 240);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ch.status, c.status) << ch.out << ch.err;
        for (const char* t : c.out) EXPECT_NE(ch.out.find(t), std::string::npos) << t << "\n" << ch.out;
        for (const char* t : c.err) EXPECT_NE(ch.err.find(t), std::string::npos) << t << "\n" << ch.err;
        if (c.status == 0) {
            EXPECT_EQ(ch.err.find("FAIL:"), std::string::npos) << ch.err;
        }
        if (std::string(c.name) != "layer hidden") {
            EXPECT_EQ(ch.err.find("not found"), std::string::npos) << ch.err;
        }
        if (c.clean_err) {
            EXPECT_EQ(ch.err.find("not found"), std::string::npos) << ch.err;
            EXPECT_EQ(ch.err.find("[vk validation"), std::string::npos) << ch.err;
        }
        if (c.status == 2) {
            EXPECT_EQ(ch.out.find("SMOKE"), std::string::npos) << "set-up failures give no verdict";
        }
        if (std::string(c.name) == "sync validation on") {
            std::smatch m;
            std::regex re("SYNC-VALIDATION: deliberate WAW hazard produced ([0-9]+) message\\(s\\)\n");
            ASSERT_TRUE(std::regex_search(ch.out, m, re)) << ch.out;
            EXPECT_GE(std::stoi(m[1]), 1);
        }
    }
}

}  // namespace

// The INI-backed settings store when memory runs out part-way: every
// allocation of the linked modules passes through the wrappers below
// (linked with --wrap), which can refuse exactly one chosen allocation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "fx_chunk.h"
#include "fx_settings.h"
#include "settings/settings.h"

extern "C" void* __real_malloc(size_t n);
extern "C" void* __real_calloc(size_t n, size_t size);
extern "C" void* __real_realloc(void* p, size_t n);

// -1: every allocation succeeds; k >= 0: the k-th allocation from now fails.
static long g_fail_at = -1;

static bool allocation_allowed() {
    if (g_fail_at < 0) return true;
    return g_fail_at-- != 0;
}

extern "C" void* __wrap_malloc(size_t n) { return allocation_allowed() ? __real_malloc(n) : nullptr; }
extern "C" void* __wrap_calloc(size_t n, size_t size) {
    return allocation_allowed() ? __real_calloc(n, size) : nullptr;
}
extern "C" void* __wrap_realloc(void* p, size_t n) { return allocation_allowed() ? __real_realloc(p, n) : nullptr; }

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(SettingsLowMemory, AFailedMergeWritesNothing) {
    std::string root = fx_settings_sandbox("settings-oom");
    std::string ini = root + "/local/Tarvex/settings.ini";
    // Another writer has stored 40 values, text and numbers, since this store
    // was opened; the merge before the next set needs memory for each.
    std::string other = "[Software\\Velmora Games\\Roadkeeper Kilnzone 9]\n";
    for (int i = 0; i < 40; i++) {
        std::string n = std::to_string(i);
        other += "v";
        other += n;
        if (i % 2) {
            other += "=dword:0000002a\n";
        } else {
            other += "=\"text ";
            other += n;
            other += "\"\n";
        }
    }

    int failures = 0;
    for (long k = 0;; k++) {
        fx_remove_tree(root + "/local");
        settings_store s;
        ASSERT_EQ(st_reg_open_ini(&s, ini.c_str()), 0);
        ASSERT_EQ(st_reg_set_dword(&s, "mine", 5), 0);
        fx_mkdirs(root + "/local/Tarvex");
        ASSERT_TRUE(fx_write_file(ini, other.data(), other.size()));

        g_fail_at = k;
        int r = st_reg_set_string(&s, "name", "Tarvex");
        bool hit = g_fail_at < 0;
        g_fail_at = -1;
        if (!hit) {
            // Past the last allocation: the set went through with every value.
            ASSERT_EQ(r, 0);
            std::string now = slurp(ini);
            for (int i = 0; i < 40; i++) EXPECT_NE(now.find("\nv" + std::to_string(i) + "="), std::string::npos) << i;
            EXPECT_NE(now.find("\nname=\"Tarvex\"\n"), std::string::npos);
            st_reg_close(&s);
            break;
        }
        failures++;
        // Refused without touching the file: the other writer's values stay.
        EXPECT_EQ(r, ST_NO_MEMORY) << "allocation " << k;
        EXPECT_EQ(slurp(ini), other) << "allocation " << k;
        // With memory back the next set merges and writes everything.
        EXPECT_EQ(st_reg_set_dword(&s, "mine", 6), 0) << "allocation " << k;
        std::string now = slurp(ini);
        for (int i = 0; i < 40; i++)
            ASSERT_NE(now.find("\nv" + std::to_string(i) + "="), std::string::npos) << "allocation " << k << " " << i;
        st_reg_close(&s);
    }
    // Reading the file and merging it take well over a hundred allocations.
    EXPECT_GT(failures, 100);
    fx_remove_tree(root);
}

}  // namespace

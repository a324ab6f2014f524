// The vinyl catalogue over arbitrary pack files: every listed design passed
// its checks, names are printable and never empty, nothing reads outside the
// pack.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "driver/main_debug.h"
#include "driver/main_vinyls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    uint8_t* copy = (uint8_t*)malloc(size + 1);
    if (!copy) return 0;
    memcpy(copy, data, size);
    vinyl_catalog_take(copy, (int32_t)size);
    if (g_dbg.vinyl_count < 0 || g_dbg.vinyl_count > VINYL_MAX || !g_dbg.vinyl_catalogue_loaded) __builtin_trap();
    for (int32_t i = 0; i < g_dbg.vinyl_count; i++) {
        const char* n = g_vinyl_names[i];
        size_t len = strnlen(n, VINYL_NAME_LEN);
        if (len == 0 || len > VINYL_TRAILER_NAME_LEN) __builtin_trap();
        for (size_t k = 0; k < len; k++)
            if (n[k] < 32 || n[k] > 126) __builtin_trap();
    }
    clear_car_vinyl();
    return 0;
}

// The authored light walk over arbitrary bytes: every light kept is valid
// and distinct, and a failed walk keeps none.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "world/world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    std::vector<uint8_t> buf(data, data + size);
    static std::vector<world_light> out(KZ_LIGHT_SCRATCH);
    int32_t n = -1;
    int ok = kz_light_walk(buf.empty() ? nullptr : buf.data(), 0, (int32_t)size, out.data(), &n);
    if (n < 0 || n > KZ_LIGHT_SCRATCH || (!ok && n != 0)) __builtin_trap();
    for (int32_t i = 0; i < n; i++) {
        const world_light& l = out[(size_t)i];
        if (!std::isfinite(l.x) || !std::isfinite(l.y) || !std::isfinite(l.z) || std::fabs(l.x) > 60000.0f ||
            std::fabs(l.y) > 60000.0f || std::fabs(l.z) > 60000.0f || !(l.radius > 0.0f) || l.radius > 5000.0f ||
            !(l.inner_radius >= 0.0f) || l.inner_radius > l.radius)
            __builtin_trap();
        if (i > 0 && std::memcmp(&out[(size_t)i - 1], &l, sizeof l) == 0) __builtin_trap();
    }
    // Bounded ranges inside the input as well.
    if (size >= 16) kz_light_walk(buf.data(), 8, (int32_t)size - 8, out.data(), &n);
    return 0;
}

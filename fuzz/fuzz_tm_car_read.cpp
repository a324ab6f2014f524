// The tyre widths reader over arbitrary global bundles; the first input byte
// picks which car name is asked for.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "physics/tire_marks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0x7FFFFFFF) return 0;
    static const char* const names[4] = {"HUMMER", "SPRITE", "", "ABCDEFGHIJKLM"};
    const char* name = names[data[0] & 3];
    std::vector<uint8_t> buf(data + 1, data + size);
    float w[4] = {-1, -1, -1, -1};
    if (tm_car_read(buf.empty() ? nullptr : buf.data(), (int64_t)buf.size(), name, w)) {
        for (float f : w)
            if (!std::isfinite(f) || !(f > 0.0f)) __builtin_trap();
    }
    return 0;
}

// JDLZ decode of arbitrary blocks into an output the size the header asks
// for (capped), and into one smaller than that.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/kz_bytes.h"
#include "data/kz_compress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    std::vector<uint8_t> in(data, data + size);
    int64_t want = size >= 12 ? (int64_t)kz_rd_i32(data + 8) : 64;
    if (want < 1) want = 1;
    if (want > (1 << 18)) want = 1 << 18;
    for (int64_t cap : {want, want / 2 + 1}) {
        std::vector<uint8_t> out((size_t)cap);
        int32_t n = kz_jdlz(in.empty() ? nullptr : in.data(), (int32_t)size, out.data(), (int32_t)cap);
        if (n < 0 || n > cap) __builtin_trap();
    }
    return 0;
}

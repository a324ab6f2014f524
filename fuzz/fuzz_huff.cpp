// HUFF decode of arbitrary streams into outputs of a few capacities.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/kz_compress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    std::vector<uint8_t> in(data, data + size);
    // Capacity 1 makes nearly every stream hit the end of the output.
    for (int32_t cap : {1, 256, 1 << 17}) {
        std::vector<uint8_t> out((size_t)cap);
        int32_t n = kz_huff(in.empty() ? nullptr : in.data(), (int32_t)size, out.data(), cap);
        if (n < 0 || n > cap) __builtin_trap();
    }
    kz_huff_reader r = {in.empty() ? nullptr : in.data(), (int32_t)size, 0};
    // All eight reads run even on an exhausted stream; pos counts bits, so a 2 byte input must
    // leave it at 16 or less.
    for (int i = 0; i < 8; i++) kz_huff_varlen(&r);
    if (r.pos > (uint64_t)size * 8) __builtin_trap();
    return 0;
}

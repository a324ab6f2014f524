// kz_header_name over arbitrary object header payloads.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/kz_chunk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    std::vector<uint8_t> buf(data, data + size);
    int32_t len = -1;
    const char* name = kz_header_name(buf.empty() ? nullptr : buf.data(), (int32_t)size, &len);
    if (name) {
        const uint8_t* p = (const uint8_t*)name;
        // The terminator must lie inside the buffer too, hence >=: with size 10 and a name at
        // offset 4, len 5 passes and len 6 traps before p[len] is read.
        if (len <= 0 || p < buf.data() || p + len >= buf.data() + size || p[len] != 0) __builtin_trap();
    }
    return 0;
}

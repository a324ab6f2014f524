// The registry stand-in's backing file over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> buf(data, data + size);
    int n = preg_parse_count(buf.empty() ? nullptr : buf.data(), buf.size());
    if (n < -2 || (n >= 0 && (size_t)n > size)) __builtin_trap();
    return 0;
}

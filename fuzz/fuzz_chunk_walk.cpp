// The chunk walker over arbitrary bytes, entering every container and
// collecting leaves with a small query.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/kz_chunk.h"

static int enter_all(const uint8_t* base, uint32_t id, int32_t start, int32_t end, void* user) {
    // Touch the payload so an out-of-range offset is caught.
    uint8_t sum = 0;
    for (int32_t i = start; i < end && i < start + 16; i++) sum = (uint8_t)(sum ^ base[i]);
    __asm__ volatile("" : : "r"(sum));
    return kz_chunk_is_container(id);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    // A private copy, so reads past the input are caught exactly.
    std::vector<uint8_t> buf(data, data + size);
    const uint8_t* base = buf.empty() ? nullptr : buf.data();
    if (base) asset_chunks_walk_depth(base, 0, (int32_t)size, enter_all, nullptr, 0);
    leaf_pair pairs[4];
    int32_t count = 0;
    leaf_query q = {size >= 4 ? (uint32_t)(data[0] | data[1] << 8 | data[2] << 16 | (uint32_t)data[3] << 24) : 0x34148u,
                    pairs, &count, 4};
    asset_chunks_walk(base, 0, (int32_t)size, &q);
    for (int32_t i = 0; i < count; i++) {
        if (pairs[i].offset < 0 || pairs[i].length < 0 || (size_t)pairs[i].offset + pairs[i].length > size)
            __builtin_trap();
    }
    return 0;
}

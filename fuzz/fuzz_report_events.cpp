// Route catalogues of arbitrary bytes through the event audit's record
// count, id-list comparison and raw record reads: nothing reads outside the
// buffer and a read record lies wholly inside it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/kz_bytes.h"
#include "driver/main_report_events.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20 || size < 8) return 0;
    // The first word splits the input into the catalog and the next file; the
    // second is an offset to read back.
    uint32_t split = kz_rd_u32(data) % (uint32_t)(size - 7);
    int32_t offset = (int32_t)kz_rd_u32(data + 4);
    std::vector<uint8_t> cat(data + 8, data + 8 + split);
    std::vector<uint8_t> next(data + 8 + split, data + size);
    int32_t first = 0;
    int32_t n = er_catalog_count(cat.data(), (int32_t)cat.size(), &first);
    if (n < 0 || (int64_t)n * 272 > (int64_t)cat.size()) __builtin_trap();
    if (n > 0 && (first < 0 || first >= (int32_t)cat.size())) __builtin_trap();
    int same = er_same_ids(cat.data(), (int32_t)cat.size(), next.data(), (int32_t)next.size());
    if (same && er_catalog_count(next.data(), (int32_t)next.size(), nullptr) != n) __builtin_trap();
    for (int32_t at : {offset, first, first + 272, (int32_t)cat.size() - 272}) {
        uint32_t b4 = 0, w6 = 0;
        int32_t id = at >= 0 && (int64_t)at + 2 <= (int64_t)cat.size() ? kz_rd_u16(cat.data() + at) : 4000;
        int ok = er_raw_fields(cat.data(), (int32_t)cat.size(), at, id, &b4, &w6);
        if (ok && (at < 0 || (int64_t)at + 272 > (int64_t)cat.size())) __builtin_trap();
        if (!ok && (b4 || w6)) __builtin_trap();
    }
    return 0;
}

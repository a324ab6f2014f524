// Two region bundles cut from arbitrary bytes (NaN or huge coordinates,
// broken index lists) through the bundle census, the coverage census and
// the pair overlap: no crash, no read outside a mesh.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "data/kz_bytes.h"
#include "driver/main_report_coverage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* quiet = freopen("/dev/null", "w", stdout);
    (void)quiet;
    if (size > 1 << 18 || size < 4) return 0;
    uint32_t split = kz_rd_u32(data) % (uint32_t)(size - 3);
    std::vector<uint8_t> a(data + 4, data + 4 + split), b(data + 4 + split, data + size);
    static bc_entry entries[2];
    // The second bundle is named so that the temporary-road cohort is live.
    bc_entry_from(&entries[0], "STREAMFZ1", a.data(), (int32_t)a.size());
    bc_entry_from(&entries[1], "STREAML4RC", b.data(), (int32_t)b.size());
    bc_census_print(entries, 2);
    gc_ground_conflict_print(entries, 2);
    gc_pair_overlap_print(entries, 2);
    bc_entries_free(entries, 2);
    return 0;
}

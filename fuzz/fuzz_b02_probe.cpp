// A submesh leaf from arbitrary bytes through the layout search, verbose
// and compact (first byte: the slot count, next two: the usable index
// count): no crash, no read outside the leaf.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "data/kz_bytes.h"
#include "driver/main_audit_emission.h"
#include "world/kz_audit_mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* quiet = freopen("/dev/null", "w", stdout);
    (void)quiet;
    if (size < 3 || size > 1 << 16) return 0;
    std::vector<uint8_t> leaf(data + 3, data + size);  // exactly the leaf: a read past it is caught
    kz_census_row row = {};
    snprintf(row.name, sizeof row.name, "TRN_FUZZ");
    row.slot_count = data[0] % 65;
    row.index_count = kz_rd_u16(data + 1);
    row.submesh_offset = 0;
    row.submesh_size = (int32_t)leaf.size();
    em_b02_object(leaf.data(), (int64_t)leaf.size(), &row, 1);
    em_b02_object(leaf.data(), (int64_t)leaf.size(), &row, 0);
    return 0;
}

// A region bundle of arbitrary bytes through the driver's audit mesh reader
// with the emission census on: meshes well formed, census rows in bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "data/kz_bytes.h"
#include "world/kz_audit_mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    std::vector<uint8_t> buf(data, data + size);
    if (buf.empty()) return 0;
    uint32_t keys[4];
    uint32_t nk = 0;
    for (size_t o = 0; o + 4 <= size && nk < 4; o += 4) keys[nk++] = kz_rd_u32(data + o);
    kz_m102 = (int)(size & 1) ^ 1;
    scene sc = {};
    kz_walk_meshes(buf.data(), 0, (int32_t)size, &sc, keys, nk);
    for (int32_t i = 0; i < sc.count; i++) {
        const scene_mesh& m = sc.items[i];
        if (m.index_count % 3 || m.index_count < 3) __builtin_trap();
        for (int32_t k = 0; k < m.index_count; k++)
            if (m.indices[k] >= m.vertex_count) __builtin_trap();
    }
    for (int c = 0; c < KZ_CENSUS_CLASSES; c++) {
        if (kz_m102_totals.cls[c].row_count > KZ_CENSUS_ROWS) __builtin_trap();
        if (kz_m102_totals.cls[c].indices < 0 || kz_m102_totals.cls[c].objects < 0) __builtin_trap();
    }
    kz_free_scene(&sc);
    return 0;
}

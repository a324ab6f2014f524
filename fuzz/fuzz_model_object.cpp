// A car geometry file of arbitrary bytes through the whole car assembly and
// the wheel and body measures; the first bytes pick the part selection.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data/kz_car.h"
#include "data/kz_mesh.h"

// The size cap keeps the length within int32_t, which the geometry calls take.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFF) return 0;
    std::vector<uint8_t> buf(data, data + size);
    // Empty input becomes a null pointer with length 0. The load must cope with that; the later
    // calls that read the bytes directly are guarded by g.
    const uint8_t* g = buf.empty() ? nullptr : buf.data();
    int32_t len = (int32_t)size;

    part_selection sel = {};
    // The selection bytes are not removed from the geometry, so they do double duty. A fourth byte
    // of 14 picks ids[4], which is 101.
    if (size >= 4) {
        sel.kit = data[0] % 4;
        sel.style = data[1] % 4;
        static const int32_t ids[] = {0, 1, 2, 3, 101, 102, 105, 106, 999, 1001};
        sel.slot_id[data[2] % MOD_SLOT_COUNT] = ids[data[3] % 10];
    }
    // The second key is read little-endian. The cast on the top byte keeps the shift by 24 out of
    // the sign bit of an int.
    uint32_t keys[2] = {0x1000, size >= 8 ? (uint32_t)(data[4] | data[5] << 8 | data[6] << 16 | (uint32_t)data[7] << 24) : 0};
    scene sc = {};
    int n = kz_load_car_colored(g, len, &sc, keys, 2, &sel, size & 1);
    if (n != sc.count) __builtin_trap();
    for (int32_t i = 0; i < sc.count; i++) {
        const scene_mesh& m = sc.items[i];
        // Meshes must hold whole triangles, at least one, and each index must name an existing
        // vertex, since later code uses indices to address the vertex array.
        if (m.index_count % 3 || m.index_count < 3) __builtin_trap();
        for (int32_t k = 0; k < m.index_count; k++)
            if (m.indices[k] >= m.vertex_count) __builtin_trap();
    }
    if (g) {
        float m[16];
        kz_car_socket(g, len, &sc, KZ_SOCKET_SPOILER, m);
        char name[KZ_CAR_NAME_LEN];
        for (int32_t i = 0; i < sc.count; i++) kz_car_source_name(g, len, &sc.items[i], name);
        int nums[16];
        kz_car_variant_numbers(g, len, 1 + (size & 1), nums, 16);
    }
    kz_car_prepare_wheels(&sc);
    chassis_bounds box;
    lamp_anchor lamps[LAMP_COUNT];
    car_body_metrics(&sc, &box, lamps);
    car_body_floor(sc.items, sc.count, 0);
    float brake = g ? kz_car_brake_radius(g, 0, len) : 0;
    car_profile p;
    kz_car_profile(&sc, "FUZZ", brake, &p);
    wheel_config w;
    int from = 0;
    wheel_config_for(&w, "FUZZ", &p, g, len, &from);
    kz_free_scene(&sc);

    // The mesh builder directly on the first vertex and index leaves, with repair.
    if (g) {
        // Each query has room for one result, so nv and ni end as 0 or 1.
        leaf_pair v[1], ix[1];
        int32_t nv = 0, ni = 0;
        leaf_query qv = {KZ_OBJ_VERTICES, v, &nv, 1}, qi = {KZ_OBJ_INDICES, ix, &ni, 1};
        asset_chunks_walk(g, 0, len, &qv);
        asset_chunks_walk(g, 0, len, &qi);
        if (nv && ni) {
            scene w2 = {};
            // This matrix negates y and moves by (3, 4, 5). Its determinant is -1, so it mirrors
            // the mesh and reverses triangle winding.
            float mat[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
            // The input size alone picks the last two arguments, 0 to 6 and -1 to 9: a size of 25
            // gives 4 and 2.
            kz_add_pair(g, v[0], ix[0], MESH_ROAD, &w2, 24, 16, 12, 1, 0, mat, size % 7, (int32_t)(size % 11) - 1);
            kz_add_pair(g, v[0], ix[0], CAR_BODY, &w2, 36, 28, 24, 1, 0, nullptr, 0, -1);
            for (int32_t i = 0; i < w2.count; i++) kz_car_transform(&w2.items[i], mat, 1);
            kz_free_scene(&w2);
        }
        kz_submesh sm[8];
        uint32_t slots[32];
        kz_mesh_submeshes(g, 0, len, sm, 8);
        kz_mesh_texslots(g, 0, len, slots, 16);
        // No capacity is passed here, so the slots array itself has to be large enough for
        // whatever this call writes.
        kz_mesh_matslots(g, 0, len, slots);
        kz_car_category(g, 0, len);
    }
    return 0;
}

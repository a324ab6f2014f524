// A region bundle of arbitrary bytes through the world's load passes: the
// object walker with its classification (texture keys taken from the input's
// first words), deduplication, the collision rules and boundary walls, the
// mesh bounds and the ground grid, then ground queries over what was built.
// Every mesh must be well formed and nothing may read outside its arrays.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data/kz_bytes.h"
#include "world/world.h"

static void check_scene(const scene* sc) {
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh& m = sc->items[i];
        if (m.index_count % 3 || m.index_count < 3 || !m.vertices || !m.indices) __builtin_trap();
        for (int32_t k = 0; k < m.index_count; k++)
            if (m.indices[k] >= m.vertex_count) __builtin_trap();
        if (m.category < MESH_ROAD || m.category > MESH_GLOW || m.scene_class > SCEN_OTHER) __builtin_trap();
        if (strnlen(m.object_name, 32) > 31) __builtin_trap();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    static bool quiet = [] {
        std::freopen("/dev/null", "w", stdout);  // the passes' progress lines
        world_collision_init_source(WORLD_COLLISION_BUNDLE);
        return true;
    }();
    (void)quiet;
    std::vector<uint8_t> buf(data, data + size);
    const uint8_t* b = buf.empty() ? nullptr : buf.data();
    uint32_t keys[8];
    int nk = 0;
    for (size_t o = 0; o + 4 <= size && nk < 8; o += 4) keys[nk++] = kz_rd_u32(data + o);

    world* w = new world();
    neighborhood* nb = &w->neighborhood;
    if (b) world_walk_region(b, (int32_t)size, &nb->scene, &nb->vista, keys, nk);
    check_scene(&nb->scene);
    check_scene(&nb->vista);
    nb->region_count = 1;
    nb->rgn[0].mesh1 = nb->scene.count;
    world_dedup(nb);
    if (nb->rgn[0].mesh1 != nb->scene.count) __builtin_trap();
    check_scene(&nb->scene);
    world_collision_classify(nb, size & 1 ? "STREAML4RA" : "STREAMFUZZ");
    nb->mesh_bounds = world_mesh_bounds_build(&nb->scene);
    if (nb->mesh_bounds && world_ground_grid_build(&nb->grid, &nb->scene, nb->mesh_bounds))
        g_active_grid.store(&nb->grid);
    for (int32_t i = 0; i < nb->scene.count && i < 8; i++) {
        const scene_mesh& m = nb->scene.items[i];
        float x = m.vertices[0] + 0.3f, y = m.vertices[1] + 0.2f, z = m.vertices[2];
        ground_hit h;
        world_ground_hit(&nb->scene, x, y, z + 1.0f, &h);
        world_wheel_support(&nb->scene, x, y, z, 0.25f, 0.18f, &h, nullptr, nullptr);
        float from[3] = {x, y, z + 2.0f}, to[3] = {x + 3.0f, y - 1.0f, z - 2.0f};
        world_ground_sweep(&nb->scene, from, to, &h);
        float n[3];
        if (world_ground_hit(&nb->scene, x, y, z, &h)) world_ground_patch_normal(&nb->scene, x, y, 0.3f, 1.2f, -1.2f, 0.8f, &h, n);
    }
    world_neighborhood_free(w);  // also deactivates the grid
    if (g_active_grid.load() != &g_empty_grid) __builtin_trap();
    delete w;
    return 0;
}

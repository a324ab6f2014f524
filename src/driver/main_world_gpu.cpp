/*
 * Binds a loaded world's textures and resolves a texture and class for each scene mesh.
 * world_gpu_bind fills one world_textures record, and world_gpu_release frees its arrays and
 * clears the texture cache. A record already in use must be released before it is bound again,
 * since binding overwrites its pointers.
 */
#include "driver/main_world_gpu.h"

#include <cstdio>
#include <cstdlib>

#include "data/kz_mesh.h"
#include "driver/main_batches.h"
#include "world/world.h"
#include "world/world_resident.h"

namespace {

// The lamp sprite among the bound textures, and the two lines of the bound
// textures.
void report_bound(world_textures* t, const neighborhood* nb) {
    printf("track textures bound: %d distinct\n", t->count);
    t->light_sprite = world_bound_handle(t->keys, t->handles, t->count, WORLD_LIGHT_SPRITE_KEY);
    // A missing sprite is only reported; the binding still succeeds.
    printf("authored light texture: %s\n", nb->light_count <= 0 ? "not needed"
                                           : t->light_sprite ? "resolved"
                                                             : "missing");
}

}  // namespace

int world_gpu_bind(world_textures* t, world* w, int32_t legacy, int32_t sky) {
    *t = world_textures{};
    neighborhood* nb = &w->neighborhood;
    if (nb->scene.count <= 0) return 1;
    world_resident_set_sky(&nb->scene, sky);
    // Outside the legacy path the capacity follows the world: 500 scene meshes and 20 vista
    // entries give 521.
    int32_t capacity = legacy ? WORLD_GPU_LEGACY_TEXTURES : nb->scene.count + nb->vista.count + 1;
    int32_t meshes = nb->scene.count;
    t->keys = (uint32_t*)calloc((size_t)capacity, sizeof(uint32_t));
    t->handles = (uint32_t*)calloc((size_t)capacity, sizeof(uint32_t));
    t->classes = (uint8_t*)calloc((size_t)capacity, 1);
    t->mesh_textures = (uint32_t*)calloc((size_t)meshes + 1, sizeof(uint32_t));
    t->mesh_classes = (uint8_t*)calloc((size_t)meshes + 1, 1);
    // Stays -1 when an array could not be allocated, so that case and a failed bind share one
    // clean-up.
    int32_t n = -1;
    if (t->keys && t->handles && t->classes && t->mesh_textures && t->mesh_classes)
        n = world_bind_textures(nb, t->keys, t->handles, t->classes, capacity);
    if (n < 0) {
        fprintf(stderr, "world textures: allocation/upload failed\n");
        world_gpu_release(t);
        return 0;
    }
    t->capacity = capacity;
    t->count = n;
    report_bound(t, nb);
    // Comes last because it looks up the n entries bound above.
    world_mesh_textures(&nb->scene, t->keys, t->handles, t->classes, n, t->mesh_textures, t->mesh_classes);
    return 1;
}

// Works on a partly filled or empty record, as free accepts null, and the reset makes a repeated
// call harmless for the arrays.
void world_gpu_release(world_textures* t) {
    free(t->keys);
    free(t->handles);
    free(t->classes);
    free(t->mesh_textures);
    free(t->mesh_classes);
    *t = world_textures{};
    world_texture_cache_clear();
}

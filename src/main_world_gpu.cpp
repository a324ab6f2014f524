/*
 * Binds the loaded world's textures for drawing and, for the resident world, also hands its walls
 * to the physics. world_gpu_start picks one of two paths: open_world builds a world_resident that
 * owns the arrays, while world_gpu_bind allocates them for the texture record itself. The resident
 * pointer in that record tells world_gpu_release which of the two owns the memory.
 * world_gpu_shutdown detaches the walls before it releases anything.
 */
#include "main_world_gpu.h"

#include <cstdio>
#include <cstdlib>

#include "main_batches.h"
#include "main_state.h"
#include "physics.h"
#include "world.h"
#include "world_resident.h"

namespace {

// The lamp sprite among the bound textures, and the two lines of the bound
// textures.
void report_bound(world_textures* t, const neighborhood* nb) {
    printf("track textures bound: %d distinct\n", t->count);
    // The loop does not stop at a match, so the last texture with this key would win.
    for (int32_t i = 0; i < t->count; i++)
        if (t->keys[i] == WORLD_LIGHT_SPRITE_KEY) t->light_sprite = t->handles[i];
    printf("authored light texture: %s\n", nb->light_count <= 0 ? "not needed"
                                           : t->light_sprite ? "resolved"
                                                             : "missing");
}

// Where the first generation must find ground: the --spawn point, else the
// centre the world was loaded around, on its highest ground there.
void check_point(const main_run* run, const neighborhood* nb, float p[3]) {
    p[0] = run->opt.spawn_point ? run->opt.spawn[0] : nb->request_x;
    p[1] = run->opt.spawn_point ? run->opt.spawn[1] : nb->request_y;
    // The ground is looked up from a height of 10000, which puts the probe above the terrain.
    p[2] = world_ground_z(&nb->scene, p[0], p[1], 1e4f);
}

// The loaded neighbourhood becomes generation 1 of the resident world: its
// textures, batches and walls are built, and its walls become the run's.
int open_world(main_run* run, world_textures* t) {
    neighborhood* nb = &g_world.neighborhood;
    // Zeroed memory matters: the failure path below frees the resources even when validation
    // stopped before they were built.
    world_resident* r = (world_resident*)calloc(1, sizeof(world_resident));
    if (!r) {
        fprintf(stderr, "world resident: out of memory\n");
        return 1;
    }
    // A plain struct copy, so both records refer to the same data until the result is copied back
    // after the build. This is why the failure path frees only r and not the neighbourhood.
    r->neighborhood = *nb;
    r->centre_x = nb->request_x;
    r->centre_y = nb->request_y;
    r->radius = nb->request_radius;
    r->generation = 1;
    float p[3];
    check_point(run, nb, p);
    world_resident_timings timings = {};
    // The CPU check runs first, and when it fails the resource build is not started.
    if (!world_resident_validate_cpu(r, p[0], p[1], p[2]) ||
        !world_resident_resources_build(&r->resources, r, &timings)) {
        fprintf(stderr, "world resident: initial GPU/collision build failed\n");
        world_resident_resources_free(&r->resources);
        free(r);  // the neighbourhood stays the world's
        world_texture_cache_clear();
        return 1;
    }
    *nb = r->neighborhood;  // the binding let go of the region bundles
    resident_resources* rs = &r->resources;
    // From here the record only borrows the arrays of the resident's resources. They must not be
    // freed one by one.
    t->resident = r;
    t->keys = rs->texture_keys;
    t->handles = rs->texture_handles;
    t->classes = rs->texture_classes;
    t->capacity = rs->texture_capacity;
    t->count = rs->texture_count;
    t->mesh_textures = rs->mesh_texture;
    t->mesh_classes = rs->mesh_draw_class;
    run->wall_boxes = rs->wall_boxes;
    run->wall_bands = rs->wall_bands;
    run->wall_meshes = rs->wall_mesh_index;
    run->wall_count = rs->wall_count;
    // The index is built from the run's wall pointers, so these have to be set first.
    phys_wall_index_build(run->wall_boxes, run->wall_bands, run->wall_count);
    report_bound(t, nb);
    return MAIN_NEXT;
}

}  // namespace

int world_gpu_bind(world_textures* t, world* w, int32_t legacy, int32_t sky) {
    *t = world_textures{};
    neighborhood* nb = &w->neighborhood;
    // An empty world counts as success and leaves the record cleared.
    if (nb->scene.count <= 0) return 1;
    world_resident_set_sky(&nb->scene, sky);
    // Room for one texture per scene and vista mesh plus one spare: 100 and 20 meshes give 121
    // slots. The legacy path uses a fixed limit instead.
    int32_t capacity = legacy ? WORLD_GPU_LEGACY_TEXTURES : nb->scene.count + nb->vista.count + 1;
    int32_t meshes = nb->scene.count;
    t->keys = (uint32_t*)calloc((size_t)capacity, sizeof(uint32_t));
    t->handles = (uint32_t*)calloc((size_t)capacity, sizeof(uint32_t));
    t->classes = (uint8_t*)calloc((size_t)capacity, 1);
    t->mesh_textures = (uint32_t*)calloc((size_t)meshes + 1, sizeof(uint32_t));
    t->mesh_classes = (uint8_t*)calloc((size_t)meshes + 1, 1);
    // Starting at -1 sends a failed allocation down the same error path as a failed bind.
    int32_t n = -1;
    if (t->keys && t->handles && t->classes && t->mesh_textures && t->mesh_classes)
        n = world_bind_textures(nb, t->keys, t->handles, t->classes, capacity);
    if (n < 0) {
        fprintf(stderr, "world textures: allocation/upload failed\n");
        // Release copes with a partly filled record, because free accepts the null pointers.
        world_gpu_release(t);
        return 0;
    }
    t->capacity = capacity;
    t->count = n;
    report_bound(t, nb);
    batches_mesh_textures(&nb->scene, t->keys, t->handles, t->classes, n, t->mesh_textures, t->mesh_classes);
    // Only a mesh that draws with its texture's alpha takes the texture's class.
    for (int32_t m = 0; m < meshes; m++)
        if (!nb->scene.items[m].texture_known) t->mesh_classes[m] = 0;
    return 1;
}

int world_gpu_start(main_run* run) {
    world_textures* t = &run->world_tex;
    *t = world_textures{};
    if (g_world.neighborhood.scene.count <= 0) return MAIN_NEXT;
    if (!run->opt.legacy_world) {
        world_resident_set_sky(&g_world.neighborhood.scene, run->opt.sky);
        return open_world(run, t);
    }
    // The two results differ in meaning: 1 from world_gpu_bind is success, while 1 returned from
    // here is the failure code.
    return world_gpu_bind(t, &g_world, 1, run->opt.sky) ? MAIN_NEXT : 1;
}

void world_gpu_release(world_textures* t) {
    if (t->resident) {
        // The resources live inside the resident, so they are released before the struct itself.
        world_resident_resources_free(&t->resident->resources);
        free(t->resident);
    } else {
        free(t->keys);
        free(t->handles);
        free(t->classes);
        free(t->mesh_textures);
        free(t->mesh_classes);
    }
    *t = world_textures{};
    world_texture_cache_clear();
}

void world_gpu_shutdown(main_run* run) {
    // The run's wall pointers refer to the resident's arrays. They and the physics index are
    // emptied before the release below, so neither is left pointing at freed memory.
    run->wall_boxes = run->wall_bands = nullptr;
    run->wall_meshes = nullptr;
    run->wall_count = 0;
    phys_wall_index_build(nullptr, nullptr, 0);
    world_gpu_release(&run->world_tex);
}

// The world's batches the frame draws, made at the end of the start-up:
// sky and neon glow batches, the backdrop vistas with their far plane, the
// repaired-mesh highlight of --mark-repaired, the world batches with their
// mesh-to-batch map, the world debug view's shader and batch list, and the
// unit quad. In an open world they come ready-made with the resident
// generation; in a legacy world they are uploaded here. Main thread only.
#pragma once
#include <cstdint>

#include "render/render.h"

struct resident_resources;
struct world;
struct world_mesh_batch;

enum {
    BATCHES_REPAIRED_MAX = 4096,
    BATCHES_REPAIRED_LISTED = 61,
};

struct scene_batches {
    world_batch* sky;
    int32_t sky_count;
    uint32_t sky_keys[2];  // the dome's key, then the cap's
    world_batch* glow;
    int32_t glow_count;
    world_batch* vista;
    int32_t vista_count;
    int32_t* vista_mesh;  // per vista batch, its mesh in the world's vista scene
    const scene* vista_scene;
    float vista_far;
    int32_t vista_on;
    world_batch* repaired;
    int32_t repaired_count;
    world_batch* world;
    int32_t world_count;
    int32_t* batch_of_mesh;  // per world mesh, -1 unbatched
    rhi_handle extra_texture;
    rhi_handle debug_shader;  // 0 when it failed to load
    world_mesh_batch* debug_batches;  // one per world batch
    int32_t debug_count;
    gpumesh quad;
    int32_t owned;  // 1: the sky, glow, vista and world batches were made here
};

// What the bring-up is given.
struct batches_inputs {
    world* w;
    const uint32_t* textures;  // per world mesh, its texture handle (0 none)
    const uint8_t* draw_classes;  // per world mesh, its tex_mode, or null
    const uint32_t* bound_keys;  // the world's bound texture keys and handles
    const rhi_handle* bound_handles;
    int32_t bound_count;
    const decoded_texture* extra;  // the world's decoded extra texture, or null
    int32_t sky;   // 0 sunrise, 1 sunset, 2 night
    int32_t tier;  // 0 baseline, 1 ordinary, 2 full
    int32_t mark_repaired;
    const char* batch_audit;  // --batch-audit's selector, or null
    // The open world's current generation: its batches are taken as they
    // are; null in a legacy world, whose batches are made here.
    const resident_resources* generation;
    // The world debug view's shader files (a built-in copy stands in for a
    // missing one); null paths: no debug shader.
    const char* debug_vertex;
    const char* debug_fragment;
};

// The bring-up in its order, with its lines. Returns -1 when the run goes
// on, 0 when --batch-audit ends it after the world batches.
int batches_bring_up(scene_batches* out, const batches_inputs* in);
// Points the sky, glow, vista (full tier only), world and debug batches and
// the mesh-to-batch map at an open world's generation, which keeps them;
// called at the bring-up and again whenever another generation becomes
// the current one.
void batches_take_generation(scene_batches* b, const resident_resources* g, int32_t tier);
// Frees what the bring-up made (an open world's generation keeps its own),
// the debug shader included.
void batches_release(scene_batches* b);

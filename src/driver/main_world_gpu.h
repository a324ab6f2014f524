// The GPU side of a legacy world at start-up (an open world's comes with its
// first resident generation, from the streaming): the world's textures bound
// on the device, the per-mesh texture handles and draw classes the batches
// are made with, and the lamp sprite of the district lights. The start-up and
// shutdown steps over them are in main_world.h. Main thread only.
#pragma once
#include <cstdint>

#include "rhi/rhi.h"

struct scene;
struct world;

struct world_textures {
    uint32_t* keys;  // the binding's (key, handle, class) entries
    uint32_t* handles;
    uint8_t* classes;
    int32_t capacity;
    int32_t count;
    uint32_t* mesh_textures;  // per world mesh, the handle of its key (0 none)
    uint8_t* mesh_classes;    // per world mesh, its texture's draw class
    rhi_handle light_sprite;  // the authored lamp flare, 0 when missing
};

enum { WORLD_GPU_LEGACY_TEXTURES = 2048 };

// The sky keys substituted, binds the world's textures (room for 2,048 in a
// legacy world, one per mesh, vista mesh and the lamp sprite otherwise) and
// prints the bound count and the lamp sprite's state. A world without
// meshes binds nothing. 1 done, 0 when the binding failed (its message
// printed and the texture cache cleared).
int world_gpu_bind(world_textures* t, world* w, int32_t legacy, int32_t sky);
// Frees the arrays and clears the world's texture cache.
void world_gpu_release(world_textures* t);

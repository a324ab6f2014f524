// The world debug view: the world's geometry drawn without textures or
// lighting, as its baked vertex colours, its normals as colours, or a light
// grey solid that the backend turns into a wireframe overlay. It draws
// world_mesh_batch records (the resident streaming makes one per world
// batch, sharing that batch's buffers) with its own small shader,
// "world_debug", read from src/world_debug_120.vert and .frag in the working
// directory when present, else from the copies built into the program.
#pragma once
#include <cstddef>
#include <cstdint>

#include "rhi/rhi.h"

// One GPU draw of the debug view: 36-byte world batch vertices (position,
// texture coordinates, normal, RGBA bytes) and u16 indices.
struct world_mesh_batch {
    rhi_handle vertex_buffer;
    rhi_handle index_buffer;
    int32_t index_count;
    int32_t tag;     // the caller's number (the resident streaming: its world batch index)
    char label[64];  // NUL-terminated, empty when none was given
};

enum {
    WORLD_DEBUG_PRELIGHT = 0,  // vertex colours
    WORLD_DEBUG_NORMALS = 1,   // normal * 0.5 + 0.5
    WORLD_DEBUG_SOLID = 2,     // light grey, drawn as wireframe where the backend can
};

// Parameter block 0 of "world_debug" (std140).
struct WorldDebugParams {
    float u_MVP[16];  // column-major
    int32_t u_DebugMode;
    int32_t pad[3];
};
static_assert(sizeof(WorldDebugParams) == 80, "world_debug's block is 80 bytes");
static_assert(offsetof(WorldDebugParams, u_DebugMode) == 64, "u_DebugMode follows the matrix");

extern const rhi_param_layout world_debug_params_layout;

#define WORLD_DEBUG_VERTEX_FILE "src/world_debug_120.vert"
#define WORLD_DEBUG_FRAGMENT_FILE "src/world_debug_120.frag"

// The built-in texts: the OpenGL forms the build makes of the two files
// (cmake/part_glsl.cmake: the stage's define and the OpenGL prelude, then
// the file). A file read from the working directory gets only the version
// line (RENDER_GLSL_PREFIX); the files define what they need when no prelude
// came first.
extern const char src_world_debug_120_vert[];
extern const size_t src_world_debug_120_vert_len;
extern const char src_world_debug_120_frag[];
extern const size_t src_world_debug_120_frag_len;

// Creates "world_debug" from the two files, each replaced by its built-in
// text (with a line on standard error) when it cannot be read. 0 on failure.
rhi_handle world_debug_shader_load(const char* vertex_path, const char* fragment_path);
// Draws the batches with the shader in the given mode; mvp (16 floats,
// column-major) may be null to keep the block's matrix.
void render_world_map(const world_mesh_batch* batches, int32_t count, rhi_handle shader, const float* mvp,
                      int32_t mode);
// Creates static buffers of vertex_count 36-byte vertices and index_count
// u16 indices when both arrays and counts are given (else the handles stay
// 0); the index count, tag and label are set in any case. Returns out.
world_mesh_batch* upload_world_mesh_to_gpu(world_mesh_batch* out, const void* vertices, int32_t vertex_count,
                                           const uint16_t* indices, int32_t index_count, const char* label,
                                           int32_t tag);
// Destroys both buffers and zeroes the record; null is ignored.
void destroy_world_mesh_batch(world_mesh_batch* batch);

struct world_batch;
// One debug batch per world batch, sharing its buffers, tagged with its
// index: a heap array that free() releases (the buffers stay the world
// batches'), or null when count <= 0 or out of memory.
world_mesh_batch* world_debug_batches(const world_batch* batches, int32_t count);
// Releases the batches a world draws, as the resident generation and the
// legacy start-up both hold them: the world, sky, glow and vista batch
// arrays, the per-vista-batch mesh list, the mesh-to-batch map and the
// debug list (whose buffers were the world batches'). Every pointer and
// count is cleared.
void world_draw_batches_free(world_batch** world, int32_t* world_count, world_batch** sky, int32_t* sky_count,
                             world_batch** glow, int32_t* glow_count, world_batch** vista, int32_t* vista_count,
                             int32_t** vista_mesh, int32_t** batch_of_mesh, world_mesh_batch** debug);
// The whole file as a NUL-terminated heap string, or null when it cannot be
// opened, sized or read whole.
char* wm_read_text(const char* path);

// The world debug view: its shader, its draws and its GPU batches.
#include "world/world_mesh.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/resource.h"
#include "render/render.h"

namespace {

const rhi_param_field k_fields[2] = {
    {"u_MVP", RHI_PARAM_MAT4, (uint32_t)offsetof(WorldDebugParams, u_MVP), 1},
    {"u_DebugMode", RHI_PARAM_INT, (uint32_t)offsetof(WorldDebugParams, u_DebugMode), 1},
};

// The position in this list is the location number that make_pipeline gives as the first value of
// its attributes, so UV0 is 2 there and normal is 1, although the vertex stores the texture
// coordinates under their own offset. Reordering one side alone would feed the shader the wrong
// data.
const char* const k_attributes[4] = {"a_Position", "a_Normal", "a_UV0", "a_Color"};

// The view's one pipeline and the shader it was made for.
uint32_t g_wm_pipeline = 0;
// Kept beside the pipeline because a pipeline is tied to its shader: render_world_map builds a new
// one as soon as it is called with a different handle.
rhi_handle g_wm_pipeline_shader = 0;

uint32_t make_pipeline(rhi_handle shader) {
    rhi_pipeline_desc d;
    rhi_pipeline_desc_init(&d);
    d.shader = shader;
    d.attributes[0] = {0, 0, 0, RHI_VERTEX_FLOAT3};
    d.attributes[1] = {2, 0, WORLD_VERTEX_UV, RHI_VERTEX_FLOAT2};
    d.attributes[2] = {1, 0, WORLD_VERTEX_NORMAL, RHI_VERTEX_FLOAT3};
    d.attributes[3] = {3, 0, WORLD_VERTEX_COLOR, RHI_VERTEX_UBYTE4};
    d.attribute_count = 4;
    d.stride[0] = WORLD_VERTEX_BYTES;
    d.depth_test = 1;
    d.depth_write = 1;
    d.depth_compare = RHI_COMPARE_LEQUAL;
    return rhi_pipeline_create(&d);
}

}  // namespace

const rhi_param_layout world_debug_params_layout = {k_fields, 2, sizeof(WorldDebugParams), "WorldDebugParams"};

char* wm_read_text(const char* path) {
    if (!path) return nullptr;
    int32_t n = 0;
    uint8_t* data = kz_read_file(path, &n);
    if (!data) return nullptr;
    // One byte more than the file makes room for the terminator. When realloc fails, the old block
    // is still owned here, which is why it is freed before returning null.
    char* text = (char*)std::realloc(data, (size_t)n + 1);
    if (!text) {
        std::free(data);
        return nullptr;
    }
    text[n] = 0;
    return text;
}

rhi_handle world_debug_shader_load(const char* vertex_path, const char* fragment_path) {
    char* vs = wm_read_text(vertex_path);
    char* fs = wm_read_text(fragment_path);
    if (!vs)
        fprintf(stderr, "world_debug: %s not found, using embedded vertex shader\n", vertex_path ? vertex_path : "(null)");
    if (!fs)
        fprintf(stderr, "world_debug: %s not found, using embedded fragment shader\n",
                fragment_path ? fragment_path : "(null)");
    const rhi_param_layout* layouts[1] = {&world_debug_params_layout};
    // The two stages fall back independently, so a vertex file from disk can be paired with the
    // embedded fragment text. Each length must come from the same source as its text.
    rhi_handle h = render_shader_create(
        "world_debug", RENDER_GLSL_PREFIX, vs ? vs : src_world_debug_120_vert,
        vs ? std::strlen(vs) : src_world_debug_120_vert_len, RENDER_GLSL_PREFIX, fs ? fs : src_world_debug_120_frag,
        fs ? std::strlen(fs) : src_world_debug_120_frag_len, k_attributes, 4, layouts, 1);
    std::free(vs);
    std::free(fs);
    return h;
}

void render_world_map(const world_mesh_batch* batches, int32_t count, rhi_handle shader, const float* mvp,
                      int32_t mode) {
    WorldDebugParams* p = (WorldDebugParams*)rhi_shader_params(shader, 0);
    if (!batches || !p) return;
    // The pipeline is made on first use and kept between calls. After a failed creation both
    // globals are 0, so the next call tries again.
    if (!g_wm_pipeline || g_wm_pipeline_shader != shader) {
        g_wm_pipeline = make_pipeline(shader);
        g_wm_pipeline_shader = g_wm_pipeline ? shader : 0;
        if (!g_wm_pipeline) return;
    }
    if (mvp) std::memcpy(p->u_MVP, mvp, sizeof p->u_MVP);
    p->u_DebugMode = mode;
    rhi_cmd_bind_pipeline(g_wm_pipeline);
    // wire is true only if the mode is solid and the backend accepted the switch. The reset after
    // the loop depends on it, so a refused wireframe leaves plain solid drawing and no state to
    // undo.
    int wire = mode == WORLD_DEBUG_SOLID && rhi_cmd_set_wireframe(1) == RHI_OK;
    for (int32_t i = 0; i < count; i++) {
        const world_mesh_batch* b = &batches[i];
        // A record whose upload failed still carries its index count but has zero handles, so the
        // handle has to be tested as well as the count.
        if (!b->vertex_buffer || b->index_count <= 0) continue;
        rhi_cmd_bind_vertex_buffer(0, b->vertex_buffer, 0);
        rhi_cmd_bind_index_buffer(b->index_buffer);
        rhi_cmd_draw_indexed((uint32_t)b->index_count, 0);
    }
    if (wire) rhi_cmd_set_wireframe(0);
}

world_mesh_batch* upload_world_mesh_to_gpu(world_mesh_batch* out, const void* vertices, int32_t vertex_count,
                                           const uint16_t* indices, int32_t index_count, const char* label,
                                           int32_t tag) {
    if (!out) return out;
    // Clearing first gives every path below zero handles and an empty label, including the one
    // where no arrays were passed.
    std::memset(out, 0, sizeof *out);
    if (vertices && indices && vertex_count > 0 && index_count > 0) {
        rhi_buffer_desc v = {RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, (uint64_t)vertex_count * WORLD_VERTEX_BYTES, vertices};
        rhi_buffer_desc ix = {RHI_BUFFER_INDEX, RHI_BUFFER_STATIC, (uint64_t)index_count * 2, indices};
        out->vertex_buffer = rhi_buffer_create(&v);
        out->index_buffer = rhi_buffer_create(&ix);
        if (!out->vertex_buffer || !out->index_buffer) {  // half a batch would never draw right
            rhi_buffer_destroy(out->vertex_buffer);
            rhi_buffer_destroy(out->index_buffer);
            out->vertex_buffer = out->index_buffer = 0;
        }
    }
    out->index_count = index_count;
    out->tag = tag;
    // snprintf cuts the label to 63 characters and still terminates it.
    if (label) snprintf(out->label, sizeof out->label, "%s", label);
    return out;
}

void destroy_world_mesh_batch(world_mesh_batch* batch) {
    if (!batch) return;
    rhi_buffer_destroy(batch->vertex_buffer);
    rhi_buffer_destroy(batch->index_buffer);
    // Zeroing drops the stale handles, so a second call on the same record no longer names the
    // destroyed buffers.
    std::memset(batch, 0, sizeof *batch);
}

// The handles are copied, not duplicated on the GPU. Records from this list must therefore not go
// to destroy_world_mesh_batch, which would destroy buffers that the world batches still own.
world_mesh_batch* world_debug_batches(const world_batch* batches, int32_t count) {
    if (!batches || count <= 0) return nullptr;
    // calloc leaves every label empty, as no label is set below.
    world_mesh_batch* list = (world_mesh_batch*)std::calloc((size_t)count, sizeof(world_mesh_batch));
    if (!list) return nullptr;
    for (int32_t b = 0; b < count; b++) {
        list[b].vertex_buffer = batches[b].vertex_buffer;
        list[b].index_buffer = batches[b].index_buffer;
        list[b].index_count = batches[b].index_count;
        list[b].tag = b;
    }
    return list;
}

// Each argument is the address of the owner's variable and is dereferenced without a test, so it
// must not be null itself; the three pointers passed to free may hold null.
void world_draw_batches_free(world_batch** world, int32_t* world_count, world_batch** sky, int32_t* sky_count,
                             world_batch** glow, int32_t* glow_count, world_batch** vista, int32_t* vista_count,
                             int32_t** vista_mesh, int32_t** batch_of_mesh, world_mesh_batch** debug) {
    render_batch_array_free(world, world_count);
    render_batch_array_free(sky, sky_count);
    render_batch_array_free(glow, glow_count);
    render_batch_array_free(vista, vista_count);
    std::free(*vista_mesh);
    *vista_mesh = nullptr;
    std::free(*batch_of_mesh);
    *batch_of_mesh = nullptr;
    std::free(*debug);  // its buffers were the world batches', destroyed with them
    *debug = nullptr;
}

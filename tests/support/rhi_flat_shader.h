// The flat shader every rendering backend's suites draw with (its bodies
// are src/shaders/flat.*), its parameter block and a quad of its vertices.
// The including suite defines rhi_contract_flat_sources().
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "rhi/rhi.h"

// The OpenGL forms of the flat shader (cmake/part_glsl.cmake), without the
// version line.
extern const char src_shaders_flat_vert[];
extern const char src_shaders_flat_frag[];

// Vertex and fragment source of the flat shader: attributes aPos (vec3,
// location 0) and aUV (vec2, location 1); parameters uColor (vec4),
// uOffset (vec2), uUseTex (float, 1 samples uTex at aUV instead of uColor)
// and uTex (int, sampler unit).
void rhi_contract_flat_sources(const char** vs, const char** fs);

namespace rhi_contract {

// The OpenGL forms with their version line (the Vulkan backend ignores the
// texts and uses the SPIR-V of the same bodies).
inline void flat_gl_sources(const char** vs, const char** fs) {
    static const std::string v = std::string("#version 120\n") + src_shaders_flat_vert;
    static const std::string f = std::string("#version 120\n") + src_shaders_flat_frag;
    *vs = v.c_str();
    *fs = f.c_str();
}

static const rhi_param_field FLAT_FIELDS[] = {
    {"uColor", RHI_PARAM_VEC4, 0, 1},
    {"uOffset", RHI_PARAM_VEC2, 16, 1},
    {"uUseTex", RHI_PARAM_FLOAT, 24, 1},
    {"uTex", RHI_PARAM_INT, 28, 1},
};
static const rhi_param_layout FLAT_LAYOUT = {FLAT_FIELDS, 4, 32, "FlatParams"};
static const rhi_param_layout* const FLAT_LAYOUTS[] = {&FLAT_LAYOUT};
static const char* const FLAT_ATTRS[] = {"aPos", "aUV"};

struct FlatParams {
    float color[4];
    float offset[2];
    float use_tex;
    int32_t tex;
};
static_assert(sizeof(FlatParams) == 32, "matches the layout");

enum { VERTEX_BYTES = 20, QUAD_VERTS = 6, MAX_QUADS = 64 };

inline rhi_handle flat_shader() {
    rhi_shader_desc d{};
    rhi_contract_flat_sources(&d.vertex_source, &d.fragment_source);
    d.attribute_names = FLAT_ATTRS;
    d.attribute_count = 2;
    d.label = "flat";
    d.param_layouts = FLAT_LAYOUTS;
    d.param_block_count = 1;
    return rhi_shader_create(&d);
}

inline void flat_pipeline_desc(rhi_pipeline_desc* p, rhi_handle shader) {
    rhi_pipeline_desc_init(p);
    p->shader = shader;
    p->attribute_count = 2;
    p->attributes[0] = {0, 0, 0, RHI_VERTEX_FLOAT3};
    p->attributes[1] = {1, 0, 12, RHI_VERTEX_FLOAT2};
    p->stride[0] = VERTEX_BYTES;
}

// Writes quad i (two counter-clockwise triangles, NDC corners, depth z, UV 0..1
// from the bottom-left) into the interleaved buffer layout used by the cases.
inline void quad_vertices(float* out, float x0, float y0, float x1, float y1, float z) {
    const float v[6][5] = {{x0, y0, z, 0, 0}, {x1, y0, z, 1, 0}, {x1, y1, z, 1, 1},
                           {x0, y0, z, 0, 0}, {x1, y1, z, 1, 1}, {x0, y1, z, 0, 1}};
    memcpy(out, v, sizeof(v));
}

}  // namespace rhi_contract

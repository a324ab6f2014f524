// Vulkan form of a shared program body: the parameters form one std140
// block at set 0, binding 0, at the offsets of the program's parameter
// layout; texture unit u is the sampler at binding u + 1 (the int parameter
// that names the unit stays in the block). y is not flipped, so pictures
// keep OpenGL's orientation; vertex stages that test depth map OpenGL's clip
// depth -1..1 to Vulkan's 0..1. RHI_VARYING declares a value the vertex
// stage hands to the fragment stage, once for both stages.
#define RHI_VK 1
#ifdef RHI_STAGE_VERTEX
#define RHI_IN(loc) layout(location = loc) in
#define RHI_OUT(loc) layout(location = loc) out
#define RHI_VARYING(loc) layout(location = loc) out
#define RHI_DEPTH_REMAP() gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5
#else
#define RHI_IN(loc) layout(location = loc) in
#define RHI_VARYING(loc) layout(location = loc) in
layout(location = 0) out vec4 rhi_frag_color;
#define RHI_FRAG_COLOR rhi_frag_color
#endif
#define RHI_PARAMS_BEGIN(block) layout(std140, set = 0, binding = 0) uniform block {
#define RHI_PARAM(o, type, name) layout(offset = o) type name;
#define RHI_PARAM_UNIT_2D(o, name) layout(offset = o) int name##_unit;
#define RHI_PARAM_UNIT_CUBE(o, name) layout(offset = o) int name##_unit;
#define RHI_PARAMS_END };
#define RHI_SAMPLER_2D(unit, name) layout(set = 0, binding = unit + 1) uniform sampler2D name;
#define RHI_SAMPLER_CUBE(unit, name) layout(set = 0, binding = unit + 1) uniform samplerCube name;
#define RHI_TEX_2D(name, uv) texture(name, uv)
#define RHI_TEX_CUBE(name, dir) texture(name, dir)

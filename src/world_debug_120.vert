// world_debug, vertex stage. World meshes are already in world space, so the
// normal needs no matrix: normal, texture coordinates and the baked colour
// pass through unchanged.
//
// Written with the shader macros the build shares between backends; read on
// its own (a copy in the working directory) it is plain GLSL 1.20.
#ifndef RHI_IN
#define RHI_IN(loc) attribute
#define RHI_OUT(loc) varying
#define RHI_DEPTH_REMAP()
#define RHI_PARAMS_BEGIN(block)
#define RHI_PARAM(o, type, name) uniform type name;
#define RHI_PARAMS_END
#endif

RHI_PARAMS_BEGIN(WorldDebugParams)
RHI_PARAM(0, mat4, u_MVP)
RHI_PARAM(64, int, u_DebugMode)
RHI_PARAMS_END

RHI_IN(0) vec3 a_Position;
RHI_IN(1) vec3 a_Normal;
RHI_IN(2) vec2 a_UV0;
RHI_IN(3) vec4 a_Color;

RHI_OUT(0) vec3 v_Normal;
RHI_OUT(1) vec2 v_UV0;
RHI_OUT(2) vec4 v_Color;

void main() {
    v_Normal = a_Normal;
    v_UV0 = a_UV0;
    v_Color = a_Color;
    gl_Position = u_MVP * vec4(a_Position, 1.0);
    RHI_DEPTH_REMAP();
}

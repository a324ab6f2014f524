// world_debug, fragment stage: mode 1 shows the normal as a colour, mode 2
// is the light grey of the wireframe overlay, any other mode the baked
// vertex colour.
//
// Written with the shader macros the build shares between backends; read on
// its own (a copy in the working directory) it is plain GLSL 1.20.
#ifndef RHI_IN
#define RHI_IN(loc) varying
#define RHI_FRAG_COLOR gl_FragColor
#define RHI_PARAMS_BEGIN(block)
#define RHI_PARAM(o, type, name) uniform type name;
#define RHI_PARAMS_END
#endif

RHI_PARAMS_BEGIN(WorldDebugParams)
RHI_PARAM(0, mat4, u_MVP)
RHI_PARAM(64, int, u_DebugMode)
RHI_PARAMS_END

RHI_IN(0) vec3 v_Normal;
RHI_IN(1) vec2 v_UV0;
RHI_IN(2) vec4 v_Color;

void main() {
    if (u_DebugMode == 1)
        RHI_FRAG_COLOR = vec4(normalize(v_Normal) * 0.5 + 0.5, 1.0);
    else if (u_DebugMode == 2)
        RHI_FRAG_COLOR = vec4(0.85, 0.85, 0.90, 1.0);
    else
        RHI_FRAG_COLOR = vec4(v_Color.rgb, 1.0);
}

// OpenGL form of a shared program body (GLSL 1.20): uniforms are loose, each
// parameter that names a texture unit is the sampler uniform itself, and
// clip space is OpenGL's own.
#define RHI_GL 1
#define RHI_VARYING(loc) varying
#ifdef RHI_STAGE_VERTEX
#define RHI_IN(loc) attribute
#define RHI_OUT(loc) varying
#define RHI_DEPTH_REMAP()
#else
#define RHI_IN(loc) varying
#define RHI_FRAG_COLOR gl_FragColor
#endif
#define RHI_PARAMS_BEGIN(block)
#define RHI_PARAM(o, type, name) uniform type name;
#define RHI_PARAM_UNIT_2D(o, name) uniform sampler2D name;
#define RHI_PARAM_UNIT_CUBE(o, name) uniform samplerCube name;
#define RHI_PARAMS_END
#define RHI_SAMPLER_2D(unit, name)
#define RHI_SAMPLER_CUBE(unit, name)
#define RHI_TEX_2D(name, uv) texture2D(name, uv)
#define RHI_TEX_CUBE(name, dir) textureCube(name, dir)

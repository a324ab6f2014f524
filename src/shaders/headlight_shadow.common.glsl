// "headlight shadow": writes the distance from a headlight into its map.
RHI_PARAMS_BEGIN(HeadlightShadowParams)
RHI_PARAM(0, mat4, uMVP)
RHI_PARAM(64, float, uCutout)
RHI_PARAM(68, float, uRange)
RHI_PARAMS_END
// The cut-out texture is on unit 0, which is where an OpenGL sampler uniform
// that nobody sets reads from; it has no field in the block.
#ifdef RHI_GL
uniform sampler2D uTex;
#endif
RHI_SAMPLER_2D(0, uTex)

RHI_VARYING(0) vec2 vUV;
RHI_VARYING(1) float vDistance;

// The flat shader of the rendering interface's own tests: a position moved
// by uOffset, drawn in uColor or, with uUseTex above 0.5, textured from the
// unit uTex names.
RHI_PARAMS_BEGIN(FlatParams)
RHI_PARAM(0, vec4, uColor)
RHI_PARAM(16, vec2, uOffset)
RHI_PARAM(24, float, uUseTex)
RHI_PARAM_UNIT_2D(28, uTex)
RHI_PARAMS_END

// "hud": the package HUD's textured quads. The art is on unit 0, the map's
// silhouette on unit 1; dialClip cuts a dial image at an angle around its
// centre, measured in pixels from straight down.
RHI_PARAMS_BEGIN(HudParams)
RHI_PARAM(0, vec4, tint)
RHI_PARAM(16, vec4, dialClip)
RHI_PARAM(32, vec2, halfSize)
RHI_PARAM(40, float, roads)
RHI_PARAM_UNIT_2D(44, art)
RHI_PARAM_UNIT_2D(48, silhouette)
RHI_PARAMS_END
RHI_VARYING(0) vec2 uv;
RHI_VARYING(1) vec2 muv;
RHI_VARYING(2) vec2 ndc;

/*
 * Describes the two uniform blocks of the scene renderer to the rhi layer as constant data;
 * nothing here runs per frame. Each block is built in three steps: a table of fields, a layout
 * that joins the table to its count, total size and name, and a one-element array of layout
 * pointers. The header has to be included here, because its extern declarations give these const
 * objects external linkage, which namespace-scope constants otherwise lack in C++.
 */
#include "render/render_params.h"

// The tables take their offsets from the records, so a record and its
// description cannot drift apart; rhi_param_layout_check proves the records
// keep std140's rules.
#define KZ9_FIELD(name, type, count) {#name, type, (uint32_t)offsetof(KZ9Params, name), count}

// The array size is explicit, so one row too many fails to compile, while a forgotten row compiles
// and leaves a zeroed entry at the end. A new field therefore needs the record, this table,
// KZ9_PARAMS_FIELDS and KZ9_PARAMS_SIZE changed together. The type is not derived from the record
// either and must be matched by hand.
const rhi_param_field kz9_params_fields[KZ9_PARAMS_FIELDS] = {
    KZ9_FIELD(uMVP, RHI_PARAM_MAT4, 1),
    KZ9_FIELD(uModel, RHI_PARAM_MAT4, 1),
    KZ9_FIELD(uHeadShadowMVP, RHI_PARAM_MAT4, KZ9_HEADLIGHTS),
    KZ9_FIELD(uWetLightPos, RHI_PARAM_VEC4, KZ9_WET_LIGHTS),
    KZ9_FIELD(uWetLightColor, RHI_PARAM_VEC4, KZ9_WET_LIGHTS),
    KZ9_FIELD(uHeadPos, RHI_PARAM_VEC4, KZ9_HEADLIGHTS),
    KZ9_FIELD(uReflectionParams, RHI_PARAM_VEC4, 1),
    KZ9_FIELD(uHeadShape, RHI_PARAM_VEC4, 1),
    KZ9_FIELD(uColor, RHI_PARAM_VEC3, 1),
    KZ9_FIELD(uVColor, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uLight, RHI_PARAM_VEC3, 1),
    KZ9_FIELD(uUseTex, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uFogColor, RHI_PARAM_VEC3, 1),
    KZ9_FIELD(uFogDensity, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uCamPos, RHI_PARAM_VEC3, 1),
    KZ9_FIELD(uUnlit, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uEnvOrigin, RHI_PARAM_VEC3, 1),
    KZ9_FIELD(uEnvReady, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uEmissive, RHI_PARAM_VEC3, 1),
    KZ9_FIELD(uAlpha, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uHeadForward, RHI_PARAM_VEC3, 1),
    KZ9_FIELD(uSoft, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uHeadRight, RHI_PARAM_VEC3, 1),
    KZ9_FIELD(uSpec, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uHeadUp, RHI_PARAM_VEC3, 1),
    KZ9_FIELD(uDecal, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uAmbient, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uDiffuse, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uEnv, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uUVCheck, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uGloss, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uFlipN, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uWetness, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uWeatherTime, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uRainIntensity, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uPaintLights, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uRoadReflection, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uRimTint, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uVista, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uAlphaTest, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uTextureAlpha, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uEmissiveTex, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uFresnel, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uClearcoat, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uHeadGain, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uHeadLow, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uHeadShadow, RHI_PARAM_FLOAT, 1),
    KZ9_FIELD(uTex, RHI_PARAM_INT, 1),
    KZ9_FIELD(uEnvCube, RHI_PARAM_INT, 1),
    KZ9_FIELD(uReflectionColor, RHI_PARAM_INT, 1),
    KZ9_FIELD(uReflectionDepth, RHI_PARAM_INT, 1),
    KZ9_FIELD(uHeadShadowMap0, RHI_PARAM_INT, 1),
    KZ9_FIELD(uHeadShadowMap1, RHI_PARAM_INT, 1),
};

// The size is checked against sizeof by the header: uTex starts at 804 and six 4-byte ints follow,
// giving 828.
const rhi_param_layout kz9_params_layout = {kz9_params_fields, KZ9_PARAMS_FIELDS, KZ9_PARAMS_SIZE, "KZ9Params"};
// The index is the block number, so the only entry describes block 0.
const rhi_param_layout* const kz9_blocks[1] = {&kz9_params_layout};

// Spelled out because KZ9_FIELD takes its offsets from KZ9Params. The offsets come to 0, 64 and
// 68, as the matrix fills 64 bytes.
const rhi_param_field headlight_shadow_fields[HEADLIGHT_SHADOW_PARAMS_FIELDS] = {
    {"uMVP", RHI_PARAM_MAT4, (uint32_t)offsetof(HeadlightShadowParams, uMVP), 1},
    {"uCutout", RHI_PARAM_FLOAT, (uint32_t)offsetof(HeadlightShadowParams, uCutout), 1},
    {"uRange", RHI_PARAM_FLOAT, (uint32_t)offsetof(HeadlightShadowParams, uRange), 1},
};

// 68 plus the last float gives the 72 bytes stated here.
const rhi_param_layout headlight_shadow_layout = {headlight_shadow_fields, HEADLIGHT_SHADOW_PARAMS_FIELDS,
                                                  HEADLIGHT_SHADOW_PARAMS_SIZE, "HeadlightShadowParams"};
const rhi_param_layout* const headlight_shadow_blocks[1] = {&headlight_shadow_layout};

// Parameter blocks of the scene renderer's shaders, as plain records whose
// byte offsets are the std140 offsets of their uniform blocks, and the
// rhi_param_layout descriptions every backend reads them by. The layouts are
// a contract between the CPU side and the shaders of every backend: the
// OpenGL backend sends the fields by name to the GLSL programs, the Vulkan
// backend copies the blocks as raw bytes into its own modules.
#pragma once
#include <cstddef>
#include <cstdint>

#include "rhi/rhi.h"

enum {
    KZ9_PARAMS_SIZE = 828,
    KZ9_PARAMS_FIELDS = 53,
    HEADLIGHT_SHADOW_PARAMS_SIZE = 72,
    HEADLIGHT_SHADOW_PARAMS_FIELDS = 3,
    KZ9_WET_LIGHTS = 8,   // point-light slots
    KZ9_HEADLIGHTS = 2,
};

// Texture units the scene shader samples.
enum {
    KZ9_UNIT_DIFFUSE = 0,
    KZ9_UNIT_HEAD_SHADOW0 = 1,
    KZ9_UNIT_HEAD_SHADOW1 = 2,
    KZ9_UNIT_REFLECTION_COLOR = 3,
    KZ9_UNIT_REFLECTION_DEPTH = 4,
    KZ9_UNIT_ENV_CUBE = 5,
};

// Block 0 of the "kz9" program. Matrices are column-major; vec3 fields are
// followed by the float that shares their 16 bytes; ints hold texture units.
struct KZ9Params {
    float uMVP[16];
    float uModel[16];
    float uHeadShadowMVP[KZ9_HEADLIGHTS][16];
    float uWetLightPos[KZ9_WET_LIGHTS][4];    // xyz position, w radius
    float uWetLightColor[KZ9_WET_LIGHTS][4];  // rgb colour, a strength (0 = empty)
    float uHeadPos[KZ9_HEADLIGHTS][4];        // w > 0.5: lamp on
    float uReflectionParams[4];               // projection elements 10 and 14, ray steps
    float uHeadShape[4];                      // spreads, downward slope, range
    float uColor[3];
    float uVColor;
    float uLight[3];
    float uUseTex;
    float uFogColor[3];
    float uFogDensity;
    float uCamPos[3];
    float uUnlit;
    float uEnvOrigin[3];
    float uEnvReady;
    float uEmissive[3];
    float uAlpha;
    float uHeadForward[3];
    float uSoft;
    float uHeadRight[3];
    float uSpec;
    float uHeadUp[3];
    float uDecal;
    float uAmbient;
    float uDiffuse;
    float uEnv;
    float uUVCheck;
    float uGloss;
    float uFlipN;
    float uWetness;
    float uWeatherTime;
    float uRainIntensity;
    float uPaintLights;
    float uRoadReflection;
    float uRimTint;
    float uVista;
    float uAlphaTest;
    float uTextureAlpha;
    float uEmissiveTex;
    float uFresnel;
    float uClearcoat;
    float uHeadGain;
    float uHeadLow;
    float uHeadShadow;
    int32_t uTex;
    int32_t uEnvCube;
    int32_t uReflectionColor;
    int32_t uReflectionDepth;
    int32_t uHeadShadowMap0;
    int32_t uHeadShadowMap1;
};
static_assert(sizeof(KZ9Params) == KZ9_PARAMS_SIZE, "KZ9Params must match its std140 block");
static_assert(offsetof(KZ9Params, uColor) == 576 && offsetof(KZ9Params, uTex) == 804,
              "KZ9Params fields must sit at their std140 offsets");

// Block 0 of the "headlight shadow" program.
struct HeadlightShadowParams {
    float uMVP[16];
    float uCutout;  // > 0.5: discard texels of alpha below 0.5
    float uRange;   // distance stored as 1.0
};
static_assert(sizeof(HeadlightShadowParams) == HEADLIGHT_SHADOW_PARAMS_SIZE, "HeadlightShadowParams layout");

extern const rhi_param_field kz9_params_fields[KZ9_PARAMS_FIELDS];
extern const rhi_param_layout kz9_params_layout;
extern const rhi_param_layout* const kz9_blocks[1];

extern const rhi_param_field headlight_shadow_fields[HEADLIGHT_SHADOW_PARAMS_FIELDS];
extern const rhi_param_layout headlight_shadow_layout;
extern const rhi_param_layout* const headlight_shadow_blocks[1];

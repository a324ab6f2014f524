// The rendering interface contract on the OpenGL backend: Mesa's llvmpipe
// under Xvfb, a hidden 64 x 48 window, exact pixels read back.
#define RHI_CONTRACT_PIXELS 1
#include "rhi_contract_cases.h"

void rhi_contract_flat_sources(const char** vs, const char** fs) {
    *vs =
        "#version 120\n"
        "attribute vec3 aPos;\n"
        "attribute vec2 aUV;\n"
        "uniform vec2 uOffset;\n"
        "varying vec2 vUV;\n"
        "void main() { vUV = aUV; gl_Position = vec4(aPos.xy + uOffset, aPos.z, 1.0); }\n";
    *fs =
        "#version 120\n"
        "uniform vec4 uColor;\n"
        "uniform float uUseTex;\n"
        "uniform sampler2D uTex;\n"
        "varying vec2 vUV;\n"
        "void main() { gl_FragColor = uUseTex > 0.5 ? texture2D(uTex, vUV) : uColor; }\n";
}

static ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// The scene program "kz9" and its parameter block.
#include <cstdlib>
#include <cstring>

#include "render/render.h"
#include "render/render_shaders.h"

namespace {

// Joins a prefix and a body for each shader stage into heap text, hands both to the rhi layer, and
// frees the text whatever the outcome. The scene program built on top keeps a pointer to its
// parameter block, which gets defaults at creation and is later changed in place, for example by
// render_model. That pointer is never left null by render_program, because a shared scratch block
// stands in when the backend gives none.
const char* const KZ9_ATTRIBUTES[4] = {"aPos", "aUV", "aNor", "aColor"};

// Writers never test for null: a program without a backend block writes here.
KZ9Params g_scratch_params;

// prefix (NUL-terminated) followed by length bytes of source, NUL-terminated;
// null when it cannot be allocated.
char* shader_text(const char* prefix, const char* source, size_t length) {
    size_t n = prefix ? strlen(prefix) : 0;
    if (!source) length = 0;
    // Compared by subtraction, since n + length + 1 itself could wrap and make malloc return a
    // buffer too small for the copies.
    if (length > SIZE_MAX - n - 1) return nullptr;
    char* text = (char*)malloc(n + length + 1);
    if (!text) return nullptr;
    if (n) memcpy(text, prefix, n);
    if (length) memcpy(text + n, source, length);
    text[n + length] = 0;
    return text;
}

void set3(float v[3], float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// uMVP is not set here, so drawing code has to write it before its first draw.
void write_defaults(KZ9Params* p) {
    memcpy(p->uModel, render_identity, sizeof(p->uModel));
    set3(p->uLight, 0.4f, 0.7f, 0.6f);
    set3(p->uFogColor, 0.06f, 0.07f, 0.11f);
    p->uFogDensity = 0.0f;
    p->uAlpha = 1.0f;
    p->uGloss = 20.0f;
    p->uEnvCube = KZ9_UNIT_ENV_CUBE;
    p->uReflectionColor = KZ9_UNIT_REFLECTION_COLOR;
    p->uReflectionDepth = KZ9_UNIT_REFLECTION_DEPTH;
    p->uHeadShadowMap0 = 0;
    p->uHeadShadowMap1 = 0;
    p->uEnvReady = 0.0f;
    set3(p->uEmissive, 0, 0, 0);
    set3(p->uCamPos, 0, 0, 0);
    p->uSoft = p->uSpec = p->uDecal = p->uRimTint = p->uAlphaTest = 0.0f;
    p->uTextureAlpha = p->uEmissiveTex = p->uEnv = p->uUVCheck = p->uFlipN = 0.0f;
    p->uHeadGain = p->uHeadShadow = 0.0f;
}

}  // namespace

rhi_handle render_shader_create(const char* label, const char* vertex_prefix, const char* vertex_source,
                                size_t vertex_length, const char* fragment_prefix, const char* fragment_source,
                                size_t fragment_length, const char* const* attribute_names, uint32_t attribute_count,
                                const rhi_param_layout* const* layouts, uint32_t block_count) {
    char* vs = shader_text(vertex_prefix, vertex_source, vertex_length);
    char* fs = shader_text(fragment_prefix, fragment_source, fragment_length);
    rhi_handle h = 0;
    // If either text failed, no shader is attempted and the handle stays 0; free accepts the null
    // one.
    if (vs && fs) {
        rhi_shader_desc d = {vs, fs, attribute_names, attribute_count, label, layouts, block_count};
        h = rhi_shader_create(&d);
    }
    free(vs);
    free(fs);
    return h;
}

scene_program* render_program(scene_program* out) {
    if (!out) return out;
    out->shader = render_shader_create("kz9", RENDER_GLSL_PREFIX, src_shaders_kz9_vert, src_shaders_kz9_vert_len,
                                       RENDER_GLSL_PREFIX, src_shaders_kz9_frag, src_shaders_kz9_frag_len,
                                       KZ9_ATTRIBUTES, 4, kz9_blocks, 1);
    out->native_program = rhi_shader_native_program(out->shader);
    out->params = (KZ9Params*)rhi_shader_params(out->shader, 0);
    // Programs that fall back here share one block, so a value written through one is seen through
    // the others.
    if (!out->params) out->params = &g_scratch_params;
    write_defaults(out->params);
    return out;
}

void render_model(scene_program* program, const float model[16]) {
    if (!program || !program->params) return;
    // A null model resets the matrix to identity. The value persists until the next call, so an
    // object drawn without its own call inherits the previous one.
    memcpy(program->params->uModel, model ? model : render_identity, sizeof(program->params->uModel));
}

// CPU cost of rhi_cmd_draw on the OpenGL backend (llvmpipe under Xvfb) with a
// typical bind pattern, and how many OpenGL calls the state cache saves on a
// repeated frame. Run under xvfb-run.
//
// The OpenGL calls that reach the driver are counted by interposing the
// state-changing and drawing entry points (gl_calls.h).
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "gl_calls.h"
#include "rhi/rhi.h"
#include "rhi/rhi_gl.h"
#include "rhi/rhi_gl_state.h"

namespace {

const char* VS =
    "#version 120\n"
    "attribute vec3 aPos;\n"
    "attribute vec2 aUV;\n"
    "uniform mat4 uMVP;\n"
    "varying vec2 vUV;\n"
    "void main() { vUV = aUV; gl_Position = uMVP * vec4(aPos, 1.0); }\n";
const char* FS =
    "#version 120\n"
    "uniform vec4 uColor;\n"
    "uniform sampler2D uTex0;\n"
    "uniform sampler2D uTex1;\n"
    "uniform float uMix;\n"
    "varying vec2 vUV;\n"
    "void main() { gl_FragColor = uColor * mix(texture2D(uTex0, vUV), texture2D(uTex1, vUV), uMix); }\n";
const rhi_param_field FIELDS[] = {{"uMVP", RHI_PARAM_MAT4, 0, 1},
                                  {"uColor", RHI_PARAM_VEC4, 64, 1},
                                  {"uMix", RHI_PARAM_FLOAT, 80, 1},
                                  {"uTex0", RHI_PARAM_INT, 84, 1},
                                  {"uTex1", RHI_PARAM_INT, 88, 1}};
const rhi_param_layout LAYOUT = {FIELDS, 5, 96, "BenchParams"};
const rhi_param_layout* const LAYOUTS[] = {&LAYOUT};
const char* const ATTRS[] = {"aPos", "aUV"};

struct Params {
    float mvp[16];
    float color[4];
    float mix;
    int32_t tex0, tex1;
};

enum { MATERIALS = 4, OBJECTS = 16, DRAWS_PER_FRAME = MATERIALS * OBJECTS };

struct Scene {
    SDL_Window* win = nullptr;
    rhi_handle shader = 0, pos = 0, uv = 0, ib = 0;
    uint32_t pipes[2] = {0, 0};
    rhi_handle tex[MATERIALS][2] = {};
    Params* params = nullptr;
    bool ok = false;
};
Scene g_scene;

bool scene_setup(void) {
    Scene& s = g_scene;
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || rhi_prepare_window(RHI_BACKEND_GL) != RHI_OK) return false;
    s.win = SDL_CreateWindow("bench", 0, 0, 256, 256, SDL_WINDOW_HIDDEN | rhi_window_flags(RHI_BACKEND_GL));
    rhi_device_desc d = {RHI_BACKEND_GL, 0, s.win};
    if (!s.win || rhi_device_create(&d) != RHI_OK) return false;
    hook_glew();
    rhi_shader_desc sd = {VS, FS, ATTRS, 2, "bench", LAYOUTS, 1};
    s.shader = rhi_shader_create(&sd);
    s.params = (Params*)rhi_shader_params(s.shader, 0);
    // A small quad: the cost measured is the CPU side, not rasterisation.
    const float pos[4][3] = {{0, 0, 0}, {0.02f, 0, 0}, {0.02f, 0.02f, 0}, {0, 0.02f, 0}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    rhi_buffer_desc b = {RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, sizeof(pos), pos};
    s.pos = rhi_buffer_create(&b);
    b = {RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, sizeof(uv), uv};
    s.uv = rhi_buffer_create(&b);
    b = {RHI_BUFFER_INDEX, RHI_BUFFER_STATIC, sizeof(idx), idx};
    s.ib = rhi_buffer_create(&b);
    rhi_pipeline_desc p;
    rhi_pipeline_desc_init(&p);
    p.shader = s.shader;
    p.attribute_count = 2;
    p.attributes[0] = {0, 0, 0, RHI_VERTEX_FLOAT3};
    p.attributes[1] = {1, 1, 0, RHI_VERTEX_FLOAT2};
    p.depth_test = 1;
    p.cull = RHI_CULL_BACK;
    s.pipes[0] = rhi_pipeline_create(&p);
    p.blend = 1;
    p.src_color = RHI_BLEND_SRC_ALPHA;
    p.dst_color = RHI_BLEND_ONE_MINUS_SRC_ALPHA;
    p.depth_write = 0;
    s.pipes[1] = rhi_pipeline_create(&p);
    rhi_sampler_config sc = {RHI_FILTER_LINEAR, RHI_FILTER_LINEAR, RHI_MIP_NONE, RHI_WRAP_REPEAT, RHI_WRAP_REPEAT, 1.0f};
    uint32_t sampler = rhi_sampler_create(&sc);
    std::vector<uint8_t> texels(8 * 8 * 4, 200);
    for (auto& m : s.tex)
        for (auto& t : m) {
            rhi_texture_desc td = {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 8, 8, RHI_USAGE_SAMPLED};
            t = rhi_texture_create(&td);
            rhi_texture_upload(t, 0, 0, texels.data(), texels.size());
            rhi_texture_set_sampler(t, sampler);
        }
    memset(s.params, 0, sizeof(*s.params));
    s.params->color[0] = s.params->color[1] = s.params->color[2] = s.params->color[3] = 1.0f;
    s.params->mix = 0.5f;
    s.params->tex1 = 1;
    s.ok = s.shader && s.pos && s.uv && s.ib && s.pipes[0] && s.pipes[1] && sampler;
    return s.ok;
}

void scene_teardown(void) {
    Scene& s = g_scene;
    for (auto& m : s.tex)
        for (auto& t : m) rhi_texture_destroy(t);
    rhi_buffer_destroy(s.pos);
    rhi_buffer_destroy(s.uv);
    rhi_buffer_destroy(s.ib);
    rhi_shader_destroy(s.shader);
    rhi_device_destroy();
    if (s.win) SDL_DestroyWindow(s.win);
    SDL_Quit();
}

// One draw of object o in material m: every binding is stated again, as a
// renderer that does not track state would, and the transform changes.
inline void draw_object(int m, int o) {
    Scene& s = g_scene;
    rhi_cmd_bind_pipeline(s.pipes[m & 1]);
    rhi_cmd_bind_vertex_buffer(0, s.pos, 0);
    rhi_cmd_bind_vertex_buffer(1, s.uv, 0);
    rhi_cmd_bind_index_buffer(s.ib);
    rhi_cmd_bind_texture(0, s.tex[m][0]);
    rhi_cmd_bind_texture(1, s.tex[m][1]);
    float* mvp = s.params->mvp;
    mvp[0] = mvp[5] = mvp[10] = mvp[15] = 1.0f;
    mvp[12] = -0.9f + 0.1f * (float)(o % 16);
    mvp[13] = -0.9f + 0.4f * (float)m;
    rhi_cmd_draw_indexed(6, 0);
}

void frame(void) {
    static const float clear[4] = {0.1f, 0.1f, 0.1f, 1.0f};
    rhi_frame_begin(nullptr);
    rhi_cmd_clear_main(clear, 1.0f);
    for (int m = 0; m < MATERIALS; m++)
        for (int o = 0; o < OBJECTS; o++) draw_object(m, o);
    rhi_frame_end();
}

// range(0) 1: the driver's draw call is dropped, leaving the backend's own
// work (binds, cache, checks, vertex setup, parameter delivery, state calls).
void BM_DrawTypicalBindPattern(benchmark::State& state) {
    g_drop_draws = state.range(0) != 0;
    if (!g_scene.ok) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    const float clear[4] = {0, 0, 0, 1};
    rhi_frame_begin(nullptr);
    rhi_cmd_clear_main(clear, 1.0f);
    int n = 0;
    for (auto _ : state) {
        int m = (n / OBJECTS) % MATERIALS;
        draw_object(m, n % OBJECTS);
        if (++n % 1024 == 0) {
            // Keep the driver's queue bounded: present and start again.
            state.PauseTiming();
            rhi_frame_end();
            rhi_frame_begin(nullptr);
            rhi_cmd_clear_main(clear, 1.0f);
            state.ResumeTiming();
        }
    }
    rhi_frame_end();
    g_drop_draws = false;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawTypicalBindPattern)->ArgName("backend_only")->Arg(0)->Arg(1);

// A frame of 64 draws (4 materials, 16 objects each) repeated: the OpenGL
// calls that reach the driver per frame, and the calls the cache removed.
void BM_RepeatedFrameGlCalls(benchmark::State& state) {
    if (!g_scene.ok) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    frame();  // warm: the first frame sends what differs from the start state
    uint64_t calls = 0, skipped = 0, frames = 0;
    for (auto _ : state) {
        uint64_t c0 = g_gl_calls, s0 = rhi_gl_skipped_calls();
        frame();
        calls += g_gl_calls - c0;
        skipped += rhi_gl_skipped_calls() - s0;
        frames++;
    }
    state.counters["draws_per_frame"] = DRAWS_PER_FRAME;
    state.counters["gl_calls_per_frame"] = (double)calls / (double)frames;
    state.counters["calls_removed_per_frame"] = (double)skipped / (double)frames;
    state.counters["fallback_queries"] = gls_fallback_queries();
}
BENCHMARK(BM_RepeatedFrameGlCalls)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!scene_setup()) fprintf(stderr, "bench_rhi_gl: no OpenGL device: %s\n", SDL_GetError());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    scene_teardown();
    return 0;
}

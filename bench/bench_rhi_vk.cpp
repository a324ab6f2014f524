// CPU cost of rhi_cmd_draw on the Vulkan backend (lavapipe, validation layer
// off) with the bind pattern of bench_rhi_gl, and the cost of placing data in
// the two arenas. Run under xvfb-run.
//
// The driver's share is measured apart by interposing the Vulkan commands a
// draw records: they are defined here and forward to the loader, or, in the
// backend-only runs, stop at the count.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rhi/rhi.h"
#include "rhi/rhi_vk.h"
#include "vk_cmd_count.h"

namespace {

// The flat shader with the bench's 96-byte block: a transform and the flat
// fields, as bench_rhi_gl's block (the flat program reads its first 32).
const rhi_param_field FIELDS[] = {{"uColor", RHI_PARAM_VEC4, 0, 1},
                                  {"uOffset", RHI_PARAM_VEC2, 16, 1},
                                  {"uUseTex", RHI_PARAM_FLOAT, 24, 1},
                                  {"uTex", RHI_PARAM_INT, 28, 1},
                                  {"uMVP", RHI_PARAM_MAT4, 32, 1}};
const rhi_param_layout LAYOUT = {FIELDS, 5, 96, "BenchParams"};
const rhi_param_layout* const LAYOUTS[] = {&LAYOUT};
const char* const ATTRS[] = {"aPos", "aUV"};

struct Params {
    float color[4];
    float offset[2];
    float use_tex;
    int32_t tex;
    float mvp[16];
};

enum { MATERIALS = 4, OBJECTS = 16, STREAM_BATCH = 256 };

struct Scene {
    SDL_Window* win = nullptr;
    rhi_handle shader = 0, pos = 0, uv = 0, ib = 0;
    uint32_t pipes[2] = {0, 0};
    rhi_handle tex[MATERIALS][2] = {};
    Params* params = nullptr;
    bool ok = false;
};
Scene g_scene;

rhi_handle flat_shader(const rhi_param_layout* const* layouts, uint32_t blocks) {
    // The backend builds "flat" from its SPIR-V; the texts are not read.
    rhi_shader_desc sd = {"", "", ATTRS, 2, "flat", layouts, blocks};
    return rhi_shader_create(&sd);
}

uint32_t scene_pipeline(rhi_handle shader, int blended) {
    rhi_pipeline_desc p;
    rhi_pipeline_desc_init(&p);
    p.shader = shader;
    p.attribute_count = 2;
    p.attributes[0] = {0, 0, 0, RHI_VERTEX_FLOAT3};
    p.attributes[1] = {1, 1, 0, RHI_VERTEX_FLOAT2};
    p.depth_test = 1;
    p.cull = RHI_CULL_BACK;
    if (blended) {
        p.blend = 1;
        p.src_color = RHI_BLEND_SRC_ALPHA;
        p.dst_color = RHI_BLEND_ONE_MINUS_SRC_ALPHA;
        p.depth_write = 0;
    }
    return rhi_pipeline_create(&p);
}

bool scene_setup(void) {
    Scene& s = g_scene;
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || rhi_prepare_window(RHI_BACKEND_VULKAN) != RHI_OK) return false;
    s.win = SDL_CreateWindow("bench", 0, 0, 256, 256, SDL_WINDOW_HIDDEN | rhi_window_flags(RHI_BACKEND_VULKAN));
    rhi_device_desc d = {RHI_BACKEND_VULKAN, 0, s.win};
    if (!s.win || rhi_device_create(&d) != RHI_OK) return false;
    s.shader = flat_shader(LAYOUTS, 1);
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
    s.pipes[0] = scene_pipeline(s.shader, 0);
    s.pipes[1] = scene_pipeline(s.shader, 1);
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
    if (!s.params) return false;
    memset(s.params, 0, sizeof(*s.params));
    s.params->color[0] = s.params->color[1] = s.params->color[2] = s.params->color[3] = 1.0f;
    s.params->use_tex = 1.0f;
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

const float CLEAR[4] = {0, 0, 0, 1};

void frame_restart(benchmark::State& state) {
    state.PauseTiming();
    rhi_frame_end();
    rhi_frame_begin(nullptr);
    rhi_cmd_clear_main(CLEAR, 1.0f);
    state.ResumeTiming();
}

// range(0) 1: the commands a draw records stop before the driver, leaving
// the backend's own work (checks, parameter placement, variant lookup,
// descriptor and vertex-buffer set-up).
void BM_DrawTypicalBindPattern(benchmark::State& state) {
    g_drop_cmds = state.range(0) != 0;
    if (!g_scene.ok) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    rhi_frame_begin(nullptr);
    rhi_cmd_clear_main(CLEAR, 1.0f);
    int n = 0;
    uint64_t cmds0 = g_vk_cmds;
    for (auto _ : state) {
        int m = (n / OBJECTS) % MATERIALS;
        draw_object(m, n % OBJECTS);
        if (++n % 1024 == 0) frame_restart(state);  // keep the recording bounded
    }
    rhi_frame_end();
    g_drop_cmds = false;
    state.counters["vk_cmds_per_draw"] = (double)(g_vk_cmds - cmds0) / (double)(n ? n : 1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawTypicalBindPattern)->ArgName("backend_only")->Arg(0)->Arg(1);

// The same draw, backend only, with a parameter block of range(0) bytes (0:
// none): each draw places a fresh copy of its block in the parameter arena,
// so the difference to the blockless draw is the placement.
void BM_DrawParamPlacement(benchmark::State& state) {
    if (!g_scene.ok) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    uint32_t bytes = (uint32_t)state.range(0);
    rhi_param_field field = {"uColor", RHI_PARAM_VEC4, 0, 1};
    rhi_param_layout layout = {&field, 1, bytes, "Placed"};
    const rhi_param_layout* layouts[] = {&layout};
    rhi_handle sh = flat_shader(layouts, bytes ? 1 : 0);
    uint32_t pipe = scene_pipeline(sh, 0);
    if (!sh || !pipe) {
        state.SkipWithError("no shader");
        return;
    }
    g_drop_cmds = true;
    rhi_frame_begin(nullptr);
    rhi_cmd_clear_main(CLEAR, 1.0f);
    Scene& s = g_scene;
    rhi_cmd_bind_pipeline(pipe);
    rhi_cmd_bind_vertex_buffer(0, s.pos, 0);
    rhi_cmd_bind_vertex_buffer(1, s.uv, 0);
    rhi_cmd_bind_index_buffer(s.ib);
    int n = 0;
    for (auto _ : state) {
        rhi_cmd_draw_indexed(6, 0);
        if (++n % 4096 == 0) frame_restart(state);
    }
    rhi_frame_end();
    g_drop_cmds = false;
    rhi_shader_destroy(sh);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawParamPlacement)->ArgName("block_bytes")->Arg(0)->Arg(16)->Arg(96)->Arg(828)->Arg(4096);

// Writing a stream buffer that a draw of the pending recording reads: its
// contents are placed in the stream arena (copy-on-write of range(0) bytes).
// The draws that put the buffers in use run untimed.
void BM_StreamArenaPlacement(benchmark::State& state) {
    if (!g_scene.ok) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    uint64_t bytes = (uint64_t)state.range(0);
    std::vector<uint8_t> data(bytes, 7);
    std::vector<rhi_handle> bufs(STREAM_BATCH);
    for (auto& b : bufs) {
        rhi_buffer_desc d = {RHI_BUFFER_VERTEX, RHI_BUFFER_STREAM, bytes, data.data()};
        b = rhi_buffer_create(&d);
    }
    g_drop_cmds = true;
    rhi_frame_begin(nullptr);
    Scene& s = g_scene;
    rhi_cmd_bind_pipeline(s.pipes[0]);
    rhi_cmd_bind_vertex_buffer(1, s.uv, 0);
    rhi_cmd_bind_index_buffer(s.ib);
    int k = STREAM_BATCH;
    for (auto _ : state) {
        if (k == STREAM_BATCH) {
            state.PauseTiming();
            rhi_frame_end();
            rhi_frame_begin(nullptr);
            for (rhi_handle b : bufs) {
                rhi_cmd_bind_vertex_buffer(0, b, 0);
                rhi_cmd_draw_indexed(6, 0);
            }
            k = 0;
            state.ResumeTiming();
        }
        rhi_buffer_update(bufs[k++], 0, 16, data.data());
    }
    rhi_frame_end();
    g_drop_cmds = false;
    for (rhi_handle b : bufs) rhi_buffer_destroy(b);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StreamArenaPlacement)->ArgName("buffer_bytes")->Arg(64)->Arg(1024)->Arg(16384);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Lavapipe, without the validation layer, unless the caller chose otherwise.
    setenv("VK_DRIVER_FILES", TARVEX_LAVAPIPE_ICD, 0);
    setenv("VK_LOADER_LAYERS_DISABLE", "VK_LAYER_KHRONOS_validation", 0);
    if (!scene_setup()) fprintf(stderr, "bench_rhi_vk: no Vulkan device: %s\n", SDL_GetError());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    scene_teardown();
    return 0;
}

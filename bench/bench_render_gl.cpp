// One frame's submission of world-batch draws through the OpenGL backend on
// llvmpipe (run under xvfb-run): the driver's draw call counted in, and
// dropped, which leaves the scene renderer's and the backend's own work.
//
// The draw calls are interposed: glDrawElements is defined here and either
// forwards to libGL or returns at once.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <vector>

#include "fx_render.h"
#include "render/render.h"
#include "rhi/rhi.h"
#include "rhi/rhi_gl_state.h"

namespace {
// Measures what it costs the CPU to submit 2,000 batch draws, with and without the driver's part
// in each draw. main() calls setup() once to build the window, device, city and batches in the
// shared g, runs the benchmark twice (argument 0, then 1), and tears g down. The argument sets
// this flag, which the interposed glDrawElements reads on each call. submit_frame() relies on a
// completed setup, so the benchmark checks g.ok before it.
bool g_drop_draws;
}

extern "C" void GLAPIENTRY glDrawElements(GLenum m, GLsizei c, GLenum t, const void* i) {
    // Looked up once, on the first call. RTLD_NEXT skips this definition and finds the following
    // one in the search order; a plain lookup by name could return this function and recurse.
    static auto real = (void(GLAPIENTRY*)(GLenum, GLsizei, GLenum, const void*))dlsym(RTLD_NEXT, "glDrawElements");
    if (!g_drop_draws) real(m, c, t, i);
}

namespace {

enum { CITY_MESHES = 20000, TEXTURES = 8, FRAME_DRAWS = 2000 };

struct Setup {
    SDL_Window* win = nullptr;
    scene sc{};
    scene_program prog{};
    world_batch* batches = nullptr;
    int32_t count = 0;
    std::vector<rhi_handle> tex;
    float clip[16];
    bool ok = false;
};
Setup g;

bool setup() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || rhi_prepare_window(RHI_BACKEND_GL) != RHI_OK) return false;
    g.win = SDL_CreateWindow("bench", 0, 0, 256, 256, SDL_WINDOW_HIDDEN | rhi_window_flags(RHI_BACKEND_GL));
    rhi_device_desc d = {RHI_BACKEND_GL, 0, g.win};
    // The window test comes first, so a null window never reaches rhi_device_create.
    if (!g.win || rhi_device_create(&d) != RHI_OK) return false;
    render_program(&g.prog);
    fx_city(&g.sc, CITY_MESHES, 11, 4000.0f, TEXTURES);
    std::vector<float> bounds((size_t)g.sc.count * 4);
    fx_scene_bounds(&g.sc, (float(*)[4])bounds.data());
    std::vector<uint8_t> texels(16 * 16 * 4, 180);
    for (int i = 0; i < TEXTURES; i++) {
        rhi_texture_desc td = {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 16, 16, RHI_USAGE_SAMPLED};
        rhi_handle t = rhi_texture_create(&td);
        rhi_texture_upload(t, 0, 0, texels.data(), texels.size());
        rhi_texture_generate_mips(t);
        render_tex_finish(t, 1);
        g.tex.push_back(t);
    }
    std::vector<uint32_t> textures;
    std::vector<uint8_t> classes;
    for (int32_t i = 0; i < g.sc.count; i++) {
        // Maps a texture key to one of the 8 textures: key 0x100C gives 12 % 8 = 4. Classes follow
        // the same k, so textures 0 and 4 are cutout and the other six opaque.
        uint32_t k = (g.sc.items[i].texture_key - 0x1000u) % TEXTURES;
        textures.push_back(g.tex[k]);
        classes.push_back((uint8_t)(k % 4 == 0 ? KZ_DRAW_CUTOUT : KZ_DRAW_OPAQUE));
        g.sc.items[i].texture_known = 1;
    }
    g.count = upload_world_batches(&g.sc, (const float(*)[4])bounds.data(), textures.data(), 0, &g.batches, nullptr,
                                   nullptr, classes.data());
    float proj[16], view[16];
    mat_persp(0.9f, 1.0f, 0.5f, 3000.0f, proj);
    const float eye[3] = {2000, -300, 400}, dir[3] = {0, 1, -0.35f};
    mat_lookat(eye, dir, view);
    mat_mul(proj, view, g.clip);
    // Set only here, so each early return above leaves it false and the benchmark skips itself.
    g.ok = g.prog.shader && g.count > 0;
    return g.ok;
}

// Undoes setup() from the inside out: GPU objects go while the device still exists, the device
// before its window, and the window before SDL shuts down.
void teardown() {
    render_batch_array_free(&g.batches, &g.count);
    for (rhi_handle t : g.tex) rhi_texture_destroy(t);
    rhi_shader_destroy(g.prog.shader);
    kz_free_scene(&g.sc);
    rhi_device_destroy();
    if (g.win) SDL_DestroyWindow(g.win);
    SDL_Quit();
}

// As the driver draws its world: the view-projection once, then per batch the
// texture and the alpha test when they change, and the draw.
void submit_frame() {
    KZ9Params* p = g.prog.params;
    memcpy(p->uMVP, g.clip, sizeof g.clip);
    rhi_cmd_bind_pipeline(pipelines_of(&g.prog)->ids[PSET_WORLD + 3]);
    rhi_handle last_tex = 0;
    // The classes given to the batches are uint8_t, so -1 matches none of them and the first draw
    // sets uAlphaTest.
    int last_class = -1;
    for (int i = 0; i < FRAME_DRAWS; i++) {
        // Wraps around when there are fewer batches than draws: with 300 batches, the 2,000 draws
        // make six full rounds and 200 more.
        const world_batch* w = &g.batches[i % g.count];
        if (w->texture != last_tex) {
            p->uUseTex = w->texture ? 1.0f : 0.0f;
            rhi_cmd_bind_texture(0, w->texture);
            last_tex = w->texture;
        }
        if (w->draw_class != last_class) {
            p->uAlphaTest = w->draw_class == KZ_DRAW_CUTOUT ? 1.0f : 0.0f;
            last_class = w->draw_class;
        }
        render_draw_batch(w);
    }
}

void BM_SubmitBatchFrameGl(benchmark::State& state) {
    if (!g.ok) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    // Only glDrawElements is affected; binds, clears and other state calls still reach the driver
    // in both runs.
    g_drop_draws = state.range(0) != 0;
    const float clear[4] = {0.1f, 0.1f, 0.1f, 1.0f};
    for (auto _ : state) {
        // Beginning, clearing and ending the frame stay outside the clock, so the time covers
        // submit_frame() alone.
        state.PauseTiming();
        rhi_frame_begin(nullptr);
        rhi_cmd_clear_main(clear, 1.0f);
        state.ResumeTiming();
        submit_frame();
        state.PauseTiming();
        rhi_frame_end();
        state.ResumeTiming();
    }
    // The flag is global and outlives this run, so it is put back for whatever draws next.
    g_drop_draws = false;
    state.counters["draws"] = FRAME_DRAWS;
    state.counters["batches"] = g.count;
}
BENCHMARK(BM_SubmitBatchFrameGl)->ArgName("backend_only")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // A failed setup does not end the program: the benchmark still runs and reports itself as
    // skipped, and teardown() follows either way.
    if (!setup()) fprintf(stderr, "bench_render_gl: no OpenGL device: %s\n", SDL_GetError());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    teardown();
    return 0;
}

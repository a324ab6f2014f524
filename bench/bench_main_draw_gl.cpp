// One frame's drawing on the sample city with 24 AI cars through the OpenGL
// backend on llvmpipe (run under xvfb-run): the whole frame with the
// driver's draws, and with them dropped, which leaves the driver's own
// share out (the drawing, the scene renderer and the backend with its state
// cache). Counters: OpenGL calls that reach the driver per frame, the draws
// among them, and the calls the state cache removed.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include "fx_draw_scene.h"
#include "gl_calls.h"
#include "rhi/rhi.h"

namespace {

draw_bench_scene g_scene;
SDL_Window* g_window;

int setup() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || rhi_prepare_window(RHI_BACKEND_GL) != RHI_OK) return 0;
    g_window = SDL_CreateWindow("bench", 0, 0, 1280, 720, SDL_WINDOW_HIDDEN | rhi_window_flags(RHI_BACKEND_GL));
    rhi_device_desc d = {RHI_BACKEND_GL, 0, g_window};
    if (!g_window || rhi_device_create(&d) != RHI_OK) return 0;
    hook_glew();
    return g_scene.load();
}

void frame() {
    static draw_stats stats;
    draw_stats_clear(&stats);
    draw_frame(&g_scene.ds, &g_scene.in, &stats);
    rhi_frame_end();
}

// range(0) 1: the driver's draws are dropped.
void BM_FrameDrawingGl(benchmark::State& state) {
    if (!g_scene.ok) {
        state.SkipWithError("no OpenGL device or sample city");
        return;
    }
    g_drop_draws = state.range(0) != 0;
    for (int i = 0; i < 8; i++) frame();  // the environment cube's faces, first uploads
    uint64_t calls = 0, draws = 0, skipped = 0, frames = 0;
    for (auto _ : state) {
        uint64_t c0 = g_gl_calls, d0 = g_gl_draws, s0 = rhi_gl_skipped_calls();
        frame();
        calls += g_gl_calls - c0;
        draws += g_gl_draws - d0;
        skipped += rhi_gl_skipped_calls() - s0;
        frames++;
    }
    g_drop_draws = false;
    state.counters["gl_calls"] = (double)calls / (double)frames;
    state.counters["gl_draws"] = (double)draws / (double)frames;
    state.counters["state_calls"] = (double)(calls - draws) / (double)frames;
    state.counters["removed_by_cache"] = (double)skipped / (double)frames;
    state.counters["draw_calls"] = (double)g_dbg.draw_calls;
}
BENCHMARK(BM_FrameDrawingGl)->Arg(0)->Arg(1)->ArgName("driver_draws_dropped")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!setup()) fprintf(stderr, "bench_main_draw_gl: no OpenGL device or sample city: %s\n", SDL_GetError());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_scene.release();
    rhi_device_destroy();
    if (g_window) SDL_DestroyWindow(g_window);
    SDL_Quit();
    return 0;
}

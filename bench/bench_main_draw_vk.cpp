// One frame's drawing on the sample city with 24 AI cars through the Vulkan
// backend on lavapipe (validation layer off, SDL's dummy video): the
// frame's CPU time up to the submission, the wait for the GPU left out;
// with the per-draw commands stopped at the count, lavapipe's recording of
// them is left out too, which leaves our own share (the drawing, the scene
// renderer and the backend). Counters: the per-draw commands a frame records.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fx_draw_scene.h"
#include "rhi/rhi.h"
#include "vk_cmd_count.h"

namespace {

draw_bench_scene g_scene;
SDL_Window* g_window;

int setup() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || rhi_prepare_window(RHI_BACKEND_VULKAN) != RHI_OK) return 0;
    g_window = SDL_CreateWindow("bench", 0, 0, 1280, 720, SDL_WINDOW_HIDDEN);
    rhi_device_desc d = {RHI_BACKEND_VULKAN, 0, g_window};
    if (!g_window || rhi_device_create(&d) != RHI_OK) return 0;
    return g_scene.load();
}

draw_stats g_stats;

void draw(void) {
    draw_stats_clear(&g_stats);
    draw_frame(&g_scene.ds, &g_scene.in, &g_stats);
}

// range(0) 1: the per-draw commands stop at the count.
void BM_FrameDrawingVk(benchmark::State& state) {
    if (!g_scene.ok) {
        state.SkipWithError("no Vulkan device or sample city");
        return;
    }
    g_drop_cmds = state.range(0) != 0;
    for (int i = 0; i < 8; i++) {  // the environment cube's faces, first uploads, pipeline variants
        draw();
        rhi_frame_end();
    }
    uint64_t cmds = 0, frames = 0;
    for (auto _ : state) {
        uint64_t c0 = g_vk_cmds;
        draw();
        cmds += g_vk_cmds - c0;
        frames++;
        state.PauseTiming();
        rhi_frame_end();
        state.ResumeTiming();
    }
    g_drop_cmds = false;
    state.counters["vk_cmds"] = (double)cmds / (double)frames;
    state.counters["draw_calls"] = (double)g_dbg.draw_calls;
}
BENCHMARK(BM_FrameDrawingVk)->Arg(0)->Arg(1)->ArgName("vk_cmds_dropped")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Lavapipe, without the validation layer, unless the caller chose otherwise.
    setenv("VK_DRIVER_FILES", TARVEX_LAVAPIPE_ICD, 0);
    setenv("VK_LOADER_LAYERS_DISABLE", "VK_LAYER_KHRONOS_validation", 0);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (!setup()) fprintf(stderr, "bench_main_draw_vk: no Vulkan device or sample city: %s\n", SDL_GetError());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_scene.release();
    rhi_device_destroy();
    if (g_window) SDL_DestroyWindow(g_window);
    SDL_Quit();
    return 0;
}

// CPU time of one frame's drawing on the sample city with the player's car
// and 24 AI cars, through the recording backend: every pass, culling and
// block writes, with the recorder copying each draw's state. Counters: the
// draws per frame and the pipeline and texture binds they needed.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include "fx_draw_scene.h"
#include "rhi/rhi.h"
#include "rhi/rhi_record.h"

namespace {

draw_bench_scene g_scene;

int setup() {
    static int done = 0, ok = 0;
    if (done) return ok;
    done = 1;
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || rhi_prepare_window(RHI_BACKEND_DEFAULT) != RHI_OK) return 0;
    SDL_Window* win = SDL_CreateWindow("bench", 0, 0, 1280, 720, SDL_WINDOW_HIDDEN);
    rhi_device_desc d = {RHI_BACKEND_DEFAULT, 0, win};
    if (!win || rhi_device_create(&d) != RHI_OK) return 0;
    ok = g_scene.load();
    return ok;
}

// Distinct-from-previous pipeline and texture bindings of the recorded draws.
void count_changes(uint32_t* pipelines, uint32_t* textures) {
    *pipelines = *textures = 0;
    uint32_t last_pipeline = 0;
    rhi_handle last_texture = 0;
    for (uint32_t i = 0; i < rhi_record_draw_count(); i++) {
        const rhi_record_draw* d = rhi_record_draw_at(i);
        *pipelines += d->pipeline != last_pipeline;
        *textures += d->textures[0] != last_texture;
        last_pipeline = d->pipeline;
        last_texture = d->textures[0];
    }
}

void BM_FrameDrawing(benchmark::State& state) {
    if (!setup()) {
        state.SkipWithError("sample city did not load");
        return;
    }
    static draw_stats stats;
    g_dbg.vehicle_detail = (int32_t)state.range(0);
    for (auto _ : state) {
        rhi_record_clear_log();
        draw_stats_clear(&stats);
        draw_frame(&g_scene.ds, &g_scene.in, &stats);
        rhi_frame_end();
    }
    uint32_t pipelines, textures;
    count_changes(&pipelines, &textures);
    state.counters["draws"] = (double)rhi_record_draw_count();
    state.counters["draw_calls"] = (double)g_dbg.draw_calls;
    state.counters["world_batches"] = (double)stats.world_batches_drawn;
    state.counters["pipeline_changes"] = (double)pipelines;
    state.counters["texture_changes"] = (double)textures;
    state.counters["cars_drawn"] = (double)g_dbg.traffic_on_screen + 1;
}
BENCHMARK(BM_FrameDrawing)->Arg(1)->Arg(0)->Arg(2)->ArgName("vehicle_detail")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_scene.release();
    rhi_device_destroy();
    SDL_Quit();
    return 0;
}

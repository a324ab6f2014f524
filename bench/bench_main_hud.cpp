// The driver's side of the player HUD: the frame record's fill for a race
// with opponents, a course and a GPS route (CPU), and one frame of the
// sample city through the OpenGL backend on llvmpipe (run under xvfb-run)
// with the HUD drawn over it and without, whose difference is the HUD's
// share of the frame.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "driver/main_hud.h"
#include "fx_draw_scene.h"
#include "hud/hud.h"
#include "physics/physics.h"
#include "rhi/rhi.h"

namespace {

draw_bench_scene g_scene;
SDL_Window* g_window;
hud_state* g_hud;
enum { W = 1280, H = 720 };

int setup() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || rhi_prepare_window(RHI_BACKEND_GL) != RHI_OK) return 0;
    g_window = SDL_CreateWindow("bench", 0, 0, W, H, SDL_WINDOW_HIDDEN | rhi_window_flags(RHI_BACKEND_GL));
    rhi_device_desc d = {RHI_BACKEND_GL, 0, g_window};
    if (!g_window || rhi_device_create(&d) != RHI_OK) return 0;
    if (!g_scene.load()) return 0;
    g_hud = hud_init(g_scene.dir.c_str());
    return g_hud != nullptr;
}

// An event race of five gates on a 4,096-point course with five opponents,
// and a GPS route of 2,000 nodes.
struct race_inputs {
    race_record record{};
    ai_car actors[8]{};
    std::vector<float> course, nodes;
    std::vector<int32_t> route;
    hud_fill_in in{};
    race_inputs() {
        for (int i = 0; i < 4096; i++) course.push_back((float)i), course.push_back((float)(i % 7));
        for (int i = 0; i < 2000; i++) nodes.push_back(3.0f * i), nodes.push_back(1), route.push_back(i);
        record.race_mode = 1;
        record.gate_count = 5;
        record.laps = 2;
        for (int g = 0; g < 5; g++) record.gates[g].x = 800.0f * g;
        record.next_gate = 2;
        in.x = 10, in.y = 2, in.speed = 0.5f, in.engine_rpm = 4000, in.gear = 3;
        in.event_race = 1, in.event_mode = 1, in.record = &record, in.circuit = 1;
        in.race_actors = 1, in.race_state = 1, in.race_field = 6, in.race_position = 2;
        in.course = course.data(), in.course_count = 4096;
        in.actors = actors, in.actor_count = 5;
        in.nav_nodes = nodes.data(), in.nav_node_count = 2000;
        in.gps_route = route.data(), in.gps_route_nodes = 2000;
    }
};

void BM_HudFrameFill(benchmark::State& state) {
    static race_inputs r;
    hud_fill_buffers buffers;
    hud_frame_input out;
    for (auto _ : state) {
        hud_fill_frame(&r.in, &buffers, &out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_HudFrameFill)->Unit(benchmark::kMicrosecond);

// range(0) 1: the HUD is drawn over the scene.
void BM_FrameWithHudGl(benchmark::State& state) {
    if (!g_hud) {
        state.SkipWithError("no OpenGL device, sample city or HUD");
        return;
    }
    const int with_hud = state.range(0) != 0;
    hud_fill_in in{};
    in.x = g_scene.in.player.pos[0], in.y = g_scene.in.player.pos[1];
    in.speed = 0.6f, in.engine_rpm = 4200, in.gear = 3, in.race_state = 1, in.nos_allowed = 1, in.arcade = 1;
    hud_fill_buffers buffers;
    hud_frame_input input;
    hud_fill_frame(&in, &buffers, &input);
    auto frame = [&] {
        static draw_stats stats;
        draw_stats_clear(&stats);
        draw_frame(&g_scene.ds, &g_scene.in, &stats);
        if (with_hud) hud_draw(g_hud, &g_scene.ds.program, &g_scene.batches.quad, &input, W, H);
        rhi_frame_end();
    };
    for (int i = 0; i < 8; i++) frame();  // the environment cube's faces, first uploads
    for (auto _ : state) frame();
    state.counters["hud_draws"] = with_hud ? (double)g_hud->draws : 0.0;
}
BENCHMARK(BM_FrameWithHudGl)->Arg(0)->Arg(1)->ArgName("hud")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!setup()) fprintf(stderr, "bench_main_hud: no OpenGL device, sample city or HUD: %s\n", SDL_GetError());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    hud_free(&g_hud);
    g_scene.release();
    rhi_device_destroy();
    if (g_window) SDL_DestroyWindow(g_window);
    SDL_Quit();
    return 0;
}

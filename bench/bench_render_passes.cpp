// The CPU side of one frame's lighting and effect passes through the
// recording backend: wet lights picked from a city's 400 lights, one
// environment face, the headlights and their two shadow maps, the ground
// shadows and wheels of 24 cars, district sprites, glows, road reflections
// and lens rain, over a city of 3,000 meshes in world batches.
#include <benchmark/benchmark.h>
#include <SDL.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "fx_meshes.h"
#include "fx_render.h"
#include "render/render.h"
#include "rhi/rhi_record.h"

namespace {

// Times a whole frame of lighting and effect passes, from frame begin to frame end, without a real
// display. main() makes the device first, because frame_data() creates textures and buffers on it
// when the benchmark first asks for them. The built city, car and lights then stay in one static
// Frame, and every iteration sends them through the same sequence of passes with one shared scene
// program. Only reading the draw count and clearing the recorder's log fall outside the clock.
enum { CITY_MESHES = 3000, LIGHTS = 400, CARS = 24 };

struct Frame {
    scene city{}, car{};
    world_batch* batches = nullptr;
    int32_t batch_count = 0;
    // Points into batches rather than at an allocation of its own, so it must not be freed
    // separately.
    world_batch* glows = nullptr;
    int32_t glow_count = 0;
    gpumesh* car_gpu = nullptr;
    gpumesh wheel{}, quad{};
    rhi_handle rim = 0, tex = 0, rain = 0;
    std::vector<world_light> lights;
    scene_program prog{};
    // This and the other pass states below start zeroed and are handed to the passes by address,
    // so what a pass stores in them carries over to the next iteration.
    car_environment env{};
    headlight_shadows hs{};
    road_reflections rr{};
    car_shadow shadows[CARS] = {};
    bool ok = false;
};

// The benchmark library may call the benchmark function several times while it settles on an
// iteration count; the static keeps a successful build, so later calls return at once.
Frame& frame_data() {
    static Frame f;
    if (f.ok) return f;
    fx_city(&f.city, CITY_MESHES, 3, 1500.0f, 6);
    std::vector<float> bounds((size_t)f.city.count * 4);
    fx_scene_bounds(&f.city, (float(*)[4])bounds.data());
    rhi_texture_desc d = {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 4, 4, RHI_USAGE_SAMPLED};
    f.tex = rhi_texture_create(&d);
    std::vector<uint32_t> textures((size_t)f.city.count, f.tex);
    f.batch_count = upload_world_batches(&f.city, (const float(*)[4])bounds.data(), textures.data(), 0, &f.batches,
                                         nullptr, nullptr, nullptr);
    // Marks every third batch as road, after the upload has made them: of 10 batches, 0, 3, 6 and
    // 9.
    for (int32_t i = 0; i < f.batch_count; i++) f.batches[i].road = (uint8_t)(i % 3 == 0);
    // The glow list is the first 40 batches, or all of them if there are fewer.
    f.glow_count = f.batch_count < 40 ? f.batch_count : 40;
    f.glows = f.batches;
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> pos(-750, 750);
    // The fixed seed repeats the same lights on each run. The colour keeps 0xC0 in its top byte
    // and takes its lower three from the generator.
    for (int i = 0; i < LIGHTS; i++)
        f.lights.push_back({pos(rng), pos(rng), 6, 4, 25, 0xC0000000u | (uint32_t)(rng() & 0xFFFFFF)});
    // The body spans 4 by 1.8 by 1.1 units and the cabin stands on its top at z = 1.4. All three
    // car meshes are added before upload_scene(), so the GPU copy is made from the complete car.
    fx_mesh_box(&f.car, -2, -0.9f, 0.3f, 2, 0.9f, 1.4f, "body", 0)->category = CAR_BODY;
    fx_mesh_box(&f.car, -0.8f, -0.85f, 1.4f, 0.6f, 0.85f, 1.9f, "cabin", 0)->category = CAR_GLASS;
    scene_mesh* w = fx_mesh_tyre(&f.car, 0.35f, 0.12f, 16, 0x78743CA1u, 1);
    w->category = CAR_TIRE;
    f.car_gpu = upload_scene(&f.car);
    // Same radius and width as the tyre mesh above.
    make_wheel(&f.wheel, 0.35f, 0.12f);
    make_quad(&f.quad);
    f.rim = make_wheel_tex();
    render_program(&f.prog);
    f.ok = f.batch_count > 0 && f.car_gpu && f.prog.shader;
    return f;
}

void BM_LightingAndEffectPassesFrame(benchmark::State& state) {
    Frame& f = frame_data();
    if (!f.ok) {
        state.SkipWithError("the city or the car could not be made");
        return;
    }
    const float cam[3] = {0, 0, 3}, fwd[3] = {0.8f, 0.6f, 0}, up[3] = {0, 0, 1}, ground[3] = {0, 0, 0};
    float proj[16], view[16], vp[16];
    mat_persp(1.1f, 16.0f / 9, 0.15f, 2000.0f, proj);
    mat_lookat(cam, fwd, view);
    mat_mul(proj, view, vp);
    float car[16], wheels[4][16];
    const float car_pos[3] = {4, 3, 0};
    mat_car(car_pos, 0.6f, up, 0.0f, car);
    // Bit 1 of i picks the end of the car and bit 0 the side: wheel 0 lands at (5.4, 2.2) and
    // wheel 3 at (2.6, 3.8). The height equals the wheel radius, so the wheels rest on the ground
    // at z = 0.
    for (int i = 0; i < 4; i++) mat_trans(car_pos[0] + (i < 2 ? 1.4f : -1.4f), car_pos[1] + (i % 2 ? 0.8f : -0.8f), 0.35f, wheels[i]);
    const float lamps[2][4] = {{2.1f, 0.6f, 0.7f, 1}, {2.1f, -0.6f, 0.7f, 1}};
    float time = 0;
    uint32_t draws = 0;
    const float black[4] = {0, 0, 0, 1};
    for (auto _ : state) {
        rhi_frame_begin(nullptr);
        rhi_cmd_clear_main(black, 1.0f);
        render_wet_lights(&f.prog, f.lights.data(), LIGHTS, cam, 2, 1.0f);
        render_car_environment(&f.prog, &f.env, f.batches, f.batch_count, nullptr, 0, cam, 2);
        render_headlights(&f.prog, car, lamps, 0, 3.0f, 40.0f, 1.0f);
        render_headlight_shadows(&f.prog, &f.hs, f.batches, f.batch_count);
        // The cars share one mesh and one transform, but each has its own car_shadow, so no state
        // passes from one car to the next. Four wheels each make 96 wheel calls a frame.
        for (int c = 0; c < CARS; c++) {
            render_car_shadow(&f.prog, &f.shadows[c], &f.car, f.car_gpu, 2, nullptr, nullptr, car, wheels, vp, ground,
                              up, 1);
            for (int w = 0; w < 4; w++) render_wheel_mesh(&f.prog, &f.wheel, f.rim, KZ_DRAW_OPAQUE);
        }
        render_district_lights(&f.prog, &f.quad, f.tex, f.lights.data(), LIGHTS, cam, fwd, vp, 250.0f, 1.0f, 1.0f);
        render_world_glows(&f.prog, f.glows, f.glow_count, vp);
        render_road_reflections(&f.prog, &f.rr, f.batches, f.batch_count, cam, vp, proj, 0.8f, 2);
        render_rain(&f.prog, &f.rain, time, 1.0f, 2, 16.0f / 9);
        rhi_frame_end();
        // Advances by a fixed 1/60 per iteration, so the rain's time depends on the frame number
        // and not on how fast the machine runs.
        time += 1.0f / 60;
        state.PauseTiming();
        // Read before the log is cleared; the counter after the loop therefore shows the last
        // frame's draws. Without the clearing, the log would grow with every iteration.
        draws = rhi_record_draw_count();
        rhi_record_clear_log();
        state.ResumeTiming();
    }
    state.counters["batches"] = f.batch_count;
    state.counters["draws"] = draws;
}
BENCHMARK(BM_LightingAndEffectPassesFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Must come before SDL_Init, which reads the variable. The final 0 keeps a value the caller
    // has already set.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* win = SDL_CreateWindow("bench", 0, 0, 64, 36, SDL_WINDOW_HIDDEN);
    rhi_device_desc d = {RHI_BACKEND_DEFAULT, 0, win};
    // Fails before any benchmark is run, since the passes cannot work without a device.
    if (!win || rhi_device_create(&d) != RHI_OK) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rhi_device_destroy();
    SDL_DestroyWindow(win);
    SDL_Quit();
    return 0;
}

// The camera's per-step and per-frame work: one tick, and a frame's pose,
// projection, view matrix and shake.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "render/camera.h"
#include "render/render.h"

// Drives the camera from a synthetic car that circles the origin at radius 40, with one step
// standing for 1/60 s. The tick benchmark keeps one camera state alive and advances it through
// successive inputs. The frame benchmark prepares two consecutive states once, then times only the
// pose, matrices and shake built from them.
static cam_input bench_input(int step) {
    cam_input in;
    std::memset(&in, 0, sizeof in);
    float up[3] = {0.02f, -0.01f, 1};
    float t = step / 60.0f;
    cam_car_axes(0.5f * t, up, &in);
    in.position[0] = 40 * std::cos(0.5f * t);
    in.position[1] = 40 * std::sin(0.5f * t);
    for (int i = 0; i < 3; i++) in.velocity[i] = in.forward[i] * 20 + in.side[i] * 2;
    in.speed = std::hypot(in.velocity[0], in.velocity[1]);
    in.accel[0] = 3 * std::sin(t);
    in.accel[1] = -10;
    in.wheels_on_ground = 4;
    in.time = t;
    return in;
}

static void BM_CamTick(benchmark::State& state) {
    cam_state s;
    cam_init(&s);
    cam_set_requested(&s, CAM_VIEW_FAR);
    int step = 0;
    for (auto _ : state) {
        // The mask wraps step 1023 to 0, so input time runs up to 17.05 s and jumps back while the
        // camera state carries on.
        cam_input in = bench_input(step++ & 1023);
        benchmark::DoNotOptimize(cam_tick(&s, &in, 0.016666668f));
    }
}
BENCHMARK(BM_CamTick);

static void BM_CamFrame(benchmark::State& state) {
    cam_state prev, cur;
    cam_init(&cur);
    cam_input in = bench_input(0);
    cam_tick(&cur, &in, 0.016666668f);
    // Copied before the second tick because that tick changes cur in place; the two states then
    // lie one step apart.
    prev = cur;
    in = bench_input(1);
    cam_tick(&cur, &in, 0.016666668f);
    const int32_t surf[4] = {1, 11, 16, 8};
    double time = 0;
    for (auto _ : state) {
        cam_pose_info p;
        cam_render_pose(&prev, &cur, &in, 0.4f, &p);
        float proj[16], view[16], vp[16], v[4];
        cam_projection(CAM_PROJECTION_WIDE, p.fov, 1920, 1080, 1, p.near_z, 30000, proj);
        cam_view_matrix(p.eye, p.target, p.up, view);
        cam_shake sh;
        cam_shake_params(in.speed, 100, surf, 0, 0, 0, &sh);
        cam_shake_values(&sh, time, v);
        cam_shake_apply(v, p.fov, view);
        mat_mul(proj, view, vp);
        benchmark::DoNotOptimize(vp);
        // Only the shake clock moves between iterations; the pose inputs stay fixed.
        time += 1.0 / 60.0;
    }
}
BENCHMARK(BM_CamFrame);

BENCHMARK_MAIN();

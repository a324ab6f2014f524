// One fixed tick of the staged drivetrain, with the wheel contacts and the
// dynamic body on a flat fake ground, and without contacts on the ride; a
// frame of 16.7 ms holds up to eight such ticks.
#include <benchmark/benchmark.h>

#include <cstring>

#include "fx_staged.h"
#include "physics/drive_stage1.h"
#include "physics/drivetrain.h"

namespace {

bool read_car(fx_staged_car* c) {
    fx_bytes b = fx_staged_bundle({fx_staged_record("STAGED")});
    return fx_staged_read(b.data(), (int32_t)b.size(), "STAGED", c) == FX_STAGED_ALL;
}

void run(benchmark::State& state, bool contacts) {
    fx_staged_car c;
    if (!read_car(&c)) {
        state.SkipWithError("staged fixture rejected");
        return;
    }
    static drive_state s;
    std::memset(&s, 0, sizeof s);
    fx_ground ground = {1, 0, 0, 0, 1, 0};
    stage1_drive_init(&s, &c.s1, &c.s2, 0);
    stage3_drive_brakes(&s, &c.s3, 0, 0);
    stage4_drive_lateral(&s, &c.s4, 1.0f / lat_inertia(c.s1.mass, c.s4.length, c.s4.width), 0);
    if (contacts) {
        stage5_drive_contacts(&s, &c.s5, fx_ground_query, &ground);
        stage5_drive_body(&s, &c.body, 1, 0, 0);
    }
    ride_state ride;
    std::memset(&ride, 0, sizeof ride);
    ride.contact_mask = 15;
    float pos[3] = {0, 0, 0}, vel[2] = {0, 0}, heading = 0, fwd = 0;
    int tick = 0;
    for (auto _ : state) {
        // A lap of throttle, steering and braking, restarted now and then.
        int phase = tick++ % 600;
        float throttle = phase < 300 ? 1.0f : (phase < 450 ? 0.3f : -1.0f);
        float steer = phase >= 200 && phase < 400 ? 0.6f : 0.0f;
        s.s5.body.host_status = 1;
        float side = stage1_drive_step(&s, pos, vel, &heading, &fwd, throttle, steer, 0, nullptr, nullptr, &ride);
        benchmark::DoNotOptimize(side);
        if (phase == 599) {
            float v0[2] = {0, 0};
            pos[0] = pos[1] = pos[2] = 0;
            vel[0] = vel[1] = 0;
            heading = 0;
            stage1_drive_reset(&s, v0, 0);
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StagedTickStage5(benchmark::State& state) { run(state, true); }
void BM_StagedTickStage4(benchmark::State& state) { run(state, false); }

}  // namespace

BENCHMARK(BM_StagedTickStage5);
BENCHMARK(BM_StagedTickStage4);

BENCHMARK_MAIN();

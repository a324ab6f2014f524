// One package HUD frame on the recording backend, on the sample data: the
// race layout with a closed route of 4,096 points and 64 opponents (goal:
// under 0.1 ms of CPU), and the frame that switches from the free-roam
// layout to a race (goal: under 16 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench_device.h"
#include "fx_registry.h"
#include "hud/hud.h"
#include "rhi/rhi_record.h"

namespace {

// The data is written on the first call and shared by both benchmarks. An empty string means the
// writing failed, so callers test for it before hud_init.
const std::string& sample_dir() {
    static const std::string dir = [] {
        std::string d = fx_temp_dir("bench_hud_draw");
        if (!fx_sample_data_write(d)) d.clear();
        return d;
    }();
    return dir;
}

// The empty initialiser zeroes every field not set below, among them the car's position unless its
// type says otherwise. race_frame starts from this input and overrides what a race changes.
hud_frame_input free_roam() {
    hud_frame_input in = {};
    in.show_bank = 1;
    in.map_rotation_set = 1;
    in.map_rotation = 0.3;
    in.speed_kmh = 120;
    in.rpm = 6000;
    in.redline_rpm = 7000;
    in.max_rpm = 8000;
    in.gear = 4;
    in.heat_meter_on = 1;
    in.redline_on = 1;
    in.nos_fitted = 1;
    in.nos_level_set = 1;
    in.nos_level = 0.5f;
    in.cash = 123456;
    in.cash_set = 1;
    in.clock_ms = 5000;
    return in;
}

// The input holds bare pointers into the two vectors, so the struct must outlive each draw that
// uses it, and a copy's input would still point at the original's data.
struct race_frame {
    std::vector<float> route, markers;
    hud_frame_input in;
    race_frame() {
        in = free_roam();
        in.show_bank = 0;
        in.race_active = 1;
        in.race_mode = 1;
        in.position = 2;
        in.racers = 6;
        in.phase = 2;
        in.race_info_valid = 1;
        in.race_time = 61.5;
        // An ellipse around the car, 200 by 150 in radius: point 1024 is a quarter turn, at
        // (car_x, car_y + 150). The last point stops one step short of the first, and
        // route_is_circuit marks the route as closed.
        for (int i = 0; i < 4096; i++) {
            double a = 2 * M_PI * i / 4096;
            route.push_back((float)(in.car_x + 200 * cos(a)));
            route.push_back((float)(in.car_y + 150 * sin(a)));
        }
        // An 8 by 8 grid from -80 to 60 around the car: marker 10 is at (-40, -60), and marker 36
        // falls on the car itself.
        for (int i = 0; i < 64; i++) {
            markers.push_back(in.car_x + (float)(i % 8) * 20 - 80);
            markers.push_back(in.car_y + (float)(i / 8) * 20 - 80);
        }
        // The pointers are taken once the vectors have stopped growing. Counts are in x, y pairs,
        // so 4096 stands for 8192 floats.
        in.route = (const float(*)[2])route.data();
        in.route_count = 4096;
        in.route_is_circuit = 1;
        in.opponents_xy = (const float(*)[2])markers.data();
        in.opponent_count = 64;
    }
};

// Clearing the log first keeps it from growing over the iterations and leaves only the latest
// frame to be read after the loop.
void draw(hud_state* h, const hud_frame_input& in) {
    rhi_record_clear_log();
    rhi_frame_begin(nullptr);
    hud_draw(h, nullptr, nullptr, &in, 1920, 1080);
    rhi_frame_end();
}

void BM_HudDrawRace4096Route64Markers(benchmark::State& state) {
    hud_state* h = sample_dir().empty() ? nullptr : hud_init(sample_dir().c_str());
    if (!h) {
        state.SkipWithError("no HUD");
        return;
    }
    race_frame r;
    draw(h, r.in);  // the race layout is loaded before the timing
    // Guards the meaning of the figure: without the race layout the loop would time some other
    // frame.
    if (h->layout != HUD_LAYOUT_SINGLE || !h->layout_loaded) state.SkipWithError("race layout not loaded");
    for (auto _ : state) draw(h, r.in);
    state.counters["draws"] = (double)rhi_record_draw_count();
    state.counters["map valid"] = h->map_view.valid;
    hud_free(&h);
}
BENCHMARK(BM_HudDrawRace4096Route64Markers)->Unit(benchmark::kMicrosecond);

void BM_HudDrawSwitchFreeRoamToRace(benchmark::State& state) {
    hud_state* h = sample_dir().empty() ? nullptr : hud_init(sample_dir().c_str());
    if (!h) {
        state.SkipWithError("no HUD");
        return;
    }
    race_frame r;
    const hud_frame_input roam = free_roam();
    for (auto _ : state) {
        state.PauseTiming();
        // Untimed, this puts the free-roam layout back; without it only the first iteration could
        // include a switch.
        draw(h, roam);
        state.ResumeTiming();
        draw(h, r.in);
    }
    if (h->layout != HUD_LAYOUT_SINGLE || !h->layout_loaded) state.SkipWithError("race layout not loaded");
    hud_free(&h);
}
BENCHMARK(BM_HudDrawSwitchFreeRoamToRace)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_run_on_device(argc, argv); }

// The race log's share of a race tick: the rows of one fixed step with 5
// opponents and 8 traffic cars, written into a file in a temporary folder.
// A sampled tick (every sixth) writes the PLAYER row and 13 CAR rows; the
// others write nothing unless there is a contact.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "driver/main_debug.h"
#include "driver/main_racelog.h"
#include "physics/physics.h"

static void BM_RaceLogTick(benchmark::State& state) {
    char tmpl[] = "/tmp/racelog-bench.XXXXXX";
    if (!mkdtemp(tmpl)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string folder = std::string(tmpl) + "/";
    static dbg_state dbg;
    static race_log_state st;
    race_log_startup(&st, &dbg, folder.c_str());
    race_log_player player = {};
    player.event_id = 3;
    player.race_state = 1;
    player.x = 1234.5f, player.y = -987.25f, player.heading = 1.25f, player.kmh = 143.0f;
    player.ground_mesh = "STREAM_ROAD_0042";
    race_log_car cars[13] = {};
    for (int i = 0; i < 13; i++) {
        cars[i].id = i;
        cars[i].opponent = i < 5;
        cars[i].x = 100.0f * i, cars[i].y = -50.0f * i, cars[i].kmh = 120.0f + i;
    }
    wall_contact wall = {7, 311, 10.0f, 20.0f, 0.0f, 1.0f, 0.4f, 0.05f, 2.0f};
    const char* wall_name = "BARRIER_07";
    race_log_frame_input fin = {};
    fin.player = &player;
    fin.cars = cars;
    fin.car_count = 13;
    fin.track = "STREAML4RA";
    fin.car = "RX8";
    fin.now = 1700000000;
    race_log_tick_input in = {};
    in.player = &player;
    in.cars = cars;
    in.car_count = 13;
    int mode = (int)state.range(0);
    int contacts = mode == 1;
    for (auto _ : state) {
        if (!st.log.file || st.log.ticks >= 36000) {  // a new file every ten minutes of racing
            dbg.race_log_start_request = 1;
            race_log_session(&st, &dbg, &fin);
        }
        player.walls = contacts;
        in.walls = contacts ? &wall : nullptr;
        in.wall_meshes = contacts ? &wall_name : nullptr;
        in.wall_rows = contacts;
        if (mode == 2) st.log.ticks += 5 - st.log.ticks % RACE_LOG_SAMPLE_TICKS;  // the next one samples
        race_log_tick(&st.log, &in);
    }
    race_log_shutdown(&st, &dbg);
    std::filesystem::remove_all(tmpl);
    state.counters["cars"] = 13;
}
// 0: ordinary steps (one in six sampled); 1: steps with a wall contact;
// 2: sampled steps only, the worst case.
BENCHMARK(BM_RaceLogTick)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK_MAIN();

// Traffic: one fixed step of the sample city's 16 slow cars and 2 roaming
// racers (following, driving, the stuck test, contacts, and the traffic
// update every 30 steps, as the driver's step calls them), and the successor
// choice and lookahead on a dense junction grid.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "ai.h"
#include "fx_ai_city.h"
#include "fx_meshes.h"
#include "fx_roads.h"
#include "fx_world.h"
#include "world.h"

namespace {

struct city_traffic {
    fx_ai_city city;
    ai_car cars[AI_TRAFFIC_SLOTS];
    traffic_slot slots[AI_TRAFFIC_SLOTS];
    ai_car player = {};
    float player_pos[3] = {500.0f, 206.0f, 0.0f};
    float player_heading = 3.1415927f;
    int32_t tick = 0;
    bool ok = false;

    city_traffic() {
        if (!fx_ai_city_load(&city, "bench_ai")) return;
        player_pos[2] = fx_city_ground_z(player_pos[0], player_pos[1]);
        ai_world* w = &city.env;
        for (int k = 0; k < 3; k++) w->viewer[k] = player_pos[k];
        w->view_dir[0] = std::cos(player_heading);
        w->view_dir[1] = std::sin(player_heading);
        fx_ai_city_cars(cars);
        ok = ai_traffic_spawn(&city.roads, w, cars, slots, player_pos, player_heading) == AI_TRAFFIC_SLOTS;
        for (int k = 0; k < 3; k++) player.pos[k] = player_pos[k];
        player.heading = player_heading;
        player.half_length = 2.3f, player.half_width = 1.0f, player.height = 1.5f, player.mass = 1.6f;
    }
    ~city_traffic() { fx_ai_city_free(&city); }

    void step() {
        ai_world* w = &city.env;
        for (int32_t i = 0; i < AI_TRAFFIC_SLOTS; i++)
            if (slots[i].active) ai_traffic_follow(cars, slots, &city.roads, i, AI_TRAFFIC_SLOTS, &player);
        for (int32_t i = 0; i < AI_TRAFFIC_SLOTS; i++) {
            if (!slots[i].active) continue;
            const float before[2] = {cars[i].pos[0], cars[i].pos[1]};
            ai_traffic_step(&cars[i], &slots[i], &city.roads, w);
            float moved = std::hypot(cars[i].pos[0] - before[0], cars[i].pos[1] - before[1]);
            if (cars[i].target_speed > 0.02f && cars[i].ride.contact_mask != 0 && moved < 0.001f) {
                if (++slots[i].stuck_ticks > 180) slots[i].state = TRAFFIC_STUCK, slots[i].end = -1;
            } else {
                slots[i].stuck_ticks = 0;
            }
        }
        ai_car* list[AI_TRAFFIC_SLOTS + 1];
        int32_t n = 0;
        list[n++] = &player;
        for (int32_t i = 0; i < AI_TRAFFIC_SLOTS; i++)
            if (slots[i].active) list[n++] = &cars[i];
        ai_car_contacts(list, n, w, &player);
        for (int k = 0; k < 3; k++) player.pos[k] = player_pos[k];
        if (++tick % 30 == 0) ai_traffic_update(&city.roads, w, cars, slots, player_pos, player_heading);
    }
};

void BM_TrafficTickSampleCity(benchmark::State& state) {
    static city_traffic t;
    if (!t.ok) {
        state.SkipWithError("sample city did not load");
        return;
    }
    for (int i = 0; i < 120; i++) t.step();  // past the first lane scans and successor questions
    for (auto _ : state) t.step();
    int32_t active = 0;
    for (const traffic_slot& s : t.slots) active += s.active;
    state.counters["cars"] = active;
    state.counters["ms_goal"] = 0.2;
}
BENCHMARK(BM_TrafficTickSampleCity)->Unit(benchmark::kMicrosecond);

// Two-way streets every 40 m on a 600 m square, points every 10 m: a
// junction every 40 m, each with eight roads passing within a few metres.
struct junction_grid {
    ai_roads roads = {};
    scene sc = {};
    float* bounds = nullptr;
    ground_grid grid = {};
    ai_world w = {};
    ai_car car = {};
    std::vector<traffic_slot> cursors;

    junction_grid() {
        fx_bytes file = fx_roads_file(fx_road_street_grid(16, 40.0f, 61));
        ai_roads_caps caps = {};
        ai_roads_add_file(&roads, &caps, file.data(), (int32_t)file.size());
        ai_roads_index(&roads);
        for (int i = 0; i < 10; i++)
            for (int j = 0; j < 10; j++)
                fx_mesh_road(&sc, -20.0f + 64.0f * i, -20.0f + 64.0f * j, -20.0f + 64.0f * (i + 1),
                             -20.0f + 64.0f * (j + 1), 0.0f);
        bounds = world_mesh_bounds_build(&sc);
        world_ground_grid_build(&grid, &sc, bounds);
        g_active_grid.store(&grid);
        w.sc = &sc;
        car.half_length = 2.2f, car.half_width = 0.95f, car.height = 1.5f;
        for (int32_t n = 0; n < roads.node_count; n++) {
            int32_t m = roads.next[n];
            if (m < 0 || roads.next[m] < 0) continue;
            traffic_slot s = {};
            s.previous = -1, s.start = n, s.end = m, s.after = roads.next[m];
            cursors.push_back(s);
        }
    }
    ~junction_grid() {
        g_active_grid.store(&g_empty_grid);
        world_ground_grid_free(&grid);
        std::free(bounds);
        kz_free_scene(&sc);
        ai_roads_free(&roads);
    }
};

void BM_TrafficNext(benchmark::State& state) {
    static junction_grid g;
    const int32_t depth = (int32_t)state.range(0);
    size_t k = 0;
    for (auto _ : state) {
        const traffic_slot& s = g.cursors[k++ % g.cursors.size()];
        float z = 0.0f;
        benchmark::DoNotOptimize(traffic_next(&g.roads, &g.w, &g.car, s.end, s.start, &z, depth));
    }
    state.counters["nodes"] = g.roads.node_count;
}
BENCHMARK(BM_TrafficNext)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// The lookahead of a car's target (10 m) and of a lane scan (60 m), from a
// fresh cursor (every successor asked) and from one whose cache is filled.
void BM_TrafficLookahead(benchmark::State& state) {
    static junction_grid g;
    const float distance = (float)state.range(0);
    const bool warm = state.range(1) != 0;
    std::vector<traffic_slot> cursors = g.cursors;
    if (warm)
        for (traffic_slot& s : cursors) {
            traffic_slot out;
            traffic_lookahead(&s, &g.roads, &g.w, &g.car, distance, &out);
        }
    size_t k = 0;
    for (auto _ : state) {
        traffic_slot s = cursors[k++ % cursors.size()];
        traffic_slot out;
        benchmark::DoNotOptimize(traffic_lookahead(&s, &g.roads, &g.w, &g.car, distance, &out));
    }
}
BENCHMARK(BM_TrafficLookahead)->Args({10, 0})->Args({10, 1})->Args({60, 0})->Args({60, 1})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

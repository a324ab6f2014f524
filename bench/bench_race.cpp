// Races: the course search on the sample city's circuit and on a synthetic
// 50 km lane network, each with and without validation (the difference is
// validation's share), and one race tick of five opponents on the circuit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "ai/ai_race.h"
#include "fx_meshes.h"
#include "fx_race.h"
#include "world/world.h"

namespace {

struct owned_path {
    ai_path p = {};
    ~owned_path() { std::free(p.points); }
};

// The sample city with its circuit armed (99 laps, so a tick benchmark never
// runs out of race), the player on the grid slot nearest to gate 0.
struct sample_race {
    fx_race_city rc;
    ai_car player = {};
    bool ok = false;
    explicit sample_race(const char* tag) {
        ok = fx_race_city_load(&rc, tag, 4000, 99) != 0;
        if (!ok) return;
        ai_car cars[AI_TRAFFIC_SLOTS];
        fx_ai_city_cars(cars);
        player = cars[0];
        const race_record* r = &rc.city.w->city.player;
        player.pos[0] = r->grid[0].x;
        player.pos[1] = r->grid[0].y;
        player.pos[2] = r->grid[0].z;
        player.heading = r->grid_heading;
    }
    ~sample_race() { fx_race_city_free(&rc); }
    const race_event* event() const { return &rc.city.w->city.events[rc.row]; }
};

void course_search(benchmark::State& state, const char* tracks, const race_event* e, int32_t window,
                   const ai_world* world, const ai_car* car) {
    int32_t points = 0, flagged = 0;
    for (auto _ : state) {
        owned_path out;
        float width = 0.0f;
        benchmark::DoNotOptimize(
            race_course_read_mode(tracks, e, &out.p, window, world, car, &width, 0, 0, &flagged));
        points = out.p.count;
    }
    state.counters["points"] = points;
    state.counters["flagged"] = flagged;
}

void BM_CourseSearchSampleCircuit(benchmark::State& state) {
    static sample_race s("bench_course");
    if (!s.ok) {
        state.SkipWithError("sample city did not load");
        return;
    }
    const bool validate = state.range(0) != 0;
    course_search(state, s.rc.tracks.c_str(), s.event(), 0, validate ? &s.rc.city.env : nullptr,
                  validate ? &s.player : nullptr);
}
BENCHMARK(BM_CourseSearchSampleCircuit)->ArgName("validated")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Road strips along a course (quads of road under each 50 m), with the
// ground grid made active and the AI environment over them.
struct strip_world {
    scene sc = {};
    float* bounds = nullptr;
    ground_grid grid = {};
    ai_world env = {};
    ~strip_world() {
        if (g_active_grid.load() == &grid) g_active_grid.store(&g_empty_grid);
        world_ground_grid_free(&grid);
        std::free(bounds);
        kz_free_scene(&sc);
    }
    void road_strip(float ax, float ay, float bx, float by, float half) {
        float dx = bx - ax, dy = by - ay, l = std::hypot(dx, dy);
        float nx = -dy / l * half, ny = dx / l * half;
        // Longer at both ends: consecutive strips overlap and the road runs on
        // a little past the course's ends.
        float ex = dx / l * 3.0f, ey = dy / l * 3.0f;
        const float v[4 * 3] = {ax - ex - nx, ay - ey - ny, 0, bx + ex - nx, by + ey - ny, 0,
                                bx + ex + nx, by + ey + ny, 0, ax - ex + nx, ay - ey + ny, 0};
        const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        fx_mesh_add(&sc, v, 4, idx, 6, "TRN_ROAD", SCEN_NONE, MESH_ROAD);
    }
    void finish() {
        bounds = world_mesh_bounds_build(&sc);
        if (world_ground_grid_build(&grid, &sc, bounds)) g_active_grid.store(&grid);
        env.sc = &sc;
    }
};

// Lanes along a winding 12.5 km open course (a point every 10 m), on road
// tiles 50 m long: by default four lanes 3 m apart (about 52 km of lanes).
struct long_network {
    std::string root = fx_temp_dir("bench_lanes");
    race_event e = {};
    strip_world ground;
    ai_car car = {};
    bool ok = false;
    explicit long_network(std::vector<float> offsets = {-4.5f, -1.5f, 1.5f, 4.5f}, float side = 6.0f) {
        std::vector<float> centre;
        for (float x = 0.0f; x <= 12500.0f; x += 10.0f) {
            centre.push_back(x);
            centre.push_back(200.0f * std::sin(x / 500.0f));
        }
        // Side widths of 6 m: the car in the middle may join any lane.
        std::vector<fx_road> lanes = fx_lanes_beside(centre, offsets, side);
        ok = fx_write_file(root + "/TRACKS/ROUTEST1/Routes4100F.bin", fx_roads_file(lanes)) != 0;
        const size_t points = centre.size() / 2;
        for (size_t i = 0; i + 1 < points; i += 5) {
            size_t k = std::min(i + 5, points - 1);
            ground.road_strip(centre[2 * i], centre[2 * i + 1], centre[2 * k], centre[2 * k + 1], 9.0f);
        }
        ground.finish();
        e.id = 4100;
        std::snprintf(e.reg, sizeof e.reg, "T1");
        e.outline_count = 2;
        e.outline[0][0] = 20.0f;
        e.outline[0][1] = centre[5];
        e.outline[1][0] = 12480.0f;
        e.outline[1][1] = centre[2 * 1248 + 1];
        car.pos[0] = 0.5f;
        car.pos[1] = 0.2f;
        car.heading = std::atan2(centre[3] - centre[1], centre[2] - centre[0]);
        car.half_length = 2.2f;
        car.half_width = 0.95f;
        car.height = 1.5f;
    }
    ~long_network() { fx_remove_tree(root); }
    std::string tracks() const { return root + "/TRACKS"; }
};

void BM_CourseSearchLongNetwork(benchmark::State& state) {
    static long_network n;
    if (!n.ok) {
        state.SkipWithError("lane file not written");
        return;
    }
    const bool validate = state.range(0) != 0;
    course_search(state, n.tracks().c_str(), &n.e, 1, validate ? &n.ground.env : nullptr, validate ? &n.car : nullptr);
}
BENCHMARK(BM_CourseSearchLongNetwork)->ArgName("validated")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The race start's course read (every mode, validated) on the long course
// with n lanes 0.2 m apart; the goal is under 0.5 s for 64 lanes.
void BM_RaceStartDenseLanes(benchmark::State& state) {
    const int lanes = (int)state.range(0);
    std::vector<float> offsets;
    for (int i = 0; i < lanes; i++) offsets.push_back(0.2f * ((float)i - 0.5f * (float)(lanes - 1)));
    // Side widths of 7 m, so the car in the middle may join even the outer
    // lanes (the least-cost chains may all start there).
    long_network n(offsets, 7.0f);
    if (!n.ok) {
        state.SkipWithError("lane file not written");
        return;
    }
    int32_t points = 0;
    for (auto _ : state) {
        owned_path out;
        float width = 0.0f;
        benchmark::DoNotOptimize(race_course_read(n.tracks().c_str(), &n.e, &out.p, 0, &n.ground.env, &n.car, &width));
        points = out.p.count;
    }
    state.counters["points"] = points;
    state.counters["ms_goal"] = lanes == 64 ? 500 : 0;
}
BENCHMARK(BM_RaceStartDenseLanes)->ArgName("lanes")->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

// One fixed step of five opponents racing the circuit (KZC: the six-slot
// grid takes five), with the player standing on the grid. The opponents
// choose their lanes on the same tick, every 15th; range 1 times only the
// ticks between those.
void BM_RaceTickFiveOpponents(benchmark::State& state) {
    static sample_race s("bench_tick");
    static ai_car cars[RACE_OPPONENTS];
    static race_racer racers[RACE_OPPONENTS];
    static ai_path course = {};
    static int32_t placed = -1;
    if (!s.ok) {
        state.SkipWithError("sample city did not load");
        return;
    }
    if (placed < 0) {
        race_event* e = &s.rc.city.w->city.events[s.rc.row];
        e->info.mode = RACE_KZC;
        ai_car models[AI_TRAFFIC_SLOTS];
        fx_ai_city_cars(models);
        for (int i = 0; i < RACE_OPPONENTS; i++) cars[i] = models[i];
        s.rc.city.env.pace_override = 110.0f;
        placed = ai_race_prepare(s.rc.tracks.c_str(), e, &s.rc.city.w->city.player, &s.rc.city.env, &course, cars,
                                 racers, &s.player);
        // Away from the start, so the ticks measured are racing ticks.
        for (int t = 0; t < 600; t++)
            for (int i = 0; i < placed; i++)
                ai_race_step(cars, racers, i, placed, 1, &s.rc.city.env, &s.player);
    }
    if (placed != RACE_OPPONENTS) {
        state.SkipWithError("five opponents were not placed");
        return;
    }
    const bool between = state.range(0) != 0;
    for (auto _ : state) {
        if (between && cars[0].node % RACE_LANE_DECISION_TICKS == 0) {
            state.PauseTiming();
            for (int i = 0; i < placed; i++) ai_race_step(cars, racers, i, placed, 1, &s.rc.city.env, &s.player);
            state.ResumeTiming();
        }
        for (int i = 0; i < placed; i++) ai_race_step(cars, racers, i, placed, 1, &s.rc.city.env, &s.player);
    }
    state.counters["opponents"] = placed;
    state.counters["ms_goal"] = 0.1;
}
BENCHMARK(BM_RaceTickFiveOpponents)->ArgName("between_lane_choices")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

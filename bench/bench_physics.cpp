// Arcade physics speed: one fixed tick of the arcade step with wall collision
// for 1 and for 24 cars in a city of building meshes, and the wall grid build
// over a 4 km square of obstacles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "data/kz_car.h"
#include "fx_meshes.h"
#include "physics/physics.h"

namespace {

// Blocks on a 40 m raster with 12 m streets, low walls and posts between.
struct bench_city {
    scene sc = {};
    std::vector<float> boxes, bands;
    std::vector<int32_t> map;
    // A side of 1200 gives 30 steps per axis, so 900 blocks and 900 low walls; 4000 gives 10,000
    // of each. The fixed seed repeats the same city from run to run.
    explicit bench_city(float extent) {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> jitter(-2, 2), height(6, 30);
        for (float x = 0; x < extent; x += 40)
            for (float y = 0; y < extent; y += 40) {
                float h = height(rng);
                // Each edge shifts by up to 2 m, so blocks are 24 to 32 m wide and streets 8 to 16
                // m. A block's far side stays within x + 30, where the low wall stands.
                fx_mesh_box(&sc, x + jitter(rng), y + jitter(rng), 0, x + 28 + jitter(rng), y + 28 + jitter(rng), h,
                            "BLD_BLOCK", SCEN_BUILDING);
                fx_mesh_quad(&sc, x + 30, y + 5, x + 30, y + 25, 0, 1.2f, "WALL_LOW", SCEN_WALL);
            }
        // Sized for one obstacle per mesh, the capacity passed to the collector, then cut to the
        // number it returns. Each obstacle has four box floats, two band floats and one map entry,
        // so the three must be resized together.
        boxes.resize(4 * (size_t)sc.count);
        bands.resize(2 * (size_t)sc.count);
        map.resize((size_t)sc.count);
        int32_t n = phys_collect_walls(&sc, boxes.data(), map.data(), bands.data(), sc.count);
        boxes.resize(4 * (size_t)n);
        bands.resize(2 * (size_t)n);
        map.resize((size_t)n);
    }
    ~bench_city() { kz_free_scene(&sc); }
};

struct bench_car {
    float pos[3], vel[2], heading, speed, steer;
    ride_state ride;
};

void BM_ArcadeStepWithWalls(benchmark::State& state) {
    bench_city city(1200);
    // The wall index is global, not part of the city, so it has to be built for this city before
    // the first step.
    phys_wall_index_build(city.boxes.data(), city.bands.data(), (int32_t)city.map.size());
    const chassis_bounds bounds = {-2.2f, -0.9f, 0.0f, 2.2f, 0.9f, 1.4f};
    wheel_support support = {};
    const float ox[4] = {1.3f, 1.3f, -1.3f, -1.3f}, oy[4] = {0.8f, -0.8f, 0.8f, -0.8f};
    for (int k = 0; k < 4; k++) {
        support.contact[k] = 1;
        support.off_x[k] = ox[k];
        support.off_y[k] = oy[k];
    }
    std::vector<bench_car> cars((size_t)state.range(0));
    std::mt19937 rng(9);
    // The x position snaps to the middle of a street: 100 becomes 80 + 34 = 114, between a block
    // ending near 108 and the next starting near 120. With spots from 100 to 1100 the cars start
    // inside the 1200 m city.
    std::uniform_real_distribution<float> spot(100, 1100), head(-3.14f, 3.14f), steer(-0.4f, 0.4f);
    for (bench_car& c : cars) {
        // Start on a street between the blocks.
        c = {{std::floor(spot(rng) / 40) * 40 + 34, spot(rng), 0}, {0, 0}, head(rng), 0, steer(rng), {}};
        phys_ride_init(&c.ride, &support);
    }
    wall_contact contacts[8];
    int64_t hits = 0;
    // One iteration is one tick for all the cars, so the time for 24 is not a time per car.
    // Positions carry over, and the cars drive on through the city from tick to tick.
    for (auto _ : state) {
        for (bench_car& c : cars) {
            phys_drive_step(c.pos, c.vel, &c.heading, &c.speed, 1.0f, c.steer, 0, nullptr, nullptr, &c.ride);
            // Taken after the drive step and before the collision moves the car: the wall response
            // compares it with the position afterwards, so copying it earlier would count the
            // driven distance as a push.
            float pushed[2] = {c.pos[0], c.pos[1]};
            hits += collide_body_walls(c.pos, c.vel, c.heading, &bounds, city.boxes.data(), city.bands.data(),
                                       (int32_t)city.map.size(), 0.2f, 1.6f, &city.sc, city.map.data(), contacts, 8);
            float after[2] = {c.pos[0], c.pos[1]};
            phys_ride_wall_response(&c.ride, pushed, after);
            phys_ride_lean(&c.ride, nullptr, 0.0f, PHYS_DT);
            phys_ride_step(&c.ride, &support, PHYS_DT);
        }
        benchmark::ClobberMemory();
    }
    state.counters["cars"] = (double)cars.size();
    state.counters["obstacles"] = (double)city.map.size();
    state.counters["hits_per_tick"] = benchmark::Counter((double)hits / (double)state.iterations());
    // Drops the global index while the city's arrays still exist; the city is destroyed when this
    // function returns.
    phys_wall_index_build(nullptr, nullptr, 0);
}
BENCHMARK(BM_ArcadeStepWithWalls)->Arg(1)->Arg(24);

void BM_WallGridBuild4km(benchmark::State& state) {
    bench_city city(4000);
    for (auto _ : state) {
        // Only the grid build is timed; the city and its obstacle arrays are made once, before the
        // loop.
        phys_wall_index_build(city.boxes.data(), city.bands.data(), (int32_t)city.map.size());
        benchmark::DoNotOptimize(g_cwi.cell_start);
    }
    state.counters["obstacles"] = (double)city.map.size();
    // Read before the reset below, which rebuilds the index with no obstacles. The cast comes
    // first, so the product is computed in double and can't overflow an integer.
    state.counters["cells"] = (double)g_cwi.columns * g_cwi.rows;
    phys_wall_index_build(nullptr, nullptr, 0);
}
BENCHMARK(BM_WallGridBuild4km)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

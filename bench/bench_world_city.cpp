// The city model's queries: A* routes across a 20,000-node street grid
// (goal: under 2 ms a route), and the body walls and camera clip of one car
// in the sample city, per call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "data/kz_car.h"
#include "data/resource.h"
#include "fx_chunk.h"
#include "fx_registry.h"
#include "fx_world.h"
#include "physics/physics.h"
#include "world/world.h"

// The loaders' progress lines go nowhere while the fixtures are built; the
// benchmark's own report keeps standard output.
static int quiet_begin() {
    std::fflush(stdout);
    int saved = dup(1), null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        close(null);
    }
    return saved;
}

static void quiet_end(int saved) {
    std::fflush(stdout);
    if (saved >= 0) {
        dup2(saved, 1);
        close(saved);
    }
}

// Streets and avenues 100 x 100, every 20 m a route point: each crossing is a
// point of both roads, welded; 20,000 nodes over 2 km by 2 km.
static world* street_grid() {
    static world* w = [] {
        std::string dir = fx_temp_dir("bench-city");
        const int lines = 100;
        const float step = 20.0f;
        int number = 4000;
        for (int axis = 0; axis < 2; axis++)
            for (int k = 0; k < lines; k++) {
                std::vector<float> xy;
                for (int s = 0; s < lines; s++) {
                    float along = step * (float)s, across = step * (float)k;
                    xy.push_back(axis ? across : along);
                    xy.push_back(axis ? along : across);
                }
                fx_bytes b;
                fx_route_paths(&b, xy.data(), xy.size() / 2);
                char name[64];
                std::snprintf(name, sizeof name, "/TRACKS/ROUTESBENCH/Paths%04d.bin", number++);
                fx_write_file(dir + name, b);
            }
        world* g = (world*)std::calloc(1, sizeof(world));
        g->neighborhood.region_count = 1;
        std::snprintf(g->neighborhood.rgn[0].name, WORLD_REGION_NAME, "%s", "STREAMBENCH");
        int saved = quiet_begin();
        world_city_load(&g->city, g, (dir + "/TRACKS").c_str(), "STREAMBENCH");
        quiet_end(saved);
        fx_remove_tree(dir);
        return g;
    }();
    return w;
}

static void BM_RouteAcrossGrid(benchmark::State& state) {
    world* w = street_grid();
    const world_city& c = w->city;
    std::mt19937 rng(5);
    // Pairs from opposite quarters of the grid: routes of 1.5 to 4 km.
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int i = 0; i < 64; i++) {
        std::uniform_real_distribution<float> lo(0.0f, 500.0f), hi(1480.0f, 1980.0f);
        pairs.push_back({world_nav_nearest(w, lo(rng), lo(rng)), world_nav_nearest(w, hi(rng), hi(rng))});
    }
    std::vector<int32_t> nodes(8192);
    size_t i = 0;
    double total = 0.0;
    for (auto _ : state) {
        float len = 0.0f;
        auto [from, to] = pairs[i++ % pairs.size()];
        int32_t n = world_route(w, from, to, nodes.data(), (int32_t)nodes.size(), &len);
        benchmark::DoNotOptimize(n);
        total += len;
    }
    state.counters["nodes"] = c.node_count;
    state.counters["links"] = c.link_count;
    state.counters["mean_route_m"] = total / (double)state.iterations();
}
BENCHMARK(BM_RouteAcrossGrid)->Unit(benchmark::kMicrosecond);

// The sample city as the tests load it: walked, classified, with bounds, the
// ground grid (made active) and the physics' obstacle walls.
struct sample_city {
    world* w = nullptr;
    std::vector<float> boxes, bands;
    std::vector<int32_t> meshes;
    int32_t walls = 0;
};

static sample_city* city() {
    static sample_city* sc = [] {
        sample_city* s = new sample_city();
        std::string dir = fx_temp_dir("bench-sample");
        fx_sample_data_write(dir);
        s->w = (world*)std::calloc(1, sizeof(world));
        neighborhood* nb = &s->w->neighborhood;
        world_region* r = &nb->rgn[0];
        std::snprintf(r->name, sizeof r->name, "%s", "STREAML4RA");
        nb->region_count = 1;
        r->data = kz_read_file((dir + "/TRACKS/STREAML4RA.BUN").c_str(), &r->size);
        kz_tpk_open(&r->tpk, r->data, r->size);
        static uint32_t keys[16384];
        int nk = kz_tpk_keys(r->data, r->tpk.entries, r->tpk.count, keys, 16384);
        int saved = quiet_begin();
        world_walk_region(r->data, r->size, &nb->scene, &nb->vista, keys, nk);
        r->mesh1 = nb->scene.count;
        world_dedup(nb);
        world_collision_init_source(WORLD_COLLISION_BUNDLE);
        world_collision_classify(nb, "STREAML4RA");
        nb->mesh_bounds = world_mesh_bounds_build(&nb->scene);
        world_ground_grid_build(&nb->grid, &nb->scene, nb->mesh_bounds);
        g_active_grid.store(&nb->grid);
        g_phys_wall_buried_hook = world_wall_buried;
        g_phys_prop_impact_hook = world_prop_impact;
        int32_t cap = nb->scene.count;
        s->boxes.resize(4 * (size_t)cap);
        s->bands.resize(2 * (size_t)cap);
        s->meshes.resize(cap);
        s->walls = phys_collect_walls(&nb->scene, s->boxes.data(), s->meshes.data(), s->bands.data(), cap);
        phys_wall_index_build(s->boxes.data(), s->bands.data(), s->walls);
        quiet_end(saved);
        fx_remove_tree(dir);
        return s;
    }();
    return sc;
}

// A car of 4.6 x 1.9 m driving east along the first avenue at 90 km/h, its
// right side brushing the kerb (arg 1) or in the middle of its lane (arg 0).
static void BM_BodyWallsMove(benchmark::State& state) {
    sample_city* s = city();
    scene* sc = &s->w->neighborhood.scene;
    const chassis_bounds car = {-2.3f, -0.95f, 0.0f, 2.3f, 0.95f, 1.5f};
    float y = state.range(0) ? 7.2f : -4.0f;
    float x = 100.0f;
    int64_t pushes = 0;
    for (auto _ : state) {
        if (x > 180.0f) x = 100.0f;
        float z = 0.02f * x + 0.01f * y;
        float start[2] = {x, y}, pos[3] = {x + 0.4167f, y + 0.02f, z}, vel[2] = {0.4167f, 0.02f};
        wall_contact contacts[8];
        int32_t pushed = 0;
        int32_t hits = world_body_walls_move(sc, start, pos, vel, 0.05f, &car, z + 0.2f, z + 1.5f, 0.0f, s->boxes.data(),
                                             s->bands.data(), s->walls, s->meshes.data(), contacts, 8, nullptr, &pushed);
        benchmark::DoNotOptimize(hits);
        pushes += pushed;
        x = pos[0];
    }
    state.counters["pushes_per_call"] = (double)pushes / (double)state.iterations();
}
BENCHMARK(BM_BodyWallsMove)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

// A chase eye 6 m behind and 2.5 m above a car on the first avenue, with the
// neighbourhood's mesh bounds; radius 0.55 as the driver clips. Arg 1 puts
// the car on a lawn headed south, its eye in the buildings behind it.
static void BM_CameraClip(benchmark::State& state) {
    sample_city* s = city();
    const scene* sc = &s->w->neighborhood.scene;
    const float* bounds = s->w->neighborhood.mesh_bounds;
    float heading = state.range(0) ? -1.5707964f : 0.0f;
    float x = 50.0f;
    double kept = 0.0;
    for (auto _ : state) {
        if (x > 950.0f) x = 50.0f;
        float y = state.range(0) ? 25.0f : 0.0f;
        float z = 0.02f * std::min(x, 600.0f) + 1.2f;
        float target[3] = {x, y, z}, eye[3] = {x - 6.0f * std::cos(heading), y - 6.0f * std::sin(heading), z + 2.5f};
        float f = world_camera_clip(sc, bounds, target, eye, 0.55f);
        benchmark::DoNotOptimize(eye);
        kept += f;
        x += 1.7f;
    }
    state.counters["mean_fraction"] = kept / (double)state.iterations();
}
BENCHMARK(BM_CameraClip)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

// Ground queries where the cars drive: points along the sample city's streets
// and avenues (every 200 m, within their 16 m) and over its blocks, the
// reference height near the ground as the cars ask. Arg 0: world_ground_at;
// arg 1: the wheel support query with the ride's window.
static void BM_GroundSampleCity(benchmark::State& state) {
    sample_city* s = city();
    const scene* sc = &s->w->neighborhood.scene;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> pts;
    for (int i = 0; i < 1024; i++) {
        float along = u(rng) * 1000.0f, across = 200.0f * (float)(rng() % 3) + (u(rng) - 0.5f) * 16.0f;
        bool street = i % 3 == 1, block = i % 3 == 2;
        float x = block ? u(rng) * 1000.0f : street ? 200.0f * (float)(rng() % 6) + (u(rng) - 0.5f) * 16.0f : along;
        float y = block ? u(rng) * 400.0f : street ? u(rng) * 400.0f : across;
        pts.push_back(x);
        pts.push_back(y);
        pts.push_back(fx_city_ground_z(x, y) + 0.3f);
    }
    const bool wheel = state.range(0) != 0;
    size_t k = 0;
    int64_t found = 0;
    for (auto _ : state) {
        const float* p = &pts[3 * k];
        if (wheel) {
            ground_hit h, n;
            found += world_wheel_support(sc, p[0], p[1], p[2], 0.25f, 0.4f, &h, &n, nullptr) != WSURF_NONE;
        } else {
            float z;
            found += world_ground_at(sc, p[0], p[1], p[2], &z) != WSURF_NONE;
            benchmark::DoNotOptimize(z);
        }
        k = (k + 1) & 1023;
    }
    state.counters["found"] = (double)found / (double)state.iterations();
}
BENCHMARK(BM_GroundSampleCity)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

// The ground grid of the sample city, as each streamed generation builds it
// (mesh lists and triangle index).
static void BM_GroundGridBuildSampleCity(benchmark::State& state) {
    sample_city* s = city();
    const neighborhood* nb = &s->w->neighborhood;
    int32_t split = 0;
    for (auto _ : state) {
        ground_grid grid = {};
        if (!world_ground_grid_build(&grid, &nb->scene, nb->mesh_bounds)) state.SkipWithError("grid");
        split = grid.tri_split;
        world_ground_grid_free(&grid);
    }
    state.counters["split"] = split;
}
BENCHMARK(BM_GroundGridBuildSampleCity)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

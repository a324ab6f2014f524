// The player car's staging on the sample data, on the recording backend (no
// GPU: uploads are copies into the recorder): the whole bring-up of the
// sample car, a kit change's staging, the parts catalogue and the vinyl
// catalogue.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "bench_device.h"
#include "data/resource.h"
#include "driver/main_car.h"
#include "driver/main_kits.h"
#include "driver/main_parts.h"
#include "driver/main_spawn.h"
#include "driver/main_vinyls.h"
#include "fx_registry.h"
#include "physics/physics.h"
#include "rhi/rhi.h"
#include "world/world.h"

namespace {

const std::string& sample() {
    static std::string dir;
    if (dir.empty()) {
        dir = fx_temp_dir("bench-car");
        if (!fx_sample_data_write(dir)) abort();
    }
    return dir;
}

void BM_CarBringUp(benchmark::State& state) {
    static player_car car;
    for (auto _ : state) {
        if (car_bring_up(&car, sample().c_str(), "HUMMER", 0, nullptr) != -1) state.SkipWithError("bring-up failed");
        car_release(&car);
    }
}
BENCHMARK(BM_CarBringUp)->Unit(benchmark::kMillisecond);

void BM_KitChangeStaging(benchmark::State& state) {
    static player_car car;
    if (car_bring_up(&car, sample().c_str(), "HUMMER", 0, nullptr) != -1) abort();
    part_selection sel = {};
    sel.kit = 1;
    sel.slot_id[MOD_SPOILER] = 1001;  // a library part attached as well
    for (auto _ : state) {
        body_kit kit;
        int ok = prepare_body_kit(&kit, car.geometry, car.geometry_len, car.keys, car.key_count, &sel, car.pack,
                                  car.pack_len, &car.sc, car.tex.keys, car.tex.count, sample().c_str());
        if (!ok) state.SkipWithError("staging failed");
        body_kit_release(&kit);
    }
    car_release(&car);
}
BENCHMARK(BM_KitChangeStaging)->Unit(benchmark::kMillisecond);

void BM_PartsCatalogue(benchmark::State& state) {
    static player_car car;
    if (car_bring_up(&car, sample().c_str(), "HUMMER", 0, nullptr) != -1) abort();
    for (auto _ : state) kz_mod_catalog(sample().c_str(), car.geometry, car.geometry_len, &car.sc);
    car_release(&car);
}
BENCHMARK(BM_PartsCatalogue)->Unit(benchmark::kMicrosecond);

void BM_VinylCatalogue(benchmark::State& state) {
    for (auto _ : state) {
        load_vinyl_catalog(sample().c_str(), "HUMMER");
        clear_car_vinyl();
    }
}
BENCHMARK(BM_VinylCatalogue)->Unit(benchmark::kMicrosecond);

// The sample city loaded as the world tests load it, with its ground grid
// active and its wall obstacles collected.
struct City {
    world* w = nullptr;
    std::vector<float> boxes, bands;
    std::vector<int32_t> meshes;
    int32_t walls = 0;
};

City g_city;

City& city() {
    City& c = g_city;
    if (c.w) return c;
    c.w = (world*)calloc(1, sizeof(world));
    neighborhood* nb = &c.w->neighborhood;
    world_region* r = &nb->rgn[0];
    snprintf(r->name, sizeof r->name, "%s", "STREAML4RA");
    r->data = kz_read_file((sample() + "/TRACKS/STREAML4RA.BUN").c_str(), &r->size);
    if (!r->data) abort();
    nb->region_count = 1;
    kz_tpk_open(&r->tpk, r->data, r->size);
    static uint32_t keys[16384];
    int nk = kz_tpk_keys(r->data, r->tpk.entries, r->tpk.count, keys, 16384);
    world_walk_region(r->data, r->size, &nb->scene, &nb->vista, keys, nk);
    r->mesh1 = nb->scene.count;
    world_dedup(nb);
    if (!world_collision_init_source(WORLD_COLLISION_BUNDLE) || !world_collision_classify(nb, "STREAML4RA")) abort();
    nb->mesh_bounds = world_mesh_bounds_build(&nb->scene);
    if (!world_ground_grid_build(&nb->grid, &nb->scene, nb->mesh_bounds)) abort();
    g_active_grid.store(&nb->grid);
    int32_t n = nb->scene.count;
    c.boxes.resize((size_t)n * 4);
    c.bands.resize((size_t)n * 2);
    c.meshes.resize((size_t)n);
    c.walls = phys_collect_walls(&nb->scene, c.boxes.data(), c.meshes.data(), c.bands.data(), n);
    return c;
}

// From the middle of a block to the nearest road where the sample car fits.
void BM_SafeSpawnSearch(benchmark::State& state) {
    City& c = city();
    const scene* sc = &c.w->neighborhood.scene;
    float pose[3], heading;
    int found = 0;
    for (auto _ : state) {
        found = ss_nearest_safe_road(sc, c.w->neighborhood.mesh_bounds, c.boxes.data(), c.walls, 100.0f, 100.0f,
                                     2.37f, 1.1f, pose, &heading);
        benchmark::DoNotOptimize(pose);
    }
    if (!found) state.SkipWithError("no safe road");
    state.counters["meshes"] = sc->count;
}
BENCHMARK(BM_SafeSpawnSearch)->Unit(benchmark::kMillisecond);

// The sample city and its folder go before the device.
void release_city() {
    if (g_city.w) {
        g_active_grid.store(&g_empty_grid);
        world_neighborhood_free(g_city.w);
        free(g_city.w);
    }
    fx_remove_tree(sample());
}

}  // namespace

int main(int argc, char** argv) { return bench_run_on_device(argc, argv, release_city); }

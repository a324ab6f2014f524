// The world's loads: the instance world build for an event over 5,000
// placements of 500 models, the neighbourhood load of the sample city from a
// warm cache and of a 60 MB synthetic region, and the texture binding of
// 1,000 DXT textures on the recording backend.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_quiet.h"
#include "data/resource.h"
#include "fx_instance.h"
#include "fx_registry.h"
#include "fx_texture.h"
#include "fx_world.h"
#include "rhi/rhi.h"
#include "world/world.h"

namespace {

// A region of 500 models (small boxes) and 50 sections of 100 placements.
const std::string& event_folder() {
    // The function-local static runs the lambda on the first call only; later calls reuse the
    // folder already written.
    static const std::string tracks = [] {
        std::string dir = fx_temp_dir("bench-event") + "/TRACKS";
        std::vector<fx_wobject> objs;
        for (int m = 0; m < 500; m++) {
            fx_wobject o;
            o.name = "XO_BENCH_MODEL_" + std::to_string(m);
            o.texslots = {0x2000u + (uint32_t)m % 7};
            // This key has to equal the one the section's model table gives for the same name
            // below.
            o.header_key = 0x10000u + (uint32_t)m;
            o.pairs.resize(1);
            fx_wbox(&o.pairs[0], -1, -1, 0, 1, 1, 2.0f + (float)(m % 5));
            objs.push_back(o);
        }
        fx_bytes bundle = fx_world_bundle(objs);
        fx_instance_region r;
        for (int s = 0; s < 50; s++) {
            fx_section_rec sec;
            sec.id = s + 1;
            // Each section lists its own ten models: section index 12, m = 3 gives model 123 with
            // key 0x10000 + 123 = 0x1007B, the same name and key as object 123 above.
            for (int m = 0; m < 10; m++) sec.models.push_back({"XO_BENCH_MODEL_" + std::to_string(s * 10 + m), {0x10000u + (uint32_t)(s * 10 + m), 0, 0}});
            for (int i = 0; i < 100; i++) {
                float x = (float)(s % 10) * 200.0f + (float)(i % 10) * 20.0f, y = (float)(s / 10) * 200.0f + (float)(i / 10) * 20.0f;
                fx_placement_rec p = fx_placement_at(x, y, 0, 3, (uint16_t)(i % 10), (uint16_t)i);
                fx_placement_turn(&p, 0.1 * i);
                sec.placements.push_back(p);
            }
            r.sections.push_back(sec);
        }
        // One rectangle around the whole grid: the last placement lies at x = 9 * 200 + 9 * 20 =
        // 1980, y = 4 * 200 + 180 = 980, inside 2050 by 1050.
        r.outlines = {fx_region(1, {-50, -50, 2050, -50, 2050, 1050, -50, 1050})};
        // Member 123 gets section id 1 + 23 = 24 and index 123 / 50 = 2. The 1 + matches the
        // section ids, which start at 1 here.
        for (int i = 0; i < 200; i++) r.members.push_back({(uint16_t)(1 + i % 50), (uint16_t)(i / 50), (uint16_t)(i / 50), 0});
        std::vector<uint16_t> a, b;
        // Odd member indices go to a and even ones to b, 100 each, so the two groups split the
        // members without overlap.
        for (uint16_t i = 0; i < 200; i++) (i % 2 ? a : b).push_back(i);
        r.groups = {{"BARRIERS_4101", a}, {"BARRIERS_77", b}};
        // Goes into the same buffer as the objects, so one file carries both the models and their
        // placements.
        fx_instance_stream(&bundle, r);
        fx_write_file(dir + "/STREAMBE01.BUN", bundle);
        fx_bytes companion;
        fx_instance_companion(&companion, r);
        fx_write_file(dir + "/BE01.BUN", companion);
        return dir;
    }();
    return tracks;
}

void BM_EventBuild(benchmark::State& state) {
    // Fetched before the loop, so writing the region to disk is not timed.
    const std::string& tracks = event_folder();
    const char* names[1] = {"STREAMBE01"};
    int32_t placed = 0;
    for (auto _ : state) {
        // Both scenes and the selection start empty for every build; freeing the scenes happens
        // with the clock stopped.
        scene main = {}, vista = {};
        instance_selection s;
        if (!world_instance_build_for_event(&main, &vista, tracks.c_str(), names, 1, 1000, 500, 3000, nullptr, 0, &s, 4101)) {
            state.SkipWithError("build");
            break;
        }
        placed = s.meshes_placed;
        state.PauseTiming();
        winst_free_scene(&main);
        winst_free_scene(&vista);
        state.ResumeTiming();
    }
    state.counters["meshes_placed"] = placed;
}
BENCHMARK(BM_EventBuild)->Unit(benchmark::kMillisecond);

// Shared by the three load benchmarks. The collision source is set once, before any timing; then
// each iteration loads into a new zeroed world and frees it off the clock.
void load_bench(benchmark::State& state, const std::string& tracks, const char* bundle, uint32_t source,
                const world_load_request* req) {
    {
        quiet_stdout q;
        world_collision_init_source(source);
    }
    int32_t size = 0;
    // This read is only for the file's size, which the byte rate below needs, so the buffer goes
    // at once. It also brings the file into the system's cache before the first timed load.
    uint8_t* b = kz_read_file((tracks + "/" + bundle + ".BUN").c_str(), &size);
    std::free(b);
    int32_t meshes = 0;
    for (auto _ : state) {
        world* w = (world*)std::calloc(1, sizeof(world));
        {
            quiet_stdout q;
            // The inner block ends q before the clock stops, so the cost of setting up and undoing
            // the redirection is part of the measured time.
            meshes = world_neighborhood_load(w, tracks.c_str(), bundle, req);
        }
        state.PauseTiming();
        // A count of zero is a failure as well as a negative one. The world is still freed
        // afterwards.
        if (meshes <= 0) state.SkipWithError("load");
        world_neighborhood_free(w);
        std::free(w);
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * size);
    state.counters["meshes"] = meshes;
    state.counters["bundle_MB"] = (double)size / 1e6;
}

const std::string& sample_dir() {
    static const std::string dir = [] {
        std::string d = fx_temp_dir("bench-city");
        fx_sample_data_write(d);
        return d;
    }();
    return dir;
}

void BM_LoadSampleCity(benchmark::State& state) {
    load_bench(state, sample_dir() + "/TRACKS", "STREAML4RA", WORLD_COLLISION_BUNDLE, nullptr);
}
BENCHMARK(BM_LoadSampleCity)->Unit(benchmark::kMillisecond);

void BM_LoadSampleCityInstance(benchmark::State& state) {
    // Lives on this frame while load_bench runs, so passing its address is enough.
    world_load_request req = {1, 500.0f, 200.0f, 5000.0f, FX_CITY_EVENT_A};
    load_bench(state, sample_dir() + "/TRACKS", "STREAML4RA", WORLD_COLLISION_BUNDLE, &req);
}
BENCHMARK(BM_LoadSampleCityInstance)->Unit(benchmark::kMillisecond);

void BM_LoadLargeRegion(benchmark::State& state) {
    static const std::string tracks = [] {
        std::string d = fx_temp_dir("bench-big") + "/TRACKS";
        fx_write_file(d + "/STREAMBIG.BUN", fx_large_region_bundle());
        return d;
    }();
    load_bench(state, tracks, "STREAMBIG", WORLD_COLLISION_LEGACY, nullptr);
}
// The fixed count of five keeps the library from choosing its own number of repeats for so large a
// load.
BENCHMARK(BM_LoadLargeRegion)->Unit(benchmark::kMillisecond)->Iterations(5);

// The device is set up once per process and the outcome kept, so a failed attempt is not retried.
// The video driver variable has to be set before SDL_Init, which reads it. The window is never
// destroyed, because the device goes on using it.
bool recording_device() {
    static const bool ok = [] {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (SDL_Init(SDL_INIT_VIDEO) != 0 || rhi_prepare_window(RHI_BACKEND_DEFAULT) != RHI_OK) return false;
        SDL_Window* win = SDL_CreateWindow("bench", 0, 0, 64, 48, SDL_WINDOW_HIDDEN | rhi_window_flags(RHI_BACKEND_DEFAULT));
        rhi_device_desc d = {RHI_BACKEND_DEFAULT, 0, win};
        return win && rhi_device_create(&d) == RHI_OK;
    }();
    return ok;
}

void BM_BindTextures(benchmark::State& state) {
    if (!recording_device()) {
        state.SkipWithError("no recording device");
        return;
    }
    std::vector<fx_tex> texs;
    for (int i = 0; i < 1000; i++) {
        fx_tex t;
        t.name = "BENCH_TEXTURE_" + std::to_string(i);
        t.width = t.height = 64;
        t.format = 0x22;
        fx_bytes rgba = fx_test_rgba(64, 64, i % 2 == 0 ? 0 : 3, (uint32_t)i);
        t.pixels = fx_dxt_encode(1, rgba.data(), 64, 64);
        texs.push_back(t);
    }
    fx_bytes bundle(16, 0);
    fx_tpk_indexed(&bundle, "BENCH_TEXTURES", texs);
    std::vector<uint32_t> keys(1000), handles(1000);
    int32_t bound = 0;
    for (auto _ : state) {
        // Everything up to the bind call is set-up and stays off the clock. Clearing the cache
        // makes each iteration decode all the textures again instead of finding the last round's.
        state.PauseTiming();
        world_texture_cache_clear();
        world* w = (world*)std::calloc(1, sizeof(world));
        neighborhood* nb = &w->neighborhood;
        nb->region_count = 1;
        std::snprintf(nb->rgn[0].name, sizeof nb->rgn[0].name, "%s", "STREAMBENCH");
        // The region gets its own malloc copy, so tearing down the world leaves bundle intact for
        // the next iteration.
        nb->rgn[0].data = (uint8_t*)std::malloc(bundle.size());
        std::memcpy(nb->rgn[0].data, bundle.data(), bundle.size());
        nb->rgn[0].size = (int32_t)bundle.size();
        kz_tpk_open(&nb->rgn[0].tpk, nb->rgn[0].data, nb->rgn[0].size);
        // One empty mesh per texture, carrying nothing but its key, makes the scene ask for 1,000
        // textures.
        for (const fx_tex& t : texs) {
            scene_mesh m = {};
            m.texture_key = fx_tex_key_of(t);
            kz_scene_push(&nb->scene, &m);
        }
        // Set after the pushes, when the count has reached 1,000; taken earlier, the region's mesh
        // range would be empty.
        nb->rgn[0].mesh1 = nb->scene.count;
        state.ResumeTiming();
        bound = world_bind_textures(nb, keys.data(), handles.data(), nullptr, 1000);
        state.PauseTiming();
        // With fewer bound, the rate below, which assumes 1,000 decodes an iteration, would be too
        // high.
        if (bound != 1000) state.SkipWithError("bind");
        world_neighborhood_free(w);
        std::free(w);
        state.ResumeTiming();
    }
    world_texture_cache_clear();
    // kIsRate divides by the measured time: 10 iterations in 2 s give 10,000 / 2 = 5,000 a second.
    state.counters["decodes_per_s"] = benchmark::Counter(1000.0 * (double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BindTextures)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();

// The developer heat map and the collision wall view, per call: a contact
// into a full map of 256 cells (a cell that exists, and a new one that
// evicts the oldest), a sample of 32 traffic cars, and the wall view of one
// frame on the sample city at 60 and 200 m (collection alone, and collected
// and drawn through the recording backend). Counters: the faces per class.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "devui/dbg_state.h"
#include "driver/main_heatmap.h"
#include "driver/main_walls_view.h"
#include "fx_draw_scene.h"
#include "physics/physics.h"
#include "rhi/rhi.h"
#include "rhi/rhi_record.h"

namespace {

// Makes HEAT_CELLS contacts 8 apart along x, each at a later clock value. The contact at x = 0 is
// therefore the oldest and the one at x = 8 * 255 = 2040 among the newest, which the eviction
// benchmark relies on.
std::unique_ptr<heatmap> full_map() {
    std::unique_ptr<heatmap> h(new heatmap{});
    for (int i = 0; i < HEAT_CELLS; i++) {
        h->clock = (double)i;
        const float a[3] = {8.0f * (float)i, 0, 0}, b[3] = {8.0f * (float)i + 0.5f, 0, 0};
        heatmap_contact(h.get(), a, b, HEAT_CONTACT_WORLD);
    }
    return h;
}

void BM_HeatContactExistingCell(benchmark::State& state) {
    std::unique_ptr<heatmap> h = full_map();
    // Same start point as the contact full_map() made for i = 255. The literal 255 here and in
    // cells[255] assumes HEAT_CELLS is 256, so change them together.
    const float a[3] = {8.0f * 255, 0, 0}, b[3] = {8.0f * 255 + 0.25f, 0, 0};  // the last cell scanned
    for (auto _ : state) {
        heatmap_contact(h.get(), a, b, HEAT_CONTACT_WORLD);
        benchmark::DoNotOptimize(h->cells[255].heat);
    }
}
BENCHMARK(BM_HeatContactExistingCell);

void BM_HeatContactEvictsTheOldest(benchmark::State& state) {
    std::unique_ptr<heatmap> h = full_map();
    float y = 0;
    for (auto _ : state) {
        // full_map() used only x >= 0 at y = 0, so x = -8 with a y that moves on by 8 each time
        // keeps asking for a cell the map lacks.
        y += 8.0f;
        // The clock stands at HEAT_CELLS - 1 after full_map(); stepping it makes each new contact
        // later than all before it, so there is a distinct oldest cell.
        h->clock += 1.0;
        const float a[3] = {-8, y, 0}, b[3] = {-7.5f, y, 0};
        heatmap_contact(h.get(), a, b, HEAT_CONTACT_CAR);
    }
    // A plain total over the run, not a rate, so it grows with the iteration count.
    state.counters["evictions"] = (double)h->evictions;
}
BENCHMARK(BM_HeatContactEvictsTheOldest);

void BM_HeatSample32Cars(benchmark::State& state) {
    std::unique_ptr<heatmap> h = full_map();
    float pos[HEAT_STUCK_CARS][3];
    // Filled once, so the cars stand still from sample to sample: car 0 at x = 0, car 31 at x =
    // 310.
    for (int i = 0; i < HEAT_STUCK_CARS; i++) pos[i][0] = 10.0f * i, pos[i][1] = 5, pos[i][2] = 2;
    for (auto _ : state) {
        // One iteration is a whole sample, the begin call and then every car, so the reported time
        // is per sample and not per car.
        heatmap_sample_begin(h.get());
        for (int i = 0; i < HEAT_STUCK_CARS; i++)
            heatmap_car(h.get(), i, 1, -1, -1, nullptr, nullptr, pos[i], 0.2f, 0);
        benchmark::DoNotOptimize(h->stuck_count);
    }
}
BENCHMARK(BM_HeatSample32Cars);

// --- the wall view on the sample city ------------------------------------------------

struct walls_scene {
    draw_bench_scene draw;
    std::vector<float> boxes, bands;
    std::vector<int32_t> meshes;
    // Obstacles found by the collection. The vectors are sized for the whole scene, so only their
    // first count entries are meaningful.
    int32_t count = 0;
};

// Stays null until setup() has fully succeeded; main() uses it to decide whether there is a scene
// to release.
walls_scene* g_walls = nullptr;

// Shared by both wall benchmarks. The done flag is set before the work, so a failed setup is not
// tried again: later calls return the null g_walls and the benchmarks report the error.
walls_scene* setup() {
    static int done = 0;
    if (done) return g_walls;
    done = 1;
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || rhi_prepare_window(RHI_BACKEND_DEFAULT) != RHI_OK) return nullptr;
    SDL_Window* win = SDL_CreateWindow("bench", 0, 0, 1280, 720, SDL_WINDOW_HIDDEN);
    rhi_device_desc d = {RHI_BACKEND_DEFAULT, 0, win};
    if (!win || rhi_device_create(&d) != RHI_OK) return nullptr;
    walls_scene* s = new walls_scene();
    if (!s->draw.load()) {
        delete s;
        return nullptr;
    }
    // The wall obstacles as the start-up collects them from the scene.
    const scene* sc = &s->draw.w->neighborhood.scene;
    // Room for the worst case of one obstacle per mesh, with four floats of box and two of band
    // each: 1,000 meshes give 4,000 and 2,000 floats. The same limit goes to the collector as its
    // capacity.
    s->boxes.resize(4 * (size_t)sc->count);
    s->bands.resize(2 * (size_t)sc->count);
    s->meshes.resize((size_t)sc->count);
    s->count = phys_collect_walls(sc, s->boxes.data(), s->meshes.data(), s->bands.data(), sc->count);
    g_walls = s;
    return s;
}

// The result borrows the scene's pointers and the data of s->meshes, so s must outlive it and the
// vector must not be resized meanwhile.
walls_view_input input_of(walls_scene* s) {
    const draw_frame_input& in = s->draw.in;
    walls_view_input w = {in.world.sc, in.world.mesh_bounds, s->meshes.data(), s->count, {}};
    for (int k = 0; k < 3; k++) w.centre[k] = in.player.pos[k];
    return w;
}

void BM_WallsViewCollect(benchmark::State& state) {
    walls_scene* s = setup();
    if (!s) {
        state.SkipWithError("sample city did not load");
        return;
    }
    walls_view_input in = input_of(s);
    walls_view_state st{};
    for (auto _ : state) walls_view_collect(&in, in.wall_meshes, (float)state.range(0), 1, &st.collected);
    // Read after the loop, so these are the last collection's figures. Classes from 2 up share the
    // name "boundary"; a fourth class would overwrite the third's counter.
    for (int k = 0; k < WALLS_VIEW_CLASSES; k++)
        state.counters[k == 0 ? "object" : k == 1 ? "ground" : "boundary"] = (double)st.collected.count[k];
    walls_view_release(&st);
}
BENCHMARK(BM_WallsViewCollect)->Arg(60)->Arg(200)->ArgName("radius")->Unit(benchmark::kMicrosecond);

void BM_WallsViewFrame(benchmark::State& state) {
    walls_scene* s = setup();
    if (!s) {
        state.SkipWithError("sample city did not load");
        return;
    }
    walls_view_input in = input_of(s);
    walls_view_state st{};
    std::unique_ptr<dbg_state> dbg(new dbg_state());
    dbg->collision_walls = 1;
    dbg->wall_radius = (float)state.range(0);
    float vp[16];
    // A projection alone, with no view transform multiplied in; its aspect matches the 1280 by 720
    // window.
    mat_persp(0.9f, 16.0f / 9.0f, 0.1f, 2000.0f, vp);
    for (auto _ : state) {
        rhi_frame_begin(nullptr);
        // Without clearing, the log would keep growing over the iterations, and the draw count
        // read after the loop would not be that of a single frame.
        rhi_record_clear_log();
        collision_debug_draw(&st, &s->draw.ds.program, dbg.get(), &in, vp);
        rhi_frame_end();
    }
    state.counters["draws"] = (double)rhi_record_draw_count();
    state.counters["faces"] = (double)(dbg->wall_faces[0] + dbg->wall_faces[1] + dbg->wall_faces[2]);
    walls_view_release(&st);
}
BENCHMARK(BM_WallsViewFrame)->Arg(60)->Arg(200)->ArgName("radius")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Null when setup failed or a filter left the wall benchmarks out. The scene is released
    // before the device its resources were made on.
    if (g_walls) {
        g_walls->draw.release();
        delete g_walls;
        rhi_device_destroy();
    }
    SDL_Quit();
    return 0;
}

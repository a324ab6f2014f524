// The scene renderer's CPU work on the recording backend: building the world
// batches of an in-memory city (with a plain memcpy of the same bytes in the
// same run for scale), culling batches against one view, and submitting one
// frame of batch draws.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "fx_render.h"
#include "render/render.h"
#include "rhi/rhi_record.h"

namespace {

enum { CITY_MESHES = 20000, CITY_TEXTURES = 8, CULL_BATCHES = 5000, FRAME_DRAWS = 2000 };

struct City {
    scene sc{};
    std::vector<float> bounds;
    std::vector<uint32_t> textures;
    std::vector<uint8_t> classes;
    uint64_t vertex_bytes = 0;  // of the batches built from it
    bool ready = false;
};

City& city() {
    static City c;
    if (c.ready) return c;
    fx_city(&c.sc, CITY_MESHES, 11, 4000.0f, CITY_TEXTURES);
    c.bounds.resize((size_t)c.sc.count * 4);
    fx_scene_bounds(&c.sc, (float(*)[4])c.bounds.data());
    std::vector<rhi_handle> tex;
    for (int i = 0; i < CITY_TEXTURES; i++) {
        rhi_texture_desc d = {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 4, 4, RHI_USAGE_SAMPLED};
        tex.push_back(rhi_texture_create(&d));
    }
    // As in a loaded world, the draw class and the texture-known flag follow
    // the texture.
    for (int32_t i = 0; i < c.sc.count; i++) {
        uint32_t k = (c.sc.items[i].texture_key - 0x1000u) % CITY_TEXTURES;
        c.textures.push_back(tex[k]);
        c.classes.push_back((uint8_t)(k % 4 == 0 ? KZ_DRAW_CUTOUT : KZ_DRAW_OPAQUE));
        c.sc.items[i].texture_known = 1;
        c.vertex_bytes += (uint64_t)c.sc.items[i].vertex_count * WORLD_VERTEX_BYTES;
    }
    c.ready = true;
    return c;
}

// The batches filled by range(0) threads (the calling one included), as
// g_batch_build_workers gives.
struct BuildWorkers {
    int32_t was = g_batch_build_workers.load();
    explicit BuildWorkers(int64_t n) { g_batch_build_workers = (int32_t)n; }
    ~BuildWorkers() { g_batch_build_workers = was; }
};

// The whole city batched: interleaved vertices with normals and colours,
// indices, buffers made (the recorder keeps a copy of every byte, as a driver
// would take one).
void BM_WorldBatchBuild(benchmark::State& state) {
    City& c = city();
    BuildWorkers workers(state.range(0));
    int32_t batches = 0;
    for (auto _ : state) {
        world_batch* b = nullptr;
        batches = upload_world_batches(&c.sc, (const float(*)[4])c.bounds.data(), c.textures.data(), 0, &b, nullptr,
                                       nullptr, c.classes.data());
        benchmark::DoNotOptimize(b);
        state.PauseTiming();
        render_batch_array_free(&b, &batches);
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * c.vertex_bytes));
    state.counters["meshes"] = CITY_MESHES;
    state.counters["vertex_MB"] = (double)c.vertex_bytes / 1e6;
}
// On a shared machine the fastest repetition is the one least disturbed.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// The build on the calling thread alone and with four threads.
void by_workers(benchmark::internal::Benchmark* b) {
    b->ArgName("workers")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", fastest);
}

BENCHMARK(BM_WorldBatchBuild)->Apply(by_workers);

// The same with the normals made ahead, as a streamed generation's prepare
// thread makes them.
void BM_WorldBatchBuildNormalsAhead(benchmark::State& state) {
    City& c = city();
    BuildWorkers workers(state.range(0));
    mesh_normal_cache normals;
    if (!mesh_normal_cache_build(&normals, &c.sc)) {
        state.SkipWithError("no memory for the normals");
        return;
    }
    int32_t batches = 0;
    for (auto _ : state) {
        world_batch* b = nullptr;
        world_batch_upload* s = upload_world_batches_begin(&c.sc, (const float(*)[4])c.bounds.data(),
                                                           c.textures.data(), 0, nullptr, c.classes.data());
        upload_world_batches_use_normals(s, &normals);
        upload_world_batches_step(&s, INT32_MAX, &b, &batches, nullptr);
        benchmark::DoNotOptimize(b);
        state.PauseTiming();
        render_batch_array_free(&b, &batches);
        state.ResumeTiming();
    }
    mesh_normal_cache_free(&normals);
    state.SetBytesProcessed((int64_t)(state.iterations() * c.vertex_bytes));
}
BENCHMARK(BM_WorldBatchBuildNormalsAhead)->Apply(by_workers);

// The yardstick: the same number of bytes through memcpy into fresh memory.
void BM_MemcpySameBytes(benchmark::State& state) {
    City& c = city();
    std::vector<uint8_t> src(c.vertex_bytes, 1);
    for (auto _ : state) {
        uint8_t* dst = (uint8_t*)malloc(c.vertex_bytes);
        memcpy(dst, src.data(), c.vertex_bytes);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
        free(dst);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * c.vertex_bytes));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", fastest);

// Boxes spread around the eye, about half of them in the view.
std::vector<world_batch> cull_batches() {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pos(-1500, 1500), size(5, 256);
    std::vector<world_batch> v(CULL_BATCHES);
    for (auto& b : v) {
        float x = pos(rng), y = pos(rng), s = size(rng);
        b.bounds_min[0] = x, b.bounds_min[1] = y, b.bounds_min[2] = 0;
        b.bounds_max[0] = x + s, b.bounds_max[1] = y + s, b.bounds_max[2] = size(rng) * 0.2f;
    }
    return v;
}

void view_projection(float clip[16]) {
    float proj[16], view[16];
    mat_persp(0.9f, 16.0f / 9.0f, 0.5f, 3000.0f, proj);
    const float eye[3] = {0, 0, 2}, dir[3] = {1, 0.3f, -0.05f};
    mat_lookat(eye, dir, view);
    mat_mul(proj, view, clip);
}

void BM_BatchCull(benchmark::State& state) {
    std::vector<world_batch> b = cull_batches();
    float clip[16];
    view_projection(clip);
    int visible = 0;
    for (auto _ : state) {
        visible = 0;
        for (const world_batch& x : b) visible += render_batch_in_view(&x, clip);
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * CULL_BATCHES);
    state.counters["visible"] = visible;
    state.counters["ns_per_batch"] =
        benchmark::Counter((double)CULL_BATCHES, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BatchCull)->Unit(benchmark::kMicrosecond);

// One frame as the driver draws its world: per batch, the texture and the
// switches that follow it when they change, then the draw.
void BM_SubmitBatchFrameRecorder(benchmark::State& state) {
    City& c = city();
    world_batch* b = nullptr;
    int32_t n = upload_world_batches(&c.sc, (const float(*)[4])c.bounds.data(), c.textures.data(), 0, &b, nullptr,
                                     nullptr, c.classes.data());
    if (n < 1) {
        state.SkipWithError("no batches");
        return;
    }
    scene_program p;
    render_program(&p);
    uint32_t pipe = pipelines_of(&p)->ids[PSET_WORLD + 3];
    for (auto _ : state) {
        rhi_cmd_bind_pipeline(pipe);
        rhi_handle last_tex = 0;
        int last_class = -1;
        for (int i = 0; i < FRAME_DRAWS; i++) {
            const world_batch* w = &b[i % n];
            if (w->texture != last_tex) {
                p.params->uUseTex = w->texture ? 1.0f : 0.0f;
                rhi_cmd_bind_texture(0, w->texture);
                last_tex = w->texture;
            }
            if (w->draw_class != last_class) {
                p.params->uAlphaTest = w->draw_class == KZ_DRAW_CUTOUT ? 1.0f : 0.0f;
                last_class = w->draw_class;
            }
            render_draw_batch(w);
        }
        state.PauseTiming();
        rhi_record_clear_log();
        state.ResumeTiming();
    }
    state.counters["draws"] = FRAME_DRAWS;
    state.counters["batches"] = n;
    render_batch_array_free(&b, &n);
    rhi_shader_destroy(p.shader);
}
BENCHMARK(BM_SubmitBatchFrameRecorder)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

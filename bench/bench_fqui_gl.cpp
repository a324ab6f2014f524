// The toolkit canvas renderer on llvmpipe (run under xvfb-run): a canvas of
// 20,004 vertices in 12 runs of six textures and white, drawn letterboxed
// into a 1920x1080 target. Timed with the driver's draws and vertex upload,
// and with both stopped at once, which leaves our own CPU work: state saved
// and restored, uniforms, runs and texture binds. A steady frame must
// allocate nothing; the allocations made on the rendering thread during the
// timed frames are counted (not in sanitizer builds, which own malloc).
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fqui_gl_env.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_gl.h"
#include "ui/fqui_tex.h"

namespace {
bool g_drop_driver;
thread_local bool t_counting;
uint64_t g_allocs;
}  // namespace

extern "C" void GLAPIENTRY glDrawArrays(GLenum m, GLint first, GLsizei count) {
    static auto real = (void(GLAPIENTRY*)(GLenum, GLint, GLsizei))dlsym(RTLD_NEXT, "glDrawArrays");
    if (!g_drop_driver) real(m, first, count);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* malloc(size_t n) {
    if (t_counting) g_allocs++;
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t s) {
    if (t_counting) g_allocs++;
    return __libc_calloc(n, s);
}
extern "C" void* realloc(void* p, size_t n) {
    if (t_counting) g_allocs++;
    return __libc_realloc(p, n);
}
#define FQUI_BENCH_COUNTS_ALLOCS 1
#else
#define FQUI_BENCH_COUNTS_ALLOCS 0
#endif

namespace {

enum { W = 1920, H = 1080, RUNS = 12, TEXTURES = 6, QUADS = 3334 };

PFNGLBUFFERDATAPROC g_real_buffer_data;

void GLAPIENTRY buffer_data(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    if (!g_drop_driver) g_real_buffer_data(target, size, data, usage);
}

struct Setup {
    fqui_gl_context gl_ctx;
    fqui_gl_target* target = nullptr;
    fq_texlib lib{};
    fq_canvas cv{};
    fq_gl* gl = nullptr;
    bool ok = false;
};
Setup g;

bool setup() {
    if (!fqui_gl_open(&g.gl_ctx)) return false;
    g_real_buffer_data = glBufferData;
    glBufferData = buffer_data;  // GLEW's table: the upload can stop at the call
    g.target = new fqui_gl_target(W, H);
    fq_texlib_init(&g.lib);
    for (int i = 0; i < TEXTURES; i++) fqui_texlib_add_solid(&g.lib, 64, 64, 0xFF000000u | (uint32_t)(40 * i));
    fq_cv_init(&g.cv);
    for (int q = 0; q < QUADS; q++) {
        int run = q * RUNS / QUADS;
        float x = (float)(q % 60) * 10 - 300, y = (float)(q / 60 % 45) * 10 - 225;
        if (run % 2 == 0)
            fq_cv_flat_rect(&g.cv, fq_rect{x, y, 8, 8}, 0xC0FFFFFF);
        else
            fq_cv_image_rect(&g.cv, fq_rect{x, y, 8, 8}, run / 2 % TEXTURES + 1, 0xFFFFFFFF);
    }
    g.gl = fq_gl_create();
    if (!g.gl) return false;
    fq_gl_set_texlib(g.gl, &g.lib);
    fq_gl_render(g.gl, &g.cv, W, H);  // uploads the textures
    glFinish();
    g.ok = true;
    return true;
}

void teardown() {
    fq_gl_destroy(g.gl);
    fq_cv_free(&g.cv);
    fq_texlib_free(&g.lib);
    delete g.target;
    glBufferData = g_real_buffer_data;
    fqui_gl_close(&g.gl_ctx);
}

int count_runs(const fq_canvas* cv) {
    int runs = 0;
    for (int i = 0; i < cv->count; i++)
        if (i == 0 || cv->vertices[i].texture != cv->vertices[i - 1].texture) runs++;
    return runs;
}

void BM_FquiGlRender(benchmark::State& state) {
    if (!g.ok) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    g_drop_driver = state.range(0) != 0;
    uint32_t uploads = g.gl->uploads;
    g_allocs = 0;
    for (auto _ : state) {
        t_counting = true;
        fq_gl_render(g.gl, &g.cv, W, H);
        t_counting = false;
        if (!g_drop_driver) {
            state.PauseTiming();
            glFinish();  // the driver's rasterising stays out of the next frame
            state.ResumeTiming();
        }
    }
    g_drop_driver = false;
    state.counters["vertices"] = g.cv.count;
    state.counters["runs"] = count_runs(&g.cv);
    state.counters["uploads"] = g.gl->uploads - uploads;
    if (FQUI_BENCH_COUNTS_ALLOCS)
        state.counters["allocs_per_frame"] = benchmark::Counter((double)g_allocs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FquiGlRender)->ArgName("ours_only")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!setup()) fprintf(stderr, "bench_fqui_gl: no OpenGL context: %s\n", SDL_GetError());
    benchmark::RunSpecifiedBenchmarks();
    if (g.ok) teardown();
    benchmark::Shutdown();
    return 0;
}

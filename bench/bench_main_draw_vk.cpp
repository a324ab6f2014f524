// One frame's drawing on the sample city with 24 AI cars through the Vulkan
// backend on lavapipe (validation layer off, SDL's dummy video): the
// frame's CPU time up to the submission, the wait for the GPU left out;
// with the per-draw commands stopped at the count, lavapipe's recording of
// them is left out too, which leaves our own share (the drawing, the scene
// renderer and the backend). Counters: the per-draw commands a frame records.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <vulkan/vulkan.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fx_draw_scene.h"
#include "rhi/rhi.h"

namespace {
uint64_t g_vk_cmds;
bool g_drop_cmds;  // true: per-draw commands stop here
PFN_vkCmdPushDescriptorSetKHR g_real_push;
template <class F>
F next_fn(const char* name) {
    return (F)dlsym(RTLD_NEXT, name);
}
}  // namespace

#define VK_CMD(name, params, args)                      \
    extern "C" VKAPI_ATTR void VKAPI_CALL name params { \
        static auto real = next_fn<PFN_##name>(#name);  \
        g_vk_cmds++;                                    \
        if (!g_drop_cmds) real args;                    \
    }
VK_CMD(vkCmdSetViewport, (VkCommandBuffer c, uint32_t f, uint32_t n, const VkViewport* v), (c, f, n, v))
VK_CMD(vkCmdSetScissor, (VkCommandBuffer c, uint32_t f, uint32_t n, const VkRect2D* r), (c, f, n, r))
VK_CMD(vkCmdBindPipeline, (VkCommandBuffer c, VkPipelineBindPoint b, VkPipeline p), (c, b, p))
VK_CMD(vkCmdBindVertexBuffers, (VkCommandBuffer c, uint32_t f, uint32_t n, const VkBuffer* b, const VkDeviceSize* o),
       (c, f, n, b, o))
VK_CMD(vkCmdBindIndexBuffer, (VkCommandBuffer c, VkBuffer b, VkDeviceSize o, VkIndexType t), (c, b, o, t))
VK_CMD(vkCmdDraw, (VkCommandBuffer c, uint32_t n, uint32_t i, uint32_t f, uint32_t fi), (c, n, i, f, fi))
VK_CMD(vkCmdDrawIndexed, (VkCommandBuffer c, uint32_t n, uint32_t i, uint32_t f, int32_t v, uint32_t fi),
       (c, n, i, f, v, fi))

namespace {
VKAPI_ATTR void VKAPI_CALL count_push(VkCommandBuffer c, VkPipelineBindPoint b, VkPipelineLayout l, uint32_t s,
                                      uint32_t n, const VkWriteDescriptorSet* w) {
    g_vk_cmds++;
    if (!g_drop_cmds) g_real_push(c, b, l, s, n, w);
}
}  // namespace

// The push-descriptor command is fetched by name: hand out the counting one.
extern "C" VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vkGetDeviceProcAddr(VkDevice d, const char* name) {
    static auto real = next_fn<PFN_vkGetDeviceProcAddr>("vkGetDeviceProcAddr");
    PFN_vkVoidFunction f = real(d, name);
    if (f && strcmp(name, "vkCmdPushDescriptorSetKHR") == 0) {
        g_real_push = (PFN_vkCmdPushDescriptorSetKHR)f;
        return (PFN_vkVoidFunction)count_push;
    }
    return f;
}

namespace {

draw_bench_scene g_scene;
SDL_Window* g_window;

int setup() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || rhi_prepare_window(RHI_BACKEND_VULKAN) != RHI_OK) return 0;
    g_window = SDL_CreateWindow("bench", 0, 0, 1280, 720, SDL_WINDOW_HIDDEN);
    rhi_device_desc d = {RHI_BACKEND_VULKAN, 0, g_window};
    if (!g_window || rhi_device_create(&d) != RHI_OK) return 0;
    return g_scene.load();
}

draw_stats g_stats;

void draw(void) {
    draw_stats_clear(&g_stats);
    draw_frame(&g_scene.ds, &g_scene.in, &g_stats);
}

// range(0) 1: the per-draw commands stop at the count.
void BM_FrameDrawingVk(benchmark::State& state) {
    if (!g_scene.ok) {
        state.SkipWithError("no Vulkan device or sample city");
        return;
    }
    g_drop_cmds = state.range(0) != 0;
    for (int i = 0; i < 8; i++) {  // the environment cube's faces, first uploads, pipeline variants
        draw();
        rhi_frame_end();
    }
    uint64_t cmds = 0, frames = 0;
    for (auto _ : state) {
        uint64_t c0 = g_vk_cmds;
        draw();
        cmds += g_vk_cmds - c0;
        frames++;
        state.PauseTiming();
        rhi_frame_end();
        state.ResumeTiming();
    }
    g_drop_cmds = false;
    state.counters["vk_cmds"] = (double)cmds / (double)frames;
    state.counters["draw_calls"] = (double)g_dbg.draw_calls;
}
BENCHMARK(BM_FrameDrawingVk)->Arg(0)->Arg(1)->ArgName("vk_cmds_dropped")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Lavapipe, without the validation layer, unless the caller chose otherwise.
    setenv("VK_DRIVER_FILES", TARVEX_LAVAPIPE_ICD, 0);
    setenv("VK_LOADER_LAYERS_DISABLE", "VK_LAYER_KHRONOS_validation", 0);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (!setup()) fprintf(stderr, "bench_main_draw_vk: no Vulkan device or sample city: %s\n", SDL_GetError());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_scene.release();
    rhi_device_destroy();
    if (g_window) SDL_DestroyWindow(g_window);
    SDL_Quit();
    return 0;
}

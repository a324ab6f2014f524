// Counts the Vulkan commands a draw records by interposing them: each one
// is defined here and forwards to the loader, or, with g_drop_cmds set,
// stops at the count (to time our side without the driver's recording).
// Included by one source file of a benchmark program.
#pragma once
#include <dlfcn.h>
#include <vulkan/vulkan.h>

#include <cstdint>
#include <cstring>

namespace {
uint64_t g_vk_cmds;
bool g_drop_cmds;  // true: per-draw commands stop here, to time the backend alone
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

// Vulkan backend of the rendering interface: Vulkan 1.3 with dynamic
// rendering and push descriptors, off screen and synchronous. Everything is
// recorded into one command buffer that every flush submits and waits for,
// so the GPU never runs work an entry point could still change. The main
// target is an image pair of our own; pictures leave only through read-backs
// and copies. Viewports are not flipped, so image row 0 is the bottom of the
// picture as in OpenGL.
#include "rhi/rhi_vk.h"

#include <SDL2/SDL.h>
#include <vulkan/vulkan.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rhi/rhi_backend.h"
#include "rhi/rhi_common.h"
#include "rhi/rhi_vk_spirv.h"

uint32_t rhi_vk_validation_messages;
uint32_t rhi_vk_arena_flushes;
uint32_t g_test_fail_pending_alloc;

namespace {

enum {
    VARIANTS = 96,  // 3 target kinds x wireframe x 16 absent-stream masks
    TIMER_SLOTS = 64,
    UNITS = 7,          // caller texture units; unit u is binding u + 1
    CONST_BINDING = 4,  // vertex binding of the constant (0, 0, 0, 1) buffer
    ZERO_VB_BYTES = 256,
};
enum { TARGET_MAIN = 0, TARGET_PASS_DEPTH = 1, TARGET_PASS = 2 };
enum { TIMER_IDLE = 0, TIMER_RUNNING = 1, TIMER_ENDED = 2, TIMER_RETIRED = 3 };

const uint64_t PARAM_ARENA_START = 0x400000;
const uint64_t STREAM_ARENA_START = 0x800000;
const uint32_t SNAPSHOT_MAGIC = 0x56535431;  // the bytes "1TSV"
const uint32_t PENDING_FIRST_CAP = 16;

struct rhi_vk_buffer {
    VkBuffer buffer;  // null without storage
    VkDeviceMemory memory;
    void* mapped;  // stream buffers only
    uint64_t size;
    uint32_t vk_usage;
    uint8_t usage;   // RHI_BUFFER_STATIC or RHI_BUFFER_STREAM
    uint8_t in_use;  // bound by a draw of the pending recording
    uint8_t cow;     // current contents live in the stream arena
    uint64_t arena_offset;
};

struct rhi_vk_texture {
    VkImage image;
    VkDeviceMemory memory;
    VkImageView sampled_view;
    VkImageView face_views[6];
    uint32_t vk_usage;
    VkFormat vk_format;
    VkImageAspectFlags view_aspect;
    VkImageAspectFlags full_aspect;
    uint64_t last_use;  // submit serial + 1 of the last recording that used it
    VkImageLayout layout;
    uint32_t format;
    uint32_t usage;
    uint32_t type;
    int32_t width, height;
    uint32_t layers;
    uint32_t mips;
    uint32_t sampler;
};

struct rhi_vk_param_block {
    uint8_t* cpu;
    uint32_t size;
    const rhi_param_layout* layout;
};

struct rhi_vk_shader {
    VkShaderModule vert;
    VkShaderModule frag;
    rhi_vk_param_block blocks[RHI_MAX_PARAM_BLOCKS];
    uint32_t block_count;
    uint32_t attribute_count;
    uint32_t cube_mask;
};

// The Vulkan pipelines of one pipeline id (its description lives in the
// shared pipeline table at the same index).
struct rhi_vk_pipeline {
    VkPipeline variants[VARIANTS];
    rhi_handle shader;
};

struct rhi_vk_timer {
    uint8_t live;
    uint8_t gen;
    uint8_t state;
    uint64_t serial;
};

struct rhi_vk_pending_free {
    VkBuffer buffer;
    VkDeviceMemory memory;
    VkImage image;
    VkImageView view;
};

struct rhi_vk_arena {
    VkBuffer buffer;
    VkDeviceMemory memory;
    uint8_t* mapped;
    uint64_t size;
    uint64_t head;
    uint64_t demand;
};

struct rhi_vk_pass {
    int32_t in_pass;
    rhi_handle color;
    rhi_handle depth;
    int32_t face;
    int32_t width, height;
    int32_t clear_color_flag;
    int32_t clear_depth_flag;
    float clear_color[4];
    float clear_depth;
    int32_t started;
};

struct rhi_vk_state {
    SDL_Window* window;
    VkInstance instance;
    VkDebugUtilsMessengerEXT messenger;
    VkPhysicalDevice phys;
    VkDevice device;
    uint32_t queue_family;
    VkQueue queue;
    VkCommandPool pool;
    VkCommandBuffer cmd;
    VkFence fence;

    VkImage color_image;
    VkDeviceMemory color_memory;
    VkImageView color_view;
    VkImageLayout color_layout;
    VkImage depth_image;
    VkDeviceMemory depth_memory;
    VkImageView depth_view;
    VkImageLayout depth_layout;
    VkFormat depth_format;

    int32_t wireframe;
    int32_t host_query_reset;
    VkQueryPool query_pool;
    rhi_vk_timer timers[TIMER_SLOTS];
    int32_t running_timer;  // slot index, -1 for none

    int32_t target_kind;
    uint64_t submit_serial;
    int32_t rendering;
    rhi_vk_pass pass;

    VkBuffer readback;
    VkDeviceMemory readback_memory;

    VkImage fallback_image;
    VkDeviceMemory fallback_memory;
    VkImageView fallback_view;
    VkSampler fallback_sampler;
    VkImage fallback_cube;
    VkDeviceMemory fallback_cube_memory;
    VkImageView fallback_cube_view;
    VkBuffer zero_vb;
    VkDeviceMemory zero_vb_memory;

    VkBuffer const_vb;
    VkDeviceMemory const_vb_memory;
    VkDescriptorSetLayout set_layout;
    VkPipelineLayout pipeline_layout;
    PFN_vkCmdPushDescriptorSetKHR push_descriptors;
    int32_t wide_lines;

    rhi_pipeline_table pipelines;   // descriptions, deduplicated by value
    rhi_vk_pipeline* vk_pipelines;  // parallel to pipelines.v
    uint32_t vk_pipelines_cap;
    int32_t bound_pipeline;  // index, -1 for none
    rhi_handle tex2d[UNITS];
    rhi_handle texcube[UNITS];
    int32_t viewport[4];

    rhi_device_caps caps;

    int32_t target_w, target_h;
    uint64_t frame_index;
    int32_t in_frame;
    int32_t recording;

    rhi_sampler_table samplers;  // configurations, deduplicated by value
    VkSampler* vk_samplers;      // parallel to samplers.v
    uint32_t vk_samplers_cap;

    rhi_vk_arena params;
    uint64_t ub_align;
    uint32_t max_ub_range;
    rhi_vk_arena stream;

    rhi_vk_pending_free* pending;
    uint32_t pending_count;
    uint32_t pending_cap;

    VkPhysicalDeviceMemoryProperties mem_props;
    uint32_t timestamp_bits;
    double timestamp_period;
    float max_viewport[2];
    float viewport_bounds[2];
    float max_line_width;
};

rhi_vk_state g_vk;
// The handle tables live beside the state: their stale-line counters last
// for the life of the program.
rhi_slot_table g_buffers = {"buffer", sizeof(rhi_vk_buffer), 256, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0};
rhi_slot_table g_textures = {"texture", sizeof(rhi_vk_texture), 256, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0};
rhi_slot_table g_shaders = {"shader", sizeof(rhi_vk_shader), 64, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0};

// The draw report of the test hooks, kept across devices.
int32_t g_last_stride[RHI_MAX_VERTEX_BINDINGS] = {-1, -1, -1, -1};
uint32_t g_last_absent_mask;
uint32_t g_last_absent_offset;

const VkCompareOp COMPARE_TO_VK[8] = {VK_COMPARE_OP_NEVER,
                                      VK_COMPARE_OP_LESS,
                                      VK_COMPARE_OP_EQUAL,
                                      VK_COMPARE_OP_LESS_OR_EQUAL,
                                      VK_COMPARE_OP_GREATER,
                                      VK_COMPARE_OP_NOT_EQUAL,
                                      VK_COMPARE_OP_GREATER_OR_EQUAL,
                                      VK_COMPARE_OP_ALWAYS};
const VkStencilOp STENCIL_TO_VK[6] = {VK_STENCIL_OP_KEEP,
                                      VK_STENCIL_OP_ZERO,
                                      VK_STENCIL_OP_REPLACE,
                                      VK_STENCIL_OP_INCREMENT_AND_CLAMP,
                                      VK_STENCIL_OP_DECREMENT_AND_CLAMP,
                                      VK_STENCIL_OP_INVERT};
const VkBlendFactor BLEND_TO_VK[10] = {VK_BLEND_FACTOR_ZERO,      VK_BLEND_FACTOR_ONE,
                                       VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                       VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
                                       VK_BLEND_FACTOR_SRC_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
                                       VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR};
const VkFormat VERTEX_TO_VK[6] = {VK_FORMAT_UNDEFINED,           VK_FORMAT_R32G32_SFLOAT,  VK_FORMAT_R32G32B32_SFLOAT,
                                  VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R32_SFLOAT};

// --- Vulkan results, memory and helpers ------------------------------------------

// A zeroed Vulkan description record of the given type.
template <class T>
T vk_struct(VkStructureType type) {
    T v;
    memset(&v, 0, sizeof(v));
    v.sType = type;
    return v;
}

int vk_ok(VkResult r, const char* what) {
    if (r == VK_SUCCESS) return 1;
    fprintf(stderr, "rhi_vk: %s failed: %d\n", what, (int)r);
    return 0;
}

int has_device(void) { return g_vk.device != VK_NULL_HANDLE; }

uint64_t round_up(uint64_t v, uint64_t a) { return a > 1 ? (v + a - 1) / a * a : v; }

int find_mem(uint32_t type_bits, VkMemoryPropertyFlags want) {
    for (uint32_t i = 0; i < g_vk.mem_props.memoryTypeCount; i++)
        if ((type_bits & (1u << i)) && (g_vk.mem_props.memoryTypes[i].propertyFlags & want) == want) return (int)i;
    return -1;
}

const VkMemoryPropertyFlags HOST_MEM = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// Which message a buffer without a fitting memory type prints.
enum { MEM_MSG_BUFFER = 0, MEM_MSG_HOST = 1 };

// A buffer with its own allocation bound at offset 0. RHI_OK, RHI_ERR_DEVICE
// for a failed call, RHI_ERR_BACKEND without a fitting memory type; on
// failure nothing is left behind.
rhi_result make_buffer(uint64_t size, VkBufferUsageFlags usage, VkMemoryPropertyFlags want, VkBuffer* out,
                       VkDeviceMemory* out_mem, int mem_msg = MEM_MSG_BUFFER) {
    *out = VK_NULL_HANDLE;
    *out_mem = VK_NULL_HANDLE;
    VkBufferCreateInfo ci = vk_struct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    ci.size = size;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer b = VK_NULL_HANDLE;
    if (!vk_ok(vkCreateBuffer(g_vk.device, &ci, nullptr, &b), "vkCreateBuffer")) return RHI_ERR_DEVICE;
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(g_vk.device, b, &req);
    int type = find_mem(req.memoryTypeBits, want);
    if (type < 0) {
        fprintf(stderr, mem_msg == MEM_MSG_HOST ? "rhi_vk: no host-visible memory type\n"
                                                : "rhi_vk: no suitable buffer memory type\n");
        vkDestroyBuffer(g_vk.device, b, nullptr);
        return RHI_ERR_BACKEND;
    }
    VkMemoryAllocateInfo ai = vk_struct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = (uint32_t)type;
    VkDeviceMemory m = VK_NULL_HANDLE;
    if (!vk_ok(vkAllocateMemory(g_vk.device, &ai, nullptr, &m), "vkAllocateMemory(buffer)")) {
        vkDestroyBuffer(g_vk.device, b, nullptr);
        return RHI_ERR_DEVICE;
    }
    if (!vk_ok(vkBindBufferMemory(g_vk.device, b, m, 0), "vkBindBufferMemory")) {
        vkDestroyBuffer(g_vk.device, b, nullptr);
        vkFreeMemory(g_vk.device, m, nullptr);
        return RHI_ERR_DEVICE;
    }
    *out = b;
    *out_mem = m;
    return RHI_OK;
}

void destroy_buffer(VkBuffer* b, VkDeviceMemory* m) {
    if (*b) vkDestroyBuffer(g_vk.device, *b, nullptr);
    if (*m) vkFreeMemory(g_vk.device, *m, nullptr);
    *b = VK_NULL_HANDLE;
    *m = VK_NULL_HANDLE;
}

// An image in device-local memory of its own. texture: the call names carry
// "(texture)". RHI_OK, RHI_ERR_DEVICE or RHI_ERR_BACKEND (no memory type).
rhi_result make_image(const VkImageCreateInfo* ci, VkImage* out, VkDeviceMemory* out_mem, int texture) {
    *out = VK_NULL_HANDLE;
    *out_mem = VK_NULL_HANDLE;
    VkImage img = VK_NULL_HANDLE;
    if (!vk_ok(vkCreateImage(g_vk.device, ci, nullptr, &img), texture ? "vkCreateImage(texture)" : "vkCreateImage"))
        return RHI_ERR_DEVICE;
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(g_vk.device, img, &req);
    int type = find_mem(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (type < 0) {
        fprintf(stderr, "rhi_vk: no device-local memory type\n");
        vkDestroyImage(g_vk.device, img, nullptr);
        return RHI_ERR_BACKEND;
    }
    VkMemoryAllocateInfo ai = vk_struct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = (uint32_t)type;
    VkDeviceMemory m = VK_NULL_HANDLE;
    if (!vk_ok(vkAllocateMemory(g_vk.device, &ai, nullptr, &m),
               texture ? "vkAllocateMemory(texture)" : "vkAllocateMemory(image)")) {
        vkDestroyImage(g_vk.device, img, nullptr);
        return RHI_ERR_DEVICE;
    }
    if (!vk_ok(vkBindImageMemory(g_vk.device, img, m, 0),
               texture ? "vkBindImageMemory(texture)" : "vkBindImageMemory")) {
        vkDestroyImage(g_vk.device, img, nullptr);
        vkFreeMemory(g_vk.device, m, nullptr);
        return RHI_ERR_DEVICE;
    }
    *out = img;
    *out_mem = m;
    return RHI_OK;
}

VkImageCreateInfo image_info(VkFormat format, uint32_t w, uint32_t h, uint32_t mips, uint32_t layers,
                             VkImageUsageFlags usage, int cube) {
    VkImageCreateInfo ci = vk_struct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    ci.flags = cube ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
    ci.imageType = VK_IMAGE_TYPE_2D;
    ci.format = format;
    ci.extent = {w, h, 1};
    ci.mipLevels = mips;
    ci.arrayLayers = layers;
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    return ci;
}

// luminance: the view reads (r, r, r, 1), as OpenGL samples a depth texture.
VkImageView make_view(VkImage img, VkImageViewType type, VkFormat format, VkImageAspectFlags aspect, uint32_t base_mip,
                      uint32_t mips, uint32_t base_layer, uint32_t layers, const char* name, int luminance = 0) {
    VkImageViewCreateInfo ci = vk_struct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    ci.image = img;
    ci.viewType = type;
    ci.format = format;
    if (luminance)
        ci.components = {VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_R,
                         VK_COMPONENT_SWIZZLE_ONE};
    else
        ci.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                         VK_COMPONENT_SWIZZLE_IDENTITY};
    ci.subresourceRange = {aspect, base_mip, mips, base_layer, layers};
    VkImageView v = VK_NULL_HANDLE;
    if (!vk_ok(vkCreateImageView(g_vk.device, &ci, nullptr, &v), name)) return VK_NULL_HANDLE;
    return v;
}

void image_barrier(VkCommandBuffer cb, VkImage img, VkImageAspectFlags aspect, uint32_t base_mip, uint32_t mips,
                   uint32_t base_layer, uint32_t layers, VkImageLayout from, VkImageLayout to, VkAccessFlags src,
                   VkAccessFlags dst, VkPipelineStageFlags src_stages, VkPipelineStageFlags dst_stages) {
    VkImageMemoryBarrier b = vk_struct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    b.srcAccessMask = src;
    b.dstAccessMask = dst;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = img;
    b.subresourceRange = {aspect, base_mip, mips, base_layer, layers};
    vkCmdPipelineBarrier(cb, src_stages, dst_stages, 0, 0, nullptr, 0, nullptr, 1, &b);
}

const VkPipelineStageFlags FRAG_TESTS =
    VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
const VkAccessFlags DS_RW = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
const VkAccessFlags COLOR_RW = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
const VkAccessFlags TRANSFER_RW = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;

// --- one-shot command buffers ------------------------------------------------------
// Uploads, copies and read-backs run on a command buffer of their own that is
// submitted and waited for at once. kind names the use in messages
// ("oneshot" or "copy").

VkCommandBuffer oneshot_begin(const char* kind) {
    char name[64];
    VkCommandBufferAllocateInfo ai =
        vk_struct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    ai.commandPool = g_vk.pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    snprintf(name, sizeof(name), "vkAllocateCommandBuffers(%s)", kind);
    if (!vk_ok(vkAllocateCommandBuffers(g_vk.device, &ai, &cb), name)) return VK_NULL_HANDLE;
    VkCommandBufferBeginInfo bi = vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    snprintf(name, sizeof(name), "vkBeginCommandBuffer(%s)", kind);
    if (!vk_ok(vkBeginCommandBuffer(cb, &bi), name)) {
        vkFreeCommandBuffers(g_vk.device, g_vk.pool, 1, &cb);
        return VK_NULL_HANDLE;
    }
    return cb;
}

int oneshot_end(VkCommandBuffer cb, const char* kind) {
    char name[64];
    int ok = 0;
    VkFence fence = VK_NULL_HANDLE;
    snprintf(name, sizeof(name), "vkEndCommandBuffer(%s)", kind);
    if (vk_ok(vkEndCommandBuffer(cb), name)) {
        VkFenceCreateInfo fi = vk_struct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
        snprintf(name, sizeof(name), "vkCreateFence(%s)", kind);
        if (vk_ok(vkCreateFence(g_vk.device, &fi, nullptr, &fence), name)) {
            VkSubmitInfo si = vk_struct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
            si.commandBufferCount = 1;
            si.pCommandBuffers = &cb;
            snprintf(name, sizeof(name), "vkQueueSubmit(%s)", kind);
            if (vk_ok(vkQueueSubmit(g_vk.queue, 1, &si, fence), name)) {
                snprintf(name, sizeof(name), "vkWaitForFences(%s)", kind);
                ok = vk_ok(vkWaitForFences(g_vk.device, 1, &fence, VK_TRUE, UINT64_MAX), name);
                // A submitted buffer is only freed once it is known to be done.
                if (!ok) vkDeviceWaitIdle(g_vk.device);
            }
            vkDestroyFence(g_vk.device, fence, nullptr);
        }
    }
    vkFreeCommandBuffers(g_vk.device, g_vk.pool, 1, &cb);
    return ok;
}

int copy_buffer(VkBuffer src, uint64_t src_off, VkBuffer dst, uint64_t dst_off, uint64_t size) {
    VkCommandBuffer cb = oneshot_begin("copy");
    if (!cb) return 0;
    VkBufferCopy c = {src_off, dst_off, size};
    vkCmdCopyBuffer(cb, src, dst, 1, &c);
    return oneshot_end(cb, "copy");
}

// A mapped host-visible transfer-source buffer for one-shot uploads; the
// caller fills it. Null on failure.
void* map_staging(uint64_t size, const char* map_name, VkBuffer* b, VkDeviceMemory* m) {
    if (make_buffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, HOST_MEM, b, m) != RHI_OK) return nullptr;
    void* p = nullptr;
    if (!vk_ok(vkMapMemory(g_vk.device, *m, 0, VK_WHOLE_SIZE, 0, &p), map_name)) {
        destroy_buffer(b, m);
        return nullptr;
    }
    return p;
}

// --- handle tables ---------------------------------------------------------------

rhi_vk_buffer* buffer_rec(uint32_t slot) { return (rhi_vk_buffer*)rhi_slots_rec(&g_buffers, slot); }
rhi_vk_texture* texture_rec(uint32_t slot) { return (rhi_vk_texture*)rhi_slots_rec(&g_textures, slot); }
rhi_vk_shader* shader_rec(uint32_t slot) { return (rhi_vk_shader*)rhi_slots_rec(&g_shaders, slot); }

// The record of a live handle, else null. op names the operation in the
// stale-handle line; without it the look-up is silent.
template <class T>
T* live_rec(rhi_slot_table* t, rhi_handle h, const char* op) {
    uint32_t s = op ? rhi_slots_lookup(t, h, op) : rhi_slots_peek(t, h);
    return s ? (T*)rhi_slots_rec(t, s) : nullptr;
}
rhi_vk_buffer* buffer_lookup(rhi_handle h, const char* op) { return live_rec<rhi_vk_buffer>(&g_buffers, h, op); }
rhi_vk_texture* texture_find(rhi_handle h) { return live_rec<rhi_vk_texture>(&g_textures, h, nullptr); }
rhi_vk_texture* texture_lookup(rhi_handle h, const char* op) { return live_rec<rhi_vk_texture>(&g_textures, h, op); }
rhi_vk_shader* shader_find(rhi_handle h) { return live_rec<rhi_vk_shader>(&g_shaders, h, nullptr); }
rhi_vk_shader* shader_lookup(rhi_handle h, const char* op) { return live_rec<rhi_vk_shader>(&g_shaders, h, op); }

// The storage draws bind and writes go to: the stream-arena copy while one
// exists, else the buffer's own.
VkBuffer buf_cur(const rhi_vk_buffer* b) { return b->cow ? g_vk.stream.buffer : b->buffer; }
uint64_t buf_cur_off(const rhi_vk_buffer* b) { return b->cow ? b->arena_offset : 0; }
uint8_t* buf_cur_ptr(const rhi_vk_buffer* b) {
    return b->cow ? g_vk.stream.mapped + b->arena_offset : (uint8_t*)b->mapped;
}

// The pending recording is submitted as serial + 1.
uint64_t pending_serial(void) { return g_vk.submit_serial + 1; }

void texture_touch(rhi_vk_texture* t) { t->last_use = pending_serial(); }

// --- deferred destruction ----------------------------------------------------------

void destroy_now(const rhi_vk_pending_free& f) {
    if (f.view) vkDestroyImageView(g_vk.device, f.view, nullptr);
    if (f.buffer) vkDestroyBuffer(g_vk.device, f.buffer, nullptr);
    if (f.image) vkDestroyImage(g_vk.device, f.image, nullptr);
    if (f.memory) vkFreeMemory(g_vk.device, f.memory, nullptr);
}

void drain_pending_frees(void) {
    for (uint32_t i = 0; i < g_vk.pending_count; i++) destroy_now(g_vk.pending[i]);
    g_vk.pending_count = 0;
}

int frame_split(void);

// Frees GPU objects once the pending recording can no longer use them.
void defer_or_free(VkBuffer buffer, VkDeviceMemory memory, VkImage image, VkImageView view) {
    rhi_vk_pending_free f = {buffer, memory, image, view};
    if (!buffer && !memory && !image && !view) return;
    if (!g_vk.in_frame) {
        destroy_now(f);
        return;
    }
    int simulate_failure = 0;
    if (g_test_fail_pending_alloc > 0) {
        g_test_fail_pending_alloc--;
        simulate_failure = 1;
    }
    if (!simulate_failure && g_vk.pending_count < g_vk.pending_cap) {
        g_vk.pending[g_vk.pending_count++] = f;
        return;
    }
    if (!simulate_failure) {
        uint32_t ncap = g_vk.pending_cap ? g_vk.pending_cap * 2 : PENDING_FIRST_CAP;
        rhi_vk_pending_free* p = ncap > g_vk.pending_cap ? (rhi_vk_pending_free*)realloc(
                                                               g_vk.pending, (size_t)ncap * sizeof(rhi_vk_pending_free))
                                                         : nullptr;
        if (p) {
            g_vk.pending = p;
            g_vk.pending_cap = ncap;
            g_vk.pending[g_vk.pending_count++] = f;
            return;
        }
    }
    // No room to wait: let the pending recording run first, then free. When
    // even that fails the objects are left alive rather than freed in use.
    if (g_vk.recording && !frame_split()) return;
    destroy_now(f);
}

// --- recording, submission and frames -----------------------------------------------

void stream_after_submit(void);

int ensure_recording(void) {
    if (g_vk.recording) return 1;
    if (!vk_ok(vkResetCommandBuffer(g_vk.cmd, 0), "vkResetCommandBuffer")) return 0;
    VkCommandBufferBeginInfo bi = vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (!vk_ok(vkBeginCommandBuffer(g_vk.cmd, &bi), "vkBeginCommandBuffer")) return 0;
    g_vk.recording = 1;
    return 1;
}

// Submits the pending recording and waits for it; 1 on success.
int flush(void) {
    if (!g_vk.recording) return 1;
    if (!vk_ok(vkEndCommandBuffer(g_vk.cmd), "vkEndCommandBuffer")) return 0;
    g_vk.recording = 0;
    VkSubmitInfo si = vk_struct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    si.commandBufferCount = 1;
    si.pCommandBuffers = &g_vk.cmd;
    if (!vk_ok(vkQueueSubmit(g_vk.queue, 1, &si, g_vk.fence), "vkQueueSubmit")) return 0;
    g_vk.submit_serial++;
    if (!vk_ok(vkWaitForFences(g_vk.device, 1, &g_vk.fence, VK_TRUE, UINT64_MAX), "vkWaitForFences")) return 0;
    drain_pending_frees();
    stream_after_submit();
    return vk_ok(vkResetFences(g_vk.device, 1, &g_vk.fence), "vkResetFences");
}

void end_rendering_if_active(void) {
    if (!g_vk.rendering) return;
    vkCmdEndRendering(g_vk.cmd);
    g_vk.rendering = 0;
    if (g_vk.pass.in_pass) return;  // a split inside a pass keeps the attachments' layouts
    image_barrier(g_vk.cmd, g_vk.color_image, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1,
                  VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                  VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                  VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    g_vk.color_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    image_barrier(g_vk.cmd, g_vk.depth_image, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1,
                  g_vk.depth_layout, g_vk.depth_layout, DS_RW, DS_RW, FRAG_TESTS, FRAG_TESTS);
}

// End rendering, submit and wait, and go on recording when a frame is open:
// work recorded before sees what the CPU wrote before, work after sees the rest.
int frame_split(void) {
    end_rendering_if_active();
    if (!flush()) return 0;
    if (g_vk.in_frame && !ensure_recording()) return 0;
    return 1;
}

int pass_start_rendering(void);

int ensure_rendering(void) {
    if (g_vk.rendering) return 1;
    if (!ensure_recording()) return 0;
    if (g_vk.pass.in_pass) return pass_start_rendering();
    image_barrier(g_vk.cmd, g_vk.color_image, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1, g_vk.color_layout,
                  VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, TRANSFER_RW, COLOR_RW, VK_PIPELINE_STAGE_TRANSFER_BIT,
                  VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    g_vk.color_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    image_barrier(g_vk.cmd, g_vk.depth_image, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1,
                  g_vk.depth_layout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                  VK_ACCESS_TRANSFER_WRITE_BIT | DS_RW, DS_RW, VK_PIPELINE_STAGE_TRANSFER_BIT | FRAG_TESTS, FRAG_TESTS);
    g_vk.depth_layout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    VkRenderingAttachmentInfo color = vk_struct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    color.imageView = g_vk.color_view;
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    color.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkRenderingAttachmentInfo depth = vk_struct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    depth.imageView = g_vk.depth_view;
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkRenderingInfo ri = vk_struct<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
    ri.renderArea = {{0, 0}, {(uint32_t)g_vk.target_w, (uint32_t)g_vk.target_h}};
    ri.layerCount = 1;
    ri.colorAttachmentCount = 1;
    ri.pColorAttachments = &color;
    ri.pDepthAttachment = &depth;
    ri.pStencilAttachment = &depth;
    vkCmdBeginRendering(g_vk.cmd, &ri);
    g_vk.rendering = 1;
    return 1;
}

// The main colour image in the transfer-source layout for a read-back or copy.
void main_color_to_transfer_src(void) {
    if (g_vk.color_layout == VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL) return;
    image_barrier(g_vk.cmd, g_vk.color_image, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1, g_vk.color_layout,
                  VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 0, VK_ACCESS_TRANSFER_READ_BIT,
                  VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    g_vk.color_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
}

// --- the two arenas -----------------------------------------------------------------
// Host-mapped buffers that per-draw parameters and copied-on-write stream
// contents are placed in; each frame starts at head 0 and grows the arena to
// what the previous frame asked for.

void arena_free(rhi_vk_arena* a) {
    if (a->mapped) vkUnmapMemory(g_vk.device, a->memory);
    destroy_buffer(&a->buffer, &a->memory);
    a->mapped = nullptr;
    a->size = 0;
    a->head = 0;
}

int arena_make(rhi_vk_arena* a, uint64_t size, int stream) {
    rhi_vk_arena n = {};
    VkBufferUsageFlags usage = stream ? VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT
                                      : VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (size == 0 || make_buffer(size, usage, HOST_MEM, &n.buffer, &n.memory) != RHI_OK) return 0;
    void* p = nullptr;
    if (!vk_ok(vkMapMemory(g_vk.device, n.memory, 0, VK_WHOLE_SIZE, 0, &p),
               stream ? "vkMapMemory(stream arena)" : "vkMapMemory(arena)")) {
        destroy_buffer(&n.buffer, &n.memory);
        return 0;
    }
    n.mapped = (uint8_t*)p;
    n.size = size;
    n.demand = a->demand;
    arena_free(a);
    *a = n;
    return 1;
}

// The arena's size (start when it has none) doubled until it holds need.
uint64_t arena_grown_size(const rhi_vk_arena* a, uint64_t need, uint64_t start) {
    uint64_t n = a->size ? a->size : start;
    while (n < need && n <= UINT64_MAX / 2) n *= 2;
    return n;
}

// Copy-on-write of a stream buffer the pending recording reads: its current
// contents move to the arena, where later writes and draws go, while earlier
// draws keep the buffer's own storage untouched until the recording has run.
rhi_result stream_cow(rhi_vk_buffer* b) {
    rhi_vk_arena* a = &g_vk.stream;
    a->demand = round_up(a->demand, 16) + b->size;
    uint64_t off = round_up(a->head, 16);
    if (off + b->size > a->size) return frame_split() ? RHI_OK : RHI_ERR_DEVICE;
    memcpy(a->mapped + off, buf_cur_ptr(b), (size_t)b->size);
    b->cow = 1;
    b->arena_offset = off;
    b->in_use = 0;
    a->head = off + b->size;
    return RHI_OK;
}

void stream_after_submit(void) {
    for (uint32_t slot = 1; slot <= g_buffers.used; slot++) {
        if (!g_buffers.live[slot - 1]) continue;
        rhi_vk_buffer* b = buffer_rec(slot);
        if (b->usage == RHI_BUFFER_STREAM && b->cow && b->mapped && b->size)
            memcpy(b->mapped, g_vk.stream.mapped + b->arena_offset, (size_t)b->size);
        b->cow = 0;
        b->in_use = 0;
    }
    g_vk.stream.head = 0;
}

// Places block 0 of a draw in the parameter arena; 1 and its offset, or 0.
int arena_place(const void* data, uint32_t size, uint64_t* offset) {
    rhi_vk_arena* a = &g_vk.params;
    uint64_t align = g_vk.ub_align ? g_vk.ub_align : 1;
    a->demand = round_up(a->demand, align) + size;
    uint64_t off = round_up(a->head, align);
    if (off + size > a->size) {
        if (!frame_split()) return 0;
        a->head = 0;
        rhi_vk_arena_flushes++;
        if (a->size < size && !arena_make(a, arena_grown_size(a, size, PARAM_ARENA_START), 0)) return 0;
        off = 0;
    }
    memcpy(a->mapped + off, data, size);
    a->head = off + size;
    *offset = off;
    return 1;
}

// --- device creation ----------------------------------------------------------------

VKAPI_ATTR VkBool32 VKAPI_CALL dbg_cb(VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT,
                                      const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    if (severity < VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) return VK_FALSE;
    rhi_vk_validation_messages++;
    fprintf(stderr, "[vk validation %s] %s\n",
            severity < VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT ? "WARN" : "ERROR",
            data && data->pMessage ? data->pMessage : "");
    return VK_FALSE;
}

int has_extension(const char* layer, const char* name) {
    uint32_t n = 0;
    if (vkEnumerateInstanceExtensionProperties(layer, &n, nullptr) != VK_SUCCESS || n == 0) return 0;
    VkExtensionProperties* props = (VkExtensionProperties*)calloc(n, sizeof(VkExtensionProperties));
    int found = 0;
    if (props && vkEnumerateInstanceExtensionProperties(layer, &n, props) == VK_SUCCESS)
        for (uint32_t i = 0; i < n && !found; i++) found = strcmp(props[i].extensionName, name) == 0;
    free(props);
    return found;
}

int has_validation_layer(void) {
    uint32_t n = 0;
    if (vkEnumerateInstanceLayerProperties(&n, nullptr) != VK_SUCCESS || n == 0) return 0;
    VkLayerProperties* props = (VkLayerProperties*)calloc(n, sizeof(VkLayerProperties));
    int found = 0;
    if (props && vkEnumerateInstanceLayerProperties(&n, props) == VK_SUCCESS)
        for (uint32_t i = 0; i < n && !found; i++)
            found = strcmp(props[i].layerName, "VK_LAYER_KHRONOS_validation") == 0;
    free(props);
    return found;
}

int env_switch_on(const char* name) {
    const char* v = getenv(name);
    return v && v[0] && v[0] != '0';
}

rhi_result create_instance(void) {
    const char* layers[1] = {"VK_LAYER_KHRONOS_validation"};
    const char* exts[2];
    uint32_t n_ext = 0;
    int layer = has_validation_layer();
    int debug_utils = 0, sync = 0;
    if (!layer) {
        fprintf(stderr, "rhi_vk: VK_LAYER_KHRONOS_validation not found (set VK_ADD_LAYER_PATH)\n");
    } else {
        debug_utils = has_extension(nullptr, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        if (debug_utils) exts[n_ext++] = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;
        if (env_switch_on("RHI_VK_SYNC_VALIDATION")) {
            sync = has_extension(layers[0], VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
            if (sync) {
                exts[n_ext++] = VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME;
                fprintf(stderr, "rhi_vk: synchronization validation requested\n");
            } else {
                fprintf(stderr, "rhi_vk: VK_EXT_validation_features unavailable; no sync validation\n");
            }
        }
    }
    VkApplicationInfo app = vk_struct<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    app.pApplicationName = "Tarvex";
    app.applicationVersion = 1;
    app.pEngineName = "Tarvex";
    app.engineVersion = 1;
    app.apiVersion = VK_API_VERSION_1_3;

    VkDebugUtilsMessengerCreateInfoEXT dbg =
        vk_struct<VkDebugUtilsMessengerCreateInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT);
    dbg.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    dbg.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                      VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    dbg.pfnUserCallback = dbg_cb;
    VkValidationFeatureEnableEXT sync_feature = VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT;
    VkValidationFeaturesEXT features = vk_struct<VkValidationFeaturesEXT>(VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT);
    features.enabledValidationFeatureCount = 1;
    features.pEnabledValidationFeatures = &sync_feature;
    const void* chain = nullptr;
    if (sync) chain = &features;
    if (debug_utils) {
        dbg.pNext = chain;
        chain = &dbg;
    }

    VkInstanceCreateInfo ci = vk_struct<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    ci.pNext = chain;
    ci.pApplicationInfo = &app;
    ci.enabledLayerCount = layer ? 1 : 0;
    ci.ppEnabledLayerNames = layers;
    ci.enabledExtensionCount = n_ext;
    ci.ppEnabledExtensionNames = exts;
    if (!vk_ok(vkCreateInstance(&ci, nullptr, &g_vk.instance), "vkCreateInstance")) {
        g_vk.instance = VK_NULL_HANDLE;
        return RHI_ERR_DEVICE;
    }
    if (debug_utils) {
        dbg.pNext = nullptr;
        auto create =
            (PFN_vkCreateDebugUtilsMessengerEXT)vkGetInstanceProcAddr(g_vk.instance, "vkCreateDebugUtilsMessengerEXT");
        if (create && !vk_ok(create(g_vk.instance, &dbg, nullptr, &g_vk.messenger), "vkCreateDebugUtilsMessengerEXT")) {
            g_vk.messenger = VK_NULL_HANDLE;
            return RHI_ERR_DEVICE;
        }
    }
    return RHI_OK;
}

rhi_result pick_physical_device(void) {
    uint32_t n = 0;
    VkResult r = vkEnumeratePhysicalDevices(g_vk.instance, &n, nullptr);
    if (r != VK_SUCCESS || n == 0) {
        if (r != VK_SUCCESS) vk_ok(r, "vkEnumeratePhysicalDevices");
        fprintf(stderr, "rhi_vk: no Vulkan devices (check VK_DRIVER_FILES)\n");
        return r != VK_SUCCESS ? RHI_ERR_DEVICE : RHI_ERR_BACKEND;
    }
    VkPhysicalDevice* devs = (VkPhysicalDevice*)calloc(n, sizeof(VkPhysicalDevice));
    if (!devs) return RHI_ERR_BACKEND;
    r = vkEnumeratePhysicalDevices(g_vk.instance, &n, devs);
    if (r != VK_SUCCESS && r != VK_INCOMPLETE) {
        vk_ok(r, "vkEnumeratePhysicalDevices");
        fprintf(stderr, "rhi_vk: no Vulkan devices (check VK_DRIVER_FILES)\n");
        free(devs);
        return RHI_ERR_DEVICE;
    }
    for (uint32_t i = 0; i < n && !g_vk.phys; i++) {
        uint32_t nq = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(devs[i], &nq, nullptr);
        VkQueueFamilyProperties* q = (VkQueueFamilyProperties*)calloc(nq ? nq : 1, sizeof(VkQueueFamilyProperties));
        if (!q) continue;
        vkGetPhysicalDeviceQueueFamilyProperties(devs[i], &nq, q);
        for (uint32_t f = 0; f < nq; f++)
            if (q[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
                g_vk.phys = devs[i];
                g_vk.queue_family = f;
                g_vk.timestamp_bits = q[f].timestampValidBits;
                break;
            }
        free(q);
    }
    free(devs);
    if (!g_vk.phys) {
        fprintf(stderr, "rhi_vk: no device with a graphics queue\n");
        return RHI_ERR_BACKEND;
    }
    return RHI_OK;
}

int device_has_extension(const char* name) {
    uint32_t n = 0;
    if (vkEnumerateDeviceExtensionProperties(g_vk.phys, nullptr, &n, nullptr) != VK_SUCCESS || n == 0) return 0;
    VkExtensionProperties* props = (VkExtensionProperties*)calloc(n, sizeof(VkExtensionProperties));
    int found = 0;
    if (props && vkEnumerateDeviceExtensionProperties(g_vk.phys, nullptr, &n, props) == VK_SUCCESS)
        for (uint32_t i = 0; i < n && !found; i++) found = strcmp(props[i].extensionName, name) == 0;
    free(props);
    return found;
}

rhi_result create_logical_device(void) {
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(g_vk.phys, &props);
    // The 1.3 feature record may only be asked of a 1.3 device.
    if (props.apiVersion < VK_API_VERSION_1_3) {
        fprintf(stderr, "rhi_vk: device lacks Vulkan 1.3 (dynamicRendering)\n");
        return RHI_ERR_BACKEND;
    }
    VkPhysicalDeviceVulkan13Features have13 =
        vk_struct<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
    VkPhysicalDeviceVulkan12Features have12 =
        vk_struct<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
    have12.pNext = &have13;
    VkPhysicalDeviceFeatures2 have = vk_struct<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    have.pNext = &have12;
    vkGetPhysicalDeviceFeatures2(g_vk.phys, &have);
    if (!have13.dynamicRendering) {
        fprintf(stderr, "rhi_vk: device lacks dynamicRendering\n");
        return RHI_ERR_BACKEND;
    }
    if (!device_has_extension(VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME)) {
        fprintf(stderr, "rhi_vk: device lacks " VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME "\n");
        return RHI_ERR_BACKEND;
    }
    VkPhysicalDeviceVulkan13Features want13 =
        vk_struct<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
    want13.dynamicRendering = VK_TRUE;
    VkPhysicalDeviceVulkan12Features want12 =
        vk_struct<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
    want12.pNext = &want13;
    want12.hostQueryReset = have12.hostQueryReset;
    VkPhysicalDeviceFeatures2 want = vk_struct<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    want.pNext = &want12;
    // Indexed draws do not check their indices against the vertex streams;
    // robust access keeps such reads inside the buffers.
    want.features.robustBufferAccess = have.features.robustBufferAccess;
    want.features.textureCompressionBC = have.features.textureCompressionBC;
    want.features.samplerAnisotropy = have.features.samplerAnisotropy;
    want.features.fillModeNonSolid = have.features.fillModeNonSolid;
    want.features.wideLines = have.features.wideLines;
    g_vk.wide_lines = have.features.wideLines ? 1 : 0;
    g_vk.host_query_reset = have12.hostQueryReset ? 1 : 0;

    float priority = 1.0f;
    VkDeviceQueueCreateInfo qi = vk_struct<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    qi.queueFamilyIndex = g_vk.queue_family;
    qi.queueCount = 1;
    qi.pQueuePriorities = &priority;
    const char* ext = VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME;
    VkDeviceCreateInfo ci = vk_struct<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    ci.pNext = &want;
    ci.queueCreateInfoCount = 1;
    ci.pQueueCreateInfos = &qi;
    ci.enabledExtensionCount = 1;
    ci.ppEnabledExtensionNames = &ext;
    if (!vk_ok(vkCreateDevice(g_vk.phys, &ci, nullptr, &g_vk.device), "vkCreateDevice")) {
        g_vk.device = VK_NULL_HANDLE;
        return RHI_ERR_DEVICE;
    }
    vkGetDeviceQueue(g_vk.device, g_vk.queue_family, 0, &g_vk.queue);
    vkGetPhysicalDeviceMemoryProperties(g_vk.phys, &g_vk.mem_props);
    printf("rhi_vk: %s, robustBufferAccess %s\n", props.deviceName, want.features.robustBufferAccess ? "on" : "off");

    const VkPhysicalDeviceLimits& lim = props.limits;
    g_vk.ub_align = lim.minUniformBufferOffsetAlignment ? lim.minUniformBufferOffsetAlignment : 1;
    g_vk.max_ub_range = lim.maxUniformBufferRange;
    g_vk.timestamp_period = lim.timestampPeriod;
    g_vk.max_viewport[0] = (float)lim.maxViewportDimensions[0];
    g_vk.max_viewport[1] = (float)lim.maxViewportDimensions[1];
    g_vk.viewport_bounds[0] = lim.viewportBoundsRange[0];
    g_vk.viewport_bounds[1] = lim.viewportBoundsRange[1];
    g_vk.max_line_width = lim.lineWidthRange[1] >= 1.0f ? lim.lineWidthRange[1] : 1.0f;

    rhi_device_caps* c = &g_vk.caps;
    c->backend = RHI_BACKEND_VULKAN;
    c->max_viewport_w = (int32_t)lim.maxImageDimension2D;
    c->max_viewport_h = (int32_t)lim.maxImageDimension2D;
    c->max_texture_size = (int32_t)lim.maxImageDimension2D;
    c->max_anisotropy = have.features.samplerAnisotropy ? lim.maxSamplerAnisotropy : 1.0f;
    if (!(c->max_anisotropy >= 1.0f)) c->max_anisotropy = 1.0f;
    const VkFormat bc[3] = {VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_BC2_UNORM_BLOCK, VK_FORMAT_BC3_UNORM_BLOCK};
    uint8_t* bc_caps[3] = {&c->bc1, &c->bc2, &c->bc3};
    const VkFormatFeatureFlags sample_linear =
        VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
    for (int i = 0; i < 3; i++) {
        VkFormatProperties fp;
        vkGetPhysicalDeviceFormatProperties(g_vk.phys, bc[i], &fp);
        *bc_caps[i] = have.features.textureCompressionBC && (fp.optimalTilingFeatures & sample_linear) == sample_linear;
    }
    c->wireframe = have.features.fillModeNonSolid ? 1 : 0;
    c->gpu_timer = lim.timestampComputeAndGraphics && g_vk.timestamp_bits > 0;
    return RHI_OK;
}

rhi_result create_command_objects(void) {
    VkCommandPoolCreateInfo pi = vk_struct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    pi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pi.queueFamilyIndex = g_vk.queue_family;
    if (!vk_ok(vkCreateCommandPool(g_vk.device, &pi, nullptr, &g_vk.pool), "vkCreateCommandPool")) {
        g_vk.pool = VK_NULL_HANDLE;
        return RHI_ERR_DEVICE;
    }
    VkCommandBufferAllocateInfo ai =
        vk_struct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    ai.commandPool = g_vk.pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    if (!vk_ok(vkAllocateCommandBuffers(g_vk.device, &ai, &g_vk.cmd), "vkAllocateCommandBuffers")) {
        g_vk.cmd = VK_NULL_HANDLE;
        return RHI_ERR_DEVICE;
    }
    VkFenceCreateInfo fi = vk_struct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    if (!vk_ok(vkCreateFence(g_vk.device, &fi, nullptr, &g_vk.fence), "vkCreateFence")) {
        g_vk.fence = VK_NULL_HANDLE;
        return RHI_ERR_DEVICE;
    }
    return RHI_OK;
}

VkFormat pick_depth_format(void) {
    const VkFormat candidates[2] = {VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT};
    const char* names[2] = {"D24_UNORM_S8_UINT", "D32_SFLOAT_S8_UINT"};
    const char* env = getenv("RHI_VK_DEPTH_FORMAT");
    int first = env && strcmp(env, "d32s8") == 0 ? 1 : 0;
    const VkFormatFeatureFlags need = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT |
                                      VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_TRANSFER_SRC_BIT |
                                      VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
    for (int i = first; i < 2; i++) {
        VkFormatProperties fp;
        vkGetPhysicalDeviceFormatProperties(g_vk.phys, candidates[i], &fp);
        if ((fp.optimalTilingFeatures & need) != need) continue;
        if (env) fprintf(stderr, "rhi_vk: main depth format %s\n", names[i]);
        return candidates[i];
    }
    return VK_FORMAT_UNDEFINED;
}

rhi_result create_main_target(void) {
    uint32_t w = (uint32_t)g_vk.target_w, h = (uint32_t)g_vk.target_h;
    const VkImageUsageFlags xfer = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    VkImageCreateInfo ci =
        image_info(VK_FORMAT_R8G8B8A8_UNORM, w, h, 1, 1, xfer | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 0);
    rhi_result r = make_image(&ci, &g_vk.color_image, &g_vk.color_memory, 0);
    if (r != RHI_OK) return r;
    g_vk.depth_format = pick_depth_format();
    if (g_vk.depth_format == VK_FORMAT_UNDEFINED) {
        fprintf(stderr, "rhi_vk: no usable depth-stencil format (D24S8/D32S8)\n");
        return RHI_ERR_BACKEND;
    }
    ci = image_info(g_vk.depth_format, w, h, 1, 1, xfer | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, 0);
    r = make_image(&ci, &g_vk.depth_image, &g_vk.depth_memory, 0);
    if (r != RHI_OK) return r;
    g_vk.color_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    g_vk.depth_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    g_vk.color_view = make_view(g_vk.color_image, VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM,
                                VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1, "vkCreateImageView(color)");
    if (!g_vk.color_view) return RHI_ERR_DEVICE;
    g_vk.depth_view =
        make_view(g_vk.depth_image, VK_IMAGE_VIEW_TYPE_2D, g_vk.depth_format,
                  VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1, "vkCreateImageView(depth)");
    return g_vk.depth_view ? RHI_OK : RHI_ERR_DEVICE;
}

// The fallback textures and vertex buffers draws use where callers bound
// nothing usable.
rhi_result create_fallbacks(void) {
    const VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    VkImageCreateInfo ci = image_info(VK_FORMAT_R8G8B8A8_UNORM, 1, 1, 1, 1, usage, 0);
    rhi_result r = make_image(&ci, &g_vk.fallback_image, &g_vk.fallback_memory, 0);
    if (r != RHI_OK) return r;
    VkBuffer sb = VK_NULL_HANDLE;
    VkDeviceMemory sm = VK_NULL_HANDLE;
    void* p = map_staging(4, "vkMapMemory(dummy)", &sb, &sm);
    if (!p) return RHI_ERR_DEVICE;
    memset(p, 255, 4);
    vkUnmapMemory(g_vk.device, sm);
    VkCommandBuffer cb = oneshot_begin("oneshot");
    int ok = cb != VK_NULL_HANDLE;
    if (ok) {
        image_barrier(cb, g_vk.fallback_image, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1, VK_IMAGE_LAYOUT_UNDEFINED,
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                      VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        VkBufferImageCopy region = {};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {1, 1, 1};
        vkCmdCopyBufferToImage(cb, sb, g_vk.fallback_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        image_barrier(cb, g_vk.fallback_image, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1,
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                      VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                      VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        ok = oneshot_end(cb, "oneshot");
    }
    destroy_buffer(&sb, &sm);
    if (!ok) return RHI_ERR_DEVICE;
    g_vk.fallback_view = make_view(g_vk.fallback_image, VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM,
                                   VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1, "vkCreateImageView(dummy)");
    if (!g_vk.fallback_view) return RHI_ERR_DEVICE;

    VkSamplerCreateInfo si = vk_struct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    si.magFilter = si.minFilter = VK_FILTER_NEAREST;
    si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    si.maxAnisotropy = 1.0f;
    si.compareOp = VK_COMPARE_OP_ALWAYS;
    si.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    if (!vk_ok(vkCreateSampler(g_vk.device, &si, nullptr, &g_vk.fallback_sampler), "vkCreateSampler(dummy)")) {
        g_vk.fallback_sampler = VK_NULL_HANDLE;
        return RHI_ERR_DEVICE;
    }

    ci = image_info(VK_FORMAT_R8G8B8A8_UNORM, 1, 1, 1, 6, usage, 1);
    r = make_image(&ci, &g_vk.fallback_cube, &g_vk.fallback_cube_memory, 0);
    if (r != RHI_OK) return r;
    cb = oneshot_begin("oneshot");
    if (!cb) return RHI_ERR_DEVICE;
    image_barrier(cb, g_vk.fallback_cube, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 6, VK_IMAGE_LAYOUT_UNDEFINED,
                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                  VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkClearColorValue black = {{0.0f, 0.0f, 0.0f, 1.0f}};
    VkImageSubresourceRange all6 = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 6};
    vkCmdClearColorImage(cb, g_vk.fallback_cube, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &all6);
    image_barrier(cb, g_vk.fallback_cube, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 6, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    if (!oneshot_end(cb, "oneshot")) return RHI_ERR_DEVICE;
    g_vk.fallback_cube_view = make_view(g_vk.fallback_cube, VK_IMAGE_VIEW_TYPE_CUBE, VK_FORMAT_R8G8B8A8_UNORM,
                                        VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 6, "vkCreateImageView(cube dummy)");
    if (!g_vk.fallback_cube_view) return RHI_ERR_DEVICE;

    const VkBufferUsageFlags vb_usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    r = make_buffer(ZERO_VB_BYTES, vb_usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &g_vk.zero_vb, &g_vk.zero_vb_memory);
    if (r != RHI_OK) return r;
    r = make_buffer(16, vb_usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &g_vk.const_vb, &g_vk.const_vb_memory);
    if (r != RHI_OK) return r;
    cb = oneshot_begin("oneshot");
    if (!cb) return RHI_ERR_DEVICE;
    vkCmdFillBuffer(cb, g_vk.zero_vb, 0, VK_WHOLE_SIZE, 0);
    const float w1[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    vkCmdUpdateBuffer(cb, g_vk.const_vb, 0, sizeof(w1), w1);
    return oneshot_end(cb, "oneshot") ? RHI_OK : RHI_ERR_DEVICE;
}

rhi_result create_layouts(void) {
    VkDescriptorSetLayoutBinding b[1 + UNITS] = {};
    b[0].binding = 0;
    b[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    b[0].descriptorCount = 1;
    b[0].stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    for (uint32_t u = 0; u < UNITS; u++) {
        b[1 + u].binding = 1 + u;
        b[1 + u].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        b[1 + u].descriptorCount = 1;
        b[1 + u].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    }
    VkDescriptorSetLayoutCreateInfo li =
        vk_struct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    li.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
    li.bindingCount = 1 + UNITS;
    li.pBindings = b;
    if (!vk_ok(vkCreateDescriptorSetLayout(g_vk.device, &li, nullptr, &g_vk.set_layout),
               "vkCreateDescriptorSetLayout")) {
        g_vk.set_layout = VK_NULL_HANDLE;
        return RHI_ERR_DEVICE;
    }
    VkPipelineLayoutCreateInfo pi =
        vk_struct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    pi.setLayoutCount = 1;
    pi.pSetLayouts = &g_vk.set_layout;
    if (!vk_ok(vkCreatePipelineLayout(g_vk.device, &pi, nullptr, &g_vk.pipeline_layout), "vkCreatePipelineLayout")) {
        g_vk.pipeline_layout = VK_NULL_HANDLE;
        return RHI_ERR_DEVICE;
    }
    return RHI_OK;
}

// Steps of device creation after the window is known; any failure leaves a
// partly made state for rhi_device_destroy to take down.
rhi_result device_bring_up(void) {
    rhi_result r;
    if ((r = create_instance()) != RHI_OK || (r = pick_physical_device()) != RHI_OK ||
        (r = create_logical_device()) != RHI_OK)
        return r;
    g_vk.push_descriptors =
        (PFN_vkCmdPushDescriptorSetKHR)vkGetDeviceProcAddr(g_vk.device, "vkCmdPushDescriptorSetKHR");
    if (!g_vk.push_descriptors) {
        fprintf(stderr, "rhi_vk: vkCmdPushDescriptorSetKHR unavailable\n");
        return RHI_ERR_BACKEND;
    }
    if ((r = create_command_objects()) != RHI_OK || (r = create_main_target()) != RHI_OK) return r;
    uint64_t rb = (uint64_t)g_vk.target_w * (uint64_t)g_vk.target_h * 4;
    r = make_buffer(rb, VK_BUFFER_USAGE_TRANSFER_DST_BIT, HOST_MEM, &g_vk.readback, &g_vk.readback_memory,
                    MEM_MSG_HOST);
    if (r != RHI_OK || (r = create_fallbacks()) != RHI_OK || (r = create_layouts()) != RHI_OK) return r;
    if (!arena_make(&g_vk.params, PARAM_ARENA_START, 0) || !arena_make(&g_vk.stream, STREAM_ARENA_START, 1))
        return RHI_ERR_DEVICE;
    g_vk.viewport[0] = g_vk.viewport[1] = 0;
    g_vk.viewport[2] = g_vk.target_w;
    g_vk.viewport[3] = g_vk.target_h;
    g_vk.bound_pipeline = -1;
    g_vk.frame_index = 0;
    g_vk.running_timer = -1;
    return RHI_OK;
}

void timers_bring_up(void) {
    if (!g_vk.caps.gpu_timer) return;
    if (!g_vk.host_query_reset) {
        g_vk.caps.gpu_timer = 0;
        return;
    }
    VkQueryPoolCreateInfo qi = vk_struct<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
    qi.queryType = VK_QUERY_TYPE_TIMESTAMP;
    qi.queryCount = 2 * TIMER_SLOTS;
    if (!vk_ok(vkCreateQueryPool(g_vk.device, &qi, nullptr, &g_vk.query_pool), "vkCreateQueryPool")) {
        g_vk.query_pool = VK_NULL_HANDLE;
        g_vk.caps.gpu_timer = 0;
    }
}

void texture_release_storage(rhi_vk_texture* t, int deferred);
void shader_slot_free(uint32_t slot);

}  // namespace

// --- device and frames ----------------------------------------------------------------

rhi_result rhi_backend_prepare_window(uint32_t backend) {
    return backend == RHI_BACKEND_DEFAULT || backend == RHI_BACKEND_VULKAN ? RHI_OK : RHI_ERR_BACKEND;
}

uint32_t rhi_backend_window_flags(uint32_t backend) {
    return backend == RHI_BACKEND_DEFAULT || backend == RHI_BACKEND_VULKAN ? (uint32_t)SDL_WINDOW_VULKAN : 0;
}

rhi_result rhi_backend_device_create(const rhi_device_desc* desc) {
    if (g_vk.instance) return RHI_ERR_INVALID;
    if (desc->backend != RHI_BACKEND_DEFAULT && desc->backend != RHI_BACKEND_VULKAN) return RHI_ERR_BACKEND;
    g_vk.window = desc->window;
    int w = 0, h = 0;
    SDL_GetWindowSize(desc->window, &w, &h);
    g_vk.target_w = w < 1 ? 1280 : w;
    g_vk.target_h = h < 1 ? 720 : h;
    rhi_result r = device_bring_up();
    if (r != RHI_OK) {
        rhi_backend_device_destroy();
        return r;
    }
    timers_bring_up();
    return RHI_OK;
}

void rhi_backend_device_destroy(void) {
    if (!g_vk.instance && !g_vk.window) return;
    VkDevice dev = g_vk.device;
    if (dev) {
        vkDeviceWaitIdle(dev);
        drain_pending_frees();
        arena_free(&g_vk.params);
        arena_free(&g_vk.stream);
        for (uint32_t s = 1; s <= g_buffers.used; s++) {
            rhi_vk_buffer* b = buffer_rec(s);
            if (b->mapped) vkUnmapMemory(dev, b->memory);
            destroy_buffer(&b->buffer, &b->memory);
        }
        for (uint32_t s = 1; s <= g_textures.used; s++) texture_release_storage(texture_rec(s), 0);
        for (uint32_t i = 0; i < g_vk.samplers.count; i++) vkDestroySampler(dev, g_vk.vk_samplers[i], nullptr);
        for (uint32_t s = 1; s <= g_shaders.used; s++)
            if (g_shaders.live[s - 1]) shader_slot_free(s);
        for (uint32_t i = 0; i < g_vk.pipelines.count; i++)
            for (VkPipeline p : g_vk.vk_pipelines[i].variants)
                if (p) vkDestroyPipeline(dev, p, nullptr);
        if (g_vk.pipeline_layout) vkDestroyPipelineLayout(dev, g_vk.pipeline_layout, nullptr);
        if (g_vk.set_layout) vkDestroyDescriptorSetLayout(dev, g_vk.set_layout, nullptr);
        if (g_vk.fallback_sampler) vkDestroySampler(dev, g_vk.fallback_sampler, nullptr);
        if (g_vk.fallback_view) vkDestroyImageView(dev, g_vk.fallback_view, nullptr);
        if (g_vk.fallback_image) vkDestroyImage(dev, g_vk.fallback_image, nullptr);
        if (g_vk.fallback_memory) vkFreeMemory(dev, g_vk.fallback_memory, nullptr);
        if (g_vk.fallback_cube_view) vkDestroyImageView(dev, g_vk.fallback_cube_view, nullptr);
        if (g_vk.fallback_cube) vkDestroyImage(dev, g_vk.fallback_cube, nullptr);
        if (g_vk.fallback_cube_memory) vkFreeMemory(dev, g_vk.fallback_cube_memory, nullptr);
        destroy_buffer(&g_vk.const_vb, &g_vk.const_vb_memory);
        destroy_buffer(&g_vk.zero_vb, &g_vk.zero_vb_memory);
        if (g_vk.color_view) vkDestroyImageView(dev, g_vk.color_view, nullptr);
        if (g_vk.depth_view) vkDestroyImageView(dev, g_vk.depth_view, nullptr);
        destroy_buffer(&g_vk.readback, &g_vk.readback_memory);
        if (g_vk.depth_image) vkDestroyImage(dev, g_vk.depth_image, nullptr);
        if (g_vk.depth_memory) vkFreeMemory(dev, g_vk.depth_memory, nullptr);
        if (g_vk.color_image) vkDestroyImage(dev, g_vk.color_image, nullptr);
        if (g_vk.color_memory) vkFreeMemory(dev, g_vk.color_memory, nullptr);
        if (g_vk.query_pool) vkDestroyQueryPool(dev, g_vk.query_pool, nullptr);
        if (g_vk.fence) vkDestroyFence(dev, g_vk.fence, nullptr);
        if (g_vk.pool) vkDestroyCommandPool(dev, g_vk.pool, nullptr);
        vkDestroyDevice(dev, nullptr);
    }
    if (g_vk.instance) {
        if (g_vk.messenger) {
            auto destroy = (PFN_vkDestroyDebugUtilsMessengerEXT)vkGetInstanceProcAddr(
                g_vk.instance, "vkDestroyDebugUtilsMessengerEXT");
            if (destroy) destroy(g_vk.instance, g_vk.messenger, nullptr);
        }
        vkDestroyInstance(g_vk.instance, nullptr);
    }
    free(g_vk.pending);
    free(g_vk.vk_pipelines);
    free(g_vk.vk_samplers);
    rhi_pipeline_table_free(&g_vk.pipelines);
    rhi_sampler_table_free(&g_vk.samplers);
    rhi_slots_free_all(&g_buffers);
    rhi_slots_free_all(&g_textures);
    rhi_slots_free_all(&g_shaders);
    memset(&g_vk, 0, sizeof(g_vk));
    g_rhi_streams = rhi_streams{};
}

void rhi_backend_drawable_size(int* width, int* height) {
    if (!has_device()) return;
    *width = g_vk.target_w;
    *height = g_vk.target_h;
}

const rhi_device_caps* rhi_backend_caps(void) { return &g_vk.caps; }

// Grows an arena to the previous frame's demand before a frame starts; 0 when
// the larger arena cannot be made (the old one stays and the demand is
// forgotten, so the next frame starts normally).
static int arena_fit_demand(rhi_vk_arena* a, uint64_t start, int stream) {
    if (a->demand <= a->size) return 1;
    if (arena_make(a, arena_grown_size(a, a->demand, start), stream)) return 1;
    a->demand = 0;
    return 0;
}

rhi_result rhi_backend_frame_begin(rhi_frame_info* info) {
    // A second begin would reset the arenas under draws already recorded.
    if (!has_device() || g_vk.in_frame) return RHI_ERR_INVALID;
    int grown = arena_fit_demand(&g_vk.params, PARAM_ARENA_START, 0);
    grown &= arena_fit_demand(&g_vk.stream, STREAM_ARENA_START, 1);
    if (!grown) return RHI_ERR_DEVICE;
    g_vk.params.head = g_vk.params.demand = 0;
    g_vk.stream.head = g_vk.stream.demand = 0;
    if (!ensure_recording()) return RHI_ERR_DEVICE;
    g_vk.in_frame = 1;
    info->width = g_vk.target_w;
    info->height = g_vk.target_h;
    info->frame_index = g_vk.frame_index;
    return RHI_OK;
}

rhi_result rhi_backend_frame_end(void) {
    if (!has_device() || !g_vk.in_frame) return RHI_ERR_INVALID;
    rhi_backend_cmd_end_pass();
    end_rendering_if_active();
    if (!flush()) return RHI_ERR_DEVICE;
    g_vk.in_frame = 0;
    g_vk.frame_index++;
    return RHI_OK;
}

rhi_result rhi_backend_cmd_clear_main(const float color[4], float depth) {
    if (!has_device() || !g_vk.in_frame || g_vk.pass.in_pass) return RHI_ERR_INVALID;
    if (!ensure_recording()) return RHI_ERR_DEVICE;
    end_rendering_if_active();
    g_vk.viewport[0] = g_vk.viewport[1] = 0;
    g_vk.viewport[2] = g_vk.target_w;
    g_vk.viewport[3] = g_vk.target_h;
    VkCommandBuffer cb = g_vk.cmd;
    image_barrier(cb, g_vk.color_image, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1, VK_IMAGE_LAYOUT_UNDEFINED,
                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, TRANSFER_RW, VK_ACCESS_TRANSFER_WRITE_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkClearColorValue c;
    memcpy(c.float32, color, sizeof(c.float32));
    VkImageSubresourceRange cr = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cb, g_vk.color_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &c, 1, &cr);
    image_barrier(cb, g_vk.color_image, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    g_vk.color_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    const VkImageAspectFlags ds = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    image_barrier(cb, g_vk.depth_image, ds, 0, 1, 0, 1, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  TRANSFER_RW | DS_RW, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT | FRAG_TESTS,
                  VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkClearDepthStencilValue dv = {depth, 0};
    VkImageSubresourceRange dr = {ds, 0, 1, 0, 1};
    vkCmdClearDepthStencilImage(cb, g_vk.depth_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &dv, 1, &dr);
    g_vk.depth_layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    return RHI_OK;
}

int rhi_backend_frame_readable(int32_t* width, int32_t* height) {
    *width = g_vk.target_w;
    *height = g_vk.target_h;
    return has_device() && g_vk.in_frame && !g_vk.pass.in_pass;
}

rhi_result rhi_backend_read_pixels(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t format, void* dst,
                                   uint64_t pitch) {
    if (!ensure_recording()) return RHI_ERR_DEVICE;
    end_rendering_if_active();
    main_color_to_transfer_src();
    VkBufferImageCopy region = {};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {x, g_vk.target_h - y - h, 0};
    region.imageExtent = {(uint32_t)w, (uint32_t)h, 1};
    vkCmdCopyImageToBuffer(g_vk.cmd, g_vk.color_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, g_vk.readback, 1, &region);
    VkBufferMemoryBarrier bb = vk_struct<VkBufferMemoryBarrier>(VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER);
    bb.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    bb.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    bb.srcQueueFamilyIndex = bb.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    bb.buffer = g_vk.readback;
    bb.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(g_vk.cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &bb, 0,
                         nullptr);
    if (!flush()) return RHI_ERR_DEVICE;
    void* p = nullptr;
    if (!vk_ok(vkMapMemory(g_vk.device, g_vk.readback_memory, 0, VK_WHOLE_SIZE, 0, &p), "vkMapMemory"))
        return RHI_ERR_DEVICE;
    // Image row 0 is the bottom of the picture.
    rhi_pixels_from_bottom_up((const uint8_t*)p, w, h, format, dst, pitch);
    vkUnmapMemory(g_vk.device, g_vk.readback_memory);
    return RHI_OK;
}

// --- buffers -----------------------------------------------------------------------------

namespace {

// Copies size bytes into device-local storage through a staging buffer.
int stage_to_device(VkBuffer dst, uint64_t offset, const void* data, uint64_t size) {
    VkBuffer sb = VK_NULL_HANDLE;
    VkDeviceMemory sm = VK_NULL_HANDLE;
    void* p = map_staging(size, "vkMapMemory(staging)", &sb, &sm);
    if (!p) return 0;
    memcpy(p, data, (size_t)size);
    vkUnmapMemory(g_vk.device, sm);
    int ok = copy_buffer(sb, 0, dst, offset, size);
    destroy_buffer(&sb, &sm);
    return ok;
}

rhi_result buffer_alloc_storage(rhi_vk_buffer* b, uint64_t size, const void* data) {
    b->size = 0;
    if (size == 0) return RHI_OK;
    if (b->usage == RHI_BUFFER_STREAM) {
        if (make_buffer(size, b->vk_usage, HOST_MEM, &b->buffer, &b->memory) != RHI_OK) return RHI_ERR_DEVICE;
        if (!vk_ok(vkMapMemory(g_vk.device, b->memory, 0, VK_WHOLE_SIZE, 0, &b->mapped), "vkMapMemory(stream)")) {
            b->mapped = nullptr;
            destroy_buffer(&b->buffer, &b->memory);
            return RHI_ERR_DEVICE;
        }
        if (data) memcpy(b->mapped, data, (size_t)size);
    } else {
        if (make_buffer(size, b->vk_usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &b->buffer, &b->memory) != RHI_OK)
            return RHI_ERR_DEVICE;
        if (data && !stage_to_device(b->buffer, 0, data, size)) {
            destroy_buffer(&b->buffer, &b->memory);
            return RHI_ERR_DEVICE;
        }
    }
    b->size = size;
    return RHI_OK;
}

// Hands the buffer's own storage to deferred destruction.
void buffer_release_storage(rhi_vk_buffer* b) {
    if (b->mapped) vkUnmapMemory(g_vk.device, b->memory);
    defer_or_free(b->buffer, b->memory, VK_NULL_HANDLE, VK_NULL_HANDLE);
    b->buffer = VK_NULL_HANDLE;
    b->memory = VK_NULL_HANDLE;
    b->mapped = nullptr;
    b->size = 0;
    b->cow = 0;
    b->in_use = 0;
}

}  // namespace

rhi_handle rhi_backend_buffer_create(const rhi_buffer_desc* d) {
    if (!rhi_device_check(has_device(), "buffer_create")) return 0;
    uint32_t slot = rhi_slots_take(&g_buffers, "buffer_create");
    if (!slot) return 0;
    rhi_vk_buffer* b = buffer_rec(slot);
    b->usage = d->usage == RHI_BUFFER_STREAM ? RHI_BUFFER_STREAM : RHI_BUFFER_STATIC;
    b->vk_usage = d->kind == RHI_BUFFER_INDEX ? VK_BUFFER_USAGE_INDEX_BUFFER_BIT : VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (b->usage == RHI_BUFFER_STATIC)
        b->vk_usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    rhi_slots_set_live(&g_buffers, slot);
    rhi_handle h = rhi_slots_handle(&g_buffers, slot);
    if (buffer_alloc_storage(b, d->size, d->data) != RHI_OK) {
        fprintf(stderr, "rhi: buffer_create: %zu bytes could not be allocated\n", (size_t)d->size);
        rhi_slots_release(&g_buffers, slot);
        return 0;
    }
    return h;
}

rhi_result rhi_backend_buffer_update(rhi_handle h, uint64_t offset, uint64_t size, const void* data) {
    rhi_vk_buffer* b = buffer_lookup(h, "buffer_update");
    if (!b || !data || offset > b->size || size > b->size - offset) return RHI_ERR_INVALID;
    if (size == 0) return RHI_OK;
    if (b->usage == RHI_BUFFER_STREAM) {
        if (b->in_use && stream_cow(b) != RHI_OK) return RHI_ERR_DEVICE;
        memcpy(buf_cur_ptr(b) + offset, data, (size_t)size);
        return RHI_OK;
    }
    if (b->in_use && !frame_split()) return RHI_ERR_DEVICE;
    return stage_to_device(b->buffer, offset, data, size) ? RHI_OK : RHI_ERR_DEVICE;
}

rhi_result rhi_backend_buffer_replace(rhi_handle h, uint64_t size, const void* data) {
    rhi_vk_buffer* b = buffer_lookup(h, "buffer_replace");
    if (!b || size > (uint64_t)INT64_MAX) return RHI_ERR_INVALID;
    buffer_release_storage(b);
    return buffer_alloc_storage(b, size, data);
}

void rhi_backend_buffer_destroy(rhi_handle h) {
    uint32_t slot = rhi_slots_lookup(&g_buffers, h, "buffer_destroy");
    if (!slot) return;
    buffer_release_storage(buffer_rec(slot));
    rhi_slots_release(&g_buffers, slot);
}

int rhi_vk_buffer_readback(rhi_handle h, uint64_t offset, uint64_t size, void* dst) {
    rhi_vk_buffer* b = buffer_lookup(h, "buffer_readback");
    if (!b || !dst || offset > b->size || size > b->size - offset) return 0;
    if (size == 0) return 1;
    if (b->usage == RHI_BUFFER_STREAM) {
        memcpy(dst, buf_cur_ptr(b) + offset, (size_t)size);
        return 1;
    }
    VkBuffer tb = VK_NULL_HANDLE;
    VkDeviceMemory tm = VK_NULL_HANDLE;
    if (make_buffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, HOST_MEM, &tb, &tm) != RHI_OK) return 0;
    int ok = copy_buffer(b->buffer, offset, tb, 0, size);
    void* p = nullptr;
    if (ok) ok = vk_ok(vkMapMemory(g_vk.device, tm, 0, VK_WHOLE_SIZE, 0, &p), "vkMapMemory(readback)");
    if (ok) {
        memcpy(dst, p, (size_t)size);
        vkUnmapMemory(g_vk.device, tm);
    }
    destroy_buffer(&tb, &tm);
    return ok;
}

// --- textures ----------------------------------------------------------------------------

namespace {

VkFormat texture_vk_format(uint32_t format) {
    switch (format) {
        case RHI_FORMAT_RGB8:
        case RHI_FORMAT_RGBA8: return VK_FORMAT_R8G8B8A8_UNORM;
        case RHI_FORMAT_BC1: return VK_FORMAT_BC1_RGBA_UNORM_BLOCK;
        case RHI_FORMAT_BC2: return VK_FORMAT_BC2_UNORM_BLOCK;
        case RHI_FORMAT_BC3: return VK_FORMAT_BC3_UNORM_BLOCK;
        case RHI_FORMAT_D16: return VK_FORMAT_D16_UNORM;
        default: return g_vk.depth_format;
    }
}

uint32_t full_mip_count(int32_t w, int32_t h) {
    uint32_t m = (uint32_t)(w > h ? w : h), n = 1;
    while (m > 1) {
        m >>= 1;
        n++;
    }
    return n;
}

int format_is_depth(uint32_t format) { return format == RHI_FORMAT_D16 || format == RHI_FORMAT_DEPTH; }

VkImageLayout rest_layout(const rhi_vk_texture* t) {
    return (t->usage & RHI_USAGE_SAMPLED) ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_GENERAL;
}

// Access and stages that make a transfer write visible to the texture's
// next use in its resting layout.
void rest_scope(const rhi_vk_texture* t, VkAccessFlags* access, VkPipelineStageFlags* stages) {
    if (t->usage & RHI_USAGE_SAMPLED) {
        *access = VK_ACCESS_SHADER_READ_BIT;
        *stages = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    } else {
        *access = 0;
        *stages = VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    }
}

// The image, memory and sampled view of a texture of the record's size,
// format and usage. RHI_OK, or the failure with nothing left behind.
rhi_result texture_make_storage(rhi_vk_texture* t) {
    int cube = t->type == RHI_TEXTURE_CUBE;
    VkImageCreateInfo ci =
        image_info(t->vk_format, (uint32_t)t->width, (uint32_t)t->height, t->mips, t->layers, t->vk_usage, cube);
    rhi_result r = make_image(&ci, &t->image, &t->memory, 1);
    if (r != RHI_OK) return r;
    t->sampled_view = VK_NULL_HANDLE;
    if (t->usage & (RHI_USAGE_SAMPLED | RHI_USAGE_COLOR_TARGET | RHI_USAGE_DEPTH_TARGET)) {
        t->sampled_view =
            make_view(t->image, cube ? VK_IMAGE_VIEW_TYPE_CUBE : VK_IMAGE_VIEW_TYPE_2D, t->vk_format, t->view_aspect, 0,
                      t->mips, 0, t->layers, "vkCreateImageView(texture)", t->format == RHI_FORMAT_DEPTH);
        if (!t->sampled_view) {
            vkDestroyImage(g_vk.device, t->image, nullptr);
            vkFreeMemory(g_vk.device, t->memory, nullptr);
            t->image = VK_NULL_HANDLE;
            t->memory = VK_NULL_HANDLE;
            return RHI_ERR_DEVICE;
        }
    }
    memset(t->face_views, 0, sizeof(t->face_views));
    t->layout = VK_IMAGE_LAYOUT_UNDEFINED;
    return RHI_OK;
}

// Gives the texture's image, memory and views back: after the pending
// recording has run (deferred) or at once.
void texture_release_storage(rhi_vk_texture* t, int deferred) {
    for (VkImageView& v : t->face_views) {
        if (v) {
            if (deferred)
                defer_or_free(VK_NULL_HANDLE, VK_NULL_HANDLE, VK_NULL_HANDLE, v);
            else
                vkDestroyImageView(g_vk.device, v, nullptr);
        }
        v = VK_NULL_HANDLE;
    }
    if (deferred) {
        defer_or_free(VK_NULL_HANDLE, t->memory, t->image, t->sampled_view);
    } else {
        if (t->sampled_view) vkDestroyImageView(g_vk.device, t->sampled_view, nullptr);
        if (t->image) vkDestroyImage(g_vk.device, t->image, nullptr);
        if (t->memory) vkFreeMemory(g_vk.device, t->memory, nullptr);
    }
    t->sampled_view = VK_NULL_HANDLE;
    t->image = VK_NULL_HANDLE;
    t->memory = VK_NULL_HANDLE;
}

// Sampled colour targets and depth copies start cleared to zero.
int texture_init_clear(rhi_vk_texture* t) {
    VkCommandBuffer cb = oneshot_begin("oneshot");
    if (!cb) return 0;
    image_barrier(cb, t->image, t->full_aspect, 0, t->mips, 0, t->layers, VK_IMAGE_LAYOUT_UNDEFINED,
                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                  VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkImageSubresourceRange range = {t->full_aspect, 0, t->mips, 0, t->layers};
    if (t->format == RHI_FORMAT_DEPTH) {
        VkClearDepthStencilValue z = {0.0f, 0};
        vkCmdClearDepthStencilImage(cb, t->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &z, 1, &range);
    } else {
        VkClearColorValue z = {{0.0f, 0.0f, 0.0f, 0.0f}};
        vkCmdClearColorImage(cb, t->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &z, 1, &range);
    }
    image_barrier(cb, t->image, t->full_aspect, 0, t->mips, 0, t->layers, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    if (!oneshot_end(cb, "oneshot")) return 0;
    t->layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    return 1;
}

// One-shot work on a texture runs outside the main recording: when that
// recording still uses the texture, let it run first.
int texture_sync_for_write(const rhi_vk_texture* t) {
    if (g_vk.in_frame && g_vk.recording && t->last_use == pending_serial()) return frame_split();
    return 1;
}

VkImageView texture_att_view(rhi_vk_texture* t, uint32_t face) {
    if (face > 5 || face >= t->layers) return VK_NULL_HANDLE;
    if (!t->face_views[face])
        t->face_views[face] = make_view(t->image, VK_IMAGE_VIEW_TYPE_2D, t->vk_format, t->view_aspect, 0, 1, face, 1,
                                        "vkCreateImageView(attachment)");
    return t->face_views[face];
}

int format_supported(uint32_t format) {
    switch (format) {
        case RHI_FORMAT_BC1: return g_vk.caps.bc1;
        case RHI_FORMAT_BC2: return g_vk.caps.bc2;
        case RHI_FORMAT_BC3: return g_vk.caps.bc3;
        default: return 1;
    }
}

void end_pass_if_uses(rhi_handle h);

}  // namespace

rhi_handle rhi_backend_texture_create(const rhi_texture_desc* d) {
    if (!rhi_device_check(has_device(), "texture_create")) return 0;
    uint32_t format = (uint32_t)d->format;
    // Creating an image of a format the device cannot sample is undefined.
    if (!format_supported(format)) {
        fprintf(stderr, "rhi_vk: texture_create: BC%u is not supported by the device\n", format - RHI_FORMAT_BC1 + 1);
        return 0;
    }
    uint32_t slot = rhi_slots_take(&g_textures, "texture_create");
    if (!slot) return 0;
    rhi_vk_texture* t = texture_rec(slot);
    t->format = format;
    t->usage = (uint32_t)d->usage;
    t->type = (uint32_t)d->type;
    t->width = d->width;
    t->height = d->height;
    t->layers = t->type == RHI_TEXTURE_CUBE ? 6 : 1;
    t->mips = format_is_depth(format) ? 1 : full_mip_count(d->width, d->height);
    t->vk_format = texture_vk_format(format);
    t->view_aspect = format_is_depth(format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    t->full_aspect =
        format == RHI_FORMAT_DEPTH ? (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT) : t->view_aspect;
    uint32_t u = 0;
    if (t->usage & RHI_USAGE_SAMPLED) u |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (t->usage & RHI_USAGE_COLOR_TARGET) u |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (t->usage & RHI_USAGE_DEPTH_TARGET) u |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if (t->usage & RHI_USAGE_COPY_DST) u |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (!format_is_depth(format)) u |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (format == RHI_FORMAT_DEPTH) u |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    t->vk_usage = u;
    t->layout = VK_IMAGE_LAYOUT_UNDEFINED;
    rhi_slots_set_live(&g_textures, slot);
    rhi_handle h = rhi_slots_handle(&g_textures, slot);
    int ok = texture_make_storage(t) == RHI_OK;
    if (ok) ok = (t->sampler = rhi_backend_sampler_create(&RHI_DEFAULT_SAMPLER)) != 0;
    const uint32_t cleared = RHI_USAGE_SAMPLED | RHI_USAGE_COLOR_TARGET;
    if (ok && ((t->usage & cleared) == cleared || format == RHI_FORMAT_DEPTH)) ok = texture_init_clear(t);
    if (!ok) {
        texture_release_storage(t, 0);
        rhi_slots_release(&g_textures, slot);
        return 0;
    }
    return h;
}

rhi_result rhi_backend_texture_upload(rhi_handle h, uint32_t face, uint32_t level, const void* data, uint64_t size) {
    rhi_vk_texture* t = texture_lookup(h, "texture_upload");
    if (!t || format_is_depth(t->format) || face >= t->layers || level >= t->mips) return RHI_ERR_INVALID;
    int bc = rhi_format_is_bc(t->format);
    if (bc && (!data || size == 0 || size > 0x7FFFFFFFu)) return RHI_ERR_INVALID;
    if (!bc && !data) return RHI_OK;
    uint32_t w = (uint32_t)t->width >> level, hh = (uint32_t)t->height >> level;
    if (w < 1) w = 1;
    if (hh < 1) hh = 1;
    uint64_t staged;
    if (bc) {
        uint64_t block = t->format == RHI_FORMAT_BC1 ? 8 : 16;
        uint64_t need = (uint64_t)((w + 3) / 4) * ((hh + 3) / 4) * block;
        if (size < need) return RHI_ERR_INVALID;
        staged = size;
    } else {
        // The texels are read from the caller's memory: never past its size.
        uint64_t bpp = t->format == RHI_FORMAT_RGB8 ? 3 : 4;
        if (size < (uint64_t)w * hh * bpp) return RHI_ERR_INVALID;
        staged = (uint64_t)w * hh * 4;
    }
    if (!texture_sync_for_write(t)) return RHI_ERR_DEVICE;
    VkBuffer sb = VK_NULL_HANDLE;
    VkDeviceMemory sm = VK_NULL_HANDLE;
    uint8_t* p = (uint8_t*)map_staging(staged, "vkMapMemory(tex staging)", &sb, &sm);
    if (!p) return RHI_ERR_DEVICE;
    if (t->format == RHI_FORMAT_RGB8) {
        const uint8_t* s = (const uint8_t*)data;
        for (uint64_t i = 0, n = (uint64_t)w * hh; i < n; i++) {
            p[i * 4 + 0] = s[i * 3 + 0];
            p[i * 4 + 1] = s[i * 3 + 1];
            p[i * 4 + 2] = s[i * 3 + 2];
            p[i * 4 + 3] = 255;
        }
    } else {
        memcpy(p, data, (size_t)staged);
    }
    vkUnmapMemory(g_vk.device, sm);
    int ok = 0;
    VkCommandBuffer cb = oneshot_begin("oneshot");
    if (cb) {
        VkAccessFlags access;
        VkPipelineStageFlags stages;
        rest_scope(t, &access, &stages);
        image_barrier(cb, t->image, t->view_aspect, 0, t->mips, 0, t->layers, t->layout,
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                      VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        VkBufferImageCopy region = {};
        region.imageSubresource = {t->view_aspect, level, face, 1};
        region.imageExtent = {w, hh, 1};
        vkCmdCopyBufferToImage(cb, sb, t->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        image_barrier(cb, t->image, t->view_aspect, 0, t->mips, 0, t->layers, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                      rest_layout(t), VK_ACCESS_TRANSFER_WRITE_BIT, access, VK_PIPELINE_STAGE_TRANSFER_BIT, stages);
        ok = oneshot_end(cb, "oneshot");
    }
    destroy_buffer(&sb, &sm);
    if (!ok) return RHI_ERR_DEVICE;
    t->layout = rest_layout(t);
    return RHI_OK;
}

rhi_result rhi_backend_texture_generate_mips(rhi_handle h) {
    rhi_vk_texture* t = texture_lookup(h, "texture_generate_mips");
    if (!t || t->type != RHI_TEXTURE_2D || (t->format != RHI_FORMAT_RGB8 && t->format != RHI_FORMAT_RGBA8))
        return RHI_ERR_INVALID;
    if (t->mips < 2) return RHI_OK;
    if (!texture_sync_for_write(t)) return RHI_ERR_DEVICE;
    VkCommandBuffer cb = oneshot_begin("oneshot");
    if (!cb) return RHI_ERR_DEVICE;
    const VkImageAspectFlags c = VK_IMAGE_ASPECT_COLOR_BIT;
    image_barrier(cb, t->image, c, 0, 1, 0, 1, t->layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 0,
                  VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    int32_t w = t->width, hh = t->height;
    for (uint32_t i = 1; i < t->mips; i++) {
        int32_t nw = w > 1 ? w / 2 : 1, nh = hh > 1 ? hh / 2 : 1;
        image_barrier(cb, t->image, c, i, 1, 0, 1, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                      VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        VkImageBlit blit = {};
        blit.srcSubresource = {c, i - 1, 0, 1};
        blit.srcOffsets[1] = {w, hh, 1};
        blit.dstSubresource = {c, i, 0, 1};
        blit.dstOffsets[1] = {nw, nh, 1};
        vkCmdBlitImage(cb, t->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, t->image,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
        image_barrier(cb, t->image, c, i, 1, 0, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                      VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                      VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        w = nw;
        hh = nh;
    }
    VkAccessFlags access;
    VkPipelineStageFlags stages;
    rest_scope(t, &access, &stages);
    image_barrier(cb, t->image, c, 0, t->mips, 0, 1, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, rest_layout(t),
                  VK_ACCESS_TRANSFER_WRITE_BIT, access, VK_PIPELINE_STAGE_TRANSFER_BIT, stages);
    if (!oneshot_end(cb, "oneshot")) return RHI_ERR_DEVICE;
    t->layout = rest_layout(t);
    return RHI_OK;
}

void rhi_backend_texture_destroy(rhi_handle h) {
    uint32_t slot = rhi_slots_lookup(&g_textures, h, "texture_destroy");
    if (!slot) return;
    end_pass_if_uses(h);
    texture_release_storage(texture_rec(slot), 1);
    rhi_slots_release(&g_textures, slot);
}

int rhi_backend_texture_is_live(rhi_handle h) { return texture_find(h) ? 1 : 0; }

uint32_t rhi_backend_texture_native_id(rhi_handle h) { return texture_find(h) ? (h & 0xFFFFFFu) : 0; }

int rhi_vk_texture_readback(rhi_handle h, int32_t face, int32_t level, void* dst) {
    rhi_vk_texture* t = texture_lookup(h, "texture_readback");
    if (!t || !dst || rhi_format_is_bc(t->format) || t->format == RHI_FORMAT_D16) return 0;
    if (face < 0 || (uint32_t)face >= t->layers || level < 0 || (uint32_t)level >= t->mips) return 0;
    uint32_t w = (uint32_t)t->width >> level, hh = (uint32_t)t->height >> level;
    if (w < 1) w = 1;
    if (hh < 1) hh = 1;
    if (!texture_sync_for_write(t)) return 0;
    uint64_t bytes = (uint64_t)w * hh * 4;
    VkBuffer tb = VK_NULL_HANDLE;
    VkDeviceMemory tm = VK_NULL_HANDLE;
    if (make_buffer(bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, HOST_MEM, &tb, &tm) != RHI_OK) return 0;
    VkCommandBuffer cb = oneshot_begin("oneshot");
    int ok = cb != VK_NULL_HANDLE;
    if (ok) {
        // A texture never written has no layout to go back to: it rests first.
        if (t->layout == VK_IMAGE_LAYOUT_UNDEFINED) {
            image_barrier(cb, t->image, t->full_aspect, 0, t->mips, 0, t->layers, VK_IMAGE_LAYOUT_UNDEFINED,
                          rest_layout(t), 0, 0, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                          VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
            t->layout = rest_layout(t);
        }
        image_barrier(cb, t->image, t->full_aspect, (uint32_t)level, 1, (uint32_t)face, 1, t->layout,
                      VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_MEMORY_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                      VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        VkBufferImageCopy region = {};
        region.imageSubresource = {t->view_aspect, (uint32_t)level, (uint32_t)face, 1};
        region.imageExtent = {w, hh, 1};
        vkCmdCopyImageToBuffer(cb, t->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, tb, 1, &region);
        image_barrier(cb, t->image, t->full_aspect, (uint32_t)level, 1, (uint32_t)face, 1,
                      VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, t->layout, VK_ACCESS_TRANSFER_READ_BIT, 0,
                      VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
        VkBufferMemoryBarrier bb = vk_struct<VkBufferMemoryBarrier>(VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER);
        bb.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        bb.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        bb.srcQueueFamilyIndex = bb.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        bb.buffer = tb;
        bb.size = VK_WHOLE_SIZE;
        vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &bb, 0,
                             nullptr);
        ok = oneshot_end(cb, "oneshot");
    }
    void* p = nullptr;
    if (ok) ok = vk_ok(vkMapMemory(g_vk.device, tm, 0, VK_WHOLE_SIZE, 0, &p), "vkMapMemory(tex readback)");
    if (ok) {
        if (t->format == RHI_FORMAT_DEPTH && g_vk.depth_format == VK_FORMAT_D24_UNORM_S8_UINT) {
            const uint32_t* words = (const uint32_t*)p;
            float* out = (float*)dst;
            for (uint64_t i = 0, n = (uint64_t)w * hh; i < n; i++) out[i] = (float)(words[i] & 0xFFFFFFu) / 16777215.0f;
        } else {
            memcpy(dst, p, (size_t)bytes);  // RGBA8 texels, or D32 floats
        }
        vkUnmapMemory(g_vk.device, tm);
    }
    destroy_buffer(&tb, &tm);
    return ok;
}

// --- samplers ------------------------------------------------------------------------------

uint32_t rhi_backend_sampler_create(const rhi_sampler_config* c) {
    uint32_t before = g_vk.samplers.count;
    uint32_t id = rhi_sampler_store(&g_vk.samplers, c);
    if (!id || id <= before) return id;
    if (!rhi_device_check(has_device(), "sampler_create")) {
        g_vk.samplers.count--;
        return 0;
    }
    if (g_vk.vk_samplers_cap < g_vk.samplers.cap) {
        VkSampler* n = (VkSampler*)realloc(g_vk.vk_samplers, (size_t)g_vk.samplers.cap * sizeof(VkSampler));
        if (!n) {
            g_vk.samplers.count--;
            fprintf(stderr, "rhi: sampler_create: out of memory\n");
            return 0;
        }
        g_vk.vk_samplers = n;
        g_vk.vk_samplers_cap = g_vk.samplers.cap;
    }
    VkSamplerCreateInfo si = vk_struct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    si.magFilter = c->mag_filter == RHI_FILTER_LINEAR ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    si.minFilter = c->min_filter == RHI_FILTER_LINEAR ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    si.mipmapMode = c->mip_mode == RHI_MIP_LINEAR ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    si.addressModeU =
        c->wrap_u == RHI_WRAP_CLAMP ? VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE : VK_SAMPLER_ADDRESS_MODE_REPEAT;
    si.addressModeV =
        c->wrap_v == RHI_WRAP_CLAMP ? VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE : VK_SAMPLER_ADDRESS_MODE_REPEAT;
    si.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    float cap = g_vk.caps.max_anisotropy;
    if (cap > 1.0f && c->max_anisotropy > 1.0f) {
        si.anisotropyEnable = VK_TRUE;
        si.maxAnisotropy = c->max_anisotropy < cap ? c->max_anisotropy : cap;
    } else {
        si.maxAnisotropy = 1.0f;
    }
    si.compareOp = VK_COMPARE_OP_ALWAYS;
    si.maxLod = c->mip_mode == RHI_MIP_NONE ? 0.0f : 1000.0f;
    si.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    VkSampler s = VK_NULL_HANDLE;
    if (!vk_ok(vkCreateSampler(g_vk.device, &si, nullptr, &s), "vkCreateSampler")) {
        g_vk.samplers.count--;
        return 0;
    }
    g_vk.vk_samplers[id - 1] = s;
    return id;
}

const rhi_sampler_config* rhi_backend_sampler_desc(uint32_t id) { return rhi_sampler_get(&g_vk.samplers, id); }

rhi_result rhi_backend_texture_set_sampler(rhi_handle h, uint32_t id) {
    rhi_vk_texture* t = texture_lookup(h, "texture_set_sampler");
    if (!t || !rhi_sampler_get(&g_vk.samplers, id) || t->format == RHI_FORMAT_D16) return RHI_ERR_INVALID;
    t->sampler = id;
    return RHI_OK;
}

uint32_t rhi_backend_texture_sampler(rhi_handle h) {
    rhi_vk_texture* t = texture_lookup(h, "texture_sampler");
    return t ? t->sampler : 0;
}

// --- shaders and parameter blocks ------------------------------------------------------------

namespace {

const rhi_vk_spirv_program* vk_shader_spirv(const char* label) {
    if (!label) return nullptr;
    for (uint32_t i = 0; i < RHI_VK_SPIRV_PROGRAM_COUNT; i++)
        if (strcmp(RHI_VK_SPIRV_PROGRAMS[i].label, label) == 0) return &RHI_VK_SPIRV_PROGRAMS[i];
    return nullptr;
}

uint32_t vk_shader_cube_mask(const char* label) {
    const rhi_vk_spirv_program* p = vk_shader_spirv(label);
    return p ? p->cube_mask : 0;
}

VkShaderModule make_module(const uint32_t* code, size_t bytes) {
    VkShaderModuleCreateInfo ci = vk_struct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    ci.codeSize = bytes;
    ci.pCode = code;
    VkShaderModule m = VK_NULL_HANDLE;
    if (!vk_ok(vkCreateShaderModule(g_vk.device, &ci, nullptr, &m), "vkCreateShaderModule")) return VK_NULL_HANDLE;
    return m;
}

void shader_slot_free(uint32_t slot) {
    rhi_vk_shader* s = shader_rec(slot);
    for (rhi_vk_param_block& b : s->blocks) free(b.cpu);
    if (s->vert) vkDestroyShaderModule(g_vk.device, s->vert, nullptr);
    if (s->frag) vkDestroyShaderModule(g_vk.device, s->frag, nullptr);
    memset(s, 0, sizeof(*s));
    if (g_shaders.live[slot - 1])
        rhi_slots_release(&g_shaders, slot);
    else
        rhi_slots_unalloc(&g_shaders, slot);
}

// The largest parameter block a uniform-buffer descriptor can cover.
uint32_t param_block_limit(void) {
    return g_vk.max_ub_range >= 1 && g_vk.max_ub_range <= 0xFFFF ? g_vk.max_ub_range : 65536;
}

}  // namespace

rhi_handle rhi_backend_shader_create(const rhi_shader_desc* d, const char* label) {
    if (d->param_block_count > RHI_MAX_PARAM_BLOCKS || (d->param_block_count && !d->param_layouts)) {
        fprintf(stderr, "rhi: %s: too many parameter blocks\n", label);
        return 0;
    }
    for (uint32_t i = 0; i < d->param_block_count; i++) {
        const rhi_param_layout* l = d->param_layouts[i];
        if (!l || rhi_param_layout_check(l) != RHI_OK) {
            fprintf(stderr, "rhi: %s: parameter block %u unusable\n", label, i);
            return 0;
        }
        if (l->size > param_block_limit()) {
            fprintf(stderr, "rhi_vk: shader_create: parameter block '%s' is %u bytes; at most %u are supported\n",
                    l->name ? l->name : "?", l->size, param_block_limit());
            return 0;
        }
    }
    const rhi_vk_spirv_program* prog = vk_shader_spirv(d->label);
    if (!prog) {
        fprintf(stderr, "rhi_vk: no Vulkan SPIR-V for shader '%s'\n", d->label ? d->label : "?");
        return 0;
    }
    if (!rhi_device_check(has_device(), "shader_create")) return 0;
    uint32_t slot = rhi_slots_take(&g_shaders, "shader_create");
    if (!slot) return 0;
    rhi_vk_shader* s = shader_rec(slot);
    s->vert = make_module(prog->vert, prog->vert_bytes);
    s->frag = s->vert ? make_module(prog->frag, prog->frag_bytes) : VK_NULL_HANDLE;
    if (!s->frag) {
        shader_slot_free(slot);
        return 0;
    }
    s->block_count = d->param_block_count;
    s->cube_mask = vk_shader_cube_mask(d->label);
    s->attribute_count =
        d->attribute_count < (uint32_t)RHI_MAX_VERTEX_ATTRS ? d->attribute_count : (uint32_t)RHI_MAX_VERTEX_ATTRS;
    for (uint32_t i = 0; i < d->param_block_count; i++) {
        const rhi_param_layout* l = d->param_layouts[i];
        s->blocks[i].cpu = (uint8_t*)calloc(1, l->size ? l->size : 1);
        s->blocks[i].size = l->size;
        s->blocks[i].layout = l;
        if (!s->blocks[i].cpu) {
            fprintf(stderr, "rhi: %s: parameter block %u unusable\n", label, i);
            shader_slot_free(slot);
            return 0;
        }
    }
    rhi_slots_set_live(&g_shaders, slot);
    return rhi_slots_handle(&g_shaders, slot);
}

void rhi_backend_shader_destroy(rhi_handle h) {
    uint32_t slot = rhi_slots_lookup(&g_shaders, h, "shader_destroy");
    if (slot) shader_slot_free(slot);
}

void* rhi_backend_shader_params(rhi_handle h, uint32_t block) {
    rhi_vk_shader* s = shader_lookup(h, "shader_params");
    if (!s || block >= s->block_count) return nullptr;
    return s->blocks[block].cpu;
}

uint32_t rhi_backend_shader_native_program(rhi_handle h) {
    return rhi_slots_lookup(&g_shaders, h, "shader_native_program");
}

// --- pipelines ---------------------------------------------------------------------------------

namespace {

// The stride a variant gives a stream: its explicit stride, else the end of
// its furthest attribute among those the shader reads.
uint32_t stream_stride(const rhi_pipeline_desc* p, uint32_t stream, uint32_t n_inputs) {
    if (p->stride[stream]) return p->stride[stream];
    uint32_t s = 0;
    for (uint32_t i = 0; i < p->attribute_count; i++) {
        const rhi_vertex_attr& a = p->attributes[i];
        if (a.binding != stream || a.location >= n_inputs) continue;
        uint32_t end = a.offset + rhi_vertex_format_size(a.format);
        if (end > s) s = end;
    }
    return s;
}

VkPipeline build_pipeline(const rhi_pipeline_desc* p, int target_kind, int wireframe, uint32_t absent) {
    rhi_vk_shader* sh = shader_find(p->shader);
    uint32_t n = sh ? sh->attribute_count : 0;
    if (!sh) return VK_NULL_HANDLE;
    VkVertexInputAttributeDescription attrs[RHI_MAX_VERTEX_ATTRS * 2];
    VkVertexInputBindingDescription binds[RHI_MAX_VERTEX_BINDINGS + 1];
    uint32_t n_attrs = 0, n_binds = 0, used = 0, fed = 0, absent_offset = 0;
    for (uint32_t i = 0; i < p->attribute_count; i++) {
        const rhi_vertex_attr& a = p->attributes[i];
        if (a.location >= n) continue;
        used |= 1u << a.binding;
        fed |= 1u << a.location;
        uint32_t off = (absent >> a.binding) & 1 ? 0 : a.offset;
        if ((absent >> a.binding) & 1 && off > absent_offset) absent_offset = off;
        attrs[n_attrs++] = {a.location, a.binding, VERTEX_TO_VK[a.format], off};
    }
    for (uint32_t s = 0; s < RHI_MAX_VERTEX_BINDINGS; s++)
        if (used & (1u << s))
            binds[n_binds++] = {s, (absent >> s) & 1 ? 0 : stream_stride(p, s, n), VK_VERTEX_INPUT_RATE_VERTEX};
    uint32_t constants = 0;
    for (uint32_t loc = 0; loc < n; loc++)
        if (!(fed & (1u << loc))) {
            attrs[n_attrs++] = {loc, CONST_BINDING, VK_FORMAT_R32G32B32A32_SFLOAT, 0};
            constants++;
        }
    if (constants) binds[n_binds++] = {CONST_BINDING, 0, VK_VERTEX_INPUT_RATE_VERTEX};
    g_last_absent_offset = absent_offset;

    VkPipelineVertexInputStateCreateInfo vi =
        vk_struct<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    vi.vertexBindingDescriptionCount = n_binds;
    vi.pVertexBindingDescriptions = binds;
    vi.vertexAttributeDescriptionCount = n_attrs;
    vi.pVertexAttributeDescriptions = attrs;
    VkPipelineInputAssemblyStateCreateInfo ia =
        vk_struct<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    ia.topology =
        p->topology == RHI_TOPOLOGY_LINES ? VK_PRIMITIVE_TOPOLOGY_LINE_LIST : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo vp =
        vk_struct<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs =
        vk_struct<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    rs.polygonMode = wireframe ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
    rs.cullMode = p->cull == RHI_CULL_BACK    ? VK_CULL_MODE_BACK_BIT
                  : p->cull == RHI_CULL_FRONT ? VK_CULL_MODE_FRONT_BIT
                                              : VK_CULL_MODE_NONE;
    // With the viewport not flipped, OpenGL's counter-clockwise is Vulkan's clockwise.
    rs.frontFace = VK_FRONT_FACE_CLOCKWISE;
    rs.lineWidth = g_vk.wide_lines && p->line_width > 0.0f ? p->line_width : 1.0f;
    if (rs.lineWidth > g_vk.max_line_width) rs.lineWidth = g_vk.max_line_width;
    VkPipelineMultisampleStateCreateInfo ms =
        vk_struct<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkStencilOpState st = {};
    st.failOp = STENCIL_TO_VK[p->stencil_fail];
    st.passOp = STENCIL_TO_VK[p->stencil_pass];
    st.depthFailOp = STENCIL_TO_VK[p->stencil_depth_fail];
    st.compareOp = COMPARE_TO_VK[p->stencil_compare];
    st.compareMask = p->stencil_read_mask;
    st.writeMask = p->stencil_write_mask;
    st.reference = p->stencil_ref;
    VkPipelineDepthStencilStateCreateInfo ds =
        vk_struct<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
    ds.depthTestEnable = p->depth_test ? VK_TRUE : VK_FALSE;
    ds.depthWriteEnable = p->depth_write ? VK_TRUE : VK_FALSE;
    ds.depthCompareOp = COMPARE_TO_VK[p->depth_compare];
    ds.stencilTestEnable = p->stencil_test ? VK_TRUE : VK_FALSE;
    ds.front = st;
    ds.back = st;
    ds.maxDepthBounds = 1.0f;
    VkPipelineColorBlendAttachmentState ba = {};
    ba.blendEnable = p->blend ? VK_TRUE : VK_FALSE;
    ba.srcColorBlendFactor = BLEND_TO_VK[p->src_color];
    ba.dstColorBlendFactor = BLEND_TO_VK[p->dst_color];
    ba.colorBlendOp = VK_BLEND_OP_ADD;
    ba.srcAlphaBlendFactor = BLEND_TO_VK[p->src_alpha];
    ba.dstAlphaBlendFactor = BLEND_TO_VK[p->dst_alpha];
    ba.alphaBlendOp = VK_BLEND_OP_ADD;
    ba.colorWriteMask = p->color_mask & 15;
    VkPipelineColorBlendStateCreateInfo cb =
        vk_struct<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    cb.attachmentCount = 1;
    cb.pAttachments = &ba;
    const VkDynamicState dyn[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dy =
        vk_struct<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
    dy.dynamicStateCount = 2;
    dy.pDynamicStates = dyn;
    VkPipelineShaderStageCreateInfo stages[2] = {
        vk_struct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO),
        vk_struct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO)};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = sh->vert;
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = sh->frag;
    stages[1].pName = "main";
    VkFormat color_format = VK_FORMAT_R8G8B8A8_UNORM;
    VkPipelineRenderingCreateInfo rend =
        vk_struct<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
    rend.colorAttachmentCount = 1;
    rend.pColorAttachmentFormats = &color_format;
    rend.depthAttachmentFormat = target_kind == TARGET_MAIN         ? g_vk.depth_format
                                 : target_kind == TARGET_PASS_DEPTH ? VK_FORMAT_D16_UNORM
                                                                    : VK_FORMAT_UNDEFINED;
    rend.stencilAttachmentFormat = target_kind == TARGET_MAIN ? g_vk.depth_format : VK_FORMAT_UNDEFINED;
    VkGraphicsPipelineCreateInfo ci =
        vk_struct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    ci.pNext = &rend;
    ci.stageCount = 2;
    ci.pStages = stages;
    ci.pVertexInputState = &vi;
    ci.pInputAssemblyState = &ia;
    ci.pViewportState = &vp;
    ci.pRasterizationState = &rs;
    ci.pMultisampleState = &ms;
    ci.pDepthStencilState = &ds;
    ci.pColorBlendState = &cb;
    ci.pDynamicState = &dy;
    ci.layout = g_vk.pipeline_layout;
    VkPipeline pipe = VK_NULL_HANDLE;
    if (!vk_ok(vkCreateGraphicsPipelines(g_vk.device, VK_NULL_HANDLE, 1, &ci, nullptr, &pipe),
               "vkCreateGraphicsPipelines")) {
        fprintf(stderr, "rhi: pipeline_create: GPU pipeline creation failed\n");
        return VK_NULL_HANDLE;
    }
    return pipe;
}

}  // namespace

uint32_t rhi_backend_pipeline_create(const rhi_pipeline_desc* d) {
    uint32_t before = g_vk.pipelines.count;
    uint32_t id = rhi_pipeline_store(&g_vk.pipelines, d, d && shader_find(d->shader) != nullptr);
    if (!id || id <= before) return id;
    // A new description: it is kept only with its first variant built.
    if (g_vk.vk_pipelines_cap < g_vk.pipelines.cap) {
        rhi_vk_pipeline* n =
            (rhi_vk_pipeline*)realloc(g_vk.vk_pipelines, (size_t)g_vk.pipelines.cap * sizeof(rhi_vk_pipeline));
        if (!n) {
            g_vk.pipelines.count--;
            fprintf(stderr, "rhi: pipeline_create: out of memory\n");
            return 0;
        }
        g_vk.vk_pipelines = n;
        g_vk.vk_pipelines_cap = g_vk.pipelines.cap;
    }
    VkPipeline v0 = build_pipeline(&g_vk.pipelines.v[id - 1], TARGET_MAIN, 0, 0);
    if (!v0) {
        g_vk.pipelines.count--;
        return 0;
    }
    rhi_vk_pipeline* rec = &g_vk.vk_pipelines[id - 1];
    memset(rec, 0, sizeof(*rec));
    rec->variants[0] = v0;
    rec->shader = d->shader;
    return id;
}

// --- binding and drawing -----------------------------------------------------------------------

void rhi_backend_cmd_bind_pipeline(uint32_t id) {
    g_vk.bound_pipeline = rhi_pipeline_bind_check(&g_vk.pipelines, &g_shaders, id, nullptr) ? (int32_t)(id - 1) : -1;
}

void rhi_backend_cmd_bind_texture(uint32_t unit, rhi_handle h) {
    rhi_vk_texture* t = texture_lookup(h, "bind_texture");
    if (t && !(t->usage & RHI_USAGE_SAMPLED)) t = nullptr;
    if (t && t->type == RHI_TEXTURE_CUBE)
        g_vk.texcube[unit] = h;
    else
        g_vk.tex2d[unit] = t ? h : 0;
}

namespace {

const rhi_pipeline_desc* bound_desc(void) { return &g_vk.pipelines.v[g_vk.bound_pipeline]; }

uint32_t pipeline_streams(const rhi_pipeline_desc* p) {
    uint32_t used = 0;
    for (uint32_t i = 0; i < p->attribute_count; i++) used |= 1u << p->attributes[i].binding;
    return used;
}

// The buffer bound on a stream when a draw can read it, else null (absent).
rhi_vk_buffer* stream_buffer(uint32_t s) {
    if (!g_rhi_streams.vb[s]) return nullptr;
    rhi_vk_buffer* b = buffer_lookup(g_rhi_streams.vb[s], "draw");
    if (!b || !b->buffer || !(b->vk_usage & VK_BUFFER_USAGE_VERTEX_BUFFER_BIT)) return nullptr;
    return b;
}

int vertex_buffer_size(rhi_handle h, const char* op, uint64_t* size) {
    rhi_vk_buffer* b = buffer_lookup(h, op);
    if (!b || !(b->vk_usage & VK_BUFFER_USAGE_VERTEX_BUFFER_BIT)) return 0;
    *size = b->size;
    return 1;
}

int draw_vertex_ranges_ok(const rhi_pipeline_desc* p, uint32_t count, uint32_t first) {
    uint64_t last = count ? (uint64_t)first + count - 1 : 0;
    return rhi_vertex_streams_ok(p, g_rhi_streams.vb, g_rhi_streams.vb_offset, last, "draw", vertex_buffer_size);
}

// The viewport as Vulkan accepts it: a zero size draws nothing; sizes and
// origins beyond the device's limits are clamped, as OpenGL clamps them.
int viewport_for_draw(VkViewport* v) {
    if (g_vk.viewport[2] <= 0 || g_vk.viewport[3] <= 0) return 0;
    float w = (float)g_vk.viewport[2], h = (float)g_vk.viewport[3];
    if (w > g_vk.max_viewport[0]) w = g_vk.max_viewport[0];
    if (h > g_vk.max_viewport[1]) h = g_vk.max_viewport[1];
    float lo = g_vk.viewport_bounds[0], hi = g_vk.viewport_bounds[1];
    float x = (float)g_vk.viewport[0], y = (float)g_vk.viewport[1];
    if (x < lo) x = lo;
    if (y < lo) y = lo;
    if (x + w > hi) x = hi - w;
    if (y + h > hi) y = hi - h;
    *v = {x, y, w, h, 0.0f, 1.0f};
    return 1;
}

// Checks shared by both draws once their arguments and ranges passed; 0
// drops the draw with its message.
int draw_ready(const char* name) {
    if (!rhi_pipeline_draw_check(&g_vk.pipelines, &g_shaders, &g_vk.bound_pipeline, name, nullptr)) return 0;
    if (!g_vk.in_frame) {
        fprintf(stderr, "rhi: %s: no frame\n", name);
        return 0;
    }
    return 1;
}

// Places block 0 of the bound shader; 0 drops the draw.
int draw_place_params(const char* name, uint64_t* offset) {
    rhi_vk_shader* s = shader_find(bound_desc()->shader);
    *offset = 0;
    if (!s->block_count) return 1;
    if (arena_place(s->blocks[0].cpu, s->blocks[0].size, offset)) return 1;
    fprintf(stderr, "rhi: %s: param arena flush failed\n", name);
    return 0;
}

// Starts rendering and binds the pipeline variant the current target and
// streams need; 0 drops the draw.
int draw_begin(const char* name, uint32_t* absent_out) {
    if (!ensure_rendering()) return 0;
    VkViewport vp;
    viewport_for_draw(&vp);
    vkCmdSetViewport(g_vk.cmd, 0, 1, &vp);
    uint32_t tw = (uint32_t)(g_vk.pass.in_pass ? g_vk.pass.width : g_vk.target_w);
    uint32_t th = (uint32_t)(g_vk.pass.in_pass ? g_vk.pass.height : g_vk.target_h);
    VkRect2D scissor = {{0, 0}, {tw, th}};
    vkCmdSetScissor(g_vk.cmd, 0, 1, &scissor);
    const rhi_pipeline_desc* p = bound_desc();
    uint32_t used = pipeline_streams(p), absent = 0;
    for (uint32_t s = 0; s < RHI_MAX_VERTEX_BINDINGS; s++)
        if ((used & (1u << s)) && !stream_buffer(s)) absent |= 1u << s;
    g_last_absent_mask = absent;
    int wire = g_vk.wireframe && p->topology == RHI_TOPOLOGY_TRIANGLES;
    uint32_t variant = (uint32_t)g_vk.target_kind + 3 * (uint32_t)wire + 6 * absent;
    rhi_vk_pipeline* rec = &g_vk.vk_pipelines[g_vk.bound_pipeline];
    if (!rec->variants[variant]) {
        rec->variants[variant] = build_pipeline(p, g_vk.target_kind, wire, absent);
        if (!rec->variants[variant]) {
            fprintf(stderr, "rhi: %s: pipeline variant %u failed\n", name, variant);
            return 0;
        }
    }
    vkCmdBindPipeline(g_vk.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, rec->variants[variant]);
    *absent_out = absent;
    return 1;
}

// The texture a unit samples: the bound one when it can be sampled now,
// else the fallback (white 2D, black cube).
void unit_image(uint32_t unit, int cube, VkDescriptorImageInfo* out) {
    rhi_handle h = cube ? (g_vk.texcube[unit] ? g_vk.texcube[unit] : g_vk.tex2d[unit]) : g_vk.tex2d[unit];
    rhi_vk_texture* t = h ? texture_find(h) : nullptr;
    if (t && (t->usage & RHI_USAGE_SAMPLED) && t->sampled_view &&
        t->layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL && (t->type == RHI_TEXTURE_CUBE) == (cube != 0)) {
        texture_touch(t);
        out->sampler = t->sampler >= 1 && t->sampler <= g_vk.samplers.count ? g_vk.vk_samplers[t->sampler - 1]
                                                                            : g_vk.fallback_sampler;
        out->imageView = t->sampled_view;
    } else {
        out->sampler = g_vk.fallback_sampler;
        out->imageView = cube ? g_vk.fallback_cube_view : g_vk.fallback_view;
    }
    out->imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

void draw_bind_resources(uint32_t absent, uint64_t param_offset) {
    const rhi_pipeline_desc* p = bound_desc();
    rhi_vk_shader* sh = shader_find(p->shader);
    uint32_t used = pipeline_streams(p);
    VkBuffer bufs[RHI_MAX_VERTEX_BINDINGS + 1];
    VkDeviceSize offs[RHI_MAX_VERTEX_BINDINGS + 1];
    for (uint32_t s = 0; s < RHI_MAX_VERTEX_BINDINGS; s++) {
        bufs[s] = g_vk.zero_vb;
        offs[s] = 0;
        if (!(used & (1u << s))) {
            g_last_stride[s] = -1;
            continue;
        }
        if (absent & (1u << s)) {
            g_last_stride[s] = 0;
            continue;
        }
        rhi_vk_buffer* b = buffer_rec(g_rhi_streams.vb[s] & 0xFFFFFFu);
        g_last_stride[s] = (int32_t)stream_stride(p, s, sh->attribute_count);
        b->in_use = 1;
        bufs[s] = buf_cur(b);
        offs[s] = buf_cur_off(b) + g_rhi_streams.vb_offset[s];
    }
    bufs[CONST_BINDING] = g_vk.const_vb;
    offs[CONST_BINDING] = 0;
    vkCmdBindVertexBuffers(g_vk.cmd, 0, RHI_MAX_VERTEX_BINDINGS + 1, bufs, offs);

    VkDescriptorBufferInfo ub = {g_vk.params.buffer, param_offset, sh->block_count ? sh->blocks[0].size : 0};
    VkDescriptorImageInfo images[UNITS];
    for (uint32_t u = 0; u < UNITS; u++) unit_image(u, (sh->cube_mask >> u) & 1, &images[u]);
    VkWriteDescriptorSet w[2] = {vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET),
                                 vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET)};
    uint32_t n = 0;
    if (sh->block_count) {
        w[n].dstBinding = 0;
        w[n].descriptorCount = 1;
        w[n].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        w[n].pBufferInfo = &ub;
        n++;
    }
    // Bindings 1 to 7 are alike, so one write covers them all.
    w[n].dstBinding = 1;
    w[n].descriptorCount = UNITS;
    w[n].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w[n].pImageInfo = images;
    n++;
    g_vk.push_descriptors(g_vk.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, g_vk.pipeline_layout, 0, n, w);
}

}  // namespace

void rhi_backend_cmd_draw(uint32_t count, uint32_t first) {
    if (g_vk.bound_pipeline < 0) {
        fprintf(stderr, "rhi: draw: no pipeline bound\n");
        return;
    }
    if (!draw_vertex_ranges_ok(bound_desc(), count, first) || !draw_ready("draw")) return;
    VkViewport vp;
    if (!viewport_for_draw(&vp)) return;
    uint64_t off;
    uint32_t absent;
    if (!draw_place_params("draw", &off) || !draw_begin("draw", &absent)) return;
    draw_bind_resources(absent, off);
    vkCmdDraw(g_vk.cmd, count, 1, first, 0);
}

void rhi_backend_cmd_draw_indexed(uint32_t count, uint32_t first) {
    rhi_vk_buffer* ib = buffer_lookup(g_rhi_streams.ib, "draw_indexed");
    if (!ib || !ib->buffer || !(ib->vk_usage & VK_BUFFER_USAGE_INDEX_BUFFER_BIT) ||
        !rhi_index_range_ok(first, count, ib->size)) {
        fprintf(stderr, "rhi: draw_indexed: invalid index buffer or range\n");
        return;
    }
    if (!draw_ready("draw_indexed")) return;
    VkViewport vp;
    if (!viewport_for_draw(&vp)) return;
    uint64_t off;
    uint32_t absent;
    if (!draw_place_params("draw_indexed", &off) || !draw_begin("draw_indexed", &absent)) return;
    draw_bind_resources(absent, off);
    ib->in_use = 1;
    vkCmdBindIndexBuffer(g_vk.cmd, buf_cur(ib), buf_cur_off(ib), VK_INDEX_TYPE_UINT16);
    vkCmdDrawIndexed(g_vk.cmd, count, 1, first, 0, 0);
}

rhi_result rhi_backend_cmd_set_viewport(int32_t x, int32_t y, int32_t w, int32_t h) {
    g_vk.viewport[0] = x;
    g_vk.viewport[1] = y;
    g_vk.viewport[2] = w;
    g_vk.viewport[3] = h;
    return RHI_OK;
}

void rhi_backend_viewport(int32_t out[4]) { memcpy(out, g_vk.viewport, sizeof(g_vk.viewport)); }

rhi_result rhi_backend_cmd_set_wireframe(int on) {
    g_vk.wireframe = on != 0;
    return RHI_OK;
}

// --- passes and copies -------------------------------------------------------------------------

namespace {

// Step 6 of beginning a pass, also run again after a frame split inside it:
// the attachments go to their attachment layouts and rendering starts,
// clearing only on the pass's first start.
int pass_start_rendering(void) {
    rhi_vk_pass* ps = &g_vk.pass;
    rhi_vk_texture* c = texture_find(ps->color);
    rhi_vk_texture* z = ps->depth ? texture_find(ps->depth) : nullptr;
    if (!c || (ps->depth && !z)) return 0;
    texture_touch(c);
    if (z) texture_touch(z);
    VkImageView cv = texture_att_view(c, (uint32_t)ps->face);
    if (!cv || (z && !z->sampled_view)) return 0;
    image_barrier(g_vk.cmd, c->image, VK_IMAGE_ASPECT_COLOR_BIT, 0, c->mips, 0, c->layers, c->layout,
                  VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, TRANSFER_RW | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                  COLOR_RW,
                  VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                      VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                  VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    c->layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    if (z) {
        image_barrier(g_vk.cmd, z->image, VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1, z->layout,
                      VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT | DS_RW, DS_RW,
                      VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | FRAG_TESTS, FRAG_TESTS);
        z->layout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    }
    VkRenderingAttachmentInfo ca = vk_struct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    ca.imageView = cv;
    ca.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    ca.loadOp = ps->clear_color_flag && !ps->started ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    ca.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    memcpy(ca.clearValue.color.float32, ps->clear_color, sizeof(ps->clear_color));
    VkRenderingAttachmentInfo za = vk_struct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    if (z) {
        za.imageView = z->sampled_view;
        za.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        za.loadOp = ps->clear_depth_flag && !ps->started ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
        za.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        za.clearValue.depthStencil = {ps->clear_depth, 0};
    }
    VkRenderingInfo ri = vk_struct<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
    ri.renderArea = {{0, 0}, {(uint32_t)ps->width, (uint32_t)ps->height}};
    ri.layerCount = 1;
    ri.colorAttachmentCount = 1;
    ri.pColorAttachments = &ca;
    ri.pDepthAttachment = z ? &za : nullptr;
    vkCmdBeginRendering(g_vk.cmd, &ri);
    g_vk.rendering = 1;
    ps->started = 1;
    return 1;
}

void end_pass_if_uses(rhi_handle h) {
    if (g_vk.pass.in_pass && (g_vk.pass.color == h || (g_vk.pass.depth && g_vk.pass.depth == h)))
        rhi_backend_cmd_end_pass();
}

}  // namespace

rhi_result rhi_backend_cmd_begin_pass(const rhi_pass_desc* d) {
    if (g_vk.pass.in_pass || !g_vk.in_frame) return RHI_ERR_INVALID;
    rhi_vk_texture* c = texture_lookup(d->color_texture, "begin_pass");
    rhi_vk_texture* z = d->depth_texture ? texture_lookup(d->depth_texture, "begin_pass") : nullptr;
    if (!c || c->format != RHI_FORMAT_RGBA8 || !(c->usage & RHI_USAGE_COLOR_TARGET)) return RHI_ERR_INVALID;
    if (d->depth_texture && (!z || z->format != RHI_FORMAT_D16 || !(z->usage & RHI_USAGE_DEPTH_TARGET)))
        return RHI_ERR_INVALID;
    if (d->color_face >= c->layers || (z && d->depth_face != 0)) return RHI_ERR_INVALID;
    if (d->color_load > RHI_LOAD_CLEAR || d->depth_load > RHI_LOAD_CLEAR) return RHI_ERR_INVALID;
    if (z && (z->width < c->width || z->height < c->height)) return RHI_ERR_BACKEND;
    if (!ensure_recording()) return RHI_ERR_DEVICE;
    end_rendering_if_active();
    rhi_vk_pass* ps = &g_vk.pass;
    memset(ps, 0, sizeof(*ps));
    ps->in_pass = 1;
    ps->color = d->color_texture;
    ps->depth = z ? d->depth_texture : 0;
    ps->face = (int32_t)d->color_face;
    ps->width = c->width;
    ps->height = c->height;
    ps->clear_color_flag = d->color_load == RHI_LOAD_CLEAR;
    ps->clear_depth_flag = z && d->depth_load == RHI_LOAD_CLEAR;
    memcpy(ps->clear_color, d->clear_color, sizeof(ps->clear_color));
    ps->clear_depth = d->clear_depth;
    g_vk.target_kind = z ? TARGET_PASS_DEPTH : TARGET_PASS;
    g_vk.viewport[0] = g_vk.viewport[1] = 0;
    g_vk.viewport[2] = c->width;
    g_vk.viewport[3] = c->height;
    // Rendering starts now, so a requested clear happens even without draws.
    if (!pass_start_rendering()) {
        memset(ps, 0, sizeof(*ps));
        g_vk.target_kind = TARGET_MAIN;
        return RHI_ERR_DEVICE;
    }
    return RHI_OK;
}

void rhi_backend_cmd_end_pass(void) {
    rhi_vk_pass* ps = &g_vk.pass;
    if (!ps->in_pass) return;
    rhi_vk_texture* c = texture_find(ps->color);
    rhi_vk_texture* z = ps->depth ? texture_find(ps->depth) : nullptr;
    if (ensure_recording()) {
        end_rendering_if_active();
        if (c && c->layout == VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) {
            int sampled = (c->usage & RHI_USAGE_SAMPLED) != 0;
            image_barrier(
                g_vk.cmd, c->image, VK_IMAGE_ASPECT_COLOR_BIT, 0, c->mips, 0, c->layers,
                VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, rest_layout(c), VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                sampled ? VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT : VK_ACCESS_TRANSFER_READ_BIT,
                VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                sampled ? VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT
                        : VK_PIPELINE_STAGE_TRANSFER_BIT);
            c->layout = rest_layout(c);
        }
        if (z)
            image_barrier(g_vk.cmd, z->image, VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1, z->layout, z->layout, DS_RW, DS_RW,
                          FRAG_TESTS, FRAG_TESTS);
    }
    memset(ps, 0, sizeof(*ps));
    g_vk.target_kind = TARGET_MAIN;
}

rhi_result rhi_backend_cmd_copy_main_to_texture(rhi_handle h, int32_t x, int32_t y, int32_t w, int32_t hh) {
    rhi_vk_texture* t = texture_lookup(h, "copy_main_to_texture");
    if (!t || t->type != RHI_TEXTURE_2D || !(t->usage & RHI_USAGE_COPY_DST)) return RHI_ERR_INVALID;
    if (t->format != RHI_FORMAT_RGBA8 && t->format != RHI_FORMAT_DEPTH) return RHI_ERR_INVALID;
    if (w <= 0 || hh <= 0 || x < 0 || y < 0 || g_vk.pass.in_pass || !g_vk.in_frame) return RHI_ERR_INVALID;
    int64_t x1 = (int64_t)x + w, y1 = (int64_t)y + hh;
    if (x1 > INT32_MAX || y1 > INT32_MAX || x1 > g_vk.target_w || y1 > g_vk.target_h) return RHI_ERR_INVALID;
    if (!ensure_recording()) return RHI_ERR_DEVICE;
    if (w != t->width || hh != t->height) {
        rhi_vk_texture n = *t;
        n.width = w;
        n.height = hh;
        n.mips = t->format == RHI_FORMAT_RGBA8 ? full_mip_count(w, hh) : 1;
        if (texture_make_storage(&n) != RHI_OK) return RHI_ERR_BACKEND;
        texture_release_storage(t, 1);
        *t = n;
    }
    end_rendering_if_active();
    texture_touch(t);
    VkCommandBuffer cb = g_vk.cmd;
    int depth = t->format == RHI_FORMAT_DEPTH;
    VkImage src = depth ? g_vk.depth_image : g_vk.color_image;
    if (depth) {
        image_barrier(cb, g_vk.depth_image, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1,
                      g_vk.depth_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT | DS_RW,
                      VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT | FRAG_TESTS,
                      VK_PIPELINE_STAGE_TRANSFER_BIT);
        g_vk.depth_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    } else {
        main_color_to_transfer_src();
    }
    image_barrier(cb, t->image, t->full_aspect, 0, t->mips, 0, 1, VK_IMAGE_LAYOUT_UNDEFINED,
                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT,
                  VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkImageCopy region = {};
    VkImageAspectFlags aspect = depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    region.srcSubresource = {aspect, 0, 0, 1};
    region.srcOffset = {x, y, 0};
    region.dstSubresource = {aspect, 0, 0, 1};
    region.extent = {(uint32_t)w, (uint32_t)hh, 1};
    vkCmdCopyImage(cb, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, t->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                   &region);
    VkAccessFlags access = VK_ACCESS_TRANSFER_READ_BIT;
    VkPipelineStageFlags stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
    if (t->usage & RHI_USAGE_SAMPLED) {
        access |= VK_ACCESS_SHADER_READ_BIT;
        stages |= VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    }
    image_barrier(cb, t->image, t->full_aspect, 0, t->mips, 0, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, rest_layout(t),
                  VK_ACCESS_TRANSFER_WRITE_BIT, access, VK_PIPELINE_STAGE_TRANSFER_BIT, stages);
    t->layout = rest_layout(t);
    return RHI_OK;
}

// --- state snapshots ---------------------------------------------------------------------------
// The first 52 bytes: magic, pipeline index, viewport, the 2D texture of
// units 0 to 6 (little-endian, as everything here).

namespace {
enum { SNAP_MAGIC = 0, SNAP_PIPELINE = 4, SNAP_VIEWPORT = 8, SNAP_UNITS = 24, SNAP_BYTES = 52 };

uint32_t snap_u32(const rhi_state_snapshot* s, size_t off) {
    uint32_t v;
    memcpy(&v, s->bytes + off, 4);
    return v;
}
void snap_put(rhi_state_snapshot* s, size_t off, uint32_t v) { memcpy(s->bytes + off, &v, 4); }
}  // namespace

void rhi_backend_cmd_save_state(rhi_state_snapshot* s) {
    memset(s->bytes, 0, sizeof(s->bytes));
    snap_put(s, SNAP_MAGIC, SNAPSHOT_MAGIC);
    snap_put(s, SNAP_PIPELINE, (uint32_t)g_vk.bound_pipeline);
    for (int i = 0; i < 4; i++) snap_put(s, SNAP_VIEWPORT + 4 * (size_t)i, (uint32_t)g_vk.viewport[i]);
    for (uint32_t u = 0; u < UNITS; u++) snap_put(s, SNAP_UNITS + 4 * (size_t)u, g_vk.tex2d[u]);
}

void rhi_backend_cmd_restore_state(const rhi_state_snapshot* s) {
    if (snap_u32(s, SNAP_MAGIC) != SNAPSHOT_MAGIC) return;
    rhi_backend_cmd_end_pass();
    // An index from another device's table (or a damaged snapshot) binds nothing.
    int32_t p = (int32_t)snap_u32(s, SNAP_PIPELINE);
    g_vk.bound_pipeline = p >= 0 && (uint32_t)p < g_vk.pipelines.count ? p : -1;
    for (int i = 0; i < 4; i++) g_vk.viewport[i] = (int32_t)snap_u32(s, SNAP_VIEWPORT + 4 * (size_t)i);
    for (uint32_t u = 0; u < UNITS; u++) g_vk.tex2d[u] = snap_u32(s, SNAP_UNITS + 4 * (size_t)u);
}

void rhi_backend_state_set_texture(rhi_state_snapshot* s, uint32_t unit, rhi_handle h) {
    rhi_vk_texture* t = texture_lookup(h, "state_set_texture");
    if (!s || unit >= UNITS || snap_u32(s, SNAP_MAGIC) != SNAPSHOT_MAGIC) return;
    if (t && t->type == RHI_TEXTURE_CUBE) return;
    snap_put(s, SNAP_UNITS + 4 * (size_t)unit, t ? h : 0);
}

// --- GPU timers ---------------------------------------------------------------------------------

namespace {
int timer_slot(rhi_handle h) {
    uint32_t n = h & 0xFFFFFFu;
    if (n == 0 || n > TIMER_SLOTS) return -1;
    const rhi_vk_timer& t = g_vk.timers[n - 1];
    if (!t.live || t.gen != (uint8_t)(h >> 24)) return -1;
    return (int)(n - 1);
}
}  // namespace

rhi_handle rhi_backend_timer_create(void) {
    for (uint32_t i = 0; i < TIMER_SLOTS; i++) {
        rhi_vk_timer& t = g_vk.timers[i];
        if (t.live || t.state == TIMER_RETIRED) continue;
        t.live = 1;
        t.state = TIMER_IDLE;
        t.serial = 0;
        return (i + 1) | ((uint32_t)t.gen << 24);
    }
    fprintf(stderr, "rhi: timer_create: out of timers\n");
    return 0;
}

void rhi_backend_timer_destroy(rhi_handle h) {
    int i = timer_slot(h);
    if (i < 0) return;
    rhi_vk_timer& t = g_vk.timers[i];
    if (g_vk.running_timer == i) g_vk.running_timer = -1;
    t.live = 0;
    if (t.gen == 255) {
        t.state = TIMER_RETIRED;
    } else {
        t.gen++;
        t.state = TIMER_IDLE;
    }
}

rhi_result rhi_backend_cmd_timer_begin(rhi_handle h) {
    if (!g_vk.caps.gpu_timer) return RHI_ERR_BACKEND;
    int i = timer_slot(h);
    if (i < 0 || g_vk.running_timer >= 0 || !g_vk.in_frame) return RHI_ERR_INVALID;
    rhi_vk_timer& t = g_vk.timers[i];
    // Its queries may not be reset on the host while an unsubmitted recording writes them.
    if (g_vk.recording && t.serial == pending_serial() && !frame_split()) return RHI_ERR_DEVICE;
    if (!ensure_recording()) return RHI_ERR_DEVICE;
    vkResetQueryPool(g_vk.device, g_vk.query_pool, 2 * (uint32_t)i, 2);
    vkCmdWriteTimestamp(g_vk.cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, g_vk.query_pool, 2 * (uint32_t)i);
    t.state = TIMER_RUNNING;
    t.serial = pending_serial();
    g_vk.running_timer = i;
    return RHI_OK;
}

rhi_result rhi_backend_cmd_timer_end(void) {
    if (!g_vk.caps.gpu_timer) return RHI_ERR_BACKEND;
    if (g_vk.running_timer < 0 || !g_vk.in_frame) return RHI_ERR_INVALID;
    if (!ensure_recording()) return RHI_ERR_DEVICE;
    int i = g_vk.running_timer;
    vkCmdWriteTimestamp(g_vk.cmd, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, g_vk.query_pool, 2 * (uint32_t)i + 1);
    g_vk.timers[i].state = TIMER_ENDED;
    g_vk.timers[i].serial = pending_serial();
    g_vk.running_timer = -1;
    return RHI_OK;
}

int rhi_backend_timer_read(rhi_handle h, uint64_t* ns) {
    int i = timer_slot(h);
    if (i < 0) return 0;
    rhi_vk_timer& t = g_vk.timers[i];
    if (t.state != TIMER_ENDED || (g_vk.recording && t.serial == pending_serial())) return 0;
    uint64_t r[4] = {0, 0, 0, 0};  // start, its availability, end, its availability
    VkResult res =
        vkGetQueryPoolResults(g_vk.device, g_vk.query_pool, 2 * (uint32_t)i, 2, sizeof(r), r, 2 * sizeof(uint64_t),
                              VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
    if ((res != VK_SUCCESS && res != VK_NOT_READY) || !r[1] || !r[3]) return 0;
    uint64_t mask = g_vk.timestamp_bits > 63 ? UINT64_MAX : (((uint64_t)1 << g_vk.timestamp_bits) - 1);
    uint64_t ticks = (r[2] - r[0]) & mask;
    *ns = (uint64_t)((double)ticks * g_vk.timestamp_period);
    return 1;
}

// --- test hooks ----------------------------------------------------------------------------------

namespace {
// Replacing an arena at once is safe only while nothing recorded reads it.
int force_arena(rhi_vk_arena* a, uint64_t size, int stream) {
    if (!has_device() || (g_vk.in_frame && a->head > 0)) return 0;
    arena_free(a);
    a->demand = 0;
    return arena_make(a, size, stream);
}
}  // namespace

int rhi_vk_test_force_arena(uint64_t size) { return force_arena(&g_vk.params, size, 0); }

int rhi_vk_test_force_stream_arena(uint64_t size) { return force_arena(&g_vk.stream, size, 1); }

uint64_t rhi_vk_test_arena_size(void) { return g_vk.params.size; }

uint32_t rhi_vk_test_fail_pending_alloc(uint32_t n) {
    g_test_fail_pending_alloc = n;
    return n;
}

int rhi_vk_test_sync_hazard(void) {
    if (!g_vk.in_frame || g_vk.pass.in_pass || !ensure_recording()) return 0;
    end_rendering_if_active();
    image_barrier(g_vk.cmd, g_vk.color_image, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1, g_vk.color_layout,
                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, TRANSFER_RW, VK_ACCESS_TRANSFER_WRITE_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkImageSubresourceRange r = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkClearColorValue red = {{1.0f, 0.0f, 0.0f, 1.0f}}, blue = {{0.0f, 0.0f, 1.0f, 1.0f}};
    vkCmdClearColorImage(g_vk.cmd, g_vk.color_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &red, 1, &r);
    vkCmdClearColorImage(g_vk.cmd, g_vk.color_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &blue, 1, &r);
    g_vk.color_layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    return 1;
}

int32_t rhi_vk_test_last_stride(uint32_t stream) {
    return stream < RHI_MAX_VERTEX_BINDINGS ? g_last_stride[stream] : -1;
}

uint32_t rhi_vk_test_last_absent_offset(void) { return g_last_absent_offset; }

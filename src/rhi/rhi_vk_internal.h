// The Vulkan backend's records, its state and the helpers its files share:
// rhi_vk.cpp (device, recording, submission, frames), rhi_vk_resources.cpp
// (buffers, textures, samplers, shaders, pipelines), rhi_vk_commands.cpp
// (binding, drawing, passes, snapshots, timers) and rhi_vk_readback.cpp.
// Inside the namespace rhi_vk_impl, so that short helper names stay out of
// the rest of the program the backend is linked with.
#pragma once
#include <SDL2/SDL.h>
#include <vulkan/vulkan.h>

#include <cstdint>
#include <cstring>

#include "rhi/rhi.h"
#include "rhi/rhi_common.h"

namespace rhi_vk_impl {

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
    int depth_linear;  // the depth format can be sampled with linear filtering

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
    int32_t bresenham_lines;  // lines rasterised as OpenGL's, VK_EXT_line_rasterization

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

extern rhi_vk_state g_vk;
extern rhi_slot_table g_buffers;
extern rhi_slot_table g_textures;
extern rhi_slot_table g_shaders;

// The draw report of the test hooks, kept across devices.
extern int32_t g_last_stride[RHI_MAX_VERTEX_BINDINGS];
extern uint32_t g_last_absent_mask;
extern uint32_t g_last_absent_offset;

// --- Vulkan results, memory and helpers (rhi_vk.cpp) ---------------------------------

// A zeroed Vulkan description record of the given type.
template <class T>
T vk_struct(VkStructureType type) {
    T v;
    memset(&v, 0, sizeof(v));
    v.sType = type;
    return v;
}

int vk_ok(VkResult r, const char* what);
int has_device(void);

const VkMemoryPropertyFlags HOST_MEM = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// Which message a buffer without a fitting memory type prints.
enum { MEM_MSG_BUFFER = 0, MEM_MSG_HOST = 1 };

// A buffer with its own allocation bound at offset 0. RHI_OK, RHI_ERR_DEVICE
// for a failed call, RHI_ERR_BACKEND without a fitting memory type; on
// failure nothing is left behind.
rhi_result make_buffer(uint64_t size, VkBufferUsageFlags usage, VkMemoryPropertyFlags want, VkBuffer* out,
                       VkDeviceMemory* out_mem, int mem_msg = MEM_MSG_BUFFER);
void destroy_buffer(VkBuffer* b, VkDeviceMemory* m);
// An image in device-local memory of its own. texture: the call names carry
// "(texture)". RHI_OK, RHI_ERR_DEVICE or RHI_ERR_BACKEND (no memory type).
rhi_result make_image(const VkImageCreateInfo* ci, VkImage* out, VkDeviceMemory* out_mem, int texture);
VkImageCreateInfo image_info(VkFormat format, uint32_t w, uint32_t h, uint32_t mips, uint32_t layers,
                             VkImageUsageFlags usage, int cube);
// luminance: the view reads (r, r, r, 1), as OpenGL samples a depth texture.
VkImageView make_view(VkImage img, VkImageViewType type, VkFormat format, VkImageAspectFlags aspect, uint32_t base_mip,
                      uint32_t mips, uint32_t base_layer, uint32_t layers, const char* name, int luminance = 0);
void image_barrier(VkCommandBuffer cb, VkImage img, VkImageAspectFlags aspect, uint32_t base_mip, uint32_t mips,
                   uint32_t base_layer, uint32_t layers, VkImageLayout from, VkImageLayout to, VkAccessFlags src,
                   VkAccessFlags dst, VkPipelineStageFlags src_stages, VkPipelineStageFlags dst_stages);

const VkPipelineStageFlags FRAG_TESTS =
    VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
const VkAccessFlags DS_RW = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
const VkAccessFlags COLOR_RW = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
const VkAccessFlags TRANSFER_RW = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;

// One-shot command buffers: kind names the use in messages ("oneshot" or "copy").
VkCommandBuffer oneshot_begin(const char* kind);
int oneshot_end(VkCommandBuffer cb, const char* kind);
int copy_buffer(VkBuffer src, uint64_t src_off, VkBuffer dst, uint64_t dst_off, uint64_t size);
// A mapped host-visible transfer-source buffer for one-shot uploads; the
// caller fills it. Null on failure.
void* map_staging(uint64_t size, const char* map_name, VkBuffer* b, VkDeviceMemory* m);

// Handle tables.
rhi_vk_buffer* buffer_rec(uint32_t slot);
rhi_vk_texture* texture_rec(uint32_t slot);
rhi_vk_shader* shader_rec(uint32_t slot);
// The record of a live handle, else null. A lookup names its operation in
// the stale-handle line; a find is silent.
rhi_vk_buffer* buffer_lookup(rhi_handle h, const char* op);
rhi_vk_texture* texture_find(rhi_handle h);
rhi_vk_texture* texture_lookup(rhi_handle h, const char* op);
rhi_vk_shader* shader_find(rhi_handle h);
rhi_vk_shader* shader_lookup(rhi_handle h, const char* op);

// The storage draws bind and writes go to: the stream-arena copy while one
// exists, else the buffer's own.
VkBuffer buf_cur(const rhi_vk_buffer* b);
uint64_t buf_cur_off(const rhi_vk_buffer* b);
uint8_t* buf_cur_ptr(const rhi_vk_buffer* b);

// The pending recording is submitted as serial + 1.
uint64_t pending_serial(void);
void texture_touch(rhi_vk_texture* t);

// Frees GPU objects once the pending recording can no longer use them.
void defer_or_free(VkBuffer buffer, VkDeviceMemory memory, VkImage image, VkImageView view);

// Recording and submission.
int ensure_recording(void);
// Submits the pending recording and waits for it; 1 on success.
int flush(void);
void end_rendering_if_active(void);
// End rendering, submit and wait, and go on recording when a frame is open.
int frame_split(void);
int ensure_rendering(void);
// The main colour image in the transfer-source layout for a read-back or copy.
void main_color_to_transfer_src(void);

// The parameter and stream arenas.
void arena_free(rhi_vk_arena* a);
int arena_make(rhi_vk_arena* a, uint64_t size, int stream);
// Copy-on-write of a stream buffer the pending recording reads.
rhi_result stream_cow(rhi_vk_buffer* b);
// Places block 0 of a draw in the parameter arena; 1 and its offset, or 0.
int arena_place(const void* data, uint32_t size, uint64_t* offset);

// --- textures, shaders and pipelines (rhi_vk_resources.cpp) -----------------------------

uint32_t full_mip_count(int32_t w, int32_t h);
VkImageLayout rest_layout(const rhi_vk_texture* t);
// The image, memory and sampled view of a texture of the record's size,
// format and usage. RHI_OK, or the failure with nothing left behind.
rhi_result texture_make_storage(rhi_vk_texture* t);
// Gives the texture's image, memory and views back: after the pending
// recording has run (deferred) or at once.
void texture_release_storage(rhi_vk_texture* t, int deferred);
// One-shot work on a texture runs outside the main recording: when that
// recording still uses the texture, let it run first.
int texture_sync_for_write(const rhi_vk_texture* t);
VkImageView texture_att_view(rhi_vk_texture* t, uint32_t face);
void shader_slot_free(uint32_t slot);
// The stride a variant gives a stream: its explicit stride, else the end of
// its furthest attribute among those the shader reads.
uint32_t stream_stride(const rhi_pipeline_desc* p, uint32_t stream, uint32_t n_inputs);
VkPipeline build_pipeline(const rhi_pipeline_desc* p, int target_kind, int wireframe, uint32_t absent);

// --- passes (rhi_vk_commands.cpp) -------------------------------------------------------

// Starts rendering into the pass's attachments (again after a frame split).
int pass_start_rendering(void);
// Ends the pass when it renders into the texture h.
void end_pass_if_uses(rhi_handle h);

}  // namespace rhi_vk_impl

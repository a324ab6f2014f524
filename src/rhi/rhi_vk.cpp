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

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rhi/rhi_backend.h"
#include "rhi/rhi_common.h"
#include "rhi/rhi_vk_internal.h"

using namespace rhi_vk_impl;

// Counts the warnings and errors that dbg_cb receives. It lies outside g_vk, so destroying the
// device does not reset it, and a caller that wants the messages of one stretch of work compares
// the value before and after.
uint32_t rhi_vk_validation_messages;
// Counts how often arena_place had to split a frame because the parameter arena was full. Splits
// made for the stream arena or for pending frees are not counted here.
uint32_t rhi_vk_arena_flushes;
// Each unit makes one later defer_or_free call inside a frame act as if its list had no room,
// which drives the split-and-free path without a real allocation failure. Calls outside a frame
// return earlier and use up nothing.
uint32_t g_test_fail_pending_alloc;

namespace rhi_vk_impl {

// Holds the state of the single device. It starts zeroed, and rhi_backend_device_destroy zeroes it
// again, so a null handle in it means "not made". The teardown and the checks for an existing
// device rely on that.
rhi_vk_state g_vk;
// The handle tables live beside the state: their stale-line counters last
// for the life of the program.
rhi_slot_table g_buffers = {"buffer", sizeof(rhi_vk_buffer), 256, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0};
rhi_slot_table g_textures = {"texture", sizeof(rhi_vk_texture), 256, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0};
rhi_slot_table g_shaders = {"shader", sizeof(rhi_vk_shader), 64, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0};

// --- Vulkan results, memory and helpers ------------------------------------------

int vk_ok(VkResult r, const char* what) {
    // Only VK_SUCCESS passes. Positive status codes such as VK_INCOMPLETE count as failures here,
    // so callers that accept one must test the result themselves, as pick_physical_device does.
    if (r == VK_SUCCESS) return 1;
    fprintf(stderr, "rhi_vk: %s failed: %d\n", what, (int)r);
    return 0;
}

int has_device(void) { return g_vk.device != VK_NULL_HANDLE; }

// Rounds up to a multiple of a, which need not be a power of two: round_up(20, 16) is 35 / 16 * 16
// = 32, and round_up(32, 16) stays 32. An alignment of 0 or 1 returns v unchanged, which also
// keeps the division away from zero.
uint64_t round_up(uint64_t v, uint64_t a) { return a > 1 ? (v + a - 1) / a * a : v; }

// Bit i of type_bits says whether memory type i is allowed for the resource. The first allowed
// type that has all the wanted flags wins: with type_bits 0b1010 and only type 3 having the flags,
// type 1 is passed over and 3 is returned. -1 means no type fits.
int find_mem(uint32_t type_bits, VkMemoryPropertyFlags want) {
    for (uint32_t i = 0; i < g_vk.mem_props.memoryTypeCount; i++)
        if ((type_bits & (1u << i)) && (g_vk.mem_props.memoryTypes[i].propertyFlags & want) == want) return (int)i;
    return -1;
}

// A buffer with its own allocation bound at offset 0. RHI_OK, RHI_ERR_DEVICE
// for a failed call, RHI_ERR_BACKEND without a fitting memory type; on
// failure nothing is left behind.
rhi_result make_buffer(uint64_t size, VkBufferUsageFlags usage, VkMemoryPropertyFlags want, VkBuffer* out,
                       VkDeviceMemory* out_mem, int mem_msg) {
    *out = VK_NULL_HANDLE;
    *out_mem = VK_NULL_HANDLE;
    // Vulkan does not allow a buffer of size 0, so callers must rule that out first, as arena_make
    // does.
    VkBufferCreateInfo ci = vk_struct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    ci.size = size;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer b = VK_NULL_HANDLE;
    if (!vk_ok(vkCreateBuffer(g_vk.device, &ci, nullptr, &b), "vkCreateBuffer")) return RHI_ERR_DEVICE;
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(g_vk.device, b, &req);
    // The choice of memory type has to wait until the buffer exists, because the allowed types and
    // the real allocation size come from its requirements. req.size can be larger than the size
    // asked for, so the allocation uses req.size.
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

// Accepts handles that are already null and nulls both afterwards, so it can be called on a
// half-made pair or twice on the same one. It does not wait for the GPU: the caller must know that
// no submitted or pending work still uses the buffer.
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
    // Image memory is asked for as device-local only and is never mapped here. Pixels therefore
    // get in through a staging buffer or a clear command, as create_fallbacks shows.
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

// Describes a single-sampled 2D image with optimal tiling. The layout starts as UNDEFINED, so each
// image needs a barrier to a real layout before its first use. With cube set, the caller must pass
// square sizes and at least 6 layers, since Vulkan ties the cube flag to both.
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
                      uint32_t mips, uint32_t base_layer, uint32_t layers, const char* name, int luminance) {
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
    // The two mip values and the two layer values are each a start and a count, not a start and an
    // end. For example 0, 1, 0, 6 means mip 0 only and layers 0 to 5, which is how the cube
    // fallback covers its six faces.
    ci.subresourceRange = {aspect, base_mip, mips, base_layer, layers};
    VkImageView v = VK_NULL_HANDLE;
    // A failed call has been printed under name and comes back as a null view, so callers test the
    // handle rather than a result code.
    if (!vk_ok(vkCreateImageView(g_vk.device, &ci, nullptr, &v), name)) return VK_NULL_HANDLE;
    return v;
}

// Records one layout change with its memory dependency. It does not touch the layouts tracked in
// g_vk, so whoever moves the main colour or depth image must also store the new layout. Otherwise
// the next barrier would name a wrong old layout.
void image_barrier(VkCommandBuffer cb, VkImage img, VkImageAspectFlags aspect, uint32_t base_mip, uint32_t mips,
                   uint32_t base_layer, uint32_t layers, VkImageLayout from, VkImageLayout to, VkAccessFlags src,
                   VkAccessFlags dst, VkPipelineStageFlags src_stages, VkPipelineStageFlags dst_stages) {
    VkImageMemoryBarrier b = vk_struct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    b.srcAccessMask = src;
    b.dstAccessMask = dst;
    b.oldLayout = from;
    b.newLayout = to;
    // All work runs on one queue of one family, so no ownership transfer is wanted; both indices
    // must be IGNORED to say so.
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = img;
    b.subresourceRange = {aspect, base_mip, mips, base_layer, layers};
    vkCmdPipelineBarrier(cb, src_stages, dst_stages, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// --- one-shot command buffers ------------------------------------------------------
// Uploads, copies and read-backs run on a command buffer of their own that is
// submitted and waited for at once. kind names the use in messages
// ("oneshot" or "copy").

VkCommandBuffer oneshot_begin(const char* kind) {
    // Long enough for the messages built here: the longest, vkAllocateCommandBuffers(oneshot),
    // takes 33 characters and a terminator.
    char name[64];
    VkCommandBufferAllocateInfo ai =
        vk_struct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    // Comes from the same pool as the frame's command buffer but is separate from it. Work
    // recorded here is submitted at once, so it runs before anything still pending in g_vk.cmd,
    // even when that was recorded earlier. A caller that needs the pending work to come first must
    // split the frame beforehand.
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

// Takes over the command buffer: it is freed on each path, including failures, so the caller must
// not use cb afterwards. ok becomes 1 only when recording, fence creation, submission and the wait
// have all succeeded.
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
            // By now the submission has either been waited for or was never accepted, so nothing
            // should still be about to signal the fence.
            vkDestroyFence(g_vk.device, fence, nullptr);
        }
    }
    vkFreeCommandBuffers(g_vk.device, g_vk.pool, 1, &cb);
    return ok;
}

int copy_buffer(VkBuffer src, uint64_t src_off, VkBuffer dst, uint64_t dst_off, uint64_t size) {
    // The copy runs ahead of the pending recording and is finished when this returns 1. Both
    // offsets count from the start of the VkBuffer, so for a stream buffer living in the arena the
    // arena offset has to be included.
    VkCommandBuffer cb = oneshot_begin("copy");
    if (!cb) return 0;
    VkBufferCopy c = {src_off, dst_off, size};
    vkCmdCopyBuffer(cb, src, dst, 1, &c);
    return oneshot_end(cb, "copy");
}

// A mapped host-visible transfer-source buffer for one-shot uploads; the
// caller fills it. Null on failure.
void* map_staging(uint64_t size, const char* map_name, VkBuffer* b, VkDeviceMemory* m) {
    // On a null return both handles are null again, since make_buffer and destroy_buffer each
    // leave them so, and the caller has nothing to clean up. On success the caller must unmap the
    // memory and destroy the pair once its one-shot has finished.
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

// Turns a handle into its record, or null when the handle is not live. With an operation name the
// lookup goes through rhi_slots_lookup, which is given that name; with a null name it uses
// rhi_slots_peek instead. Slot 0 means "none", as real slots count from 1.
template <class T>
static T* live_rec(rhi_slot_table* t, rhi_handle h, const char* op) {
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
// The buffer's own storage is bound from offset 0 of its VkBuffer, while an arena copy begins at
// arena_offset inside the shared one. Binds and copies must take this offset together with
// buf_cur, or they would address another buffer's bytes.
uint64_t buf_cur_off(const rhi_vk_buffer* b) { return b->cow ? b->arena_offset : 0; }
// The pointer holds only until the next submission. stream_after_submit ends the arena copy and
// puts the buffer back on its own storage, so fetch it again after any call that may split the
// frame.
uint8_t* buf_cur_ptr(const rhi_vk_buffer* b) {
    return b->cow ? g_vk.stream.mapped + b->arena_offset : (uint8_t*)b->mapped;
}

// The pending recording is submitted as serial + 1.
uint64_t pending_serial(void) { return g_vk.submit_serial + 1; }

// Marks the texture as used by the recording that has not been submitted yet. With submit_serial
// at 7 it stores 8; the flush that submits this recording raises submit_serial to 8, so last_use
// above submit_serial means that the use is still pending.
void texture_touch(rhi_vk_texture* t) { t->last_use = pending_serial(); }

// --- deferred destruction ----------------------------------------------------------

void destroy_now(const rhi_vk_pending_free& f) {
    // The view goes before the image it refers to, and the memory goes last, after the buffer or
    // image bound to it. Null members are skipped, so one record can describe a buffer, an image
    // with its view, or a lone view.
    if (f.view) vkDestroyImageView(g_vk.device, f.view, nullptr);
    if (f.buffer) vkDestroyBuffer(g_vk.device, f.buffer, nullptr);
    if (f.image) vkDestroyImage(g_vk.device, f.image, nullptr);
    if (f.memory) vkFreeMemory(g_vk.device, f.memory, nullptr);
}

// Only valid once the GPU has finished with the recording that was pending when the entries were
// queued. flush calls it after its fence wait, and the device teardown after waiting for idle.
void drain_pending_frees(void) {
    for (uint32_t i = 0; i < g_vk.pending_count; i++) destroy_now(g_vk.pending[i]);
    g_vk.pending_count = 0;
}

// Frees GPU objects once the pending recording can no longer use them.
void defer_or_free(VkBuffer buffer, VkDeviceMemory memory, VkImage image, VkImageView view) {
    rhi_vk_pending_free f = {buffer, memory, image, view};
    if (!buffer && !memory && !image && !view) return;
    // Outside a frame no draws are waiting to be submitted, because frame_end has flushed them, so
    // the objects can go at once.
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
        // Doubling can wrap in 32 bits: 0x80000000 * 2 gives 0. The test ncap > pending_cap
        // catches this and is handled like a failed allocation. The result goes to p first, so
        // when realloc fails the old list and its entries stay valid.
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

// May be called at any time and does nothing while a recording is open. Resetting the command
// buffer is only allowed when the GPU is no longer executing it, which holds because flush waits
// for each submission. A fresh recording has no pipeline, descriptors or dynamic state, so all of
// these must be set again.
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
    // With nothing recorded there is nothing to wait for, and this counts as success. When
    // something is recorded, rendering must already have been ended, because a command buffer
    // cannot be closed inside it; frame_split and frame_end both do that first.
    if (!g_vk.recording) return 1;
    if (!vk_ok(vkEndCommandBuffer(g_vk.cmd), "vkEndCommandBuffer")) return 0;
    g_vk.recording = 0;
    VkSubmitInfo si = vk_struct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    si.commandBufferCount = 1;
    si.pCommandBuffers = &g_vk.cmd;
    if (!vk_ok(vkQueueSubmit(g_vk.queue, 1, &si, g_vk.fence), "vkQueueSubmit")) return 0;
    // Counted as soon as the queue accepts the work, so the serial that texture_touch handed out
    // for this recording now equals submit_serial.
    g_vk.submit_serial++;
    if (!vk_ok(vkWaitForFences(g_vk.device, 1, &g_vk.fence, VK_TRUE, UINT64_MAX), "vkWaitForFences")) return 0;
    // Both steps need the finished fence. The first destroys objects the recording may have used,
    // and the second overwrites stream storage its draws were reading. When the wait fails, flush
    // returns before either, so the queued objects stay alive.
    drain_pending_frees();
    stream_after_submit();
    // The next submission uses the same fence, and Vulkan requires it to be unsignalled then.
    return vk_ok(vkResetFences(g_vk.device, 1, &g_vk.fence), "vkResetFences");
}

void end_rendering_if_active(void) {
    if (!g_vk.rendering) return;
    vkCmdEndRendering(g_vk.cmd);
    g_vk.rendering = 0;
    if (g_vk.pass.in_pass) return;  // a split inside a pass keeps the attachments' layouts
    // Outside a pass the main colour image is left as a transfer source whenever rendering stops.
    // Read-backs and copies can then use it straight away, and ensure_rendering can take its next
    // barrier from a transfer stage.
    image_barrier(g_vk.cmd, g_vk.color_image, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1,
                  VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                  VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                  VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    g_vk.color_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    // Old and new layout are the same, so this is a pure memory dependency: depth and stencil
    // writes made so far become visible to the tests of the next rendering block.
    image_barrier(g_vk.cmd, g_vk.depth_image, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1,
                  g_vk.depth_layout, g_vk.depth_layout, DS_RW, DS_RW, FRAG_TESTS, FRAG_TESTS);
}

// End rendering, submit and wait, and go on recording when a frame is open:
// work recorded before sees what the CPU wrote before, work after sees the rest.
int frame_split(void) {
    // The order matters: a command buffer can only be ended outside rendering, and the new
    // recording can only begin after the flush. Rendering is not restarted here, so a caller about
    // to draw must go through ensure_rendering and set its command buffer state again.
    end_rendering_if_active();
    if (!flush()) return 0;
    if (g_vk.in_frame && !ensure_recording()) return 0;
    return 1;
}

// Opens rendering lazily, right before it is needed, so clears, copies and splits can come between
// draws. Inside a pass the work is handed to pass_start_rendering, which deals with the pass's own
// attachments; the rest of this function is only about the main target.
int ensure_rendering(void) {
    if (g_vk.rendering) return 1;
    if (!ensure_recording()) return 0;
    if (g_vk.pass.in_pass) return pass_start_rendering();
    // The old layout must be the tracked one. Naming UNDEFINED here would allow the driver to drop
    // the picture drawn so far in the frame.
    image_barrier(g_vk.cmd, g_vk.color_image, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1, g_vk.color_layout,
                  VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, TRANSFER_RW, COLOR_RW, VK_PIPELINE_STAGE_TRANSFER_BIT,
                  VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    g_vk.color_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // The source side covers both ways the depth image can have been written last: by the transfer
    // clear of rhi_backend_cmd_clear_main or by the depth tests of an earlier rendering block.
    image_barrier(g_vk.cmd, g_vk.depth_image, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1,
                  g_vk.depth_layout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                  VK_ACCESS_TRANSFER_WRITE_BIT | DS_RW, DS_RW, VK_PIPELINE_STAGE_TRANSFER_BIT | FRAG_TESTS, FRAG_TESTS);
    g_vk.depth_layout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    VkRenderingAttachmentInfo color = vk_struct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    color.imageView = g_vk.color_view;
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // Loading instead of clearing lets one frame's picture be built over several rendering blocks.
    // After a split in mid-frame the new block goes on with the colour and depth stored by the one
    // before.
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
    // One attachment record serves for both depth and stencil, because the main format holds both
    // in one image and depth_view covers both aspects.
    ri.pDepthAttachment = &depth;
    ri.pStencilAttachment = &depth;
    vkCmdBeginRendering(g_vk.cmd, &ri);
    g_vk.rendering = 1;
    return 1;
}

// The main colour image in the transfer-source layout for a read-back or copy.
void main_color_to_transfer_src(void) {
    // Ending main rendering already leaves the image in this layout, so then there is nothing to
    // do. The barrier below waits for no earlier write, which suits an image that is still
    // UNDEFINED since create_main_target.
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
    // The demand counter is deliberately left alone, because arena_make reads it before calling
    // this and carries it into the new arena. The caller must be sure that the GPU no longer reads
    // the buffer.
    if (a->mapped) vkUnmapMemory(g_vk.device, a->memory);
    destroy_buffer(&a->buffer, &a->memory);
    a->mapped = nullptr;
    a->size = 0;
    a->head = 0;
}

// Builds the replacement completely before touching the old arena, so a failure leaves *a usable
// as it was. On success the contents are lost and head is 0, so it must not run while recorded
// draws still refer to the arena. Its callers run it at bring-up, before a frame's recording, or
// right after a successful split.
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
    // From a size of 64 and a need of 200 this gives 64, 128, 256. The second loop condition stops
    // the doubling before 64 bits overflow. An arena without a size needs a start above 0, as
    // doubling 0 would never get there.
    uint64_t n = a->size ? a->size : start;
    while (n < need && n <= UINT64_MAX / 2) n *= 2;
    return n;
}

// Copy-on-write of a stream buffer the pending recording reads: its current
// contents move to the arena, where later writes and draws go, while earlier
// draws keep the buffer's own storage untouched until the recording has run.
rhi_result stream_cow(rhi_vk_buffer* b) {
    rhi_vk_arena* a = &g_vk.stream;
    // Demand is counted before the room check and is not reset by a split. By the end of the frame
    // it tells how large the arena would have had to be for the whole frame, and the next
    // frame_begin grows it to that. With demand 20 and a 100-byte buffer it becomes 32 + 100 =
    // 132.
    a->demand = round_up(a->demand, 16) + b->size;
    uint64_t off = round_up(a->head, 16);
    // When the arena is full, no copy is made at all. The split runs the pending draws, and
    // stream_after_submit then clears cow and in_use, so the buffer's own storage is free to be
    // rewritten. RHI_OK therefore does not mean that cow is set, and callers must find the target
    // through buf_cur and its companions.
    if (off + b->size > a->size) return frame_split() ? RHI_OK : RHI_ERR_DEVICE;
    // The source has to be read before cow and arena_offset change. The buffer may already live in
    // the arena from an earlier copy in this recording, and buf_cur_ptr then points at that older
    // copy.
    memcpy(a->mapped + off, buf_cur_ptr(b), (size_t)b->size);
    b->cow = 1;
    b->arena_offset = off;
    // No recorded draw has read the new copy yet, so more writes can go into it directly. Once a
    // draw uses it, the next write needs another copy.
    b->in_use = 0;
    a->head = off + b->size;
    return RHI_OK;
}

void stream_after_submit(void) {
    // Walks each used slot after a submission. A stream buffer with an arena copy gets its newest
    // contents copied back into its own storage, because the arena is about to be reused. Clearing
    // cow without that copy would bring back the contents from before the last writes.
    for (uint32_t slot = 1; slot <= g_buffers.used; slot++) {
        if (!g_buffers.live[slot - 1]) continue;
        rhi_vk_buffer* b = buffer_rec(slot);
        if (b->usage == RHI_BUFFER_STREAM && b->cow && b->mapped && b->size)
            memcpy(b->mapped, g_vk.stream.mapped + b->arena_offset, (size_t)b->size);
        b->cow = 0;
        b->in_use = 0;
    }
    // All copies have been taken home, so the arena starts from the beginning again, even in the
    // middle of a frame. Demand is kept, since it measures the whole frame.
    g_vk.stream.head = 0;
}

// Places block 0 of a draw in the parameter arena; 1 and its offset, or 0.
int arena_place(const void* data, uint32_t size, uint64_t* offset) {
    // Uniform offsets must be multiples of the device's alignment. With an alignment of 256, a
    // head of 100 and a block of 64 bytes, off is 256 and the new head 320. Room is then checked
    // from off, so the skipped bytes count as used.
    rhi_vk_arena* a = &g_vk.params;
    uint64_t align = g_vk.ub_align ? g_vk.ub_align : 1;
    a->demand = round_up(a->demand, align) + size;
    uint64_t off = round_up(a->head, align);
    if (off + size > a->size) {
        // The split ends rendering and starts a new command buffer, so a draw must place its
        // parameters before it opens rendering or binds state. Offsets handed out earlier belong
        // to work that is already finished, and their space can be written over from 0.
        if (!frame_split()) return 0;
        a->head = 0;
        rhi_vk_arena_flushes++;
        // The arena grows here only when the block would not fit even into an empty one. Replacing
        // it is allowed at this point, because the split has just waited for all draws that read
        // the old buffer. Other shortages are left to the growth at the next frame_begin.
        if (a->size < size && !arena_make(a, arena_grown_size(a, size, PARAM_ARENA_START), 0)) return 0;
        off = 0;
    }
    memcpy(a->mapped + off, data, size);
    a->head = off + size;
    *offset = off;
    return 1;
}

}  // namespace rhi_vk_impl

namespace {

// --- device creation ----------------------------------------------------------------

VKAPI_ATTR VkBool32 VKAPI_CALL dbg_cb(VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT,
                                      const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    // The severity bits rise from verbose through info and warning to error, so a plain comparison
    // drops the first two.
    if (severity < VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) return VK_FALSE;
    rhi_vk_validation_messages++;
    fprintf(stderr, "[vk validation %s] %s\n",
            severity < VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT ? "WARN" : "ERROR",
            data && data->pMessage ? data->pMessage : "");
    // Returning false tells the layer to let the Vulkan call that caused the message go on; true
    // would abort it.
    return VK_FALSE;
}

// A null layer asks for the extensions of the Vulkan implementation itself, a name for those the
// layer brings. Enumeration is done twice, first for the count and then for the data. A failed
// allocation, or a list that grew in between and gives VK_INCOMPLETE, is reported as "not there".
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

// Only the first character counts: "1" and "yes" switch on, while an unset variable, an empty
// value, "0" and "01" all count as off.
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
    // Validation is optional: without the layer only a line is printed and the instance is made
    // plain. The two extension requests depend on the layer, so n_ext then stays 0; with it, at
    // most two names go into exts.
    if (!layer) {
        fprintf(stderr, "rhi_vk: VK_LAYER_KHRONOS_validation not found (set VK_ADD_LAYER_PATH)\n");
    } else {
        debug_utils = has_extension(nullptr, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        if (debug_utils) exts[n_ext++] = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;
        if (env_switch_on("RHI_VK_SYNC_VALIDATION")) {
            // This extension is provided by the validation layer, so it has to be looked up under
            // the layer's name. Asking with a null layer, as for debug utils, could miss it.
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
    // Builds the pNext chain from its end: first the validation features if wanted, then the
    // messenger description in front of them. Having the messenger in the instance's chain lets
    // dbg_cb also hear about problems in vkCreateInstance and vkDestroyInstance, when no messenger
    // object exists.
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
        // The chained feature record belongs to instance creation only, so it is taken off before
        // the same description is used to create the messenger. If the entry point cannot be
        // found, creation carries on without a messenger object.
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
        // vk_ok is called only for its message here. A failed call and an empty device list then
        // give different results: RHI_ERR_DEVICE for the first and RHI_ERR_BACKEND for the second.
        if (r != VK_SUCCESS) vk_ok(r, "vkEnumeratePhysicalDevices");
        fprintf(stderr, "rhi_vk: no Vulkan devices (check VK_DRIVER_FILES)\n");
        return r != VK_SUCCESS ? RHI_ERR_DEVICE : RHI_ERR_BACKEND;
    }
    VkPhysicalDevice* devs = (VkPhysicalDevice*)calloc(n, sizeof(VkPhysicalDevice));
    if (!devs) return RHI_ERR_BACKEND;
    r = vkEnumeratePhysicalDevices(g_vk.instance, &n, devs);
    // VK_INCOMPLETE is accepted, because it only means that more devices appeared since the count
    // was taken; the entries that were filled in can still be used.
    if (r != VK_SUCCESS && r != VK_INCOMPLETE) {
        vk_ok(r, "vkEnumeratePhysicalDevices");
        fprintf(stderr, "rhi_vk: no Vulkan devices (check VK_DRIVER_FILES)\n");
        free(devs);
        return RHI_ERR_DEVICE;
    }
    // Takes the first device in the driver's order that has a graphics queue family, without
    // ranking them. g_vk.phys serves as the stop flag as well, so it has to be null on entry,
    // which the zeroed state ensures.
    for (uint32_t i = 0; i < n && !g_vk.phys; i++) {
        uint32_t nq = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(devs[i], &nq, nullptr);
        // At least one element is requested, because calloc of 0 may return null and would look
        // like a lack of memory.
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
    // The queries and requests come in pairs: "have" records what the device offers and "want"
    // what is switched on. Optional features are copied from have to want, since asking for one
    // the device lacks makes vkCreateDevice fail. Dynamic rendering and push descriptors are
    // required, and their absence ends the bring-up.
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
    // Lines (and wireframe edges) by OpenGL's diamond-exit rule rather than
    // as thin rectangles, so both backends light the same pixels.
    VkPhysicalDeviceLineRasterizationFeaturesEXT have_lines =
        vk_struct<VkPhysicalDeviceLineRasterizationFeaturesEXT>(
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_LINE_RASTERIZATION_FEATURES_EXT);
    // Copied mainly for its structure type. The feature fields are still zero at this point and
    // are set one by one below when the extension can be used.
    VkPhysicalDeviceLineRasterizationFeaturesEXT want_lines = have_lines;
    g_vk.bresenham_lines = 0;
    // The line features are queried in a separate call, because their record may only be chained
    // when the device knows the extension.
    if (device_has_extension(VK_EXT_LINE_RASTERIZATION_EXTENSION_NAME)) {
        VkPhysicalDeviceFeatures2 probe = vk_struct<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
        probe.pNext = &have_lines;
        vkGetPhysicalDeviceFeatures2(g_vk.phys, &probe);
        g_vk.bresenham_lines = have_lines.bresenhamLines ? 1 : 0;
    }
    if (g_vk.bresenham_lines) {
        want_lines.pNext = nullptr;
        want_lines.rectangularLines = VK_FALSE;
        want_lines.smoothLines = VK_FALSE;
        want_lines.stippledRectangularLines = VK_FALSE;
        want_lines.stippledBresenhamLines = VK_FALSE;
        want_lines.stippledSmoothLines = VK_FALSE;
        want_lines.bresenhamLines = VK_TRUE;
        // Hangs the record at the end, so the chain runs want, want12, want13, want_lines. The
        // matching extension name is enabled through the count of 2 further down, and the two must
        // stay in step.
        want13.pNext = &want_lines;
    }
    g_vk.host_query_reset = have12.hostQueryReset ? 1 : 0;

    float priority = 1.0f;
    VkDeviceQueueCreateInfo qi = vk_struct<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    qi.queueFamilyIndex = g_vk.queue_family;
    qi.queueCount = 1;
    qi.pQueuePriorities = &priority;
    const char* ext[2] = {VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME, VK_EXT_LINE_RASTERIZATION_EXTENSION_NAME};
    VkDeviceCreateInfo ci = vk_struct<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    ci.pNext = &want;
    ci.queueCreateInfoCount = 1;
    ci.pQueueCreateInfos = &qi;
    ci.enabledExtensionCount = g_vk.bresenham_lines ? 2u : 1u;
    ci.ppEnabledExtensionNames = ext;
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
    // A width of 1 is supported by each Vulkan device, so the limit never falls below that,
    // whatever range is reported.
    g_vk.max_line_width = lim.lineWidthRange[1] >= 1.0f ? lim.lineWidthRange[1] : 1.0f;

    rhi_device_caps* c = &g_vk.caps;
    c->backend = RHI_BACKEND_VULKAN;
    c->max_viewport_w = (int32_t)lim.maxImageDimension2D;
    c->max_viewport_h = (int32_t)lim.maxImageDimension2D;
    c->max_texture_size = (int32_t)lim.maxImageDimension2D;
    c->max_anisotropy = have.features.samplerAnisotropy ? lim.maxSamplerAnisotropy : 1.0f;
    // Written as a negated comparison so that a NaN from the driver also ends up as 1, which x < 1
    // would let through.
    if (!(c->max_anisotropy >= 1.0f)) c->max_anisotropy = 1.0f;
    const VkFormat bc[3] = {VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_BC2_UNORM_BLOCK, VK_FORMAT_BC3_UNORM_BLOCK};
    uint8_t* bc_caps[3] = {&c->bc1, &c->bc2, &c->bc3};
    // A block format is reported only if it can be sampled with linear filtering and the
    // compression feature has been enabled above. Each of the three formats is judged separately,
    // so a caller has to check the flag of the format it wants.
    const VkFormatFeatureFlags sample_linear =
        VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
    for (int i = 0; i < 3; i++) {
        VkFormatProperties fp;
        vkGetPhysicalDeviceFormatProperties(g_vk.phys, bc[i], &fp);
        *bc_caps[i] = have.features.textureCompressionBC && (fp.optimalTilingFeatures & sample_linear) == sample_linear;
    }
    c->wireframe = have.features.fillModeNonSolid ? 1 : 0;
    // This is only the first condition. timers_bring_up runs after the rest of the creation and
    // takes the capability back if queries cannot be reset from the CPU or the pool cannot be
    // made.
    c->gpu_timer = lim.timestampComputeAndGraphics && g_vk.timestamp_bits > 0;
    return RHI_OK;
}

rhi_result create_command_objects(void) {
    VkCommandPoolCreateInfo pi = vk_struct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    // ensure_recording resets the frame's command buffer on its own for each new recording, and
    // Vulkan allows that only in a pool with this flag.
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
    // Created unsignalled, as the first submission in flush needs it; flush resets it after each
    // wait to keep it that way.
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
    // The value d32s8 starts the search at the second candidate, so the 24-bit format is not tried
    // even if the other one fails. With any other value, or none, the 24-bit format comes first
    // and the 32-bit one is the fallback.
    int first = env && strcmp(env, "d32s8") == 0 ? 1 : 0;
    // The format must serve more than depth testing: the main clear writes the image as a transfer
    // destination, and the sampling and transfer-source bits are demanded too. A format lacking
    // any one of them is passed over.
    const VkFormatFeatureFlags need = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT |
                                      VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_TRANSFER_SRC_BIT |
                                      VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
    for (int i = first; i < 2; i++) {
        VkFormatProperties fp;
        vkGetPhysicalDeviceFormatProperties(g_vk.phys, candidates[i], &fp);
        if ((fp.optimalTilingFeatures & need) != need) continue;
        // Stored as a side effect: it says whether the chosen format allows linear filtering when
        // sampled. That is not a condition for choosing the format.
        g_vk.depth_linear = (fp.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0;
        if (env) fprintf(stderr, "rhi_vk: main depth format %s\n", names[i]);
        return candidates[i];
    }
    return VK_FORMAT_UNDEFINED;
}

rhi_result create_main_target(void) {
    uint32_t w = (uint32_t)g_vk.target_w, h = (uint32_t)g_vk.target_h;
    // The main images are transfer destinations because the clear runs as a transfer command, and
    // transfer sources because pictures leave by copies.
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
    // Tracking starts in the layout the images were created with. From here on each barrier on the
    // main images must be matched by an update of these two fields.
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
    // Four bytes are one RGBA8 texel. Filling them with 255 makes the 2D fallback opaque white, so
    // a shader that multiplies by the sampled colour is left unchanged by it.
    void* p = map_staging(4, "vkMapMemory(dummy)", &sb, &sm);
    if (!p) return RHI_ERR_DEVICE;
    memset(p, 255, 4);
    vkUnmapMemory(g_vk.device, sm);
    VkCommandBuffer cb = oneshot_begin("oneshot");
    // Failure is carried in ok rather than returned at once, so the staging pair is destroyed on
    // both paths. That may happen right after oneshot_end, because the copy has been waited for.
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

    // The cube fallback needs no staging buffer: its six layers are cleared to opaque black by
    // command. Unlike the 2D fallback, a missing environment picture therefore adds no light.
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
    // Both vertex buffers lie in device-local memory, so they are filled by commands and need
    // transfer-destination usage besides vertex usage. The first holds zeros throughout, the
    // second a single four-float value.
    r = make_buffer(ZERO_VB_BYTES, vb_usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &g_vk.zero_vb, &g_vk.zero_vb_memory);
    if (r != RHI_OK) return r;
    r = make_buffer(16, vb_usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &g_vk.const_vb, &g_vk.const_vb_memory);
    if (r != RHI_OK) return r;
    cb = oneshot_begin("oneshot");
    if (!cb) return RHI_ERR_DEVICE;
    vkCmdFillBuffer(cb, g_vk.zero_vb, 0, VK_WHOLE_SIZE, 0);
    // This is the default OpenGL gives to a missing attribute: zeros with a fourth component of 1.
    // The 16 bytes match the size const_vb was created with.
    const float w1[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    vkCmdUpdateBuffer(cb, g_vk.const_vb, 0, sizeof(w1), w1);
    return oneshot_end(cb, "oneshot") ? RHI_OK : RHI_ERR_DEVICE;
}

rhi_result create_layouts(void) {
    // One layout serves all pipelines: binding 0 is the parameter block, seen by both stages, and
    // texture unit u sits at binding 1 + u, so unit 3 is binding 4. Only the fragment stage can
    // sample. Shader code has to use the same numbers.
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
    // With this flag descriptors are written straight into the command buffer, so no descriptor
    // pool or sets exist. It is also why device creation insists on the push descriptor extension.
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
    // Each step uses what the one before stored in g_vk, and the short-circuit stops at the first
    // failure with its result in r.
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
    // Four bytes for each pixel of the RGBA8 main image, so 1280 by 720 takes 3686400 bytes. The
    // casts come before the multiplication, so large sizes do not overflow 32 bits.
    uint64_t rb = (uint64_t)g_vk.target_w * (uint64_t)g_vk.target_h * 4;
    r = make_buffer(rb, VK_BUFFER_USAGE_TRANSFER_DST_BIT, HOST_MEM, &g_vk.readback, &g_vk.readback_memory,
                    MEM_MSG_HOST);
    if (r != RHI_OK || (r = create_fallbacks()) != RHI_OK || (r = create_layouts()) != RHI_OK) return r;
    // Both arenas exist and are mapped before the first frame, so arena_place and stream_cow can
    // write without checking for a null mapping.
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
    // Timers are optional, so each failure in here only clears the capability and the device stays
    // usable. That is why this runs after device_bring_up and returns no result.
    if (!g_vk.caps.gpu_timer) return;
    if (!g_vk.host_query_reset) {
        g_vk.caps.gpu_timer = 0;
        return;
    }
    VkQueryPoolCreateInfo qi = vk_struct<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
    qi.queryType = VK_QUERY_TYPE_TIMESTAMP;
    // Two timestamps for each timer slot, which is the least needed to measure a span.
    qi.queryCount = 2 * TIMER_SLOTS;
    if (!vk_ok(vkCreateQueryPool(g_vk.device, &qi, nullptr, &g_vk.query_pool), "vkCreateQueryPool")) {
        g_vk.query_pool = VK_NULL_HANDLE;
        g_vk.caps.gpu_timer = 0;
    }
}

}  // namespace

// --- device and frames ----------------------------------------------------------------

rhi_result rhi_backend_prepare_window(uint32_t backend) {
    return backend == RHI_BACKEND_DEFAULT || backend == RHI_BACKEND_VULKAN ? RHI_OK : RHI_ERR_BACKEND;
}

// SDL needs the Vulkan flag when the window is created, so the caller has to ask for it before any
// device exists. A backend this file does not serve gets no flags, in line with the refusal in
// rhi_backend_prepare_window.
uint32_t rhi_backend_window_flags(uint32_t backend) {
    return backend == RHI_BACKEND_DEFAULT || backend == RHI_BACKEND_VULKAN ? (uint32_t)SDL_WINDOW_VULKAN : 0;
}

rhi_result rhi_backend_device_create(const rhi_device_desc* desc) {
    // There is one global state, so a second device is refused until the first has been destroyed.
    if (g_vk.instance) return RHI_ERR_INVALID;
    if (desc->backend != RHI_BACKEND_DEFAULT && desc->backend != RHI_BACKEND_VULKAN) return RHI_ERR_BACKEND;
    // Stored before anything can fail. rhi_backend_device_destroy returns early when neither an
    // instance nor a window is set, so a failure in create_instance still gets its cleanup through
    // this field.
    g_vk.window = desc->window;
    int w = 0, h = 0;
    SDL_GetWindowSize(desc->window, &w, &h);
    // Each side falls back separately: a reported size of 0 by 600 becomes 1280 by 600. The main
    // images can therefore never be created with a zero extent. The size is read only here, so
    // resizing the window later does not change the target.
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
    // Makes a second call, or a call before any creation, do nothing. Otherwise it copes with a
    // state at any stage of bring-up, since each handle is tested before it is destroyed.
    if (!g_vk.instance && !g_vk.window) return;
    VkDevice dev = g_vk.device;
    if (dev) {
        // Nothing may be destroyed while the GPU still uses it. After this wait the frees that
        // were queued for the pending recording can run as well.
        vkDeviceWaitIdle(dev);
        drain_pending_frees();
        arena_free(&g_vk.params);
        arena_free(&g_vk.stream);
        // Goes through all slots ever used and does not look at the live flags; destroy_buffer
        // skips null handles. The memory is unmapped first, as the mapping ends with the memory
        // that is freed next.
        for (uint32_t s = 1; s <= g_buffers.used; s++) {
            rhi_vk_buffer* b = buffer_rec(s);
            if (b->mapped) vkUnmapMemory(dev, b->memory);
            destroy_buffer(&b->buffer, &b->memory);
        }
        for (uint32_t s = 1; s <= g_textures.used; s++) texture_release_storage(texture_rec(s), 0);
        for (uint32_t i = 0; i < g_vk.samplers.count; i++) vkDestroySampler(dev, g_vk.vk_samplers[i], nullptr);
        for (uint32_t s = 1; s <= g_shaders.used; s++)
            if (g_shaders.live[s - 1]) shader_slot_free(s);
        // A pipeline entry can own several VkPipeline objects, one for each variant that was
        // needed; the ones never built are null and are skipped.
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
        // Destroying the pool also frees g_vk.cmd, which is why the command buffer has no call of
        // its own. The device goes after all its children, as Vulkan requires.
        if (g_vk.pool) vkDestroyCommandPool(dev, g_vk.pool, nullptr);
        vkDestroyDevice(dev, nullptr);
    }
    if (g_vk.instance) {
        // The messenger belongs to the instance and must go before it. Its destroy function is
        // part of an extension, so it has to be fetched by name.
        if (g_vk.messenger) {
            auto destroy = (PFN_vkDestroyDebugUtilsMessengerEXT)vkGetInstanceProcAddr(
                g_vk.instance, "vkDestroyDebugUtilsMessengerEXT");
            if (destroy) destroy(g_vk.instance, g_vk.messenger, nullptr);
        }
        vkDestroyInstance(g_vk.instance, nullptr);
    }
    // The CPU-side tables are freed only now, because the loops above read their records and
    // counts to find the GPU objects.
    free(g_vk.pending);
    free(g_vk.vk_pipelines);
    free(g_vk.vk_samplers);
    rhi_pipeline_table_free(&g_vk.pipelines);
    rhi_sampler_table_free(&g_vk.samplers);
    rhi_slots_free_all(&g_buffers);
    rhi_slots_free_all(&g_textures);
    rhi_slots_free_all(&g_shaders);
    // Has to come last: destroy_buffer and arena_free read the device from g_vk, and the pointers
    // above would be lost before they were freed. Afterwards instance is null again, so a new
    // device can be created.
    memset(&g_vk, 0, sizeof(g_vk));
    g_rhi_streams = rhi_streams{};
}

void rhi_backend_drawable_size(int* width, int* height) {
    // Without a device the outputs are left untouched, so a caller should give them a value
    // beforehand.
    if (!has_device()) return;
    *width = g_vk.target_w;
    *height = g_vk.target_h;
}

// Points into the global state, so the address stays the same, but the contents are zero before
// creation and after destruction.
const rhi_device_caps* rhi_backend_caps(void) { return &g_vk.caps; }

// Grows an arena to the previous frame's demand before a frame starts; 0 when
// the larger arena cannot be made (the old one stays and the demand is
// forgotten, so the next frame starts normally).
static int arena_fit_demand(rhi_vk_arena* a, uint64_t start, int stream) {
    // With a size of 64 and a demand of 200, the arena is replaced by one of 256 bytes. Demand at
    // or below the size changes nothing, so an arena never shrinks. Runs only between frames, when
    // no recorded draw refers to the old buffer.
    if (a->demand <= a->size) return 1;
    if (arena_make(a, arena_grown_size(a, a->demand, start), stream)) return 1;
    a->demand = 0;
    return 0;
}

rhi_result rhi_backend_frame_begin(rhi_frame_info* info) {
    // A second begin would reset the arenas under draws already recorded.
    if (!has_device() || g_vk.in_frame) return RHI_ERR_INVALID;
    int grown = arena_fit_demand(&g_vk.params, PARAM_ARENA_START, 0);
    // Uses &= so that the second arena is tried even if the first has failed. Each failure then
    // clears its own demand, and one retry is enough to start normally instead of failing again
    // for the other arena.
    grown &= arena_fit_demand(&g_vk.stream, STREAM_ARENA_START, 1);
    if (!grown) return RHI_ERR_DEVICE;
    // Demand is cleared only after it has been used for the growth above; from here it counts anew
    // for this frame.
    g_vk.params.head = g_vk.params.demand = 0;
    g_vk.stream.head = g_vk.stream.demand = 0;
    if (!ensure_recording()) return RHI_ERR_DEVICE;
    // Set only after the recording is open, so a begin that fails leaves no frame open and can
    // simply be tried again.
    g_vk.in_frame = 1;
    info->width = g_vk.target_w;
    info->height = g_vk.target_h;
    info->frame_index = g_vk.frame_index;
    return RHI_OK;
}

rhi_result rhi_backend_frame_end(void) {
    if (!has_device() || !g_vk.in_frame) return RHI_ERR_INVALID;
    // An open pass has to be closed first. While in_pass is set, end_rendering_if_active skips the
    // barriers of the main target, and the next frame would start from pass state.
    rhi_backend_cmd_end_pass();
    end_rendering_if_active();
    if (!flush()) return RHI_ERR_DEVICE;
    g_vk.in_frame = 0;
    // Advances only after a successful flush, so it counts finished frames; draws of the first
    // frame see index 0.
    g_vk.frame_index++;
    return RHI_OK;
}

rhi_result rhi_backend_cmd_clear_main(const float color[4], float depth) {
    // Refused inside a pass, because this clears the main target and not the attachments of the
    // pass.
    if (!has_device() || !g_vk.in_frame || g_vk.pass.in_pass) return RHI_ERR_INVALID;
    if (!ensure_recording()) return RHI_ERR_DEVICE;
    // Image clears are transfer commands and are not allowed inside rendering. The block is closed
    // here and ensure_rendering opens a new one for the next draw, which then loads the cleared
    // contents.
    end_rendering_if_active();
    // A clear also puts the viewport back to the full target, the same value as after device
    // creation. A viewport set earlier in the frame does not survive it.
    g_vk.viewport[0] = g_vk.viewport[1] = 0;
    g_vk.viewport[2] = g_vk.target_w;
    g_vk.viewport[3] = g_vk.target_h;
    VkCommandBuffer cb = g_vk.cmd;
    // The old contents are about to be overwritten completely, so UNDEFINED is given as the old
    // layout whatever the tracked one is. This also makes the first clear after creation work
    // without a special case.
    image_barrier(cb, g_vk.color_image, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1, VK_IMAGE_LAYOUT_UNDEFINED,
                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, TRANSFER_RW, VK_ACCESS_TRANSFER_WRITE_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkClearColorValue c;
    memcpy(c.float32, color, sizeof(c.float32));
    VkImageSubresourceRange cr = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cb, g_vk.color_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &c, 1, &cr);
    // Leaves the image as a transfer source, the same state as after main rendering, so a frame
    // that only clears can be read back without a draw.
    image_barrier(cb, g_vk.color_image, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    g_vk.color_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    const VkImageAspectFlags ds = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    image_barrier(cb, g_vk.depth_image, ds, 0, 1, 0, 1, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  TRANSFER_RW | DS_RW, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT | FRAG_TESTS,
                  VK_PIPELINE_STAGE_TRANSFER_BIT);
    // Stencil is always cleared to 0 along with the given depth; the interface offers no value for
    // it.
    VkClearDepthStencilValue dv = {depth, 0};
    VkImageSubresourceRange dr = {ds, 0, 1, 0, 1};
    vkCmdClearDepthStencilImage(cb, g_vk.depth_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &dv, 1, &dr);
    // The depth image stays a transfer destination until something needs it. ensure_rendering
    // takes its barrier from this tracked layout, and its source mask includes transfer writes for
    // this clear.
    g_vk.depth_layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    return RHI_OK;
}

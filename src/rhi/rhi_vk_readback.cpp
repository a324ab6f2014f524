// Vulkan backend: the read-backs, of the main frame (rhi_read_pixels), of
// buffers and of textures, each submitted and waited for at once.
#include "rhi/rhi_vk.h"

#include <vulkan/vulkan.h>

#include <cstring>

#include "rhi/rhi_backend.h"
#include "rhi/rhi_common.h"
#include "rhi/rhi_vk_internal.h"

using namespace rhi_vk_impl;

// The size is written even when the answer is 0. Pixels can be read while a device exists, a frame
// is open and no pass is active.
int rhi_backend_frame_readable(int32_t* width, int32_t* height) {
    *width = g_vk.target_w;
    *height = g_vk.target_h;
    return has_device() && g_vk.in_frame && !g_vk.pass.in_pass;
}

// The rectangle is not checked here: it must already lie inside the target. The copy is submitted
// along with everything recorded so far, so the pixels show the frame up to this call, and the CPU
// waits for the GPU.
rhi_result rhi_backend_read_pixels(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t format, void* dst,
                                   uint64_t pitch) {
    if (!ensure_recording()) return RHI_ERR_DEVICE;
    // Image-to-buffer copies are not allowed while rendering is active, so rendering ends before
    // the layout change and the copy are recorded.
    end_rendering_if_active();
    main_color_to_transfer_src();
    VkBufferImageCopy region = {};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    // y counts from the top of the picture, image rows from the bottom. With a target 720 high, y
    // = 10 and h = 100, the copy starts at row 720 - 10 - 100 = 610 and covers rows 610 to 709.
    region.imageOffset = {x, g_vk.target_h - y - h, 0};
    region.imageExtent = {(uint32_t)w, (uint32_t)h, 1};
    vkCmdCopyImageToBuffer(g_vk.cmd, g_vk.color_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, g_vk.readback, 1, &region);
    // Waiting for the submission does not by itself make the copied bytes visible to the CPU; this
    // barrier from transfer write to host read does.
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

int rhi_vk_buffer_readback(rhi_handle h, uint64_t offset, uint64_t size, void* dst) {
    rhi_vk_buffer* b = buffer_lookup(h, "buffer_readback");
    // size is compared with what remains after offset, because offset + size could wrap round. In
    // a 100-byte buffer, offset 90 allows 10 bytes and 20 are refused.
    if (!b || !dst || offset > b->size || size > b->size - offset) return 0;
    if (size == 0) return 1;
    if (b->usage == RHI_BUFFER_STREAM) {
        // The current copy is mapped, so it is read directly, also when a copy-on-write has moved
        // it to the stream arena.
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

int rhi_vk_texture_readback(rhi_handle h, int32_t face, int32_t level, void* dst) {
    rhi_vk_texture* t = texture_lookup(h, "texture_readback");
    // The code below counts 4 bytes per texel, which rules out block-compressed formats and 16-bit
    // depth.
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
        // Just the level and face being read change layout, and they return to t->layout after the
        // copy, so the single layout field stays true for the whole image.
        image_barrier(cb, t->image, t->full_aspect, (uint32_t)level, 1, (uint32_t)face, 1, t->layout,
                      VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_MEMORY_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                      VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        VkBufferImageCopy region = {};
        // The barriers name full_aspect, but a buffer copy takes one aspect, so a depth-stencil
        // image gives just its depth.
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
            // A D24 copy yields 32-bit words whose top 8 bits are undefined, so they are masked
            // off. Dividing by 2^24 - 1 maps 0 to 0.0 and 0xFFFFFF to 1.0.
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

// Vulkan backend: buffers, textures, samplers, shaders with their parameter
// blocks, and pipelines with their variants.
#include <SDL2/SDL.h>
#include <vulkan/vulkan.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rhi/rhi_backend.h"
#include "rhi/rhi_common.h"
#include "rhi/rhi_vk_internal.h"
#include "rhi/rhi_vk_spirv.h"

using namespace rhi_vk_impl;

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
    // The staging buffer is destroyed without deferral, which relies on copy_buffer having waited
    // for the GPU. A failed copy passes here too, so nothing leaks.
    destroy_buffer(&sb, &sm);
    return ok;
}

// Old storage must already be released, because buffer and memory are overwritten. The size is set
// last, so a failed allocation leaves a buffer of size 0 that refuses every non-empty update. Size
// 0 is valid and has no VkBuffer.
rhi_result buffer_alloc_storage(rhi_vk_buffer* b, uint64_t size, const void* data) {
    b->size = 0;
    if (size == 0) return RHI_OK;
    if (b->usage == RHI_BUFFER_STREAM) {
        if (make_buffer(size, b->vk_usage, HOST_MEM, &b->buffer, &b->memory) != RHI_OK) return RHI_ERR_DEVICE;
        // Stream storage stays mapped until it is released, so updates are a plain memcpy;
        // HOST_MEM is coherent, so they need no flush.
        if (!vk_ok(vkMapMemory(g_vk.device, b->memory, 0, VK_WHOLE_SIZE, 0, &b->mapped), "vkMapMemory(stream)")) {
            b->mapped = nullptr;
            destroy_buffer(&b->buffer, &b->memory);
            return RHI_ERR_DEVICE;
        }
        if (data) memcpy(b->mapped, data, (size_t)size);
    } else {
        if (make_buffer(size, b->vk_usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &b->buffer, &b->memory) != RHI_OK)
            return RHI_ERR_DEVICE;
        // Null data leaves the contents undefined until an update. If staging fails, no draw has
        // used the new buffer yet, so it can be destroyed at once.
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
    // The pending recording may still bind this storage, so the handles go to defer_or_free. The
    // unmapping above need not wait, as the GPU's access does not depend on the host mapping.
    defer_or_free(b->buffer, b->memory, VK_NULL_HANDLE, VK_NULL_HANDLE);
    b->buffer = VK_NULL_HANDLE;
    b->memory = VK_NULL_HANDLE;
    b->mapped = nullptr;
    b->size = 0;
    // New storage has been read by no draw and has no arena copy. With both flags cleared, the
    // next update writes to it directly.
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
    // The slot is live before its storage is allocated, so the failure path below gives it back
    // with rhi_slots_release; rhi_slots_unalloc is for slots that are not live yet.
    rhi_slots_set_live(&g_buffers, slot);
    rhi_handle h = rhi_slots_handle(&g_buffers, slot);
    if (buffer_alloc_storage(b, d->size, d->data) != RHI_OK) {
        fprintf(stderr, "rhi: buffer_create: %zu bytes could not be allocated\n", (size_t)d->size);
        rhi_slots_release(&g_buffers, slot);
        return 0;
    }
    return h;
}

// The range must lie inside the present size: an update does not grow a buffer,
// rhi_backend_buffer_replace does. Null data is refused even for 0 bytes.
rhi_result rhi_backend_buffer_update(rhi_handle h, uint64_t offset, uint64_t size, const void* data) {
    rhi_vk_buffer* b = buffer_lookup(h, "buffer_update");
    if (!b || !data || offset > b->size || size > b->size - offset) return RHI_ERR_INVALID;
    if (size == 0) return RHI_OK;
    // Draws already recorded must keep the contents they were recorded with. A stream buffer in
    // use therefore moves to a new arena copy and is written there, while a static buffer in use
    // first makes the pending recording run, which stalls the CPU. A buffer not in use is written
    // in place.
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
    // The handle and the usage stay the same while the storage changes, and recorded draws keep
    // the old storage through deferred freeing. Release comes before allocation, so after a
    // failure the old contents are gone and the buffer is live with size 0.
    buffer_release_storage(b);
    return buffer_alloc_storage(b, size, data);
}

void rhi_backend_buffer_destroy(rhi_handle h) {
    uint32_t slot = rhi_slots_lookup(&g_buffers, h, "buffer_destroy");
    if (!slot) return;
    buffer_release_storage(buffer_rec(slot));
    rhi_slots_release(&g_buffers, slot);
}

// --- textures ----------------------------------------------------------------------------

namespace rhi_vk_impl {

// RGB8 shares the four-byte RGBA8 format, so uploads widen it texel by texel. RHI_FORMAT_DEPTH
// takes the default case and gets the format of the main depth buffer, which must be known by
// then.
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

// Halves the larger side, rounding down, until it is 1: 300 x 40 gives 300, 150, 75, 37, 18, 9, 4,
// 2, 1, so 9 levels. A size of 0 gives 1.
uint32_t full_mip_count(int32_t w, int32_t h) {
    uint32_t m = (uint32_t)(w > h ? w : h), n = 1;
    while (m > 1) {
        m >>= 1;
        n++;
    }
    return n;
}

int format_is_depth(uint32_t format) { return format == RHI_FORMAT_D16 || format == RHI_FORMAT_DEPTH; }

// The layout in which uploads and mip generation leave a texture. SHADER_READ_ONLY_OPTIMAL is not
// legal for an image without sampled usage, so such textures rest in GENERAL.
VkImageLayout rest_layout(const rhi_vk_texture* t) {
    return (t->usage & RHI_USAGE_SAMPLED) ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_GENERAL;
}

// Access and stages that make a transfer write visible to the texture's
// next use in its resting layout.
void rest_scope(const rhi_vk_texture* t, VkAccessFlags* access, VkPipelineStageFlags* stages) {
    // The test must stay the same as in rest_layout, since both results go into one barrier.
    // Without sampling there is no shader read to hold back, hence access 0.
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
    // Vulkan allows views just on images with a usage such as sampled or attachment, so a texture
    // with copy usage alone gets none. A cube's view covers all 6 layers, and RHI_FORMAT_DEPTH is
    // read as (r, r, r, 1).
    if (t->usage & (RHI_USAGE_SAMPLED | RHI_USAGE_COLOR_TARGET | RHI_USAGE_DEPTH_TARGET)) {
        t->sampled_view =
            make_view(t->image, cube ? VK_IMAGE_VIEW_TYPE_CUBE : VK_IMAGE_VIEW_TYPE_2D, t->vk_format, t->view_aspect, 0,
                      t->mips, 0, t->layers, "vkCreateImageView(texture)", t->format == RHI_FORMAT_DEPTH);
        if (!t->sampled_view) {
            vkDestroyImage(g_vk.device, t->image, nullptr);
            vkFreeMemory(g_vk.device, t->memory, nullptr);
            // The nulled handles keep texture_release_storage, which a failed creation calls next,
            // from freeing these objects twice.
            t->image = VK_NULL_HANDLE;
            t->memory = VK_NULL_HANDLE;
            return RHI_ERR_DEVICE;
        }
    }
    // Face views are made on first use by texture_att_view. A new image is in UNDEFINED, which its
    // first barrier has to give as the old layout.
    memset(t->face_views, 0, sizeof(t->face_views));
    t->layout = VK_IMAGE_LAYOUT_UNDEFINED;
    return RHI_OK;
}

// Gives the texture's image, memory and views back: after the pending
// recording has run (deferred) or at once.
void texture_release_storage(rhi_vk_texture* t, int deferred) {
    // Views go before the image, and the image before its memory. The loop takes each view by
    // reference so that the null reaches the record; a leftover handle would be returned by
    // texture_att_view as a valid cached view.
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
    // A new image has undefined contents, which would show if it were sampled before being
    // rendered or copied into. The old layout UNDEFINED is right here because there is nothing to
    // keep, and full_aspect covers the stencil part of a depth-stencil image as well.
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
    // With submit_serial at 7 the pending recording is number 8. A last_use of 8 means that it
    // still needs the old contents, so frame_split submits it and waits; 7 or less has already
    // run. Without this, one-shot work would overtake draws recorded before it and change what
    // they sample.
    if (g_vk.in_frame && g_vk.recording && t->last_use == pending_serial()) return frame_split();
    return 1;
}

VkImageView texture_att_view(rhi_vk_texture* t, uint32_t face) {
    // The first test guards the six-entry face_views array, the second refuses faces 1 to 5 of a
    // 2D texture. The view below covers level 0 of one layer, as an attachment view must have a
    // single level, and is cached until the storage is released.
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

}  // namespace rhi_vk_impl

// Fills the record, then makes the storage, the default sampler and, where needed, the initial
// clear. Each of these steps runs if the one before succeeded, and a failure in any of them leaves
// through one exit that frees the storage and the slot.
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
    // An image cannot gain levels later, so a colour texture gets its full chain now: 256 x 64 has
    // 9 levels.
    t->mips = format_is_depth(format) ? 1 : full_mip_count(d->width, d->height);
    t->vk_format = texture_vk_format(format);
    t->view_aspect = format_is_depth(format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    // view_aspect is for views and buffer copies, full_aspect for barriers that must cover the
    // whole image. They differ for RHI_FORMAT_DEPTH, whose stencil part a sampled view may not
    // name together with depth.
    t->full_aspect =
        format == RHI_FORMAT_DEPTH ? (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT) : t->view_aspect;
    uint32_t u = 0;
    if (t->usage & RHI_USAGE_SAMPLED) u |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (t->usage & RHI_USAGE_COLOR_TARGET) u |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (t->usage & RHI_USAGE_DEPTH_TARGET) u |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if (t->usage & RHI_USAGE_COPY_DST) u |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    // Colour images need both transfer directions whatever usage was asked for: uploads write
    // them, mip generation blits between their levels and rhi_vk_texture_readback reads them.
    if (!format_is_depth(format)) u |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (format == RHI_FORMAT_DEPTH) u |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    t->vk_usage = u;
    t->layout = VK_IMAGE_LAYOUT_UNDEFINED;
    rhi_slots_set_live(&g_textures, slot);
    rhi_handle h = rhi_slots_handle(&g_textures, slot);
    int ok = texture_make_storage(t) == RHI_OK;
    if (ok) ok = (t->sampler = rhi_backend_sampler_create(&RHI_DEFAULT_SAMPLER)) != 0;
    const uint32_t cleared = RHI_USAGE_SAMPLED | RHI_USAGE_COLOR_TARGET;
    // Both flags must be set for a colour texture to be cleared; one that is just sampled gets its
    // contents by upload.
    if (ok && ((t->usage & cleared) == cleared || format == RHI_FORMAT_DEPTH)) ok = texture_init_clear(t);
    if (!ok) {
        texture_release_storage(t, 0);
        rhi_slots_release(&g_textures, slot);
        return 0;
    }
    return h;
}

// Replaces one whole level of one face. For uncompressed formats null data succeeds and changes
// nothing; compressed formats need data and a size of at most 0x7FFFFFFF. The arguments are
// checked before texture_sync_for_write, so a bad call does not split the frame.
rhi_result rhi_backend_texture_upload(rhi_handle h, uint32_t face, uint32_t level, const void* data, uint64_t size) {
    rhi_vk_texture* t = texture_lookup(h, "texture_upload");
    if (!t || format_is_depth(t->format) || face >= t->layers || level >= t->mips) return RHI_ERR_INVALID;
    int bc = rhi_format_is_bc(t->format);
    if (bc && (!data || size == 0 || size > 0x7FFFFFFFu)) return RHI_ERR_INVALID;
    if (!bc && !data) return RHI_OK;
    uint32_t w = (uint32_t)t->width >> level, hh = (uint32_t)t->height >> level;
    // A side that shifts down to 0 counts as 1: level 7 of 256 x 64 is 2 x 0 after the shift and
    // becomes 2 x 1.
    if (w < 1) w = 1;
    if (hh < 1) hh = 1;
    uint64_t staged;
    if (bc) {
        uint64_t block = t->format == RHI_FORMAT_BC1 ? 8 : 16;
        // Blocks cover 4 x 4 texels and a partial block counts whole: a 10 x 6 BC1 level has 3 x 2
        // blocks of 8 bytes, so 48 bytes are needed. Extra bytes are staged too, but the image
        // copy does not read them.
        uint64_t need = (uint64_t)((w + 3) / 4) * ((hh + 3) / 4) * block;
        if (size < need) return RHI_ERR_INVALID;
        staged = size;
    } else {
        // The texels are read from the caller's memory: never past its size.
        uint64_t bpp = t->format == RHI_FORMAT_RGB8 ? 3 : 4;
        if (size < (uint64_t)w * hh * bpp) return RHI_ERR_INVALID;
        // The staging size follows the image's texels, not the caller's: a 2 x 2 RGB8 level is 12
        // bytes of input and 16 staged.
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
            // RGB8 has no alpha, and 255 makes the texel opaque, sampling as 1.0.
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
        // The whole image changes layout, not just the uploaded level, because the record has one
        // layout for all levels and faces. Starting from t->layout keeps the contents of the other
        // levels; on a first upload it is UNDEFINED and there is nothing to keep.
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

// Builds each level by a linear blit from the next larger one, so level 0 must already hold its
// picture. Cube, compressed and depth textures are refused; a 1 x 1 texture has nothing to build
// and succeeds.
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
        // A side that has reached 1 stays there while the other goes on halving: 8 x 2 leads to 4
        // x 1, 2 x 1 and 1 x 1.
        int32_t nw = w > 1 ? w / 2 : 1, nh = hh > 1 ? hh / 2 : 1;
        // This level is overwritten in full, so its old contents may be discarded with UNDEFINED.
        // Level 0 was moved from t->layout instead, because it is the source of the chain.
        image_barrier(cb, t->image, c, i, 1, 0, 1, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                      VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        VkImageBlit blit = {};
        blit.srcSubresource = {c, i - 1, 0, 1};
        blit.srcOffsets[1] = {w, hh, 1};
        blit.dstSubresource = {c, i, 0, 1};
        blit.dstOffsets[1] = {nw, nh, 1};
        vkCmdBlitImage(cb, t->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, t->image,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
        // The level just written is the source of the next blit, which must wait for it. The last
        // level is moved as well, so after the loop all levels share one layout and a single
        // barrier takes the chain to rest.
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
    // A pass that renders into this texture cannot go on without it, so it ends first. The handle
    // is stale on return, but the image lives until the pending recording has run.
    end_pass_if_uses(h);
    texture_release_storage(texture_rec(slot), 1);
    rhi_slots_release(&g_textures, slot);
}

int rhi_backend_texture_is_live(rhi_handle h) { return texture_find(h) ? 1 : 0; }

uint32_t rhi_backend_texture_native_id(rhi_handle h) { return texture_find(h) ? (h & 0xFFFFFFu) : 0; }

// --- samplers ------------------------------------------------------------------------------

uint32_t rhi_backend_sampler_create(const rhi_sampler_config* c) {
    uint32_t before = g_vk.samplers.count;
    // The store returns the id of an equal configuration or appends a new one. Ids start at 1:
    // with 4 stored, an id of 3 already has its VkSampler, while 5 is new. Each failure below
    // lowers count again, or a later equal request would find an id without a sampler.
    uint32_t id = rhi_sampler_store(&g_vk.samplers, c);
    if (!id || id <= before) return id;
    if (!rhi_device_check(has_device(), "sampler_create")) {
        g_vk.samplers.count--;
        return 0;
    }
    // Storing may have grown the table, so this array follows to the same capacity and index id -
    // 1 exists in both. A failed realloc leaves the old array in place.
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
    // Both the device and the configuration must allow more than 1, and the request is limited to
    // the cap. With a cap of 8, a request of 16 gives 8, 4 stays 4 and 1 turns anisotropy off.
    if (cap > 1.0f && c->max_anisotropy > 1.0f) {
        si.anisotropyEnable = VK_TRUE;
        si.maxAnisotropy = c->max_anisotropy < cap ? c->max_anisotropy : cap;
    } else {
        si.maxAnisotropy = 1.0f;
    }
    si.compareOp = VK_COMPARE_OP_ALWAYS;
    // RHI_MIP_NONE keeps sampling at level 0. 1000 lies above any level an image can have, so the
    // other modes reach the whole chain.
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
    // D16 textures are refused, so they keep the default sampler from their creation.
    if (!t || !rhi_sampler_get(&g_vk.samplers, id) || t->format == RHI_FORMAT_D16) return RHI_ERR_INVALID;
    t->sampler = id;
    return RHI_OK;
}

uint32_t rhi_backend_texture_sampler(rhi_handle h) {
    rhi_vk_texture* t = texture_lookup(h, "texture_sampler");
    return t ? t->sampler : 0;
}

// --- shaders and parameter blocks ------------------------------------------------------------

namespace rhi_vk_impl {

// The label must match an entry of the built-in SPIR-V table exactly; a null or unknown label
// gives null, and rhi_backend_shader_create then fails.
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
    // codeSize counts bytes, not 32-bit words: 10 words are 40.
    ci.codeSize = bytes;
    ci.pCode = code;
    VkShaderModule m = VK_NULL_HANDLE;
    if (!vk_ok(vkCreateShaderModule(g_vk.device, &ci, nullptr, &m), "vkCreateShaderModule")) return VK_NULL_HANDLE;
    return m;
}

// Serves live shaders and those whose creation failed half-way, so the modules are tested for
// null. The live flag is in the slot table, not in the record, so wiping the record does not
// disturb the test that picks how the slot is given back. Slots count from 1, hence slot - 1.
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
    // A reported range of 1 to 65535 is used as it is; 0 and larger values give 65536. So 16384
    // stays, while 134217728 becomes 65536.
    return g_vk.max_ub_range >= 1 && g_vk.max_ub_range <= 0xFFFF ? g_vk.max_ub_range : 65536;
}

}  // namespace rhi_vk_impl

// Layouts, SPIR-V and device are checked before a slot is taken, so those failures have nothing to
// undo. label just names the shader in messages, while d->label selects its SPIR-V.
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
    // The fragment module is made just after the vertex module succeeded, so this one test covers
    // both.
    if (!s->frag) {
        shader_slot_free(slot);
        return 0;
    }
    s->block_count = d->param_block_count;
    s->cube_mask = vk_shader_cube_mask(d->label);
    // The clamp also limits how many unfed locations build_pipeline has to fill with constants,
    // for which its attribute array has room beside the description's own attributes.
    s->attribute_count =
        d->attribute_count < (uint32_t)RHI_MAX_VERTEX_ATTRS ? d->attribute_count : (uint32_t)RHI_MAX_VERTEX_ATTRS;
    for (uint32_t i = 0; i < d->param_block_count; i++) {
        const rhi_param_layout* l = d->param_layouts[i];
        // Parameters start as zeros. A layout of size 0 still gets one byte, so null can mean a
        // failed allocation and nothing else. The layout below is kept as a pointer, not copied,
        // so it must outlive the shader.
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
    // The modules are destroyed without deferral, because Vulkan needs them just while pipelines
    // are created. Pipelines already built stay usable, but build_pipeline can make no further
    // variants with this shader.
    if (slot) shader_slot_free(slot);
}

void* rhi_backend_shader_params(rhi_handle h, uint32_t block) {
    rhi_vk_shader* s = shader_lookup(h, "shader_params");
    // The pointer returned leads to the shader's own CPU copy and is valid until the shader is
    // destroyed. A stale handle or a block number past the last one gives null.
    if (!s || block >= s->block_count) return nullptr;
    return s->blocks[block].cpu;
}

uint32_t rhi_backend_shader_native_program(rhi_handle h) {
    // There is no single program object here, so the slot number stands in for one; 0 means a
    // stale handle.
    return rhi_slots_lookup(&g_shaders, h, "shader_native_program");
}

// --- pipelines ---------------------------------------------------------------------------------

namespace {

// This table and those below are indexed directly by the values in a pipeline description, so
// their order must follow the RHI enums. Comparison values run from 0 to 7, and 3 is
// less-or-equal.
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
// A source factor of 2 with a destination factor of 3 is the usual alpha blend: with a source
// alpha of 0.25, a quarter of the new colour is added to three quarters of the old.
const VkBlendFactor BLEND_TO_VK[10] = {VK_BLEND_FACTOR_ZERO,      VK_BLEND_FACTOR_ONE,
                                       VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                       VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
                                       VK_BLEND_FACTOR_SRC_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
                                       VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR};
const VkFormat VERTEX_TO_VK[6] = {VK_FORMAT_UNDEFINED,           VK_FORMAT_R32G32_SFLOAT,  VK_FORMAT_R32G32B32_SFLOAT,
                                  VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R32_SFLOAT};

}  // namespace

namespace rhi_vk_impl {

// The stride a variant gives a stream: its explicit stride, else the end of
// its furthest attribute among those the shader reads.
uint32_t stream_stride(const rhi_pipeline_desc* p, uint32_t stream, uint32_t n_inputs) {
    // An explicit stride wins over the attributes. Otherwise 12 bytes at offset 0 and 4 bytes at
    // offset 12 give 16, or 12 if the second lies at a location the shader does not read. A stream
    // with no attribute that is read gives 0.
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

// Makes the pipeline for one combination of target kind, wireframe and absent streams. The shader
// is looked up on each call, since it may have been destroyed after the description was stored;
// the result is then null. The description records are locals that point at one another, so they
// must stay in scope until the creation call.
VkPipeline build_pipeline(const rhi_pipeline_desc* p, int target_kind, int wireframe, uint32_t absent) {
    rhi_vk_shader* sh = shader_find(p->shader);
    uint32_t n = sh ? sh->attribute_count : 0;
    if (!sh) return VK_NULL_HANDLE;
    VkVertexInputAttributeDescription attrs[RHI_MAX_VERTEX_ATTRS * 2];
    VkVertexInputBindingDescription binds[RHI_MAX_VERTEX_BINDINGS + 1];
    uint32_t n_attrs = 0, n_binds = 0, used = 0, fed = 0, absent_offset = 0;
    for (uint32_t i = 0; i < p->attribute_count; i++) {
        const rhi_vertex_attr& a = p->attributes[i];
        // Attributes the shader does not read are dropped. used collects the streams that remain
        // and fed the locations with data: location 2 read from stream 1 sets bit 2 of fed and bit
        // 1 of used.
        if (a.location >= n) continue;
        used |= 1u << a.binding;
        fed |= 1u << a.location;
        // absent has one bit per stream. Offset 0 here and stride 0 below make each vertex read
        // the same first bytes of the buffer bound in place of the stream, so a small buffer
        // serves any vertex count.
        uint32_t off = (absent >> a.binding) & 1 ? 0 : a.offset;
        if ((absent >> a.binding) & 1 && off > absent_offset) absent_offset = off;
        attrs[n_attrs++] = {a.location, a.binding, VERTEX_TO_VK[a.format], off};
    }
    for (uint32_t s = 0; s < RHI_MAX_VERTEX_BINDINGS; s++)
        if (used & (1u << s))
            binds[n_binds++] = {s, (absent >> s) & 1 ? 0 : stream_stride(p, s, n), VK_VERTEX_INPUT_RATE_VERTEX};
    uint32_t constants = 0;
    // A location that the shader reads but no attribute feeds takes the constant (0, 0, 0, 1), at
    // stride 0 so that all vertices share it. With 4 inputs and fed = 0101 in binary, locations 1
    // and 3 are filled this way.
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
    // Just the counts are fixed here. The rectangles are dynamic state, so both must be set in the
    // command buffer before a draw.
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
    // Widths other than 1.0 need a device feature, so without it, or for a width of 0, lines are
    // 1.0 wide. With it, a width of 8 on a device with a maximum of 4 becomes 4.
    rs.lineWidth = g_vk.wide_lines && p->line_width > 0.0f ? p->line_width : 1.0f;
    if (rs.lineWidth > g_vk.max_line_width) rs.lineWidth = g_vk.max_line_width;
    VkPipelineRasterizationLineStateCreateInfoEXT line = vk_struct<VkPipelineRasterizationLineStateCreateInfoEXT>(
        VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_LINE_STATE_CREATE_INFO_EXT);
    line.lineRasterizationMode = VK_LINE_RASTERIZATION_MODE_BRESENHAM_EXT;
    // The record may be chained just where the line rasterization extension is in use.
    if (g_vk.bresenham_lines) rs.pNext = &line;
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
    // Both faces share one stencil state. Its reference and masks are baked in, so a different
    // reference needs another pipeline.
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
    // The low four bits are red, green, blue and alpha: 15 writes them all, 7 leaves the target's
    // alpha alone.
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
    // Under dynamic rendering the pipeline itself names the attachment formats, and they must
    // match those that rendering is begun with. That is why each target kind needs its own
    // variant: the main target has depth and stencil, TARGET_PASS_DEPTH has D16 depth, and
    // TARGET_PASS has neither.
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

}  // namespace rhi_vk_impl

uint32_t rhi_backend_pipeline_create(const rhi_pipeline_desc* d) {
    uint32_t before = g_vk.pipelines.count;
    // As with samplers, an id above the old count is a new description, and an older one returns
    // at once with its pipelines in place. A null d is not read here; the store gets it with 0 as
    // the result of the shader test.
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
    // The plain variant, for the main target, filled and with no absent stream, is built now to
    // show that the description works. On failure count drops back, so a later equal request tries
    // again instead of finding a broken entry.
    VkPipeline v0 = build_pipeline(&g_vk.pipelines.v[id - 1], TARGET_MAIN, 0, 0);
    if (!v0) {
        g_vk.pipelines.count--;
        return 0;
    }
    rhi_vk_pipeline* rec = &g_vk.vk_pipelines[id - 1];
    // realloc does not clear what it adds, and an entry may hold leftovers. Zeroing makes the
    // variants not built yet read as null instead of as stray handles.
    memset(rec, 0, sizeof(*rec));
    rec->variants[0] = v0;
    rec->shader = d->shader;
    return id;
}

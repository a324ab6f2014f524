// Vulkan backend: binding and drawing, passes and copies, state snapshots,
// GPU timers and the test hooks.
#include "rhi/rhi_vk.h"

#include <SDL2/SDL.h>
#include <vulkan/vulkan.h>

#include <cstdio>
#include <cstring>

#include "rhi/rhi_backend.h"
#include "rhi/rhi_common.h"
#include "rhi/rhi_vk_internal.h"

using namespace rhi_vk_impl;

namespace rhi_vk_impl {
// Starts at -1, the value for a stream no pipeline uses. draw_bind_resources rewrites the whole
// array for a draw, so after a dropped draw it still describes the last one that got that far.
int32_t g_last_stride[RHI_MAX_VERTEX_BINDINGS] = {-1, -1, -1, -1};
// Bit s is set when the pipeline reads stream s but no usable buffer is bound there. draw_begin
// stores it before it picks the variant, so it is current even if building that variant fails.
uint32_t g_last_absent_mask;
uint32_t g_last_absent_offset;
}  // namespace rhi_vk_impl

// --- binding and drawing -----------------------------------------------------------------------

void rhi_backend_cmd_bind_pipeline(uint32_t id) {
    // Pipeline ids count from 1 and the table from 0, so id 1 becomes index 0. An id that fails
    // the check unbinds the current pipeline instead of leaving the old one in place.
    g_vk.bound_pipeline = rhi_pipeline_bind_check(&g_vk.pipelines, &g_shaders, id, nullptr) ? (int32_t)(id - 1) : -1;
}

void rhi_backend_cmd_bind_texture(uint32_t unit, rhi_handle h) {
    rhi_vk_texture* t = texture_lookup(h, "bind_texture");
    if (t && !(t->usage & RHI_USAGE_SAMPLED)) t = nullptr;
    // A unit has one slot for a cube and one for a 2D texture, and unit_image picks by what the
    // shader declares. Binding a cube leaves the 2D slot alone; a handle that cannot be sampled,
    // or 0, clears the 2D slot and leaves the cube slot alone.
    if (t && t->type == RHI_TEXTURE_CUBE)
        g_vk.texcube[unit] = h;
    else
        g_vk.tex2d[unit] = t ? h : 0;
}

namespace {

// Needs bound_pipeline to be 0 or more; with -1 it would index in front of the table, so callers
// test for a bound pipeline first.
const rhi_pipeline_desc* bound_desc(void) { return &g_vk.pipelines.v[g_vk.bound_pipeline]; }

// Returns one bit per stream that an attribute reads. Attributes on bindings 0, 0 and 2 give 1 | 1
// | 4 = 5.
uint32_t pipeline_streams(const rhi_pipeline_desc* p) {
    uint32_t used = 0;
    for (uint32_t i = 0; i < p->attribute_count; i++) used |= 1u << p->attributes[i].binding;
    return used;
}

// The buffer bound on a stream when a draw can read it, else null (absent).
rhi_vk_buffer* stream_buffer(uint32_t s) {
    if (!g_rhi_streams.vb[s]) return nullptr;
    rhi_vk_buffer* b = buffer_lookup(g_rhi_streams.vb[s], "draw");
    // A buffer without storage or without vertex usage counts as absent too; draw_bind_resources
    // then binds zero_vb in its place.
    if (!b || !b->buffer || !(b->vk_usage & VK_BUFFER_USAGE_VERTEX_BUFFER_BIT)) return nullptr;
    return b;
}

// Callback through which rhi_vertex_streams_ok learns the size of a bound buffer. On 0, *size is
// left unwritten.
int vertex_buffer_size(rhi_handle h, const char* op, uint64_t* size) {
    rhi_vk_buffer* b = buffer_lookup(h, op);
    if (!b || !(b->vk_usage & VK_BUFFER_USAGE_VERTEX_BUFFER_BIT)) return 0;
    *size = b->size;
    return 1;
}

int draw_vertex_ranges_ok(const rhi_pipeline_desc* p, uint32_t count, uint32_t first) {
    // Index of the last vertex read, inclusive: first 10 and count 3 give 12. The sum is made in
    // 64 bits so a large first cannot wrap, and a count of 0 is handled apart because count - 1
    // would otherwise underflow.
    uint64_t last = count ? (uint64_t)first + count - 1 : 0;
    return rhi_vertex_streams_ok(p, g_rhi_streams.vb, g_rhi_streams.vb_offset, last, "draw", vertex_buffer_size);
}

// The viewport as Vulkan accepts it: a zero size draws nothing; sizes and
// origins beyond the device's limits are clamped, as OpenGL clamps them.
int viewport_for_draw(VkViewport* v) {
    // Returns before *v is written, so a caller must not use the viewport after a 0.
    if (g_vk.viewport[2] <= 0 || g_vk.viewport[3] <= 0) return 0;
    float w = (float)g_vk.viewport[2], h = (float)g_vk.viewport[3];
    // The size is clamped before the origin because the upper bound test below works with the
    // final width and height.
    if (w > g_vk.max_viewport[0]) w = g_vk.max_viewport[0];
    if (h > g_vk.max_viewport[1]) h = g_vk.max_viewport[1];
    float lo = g_vk.viewport_bounds[0], hi = g_vk.viewport_bounds[1];
    float x = (float)g_vk.viewport[0], y = (float)g_vk.viewport[1];
    if (x < lo) x = lo;
    if (y < lo) y = lo;
    // A viewport that sticks out is moved, not cut: with hi = 100, w = 40 and x = 80 the right
    // edge would be 120, so x becomes 60 and the width stays 40.
    if (x + w > hi) x = hi - w;
    if (y + h > hi) y = hi - h;
    *v = {x, y, w, h, 0.0f, 1.0f};
    return 1;
}

// Checks shared by both draws once their arguments and ranges passed; 0
// drops the draw with its message.
int draw_ready(const char* name) {
    // rhi_backend_cmd_draw_indexed has no test of its own for an unbound pipeline, so this check
    // has to run before anything there calls bound_desc.
    if (!rhi_pipeline_draw_check(&g_vk.pipelines, &g_shaders, &g_vk.bound_pipeline, name, nullptr)) return 0;
    if (!g_vk.in_frame) {
        fprintf(stderr, "rhi: %s: no frame\n", name);
        return 0;
    }
    return 1;
}

// Places block 0 of the bound shader; 0 drops the draw.
int draw_place_params(const char* name, uint64_t* offset) {
    // Must run before draw_begin. A full arena splits the frame, and a pipeline, viewport or
    // scissor recorded earlier would belong to the command buffer that was just closed.
    rhi_vk_shader* s = shader_find(bound_desc()->shader);
    *offset = 0;
    // A shader without parameters succeeds with offset 0; draw_bind_resources then writes no
    // uniform buffer descriptor.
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
    // The result can be ignored: both draw functions have already returned if this same viewport
    // was empty.
    viewport_for_draw(&vp);
    vkCmdSetViewport(g_vk.cmd, 0, 1, &vp);
    // The scissor covers the whole target, which is the colour texture's size inside a pass and
    // the main target's size outside. It is set again for each draw, so a new command buffer needs
    // no special care.
    uint32_t tw = (uint32_t)(g_vk.pass.in_pass ? g_vk.pass.width : g_vk.target_w);
    uint32_t th = (uint32_t)(g_vk.pass.in_pass ? g_vk.pass.height : g_vk.target_h);
    VkRect2D scissor = {{0, 0}, {tw, th}};
    vkCmdSetScissor(g_vk.cmd, 0, 1, &scissor);
    const rhi_pipeline_desc* p = bound_desc();
    uint32_t used = pipeline_streams(p), absent = 0;
    for (uint32_t s = 0; s < RHI_MAX_VERTEX_BINDINGS; s++)
        if ((used & (1u << s)) && !stream_buffer(s)) absent |= 1u << s;
    g_last_absent_mask = absent;
    // Wireframe applies to triangles only. Other topologies keep wire at 0 and so share one
    // variant whether the switch is on or off.
    int wire = g_vk.wireframe && p->topology == RHI_TOPOLOGY_TRIANGLES;
    // Packs three choices into one index: target kind (below 3), wire (0 or 1) and the absent
    // mask. Kind 1 with wireframe and stream 2 absent gives 1 + 3 + 6 * 4 = 28. A further target
    // kind would collide with the wire step unless the factors and the size of the variants table
    // change too.
    uint32_t variant = (uint32_t)g_vk.target_kind + 3 * (uint32_t)wire + 6 * absent;
    rhi_vk_pipeline* rec = &g_vk.vk_pipelines[g_vk.bound_pipeline];
    // Variants are built on first use and kept. A failed build leaves the entry null, so the next
    // draw that needs it tries again.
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
    // With an empty cube slot the 2D slot is tried, but the type test below still rejects a 2D
    // texture for a cube unit, which then gets the black cube.
    rhi_handle h = cube ? (g_vk.texcube[unit] ? g_vk.texcube[unit] : g_vk.tex2d[unit]) : g_vk.tex2d[unit];
    rhi_vk_texture* t = h ? texture_find(h) : nullptr;
    // The layout test keeps a texture that is currently a pass attachment from being sampled: it
    // is in an attachment layout then, so the unit reads the fallback.
    if (t && (t->usage & RHI_USAGE_SAMPLED) && t->sampled_view &&
        t->layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL && (t->type == RHI_TEXTURE_CUBE) == (cube != 0)) {
        texture_touch(t);
        // Sampler ids count from 1, so id 3 is entry 2. An id of 0 or beyond the table takes the
        // fallback sampler.
        out->sampler = t->sampler >= 1 && t->sampler <= g_vk.samplers.count ? g_vk.vk_samplers[t->sampler - 1]
                                                                            : g_vk.fallback_sampler;
        // A depth copy whose format cannot be filtered is read with the nearest
        // sampler (OpenGL filters it; Vulkan forbids a linear sampler there).
        if (t->format == RHI_FORMAT_DEPTH && !g_vk.depth_linear) out->sampler = g_vk.fallback_sampler;
        out->imageView = t->sampled_view;
    } else {
        out->sampler = g_vk.fallback_sampler;
        out->imageView = cube ? g_vk.fallback_cube_view : g_vk.fallback_view;
    }
    // This layout is declared for the fallback images as well, so they must already be in it when
    // a draw is recorded.
    out->imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

void draw_bind_resources(uint32_t absent, uint64_t param_offset) {
    const rhi_pipeline_desc* p = bound_desc();
    rhi_vk_shader* sh = shader_find(p->shader);
    uint32_t used = pipeline_streams(p);
    VkBuffer bufs[RHI_MAX_VERTEX_BINDINGS + 1];
    VkDeviceSize offs[RHI_MAX_VERTEX_BINDINGS + 1];
    for (uint32_t s = 0; s < RHI_MAX_VERTEX_BINDINGS; s++) {
        // Every slot starts with a real buffer because the bind call below covers the whole range
        // at once, and Vulkan does not accept a null buffer there without an extra feature.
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
        // The low 24 bits of the handle select the record. The handle needs no second check, as
        // draw_begin has just passed it through stream_buffer and would have marked the stream
        // absent otherwise.
        rhi_vk_buffer* b = buffer_rec(g_rhi_streams.vb[s] & 0xFFFFFFu);
        g_last_stride[s] = (int32_t)stream_stride(p, s, sh->attribute_count);
        b->in_use = 1;
        bufs[s] = buf_cur(b);
        // The position of the buffer's current contents is added to the caller's offset: contents
        // at 4096 with a stream offset of 256 bind at 4352. Both are looked up for each draw, not
        // remembered from the bind.
        offs[s] = buf_cur_off(b) + g_rhi_streams.vb_offset[s];
    }
    // CONST_BINDING has to equal RHI_MAX_VERTEX_BINDINGS, the one slot the loop above leaves
    // unset. Any other value would overwrite a stream or leave the last entry uninitialised.
    bufs[CONST_BINDING] = g_vk.const_vb;
    offs[CONST_BINDING] = 0;
    vkCmdBindVertexBuffers(g_vk.cmd, 0, RHI_MAX_VERTEX_BINDINGS + 1, bufs, offs);

    VkDescriptorBufferInfo ub = {g_vk.params.buffer, param_offset, sh->block_count ? sh->blocks[0].size : 0};
    VkDescriptorImageInfo images[UNITS];
    // Bit u of cube_mask tells whether the shader samples unit u as a cube; a mask of 4 makes unit
    // 2 the only cube unit.
    for (uint32_t u = 0; u < UNITS; u++) unit_image(u, (sh->cube_mask >> u) & 1, &images[u]);
    VkWriteDescriptorSet w[2] = {vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET),
                                 vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET)};
    // n counts the writes in use. Without a parameter block the sampler write moves down to w[0],
    // and the uniform write, whose range would be 0, is left out.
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
    // Vulkan carries a count beyond one binding on into the following bindings, so images[u] lands
    // in binding u + 1. This holds only while those bindings share descriptor type and shader
    // stages in the set layout.
    w[n].descriptorCount = UNITS;
    w[n].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w[n].pImageInfo = images;
    n++;
    // Push descriptors are recorded into the command buffer itself, so there is no set to allocate
    // or keep alive, and the arrays on the stack need to last only for this call.
    g_vk.push_descriptors(g_vk.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, g_vk.pipeline_layout, 0, n, w);
}

}  // namespace

void rhi_backend_cmd_draw(uint32_t count, uint32_t first) {
    // Tested first because the range check on the next step calls bound_desc, which must not see
    // an index of -1.
    if (g_vk.bound_pipeline < 0) {
        fprintf(stderr, "rhi: draw: no pipeline bound\n");
        return;
    }
    if (!draw_vertex_ranges_ok(bound_desc(), count, first) || !draw_ready("draw")) return;
    VkViewport vp;
    // An empty viewport ends the draw here, before draw_place_params, so it uses no arena space
    // and starts no rendering.
    if (!viewport_for_draw(&vp)) return;
    uint64_t off;
    uint32_t absent;
    // The order is fixed: parameters are placed first since that can split the frame, then
    // draw_begin records into the command buffer that is current, and only then are resources
    // bound.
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
    // Only the start of the buffer's contents goes into the bind. The draw call adds first itself,
    // so first = 6 starts 12 bytes further on with 16-bit indices.
    vkCmdBindIndexBuffer(g_vk.cmd, buf_cur(ib), buf_cur_off(ib), VK_INDEX_TYPE_UINT16);
    vkCmdDrawIndexed(g_vk.cmd, count, 1, first, 0, 0);
}

rhi_result rhi_backend_cmd_set_viewport(int32_t x, int32_t y, int32_t w, int32_t h) {
    // Values are stored as given, even a negative size. viewport_for_draw clamps a copy at draw
    // time, so queries and snapshots return what the caller set.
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

namespace rhi_vk_impl {

// Step 6 of beginning a pass, also run again after a frame split inside it:
// the attachments go to their attachment layouts and rendering starts,
// clearing only on the pass's first start.
int pass_start_rendering(void) {
    rhi_vk_pass* ps = &g_vk.pass;
    rhi_vk_texture* c = texture_find(ps->color);
    rhi_vk_texture* z = ps->depth ? texture_find(ps->depth) : nullptr;
    // Everything that can fail is tested before the first barrier, so a return of 0 leaves the
    // layouts and the rendering flag as they were.
    if (!c || (ps->depth && !z)) return 0;
    texture_touch(c);
    if (z) texture_touch(z);
    VkImageView cv = texture_att_view(c, (uint32_t)ps->face);
    if (!cv || (z && !z->sampled_view)) return 0;
    // The barrier covers all levels and layers although only one face is drawn to, because
    // c->layout is a single value for the whole texture. Moving one face alone would make that
    // value wrong for the others.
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
    // After a frame split started is already 1, so the attachment is loaded; clearing again would
    // wipe what the pass drew before the split. The depth attachment follows the same rule.
    ca.loadOp = ps->clear_color_flag && !ps->started ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    ca.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    memcpy(ca.clearValue.color.float32, ps->clear_color, sizeof(ps->clear_color));
    VkRenderingAttachmentInfo za = vk_struct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    if (z) {
        za.imageView = z->sampled_view;
        za.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        za.loadOp = ps->clear_depth_flag && !ps->started ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
        // Depth is stored, not discarded, because a restart after a split loads it again.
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
    // Set only once rendering has really begun; from here on a restart loads instead of clearing.
    ps->started = 1;
    return 1;
}

void end_pass_if_uses(rhi_handle h) {
    // The extra test of pass.depth keeps a handle of 0 from matching a pass that has no depth
    // texture.
    if (g_vk.pass.in_pass && (g_vk.pass.color == h || (g_vk.pass.depth && g_vk.pass.depth == h)))
        rhi_backend_cmd_end_pass();
}

}  // namespace rhi_vk_impl

rhi_result rhi_backend_cmd_begin_pass(const rhi_pass_desc* d) {
    // Passes do not nest: a second begin is refused and the open pass goes on unchanged.
    if (g_vk.pass.in_pass || !g_vk.in_frame) return RHI_ERR_INVALID;
    rhi_vk_texture* c = texture_lookup(d->color_texture, "begin_pass");
    rhi_vk_texture* z = d->depth_texture ? texture_lookup(d->depth_texture, "begin_pass") : nullptr;
    if (!c || c->format != RHI_FORMAT_RGBA8 || !(c->usage & RHI_USAGE_COLOR_TARGET)) return RHI_ERR_INVALID;
    if (d->depth_texture && (!z || z->format != RHI_FORMAT_D16 || !(z->usage & RHI_USAGE_DEPTH_TARGET)))
        return RHI_ERR_INVALID;
    // A texture with one layer accepts only face 0, one with six layers faces 0 to 5. Depth
    // textures are used through their first layer only.
    if (d->color_face >= c->layers || (z && d->depth_face != 0)) return RHI_ERR_INVALID;
    if (d->color_load > RHI_LOAD_CLEAR || d->depth_load > RHI_LOAD_CLEAR) return RHI_ERR_INVALID;
    // Depth may be larger than colour but not smaller, since the render area is the colour
    // texture's size and must fit inside both attachments.
    if (z && (z->width < c->width || z->height < c->height)) return RHI_ERR_BACKEND;
    if (!ensure_recording()) return RHI_ERR_DEVICE;
    // Vulkan allows no nested rendering, so rendering to the main target has to end before
    // pass_start_rendering records its barriers and begins its own.
    end_rendering_if_active();
    rhi_vk_pass* ps = &g_vk.pass;
    // Also resets started, which is what lets the first start of this pass carry out the requested
    // clears.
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
    // The pass begins with a viewport over the whole colour texture. Ending the pass does not
    // bring the former one back, so a caller that needs it must set it again.
    g_vk.viewport[0] = g_vk.viewport[1] = 0;
    g_vk.viewport[2] = c->width;
    g_vk.viewport[3] = c->height;
    // Rendering starts now, so a requested clear happens even without draws.
    if (!pass_start_rendering()) {
        // Without this reset later draws would still count as inside a pass and would pick a
        // pipeline variant for the wrong target.
        memset(ps, 0, sizeof(*ps));
        g_vk.target_kind = TARGET_MAIN;
        return RHI_ERR_DEVICE;
    }
    return RHI_OK;
}

void rhi_backend_cmd_end_pass(void) {
    rhi_vk_pass* ps = &g_vk.pass;
    // Does nothing outside a pass, so rhi_backend_cmd_restore_state can call it without asking
    // first.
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
        // The layout stays the same; the barrier only makes later depth tests on this texture wait
        // for the depth writes of this pass.
        if (z)
            image_barrier(g_vk.cmd, z->image, VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1, z->layout, z->layout, DS_RW, DS_RW,
                          FRAG_TESTS, FRAG_TESTS);
    }
    // Runs even when no recording could be had, so a failure cannot leave the backend stuck inside
    // the pass.
    memset(ps, 0, sizeof(*ps));
    g_vk.target_kind = TARGET_MAIN;
}

rhi_result rhi_backend_cmd_copy_main_to_texture(rhi_handle h, int32_t x, int32_t y, int32_t w, int32_t hh) {
    rhi_vk_texture* t = texture_lookup(h, "copy_main_to_texture");
    if (!t || t->type != RHI_TEXTURE_2D || !(t->usage & RHI_USAGE_COPY_DST)) return RHI_ERR_INVALID;
    if (t->format != RHI_FORMAT_RGBA8 && t->format != RHI_FORMAT_DEPTH) return RHI_ERR_INVALID;
    if (w <= 0 || hh <= 0 || x < 0 || y < 0 || g_vk.pass.in_pass || !g_vk.in_frame) return RHI_ERR_INVALID;
    // Summed in 64 bits: x = 2147483647 with w = 1 gives 2147483648 and is refused, where 32 bits
    // would overflow.
    int64_t x1 = (int64_t)x + w, y1 = (int64_t)y + hh;
    if (x1 > INT32_MAX || y1 > INT32_MAX || x1 > g_vk.target_w || y1 > g_vk.target_h) return RHI_ERR_INVALID;
    if (!ensure_recording()) return RHI_ERR_DEVICE;
    if (w != t->width || hh != t->height) {
        // The texture takes on the size of the copied area. New storage is made in a copy of the
        // record, so if that fails the texture keeps its old storage and size. The old storage
        // must be released before the record is overwritten, as its objects are known only from
        // there.
        rhi_vk_texture n = *t;
        n.width = w;
        n.height = hh;
        n.mips = t->format == RHI_FORMAT_RGBA8 ? full_mip_count(w, hh) : 1;
        if (texture_make_storage(&n) != RHI_OK) return RHI_ERR_BACKEND;
        texture_release_storage(t, 1);
        *t = n;
    }
    // Vulkan forbids image copies and these layout changes while rendering is active; a later draw
    // starts it again through ensure_rendering.
    end_rendering_if_active();
    texture_touch(t);
    VkCommandBuffer cb = g_vk.cmd;
    int depth = t->format == RHI_FORMAT_DEPTH;
    VkImage src = depth ? g_vk.depth_image : g_vk.color_image;
    if (depth) {
        // Both aspects are named because the layout of a combined depth and stencil image normally
        // has to change for the two together. The copy region below still takes only depth.
        image_barrier(cb, g_vk.depth_image, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1,
                      g_vk.depth_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT | DS_RW,
                      VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT | FRAG_TESTS,
                      VK_PIPELINE_STAGE_TRANSFER_BIT);
        g_vk.depth_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    } else {
        main_color_to_transfer_src();
    }
    // Starting from the undefined layout drops the old contents, which is fine because the sizes
    // match by now and the copy fills level 0 completely.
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
    // Shader reads are added only for textures that can be sampled; others are made ready just for
    // later transfers.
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
// Byte offsets in the snapshot: four viewport values take bytes 8 to 23, and seven texture handles
// from byte 24 end at 24 + 7 * 4 = 52. Moving one changes how existing snapshots are read.
enum { SNAP_MAGIC = 0, SNAP_PIPELINE = 4, SNAP_VIEWPORT = 8, SNAP_UNITS = 24, SNAP_BYTES = 52 };

uint32_t snap_u32(const rhi_state_snapshot* s, size_t off) {
    uint32_t v;
    memcpy(&v, s->bytes + off, 4);
    return v;
}
void snap_put(rhi_state_snapshot* s, size_t off, uint32_t v) { memcpy(s->bytes + off, &v, 4); }
}  // namespace

void rhi_backend_cmd_save_state(rhi_state_snapshot* s) {
    // Clears the bytes beyond the fields too, so equal states give equal snapshots.
    memset(s->bytes, 0, sizeof(s->bytes));
    snap_put(s, SNAP_MAGIC, SNAPSHOT_MAGIC);
    // An unbound pipeline, -1, is stored as 0xFFFFFFFF and turns back into -1 through the cast on
    // restore.
    snap_put(s, SNAP_PIPELINE, (uint32_t)g_vk.bound_pipeline);
    for (int i = 0; i < 4; i++) snap_put(s, SNAP_VIEWPORT + 4 * (size_t)i, (uint32_t)g_vk.viewport[i]);
    for (uint32_t u = 0; u < UNITS; u++) snap_put(s, SNAP_UNITS + 4 * (size_t)u, g_vk.tex2d[u]);
}

void rhi_backend_cmd_restore_state(const rhi_state_snapshot* s) {
    // A snapshot without the magic value changes nothing, not even an open pass.
    if (snap_u32(s, SNAP_MAGIC) != SNAPSHOT_MAGIC) return;
    rhi_backend_cmd_end_pass();
    // An index from another device's table (or a damaged snapshot) binds nothing.
    int32_t p = (int32_t)snap_u32(s, SNAP_PIPELINE);
    g_vk.bound_pipeline = p >= 0 && (uint32_t)p < g_vk.pipelines.count ? p : -1;
    for (int i = 0; i < 4; i++) g_vk.viewport[i] = (int32_t)snap_u32(s, SNAP_VIEWPORT + 4 * (size_t)i);
    // Handles are put back unchecked. unit_image looks them up at draw time, so one whose texture
    // is gone reads the fallback.
    for (uint32_t u = 0; u < UNITS; u++) g_vk.tex2d[u] = snap_u32(s, SNAP_UNITS + 4 * (size_t)u);
}

void rhi_backend_state_set_texture(rhi_state_snapshot* s, uint32_t unit, rhi_handle h) {
    rhi_vk_texture* t = texture_lookup(h, "state_set_texture");
    if (!s || unit >= UNITS || snap_u32(s, SNAP_MAGIC) != SNAPSHOT_MAGIC) return;
    // The snapshot has fields for 2D textures only, so a cube leaves it unchanged, while a handle
    // that is not found stores 0 and clears the unit.
    if (t && t->type == RHI_TEXTURE_CUBE) return;
    snap_put(s, SNAP_UNITS + 4 * (size_t)unit, t ? h : 0);
}

// --- GPU timers ---------------------------------------------------------------------------------

namespace {
int timer_slot(rhi_handle h) {
    // A handle holds the slot number plus 1 in its low 24 bits and the slot's generation in the
    // top 8: 0x02000003 is slot 2, generation 2. The handle 0 therefore names no timer.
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
        // The serial stays: the slot's queries may still be written by the
        // pending recording, and a begin must split the frame before it
        // resets them.
        return (i + 1) | ((uint32_t)t.gen << 24);
    }
    fprintf(stderr, "rhi: timer_create: out of timers\n");
    return 0;
}

void rhi_backend_timer_destroy(rhi_handle h) {
    int i = timer_slot(h);
    if (i < 0) return;
    rhi_vk_timer& t = g_vk.timers[i];
    // Destroying the running timer frees the single running place, so another timer can begin
    // without an end call.
    if (g_vk.running_timer == i) g_vk.running_timer = -1;
    t.live = 0;
    // The generation has 8 bits. One more step from 255 would wrap to 0 and let a very old handle
    // match again, so the slot is given up for good.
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
    // One timer runs at a time; a begin while another is running is refused.
    if (i < 0 || g_vk.running_timer >= 0 || !g_vk.in_frame) return RHI_ERR_INVALID;
    rhi_vk_timer& t = g_vk.timers[i];
    // Its queries may not be reset on the host while an unsubmitted recording writes them.
    if (g_vk.recording && t.serial == pending_serial() && !frame_split()) return RHI_ERR_DEVICE;
    if (!ensure_recording()) return RHI_ERR_DEVICE;
    // Slot i owns queries 2i and 2i + 1, so slot 3 uses 6 for the start and 7 for the end. This
    // reset acts at once on the host, not in command order, hence the split above.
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
    // The serial is taken anew because a frame split may have put the end into a later submission
    // than the start, and a read has to wait for the later one.
    g_vk.timers[i].serial = pending_serial();
    g_vk.running_timer = -1;
    return RHI_OK;
}

int rhi_backend_timer_read(rhi_handle h, uint64_t* ns) {
    int i = timer_slot(h);
    if (i < 0) return 0;
    rhi_vk_timer& t = g_vk.timers[i];
    // Reading does not block: it gives 0 while the timer has not ended or its end is still in the
    // unsubmitted recording.
    if (t.state != TIMER_ENDED || (g_vk.recording && t.serial == pending_serial())) return 0;
    uint64_t r[4] = {0, 0, 0, 0};  // start, its availability, end, its availability
    VkResult res =
        vkGetQueryPoolResults(g_vk.device, g_vk.query_pool, 2 * (uint32_t)i, 2, sizeof(r), r, 2 * sizeof(uint64_t),
                              VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
    // A not-ready result is let through because the availability words decide; both must be
    // non-zero before the times are used.
    if ((res != VK_SUCCESS && res != VK_NOT_READY) || !r[1] || !r[3]) return 0;
    // Only the valid bits of the counter count, and the mask makes a wrap harmless: with 8 bits,
    // start 250 and end 4 give (4 - 250) & 255 = 10 ticks. The case above 63 avoids a shift by 64,
    // which is undefined.
    uint64_t mask = g_vk.timestamp_bits > 63 ? UINT64_MAX : (((uint64_t)1 << g_vk.timestamp_bits) - 1);
    uint64_t ticks = (r[2] - r[0]) & mask;
    *ns = (uint64_t)((double)ticks * g_vk.timestamp_period);
    return 1;
}

// --- test hooks ----------------------------------------------------------------------------------

namespace {
// Replacing an arena at once is safe only while nothing recorded reads it.
int force_arena(rhi_vk_arena* a, uint64_t size, int stream) {
    // Outside a frame the head is not looked at; inside one, any data already placed refuses the
    // change.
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
    // This barrier covers only what came before the first clear.
    image_barrier(g_vk.cmd, g_vk.color_image, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1, g_vk.color_layout,
                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, TRANSFER_RW, VK_ACCESS_TRANSFER_WRITE_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkImageSubresourceRange r = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkClearColorValue red = {{1.0f, 0.0f, 0.0f, 1.0f}}, blue = {{0.0f, 0.0f, 1.0f, 1.0f}};
    vkCmdClearColorImage(g_vk.cmd, g_vk.color_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &red, 1, &r);
    // Writes the same image as the clear above with nothing to order the two, which is the hazard
    // the hook is for. A barrier added between them would defeat the test.
    vkCmdClearColorImage(g_vk.cmd, g_vk.color_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &blue, 1, &r);
    // The recorded layout has to follow the image, since the next barrier on it starts from this
    // value.
    g_vk.color_layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    return 1;
}

int32_t rhi_vk_test_last_stride(uint32_t stream) {
    return stream < RHI_MAX_VERTEX_BINDINGS ? g_last_stride[stream] : -1;
}

uint32_t rhi_vk_test_last_absent_offset(void) { return g_last_absent_offset; }

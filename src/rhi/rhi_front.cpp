// The front of the rendering interface: the argument checks every backend
// makes alike, with their messages, before the backend's own entry does its
// API's work (rhi_backend.h). Checks whose order or presence differ between
// the backends stay in them. Built into each backend's library.
#include "rhi/rhi.h"

#include <cstdio>

#include "rhi/rhi_backend.h"
#include "rhi/rhi_common.h"

// Public calls land here and go on to the rhi_backend_ functions, in several cases after null,
// empty or out-of-range arguments have been turned away. Vertex and index bindings take another
// path: they are only stored in g_rhi_streams, which the backend reads when a draw arrives, so
// streams must be bound before the draw that uses them. Some optional outputs are replaced by
// locals, which lets the backend write through its pointers without testing them. The capabilities
// the backend reports decide whether wireframe and timer creation go any further.
rhi_streams g_rhi_streams;

// --- device and frames ---------------------------------------------------------

rhi_result rhi_prepare_window(uint32_t backend) { return rhi_backend_prepare_window(backend); }

uint32_t rhi_window_flags(uint32_t backend) { return rhi_backend_window_flags(backend); }

rhi_result rhi_device_create(const rhi_device_desc* desc) {
    if (!desc || !desc->window) return RHI_ERR_INVALID;
    return rhi_backend_device_create(desc);
}

void rhi_device_destroy(void) { rhi_backend_device_destroy(); }

void rhi_drawable_size(int* width, int* height) {
    // The locals start at 0 because the OpenGL backend leaves them untouched when it has no
    // device; the caller then gets 0 x 0. Either pointer may be null when only one size is wanted.
    int w = 0, h = 0;
    rhi_backend_drawable_size(&w, &h);
    if (width) *width = w;
    if (height) *height = h;
}

const rhi_device_caps* rhi_caps(void) { return rhi_backend_caps(); }

rhi_result rhi_frame_begin(rhi_frame_info* info) {
    // The backend fills the frame information without testing the pointer, so a caller that passes
    // null gets a throwaway record; the frame still begins.
    rhi_frame_info unused;
    return rhi_backend_frame_begin(info ? info : &unused);
}

rhi_result rhi_frame_end(void) { return rhi_backend_frame_end(); }

rhi_result rhi_read_pixels(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format, void* dst,
                           uint64_t row_pitch) {
    int32_t frame_w = 0, frame_h = 0;
    uint64_t pitch = 0;
    // Outside a frame there is nothing to read. The same call also delivers the frame's size,
    // which the check of the rectangle needs, so it has to come first.
    if (!rhi_backend_frame_readable(&frame_w, &frame_h)) return RHI_ERR_INVALID;
    if (rhi_read_pixels_check(x, y, width, height, format, dst, row_pitch, frame_w, frame_h, &pitch) != RHI_OK)
        return RHI_ERR_INVALID;
    // The backend gets pitch, the row distance settled by the check, and not the caller's
    // row_pitch.
    return rhi_backend_read_pixels(x, y, width, height, format, dst, pitch);
}

// --- buffers -------------------------------------------------------------------

rhi_handle rhi_buffer_create(const rhi_buffer_desc* desc) {
    if (!rhi_buffer_desc_ok(desc)) {
        fprintf(stderr, "rhi: buffer_create: invalid description\n");
        return 0;
    }
    return rhi_backend_buffer_create(desc);
}

rhi_result rhi_buffer_update(rhi_handle buffer, uint64_t offset, uint64_t size, const void* data) {
    return rhi_backend_buffer_update(buffer, offset, size, data);
}

rhi_result rhi_buffer_replace(rhi_handle buffer, uint64_t size, const void* data) {
    return rhi_backend_buffer_replace(buffer, size, data);
}

void rhi_buffer_destroy(rhi_handle buffer) { rhi_backend_buffer_destroy(buffer); }

// --- textures ------------------------------------------------------------------

rhi_handle rhi_texture_create(const rhi_texture_desc* desc) {
    if (!rhi_texture_desc_ok(desc)) {
        fprintf(stderr, "rhi: texture_create: invalid description\n");
        return 0;
    }
    return rhi_backend_texture_create(desc);
}

rhi_result rhi_texture_upload(rhi_handle texture, uint32_t face, uint32_t level, const void* data, uint64_t size) {
    return rhi_backend_texture_upload(texture, face, level, data, size);
}

rhi_result rhi_texture_generate_mips(rhi_handle texture) { return rhi_backend_texture_generate_mips(texture); }

void rhi_texture_destroy(rhi_handle texture) { rhi_backend_texture_destroy(texture); }

int rhi_texture_is_live(rhi_handle texture) { return rhi_backend_texture_is_live(texture); }

uint32_t rhi_texture_native_id(rhi_handle texture) { return rhi_backend_texture_native_id(texture); }

// --- samplers ------------------------------------------------------------------

uint32_t rhi_sampler_create(const rhi_sampler_config* config) { return rhi_backend_sampler_create(config); }

const rhi_sampler_config* rhi_sampler_desc(uint32_t id) { return rhi_backend_sampler_desc(id); }

rhi_result rhi_texture_set_sampler(rhi_handle texture, uint32_t id) {
    return rhi_backend_texture_set_sampler(texture, id);
}

uint32_t rhi_texture_sampler(rhi_handle texture) { return rhi_backend_texture_sampler(texture); }

// --- shaders -------------------------------------------------------------------

rhi_handle rhi_shader_create(const rhi_shader_desc* desc) {
    if (!rhi_shader_desc_ok(desc)) {
        fprintf(stderr, "rhi: shader_create: invalid description\n");
        return 0;
    }
    // Compile and link messages print the label with %s, so a null one is replaced before it
    // reaches them.
    return rhi_backend_shader_create(desc, desc->label ? desc->label : "unnamed");
}

void rhi_shader_destroy(rhi_handle shader) { rhi_backend_shader_destroy(shader); }

void* rhi_shader_params(rhi_handle shader, uint32_t block) { return rhi_backend_shader_params(shader, block); }

uint32_t rhi_shader_native_program(rhi_handle shader) { return rhi_backend_shader_native_program(shader); }

// --- pipelines -----------------------------------------------------------------

uint32_t rhi_pipeline_create(const rhi_pipeline_desc* desc) { return rhi_backend_pipeline_create(desc); }

// --- drawing commands ----------------------------------------------------------

rhi_result rhi_cmd_clear_main(const float color[4], float depth) {
    if (!color) return RHI_ERR_INVALID;
    return rhi_backend_cmd_clear_main(color, depth);
}

void rhi_cmd_bind_pipeline(uint32_t id) { rhi_backend_cmd_bind_pipeline(id); }

void rhi_cmd_bind_vertex_buffer(uint32_t slot, rhi_handle buffer, uint32_t offset) {
    // An out-of-range slot is dropped without a message, which keeps the writes inside the arrays.
    // The handle is stored unchecked: a stale one shows up at a draw that uses the stream. Handle
    // 0 leaves the stream without a buffer.
    if (slot >= RHI_MAX_VERTEX_BINDINGS) return;
    g_rhi_streams.vb[slot] = buffer;
    g_rhi_streams.vb_offset[slot] = offset;
}

// Liveness, buffer kind and index range are tested later, by the indexed draw.
void rhi_cmd_bind_index_buffer(rhi_handle buffer) { g_rhi_streams.ib = buffer; }

// Replaces streams 0 to 2 and the index buffer together. Streams from 3 upwards keep their earlier
// bindings, so a pipeline that reads them still gets the old buffers.
void rhi_cmd_bind_mesh(rhi_handle stream0, rhi_handle stream1, rhi_handle stream2, rhi_handle index) {
    static_assert(RHI_MAX_VERTEX_BINDINGS > 2, "three streams");
    g_rhi_streams.vb[0] = stream0;
    g_rhi_streams.vb[1] = stream1;
    g_rhi_streams.vb[2] = stream2;
    // Offsets left by rhi_cmd_bind_vertex_buffer would otherwise shift the mesh: a leftover 96
    // would start its stream at byte 96.
    g_rhi_streams.vb_offset[0] = g_rhi_streams.vb_offset[1] = g_rhi_streams.vb_offset[2] = 0;
    g_rhi_streams.ib = index;
}

void rhi_cmd_bind_texture(uint32_t unit, rhi_handle texture) {
    // Unit 7 is the backends' own.
    if (unit > 6) {
        fprintf(stderr, "rhi: bind_texture: slot %u out of range\n", unit);
        return;
    }
    rhi_backend_cmd_bind_texture(unit, texture);
}

void rhi_cmd_draw(uint32_t vertex_count, uint32_t first_vertex) {
    // An empty draw ends here silently. It must not go on, because the OpenGL backend computes the
    // last vertex as first + count - 1, which for 0 and 0 wraps to the largest 64-bit value.
    if (vertex_count == 0) return;
    // GL takes both numbers as signed 32-bit integers, so a value such as 0x80000000 would turn
    // negative in the cast.
    if (!rhi_draw_args_ok(vertex_count, first_vertex)) {
        fprintf(stderr, "rhi: draw: invalid vertex count or first vertex\n");
        return;
    }
    rhi_backend_cmd_draw(vertex_count, first_vertex);
}

void rhi_cmd_draw_indexed(uint32_t index_count, uint32_t first_index) {
    if (index_count == 0) return;
    rhi_backend_cmd_draw_indexed(index_count, first_index);
}

rhi_result rhi_cmd_set_viewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    // A size of zero passes, and x and y may be negative; GL itself rejects a negative width or
    // height.
    if (width < 0 || height < 0) return RHI_ERR_INVALID;
    return rhi_backend_cmd_set_viewport(x, y, width, height);
}

void rhi_viewport(int32_t out[4]) {
    if (out) rhi_backend_viewport(out);
}

rhi_result rhi_cmd_set_wireframe(int on) {
    // The OpenGL backend's capabilities are all zero until a device exists, so this test also
    // stops the call when there is no context to receive it.
    if (!rhi_backend_caps()->wireframe) return RHI_ERR_BACKEND;
    return rhi_backend_cmd_set_wireframe(on);
}

// --- passes and copies ---------------------------------------------------------

rhi_result rhi_cmd_begin_pass(const rhi_pass_desc* desc) {
    if (!desc) return RHI_ERR_INVALID;
    return rhi_backend_cmd_begin_pass(desc);
}

void rhi_cmd_end_pass(void) { rhi_backend_cmd_end_pass(); }

rhi_result rhi_cmd_copy_main_to_texture(rhi_handle texture, int32_t x, int32_t y, int32_t width, int32_t height) {
    return rhi_backend_cmd_copy_main_to_texture(texture, x, y, width, height);
}

// --- state snapshots -----------------------------------------------------------

void rhi_cmd_save_state(rhi_state_snapshot* snapshot) {
    if (snapshot) rhi_backend_cmd_save_state(snapshot);
}

void rhi_cmd_restore_state(const rhi_state_snapshot* snapshot) {
    // All zero: never saved, so there is nothing to go back to.
    if (!snapshot || rhi_snapshot_is_zero(snapshot)) return;
    rhi_backend_cmd_restore_state(snapshot);
}

void rhi_state_set_texture(rhi_state_snapshot* snapshot, uint32_t unit, rhi_handle texture) {
    rhi_backend_state_set_texture(snapshot, unit, texture);
}

// --- GPU timers ----------------------------------------------------------------

rhi_handle rhi_timer_create(void) {
    // The OpenGL backend creates timers through function pointers that are null without driver
    // support; this capability is the guard for them.
    if (!rhi_backend_caps()->gpu_timer) return 0;
    return rhi_backend_timer_create();
}

void rhi_timer_destroy(rhi_handle timer) { rhi_backend_timer_destroy(timer); }

rhi_result rhi_cmd_timer_begin(rhi_handle timer) { return rhi_backend_cmd_timer_begin(timer); }

rhi_result rhi_cmd_timer_end(void) { return rhi_backend_cmd_timer_end(); }

int rhi_timer_read(rhi_handle timer, uint64_t* ns) {
    // A result of 0 also covers a time that has not arrived yet, and the OpenGL backend then
    // leaves ns unwritten.
    if (!ns) return 0;
    return rhi_backend_timer_read(timer, ns);
}

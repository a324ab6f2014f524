// The backend's side of the rendering interface. The front (rhi_front.cpp)
// makes the argument checks every backend shares, with their messages, and
// then calls the entry of the same name here; each backend (OpenGL, recorder,
// Vulkan) implements every entry, and the front is built into each
// backend's library, so a program links exactly one of each.
//
// An entry sees only calls that passed the front's checks; what the front
// checks is said per entry. Inside a backend, calls to its own interface
// functions go to these entries.
#pragma once
#include <cstdint>

#include "rhi/rhi.h"

// Device and frames.
rhi_result rhi_backend_prepare_window(uint32_t backend);
uint32_t rhi_backend_window_flags(uint32_t backend);
// desc and desc->window are set.
rhi_result rhi_backend_device_create(const rhi_device_desc* desc);
void rhi_backend_device_destroy(void);
// Both point to zeros; they are left so without a device.
void rhi_backend_drawable_size(int* width, int* height);
const rhi_device_caps* rhi_backend_caps(void);
// info is set; it is written only on success.
rhi_result rhi_backend_frame_begin(rhi_frame_info* info);
rhi_result rhi_backend_frame_end(void);
// 1 when the main frame can be read back now, with its size set either way.
int rhi_backend_frame_readable(int32_t* width, int32_t* height);
// The arguments passed rhi_read_pixels_check against that frame; pitch is
// the row pitch it gave.
rhi_result rhi_backend_read_pixels(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format, void* dst,
                                   uint64_t pitch);

// Buffers. buffer_create: the description passed rhi_buffer_desc_ok.
rhi_handle rhi_backend_buffer_create(const rhi_buffer_desc* desc);
rhi_result rhi_backend_buffer_update(rhi_handle buffer, uint64_t offset, uint64_t size, const void* data);
rhi_result rhi_backend_buffer_replace(rhi_handle buffer, uint64_t size, const void* data);
void rhi_backend_buffer_destroy(rhi_handle buffer);

// Textures. texture_create: the description passed rhi_texture_desc_ok.
rhi_handle rhi_backend_texture_create(const rhi_texture_desc* desc);
rhi_result rhi_backend_texture_upload(rhi_handle texture, uint32_t face, uint32_t level, const void* data,
                                      uint64_t size);
rhi_result rhi_backend_texture_generate_mips(rhi_handle texture);
void rhi_backend_texture_destroy(rhi_handle texture);
int rhi_backend_texture_is_live(rhi_handle texture);
uint32_t rhi_backend_texture_native_id(rhi_handle texture);

// Samplers.
uint32_t rhi_backend_sampler_create(const rhi_sampler_config* config);
const rhi_sampler_config* rhi_backend_sampler_desc(uint32_t id);
rhi_result rhi_backend_texture_set_sampler(rhi_handle texture, uint32_t id);
uint32_t rhi_backend_texture_sampler(rhi_handle texture);

// Shaders. shader_create: the description passed rhi_shader_desc_ok; label
// is its label, or "unnamed" without one.
rhi_handle rhi_backend_shader_create(const rhi_shader_desc* desc, const char* label);
void rhi_backend_shader_destroy(rhi_handle shader);
void* rhi_backend_shader_params(rhi_handle shader, uint32_t block);
uint32_t rhi_backend_shader_native_program(rhi_handle shader);

// Pipelines.
uint32_t rhi_backend_pipeline_create(const rhi_pipeline_desc* desc);

// The vertex and index buffers bound for the draws, as the bind commands
// left them: the front keeps them, the backends read them when they draw
// and clear them where their own command state starts again.
struct rhi_streams {
    rhi_handle vb[RHI_MAX_VERTEX_BINDINGS];
    uint32_t vb_offset[RHI_MAX_VERTEX_BINDINGS];
    rhi_handle ib;
};
extern rhi_streams g_rhi_streams;

// Drawing commands. clear_main: color is set. bind_texture: unit is 0 to 6.
// draw: count is not 0 and passed rhi_draw_args_ok with first.
// draw_indexed: count is not 0. set_viewport: width and height are not
// negative. viewport: out is set. set_wireframe: the device can draw
// wireframe.
rhi_result rhi_backend_cmd_clear_main(const float color[4], float depth);
void rhi_backend_cmd_bind_pipeline(uint32_t id);
void rhi_backend_cmd_bind_texture(uint32_t unit, rhi_handle texture);
void rhi_backend_cmd_draw(uint32_t vertex_count, uint32_t first_vertex);
void rhi_backend_cmd_draw_indexed(uint32_t index_count, uint32_t first_index);
rhi_result rhi_backend_cmd_set_viewport(int32_t x, int32_t y, int32_t width, int32_t height);
void rhi_backend_viewport(int32_t out[4]);
rhi_result rhi_backend_cmd_set_wireframe(int on);

// Passes and copies. begin_pass: desc is set.
rhi_result rhi_backend_cmd_begin_pass(const rhi_pass_desc* desc);
void rhi_backend_cmd_end_pass(void);
rhi_result rhi_backend_cmd_copy_main_to_texture(rhi_handle texture, int32_t x, int32_t y, int32_t width,
                                                int32_t height);

// State snapshots. save_state: snapshot is set. restore_state: snapshot is
// set and not all zero.
void rhi_backend_cmd_save_state(rhi_state_snapshot* snapshot);
void rhi_backend_cmd_restore_state(const rhi_state_snapshot* snapshot);
void rhi_backend_state_set_texture(rhi_state_snapshot* snapshot, uint32_t unit, rhi_handle texture);

// GPU timers. timer_create: the device has GPU timers. timer_read: ns is set.
rhi_handle rhi_backend_timer_create(void);
void rhi_backend_timer_destroy(rhi_handle timer);
rhi_result rhi_backend_cmd_timer_begin(rhi_handle timer);
rhi_result rhi_backend_cmd_timer_end(void);
int rhi_backend_timer_read(rhi_handle timer, uint64_t* ns);

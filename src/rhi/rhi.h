// The rendering interface: the one door through which the engine draws.
// Exactly one backend implements these functions in a program (OpenGL in
// tarvex, Vulkan in tarvex-vk and glasswake, the recorder in tests).
// Every call comes from the main thread; nothing here is thread-safe.
#pragma once
#include <cstddef>
#include <cstdint>

struct SDL_Window;

typedef uint32_t rhi_handle;  // buffers, textures, shaders, timers: slot+1 | generation << 24
typedef int rhi_result;

enum {
    RHI_OK = 0,
    RHI_ERR_BACKEND = -1,
    RHI_ERR_INVALID = -2,
    RHI_ERR_OUT_OF_MEMORY = -3,
    RHI_ERR_DEVICE = -4,
};

// The enumerations have a fixed 32-bit type, so a record field holds any
// value a caller writes (validation refuses the ones not listed) and the
// records keep their sizes.
enum rhi_backend : uint32_t { RHI_BACKEND_DEFAULT = 0, RHI_BACKEND_GL = 1, RHI_BACKEND_VULKAN = 3 };
enum rhi_buffer_kind : uint32_t { RHI_BUFFER_VERTEX = 1, RHI_BUFFER_INDEX = 2 };
enum rhi_buffer_usage : uint32_t { RHI_BUFFER_STATIC = 0, RHI_BUFFER_STREAM = 1 };
enum rhi_texture_type : uint32_t { RHI_TEXTURE_2D = 0, RHI_TEXTURE_CUBE = 1 };
enum rhi_format : uint32_t {
    RHI_FORMAT_RGB8 = 1,
    RHI_FORMAT_RGBA8 = 2,
    RHI_FORMAT_BC1 = 3,
    RHI_FORMAT_BC2 = 4,
    RHI_FORMAT_BC3 = 5,
    RHI_FORMAT_D16 = 6,
    RHI_FORMAT_DEPTH = 7,
};
enum rhi_usage : uint32_t {  // a bit set
    RHI_USAGE_SAMPLED = 1,
    RHI_USAGE_COLOR_TARGET = 2,
    RHI_USAGE_DEPTH_TARGET = 4,
    RHI_USAGE_COPY_DST = 8,
};
constexpr rhi_usage operator|(rhi_usage a, rhi_usage b) { return rhi_usage(uint32_t(a) | uint32_t(b)); }
enum rhi_vertex_format : uint32_t {
    RHI_VERTEX_FLOAT2 = 1,
    RHI_VERTEX_FLOAT3 = 2,
    RHI_VERTEX_FLOAT4 = 3,
    RHI_VERTEX_UBYTE4 = 4,
    RHI_VERTEX_FLOAT = 5,
};
enum rhi_filter : uint32_t { RHI_FILTER_NEAREST = 0, RHI_FILTER_LINEAR = 1 };
enum rhi_mip_mode : uint32_t { RHI_MIP_NONE = 0, RHI_MIP_NEAREST = 1, RHI_MIP_LINEAR = 2 };
enum rhi_wrap : uint32_t { RHI_WRAP_REPEAT = 0, RHI_WRAP_CLAMP = 1 };
enum rhi_topology : uint32_t { RHI_TOPOLOGY_TRIANGLES = 0, RHI_TOPOLOGY_LINES = 1 };
enum rhi_cull : uint32_t { RHI_CULL_NONE = 0, RHI_CULL_BACK = 1, RHI_CULL_FRONT = 2 };
enum rhi_compare : uint32_t {
    RHI_COMPARE_NEVER = 0,
    RHI_COMPARE_LESS = 1,
    RHI_COMPARE_EQUAL = 2,
    RHI_COMPARE_LEQUAL = 3,
    RHI_COMPARE_GREATER = 4,
    RHI_COMPARE_NOTEQUAL = 5,
    RHI_COMPARE_GEQUAL = 6,
    RHI_COMPARE_ALWAYS = 7,
};
enum rhi_blend_factor : uint32_t {
    RHI_BLEND_ZERO = 0,
    RHI_BLEND_ONE = 1,
    RHI_BLEND_SRC_ALPHA = 2,
    RHI_BLEND_ONE_MINUS_SRC_ALPHA = 3,
    RHI_BLEND_DST_ALPHA = 4,
    RHI_BLEND_ONE_MINUS_DST_ALPHA = 5,
    RHI_BLEND_SRC_COLOR = 6,
    RHI_BLEND_ONE_MINUS_SRC_COLOR = 7,
    RHI_BLEND_DST_COLOR = 8,
    RHI_BLEND_ONE_MINUS_DST_COLOR = 9,
};
enum rhi_stencil_op : uint32_t {
    RHI_STENCIL_KEEP = 0,
    RHI_STENCIL_ZERO = 1,
    RHI_STENCIL_REPLACE = 2,
    RHI_STENCIL_INCR = 3,
    RHI_STENCIL_DECR = 4,
    RHI_STENCIL_INVERT = 5,
};
enum rhi_param_type : uint32_t {
    RHI_PARAM_FLOAT = 1,
    RHI_PARAM_VEC2 = 2,
    RHI_PARAM_VEC3 = 3,
    RHI_PARAM_VEC4 = 4,
    RHI_PARAM_MAT4 = 5,
    RHI_PARAM_INT = 6,
};
enum rhi_load_op : uint32_t { RHI_LOAD_KEEP = 0, RHI_LOAD_CLEAR = 1 };

enum { RHI_MAX_VERTEX_ATTRS = 8, RHI_MAX_VERTEX_BINDINGS = 4, RHI_MAX_PARAM_BLOCKS = 4 };

struct rhi_device_desc {
    rhi_backend backend;
    uint32_t flags;  // bit 0: vertical sync
    SDL_Window* window;
};

struct rhi_device_caps {
    int32_t backend;
    int32_t max_viewport_w;
    int32_t max_viewport_h;
    float max_anisotropy;
    uint8_t bc1;
    uint8_t bc2;
    uint8_t bc3;
    uint8_t wireframe;
    uint8_t gpu_timer;
    int32_t max_texture_size;
};

struct rhi_frame_info {
    int32_t width;
    int32_t height;
    uint64_t frame_index;
};

struct rhi_buffer_desc {
    rhi_buffer_kind kind;
    rhi_buffer_usage usage;
    uint64_t size;
    const void* data;
};

struct rhi_texture_desc {
    rhi_texture_type type;
    rhi_format format;
    int32_t width;
    int32_t height;
    rhi_usage usage;
};

struct rhi_sampler_config {
    rhi_filter min_filter;
    rhi_filter mag_filter;
    rhi_mip_mode mip_mode;
    rhi_wrap wrap_u;
    rhi_wrap wrap_v;
    float max_anisotropy;
};

struct rhi_param_field {
    const char* name;
    rhi_param_type type;
    uint32_t offset;
    uint32_t count;
};

// Not copied by the interface: must outlive every shader created with it.
struct rhi_param_layout {
    const rhi_param_field* fields;
    uint32_t field_count;
    uint32_t size;
    const char* name;
};

struct rhi_shader_desc {
    const char* vertex_source;
    const char* fragment_source;
    const char* const* attribute_names;
    uint32_t attribute_count;
    const char* label;
    const rhi_param_layout* const* param_layouts;
    uint32_t param_block_count;
};

struct rhi_vertex_attr {
    uint32_t location;
    uint32_t binding;
    uint32_t offset;
    rhi_vertex_format format;
};

struct rhi_pipeline_desc {
    uint32_t shader;
    rhi_vertex_attr attributes[RHI_MAX_VERTEX_ATTRS];
    uint32_t attribute_count;
    uint32_t stride[RHI_MAX_VERTEX_BINDINGS];
    rhi_topology topology;
    rhi_cull cull;
    uint8_t depth_test;
    uint8_t depth_write;
    rhi_compare depth_compare;
    uint8_t blend;
    rhi_blend_factor src_color;
    rhi_blend_factor dst_color;
    rhi_blend_factor src_alpha;
    rhi_blend_factor dst_alpha;
    uint8_t color_mask;
    float line_width;
    uint8_t stencil_test;
    rhi_compare stencil_compare;
    uint8_t stencil_ref;
    uint8_t stencil_read_mask;
    uint8_t stencil_write_mask;
    rhi_stencil_op stencil_fail;
    rhi_stencil_op stencil_depth_fail;
    rhi_stencil_op stencil_pass;
};

struct rhi_pass_desc {
    uint32_t color_texture;
    uint32_t color_face;
    uint32_t depth_texture;
    uint32_t depth_face;
    rhi_load_op color_load;
    rhi_load_op depth_load;
    float clear_color[4];
    float clear_depth;
};

// Caller-owned; the contents belong to the backend. All zero means never saved.
struct rhi_state_snapshot {
    alignas(8) uint8_t bytes[448];
};

// Device and frames.
rhi_result rhi_prepare_window(uint32_t backend);
uint32_t rhi_window_flags(uint32_t backend);
rhi_result rhi_device_create(const rhi_device_desc* desc);
void rhi_device_destroy(void);
void rhi_drawable_size(int* width, int* height);
const rhi_device_caps* rhi_caps(void);
rhi_result rhi_frame_begin(rhi_frame_info* info);
rhi_result rhi_frame_end(void);
rhi_result rhi_read_pixels(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format, void* dst,
                           uint64_t row_pitch);

// Buffers.
rhi_handle rhi_buffer_create(const rhi_buffer_desc* desc);
rhi_result rhi_buffer_update(rhi_handle buffer, uint64_t offset, uint64_t size, const void* data);
rhi_result rhi_buffer_replace(rhi_handle buffer, uint64_t size, const void* data);
void rhi_buffer_destroy(rhi_handle buffer);

// Textures.
rhi_handle rhi_texture_create(const rhi_texture_desc* desc);
rhi_result rhi_texture_upload(rhi_handle texture, uint32_t face, uint32_t level, const void* data, uint64_t size);
rhi_result rhi_texture_generate_mips(rhi_handle texture);
void rhi_texture_destroy(rhi_handle texture);
int rhi_texture_is_live(rhi_handle texture);
uint32_t rhi_texture_native_id(rhi_handle texture);

// Samplers (ids deduplicated by value, living as long as the device).
uint32_t rhi_sampler_create(const rhi_sampler_config* config);
const rhi_sampler_config* rhi_sampler_desc(uint32_t id);
rhi_result rhi_texture_set_sampler(rhi_handle texture, uint32_t id);
uint32_t rhi_texture_sampler(rhi_handle texture);

// Shaders and parameter blocks.
rhi_handle rhi_shader_create(const rhi_shader_desc* desc);
void rhi_shader_destroy(rhi_handle shader);
void* rhi_shader_params(rhi_handle shader, uint32_t block);
uint32_t rhi_shader_native_program(rhi_handle shader);
rhi_result rhi_param_layout_check(const rhi_param_layout* layout);

// Pipelines (ids deduplicated by value, living as long as the device).
void rhi_pipeline_desc_init(rhi_pipeline_desc* desc);
uint32_t rhi_pipeline_create(const rhi_pipeline_desc* desc);

// Drawing commands.
rhi_result rhi_cmd_clear_main(const float color[4], float depth);
void rhi_cmd_bind_pipeline(uint32_t id);
void rhi_cmd_bind_vertex_buffer(uint32_t slot, rhi_handle buffer, uint32_t offset);
void rhi_cmd_bind_index_buffer(rhi_handle buffer);
// Streams 0 to 2 at offset 0 and the index buffer in one call, as the three
// vertex binds and the index bind would: a mesh's binds before each draw.
void rhi_cmd_bind_mesh(rhi_handle stream0, rhi_handle stream1, rhi_handle stream2, rhi_handle index);
void rhi_cmd_bind_texture(uint32_t unit, rhi_handle texture);
void rhi_cmd_draw(uint32_t vertex_count, uint32_t first_vertex);
void rhi_cmd_draw_indexed(uint32_t index_count, uint32_t first_index);
rhi_result rhi_cmd_set_viewport(int32_t x, int32_t y, int32_t width, int32_t height);
void rhi_viewport(int32_t out[4]);
rhi_result rhi_cmd_set_wireframe(int on);

// Passes and copies.
rhi_result rhi_cmd_begin_pass(const rhi_pass_desc* desc);
void rhi_cmd_end_pass(void);
rhi_result rhi_cmd_copy_main_to_texture(rhi_handle texture, int32_t x, int32_t y, int32_t width, int32_t height);

// State snapshots.
void rhi_cmd_save_state(rhi_state_snapshot* snapshot);
void rhi_cmd_restore_state(const rhi_state_snapshot* snapshot);
void rhi_state_set_texture(rhi_state_snapshot* snapshot, uint32_t unit, rhi_handle texture);

// GPU timers.
rhi_handle rhi_timer_create(void);
void rhi_timer_destroy(rhi_handle timer);
rhi_result rhi_cmd_timer_begin(rhi_handle timer);
rhi_result rhi_cmd_timer_end(void);
int rhi_timer_read(rhi_handle timer, uint64_t* ns);

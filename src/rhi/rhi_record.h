// A recording backend of the rendering interface for tests: no GPU. It
// validates every call by the same rules as the real backends (handle tables,
// pipelines, draw ranges, passes, messages) and records what is created,
// bound and drawn, so a suite can check what a pass draws without pixels.
//
// Model of the pictures: nothing is rasterised. The main frame holds the
// colour of the last rhi_cmd_clear_main of the frame (black before), which is
// what rhi_read_pixels returns. Timers measure CPU time between their begin
// and end. Shader sources are not compiled; every field of a parameter block
// counts as present in the program.
#pragma once
#include <cstdint>

#include "rhi/rhi.h"

enum rhi_record_op {
    RHI_REC_FRAME_BEGIN = 1,
    RHI_REC_FRAME_END,
    RHI_REC_CLEAR_MAIN,
    RHI_REC_BEGIN_PASS,
    RHI_REC_END_PASS,
    RHI_REC_DRAW,
    RHI_REC_DRAW_INDEXED,
    RHI_REC_COPY_MAIN,
    RHI_REC_READ_PIXELS,
    RHI_REC_SET_VIEWPORT,
    RHI_REC_SAVE_STATE,
    RHI_REC_RESTORE_STATE,
    RHI_REC_TIMER_BEGIN,
    RHI_REC_TIMER_END,
};

// One command that reached the device, in issue order. a[] holds the
// operation's arguments (handles, sizes, offsets) in call order; color holds
// clear colours; draw is the index into the draw list for draws, else -1.
struct rhi_record_cmd {
    uint32_t op;
    uint32_t a[5];
    float color[4];
    float depth;
    int32_t draw;
};

// The full state one accepted draw saw.
struct rhi_record_draw {
    uint32_t indexed;
    uint32_t count;
    uint32_t first;
    uint32_t pipeline;  // id
    rhi_handle shader;
    uint32_t topology;
    rhi_handle vertex_buffers[RHI_MAX_VERTEX_BINDINGS];
    uint32_t vertex_offsets[RHI_MAX_VERTEX_BINDINGS];
    rhi_handle index_buffer;
    rhi_handle textures[8];  // units 0 to 7, 0 = none
    int32_t viewport[4];
    rhi_handle target_color;  // 0 = the main frame
    uint32_t target_face;
    rhi_handle target_depth;
    int wireframe;
    uint64_t frame_index;
    uint32_t param_block_count;
    uint32_t param_offset[RHI_MAX_PARAM_BLOCKS];  // into the draw's copy, see rhi_record_draw_params
    uint32_t param_size[RHI_MAX_PARAM_BLOCKS];
    uint32_t vertex_copy_offset;  // see rhi_record_keep_vertices
    uint32_t vertex_copy_size;
};

// Capabilities the next device reports (before rhi_device_create); null
// restores the defaults (an OpenGL-like device with every capability).
void rhi_record_set_caps(const rhi_device_caps* caps);

uint32_t rhi_record_cmd_count(void);
const rhi_record_cmd* rhi_record_cmd_at(uint32_t i);
uint32_t rhi_record_draw_count(void);
const rhi_record_draw* rhi_record_draw_at(uint32_t i);
// The bytes of parameter block `block` as the draw delivered them, null when
// the shader had no such block.
const uint8_t* rhi_record_draw_params(uint32_t draw, uint32_t block);
// From now on every draw keeps a copy of up to `bytes` bytes of the buffer
// bound to vertex stream 0, from its bound offset, as the draw saw them (a
// buffer rewritten between draws shows each draw its own contents); 0 turns
// it off. Off by default.
void rhi_record_keep_vertices(uint32_t bytes);
// The draw's copy (null and size 0 when none was kept).
const uint8_t* rhi_record_draw_vertices(uint32_t draw, uint32_t* size);
// Forgets the recorded commands and draws; objects stay.
void rhi_record_clear_log(void);

// Contents of live objects as the interface was given them.
const uint8_t* rhi_record_buffer_data(rhi_handle buffer, uint64_t* size);
const uint8_t* rhi_record_texture_data(rhi_handle texture, uint32_t face, uint32_t level, uint64_t* size);
void rhi_record_texture_size(rhi_handle texture, int32_t* width, int32_t* height);
const char* rhi_record_shader_label(rhi_handle shader);
const rhi_pipeline_desc* rhi_record_pipeline(uint32_t id);

// Fault injection for failure-path tests: after `after` more successful calls
// of the operations in `ops`, the next `count` of them fail as on a device out
// of memory (creations print their line and return 0, uploads and writes
// return RHI_ERR_OUT_OF_MEMORY). ops 0 turns it off.
enum {
    RHI_REC_FAIL_BUFFER_CREATE = 1,
    RHI_REC_FAIL_BUFFER_UPDATE = 2,
    RHI_REC_FAIL_TEXTURE_CREATE = 4,
    RHI_REC_FAIL_TEXTURE_UPLOAD = 8,
};
void rhi_record_fail(uint32_t ops, uint32_t after, uint32_t count);

// Live objects per table, for leak checks in later suites.
struct rhi_record_counts {
    uint32_t buffers, textures, shaders, timers;
};
rhi_record_counts rhi_record_live(void);

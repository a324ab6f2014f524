// Backend-neutral rules of the rendering interface, shared by every backend:
// handle tables with generations and the capped stale-handle lines, pipeline
// and sampler validation with deduplication by value, draw-range checks in
// 64 bits, and the argument checks that do not depend on the GPU.
#pragma once
#include <cstdint>

#include "rhi/rhi.h"

enum { RHI_STALE_LINE_CAP = 8, RHI_SLOT_LIMIT = 0xFFFFFF };

// A table of handle slots. Slot numbers are 1-based; each slot has a
// generation byte and a backend record of rec_size bytes (plain data, zeroed
// when the slot is taken). Buffers and textures use rhi_slots_alloc and
// rhi_slots_release: the table doubles up to RHI_SLOT_LIMIT slots, hands out
// the last freed slot first and retires a slot when its object of generation
// 255 is destroyed. The OpenGL backend's shaders and timers use the fixed
// rule instead (rhi_slots_alloc_lowest, rhi_slots_release_fixed): at most
// `limit` slots, the lowest free one first, and a slot retires when its
// generation reaches 255, so it hands out generations 0 to 254.
struct rhi_slot_table {
    const char* kind;     // "buffer" or "texture": used in the stale-handle line
    uint32_t rec_size;    // bytes of the backend's record per slot
    uint32_t first_cap;   // capacity of the first growth
    uint8_t* recs;        // cap * rec_size bytes
    uint8_t* gen;         // generation per slot
    uint8_t* live;        // 1 while the slot holds an object
    uint32_t used;        // slots handed out so far (never shrinks)
    uint32_t cap;
    uint32_t* free_stack; // last freed on top
    uint32_t free_depth;
    uint32_t stale_lines; // stale-handle lines printed for this table, never reset
};

void rhi_slots_init(rhi_slot_table* t, const char* kind, uint32_t rec_size, uint32_t first_cap);
// Takes a free slot (last freed first) or a new one; its record is zeroed.
// Returns the slot number, or 0 when no slot is left.
uint32_t rhi_slots_alloc(rhi_slot_table* t);
// The fixed rule: the lowest free slot of at most limit slots, or 0.
uint32_t rhi_slots_alloc_lowest(rhi_slot_table* t, uint32_t limit);
// The same for a creation named op: when no slot is left they print
// "rhi: <op>: out of handles" and return 0.
uint32_t rhi_slots_take(rhi_slot_table* t, const char* op);
uint32_t rhi_slots_take_lowest(rhi_slot_table* t, uint32_t limit, const char* op);
// Gives back a slot taken by rhi_slots_alloc whose object could not be made.
void rhi_slots_unalloc(rhi_slot_table* t, uint32_t slot);
// Marks an allocated slot live.
void rhi_slots_set_live(rhi_slot_table* t, uint32_t slot);
rhi_handle rhi_slots_handle(const rhi_slot_table* t, uint32_t slot);
// The record of a slot handed out, else null. Inline, as the look-ups below:
// every draw makes several.
inline void* rhi_slots_rec(rhi_slot_table* t, uint32_t slot) {
    if (slot == 0 || slot > t->used) return nullptr;
    return t->recs + (size_t)(slot - 1) * t->rec_size;
}
// The slot of a live handle, else 0, never printing.
inline uint32_t rhi_slots_peek(const rhi_slot_table* t, rhi_handle h) {
    uint32_t slot = h & 0xFFFFFFu;
    if (slot == 0 || slot > t->used) return 0;
    if (!t->live[slot - 1] || t->gen[slot - 1] != (uint8_t)(h >> 24)) return 0;
    return slot;
}
// Prints the stale-handle line of a table kind, honouring the cap.
void rhi_stale_line(uint32_t* counter, const char* kind, const char* op, rhi_handle h);
// As peek, but any miss other than handle 0 prints the stale-handle line with
// op while fewer than 8 were printed.
inline uint32_t rhi_slots_lookup(rhi_slot_table* t, rhi_handle h, const char* op) {
    if (h == 0) return 0;
    uint32_t slot = rhi_slots_peek(t, h);
    if (!slot) rhi_stale_line(&t->stale_lines, t->kind, op, h);
    return slot;
}
// Frees a live slot: generation + 1 and back on the free stack, or retired
// when the object had generation 255.
void rhi_slots_release(rhi_slot_table* t, uint32_t slot);
// The fixed rule: generation + 1, and the slot retires when it reaches 255.
void rhi_slots_release_fixed(rhi_slot_table* t, uint32_t slot);
void rhi_slots_free_all(rhi_slot_table* t);

// Pipeline storage with deduplication by value; ids are 1-based.
struct rhi_pipeline_table {
    rhi_pipeline_desc* v;
    uint32_t count;
    uint32_t cap;
};
int rhi_pipeline_equal(const rhi_pipeline_desc* a, const rhi_pipeline_desc* b);
// Validates, deduplicates and stores; shader_live tells whether desc->shader
// names a live shader of the calling backend. Prints the contract's line and
// returns 0 on failure.
uint32_t rhi_pipeline_store(rhi_pipeline_table* t, const rhi_pipeline_desc* desc, int shader_live);
const rhi_pipeline_desc* rhi_pipeline_get(const rhi_pipeline_table* t, uint32_t id);
void rhi_pipeline_table_free(rhi_pipeline_table* t);

// Sampler storage with deduplication by value; ids are 1-based.
struct rhi_sampler_table {
    rhi_sampler_config* v;
    uint32_t count;
    uint32_t cap;
};
uint32_t rhi_sampler_store(rhi_sampler_table* t, const rhi_sampler_config* config);
const rhi_sampler_config* rhi_sampler_get(const rhi_sampler_table* t, uint32_t id);
void rhi_sampler_table_free(rhi_sampler_table* t);
extern const rhi_sampler_config RHI_DEFAULT_SAMPLER;

// Vertex formats: bytes and components, 0 for an unknown format.
uint32_t rhi_vertex_format_size(uint32_t format);
uint32_t rhi_vertex_format_components(uint32_t format);
// The binding's stride, or the attribute's own size when the stride is 0.
uint32_t rhi_effective_stride(const rhi_pipeline_desc* p, const rhi_vertex_attr* a);
// bind offset + attribute offset + size + stride * last vertex within the
// buffer, in 64-bit arithmetic.
int rhi_vertex_range_ok(uint64_t bind_offset, const rhi_pipeline_desc* p, const rhi_vertex_attr* a,
                        uint64_t last_vertex, uint64_t buffer_size);
// first + count u16 indices inside a buffer of size bytes; count below 2^31.
int rhi_index_range_ok(uint32_t first, uint32_t count, uint64_t buffer_size);
// Count and first vertex of rhi_cmd_draw without the top bit set.
int rhi_draw_args_ok(uint32_t count, uint32_t first);

// The pipeline id names, checked for binding: the slot of its shader in
// shaders (with *p set when p is not null), or 0 after the contract's line
// when id names no pipeline or its shader is gone.
uint32_t rhi_pipeline_bind_check(const rhi_pipeline_table* t, const rhi_slot_table* shaders, uint32_t id,
                                 const rhi_pipeline_desc** p);
// The bound pipeline of the draw op (*bound its index, -1 for none),
// checked as rhi_pipeline_bind_check; a pipeline whose shader is gone is
// unbound.
uint32_t rhi_pipeline_draw_check(const rhi_pipeline_table* t, const rhi_slot_table* shaders, int32_t* bound,
                                 const char* op, const rhi_pipeline_desc** p);
// A backend's look-up of a buffer bound to a vertex stream: 1 with its size
// when h is a live vertex buffer, else 0 (a stale h prints the stale-handle
// line, named op).
typedef int (*rhi_vertex_buffer_fn)(rhi_handle h, const char* op, uint64_t* size);
// The stream of every attribute of p with a buffer bound (vb and vb_offset
// by binding), checked for the vertices up to last_vertex in attribute
// order: 1, or 0 after the contract's line, named op.
int rhi_vertex_streams_ok(const rhi_pipeline_desc* p, const rhi_handle* vb, const uint32_t* vb_offset,
                          uint64_t last_vertex, const char* op, rhi_vertex_buffer_fn buffer);

// live, or 0 after "rhi: <op>: no device": the creations of the backends
// that need a device.
int rhi_device_check(int live, const char* op);

// Description checks shared by the backends (no message printed).
int rhi_buffer_desc_ok(const rhi_buffer_desc* d);
int rhi_texture_desc_ok(const rhi_texture_desc* d);
int rhi_shader_desc_ok(const rhi_shader_desc* d);
int rhi_sampler_config_ok(const rhi_sampler_config* c);
uint32_t rhi_texture_face_count(uint32_t type);
int rhi_format_is_bc(uint32_t format);
// Bytes per texel of the read-back formats (RGB8 3, RGBA8 4), else 0.
uint32_t rhi_pixel_bytes(uint32_t format);

// Argument checks of rhi_read_pixels against a frame of frame_w x frame_h;
// on success *pitch is the row pitch to use. RHI_OK or RHI_ERR_INVALID.
rhi_result rhi_read_pixels_check(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t format, const void* dst,
                                 uint64_t row_pitch, int32_t frame_w, int32_t frame_h, uint64_t* pitch);
// Copies w x h tightly packed RGBA8 pixels whose first row is the bottom of
// the picture (as the GPU read them) into dst, top row first, pitch bytes
// apart, in the read-back format.
void rhi_pixels_from_bottom_up(const uint8_t* rgba, int32_t w, int32_t h, uint32_t format, void* dst,
                               uint64_t pitch);

// Byte size of one element of a parameter field type (vec3 12, mat4 64).
uint32_t rhi_param_elem_size(uint32_t type);
// Bytes a field takes in its block: element size times count for arrays.
uint64_t rhi_param_field_bytes(const rhi_param_field* f);

// Named views of a saved snapshot for backends that keep one.
int rhi_snapshot_is_zero(const rhi_state_snapshot* s);

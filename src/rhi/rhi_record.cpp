/*
 * Serves the rhi_backend_* calls from ordinary memory, with no graphics API behind them, and
 * appends commands and draws to a log that the rhi_record_* functions read back. Resources live in
 * slot tables, with their larger contents in vectors beside them. Bind and viewport calls change
 * g_st; a draw goes through memo_hit, or the full checks and memo_keep, and then record_draw
 * copies the state it sees. Frames, timers and main-target copies need a live device. The log
 * grows until rhi_record_clear_log. The globals have no locking, so calls must not overlap between
 * threads.
 */
#include "rhi/rhi_record.h"

#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <map>
#include <string>
#include <vector>

#include "rhi/rhi_backend.h"
#include "rhi/rhi_common.h"

namespace {

// Upper limits handed to the lowest-free-slot allocators; a create call past them fails and
// returns handle 0.
enum { SHADER_SLOTS = 64, TIMER_SLOTS = 64 };

// What the draw checks and range checks need to know of a buffer; its bytes are in g_buffer_data
// under the same slot. size has to follow the length of that vector, since buffer_update tests its
// range against size and then writes into the vector.
struct rec_buffer {
    uint32_t kind;
    uint32_t usage;
    uint64_t size;
    // It can stay 1 after the entry has been replaced by another draw's. That costs a needless
    // scan when the buffer goes, while a missing 1 would leave a stale entry passing draws.
    uint32_t memo_named;  // 1 once an entry of the passed-draw table may name it
};

// Size and format as created, except that copy_main_to_texture overwrites width and height.
// sampler is an id in g_samplers and is set from creation on.
struct rec_texture {
    uint32_t type, format, usage;
    int32_t width, height;
    uint32_t sampler;
};

// A shader here is its label and the current bytes of its parameter blocks. Callers write into
// blocks through rhi_backend_shader_params, and record_draw copies them out at each draw.
struct rec_shader {
    std::string label;
    uint32_t block_count;
    const rhi_param_layout* layouts[RHI_MAX_PARAM_BLOCKS];
    std::vector<uint8_t> blocks[RHI_MAX_PARAM_BLOCKS];
};

// ready turns 1 at the first timer_end; until then timer_read reports nothing. start is in
// performance counter ticks, ns in nanoseconds.
struct rec_timer {
    int ready;
    uint64_t start, ns;
};

// The recorder's contents of rhi_state_snapshot.
struct rec_snapshot {
    uint32_t magic;  // non-zero: an all-zero snapshot was never saved
    int32_t pipeline;
    // The wireframe flag, the open-pass flag and the vertex and index streams have no field here,
    // so restore_state leaves those as they are.
    int32_t viewport[4];
    rhi_handle tex2d[8];
    rhi_handle target_color;
    uint32_t target_face;
    rhi_handle target_depth;
};
static_assert(sizeof(rec_snapshot) <= sizeof(rhi_state_snapshot), "snapshot must fit");

const rhi_device_caps DEFAULT_CAPS = {RHI_BACKEND_GL, 16384, 16384, 16.0f, 1, 1, 1, 1, 1, 16384};

// Cleared as a whole by device create and destroy, so the frame index starts again from 0 with
// each device.
struct rec_device {
    SDL_Window* window;
    int live;
    rhi_device_caps caps;
    uint64_t frame_index;
    int32_t frame_w, frame_h;
    int in_frame;
    // The last clear_main colour as bytes, and all that is kept of the main target's pixels:
    // read_pixels fills its whole result from it.
    uint8_t main_color[4];
};

rec_device g_dev;
rhi_device_caps g_next_caps = DEFAULT_CAPS;
// Slot records are raw memory reached by a cast, so they hold plain data only. Anything with a
// constructor, such as a vector, map or string, goes in the side vectors below. Slot numbers start
// at 1 and 0 means none, hence the slot - 1 indexing throughout.
rhi_slot_table g_buffers = {"buffer", sizeof(rec_buffer), 256, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0};
rhi_slot_table g_textures = {"texture", sizeof(rec_texture), 1024, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0};
std::vector<std::vector<uint8_t>> g_buffer_data;                 // by slot - 1
std::vector<std::map<uint32_t, std::vector<uint8_t>>> g_tex_data;  // by slot - 1, key face << 8 | level
rhi_sampler_table g_samplers;
rhi_pipeline_table g_pipelines;
// The shader table keeps the slots only (its records are a byte each); the
// shaders themselves are in g_shader_data, by slot - 1.
rhi_slot_table g_shaders = {"shader", 1, SHADER_SLOTS, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0};
std::vector<rec_shader> g_shader_data;
rhi_slot_table g_timers = {"timer", sizeof(rec_timer), TIMER_SLOTS, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0};
// 0 while no timer runs. Only one can run at a time, so timer_end needs no handle.
uint32_t g_timer_running;  // slot number

// The command state that draws copy. pipeline is an index from 0, or -1 for none, while the ids
// callers pass start at 1: bind_pipeline subtracts the one and record_draw adds it back.
struct rec_state {
    int32_t pipeline = -1;
    // Kept apart from tex_bound because snapshots save 2D textures only; binding a cube texture
    // changes tex_bound and leaves this entry alone.
    rhi_handle tex2d[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    rhi_handle tex_bound[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // 2D or cube, as drawn
    int32_t viewport[4] = {0, 0, 0, 0};
    rhi_handle target_color = 0;
    uint32_t target_face = 0;
    rhi_handle target_depth = 0;
    int in_pass = 0;
    int wireframe = 0;
};
rec_state g_st;

// One set of counters shared by the operations whose bits are in ops. after counts the matching
// calls still let through, count the failures still to come.
struct rec_faults {
    uint32_t ops, after, count;
};
rec_faults g_faults;

// 1 when this call of op is to fail.
int injected_failure(uint32_t op) {
    // With after = 2 and count = 1, two matching calls pass, the third fails and later ones pass
    // again. Calls of operations outside ops use up neither counter.
    if (!(g_faults.ops & op) || !g_faults.count) return 0;
    if (g_faults.after) {
        g_faults.after--;
        return 0;
    }
    g_faults.count--;
    return 1;
}

// The log: commands, draws and the draws' parameter bytes, each appended in
// place to a plain buffer. A vector's push of a record built aside, or its
// range insert, costs more than filling the record itself.
template <typename T>
struct rec_log {
    // size and cap count items, not bytes, and size never exceeds cap. The items are moved by
    // realloc, so T must be plain data.
    T* data;
    size_t size, cap;
};
rec_log<rhi_record_cmd> g_cmds;
rec_log<rhi_record_draw> g_draws;
rec_log<uint8_t> g_draw_params;

// Room for n more items at the end, left as it is: the caller writes every
// byte of them.
template <typename T>
T* log_append(rec_log<T>* b, size_t n) {
    // Written as a subtraction from cap, which cannot wrap because size is at most cap. Growing
    // may move the data, so a pointer from an earlier append to the same log must not be used
    // after this.
    if (n > b->cap - b->size) {
        size_t cap = b->cap ? b->cap * 2 : 64 * 1024 / sizeof(T);
        while (cap - b->size < n) cap *= 2;
        T* data = (T*)realloc(b->data, cap * sizeof(T));
        if (!data) {
            fprintf(stderr, "rhi: out of memory for the recorded log\n");
            abort();
        }
        b->data = data;
        b->cap = cap;
    }
    T* at = b->data + b->size;
    b->size += n;
    return at;
}

// Vertex bytes kept for draws, back to back; each draw finds its part by vertex_copy_offset and
// vertex_copy_size. g_keep_vertices is the most bytes kept per draw, 0 for none.
std::vector<uint8_t> g_draw_vertices;
uint32_t g_keep_vertices;

// Draws that passed the checks, each with everything they read of the
// command state, in a small table by the streams' handles. The checks read
// only that and the objects it names, so a draw with the same state passes
// again without them, until an object may have changed under it: a buffer
// destroyed or resized forgets the entries naming it; a shader destroyed or
// the device made anew, the whole table (by moving to a new epoch).
struct rec_draw_memo {
    // 0 marks an entry as empty, because g_memo_epoch is never 0: it starts at 1 and memo_forget
    // skips 0 when it wraps.
    uint32_t epoch;  // valid while equal to g_memo_epoch
    uint32_t indexed, count, first;
    int32_t pipeline;
    rhi_streams streams;
};
enum { MEMO_BITS = 10, MEMO_SLOTS = 1 << MEMO_BITS };
rec_draw_memo g_memo[MEMO_SLOTS];
uint32_t g_memo_epoch = 1;

// The table slot of the current streams and pipeline: a mesh's draws keep
// their slot.
inline rec_draw_memo* memo_slot(void) {
    // Only the index buffer, the first vertex buffer and the pipeline go into the hash. Draws
    // differing in anything else, such as count or offsets, share a slot and replace each other
    // there; memo_hit compares the full state, so a collision costs a check and not a wrong pass.
    uint32_t h = g_rhi_streams.ib ^ g_rhi_streams.vb[0] * 0x9E3779B1u ^ (uint32_t)g_st.pipeline * 0x27D4EB2Fu;
    // The top 10 bits of the product pick the slot: 32 - 10 gives a shift of 22, so the index runs
    // from 0 to 1023.
    return &g_memo[(h * 0x85EBCA6Bu) >> (32 - MEMO_BITS)];
}

// Textures, viewport and targets are left out because the draw checks do not read them. A hit
// stands for the checks' success, so whatever those checks start to depend on must be compared
// here or must clear the table when it changes.
int memo_hit(uint32_t indexed, uint32_t count, uint32_t first) {
    const rec_draw_memo& m = *memo_slot();
    return m.epoch == g_memo_epoch && m.indexed == indexed && m.count == count && m.first == first &&
           m.pipeline == g_st.pipeline && memcmp(&m.streams, &g_rhi_streams, sizeof m.streams) == 0;
}

// Call it only after the checks have passed, with the state they passed on. It replaces whatever
// entry held the slot.
void memo_keep(uint32_t indexed, uint32_t count, uint32_t first) {
    *memo_slot() = {g_memo_epoch, indexed, count, first, g_st.pipeline, g_rhi_streams};
    const rhi_handle named[5] = {g_rhi_streams.ib, g_rhi_streams.vb[0], g_rhi_streams.vb[1], g_rhi_streams.vb[2],
                                 g_rhi_streams.vb[3]};
    // Marks the buffers the new entry names, so that memo_forget_buffer knows it must look for
    // them. Handles that are 0 or no longer live give slot 0 and are skipped.
    for (rhi_handle h : named) {
        uint32_t slot = rhi_slots_peek(&g_buffers, h);
        if (slot) ((rec_buffer*)rhi_slots_rec(&g_buffers, slot))->memo_named = 1;
    }
}

void memo_forget(void) {
    // Moving to the next epoch makes all entries stale without touching them. After the wrap,
    // entries left from epoch 1 would look current again, so the table is wiped and epoch 0 stays
    // reserved for empty entries.
    if (++g_memo_epoch == 0) {  // wrapped: entries of the first epochs could pass again
        memset(g_memo, 0, sizeof g_memo);
        g_memo_epoch = 1;
    }
}

// Table scans left this frame: past them, a buffer going forgets the whole
// table at once, so that a region's thousands of buffers unloading in one
// step cost no scan each.
enum { MEMO_FRAME_SCANS = 4 };
// Refilled by frame_begin.
uint32_t g_memo_scans = MEMO_FRAME_SCANS;

// A buffer resized or destroyed: the entries that name it go. (A slot's
// next buffer has another handle, so no entry can pass it unchecked.)
void memo_forget_buffer(rec_buffer* b, rhi_handle h) {
    // A buffer that no entry ever named costs nothing here, which is the usual way out for buffers
    // that were never drawn from.
    if (!b->memo_named) return;
    b->memo_named = 0;
    // With no scans left, the whole table goes stale instead. The flags of other buffers stay at
    // 1, which at worst brings a needless scan later.
    if (!g_memo_scans) {
        memo_forget();
        return;
    }
    g_memo_scans--;
    for (rec_draw_memo& m : g_memo) {
        if (m.epoch != g_memo_epoch) continue;
        const rhi_streams& st = m.streams;
        if (st.ib == h || st.vb[0] == h || st.vb[1] == h || st.vb[2] == h || st.vb[3] == h) m.epoch = 0;
    }
}

// Goes through rhi_slots_lookup, which is given the operation's name, where the silent paths use
// rhi_slots_peek. Returns null for a handle with no slot; the record is owned by the table, not by
// the caller.
rec_buffer* buffer_lookup(rhi_handle h, const char* op) {
    uint32_t s = rhi_slots_lookup(&g_buffers, h, op);
    return s ? (rec_buffer*)rhi_slots_rec(&g_buffers, s) : nullptr;
}

rec_texture* texture_lookup(rhi_handle h, const char* op) {
    uint32_t s = rhi_slots_lookup(&g_textures, h, op);
    return s ? (rec_texture*)rhi_slots_rec(&g_textures, s) : nullptr;
}

// The pointer is into g_shader_data, which shader_create may grow, so do not hold it across the
// creation of another shader.
rec_shader* shader_peek(rhi_handle h) {
    uint32_t slot = rhi_slots_peek(&g_shaders, h);
    return slot ? &g_shader_data[slot - 1] : nullptr;
}

rec_timer* timer_rec(uint32_t slot) { return (rec_timer*)rhi_slots_rec(&g_timers, slot); }

// Fills every field, since log_append hands out memory with old contents. The returned record may
// still be edited, as clear_main and begin_pass do for colour and depth, but only until the next
// command is logged. draw is an index into g_draws, or -1 for a command that is not a draw.
rhi_record_cmd* log_cmd(uint32_t op, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0,
                        uint32_t a4 = 0, int32_t draw = -1) {
    rhi_record_cmd* c = log_append(&g_cmds, 1);
    c->op = op;
    c->a[0] = a0;
    c->a[1] = a1;
    c->a[2] = a2;
    c->a[3] = a3;
    c->a[4] = a4;
    memset(c->color, 0, sizeof c->color);
    c->depth = 0.0f;
    c->draw = draw;
    return c;
}

uint8_t unorm8(float v) {
    // Written as a negated test so that NaN, for which every comparison is false, gives 0 too.
    // Between the ends the value is rounded to nearest: 0.25 gives 63.75 + 0.5 = 64.25, so 64.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return (uint8_t)(v * 255.0f + 0.5f);
}

// Copies the start of the first vertex stream, from its bound offset, into g_draw_vertices. The
// offset and a size of 0 are set first, so each early return leaves a record that reads as having
// no vertices.
void keep_vertices(rhi_record_draw* d) {
    d->vertex_copy_offset = (uint32_t)g_draw_vertices.size();
    d->vertex_copy_size = 0;
    if (!g_keep_vertices) return;
    uint32_t slot = rhi_slots_peek(&g_buffers, d->vertex_buffers[0]);
    if (!slot) return;
    const std::vector<uint8_t>& v = g_buffer_data[slot - 1];
    uint64_t at = d->vertex_offsets[0];
    if (at >= v.size()) return;
    // Cut at the end of the buffer: with 100 bytes, an offset of 80 and a limit of 64, the 20
    // bytes that remain are kept.
    uint64_t n = v.size() - at < g_keep_vertices ? v.size() - at : g_keep_vertices;
    g_draw_vertices.insert(g_draw_vertices.end(), v.begin() + (ptrdiff_t)at, v.begin() + (ptrdiff_t)(at + n));
    d->vertex_copy_size = (uint32_t)n;
}

// A parameter block's copy into the log, 32 bytes a move where the CPU
// has AVX: every draw makes one, most of a kilobyte, and the library's copy
// spends a good part of its steps choosing among sizes.
__attribute__((target("avx"))) inline void move32(uint8_t* dst, const uint8_t* src) {
    _mm256_storeu_si256((__m256i*)(void*)dst, _mm256_loadu_si256((const __m256i*)(const void*)src));
}

// For n = 200 one round of the first loop copies 128 bytes, two moves of 32 bring it to 192, and
// the last move covers bytes 168 to 199. Below 32 bytes both loops are skipped and memcpy does it
// all. Source and destination must not overlap.
__attribute__((target("avx"))) void params_copy_avx(uint8_t* dst, const uint8_t* src, size_t n) {
    size_t at = 0;
    for (; at + 128 <= n; at += 128) {
        move32(dst + at, src + at);
        move32(dst + at + 32, src + at + 32);
        move32(dst + at + 64, src + at + 64);
        move32(dst + at + 96, src + at + 96);
    }
    for (; at + 32 <= n; at += 32) move32(dst + at, src + at);
    if (at == n) return;
    if (n >= 32) move32(dst + n - 32, src + n - 32);  // the last bytes, some of them again
    else memcpy(dst + at, src + at, n - at);
}

// The AVX functions are compiled for that instruction set whatever the rest of the program
// targets, so they may run only behind this test; a CPU without AVX would stop on an illegal
// instruction.
const bool k_has_avx = __builtin_cpu_supports("avx");

void params_copy(uint8_t* dst, const uint8_t* src, size_t n) {
    if (k_has_avx) params_copy_avx(dst, src, n);
    else memcpy(dst, src, n);
}

// The record's padding, zeroed so that its bytes depend on the draw alone.
constexpr size_t k_pad_at = offsetof(rhi_record_draw, wireframe) + sizeof(int);
// Counts on frame_index being the next member after wireframe. A member put between them would be
// taken for padding and zeroed on each draw.
constexpr size_t k_pad = offsetof(rhi_record_draw, frame_index) - k_pad_at;
// Likewise counts on vertex_copy_size being the last member. Either gap may come out as 0 bytes,
// which the tests before the two memsets allow for.
constexpr size_t k_tail_at = offsetof(rhi_record_draw, vertex_copy_size) + sizeof(uint32_t);
constexpr size_t k_tail = sizeof(rhi_record_draw) - k_tail_at;

// Freezes all that a draw depends on: streams, textures, targets, viewport and the shader's
// parameter bytes as they are now. It tests neither the pipeline index nor the shader, so it may
// run only after a memo hit or a passed vertex_check. Destroying a shader clears the memo table,
// which keeps a hit from leading to a dead one.
void record_draw(int indexed, uint32_t count, uint32_t first) {
    const rhi_pipeline_desc* p = &g_pipelines.v[g_st.pipeline];
    const rec_shader* s = shader_peek(p->shader);
    uint32_t draw = (uint32_t)g_draws.size;
    // d stays valid to the end of the function because nothing below appends to g_draws; the
    // parameters and the command go to other logs.
    rhi_record_draw* d = log_append(&g_draws, 1);
    d->indexed = (uint32_t)indexed;
    d->count = count;
    d->first = first;
    d->pipeline = (uint32_t)g_st.pipeline + 1;
    d->shader = p->shader;
    d->topology = p->topology;
    memcpy(d->vertex_buffers, g_rhi_streams.vb, sizeof(d->vertex_buffers));
    memcpy(d->vertex_offsets, g_rhi_streams.vb_offset, sizeof(d->vertex_offsets));
    d->index_buffer = indexed ? g_rhi_streams.ib : 0;
    memcpy(d->textures, g_st.tex_bound, sizeof(d->textures));
    memcpy(d->viewport, g_st.viewport, sizeof(d->viewport));
    d->target_color = g_st.target_color;
    d->target_face = g_st.target_face;
    d->target_depth = g_st.target_depth;
    // Lines and points are recorded as not wireframe even while the flag is on, as it applies to
    // triangle topology alone.
    d->wireframe = g_st.wireframe && p->topology == RHI_TOPOLOGY_TRIANGLES;
    if (k_pad) memset((uint8_t*)d + k_pad_at, 0, k_pad);
    d->frame_index = g_dev.frame_index;
    uint32_t blocks = s->block_count;
    d->param_block_count = blocks;
    memset(d->param_offset, 0, sizeof d->param_offset);
    memset(d->param_size, 0, sizeof d->param_size);
    // The blocks lie back to back in g_draw_params, and the draw keeps offsets instead of pointers
    // because the log may move as it grows. Blocks of 64 and 100 bytes in an empty log get offsets
    // 0 and 64.
    for (uint32_t j = 0; j < blocks; j++) {
        size_t n = s->blocks[j].size();
        d->param_offset[j] = (uint32_t)g_draw_params.size;
        d->param_size[j] = (uint32_t)n;
        if (n) params_copy(log_append(&g_draw_params, n), s->blocks[j].data(), n);
    }
    keep_vertices(d);
    if (k_tail) memset((uint8_t*)d + k_tail_at, 0, k_tail);
    log_cmd(indexed ? RHI_REC_DRAW_INDEXED : RHI_REC_DRAW, count, first, 0, 0, 0, (int32_t)draw);
}

// The size lookup that rhi_vertex_streams_ok calls back. It returns 0 and leaves size alone for a
// buffer that is gone or is not a vertex buffer.
int vertex_buffer_size(rhi_handle h, const char* op, uint64_t* size) {
    rec_buffer* b = buffer_lookup(h, op);
    if (!b || b->kind != RHI_BUFFER_VERTEX) return 0;
    *size = b->size;
    return 1;
}

// A pipeline's attributes summed up per binding: where its last attribute
// ends. Valid for a pipeline whose bindings in use all have a stride, the
// step of every attribute on them.
struct rec_stream_sum {
    int ready, strided;
    uint32_t bindings;  // bit per binding in use
    uint64_t end[RHI_MAX_VERTEX_BINDINGS];
};
std::vector<rec_stream_sum> g_stream_sums;  // by pipeline index

// Worked out once per pipeline index and kept until the device is created or destroyed, so a
// stored pipeline must not change its attributes or strides meanwhile. The pointer is good until
// the next call, which may grow the vector.
const rec_stream_sum* stream_sum(int32_t pipeline, const rhi_pipeline_desc* p) {
    if (g_stream_sums.size() <= (size_t)pipeline) g_stream_sums.resize((size_t)pipeline + 1);
    rec_stream_sum* m = &g_stream_sums[(size_t)pipeline];
    if (m->ready) return m;
    *m = rec_stream_sum{};
    m->ready = m->strided = 1;
    for (uint32_t i = 0; i < p->attribute_count; i++) {
        const rhi_vertex_attr* a = &p->attributes[i];
        // An unusable binding or a stride of 0 has no simple sum, so the pipeline is marked and
        // streams_pass leaves each of its draws to the full check. ready stays 1, so this is
        // decided only once.
        if (a->binding >= RHI_MAX_VERTEX_BINDINGS || !p->stride[a->binding]) {
            m->strided = 0;
            break;
        }
        uint64_t end = (uint64_t)a->offset + rhi_vertex_format_size(a->format);
        m->bindings |= 1u << a->binding;
        // Keeps the furthest end: an attribute of 12 bytes at offset 0 and one of 8 bytes at
        // offset 12 on the same binding give 20.
        if (end > m->end[a->binding]) m->end[a->binding] = end;
    }
    return m;
}

// 1 when every stream of the pipeline holds the vertices up to last_vertex,
// looked up silently; 0 leaves the answer, and its lines, to the checks in
// attribute order. It passes exactly the draws they pass: a binding's
// furthest attribute end passes only when each of its attributes does.
int streams_pass(int32_t pipeline, const rhi_pipeline_desc* p, uint64_t last_vertex) {
    const rec_stream_sum* m = stream_sum(pipeline, p);
    if (!m->strided) return 0;
    for (uint32_t b = 0; b < RHI_MAX_VERTEX_BINDINGS; b++) {
        // A binding with no buffer bound is passed over and does not fail the draw.
        if (!(m->bindings >> b & 1u) || !g_rhi_streams.vb[b]) continue;
        uint32_t slot = rhi_slots_peek(&g_buffers, g_rhi_streams.vb[b]);
        if (!slot) return 0;
        const rec_buffer* buf = (const rec_buffer*)rhi_slots_rec(&g_buffers, slot);
        // Each term is below 2^32 and last_vertex below 2^32: no wrapping.
        uint64_t need = g_rhi_streams.vb_offset[b] + m->end[b] + (uint64_t)p->stride[b] * last_vertex;
        // With an attribute end of 20, a stride of 20, offset 0 and last vertex 9, need is 20 +
        // 180 = 200, so a buffer of exactly 200 bytes passes.
        if (buf->kind != RHI_BUFFER_VERTEX || need > buf->size) return 0;
    }
    return 1;
}

// The pipeline and shader check comes first because it supplies p. Then the quick sum is tried,
// and only when that cannot say yes does the slower check run, which gives the final answer and
// reports failures under name.
int vertex_check(const char* name, uint64_t last_vertex) {
    const rhi_pipeline_desc* p = nullptr;
    if (!rhi_pipeline_draw_check(&g_pipelines, &g_shaders, &g_st.pipeline, name, &p)) return 0;
    if (streams_pass(g_st.pipeline, p, last_vertex)) return 1;
    return rhi_vertex_streams_ok(p, g_rhi_streams.vb, g_rhi_streams.vb_offset, last_vertex, name, vertex_buffer_size);
}

}  // namespace

// Takes effect at the next device_create; a live device keeps the caps it was made with. Null
// brings back the defaults.
void rhi_record_set_caps(const rhi_device_caps* caps) { g_next_caps = caps ? *caps : DEFAULT_CAPS; }

// Replaces any earlier setting, counters included. With ops 0 the count becomes 0 too, which turns
// failures off.
void rhi_record_fail(uint32_t ops, uint32_t after, uint32_t count) { g_faults = {ops, after, ops ? count : 0}; }

// --- device and frames ---------------------------------------------------------

rhi_result rhi_backend_prepare_window(uint32_t backend) {
    // The three accepted values all lead to this same recorder; nothing is loaded or set up for
    // any of them.
    return backend == RHI_BACKEND_DEFAULT || backend == RHI_BACKEND_GL || backend == RHI_BACKEND_VULKAN
               ? RHI_OK
               : RHI_ERR_BACKEND;
}

uint32_t rhi_backend_window_flags(uint32_t backend) { return 0; }

// Only one device can be live. Bound state, streams, the memo table and the stream sums start
// afresh, while buffers, textures, shaders and the log are not touched. The viewport starts as the
// whole window.
rhi_result rhi_backend_device_create(const rhi_device_desc* desc) {
    if (g_dev.live) return RHI_ERR_INVALID;
    if (rhi_backend_prepare_window(desc->backend) != RHI_OK) return RHI_ERR_BACKEND;
    memset(&g_dev, 0, sizeof(g_dev));
    g_dev.window = desc->window;
    g_dev.live = 1;
    g_dev.caps = g_next_caps;
    g_st = rec_state{};
    g_rhi_streams = rhi_streams{};
    memo_forget();
    g_stream_sums.clear();
    int w = 0, h = 0;
    SDL_GetWindowSize(desc->window, &w, &h);
    g_st.viewport[2] = w;
    g_st.viewport[3] = h;
    return RHI_OK;
}

// Releases the timers but no buffers, textures or shaders, whose handles therefore outlive the
// device. Calling it without a live device does nothing.
void rhi_backend_device_destroy(void) {
    if (!g_dev.live) return;
    memset(&g_dev, 0, sizeof(g_dev));
    for (uint32_t s = 1; s <= g_timers.used; s++) rhi_slots_release_fixed(&g_timers, s);
    g_timer_running = 0;
    g_st = rec_state{};
    g_rhi_streams = rhi_streams{};
    memo_forget();
    g_stream_sums.clear();
}

// Leaves both outputs unwritten when no device is live, so callers set them to 0 first.
void rhi_backend_drawable_size(int* width, int* height) {
    if (g_dev.live) SDL_GetWindowSize(g_dev.window, width, height);
}

// Never null, but the caps are all zero while no device is live.
const rhi_device_caps* rhi_backend_caps(void) { return &g_dev.caps; }

// The frame size is read here once and holds for the whole frame, even if the window is resized
// meanwhile. frame_index goes up in frame_end, so the info and the draws of one frame carry the
// same number.
rhi_result rhi_backend_frame_begin(rhi_frame_info* info) {
    if (!g_dev.live) return RHI_ERR_INVALID;
    g_dev.frame_w = g_dev.frame_h = 0;
    g_memo_scans = MEMO_FRAME_SCANS;
    rhi_backend_drawable_size(&g_dev.frame_w, &g_dev.frame_h);
    g_dev.in_frame = 1;
    memset(g_dev.main_color, 0, 4);
    info->width = g_dev.frame_w;
    info->height = g_dev.frame_h;
    info->frame_index = g_dev.frame_index;
    log_cmd(RHI_REC_FRAME_BEGIN, (uint32_t)g_dev.frame_w, (uint32_t)g_dev.frame_h);
    return RHI_OK;
}

rhi_result rhi_backend_frame_end(void) {
    if (!g_dev.live) return RHI_ERR_INVALID;
    log_cmd(RHI_REC_FRAME_END);
    g_dev.frame_index++;
    g_dev.in_frame = 0;
    return RHI_OK;
}

// Width and height are written even when the answer is 0; they are then those of the last frame,
// or 0 without a device.
int rhi_backend_frame_readable(int32_t* width, int32_t* height) {
    *width = g_dev.frame_w;
    *height = g_dev.frame_h;
    return g_dev.live && g_dev.in_frame;
}

// Every pixel gets the first bytes of main_color, so draws do not show in the result. pitch is the
// step between rows in dst, and bytes beyond w pixels in a row are left alone.
rhi_result rhi_backend_read_pixels(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t format, void* dst,
                                   uint64_t pitch) {
    uint32_t bpp = rhi_pixel_bytes(format);
    for (int32_t r = 0; r < h; r++) {
        uint8_t* row = (uint8_t*)dst + (size_t)r * pitch;
        for (int32_t i = 0; i < w; i++) memcpy(row + (size_t)i * bpp, g_dev.main_color, bpp);
    }
    log_cmd(RHI_REC_READ_PIXELS, (uint32_t)x, (uint32_t)y, (uint32_t)w, (uint32_t)h, format);
    return RHI_OK;
}

// --- buffers -------------------------------------------------------------------

rhi_handle rhi_backend_buffer_create(const rhi_buffer_desc* d) {
    // The recorder keeps a copy of every byte; refuse what it cannot hold.
    if (d->size > ((uint64_t)1 << 32) || injected_failure(RHI_REC_FAIL_BUFFER_CREATE)) {
        fprintf(stderr, "rhi: buffer_create: %zu bytes could not be allocated\n", (size_t)d->size);
        return 0;
    }
    // Size limit and injected failure are dealt with before a slot is taken, so a refusal has
    // nothing to give back.
    uint32_t slot = rhi_slots_take(&g_buffers, "buffer_create");
    if (!slot) return 0;
    if (g_buffer_data.size() < slot) g_buffer_data.resize(slot);
    std::vector<uint8_t>& data = g_buffer_data[slot - 1];
    // Without initial data the buffer is filled with zeros, so its recorded contents are the same
    // from run to run.
    if (d->data)
        data.assign((const uint8_t*)d->data, (const uint8_t*)d->data + d->size);
    else
        data.assign((size_t)d->size, 0);
    rec_buffer* b = (rec_buffer*)rhi_slots_rec(&g_buffers, slot);
    b->kind = d->kind;
    b->usage = d->usage;
    b->size = d->size;
    rhi_slots_set_live(&g_buffers, slot);
    return rhi_slots_handle(&g_buffers, slot);
}

rhi_result rhi_backend_buffer_update(rhi_handle h, uint64_t offset, uint64_t size, const void* data) {
    uint32_t slot = rhi_slots_lookup(&g_buffers, h, "buffer_update");
    rec_buffer* b = slot ? (rec_buffer*)rhi_slots_rec(&g_buffers, slot) : nullptr;
    // offset is tested first so that size - offset cannot go below zero, and no sum is formed that
    // could wrap. For a buffer of 100 bytes and offset 90, at most 10 bytes are accepted.
    if (!b || !data || offset > b->size || size > b->size - offset) return RHI_ERR_INVALID;
    // Comes after the argument checks, so an invalid call does not use up a planned failure.
    if (injected_failure(RHI_REC_FAIL_BUFFER_UPDATE)) return RHI_ERR_OUT_OF_MEMORY;
    if (size) memcpy(g_buffer_data[slot - 1].data() + offset, data, (size_t)size);
    return RHI_OK;
}

// Gives the buffer new contents and size under the same handle, so streams bound to it stay bound.
// Null data leaves it zeroed. The handle's memo entries are dropped only if the size changes.
rhi_result rhi_backend_buffer_replace(rhi_handle h, uint64_t size, const void* data) {
    uint32_t slot = rhi_slots_lookup(&g_buffers, h, "buffer_replace");
    if (!slot || size > (uint64_t)INT64_MAX) return RHI_ERR_INVALID;
    if (size > ((uint64_t)1 << 32)) return RHI_ERR_OUT_OF_MEMORY;
    rec_buffer* b = (rec_buffer*)rhi_slots_rec(&g_buffers, slot);
    std::vector<uint8_t>& v = g_buffer_data[slot - 1];
    v.assign((size_t)size, 0);
    if (data && size) memcpy(v.data(), data, (size_t)size);
    // The checks read a buffer's kind and size only.
    if (b->size != size) memo_forget_buffer(b, h);
    b->size = size;
    return RHI_OK;
}

void rhi_backend_buffer_destroy(rhi_handle h) {
    uint32_t slot = rhi_slots_lookup(&g_buffers, h, "buffer_destroy");
    if (!slot) return;
    // Swapping with an empty vector gives the memory back at once, where clear would keep it
    // reserved for the slot's next user.
    std::vector<uint8_t>().swap(g_buffer_data[slot - 1]);
    // Has to come before the slot is released, since it reads and resets memo_named in the record;
    // the slot's next buffer then starts with no mark left over.
    memo_forget_buffer((rec_buffer*)rhi_slots_rec(&g_buffers, slot), h);
    rhi_slots_release(&g_buffers, slot);
}

// --- textures ------------------------------------------------------------------

rhi_handle rhi_backend_texture_create(const rhi_texture_desc* d) {
    if (injected_failure(RHI_REC_FAIL_TEXTURE_CREATE)) {
        fprintf(stderr, "rhi: texture_create: out of memory\n");
        return 0;
    }
    // A texture always has a valid sampler id, so the default one is stored first; failing here
    // leaves no slot to undo.
    uint32_t sampler = rhi_backend_sampler_create(&RHI_DEFAULT_SAMPLER);
    if (!sampler) return 0;
    uint32_t slot = rhi_slots_take(&g_textures, "texture_create");
    if (!slot) return 0;
    if (g_tex_data.size() < slot) g_tex_data.resize(slot);
    g_tex_data[slot - 1].clear();
    rec_texture* t = (rec_texture*)rhi_slots_rec(&g_textures, slot);
    t->type = d->type;
    t->format = d->format;
    t->usage = d->usage;
    t->width = d->width;
    t->height = d->height;
    t->sampler = sampler;
    rhi_slots_set_live(&g_textures, slot);
    return rhi_slots_handle(&g_textures, slot);
}

// Bytes of one face at one level, each side halving down to no less than 1. Block formats round up
// to 4x4 blocks: a 5x5 BC1 texture takes 2 x 2 blocks of 8 bytes, 32 in all, and its 2x2 level 1
// still takes one block. Formats not listed count as 16 bytes a block.
static uint64_t level_bytes(const rec_texture* t, uint32_t level) {
    uint64_t w = (uint64_t)(t->width >> level ? t->width >> level : 1);
    uint64_t h = (uint64_t)(t->height >> level ? t->height >> level : 1);
    switch (t->format) {
        case RHI_FORMAT_RGB8: return w * h * 3;
        case RHI_FORMAT_RGBA8: return w * h * 4;
        case RHI_FORMAT_BC1: return ((w + 3) / 4) * ((h + 3) / 4) * 8;
        default: return ((w + 3) / 4) * ((h + 3) / 4) * 16;
    }
}

rhi_result rhi_backend_texture_upload(rhi_handle h, uint32_t face, uint32_t level, const void* data, uint64_t size) {
    uint32_t slot = rhi_slots_lookup(&g_textures, h, "texture_upload");
    rec_texture* t = slot ? (rec_texture*)rhi_slots_rec(&g_textures, slot) : nullptr;
    if (!t || t->format == RHI_FORMAT_D16 || t->format == RHI_FORMAT_DEPTH) return RHI_ERR_INVALID;
    // The level limit keeps the shifts in level_bytes within the width of an int, and keeps level
    // inside the low 8 bits of the storage key.
    if (face >= rhi_texture_face_count(t->type) || level > 30) return RHI_ERR_INVALID;
    int bc = rhi_format_is_bc(t->format);
    if (bc && (size == 0 || size > 0x7FFFFFFFu || !data)) return RHI_ERR_INVALID;
    uint64_t need = level_bytes(t, level);
    // More data than the level needs is accepted, and only the needed bytes are stored. Too little
    // fails, with a different error code for block formats than for plain ones.
    if (data && size < need) return bc ? RHI_ERR_BACKEND : RHI_ERR_INVALID;
    if (injected_failure(RHI_REC_FAIL_TEXTURE_UPLOAD)) return RHI_ERR_OUT_OF_MEMORY;
    // For uncompressed formats null data is a valid request that stores nothing, so the level
    // stays absent from g_tex_data. It still counts as a call for failure injection.
    if (!data) return RHI_OK;
    if (need > ((uint64_t)1 << 32)) return RHI_ERR_OUT_OF_MEMORY;
    std::vector<uint8_t>& v = g_tex_data[slot - 1][face << 8 | level];
    v.assign((const uint8_t*)data, (const uint8_t*)data + need);
    return RHI_OK;
}

// Checks that the texture is one mips can be made for and stores no levels, so
// rhi_record_texture_data shows uploaded levels only.
rhi_result rhi_backend_texture_generate_mips(rhi_handle h) {
    rec_texture* t = texture_lookup(h, "texture_generate_mips");
    if (!t || t->type != RHI_TEXTURE_2D || (t->format != RHI_FORMAT_RGB8 && t->format != RHI_FORMAT_RGBA8))
        return RHI_ERR_INVALID;
    return RHI_OK;
}

void rhi_backend_texture_destroy(rhi_handle h) {
    uint32_t slot = rhi_slots_lookup(&g_textures, h, "texture_destroy");
    if (!slot) return;
    g_tex_data[slot - 1].clear();
    // Ends the pass without an END_PASS record, and a later end_pass then logs nothing either.
    // Leaving in_pass set would make the next begin_pass and clear_main fail.
    if (g_st.in_pass && (g_st.target_color == h || g_st.target_depth == h)) g_st.in_pass = 0;
    rhi_slots_release(&g_textures, slot);
}

int rhi_backend_texture_is_live(rhi_handle h) { return rhi_slots_peek(&g_textures, h) ? 1 : 0; }

// The id is the slot number, so a later texture that reuses the slot gets the same one.
uint32_t rhi_backend_texture_native_id(rhi_handle h) { return rhi_slots_peek(&g_textures, h); }

// --- samplers ------------------------------------------------------------------

uint32_t rhi_backend_sampler_create(const rhi_sampler_config* c) { return rhi_sampler_store(&g_samplers, c); }

const rhi_sampler_config* rhi_backend_sampler_desc(uint32_t id) { return rhi_sampler_get(&g_samplers, id); }

rhi_result rhi_backend_texture_set_sampler(rhi_handle h, uint32_t id) {
    rec_texture* t = texture_lookup(h, "texture_set_sampler");
    // D16 textures take no sampler other than the default given at creation.
    if (!rhi_sampler_get(&g_samplers, id) || !t || t->format == RHI_FORMAT_D16) return RHI_ERR_INVALID;
    t->sampler = id;
    return RHI_OK;
}

uint32_t rhi_backend_texture_sampler(rhi_handle h) {
    rec_texture* t = texture_lookup(h, "texture_sampler");
    return t ? t->sampler : 0;
}

// --- shaders -------------------------------------------------------------------

rhi_handle rhi_backend_shader_create(const rhi_shader_desc* d, const char* label) {
    // The slot is taken before the description is checked, so each refusal below has to hand it
    // back with rhi_slots_unalloc.
    uint32_t slot = rhi_slots_take_lowest(&g_shaders, SHADER_SLOTS, "shader_create");
    if (!slot) return 0;
    if (d->param_block_count > RHI_MAX_PARAM_BLOCKS || (d->param_block_count && !d->param_layouts)) {
        fprintf(stderr, "rhi: %s: too many parameter blocks\n", label);
        rhi_slots_unalloc(&g_shaders, slot);
        return 0;
    }
    for (uint32_t j = 0; j < d->param_block_count; j++) {
        const rhi_param_layout* l = d->param_layouts[j];
        if (!l || rhi_param_layout_check(l) != RHI_OK) {
            fprintf(stderr, "rhi: %s: parameter block %u unusable\n", label, j);
            rhi_slots_unalloc(&g_shaders, slot);
            return 0;
        }
    }
    if (g_shader_data.size() < slot) g_shader_data.resize(slot);
    rec_shader* s = &g_shader_data[slot - 1];
    s->label = label;
    s->block_count = d->param_block_count;
    for (uint32_t j = 0; j < RHI_MAX_PARAM_BLOCKS; j++) {
        s->layouts[j] = j < d->param_block_count ? d->param_layouts[j] : nullptr;
        // Blocks past the shader's own count are emptied, because the slot may have belonged to a
        // shader with more of them. Used blocks start as zeros.
        s->blocks[j].assign(j < d->param_block_count ? d->param_layouts[j]->size : 0, 0);
    }
    rhi_slots_set_live(&g_shaders, slot);
    return rhi_slots_handle(&g_shaders, slot);
}

// The memo table must go because a draw's entry names its pipeline and not the shader; without
// this, a repeated draw would hit and reach record_draw with no shader.
void rhi_backend_shader_destroy(rhi_handle h) {
    uint32_t slot = rhi_slots_peek(&g_shaders, h);
    if (!slot) return;
    rec_shader* s = &g_shader_data[slot - 1];
    for (auto& b : s->blocks) std::vector<uint8_t>().swap(b);
    s->block_count = 0;
    rhi_slots_release_fixed(&g_shaders, slot);
    memo_forget();
}

// Hands out the block's own storage. Writes need no further call: the next draw copies whatever is
// there. The pointer is good until the shader is destroyed, even when other shaders are created.
void* rhi_backend_shader_params(rhi_handle h, uint32_t block) {
    rec_shader* s = shader_peek(h);
    if (!s || block >= s->block_count) return nullptr;
    return s->blocks[block].data();
}

uint32_t rhi_backend_shader_native_program(rhi_handle h) { return shader_peek(h) ? (h & 0xFFFFFFu) : 0; }

// --- pipelines and commands ----------------------------------------------------

uint32_t rhi_backend_pipeline_create(const rhi_pipeline_desc* d) {
    return rhi_pipeline_store(&g_pipelines, d, d && shader_peek(d->shader) != nullptr);
}

void rhi_backend_cmd_bind_pipeline(uint32_t id) {
    // A pipeline that fails the check unbinds the current one, so later draws are refused instead
    // of using the previous pipeline.
    g_st.pipeline = rhi_pipeline_bind_check(&g_pipelines, &g_shaders, id, nullptr) ? (int32_t)id - 1 : -1;
}

// A handle that is dead or lacks the sampled usage empties the unit. unit goes straight into
// arrays of eight entries, so the caller must keep it below 8.
void rhi_backend_cmd_bind_texture(uint32_t unit, rhi_handle h) {
    rec_texture* t = texture_lookup(h, "bind_texture");
    if (t && (t->usage & RHI_USAGE_SAMPLED)) {
        g_st.tex_bound[unit] = h;
        if (t->type == RHI_TEXTURE_2D) g_st.tex2d[unit] = h;
    } else {
        g_st.tex_bound[unit] = 0;
        g_st.tex2d[unit] = 0;
    }
}

// The last vertex read is first + count - 1: first 10 and count 6 need vertices up to 15. A draw
// that fails the checks leaves no trace in the log.
void rhi_backend_cmd_draw(uint32_t count, uint32_t first) {
    if (!memo_hit(0, count, first)) {
        if (!vertex_check("draw", (uint64_t)first + count - 1)) return;
        memo_keep(0, count, first);
    }
    record_draw(0, count, first);
}

void rhi_backend_cmd_draw_indexed(uint32_t count, uint32_t first) {
    if (memo_hit(1, count, first)) {
        record_draw(1, count, first);
        return;
    }
    rec_buffer* ib = buffer_lookup(g_rhi_streams.ib, "draw_indexed");
    // The index range is tested against the buffer's size, which is why a resize must drop the
    // memo entries naming the buffer.
    if (!ib || ib->kind != RHI_BUFFER_INDEX || !rhi_index_range_ok(first, count, ib->size)) {
        fprintf(stderr, "rhi: draw_indexed: invalid index buffer or range\n");
        return;
    }
    // The index values are not read here, so the largest vertex is unknown and the streams are
    // checked for vertex 0 only.
    if (!vertex_check("draw_indexed", 0)) return;
    memo_keep(1, count, first);
    record_draw(1, count, first);
}

rhi_result rhi_backend_cmd_set_viewport(int32_t x, int32_t y, int32_t w, int32_t h) {
    g_st.viewport[0] = x;
    g_st.viewport[1] = y;
    g_st.viewport[2] = w;
    g_st.viewport[3] = h;
    log_cmd(RHI_REC_SET_VIEWPORT, (uint32_t)x, (uint32_t)y, (uint32_t)w, (uint32_t)h);
    return RHI_OK;
}

void rhi_backend_viewport(int32_t out[4]) { memcpy(out, g_st.viewport, sizeof(g_st.viewport)); }

rhi_result rhi_backend_cmd_set_wireframe(int on) {
    g_st.wireframe = on != 0;
    return RHI_OK;
}

rhi_result rhi_backend_cmd_clear_main(const float color[4], float depth) {
    if (!g_dev.live || !g_dev.in_frame || g_st.in_pass) return RHI_ERR_INVALID;
    // Clearing the main target also makes it the current one: target handles of 0 stand for it in
    // later draws, and the viewport goes back to the full frame.
    g_st.target_color = g_st.target_depth = 0;
    g_st.target_face = 0;
    g_st.viewport[0] = g_st.viewport[1] = 0;
    g_st.viewport[2] = g_dev.frame_w;
    g_st.viewport[3] = g_dev.frame_h;
    for (int i = 0; i < 4; i++) g_dev.main_color[i] = unorm8(color[i]);
    rhi_record_cmd* c = log_cmd(RHI_REC_CLEAR_MAIN);
    memcpy(c->color, color, sizeof(float) * 4);
    c->depth = depth;
    return RHI_OK;
}

// --- passes and copies ---------------------------------------------------------

rhi_result rhi_backend_cmd_begin_pass(const rhi_pass_desc* d) {
    // Passes do not nest. All the checks come before the first change to g_st, so a refused pass
    // leaves targets and viewport as they were and logs nothing.
    if (g_st.in_pass) return RHI_ERR_INVALID;
    rec_texture* c = texture_lookup(d->color_texture, "begin_pass");
    if (!c || c->format != RHI_FORMAT_RGBA8 || !(c->usage & RHI_USAGE_COLOR_TARGET)) return RHI_ERR_INVALID;
    if (d->color_face >= rhi_texture_face_count(c->type)) return RHI_ERR_INVALID;
    if (d->depth_texture) {
        rec_texture* z = texture_lookup(d->depth_texture, "begin_pass");
        if (!z || z->format != RHI_FORMAT_D16 || d->depth_face != 0) return RHI_ERR_INVALID;
    }
    if (d->color_load > 1 || d->depth_load > 1) return RHI_ERR_INVALID;
    g_st.target_color = d->color_texture;
    g_st.target_face = d->color_face;
    g_st.target_depth = d->depth_texture;
    g_st.viewport[0] = g_st.viewport[1] = 0;
    g_st.viewport[2] = c->width;
    g_st.viewport[3] = c->height;
    g_st.in_pass = 1;
    rhi_record_cmd* cmd =
        log_cmd(RHI_REC_BEGIN_PASS, d->color_texture, d->color_face, d->depth_texture, d->color_load, d->depth_load);
    memcpy(cmd->color, d->clear_color, sizeof(float) * 4);
    cmd->depth = d->clear_depth;
    return RHI_OK;
}

void rhi_backend_cmd_end_pass(void) {
    // A call with no open pass is ignored. The targets are not reset, so draws keep recording the
    // pass's textures until clear_main, restore_state or another pass changes them.
    if (g_st.in_pass) log_cmd(RHI_REC_END_PASS);
    g_st.in_pass = 0;
}

rhi_result rhi_backend_cmd_copy_main_to_texture(rhi_handle h, int32_t x, int32_t y, int32_t w, int32_t hh) {
    rec_texture* t = texture_lookup(h, "copy_main_to_texture");
    if (!t || t->type != RHI_TEXTURE_2D || w <= 0 || hh <= 0 || x < 0 || y < 0 || g_st.in_pass)
        return RHI_ERR_INVALID;
    if (!(t->usage & RHI_USAGE_COPY_DST) || (t->format != RHI_FORMAT_RGBA8 && t->format != RHI_FORMAT_DEPTH))
        return RHI_ERR_INVALID;
    // Added in 64 bits, so that x and w near the top of the 32-bit range cannot overflow before
    // they are tested.
    int64_t x1 = (int64_t)x + w, y1 = (int64_t)y + hh;
    if (x1 > INT32_MAX || y1 > INT32_MAX || !g_dev.live) return RHI_ERR_INVALID;
    // Within a frame the area must fit both the size taken at frame_begin and the window's size
    // now, which can differ after a resize.
    if (g_dev.in_frame && (x1 > g_dev.frame_w || y1 > g_dev.frame_h)) return RHI_ERR_INVALID;
    int dw = 0, dh = 0;
    rhi_backend_drawable_size(&dw, &dh);
    if (x1 > dw || y1 > dh) return RHI_ERR_INVALID;
    // The texture takes the size of the copied area. There are no main-target pixels to copy, so
    // the texture's stored bytes do not change.
    t->width = w;
    t->height = hh;
    log_cmd(RHI_REC_COPY_MAIN, h, (uint32_t)x, (uint32_t)y, (uint32_t)w, (uint32_t)hh);
    return RHI_OK;
}

// --- snapshots -----------------------------------------------------------------

void rhi_backend_cmd_save_state(rhi_state_snapshot* snap) {
    // Value-initialised, then copied into the snapshot as plain bytes, so the caller's storage
    // needs no particular alignment.
    rec_snapshot s{};
    s.magic = 0x52454331u;
    s.pipeline = g_st.pipeline;
    memcpy(s.viewport, g_st.viewport, sizeof(s.viewport));
    memcpy(s.tex2d, g_st.tex2d, sizeof(s.tex2d));
    s.target_color = g_st.target_color;
    s.target_face = g_st.target_face;
    s.target_depth = g_st.target_depth;
    // The unused rest is zeroed a block at a time, unrolled: one memset of it
    // all becomes a string store, and a loop of blocks costs as much again in
    // its counting, on every save.
    static_assert(sizeof(snap->bytes) % 16 == 0, "whole blocks");
#pragma GCC unroll 32
    for (size_t at = sizeof(s) / 16 * 16; at < sizeof(snap->bytes); at += 16) memset(snap->bytes + at, 0, 16);
    // Must follow the zeroing, which starts at the block boundary at or below the end of s: for a
    // record of 68 bytes it starts at 64 and wipes the last 4, and this copy puts them back.
    memcpy(snap->bytes, &s, sizeof(s));
    log_cmd(RHI_REC_SAVE_STATE);
}

void rhi_backend_cmd_restore_state(const rhi_state_snapshot* snap) {
    rec_snapshot s;
    memcpy(&s, snap->bytes, sizeof(s));
    // The index is tested against the pipelines stored now; one out of range becomes -1, meaning
    // none bound.
    g_st.pipeline = s.pipeline >= 0 && (uint32_t)s.pipeline < g_pipelines.count ? s.pipeline : -1;
    memcpy(g_st.viewport, s.viewport, sizeof(s.viewport));
    for (int u = 0; u < 8; u++) {
        // A unit restored to a texture that has gone since reads as empty.
        g_st.tex2d[u] = rhi_slots_peek(&g_textures, s.tex2d[u]) ? s.tex2d[u] : 0;
        // Cube textures bound at the time of the save are not brought back; each unit returns to
        // its saved 2D texture or to empty.
        g_st.tex_bound[u] = g_st.tex2d[u];
    }
    g_st.target_color = s.target_color;
    g_st.target_face = s.target_face;
    g_st.target_depth = s.target_depth;
    log_cmd(RHI_REC_RESTORE_STATE);
}

// Edits a saved snapshot, not the current state, so the change shows only after a restore. A dead
// handle empties the unit, while a live texture that is not 2D, or is D16, leaves the snapshot
// unchanged.
void rhi_backend_state_set_texture(rhi_state_snapshot* snap, uint32_t unit, rhi_handle h) {
    rec_texture* t = texture_lookup(h, "state_set_texture");
    if (!snap || unit > 7) return;
    if (t && t->type != RHI_TEXTURE_2D) return;
    if (t && t->format == RHI_FORMAT_D16) return;
    rec_snapshot s;
    memcpy(&s, snap->bytes, sizeof(s));
    s.tex2d[unit] = t ? h : 0;
    memcpy(snap->bytes, &s, sizeof(s));
}

// --- timers --------------------------------------------------------------------

rhi_handle rhi_backend_timer_create(void) {
    if (!g_dev.live) return 0;
    uint32_t slot = rhi_slots_alloc_lowest(&g_timers, TIMER_SLOTS);
    if (!slot) {
        fprintf(stderr, "rhi: timer_create: out of timers\n");
        return 0;
    }
    rhi_slots_set_live(&g_timers, slot);
    return rhi_slots_handle(&g_timers, slot);
}

void rhi_backend_timer_destroy(rhi_handle h) {
    uint32_t slot = rhi_slots_peek(&g_timers, h);
    if (!slot) return;
    // Destroying the running timer also stops it; otherwise no other timer could begin until a
    // timer_end that wrote into a released slot.
    if (g_timer_running == slot) g_timer_running = 0;
    rhi_slots_release_fixed(&g_timers, slot);
}

rhi_result rhi_backend_cmd_timer_begin(rhi_handle h) {
    uint32_t slot = rhi_slots_peek(&g_timers, h);
    // Refuses a second timer while one runs, including the same one again.
    if (!slot || g_timer_running) return RHI_ERR_INVALID;
    timer_rec(slot)->start = SDL_GetPerformanceCounter();
    g_timer_running = slot;
    log_cmd(RHI_REC_TIMER_BEGIN, h);
    return RHI_OK;
}

rhi_result rhi_backend_cmd_timer_end(void) {
    if (!g_timer_running) return RHI_ERR_INVALID;
    rec_timer* t = timer_rec(g_timer_running);
    uint64_t ticks = SDL_GetPerformanceCounter() - t->start;
    uint64_t freq = SDL_GetPerformanceFrequency();
    // Worked out in double because ticks times 1e9 would overflow 64 bits beyond about 1.8e10
    // ticks. For example, 25000 ticks at 10 MHz give 2500000 ns.
    t->ns = freq ? (uint64_t)((double)ticks * 1e9 / (double)freq) : 0;
    t->ready = 1;
    g_timer_running = 0;
    log_cmd(RHI_REC_TIMER_END);
    return RHI_OK;
}

int rhi_backend_timer_read(rhi_handle h, uint64_t* ns) {
    uint32_t slot = rhi_slots_peek(&g_timers, h);
    // A timer begun again still has ready set from its last run, so the running one is excluded
    // here and its old result stays hidden until timer_end.
    if (!slot || !timer_rec(slot)->ready || g_timer_running == slot) return 0;
    *ns = timer_rec(slot)->ns;
    return 1;
}

// --- inspection ----------------------------------------------------------------

uint32_t rhi_record_cmd_count(void) { return (uint32_t)g_cmds.size; }

// Points into the log itself, so it is good only until the next command is logged, which may move
// the data. The same holds for rhi_record_draw_at and the next draw.
const rhi_record_cmd* rhi_record_cmd_at(uint32_t i) { return i < g_cmds.size ? &g_cmds.data[i] : nullptr; }

uint32_t rhi_record_draw_count(void) { return (uint32_t)g_draws.size; }

const rhi_record_draw* rhi_record_draw_at(uint32_t i) { return i < g_draws.size ? &g_draws.data[i] : nullptr; }

// The block's length is in the draw's param_size. The pointer is good until another draw adds
// parameters or the log is cleared.
const uint8_t* rhi_record_draw_params(uint32_t draw, uint32_t block) {
    if (draw >= g_draws.size || block >= g_draws.data[draw].param_block_count) return nullptr;
    return g_draw_params.data + g_draws.data[draw].param_offset[block];
}

// The room stays for the next log: cleared every frame, the log would
// otherwise grow again from nothing each time.
void rhi_record_keep_vertices(uint32_t bytes) { g_keep_vertices = bytes; }

// size is set to 0 before the checks, so it is defined on every path; null also means that no
// bytes were kept for the draw.
const uint8_t* rhi_record_draw_vertices(uint32_t draw, uint32_t* size) {
    if (size) *size = 0;
    if (draw >= g_draws.size || !g_draws.data[draw].vertex_copy_size) return nullptr;
    if (size) *size = g_draws.data[draw].vertex_copy_size;
    return g_draw_vertices.data() + g_draws.data[draw].vertex_copy_offset;
}

// Only the lengths go back to 0, so draw indices and offsets start from 0 again. Pointers and
// indices taken from the old log must be dropped.
void rhi_record_clear_log(void) {
    g_cmds.size = 0;
    g_draws.size = 0;
    g_draw_params.size = 0;
    g_draw_vertices.clear();
}

// The buffer's current bytes, not those at the time of some draw. An empty live buffer may also
// give a null pointer, so size 0 does not tell it from a dead handle.
const uint8_t* rhi_record_buffer_data(rhi_handle h, uint64_t* size) {
    uint32_t slot = rhi_slots_peek(&g_buffers, h);
    if (size) *size = slot ? g_buffer_data[slot - 1].size() : 0;
    return slot ? g_buffer_data[slot - 1].data() : nullptr;
}

const uint8_t* rhi_record_texture_data(rhi_handle h, uint32_t face, uint32_t level, uint64_t* size) {
    uint32_t slot = rhi_slots_peek(&g_textures, h);
    if (size) *size = 0;
    // The same limits as in texture_upload, so that a face and level cannot form the key of
    // another image.
    if (!slot || face > 5 || level > 30) return nullptr;
    auto& m = g_tex_data[slot - 1];
    // find is used because indexing the map would add an empty level just by asking for it.
    auto it = m.find(face << 8 | level);
    if (it == m.end()) return nullptr;
    if (size) *size = it->second.size();
    return it->second.data();
}

// The size after any copy from the main target, or 0 by 0 for a dead handle. Either output may be
// null.
void rhi_record_texture_size(rhi_handle h, int32_t* width, int32_t* height) {
    uint32_t slot = rhi_slots_peek(&g_textures, h);
    const rec_texture* t = slot ? (const rec_texture*)rhi_slots_rec(&g_textures, slot) : nullptr;
    if (width) *width = t ? t->width : 0;
    if (height) *height = t ? t->height : 0;
}

const char* rhi_record_shader_label(rhi_handle h) {
    rec_shader* s = shader_peek(h);
    return s ? s->label.c_str() : nullptr;
}

// Takes the id callers use, which starts at 1, as found in a recorded draw's pipeline field.
const rhi_pipeline_desc* rhi_record_pipeline(uint32_t id) { return rhi_pipeline_get(&g_pipelines, id); }

// Adds up the live marks of slots 1 to used in each table, so released slots do not count.
// Comparing two results shows whether a stretch of code freed what it created.
rhi_record_counts rhi_record_live(void) {
    rhi_record_counts c{};
    for (uint32_t s = 1; s <= g_buffers.used; s++) c.buffers += g_buffers.live[s - 1];
    for (uint32_t s = 1; s <= g_textures.used; s++) c.textures += g_textures.live[s - 1];
    for (uint32_t s = 1; s <= g_shaders.used; s++) c.shaders += g_shaders.live[s - 1];
    for (uint32_t s = 1; s <= g_timers.used; s++) c.timers += g_timers.live[s - 1];
    return c;
}

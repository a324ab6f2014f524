/*
 * Keeps the bookkeeping and validation behind the rendering interface: growable slot tables that
 * issue generation-tagged handles, deduplicated pipeline and sampler tables, and checks on
 * descriptions, draw ranges, pixel reads and parameter blocks. A slot is taken zeroed and not
 * live, filled by the caller, marked live, and later released so that its generation moves on; a
 * creation that fails midway gives it back with unalloc instead. Pipeline and sampler ids are the
 * array index plus one, so 0 means failure throughout. Bind and draw checks look the pipeline up
 * in its table and then its shader in the slot table. Nothing here calls a graphics API; refusals
 * are returned as 0 or an error code, many with a line on stderr.
 */
#include "rhi/rhi_common.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// These values match OpenGL's initial texture parameters. An anisotropy of 1.0 is the smallest
// that rhi_sampler_config_ok accepts.
const rhi_sampler_config RHI_DEFAULT_SAMPLER = {RHI_FILTER_NEAREST, RHI_FILTER_LINEAR, RHI_MIP_LINEAR,
                                                 RHI_WRAP_REPEAT,    RHI_WRAP_REPEAT,   1.0f};

// --- handle tables -------------------------------------------------------------

void rhi_slots_init(rhi_slot_table* t, const char* kind, uint32_t rec_size, uint32_t first_cap) {
    // Nothing is allocated here: with cap 0 the first take goes through slots_grow, which uses
    // first_cap. Any arrays the table already holds are forgotten, not freed, so a used table goes
    // through rhi_slots_free_all.
    memset(t, 0, sizeof(*t));
    t->kind = kind;
    t->rec_size = rec_size;
    t->first_cap = first_cap;
}

// Doubles the capacity up to limit: with first_cap 64 and limit 100 it goes to 64, then 100, then
// returns 0. The doubling is done in 64 bits so that it cannot wrap before the clamp.
static int slots_grow(rhi_slot_table* t, uint64_t limit) {
    uint64_t ncap = t->cap ? (uint64_t)t->cap * 2 : t->first_cap;
    if (ncap > limit) ncap = limit;
    if (ncap <= t->cap) return 0;
    // Each array pointer is stored as soon as its realloc succeeds, because the old block is gone
    // by then. cap changes only after all four have grown, so a failure halfway leaves some arrays
    // larger than needed but the table valid at its old capacity.
    uint8_t* recs = (uint8_t*)realloc(t->recs, (size_t)(ncap * t->rec_size));
    if (!recs) return 0;
    t->recs = recs;
    uint8_t* gen = (uint8_t*)realloc(t->gen, (size_t)ncap);
    if (!gen) return 0;
    t->gen = gen;
    uint8_t* live = (uint8_t*)realloc(t->live, (size_t)ncap);
    if (!live) return 0;
    t->live = live;
    uint32_t* fs = (uint32_t*)realloc(t->free_stack, (size_t)ncap * sizeof(uint32_t));
    if (!fs) return 0;
    t->free_stack = fs;
    // realloc leaves the added part undefined; new slots have to start at generation 0 and not
    // live. Records are cleared later, when a slot is taken.
    memset(t->gen + t->cap, 0, (size_t)(ncap - t->cap));
    memset(t->live + t->cap, 0, (size_t)(ncap - t->cap));
    t->cap = (uint32_t)ncap;
    return 1;
}

// Takes the top of the free stack, else a new slot while the table may grow
// to limit slots.
static uint32_t slots_take(rhi_slot_table* t, uint64_t limit) {
    // Slot numbers start at 1, so 0 can report failure. used counts the slots ever handed out and
    // does not fall on release; released slots come back through the stack.
    uint32_t slot;
    if (t->free_depth > 0) {
        slot = t->free_stack[--t->free_depth];
    } else {
        if (t->used >= t->cap && !slots_grow(t, limit)) return 0;
        slot = ++t->used;
    }
    // A recycled slot still holds its former object's record, so it is wiped here. It stays not
    // live until rhi_slots_set_live, which lets a half-built object be told from a finished one.
    memset(t->recs + (size_t)(slot - 1) * t->rec_size, 0, t->rec_size);
    t->live[slot - 1] = 0;
    return slot;
}

// Reuses the most recently freed slot first, in constant time.
uint32_t rhi_slots_alloc(rhi_slot_table* t) { return slots_take(t, RHI_SLOT_LIMIT); }

uint32_t rhi_slots_alloc_lowest(rhi_slot_table* t, uint32_t limit) {
    // Free slots all lie below the new ones: the lowest goes to the top of the
    // stack and is taken from there.
    if (t->free_depth > 1) {
        // Linear search over the free stack, then a swap with the top. With free slots 7, 3, 9 the
        // stack becomes 7, 9, 3 and slots_take pops 3.
        uint32_t low = 0;
        for (uint32_t i = 1; i < t->free_depth; i++)
            if (t->free_stack[i] < t->free_stack[low]) low = i;
        uint32_t top = t->free_stack[t->free_depth - 1];
        t->free_stack[t->free_depth - 1] = t->free_stack[low];
        t->free_stack[low] = top;
    }
    // The limit acts only when the arrays grow, so it bounds a table whose earlier growth used the
    // same limit.
    return slots_take(t, limit < (uint32_t)RHI_SLOT_LIMIT ? limit : (uint32_t)RHI_SLOT_LIMIT);
}

uint32_t rhi_slots_take(rhi_slot_table* t, const char* op) {
    uint32_t slot = rhi_slots_alloc(t);
    if (!slot) fprintf(stderr, "rhi: %s: out of handles\n", op);
    return slot;
}

uint32_t rhi_slots_take_lowest(rhi_slot_table* t, uint32_t limit, const char* op) {
    uint32_t slot = rhi_slots_alloc_lowest(t, limit);
    if (!slot) fprintf(stderr, "rhi: %s: out of handles\n", op);
    return slot;
}

// Returns a slot whose object was never finished. The generation stays as it was, so the next
// handle for the slot has the same value as this one would have had. The live flag is not
// consulted: the slot must be taken and not yet given back, or it would be on the free stack
// twice.
void rhi_slots_unalloc(rhi_slot_table* t, uint32_t slot) {
    if (slot == 0 || slot > t->used) return;
    t->live[slot - 1] = 0;
    t->free_stack[t->free_depth++] = slot;
}

void rhi_slots_set_live(rhi_slot_table* t, uint32_t slot) {
    if (slot >= 1 && slot <= t->used) t->live[slot - 1] = 1;
}

// Packs the slot into the low 24 bits and the generation into the top 8: slot 5 at generation 2
// gives 0x02000005. Since slots start at 1, a valid handle is never 0.
rhi_handle rhi_slots_handle(const rhi_slot_table* t, uint32_t slot) {
    if (slot == 0 || slot > t->used) return 0;
    return slot | ((uint32_t)t->gen[slot - 1] << 24);
}

// The caller's counter caps these lines, so a bad handle used in every frame cannot flood stderr.
void rhi_stale_line(uint32_t* counter, const char* kind, const char* op, rhi_handle h) {
    if (*counter >= RHI_STALE_LINE_CAP) return;
    (*counter)++;
    fprintf(stderr, "rhi: %s: stale or invalid %s handle 0x%08x\n", op, kind, h);
}

// Raising the generation makes handles to the old object differ from those of the slot's next one.
// The live test makes a second release do nothing, which keeps the slot from being pushed twice.
void rhi_slots_release(rhi_slot_table* t, uint32_t slot) {
    if (slot == 0 || slot > t->used || !t->live[slot - 1]) return;
    t->live[slot - 1] = 0;
    if (t->gen[slot - 1] < 255) {
        t->gen[slot - 1]++;
        t->free_stack[t->free_depth++] = slot;
    }
    // A slot whose generation 255 object is gone is never handed out again.
}

// Differs from rhi_slots_release at the end of the range: the slot is retired when its generation
// reaches 255, so the last object it holds has generation 254. The generation therefore changes on
// every release, the final one included, and the last handle no longer matches the slot.
void rhi_slots_release_fixed(rhi_slot_table* t, uint32_t slot) {
    if (slot == 0 || slot > t->used || !t->live[slot - 1]) return;
    t->live[slot - 1] = 0;
    if (t->gen[slot - 1] < 255) t->gen[slot - 1]++;
    if (t->gen[slot - 1] < 255) t->free_stack[t->free_depth++] = slot;
}

void rhi_slots_free_all(rhi_slot_table* t) {
    free(t->recs);
    free(t->gen);
    free(t->live);
    free(t->free_stack);
    // The table's settings are saved across the memset in rhi_slots_init, so it can be used again
    // at once. The stale line count survives too, keeping the cap on messages across a restart.
    // Generations begin at 0 again, so handles from before must be dropped.
    const char* kind = t->kind;
    uint32_t rs = t->rec_size, fc = t->first_cap, lines = t->stale_lines;
    rhi_slots_init(t, kind, rs, fc);
    t->stale_lines = lines;
}

// --- pipelines -----------------------------------------------------------------

void rhi_pipeline_desc_init(rhi_pipeline_desc* d) {
    if (!d) return;
    // Zero already means no culling, no depth or stencil test and no blending. The fields set
    // below are those where zero would be a poor default: it would mask out all colour, stop depth
    // writes and make the comparisons never pass. The shader still has to be filled in.
    memset(d, 0, sizeof(*d));
    d->depth_write = 1;
    d->depth_compare = RHI_COMPARE_LESS;
    d->src_color = RHI_BLEND_ONE;
    d->src_alpha = RHI_BLEND_ONE;
    d->color_mask = 15;
    d->line_width = 1.0f;
    d->stencil_compare = RHI_COMPARE_ALWAYS;
    d->stencil_read_mask = 0xFF;
    d->stencil_write_mask = 0xFF;
}

// Size in bytes, indexed by the rhi_vertex_format value; entry 0 is a placeholder because formats
// start at 1. Unknown formats give 0.
uint32_t rhi_vertex_format_size(uint32_t f) {
    static const uint32_t sz[6] = {0, 8, 12, 16, 4, 4};
    return f <= 5 ? sz[f] : 0;
}

uint32_t rhi_vertex_format_components(uint32_t f) {
    static const uint32_t n[6] = {0, 2, 3, 4, 4, 1};
    return f <= 5 ? n[f] : 0;
}

// A stride of 0 means tightly packed for this one attribute: FLOAT3 with stride 0 advances 12
// bytes a vertex.
uint32_t rhi_effective_stride(const rhi_pipeline_desc* p, const rhi_vertex_attr* a) {
    uint32_t s = a->binding < RHI_MAX_VERTEX_BINDINGS ? p->stride[a->binding] : 0;
    return s ? s : rhi_vertex_format_size(a->format);
}

// Zero, negative and NaN widths all count as 1.0, since the comparison is false for each.
static float eff_line_width(float w) { return w > 0.0f ? w : 1.0f; }

// Compares field by field, not with memcmp, because padding and attribute entries past
// attribute_count may differ without meaning. Strides are compared as written: 0 and an explicit
// 12 for a lone FLOAT3 count as different pipelines.
int rhi_pipeline_equal(const rhi_pipeline_desc* a, const rhi_pipeline_desc* b) {
    if (a->shader != b->shader || a->attribute_count != b->attribute_count) return 0;
    for (int i = 0; i < RHI_MAX_VERTEX_BINDINGS; i++)
        if (a->stride[i] != b->stride[i]) return 0;
    for (uint32_t i = 0; i < a->attribute_count && i < RHI_MAX_VERTEX_ATTRS; i++) {
        const rhi_vertex_attr& x = a->attributes[i];
        const rhi_vertex_attr& y = b->attributes[i];
        if (x.location != y.location || x.binding != y.binding || x.offset != y.offset || x.format != y.format)
            return 0;
    }
    if (a->topology != b->topology || a->cull != b->cull || a->depth_compare != b->depth_compare) return 0;
    if (a->src_color != b->src_color || a->dst_color != b->dst_color || a->src_alpha != b->src_alpha ||
        a->dst_alpha != b->dst_alpha)
        return 0;
    if (a->stencil_compare != b->stencil_compare || a->stencil_ref != b->stencil_ref ||
        a->stencil_read_mask != b->stencil_read_mask || a->stencil_write_mask != b->stencil_write_mask)
        return 0;
    if (a->stencil_fail != b->stencil_fail || a->stencil_depth_fail != b->stencil_depth_fail ||
        a->stencil_pass != b->stencil_pass)
        return 0;
    // Flags are compared by truth, so 1 and 2 are equal; likewise only the four channel bits of
    // the colour mask count.
    if (!a->depth_test != !b->depth_test || !a->depth_write != !b->depth_write || !a->blend != !b->blend ||
        !a->stencil_test != !b->stencil_test)
        return 0;
    if ((a->color_mask & 15) != (b->color_mask & 15)) return 0;
    return eff_line_width(a->line_width) == eff_line_width(b->line_width);
}

// Each bound is the last value of its enumeration in rhi.h and has to move when one is extended.
// The attribute count is checked before anything walks the fixed array of 8.
static int pipeline_desc_ok(const rhi_pipeline_desc* d) {
    return d->attribute_count <= RHI_MAX_VERTEX_ATTRS && d->topology <= 1 && d->cull <= 2 && d->depth_compare <= 7 &&
           d->stencil_compare <= 7 && d->stencil_fail <= 5 && d->stencil_depth_fail <= 5 && d->stencil_pass <= 5 &&
           d->src_color <= 9 && d->dst_color <= 9 && d->src_alpha <= 9 && d->dst_alpha <= 9;
}

static int pipeline_attr_ok(const rhi_pipeline_desc* d, uint32_t i) {
    const rhi_vertex_attr& a = d->attributes[i];
    if (a.format < 1 || a.format > 5 || a.binding > 3 || a.location > 7) return 0;
    for (uint32_t j = 0; j < i; j++)
        if (d->attributes[j].location == a.location) return 0;
    // The binding was bounded above, so this index is inside the array. Strides of 2^31 and more
    // are refused, as they would turn negative in a signed 32-bit integer.
    if ((int32_t)d->stride[a.binding] < 0) return 0;
    // The attribute must lie inside one stride. FLOAT3 at offset 12 needs 24 bytes: stride 24
    // passes, while stride 0 falls back to 12 and fails, so interleaved data needs an explicit
    // stride.
    uint64_t need = (uint64_t)a.offset + rhi_vertex_format_size(a.format);
    return rhi_effective_stride(d, &a) >= need;
}

// Validation comes first, so the stored entries can be indexed by later draw checks without
// testing counts and bindings again. An equal description returns the existing id, and the first
// one stored is the one kept.
uint32_t rhi_pipeline_store(rhi_pipeline_table* t, const rhi_pipeline_desc* d, int shader_live) {
    if (!d || !shader_live || !pipeline_desc_ok(d)) {
        fprintf(stderr, "rhi: pipeline_create: invalid description\n");
        return 0;
    }
    for (uint32_t i = 0; i < d->attribute_count; i++) {
        if (!pipeline_attr_ok(d, i)) {
            fprintf(stderr, "rhi: pipeline_create: invalid vertex attribute %u\n", i);
            return 0;
        }
    }
    for (uint32_t i = 0; i < t->count; i++)
        if (rhi_pipeline_equal(&t->v[i], d)) return i + 1;
    if (t->count >= t->cap) {
        if (t->cap >= (1u << 30)) {
            fprintf(stderr, "rhi: pipeline_create: out of handles\n");
            return 0;
        }
        uint32_t ncap = t->cap ? t->cap * 2 : 64;
        // The result goes to a separate pointer so that a failed realloc leaves the old entries
        // and their ids usable. A successful one may move the array, which ends the life of
        // pointers obtained from rhi_pipeline_get.
        rhi_pipeline_desc* nv = (rhi_pipeline_desc*)realloc(t->v, (size_t)ncap * sizeof(rhi_pipeline_desc));
        if (!nv) {
            fprintf(stderr, "rhi: pipeline_create: out of memory\n");
            return 0;
        }
        t->v = nv;
        t->cap = ncap;
    }
    t->v[t->count] = *d;
    return ++t->count;
}

const rhi_pipeline_desc* rhi_pipeline_get(const rhi_pipeline_table* t, uint32_t id) {
    if (id == 0 || id > t->count) return nullptr;
    return &t->v[id - 1];
}

// Zeroing the table makes it ready for reuse; ids then start from 1 again.
void rhi_pipeline_table_free(rhi_pipeline_table* t) {
    free(t->v);
    memset(t, 0, sizeof(*t));
}

// --- samplers ------------------------------------------------------------------

int rhi_sampler_config_ok(const rhi_sampler_config* c) {
    if (!c || c->min_filter > 1 || c->mag_filter > 1 || c->mip_mode > 2 || c->wrap_u > 1 || c->wrap_v > 1) return 0;
    // Written so that NaN fails too.
    return c->max_anisotropy >= 1.0f;
}

// Refusing NaN first matters to the search below: NaN is not equal to itself, so such a
// configuration would add a new entry on every call.
uint32_t rhi_sampler_store(rhi_sampler_table* t, const rhi_sampler_config* c) {
    if (!rhi_sampler_config_ok(c)) {
        fprintf(stderr, "rhi: sampler_create: invalid description\n");
        return 0;
    }
    for (uint32_t i = 0; i < t->count; i++) {
        const rhi_sampler_config& s = t->v[i];
        if (s.min_filter == c->min_filter && s.mag_filter == c->mag_filter && s.mip_mode == c->mip_mode &&
            s.wrap_u == c->wrap_u && s.wrap_v == c->wrap_v && s.max_anisotropy == c->max_anisotropy)
            return i + 1;
    }
    if (t->count >= t->cap) {
        uint32_t ncap = t->cap ? t->cap * 2 : 16;
        // The capacity test comes before the realloc because doubling 2^30 twice would wrap 32
        // bits; at that size the call is reported as out of memory.
        rhi_sampler_config* nv =
            t->cap < (1u << 30) ? (rhi_sampler_config*)realloc(t->v, (size_t)ncap * sizeof(*nv)) : nullptr;
        if (!nv) {
            fprintf(stderr, "rhi: sampler_create: out of memory\n");
            return 0;
        }
        t->v = nv;
        t->cap = ncap;
    }
    t->v[t->count] = *c;
    return ++t->count;
}

const rhi_sampler_config* rhi_sampler_get(const rhi_sampler_table* t, uint32_t id) {
    if (id == 0 || id > t->count) return nullptr;
    return &t->v[id - 1];
}

void rhi_sampler_table_free(rhi_sampler_table* t) {
    free(t->v);
    memset(t, 0, sizeof(*t));
}

// --- draw and argument checks --------------------------------------------------

int rhi_vertex_range_ok(uint64_t bind_offset, const rhi_pipeline_desc* p, const rhi_vertex_attr* a,
                        uint64_t last_vertex, uint64_t buffer_size) {
    // Every term is below 2^32 and last_vertex below 2^32, so the sum fits
    // in 64 bits without wrapping.
    uint64_t end = bind_offset + a->offset + rhi_vertex_format_size(a->format) +
                   (uint64_t)rhi_effective_stride(p, a) * last_vertex;
    // The last vertex needs only its attribute's bytes, not a whole stride. With stride 32, offset
    // 12, FLOAT2 and last vertex 3, the end is 12 + 8 + 96 = 116, so a 116-byte buffer passes
    // although 4 full strides take 128.
    return end <= buffer_size;
}

int rhi_index_range_ok(uint32_t first, uint32_t count, uint64_t buffer_size) {
    if (count >= 0x80000000u) return 0;
    // Indices are 16 bits wide, hence the division by 2. A 12-byte buffer holds 6: first 3 with
    // count 3 passes, count 4 does not. The sum is widened so that it cannot wrap.
    return (uint64_t)first + count <= buffer_size / 2;
}

// Both values have to fit in a non-negative signed 32-bit integer.
int rhi_draw_args_ok(uint32_t count, uint32_t first) { return !(count & 0x80000000u) && !(first & 0x80000000u); }

// Returns the shader's slot, or 0 when binding must be refused; *p is written only on success and
// may be left out. The shader is looked up at bind time because a pipeline entry outlives the
// shader it names.
uint32_t rhi_pipeline_bind_check(const rhi_pipeline_table* t, const rhi_slot_table* shaders, uint32_t id,
                                 const rhi_pipeline_desc** p) {
    const rhi_pipeline_desc* d = rhi_pipeline_get(t, id);
    if (!d) {
        fprintf(stderr, "rhi: bind_pipeline: invalid handle %u\n", id);
        return 0;
    }
    uint32_t shader = rhi_slots_peek(shaders, d->shader);
    if (!shader) {
        fprintf(stderr, "rhi: bind_pipeline: destroyed shader\n");
        return 0;
    }
    if (p) *p = d;
    return shader;
}

uint32_t rhi_pipeline_draw_check(const rhi_pipeline_table* t, const rhi_slot_table* shaders, int32_t* bound,
                                 const char* op, const rhi_pipeline_desc** p) {
    if (*bound < 0) {
        fprintf(stderr, "rhi: %s: no pipeline bound\n", op);
        return 0;
    }
    // bound holds the table index, that is the id minus 1, with a negative value for none. It is
    // not range-checked here, so it must come from a successful bind on this table.
    const rhi_pipeline_desc* d = &t->v[*bound];
    // The shader may have been destroyed since the bind, so it is looked up again for each draw.
    // On failure the binding is dropped, and the next draw reports that no pipeline is bound.
    uint32_t shader = rhi_slots_peek(shaders, d->shader);
    if (!shader) {
        fprintf(stderr, "rhi: %s: destroyed shader\n", op);
        *bound = -1;
        return 0;
    }
    if (p) *p = d;
    return shader;
}

int rhi_vertex_streams_ok(const rhi_pipeline_desc* p, const rhi_handle* vb, const uint32_t* vb_offset,
                          uint64_t last_vertex, const char* op, rhi_vertex_buffer_fn buffer) {
    // Attributes mostly share a binding: its buffer is looked up once.
    uint64_t sizes[RHI_MAX_VERTEX_BINDINGS];
    // Bit n is set once sizes[n] holds the size of binding n's buffer; sizes is left uninitialised
    // and is read only behind that bit.
    uint32_t known = 0;
    for (uint32_t i = 0; i < p->attribute_count; i++) {
        const rhi_vertex_attr* a = &p->attributes[i];
        // An attribute whose binding has no buffer is skipped, not refused.
        if (!vb[a->binding]) continue;
        uint64_t size = 0;
        bool memo = a->binding < RHI_MAX_VERTEX_BINDINGS;
        bool found = memo && (known >> a->binding & 1u);
        if (found) {
            size = sizes[a->binding];
        } else {
            found = buffer(vb[a->binding], op, &size) != 0;
            if (found && memo) {
                sizes[a->binding] = size;
                known |= 1u << a->binding;
            }
        }
        // The range is tested for every attribute even when the size is already known, since
        // offset and format differ between attributes sharing a buffer.
        if (!found || !rhi_vertex_range_ok(vb_offset[a->binding], p, a, last_vertex, size)) {
            fprintf(stderr, "rhi: %s: invalid vertex buffer or range\n", op);
            return 0;
        }
    }
    return 1;
}

int rhi_device_check(int live, const char* op) {
    if (!live) fprintf(stderr, "rhi: %s: no device\n", op);
    return live;
}

int rhi_buffer_desc_ok(const rhi_buffer_desc* d) {
    if (!d) return 0;
    if (d->kind != RHI_BUFFER_VERTEX && d->kind != RHI_BUFFER_INDEX) return 0;
    if (d->usage > RHI_BUFFER_STREAM) return 0;
    // The size must survive conversion to a signed 64-bit integer. Size 0 and null data are
    // accepted.
    return d->size <= (uint64_t)INT64_MAX;
}

int rhi_shader_desc_ok(const rhi_shader_desc* d) {
    // The name array may be null only when no attributes are declared. The parameter layouts are
    // not examined here.
    return d && d->vertex_source && d->fragment_source && (!d->attribute_count || d->attribute_names);
}

int rhi_texture_desc_ok(const rhi_texture_desc* d) {
    if (!d || d->type > RHI_TEXTURE_CUBE || d->format < 1 || d->format > 7) return 0;
    // Usage is a set of four bits, so 1 to 15 covers every non-empty combination.
    if (d->width <= 0 || d->height <= 0 || d->usage < 1 || d->usage > 15) return 0;
    // The two depth formats each accept exactly one usage: DEPTH is a sampled copy destination,
    // D16 a render target that is not sampled. Colour formats, handled after them, may not be
    // depth targets.
    if (d->format == RHI_FORMAT_DEPTH)
        return d->type == RHI_TEXTURE_2D && d->usage == (RHI_USAGE_SAMPLED | RHI_USAGE_COPY_DST);
    if (d->format == RHI_FORMAT_D16) return d->type == RHI_TEXTURE_2D && d->usage == RHI_USAGE_DEPTH_TARGET;
    if (d->usage & RHI_USAGE_DEPTH_TARGET) return 0;
    if (d->type == RHI_TEXTURE_CUBE && d->width != d->height) return 0;
    return 1;
}

uint32_t rhi_texture_face_count(uint32_t type) { return type == RHI_TEXTURE_CUBE ? 6 : 1; }

int rhi_format_is_bc(uint32_t f) { return f == RHI_FORMAT_BC1 || f == RHI_FORMAT_BC2 || f == RHI_FORMAT_BC3; }

// 0 also serves as the answer for formats whose pixels cannot be read back, which
// rhi_read_pixels_check relies on.
uint32_t rhi_pixel_bytes(uint32_t f) { return f == RHI_FORMAT_RGB8 ? 3 : f == RHI_FORMAT_RGBA8 ? 4 : 0; }

rhi_result rhi_read_pixels_check(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t format, const void* dst,
                                 uint64_t row_pitch, int32_t frame_w, int32_t frame_h, uint64_t* pitch) {
    uint32_t bpp = rhi_pixel_bytes(format);
    if (!bpp || !dst || w <= 0 || h <= 0 || x < 0 || y < 0) return RHI_ERR_INVALID;
    // Added in 64 bits: x and w can each be close to 2^31.
    if ((int64_t)x + w > frame_w || (int64_t)y + h > frame_h) return RHI_ERR_INVALID;
    const uint64_t lim = (uint64_t)1 << 63;
    uint64_t tight = (uint64_t)w * bpp;
    // Bounds the read at 4 bytes a pixel even for RGB8, matching the RGBA rows that
    // rhi_pixels_from_bottom_up takes. Both sides are below 2^31, so the product stays below 2^64
    // and cannot wrap.
    if ((uint64_t)w * (uint64_t)h * 4 >= lim) return RHI_ERR_INVALID;
    // A pitch of 0 asks for tight rows: 100 RGB8 pixels give 300 bytes. A smaller explicit pitch
    // would make rows overlap and is refused.
    uint64_t p = row_pitch ? row_pitch : tight;
    if (p < tight) return RHI_ERR_INVALID;
    // (h - 1) * pitch + tight < 2^63, checked without overflowing.
    uint64_t rows = (uint64_t)(h - 1);
    if (rows && p > (lim - 1 - tight) / rows) return RHI_ERR_INVALID;
    if (rows * p + tight >= lim) return RHI_ERR_INVALID;
    *pitch = p;
    return RHI_OK;
}

void rhi_pixels_from_bottom_up(const uint8_t* rgba, int32_t w, int32_t h, uint32_t format, void* dst,
                               uint64_t pitch) {
    uint32_t bpp = rhi_pixel_bytes(format);
    uint8_t* out = (uint8_t*)dst;
    for (int32_t r = 0; r < h; r++) {
        // The source rows are tightly packed RGBA with the bottom row first, so they are read in
        // reverse: with h 3, output row 0 comes from source row 2. Bytes between the end of a row
        // and the pitch are left untouched.
        const uint8_t* src = rgba + (size_t)(h - 1 - r) * (size_t)w * 4;
        uint8_t* d = out + (size_t)r * pitch;
        if (bpp == 4) {
            memcpy(d, src, (size_t)w * 4);
        } else {
            // Drops alpha by copying the first three bytes of each pixel.
            for (int32_t i = 0; i < w; i++) memcpy(d + (size_t)i * 3, src + (size_t)i * 4, 3);
        }
    }
}

// --- parameter layouts ---------------------------------------------------------

uint32_t rhi_param_elem_size(uint32_t type) {
    static const uint32_t sz[7] = {0, 4, 8, 12, 16, 64, 4};
    return type <= 6 ? sz[type] : 0;
}

uint64_t rhi_param_field_bytes(const rhi_param_field* f) {
    // std140 rounds array elements up to 16 bytes, and a mat4 takes four such columns: an array of
    // 4 matrices is 256 bytes. The product is 64-bit so that a huge count cannot wrap past the
    // block size test.
    if (f->count > 1) return (uint64_t)(f->type == RHI_PARAM_MAT4 ? 64 : 16) * f->count;
    return rhi_param_elem_size(f->type);
}

// A vec3 aligns to 16 but occupies 12 bytes, so a float may follow it directly at offset 12.
static uint32_t param_align(uint32_t type, uint32_t count) {
    if (count > 1) return 16;
    switch (type) {
        case RHI_PARAM_FLOAT:
        case RHI_PARAM_INT:
            return 4;
        case RHI_PARAM_VEC2:
            return 8;
        default:
            return 16;
    }
}

rhi_result rhi_param_layout_check(const rhi_param_layout* l) {
    const char* lname = l && l->name ? l->name : "params";
    if (!l || !l->fields || l->field_count == 0) {
        fprintf(stderr, "rhi: %s: empty parameter layout\n", lname);
        return RHI_ERR_INVALID;
    }
    for (uint32_t i = 0; i < l->field_count; i++) {
        const rhi_param_field* f = &l->fields[i];
        if (!f->name || f->type < 1 || f->type > 6 || f->count == 0) {
            fprintf(stderr, "rhi: %s: field %u is malformed\n", lname, i);
            return RHI_ERR_INVALID;
        }
        // In std140 an array of floats, vec2 or vec3 has a 16-byte step that a plain C array of
        // them lacks, so the block in memory would not line up with the shader's.
        if (f->count > 1 && f->type != RHI_PARAM_VEC4 && f->type != RHI_PARAM_MAT4) {
            fprintf(stderr, "rhi: %s: %s: std140 arrays must be vec4 or mat4\n", lname, f->name);
            return RHI_ERR_INVALID;
        }
        uint64_t size = rhi_param_field_bytes(f);
        uint32_t align = param_align(f->type, f->count);
        if (f->offset % align != 0 || (uint64_t)f->offset + size > l->size) {
            fprintf(stderr, "rhi: %s: %s: offset %u breaks std140 alignment or the block size\n", lname, f->name,
                    f->offset);
            return RHI_ERR_INVALID;
        }
        // Every pair is compared, so fields may be listed in any offset order. Ranges are
        // half-open: a field ending at 16 and one starting at 16 do not overlap.
        for (uint32_t j = 0; j < i; j++) {
            const rhi_param_field* e = &l->fields[j];
            uint64_t e_end = (uint64_t)e->offset + rhi_param_field_bytes(e);
            if ((uint64_t)f->offset < e_end && (uint64_t)e->offset < (uint64_t)f->offset + size) {
                fprintf(stderr, "rhi: %s: %s overlaps %s\n", lname, f->name, e->name);
                return RHI_ERR_INVALID;
            }
        }
    }
    return RHI_OK;
}

// All bytes are scanned because a single non-zero one marks the snapshot as saved; a backend's
// saved state must therefore contain at least one.
int rhi_snapshot_is_zero(const rhi_state_snapshot* s) {
    for (size_t i = 0; i < sizeof(s->bytes); i++)
        if (s->bytes[i]) return 0;
    return 1;
}

// Pipeline sets: the fixed render-state variants every scene draw binds.
#include <cstring>

#include "render/render.h"

namespace {

// The four vertex layouts of the scene program's inputs (location, binding,
// offset, format), in description order.
void layout_world(rhi_pipeline_desc* d) {
    // All four inputs are interleaved in binding 0, so one stride is enough. The count must match
    // the entries filled in below.
    d->attribute_count = 4;
    d->attributes[0] = {0, 0, 0, RHI_VERTEX_FLOAT3};
    d->attributes[1] = {1, 0, WORLD_VERTEX_UV, RHI_VERTEX_FLOAT2};
    d->attributes[2] = {2, 0, WORLD_VERTEX_NORMAL, RHI_VERTEX_FLOAT3};
    d->attributes[3] = {3, 0, WORLD_VERTEX_COLOR, RHI_VERTEX_UBYTE4};
    d->stride[0] = WORLD_VERTEX_BYTES;
}

// The three streams of a gpumesh; a mesh without colours leaves binding 2
// empty and the shader reads the constant attribute.
void layout_car(rhi_pipeline_desc* d) {
    // Binding 0 holds position and UV (12 + 8 = 20 bytes), binding 1 the normals (12) and binding
    // 2 the colours (4). The entries are not in location order: location 3 comes first.
    d->attribute_count = 4;
    d->attributes[0] = {3, 2, 0, RHI_VERTEX_UBYTE4};
    d->attributes[1] = {0, 0, 0, RHI_VERTEX_FLOAT3};
    d->attributes[2] = {1, 0, 12, RHI_VERTEX_FLOAT2};
    d->attributes[3] = {2, 1, 0, RHI_VERTEX_FLOAT3};
    d->stride[0] = 20;
    d->stride[1] = 12;
    d->stride[2] = 4;
}

// Positions only, three tightly packed floats; the other shader inputs get no attribute.
void layout_effect(rhi_pipeline_desc* d) {
    d->attribute_count = 1;
    d->attributes[0] = {0, 0, 0, RHI_VERTEX_FLOAT3};
    d->stride[0] = 12;
}

// The single float reaches aColor, which the shader reads as vColor.r.
void layout_rain(rhi_pipeline_desc* d) {
    // Replaces the layout already in the description. Position, UV and the float lie at 0, 12 and
    // 20, which makes 24 bytes a vertex.
    d->attribute_count = 3;
    d->attributes[0] = {0, 0, 0, RHI_VERTEX_FLOAT3};
    d->attributes[1] = {1, 0, 12, RHI_VERTEX_FLOAT2};
    d->attributes[2] = {3, 0, 20, RHI_VERTEX_FLOAT};
    d->stride[0] = 24;
}

// The destination factor picks the kind of blending. For a source alpha of 0.25 the factors are
// 0.25 and 0.75 with one-minus-source-alpha, and 0.25 and 1 with RHI_BLEND_ONE, which adds light
// without dimming what is there.
void blend_with(rhi_pipeline_desc* d, rhi_blend_factor dst) {
    d->blend = 1;
    d->src_color = d->src_alpha = RHI_BLEND_SRC_ALPHA;
    d->dst_color = d->dst_alpha = dst;
}

// A null program gives handle 0, which pipelines_of then uses as an ordinary cache key.
rhi_handle shader_of(const scene_program* p) { return p ? p->shader : 0; }

uint32_t make(const rhi_pipeline_desc* d) { return rhi_pipeline_create(d); }

// The comparison is set after world_pipeline, which would overwrite it with LEQUAL. dst has no
// effect when blend is 0.
uint32_t make_world(rhi_handle shader, int depth_write, int blend, rhi_blend_factor dst, rhi_compare compare) {
    rhi_pipeline_desc d;
    world_pipeline(&d, shader, depth_write, blend, dst);
    d.depth_compare = compare;
    return make(&d);
}

// car_pipeline turns the depth test on in every case, so the caller's choice has to be stored
// after it.
uint32_t make_car(const scene_program* p, rhi_cull cull, int depth_write, int blend, rhi_blend_factor dst,
                  int depth_test) {
    rhi_pipeline_desc d;
    car_pipeline(&d, p, cull, depth_write, blend, dst);
    d.depth_test = (uint8_t)depth_test;
    return make(&d);
}

// Entries below used are filled. used grows to PSET_CACHE and stays there; next moves only once
// the cache is full.
struct pset_cache {
    pipeline_set sets[PSET_CACHE];
    int used;
    int next;  // round-robin replacement index
};
// Static storage starts zeroed, so the cache begins empty. No lock guards it, so calls to
// pipelines_of must not overlap.
pset_cache g_psets;

}  // namespace

// LEQUAL lets a later layer pass at the depth an earlier one stored. Depth writing is left to the
// caller.
void world_pipeline_desc(rhi_pipeline_desc* d, rhi_handle shader) {
    rhi_pipeline_desc_init(d);
    d->shader = shader;
    layout_world(d);
    d->depth_test = 1;
    d->depth_compare = RHI_COMPARE_LEQUAL;
}

// dst is read only when blend is nonzero.
void world_pipeline(rhi_pipeline_desc* d, rhi_handle shader, int depth_write, int blend, rhi_blend_factor dst) {
    world_pipeline_desc(d, shader);
    d->depth_write = depth_write ? 1 : 0;
    if (blend) blend_with(d, dst);
}

// Same depth and blend rules as world_pipeline, with the three-stream layout and a choice of
// culling.
void car_pipeline(rhi_pipeline_desc* d, const scene_program* program, rhi_cull cull, int depth_write, int blend,
                  rhi_blend_factor dst) {
    rhi_pipeline_desc_init(d);
    d->shader = shader_of(program);
    layout_car(d);
    d->cull = cull;
    d->depth_test = 1;
    d->depth_compare = RHI_COMPARE_LEQUAL;
    d->depth_write = depth_write ? 1 : 0;
    if (blend) blend_with(d, dst);
}

// Effects always blend and never write depth, so they cannot hide anything drawn after them.
void effect_pipeline(rhi_pipeline_desc* d, const scene_program* program, int depth_test, rhi_topology topology) {
    rhi_pipeline_desc_init(d);
    d->shader = shader_of(program);
    layout_effect(d);
    d->topology = topology;
    d->depth_test = depth_test ? 1 : 0;
    d->depth_write = 0;
    d->depth_compare = RHI_COMPARE_LEQUAL;
    blend_with(d, RHI_BLEND_ONE_MINUS_SRC_ALPHA);
}

// Callers pick a pipeline by its index, so the order is a contract. Only slot 3 writes depth.
// Slots 1, 2 and 4 share one description, as do 0 and 7. The return value is just the last id.
uint32_t render_world_pipelines(const scene_program* program, uint32_t out[8]) {
    rhi_handle s = shader_of(program);
    const rhi_blend_factor alpha = RHI_BLEND_ONE_MINUS_SRC_ALPHA, add = RHI_BLEND_ONE;
    out[0] = make_world(s, 0, 0, RHI_BLEND_ZERO, RHI_COMPARE_LEQUAL);      // sky
    out[1] = make_world(s, 0, 1, alpha, RHI_COMPARE_LEQUAL);  // blended sky layers
    out[2] = make_world(s, 0, 1, alpha, RHI_COMPARE_LEQUAL);  // backdrops
    out[3] = make_world(s, 1, 0, RHI_BLEND_ZERO, RHI_COMPARE_LEQUAL);      // opaque and cut-out batches
    out[4] = make_world(s, 0, 1, alpha, RHI_COMPARE_LEQUAL);  // alpha-blended batches
    out[5] = make_world(s, 0, 1, add, RHI_COMPARE_LEQUAL);    // additive batches, glows
    // EQUAL passes only where the stored depth is exactly the fragment's own, so the surface must
    // already have written its depth and be drawn again with the same positions.
    out[6] = make_world(s, 0, 1, alpha, RHI_COMPARE_EQUAL);   // road reflections
    out[7] = make_world(s, 0, 0, RHI_BLEND_ZERO, RHI_COMPARE_LEQUAL);      // unlit highlight overlays
    return out[7];
}

// Slots 0 to 2 differ only in culling; the blended slots 3 to 5 draw both faces.
uint32_t render_car_pipelines(const scene_program* p, uint32_t out[6]) {
    const rhi_blend_factor alpha = RHI_BLEND_ONE_MINUS_SRC_ALPHA, add = RHI_BLEND_ONE;
    out[0] = make_car(p, RHI_CULL_NONE, 1, 0, RHI_BLEND_ZERO, 1);   // parts, wheels
    out[1] = make_car(p, RHI_CULL_BACK, 1, 0, RHI_BLEND_ZERO, 1);
    out[2] = make_car(p, RHI_CULL_FRONT, 1, 0, RHI_BLEND_ZERO, 1);
    out[3] = make_car(p, RHI_CULL_NONE, 0, 1, alpha, 1);  // glass, blended wheels, tyre marks
    out[4] = make_car(p, RHI_CULL_NONE, 1, 1, alpha, 1);  // glass that writes depth
    // Because depth is written, surfaces drawn later behind this glass are rejected.
    out[5] = make_car(p, RHI_CULL_NONE, 0, 1, add, 1);    // light sprites
    return out[5];
}

uint32_t render_effect_pipelines(const scene_program* p, uint32_t out[6]) {
    rhi_pipeline_desc d;
    // Planar car shadow: each pixel blended once, later fragments fail the
    // stencil that the first one incremented.
    effect_pipeline(&d, p, 1, RHI_TOPOLOGY_TRIANGLES);
    // The stencil must hold 0 before the shadow is drawn. The first fragment finds 0, passes and
    // leaves 1; the next compares 1 with 0 and is dropped. A fragment failing the depth test
    // leaves the value unchanged.
    d.stencil_test = 1;
    d.stencil_compare = RHI_COMPARE_EQUAL;
    d.stencil_ref = 0;
    d.stencil_read_mask = 0xFF;
    d.stencil_write_mask = 0xFF;
    d.stencil_fail = RHI_STENCIL_KEEP;
    d.stencil_depth_fail = RHI_STENCIL_KEEP;
    d.stencil_pass = RHI_STENCIL_INCR;
    out[0] = make(&d);
    // d is reused, and effect_pipeline itself never touches the stencil fields, so dropping the
    // shadow's settings rests on its call to rhi_pipeline_desc_init.
    effect_pipeline(&d, p, 0, RHI_TOPOLOGY_TRIANGLES);  // over everything
    out[1] = make(&d);
    effect_pipeline(&d, p, 0, RHI_TOPOLOGY_LINES);
    out[2] = make(&d);
    effect_pipeline(&d, p, 1, RHI_TOPOLOGY_TRIANGLES);  // depth-tested
    out[3] = make(&d);
    effect_pipeline(&d, p, 1, RHI_TOPOLOGY_LINES);
    out[4] = make(&d);
    effect_pipeline(&d, p, 0, RHI_TOPOLOGY_TRIANGLES);  // rain drops on the lens
    // Has to follow effect_pipeline, which installs the position-only layout.
    layout_rain(&d);
    out[5] = make(&d);
    return out[5];
}

// Both ignore depth and draw over the scene; the first is opaque, the second alpha-blended.
static void build_overlays(const scene_program* p, uint32_t out[2]) {
    out[0] = make_car(p, RHI_CULL_NONE, 1, 0, RHI_BLEND_ZERO, 0);
    out[1] = make_car(p, RHI_CULL_NONE, 0, 1, RHI_BLEND_ONE_MINUS_SRC_ALPHA, 0);
}

// Returns the set for the program's shader, building all of it on first use. The pointer leads
// into the cache, and a later call with a new shader may refill that slot, so fetch it again
// instead of keeping it.
const pipeline_set* pipelines_of(const scene_program* program) {
    uint32_t key = shader_of(program);
    // Stopping at used keeps key 0 from matching a zeroed, unfilled entry.
    for (int i = 0; i < g_psets.used; i++)
        if (g_psets.sets[i].ids[PSET_SHADER] == key) return &g_psets.sets[i];
    int slot;
    if (g_psets.used < PSET_CACHE) {
        slot = g_psets.used++;
    } else {
        slot = g_psets.next;
        // Replacement follows slot order, not recent use: with four slots, the fifth new shader
        // takes slot 0 and the sixth slot 1.
        g_psets.next = (g_psets.next + 1) % PSET_CACHE;
    }
    pipeline_set* s = &g_psets.sets[slot];
    memset(s, 0, sizeof(*s));
    s->ids[PSET_SHADER] = key;
    // The builders write 8, 6, 6 and 2 ids, so the PSET_ offsets must keep these ranges apart and
    // clear of PSET_SHADER.
    render_world_pipelines(program, s->ids + PSET_WORLD);
    render_car_pipelines(program, s->ids + PSET_CAR);
    render_effect_pipelines(program, s->ids + PSET_EFFECT);
    build_overlays(program, s->ids + PSET_OVERLAY);
    return s;
}

// Points at two ids inside the cached set and lasts only as long as that set keeps its slot.
const uint32_t* render_overlay_pipelines(const scene_program* program) {
    return pipelines_of(program)->ids + PSET_OVERLAY;
}

// Passes after the opaque scene: road reflections from copies of the frame's
// colour and depth, rain drops on the lens and the open-sky test, the
// tyre-mark state switch, and the collision-wall overlay.
#include <cmath>
#include <cstring>

#include "render/render.h"

namespace {

void set3(float v[3], float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

rhi_handle stream_buffer(rhi_handle* buffer) {
    // Created empty on first use and kept in the caller's handle; each pass sizes it when it
    // uploads. If creation fails the handle stays 0, and the next call tries again.
    if (!*buffer) {
        rhi_buffer_desc d = {RHI_BUFFER_VERTEX, RHI_BUFFER_STREAM, 0, nullptr};
        *buffer = rhi_buffer_create(&d);
    }
    return *buffer;
}

// The fields the rain and wall passes change on top of their own, kept to be
// put back.
struct effect_fields {
    // uColor is not among these, so a pass that changes it has to keep it separately, as
    // render_collision_walls does.
    float unlit, emissive_tex, use_tex, soft, alpha, vista, uv_check;
    float mvp[16];
};

effect_fields keep_effect_fields(const KZ9Params* p) {
    // The initialiser goes by position and must follow the order of the struct's declaration.
    effect_fields k = {p->uUnlit, p->uEmissiveTex, p->uUseTex, p->uSoft, p->uAlpha, p->uVista, p->uUVCheck, {}};
    memcpy(k.mvp, p->uMVP, sizeof k.mvp);
    return k;
}

void put_back(KZ9Params* p, const effect_fields& k) {
    p->uUnlit = k.unlit;
    p->uEmissiveTex = k.emissive_tex;
    p->uUseTex = k.use_tex;
    p->uSoft = k.soft;
    p->uAlpha = k.alpha;
    p->uVista = k.vista;
    p->uUVCheck = k.uv_check;
    memcpy(p->uMVP, k.mvp, sizeof k.mvp);
}

// ---- road reflections ------------------------------------------------------------

rhi_handle copy_target(rhi_format format, int32_t w, int32_t h, rhi_filter filter) {
    rhi_texture_desc d = {RHI_TEXTURE_2D, format, w, h, RHI_USAGE_SAMPLED | RHI_USAGE_COPY_DST};
    rhi_handle t = rhi_texture_create(&d);
    rhi_sampler_config sc = {filter, filter, RHI_MIP_NONE, RHI_WRAP_CLAMP, RHI_WRAP_CLAMP, 1.0f};
    // A texture whose sampler cannot be set is destroyed here, so a nonzero result comes with its
    // sampler in place.
    if (t && rhi_texture_set_sampler(t, rhi_sampler_create(&sc)) != RHI_OK) {
        rhi_texture_destroy(t);
        return 0;
    }
    return t;
}

// This frame's colour and depth into the copies (made on first use); 0 on
// any failure.
int copy_frame(road_reflections* rr, const int32_t vp[4]) {
    if (!rr->color) {
        // Depth is read with nearest filtering because mixing the depths on both sides of an edge
        // would give a surface that does not exist.
        rr->color = copy_target(RHI_FORMAT_RGBA8, vp[2], vp[3], RHI_FILTER_LINEAR);
        rr->depth = copy_target(RHI_FORMAT_DEPTH, vp[2], vp[3], RHI_FILTER_NEAREST);
        // One of the two may have been made by now; the caller releases both on failure.
        if (!rr->color || !rr->depth) return 0;
    }
    // The bindings stay in place after the copies, so the reflection draws can sample them.
    rhi_cmd_bind_texture(KZ9_UNIT_REFLECTION_COLOR, rr->color);
    if (rhi_cmd_copy_main_to_texture(rr->color, vp[0], vp[1], vp[2], vp[3]) != RHI_OK) return 0;
    rhi_cmd_bind_texture(KZ9_UNIT_REFLECTION_DEPTH, rr->depth);
    if (rhi_cmd_copy_main_to_texture(rr->depth, vp[0], vp[1], vp[2], vp[3]) != RHI_OK) return 0;
    rr->width = vp[2];
    rr->height = vp[3];
    return 1;
}

// ---- rain ------------------------------------------------------------------------

uint32_t rain_hash(uint32_t x) {
    // Each step, a shift-xor or a multiply by an odd number, can be reversed, so different inputs
    // never give the same hash. The same input gives the same drop every frame, with no stored
    // state.
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// The low 24 bits over 2^24 give a value from 0 up to but not including 1. n selects a separate
// value for each property of the same drop.
double rain_random(uint32_t e, uint32_t n) { return (double)(rain_hash(e + n) & 0xFFFFFFu) / 16777216.0; }

// Two triangles of one drop, centred on (x, y).
void drop_quad(rain_vertex* v, float x, float y, float w, float h, float alpha) {
    // w and h are full sizes, so the corners lie half of each from the centre. The texture
    // coordinates run from 0 to 1 across the quad.
    const float corner[6][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    for (int k = 0; k < 6; k++)
        v[k] = {x + corner[k][0] * w, y + corner[k][1] * h, 0.0f, corner[k][0] + 0.5f, corner[k][1] + 0.5f, alpha};
}

// Whether the triangle (a, b, c) covers the point's xy above height top.
int covers_above(const float* a, const float* b, const float* c, const float p[3], float top) {
    // A height inside the triangle cannot exceed its highest corner, so most low geometry is
    // rejected before any division.
    if (a[2] <= top && b[2] <= top && c[2] <= top) return 0;
    double e1x = b[0] - a[0], e1y = b[1] - a[1], e2x = c[0] - a[0], e2y = c[1] - a[1];
    double det = e1x * e2y - e2x * e1y;
    // det is twice the signed area seen from above. Vertical triangles come out near zero and are
    // skipped, as is NaN; taking the absolute value accepts both windings, so undersides count as
    // cover.
    if (!(std::fabs(det) >= 1e-7)) return 0;
    double px = p[0] - a[0], py = p[1] - a[1];
    double u = (px * e2y - e2x * py) / det, v = (e1x * py - px * e1y) / det;
    if (!(u >= 0 && v >= 0 && u + v <= 1)) return 0;
    // For corners (0, 0, 4), (4, 0, 4) and (0, 4, 8) and the point (1, 1), u and v are 0.25 and
    // the height is 5.
    double z = a[2] + u * (b[2] - a[2]) + v * (c[2] - a[2]);
    return z > top;
}

}  // namespace

// ---- road reflections ------------------------------------------------------------

int road_reflection_receiver(const world_batch* b, const float camera[3]) {
    if (!b || !camera) return 0;
    double d2 = 0;
    for (int k = 0; k < 3; k++) {
        double c = camera[k], lo = b->bounds_min[k], hi = b->bounds_max[k];
        // The distance to the box is zero on each axis where the camera lies within its range, so
        // a long road batch counts by its nearest point, not its centre.
        double d = c < lo ? lo - c : c > hi ? c - hi : 0.0;
        d2 += d * d;
    }
    // Compares squares: 6400 is 80 squared. A box 70 away along one axis gives 4900 and receives;
    // one 90 away gives 8100 and does not.
    return d2 < 6400.0;
}

void free_road_reflections(road_reflections* rr) {
    if (!rr) return;
    rhi_texture_destroy(rr->color);
    rhi_texture_destroy(rr->depth);
    // This also clears the failed flag, so the pass may try again after a free.
    memset(rr, 0, sizeof(*rr));
}

// Returns the number of batches drawn, 0 when there is nothing to do, or -1 when the frame copies
// cannot be made.
int render_road_reflections(scene_program* program, road_reflections* rr, const world_batch* batches,
                            int32_t count, const float camera[3], const float view_projection[16],
                            const float projection[16], float wetness, int32_t quality) {
    if (!program || !rr || !batches || !camera || !view_projection || !projection) return 0;
    if (!(wetness > 0) || quality <= 0 || count <= 0) return 0;
    // One failed copy turns the pass off until free_road_reflections clears the flag, so the
    // attempt is not repeated every frame.
    if (rr->failed) return -1;
    // Used by both the early test and the draw loop, so the two cannot disagree. The comparison of
    // draw classes relies on the enum placing the classes without blending up to KZ_DRAW_CUTOUT.
    auto receives = [&](const world_batch* b) {
        return b->road && !b->texture_missing && b->draw_class <= KZ_DRAW_CUTOUT && road_reflection_receiver(b, camera);
    };
    int any = 0;
    // Looking for one receiver first spares frames with no road nearby the cost of two full-screen
    // copies.
    for (int32_t i = 0; i < count && !any; i++) any = receives(&batches[i]);
    if (!any) return 0;
    int32_t vp[4];
    rhi_viewport(vp);
    // An empty viewport, as with a minimised window, returns before the copy and so does not set
    // the failed flag.
    if (vp[2] <= 0 || vp[3] <= 0) return 0;

    rhi_state_snapshot saved;
    // Taken before copy_frame, because that already binds textures.
    rhi_cmd_save_state(&saved);
    if (!copy_frame(rr, vp)) {
        free_road_reflections(rr);
        // Must follow the free, which zeroes the whole struct.
        rr->failed = 1;
        rhi_cmd_restore_state(&saved);
        return -1;
    }
    KZ9Params* p = program->params;
    // The values are put back by index after the loop, so both lists must keep the same order.
    const float kept[9] = {p->uUnlit,   p->uVista,     p->uEmissiveTex, p->uUVCheck,      p->uFlipN,
                           p->uFresnel, p->uAlphaTest, p->uWetness,     p->uRoadReflection};
    float kept_mvp[16], kept_model[16], kept_params[4];
    memcpy(kept_mvp, p->uMVP, sizeof kept_mvp);
    memcpy(kept_model, p->uModel, sizeof kept_model);
    memcpy(kept_params, p->uReflectionParams, sizeof kept_params);
    rhi_cmd_bind_pipeline(pipelines_of(program)->ids[PSET_WORLD + 6]);
    p->uUnlit = p->uVista = p->uEmissiveTex = p->uUVCheck = p->uFlipN = p->uFresnel = p->uAlphaTest = 0;
    p->uRoadReflection = 1;
    p->uWetness = wetness;
    // Elements 10 and 14 of the column-major projection are the terms that turn view depth into
    // clip z. The third value is 16 at quality 1 and 32 above it.
    const float params[4] = {projection[10], projection[14], quality == 1 ? 16.0f : 32.0f, 0.0f};
    memcpy(p->uReflectionParams, params, sizeof params);
    memcpy(p->uMVP, view_projection, sizeof p->uMVP);
    render_model(program, nullptr);
    int drawn = 0;
    for (int32_t i = 0; i < count; i++) {
        const world_batch* b = &batches[i];
        if (!receives(b)) continue;
        rhi_cmd_bind_texture(KZ9_UNIT_DIFFUSE, b->texture);
        // Set per batch, as solid and cutout roads share the one pipeline of this pass.
        p->uAlphaTest = b->draw_class == KZ_DRAW_CUTOUT ? 1.0f : 0.0f;
        render_draw_batch(b);
        drawn++;
    }
    p->uUnlit = kept[0];
    p->uVista = kept[1];
    p->uEmissiveTex = kept[2];
    p->uUVCheck = kept[3];
    p->uFlipN = kept[4];
    p->uFresnel = kept[5];
    p->uAlphaTest = kept[6];
    p->uWetness = kept[7];
    p->uRoadReflection = kept[8];
    memcpy(p->uMVP, kept_mvp, sizeof kept_mvp);
    memcpy(p->uModel, kept_model, sizeof kept_model);
    memcpy(p->uReflectionParams, kept_params, sizeof kept_params);
    rhi_cmd_restore_state(&saved);
    return drawn;
}

// ---- rain ------------------------------------------------------------------------

int32_t render_rain_vertices(float time, float intensity, int32_t quality, float aspect, rain_vertex out[]) {
    // Bad input, including NaN and infinity, gives no vertices. The result is a vertex count, six
    // per drop, and not a number of drops.
    if (!out || !std::isfinite(time) || time < 0 || !std::isfinite(intensity) || intensity <= 0 ||
        !std::isfinite(aspect) || aspect <= 0)
        return 0;
    int32_t q = quality < 0 ? 0 : quality > 2 ? 2 : quality;
    // Quality 0, 1 and 2 give 12, 24 and 48 drops, so out must hold up to 288 vertices at the top
    // setting.
    int32_t drops = 12 << q, n = 0;
    double keep = std::fmin(intensity, 1.0f);
    for (int32_t k = 0; k < drops; k++) {
        uint32_t e = rain_hash(71u + (uint32_t)k);
        // Each drop has its own fixed threshold, so more intensity adds drops to those already
        // showing and does not reshuffle them. At 1 all are kept, since the random value stays
        // below 1.
        if (keep < rain_random(e, 1)) continue;
        // A fall lasts 3 to 7 units of time, and the last term staggers the starts. With random
        // values 0.5 and 0.25, time 12 gives 12 / 5 + 0.25 = 2.65: cycle 2, at 0.65 of its fall.
        double phase = time / (3.0 + 4.0 * rain_random(e, 2)) + rain_random(e, 3);
        double cycle = std::floor(phase), t = phase - cycle;
        // Fades in over the first tenth and out over the last fifth. Alpha is 0 at both ends,
        // which hides the jump to a new place between cycles.
        double alpha = std::fmin(10.0 * t, 1.0) * std::fmin(5.0 * (1.0 - t), 1.0);
        // Each fall lands somewhere new; the cycle number wraps as the hash's u32 does.
        e = rain_hash(e + (uint32_t)(uint64_t)std::fmod(cycle, 4294967296.0));
        double x = 1.9 * rain_random(e, 4) - 0.95;
        double y = 1.9 * rain_random(e, 5) - 0.8 - 0.28 * t * t;  // the drop slides down as it ages
        double h = 0.022 + 0.04 * rain_random(e, 6);
        // Device coordinates span the same range on both axes, so dividing by the aspect keeps the
        // shape on wide screens. The drop also thins as it slides, towards h / 1.8 before the
        // aspect.
        double w = h / ((1.0 + 0.8 * t) * aspect);
        drop_quad(out + 6 * n, (float)x, (float)y, (float)w, (float)h, (float)alpha);
        n++;
    }
    return 6 * n;
}

int render_rain(scene_program* program, rhi_handle* buffer, float time, float intensity, int32_t quality,
                float aspect) {
    if (!program || !buffer || !(intensity > 0)) return 0;
    rain_vertex v[RAIN_MAX_VERTICES];
    int32_t n = render_rain_vertices(time, intensity, quality, aspect, v);
    if (n == 0 || !stream_buffer(buffer)) return 0;
    KZ9Params* p = program->params;
    const effect_fields kept = keep_effect_fields(p);
    rhi_state_snapshot saved;
    rhi_cmd_save_state(&saved);
    rhi_cmd_bind_pipeline(pipelines_of(program)->ids[PSET_EFFECT + 5]);
    p->uEmissiveTex = p->uUseTex = p->uVista = p->uUVCheck = 0;
    p->uSoft = 3;  // lens drop
    p->uUnlit = 1;
    p->uAlpha = 0.8f * std::fmin(intensity, 1.0f);
    memcpy(p->uMVP, render_identity, sizeof p->uMVP);  // the vertices are in device coordinates
    // If the upload fails the draw is skipped, but the fields and state below are still put back.
    int drew = rhi_buffer_replace(*buffer, (uint64_t)n * RAIN_VERTEX_BYTES, v) == RHI_OK;
    if (drew) {
        rhi_cmd_bind_vertex_buffer(0, *buffer, 0);
        rhi_cmd_draw((uint32_t)n, 0);
    }
    put_back(p, kept);
    rhi_cmd_restore_state(&saved);
    return drew;
}

int render_rain_exposed(const scene* world, const float (*bounds)[4], const float camera[3]) {
    // The answer defaults to open sky: a missing world or camera gives 1, and only a triangle
    // found overhead gives 0.
    if (!world || !world->items || world->count <= 0 || !camera) return 1;
    // Height is z. The margin of 0.1 stops surfaces level with the camera from counting as a roof.
    float top = camera[2] + 0.1f;
    for (int32_t i = 0; i < world->count; i++) {
        const scene_mesh* m = &world->items[i];
        if (m->category == MESH_SKY || m->category == MESH_GLOW || !m->vertices || !m->indices) continue;
        // Each bounds entry is min x, min y, max x, max y for the mesh at the same index. Without
        // bounds every remaining mesh has its triangles tested, with the same answer if the bounds
        // are right but more work.
        if (bounds && !(camera[0] >= bounds[i][0] && camera[1] >= bounds[i][1] && camera[0] <= bounds[i][2] &&
                        camera[1] <= bounds[i][3]))
            continue;
        for (int32_t t = 0; t + 2 < m->index_count; t += 3) {
            const uint16_t* tri = m->indices + t;
            if (tri[0] >= m->vertex_count || tri[1] >= m->vertex_count || tri[2] >= m->vertex_count) continue;
            const float* v = m->vertices;
            if (covers_above(v + 5 * tri[0], v + 5 * tri[1], v + 5 * tri[2], camera, top)) return 0;
        }
    }
    return 1;
}

// ---- tyre marks ------------------------------------------------------------------

void render_mark_begin(scene_program* program, float saved[5]) {
    if (!program || !saved) return;
    KZ9Params* p = program->params;
    // render_mark_end reads these five slots in the same order.
    saved[0] = p->uUnlit;
    saved[1] = p->uUseTex;
    saved[2] = p->uAlpha;
    saved[3] = p->uVColor;
    saved[4] = p->uVista;
    // Neither this pipeline nor the model set next is recorded in saved, so whatever draws after
    // render_mark_end must bind its own.
    rhi_cmd_bind_pipeline(pipelines_of(program)->ids[PSET_CAR + 3]);
    render_model(program, nullptr);
    p->uUnlit = 0;
    p->uVColor = 0;
    p->uVista = 2;  // the tyre-mark path of the shader
    p->uUseTex = 1;
    p->uAlpha = 1;
}

void render_mark_end(scene_program* program, const float saved[5]) {
    if (!program || !saved) return;
    KZ9Params* p = program->params;
    p->uUnlit = saved[0];
    p->uUseTex = saved[1];
    p->uAlpha = saved[2];
    p->uVColor = saved[3];
    p->uVista = saved[4];
}

// ---- collision walls ---------------------------------------------------------------

int render_collision_walls(scene_program* program, rhi_handle* buffer, const float (*triangles)[9], int32_t count,
                           const float colour[3], const float clip[16], int32_t through_walls) {
    // More triangles than the static array holds are refused outright, not cut short.
    if (!program || !buffer || !triangles || count < 1 || count > WALL_OVERLAY_MAX || !colour || !clip) return 0;
    if (!stream_buffer(buffer)) return 0;
    // Static storage is shared by all calls, so two threads must not run this at the same time.
    static float edges[WALL_OVERLAY_MAX * 6][3];
    for (int32_t i = 0; i < count; i++) {
        const float* t = triangles[i];
        // Each triangle becomes three separate line segments, six points in all; an edge shared by
        // two triangles is therefore drawn twice.
        const int order[6] = {0, 1, 1, 2, 2, 0};  // (a, b), (b, c), (c, a)
        for (int k = 0; k < 6; k++) memcpy(edges[6 * i + k], t + 3 * order[k], 3 * sizeof(float));
    }
    KZ9Params* p = program->params;
    const effect_fields kept = keep_effect_fields(p);
    float kept_color[3];
    memcpy(kept_color, p->uColor, sizeof kept_color);
    rhi_state_snapshot saved;
    rhi_cmd_save_state(&saved);
    p->uUnlit = 1;
    p->uEmissiveTex = p->uUseTex = p->uSoft = p->uVista = p->uUVCheck = 0;
    set3(p->uColor, colour[0], colour[1], colour[2]);
    memcpy(p->uMVP, clip, sizeof p->uMVP);
    // A triangle is nine floats, 36 bytes, and its edges are six points of 12 bytes, 72 in all.
    // Two triangles take 72 + 144 = 216 bytes.
    uint64_t tri_bytes = (uint64_t)count * 36, edge_bytes = (uint64_t)count * 72;
    // The first call sets the size with no data, and the updates fill the two halves. The chain
    // stops at the first failure, and then nothing is drawn.
    int ok = rhi_buffer_replace(*buffer, tri_bytes + edge_bytes, nullptr) == RHI_OK &&
             rhi_buffer_update(*buffer, 0, tri_bytes, triangles) == RHI_OK &&
             rhi_buffer_update(*buffer, tri_bytes, edge_bytes, edges) == RHI_OK;
    if (ok) {
        const uint32_t* ids = pipelines_of(program)->ids;
        // The pipelines come in pairs, the fill first and the edges right after it; through_walls
        // chooses the pair.
        int first = through_walls ? PSET_EFFECT + 1 : PSET_EFFECT + 3;
        rhi_cmd_bind_vertex_buffer(0, *buffer, 0);
        rhi_cmd_bind_pipeline(ids[first]);
        p->uAlpha = 0.1f;
        rhi_cmd_draw((uint32_t)count * 3, 0);
        rhi_cmd_bind_pipeline(ids[first + 1]);
        p->uAlpha = 0.85f;
        // Edge points follow the triangles at the same 12-byte stride, so they begin at vertex
        // count * 3.
        rhi_cmd_draw((uint32_t)count * 6, (uint32_t)count * 3);
    }
    put_back(p, kept);
    memcpy(p->uColor, kept_color, sizeof kept_color);
    rhi_cmd_restore_state(&saved);
    // The result is the number of draw calls, the fill and the edges.
    return ok ? 2 : 0;
}

/*
 * Adds translucent quads, tyre-mark meshes and weather effects to a frame in two calls:
 * decals_ground before the cars are drawn and decals_screen after them. The passes share one
 * parameter block in ds->program.params, so a pass sets the fields it depends on and puts several
 * back for the draws that follow. They read the eye, view direction, matrices, sprite axes, cutoff
 * and frame size that draw_frame has stored in draw_state, and so must run after its camera steps.
 * Switches and strengths come from g_dbg, which also collects the draw count. The rain keeps its
 * exposure result and lens level in draw_state from frame to frame.
 */
#include "driver/main_decals.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "data/kz_car.h"
#include "data/kz_mesh.h"
#include "driver/main_batches.h"
#include "driver/main_capture.h"
#include "driver/main_cardraw.h"
#include "driver/main_debug.h"
#include "driver/main_draw_state.h"
#include "driver/main_perf.h"
#include "physics/tire_marks.h"
#include "render/render.h"
#include "render/render_params.h"
#include "rhi/rhi.h"
#include "world/world.h"

namespace {

void set3(float* v, float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// Zero or negative results from the render calls leave the total alone, so a return value can be
// passed in unchecked.
void count_draws(int n) {
    if (n > 0) g_dbg.draw_calls += n;
}

// Null without batches or without an uploaded quad; the callers test for null and skip their pass.
const gpumesh* quad_of(const draw_frame_input* in) {
    return in->batches && in->batches->quad.vertex_buffer ? &in->batches->quad : nullptr;
}

void bind_car(const scene_program* prog, int slot) { rhi_cmd_bind_pipeline(pipelines_of(prog)->ids[PSET_CAR + slot]); }

// Leaves the quad's own matrix in uMVP. Whoever draws world-space geometry next has to load the
// view projection again.
void draw_quad(draw_state* ds, const gpumesh* quad, const float model[16]) {
    mat_mul(ds->view_projection, model, ds->program.params->uMVP);
    render_draw_gpumesh(quad);
    count_draws(1);
}

// A horizontal or camera-facing quad from its two edge vectors and corner.
void quad_model(const float x_axis[3], const float y_axis[3], const float corner[3], float out[16]) {
    // Column-major layout: the two edges fill the elements from 0 and 4, their cross product those
    // from 8, and the corner is the translation from 12.
    memset(out, 0, 16 * sizeof(float));
    memcpy(out, x_axis, 3 * sizeof(float));
    memcpy(out + 4, y_axis, 3 * sizeof(float));
    render_cross3(x_axis, y_axis, out + 8);
    memcpy(out + 12, corner, 3 * sizeof(float));
    out[15] = 1.0f;
}

// The footprint decal of one car on the ground under it.
void footprint(draw_state* ds, const draw_frame_input* in, const gpumesh* quad, const float pos[3], float heading,
               const chassis_bounds* box, float sx, float sy, float lift, int use_pose) {
    scene* sc = in->world.sc;
    if (!sc) return;
    float z, n[3];
    if (use_pose) {
        // Both branches give up without drawing when there is no surface, so a car over a void has
        // no decal. The pose query supplies height and normal directly, the hit query through a
        // record.
        if (world_ground_pose(sc, pos[0], pos[1], pos[2], &z, n) == WSURF_NONE) return;
    } else {
        ground_hit hit;
        if (world_ground_hit(sc, pos[0], pos[1], pos[2], &hit) == WSURF_NONE) return;
        z = hit.z;
        memcpy(n, hit.normal, sizeof n);
    }
    // The position is the car's in x and y but the ground's in z, so the decal stays on the ground
    // while the car is in the air.
    const float at[3] = {pos[0], pos[1], z};
    float m[16];
    mat_car_footprint(at, heading, n, box, sx, sy, lift, m);
    draw_quad(ds, quad, m);
}

void blob_shadows(draw_state* ds, const draw_frame_input* in) {
    const draw_player* pl = &in->player;
    const gpumesh* quad = quad_of(in);
    // These flat shadows belong to vehicle detail 0. The test on the player's car also covers the
    // actors: without a player car that has parts, no actor gets a blob either.
    if (g_dbg.vehicle_detail != 0 || !pl->car || !pl->car->sc || pl->car->sc->count <= 0 || !quad) return;
    KZ9Params* p = ds->program.params;
    bind_car(&ds->program, 3);
    set3(p->uColor, 0, 0, 0);
    p->uUnlit = 1;
    p->uUseTex = 0;
    p->uSoft = 0;
    p->uAlpha = 0.5f;
    if (pl->shown) footprint(ds, in, quad, pl->pos, pl->heading, &pl->car->box, 1.1f, 1.35f, 0.03f, 0);
    // The visible flag is the one visibility() in main_draw.cpp wrote earlier in the same frame.
    for (int32_t a = 0; a < in->actors.count; a++) {
        const draw_actor* d = &in->actors.slots[a];
        if (!d->present || !d->visible) continue;
        footprint(ds, in, quad, d->pos, d->heading, &cardraw_actor_car(in, a)->box, 1.1f, 1.35f, 0.03f, 0);
    }
    p->uSoft = 0;
    p->uAlpha = 1;
}

void neon(draw_state* ds, const draw_frame_input* in) {
    const draw_player* pl = &in->player;
    const gpumesh* quad = quad_of(in);
    // Written as a negated comparison so that a NaN intensity also ends the pass.
    if (!pl->shown || !pl->car || !g_dbg.neon_on || !(g_dbg.neon_intensity > 0.001f) || !quad) return;
    KZ9Params* p = ds->program.params;
    bind_car(&ds->program, 5);
    p->uUnlit = 1;
    p->uSoft = 1;
    p->uUseTex = 0;
    memcpy(p->uColor, g_dbg.neon_colour, sizeof p->uColor);
    p->uAlpha = g_dbg.neon_intensity;
    footprint(ds, in, quad, pl->pos, pl->heading, &pl->car->box, 1.45f, 1.9f, 0.02f, 1);
    p->uSoft = 0;
    p->uAlpha = 1;
    // footprint left the quad's matrix here, so the plain view projection is loaded again.
    memcpy(p->uMVP, ds->view_projection, sizeof p->uMVP);
}

void tyre_marks(draw_state* ds, const draw_frame_input* in) {
    if (!in->marks || !in->mark_buffers || !in->mark_frustum) return;
    // Allocated at the first use and kept in draw_state until draw_shutdown frees it. If the
    // allocation fails, the marks are left out and the next frame tries again.
    if (!ds->mark_vertices) {
        ds->mark_vertices = (tm_vertex*)malloc(TM_MAX_VERTICES * sizeof(tm_vertex));
        if (!ds->mark_vertices) return;
    }
    tm_view v = {};
    memcpy(v.cam, ds->eye, sizeof v.cam);
    float len = std::sqrt(render_dot3(ds->dir, ds->dir));
    // A direction too short to normalise stays at the zero vector from the initialiser, which
    // avoids a division by almost zero.
    if (len >= 0.000001f)
        for (int k = 0; k < 3; k++) v.dir[k] = ds->dir[k] / len;
    // Element 5 of the projection is its vertical scale, so k grows as the view narrows: a scale
    // of 2 gives 512. A scale that is not positive falls back to 10.
    float ys = ds->projection[5];
    v.k = ys > 0.000001f ? 256.0 * ys : 10.0;
    v.frustum = in->mark_frustum;
    v.frustum_user = ds->view_projection;
    // Bit b is set for each texture present among 1 to 3. With textures 1 and 3 the mask is 2 + 8
    // = 10; bit 0 stays clear.
    for (int b = 1; b <= 3; b++)
        if (in->mark_textures && in->mark_textures[b]) v.batch_mask |= 1u << b;
    int32_t first[4] = {}, count[4] = {};
    int n = tm_view_build(in->marks, &v, ds->mark_vertices, first, count);
    if (n <= 0) return;
    // Keeps the copy loop inside the two static arrays below.
    if (n > TM_MAX_VERTICES) n = TM_MAX_VERTICES;
    // Static because arrays of this length are too large for the stack. The calls therefore share
    // them, which relies on the main-thread rule.
    static float positions[TM_MAX_VERTICES][5];
    static uint8_t colours[TM_MAX_VERTICES][4];
    for (int i = 0; i < n; i++) {
        const tm_vertex* t = &ds->mark_vertices[i];
        const float pos[5] = {t->x, t->y, t->z, t->u, t->v};
        memcpy(positions[i], pos, sizeof pos);
        const uint8_t c[4] = {t->r, t->g, t->b, t->a};
        memcpy(colours[i], c, sizeof c);
    }
    const rhi_handle* buf = in->mark_buffers;
    // Both uploads must succeed before anything is drawn, or positions and colours could come from
    // different frames. Returning here is still free of cleanup because render_mark_begin has not
    // run yet.
    if (rhi_buffer_replace(buf[DRAW_MARK_POSITIONS], (uint64_t)n * sizeof positions[0], positions) != RHI_OK ||
        rhi_buffer_replace(buf[DRAW_MARK_COLOURS], (uint64_t)n * sizeof colours[0], colours) != RHI_OK)
        return;
    // The five saved values go back in render_mark_end, so no return may be placed between the two
    // calls.
    float saved[5];
    render_mark_begin(&ds->program, saved);
    memcpy(ds->program.params->uMVP, ds->view_projection, sizeof ds->view_projection);
    rhi_cmd_bind_mesh(buf[DRAW_MARK_POSITIONS], buf[DRAW_MARK_NORMALS], buf[DRAW_MARK_COLOURS], buf[DRAW_MARK_INDICES]);
    for (int b = 1; b <= 3; b++) {
        if (count[b] <= 0) continue;
        rhi_cmd_bind_texture(KZ9_UNIT_DIFFUSE, in->mark_textures ? in->mark_textures[b] : 0);
        // The builder counts vertices, four to a quad, while the index buffer holds six per quad.
        // A batch with first 8 and count 12 draws 18 indices starting at index 12.
        rhi_cmd_draw_indexed((uint32_t)(count[b] / 4 * 6), (uint32_t)(first[b] / 4 * 6));
        count_draws(1);
    }
    render_mark_end(&ds->program, saved);
}

void streaks(draw_state* ds, const draw_frame_input* in) {
    const gpumesh* quad = quad_of(in);
    if (!in->streaks || in->streak_count <= 0 || !quad) return;
    KZ9Params* p = ds->program.params;
    bind_car(&ds->program, 3);
    p->uUseTex = 0;
    set3(p->uColor, 0.04f, 0.04f, 0.05f);
    p->uUnlit = 1;
    for (int32_t i = 0; i < in->streak_count; i++) {
        const draw_streak* s = &in->streaks[i];
        float dx = s->end[0] - s->start[0], dy = s->end[1] - s->start[1];
        float len = std::sqrt(dx * dx + dy * dy);
        // Skips faded streaks and ones with no horizontal length, which the next line would divide
        // by; NaN values fail these tests too.
        if (!(s->life > 0.0f) || !(len >= 0.0001f)) continue;
        // The direction turned by 90 degrees and scaled to the width: a streak along +x with dx 2
        // and dy 0 gives (0, 0.45).
        float ax = -dy / len * 0.45f, ay = dx / len * 0.45f;  // across, 0.45 m
        const float x_axis[3] = {dx, dy, 0.0f}, y_axis[3] = {ax, ay, 0.0f};
        // Starting half a width to one side centres the strip on the streak's line. It lies flat
        // at the start point's height, whatever the height of the end.
        const float corner[3] = {s->start[0] - 0.5f * ax, s->start[1] - 0.5f * ay, s->start[2]};
        float m[16];
        quad_model(x_axis, y_axis, corner, m);
        p->uAlpha = 0.4f * s->life;
        draw_quad(ds, quad, m);
    }
    p->uAlpha = 1;
}

void vignette(draw_state* ds, const draw_frame_input* in) {
    const gpumesh* quad = quad_of(in);
    float level = in->player.nitrous_level;
    if (!(level > 0.01f) || !quad) return;
    KZ9Params* p = ds->program.params;
    rhi_cmd_bind_pipeline(render_overlay_pipelines(&ds->program)[1]);
    p->uUseTex = 0;
    set3(p->uColor, 0.58f, 0.72f, 0.92f);
    p->uUnlit = 1;
    p->uSoft = 1;
    for (int corner = 0; corner < 4; corner++) {
        // Bit 0 of corner picks right over left and bit 1 top over bottom, so 0 is bottom left and
        // 3 is top right.
        float sx = corner & 1 ? 1.0f : -1.0f, sy = corner & 2 ? 1.0f : -1.0f;
        for (int layer = 0; layer < 2; layer++) {
            // The layers are 0.28 and 0.46 wide with strengths 0.055 and 0.037, so the overlap
            // makes the corner itself the strongest part.
            float w = 0.28f + 0.18f * layer;
            // Writes clip-space coordinates straight into uMVP, so the camera has no effect. On
            // the right, width 0.28 starts at 0.72 and ends at the screen edge 1; on the left it
            // runs from -1 to -0.72.
            float* m = p->uMVP;
            memset(m, 0, 16 * sizeof(float));
            m[0] = w;
            m[5] = w;
            m[10] = 1.0f;
            m[12] = sx > 0.0f ? 1.0f - w : -1.0f;
            m[13] = sy > 0.0f ? 1.0f - w : -1.0f;
            m[15] = 1.0f;
            p->uAlpha = (0.055f - 0.018f * layer) * level;
            render_draw_gpumesh(quad);
            count_draws(1);
        }
    }
    p->uSoft = 0;
    p->uUnlit = 0;
    p->uAlpha = 1;
    memcpy(p->uMVP, ds->view_projection, sizeof p->uMVP);
}

void smoke(draw_state* ds, const draw_frame_input* in) {
    const gpumesh* quad = quad_of(in);
    if (!in->puffs || in->puff_count <= 0 || !quad) return;
    KZ9Params* p = ds->program.params;
    bind_car(&ds->program, 3);
    set3(p->uColor, 0.78f, 0.78f, 0.8f);
    p->uUseTex = 0;
    p->uUnlit = 1;
    p->uSoft = 1;
    for (int32_t i = 0; i < in->puff_count; i++) {
        const draw_puff* f = &in->puffs[i];
        float x_axis[3], y_axis[3], corner[3];
        // The axes come from sprite_basis in main_draw.cpp. Going back by half of both edges puts
        // the puff's position at the middle of the quad.
        for (int k = 0; k < 3; k++) {
            x_axis[k] = ds->sprite_right[k] * f->size;
            y_axis[k] = ds->sprite_up[k] * f->size;
            corner[k] = f->pos[k] - 0.5f * (x_axis[k] + y_axis[k]);
        }
        float m[16];
        quad_model(x_axis, y_axis, corner, m);
        // Squaring makes the smoke fade quickly at first: at life 1 the alpha is 0.22, at life 0.5
        // it is 0.055.
        p->uAlpha = f->life * f->life * 0.22f;
        draw_quad(ds, quad, m);
    }
    p->uSoft = 0;
    p->uAlpha = 1;
}

int pass_full_or_glow(const draw_frame_input* in) {
    return in->static_pass == DRAW_PASS_FULL || in->static_pass == DRAW_PASS_GLOW;
}

void lights_and_glows(draw_state* ds, const draw_frame_input* in, draw_stats* st) {
    const draw_world* w = &in->world;
    const scene_batches* b = in->batches;
    const gpumesh* quad = quad_of(in);
    if (!g_dbg.show_track || !pass_full_or_glow(in)) return;
    if (w->lights && w->light_count > 0 && w->flare_texture && g_dbg.night_mode && quad) {
        int n = render_district_lights(&ds->program, quad, w->flare_texture, w->lights, w->light_count, ds->eye,
                                       ds->dir, ds->view_projection, ds->cutoff, g_dbg.flare_size,
                                       g_dbg.flare_brightness);
        st->light_sources = w->light_count;
        st->light_draws = n;
        count_draws(n);
    }
    // Glow meshes need neither night mode nor the quad, so they are tested apart from the lamps.
    if (b && b->glow_count > 0) {
        int n = render_world_glows(&ds->program, b->glow, b->glow_count, ds->view_projection);
        st->glow_draws = n;
        count_draws(n);
    }
}

void reflections(draw_state* ds, const draw_frame_input* in) {
    // Cleared before the early return so that a frame without reflections does not show the count
    // of an earlier one.
    g_dbg.reflection_draws = 0;
    const scene_batches* b = in->batches;
    if (!g_dbg.show_track || in->static_pass != DRAW_PASS_FULL || g_dbg.uv_checker || in->debug_view ||
        !g_dbg.road_reflections || !b)
        return;
    int n = render_road_reflections(&ds->program, &ds->reflections, b->world, b->world_count, ds->eye,
                                    ds->view_projection, ds->projection, g_dbg.road_wetness, g_dbg.weather_detail);
    g_dbg.reflection_draws = n;
    count_draws(n);
}

void rain(draw_state* ds, const draw_frame_input* in, int32_t width, int32_t height) {
    if (!g_dbg.show_track || in->static_pass != DRAW_PASS_FULL || in->debug_view || !(g_dbg.rain_intensity > 0.0f))
        return;
    // The cast gives the same rounded time that scene_block puts in uWeatherTime, so the lens and
    // the shader work from one clock value.
    double t = (float)in->time;  // the block's uWeatherTime
    // Quarter-second number: a time of 10.3 s gives tick 41.
    int64_t tick = (int64_t)std::floor(4.0 * t);
    const scene* sc = in->world.sc;
    // The exposure test is repeated only when its cached key no longer fits. Tick, scene and eye
    // are stored together with the result; without a scene the eye counts as exposed.
    if (decals_rain_retest(ds, tick, sc, ds->eye)) {
        ds->rain_exposed = sc ? render_rain_exposed(sc, (const float (*)[4])in->world.mesh_bounds, ds->eye) : 1;
        ds->rain_tick_valid = 1;
        ds->rain_tick = tick;
        ds->rain_scene = sc;
        memcpy(ds->rain_eye, ds->eye, sizeof ds->rain_eye);
    }
    // Runs on each frame that reaches this point, not just on a retest, so the lens eases smoothly
    // between two exposure results.
    ds->rain_lens = decals_rain_lens(ds->rain_lens, ds->rain_exposed, t, &ds->rain_last_time);
    // A height of 0 is replaced by 1 to keep the division defined.
    float aspect = (float)width / (float)(height > 1 ? height : 1);
    count_draws(render_rain(&ds->program, &ds->rain_buffer, (float)t, ds->rain_lens * g_dbg.rain_intensity,
                            g_dbg.weather_detail, aspect));
}

}  // namespace

float decals_rain_lens(float lens, int exposed, double time, double* last_time) {
    // A clock that goes back gives dt 0 and no change, and a long pause counts as 0.1 s. At that
    // limit a dry lens under open sky goes from 0 to about 0.26.
    double dt = time - *last_time;
    dt = dt < 0.0 ? 0.0 : dt > 0.1 ? 0.1 : dt;
    *last_time = time;
    return lens + (float)(1.0 - std::exp(-3.0 * dt)) * ((exposed ? 1.0f : 0.0f) - lens);
}

int decals_rain_retest(const draw_state* ds, int64_t tick, const void* scene_ptr, const float eye[3]) {
    if (!ds->rain_tick_valid || tick != ds->rain_tick || scene_ptr != ds->rain_scene) return 1;
    // The sum of the axis distances is cheap and at least as large as the straight line: a move of
    // (2, 2, 1) counts as 5 and causes a retest, though it is 3 m long.
    float moved = std::fabs(eye[0] - ds->rain_eye[0]) + std::fabs(eye[1] - ds->rain_eye[1]) +
                  std::fabs(eye[2] - ds->rain_eye[2]);
    return moved > 4.0f;
}

// The order is also the blending order: neon goes over the blob shadows, and the tyre marks and
// streaks over both. The timing mark closes the footprint part, so a new pass under the cars
// belongs before it.
void decals_ground(draw_state* ds, const draw_frame_input* in) {
    blob_shadows(ds, in);
    neon(ds, in);
    pf_mark(PF_CAR_SHADOW);
    tyre_marks(ds, in);
    streaks(ds, in);
}

// Frame width and height must already be set from this frame's rhi_frame_begin, since rain derives
// its aspect ratio from them.
void decals_screen(draw_state* ds, const draw_frame_input* in, draw_stats* stats) {
    vignette(ds, in);
    smoke(ds, in);
    lights_and_glows(ds, in, stats);
    reflections(ds, in);
    rain(ds, in, ds->frame_width, ds->frame_height);
}

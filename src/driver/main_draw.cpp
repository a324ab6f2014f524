/*
 * Draws one frame of the 3D scene: it sets up the camera, fills the shared parameter block and
 * runs the passes in a fixed order. draw_frame builds a frame record on the stack that links the
 * lasting draw_state, the caller's input and the statistics, and hands it from step to step. The
 * early steps fix the eye, matrices, visibility and cutoff that the later ones read. The passes
 * share one parameter block, so a pass that changes fog, matrix or colour flags has to put back
 * what its successors expect. The distance and sorting rules are plain functions without state.
 */
#include "driver/main_draw.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/kz_car.h"
#include "data/kz_mesh.h"
#include "data/kz_texture.h"
#include "driver/main_audit_geom.h"
#include "driver/main_batches.h"
#include "driver/main_capture.h"
#include "driver/main_cardraw.h"
#include "driver/main_debug.h"
#include "driver/main_decals.h"
#include "driver/main_perf.h"
#include "driver/main_walls_view.h"
#include "render/camera.h"
#include "render/render.h"
#include "render/render_params.h"
#include "rhi/rhi.h"
#include "world/world.h"
#include "world/world_mesh.h"

namespace {

const float k_grey_world[3] = {0.28f, 0.29f, 0.31f};
const float k_grey_vista[3] = {0.3f, 0.32f, 0.38f};
const float k_barrier_colour[3] = {1.0f, 0.1f, 0.03f};
const float k_highlight_colour[3] = {1.0f, 0.15f, 0.85f};
constexpr float k_legacy_fov = 0.9f;
constexpr float k_legacy_near = 0.1f;
constexpr float k_legacy_far = 2000.0f;
constexpr float k_sky_far = 30000.0f;
constexpr float k_clip_radius = 0.55f;
// Metres from the player's car within which barriers are drawn.
constexpr float k_barrier_reach = 180.0f;

void set3(float* v, float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

void copy3(float* d, const float* s) { memcpy(d, s, 3 * sizeof(float)); }

// What the passes of one frame share.
struct frame {
    draw_state* ds;
    const draw_frame_input* in;
    draw_stats* st;
    scene_program* prog;
    KZ9Params* p;
    const pipeline_set* ps;
    const scene_batches* b;
    int32_t width, height;
    float aspect;
    // Set by projection() and used again by the sky and vista projections, so that step has to run
    // first.
    float near_z;
    // Filled by beams(), then handed to cardraw_player so that the lamps and the body share one
    // placement.
    float player_model[16];
    int32_t deferred;  // some batch went to the translucent lists
    int32_t debug_drawn;  // the world debug view took the world batches' place
};

void bind_world(const frame* f, int slot) { rhi_cmd_bind_pipeline(f->ps->ids[PSET_WORLD + slot]); }
void bind_car(const frame* f, int slot) { rhi_cmd_bind_pipeline(f->ps->ids[PSET_CAR + slot]); }

void count_draws(int n) {
    if (n > 0) g_dbg.draw_calls += n;
}

// The projection of the game camera or of the legacy view with a far plane.
void projection_with(const frame* f, float far_z, float out[16]) {
    const draw_camera* c = &f->in->camera;
    // The sky calls this with a longer far plane, so the two projections must agree in everything
    // but far_z for the sky to line up with the world.
    if (c->game) cam_projection(c->policy, c->fov, f->width, f->height, 1, f->near_z, far_z, out);
    else mat_persp(k_legacy_fov, f->aspect, k_legacy_near, far_z, out);
}

// --- steps 1 to 5: the frame, its block, projection, clip and view ----------

void scene_block(frame* f) {
    // The block keeps its values between frames, so fields a later pass may not touch, such as
    // wetness and paint lights, start from 0 here.
    KZ9Params* p = f->p;
    copy3(p->uFogColor, g_dbg.fog_colour);
    p->uFogDensity = g_dbg.fog_density;
    p->uUVCheck = g_dbg.uv_checker ? 1.0f : 0.0f;
    p->uWeatherTime = (float)f->in->time;
    p->uWetness = 0;
    p->uPaintLights = 0;
    p->uRainIntensity = g_dbg.rain_intensity;
}

void projection(frame* f) {
    draw_state* ds = f->ds;
    const draw_camera* c = &f->in->camera;
    f->near_z = c->game && c->near_z > 0.0f ? c->near_z : k_legacy_near;
    // The far plane follows from the fog and must be known before the matrix is built.
    ds->far_distance = draw_far_distance(g_dbg.fog_density, k_legacy_far);
    projection_with(f, ds->far_distance, ds->projection);
}

// The body box the camera frames: the car's when it has a body, else a
// default car's (a car without geometry has an all-zero box).
const chassis_bounds* camera_car_box(const draw_car* car) {
    static const chassis_bounds k_default = {-2.2f, -1.0f, 0.0f, 2.2f, 1.0f, 1.6f};
    return car && car->loaded ? &car->box : &k_default;
}

// The view sphere of an actor: the body box of its visual when loaded, else
// the player's.
float actor_sphere(const draw_frame_input* in, int32_t a, float centre[3]) {
    const draw_actor* d = &in->actors.slots[a];
    return car_view_sphere(camera_car_box(cardraw_actor_car(in, a)), d->pos, d->heading, centre);
}

void clip_eye(const draw_frame_input* in, const float origin[3], float eye[3]) {
    const draw_world* w = &in->world;
    world_camera_clip_indexed(w->sc, w->mesh_bounds, w->clip_index, origin, eye, k_clip_radius);
}

// Keeps the chase camera out of scenery and other cars by moving ds->eye; the input camera stays
// unchanged. Other cameras and overridden poses are used as given.
void camera_clip(frame* f) {
    draw_state* ds = f->ds;
    const draw_frame_input* in = f->in;
    const draw_camera* c = &in->camera;
    if (!c->game || !c->chase || c->pose_override) return;
    scene* sc = in->world.sc;
    float origin[3];
    if (c->mouse_look) {
        copy3(origin, ds->target);
    } else {
        copy3(origin, in->player.pos);
        float top = camera_car_box(in->player.car)->z1;
        // The clip starts at the eye's height but at most 0.3 m above the roof. With the car at z
        // 10, ride height 0.3 and body top 1.6 the limit is 12.2, so an eye at 13 is clipped from
        // 12.2.
        float limit = in->player.pos[2] + in->player.ride_height + top + 0.3f;
        origin[2] = std::fmin(ds->eye[2], limit);
    }
    if (sc) clip_eye(in, origin, ds->eye);
    int moved_any = 0;
    // Lifting the eye over one car can bring it into another, so the actors are gone through again
    // until a pass moves nothing, at most four times.
    for (int pass = 0; pass < 4; pass++) {
        int moved = 0;
        for (int32_t a = 0; a < in->actors.count; a++) {
            const draw_actor* d = &in->actors.slots[a];
            if (!d->present) continue;
            float dx = d->pos[0] - ds->eye[0], dy = d->pos[1] - ds->eye[1], dz = d->pos[2] - ds->eye[2];
            // Actors more than 12 m from the eye are passed over; 144 is that distance squared.
            if (dx * dx + dy * dy + dz * dz > 144.0f) continue;
            float centre[3];
            float r = actor_sphere(in, a, centre);
            moved |= cam_raise_over_sphere(ds->eye, centre, r - 1.0f, 0.1f);
        }
        if (!moved) break;
        moved_any = 1;
    }
    // The lift may have put the eye into a wall or ceiling, so the scenery clip runs again from
    // the same origin.
    if (moved_any && sc) clip_eye(in, origin, ds->eye);
}

// 1 road, 15 other ground, 0 off the ground, per wheel.
void wheel_surfaces(const draw_frame_input* in, int32_t out[4]) {
    // One ground test at the car's position serves all four wheels; the contact bits then decide
    // which wheels receive it. On a road with mask 5 the result is {1, 0, 1, 0}.
    int32_t kind = 0;
    if (in->world.sc) {
        ground_hit hit;
        wsurf_kind k = world_ground_hit(in->world.sc, in->player.pos[0], in->player.pos[1], in->player.pos[2], &hit);
        kind = k == WSURF_ROAD ? 1 : k == WSURF_NONE ? 0 : 15;
    }
    for (int w = 0; w < 4; w++) out[w] = (in->player.contact_mask >> w) & 1 ? kind : 0;
}

void view(frame* f) {
    draw_state* ds = f->ds;
    const draw_frame_input* in = f->in;
    if (in->camera.game) cam_view_matrix(ds->eye, ds->target, ds->up, ds->view);
    else mat_lookat(ds->eye, ds->dir, ds->view);
    // The shake changes the view matrix but not ds->eye, so distances and lighting stay steady. It
    // has to come before the product below, which culling and all world-space passes use.
    if (in->player.simulated) {
        int32_t surfaces[4];
        wheel_surfaces(in, surfaces);
        // Speed is stored per 1/60 s step, so 0.5 becomes 30 per second; below 2.2 the standing
        // flag is passed.
        float speed = std::fabs(in->player.speed) * 60.0f;
        cam_shake shake;
        cam_shake_params(speed, 100.0f, surfaces, in->player.drag_race, in->player.nitrous, speed < 2.2f, &shake);
        float values[4];
        cam_shake_values(&shake, in->time, values);
        cam_shake_apply(values, in->camera.fov, ds->view);
    }
    mat_mul(ds->projection, ds->view, ds->view_projection);
    // The default matrix for world-space draws. Passes that load another one copy this one back
    // when later draws rely on it.
    memcpy(f->p->uMVP, ds->view_projection, sizeof f->p->uMVP);
}

// Right and up of camera-facing quads: across the horizontal view direction
// (a direction shorter than 0.0001 counts as length 1) and straight up.
void sprite_basis(draw_state* ds) {
    float fx = ds->dir[0], fy = ds->dir[1];
    float len = std::sqrt(fx * fx + fy * fy);
    if (len < 0.0001f) len = 1.0f;
    // The horizontal view direction turned clockwise by 90 degrees: looking along +x gives right =
    // (0, -1, 0). Up ignores the camera's pitch, so the sprites stand upright.
    set3(ds->sprite_right, fy / len, -fx / len, 0.0f);
    set3(ds->sprite_up, 0.0f, 0.0f, 1.0f);
}

// --- steps 6 to 10: props, visibility, lights, cube, beams --------------------

void prop_updates(frame* f) {
    const draw_frame_input* in = f->in;
    if (!in->world.city || !in->world.sc || !f->b) return;
    // Both batch lists are updated even when the first one fails. A negative result is reported
    // once per draw_state, while the update itself is attempted again on the next frame.
    int32_t a = render_world_prop_updates(in->world.sc, f->b->world, f->b->world_count, world_prop_update_mesh);
    int32_t g = render_world_prop_updates(in->world.sc, f->b->glow, f->b->glow_count, world_prop_update_mesh);
    if ((a < 0 || g < 0) && !f->ds->prop_failure_told) {
        fprintf(stderr, "prop rendering: pending panel update failed; will retry\n");
        f->ds->prop_failure_told = 1;
    }
}

void visibility(frame* f) {
    const draw_frame_input* in = f->in;
    g_dbg.traffic_on_screen = 0;
    for (int32_t a = 0; a < in->actors.count; a++) {
        draw_actor* d = &in->actors.slots[a];
        float centre[3];
        float r = actor_sphere(in, a, centre);
        // Writes into the caller's actor slots, where the blob shadows read it later. The debug
        // switch marks everything visible without a sphere test.
        d->visible = g_dbg.show_offscreen_traffic || sphere_in_view(f->ds->view_projection, centre, r);
        if (d->present && d->visible) g_dbg.traffic_on_screen++;
    }
}

void lighting(frame* f) {
    KZ9Params* p = f->p;
    p->uUnlit = 0;
    p->uSpec = 0;
    p->uAmbient = g_dbg.ambient;
    p->uDiffuse = g_dbg.diffuse;
    set3(p->uLight, 0.4f, 0.7f, 0.6f);
    copy3(p->uCamPos, f->ds->eye);
    // Lamp light on the road needs both night mode and a wet road; otherwise the gain is 0 and the
    // call still updates the block.
    float gain = g_dbg.night_mode && g_dbg.road_wetness > 0.0f ? g_dbg.flare_brightness : 0.0f;
    render_wet_lights(f->prog, f->in->world.lights, f->in->world.light_count, f->ds->eye, g_dbg.weather_detail, gain);
    render_model(f->prog, nullptr);
}

int world_shown_plainly(const frame* f) { return g_dbg.show_track && !f->in->debug_view && !g_dbg.uv_checker; }

void environment(frame* f) {
    const scene_batches* b = f->b;
    // With the track hidden or a debug view active the count is 0, so the cars reflect the sky
    // without the world.
    int32_t count = b && world_shown_plainly(f) ? b->world_count : 0;
    int n = render_car_environment(f->prog, &f->ds->environment, b ? b->world : nullptr, count,
                                   b ? b->sky : nullptr, b ? b->sky_count : 0, f->ds->eye, g_dbg.vehicle_detail);
    // Assigns instead of adding. No earlier step of the frame counts draws, and a step that does
    // must not be placed before this one.
    g_dbg.draw_calls = n > 0 ? n : 0;
}

int player_has_parts(const draw_frame_input* in) {
    const draw_car* c = in->player.car;
    return c && c->sc && c->gpu && c->sc->count > 0;
}

void beams(frame* f) {
    const draw_player* pl = &f->in->player;
    // A presentation pose replaces the simulated one, and the headlights then follow the body that
    // is shown.
    if (pl->presentation) memcpy(f->player_model, pl->presentation_body, sizeof f->player_model);
    else mat_car(pl->pos, pl->heading, pl->body_up, pl->ride_height, f->player_model);
    // Flashing selects the high beam's angle and reach as well.
    int high = pl->high_beam || pl->flash;
    float angle = high ? g_dbg.high_beam_angle : g_dbg.low_beam_angle;
    float reach = high ? g_dbg.high_beam_reach : g_dbg.low_beam_reach;
    // Stays 0 when the car is hidden or without parts, the lights are disabled or the headlights
    // are off. render_headlights is still called, so the beams of an earlier frame do not remain
    // in the block.
    float gain = 0.0f;
    if (pl->shown && player_has_parts(f->in) && g_dbg.show_lights && pl->headlights)
        gain = g_dbg.lamp_intensity * light_variant_gain(pl->car->head_variant);
    float lamps[2][4] = {};
    if (pl->car) memcpy(lamps, pl->car->lamps, sizeof lamps);
    render_headlights(f->prog, f->player_model, lamps, high, angle, reach, gain);
    const scene_batches* b = f->b;
    // Stored even when 0, so the shown count belongs to this frame.
    int n = g_dbg.headlight_shadows && b ? render_headlight_shadows(f->prog, &f->ds->head_shadows, b->world,
                                                                     b->world_count)
                                         : 0;
    g_dbg.shadow_caster_draws = n;
    count_draws(n);
}

// --- steps 11 to 16: sky, vistas, world batches, highlight, barriers -----------

int pass_draws_sky(const frame* f) {
    return f->in->static_pass == DRAW_PASS_FULL || f->in->static_pass == DRAW_PASS_SKY || f->in->sky_capture;
}

int pass_draws_opaque(const frame* f) {
    return f->in->static_pass == DRAW_PASS_FULL || f->in->static_pass == DRAW_PASS_OPAQUE;
}

void sky(frame* f) {
    const scene_batches* b = f->b;
    if (!b || b->sky_count <= 0 || !pass_draws_sky(f)) return;
    KZ9Params* p = f->p;
    float far_projection[16];
    // The fog can pull the normal far plane close, for example to about 1288 m at density 0.002,
    // which would cut off the sky. The sky therefore gets its own far plane at 30 km.
    projection_with(f, k_sky_far, far_projection);
    mat_mul(far_projection, f->ds->view, p->uMVP);
    p->uUnlit = 0;
    set3(p->uColor, 1, 1, 1);
    // The sky is drawn without fog; the density is set back at the end together with the matrix.
    p->uFogDensity = 0;
    p->uEmissiveTex = 1;
    p->uUseTex = 1;
    p->uAlpha = 1;
    // The two layers are drawn in key order, each with its own pipeline, whatever the order of the
    // batches. A batch whose key matches neither layer is not drawn.
    for (int layer = 0; layer < 2; layer++) {
        bind_world(f, layer);
        for (int32_t i = 0; i < b->sky_count; i++) {
            const world_batch* s = &b->sky[i];
            if (s->texture_key != b->sky_keys[layer] || !s->texture) continue;
            rhi_cmd_bind_texture(KZ9_UNIT_DIFFUSE, s->texture);
            render_draw_batch(s);
            f->st->sky_draws++;
            count_draws(1);
        }
    }
    p->uEmissiveTex = 0;
    p->uUseTex = 0;
    p->uFogDensity = g_dbg.fog_density;
    memcpy(p->uMVP, f->ds->view_projection, sizeof p->uMVP);
}

void cutoff(frame* f) {
    draw_state* ds = f->ds;
    // Vistas and world batches both compare against this distance, so it has to be set before
    // either of them.
    ds->cutoff = draw_cutoff(f->in->tier, ds->far_distance, g_dbg.fog_density);
    // The environment is read once per draw_state; a later change of the variable has no effect.
    if (f->in->tier >= 1 && !ds->vista_list_read) {
        ds->vista_list_read = 1;
        ds->vista_list = getenv("TARVEX_VISTA_LIST") != nullptr;
    }
}

// The highest vertex of a mesh.
float mesh_top(const scene_mesh* m) {
    float top = -1e30f;
    // A vertex is five floats with z at offset 2. A mesh without vertices gives -1e30.
    for (int32_t v = 0; v < m->vertex_count; v++) top = std::fmax(top, m->vertices[5 * v + 2]);
    return top;
}

// Exact nearest squared distance from the eye to the mesh's triangles,
// stopping once one lies within 1 m.
float mesh_distance2(const scene_mesh* m, const float eye[3]) {
    float best = 1e30f;
    for (int32_t t = 0; t + 2 < m->index_count; t += 3) {
        const uint16_t* ix = m->indices + t;
        // Triangles that point past the vertex array are skipped rather than read.
        if (ix[0] >= m->vertex_count || ix[1] >= m->vertex_count || ix[2] >= m->vertex_count) continue;
        float d = pt_tri_d2(eye, m->vertices + 5 * ix[0], m->vertices + 5 * ix[1], m->vertices + 5 * ix[2]);
        if (d < best) best = d;
        // Nearer than 1 m the exact value no longer matters, so the search ends early and may
        // return a little more than the true minimum.
        if (best < 1.0f) break;
    }
    return best;
}

void vistas(frame* f) {
    draw_state* ds = f->ds;
    const scene_batches* b = f->b;
    draw_stats* st = f->st;
    if (!b) return;
    // The totals are filled before the early return, so they are valid even when no vista is
    // drawn.
    st->vista_batches_total = b->vista_count;
    for (int32_t k = 0; k < b->vista_count; k++) st->vista_meshes_total += b->vista[k].mesh_count;
    if (f->in->tier == 0 || !b->vista_on || b->vista_count <= 0 || !g_dbg.show_track || !pass_draws_opaque(f))
        return;
    if (!ds->vista_list_read) {
        ds->vista_list_read = 1;
        ds->vista_list = getenv("TARVEX_VISTA_LIST") != nullptr;
    }
    KZ9Params* p = f->p;
    float vista_projection[16];
    mat_persp(k_legacy_fov, f->aspect, f->near_z, b->vista_far, vista_projection);
    mat_mul(vista_projection, ds->view, p->uMVP);
    // The fog is scaled to the vista range: a far distance of 20000 m gives a density of about
    // 0.00005. Ranges of 1 m or less get no fog.
    p->uFogDensity = b->vista_far > 1.0f ? 1.0246083f / b->vista_far : 0.0f;
    p->uVista = 1;
    p->uVColor = 1;
    bind_world(f, 2);
    float cut2 = ds->cutoff * ds->cutoff;
    int have_last = 0;
    rhi_handle last = 0;
    for (int32_t k = 0; k < b->vista_count; k++) {
        const world_batch* v = &b->vista[k];
        const scene_mesh* m = nullptr;
        // The mesh index is checked against the scene; without a mesh the batch is judged by its
        // box alone.
        if (b->vista_scene && b->vista_mesh && b->vista_mesh[k] >= 0 && b->vista_mesh[k] < b->vista_scene->count)
            m = &b->vista_scene->items[b->vista_mesh[k]];
        float top = m ? mesh_top(m) : v->bounds_max[2];
        float d2 = draw_box_distance2(ds->eye, v->bounds_min, v->bounds_max);
        // The box distance can only be too small, so the costly triangle search is needed just for
        // boxes that reach inside the cutoff.
        if (d2 < cut2 && m) {
            float exact = mesh_distance2(m, ds->eye);
            d2 = exact;
            // World batches already cover the range up to the cutoff, so a vista mesh that comes
            // nearer would overlap them and is skipped.
            if (exact < cut2) {
                st->vista_skipped_batches++;
                st->vista_skipped_meshes += v->mesh_count;
                if (top < f->in->player.pos[2]) st->vista_below_car++;
                float dist = std::sqrt(exact);
                // A negative value means that no distance has been noted yet.
                if (st->vista_nearest_rejected < 0.0f || dist < st->vista_nearest_rejected)
                    st->vista_nearest_rejected = dist;
                if (!ds->vista_noclip_read) {
                    ds->vista_noclip_read = 1;
                    ds->vista_noclip = getenv("TARVEX_VISTA_NOCLIP") != nullptr;
                }
                // With the variable set, the batch is still counted as skipped but goes on to be
                // drawn, so the two counts can overlap.
                if (!ds->vista_noclip) continue;
            }
        }
        float dist = std::sqrt(d2);
        if (st->vista_nearest_drawn < 0.0f || dist < st->vista_nearest_drawn) st->vista_nearest_drawn = dist;
        if (ds->vista_list)
            printf("VDRAW %-28s tris %5d  nearest %8.1f m  top z %8.1f (camera z %.1f)\n",
                   m && m->object_name[0] ? m->object_name : "?", v->index_count / 3, dist, top, ds->eye[2]);
        // Texture 0 is a valid state that means plain grey, so a separate flag marks that nothing
        // has been set yet.
        if (!have_last || v->texture != last) {
            have_last = 1;
            last = v->texture;
            if (v->texture) {
                p->uUseTex = 1;
                rhi_cmd_bind_texture(KZ9_UNIT_DIFFUSE, v->texture);
            } else {
                p->uUseTex = 0;
                copy3(p->uColor, k_grey_vista);
            }
        }
        render_draw_batch(v);
        st->vista_batches_drawn++;
        st->vista_meshes_drawn += v->mesh_count;
        st->vista_draws++;
        count_draws(1);
    }
    p->uVista = 0;
    p->uVColor = 0;
    // Fog, matrix and both flags return to the world's values, as the world batches do not set the
    // matrix or fog themselves.
    p->uFogDensity = g_dbg.fog_density;
    memcpy(p->uMVP, ds->view_projection, sizeof p->uMVP);
}

void free_deferred(draw_state* ds) {
    free(ds->blend_list);
    free(ds->add_list);
    free(ds->distance2);
    ds->blend_list = ds->add_list = nullptr;
    ds->distance2 = nullptr;
    ds->capacity = 0;
}

// Grows the three deferred lists to n; on failure empties them.
void grow_deferred(draw_state* ds, int32_t n) {
    if (n <= ds->capacity) return;
    // Each pointer is stored as soon as its realloc succeeds, because the old block is gone by
    // then. The capacity rises after all three have grown.
    int32_t* a = (int32_t*)realloc(ds->blend_list, (size_t)n * sizeof(int32_t));
    if (a) ds->blend_list = a;
    int32_t* b = a ? (int32_t*)realloc(ds->add_list, (size_t)n * sizeof(int32_t)) : nullptr;
    if (b) ds->add_list = b;
    float* d = b ? (float*)realloc(ds->distance2, (size_t)n * sizeof(float)) : nullptr;
    if (d) {
        ds->distance2 = d;
        ds->capacity = n;
        return;
    }
    fprintf(stderr,
            "world render: OOM growing deferred blend/add buffers to %d batches -- skipping translucent pass this "
            "frame\n",
            n);
    // Capacity 0 makes world_batches pass over translucent batches in this frame; the next frame
    // calls this again.
    free_deferred(ds);
}

void note_drawn(frame* f, int32_t index) {
    draw_stats* st = f->st;
    // The count keeps rising when the list is full, so a reader must limit it to DRAW_LIST_MAX
    // before indexing.
    if (st->drawn_count < DRAW_LIST_MAX) st->drawn[st->drawn_count] = index;
    st->drawn_count++;
}

int band_of(float distance) {
    // Lower edges of the bands after the first: 249 m is band 0, 250 m is band 1 and 800 m is band
    // 2. Anything past the last edge stays in the last band.
    static const float edges[DRAW_BANDS - 1] = {250.0f, 700.0f, 1000.0f, 1500.0f, 2000.0f};
    int b = 0;
    while (b < DRAW_BANDS - 1 && distance >= edges[b]) b++;
    return b;
}

void count_batch(frame* f, const world_batch* w, float d2xy) {
    draw_stats* st = f->st;
    st->world_batches_drawn++;
    st->ordinary_batches_drawn++;
    st->world_meshes_drawn += w->mesh_count;
    st->ordinary_meshes_drawn += w->mesh_count;
    st->ordinary_draws++;
    // The band is chosen by the horizontal distance to the box, which is also what the cutoff test
    // uses.
    int band = band_of(std::sqrt(d2xy));
    st->band_batches[band]++;
    st->band_meshes[band] += w->mesh_count;
    for (int c = 0; c < DRAW_CLASSES; c++) {
        st->visible_class_meshes[c] += w->class_counts[c];
        st->band_class_meshes[band][c] += w->class_counts[c];
    }
    count_draws(1);
}

// Texture of a world batch: bound on change, grey without one.
struct texture_state {
    int have;
    rhi_handle last;
};

void world_texture(frame* f, texture_state* t, const world_batch* w) {
    // Repeated textures cost no call. The have flag lets the first batch through even when its
    // texture is 0.
    if (t->have && t->last == w->texture) return;
    t->have = 1;
    t->last = w->texture;
    if (w->texture) {
        f->p->uUseTex = 1;
        rhi_cmd_bind_texture(KZ9_UNIT_DIFFUSE, w->texture);
    } else {
        f->p->uUseTex = 0;
        copy3(f->p->uColor, k_grey_world);
    }
}

// Draws the opaque and cutout batches at once and collects the translucent ones as indices for
// deferred(). The two counts are set to 0 first, so every early return leaves valid empty lists.
void world_batches(frame* f, int32_t* blend_n, int32_t* add_n) {
    draw_state* ds = f->ds;
    const draw_frame_input* in = f->in;
    const scene_batches* b = f->b;
    draw_stats* st = f->st;
    KZ9Params* p = f->p;
    *blend_n = *add_n = 0;
    if (!b) return;
    st->batches = b->world;
    st->batch_count = b->world_count;
    st->world_batches_total = st->ordinary_batches_total = b->world_count;
    for (int32_t i = 0; i < b->world_count; i++) st->world_meshes_total += b->world[i].mesh_count;
    st->ordinary_meshes_total = st->world_meshes_total;
    st->bands_valid = 1;
    st->map_reject_distance = ds->cutoff;
    // Sized for the whole batch list because distance2 is indexed by batch number. After this call
    // the capacity either covers all batches or is 0.
    if (b->world_count > ds->capacity) grow_deferred(ds, b->world_count);
    if (in->debug_view && b->debug_shader) {
        // Set before the track switch is tested, so a hidden track in the debug view also keeps
        // deferred() and the highlight from running.
        f->debug_drawn = 1;
        if (!g_dbg.show_track) return;
        // Views are numbered from 1 in the input, with 0 meaning off, and from 0 in the call.
        render_world_map(b->debug_batches, b->debug_count, b->debug_shader, ds->view_projection, in->debug_view - 1);
        count_draws(b->world_count);
        return;
    }
    p->uVColor = g_dbg.vertex_colour_weight;
    bind_world(f, 3);
    if (!g_dbg.show_track || !pass_draws_opaque(f)) return;
    // A first index of 0 or more draws an inclusive range of batches and turns frustum culling
    // off; the cutoff still applies.
    int ranged = in->pass_first >= 0;
    int frustum = !ranged && in->world_cull;
    float cut2 = ds->cutoff * ds->cutoff;
    render_view_planes planes;  // one matrix for the whole loop
    if (frustum) render_view_planes_of(ds->view_projection, &planes);
    texture_state tex = {};
    // No class has been set yet, so the first batch writes uAlphaTest whatever the block held.
    int last_class = -1;
    for (int32_t i = 0; i < b->world_count; i++) {
        if (ranged && (i < in->pass_first || i > in->pass_last)) continue;
        const world_batch* w = &b->world[i];
        if (w->texture_missing) continue;
        // Measured without height, so a batch far below or above the camera is not rejected for
        // that.
        float d2 = draw_box_distance2_xy(ds->eye, w->bounds_min, w->bounds_max);
        if (d2 > cut2) {
            st->map_rejected_batches++;
            st->map_rejected_meshes += w->mesh_count;
            for (int c = 0; c < DRAW_CLASSES; c++) st->map_rejected_class_meshes[c] += w->class_counts[c];
            continue;
        }
        if (frustum && !render_batch_in_planes(w, &planes)) continue;
        if (w->draw_class == KZ_DRAW_BLEND || w->draw_class == KZ_DRAW_ADD) {
            // Without room (the lists could not grow) translucent batches are not drawn.
            if (w->draw_class == KZ_DRAW_BLEND) {
                if (*blend_n >= ds->capacity) continue;
                float c[3];
                // Sorting uses the 3D distance to the middle of the box, not to its nearest side,
                // which would be 0 for every box around the eye.
                for (int k = 0; k < 3; k++) c[k] = 0.5f * (w->bounds_min[k] + w->bounds_max[k]) - ds->eye[k];
                ds->blend_list[*blend_n] = i;
                ds->distance2[i] = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
                (*blend_n)++;
            } else {
                if (*add_n >= ds->capacity) continue;
                // Additive blending gives the same sum in any order, so these batches need no
                // distance.
                ds->add_list[(*add_n)++] = i;
            }
            continue;
        }
        world_texture(f, &tex, w);
        if (w->draw_class != last_class) {
            last_class = w->draw_class;
            p->uAlphaTest = last_class == KZ_DRAW_CUTOUT ? 1.0f : 0.0f;
        }
        // Set per batch so that wet shading stays on road batches; it returns to 0 after the loop.
        p->uWetness = w->road ? g_dbg.road_wetness : 0.0f;
        render_draw_batch(w);
        note_drawn(f, i);
        count_batch(f, w, d2);
    }
    p->uWetness = 0;
    if (last_class == KZ_DRAW_CUTOUT) p->uAlphaTest = 0;
}

void deferred(frame* f, int32_t blend_n, int32_t add_n) {
    draw_state* ds = f->ds;
    const scene_batches* b = f->b;
    KZ9Params* p = f->p;
    f->deferred = blend_n + add_n > 0;
    if (!f->deferred) return;
    // Blended surfaces must be drawn from far to near for the nearer ones to cover correctly.
    draw_sort_far_first(ds->blend_list, blend_n, ds->distance2);
    p->uTextureAlpha = 1;
    texture_state tex = {};
    int last_class = -1;
    // All blended batches come before the additive ones, with a pipeline change only where the
    // class changes.
    for (int list = 0; list < 2; list++) {
        const int32_t* items = list == 0 ? ds->blend_list : ds->add_list;
        int32_t n = list == 0 ? blend_n : add_n;
        for (int32_t k = 0; k < n; k++) {
            const world_batch* w = &b->world[items[k]];
            world_texture(f, &tex, w);
            if (w->draw_class != last_class) {
                last_class = w->draw_class;
                bind_world(f, last_class == KZ_DRAW_ADD ? 5 : 4);
            }
            render_draw_batch(w);
            note_drawn(f, items[k]);
            // The horizontal box distance is measured again because distance2 holds distances to
            // the box centres, and the bands must match those of the opaque batches.
            count_batch(f, w, draw_box_distance2_xy(ds->eye, w->bounds_min, w->bounds_max));
        }
    }
    p->uTextureAlpha = 0;
}

void repaired_highlight(frame* f) {
    const scene_batches* b = f->b;
    KZ9Params* p = f->p;
    if (b && b->repaired_count > 0) {
        // Colour and flags are kept and put back, so the highlight does not tint whatever is drawn
        // next.
        float kept_colour[3];
        copy3(kept_colour, p->uColor);
        const float kept[2] = {p->uUnlit, p->uUseTex};
        bind_world(f, 7);
        p->uUnlit = 1;
        p->uUseTex = 0;
        p->uVColor = 0;
        copy3(p->uColor, k_highlight_colour);
        for (int32_t i = 0; i < b->repaired_count; i++) {
            render_draw_batch(&b->repaired[i]);
            count_draws(1);
        }
        copy3(p->uColor, kept_colour);
        p->uUnlit = kept[0];
        p->uUseTex = kept[1];
    }
    // Outside the condition because world_batches left the vertex colour weight set, with or
    // without repaired batches.
    p->uVColor = 0;
}

// The unit quad placed by its x and y axes and origin.
void quad_matrix(const float x_axis[3], const float y_axis[3], const float origin[3], float out[16]) {
    float n[3];
    render_cross3(x_axis, y_axis, n);
    float len = std::sqrt(render_dot3(n, n));
    // Parallel or zero axes give a zero normal, which is left as it is instead of being divided by
    // 0.
    if (len > 0.0f)
        for (float& v : n) v /= len;
    memset(out, 0, 16 * sizeof(float));
    copy3(out, x_axis);
    copy3(out + 4, y_axis);
    copy3(out + 8, n);
    copy3(out + 12, origin);
    out[15] = 1.0f;
}

void draw_quad_at(frame* f, const float model[16]) {
    mat_mul(f->ds->view_projection, model, f->p->uMVP);
    render_draw_gpumesh(&f->b->quad);
    count_draws(1);
}

void barriers(frame* f) {
    const draw_frame_input* in = f->in;
    const draw_world* w = &in->world;
    // Drawn in event mode 1 alone, and only if the unit quad has been uploaded.
    if (w->event_mode != 1 || !w->barriers || w->barrier_count <= 0 || !f->b || !f->b->quad.vertex_buffer) return;
    KZ9Params* p = f->p;
    bind_car(f, 5);
    p->uUseTex = 0;
    p->uSoft = 0;
    copy3(p->uColor, k_barrier_colour);
    p->uAlpha = 0.78f;
    p->uUnlit = 1;
    const float* car = in->player.pos;
    for (int32_t i = 0; i < w->barrier_count; i++) {
        const nav_barrier* nb = &w->barriers[i];
        float dx = nb->x - car[0], dy = nb->y - car[1];
        // The reach is taken horizontally from the player's car, not from the camera.
        if (dx * dx + dy * dy > k_barrier_reach * k_barrier_reach) continue;
        // Each barrier stands on its own ground height; the search starts from the car's height,
        // which is also the fallback without a scene.
        float ground = w->sc ? world_ground_z(w->sc, nb->x, nb->y, car[2]) : car[2];
        // The barrier runs across its direction: (1, 0) gives the side vector (0, 1).
        float px = -nb->dir_y, py = nb->dir_x;
        // Two rails of 18 m, centred on the barrier. The lower one spans 0.26 to 0.44 m above the
        // ground.
        for (float h : {0.35f, 1.05f}) {
            const float x_axis[3] = {px * 18.0f, py * 18.0f, 0.0f}, y_axis[3] = {0.0f, 0.0f, 0.18f};
            const float origin[3] = {nb->x - px * 9.0f, nb->y - py * 9.0f, ground + h - 0.09f};
            float m[16];
            quad_matrix(x_axis, y_axis, origin, m);
            draw_quad_at(f, m);
        }
        // Five posts at -8, -4, 0, 4 and 8 m, inside the rails' 9 m to either side; they are 1.45
        // m high and so rise above the upper rail.
        for (int k = -2; k <= 2; k++) {
            const float x_axis[3] = {px * 0.18f, py * 0.18f, 0.0f}, y_axis[3] = {0.0f, 0.0f, 1.45f};
            float cx = nb->x + px * 4.0f * k, cy = nb->y + py * 4.0f * k;
            const float origin[3] = {cx - px * 0.09f, cy - py * 0.09f, ground};
            float m[16];
            quad_matrix(x_axis, y_axis, origin, m);
            draw_quad_at(f, m);
        }
    }
    p->uUnlit = 0;
    p->uAlpha = 1;
    memcpy(p->uMVP, f->ds->view_projection, sizeof p->uMVP);
}

// The collision wall view, around the free camera's eye or the drawn car.
void walls_view(draw_state* ds, const draw_frame_input* in) {
    walls_view_input w = {in->world.sc, in->world.mesh_bounds, in->world.wall_meshes, in->world.wall_count, {}};
    // The free camera can be far from the car, so the walls are then shown around the eye.
    copy3(w.centre, g_dbg.free_camera ? ds->eye : in->player.pos);
    collision_debug_draw(&ds->walls_view, &ds->program, &g_dbg, &w, ds->view_projection);
}

}  // namespace

// ---------------------------------------------------------------------------
// Pure rules

float draw_far_distance(float fog_density, float fallback) {
    // Thicker fog brings the far plane closer, but not below 500 m: density 0.002 gives about 1288
    // m, and 0.01 would give 258 m and is raised to 500. Without fog the fallback applies.
    if (fog_density > 0.00001f) return std::fmax(500.0f, 2.5751593f / fog_density);
    return fallback;
}

// Tier 0 has a fixed cutoff of 700 m. Higher tiers follow the fog but stay within the far plane:
// density 0.002 gives about 1073 m, ahead of a far plane at 1288 m.
float draw_cutoff(int32_t tier, float far_distance, float fog_density) {
    if (tier == 0) return 700.0f;
    if (fog_density > 0.00001f) return std::fmin(far_distance, 2.145966f / fog_density);
    return far_distance;
}

// Distance from p to the interval, 0 inside it: for 2 to 5 a p of 7 gives 2 and a p of 1 gives 1.
static float gap(float p, float lo, float hi) { return p < lo ? lo - p : p > hi ? p - hi : 0.0f; }

float draw_box_distance2_xy(const float p[3], const float lo[3], const float hi[3]) {
    float dx = gap(p[0], lo[0], hi[0]), dy = gap(p[1], lo[1], hi[1]);
    return dx * dx + dy * dy;
}

float draw_box_distance2(const float p[3], const float lo[3], const float hi[3]) {
    float dz = gap(p[2], lo[2], hi[2]);
    return draw_box_distance2_xy(p, lo, hi) + dz * dz;
}

// An insertion sort over batch numbers, with d2 indexed by the number and not by list position.
// Equal distances are ordered by the lower number, so the order does not flicker between frames:
// distances {4, 9, 4} sort items 0, 1, 2 into 1, 0, 2.
void draw_sort_far_first(int32_t* items, int32_t count, const float* d2) {
    for (int32_t i = 1; i < count; i++) {
        int32_t v = items[i];
        int32_t j = i - 1;
        while (j >= 0 && (d2[items[j]] < d2[v] || (d2[items[j]] == d2[v] && items[j] > v))) {
            items[j + 1] = items[j];
            j--;
        }
        items[j + 1] = v;
    }
}

// ---------------------------------------------------------------------------
// The run

int draw_start(draw_state* ds) {
    render_program(&ds->program);
    pipelines_of(&ds->program);
    // A missing shader is reported as 0 by the return value; draw_frame checks the parameter block
    // for itself.
    ds->ready = ds->program.shader != 0;
    return ds->ready;
}

// Releases what the passes allocated on demand, then the shader and last the program record. The
// pointers and handles freed directly here are cleared, so they are not used again by mistake.
void draw_shutdown(draw_state* ds) {
    free_deferred(ds);
    free(ds->mark_vertices);
    ds->mark_vertices = nullptr;
    free_car_shadow(&ds->player_shadow);
    free_car_environment(&ds->environment);
    free_headlight_shadows(&ds->head_shadows);
    free_road_reflections(&ds->reflections);
    rhi_buffer_destroy(ds->rain_buffer);
    ds->rain_buffer = 0;
    walls_view_release(&ds->walls_view);
    if (ds->program.shader) rhi_shader_destroy(ds->program.shader);
    ds->program = scene_program{};
    ds->ready = 0;
}

int draw_frame(draw_state* ds, const draw_frame_input* in, draw_stats* stats) {
    rhi_frame_info info;
    // The one case that returns 0: no frame was begun, so nothing has been drawn and the
    // statistics are untouched.
    if (rhi_frame_begin(&info) != RHI_OK) return 0;
    const float clear[4] = {g_dbg.fog_colour[0], g_dbg.fog_colour[1], g_dbg.fog_colour[2], 1.0f};
    rhi_cmd_clear_main(clear, 1.0f);
    pf_mark(PF_CAMERA);
    pf_gpu(0);
    g_dbg.draw_calls = 0;
    ds->frame_width = (int32_t)info.width;
    ds->frame_height = (int32_t)info.height;
    if (!ds->program.params) return 1;  // no scene program: the cleared frame

    // Zeroed so that debug_drawn starts at 0; world_batches sets it but does not clear it.
    frame f = {};
    f.ds = ds;
    f.in = in;
    f.st = stats;
    f.prog = &ds->program;
    f.p = ds->program.params;
    f.ps = pipelines_of(&ds->program);
    f.b = in->batches;
    f.width = (int32_t)info.width;
    f.height = (int32_t)info.height;
    f.aspect = f.height > 0 ? (float)f.width / (float)f.height : 1.0f;
    // Working copies, because camera_clip moves the eye and the input must stay as the caller gave
    // it.
    copy3(ds->eye, in->camera.eye);
    copy3(ds->target, in->camera.target);
    copy3(ds->up, in->camera.up);

    scene_block(&f);
    projection(&f);
    camera_clip(&f);
    // Taken after the clip, so the direction belongs to the eye that is really used; view() and
    // the sprite axes depend on it.
    for (int k = 0; k < 3; k++) ds->dir[k] = ds->target[k] - ds->eye[k];
    view(&f);
    sprite_basis(ds);
    stats->far_distance = ds->far_distance;
    prop_updates(&f);
    // Needs the final view projection, shake included, and has to come before any car or shadow
    // pass that reads the flags.
    visibility(&f);
    lighting(&f);
    environment(&f);
    beams(&f);
    sky(&f);
    cutoff(&f);
    stats->cutoff = ds->cutoff;
    vistas(&f);
    int32_t blend_n = 0, add_n = 0;
    world_batches(&f, &blend_n, &add_n);
    // The debug view replaces the world batches, so their translucent lists and highlight are left
    // out; the barriers still appear.
    if (!f.debug_drawn) {
        deferred(&f, blend_n, add_n);
        repaired_highlight(&f);
    }
    barriers(&f);
    pf_mark(PF_WORLD_DRAW);

    // Ground decals go down before the cars so that the bodies cover them.
    decals_ground(ds, in);  // marks the footprint shadows
    cardraw_player(ds, in, f.player_model);
    pf_mark(PF_PLAYER_DRAW);
    pf_gpu(1);
    cardraw_actors(ds, in);
    pf_mark(PF_AI_DRAW);
    pf_gpu(2);
    cardraw_player_finish(ds, in);
    pf_mark(PF_MID_DRAW);
    cardraw_actor_flares(ds, in);
    pf_mark(PF_AI_LAMPS);
    // These passes blend over the finished scene, so they follow all car drawing; only the wall
    // view comes later.
    decals_screen(ds, in, stats);
    walls_view(ds, in);
    // HUD, race texts, live values and developer UI: not built yet.
    return 1;
}

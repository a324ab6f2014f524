#include "driver/main_frame.h"

#include <cstring>

#include "data/kz_car.h"
#include "data/kz_mesh.h"
#include "driver/main_adapters.h"
#include "driver/main_ai.h"
#include "driver/main_ai_visuals.h"
#include "driver/main_batches.h"
#include "driver/main_capture.h"
#include "driver/main_car.h"
#include "driver/main_cardraw.h"
#include "driver/main_debug.h"
#include "driver/main_draw_state.h"
#include "driver/main_loop_state.h"
#include "driver/main_options.h"
#include "driver/main_race.h"
#include "driver/main_rims.h"
#include "driver/main_skid.h"
#include "driver/main_state.h"
#include "driver/main_step_state.h"
#include "driver/main_stream_state.h"
#include "driver/main_switch.h"
#include "driver/main_vinyls.h"
#include "driver/main_world_gpu.h"
#include "physics/physics.h"
#include "render/camera.h"
#include "render/render.h"
#include "world/world.h"

namespace {

// The frame's views of the run's cars, kept for the drawing's pointers.
draw_car g_player_view;
draw_rims g_rims_view;
draw_car g_visual_views[MAI_MODEL_VISUALS];
draw_actor g_actor_views[MAI_ACTORS];

// What the player's car and a car loaded like it (a switched car, a traffic
// or racer visual) share in the drawing's view of them: the ride height is
// the wheel radius, the lamps carry no variants.
template <class Car>
void car_view_fields(const Car* car, draw_car* out) {
    out->tyre_radius = car->profile.wheel_radius;
    out->sc = &car->sc;
    out->gpu = car->gpu;
    out->wheel_part = car->wheel_part;
    out->box = car->box;
    memcpy(out->lamps, car->lamps, sizeof out->lamps);
    out->ride_height = car->profile.wheel_radius;
    out->clearance = car->floor;
    out->stance = car->stance;
    out->tex_keys = car->tex.keys;
    out->tex_handles = car->tex.handles;
    out->tex_decal = car->tex.blend;
    out->tex_mode = car->tex.mode;
    out->tex_count = car->tex.count;
}

// A traffic or racer visual.
void visual_view(car_switch* rec, const gpumesh* wheel, draw_car* out) {
    *out = draw_car{};
    car_view_fields(rec, out);
    out->loaded = rec->count > 0 && rec->gpu != nullptr;
    out->shadow = &rec->shadow;
    out->wheel = wheel;
}

void actors_view(main_run* run, draw_actors* out) {
    const loop_state* L = &run->loop;
    main_ai* ai = &run->ai;
    int32_t racing, opponents;
    race_flow_presence(&run->race.flow, L->race_active, ai->ai_count, &racing, &opponents);
    for (int32_t v = 0; v < MAI_MODEL_VISUALS; v++)
        visual_view(&g_ai_visuals.records[v], &g_ai_visuals.wheels[v], &g_visual_views[v]);
    const frame_present* P = &run->present;
    for (int32_t a = 0; a < MAI_ACTORS; a++) {
        // The frame's blend of the last two steps once the step has run.
        const ai_car* car = P->started && a < ai->ai_count ? &P->ai_render[a] : &ai->actors[a];
        draw_actor* d = &g_actor_views[a];
        d->present = ai_actor_present(a, racing, opponents, ai->slots) != 0;
        memcpy(d->pos, car->pos, sizeof d->pos);
        d->heading = car->heading;
        d->wheel_spin = car->wheel_spin;
        d->steer = car->steer;
        memcpy(d->colour, car->colour, sizeof d->colour);
        d->braking = car->braking;
        d->ride = car->ready ? &car->ride : nullptr;
        d->visible = 0;
    }
    out->slots = g_actor_views;
    out->count = MAI_ACTORS;
    out->racers = racing;
    out->opponents = opponents;
    out->event_race = L->race_active && L->event_id != 0;
    out->visuals = g_visual_views;
    out->visual_count = MAI_MODEL_VISUALS;
}

// What the simulation step leaves for the frame: the player's blended pose
// and up vector, its wheels and inputs, the boost, the skid streaks and the
// smoke puffs.
draw_streak g_streaks[SKID_SEGMENTS];
draw_puff g_puffs[SMOKE_PUFFS];

void step_view(main_run* run, draw_frame_input* in) {
    const frame_present* P = &run->present;
    const sim_state* S = &run->sim;
    draw_player* pl = &in->player;
    if (P->started) {
        const ai_car* r = &P->player_render;
        memcpy(pl->pos, r->pos, sizeof pl->pos);
        pl->heading = r->heading;
        memcpy(pl->body_up, P->up, sizeof pl->body_up);
    }
    pl->wheel_spin = S->wheel_spin;
    pl->steering = S->steer;
    pl->throttle = S->throttle;
    pl->handbrake = S->handbrake;
    pl->nitrous = S->boost;
    pl->nitrous_level = S->boost_level;
    pl->drag_race = S->drag;
    pl->simulated = S->simulated;
    int32_t n = 0;
    for (int32_t i = 0; i < skid.count && i < SKID_SEGMENTS; i++) {
        const skid_segment* g = &skid.seg[i];
        draw_streak* d = &g_streaks[n++];
        memcpy(d->start, g->start, sizeof d->start);
        d->end[0] = g->end[0];
        d->end[1] = g->end[1];
        d->life = g->life;
    }
    in->streaks = g_streaks;
    in->streak_count = n;
    n = 0;
    for (int32_t i = 0; i < smoke.count && i < SMOKE_PUFFS; i++) {
        const smoke_puff* q = &smoke.puff[i];
        draw_puff* d = &g_puffs[n++];
        memcpy(d->pos, q->pos, sizeof d->pos);
        d->life = q->life;
        d->size = q->size;
    }
    in->puffs = g_puffs;
    in->puff_count = n;
}

}  // namespace

void rims_view(const rim_set* rims, draw_rims* out) {
    out->chosen = rims->count > 0;
    out->sc = &rims->sc;
    out->gpu = rims->gpu;
    out->texture = rims->texture;
    out->draw_mode = rims->draw_mode;
}

// The car data carries no lamp variants (gain 1) and no paint of its own,
// so the default body colour stands for it (frame_input_fill).
void frame_car_view(const player_car* car, draw_car* out) {
    *out = draw_car{};
    car_view_fields(car, out);
    out->loaded = car->sc.count > 0 && car->gpu != nullptr;
    out->wheel = &car->wheel;
}

void frame_input_fill(main_run* run, draw_frame_input* in) {
    const loop_state* L = &run->loop;
    const run_settings* o = &run->opt;
    *in = draw_frame_input{};

    draw_camera* c = &in->camera;
    c->game = L->game_camera_used;
    cam_view v = L->camera_pose.view;
    c->chase = v == CAM_VIEW_FAR || v == CAM_VIEW_CLOSE || v == CAM_VIEW_DRIFT;
    memcpy(c->eye, L->camera_pose.eye, sizeof c->eye);
    memcpy(c->target, L->camera_pose.target, sizeof c->target);
    memcpy(c->up, L->camera_pose.up, sizeof c->up);
    c->fov = L->camera_pose.fov;
    c->near_z = L->camera_pose.near_z;
    c->policy = o->projection;
    c->mouse_look = L->look_drag;

    // The world debug view (prelight, normals, wireframe) needs its shader.
    if (L->render_mode >= 1 && L->render_mode <= 3 && run->batches.debug_shader) in->debug_view = L->render_mode;
    in->tier = o->tier;
    in->world_cull = o->world_cull;
    in->static_pass = o->static_pass;
    in->pass_first = o->static_pass_first;
    in->pass_last = o->static_pass_last;
    // Fixed-step captures count time by frames, so their pictures repeat.
    if (o->capture_run) in->time = (double)L->frame_index / 60.0;
    else if (L->frequency > 0.0) in->time = (double)(L->frame_start - run->capture.start) / L->frequency;
    in->tick = L->tick_estimate;

    // Until the render camera gives the frame a pose nothing can be seen
    // from it: the frame stays the cleared frame.
    if (memcmp(c->eye, c->target, sizeof c->eye) == 0) return;

    in->batches = &run->batches;
    neighborhood* nb = &g_world.neighborhood;
    if (nb->scene.count > 0) {
        in->world.sc = &nb->scene;
        in->world.mesh_bounds = nb->mesh_bounds;
        in->world.clip_index = &nb->clip_index;
        in->world.lights = nb->lights;
        in->world.light_count = nb->light_count;
        in->world.flare_texture = run->stream.current ? run->stream.adopted.light_texture : run->world_tex.light_sprite;
    }
    const world_city* city = &g_world.city;
    in->world.city = city->node_count > 0 || city->district_count > 0;
    in->world.barriers = city->barriers;
    in->world.barrier_count = city->barrier_count;
    in->world.event_mode = city->mode;
    in->world.wall_meshes = run->wall_meshes;
    in->world.wall_count = run->wall_meshes ? run->wall_count : 0;

    frame_car_view(&g_car, &g_player_view);
    g_player_view.shadow = &run->drawing.player_shadow;
    rims_view(&g_rims, &g_rims_view);
    draw_player* pl = &in->player;
    pl->car = &g_player_view;
    memcpy(pl->pos, L->player_position, sizeof pl->pos);
    pl->heading = L->player_heading;
    pl->speed = L->player_speed;
    pl->body_up[2] = 1.0f;
    float scale = g_dbg.wheel_scale > 0.05f ? g_dbg.wheel_scale : 1.0f;
    pl->ride_unlowered = g_car.profile.wheel_radius * scale;
    pl->ride_height = body_ride_height(pl->ride_unlowered, g_car.floor, g_dbg.body_lowering);
    pl->simulated = !o->static_capture;
    pl->shown = !L->camera_pose.in_car;
    memcpy(pl->paint, DBG_BODY_COLOUR_DEFAULT, sizeof pl->paint);
    pl->vinyl = g_car_vinyl_tex;
    pl->rims = &g_rims_view;
    pl->wheel_texture = g_rims.procedural;
    pl->headlights = L->lamps_lit;
    pl->high_beam = L->high_beam;
    pl->flash = L->flash;
    step_view(run, in);

    actors_view(run, &in->actors);

    in->marks = &g_tm;
    in->mark_buffers = run->tm_buffers;
    in->mark_textures = g_tm_tex;
    in->mark_frustum = tm_mvp_frustum;
}

void frame_after_draw(main_run* run) {
    // The race log reads the visibility the drawing gave each actor.
    for (int32_t a = 0; a < MAI_ACTORS; a++) run->ai.actors[a].visible = g_actor_views[a].visible;
    // The mesh inspector reads the wheels where the drawing put them.
    if (run->drawing.player_pose_valid)
        memcpy(g_car.wheel_transform, run->drawing.player_pose.wheels, sizeof g_car.wheel_transform);
}

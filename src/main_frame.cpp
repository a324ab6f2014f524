/*
 * Gathers one frame's drawing input from the run, its loop state and its options. The input is
 * reset first, so fields not set here keep their defaults, and values such as the camera pose are
 * copied while larger data is passed by pointer.
 */
#include "main_frame.h"

#include <cstring>

#include "main_batches.h"
#include "main_draw.h"
#include "main_state.h"

void frame_input_fill(main_run* run, draw_frame_input* in) {
    const loop_state* L = &run->loop;
    const run_settings* o = &run->opt;
    *in = draw_frame_input{};

    draw_camera* c = &in->camera;
    c->game = L->game_camera_used;
    c->chase = !L->camera_pose.in_car;
    memcpy(c->eye, L->camera_pose.eye, sizeof c->eye);
    memcpy(c->target, L->camera_pose.target, sizeof c->target);
    memcpy(c->up, L->camera_pose.up, sizeof c->up);
    c->fov = L->camera_pose.fov;
    c->near_z = L->camera_pose.near_z;
    c->policy = o->projection;
    c->mouse_look = L->look_drag;

    // The batches and the mark pool are borrowed, not copied, so they must stay alive and unmoved
    // until the frame is drawn.
    in->batches = &run->batches;

    draw_player* pl = &in->player;
    memcpy(pl->pos, L->player_position, sizeof pl->pos);
    pl->heading = L->player_heading;
    pl->speed = L->player_speed;
    // Only the third component is set; the reset above leaves the others, giving an upright body
    // by default.
    pl->body_up[2] = 1.0f;
    pl->simulated = !o->static_capture;
    pl->shown = !L->camera_pose.in_car;
    pl->headlights = L->lamps_lit;
    pl->high_beam = L->high_beam;
    pl->flash = L->flash;

    in->marks = &g_tm;
    in->mark_buffers = run->tm_buffers;

    in->tier = o->tier;
    in->world_cull = o->world_cull;
    in->static_pass = o->static_pass;
    in->pass_first = o->static_pass_first;
    in->pass_last = o->static_pass_last;
    // Fixed-step captures count time by frames, so their pictures repeat.
    if (o->capture_run) in->time = (double)L->frame_index / 60.0;
    else if (L->frequency > 0.0) in->time = (double)(L->frame_start - run->capture.start) / L->frequency;
    in->tick = L->tick_estimate;
}

/*
 * Steps the game camera in fixed ticks and turns it into an eye, a look point and a direction for
 * the drawn frame. gamecam_start comes first; gamecam_tick then advances the camera and keeps the
 * previous state beside the current one. render_view_frame eases a developer view, after which the
 * game camera or the free camera may replace it. The eye, look, mode and targets in render_view
 * carry over between frames, so render_view_init has to run before the first one.
 */
#include "driver/main_camera.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/ai.h"
#include "driver/main_debug.h"
#include "physics/physics.h"
#include "render/render.h"
#include "world/world.h"

static const float k_blocked_reach_sq = 30.25f;  // AI cars within 5.5 m of the eye
static const float k_car_margin = 0.5f;
static const float k_default_car_height = 1.5f;
static const float k_clip_lift = 0.3f;  // the sweep starts this far above the car
static const float k_clip_radius = 0.05f;
static const float k_look_lift = 1.5f;         // the developer camera looks at the car raised this far
static const float k_min_chase_back = 0.5f;    // the chase eye stays this far behind the body's rear
static const float k_drift_pull = 0.6f;        // toward the velocity in a drift event
static const float k_drift_min_speed = 0.03f;  // metres per tick
static const float k_orbit_cos = 0.98006660f;  // the orbit's fixed 0.2 rad elevation
static const float k_orbit_sin = 0.19866933f;
static const float k_min_ease = 0.02f;
static const float k_free_fast = 3.0f;

void gamecam_start(gamecam* cam) {
    memset(cam, 0, sizeof *cam);
    cam_init(&cam->current);
    // If no path is found, the settings are loaded from a null path and gamecam_cycle skips the
    // save.
    cam->path_valid = cam_settings_path(cam->settings_path, sizeof cam->settings_path);
    cam_settings_load(&cam->settings, cam->path_valid ? cam->settings_path : nullptr);
    cam->event_key = -1;
    // Has to follow the load, which supplies the option that picks the first view.
    cam_set_requested(&cam->current, cam_view_for_option(cam->settings.option_p1));
}

int gamecam_apply_option(gamecam* cam) {
    cam_view view = cam_view_for_option(cam->settings.option_p1);
    cam_set_requested(&cam->current, view);
    return view;
}

void gamecam_save(gamecam* cam) {
    if (!cam_settings_save(&cam->settings, cam->settings_path))
        fprintf(stderr, "camera: could not save %s\n", cam->settings_path);
}

int gamecam_cycle(gamecam* cam, int direction, int allow_super_far) {
    cam->settings.option_p1 = cam_option_cycle(cam->settings.option_p1, direction, allow_super_far);
    cam_set_requested(&cam->current, cam_view_for_option(cam->settings.option_p1));
    if (cam->path_valid) gamecam_save(cam);
    printf("camera: %s\n", cam_option_label(cam->settings.option_p1));
    return cam->settings.option_p1;
}

// Builds one tick's input from the car and advances the camera by PHYS_DT. vel is in metres per
// tick and is scaled by 60, so 0.5 becomes 30 m/s. Vertical speed comes from the height change
// since the last call, a rise of 0.01 m giving 0.6 m/s, so the calls must keep pace with the
// physics ticks.
int gamecam_tick(gamecam* cam, const float pos[3], const float vel[2], float heading, const ride_state* ride,
                 float up_offset, int drift_event, gamecam_blocked_user* blocked_user, int snap) {
    // Forgetting the last sample keeps a teleport from appearing as a huge vertical speed and
    // acceleration.
    if (snap) {
        cam->prev_valid = 0;
        cam_request_snap(&cam->current);
    }
    // Saved before the step, so that game_camera can hand both states to cam_render_pose for a
    // frame between ticks.
    cam->previous = cam->current;

    float up[3] = {0.0f, 0.0f, 1.0f};
    if (ride) phys_ride_body_up(ride, heading, up);
    cam_input in;
    memset(&in, 0, sizeof in);
    cam_car_axes(heading, up, &in);
    for (int k = 0; k < 3; k++) in.position[k] = pos[k] + in.up[k] * up_offset;

    float v[3] = {vel[0] * 60.0f, vel[1] * 60.0f, cam->prev_valid ? (pos[2] - cam->prev_height) * 60.0f : 0.0f};
    for (int k = 0; k < 3; k++) in.velocity[k] = v[k];
    if (cam->prev_valid) {
        in.accel[0] = (v[0] - cam->prev_velocity[0]) * 60.0f;
        in.accel[1] = (v[1] - cam->prev_velocity[1]) * 60.0f;
    }
    memcpy(cam->prev_velocity, v, sizeof v);
    cam->prev_height = pos[2];
    cam->prev_valid = 1;

    in.speed = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    // The low four bits stand for wheels in contact, so a mask of 7 gives 3; without a ride state
    // the car counts as being on four.
    in.wheels_on_ground = ride ? __builtin_popcount((unsigned)ride->contact_mask & 15u) : 4;
    cam->time += 1.0 / 60.0;
    in.time = cam->time;
    in.drift_event = drift_event ? 1 : 0;
    if (blocked_user) {
        in.blocked = gamecam_blocked;
        in.blocked_user = blocked_user;
    }
    return cam_tick(&cam->current, &in, PHYS_DT);
}

// Returns 1 when the eye is too near an AI car's box, or when the sweep from the car to the
// reference point is cut short by the world. Null cars or present skip the first test, null sc or
// input the second.
int gamecam_blocked(void* user, const float eye[3], const cam_input* input, const float reference[3]) {
    const gamecam_blocked_user* u = (const gamecam_blocked_user*)user;
    if (!u) return 0;
    for (int32_t i = 0; u->cars && u->present && i < u->count; i++) {
        if (!u->present[i]) continue;
        const ai_car* car = &u->cars[i];
        float dx = car->pos[0] - eye[0], dy = car->pos[1] - eye[1], dz = car->pos[2] - eye[2];
        // A cheap test ahead of the box test: an offset of (3, 4, 0) gives 25 and goes on, (4, 4,
        // 0) gives 32 and is skipped. The negated form also skips a NaN distance.
        if (!(dx * dx + dy * dy + dz * dz <= k_blocked_reach_sq)) continue;
        float height = car->height > 0.0f ? car->height : k_default_car_height;
        if (cam_point_near_box(eye, car->pos, car->heading, car->half_length, car->half_width, height, k_car_margin))
            return 1;
    }
    if (u->sc && input) {
        const float from[3] = {input->position[0], input->position[1], input->position[2] + k_clip_lift};
        float to[3] = {reference[0], reference[1], reference[2]};  // the clip moves its eye argument
        if (world_camera_clip(u->sc, u->mesh_bounds, from, to, k_clip_radius) < 1.0f) return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The render camera

void render_view_init(render_view* v) {
    memset(v, 0, sizeof *v);
    // -1 is none of the modes 0, 2 and 3, so the first frame counts as a mode change.
    v->mode = -1;
}

// Brings an angle into the range -pi to pi: 350 degrees becomes -10, so the drift pull turns the
// short way round.
static float wrap_pi(float a) { return std::atan2(std::sin(a), std::cos(a)); }

static void chase_target(const render_view_input* in, float d, float eye[3]) {
    if (in->capture_yaw_set) {
        float cp = std::cos(in->capture_pitch);
        eye[0] = in->pos[0] - d * std::cos(in->capture_yaw) * cp;
        eye[1] = in->pos[1] - d * std::sin(in->capture_yaw) * cp;
        eye[2] = in->pos[2] + g_dbg.chase_height + d * std::sin(in->capture_pitch);
        return;
    }
    float h = in->heading;
    // Below 0.03 m per tick, or 1.8 m/s, the direction of travel is ignored. Above it, heading 0
    // with travel at 0.5 rad gives a chase heading of 0.3 rad.
    if (in->drift_event && std::hypot(in->vel[0], in->vel[1]) > k_drift_min_speed)
        h += k_drift_pull * wrap_pi(std::atan2(in->vel[1], in->vel[0]) - h);
    eye[0] = in->pos[0] - d * std::cos(h);
    eye[1] = in->pos[1] - d * std::sin(h);
    eye[2] = in->pos[2] + g_dbg.chase_height;
}

static void orbit_target(render_view* v, const render_view_input* in, float d, float eye[3]) {
    // The first orbit frame takes its angle from where the eye last stood, so the view does not
    // swing to another side of the car. The angle is relative to the heading, added back below, so
    // the orbit turns with the car.
    if (!v->orbit_started) {
        v->orbit_angle = std::atan2(in->pos[1] - v->eye[1], in->pos[0] - v->eye[0]) - in->heading;
        v->orbit_started = 1;
    } else if (!in->paused) {
        v->orbit_angle += in->orbit_rate;
    }
    float a = v->orbit_angle + in->heading;
    eye[0] = in->pos[0] - k_orbit_cos * d * std::cos(a);
    eye[1] = in->pos[1] - k_orbit_cos * d * std::sin(a);
    eye[2] = in->pos[2] + g_dbg.chase_height + k_orbit_sin * d;
}

static void follow(float p[3], const float prev_target[3], const float target[3], float f, const render_view_input* in) {
    if (in->one_step) {
        for (int k = 0; k < 3; k++) p[k] += f * (target[k] - p[k]);
    } else {
        render_camera_ease(p, prev_target, target, f, in->tick_estimate);
    }
}

static void ease(render_view* v, const render_view_input* in, int mode, int fixed, const float eye_t[3]) {
    const float look_t[3] = {in->pos[0], in->pos[1], in->pos[2] + k_look_lift};
    float s = g_dbg.chase_stiffness;
    float f = fixed ? 1.0f : s < k_min_ease ? k_min_ease : (s < 1.0f ? s : 1.0f);
    // Targets left from another mode or from before a snap would feed the gap between the two into
    // the easing, so both start at the present target.
    if (mode != v->mode || in->snap) {
        memcpy(v->eye_target_prev, eye_t, sizeof v->eye_target_prev);
        memcpy(v->look_target_prev, look_t, sizeof v->look_target_prev);
        if (in->paused && v->mode == -1) {
            memcpy(v->eye, eye_t, sizeof v->eye);
            memcpy(v->look, look_t, sizeof v->look);
        }
    }
    // In mode 3 free_camera moves the eye itself, so nothing here may pull it toward the car.
    if (mode != 3) follow(v->eye, v->eye_target_prev, eye_t, f, in);
    follow(v->look, v->look_target_prev, look_t, f, in);
    memcpy(v->eye_target_prev, eye_t, sizeof v->eye_target_prev);
    memcpy(v->look_target_prev, look_t, sizeof v->look_target_prev);
    v->mode = mode;
}

static void take_pose(render_view* v, const cam_pose_info* pose) {
    memcpy(v->eye, pose->eye, sizeof v->eye);
    memcpy(v->look, pose->target, sizeof v->look);
}

static void game_camera(render_view* v, gamecam* cam, const render_view_input* in, render_view_output* out) {
    // With no tick run yet, one is made as a snap so that cam_render_pose has a state to work
    // from.
    if (!cam->current.initialised)
        gamecam_tick(cam, in->pos, in->vel, in->heading, in->ride, in->up_offset, in->drift_event, nullptr, 1);
    cam_input* f = &out->frame;
    float up[3] = {in->up[0], in->up[1], in->up[2]};
    if (in->ride) phys_ride_body_up(in->ride, in->heading, up);
    cam_car_axes(in->heading, up, f);
    // Nine floats, forward, side and up, replace the axes derived from the heading. This must come
    // before the position, which is raised along f->up.
    if (in->body_axes) {
        memcpy(f->forward, in->body_axes, sizeof f->forward);
        memcpy(f->side, in->body_axes + 3, sizeof f->side);
        memcpy(f->up, in->body_axes + 6, sizeof f->up);
    }
    for (int k = 0; k < 3; k++) f->position[k] = in->pos[k] + f->up[k] * in->up_offset;
    cam_render_pose(&cam->previous, &cam->current, f, in->t, &out->pose);
    take_pose(v, &out->pose);
    out->game_camera_used = 1;
    out->in_car = out->pose.in_car;
    g_dbg.camera_option = cam->settings.option_p1;
    g_dbg.camera_view = cam->current.current_view;
    g_dbg.look_back = cam->look_back;

    if (!in->look_drag) return;
    // The drag lasts while the view and the look-back state still match those it belongs to;
    // otherwise end_drag tells the caller to drop it.
    const cam_mouse_look* look = in->mouse_look;
    if (look && in->mouse_look_allowed && look->view == out->pose.view && in->drag_look_back == cam->look_back &&
        !in->snap) {
        cam_mouse_look_pose(look, f, &out->pose);
        take_pose(v, &out->pose);
    } else {
        out->end_drag = 1;
    }
}

static void free_camera(render_view* v, const render_view_input* in, render_view_output* out) {
    float yaw = in->free_yaw, pitch = in->free_pitch;
    // On the first free frame the angles come from the direction of the view so far and go back
    // through out, since those in the input do not yet match it.
    if (!v->free_was_on) {
        yaw = std::atan2(v->dir[1], v->dir[0]);
        pitch = std::atan2(v->dir[2], std::hypot(v->dir[0], v->dir[1]));
        out->free_started = 1;
        out->free_yaw = yaw;
        out->free_pitch = pitch;
    }
    float speed = in->tick_estimate * g_dbg.free_camera_speed * (in->free_fast ? k_free_fast : 1.0f);
    float forward[3];
    render_free_camera(v->eye, yaw, pitch, in->free_move, speed, forward);
    for (int k = 0; k < 3; k++) v->look[k] = v->eye[k] + forward[k];
    out->free_on = 1;
}

void render_view_frame(render_view* v, gamecam* cam, const render_view_input* in, render_view_output* out) {
    memset(out, 0, sizeof *out);
    int free = g_dbg.free_camera && !in->capture_yaw_set;
    int orbit = in->orbit_rate != 0.0f && !free && !in->capture_yaw_set;
    // rear_x is negative for a rear behind the origin: at -2.2 m the least distance is 0.5 + 2.2 =
    // 2.7 m, so a chase distance of 2 becomes 2.7 while 6 stays.
    float back = k_min_chase_back - in->rear_x;
    float d = g_dbg.chase_distance > back ? g_dbg.chase_distance : back;

    float eye_t[3];
    if (orbit) {
        orbit_target(v, in, d, eye_t);
    } else {
        v->orbit_started = 0;
        chase_target(in, d, eye_t);
    }
    ease(v, in, free ? 3 : orbit ? 2 : 0, in->capture_yaw_set || orbit, eye_t);

    if (!in->capture_yaw_set && !orbit && !free) game_camera(v, cam, in, out);
    // Riding along counts as the game camera only where it gave the pose:
    // a capture, orbit or free camera leaves the pose unfilled, and its
    // projection would show nothing.
    if (in->follow_ai && out->game_camera_used) out->in_car = 1;
    if (!out->game_camera_used && in->look_drag) out->end_drag = 1;
    // free_camera reads dir on its first frame, so it is set before that call and worked out again
    // after the eye has moved.
    for (int k = 0; k < 3; k++) v->dir[k] = v->look[k] - v->eye[k];

    if (free) {
        free_camera(v, in, out);
        for (int k = 0; k < 3; k++) v->dir[k] = v->look[k] - v->eye[k];
    }
    v->free_was_on = free;
}

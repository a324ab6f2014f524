/*
 * Turns the car's motion into one camera step per simulation tick. gamecam_start has to run first,
 * since it clears the record and loads the settings that choose the requested view. Each
 * gamecam_tick keeps the old camera state, derives velocity and acceleration from the values left
 * by the tick before, and passes them to cam_tick with gamecam_blocked as an optional callback.
 * The option functions work on the settings and the requested view.
 */
#include "main_camera.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai.h"
#include "physics.h"
#include "world.h"

static const float k_blocked_reach_sq = 30.25f;  // AI cars within 5.5 m of the eye
static const float k_car_margin = 0.5f;
static const float k_default_car_height = 1.5f;
static const float k_clip_lift = 0.3f;  // the sweep starts this far above the car
static const float k_clip_radius = 0.05f;

void gamecam_start(gamecam* cam) {
    memset(cam, 0, sizeof *cam);
    cam_init(&cam->current);
    cam->path_valid = cam_settings_path(cam->settings_path, sizeof cam->settings_path);
    cam_settings_load(&cam->settings, cam->path_valid ? cam->settings_path : nullptr);
    cam->event_key = -1;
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
    // Without a settings path the new option still takes effect, but lasts only as long as this
    // record.
    if (cam->path_valid) gamecam_save(cam);
    printf("camera: %s\n", cam_option_label(cam->settings.option_p1));
    return cam->settings.option_p1;
}

int gamecam_tick(gamecam* cam, const float pos[3], const float vel[2], float heading, const ride_state* ride,
                 float up_offset, int drift_event, gamecam_blocked_user* blocked_user, int snap) {
    // After a jump in position the height difference would read as a huge speed. Dropping the
    // history makes vertical velocity and acceleration zero for this tick.
    if (snap) {
        cam->prev_valid = 0;
        cam_request_snap(&cam->current);
    }
    cam->previous = cam->current;

    float up[3] = {0.0f, 0.0f, 1.0f};
    if (ride) phys_ride_body_up(ride, heading, up);
    cam_input in;
    memset(&in, 0, sizeof in);
    cam_car_axes(heading, up, &in);
    for (int k = 0; k < 3; k++) in.position[k] = pos[k] + in.up[k] * up_offset;

    // Per-tick motion becomes per-second: 0.5 m per tick is 30 m/s. Vertical speed comes from the
    // change in height, so it needs a previous tick.
    float v[3] = {vel[0] * 60.0f, vel[1] * 60.0f, cam->prev_valid ? (pos[2] - cam->prev_height) * 60.0f : 0.0f};
    for (int k = 0; k < 3; k++) in.velocity[k] = v[k];
    if (cam->prev_valid) {
        // Only the two horizontal components are filled; accel[2] keeps the zero from the memset.
        in.accel[0] = (v[0] - cam->prev_velocity[0]) * 60.0f;
        in.accel[1] = (v[1] - cam->prev_velocity[1]) * 60.0f;
    }
    memcpy(cam->prev_velocity, v, sizeof v);
    cam->prev_height = pos[2];
    cam->prev_valid = 1;

    in.speed = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    // The low four bits count as wheels: a mask of 1011 gives 3. Without a ride the car is taken
    // as standing on all four.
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

int gamecam_blocked(void* user, const float eye[3], const cam_input* input, const float reference[3]) {
    const gamecam_blocked_user* u = (const gamecam_blocked_user*)user;
    if (!u) return 0;
    for (int32_t i = 0; u->cars && u->present && i < u->count; i++) {
        if (!u->present[i]) continue;
        const ai_car* car = &u->cars[i];
        float dx = car->pos[0] - eye[0], dy = car->pos[1] - eye[1], dz = car->pos[2] - eye[2];
        // Written as a negated test so that a distance that is not a number skips the car too.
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

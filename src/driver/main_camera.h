// The driver's game camera record and its glue: the camera state after the
// latest tick and before it, the camera settings with their file, cycling
// and saving the option, the once-per-step tick with the car's motion, and
// the blocked test of the in-car views. Main thread only.
#pragma once
#include <cstdint>

#include "render/camera.h"

struct ai_car;
struct ride_state;
struct scene;

struct gamecam {
    cam_state current;
    cam_state previous;
    cam_settings settings;
    char settings_path[1024];
    int32_t path_valid;  // 1 when the environment gave a settings path
    char car_name[64];   // car whose camera mounts are loaded
    float prev_velocity[3];
    float prev_height;
    int32_t prev_valid;
    double time;  // seconds, +1/60 per tick
    int32_t event_key;  // event row + 1 of the last per-event option change, 0 none, -1 at start
    int32_t look_back;
};

// Cleared, the camera initialised, the settings file read when there is a
// path, and the requested view following the first option.
void gamecam_start(gamecam* cam);
// Requests the view of option 1 and returns it.
int gamecam_apply_option(gamecam* cam);
// Steps option 1, requests its view, saves the settings and prints the
// option; returns the new option.
int gamecam_cycle(gamecam* cam, int direction, int allow_super_far);
// Writes the settings file; a failure prints one line.
void gamecam_save(gamecam* cam);

// User record of gamecam_blocked, filled by the simulation step each tick.
struct gamecam_blocked_user {
    const scene* sc;           // the world scene, or null
    const float* mesh_bounds;  // the neighbourhood's per-mesh bounds, or null
    const ai_car* cars;
    const uint8_t* present;  // one byte per car: 1 while it is in play
    int32_t count;
};

// One camera tick from the car's motion (position, velocity in metres per
// tick, heading), its ride (null before the ride is ready), the eye height
// along the car's up axis, the drift-event flag, the blocked test's user
// record (null: no blocked test) and snap (clears the velocity history and
// asks the camera to snap). Returns cam_tick's result.
int gamecam_tick(gamecam* cam, const float pos[3], const float vel[2], float heading, const ride_state* ride,
                 float up_offset, int drift_event, gamecam_blocked_user* blocked_user, int snap);

// cam_blocked_fn: 1 when a present AI car within 5.5 m stands at the
// candidate eye, or the world lies between the car and the reference point.
int gamecam_blocked(void* user, const float eye[3], const cam_input* input, const float reference[3]);

// The developer camera across frames: where the frame is seen from. It
// follows the chase, capture, orbit or free camera, or takes the game
// camera's pose.
struct render_view {
    float eye[3];
    float look[3];  // look point
    float dir[3];   // look - eye
    float eye_target_prev[3];
    float look_target_prev[3];
    int32_t mode;  // 0 chase or game camera, 2 orbit, 3 free camera; -1 before the first frame
    float orbit_angle;  // radians from the car's heading
    int32_t orbit_started;
    int32_t free_was_on;
};

// What the frame hands the render camera.
struct render_view_input {
    float pos[3];  // the car's render position
    float heading;
    float vel[2];  // metres per tick
    float up[3];   // the presentation up
    const float* body_axes;  // the staged body's blended axes (9), or null
    const ride_state* ride;  // the render ride when the body follows the ride, else null
    float up_offset;  // the car's drawn ride height
    float rear_x;     // rearmost x of the body box
    float t;          // frame fraction
    int32_t snap;
    int32_t paused;
    int32_t one_step;  // one step per frame: plain easing
    float tick_estimate;
    int32_t drift_event;
    int32_t follow_ai;  // the player follows an AI car: in car wherever the game camera runs
    int32_t capture_yaw_set;
    float capture_yaw, capture_pitch;  // radians
    float orbit_rate;                  // radians per frame, 0 off
    // Mouse look: the drag, whether the settings allow it, its state and the
    // look-back flag when it began.
    int32_t look_drag;
    int32_t mouse_look_allowed;
    const cam_mouse_look* mouse_look;
    int32_t drag_look_back;
    // The free camera: the yaw and pitch the mouse turned, the keys' moves
    // (forward, right, up: -1, 0, +1) and Shift.
    float free_yaw, free_pitch;
    float free_move[3];
    int32_t free_fast;
};

struct render_view_output {
    cam_pose_info pose;  // the game camera's pose (valid when game_camera_used)
    cam_input frame;     // the car frame the pose was built in
    int32_t game_camera_used;
    int32_t in_car;
    int32_t end_drag;  // the mouse-look drag ends this frame
    int32_t free_on;  // the free camera moved the eye this frame
    // The free camera switched on: its yaw and pitch start here.
    int32_t free_started;
    float free_yaw, free_pitch;
};

void render_view_init(render_view* v);
// One frame's camera after the blend: the chase target, the orbit, easing,
// the game camera's pose, mouse look and the free camera. Reads the chase
// and free-camera values of g_dbg; publishes the option and look-back.
void render_view_frame(render_view* v, gamecam* cam, const render_view_input* in, render_view_output* out);

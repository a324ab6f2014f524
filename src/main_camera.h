// The driver's game camera record and its glue: the camera state after the
// latest tick and before it, the camera settings with their file, cycling
// and saving the option, the once-per-step tick with the car's motion, and
// the blocked test of the in-car views. Main thread only.
#pragma once
#include <cstdint>

#include "camera.h"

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

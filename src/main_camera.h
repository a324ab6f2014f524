// The driver's game camera record and its option handling: the camera state
// after the latest tick and before it, the camera settings with their file,
// and cycling and saving the option.
#pragma once
#include <cstdint>

#include "camera.h"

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

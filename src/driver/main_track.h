// Switching the open world to another city region without a restart: the
// new region is prepared as a resident generation with its city model and a
// spawn on the main thread, and only then replaces the running world, the
// player's pose and the AI; any failure keeps the old track. Main thread,
// once per frame after the car switch.
#pragma once
#include <cstdint>

#include "world/world.h"

struct main_run;

enum { TRACK_SCRIPTED_DEFS = 256 };

struct track_state {
    int32_t pending;  // the track index to serve this frame, -1 none
    char name[64];    // the current track
    scripted_def defs[TRACK_SCRIPTED_DEFS];
    int32_t def_count;
};

// Before the loop: the run's track is current, nothing is pending.
void track_start(main_run* run);
// Serves the pending request.
void track_switch_frame(main_run* run);
// At the end of a frame: a valid track request becomes the pending one.
void track_take_request(main_run* run);

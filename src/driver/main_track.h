// Switching the open world to another city region without a restart: the
// new region is prepared as a resident generation with its city model and a
// spawn on the main thread, and only then replaces the running world, the
// player's pose and the AI; any failure keeps the old track. Its record is
// track_state (main_stream_state.h). Main thread, once per frame after the
// car switch.
#pragma once

struct main_run;

// Before the loop: the run's track is current, nothing is pending.
void track_start(main_run* run);
// Serves the pending request.
void track_switch_frame(main_run* run);
// At the end of a frame: a valid track request becomes the pending one.
void track_take_request(main_run* run);

// The capture run in the running program: its frame count and clock start
// with the loop, and the drawn frame at its limit is captured, reported and
// ends the run (main_capture.h has the capture and the report). Main thread
// only.
#pragma once

struct main_run;

// Start-up: the capture's frame count and clock start with the loop; an
// empty capture hides the world.
void capture_start(main_run* run);
// At the end of a drawn frame's drawing: counts it and, at the run's frame
// limit, captures, prints the report and the texture-override statistics and
// ends the loop (status 1 when the capture failed). 1 when it ended the loop.
int capture_frame_end(main_run* run);

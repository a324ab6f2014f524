// The drive audit's lines: the DA line by the drive-audit tick, the staged
// drivetrain's five stage lines, the first wall and rail contacts, the
// spawn frame and the summary on the last tick before the end capture.
// Main thread only.
#pragma once
#include <cstdint>

#include "world/world.h"

struct main_run;

// The step's lines; the drive-audit tick advances at the end.
void da_step(main_run* run, const ground_hit* hit, int on_ground);
// Frame 2 is the spawn frame.
void da_frame_end(main_run* run);

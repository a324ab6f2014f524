// The driver's world start-up: the collision source, the authored start
// region of an open world, the world load with its failure exits, and the
// release of the world at shutdown. The world record is g_world
// (main_state.h).
#pragma once
#include "driver/main_state.h"
#include "world/world_resident.h"

// Start-up steps: MAIN_NEXT, or the exit status after the message.
int main_world_collision(main_run* run);
int main_world_region(main_run* run);
int main_world_load(main_run* run);
// The authored focus of a region: its bundle "<tracks>/<track>[.BUN]" and
// the companion bundle without the leading "STREAM", both read whole; 1
// when both exist and a focus is found.
int main_region_focus(const char* tracks, const char* track, float* x, float* y);
// Frees the neighbourhood and city parts and resets the knocked-down props.
void main_world_shutdown(main_run* run);

// The open world's resident policy: radius 1400 m (also the load's), reach
// 933 m, margin 67 m, step 400 m.
extern const world_resident_policy main_resident_policy;

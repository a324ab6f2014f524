// The driver's world start-up: the collision source, the authored start
// region of an open world, the world load with its failure exits, the steps
// that read the loaded world (over the rules of main_world_start.h), a legacy
// world's GPU side (main_world_gpu.h), and the release of the world at
// shutdown. The world record is g_world (main_state.h).
#pragma once
#include "world/world_resident.h"

struct main_run;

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

// The start-up steps that read the loaded world: the open world's spawn
// support, the world summary with the sky's keys, the dense build-up centre,
// the obstacles of the legacy collision path, the GPS self-test and the
// scripted entity definitions. MAIN_NEXT, or the exit status after the
// message.
int main_world_spawn(main_run* run);
int main_world_summary(main_run* run);
int main_world_dense_centre(main_run* run);
int main_world_legacy_walls(main_run* run);
int main_world_gps(main_run* run);
int main_world_scripted(main_run* run);
// Shutdown: the legacy obstacles go, and the run's wall arrays with them
// when they were these.
void main_world_release_walls(main_run* run);

// The start-up step of the world's GPU side: a legacy world's binding (an
// open world waits for the streaming's first generation). MAIN_NEXT, or the
// exit status after its message.
int world_gpu_start(main_run* run);
// The shutdown step: the run's walls are let go, then world_gpu_release.
void world_gpu_shutdown(main_run* run);

// The open world's resident policy: radius 1400 m (also the load's), reach
// 933 m, margin 67 m, step 400 m.
extern const world_resident_policy main_resident_policy;

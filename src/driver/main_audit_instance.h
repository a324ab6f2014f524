// The instance audit: the instance world builder's counters, the scene's
// classes and bad coordinates, and the spawn support, right after the world
// load; it ends the run before SDL starts. Main thread only.
#pragma once
#include <cstdint>

#include "driver/main_world_start.h"
#include "world/world.h"

struct main_run;

// 1 when the component is not finite or its magnitude exceeds 1e8.
int instance_coordinate_bad(float v);
// Prints the audit lines; returns the exit status: 1 without meshes, with a
// bad coordinate or without support, else 0.
int instance_audit(const world* w, float radius, const spawn_support* support);

int audit_instance_step(main_run* run);

// The staged tick: one fixed step of 1/60 s of a drive_state in four
// substeps, moving the host car (metres, metres per tick).
#pragma once
#include <cstdint>

#include "physics/drivetrain.h"
#include "physics/physics.h"

// Returns the absolute sideways speed in metres per tick; 0 and nothing done
// for a null or uninitialised state. throttle -1..1 (negative brakes, then
// reverses), steer -1..1, handbrake 0 or 1.
float stage1_drive_step(drive_state* s, float position[3], float velocity[2], float* heading, float* forward_out,
                        float throttle, float steer, int32_t handbrake, const phys_surface* surface,
                        const vehicle_ratios* ratios, const ride_state* ride);

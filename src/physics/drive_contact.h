// The tick of a staged car with wheel-ground contacts: suspension loads,
// handbrake grip shaping, tyre forces at the contact points and, with the
// dynamic body, free motion that the host car follows.
#pragma once
#include <cstdint>

#include "physics/drivetrain.h"
#include "physics/physics.h"

// Returns the absolute sideways speed in metres per tick; 0 and nothing done
// while the host status is 3.
float stage5_drive_step(drive_state* s, float position[3], float velocity[2], float* heading, float* forward_out,
                        float throttle, float steer, int32_t handbrake, const ride_state* ride);
float ct_blend(float handbrake, float blend, float dt);
float ct_eta(float handbrake, int32_t flag, float speed, float slip, float mph);
float ct_mph(float v);
// out: slide term w, base grip G, blended grip.
void ct_grip(float out[3], int32_t flag, float eta, float slip, float mph, float pitch, float blend, float slide_base,
             float slide_gain, float g, float grip_scale, float wear, float m, float o);

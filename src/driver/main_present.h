// The presentation pose of a staged body: taken from a drive state and
// blended between the last two steps by the frame fraction, with the
// orientation blended along the shorter arc through quaternions. The fixed
// step captures the player's after every step (main_step.h). Main thread
// only.
#pragma once
#include <cstdint>

struct drive_state;

struct drive_presentation {
    uint32_t valid;  // the Stage-5 body has a pose
    float position[3];  // the body's reference point
    float wheel_points[4][3];  // hub positions, z raised by the travel
    float travel[4];
    float steer[4];
    double spin[4];
    float orientation[9];  // forward, left, up
};

// The pose of a drive state's body; valid 0 without a dynamic Stage-5 body
// that has a pose.
drive_presentation drive_presentation_of(const drive_state* s);
// Column-major model matrix: the three axes, translated to the position
// raised along the up axis by up_offset.
void drive_presentation_model(const drive_presentation* p, float up_offset, float out[16]);
// Unit quaternion (w, x, y, z) of three axes.
void drive_presentation_quaternion(const float axes[9], double q[4]);
// The orientation between a and b at t.
void drive_presentation_basis(float out[9], const float a[9], const float b[9], float t);
// The frame's pose between the last two steps: the current one at t >= 1 or
// without a valid previous pose, the previous one at t <= 0.
void drive_presentation_blend(const drive_presentation* previous, const drive_presentation* current, float t,
                              drive_presentation* out);

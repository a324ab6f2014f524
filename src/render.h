// Scene renderer.
#pragma once
#include <cstdint>

struct chassis_bounds;

// ---------------------------------------------------------------------------
// Matrices and camera motion
//
// Matrices are 16 floats in column-major order (element 4 * column + row),
// applied to column vectors, with OpenGL clip conventions. World space is
// right-handed with z up.
// ---------------------------------------------------------------------------

// Three-component dot and cross products; out may be a or b.
float render_dot3(const float a[3], const float b[3]);
void render_cross3(const float a[3], const float b[3], float out[3]);

// out = a * b; out must not alias a or b.
void mat_mul(const float a[16], const float b[16], float out[16]);
// OpenGL perspective projection; clip w equals the view-space depth.
void mat_persp(float fovy, float aspect, float near_z, float far_z, float out[16]);
// View from eye along direction, +z as the world up.
void mat_lookat(const float eye[3], const float direction[3], float out[16]);
void mat_trans(float x, float y, float z, float out[16]);
void mat_rotz(float angle, float out[16]);
// Car frame on a sloped ground: x along the heading projected onto the
// ground plane, z along the ground normal, origin lifted along the normal.
void mat_car(const float position[3], float heading, const float normal[3], float lift, float out[16]);
// The car frame stretched so the unit quad covers the scaled body box, for
// ground decals under cars.
void mat_car_footprint(const float position[3], float heading, const float normal[3], const chassis_bounds* box,
                       float scale_x, float scale_y, float lift, float out[16]);

// Exponential easing of position towards a target that moved linearly from
// previous_target to target during dt; rate is the fraction of the gap closed
// per unit of dt. The result does not depend on how time is split into calls.
void render_camera_ease(float position[3], const float previous_target[3], const float target[3], float rate,
                        float dt);
// Free-fly camera: writes the view direction for yaw and pitch, then moves
// position by move (x ahead, y right, z up) at speed, scaled down for inputs
// shorter than 1.
void render_free_camera(float position[3], float yaw, float pitch, const float move[3], float speed,
                        float forward_out[3]);

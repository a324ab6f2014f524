// Steering and lateral tyre grip of the staged drivetrain: shaped and
// filtered steering into a 16-bit heading command, Ackermann-style wheel
// angles, contact-point velocities, slip angles and the grip table.
#pragma once
#include <cstdint>

struct stage4_record {
    float wheel[4][3];    // body-frame positions
    float slip_limit[2];  // degrees, front and rear axle
    float load_ref[2];
    float lat_scale[2];
    float length, width, height;
    float steer_factor;
};

struct steer_command {
    uint16_t command;  // 65536 units per turn
    int32_t hold;
    float shaped;
    float limit;       // degrees
    float angle;       // degrees
    float next_limit;  // degrees
};

struct steer_input {
    int32_t mode;
    int32_t hold;
    float last_limit;
    float x;
    float speed;
    float mean33;
    float mean9;
    float angle;      // current angle, degrees
    float body_slip;  // degrees
    float planar_speed;
    float throttle, brake, handbrake;
    float steer_factor;
    float dt;
};

float lat_curve(const char* name, float x);
double curve(double x, double lo, double k, const float* values, int n);
float lat_grip(float load, float slip_limit, float load_ref, float scale, float slip, float forward, float gain);
int32_t lat_heading(float a, float b);
float lat_slip(float forward, float lateral);
float lat_body_slip(float speed, const float first[2], const float second[2]);
float lat_decode(uint16_t command);
void lat_geometry(uint16_t command, float wheelbase, float track, float angles[4]);
void lat_contact(const float local_v[2], float yaw_rate, const float pos[2], float angle, float point_v[2],
                 float* forward, float* lateral);
void lat_accumulate(float force[2], float* moment, const float pos[2], float angle, float fx, float fy);
void lat_filter(steer_command* out, const steer_input* in);
// The friction ellipse and the sliding test of the tyre coupling. lat_cap
// returns the combined force before the cap.
double lat_cap(float* fx, float* fy, double limit, float drive_torque, int32_t locked, float forward, float slip);
int32_t lat_sliding(double h, float slip_speed, float forward, float lateral, float slip_angle, float slip_limit,
                    int32_t locked);
float lat_inertia(float mass, float length, float width);

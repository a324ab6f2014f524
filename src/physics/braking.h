// Brakes of the staged drivetrain: pedal arbitration, the axle split with a
// brake-stand rule, per-wheel brake and handbrake torque with slip relief and
// wheel locking, and the stop at a spin zero crossing.
#pragma once
#include <cstdint>

struct brake_record {
    float service;    // service brake strength
    float handbrake;  // handbrake strength
    float rear_share; // 0..1
};

struct wheel_brake_query {
    float radius, spin, forward, lateral, load, brake_torque, handbrake_torque, drive_torque;
    double grip;  // grip multiplier of the tyre
    int32_t lock;
    int32_t relief_disabled;
};

struct wheel_brake_result {
    float spin, drive_torque, slip;
    int32_t lock, contact;
    double relief, grip_force, demand, capacity;
};

// pedals: throttle, brake, handbrake.
void brk_pedals(float pedals[3], int32_t flag);
// cfg: service, handbrake, rear share. out: four pressures then four torques.
void brk_distribute(const float cfg[3], const float pedals[3], double mph, float out[8]);
void brk_handbrake(const float cfg[3], const float eta[4], float out[4]);
void brk_prepare(wheel_brake_result* out, const wheel_brake_query* in);
int32_t brk_direction_post(float* spin, int32_t* direction);
double brk_compare(double demand, double capacity, int32_t* lock, int32_t* hard);

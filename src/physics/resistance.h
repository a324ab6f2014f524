// Body momentum, aerodynamic drag and downforce, the speed cap and the
// low-speed stabilisation of the staged drivetrain. World frame, SI units
// (t, m/s, kN, kN*m); values stored as f32, computed in f64.
#pragma once
#include <cstdint>

struct aero_record {
    float cd;          // drag coefficient
    float front_down;  // front downforce
    float rear_down;   // rear downforce
    float limit_mph;   // speed limit, 0 = none
};

struct resistance_inputs {
    float scale;         // copied into the tune's torque scale every tick
    float reduction;     // 0..1
    float drag_enable;
    float surface_drag;  // mean body-drag factor of the wheels in contact
    float throttle;
    int32_t contact_count;
    int32_t boost;
    int32_t quartic;
    int32_t damping;
};

struct drive_body {
    float mass;
    float momentum[3];
    float velocity[3];
    float force[3];
    float torque[3];
    float level;  // stabilisation level, >= 0
    float last_force[3];
    float last_torque[3];
};

struct aero_report {
    double drag[3];
    float front[3];
    float rear[3];
    double down_front, down_rear, down_sum;
};

// Three rows (forward, left, up) of a level heading.
void res_basis_level(float heading, float basis[9]);
double res_stabilization_curve(double w);
double res_dot(const float a[3], const float b[3]);
double res_len3(const double v[3]);
void res_frame_inputs(resistance_inputs* in, int32_t mode, int32_t flag, int32_t flag2, uint32_t contact_mask,
                      const float drag_factor[4]);
void res_drag(float cd, const resistance_inputs* in, const float velocity[3], double out[3]);
// Adds a force at p (relative to the centre): the force capped at 1200 kN,
// the moment of the uncapped force capped at 100 kN*m.
void point_force(drive_body* body, const double force[3], const float p[3], float* applied);
void res_point_force(drive_body* body, const float force[3], const float p[3], float* applied);
void res_prepare_aero(drive_body* body, const aero_record* aero, const resistance_inputs* in, const float basis[9],
                      aero_report* out);
// deriv: momentum rate x, y, z; level rate; level target. Applies the speed
// cap to the body's force accumulator.
void res_derivative(drive_body* body, const aero_record* aero, const resistance_inputs* in, const float basis[9],
                    float rate, float deriv[5]);
int32_t res_limit_local(const aero_record* aero, const resistance_inputs* in, float speed, float pitch,
                        float* forward_force, float out[3]);
void res_integrate(drive_body* body, const float deriv[5], float dt);
int32_t res_post(drive_body* body, int32_t gravity);

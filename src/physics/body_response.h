// The free rigid body of the staged drivetrain's last stage: rotation,
// angular momentum with box inertias, angular damping, the yaw torque limit
// and capped impulses.
#pragma once
#include <cstdint>

#include "physics/resistance.h"

struct stage5_body {
    float inertia[3];  // principal inertias about x, y, z (t*m^2)
    float yaw_factor;  // applied to the z inertia while the yaw scaling is selected
    float limit_a;     // yaw torque limit without the low-speed rule
    float limit_b;     // with it
};

struct body_damping_mode {
    int32_t table;  // angular damping table on
    int32_t stab;   // stabilisation damping on
    float limit;    // yaw torque limit, 0 = none
};

struct body_block {
    int32_t dynamic;
    int32_t initialised;
    stage5_body body;
    float position[3];
    float L[3];        // angular momentum
    float w[3];        // angular velocity, world
    float accel_g[3];
    float rows[9];     // forward, left, up
    int32_t rows_set;
    body_damping_mode mode;
    int32_t policy_c;
    int32_t policy_p;  // damping word
    int32_t policy_q;  // bottom impulses off when non-zero
    float gravity;
    int32_t host_status;
    int32_t host_damping;
    int32_t yaw_scaling;  // the yaw-inertia scaling is selected
};

// Rates of one substep of the body.
struct body_deriv {
    float lin[5];  // as res_derivative
    float position[3];
    float rows[9];
    float L[3];
};

void inertia_map(const float rows[9], const float I[3], const float v[3], int32_t invert, float out[3]);
void body_initialize(body_block* k, drive_body* b, const stage5_body* r, const float v[3], const float w[3]);
int32_t body_selection(int32_t mode, int32_t policy_c);
void body_select(body_block* k, const stage5_body* r, int32_t value);
float body_inverse_yaw(const body_block* k, const stage5_body* r);
void body_publish_angular(body_block* k, const stage5_body* r);
void body_mode(body_damping_mode* out, int32_t mode, int32_t word, float throttle, int32_t contacts, float pitch);
float body_torque_limit(int32_t flag, const float limits[2], float speed, float slip, float lz);
float body_damping(float w);
void body_angular_derivative(const float L[3], const float torque[3], float w, float level,
                             const body_damping_mode* mode, float out[3]);
void body_collect(body_block* k, drive_body* b, const stage5_body* r, const body_damping_mode* mode,
                  const aero_record* aero, const resistance_inputs* in, body_deriv* d);
void body_integrate(body_block* k, drive_body* b, const body_deriv* d, float dt);
void body_post(body_block* k, drive_body* b, const stage5_body* r, float gravity);
void body_repair(float rows[9]);
void body_impulse(body_block* k, drive_body* b, const float J[3], const float arm[3], float scale);
void body_opposing(drive_body* b, const body_block* k, int32_t mode, int32_t policy_c);
void body_point_force(drive_body* b, const float F[3], const float p[3]);

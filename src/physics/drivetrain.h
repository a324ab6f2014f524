// The staged drivetrain: one car driven by an engine, clutch, gearbox and
// four wheels of its own (Stage 1), with drag, downforce and a speed cap
// (Stage 2), brakes (Stage 3), steering and lateral grip (Stage 4) and wheel
// contacts with a free rigid body (Stage 5). Every stage is tuned from the
// car's row of the global car table and switched on separately.
//
// Units: m, s, rad, m/s, t, kN, kN*m, rad/s. Values are stored as f32 and
// computed in f64; the host hands positions in metres and velocities in
// metres per tick (x 60 on entry, / 60 on exit).
#pragma once
#include <cstdint>

#include "physics/body_response.h"
#include "physics/braking.h"
#include "physics/contact.h"
#include "physics/lateral.h"
#include "physics/resistance.h"

enum { DRV_GEAR_REVERSE = 0, DRV_GEAR_NEUTRAL = 1, DRV_GEAR_FIRST = 2, DRV_GEAR_SLOTS = 8 };
enum { DRV_CLUTCH_OPENING = 0, DRV_CLUTCH_OPEN = 1, DRV_CLUTCH_ENGAGING = 2, DRV_CLUTCH_CLOSED = 3 };

extern const double CLUTCH_RATE_K[4];

struct stage1_record {
    float mass;
    float radius[4];
    float slip_limit[2];   // degrees, front and rear
    float friction[2];     // front, rear friction coefficient
    float drive_grip[2];   // front, rear drive grip factor
    float launch;
    float final_front;
    float final_rear;
    float rear_share;
    float clutch_stiffness;
    int32_t gear_count;
    float clutch_rate;
    float ratio[DRV_GEAR_SLOTS];  // by gear index
    float idle, shift, redline;
    float inertia;
    float curve_a[9];
    float curve_b[9];
    float engine_brake[3];
    // derived by drv_car_finalize
    float curve_sum[9];
    int32_t drive_class;
    float launch_scale;
    float upshift[DRV_GEAR_SLOTS];
    float spare0;
    float post_shift[DRV_GEAR_SLOTS];
    float spare1;
};
static_assert(sizeof(stage1_record) == 80 * 4, "80 slots");

typedef float (*drv_shift_fn)(void* user);

struct drive_tune {
    float torque_scale;
    int32_t boost;
    int8_t kappa_class;
    int8_t spare_bytes[3];
    float start_rpm;
    float grip_scale;
    float grip_wear;
    int32_t low_speed_rear;
    float clutch_rate_scale;
    drv_shift_fn shift_variation;
    void* user;
    float spare_f;
    int32_t spare_i;
};

struct drive_wheel {
    float angle;
    float spin;
    float torque;  // drive torque T
    float fx, fy;
    float slip;
    float avg_torque;
    float force_a, force_b;
    int32_t force_active;
    int32_t direction;
    float usage;
};

struct wheel_env {
    int32_t contact;
    float load;
    float forward;
    float lateral;
    float slip_angle;
    float friction;
    float slide;
    float rolling;
    int32_t lock;
    int32_t free_spin;
    float wheel_force;
    float lat_input;
};

struct drive_env {
    wheel_env w[4];
    float planar_speed;
    float forward_speed;
    float grip_front, grip_rear;
    int32_t grip_override;
    int32_t lateral_mode;
    float rear_grip;
};

struct drive_engine {
    float w_e;
    float gate;
    int32_t limiter;
    float feedback;
    float throttle, brake, handbrake;
    int32_t gear, target;
    int32_t clutch;
    float engagement;
    int32_t pending;
    float wheel_side;
    float prev_slip;
    float shift_offset[3];
    int32_t requested;
    int32_t hold;
    float assist_timer;
    int32_t last_gear;
    int32_t assist;
};

struct brake_block {
    int32_t on;
    int32_t arbitration;
    int32_t relief_disabled;
    int32_t lock[4];
    int32_t contact_mode;
    float service, handbrake, rear_share;
    float pressure[4];
    float torque[4];
    float hb_torque[4];
};

struct tyre_summary {
    float fx[4], fy[4], load[4];
    float usage;
    int32_t contacts;
    float last_te;
};

struct stage5_block {
    body_block body;
    contact_record ct;
    contact_pose pose;
    int32_t surface[4];
    float blend;
    float grip[2];
    float grip_words[3];
    float speed_pair[2];
    int32_t contacts_on;
    stage5_query_fn fn;
    void* user;
    float force[3], moment[3];
    float bottom[4];
    float wheel_force[4][3];
    float wheel_moment[4][3];
    int32_t steps;
};

struct stage4_block {
    int32_t on;
    stage4_record rec;
    steer_command cmd;
    float angle[4];
    float forward_speed;
    float yaw_rate;
    float yaw_momentum;
    float inv_yaw;
    float ring33[33];
    float ring9[9];
    float last_shaped;
    float yaw_damping;
    int32_t ring_index[2];  // 33-sample, 9-sample
};

struct drive_state {
    stage1_record rec;
    drive_tune tune;
    int8_t kappa_class;
    drive_wheel wheel[4];
    drive_engine engine;
    brake_block brakes;
    drive_env env;
    tyre_summary tyres;
    stage5_block s5;
    int32_t initialised;
    int32_t reverse_mode;
    int32_t prepared;
    aero_record aero;
    resistance_inputs res;
    drive_body body;
    aero_report aero_rep;
    float planar_force[4][2];
    float planar_moment[4];
    stage4_block s4;
    float body_drag_factor[4];
    float rolling_factor[4];
    uint32_t hb_wheel_mask;
    int32_t res_mode;
    int32_t res_flag[2];
    uint32_t lock_mask;
    float mean_rotation;
    float wheel_rotation[4];
};

struct pedal_input {
    float throttle, brake, handbrake;
    int32_t gear;  // >= 0 explicit gear index, -1 automatic, -2 assisted
};

// ---- car table readers (1 on success, 0 on failure) -------------------------
int32_t stage1_car_read(const uint8_t* bundle, int32_t length, const char* name, stage1_record* out);
int32_t stage2_car_read(const uint8_t* bundle, int32_t length, const char* name, aero_record* out);
int32_t stage3_car_read(const uint8_t* bundle, int32_t length, const char* name, brake_record* out);
int32_t stage4_car_read(const uint8_t* bundle, int32_t length, const char* name, stage4_record* out);
int32_t stage5_car_read(const uint8_t* bundle, int32_t length, const char* name, stage5_geometry* out);
int32_t stage5_body_car_read(const uint8_t* bundle, int32_t length, const char* name, stage5_body* out);
int32_t valid_car(const stage1_record* r);
int32_t valid_lateral(const stage4_record* r);

// ---- state and stage enables (0 on success, -1 on failure) ---------------
int32_t stage1_drive_init(drive_state* s, const stage1_record* r, const aero_record* aero, float reduction);
int32_t stage3_drive_brakes(drive_state* s, const brake_record* b, uint32_t lock_mask, int32_t relief_disabled);
int32_t stage4_drive_lateral(drive_state* s, const stage4_record* r, float inverse_yaw_inertia, float yaw_damping);
int32_t stage5_drive_contacts(drive_state* s, const stage5_geometry* g, stage5_query_fn fn, void* user);
int32_t stage5_drive_body(drive_state* s, const stage5_body* b, int32_t policy_c, int32_t policy_p, int32_t policy_q);
// The brake block from a record; arbitration switches on the pedal rule.
int32_t drv_brakes_supply(drive_state* s, const brake_record* b, uint32_t lock_mask, int32_t relief_disabled,
                          int32_t arbitration);
void stage1_drive_reset(drive_state* s, const float host_velocity[2], float heading);
float stage1_drive_rpm(const drive_state* s);
int32_t stage1_drive_gear(const drive_state* s);

// ---- engine, clutch and gearbox --------------------------------------------
int32_t drv_car_finalize(stage1_record* r);
void drv_tune_default(drive_tune* t);
int32_t drv_init(drive_state* s, const stage1_record* r, const drive_tune* t);
double drv_curve(const float* values, int n, double lo, double hi, double x);
double drv_engine_torque_at(const drive_state* s, const drive_tune* tune, int32_t gear, int32_t limiter, double rpm,
                            double throttle);
double drv_engine_torque(const drive_state* s);
double drv_clutch_torque(const drive_state* s, double w_e, double w_w, double engagement, float* prev_slip);
double drv_wheel_side_speed(const drive_state* s);
void engine_post(drive_state* s);
void clutch_post(drive_state* s);
void drv_frame_begin(drive_state* s, const pedal_input* in, float dt, double rpm_ref);
uint32_t drv_assist_supply(drive_state* s, int32_t gear, float timer, int32_t last);
int32_t drv_assist_select(drive_state* s, int32_t gear);
int32_t drv_drive_class(float share);
float drv_launch_scale(int32_t cls);
int32_t drv_perf_class_from_score(float score);
int32_t drv_perf_class_resolve(int32_t flag, float score);
double drv_kappa_c(int32_t cls);
double drv_curve_knot_rpm(double lo, double hi, int n, int k);
double drv_quantize_frame_dt_test_adapter(const float* bounds, double dt);

// ---- wheels and tyre-body coupling -----------------------------------------
// The body callback: for the given tyre forces, each wheel's contact-point
// acceleration along the wheel.
typedef void (*body_fn)(void* user, const float fx[4], const float fy[4], double out[4]);

struct body_straight_user {
    double mass;
    double external;  // longitudinal force
};
struct body_planar_user {
    double mass;
    double inv_yaw;
    double pos[4][2];
    double dir[4][2];   // (cos d, sin d)
    double side[4][2];  // (-sin d, cos d)
    double external[2]; // body frame
};

void drv_env_default(drive_env* e);
void dist(drive_state* s, double torque);
void drv_axle_split(double w_a, double w_b, int32_t both_in_contact, double* share_a, double* share_b);
double rear_speed_multiplier(const drive_state* s, int32_t wheel);
void drv_prepare_tyre(drive_state* s, int32_t wheel);
void drv_couple(drive_state* s, const drive_env* env, body_fn fn, void* user);
void drv_body_accel_straight(void* user, const float fx[4], const float fy[4], double out[4]);
void drv_body_accel_planar(void* user, const float fx[4], const float fy[4], double out[4]);
void drv_body_planar_acceleration(const body_planar_user* u, const float fx[4], const float fy[4], float out[3]);
double drv_lock_correction(const drive_state* s);
double drv_wheel_derivative(drive_state* s, int32_t wheel, double dt);
double drv_wheel_resistance(double w, double k, int32_t flag);
void drv_integrate(drive_state* s, float dt);
void drv_post(drive_state* s);

// ---- the tick's steps, shared by the staged tick and the contact tick ------
// Substeps of at most 0.0044 s in a tick of dt; *sub is their length.
int32_t drv_substep_count(float dt, float* sub);
// A non-finite input counts as 0; others are limited to lo..hi.
float drv_clean_input(float v, float lo, float hi);
// Wheel rotations shown by the renderer, advanced by a substep.
void drv_presentation_step(drive_state* s, float sub);
// The Stage-4 yaw momentum and heading over a substep.
void drv_yaw_step(drive_state* s, float* heading, int32_t handbrake, float sub);
// The Stage-4 steering of a tick: the filtered command and the wheel angles;
// basis holds the body's forward, left and up rows.
void stage1_steering_frame(drive_state* s, float steer, const float basis[9]);

// ---- the dynamic body and the host car -------------------------------------
// The contact pose from the body, the host position under the body and the
// body started at the host; the correction makes the body follow a host that
// wall or car contacts moved.
void dynamic_pose(drive_state* s);
void dynamic_host_origin(const drive_state* s, float out[3]);
void dynamic_body_start(drive_state* s, const float host_position[3], const float host_velocity[2], float heading);
void stage5_body_host_correction(drive_state* s, const float host_position[3], const float host_velocity[2]);

// Wheel-ground contact of the staged drivetrain: the host's ground query,
// the surface table with its procedural bumps, the suspension springs with
// anti-roll coupling, load alignment and the forces at the contact points.
#pragma once
#include <cstdint>

#include "physics/resistance.h"

enum { CT_SURFACE_COUNT = 29 };

struct stage5_geometry {
    float ref[3];  // reference point, the body origin of the contact model
    float wheel[4][3];
    float radius[4];
    float mass;
    float length, width, height;
    float yaw_factor;
    float down_scale;  // downforce load scale
    float slide_base, slide_gain;
    float susp[2][8];  // front, rear: progression, rate, bump, rebound, anti-roll, upper, lower, spare
};

enum {
    CT_PROGRESSION = 0,
    CT_RATE = 1,
    CT_BUMP = 2,
    CT_REBOUND = 3,
    CT_ANTIROLL = 4,
    CT_UPPER = 5,
    CT_LOWER = 6,
};

struct wheel_ground_hit {
    float z;
    float normal[3];
    float offset;
    int32_t hit;
    int32_t surface_id;
    int32_t fallback;
};

typedef wheel_ground_hit* (*stage5_query_fn)(wheel_ground_hit* out, void* user, const float point[3], int32_t wheel);

struct ct_surface_row {
    float friction, slide, rolling, drag, bump_freq, bump_amp;
};

struct wheel_contact {
    float travel;
    float travel_speed;
    float spring;  // N, kN
    float load;    // aligned load, kN
    float point[3];
    float centre[3];
    float offset[3];  // wheel centre from the body position
    float normal[3];
    int32_t in_contact;
    int32_t surface_id;
};

struct contact_pose {
    float position[3];
    float velocity[3];
    float angular[3];
    float rows[9];  // forward, left, up
};

struct contact_summary {
    uint32_t mask;
    int32_t surface[4];
    float forward_speed;
    float speed;
    float forward[3];
    float velocity[3];
};

struct contact_record {
    stage5_geometry geo;
    wheel_contact wheel[4];
    float attach[4][3];
    float preload[4];
    float spare[3];
    int32_t ticks;
    int32_t zero_dt;
    contact_summary summary;
};

const ct_surface_row* ct_surface(int32_t id);
int32_t ct_surface_id(uint32_t id);
void ct_surface_record(const ct_surface_row* row, ct_surface_row* out);
float ct_bump(float x, float y, float freq, float amp);
void ct_init(contact_record* record, const stage5_geometry* g);
void ct_frame(contact_record* record, const aero_record* aero, float drag_enable, int32_t use_reference,
              const float* lift);
uint32_t ct_post(contact_record* record, const contact_pose* pose, const float steer[4], float dt,
                 stage5_query_fn fn, void* user);
float ct_spring(wheel_contact* c, const float block[8], float distance, float other_travel, float preload, float dt);
void ct_wheel_axes(const float rows[9], float angle, float out[9]);
float ct_align(float n, const float axle[3], const float normal[3]);
float ct_alignment(float x);
void ct_apply(const contact_pose* pose, const wheel_contact* c, const float axes[9], int32_t mode, float fx,
              float fy, float force[3], float moment[3]);
float ct_bottom(float speed, float mass);
void ct_export(contact_record* record, const contact_pose* pose);
void ct_preload(float front_x, float rear_x, float centre_x, float total, float* front, float* rear);
float ct_distance(double dn, double d, int32_t* flag);
float ct_ground_distance(const float up[3], const wheel_ground_hit* hit, float bump, float pz, int32_t* facing);
void ct_impulse(const float v[3], float scale, float cap, const float arm[3], float moment_cap, float out_j[3],
                float out_m[3]);
void ct_change_centre(const float rows[9], const float point[3], const float old_centre[3],
                      const float new_centre[3], float out[3]);

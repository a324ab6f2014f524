// Arcade vehicle physics: surfaces, tuning and handling factors, the chassis
// step, the ride model, the drag-race gearbox, wall obstacles and their grid,
// wall collision, car-to-car contacts and the start-up self-tests.
//
// Everything runs on fixed 60 Hz ticks. The arcade side keeps positions in
// metres and velocities in metres per tick. Wheel order in every four-wheel
// array is front-left, front-right, rear-left, rear-right; body axes are x
// forward, y left, z up; a heading h gives the forward direction (cos h, sin h).
#pragma once
#include <cstdint>

#include "data/kz_cartable.h"

#define PHYS_TICKRATE 60
#define PHYS_KMH(v) ((v) * (float)PHYS_TICKRATE * 3.6f)
// The fixed tick handed to every step function.
#define PHYS_DT 0.016666668f

// One ground surface of the arcade model.
struct phys_surface {
    float accel_scale;  // multiplies the drive acceleration
    float top_scale;    // multiplies the top-speed limit
    float vel_keep;     // share of the whole velocity kept per tick
    float lat_keep;     // share of the sideways velocity kept per tick
    float steer_scale;  // multiplies the steering rate
};
extern const phys_surface PHYS_SURF_ROAD;
extern const phys_surface PHYS_SURF_TERRAIN;

// Global arcade tuning; written only by the program driver.
struct phys_tune {
    float accel;
    float brake;
    float steer;
    float top_kmh;
};
extern phys_tune g_phys_tune;

// The six handling factors of one car. A null pointer means NEUTRAL; a factor
// of 0 or less counts as 1 where it is used.
struct vehicle_ratios {
    float accel;
    float brake;
    float steer;
    float lat;
    float pitch_load;
    float roll_load;
};
extern const vehicle_ratios NEUTRAL;

vehicle_ratios phys_vehicle_from_geometry(float length, float width, float height, float wheelbase, float track,
                                          float tyre_width);
vehicle_ratios phys_vehicle_from_source(const vehicle_source* source, int32_t engine_level, int32_t gearbox_level,
                                        float height, float wheelbase, float track, float tyre_width);
float phys_vehicle_top_speed(const vehicle_ratios* ratios);
float phys_vehicle_corner_speed(const vehicle_ratios* ratios, float radius);
float phys_vehicle_brake_decel(const vehicle_ratios* ratios);

// ---- ride model ----------------------------------------------------------

// The ground under the four wheels, filled by the caller before each tick.
struct wheel_support {
    float ground_z[4];
    int32_t contact[4];
    float off_x[4];  // body-frame wheel offsets
    float off_y[4];
    float ground_vz[4];  // vertical speed of the ground under each wheel, m/s
    float pitch_limit;   // largest fore-aft ground slope under the wheels
    float roll_limit;    // largest sideways ground slope under the wheels
};

// One car's ride: a plane through the wheels with heave, pitch and roll.
struct ride_state {
    float z;  // plane height at the wheels' centroid
    float vz;  // m/s
    float pitch;  // dz per metre along x
    float pitch_rate;
    float roll;  // dz per metre along y
    float roll_rate;
    float body_roll;  // cosmetic lean, radians
    float travel[4];
    int32_t contact_mask;  // bit i: wheel i pushed on the ground this tick
    int32_t air_frames;
    float landing_speed;
    float push_up;
    float wall_nx, wall_ny;  // direction of the last wall push
};

int32_t phys_ride_init(ride_state* ride, const wheel_support* support);
void phys_ride_step(ride_state* ride, const wheel_support* support, float dt);
float phys_ride_wheel_z(const ride_state* ride, const wheel_support* support, int32_t wheel);
float phys_ride_reach_down(const ride_state* ride, float dt);
float phys_ride_support_vz(const float normal[3], const float displacement[2], float heading_before,
                           float heading_after, float off_x, float off_y, float dt);
void phys_ride_lean(ride_state* ride, const vehicle_ratios* ratios, float lateral_accel, float dt);
void phys_ride_up(const ride_state* ride, float heading, float out[3]);
void phys_ride_body_up(const ride_state* ride, float heading, float out[3]);
float phys_landing_camera(float* dip, float* dip_vel, float impact, float dt);
float phys_ride_wall_contact(ride_state* ride, const float before[2], const float after[2]);
float phys_ride_wall_response(ride_state* ride, const float before[2], float after[2]);

// ---- chassis step ----------------------------------------------------------
// position: x, y (metres); velocity: x, y (metres per tick); heading in
// radians; forward_speed in and out. Each returns the absolute sideways speed
// after the step.

float phys_car_step(float* position, float* velocity, float* heading, float* forward_speed, float throttle,
                    float steer, int32_t handbrake, const phys_surface* surface, const vehicle_ratios* ratios);
// Steering and grip only, for the staged drivetrain after its first stage.
float phys_stage1_chassis_step(float* position, float* velocity, float* heading, float* forward_speed, float steer,
                               int32_t handbrake, const phys_surface* surface, const vehicle_ratios* ratios);
// Handbrake and integration only, for the staged drivetrain after its fourth stage.
float phys_stage4_chassis_step(float* position, float* velocity, float* heading, float* forward_speed,
                               int32_t handbrake, const phys_surface* surface, const vehicle_ratios* ratios);
// The arcade tick of the player and the AI: ballistic while airborne, sliding
// along the last pushed wall.
float phys_drive_step(float* position, float* velocity, float* heading, float* forward_speed, float throttle,
                      float steer, int32_t handbrake, const phys_surface* surface, const vehicle_ratios* ratios,
                      const ride_state* ride);
float phys_steer_response(float current, float input);

// ---- drag-race gearbox -----------------------------------------------------

struct manual_gearbox {
    int32_t gear;
    int32_t blown;
    float rpm;
    float overrev;
    float shift_timer;
};

float phys_manual_step(manual_gearbox* gearbox, const vehicle_source* source, int32_t engine_level,
                       int32_t gearbox_level, float wheel_radius, float speed, float throttle, int32_t shift,
                       float dt);

// ---- wall obstacles and the wall grid --------------------------------------
// Obstacles are three parallel caller-owned arrays: boxes (x0, y0, x1, y1 per
// obstacle), bands (zmin, zmax) and mesh indices into the scene.

struct scene;
struct scene_mesh;
struct chassis_bounds;

// The grid over one obstacle set (32 m cells), used by the resolver when it
// is called with exactly the arrays and count it was built for and no
// obstacle array has been rebuilt since (arrays refilled at the same address
// would otherwise keep the old grid).
struct wall_index {
    const float* boxes;
    const float* bands;
    int32_t count;
    uint64_t generation;  // phys_walls_generation() when built
    float origin_x, origin_y;
    int32_t columns, rows;
    int32_t* cell_start;  // columns x rows + 1 prefix sums
    int32_t* cell_items;  // obstacle indices, ascending within each cell
    int32_t* always;      // obstacles spanning more than 64 cells
    int32_t always_count;
    uint32_t* stamps;
    uint32_t stamp;
    int32_t* candidates;
};
extern wall_index g_cwi;

enum { PHYS_WALL_GRID_MAX_CELLS = 0x400000 };
#define PHYS_WALL_SKIP_TEXTURE 0x2E95CE7Cu

float phys_wall_face_height(const float a[3], const float b[3], const float c[3]);
int wall_face_geometry(const float a[3], const float b[3], const float c[3], float min_height, float max_height,
                       float normal_out[3], float* zmin_out, float* zmax_out);
int32_t phys_collect_walls(const scene* sc, float* boxes_out, int32_t* mesh_index_out, float* bands_out,
                           int32_t capacity);
// Whoever rebuilds obstacle arrays calls this (phys_collect_walls does it
// itself): the wall grid then stays unused until it is built again.
void phys_walls_changed(void);
uint64_t phys_walls_generation(void);
int phys_prepare_boundaries(scene* sc);
void phys_wall_index_build(const float* boxes, const float* bands, int32_t count);
int phys_wall_debug_face(const scene_mesh* mesh, int32_t triangle, float min_height, float corners_out[9]);

// ---- wall collision ----------------------------------------------------------

struct wall_contact {
    int32_t mesh;
    int32_t triangle;
    float x, y;    // closest wall point
    float nx, ny;  // unit push normal, from the wall toward the body
    float distance;
    float penetration;
    float span;  // vertical span of the wall faces within reach
};

// The world's answers (set while a world is active, else null).
// Hit on a knockable prop: 0 solid, 2 ignore, other nonzero the car passes.
typedef int (*prop_impact_fn)(scene* sc, int32_t mesh, float impact_speed, float nx, float ny);
// Nonzero when the wall edge is only a ground step.
typedef int (*wall_buried_fn)(const scene* sc, float x, float y, float z, float wx, float wy, float z_top);
extern prop_impact_fn g_phys_prop_impact_hook;
extern wall_buried_fn g_phys_wall_buried_hook;

// The body capsule in the ground plane: end offsets from the car position.
struct cw_shape {
    int32_t capsule;  // 0: a 1.3 m circle at the position
    float radius;
    float rear[2];
    float front[2];
};
cw_shape cw_body_shape(float heading, const chassis_bounds* bounds);

int32_t collide_walls(float* position, float* velocity, const float* boxes, const float* bands, int32_t count,
                      float radius, float zlo, float zhi, scene* sc, const int32_t* mesh_indices,
                      wall_contact* contacts, int32_t capacity);
int32_t collide_body_walls(float* position, float* velocity, float heading, const chassis_bounds* bounds,
                           const float* boxes, const float* bands, int32_t count, float zlo, float zhi, scene* sc,
                           const int32_t* mesh_indices, wall_contact* contacts, int32_t capacity);
int32_t collide_body_walls_preview(float* position, float* velocity, float heading, const chassis_bounds* bounds,
                                   const float* boxes, const float* bands, int32_t count, float zlo, float zhi,
                                   const scene* sc, const int32_t* mesh_indices);
int collide_body_mesh_wall(float* position, float* velocity, float heading, const chassis_bounds* bounds, float zlo,
                           float zhi, const scene* sc, int32_t mesh, float min_height, float max_height,
                           wall_contact* contact_out);
// The same with the body's shape (cw_body_shape) already known, for a caller
// that tests one body against many meshes.
int collide_shape_mesh_wall(float* position, float* velocity, const cw_shape* shape, float zlo, float zhi,
                            const scene* sc, int32_t mesh, float min_height, float max_height,
                            wall_contact* contact_out);
int cw_mesh_feature(const scene* sc, int32_t mesh, float x, float y, float radius, float zlo, float zhi,
                    wall_contact* contact_out);
int cw_probe_contact(const scene* sc, int32_t mesh, float x, float y, float radius, float zlo, float zhi);

// ---- car-to-car contacts ------------------------------------------------------

// One AI car (traffic, loop racer or race opponent), also the layout in which
// the player is handed to the car contacts. Distances in metres, speeds and
// velocities in metres per tick, headings in radians counter-clockwise from +x.
struct ai_car {
    float pos[3];  // z: the ground reference, the ride height after every step
    float heading;
    float speed;       // velocity along the heading, recomputed after every step
    float wheel_spin;  // 0..2 pi, advanced by the driver for drawing
    float turn;        // heading change of the last step, (-pi, pi]
    float colour[3];
    float half_length;  // 2.2 is used when not above 1
    float half_width;   // 1.0 is used when not above 0.5
    float height;       // 1.6 is used when not above 1
    float mass;         // tonnes; 0 without a vehicle source
    int32_t node;       // loop racer: node driven to; traffic, opponents: tick counter
    int32_t lap;        // loop racer: laps completed
    int32_t progress;   // loop racer: nearest node from the start; opponent: route segment
    int32_t braking;    // last step braked or held the handbrake
    float vel[2];
    float steer;         // smoothed steering, -1..1
    float target_speed;  // traffic: speed cap; opponent: its pace
    vehicle_ratios ratios;  // used when the first factor is above 0
    vehicle_source source;
    int32_t source_valid;
    float tyre_radius;
    ride_state ride;
    wheel_support support;
    int32_t ready;    // 0 until the motion state is initialised
    int32_t visible;  // written by the driver's drawing
};

// Separates this car (position x, y, z; x and y updated) from the others and
// exchanges impulses; returns the impact level (0 without contact).
float phys_car_contacts(float* car, float* velocity, float speed, float heading, const chassis_bounds* bounds,
                        float mass, ai_car* others, int32_t count);
int32_t phys_ai_overlap(const ai_car* car, const ai_car* other);
// 1 when phys_car_contacts would certainly find this car (position and
// bounds as given to it) apart from other: their centres are far apart.
int32_t phys_car_far_apart(const float* car, const chassis_bounds* bounds, const ai_car* other);

// ---- self-tests ----------------------------------------------------------------
// Each ends the program with the failed condition's text when a check fails.
void collide_walls_selftest(void);
void phys_selftest(void);

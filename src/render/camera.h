// The game camera: views and options, the camera settings file, per-car
// camera mounts, the per-step camera tick with its smoothing channels, the
// frame pose, mouse look, projection, view matrix and shake.
//
// Angles stored as integers are in units of 65536 to a full turn. Matrices are
// 16 floats, column-major, applied to column vectors, OpenGL clip conventions.
#pragma once
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Views, options and settings
// ---------------------------------------------------------------------------

typedef int32_t cam_view;
enum : int32_t {
    CAM_VIEW_FAR = 0,
    CAM_VIEW_CLOSE = 1,
    CAM_VIEW_BUMPER = 2,
    CAM_VIEW_DRIVER = 3,
    CAM_VIEW_HOOD = 4,
    CAM_VIEW_DRIFT = 5,
    CAM_VIEW_COUNT = 6,
};

typedef int32_t cam_option;
enum : int32_t {
    CAM_OPTION_BUMPER = 0,
    CAM_OPTION_HOOD = 1,
    CAM_OPTION_CLOSE = 2,
    CAM_OPTION_FAR = 3,
    CAM_OPTION_SUPER_FAR = 4,
};

struct cam_settings {
    cam_option option_p1;      // the live option
    cam_option option_p2;      // kept and written back only
    int32_t right_mouse_look;  // 1: mouse look while the right button is held
};

const char* cam_view_name(cam_view view);
const char* cam_option_label(cam_option option);
cam_view cam_view_for_option(cam_option option);
cam_option cam_option_cycle(cam_option option, int direction, int allow_super_far);
cam_option cam_option_menu_step(cam_option option, int direction);
cam_option cam_option_for_event(cam_option option, int drift_event);
int cam_drift_allowed(int drift_event, int event_id);

void cam_settings_defaults(cam_settings* settings);
// Path of camera.cfg from the environment; 1 when one was written to buffer.
int cam_settings_path(char* buffer, size_t size);
// Always resets to the defaults first; 1 when the file was read.
int cam_settings_load(cam_settings* settings, const char* path);
// Replaces the file atomically; 1 when it was written in full.
int cam_settings_save(const cam_settings* settings, const char* path);

// ---------------------------------------------------------------------------
// Car mounts and tuning
// ---------------------------------------------------------------------------

enum { CAM_MOUNT_MAX = 6 };

struct cam_mount {
    int32_t view;   // cam_view served
    int32_t pitch;  // angle units; positive tilts the view down
    float forward;  // metres along the car's forward axis
    float height;   // along the car's up axis
    float lateral;  // along the car's side axis (up x forward)
};

struct cam_car_data {
    int32_t from_table;  // 1: read from the global car table
    int32_t primary_count;
    int32_t secondary_count;
    cam_mount primary[CAM_MOUNT_MAX];
    cam_mount secondary[CAM_MOUNT_MAX];
};

struct cam_tuning_row {
    float eye_time;
    float target_time;
    float fov_time;
    float tilt_time;
    float tilt_gain[3];
    float tilt_min[3];
    float tilt_max[3];
    float eye_gain[3];  // forward, side, up
    float eye_min[3];
    float eye_max[3];
    float target_gain[3];
    float target_min[3];
    float target_max[3];
    float heading_time[3];
    int32_t fov;  // angle units
};

// Reads the car's camera block from a global bundle; 0 leaves out untouched.
int cam_car_data_load(const uint8_t* buffer, int32_t size, const char* car_name, cam_car_data* out);
void cam_car_data_default(cam_car_data* out);
// set 0 primary, 1 secondary; null when the set has no mount for the view.
const cam_mount* cam_car_entry(const cam_car_data* data, int set, cam_view view);
const cam_tuning_row* cam_tuning(cam_view view);

// ---------------------------------------------------------------------------
// Camera state and tick
// ---------------------------------------------------------------------------

struct cam_smooth {
    float value;
    float rate;  // change of value per duration
    float target;
    float duration;  // seconds
    int32_t active;
};

struct cam_state {
    cam_view requested_view;
    cam_view current_view;
    int32_t initialised;
    int32_t snap_request;
    int32_t look_back;
    int32_t look_back_pull_out;
    cam_car_data car;
    cam_smooth eye[3];     // forward, side, up (camera frame)
    cam_smooth lookat[3];  // forward, side, up
    cam_smooth tilt[3];    // x, y, z
    cam_smooth fov;        // angle units
    cam_smooth heading[3];  // world x, y, z
    float accel_history[4][3];
    int32_t history_count;
    int32_t history_index;
    double last_grounded_time;
    int32_t airborne;
};

struct cam_input;
// Nonzero when the candidate in-car eye point is obstructed.
typedef int (*cam_blocked_fn)(void* user, const float eye[3], const cam_input* input, const float reference[3]);

struct cam_input {
    float position[3];  // camera reference point on the car (world)
    float forward[3];   // the car's unit axes
    float side[3];      // up x forward
    float up[3];
    float velocity[3];  // m/s
    float speed;        // horizontal, m/s
    float accel[3];     // m/s^2
    int32_t wheels_on_ground;
    double time;  // seconds
    int32_t drift_event;
    int32_t high_chase;
    int32_t low_chase;
    int32_t secondary_set;
    int32_t no_accel;
    cam_blocked_fn blocked;
    void* blocked_user;
};

struct cam_pose_info {
    float eye[3];
    float target[3];
    float up[3];
    int32_t fov;  // angle units
    cam_view view;
    int32_t in_car;
    float near_z;
};

void cam_init(cam_state* state);
void cam_set_car(cam_state* state, const cam_car_data* data);
void cam_set_requested(cam_state* state, cam_view view);
void cam_request_snap(cam_state* state);
void cam_set_look_back(cam_state* state, int flag);
// One fixed step; returns the snap request as it stood before the tick.
int cam_tick(cam_state* state, const cam_input* input, float dt);
void cam_pose(const cam_state* state, const cam_input* input, cam_pose_info* out);
// The pose between the previous and the current step.
void cam_render_pose(const cam_state* previous, const cam_state* current, const cam_input* input, float fraction,
                     cam_pose_info* out);
// Fills the input's forward, side and up from a heading (radians) and an up.
void cam_car_axes(float heading, const float up[3], cam_input* out);

void cam_smooth_set_target(cam_smooth* channel, float target);
void cam_smooth_snap(cam_smooth* channel);
int cam_smooth_step(cam_smooth* channel, float dt);

// Building blocks of the tick.
float cam_heading_weight(float speed);
void cam_base_offsets(cam_view view, float pitch_tangent, float forward, float lateral, float height,
                      float eye_out[3], float lookat_out[3]);
void cam_targets(cam_state* state, const cam_tuning_row* row, const float eye_offset[3], const float lookat_offset[3],
                 const float cam_accel[3], const float world_accel[3], int airborne_chase);
void heading_frame(const float heading[3], const cam_input* input, float forward[3], float side[3], float up[3]);
float norm3(float v[3]);

// ---------------------------------------------------------------------------
// Mouse look, projection, view matrix, shake and eye clearance
// ---------------------------------------------------------------------------

// a * b; out may be either operand.
void mat4_mul(const float a[16], const float b[16], float out[16]);

struct cam_mouse_look {
    float eye[3];  // car frame at the start: along forward, side, up
    float target[3];
    float up[3];
    int32_t fov;
    cam_view view;
    int32_t in_car;
    float near_z;
    float yaw;  // radians
    float pitch;
};

// The car frame is the input's position and axes.
void cam_mouse_look_begin(cam_mouse_look* look, const cam_pose_info* pose, const cam_input* frame);
void cam_mouse_look_move(cam_mouse_look* look, float dx, float dy);
void cam_mouse_look_pose(const cam_mouse_look* look, const cam_input* frame, cam_pose_info* out);

enum : int32_t { CAM_PROJECTION_ORIGINAL = 0, CAM_PROJECTION_WIDE = 1 };
int cam_projection_policy_by_name(const char* name);
void cam_projection(int policy, int32_t fov, int32_t width, int32_t height, int wide, float near_z, float far_z,
                    float out[16]);
void cam_projection_scales(int policy, int32_t fov, int32_t width, int32_t height, int wide, float* x_scale,
                           float* y_scale);
void cam_scales_original(int32_t fov, float aspect, int wide, float* x_scale, float* y_scale);
void cam_view_matrix(const float eye[3], const float target[3], const float up[3], float out[16]);

// Channels: sideways offset (m), vertical offset (m), pitch (deg), yaw (deg).
struct cam_shake {
    float freq1[4];
    float amp1[4];
    float freq2[4];
    float amp2[4];
};

void cam_shake_params(float speed, float reference_speed, const int32_t surfaces[4], int full, int boost, int slow,
                      cam_shake* out);
void cam_shake_values(const cam_shake* shake, double time, float values[4]);
void cam_shake_apply(const float values[4], int32_t fov, float matrix[16]);
float cam_shake_angle(float degrees, int32_t fov);
double cam_fbm(double x);
double cam_noise(double x);
double cam_lattice(int32_t n);

enum { CAM_SURFACE_COUNT = 29 };
void cam_surface_params(int32_t id, float* bump, float* roughness);
const char* cam_surface_name(int32_t id);
int32_t cam_surface_by_name(const char* name);

// Lifts point onto the sphere of radius + margin when it is inside; 1 if so.
int cam_raise_over_sphere(float point[3], const float centre[3], float radius, float margin);
// 1 when point lies within margin of the upright box standing on its base
// centre, turned by heading (radians).
int cam_point_near_box(const float point[3], const float base_centre[3], float heading, float half_length,
                       float half_width, float height, float margin);

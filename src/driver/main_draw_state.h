// The drawing's records: the frame input the loop hands the drawing each
// frame (what the camera, the step, the car staging, the AI and the world
// left for it), the views of the cars, the world and the camera in it, and
// the state the drawing keeps for the run. The drawing (main_draw.h) and its
// car and decal passes read them. Main thread only.
#pragma once
#include <cstdint>

#include "data/kz_car.h"
#include "physics/tire_marks.h"
#include "driver/main_walls_view.h"
#include "render/render.h"

struct ride_state;
struct scene_batches;
struct nav_barrier;
struct camera_clip_index;

// One car kind as the drawing sees it: the player's car, or a traffic or
// racer visual. The arrays belong to whoever loaded the car.
struct draw_car {
    int32_t loaded;
    float tyre_radius;
    const scene* sc;
    const gpumesh* gpu;  // one per record of sc
    int32_t wheel_part;  // -1 none
    chassis_bounds box;
    lamp_anchor lamps[LAMP_COUNT];
    float ride_height;
    float clearance;
    wheel_config stance;
    // The texture-key table: key, handle, decal flag and alpha kind.
    const uint32_t* tex_keys;
    const rhi_handle* tex_handles;
    const uint8_t* tex_decal;
    const uint8_t* tex_mode;
    int32_t tex_count;
    int32_t head_variant, tail_variant;  // lamp variants
    car_shadow* shadow;     // planar shadow state, or null
    const gpumesh* wheel;   // procedural wheel mesh, or null
};

// The rim set fitted to the player's wheels.
struct draw_rims {
    int32_t chosen;  // a rim style was chosen (else the car's own wheels)
    const scene* sc;
    const gpumesh* gpu;
    rhi_handle texture;
    int32_t draw_mode;  // tex_mode of the rim texture
};

// The player's car of this frame, at its render pose.
struct draw_player {
    const draw_car* car;   // null or no parts: no car
    int32_t shown;         // not hidden by an in-car view or a capture mode
    int32_t simulated;     // every run but the static captures
    float pos[3];
    float heading;
    float body_up[3];
    float ride_height;     // lowered body
    float ride_unlowered;  // the wheels' frame
    // Stage-5 presentation pose: the body and wheel-frame matrices it gives.
    int32_t presentation;
    float presentation_body[16];
    float presentation_wheels[16];
    float presentation_wheel_pos[4][3];  // hub points in the car frame
    float presentation_steer[4];
    double presentation_spin[4];
    float speed;  // metres per tick along the heading
    float steering;  // -1..1
    float throttle;  // -1..1
    int32_t handbrake;
    float wheel_spin;  // radians
    int32_t contact_mask;  // wheels on the ground, bit per wheel
    int32_t staged;        // staged drivetrain
    float front_steer[2];  // its two front steer angles
    float wheel_omega[4];  // its wheels' angular speeds, rad/s
    float wheel_offset[4]; // its suspension offsets
    int32_t wheel_contact;  // its wheel contact runs
    float service_brake;
    float paint[3];       // the car's own paint colour
    rhi_handle vinyl;     // 0 none
    const draw_rims* rims;  // null: the car's own wheels
    rhi_handle wheel_texture;  // procedural rim picture
    int32_t headlights;   // the headlights are on
    int32_t high_beam;    // the high-beam key or --beam high
    int32_t flash;
    int32_t lamps_lit;
    int32_t nitrous;      // active
    float nitrous_level;  // smoothed 0..1
    int32_t drag_race;
};

// One AI actor slot as the drawing sees it. visible is written by the
// frame's visibility pass.
struct draw_actor {
    int32_t present;
    float pos[3];
    float heading;
    float wheel_spin;
    float steer;  // smoothed, -1..1
    float colour[3];
    int32_t braking;
    const ride_state* ride;  // null while the motion is not ready
    int32_t visible;
};

struct draw_actors {
    draw_actor* slots;
    int32_t count;
    int32_t racers;       // a race with opponents
    int32_t opponents;
    int32_t event_race;   // an event race runs
    const draw_car* visuals;  // MAI visual slots, may hold unloaded ones
    int32_t visual_count;
};

// A skid streak and a smoke puff of the driver's own effects.
struct draw_streak {
    float start[3];
    float end[2];
    float life;
};
struct draw_puff {
    float pos[3];
    float life;
    float size;
};

// The world of the frame.
struct draw_world {
    scene* sc;                  // null: no world
    const float* mesh_bounds;   // per mesh min x, min y, max x, max y
    const camera_clip_index* clip_index;  // of sc and mesh_bounds, or null
    const world_light* lights;
    int32_t light_count;
    int32_t city;               // the city part exists (props fall)
    const nav_barrier* barriers;  // of the active event layout
    int32_t barrier_count;
    int32_t event_mode;         // 1: the event layout is active
    rhi_handle flare_texture;   // lamp flares of the district lights
    const int32_t* wall_meshes;  // the wall obstacles' mesh indices
    int32_t wall_count;
};

// The camera of the frame, as the render camera left it.
struct draw_camera {
    int32_t game;  // the game camera (else the legacy view)
    int32_t chase;  // a chase view: FAR, CLOSE or DRIFT
    int32_t pose_override;  // a capture pose overrides the camera
    int32_t mouse_look;
    float eye[3];
    float target[3];
    float up[3];
    int32_t fov;  // angle units
    float near_z;
    int32_t policy;  // projection policy
};

// The tyre-mark mesh's buffers, in the driver's order.
enum { DRAW_MARK_POSITIONS = 0, DRAW_MARK_COLOURS = 1, DRAW_MARK_NORMALS = 2, DRAW_MARK_INDICES = 3 };

enum { DRAW_PASS_FULL = 0, DRAW_PASS_OPAQUE = 1, DRAW_PASS_GLOW = 2, DRAW_PASS_SKY = 3 };

struct draw_frame_input {
    draw_camera camera;
    const scene_batches* batches;
    draw_world world;
    draw_player player;
    draw_actors actors;
    const draw_streak* streaks;
    int32_t streak_count;
    const draw_puff* puffs;
    int32_t puff_count;
    // Tyre marks.
    tm_pool* marks;            // null: none
    const rhi_handle* mark_buffers;  // DRAW_MARK_*
    const rhi_handle* mark_textures;  // slots 1..3
    tm_frustum_fn mark_frustum;  // the sphere test handed to the tyre marks
    // Options and modes of the run.
    int32_t tier;        // 0 baseline, 1 ordinary, 2 full
    int32_t world_cull;  // the frustum test is on
    int32_t static_pass;  // DRAW_PASS_*
    int32_t pass_first, pass_last;  // a capture's batch range, -1 none
    int32_t sky_capture;
    int32_t debug_view;  // world debug view mode, 0 off
    double time;         // seconds for uWeatherTime
    float tick;          // the frame's elapsed time in 1/60 s
    int32_t draws_before;  // draws already counted this frame
};

// A car's matrices for one frame: world matrices and their products with
// the view-projection.
struct draw_car_pose {
    float body[16], body_vp[16];
    float frame[16];  // the wheels' frame (unlowered)
    float wheels[4][16], wheels_vp[4][16];
    float hubs[4][16], hubs_vp[4][16];
};

// The run's drawing state; zero it before the first frame.
struct draw_state {
    scene_program program;
    int32_t ready;  // the program and pipelines exist
    // The frame's size and view.
    int32_t frame_width, frame_height;
    float eye[3], target[3], up[3], dir[3];
    float projection[16], view[16], view_projection[16];
    float far_distance, cutoff;
    // Deferred translucent world batches: one capacity for all three lists.
    int32_t* blend_list;
    int32_t* add_list;
    float* distance2;
    int32_t capacity;
    // Environment switches, read once when first needed.
    int32_t vista_list_read, vista_list;
    int32_t vista_noclip_read, vista_noclip;
    int32_t prop_failure_told;
    // The pass records.
    car_shadow player_shadow;
    car_environment environment;
    headlight_shadows head_shadows;
    road_reflections reflections;
    rhi_handle rain_buffer;
    walls_view_state walls_view;
    // Rain exposure cache.
    int32_t rain_tick_valid;
    int64_t rain_tick;
    const scene* rain_scene;
    float rain_eye[3];
    int32_t rain_exposed;
    float rain_lens;
    double rain_last_time;
    // Tyre-mark vertices of the frame.
    tm_vertex* mark_vertices;
    // The player's car of the frame and the wheel demo.
    draw_car_pose player_pose;
    int32_t player_pose_valid;
    float demo_phase, demo_spin, demo_steer;
    // Camera-facing basis of the sprite passes: right and up.
    float sprite_right[3], sprite_up[3];
};

// The fixed step's records in the run: the player's vehicle state between
// steps with what one step leaves for the next, and what the frame draws of
// the last two steps. The step and the frame around it (main_step.h) write
// them. Main thread only.
#pragma once
#include <cstdint>

#include "ai/ai.h"
#include "driver/main_ai.h"
#include "driver/main_camera.h"
#include "driver/main_present.h"
#include "physics/physics.h"

enum { SIM_CONTACTS = 8, SIM_STUCK_TICKS = 180, SIM_TRAFFIC_PERIOD = 30 };

// Replaces the step's inputs: the scripted drivers' place in the step.
typedef void (*sim_script_fn)(void* user, int32_t tick, float* throttle, float* steering, int32_t* handbrake);

// The player's vehicle state between steps beside the loop's position,
// velocity, heading and speed, and what one step leaves for the next.
struct sim_state {
    // Inputs of the step.
    float throttle;  // -1..1
    float steering;  // -1..1
    int32_t handbrake;
    float steer;  // smoothed steering
    int32_t boost;
    float boost_level;  // 0..1
    phys_surface surf_now;
    int32_t surf_id, surf_prev;  // 1 road, 2 terrain
    float slip;  // the model's sideways slip speed, metres per tick
    float lateral_accel;  // m/s^2
    float motion_fraction;
    int32_t gear;
    int32_t shifting;
    float shift_timer;
    float drive_factor;  // the drag race's gearbox, 1 otherwise
    int32_t drag;  // a drag race: set for the rest of the step
    float up[3];   // smoothed ground up, unit
    int32_t tick;  // step tick, reset by the race flow
    float landing_offset, landing_speed;
    float wheel_spin, wheel_spin_prev;  // radians
    int32_t skidding;
    int32_t simulated;  // the car is driven (every run but the static captures)
    // The step's start pose, walls and contacts.
    float start[4];  // x, y, z, heading
    wall_contact contacts[SIM_CONTACTS];
    int32_t contact_count;
    int32_t push_count;
    float wall_impact;  // the ride's wall response this step
    float car_depth;  // car-to-car penetration of the player this step
    // Ride statistics.
    float ride_max_dz;
    int32_t airborne_steps;
    float max_landing;
    // The AI of the step: the actor count of the last step, presence at the
    // step's start and the respawn counters seen then.
    int32_t actors_prev;
    uint8_t present[MAI_ACTORS];
    uint32_t respawns[MAI_ACTORS];
    gamecam_blocked_user blocked;
    // Scripted input (null: the controls alone).
    sim_script_fn script;
    void* script_user;
    float ride_height;  // the car's drawn ride height, the camera's eye height
    int32_t frame_steps;  // steps taken in the frame so far
};

// What the frame draws: the last two steps of the player and the AI and
// their blend, the staged body's pose and the camera.
struct frame_present {
    drive_presentation previous, current;  // the staged body after the last two steps
    drive_presentation blended;            // with its blended orientation and spins
    ai_car player_previous, player_current, player_render;
    ai_car ai_previous[MAI_ACTORS], ai_current[MAI_ACTORS], ai_render[MAI_ACTORS];
    float up[3];  // the presentation up vector
    float t;      // the frame fraction
    int32_t snap;
    int32_t started;   // a frame has captured the pose
    int32_t was_free;  // the free camera was on in the previous frame
    render_view view;
    render_view_output camera;
};

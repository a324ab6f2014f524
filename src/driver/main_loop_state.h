// The frame loop's record in the run: timing and steps, the pause, mouse
// look and the lamp keys, what the render camera left, the world's event
// layout and race flags, and the player's motion as the simulation step
// leaves it. The loop (main_loop.h) and the phases around it read and write
// it. Main thread only.
#pragma once
#include <cstdint>

#include "driver/main_debug.h"
#include "driver/main_heatmap.h"
#include "render/camera.h"

enum { RACE_COUNTDOWN = 0, RACE_RUNNING = 1, RACE_OVER = 2 };

struct loop_state {
    int32_t running;
    uint64_t last_counter;
    double frequency;  // counter ticks per second
    uint64_t frame_start;  // counter at the frame's start
    uint32_t frame_ms;     // SDL's millisecond tick at the frame's start
    double dt;             // seconds
    int32_t frame_drawn;   // the frame began on the device
    int32_t frame_width, frame_height;  // drawable size of the frame
    double accumulator;    // seconds, never below 0
    int32_t steps;
    float tick_estimate;
    int32_t paused;
    int32_t resumed;
    int32_t cursor_shown;  // saved when the pause menu opens
    int32_t look_drag;     // right button held for mouse look
    int32_t look_drag_back;  // the look-back flag when the drag began
    cam_mouse_look mouse_look;
    int32_t race_state;
    uint64_t frame_index;
    int32_t staged_model;  // the model of the last frame: 1 staged, 0 arcade, -1 before the first
    int32_t traffic;       // traffic count of this frame
    // Lamp keys read each frame for the car drawing.
    int32_t high_beam;
    int32_t flash;
    int32_t lamps_lit;
    // Written by the render camera each frame; the pump starts a mouse-look
    // drag only from a frame that used the game camera.
    int32_t game_camera_used;
    cam_pose_info camera_pose;
    cam_input camera_frame;
    float free_yaw, free_pitch;  // radians
    int32_t render_mode;  // world render mode: --rendermode, then F3 steps it
    // The world's event layout and race, free roam until a world exists.
    int32_t event_mode;
    int32_t event_row;
    int32_t race_active;
    int32_t race_mode;
    int32_t event_id;
    int32_t drift_event;
    int32_t race_actors;
    // Requests of the drag race's gearbox and lane change: +1, -1 or 0.
    int32_t drag_shift_request;
    int32_t drag_lane_request;
    char heat_key[DBG_HEAT_KEY_LEN];
    heat_tracker heat;
    // The player's motion as the simulation step leaves it.
    float player_position[3];
    float player_velocity[2];  // metres per tick
    float player_heading;      // radians
    float player_speed;        // metres per tick
};

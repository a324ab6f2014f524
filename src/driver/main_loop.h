// The frame loop: timing, the event pump with the keys, mouse, controller and
// window events the driver handles itself, the pause trigger, the fixed-step
// count, the player's model choice, the held lamp keys, the camera per frame,
// the frame's end and its pacing. Main thread only.
#pragma once
#include <SDL.h>

#include <cstdint>

#include "driver/main_debug.h"
#include "render/camera.h"

struct main_run;
struct controls_state;

enum { LOOP_MAX_STEPS = 8 };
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
    // The player's motion as the simulation step leaves it.
    float player_position[3];
    float player_velocity[2];  // metres per tick
    float player_heading;      // radians
    float player_speed;        // metres per tick
};

// Pure rules of the frame.

// Seconds since the last counter value; the difference is taken unsigned, so
// a counter that stepped back reads as a very long frame.
double loop_dt(uint64_t last, uint64_t now, double frequency);

// Steps of a frame; the accumulator keeps the remainder. A paused frame takes
// none and clears it; a one-step run takes exactly one; a dt that is not
// finite or not positive takes none and leaves it.
int loop_step_count(double* accumulator, double dt, int one_step, int paused);
float loop_tick_estimate(double dt, int one_step, int paused);
int32_t loop_traffic_count(int32_t wanted);
// Milliseconds to sleep until 1/60 s after start; 0 or below means no sleep
// (the frame overran).
int64_t loop_pacing_ms(uint64_t start, uint64_t now, uint64_t frequency);
// The lamp keys: L and J count only while the keyboard is free for the game
// and the key is bound to no control.
void loop_lamps(int keyboard_free, int l_held, int j_held, int beam_mode, int night_mode, int32_t* high_beam,
                int32_t* flash, int32_t* lit);
// 1 staged, 0 arcade.
int loop_model_choice(int staged_requested, int race_active, int race_mode);
// A key, Start button or joystick button that opens the pause menu.
int loop_is_pause_trigger(controls_state* cx, const SDL_Event* ev);

// The frame, in its order.
void loop_init(main_run* run);
void loop_frame_begin(main_run* run);
void loop_pump(main_run* run);
void loop_event(main_run* run, const SDL_Event* ev);
void loop_after_pump(main_run* run);
void loop_draw(main_run* run);
void loop_frame_end(main_run* run);
// Runs frames until the running flag is cleared.
void loop_run(main_run* run);

// The fixed simulation step of 1/60 s and the frame around it: the player's
// controls, vehicle model (arcade or staged), ground and surface, walls and
// rails, ride, up vector, skid, tyre marks, skid streaks and smoke, the AI
// with car-to-car contacts, race progress and props, the wheel spin and the
// camera tick; before the steps the pose capture and snap, after them the
// blend between the last two steps and the render camera. The step hands the
// player to the race flow's record and back, and captures the staged body's
// pose after every step. Its records are in main_step_state.h. Main thread
// only.
#pragma once
#include <cstdint>

#include "driver/main_present.h"
#include "physics/physics.h"

struct main_run;
struct ai_car;

// Before the loop: the step and presentation state from the start pose.
void sim_start(main_run* run);
// One fixed step.
void sim_step(main_run* run);
// The frame: the snap test, the frame's steps, the blend and the camera.
void sim_frame(main_run* run);
// The player now, in the AI's car layout.
void sim_player_car(main_run* run, ai_car* out);
// The loop's player into the race flow's record (body: the player in the
// AI's layout, its sizes, mass, ride and support), and its pose and motion
// back.
void race_loop_player_in(main_run* run, const ai_car* body);
void race_loop_player_out(main_run* run);

// The pose of the player's staged body (g_stage1); valid 0 without a
// dynamic Stage-5 body that has a pose.
drive_presentation drive_presentation_capture(void);
// End of a step: current becomes a new capture; with a valid previous pose
// the spins go on from the previous ones by this tick's increments, else
// the previous pose becomes the current one.
void drive_presentation_step_end(drive_presentation* previous, drive_presentation* current);
// The staged car's gear, the engine sound's target rpm and load, and whether
// a gear change is in progress.
void stage1_presentation(int32_t* gear, int32_t* shifting);

// Pure rules of the step, for tests.
int sim_boost(int active, int arcade, int nitrous_allowed, int held, float throttle, float speed);
void sim_surface_blend(phys_surface* now, int32_t surf_id);
// Sets *skidding and returns the skid effect level.
float sim_skid_level(float slip, float speed, int racing, int32_t* skidding);
float sim_lateral_accel(const float before[2], const float after[2], float heading);
// The body's wall band from the car's height, ride height and body box.
void sim_wall_band(float z, float ride_height, float box_z0, float box_z1, float* bottom, float* top);
int32_t sim_host_status(int race_state, int start_pending, int32_t race_mode, int race_active);

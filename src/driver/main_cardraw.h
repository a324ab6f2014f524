// Car drawing within the frame: the player's car (planar shadow, body parts
// by category with their materials, glass back to front, lamp flares, wheels
// and rims) and the AI racers and traffic cars (visual choice, ride height,
// wheel matrices, shadow, parts, tyres, glass, lamp flares), and the small
// rules they share: which visual an actor uses, whether a car is in view,
// how far a lowered body sits above the ground, how a wheel model is fitted,
// lamp variant gains and the material keys of lenses, trims and headlight
// emitters. Main thread only.
#pragma once
#include <cstdint>

#include "data/kz_car.h"
#include "data/kz_mesh.h"

struct draw_state;
struct draw_car;
struct draw_frame_input;
struct ride_state;

// Material keys of the car rules.
enum : uint32_t {
    CAR_KEY_TAIL_LENS = 0x05BC3A3Cu,
    CAR_KEY_SHARED_LENS = 0xF7FC7674u,
    CAR_KEY_EMITTER = 0x9C645529u,
    CAR_KEY_CHROME_A = 0x54949AFDu,
    CAR_KEY_CHROME_B = 0xFD102A92u,
};

// The visual (0..5) an actor slot draws with.
int32_t ai_actor_visual(int32_t actor, int32_t racers, int32_t opponents, int32_t event_race);
// The sphere around a car's box (car frame, x forward) at a position and
// heading; returns the radius, half the diagonal plus 1 m.
float car_view_sphere(const chassis_bounds* box, const float position[3], float heading, float centre[3]);
// 1 unless the sphere lies wholly outside one of the six planes of a
// column-major view-projection.
int sphere_in_view(const float mvp[16], const float centre[3], float radius);
// Lamp brightness of a lamp variant: 1.0 .. 1.2.
float light_variant_gain(int32_t variant);
// How far the body sits above the ground under its wheels for a requested
// drop, limited by the floor clearance.
float body_ride_height(float height, float clearance, float lowering);
// Scales a wheel matrix by the wheel's radius (columns 0 and 2) and width
// (column 1) factors; factors that are not finite and positive count as 1.
void wheel_visual_fit(const wheel_config* config, int32_t wheel, float m[16]);
// The four wheel matrices (steer for the front, spin about the axle, scale,
// right-hand wheels mirrored, fitted) and their hubs (no spin, no fit), in
// the car frame. ride gives the wheels' vertical offsets when not null.
void ai_wheel_matrices(const wheel_config* config, float scale, float spin, float steer, const ride_state* ride,
                       float wheels[4][16], float hubs[4][16]);
// 1 when the part is a tail-lamp lens.
int kz_car_tail_lens(const scene* sc, int32_t index);
int kz_car_dark_trim(uint32_t key);
int kz_car_metal_trim(uint32_t key);
// 1 when a LIGHT part glows as a headlamp.
int kz_headlight_emitter(const scene* sc, int32_t index);

// The car an actor draws with: its visual when loaded, else the player's.
const draw_car* cardraw_actor_car(const draw_frame_input* in, int32_t actor);

// The passes, in frame order. Each adds its draws to g_dbg.draw_calls.
// The player's shadow, body and parts, from the body matrix of the frame.
void cardraw_player(draw_state* ds, const draw_frame_input* in, const float body[16]);
// Every present and visible AI car with its shadow, parts, tyres and glass.
void cardraw_actors(draw_state* ds, const draw_frame_input* in);
// The player's glass, lamp flares and wheels, then the block reset.
void cardraw_player_finish(draw_state* ds, const draw_frame_input* in);
void cardraw_actor_flares(draw_state* ds, const draw_frame_input* in);

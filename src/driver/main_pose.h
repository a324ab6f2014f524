// Where the player's car starts: the spawn values before the car loads, the
// spawn choice once it is loaded (the nearest safe road in an open world,
// the nearest road vertex in a legacy world) and the pose just before the
// loop with the stance report, on the run's spawn record (main_spawn.h).
// Main thread only.
#pragma once
#include <cstdint>

#include "driver/main_car.h"
#include "driver/main_spawn.h"

// The spawn before the car loads: the spawn support's point, height and
// heading in degrees in an open world, else the run's start point with
// heading 0. heading_given tells whether the heading came from --heading.
void spawn_initial(car_spawn* spawn, int open_world, float x, float y, float z, int heading_given,
                   float heading_deg, int explicit_point);
// The footprint the safe-road search uses: half the body's length and width,
// 2.2 and 0.9 when below 0.5.
void car_footprint(const player_car* car, float* half_length, float* half_width);
// The spawn choice after the car is loaded, with its lines.
void spawn_choice(car_spawn* spawn, const car_world* world, const player_car* car);
// The pose before the loop: the spawn with no speed, then the stance line.
// pos gets x, y, z; velocity and speed are zeroed.
void pose_before_loop(const car_spawn* spawn, const player_car* car, float pos[3], float* heading, float* speed,
                      float velocity[2]);

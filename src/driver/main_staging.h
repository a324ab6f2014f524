// The player car inside the program: its start-up steps (bring-up with the
// spawn choice, the AI around that spawn, rims, the pose before the loop), its per-frame requests (car
// switch, vinyls, kits and parts, rims, the mesh inspector, the F6 and K
// keys) and its shutdown. Main thread only.
#pragma once
#include <SDL.h>

#include "driver/main_car.h"

struct main_run;

// What the car's placement and clearance may ask of the run's world.
car_world car_world_of(main_run* run);

// Start-up steps: MAIN_NEXT or the exit status.
int car_startup(main_run* run);
// The AI around the spawn the car chose: lists, visuals, road network,
// race-AI settings, traffic cars, and the loop racers or free-roam traffic;
// a legacy circuit or the traffic follower may move that spawn.
int car_startup_ai(main_run* run);
int car_startup_rims(main_run* run);
int car_startup_pose(main_run* run);

// In the frame: the requests before streaming, those after the developer
// UI has run, the request taken at the frame's end, and the keys (1 when
// the key was the car's).
void car_frame_requests(main_run* run);
void car_frame_after_ui(main_run* run);
void car_frame_end(main_run* run);
int car_key(main_run* run, const SDL_Event* ev);

void car_shutdown(main_run* run);

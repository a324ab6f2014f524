// The frame input of the drawing, gathered from what the loop, the camera,
// the step, the car staging, the AI and the world left for this frame.
#pragma once

struct main_run;
struct draw_frame_input;
struct draw_car;
struct player_car;
struct rim_set;
struct draw_rims;

// The player's car (or one loaded like it) as the drawing sees it.
void frame_car_view(const player_car* car, draw_car* out);
// The player's rim set as the drawing sees it.
void rims_view(const rim_set* rims, draw_rims* out);

void frame_input_fill(main_run* run, draw_frame_input* in);
// What the drawing leaves for the rest of the frame (the wheels' transforms).
void frame_after_draw(main_run* run);

// The frame input of the drawing, gathered from what the loop, the camera,
// the step, the car staging, the AI and the world left for this frame.
#pragma once

struct main_run;
struct draw_frame_input;

void frame_input_fill(main_run* run, draw_frame_input* in);
// What the drawing leaves for the rest of the frame (the wheels' transforms).
void frame_after_draw(main_run* run);

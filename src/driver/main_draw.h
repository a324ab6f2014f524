// The frame's drawing: every pass of a frame in its fixed order, from the
// frame begin and the clear to the screen effects, through the scene renderer
// and the rendering interface. The loop hands one frame input record (what
// the camera, the step, the car staging, the AI and the world left for this
// frame) and the drawing keeps its own state for the run (the scene program,
// the deferred translucent lists, the pass records, the rain exposure cache);
// both records are in main_draw_state.h. Main thread only.
#pragma once
#include <cstdint>

#include "driver/main_draw_state.h"

struct draw_stats;

// The scene program and the pipeline sets; 1 when the program exists.
int draw_start(draw_state* ds);
// Releases the deferred lists and the pass records (before the device goes).
void draw_shutdown(draw_state* ds);

// Draws the frame: begins it on the device, then every pass. 0 when the
// frame could not begin (nothing drawn), else 1. stats gets the frame's
// numbers for the capture reports.
int draw_frame(draw_state* ds, const draw_frame_input* in, draw_stats* stats);

// Pure rules of the frame.
// The far distance: from the fog when it is denser than 0.00001, else the
// camera's own (fallback).
float draw_far_distance(float fog_density, float fallback);
// The world cutoff of a tier for a far distance and fog.
float draw_cutoff(int32_t tier, float far_distance, float fog_density);
// Squared horizontal distance from a point to a box (0 inside).
float draw_box_distance2_xy(const float p[3], const float lo[3], const float hi[3]);
// Squared 3D distance from a point to a box (0 inside).
float draw_box_distance2(const float p[3], const float lo[3], const float hi[3]);
// Insertion sort of batch indices by squared distance, farthest first; equal
// distances keep the lower index first.
void draw_sort_far_first(int32_t* items, int32_t count, const float* distance2);

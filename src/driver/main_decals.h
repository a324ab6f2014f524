// Ground decals and screen effects of the frame: blob shadows and neon
// underglow under the cars, tyre marks and the driver's skid streaks, the
// nitrous vignette and tyre smoke, the city's district lamps and glow
// meshes, screen-space road reflections, and lens rain with its cached
// sky-exposure test. Main thread only.
#pragma once
#include <cstdint>

struct draw_state;
struct draw_frame_input;
struct draw_stats;

// Blob shadows, neon underglow, tyre marks and skid streaks (before the cars).
void decals_ground(draw_state* ds, const draw_frame_input* in);
// Nitrous vignette, smoke, district lights, glows, road reflections and rain
// (after the cars).
void decals_screen(draw_state* ds, const draw_frame_input* in, draw_stats* stats);
// The rain lens: eases toward the sky exposure, 1 - e^(-3 dt) of the way
// with dt = the frame's time step cut to 0..0.1 s. Updates last_time.
float decals_rain_lens(float lens, int exposed, double time, double* last_time);
// 1 when the exposure must be tested again: another quarter-second tick,
// another scene, or the eye moved more than 4 m (summed per axis).
int decals_rain_retest(const draw_state* ds, int64_t tick, const void* scene_ptr, const float eye[3]);

// The frame loop: timing, the event pump with the keys, mouse, controller and
// window events the driver handles itself, the pause trigger, the fixed-step
// count, the player's model choice, the held lamp keys, the camera per frame,
// the frame's end and its pacing. Its record is loop_state
// (main_loop_state.h). Main thread only.
#pragma once
#include <SDL.h>

#include <cstdint>

struct main_run;
struct controls_state;

enum { LOOP_MAX_STEPS = 8 };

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

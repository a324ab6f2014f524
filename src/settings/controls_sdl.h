// The input device layer: the controls record g_cx, the game controllers it
// opens at start-up, and the per-frame control queries of the driver and the
// menus (throttle, brake, steering, held actions, joystick edges).
#pragma once
#include <SDL.h>

#include <cstdint>

#include "settings/controls_bind.h"
#include "settings/controls_state.h"
#include "settings/settings.h"

struct control_names {
    void* user;
    const char* (*key_name)(void* user, int scancode);
    const char* (*axis_name)(void* user, int pad, uint64_t binding);
};

extern controls_state g_cx;

// Zeroes the key slots and pad records and fills the default key slots.
void cb_bindings_defaults(controls_state* cx);

int32_t cx_init(controls_state* cx);
void cx_shutdown(controls_state* cx);
int32_t cx_save(controls_state* cx);
void cx_platform(controls_state* cx, control_names* out);
void cx_sample(controls_state* cx, int pad, pad_sample* out);
int32_t cx_action_down(controls_state* cx, const uint8_t* key_state, int action);
uint32_t cx_joy_edges(controls_state* cx, const SDL_Event* ev);
int32_t cx_key_is(controls_state* cx, int scancode, int action);
int32_t cx_key_bound(controls_state* cx, int scancode);
int32_t cx_joy_button_is(controls_state* cx, SDL_JoystickID instance, int button, int action);
float cx_throttle(controls_state* cx, const uint8_t* key_state);
float cx_steer(controls_state* cx, const uint8_t* key_state);

// The controls record: key slots, the pads with their mappings and open
// devices, and the save profile holding the pad bindings. Apart from the
// device layer so that the binding store can read it without that layer.
#pragma once
#include <SDL.h>

#include <cstdint>

#include "settings/controls_bind.h"
#include "settings/settings.h"

struct controls_state {
    key_slot keys[CB_KEY_SLOTS];
    pad_record pads[5];
    SDL_Joystick* joysticks[5];
    SDL_GameController* controllers[5];
    save_profile* profile;  // owned; holds the pad bindings
    char profile_root[512];
    int32_t root_ok;
    int32_t profile_writable;  // 0: an existing profile could not be read
    uint8_t hat_state[5][4];
    int32_t initialised;
};

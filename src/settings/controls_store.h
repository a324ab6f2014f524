// Binding persistence: the keyboard slots as the "ControlsKeyboard" text of
// the INI settings store, and each pad's mapping as a pad block of the save
// profile, matched by the pad's GUID.
#pragma once
#include <cstdint>

#include "settings/settings.h"

struct controls_state;

int32_t cs_kb_save(settings_store* s, const controls_state* cx);
int32_t cs_kb_load(settings_store* s, controls_state* cx);
void cs_pads_store(save_profile* p, const controls_state* cx);
int32_t cs_pads_load(save_profile* p, controls_state* cx);

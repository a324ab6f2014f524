// The run's pause menu and the records it edits: built on the first pause,
// kept until shutdown.
#pragma once
#include <cstdint>

#include "settings/settings.h"

struct pause_menu;

struct pause_host {
    pause_menu* menu;
    gfx_settings gfx;
    gfx_caps caps;
    settings_store store;
    int32_t store_open;
};

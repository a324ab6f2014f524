// The player HUD's record in the run: the HUD object, its settings, the
// race clock, the frame's input with the last frame's copy and the driver
// memory the input points into, and what the HUD hand-off keeps between
// frames. Main thread only.
#pragma once
#include <cstdint>

#include "driver/main_hud.h"
#include "hud/hud.h"
#include "hud/hud_frame.h"
#include "hud/hud_race.h"

struct hud_run {
    hud_state* hud = nullptr;  // null until hud_init succeeds
    hud_settings settings = {};
    race_clock clock = {};
    hud_frame_input input = {};
    hud_frame_input last = {};  // the record handed over in the last frame
    hud_fill_buffers buffers = {};
    int32_t gps_route[HUD_GPS_NODES] = {};
    int32_t shown = 0;  // this frame's HUD-shown flag
    int32_t last_district = -2;  // -2 before the first frame
    char district[24] = {};
    float preview_level = 0.75f;
    double preview_clock = 0;  // clock_ms of the last preview frame, 0 before
    int32_t nos_was_on = 0;
    int32_t dest_pending = 0;  // --hud-dest waits for the HUD object
    int32_t draws = 0;  // the HUD's draw calls of this frame
};

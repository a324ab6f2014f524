// The driver's side of the package HUD: the settings the options give it,
// the frame input it is handed, the GPS guidance and the NOS preview worked
// out from plain values, and the driver's own race texts. Nothing here
// draws or keeps state; main_hud_frame.h runs them in the frame.
#pragma once
#include <cstdint>

#include "hud/hud_frame.h"

struct ai_car;
struct hud_settings;
struct manual_gearbox;
struct race_record;
struct run_hud;
struct vehicle_source;

enum {
    HUD_GPS_NODES = 8192,
    HUD_OPPONENTS = 5,
    HUD_GATES = 40,
    RACE_TEXT_LINES = 2,
};

// The shift-light rpm from the staged drivetrain's redline: 0 for a value
// that is not finite or not positive, the value itself up to 1000, else
// 500 below it.
float hud_host_shift_rpm(float redline_rpm);

// The HUD's settings from its defaults and the run's --hud options.
void hud_settings_from_options(const run_hud* opt, hud_settings* out);

// What one frame's fill reads. Pointers may be null with their count 0.
struct hud_fill_in {
    // Options.
    int32_t skin;
    int32_t mph;
    int32_t preview;
    const char* fitted;  // --hud-fitted, or null
    // The player.
    float x, y, heading;
    float speed;  // forward, metres per tick
    float engine_rpm;
    int32_t gear;  // presentation gear
    int32_t shifting;
    int32_t nos_active;
    int32_t nos_allowed;  // nitrous allowed in this event
    int32_t arcade;       // the arcade model drives the car
    int32_t staged;       // the staged drivetrain drives the car
    float staged_redline, staged_max_rpm;
    const vehicle_source* source;  // the car's tuning, valid only with source_valid
    int32_t source_valid;
    const manual_gearbox* gearbox;  // the player's drag gearbox
    // The race.
    int32_t event_race;  // an event race is armed
    int32_t event_mode;  // its race mode
    const race_record* record;  // the player's race record (needed in an event race)
    int32_t circuit;  // the selected event's circuit flag, 1 without a valid row
    int32_t race_actors;
    int32_t race_state;  // 0 countdown, 1 racing or free roam, 2 over
    int32_t start_pending;
    int32_t countdown_ticks;
    int32_t race_field, race_position;  // the standings; field 0 without them
    double race_time;
    int32_t loop_laps, loop_node;
    const float* course;  // the AI course, x, y pairs
    int32_t course_count;
    const ai_car* actors;
    int32_t actor_count;
    // The world and the GPS.
    const float* nav_nodes;  // x, y pairs
    int32_t nav_node_count;
    const int32_t* gps_route;
    int32_t gps_route_nodes;
    double clock_ms;
    // The preview's NOS level this frame.
    float preview_level;
};

// The driver memory the record points into; it must outlive the record's
// use by hud_draw.
struct hud_fill_buffers {
    float opponents[HUD_OPPONENTS][2];
    float gates[HUD_GATES][2];
};

// The whole frame record from the frame's values. Returns 1 when the GPS
// destination was reached this frame (the caller then drops the route).
int hud_fill_frame(const hud_fill_in* in, hud_fill_buffers* buffers, hud_frame_input* out);

// GPS guidance along a route of navigation node indices: sets gps_on, the
// bearing, the destination and the remaining length of out. Returns 1 when
// the destination lies within 25 m of the player.
int hud_gps_guidance(const float* nav_nodes, int32_t node_count, const int32_t* route, int32_t route_nodes, float x,
                     float y, hud_frame_input* out);

// The preview's NOS level after a frame: drains while the nitrous action is
// held, refills otherwise. *clock is the last frame's clock_ms (0 before the
// first) and becomes this one's.
float hud_preview_nos(float level, double* clock, double clock_ms, int held);

// One of the driver's race texts, centred at y in overlay coordinates.
struct race_text_line {
    char text[24];
    float rgb[3];
    float cell_w, cell_h;
    float y;
};
// The race texts now: the countdown digit, "GO", "FINISH" with the result.
// racing_ticks counts the steps since racing began. Returns the count.
int race_text_lines(int32_t race_state, int32_t countdown_ticks, int32_t racing_ticks, int32_t race_actors,
                   int32_t failure_kind, int32_t position, int32_t actor_count, race_text_line out[RACE_TEXT_LINES]);

// The developer overlay's bar order: entry indices by score, highest first,
// equal scores in entry order.
void hud_overlay_order(const int32_t* scores, int32_t count, int32_t* order);

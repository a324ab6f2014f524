// The per-frame input of the HUD: the driver clears and fills it every frame
// before hud_draw; the HUD only reads it.
#pragma once
#include <cstdint>

struct hud_frame_input {
    int32_t skin;              // 0 to 10
    int32_t map_off;           // 1 hides the package minimap
    int32_t gauges_off;        // 1 hides every gauge part
    int32_t show_bank;         // 1 when no race runs (also in the preview)
    int32_t bank_off;          // 1 hides the bank panel
    int32_t map_rotation_set;
    double map_rotation;       // radians
    double map_range_m;        // 0 means 500 m
    float speed_kmh;
    int32_t mph;
    float rpm;
    float redline_rpm;
    float max_rpm;
    int32_t gear;              // -1 reverse, 0 neutral, 1 and up forward
    int32_t nos_active;
    uint8_t heat_meter_on;     // rpm and gear are valid
    uint8_t nos_fitted;
    uint8_t turbo_fitted;
    uint8_t nos_level_set;
    uint8_t cash_set;
    float nos_level;           // 0 to 1
    int32_t cash;
    float car_x, car_y;
    float heading;             // radians
    int32_t race_mode;
    float drift_total;
    float drift_pending;
    float heat;                // drag over-rev meter, 0 to 1
    int32_t over_redline;
    int32_t engine_blown;
    int32_t race_active;
    int32_t circuit;           // a lap race
    int32_t lap;               // at least 1
    int32_t laps;              // at least 1
    float progress;            // 0 to 1
    int32_t position;          // 1 first
    int32_t racers;
    int32_t phase;             // 1 countdown, 2 started, 3 finished, 4 over
    uint8_t race_info_valid;
    double race_time;          // seconds
    double countdown_s;        // seconds left
    float slip_deg;
    const float (*route)[2];   // route_count (x, y) points
    int32_t route_count;
    float baseline_map_range;  // metres; 0 gives the baseline's own range
    const float (*nav_nodes)[2];  // the driver's; the HUD does not read them
    int32_t nav_node_count;
    const float (*opponents_xy)[2];
    int32_t opponent_count;
    int32_t route_is_circuit;
    int32_t next_marker;       // route point of the start line, -1 none
    int32_t gps_on;
    float gps_dest_x, gps_dest_y;
    float gps_bearing;         // radians
    float gps_distance_m;
    int32_t preview_widgets;
    uint8_t redline_on;
    uint8_t shift_light_on;
    float shift_rpm;
    uint8_t shifting;
    double clock_ms;
    uint8_t shift_mode;        // 2 automatic or staged, 1 the manual drag gearbox
};

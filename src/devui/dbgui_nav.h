// The "Navigation & Races" tab's rules: the map's view and projection, the
// joining of road edges into polylines, the heat colours and the opponent
// set-ups that match an event.
#pragma once
#include <cstdint>

#include "devui/dbg_state.h"

struct race_ai_config;
struct race_event;

enum { NAV_ROAD_POINTS = 4095, NAV_GPS_POINTS = 8191 };

// RGBA as the library packs it (red in the lowest byte).
uint32_t heat_colour(float value);

struct nav_view {
    float origin_x, origin_y, span;
    float left, top, size;  // the map square on screen
};

// The map square's side for the available room.
float nav_map_size(float avail_w, float avail_h, int heat_layer_on);
// The view of a map square at (left, top) of that side.
nav_view nav_map_view(const dbg_state* dbg, float left, float top, float size);
void nav_to_screen(const nav_view* v, float x, float y, float out[2]);
void nav_to_world(const nav_view* v, float sx, float sy, float out[2]);

// One joined road: edges [first, first + count) of the record's edge list,
// drawn from the first edge's start node; district -1 is none.
struct nav_road {
    int32_t first, count;
    int32_t district;
};
// Joins the edges in order; an edge whose nodes lie outside the node table
// is skipped. Fills at most max roads; their number.
int nav_join_roads(const dbg_state* dbg, nav_road* out, int max);

// An opponent set-up matches an event by its racer count (5 for mode 6,
// else 3) and one of its four event ids.
int nav_setup_matches(const race_ai_config* setup, const race_event* event);
// The set-up combo's preview for the selected event.
const char* nav_setup_preview(const dbg_state* dbg);
const char* nav_race_name(int32_t mode);

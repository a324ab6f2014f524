// What the package HUD needs for races: the package of each layout and its
// search in a data file (plain and prefixed, possibly compressed package
// chunks), the race clock the driver steps with the simulation, the texts
// of the race-text roles and the drag tachometer's needle turn.
#pragma once
#include <cstdint>

#include "hud/hud_asset.h"
#include "hud/hud_frame.h"

// Package choices.
enum {
    HUD_RACE_SINGLE = 1,
    HUD_RACE_DRAG = 3,
    HUD_RACE_DRIFT = 4,
    HUD_RACE_SHORT_TRACK = 5,
};

// Race modes the texts tell apart.
enum { HUD_RACE_MODE_DRAG = 3, HUD_RACE_MODE_DRIFT = 4 };

// Package chunks and the limits of their unwrapping.
enum : uint32_t {
    HUD_RACE_CHUNK_PLAIN = 0x00030203u,
    HUD_RACE_CHUNK_PREFIXED = 0x00030210u,  // a u32 prefix, then a package, maybe compressed
    HUD_RACE_CONTAINER_BIT = 0x80000000u,
};
enum {
    HUD_RACE_PREFIX = 4,
    HUD_RACE_PACKAGE_MIN = 8,
    HUD_RACE_PACKAGE_MAX = 0x400000,
    HUD_RACE_CODEC_ERR = 128,
    // HUFF header: flag byte, and the big-endian 24-bit sizes it selects.
    HUD_RACE_HUFF_FLAGS = 16,
    HUD_RACE_HUFF_SIZE = 18,
    HUD_RACE_HUFF_SIZE_ALT = 21,
    HUD_RACE_TEXT = 64,  // least size of a text buffer
};

enum race_text_role {
    RACE_TEXT_POSITION = 0,
    RACE_TEXT_SUFFIX = 1,
    RACE_TEXT_RACERS = 2,
    RACE_TEXT_LAP_LABEL = 3,
    RACE_TEXT_LAP_VALUE = 4,
    RACE_TEXT_LAPS = 5,
    RACE_TEXT_TIME_LABEL = 6,
    RACE_TEXT_TIME = 7,
    RACE_TEXT_STATUS = 8,
    RACE_TEXT_DRIFT_POINTS = 9,
    RACE_TEXT_DRIFT_SCORE = 10,
    RACE_TEXT_TOTAL_LABEL = 11,
    RACE_TEXT_DRIFT_ANGLE = 12,
    RACE_TEXT_ROLES = 13,
};

// Owned by the driver; phases 0 before the start, 1 running, 2 finished.
struct race_clock {
    int32_t race_id;
    int32_t last_phase;
    int32_t valid;
    double elapsed;  // seconds
};

// The state of one package search.
struct hud_race_search {
    const char* wanted;
    hud_package package;  // the package found so far
    int32_t found;
    int32_t failed;
};

// "HUD_Drift.vrn", "HUD_Short_Track.vrn", "HUD_Drag.vrn" or "HUD_SingleRace.vrn".
const char* hud_race_package(int choice);
// 1 when exactly one package of that name is in the file, read into out
// (freed with ha_free); else 0 with out cleared.
int hud_race_package_read(const uint8_t* data, uint64_t size, const char* name, hud_package* out);
// The search's chunk visitor (user: a hud_race_search).
int package_chunk(const uint8_t* data, uint32_t id, int32_t start, int32_t end, void* state);

// Name hash of the object showing a role in the choice's package; 0 for an
// unknown role.
uint32_t hud_race_field_key(int choice, int role);
// 1 when out (HUD_RACE_TEXT bytes at least) holds a non-empty text.
int hud_race_text(const hud_frame_input* input, int role, char* out);
// "mm:ss.hh", or "hh:mm:ss.hh" from one hour on; 0 with out empty for a
// value out of range.
int hud_race_time(double seconds, char* out);
// One simulation step of the clock; returns it (null for null).
race_clock* hud_race_clock_step(race_clock* clock, int32_t race_id, int32_t phase, double dt);
// The turn (radians) added to the needle's authored one at that rpm.
float hud_race_drag_angle(const hud_package_object* needle, float rpm);
// A world point as a canvas point of the minimap view; 1, or 0 when the
// view or the point does not give one.
int hud_race_map_point(const hud_map_view* view, double world_x, double world_y, double* out_x, double* out_y);

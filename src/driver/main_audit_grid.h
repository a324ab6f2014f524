// The start-grid audit: the start markers of one event read from the track's
// marker file, each with the ground under it, and the armed race's gates.
// Main thread only.
#pragma once
#include <cstdint>

#include "data/kz_mesh.h"
#include "world/world.h"

struct main_run;

// The audit frames the marker leaf 8 bytes earlier than the world's grid
// reader: an 8-byte head, then 48-byte records whose first 8 bytes (the
// direction) lie in front of the world's record.
enum {
    GA_MARKER_HEAD = (int)WORLD_MARKER_HEAD - 8,
    GA_MARKER_DIR = 0,                              // f32 x, y
    GA_MARKER_POS = (int)WORLD_MARKER_X + 8,        // f32 x, y
    GA_MARKER_Z = (int)WORLD_MARKER_X + 16,         // f32
    GA_MARKER_EVENT = (int)WORLD_MARKER_EVENT + 8,  // u32
    GA_MARKER_SIZE = (int)WORLD_MARKER_SIZE,
    GA_MAX_SLOTS = 4096,
};

struct ga_slot {
    float dir[2];
    float x, y, z;
};

// The records of the event in every 0x34146 leaf (at most 4) of a marker
// file, in order, at most max. Returns the count.
int32_t ga_read_markers(const uint8_t* data, int32_t size, int32_t event, ga_slot* out, int32_t max);
// The report over a read file (null data: the file could not be read).
void grid_audit(const scene* sc, const uint8_t* data, int32_t size, int32_t event, const char* path,
                const race_record* race);

int audit_grid_step(main_run* run);

// The driver's reader of a region bundle's meshes for its audit and report
// modes: the world walker's rules without a vista, collision or textures,
// with its own object counters and the ROAD/TERRAIN emission census.
#pragma once
#include <cstdint>

#include "world/world.h"

enum { KZ_CENSUS_CLASSES = 5, KZ_CENSUS_ROWS = 16, KZ_CENSUS_ROW_KEYS = 16 };

// Labels of the census classes, as the driver prints them.
extern const char* const kz_census_labels[KZ_CENSUS_CLASSES];

// One object of a census class.
struct kz_census_row {
    char name[32];
    int32_t category;
    int32_t slot_count;
    int32_t records;
    int32_t pairs;
    int32_t triangles;
    uint32_t fallback_key;
    uint32_t first_slot_key;
    float x_min, x_max, y_min, y_max, z_min, z_max;  // first vertex leaf after the matrix
    int32_t submesh_offset, submesh_size;            // first submesh leaf, -1 and 0 without one
    int32_t index_offset, index_size;                // first index leaf
    int32_t index_count;                             // of that leaf, after its filler
    uint32_t slot_keys[KZ_CENSUS_ROW_KEYS];
};

struct kz_census_class {
    int64_t objects, indices, triangles;
    int64_t risk_objects, risk_triangles;  // several slots, and a fallback key other than the first
    int32_t row_count;
};

struct kz_census_totals {
    kz_census_class cls[KZ_CENSUS_CLASSES];
    int64_t bad_slot_range, bad_slot_empty;
    int64_t ranges_resolved, ranges_fallback;  // emitted submesh ranges by the key they took
};

// The census switch (set by the driver) and what the census has gathered.
extern int kz_m102;
extern kz_census_totals kz_m102_totals;
extern kz_census_row kz_m102_s[KZ_CENSUS_CLASSES][KZ_CENSUS_ROWS];
// Every census row in walk order, whatever its class (the tables above keep
// the first few of each); row_class holds each row's class. Grown as the
// walk goes; a row that cannot be stored is dropped.
extern kz_census_row* kz_m102_rows;
extern int32_t* kz_m102_row_class;
extern int32_t kz_m102_row_count;
// Clears the totals and the tables and frees the row list.
void kz_m102_reset(void);

// Appends the bundle's meshes to sc with the key set standing for the keys
// the world would know.
void kz_walk_meshes(const uint8_t* bundle, int32_t start, int32_t end, scene* sc, const uint32_t* keys,
                    uint32_t key_count);
// This reader's object counters so far (separate from the world's).
kz_walk_counts kz_audit_counts(void);

// The bundle census: where the race-venue geometry of each world bundle lies
// against the rest of the world. Also the raw bundle reader the coverage
// reports share.
#pragma once
#include <cstdint>

#include "driver/main_audit_geom.h"

enum { BC_MAX_BUNDLES = 16 };

// Reads the world bundles of data_dir's TRACKS folder raw (no dedup, no
// textures) into entries, in listing order; an unreadable one prints
// "<mode>: cannot read <path>" to stderr and is left out. The count read.
int32_t bc_read_bundles(const char* data_dir, const char* mode, bc_entry entries[BC_MAX_BUNDLES]);
// Fills one entry from a bundle buffer (the buffer may be freed afterwards).
void bc_entry_from(bc_entry* entry, const char* name, const uint8_t* data, int32_t size);
void bc_entries_free(bc_entry* entries, int32_t count);

// A mesh's name as a C string (its 32-byte field).
void bc_mesh_name(const scene_mesh* m, char out[33]);

// The census over entries already read; prints everything but the
// MILESTONE line.
void bc_census_print(const bc_entry* entries, int32_t count);
// --bundle-census: the exit status (0).
int bundle_census(const char* data_dir);

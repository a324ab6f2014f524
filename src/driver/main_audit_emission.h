// The ROAD/TERRAIN emission census of the first region's re-walk and the
// layout search over each census object's submesh leaf. Pure reports over
// the census tables of world/kz_audit_mesh.h; main thread only.
#pragma once
#include <cstdint>

struct neighborhood;
struct kz_census_row;

enum {
    EM_REWALK_KEYS = 16384,  // region keys, then LOC4DYNTEX's, then the master pack's
    EM_PRINTED_ROWS = 16,
    // The submesh leaf as the layout search reads it: 60-byte records whose
    // fields count from 12 bytes into the record.
    EM_B02_RECORD = 60,
    EM_B02_FIELDS = 12,
    EM_B02_COUNT = 0,
    EM_B02_MAT = 16,
    EM_B02_START = 40,
    EM_B02_SEARCH_BYTES = 256,  // largest stride the field search tries
    EM_B02_SEARCH_RECORDS = 256,
    EM_B02_HITS_PRINTED = 6,
};

// The first region that has bundle data, or -1.
int32_t em_first_region(const neighborhood* nb);

// Clears the census, walks the first region again under the census switch
// with its full key set (the meshes freed at once) and leaves the switch as
// it was. 0 when there is no region with data.
int em_census_rewalk(const neighborhood* nb);

// The census tables as gathered.
void em_census_print(const char* track);

// The layout search of every census row in walk order; name selects the
// verbose objects ("*" all). bundle is the bundle the rows were read from.
void em_b02_probe(const uint8_t* bundle, int64_t bundle_size, const char* name, const char* track);

// One row of the search (verbose or compact), for the probe and its fuzzing.
void em_b02_object(const uint8_t* bundle, int64_t bundle_size, const kz_census_row* row, int verbose);

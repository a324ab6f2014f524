// The object census (the model objects over a horizontal extent, with the
// verdict the world's vista rules give them) and the transform audit (how
// one bundle's objects store their placement matrices).
#pragma once
#include <cstdint>

#define VC_DEFAULT_THRESHOLD 3000.0f

// Walks the chunks in [pos, end), counting every model object in objects
// and printing a line for each whose extent reaches threshold (counted in
// over); walks into containers.
void kz_census_walk(const uint8_t* data, int32_t pos, int32_t end, const char* region, float threshold,
                    int32_t* objects, int32_t* over);

// The transform audit's counters, in their fixed order.
struct ta_stats {
    int32_t quota[3];  // TERRAIN, BUILDING, PROP/WALL/STRUCT samples still to show
    int32_t objects;
    int32_t with_matrix;
    int32_t header_leaves[5];  // 0, 1, 2, 3, 4 or more per object
    int32_t nested;
    int32_t class_objects[8];
    int32_t class_matrix[8];
    int32_t rotated;
    int32_t translated;
    int32_t identity;
    float max_det;
};
void ta_stats_init(ta_stats* s);
// The walk under the audit: counts every model object and prints the
// detailed samples.
void kz_audit_meshes(const uint8_t* data, int32_t pos, int32_t end, ta_stats* stats);
// The whole audit of one bundle.
void kz_transform_audit(const uint8_t* data, int32_t length, const char* name);

// --vista-census [D] and --transform-audit B: the exit status.
int vista_census(const char* data_dir, float threshold);
int transform_audit(const char* data_dir, const char* bundle);

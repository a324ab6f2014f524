// Small pure geometry and naming helpers shared by the report modes and the
// frame's vista test. They keep no state (but for bc_surface's hit buffer)
// and print nothing.
#pragma once
#include <cstddef>
#include <cstdint>

#include "data/kz_mesh.h"

// The corners of the triangle whose indices start at t, when the mesh has its
// arrays and all three indices lie inside it; else 0.
int audit_whole_tri(const scene_mesh* m, int32_t t, const float* c[3]);

// Squared distance from p to the closest point of triangle abc (the closest
// point found by the triangle's Voronoi regions). A triangle whose edge cross
// product is zero (coinciding or collinear corners) measures to the nearest
// of its edges instead, so the result is never 0/0.
float pt_tri_d2(const float p[3], const float a[3], const float b[3], const float c[3]);

// Squared 2D distance from (px, py) to segment a-b; the closest point goes to
// out_x, out_y. A segment shorter than 1e-9 m squared is its first endpoint.
float seg_d2_m112(float px, float py, float ax, float ay, float bx, float by, float* out_x, float* out_y);

// "ROAD", "TERRAIN", "SKY", "GLOW", else "OTHER".
const char* bc_cat(int32_t category);
// A scenery class byte's name; "?" above 7.
const char* bc_class_name(int32_t scene_class);

// Box text sizes: the reports' lines and the bundle census summary.
enum { BC_BOX_TEXT = 64, BC_BOX_TEXT_WIDE = 80 };
// A mesh's box {min x, max x, min y, max y, min z, max z} as the reports
// print it, into out of size n.
void bc_box_text(const float box[6], char* out, size_t n);

// One bundle of a census.
struct bc_entry {
    char name[64];  // file name without ".BUN"
    scene sc;       // kz_walk_meshes's meshes, not deduplicated
    float* bounds;  // per mesh {min x, min y, max x, max y}; owned
};

// Allocates and fills the entry's bounds (also stored in entry->bounds; the
// old array is freed). A mesh without vertices gets an empty box. Null when
// the allocation fails or the entry has no meshes.
float* bc_bounds(bc_entry* entry);

enum { BC_SURFACE_HITS = 4096 };
#define BC_NONE 1e30f
// Height of the entry's covering triangle of kind (0 road, 1 terrain) at
// (x, y) nearest to z_ref (the lower one on a tie); BC_NONE when none. Uses
// a static hit buffer: main thread only.
float bc_surface(const bc_entry* entry, int32_t kind, float x, float y, float z_ref);

// One probe of the ground coverage census.
struct gc_sample {
    int32_t src_bundle;
    int32_t src_mesh;
    int32_t other_bundle;
    int32_t other_mesh;
    float src_z;    // source centroid height
    float other_z;  // covering height in the other bundle
    float dz;       // |src_z - other_z|
};

// qsort orders: floats ascending; samples by dz descending.
int gc_cmp_f(const void* a, const void* b);
int gc_cmp_dz(const void* a, const void* b);

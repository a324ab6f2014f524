// The static spawn search: the safe road point nearest the city's dense
// build-up centre that the static captures put the car on, its seed from the
// pose kinds, and the two reports on it (the search's own judgement and the
// surface stack around a point). Main thread only.
#pragma once
#include <cstdint>

#include "data/kz_mesh.h"
#include "driver/main_spawn.h"

struct main_run;

enum { SPS_MAX_CANDIDATES = 65536, SPS_SURFACE_HITS = 4096 };

// What the search looks at: the world's meshes with their boxes, the wall
// obstacles and an optional index over the meshes (null: full scans).
struct sps_world {
    const scene* sc;
    const float* bounds;
    const float* wall_boxes;
    int32_t wall_count;
    const ss_index* ix;
};

struct sps_result {
    float centre[2];
    int32_t candidates, tested;
    int32_t rejected_road, rejected_wall, rejected_rail, rejected_headroom, rejected_patch;
    int32_t found;
    float vertex[3];    // the accepted road vertex
    float pose[4];      // x, y, road height, heading
    float ceiling;      // the first surface above the road height, 1e30 for none
    ss_sample samples[SS_PATCH_POINTS];
};

// The road vertices the search tries: every k-th of each road mesh from its
// first, k = road vertex total / 65536 + 1, at most 65536, in mesh order.
// Writes x, y, z triples into xyz (room for SPS_MAX_CANDIDATES) and returns
// the count; the stride goes to stride when not null.
int32_t sps_candidates(const scene* sc, float* xyz, int32_t* stride);
// The candidates' order of trial: nearest to (cx, cy) first, list order on
// equal distance, a NaN distance last. order gets n indices.
void sps_order(const float* xyz, int32_t n, float cx, float cy, int32_t* order);
// The heading along the longest horizontal edge of a scene triangle (edges
// first-second, first-third, second-third; the earlier on equal lengths);
// 0 for no valid triangle.
float sps_tri_heading(const scene* sc, int32_t mesh, int32_t tri);
// The search: 1 and out filled when a candidate passed; the counters are
// filled either way. 0 as well when an allocation failed (nothing tested).
int32_t sps_search(const sps_world* w, const float centre[2], float half_length, float half_width, sps_result* out);

// The seed of a search: the dense build-up centre, the --pose-seed point or
// the centroid of the pose kind's meshes, with its line. 1 when a centroid
// was taken (its mean height goes to mean_z when not null).
int sps_seed(const main_run* run, const scene* sc, float centre[2], float* mean_z);

// The start-up step after the spawn choice: with a static shot, the static
// spawn audit or the surface stack, seeds and runs the search, moves the
// spawn of a static shot there (and to --cam-at), and prints the reports,
// which end the run with status 0.
int audit_static_spawn_step(main_run* run);

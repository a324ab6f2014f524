// Safe places for a car: the geometric queries over the world's road and
// terrain meshes that the start pose, the track switch, the body-kit
// clearance, the race start and the spawn audits ask before a car is put
// down, and the player's spawn record. Pure queries, main thread only (the
// world's ground queries they call use static scratch state).
#pragma once
#include <cstdint>

#include "data/kz_mesh.h"

// Where the player's car starts, as the run keeps it (main_pose.h sets it).
struct car_spawn {
    float x, y, z;
    float heading;  // radians
    int32_t heading_given;
    int32_t explicit_point;  // --spawn X,Y
    int32_t open_world;
};

// One surface covering a point.
struct stack_hit {
    float z;
    float normal[3];  // unit; the raw cross product when shorter than 1e-9
    int32_t category;
    int32_t mesh;
    int32_t tri;  // first index / 3
};

// Probe of ss_patch: found is 1.0 or 0.
struct ss_sample {
    float x, y;
    float found;
    float dz;  // road height - z
};

enum { SS_PATCH_POINTS = 5 };
#define SS_PATCH_DZ 0.75f
#define SS_CLEAR_M 8.0f
#define SS_WALL_GROW 1.3f

// bounds: each mesh's {min x, min y, max x, max y}; a mesh is examined only
// when the point lies inside its box (edges included). Null bounds examine
// every mesh.

// The road and terrain surfaces covering (x, y), at most max_hits, lowest
// first (equal heights in scene order).
int32_t ss_stack(const scene_mesh* meshes, int32_t mesh_count, const float* bounds, float x, float y,
                 stack_hit* hits, int32_t max_hits);
// 1 when road covers (x, y); out_z = the covering road height closest to z.
int32_t ss_road_z(const scene_mesh* meshes, int32_t mesh_count, const float* bounds, float x, float y, float z,
                  float* out_z);
// The lowest road or terrain height more than 0.5 m above z, or 1e30.
float ss_ceiling_above(const scene_mesh* meshes, int32_t mesh_count, const float* bounds, float x, float y, float z);
// 1 when the centre and the four corners of the footprint stand on road
// within 0.75 m of z; every probe is recorded in samples (may be null).
int32_t ss_patch(const scene* sc, const float* bounds, float x, float y, float z, float heading, float half_length,
                 float half_width, ss_sample samples[SS_PATCH_POINTS]);
// A grid over the road and terrain meshes' boxes: a query through it looks
// only at the meshes whose box can hold its point, in scene order, so it
// answers exactly as the full scan over the same bounds. Meshes whose box
// spans many cells are kept apart and looked at by every query.
struct ss_index {
    const scene* sc;
    const float* bounds;
    float x0, y0, inv_cell;
    int32_t nx, ny;
    int32_t* cell_start;  // nx * ny + 1
    int32_t* cell_items;  // mesh indices, ascending within a cell
    int32_t* wide;        // ascending
    int32_t wide_count;
};
// 1 when built; 0 without bounds or when an allocation failed (ix is then
// empty and the queries scan every mesh).
int32_t ss_index_build(ss_index* ix, const scene* sc, const float* bounds);
void ss_index_release(ss_index* ix);
// The queries above through an index (null: the full scan).
int32_t ss_stack_ix(const ss_index* ix, const scene* sc, const float* bounds, float x, float y, stack_hit* hits,
                    int32_t max_hits);
int32_t ss_road_z_ix(const ss_index* ix, const scene* sc, const float* bounds, float x, float y, float z,
                     float* out_z);
float ss_ceiling_above_ix(const ss_index* ix, const scene* sc, const float* bounds, float x, float y, float z);
int32_t ss_patch_ix(const ss_index* ix, const scene* sc, const float* bounds, float x, float y, float z,
                    float heading, float half_length, float half_width, ss_sample samples[SS_PATCH_POINTS]);
// 1 when (x, y) lies inside a wall box {x0, y0, x1, y1} grown by 1.3 m.
int32_t ss_in_wall(const float* boxes, int32_t count, float x, float y);
// The nearest road triangle no steeper than 60 degrees (terrain when no road
// triangle qualifies): pose = centroid with the mean height, heading along
// its longest edge. 0 when there is none.
int32_t ss_nearest_surface(const scene* sc, float x, float y, float pose[3], float* heading);
// The nearest road triangle around (x, y) where a car of the footprint can
// stand: road under its centroid, away from walls and wall boxes, a ground
// patch that holds, 8 m of headroom. pose = (centroid x, y, ground height),
// heading along the triangle's longest edge. 0 when none qualifies.
int32_t ss_nearest_safe_road(const scene* sc, const float* bounds, const float* boxes, int32_t box_count, float x,
                             float y, float half_length, float half_width, float pose[3], float* heading);
// The index of the route point (x, y pairs) nearest to (x, y); 0 for an empty
// route.
int32_t kz_nearest_wp(const float* points, int32_t count, float x, float y);
// The first point of the route, from start on (wrapping), where the
// footprint stands safely; writes its height and heading. -1 when none.
int32_t sl_first_safe(const scene* sc, const float* bounds, const float* points, int32_t point_count, int32_t start,
                      const float* boxes, int32_t box_count, float half_length, float half_width, float* z,
                      float* heading);

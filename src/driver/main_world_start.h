// What the start-up reads of the loaded world: the open world's spawn
// support, the world summary, the dense build-up centre, the obstacles of the
// legacy collision path, the GPS self-test and the scripted entity
// definitions, as pure functions over a scene or a world, and the record the
// run keeps of them. The start-up steps over them are in main_world.h. Main
// thread only.
#pragma once
#include <cstdint>

#include "data/kz_mesh.h"
#include "world/world.h"

// What the start-up steps leave in the run.
struct world_start {
    // Spawn support of an open world: point and ground height, the heading
    // in degrees (--heading, else the surface's direction, else 0) and the
    // support kind (WSURF_NONE in a legacy world).
    float spawn[3];
    float spawn_heading_deg;
    wsurf_kind support;
    // Where the static spawn search starts when no pose kind is given.
    float dense_centre[2];
    // The legacy collision path's obstacles (boxes, bands, wall-to-mesh
    // map), owned here; the run's wall arrays point at them.
    float* wall_boxes;
    float* wall_bands;
    int32_t* wall_meshes;
    int32_t wall_count;
};

// One spawn support answer.
struct spawn_support {
    float x, y, z;      // the spawn point and its ground height
    float reference;    // the height the ground was asked at
    float heading;      // radians, when heading_found
    int32_t heading_found;
    wsurf_kind kind;    // WSURF_NONE: no vertex, no surface or no support
};

// At an explicit point (x, y): the road or terrain vertex nearest in the
// horizontal plane gives the reference height, the ground query the support.
// Else from the focus (x, y): the nearest flat road surface (terrain without
// one) gives the point, the reference and the heading, the ground query the
// support. Returns the kind.
wsurf_kind wstart_spawn_support(const scene* sc, float x, float y, int explicit_point, spawn_support* out);

struct world_counts {
    int32_t meshes;
    int32_t road, terrain, other;
    int32_t named;           // meshes whose scenery class is not 0
    int32_t classes[8];      // meshes per scenery class
};
void wstart_count(const scene* sc, world_counts* out);
// The summary lines (the step substitutes the sky's keys first).
void wstart_print_summary(const world* w);

// The 40 x 40 grid over the vertex bounds; each scenery mesh counts in the
// cell of its first vertex; the fullest cell's middle (first in x-major scan
// order on ties). The mean of every vertex when a cell side is 0.001 m or
// less or no cell has a count; (0, 0) without vertices.
enum { WSTART_DENSE_CELLS = 40 };
void wstart_dense_centre(const scene* sc, float out[2]);

// Collects the legacy path's obstacles from the scene into ws (arrays sized
// by the mesh count) and indexes them. 1, or 0 when an allocation failed
// (nothing kept).
int wstart_legacy_walls(world_start* ws, const scene* sc);
void wstart_release(world_start* ws);

// The GPS self-test line, when the city has nodes and more than one
// district: the route from the node nearest district "UC" (else the first)
// to the node nearest "IP" (else the last). Returns the route's node count,
// -1 when the test does not run.
enum { WSTART_GPS_ROUTE_NODES = 8192 };
int32_t wstart_gps_test(const world* w);

// The scripted entity definitions of the loaded regions, at most 256, with
// their lines. Returns the count.
enum { WSTART_SCRIPTED_DEFS = 256 };
int32_t wstart_print_scripted(const world* w, const char* tracks);

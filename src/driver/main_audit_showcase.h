// The showcase pose selection, which moves the spawn onto the nearest road
// place where the car fits, and the start-line audit of the circuit's
// waypoints. Both use the safe-place queries over the world's meshes. Main
// thread only.
#pragma once
#include <cstdint>

#include "driver/main_audit_spawn.h"
#include "driver/main_spawn.h"

struct main_run;

enum { SC_STACK_HITS = 8192, SL_NEAREST_SAFE = 5 };

struct showcase_result {
    int32_t probed;
    int32_t rejected_road, rejected_wall, rejected_headroom, rejected_patch;
    int32_t found;
    float pose[4];  // x, y, road height, heading
};

// The heading a supporting triangle gives: its longest XY edge (first to
// second, second to third, third to first; the first on equal lengths),
// turned round.
float showcase_tri_heading(const scene* sc, int32_t mesh, int32_t tri);
// The nearest road candidate to (cx, cy) that passes the road, wall,
// headroom and patch tests; 1 when one did.
int32_t showcase_search(const sps_world* w, float cx, float cy, float half_length, float half_width,
                        showcase_result* out);

// The start-line audit over a closed route of points (x, y pairs) from the
// start waypoint; pose_z is the start pose's height. Prints the report.
struct startline_input {
    const char* track;
    const char* circuit;
    const float* points;
    int32_t count;
    int32_t start;
    float half_length, half_width;
    float pose_z;
};
void startline_audit(const sps_world* w, const startline_input* in);

// The showcase spawn audit: the start pose as the selection left it, the
// three nearest valid road candidates around it and, with a point, the
// replacement pose there and its three headings (dense centre, road
// tangent, tangent turned round).
struct showcase_audit_input {
    const char* track;
    float half_length, half_width;
    float pose[4];  // x, y, z, heading
    float dense_centre[2];
    int32_t point_given;
    float point[2];
};
struct showcase_audit_output {
    int32_t replaced;
    float pose[4];      // the replacement start pose
    float headings[3];  // handed to the capture run
};
void showcase_spawn_audit(const sps_world* w, const showcase_audit_input* in, showcase_audit_output* out);

// The start-up steps, after the probes: the selection (when no capture yaw
// or static shot is set and a pose kind is given or the track is the
// default), then the start-line audit, which ends the run with status 0.
int audit_showcase_step(main_run* run);

// The pose shot: the car held and pinned on the start, photographed from
// four camera headings after the start, with a report of what it stands on
// and what the frame draws, and the census of the scene meshes around it.
// Main thread only.
#pragma once
#include <cstdint>
#include <cstdio>

#include "driver/main_script.h"

struct main_run;
struct scene;
struct world_batch;
struct ground_hit;

enum { LSA_CLASSES = 8, LSA_OUTCOMES = 5 };
enum { LSA_DRAWN = 0, LSA_FAR_CULL = 1, LSA_NO_BATCH = 2, LSA_NO_TEXTURE = 3, LSA_BELOW_LAYER = 4 };

// The pose shot's state: the pin and the camera's yaw offset.
struct pose_state {
    script_pose_pin pin;
    int32_t yaw_set;  // the offset applies (from the first heading on)
    float yaw_offset;  // radians
    int32_t report_done;
    int32_t failed;  // a capture failed
};
extern pose_state g_pose;

// The yaw offset in degrees for k = n - 6 (n above 5): 0, 90, 180, 270.
int32_t pose_yaw_degrees(int32_t k);
// 1 when the frame of n is captured (n = 9, 13, 17, 21).
int pose_capture_due(int32_t n);

// What one census radius found.
struct lsa_result {
    float radius;
    int64_t objects[LSA_CLASSES];  // distinct object names
    int64_t meshes[LSA_CLASSES];
    int64_t batches[LSA_CLASSES];  // batches first counted under the class
    int64_t outcome[LSA_CLASSES][LSA_OUTCOMES];
    int64_t population, accounted;
};
// What the census looks at.
struct lsa_input {
    const scene* sc;
    const float* mesh_bounds;  // min x, min y, max x, max y per mesh, or null
    const int32_t* batch_of_mesh;  // per mesh, -1 unbatched; null: none batched
    const world_batch* batches;
    int32_t batch_count;
    float cutoff;  // the ordinary cutoff, metres
    float car[3];
    int32_t objects;  // list the objects (LSAOBJ and LSAKEY lines)
};
// The census at radius r; the object lines go to f when asked for.
void lsa_census(const lsa_input* in, float r, lsa_result* out, FILE* f);
// The support line of the pose report, with its INVALID line for anything
// but road (kind 0 none, 1 road, 2 terrain; name null or empty shows "-").
void pose_support_print(FILE* f, int32_t kind, const ground_hit* hit, const char* name);
// Its table.
void lsa_print(FILE* f, const lsa_result* r, const char* pose_name);

// Loop start.
void pose_run_start(main_run* run);
// The pin in the step.
void pose_pin(main_run* run);
// The camera's yaw while a heading applies: 1 and the yaw, else 0.
int pose_camera_yaw(const main_run* run, float heading, float* yaw);
// Frame end once the start tick is set: heading, captures, report, end.
// 1 when it ended the loop.
int pose_frame_end(main_run* run);

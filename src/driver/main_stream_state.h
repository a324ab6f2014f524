// The open world's records in the run: the resident generations the
// streaming keeps around the player with the working copies of the current
// one's resources (main_stream.h), and the current track with a pending
// switch (main_track.h). Main thread only.
#pragma once
#include <cstdint>

#include "render/render.h"
#include "world/world.h"
#include "world/world_resident.h"

struct world_mesh_batch;

// The driver's working copies of the current generation's resources: what
// the frame draws and the physics collides with. They point into the
// generation and stay valid until the next adoption.
struct stream_adopted {
    uint32_t generation;  // 0 before the first adoption
    const uint32_t* texture_keys;
    const uint32_t* texture_handles;
    int32_t texture_count;
    const uint32_t* mesh_texture;  // per mesh
    const uint8_t* mesh_draw_class;
    const int32_t* batch_of_mesh;
    const world_batch* world_batches;
    int32_t world_batch_count;
    const world_batch* sky_batches;
    int32_t sky_batch_count;
    const world_batch* glow_batches;
    int32_t glow_batch_count;
    const world_batch* vista_batches;  // null unless the vista pass is on
    int32_t vista_batch_count;
    const int32_t* vista_batch_mesh;
    const world_mesh_batch* debug_batches;
    int32_t debug_batch_count;
    float vista_far;
    uint32_t light_texture;  // 0 when the key is not bound
    rhi_handle ground_texture;
};

struct stream_state {
    world_resident* current;  // its neighbourhood is mirrored in the world record
    world_resident* next;     // prepared, being finished
    world_resident* retiring;
    world_resident_job* job;
    float target[2];
    float failed[2];  // NaN, NaN: none
    int32_t wanted_event, built_event;
    world_resident_request request;
    char tracks[1024];
    char bundle[64];
    world_resident_timings timings;  // of the generation in progress
    uint32_t slices, total_ms, peak_ms;
    uint32_t frames_running;
    uint32_t retire_frames;  // frames the retiring generation has been draining
    int32_t vista_on;        // the vista pass (--tier full)
    stream_adopted adopted;
};

// The track switch's record: the current track, a pending switch and the
// scripted entity definitions of the track switched to.
enum { TRACK_SCRIPTED_DEFS = 256 };

struct track_state {
    int32_t pending;  // the track index to serve this frame, -1 none
    char name[64];    // the current track
    scripted_def defs[TRACK_SCRIPTED_DEFS];
    int32_t def_count;
};

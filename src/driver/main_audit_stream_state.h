// The resident streaming audits' records in the run: the scripted route of
// two swaps (with its optional hold) and the real drive toward unvisited
// cells with its swap records, continuity maxima and control run
// (main_audit_stream.h acts on them). Main thread only.
#pragma once
#include <cstdint>

#include "driver/main_script.h"

enum {
    ASTREAM_VISITED = 8,    // visited cell centres kept
    ASTREAM_SWAPS = 4,      // swaps the drive audit records
    ASTREAM_TIMEOUT = 18000 // frames the drive phase may take
};

// One swap of the drive audit, as the streaming hands it over and the
// summary prints it. Milliseconds throughout.
struct astream_swap {
    int64_t frame;
    uint32_t peak_ms;  // the sliced finish's peak slice (the build in a synchronous swap)
    float old_centre[2], new_centre[2];
    uint32_t generation;
    float player[3];
    float speed_kmh;
    int32_t grounded;  // any wheel supported
    uint32_t contact;  // wheel contact mask
    int32_t meshes, batches, textures, obstacles;
    int32_t inv_batch;  // meshes whose batch index is below -1 or past the batches
    int32_t inv_src;    // obstacles whose source mesh is outside the mesh list
    uint32_t total_ms, neigh_ms, valid_ms, tex_ms, batch_ms, coll_ms, act_ms;
    uint32_t cpu_background, cpu_blocking;
    // The run's maxima, copied in by the summary.
    float max_pos, max_z, max_cam;
};

struct astream_route {
    int32_t on;
    const char* prefix;
    int32_t step;      // advanced at every frame end
    int32_t accepted;  // validated swaps
    int32_t failed;
    int32_t requested;  // this frame moved the player toward a new cell
    float centre[2];    // the cell centre asked for
    uint32_t gen_before;
    int32_t hold;
    float hold_at[3];  // x, y, heading in degrees
};

struct astream_drive {
    int32_t on;
    const char* prefix;
    int64_t frame;  // advanced at every frame end that does not end the run
    int32_t failed;
    int64_t control_start, control_end;
    script_resident script;  // drive phase, control run, route, stuck test
    float target[3];         // the point of the target cell
    // Continuity, over the whole run and over the control run.
    int32_t have_last;
    float last_pos[3], last_cam[3];
    uint32_t last_ms;
    float frame_pos, frame_z;  // this frame's changes
    uint32_t frame_ms;
    float max_pos, max_z, max_cam;
    float control_pos, control_z;
    uint32_t control_ms;
    astream_swap swaps[ASTREAM_SWAPS];
    int32_t swap_count;
};

struct astream_state {
    float visited[2 * ASTREAM_VISITED];  // x, y pairs
    int32_t visited_count;
    astream_route route;
    astream_drive drive;
};

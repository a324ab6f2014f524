// The driver's side of resident streaming: the open world's first resident
// generation at start-up, and once per frame the decision whether a new
// centre is wanted, the one preparation job on the "world-prepare" worker,
// the budgeted finish on the main thread, the swap that leaves the player
// untouched, the retirement of the replaced generation in slices, and the
// adoption of a generation's resources (shared with the track switch). Its
// records are in main_stream_state.h. Main thread only.
#pragma once
#include <cstdint>

#include "physics/physics.h"
#include "render/render.h"
#include "world/world_resident.h"

struct main_run;

enum {
    STREAM_FINISH_BUDGET = 128,
    STREAM_RETIRE_BUDGET = 256,
};

// Why a frame streams, and how; pure rules of the per-frame decision.
struct stream_frame_facts {
    int32_t open_world;
    int32_t race_state;  // RACE_COUNTDOWN, RACE_RUNNING, RACE_OVER (or a menu state)
    int32_t in_menu;
    int32_t display_sync;
    int32_t drive_audit, resident_drive_audit;
    int32_t shot_static;
    int32_t latest_tick;
    int32_t route_audit;
    int32_t resident_sync;
    int32_t has_audit_prefix, ai_drive_audit, realtime;
    int32_t has_shot_path;
};
int stream_wanted(const stream_frame_facts* f);
// Worker mode (prepare on the worker, finish in slices) rather than a
// synchronous build.
int stream_worker_mode(const stream_frame_facts* f, int32_t built_event, int32_t wanted_event);
// The race event the neighbourhood must be built for: the city's selected
// event in race-corridor mode (the scene event when none is selected), else
// the scene event in another mode or a scenery preview, else -1.
int32_t stream_wanted_event(int32_t city_mode, int32_t city_selected_event, int32_t scene_event,
                            int32_t scenery_preview);

// The player's state a swap must leave unchanged.
struct stream_player {
    float pos[3], vel[2], heading;
    int32_t ride_ready;
    ride_state ride;
};
void stream_player_save(const main_run* run, stream_player* out);
// The always-on check after a swap: prints the failing condition and aborts.
void stream_player_check(const main_run* run, const stream_player* saved);

// Start-up, open world: generation 1 from the loaded world, its resources,
// the run's textures and wall obstacles. MAIN_NEXT or the exit status.
int stream_startup(main_run* run);
// Points the driver's working copies at the generation: the world record's
// neighbourhood, the wall obstacles and their index, the drawing's batches,
// the light texture and the vista far plane.
void stream_adopt(main_run* run, world_resident* generation);
// Once per frame after the kit and part requests.
void stream_frame(main_run* run);
// The frame loop's drain of the retiring generation.
void stream_retire_frame(main_run* run);
// Cancels the job and frees every generation; the world record's
// neighbourhood (a mirror of the current generation) is cleared.
void stream_shutdown(main_run* run);

// Resident world streaming: the neighbourhood of a given radius around a
// centre, kept with its GPU batches and collision walls. As the player
// drives, the driver asks for the next centre; a new resident world is
// prepared on the CPU by the "world-prepare" thread (one job at a time),
// finished on the main thread in budgeted steps (textures, batches, walls),
// validated and swapped in as the next generation; the replaced generation
// is released a little at a time over the following frames.
//
// Threads: only the prepare runs off the main thread; it touches its own
// resident and a neighbourhood load, which keeps its state in its own
// record. One job runs at a time (resident_loader_busy). Everything else is
// main thread only.
#pragma once
#include <SDL_atomic.h>
#include <SDL_thread.h>

#include <cstdint>

#include "render/render.h"
#include "world/world.h"
#include "world/world_mesh.h"

// Metres. Valid when all are finite, reach > 0, margin >= 0, step > 0 and
// radius >= reach + step + margin.
struct world_resident_policy {
    float radius;  // of the neighbourhood loaded around a centre
    float reach;   // how far ahead the player may look or drive
    float margin;
    float step;  // the grid of centres
};

// Caller-owned.
struct world_resident_request {
    const char* tracks;
    const char* bundle;
    int32_t event_id;
    int32_t sky;  // 0, 1, 2: one of three sky variants; other values keep the bundle's sky
    world_resident_policy policy;
};

// The GPU and collision side of a resident world.
struct resident_resources {
    uint32_t* texture_keys;  // the binding's output: capacity texture_capacity
    uint32_t* texture_handles;
    uint8_t* texture_classes;
    int32_t texture_capacity;  // meshes + vista meshes + 1 for the light sprite when there are lights
    int32_t texture_count;
    uint32_t* mesh_texture;     // per mesh: the handle of its key, 0 when not emitted
    uint8_t* mesh_draw_class;   // per mesh: 0 unless its texture is known
    int32_t* batch_of_mesh;     // per mesh, -1 until the batch upload fills it
    int32_t prepared_mesh_count;  // 0 until the arrays above exist
    rhi_handle ground_texture;
    world_batch* world_batches;
    world_batch* sky_batches;
    world_batch* glow_batches;
    world_batch* vista_batches;
    int32_t world_batch_count, sky_batch_count, glow_batch_count, vista_batch_count;
    world_mesh_batch* debug_batches;  // one per world batch, sharing its buffers
    int32_t* vista_batch_mesh;        // per vista batch, the vista mesh it was made from
    float* wall_boxes;                // 4 per mesh
    float* wall_bands;                // 2 per mesh
    int32_t* wall_mesh_index;         // 1 per mesh
    int32_t wall_count;
    int32_t wall_meshes_done;
    uint64_t collision_time;  // performance-counter ticks
    world_batch_upload* batch_upload;
    texture_bind_cursor cursor;
    uint64_t texture_time, batch_time;  // performance-counter ticks
};

struct world_resident {
    struct neighborhood neighborhood;
    resident_resources resources;
    float centre_x, centre_y;
    float radius;  // the policy radius it was prepared with
    uint32_t generation;  // set on activation
    // The per-mesh half of the validation, done by the prepare on its own
    // thread: 1 every mesh sound and ground among them, -1 not, 0 not yet
    // checked (the validation then checks the meshes itself).
    int32_t meshes_checked;
    // The world batches' normals and the batch plan, made by the prepare
    // on its own thread.
    mesh_normal_cache normals;
    world_batch_plan batch_plan;
};

// Milliseconds.
struct world_resident_timings {
    uint32_t prepare, validate, textures, batches, collision;
    uint32_t total;  // the sum of the other five, set when the finish completes
};

struct world_resident_job {
    SDL_Thread* thread;
    SDL_atomic_t done;
    world_resident_request request;  // its strings point at path and bundle
    char* path;
    char* bundle;
    world_resident* resident;
    world_resident_timings timings;
    int32_t prepare_result;
};

// 1 while a job (or a synchronous prepare) owns the neighbourhood loader.
extern SDL_atomic_t resident_loader_busy;

// Sky meshes' texture keys: the data's own (variant 0) and their variants.
inline constexpr uint32_t WORLD_SKY_DOME_KEYS[3] = {0x2414A01Eu, 0x27F186B7u, 0x8A9A05CFu};
inline constexpr uint32_t WORLD_SKY_CAP_KEYS[3] = {0x5FB8BCD1u, 0x3E6947EAu, 0xB0EB9302u};
enum : uint32_t { WORLD_GROUND_TEXTURE_KEY = 0x5671B2B5u };
// The sky meshes' data keys (the sunrise ones) replaced by the chosen sky's:
// 0 sunrise, 1 sunset, 2 night; another sky keeps them.
void world_resident_set_sky(scene* sc, int32_t sky);
// Texture decodes per finish step, and meshes of wall collection per unit
// of a step's budget.
enum { RESIDENT_TEXTURE_DECODES = 8, RESIDENT_WALL_MESHES = 16 };

int world_resident_policy_valid(const world_resident_policy* policy);
// 1 when the player is more than a step from the centre and the nearest
// grid centre differs from the current one (written to out).
int world_resident_target(const world_resident_policy* policy, float player_x, float player_y, float centre_x,
                          float centre_y, float out[2]);
// The driver's scripted route audit: a nav node within reach, ahead of the
// travel between visited centres, whose centre is new, on ground in the
// current resident. 1 with the point and its centre, else 0. visited holds
// x, y pairs.
int world_resident_route_point(const world_resident_policy* policy, const world_resident* resident,
                               const world_city* city, float player_x, float player_y, float player_z,
                               const float* visited, int32_t visited_count, float out_point[3], float out_centre[2]);

// The CPU part: loads the neighbourhood (instance world) around the centre
// and sets the sky. Safe on the worker thread. 1 prepared, 0 failed (also
// while another load owns the loader).
int world_resident_prepare(world_resident* resident, const world_resident_request* request, float centre_x,
                           float centre_y, world_resident_timings* timings);
// The per-mesh check of a prepared resident, as the validation makes it
// (meshes_checked); safe on the worker thread for its own resident.
void world_resident_check_meshes(world_resident* resident);
// What the prepare makes ahead for the batches (their normals and plan),
// which the finish would otherwise make on the main thread; safe on the
// worker thread for its own resident.
void world_resident_batches_ahead(world_resident* resident);
int world_resident_validate_cpu(const world_resident* resident, float player_x, float player_y, float player_z);
// One budgeted finish step: 1 complete, 0 more to do, -1 failed.
int world_resident_finish_step(world_resident* resident, float player_x, float player_y, float player_z,
                               int32_t budget, world_resident_timings* timings);
// The whole finish at once: 1 complete, 0 failed.
int world_resident_finish(world_resident* resident, float player_x, float player_y, float player_z,
                          world_resident_timings* timings);
// Prepare and finish on the calling thread: 1 built, 0 failed (the resident
// is then released and zeroed).
int world_resident_build(world_resident* resident, const world_resident_request* request, float centre_x,
                         float centre_y, float player_x, float player_y, float player_z,
                         world_resident_timings* timings);
// Every resources step at once (no validation): 1 complete, 0 failed.
int world_resident_resources_build(resident_resources* resources, world_resident* resident,
                                   world_resident_timings* timings);
// Releases the batches (and their buffers), the ground texture and the
// arrays; the bound textures stay with the world's texture cache.
void world_resident_resources_free(resident_resources* resources);

// The background job. A slot holds at most one job.
int world_resident_job_start(world_resident_job** slot, const world_resident_request* request, float centre_x,
                             float centre_y);
// 1 prepared, -1 prepared but failed (the resident is handed out all the
// same, for the caller to free), 0 not finished or no job.
int world_resident_job_take(world_resident_job** slot, world_resident** out_resident,
                            world_resident_timings* out_timings);
// Waits for the prepare to end and discards the job and its resident.
void world_resident_job_cancel(world_resident_job** slot);

// Swaps the next resident in as the next generation and activates its
// ground grid; the old current lands in the next slot.
void world_resident_activate(world_resident** current, world_resident** next);
// Releases up to budget batches or meshes; 1 when the resident is gone.
int world_resident_retire_step(world_resident** slot, int32_t budget);
void world_resident_free(world_resident* resident);

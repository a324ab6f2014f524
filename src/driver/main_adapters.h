// The adapters between the player's vehicle and the world: the ground and
// frustum callbacks of the tyre marks, the Stage-5 wheel query with its
// track-collision surface pick, the per-tick input builders (tyre-mark wheel
// inputs, the arcade ride gather), the arcade ground sweep and the tyre-mark
// textures. The physics never queries the world itself; these translate its
// questions. Main thread only; all act on the player's car.
#pragma once
#include <cstdint>

#include "physics/contact.h"
#include "physics/physics.h"
#include "physics/tire_marks.h"
#include "rhi/rhi.h"
#include "world/world.h"

// User data of stage5_world_query: both point into the driver's world record,
// so a resident swap keeps them valid.
struct stage5_world_ctx {
    const scene* sc;
    const track_collision* track;
};

enum { RIDE_FOUND = 0, RIDE_ABOVE = 1, RIDE_BELOW = 2, RIDE_NOTHING = 3 };

extern wheel_support g_sup;
extern stage5_world_ctx g_stage5_world;
extern rhi_handle g_tm_tex[4];  // slots 1..3; 0 is never filled
extern float g_tm_width[4];
extern tm_owner g_tm_player;
extern int32_t g_tm_frame;
extern ground_hit ride_hit[4];
extern ground_hit ride_cand[4];
extern int32_t ride_reason[4];
// Ride statistics for the race audit's summary; they never steer driving.
extern float g_ride_maxover, g_ride_maxdelta;
extern int32_t g_ride_rejhigh, g_ride_rejlow, g_ride_nocover;

// tm_ground_fn: user is the world scene.
int tm_world_ground(void* user, int32_t wheel, float x, float y, float z_ref, float* out_z);
// tm_frustum_fn: user is a column-major view-projection (16 floats).
int tm_mvp_frustum(void* user, const float centre[3], float radius);
// stage5_query_fn: user is a stage5_world_ctx.
wheel_ground_hit* stage5_world_query(wheel_ground_hit* out, void* user, const float p[3], int32_t wheel);
// Running best of the polygon pick; called only by stage5_world_query.
void kz9_tc_polygon_select(const tc_polygon* poly, float x, float y, float z, float reach_down, int32_t* found,
                           float* best, int32_t* surface);
// The four wheel inputs of the tyre marks from g_stage1 and g_tm_width, and
// the reference point.
void tm_drive_inputs(tm_wheel_input out[4], float ref[3]);
// Fills g_sup, ride_hit, ride_cand, ride_reason and the statistics.
void ride_gather(const scene* sc, const float pos[3], float heading, const float vel[2],
                 float heading_at_step_start);
// Keeps the four wheel points from sweeping through the ground between two
// ticks: the fraction of the tick's motion kept (1 when nothing changed).
float ground_motion_limit(const scene* sc, const float prev[2], float prev_heading, float pos[2], float* heading,
                          float vel[2], ground_hit* out);

// Loads the three tyre-mark textures of GLOBAL/InGameCommon.bun into
// g_tm_tex[1..3] (0 for one that is missing), destroying the previous ones.
void tm_load_textures(const char* data_dir);

// The reach below a wheel: the larger of the axle's suspension limit (stored
// negative) and 0.18 m.
float adapter_wheel_reach(int32_t wheel);

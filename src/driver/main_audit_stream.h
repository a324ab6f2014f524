// The resident streaming audits inside the loop, one step per frame: the
// scripted route that puts the player down in two unvisited cells and
// validates each swap (with an optional hold and mesh dump), and the real
// drive toward unvisited cells that measures every swap on the way, runs a
// control circle in the last cell and names the likely cause of trouble.
// The streaming hands each swap over; the frame end captures and decides.
// Records in main_audit_stream_state.h. Main thread only.
#pragma once
#include <cstdint>
#include <cstdio>

#include "driver/main_audit_stream_state.h"

struct main_run;

// ---- pure pieces -----------------------------------------------------------------------

// The capture name of a route step ("before", "swap1", "after1", "swap2",
// "after2"; "hold" at step 9 with the hold), or null.
const char* astream_route_capture(int32_t step, int32_t hold);
// The last step of the route: 7, or 9 with the hold.
int32_t astream_route_last_step(int32_t hold);
// PASS only without failure and with exactly two accepted swaps.
int astream_route_pass(const astream_route* route);

// Keeps the first four swaps (printing their line), ignores later ones. 1
// when recorded.
int astream_drive_record(astream_drive* d, const astream_swap* swap, FILE* out);
// The frame's motion: position and height change, camera move from frame 1.
void astream_drive_continuity(astream_drive* d, const float pos[3], const float cam[3], uint32_t ms);
// Capture paths of this frame ("%s_swap%d_at.png", "%s_swap%d_after.png"),
// up to max, each size bytes. Returns how many.
int32_t astream_drive_captures(const astream_drive* d, char* paths, int32_t size, int32_t max);
// The phases after the captures: timeout, the control run and its end. 1
// when the summary follows this frame; otherwise the frame counter advanced.
int astream_drive_phase(astream_drive* d, FILE* out, FILE* err);
// The likely cause named by the summary.
const char* astream_root_cause(const astream_swap* swaps, int32_t count, float max_pos, float max_z);
// Copies the maxima into the swap records and prints the summary.
void astream_drive_summary(astream_drive* d, const char* track, FILE* out);

// Counts of a generation that the swap checks: meshes whose batch index is
// below -1 or at or past the batch count, obstacles whose source mesh lies
// outside the mesh list.
int32_t astream_invalid_batches(const int32_t* batch_of_mesh, int32_t meshes, int32_t batches);
int32_t astream_invalid_sources(const int32_t* wall_meshes, int32_t walls, int32_t meshes);

// ---- the run -------------------------------------------------------------------------

// Start-up before the loop timing: free roam, no traffic, the visited list
// from the first generation; the drive audit plans its first route.
int audit_stream_startup(main_run* run);
// The streaming's frame: before it (the route audit moves the player) and
// after it (the route audit checks an activation).
void audit_stream_before(main_run* run);
void audit_stream_after(main_run* run);
// A completed swap, from the streaming (the drive audit records it).
struct audit_stream_swap_info {
    float old_centre[2];
    uint32_t peak_ms, total_ms, activation_ms, background_ms, blocking_ms;
    uint32_t prepare_ms, validate_ms, textures_ms, batches_ms, collision_ms;
};
void audit_stream_swap(main_run* run, const audit_stream_swap_info* info);
// The drive audit's inputs inside the step.
void audit_stream_inputs(main_run* run, float* throttle, float* steering, int32_t* handbrake);
// The frame end, after the drawing: captures, phases, summaries.
void audit_stream_frame_end(main_run* run);

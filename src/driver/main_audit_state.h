// The audit record of the scripted test drives: one process-wide record of
// ticks, flags and running statistics that the audit machinery
// (main_audit_run.h) and the audits' own lines (drive, race, pose) share,
// with the pure rules of their timing. Main thread only.
#pragma once
#include <cstdint>

#include "world/world.h"

enum { AUDIT_SWEEP_LINES = 32, AUDIT_GROUND_LINES = 80, AUDIT_RIDE_REASONS = 3 };

// The audit record: reset only by a new run.
struct audit_state {
    int32_t drive_tick;    // drive-audit tick, from 0
    int32_t step_tick;     // audit step tick, from 0
    int32_t start_tick;    // -1 until the race state first is 1
    int32_t enter_sent;    // the synthetic Return key was pushed
    int32_t frame_end;     // frame-end capture counter, from 0
    int32_t summary_done;  // the end summary was printed
    // Showcase heading captures (set by the showcase audit when its pre-loop
    // report worked out the headings): the frame-end captures take their
    // own branch then and skip "_menu".
    int32_t m107;
    // Statistics.
    float peak_kmh;
    double travelled;  // metres, horizontal
    float last_xy[2];
    int32_t last_valid;
    int32_t vt_count;  // vertical-target corrections
    double vt_sum;
    int32_t wall_responses, rail_responses;
    float max_wall_correction;
    float max_residual;  // |car height - ground| after the step
    int32_t first_throttle_frame;  // -1 if never
    uint32_t status;  // bit 0 not finite, bit 1 z out of range, bit 2 x/y out of range
    float ride_max_dz;
    int64_t airborne_frames;
    float max_landing;
    int64_t ride_rejects[AUDIT_RIDE_REASONS];  // too high, too low (air), no cover
    // Where the run began.
    float spawn[3];
    float spawn_heading;
    // Race audit per-step memory.
    ground_hit prev_hit;
    int32_t prev_hit_valid;
    int32_t ground_lines;
    int32_t surf_prev;  // 0 before the first probe
    int32_t mask_prev;  // -1 before the first ride line
    int32_t air_prev;
    // Drive audit per-step memory.
    int32_t first_wall_done, first_rail_done;
    int32_t sweep_lines;
    // The first pushing face of this step's wall move, and the velocity
    // before it.
    wall_probe probe;
    float vel_before[2];
};

extern audit_state g_audit;

// Pure rules.
// 1 when the drive audit prints its DA line at drive-audit tick f.
int audit_da_due(int32_t f);
// The suffix of the frame-end capture n: "_menu", "_startline", "_end" or
// null for none.
const char* audit_frame_suffix(int32_t n, int32_t m107, int32_t start_tick, int32_t step_tick, int32_t summary_done);
// 1 when the race audit's summary is due at this step tick.
int audit_summary_due(int32_t step_tick, int32_t start_tick);
// The status bits of a pose, velocity and speed.
uint32_t audit_status_bits(const float pos[3], const float vel[2], float speed);


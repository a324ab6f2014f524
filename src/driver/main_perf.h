// The performance CSV: one row per frame with the frame's work counters, the
// CPU time of its 15 phases between marks and the GPU time of three drawing
// stages, read from timer queries three frames late. The marks sit in the
// loop, the step and the drawing; each costs one test of the open file when
// the option is off. Main thread only.
#pragma once
#include <cstdint>
#include <cstdio>

#include "ai/ai.h"
#include "rhi/rhi.h"

struct main_run;

enum pf_phase {
    PF_TOP = 0,
    PF_PLAYER_SIM,
    PF_AI_FOLLOW,
    PF_AI_STEP,
    PF_AI_CONTACT,
    PF_AI_SPAWN,
    PF_CAMERA,
    PF_WORLD_DRAW,
    PF_CAR_SHADOW,
    PF_PLAYER_DRAW,
    PF_AI_DRAW,
    PF_MID_DRAW,
    PF_AI_LAMPS,
    PF_POST_DRAW,
    PF_SWAP,
    PF_PHASES,
};

enum {
    PF_SLOTS = 4,   // frames of timers in flight
    PF_STAGES = 3,  // scene, AI cars, the rest
    PF_TIMERS = PF_SLOTS * PF_STAGES,
    PF_LAG = 3,     // frames between a stage's timing and its row
    PF_COUNTERS = 11,
    PF_COLUMNS = 1 + PF_COUNTERS + PF_PHASES + 1 + 5,
    PF_PATH_MAX = 1024,
};

// The frame's work counters, in the row's order.
struct pf_counters {
    int32_t traffic;  // active traffic cars
    int32_t racers;   // roaming racers
    int32_t target;   // the traffic density asked for
    int32_t ai_visible;
    int32_t draws;
    ai_perf ai;
    int32_t spawn_attempts;
};

struct perf_csv {
    FILE* pf_csv;  // null: no file, or writing it failed
    char path[PF_PATH_MAX];
    int32_t pf_gpu_ok;
    rhi_handle pf_q[PF_TIMERS];  // slot * PF_STAGES + stage
    int64_t begun[PF_TIMERS];    // the frame each timer last ran in, -1 never
    int32_t pf_gpu_open;         // the running stage, -1 none
    int64_t frame;               // the frame the marks belong to
    double phase_ms[PF_PHASES];
    uint64_t last;  // counter value of the last mark
    double frequency;
    int32_t failed;  // a write failed: the run ends with status 1
    uint32_t respawns;  // the traffic slots' respawn total at the last row
};

extern perf_csv g_perf;

const char* pf_name(int phase);
// The header line with its newline.
const char* pf_header(void);

// Opens path; without it the run goes on with one line. timers: create the
// GPU timers. counter, frequency: the performance counter now and per second.
void pf_open(perf_csv* p, const char* path, int timers, uint64_t counter, double frequency);
// Adds the time since the last mark to phase.
void pf_mark_at(perf_csv* p, int phase, uint64_t counter);
// Ends the running stage's timer and starts stage's timer of this frame's
// slot (stage -1: none).
void pf_gpu_at(perf_csv* p, int stage);
// Writes the frame's row and clears the phase times and the AI counters.
void pf_row(perf_csv* p, int64_t frame, const pf_counters* counters);
// Closes the file, releases the timers; 0 when a write or the close failed.
int pf_close(perf_csv* p);

// Formats one row into out; the length, or -1 when it does not fit. gpu_ns:
// the three stage times of frame - 3, or null for the empty columns.
int pf_format_row(char* out, size_t size, int64_t frame, const pf_counters* c, const double phase_ms[PF_PHASES],
                  const uint64_t* gpu_ns);

void pf_mark_slow(int phase);
void pf_gpu_slow(int stage);

// The marks and the stage switches of the frame.
inline void pf_mark(int phase) {
    if (g_perf.pf_csv) pf_mark_slow(phase);
}
inline void pf_gpu(int stage) {
    if (g_perf.pf_csv && g_perf.pf_gpu_ok) pf_gpu_slow(stage);
}

// Start-up step: opens --perf-csv when given (always MAIN_NEXT).
int perf_startup(main_run* run);
// The loop head: the first mark of the frame with its index.
void perf_frame_top(main_run* run);
// The frame end around the presentation: before it the post-draw mark and
// the stages' end, after it the swap mark and the row.
void perf_before_present(main_run* run);
void perf_after_present(main_run* run);
// Shutdown step: closes the file; a failed write or close sets status 1.
void perf_shutdown(main_run* run);

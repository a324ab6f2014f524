/*
 * Writes one CSV row per frame with counters, CPU time per phase and GPU time per stage. Each
 * phase mark charges the time since the previous mark to the phase it names, so marks belong at
 * the end of a phase. GPU stages are timed one at a time, and their results are read some frames
 * later, to give them time to arrive. After the present, the counters are gathered, the row is
 * written and the sums are cleared. A failed write stops the file but not the run, and shutdown
 * turns it into the exit status.
 */
#include "driver/main_perf.h"

#include <SDL.h>
#include <errno.h>

#include <cstring>

#include "driver/main_debug.h"
#include "driver/main_state.h"
#include "platform/platform_files.h"

// The -1 says that no GPU stage is open, as 0 is a real stage. Without it, a shutdown with no file
// opened would end a timer that was never begun.
perf_csv g_perf = {nullptr, {}, 0, {}, {}, -1, 0, {}, 0, 0.0, 0, 0};

// Indexed by phase number, so the order must follow the phase constants. Each name also becomes a
// "cpu_" column.
static const char* const k_names[PF_PHASES] = {
    "top", "player_sim", "ai_follow", "ai_step", "ai_contact", "ai_spawn", "camera", "world_draw",
    "car_shadow", "player_draw", "ai_draw", "mid_draw", "ai_lamps", "post_draw", "swap"};

const char* pf_name(int phase) { return phase >= 0 && phase < PF_PHASES ? k_names[phase] : nullptr; }

const char* pf_header(void) {
    static char text[512];
    // Built on the first call; a non-empty first character marks it as done. The columns must stay
    // in step with pf_format_row: twelve counters, the phases and their total, then five GPU
    // fields.
    if (!text[0]) {
        size_t n = (size_t)snprintf(text, sizeof text, "%s",
                                    "frame,traffic,racers,target,ai_visible,draws,contact_passes,pair_checks,"
                                    "pair_hits,world_fixes,wall_candidates,spawn_attempts");
        for (const char* name : k_names) n += (size_t)snprintf(text + n, sizeof text - n, ",cpu_%s", name);
        snprintf(text + n, sizeof text - n, ",cpu_total,gpu_lag_frame,gpu_scene,gpu_ai_cars,gpu_rest,gpu_total\n");
    }
    return text;
}

// The stream's error, or EIO when the library left errno unset.
static int stream_errno(void) { return errno ? errno : EIO; }

// Writing stops at the first failure; the run goes on and ends with status 1.
static void write_failed(perf_csv* p, const char* what, int err) {
    fprintf(stderr, "--perf-csv: %s %s failed: %s\n", what, p->path, strerror(err));
    fclose(p->pf_csv);
    // With the stream cleared, later marks and rows return early or skip writing.
    p->pf_csv = nullptr;
    p->failed = 1;
}

static void destroy_timers(perf_csv* p) {
    for (rhi_handle& q : p->pf_q) {
        if (q) rhi_timer_destroy(q);
        q = 0;
    }
    p->pf_gpu_ok = 0;
}

static void create_timers(perf_csv* p) {
    p->pf_gpu_ok = 1;
    for (int i = 0; i < PF_TIMERS; i++) {
        p->pf_q[i] = rhi_timer_create();
        // Frame 0 is a real frame, so -1 marks a timer that has never run.
        p->begun[i] = -1;
        if (!p->pf_q[i]) p->pf_gpu_ok = 0;
    }
    // One missing timer turns GPU timing off altogether, since a row needs all the stages.
    if (!p->pf_gpu_ok) destroy_timers(p);
}

void pf_open(perf_csv* p, const char* path, int timers, uint64_t counter, double frequency) {
    memset(p, 0, sizeof *p);
    p->pf_gpu_open = -1;
    snprintf(p->path, sizeof p->path, "%s", path);
    FILE* f = fopen(path, "w");
    if (!f) {
        fprintf(stderr, "--perf-csv: cannot open %s\n", path);
        return;
    }
    p->pf_csv = f;
    if (timers) create_timers(p);
    printf("perf csv %s: gpu timer %s\n", path, p->pf_gpu_ok ? "on" : "unavailable (CPU only)");
    // Clearing errno first lets stream_errno tell an error of this write from an older one.
    errno = 0;
    if (fputs(pf_header(), f) < 0 || ferror(f)) write_failed(p, "writing", stream_errno());
    p->last = counter;
    p->frequency = frequency;
}

void pf_mark_at(perf_csv* p, int phase, uint64_t counter) {
    if (!p->pf_csv || phase < 0 || phase >= PF_PHASES) return;
    // Adds to the sum, so a phase marked several times in a frame collects all its parts. 30000
    // ticks at 10 MHz add 3 ms.
    if (p->frequency > 0.0) p->phase_ms[phase] += (double)(uint64_t)(counter - p->last) * 1000.0 / p->frequency;
    p->last = counter;
}

void pf_gpu_at(perf_csv* p, int stage) {
    if (!p->pf_csv || !p->pf_gpu_ok) return;
    // Stages do not nest: the open one ends before another begins. A stage of -1 therefore just
    // closes the current one.
    if (p->pf_gpu_open >= 0) rhi_cmd_timer_end();
    p->pf_gpu_open = -1;
    if (stage < 0 || stage >= PF_STAGES || p->frame < 0) return;
    // Timers are grouped by frame slot. With three stages, stage 1 of slot 2 uses timer 7.
    int i = (int)(p->frame % PF_SLOTS) * PF_STAGES + stage;
    if (rhi_cmd_timer_begin(p->pf_q[i]) != RHI_OK) return;
    // Slots are reused, so the frame number is stored to let lagged_times reject a result left
    // from an older frame.
    p->begun[i] = p->frame;
    p->pf_gpu_open = stage;
}

int pf_format_row(char* out, size_t size, int64_t frame, const pf_counters* c, const double phase_ms[PF_PHASES],
                  const uint64_t* gpu_ns) {
    const ai_perf* a = &c->ai;
    int n = snprintf(out, size, "%ld,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", (long)frame, c->traffic, c->racers,
                     c->target, c->ai_visible, c->draws, a->contact_passes, a->pair_checks, a->pair_hits,
                     a->world_fixes, a->wall_candidates, c->spawn_attempts);
    double total = 0.0;
    // snprintf returns the length it wanted, which can exceed the buffer. Without this check, size
    // - n would wrap to a huge value on the next call.
    for (int k = 0; k < PF_PHASES && n >= 0 && (size_t)n < size; k++) {
        total += phase_ms[k];
        n += snprintf(out + n, size - (size_t)n, ",%.4f", phase_ms[k]);
    }
    if (n >= 0 && (size_t)n < size) n += snprintf(out + n, size - (size_t)n, ",%.4f", total);
    if (n >= 0 && (size_t)n < size) {
        if (gpu_ns) {
            double ms[PF_STAGES], sum = 0.0;
            for (int s = 0; s < PF_STAGES; s++) sum += ms[s] = (double)gpu_ns[s] / 1000000.0;
            // The row for frame 10 carries the GPU times of frame 7, and the lag column says so.
            // Without results the five fields stay empty, which keeps the column count the same.
            n += snprintf(out + n, size - (size_t)n, ",%ld,%.4f,%.4f,%.4f,%.4f\n", (long)(frame - PF_LAG), ms[0],
                          ms[1], ms[2], sum);
        } else {
            n += snprintf(out + n, size - (size_t)n, ",,,,,\n");
        }
    }
    // A row that did not fit is reported as -1, so a cut-off line is never written.
    return n >= 0 && (size_t)n < size ? n : -1;
}

// The three stage times of frame - 3 when every one of them ran in that
// frame and has its result.
static int lagged_times(perf_csv* p, int64_t frame, uint64_t ns[PF_STAGES]) {
    if (!p->pf_gpu_ok || frame < PF_LAG) return 0;
    int64_t then = frame - PF_LAG;
    int slot = (int)(then % PF_SLOTS);
    for (int s = 0; s < PF_STAGES; s++) {
        int i = slot * PF_STAGES + s;
        // A stage that did not run in that frame still holds an older number. One such gap, or one
        // result not yet ready, leaves all the GPU fields of the row empty.
        if (p->begun[i] != then || !rhi_timer_read(p->pf_q[i], &ns[s])) return 0;
    }
    return 1;
}

void pf_row(perf_csv* p, int64_t frame, const pf_counters* counters) {
    if (p->pf_csv) {
        uint64_t ns[PF_STAGES];
        int gpu = lagged_times(p, frame, ns);
        char row[1024];
        int n = pf_format_row(row, sizeof row, frame, counters, p->phase_ms, gpu ? ns : nullptr);
        errno = 0;
        if (n < 0 || fwrite(row, 1, (size_t)n, p->pf_csv) != (size_t)n || ferror(p->pf_csv))
            write_failed(p, "writing", n < 0 ? EOVERFLOW : stream_errno());
    }
    // Cleared whether or not the row was written, so one frame's times never leak into the next.
    memset(p->phase_ms, 0, sizeof p->phase_ms);
    g_ai_perf = {};
}

int pf_close(perf_csv* p) {
    // A timer still running is ended before the timers are destroyed.
    if (p->pf_gpu_open >= 0) rhi_cmd_timer_end();
    p->pf_gpu_open = -1;
    destroy_timers(p);
    if (!p->pf_csv) return !p->failed;
    FILE* f = p->pf_csv;
    p->pf_csv = nullptr;
    // Closing flushes buffered rows, so a full disk may only show up here.
    int err = pfile_close_stream(f);
    if (err) {
        fprintf(stderr, "--perf-csv: closing %s failed: %s\n", p->path, strerror(err));
        p->failed = 1;
    }
    return !p->failed;
}

void pf_mark_slow(int phase) { pf_mark_at(&g_perf, phase, SDL_GetPerformanceCounter()); }
void pf_gpu_slow(int stage) { pf_gpu_at(&g_perf, stage); }

// ---------------------------------------------------------------------------
// The run

int perf_startup(main_run* run) {
    const char* path = run->opt.perf_csv;
    if (!path) return MAIN_NEXT;
    pf_open(&g_perf, path, rhi_caps()->gpu_timer, SDL_GetPerformanceCounter(),
            (double)SDL_GetPerformanceFrequency());
    return MAIN_NEXT;
}

void perf_frame_top(main_run* run) {
    if (!g_perf.pf_csv) return;
    // Must be set before the frame's GPU marks, which choose their timers by it.
    g_perf.frame = (int64_t)run->loop.frame_index;
    pf_mark_slow(PF_TOP);
}

void perf_before_present(main_run*) {
    pf_mark(PF_POST_DRAW);
    // Ends the last GPU stage so that it does not run on into the present.
    pf_gpu(-1);
}

// Respawn attempts of the traffic slots since the last row; a slot reset
// that lowered the total counts as none.
static int32_t spawn_attempts(perf_csv* p, const main_ai* ai) {
    uint32_t total = 0;
    for (const traffic_slot& s : ai->slots) total += s.respawns;
    uint32_t seen = p->respawns;
    // The new total becomes the base even when it fell. Going from 12 to 15 gives 3; going from 15
    // to 9 gives 0, and counting goes on from 9.
    p->respawns = total;
    return total > seen ? (int32_t)(total - seen) : 0;
}

void perf_after_present(main_run* run) {
    if (!g_perf.pf_csv) {
        // The AI counters are reset even with no file open, so they do not pile up over the run.
        g_ai_perf = {};
        return;
    }
    // Marked before the row is written, so the swap time lands in the frame it belongs to.
    pf_mark_slow(PF_SWAP);
    pf_counters c = {};
    c.traffic = g_dbg.traffic_present;
    c.racers = g_dbg.racers_present;
    c.target = run->loop.traffic;
    c.ai_visible = g_dbg.traffic_on_screen;
    c.draws = g_dbg.draw_calls;
    c.ai = g_ai_perf;
    c.spawn_attempts = spawn_attempts(&g_perf, &run->ai);
    pf_row(&g_perf, (int64_t)run->loop.frame_index, &c);
}

void perf_shutdown(main_run* run) {
    // A status already set by another failure is kept.
    if (!pf_close(&g_perf) && run->status == 0) run->status = 1;
}

/*
 * Steers a showcase run from its frame ends by the frame_end count in g_audit. With a replacement
 * pose the car holds each stored heading for a span of frames, and the last frame end of a span
 * writes a PNG; the third capture ends the loop. Without one the loop ends at frame end 3.
 * showcase_run_start has to come first, as it clears the capture count and sets the flag that
 * showcase_frame_end branches on.
 */
#include "driver/main_audit_showcase_run.h"

#include <cstdio>

#include "driver/main_audit_state.h"
#include "driver/main_capture.h"
#include "driver/main_state.h"

showcase_run_state g_showcase;

static const char* const k_heading_names[SHOWCASE_HEADINGS] = {"A_dense_centre", "B_road_tangent",
                                                               "C_tangent_reversed"};

const char* showcase_heading_name(int32_t i) {
    return i >= 0 && i < SHOWCASE_HEADINGS ? k_heading_names[i] : nullptr;
}

// Heading 0 holds from 20 to 29 and is captured at 29, heading 1 from 30 to 39, heading 2 from 40
// on with its capture at 49.
int32_t showcase_heading_at(int32_t n) {
    if (n < 20) return -1;
    if (n < 30) return 0;
    if (n < 40) return 1;
    return 2;
}

int32_t showcase_capture_due(int32_t n, int32_t captures) {
    return (n == 29 || n == 39 || n == 49) && captures < SHOWCASE_HEADINGS;
}

void showcase_run_start(main_run* run) {
    g_showcase.captures = 0;
    g_audit.m107 = run->opt.showcase_audit && g_showcase.m107;
}

// One heading capture and its line; a failed one fails the run.
static void heading_capture(main_run* run) {
    const loop_state* L = &run->loop;
    char path[1100];
    snprintf(path, sizeof path, "%s_%s.png", run->opt.showcase_audit, showcase_heading_name(g_showcase.captures));
    // Counted before the attempt, so a failed capture is not repeated and the loop still ends
    // after three.
    g_showcase.captures++;
    if (!capture_frame_png(path, L->frame_width, L->frame_height)) {
        run->status = 1;
        return;
    }
    const float* p = L->player_position;
    const float* e = L->camera_pose.eye;
    printf("M107 capture %s  heading %+.4f  car(%.3f %.3f %.3f) cam(%.3f %.3f %.3f) menuspin %.4f\n", path,
           L->player_heading, p[0], p[1], p[2], e[0], e[1], e[2], 0.0);
}

static int end_run(main_run* run, const char* line) {
    printf("%s\n", line);
    run->loop.running = 0;
    return 1;
}

int showcase_frame_end(main_run* run) {
    int32_t n = g_audit.frame_end;
    if (!g_audit.m107) {
        if (n <= 2) return -1;
        return end_run(run, "showcase audit: menu frame captured; Enter branch, route start and --shot-static spawn "
                            "were never invoked");
    }
    int32_t h = showcase_heading_at(n);
    if (h >= 0) run->loop.player_heading = g_showcase.headings[h];
    if (showcase_capture_due(n, g_showcase.captures)) heading_capture(run);
    if (g_showcase.captures >= SHOWCASE_HEADINGS)
        return end_run(run, "M107: three headings captured at one camera pose");
    return 0;
}

// The showcase audit's capture run (the pre-loop spawn report leaves its
// replacement pose and headings here): in the loop either the menu frame alone or, with a
// replacement pose, the car under its three headings from one camera pose.
// Main thread only.
#pragma once
#include <cstdint>

struct main_run;

enum { SHOWCASE_HEADINGS = 3 };

struct showcase_run_state {
    int32_t m107;  // the pre-loop report gave a replacement pose and headings
    float headings[SHOWCASE_HEADINGS];  // dense centre, road tangent, reversed tangent
    int32_t captures;
};
extern showcase_run_state g_showcase;

// The heading names of the three captures, by capture count.
const char* showcase_heading_name(int32_t i);
// The heading index (0..2) the car takes at frame end n, or -1 to keep the
// start pose's heading.
int32_t showcase_heading_at(int32_t n);
// 1 when frame end n takes the next heading capture.
int32_t showcase_capture_due(int32_t n, int32_t captures);

// Start of the loop: the heading-capture flag into the audit record.
void showcase_run_start(main_run* run);
// The frame end of a showcase run after the counter advanced: 1 when it
// ended the loop, 0 when the frame end is done, -1 to go on to the audit
// prefix captures.
int showcase_frame_end(main_run* run);

// Frame captures: what a frame's drawing passes did and the capture run's
// own record, the last frame read back and written as a PNG file, and the
// shot report with its pure pieces. The capture run counts its drawn frames
// and ends the run with them (main_capture_run.h); the audits that end with a
// frame capture write theirs through capture_frame_png as well. Main thread
// only.
#pragma once
#include <cstdint>
#include <cstdio>

struct world_batch;
struct ai_car;
struct contact_stats;

enum { DRAW_CLASSES = 8, DRAW_BANDS = 6, DRAW_LIST_MAX = 4096, CAPTURE_WIDEST = 20 };

// What one frame's drawing passes did, for the capture reports: the passes
// write it, nothing in the drawing reads it. Cleared when a frame begins.
struct draw_stats {
    float far_distance;  // metres
    float cutoff;        // the ordinary (world batch) cutoff
    int32_t world_meshes_drawn, world_meshes_total;
    int32_t world_batches_drawn, world_batches_total;
    int32_t sky_draws;
    int32_t light_sources, light_draws;
    int32_t vista_meshes_drawn, vista_meshes_total;
    int32_t vista_batches_drawn, vista_batches_total;
    int32_t vista_draws;
    int32_t vista_skipped_meshes, vista_skipped_batches;
    int32_t vista_below_car;  // skipped vista batches buried below the player's ground
    float vista_nearest_drawn, vista_nearest_rejected;  // metres, -1 when none
    int32_t ordinary_meshes_drawn, ordinary_meshes_total;
    int32_t ordinary_batches_drawn, ordinary_batches_total;
    int32_t ordinary_draws;
    int32_t glow_draws;
    int64_t visible_class_meshes[DRAW_CLASSES];  // per scenery class
    // Distance bands of the world pass (0-250, 250-700, 700-1000, 1000-1500,
    // 1500-2000, beyond 2000 m); only when bands_valid.
    int32_t bands_valid;
    int64_t band_batches[DRAW_BANDS];
    int64_t band_meshes[DRAW_BANDS];
    int64_t band_class_meshes[DRAW_BANDS][DRAW_CLASSES];
    float map_reject_distance;  // horizontal, metres
    int32_t map_rejected_meshes, map_rejected_batches;
    int64_t map_rejected_class_meshes[DRAW_CLASSES];
    // The world batches of the frame and the indices of the first
    // DRAW_LIST_MAX drawn ones, in drawing order; drawn_count counts all.
    const world_batch* batches;
    int32_t batch_count;
    int32_t drawn_count;
    int32_t drawn[DRAW_LIST_MAX];
};

// The capture run's own state.
struct capture_state {
    int32_t frames;         // drawn frames so far
    uint64_t start;         // performance counter when the loop started
    int32_t done;           // the capture was taken
};

// Zeroes the counters, both nearest distances -1, the drawn list empty.
void draw_stats_clear(draw_stats* stats);

// The player's car as the report shows it; its bring-up and the step fill
// it. Angles in degrees, lengths in metres.
struct shot_car {
    float body_up[3];
    float heading;  // radians
    float ground_grade_deg;
    char profile_name[32];
    float wheel_radius;
    int32_t radius_estimated;  // no tyre records: marked "*"
    float ride, hub_z, wheelbase, track, tyre_bottom, clearance;
};

// One roaming racer line.
struct shot_racer {
    float pos[3];
    float speed_kmh;
    float travelled;  // metres
    const char* path;
    int32_t path_index;
    uint32_t spawn_attempts;
    float heading;  // radians
    uint32_t wait;
    uint32_t contact;
    uint32_t air;
    float impact;
};

// Everything the shot report prints. Sections whose pointer is null or whose
// flag is 0 are left out.
struct shot_report {
    double frame_avg_ms;
    int32_t draw_calls;  // of the last frame
    int32_t tier;        // 0 baseline, 1 ordinary, 2 full
    float fog_density;
    const draw_stats* draw;
    int32_t map_audit;  // the distance-band lines only with --map-audit
    float camera[3];
    float car[3];
    // Static shots.
    int32_t static_capture;
    const char* track;
    int32_t pass;  // 0 full, 1 opaque, 2 glow, 3 sky
    int32_t pass_first, pass_last;  // opaque batch range, -1 when none
    float heading;  // radians
    int32_t frames;
    // The player's car and its wheels.
    const shot_car* car_info;
    float wheel_radius, wheel_rpm, wheel_steer_deg, speed_kmh;
    // Roaming racers, outside races.
    int32_t roaming;
    const shot_racer* racers;
    int32_t racer_count;
    int32_t overlaps;
    int32_t gap_found;
    float gap;  // closest same-lane bumper gap, metres
    // The wheel-contact statistics of the run, when it kept them.
    const contact_stats* contact;
    // The player's AI follower.
    int32_t follow;
    float follow_travelled, follow_lane_offset;
    // The capture itself: the last line only when it was written.
    const char* path;
    int32_t width, height;
    int32_t written;
};

// Reads the main frame's width x height RGB pixels back and writes them to
// path as PNG. 1 when the file was written; otherwise one error line on
// standard error and 0 (a file the writer began is left as it is).
int capture_frame_png(const char* path, int32_t width, int32_t height);

// The pass word of a static shot: "full", "opaque", "glow", "sky" or
// "opaque:A-B" for a batch range.
void capture_pass_label(int32_t pass, int32_t first, int32_t last, char* out, size_t size);
// Pitch (nose up positive) and roll (right side down positive) of a body up
// vector relative to the heading, in degrees.
void capture_chassis_angles(const float up[3], float heading, float* pitch_deg, float* roll_deg);
// The drawn batches of the list ranked by their horizontal extent, widest
// first (ties: drawing order); indices outside the batch array are passed
// over. Returns how many were written to out (at most max).
int32_t capture_widest_batches(const draw_stats* stats, int32_t* out, int32_t max);

// Prints the report in its order.
void capture_report_print(FILE* out, const shot_report* report);

// The traffic figures of the report over the cars whose active flag is set:
// pairs whose bodies overlap, and the closest same-lane bumper gap (found 0
// when no pair shares a lane: heights within 2.5 m, headings within cos 0.8,
// the other car ahead and laterally within both half widths plus 0.5 m).
struct capture_traffic_pairs {
    int32_t overlaps;
    int32_t gap_found;
    float gap;  // distance ahead minus both half lengths, metres
};
capture_traffic_pairs capture_traffic_measure(const ai_car* cars, const uint8_t* active, int32_t count);

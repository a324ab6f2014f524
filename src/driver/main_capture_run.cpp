/*
 * Counts drawn frames and, at the configured limit, saves the frame, prints the report and stops
 * the main loop. capture_start must run before the first frame, as it resets the count and takes
 * the start time for the average. capture_frame_end then does the work at the end of a frame: it
 * writes the picture first, because gather puts the outcome into the report. The gather functions
 * copy figures from the run, its AI slots and g_dbg, and leave a section at zero when it does not
 * apply.
 */
#include "driver/main_capture_run.h"
#include "driver/main_pause.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "ai/ai.h"
#include "driver/main_ai.h"
#include "driver/main_audit_contact.h"
#include "driver/main_audit_race.h"
#include "driver/main_capture.h"
#include "driver/main_debug.h"
#include "driver/main_loop_state.h"
#include "driver/main_options.h"
#include "driver/main_state.h"
#include "physics/physics.h"
#include "render/camera.h"
#include "render/tex_override.h"

void capture_start(main_run* run) {
    run->capture = capture_state{};
    run->capture.start = SDL_GetPerformanceCounter();
    if (run->opt.shot_empty) g_dbg.show_track = 0;
}

// Outside races in an open world: the roaming racers' lines and the figures
// over every active traffic car.
static void gather_traffic(const main_run* run, shot_racer* racers, shot_report* r) {
    // Expects a report already zeroed by gather, since racer_count is counted up from 0 and an
    // early return leaves the roaming section switched off.
    const main_ai* ai = &run->ai;
    if (run->opt.legacy_world || run->loop.race_actors) return;
    r->roaming = 1;
    // ai_count is limited to the slot count because active and the slots array are indexed up to
    // n.
    int32_t n = ai->ai_count < AI_TRAFFIC_SLOTS ? ai->ai_count : AI_TRAFFIC_SLOTS;
    uint8_t active[AI_TRAFFIC_SLOTS] = {};
    for (int32_t i = 0; i < n; i++) active[i] = ai->slots[i].active != 0;
    for (int32_t i = AI_ROAMING_FIRST; i <= AI_ROAMING_LAST && i < n; i++) {
        if (!active[i]) continue;
        const ai_car* car = &ai->actors[i];
        const traffic_slot* s = &ai->slots[i];
        // At most one entry is added per index of the roaming range, which is the size of the
        // caller's array.
        shot_racer* out = &racers[r->racer_count++];
        memcpy(out->pos, car->pos, sizeof out->pos);
        // 60 ticks per second times 3.6: a speed of 0.1 m per tick prints as 21.6 km/h.
        out->speed_kmh = car->speed * 216.0f;  // metres per tick
        out->travelled = s->travelled;
        out->path = s->end >= 0 ? "roads" : nullptr;
        out->path_index = s->end;
        out->spawn_attempts = s->respawns;
        out->heading = car->heading;
        // Negative values become 0 first; cast directly, -1 would print as 4294967295.
        out->wait = (uint32_t)(s->stuck_ticks > 0 ? s->stuck_ticks : 0);
        out->contact = (uint32_t)car->ride.contact_mask;
        out->air = (uint32_t)(car->ride.air_frames > 0 ? car->ride.air_frames : 0);
        out->impact = car->ride.landing_speed;
    }
    r->racers = racers;
    capture_traffic_pairs pairs = capture_traffic_measure(ai->actors, active, n);
    r->overlaps = pairs.overlaps;
    r->gap_found = pairs.gap_found;
    r->gap = pairs.gap;
    if (run->opt.follow_roam_ai && n > 0 && active[0]) {
        r->follow = 1;
        r->follow_travelled = ai->slots[0].travelled;
        r->follow_lane_offset = ai->slots[0].lane_offset;
    }
}

static void gather(const main_run* run, int written, shot_racer* racers, shot_report* r) {
    const loop_state* L = &run->loop;
    const run_settings* o = &run->opt;
    *r = shot_report{};
    uint64_t ticks = SDL_GetPerformanceCounter() - run->capture.start;
    // Both divisions are guarded, so an unset frequency or a count of 0 gives an average of 0. As
    // an example, 2 seconds over 120 frames give 16.7 ms.
    double seconds = L->frequency > 0.0 ? (double)ticks / L->frequency : 0.0;
    r->frame_avg_ms = run->capture.frames > 0 ? seconds * 1000.0 / run->capture.frames : 0.0;
    r->draw_calls = g_dbg.draw_calls;
    r->tier = o->tier;
    r->fog_density = g_dbg.fog_density;
    r->draw = &run->draw;
    memcpy(r->camera, L->camera_pose.eye, sizeof r->camera);
    memcpy(r->car, L->player_position, sizeof r->car);
    r->static_capture = o->static_capture;
    int map = opt_index("--map-audit");
    // opt_index may give a negative result, so it is tested before it is used as an index.
    r->map_audit = map >= 0 && o->given[map];
    r->track = o->track;
    r->pass = o->static_pass;
    r->pass_first = o->static_pass_first;
    r->pass_last = o->static_pass_last;
    r->heading = L->player_heading;
    r->frames = run->capture.frames;
    r->wheel_radius = g_dbg.wheel_radius;
    r->wheel_rpm = g_dbg.wheel_rpm;
    r->wheel_steer_deg = g_dbg.wheel_steer_deg;
    r->speed_kmh = g_dbg.car_speed_kmh;
    r->contact = &g_contact;
    // The car section waits for the car's report figures.
    gather_traffic(run, racers, r);
    r->path = o->shot_path;
    r->width = L->frame_width;
    r->height = L->frame_height;
    r->written = written;
}

int capture_frame_end(main_run* run) {
    loop_state* L = &run->loop;
    capture_state* c = &run->capture;
    if (!run->opt.shot_path || c->done || !L->frame_drawn) return 0;
    // A frame limit of 1 or less takes the first drawn frame.
    if (++c->frames < run->opt.capture_frames) return 0;
    // Set before the work starts, so a later call returns 0 instead of capturing again.
    c->done = 1;
    pause_capture(run);  // the menu drawn over the frame the shot reads back
    int written = capture_frame_png(run->opt.shot_path, L->frame_width, L->frame_height);
    shot_report report;
    // The report points into this array and into run, so it is printed before they go out of
    // scope.
    shot_racer racers[AI_ROAMING_LAST - AI_ROAMING_FIRST + 1];
    gather(run, written, racers, &report);
    capture_report_print(stdout, &report);
    tex_override_stats();
    if (run->opt.rail_census) ra_rail_census_print(stdout, 0);
    // The report is still printed after a failed write, without its last line; the failure shows
    // in the exit status.
    if (!written) run->status = 1;
    L->running = 0;
    return 1;
}

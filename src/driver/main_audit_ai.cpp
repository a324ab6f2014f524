/*
 * Drives the player's car along a route file and reports how far it came. The route is read into
 * one global state while the options are handled; during the run the scripted part starts the
 * pilot once and then steps it, and the step check ends the audit on failure, arrival or the tick
 * limit. The summary sets a latch, so it prints once, and shutdown reads that latch to recognise
 * an audit that never finished before it frees the route.
 */
#include "driver/main_audit_ai.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ai/ai.h"
#include "data/kz_bytes.h"
#include "data/kz_chunk.h"
#include "data/resource.h"
#include "driver/main_adapters.h"
#include "driver/main_audit_state.h"
#include "driver/main_options.h"
#include "driver/main_state.h"

ai_audit_state g_ai_audit;

// ---------------------------------------------------------------------------
// The route

static void route_clear(ai_path* p) {
    free(p->points);
    p->points = nullptr;
    p->count = 0;
}

int32_t ai_audit_route_read(const uint8_t* data, int32_t size, ai_path* out) {
    // This frees what out already holds, so out must be zeroed or own its points before the call.
    route_clear(out);
    if (!data || size <= 0) return 0;
    // Room for two matches lets a second path-node chunk show up in found, so such a file is
    // rejected instead of its first chunk being used.
    leaf_pair pairs[2];
    int32_t found = 0;
    leaf_query q = {AI_CHUNK_PATH_NODES, pairs, &found, 2};
    asset_chunks_walk(data, 0, size, &q);
    if (found != 1) return 0;
    int32_t len = pairs[0].length;
    if (len <= 0 || len % AI_PATH_NODE_SIZE != 0 || len > AI_AUDIT_ROUTE_MAX_BYTES) return 0;
    if (!kz_in_range(pairs[0].offset, len, size)) return 0;
    int32_t records = len / AI_PATH_NODE_SIZE;
    float* pts = (float*)malloc((size_t)records * 2 * sizeof(float));
    if (!pts) return 0;
    for (int32_t i = 0; i < records; i++) {
        const uint8_t* r = data + pairs[0].offset + (int64_t)i * AI_PATH_NODE_SIZE;
        float xy[2] = {kz_rd_f32(r + AI_PATH_NODE_X), kz_rd_f32(r + AI_PATH_NODE_Y)};
        // The range is open at both ends: a coordinate exactly at the limit is turned down, and so
        // are infinities.
        for (float v : xy)
            if (std::isnan(v) || !(v > -AI_PATH_COORD_LIMIT && v < AI_PATH_COORD_LIMIT)) {
                free(pts);
                return 0;
            }
        pts[2 * i] = xy[0];
        pts[2 * i + 1] = xy[1];
    }
    out->points = pts;
    out->count = records;
    // The check takes a whole path, so out owns the points by now and a rejection has to free them
    // through route_clear.
    if (!ai_drive_route_valid(out)) {
        route_clear(out);
        return 0;
    }
    return 1;
}

int ai_audit_load_route(run_settings* o) {
    if (!o->ai_drive_audit) return OPT_CONTINUE;
    // Drops the first six characters of the track name: "STREAMX12" reads from ROUTESX12, while a
    // name of six characters or fewer reads from plain ROUTES.
    const char* region = strlen(o->track) > 6 ? o->track + 6 : "";
    char path[1400];
    snprintf(path, sizeof path, "%s/TRACKS/ROUTES%s/Paths%d.bin", o->data_dir, region, (int)o->event);
    int32_t len = 0;
    uint8_t* buf = kz_read_file(path, &len);
    int ok = buf && ai_audit_route_read(buf, len, &g_ai_audit.route);
    free(buf);
    if (!ok) {
        fprintf(stderr, "AI route rejected: missing, invalid, closed or discontinuous XY chain: %s\n", path);
        return 2;
    }
    printf("AI route loaded: %s nodes=%d (XY only; grid direction checked at start)\n", path,
           (int)g_ai_audit.route.count);
    o->audit_prefix = o->ai_drive_audit;
    o->shot_path = nullptr;
    o->scene_event = o->event;
    return OPT_CONTINUE;
}

// ---------------------------------------------------------------------------
// Rules

int ai_audit_end_due(int32_t tick, int32_t start_tick, int32_t limit, int32_t failed, int32_t finished) {
    // A negative start tick means the audit has not begun, and then not even a failure ends it.
    if (start_tick < 0) return 0;
    // The subtraction is done in 64 bits so it cannot overflow. With start 100 and limit 18000 the
    // audit ends at tick 18100.
    return (int64_t)tick - start_tick >= limit || failed || finished;
}

const char* ai_audit_result(int32_t failed, int32_t finished) {
    return failed ? "FAILED" : finished ? "ROUTE_END" : "TIMEOUT";
}

// ---------------------------------------------------------------------------
// The run

static script_car car_of(const loop_state* L) {
    script_car car;
    memcpy(car.pos, L->player_position, sizeof car.pos);
    car.heading = L->player_heading;
    car.speed = L->player_speed;
    memcpy(car.vel, L->player_velocity, sizeof car.vel);
    return car;
}

void ai_audit_scripted(main_run* run, script_inputs* in) {
    ai_audit_state* S = &g_ai_audit;
    script_car car = car_of(&run->loop);
    if (!S->pilot.started) {
        const world_city* c = &g_world.city;
        int32_t row = c->mode_event;
        // The row is checked against both the event count and the array size before an event's
        // address is taken; otherwise the pilot starts with a null event.
        int valid = row >= 0 && row < c->event_count && row < WORLD_MAX_EVENTS;
        S->pilot.event_id = run->opt.event;
        script_autopilot_start(&S->pilot, &S->route, valid ? &c->events[row] : nullptr, c->mode == 1 && valid,
                               &car);
    }
    script_autopilot_step(&S->pilot, &car, g_audit.step_tick, in);
}

// Both distances leave out the stretch before the car's starting point: a start at 50 m on a 1050
// m route with a best of 300 m prints 250/1000.
static float covered(const ai_audit_state* S) { return S->pilot.drive.best - S->pilot.start_covered; }
static float route_length(const ai_audit_state* S) { return S->pilot.drive.length - S->pilot.start_covered; }

int ai_audit_step(main_run* run) {
    ai_audit_state* S = &g_ai_audit;
    audit_state* A = &g_audit;
    ai_drive* d = &S->pilot.drive;
    if (S->summary_printed) return 0;
    // The mark stays in the drive, since nothing in this step clears it. 120 airborne frames are
    // still accepted, 121 fail.
    if (A->status != 0 || (g_ride_ready && g_ride.air_frames > AI_AUDIT_AIRBORNE_LIMIT)) d->failed = 1;
    int32_t limit = run->opt.frames_given ? run->opt.frames : AI_AUDIT_DEFAULT_LIMIT;
    if (!ai_audit_end_due(A->step_tick, A->start_tick, limit, d->failed, d->arrived)) return 0;
    const race_record* r = &g_world.city.player;
    uint64_t gen = run->stream.current ? run->stream.current->generation : 0;
    printf("AI SUMMARY result=%s covered=%.2f/%.2f m segment=%d error=%.3f m stalled=%d race_finished=%d "
           "next_gate=%d/%d resident_gen=%lu wheel_mask=0x%x\n",
           ai_audit_result(d->failed, d->arrived), covered(S), route_length(S), (int)d->segment, d->off_route,
           (int)d->stalled, (int)r->finished, (int)r->next_gate, (int)r->gate_count, (unsigned long)gen,
           (unsigned)g_ride.contact_mask);
    // ROUTE_END keeps the status: a capture that failed earlier still fails the run.
    if (d->failed || !d->arrived) run->status = 1;
    S->summary_printed = 1;
    return 1;
}

void ai_audit_shutdown(main_run* run) {
    ai_audit_state* S = &g_ai_audit;
    if (run->opt.ai_drive_audit && !S->summary_printed) {
        fprintf(stderr, "AI SUMMARY result=ABORTED covered=%.2f/%.2f m (no completed audit)\n", covered(S),
                route_length(S));
        run->status = 1;
    }
    route_clear(&S->route);
}

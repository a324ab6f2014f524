/*
 * Drives the race flow through the run's life. Start-up fills one environment record with pointers
 * to the world, the AI, the debug state, the race log and the player, and later frames pass that
 * record to the flow. Each frame hands the player in, serves requests and the start section, and
 * hands the player out before the loop flags and the log session read the result. Shutdown prints
 * the opponents first, because freeing the flow comes last.
 */
#include "driver/main_raceloop.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "ai/ai.h"
#include "ai/ai_race.h"
#include "driver/main_ai.h"
#include "driver/main_debug.h"
#include "driver/main_loop_state.h"
#include "driver/main_options.h"
#include "driver/main_race.h"
#include "driver/main_racelog.h"
#include "driver/main_state.h"
#include "driver/main_step.h"
#include "driver/main_step_state.h"
#include "driver/main_stream_state.h"
#include "physics/physics.h"
#include "world/world.h"

namespace {

// The corridor the armed race closed off: its masked links and barriers.
void race_trace(const world* w) {
    const world_city* c = &w->city;
    std::printf("RT closures: %d\n", (int)c->masked_links);
    // A count above WORLD_MAX_BARRIERS prints just that many barriers, while the closures line
    // above gives the full link count.
    for (int32_t i = 0; i < c->barrier_count && i < WORLD_MAX_BARRIERS; i++) {
        const nav_barrier* b = &c->barriers[i];
        std::printf("RT   barrier %d at (%.3f %.3f) dir(%.4f %.4f) nodes %d->%d\n", (int)i, b->x, b->y, b->dir_x,
                    b->dir_y, (int)b->inside_node, (int)b->outside_node);
    }
}

void log_session(main_run* run) {
    race_loop* R = &run->race;
    race_log_player p;
    race_flow_log_player(&R->flow, &R->env, &p);
    // dt is in seconds, so 0.016 is logged as 16 ms; it is set after the call that fills p.
    p.frame_ms = (float)(run->loop.dt * 1000.0);
    race_log_car cars[MAI_ACTORS];
    int32_t n = race_flow_log_cars(&R->flow, &R->env, cars, MAI_ACTORS);
    const race_event* e = race_flow_event(&g_world);
    // The record points at p and cars on this stack frame, so the log may use them only until this
    // function returns.
    race_log_frame_input in = {&p,
                               cars,
                               n,
                               g_world.city.player.race_mode,
                               e ? race_event_solo(e) : 0,
                               run->opt.track,
                               run->opt.car,
                               std::time(nullptr)};
    race_log_session(&run->racelog, &g_dbg, &in);
}

}  // namespace

int race_loop_startup(main_run* run) {
    race_loop* R = &run->race;
    race_flow_init(&R->flow);
    std::snprintf(R->tracks, sizeof R->tracks, "%s/TRACKS", run->opt.data_dir);
    R->player = race_player{};
    R->player.source = &g_vehicle_source;
    R->player.stage1 = &g_stage1;
    R->player.ride_ready = &g_ride_ready;
    // The environment holds addresses inside run, so run must not move while the flow is in use.
    R->env = {&g_world, run->opt.data_dir, R->tracks, &run->ai, &g_dbg, &run->racelog, &R->player};
    // Event 0 means none was requested: the records are ready, but no race is armed.
    if (run->opt.event == 0) return MAIN_NEXT;
    // A run that writes a picture keeps free roam; audits race.
    if (race_flow_startup_event(&R->flow, &R->env, run->opt.event, run->opt.laps, run->opt.shot_path != nullptr) &&
        run->opt.race_trace)
        race_trace(&g_world);
    return MAIN_NEXT;
}

void race_loop_start(main_run* run) { race_flow_frame_flags(&run->race.flow, &g_world, &run->loop); }

void race_loop_frame(main_run* run) {
    race_loop* R = &run->race;
    ai_car body;
    sim_player_car(run, &body);
    race_loop_player_in(run, &body);
    race_flow_requests(&R->flow, &R->env);
    // Read before the start section, which may clear it. Set before and clear after, with the
    // countdown state, marks an accepted start; a start still waiting leaves the step counter
    // alone.
    const int32_t pending = R->flow.start_pending;
    race_flow_start_section(&R->flow, &R->env, run->stream.job || run->stream.next);
    // An accepted start counts the race's steps from 0.
    if (pending && !R->flow.start_pending && R->flow.state == RACE_COUNTDOWN) run->sim.tick = 0;
    race_loop_player_out(run);
    race_flow_frame_flags(&R->flow, &g_world, &run->loop);
    log_session(run);
}

void race_loop_shutdown(main_run* run) {
    race_loop* R = &run->race;
    const run_settings* o = &run->opt;
    if ((o->shot_path || o->audit_prefix) && R->flow.race_actors && race_flow_event(&g_world)) {
        for (int32_t i = 0; i < R->flow.opponents && i < RACE_OPPONENTS; i++) {
            const ai_car* c = &run->ai.actors[i];
            const race_racer* r = &R->flow.racers[i];
            // The factors turn metres per 60 Hz step into km/h: 0.5 prints as 0.5 * 60 * 3.6 =
            // 108.00.
            std::printf("EVENT AI %d pos=(%.2f %.2f %.2f) speed=%.2f gate=%d/%d error=%.3f finished=%d failed=%d\n",
                        (int)i, c->pos[0], c->pos[1], c->pos[2], c->speed * 60.0f * 3.6f, (int)r->race.next_gate,
                        (int)r->race.gate_count, r->drive.off_route, (int)r->race.finished, (int)r->drive.failed);
        }
    }
    race_flow_free(&R->flow);
}

/*
 * Carries a race from its request through countdown and running to the result, and back to free
 * roam. Arming starts the event in the world and leaves a pending start; race_flow_start_section
 * then builds course and opponents and accepts the start or falls back to free roam. The state
 * machine moves from RACE_COUNTDOWN to RACE_RUNNING to RACE_OVER. Opponents and player progress
 * act only while rf->active is set, so race_flow_step_begin has to run ahead of them in a step.
 * The actor array is shared: free-roam traffic starts at actor 0, race traffic behind the
 * opponents.
 */
#include "driver/main_race.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ai/ai.h"
#include "data/kz_cartable.h"
#include "data/kz_mesh.h"
#include "data/kz_raceai.h"
#include "driver/main_ai.h"
#include "driver/main_debug.h"
#include "driver/main_loop_state.h"
#include "driver/main_racelog.h"
#include "driver/main_spawn.h"
#include "physics/drivetrain.h"
#include "platform/platform_fs.h"

namespace {

const char* const k_no_grid_status = "This course has no usable starting grid in the loaded area.";
const char* const k_no_course_status = "This course's route is not available yet.";

void set_status(race_flow* rf, race_env* env, const char* text) {
    std::snprintf(rf->status, sizeof rf->status, "%s", text);
    if (env->dbg) std::snprintf(env->dbg->race_status, sizeof env->dbg->race_status, "%s", text);
}

// The event counts only while the record is armed and its row lies within the table, so the result
// never points outside city.events. Null is how the rest of the code recognises free roam and the
// loop racers.
const race_event* armed_event(const world* w) {
    if (!w) return nullptr;
    const race_record* r = &w->city.player;
    if (!r->armed || r->event_row < 0 || r->event_row >= w->city.event_count) return nullptr;
    return &w->city.events[r->event_row];
}

// The player in the AI's layout at its current pose.
ai_car player_as_car(const race_env* env) {
    // A snapshot: fields other than pose and velocity come from p->body, and later changes to the
    // player do not reach it. accept_start takes a second one for that reason.
    const race_player* p = env->player;
    ai_car c = p->body;
    for (int k = 0; k < 3; k++) c.pos[k] = p->pos[k];
    c.heading = p->heading;
    c.speed = p->speed;
    c.vel[0] = p->vel[0];
    c.vel[1] = p->vel[1];
    return c;
}

// Speed, velocity, ride flag and the stage-1 drive are cleared together so that no motion from
// before the placement carries on. The drive reset comes last because it is handed the zeroed
// velocity.
void player_at_rest(race_env* env, float heading) {
    race_player* p = env->player;
    p->heading = heading;
    p->speed = 0.0f;
    p->vel[0] = p->vel[1] = 0.0f;
    if (p->ride_ready) *p->ride_ready = 0;
    if (p->stage1) stage1_drive_reset(p->stage1, p->vel, heading);
}

const ai_roads* road_network(const main_ai* ai) { return ai->roads_in_use ? &ai->roads : nullptr; }

// Free-roam traffic: actor i is traffic slot i again, spawned around the
// player.
void traffic_free_roam(race_env* env) {
    main_ai* ai = env->ai;
    // A race puts opponents into the first actors and shifts the traffic behind them, so every
    // slot's record is restored from its template before the spawn.
    for (int32_t i = 0; i < AI_TRAFFIC_SLOTS; i++) ai->actors[i] = ai->traffic_template[i];
    // Cleared before the spawn so that the world no longer refers to the race's traffic block,
    // which traffic_in_race publishes through the same fields.
    ai->world.traffic_cars = nullptr;
    ai->world.traffic_slots = nullptr;
    ai->world.traffic_count = 0;
    ai->world.roaming_off = 0;
    ai->ai_count = ai_traffic_spawn(road_network(ai), &ai->world, ai->actors, ai->slots, env->player->pos,
                                    env->player->heading);
}

// Race traffic: the traffic slots drive actors 5 to 22.
void traffic_in_race(race_flow* rf, race_env* env, bool wanted) {
    main_ai* ai = env->ai;
    for (int32_t i = 0; i < AI_TRAFFIC_SLOTS; i++) ai->actors[MAI_OPPONENTS + i] = ai->traffic_template[i];
    // The slots are cleared even when no traffic is wanted; otherwise states left from free roam
    // would still be there for code that asks which actors are present.
    std::memset(ai->slots, 0, sizeof ai->slots);
    rf->race_traffic = 0;
    if (wanted)
        rf->race_traffic = ai_traffic_spawn(road_network(ai), &ai->world, ai->actors + MAI_OPPONENTS, ai->slots,
                                            env->player->pos, env->player->heading);
    ai->world.traffic_cars = ai->actors + MAI_OPPONENTS;
    ai->world.traffic_slots = ai->slots;
    ai->world.traffic_count = rf->race_traffic;
}

// Free roam uses the same RACE_RUNNING as a race in progress. race_actors at 0 is what tells them
// apart, so the two fields have to be set together.
void free_roam_state(race_flow* rf) {
    rf->state = RACE_RUNNING;
    rf->start_pending = 0;
    rf->race_actors = 0;
    rf->countdown_ticks = 0;
    rf->racing_ticks = 0;
    rf->opponents = 0;
    rf->race_traffic = 0;
}

// A rejected start: a clean free roam with traffic around the player.
void reject_start(race_flow* rf, race_env* env) {
    world_race_stop(env->w);
    world_set_mode(env->w, 0, -1);
    // rf owns the point array, so it is released before the path is overwritten; clearing first
    // would lose the pointer.
    std::free(rf->course.points);
    rf->course = ai_path{};
    for (race_racer& r : rf->racers) r = race_racer{};
    free_roam_state(rf);
    traffic_free_roam(env);
    // Requests still standing are dropped, so the next race_flow_requests call does not act on one
    // that belongs to the rejected start.
    if (env->dbg) {
        env->dbg->race_start_request = 0;
        env->dbg->race_stop_request = 0;
    }
}

// The racer car records of the bring-up (the roaming racers' cars),
// alternating.
void opponent_records(race_env* env) {
    main_ai* ai = env->ai;
    for (int32_t i = 0; i < MAI_OPPONENTS; i++)
        ai->actors[i] = ai->traffic_template[i % 2 == 0 ? AI_ROAMING_FIRST : AI_ROAMING_LAST];
}

void publish_entry(race_flow* rf, race_env* env, const race_event* e, int32_t placed, int32_t required) {
    dbg_state* dbg = env->dbg;
    const ai_world* w = &env->ai->world;
    const race_ai_source* src = w->race_settings;
    // Without a placed opponent, or with a first racer that has no source, the entry is -1. That
    // value is shown in the debug state and also keeps src->configs from being indexed below.
    const int32_t entry = placed > 0 && rf->racers[0].source ? race_ai_entry(w, e, required) : -1;
    if (dbg) {
        dbg->race_ai_entry_used = entry;
        for (int32_t i = 0; i < RACE_OPPONENTS; i++) {
            const race_racer* r = &rf->racers[i];
            dbg->opponent_skill[i] = r->source ? r->skill : -1;
            dbg->opponent_catch_up[i] = r->catch_up;
            dbg->opponent_pace_scale[i] = r->pace_scale;
        }
    }
    if (entry >= 0)
        std::printf("race AI: %s, difficulty %d, source skill/catch-up adaptation\n", src->configs[entry].name,
                    (int)w->difficulty);
}

// The drag race's lanes: the grid slots near the player, as lateral offsets
// from the course, no two within 0.5 m.
void drag_lanes(race_flow* rf, race_env* env, const race_event* e) {
    script_drag* d = &rf->drag;
    const race_record* r = &env->w->city.player;
    ai_car player = player_as_car(env);
    d->lane_count = 0;
    for (int32_t s = 0; s < std::min(r->slot_count, (int32_t)RACE_MAX_SLOTS); s++) {
        const start_slot* slot = &r->grid[s];
        // Written as a negated comparison so that a distance that is not a number is skipped like
        // one beyond 60 m.
        if (!(std::hypot(slot->x - player.pos[0], slot->y - player.pos[1]) <= 60.0f)) continue;
        float z;
        if (!world_race_grid_ground(env->ai->world.sc, e, slot, &z)) continue;
        // Only x and y come from the slot; the lateral offset is measured with the player's other
        // values.
        ai_car at = player;
        at.pos[0] = slot->x;
        at.pos[1] = slot->y;
        float lane = ai_course_lateral(&rf->course, &at);
        bool near = false;
        // Lanes keep the order of the grid slots. Offsets of -3.5, 0.0, 0.2 and 3.5 give three
        // lanes, since 0.2 lies within 0.5 of 0.0. Once RACE_FLOW_LANES are stored, further ones
        // are ignored.
        for (int32_t k = 0; k < d->lane_count && !near; k++) near = std::fabs(d->lanes[k] - lane) < 0.5f;
        if (!near && d->lane_count < RACE_FLOW_LANES) d->lanes[d->lane_count++] = lane;
    }
}

// Turns a prepared race into one that counts down. The steps build on each other: the player's
// position leads to the heading, the heading to the drag course join and the traffic spawn, and
// the spawned traffic to the actor count.
void accept_start(race_flow* rf, race_env* env, const race_event* e, const ai_car* placed_player) {
    const race_record* r = &env->w->city.player;
    race_player* p = env->player;
    for (int k = 0; k < 3; k++) p->pos[k] = placed_player->pos[k];
    ai_car at = player_as_car(env);
    // The authored heading applies only to a grid shared with opponents; a solo event faces along
    // the course at the player's position.
    float heading = r->authored_grid && !race_event_solo(e) ? r->grid_heading : ai_course_heading(&rf->course, &at);
    rf->gearbox = manual_gearbox{};
    rf->gearbox.gear = 1;
    rf->gearbox.rpm = p->source_valid && p->source ? p->source->v[1] : 800.0f;
    rf->drag = script_drag{};
    p->heading = heading;
    if (e->info.mode == RACE_DRAG && rf->course.count >= 2) {
        // Taken again because the first copy still holds the heading from before p->heading was
        // set.
        at = player_as_car(env);
        // The script keeps the address of rf->course, not a copy, so rf must not move during a
        // drag race.
        rf->drag.course = &rf->course;
        ai_drive_join(&rf->drag.drive, &rf->course, at.pos, heading, rf->racers[0].drive.corridor);
        rf->drag.offset = ai_course_lateral(&rf->course, &at);
        drag_lanes(rf, env, e);
        std::printf("Drag controls: W throttle, S brake, A/D or arrows change lane once, E upshift, Q downshift\n");
    }
    player_at_rest(env, heading);
    env->ai->world.roaming_off = 1;
    if (env->log && env->dbg) race_log_race_start(env->log, env->dbg);
    traffic_in_race(rf, env, race_has_traffic(e));
    // Must follow traffic_in_race, which sets the race_traffic that the count is made from.
    env->ai->ai_count = race_flow_actors(rf);
    rf->start_pending = 0;
    rf->countdown_ticks = 0;
    rf->racing_ticks = 0;
    if (env->dbg) {
        env->dbg->race_start_request = 0;
        env->dbg->race_stop_request = 0;
    }
}

// An armed race: the countdown waits for the start section to take the
// pending start; no opponent or traffic car is in play until then.
void arm_countdown(race_flow* rf, race_env* env) {
    // race_actors is set at once, but the state machine counts no tick while start_pending is set.
    // The full countdown therefore begins only after accept_start has cleared it.
    rf->race_actors = 1;
    rf->countdown_ticks = 0;
    rf->racing_ticks = 0;
    rf->state = RACE_COUNTDOWN;
    rf->opponents = 0;
    rf->start_pending = 1;
    rf->position = 0;
    if (env->ai) env->ai->ai_count = 0;
}

}  // namespace

const race_event* race_flow_event(const world* w) { return armed_event(w); }

bool race_has_traffic(const race_event* e) {
    if (!e) return false;
    int32_t m = e->info.mode;
    return m == RACE_CIRCUIT || m == RACE_SPRINT || m == RACE_DRAG || (m == RACE_DRIFT && race_event_solo(e));
}

// Traffic begins at a fixed actor, so with traffic the count has to span all opponent places, used
// or not. Two opponents and 10 traffic cars give 5 + 10 = 15; two opponents alone give 2.
int32_t race_flow_actors(const race_flow* rf) {
    if (!rf) return 0;
    return rf->race_traffic > 0 ? MAI_OPPONENTS + rf->race_traffic : rf->opponents;
}

void race_flow_init(race_flow* rf) {
    if (!rf) return;
    *rf = race_flow{};
    rf->state = RACE_RUNNING;
}

// Loop racers run without an event. Setting race_actors is enough to make the state machine count
// their race, and the tests keep this from touching a race that is armed, over or waiting for its
// start.
void race_flow_loop_racers(race_flow* rf, int32_t racers) {
    if (!rf || racers <= 0 || rf->start_pending || rf->state != RACE_RUNNING) return;
    rf->race_actors = 1;
}

void race_flow_presence(const race_flow* rf, int32_t race_active, int32_t ai_count, int32_t* racing,
                        int32_t* count) {
    *racing = rf && rf->race_actors ? 1 : 0;
    *count = !*racing ? 0 : race_active ? rf->opponents : ai_count;
}

void race_flow_free(race_flow* rf) {
    if (!rf) return;
    std::free(rf->course.points);
    rf->course = ai_path{};
    rf->drag = script_drag{};
}

// Tries the slots from the one nearest gate 0 outwards and takes the first that has ground for
// this event. A return of 0 has two forms: without an event, gate or slot the outputs are
// untouched, while a grid without ground still yields the nearest slot's pose.
int32_t race_place_on_grid(const world* w, float pose[3], float* heading) {
    const race_event* e = armed_event(w);
    if (!e || !pose || !heading) return 0;
    const race_record* r = &w->city.player;
    const int32_t slots = std::min(r->slot_count, (int32_t)RACE_MAX_SLOTS);
    if (r->gate_count < 1 || slots < 1) return 0;
    const race_gate* g0 = &r->gates[0];
    int32_t order[RACE_MAX_SLOTS];
    for (int32_t i = 0; i < slots; i++) order[i] = i;
    // Squared distances are enough for sorting; the root is taken only for the printed line.
    auto d2 = [&](int32_t i) {
        float dx = r->grid[i].x - g0->x, dy = r->grid[i].y - g0->y;
        return dx * dx + dy * dy;
    };
    // The stable sort keeps equally distant slots in grid order, so the choice is the same on each
    // run.
    std::stable_sort(order, order + slots, [&](int32_t a, int32_t b) { return d2(a) < d2(b); });
    // An authored grid gives its own heading and a single gate its direction. Otherwise the
    // heading points from gate 0 to gate 1: gates at (0, 0) and (0, 50) give atan2(50, 0), about
    // 1.571.
    float h;
    if (r->authored_grid)
        h = r->grid_heading;
    else if (r->gate_count == 1)
        h = std::atan2(g0->dir_y, g0->dir_x);
    else
        h = std::atan2(r->gates[1].y - g0->y, r->gates[1].x - g0->x);
    *heading = h;
    const scene* sc = &w->neighborhood.scene;
    for (int32_t k = 0; k < slots; k++) {
        const start_slot* s = &r->grid[order[k]];
        float z;
        if (!world_race_grid_ground(sc, e, s, &z)) continue;
        pose[0] = s->x;
        pose[1] = s->y;
        pose[2] = z;
        std::printf("race staging: grid slot %d of %d at (%.3f, %.3f, %.3f) on its own %s layer, %.1f m from gate 0, "
                    "heading %+.4f\n",
                    (int)order[k], (int)slots, pose[0], pose[1], pose[2], "ROAD", std::sqrt(d2(order[k])), h);
        return 1;
    }
    // No slot has ground, so the nearest one is handed out with its stored height. race_flow_arm
    // uses this pose for the time being, while the start section takes the 0 as a reason to
    // reject.
    const start_slot* s = &r->grid[order[0]];
    pose[0] = s->x;
    pose[1] = s->y;
    pose[2] = s->z;
    return 0;
}

void race_drift_step(race_record* race, const float velocity[2], float heading, float moved, int32_t wheels,
                     int32_t reset) {
    race_drift_tick(race, velocity, heading, moved, wheels, reset);
}

int32_t er_find_paths(const char* tracks, const char* reg, int32_t n, char path[256]) {
    if (!path) return 0;
    path[0] = '\0';
    if (!tracks || !reg || n < 0 || n > 1) return 0;
    int32_t seen = 0;
    // Walks the ids upwards and counts the files that open, so n picks by order of existence and
    // not by id. If only the third and sixth id have files, n = 0 gives the third and n = 1 the
    // sixth.
    for (int32_t id = WORLD_ROUTE_FIRST; id <= WORLD_ROUTE_LAST; id++) {
        char name[256];
        int len = std::snprintf(name, sizeof name, "%s/ROUTES%s/Paths%04d.bin", tracks, reg, (int)id);
        // A name that does not fit ends the search with path still empty, so no shortened name is
        // ever opened.
        if (len < 0 || len >= (int)sizeof name) return 0;
        FILE* f = pfs_fopen_read(name);
        if (!f) continue;
        std::fclose(f);
        if (seen++ == n) {
            std::snprintf(path, 256, "%s", name);
            return 1;
        }
    }
    return 0;
}

// ---- arming, stopping and requests ------------------------------------------------------

int32_t race_flow_arm(race_flow* rf, race_env* env, int32_t row, int32_t laps) {
    if (!rf || !env || !env->w || !env->player) return 0;
    // Done first, because a result of 0 or less has to leave the player's pose and rf as they
    // were.
    int32_t gates = world_race_start(env->w, env->tracks, row, laps);
    if (gates <= 0) return 0;
    float pose[3] = {env->player->pos[0], env->player->pos[1], env->player->pos[2]};
    float heading = env->player->heading;
    // The return value is not needed: pose starts as the player's own position, so a grid without
    // gates or slots leaves the player in place. The start section checks the grid again before
    // the race is accepted.
    race_place_on_grid(env->w, pose, &heading);
    for (int k = 0; k < 3; k++) env->player->pos[k] = pose[k];
    player_at_rest(env, heading);
    arm_countdown(rf, env);
    return gates;
}

int32_t race_flow_startup_event(race_flow* rf, race_env* env, int32_t event_id, int32_t laps, int32_t capture_run) {
    if (!rf || !env || !env->w || event_id == 0) return 0;
    const world_city* c = &env->w->city;
    int32_t row = -1;
    // The row test in the loop condition stops at the first match, so the lowest row wins if an id
    // occurs twice.
    for (int32_t i = 0; i < c->event_count && row < 0; i++)
        if (c->events[i].id == event_id) row = i;
    if (row < 0) {
        std::fprintf(stderr, "--event %d: no such race event\n", (int)event_id);
        return 0;
    }
    if (world_race_start(env->w, env->tracks, row, laps) <= 0) return 0;
    // A capture keeps free roam; otherwise the start section places the
    // player on the grid when it takes the pending start.
    if (capture_run) return 1;
    arm_countdown(rf, env);
    return 1;
}

void race_flow_stop(race_flow* rf, race_env* env) {
    if (!rf || !env || !env->w) return;
    world_race_stop(env->w);
    world_set_mode(env->w, 0, -1);
    std::free(rf->course.points);
    rf->course = ai_path{};
    rf->drag = script_drag{};
    for (race_racer& r : rf->racers) r = race_racer{};
    free_roam_state(rf);
    // Without the AI the race state is still fully reset; only the roaming circuit and the traffic
    // are left out.
    if (!env->ai) return;
    main_ai* ai = env->ai;
    // The circuit is loaded before the traffic because the loader is handed ai->actors, and
    // traffic_free_roam then writes the traffic records and sets the final actor count.
    if (ai->circuit_count > 0 && env->data_dir)
        load_roaming_circuit(env->data_dir, ai->circuits[ai->circuit_index], ai->world.sc, &ai->loop, ai->actors,
                             env->player->pos, &ai->loop_start);
    traffic_free_roam(env);
}

// Requests are taken in the order mode, start, stop, and each flag is cleared before it is acted
// on. A start raised together with a mode change reads mode_event after that change, and a stop
// raised together with a start ends the race just armed.
void race_flow_requests(race_flow* rf, race_env* env) {
    if (!rf || !env || !env->dbg || !env->w) return;
    dbg_state* dbg = env->dbg;
    if (dbg->race_mode_request) {
        dbg->race_mode_request = 0;
        dbg->race_ai_entry = -1;
        world_race_stop(env->w);
        world_set_mode(env->w, dbg->mode_request_mode, dbg->mode_request_row);
        std::free(rf->course.points);
        rf->course = ai_path{};
        free_roam_state(rf);
        if (env->ai) {
            env->ai->ai_count = 0;
            // Only mode 0 brings traffic back; after a change to another mode no AI car is in
            // play.
            if (dbg->mode_request_mode == 0) {
                main_ai* ai = env->ai;
                for (int32_t i = 0; i < AI_TRAFFIC_SLOTS; i++) ai->actors[i] = ai->traffic_template[i];
                if (ai->circuit_count > 0 && env->data_dir)
                    load_roaming_circuit(env->data_dir, ai->circuits[ai->circuit_index], ai->world.sc, &ai->loop,
                                         ai->actors, env->player->pos, &ai->loop_start);
                traffic_free_roam(env);
            }
        }
    }
    if (dbg->race_start_request) {
        dbg->race_start_request = 0;
        int32_t row = env->w->city.mode_event;
        if (row >= 0) race_flow_arm(rf, env, row, dbg->race_laps_wanted);
    }
    if (dbg->race_stop_request) {
        dbg->race_stop_request = 0;
        race_flow_stop(rf, env);
    }
}

// ---- the start section -----------------------------------------------------------------

void race_flow_start_section(race_flow* rf, race_env* env, int32_t busy) {
    if (!rf || !env || !env->w || !env->ai || !env->player) return;
    // While busy is set the start stays pending, so the next call tries again.
    if (!rf->start_pending || rf->state != RACE_COUNTDOWN || busy) return;
    set_status(rf, env, "");
    const race_event* e = armed_event(env->w);
    float pose[3] = {env->player->pos[0], env->player->pos[1], env->player->pos[2]};
    float heading = env->player->heading;
    if (!e || !race_place_on_grid(env->w, pose, &heading)) {
        set_status(rf, env, k_no_grid_status);
        std::fprintf(stderr, "race start rejected: no supported grid in the loaded neighborhood\n");
        float safe[3];
        float safe_heading = env->player->heading;
        // The player is moved to the nearest surface before reject_start, because the traffic is
        // spawned around that position. If no surface is found, the player stays put.
        if (ss_nearest_surface(env->ai->world.sc, env->player->pos[0], env->player->pos[1], safe, &safe_heading)) {
            for (int k = 0; k < 3; k++) env->player->pos[k] = safe[k];
            player_at_rest(env, safe_heading);
        }
        reject_start(rf, env);
        return;
    }
    // The player is moved before the opponents are prepared, as the snapshot below is passed to
    // ai_race_prepare. If the start is rejected further down, the player remains on this slot and
    // free roam resumes there.
    for (int k = 0; k < 3; k++) env->player->pos[k] = pose[k];
    env->player->heading = heading;
    ai_car player = player_as_car(env);

    main_ai* ai = env->ai;
    ai_world* w = &ai->world;
    const dbg_state* dbg = env->dbg;
    // Without a debug state the race runs with no source settings, entry -1, difficulty 1 and no
    // pace override.
    w->race_settings = dbg && dbg->race_ai_use ? ai->race_settings : nullptr;
    w->selected_entry = dbg ? dbg->race_ai_entry : -1;
    w->difficulty = dbg ? dbg->race_ai_difficulty : 1;
    w->pace_override = dbg ? dbg->opponent_pace : 0.0f;
    w->player_race = &env->w->city.player;
    // Has to come before ai_race_prepare, which receives these actors.
    opponent_records(env);

    const int32_t placed = ai_race_prepare(env->tracks, e, &env->w->city.player, w, &rf->course, ai->actors,
                                           rf->racers, &player);
    const int32_t required = race_opponents_wanted(e->info.mode);
    publish_entry(rf, env, e, placed, required);
    // A course needs two points to have a direction. Opponents must be complete unless the event
    // is solo: 3 required and 2 placed is rejected, with both numbers in the status text.
    if (rf->course.count < 2 || (placed != required && !race_event_solo(e))) {
        char text[RACE_FLOW_STATUS];
        if (rf->course.count < 2)
            std::snprintf(text, sizeof text, "%s", k_no_course_status);
        else
            std::snprintf(text, sizeof text, "This course needs %d opponents; only %d starting slots are usable.",
                          (int)required, (int)placed);
        set_status(rf, env, text);
        std::fprintf(stderr, "race start rejected: event %d has no usable course or complete grid (%d/%d opponents)\n",
                     (int)e->id, (int)placed, (int)required);
        reject_start(rf, env);
        return;
    }
    // Set before accept_start, whose actor count falls back to this number when the race has no
    // traffic.
    rf->opponents = placed;
    accept_start(rf, env, e, &player);
}

// ---- the fixed step's race stages -----------------------------------------------------

void race_flow_step_begin(race_flow* rf) {
    // The state is sampled once per step. If the state machine changes it later in the step,
    // opponents and progress follow only after the next call.
    if (rf) rf->active = rf->state == RACE_RUNNING;
}

// The script is also called during the countdown, with the running argument at 0; outside a drag
// event the steer is 0.
float race_flow_drag_steer(race_flow* rf, race_env* env, int32_t free_camera, int32_t lane_request) {
    if (!rf || !env) return 0.0f;
    const race_event* e = armed_event(env->w);
    if (!e || e->info.mode != RACE_DRAG) return 0.0f;
    ai_car player = player_as_car(env);
    return script_drag_steer(&rf->drag, env->ai ? &env->ai->world : nullptr, &player, rf->state == RACE_RUNNING,
                             free_camera, lane_request);
}

// Each call advances the gearbox by 1/60 s, so it belongs in the fixed step and must run once per
// step. Outside a drag event, or without valid source data, the result is 1 and the gearbox is not
// touched.
float race_flow_drag_gearbox(race_flow* rf, race_env* env, int32_t engine_level, int32_t gearbox_level,
                             float wheel_radius, float throttle, int32_t shift) {
    if (!rf || !env || !env->player) return 1.0f;
    const race_event* e = armed_event(env->w);
    const race_player* p = env->player;
    if (!e || e->info.mode != RACE_DRAG || !p->source_valid || !p->source) return 1.0f;
    return phys_manual_step(&rf->gearbox, p->source, engine_level, gearbox_level, wheel_radius, p->speed, throttle,
                            shift, 1.0f / 60.0f);
}

void race_flow_opponents(race_flow* rf, race_env* env) {
    if (!rf || !env || !env->ai || !rf->active || !rf->race_actors) return;
    const race_event* e = armed_event(env->w);
    if (!e || rf->course.count < 2) return;
    // One snapshot serves the whole loop, so all opponents react to the same player pose. The
    // actors are updated in place, so a later opponent is stepped with the earlier ones already
    // moved.
    ai_car player = player_as_car(env);
    main_ai* ai = env->ai;
    for (int32_t i = 0; i < rf->opponents; i++) {
        ai_race_step(ai->actors, rf->racers, i, rf->opponents, e->circuit, &ai->world, &player);
        float pace = ai_race_pace(&ai->actors[i], &rf->racers[i], i, &ai->world, &player);
        if (env->dbg) env->dbg->opponent_pace_kmh[i] = pace;
    }
}

void race_flow_player_progress(race_flow* rf, race_env* env, float moved, int32_t wheels, int32_t reset) {
    if (!rf || !env || !env->w || !env->player || !rf->active) return;
    race_record* r = &env->w->city.player;
    const race_event* e = armed_event(env->w);
    // The drift scoring is limited to drift events, but the gate update below also runs in free
    // roam, where active is set too.
    if (e && r->race_mode == RACE_DRIFT)
        race_drift_step(r, env->player->vel, env->player->heading, moved, wheels, reset);
    world_race_update(env->w, env->player->pos[0], env->player->pos[1]);
}

namespace {

void race_end(race_flow* rf, race_record* r, int32_t failure) {
    r->finished = 1;
    r->failure_kind = failure;
    // A failed player is placed last: with 3 opponents the position is 4. As the state is now
    // RACE_OVER, the ranking for regular finishes does not run and replace it.
    rf->position = rf->opponents + 1;
    rf->state = RACE_OVER;
}

// The player's laps against the loop racers, counted from the nearest loop
// point relative to the start.
void loop_laps(race_flow* rf, const race_env* env, const ai_path* loop, int32_t start, const ai_car* cars,
               int32_t count) {
    if (!loop || !loop->points || loop->count < 4) return;
    const int32_t n = loop->count;
    int32_t near = kz_nearest_wp(loop->points, n, env->player->pos[0], env->player->pos[1]);
    // The index counts from the start point, and the second modulo keeps it from going negative:
    // near 2, start 10 and n 100 give -8 and then 92.
    int32_t index = ((near - start) % n + n) % n;
    // A lap counts only on a jump from the last quarter to the first, so jitter around the start
    // line adds none. With 100 points the index must go from above 75 to below 25 between two
    // calls.
    if (rf->loop_index > 3 * n / 4 && index < n / 4) rf->loop_laps++;
    rf->loop_index = index;
    if (rf->loop_laps <= 1) return;
    // Lap and index are joined into one distance in points. With 100 points, lap 2 and index 5
    // give 205, and a racer on lap 2 with progress 10 has 210 and is ahead; a tie goes to the
    // player.
    int64_t mine = (int64_t)rf->loop_laps * n + index;
    int32_t ahead = 0;
    for (int32_t i = 0; cars && i < count; i++)
        if ((int64_t)cars[i].lap * n + cars[i].progress > mine) ahead++;
    rf->position = 1 + ahead;
    rf->state = RACE_OVER;
}

}  // namespace

void race_flow_state_machine(race_flow* rf, race_env* env, float wall_impact, float contact_depth,
                             const ai_path* loop, int32_t loop_start, const ai_car* loop_cars, int32_t loop_count) {
    if (!rf || !env || !env->w || !env->player) return;
    race_record* r = &env->w->city.player;
    const race_event* e = armed_event(env->w);
    if (rf->state == RACE_COUNTDOWN) {
        if (rf->start_pending || !rf->race_actors) return;
        // The race starts on the call in which the count reaches RACE_FLOW_COUNTDOWN_TICKS. This
        // call returns afterwards, so racing_ticks first rises on the next one.
        if (++rf->countdown_ticks > RACE_FLOW_COUNTDOWN_TICKS - 1) {
            world_race_begin(r, env->player->pos[0], env->player->pos[1]);
            rf->countdown_ticks = 0;
            rf->racing_ticks = 0;
            rf->state = RACE_RUNNING;
        }
        return;
    }
    if (rf->state != RACE_RUNNING) return;
    if (rf->race_actors) rf->racing_ticks++;
    if (e && r->race_mode == RACE_DRAG) {
        // Tested before the crash, so a blown engine is the reported failure if both happen in one
        // step.
        if (rf->gearbox.blown) {
            race_end(rf, r, RACE_FLOW_FAILURE_BLOWN);
            return;
        }
        if (wall_impact > 8.0f || contact_depth > 0.0f) {
            race_end(rf, r, RACE_FLOW_FAILURE_WRECKED);
            return;
        }
    }
    // In a drift event an opponent's pending points count but the player's do not: 900 + 200
    // against a player total of 1000 puts the opponent ahead. In other modes, opponents that have
    // already finished are ahead, so two of them make the player third.
    if (e && r->finished) {
        int32_t ahead = 0;
        for (int32_t i = 0; i < rf->opponents; i++) {
            const race_record* o = &rf->racers[i].race;
            if (r->race_mode == RACE_DRIFT)
                ahead += o->drift_total + o->drift_pending > r->drift_total;
            else
                ahead += o->finished != 0;
        }
        rf->position = 1 + ahead;
        rf->state = RACE_OVER;
        return;
    }
    if (!e && rf->race_actors) loop_laps(rf, env, loop, loop_start, loop_cars, loop_count);
}

// ---- what the HUD, the loop and the log read -------------------------------------------------

void race_flow_texts(const race_flow* rf, const world* w, race_texts* out) {
    if (!out) return;
    out->big[0] = out->small[0] = '\0';
    if (!rf || !rf->race_actors) return;
    if (rf->state == RACE_COUNTDOWN && !rf->start_pending) {
        // Ticks 0 to 59 show 3, 60 to 119 show 2 and later ones 1; the clamp keeps 0 from
        // appearing in a longer countdown.
        std::snprintf(out->big, sizeof out->big, "%d", 3 - std::clamp(rf->countdown_ticks / 60, 0, 2));
    } else if (rf->state == RACE_RUNNING && rf->racing_ticks < RACE_FLOW_GO_TICKS) {
        std::snprintf(out->big, sizeof out->big, "GO");
    } else if (rf->state == RACE_OVER) {
        std::snprintf(out->big, sizeof out->big, "FINISH");
        int32_t failure = w ? w->city.player.failure_kind : 0;
        if (failure == RACE_FLOW_FAILURE_BLOWN)
            std::snprintf(out->small, sizeof out->small, "ENGINE BLOWN");
        else if (failure != 0)
            std::snprintf(out->small, sizeof out->small, "WRECKED");
        else
            std::snprintf(out->small, sizeof out->small, "P%d/%d", (int)rf->position, (int)(rf->opponents + 1));
    }
}

void race_flow_frame_flags(const race_flow* rf, const world* w, loop_state* loop) {
    if (!rf || !loop) return;
    const race_event* e = armed_event(w);
    loop->race_state = rf->state;
    loop->race_actors = rf->race_actors;
    // Readers need this flag to tell a race from none, because race_mode and event_id are simply 0
    // without an event.
    loop->race_active = e ? 1 : 0;
    loop->race_mode = e ? e->info.mode : 0;
    loop->event_id = e ? e->id : 0;
    loop->drift_event = e && e->info.mode == RACE_DRIFT;
    loop->event_mode = w ? w->city.mode : 0;
    loop->event_row = w ? w->city.mode_event : -1;
}

int32_t race_flow_log_cars(const race_flow* rf, const race_env* env, race_log_car* out, int32_t capacity) {
    if (!rf || !env || !env->ai || !out) return 0;
    const main_ai* ai = env->ai;
    int32_t n = 0;
    auto car_row = [&](int32_t actor, int32_t opponent, const ai_car* c) {
        // A full output drops the row without a word, which is why the callers below compare the
        // last row's id before they add details. Without that test they would write over another
        // car's row.
        if (n >= capacity) return;
        race_log_car* r = &out[n++];
        *r = race_log_car{};
        r->id = actor;
        r->opponent = opponent;
        r->x = c->pos[0];
        r->y = c->pos[1];
        r->z = c->pos[2];
        r->heading = c->heading;
        // 216 is 60 times 3.6, which takes metres per 1/60 s step to km/h: 0.1 becomes 21.6.
        r->kmh = c->speed * 216.0f;
        r->target_kmh = c->target_speed * 216.0f;
        r->wheels = c->ride.contact_mask;
        r->visible = c->visible;
    };
    const int32_t racing = rf->race_actors ? 1 : 0;
    for (int32_t a = 0; a < MAI_ACTORS; a++) {
        if (racing && a < rf->opponents && armed_event(env->w)) {
            const race_racer* rr = &rf->racers[a];
            car_row(a, 1, &ai->actors[a]);
            if (n > 0 && out[n - 1].id == a) {
                out[n - 1].segment = rr->drive.segment;
                out[n - 1].error = rr->drive.off_route;
                out[n - 1].blocked = rr->lane_blocked;
                out[n - 1].failed = rr->drive.failed;
                out[n - 1].gate = rr->race.next_gate;
            }
            continue;
        }
        if (!ai_actor_present(a, racing, rf->opponents, ai->slots)) continue;
        // In a race actor 7 is traffic slot 2, in free roam slot 7. The range test below drops
        // opponent places, which come out negative in a race, and actors past the last slot in
        // free roam.
        int32_t slot = racing ? a - MAI_OPPONENTS : a;
        if (slot < 0 || slot >= AI_TRAFFIC_SLOTS) continue;
        car_row(a, 0, &ai->actors[a]);
        if (n > 0 && out[n - 1].id == a) {
            out[n - 1].segment = ai->slots[slot].start;
            out[n - 1].error = ai->slots[slot].lane_offset;
            out[n - 1].respawns = ai->slots[slot].respawns;
            out[n - 1].stop_reason = ai->slots[slot].state;
        }
    }
    return n;
}

void race_flow_log_player(const race_flow* rf, const race_env* env, race_log_player* out) {
    if (!out) return;
    *out = race_log_player{};
    // Set before the early return, so a row without a player or world still reads as having no
    // event.
    out->event_id = -1;
    if (!rf || !env || !env->player) return;
    const race_event* e = armed_event(env->w);
    const race_record* r = env->w ? &env->w->city.player : nullptr;
    out->event_id = e ? e->id : -1;
    out->race_state = rf->state;
    if (e && r) {
        out->next_gate = r->next_gate;
        out->lap = r->lap;
        out->failed = r->failure_kind;
    }
    const race_player* p = env->player;
    out->x = p->pos[0];
    out->y = p->pos[1];
    out->z = p->pos[2];
    out->heading = p->heading;
    // Taken from the velocity vector and not from p->speed, so sideways sliding counts too: (0.2,
    // 0.15) has length 0.25 and gives 54 km/h.
    out->kmh = std::hypot(p->vel[0], p->vel[1]) * 216.0f;
    out->drag_lane = rf->drag.offset;
    out->gear = rf->gearbox.gear;
    out->rpm = rf->gearbox.rpm;
}

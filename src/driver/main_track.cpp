/*
 * Moves the running game to another region. A debug request becomes pending, and
 * track_switch_frame takes it up, checks it, drops the streaming work under way and lets build
 * assemble the new generation and city in a switch_work. If that fails, the work is freed and the
 * current world stays. Otherwise the commit functions replace the running state, commit_world
 * first because the AI and event steps read the new g_world. The old city leaves with the
 * switch_work, while the old generation is handed to the streaming as retiring.
 */
#include "driver/main_track.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ai/ai.h"
#include "data/kz_mesh.h"
#include "data/resource.h"
#include "driver/main_ai.h"
#include "driver/main_ai_visuals.h"
#include "driver/main_debug.h"
#include "driver/main_loop_state.h"
#include "driver/main_options.h"
#include "driver/main_spawn.h"
#include "driver/main_state.h"
#include "driver/main_stream.h"
#include "driver/main_stream_state.h"
#include "driver/main_world.h"
#include "physics/drivetrain.h"
#include "world/world.h"
#include "world/world_resident.h"

void track_start(main_run* run) {
    track_state* T = &run->track;
    T->pending = -1;
    std::snprintf(T->name, sizeof T->name, "%s", run->opt.track);
    T->def_count = 0;
}

void track_take_request(main_run* run) {
    int32_t r = g_dbg.track_request;
    if (r >= 0 && r < run->ai.track_count) run->track.pending = r;
}

namespace {

// What a switch builds before it replaces anything; freed on failure.
struct switch_work {
    const char* name;
    std::string tracks;
    // Its tracks pointer refers to the string above, so it is valid only while this record lives
    // and the string is unchanged.
    world_resident_request request;
    world_resident* next;
    world* staging;  // its city part is the new city; its neighbourhood only borrowed
    float focus[2];
    float spawn[3];
    float heading;
};

// Serves both a build that stopped at any step and a committed switch, where next is null and the
// staging record holds the old city. The staging neighbourhood is a plain copy of pointers owned
// by a generation, so it is wiped, not freed.
void work_free(switch_work* w) {
    world_resident_free(w->next);
    w->next = nullptr;
    if (w->staging) {
        std::memset(&w->staging->neighborhood, 0, sizeof w->staging->neighborhood);
        world_city_free(w->staging);
        std::free(w->staging);
        w->staging = nullptr;
    }
}

// The speed is metres per tick, turned into km/h: 0.01 is 2.16 and refused, as anything above 1
// is.
int refused(const main_run* run, const char* name) {
    return std::fabs(run->loop.player_speed) * 60.0f * 3.6f > 1.0f || std::strcmp(name, "ALL") == 0;
}

// Steps 5 to 10 of a switch: the region's focus, the generation prepared
// and finished around the spawn found on it, and the city model.
int build(switch_work* w) {
    // Each early return leaves the work partly filled; the caller passes it to work_free.
    if (!main_region_focus(w->tracks.c_str(), w->name, &w->focus[0], &w->focus[1])) return 0;
    world_resident_timings t = {};
    w->next = (world_resident*)std::calloc(1, sizeof(world_resident));
    if (!w->next || !world_resident_prepare(w->next, &w->request, w->focus[0], w->focus[1], &t)) return 0;
    // The spawn is searched on the scene just prepared and then given to the finishing step, so
    // these three calls cannot change places.
    if (!ss_nearest_surface(&w->next->neighborhood.scene, w->focus[0], w->focus[1], w->spawn, &w->heading)) return 0;
    if (!world_resident_finish(w->next, w->spawn[0], w->spawn[1], w->spawn[2], &t)) return 0;
    w->staging = (world*)std::calloc(1, sizeof(world));
    if (!w->staging) return 0;
    // world_city_load takes a whole world, so the staging one borrows the new neighbourhood by
    // struct copy.
    w->staging->neighborhood = w->next->neighborhood;
    return world_city_load(&w->staging->city, w->staging, w->tracks.c_str(), w->name) > 0;
}

void commit_world(main_run* run, switch_work* w) {
    stream_state* S = &run->stream;
    // The old city goes aside in the staging record, which then frees it.
    world_city city = w->staging->city;
    w->staging->city = g_world.city;
    // The activation exchanges the two: afterwards w->next is the outgoing generation, which
    // becomes the retiring one below.
    world_resident_activate(&S->current, &w->next);
    g_world.city = city;
    world_props_reset();
    // There is room for one retiring generation, so one still draining is freed now.
    world_resident_free(S->retiring);
    S->retiring = w->next;
    S->retire_frames = 0;
    w->next = nullptr;
    // The adopted pointers lead into the old generation until this call renews them.
    stream_adopt(run, S->current);
}

void commit_player(main_run* run, const switch_work* w) {
    loop_state* L = &run->loop;
    std::memcpy(L->player_position, w->spawn, sizeof w->spawn);
    L->player_velocity[0] = L->player_velocity[1] = 0.0f;
    L->player_speed = 0.0f;
    L->player_heading = w->heading;
    // Reads the velocity and heading set above, so it must come after them.
    stage1_drive_reset(&g_stage1, L->player_velocity, L->player_heading);
    g_ride_ready = 0;
    // Equal values leave no event change outstanding for the streaming.
    run->stream.wanted_event = run->stream.built_event = w->request.event_id;
}

void commit_ai(main_run* run, const switch_work* w) {
    main_ai* ai = &run->ai;
    loop_state* L = &run->loop;
    ai->circuit_count = res_list_circuits(w->tracks.c_str(), w->name, ai->circuits, MAI_CIRCUITS);
    ai->circuit_index = 0;
    // Every actor starts again from the template, so no traffic state of the old region survives.
    std::memcpy(ai->actors, ai->traffic_template, sizeof ai->traffic_template);
    std::memset(ai->slots, 0, sizeof ai->slots);
    ai_world* aw = &ai->world;
    aw->sc = g_world.neighborhood.scene.count > 0 ? &g_world.neighborhood.scene : nullptr;
    aw->wall_boxes = run->wall_boxes;
    aw->wall_bands = run->wall_bands;
    aw->wall_meshes = run->wall_meshes;
    aw->wall_count = run->wall_count;
    if (ai->circuit_count > 0)
        load_roaming_circuit(run->opt.data_dir, ai->circuits[0], aw->sc, &ai->loop, ai->actors, L->player_position,
                             &ai->loop_start);
    const ai_roads* roads = ai->roads_in_use ? &ai->roads : nullptr;
    ai->ai_count = ai_traffic_spawn(roads, aw, ai->actors, ai->slots, L->player_position, L->player_heading);
    // Visuals are loaded the first time a region spawns AI and then kept across switches. The
    // array holds the traffic cars first and the racers from MAI_TRAFFIC_VISUALS on, so the first
    // entry of each group is checked.
    int never_loaded = !ai->visuals[0].loaded && !ai->visuals[MAI_TRAFFIC_VISUALS].loaded;
    if (ai->ai_count > 0 && never_loaded) {
        void* dir = (void*)run->opt.data_dir;
        mai_load_visuals(dir, ai->traffic_models, ai->traffic_model_count, MAI_TRAFFIC_VISUALS, "traffic",
                         ai->visuals);
        mai_load_visuals(dir, ai->racer_models, ai->racer_model_count, MAI_RACER_VISUALS, "racer",
                         ai->visuals + MAI_TRAFFIC_VISUALS);
    }
    // Without a circuit no new loop was loaded, and the old region's points would stay in use.
    if (ai->circuit_count == 0) {
        std::free(ai->loop.points);
        ai->loop = ai_path{};
    }
}

// The region list stores indices into the city's event array, so it is valid only for the city
// that commit_world installed.
void commit_events(main_run* run, const switch_work* w) {
    main_ai* ai = &run->ai;
    track_state* T = &run->track;
    const char* stem = track_stem(w->name);
    const world_city* city = &g_world.city;
    ai->region_event_count = 0;
    int32_t n = city->event_count < WORLD_MAX_EVENTS ? city->event_count : WORLD_MAX_EVENTS;
    for (int32_t i = 0; i < n && ai->region_event_count < MAI_REGION_EVENTS; i++) {
        const race_event* e = &city->events[i];
        // The stem must be shorter than the field, so the comparison takes in its terminator and
        // demands a full match: R1 does not match R12. The bound keeps strncmp inside reg.
        if (std::strlen(stem) < sizeof e->reg && std::strncmp(e->reg, stem, sizeof e->reg) == 0)
            ai->region_events[ai->region_event_count++] = i;
    }
    T->def_count = world_scripted_defs(&g_world, w->tracks.c_str(), T->defs, TRACK_SCRIPTED_DEFS);
    // A negative result becomes an empty list, so the debug view never gets a negative count.
    if (T->def_count < 0) T->def_count = 0;
    g_dbg.entity_defs = T->defs;
    g_dbg.entity_def_count = T->def_count;
}

void commit_race(main_run* run) {
    loop_state* L = &run->loop;
    L->race_active = 0;
    L->race_mode = 0;
    L->event_id = 0;
    L->event_row = -1;
    L->drift_event = 0;
    L->race_state = RACE_RUNNING;
}

}  // namespace

void track_switch_frame(main_run* run) {
    track_state* T = &run->track;
    main_ai* ai = &run->ai;
    int32_t index = T->pending;
    if (index < 0) return;
    // Consumed before the checks, so a refused or failed request is not repeated each frame.
    T->pending = -1;
    if (index >= ai->track_count || index == ai->track_index) return;
    stream_state* S = &run->stream;
    if (run->opt.legacy_world || !S->current) {
        std::fprintf(stderr, "track switch requires the resident world; keeping %s\n", T->name);
        return;
    }
    switch_work w = {};
    w.name = ai->tracks[index];
    // The refusals come before anything of the running world is touched, so a
    // refused switch keeps the streaming work under way.
    if (refused(run, w.name)) {
        std::fprintf(stderr, "track switch failed for %s; keeping %s\n", w.name, T->name);
        return;
    }
    // From here a failed build still keeps the current generation, but the streaming work dropped
    // here is lost.
    world_resident_job_cancel(&S->job);
    world_resident_free(S->next);
    S->next = nullptr;

    w.tracks = std::string(run->opt.data_dir) + "/TRACKS";
    w.request = S->request;
    w.request.tracks = w.tracks.c_str();
    w.request.bundle = w.name;
    // A scenery event option of 0 is passed on as -1.
    w.request.event_id = run->opt.scenery_event != 0 ? run->opt.scenery_event : -1;
    if (!build(&w)) {
        work_free(&w);
        std::fprintf(stderr, "track switch failed for %s; keeping %s\n", w.name, T->name);
        return;
    }
    commit_world(run, &w);
    commit_player(run, &w);
    std::snprintf(S->bundle, sizeof S->bundle, "%s", w.name);
    // Only bundle and event enter the lasting request, with the name in the stream's own buffer.
    // w.request.tracks points into w.tracks, which ends with this call.
    S->request.bundle = S->bundle;
    S->request.event_id = w.request.event_id;
    // NaN equals no position, so a target that failed in the old region is not matched in the new
    // one.
    S->failed[0] = S->failed[1] = NAN;
    commit_ai(run, &w);
    commit_events(run, &w);
    std::printf("track switched in process: %s (generation %lu)\n", w.name, (unsigned long)S->current->generation);
    commit_race(run);
    // Changed only after success, since the failure messages above name the track being kept.
    std::snprintf(T->name, sizeof T->name, "%s", w.name);
    ai->track_index = index;
    work_free(&w);
}

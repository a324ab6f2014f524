/*
 * Keeps a generation of world data loaded around the player and replaces it when the player's
 * position or the wanted race event calls for another. stream_startup makes the first generation,
 * and stream_adopt points the run's working copies at whichever generation is current.
 * stream_frame then picks a target and builds it in one go through sync_frame, or over several
 * frames through worker_frame, before swap exchanges the generations. The stream_state in the run
 * carries the job, the partly finished generation and the last failed target from frame to frame.
 * stream_startup must run first, because stream_frame does nothing without a current generation,
 * and stream_shutdown ends the sequence.
 */
#include "driver/main_stream.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/kz_mesh.h"
#include "driver/main_audit_stream.h"
#include "driver/main_batches.h"
#include "driver/main_loop_state.h"
#include "driver/main_options.h"
#include "driver/main_spawn.h"
#include "driver/main_state.h"
#include "driver/main_stream_state.h"
#include "driver/main_world.h"
#include "driver/main_world_start.h"
#include "world/world.h"

// ---------------------------------------------------------------------------
// Pure rules

int stream_wanted(const stream_frame_facts* f) {
    if (!f->open_world || f->in_menu) return 0;
    if (f->race_state != RACE_COUNTDOWN && f->race_state != RACE_RUNNING) return 0;
    // At least one of these three must be set; route_audit alone is not enough. With latest_tick
    // set, the last line asks again: drive_audit alone then gives 0, while resident_drive_audit
    // passes both tests and gives 1.
    if (!f->display_sync && !f->drive_audit && !f->resident_drive_audit) return 0;
    if (f->shot_static) return 0;
    return !f->latest_tick || f->route_audit || f->resident_drive_audit;
}

// Each test that fails falls back to the synchronous build. A changed event does so too, so the
// world for a new event is complete within one frame. An audit prefix or a shot path allows the
// worker only together with its own drive audit and realtime.
int stream_worker_mode(const stream_frame_facts* f, int32_t built_event, int32_t wanted_event) {
    if (built_event != wanted_event || f->race_state != RACE_RUNNING) return 0;
    if (f->resident_sync || f->route_audit) return 0;
    if (f->has_audit_prefix && !(f->ai_drive_audit && f->realtime)) return 0;
    if (f->has_shot_path && !(f->resident_drive_audit && f->realtime)) return 0;
    return 1;
}

int32_t stream_wanted_event(int32_t city_mode, int32_t city_selected_event, int32_t scene_event,
                            int32_t scenery_preview) {
    // Event id 0 is a valid selection; only a negative id means none. With scene event 7, a
    // selection of 3 gives 3 and a selection of -1 gives 7.
    if (city_mode == 1) return city_selected_event >= 0 ? city_selected_event : scene_event;
    if (city_mode != 0 || scenery_preview) return scene_event;
    return -1;
}

// ---------------------------------------------------------------------------
// The player across a swap

void stream_player_save(const main_run* run, stream_player* out) {
    const loop_state* L = &run->loop;
    std::memset(out, 0, sizeof *out);
    std::memcpy(out->pos, L->player_position, sizeof out->pos);
    std::memcpy(out->vel, L->player_velocity, sizeof out->vel);
    out->heading = L->player_heading;
    out->ride_ready = g_ride_ready;
    // Copied as raw bytes, padding included, because stream_player_check compares the whole record
    // with memcmp.
    std::memcpy(&out->ride, &g_ride, sizeof g_ride);
}

static void check(int ok, const char* condition) {
    if (ok) return;
    std::fprintf(stderr, "resident swap changed the player: %s failed\n", condition);
    std::fflush(stderr);
    std::abort();
}

// Equality is exact, with no tolerance: even a rounding-sized change of position, velocity or
// heading during the swap aborts the program. Code run between the save and this check must
// therefore not step or settle the player.
void stream_player_check(const main_run* run, const stream_player* s) {
    const loop_state* L = &run->loop;
    check(!std::memcmp(L->player_position, s->pos, sizeof s->pos), "!memcmp(carpos, saved_pos, sizeof saved_pos)");
    check(!std::memcmp(L->player_velocity, s->vel, sizeof s->vel), "!memcmp(vel, saved_vel, sizeof saved_vel)");
    check(L->player_heading == s->heading, "heading == saved_heading");
    check(g_ride_ready == s->ride_ready, "g_ride_ready == saved_ride_ready");
    check(!std::memcmp(&g_ride, &s->ride, sizeof g_ride), "!memcmp(&g_ride, &saved_ride, sizeof g_ride)");
}

// ---------------------------------------------------------------------------
// Adoption

void stream_adopt(main_run* run, world_resident* g) {
    stream_state* S = &run->stream;
    resident_resources* r = &g->resources;
    g_world.neighborhood = g->neighborhood;
    stream_adopted* a = &S->adopted;
    a->generation = g->generation;
    a->texture_keys = r->texture_keys;
    a->texture_handles = r->texture_handles;
    a->texture_count = r->texture_count;
    a->mesh_texture = r->mesh_texture;
    a->mesh_draw_class = r->mesh_draw_class;
    a->batch_of_mesh = r->batch_of_mesh;
    a->world_batches = r->world_batches;
    a->world_batch_count = r->world_batch_count;
    a->sky_batches = r->sky_batches;
    a->sky_batch_count = r->sky_batch_count;
    a->glow_batches = r->glow_batches;
    a->glow_batch_count = r->glow_batch_count;
    // With the vista off the batches are null and the count 0, and the far plane below is computed
    // from these values rather than from the generation's own.
    a->vista_batches = S->vista_on ? r->vista_batches : nullptr;
    a->vista_batch_count = S->vista_on ? r->vista_batch_count : 0;
    a->vista_batch_mesh = r->vista_batch_mesh;
    a->debug_batches = r->debug_batches;
    // The debug batches are drawn with the world batches' count, so both arrays must have the same
    // length.
    a->debug_batch_count = r->world_batch_count;
    a->vista_far = render_vista_far(a->vista_batches, a->vista_batch_count);
    a->light_texture = world_bound_handle(r->texture_keys, r->texture_handles, r->texture_count, WORLD_LIGHT_SPRITE_KEY);
    a->ground_texture = r->ground_texture;
    run->wall_boxes = r->wall_boxes;
    run->wall_bands = r->wall_bands;
    run->wall_meshes = r->wall_mesh_index;
    run->wall_count = r->wall_count;
    // The index is built from the run's wall arrays, so it has to follow the four assignments
    // above.
    phys_wall_index_build(run->wall_boxes, run->wall_bands, run->wall_count);
    batches_take_generation(&run->batches, r, run->opt.tier);  // the frame draws this generation from now on
}

// ---------------------------------------------------------------------------
// Start-up

int stream_startup(main_run* run) {
    stream_state* S = &run->stream;
    const run_settings* o = &run->opt;
    *S = stream_state{};
    // NAN compares unequal to every number, itself included, so no target matches the failed
    // centre until fail() stores one.
    S->failed[0] = S->failed[1] = NAN;
    // Both start equal, so no event rebuild is pending until wanted_event_of returns something
    // else.
    S->wanted_event = S->built_event = o->scene_event;
    S->vista_on = o->tier == 2;
    std::snprintf(S->tracks, sizeof S->tracks, "%s/TRACKS", o->data_dir);
    std::snprintf(S->bundle, sizeof S->bundle, "%s", o->track);
    // The request refers to the two path buffers inside the stream state, so they must be filled
    // first and the state must stay where it is while the request is in use.
    S->request = {S->tracks, S->bundle, o->scene_event, o->sky, main_resident_policy};
    // S->current stays null here, which turns stream_frame into a no-op for the whole run.
    if (o->legacy_world) return MAIN_NEXT;

    world_resident* g = (world_resident*)std::calloc(1, sizeof(world_resident));
    if (!g) {
        std::fprintf(stderr, "world resident: out of memory\n");
        return 1;
    }
    neighborhood* nb = &g_world.neighborhood;
    // A member-by-member copy: from here the world record and the generation refer to the same
    // data, and the generation is the one that frees it.
    g->neighborhood = *nb;
    g->centre_x = nb->request_x;
    g->centre_y = nb->request_y;
    g->radius = nb->request_radius;
    g->generation = 1;
    // The grid lives in the generation from now on; the world record mirrors it.
    world_ground_grid_activate(&g->neighborhood.grid);
    // Checked where the player starts: the spawn support's point and ground
    // height; without one (the instance audit) the load centre's lowest road.
    float x = run->world_focus[0], y = run->world_focus[1], z = 0.0f;
    // In the other branch z stays 0 when the stack query finds nothing at the load centre.
    if (run->wstart.support != WSURF_NONE) {
        x = run->wstart.spawn[0], y = run->wstart.spawn[1], z = run->wstart.spawn[2];
    } else {
        const neighborhood* gn = &g->neighborhood;
        stack_hit lowest;
        if (ss_stack(gn->scene.items, gn->scene.count, gn->mesh_bounds, x, y, &lowest, 1) > 0) z = lowest.z;
    }
    world_resident_timings t = {};
    // The resources are built only after the CPU check passes, since the || stops at the first
    // failure.
    if (!world_resident_validate_cpu(g, x, y, z) || !world_resident_resources_build(&g->resources, g, &t)) {
        std::fprintf(stderr, "world resident: initial GPU/collision build failed\n");
        // The world record still mirrors the generation about to be freed, so it is cleared to
        // leave no pointers into released data.
        std::memset(nb, 0, sizeof *nb);
        world_resident_free(g);
        world_texture_cache_clear();
        return 1;
    }
    S->current = g;
    stream_adopt(run, g);
    std::printf("track textures bound: %d distinct\n", g->resources.texture_count);
    // A handle of 0 is reported as missing only if the neighbourhood has lights that would need
    // the texture.
    const char* light = g_world.neighborhood.light_count == 0 ? "not needed"
                        : S->adopted.light_texture != 0      ? "resolved"
                                                             : "missing";
    std::printf("authored light texture: %s\n", light);
    return MAIN_NEXT;
}

// ---------------------------------------------------------------------------
// The frame

namespace {

// worker_frame tests for none and failed only; any other value is taken as a finished result.
enum { TAKE_NONE = 0, TAKE_READY = 1, TAKE_FAILED = -1 };

stream_frame_facts facts_of(const main_run* run) {
    const run_settings* o = &run->opt;
    stream_frame_facts f = {};
    f.open_world = !o->legacy_world && run->stream.current != nullptr;
    f.race_state = run->loop.race_state;
    f.display_sync = o->display_sync;
    f.drive_audit = o->drive_audit != nullptr;
    f.resident_drive_audit = o->resident_drive_audit != nullptr;
    f.shot_static = o->shot_static != nullptr;
    f.latest_tick = o->latest_tick;
    f.route_audit = o->resident_route_audit != nullptr;
    f.resident_sync = o->resident_sync;
    f.has_audit_prefix = o->audit_prefix != nullptr;
    f.ai_drive_audit = o->ai_drive_audit != nullptr;
    f.realtime = o->resident_realtime;
    f.has_shot_path = o->shot_path != nullptr;
    return f;
}

int32_t wanted_event_of(const main_run* run) {
    const world_city* c = &g_world.city;
    int32_t row = c->mode_event;
    // The row is used as an index only when it lies inside both the event count and the fixed
    // table size; otherwise -1 stands for no selection.
    int32_t selected = row >= 0 && row < c->event_count && row < WORLD_MAX_EVENTS ? c->events[row].id : -1;
    return stream_wanted_event(c->mode, selected, run->opt.scene_event, run->opt.scenery_event != 0);
}

uint32_t ms_since(uint64_t start) {
    uint64_t f = SDL_GetPerformanceFrequency();
    // Whole milliseconds, rounded down: 25,000 ticks at 10,000,000 per second give 2, not 2.5. A
    // frequency of 0 gives 0 instead of a division by zero.
    return f ? (uint32_t)((SDL_GetPerformanceCounter() - start) * 1000 / f) : 0;
}

// An exact comparison, so any change of the target makes a prepared generation obsolete.
int same_centre(const world_resident* g, const float t[2]) { return g->centre_x == t[0] && g->centre_y == t[1]; }

void drop_next(stream_state* S) {
    world_resident_free(S->next);
    S->next = nullptr;
}

// The working data of a single frame. Apart from worker, the fields are filled only when
// stream_frame goes on to build, before any work that could disturb the player.
struct frame_work {
    int32_t worker;
    uint64_t start;
    stream_player saved;
    float old_centre[2];
};

// Drops the unfinished generation and remembers the target so that stream_frame does not try it
// again every frame. While the race is running the old generation simply stays in use; during the
// countdown the loop is stopped with exit status 1.
void fail(main_run* run, frame_work* w) {
    stream_state* S = &run->stream;
    (void)w;
    drop_next(S);
    S->failed[0] = S->target[0];
    S->failed[1] = S->target[1];
    std::fprintf(stderr, "resident build failed at cell (%.0f, %.0f); keeping generation %lu\n", S->target[0],
                 S->target[1], (unsigned long)S->current->generation);
    if (run->loop.race_state == RACE_COUNTDOWN) {
        run->loop.running = 0;
        run->status = 1;
    }
}

// The time runs from w->start, so a slice covers all the streaming work of this frame up to the
// call.
void count_slice(stream_state* S, const frame_work* w) {
    uint32_t ms = ms_since(w->start);
    S->slices++;
    S->total_ms += ms;
    if (ms > S->peak_ms) S->peak_ms = ms;
}

// Runs once S->next is fully built. The activation exchanges the two pointers, leaving the old
// generation in S->next, and it is released only after stream_adopt has moved the working copies
// to the new one.
void swap(main_run* run, frame_work* w) {
    stream_state* S = &run->stream;
    uint64_t activation = SDL_GetPerformanceCounter();
    world_resident_activate(&S->current, &S->next);
    S->built_event = S->wanted_event;
    stream_adopt(run, S->current);
    if (w->worker) {
        // There is one slot for a retiring generation. If the previous one has not drained yet, it
        // is freed completely here, at the cost of a longer frame, before the slot is reused.
        if (S->retiring) {
            std::printf("resident retirement backlog: draining before next swap\n");
            world_resident_free(S->retiring);
        }
        S->retiring = S->next;
        S->retire_frames = 0;
    } else {
        world_resident_free(S->next);
    }
    S->next = nullptr;
    stream_player_check(run, &w->saved);
    uint32_t work = ms_since(w->start);
    uint32_t activated = ms_since(activation);
    uint32_t blocking = work;
    if (w->worker) {
        // The last slice was already counted by worker_frame, so only the activation is added.
        // With slices of 3, 5 and 4 ms and an activation of 2 ms, the total is 14 ms; the last
        // frame took about 6 ms, which exceeds the peak of 5 and becomes the blocking time.
        S->total_ms += activated;
        blocking = S->peak_ms > work ? S->peak_ms : work;
        std::printf("resident finish sliced steps=%u total=%u ms peak-step=%u ms\n", S->slices, S->total_ms, blocking);
    }
    const world_resident_timings* t = &S->timings;
    std::printf("resident prepare=%s CPU=%u ms frames-running=%u blocking-finish=%u ms [validate=%u tex=%u batches=%u "
                "collision=%u]\n",
                w->worker ? "worker" : "sync", t->prepare, w->worker ? S->frames_running : 0u, blocking, t->validate,
                t->textures, t->batches, t->collision);
    const resident_resources* r = &S->current->resources;
    std::printf("resident activated gen=%lu center=(%.0f,%.0f) meshes=%d batches=%d textures=%d lights=%d "
                "obstacles=%d build=%u ms\n",
                (unsigned long)S->current->generation, S->current->centre_x, S->current->centre_y,
                g_world.neighborhood.scene.count, r->world_batch_count, r->texture_count,
                g_world.neighborhood.light_count, run->wall_count, blocking);
    audit_stream_swap_info audit = {{w->old_centre[0], w->old_centre[1]},
                                    w->worker ? S->peak_ms : blocking,
                                    w->worker ? S->total_ms : work,
                                    activated,
                                    w->worker ? t->prepare : 0u,
                                    blocking,
                                    t->prepare, t->validate, t->textures, t->batches, t->collision};
    audit_stream_swap(run, &audit);
    S->failed[0] = S->failed[1] = NAN;
}

// Worker mode: 1 when the frame goes on to the swap.
int worker_frame(main_run* run, frame_work* w, int take, world_resident** taken,
                 const world_resident_timings* job_timings) {
    stream_state* S = &run->stream;
    if (!S->next) {
        if (take == TAKE_NONE) {
            if (!S->job) {
                S->frames_running = 0;
                if (!world_resident_job_start(&S->job, &S->request, S->target[0], S->target[1])) fail(run, w);
            }
            return 0;
        }
        S->next = *taken;
        *taken = nullptr;
        S->timings = *job_timings;
        S->slices = S->total_ms = S->peak_ms = 0;
    }
    // A failed job leaves no generation to finish, so this test must come before the finish step
    // uses S->next.
    if (take == TAKE_FAILED) {
        count_slice(S, w);
        fail(run, w);
        return 0;
    }
    const float* p = run->loop.player_position;
    // A negative result is a failure and 1 means finished; with any other value S->next is kept
    // and the next frame continues.
    int st = world_resident_finish_step(S->next, p[0], p[1], p[2], STREAM_FINISH_BUDGET, &S->timings);
    count_slice(S, w);
    if (st < 0) fail(run, w);
    return st == 1;
}

// Prepares and finishes the whole generation within this frame, so a success leads straight to the
// swap. S->next must be empty on entry, because it is overwritten; stream_frame drops any partial
// one beforehand.
int sync_frame(main_run* run, frame_work* w) {
    stream_state* S = &run->stream;
    const float* p = run->loop.player_position;
    // A job left from the worker mode (a race armed while it ran) holds the
    // loader, and the build would fail on it; this build replaces its result.
    world_resident_job_cancel(&S->job);
    S->timings = world_resident_timings{};
    world_resident* g = (world_resident*)std::calloc(1, sizeof(world_resident));
    if (!g || !world_resident_build(g, &S->request, S->target[0], S->target[1], p[0], p[1], p[2], &S->timings)) {
        std::free(g);
        fail(run, w);
        return 0;
    }
    S->next = g;
    return 1;
}

}  // namespace

void stream_frame(main_run* run) {
    stream_state* S = &run->stream;
    if (!S->current) return;
    audit_stream_before(run);  // the route audit puts the player in its next cell
    stream_frame_facts f = facts_of(run);
    int wanted = stream_wanted(&f);
    const float* p = run->loop.player_position;

    int32_t event = wanted_event_of(run);
    // The job and the partial generation belong to the old event. They are dropped here because
    // the later checks compare only centres and would accept them. A target that failed for the
    // old event may be tried again.
    if (wanted && event != S->wanted_event) {
        world_resident_job_cancel(&S->job);
        drop_next(S);
        S->wanted_event = event;
        S->failed[0] = S->failed[1] = NAN;
    }
    S->request.event_id = S->wanted_event;

    int proceed = 0;
    S->target[0] = S->target[1] = 0.0f;
    if (wanted) {
        float proposed[2];
        int moved = world_resident_target(&S->request.policy, p[0], p[1], S->current->centre_x,
                                          S->current->centre_y, proposed);
        // A new event needs a rebuild even if the player has not moved far enough for a new
        // centre; the current centre is then used again.
        if (S->built_event != S->wanted_event) {
            proceed = 1;
            S->target[0] = moved ? proposed[0] : S->current->centre_x;
            S->target[1] = moved ? proposed[1] : S->current->centre_y;
        } else if (moved) {
            proceed = 1;
            S->target[0] = proposed[0];
            S->target[1] = proposed[1];
        }
    }
    frame_work w = {};
    w.worker = stream_worker_mode(&f, S->built_event, S->wanted_event);

    // A partial generation is kept only while the worker mode lasts and the target stays the same,
    // so a player who turns back also discards it.
    if (S->next && (!proceed || !w.worker || !same_centre(S->next, S->target))) {
        std::printf("resident partial upload discarded: obsolete target\n");
        drop_next(S);
    }

    // Counted before the result is taken, so the frame that takes it is included: a job started in
    // frame 10 and taken in frame 14 gives 4.
    if (S->job) S->frames_running++;
    world_resident* taken = nullptr;
    world_resident_timings job_timings = {};
    int take = world_resident_job_take(&S->job, &taken, &job_timings);
    if (taken && (!proceed || !same_centre(taken, S->target))) {
        std::printf("resident CPU result discarded: obsolete target (%.0f,%.0f)\n", taken->centre_x,
                    taken->centre_y);
        world_resident_free(taken);
        taken = nullptr;
        // Resetting this to none lets worker_frame start a job for the new target in the same
        // frame.
        take = TAKE_NONE;
    }

    // A failed centre is not retried until the target moves, the event
    // changes or a swap succeeds.
    int retry_of_failure = S->target[0] == S->failed[0] && S->target[1] == S->failed[1];
    if (proceed && !retry_of_failure) {
        // Saved after audit_stream_before, so a move made by the route audit is not mistaken for a
        // change made by the swap.
        stream_player_save(run, &w.saved);
        w.old_centre[0] = S->current->centre_x;
        w.old_centre[1] = S->current->centre_y;
        w.start = SDL_GetPerformanceCounter();
        int ready = w.worker ? worker_frame(run, &w, take, &taken, &job_timings) : sync_frame(run, &w);
        if (ready) swap(run, &w);
    }
    // Releases a result that nobody took over, for example when a synchronous build replaced it.
    // worker_frame clears the pointer when it moves the result to S->next, which prevents a double
    // free.
    world_resident_free(taken);
    audit_stream_after(run);  // the route audit checks what was swapped in
}

// Releases the old generation a bounded piece at a time, so that a worker swap does not pay for
// the whole release in one frame.
void stream_retire_frame(main_run* run) {
    stream_state* S = &run->stream;
    if (!S->retiring) return;
    S->retire_frames++;
    world_resident_retire_step(&S->retiring, STREAM_RETIRE_BUDGET);
}

void stream_shutdown(main_run* run) {
    stream_state* S = &run->stream;
    world_resident_job_cancel(&S->job);
    world_resident_free(S->retiring);
    world_resident_free(S->next);
    // Noted before the pointer is cleared. Without a current generation, as in a legacy run, the
    // world record is not a mirror and must keep its contents.
    int mirrored = S->current != nullptr;
    world_resident_free(S->current);
    S->retiring = S->next = S->current = nullptr;
    if (mirrored) {
        std::memset(&g_world.neighborhood, 0, sizeof g_world.neighborhood);
        run->wall_boxes = run->wall_bands = nullptr;
        run->wall_meshes = nullptr;
        run->wall_count = 0;
    }
    S->adopted = stream_adopted{};
}

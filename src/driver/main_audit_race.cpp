/*
 * Turns each simulated step of an audited run into printed lines and running records, and closes
 * with a summary. Control enters through ra_start, which stores the tick at which the race began,
 * then ra_step, which reads that tick for its times and flags and advances the step tick at its
 * end. In between, ra_step hands the step's wall contacts and rail probe to attribution, which
 * merges them by source in g_m94. ra_summary reads that table back to rank the sources and
 * classify the route points, then sets summary_done. The step state itself lives in g_audit and is
 * shared with the callers.
 */
#include "driver/main_audit_race.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "driver/main_adapters.h"
#include "driver/main_audit_ai.h"
#include "driver/main_audit_contact.h"
#include "driver/main_audit_state.h"
#include "driver/main_car.h"
#include "driver/main_state.h"

m94_table g_m94;

// At 60 ticks a second the factor is 60 * 3.6, so a speed of 0.25 m per tick prints as 54 km/h.
static const float k_kmh = 216.0f;       // metres per tick to km/h
static const float k_ride_up = 0.25f;    // the ride's upward acceptance window
static const float k_wp_radius = 1.3f;   // the waypoint wall push of the route check

// ---------------------------------------------------------------------------
// Collision attribution

int32_t m94_add(m94_table* t, const m94_source* s, int64_t frame) {
    // The linear scan looks for the whole key of kind, mesh, triangle and generation. With the
    // generation in the key, the same mesh number in a later world becomes a source of its own
    // instead of adding to the old one.
    int32_t found = -1;
    for (int32_t i = 0; i < t->source_count; i++) {
        const m94_source* k = &t->sources[i];
        if (k->kind == s->kind && k->mesh == s->mesh && k->tri == s->tri && k->generation == s->generation) {
            found = i;
            break;
        }
    }
    if (found >= 0) {
        // A repeat moves only the count; the car position, the waypoint and the first frame stay
        // those of the first response.
        t->sources[found].count++;
    } else {
        // With the table full a new source leaves here, before the event append, so a stored event
        // never carries the index -1. Known sources still count up.
        if (t->source_count >= M94_SOURCES) return -1;
        found = t->source_count++;
        m94_source* k = &t->sources[found];
        *k = *s;
        // count and first are set after the struct copy, which would otherwise overwrite them with
        // the caller's values.
        k->count = 1;
        k->first = frame;
    }
    // The event list keeps the earliest responses and ignores later ones once full, while the
    // counts go on rising, so the counts can add up to more than event_count.
    if (t->event_count < M94_EVENTS) t->events[t->event_count++] = m94_event{found, frame};
    return found;
}

void m94_nearest_wp(const float* points, int32_t count, float x, float y, int32_t* index, float* distance) {
    *index = -1;
    *distance = 0.0f;
    if (!points || count <= 0) return;
    // best holds a squared distance, and the root is taken once at the end. From (0, 0) with
    // points (3, 4) and (6, 8), d is 25 and then 100, giving index 0 and distance 5.
    float best = 0.0f;
    for (int32_t i = 0; i < count; i++) {
        float dx = points[2 * i] - x, dy = points[2 * i + 1] - y;
        float d = dx * dx + dy * dy;
        // The negative index lets the first point win without a starting value for best, and the
        // strict comparison leaves the lower index in place on a tie.
        if (*index < 0 || d < best) *index = i, best = d;
    }
    *distance = std::sqrt(best);
}

int32_t m94_dominant(const m94_table* t, int32_t* out, int32_t max) {
    // out stays sorted after each source, as an insertion sort cut off at max. With counts 3, 5, 5
    // and max 2, out goes from {0} to {1, 0} and then to {1, 2}: the last source stops behind its
    // equal and pushes out the count of 3.
    int32_t n = 0;
    for (int32_t i = 0; i < t->source_count; i++) {
        // Insertion after every equal count keeps the first found first.
        int32_t at = n;
        while (at > 0 && t->sources[out[at - 1]].count < t->sources[i].count) at--;
        // The list is full and its last entry counts at least as much, so this source has no
        // place. Going on would write past max.
        if (at >= max) continue;
        // While there is room the shift opens a new slot at n; once full it starts at max - 1, and
        // the last entry is overwritten.
        int32_t last = n < max ? n : max - 1;
        for (int32_t k = last; k > at; k--) out[k] = out[k - 1];
        out[at] = i;
        if (n < max) n++;
    }
    return n;
}

static const char* shown(const char* name) { return name && name[0] ? name : "(unnamed)"; }

void m94_print(FILE* f, const m94_table* t) {
    fprintf(f, "\nM94 COLLISION ATTRIBUTION  (%d distinct sources, %d recorded events)\n", (int)t->source_count,
            (int)t->event_count);
    fprintf(f, "dominant groups (up to 12, by response count):\n");
    int32_t top[M94_DOMINANT];
    int32_t n = m94_dominant(t, top, M94_DOMINANT);
    for (int32_t i = 0; i < n; i++) {
        const m94_source* s = &t->sources[top[i]];
        // Building sources leave the normal, triangle Z and edge fields at zero, and rail sources
        // leave the box at zero, so each kind prints only the fields attribution filled for it.
        if (s->kind == M94_RAIL)
            fprintf(f,
                    "  RAIL     x%-5d gen%lu mesh %-6d %-30s %-8s tri %-6d nz %+.3f triZ[%.2f %.2f] edge %.3f m "
                    "car(%.2f %.2f %.2f) wp %d d %.2f m first f%ld\n",
                    (int)s->count, (unsigned long)s->generation, (int)s->mesh, shown(s->name), shown(s->name2),
                    (int)s->tri, s->nz, s->zmin, s->zmax, s->edge, s->car[0], s->car[1], s->car[2], (int)s->wp,
                    s->wp_dist, (long)s->first);
        else
            fprintf(f,
                    "  BUILDING x%-5d gen%lu mesh %-6d %-30s %-8s AABB XY[%.1f %.1f][%.1f %.1f] Z[%.1f %.1f] "
                    "car(%.2f %.2f %.2f) wp %d d %.2f m first f%ld\n",
                    (int)s->count, (unsigned long)s->generation, (int)s->mesh, shown(s->name), shown(s->name2),
                    s->box[0], s->box[3], s->box[1], s->box[4], s->box[2], s->box[5], s->car[0], s->car[1],
                    s->car[2], (int)s->wp, s->wp_dist, (long)s->first);
    }
    fprintf(f, "first 20 chronological responses:\n");
    for (int32_t i = 0; i < t->event_count && i < M94_FIRST; i++) {
        const m94_event* e = &t->events[i];
        const m94_source* s = &t->sources[e->source];
        // An event stores just its source index and frame, so the waypoint here is the one nearest
        // the car at the source's first response, not at this event.
        fprintf(f, "  f%-6ld %-8s gen%lu mesh %-6d %-30s tri %-6d wp %d\n", (long)e->frame,
                s->kind == M94_RAIL ? "RAIL" : "BUILDING", (unsigned long)s->generation, (int)s->mesh,
                shown(s->name), (int)s->tri, (int)s->wp);
    }
}

// ---------------------------------------------------------------------------
// Per-step lines

void ra_wall_lines(FILE* f, int64_t frame, const wall_contact* c, int32_t count, const char* const* names,
                   const float vb[2], const float va[2]) {
    // count may be larger than the number of contacts the arrays hold, because only the first
    // RA_WALL_LINES entries are read. With count 11, eight lines are printed and the truncation
    // line reports 3.
    int32_t shown_count = count < RA_WALL_LINES ? count : RA_WALL_LINES;
    for (int32_t i = 0; i < shown_count; i++) {
        const char* name = names && names[i] ? names[i] : "-";
        // The velocities belong to the whole step, so they repeat on each contact's line; the
        // correction is the contact's penetration again.
        fprintf(f,
                "RA WALL f%-6ld mesh %5d tri %5d %-20s normal (%+.3f %+.3f) pen %.4f dist %.4f span %6.2f  vel (%+.4f "
                "%+.4f) -> (%+.4f %+.4f)  correction %.4f m\n",
                (long)frame, (int)c[i].mesh, (int)c[i].triangle, name, c[i].nx, c[i].ny, c[i].penetration,
                c[i].distance, c[i].span, vb[0], vb[1], va[0], va[1], c[i].penetration);
    }
    if (count > RA_WALL_LINES)
        fprintf(f, "RA WALL attribution truncated: %d additional contacts\n", (int)(count - RA_WALL_LINES));
}

static const char* surface_word(int32_t kind) {
    return kind == WSURF_ROAD ? "ROAD" : kind == WSURF_TERRAIN ? "TERRAIN" : "NONE";
}

int ra_ground_step(FILE* f, int32_t* lines, int64_t frame, float dz, const float at[2], const ground_hit* prev,
                   const char* prev_name, const ground_hit* now, const char* now_name) {
    // The caller owns the counter, so the cap holds over the whole run rather than per step.
    if (*lines >= AUDIT_GROUND_LINES) return 0;
    (*lines)++;
    fprintf(f,
            "RA GROUND STEP f%-6ld dz=%+.4f at (%.3f %.3f) prev mesh=%d tri=%d %-28s z=%.3f -> mesh=%d tri=%d %-28s "
            "z=%.3f cat=%s\n",
            (long)frame, dz, at[0], at[1], (int)prev->mesh, (int)prev->tri, prev_name ? prev_name : "-", prev->z,
            (int)now->mesh, (int)now->tri, now_name ? now_name : "-", now->z, surface_word(now->kind));
    return 1;
}

static const char* name_of(const scene* sc, int32_t mesh) {
    // Mesh -1 stands for no mesh and gives null, as does an index beyond the current scene; the
    // printing functions replace null with a dash.
    return mesh >= 0 && mesh < sc->count ? sc->items[mesh].object_name : nullptr;
}

static const float* route_points(const main_run* run, int32_t* count) {
    *count = run->ai.loop.count;
    return run->ai.loop.points;
}

// The first M94_NAME characters of a name field.
static void copy_name(char out[M94_NAME + 1], const char* name, size_t field) {
    size_t most = M94_NAME;
    // The length is bounded by the field as well as by M94_NAME, so a name that fills its field
    // without a terminator is not read past its end. The terminator below always fits, since out
    // has M94_NAME + 1 characters.
    size_t n = strnlen(name, field < most ? field : most);
    memcpy(out, name, n);
    out[n] = 0;
}

// A new attribution source from the mesh and where the car is.
static void source_base(main_run* run, int32_t kind, int32_t mesh, int32_t tri, m94_source* s) {
    // The record is zeroed first, so whatever a kind does not fill prints as zero. For a mesh
    // outside the scene the names stay empty and print as "(unnamed)".
    const scene* sc = &g_world.neighborhood.scene;
    *s = m94_source{};
    s->kind = kind;
    s->mesh = mesh;
    s->tri = tri;
    s->generation = run->stream.adopted.generation;
    if (mesh >= 0 && mesh < sc->count) {
        const scene_mesh* m = &sc->items[mesh];
        copy_name(s->name, m->object_name, sizeof m->object_name);
        copy_name(s->name2, m->model_name, sizeof m->model_name);
        s->collision = (int32_t)m->collision;
        s->category = (int32_t)m->category;
    }
    memcpy(s->car, run->loop.player_position, sizeof s->car);
    int32_t n = 0;
    // The nearest waypoint is found on each response, but it is kept only when m94_add stores a
    // new source; for a known one the result is dropped.
    const float* pts = route_points(run, &n);
    m94_nearest_wp(pts, n, s->car[0], s->car[1], &s->wp, &s->wp_dist);
}

static void attribution(main_run* run) {
    const sim_state* S = &run->sim;
    int64_t frame = g_audit.step_tick;
    // contact_count can exceed the recorded contacts, so the loop is clamped to the array's size.
    int32_t n = S->contact_count < SIM_CONTACTS ? S->contact_count : SIM_CONTACTS;
    for (int32_t i = 0; i < n; i++) {
        const wall_contact* c = &S->contacts[i];
        m94_source s;
        source_base(run, M94_BUILDING, c->mesh, c->triangle, &s);
        for (int32_t k = 0; k < run->wall_count; k++) {
            // The wall arrays run parallel: per wall one mesh number, four footprint floats and
            // two Z floats. The first entry with the contact's mesh supplies the box; without a
            // match the box stays zero.
            if (!run->wall_meshes || run->wall_meshes[k] != c->mesh) continue;
            const float* b = run->wall_boxes + 4 * k;
            const float* z = run->wall_bands + 2 * k;
            // The footprint is min x, min y, max x, max y and the band is low and high z, so they
            // are interleaved here into the order m94_source wants.
            float box[6] = {b[0], b[1], z[0], b[2], b[3], z[1]};
            memcpy(s.box, box, sizeof box);
            break;
        }
        m94_add(&g_m94, &s, frame);
    }
    const wall_probe* r = &g_audit.probe;
    // The probe has room for one face, so a step adds at most one rail response however large
    // push_count is. audit_wall_probe resets the mesh to -1, which keeps a face from an earlier
    // step out of the table.
    if (S->push_count > 0 && r->mesh >= 0) {
        m94_source s;
        source_base(run, M94_RAIL, r->mesh, r->triangle, &s);
        s.nz = r->normal_z;
        s.zmin = r->zmin;
        s.zmax = r->zmax;
        s.edge = r->distance;
        m94_add(&g_m94, &s, frame);
    }
}

static void ride_lines(main_run* run, int64_t f) {
    audit_state* A = &g_audit;
    const ride_state* r = &g_ride;
    // landing and changed compare against the previous step, so both are worked out before
    // air_prev and mask_prev are overwritten. Those updates in turn come before the early return,
    // or a step without output would lose its transition.
    int landing = A->air_prev > 0 && r->contact_mask != 0;
    int changed = r->contact_mask != A->mask_prev;
    A->air_prev = r->contact_mask == 0 ? A->air_prev + 1 : 0;
    A->mask_prev = r->contact_mask;
    if (!(f % 30 == 0 || landing || changed)) return;
    const wheel_support* s = &g_sup;
    printf("RA RIDE f%-6ld z %9.4f vz %+7.3f  pitch %+6.4f/%+6.3f roll %+6.4f/%+6.3f  mask 0x%x air %d impact %5.3f  "
           "sup[%9.3f %9.3f %9.3f %9.3f] comp[%+.3f %+.3f %+.3f %+.3f] cat[%d %d %d %d] mesh[%d %d %d %d] tri[%d %d "
           "%d %d]\n",
           (long)f, r->z, r->vz, r->pitch, r->pitch_rate, r->roll, r->roll_rate, (unsigned)r->contact_mask,
           (int)r->air_frames, r->landing_speed, s->ground_z[0], s->ground_z[1], s->ground_z[2], s->ground_z[3],
           r->travel[0], r->travel[1], r->travel[2], r->travel[3], (int)ride_hit[0].kind, (int)ride_hit[1].kind,
           (int)ride_hit[2].kind, (int)ride_hit[3].kind, (int)ride_hit[0].mesh, (int)ride_hit[1].mesh,
           (int)ride_hit[2].mesh, (int)ride_hit[3].mesh, (int)ride_hit[0].tri, (int)ride_hit[1].tri,
           (int)ride_hit[2].tri, (int)ride_hit[3].tri);
    static const char* const reasons[4] = {"contact", "above", "below", "nocover"};
    for (int w = 0; w < 4; w++) {
        float predicted = phys_ride_wheel_z(r, s, w);
        const ground_hit* c = &ride_cand[w];
        // A reason outside the table's four entries is shown as "nocover" instead of indexing past
        // the end.
        int reason = ride_reason[w] >= 0 && ride_reason[w] < 4 ? ride_reason[w] : 3;
        printf("RA WHEEL f%-6ld w%d predicted %9.3f candidate %9.3f delta %+8.3f mesh %5d tri %5d cat %d  %-7s contact "
               "%d body_z %9.4f vz %+7.3f lift %+.4f\n",
               (long)f, w, predicted, c->z, c->z - predicted, (int)c->mesh, (int)c->tri, (int)c->kind, reasons[reason],
               (int)s->contact[w], r->z, r->vz, r->push_up);
    }
}

static void tick_line(main_run* run, int64_t f, const ground_hit* hit, int on_ground) {
    const loop_state* L = &run->loop;
    const sim_state* S = &run->sim;
    const float* p = L->player_position;
    float gz = on_ground ? hit->z : 0.0f;
    float pre = on_ground ? hit->z - S->start[2] : 0.0f;
    float resid = on_ground ? p[2] - hit->z : 0.0f;
    // Before the race starts the time counts from tick 0, afterwards from the start tick: with a
    // start at 90, frame 150 prints as 1.00 s.
    int64_t r = g_audit.start_tick >= 0 ? f - g_audit.start_tick : f;
    printf("RA %-6ld t=%6.2fs st=%d thr=%+.0f str=%+.0f pos(%9.3f %9.3f %8.3f) hdg %+7.4f spd %7.2f km/h gz %8.3f "
           "pre_dz %+8.3f resid %+8.4f walls %d rails %d surf %-7s a%.2f v%.2f g%.2f\n",
           (long)f, r / 60.0, (int)L->race_state, S->throttle, S->steering, p[0], p[1], p[2], L->player_heading,
           std::fabs(L->player_speed) * k_kmh, gz, pre, resid, (int)S->contact_count, (int)S->push_count,
           surface_word(S->surf_id), S->surf_now.accel_scale, S->surf_now.vel_keep, S->surf_now.lat_keep);
}

static void start_lines(main_run* run, int64_t f, const ground_hit* hit, int on_ground) {
    const loop_state* L = &run->loop;
    const sim_state* S = &run->sim;
    const float* p = L->player_position;
    // Without a ground hit the car's own z stands in for the contact height, so the envelope line
    // below is then relative to the car's position.
    float gz = on_ground ? hit->z : p[2];
    // audit_frame_head pushes Enter at step tick 60, hence the subtraction: a start at frame 240
    // prints as 3.00 s.
    printf("RA countdown complete at frame %ld (%.2f s after Enter); race_state=1  start-line pos(%.3f %.3f %.3f) hdg "
           "%+.4f gz %.3f\n",
           (long)f, (f - 60) / 60.0, p[0], p[1], p[2], L->player_heading, gz);
    const chassis_bounds* b = &g_car.box;
    float wheel_ride = g_car.profile.ride_height;
    float body = S->ride_height;
    // The world range is contact height plus body ride plus local bounds. A contact at 10.0, a
    // ride of 0.3 and local bounds of -0.2 and 1.1 give 10.1 to 11.4.
    printf("RA ENVELOPE contact_z %.4f  body_ride %.4f (wheel ride %.4f, stock drop %.4f)  body local Z [%.4f %.4f]  "
           "->  world collision Z [%.4f %.4f]  (= contact + ride + local)\n",
           gz, body, wheel_ride, wheel_ride - body, b->z0, b->z1, gz + body + b->z0, gz + body + b->z1);
}

void ra_start(main_run* run, const ground_hit* hit, int on_ground) {
    audit_state* A = &g_audit;
    // start_tick is negative until the race runs, so this passes once per run and later calls
    // return here.
    if (A->start_tick >= 0 || run->loop.race_state != RACE_RUNNING) return;
    A->start_tick = A->step_tick;
    start_lines(run, A->step_tick, hit, on_ground);
}

void ra_step(main_run* run, const ground_hit* hit, int on_ground) {
    audit_state* A = &g_audit;
    const loop_state* L = &run->loop;
    const sim_state* S = &run->sim;
    const scene* sc = &g_world.neighborhood.scene;
    int64_t f = A->step_tick;
    // True only in the step in which ra_start ran, because step_tick moves on at the end of this
    // function. It forces a tick line even when the tick is not a multiple of 30.
    int started_now = A->start_tick == A->step_tick;
    // Walls and rails.
    if (S->contact_count > 0) {
        const char* names[SIM_CONTACTS];
        // names is filled only for the recorded contacts, while the full contact_count is passed
        // on so that the truncation line can report the rest.
        int32_t n = S->contact_count < SIM_CONTACTS ? S->contact_count : SIM_CONTACTS;
        for (int32_t i = 0; i < n; i++) names[i] = name_of(sc, S->contacts[i].mesh);
        // The recorded contacts are all there is to show; the rest are counted.
        ra_wall_lines(stdout, f, S->contacts, S->contact_count, names, A->vel_before, L->player_velocity);
    }
    attribution(run);
    // The ground under the car.
    if (on_ground) {
        float dz = hit->z - S->start[2];
        // Changes of up to 0.1 m between the step's start height and the ground print nothing,
        // which keeps gentle slopes from using up the limited lines.
        if (A->prev_hit_valid && std::fabs(dz) > 0.1f)
            ra_ground_step(stdout, &A->ground_lines, f, dz, L->player_position, &A->prev_hit,
                           name_of(sc, A->prev_hit.mesh), hit, name_of(sc, hit->mesh));
        else if (!A->prev_hit_valid && std::fabs(dz) > 0.1f) {
            // On the first hit of the run there is no previous surface, so a placeholder with mesh
            // -1 fills that half of the line.
            ground_hit none = {-1, -1, WSURF_NONE, 0.0f, {0.0f, 0.0f, 1.0f}};
            ra_ground_step(stdout, &A->ground_lines, f, dz, L->player_position, &none, nullptr, hit,
                           name_of(sc, hit->mesh));
        }
        // Stored only after the comparison above. Steps without a hit leave it alone, so the next
        // hit is compared with the last one found, however long ago.
        A->prev_hit = *hit;
        A->prev_hit_valid = 1;
        // surf_prev starts at zero, so the first surface touched is not reported as a change.
        if (A->surf_prev != 0 && hit->kind != A->surf_prev) {
            const float* p = L->player_position;
            printf("RA %-6ld t=%6.2fs SURFACE %s -> %s at (%.3f %.3f %.3f) spd %.2f km/h\n", (long)f,
                   (A->start_tick >= 0 ? f - A->start_tick : f) / 60.0, surface_word(A->surf_prev),
                   surface_word(hit->kind), p[0], p[1], p[2], std::fabs(L->player_speed) * k_kmh);
        }
        A->surf_prev = hit->kind;
    }
    if (g_ride_ready && S->simulated) ride_lines(run, f);
    if (f % 30 == 0 || started_now) tick_line(run, f, hit, on_ground);
    // The AI drive audit ends by its own rule here and then prints the
    // summary below.
    if (run->opt.ai_drive_audit ? ai_audit_step(run)
                                : !A->summary_done && audit_summary_due(A->step_tick, A->start_tick))
        ra_summary(run);
    // Everything above, and ra_start before it, must see the same tick; advancing earlier would
    // break the started_now test and shift the printed frames.
    A->step_tick++;
}

// ---------------------------------------------------------------------------
// Summary

void ra_rail_census_print(FILE* f, int summary) {
    static const char* const spans[8] = {"<0.5", "0.5-1", "1-1.5", "1.5-2", "2-3", "3-5", "5-10", ">=10"};
    static const char* const rows[2] = {"ROAD", "TERRAIN"};
    if (summary)
        fprintf(f, "\nM113 RAIL CANDIDATE CENSUS (triangles passing |nz|<0.30 and the car-height test)\n  %-8s %-8s",
                "source", "");
    else
        fprintf(f, "\nM113 RAIL CANDIDATE CENSUS  %-8s", "");
    for (int k = 0; k < 8; k++) fprintf(f, " %9s", spans[k]);
    if (summary) fprintf(f, "   (triangle Z span, m)");
    fputc('\n', f);
    for (int r = 0; r < 2; r++) {
        fprintf(f, "  %-8s %-8s", rows[r], "candidates");
        for (int k = 0; k < 8; k++) fprintf(f, " %9ld", (long)world_rc_cand[r][k]);
        fputc('\n', f);
        fprintf(f, "  %-8s %-8s", rows[r], "pushed");
        for (int k = 0; k < 8; k++) fprintf(f, " %9ld", (long)world_rc_push[r][k]);
        fputc('\n', f);
        // A minimum above the maximum means that no face was recorded for this row, and zeros are
        // printed in place of the untouched limits.
        bool seen = world_rc_min[r] <= world_rc_max[r];
        fprintf(f, "     Zspan min %.3f max %.3f\n", seen ? world_rc_min[r] : 0.0f, seen ? world_rc_max[r] : 0.0f);
    }
}

// 1 when the point lies inside one of the run's wall footprints.
static int in_wall_footprint(const main_run* run, float x, float y) {
    for (int32_t k = 0; k < run->wall_count; k++) {
        const float* b = run->wall_boxes + 4 * k;
        // The edges count as inside, and height plays no part: a point under or over a wall's Z
        // band still matches.
        if (x >= b[0] && x <= b[2] && y >= b[1] && y <= b[3]) return 1;
    }
    return 0;
}

static int named_by_source(int32_t wp) {
    // A waypoint counts as hit only if it was nearest to the car at some source's first response.
    // Later responses of the same source near other waypoints do not show up here.
    for (int32_t i = 0; i < g_m94.source_count; i++)
        if (g_m94.sources[i].wp == wp) return 1;
    return 0;
}

static void m91_print(main_run* run) {
    const scene* sc = &g_world.neighborhood.scene;
    printf("\nM91 wall-rejected waypoints, classified:\n");
    int32_t n = 0;
    const float* pts = route_points(run, &n);
    int32_t proxy = 0, both = 0, rail = 0, never = 0;
    for (int32_t i = 0; pts && i < n; i++) {
        float x = pts[2 * i], y = pts[2 * i + 1];
        // Only points inside a building footprint are listed, so a waypoint blocked by a rail face
        // alone is left out of the lines and the totals.
        if (!run->wall_boxes || !in_wall_footprint(run, x, y)) continue;
        float gz = 0.0f;
        wsurf_kind kind = world_ground_at(sc, x, y, 1e4f, &gz);
        float point[3] = {x, y, gz};
        // Mesh -1 marks the probe as empty, which lets the lines below tell a push with a known
        // face from one without.
        wall_probe probe = {-1, -1, 0.0f, 0.0f, 0.0f, 0.0f};
        int face = world_wall_push(sc, point, k_wp_radius, &probe);
        int hit = named_by_source(i);
        if (face) both++;
        else proxy++;
        // rail counts a subset of both, whereas proxy and both add up to the number of listed
        // points.
        if (face && probe.mesh >= 0) rail++;
        if (!hit) never++;
        printf("  wp %-4d (%9.3f %9.3f) road %s  %-38s  hit during trace: %s", (int)i, x, y,
               kind == WSURF_ROAD ? "yes" : "no",
               face ? "BOTH (AABB proxy + exact rail face)" : "building AABB proxy only",
               hit ? "yes" : "no");
        if (face && probe.mesh >= 0)
            printf("  [rail mesh %d tri %d nz %+.3f]", (int)probe.mesh, (int)probe.triangle, probe.normal_z);
        printf("\n");
    }
    printf("  totals: AABB-proxy-only %d, both %d, rail-bearing %d, never hit during the trace %d\n", (int)proxy,
           (int)both, (int)rail, (int)never);
}

void ra_summary(main_run* run) {
    audit_state* A = &g_audit;
    const loop_state* L = &run->loop;
    printf("RA SUMMARY track=%s showcase-spawn=(%.3f %.3f %.3f)\n", run->opt.track, A->spawn[0], A->spawn[1],
           A->spawn[2]);
    printf("RA SUMMARY peak=%.2f km/h final=%.2f km/h travelled=%.2f m\n", A->peak_kmh,
           std::fabs(L->player_speed) * k_kmh, A->travelled);
    printf("RA SUMMARY vertical-target delta frames=%d (sum |pre_dz| %.2f m) wall=%d rail=%d\n", (int)A->vt_count,
           A->vt_sum, (int)A->wall_responses, (int)A->rail_responses);
    printf("RA SUMMARY max wall correction=%.4f m (face-local; the AABB least-penetration path is broad phase only)\n",
           A->max_wall_correction);
    printf("RA SUMMARY ride: max body dZ/frame=%.4f m  airborne frames=%ld  max landing impact=%.3f m/s\n",
           A->ride_max_dz, (long)A->airborne_frames, A->max_landing);
    printf("RA SUMMARY ride rejects: too-high layer=%ld too-low(air)=%ld no-cover=%ld\n", (long)A->ride_rejects[0],
           (long)A->ride_rejects[1], (long)A->ride_rejects[2]);
    // The bound is the largest reach of the four wheels, printed next to the measured correction
    // for comparison.
    float reach = 0.0f;
    for (int w = 0; w < 4; w++) reach = std::max(reach, adapter_wheel_reach(w));
    printf("RA SUMMARY ride: max positional correction=%.4f m (bound %.4f m)  max accepted contact delta=%.4f m "
           "(window +%.2f/-%.2f m + swept fall)  worst window overshoot=%+.6f m\n",
           A->ride_max_dz, reach, g_ride_maxdelta, k_ride_up, reach, g_ride_maxover);
    printf("RA SUMMARY max |support delta|=%.4f m  max |post-contact residual|=%.4f m\n", g_ride_maxdelta,
           A->max_residual);
    int32_t f = A->first_throttle_frame;
    // The seconds print as -1.00 when no such frame was found or the race never started. status is
    // split into its bits: a value of 5 prints nan=1 oob_z=0 oob_xy=1.
    printf("RA SUMMARY first throttle-active <1km/h frame=%d (%.2f s after start) status: nan=%d oob_z=%d oob_xy=%d\n",
           (int)f, f >= 0 && A->start_tick >= 0 ? (f - A->start_tick) / 60.0 : -1.0, (int)(A->status & 1),
           (int)(A->status >> 1 & 1), (int)(A->status >> 2 & 1));
    contact_stats_print(stdout, &g_contact);
    if (run->opt.rail_census) ra_rail_census_print(stdout, 1);
    m94_print(stdout, &g_m94);
    m91_print(run);
    // audit_frame_end reads this flag to stop the loop, and ra_step reads it so that the timed
    // summary is printed once.
    A->summary_done = 1;
}

// Race opponents: their preparation on the start grid (course, grid slots,
// gates, skills) and their per-tick step (lane choice, pace with catch-up,
// corner and braking limits, cars ahead, drag gearbox, drift score).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ai/ai_race.h"
#include "data/kz_cartable.h"
#include "data/kz_raceai.h"

namespace {

constexpr float k_pi = 3.14159265358979f;
// Car speeds here are metres per tick, so times 60 gives m/s and times 216 gives km/h: a speed of
// 0.5 is 30 m/s or 108 km/h.
constexpr float k_dt = 1.0f / 60.0f;
constexpr float k_finished_mps = 6.9444447f;  // 25 km/h
constexpr float k_level = 2.0f;               // other cars further up or down are on another level
// Lookahead walks stop here: far beyond any racing speed's reach, so a
// corrupted speed cannot make a walk endless on a closed course.
constexpr float k_walk_max = 1000.0f;

// Going through sine and cosine folds a finite angle into -pi..pi without a loop: 3/2 pi comes
// back as -1/2 pi.
float wrap_pi(float a) { return std::atan2(std::sin(a), std::cos(a)); }
float dist2d(float ax, float ay, float bx, float by) { return std::hypot(bx - ax, by - ay); }

// The points must come from malloc or realloc. The reset leaves an empty path, so releasing the
// same path twice is harmless.
void path_release(ai_path* p) {
    std::free(p->points);
    *p = ai_path{};
}

// Moves ownership: the old points of out are freed and from is left empty, so one path owns the
// buffer. The two must be different paths.
void path_take(ai_path* out, ai_path* from) {
    std::free(out->points);
    *out = *from;
    *from = ai_path{};
}

// Body sizes as the AI uses them: sizes not given take the defaults.
float half_length_of(const ai_car* c) { return c->half_length > 1.0f ? c->half_length : 2.2f; }
// Half widths up to 0.5 m and half lengths up to 1.0 m count as not given. A NaN fails the
// comparison and takes the default as well.
float half_width_of(const ai_car* c) { return c->half_width > 0.5f ? c->half_width : 1.0f; }

// A radius taken from the lane width: 8 m stands in for a width not given.
float width_radius(float w) { return w > 0.0f ? w : RACE_DEFAULT_LANE_WIDTH; }

// A closed course repeats its first point as its last, within 1 cm, so a course has count - 1
// segments whether open or closed. The path needs at least one point.
bool course_closed(const ai_path* p) {
    const float* a = p->points;
    const float* b = p->points + 2 * (p->count - 1);
    return dist2d(a[0], a[1], b[0], b[1]) < 0.01f;
}

// The sum runs in double so that many short segments do not lose length to rounding.
float course_length(const ai_path* p) {
    double sum = 0.0;
    for (int32_t i = 0; i + 1 < p->count; i++)
        sum += dist2d(p->points[2 * i], p->points[2 * i + 1], p->points[2 * i + 2], p->points[2 * i + 3]);
    return (float)sum;
}

// A point moving along a course in a driving direction, metre by metre;
// it crosses the closing point of a closed course and stops at the end of an
// open one.
struct course_walk {
    const ai_path* path;
    // Numbered in point order in both driving directions: segment s joins points s and s + 1.
    int32_t segment;
    // 1 drives with the point order, -1 against it.
    int32_t direction;
    float at;  // metres from the segment's start in the driving direction
    bool closed;
    // Set only when an open course has run out; a closed one wraps instead.
    bool ended;
};

// Valid for s from 0 to count - 2, since it reads the point after s.
float seg_len(const ai_path* p, int32_t s) {
    return dist2d(p->points[2 * s], p->points[2 * s + 1], p->points[2 * s + 2], p->points[2 * s + 3]);
}

// The fraction counts in point order, so it is turned round for a walk against it: 0.25 of a 40 m
// segment is 10 m in when driving forward and 30 m in when driving back. The path needs two points
// or more, or the clamp range is empty.
course_walk walk_from(const ai_path* p, int32_t segment, float fraction, int32_t direction) {
    course_walk w = {p, std::clamp(segment, 0, p->count - 2), direction < 0 ? -1 : 1, 0.0f, course_closed(p), false};
    float len = seg_len(p, w.segment);
    w.at = (w.direction > 0 ? fraction : 1.0f - fraction) * len;
    return w;
}

// Uses up the distance segment by segment. A zero or negative distance leaves the walk where it
// is.
void walk_advance(course_walk* w, float distance) {
    const int32_t segs = w->path->count - 1;
    float left = distance;
    // The guard allows about two laps. Without it, a closed course whose segments all have zero
    // length would loop for good, because left would not shrink.
    for (int32_t guard = 0; guard < 2 * segs + 2 && left > 0.0f; guard++) {
        float room = seg_len(w->path, w->segment) - w->at;
        if (left <= room) {
            w->at += left;
            return;
        }
        left -= room;
        int32_t next = w->segment + w->direction;
        // Past the last segment, an open course pins the walk to its end. A closed one goes on at
        // the other end of the list, and no joining segment is needed because the first point is
        // stored twice.
        if (next < 0 || next >= segs) {
            if (!w->closed) {
                w->at = seg_len(w->path, w->segment);
                w->ended = true;
                return;
            }
            next = w->direction > 0 ? 0 : segs - 1;
        }
        w->segment = next;
        w->at = 0.0f;
    }
}

// The walk's point and its driving heading.
void walk_point(const course_walk* w, float* x, float* y, float* heading) {
    const float* a = w->path->points + 2 * w->segment;
    float len = seg_len(w->path, w->segment);
    // A segment without length gives fraction 0 instead of a division by zero.
    float f = len > 0.0f ? w->at / len : 0.0f;
    // at counts in the driving direction but the interpolation below runs in point order, so the
    // fraction is mirrored for a walk against it.
    if (w->direction < 0) f = 1.0f - f;
    *x = a[0] + (a[2] - a[0]) * f;
    *y = a[1] + (a[3] - a[1]) * f;
    float h = std::atan2(a[3] - a[1], a[2] - a[0]);
    *heading = w->direction < 0 ? wrap_pi(h + k_pi) : h;
}

// The point distance metres along the course in point order, on the course.
void course_point_at(const ai_path* p, float distance, float* x, float* y, float* heading) {
    course_walk w = walk_from(p, 0, 0.0f, 1);
    // With wrapping off, a distance at or just past the full length gives the last point rather
    // than one near the start.
    w.closed = false;
    walk_advance(&w, distance);
    walk_point(&w, x, y, heading);
}

// Fraction of the car's projection on its follower's segment.
float drive_fraction(const ai_drive* d, const ai_car* car) {
    // The fraction is in point order whatever way the car drives, which is what walk_from and
    // course_window_near expect.
    const float* a = d->path->points + 2 * d->segment;
    return ai_projection(a, a + 2, car->pos, nullptr);
}

// Left of the course direction (point order), seen from a driving heading.
void course_left(float heading, int32_t direction, float* lx, float* ly) {
    *lx = -std::sin(heading) * (float)direction;
    *ly = std::cos(heading) * (float)direction;
}

}  // namespace

// authored_grid and race_ai_entry depend on these counts: the grid searches take one slot more, 6
// or 4, because the player stands on the same grid.
int32_t race_opponents_wanted(int32_t race_mode) { return race_mode == RACE_KZC ? 5 : 3; }

// ---- preparation ---------------------------------------------------------------------

namespace {

// Shared by the preparation steps. The pointers belong to the caller of ai_race_prepare, and the
// steps change the course, cars, racers and player in place.
struct prepare_state {
    const char* tracks;
    const race_event* event;
    const race_record* player_race;
    const ai_world* world;
    ai_path* course;
    ai_car* cars;
    race_racer* racers;
    ai_car* player;
    float lane_width;  // W: the lane file's widest lane, 0 without one
    // Opponents asked for; the nearest-slot grid may place fewer.
    int32_t wanted;
    // Decides whether lane_resample runs. paths_retry sets it when it swaps the course.
    bool from_paths;   // the course is the authored route or the Paths file's topology
};

float lane_file_width(const char* tracks, const race_event* e) {
    ai_roads roads = {};
    float width = 0.0f;
    // A failed read may have left a width behind, so it goes back to 0, which the callers treat as
    // not given.
    if (!race_lane_file_read(tracks, e, &roads, nullptr, &width)) width = 0.0f;
    ai_roads_free(&roads);
    return width;
}

void racer_reset(prepare_state* ps, int32_t i) {
    race_racer* r = &ps->racers[i];
    *r = race_racer{};
    // Each opponent runs on its own copy of the player's race record, so gates and laps match
    // while progress stays separate.
    r->race = *ps->player_race;
    ai_car* c = &ps->cars[i];
    // ai_race_step uses node as its tick counter, so starting at 0 makes the first tick a lane
    // decision.
    c->node = c->lap = c->progress = c->braking = 0;
    // Gives neighbouring cars different colours: car 4 gets 0.85 in channel 1 and 0.25 in channel
    // 2, and its channel 0 stays as it was.
    c->colour[i % 3] = 0.85f;
    c->colour[(i + 1) % 3] = 0.25f;
}

// A car at rest on a start slot.
ai_car car_at_slot(const ai_car* record, const start_slot* slot, float z, float heading) {
    // Body and drive data come from the record and only pose and motion are replaced. Wheel
    // contacts are not valid until ai_motion_init has run on the copy.
    ai_car c = *record;
    c.pos[0] = slot->x;
    c.pos[1] = slot->y;
    c.pos[2] = z;
    c.heading = heading;
    c.speed = 0.0f;
    c.vel[0] = c.vel[1] = 0.0f;
    c.turn = 0.0f;
    c.ready = 0;
    return c;
}

// Places the opponents one by one on the free slot nearest to the player
// that fits; the number placed.
int32_t greedy_grid(prepare_state* ps) {
    const race_record* r = ps->player_race;
    const ai_world* w = ps->world;
    bool used[RACE_MAX_SLOTS] = {};
    const int32_t slots = std::min(r->slot_count, (int32_t)RACE_MAX_SLOTS);
    int32_t placed = 0;
    for (int32_t i = 0; i < ps->wanted; i++) {
        std::vector<std::pair<float, int32_t>> order;
        for (int32_t s = 0; s < slots; s++) {
            if (used[s]) continue;
            float d = dist2d(r->grid[s].x, r->grid[s].y, ps->player->pos[0], ps->player->pos[1]);
            // Slots closer than 3 m to the player or farther than 60 m are not considered.
            if (d >= 3.0f && d <= 60.0f) order.push_back({d, s});
        }
        // A stable sort keeps slots at equal distance in slot order, so the same grid comes out
        // each time.
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        bool done = false;
        for (const auto& o : order) {
            const start_slot* slot = &r->grid[o.second];
            float z = 0.0f;
            if (!world_race_grid_ground(w->sc, ps->event, slot, &z)) continue;
            ai_car probe = car_at_slot(&ps->cars[i], slot, z, 0.0f);
            // The heading is worked out from the probe itself, so its position has to be set
            // first; the 0 passed above is only a placeholder.
            probe.heading = ai_course_heading(ps->course, &probe);
            ai_drive join = {};
            if (!ai_drive_join(&join, ps->course, probe.pos, probe.heading, width_radius(ps->lane_width))) continue;
            if (!race_pose_clear(w, &probe, probe.pos[0], probe.pos[1], probe.pos[2], probe.heading)) continue;
            bool overlap = phys_ai_overlap(&probe, ps->player) != 0;
            // Cars 0 to placed - 1 already stand on the grid. The loop stops at the first opponent
            // without a slot, so placed equals i here.
            for (int32_t k = 0; k < placed && !overlap; k++) overlap = phys_ai_overlap(&probe, &ps->cars[k]) != 0;
            if (overlap) continue;
            ai_motion_init(&probe, w);
            // 15 is all four low bits set, so a slot where one of the four contacts is missing is
            // refused. ai_motion_init just above fills the mask.
            if (probe.ride.contact_mask != 15) continue;
            // The real car is written only after the last test, so a refused slot leaves no trace
            // in it.
            ps->cars[i] = probe;
            used[o.second] = true;
            placed++;
            done = true;
            break;
        }
        // Stopping here keeps the placed cars at indices 0 to placed - 1 without a gap, which the
        // later steps rely on.
        if (!done) break;
    }
    for (int32_t i = 0; i < placed; i++) racer_reset(ps, i);
    return placed;
}

// The authored grid: the row searches for the opponent count; the number
// placed (all or none).
int32_t authored_grid(prepare_state* ps) {
    const race_record* r = ps->player_race;
    // The slot count is checked here because the searches index the grid up to it and fill a fixed
    // array of RACE_MAX_SLOTS.
    if (r->slot_count < 1 || r->slot_count > RACE_MAX_SLOTS || !std::isfinite(r->grid_heading)) return 0;
    race_grid_job job = {ps->event, r, ps->world, ps->course, ps->lane_width, ps->cars, ps->wanted, ps->player};
    int32_t slots[RACE_MAX_SLOTS];
    bool found = false;
    // Three opponents and the player need four slots, first tried as one row of four, then as two
    // rows of two. Five opponents need three rows of two.
    if (ps->wanted == 3)
        found = race_grid_search(&job, slots, 4, 4, 0, 0) || race_grid_search(&job, slots, 4, 2, 0, 0);
    else if (ps->wanted == 5)
        found = race_grid_search(&job, slots, 6, 2, 0, 0);
    // race_grid_try writes cars and player only on success, so the caller can search again on
    // another course after a failure.
    if (!found) return 0;
    for (int32_t i = 0; i < ps->wanted; i++) racer_reset(ps, i);
    return ps->wanted;
}

// The two ways differ in effect: the authored grid also moves the player and fills up or fails,
// while the greedy one leaves the player in place and may stop early.
int32_t place_grid(prepare_state* ps) {
    return ps->player_race->authored_grid ? authored_grid(ps) : greedy_grid(ps);
}

// The course from the Paths file's nodes and groups, when the player can
// join it; it replaces the course.
bool paths_retry(prepare_state* ps) {
    const race_event* e = ps->event;
    if (e->outline_count < 2 || e->outline_count > WORLD_OUTLINE_MAX_POINTS) return false;
    ai_path topo = {};
    if (!race_route_topology(ps->tracks, e, &topo)) return false;
    // This drive is thrown away; it only shows that the player could join the new course. The old
    // course is replaced after that, so a failure leaves it as it was.
    ai_drive test = {};
    float heading = ai_course_heading(&topo, ps->player);
    if (!ai_drive_join(&test, &topo, ps->player->pos, heading, width_radius(ps->lane_width))) {
        path_release(&topo);
        return false;
    }
    path_take(ps->course, &topo);
    ps->from_paths = true;
    return true;
}

// The test box of the placed opponents: opponent 0 with the largest body.
ai_car placed_box(const prepare_state* ps, int32_t placed) {
    // Needs at least one placed car. The box keeps the position of opponent 0, whose height is the
    // starting level for the ground lookups along the course.
    ai_car box = ps->cars[0];
    for (int32_t i = 1; i < placed; i++) {
        box.half_length = std::max(box.half_length, ps->cars[i].half_length);
        box.half_width = std::max(box.half_width, ps->cars[i].half_width);
        box.height = std::max(box.height, ps->cars[i].height);
    }
    return box;
}

// The lane point at progress D near the course point M, with its cost.
struct lane_sample {
    bool found;
    float x, y, z;
    // Lower is better; it starts at infinity, so the first lane point that passes the tests is
    // taken.
    float score;
};

// Moves a course from the Paths file onto the lanes of the lane file where a
// lane runs beside it; every opponent must still be able to join it.
void lane_resample(prepare_state* ps, const ai_car* box, int32_t placed) {
    const race_event* e = ps->event;
    ai_roads lanes = {};
    ai_values progress = {};
    bool ok = race_lane_file_read(ps->tracks, e, &lanes, &progress, nullptr) != 0;
    const ai_path* course = ps->course;
    const float total = course_length(course);
    // One sample per step plus the end: a course of 9.5 steps gives 11 samples, at 0 to 9 steps
    // and at the full length. The count stays a double until it has passed the limit below.
    const double want = std::ceil((double)total / RACE_COURSE_STEP) + 1.0;
    std::vector<float> xy;
    int32_t lane_samples = 0, samples = 0;
    if (ok && want <= (double)RACE_COURSE_MAX_STATIONS && total > 0.0f) {
        samples = (int32_t)want;
        const ai_world* w = ps->world;
        const float* pts = lanes.points;
        float prev_x = 0.0f, prev_y = 0.0f, prev_z = box->pos[2];
        for (int32_t k = 0; k < samples; k++) {
            float D = std::min(RACE_COURSE_STEP * (float)k, total);
            float mx, my, mh;
            course_point_at(course, D, &mx, &my, &mh);
            lane_sample best = {false, 0.0f, 0.0f, 0.0f, INFINITY};
            for (int32_t node = 0; node < lanes.node_count; node++) {
                // The signed change in course progress from this lane node to the next one; it is
                // negative where the lane runs against the course.
                float span = race_lane_span(pts, lanes.next, progress.data, node, 0.0f);
                // Written as a negated comparison so that a NaN is dropped too, as in the tests
                // that follow.
                if (!(std::fabs(span) >= 0.01f)) continue;
                float p0 = progress.data[node], p1 = p0 + span;
                if (!(D >= std::min(p0, p1) && D <= std::max(p0, p1))) continue;
                const float* a = pts + 2 * node;
                const float* b = pts + 2 * lanes.next[node];
                float seg = dist2d(a[0], a[1], b[0], b[1]);
                if (!(seg >= 0.01f)) continue;
                // The place on the lane comes from progress, not from distance: with p0 = 100,
                // span = 20 and D = 105, t is 0.25. It also works for a falling span: from 120 by
                // -20, t is 0.75.
                float t = (D - p0) / span;
                float sx = a[0] + (b[0] - a[0]) * t, sy = a[1] + (b[1] - a[1]) * t;
                float off = dist2d(sx, sy, mx, my);
                if (!(off <= 30.0f)) continue;
                float heading = std::atan2(b[1] - a[1], b[0] - a[0]);
                // On a lane drawn against the course the box is tested facing the way the race
                // drives.
                if (span < 0.0f) heading = wrap_pi(heading + k_pi);
                // The lookup starts from the height of the previous sample, so the samples follow
                // one road surface where roads cross at different heights.
                float sz = prev_z;
                if (race_ground_at(w->sc, sx, sy, prev_z, &sz) != WSURF_ROAD) continue;
                if (!race_pose_clear(w, box, sx, sy, sz, heading)) continue;
                float link = 0.0f;
                if (k > 0) {
                    link = dist2d(prev_x, prev_y, sx, sy);
                    // The straight link from the previous sample is tested in steps of at most 1
                    // m. Both ends can be clear while a wall or a gap in the road lies between
                    // them.
                    int32_t n = std::max((int32_t)std::ceil(link), 1);
                    float lh = std::atan2(sy - prev_y, sx - prev_x), h = prev_z;
                    bool clear = true;
                    for (int32_t s = 1; s <= n && clear; s++) {
                        float f = (float)s / (float)n;
                        float x = prev_x + (sx - prev_x) * f, y = prev_y + (sy - prev_y) * f, gz = h;
                        clear = race_ground_at(w->sc, x, y, h, &gz) == WSURF_ROAD &&
                                race_pose_clear(w, box, x, y, gz, lh);
                        h = gz;
                    }
                    if (!clear) continue;
                }
                // The link counts double, which favours a short way on over closeness to the
                // course: 3 m off with a 10 m link scores 23 and beats 1 m off with a 12 m link at
                // 25.
                float score = off + 2.0f * link;
                if (score < best.score) best = {true, sx, sy, sz, score};
            }
            // Where no lane point passes, the sample falls back to the course point, so the new
            // course has no gap.
            float x = mx, y = my, z = prev_z;
            if (best.found) {
                x = best.x;
                y = best.y;
                z = best.z;
                lane_samples++;
            } else {
                race_ground_at(w->sc, mx, my, prev_z, &z);
            }
            // The last sample of a circuit takes the first point exactly, so that course_closed
            // holds for the new course.
            if (e->circuit && k == samples - 1 && !xy.empty()) {
                x = xy[0];
                y = xy[1];
            }
            size_t n = xy.size();
            // Samples within 1 cm of the last point would make a segment without length and are
            // dropped. The final sample overwrites the point before it instead, so the end stays
            // exact.
            if (n >= 2 && dist2d(xy[n - 2], xy[n - 1], x, y) < 0.01f) {
                if (k == samples - 1) {
                    xy[n - 2] = x;
                    xy[n - 1] = y;
                }
            } else {
                xy.push_back(x);
                xy.push_back(y);
            }
            prev_x = x;
            prev_y = y;
            prev_z = z;
        }
    }
    ai_roads_free(&lanes);
    std::free(progress.data);
    // Without a single lane sample the old course is as good, so it stays.
    if (lane_samples == 0) return;
    // Allocated with malloc because path_release and path_take free the points with free.
    ai_path sampled = {(float*)std::malloc(xy.size() * sizeof(float)), (int32_t)(xy.size() / 2)};
    if (!sampled.points) return;
    std::memcpy(sampled.points, xy.data(), xy.size() * sizeof(float));
    bool joins = ai_drive_route_valid(&sampled);
    for (int32_t i = 0; i < placed && joins; i++) {
        ai_drive d = {};
        // The cars were placed against the old course, so each one has to join the new one from
        // its present pose before the swap.
        joins = ai_drive_join(&d, &sampled, ps->cars[i].pos, ps->cars[i].heading, RACE_DEFAULT_LANE_WIDTH) != 0;
    }
    if (!joins) {
        path_release(&sampled);
        return;
    }
    path_take(ps->course, &sampled);
    std::printf("race lanes: %d/%d samples from authored event corridors\n", (int)lane_samples, (int)samples);
}

// An open course may run on past the finish so that the opponents can stop
// beyond it; the extension is appended as one more point.
void finish_run_out(prepare_state* ps, const race_record* bound, const ai_car* box, int32_t placed) {
    ai_path* c = ps->course;
    // A closed course can be driven on after the finish, so only an open one needs the extra
    // stretch.
    if (course_closed(c) || c->count > RACE_COURSE_MAX_STATIONS || bound->gate_count < 1) return;
    const race_gate* g = &bound->gates[bound->gate_count - 1];
    if (!(std::hypot(g->dir_x, g->dir_y) > 0.01f)) return;
    const float* a = c->points + 2 * (c->count - 2);
    float dx = a[2] - a[0], dy = a[3] - a[1], len = std::hypot(dx, dy);
    // The last segment must point the same way as the finish gate, or the added stretch would lead
    // back through it.
    if (!(len > 0.0f) || !(dx * g->dir_x + dy * g->dir_y > 0.0f)) return;
    const float hl = half_length_of(box);
    // Only a course that ends at the finish, within half a car length plus 2 m, is extended.
    if (!(dist2d(a[2], a[3], g->x, g->y) <= hl + 2.0f)) return;
    const float ux = dx / len, uy = dy / len, heading = std::atan2(dy, dx);
    // Room for the placed cars in line, 1.2 m apart, plus 2 m: three cars with a half length of
    // 2.2 m need 5.6 * 3 + 2 = 18.8 m.
    const float reach = (2.0f * hl + 1.2f) * (float)placed + 2.0f;
    float kept = 0.0f, z = box->pos[2];
    // Probes outward every 0.5 m and keeps the last distance that had ground and room. Each ground
    // lookup starts from the height before it, so the stretch can follow a slope.
    for (float e = 0.5f;; e += 0.5f) {
        float t = std::min(e, reach);
        float x = a[2] + ux * t, y = a[3] + uy * t, gz = z;
        if (race_ground_at(ps->world->sc, x, y, z, &gz) == WSURF_NONE) break;
        if (!race_pose_clear(ps->world, box, x, y, gz, heading)) break;
        z = gz;
        kept = t;
        if (t >= reach) break;
    }
    // At least two probes have to pass before a point is added.
    if (!(kept > 0.5f)) return;
    // The end point before the points move: a points into them.
    const float end_x = a[2] + ux * kept, end_y = a[3] + uy * kept;
    float* grown = (float*)std::realloc(c->points, (size_t)(c->count + 1) * 2 * sizeof(float));
    // A failed realloc leaves the old block valid and owned by the course, so the course simply
    // stays as long as it was.
    if (!grown) return;
    c->points = grown;
    c->points[2 * c->count] = end_x;
    c->points[2 * c->count + 1] = end_y;
    c->count++;
}

}  // namespace

// Finds the settings entry for this event and opponent count, or -1. With -1 the opponents keep no
// source, and ai_race_pace returns the base pace.
int32_t race_ai_entry(const ai_world* w, const race_event* e, int32_t count) {
    const race_ai_source* src = w && e ? w->race_settings : nullptr;
    if (!src || w->difficulty < 0 || w->difficulty > 2 || src->config_count < 1 ||
        src->config_count > RACE_AI_MAX_CONFIGS)
        return -1;
    auto fits = [&](int32_t k) {
        const race_ai_config* c = &src->configs[k];
        // An event without a positive id fits no entry, even if an entry holds the same value in
        // one of its four id fields.
        if (e->id <= 0 || c->opponent_count != count) return false;
        for (int i = 0; i < 4; i++)
            if (c->event_ids[i] == e->id) return true;
        return false;
    };
    // A selected entry that does not fit gives -1; there is no search for another one.
    if (w->selected_entry >= 0)
        return w->selected_entry < src->config_count && fits(w->selected_entry) ? w->selected_entry : -1;
    for (int32_t k = 0; k < src->config_count; k++)
        if (fits(k)) return k;
    return -1;
}

// Tries slot combinations in rising order and keeps the first that race_grid_try accepts. Start it
// with depth and next at 0; slots needs room for wanted entries.
int32_t race_grid_search(const race_grid_job* job, int32_t* slots, int32_t wanted, int32_t per_row, int32_t depth,
                         int32_t next) {
    if (!job || !slots || wanted < 1 || per_row < 1 || wanted > RACE_MAX_SLOTS) return 0;
    const int32_t count = job->race->slot_count;
    if (depth == wanted) return race_grid_try(job, slots, wanted, per_row);
    // The bound leaves enough slots for the remaining places: with 10 slots and 4 wanted, the
    // first pick goes up to 6, leaving 7, 8 and 9. With too few slots the loop does not run.
    for (int32_t s = next; s <= count - wanted + depth; s++) {
        slots[depth] = s;
        if (race_grid_search(job, slots, wanted, per_row, depth + 1, s + 1)) return 1;
    }
    return 0;
}

// Tests the layout first, as it needs only arithmetic, then each car's ground, room, course and
// contacts. The slots must come row by row from the front, as the rising search delivers them.
int32_t race_grid_try(const race_grid_job* job, const int32_t* slots, int32_t wanted, int32_t per_row) {
    if (!job || !slots || wanted < 2 || per_row < 1) return 0;
    const race_record* r = job->race;
    const float h = r->grid_heading, c = std::cos(h), s = std::sin(h);
    const start_slot* base = &r->grid[slots[0]];
    std::vector<float> fwd((size_t)wanted), lat((size_t)wanted);
    for (int32_t i = 0; i < wanted; i++) {
        const start_slot* g = &r->grid[slots[i]];
        float dx = g->x - base->x, dy = g->y - base->y;
        // Turns the offset from the first slot into the grid's own frame: fwd is metres ahead
        // along the grid heading, lat is metres to its left.
        fwd[i] = dx * c + dy * s;
        lat[i] = -dx * s + dy * c;
    }
    for (int32_t i = 0; i < wanted; i++) {
        // With two cars per row, car 5 is in row 2, column 1, and car 4 heads its row.
        int32_t row = i / per_row, col = i % per_row, head = row * per_row;
        // A row must be level within 0.75 m, each row must start more than 0.75 m behind the one
        // before, and each column must line up with the front row within 0.75 m.
        if (std::fabs(fwd[i] - fwd[head]) > 0.75f) return 0;
        if (row > 0 && !(fwd[head] < fwd[head - per_row] - 0.75f)) return 0;
        if (row > 0 && std::fabs(lat[i] - lat[col]) > 0.75f) return 0;
    }
    // The last chosen slot is the player's; the others go to the opponents.
    std::vector<ai_car> placed((size_t)wanted);
    // Poses are collected in placed, so a combination that fails at a later car has not moved
    // anyone yet.
    for (int32_t i = 0; i < wanted; i++) {
        const start_slot* g = &r->grid[slots[i]];
        const ai_car* record = i == wanted - 1 ? job->player : &job->cars[i];
        float z = 0.0f;
        if (!world_race_grid_ground(job->world->sc, job->event, g, &z)) return 0;
        ai_car car = car_at_slot(record, g, z, h);
        if (!race_pose_clear(job->world, &car, car.pos[0], car.pos[1], car.pos[2], h)) return 0;
        // A lane width of 0 still gives a radius of 12 m because of the lower bound.
        float radius = std::clamp(half_width_of(&car) + job->lane_width, 12.0f, 60.0f);
        ai_drive join = {};
        if (!ai_drive_join(&join, job->course, car.pos, h, radius)) return 0;
        for (int32_t k = 0; k < i; k++)
            if (phys_ai_overlap(&car, &placed[k])) return 0;
        ai_motion_init(&car, job->world);
        if (car.ride.contact_mask != 15) return 0;
        placed[i] = car;
    }
    // The whole grid has passed, so the poses go out in one go, the last one to the player.
    for (int32_t i = 0; i + 1 < wanted && i < job->opponents; i++) job->cars[i] = placed[i];
    *job->player = placed[wanted - 1];
    const ai_car* p = job->player;
    std::printf("race grid: %d rows x %d, player source slot %d at (%.3f %.3f %.3f), heading %.4f\n",
                (int)((wanted + per_row - 1) / per_row), (int)per_row, (int)slots[wanted - 1], p->pos[0], p->pos[1],
                p->pos[2], p->heading);
    return 1;
}

// Returns the number of opponents placed. Steps replace the course in turn, so the gates are bound
// and the drives joined only once its final shape is known. The caller owns the course afterwards.
int32_t ai_race_prepare(const char* tracks, const race_event* event, const race_record* player_race,
                        const ai_world* world, ai_path* course, ai_car cars[RACE_OPPONENTS],
                        race_racer racers[RACE_OPPONENTS], ai_car* player) {
    if (!course || !cars || !racers) return 0;
    // The course passed in must be empty or own its points, since they are freed before anything
    // else is checked.
    path_release(course);
    for (int32_t i = 0; i < RACE_OPPONENTS; i++) racers[i] = race_racer{};
    bool usable = tracks && event && player && player_race && world && world->sc && player_race->armed &&
                  player_race->gate_count >= 2;
    // An authored route comes first; ai_race_course is asked only when there is none.
    bool authored = usable && race_route_load(tracks, event, course);
    if (!usable || !(authored || ai_race_course(tracks, event, course))) {
        std::puts("race opponents: continuous course unavailable; route topology needs decoding");
        return 0;
    }
    prepare_state ps = {tracks, event, player_race, world, course, cars, racers, player, 0.0f, 0, authored};
    ps.lane_width = lane_file_width(tracks, event);
    ps.wanted = race_opponents_wanted(event->info.mode);
    const float W = ps.lane_width;

    if (!authored) {
        // The box takes the largest length, width and height of the player and the wanted
        // opponents, so a course found clear for it suits each of them.
        ai_car box = *player;
        for (int32_t i = 0; i < ps.wanted; i++) {
            box.half_length = std::max(box.half_length, cars[i].half_length);
            box.half_width = std::max(box.half_width, cars[i].half_width);
            box.height = std::max(box.height, cars[i].height);
        }
        ai_path found = {};
        float width = W;
        // The second form of the read is tried only for events that are not circuits. If both
        // fail, the course loaded above stays.
        if (race_course_read(tracks, event, &found, 0, world, &box, &width) ||
            (!event->circuit && race_course_read(tracks, event, &found, 1, world, &box, &width)))
            path_take(course, &found);
        // After path_take this path is empty and the call does nothing; otherwise it frees what a
        // failed read may have left.
        path_release(&found);
    }

    // Without opponents, racer 0 carries the bound race and the drive for the player's own car.
    // The return value is 0 here too, so success shows in the course, which is released on
    // failure.
    if (race_event_solo(event)) {
        race_record solo = *player_race;
        // At least 22 m: a half width of 1 m and lanes of 8 m give only 9 m, so the lower bound
        // applies.
        float min_half = std::max(half_width_of(player) + W, 22.0f);
        bool ok = world_race_bind_course(&solo, course, min_half) &&
                  ai_drive_join(&racers[0].drive, course, player->pos, ai_course_heading(course, player),
                                width_radius(W));
        if (ok) {
            racers[0].race = solo;
            racers[0].drive.corridor = std::clamp(W + half_width_of(player), 12.0f, 60.0f);
        } else {
            racers[0] = race_racer{};
            path_release(course);
        }
        return 0;
    }

    int32_t placed = place_grid(&ps);
    if (placed == 0) {
        // The second attempt uses the Paths course, because a slot can fail merely for being too
        // far from the first course.
        if (!paths_retry(&ps) || (placed = place_grid(&ps)) == 0) {
            std::puts("race opponents: no supported clear grid slots");
            return 0;
        }
    }

    ai_car box = placed_box(&ps, placed);
    // This has to come before the gates are bound, since it replaces the points they are bound to.
    if (ps.from_paths) lane_resample(&ps, &box, placed);

    race_record bound = *player_race;
    if (!world_race_bind_course(&bound, course, std::max(W + half_width_of(&box), 22.0f))) {
        std::puts("race opponents: no usable checkpoint sequence on the course");
        return 0;
    }
    // Runs after the binding because it needs the position and direction of the last gate.
    finish_run_out(&ps, &bound, &box, placed);

    const int32_t entry = race_ai_entry(world, event, ps.wanted);
    const race_ai_source* src = world->race_settings;
    for (int32_t i = 0; i < placed; i++) {
        race_racer* r = &racers[i];
        ai_car* car = &cars[i];
        r->race = bound;
        if (entry >= 0) {
            const race_ai_opponent* o = &src->configs[entry].opponents[i];
            r->source = src;
            // The skill indexes the pace table, so it is held to the last level.
            r->skill = std::min((int32_t)o->skill[world->difficulty], (int32_t)RACE_AI_PACE_LEVELS - 1);
            r->pace_scale = src->pace[r->skill];
            r->catch_up = o->catch_up;
        }
        // The car starts with the offset it stands at, so it holds its grid column until a lane
        // decision changes it.
        r->target_offset = ai_course_lateral(course, car);
        float corridor = std::clamp(half_width_of(car) + W, 12.0f, 60.0f);
        // The same radius the grid placement tested with, so that a car accepted there is judged
        // alike here.
        float join = player_race->authored_grid ? corridor : width_radius(W);
        ai_drive_join(&r->drive, course, car->pos, car->heading, join);
        r->drive.corridor = corridor;
    }
    std::printf("race opponents: event %d, %d cars at rest on authored grid, %d continuous route nodes\n",
                (int)event->id, (int)placed, (int)course->count);
    return placed;
}

// ---- pace ------------------------------------------------------------------------------

float race_remaining(const race_record* r, const ai_car* car, int32_t closed) {
    const float nan = NAN;
    if (!r || !car || !r->armed || r->gate_count < 2 || r->gate_count > RACE_MAX_GATES) return nan;
    const int32_t n = r->gate_count, next = r->next_gate;
    if (next < 0 || next >= n || r->laps <= 0 || r->lap < 0 || r->lap > r->laps) return nan;
    if (!std::isfinite(car->pos[0]) || !std::isfinite(car->pos[1])) return nan;
    auto gap = [r](int32_t a, int32_t b) {
        return (double)dist2d(r->gates[a].x, r->gates[a].y, r->gates[b].x, r->gates[b].y);
    };
    double left = dist2d(car->pos[0], car->pos[1], r->gates[next].x, r->gates[next].y);
    // On an open course with gates 100 m apart, four gates, gate 1 next and 30 m away, the result
    // is 30 + 100 + 100 = 230 m.
    if (!closed) {
        for (int32_t g = next; g + 1 < n; g++) left += gap(g, g + 1);
    } else {
        // On a closed course the way first runs on to gate 0, then full laps are added. Four gates
        // on a 400 m lap, gate 2 next at 30 m, lap 1 of 3: 30 + 200 + 2 * 400 = 1030 m. With gate
        // 0 next, the first part is already complete.
        if (next != 0)
            for (int32_t g = next; g < n; g++) left += gap(g, (g + 1) % n);
        double lap = 0.0;
        for (int32_t g = 0; g < n; g++) lap += gap(g, (g + 1) % n);
        left += (double)(r->laps - r->lap) * lap;
    }
    return (float)left;
}

int32_t race_source_near_course(const ai_drive* drive, const ai_car* car) {
    if (!drive || !car || !drive->path || !drive->path->points || drive->path->count < 2) return 0;
    float radius = drive->corridor;
    // A corridor that is not set or out of range falls back to 12 m.
    if (!std::isfinite(radius) || radius < 12.0f || radius > 60.0f) radius = 12.0f;
    const ai_path* p = drive->path;
    for (int32_t i = 0; i + 1 < p->count; i++) {
        const float* a = p->points + 2 * i;
        float dx = a[2] - a[0], dy = a[3] - a[1];
        // Segments of less than 1 cm have no usable direction and are skipped.
        if (dx * dx + dy * dy < 1e-4f) continue;
        float d;
        ai_projection(a, a + 2, car->pos, &d);
        if (d <= radius) return 1;
    }
    return 0;
}

namespace {

// 1 + the catch-up table's pace change at d metres of lead.
float catch_up_factor(const race_ai_source* src, float d) {
    if (!std::isfinite(d)) return 1.0f;
    const float (*c)[2] = src->curve;
    const int last = RACE_AI_CURVE_POINTS - 1;
    if (d <= c[0][0]) return 1.0f + c[0][1];
    if (d >= c[last][0]) return 1.0f + c[last][1];
    for (int i = 0; i < last; i++) {
        if (d > c[i + 1][0]) continue;
        float span = c[i + 1][0] - c[i][0];
        // Two table points at the same distance would divide by zero, so the factor is 1.
        if (!(span != 0.0f)) return 1.0f;
        return 1.0f + c[i][1] + (c[i + 1][1] - c[i][1]) * (d - c[i][0]) / span;
    }
    return 1.0f;
}

}  // namespace

// The result is in km/h. The base pace comes from the override or the car, is scaled by skill, and
// then by catch-up if the player's race can be compared.
float ai_race_pace(const ai_car* car, const race_racer* racer, int32_t index, const ai_world* world,
                   const ai_car* player) {
    if (!world) return 50.0f;
    const float v = world->pace_override;
    float pace = 50.0f;
    if (v > 0.0f && std::isfinite(v)) {
        // A positive override is spread by 4 km/h per opponent: 100 gives opponent 2 a pace of
        // 108. The result stays between 40 and 180.
        pace = std::clamp(v + 4.0f * (float)index, 40.0f, 180.0f);
    } else if (v < 0.0f && car) {
        vehicle_ratios r = car->ratios.accel > 0.0f ? car->ratios : NEUTRAL;
        pace = phys_vehicle_top_speed(&r) * 60.0f * 3.6f;
    }
    // The racer's source must be the settings the world uses now, so a skill taken from other
    // settings is not applied.
    if (!racer || !racer->source || racer->source != world->race_settings || !(racer->pace_scale > 0.0f) ||
        !(racer->pace_scale <= 2.0f))
        return pace;
    pace *= racer->pace_scale;
    const race_record* pr = world->player_race;
    // Remaining distances compare only if both cars run the same race, so event row, gate count
    // and laps have to match. A finished player ends the catch-up.
    if (!car || !player || !racer->catch_up || !pr || !pr->armed || pr->finished ||
        pr->event_row != racer->race.event_row || pr->gate_count != racer->race.gate_count ||
        pr->laps != racer->race.laps)
        return pace;
    // Away from the course, the straight distance to the next gate says little about the way left,
    // so both cars have to be near it.
    if (!race_source_near_course(&racer->drive, player) || !race_source_near_course(&racer->drive, car)) return pace;
    int32_t closed = racer->drive.closed;
    // Positive when the player has farther to go, so the racer leads. A NaN from either side
    // passes through and gives factor 1.
    float d = race_remaining(pr, player, closed) - race_remaining(&racer->race, car, closed);
    return pace * catch_up_factor(racer->source, d);
}

// ---- per-tick step ----------------------------------------------------------------------

namespace {

// Another car seen from a racer, on the course.
struct other_car {
    const ai_car* car;
    int32_t opponent;  // index of another opponent, -1 for the player or traffic
};

// A car in the way, as the lane choice sees it.
struct lane_obstacle {
    float offset;  // lateral, course frame
    float half;    // half extent across the course
    // An opponent driving the same way, fast enough and with enough gap; it does not count against
    // the present target while the racer is still pulling out.
    bool passable;
};

// Built anew for each ai_race_step call and only borrows its pointers.
struct tick_context {
    ai_car* cars;
    race_racer* racers;
    int32_t index, count, circuit;
    const ai_world* world;
    const ai_car* player;
    ai_car* car;
    race_racer* racer;
    ai_drive* drive;
    // In km/h; 0 until ai_race_step has asked ai_race_pace, which happens before lane_choice reads
    // it.
    float pace;
    std::vector<other_car> others;
};

void gather_others(tick_context* t) {
    t->others.clear();
    for (int32_t k = 0; k < t->count; k++)
        if (k != t->index) t->others.push_back({&t->cars[k], k});
    // The player and traffic both get index -1, so their pace is not looked up among the racers.
    if (t->player) t->others.push_back({t->player, -1});
    const ai_world* w = t->world;
    if (w && w->traffic_cars && w->traffic_slots)
        for (int32_t s = 0; s < std::min(w->traffic_count, (int32_t)AI_TRAFFIC_SLOTS); s++)
            if (w->traffic_slots[s].active) t->others.push_back({&w->traffic_cars[s], -1});
}

// The course segments around the racer, with the distance (driving
// direction, relative to the racer) at which each one starts.
struct seg_window {
    // Both lists run in step. Entry 0 is the racer's own segment, followed by those ahead and then
    // those behind.
    std::vector<int32_t> seg;
    std::vector<float> start;
};

void course_window_near(const ai_drive* d, float fraction, float behind, float ahead, seg_window* out) {
    const ai_path* p = d->path;
    const int32_t segs = p->count - 1, dir = d->direction;
    out->seg.clear();
    out->start.clear();
    float len = seg_len(p, d->segment);
    float at = dir > 0 ? fraction * len : (1.0f - fraction) * len;
    out->seg.push_back(d->segment);
    // The own segment starts behind the racer: a quarter into 40 m gives -10, and the next segment
    // starts at 30.
    out->start.push_back(-at);
    // Forward.
    int32_t s = d->segment;
    float start = -at + len;
    for (int32_t guard = 0; guard < segs && start <= ahead; guard++) {
        int32_t n = s + dir;
        if (n < 0 || n >= segs) {
            if (!d->closed) break;
            n = dir > 0 ? 0 : segs - 1;
        }
        // On a short closed course the walk can come round to the racer's own segment; it stops
        // there so that no segment is listed twice.
        if (n == d->segment) break;
        s = n;
        out->seg.push_back(s);
        out->start.push_back(start);
        start += seg_len(p, s);
    }
    // Behind.
    s = d->segment;
    float end = -at;
    for (int32_t guard = 0; guard < segs && end >= -behind; guard++) {
        int32_t n = s - dir;
        if (n < 0 || n >= segs) {
            if (!d->closed) break;
            n = dir > 0 ? segs - 1 : 0;
        }
        // Segments already listed ahead are not added again behind, or one car could be given two
        // distances on the same stretch.
        if (n == d->segment || std::find(out->seg.begin(), out->seg.end(), n) != out->seg.end()) break;
        s = n;
        float l = seg_len(p, s);
        out->seg.push_back(s);
        out->start.push_back(end - l);
        end -= l;
    }
}

// Where another car lies on the course near the racer.
struct on_course {
    bool found;
    float distance;  // from the course
    float along;     // driving direction, from the racer
    float lateral;   // course frame
    float heading;   // driving heading of its segment
};

// Takes the segment of the window closest to the other car. On a tie the earlier entry wins, so
// the racer's own segment comes first.
on_course locate(const ai_drive* d, const seg_window& win, const ai_car* other) {
    on_course best = {false, INFINITY, 0.0f, 0.0f, 0.0f};
    const ai_path* p = d->path;
    for (size_t k = 0; k < win.seg.size(); k++) {
        const float* a = p->points + 2 * win.seg[k];
        float dist;
        float u = ai_projection(a, a + 2, other->pos, &dist);
        if (!(dist < best.distance)) continue;
        float len = seg_len(p, win.seg[k]);
        float h = std::atan2(a[3] - a[1], a[2] - a[0]);
        float px = a[0] + (a[2] - a[0]) * u, py = a[1] + (a[3] - a[1]) * u;
        best.found = true;
        best.distance = dist;
        best.along = win.start[k] + (d->direction > 0 ? u : 1.0f - u) * len;
        // Positive to the left of the point order, whichever way the race drives, so offsets of
        // different cars can be compared directly.
        best.lateral = (other->pos[1] - py) * std::cos(h) - (other->pos[0] - px) * std::sin(h);
        best.heading = d->direction > 0 ? h : wrap_pi(h + k_pi);
    }
    return best;
}

// Whether a pose on the way to a lane fits: ground from the previous height,
// then the corner rule or the pose test.
bool lane_step_fits(const ai_world* w, const ai_car* car, float x, float y, float heading, int32_t corners_now,
                    float* z) {
    float gz = *z;
    if (race_ground_at(w->sc, x, y, *z, &gz) == WSURF_NONE) return false;
    *z = gz;
    // A car that already stands with only two or three corners supported may use poses that are no
    // worse than that. With the full test it could find no way back onto the road.
    if (corners_now == 2 || corners_now == 3)
        return traffic_supported_corners(w, car, x, y, gz, heading, 1) >= corners_now &&
               traffic_body_clear(w, car, x, y, gz, heading);
    return race_pose_clear(w, car, x, y, gz, heading) != 0;
}

// One try of a lane offset along one of the three path shapes.
bool lane_try(const tick_context* t, float m, int shape, float look, float fraction, int32_t corners_now) {
    const ai_world* w = t->world;
    const ai_car* car = t->car;
    const ai_drive* d = t->drive;
    float lx, ly;
    course_left(d->target_heading, d->direction, &lx, &ly);
    const float tx = d->target[0] + m * lx, ty = d->target[1] + m * ly;
    const float cx = car->pos[0], cy = car->pos[1], ch = car->heading;
    const float dist = dist2d(cx, cy, tx, ty);
    const float line = std::atan2(ty - cy, tx - cx);
    float z = car->pos[2];
    float end_heading = line;
    if (shape == 2) {
        // The two inner points of the cubic curve lie a third of the distance ahead of the car and
        // before the target, so the curve leaves and arrives along both headings.
        float k = dist / 3.0f;
        float p1x = cx + k * std::cos(ch), p1y = cy + k * std::sin(ch);
        float p2x = tx - k * std::cos(d->target_heading), p2y = ty - k * std::sin(d->target_heading);
        // A cubic curve moves at most three times its longest control leg per unit of u, so this
        // count keeps the steps to 1 m or less.
        int32_t n = std::max((int32_t)std::ceil(3.0f * std::max(dist2d(p1x, p1y, p2x, p2y), k)), 1);
        for (int32_t s = 1; s <= n; s++) {
            float u = (float)s / (float)n, v = 1.0f - u;
            float x = v * v * v * cx + 3 * v * v * u * p1x + 3 * v * u * u * p2x + u * u * u * tx;
            float y = v * v * v * cy + 3 * v * v * u * p1y + 3 * v * u * u * p2y + u * u * u * ty;
            // The derivative of the curve gives the driving direction at this step; where it
            // vanishes, the target heading stands in.
            float dx = 3 * v * v * (p1x - cx) + 6 * v * u * (p2x - p1x) + 3 * u * u * (tx - p2x);
            float dy = 3 * v * v * (p1y - cy) + 6 * v * u * (p2y - p1y) + 3 * u * u * (ty - p2y);
            float h = dx * dx + dy * dy > 1e-12f ? std::atan2(dy, dx) : d->target_heading;
            if (!lane_step_fits(w, car, x, y, h, corners_now, &z)) return false;
        }
        end_heading = d->target_heading;
    } else {
        int32_t n = std::max((int32_t)std::ceil(dist), 1);
        float turn = wrap_pi(line - ch);
        for (int32_t s = 1; s <= n; s++) {
            float u = (float)s / (float)n;
            float h = shape == 1 ? line : ch + turn * u;
            if (!lane_step_fits(w, car, cx + (tx - cx) * u, cy + (ty - cy) * u, h, corners_now, &z)) return false;
        }
    }
    // The end pose has to pass the full test even when the way there was allowed fewer corners.
    if (!race_pose_clear(w, car, tx, ty, z, end_heading)) return false;
    // The lane itself, ahead along the course.
    course_walk cw = walk_from(d->path, d->segment, fraction, d->direction);
    float h = car->pos[2];
    // Checks the lane every 2 m from beside the car out to look, at the same offset. Reaching the
    // end of an open course counts as clear.
    for (float x = 0.0f; x <= look; x += 2.0f) {
        float px, py, ph;
        walk_point(&cw, &px, &py, &ph);
        float ox, oy;
        course_left(ph, d->direction, &ox, &oy);
        px += m * ox;
        py += m * oy;
        float gz = h;
        if (race_ground_at(w->sc, px, py, h, &gz) == WSURF_NONE) return false;
        h = gz;
        if (!race_pose_clear(w, car, px, py, gz, ph)) return false;
        if (cw.ended) break;
        walk_advance(&cw, 2.0f);
    }
    return true;
}

// The lane decision: which lateral offset lets the racer pass the cars in
// its way.
void lane_choice(tick_context* t) {
    ai_car* car = t->car;
    race_racer* r = t->racer;
    const ai_drive* d = t->drive;
    const float fraction = drive_fraction(d, car);
    const float X = std::fabs(car->speed) * 60.0f;
    const float hl = half_length_of(car), hw = half_width_of(car);
    // Half a second of travel, half the car and the distance to stop at 3 m/s2: at 30 m/s that is
    // 15 + 2.2 + 150 = 167.2 m. It is at least 20 m.
    const float look = std::min(std::max(0.5f * X + hl + X * X / 6.0f, 20.0f), k_walk_max);
    // The step between lanes: a half width of 1 m gives lanes 2.2 m apart.
    const float U = hw + 1.2f;
    const float corridor = d->corridor;
    const int32_t N = std::max((int32_t)std::floor(corridor / U), 5);
    const float* a = d->path->points + 2 * d->segment;
    const float seg_h = std::atan2(a[3] - a[1], a[2] - a[0]);
    const float drive_h = d->direction > 0 ? seg_h : wrap_pi(seg_h + k_pi);
    float px = a[0] + (a[2] - a[0]) * fraction, py = a[1] + (a[3] - a[1]) * fraction;
    // The racer's present offset from the course, in the same frame as target_offset.
    const float c = (car->pos[1] - py) * std::cos(seg_h) - (car->pos[0] - px) * std::sin(seg_h);

    std::vector<lane_obstacle> obstacles;
    bool blocking = false, keep = false;
    seg_window win;
    for (const other_car& o : t->others) {
        const ai_car* oc = o.car;
        // The negated test also leaves out a car whose height is NaN.
        if (!(std::fabs(oc->pos[2] - car->pos[2]) <= k_level)) continue;
        const float sum = hl + half_length_of(oc);
        course_window_near(d, fraction, sum, look + sum, &win);
        on_course at = locate(d, win, oc);
        if (!at.found || at.distance > corridor || !(at.along > -sum && at.along < look + sum)) continue;
        // Both speeds are taken along the course in m/s, so a car coming the other way has a
        // negative v and closes faster.
        const float v = (oc->vel[0] * std::cos(at.heading) + oc->vel[1] * std::sin(at.heading)) * 60.0f;
        const float e = car->speed * std::cos(car->heading - drive_h) * 60.0f;
        const float rel = oc->heading - car->heading;
        const float cr = std::fabs(std::cos(rel)), sr = std::fabs(std::sin(rel));
        const bool moving_opponent = o.opponent >= 0 && std::fabs(oc->speed) * 216.0f >= 5.0f;
        // A car that stands askew reaches farther or less far along the course: one parked
        // straight across adds its half width, 1 m, to the racer's 2.2 m.
        const float len = moving_opponent ? sum : half_length_of(oc) * cr + hl + half_width_of(oc) * sr;
        // The speed advantage the racer would like to have, at most 3 m/s. Behind a slower car it
        // is positive even when both roll equally fast, which starts the overtaking.
        float wanted = std::min(t->pace / 3.6f - v, 3.0f);
        if (o.opponent >= 0) {
            float their = ai_race_pace(oc, &t->racers[o.opponent], o.opponent, t->world, t->player);
            // An opponent whose pace is at least as high is not worth passing, so only a real
            // closing speed counts.
            if (their >= t->pace) wanted = 0.0f;
        }
        const float h = std::max(e - v, wanted);
        const float g = at.along - len;
        // The gap at which to react grows with closing and own speed: closing at 5 m/s while
        // driving 20 m/s gives 20 + 12 + 1.2 + 4.2, about 37 m.
        if (g < 1.2f || (h > 0.0f && g < 4.0f * h + 0.6f * std::fabs(e) + 1.2f + h * h / 6.0f)) {
            // Cars alongside or behind still block, but only those ahead become obstacles in the
            // cost.
            if (at.along > 0.0f) {
                lane_obstacle ob;
                ob.offset = at.lateral;
                ob.half = moving_opponent ? half_width_of(oc) : cr * half_width_of(oc) + sr * half_length_of(oc);
                ob.passable = o.opponent >= 0 && std::cos(rel) > 0.9f && std::fabs(oc->speed) * 60.0f >= 1.388889f &&
                              g > 0.6f * std::max(std::fabs(e), h) + 1.2f;
                obstacles.push_back(ob);
            }
            blocking = true;
        } else if (at.along <= len + 2.0f) {
            blocking = true;
        } else if (r->lane_side != 0.0f && e - v > -1.0f) {
            keep = true;
        }
    }
    if (!blocking && !keep) r->lane_side = 0.0f;

    const float side = r->lane_side;
    const float target = r->target_offset;
    const float herr = wrap_pi(car->heading - drive_h);
    bool holds = false;
    float f = target;
    if (side != 0.0f) {
        // herr is in the driving frame; the direction factor brings it into the course frame,
        // where side is positive to the left.
        bool toward = herr * (float)d->direction * side >= 0.0f;
        // While the racer is still moving out towards its side, the target stays put, so that the
        // manoeuvre is not replanned halfway.
        if (toward && ((target - c) * side > 0.3f || std::fabs(herr) > 0.03f)) {
            holds = true;
        } else {
            for (const lane_obstacle& ob : obstacles)
                if (ob.half + hw + 0.3f > std::fabs(f - ob.offset)) f = ob.offset + side * (ob.half + hw + 0.35f);
        }
    }
    // The costs come in tiers: 100 for each obstacle in the lane, 50 for the wrong side, and small
    // amounts for leaving the target or the course line. An offset of 2.2 with target 0 and no
    // side costs 0.22 + 0.44.
    auto cost_of = [&](float m) {
        float cost = 0.1f * std::fabs(m - target);
        if (side == 0.0f)
            cost += 0.2f * std::fabs(m);
        else if (side * m < 0.5f * U)
            cost += 50.0f;
        const bool is_target = m == target;
        for (const lane_obstacle& ob : obstacles) {
            if (is_target && holds && ob.passable) continue;
            // The present target gets a smaller margin than other lanes, so the racer does not
            // flip between two nearly equal ones.
            float margin = is_target ? 0.1f : 0.3f;
            if (ob.half + hw + margin > std::fabs(m - ob.offset)) cost += 100.0f;
        }
        return cost;
    };
    const int32_t corners_now = traffic_supported_corners(t->world, car, car->pos[0], car->pos[1], car->pos[2],
                                                          car->heading, 1);
    // Lanes alternate outwards from the course line: with U = 2.2 the offsets are 0, 2.2, -2.2,
    // 4.4, -4.4.
    auto ladder = [U](int32_t k) { return k == 0 ? 0.0f : (k % 2 ? 1.0f : -1.0f) * (float)((k + 1) / 2) * U; };
    // The first path shape with an accepted lane decides; a cheaper lane by a later shape is not
    // looked for.
    for (int shape = 1; shape <= 3; shape++) {
        bool accepted = false;
        float best = 0.0f, best_cost = INFINITY;
        auto consider = [&](float m) {
            float cost = cost_of(m);
            // The cost comes first because lane_try needs many ground and pose tests; an offset
            // that cannot win is not tried.
            if (!(cost < best_cost)) return;
            if (!lane_try(t, m, shape, look, fraction, corners_now)) return;
            accepted = true;
            best = m;
            best_cost = cost;
        };
        for (int32_t k = 0; k <= 10; k++) {
            float m = ladder(k);
            // The first round stays within 12 m of the course line: with a half width of 1 m and U
            // = 2.2, the lanes at 11 m are left out.
            if (std::fabs(m) + hw >= 12.0f) continue;
            consider(m);
        }
        // The computed offset is tried when the fixed lanes gave nothing good on the passing side,
        // or when it is the present target.
        if (side != 0.0f && (!(accepted && best_cost < 50.0f) || f == target) && std::fabs(f) + hw < 12.0f)
            consider(f);
        // Only if nothing near fits are wider lanes up to the corridor tried, and at the end the
        // offset where the car is now.
        if (!accepted) {
            for (int32_t k = 11; k < 2 * N + 2; k++) {
                float m = ladder(k);
                if (std::fabs(m) >= corridor) continue;
                consider(m);
            }
            if (std::fabs(c) < corridor) consider(c);
        }
        if (accepted) {
            r->target_offset = best;
            r->lane_blocked = 0;
            // The side is remembered only while something blocks and the lane is at least half a
            // step off the course line.
            r->lane_side = blocking && std::fabs(best) >= 0.5f * U ? (best > 0.0f ? 1.0f : -1.0f) : 0.0f;
            return;
        }
    }
    // The old target offset stays, while ai_race_step brings the speed down to 0 until a later
    // decision finds a lane.
    r->lane_blocked = 1;
}

// The highest speed now (m/s) from which the car can still brake to every
// corner ahead within its reach.
float corner_limit(const tick_context* t, float fraction) {
    const ai_car* car = t->car;
    const ai_drive* d = t->drive;
    const vehicle_ratios* ratios = car->ratios.accel > 0.0f ? &car->ratios : &NEUTRAL;
    const float b = phys_vehicle_brake_decel(ratios);
    // speed * speed / b is twice the braking distance, plus 20 m and at most 300 m. Speed and b
    // are per tick here; the result turns into m/s only at the end.
    float reach = std::min(car->speed * car->speed / b + 20.0f, 300.0f);
    if (!(reach >= 0.0f)) reach = 20.0f;
    const int32_t steps = (int32_t)std::floor(reach / 2.0f);
    // Headings every 2 m from here to 10 m past the reach.
    std::vector<float> heading((size_t)steps + 7);
    course_walk w = walk_from(d->path, d->segment, fraction, d->direction);
    for (size_t k = 0; k < heading.size(); k++) {
        float x, y;
        walk_point(&w, &x, &y, &heading[k]);
        walk_advance(&w, 2.0f);
    }
    float best = INFINITY;
    for (int32_t k = 0; k <= steps; k++) {
        // The turn of the course over the next 10 m, five samples on.
        float change = std::fabs(wrap_pi(heading[k + 5] - heading[k]));
        if (change < 0.05f) continue;
        // A turn of 0.5 rad over 10 m is a radius of 20 m, but 12 m is passed, which treats the
        // corner as tighter. The lower bound equals 14 km/h, so a sharp kink cannot stop the car.
        float cs = std::max(phys_vehicle_corner_speed(ratios, 6.0f / change), 0.06481482f);
        // From v^2 = vc^2 + 2 * b * s with s = 2 * k metres: the speed now that can still fall to
        // the corner speed on the way. Without corners it stays infinite and the caller's minimum
        // ignores it.
        best = std::min(best, std::sqrt(cs * cs + b * 2.0f * (float)k));
    }
    return best * 60.0f;
}

// Slows down behind cars straight ahead.
void cars_ahead(tick_context* t, float steering, float c, float* S) {
    const ai_car* car = t->car;
    const float ch = std::cos(car->heading), sh = std::sin(car->heading);
    const float hl = half_length_of(car), hw = half_width_of(car);
    // True while the racer is steering over to another lane and has a way to go.
    const bool to_lane = std::fabs(t->racer->target_offset - c) > 0.15f && std::fabs(steering) > 0.05f &&
                         !t->racer->lane_blocked && !t->drive->failed;
    for (const other_car& o : t->others) {
        const ai_car* oc = o.car;
        if (!(std::fabs(oc->pos[2] - car->pos[2]) <= k_level)) continue;
        float dx = oc->pos[0] - car->pos[0], dy = oc->pos[1] - car->pos[1];
        float ahead = dx * ch + dy * sh, side = -dx * sh + dy * ch;
        // Only cars within the strip the racer would sweep straight on, by its own heading rather
        // than the course.
        if (!(ahead > 0.0f) || !(std::fabs(side) <= hw + half_width_of(oc) + 0.05f)) continue;
        // Leaves a gap of 1.2 m plus 0.6 s of travel: centres 14.6 m apart with two half lengths
        // of 2.2 m leave 9 m, so 15 m/s.
        float allowed = std::max((ahead - hl - half_length_of(oc) - 1.2f) / 0.6f, 0.0f);
        // 3 km/h remain while changing lane; at 0 the car could not steer out from behind a
        // standing one.
        if (to_lane) allowed = std::max(allowed, 0.8333334f);
        if (allowed < *S) {
            *S = allowed;
            // Waiting behind a car is no reason to count the drive as stuck, so its count starts
            // over.
            t->drive->stalled = 0;
        }
    }
}

// One tick of a drift score: the slip angle, a chain fed while the car
// slides forward and banked after a second without.
void drift_tick(race_record* r, const float vel[2], float heading, float moved, int32_t wheels, int32_t reset) {
    float speed = std::hypot(vel[0], vel[1]);
    float slip = speed > 0.0f ? std::fabs(wrap_pi(std::atan2(vel[1], vel[0]) - heading)) : 0.0f;
    r->drift_slip = slip * 180.0f / k_pi;
    // A reset throws away the open chain but keeps the banked total.
    if (reset) {
        r->drift_pending = 0.0f;
        r->drift_timer = 0.0f;
        return;
    }
    bool forward = vel[0] * std::cos(heading) + vel[1] * std::sin(heading) > 0.0f;
    // Counts only above 35 km/h and with a slip between 10 and 80 degrees, so neither normal
    // cornering nor a spin scores.
    if (wheels && forward && speed * 216.0f > 35.0f && slip > 0.17453292f && slip < 1.3962634f && moved > 0.0f) {
        // Points are the sideways part of the way in centimetres: 0.5 m at 30 degrees adds 25.
        // Both sums are capped at 1e9.
        r->drift_pending = std::min(r->drift_pending + moved * std::sin(slip) * 100.0f, 1e9f);
        r->drift_timer = 0.0f;
        return;
    }
    r->drift_timer += k_dt;
    // The timer runs on after banking, but the chain is empty by then, so further ticks add
    // nothing.
    if (r->drift_timer >= 1.0f) {
        r->drift_total = std::min(r->drift_total + r->drift_pending, 1e9f);
        r->drift_pending = 0.0f;
    }
}

}  // namespace

void race_drift_tick(race_record* r, const float vel[2], float heading, float moved, int32_t wheels, int32_t reset) {
    // A single NaN would stay in the sums for the rest of the race, so such a tick is left out.
    if (!r || !vel || !std::isfinite(vel[0]) || !std::isfinite(vel[1]) || !std::isfinite(heading) ||
        !std::isfinite(moved))
        return;
    drift_tick(r, vel, heading, moved, wheels, reset);
}

// Runs one car for one tick: follow the course, choose a lane, set the speed S from several
// limits, move the body, then update the race. Returns the course segment, or 0 for bad arguments.
int32_t ai_race_step(ai_car* cars, race_racer* racers, int32_t index, int32_t count, int32_t circuit,
                     const ai_world* world, const ai_car* player) {
    if (!cars || !racers || index < 0 || index >= count || count > RACE_OPPONENTS) return 0;
    ai_ground_scope scope;
    tick_context t = {cars, racers, index, count, circuit, world, player, &cars[index], &racers[index],
                      &racers[index].drive, 0.0f, {}};
    ai_car* car = t.car;
    race_racer* r = t.racer;
    ai_drive* d = t.drive;
    // Lap 0 means that the race has not begun for this car, so this happens at its first step.
    if (r->race.lap < 1) world_race_begin(&r->race, car->pos[0], car->pos[1]);
    const int32_t tick = car->node++;
    const bool has_course = d->path && d->path->points && d->path->count >= 2;
    const float kmh = std::fabs(car->speed) * 216.0f;
    const bool finished = r->race.finished != 0;
    // After the finish the car rolls on at up to 25 km/h and then brakes to a stop, which leaves
    // the finish free for those behind.
    if (finished) {
        bool stop = d->failed || !has_course;
        if (!stop && !d->closed) stop = d->length - d->best < 2.0f && kmh < 2.0f;
        // On a closed course it goes on far enough for the whole field to line up: with three cars
        // of half length 2.2 m, 2 + 3 * 5.6 = 18.8 m past its finish.
        if (!stop && d->closed)
            stop = d->best > r->best_at_finish + 2.0f + (float)count * (2.0f * half_length_of(car) + 1.2f);
        if (stop) {
            // Brakes only while still rolling forward, so that full negative throttle does not
            // push a standing car backwards.
            ai_vehicle_step(car, car->speed > 0.002f ? -1.0f : 0.0f, 0.0f, 1, world);
            return d->segment;
        }
    }
    float throttle = 0.0f, steering = 0.0f;
    int32_t handbrake = 1;
    float S = d->target_speed / 3.6f;
    float c = 0.0f;
    gather_others(&t);
    if (has_course && !d->failed && !d->arrived) {
        drive_cmd cmd;
        ai_drive_step(&cmd, d, car->pos, car->heading, car->speed);
        throttle = cmd.throttle;
        steering = cmd.steering;
        handbrake = cmd.brake ? 1 : 0;
        // Needed before lane_choice, which compares this pace with those of the others.
        t.pace = ai_race_pace(car, r, index, world, player);
        // Read again because ai_drive_step may have changed the target.
        S = d->target_speed / 3.6f;
    }
    // The step above may have ended the drive.
    const bool moving = !d->failed && !d->arrived && has_course;
    if (moving) {
        const float fraction = drive_fraction(d, car);
        const float* a = d->path->points + 2 * d->segment;
        const float h = std::atan2(a[3] - a[1], a[2] - a[0]);
        c = (car->pos[1] - (a[1] + (a[3] - a[1]) * fraction)) * std::cos(h) -
            (car->pos[0] - (a[0] + (a[2] - a[0]) * fraction)) * std::sin(h);
        // Lanes, steering and pace need the ground.
        const bool ground = world && world->sc;
        // Lanes are chosen only every RACE_LANE_DECISION_TICKS ticks because the search is costly;
        // in between the last offset holds.
        if (ground && tick % RACE_LANE_DECISION_TICKS == 0) lane_choice(&t);
        if (ground) {
            if (r->lane_blocked) {
                S = 0.0f;
            } else {
                float lx, ly;
                course_left(d->target_heading, d->direction, &lx, &ly);
                float tx = d->target[0] + r->target_offset * lx, ty = d->target[1] + r->target_offset * ly;
                float herr = wrap_pi(std::atan2(ty - car->pos[1], tx - car->pos[0]) - car->heading);
                // Replaces the steering of ai_drive_step, which knows nothing of the lane offset.
                // Full lock is reached at 0.5 rad.
                steering = std::clamp(2.0f * herr, -1.0f, 1.0f);
                float P = t.pace / 3.6f;
                // Lets the car stop at 3 m/s2 about 1 m before the end of an open course: with 25
                // m left the limit is sqrt(6 * 24) = 12 m/s.
                if (!d->closed) P = std::min(P, std::sqrt(6.0f * std::max(d->length - d->best - 1.0f, 0.0f)));
                // 1 when the car points at its target, falling to 0 at 45 degrees off, so the
                // speed drops from full pace to 14 km/h. At 30 degrees and a pace of 100 that is
                // 57 km/h.
                float bend = std::max(std::cos(std::min(2.0f * std::fabs(herr), k_pi / 2.0f)), 0.0f);
                float turn = std::min((14.0f + (t.pace - 14.0f) * bend) / 3.6f, P);
                S = std::min(turn, corner_limit(&t, fraction));
                if (finished) S = std::min(S, k_finished_mps);
            }
        }
    } else {
        throttle = 0.0f;
        steering = 0.0f;
        handbrake = 1;
    }
    // Repeated here for the ticks without ground data, where the limit above is not reached.
    if (finished) S = std::min(S, k_finished_mps);
    // Comes last because it can only lower the speed the other limits allow.
    cars_ahead(&t, steering, c, &S);

    car->target_speed = S / 60.0f;
    // The throttle follows from the final speed and replaces the one from ai_drive_step.
    if (moving) throttle = ai_throttle(car->target_speed, car->speed);
    // The gearbox factor is meant for this tick only. Without the restore after the vehicle step
    // it would multiply up from tick to tick.
    const vehicle_ratios saved = car->ratios;
    if (r->race.race_mode == RACE_DRAG && car->source_valid) {
        manual_gearbox* gb = &r->gearbox;
        int32_t gears = vehicle_source_gear_count(&car->source, 0);
        // Shifts up by one gear at most per tick, and not beyond the last one.
        int32_t shift = gb->rpm >= car->source.v[2] && gb->gear < gears ? 1 : 0;
        float factor = phys_manual_step(gb, &car->source, 0, 0, car->tyre_radius, car->speed, throttle, shift, k_dt);
        if (car->ratios.accel > 0.0f) {
            car->ratios.accel *= factor;
        } else if (factor > 0.0f) {
            car->ratios = NEUTRAL;
            car->ratios.accel = factor;
        }
        // Without drive from the gearbox the car may still brake but not accelerate.
        if (factor <= 0.0f) throttle = std::min(throttle, 0.0f);
        // Takes effect from the next tick on, where a failed drive leaves throttle and steering at
        // 0 and the handbrake on.
        if (gb->blown) d->failed = 1;
    }
    // Kept from before the move, so the drift score gets the way really travelled, walls included.
    const float before[2] = {car->pos[0], car->pos[1]};
    int32_t walls = ai_vehicle_step(car, throttle, steering, handbrake, world);
    car->ratios = saved;
    if (r->race.race_mode == RACE_DRIFT) {
        float moved = dist2d(before[0], before[1], car->pos[0], car->pos[1]);
        // Touching a wall breaks the chain.
        drift_tick(&r->race, car->vel, car->heading, moved, car->ride.contact_mask != 0, walls != 0);
    }
    world_race_progress_update(&r->race, circuit, car->pos[0], car->pos[1]);
    if (r->race.finished && !r->finish_latched) {
        // Latched once, so the run-out on a closed course is measured from the moment of finishing
        // and does not move along with the car.
        r->finish_latched = 1;
        r->best_at_finish = d->best;
    }
    // race.lap counts from 1 once started, while car->lap counts completed laps from 0.
    car->lap = std::max(r->race.lap - 1, 0);
    car->progress = d->segment;
    return d->segment;
}

// Picks a lateral offset towards direction and returns the clear one nearest to it, or current if
// none is clear or the input cannot be used.
float ai_drag_lane_target(const ai_world* world, const ai_car* car, const ai_drive* drive, float current,
                          const float* lanes, int32_t lane_count, int32_t direction) {
    if (!car || !drive || !drive->path || !drive->path->points || drive->path->count < 2 || !std::isfinite(current) ||
        drive->segment < 0 || drive->segment >= drive->path->count - 1)
        return current;
    const int32_t n = lanes ? std::clamp(lane_count, 0, (int32_t)RACE_MAX_SLOTS) : 0;
    float goal = current;
    if (direction != 0) {
        const float dir = direction > 0 ? 1.0f : -1.0f;
        bool found = false;
        for (int32_t i = 0; i < n; i++) {
            float l = lanes[i];
            // A lane must lie more than 0.5 m away in the wanted direction, so the lane the car is
            // already in does not count as the next one.
            if (!std::isfinite(l) || !((l - current) * dir > 0.5f)) continue;
            if (!found || std::fabs(l - current) < std::fabs(goal - current)) goal = l;
            found = true;
        }
        // With no lane on that side the goal is a half-metre move. From 0 with lanes at -3.5, 3.5
        // and 7, going left gives 3.5.
        if (!found) goal = current + 0.5f * dir;
    }
    std::vector<float> candidates = {goal, current};
    for (int32_t i = 0; i < n; i++)
        if (std::isfinite(lanes[i])) candidates.push_back(lanes[i]);
    float corridor = drive->corridor;
    const float fraction = drive_fraction(drive, car);
    // Looks 1.5 s ahead, at least 12 m: a speed of 0.5 per tick gives 45 m.
    const float reach = std::min(std::max(std::fabs(car->speed) * 60.0f * 1.5f, 12.0f), k_walk_max);
    bool have = false;
    float best = current;
    for (float m : candidates) {
        // Only candidates nearer to the goal than the best so far are tested, so a tie keeps the
        // earlier one.
        if (have && !(std::fabs(m - goal) < std::fabs(best - goal))) continue;
        if (!(std::fabs(m) <= corridor)) continue;
        bool clear = true;
        // Without ground data the corridor is the only test, and the goal itself is taken if it
        // lies within.
        if (world && world->sc) {
            ai_ground_scope scope;
            course_walk w = walk_from(drive->path, drive->segment, fraction, drive->direction);
            float h = car->pos[2];
            for (float x = 0.0f; x <= reach && clear; x += 2.0f) {
                float px, py, ph, lx, ly;
                walk_point(&w, &px, &py, &ph);
                course_left(ph, drive->direction, &lx, &ly);
                px += m * lx;
                py += m * ly;
                float gz = h;
                clear = race_ground_at(world->sc, px, py, h, &gz) != WSURF_NONE &&
                        race_pose_clear(world, car, px, py, gz, ph);
                h = gz;
                // The end of an open course ends the check with what has been found so far.
                if (w.ended) break;
                walk_advance(&w, 2.0f);
            }
        }
        if (clear) {
            best = m;
            have = true;
        }
    }
    return have ? best : current;
}

// The player's and the opponents' race: gates from the event outline, the
// start grid from the marker files, gate crossings and progress, gates bound
// to an AI route, and the ground under a start slot.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/kz_bytes.h"
#include "data/resource.h"
#include "world/world.h"
#include "world/world_internal.h"

// ---- race gates, start grid and progress ------------------------------------------------------

static bool finite2(float x, float y) { return std::isfinite(x) && std::isfinite(y); }

static const float GRID_HEADING_UNIT = 9.58738e-5f;  // radians per 1/65536 turn

// One marker record, each field read on its own against the payload: the
// record runs 8 bytes past the last one a payload of 56 + 48 k bytes holds.
static void grid_take_marker(race_grid_read* g, const uint8_t* p, int64_t len, int64_t at) {
    auto u32 = [&](int64_t off, uint32_t* v) {
        if (!kz_in_range(at + off, 4, len)) return false;
        *v = kz_rd_u32(p + at + off);
        return true;
    };
    uint32_t type, slot, event, xyz[3];
    if (!u32(WORLD_MARKER_EVENT, &event) || event != (uint32_t)g->event_id) return;
    if (!u32(WORLD_MARKER_TYPE, &type)) return;
    bool start = type == WORLD_MARKER_START;
    // A sorted read takes start markers only; an unsorted one takes every type except the two
    // excluded here.
    if (!start && (g->sorted || type == WORLD_MARKER_NOT_START_A || type == WORLD_MARKER_NOT_START_B)) return;
    if (!u32(WORLD_MARKER_SLOT, &slot)) return;
    for (int k = 0; k < 3; k++)
        if (!u32(WORLD_MARKER_X + 4 * k, &xyz[k])) return;
    if (!kz_in_range(at + WORLD_MARKER_HEADING, 2, len)) return;
    uint16_t heading = kz_rd_u16(p + at + WORLD_MARKER_HEADING);
    start_slot s;
    std::memcpy(&s.x, &xyz[0], 4);
    std::memcpy(&s.y, &xyz[1], 4);
    std::memcpy(&s.z, &xyz[2], 4);
    if (!finite2(s.x, s.y) || !std::isfinite(s.z)) return;
    int32_t pos = g->count;
    if (g->sorted) {
        if (slot >= RACE_MAX_SLOTS) return;
        // Insertion by slot number: with 2 and 5 held, 3 goes to position 1 and 5 moves up. The
        // caller's check that count is below RACE_MAX_SLOTS leaves room for the shift.
        pos = 0;
        while (pos < g->count && g->slot_index[pos] < (int32_t)slot) pos++;
        if (pos < g->count && g->slot_index[pos] == (int32_t)slot) return;  // the first one read stays
        for (int32_t i = g->count; i > pos; i--) {
            g->slots[i] = g->slots[i - 1];
            g->slot_index[i] = g->slot_index[i - 1];
        }
    }
    g->slots[pos] = s;
    g->slot_index[pos] = (int32_t)slot;
    g->count++;
    // The heading belongs to the slot in position 0, so in a sorted read a lower slot arriving
    // later replaces it; 16384 gives about 1.571 radians, a quarter turn.
    if (pos == 0) g->heading = (float)heading * GRID_HEADING_UNIT;
}

// Adds to what the grid already holds, so several files can fill one grid; event_id and sorted
// must be set beforehand. Both loops stop when the grid is full.
void race_read_markers(race_grid_read* grid, const uint8_t* data, int32_t size) {
    if (!grid || !data || size <= 0) return;
    leaf_pair leaves[WORLD_MARKER_LEAVES];
    int32_t nl = leaves_of(data, 0, size, WORLD_CHUNK_MARKERS, leaves, WORLD_MARKER_LEAVES);
    for (int32_t l = 0; l < nl && grid->count < RACE_MAX_SLOTS; l++) {
        const uint8_t* p = data + leaves[l].offset;
        int64_t len = leaves[l].length;
        for (int64_t k = 0; WORLD_MARKER_READ_END + WORLD_MARKER_SIZE * k <= len && grid->count < RACE_MAX_SLOTS; k++)
            grid_take_marker(grid, p, len, WORLD_MARKER_HEAD + WORLD_MARKER_SIZE * k);
    }
}

// Reads the region files in list order into one grid and passes over those it cannot read. In a
// sorted read, a slot number found in two regions keeps the first region's marker.
int32_t race_load_grid_named(const world* w, const char* tracks, int32_t event_id, start_slot slots[RACE_MAX_SLOTS],
                             int sorted, float* out_heading) {
    race_grid_read g = {};
    g.event_id = event_id;
    g.sorted = sorted ? 1 : 0;
    const neighborhood* nb = w ? &w->neighborhood : nullptr;
    for (int32_t r = 0; nb && tracks && r < nb->region_count && r < WORLD_MAX_REGIONS && g.count < RACE_MAX_SLOTS;
         r++) {
        char name[WORLD_REGION_NAME];
        std::snprintf(name, sizeof name, "%s", nb->rgn[r].name);
        std::string path = route_folder(tracks, region_short(name)) + "/TrackPosMarkersAll.bin";
        int32_t len = 0;
        uint8_t* b = kz_read_file(path.c_str(), &len);
        if (!b) continue;
        race_read_markers(&g, b, len);
        std::free(b);
    }
    if (slots) std::memcpy(slots, g.slots, sizeof g.slots);
    if (out_heading) *out_heading = g.heading;
    return g.count;
}

// The event's route node nearest to a point (first on equal distance), -1
// when the event has no nodes.
static int32_t event_nearest_node(const world_city* c, const race_event* e, float x, float y) {
    int32_t best = -1;
    float best_d2 = INFINITY;
    for (int32_t i = std::max(e->node0, 0); c->nav_nodes && i < std::min(e->node1, c->node_count); i++) {
        float dx = c->nav_nodes[2 * i] - x, dy = c->nav_nodes[2 * i + 1] - y, d2 = dx * dx + dy * dy;
        if (best < 0 || d2 < best_d2) {
            best = i;
            best_d2 = d2;
        }
    }
    return best;
}

static void race_gates_from_outline(const world_city* c, const race_event* e, race_record* r) {
    int32_t p = e->outline_count;
    // A circuit's last outline point is taken as a repeat of the first and gets no gate: 5 points
    // make 4 gates.
    int32_t n = std::min(e->circuit && p > 1 ? p - 1 : p, (int32_t)RACE_MAX_GATES);
    for (int32_t i = 0; i < n; i++) {
        race_gate* g = &r->gates[i];
        int32_t node = event_nearest_node(c, e, e->outline[i][0], e->outline[i][1]);
        g->x = node >= 0 ? c->nav_nodes[2 * node] : e->outline[i][0];
        g->y = node >= 0 ? c->nav_nodes[2 * node + 1] : e->outline[i][1];
        g->nav_node = node;
        // The direction runs from the previous outline point to the next, although the gate itself
        // sits on the nearest node. Circuits wrap, so gate 0 of 4 uses points 3 and 1; sprints
        // clamp, so gate 0 uses points 0 and 1.
        int32_t prev = e->circuit ? (i - 1 + n) % n : std::max(i - 1, 0);
        int32_t next = e->circuit ? (i + 1) % n : std::min(i + 1, n - 1);
        float dx = e->outline[next][0] - e->outline[prev][0], dy = e->outline[next][1] - e->outline[prev][1];
        float d = std::sqrt(dx * dx + dy * dy);
        // Neighbours that coincide give no direction, so +x stands in and a division by zero is
        // avoided.
        g->dir_x = d >= 0.001f ? dx / d : 1.0f;
        g->dir_y = d >= 0.001f ? dy / d : 0.0f;
        g->half_width = WORLD_GATE_HALF_WIDTH;
    }
    r->gate_count = n;
}

int32_t world_race_start(world* w, const char* tracks, int32_t row, int32_t laps) {
    if (!w) return 0;
    world_city* c = &w->city;
    race_record* r = &c->player;
    std::memset(r, 0, sizeof *r);
    if (row < 0 || row >= c->event_count) return 0;
    world_set_mode(w, 1, row);
    const race_event* e = &c->events[row];
    r->race_mode = e->info.mode;
    r->event_row = row;
    r->laps = e->circuit ? (laps > 0 ? laps : 2) : 1;
    race_gates_from_outline(c, e, r);
    int32_t found = race_load_grid_named(w, tracks, e->id, r->grid, 1, &r->grid_heading);
    r->authored_grid = found > 0 ? 1 : 0;
    // The looser read runs only when the sorted one found nothing, and authored_grid stays 0 for
    // its slots.
    if (found == 0) found = race_load_grid_named(w, tracks, e->id, r->grid, 0, &r->grid_heading);
    r->slot_count = found;
    // Lap 0 with gate 0 next means that the start line is still to be crossed;
    // world_race_bind_course accepts a record only at this lap.
    r->lap = 0;
    r->next_gate = 0;
    r->have_last = 0;
    r->armed = r->gate_count > 0 ? 1 : 0;
    std::printf("race armed: event %d (%s), %d gates from the 0x3414c outline, %d start-grid slots (0x34146), %d "
                "lap(s)\n",
                (int)e->id, world_race_mode_name(e->info.mode), (int)r->gate_count, (int)r->slot_count, (int)r->laps);
    return r->gate_count;
}

void world_race_stop(world* w) {
    if (w) w->city.player.armed = 0;
}

// Treats the start line as already passed: lap 1 begins with gate 1 next, and the given point
// starts the first tested move. A race with one gate keeps gate 0 as its target.
void world_race_begin(race_record* r, float x, float y) {
    if (!r || !r->armed || r->gate_count <= 0) return;
    r->lap = 1;
    r->drift_value = r->drift_total = r->drift_pending = r->drift_timer = r->drift_slip = 0.0f;
    r->gates_cleared = 0;
    r->finished = 0;
    r->next_gate = r->gate_count > 1 ? 1 : 0;
    r->last_x = x;
    r->last_y = y;
    r->have_last = 1;
}

// 1 when the move P -> Q crosses the gate in its racing direction: the gate
// ends lie on both sides of the move, the move's ends on both sides of the
// gate (Q may lie on it), and the move runs along the gate's direction.
static bool crosses_gate(const race_gate* g, double px, double py, double qx, double qy) {
    // The ends lie half_width to either side: at the origin with direction (1, 0) and half width 5
    // they are (0, -5) and (0, 5).
    double ox = g->half_width * (double)g->dir_y, oy = -g->half_width * (double)g->dir_x;
    double e1x = g->x + ox, e1y = g->y + oy, e2x = g->x - ox, e2y = g->y - oy;
    auto left = [](double ax, double ay, double bx, double by, double x, double y) {
        return (bx - ax) * (y - ay) - (by - ay) * (x - ax) > 0.0;
    };
    if (left(px, py, qx, qy, e1x, e1y) == left(px, py, qx, qy, e2x, e2y)) return false;
    // Left is strict, so a point on the gate counts as past it. For a gate at the origin facing
    // +x, the move from (-1, 0) to (0, 0) crosses, and the next one from (0, 0) onward does not
    // count again.
    if (left(e1x, e1y, e2x, e2y, px, py) == left(e1x, e1y, e2x, e2y, qx, qy)) return false;
    return g->dir_x * (qx - px) + g->dir_y * (qy - py) > 0.0;
}

static void race_finish(race_record* r, const char* line, int32_t event_id, int log) {
    r->finished = 1;
    if (log) std::printf(line, (int)event_id, (int)r->laps);
}

// Tests one move against next_gate alone, so a gate taken out of order changes nothing and one
// call clears at most one gate. It does not look at armed, finished or have_last; the two update
// functions below check them first. Returns 1 on a crossing.
int race_progress_update(race_record* r, int32_t circuit, int32_t event_id, float x, float y, int log) {
    if (!r || r->gate_count <= 0 || r->gate_count > RACE_MAX_GATES || r->next_gate < 0 ||
        r->next_gate >= r->gate_count)
        return 0;
    float px = r->last_x, py = r->last_y;
    // Stored before the crossing test so that successive moves join without gaps.
    r->last_x = x;
    r->last_y = y;
    r->have_last = 1;
    if (px == x && py == y) return 0;
    int32_t f = r->next_gate, n = r->gate_count;
    const race_gate* g = &r->gates[f];
    if (!crosses_gate(g, px, py, x, y)) return 0;
    bool was_finished = r->finished != 0;
    if (f > 0) {
        r->gates_cleared++;
        if (log)
            std::printf("race: checkpoint %d/%d cleared at (%.1f, %.1f)  lap %d/%d\n", (int)f, (int)(n - 1), g->x,
                        g->y, (int)r->lap, (int)r->laps);
        // With 4 gates, clearing gate 3 sends a circuit back to gate 0, where the lap is counted,
        // and ends a sprint.
        if (circuit)
            r->next_gate = (f + 1) % n;
        else if (f + 1 >= n)
            race_finish(r, "race: FINISHED sprint %d\n", event_id, log);
        else
            r->next_gate = f + 1;
    } else {
        if (r->lap == 0) {
            r->lap = 1;
            if (log) std::printf("race: start line crossed, lap 1/%d\n", (int)r->laps);
        } else {
            if (log)
                std::printf("race: LAP %d complete (%d/%d checkpoints)\n", (int)r->lap, (int)r->gates_cleared,
                            (int)(n - 1));
            // With 2 laps, the first completion makes lap 2; the second makes 3, which is put back
            // to 2 and ends the race.
            if (++r->lap > r->laps) {
                r->lap = r->laps;
                race_finish(r, "race: FINISHED event %d after %d lap(s)\n", event_id, log);
            }
        }
        r->gates_cleared = 0;
        if (circuit)
            r->next_gate = 1 % n;
        else if (n > 1)
            r->next_gate = 1;
        else
            race_finish(r, "race: FINISHED sprint %d\n", event_id, log);
    }
    // Only the crossing that ends the race adds the pending drift value to the total; was_finished
    // keeps a later call from repeating it.
    if (r->finished && !was_finished && r->race_mode == RACE_DRIFT) {
        r->drift_total = std::min(r->drift_total + r->drift_pending, 1e9f);
        r->drift_pending = 0.0f;
        r->drift_timer = 0.0f;
    }
    return 1;
}

int world_race_update(world* w, float x, float y) {
    if (!w) return 0;
    world_city* c = &w->city;
    race_record* r = &c->player;
    if (r->event_row < 0 || r->event_row >= c->event_count || !r->armed || r->finished) return 0;
    if (!r->have_last) {
        r->last_x = x;
        r->last_y = y;
        r->have_last = 1;
        return 0;
    }
    const race_event* e = &c->events[r->event_row];
    return race_progress_update(r, e->circuit, e->id, x, y, 1);
}

int world_race_progress_update(race_record* r, int32_t circuit, float x, float y) {
    if (!r || !r->armed || r->finished) return 0;
    if (!r->have_last) {
        r->last_x = x;
        r->last_y = y;
        r->have_last = 1;
        return 0;
    }
    return race_progress_update(r, circuit, 0, x, y, 0);
}

// Progress counts gates: completed laps times n, plus gates cleared in this lap, plus the fraction
// toward the next gate. Lap 2 with 4 gates, one cleared and half the next stretch done gives 4 + 1
// + 0.5 = 5.5.
float world_race_progress_value(const race_record* r, float x, float y) {
    if (!r || !r->armed || r->gate_count <= 0 || r->gate_count > RACE_MAX_GATES || r->lap <= 0) return 0.0f;
    int32_t n = r->gate_count;
    if (r->finished) return (float)(n * r->laps);
    int32_t e = r->next_gate;
    if (e < 0 || e >= n) return 0.0f;
    int32_t b = (e - 1 + n) % n;
    float ax = r->gates[e].x - r->gates[b].x, ay = r->gates[e].y - r->gates[b].y, l2 = ax * ax + ay * ay;
    float t = 0.0f;
    // Capped at 0.999 so that the next whole number is reached only by crossing the gate; a point
    // behind the previous gate gives 0.
    if (l2 > 1e-6f) t = std::clamp(((x - r->gates[b].x) * ax + (y - r->gates[b].y) * ay) / l2, 0.0f, 0.999f);
    if (!std::isfinite(t)) t = 0.0f;
    return (float)(n * std::max(r->lap - 1, 0) + r->gates_cleared) + t;
}

namespace {
// along is the distance from the route's first point, which makes gates on different segments
// comparable.
struct bound_gate {
    race_gate gate;
    double along;
};
}  // namespace

static bool route_usable(const ai_path* route, double* total) {
    if (!route || !route->points || route->count < 2 || route->count > AI_ROUTE_MAX_POINTS) return false;
    for (int32_t i = 0; i < 2 * route->count; i++)
        if (!std::isfinite(route->points[i])) return false;
    *total = 0.0;
    for (int32_t i = 0; i + 1 < route->count; i++)
        *total += std::hypot((double)route->points[2 * i + 2] - route->points[2 * i],
                             (double)route->points[2 * i + 3] - route->points[2 * i + 1]);
    return *total >= 1.0;
}

// The gate moved onto its nearest route segment; false when it cannot be.
static bool bind_gate(const race_gate* in, const ai_path* route, float min_half_width, bound_gate* out) {
    if (!finite2(in->x, in->y) || !std::isfinite(in->half_width)) return false;
    const float* p = route->points;
    double before = 0.0, best = INFINITY;
    bool found = false;
    for (int32_t i = 0; i + 1 < route->count; i++) {
        double ax = p[2 * i], ay = p[2 * i + 1], dx = p[2 * i + 2] - ax, dy = p[2 * i + 3] - ay;
        double len = std::hypot(dx, dy);
        // A segment this short gives no dependable direction, so no gate binds to it, but its
        // length still counts in before.
        if (len >= 0.01) {
            double t = std::clamp(((in->x - ax) * dx + (in->y - ay) * dy) / (len * len), 0.0, 1.0);
            double qx = ax + t * dx, qy = ay + t * dy;
            double d2 = (in->x - qx) * (in->x - qx) + (in->y - qy) * (in->y - qy);
            if (d2 < best) {
                best = d2;
                found = true;
                out->gate = {(float)qx, (float)qy, (float)(dx / len), (float)(dy / len),
                             std::max(in->half_width, min_half_width), -1};
                // With 20 before the segment, a length of 8 and t = 0.25, the gate is at 22.
                out->along = before + t * len;
            }
        }
        before += len;
    }
    return found;
}

// The gates are bound in a separate list and copied back only at the end, so a return of 0 leaves
// the record as it was. A race past lap 0 is refused, since its next_gate and gates_cleared refer
// to the old gates.
int world_race_bind_course(race_record* r, const ai_path* route, float min_half_width) {
    double total = 0.0;
    if (!r || !r->armed || r->lap != 0 || r->gate_count < 2 || r->gate_count > RACE_MAX_GATES) return 0;
    if (!route_usable(route, &total) || !std::isfinite(min_half_width) || !(min_half_width > 0.0f)) return 0;
    std::vector<bound_gate> bound(r->gate_count);
    for (int32_t i = 0; i < r->gate_count; i++)
        if (!bind_gate(&r->gates[i], route, min_half_width, &bound[i])) return 0;
    const float* p = route->points;
    int32_t last = route->count - 1;
    bool closed = std::hypot((double)p[2 * last] - p[0], (double)p[2 * last + 1] - p[1]) <= 0.01;
    if (closed) {
        // Distances are counted from gate 0, so it sorts first wherever the loop begins: on a loop
        // of 100 with gate 0 at 90, a gate at 10 gives -80 and then 20.
        double base = bound[0].along;
        for (bound_gate& b : bound) {
            b.along = std::fmod(b.along - base, total);
            if (b.along < 0.0) b.along += total;
        }
    }
    std::stable_sort(bound.begin(), bound.end(),
                     [](const bound_gate& a, const bound_gate& b) { return a.along < b.along; });
    std::vector<race_gate> kept;
    for (size_t i = 0; i < bound.size(); i++) {
        // A gate closer than 0.5 to the one before it is dropped, even when that one was dropped
        // too. On a loop this also covers the stretch just behind the start gate: with a total of
        // 100, 99.7 goes.
        bool drop = i > 0 && (bound[i].along - bound[i - 1].along < 0.5 || (closed && bound[i].along > total - 0.5));
        if (!drop) kept.push_back(bound[i].gate);
    }
    if (kept.size() < 2) return 0;
    for (size_t i = 0; i < kept.size(); i++) r->gates[i] = kept[i];
    r->gate_count = (int32_t)kept.size();
    return 1;
}

int world_race_grid_ground(const scene* sc, const race_event* event, const start_slot* slot, float* out_z) {
    if (!sc || !event || !slot || !out_z) return 0;
    float x = slot->x, y = slot->y, z = slot->z;
    if (!finite2(x, y) || !std::isfinite(z)) return 0;
    float gz = z, n[3];
    wsurf_kind k = world_ground_pose(sc, x, y, z, &gz, n);
    // A road may differ from the marker height by up to 1; terrain by only 0.2, and its normal
    // must point mostly upward.
    if ((k == WSURF_ROAD && std::fabs(gz - z) <= 1.0f) ||
        (k == WSURF_TERRAIN && n[2] >= 0.7f && std::fabs(gz - z) <= 0.2f)) {
        *out_z = gz;
        return 1;
    }
    // Roads under the point: refused when they stack (a bridge over a street).
    float top = -INFINITY, bottom = INFINITY;
    auto road = [&](int32_t mi) {
        const scene_mesh* m = &sc->items[mi];
        if (m->category != MESH_ROAD) return;
        // One pick with a reference height far above and one far below are taken as this mesh's
        // highest and lowest road, so levels stacked within a single mesh count too.
        float hi = 0.0f, lo = 0.0f;
        if (wg_pick(m, 1, &mi, x, y, 1e30f, &hi, nullptr, nullptr) == WSURF_NONE) return;
        wg_pick(m, 1, &mi, x, y, -1000000.0f, &lo, nullptr, nullptr);
        top = std::max(top, hi);
        bottom = std::min(bottom, lo);
    };
    grid_cell cell;
    int on_grid = sc->items ? active_cell(sc, x, y, &cell) : 0;
    if (on_grid < 0) return 0;
    if (on_grid > 0)
        cell_candidates(&cell, x, y, road);
    else
        for (int32_t i = 0; sc->items && i < sc->count; i++) road(i);
    // Without a road, top stays below bottom and the point is refused. Heights 10 and 10.2 give
    // 10.2, while a street at 10 under a bridge at 16 is refused.
    if (!(top >= bottom) || top - bottom > 0.25f) return 0;
    *out_z = top;
    return 1;
}

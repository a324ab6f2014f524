/*
 * Keeps two records of AI car trouble in a heatmap: cells of space where cars were pushed, and
 * traffic cars that stand still. Pushes come in through the AI's contact hook, which
 * heat_tracking_frame sets or clears, and go to the shared debug record. heat_sample_due signals
 * every fifteenth active step, the cue for heat_sample_traffic, which advances the clock, fades
 * the push cells and empties the stuck cells before it feeds in the active traffic cars. Push
 * cells are stamped with that sample clock, so they age by samples taken and not by real time.
 */
#include "driver/main_heatmap.h"

#include <cmath>
#include <cstring>

#include "ai/ai.h"
#include "driver/main_debug.h"

namespace {

const float k_sample_seconds = 0.25f;
const float k_decay = 0.9753099f;  // per sample: a time constant of 10 s
const double k_expiry_seconds = 60.0;
// The limit also keeps the cast in cell_of in range: 1e7 / 4 is 2.5 million, well inside an
// int32_t.
const float k_coord_limit = 1e7f;
const float k_still_xy = 0.125f, k_still_z = 0.5f, k_still_speed = 0.5f;
const float k_stuck_seconds = 3.0f;

bool usable(const float p[3]) {
    for (int k = 0; k < 3; k++)
        if (!std::isfinite(p[k]) || std::fabs(p[k]) >= k_coord_limit) return false;
    return true;
}

// Floor keeps the cells equally wide across zero: with size 8, -0.5 gives -1 and 0.5 gives 0,
// where a plain cast would put both in cell 0.
int32_t cell_of(float v, float size) { return (int32_t)std::floor(v / size); }

// The cell of a key, or the one to take: the first unused one, else the
// oldest, which counts as an eviction.
heat_cell* find_cell(heatmap* h, int32_t cx, int32_t cy, int32_t cz, int32_t kind, bool* fresh) {
    int32_t unused = -1, oldest = -1;
    double oldest_time = 0.0;
    for (int32_t i = 0; i < HEAT_CELLS; i++) {
        const heat_cell& c = h->cells[i];
        if (!c.used) {
            if (unused < 0) unused = i;
            // An unused cell doesn't end the search, because expiry leaves holes and the matching
            // cell may lie behind one.
            continue;
        }
        if (c.cell_x == cx && c.cell_y == cy && c.cell_z == cz && c.kind == kind) {
            *fresh = false;
            return &h->cells[i];
        }
        if (oldest < 0 || c.last_time < oldest_time) {
            oldest = i;
            oldest_time = c.last_time;
        }
    }
    *fresh = true;
    if (unused >= 0) return &h->cells[unused];
    h->evictions++;
    return &h->cells[oldest];
}

// The car's record: still since the last sample adds to its stuck time.
float update_car(stuck_car* r, int32_t identity, const float p[3], float speed) {
    float dx = p[0] - r->x, dy = p[1] - r->y;
    // A changed identity breaks the stillness, so a respawned car doesn't inherit the stuck time
    // of the one before it.
    bool still = r->active && r->identity == identity && dx * dx + dy * dy < k_still_xy * k_still_xy &&
                 std::fabs(p[2] - r->z) < k_still_z && speed < k_still_speed;
    r->stuck_seconds = still ? r->stuck_seconds + k_sample_seconds : 0.0f;
    r->x = p[0], r->y = p[1], r->z = p[2];
    r->active = 1;
    r->seen = 1;
    r->identity = identity;
    return r->stuck_seconds;
}

stuck_cell* find_stuck_cell(heatmap* h, int32_t key_a, int32_t key_b, int32_t band, int32_t context, const float a[2],
                            const float b[2], float z) {
    int32_t n = h->stuck_count < 0 ? 0 : h->stuck_count > HEAT_STUCK_CELLS ? HEAT_STUCK_CELLS : h->stuck_count;
    for (int32_t i = 0; i < n; i++) {
        stuck_cell* s = &h->stuck[i];
        if (s->key_a == key_a && s->key_b == key_b && s->band == band && s->context == context) return s;
    }
    // A full table gives null and heatmap_car drops the sample. Nothing is evicted, since the next
    // sample starts with an empty table anyway.
    if (n >= HEAT_STUCK_CELLS) return nullptr;
    stuck_cell* s = &h->stuck[n];
    *s = {};
    s->key_a = key_a, s->key_b = key_b, s->band = band, s->context = context;
    s->a[0] = a[0], s->a[1] = a[1];
    s->b[0] = b[0], s->b[1] = b[1];
    s->z = z;
    h->stuck_count = n + 1;
    return s;
}

}  // namespace

void heatmap_contact(heatmap* h, const float before[3], const float after[3], int32_t kind) {
    if (!h || !before || !after || !usable(before) || !usable(after)) return;
    if (kind != HEAT_CONTACT_WORLD && kind != HEAT_CONTACT_CAR) return;
    float push = std::hypot(after[0] - before[0], after[1] - before[1]);
    if (!(push >= 1e-6f)) return;
    // The cell comes from the position before the push, so the contact is filed where it happened
    // even if the push carries the car over a cell edge.
    int32_t cx = cell_of(before[0], 8.0f), cy = cell_of(before[1], 8.0f), cz = cell_of(before[2], 4.0f);
    bool fresh = false;
    heat_cell* c = find_cell(h, cx, cy, cz, kind, &fresh);
    if (fresh) {
        *c = {};
        c->used = 1;
        c->cell_x = cx, c->cell_y = cy, c->cell_z = cz;
        c->kind = kind;
        memcpy(c->first, before, sizeof c->first);
    }
    c->count++;
    c->heat += push;
    if (push > c->largest) c->largest = push;
    c->last_time = h->clock;
}

void heatmap_car(heatmap* h, int32_t index, int32_t identity, int32_t key_a, int32_t key_b, const float a[2],
                 const float b[2], const float position[3], float speed, int32_t context) {
    if (!h || !position || index < 0 || index >= HEAT_STUCK_CARS) return;
    if (!usable(position) || !std::isfinite(speed)) return;
    float stuck = update_car(&h->cars[index], identity, position, speed);
    // Without a key pair the car is keyed by ~index, which is negative and different for each car:
    // 0 gives -1, 3 gives -4. Its own x and y then stand for both end points.
    if (key_a == -1 || key_b == -1 || !a || !b) {
        key_a = ~index;
        key_b = ~index;
        a = b = position;
    }
    stuck_cell* s = find_stuck_cell(h, key_a, key_b, cell_of(position[2], 4.0f), context, a, b, position[2]);
    if (!s) return;
    s->samples++;
    // A running mean that needs no stored sum: speeds 4 and then 0 give 4, then 4 + (0 - 4) / 2 =
    // 2.
    s->mean_speed += (speed - s->mean_speed) / (float)s->samples;
    // A car's first sample sets its stuck time to 0, so twelve further still samples of 0.25 s are
    // needed to reach 3 s.
    if (stuck >= k_stuck_seconds) s->stuck_samples++;
}

void heatmap_sample_begin(heatmap* h) {
    if (!h) return;
    h->clock += k_sample_seconds;
    h->stuck_count = 0;
    for (stuck_car& r : h->cars) r.seen = 0;
    for (heat_cell& c : h->cells) {
        if (!c.used) continue;
        c.heat *= k_decay;
        // Clearing the flag is enough, because heatmap_contact wipes a cell it takes afresh before
        // filling it.
        if (h->clock - c.last_time > k_expiry_seconds) c.used = 0;
    }
}

void traffic_heat_contact(const float before[3], const ai_car* car, int32_t kind) {
    if (car) heatmap_contact(&g_dbg.heat, before, car->pos, kind);
}

int heat_tracking_frame(heat_tracker* t, heatmap* h, int32_t on, int32_t simulated, int32_t racing) {
    if (!t) return 0;
    int32_t active = on && simulated && racing;
    if (active != t->active) {
        // Otherwise a car could be compared with where it stood before tracking stopped. The push
        // cells are kept.
        if (h) memset(h->cars, 0, sizeof h->cars);
        t->tick = 0;
        t->active = active;
    }
    g_ai_contact_hook = active ? traffic_heat_contact : nullptr;
    return active;
}

int heat_sample_due(heat_tracker* t) {
    if (!t || !t->active) return 0;
    if (++t->tick < HEAT_SAMPLE_TICKS) return 0;
    t->tick = 0;
    return 1;
}

void heat_sample_traffic(heatmap* h, const ai_car* cars, const traffic_slot* slots, int32_t count, int32_t roaming) {
    if (!h) return;
    heatmap_sample_begin(h);
    if (!cars || !slots) return;
    for (int32_t i = 0; i < count && i < AI_TRAFFIC_SLOTS; i++) {
        if (!slots[i].active) continue;
        const ai_car* car = &cars[i];
        int32_t context = roaming && (i == AI_ROAMING_FIRST || i == AI_ROAMING_LAST);
        // Car speed is per step, so 60 steps make it per second; the absolute value lets a
        // reversing car count as moving.
        heatmap_car(h, i, (int32_t)slots[i].respawns, -1, -1, nullptr, nullptr, car->pos,
                    std::fabs(car->speed) * 60.0f, context);
    }
}

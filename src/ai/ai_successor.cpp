// Traffic on the road network: the choice of the next node (own roads, then
// authored joins or nearby roads), the lookahead with its per-slot cache, the
// smoothed corners with their speed, and the right-hand lane.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ai/ai.h"
#include "ai/ai_internal.h"
#include "world/world.h"

namespace {

constexpr int32_t k_pred_limit = 4095;  // more predecessors: scan every node
constexpr size_t k_candidate_limit = 4096;

inline const float* node_xy(const ai_roads* r, int32_t i) { return r->points + 2 * i; }
inline bool node_ok(const ai_roads* r, int32_t i) { return i >= 0 && i < r->node_count; }

float dist2d(const float* a, const float* b) { return ai_hypot(b[0] - a[0], b[1] - a[1]); }

float point_segment_distance(const float* p, const float* a, const float* b) {
    float abx = b[0] - a[0], aby = b[1] - a[1];
    float l2 = abx * abx + aby * aby;
    float t = l2 > 0.0f ? ((p[0] - a[0]) * abx + (p[1] - a[1]) * aby) / l2 : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return ai_hypot(p[0] - (a[0] + t * abx), p[1] - (a[1] + t * aby));
}

// Predecessors of node, ascending: from the index, or by a scan of every
// node when the index is absent or the list is too long.
void predecessors_of(const ai_roads* r, int32_t node, std::vector<int32_t>* out) {
    if (r->pred_offsets && r->preds) {
        int32_t a = r->pred_offsets[node], b = r->pred_offsets[node + 1];
        if (b - a <= k_pred_limit) {
            out->insert(out->end(), r->preds + a, r->preds + b);
            return;
        }
    }
    for (int32_t i = 0; i < r->node_count; i++)
        if (r->next[i] == node) out->push_back(i);
}

void sort_unique(std::vector<int32_t>* v) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
}

// Join targets of node: its slice of the sorted joins, or a scan.
void join_targets(const ai_roads* r, int32_t node, std::vector<int32_t>* out) {
    if (!r->joins) return;
    if (r->first_join) {
        for (int32_t k = r->first_join[node]; k < r->first_join[node + 1]; k++) out->push_back(r->joins[2 * k + 1]);
        return;
    }
    for (int32_t k = 0; k < r->join_count; k++)
        if (r->joins[2 * k] == node) out->push_back(r->joins[2 * k + 1]);
}

bool node_has_join(const ai_roads* r, int32_t node) {
    if (!r->joins) return false;
    if (r->first_join) return r->first_join[node + 1] > r->first_join[node];
    for (int32_t k = 0; k < r->join_count; k++)
        if (r->joins[2 * k] == node) return true;
    return false;
}

struct next_search {
    traffic_slot* memo;  // the slot remembering edge sweeps, or null
    const ai_roads* r;
    const ai_world* w;
    const scene* sc;
    const ai_car* car;
    int32_t node, previous, depth;
    float node_z;
    bool has_in;
    float in[2];
    int32_t best;
    float best_score, best_z;
};

int32_t search_next(traffic_slot* memo, const ai_roads* roads, const ai_world* world, const ai_car* car, int32_t node,
                    int32_t previous, float* z, int32_t depth);

// Sweeps node -> v in 2 m steps: ground everywhere, and the body clear
// wherever the lane gives no offset. The height reached at v goes to z_at_v.
bool edge_sweep(const next_search* s, int32_t v, float* z_at_v) {
    const float* p = node_xy(s->r, s->node);
    const float* q = node_xy(s->r, v);
    float dx = q[0] - p[0], dy = q[1] - p[1];
    float heading = std::atan2(dy, dx);
    int32_t n = (int32_t)std::ceil(ai_hypot(dx, dy) / 2.0f);
    float z = s->node_z;
    for (int32_t k = 0; k <= n; k++) {
        float t = (float)k / (float)n;
        float x = p[0] + dx * t, y = p[1] + dy * t;
        if (ai_ground_z(s->sc, x, y, z, &z) == WSURF_NONE) return false;
        float lx, ly, lz;
        float o = traffic_lane_tangent(s->r, s->w, s->car, s->node, v, t, x, y, z, heading, &lx, &ly, &lz);
        if (o == 0.0f && !traffic_body_clear(s->w, s->car, x, y, lz, heading)) return false;
    }
    *z_at_v = z;
    return true;
}

// Forgets the remembered sweeps unless they were swept on this world with
// a car of this size.
void sweeps_keyed(traffic_slot* m, const ai_world* w, const ai_car* car) {
    const void* key[3] = {w->sc, w->sc->items, g_active_grid.load(std::memory_order_relaxed)};
    const float size[3] = {car ? car->half_length : 0.0f, car ? car->half_width : 0.0f, car ? car->height : 0.0f};
    if (std::memcmp(key, m->sweep_key, sizeof key) == 0 && m->sweep_generation == w->generation &&
        std::memcmp(size, m->sweep_size, sizeof size) == 0)
        return;
    m->sweep_count = m->sweep_next = 0;
    std::memcpy(m->sweep_key, key, sizeof key);
    m->sweep_generation = w->generation;
    std::memcpy(m->sweep_size, size, sizeof size);
}

// What is remembered of the edge node -> v from node_z, or a new entry that
// knows nothing yet. The sweep and the support depend only on the edge, the
// height at its start, the car's size and the world, which the slot's key
// holds: a remembered answer stands.
traffic_sweep* edge_memo(traffic_slot* m, const next_search* s, int32_t v) {
    for (int32_t i = 0; i < m->sweep_count; i++) {
        traffic_sweep* e = &m->sweeps[i];
        if (e->node == s->node && e->v == v && std::memcmp(&e->node_z, &s->node_z, sizeof e->node_z) == 0) return e;
    }
    traffic_sweep* e = &m->sweeps[m->sweep_next];
    *e = {s->node, v, s->node_z, 0u, 0.0f};
    m->sweep_next = (m->sweep_next + 1) % AI_SWEEP_MEMO;
    if (m->sweep_count < AI_SWEEP_MEMO) m->sweep_count++;
    return e;
}

// The ground along node -> v (road only on request) and then the sweep;
// the height reached at v goes to z_at_v.
bool edge_passes(const next_search* s, int32_t v, float nvx, float nvy, int32_t road_only, float* z_at_v) {
    const float* pn = node_xy(s->r, s->node);
    traffic_slot* m = s->memo;
    if (!m) {
        if (!traffic_edge_supported(s->sc, pn[0], pn[1], nvx, nvy, s->node_z, road_only)) return false;
        return edge_sweep(s, v, z_at_v);
    }
    traffic_sweep* e = edge_memo(m, s, v);
    const uint32_t shift = road_only ? 2u : 0u;
    if (!(e->found & TRAFFIC_SUPPORT_KNOWN << shift)) {
        bool held = traffic_edge_supported(s->sc, pn[0], pn[1], nvx, nvy, s->node_z, road_only) != 0;
        e->found |= (TRAFFIC_SUPPORT_KNOWN | (held ? TRAFFIC_SUPPORT_OK : 0u)) << shift;
    }
    if (!(e->found & TRAFFIC_SUPPORT_OK << shift)) return false;
    if (!(e->found & TRAFFIC_SWEPT)) {
        float z = 0.0f;
        bool ok = edge_sweep(s, v, &z);
        e->found |= TRAFFIC_SWEPT | (ok ? TRAFFIC_SWEEP_OK : 0u);
        e->z_at_v = z;
    }
    if (!(e->found & TRAFFIC_SWEEP_OK)) return false;
    *z_at_v = e->z_at_v;
    return true;
}

// One candidate way on, u -> v, where v is the node returned if it wins.
void evaluate_edge(next_search* s, int32_t u, int32_t v, int32_t road_only) {
    const ai_roads* r = s->r;
    if (!node_ok(r, u) || !node_ok(r, v)) return;
    const float* pu = node_xy(r, u);
    const float* pv = node_xy(r, v);
    const float* pn = node_xy(r, s->node);
    float uvx = pv[0] - pu[0], uvy = pv[1] - pu[1];
    float luv = ai_hypot(uvx, uvy);
    if (!(luv >= 1.0f && luv <= 60.0f)) return;
    if (s->has_in && (s->in[0] * uvx + s->in[1] * uvy) / luv < -0.15f) return;
    float off = point_segment_distance(pn, pu, pv);
    if (!(off <= 5.0f)) return;
    float nvx = pv[0] - pn[0], nvy = pv[1] - pn[1];
    float lnv = ai_hypot(nvx, nvy);
    if (!(lnv >= 1.0f && lnv <= 60.0f)) return;
    float c = s->has_in ? (s->in[0] * nvx + s->in[1] * nvy) / lnv : 0.0f;
    if (s->has_in && c < -0.15f) return;
    float score = s->has_in ? c - 0.02f * off : -off;
    // A candidate that cannot beat the best (ties keep the earlier one) needs
    // none of the world tests below.
    if (s->best >= 0 && !(score > s->best_score)) return;
    float zv = s->node_z;
    if (s->sc) {
        if (!edge_passes(s, v, nvx, nvy, road_only, &zv)) return;
        if (s->depth > 0) {
            int32_t after = r->next[v];
            if (after >= 0 && after != s->node) {
                float z = zv;
                if (search_next(s->memo, r, s->w, s->car, v, s->node, &z, s->depth - 1) < 0) return;
            }
        }
    }
    s->best = v;
    s->best_score = score;
    s->best_z = zv;
}

void tier_own_roads(next_search* s) {
    const ai_roads* r = s->r;
    std::vector<int32_t> cand;
    cand.push_back(s->node);
    predecessors_of(r, s->node, &cand);
    sort_unique(&cand);
    for (int32_t c : cand) {
        int32_t succ = r->next[c];
        if (succ < 0) continue;
        if (c == s->node) {
            if (succ != s->previous) evaluate_edge(s, s->node, succ, 0);
        } else if (c != s->previous) {
            evaluate_edge(s, s->node, c, 0);
        }
    }
}

void tier_joins(next_search* s) {
    const ai_roads* r = s->r;
    std::vector<int32_t> targets, cand;
    join_targets(r, s->node, &targets);
    const float* pn = node_xy(r, s->node);
    for (int32_t t : targets) {
        if (!node_ok(r, t)) continue;
        if (dist2d(pn, node_xy(r, t)) < 1.0f) {
            // A join onto the node's own spot continues along the roads there.
            if (r->next[t] >= 0) cand.push_back(r->next[t]);
            predecessors_of(r, t, &cand);
        } else {
            cand.push_back(t);
        }
        if (cand.size() > k_candidate_limit) return;
    }
    sort_unique(&cand);
    for (int32_t c : cand)
        if (c != s->node && c != s->previous) evaluate_edge(s, s->node, c, 1);
}

// Nodes of the 3 x 3 cells around the node, ascending; every node when the
// grid is absent or the block is too full.
void grid_block(const ai_roads* r, int32_t node, std::vector<int32_t>* out) {
    if (r->cell_offsets && r->cell_nodes && r->grid_size[0] > 0 && r->grid_size[1] > 0) {
        const float* p = node_xy(r, node);
        int32_t nx = r->grid_size[0], ny = r->grid_size[1];
        int32_t cx = (int32_t)((p[0] - r->grid_origin[0]) / AI_ROAD_CELL);
        int32_t cy = (int32_t)((p[1] - r->grid_origin[1]) / AI_ROAD_CELL);
        cx = std::clamp(cx, 0, nx - 1);
        cy = std::clamp(cy, 0, ny - 1);
        size_t total = 0;
        for (int32_t y = std::max(cy - 1, 0); y <= std::min(cy + 1, ny - 1); y++)
            for (int32_t x = std::max(cx - 1, 0); x <= std::min(cx + 1, nx - 1); x++) {
                int32_t cell = y * nx + x;
                total += (size_t)(r->cell_offsets[cell + 1] - r->cell_offsets[cell]);
            }
        if (total <= k_candidate_limit) {
            for (int32_t y = std::max(cy - 1, 0); y <= std::min(cy + 1, ny - 1); y++)
                for (int32_t x = std::max(cx - 1, 0); x <= std::min(cx + 1, nx - 1); x++) {
                    int32_t cell = y * nx + x;
                    out->insert(out->end(), r->cell_nodes + r->cell_offsets[cell],
                                r->cell_nodes + r->cell_offsets[cell + 1]);
                }
            std::sort(out->begin(), out->end());
            return;
        }
    }
    out->resize((size_t)r->node_count);
    for (int32_t i = 0; i < r->node_count; i++) (*out)[(size_t)i] = i;
}

void tier_grid(next_search* s) {
    const ai_roads* r = s->r;
    std::vector<int32_t> cand;
    grid_block(r, s->node, &cand);
    for (int32_t c : cand) {
        int32_t succ = r->next[c];
        if (succ < 0) continue;
        if (succ == s->node) {
            if (c != s->previous) evaluate_edge(s, s->node, c, 1);
        } else if (succ == s->previous) {
            if (c != s->node) evaluate_edge(s, s->previous, c, 1);
        } else {
            evaluate_edge(s, c, succ, 1);
            if (c != s->node && c != s->previous) evaluate_edge(s, succ, c, 1);
        }
    }
}

void search_reset(next_search* s) {
    s->best = -1;
    s->best_score = 0.0f;
    s->best_z = s->node_z;
}

}  // namespace

namespace {

int32_t search_next(traffic_slot* memo, const ai_roads* roads, const ai_world* world, const ai_car* car, int32_t node,
                    int32_t previous, float* z, int32_t depth) {
    ai_ground_scope scope;
    if (!roads || !roads->points || !roads->next || !node_ok(roads, node) || !z) return -1;
    next_search s = {};
    s.memo = world && world->sc ? memo : nullptr;
    if (s.memo) sweeps_keyed(s.memo, world, car);
    s.r = roads;
    s.w = world;
    s.sc = world ? world->sc : nullptr;
    s.car = car;
    s.node = node;
    s.previous = node_ok(roads, previous) ? previous : -1;
    s.depth = depth;
    bool on_road = true;
    if (s.sc) {
        wsurf_kind kind = ai_ground_z(s.sc, node_xy(roads, node)[0], node_xy(roads, node)[1], *z, z);
        if (kind == WSURF_NONE) return -1;
        on_road = kind == WSURF_ROAD;
    }
    s.node_z = *z;
    if (s.previous >= 0) {
        const float* a = node_xy(roads, s.previous);
        const float* b = node_xy(roads, node);
        float dx = b[0] - a[0], dy = b[1] - a[1];
        float l = ai_hypot(dx, dy);
        // A very short step stays unscaled: its cosines come out near 0.
        if (l > 0.01f) dx /= l, dy /= l;
        s.has_in = true;
        s.in[0] = dx;
        s.in[1] = dy;
    }

    search_reset(&s);
    tier_own_roads(&s);
    int32_t fallback = -1;
    const bool authored = roads->has_joins && roads->authored && roads->authored[node];
    if (s.best >= 0) {
        if (!(depth > 0 && authored && node_has_join(roads, node))) return s.best;
        // An authored node takes its own road only when it leads somewhere.
        int32_t cur = s.best, prev = node;
        float zc = s.best_z;
        bool through = true;
        for (int32_t i = 0; i < depth && through; i++) {
            int32_t nx = search_next(memo, roads, world, car, cur, prev, &zc, 0);
            if (nx < 0) through = false;
            prev = cur;
            cur = nx;
        }
        if (through) return s.best;
        fallback = s.best;
    }
    if (!on_road) return fallback;

    search_reset(&s);
    if (authored)
        tier_joins(&s);
    else
        tier_grid(&s);
    return s.best >= 0 ? s.best : fallback;
}

}  // namespace

int32_t traffic_next(const ai_roads* roads, const ai_world* world, const ai_car* car, int32_t node, int32_t previous,
                     float* z, int32_t depth) {
    return search_next(nullptr, roads, world, car, node, previous, z, depth);
}

int32_t ai_road_next(const ai_roads* roads, const ai_world* world, const ai_car* car, int32_t node, int32_t previous,
                     float* z) {
    return traffic_next(roads, world, car, node, previous, z, 3);
}

static float edge_length(const ai_roads* r, int32_t a, int32_t b) {
    if (!node_ok(r, a) || !node_ok(r, b)) return 0.0f;
    return dist2d(node_xy(r, a), node_xy(r, b));
}

// The cache entry holding the successor question (from, node, z), or -1. A
// successor depends only on the question, the network, the world and the
// car's size (a size change clears the cache), so any entry answers it.
static int32_t successor_cached(const traffic_slot* s, int32_t from, int32_t node, float z) {
    for (int32_t k = 0; k < AI_SUCCESSOR_CACHE; k++)
        if ((s->cache_valid >> k & 1u) && s->cache_from[k] == from && s->cache_node[k] == node && s->cache_z[k] == z)
            return k;
    return -1;
}

// The entry a new answer at lookahead step `step` goes to: the step's own,
// unless this walk has already used it (a slot that moved on finds its
// questions under earlier steps, and overwriting one it still walks would
// have it asked again at the next walk); then a free entry, then one this
// walk has not used; -1 when this walk uses them all.
static int32_t successor_entry(const traffic_slot* s, uint32_t walked, int32_t step) {
    if (!(walked >> step & 1u)) return step;
    for (int32_t k = 0; k < AI_SUCCESSOR_CACHE; k++)
        if (!(s->cache_valid >> k & 1u)) return k;
    for (int32_t k = 0; k < AI_SUCCESSOR_CACHE; k++)
        if (!(walked >> k & 1u)) return k;
    return -1;
}

int32_t traffic_slot_next(traffic_slot* slot, const ai_roads* roads, const ai_world* world, const ai_car* car,
                          int32_t node, int32_t previous, float z) {
    ai_ground_scope scope;
    if (!slot || !roads || !roads->points || !node_ok(roads, node)) return -1;
    const scene* sc = world ? world->sc : nullptr;
    float key = z;
    if (sc) ai_ground_z(sc, node_xy(roads, node)[0], node_xy(roads, node)[1], z, &key);
    int32_t k = successor_cached(slot, previous, node, key);
    if (k >= 0) return slot->cache_next[k];
    return traffic_next(roads, world, car, node, previous, &z, 3);
}

float traffic_lookahead(traffic_slot* cursor, const ai_roads* roads, const ai_world* world, const ai_car* car,
                        float distance, traffic_slot* out) {
    ai_ground_scope scope;
    if (!cursor) return 0.0f;
    if (!roads || !roads->points || !roads->next || !node_ok(roads, cursor->start) || !node_ok(roads, cursor->end)) {
        if (out && out != cursor) *out = *cursor;
        return 0.0f;
    }
    // The walk moves only the cursor's place; the caches it fills are the
    // cursor's own, and the copy takes them as they are at the end.
    struct place {
        int32_t previous, start, end, after;
    } c = {cursor->previous, cursor->start, cursor->end, cursor->after};
    const scene* sc = world ? world->sc : nullptr;
    const float car_z = car ? car->pos[2] : 0.0f;
    float a = cursor->along + distance;
    float len = edge_length(roads, c.start, c.end);
    uint32_t walked = 0;  // entries this walk has used or filled
    for (int32_t step = 0; step < 64 && a > len; step++) {
        if (!node_ok(roads, c.after)) {
            a = len;
            break;
        }
        float z = car_z;
        if (sc) ai_ground_z(sc, node_xy(roads, c.after)[0], node_xy(roads, c.after)[1], car_z, &z);
        int32_t succ;
        // The same question may sit under another step since the slot moved on.
        int32_t k = successor_cached(cursor, c.end, c.after, z);
        if (k >= 0) {
            succ = cursor->cache_next[k];
            walked |= 1u << k;
        } else {
            float zz = z;
            succ = search_next(cursor, roads, world, car, c.after, c.end, &zz, 3);
            if (step < AI_SUCCESSOR_CACHE) {
                int32_t e = successor_entry(cursor, walked, step);
                if (e >= 0) {
                    cursor->cache_z[e] = z;
                    cursor->cache_from[e] = c.end;
                    cursor->cache_node[e] = c.after;
                    cursor->cache_next[e] = succ;
                    cursor->cache_valid |= 1u << e;
                    walked |= 1u << e;
                }
            }
        }
        a -= len;
        c.previous = c.start;
        c.start = c.end;
        c.end = c.after;
        c.after = succ;
        len = edge_length(roads, c.start, c.end);
    }
    if (out) {
        if (out != cursor) *out = *cursor;
        out->previous = c.previous;
        out->start = c.start;
        out->end = c.end;
        out->after = c.after;
        out->along = a < len ? a : len;
    }
    return len;
}

float traffic_corner_trim(const ai_roads* roads, int32_t a, int32_t b, int32_t c) {
    if (!roads || !roads->points || !node_ok(roads, a) || !node_ok(roads, b) || !node_ok(roads, c)) return 0.0f;
    const float* pa = node_xy(roads, a);
    const float* pb = node_xy(roads, b);
    const float* pc = node_xy(roads, c);
    float l = dist2d(pa, pb), m = dist2d(pb, pc);
    if (!(l >= 1.0f) || !(m >= 1.0f)) return 0.0f;
    float cs = ((pb[0] - pa[0]) * (pc[0] - pb[0]) + (pb[1] - pa[1]) * (pc[1] - pb[1])) / (l * m);
    if (!(cs <= 0.995f) || cs < -0.85f) return 0.0f;
    float cap = roads->half_widths ? std::max(0.9f * roads->half_widths[b], 2.0f) : 0.9f * 6.0f;
    return std::min(std::min(0.35f * std::min(l, m), 8.0f), cap);
}

// The quadratic corner around node n from direction d_in to d_out, trim k, at g.
static void corner_pose(const float* n, const float* d_in, const float* d_out, float k, float g, float* x, float* y,
                        float* heading) {
    float p0[2] = {n[0] - k * d_in[0], n[1] - k * d_in[1]};
    float p2[2] = {n[0] + k * d_out[0], n[1] + k * d_out[1]};
    float a = (1.0f - g) * (1.0f - g), b = 2.0f * (1.0f - g) * g, c = g * g;
    *x = a * p0[0] + b * n[0] + c * p2[0];
    *y = a * p0[1] + b * n[1] + c * p2[1];
    *heading = std::atan2((1.0f - g) * d_in[1] + g * d_out[1], (1.0f - g) * d_in[0] + g * d_out[0]);
}

static bool unit_between(const ai_roads* r, int32_t a, int32_t b, float out[2]) {
    const float* pa = node_xy(r, a);
    const float* pb = node_xy(r, b);
    float dx = pb[0] - pa[0], dy = pb[1] - pa[1];
    float l = ai_hypot(dx, dy);
    if (!(l > 0.0f)) return false;
    out[0] = dx / l;
    out[1] = dy / l;
    return true;
}

// The trims of the cursor's place: the remembered ones when trims holds
// that place.
static traffic_trims* trims_of(traffic_trims* trims, const traffic_slot* c) {
    if (trims->previous != c->previous || trims->start != c->start || trims->end != c->end ||
        trims->after != c->after)
        *trims = traffic_trims{c->previous, c->start, c->end, c->after, 0u, 0.0f, 0.0f};
    return trims;
}

static float trim_in(const ai_roads* roads, traffic_trims* t) {
    if (!(t->known & 1u)) {
        t->in = traffic_corner_trim(roads, t->previous, t->start, t->end);
        t->known |= 1u;
    }
    return t->in;
}

static float trim_out(const ai_roads* roads, traffic_trims* t) {
    if (!(t->known & 2u)) {
        t->out = traffic_corner_trim(roads, t->start, t->end, t->after);
        t->known |= 2u;
    }
    return t->out;
}

void traffic_path_pose(const ai_roads* roads, const traffic_slot* cursor, float* x, float* y, float* heading) {
    traffic_trims trims = traffic_trims_none();
    traffic_path_pose_trims(roads, cursor, &trims, x, y, heading);
}

void traffic_path_pose_trims(const ai_roads* roads, const traffic_slot* cursor, traffic_trims* trims, float* x,
                             float* y, float* heading) {
    if (!x || !y || !heading) return;
    if (!roads || !roads->points || !cursor || !node_ok(roads, cursor->start) || !node_ok(roads, cursor->end)) {
        *x = *y = *heading = 0.0f;
        return;
    }
    const float* ps = node_xy(roads, cursor->start);
    const float* pe = node_xy(roads, cursor->end);
    // The edge's length and direction, as edge_length and unit_between
    // work them out.
    const float ex = pe[0] - ps[0], ey = pe[1] - ps[1];
    const float len = ai_hypot(ex, ey);
    const float e = cursor->along;
    if (!(len > 0.0f)) {
        *x = ps[0];
        *y = ps[1];
        *heading = 0.0f;
        return;
    }
    const float d[2] = {ex / len, ey / len};
    traffic_trims* place = trims_of(trims, cursor);
    if (node_ok(roads, cursor->previous)) {
        float k = trim_in(roads, place);
        float d_in[2];
        if (k > 0.0f && e < k && unit_between(roads, cursor->previous, cursor->start, d_in)) {
            corner_pose(ps, d_in, d, k, 0.5f + 0.5f * e / k, x, y, heading);
            return;
        }
    }
    if (node_ok(roads, cursor->after)) {
        float k = trim_out(roads, place);
        float d_out[2];
        if (k > 0.0f && e > len - k && unit_between(roads, cursor->end, cursor->after, d_out)) {
            corner_pose(pe, d, d_out, k, 0.5f * (e - (len - k)) / k, x, y, heading);
            return;
        }
    }
    *x = ps[0] + d[0] * e;
    *y = ps[1] + d[1] * e;
    *heading = std::atan2(d[1], d[0]);
}

float traffic_turn_speed(const ai_roads* roads, const traffic_slot* slot) {
    traffic_trims trims = traffic_trims_none();
    return traffic_turn_speed_trims(roads, slot, &trims);
}

float traffic_turn_speed_trims(const ai_roads* roads, const traffic_slot* slot, traffic_trims* trims) {
    if (!roads || !roads->points || !slot || !node_ok(roads, slot->start) || !node_ok(roads, slot->end) ||
        !node_ok(roads, slot->after))
        return 1e30f;
    float trim = trim_out(roads, trims_of(trims, slot));
    if (!(trim > 0.0f)) return 1e30f;
    const float* a = node_xy(roads, slot->start);
    const float* b = node_xy(roads, slot->end);
    const float* c = node_xy(roads, slot->after);
    float l = dist2d(a, b), m = dist2d(b, c);
    float cs = ((b[0] - a[0]) * (c[0] - b[0]) + (b[1] - a[1]) * (c[1] - b[1])) / (l * m);
    float theta = std::acos(std::clamp(cs, -1.0f, 1.0f));
    float slow = std::max(13.0f - 4.0f * theta, 6.0f);
    float room = std::max(l - slot->along - trim, 0.0f);
    return std::sqrt(room * 8.0f + slow * slow);
}

float traffic_lane_tangent(const ai_roads* roads, const ai_world* world, const ai_car* car, int32_t a, int32_t b,
                           float t, float x, float y, float z, float heading, float* lane_x, float* lane_y,
                           float* lane_z) {
    ai_ground_scope scope;
    const scene* sc = world ? world->sc : nullptr;
    wsurf_kind centre = WSURF_ROAD;
    if (sc) centre = ai_ground_z(sc, x, y, z, &z);
    float o = 1.8f;
    if (roads && roads->half_widths && node_ok(roads, a) && node_ok(roads, b))
        o = std::min(0.45f * ((1.0f - t) * roads->half_widths[a] + t * roads->half_widths[b]), 2.0f);
    const float rx = std::sin(heading), ry = -std::cos(heading);
    for (; o >= 0.45f; o *= 0.5f) {
        float px = x + o * rx, py = y + o * ry, pz = z;
        if (sc) {
            wsurf_kind k = ai_ground_z(sc, px, py, z, &pz);
            bool kind_ok = k == WSURF_ROAD || (k == WSURF_TERRAIN && centre == WSURF_TERRAIN);
            if (!kind_ok || !(std::fabs(pz - z) <= 0.75f)) continue;
        }
        if (!traffic_lane_clear(world, car, px, py, pz, heading)) continue;
        if (lane_x) *lane_x = px;
        if (lane_y) *lane_y = py;
        if (lane_z) *lane_z = pz;
        return o;
    }
    if (lane_x) *lane_x = x;
    if (lane_y) *lane_y = y;
    if (lane_z) *lane_z = z;
    return 0.0f;
}

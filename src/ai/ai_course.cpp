// Race courses: the event's authored route, the progress-sampled least-cost
// search over its lane file, the two routing fallbacks, the order in which
// the sources are tried and the queries that relate a car to a course.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ai/ai_race.h"
#include "data/kz_bytes.h"
#include "data/kz_chunk.h"
#include "data/resource.h"

namespace {

constexpr double k_unreached = INFINITY;
constexpr float k_merge = 0.01f;     // points closer than this are one point
constexpr float k_candidate_merge = 0.1f;
constexpr float k_level = 2.5f;      // heights further apart are another level
constexpr float k_link_max = 120.0f;
constexpr int32_t k_lock_steps = 16;  // successor steps that may connect two lane points

float dist2d(float ax, float ay, float bx, float by) { return std::hypot(bx - ax, by - ay); }

std::string event_file(const char* tracks, const race_event* e, const char* stem, const char* tail) {
    char reg[sizeof e->reg + 1] = {};
    std::memcpy(reg, e->reg, sizeof e->reg);
    return std::string(tracks) + "/ROUTES" + reg + "/" + stem + std::to_string(e->id) + tail;
}

// Chunks of one id anywhere in the file, counted up to two; the first noted.
int32_t chunks_counted(const uint8_t* data, int32_t size, uint32_t id, leaf_pair* first) {
    leaf_pair pairs[2];
    int32_t n = 0;
    leaf_query q = {id, pairs, &n, 2};
    if (data && size > 0) asset_chunks_walk_depth(data, 0, size, kz_leaf_chunk, &q, 0);
    if (n > 0 && first) *first = pairs[0];
    return n;
}

void path_take(ai_path* out, ai_path* from) {
    std::free(out->points);
    *out = *from;
    *from = ai_path{};
}

void path_release(ai_path* p) {
    std::free(p->points);
    *p = ai_path{};
}

bool outline_point_finite(const race_event* e, int32_t i) {
    return std::isfinite(e->outline[i][0]) && std::isfinite(e->outline[i][1]);
}

// The event's lane file: the lanes as a road network, their progress values
// and the widest lane raised into width.
struct lane_file {
    ai_roads roads = {};
    ai_values progress = {};
    lane_file() = default;
    lane_file(const lane_file&) = delete;
    lane_file& operator=(const lane_file&) = delete;
    ~lane_file() {
        ai_roads_free(&roads);
        std::free(progress.data);
    }
};

bool lane_file_read(const char* tracks, const race_event* e, lane_file* lf, bool with_progress, float* width) {
    return race_lane_file_read(tracks, e, &lf->roads, with_progress ? &lf->progress : nullptr, width) != 0;
}

float seg_length(const ai_roads* r, int32_t node) {
    int32_t s = r->next[node];
    if (s < 0) return 0.0f;
    return dist2d(r->points[2 * node], r->points[2 * node + 1], r->points[2 * s], r->points[2 * s + 1]);
}

float seg_heading(const ai_roads* r, int32_t node) {
    int32_t s = r->next[node];
    if (s < 0) return 0.0f;
    return std::atan2(r->points[2 * s + 1] - r->points[2 * node + 1], r->points[2 * s] - r->points[2 * node]);
}

bool ground_fits(wsurf_kind kind, bool strict) { return strict ? kind == WSURF_ROAD : kind != WSURF_NONE; }

}  // namespace

int32_t race_lane_file_read(const char* tracks, const race_event* event, ai_roads* lanes, ai_values* progress,
                            float* width) {
    if (!tracks || !event || !lanes) return 0;
    int32_t len = 0;
    uint8_t* buf = kz_read_file(event_file(tracks, event, "Routes", "F.bin").c_str(), &len);
    if (!buf) return 0;
    int32_t capacity = 0;
    int32_t ok = ai_roads_read(lanes, buf, len, &capacity, progress, width);
    std::free(buf);
    if (!ok || lanes->node_count <= 0) return 0;
    return !progress || progress->count == lanes->node_count;
}

int32_t race_event_solo(const race_event* event) {
    return event && event->info.mode == RACE_DRIFT && event->info.drift_variant ? 1 : 0;
}

float race_event_course_length(const race_event* event) { return event ? 100.0f * (float)event->length : 0.0f; }

// ---- pose tests --------------------------------------------------------------------------

int32_t race_pose_clear(const ai_world* world, const ai_car* car, float x, float y, float z, float heading) {
    if (!world || !world->sc) return 1;
    ai_ground_scope scope;
    return traffic_supported_corners(world, car, x, y, z, heading, 1) == 4 &&
           traffic_body_clear(world, car, x, y, z, heading);
}

wsurf_kind race_ground_at(const scene* sc, float x, float y, float z, float* out_z) {
    // Through the AI's ground memory: the pose test that usually follows asks
    // the same point again from the height found here.
    ground_hit hit;
    wsurf_kind kind = ai_ground_at(sc, x, y, z, &hit);
    float gz = hit.z;
    ground_hit ramp = {};
    if (world_wheel_support(sc, x, y, z, 0.25f, 0.18f, &ramp, nullptr, nullptr) != WSURF_NONE) {
        float nz = ramp.normal[2];
        float side = std::fabs(ramp.normal[0]) + std::fabs(ramp.normal[1]);
        if (ramp.z > z && nz >= 0.7f && side > 0.005f * nz) {
            kind = ramp.kind;
            gz = ramp.z;
        }
    }
    if (out_z) *out_z = gz;
    return kind;
}

// ---- authored route -------------------------------------------------------------------

int32_t race_route_load(const char* tracks, const race_event* event, ai_path* out) {
    if (!tracks || !event || !out || event->circuit) return 0;
    const int32_t outline = event->outline_count;
    if (outline > WORLD_OUTLINE_MAX_POINTS) return 0;
    if (outline >= 2 && (!outline_point_finite(event, 0) || !outline_point_finite(event, outline - 1))) return 0;
    int32_t len = 0;
    uint8_t* buf = kz_read_file(event_file(tracks, event, "Paths", ".bin").c_str(), &len);
    if (!buf) return 0;
    leaf_pair nodes = {};
    ai_path route = {};
    bool ok = chunks_counted(buf, len, AI_CHUNK_PATH_NODES, &nodes) == 1 && nodes.length % AI_PATH_NODE_SIZE == 0 &&
              nodes.length <= RACE_ROUTE_MAX_BYTES;
    if (ok) {
        int32_t records = nodes.length / AI_PATH_NODE_SIZE;
        int32_t n = kz_load_path(buf, len, &route);
        ok = n == records && n >= 2 && n <= AI_ROUTE_MAX_POINTS && ai_drive_route_valid(&route);
    }
    std::free(buf);
    if (!ok) {
        path_release(&route);
        return 0;
    }
    if (outline >= 2) {
        const float* p = route.points;
        const int32_t last = route.count - 1;
        float sx = p[0], sy = p[1], ex = p[2 * last], ey = p[2 * last + 1];
        float ax = event->outline[0][0], ay = event->outline[0][1];
        float bx = event->outline[outline - 1][0], by = event->outline[outline - 1][1];
        if (dist2d(sx, sy, ax, ay) + dist2d(ex, ey, bx, by) > dist2d(ex, ey, ax, ay) + dist2d(sx, sy, bx, by)) {
            for (int32_t i = 0, j = last; i < j; i++, j--) {
                std::swap(route.points[2 * i], route.points[2 * j]);
                std::swap(route.points[2 * i + 1], route.points[2 * j + 1]);
            }
        }
    }
    path_take(out, &route);
    return 1;
}

// ---- lane spans, repair and the window ----------------------------------------------------

float race_lane_span(const float* points, const int32_t* next, const float* progress, int32_t node,
                     float loop_length) {
    if (!points || !next || !progress || node < 0) return 0.0f;
    int32_t s = next[node];
    if (s < 0) return 0.0f;
    float len = dist2d(points[2 * node], points[2 * node + 1], points[2 * s], points[2 * s + 1]);
    if (!(len >= 0.01f) || len > k_link_max) return 0.0f;
    float change = progress[s] - progress[node];
    if (loop_length > 0.0f) change = std::remainder(change, loop_length);
    if (!(std::fabs(change) <= 3.0f * len + 3.0f)) return 0.0f;
    return change;
}

namespace {

// Progress values that jump out of line with both neighbours are put back on
// the straight line between them. The number of nodes repaired.
int32_t progress_repair(const ai_roads* r, float* progress) {
    const int32_t n = r->node_count;
    if (n < 5) return 0;
    std::vector<float> fixed(progress, progress + n);
    int32_t repaired = 0;
    for (int32_t k = 2; k <= n - 3; k++) {
        const int32_t* nx = r->next;
        if (nx[k - 2] != k - 1 || nx[k - 1] != k || nx[k] != k + 1 || nx[k + 1] != k + 2) continue;
        float a = seg_length(r, k - 1), b = seg_length(r, k);
        if (!(a > 0.01f && a <= k_link_max && b > 0.01f && b <= k_link_max)) continue;
        float p0 = progress[k - 2], p1 = progress[k - 1], p2 = progress[k], p3 = progress[k + 1], p4 = progress[k + 2];
        float d = p3 - p1;
        if (!((p2 - p1) * (p3 - p2) < 0.0f)) continue;
        if (!((p1 - p0) * d > 0.0f && (p4 - p3) * d > 0.0f)) continue;
        if (!(std::fabs(d) <= 3.0f * (a + b) + 3.0f)) continue;
        if (!(std::fabs(p2 - p1) > 3.0f * a + 3.0f || std::fabs(p3 - p2) > 3.0f * b + 3.0f)) continue;
        fixed[k] = p1 + d * a / (a + b);
        repaired++;
    }
    std::copy(fixed.begin(), fixed.end(), progress);
    return repaired;
}

struct course_window {
    float start, end;
    bool backwards;
};

// The progress of the nearest lane point to (x, y); false without one.
bool projected_progress(const ai_roads* r, const float* progress, float x, float y, float* out) {
    const float p[2] = {x, y};
    float best = INFINITY;
    bool found = false;
    for (int32_t node = 0; node < r->node_count; node++) {
        float span = race_lane_span(r->points, r->next, progress, node, 0.0f);
        if (!(std::fabs(span) >= 0.01f)) continue;
        float d;
        float t = ai_projection(r->points + 2 * node, r->points + 2 * r->next[node], p, &d);
        if (d < best) {
            best = d;
            *out = progress[node] + span * t;
            found = true;
        }
    }
    return found;
}

bool course_window_of(const lane_file& lf, const race_event* e, int32_t window_mode, float loop, course_window* w) {
    const ai_roads* r = &lf.roads;
    const float* progress = lf.progress.data;
    w->backwards = false;
    if (e->circuit) {
        if (!(loop > 20.0f)) return false;
        w->start = 0.0f;
        w->end = loop;
        return true;
    }
    float lo = INFINITY, hi = -INFINITY;
    for (int32_t i = 0; i < r->node_count; i++) {
        lo = std::min(lo, progress[i]);
        hi = std::max(hi, progress[i]);
    }
    if (window_mode == 1 || e->outline_count < 2) {
        w->start = lo;
        w->end = hi;
        return hi > lo;
    }
    const int32_t last = std::min(e->outline_count, (int32_t)WORLD_OUTLINE_MAX_POINTS) - 1;
    float ps = 0.0f, pe = 0.0f;
    if (!projected_progress(r, progress, e->outline[0][0], e->outline[0][1], &ps) ||
        !projected_progress(r, progress, e->outline[last][0], e->outline[last][1], &pe))
        return false;
    if (!(std::fabs(pe - ps) > 20.0f)) return false;
    w->start = std::max(lo, std::min(ps, pe) - 60.0f);
    w->end = std::min(hi, std::max(ps, pe) + 60.0f);
    w->backwards = ps > pe;
    return w->end > w->start;
}

// ---- stations and candidates -----------------------------------------------------------

struct course_candidate {
    float x, y, z;
    float progress;
    float penalty;
    double cost;
    int32_t back;   // candidate index at the previous station
    int32_t start;  // candidate index at station 0
    int32_t node;   // first node of the lane segment
    int32_t along;  // reached along its lane
};

struct course_edge {
    float z0, z1;
    float penalty;
    int32_t valid;
};

// Stored stations: candidates of station j are cand[first[j] .. first[j + 1]).
struct station_list {
    std::vector<course_candidate> cand;
    std::vector<int32_t> first;
    std::vector<float> base_z;  // each candidate's height before any chain reached it
    int32_t count() const { return (int32_t)first.size() - 1; }
    int32_t size(int32_t j) const { return first[j + 1] - first[j]; }
};

// A lane segment's share of the stations: (node, shift) in node order.
struct station_entry {
    int32_t node;
    int32_t shift;
};

// Which lane segments may give a candidate at each station, so that a
// station looks only at the segments whose progress covers it.
bool station_entries(const ai_roads* r, const float* progress, float loop, const course_window& w, int32_t intervals,
                     std::vector<int32_t>* first, std::vector<station_entry>* entries) {
    const int32_t stations = intervals + 1;
    const double width = (double)w.end - w.start;
    const int shifts = loop > 0.0f ? 1 : 0;
    std::vector<int32_t> count((size_t)stations + 1, 0);
    auto each = [&](auto&& visit) {
        for (int32_t node = 0; node < r->node_count; node++) {
            float s = race_lane_span(r->points, r->next, progress, node, loop);
            if (!(std::fabs(s) >= 0.01f)) continue;
            for (int m = -shifts; m <= shifts; m++) {
                // t = (m L + P - p0) / s lies in [-1e-4, 1.0001] for P here.
                double base = (double)progress[node] - (double)m * loop;
                double a = base + (double)s * -1e-4, b = base + (double)s * 1.0001;
                if (a > b) std::swap(a, b);
                double i0 = std::floor((a - w.start) * intervals / width) - 1.0;
                double i1 = std::ceil((b - w.start) * intervals / width) + 1.0;
                if (i1 < 0.0 || i0 > intervals) continue;
                visit(node, m, (int32_t)std::max(i0, 0.0), (int32_t)std::min(i1, (double)intervals));
            }
        }
    };
    int64_t total = 0;
    each([&](int32_t, int, int32_t lo, int32_t hi) {
        for (int32_t i = lo; i <= hi; i++) count[i]++;
        total += hi - lo + 1;
    });
    if (total > (int64_t)1 << 28) return false;
    first->assign((size_t)stations + 1, 0);
    for (int32_t i = 0; i < stations; i++) (*first)[i + 1] = (*first)[i] + count[i];
    entries->resize((size_t)total);
    std::vector<int32_t> fill(first->begin(), first->end() - 1);
    each([&](int32_t node, int m, int32_t lo, int32_t hi) {
        for (int32_t i = lo; i <= hi; i++) (*entries)[fill[i]++] = {node, m};
    });
    return true;
}

// Samples the lanes every 5 m of progress over the window.
bool sample_stations(const ai_roads* r, const float* progress, float loop, const course_window& w, float z0,
                     station_list* st) {
    const double width = (double)w.end - w.start;
    const double n = std::ceil(width / RACE_COURSE_STEP);
    if (!(n >= 1.0 && n <= RACE_COURSE_MAX_STATIONS - 1)) return false;
    const int32_t intervals = (int32_t)n;
    std::vector<int32_t> efirst;
    std::vector<station_entry> entries;
    if (!station_entries(r, progress, loop, w, intervals, &efirst, &entries)) return false;
    st->cand.clear();
    st->first.assign(1, 0);
    double last_filled = w.start;
    for (int32_t i = 0; i <= intervals; i++) {
        const double at = w.start + (double)i * width / intervals;
        const size_t begin = st->cand.size();
        for (int32_t k = efirst[i]; k < efirst[i + 1]; k++) {
            const int32_t node = entries[k].node, m = entries[k].shift;
            float s = race_lane_span(r->points, r->next, progress, node, loop);
            double t = ((double)m * loop + at - progress[node]) / s;
            if (!(t >= -1e-4 && t <= 1.0001)) continue;
            const float* a = r->points + 2 * node;
            const float* b = r->points + 2 * r->next[node];
            float x = (float)(a[0] + t * (b[0] - a[0])), y = (float)(a[1] + t * (b[1] - a[1]));
            bool near = false;
            for (size_t c = begin; c < st->cand.size() && !near; c++) {
                // Further apart on either axis is further apart: no distance needed.
                float dx = std::fabs(st->cand[c].x - x), dy = std::fabs(st->cand[c].y - y);
                near = dx <= k_candidate_merge && dy <= k_candidate_merge &&
                       dist2d(st->cand[c].x, st->cand[c].y, x, y) <= k_candidate_merge;
            }
            if (near) continue;
            if (st->cand.size() - begin == RACE_COURSE_MAX_CANDIDATES) return false;
            st->cand.push_back({x, y, z0, (float)at, 0.0f, k_unreached, -1, -1, node, 0});
        }
        if (st->cand.size() == begin) {
            if (at - last_filled > RACE_COURSE_GAP) return false;
            continue;
        }
        last_filled = at;
        st->first.push_back((int32_t)st->cand.size());
    }
    return st->count() >= 2;
}

// The station nearest to the car starts the circuit; the last station is a
// copy of the new first one at the full loop length.
void rotate_circuit(station_list* st, const ai_car* car, float loop) {
    const int32_t stations = st->count();
    int32_t k = 0;
    float best = INFINITY;
    for (int32_t j = 0; j + 1 < stations; j++)
        for (int32_t c = st->first[j]; c < st->first[j + 1]; c++) {
            float d = dist2d(st->cand[c].x, st->cand[c].y, car->pos[0], car->pos[1]);
            if (d < best) {
                best = d;
                k = j;
            }
        }
    std::vector<int32_t> order;
    for (int32_t j = k; j + 1 < stations; j++) order.push_back(j);
    for (int32_t j = 0; j < k; j++) order.push_back(j);
    order.push_back(k);
    const float base = st->cand[st->first[k]].progress;
    station_list out;
    out.first.assign(1, 0);
    for (size_t o = 0; o < order.size(); o++) {
        int32_t j = order[o];
        for (int32_t c = st->first[j]; c < st->first[j + 1]; c++) {
            course_candidate cand = st->cand[c];
            if (o + 1 == order.size()) {
                cand.progress = loop;
            } else {
                cand.progress -= base;
                if (cand.progress < 0.0f) cand.progress += loop;
            }
            out.cand.push_back(cand);
        }
        out.first.push_back((int32_t)out.cand.size());
    }
    st->cand.swap(out.cand);
    st->first.swap(out.first);
}

// ---- the least-cost chain ------------------------------------------------------------------

struct course_chain {
    bool found = false;
    double total = k_unreached;
    int32_t flagged = 0;
    bool clean = true;              // the car connects without a penalty
    std::vector<int32_t> index;     // candidate per station
    std::vector<float> z, penalty;  // per station
};

// What is known of an edge before its support is checked: the height it
// reaches and, once final, its penalty.
struct edge_state {
    float z;
    float penalty;
    bool known;
};

// One way into candidate q from the previous station, with everything the
// relaxation needs of it but the support check.
struct course_link {
    int32_t p;
    float d;
    bool relaxed;
    int32_t along;   // 0 for a lateral step onto another lane
    double bound;    // p's cost plus d squared: no cost through this link is lower
    double before;   // the cost up to the penalty
    double floor;    // the cost without a penalty
    bool far;        // longer than the progress it covers allows
    bool costed;     // relaxed, before and floor are set
    bool begun;      // edge holds the height (and maybe the penalty)
    bool whole;      // more than p, d and far are set
    edge_state edge;
    course_link() {}  // made by link_of: a resize need not clear the links first
};

// A ground look-up under a candidate: from a height, what was found there.
struct ground_memo {
    float from_z, z;
    wsurf_kind kind;
};

// The support check depends on nothing but the two points, the heights,
// q's lane and (only where told) the strictness, so the modes of one race
// start share its results.
struct support_memo {
    struct entry {
        float px, py, pz, qx, qy, z, d;
        int32_t q_node;
        bool fails, strictness_told, relaxed;
    };
    // Per candidate index of q; most candidates see one check, kept in place
    // rather than in a list of their own.
    struct q_entries {
        entry first;
        bool any = false;
        std::vector<entry> more;
    };
    std::vector<q_entries> by_q;
    // The first ground look-up under each candidate, which every mode makes
    // again; kept with its point, as another mode may sample other points.
    struct ground_entry {
        float x, y, from_z, z;
        wsurf_kind kind;
        bool set;
    };
    std::vector<ground_entry> ground;
};

struct course_search {
    const ai_roads* net;
    const float* progress;
    const ai_world* world;
    const scene* sc;
    const ai_car* car;
    bool validate;
    bool circuit;
    bool lane_trust;
    float loop;
    float lane_width;  // radius of the car connection
    station_list st;
    std::vector<int64_t> edge_first;  // cache offset of each station's incoming edges
    course_edge* cache;
    int pass;  // 1 strict, 2 relaxed
    const course_chain* first_chain;  // the first pass's winner during the second
    std::vector<float> start_z, start_penalty;  // station 0, per pass
    std::vector<double> node_length;  // of each lane segment
    std::vector<course_link> links;
    std::vector<int32_t> by_floor;  // heap of the costed links, for the cheapest-first relaxation
    std::vector<double> least;      // each link's least cost (at most floor but for rounding), for the scans
    std::vector<int32_t> pending;   // uncosted links up to a least cost, in order
    bool from_z_one;  // every reached candidate of the station before stands at from_z
    float from_z;
    support_memo* support;  // shared by the modes of one read, or null
    // Ground under the candidate being relaxed, by the height it is sought from.
    int32_t memo_q = -1;
    std::vector<ground_memo> memo;
};

wsurf_kind ground_at_q(course_search* s, int32_t qi, float from_z, float* z) {
    if (s->memo_q != qi) {
        s->memo_q = qi;
        s->memo.clear();
    }
    for (const ground_memo& m : s->memo)
        if (m.from_z == from_z) {
            *z = m.z;
            return m.kind;
        }
    const course_candidate& q = s->st.cand[qi];
    support_memo::ground_entry* shared = nullptr;
    if (s->support && s->memo.empty()) {
        std::vector<support_memo::ground_entry>& g = s->support->ground;
        if (g.size() < s->st.cand.size()) g.resize(s->st.cand.size());
        shared = &g[(size_t)qi];
        if (shared->set && shared->x == q.x && shared->y == q.y && shared->from_z == from_z) {
            s->memo.push_back({from_z, shared->z, shared->kind});
            *z = shared->z;
            return shared->kind;
        }
    }
    ground_memo m = {from_z, *z, WSURF_NONE};
    m.kind = race_ground_at(s->sc, q.x, q.y, from_z, &m.z);
    s->memo.push_back(m);
    if (shared && !shared->set) *shared = {q.x, q.y, from_z, m.z, m.kind, true};
    *z = m.z;
    return m.kind;
}

// Only a circuit's runs (one per start candidate) meet an edge again within
// a pass; an open course's single run keeps no cache.
void cache_prepare(course_search* s) {
    const int32_t stations = s->st.count();
    s->edge_first.assign((size_t)stations + 1, 0);
    if (!s->circuit) {
        s->cache = nullptr;
        return;
    }
    for (int32_t j = 1; j < stations; j++)
        s->edge_first[j + 1] = s->edge_first[j] + (int64_t)s->st.size(j - 1) * s->st.size(j);
    int64_t entries = std::min(s->edge_first[stations], (int64_t)RACE_COURSE_MAX_EDGES);
    s->cache = entries > 0 ? (course_edge*)std::calloc((size_t)entries, sizeof(course_edge)) : nullptr;
}

void cache_clear(course_search* s) {
    if (!s->cache) return;
    int64_t entries = std::min(s->edge_first.back(), (int64_t)RACE_COURSE_MAX_EDGES);
    if (s->cache) std::memset(s->cache, 0, (size_t)entries * sizeof(course_edge));
}

course_edge* cache_entry(course_search* s, int32_t j, int32_t p, int32_t q) {
    if (!s->cache) return nullptr;
    int64_t at = s->edge_first[j] + (int64_t)(p - s->st.first[j - 1]) * s->st.size(j) + (q - s->st.first[j]);
    return at < RACE_COURSE_MAX_EDGES ? &s->cache[at] : nullptr;
}

// Ground from ref at every k/n of the way from a to b (k = 1..n); the last
// height found in z. body: the body must be clear at each point too.
bool walk_ground(const course_search* s, float ax, float ay, float bx, float by, int32_t n, float ref, bool strict,
                 float body_heading, bool body, float* z, int32_t last, bool* strictness_told = nullptr) {
    float h = ref;
    for (int32_t k = 1; k <= last; k++) {
        float f = (float)k / (float)n;
        float x = ax + (bx - ax) * f, y = ay + (by - ay) * f, gz = h;
        wsurf_kind kind = race_ground_at(s->sc, x, y, h, &gz);
        if (strictness_told && ground_fits(kind, true) != ground_fits(kind, false)) *strictness_told = true;
        if (!ground_fits(kind, strict)) return false;
        h = gz;
        if (body && !traffic_body_clear(s->world, s->car, x, y, h, body_heading)) return false;
    }
    *z = h;
    return true;
}

// The cheap half of an edge's check: the height at q reached from p, and
// whether the edge already fails on the ground or the slope. The first
// ground look-up at q goes through the memo of q's heights.
bool edge_level(course_search* s, int32_t qi, const course_candidate& p, const course_candidate& q, float d,
                bool relaxed, float* zq) {
    const bool strict = !relaxed;
    const scene* sc = s->sc;
    float gz = p.z;
    wsurf_kind at_q = ground_at_q(s, qi, p.z, &gz);
    float z = gz;
    bool fail = false;
    if (!(at_q == WSURF_ROAD || (relaxed && at_q != WSURF_NONE))) {
        z = at_q == WSURF_NONE ? p.z : gz;
        float pz = p.z;
        if (race_ground_at(sc, p.x, p.y, p.z, &pz) != WSURF_ROAD) {
            fail = true;
        } else {
            int32_t n = std::max((int32_t)std::ceil(d), 1);
            float walked = pz;
            if (walk_ground(s, p.x, p.y, q.x, q.y, n, pz, strict, 0.0f, false, &walked, n))
                z = walked;
            else
                fail = true;
        }
    }
    if (!fail && !(std::fabs(z - p.z) <= 0.71414286f * d / 0.7f + 0.25f)) fail = true;
    *zq = z;
    return fail;
}

// The costly half: the car's pose at q and its body along the way.
// strictness_told is set when a surface on the way fits one of the strict
// and the relaxed walk but not the other.
bool edge_support_fails(course_search* s, int32_t qi, const course_candidate& p, const course_candidate& q, float d,
                        bool relaxed, float z, bool* strictness_told) {
    const bool strict = !relaxed;
    if (!race_pose_clear(s->world, s->car, q.x, q.y, z, seg_heading(s->net, q.node))) return true;
    int32_t n = std::max((int32_t)std::ceil(d / 2.0f), 1);
    float h = p.z;
    float heading = std::atan2(q.y - p.y, q.x - p.x);
    if (!walk_ground(s, p.x, p.y, q.x, q.y, n, p.z, strict, heading, true, &h, n - 1, strictness_told)) return true;
    float fz = h;
    // Mostly the height q was first sought from, so q's memo often has it.
    wsurf_kind k = ground_at_q(s, qi, h, &fz);
    return k == WSURF_NONE || !(std::fabs(fz - z) <= 0.01f);
}

bool support_fails(course_search* s, int32_t pi, int32_t qi, float d, bool relaxed, float z) {
    const course_candidate& p = s->st.cand[pi];
    const course_candidate& q = s->st.cand[qi];
    support_memo* m = s->support;
    support_memo::q_entries* at = nullptr;
    auto same = [&](const support_memo::entry& e) {
        return e.px == p.x && e.py == p.y && e.pz == p.z && e.qx == q.x && e.qy == q.y && e.z == z && e.d == d &&
               e.q_node == q.node && (e.relaxed == relaxed || !e.strictness_told);
    };
    if (m) {
        if (m->by_q.size() < s->st.cand.size()) m->by_q.resize(s->st.cand.size());
        at = &m->by_q[(size_t)qi];
        if (at->any && same(at->first)) return at->first.fails;
        for (const support_memo::entry& e : at->more)
            if (same(e)) return e.fails;
    }
    bool told = false;
    bool fails = edge_support_fails(s, qi, p, q, d, relaxed, z, &told);
    if (at) {
        const support_memo::entry e = {p.x, p.y, p.z, q.x, q.y, z, d, q.node, fails, told, relaxed};
        if (!at->any) {
            at->first = e;
            at->any = true;
        } else {
            at->more.push_back(e);
        }
    }
    return fails;
}

edge_state edge_begin(course_search* s, int32_t j, int32_t pi, int32_t qi, float d, bool relaxed) {
    const course_candidate& p = s->st.cand[pi];
    const course_candidate& q = s->st.cand[qi];
    const course_chain* fc = s->first_chain;
    if (s->pass == 2 && fc && fc->index[j - 1] == pi && fc->index[j] == qi && fc->z[j - 1] == p.z &&
        fc->penalty[j] == 0.0f)
        return {fc->z[j], 0.0f, true};
    course_edge* e = cache_entry(s, j, pi, qi);
    if (e && e->valid && e->z0 == p.z) return {e->z1, e->penalty, true};
    float z;
    if (!edge_level(s, qi, p, q, d, relaxed, &z)) return {z, 0.0f, false};
    if (e) *e = {p.z, z, RACE_COURSE_PENALTY, 1};
    return {z, RACE_COURSE_PENALTY, true};
}

void edge_end(course_search* s, int32_t j, int32_t pi, int32_t qi, float d, bool relaxed, edge_state* st) {
    if (st->known) return;
    const course_candidate& p = s->st.cand[pi];
    st->penalty = support_fails(s, pi, qi, d, relaxed, st->z) ? RACE_COURSE_PENALTY : 0.0f;
    st->known = true;
    course_edge* e = cache_entry(s, j, pi, qi);
    if (e) *e = {p.z, st->z, st->penalty, 1};
}

// True when following successors from a and from b in lock step, one
// reaches the other's node within 16 steps.
bool lanes_connected(const int32_t* next, int32_t a, int32_t b) {
    int32_t x = a, y = b;
    for (int32_t step = 0; step < k_lock_steps; step++) {
        x = x >= 0 ? next[x] : -1;
        y = y >= 0 ? next[y] : -1;
        if (x == b || y == a) return true;
        if (x < 0 && y < 0) return false;
    }
    return false;
}

// Keeping a second-pass chain on the first pass's clean points.
double deviation(const course_search* s, int32_t j, const course_candidate& q) {
    const course_chain* fc = s->first_chain;
    if (s->pass != 2 || !fc || !fc->clean || fc->penalty[j] != 0.0f) return 0.0;
    const course_candidate& f = s->st.cand[fc->index[j]];
    if (dist2d(f.x, f.y, q.x, q.y) <= k_candidate_merge) return 0.0;
    return 1e8 / (double)(s->st.count() + 1);
}

// The station-0 tests of one pass: ground and pose of each candidate.
void start_checks(course_search* s) {
    const int32_t n0 = s->st.size(0);
    s->start_z.assign((size_t)n0, 0.0f);
    s->start_penalty.assign((size_t)n0, 0.0f);
    for (int32_t c = 0; c < n0; c++) {
        const course_candidate& cand = s->st.cand[c];
        s->start_z[c] = s->st.base_z[c];
        if (!s->validate) continue;
        float z = s->car->pos[2];
        bool ok = ground_fits(race_ground_at(s->sc, cand.x, cand.y, s->car->pos[2], &z), s->pass == 1);
        s->start_z[c] = z;
        ok = ok && race_pose_clear(s->world, s->car, cand.x, cand.y, z, seg_heading(s->net, cand.node));
        s->start_penalty[c] = ok ? 0.0f : RACE_COURSE_PENALTY;
    }
}

// What every link into q reads of q, held apart from the links written: a
// link's floats could otherwise be q's.
struct link_target {
    float x, y, progress;
    int32_t node;
    const int32_t* next;
    bool circuit;
    float loop;
};

link_target target_of(const course_search* s, int32_t qi) {
    const course_candidate& q = s->st.cand[qi];
    return {q.x, q.y, q.progress, q.node, s->net->next, s->circuit, s->loop};
}

// The link from p to q as far as its position says, and its least cost:
// false when the two cannot be linked at all.
bool link_of(const course_search* s, int32_t pi, const link_target& q, course_link* l, double* least) {
    const course_candidate& p = s->st.cand[pi];
    float dx = q.x - p.x, dy = q.y - p.y;
    float d = std::sqrt(dx * dx + dy * dy);
    if (!(d <= k_link_max)) return false;
    const int32_t a = p.node, b = q.node;
    float delta = q.progress - p.progress;
    if (q.circuit) delta = std::remainder(delta, q.loop);
    const bool far = d > 3.0f * delta + 3.0f;
    if (far && a != b && !lanes_connected(q.next, a, b)) return false;
    l->p = pi;
    l->d = d;
    l->far = far;
    // Below any cost through the link: the lane factor is at least 1 but for
    // the rounding of d and of the lane directions.
    *least = p.cost + (double)d * d * 0.999999;
    l->whole = false;
    return true;
}

// The rest of a link, made only for the links the search looks at: most of
// a dense station's links are never more than their least cost.
void link_whole(course_search* s, int32_t qi, course_link* l) {
    if (l->whole) return;
    const course_candidate& p = s->st.cand[l->p];
    const int32_t a = p.node, b = s->st.cand[qi].node;
    l->bound = p.cost + (double)l->d * l->d;
    l->along = b != a && b != s->net->next[a] ? 0 : 1;
    l->costed = false;
    l->begun = !s->validate;
    l->edge = {s->st.base_z[qi], 0.0f, !s->validate};
    l->whole = true;
}

// The cost up to the penalty, and whether the edge's check may relax.
void link_cost(course_search* s, int32_t qi, double dev, course_link* l) {
    link_whole(s, qi, l);
    if (l->costed) return;
    const course_candidate& p = s->st.cand[l->p];
    const course_candidate& q = s->st.cand[qi];
    const int32_t* next = s->net->next;
    const int32_t a = p.node, b = q.node;
    float dx = q.x - p.x, dy = q.y - p.y;
    const float d = l->d;
    l->relaxed = s->pass == 2;
    if (l->along && s->lane_trust && s->pass == 1 && !l->far) {
        float span = race_lane_span(s->net->points, next, s->progress, b, s->loop);
        if (std::fabs(span) >= 0.5f * seg_length(s->net, b)) l->relaxed = true;
    }
    const float* pts = s->net->points;
    auto lane_dot = [&](int32_t node) {
        int32_t nx = next[node];
        if (nx < 0) return 0.0;
        double ux = pts[2 * nx] - pts[2 * node], uy = pts[2 * nx + 1] - pts[2 * node + 1];
        double scale = std::max(s->node_length[(size_t)node] * d, 0.01);
        return std::fabs((ux * dx + uy * dy) / scale);
    };
    l->before = p.cost + (double)d * d * (3.0 - lane_dot(a) - lane_dot(b));
    l->floor = l->before + 0.0f + dev;
    l->costed = true;
}

// The link's edge checked as far as needed (begin) or wholly (end).
void link_begin(course_search* s, int32_t j, int32_t qi, double dev, course_link* l) {
    link_cost(s, qi, dev, l);
    if (l->begun) return;
    l->edge = edge_begin(s, j, l->p, qi, l->d, l->relaxed);
    l->begun = true;
}

void link_end(course_search* s, int32_t j, int32_t qi, double dev, course_link* l) {
    link_begin(s, j, qi, dev, l);
    edge_end(s, j, l->p, qi, l->d, l->relaxed, &l->edge);
}

void link_take(course_search* s, course_candidate* q, const course_link& l, double cost) {
    q->back = l.p;
    q->start = s->st.cand[l.p].start;
    q->cost = cost;
    q->z = l.edge.z;
    q->along = l.along;
    q->penalty = l.edge.penalty;
}

// The links in their order, each checked when it may still be taken: a
// link onto the lane is preferred to a lateral one where the heights reached
// lie on different levels.
void relax_in_order(course_search* s, int32_t j, int32_t qi, std::vector<course_link>& links, double dev) {
    course_candidate& q = s->st.cand[qi];
    for (course_link& l : links) link_whole(s, qi, &l);
    for (course_link& l : links) {
        if (!l.along) {
            if (!(l.bound < q.cost)) continue;
        } else if (!(l.bound < q.cost) && q.along == 1) {
            continue;
        }
        link_end(s, j, qi, dev, &l);
        double cost = l.before + l.edge.penalty + dev;
        bool take;
        if (q.back < 0)
            take = true;
        else if (std::fabs(l.edge.z - q.z) <= k_level)
            take = cost < q.cost;
        else
            take = q.along < l.along || (q.along == l.along && cost < q.cost);
        if (take) link_take(s, &q, l, cost);
    }
}

// With every height on one level the order above keeps the first link of
// least cost, as long as that link is not skipped for its bound, which
// only rounding can do. So the links are costed and checked cheapest first,
// and only until none left could cost less than the best one checked.
// False (nothing taken) when rounding leaves the order's choice in doubt.
bool relax_cheapest(course_search* s, int32_t j, int32_t qi, std::vector<course_link>& links, double dev) {
    std::vector<int32_t>& by_floor = s->by_floor;
    by_floor.clear();
    // Only a few links are ever costed, so the uncosted ones are not kept
    // in a heap: every link up to a least cost is sorted into pending once
    // asked for, and the next ones only when the search asks past it. Ties
    // go to the earlier link, as in the order.
    const int32_t n = (int32_t)links.size();
    std::vector<double>& least = s->least;
    std::vector<int32_t>& pending = s->pending;
    pending.clear();
    size_t pending_at = 0;
    int32_t left = n;          // links above the reach, not yet in pending
    double reach = -INFINITY;  // every link up to this least cost was pending
    auto in_order = [&](int32_t x, int32_t y) { return least[x] < least[y] || (least[x] == least[y] && x < y); };
    // The next uncosted link in order when its least cost is at most limit
    // (any, without one); -1 otherwise.
    auto next_link = [&](bool limited, double limit) -> int32_t {
        if (pending_at == pending.size()) {
            if (left == 0 || (limited && !(limit > reach))) return -1;
            double to = limit;
            if (!limited) {
                int32_t first = -1;
                for (int32_t k = 0; k < n; k++)
                    if (least[k] > reach && (first < 0 || least[k] < least[first])) first = k;
                // As far as the cheapest one's cost: the search asks for
                // that much next, once it is costed.
                link_cost(s, qi, dev, &links[(size_t)first]);
                to = std::max(least[first], links[(size_t)first].floor);
            }
            pending.clear();
            pending_at = 0;
            for (int32_t k = 0; k < n; k++)
                if (least[k] > reach && least[k] <= to) pending.push_back(k);
            std::sort(pending.begin(), pending.end(), in_order);
            left -= (int32_t)pending.size();
            reach = to;
            if (pending.empty()) return -1;
        }
        const int32_t k = pending[pending_at];
        return !limited || least[k] <= limit ? k : -1;
    };
    auto floor_later = [&](int32_t x, int32_t y) {
        return links[x].floor > links[y].floor || (links[x].floor == links[y].floor && x > y);
    };
    int32_t best = -1;
    double best_cost = 0.0;
    for (;;) {
        // Cost every link that might come before the cheapest costed one.
        for (;;) {
            const bool limited = !by_floor.empty();
            const int32_t k = next_link(limited, limited ? links[by_floor.front()].floor : 0.0);
            if (k < 0) break;
            pending_at++;
            link_cost(s, qi, dev, &links[(size_t)k]);
            by_floor.push_back(k);
            std::push_heap(by_floor.begin(), by_floor.end(), floor_later);
        }
        if (by_floor.empty()) break;
        const int32_t k = by_floor.front();
        course_link& l = links[(size_t)k];
        if (best >= 0 && (l.floor > best_cost || (l.floor == best_cost && k > best))) break;
        std::pop_heap(by_floor.begin(), by_floor.end(), floor_later);
        by_floor.pop_back();
        link_end(s, j, qi, dev, &l);
        double cost = l.before + l.edge.penalty + dev;
        if (best < 0 || cost < best_cost || (cost == best_cost && k < best)) {
            best = k;
            best_cost = cost;
        }
    }
    // The order skips the winner when an earlier holder costs no more than
    // its bound; every earlier link costs more than the winner, so that
    // needs a cost below the bound and an earlier link within rounding of it.
    const course_link& w = links[(size_t)best];
    if (best_cost < w.bound)
        for (int32_t k = 0; k < best; k++) {
            course_link& e = links[(size_t)k];
            if (least[(size_t)k] > w.bound) continue;
            link_cost(s, qi, dev, &e);
            if (e.floor <= w.bound) return false;
        }
    link_take(s, &s->st.cand[qi], w, best_cost);
    return true;
}

bool one_level(const std::vector<course_link>& links) {
    float lo = links[0].edge.z, hi = lo;
    for (const course_link& l : links) {
        if (!std::isfinite(l.edge.z)) return false;
        lo = std::min(lo, l.edge.z);
        hi = std::max(hi, l.edge.z);
    }
    return hi - lo <= k_level;
}

// Whether the reached candidates of station j - 1 all stand at one height.
void station_from(course_search* s, int32_t j) {
    bool any = false;
    s->from_z_one = true;
    for (int32_t p = s->st.first[j - 1]; p < s->st.first[j]; p++) {
        const course_candidate& c = s->st.cand[p];
        if (!(c.cost < k_unreached)) continue;
        if (!any) s->from_z = c.z;
        else if (!(c.z == s->from_z)) s->from_z_one = false;
        any = true;
    }
    if (!any || !std::isfinite(s->from_z)) s->from_z_one = false;
}

// Every way into candidate q from the reached candidates of station j - 1.
void relax_into(course_search* s, int32_t j, int32_t qi) {
    std::vector<course_link>& links = s->links;
    links.clear();
    const double dev = deviation(s, j, s->st.cand[qi]);
    // Made in place: a copy of each link costs more than making it.
    links.resize((size_t)s->st.size(j - 1));
    size_t made = 0;
    s->least.resize(links.size());
    const link_target target = target_of(s, qi);
    course_link* out = links.data();
    double* least = s->least.data();
    for (int32_t p = s->st.first[j - 1]; p < s->st.first[j]; p++)
        if (s->st.cand[p].cost < k_unreached && link_of(s, p, target, &out[made], &least[made])) made++;
    links.resize(made);
    s->least.resize(made);
    if (links.empty()) return;
    if (s->validate) {
        const float z = s->from_z;
        float gz = z;
        // From one height onto road at q, every link reaches q at the height
        // found there (a cached or first-pass edge was found the same way).
        bool level = s->from_z_one && ground_at_q(s, qi, z, &gz) == WSURF_ROAD;
        if (!level) {
            for (course_link& l : links) link_begin(s, j, qi, dev, &l);
            level = one_level(links);
        }
        if (level && relax_cheapest(s, j, qi, links, dev)) return;
    }
    relax_in_order(s, j, qi, links, dev);
}

// The car's way onto the chain: dropped (false) when the chain passes too far
// from the car; clean tells whether the way there is drivable.
bool car_connection(const course_search* s, const course_chain& chain, bool* clean) {
    *clean = true;
    if (!s->validate) return true;
    const float car[2] = {s->car->pos[0], s->car->pos[1]};
    float best = INFINITY, px = 0.0f, py = 0.0f, heading = 0.0f;
    for (size_t j = 0; j + 1 < chain.index.size(); j++) {
        const course_candidate& a = s->st.cand[chain.index[j]];
        const course_candidate& b = s->st.cand[chain.index[j + 1]];
        if (dist2d(a.x, a.y, b.x, b.y) < k_merge) continue;
        const float pa[2] = {a.x, a.y}, pb[2] = {b.x, b.y};
        float d;
        float t = ai_projection(pa, pb, car, &d);
        if (d < best) {
            best = d;
            px = a.x + t * (b.x - a.x);
            py = a.y + t * (b.y - a.y);
            heading = std::atan2(b.y - a.y, b.x - a.x);
        }
    }
    float radius = s->lane_width > 0.0f ? s->lane_width : RACE_DEFAULT_LANE_WIDTH;
    if (!(best <= radius)) return false;
    int32_t n = std::max((int32_t)std::ceil(best), 1);
    float z = s->car->pos[2];
    *clean = walk_ground(s, car[0], car[1], px, py, n, s->car->pos[2], s->pass == 1, heading, true, &z, n);
    return true;
}

// Chains ending at the last station after one run; the best one so far in best.
void collect_chains(course_search* s, course_chain* best) {
    const int32_t stations = s->st.count(), last = stations - 1;
    for (int32_t c = s->st.first[last]; c < s->st.first[last + 1]; c++) {
        const course_candidate& end = s->st.cand[c];
        if (!(end.cost < k_unreached) || end.start < 0) continue;
        const course_candidate& start = s->st.cand[end.start];
        double closing = 0.0;
        if (s->circuit) {
            float gap = dist2d(end.x, end.y, start.x, start.y);
            if (!(gap <= k_merge)) continue;
            closing = (double)gap * gap;
        }
        course_chain chain;
        chain.index.assign((size_t)stations, -1);
        chain.z.assign((size_t)stations, 0.0f);
        chain.penalty.assign((size_t)stations, 0.0f);
        int32_t at = c;
        for (int32_t j = last; j >= 0 && at >= 0; j--) {
            const course_candidate& k = s->st.cand[at];
            chain.index[j] = at;
            chain.z[j] = k.z;
            chain.penalty[j] = k.penalty;
            if (k.penalty > 0.0f) chain.flagged++;
            at = j > 0 ? k.back : -1;
        }
        if (chain.index[0] < 0) continue;
        bool clean = true;
        if (!car_connection(s, chain, &clean)) continue;
        chain.clean = clean;
        chain.total = end.cost + closing + (clean ? 0.0 : (double)RACE_COURSE_PENALTY);
        chain.found = true;
        if (chain.total < best->total) *best = std::move(chain);
    }
}

// One run of the chain search from the given station-0 candidate (-1: all).
void chain_run(course_search* s, int32_t only) {
    for (size_t c = 0; c < s->st.cand.size(); c++) {
        course_candidate& k = s->st.cand[c];
        k.z = s->st.base_z[c];
        k.penalty = 0.0f;
        k.cost = k_unreached;
        k.back = k.start = -1;
        k.along = 0;
    }
    for (int32_t c = 0; c < s->st.size(0); c++) {
        if (only >= 0 && c != only) continue;
        course_candidate& k = s->st.cand[c];
        k.z = s->start_z[c];
        k.penalty = s->start_penalty[c];
        k.cost = k.penalty + deviation(s, 0, k);
        k.start = c;
        k.along = 1;
    }
    for (int32_t j = 1; j < s->st.count(); j++) {
        station_from(s, j);
        for (int32_t q = s->st.first[j]; q < s->st.first[j + 1]; q++) relax_into(s, j, q);
    }
}

course_chain search_pass(course_search* s) {
    course_chain best;
    start_checks(s);
    if (s->circuit) {
        for (int32_t c = 0; c < s->st.size(0); c++) {
            chain_run(s, c);
            collect_chains(s, &best);
        }
    } else {
        chain_run(s, -1);
        collect_chains(s, &best);
    }
    return best;
}

// The winner as a polyline: merged, closed on circuits, in racing order.
bool chain_path(const course_search* s, const course_chain& chain, bool backwards, ai_path* out) {
    const int32_t stations = (int32_t)chain.index.size();
    std::vector<float> xy;
    for (int32_t j = 0; j < stations; j++) {
        const course_candidate& c = s->st.cand[chain.index[j]];
        float x = c.x, y = c.y;
        if (s->circuit && j == stations - 1) {
            x = xy[0];
            y = xy[1];
        }
        size_t n = xy.size();
        if (n >= 2 && dist2d(xy[n - 2], xy[n - 1], x, y) < k_merge) {
            // The end of the course keeps its own point.
            if (j == stations - 1 && n >= 4) {
                xy[n - 2] = x;
                xy[n - 1] = y;
            }
            continue;
        }
        xy.push_back(x);
        xy.push_back(y);
    }
    const int32_t count = (int32_t)(xy.size() / 2);
    if (count < 2 || count > AI_ROUTE_MAX_POINTS) return false;
    if (backwards)
        for (int32_t i = 0, k = count - 1; i < k; i++, k--) {
            std::swap(xy[2 * i], xy[2 * k]);
            std::swap(xy[2 * i + 1], xy[2 * k + 1]);
        }
    ai_path p = {(float*)std::malloc(xy.size() * sizeof(float)), count};
    if (!p.points) return false;
    std::memcpy(p.points, xy.data(), xy.size() * sizeof(float));
    if (!ai_drive_route_valid(&p)) {
        path_release(&p);
        return false;
    }
    path_take(out, &p);
    return true;
}

}  // namespace

namespace {

int32_t course_read(const char* tracks, const race_event* event, ai_path* out, int32_t window_mode,
                    const ai_world* world, const ai_car* car, float* lane_width, int32_t lane_trust, int32_t repair,
                    int32_t* flagged, support_memo* support) {
    if (flagged) *flagged = 0;
    if (!tracks || !event || !out) return 0;
    if (race_route_load(tracks, event, out)) return 1;
    ai_ground_scope scope;
    lane_file lf;
    if (!lane_file_read(tracks, event, &lf, true, lane_width)) return 0;
    float* progress = lf.progress.data;
    if (repair && progress_repair(&lf.roads, progress) == 0) return 0;
    const float loop = event->circuit ? race_event_course_length(event) : 0.0f;
    course_window w;
    if (!course_window_of(lf, event, window_mode, loop, &w)) return 0;

    course_search s = {};
    s.net = &lf.roads;
    s.progress = progress;
    s.world = world;
    s.sc = world ? world->sc : nullptr;
    s.car = car;
    s.validate = s.sc && car;
    s.support = support;
    s.node_length.assign((size_t)lf.roads.node_count, 0.0);
    for (int32_t node = 0; node < lf.roads.node_count; node++) {
        int32_t nx = lf.roads.next[node];
        if (nx < 0) continue;
        const float* pts = lf.roads.points;
        double ux = pts[2 * nx] - pts[2 * node], uy = pts[2 * nx + 1] - pts[2 * node + 1];
        s.node_length[(size_t)node] = std::hypot(ux, uy);
    }
    s.circuit = event->circuit != 0;
    s.lane_trust = lane_trust != 0;
    s.loop = loop;
    s.lane_width = lane_width ? *lane_width : 0.0f;
    if (!sample_stations(&lf.roads, progress, loop, w, car ? car->pos[2] : 0.0f, &s.st)) return 0;
    if (s.circuit && car && s.st.count() > 2) rotate_circuit(&s.st, car, loop);
    s.st.base_z.resize(s.st.cand.size());
    for (size_t c = 0; c < s.st.cand.size(); c++) s.st.base_z[c] = s.st.cand[c].z;
    cache_prepare(&s);

    s.pass = 1;
    course_chain winner = search_pass(&s);
    bool found = winner.found;
    if (found && s.validate && (winner.flagged > 0 || !winner.clean)) {
        course_chain first = std::move(winner);
        cache_clear(&s);
        s.pass = 2;
        s.first_chain = &first;
        course_chain second = search_pass(&s);
        s.first_chain = nullptr;
        winner = second.found && second.total < first.total ? std::move(second) : std::move(first);
    }
    std::free(s.cache);
    if (!found || !chain_path(&s, winner, w.backwards, out)) return 0;
    if (flagged) *flagged = winner.flagged;
    return 1;
}

}  // namespace

int32_t race_course_read_mode(const char* tracks, const race_event* event, ai_path* out, int32_t window_mode,
                              const ai_world* world, const ai_car* car, float* lane_width, int32_t lane_trust,
                              int32_t repair, int32_t* flagged) {
    return course_read(tracks, event, out, window_mode, world, car, lane_width, lane_trust, repair, flagged, nullptr);
}

int32_t race_course_read(const char* tracks, const race_event* event, ai_path* out, int32_t window_mode,
                         const ai_world* world, const ai_car* car, float* lane_width) {
    if (!out) return 0;
    ai_path kept = {};
    int32_t kept_flagged = 0;
    if (!world || !car) {
        if (!race_course_read_mode(tracks, event, &kept, window_mode, nullptr, nullptr, lane_width, 0, 0,
                                   &kept_flagged))
            return 0;
    } else {
        support_memo memo;
        ai_path plain = {}, trusting = {};
        int32_t plain_flagged = 0, trusting_flagged = 0;
        int32_t plain_ok =
            course_read(tracks, event, &plain, window_mode, world, car, lane_width, 0, 0, &plain_flagged, &memo);
        int32_t trusting_ok = course_read(tracks, event, &trusting, window_mode, world, car, lane_width, 1, 0,
                                          &trusting_flagged, &memo);
        bool take_plain = plain_ok && !trusting_ok;
        if (plain_ok && trusting_ok) {
            int64_t ps = race_course_reversals(&plain) + (int64_t)plain_flagged * 1000;
            int64_t ts = race_course_reversals(&trusting) + (int64_t)trusting_flagged * 1000;
            take_plain = ps < ts;
        }
        if (take_plain) {
            path_take(&kept, &plain);
            kept_flagged = plain_flagged;
        } else if (trusting_ok) {
            path_take(&kept, &trusting);
            kept_flagged = trusting_flagged;
        }
        path_release(&plain);
        path_release(&trusting);
        if (!kept.points) return 0;
        if (kept_flagged > 0) {
            ai_path repaired = {};
            int32_t repaired_flagged = 0;
            if (course_read(tracks, event, &repaired, window_mode, world, car, lane_width, 1, 1, &repaired_flagged,
                            &memo) &&
                repaired_flagged < kept_flagged) {
                path_take(&kept, &repaired);
                kept_flagged = repaired_flagged;
            }
            path_release(&repaired);
        }
    }
    if (kept_flagged > 0)
        std::printf("race course: %d/%d samples need support/collision validation\n", (int)kept_flagged,
                    (int)kept.count);
    path_take(out, &kept);
    return 1;
}

int32_t race_course_reversals(const ai_path* path) {
    if (!path || !path->points || path->count < 3) return 0;
    const float* p = path->points;
    int32_t n = 0;
    for (int32_t i = 1; i + 1 < path->count; i++) {
        float ax = p[2 * i] - p[2 * i - 2], ay = p[2 * i + 1] - p[2 * i - 1];
        float bx = p[2 * i + 2] - p[2 * i], by = p[2 * i + 3] - p[2 * i + 1];
        float la = std::hypot(ax, ay), lb = std::hypot(bx, by);
        if (la > 0.5f && lb > 0.5f && ax * bx + ay * by < -0.5f * la * lb) n++;
    }
    return n;
}

// ---- routing fallbacks ------------------------------------------------------------------------

namespace {

// A navigation graph of our own for the world's routing queries; the record
// is zero but for the graph, and everything is freed with it.
struct temp_graph {
    world* w = nullptr;
    std::vector<float> nodes;
    std::vector<int32_t> start, links;
    temp_graph() = default;
    temp_graph(const temp_graph&) = delete;
    temp_graph& operator=(const temp_graph&) = delete;
    ~temp_graph() { std::free(w); }
};

// Undirected links (a, b) become the adjacency of the graph.
bool graph_build(temp_graph* g, const float* xy, int32_t n, const std::vector<std::pair<int32_t, int32_t>>& links) {
    g->w = (world*)std::calloc(1, sizeof(world));
    if (!g->w) return false;
    g->nodes.assign(xy, xy + 2 * (size_t)n);
    g->start.assign((size_t)n + 1, 0);
    for (const auto& l : links) {
        g->start[l.first + 1]++;
        g->start[l.second + 1]++;
    }
    for (int32_t i = 0; i < n; i++) g->start[i + 1] += g->start[i];
    g->links.assign((size_t)g->start[n], 0);
    std::vector<int32_t> fill(g->start.begin(), g->start.end() - 1);
    for (const auto& l : links) {
        g->links[fill[l.first]++] = l.second;
        g->links[fill[l.second]++] = l.first;
    }
    world_city* c = &g->w->city;
    c->nav_nodes = g->nodes.data();
    c->node_count = n;
    c->adj_start = g->start.data();
    c->adj_links = g->links.data();
    c->link_count = g->start[n];
    return true;
}

// Appends a point unless it repeats the last one; false past the route limit.
bool course_append(std::vector<float>* xy, float x, float y) {
    size_t n = xy->size();
    if (n >= 2 && dist2d((*xy)[n - 2], (*xy)[n - 1], x, y) < k_merge) return true;
    if (n / 2 >= AI_ROUTE_MAX_POINTS) return false;
    xy->push_back(x);
    xy->push_back(y);
    return true;
}

// Routes from outline point to outline point over the graph; keep(from, to)
// says whether a node reached over that link joins the course.
template <class Keep>
bool route_outline(const temp_graph& g, const race_event* e, Keep keep, std::vector<float>* xy) {
    const world* w = g.w;
    const float* nodes = g.nodes.data();
    std::vector<int32_t> route(g.nodes.size() / 2 + 1);
    int32_t prev = -1;
    for (int32_t i = 0; i < e->outline_count; i++) {
        float x = e->outline[i][0], y = e->outline[i][1];
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        int32_t node = world_nav_nearest(w, x, y);
        if (node < 0 || !(dist2d(nodes[2 * node], nodes[2 * node + 1], x, y) <= k_link_max)) return false;
        if (i > 0) {
            int32_t n = world_route(w, prev, node, route.data(), (int32_t)route.size(), nullptr);
            if (n <= 0 || route[n - 1] != node) return false;
            const bool last = i == e->outline_count - 1;
            for (int32_t k = 0; k < n; k++) {
                int32_t v = route[k];
                bool always = k == 0 || (last && k == n - 1);
                if (!always && !keep(route[k - 1], v)) continue;
                if (!course_append(xy, nodes[2 * v], nodes[2 * v + 1])) return false;
            }
        }
        prev = node;
    }
    return true;
}

bool course_finish(const race_event* e, const std::vector<float>& xy, ai_path* out) {
    const int32_t n = (int32_t)(xy.size() / 2);
    if (n < 2) return false;
    ai_path p = {(float*)std::malloc(xy.size() * sizeof(float)), n};
    if (!p.points) return false;
    std::memcpy(p.points, xy.data(), xy.size() * sizeof(float));
    bool ok = ai_drive_route_valid(&p) &&
              (!e->circuit || dist2d(xy[0], xy[1], xy[2 * n - 2], xy[2 * n - 1]) <= k_merge);
    if (!ok) {
        path_release(&p);
        return false;
    }
    path_take(out, &p);
    return true;
}

}  // namespace

int32_t race_lane_topology(const char* tracks, const race_event* event, ai_path* out) {
    if (!tracks || !event || !out) return 0;
    const int32_t points = event->outline_count;
    if (points < 2 || points > WORLD_OUTLINE_MAX_POINTS) return 0;
    for (int32_t i = 0; i < points; i++)
        if (!outline_point_finite(event, i)) return 0;
    lane_file lf;
    if (!lane_file_read(tracks, event, &lf, false, nullptr)) return 0;
    const ai_roads* r = &lf.roads;
    const int32_t n = r->node_count;
    if (n < 2 || n > AI_ROUTE_MAX_POINTS) return 0;
    std::vector<uint8_t> lane_end((size_t)n);
    for (int32_t i = 0; i < n; i++) lane_end[i] = i == 0 || r->next[i - 1] != i || r->next[i] < 0;
    std::vector<std::pair<int32_t, int32_t>> links;
    const float* p = r->points;
    for (int32_t i = 1; i < n; i++)
        for (int32_t j = 0; j < i; j++) {
            float d = dist2d(p[2 * j], p[2 * j + 1], p[2 * i], p[2 * i + 1]);
            bool succession = r->next[j] == i;
            bool join = (lane_end[j] || lane_end[i]) && d <= std::max(r->half_widths[j] + r->half_widths[i], 5.0f);
            if (!succession && !join) continue;
            if (!(d <= k_link_max)) return 0;
            if ((int64_t)links.size() >= 16 * (int64_t)n) return 0;
            links.push_back({j, i});
        }
    temp_graph g;
    if (!graph_build(&g, p, n, links)) return 0;
    auto along_lane = [r](int32_t a, int32_t b) { return r->next[a] == b || r->next[b] == a; };
    std::vector<float> xy;
    if (!route_outline(g, event, along_lane, &xy)) return 0;
    return course_finish(event, xy, out) ? 1 : 0;
}

int32_t race_route_topology(const char* tracks, const race_event* event, ai_path* out) {
    if (!tracks || !event || !out) return 0;
    if (event->outline_count < 1 || event->outline_count > WORLD_OUTLINE_MAX_POINTS) return 0;
    int32_t len = 0;
    uint8_t* buf = kz_read_file(event_file(tracks, event, "Paths", ".bin").c_str(), &len);
    if (!buf) return 0;
    leaf_pair nc = {}, gc = {};
    bool ok = chunks_counted(buf, len, AI_CHUNK_PATH_NODES, &nc) == 1 &&
              chunks_counted(buf, len, AI_CHUNK_PATH_GROUPS, &gc) == 1 && nc.length % AI_PATH_NODE_SIZE == 0 &&
              gc.length % AI_PATH_GROUP_SIZE == 0;
    const int32_t n = ok ? nc.length / AI_PATH_NODE_SIZE : 0;
    const int32_t groups = ok ? gc.length / AI_PATH_GROUP_SIZE : 0;
    ok = ok && n >= 2 && n <= AI_ROUTE_MAX_POINTS && groups >= 1 && groups <= n;
    std::vector<float> xy;
    std::vector<std::pair<int32_t, int32_t>> links;
    std::vector<int32_t> member;
    for (int32_t i = 0; ok && i < n; i++) {
        const uint8_t* r = buf + nc.offset + (int64_t)i * AI_PATH_NODE_SIZE;
        float x = kz_rd_f32(r + AI_PATH_NODE_X), y = kz_rd_f32(r + AI_PATH_NODE_Y);
        ok = std::isfinite(x) && std::isfinite(y) && std::fabs(x) <= AI_PATH_COORD_LIMIT &&
             std::fabs(y) <= AI_PATH_COORD_LIMIT;
        xy.push_back(x);
        xy.push_back(y);
        for (int32_t k = 0; ok && k < AI_PATH_NODE_LINK_COUNT; k++) {
            uint16_t to = kz_rd_u16(r + AI_PATH_NODE_LINKS + 2 * k);
            if (to == AI_PATH_NO_LINK) continue;
            ok = to < n;
            links.push_back({i, (int32_t)to});
        }
    }
    if (ok) {
        member.assign((size_t)n, -1);
        for (int32_t g = 0; g < groups; g++) {
            const uint8_t* r = buf + gc.offset + (int64_t)g * AI_PATH_GROUP_SIZE;
            int32_t first = kz_rd_u16(r + AI_PATH_GROUP_FIRST), end = kz_rd_u16(r + AI_PATH_GROUP_END);
            int32_t count = kz_rd_u16(r + AI_PATH_GROUP_COUNT);
            bool sound = first < end && end <= n && count == end - first;
            for (int32_t i = first; sound && i < end; i++) {
                const uint8_t* node = buf + nc.offset + (int64_t)i * AI_PATH_NODE_SIZE;
                sound = kz_rd_u16(node + AI_PATH_NODE_GROUP) == g && member[i] < 0;
            }
            if (!sound) break;
            for (int32_t i = first; i < end; i++) {
                member[i] = g;
                if (i > first) links.push_back({i - 1, i});
            }
        }
        for (int32_t i = 0; i < n && ok; i++) ok = member[i] >= 0;
    }
    std::free(buf);
    if (!ok) return 0;
    std::vector<std::pair<int32_t, int32_t>> kept;
    for (const auto& l : links) {
        if (l.first == l.second) continue;
        float d = dist2d(xy[2 * l.first], xy[2 * l.first + 1], xy[2 * l.second], xy[2 * l.second + 1]);
        if (d <= k_link_max) kept.push_back(l);
    }
    temp_graph g;
    if (!graph_build(&g, xy.data(), n, kept)) return 0;
    std::vector<float> course;
    if (!route_outline(g, event, [](int32_t, int32_t) { return true; }, &course)) return 0;
    return course_finish(event, course, out) ? 1 : 0;
}

int32_t ai_race_course(const char* tracks, const race_event* event, ai_path* out) {
    if (!tracks || !event || !out) return 0;
    if (race_course_read(tracks, event, out, 0, nullptr, nullptr, nullptr)) return 1;
    if (event->circuit ? race_lane_topology(tracks, event, out)
                       : race_course_read(tracks, event, out, 1, nullptr, nullptr, nullptr))
        return 1;
    if (event->outline_count >= 2 && event->outline_count <= WORLD_OUTLINE_MAX_POINTS &&
        race_route_topology(tracks, event, out))
        return 1;
    return 0;
}

// ---- course queries -----------------------------------------------------------------------------

namespace {

// The course segment nearest to the car (the first of equal distances).
int32_t nearest_segment(const ai_path* course, const ai_car* car, float* fraction) {
    if (!course || !course->points || course->count < 2 || !car) return -1;
    const float p[2] = {car->pos[0], car->pos[1]};
    int32_t best = -1;
    float best_d = INFINITY;
    for (int32_t i = 0; i + 1 < course->count; i++) {
        float d;
        float t = ai_projection(course->points + 2 * i, course->points + 2 * i + 2, p, &d);
        if (best < 0 || d < best_d) {
            best = i;
            best_d = d;
            *fraction = t;
        }
    }
    return best;
}

}  // namespace

float ai_course_heading(const ai_path* course, const ai_car* car) {
    float t = 0.0f;
    int32_t i = nearest_segment(course, car, &t);
    if (i < 0) return 0.0f;
    const float* a = course->points + 2 * i;
    return std::atan2(a[3] - a[1], a[2] - a[0]);
}

float ai_course_lateral(const ai_path* course, const ai_car* car) {
    float t = 0.0f;
    int32_t i = nearest_segment(course, car, &t);
    if (i < 0) return 0.0f;
    const float* a = course->points + 2 * i;
    float h = std::atan2(a[3] - a[1], a[2] - a[0]);
    float px = a[0] + t * (a[2] - a[0]), py = a[1] + t * (a[3] - a[1]);
    return (car->pos[1] - py) * std::cos(h) - (car->pos[0] - px) * std::sin(h);
}

// The city model: race events from the route outlines and the global
// bundle, the navigation graph from the route points, its welding into the
// routing adjacency, the race corridor, and the city part's load.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <strings.h>

#include "data/kz_bytes.h"
#include "data/resource.h"
#include "platform/platform_fs.h"
#include "world/world.h"
#include "world/world_internal.h"

// ---- city model and navigation graph -------------------------------------------------------

static const char* const RACE_MODE_NAMES[7] = {"Unknown", "Circuit", "Sprint", "Drag", "Drift", "Short Circuit", "KZC"};

// The range check covers both ends, so a mode of -1 or 7 gives "Unknown" and callers can print the
// result without a null test.
const char* world_race_mode_name(int32_t mode) { return mode >= 0 && mode <= 6 ? RACE_MODE_NAMES[mode] : "Unknown"; }

static std::string route_file(const char* tracks, const char* reg, int32_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "/Paths%04d.bin", (int)number);
    return route_folder(tracks, reg) + name;
}

// The route numbers a region's folder offers: Paths<n>.bin for n in
// 4000..7999, names in any ASCII case as the case-forgiving open finds them.
// Listing the folder once spares 4000 failed opens per region and pass.
static std::vector<int32_t> route_numbers(const char* tracks, const char* reg) {
    // One slot per route number. Marking slots rather than collecting names merges entries that
    // differ only in case and gives an ascending result whatever order the folder lists them in.
    std::vector<uint8_t> present(WORLD_ROUTE_LAST - WORLD_ROUTE_FIRST + 1, 0);
    pfs_dir* d = pfs_dir_open(route_folder(tracks, reg).c_str());
    for (const char* e; d && (e = pfs_dir_next(d));) {
        // 13 is the length of "paths", four digits and ".bin". Testing it first keeps the reads at
        // e + 5 to e + 12 inside the name.
        if (std::strlen(e) != 13 || strncasecmp(e, "paths", 5) != 0 || strcasecmp(e + 9, ".bin") != 0) continue;
        int32_t n = 0;
        bool digits = true;
        for (int k = 5; k < 9; k++) {
            digits = digits && e[k] >= '0' && e[k] <= '9';
            n = n * 10 + (e[k] - '0');
        }
        // The range test also guards the index: a well-formed name such as Paths0012.bin has no
        // slot in the table.
        if (digits && n >= WORLD_ROUTE_FIRST && n <= WORLD_ROUTE_LAST) present[n - WORLD_ROUTE_FIRST] = 1;
    }
    pfs_dir_close(d);
    std::vector<int32_t> out;
    // Ascending order matters to the callers: world_load_events stops at the first file it can
    // read, and world_load_nav numbers its nodes in this order.
    for (int32_t n = WORLD_ROUTE_FIRST; n <= WORLD_ROUTE_LAST; n++)
        if (present[n - WORLD_ROUTE_FIRST]) out.push_back(n);
    return out;
}

// Appends to the events already held and returns how many it added. It never resets event_count,
// so world_load_events clears it once and then calls this for region after region.
int32_t world_read_outlines(world* w, const uint8_t* data, int32_t size, const char* reg) {
    if (!w || !data || size <= 0) return 0;
    world_city* c = &w->city;
    leaf_pair leaves[WORLD_OUTLINE_LEAVES];
    int32_t nl = leaves_of(data, 0, size, WORLD_CHUNK_OUTLINES, leaves, WORLD_OUTLINE_LEAVES);
    int32_t added = 0;
    for (int32_t l = 0; l < nl; l++) {
        if (leaves[l].length < WORLD_OUTLINE_SIZE) continue;
        int32_t records = leaves[l].length / WORLD_OUTLINE_SIZE;
        // Trailing bytes that don't fill a whole record are ignored by the division above. Once
        // WORLD_MAX_EVENTS is reached, further records are dropped without an error.
        for (int32_t k = 0; k < records && c->event_count < WORLD_MAX_EVENTS; k++) {
            const uint8_t* r = data + leaves[l].offset + (int64_t)k * WORLD_OUTLINE_SIZE;
            int32_t id = kz_rd_u16(r + WORLD_OUTLINE_ID), points = r[WORLD_OUTLINE_COUNT];
            // Rejected records are skipped before a slot is taken, so the events array has no
            // gaps.
            if (points < WORLD_OUTLINE_MIN_POINTS || points > WORLD_OUTLINE_MAX_POINTS || id < WORLD_ROUTE_FIRST)
                continue;
            race_event* e = &c->events[c->event_count++];
            // Zeroing also sets node0 and node1 to 0, an empty node range, which is what an event
            // keeps if world_load_nav reads no route file for it.
            std::memset(e, 0, sizeof *e);
            e->id = id;
            std::snprintf(e->reg, sizeof e->reg, "%s", reg ? reg : "");
            e->circuit = r[WORLD_OUTLINE_CIRCUIT];
            e->outline_count = points;
            e->length = r[WORLD_OUTLINE_LENGTH];
            e->record_offset = (int32_t)(leaves[l].offset + (int64_t)k * WORLD_OUTLINE_SIZE);
            // The box starts inside out, as min X, max X, min Y, max Y, so the first point sets
            // all four sides.
            e->box[0] = e->box[2] = 1e30f;
            e->box[1] = e->box[3] = -1e30f;
            // Every point slot of the record is copied, but only the first outline_count points
            // widen the box; the slots after them must not stretch it.
            for (int32_t p = 0; p < WORLD_OUTLINE_MAX_POINTS; p++) {
                e->outline[p][0] = kz_rd_f32(r + WORLD_OUTLINE_POINTS + 8 * p);
                e->outline[p][1] = kz_rd_f32(r + WORLD_OUTLINE_POINTS + 8 * p + 4);
                if (p >= points) continue;
                e->box[0] = std::min(e->box[0], e->outline[p][0]);
                e->box[1] = std::max(e->box[1], e->outline[p][0]);
                e->box[2] = std::min(e->box[2], e->outline[p][1]);
                e->box[3] = std::max(e->box[3], e->outline[p][1]);
            }
            added++;
        }
    }
    return added;
}

// The order of the tests is the priority when several flags are set: 0x2001 gives RACE_KZC, and
// 0x9 gives RACE_DRIFT rather than RACE_CIRCUIT. The selector matters only for drift, where the
// value 1 picks variant 1.
static int32_t event_mode_of(uint32_t flags, uint32_t selector, int32_t* drift_variant) {
    *drift_variant = 0;
    if (flags & 0x2000) return RACE_KZC;
    if (flags & 0x800) return RACE_SHORT_CIRCUIT;
    if (flags & 0x8) {
        *drift_variant = selector == 1 ? 1 : 0;
        return RACE_DRIFT;
    }
    if (flags & 0x2) return RACE_DRAG;
    if (flags & 0x1) return RACE_CIRCUIT;
    if (flags & 0x4) return RACE_SPRINT;
    return RACE_UNKNOWN;
}

// Takes the first acceptable record with this id, fills out and returns 1. On 0, out is left
// untouched, so world_load_events clears the info beforehand. A return of 1 can still carry
// RACE_UNKNOWN when none of the known mode flags is set.
int kz_event_info(const uint8_t* bundle, int32_t size, int32_t event_id, event_info* out) {
    if (!bundle || size <= 0 || !out) return 0;
    leaf_pair leaves[WORLD_EVENT_INFO_LEAVES];
    int32_t nl = leaves_of(bundle, 0, size, WORLD_CHUNK_EVENT_INFO, leaves, WORLD_EVENT_INFO_LEAVES);
    for (int32_t l = 0; l < nl; l++) {
        // A leaf that isn't a whole number of records is skipped entirely, unlike the outline
        // leaves, where only the incomplete tail is lost.
        if (leaves[l].length % WORLD_EVENT_INFO_SIZE != 0) continue;
        for (int32_t k = 0; k < leaves[l].length / WORLD_EVENT_INFO_SIZE; k++) {
            const uint8_t* r = bundle + leaves[l].offset + (int64_t)k * WORLD_EVENT_INFO_SIZE;
            if (kz_rd_u32(r + WORLD_EVENT_INFO_ID) != (uint32_t)event_id) continue;
            // The 64 name bytes are later used as a C string, so a terminator must lie within
            // them. A record failing this or the value check doesn't end the search; a later one
            // with the same id can still match.
            if (!std::memchr(r + WORLD_EVENT_INFO_NAME, 0, 64)) continue;
            uint32_t value = kz_rd_u32(r + WORLD_EVENT_INFO_VALUE);
            if (value > WORLD_EVENT_INFO_MAX_VALUE) continue;
            event_info e = {};
            std::memcpy(e.name, r + WORLD_EVENT_INFO_NAME, 64);
            e.flags = kz_rd_u32(r + WORLD_EVENT_INFO_FLAGS);
            e.value = value;
            e.mode = event_mode_of(e.flags, kz_rd_u32(r + WORLD_EVENT_INFO_SELECTOR), &e.drift_variant);
            *out = e;
            return 1;
        }
    }
    return 0;
}

namespace {
// The single route-point chunk of an event's own route file, read once.
struct route_chunk {
    // Set before the file is opened, so a missing or unreadable file is tried once and not again
    // for each comparison.
    bool read = false;
    // True only when the file held exactly one route-point leaf. With none or several, the event
    // neither takes nor lends a mode.
    bool single = false;
    std::vector<uint8_t> bytes;
};
}  // namespace

// Fills the cache on first use and returns it; the reference stays valid as long as the caller's
// cache entry does.
static const route_chunk& event_route_chunk(const char* tracks, const race_event* e, route_chunk* cache) {
    if (cache->read) return *cache;
    cache->read = true;
    char name[32];
    std::snprintf(name, sizeof name, "/Paths%d.bin", (int)e->id);
    int32_t len = 0;
    uint8_t* b = kz_read_file((route_folder(tracks, e->reg) + name).c_str(), &len);
    if (!b) return *cache;
    // Room for two leaves is enough to tell a single leaf from several.
    leaf_pair leaves[2];
    if (leaves_of(b, 0, len, WORLD_CHUNK_ROUTE_POINTS, leaves, 2) == 1) {
        cache->single = true;
        // The leaf is copied because the file buffer is freed just below, while the cache lives
        // through the whole of inherit_modes.
        cache->bytes.assign(b + leaves[0].offset, b + leaves[0].offset + leaves[0].length);
    }
    std::free(b);
    return *cache;
}

// Events the global bundle leaves Unknown take the mode of the classified
// events of their region that drive the very same route points, when those
// agree. Returns how many did.
static int32_t inherit_modes(world* w, const char* tracks, const std::vector<uint8_t>& looked_up) {
    world_city* c = &w->city;
    // Indexed like the events array. Entries fill on demand, so the route files are read only if
    // some event is still Unknown.
    std::vector<route_chunk> chunks(c->event_count);
    int32_t taken = 0;
    for (int32_t i = 0; i < c->event_count; i++) {
        race_event* e = &c->events[i];
        if (e->info.mode != RACE_UNKNOWN) continue;
        const route_chunk& mine = event_route_chunk(tracks, e, &chunks[i]);
        if (!mine.single) continue;
        int32_t last = -1;
        bool conflict = false;
        for (int32_t k = 0; k < c->event_count && !conflict; k++) {
            const race_event* o = &c->events[k];
            // Donors are chosen by looked_up, not by their current mode, because this loop writes
            // modes as it goes. An inherited mode therefore never becomes the source for another
            // event, and the result doesn't depend on event order.
            if (!looked_up[k] || std::strcmp(o->reg, e->reg) != 0) continue;
            const route_chunk& theirs = event_route_chunk(tracks, o, &chunks[k]);
            if (!theirs.single || theirs.bytes != mine.bytes) continue;
            if (last >= 0) {
                const event_info& prev = c->events[last].info;
                // Comparing with the previous match alone is enough: if every neighbouring pair of
                // matches agrees, all of them agree.
                conflict = prev.mode != o->info.mode || prev.drift_variant != o->info.drift_variant;
            }
            last = k;
        }
        if (last < 0 || conflict) continue;
        // Flags, value and drift variant come from the last match along with the mode. Only the
        // name is replaced, for example by "Sprint route variant 4123", so the event isn't shown
        // under another race's name.
        e->info = c->events[last].info;
        std::snprintf(e->info.name, sizeof e->info.name, "%s route variant %d", world_race_mode_name(e->info.mode),
                      (int)e->id);
        taken++;
    }
    return taken;
}

// Rebuilds the event list from nothing and returns its size. Run it before world_load_nav, which
// looks the events up by id to record their node ranges; loading the events again clears those
// ranges.
int32_t world_load_events(world* w, const char* tracks) {
    if (!w) return 0;
    world_city* c = &w->city;
    c->event_count = 0;
    c->mode = 0;
    c->mode_event = -1;
    if (!tracks) return 0;
    const neighborhood* nb = &w->neighborhood;
    for (int32_t r = 0; r < nb->region_count && r < WORLD_MAX_REGIONS; r++) {
        char name[WORLD_REGION_NAME];
        std::snprintf(name, sizeof name, "%s", nb->rgn[r].name);
        const char* reg = region_short(name);
        for (int32_t n : route_numbers(tracks, reg)) {
            int32_t len = 0;
            uint8_t* b = kz_read_file(route_file(tracks, reg, n).c_str(), &len);
            if (!b) continue;
            world_read_outlines(w, b, len, reg);
            std::free(b);
            // The first file that can be read supplies the region's outlines; higher numbers are
            // tried only while reads fail.
            break;
        }
    }
    int32_t glen = 0;
    uint8_t* global = kz_read_file((std::string(tracks) + "/../GLOBAL/GLOBALB.BUN").c_str(), &glen);
    // Sized after the outlines are in, so it matches the event indices used here and in
    // inherit_modes.
    std::vector<uint8_t> looked_up(c->event_count, 0);
    int32_t classified = 0;
    for (int32_t i = 0; i < c->event_count; i++) {
        race_event* e = &c->events[i];
        std::memset(&e->info, 0, sizeof e->info);
        if (global && glen >= 8) kz_event_info(global, glen, e->id, &e->info);
        looked_up[i] = e->info.mode != RACE_UNKNOWN;
        classified += looked_up[i];
    }
    // Without the bundle no event has a mode, so there would be nothing to inherit.
    if (global) classified += inherit_modes(w, tracks, looked_up);
    std::free(global);
    std::printf("race events: %d outlines, %d source-classified modes\n", (int)c->event_count, (int)classified);
    return c->event_count;
}

// Growable node and edge arrays hold a capacity implied by their count: 4096
// entries, doubled each time the count reaches a power of two beyond that.
static const int64_t NAV_FIRST_CAPACITY = 4096;

// Makes room for one more entry at index count. With count 4096 the implied capacity is full and
// the block grows to 8192; at 4097 the loop already yields 8192 and nothing happens until 8192.
// This works only if count rises one at a time and is never reset without freeing the block.
static bool nav_reserve(void** data, int32_t count, size_t entry) {
    int64_t cap = NAV_FIRST_CAPACITY;
    while (cap < count) cap *= 2;
    if (*data && count < cap) return true;
    if (count >= INT32_MAX / 2) return false;
    int64_t want = *data ? cap * 2 : cap;
    void* grown = std::realloc(*data, (size_t)want * entry);
    // A failed realloc leaves the old block valid and *data unchanged, so the entries read so far
    // survive.
    if (!grown) return false;
    *data = grown;
    return true;
}

// Adds a node and widens the extent, which world_load_nav must first have set inside out. On
// failure neither the count nor the extent changes.
static bool nav_add_node(world_city* c, float x, float y) {
    if (!nav_reserve((void**)&c->nav_nodes, c->node_count, 2 * sizeof(float))) return false;
    c->nav_nodes[2 * c->node_count] = x;
    c->nav_nodes[2 * c->node_count + 1] = y;
    c->node_count++;
    c->extent[0] = std::min(c->extent[0], x);
    c->extent[1] = std::max(c->extent[1], x);
    c->extent[2] = std::min(c->extent[2], y);
    c->extent[3] = std::max(c->extent[3], y);
    return true;
}

static bool nav_add_edge(world_city* c, int32_t a, int32_t b) {
    if (!nav_reserve((void**)&c->edges, c->edge_count, 2 * sizeof(int32_t))) return false;
    c->edges[2 * c->edge_count] = a;
    c->edges[2 * c->edge_count + 1] = b;
    c->edge_count++;
    return true;
}

// NaN fails both comparisons and is rejected along with out-of-range values. weld_cell relies on
// this when it converts a coordinate to an integer cell.
static bool route_coord_ok(float v) { return v >= -WORLD_ROUTE_COORD_LIMIT && v <= WORLD_ROUTE_COORD_LIMIT; }

// Appends one file's points to the graph and returns the number of nodes added, or -1 when an
// array can't grow. Nodes and edges added before the failure stay in place.
int32_t world_read_route_points(world* w, const uint8_t* data, int32_t size) {
    if (!w || !data || size <= 0) return 0;
    world_city* c = &w->city;
    leaf_pair leaves[WORLD_ROUTE_POINT_LEAVES];
    int32_t nl = leaves_of(data, 0, size, WORLD_CHUNK_ROUTE_POINTS, leaves, WORLD_ROUTE_POINT_LEAVES);
    int32_t first = c->node_count;
    for (int32_t l = 0; l < nl; l++) {
        if (leaves[l].length <= 23) continue;
        // The chain restarts with each leaf, so points of different leaves get no edge here; only
        // welding can connect them.
        int32_t records = leaves[l].length / WORLD_ROUTE_POINT_SIZE, prev = -1;
        for (int32_t k = 0; k < records; k++) {
            const uint8_t* r = data + leaves[l].offset + (int64_t)k * WORLD_ROUTE_POINT_SIZE;
            float x = kz_rd_f32(r), y = kz_rd_f32(r + 4);
            if (!route_coord_ok(x) || !route_coord_ok(y)) {
                prev = -1;  // a bad record breaks the chain
                continue;
            }
            if (!nav_add_node(c, x, y)) return -1;
            int32_t node = c->node_count - 1;
            if (prev >= 0) {
                float dx = x - c->nav_nodes[2 * prev], dy = y - c->nav_nodes[2 * prev + 1];
                // Consecutive points further apart than WORLD_ROUTE_JOIN get no edge, but the new
                // point still becomes the start of the next link. Squares are compared to avoid a
                // root.
                if (dx * dx + dy * dy <= WORLD_ROUTE_JOIN * WORLD_ROUTE_JOIN && !nav_add_edge(c, prev, node)) return -1;
            }
            prev = node;
        }
    }
    return c->node_count - first;
}

// Releases the graph and everything indexed by its nodes, but leaves events and barriers alone.
// The pointers are nulled so a second call does no harm, and the counts must go to zero because
// nav_reserve derives the capacity from them.
static void nav_free_graph(world_city* c) {
    world_district_grid_free(c);
    std::free(c->node_district);
    std::free(c->nav_nodes);
    std::free(c->edges);
    std::free(c->adj_start);
    std::free(c->adj_links);
    std::free(c->node_event);
    std::free(c->corridor_mask);
    c->node_district = nullptr;
    c->nav_nodes = nullptr;
    c->edges = nullptr;
    c->adj_start = nullptr;
    c->adj_links = nullptr;
    c->node_event = nullptr;
    c->corridor_mask = nullptr;
    c->node_count = c->edge_count = c->link_count = 0;
}

// Node events and the open corridor over the nodes read.
static void nav_node_tables(world_city* c) {
    // At least one entry is requested, since malloc(0) may return null and would look like a
    // failure on an empty graph.
    int32_t n = std::max(c->node_count, 1);
    c->node_event = (int32_t*)std::malloc((size_t)n * sizeof(int32_t));
    c->corridor_mask = (uint8_t*)std::malloc((size_t)n);
    // Both tables exist or neither does, so testing corridor_mask is enough in world_set_mode.
    if (!c->node_event || !c->corridor_mask) {
        std::free(c->node_event);
        std::free(c->corridor_mask);
        c->node_event = nullptr;
        c->corridor_mask = nullptr;
        return;
    }
    for (int32_t i = 0; i < c->node_count; i++) c->node_event[i] = -1;
    // 1 means open: until a race is chosen, the whole city is passable.
    std::memset(c->corridor_mask, 1, (size_t)c->node_count);
    for (int32_t e = 0; e < c->event_count; e++)
        for (int32_t i = std::max(c->events[e].node0, 0); i < std::min(c->events[e].node1, c->node_count); i++)
            c->node_event[i] = e;
}

// Replaces any earlier graph with the points of all route files and returns the node count. It
// leaves the adjacency empty, so world_city_link has to run before routing or world_set_mode can
// use the new graph.
int32_t world_load_nav(world* w, const char* tracks) {
    if (!w) return 0;
    world_city* c = &w->city;
    nav_free_graph(c);
    c->extent[0] = c->extent[2] = 1e30f;
    c->extent[1] = c->extent[3] = -1e30f;
    // The first blocks must hold exactly NAV_FIRST_CAPACITY entries, because nav_reserve assumes
    // that size for a non-null array with a small count.
    c->nav_nodes = (float*)std::malloc((size_t)NAV_FIRST_CAPACITY * 2 * sizeof(float));
    c->edges = (int32_t*)std::malloc((size_t)NAV_FIRST_CAPACITY * 2 * sizeof(int32_t));
    const neighborhood* nb = &w->neighborhood;
    bool full = !c->nav_nodes || !c->edges;
    for (int32_t r = 0; tracks && !full && r < nb->region_count && r < WORLD_MAX_REGIONS; r++) {
        char name[WORLD_REGION_NAME];
        std::snprintf(name, sizeof name, "%s", nb->rgn[r].name);
        const char* reg = region_short(name);
        for (int32_t n : route_numbers(tracks, reg)) {
            int32_t len = 0;
            uint8_t* b = kz_read_file(route_file(tracks, reg, n).c_str(), &len);
            if (!b) continue;
            race_event* owner = nullptr;
            for (int32_t e = 0; e < c->event_count && !owner; e++)
                if (c->events[e].id == n) owner = &c->events[e];
            // The file's nodes are appended in one run, so the half-open range node0 to node1
            // describes them. A file with no matching event still adds its nodes; they just belong
            // to no event.
            if (owner) owner->node0 = c->node_count;
            full = world_read_route_points(w, b, len) < 0;  // what was read so far stays
            if (owner) owner->node1 = c->node_count;
            std::free(b);
            if (full) break;
        }
    }
    nav_node_tables(c);
    std::printf("nav graph: %d nodes, %d edges from TRACKS/ROUTES*/Paths*.bin (chunk 0x34148)\n", (int)c->node_count,
                (int)c->edge_count);
    if (c->node_count > 0)
        std::printf("  extent X[%.0f..%.0f] Y[%.0f..%.0f]\n", c->extent[0], c->extent[1], c->extent[2], c->extent[3]);
    return c->node_count;
}

// Welding bounds for hostile route files (a real city welds a few nodes per
// node): the edge list stops growing at this many edges, and the search for
// weld partners stops after this many candidates per node on average.
static const int64_t WELD_MAX_EDGES = 1 << 24;
static const int64_t WELD_CANDIDATES_PER_NODE = 1024;

// The products wrap as unsigned numbers, which is well defined. Distant cells can land in the same
// bucket, so a bucket match only proposes a partner and weld_nodes must still measure the
// distance.
static uint32_t weld_bucket(int32_t cx, int32_t cy, uint32_t buckets) {
    return ((uint32_t)cx * 73856093u ^ (uint32_t)cy * 19349663u) % buckets;
}

// floor(v / 5) as a signed cell (route coordinates keep it far inside the
// int range); the hash takes it unsigned from there.
static int32_t weld_cell(float v) { return (int32_t)std::floor(v / WORLD_WELD_DISTANCE); }

// Appends an edge (j, m) for every node m > j within 5 m of node j, j
// ascending, the partners found through a hash of 5 m cells.
static void weld_nodes(const world_city* c, std::vector<int32_t>* list) {
    int32_t n = c->node_count;
    uint32_t buckets = (uint32_t)(2 * (int64_t)n + 7);
    // Each bucket is a linked list made of node indices: head holds the first node, next the
    // following one, and -1 ends the chain.
    std::vector<int32_t> head(buckets, -1), next(n, -1);
    for (int32_t i = 0; i < n; i++) {
        uint32_t b = weld_bucket(weld_cell(c->nav_nodes[2 * i]), weld_cell(c->nav_nodes[2 * i + 1]), buckets);
        next[i] = head[b];  // newest first
        head[b] = i;
    }
    int64_t budget = WELD_CANDIDATES_PER_NODE * (int64_t)n + (1 << 26);
    const float reach = WORLD_WELD_DISTANCE * WORLD_WELD_DISTANCE;
    for (int32_t j = 0; j < n; j++) {
        float x = c->nav_nodes[2 * j], y = c->nav_nodes[2 * j + 1];
        int32_t cx = weld_cell(x), cy = weld_cell(y);
        // Cells are as wide as the weld distance, so a partner is at most one cell away on each
        // axis. With 5 m cells, x = 4.9 lies in cell 0 and x = 9.8 in cell 1.
        uint32_t seen[9];
        int visited = 0;
        for (int dx = -1; dx <= 1; dx++)
            for (int dy = -1; dy <= 1; dy++) {
                uint32_t b = weld_bucket(cx + dx, cy + dy, buckets);
                // Two of the nine cells can share a bucket: walk it once.
                if (std::find(seen, seen + visited, b) != seen + visited) continue;
                seen[visited++] = b;
                // Chains run from high to low index, so the walk can stop at the first m not above
                // j. In a chain 7, 4, 2 node 4 looks only at 7, and each pair is found once. The
                // -1 at the end stops the loop too.
                for (int32_t m = head[b]; m > j; m = next[m]) {
                    // The budget counts every candidate examined, not just the welds. When either
                    // bound is hit the function returns with the welds found so far, and later
                    // nodes stay unwelded. The list holds two entries per edge, hence the factor
                    // 2.
                    if (--budget < 0 || (int64_t)list->size() >= 2 * WELD_MAX_EDGES) return;
                    float ex = c->nav_nodes[2 * m] - x, ey = c->nav_nodes[2 * m + 1] - y;
                    if (ex * ex + ey * ey > reach) continue;
                    list->push_back(j);
                    list->push_back(m);
                }
            }
    }
}

// Both directions of every edge, in edge order, as running offsets.
static bool build_adjacency(world_city* c, const std::vector<int32_t>& list) {
    int32_t n = c->node_count;
    int64_t links = (int64_t)list.size();
    // For 3 nodes and the edges (0,1) and (1,2), the counts stored one place up become the offsets
    // 0, 1, 3, 4, and the links are 1, 0, 2, 1. Node 1 owns links 1 and 2. Every index in the list
    // must already be a valid node.
    c->adj_start = (int32_t*)std::calloc((size_t)n + 1, sizeof(int32_t));
    c->adj_links = (int32_t*)std::malloc((size_t)std::max<int64_t>(links, 1) * sizeof(int32_t));
    if (!c->adj_start || !c->adj_links) {
        std::free(c->adj_start);
        std::free(c->adj_links);
        c->adj_start = nullptr;
        c->adj_links = nullptr;
        return false;
    }
    for (int32_t v : list) c->adj_start[v + 1]++;
    for (int32_t i = 0; i < n; i++) c->adj_start[i + 1] += c->adj_start[i];
    // A copy of the offsets serves as write positions, so adj_start itself keeps the start of each
    // node's links.
    std::vector<int32_t> fill(c->adj_start, c->adj_start + n);
    for (size_t e = 0; e + 1 < list.size(); e += 2) {
        int32_t a = list[e], b = list[e + 1];
        c->adj_links[fill[a]++] = b;
        c->adj_links[fill[b]++] = a;
    }
    c->link_count = (int32_t)links;
    return true;
}

// Builds the adjacency from the route edges followed by the welds, and may be called again because
// it drops the old one first. The welds go only into the adjacency, not into c->edges. A route
// edge short enough to weld appears in both sets, so its nodes list each other twice.
int32_t world_city_link(world* w) {
    if (!w) return 0;
    world_city* c = &w->city;
    std::free(c->adj_start);
    std::free(c->adj_links);
    c->adj_start = nullptr;
    c->adj_links = nullptr;
    c->link_count = 0;
    std::vector<int32_t> list;
    int64_t edges = 0;
    if (c->nav_nodes) {
        list.reserve(2 * (size_t)std::min<int64_t>(2 * (int64_t)c->edge_count + 64, WELD_MAX_EDGES));
        for (int32_t e = 0; e < c->edge_count && c->edges; e++) {
            int32_t a = c->edges[2 * e], b = c->edges[2 * e + 1];
            if (a < 0 || b < 0 || a >= c->node_count || b >= c->node_count) continue;
            list.push_back(a);
            list.push_back(b);
        }
        weld_nodes(c, &list);
        edges = (int64_t)list.size() / 2;
        if (!build_adjacency(c, list)) edges = 0;
    }
    std::printf("routing graph: %d nodes, %d directed links (%d edges after welding)\n", (int)c->node_count,
                (int)c->link_count, (int)edges);
    return c->link_count;
}

static bool nodes_within(const world_city* c, int32_t a, int32_t b, float limit2) {
    float dx = c->nav_nodes[2 * b] - c->nav_nodes[2 * a], dy = c->nav_nodes[2 * b + 1] - c->nav_nodes[2 * a + 1];
    return dx * dx + dy * dy <= limit2;
}

// Grows the corridor over the welds onto the nodes that share its roads.
static void corridor_grow(world_city* c) {
    // The test is on a link's length, not its origin, so short route links are followed as well as
    // welds. Longer links are left for corridor_barriers to close.
    const float reach = WORLD_WELD_DISTANCE * WORLD_WELD_DISTANCE;
    // Nodes are scanned in ascending order, so one added in this pass is itself expanded in the
    // same pass if its index is higher. Further passes are needed only for growth towards lower
    // indices, and eight is the limit.
    for (int pass = 0; pass < 8; pass++) {
        bool added = false;
        for (int32_t i = 0; i < c->node_count; i++) {
            if (!c->corridor_mask[i]) continue;
            for (int32_t k = c->adj_start[i]; k < c->adj_start[i + 1]; k++) {
                int32_t o = c->adj_links[k];
                if (c->corridor_mask[o] || !nodes_within(c, i, o, reach)) continue;
                c->corridor_mask[o] = 1;
                added = true;
            }
        }
        if (!added) break;
    }
}

// A barrier on every way out of the corridor, none within 9 m of another.
// The barriers placed so far sit in 9 m cells, so only the 3 x 3 cells
// around a candidate are searched.
static void corridor_barriers(world_city* c) {
    std::unordered_map<uint64_t, std::vector<int32_t>> cells;
    // floor rather than truncation, so that -1 m falls in cell -1 and cell 0 isn't twice as wide
    // as the others.
    auto cell_of9 = [](float v) { return (int32_t)std::floor(v / 9.0f); };
    // The cast of y to unsigned stops a negative value from spreading its sign over the x half of
    // the key.
    auto key = [](int32_t x, int32_t y) { return (uint64_t)(uint32_t)x << 32 | (uint32_t)y; };
    for (int32_t i = 0; i < c->node_count; i++) {
        if (!c->corridor_mask[i]) continue;
        for (int32_t k = c->adj_start[i]; k < c->adj_start[i + 1]; k++) {
            int32_t o = c->adj_links[k];
            if (c->corridor_mask[o]) continue;
            // Counted before the checks below, so the total includes exits that get no barrier
            // because they are too short, too crowded or past the limit.
            c->masked_links++;
            float ix = c->nav_nodes[2 * i], iy = c->nav_nodes[2 * i + 1];
            float ox = c->nav_nodes[2 * o], oy = c->nav_nodes[2 * o + 1];
            float dx = ox - ix, dy = oy - iy, d = std::sqrt(dx * dx + dy * dy);
            // Written as a negation so that NaN is skipped too. It also keeps the division by d
            // further down away from zero.
            if (!(d >= 0.001f) || c->barrier_count >= WORLD_MAX_BARRIERS) continue;
            float mx = (ix + ox) * 0.5f, my = (iy + oy) * 0.5f;
            int32_t cx = cell_of9(mx), cy = cell_of9(my);
            bool crowded = false;
            for (int32_t gx = cx - 1; gx <= cx + 1 && !crowded; gx++)
                for (int32_t gy = cy - 1; gy <= cy + 1 && !crowded; gy++) {
                    auto it = cells.find(key(gx, gy));
                    if (it == cells.end()) continue;
                    for (int32_t b : it->second) {
                        float bx = c->barriers[b].x - mx, by = c->barriers[b].y - my;
                        // 81 is 9 squared; a barrier exactly 9 m away is still allowed.
                        if (bx * bx + by * by < 81.0f) crowded = true;
                    }
                }
            if (crowded) continue;
            // Stored before the count is raised, so the index is that of the barrier written on
            // the next line.
            cells[key(cx, cy)].push_back(c->barrier_count);
            // The barrier sits halfway along the link, with a unit direction pointing from the
            // inside node i to the outside node o.
            c->barriers[c->barrier_count++] = {mx, my, dx / d, dy / d, i, o};
        }
    }
}

// Mode 1 with a valid event row closes the city down to that event's corridor; any other
// combination reopens everything. Returns the number of barriers. The graph must be linked first:
// without mask or adjacency only the barrier counters are reset.
int32_t world_set_mode(world* w, int32_t mode, int32_t row) {
    if (!w) return 0;
    world_city* c = &w->city;
    c->barrier_count = 0;
    c->masked_links = 0;
    if (!c->corridor_mask || !c->adj_start || !c->adj_links) return 0;
    int32_t n = c->node_count;
    if (mode != 1 || row < 0 || row >= c->event_count) {
        c->mode = 0;
        c->mode_event = -1;
        std::memset(c->corridor_mask, 1, (size_t)n);
        return 0;
    }
    const race_event* e = &c->events[row];
    c->mode = 1;
    c->mode_event = row;
    std::memset(c->corridor_mask, 0, (size_t)n);
    // The event's own nodes seed the corridor, and growth must come before the barriers so that
    // nodes sharing the road aren't walled off.
    for (int32_t i = std::max(e->node0, 0); i < std::min(e->node1, n); i++) c->corridor_mask[i] = 1;
    corridor_grow(c);
    corridor_barriers(c);
    // The outline length is printed in hundreds of metres: 23 shows as ~2300 m. The corridor
    // figure is the event's own node range, without the nodes added by growth.
    std::printf("race event %d (%s, %s, ~%d00 m): corridor nodes %d, barriers %d, directed links masked %d\n",
                (int)e->id, e->reg, world_race_mode_name(e->info.mode), (int)e->length, (int)(e->node1 - e->node0),
                (int)c->barrier_count, (int)c->masked_links);
    return c->barrier_count;
}

// The graph is freed before the struct is cleared, since clearing wipes the pointers. The world
// itself remains the caller's.
void world_city_free(world* w) {
    if (!w) return;
    nav_free_graph(&w->city);
    std::memset(&w->city, 0, sizeof w->city);
}

// Runs the steps in the order they depend on each other: events, nodes, links, open mode,
// districts. Returns the node count. On success *out is overwritten as a whole, so a graph it
// already owns has to be released beforehand.
int32_t world_city_load(world_city* out, const world* source, const char* tracks, const char* region) {
    if (!out || !source || !tracks || !region) return 0;
    // A scratch world lends the source's neighbourhood (never freed here).
    world* s = (world*)std::calloc(1, sizeof(world));
    if (!s) return 0;
    s->neighborhood = source->neighborhood;
    world_load_events(s, tracks);
    world_load_nav(s, tracks);
    world_city_link(s);
    world_city* c = &s->city;
    c->barrier_count = 0;
    c->masked_links = 0;
    if (c->corridor_mask && c->adj_start) world_set_mode(s, 0, -1);
    if (c->node_count > 0) {
        world_build_districts(s);
        int32_t fused = 0;
        for (int32_t d = 0; d < c->district_count; d++) fused += c->districts[d].node_count;
        std::printf("districts: %d area codes fused onto %d nav nodes\n  (nearest TRN_ terrain mesh per node; codes "
                    "are the artists' own)\n",
                    (int)c->district_count, (int)fused);
        for (int32_t d = 0; d < c->district_count; d++) {
            const district* r = &c->districts[d];
            std::printf("  %-3s nodes %5d  centroid (%8.1f,%8.1f)  medianZ %7.1f  X[%7.0f..%7.0f] Y[%7.0f..%7.0f]\n",
                        r->code, (int)r->node_count, r->centroid_x, r->centroid_y, r->median_z, r->min_x, r->max_x,
                        r->min_y, r->max_y);
        }
    }
    *out = *c;
    // Only the scratch shell is freed. The struct copy above handed its arrays to out, so calling
    // world_city_free here would leave out with dangling pointers.
    std::free(s);
    return out->node_count;
}

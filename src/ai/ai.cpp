/*
 * Turns path and road files into in-memory polylines and a road network, and checks whether a
 * polyline can be driven as a route. Network loading runs from folder listing to file, to road
 * records, to joins, and ends with an index built over the finished node arrays. Readers append
 * past the current node and join counts and raise a count after its data has passed, so undoing a
 * rejected file means restoring two counts. Capacities live with the caller, apart from the
 * network, and must stay paired with the same arrays. Changing nodes or joins afterwards makes the
 * index stale until ai_roads_index runs again.
 */
#include "ai/ai.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/kz_bytes.h"
#include "data/kz_chunk.h"
#include "data/resource.h"
#include "platform/platform_fs.h"

// Notes up to max chunks of one id; walked (optional) tells whether the walk
// reached the end of the buffer without a broken chunk.
static int32_t chunks_of(const uint8_t* data, int32_t size, uint32_t id, leaf_pair* pairs, int32_t max, int* walked) {
    int32_t n = 0;
    leaf_query q = {id, pairs, &n, max};
    // Stays 0 for a null or empty buffer, so such input reports both no chunks and an unfinished
    // walk.
    int ok = 0;
    if (data && size > 0) ok = asset_chunks_walk_depth(data, 0, size, kz_leaf_chunk, &q, 0);
    if (walked) *walked = ok;
    return n;
}

// Leaves an empty path that can be filled again or cleared twice. The points must be null or heap
// memory owned by the path.
static void path_clear(ai_path* path) {
    free(path->points);
    path->points = nullptr;
    path->count = 0;
}

// --- path files ------------------------------------------------------------------

static bool path_coord_ok(float v) { return !std::isnan(v) && v > -AI_PATH_COORD_LIMIT && v < AI_PATH_COORD_LIMIT; }

// Keeps the nodes in file order and ignores their groups and links. The old path is dropped before
// anything is read, so a failed load never leaves earlier points behind.
int32_t kz_load_path(const uint8_t* data, int32_t size, ai_path* path) {
    if (!path) return 0;
    path_clear(path);
    leaf_pair pairs[AI_PATH_NOTED];
    if (chunks_of(data, size, AI_CHUNK_PATH_NODES, pairs, AI_PATH_NOTED, nullptr) == 0) return 0;
    // Integer division drops a partial record at the end: 100 bytes give 4 nodes, and the last 4
    // bytes are ignored.
    int32_t records = pairs[0].length / AI_PATH_NODE_SIZE;
    if (records == 0) return 0;
    // Sized for all records before filtering, so the block may be larger than the final count
    // needs.
    float* pts = (float*)malloc((size_t)records * 2 * sizeof(float));
    if (!pts) return 0;
    int32_t n = 0;
    for (int32_t i = 0; i < records; i++) {
        const uint8_t* r = data + pairs[0].offset + (int64_t)i * AI_PATH_NODE_SIZE;
        float x = kz_rd_f32(r + AI_PATH_NODE_X), y = kz_rd_f32(r + AI_PATH_NODE_Y);
        // A skipped node closes the gap: with nodes A, B, C and a bad B, the polyline runs
        // straight from A to C.
        if (!path_coord_ok(x) || !path_coord_ok(y)) continue;
        pts[2 * n] = x;
        pts[2 * n + 1] = y;
        n++;
    }
    if (n == 0) {
        free(pts);
        return 0;
    }
    path->points = pts;
    path->count = n;
    return n;
}

// Clears the path before checking the other arguments, so each failure with a non-null path leaves
// it empty.
int32_t ai_load_loop(const char* data_dir, const char* name, ai_path* path) {
    if (!path) return 0;
    path_clear(path);
    if (!data_dir || !name) return 0;
    std::string file = std::string(data_dir) + "/TRACKS/" + name;
    int32_t len = 0;
    uint8_t* buf = kz_read_file(file.c_str(), &len);
    if (!buf) return 0;
    int32_t n = kz_load_path(buf, len, path);
    // The coordinates were copied into the path's own block, so the file buffer can go at once.
    free(buf);
    // kz_load_path accepts even a single node, so a short path is already stored here and has to
    // be released again.
    if (n < AI_LOOP_MIN_NODES) {
        path_clear(path);
        return 0;
    }
    return 1;
}

// --- road-path records -----------------------------------------------------------

// Walks the records of a road-path payload. Every record handed out lies
// whole inside the payload.
struct road_cursor {
    const uint8_t* pay;
    int64_t len;
    int64_t at;  // header of the next record
    // Set while the last record is being handed out; the call after that one returns 0.
    int finished;
};

// The payload must be longer than the 8 lead bytes to hold a record; road_next reports a shorter
// one as broken.
static void road_cursor_init(road_cursor* c, const uint8_t* pay, int64_t len) {
    c->pay = pay;
    c->len = len;
    c->at = AI_ROAD_LEAD;
    c->finished = 0;
}

// 1 with the next record's header offset and point count, 0 when the payload
// ended where a record may end, -1 when the framing is broken.
static int road_next(road_cursor* c, int64_t* header, int32_t* count) {
    // Without this flag the call after the last record would read the header at the old position
    // again and return the same record twice.
    if (c->finished) return 0;
    int64_t h = c->at;
    // Guards the header reads below. It also catches a payload whose remaining bytes are too few
    // for another record.
    if (c->len - h < AI_ROAD_HEADER_MIN) return -1;
    const uint8_t* p = c->pay + h;
    int32_t n = kz_rd_u16(p + AI_ROAD_COUNT);
    // The count is stored twice and both copies must agree, which catches a cursor that has landed
    // on something other than a header.
    if (n < 1 || n > AI_ROAD_MAX_POINTS || kz_rd_u16(p + AI_ROAD_COUNT_AGAIN) != n) return -1;
    if (h + AI_ROAD_HEADER_MIN + (int64_t)AI_ROAD_POINT_SIZE * n > c->len) return -1;
    // After the last record the payload ends, or 8 more bytes follow.
    int64_t next = h + AI_ROAD_HEADER_SIZE + (int64_t)AI_ROAD_POINT_SIZE * n + AI_ROAD_LEAD;
    // With one point at offset 8, the record ends at 8 + 132 + 56 = 196 and next is 204. A payload
    // of 204 bytes has the 8 trailing bytes, one of 196 ends right after the point, and both
    // finish cleanly. A length of 200 fits neither case and is broken. This test also covers the 4
    // header bytes that the looser 128-byte check above leaves out.
    if (next == c->len || next == c->len + AI_ROAD_LEAD)
        c->finished = 1;
    else if (next < c->len)
        c->at = next;
    else
        return -1;
    *header = h;
    *count = n;
    return 1;
}

// The limit itself is accepted. Unlike path nodes, where a bad one is skipped, a road point that
// fails here rejects its whole file.
static bool road_coord_ok(float v) { return std::isfinite(v) && std::fabs(v) <= AI_ROAD_COORD_LIMIT; }

// Doubles from 4096 until need fits; new capacities never pass INT32_MAX.
static int64_t grown_capacity(int64_t cap, int64_t need) {
    // With no capacity yet and a need of 5000, 4096 doubles once to 8192. The arithmetic is 64-bit
    // so that doubling cannot overflow before the clamp.
    int64_t c = cap > 0 ? cap * 2 : (int64_t)AI_ROADS_FIRST_CAPACITY;
    while (c < need) c *= 2;
    // The clamp still covers the need because the callers never ask for more than INT32_MAX.
    return c > INT32_MAX ? INT32_MAX : c;
}

// Grows the node arrays; on failure *capacity is what every array still holds.
static int roads_reserve(ai_roads* r, int32_t* capacity, int64_t need) {
    int64_t cap = *capacity;
    // A missing array makes the recorded capacity meaningless, so all three go through realloc,
    // which allocates when given null.
    if (!r->points || !r->next || !r->half_widths) cap = 0;
    *capacity = (int32_t)cap;
    if (need <= cap) return 1;
    if (need > INT32_MAX) return 0;
    int64_t nc = grown_capacity(cap, need);
    float* pts = (float*)realloc(r->points, (size_t)nc * 2 * sizeof(float));
    if (!pts) return 0;
    // Each new pointer is stored at once because realloc has already released the old block. If a
    // later array fails, this one is merely larger than the recorded capacity.
    r->points = pts;
    int32_t* next = (int32_t*)realloc(r->next, (size_t)nc * sizeof(int32_t));
    if (!next) return 0;
    r->next = next;
    float* hw = (float*)realloc(r->half_widths, (size_t)nc * sizeof(float));
    if (!hw) return 0;
    r->half_widths = hw;
    *capacity = (int32_t)nc;
    return 1;
}

// Asked for the node arrays' capacity rather than the node count, so values grow in the same steps
// as the nodes.
static int values_reserve(ai_values* v, int64_t cap) {
    if (v->capacity >= cap) return 1;
    float* d = (float*)realloc(v->data, (size_t)cap * sizeof(float));
    if (!d) return 0;
    v->data = d;
    v->capacity = (int32_t)cap;
    return 1;
}

// Appends one record's points; 0 on a bad point.
static int road_points_take(ai_roads* r, ai_values* v, const uint8_t* pts, int32_t n, float* widest) {
    int32_t base = r->node_count;
    for (int32_t i = 0; i < n; i++) {
        const uint8_t* p = pts + (int64_t)i * AI_ROAD_POINT_SIZE;
        float x = kz_rd_f32(p + AI_ROAD_POINT_X), y = kz_rd_f32(p + AI_ROAD_POINT_Y);
        if (!road_coord_ok(x) || !road_coord_ok(y)) return 0;
        int32_t node = base + i;
        if (v) {
            float t = kz_rd_f32(p + AI_ROAD_POINT_VALUE);
            if (!std::isfinite(t) || std::fabs(t) > AI_ROAD_VALUE_LIMIT) return 0;
            v->data[node] = t;
        }
        uint32_t w = kz_rd_u32(p + AI_ROAD_POINT_WIDTHS);
        uint32_t lo = w & 0xFFFF, hi = w >> 16;
        r->points[2 * node] = x;
        r->points[2 * node + 1] = y;
        // Links stay within one record, so the end of a road never runs on into the first point of
        // the next road.
        r->next[node] = i + 1 < n ? node + 1 : -1;
        // The two sides can differ: 768 and 1024 give widths of 3 m and 4 m, so 3 is stored for
        // the node and 4 competes for the file's widest.
        r->half_widths[node] = (float)(lo < hi ? lo : hi) / AI_ROAD_WIDTH_UNIT;
        float wide = (float)(lo > hi ? lo : hi) / AI_ROAD_WIDTH_UNIT;
        if (wide <= AI_ROAD_WIDTH_LIMIT && wide > *widest) *widest = wide;
    }
    r->node_count = base + n;
    return 1;
}

// Makes a caller's array consistent before use: without data the capacity becomes 0, which forces
// an allocation, and the count is held between 0 and the capacity.
static void values_clean(ai_values* v) {
    if (!v->data || v->capacity < 0) v->capacity = 0;
    if (v->count < 0) v->count = 0;
    if (v->count > v->capacity) v->count = v->capacity;
}

int32_t ai_roads_read(ai_roads* roads, const uint8_t* data, int32_t size, int32_t* capacity, ai_values* values,
                      float* max_width) {
    if (!roads || !capacity || roads->node_count < 0 || *capacity < roads->node_count) return 0;
    leaf_pair pairs[2];
    // Room for two chunks is enough to tell a single road chunk from several; a file with none or
    // more than one is refused.
    if (chunks_of(data, size, AI_CHUNK_ROAD_PATHS, pairs, 2, nullptr) != 1) return 0;
    if (pairs[0].length <= AI_ROAD_LEAD) return 0;
    if (values) values_clean(values);

    // The rollback point: everything from this node on belongs to the file being read.
    const int32_t entry = roads->node_count;
    const uint8_t* pay = data + pairs[0].offset;
    road_cursor c;
    road_cursor_init(&c, pay, pairs[0].length);
    // Below any real width, so a file whose widest side is 0 still counts as having one, while -1
    // means that no width was usable.
    float widest = -1.0f;
    int64_t h = 0;
    int32_t n = 0;
    int step = 0;
    bool ok = true;
    while (ok && (step = road_next(&c, &h, &n)) > 0) {
        // Space is secured for nodes and values before the points are written, since
        // road_points_take does no bounds checks of its own.
        ok = roads_reserve(roads, capacity, (int64_t)roads->node_count + n) &&
             (!values || values_reserve(values, *capacity));
        // Acts on the first record at most, because the count equals entry afterwards. With 100
        // nodes and 40 values, entries 40 to 99 become 0 and the new values start at 100.
        if (ok && values && values->count < entry) {
            // Nodes read earlier without values keep a 0.
            memset(values->data + values->count, 0, (size_t)(entry - values->count) * sizeof(float));
            values->count = entry;
        }
        ok = ok && road_points_take(roads, values, pay + h + AI_ROAD_HEADER_SIZE, n, &widest);
    }
    if (!ok || step < 0) {
        // Restoring the count is enough to discard the records already appended. The arrays keep
        // their larger capacity for the next file.
        roads->node_count = entry;
        if (values && values->count > entry) values->count = entry;
        return 0;
    }
    if (values) values->count = roads->node_count;
    // Only a file that was taken raises the width.
    if (max_width && widest >= 0.0f && widest > *max_width) *max_width = widest;
    return roads->node_count > entry ? 1 : 0;
}

// --- authored joins --------------------------------------------------------------

struct road_span {
    // Counted across the whole network, not within the file.
    int32_t first;  // node of the road's first point
    int32_t count;  // 0: no such road in the file
};

// The file's roads by id, or null when an id repeats (or memory ran out).
static road_span* road_table(const uint8_t* pay, int64_t len, int32_t first_node) {
    road_span* t = (road_span*)calloc(AI_ROAD_ID_COUNT, sizeof(road_span));
    if (!t) return nullptr;
    road_cursor c;
    road_cursor_init(&c, pay, len);
    int64_t h = 0;
    int32_t n = 0;
    int32_t node = first_node;
    // A framing error would end the loop like a normal end; roads_file_take calls this after
    // ai_roads_read has accepted the same payload.
    while (road_next(&c, &h, &n) > 0) {
        uint16_t id = kz_rd_u16(pay + h + AI_ROAD_ID);
        // A zero count marks a free slot, which works because road_next never returns a record
        // without points.
        if (t[id].count) {
            free(t);
            return nullptr;
        }
        t[id].first = node;
        t[id].count = n;
        node += n;
    }
    return t;
}

// Capacity and need are counted in pairs, hence the factor of 2 in the allocation.
static int joins_reserve(ai_roads* r, ai_roads_caps* caps, int64_t need) {
    if (!r->joins) caps->joins = 0;
    if (need <= caps->joins) return 1;
    if (need > INT32_MAX) return 0;
    int64_t nc = grown_capacity(caps->joins, need);
    int32_t* j = (int32_t*)realloc(r->joins, (size_t)nc * 2 * sizeof(int32_t));
    if (!j) return 0;
    r->joins = j;
    caps->joins = (int32_t)nc;
    return 1;
}

// Appends the joins of one join payload; 0 on any bad join (the caller rolls
// the join count back).
static int joins_take(ai_roads* r, ai_roads_caps* caps, const uint8_t* jp, int64_t jl, const road_span* table) {
    // A payload of 68 bytes holds (68 - 4) / 32 = 2 joins. The caller has checked that the
    // division leaves no remainder.
    int64_t f = (jl - AI_JOIN_LEAD) / AI_JOIN_SIZE;
    if ((int64_t)r->join_count + f > INT32_MAX) return 0;
    if (f == 0) return 1;
    if (!joins_reserve(r, caps, r->join_count + f)) return 0;
    for (int64_t k = 0; k < f; k++) {
        const uint8_t* j = jp + AI_JOIN_LEAD + k * AI_JOIN_SIZE;
        if (kz_rd_u32(j + AI_JOIN_ZERO_A) != 0 || kz_rd_u32(j + AI_JOIN_ZERO_B) != 0) return 0;
        uint32_t points = kz_rd_u32(j + AI_JOIN_POINTS), ids = kz_rd_u32(j + AI_JOIN_ROADS);
        // Any 16-bit id is a valid index because the table has 65536 entries; an id the file lacks
        // shows up as a zero count.
        const road_span& from = table[ids & 0xFFFF];
        const road_span& to = table[ids >> 16];
        int32_t fp = (int32_t)(points & 0xFFFF), tp = (int32_t)(points >> 16);
        if (!from.count || !to.count || fp >= from.count || tp >= to.count) return 0;
        int64_t at = 2 * ((int64_t)r->join_count + k);
        // Turns a point within a road into a network node: point 5 of a road whose first node is
        // 100 becomes node 105.
        r->joins[at] = from.first + fp;
        r->joins[at + 1] = to.first + tp;
    }
    // Raised once all joins have passed, so pairs written before a bad one stay uncounted.
    r->join_count += (int32_t)f;
    return 1;
}

// Grows the authored flags to cover the file's nodes, all 0 for now.
static int authored_reserve(ai_roads* r, ai_roads_caps* caps, int32_t from, int32_t to) {
    if (!r->authored) caps->authored = 0;
    if (to > caps->authored) {
        int64_t nc = grown_capacity(caps->authored, to);
        uint8_t* a = (uint8_t*)realloc(r->authored, (size_t)nc);
        if (!a) return 0;
        r->authored = a;
        caps->authored = (int32_t)nc;
    }
    // Clearing is needed even without growth, since a file rejected earlier may have left flags
    // set or unset memory in this range.
    if (to > from) memset(r->authored + from, 0, (size_t)(to - from));
    return 1;
}

// Appends the nodes first and examines the joins afterwards, so a return of 0 can leave new nodes
// counted. ai_roads_add_file must undo them.
static int roads_file_take(ai_roads* r, ai_roads_caps* caps, const uint8_t* data, int32_t size) {
    const int32_t before = r->node_count;
    if (!ai_roads_read(r, data, size, &caps->nodes, nullptr, nullptr)) return 0;
    leaf_pair jc[2];
    int walked = 0;
    int32_t found = chunks_of(data, size, AI_CHUNK_ROAD_JOINS, jc, 2, &walked);
    // A walk that broke off could have missed a join chunk, so the file is refused rather than
    // taken as one without joins.
    if (!walked) return 0;
    // Comes before the return for files without joins, because their nodes need flags of 0 as
    // well.
    if (!authored_reserve(r, caps, before, r->node_count)) return 0;
    if (found == 0) return 1;
    if (found > 1) return 0;
    const uint8_t* jp = data + jc[0].offset;
    int64_t jl = jc[0].length;
    // The length test has to come first, as it guarantees the 4 bytes that kz_rd_u32 reads.
    if (jl < AI_JOIN_LEAD || (jl - AI_JOIN_LEAD) % AI_JOIN_SIZE != 0 || kz_rd_u32(jp) != 0) return 0;

    leaf_pair rc[2];
    if (chunks_of(data, size, AI_CHUNK_ROAD_PATHS, rc, 2, nullptr) != 1) return 0;
    road_span* table = road_table(data + rc[0].offset, rc[0].length, before);
    if (!table) return 0;
    int ok = joins_take(r, caps, jp, jl, table);
    free(table);
    if (!ok) return 0;
    // Set after the last check, so a rejected file never changes it. A join chunk with no records
    // still counts, and marks the file's nodes as authored too.
    r->has_joins = 1;
    memset(r->authored + before, 1, (size_t)(r->node_count - before));
    return 1;
}

int32_t ai_roads_add_file(ai_roads* roads, ai_roads_caps* caps, const uint8_t* data, int32_t size) {
    if (!roads || !caps) return 0;
    // Taken before the attempt, because these two counts are all that must be restored; data
    // beyond them is overwritten by the next file.
    const int32_t nodes = roads->node_count, joins = roads->join_count;
    if (roads_file_take(roads, caps, data, size)) return 1;
    roads->node_count = nodes;
    roads->join_count = joins;
    return 0;
}

// --- the network loader ----------------------------------------------------------

struct dir_names {
    char** items;
    int32_t count;
    int32_t cap;
};

static void dir_names_free(dir_names* n) {
    for (int32_t i = 0; i < n->count; i++) free(n->items[i]);
    free(n->items);
    *n = dir_names{};
}

// Every entry of a folder; 0 with errno set when listing or memory failed.
static int dir_names_read(const char* folder, dir_names* out) {
    pfs_dir* d = pfs_dir_open(folder);
    if (!d) return 0;
    int err = 0;
    for (;;) {
        // A null from pfs_dir_next can mean the end or an error, and errno tells them apart only
        // if it is cleared before each call.
        errno = 0;
        const char* e = pfs_dir_next(d);
        if (!e) {
            err = errno;
            break;
        }
        if (out->count == out->cap) {
            char** items = nullptr;
            int32_t nc = out->cap ? out->cap * 2 : 16;
            // At the size limit items stays null and is handled as out of memory. When realloc
            // fails, the old list is still in out and is freed below.
            if (out->cap < INT32_MAX / 2) items = (char**)realloc(out->items, (size_t)nc * sizeof(char*));
            if (!items) {
                err = ENOMEM;
                break;
            }
            out->items = items;
            out->cap = nc;
        }
        char* copy = strdup(e);
        if (!copy) {
            err = ENOMEM;
            break;
        }
        out->items[out->count++] = copy;
    }
    pfs_dir_close(d);
    if (err == 0) return 1;
    // Partial listings are dropped, so the caller never loads part of the folders. errno is set
    // again last because closing and freeing may change it.
    dir_names_free(out);
    errno = err;
    return 0;
}

int32_t ai_roads_load(ai_roads* roads, const char* tracks_dir) {
    if (!roads || !tracks_dir) return 0;
    // The old network goes first, so a folder that cannot be listed leaves an empty network. It
    // also matches the zeroed capacities used below.
    ai_roads_free(roads);
    dir_names names = {};
    if (!dir_names_read(tracks_dir, &names)) return 0;
    // Node numbers depend on the order in which files are added, so sorting keeps them independent
    // of the order the file system lists folders in.
    if (names.count > 1) qsort(names.items, (size_t)names.count, sizeof(char*), kz_dir_name_cmp);

    ai_roads_caps caps = {};
    int32_t files = 0;
    for (int32_t i = 0; i < names.count; i++) {
        if (strncmp(names.items[i], "ROUTES", 6) != 0) continue;
        std::string path = std::string(tracks_dir) + "/" + names.items[i] + "/RoutesFreeRoam.bin";
        int32_t len = 0;
        uint8_t* buf = kz_read_file(path.c_str(), &len);
        // A matching folder without a readable file is passed over silently, while an invalid file
        // is reported and the loading goes on.
        if (!buf) continue;
        if (ai_roads_add_file(roads, &caps, buf, len))
            files++;
        else
            fprintf(stderr, "free-roam road paths: invalid record in %s\n", path.c_str());
        free(buf);
    }
    dir_names_free(&names);
    printf("free-roam road paths: %d nodes, %d authored joins from %d RoutesFreeRoam.bin files\n", roads->node_count,
           roads->join_count, files);
    // Failure here is not fatal: the nodes and joins stay usable and the node count is still
    // returned.
    if (roads->node_count > 0 && !ai_roads_index(roads)) printf("road query index: unavailable, linear scans\n");
    return roads->node_count;
}

// --- the index -------------------------------------------------------------------

struct grid_shape {
    float min_x, min_y;
    int32_t nx, ny;
};

// Bounds of all nodes and the 70 m cells over them; 0 when a coordinate is
// not finite or the grid would exceed its cell limit.
static int roads_grid_shape(const ai_roads* r, grid_shape* g) {
    const float* p = r->points;
    // Reads node 0 without a check; ai_roads_index has made sure that there is one.
    float lo_x = p[0], hi_x = p[0], lo_y = p[1], hi_y = p[1];
    for (int32_t i = 0; i < r->node_count; i++) {
        float x = p[2 * i], y = p[2 * i + 1];
        if (!std::isfinite(x) || !std::isfinite(y)) return 0;
        if (x < lo_x) lo_x = x;
        if (x > hi_x) hi_x = x;
        if (y < lo_y) lo_y = y;
        if (y > hi_y) hi_y = y;
    }
    float sx = (hi_x - lo_x) / AI_ROAD_CELL, sy = (hi_y - lo_y) / AI_ROAD_CELL;
    // Bounding each span before the cast keeps the conversion and the product below in range. The
    // negated form also refuses NaN.
    if (!(sx >= 0.0f && sx < (float)AI_ROAD_MAX_CELLS && sy >= 0.0f && sy < (float)AI_ROAD_MAX_CELLS)) return 0;
    // The extra cell holds the far edge: a span of 140 m gives 2 + 1 = 3 cells, and a node exactly
    // at 140 m falls in cell 2.
    int64_t nx = (int64_t)sx + 1, ny = (int64_t)sy + 1;
    if (nx * ny > AI_ROAD_MAX_CELLS) return 0;
    *g = {lo_x, lo_y, (int32_t)nx, (int32_t)ny};
    return 1;
}

// Cells are numbered row by row: with 3 columns and the origin at 0, the point (75, 150) lies in
// column 1 of row 2, which is cell 7. Truncation works as a floor because no indexed node lies
// below the minimum.
static inline int32_t grid_cell_of(const grid_shape* g, float x, float y) {
    int32_t cx = (int32_t)((x - g->min_x) / AI_ROAD_CELL), cy = (int32_t)((y - g->min_y) / AI_ROAD_CELL);
    if (cx > g->nx - 1) cx = g->nx - 1;
    if (cy > g->ny - 1) cy = g->ny - 1;
    return cy * g->nx + cx;
}

// Counts in offsets[k + 1] become list starts in offsets[k]; filling then
// moves each start to the next list's, so they are shifted back afterwards.
static void offsets_prefix(int32_t* off, int32_t n) {
    // For lists of 2, 0 and 1 entries, the counts 0, 2, 0, 1 become the starts 0, 2, 2, 3.
    for (int32_t k = 1; k <= n; k++) off[k] += off[k - 1];
}
static void offsets_unshift(int32_t* off, int32_t n) {
    // Filling turns those starts into 2, 2, 3, 3, and the shift restores 0, 2, 2, 3. It runs from
    // the end down so that each value is copied before it is overwritten.
    for (int32_t k = n; k > 0; k--) off[k] = off[k - 1];
    off[0] = 0;
}

// Inverts the next links with a counting sort: one pass counts, a second one places. The outputs
// are set on success alone and then belong to the caller.
static int roads_preds_build(const ai_roads* r, int32_t** out_off, int32_t** out_list) {
    const int32_t n = r->node_count;
    int32_t* off = (int32_t*)calloc((size_t)n + 1, sizeof(int32_t));
    if (!off) return 0;
    for (int32_t i = 0; i < n; i++) {
        int32_t nx = r->next[i];
        if (nx >= 0 && nx < n) off[nx + 1]++;
    }
    offsets_prefix(off, n);
    // Asks for at least one entry, since malloc(0) may return null and would look like a failure
    // when no node has a predecessor.
    int32_t* list = (int32_t*)malloc((size_t)(off[n] > 0 ? off[n] : 1) * sizeof(int32_t));
    if (!list) {
        free(off);
        return 0;
    }
    for (int32_t i = 0; i < n; i++) {
        int32_t nx = r->next[i];
        // The condition must match the counting pass exactly, or entries would spill into a
        // neighbouring list. Ascending i keeps each list in node order.
        if (nx >= 0 && nx < n) list[off[nx]++] = i;
    }
    offsets_unshift(off, n);
    *out_off = off;
    *out_list = list;
    return 1;
}

// Works like roads_preds_build, with cells as the lists. Every node lands in exactly one cell, so
// the list has node_count entries.
static int roads_cells_build(const ai_roads* r, const grid_shape* g, int32_t** out_off, int32_t** out_list) {
    const int32_t n = r->node_count, cells = g->nx * g->ny;
    const float* p = r->points;
    int32_t* off = (int32_t*)calloc((size_t)cells + 1, sizeof(int32_t));
    if (!off) return 0;
    for (int32_t i = 0; i < n; i++) off[grid_cell_of(g, p[2 * i], p[2 * i + 1]) + 1]++;
    offsets_prefix(off, cells);
    int32_t* list = (int32_t*)malloc((size_t)n * sizeof(int32_t));
    if (!list) {
        free(off);
        return 0;
    }
    for (int32_t i = 0; i < n; i++) list[off[grid_cell_of(g, p[2 * i], p[2 * i + 1])]++] = i;
    offsets_unshift(off, cells);
    *out_off = off;
    *out_list = list;
    return 1;
}

// first_join[i] is the first sorted join whose from node is at least i, so
// node i's joins are first_join[i] .. first_join[i + 1] - 1.
static void roads_join_offsets(ai_roads* r) {
    free(r->first_join);
    r->first_join = nullptr;
    const int32_t jc = r->joins ? r->join_count : 0;
    // Sorts the joins in place, so positions in the join array from before this call no longer
    // hold.
    if (jc > 1) qsort(r->joins, (size_t)jc, 2 * sizeof(int32_t), ai_join_cmp);
    int32_t* fj = (int32_t*)malloc(((size_t)r->node_count + 1) * sizeof(int32_t));
    if (!fj) return;
    // Moves forward only, so nodes and joins are passed over once. Joins from nodes 1, 1 and 3 in
    // a network of 4 nodes give the offsets 0, 0, 2, 2, 3.
    int32_t k = 0;
    for (int32_t i = 0; i <= r->node_count; i++) {
        while (k < jc && r->joins[2 * k] < i) k++;
        fj[i] = k;
    }
    r->first_join = fj;
}

// Builds the new arrays aside and swaps them in when all are ready, so a failure leaves any
// earlier grid and predecessor lists untouched.
int32_t ai_roads_index(ai_roads* roads) {
    if (!roads || roads->node_count < 1 || !roads->points || !roads->next) return 0;
    grid_shape g;
    if (!roads_grid_shape(roads, &g)) return 0;
    int32_t *pred_off = nullptr, *preds = nullptr, *cell_off = nullptr, *cell_nodes = nullptr;
    if (!roads_preds_build(roads, &pred_off, &preds) || !roads_cells_build(roads, &g, &cell_off, &cell_nodes)) {
        // These are still null if the predecessor build failed, which free accepts. The cell build
        // releases its own memory on failure.
        free(pred_off);
        free(preds);
        return 0;
    }
    free(roads->pred_offsets);
    free(roads->preds);
    free(roads->cell_offsets);
    free(roads->cell_nodes);
    roads->pred_offsets = pred_off;
    roads->preds = preds;
    roads->cell_offsets = cell_off;
    roads->cell_nodes = cell_nodes;
    roads->grid_size[0] = g.nx;
    roads->grid_size[1] = g.ny;
    roads->grid_origin[0] = g.min_x;
    roads->grid_origin[1] = g.min_y;
    // The result does not depend on this step: when memory runs out, first_join stays null and the
    // call still succeeds.
    if (roads->has_joins) roads_join_offsets(roads);
    return 1;
}

void ai_roads_free(ai_roads* roads) {
    if (!roads) return;
    free(roads->points);
    free(roads->next);
    free(roads->half_widths);
    free(roads->joins);
    free(roads->first_join);
    free(roads->authored);
    free(roads->pred_offsets);
    free(roads->preds);
    free(roads->cell_offsets);
    free(roads->cell_nodes);
    *roads = ai_roads{};
}

// --- routes ----------------------------------------------------------------------

// Lengths in f32 like the points, so a segment written as 0.01 is 0.01 long.
static float seg_len(const float* a, const float* b) {
    float dx = b[0] - a[0], dy = b[1] - a[1];
    return sqrtf(dx * dx + dy * dy);
}

int32_t ai_drive_route_valid(const ai_path* path) {
    if (!path || !path->points || path->count < 2 || path->count > AI_ROUTE_MAX_POINTS) return 0;
    const float* p = path->points;
    const int32_t n = path->count;
    for (int32_t i = 0; i < 2 * n; i++) {
        if (!std::isfinite(p[i]) || std::fabs(p[i]) >= AI_ROUTE_COORD_LIMIT) return 0;
    }
    for (int32_t i = 1; i < n; i++) {
        float d = seg_len(p + 2 * i - 2, p + 2 * i);
        // Both limits are allowed. The lower one also rejects repeated neighbouring points.
        if (d < AI_ROUTE_SEGMENT_MIN || d > AI_ROUTE_SEGMENT_MAX) return 0;
    }
    // Measures the gap between first and last point. Above 12 m the route is open; below 0.01 m it
    // is a loop that repeats its start and needs at least 4 points. Any gap from 0.01 to 12 m is
    // refused.
    float ends = seg_len(p, p + 2 * n - 2);
    if (ends > AI_ROUTE_OPEN_ENDS) return 1;
    return n > 3 && ends < AI_ROUTE_CLOSED_ENDS;
}

// --- comparators -----------------------------------------------------------------

int kz_dir_name_cmp(const void* a, const void* b) {
    // qsort passes pointers to the elements, which are themselves char pointers, hence the double
    // indirection.
    return strcoll(*(const char* const*)a, *(const char* const*)b);
}

int ai_join_cmp(const void* a, const void* b) {
    const int32_t* x = (const int32_t*)a;
    const int32_t* y = (const int32_t*)b;
    // roads_join_offsets relies on the from nodes ascending. The second key fixes the order among
    // joins of one node, which qsort alone does not.
    if (x[0] != y[0]) return x[0] < y[0] ? -1 : 1;
    if (x[1] != y[1]) return x[1] < y[1] ? -1 : 1;
    return 0;
}

int ai_int_cmp(const void* a, const void* b) {
    int32_t x = *(const int32_t*)a, y = *(const int32_t*)b;
    // Compares instead of subtracting, because x - y can overflow: INT32_MIN against 1 gives 0 - 1
    // = -1 here.
    return (x > y) - (x < y);
}

// The bundle's own track collision: the collision groups, the polygons and
// their grid, the event filter and the wall meshes they become.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/kz_bytes.h"
#include "data/kz_raceai.h"
#include "data/resource.h"
#include "physics/physics.h"
#include "world/world.h"
#include "world/world_internal.h"

// ---- bundle track collision ------------------------------------------------------------

// A group record: hash 0 and "NONE" first, then names hashed as they are.
static bool tc_group_ok(const uint8_t* rec, int64_t index) {
    const char* name = (const char*)rec + KZ9_TC_GROUP_NAME_AT;
    int32_t n = 0;
    while (n < KZ9_TC_GROUP_NAME_LEN && name[n]) {
        if ((uint8_t)name[n] < 0x20 || (uint8_t)name[n] > 0x7E) return false;
        n++;
    }
    // Rejects an empty name and one without a terminator in its field, so tc_group_name can later
    // hand the bytes out as a C string.
    if (n == 0 || n == KZ9_TC_GROUP_NAME_LEN) return false;
    uint32_t hash = kz_rd_u32(rec);
    if (index == 0) return hash == 0 && std::strcmp(name, "NONE") == 0;
    return hash == race_ai_name_hash(name);
}

// Copies the group table out of the file, checking every record first. Ids other than the groups'
// are answered with whether they are containers. One bad record clears ok, which turns the rest of
// the walk into no-ops.
int kz9_tc_groups_visit(const uint8_t* base, uint32_t id, int32_t start, int32_t end, void* user) {
    kz9_tc_group_state* st = (kz9_tc_group_state*)user;
    if (!st->ok) return 0;
    if (id != KZ9_TC_GROUPS) return kz_chunk_is_container(id);
    // A second chunk is still counted, and tc_read_groups rejects the file unless the count is
    // exactly 1.
    if (st->chunks++ > 0) return 0;  // only the first is read
    int64_t size = (int64_t)end - start;
    // The byte limit bounds the copy into st->groups below, so it must not exceed that array.
    if (size % KZ9_TC_GROUP_SIZE != 0 || size > KZ9_TC_MAX_GROUP_BYTES) {
        st->ok = 0;
        return 0;
    }
    int64_t n = size / KZ9_TC_GROUP_SIZE;
    for (int64_t i = 0; i < n; i++) {
        const uint8_t* rec = base + start + i * KZ9_TC_GROUP_SIZE;
        if (!tc_group_ok(rec, i)) {
            st->ok = 0;
            return 0;
        }
        std::memcpy(st->groups[i].bytes, rec, KZ9_TC_GROUP_SIZE);
    }
    st->group_count = (uint64_t)n;
    st->payload_offset = (uint64_t)start;
    return 0;
}

namespace {
// The children of one track collision container.
struct tc_children {
    // -1 marks a child not seen yet, which also exposes duplicates and missing ones; a child of
    // length 0 still has a valid offset.
    int32_t at[4] = {-1, -1, -1, -1};  // header, polygons, cells, cell lists
    int32_t len[4] = {0, 0, 0, 0};
};
}  // namespace

static int tc_child_slot(uint32_t id) {
    switch (id) {
    case KZ9_TC_HEADER: return 0;
    case KZ9_TC_POLYGONS: return 1;
    case KZ9_TC_CELLS: return 2;
    case KZ9_TC_CELL_LISTS: return 3;
    default: return -1;
    }
}

// Each child at most once, all four present, nothing else but id 0.
static bool tc_read_children(const uint8_t* b, int32_t start, int32_t end, tc_children* c) {
    int32_t pos = start;
    while (pos < end) {
        if ((int64_t)end - pos < 8) return false;
        uint32_t id = kz_rd_u32(b + pos);
        uint32_t size = kz_rd_u32(b + pos + 4);
        // Checked in 64 bits before the size is cast to int32_t, so a huge size cannot turn
        // negative and move pos backwards.
        if (!kz_in_range((int64_t)pos + 8, size, end)) return false;
        int32_t pay = pos + 8;
        pos = pay + (int32_t)size;
        if (id == 0) continue;
        int slot = tc_child_slot(id);
        if (slot < 0 || c->at[slot] >= 0) return false;
        c->at[slot] = pay;
        c->len[slot] = (int32_t)size;
    }
    for (int k = 0; k < 4; k++)
        if (c->at[k] < 0) return false;
    return true;
}

// Each cell holds the start and count of its run in the cell lists, and the runs must follow one
// another without gaps: counts 2, 0, 3 need starts 0, 2, 2 and five list entries. This only
// validates the file's grid; tc_grid_build makes the one that is stored, as clipping renumbers the
// polygons.
static bool tc_cells_ok(const uint8_t* b, const tc_children* c, int64_t cells, int64_t polygons) {
    if ((int64_t)c->len[2] != cells * KZ9_TC_CELL_SIZE || c->len[3] % KZ9_TC_CELL_LIST_SIZE != 0) return false;
    int64_t running = 0;
    for (int64_t i = 0; i < cells; i++) {
        const uint8_t* e = b + c->at[2] + i * KZ9_TC_CELL_SIZE;
        if (kz_rd_u16(e) != running) return false;
        running += kz_rd_u16(e + 2);
    }
    int64_t entries = c->len[3] / KZ9_TC_CELL_LIST_SIZE;
    if (running != entries) return false;
    for (int64_t i = 0; i < entries; i++)
        if (kz_rd_u16(b + c->at[3] + i * KZ9_TC_CELL_LIST_SIZE) >= polygons) return false;
    return true;
}

// Both comparisons are false for NaN, so a NaN value or bound counts as outside.
static bool tc_inside(float v, float lo, float hi) { return v >= lo - KZ9_TC_BOX_SLACK && v <= hi + KZ9_TC_BOX_SLACK; }

// Converts one polygon record; false when it breaks the format.
static bool tc_polygon_read(const uint8_t* b, int32_t at, const kz9_tc_state* st, const float lo[3],
                            const float hi[3], uint32_t region_word, tc_polygon* out) {
    const uint8_t* r = b + at;
    // The group index is checked against the table read beforehand, so the groups must be loaded
    // before any polygon.
    if (r[KZ9_TC_POLY_GROUP_AT] >= st->group_count || kz_rd_i16(r + KZ9_TC_POLY_MARK_AT) != -1) return false;
    // The heights share one base in whole units, and each corner adds its own fraction in
    // KZ9_TC_Z_UNITS steps.
    float base = (float)kz_rd_i16(r + KZ9_TC_POLY_BASE_AT);
    for (int k = 0; k < 4; k++) {
        float* c = out->corners[k];
        c[0] = (float)kz_rd_i16(r + KZ9_TC_POLY_X_AT + 2 * k) / (float)KZ9_TC_XY_UNITS;
        c[1] = (float)kz_rd_i16(r + KZ9_TC_POLY_Y_AT + 2 * k) / (float)KZ9_TC_XY_UNITS;
        c[2] = base + (float)kz_rd_i16(r + KZ9_TC_POLY_Z_AT + 2 * k) / (float)KZ9_TC_Z_UNITS;
        for (int a = 0; a < 3; a++)
            if (!tc_inside(c[a], lo[a], hi[a])) return false;
    }
    out->region_word = region_word;
    out->source_offset = at;
    uint64_t head = 0;
    // Packs the first eight record bytes with r[0] lowest, whatever the machine's byte order;
    // tc_make_walls takes the group from that low byte.
    for (int k = 7; k >= 0; k--) head = head << 8 | r[k];
    out->source_head = head;
    out->surface_id = r[KZ9_TC_POLY_SURFACE_AT];
    return true;
}

// The polygon's x, y box: min x, min y, max x, max y.
static void tc_box(const tc_polygon* p, float b[4]) {
    b[0] = b[2] = p->corners[0][0];
    b[1] = b[3] = p->corners[0][1];
    for (int k = 1; k < 4; k++) {
        b[0] = std::min(b[0], p->corners[k][0]);
        b[1] = std::min(b[1], p->corners[k][1]);
        b[2] = std::max(b[2], p->corners[k][0]);
        b[3] = std::max(b[3], p->corners[k][1]);
    }
}

// Compares boxes, so a polygon that merely touches the square is kept, and so is a slanted one
// whose box overlaps a corner the polygon itself misses.
static bool tc_outside_square(const tc_polygon* p, const float sq[4]) {
    float b[4];
    tc_box(p, b);
    return b[2] < sq[0] || b[0] > sq[2] || b[3] < sq[1] || b[1] > sq[3];
}

static bool tc_push(kz9_tc_state* st, const tc_polygon* p) {
    if (st->count == st->capacity) {
        // Grows from 256 by doubling. The capacity stays within int32_t because the grid stores
        // polygon indices in that type. When growing fails, the old array stays in st, and
        // tc_read_polygons passes it on to be freed.
        uint64_t cap = st->capacity ? st->capacity * 2 : 256;
        tc_polygon* grown = cap <= (uint64_t)INT32_MAX ? (tc_polygon*)std::realloc(st->polygons, cap * sizeof *grown)
                                                       : nullptr;
        if (!grown) return false;
        st->polygons = grown;
        st->capacity = cap;
    }
    st->polygons[st->count++] = *p;
    return true;
}

static bool tc_container(const uint8_t* b, int32_t start, int32_t end, kz9_tc_state* st) {
    tc_children c;
    if (!tc_read_children(b, start, end, &c)) return false;
    if (c.len[0] != KZ9_TC_HEADER_SIZE || c.len[1] % KZ9_TC_POLYGON_SIZE != 0) return false;
    const uint8_t* h = b + c.at[0];
    for (int k = 0; k < 2; k++)
        if (!std::isfinite(kz_rd_f32(h + KZ9_TC_HEADER_FLOATS_AT + 4 * k))) return false;
    float lo[3], hi[3];
    for (int a = 0; a < 3; a++) {
        lo[a] = kz_rd_f32(h + KZ9_TC_HEADER_MIN_AT + 4 * a);
        hi[a] = kz_rd_f32(h + KZ9_TC_HEADER_MAX_AT + 4 * a);
    }
    int64_t polygons = c.len[1] / KZ9_TC_POLYGON_SIZE;
    // A container without polygons may carry any box; with polygons an inverted or NaN box is
    // refused.
    if (polygons > 0)
        for (int a = 0; a < 3; a++)
            if (!(lo[a] <= hi[a])) return false;
    int64_t cells = (int64_t)kz_rd_u16(h + KZ9_TC_HEADER_COLUMNS_AT) * kz_rd_u16(h + KZ9_TC_HEADER_ROWS_AT);
    // The whole grid is checked before any polygon is stored or counted.
    if (!tc_cells_ok(b, &c, cells, polygons)) return false;
    uint32_t region_word = kz_rd_u32(h);
    st->containers++;
    st->source_count += (uint64_t)polygons;
    for (int64_t i = 0; i < polygons; i++) {
        tc_polygon p;
        if (!tc_polygon_read(b, c.at[1] + (int32_t)(i * KZ9_TC_POLYGON_SIZE), st, lo, hi, region_word, &p))
            return false;
        // Clipping comes after the record was read and checked, so a malformed polygon fails the
        // load even when it lies outside the square. source_count includes the clipped ones.
        if (st->clip && tc_outside_square(&p, st->square)) continue;
        if (!tc_push(st, &p)) return false;
    }
    return true;
}

// Handles each track collision container the walk meets and adds its polygons to one shared list.
// After the first failure, later calls do nothing.
int kz9_tc_visit(const uint8_t* base, uint32_t id, int32_t start, int32_t end, void* user) {
    kz9_tc_state* st = (kz9_tc_state*)user;
    if (!st->ok) return 0;
    if (id != KZ9_TC_CONTAINER) return kz_chunk_is_container(id);
    if (!tc_container(base, start, end, st)) st->ok = 0;
    return 0;
}

// A cell coordinate clamped to [0, n - 1]; NaN and values not above 0 give 0.
static int32_t tc_clamp_cell(double v, int32_t n) {
    // Written as a negated comparison so that NaN lands here too; the tests bound v before the
    // cast, which would be undefined for a value int32_t cannot hold.
    if (!(v > 0.0)) return 0;
    if (v >= (double)(n - 1)) return n - 1;
    return (int32_t)v;
}

// Gives the inclusive range of cells a polygon is listed in: first and last column, then first and
// last row. tc_grid_build calls it twice per polygon and relies on getting the same answer both
// times.
void kz9_tc_index_cells(const tc_polygon* p, float ox, float oy, int32_t columns, int32_t rows, int32_t out[4]) {
    float b[4];
    tc_box(p, b);
    const float x0 = b[0], y0 = b[1], x1 = b[2], y1 = b[3];
    double dx = (double)x1 - x0, dy = (double)y1 - y0;
    // The box is widened by 3% of its diagonal plus 5 cm, so a query close to an edge still finds
    // the polygon. A 30 x 40 m box gets 1.55 m: with 32 m cells and origin 0, x from 33 to 63
    // becomes 31.45 to 64.55 and covers columns 0 to 2 instead of column 1 alone.
    double m = std::sqrt(dx * dx + dy * dy) * 0.03 + 0.05;
    const double cell = KZ9_TC_GRID_METRES;
    out[0] = tc_clamp_cell(std::floor((x0 - m - ox) / cell), columns);
    out[1] = tc_clamp_cell(std::floor((x1 + m - ox) / cell), columns);
    out[2] = tc_clamp_cell(std::floor((y0 - m - oy) / cell), rows);
    out[3] = tc_clamp_cell(std::floor((y1 + m - oy) / cell), rows);
}

// The 32 m grid over the kept polygons: a counting sort into flat arrays.
static bool tc_grid_build(track_collision* tc) {
    // Nothing kept is a success: the grid fields stay zero and the arrays null, which readers of
    // the grid must expect.
    if (tc->local_count == 0) return true;
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (uint64_t i = 0; i < tc->local_count; i++)
        for (const float* c : tc->polygons[i].corners) {
            if (!std::isfinite(c[0]) || !std::isfinite(c[1])) return false;
            x0 = std::min(x0, (double)c[0]);
            x1 = std::max(x1, (double)c[0]);
            y0 = std::min(y0, (double)c[1]);
            y1 = std::max(y1, (double)c[1]);
        }
    const double cell = KZ9_TC_GRID_METRES;
    // The extra cell holds the far edge: with 32 m cells a span of exactly 64 m needs 3 columns,
    // since its last point falls in column 2.
    double cols = std::floor((x1 - x0) / cell) + 1.0, rows = std::floor((y1 - y0) / cell) + 1.0;
    // The bounds come before the casts to int32_t, and the negated comparisons also catch NaN.
    if (!(cols < 2147483646.0) || !(rows < 2147483646.0) || cols * rows > (double)KZ9_TC_MAX_CELLS) return false;
    int32_t nc = (int32_t)cols, nr = (int32_t)rows;
    int64_t cells = (int64_t)nc * nr;
    // One entry more than there are cells, so cell c runs from starts[c] to starts[c + 1], the
    // last cell included.
    int32_t* starts = (int32_t*)std::calloc((size_t)cells + 1, sizeof(int32_t));
    if (!starts) return false;
    float ox = (float)x0, oy = (float)y0;
    int64_t refs = 0;
    for (uint64_t i = 0; i < tc->local_count; i++) {
        int32_t r[4];
        kz9_tc_index_cells(&tc->polygons[i], ox, oy, nc, nr, r);
        refs += (int64_t)(r[1] - r[0] + 1) * (r[3] - r[2] + 1);
        if (refs > KZ9_TC_MAX_REFS) {
            std::free(starts);
            return false;
        }
        for (int32_t y = r[2]; y <= r[3]; y++)
            for (int32_t x = r[0]; x <= r[1]; x++) starts[(int64_t)y * nc + x + 1]++;
    }
    // The counts were stored one place to the right, so the running sum turns them into starts:
    // counts 2, 0, 3 sit as 0, 2, 0, 3 and become 0, 2, 2, 5.
    for (int64_t c = 0; c < cells; c++) starts[c + 1] += starts[c];
    int32_t* lists = (int32_t*)std::malloc((size_t)(refs > 0 ? refs : 1) * sizeof(int32_t));
    int32_t* next = (int32_t*)std::malloc((size_t)cells * sizeof(int32_t));
    if (!lists || !next) {
        std::free(starts);
        std::free(lists);
        std::free(next);
        return false;
    }
    // next is the write position of each cell and moves as the lists fill, while starts stays
    // intact for the result.
    std::memcpy(next, starts, (size_t)cells * sizeof(int32_t));
    // Filling in polygon order leaves each cell's list in ascending index order.
    for (uint64_t i = 0; i < tc->local_count; i++) {
        int32_t r[4];
        kz9_tc_index_cells(&tc->polygons[i], ox, oy, nc, nr, r);
        for (int32_t y = r[2]; y <= r[3]; y++)
            for (int32_t x = r[0]; x <= r[1]; x++) lists[next[(int64_t)y * nc + x]++] = (int32_t)i;
    }
    std::free(next);
    // Stored only after every allocation succeeded, so a failed build leaves the grid fields as
    // they were.
    tc->grid_origin_x = ox;
    tc->grid_origin_y = oy;
    tc->grid_columns = nc;
    tc->grid_rows = nr;
    tc->cell_starts = starts;
    tc->cell_polygons = lists;
    return true;
}

// Hashes the tag, bundle and offset into a wall's key. The offset is the record's place in the
// region data, not in the kept list, so a polygon keeps its key when another centre clips
// differently.
uint64_t kz9_polygon_key(uint32_t bundle_hash, int64_t source_offset) {
    uint8_t bytes[24];
    uint64_t words[3] = {KZ9_POLY_TAG, (uint64_t)bundle_hash, (uint64_t)source_offset};
    for (int w = 0; w < 3; w++)
        for (int k = 0; k < 8; k++) bytes[8 * w + k] = (uint8_t)(words[w] >> (8 * k));
    uint64_t h = KZ9_POLY_KEY_SEED;
    fnv_bytes(&h, bytes, sizeof bytes);
    // 0 is never returned as a key; a hash of 0 becomes 1.
    return h ? h : 1;
}

// Frees the arrays and zeroes the groups and counts as well, so it may run again on the same
// record. The record must hold either zeroes or an earlier result, never uninitialised memory.
static void tc_discard(track_collision* tc) {
    std::free(tc->polygons);
    std::free(tc->cell_starts);
    std::free(tc->cell_polygons);
    std::memset(tc, 0, sizeof *tc);
}

static const char* tc_group_name(const track_collision* tc, uint32_t group) {
    return (const char*)tc->groups[group].bytes + KZ9_TC_GROUP_NAME_AT;
}

// "BARRIERS_DEMO" and the numbered career barriers never stand in an event.
static bool tc_demo_or_career(const char* name) {
    if (std::strcmp(name, "BARRIERS_DEMO") == 0) return true;
    if (!has_prefix(name, "BARRIERS_CAREER")) return false;
    // 15 is the length of "BARRIERS_CAREER". The number 0 is compared as text because a zero from
    // wg_numeric_id is taken to mean no number.
    const char* n = name + 15;
    return wg_numeric_id(n) != 0 || std::strcmp(n, "0") == 0;
}

static bool tc_keeps(const track_collision* tc, uint32_t group, int32_t effective) {
    // Event 0 keeps every group. A positive event keeps its own groups and those without an event
    // id, less the demo and career ones; -1 drops groups with an event id but skips the demo and
    // career test.
    if (effective == 0) return true;
    const char* name = tc_group_name(tc, group);
    int32_t ev = wg_event_id(name);
    if (ev != 0 && ev != effective) return false;
    return !(effective > 0 && tc_demo_or_career(name));
}

// A steep polygon at least 0.3 m tall becomes a wall mesh.
static int tc_wall_mesh(const tc_polygon* p, uint64_t key, scene_mesh* out) {
    std::memset(out, 0, sizeof *out);
    // Five floats per vertex: the position is copied in below, and calloc leaves the other two at
    // 0.
    float* v = (float*)std::calloc(4 * 5, sizeof(float));
    uint16_t* idx = (uint16_t*)std::malloc(6 * sizeof(uint16_t));
    if (!v || !idx) {
        std::free(v);
        std::free(idx);
        return -1;
    }
    for (int k = 0; k < 4; k++) std::memcpy(v + 5 * k, p->corners[k], 3 * sizeof(float));
    // Two triangles that share the diagonal from corner 0 to corner 2.
    const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(idx, quad, sizeof quad);
    out->vertices = v;
    out->vertex_count = 4;
    out->indices = idx;
    out->index_count = 6;
    out->category = MESH_WALL;
    out->scene_class = SCEN_WALL;
    out->not_ground = 1;
    out->collision = COLLISION_SOLID;
    std::snprintf(out->object_name, sizeof out->object_name, "%s", KZ9_TC_WALL_NAME);
    out->instance_key = key;
    // The mesh is filled in first because the face test works on a finished mesh. Either triangle
    // passing is enough, so a bent quad with one steep half still becomes a wall.
    if (phys_wall_debug_face(out, 0, KZ9_TC_WALL_HEIGHT, nullptr) || phys_wall_debug_face(out, 1, KZ9_TC_WALL_HEIGHT, nullptr))
        return 1;
    // The mesh owns both arrays by now, so freeing it frees them; the caller gets 0 and must not
    // use out.
    kz_free_mesh(out);
    return 0;
}

static void tc_free_walls(std::vector<scene_mesh>* walls) {
    for (scene_mesh& m : *walls) kz_free_mesh(&m);
    walls->clear();
}

// The wall meshes of the kept polygons, in order. 0 on a bad group or memory.
static int tc_make_walls(const track_collision* tc, uint32_t bundle_hash, int32_t effective,
                         std::vector<scene_mesh>* walls) {
    for (uint64_t i = 0; i < tc->local_count; i++) {
        const tc_polygon* p = &tc->polygons[i];
        uint32_t group = (uint32_t)(p->source_head & 0xFF);
        // Guards the index into the group table for tc_group_name, as the group is taken from
        // source_head here.
        if (group >= tc->group_count) {
            tc_free_walls(walls);
            return 0;
        }
        if (!tc_keeps(tc, group, effective)) continue;
        scene_mesh m;
        int made = tc_wall_mesh(p, kz9_polygon_key(bundle_hash, p->source_offset), &m);
        if (made < 0) {
            tc_free_walls(walls);
            return 0;
        }
        // The vector takes over the mesh's buffers through a plain copy; until the scene receives
        // them, tc_free_walls is what releases them.
        if (made) walls->push_back(m);
    }
    return 1;
}

// The scene's own walls give way to the track's.
static void tc_soften_scene(scene* sc) {
    for (int32_t i = 0; i < sc->count; i++) {
        scene_mesh* m = &sc->items[i];
        // Meshes with a group key keep their collision.
        if (m->group_key != 0) continue;
        bool kind = m->category == MESH_ROAD || m->category == MESH_TERRAIN || m->category == MESH_WALL;
        bool cls = m->scene_class == SCEN_BUILDING || m->scene_class == SCEN_WALL || m->scene_class == SCEN_STRUCT;
        if (!kind && !cls) continue;
        // Both the wall geometry and the collision kind go, so neither can still stop a car where
        // the track's own walls now stand; the mesh itself is still drawn from its vertices.
        std::free(m->wall_vertices);
        std::free(m->wall_indices);
        m->wall_vertices = nullptr;
        m->wall_indices = nullptr;
        m->wall_vertex_count = 0;
        m->wall_index_count = 0;
        m->collision = COLLISION_NONSOLID;
        m->wall_height = 0.0f;
    }
}

// The format must hold exactly one %s. Returning false lets callers report and fail in a single
// statement.
static bool tc_fail(const char* fmt, const char* what) {
    std::fprintf(stderr, fmt, what);
    return false;
}

// Steps 1 and 2: the groups of the region's companion and the clip square.
static bool tc_read_groups(const neighborhood* nb, const char* tracks, const char* bundle,
                           const world_load_request* req, kz9_tc_group_state* gs, kz9_tc_state* st) {
    const char* first = nb->rgn[0].name;
    char path[1024];
    // The companion drops the region's STREAM prefix: a region named STREAMAB reads AB.BUN from
    // the tracks folder.
    int w = std::snprintf(path, sizeof path, "%s/%s.BUN", tracks, has_prefix(first, "STREAM") ? first + 6 : first);
    if (w < 0 || w >= (int)sizeof path) return false;
    int32_t size = 0;
    uint8_t* data = kz_read_file(path, &size);
    gs->ok = 1;
    int walked = data ? asset_chunks_walk_depth(data, 0, size, kz9_tc_groups_visit, gs, 0) : 0;
    // The visitor copied the records into gs, so the file can go before the result is examined.
    std::free(data);
    if (!walked || !gs->ok || gs->chunks != 1) return tc_fail("invalid or missing BUN collision groups in %s\n", path);
    st->ok = 1;
    // st borrows the table from gs, so gs must outlive the polygon walk.
    st->groups = gs->groups;
    st->group_count = gs->group_count;
    // Clips only for a non-zero mode with a positive radius: centre (100, 200) and radius 50 give
    // the square 50, 150 to 150, 250. Otherwise all polygons are kept.
    if (req && req->mode != 0 && req->radius > 0.0f) {
        st->clip = 1;
        st->square[0] = req->centre_x - req->radius;
        st->square[1] = req->centre_y - req->radius;
        st->square[2] = req->centre_x + req->radius;
        st->square[3] = req->centre_y + req->radius;
    }
    bool square_ok = true;
    // Catches a NaN or infinite centre and a sum that overflows, which would make the square's
    // comparisons meaningless.
    for (int k = 0; st->clip && k < 4; k++) square_ok = square_ok && std::isfinite(st->square[k]);
    if (st->clip) square_ok = square_ok && st->square[0] <= st->square[2] && st->square[1] <= st->square[3];
    if (!nb->rgn[0].data || gs->group_count < 1 || gs->group_count > KZ9_TC_MAX_GROUPS || !square_ok)
        return tc_fail("invalid or missing BUN track collision data in %s\n", bundle);
    return true;
}

// Step 7: the event whose barriers stand.
static bool tc_effective_event(const neighborhood* nb, const world_load_request* req, int32_t* requested,
                               int32_t* effective) {
    // A request with a mode takes the event from the neighbourhood's selection, which must
    // therefore be filled in before this runs; no request at all means event 0.
    int32_t ev = req ? (req->mode != 0 ? nb->selection.selection_mode : req->event_id) : 0;
    if (ev < -1 || ev > 65535) return false;
    *requested = ev;
    *effective = ev;
    // A positive event counts only if some group carries its id. When none does, effective falls
    // back to 0 and tc_keeps lets every group stand; -1 passes through unchanged.
    if (ev > 0) {
        *effective = 0;
        for (uint64_t g = 0; g < nb->track.group_count; g++)
            if (wg_event_id(tc_group_name(&nb->track, (uint32_t)g)) == ev) *effective = ev;
    }
    return true;
}

// Steps 3 to 5: the kept polygons and their grid, stored in the neighbourhood.
static bool tc_read_polygons(neighborhood* nb, const char* bundle, const kz9_tc_group_state* gs, kz9_tc_state* st) {
    const world_region* r = &nb->rgn[0];
    int walked = asset_chunks_walk_depth(r->data, 0, r->size, kz9_tc_visit, st, 0);
    track_collision* tc = &nb->track;
    tc->polygons = st->polygons;  // owned by the neighbourhood from here on
    st->polygons = nullptr;
    tc->local_count = st->count;
    tc->container_count = st->containers;
    tc->source_count = st->source_count;
    // Copied rather than borrowed, since gs is freed at the end of the load.
    std::memcpy(tc->groups, gs->groups, sizeof tc->groups);
    tc->group_count = gs->group_count;
    tc->group_payload_offset = gs->payload_offset;
    // At least one container is required, though all its polygons may have been clipped away.
    // Ownership has already moved, so tc_discard frees the polygons on every failure here.
    if (!walked || !st->ok || st->containers == 0 || !tc_grid_build(tc)) {
        tc_discard(tc);
        return tc_fail("invalid or missing BUN track collision data in %s\n", bundle);
    }
    return true;
}

// Room in the scene for n more meshes.
static bool tc_scene_room(scene* sc, size_t n) {
    int64_t need = (int64_t)sc->count + (int64_t)n;
    if (need > INT32_MAX) return false;
    if (need <= sc->capacity) return true;
    scene_mesh* grown = (scene_mesh*)std::realloc(sc->items, (size_t)need * sizeof(scene_mesh));
    if (!grown) return false;
    sc->items = grown;
    sc->capacity = (int32_t)need;
    return true;
}

// Steps 6 to 12: the event filter and the wall meshes.
static bool tc_add_walls(neighborhood* nb, const char* bundle, const world_load_request* req) {
    track_collision* tc = &nb->track;
    int32_t requested = 0, effective = 0;
    std::vector<scene_mesh> walls;
    // Everything that can fail runs first, so a failed load leaves the scene's meshes and their
    // collision as they were.
    bool ok = tc_effective_event(nb, req, &requested, &effective) &&
              tc_make_walls(tc, race_ai_name_hash(bundle), effective, &walls) && tc_scene_room(&nb->scene, walls.size());
    if (!ok) {
        tc_free_walls(&walls);
        tc_discard(tc);
        return tc_fail("invalid or missing BUN track collision data in %s\n", bundle);
    }
    scene* sc = &nb->scene;
    // Must come before the walls are appended: they are MESH_WALL with group key 0, so softening
    // afterwards would make them non-solid as well.
    tc_soften_scene(sc);
    // Room was reserved above. The copies hand the mesh buffers to the scene, so the vector's
    // meshes must not be freed after this.
    for (const scene_mesh& m : walls) sc->items[sc->count++] = m;
    std::printf("BUN collision: %zu groups, %zu source polygons, %zu local polygons, %d wall meshes; %zu activation "
                "groups, event=%d effective=%d\n",
                (size_t)tc->container_count, (size_t)tc->source_count, (size_t)tc->local_count, (int)walls.size(),
                (size_t)tc->group_count, requested, effective);
    return true;
}

int world_track_collision(neighborhood* nb, const char* tracks, const char* bundle, const world_load_request* req) {
    if (!nb || !tracks || !bundle) return 0;
    // Drops the result of an earlier load first, so after a failure the track record is empty
    // rather than stale.
    tc_discard(&nb->track);
    // 8 KiB of groups: on the heap, as the load may run on the worker's stack.
    kz9_tc_group_state* gs = (kz9_tc_group_state*)std::calloc(1, sizeof(kz9_tc_group_state));
    if (!gs) return tc_fail("invalid or missing BUN collision groups in %s\n", bundle);
    kz9_tc_state st = {};
    // The order matters: the groups validate the polygons, and the kept polygons become the walls.
    // The first failure skips the rest.
    bool ok = tc_read_groups(nb, tracks, bundle, req, gs, &st) && tc_read_polygons(nb, bundle, gs, &st) &&
              tc_add_walls(nb, bundle, req);
    std::free(gs);
    return ok ? 1 : 0;
}

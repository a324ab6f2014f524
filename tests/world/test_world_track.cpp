// The bundle track collision: collision groups, polygon containers and their
// checks, the clip square, the 32 m polygon grid, the event filter and the
// wall meshes with their keys, on bundles written by the fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "data/kz_bytes.h"
#include "data/kz_raceai.h"
#include "fx_chunk.h"
#include "fx_track.h"
#include "world/world.h"

namespace {

// Comparisons such as < and > with this value are false, so a plain range check can let it
// through. The tests put it into a container header, a polygon corner and a clip square.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A double holds each of these integers exactly. The two fractions are written with an f on the
// expected side because the constants are floats: widened to double, 0.001f is not equal to 0.001.
TEST(TrackCollision, NumbersOfTheLayouts) {
    struct row {
        const char* name;
        double value, expected;
    } rows[] = {
        {"group chunk", KZ9_TC_GROUPS, 0x3412F},
        {"container", KZ9_TC_CONTAINER, 0x80034130u},
        {"header", KZ9_TC_HEADER, 0x34131},
        {"polygons", KZ9_TC_POLYGONS, 0x34134},
        {"cell lists", KZ9_TC_CELL_LISTS, 0x34136},
        {"cells", KZ9_TC_CELLS, 0x34137},
        {"group record", KZ9_TC_GROUP_SIZE, 32},
        {"group name at", KZ9_TC_GROUP_NAME_AT, 9},
        {"group name bytes", KZ9_TC_GROUP_NAME_LEN, 23},
        {"group payload at most", KZ9_TC_MAX_GROUP_BYTES, 8223},
        {"header bytes", KZ9_TC_HEADER_SIZE, 48},
        {"header min at", KZ9_TC_HEADER_MIN_AT, 16},
        {"header max at", KZ9_TC_HEADER_MAX_AT, 32},
        {"polygon record", KZ9_TC_POLYGON_SIZE, 32},
        {"polygon base at", KZ9_TC_POLY_BASE_AT, 4},
        {"polygon mark at", KZ9_TC_POLY_MARK_AT, 6},
        {"corner x at", KZ9_TC_POLY_X_AT, 8},
        {"corner y at", KZ9_TC_POLY_Y_AT, 16},
        {"corner z at", KZ9_TC_POLY_Z_AT, 24},
        {"xy units", KZ9_TC_XY_UNITS, 8},
        {"z units", KZ9_TC_Z_UNITS, 256},
        {"grid cell", KZ9_TC_GRID_METRES, 32},
        {"grid cells at most", KZ9_TC_MAX_CELLS, 67108864},
        {"grid references at most", KZ9_TC_MAX_REFS, 67108864},
        {"box slack", KZ9_TC_BOX_SLACK, 0.001f},
        {"wall face height", KZ9_TC_WALL_HEIGHT, 0.3f},
    };
    for (const row& r : rows) EXPECT_EQ(r.value, r.expected) << r.name;
    // The tag is a 64-bit value that a double could round, so it is checked by single bytes. The
    // lowest is 0, the next 'Y' and the highest 'K', which agrees with the byte list in
    // reference_key.
    EXPECT_EQ(KZ9_POLY_TAG & 0xFF, 0u);
    EXPECT_EQ((KZ9_POLY_TAG >> 8) & 0xFF, (uint64_t)'Y');
    EXPECT_EQ(KZ9_POLY_TAG >> 56, (uint64_t)'K');
}

// An upright quad 4 m long on the line y = 0, from the ground up to h, with surface 20. The
// default height of 2 m is far over the 0.3 m that a wall needs.
fx_tc_poly wall(uint8_t group, float x, float h = 2.0f) { return fx_tc_wall(group, 20, x, 0, 0, x + 4, 0, 0, h); }
// A level 8 m square at height 1. It counts as ground, so it goes into the polygon grid but makes
// no wall mesh.
fx_tc_poly flat(uint8_t group, float x, float y) {
    const float c[4][3] = {{x, y, 1}, {x + 8, y, 1}, {x + 8, y + 8, 1}, {x, y + 8, 1}};
    return fx_tc_quad(group, 1, c);
}

// A region bundle of track collision containers beside a group file.
struct Track {
    std::string dir = fx_temp_dir("track");
    // Built from dir, so it has to be declared after it: members are initialised in the order of
    // their declaration.
    std::string tracks = dir + "/TRACKS";
    world* w = (world*)std::calloc(1, sizeof(world));
    std::string out, err;
    ~Track() {
        world_neighborhood_free(w);
        std::free(w);
        fx_remove_tree(dir);
    }
    // The group file is T1AA.BUN for the bundle STREAMT1AA, the bundle's name without its first
    // six letters. A failed ASSERT leaves this function but not the test that called it, which
    // then goes on to its own checks.
    void groups(const fx_bytes& file) { ASSERT_TRUE(fx_write_file(tracks + "/T1AA.BUN", file)); }
    void groups(const std::vector<std::string>& names) {
        fx_bytes b;
        fx_tc_groups(&b, names);
        groups(b);
    }
    // The neighbourhood holds the region bundle as a load would.
    void region(const fx_bytes& bundle, const char* name = "STREAMT1AA") {
        // Drops what an earlier call or run left behind, so that a test can load a fresh bundle on
        // the same Track. Anything a test sets in the neighbourhood has to be set after this call.
        world_neighborhood_free(w);
        neighborhood* nb = &w->neighborhood;
        std::snprintf(nb->rgn[0].name, sizeof nb->rgn[0].name, "%s", name);
        nb->rgn[0].data = (uint8_t*)std::malloc(bundle.size());
        std::memcpy(nb->rgn[0].data, bundle.data(), bundle.size());
        nb->rgn[0].size = (int32_t)bundle.size();
        nb->region_count = 1;
    }
    // Runs the pass on the neighbourhood that region() prepared and keeps both output streams,
    // since the summary goes to stdout and the errors to stderr. A null request means that none
    // was made, which is a case of its own in the event filter.
    int run(const world_load_request* req = nullptr, const char* bundle = "STREAMT1AA") {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int r = world_track_collision(&w->neighborhood, tracks.c_str(), bundle, req);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return r;
    }
    const track_collision& tc() const { return w->neighborhood.track; }
    // Tells the wall meshes made from track polygons from the scene's other meshes by their object
    // name.
    int walls() const {
        int n = 0;
        for (int32_t i = 0; i < w->neighborhood.scene.count; i++)
            n += std::strcmp(w->neighborhood.scene.items[i].object_name, KZ9_TC_WALL_NAME) == 0;
        return n;
    }
};

// Wraps one container in an outer chunk, so the search has to go into nested chunks to find it.
// The region word defaults to 7, the value that the wall test expects to find again in each
// polygon.
fx_bytes container_bundle(const std::vector<fx_tc_poly>& polys, uint32_t region_word = 7) {
    fx_bytes b;
    size_t m = fx_chunk_begin(&b, 0x80034000u);
    fx_tc_container(&b, polys, region_word);
    fx_chunk_end(&b, m);
    return b;
}

TEST(TrackCollision, GroupFileChecks) {
    auto record = [](uint32_t hash, const std::string& name) { return fx_tc_group_record(hash, name); };
    auto chunk_of = [](std::vector<fx_bytes> recs) {
        fx_bytes p;
        for (const fx_bytes& r : recs) fx_put_bytes(&p, r.data(), r.size());
        fx_bytes b;
        fx_chunk(&b, KZ9_TC_GROUPS, p);
        return b;
    };
    // Record 0 has to be NONE with hash 0, while the others carry the hash of their own name. A
    // bad row should break one of these rules at a time.
    const fx_bytes none = record(0, "NONE"), good = record(race_ai_name_hash("STATIC"), "STATIC");
    fx_bytes unterminated = record(0, "X");
    // The name field takes bytes 9 to 31, the rest of the 32-byte record. Filling all 23 with
    // letters leaves no room for a terminating zero.
    std::memset(unterminated.data() + KZ9_TC_GROUP_NAME_AT, 'A', KZ9_TC_GROUP_NAME_LEN);
    // The hash is the right one for this name, so the tab is what has to get the record rejected.
    fx_bytes control = record(race_ai_name_hash("A\tB"), "A\tB");
    // A polygon names its group in one byte, which gives 256 groups at most. 257 records take 8224
    // bytes, one more than the largest payload allowed, 8223.
    std::vector<fx_bytes> many(257, good);
    many[0] = none;
    fx_bytes nested;
    size_t m = fx_chunk_begin(&nested, 0x80001000u);
    fx_bytes inner = chunk_of({none, good});
    fx_put_bytes(&nested, inner.data(), inner.size());
    fx_chunk_end(&nested, m);
    // The second chunk would be valid alone, since a file with just NONE is accepted. It is
    // refused here because it is the second one.
    fx_bytes twice = chunk_of({none, good});
    fx_bytes again = chunk_of({none});
    twice.insert(twice.end(), again.begin(), again.end());
    fx_bytes odd = chunk_of({none, good});
    // Two records are 64 bytes and the extra byte makes 65, which is no multiple of 32. The size
    // field at offset 4 is raised to match, so the chunk is sound and the record count is what
    // fails.
    odd.push_back(0);
    fx_patch_u32(&odd, 4, (uint32_t)(odd.size() - 8));
    struct row {
        const char* what;
        fx_bytes file;
        bool ok;
    } rows[] = {
        {"NONE and one group", chunk_of({none, good}), true},
        {"inside a container", nested, true},
        {"first record not NONE", chunk_of({record(0, "NONX"), good}), false},
        {"NONE with a hash", chunk_of({record(1, "NONE"), good}), false},
        {"a hash that does not match", chunk_of({none, record(12345, "STATIC")}), false},
        {"an unterminated name", chunk_of({none, unterminated}), false},
        {"an empty name", chunk_of({none, record(race_ai_name_hash(""), "")}), false},
        {"a control character", chunk_of({none, control}), false},
        {"257 records", chunk_of(many), false},
        {"a payload of 65 bytes", odd, false},
        {"two group chunks", twice, false},
        {"no group chunk", fx_bytes(16, 0), false},
    };
    for (const row& r : rows) {
        Track t;
        t.groups(r.file);
        t.region(container_bundle({wall(1, 0)}));
        EXPECT_EQ(t.run(), r.ok ? 1 : 0) << r.what;
        if (r.ok) continue;
        EXPECT_EQ(t.err, "invalid or missing BUN collision groups in " + t.tracks + "/T1AA.BUN\n") << r.what;
        EXPECT_EQ(t.tc().polygons, nullptr) << r.what;
    }
    // With no group file on disk the message is the same as for a malformed one.
    Track missing;
    missing.region(container_bundle({wall(1, 0)}));
    EXPECT_EQ(missing.run(), 0);
    EXPECT_EQ(missing.err, "invalid or missing BUN collision groups in " + missing.tracks + "/T1AA.BUN\n");
}

TEST(TrackCollision, ContainerChecks) {
    // Two polygons make 0 and 1 the valid indexes, so a cell list that names 2 is just past the
    // end.
    const std::vector<fx_tc_poly> polys = {wall(1, 0), flat(1, 10, 10)};
    typedef std::vector<std::pair<uint32_t, fx_bytes>> kids;
    // The children in order: header, polygons, cells, lists; spoil edits them.
    auto build = [&](std::function<void(kids*)> spoil) {
        fx_tc_parts p = fx_tc_children(polys, 3);
        kids k = {{KZ9_TC_HEADER, p.header}, {KZ9_TC_POLYGONS, p.polygons}, {KZ9_TC_CELLS, p.cells},
                  {KZ9_TC_CELL_LISTS, p.lists}};
        spoil(&k);
        fx_bytes b;
        size_t m = fx_chunk_begin(&b, KZ9_TC_CONTAINER);
        for (auto& c : k)
            if (c.first != 0xFFFFFFFFu) fx_chunk(&b, c.first, c.second);
        fx_chunk_end(&b, m);
        return b;
    };
    // Raises the box's lowest x while the polygons stay where they are, so their leftmost corners
    // end up outside by about dx. The slack is 0.001 m: 0.0009 passes and 0.002 does not.
    auto corner_x = [](kids* k, float dx) {
        float lo;
        std::memcpy(&lo, (*k)[0].second.data() + KZ9_TC_HEADER_MIN_AT, 4);
        lo += dx;
        std::memcpy((*k)[0].second.data() + KZ9_TC_HEADER_MIN_AT, &lo, 4);
    };
    // Writes a 16-bit value with its low byte first, as the records store it.
    auto patch16 = [](fx_bytes* b, size_t at, uint16_t v) {
        (*b)[at] = (uint8_t)v;
        (*b)[at + 1] = (uint8_t)(v >> 8);
    };
    // In the spoilers child 0 is the header, 1 the polygons, 2 the cells and 3 the cell lists. A
    // cell takes four bytes, its start in the first two and its count in the last two, and each
    // start must equal the sum of the counts before it. With the one group STATIC beside NONE, the
    // group indexes 0 and 1 are valid and 2 is not.
    struct row {
        const char* what;
        std::function<void(kids*)> spoil;
        bool ok;
    } rows[] = {
        {"as written", [](kids*) {}, true},
        {"a child of id 0 between", [](kids* k) { k->insert(k->begin() + 1, {0u, fx_bytes(4, 9)}); }, true},
        {"a corner 0.0009 m outside the box", [&](kids* k) { corner_x(k, 0.0009f); }, true},
        {"a corner 0.002 m outside the box", [&](kids* k) { corner_x(k, 0.002f); }, false},
        {"two headers", [](kids* k) { k->push_back((*k)[0]); }, false},
        {"no cell lists", [](kids* k) { (*k)[3].first = 0xFFFFFFFFu; }, false},
        {"an unknown child", [](kids* k) { k->push_back({0x34135u, fx_bytes(4, 0)}); }, false},
        {"a header of 44 bytes", [](kids* k) { (*k)[0].second.resize(44); }, false},
        {"a header float not finite",
         [](kids* k) { std::memcpy((*k)[0].second.data() + KZ9_TC_HEADER_FLOATS_AT + 4, &kNaN, 4); }, false},
        {"a polygon word 6 not -1", [&](kids* k) { patch16(&(*k)[1].second, KZ9_TC_POLY_MARK_AT, 0); }, false},
        {"a group index past the groups", [](kids* k) { (*k)[1].second[KZ9_TC_POLY_GROUP_AT] = 2; }, false},
        {"a polygon table of 33 bytes a record", [](kids* k) { (*k)[1].second.push_back(0); }, false},
        {"cell counts adding up to more", [&](kids* k) { patch16(&(*k)[2].second, 2, 50); }, false},
        {"a cell that does not start at the running sum", [&](kids* k) { patch16(&(*k)[2].second, 0, 1); }, false},
        {"a cell list naming polygon 2", [&](kids* k) { patch16(&(*k)[3].second, 0, 2); }, false},
        {"one cell too few", [](kids* k) { (*k)[2].second.resize((*k)[2].second.size() - 4); }, false},
    };
    for (const row& r : rows) {
        // A new Track for each row, so a rejected container is checked against an empty
        // neighbourhood and nothing can be left from the row before.
        Track t;
        t.groups(std::vector<std::string>{"STATIC"});
        fx_bytes b;
        size_t m = fx_chunk_begin(&b, 0x80034000u);
        fx_bytes c = build(r.spoil);
        fx_put_bytes(&b, c.data(), c.size());
        fx_chunk_end(&b, m);
        t.region(b);
        EXPECT_EQ(t.run(), r.ok ? 1 : 0) << r.what;
        if (r.ok) {
            EXPECT_EQ(t.tc().local_count, 2u) << r.what;
            continue;
        }
        // A rejected container leaves no half-built result: there is no polygon table and no wall
        // in the scene. The message gives the bundle's name, whereas the one for the groups gives
        // a path.
        EXPECT_EQ(t.err, "invalid or missing BUN track collision data in STREAMT1AA\n") << r.what;
        EXPECT_EQ(t.tc().polygons, nullptr) << r.what;
        EXPECT_EQ(t.walls(), 0) << r.what;
    }
    Track none;
    none.groups(std::vector<std::string>{"STATIC"});
    // Eight zero bytes are a single empty chunk of id 0, so the bundle can be read but holds no
    // container.
    none.region(fx_bytes(8, 0));
    EXPECT_EQ(none.run(), 0);  // no container at all
    EXPECT_EQ(none.err, "invalid or missing BUN track collision data in STREAMT1AA\n");
    Track only_none;  // a group file with "NONE" alone is still a group count of 1
    only_none.groups(std::vector<std::string>{});
    only_none.region(container_bundle({wall(0, 0)}));
    EXPECT_EQ(only_none.run(), 1);
}

TEST(TrackCollision, EventFilterKeepsTheBarriersOfTheEvent) {
    // The indexes in the rows below count from 1 in this list, since index 0 is NONE: STATIC is 1,
    // BARRIERS_1234 is 2 and BARRIERS_CAREERX is 8.
    const std::vector<std::string> groups = {"STATIC", "BARRIERS_1234", "PLAYER_BARRIERS_1234", "BARRIERS_77",
                                             "BARRIERS_DEMO", "BARRIERS_CAREER3", "BARRIERS_CAREER0", "BARRIERS_CAREERX"};
    std::vector<fx_tc_poly> polys;
    // Each group has one wall, at x = 10 times its index, so the groups that survive can be read
    // back from the wall meshes.
    for (uint8_t g = 1; g <= groups.size(); g++) polys.push_back(wall(g, 10.0f * g));
    polys.push_back(flat(1, 0, 20));  // a road: in the grid, no wall
    // Event 1234 keeps its own two barrier groups and drops those of other events, of the demo and
    // of careers 0 and 3. CAREERX has no number, so it stays like STATIC. Event 555 has no group,
    // so the effective event becomes 0 and nothing is dropped. For an instance world the event
    // comes from selection_mode: 77 wins over the 1234 in the request, and -1 drops the groups
    // with an event number but keeps demo and career ones.
    struct row {
        const char* what;
        world_load_request req;
        bool with_req;
        int32_t selection_mode;  // in instance mode
        int32_t requested, effective;
        std::vector<int> kept;  // group indexes whose walls stand
    } rows[] = {
        {"no request", {}, false, 0, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"free roam keeps all", {0, 0, 0, 0, 0}, true, 0, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"event 1234", {0, 0, 0, 0, 1234}, true, 0, 1234, 1234, {1, 2, 3, 8}},
        {"event 555 has no group", {0, 0, 0, 0, 555}, true, 0, 555, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"the last event id", {0, 0, 0, 0, 65535}, true, 0, 65535, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"instance free roam", {1, 0, 0, 0, 0}, true, -1, -1, -1, {1, 5, 6, 7, 8}},
        {"instance event 77", {1, 0, 0, 0, 1234}, true, 77, 77, 77, {1, 4, 8}},
    };
    for (const row& r : rows) {
        Track t;
        t.groups(groups);
        t.region(container_bundle(polys));
        // Set after region(), which frees the neighbourhood that holds this field.
        t.w->neighborhood.selection.selection_mode = r.selection_mode;
        ASSERT_EQ(t.run(r.with_req ? &r.req : nullptr), 1) << r.what;
        char line[256];
        // The filter shows in the number of wall meshes alone: source and local polygons stay at 9
        // in each row. The 9 activation groups are the eight names and NONE.
        std::snprintf(line, sizeof line,
                      "BUN collision: 1 groups, %d source polygons, %d local polygons, %d wall meshes; 9 activation "
                      "groups, event=%d effective=%d\n",
                      (int)polys.size(), (int)polys.size(), (int)r.kept.size(), r.requested, r.effective);
        EXPECT_EQ(t.out, line) << r.what;
        std::vector<int> got;
        const scene* sc = &t.w->neighborhood.scene;
        for (int32_t i = 0; i < sc->count; i++) {
            const scene_mesh* m = &sc->items[i];
            ASSERT_STREQ(m->object_name, KZ9_TC_WALL_NAME);
            EXPECT_EQ(m->category, MESH_WALL);
            EXPECT_EQ(m->scene_class, SCEN_WALL);
            EXPECT_EQ(m->not_ground, 1);
            EXPECT_EQ(m->collision, COLLISION_SOLID);
            // The first vertex lies between 10 g and 10 g + 4, whichever end of the wall it is, so
            // a tenth of it rounds to g. The lists are compared in order, so the walls must also
            // follow the order of the polygons.
            got.push_back((int)std::lround(m->vertices[0] / 10.0f));
        }
        EXPECT_EQ(got, r.kept) << r.what;
        EXPECT_EQ(t.tc().local_count, polys.size());  // every polygon stays in the grid
    }
    // 65535 is accepted in the rows above, so 65536 is the first event past the range, and -2 lies
    // below it. Such an event fails the whole pass instead of being treated as free roam.
    for (int32_t event : {65536, 70000, -2}) {
        Track bad;
        bad.groups(groups);
        bad.region(container_bundle(polys));
        world_load_request req = {0, 0, 0, 0, event};
        EXPECT_EQ(bad.run(&req), 0) << event;
        EXPECT_EQ(bad.err, "invalid or missing BUN track collision data in STREAMT1AA\n") << event;
        EXPECT_EQ(bad.tc().polygons, nullptr) << event;
    }
}

TEST(TrackCollision, WallsAreSteepPolygonsAtLeastThirtyCentimetresTall) {
    Track t;
    t.groups(std::vector<std::string>{"STATIC"});
    const float ramp[4][3] = {{0, 40, 0}, {4, 40, 0}, {4, 44, 1}, {0, 44, 1}};  // 14 degrees: ground, not wall
    // Of the two upright quads one is over the 0.3 m limit and the other under it. Heights are
    // stored in 1/256 m: 0.31 becomes 79/256, about 0.3086, which is still tall enough.
    t.region(container_bundle({wall(1, 0, 0.31f), wall(1, 10, 0.25f), fx_tc_quad(1, 1, ramp), flat(1, 20, 0)}));
    ASSERT_EQ(t.run(), 1);
    EXPECT_EQ(t.walls(), 1);
    // Being no wall does not remove a polygon from the grid: all four stay.
    EXPECT_EQ(t.tc().local_count, 4u);
    // The polygon's record, its key and its surface.
    const tc_polygon& p = t.tc().polygons[0];
    // source_offset counts from the start of the region's bundle, so it leads back to the raw
    // record while the bundle is loaded. The low byte of source_head is the group index.
    const uint8_t* rec = t.w->neighborhood.rgn[0].data + p.source_offset;
    EXPECT_EQ(rec[KZ9_TC_POLY_SURFACE_AT], 20);
    EXPECT_EQ(p.surface_id, 20);
    EXPECT_EQ(p.source_head & 0xFF, 1u);
    EXPECT_EQ(p.region_word, 7u);
    const scene_mesh* m = &t.w->neighborhood.scene.items[0];
    // The key is made from the hash of the bundle's name and the record's offset, not from the
    // polygon's place in the table.
    EXPECT_EQ(m->instance_key, kz9_polygon_key(race_ai_name_hash("STREAMT1AA"), p.source_offset));
    EXPECT_EQ(m->vertex_count, 4);
    EXPECT_EQ(m->index_count, 6);
    // A vertex takes five floats, so this is the z of vertex 2, one of the two upper corners.
    EXPECT_FLOAT_EQ(m->vertices[5 * 2 + 2], 79.0f / 256.0f);  // 0.31 m in whole 1/256 m
}

// FNV-1a over the 24 key bytes from the given seed, written out here.
uint64_t reference_key(uint32_t hash, int64_t offset) {
    const uint8_t tag[8] = {0x00, 'Y', 'L', 'O', 'P', '9', 'Z', 'K'};
    uint8_t bytes[24];
    std::memcpy(bytes, tag, 8);
    // The 32-bit hash is widened to eight bytes, so the upper four are zero. An offset of -8 goes
    // in as its two's complement, with F8 first and then seven bytes of FF.
    for (int k = 0; k < 8; k++) bytes[8 + k] = (uint8_t)((uint64_t)hash >> (8 * k));
    for (int k = 0; k < 8; k++) bytes[16 + k] = (uint8_t)((uint64_t)offset >> (8 * k));
    uint64_t h = 0x14650FB0739D0383ull;
    // The exclusive or comes before the multiplication; the other order would be plain FNV-1 and
    // give different keys.
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    // A result of 0 is replaced by 1, so no polygon ends up with the key 0.
    return h ? h : 1;
}

TEST(TrackCollision, PolygonKeys) {
    for (uint32_t hash : {0u, 1u, 0xFFFFFFFFu, race_ai_name_hash("STREAML4RA")})
        for (int64_t off : {(int64_t)0, (int64_t)40, (int64_t)-8, (int64_t)0x7FFFFFFF})
            EXPECT_EQ(kz9_polygon_key(hash, off), reference_key(hash, off)) << hash << " " << off;
}

TEST(TrackCollision, IndexCellsHaveAMarginAndClamp) {
    auto poly = [](float x0, float y0, float x1, float y1) {
        tc_polygon p = {};
        const float c[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (int k = 0; k < 4; k++) {
            p.corners[k][0] = c[k][0];
            p.corners[k][1] = c[k][1];
        }
        return p;
    };
    // The cells are first and last column, then first and last row. The margin is 0.05 m plus 3 %
    // of the box's diagonal. For the box from 40 to 63.9 the diagonal is 33.8 and the margin 1.06,
    // so it reaches from 38.9 to 64.96, cells 1 to 2. Boxes beyond the grid are clamped to 0 and
    // 9, and a corner that is not a number gives cell 0.
    struct row {
        tc_polygon p;
        int32_t cells[4];
    } rows[] = {
        {poly(1, 1, 2, 2), {0, 0, 0, 0}},
        {poly(31.99f, 5, 32.5f, 6), {0, 1, 0, 0}},  // the margin reaches back into cell 0
        {poly(40, 40, 63.9f, 63.9f), {1, 2, 1, 2}},  // margin 0.05 + 3 % of the diagonal crosses 64
        {poly(-500, -500, 5000, 5000), {0, 9, 0, 9}},
        {poly(kNaN, 0, kNaN, 1), {0, 0, 0, 0}},
        {poly(31.9f, 31.9f, 31.9f, 31.9f), {0, 0, 0, 0}},    // a point: the margin is 0.05 m
        {poly(31.96f, 32.04f, 31.96f, 32.04f), {0, 1, 0, 1}},
    };
    for (const row& r : rows) {
        // Filled with -1, which is not a valid cell, so a slot that the function leaves unwritten
        // shows up.
        int32_t out[4] = {-1, -1, -1, -1};
        kz9_tc_index_cells(&r.p, 0.0f, 0.0f, 10, 10, out);
        for (int k = 0; k < 4; k++) EXPECT_EQ(out[k], r.cells[k]) << k << ": " << r.p.corners[0][0];
    }
}

TEST(TrackCollision, GridListsEveryPolygonInTheCellsItsBoxTouches) {
    // The seed is fixed, so a failure can be repeated with the same polygons.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-300.0f, 300.0f), size(0.5f, 60.0f);
    std::vector<fx_tc_poly> polys;
    for (int i = 0; i < 600; i++) {
        float x = pos(rng), y = pos(rng), w = size(rng), h = size(rng);
        const float c[4][3] = {{x, y, 0}, {x + w, y, 0}, {x + w, y + h, 0}, {x, y + h, 0}};
        polys.push_back(fx_tc_quad(1, 1, c));
    }
    Track t;
    t.groups(std::vector<std::string>{"STATIC"});
    fx_bytes b;
    // The 600 polygons are split over two containers in one bundle. Both halves must end up in one
    // table and one grid.
    fx_tc_container(&b, std::vector<fx_tc_poly>(polys.begin(), polys.begin() + 300), 1);
    fx_tc_container(&b, std::vector<fx_tc_poly>(polys.begin() + 300, polys.end()), 2);
    t.region(b);
    ASSERT_EQ(t.run(), 1);
    const track_collision& tc = t.tc();
    ASSERT_EQ(tc.local_count, polys.size());
    EXPECT_EQ(tc.container_count, 2u);
    // The grid starts at the lowest corner of the polygons themselves. The values are compared
    // exactly, since both sides take the minimum of the same floats.
    float mnx = 1e30f, mny = 1e30f, mxx = -1e30f, mxy = -1e30f;
    for (uint64_t i = 0; i < tc.local_count; i++)
        for (const float* c : tc.polygons[i].corners) {
            mnx = std::min(mnx, c[0]);
            mny = std::min(mny, c[1]);
            mxx = std::max(mxx, c[0]);
            mxy = std::max(mxy, c[1]);
        }
    EXPECT_EQ(tc.grid_origin_x, mnx);
    EXPECT_EQ(tc.grid_origin_y, mny);
    // The added 1 gives the far edge a cell of its own: an extent of 640 m is exactly 20 cells
    // wide and needs 21 columns.
    EXPECT_EQ(tc.grid_columns, (int32_t)std::floor((mxx - mnx) / 32.0) + 1);
    EXPECT_EQ(tc.grid_rows, (int32_t)std::floor((mxy - mny) / 32.0) + 1);
    // A plain count per cell, against the grid's lists.
    int64_t cells = (int64_t)tc.grid_columns * tc.grid_rows;
    // The expected lists are filled polygon by polygon, so each is in rising order, and the grid's
    // lists have to match in order as well as in content. The cell range comes from the function
    // tested above, so this checks how the lists are built.
    std::vector<std::vector<int32_t>> want((size_t)cells);
    for (uint64_t i = 0; i < tc.local_count; i++) {
        int32_t r[4];
        kz9_tc_index_cells(&tc.polygons[i], tc.grid_origin_x, tc.grid_origin_y, tc.grid_columns, tc.grid_rows, r);
        for (int32_t y = r[2]; y <= r[3]; y++)
            for (int32_t x = r[0]; x <= r[1]; x++) want[(size_t)y * tc.grid_columns + x].push_back((int32_t)i);
    }
    EXPECT_EQ(tc.cell_starts[0], 0);
    for (int64_t c = 0; c < cells; c++) {
        // The lists lie end to end in one array, and cell c owns the entries from cell_starts[c]
        // up to cell_starts[c + 1]. That takes one start more than there are cells.
        std::vector<int32_t> got(tc.cell_polygons + tc.cell_starts[c], tc.cell_polygons + tc.cell_starts[c + 1]);
        ASSERT_EQ(got, want[(size_t)c]) << c;
    }
    // Every point of a polygon lies in a cell that lists it.
    for (uint64_t i = 0; i < tc.local_count; i += 7) {
        // An independent check that does not use the index function: it takes the corner with the
        // highest x and y, finds its cell by plain division and looks for the polygon there. Each
        // seventh polygon is tried.
        const float* c = tc.polygons[i].corners[2];
        int32_t cx = (int32_t)((c[0] - tc.grid_origin_x) / 32.0f), cy = (int32_t)((c[1] - tc.grid_origin_y) / 32.0f);
        // The columns were counted in double while this division is done in float, so rounding
        // could put a corner on the far edge one cell too far.
        cx = std::min(cx, tc.grid_columns - 1);
        cy = std::min(cy, tc.grid_rows - 1);
        int64_t cell = (int64_t)cy * tc.grid_columns + cx;
        bool listed = false;
        for (int32_t e = tc.cell_starts[cell]; e < tc.cell_starts[cell + 1]; e++) listed |= tc.cell_polygons[e] == (int32_t)i;
        EXPECT_TRUE(listed) << i;
    }
}

TEST(TrackCollision, AGridOfTooManyReferencesFailsTheLoad) {
    // 1,100 polygons each over the whole 8 km square: 251 x 251 cells each,
    // 69 M references, over the 64 Mi a grid may hold (the lists would take
    // 277 MB from a bundle of 36 KB). 1,000 such polygons stay under it.
    const float c[4][3] = {{-4000, -4000, 1}, {4000, -4000, 1}, {4000, 4000, 1}, {-4000, 4000, 1}};
    Track t;
    t.groups(std::vector<std::string>{"STATIC"});
    fx_bytes b;
    fx_tc_container(&b, std::vector<fx_tc_poly>(1100, fx_tc_quad(1, 1, c)), 1, 10000.0f);
    t.region(b);
    // Each polygon is acceptable by itself; their total of cell references is what goes over the
    // limit. The failure must leave neither the polygon table nor the grid behind.
    EXPECT_EQ(t.run(), 0);
    EXPECT_NE(t.err.find("invalid or missing BUN track collision data in STREAMT1AA"), std::string::npos) << t.err;
    EXPECT_EQ(t.tc().polygons, nullptr);
    EXPECT_EQ(t.tc().cell_starts, nullptr);
}

TEST(TrackCollision, InstanceRequestClipsToItsSquare) {
    Track t;
    t.groups(std::vector<std::string>{"STATIC"});
    t.region(container_bundle({flat(1, 0, 0), flat(1, 100, 0), flat(1, 47, 47), wall(1, 200)}));
    // The request holds the instance flag, the centre x and y, the radius and the event. Radius 50
    // spans -50 to 50 on both axes and meets the quad that starts at 47, 47. At 46.9 that quad
    // lies outside and the one at the origin is left.
    struct row {
        world_load_request req;
        uint64_t local;
    } rows[] = {
        {{1, 0, 0, 50, 0}, 2},    // the one touching the square's corner stays
        {{1, 0, 0, 46.9f, 0}, 1},
        {{1, 0, 0, 0, 0}, 4},     // no radius: no square
        {{0, 0, 0, 50, 0}, 4},    // not an instance world: no square
    };
    for (const row& r : rows) {
        // Loaded again for each row, because a run adds its walls and its grid to the
        // neighbourhood.
        t.region(container_bundle({flat(1, 0, 0), flat(1, 100, 0), flat(1, 47, 47), wall(1, 200)}));
        ASSERT_EQ(t.run(&r.req), 1);
        EXPECT_EQ(t.tc().local_count, r.local) << r.req.radius;
        // The source count is taken before the clipping, so it stays at 4 whatever the square
        // leaves.
        EXPECT_EQ(t.tc().source_count, 4u);
    }
    // A centre that is not a number has to fail the load and not pass as a square that holds
    // nothing.
    world_load_request nan_square = {1, kNaN, 0, 50, 0};
    EXPECT_EQ(t.run(&nan_square), 0);
    EXPECT_EQ(t.err, "invalid or missing BUN track collision data in STREAMT1AA\n");
}

TEST(TrackCollision, SceneWallsGiveWayToTheTracks) {
    Track t;
    t.groups(std::vector<std::string>{"STATIC"});
    t.region(container_bundle({wall(1, 0)}));
    // Roads, terrain, walls and the scenery of class building or struct lose their own collision
    // once the track's polygons are there. Props, the scenery wall with a group key and glow
    // meshes keep theirs.
    struct row {
        int category;
        int cls;
        uint64_t group_key;
        bool softened;
    } rows[] = {
        {MESH_ROAD, SCEN_TERRAIN, 0, true},  {MESH_TERRAIN, SCEN_TERRAIN, 0, true}, {MESH_WALL, SCEN_WALL, 0, true},
        {MESH_SCENERY, SCEN_BUILDING, 0, true}, {MESH_SCENERY, SCEN_STRUCT, 0, true}, {MESH_SCENERY, SCEN_PROP, 0, false},
        {MESH_SCENERY, SCEN_WALL, 9, false},    {MESH_GLOW, SCEN_OTHER, 0, false},
    };
    scene* sc = &t.w->neighborhood.scene;
    for (const row& r : rows) {
        scene_mesh m = {};
        m.category = r.category;
        m.scene_class = (scen_class)r.cls;
        m.group_key = r.group_key;
        m.collision = COLLISION_WALL;
        m.wall_height = 2.5f;
        // Heap blocks, because the pass gives up the wall arrays of the softened meshes and the
        // neighbourhood frees the others. Four vertices of five floats make 20, and two triangles
        // make 6 indexes.
        m.wall_vertices = (float*)std::calloc(20, sizeof(float));
        m.wall_indices = (uint16_t*)std::calloc(6, sizeof(uint16_t));
        m.wall_vertex_count = 4;
        m.wall_index_count = 6;
        kz_scene_push(sc, &m);
    }
    ASSERT_EQ(t.run(), 1);
    // The eight meshes stay in place and the track's one wall is added behind them, so index i
    // still belongs to row i.
    ASSERT_EQ(sc->count, (int32_t)(sizeof rows / sizeof rows[0]) + 1);
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        const scene_mesh* m = &sc->items[i];
        EXPECT_EQ(m->collision, rows[i].softened ? COLLISION_NONSOLID : COLLISION_WALL) << i;
        // A softened mesh loses the whole wall: pointer, index count and height are cleared
        // together, so no count is left that refers to a missing array.
        EXPECT_EQ(m->wall_vertices == nullptr, rows[i].softened) << i;
        EXPECT_EQ(m->wall_index_count, rows[i].softened ? 0 : 6) << i;
        EXPECT_EQ(m->wall_height, rows[i].softened ? 0.0f : 2.5f) << i;
    }
    EXPECT_STREQ(sc->items[sc->count - 1].object_name, KZ9_TC_WALL_NAME);
}

}  // namespace

// The city model: event outlines and their modes, the navigation graph with
// its welding and adjacency, the race corridor and barriers, districts, and
// routing, checked against networkx on random street networks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fx_city.h"
#include "fx_meshes.h"
#include "fx_registry.h"
#include "world/world.h"
#include "world_city_env.h"

namespace {

// Copies the half-open slice adj_start[node] to adj_start[node + 1] out of the flat link array, in
// stored order, so a test can check the order of links as well as their number. The city must be
// loaded and node must be one of its nodes. An unlinked node gives an empty vector.
std::vector<int32_t> links_of(const world_city& c, int32_t node) {
    return std::vector<int32_t>(c.adj_links + c.adj_start[node], c.adj_links + c.adj_start[node + 1]);
}

// Gives n evenly spaced points as flat x, y pairs, both ends included. The step divides by n - 1,
// so n must be at least 2. For example 0 to 50 with n = 6 gives x = 0, 10, 20, 30, 40, 50.
std::vector<float> line_points(float x0, float y0, float x1, float y1, int n) {
    std::vector<float> xy;
    for (int i = 0; i < n; i++) {
        xy.push_back(x0 + (x1 - x0) * (float)i / (float)(n - 1));
        xy.push_back(y0 + (y1 - y0) * (float)i / (float)(n - 1));
    }
    return xy;
}

// --- the formats' numbers -------------------------------------------------------------------

TEST(CityFormats, RecordLayoutsAreTheGamesOwn) {
    struct {
        const char* what;
        // 64 bits hold every number in the table, so the unsigned marker constants above
        // 0x7FFFFFFF keep their value and do not turn negative in the comparison.
        int64_t value, want;
    } numbers[] = {
        {"outline chunk", WORLD_CHUNK_OUTLINES, 0x3414C},
        {"route point chunk", WORLD_CHUNK_ROUTE_POINTS, 0x34148},
        {"event info chunk", WORLD_CHUNK_EVENT_INFO, 0x34201},
        {"marker chunk", WORLD_CHUNK_MARKERS, 0x34146},
        {"outline record", WORLD_OUTLINE_SIZE, 272},
        {"outline id", WORLD_OUTLINE_ID, 0},
        {"outline point count", WORLD_OUTLINE_COUNT, 2},
        {"outline circuit flag", WORLD_OUTLINE_CIRCUIT, 3},
        {"outline length", WORLD_OUTLINE_LENGTH, 5},
        {"outline points", WORLD_OUTLINE_POINTS, 8},
        {"outline points held", WORLD_OUTLINE_MAX_POINTS, 33},
        {"outline points used, at least", WORLD_OUTLINE_MIN_POINTS, 3},
        {"route point record", WORLD_ROUTE_POINT_SIZE, 24},
        {"first route number", WORLD_ROUTE_FIRST, 4000},
        {"last route number", WORLD_ROUTE_LAST, 7999},
        {"event info record", WORLD_EVENT_INFO_SIZE, 296},
        {"event info drift selector", WORLD_EVENT_INFO_SELECTOR, 128},
        {"event info id", WORLD_EVENT_INFO_ID, 140},
        {"event info flags", WORLD_EVENT_INFO_FLAGS, 148},
        {"event info value", WORLD_EVENT_INFO_VALUE, 152},
        {"event info value, at most", WORLD_EVENT_INFO_MAX_VALUE, 100000},
        {"marker lead", WORLD_MARKER_HEAD, 16},
        {"marker record", WORLD_MARKER_SIZE, 48},
        {"marker type", WORLD_MARKER_TYPE, 0},
        {"marker slot", WORLD_MARKER_SLOT, 4},
        {"marker x", WORLD_MARKER_X, 8},
        {"marker heading", WORLD_MARKER_HEADING, 24},
        {"marker event", WORLD_MARKER_EVENT, 28},
        {"marker read while the payload holds", WORLD_MARKER_READ_END, 56},
        {"start marker", WORLD_MARKER_START, 0x8E55C895},
        {"never a start", WORLD_MARKER_NOT_START_A, 0x6A56B90A},
        {"never a start either", WORLD_MARKER_NOT_START_B, 0xEEC70374},
        {"gates", RACE_MAX_GATES, 40},
        {"grid slots", RACE_MAX_SLOTS, 24},
        {"events", WORLD_MAX_EVENTS, 128},
        {"barriers", WORLD_MAX_BARRIERS, 2048},
        {"districts", WORLD_MAX_DISTRICTS, 24},
    };
    for (const auto& n : numbers) EXPECT_EQ(n.value, n.want) << n.what;
    EXPECT_EQ(WORLD_ROUTE_COORD_LIMIT, 100000.0f);
    EXPECT_EQ(WORLD_ROUTE_JOIN, 120.0f);
    EXPECT_EQ(WORLD_WELD_DISTANCE, 5.0f);
    EXPECT_EQ(WORLD_GATE_HALF_WIDTH, 22.0f);
    EXPECT_EQ(g_world_prop_impact_kmh, 12.0f);
}

// --- events ------------------------------------------------------------------------------

TEST(CityEvents, TheFirstRouteFileOfEachRegionCarriesItsOutlines) {
    city_env e;
    // One region is named with the STREAM prefix and one without; both come out by their short
    // names, T1 and T2.
    e.regions({"STREAMT1", "T2"});
    // Three points are the fewest an outline may have, so this one is just kept. The numbers after
    // the id are the circuit flag and the length, read back below as 0 and 5.
    fx_outline three{4100, 0, 5, {0, 0, 10, 0, 20, 5}};
    fx_outline two{4101, 0, 1, {0, 0, 1, 1}};
    // The id lies one below the first route number, 4000, so the outline is dropped although its
    // points are good.
    fx_outline low{3999, 0, 1, {0, 0, 1, 1, 2, 2}};
    fx_outline full{4103, 1, 9, {}};
    // Fills all 33 places of the record. Point i lies at (i, -i), so the last is (32, -32) and the
    // box reaches down to y = -32, which shows that the final point was read too.
    for (int i = 0; i < 33; i++) full.xy.insert(full.xy.end(), {(float)i, -(float)i});
    fx_outline over = full;
    over.id = 4102;
    // The points stay as in full; only the count field claims 34, one more than a record can hold.
    // That alone must drop the outline.
    over.count_field = 34;
    fx_bytes first;
    fx_outlines(&first, {three, two, over, low, full});
    ASSERT_TRUE(e.route("T1", 4005, first));
    fx_bytes later;
    fx_outlines(&later, {fx_outline{4200, 0, 1, {0, 0, 5, 5, 9, 9}}});
    // Outline 4200 is good in itself, but it sits in the second file of T1, so it must not be
    // counted. The three events left are 4100 and 4103 from T1 and 4300 from T2.
    ASSERT_TRUE(e.route("T1", 4006, later));
    fx_bytes other;
    fx_outlines(&other, {fx_outline{4300, 1, 2, {0, 0, 5, 5, 9, 9}}});
    ASSERT_TRUE(e.route("T2", 4000, other));

    testing::internal::CaptureStdout();
    EXPECT_EQ(world_load_events(e.w, e.tracks().c_str()), 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "race events: 3 outlines, 0 source-classified modes\n");
    const world_city& c = e.w->city;
    EXPECT_EQ(c.events[0].id, 4100);
    EXPECT_STREQ(c.events[0].reg, "T1");
    EXPECT_EQ(c.events[0].outline_count, 3);
    EXPECT_EQ(c.events[0].length, 5);
    EXPECT_EQ(c.events[0].circuit, 0);
    // The box is ordered min x, max x, min y, max y: the points (0, 0), (10, 0), (20, 5) give 0,
    // 20, 0, 5.
    EXPECT_EQ(c.events[0].box[0], 0.0f);
    EXPECT_EQ(c.events[0].box[1], 20.0f);
    EXPECT_EQ(c.events[0].box[2], 0.0f);
    EXPECT_EQ(c.events[0].box[3], 5.0f);
    EXPECT_EQ(c.events[1].id, 4103);
    EXPECT_EQ(c.events[1].outline_count, 33);
    EXPECT_EQ(c.events[1].circuit, 1);
    EXPECT_EQ(c.events[1].outline[32][1], -32.0f);
    EXPECT_EQ(c.events[1].box[2], -32.0f);
    EXPECT_EQ(c.events[2].id, 4300);
    EXPECT_STREQ(c.events[2].reg, "T2");
    EXPECT_EQ(c.mode_event, -1);
    EXPECT_EQ(c.events[0].info.mode, RACE_UNKNOWN);
}

TEST(CityEvents, AtMost128EventsAreHeld) {
    city_env e;
    e.regions({"STREAMT1"});
    std::vector<fx_outline> many;
    // Ids run from 4000 to 4129, two more than fit. The first 128 in file order stay, so the last
    // row holds 4127.
    for (int i = 0; i < 130; i++) many.push_back(fx_outline{(uint16_t)(4000 + i), 0, 1, {0, 0, 1, 0, 2, 0}});
    fx_bytes b;
    fx_outlines(&b, many);
    ASSERT_TRUE(e.route("T1", 4000, b));
    testing::internal::CaptureStdout();
    EXPECT_EQ(world_load_events(e.w, e.tracks().c_str()), WORLD_MAX_EVENTS);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(e.w->city.events[127].id, 4127);
}

TEST(CityEvents, EventInfoModesComeFromTheFlagsFirstMatchWinning) {
    // The value repeats the id, so a look-up that returned another record's contents would show in
    // the value as well as in the name.
    auto info = [](uint32_t id, uint32_t flags, uint32_t selector = 0) {
        fx_event_info e;
        e.name = "EVENT_" + std::to_string(id);
        e.id = id;
        e.flags = flags;
        e.selector = selector;
        e.value = id;
        return e;
    };
    // A name field filled to the end without a NUL makes the record unusable. A later record with
    // the same id 4008 is good, and the search must go on to it: the result is Sprint from flag
    // 0x4, not Circuit from 0x1.
    fx_event_info unnamed = info(4008, 0x1);
    unnamed.name_full = true;
    fx_event_info dear = info(4009, 0x1);
    // One above the largest value accepted, so the record counts as absent and 4009 is not found.
    dear.value = 100001;
    fx_bytes bundle;
    // Eight zero bytes read as a chunk with id 0 and length 0, which the walk has to step over to
    // reach the records.
    fx_put_zeros(&bundle, 8);
    // Most flags here set two bits to fix the order of the tests: 0x2002 is KZC and not Drag, 0x6
    // is Drag and not Sprint, 0x5 is Circuit and not Sprint, 0x801 is Short Circuit and not
    // Circuit. The last record repeats id 4000 with 0x1; the first one wins, so 4000 stays KZC.
    fx_event_infos(&bundle, {info(4000, 0x2002), info(4001, 0x6), info(4002, 0x5), info(4003, 0x4),
                             info(4004, 0x801), info(4005, 0x8, 1), info(4006, 0x8, 2), info(4007, 0), unnamed,
                             info(4008, 0x4), dear, info(4000, 0x1)});
    // A chunk that is no whole number of records is passed over.
    fx_bytes odd = fx_event_info_record(info(4011, 0x1));
    odd.push_back(0);
    fx_chunk(&bundle, WORLD_CHUNK_EVENT_INFO, odd);
    struct {
        int32_t id;
        int found;
        int32_t mode, drift;
        uint32_t value;
    } cases[] = {
        {4000, 1, RACE_KZC, 0, 4000},        {4001, 1, RACE_DRAG, 0, 4001},  {4002, 1, RACE_CIRCUIT, 0, 4002},
        {4003, 1, RACE_SPRINT, 0, 4003},     {4004, 1, RACE_SHORT_CIRCUIT, 0, 4004},
        {4005, 1, RACE_DRIFT, 1, 4005},      {4006, 1, RACE_DRIFT, 0, 4006}, {4007, 1, RACE_UNKNOWN, 0, 4007},
        {4008, 1, RACE_SPRINT, 0, 4008},  // the record without a NUL in its name is skipped
        {4009, 0, 0, 0, 0},                  {4010, 0, 0, 0, 0},             {4011, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        event_info out;
        // Fills the output with a known pattern, so a failed look-up that wrote into it would
        // change flags from 0x5A5A5A5A.
        std::memset(&out, 0x5A, sizeof out);
        EXPECT_EQ(kz_event_info(bundle.data(), (int32_t)bundle.size(), c.id, &out), c.found) << c.id;
        if (!c.found) {
            EXPECT_EQ(out.flags, 0x5A5A5A5Au) << c.id;  // untouched
            continue;
        }
        EXPECT_EQ(out.mode, c.mode) << c.id;
        EXPECT_EQ(out.drift_variant, c.drift) << c.id;
        EXPECT_EQ(out.value, c.value) << c.id;
        EXPECT_EQ(std::string(out.name), "EVENT_" + std::to_string(c.id));
    }
    // The rows follow the mode numbers from 0. Number 7 lies past the last mode and, like -1
    // below, must give Unknown and not read outside the name table.
    const char* names[] = {"Unknown", "Circuit", "Sprint", "Drag", "Drift", "Short Circuit", "KZC", "Unknown"};
    for (int m = 0; m < 8; m++) EXPECT_STREQ(world_race_mode_name(m), names[m]);
    EXPECT_STREQ(world_race_mode_name(-1), "Unknown");
}

// Three sets of points are shared out among eight route files: p for 4000 and 4001, q for 4002 to
// 4004, r for 4005 to 4007. An event without an info record is matched with the events whose files
// hold the same points, and it takes their mode only if they all agree.
TEST(CityEvents, AnUnknownEventTakesTheModeOfTheSameRouteWhenTheSourcesAgree) {
    city_env e;
    e.regions({"STREAMT1"});
    std::vector<fx_outline> outlines;
    for (int id = 4000; id <= 4007; id++) outlines.push_back(fx_outline{(uint16_t)id, 0, 3, {0, 0, 50, 0, 99, 0}});
    fx_bytes p = city_route_points(line_points(0, 0, 100, 0, 11));
    fx_bytes q = city_route_points(line_points(0, 50, 100, 50, 11));
    fx_bytes r = city_route_points(line_points(0, 90, 100, 90, 11));
    fx_bytes first;
    fx_outlines(&first, outlines);
    // Puts the points of 4000's own route after the outlines in the same file, so the first route
    // file serves as outline list and as route.
    first.insert(first.end(), p.begin(), p.end());
    ASSERT_TRUE(e.route("T1", 4000, first));  // drift
    ASSERT_TRUE(e.route("T1", 4001, p));      // unknown: drift route variant
    ASSERT_TRUE(e.route("T1", 4002, q));      // sprint
    ASSERT_TRUE(e.route("T1", 4003, q));      // unknown: sprint and drift disagree
    ASSERT_TRUE(e.route("T1", 4004, q));      // drift
    ASSERT_TRUE(e.route("T1", 4005, r));      // unknown: two drift variants disagree
    ASSERT_TRUE(e.route("T1", 4006, r));      // drift, selector 1
    ASSERT_TRUE(e.route("T1", 4007, r));      // drift, selector 0
    auto info = [](uint32_t id, uint32_t flags, uint32_t selector = 0) {
        fx_event_info i;
        i.name = "SRC_" + std::to_string(id);
        i.id = id;
        i.flags = flags;
        i.selector = selector;
        return i;
    };
    fx_bytes bundle;
    // Only five events get a record; 4001, 4003 and 4005 get none. With the mode that 4001 takes
    // over from 4000, six events are classified, as the printed line says.
    fx_event_infos(&bundle, {info(4000, 0x8), info(4002, 0x4), info(4004, 0x8), info(4006, 0x8, 1), info(4007, 0x8)});
    ASSERT_TRUE(e.global(bundle));
    testing::internal::CaptureStdout();
    EXPECT_EQ(world_load_events(e.w, e.tracks().c_str()), 8);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "race events: 8 outlines, 6 source-classified modes\n");
    const world_city& c = e.w->city;
    EXPECT_EQ(c.events[1].info.mode, RACE_DRIFT);
    // The name is made from the event's own id and not copied from 4000, whose mode it took.
    EXPECT_STREQ(c.events[1].info.name, "Drift route variant 4001");
    EXPECT_EQ(c.events[3].info.mode, RACE_UNKNOWN);
    EXPECT_STREQ(c.events[3].info.name, "");
    // Both sources are Drift, but their variants are 1 and 0. Agreement on the mode alone is not
    // enough.
    EXPECT_EQ(c.events[5].info.mode, RACE_UNKNOWN);
    EXPECT_STREQ(c.events[0].info.name, "SRC_4000");
    EXPECT_EQ(c.events[6].info.drift_variant, 1);
}

// --- the navigation graph ----------------------------------------------------------------

TEST(NavGraph, RoutePointsChainUpTo120MetresAndBadPointsBreakTheChain) {
    // The route point reader is called directly here, without the fixture. It appends to the
    // city's arrays, so the world must start zeroed, with null pointers and zero counts.
    world* w = (world*)std::calloc(1, sizeof(world));
    fx_bytes b;
    const float lone[2] = {0, 0};
    fx_route_paths(&b, lone, 1);  // a second leaf follows: no chain across
    // Node 0 is the lone point. Nodes 1 and 2 are exactly 120 m apart and join; node 3 is 120.01 m
    // further on and does not; node 4 is 50 m from it and joins. The NaN and the 1e6 point are
    // dropped, and nodes 5 and 6 stay unjoined although only 10 m from the last good point. Node 7
    // sits exactly on the coordinate limit and is kept; -100001 is past it and dropped.
    std::vector<float> xy = {0, 100, 120, 100, 240.01f, 100, 240.01f, 150, NAN, 0, 240.01f, 160,
                             1e6f, 0, 240.01f, 170, -100000, -100000, -100001, 0};
    fx_route_paths(&b, xy.data(), xy.size() / 2);
    fx_chunk(&b, WORLD_CHUNK_ROUTE_POINTS, std::vector<uint8_t>(23, 0));  // too short for a record
    EXPECT_EQ(world_read_route_points(w, b.data(), (int32_t)b.size()), 8);
    const world_city& c = w->city;
    EXPECT_EQ(c.node_count, 8);
    std::vector<std::pair<int, int>> edges;
    for (int32_t i = 0; i < c.edge_count; i++) edges.push_back({c.edges[2 * i], c.edges[2 * i + 1]});
    EXPECT_EQ(edges, (std::vector<std::pair<int, int>>{{1, 2}, {3, 4}}));
    EXPECT_EQ(c.nav_nodes[2 * 7], -100000.0f);
    world_city_free(w);
    std::free(w);
}

// A cell whose own bucket is shared by another of its eight neighbours, for
// n nodes: the weld search meets that bucket twice.
bool colliding_cell(int32_t n, int32_t* cx, int32_t* cy) {
    // For three nodes this gives 13 buckets. This count and the hash below must equal those of the
    // weld search, or the cell found here need not collide there.
    uint32_t buckets = (uint32_t)(2 * n + 7);
    // The casts turn negative cells into large unsigned numbers, whose products wrap in a defined
    // way. Signed products of this size could overflow.
    auto bucket = [&](int32_t x, int32_t y) { return ((uint32_t)x * 73856093u ^ (uint32_t)y * 19349663u) % buckets; };
    for (int32_t y = -40; y < 40; y++)
        for (int32_t x = -40; x < 40; x++)
            for (int dx = -1; dx <= 1; dx++)
                for (int dy = -1; dy <= 1; dy++)
                    if ((dx || dy) && bucket(x + dx, y + dy) == bucket(x, y)) {
                        *cx = x;
                        *cy = y;
                        // The first hit is enough. If none is found, cx and cy are left as they
                        // were, so the caller must check the result before using them.
                        return true;
                    }
    return false;
}

TEST(NavGraph, NodesWithinFiveMetresAreWeldedOnceEachWhateverTheirCells) {
    city_env e;
    e.regions({"STREAMT1"});
    // Across cell borders at negative coordinates: 4.9 m apart welds, 5.1 m does not.
    ASSERT_TRUE(e.route("T1", 4000, city_route_points({-2.45f, -1.0f})));
    // The gap from x = -2.45 to 2.45 is 4.9 m and crosses the cell border at 0. A search that
    // rounded negative coordinates toward zero, or looked only in a node's own cell, could go
    // wrong here.
    ASSERT_TRUE(e.route("T1", 4001, city_route_points({2.45f, -1.0f})));
    ASSERT_TRUE(e.route("T1", 4002, city_route_points({-100.0f, -300.0f})));
    ASSERT_TRUE(e.route("T1", 4003, city_route_points({-105.1f, -300.0f})));
    std::string out;
    EXPECT_EQ(e.load(&out), 4);
    EXPECT_NE(out.find("nav graph: 4 nodes, 0 edges from TRACKS/ROUTES*/Paths*.bin (chunk 0x34148)\n"
                       "  extent X[-105..2] Y[-300..-1]\n"),
              std::string::npos)
        << out;
    // One weld makes one edge and two directed links, one each way, even though no file edge
    // exists.
    EXPECT_NE(out.find("routing graph: 4 nodes, 2 directed links (1 edges after welding)\n"), std::string::npos);
    const world_city& c = e.w->city;
    EXPECT_EQ(links_of(c, 0), std::vector<int32_t>{1});
    EXPECT_EQ(links_of(c, 1), std::vector<int32_t>{0});
    EXPECT_TRUE(links_of(c, 2).empty());
    EXPECT_EQ(c.edge_count, 0);  // welds are not file edges

    // Three nodes on one point of a cell whose bucket another neighbour shares.
    int32_t cx = 0, cy = 0;
    ASSERT_TRUE(colliding_cell(3, &cx, &cy));
    city_env f;
    f.regions({"STREAMT1"});
    // The middle of the 5 m cell, so rounding cannot move the three nodes into a neighbouring cell
    // and away from the shared bucket.
    float x = 5.0f * (float)cx + 2.5f, y = 5.0f * (float)cy + 2.5f;
    for (int i = 0; i < 3; i++) ASSERT_TRUE(f.route("T1", 4000 + i, city_route_points({x, y})));
    EXPECT_EQ(f.load(&out), 3);
    // Three nodes on one place form three pairs, so 3 edges and 6 links. If the bucket met twice
    // were also welded twice, these counts would be higher.
    EXPECT_NE(out.find("routing graph: 3 nodes, 6 directed links (3 edges after welding)\n"), std::string::npos)
        << out;
    EXPECT_EQ(links_of(f.w->city, 0), (std::vector<int32_t>{2, 1}));  // newest first
}

// The first file gives nodes 0, 1, 2 and edges 0-1 and 1-2; the second gives nodes 3, 4 and edge
// 3-4. Node 3 is 3 m from node 1 and is welded to it. Three file edges and one weld make 2 * 4 = 8
// directed links, and in each list the weld comes after the file edges.
TEST(NavGraph, AdjacencyListsFileEdgesThenWelds) {
    city_env e;
    e.regions({"STREAMT1"});
    ASSERT_TRUE(e.route("T1", 4000, city_route_points({0, 0, 50, 0, 100, 0})));
    ASSERT_TRUE(e.route("T1", 4001, city_route_points({50, 3, 50, 100})));
    EXPECT_EQ(e.load(), 5);
    const world_city& c = e.w->city;
    EXPECT_EQ(c.edge_count, 3);
    EXPECT_EQ(c.link_count, 8);
    EXPECT_EQ(links_of(c, 1), (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(links_of(c, 3), (std::vector<int32_t>{4, 1}));
    EXPECT_EQ(c.extent[0], 0.0f);
    EXPECT_EQ(c.extent[3], 100.0f);
    for (int32_t i = 0; i < c.node_count; i++) {
        // With no events no node has an owner, and in free roam every node counts as inside the
        // corridor.
        EXPECT_EQ(c.node_event[i], -1);
        EXPECT_EQ(c.corridor_mask[i], 1);
    }
}

TEST(NavGraph, EventsOwnTheNodesOfTheirRouteFile) {
    city_env e;
    e.regions({"STREAMT1", "STREAMT2"});
    fx_bytes first;
    fx_outlines(&first, {fx_outline{4001, 0, 1, {0, 0, 10, 0, 20, 0}}});
    // This file holds outlines only and adds no nodes, so numbering starts with T1's file 4001 at
    // 0, 1, 2. T2 then adds 3 and 4 from its file 4001 and 5 from 4002.
    ASSERT_TRUE(e.route("T1", 4000, first));
    ASSERT_TRUE(e.route("T1", 4001, city_route_points({0, 0, 10, 0, 20, 0})));
    ASSERT_TRUE(e.route("T2", 4001, city_route_points({500, 0, 510, 0})));  // the later region sets the range
    ASSERT_TRUE(e.route("T2", 4002, city_route_points({900, 0})));
    EXPECT_EQ(e.load(), 6);
    const world_city& c = e.w->city;
    ASSERT_EQ(c.event_count, 1);
    EXPECT_EQ(c.events[0].node0, 3);
    // The end of the range is exclusive: the event owns nodes 3 and 4. The T1 nodes that also came
    // from a file 4001 go back to having no owner.
    EXPECT_EQ(c.events[0].node1, 5);
    std::vector<int32_t> owner(c.node_event, c.node_event + c.node_count);
    EXPECT_EQ(owner, (std::vector<int32_t>{-1, -1, -1, 0, 0, -1}));
}

TEST(NavGraph, NoRouteFilesMakeAnEmptyCity) {
    city_env e;
    e.regions({"STREAMT1"});
    std::string out;
    EXPECT_EQ(e.load(&out), 0);
    EXPECT_EQ(out,
              "race events: 0 outlines, 0 source-classified modes\n"
              "nav graph: 0 nodes, 0 edges from TRACKS/ROUTES*/Paths*.bin (chunk 0x34148)\n"
              "routing graph: 0 nodes, 0 directed links (0 edges after welding)\n");
    EXPECT_EQ(world_nav_nearest(e.w, 0, 0), -1);
    int32_t nodes[4];
    // Starts at a value that is not zero, so the check below proves that a failed route writes the
    // length itself.
    float len = 7.0f;
    EXPECT_EQ(world_route(e.w, 0, 0, nodes, 4, &len), 0);
    EXPECT_EQ(len, 0.0f);
    EXPECT_EQ(world_district_at(e.w, 0, 0, 100.0f), -1);
    // A missing tracks or global path loads nothing and returns 0; it must not be followed.
    EXPECT_EQ(world_city_load(&e.w->city, e.w, nullptr, "X"), 0);
    EXPECT_EQ(world_city_load(&e.w->city, e.w, e.tracks().c_str(), nullptr), 0);
    world_city_free(nullptr);
}

// --- the race corridor ---------------------------------------------------------------------

TEST(Corridor, ItGrowsOverWeldsAndBarsTheWaysOut) {
    // Nodes are numbered in file order: 0 to 5 the course, 6 to 11 the other event, 12 to 17 the
    // street at x = 20, 18 to 23 the street at x = 28. Node 12 falls on course node 2, and node 18
    // is 2 m from node 3, so both are welded to the course.
    city_env e;
    e.regions({"STREAMT1"});
    fx_bytes first;
    fx_outlines(&first, {fx_outline{4000, 1, 3, {0, 0, 25, 0, 50, 0}}, fx_outline{4001, 0, 1, {0, 0, 1, 1, 2, 2}}});
    std::vector<float> course = line_points(0, 0, 50, 0, 6);
    fx_bytes course_file = city_route_points(course);
    first.insert(first.end(), course_file.begin(), course_file.end());
    ASSERT_TRUE(e.route("T1", 4000, first));
    ASSERT_TRUE(e.route("T1", 4001, city_route_points(line_points(1000, 1000, 1050, 1000, 6))));
    // Two side streets welded onto the course, 8 m apart.
    ASSERT_TRUE(e.route("T1", 4100, city_route_points(line_points(20, 0, 20, 50, 6))));
    ASSERT_TRUE(e.route("T1", 4101, city_route_points(line_points(28, 0, 28, 50, 6))));
    fx_event_info circuit;
    circuit.name = "C";
    circuit.id = 4000;
    circuit.flags = 1;
    fx_bytes bundle;
    fx_event_infos(&bundle, {circuit});
    ASSERT_TRUE(e.global(bundle));
    ASSERT_EQ(e.load(), 24);
    world_city& c = e.w->city;
    EXPECT_EQ(c.mode, 0);
    EXPECT_EQ(c.mode_event, -1);
    testing::internal::CaptureStdout();
    // The result is the number of barriers. Links 12 to 13 and 18 to 19 lead out of the corridor,
    // so two directed links are masked. Their middles, (20, 5) and (28, 5), are 8 m apart and
    // share one barrier, the first. The 6 corridor nodes printed are the event's own, without the
    // two that joined over welds.
    EXPECT_EQ(world_set_mode(e.w, 1, 0), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "race event 4000 (T1, Circuit, ~300 m): corridor nodes 6, barriers 1, directed links masked 2\n");
    EXPECT_EQ(c.mode, 1);
    EXPECT_EQ(c.mode_event, 0);
    EXPECT_EQ(c.masked_links, 2);
    // The side streets' first nodes joined the corridor; their next ones did not.
    EXPECT_EQ(c.corridor_mask[12], 1);
    EXPECT_EQ(c.corridor_mask[13], 0);
    EXPECT_EQ(c.corridor_mask[18], 1);
    EXPECT_EQ(c.corridor_mask[6], 0);  // the other event
    const nav_barrier& b = c.barriers[0];
    // The barrier stands halfway along the link from (20, 0) to (20, 10), and its direction is the
    // unit vector pointing from the inside node to the outside one.
    EXPECT_FLOAT_EQ(b.x, 20.0f);
    EXPECT_FLOAT_EQ(b.y, 5.0f);
    EXPECT_FLOAT_EQ(b.dir_x, 0.0f);
    EXPECT_FLOAT_EQ(b.dir_y, 1.0f);
    EXPECT_EQ(b.inside_node, 12);
    EXPECT_EQ(b.outside_node, 13);

    testing::internal::CaptureStdout();
    // Returns 0 because nothing needs a barrier, not because it failed; the same 0 comes back for
    // free roam and for a bad row. Use mode and mode_event to tell these apart.
    EXPECT_EQ(world_set_mode(e.w, 1, 1), 0);  // a route with no way out
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.masked_links, 0);
    // Mode 0 ignores the event row passed with it: mode_event goes to -1, not 1.
    EXPECT_EQ(world_set_mode(e.w, 0, 1), 0);
    EXPECT_EQ(c.mode, 0);
    EXPECT_EQ(c.mode_event, -1);
    for (int32_t i = 0; i < c.node_count; i++) EXPECT_EQ(c.corridor_mask[i], 1);
    EXPECT_EQ(world_set_mode(e.w, 1, 7), 0);  // no such row: free roam
    EXPECT_EQ(c.mode, 0);
}

// --- districts ---------------------------------------------------------------------------

// A small terrain square named name centred at (x, y, z).
void terrain(scene* sc, const char* name, float x, float y, float z) {
    // Four corners of a 2 m square, all at height z, split into two triangles along the diagonal
    // from corner 0 to corner 2.
    const float v[12] = {x - 1, y - 1, z, x + 1, y - 1, z, x + 1, y + 1, z, x - 1, y + 1, z};
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    fx_mesh_add(sc, v, 4, idx, 6, name, SCEN_TERRAIN, MESH_TERRAIN);
}

// Replaces the city's nodes with a copy on the C heap, which the city then owns. Edges, adjacency
// and extent are not touched, so this suits only code that works from the nodes alone, such as the
// district tests. xy must hold whole pairs.
void set_nodes(world* w, const std::vector<float>& xy) {
    std::free(w->city.nav_nodes);
    w->city.nav_nodes = (float*)std::malloc(xy.size() * sizeof(float));
    std::memcpy(w->city.nav_nodes, xy.data(), xy.size() * sizeof(float));
    w->city.node_count = (int32_t)xy.size() / 2;
}

TEST(Districts, TerrainNamesGiveCodesAndNodesTakeTheNearest) {
    city_env e;
    scene* sc = &e.w->neighborhood.scene;
    // The four SH heights come in the order 1, 4, 2, 3, so a median taken without sorting would
    // give 2 and not 3.
    terrain(sc, "TRN_SH_A12", 0, 0, 1);
    terrain(sc, "TRN_SH_B", 10, 0, 4);
    terrain(sc, "TRN_SH_C", 0, 10, 2);
    terrain(sc, "TRN_SH_D", 10, 10, 3);
    // The names at x = 300 must give no code: a digit in the code, no underscore after it, no
    // underscore before it. They lie 50 m from the node at 250, nearer than any SH or sh mark, so
    // one wrongly accepted would take that node.
    terrain(sc, "TRN_S1_X", 300, 0, 0);
    terrain(sc, "TRN_SHX", 300, 0, 0);
    terrain(sc, "TRNSH_", 300, 0, 0);
    terrain(sc, "TRN_sh_x", 500, 0, 7);
    terrain(sc, "XB_SH_TOWER", 0, 0, 0);
    set_nodes(e.w, {1, 1, 9, 9, 480, 0, 250, 0, 2000, 0});
    EXPECT_EQ(world_build_districts(e.w), 2);
    const world_city& c = e.w->city;
    EXPECT_STREQ(c.districts[0].code, "SH");
    EXPECT_STREQ(c.districts[1].code, "sh");
    std::vector<int32_t> of(c.node_district, c.node_district + c.node_count);
    // The node at 250 finds SH in its ring, the one 1500 m beyond every mark none.
    EXPECT_EQ(of, (std::vector<int32_t>{0, 0, 1, 0, -1}));
    EXPECT_EQ(c.districts[0].node_count, 3);
    EXPECT_FLOAT_EQ(c.districts[0].median_z, 3.0f);  // heights 1, 2, 3, 4: the upper middle
    // Centroid and bounds come from the nodes that took the district, not from the terrain marks,
    // which lie between 0 and 10. Only the height comes from the marks.
    EXPECT_FLOAT_EQ(c.districts[0].centroid_x, (1.0f + 9.0f + 250.0f) / 3.0f);
    EXPECT_FLOAT_EQ(c.districts[0].min_x, 1.0f);
    EXPECT_FLOAT_EQ(c.districts[0].max_x, 250.0f);
    EXPECT_FLOAT_EQ(c.districts[1].median_z, 7.0f);
    EXPECT_EQ(world_district_at(e.w, 470, 3, 50.0f), 1);
    // The distance must be strictly below the limit, so a limit of 0 finds nothing even exactly on
    // a node.
    EXPECT_EQ(world_district_at(e.w, 1, 1, 0.0f), -1);
    // The nearest node, at 2000, is 100 m away and is found, but its own district is -1. The
    // look-up does not go on to a farther node that has one.
    EXPECT_EQ(world_district_at(e.w, 1900, 0, 200.0f), -1);  // its node has no district
    EXPECT_EQ(world_district_at(e.w, 5000, 0, 200.0f), -1);  // nothing near
}

TEST(Districts, AtMost24CodesAndTheirNamesAreTheTables) {
    city_env e;
    scene* sc = &e.w->neighborhood.scene;
    for (int i = 0; i < 25; i++) {
        char name[16];
        // Counts in base 5 through AA, AB and so on to EE. Row 23 is 4 * 5 + 3, which gives ED;
        // row 24, EE, is the one that does not fit.
        std::snprintf(name, sizeof name, "TRN_%c%c_P", 'A' + i / 5, 'A' + i % 5);
        terrain(sc, name, 100.0f * (float)i, 0, 0);
    }
    set_nodes(e.w, {0, 0, 2400, 0});
    EXPECT_EQ(world_build_districts(e.w), 24);
    EXPECT_STREQ(e.w->city.districts[23].code, "ED");
    EXPECT_EQ(e.w->city.node_district[1], 23);  // the 25th code's mesh is gone
    struct {
        const char* code;
        const char* name;
    } names[] = {{"SH", "Quillmore Heights"}, {"UC", "Lantern Rise"}, {"CN", "City Core (North)"},
                 {"CS", "City Core (South)"}, {"IP", "Cinder Wharf"}};
    for (const auto& n : names) EXPECT_STREQ(world_district_name(n.code), n.name);
    const char* xy = "XY";
    // Compares addresses, not text: an unknown code comes back as the caller's own pointer. The
    // result then lives only as long as the string passed in.
    EXPECT_EQ(world_district_name(xy), xy);
    EXPECT_STREQ(world_district_name("sh"), "sh");
}

// The look-up reads the nodes through a grid; it must name the node the walk
// of every node names: the nearest within the limit, the first of equally
// near ones. Each node gets its own number as its district so the answer
// shows which node won.
TEST(Districts, TheLookUpGivesTheFirstNearestNodeAsTheWalkOfEveryNode) {
    city_env e;
    terrain(&e.w->neighborhood.scene, "TRN_SH_A", 0, 0, 0);
    std::vector<float> xy;
    uint32_t seed = 99;
    // A small generator with a fixed seed, so each run tests the same places. The product wraps at
    // 32 bits. The top 24 bits divided by 2^24 give a number from 0 up to but not including 1,
    // which a float holds exactly.
    auto next = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * (float)(seed >> 8) / 16777216.0f;
    };
    for (int i = 0; i < 600; i++) {
        xy.push_back(std::round(next(-1500, 1500)));  // whole metres: many equal distances
        xy.push_back(std::round(next(-900, 900)));
    }
    // These become nodes 600 and 601. The braces copy the four values before the insert starts, so
    // it does no harm if the vector moves its storage while growing.
    xy.insert(xy.end(), {xy[0], xy[1], xy[2], xy[3]});  // the same places again, later
    xy.insert(xy.end(), {NAN, 0, 5, INFINITY, -INFINITY, 3});  // placed nowhere, never nearest
    set_nodes(e.w, xy);
    ASSERT_EQ(world_build_districts(e.w), 1);
    world_city* c = &e.w->city;
    // Without a grid of many cells the look-up might read every node itself, and the comparison
    // below would prove nothing.
    ASSERT_NE(c->district_grid.cell_start, nullptr);
    EXPECT_GT((int64_t)c->district_grid.cells_x * c->district_grid.cells_y, 100);
    for (int32_t i = 0; i < c->node_count; i++) c->node_district[i] = i;
    // The plain search that serves as the rule. Distances are computed in float, and a strict
    // comparison keeps the lowest index among equals. NaN fails each comparison, so such nodes and
    // queries find nothing. The limit is squared, so its sign drops out, and an infinite limit
    // still shuts out nodes at infinity.
    auto walk = [c](float x, float y, float limit) {
        int32_t best = -1;
        double best_d2 = 0.0;
        for (int32_t i = 0; i < c->node_count; i++) {
            float dx = c->nav_nodes[2 * i] - x, dy = c->nav_nodes[2 * i + 1] - y;
            float d2 = dx * dx + dy * dy;
            if (d2 < limit * limit && (best < 0 || d2 < best_d2)) {
                best = i;
                best_d2 = d2;
            }
        }
        return best;
    };
    for (int k = 0; k < 4000; k++) {
        float x, y;
        if (k % 4 == 0) {  // between two nodes: the same distance to both
            int32_t a = (k * 7) % 600, b = (k * 13 + 5) % 600;
            x = 0.5f * (c->nav_nodes[2 * a] + c->nav_nodes[2 * b]);
            y = c->nav_nodes[2 * a + 1];
        } else {
            x = std::round(next(-1700, 1700));
            y = std::round(next(-1100, 1100));
        }
        // Now and then the limit spans the whole area, so the search has to cover all cells;
        // otherwise it runs from half a metre to 160 m.
        float limit = k % 97 == 0 ? 5000.0f : next(0.5f, 160.0f);
        ASSERT_EQ(world_district_at(e.w, x, y, limit), walk(x, y, limit)) << x << " " << y << " " << limit;
    }
    EXPECT_EQ(world_district_at(e.w, xy[0], xy[1], 0.5f), 0);  // the first of two at the same place
    EXPECT_EQ(world_district_at(e.w, NAN, 0, 100.0f), -1);
    EXPECT_EQ(world_district_at(e.w, 0, 0, NAN), -1);
    EXPECT_EQ(world_district_at(e.w, xy[2], xy[3], -0.5f), 1);  // a negative limit counts by its size
    EXPECT_EQ(world_district_at(e.w, xy[2], xy[3], INFINITY), walk(xy[2], xy[3], INFINITY));
    // Nodes changed under the grid (another array): every node is read.
    std::vector<float> moved = xy;
    // Node 0 now lies 2 km from the place the grid has for it. A look-up that still trusted the
    // grid would search the wrong cells and miss it.
    moved[0] += 2000.0f;
    float* kept = c->nav_nodes;
    c->nav_nodes = moved.data();
    EXPECT_EQ(world_district_at(e.w, moved[0], moved[1], 1.0f), 0);
    // The storage of moved belongs to the vector, so the city must get its own array back before
    // the test ends.
    c->nav_nodes = kept;
}

TEST(Districts, NoTerrainMarksNoDistricts) {
    city_env e;
    // RDP has three letters where a code has two, so the scene has terrain but no district mark.
    terrain(&e.w->neighborhood.scene, "TRN_RDP_ROAD", 0, 0, 0);
    set_nodes(e.w, {0, 0});
    EXPECT_EQ(world_build_districts(e.w), 0);
    // Without districts no array per node is made, and the look-up has to answer -1 without
    // reading it.
    EXPECT_EQ(e.w->city.node_district, nullptr);
    EXPECT_EQ(world_district_at(e.w, 0, 0, 10.0f), -1);
}

// --- routing -----------------------------------------------------------------------------------

TEST(Routing, ShortRoutesAndTheirEdges) {
    city_env e;
    e.regions({"STREAMT1"});
    ASSERT_TRUE(e.route("T1", 4000, city_route_points(line_points(0, 0, 90, 0, 10))));
    ASSERT_EQ(e.load(), 10);
    int32_t nodes[16];
    float len = -1.0f;
    EXPECT_EQ(world_route(e.w, 4, 4, nodes, 16, &len), 1);
    EXPECT_EQ(nodes[0], 4);
    EXPECT_EQ(len, 0.0f);
    // The route has 10 nodes but room for only 3. The result counts the nodes written, while the
    // length is still that of the whole route, 90 m.
    EXPECT_EQ(world_route(e.w, 0, 9, nodes, 3, &len), 3);  // the first three from the start
    EXPECT_EQ(std::vector<int32_t>(nodes, nodes + 3), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_FLOAT_EQ(len, 90.0f);
    EXPECT_EQ(world_route(e.w, 9, 0, nodes, 16, &len), 10);
    EXPECT_EQ(nodes[0], 9);
    EXPECT_EQ(nodes[9], 0);
    // Covers each side of the range for start and goal; 10 is one past the last node. The length
    // is set before each call to show that a refused route resets it to 0.
    for (auto bad : {std::pair<int, int>{-1, 0}, {0, 10}, {10, 0}, {0, -5}}) {
        len = 5.0f;
        EXPECT_EQ(world_route(e.w, bad.first, bad.second, nodes, 16, &len), 0);
        EXPECT_EQ(len, 0.0f);
    }
    EXPECT_EQ(world_nav_nearest(e.w, 14.0f, 3.0f), 1);
    EXPECT_EQ(world_nav_nearest(e.w, 15.0f, 0.0f), 1);  // first on equal distance
    // There is no limit on distance: a point more than 400 m past the end still gets the last
    // node.
    EXPECT_EQ(world_nav_nearest(e.w, 500.0f, 40.0f), 9);
}

TEST(Routing, EqualCostsGoInHeapOrderAndKeepTheFirstPredecessor) {
    // A diamond as one loop S (0), M (1), T (2), N (3), S again (4, welded to
    // 0): T is reached from M and N at exactly the same cost, from M first.
    for (float side : {50.0f, -50.0f}) {
        city_env e;
        e.regions({"STREAMT1"});
        // Each side of the diamond is the square root of 5000, about 70.7 m, so the points chain.
        // The other way round would be 0, 4, 3, 2, with a weld of length 0 at the start. Trying
        // both signs of side shows that the choice follows the node order and not the position.
        ASSERT_TRUE(e.route("T1", 4000, city_route_points({0, 0, 50, side, 100, 0, 50, -side, 0, 0})));
        ASSERT_EQ(e.load(), 5);
        int32_t nodes[8];
        float len = 0.0f;
        ASSERT_EQ(world_route(e.w, 0, 2, nodes, 8, &len), 3) << side;
        EXPECT_EQ(std::vector<int32_t>(nodes, nodes + 3), (std::vector<int32_t>{0, 1, 2}));
        EXPECT_NEAR(len, 2.0f * std::sqrt(5000.0f), 1e-3f);
    }
}

TEST(Routing, ARaceCorridorKeepsRoutesOnTheCourse) {
    city_env e;
    e.regions({"STREAMT1"});
    fx_bytes first;
    fx_outlines(&first, {fx_outline{4000, 0, 3, {0, 0, 50, 100, 100, 0}}});
    // Three sides of a square at 10 m steps: nodes 0 to 30 and 300 m long. The straight file below
    // adds nodes 31 to 41, whose ends fall on nodes 0 and 30 and are welded there, making a way of
    // 100 m.
    fx_bytes u = city_route_points(fx_polyline({0, 0, 0, 100, 100, 100, 100, 0}, 10.0f));
    first.insert(first.end(), u.begin(), u.end());
    ASSERT_TRUE(e.route("T1", 4000, first));
    ASSERT_TRUE(e.route("T1", 4100, city_route_points(fx_polyline({0, 0, 100, 0}, 10.0f))));  // the short way
    ASSERT_EQ(e.load(), 31 + 11);
    int32_t nodes[64];
    float len = 0.0f;
    EXPECT_GT(world_route(e.w, 0, 30, nodes, 64, &len), 0);
    EXPECT_NEAR(len, 100.0f, 1e-3f);
    testing::internal::CaptureStdout();
    world_set_mode(e.w, 1, 0);
    testing::internal::GetCapturedStdout();
    int32_t n = world_route(e.w, 0, 30, nodes, 64, &len);
    EXPECT_EQ(n, 31);
    EXPECT_NEAR(len, 300.0f, 1e-3f);
    for (int32_t i = 0; i < n; i++) EXPECT_EQ(e.w->city.corridor_mask[nodes[i]], 1) << nodes[i];
    // Node 35 is the middle part of the straight street, at x = 40. Only the street's end nodes
    // touch the course, so this one stays outside the corridor and cannot be reached until free
    // roam returns.
    EXPECT_EQ(world_route(e.w, 0, 35, nodes, 64, &len), 0);  // the far end lies outside
    world_set_mode(e.w, 0, -1);
    EXPECT_GT(world_route(e.w, 0, 35, nodes, 64, &len), 0);
}

TEST(Routing, AChainLongerThan8192NodesIsNoRoute) {
    city_env e;
    e.regions({"STREAMT1"});
    // 6 m apart: nothing welds, every node is a step of the route.
    ASSERT_TRUE(e.route("T1", 4000, city_route_points(line_points(0, 0, 6.0f * 8199, 0, 8200))));
    ASSERT_EQ(e.load(), 8200);
    std::vector<int32_t> nodes(9000);
    float len = 1.0f;
    // From 0 to 8191 the route has exactly 8192 nodes, the most that is allowed. One node more
    // below gives no route at all, not a shortened one, although the array has room for 9000.
    EXPECT_EQ(world_route(e.w, 0, 8191, nodes.data(), 9000, &len), 8192);
    EXPECT_EQ(nodes[0], 0);
    EXPECT_EQ(nodes[8191], 8191);
    EXPECT_NEAR(len, 6.0f * 8191, 0.5f);
    EXPECT_EQ(world_route(e.w, 0, 8192, nodes.data(), 9000, &len), 0);
    EXPECT_EQ(len, 0.0f);
    // The limit counts the nodes on the route, not their numbers: 100 to 8199 is 8100 nodes and
    // works.
    EXPECT_EQ(world_route(e.w, 100, 8199, nodes.data(), 9000, &len), 8100);
    EXPECT_EQ(nodes[0], 100);
}

// --- routing against networkx ------------------------------------------------------------------

struct reference_graph {
    // One entry per route file, as flat x, y pairs. The order fixes the node numbers, so it must
    // be the order in which the files are loaded.
    std::vector<std::vector<float>> polylines;
    // Start and goal as node numbers of the loaded graph, so they can only be chosen once its node
    // count is known.
    std::vector<std::pair<int32_t, int32_t>> questions;
};

std::string hex(float v) {
    if (std::isnan(v)) return "nan";
    char b[40];
    std::snprintf(b, sizeof b, "%a", (double)v);
    return b;
}

// networkx's answers: a length, or -1 for no route.
std::vector<double> networkx_lengths(const reference_graph& g, const std::string& dir) {
    // Each polyline is a line starting with p and each question a line starting with q; the
    // answers come back one per line in the order of the questions. Any failure returns an empty
    // vector, which the caller notices by its size.
    std::string in = dir + "/graph.txt";
    FILE* f = std::fopen(in.c_str(), "w");
    if (!f) return {};
    for (const auto& p : g.polylines) {
        std::fprintf(f, "p");
        for (float v : p) std::fprintf(f, " %s", hex(v).c_str());
        std::fprintf(f, "\n");
    }
    for (auto q : g.questions) std::fprintf(f, "q %d %d\n", q.first, q.second);
    std::fclose(f);
    const char* src = getenv("TARVEX_SOURCE_DIR");
    std::string cmd = std::string("/usr/bin/python3 ") + (src ? src : ".") + "/tests/route_lengths.py " + in;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    std::vector<double> out;
    char line[128];
    while (std::fgets(line, sizeof line, p))
        out.push_back(std::strncmp(line, "none", 4) == 0 ? -1.0 : std::strtod(line, nullptr));
    // A script that stops with an error may already have printed some answers, so these are thrown
    // away.
    if (pclose(p) != 0) return {};
    return out;
}

// Streets on a jittered grid with gaps, a few far jumps and NaN breaks, and
// random walks across them.
reference_graph random_streets(uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> jitter(-3.0f, 3.0f), unit(0.0f, 1.0f);
    reference_graph g;
    const int lines = 9;
    const float spacing = 80.0f;
    for (int axis = 0; axis < 2; axis++)
        for (int k = 0; k < lines; k++) {
            std::vector<float> p;
            // Points lie 20 m apart and cross streets 80 m apart, so every fourth point sits near
            // a crossing. Both streets' points are shifted by up to 3 m per axis and can differ by
            // up to 6 m, so some crossings fall within the 5 m weld and others stay open.
            for (int s = 0; s <= 4 * (lines - 1); s++) {
                float along = spacing / 4.0f * (float)s + jitter(rng), across = spacing * (float)k + jitter(rng);
                // A single draw decides both cases, so no point gets both: about 3 in 100 become
                // NaN and 3 in 200 are pushed along.
                float u = unit(rng);
                if (u < 0.03f) along = NAN;               // a bad record
                if (u > 0.985f) along += 130.0f;          // too far from its neighbours
                p.push_back(axis ? across : along);
                p.push_back(axis ? along : across);
            }
            g.polylines.push_back(p);
        }
    for (int walk = 0; walk < 4; walk++) {
        std::vector<float> p;
        float x = unit(rng) * 640.0f, y = unit(rng) * 640.0f;
        for (int s = 0; s < 60; s++) {
            // A step is at most 24 m per axis, under 34 m in all, so a walk never breaks its own
            // chain while it wanders across the streets.
            x += jitter(rng) * 8.0f;
            y += jitter(rng) * 8.0f;
            p.push_back(x);
            p.push_back(y);
        }
        g.polylines.push_back(p);
    }
    return g;
}

// Loads the polylines as route files, asks both sides the same random questions and compares
// lengths. Node sequences are not compared, since two routes may be equally short; the route
// returned is checked on its own instead. The graph is taken by value because the questions are
// added to it.
void check_against_networkx(reference_graph g, uint32_t seed) {
    city_env e;
    e.regions({"STREAMT1"});
    for (size_t i = 0; i < g.polylines.size(); i++)
        ASSERT_TRUE(e.route("T1", 4000 + (int)i, city_route_points(g.polylines[i])));
    int32_t n = e.load();
    // Also keeps the remainders below from dividing by 0 when nothing was loaded.
    ASSERT_GT(n, 100);
    std::mt19937 rng(seed);
    for (int q = 0; q < 60; q++) g.questions.push_back({(int32_t)(rng() % n), (int32_t)(rng() % n)});
    std::vector<double> want = networkx_lengths(g, e.root);
    ASSERT_EQ(want.size(), g.questions.size());
    const world_city& c = e.w->city;
    int routes = 0;
    std::vector<int32_t> path(n);
    for (size_t q = 0; q < g.questions.size(); q++) {
        auto [from, to] = g.questions[q];
        float len = -1.0f;
        int32_t k = world_route(e.w, from, to, path.data(), n, &len);
        if (want[q] < 0.0) {
            EXPECT_EQ(k, 0) << from << " -> " << to;
            continue;
        }
        routes++;
        ASSERT_GT(k, 0) << from << " -> " << to;
        // The slack grows with the length because the route is summed in floats: 1000 m allows
        // 0.011 m.
        EXPECT_NEAR(len, want[q], 1e-3 + 1e-5 * want[q]) << from << " -> " << to;
        // The route itself: from the start to the goal over linked nodes, as long as it says.
        EXPECT_EQ(path[0], from);
        EXPECT_EQ(path[k - 1], to);
        double sum = 0.0;
        for (int32_t i = 0; i + 1 < k; i++) {
            std::vector<int32_t> l = links_of(c, path[i]);
            EXPECT_NE(std::find(l.begin(), l.end(), path[i + 1]), l.end());
            // Adds up the route again in double from the node positions, so a length that does not
            // belong to the path returned would show.
            sum += std::hypot((double)c.nav_nodes[2 * path[i + 1]] - c.nav_nodes[2 * path[i]],
                              (double)c.nav_nodes[2 * path[i + 1] + 1] - c.nav_nodes[2 * path[i] + 1]);
        }
        EXPECT_NEAR(sum, want[q], 1e-3 + 1e-5 * want[q]);
    }
    // Guards against a broken network in which nearly all questions have no route and the test
    // would pass without comparing anything.
    EXPECT_GT(routes, 20);  // most questions have an answer
}

TEST(RoutingReference, RandomStreetNetworksMatchNetworkx) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        // A failure inside the helper reports the helper's own line; the trace adds which seed it
        // was.
        SCOPED_TRACE(seed);
        check_against_networkx(random_streets(seed), seed + 100);
    }
}

TEST(RoutingReference, TheSampleCityMatchesNetworkx) {
    reference_graph g;
    for (const fx_route_file& f : fx_sample_route_files()) {
        // Each sample route file holds one point chunk; read its points back.
        std::vector<float> p;
        const fx_bytes& b = f.bytes;
        // Walks the chunks by their 8-byte headers, id first and then payload length, both
        // little-endian, and stops when no whole header is left.
        for (size_t at = 0; at + 8 <= b.size();) {
            uint32_t id = (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
            uint32_t len = (uint32_t)b[at + 4] | (uint32_t)b[at + 5] << 8 | (uint32_t)b[at + 6] << 16 |
                           (uint32_t)b[at + 7] << 24;
            if (id >> 28 == 0x8) {
                // An id whose top four bits are 8 marks a container. Stepping over only its header
                // makes the walk go on with the chunks inside it, so no recursion is needed.
                at += 8;
                continue;
            }
            if (id == WORLD_CHUNK_ROUTE_POINTS)
                for (size_t r = at + 8; r + 24 <= at + 8 + len; r += 24) {
                    float xy[2];
                    // x and y are the first 8 bytes of each 24-byte record. They are copied
                    // because the byte buffer need not be aligned for floats.
                    std::memcpy(xy, &b[r], 8);
                    p.insert(p.end(), {xy[0], xy[1]});
                }
            at += 8 + len;
        }
        g.polylines.push_back(p);
    }
    // The 7 seeds only the choice of questions; the streets themselves are fixed.
    check_against_networkx(g, 7);
}

}  // namespace

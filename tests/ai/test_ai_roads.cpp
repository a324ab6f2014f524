// Path files, road-path files, the free-roam road network and its indexes,
// and the route validity rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "data/kz_bytes.h"
#include "fx_chunk.h"
#include "fx_roads.h"

namespace {

// --- helpers ---------------------------------------------------------------------

int32_t read_file(ai_roads* r, int32_t* cap, const fx_bytes& b, ai_values* v = nullptr, float* w = nullptr) {
    // The last two arguments are optional. A null v means point values are neither collected nor
    // checked, and a null w means the widest-width result is not wanted.
    return ai_roads_read(r, b.data(), (int32_t)b.size(), cap, v, w);
}

// Gives exact control over points, where fx_road_line spreads them evenly between two ends.
// Passing an empty list makes a record that declares zero points, which the reader must refuse.
fx_road road_of(uint16_t id, std::vector<fx_road_point> pts) {
    fx_road r;
    r.id = id;
    r.points = std::move(pts);
    return r;
}

// Turns metres into the file's 1/256 m width unit, rounding to the nearest step: 2.5 m becomes 640
// and 60 m becomes 15360. The 16-bit result can hold widths just short of 256 m.
uint16_t w256(float metres) { return (uint16_t)lrintf(metres * 256.0f); }

// A network built in memory the way the loader leaves one (malloc'd arrays).
ai_roads net_of(const std::vector<float>& xy, const std::vector<int32_t>& next) {
    // Zeroing the struct leaves the index arrays null and has_joins at 0, so a test must call
    // ai_roads_index before it reads predecessors or cells. The caller releases the network with
    // ai_roads_free, which is why the arrays come from malloc and not from vectors.
    ai_roads r = {};
    int32_t n = (int32_t)next.size();
    r.node_count = n;
    // An empty network still asks for room for one node, because malloc(0) may return null and the
    // arrays are meant to be present.
    r.points = (float*)malloc(sizeof(float) * 2 * (n ? n : 1));
    r.next = (int32_t*)malloc(sizeof(int32_t) * (n ? n : 1));
    r.half_widths = (float*)calloc(n ? n : 1, sizeof(float));
    if (n) memcpy(r.points, xy.data(), sizeof(float) * 2 * n);
    if (n) memcpy(r.next, next.data(), sizeof(int32_t) * n);
    return r;
}

// Node i's predecessors lie in preds from pred_offsets[i] up to, but not including, pred_offsets[i
// + 1]. The offset array therefore has one entry more than there are nodes, and the network must
// be indexed before this is called.
std::vector<int32_t> preds_of(const ai_roads& r, int32_t node) {
    return std::vector<int32_t>(r.preds + r.pred_offsets[node], r.preds + r.pred_offsets[node + 1]);
}
// Uses the same offset scheme for grid cells. Cells are numbered row by row, so cell (cx, cy) is
// cy * grid_size[0] + cx; an empty cell has two equal offsets and yields an empty list.
std::vector<int32_t> cell_list(const ai_roads& r, int32_t cell) {
    return std::vector<int32_t>(r.cell_nodes + r.cell_offsets[cell], r.cell_nodes + r.cell_offsets[cell + 1]);
}

// Gives each test its own temporary folder and one network that successive loads in that test
// share. A second load therefore also exercises replacing what the first one left behind.
struct FileTree : ::testing::Test {
    std::string dir;
    ai_roads roads = {};
    void SetUp() override {
        dir = fx_temp_dir("roads");
        ASSERT_FALSE(dir.empty());
    }
    // Runs after a failed assertion too, so neither the arrays nor the folder outlive the test.
    // The network may still be empty here, which ai_roads_free has to accept.
    void TearDown() override {
        ai_roads_free(&roads);
        fx_remove_tree(dir);
    }
    std::string tracks() const { return dir + "/TRACKS"; }
    // The default file name is the one the loader reports in its messages; tests pass another to
    // check letter case or a folder without a road file. A failed ASSERT here leaves this helper
    // but not the calling test, which then carries on.
    void put(const std::string& folder, const fx_bytes& b, const char* file = "RoutesFreeRoam.bin") {
        ASSERT_TRUE(fx_write_file(tracks() + "/" + folder + "/" + file, b));
    }
    // Loads the TRACKS folder and hands back what it printed.
    int32_t load(std::string* out, std::string* err) {
        // Both streams are captured around the load and collected before returning, because gtest
        // allows one active capture per stream. The texts replace what the strings held, so a
        // later load in the same test is compared on its own output.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int32_t n = ai_roads_load(&roads, tracks().c_str());
        *out = testing::internal::GetCapturedStdout();
        *err = testing::internal::GetCapturedStderr();
        return n;
    }
};

// Builds the exact text expected on stdout, newline included, so a change to the loader's wording
// must be made here as well. Files that were rejected or skipped are not part of the file count.
std::string status_line(int nodes, int joins, int files) {
    return "free-roam road paths: " + std::to_string(nodes) + " nodes, " + std::to_string(joins) +
           " authored joins from " + std::to_string(files) + " RoutesFreeRoam.bin files\n";
}

// --- the formats -----------------------------------------------------------------

TEST(RoadFormats, NumbersOfTheLayouts) {
    // Pins the constants to literal numbers. The other tests build their bytes from the same
    // layouts, so a constant changed by accident shows up here under its own name.
    struct row {
        const char* name;
        double value, expected;
    } rows[] = {
        {"path-node chunk", AI_CHUNK_PATH_NODES, 0x34148},
        {"path-group chunk", AI_CHUNK_PATH_GROUPS, 0x34149},
        {"road-path chunk", AI_CHUNK_ROAD_PATHS, 0x34121},
        {"join chunk", AI_CHUNK_ROAD_JOINS, 0x34122},
        {"path node size", AI_PATH_NODE_SIZE, 24},
        {"path node x", AI_PATH_NODE_X, 0},
        {"path node y", AI_PATH_NODE_Y, 4},
        {"path node group", AI_PATH_NODE_GROUP, 8},
        {"path node links", AI_PATH_NODE_LINKS, 12},
        {"path node link count", AI_PATH_NODE_LINK_COUNT, 3},
        {"no link", AI_PATH_NO_LINK, 0xFFFF},
        {"path group size", AI_PATH_GROUP_SIZE, 220},
        {"group first", AI_PATH_GROUP_FIRST, 28},
        {"group end", AI_PATH_GROUP_END, 30},
        {"group count", AI_PATH_GROUP_COUNT, 32},
        {"path chunks noted", AI_PATH_NOTED, 8},
        {"path coordinate limit", AI_PATH_COORD_LIMIT, 1000000},
        {"loop nodes needed", AI_LOOP_MIN_NODES, 5},
        {"road lead bytes", AI_ROAD_LEAD, 8},
        {"road header", AI_ROAD_HEADER_SIZE, 132},
        {"road header remaining", AI_ROAD_HEADER_MIN, 128},
        {"road id", AI_ROAD_ID, 2},
        {"road count", AI_ROAD_COUNT, 44},
        {"road count again", AI_ROAD_COUNT_AGAIN, 46},
        {"road points at most", AI_ROAD_MAX_POINTS, 4096},
        {"road point size", AI_ROAD_POINT_SIZE, 56},
        {"road point x", AI_ROAD_POINT_X, 0},
        {"road point y", AI_ROAD_POINT_Y, 4},
        {"road point value", AI_ROAD_POINT_VALUE, 8},
        {"road point widths", AI_ROAD_POINT_WIDTHS, 20},
        {"width unit", AI_ROAD_WIDTH_UNIT, 256},
        {"width limit", AI_ROAD_WIDTH_LIMIT, 60},
        {"road coordinate limit", AI_ROAD_COORD_LIMIT, 100000},
        {"road value limit", AI_ROAD_VALUE_LIMIT, 1000000},
        {"road ids", AI_ROAD_ID_COUNT, 65536},
        {"join lead", AI_JOIN_LEAD, 4},
        {"join size", AI_JOIN_SIZE, 32},
        {"join zero word a", AI_JOIN_ZERO_A, 0},
        {"join points", AI_JOIN_POINTS, 4},
        {"join roads", AI_JOIN_ROADS, 8},
        {"join zero word b", AI_JOIN_ZERO_B, 20},
        {"first capacity", AI_ROADS_FIRST_CAPACITY, 4096},
        {"cell", AI_ROAD_CELL, 70},
        {"cells at most", AI_ROAD_MAX_CELLS, 4194304},
        {"route points at most", AI_ROUTE_MAX_POINTS, 4096},
        {"route coordinate limit", AI_ROUTE_COORD_LIMIT, 1000000},
        {"segment min", AI_ROUTE_SEGMENT_MIN, 0.01},
        {"segment max", AI_ROUTE_SEGMENT_MAX, 120},
        {"open ends", AI_ROUTE_OPEN_ENDS, 12},
        {"closed ends", AI_ROUTE_CLOSED_ENDS, 0.01},
    };
    // Compares as float because a limit such as 0.01 may be stored as a float, which differs from
    // the double 0.01. The whole numbers in the table are below 2^24, so the conversion does not
    // blur them.
    for (const row& r : rows) EXPECT_EQ((float)r.value, (float)r.expected) << r.name;
    // A record is 8 lead bytes, a 132-byte header and 56 bytes per point, so three points take 140
    // + 168 = 308 bytes.
    EXPECT_EQ(fx_road_record_size(3), 140u + 56u * 3);
}

// Checks the test writers against literal offsets, without going through the readers. Otherwise a
// writer and a reader sharing the same mistake would agree with each other and the later tests
// would prove nothing.
TEST(RoadFormats, WritersPutEveryFieldWhereTheReadersLook) {
    fx_bytes b;
    // The width bytes all differ, so swapped bytes or swapped widths would be visible in the
    // combined word checked below.
    fx_road r = road_of(0x1234, {{1.5f, -2.5f, 7.0f, 0x0102, 0x0304}, {3.0f, 4.0f, 8.0f, 5, 6}});
    fx_road_paths(&b, {r}, true);
    // The size is an 8-byte chunk header, a record of 140 + 2 * 56 = 252 bytes, and the 8 trailing
    // bytes requested by the last argument: 268 in total.
    ASSERT_EQ(b.size(), 8 + fx_road_record_size(2) + 8);
    const uint8_t* pay = b.data() + 8;
    EXPECT_EQ(kz_rd_u32(b.data()), 0x34121u);
    EXPECT_EQ(kz_rd_u16(pay + 8 + 2), 0x1234);
    EXPECT_EQ(kz_rd_u16(pay + 8 + 44), 2);
    EXPECT_EQ(kz_rd_u16(pay + 8 + 46), 2);
    // The first point follows the 8 lead bytes and the 132-byte header; the next one starts 56
    // bytes later.
    const uint8_t* p0 = pay + 8 + 132;
    EXPECT_EQ(kz_rd_f32(p0 + 0), 1.5f);
    EXPECT_EQ(kz_rd_f32(p0 + 4), -2.5f);
    EXPECT_EQ(kz_rd_f32(p0 + 8), 7.0f);
    // Reads both 16-bit widths as one little-endian word: the first width, 0x0102, is the low half
    // and the second, 0x0304, the high half.
    EXPECT_EQ(kz_rd_u32(p0 + 20), 0x03040102u);
    EXPECT_EQ(kz_rd_f32(p0 + 56 + 4), 4.0f);

    fx_bytes j;
    // The join's fields are from-road, from-point, to-road, to-point and the two words that must
    // be zero. Here road 1 point 2 leads to road 3 point 4.
    fx_road_joins(&j, {{1, 2, 3, 4, 0, 0}});
    ASSERT_EQ(j.size(), 8u + 4 + 32);
    EXPECT_EQ(kz_rd_u32(j.data()), 0x34122u);
    EXPECT_EQ(kz_rd_u32(j.data() + 8), 0u);
    EXPECT_EQ(kz_rd_u32(j.data() + 12 + 0), 0u);
    // The file stores the two points before the two roads, which is not the order of the struct:
    // points 2 and 4 share the word at offset 4, roads 1 and 3 the word at offset 8.
    EXPECT_EQ(kz_rd_u32(j.data() + 12 + 4), 2u | (4u << 16));
    EXPECT_EQ(kz_rd_u32(j.data() + 12 + 8), 1u | (3u << 16));
    EXPECT_EQ(kz_rd_u32(j.data() + 12 + 20), 0u);

    fx_bytes p;
    fx_path_nodes(&p, {{10, 20, 3, {1, 0xFFFF, 7}}});
    fx_path_groups(&p, {{0, 1, 1}});
    ASSERT_EQ(p.size(), 8u + 24 + 8 + 220);
    EXPECT_EQ(kz_rd_f32(p.data() + 8 + 4), 20.0f);
    EXPECT_EQ(kz_rd_u16(p.data() + 8 + 8), 3);
    EXPECT_EQ(kz_rd_u16(p.data() + 8 + 12 + 4), 7);
    // The group chunk begins at 32, after the node chunk's 8-byte header and its single 24-byte
    // node. Its payload therefore starts at 40.
    EXPECT_EQ(kz_rd_u32(p.data() + 32), 0x34149u);
    EXPECT_EQ(kz_rd_u16(p.data() + 40 + 30), 1);
}

// --- path files --------------------------------------------------------------------

TEST(PathFile, BadNodesAreSkippedAndTheRestMoveUp) {
    // The coordinate limit is exclusive: exactly one million is refused on either side, while the
    // 999999 in the last node below is kept.
    const float bad[] = {NAN, 1000000.0f, -1000000.0f, INFINITY, -INFINITY, 2e30f};
    for (float v : bad) {
        for (int axis = 0; axis < 2; axis++) {
            std::vector<float> xy = {1, 2, 3, 4, 0, 0, 5, 6, 999999.0f, -999999.0f};
            // Spoils one coordinate of the third node. One bad axis is enough to drop the whole
            // node, so four of the five remain and the last two close the gap.
            xy[4 + axis] = v;
            fx_bytes b;
            fx_route_paths(&b, xy.data(), 5);
            ai_path path = {};
            ASSERT_EQ(kz_load_path(b.data(), (int32_t)b.size(), &path), 4) << v << " axis " << axis;
            std::vector<float> got(path.points, path.points + 8);
            EXPECT_EQ(got, (std::vector<float>{1, 2, 3, 4, 5, 6, 999999.0f, -999999.0f}));
            free(path.points);
        }
    }
}

TEST(PathFile, FirstChunkInsideContainersIsReadAndOtherFieldsIgnored) {
    fx_bytes b;
    // Wraps the first node chunk in a container, so the reader has to descend into it to find the
    // nodes.
    size_t top = fx_chunk_begin(&b, 0x80034147);
    fx_path_nodes(&b, {{10, 11, 0, {1, 0xFFFF, 0xFFFF}}, {12, 13, 0, {0, 0xFFFF, 0xFFFF}}});
    fx_path_groups(&b, {{0, 2, 2}});
    fx_chunk_end(&b, top);
    float later[] = {90, 91, 92, 93, 94, 95};
    // A second node chunk after the container, with three nodes. A result of 2 instead of 3 or 5
    // shows that the reader stops at the first node chunk and does not merge them.
    fx_route_paths(&b, later, 3);
    b.push_back(0);  // a partial record's worth of tail is no record
    ai_path path = {};
    // The two nodes link to each other, yet the points come out in file order: links and groups
    // have no influence on the result.
    ASSERT_EQ(kz_load_path(b.data(), (int32_t)b.size(), &path), 2);
    EXPECT_EQ(path.points[0], 10.0f);
    EXPECT_EQ(path.points[3], 13.0f);
    // Loading again into the same path replaces (and frees) what it held.
    ASSERT_EQ(kz_load_path(b.data(), (int32_t)b.size(), &path), 2);
    free(path.points);
}

TEST(PathFile, NothingToReadLeavesAnEmptyPath) {
    fx_bytes none;
    fx_chunk(&none, 0x34149, fx_bytes(220, 0));
    // One byte short of a 24-byte node, so the chunk is found but holds no complete node.
    fx_bytes short_chunk;
    fx_chunk(&short_chunk, AI_CHUNK_PATH_NODES, fx_bytes(23, 0));
    float nan_xy[] = {NAN, NAN, 1e7f, 0};
    fx_bytes all_bad;
    fx_route_paths(&all_bad, nan_xy, 2);
    // A node chunk id followed by a little-endian size of 0x7FFFFFFF, far beyond the end of the
    // data. The reader must treat this as nothing to read and not follow the size.
    fx_bytes broken = {0x48, 0x41, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0x7F};
    for (const fx_bytes* b : {&none, &short_chunk, &all_bad, &broken}) {
        ai_path path = {(float*)malloc(8), 1};  // what it held is freed
        EXPECT_EQ(kz_load_path(b->data(), (int32_t)b->size(), &path), 0);
        EXPECT_EQ(path.points, nullptr);
        EXPECT_EQ(path.count, 0);
    }
    ai_path path = {};
    // The null pointer comes with a positive length, so the reader has to test the pointer itself
    // and cannot rely on the size being zero.
    EXPECT_EQ(kz_load_path(nullptr, 100, &path), 0);
    EXPECT_EQ(kz_load_path(none.data(), (int32_t)none.size(), nullptr), 0);
}

// A file of four valid nodes can be read as a path but is too short for a loop, so the loop loader
// must drop the points it read and hand back an empty path.
TEST_F(FileTree, LoopFileNeedsFiveNodes) {
    std::vector<float> xy;
    for (int i = 0; i < 5; i++) xy.insert(xy.end(), {10.0f * i, 0});
    fx_bytes four, five;
    fx_route_paths(&four, xy.data(), 4);
    fx_route_paths(&five, xy.data(), 5);
    ASSERT_TRUE(fx_write_file(tracks() + "/LOOP4.BIN", four));
    ASSERT_TRUE(fx_write_file(tracks() + "/LOOP5.BIN", five));

    ai_path path = {};
    // The function takes the folder that contains TRACKS, not TRACKS itself, and adds that part of
    // the path on its own.
    EXPECT_EQ(ai_load_loop(dir.c_str(), "LOOP4.BIN", &path), 0);
    EXPECT_EQ(path.points, nullptr);
    EXPECT_EQ(path.count, 0);
    EXPECT_EQ(ai_load_loop(dir.c_str(), "loop5.bin", &path), 1);  // found whatever its case
    EXPECT_EQ(path.count, 5);
    // Index 8 is the x of the fifth node, since points holds x and y in turn.
    EXPECT_EQ(path.points[8], 40.0f);
    EXPECT_EQ(ai_load_loop(dir.c_str(), "MISSING.BIN", &path), 0);  // frees what it held
    EXPECT_EQ(path.points, nullptr);
    EXPECT_EQ(ai_load_loop(nullptr, "LOOP5.BIN", &path), 0);
}

// --- reading road paths ------------------------------------------------------------

TEST(RoadRead, NodesLinksWidthsAndValues) {
    // Two roads of three and two points. The coordinates of exactly 100000 and the value of 1e6
    // sit on their limits, which are inclusive here, unlike the coordinate limit of path files.
    fx_bytes b = fx_roads_file({road_of(9, {{0, 0, 0.5f, w256(2.5f), w256(3.75f)},
                                            {10, 0, 1.5f, w256(4), w256(1)},
                                            {20, 5, 2.5f, w256(61), w256(3)}}),
                                road_of(4, {{-5, 100000, -7, 0, w256(60)}, {-100000, 7, 1e6f, 256, 256}})},
                               nullptr, true);
    ai_roads r = {};
    int32_t cap = 0;
    ai_values v = {};
    float width = 0;
    ASSERT_EQ(read_file(&r, &cap, b, &v, &width), 1);
    ASSERT_EQ(r.node_count, 5);
    EXPECT_EQ(cap, 4096);
    // Each node links to the next one of its own road and a road's last node holds -1. Roads 9 and
    // 4 are neighbours in the array, but node 2 does not run on into node 3.
    EXPECT_EQ(std::vector<int32_t>(r.next, r.next + 5), (std::vector<int32_t>{1, 2, -1, 4, -1}));
    EXPECT_EQ(std::vector<float>(r.points, r.points + 10),
              (std::vector<float>{0, 0, 10, 0, 20, 5, -5, 100000, -100000, 7}));
    // A node takes the smaller of its two widths: 2.5 and 3.75 give 2.5, while 61 and 3 give 3. A
    // width above the limit does not invalidate the point.
    EXPECT_EQ(std::vector<float>(r.half_widths, r.half_widths + 5), (std::vector<float>{2.5f, 1, 3, 0, 1}));
    ASSERT_EQ(v.count, 5);
    EXPECT_EQ(std::vector<float>(v.data, v.data + 5), (std::vector<float>{0.5f, 1.5f, 2.5f, -7, 1e6f}));
    EXPECT_EQ(width, 60.0f);  // 61 m is above the limit and does not count

    float wide = 70;  // raised, never lowered
    ASSERT_EQ(read_file(&r, &cap, b, nullptr, &wide), 1);
    EXPECT_EQ(wide, 70.0f);
    EXPECT_EQ(r.node_count, 10);
    // Links are shifted by the five nodes already present. The second copy's first road covers
    // nodes 5 to 7 and ends there, and its other road links 8 to 9.
    EXPECT_EQ(r.next[7], -1);
    EXPECT_EQ(r.next[8], 9);
    float none = -5;  // a file without a width up to 60 m leaves it alone
    ASSERT_EQ(read_file(&r, &cap, fx_roads_file({fx_road_line(1, 0, 0, 10, 0, 2, 61)}), nullptr, &none), 1);
    EXPECT_EQ(none, -5.0f);
    ai_roads_free(&r);
    // The value array belongs to the caller, not to the network, so ai_roads_free does not release
    // it.
    free(v.data);
}

TEST(RoadRead, LaterFilesFollowAndArraysGrowByDoubling) {
    ai_roads r = {};
    int32_t cap = 0;
    ASSERT_EQ(read_file(&r, &cap, fx_roads_file({fx_road_line(1, 0, 0, 90, 0, 10, 3)})), 1);
    EXPECT_EQ(cap, 4096);
    // 10 + 3 x 4000 nodes need 12,010: 4096 doubles twice.
    std::vector<fx_road> big;
    // Each road spans 39990 m with 4000 points, which is 3999 gaps of 10 m. The y offset keeps the
    // three roads apart.
    for (uint16_t k = 0; k < 3; k++) big.push_back(fx_road_line(k, 0, 10.0f * k, 39990, 10.0f * k, 4000, 3));
    ai_values v = {};
    ASSERT_EQ(read_file(&r, &cap, fx_roads_file(big), &v), 1);
    EXPECT_EQ(r.node_count, 12010);
    EXPECT_EQ(cap, 16384);
    // Values keep a capacity of their own, separate from cap, so the test asks for enough room and
    // not for an exact size.
    EXPECT_GE(v.capacity, 12010);
    ASSERT_EQ(v.count, 12010);
    EXPECT_EQ(v.data[9], 0.0f);  // read earlier without values
    // fx_road_line gives a point its position within the road as its value. This is point 17 of
    // the second large road, after the first file's 10 nodes and the first large road's 4000.
    EXPECT_EQ(v.data[10 + 4000 + 17], 17.0f);
    EXPECT_EQ(r.next[9], -1);
    EXPECT_EQ(r.next[10 + 3999], -1);
    EXPECT_EQ(r.next[10 + 4000], 10 + 4001);
    EXPECT_EQ(r.points[2 * 12009], 39990.0f);
    ai_roads_free(&r);
    free(v.data);
}

// Every way a road-path file can be framed or filled wrongly; a rejected file
// leaves the nodes read before it, and the width, as they were.
TEST(RoadRead, FramingAndPointTable) {
    auto one = [](uint16_t n) { return fx_road_line(1, 0, 0, 10.0f * (n - 1), 0, n, 2); };
    // The chunk size at offset 4 is corrected after the cut, so the chunk itself stays well framed
    // and the rejection has to come from the record that no longer fits.
    auto cut = [](fx_bytes b, size_t k) {  // drops k bytes from the end of the road chunk
        b.resize(b.size() - k);
        fx_patch_u32(&b, 4, (uint32_t)(b.size() - 8));
        return b;
    };
    // Adds k zero bytes inside the chunk and corrects its size. Exactly 0 or 8 bytes may follow
    // the last record; the table tries 4 and 16 as wrong amounts.
    auto tail = [](size_t k) {
        fx_bytes b = fx_roads_file({fx_road_line(1, 0, 0, 10, 0, 2, 2)});
        fx_put_zeros(&b, k);
        fx_patch_u32(&b, 4, (uint32_t)(b.size() - 8));
        return b;
    };
    // Puts the point under test in the middle of the second road, behind a valid road of two
    // points. A rejected file must then add none of its five nodes, not even those of the good
    // road.
    auto with_point = [](float x, float y, float value) {
        fx_road r = fx_road_line(2, 0, 0, 10, 0, 3, 2);
        r.points[1].x = x;
        r.points[1].y = y;
        r.points[1].value = value;
        return fx_roads_file({fx_road_line(1, 0, 0, 10, 0, 2, 2), r});
    };
    fx_road again = one(3);
    // The header stores the point count twice and both must agree. Here they are 3 and 4, and the
    // next record has 2 and 1 so that a mismatch in either direction is covered.
    again.count_again = 4;
    fx_road second_again = one(2);
    second_again.count_again = 1;
    fx_bytes two_chunks = fx_roads_file({one(2)});
    fx_road_paths(&two_chunks, {one(3)});
    fx_bytes payload7, payload8;
    // Seven bytes cannot hold the 8 lead bytes; the payload after it holds just those and no
    // record. Both must fail, so a road chunk needs at least one road.
    fx_chunk(&payload7, AI_CHUNK_ROAD_PATHS, fx_bytes(7, 0));
    fx_chunk(&payload8, AI_CHUNK_ROAD_PATHS, fx_bytes(8, 0));
    fx_bytes in_container;
    size_t top = fx_chunk_begin(&in_container, 0x80034100);
    fx_road_paths(&in_container, {one(4)});
    fx_chunk_end(&in_container, top);

    // The added field is the number of nodes an accepted file contributes. In the row beyond the
    // coordinate limit, 100000.01f is stored as about 100000.008, still a different float from
    // 100000, so the test does reach past the limit.
    struct row {
        const char* name;
        fx_bytes file;
        bool values;
        int32_t added;  // 0: rejected
    } rows[] = {
        {"one record ending the payload", fx_roads_file({one(2)}), false, 2},
        {"eight bytes after the last record", fx_roads_file({one(2)}, nullptr, true), false, 2},
        {"inside a container", in_container, false, 4},
        {"4096 points", fx_roads_file({one(4096)}), false, 4096},
        {"four bytes after the last record", tail(4), false, 0},
        {"sixteen bytes after the last record", tail(16), false, 0},
        {"last record four bytes short", cut(fx_roads_file({one(2), one(3)}), 4), false, 0},
        {"last record sixty bytes short", cut(fx_roads_file({one(2), one(3)}), 60), false, 0},
        {"count repeated wrongly", fx_roads_file({again}), false, 0},
        {"second record's count repeated wrongly", fx_roads_file({one(3), second_again}), false, 0},
        {"count 0", fx_roads_file({road_of(1, {})}), false, 0},
        {"count 4097", fx_roads_file({one(4097)}), false, 0},
        {"payload of 7 bytes", payload7, false, 0},
        {"payload of 8 bytes", payload8, false, 0},
        {"two road chunks", two_chunks, false, 0},
        {"no road chunk", fx_bytes(two_chunks.begin(), two_chunks.begin() + 8), false, 0},
        {"x at the limit", with_point(-100000.0f, 100000.0f, 0), false, 5},
        {"x beyond the limit", with_point(100000.01f, 0, 0), false, 0},
        {"y not a number", with_point(0, NAN, 0), false, 0},
        {"x infinite", with_point(INFINITY, 0, 0), false, 0},
        {"bad value not asked for", with_point(0, 0, NAN), false, 5},
        {"bad value asked for", with_point(0, 0, NAN), true, 0},
        {"value at its limit", with_point(0, 0, -1e6f), true, 5},
        {"value beyond its limit", with_point(0, 0, 1.0001e6f), true, 0},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.name);
        ai_roads r = {};
        int32_t cap = 0;
        ai_values v = {};
        // Starts every row with three nodes and three values from a good file, which gives the
        // checks below something that a rejected file could damage.
        ASSERT_EQ(read_file(&r, &cap, fx_roads_file({fx_road_line(7, 500, 500, 520, 500, 3, 1)}), &v), 1);
        float width = 1.0f;
        // Values are validated only when the caller asks for them. That is why the same NAN value
        // is accepted in one row and rejects the file in the next.
        int32_t got = read_file(&r, &cap, t.file, t.values ? &v : nullptr, &width);
        EXPECT_EQ(got, t.added ? 1 : 0);
        EXPECT_EQ(r.node_count, 3 + t.added);
        EXPECT_GE(cap, r.node_count);
        // The rows' roads are 2 m wide, so the starting width of 1 must rise to 2 on success and
        // stay at 1 on rejection.
        EXPECT_EQ(width, t.added ? 2.0f : 1.0f);
        // When values are not requested the count stays at 3 even though nodes were added, so
        // values may lag behind node_count until a later read asks for them.
        EXPECT_EQ(v.count, t.values && t.added ? r.node_count : 3);
        EXPECT_EQ(r.points[4], 520.0f);  // the earlier file is intact
        EXPECT_EQ(r.next[2], -1);
        if (t.added) {
            EXPECT_EQ(r.next[r.node_count - 1], -1);
        }
        ai_roads_free(&r);
        free(v.data);
    }
}

TEST(RoadRead, RefusesRecordsItDidNotMake) {
    fx_bytes b = fx_roads_file({fx_road_line(1, 0, 0, 10, 0, 2, 2)});
    ai_roads r = {};
    int32_t cap = 0;
    // The network, the data and the capacity are required; values and width may be null, as the
    // accepted call at the end shows.
    EXPECT_EQ(ai_roads_read(nullptr, b.data(), (int32_t)b.size(), &cap, nullptr, nullptr), 0);
    EXPECT_EQ(ai_roads_read(&r, b.data(), (int32_t)b.size(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ai_roads_read(&r, nullptr, 100, &cap, nullptr, nullptr), 0);
    // With cap still 0, a count of 5 contradicts the record. The reader must refuse it, since
    // appending after node 5 would write outside the arrays.
    r.node_count = 5;  // more nodes than the capacity says
    EXPECT_EQ(ai_roads_read(&r, b.data(), (int32_t)b.size(), &cap, nullptr, nullptr), 0);
    r.node_count = 0;
    cap = 4096;  // a capacity without arrays is no capacity
    ASSERT_EQ(ai_roads_read(&r, b.data(), (int32_t)b.size(), &cap, nullptr, nullptr), 1);
    EXPECT_EQ(cap, 4096);
    EXPECT_EQ(r.points[2], 10.0f);
    ai_roads_free(&r);
}

// --- the network loader ------------------------------------------------------------

TEST_F(FileTree, RoutesFoldersLoadInNameOrder) {
    // The folders are written in an order that differs from the name order, so the expected
    // sequence can only come from the loader's sorting and not from the order of creation.
    put("ROUTESL4RD", fx_roads_file({fx_road_line(1, 400, 0, 410, 0, 2, 2)}));
    put("ROUTESL4RA", fx_roads_file({fx_road_line(1, 100, 0, 120, 0, 3, 2)}));
    put("ROUTESB", fx_roads_file({fx_road_line(1, 0, 0, 30, 0, 4, 2)}));
    // The file name is matched whatever its letter case, unlike the folder prefix.
    put("ROUTESC", fx_roads_file({fx_road_line(1, 200, 0, 250, 0, 6, 2)}), "ROUTESFREEROAM.BIN");
    put("ROUTESL4RAA", fx_roads_file({fx_road_line(1, 300, 0, 300, 10, 2, 2)}));
    put("routesl4rz", fx_roads_file({fx_road_line(1, 900, 0, 910, 0, 2, 2)}));  // prefix is case-sensitive
    put("XROUTES", fx_roads_file({fx_road_line(1, 900, 0, 910, 0, 2, 2)}));
    put("ROUTESEMPTY", fx_bytes{}, "OTHER.BIN");  // no road file: skipped silently
    // The name has the right prefix but it is a plain file, so it must be passed over without an
    // error message.
    ASSERT_TRUE(fx_write_file(tracks() + "/ROUTESFILE", fx_bytes{1, 2, 3}));
    std::string out, err;
    EXPECT_EQ(load(&out, &err), 17);
    EXPECT_EQ(out, status_line(17, 0, 5));
    EXPECT_EQ(err, "");
    // B (4), C (6), L4RA (3), L4RAA (2), L4RD (2).
    const float first_x[] = {0, 200, 100, 300, 400};
    const int32_t first_node[] = {0, 4, 10, 13, 15};
    for (int k = 0; k < 5; k++) EXPECT_EQ(roads.points[2 * first_node[k]], first_x[k]) << k;
    EXPECT_EQ(roads.has_joins, 0);
    EXPECT_EQ(roads.first_join, nullptr);
    for (int i = 0; i < 17; i++) EXPECT_EQ(roads.authored[i], 0);
    ASSERT_NE(roads.cell_offsets, nullptr);
    ASSERT_NE(roads.pred_offsets, nullptr);
    // A road of n nodes has n - 1 links, so 17 nodes in 5 roads give 12 predecessor entries, the
    // total held in the last offset.
    EXPECT_EQ(roads.pred_offsets[17], 17 - 5);
}

// The middle folder's file is the row's; the files around it are good.
TEST_F(FileTree, RejectedFilesTable) {
    // The file under test holds a road of two points and one of three, five nodes in total. The
    // ids are parameters so that a row can give both roads the same one.
    auto roads_2_3 = [](uint16_t id_a, uint16_t id_b) {
        return std::vector<fx_road>{fx_road_line(id_a, 0, 50, 10, 50, 2, 2), fx_road_line(id_b, 0, 60, 20, 60, 3, 2)};
    };
    auto with_joins = [&](std::vector<fx_road_join> j) { return fx_roads_file(roads_2_3(5, 9), &j); };
    // Appends a join chunk with a raw payload to valid roads, for sizes that fx_road_joins would
    // not write: 3 bytes is less than the leading word, and 35 is one byte short of that word plus
    // one join.
    auto join_chunk_payload = [&](fx_bytes payload) {
        fx_bytes b = fx_roads_file(roads_2_3(5, 9));
        fx_chunk(&b, AI_CHUNK_ROAD_JOINS, payload);
        return b;
    };
    fx_bytes two_join_chunks = with_joins({{5, 0, 9, 0}});
    fx_road_joins(&two_join_chunks, {});
    fx_bytes nonzero_lead = with_joins({{5, 0, 9, 0}});
    // One join makes a payload of 4 + 32 = 36 bytes, so this is the first byte of the leading
    // word, which must be zero.
    nonzero_lead[nonzero_lead.size() - 36] = 1;
    fx_bytes broken_after = fx_roads_file(roads_2_3(5, 9));
    fx_put_u32(&broken_after, 0x34122);
    // The join chunk announces 1000 bytes and the file ends right after its header. The roads
    // before it are complete, but the whole file must still be rejected.
    fx_put_u32(&broken_after, 1000);
    std::vector<fx_road_join> joins_ok = {{9, 2, 5, 0}, {5, 1, 9, 0}};
    fx_road bad_count = fx_road_line(5, 0, 50, 10, 50, 2, 2);
    bad_count.count_again = 3;
    // Passing an empty list writes a join chunk without joins, whereas a null pointer writes no
    // chunk. A repeated road id is refused when there is a join chunk, even an empty one, because
    // joins find their roads by id.
    std::vector<fx_road_join> no_joins;

    struct row {
        const char* name;
        fx_bytes file;
        bool taken;
        int32_t joins;  // joins of the file when taken
        bool authored;
    } rows[] = {
        {"no join chunk", fx_roads_file(roads_2_3(5, 9)), true, 0, false},
        {"join chunk with only its zero word", with_joins({}), true, 0, true},
        {"two joins", with_joins(joins_ok), true, 2, true},
        {"join to the last point", with_joins({{9, 2, 9, 2}}), true, 1, true},
        {"road id repeated without joins", fx_roads_file(roads_2_3(5, 5)), true, 0, false},
        {"count repeated wrongly", fx_roads_file({bad_count}), false, 0, false},
        {"join names a road not in the file", with_joins({{5, 0, 6, 0}}), false, 0, false},
        {"from point beyond its road", with_joins({{5, 2, 9, 0}}), false, 0, false},
        {"to point beyond its road", with_joins({{5, 0, 9, 3}}), false, 0, false},
        {"second join bad", with_joins({{5, 0, 9, 0}, {9, 0, 5, 2}}), false, 0, false},
        {"first zero word set", with_joins({{5, 0, 9, 0, 1, 0}}), false, 0, false},
        {"second zero word set", with_joins({{5, 0, 9, 0, 0, 0x80000000u}}), false, 0, false},
        {"road id repeated with joins", fx_roads_file(roads_2_3(5, 5), &no_joins), false, 0, false},
        {"two join chunks", two_join_chunks, false, 0, false},
        {"join payload of 3 bytes", join_chunk_payload(fx_bytes(3, 0)), false, 0, false},
        {"join payload of 4 + 31 bytes", join_chunk_payload(fx_bytes(35, 0)), false, 0, false},
        {"leading word not 0", nonzero_lead, false, 0, false},
        {"broken chunk after the roads", broken_after, false, 0, false},
        {"empty file", fx_bytes{}, false, 0, false},
    };
    // The first folder's join, from its last node back to its first, makes has_joins 1 in every
    // row. What a row changes is then its own share of joins and authored nodes.
    std::vector<fx_road_join> outer = {{1, 1, 1, 0}};
    for (const row& t : rows) {
        SCOPED_TRACE(t.name);
        fx_remove_tree(tracks());
        put("ROUTESL4RA", fx_roads_file({fx_road_line(1, 0, 0, 10, 0, 2, 2)}, &outer));
        put("ROUTESL4RB", t.file);
        put("ROUTESL4RC", fx_roads_file({fx_road_line(1, 0, 100, 30, 100, 4, 2)}));
        std::string out, err;
        // A rejected file contributes no nodes, so the third file moves up from node 7 to node 2.
        int32_t mid = t.taken ? 5 : 0;
        int32_t nodes = 2 + mid + 4;
        EXPECT_EQ(load(&out, &err), nodes);
        EXPECT_EQ(out, status_line(nodes, 1 + t.joins, t.taken ? 3 : 2));
        std::string line = "free-roam road paths: invalid record in " + tracks() + "/ROUTESL4RB/RoutesFreeRoam.bin\n";
        EXPECT_EQ(err, t.taken ? "" : line);
        EXPECT_EQ(roads.has_joins, 1);
        EXPECT_EQ(roads.join_count, 1 + t.joins);
        EXPECT_EQ(roads.points[2 * (2 + mid) + 1], 100.0f);  // the third file follows what was taken
        // The authored flag is set per file: it marks the nodes of files that had a valid join
        // chunk, even one without joins. The third file has none, so its nodes stay 0 although the
        // network as a whole has joins.
        for (int32_t i = 0; i < nodes; i++) EXPECT_EQ(roads.authored[i], i < 2 || (i < 2 + mid && t.authored)) << i;
        ASSERT_NE(roads.first_join, nullptr);
        // Node 1 starts the first folder's join. Joins starting there run from first_join[1] to
        // first_join[2], which is 0 to 1.
        EXPECT_EQ(roads.first_join[1], 0);
        EXPECT_EQ(roads.first_join[2], 1);
    }
}

TEST_F(FileTree, JoinsBecomeNodePairsSortedWithOffsets) {
    // Road 7 has nodes 0..2, road 3 nodes 3..4; the second file's road 0 nodes 5..6.
    std::vector<fx_road_join> a = {{7, 2, 3, 0}, {3, 1, 7, 0}, {7, 0, 3, 1}, {7, 0, 3, 0}};
    // Road ids are looked up within their own file, so this join of road 0 resolves to nodes 6 and
    // 5.
    std::vector<fx_road_join> b = {{0, 1, 0, 0}};
    put("ROUTESA", fx_roads_file({fx_road_line(7, 0, 0, 20, 0, 3, 2), fx_road_line(3, 0, 10, 10, 10, 2, 2)}, &a));
    put("ROUTESB", fx_roads_file({fx_road_line(0, 50, 0, 60, 0, 2, 2)}, &b));
    std::string out, err;
    ASSERT_EQ(load(&out, &err), 7);
    EXPECT_EQ(out, status_line(7, 5, 2));
    ASSERT_EQ(roads.join_count, 5);
    std::vector<int32_t> pairs(roads.joins, roads.joins + 10);
    EXPECT_EQ(pairs, (std::vector<int32_t>{0, 3, 0, 4, 2, 3, 4, 0, 6, 5}));
    ASSERT_NE(roads.first_join, nullptr);
    // Eight offsets for seven nodes: node 0 owns joins 0 and 1, node 1 has none because its
    // offsets are both 2, and node 6 owns the last one.
    EXPECT_EQ(std::vector<int32_t>(roads.first_join, roads.first_join + 8),
              (std::vector<int32_t>{0, 2, 2, 3, 3, 4, 4, 5}));
    for (int i = 0; i < 7; i++) EXPECT_EQ(roads.authored[i], 1);
}

TEST_F(FileTree, TooWideANetworkIsLeftWithoutIndex) {
    // An extent of 200000 m at 70 m per cell needs 2858 cells a side, about 8.2 million and nearly
    // twice the limit. The nodes are still loaded; only the index is left out.
    put("ROUTESA", fx_roads_file({fx_road_line(1, -100000, -100000, 100000, 100000, 2, 2)}));
    std::string out, err;
    ASSERT_EQ(load(&out, &err), 2);
    EXPECT_EQ(out, status_line(2, 0, 1) + "road query index: unavailable, linear scans\n");
    EXPECT_EQ(roads.cell_offsets, nullptr);
    EXPECT_EQ(roads.cell_nodes, nullptr);
    EXPECT_EQ(roads.pred_offsets, nullptr);
    EXPECT_EQ(roads.preds, nullptr);
}

TEST_F(FileTree, MissingFolderEmptiesTheNetwork) {
    put("ROUTESA", fx_roads_file({fx_road_line(1, 0, 0, 10, 0, 2, 2)}));
    std::string out, err;
    ASSERT_EQ(load(&out, &err), 2);
    fx_remove_tree(tracks());
    // A missing folder prints no status line, yet it still releases the previous network, so stale
    // roads cannot survive a failed load.
    EXPECT_EQ(load(&out, &err), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(roads.node_count, 0);
    EXPECT_EQ(roads.points, nullptr);
    EXPECT_EQ(ai_roads_load(nullptr, tracks().c_str()), 0);
    EXPECT_EQ(ai_roads_load(&roads, nullptr), 0);
    ai_roads_free(nullptr);

    ASSERT_TRUE(fx_mkdirs(tracks()));  // a folder without routes still reports
    EXPECT_EQ(load(&out, &err), 0);
    EXPECT_EQ(out, status_line(0, 0, 0));
}

// --- the index ---------------------------------------------------------------------

TEST(RoadIndex, OneNodeMakesOneCell) {
    // A single node has an extent of zero. The grid still gets one cell per axis, since a size is
    // the extent divided by 70, rounded down, plus one.
    ai_roads r = net_of({12.5f, -7.0f}, {-1});
    ASSERT_EQ(ai_roads_index(&r), 1);
    EXPECT_EQ(r.grid_size[0], 1);
    EXPECT_EQ(r.grid_size[1], 1);
    EXPECT_EQ(r.grid_origin[0], 12.5f);
    EXPECT_EQ(r.grid_origin[1], -7.0f);
    EXPECT_EQ(cell_list(r, 0), std::vector<int32_t>{0});
    EXPECT_TRUE(preds_of(r, 0).empty());
    ai_roads_free(&r);
}

TEST(RoadIndex, PredecessorsOfStraightDeadEndAndMerge) {
    // 0 -> 1 -> 2 -> 3 (dead end); 4 and 6 merge into 2; 5 points nowhere valid.
    ai_roads r = net_of({0, 0, 10, 0, 20, 0, 30, 0, 20, 10, 5, 5, 20, -10}, {1, 2, 3, -1, 2, 99, 2});
    ASSERT_EQ(ai_roads_index(&r), 1);
    EXPECT_TRUE(preds_of(r, 0).empty());
    EXPECT_EQ(preds_of(r, 1), std::vector<int32_t>{0});
    // Predecessors are listed in ascending node order, whichever way their roads run.
    EXPECT_EQ(preds_of(r, 2), (std::vector<int32_t>{1, 4, 6}));
    EXPECT_EQ(preds_of(r, 3), std::vector<int32_t>{2});
    EXPECT_TRUE(preds_of(r, 5).empty());
    // Five of the seven links are valid. The -1 and the out-of-range 99 are left out of the count,
    // so bad links do not reach the predecessor table.
    EXPECT_EQ(r.pred_offsets[7], 5);
    ai_roads_free(&r);
}

TEST(RoadIndex, CellsAreSeventyMetresFromTheMinimum) {
    // x from -10: 59.9 is still cell 0, 60 starts cell 1, the maximum 130 is cell 2.
    ai_roads r = net_of({130, 0, 59.9f, 0, -10, 69.9f, 60, 70, -10, 0}, {-1, -1, -1, -1, -1});
    ASSERT_EQ(ai_roads_index(&r), 1);
    EXPECT_EQ(r.grid_size[0], 3);
    EXPECT_EQ(r.grid_size[1], 2);
    EXPECT_EQ(r.grid_origin[0], -10.0f);
    EXPECT_EQ(r.grid_origin[1], 0.0f);
    EXPECT_EQ(cell_list(r, 0), (std::vector<int32_t>{1, 2, 4}));  // node order
    EXPECT_TRUE(cell_list(r, 1).empty());
    EXPECT_EQ(cell_list(r, 2), std::vector<int32_t>{0});
    EXPECT_EQ(cell_list(r, 4), std::vector<int32_t>{3});
    // Six cells need seven offsets, and the last one equals the number of nodes because a node is
    // filed in exactly one cell.
    EXPECT_EQ(r.cell_offsets[6], 5);
    ai_roads_free(&r);
}

TEST(RoadIndex, MatchesAPlainScanOnRandomNetworks) {
    // The fixed seed makes a failure repeatable from run to run.
    std::mt19937 rng(23);
    for (int round = 0; round < 6; round++) {
        int32_t n = 1 + (int32_t)(rng() % 3000);
        // The first round squeezes its nodes within 5 m of the origin, so they share one cell. By
        // the last round the span is 5000 m, giving up to 143 cells across and leaving many empty.
        float span = round == 0 ? 5.0f : 200.0f * round * round;
        std::uniform_real_distribution<float> pos(-span, span);
        std::vector<float> xy;
        std::vector<int32_t> next;
        for (int32_t i = 0; i < n; i++) {
            xy.push_back(pos(rng));
            xy.push_back(pos(rng) * 0.5f);
            int k = (int)(rng() % 10);
            // Six in ten nodes link to the following one, two in ten to a random node and the rest
            // nowhere. The random links create merges and can also make a node its own
            // predecessor.
            next.push_back(k < 6 ? (i + 1 < n ? i + 1 : -1) : k < 8 ? (int32_t)(rng() % n) : -1);
        }
        ai_roads r = net_of(xy, next);
        ASSERT_EQ(ai_roads_index(&r), 1);
        int32_t gx = r.grid_size[0], gy = r.grid_size[1];
        std::vector<std::vector<int32_t>> cells(gx * gy), preds(n);
        for (int32_t i = 0; i < n; i++) {
            int32_t cx = (int32_t)((xy[2 * i] - r.grid_origin[0]) / 70.0f);
            int32_t cy = (int32_t)((xy[2 * i + 1] - r.grid_origin[1]) / 70.0f);
            // These checks come before the push because a cell outside the grid would write past
            // the end of the expected table.
            ASSERT_LT(cx, gx);
            ASSERT_LT(cy, gy);
            // Nodes are visited in ascending order, so the comparison below checks the order
            // inside a cell as well as its contents.
            cells[cy * gx + cx].push_back(i);
            if (next[i] >= 0) preds[next[i]].push_back(i);
        }
        for (int32_t c = 0; c < gx * gy; c++) ASSERT_EQ(cell_list(r, c), cells[c]) << c;
        for (int32_t i = 0; i < n; i++) ASSERT_EQ(preds_of(r, i), preds[i]) << i;
        ai_roads_free(&r);
    }
}

TEST(RoadIndex, CellLimitAndBadPointsKeepTheOldIndex) {
    // 2048 x 2048 cells is the most a grid may have.
    ai_roads r = net_of({0, 0, 2047 * 70.0f + 1, 2047 * 70.0f + 1}, {1, -1});
    ASSERT_EQ(ai_roads_index(&r), 1);
    EXPECT_EQ(r.grid_size[0], 2048);
    EXPECT_EQ(r.grid_size[1], 2048);
    EXPECT_EQ(r.cell_offsets[2048 * 2048], 2);

    r.points[2] = 10;
    r.points[3] = 10;
    ASSERT_EQ(ai_roads_index(&r), 1);
    ASSERT_EQ(r.grid_size[0], 1);
    r.points[2] = 0;
    r.points[3] = 0;
    // Remembers the array addresses of a good index. If they are unchanged after a failed call,
    // the old index was neither freed nor replaced.
    const int32_t* cells = r.cell_offsets;
    const int32_t* preds = r.preds;
    // The first point needs 2049 by 2048 cells, one column too many. The next two are not finite,
    // and the last is finite but needs far more cells than the limit allows.
    const float far[][2] = {{2048 * 70.0f + 1, 2047 * 70.0f}, {NAN, 0}, {0, INFINITY}, {-3e38f, 0}};
    for (const auto& p : far) {
        r.points[0] = p[0];
        r.points[1] = p[1];
        EXPECT_EQ(ai_roads_index(&r), 0) << p[0] << " " << p[1];
        EXPECT_EQ(r.cell_offsets, cells);
        EXPECT_EQ(r.preds, preds);
        EXPECT_EQ(r.grid_size[0], 1);
    }
    r.points[2] = 3e38f;  // finite points whose extent overflows to infinity
    r.points[0] = -3e38f;
    r.points[1] = 0;
    EXPECT_EQ(ai_roads_index(&r), 0);
    EXPECT_EQ(r.cell_offsets, cells);
    ai_roads_free(&r);

    ai_roads none = {};
    EXPECT_EQ(ai_roads_index(&none), 0);
    EXPECT_EQ(ai_roads_index(nullptr), 0);
}

TEST(RoadIndex, JoinOffsetsOnlyWithJoins) {
    ai_roads r = net_of({0, 0, 10, 0, 20, 0}, {1, 2, -1});
    ASSERT_EQ(ai_roads_index(&r), 1);
    EXPECT_EQ(r.first_join, nullptr);
    r.has_joins = 1;  // a join chunk that held no joins
    ASSERT_EQ(ai_roads_index(&r), 1);
    ASSERT_NE(r.first_join, nullptr);
    // With has_joins set, the offsets exist even when there are no joins: three nodes give four
    // zeros. A null first_join therefore means there was no join data, not that there were zero
    // joins.
    EXPECT_EQ(std::vector<int32_t>(r.first_join, r.first_join + 4), (std::vector<int32_t>{0, 0, 0, 0}));
    r.joins = (int32_t*)malloc(sizeof(int32_t) * 6);
    // The pairs (2, 0), (0, 2) and (0, 1) start unsorted. Indexing sorts the network's own join
    // array in place, so positions noted before the call no longer hold afterwards.
    const int32_t j[] = {2, 0, 0, 2, 0, 1};
    memcpy(r.joins, j, sizeof j);
    r.join_count = 3;
    ASSERT_EQ(ai_roads_index(&r), 1);
    EXPECT_EQ(std::vector<int32_t>(r.joins, r.joins + 6), (std::vector<int32_t>{0, 1, 0, 2, 2, 0}));
    EXPECT_EQ(std::vector<int32_t>(r.first_join, r.first_join + 4), (std::vector<int32_t>{0, 2, 2, 3}));
    ai_roads_free(&r);
}

// --- routes and comparators --------------------------------------------------------

TEST(RouteValid, Table) {
    struct row {
        const char* name;
        std::vector<float> xy;
        int32_t valid;
    } rows[] = {
        {"triangle closed by a repeated first point", {0, 0, 50, 0, 25, 40, 0, 0}, 1},
        {"open route 13 m", {0, 0, 13, 0}, 1},
        {"two points 11 m apart", {0, 0, 11, 0}, 0},
        {"ends exactly 12 m apart", {0, 0, 12, 0}, 0},
        {"one 121 m segment", {0, 0, 100, 0, 221, 0}, 0},
        {"segments of exactly 120 m and 0.01 m", {0, 0, 120, 0, 120, 0.01f}, 1},
        {"a segment under 0.01 m", {0, 0, 20, 0, 20, 0.005f}, 0},
        {"closed with three points", {0, 0, 50, 0, 0, 0}, 0},
        {"ends 5 m apart", {0, 0, 50, 0, 25, 40, 5, 0}, 0},
        {"ends 0.005 m apart", {0, 0, 50, 0, 25, 40, 0.005f, 0}, 1},
        {"coordinate at a million", {999990, 0, 1000000, 0}, 0},
        {"coordinate just inside a million", {999970, 0, 999990, 0}, 1},
        {"not a number", {0, 0, NAN, 0, 30, 0}, 0},
        {"infinite", {0, 0, 30, INFINITY}, 0},
        {"one point", {0, 0}, 0},
    };
    for (const row& t : rows) {
        // The path borrows the row's array, and the cast is needed because ai_path holds a
        // non-const pointer. Such a path must not be freed.
        ai_path p = {const_cast<float*>(t.xy.data()), (int32_t)t.xy.size() / 2};
        EXPECT_EQ(ai_drive_route_valid(&p), t.valid) << t.name;
    }
    std::vector<float> xy;
    // Makes 4097 points 1 m apart. The same array then serves both sides of the limit, so the
    // point count is the sole difference between the accepted and the refused route.
    for (int i = 0; i <= 4096; i++) xy.insert(xy.end(), {(float)i, 0});
    ai_path most = {xy.data(), 4096}, too_many = {xy.data(), 4097}, none = {nullptr, 5};
    EXPECT_EQ(ai_drive_route_valid(&most), 1);
    EXPECT_EQ(ai_drive_route_valid(&too_many), 0);
    EXPECT_EQ(ai_drive_route_valid(&none), 0);
    EXPECT_EQ(ai_drive_route_valid(nullptr), 0);
}

TEST(Comparators, Table) {
    // The program runs in the C locale, where collation is byte order.
    std::vector<const char*> names = {"ROUTESa", "ROUTESL4RD", "ROUTES", "ROUTESZ", "ROUTESL4RA", "..", "."};
    // The elements are char pointers, so the comparator receives pointers to them and has to
    // dereference once before comparing names.
    qsort(names.data(), names.size(), sizeof(char*), kz_dir_name_cmp);
    std::vector<std::string> got(names.begin(), names.end());
    EXPECT_EQ(got, (std::vector<std::string>{".", "..", "ROUTES", "ROUTESL4RA", "ROUTESL4RD", "ROUTESZ", "ROUTESa"}));

    // Pairs are ordered by the first number and then the second, and equal pairs are allowed.
    // INT_MIN and INT_MAX are included because a comparator that subtracts would overflow on them
    // and sort them wrongly.
    int32_t pairs[] = {3, 1, INT_MIN, 5, 3, 0, INT_MAX, -1, 3, 1, -2, 9};
    qsort(pairs, 6, 2 * sizeof(int32_t), ai_join_cmp);
    EXPECT_EQ(std::vector<int32_t>(pairs, pairs + 12),
              (std::vector<int32_t>{INT_MIN, 5, -2, 9, 3, 0, 3, 1, 3, 1, INT_MAX, -1}));

    int32_t ints[] = {INT_MAX, -1, INT_MIN, 0, 7, INT_MIN};
    qsort(ints, 6, sizeof(int32_t), ai_int_cmp);
    EXPECT_EQ(std::vector<int32_t>(ints, ints + 6), (std::vector<int32_t>{INT_MIN, INT_MIN, -1, 0, 7, INT_MAX}));
}

}  // namespace

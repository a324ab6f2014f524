// Race courses: the authored route, the course search over lane files with
// its windows, stations, repair, validation and modes, the two routing
// fallbacks, the order of sources and the course queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ai/ai_race.h"
#include "ai_test_world.h"
#include "fx_chunk.h"
#include "fx_race.h"
#include "fx_roads.h"

namespace {

// A TRACKS folder of one region's route files for one test.
struct course_env {
    std::string root = fx_temp_dir("course");
    ~course_env() { fx_remove_tree(root); }
    std::string tracks() const { return root + "/TRACKS"; }
    void lanes(int32_t id, const std::vector<fx_road>& roads) const {
        ASSERT_TRUE(fx_write_file(tracks() + "/ROUTEST1/Routes" + std::to_string(id) + "F.bin", fx_roads_file(roads)));
    }
    void paths(int32_t id, const fx_bytes& bytes) const {
        ASSERT_TRUE(fx_write_file(tracks() + "/ROUTEST1/Paths" + std::to_string(id) + ".bin", bytes));
    }
};

race_event event_of(int32_t id, int32_t circuit, float length_m, const std::vector<float>& outline) {
    race_event e = {};
    e.id = id;
    std::snprintf(e.reg, sizeof e.reg, "T1");
    e.circuit = circuit;
    e.length = (int32_t)std::lround(length_m / 100.0f);
    e.info.mode = circuit ? RACE_CIRCUIT : RACE_SPRINT;
    e.outline_count = (int32_t)(outline.size() / 2);
    for (int32_t i = 0; i < e.outline_count && i < 33; i++) {
        e.outline[i][0] = outline[2 * i];
        e.outline[i][1] = outline[2 * i + 1];
    }
    return e;
}

// A straight lane along y from x0 to x1, points every step metres, its
// progress p0 + (x - x0) * scale.
fx_road lane_line(uint16_t id, float y, float x0, float x1, float step, float p0 = 0.0f, float scale = 1.0f) {
    std::vector<float> xy, progress;
    int n = (int)std::lround(std::fabs(x1 - x0) / step);
    for (int i = 0; i <= n; i++) {
        float x = x0 + (x1 - x0) * (float)i / (float)n;
        xy.push_back(x);
        xy.push_back(y);
        progress.push_back(p0 + std::fabs(x - x0) * scale);
    }
    return fx_lane(id, xy, progress, 4.0f);
}

// A path file of one point chunk.
fx_bytes points_file(const std::vector<float>& xy) {
    fx_bytes b;
    size_t m = fx_chunk_begin(&b, 0x80034147);
    fx_route_paths(&b, xy.data(), xy.size() / 2);
    fx_chunk_end(&b, m);
    return b;
}

struct owned_path {
    ai_path p = {};
    ~owned_path() { std::free(p.points); }
    float x(int32_t i) const { return p.points[2 * i]; }
    float y(int32_t i) const { return p.points[2 * i + 1]; }
    float last_x() const { return x(p.count - 1); }
    float last_y() const { return y(p.count - 1); }
};

TEST(RaceCourse, LaneSpanTable) {
    // Nodes: 0 -> 1 -> 2, 3 alone; 4 -> 5 is 0.005 m, 6 -> 7 is 130 m.
    const float pts[] = {0, 0, 10, 0, 20, 0, 50, 50, 0, 5, 0.005f, 5, 0, 9, 130, 9};
    const int32_t next[] = {1, 2, -1, -1, 5, -1, 7, -1};
    struct row {
        float p0, p1;
        int32_t node;
        float loop;
        float want;
    } rows[] = {
        {0, 10, 0, 0, 10},          // plain
        {0, -7, 0, 0, -7},          // runs backwards
        {0, 34, 0, 0, 0},           // more than 3 x 10 + 3
        {0, 33, 0, 0, 33},          // exactly the limit
        {395, 5, 0, 400, 10},       // wraps forward at the loop length
        {5, 395, 0, 400, -10},      // wraps backwards
        {0, 10, 2, 0, 0},           // no successor
        {0, 10, 3, 0, 0},           // alone
    };
    for (const row& r : rows) {
        float progress[8] = {};
        progress[r.node] = r.p0;
        if (next[r.node] >= 0) progress[next[r.node]] = r.p1;
        EXPECT_FLOAT_EQ(race_lane_span(pts, next, progress, r.node, r.loop), r.want) << r.p0 << " " << r.p1;
    }
    float progress[8] = {0, 0, 0, 0, 0, 0.01f, 0, 5};
    EXPECT_EQ(race_lane_span(pts, next, progress, 4, 0), 0.0f);  // segment below 0.01 m
    EXPECT_EQ(race_lane_span(pts, next, progress, 6, 0), 0.0f);  // segment above 120 m
    EXPECT_EQ(race_lane_span(nullptr, next, progress, 0, 0), 0.0f);
}

TEST(RaceCourse, ReversalTable) {
    struct row {
        std::vector<float> xy;
        int32_t want;
    } rows[] = {
        {{0, 0, 10, 0}, 0},
        {{0, 0, 10, 0, 20, 0}, 0},
        {{0, 0, 10, 0, 0, 0.1f}, 1},          // turns back
        {{0, 0, 10, 0, 10, 10}, 0},           // a right angle is no reversal
        {{0, 0, 10, 0, 9.8f, 0.01f}, 0},      // the second leg is too short to count
        {{0, 0, 10, 0, 0, 1, 10, 2, 0, 3}, 3},
    };
    for (const row& r : rows) {
        ai_path p = {const_cast<float*>(r.xy.data()), (int32_t)(r.xy.size() / 2)};
        EXPECT_EQ(race_course_reversals(&p), r.want) << r.xy.size();
    }
    EXPECT_EQ(race_course_reversals(nullptr), 0);
}

TEST(RaceCourse, AuthoredRouteCases) {
    std::vector<float> route;
    for (int i = 0; i <= 30; i++) route.push_back(10.0f * i), route.push_back(0.0f);
    std::vector<float> long_gap = {0, 0, 10, 0, 200, 0};
    struct row {
        const char* name;
        fx_bytes file;
        int32_t circuit;
        std::vector<float> outline;
        int32_t want;
        float first_x;
    };
    fx_bytes two;
    fx_route_paths(&two, route.data(), route.size() / 2);
    fx_route_paths(&two, route.data(), route.size() / 2);
    std::vector<row> rows;
    rows.push_back({"as written", points_file(route), 0, {5, 0, 295, 0}, 1, 0.0f});
    rows.push_back({"reversed to the outline", points_file(route), 0, {295, 0, 5, 0}, 1, 300.0f});
    rows.push_back({"no outline", points_file(route), 0, {}, 1, 0.0f});
    rows.push_back({"circuit", points_file(route), 1, {5, 0, 295, 0}, 0, 0.0f});
    rows.push_back({"two point chunks", two, 0, {5, 0, 295, 0}, 0, 0.0f});
    rows.push_back({"segment over 120 m", points_file(long_gap), 0, {0, 0, 200, 0}, 0, 0.0f});
    rows.push_back({"NaN outline end", points_file(route), 0, {5, 0, NAN, 0}, 0, 0.0f});
    for (const row& r : rows) {
        course_env env;
        env.paths(4100, r.file);
        race_event e = event_of(4100, r.circuit, 300, r.outline);
        owned_path out;
        int32_t got = race_route_load(env.tracks().c_str(), &e, &out.p);
        EXPECT_EQ(got, r.want) << r.name;
        if (r.want) {
            ASSERT_EQ(out.p.count, 31) << r.name;
            EXPECT_FLOAT_EQ(out.x(0), r.first_x) << r.name;
        } else {
            EXPECT_EQ(out.p.points, nullptr) << r.name;  // left alone
        }
    }
    // A record count past 4096 nodes is refused.
    std::vector<float> many;
    for (int i = 0; i < 4097; i++) many.push_back(0.5f * i), many.push_back(0.0f);
    course_env env;
    env.paths(4100, points_file(many));
    race_event e = event_of(4100, 0, 2000, {0, 0, 2048, 0});
    owned_path out;
    EXPECT_EQ(race_route_load(env.tracks().c_str(), &e, &out.p), 0);
}

// The authored route comes back at once and its flagged count is zero, even
// when the caller's value was never set.
TEST(RaceCourse, AuthoredRouteFlagsNothing) {
    course_env env;
    std::vector<float> route;
    for (int i = 0; i <= 30; i++) route.push_back(10.0f * i), route.push_back(0.0f);
    env.paths(4100, points_file(route));
    race_event e = event_of(4100, 0, 300, {5, 0, 295, 0});
    owned_path out;
    int32_t flagged = 77;
    ASSERT_EQ(race_course_read_mode(env.tracks().c_str(), &e, &out.p, 0, nullptr, nullptr, nullptr, 0, 0, &flagged), 1);
    EXPECT_EQ(flagged, 0);
    // A failed search zeroes it too.
    race_event none = event_of(4200, 0, 300, {5, 0, 295, 0});
    flagged = 77;
    EXPECT_EQ(race_course_read_mode(env.tracks().c_str(), &none, &out.p, 0, nullptr, nullptr, nullptr, 0, 0, &flagged),
              0);
    EXPECT_EQ(flagged, 0);
}

// Two parallel lanes 400 m long: the windows, the direction and the stations.
TEST(RaceCourse, OpenWindows) {
    course_env env;
    env.lanes(4100, {lane_line(0, 3, 0, 400, 10), lane_line(1, -3, 0, 400, 10)});
    const char* tracks = nullptr;
    std::string t = env.tracks();
    tracks = t.c_str();
    {
        race_event e = event_of(4100, 0, 400, {100, 0, 300, 0});
        owned_path out;
        float width = 0.0f;
        ASSERT_EQ(race_course_read(tracks, &e, &out.p, 0, nullptr, nullptr, &width), 1);
        EXPECT_FLOAT_EQ(width, 4.0f);
        // [100 - 60, 300 + 60] every 5 m.
        EXPECT_EQ(out.p.count, 65);
        EXPECT_NEAR(out.x(0), 40.0f, 1e-3f);
        EXPECT_NEAR(out.last_x(), 360.0f, 1e-3f);
        EXPECT_NEAR(std::fabs(out.y(10)), 3.0f, 1e-4f);
    }
    {
        // The outline runs the other way: so does the course.
        race_event e = event_of(4100, 0, 400, {300, 0, 100, 0});
        owned_path out;
        ASSERT_EQ(race_course_read(tracks, &e, &out.p, 0, nullptr, nullptr, nullptr), 1);
        EXPECT_NEAR(out.x(0), 360.0f, 1e-3f);
        EXPECT_NEAR(out.last_x(), 40.0f, 1e-3f);
    }
    {
        // Ends within 20 m of progress: the window fails, the whole file does not.
        race_event e = event_of(4100, 0, 400, {100, 0, 115, 0});
        owned_path out;
        EXPECT_EQ(race_course_read(tracks, &e, &out.p, 0, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(race_course_read(tracks, &e, &out.p, 1, nullptr, nullptr, nullptr), 1);
        EXPECT_EQ(out.p.count, 81);
    }
}

TEST(RaceCourse, StationLimits) {
    struct row {
        const char* name;
        int lanes;
        float spacing;
        float gap;  // progress missing in the middle of every lane
        int32_t want;
    } rows[] = {
        {"64 lanes", 64, 0.2f, 0, 1},
        {"65 lanes", 65, 0.2f, 0, 0},
        {"65 lanes merged", 65, 0.04f, 0, 1},
        {"gap of 10 m", 2, 6.0f, 10, 1},
        {"gap of 20 m: 15 m without candidates", 2, 6.0f, 20, 1},
        {"gap of 25 m", 2, 6.0f, 25, 0},
    };
    for (const row& r : rows) {
        course_env env;
        std::vector<fx_road> roads;
        for (int k = 0; k < r.lanes; k++) {
            float y = r.spacing * (float)k;
            if (r.gap > 0) {
                roads.push_back(lane_line((uint16_t)(2 * k), y, 0, 100, 10));
                roads.push_back(lane_line((uint16_t)(2 * k + 1), y, 100 + r.gap, 200, 10, 100 + r.gap));
            } else {
                roads.push_back(lane_line((uint16_t)k, y, 0, 200, 10));
            }
        }
        env.lanes(4100, roads);
        race_event e = event_of(4100, 0, 200, {0, 0, 200, 0});
        owned_path out;
        EXPECT_EQ(race_course_read(env.tracks().c_str(), &e, &out.p, 1, nullptr, nullptr, nullptr), r.want) << r.name;
    }
}

// A loop of four 100 m sides: the course samples [0, L], closes on itself,
// and the Paths file's route is never taken.
TEST(RaceCourse, CircuitSamplesTheWholeLoop) {
    course_env env;
    std::vector<float> centre = {0, 0, 100, 0, 100, 100, 0, 100, 0, 0};
    std::vector<float> fine;
    for (size_t c = 0; c + 3 < centre.size(); c += 2)
        for (int i = 0; i < 10; i++) {
            fine.push_back(centre[c] + (centre[c + 2] - centre[c]) * i / 10.0f);
            fine.push_back(centre[c + 1] + (centre[c + 3] - centre[c + 1]) * i / 10.0f);
        }
    fine.push_back(0);
    fine.push_back(0);
    env.lanes(4100, fx_lanes_beside(fine, {2.0f}, 4.0f));
    std::vector<float> elsewhere;
    for (int i = 0; i <= 40; i++) elsewhere.push_back(500.0f + 10.0f * i), elsewhere.push_back(500.0f);
    env.paths(4100, points_file(elsewhere));
    race_event e = event_of(4100, 1, 400, {50, 0, 100, 50, 50, 100, 0, 50, 50, 0});
    owned_path out;
    ASSERT_EQ(ai_race_course(env.tracks().c_str(), &e, &out.p), 1);
    EXPECT_EQ(out.x(0), out.last_x());
    EXPECT_EQ(out.y(0), out.last_y());
    EXPECT_EQ(ai_drive_route_valid(&out.p), 1);
    for (int32_t i = 0; i < out.p.count; i++) ASSERT_LT(out.x(i), 110.0f) << i;
    // A loop length of 20 m or less is refused.
    race_event tiny = e;
    tiny.length = 0;
    owned_path none;
    EXPECT_EQ(race_course_read(env.tracks().c_str(), &tiny, &none.p, 0, nullptr, nullptr, nullptr), 0);
}

// A spiked progress value leaves a gap the plain search cannot cross; the
// repaired mode puts it back in line. Without a spike the repaired mode has
// nothing to do and fails.
TEST(RaceCourse, ProgressRepair) {
    course_env env;
    fx_road lane = lane_line(0, 0, 0, 200, 10);
    lane.points[8].value = 900.0f;
    env.lanes(4100, {lane});
    env.lanes(4101, {lane_line(0, 0, 0, 200, 10)});
    race_event e = event_of(4100, 0, 200, {0, 0, 200, 0});
    owned_path out;
    const std::string t = env.tracks();
    EXPECT_EQ(race_course_read_mode(t.c_str(), &e, &out.p, 1, nullptr, nullptr, nullptr, 0, 0, nullptr), 0);
    ASSERT_EQ(race_course_read_mode(t.c_str(), &e, &out.p, 1, nullptr, nullptr, nullptr, 1, 1, nullptr), 1);
    EXPECT_EQ(out.p.count, 41);
    race_event clean = event_of(4101, 0, 200, {0, 0, 200, 0});
    owned_path other;
    EXPECT_EQ(race_course_read_mode(t.c_str(), &clean, &other.p, 1, nullptr, nullptr, nullptr, 1, 1, nullptr), 0);
    EXPECT_EQ(race_course_read_mode(t.c_str(), &clean, &other.p, 1, nullptr, nullptr, nullptr, 1, 0, nullptr), 1);
}

// Validation on a road with a building standing on one lane: the course that
// starts at the car moves over to the clear lane, and nothing is flagged.
TEST(RaceCourse, ValidationAvoidsABlockedLane) {
    ai_test_world tw;
    tw.road(-20, -8, 420, 8);
    tw.building(190, 0.5f, 215, 8);
    ai_world* w = tw.finish();
    course_env env;
    env.lanes(4100, {lane_line(0, 3, 0, 400, 10), lane_line(1, -3, 0, 400, 10)});
    race_event e = event_of(4100, 0, 400, {10, 0, 390, 0});
    // Both lanes lie within the lane width of this car.
    ai_car car = ai_test_car(5.0f, 0.5f);
    owned_path out;
    int32_t flagged = -1;
    float width = 0.0f;
    testing::internal::CaptureStdout();
    ASSERT_EQ(race_course_read_mode(env.tracks().c_str(), &e, &out.p, 0, w, &car, &width, 0, 0, &flagged), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(flagged, 0);
    for (int32_t i = 0; i < out.p.count; i++) EXPECT_NEAR(out.y(i), -3.0f, 1e-3f) << i;
    // Without the world the first lane wins the tie.
    owned_path plain;
    ASSERT_EQ(race_course_read_mode(env.tracks().c_str(), &e, &plain.p, 0, nullptr, nullptr, nullptr, 0, 0, &flagged),
              1);
    for (int32_t i = 0; i < plain.p.count; i++) EXPECT_NEAR(plain.y(i), 3.0f, 1e-3f) << i;
    // A car 6 m from the clear lane cannot join it, and past the building every
    // chain continues from that lane: no chain is left.
    ai_car beside = ai_test_car(5.0f, 3.0f);
    owned_path none;
    EXPECT_EQ(race_course_read_mode(env.tracks().c_str(), &e, &none.p, 0, w, &beside, &width, 0, 0, &flagged), 0);
    EXPECT_EQ(none.p.points, nullptr);
}

// A building across both lanes: every chain is flagged; the course still
// comes back and the message names the flagged samples.
TEST(RaceCourse, FlaggedCourseIsStillReturned) {
    ai_test_world tw;
    tw.road(-20, -8, 420, 8);
    tw.building(190, -8, 215, 8);
    ai_world* w = tw.finish();
    course_env env;
    env.lanes(4100, {lane_line(0, 3, 0, 400, 10), lane_line(1, -3, 0, 400, 10)});
    race_event e = event_of(4100, 0, 400, {10, 0, 390, 0});
    ai_car car = ai_test_car(5.0f, 3.0f);
    owned_path out;
    float width = 0.0f;
    testing::internal::CaptureStdout();
    ASSERT_EQ(race_course_read(env.tracks().c_str(), &e, &out.p, 0, w, &car, &width), 1);
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("race course: "), std::string::npos) << said;
    EXPECT_NE(said.find("samples need support/collision validation"), std::string::npos) << said;
    int32_t flagged = 0;
    ASSERT_EQ(race_course_read_mode(env.tracks().c_str(), &e, &out.p, 0, w, &car, &width, 0, 0, &flagged), 1);
    EXPECT_GT(flagged, 0);
}

// Road under a course: a quad along each 50 m of the centre line, a little
// longer at both ends so consecutive quads overlap.
void road_along(ai_test_world* tw, const std::vector<float>& centre, float half) {
    const size_t points = centre.size() / 2;
    for (size_t i = 0; i + 1 < points; i += 5) {
        size_t k = std::min(i + 5, points - 1);
        float ax = centre[2 * i], ay = centre[2 * i + 1], bx = centre[2 * k], by = centre[2 * k + 1];
        float dx = bx - ax, dy = by - ay, l = std::hypot(dx, dy);
        float nx = -dy / l * half, ny = dx / l * half, ex = dx / l * 3.0f, ey = dy / l * 3.0f;
        const float v[4 * 3] = {ax - ex - nx, ay - ey - ny, 0, bx + ex - nx, by + ey - ny, 0,
                                bx + ex + nx, by + ey + ny, 0, ax - ex + nx, ay - ey + ny, 0};
        const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        fx_mesh_add(&tw->sc, v, 4, idx, 6, "TRN_ROAD", SCEN_NONE, MESH_ROAD);
    }
}

std::vector<float> lane_offsets(int n, float apart) {
    std::vector<float> o;
    for (int i = 0; i < n; i++) o.push_back(apart * ((float)i - 0.5f * (float)(n - 1)));
    return o;
}

uint64_t points_hash(const ai_path& p) {
    uint64_t h = 1469598103934665603ull;
    const uint8_t* b = (const uint8_t*)p.points;
    for (size_t i = 0; i < 2 * sizeof(float) * (size_t)p.count; i++) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

// The course the race start reads (every mode, validated) on a few courses
// of close lanes, with blocked lanes, a raised deck that puts lanes on two
// levels, and a circuit: each one the course this search has always chosen.
TEST(RaceCourse, ChosenCoursesStayAsRecorded) {
    struct recorded {
        int32_t ok, count;
        uint64_t hash;
    };
    std::vector<std::pair<std::string, recorded>> got;
    auto read = [&](const std::string& what, const char* tracks, const race_event& e, int32_t window, ai_world* w,
                    const ai_car& car) {
        owned_path out;
        float width = 0.0f;
        testing::internal::CaptureStdout();
        int32_t ok = race_course_read(tracks, &e, &out.p, window, w, &car, &width);
        testing::internal::GetCapturedStdout();
        got.push_back({what, {ok, out.p.count, ok ? points_hash(out.p) : 0}});
    };
    {
        // A winding sprint of twelve lanes 0.2 m apart.
        ai_test_world tw;
        std::vector<float> centre;
        for (float x = 0.0f; x <= 800.0f; x += 10.0f) centre.push_back(x), centre.push_back(30.0f * std::sin(x / 80.0f));
        road_along(&tw, centre, 9.0f);
        ai_world* w = tw.finish();
        course_env env;
        env.lanes(4100, fx_lanes_beside(centre, lane_offsets(12, 0.2f), 6.0f));
        race_event e = event_of(4100, 0, 800, {20, centre[5], 780, centre[2 * 78 + 1]});
        ai_car car = ai_test_car(0.5f, 0.2f, 0.0f, std::atan2(centre[3] - centre[1], centre[2] - centre[0]));
        read("winding, window", env.tracks().c_str(), e, 0, w, car);
        read("winding, whole file", env.tracks().c_str(), e, 1, w, car);
    }
    {
        // Ten lanes 0.2 m apart on a straight: a building over the upper half
        // of them, then a ramp that lifts the upper half onto a deck 5 m up
        // over the whole road, which the lower half passes under, and a ramp
        // down that ends in a drop.
        ai_test_world tw;
        tw.road(-20, -8, 620, 8);
        tw.building(200, 0.05f, 215, 8);
        tw.ramp(300, 350, 0.05f, 8, 0.0f, 5.0f);
        tw.ramp(350, 420, -8, 8, 5.0f, 5.0f);
        tw.ramp(420, 460, 0.05f, 8, 5.0f, 1.0f);
        ai_world* w = tw.finish();
        course_env env;
        std::vector<fx_road> lanes;
        std::vector<float> offsets = lane_offsets(10, 0.2f);
        for (size_t i = 0; i < offsets.size(); i++) lanes.push_back(lane_line((uint16_t)i, offsets[i], 0, 600, 10));
        env.lanes(4100, lanes);
        race_event e = event_of(4100, 0, 600, {10, 0, 590, 0});
        read("blocked and raised", env.tracks().c_str(), e, 0, w, ai_test_car(5.0f, 0.1f));
        read("blocked and raised, from below", env.tracks().c_str(), e, 0, w, ai_test_car(5.0f, -0.7f));
    }
    {
        // The same lanes on two roads side by side, the upper half of them on
        // one 4 m higher, which widens over the lower one for a while: there
        // the links into a candidate reach it on two levels.
        ai_test_world tw;
        tw.road(-20, -8, 620, 0.0f);
        tw.road(-20, 0.05f, 620, 8, 4.0f);
        tw.road(200, -8, 400, 0.05f, 4.0f);
        ai_world* w = tw.finish();
        course_env env;
        std::vector<fx_road> lanes;
        std::vector<float> offsets = lane_offsets(10, 0.2f);
        for (size_t i = 0; i < offsets.size(); i++) lanes.push_back(lane_line((uint16_t)i, offsets[i], 0, 600, 10));
        env.lanes(4100, lanes);
        race_event e = event_of(4100, 0, 600, {10, 0, 590, 0});
        read("two levels", env.tracks().c_str(), e, 0, w, ai_test_car(5.0f, -0.5f));
        read("two levels, from above", env.tracks().c_str(), e, 0, w, ai_test_car(5.0f, 0.5f, 4.0f));
    }
    {
        // The same lanes with a building across all of them: every course is
        // flagged there.
        ai_test_world tw;
        tw.road(-20, -8, 620, 8);
        tw.building(200, -8, 215, 8);
        ai_world* w = tw.finish();
        course_env env;
        std::vector<fx_road> lanes;
        std::vector<float> offsets = lane_offsets(10, 0.2f);
        for (size_t i = 0; i < offsets.size(); i++) lanes.push_back(lane_line((uint16_t)i, offsets[i], 0, 600, 10));
        env.lanes(4100, lanes);
        race_event e = event_of(4100, 0, 600, {10, 0, 590, 0});
        read("blocked across", env.tracks().c_str(), e, 0, w, ai_test_car(5.0f, 0.1f));
    }
    {
        // A square circuit of five lanes 0.5 m apart.
        ai_test_world tw;
        tw.road(-12, -12, 112, 12);
        tw.road(-12, 88, 112, 112);
        tw.road(-12, -12, 12, 112);
        tw.road(88, -12, 112, 112);
        tw.building(40, 90, 60, 112);
        ai_world* w = tw.finish();
        course_env env;
        std::vector<float> centre = {0, 0, 100, 0, 100, 100, 0, 100, 0, 0}, fine;
        for (size_t c = 0; c + 3 < centre.size(); c += 2)
            for (int i = 0; i < 10; i++) {
                fine.push_back(centre[c] + (centre[c + 2] - centre[c]) * i / 10.0f);
                fine.push_back(centre[c + 1] + (centre[c + 3] - centre[c + 1]) * i / 10.0f);
            }
        fine.push_back(0);
        fine.push_back(0);
        env.lanes(4100, fx_lanes_beside(fine, lane_offsets(5, 0.5f), 4.0f));
        race_event e = event_of(4100, 1, 400, {50, 0, 100, 50, 50, 100, 0, 50, 50, 0});
        read("circuit", env.tracks().c_str(), e, 0, w, ai_test_car(30.0f, 0.3f));
    }
    const std::vector<std::pair<std::string, recorded>> want = {
        {"winding, window", {1, 167, 0x0edb98533e1363b5ull}},
        {"winding, whole file", {1, 167, 0x0edb98533e1363b5ull}},
        {"blocked and raised", {1, 121, 0x713ef14e9e76e3bdull}},
        {"blocked and raised, from below", {1, 121, 0x713ef14e9e76e3bdull}},
        {"two levels", {1, 121, 0x713ef14e9e76e3bdull}},
        {"two levels, from above", {1, 121, 0x713ef14e9e76e3bdull}},
        {"blocked across", {1, 121, 0x713ef14e9e76e3bdull}},
        {"circuit", {1, 81, 0x5488880bcea89fd6ull}},
    };
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].first, want[i].first);
        EXPECT_EQ(got[i].second.ok, want[i].second.ok) << got[i].first;
        EXPECT_EQ(got[i].second.count, want[i].second.count) << got[i].first;
        EXPECT_EQ(got[i].second.hash, want[i].second.hash) << got[i].first;
    }
}

TEST(RaceCourse, GroundPrefersARampAbove) {
    ai_test_world tw;
    tw.road(-10, -10, 10, 10, 0.0f);
    tw.ramp(0, 4, -2, 2, 0.0f, 1.0f);
    tw.finish();
    float z = -1.0f;
    EXPECT_EQ(race_ground_at(&tw.sc, -5.0f, 0.0f, 0.0f, &z), WSURF_ROAD);
    EXPECT_NEAR(z, 0.0f, 1e-4f);
    EXPECT_EQ(race_ground_at(&tw.sc, 2.0f, 0.0f, 0.3f, &z), WSURF_ROAD);
    EXPECT_NEAR(z, 0.5f, 0.02f);
    EXPECT_EQ(race_ground_at(nullptr, 0.0f, 0.0f, 0.0f, &z), WSURF_NONE);
}

// ---- routing fallbacks -----------------------------------------------------------------------

// Lane A runs to x = 100; lane B starts 4 m beside its end. The route crosses
// over at the lane end without keeping B's first node.
TEST(RaceCourse, LaneTopologySkipsTheFarNodeOfALateralLink) {
    course_env env;
    fx_road a = lane_line(0, 0, 0, 100, 10, 0, 0);
    fx_road b = lane_line(1, 4, 100, 200, 10, 0, 0);
    env.lanes(4100, {a, b});
    race_event e = event_of(4100, 0, 200, {0, 0, 200, 4});
    owned_path out;
    ASSERT_EQ(race_lane_topology(env.tracks().c_str(), &e, &out.p), 1);
    ASSERT_EQ(out.p.count, 21);
    EXPECT_FLOAT_EQ(out.x(10), 100.0f);
    EXPECT_FLOAT_EQ(out.y(10), 0.0f);
    EXPECT_FLOAT_EQ(out.x(11), 110.0f);
    EXPECT_FLOAT_EQ(out.y(11), 4.0f);
    // An outline point 121 m from every node fails the builder.
    race_event far = event_of(4100, 0, 200, {0, 0, 200, 125});
    owned_path none;
    EXPECT_EQ(race_lane_topology(env.tracks().c_str(), &far, &none.p), 0);
    EXPECT_EQ(none.p.points, nullptr);
}

fx_bytes groups_file(const std::vector<fx_path_node>& nodes, const std::vector<fx_path_group>& groups) {
    fx_bytes b;
    size_t m = fx_chunk_begin(&b, 0x80034147);
    fx_path_nodes(&b, nodes);
    fx_path_groups(&b, groups);
    fx_chunk_end(&b, m);
    return b;
}

TEST(RaceCourse, RouteTopologyCases) {
    // Two groups of 11 nodes side by side, linked at their middles.
    auto nodes_of = [](uint16_t bad) {
        std::vector<fx_path_node> n;
        for (uint16_t g = 0; g < 2; g++)
            for (uint16_t i = 0; i < 11; i++) {
                uint16_t k = (uint16_t)(11 * g + i);
                fx_path_node p = {20.0f * i, 30.0f * g, g, {AI_PATH_NO_LINK, AI_PATH_NO_LINK, AI_PATH_NO_LINK}};
                if (i == 5) p.links[0] = (uint16_t)(g ? 5 : 16);
                if (k == bad) p.group = 7;
                n.push_back(p);
            }
        return n;
    };
    const std::vector<fx_path_group> groups = {{0, 11, 11}, {11, 22, 11}};
    struct row {
        const char* name;
        fx_bytes file;
        int32_t want;
    };
    std::vector<row> rows;
    rows.push_back({"sound", groups_file(nodes_of(0xFFFF), groups), 1});
    rows.push_back({"a node with another group's index", groups_file(nodes_of(14), groups), 0});
    rows.push_back({"a node in no group", groups_file(nodes_of(0xFFFF), {{0, 11, 11}, {11, 21, 10}}), 0});
    rows.push_back({"a count that disagrees", groups_file(nodes_of(0xFFFF), {{0, 11, 10}, {11, 22, 11}}), 0});
    std::vector<fx_path_node> out_of_range = nodes_of(0xFFFF);
    out_of_range[3].links[2] = 22;
    rows.push_back({"a link past the nodes", groups_file(out_of_range, groups), 0});
    for (const row& r : rows) {
        course_env env;
        env.paths(4100, r.file);
        race_event e = event_of(4100, 0, 300, {0, 0, 100, 0, 200, 30});
        owned_path out;
        EXPECT_EQ(race_route_topology(env.tracks().c_str(), &e, &out.p), r.want) << r.name;
        if (r.want) {
            EXPECT_FLOAT_EQ(out.x(0), 0.0f);
            EXPECT_FLOAT_EQ(out.last_x(), 200.0f);
            EXPECT_FLOAT_EQ(out.last_y(), 30.0f);
            EXPECT_EQ(ai_drive_route_valid(&out.p), 1);
        }
    }
}

// Lanes whose progress carries nothing: the search fails, so a circuit is
// built from the lane network while an open event never is.
TEST(RaceCourse, SourceOrderByEventKind) {
    course_env env;
    std::vector<float> loop = {0, 0, 50, 0, 100, 0, 100, 50, 100, 100, 50, 100, 0, 100, 0, 50, 0, 0};
    std::vector<float> zero(loop.size() / 2, 0.0f);
    env.lanes(4100, {fx_lane(0, loop, zero, 4.0f)});
    race_event circuit = event_of(4100, 1, 400, {0, 0, 100, 0, 100, 100, 0, 100, 0, 0});
    owned_path out;
    ASSERT_EQ(ai_race_course(env.tracks().c_str(), &circuit, &out.p), 1);
    EXPECT_EQ(out.p.count, 9);
    race_event open = event_of(4100, 0, 400, {0, 0, 100, 0, 100, 100});
    owned_path none;
    EXPECT_EQ(ai_race_course(env.tracks().c_str(), &open, &none.p), 0);
    // With a Paths file the open event takes its authored route.
    std::vector<fx_path_node> nodes;
    for (uint16_t i = 0; i < 11; i++)
        nodes.push_back({10.0f * i, 0.0f, 0, {AI_PATH_NO_LINK, AI_PATH_NO_LINK, AI_PATH_NO_LINK}});
    env.paths(4100, groups_file(nodes, {{0, 11, 11}}));
    race_event line = event_of(4100, 0, 100, {0, 0, 100, 0});
    ASSERT_EQ(ai_race_course(env.tracks().c_str(), &line, &none.p), 1);
    EXPECT_EQ(none.p.count, 11);
}

TEST(RaceCourse, QueriesTable) {
    float pts[] = {0, 0, 10, 0, 10, 10};
    ai_path course = {pts, 3};
    struct row {
        float x, y;
        float heading, lateral;
    } rows[] = {
        {5, 0, 0.0f, 0.0f},                  // on the course
        {5, 2, 0.0f, 2.0f},                  // left of the direction of travel
        {5, -1.5f, 0.0f, -1.5f},             // right
        {12, 5, 1.5707964f, -2.0f},          // beside the second leg
        {10, -3, 0.0f, -3.0f},               // the first of two equal distances
    };
    for (const row& r : rows) {
        ai_car car = ai_test_car(r.x, r.y);
        EXPECT_NEAR(ai_course_heading(&course, &car), r.heading, 1e-6f) << r.x << " " << r.y;
        EXPECT_NEAR(ai_course_lateral(&course, &car), r.lateral, 1e-5f) << r.x << " " << r.y;
    }
    ai_car car = ai_test_car(1, 1);
    ai_path one = {pts, 1};
    EXPECT_EQ(ai_course_heading(&one, &car), 0.0f);
    EXPECT_EQ(ai_course_lateral(nullptr, &car), 0.0f);
    EXPECT_EQ(ai_course_heading(&course, nullptr), 0.0f);
}

}  // namespace

// The scripted test drives: their timing rules, the collision attribution's
// limits, the per-step line caps, the pose shot's headings and the local
// scene census over small in-memory worlds; then the drive audit, the race
// audit and the pose shot run by the program on the sample city, their
// lines and pictures (pngcheck and Pillow).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/kz_car.h"
#include "driver/main_audit_contact.h"
#include "driver/main_audit_pose.h"
#include "driver/main_audit_race.h"
#include "driver/main_audit_state.h"
#include "fx_meshes.h"
#include "fx_registry.h"
#include "main_program_env.h"
#include "text_lines.h"
#include "render/render.h"
#include "world/world.h"

namespace {

// What a printing function wrote.
struct Captured {
    // Declared ahead of f because members initialise in order and open_memstream keeps both
    // addresses, updating the pair at each flush or close.
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    // The stream closes before the buffer is freed, since fclose still writes to the buffer. The
    // buffer itself belongs to the caller and needs free.
    ~Captured() {
        if (f) fclose(f);
        free(text);
    }
    std::string str() {
        // text and size are only current after a flush. The stream stays open, so str() can be
        // called again after more output, and the copy it returns outlives the buffer.
        fflush(f);
        return std::string(text, size);
    }
};

// ---------------------------------------------------------------------------
// Timing rules

TEST(AuditRules, DriveAuditLineFrames) {
    // Multiples of 30 are due, and so are 119, 719, 1919 and 2219, the frames just before 120,
    // 720, 1920 and 2220. The neighbours 118, 121, 2218 and 2221 stay silent, which pins the extra
    // lines to one frame each.
    struct {
        int32_t f;
        int due;
    } cases[] = {{0, 1},    {1, 0},    {29, 0},   {30, 1},   {118, 0},  {119, 1},  {120, 1},  {121, 0},
                 {719, 1},  {720, 1},  {1919, 1}, {1920, 1}, {2218, 0}, {2219, 1}, {2220, 1}, {2221, 0}};
    for (const auto& c : cases) EXPECT_EQ(audit_da_due(c.f), c.due) << c.f;
}

// The cases also fix which suffix wins when two apply. Frame 2 with start 1 is one tick past the
// start but still gives _menu, and tick 5 with start 4 and done set gives _startline rather than
// _end. A non-zero m107 drops the menu capture, and a start of -1 means no race has started.
TEST(AuditRules, FrameEndSuffixes) {
    struct {
        int32_t n, m107, start, tick, done;
        const char* suffix;
    } cases[] = {
        {1, 0, -1, 1, 0, nullptr},     {2, 0, -1, 2, 0, "_menu"},     {2, 1, -1, 2, 0, nullptr},
        {3, 0, -1, 3, 0, nullptr},     {181, 0, 180, 181, 0, "_startline"}, {182, 0, 180, 182, 0, nullptr},
        {2, 0, 1, 2, 0, "_menu"},      {2281, 0, 180, 2281, 1, "_end"},  {5, 0, 4, 5, 1, "_startline"},
    };
    for (const auto& c : cases) {
        // Null means no suffix for this frame. Both sides are mapped to an empty string, so null
        // and empty count as the same answer here.
        const char* s = audit_frame_suffix(c.n, c.m107, c.start, c.tick, c.done);
        EXPECT_STREQ(s ? s : "", c.suffix ? c.suffix : "") << c.n;
    }
}

// The limit is measured from the start tick, not from zero: with start 180, tick 2279 is 2099
// ticks in and not due, while 2280 is 2100 in and due. A start of -1 is never due, even at tick
// 5000.
TEST(AuditRules, SummaryAfter2099TicksFromTheStart) {
    EXPECT_FALSE(audit_summary_due(5000, -1));
    EXPECT_FALSE(audit_summary_due(2099, 0));
    EXPECT_TRUE(audit_summary_due(2100, 0));
    EXPECT_FALSE(audit_summary_due(2279, 180));
    EXPECT_TRUE(audit_summary_due(2280, 180));
    // A race already running before tick 60 starts at once.
    EXPECT_TRUE(audit_summary_due(2103, 3));
}

// Bit 1 is a non-finite value, bit 2 a height beyond 500 either way, bit 4 an x or y beyond 8000
// either way; -500 itself is still inside. A NaN coordinate sets its range bit too, so the range
// test has to ask whether the value is within limits: NaN fails every ordered comparison, and
// asking whether it is beyond them would let it through.
TEST(AuditRules, StatusBits) {
    // Finite in all the cases, so bit 1 can only come from the position or the speed.
    const float v[2] = {0.1f, 0.2f};
    struct {
        float p[3];
        float speed;
        uint32_t bits;
    } cases[] = {
        {{0, 0, 0}, 0.1f, 0},         {{NAN, 0, 0}, 0.1f, 1 | 4},  {{0, 0, 0}, INFINITY, 1},
        {{0, 0, 501}, 0, 2},          {{0, 0, -500}, 0, 0},        {{8001, 0, 0}, 0, 4},
        {{0, -8000.5f, 0}, 0, 4},     {{0, 0, NAN}, 0, 1 | 2},
    };
    for (const auto& c : cases) EXPECT_EQ(audit_status_bits(c.p, v, c.speed), c.bits) << c.p[0] << " " << c.p[2];
}

// ---------------------------------------------------------------------------
// Collision attribution

m94_source source(int32_t kind, int32_t mesh, int32_t tri = 0, uint64_t gen = 1) {
    // Zeroed first, so that the name is empty and the counters start at zero. The four fields set
    // below are the ones that decide whether two sources are the same.
    m94_source s = {};
    s.kind = kind;
    s.mesh = mesh;
    s.tri = tri;
    s.generation = gen;
    return s;
}

// The first source is added twice and gets index 0 both times. Each of the four others differs
// from it in exactly one field and must get an entry of its own, giving five sources from six
// events.
TEST(CollisionAttribution, SourcesMatchOnKindMeshTriangleAndGeneration) {
    static m94_table t;
    // The table is static, so it takes no stack space but keeps its contents if the test is
    // repeated in one process. Clearing the two counts is enough to empty it, as entries beyond
    // them are not looked at.
    t.source_count = t.event_count = 0;
    m94_source a = source(M94_RAIL, 3, 7, 1);
    EXPECT_EQ(m94_add(&t, &a, 10), 0);
    EXPECT_EQ(m94_add(&t, &a, 11), 0);
    m94_source other[] = {source(M94_BUILDING, 3, 7, 1), source(M94_RAIL, 4, 7, 1), source(M94_RAIL, 3, 8, 1),
                          source(M94_RAIL, 3, 7, 2)};
    for (int i = 0; i < 4; i++) EXPECT_EQ(m94_add(&t, &other[i], 20 + i), i + 1);
    EXPECT_EQ(t.source_count, 5);
    EXPECT_EQ(t.sources[0].count, 2);
    // Stays at the frame of the first hit; the second one at frame 11 raises only the count.
    EXPECT_EQ(t.sources[0].first, 10);
    EXPECT_EQ(t.event_count, 6);
}

TEST(CollisionAttribution, The4097thSourceIsNotRecorded) {
    static m94_table t;
    t.source_count = t.event_count = 0;
    // Each mesh number is new, so the returned index follows the loop counter until the table is
    // full.
    for (int32_t i = 0; i < M94_SOURCES; i++) {
        m94_source s = source(M94_BUILDING, i);
        ASSERT_EQ(m94_add(&t, &s, i), i);
    }
    m94_source extra = source(M94_BUILDING, M94_SOURCES);
    EXPECT_EQ(m94_add(&t, &extra, 9999), -1);
    EXPECT_EQ(t.source_count, M94_SOURCES);
    // The event list reached its own, smaller limit long before the sources ran out, so this stays
    // at the cap whatever the refused source did.
    EXPECT_EQ(t.event_count, M94_EVENTS);
    // A known source still counts.
    m94_source known = source(M94_BUILDING, 17);
    // The search for an existing entry must come before the check for a free place, or a full
    // table would stop counting sources it already holds.
    EXPECT_EQ(m94_add(&t, &known, 10000), 17);
    EXPECT_EQ(t.sources[17].count, 2);
}

TEST(CollisionAttribution, The257thEventOnlyRaisesTheCount) {
    static m94_table t;
    t.source_count = t.event_count = 0;
    m94_source a = source(M94_RAIL, 1), b = source(M94_BUILDING, 2);
    // Even frames add b and odd ones a, so b takes index 0 and a index 1, each with half of the
    // events.
    for (int i = 0; i < M94_EVENTS; i++) m94_add(&t, i % 2 ? &a : &b, i);
    EXPECT_EQ(t.event_count, M94_EVENTS);
    EXPECT_EQ(m94_add(&t, &a, 500), 1);
    EXPECT_EQ(t.event_count, M94_EVENTS);
    // The last slot keeps its own frame: the event at frame 500 is dropped and neither overwrites
    // an entry nor pushes out an old one. The source's count below still includes it.
    EXPECT_EQ(t.events[M94_EVENTS - 1].frame, M94_EVENTS - 1);
    EXPECT_EQ(t.sources[1].count, M94_EVENTS / 2 + 1);
}

TEST(CollisionAttribution, DominantGroupsFallingWithTheFirstFoundWinningTies) {
    static m94_table t;
    t.source_count = t.event_count = 0;
    // The count of 7 at index 4 comes first, then the two fives in the order they were found (1,
    // 2), the two twos likewise (0, 5), and the single hit at 3 last.
    int counts[] = {2, 5, 5, 1, 7, 2};
    for (int i = 0; i < 6; i++)
        for (int k = 0; k < counts[i]; k++) {
            m94_source s = source(M94_BUILDING, i);
            m94_add(&t, &s, k);
        }
    int32_t out[12];
    ASSERT_EQ(m94_dominant(&t, out, 12), 6);
    const int32_t want[] = {4, 1, 2, 0, 5, 3};
    for (int i = 0; i < 6; i++) EXPECT_EQ(out[i], want[i]) << i;
    // A smaller limit returns the head of the same ranking, and the return value is the number of
    // entries written.
    ASSERT_EQ(m94_dominant(&t, out, 2), 2);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 1);
}

// Source i is added i + 1 times, so 14 sources make 14 * 15 / 2 = 105 events. The title gives
// these full totals while the lists below it stop at 12 sources and 20 events.
TEST(CollisionAttribution, SectionNamesAndLimits) {
    static m94_table t;
    t.source_count = t.event_count = 0;
    for (int i = 0; i < 14; i++) {
        m94_source s = source(i % 2 ? M94_RAIL : M94_BUILDING, i);
        // Source 3 has four hits and ranks eleventh of the fourteen, so its named line still falls
        // within the twelve printed. Sources 0 and 1, with one and two hits, are the ones left
        // out.
        if (i == 3) snprintf(s.name, sizeof s.name, "RAIL_A");
        for (int k = 0; k <= i; k++) m94_add(&t, &s, 100 + k);
    }
    Captured c;
    m94_print(c.f, &t);
    std::string s = c.str();
    EXPECT_NE(s.find("\nM94 COLLISION ATTRIBUTION  (14 distinct sources, 105 recorded events)\n"), std::string::npos);
    EXPECT_EQ(text_count(s, "  RAIL     x") + text_count(s, "  BUILDING x"), 12);
    EXPECT_EQ(text_count(s, "\n  f"), 20);
    EXPECT_NE(s.find("  RAIL     x4     gen1 mesh 3      RAIL_A"), std::string::npos) << s;
    EXPECT_NE(s.find("(unnamed)"), std::string::npos);
}

TEST(CollisionAttribution, NearestWaypoint) {
    // Deliberately not the expected results, so the checks prove that an empty path writes both
    // outputs instead of leaving them alone.
    int32_t i = 7;
    float d = 5.0f;
    m94_nearest_wp(nullptr, 0, 1, 1, &i, &d);
    EXPECT_EQ(i, -1);
    EXPECT_EQ(d, 0.0f);
    const float pts[] = {0, 0, 10, 0, 10, 10};
    // From (9, 3) the nearest point is (10, 0), at sqrt(1 + 9) = 3.1623. The distance is to the
    // waypoints themselves: the segment from (10, 0) to (10, 10) passes only 1 m away.
    m94_nearest_wp(pts, 3, 9, 3, &i, &d);
    EXPECT_EQ(i, 1);
    EXPECT_NEAR(d, 3.1623f, 1e-3f);
}

// ---------------------------------------------------------------------------
// Per-step caps

TEST(RaceAuditLines, AtMostEightWallContactsAndOneTruncationLine) {
    wall_contact c[16] = {};
    // Eight names for up to thirteen contacts: there is one slot per line that can be printed, so
    // names must not be read past the eighth contact. Slots 1 to 7 are null.
    const char* names[8] = {"WALL_A"};
    for (int i = 0; i < 8; i++) c[i].mesh = 100 + i;
    const float vb[2] = {1, 0}, va[2] = {0.5f, 0};
    struct {
        int32_t contacts;
        int lines;
        const char* truncated;
    } cases[] = {{1, 1, nullptr}, {8, 8, nullptr}, {9, 8, "truncated: 1 additional"}, {13, 8, "truncated: 5 additional"}};
    for (const auto& k : cases) {
        Captured cap;
        ra_wall_lines(cap.f, 42, c, k.contacts, names, vb, va);
        std::string s = cap.str();
        // The frame number in the search text keeps the truncation line out of this count, as that
        // line also starts with RA WALL.
        EXPECT_EQ((int)text_lines_with(s, "RA WALL f42").size(), k.lines) << k.contacts;
        EXPECT_EQ(text_count(s, "RA WALL attribution truncated"), k.truncated ? 1 : 0) << s;
        if (k.truncated) {
            EXPECT_NE(s.find(k.truncated), std::string::npos) << s;
        }
    }
    Captured cap;
    // The second contact has a null name, which prints as a dash.
    ra_wall_lines(cap.f, 42, c, 2, names, vb, va);
    std::string s = cap.str();
    EXPECT_NE(s.find("mesh   100 tri     0 WALL_A"), std::string::npos) << s;
    EXPECT_NE(s.find("mesh   101 tri     0 -"), std::string::npos) << s;
}

TEST(RaceAuditLines, GroundStepLinesStopAt80) {
    ground_hit a = {1, 2, WSURF_ROAD, 1.0f, {0, 0, 1}}, b = {3, 4, WSURF_TERRAIN, 1.5f, {0, 0, 1}};
    const float at[2] = {5, 6};
    // The caller owns the line counter and passes it to each call, so the limit holds over the
    // whole run rather than per frame.
    int32_t lines = 0;
    Captured cap;
    int printed = 0;
    // Each of the 100 calls steps from road to terrain, so each would earn a line. The function
    // returns 1 only when it prints, and the sum must agree with the counter: frames 0 to 79 are
    // written, 80 to 99 are not.
    for (int i = 0; i < 100; i++) printed += ra_ground_step(cap.f, &lines, i, 0.5f, at, &a, "ROADY", &b, nullptr);
    EXPECT_EQ(printed, AUDIT_GROUND_LINES);
    EXPECT_EQ(lines, AUDIT_GROUND_LINES);
    std::string s = cap.str();
    EXPECT_EQ((int)text_lines_with(s, "RA GROUND STEP").size(), 80);
    EXPECT_EQ(text_count(s, "RA GROUND STEP f79 "), 1);
    EXPECT_EQ(text_count(s, "RA GROUND STEP f80 "), 0);
    EXPECT_NE(s.find("prev mesh=1 tri=2 ROADY"), std::string::npos);
    EXPECT_NE(s.find("cat=TERRAIN\n"), std::string::npos);
}

TEST(RaceAuditLines, RailCensusTables) {
    for (int summary = 0; summary < 2; summary++) {
        Captured cap;
        ra_rail_census_print(cap.f, summary);
        std::string s = cap.str();
        EXPECT_EQ(text_count(s, "candidates"), 2);
        EXPECT_EQ(text_count(s, "pushed"), 2);
        EXPECT_EQ(text_count(s, "Zspan min"), 2);
        EXPECT_NE(s.find("     >=10"), std::string::npos);
        // The flag doubles as the expected count: the legend and the word source appear once in
        // the summary form and not at all in the other.
        EXPECT_EQ(text_count(s, "(triangle Z span, m)"), summary);
        EXPECT_EQ(text_count(s, "source"), summary);
    }
}

// ---------------------------------------------------------------------------
// Wheel contact

TEST(WheelContact, ResidualsWithoutGroundAreZero) {
    car_profile p = {};
    p.wheelbase = 2.6f;
    p.front_track = p.rear_track = 1.5f;
    const float pos[3] = {0, 0, 1}, up[3] = {0, 0, 1};
    // Filled with nines so that the zeros below show that the function wrote all four wheels even
    // with a null ground.
    float r[4] = {9, 9, 9, 9};
    int32_t k[4] = {9, 9, 9, 9};
    wheel_contact_residuals(nullptr, &p, pos, 0.0f, up, 0.0f, 0.0f, r, k);
    for (int w = 0; w < 4; w++) {
        EXPECT_EQ(r[w], 0.0f);
        EXPECT_EQ(k[w], 0);
    }
}

TEST(WheelContact, StatisticsPerSurfaceRoadFirst) {
    contact_stats s = {};
    Captured none;
    contact_stats_print(none.f, &s);
    // With no frames recorded nothing is printed, not even rows of zeros.
    EXPECT_EQ(none.str(), "");
    // The first frame has all its probes on layer 1, so the one missing and the one mixed-layer
    // probe reported below both come from the second frame.
    const int32_t road[4] = {1, 1, 1, 1}, mixed[4] = {1, 2, 0, 1};
    // The first two values are the front axle and the last two the rear. The front pair differs by
    // 0.05 - (-0.1) = 0.150 and the rear by 0.1, so the front one is the reported mismatch.
    const float res[4] = {-0.1f, 0.05f, 0.2f, 0.1f};
    const int32_t kinds[4] = {1, 1, 1, 1}, holes[4] = {1, 0, 1, 1};
    contact_stats_add(&s, 1, 1, road, res, kinds);
    contact_stats_add(&s, 1, 0, mixed, res, holes);
    contact_stats_add(&s, 0, 1, road, res, kinds);  // no ground under the car: not counted
    Captured cap;
    contact_stats_print(cap.f, &s);
    std::string out = cap.str();
    // Once there is any road data the terrain row is printed as well, but without a residual line,
    // as it has no frames to take a range from.
    EXPECT_EQ(out,
              "CONTACT ROAD    frames=2 patch-ok=1 patch-held=1 missing-probes=1 mixed-layer-probes=1\n"
              "CONTACT ROAD    rendered tyre-bottom residual: front[-0.100..+0.050] rear[+0.100..+0.200] max axle "
              "mismatch 0.150 m  (negative=sunk)\n"
              "CONTACT TERRAIN frames=0 patch-ok=0 patch-held=0 missing-probes=0 mixed-layer-probes=0\n");
}

// ---------------------------------------------------------------------------
// Pose shot

TEST(PoseShot, HeadingsAndCaptureFrames) {
    // Each heading is held for four frames, so the angle is k / 4 * 90, and it stays at 270 from k
    // = 12 on instead of wrapping back to 0.
    struct {
        int32_t k, deg;
    } yaw[] = {{0, 0}, {3, 0}, {4, 90}, {7, 90}, {8, 180}, {11, 180}, {12, 270}, {40, 270}};
    for (const auto& c : yaw) EXPECT_EQ(pose_yaw_degrees(c.k), c.deg) << c.k;
    std::vector<int32_t> due;
    for (int32_t n = 0; n < 40; n++)
        if (pose_capture_due(n)) due.push_back(n);
    // One capture per heading, spaced by the same four frames that a heading is held.
    EXPECT_EQ(due, (std::vector<int32_t>{9, 13, 17, 21}));
}

TEST(PoseShot, SupportOtherThanRoadIsInvalid) {
    // The hit says TERRAIN throughout, yet the first case prints ROAD and is valid: the category
    // and the verdict follow the kind argument, not the one stored in the hit.
    ground_hit hit = {5, 6, WSURF_TERRAIN, 2.5f, {0, 0, 1}};
    struct {
        int32_t kind;
        const char* name;
        const char* line;
        int invalid;
    } cases[] = {
        {WSURF_ROAD, "TRN_ROAD", "POSE support cat=ROAD mesh=5 tri=6 z=2.500 name=TRN_ROAD\n", 0},
        {WSURF_TERRAIN, "TRN_GRASS", "POSE support cat=TERRAIN mesh=5 tri=6 z=2.500 name=TRN_GRASS\n", 1},
        {WSURF_NONE, "", "POSE support cat=NONE mesh=5 tri=6 z=2.500 name=-\n", 1},
        {WSURF_NONE, nullptr, "POSE support cat=NONE mesh=5 tri=6 z=2.500 name=-\n", 1},
    };
    for (const auto& c : cases) {
        Captured cap;
        pose_support_print(cap.f, c.kind, &hit, c.name);
        std::string s = cap.str();
        EXPECT_EQ(s, std::string(c.line) + (c.invalid ? "POSE INVALID: support is not real ROAD\n" : ""));
    }
}

// A small world around a car at the origin, with the census's inputs.
struct SceneWorld {
    scene sc = {};
    // Runs parallel to the scene's meshes, entry i being the batch of mesh i. Whoever adds a mesh
    // must push exactly one entry, as the sliver in the census test does by hand.
    std::vector<int32_t> batch_of;
    std::vector<world_batch> batches;
    ~SceneWorld() { kz_free_scene(&sc); }
    // Adds a flat rectangle of two triangles at height z. The batch is an index in the order of
    // the batch() calls, and -1 means the mesh belongs to none.
    scene_mesh* quad(float x0, float y0, float x1, float y1, float z, const char* name, int cls, int32_t batch,
                     int textured = 1, int category = MESH_SCENERY) {
        const float v[12] = {x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z};
        const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        scene_mesh* m = fx_mesh_add(&sc, v, 4, idx, 6, name, (uint8_t)cls, category);
        m->texture_known = (uint8_t)textured;
        m->texture_key = textured ? 0x1234u : 0u;
        batch_of.push_back(batch);
        return m;
    }
    void batch(float x0, float y0, float x1, float y1) {
        world_batch b = {};
        b.texture = 1;
        // Only x and y are filled in; the height bounds stay at zero.
        b.bounds_min[0] = x0, b.bounds_min[1] = y0, b.bounds_max[0] = x1, b.bounds_max[1] = y1;
        batches.push_back(b);
    }
    lsa_input input(float cutoff, int objects) {
        lsa_input in = {};
        in.sc = &sc;
        // These pointers borrow the vectors' storage, so input() has to be called after the last
        // quad() or batch(): another push_back may move the storage and leave them dangling.
        in.batch_of_mesh = batch_of.data();
        in.batches = batches.data();
        in.batch_count = (int32_t)batches.size();
        in.cutoff = cutoff;
        in.objects = objects;
        return in;
    }
};

TEST(LocalSceneCensus, OutcomesAndRadius) {
    SceneWorld w;
    w.batch(-10, -10, 10, 10);    // 0: near
    w.batch(100, 0, 110, 10);     // 1: beyond the cutoff below
    w.quad(-5, -5, 5, 5, 0, "ROAD_A", 0, 0, 1, MESH_ROAD);  // drawn road
    w.quad(5, 5, 8, 8, 0, "HOUSE_A", 1, 0);                 // drawn
    w.quad(5, 5, 8, 8, 0, "HOUSE_A", 1, 0);                 // same object again
    w.quad(100, 0, 110, 10, 0, "FAR_A", 1, 1);              // far-cull
    w.quad(0, 20, 5, 25, 0, "LOOSE", 2, -1);                // no-batch
    w.quad(0, -25, 5, -20, 0, "BARE", 2, 0, 0);             // no-texture
    w.quad(-20, 0, -15, 5, -4, "CELLAR", 3, 0);             // below-layer
    w.quad(400, 400, 410, 410, 0, "AWAY", 1, 0);            // beyond 300 m
    // A wide box whose only triangle lies far away: its box is near, it is not.
    {
        // The point nearest the origin is (0, 200), in the middle of the long edge and closer than
        // any corner. That leaves the mesh out at a radius of 150 m and brings it in at 300 m.
        const float v[9] = {-400, 200, 0, 400, 200, 0, 0, 210, 0};
        const uint16_t idx[3] = {0, 1, 2};
        fx_mesh_add(&w.sc, v, 3, idx, 3, "SLIVER", 1, MESH_SCENERY);
        w.batch_of.push_back(0);
    }
    lsa_input in = w.input(50.0f, 1);
    Captured cap;
    lsa_result r;
    lsa_census(&in, 150.0f, &r, cap.f);
    // The road, both houses, FAR_A, LOOSE, BARE and CELLAR. AWAY lies more than 560 m out and the
    // sliver 200 m.
    EXPECT_EQ(r.population, 7);
    EXPECT_EQ(r.accounted, 7);
    EXPECT_EQ(r.meshes[1], 3);
    // Two meshes with the same name in the same place make one object, so the two HOUSE_A quads
    // and FAR_A give three meshes but two objects.
    EXPECT_EQ(r.objects[1], 2);
    // A batch is counted once, under the first class that meets it. The road comes first in the
    // scene and claims batch 0, so the houses do not add it to class 1; adding the quads in
    // another order would move these counts.
    EXPECT_EQ(r.batches[0], 1);
    EXPECT_EQ(r.batches[1], 1);  // batch 1 first counted under class 1
    EXPECT_EQ(r.outcome[0][LSA_DRAWN], 1);
    // Outcomes count meshes, not objects, so both houses are here. Over all classes they add up to
    // 1 + 3 + 2 + 1 = 7, the accounted total.
    EXPECT_EQ(r.outcome[1][LSA_DRAWN], 2);
    EXPECT_EQ(r.outcome[1][LSA_FAR_CULL], 1);
    EXPECT_EQ(r.outcome[2][LSA_NO_BATCH], 1);
    EXPECT_EQ(r.outcome[2][LSA_NO_TEXTURE], 1);
    EXPECT_EQ(r.outcome[3][LSA_BELOW_LAYER], 1);
    std::string objects = cap.str();
    EXPECT_EQ(text_count(objects, "LSAOBJ "), 6);  // every counted mesh but the drawn road
    EXPECT_EQ(text_count(objects, "ROAD_A"), 0);
    EXPECT_EQ(text_count(objects, "LSAKEY BARE "), 1);
    EXPECT_NE(objects.find("texkey 00000000"), std::string::npos);
    // A null stream leaves out the object lines but not the counting. The result is started
    // afresh, as it would otherwise read 15 and not 8.
    lsa_census(&in, 300.0f, &r, nullptr);
    EXPECT_EQ(r.population, 8);  // the sliver's triangle is 200 m off
    Captured table;
    lsa_print(table.f, &r, "start");
    std::string t = table.str();
    EXPECT_NE(t.find("LSA r=300 m  pose start\n"), std::string::npos);
    EXPECT_NE(t.find("LSA class       objs meshes  batch |  drawn farcul nobatc  notex  below\n"), std::string::npos);
    EXPECT_NE(t.find("LSA TOTAL population 8 accounted 8 (closed)\n"), std::string::npos);
    EXPECT_EQ((int)text_lines_with(t, "LSA ").size(), 2 + 4 + 1);  // title, header, four classes, total
}

// ---------------------------------------------------------------------------
// The program

struct AuditRuns : sample_program_env {
    // The long drives take more than a capture run's usual minutes.
    exec_child run_long(const std::vector<std::string>& args, double seconds) {
        std::vector<std::string> argv = {TARVEX_EXE, "--path", data, "--resolution", "320x240"};
        argv.insert(argv.end(), args.begin(), args.end());
        exec_child c = exec_run(argv, env(), {"LOCALAPPDATA", "USERPROFILE", "WAYLAND_DISPLAY"}, seconds);
        // A leak fails the test even when the program exits with 0. The check is EXPECT because
        // the ASSERT macros work only in functions that return void.
        EXPECT_EQ(take_leak_report(&c.err), "");
        drop_debug_shader_notes(&c.err);
        return c;
    }
    void expect_picture(const std::string& png) {
        // pngcheck proves that the file exists and is well formed; the colour count then rejects a
        // valid picture that is blank or nearly so.
        EXPECT_EQ(system(("pngcheck -q '" + png + "' >/dev/null 2>&1").c_str()), 0) << png;
        EXPECT_GT(png_colours(png), 16) << png;
    }
};

TEST_F(AuditRuns, DriveAuditCutShort) {
    std::string prefix = tmp + "/da";
    exec_child c = run_long({"--drive-audit", prefix, "--frames", "150"}, 300);
    ASSERT_EQ(c.status, 0) << c.err;
    std::vector<std::string> da = text_lines_with(c.out, "DA ");
    std::vector<std::string> ticks;
    for (const auto& l : da)
        if (l.compare(0, 9, "DA SUMMAR") && l.compare(0, 9, "DA spawn ") && l.compare(0, 9, "DA FIRST "))
            ticks.push_back(l.substr(3, l.find(' ', 3) - 3));
    // 150 frames are ticks 0 to 149, so 150 gets no line. 119 is there as the last tick before the
    // throttle goes on at 120, which is 2.00 s at 60 ticks a second.
    EXPECT_EQ(ticks, (std::vector<std::string>{"0", "30", "60", "90", "119", "120"})) << c.out;
    EXPECT_NE(c.out.find("DA 120    t=  2.00s thr=+1 str=+0"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("DA 119    t=  1.98s thr=+0 str=+0"), std::string::npos);
    EXPECT_EQ(text_count(c.out, "DA spawn frame written: " + prefix + "_spawn.png\n"), 1);
    EXPECT_EQ((int)text_lines_with(c.out, "DA SUMMARY ").size(), 4);
    EXPECT_NE(c.out.find("DA SUMMARY track=STREAML4RA spawn=("), std::string::npos);
    EXPECT_NE(c.out.find("DA SUMMARY first throttle-active <1km/h frame=120 (2.00 s)  status: nan=0 oob_z=0 oob_xy=0"),
              std::string::npos);
    // The summary comes on the last tick, then the end capture's report.
    size_t summary = c.out.find("DA SUMMARY track="), wrote = c.out.find("wrote " + prefix + "_end.png (320x240)");
    // Checked on its own because a missing text gives npos, the largest value, and would pass as
    // the right side of the comparison below. A missing summary on the left fails there by itself.
    ASSERT_NE(wrote, std::string::npos) << c.out;
    EXPECT_LT(summary, wrote);
    EXPECT_NE(c.out.find("CONTACT ROAD    frames="), std::string::npos);
    EXPECT_TRUE(text_lines_with(c.out, "RA ").empty());
    expect_picture(prefix + "_spawn.png");
    expect_picture(prefix + "_end.png");
}

TEST_F(AuditRuns, DriveAuditStagedPrintsTheStageLinesInTheirOrder) {
    std::string prefix = tmp + "/ds";
    exec_child c = run_long({"--drive-audit", prefix, "--drivetrain", "--frames", "65"}, 300);
    ASSERT_EQ(c.status, 0) << c.err;
    std::vector<std::string> stages = text_lines_with(c.out, "STAGE");
    // Ticks 0, 30 and 60 fall within 65 frames, and each prints five stages: 3 * 5 = 15 lines.
    ASSERT_EQ(stages.size(), 15u) << c.out;
    const char* order[5] = {"STAGE1 tick=", "STAGE2 tick=", "STAGE4 tick=", "STAGE3 tick=", "STAGE5 tick="};
    for (int i = 0; i < 15; i++) {
        std::string head = std::string(order[i % 5]) + std::to_string(30 * (i / 5)) + " ";
        EXPECT_EQ(stages[i].compare(0, head.size(), head), 0) << stages[i];
    }
    expect_picture(prefix + "_end.png");
}

TEST_F(AuditRuns, RaceAuditOnTheFreeRoamEvent) {
    std::string prefix = tmp + "/ra";
    exec_child c = run_long({"--race-audit", prefix, "--event", "4000", "--rail-census"}, 580);
    ASSERT_EQ(c.status, 0) << c.err;
    std::string& o = c.out;
    // Before the first step, the menu line; the key once on tick 60.
    EXPECT_GE(text_count(o, "RA menu showcase pos("), 1);
    EXPECT_EQ(text_count(o, "RA Enter pushed at frame 60\n"), 1);
    std::vector<std::string> start = text_lines_with(o, "RA countdown complete at frame ");
    ASSERT_EQ(start.size(), 1u) << o;
    // The length of the countdown is not assumed: the start tick is read from the output, and the
    // later expectations are worked out from it. A start at 240, for example, would have to report
    // (240 - 60) / 60 = 3.00 s after Enter.
    long start_tick = atol(start[0].c_str() + strlen("RA countdown complete at frame "));
    EXPECT_GE(start_tick, 60);
    char after[64];
    snprintf(after, sizeof after, "(%.2f s after Enter); race_state=1", (start_tick - 60) / 60.0);
    EXPECT_NE(start[0].find(after), std::string::npos) << start[0];
    EXPECT_EQ(text_count(o, "RA ENVELOPE contact_z "), 1);
    // The per-tick line every 30th tick and at the start.
    char line[32];
    // The number is left-aligned in six columns as the program prints it, so tick 60 is followed
    // by four padding spaces and the separator.
    snprintf(line, sizeof line, "RA %-6ld t=", start_tick);
    EXPECT_EQ(text_count(o, line), 1);
    EXPECT_EQ(text_count(o, "RA 60     t="), 1);
    EXPECT_EQ(text_count(o, "RA 61     t="), 0);
    EXPECT_LE((int)text_lines_with(o, "RA GROUND STEP ").size(), 80);
    // The three frame-end captures in their order, then the summary's end.
    std::vector<std::string> written = text_lines_with(o, "RA frame written: ");
    EXPECT_EQ(written, (std::vector<std::string>{"RA frame written: " + prefix + "_menu.png",
                                                 "RA frame written: " + prefix + "_startline.png",
                                                 "RA frame written: " + prefix + "_end.png"}));
    size_t startline = o.find("_startline.png"), countdown = o.find("RA countdown complete");
    EXPECT_LT(countdown, startline);
    EXPECT_EQ((int)text_lines_with(o, "RA SUMMARY ").size(), 9);
    size_t summary = o.find("RA SUMMARY track=STREAML4RA showcase-spawn=(");
    ASSERT_NE(summary, std::string::npos);
    char last[64];
    snprintf(last, sizeof last, "\nRA %-6ld t=", start_tick + 2130);
    EXPECT_EQ(o.find(last), std::string::npos);  // the run ends after the summary's step
    // The summary falls due 2100 ticks after the start, which is 35.00 s. That tick's own line
    // must come before it, and the line for 30 ticks later must not exist.
    snprintf(last, sizeof last, "\nRA %-6ld t= 35.00s", start_tick + 2100);
    EXPECT_LT(o.find(last), summary);
    // These checks fix the order of the closing sections. A text missing on the left gives npos
    // and fails its check, and most of the sections stand on the left of one.
    EXPECT_LT(o.find("CONTACT ROAD    frames="), o.find("M113 RAIL CANDIDATE CENSUS (triangles"));
    EXPECT_LT(o.find("M113 RAIL CANDIDATE CENSUS (triangles"), o.find("\nM94 COLLISION ATTRIBUTION  ("));
    EXPECT_LT(o.find("\nM94 COLLISION ATTRIBUTION  ("), o.find("\nM91 wall-rejected waypoints, classified:"));
    EXPECT_LT(o.find("  totals: AABB-proxy-only "), o.find(prefix + "_end.png"));
    EXPECT_LT(summary, o.find(prefix + "_end.png"));
    // The two spaces matter: the summary's heading has the same words but goes on with one space
    // and a bracket.
    EXPECT_EQ(text_count(o, "\nM113 RAIL CANDIDATE CENSUS  "), 0);  // no frame limit: no shot
    for (const char* s : {"_menu", "_startline", "_end"}) expect_picture(prefix + s + ".png");
}

TEST_F(AuditRuns, PoseShotFourHeadingsWithTheCensus) {
    std::string prefix = tmp + "/pose";
    exec_child c = run_long({"--pose-shot", prefix, "--event", "4000", "--local-scene-objects"}, 300);
    ASSERT_EQ(c.status, 0) << c.err;
    std::string& o = c.out;
    EXPECT_EQ(text_count(o, "POSE pinned at placement frame "), 1);
    EXPECT_EQ(text_count(o, "POSE track=STREAML4RA event\n"), 1);
    EXPECT_NE(o.find("  frozen 9 frames after start\n"), std::string::npos) << o;
    EXPECT_EQ(text_count(o, "POSE support cat=ROAD "), 1);
    EXPECT_EQ(text_count(o, "POSE INVALID"), 0);
    EXPECT_NE(o.find("COUNT vista    of the skipped, "), std::string::npos);
    EXPECT_NE(o.find("(wall clock, vsync-bound; see --shot for render cost)"), std::string::npos);
    EXPECT_EQ(text_count(o, "LSA r=150 m  pose start\n"), 1);
    EXPECT_EQ(text_count(o, "LSA r=300 m  pose start\n"), 1);
    EXPECT_EQ(text_count(o, "LSA TOTAL population "), 2);
    EXPECT_GT(text_count(o, "LSAOBJ "), 0);
    std::vector<std::string> yaws = text_lines_with(o, "POSE yaw ");
    ASSERT_EQ(yaws.size(), 4u);
    const char* degrees[] = {"  0", " 90", "180", "270"};
    // The prefix is nine characters long and the angle is right-aligned in three, while the file
    // names below use the plain number, as in _yaw0 and _yaw90.
    for (int i = 0; i < 4; i++) EXPECT_EQ(yaws[i].substr(9, 3), degrees[i]);
    std::vector<std::string> frames = text_lines_with(o, "POSE frame written: ");
    ASSERT_EQ(frames.size(), 4u);
    for (int i = 0; i < 4; i++) {
        std::string png = prefix + "_yaw" + std::to_string(i * 90) + ".png";
        EXPECT_EQ(frames[i], "POSE frame written: " + png);
        expect_picture(png);
    }
    // The report comes before the first capture; the menu frame before the start.
    EXPECT_LT(o.find("POSE track="), o.find("POSE yaw "));
    // The pose shot shares the race audit's menu capture but none of its later ones, and it ends
    // without the race summary.
    EXPECT_EQ(text_lines_with(o, "RA frame written: "), std::vector<std::string>{"RA frame written: " + prefix + "_menu.png"});
    expect_picture(prefix + "_menu.png");
    EXPECT_EQ(text_count(o, "RA SUMMARY"), 0);
}

TEST_F(AuditRuns, AFailedCaptureSaysNothingWrittenAndFails) {
    // The missing directory is never created, so each picture fails to open for writing.
    std::string prefix = tmp + "/missing/pose";
    exec_child c = run_long({"--pose-shot", prefix}, 300);
    EXPECT_EQ(c.status, 1) << c.err;
    EXPECT_EQ(text_count(c.out, "POSE frame written"), 0);
    EXPECT_EQ(text_count(c.out, "RA frame written"), 0);
    // A failed write does not stop the run: all four headings are still visited, and the failure
    // shows in the exit status at the end.
    EXPECT_EQ(text_count(c.out, "POSE yaw "), 4);
}

}  // namespace

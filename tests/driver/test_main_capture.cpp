// Frame captures: the shot report's lines in their order, the pass words, the
// widest-batch ranking and the chassis angles; then whole capture runs
// through the frame loop on SDL's dummy video driver with the recording
// backend (no display): the frame at which each run captures, the PNG it
// writes (Pillow and pngcheck), and the failed captures that end with status 1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "driver/main_capture_run.h"
#include "driver/main_loop.h"
#include "driver/main_state.h"
#include "fx_chunk.h"
#include "fx_registry.h"
#include "render/render.h"
#include "rhi/rhi_record.h"
#include "rhi_test_env.h"
#include "settings/controls_sdl.h"

namespace {

// SDL, a hidden 64 x 48 window and the recording device for the capture runs.
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// Collects what capture_report_print writes to a stream in a memory buffer and returns it as a
// string, so a test can compare the whole report byte for byte. open_memstream allocates the
// buffer, and the caller has to free it.
std::string printed(const shot_report& r) {
    char* text = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&text, &len);
    capture_report_print(f, &r);
    // The stream must be closed before text and len are read: they are only brought up to date by
    // a flush or a close. The string is built with the explicit length and copies the buffer, so
    // freeing it afterwards is fine.
    fclose(f);
    std::string s(text, len);
    free(text);
    return s;
}

// A report with every section, and the text it must print.
struct full_report {
    // The report r points into the draw, car and racers members of the same object. Tests
    // therefore build it in place and change f.draw to alter what f.r prints; a copied full_report
    // would still point at the members of the object it was copied from.
    draw_stats draw;
    shot_car car;
    shot_racer racers[2];
    shot_report r;

    full_report() {
        draw_stats_clear(&draw);
        draw.far_distance = 1119.6f;
        draw.cutoff = 933.0f;
        // The world totals are the sums of the vista and ordinary figures below: 7 + 113 = 120 of
        // 12 + 288 = 300 meshes, and 3 + 37 = 40 of 6 + 84 = 90 batches. Keep them in step when a
        // number changes.
        draw.world_meshes_drawn = 120, draw.world_meshes_total = 300;
        draw.world_batches_drawn = 40, draw.world_batches_total = 90;
        draw.sky_draws = 2;
        draw.light_sources = 5, draw.light_draws = 3;
        draw.vista_meshes_drawn = 7, draw.vista_meshes_total = 12;
        draw.vista_batches_drawn = 3, draw.vista_batches_total = 6, draw.vista_draws = 3;
        draw.vista_skipped_meshes = 5, draw.vista_skipped_batches = 3;
        draw.vista_nearest_drawn = 950.3f, draw.vista_nearest_rejected = 412.0f;
        draw.ordinary_meshes_drawn = 113, draw.ordinary_meshes_total = 288;
        draw.ordinary_batches_drawn = 37, draw.ordinary_batches_total = 84, draw.ordinary_draws = 37;
        draw.glow_draws = 4;
        // The index picks the class name in the printed line: 0 prints as "-", 2 as BUILDING and 3
        // as PROP. The other classes stay zero and must be left out of the line. 4 + 50 + 66 gives
        // the 120 drawn meshes.
        draw.visible_class_meshes[0] = 4, draw.visible_class_meshes[2] = 50, draw.visible_class_meshes[3] = 66;
        draw.bands_valid = 1;
        // One entry for each distance band, nearest first. The batches add up to the 40 drawn and
        // the meshes to the 120 drawn. Each band puts its meshes in a single class through cls, so
        // every BAND line ends in one class name; band 3, for example, has class 7 and prints
        // OTHER=9.
        const int64_t batches[6] = {10, 20, 5, 3, 1, 1}, meshes[6] = {30, 60, 15, 9, 3, 3};
        const int cls[6] = {2, 3, 1, 7, 4, 5};
        for (int b = 0; b < 6; b++) {
            draw.band_batches[b] = batches[b], draw.band_meshes[b] = meshes[b];
            draw.band_class_meshes[b][cls[b]] = meshes[b];
        }
        draw.map_reject_distance = 2000.0f;
        draw.map_rejected_meshes = 12, draw.map_rejected_batches = 4;
        draw.map_rejected_class_meshes[6] = 12;

        // The values follow the member order of shot_car. The up vector leans back by 0.1 against
        // heading 0, which gives the pitch of about 5.7 degrees in the chassis line, with no roll.
        car = shot_car{{-0.1f, 0.0f, 0.995f}, 0.0f, 5.7f, "HUMMER", 0.412f, 1, 0.18f, 0.412f, 3.3f, 1.74f, -0.002f,
                       0.268f};
        racers[0] = {{100.5f, 200.2f, 3.1f}, 54.4f, 812.3f, "ROUTESL4RA/P1", 3, 2, 1.57f, 0, 0x1a, 0, 0.3f};
        // The second racer covers the empty forms: a null path name prints as "-" and the path
        // index -1 is printed as it stands. The contact value prints in hexadecimal, so 0x1a in
        // the first racer becomes "1a".
        racers[1] = {{-5.0f, 0.0f, 1.0f}, 0.0f, 0.0f, nullptr, -1, 7, -3.0f, 12, 0, 4, 0.0f};

        r = shot_report{};
        r.frame_avg_ms = 16.7;
        // The car/glow/HUD line is what remains of this total after the other groups: 60 - 2 sky -
        // 3 lights - 3 vista - 37 ordinary = 15. The 4 glow draws have no COUNT line of their own.
        r.draw_calls = 60;
        r.tier = 2;
        // Matches the cutoff and the far distance above: with squared exponential fog,
        // exp(-(0.0023 * 933)^2) is about 0.01, the 1% contribution named in the BAND policy line,
        // and 933.0 * 1.2 = 1119.6.
        r.fog_density = 0.0023f;
        r.draw = &draw;
        r.map_audit = 1;
        r.camera[0] = 10.5f, r.camera[1] = -20.2f, r.camera[2] = 3.0f;
        r.car[0] = 12.0f, r.car[1] = -18.0f, r.car[2] = 0.5f;
        r.static_capture = 1;
        r.track = "STREAML4RA";
        r.pass = 0, r.pass_first = -1, r.pass_last = -1;
        r.heading = 1.5708f;
        r.frames = 8;
        r.car_info = &car;
        // Chosen so that rounding shows in the text: 812.4 prints as 812 RPM and 24.6 as 25 km/h.
        // The gap of 7.84 below prints as 7.8.
        r.wheel_radius = 0.412f, r.wheel_rpm = 812.4f, r.wheel_steer_deg = -3.2f, r.speed_kmh = 24.6f;
        r.roaming = 1, r.racers = racers, r.racer_count = 2, r.overlaps = 1, r.gap_found = 1, r.gap = 7.84f;
        r.follow = 1, r.follow_travelled = 120.4f, r.follow_lane_offset = -0.35f;
        r.path = "/tmp/s.png", r.width = 320, r.height = 240, r.written = 1;
    }
};

// Adjacent literals join into one string, and a report line ends only where \n stands, so the long
// static, profile and roaming lines span two literals. The padding is part of the expected text.
// The test of the left-out sections cuts its expectation from this string too, by searching for
// the starts of lines.
const char* const k_full_text =
    "frame avg: 16.7 ms (vsync on), 120/300 world meshes drawn, 60 draw calls\n"
    "TIER full (fog-derived + vista) EXPERIMENTAL  cutoff 933.0 m  far 1119.6 m\n"
    "COUNT sky      draws    2\n"
    "COUNT lights   sources    5  draws    3\n"
    "COUNT vista    meshes     7/12    batches    3/6    draws    3 (skipped 5 meshes in 3 batches)\n"
    "COUNT vista    nearest DRAWN surface 950.3 m, nearest REJECTED surface 412.0 m (cutoff 933.0 m)\n"
    "COUNT ordinary meshes   113/288   batches   37/84   draws   37\n"
    "COUNT car/glow/HUD draws   15\n"
    "COUNT total    draws   60\n"
    "visible scenery: -=4 BUILDING=50 PROP=66\n"
    "BAND policy: fog density 0.00230 -> ordinary cutoff 933.0 m (1% contribution), far plane 1119.6 m\n"
    "BAND 0-250      batches    10  meshes     30  BUILDING=30\n"
    "BAND 250-700    batches    20  meshes     60  PROP=60\n"
    "BAND 700-1000   batches     5  meshes     15  TERRAIN=15\n"
    "BAND 1000-1500  batches     3  meshes      9  OTHER=9\n"
    "BAND 1500-2000  batches     1  meshes      3  TREE=3\n"
    "BAND >2000      batches     1  meshes      3  WALL=3\n"
    "MAP rejected by 2000 m XY distance: 12 meshes in 4 batches STRUCT=12\n"
    "camera XYZ: (10.5, -20.2, 3.0)  looking at car (12.0, -18.0, 0.5)\n"
    "static: track=STREAML4RA pass=full car=(12.000, -18.000, 0.500) cam=(10.500, -20.200, 3.000) heading=1.5708 "
    "frames=8 world_batches_drawn=40/90 sky=2 glow=4\n"
    "chassis: up(-0.100,0.000,0.995) pitch=+5.7deg roll=+0.0deg  (ground grade 5.7deg)\n"
    "wheels: radius 0.412 m, 812 RPM, steer -3.2 deg, 25 km/h\n"
    "profile HUMMER      R 0.412*  ride 0.180  hubZ +0.412  wheelbase 3.30  track 1.74  tyre bottom -0.002 (0=flush)  "
    "clearance 0.268\n"
    "roaming AI 0: (100.5, 200.2, 3.1)  54 km/h  travelled 812.3 m  path ROUTESL4RA/P1 (3)  spawn attempts 2  heading "
    "1.57 wait 0  contact 1a air 0 impact 0.30\n"
    "roaming AI 1: (-5.0, 0.0, 1.0)  0 km/h  travelled 0.0 m  path - (-1)  spawn attempts 7  heading -3.00 wait 12  "
    "contact 0 air 4 impact 0.00\n"
    "roaming AI body overlaps: 1\n"
    "roaming AI closest same-lane bumper gap: 7.8 m\n"
    "player AI follow: 120.4 m, lane offset -0.35 m\n"
    "wrote /tmp/s.png (320x240) after driving to (12,-18)\n";

TEST(ShotReport, EveryLineInItsOrder) {
    full_report f;
    EXPECT_EQ(printed(f.r), k_full_text);
}

// Sections without their data are left out; the lines every capture prints
// stay. A capture that was not written has no "wrote" line.
TEST(ShotReport, SectionsWithoutDataAndAFailedCapture) {
    full_report f;
    f.draw.bands_valid = 0;
    f.r.static_capture = 0;
    f.r.car_info = nullptr;
    f.r.roaming = 0;
    f.r.follow = 0;
    f.r.written = 0;
    std::string want = k_full_text;
    // Removes the text from the first marker up to, but not including, the second, which must come
    // later in the string. A failed ASSERT leaves only the lambda, not the test; the text then
    // stays uncut and the comparison afterwards fails as well.
    auto cut = [&want](const char* from, const char* to) {
        size_t a = want.find(from), b = want.find(to);
        ASSERT_NE(a, std::string::npos);
        ASSERT_NE(b, std::string::npos);
        want.erase(a, b - a);
    };
    cut("BAND policy", "camera XYZ");
    // One cut covers the static, chassis, wheels, profile, roaming and follow lines, because they
    // stand together between these two markers. The erase below has no length and so drops
    // everything from "wrote " to the end.
    cut("static:", "wrote ");
    want.erase(want.find("wrote "));
    EXPECT_EQ(printed(f.r), want);
    // The distance bands print only with --map-audit.
    f.draw.bands_valid = 1;
    // The expected text is unchanged from the check above: either flag being off, bands_valid or
    // map_audit, is enough to drop the BAND lines and the MAP line with them.
    f.r.map_audit = 0;
    EXPECT_EQ(printed(f.r), want);

    // Roaming on without a close pair: no gap line.
    f.r.roaming = 1, f.r.racer_count = 0, f.r.overlaps = 0, f.r.gap_found = 0;
    // The overlap count belongs to roaming itself, so it prints even with no racers; the lines for
    // single cars and the gap line depend on their own data.
    std::string out = printed(f.r);
    EXPECT_NE(out.find("\nroaming AI body overlaps: 0\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("bumper gap"), std::string::npos);
    EXPECT_EQ(out.find("roaming AI 0"), std::string::npos);

    // Nothing drawn at all: zero counts and -1 for the nearest distances.
    shot_report bare = {};
    // The draw pointer is null here, unlike in full_report, so this also checks that the report
    // prints without any statistics, using the same values draw_stats_clear sets.
    bare.tier = 0;
    out = printed(bare);
    EXPECT_EQ(out,
              "frame avg: 0.0 ms (vsync on), 0/0 world meshes drawn, 0 draw calls\n"
              "TIER baseline (700 m, no vista)  cutoff 0.0 m  far 0.0 m\n"
              "COUNT sky      draws    0\n"
              "COUNT lights   sources    0  draws    0\n"
              "COUNT vista    meshes     0/0     batches    0/0    draws    0 (skipped 0 meshes in 0 batches)\n"
              "COUNT vista    nearest DRAWN surface -1.0 m, nearest REJECTED surface -1.0 m (cutoff 0.0 m)\n"
              "COUNT ordinary meshes     0/0     batches    0/0    draws    0\n"
              "COUNT car/glow/HUD draws    0\n"
              "COUNT total    draws    0\n"
              "visible scenery:\n"
              "camera XYZ: (0.0, 0.0, 0.0)  looking at car (0.0, 0.0, 0.0)\n");
}

// Pass 0 is the full picture, 1 opaque, 2 glow and 3 sky. The counts follow the pass: the
// fixture's 2 sky draws show only for full and sky, its 4 glow draws only for full and glow. An
// unknown pass such as 7 gets the word "full" but zero counts. The batch range matters only for
// the opaque pass, and a negative range adds no suffix.
TEST(ShotReport, StaticPassWordsAndTheirSkyAndGlowCounts) {
    struct {
        int32_t pass, first, last;
        const char* word;
        int sky, glow;
    } cases[] = {
        {0, -1, -1, "full", 2, 4},      {1, -1, -1, "opaque", 0, 0}, {1, 5, 5, "opaque:5-5", 0, 0},
        {1, 3, 9, "opaque:3-9", 0, 0}, {2, -1, -1, "glow", 0, 4},   {3, -1, -1, "sky", 2, 0},
        {0, 3, 9, "full", 2, 4},       {7, -1, -1, "full", 0, 0},
    };
    for (const auto& c : cases) {
        char word[48];
        capture_pass_label(c.pass, c.first, c.last, word, sizeof word);
        EXPECT_STREQ(word, c.word);
        full_report f;
        f.r.pass = c.pass, f.r.pass_first = c.first, f.r.pass_last = c.last;
        std::string out = printed(f.r);
        char tail[96];
        // The text on both sides of the word makes the match exact; without " car=" the word
        // "opaque" would also be found in "opaque:5-5".
        snprintf(tail, sizeof tail, " pass=%s car=", c.word);
        EXPECT_NE(out.find(tail), std::string::npos) << c.word << "\n" << out;
        snprintf(tail, sizeof tail, "world_batches_drawn=40/90 sky=%d glow=%d\n", c.sky, c.glow);
        EXPECT_NE(out.find(tail), std::string::npos) << c.word << "\n" << out;
        // The batch list belongs to the opaque pass alone. Its header appears although the fixture
        // has no batch array, since draw_stats_clear left that pointer null.
        EXPECT_EQ(out.find("visible opaque batches") != std::string::npos, c.pass == 1) << c.word;
    }
}

// Makes a batch with only its bounds set; mesh count, texture key and the rest are zero.
world_batch box(float x0, float y0, float z0, float x1, float y1, float z1) {
    world_batch b = {};
    b.bounds_min[0] = x0, b.bounds_min[1] = y0, b.bounds_min[2] = z0;
    b.bounds_max[0] = x1, b.bounds_max[1] = y1, b.bounds_max[2] = z1;
    return b;
}

// The widest twenty of the drawn list, widest first, equal widths in drawing
// order; entries outside the batch array and boxes that are not finite do
// not disturb the ranking.
TEST(ShotReport, WidestDrawnBatches) {
    std::vector<world_batch> batches;
    for (int i = 0; i < 30; i++) batches.push_back(box(0, 0, 0, (float)(i % 10), 1.0f, 1.0f));  // widths 1..9 repeat
    batches[4] = box(0, 0, 0, 0.5f, 40.0f, 2.0f);  // widest along y
    batches[6] = box(0, 0, 0, NAN, NAN, 1);
    draw_stats s;
    draw_stats_clear(&s);
    // The statistics borrow the vector's storage, so the vector must not grow from here on.
    // Changes to its elements further down are seen through this pointer.
    s.batches = batches.data();
    s.batch_count = (int32_t)batches.size();
    // Mixes valid indices with ones to be skipped: -1, 1000 and 30, which is just past the 30
    // batches, while 6 is the box with NAN bounds. The 9 m batches come as 29, 19, 9 and the 7 m
    // ones as 7, 17, 27, which shows that ties keep the drawing order and not the index order.
    const int32_t order[] = {29, 6, -1, 19, 9, 4, 30, 1000, 28, 18, 8, 0, 1, 2, 3, 5, 7, 10, 11, 12, 13, 14, 15,
                             16, 17, 20, 21, 22, 23, 24, 25, 26, 27};
    for (int32_t b : order) s.drawn[s.drawn_count++] = b;
    int32_t out[CAPTURE_WIDEST];
    ASSERT_EQ(capture_widest_batches(&s, out, CAPTURE_WIDEST), CAPTURE_WIDEST);
    // Batch 4 leads with its 40 m along y. The 6 m group has only 16 and 26 because batch 6 is not
    // finite, and the limit of twenty is reached with the 3 m group 3, 13, 23.
    const int32_t want[CAPTURE_WIDEST] = {4, 29, 19, 9, 28, 18, 8, 7, 17, 27, 16, 26, 5, 15, 25, 14, 24, 3, 13, 23};
    for (int i = 0; i < CAPTURE_WIDEST; i++) EXPECT_EQ(out[i], want[i]) << i;
    // A smaller limit gives the start of the same ranking: 4, 29, 19. Without a batch array there
    // is nothing to measure and the result is 0.
    EXPECT_EQ(capture_widest_batches(&s, out, 3), 3);
    EXPECT_EQ(out[2], 19);
    s.batches = nullptr;
    EXPECT_EQ(capture_widest_batches(&s, out, CAPTURE_WIDEST), 0);

    // The opaque pass lists them under its header.
    s.batches = batches.data();
    batches[4].mesh_count = 12;
    batches[4].texture_key = 0x1234abcd;
    // The spans become 120 m in x, 10 m in y and 7 m in z. The row prints the larger horizontal
    // one as XY span, 120.0, and batch 4 stays the widest.
    batches[4].bounds_min[0] = -100.0f, batches[4].bounds_min[1] = 50.0f, batches[4].bounds_min[2] = -2.5f;
    batches[4].bounds_max[0] = 20.0f, batches[4].bounds_max[1] = 60.0f, batches[4].bounds_max[2] = 4.5f;
    shot_report r = {};
    r.draw = &s;
    r.static_capture = 1;
    r.pass = 1, r.pass_first = 4, r.pass_last = 4;
    std::string text = printed(r);
    const std::string pad(22, ' ');
    // The 33 counts the entries of the drawn list as they are, including the four that the ranking
    // skips. The pass range 4 to 4 does not shorten it either. The pad of 22 fills the 12 letters
    // of "bbox min XYZ" to the 34 columns of the bounds.
    std::string head = "visible opaque batches: 33 (widest 20)\nbatch nmesh    texkey  bbox min XYZ" + pad +
                       " bbox max XYZ" + pad + "  XY span    Zspan\n";
    // Bounds as "%10.1f %10.1f %9.1f" in 34 columns.
    std::string lo = std::string("    -100.0") + " " + "      50.0" + " " + "     -2.5" + "   ";
    std::string hi = std::string("      20.0") + " " + "      60.0" + " " + "      4.5" + "   ";
    std::string row = "    4    12  1234abcd  " + lo + " " + hi + " " + "   120.0" + " " + "     7.0\n";
    // Searching for header and row joined together also proves that batch 4 is the first row.
    EXPECT_NE(text.find(head + row), std::string::npos) << text;
}

// Two cars of 4.4 x 2.0 m (the AI's sizes for unset measures): the second
// placed relative to the first, which heads along x.
TEST(ShotReport, TrafficOverlapsAndSameLaneGap) {
    struct row {
        const char* what;
        float dx, dy, dz, heading;  // the second car
        int active;
        int overlaps, gap_found;
        float gap;
    };
    // The gap is the distance along the lane less one car length: 12 - 4.4 = 7.6, and 3 - 4.4 =
    // -1.4 for bodies that overlap. The lane reaches 1.0 + 1.0 + 0.5 = 2.5 m to the side, so 2.49
    // is in and 2.6 is out. Headings 0.7 rad apart fail because cos 0.7 is about 0.76, below 0.8.
    // Cars exactly side by side overlap, but neither is ahead, so they have no gap.
    const row rows[] = {
        {"ahead in the lane", 12.0f, 0.5f, 0.0f, 0.1f, 1, 0, 1, 7.6f},
        {"behind: the first is ahead of it", -12.0f, 0.0f, 0.0f, 0.0f, 1, 0, 1, 7.6f},
        {"touching bodies", 3.0f, 0.0f, 0.0f, 0.0f, 1, 1, 1, -1.4f},
        {"side by side overlap", 0.0f, 1.5f, 0.0f, 0.0f, 1, 1, 0, 0.0f},
        {"next lane: beyond both half widths + 0.5", 12.0f, 2.6f, 0.0f, 0.0f, 1, 0, 0, 0.0f},
        {"just inside the lane margin", 12.0f, 2.49f, 0.0f, 0.0f, 1, 0, 1, 7.6f},
        {"oncoming", 12.0f, 0.0f, 0.0f, 3.14159f, 1, 0, 0, 0.0f},
        {"heading apart by more than cos 0.8", 12.0f, 0.0f, 0.0f, 0.7f, 1, 0, 0, 0.0f},
        {"on a bridge above", 12.0f, 0.0f, 2.6f, 0.0f, 1, 0, 0, 0.0f},
        {"inactive", 3.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 0.0f},
    };
    for (const row& r : rows) {
        ai_car cars[2] = {};
        // The first car stands away from the origin, so a measure that used absolute positions and
        // not differences would give wrong results.
        cars[0].pos[0] = 100.0f, cars[0].pos[1] = 50.0f, cars[0].pos[2] = 3.0f;
        cars[1].pos[0] = 100.0f + r.dx, cars[1].pos[1] = 50.0f + r.dy, cars[1].pos[2] = 3.0f + r.dz;
        cars[1].heading = r.heading;
        const uint8_t active[2] = {1, (uint8_t)r.active};
        capture_traffic_pairs m = capture_traffic_measure(cars, active, 2);
        EXPECT_EQ(m.overlaps, r.overlaps) << r.what;
        EXPECT_EQ(m.gap_found, r.gap_found) << r.what;
        // The gap is compared only when one was found; otherwise its value has no meaning for the
        // caller.
        if (r.gap_found) {
            EXPECT_NEAR(m.gap, r.gap, 1e-3f) << r.what;
        }
    }
    // The closest of several same-lane gaps; one overlap counted once.
    ai_car line[3] = {};
    // The three pairs are 30, 33 and 3 m apart, with gaps of 25.6, 28.6 and -1.4. The smallest is
    // reported, and only the last pair overlaps.
    const float xs[3] = {0.0f, 30.0f, 33.0f};
    for (int i = 0; i < 3; i++) line[i].pos[0] = xs[i];
    const uint8_t all[3] = {1, 1, 1};
    capture_traffic_pairs m = capture_traffic_measure(line, all, 3);
    EXPECT_EQ(m.overlaps, 1);
    ASSERT_EQ(m.gap_found, 1);
    EXPECT_NEAR(m.gap, -1.4f, 1e-3f);
}

// Pitch comes from how far the up vector leans against the heading, roll from how far it leans to
// the car's right. A lean of 0.5 is 30 degrees, as asin 0.5 = 30. The same up vector gives pitch
// at heading +x and roll at heading +y, so the cases catch swapped axes and wrong signs.
TEST(ShotReport, ChassisPitchAndRoll) {
    const float pi = 3.14159265f;
    struct {
        float up[3], heading;
        float pitch, roll;
    } cases[] = {
        {{0, 0, 1}, 0.0f, 0.0f, 0.0f},
        {{0, 0, 1}, 2.0f, 0.0f, 0.0f},
        {{-0.5f, 0, 0.8660254f}, 0.0f, 30.0f, 0.0f},     // heading +x, nose up
        {{0, -0.5f, 0.8660254f}, pi / 2, 30.0f, 0.0f},   // heading +y, nose up
        {{0, -0.5f, 0.8660254f}, 0.0f, 0.0f, 30.0f},     // heading +x, right side down
        {{0.5f, 0, 0.8660254f}, pi / 2, 0.0f, 30.0f},    // heading +y, right side down
        {{0.5f, 0, 0.8660254f}, 0.0f, -30.0f, 0.0f},
    };
    for (const auto& c : cases) {
        // Start values outside the expected results, so an output that is not written fails the
        // checks.
        float pitch = 99, roll = 99;
        capture_chassis_angles(c.up, c.heading, &pitch, &roll);
        EXPECT_NEAR(pitch, c.pitch, 1e-3) << c.up[0] << " " << c.up[1] << " " << c.heading;
        EXPECT_NEAR(roll, c.roll, 1e-3) << c.up[0] << " " << c.up[1] << " " << c.heading;
        char text[32];
        // The printed text is compared because -0.0f equals 0.0f as a number; only the sign from
        // %+.1f tells them apart.
        snprintf(text, sizeof text, "%+.1f %+.1f", pitch, roll);
        if (c.pitch == 0 && c.roll == 0) {
            EXPECT_STREQ(text, "+0.0 +0.0");  // never "-0.0"
        }
    }
}

TEST(ShotReport, ClearedStatistics) {
    draw_stats s;
    // Fills the structure with a non-zero pattern first, so that a field left out by
    // draw_stats_clear does not pass as zero by chance.
    memset(&s, 0x5A, sizeof s);
    draw_stats_clear(&s);
    EXPECT_EQ(s.drawn_count, 0);
    EXPECT_EQ(s.batches, nullptr);
    EXPECT_EQ(s.vista_nearest_drawn, -1.0f);
    EXPECT_EQ(s.vista_nearest_rejected, -1.0f);
    EXPECT_EQ(s.world_meshes_drawn + s.ordinary_draws + s.bands_valid, 0);
    EXPECT_EQ(s.map_rejected_class_meshes[7], 0);
}

// ---------------------------------------------------------------------------
// Capture runs through the frame loop

int run_cmd(const std::string& cmd) { return system((cmd + " >/dev/null 2>&1").c_str()); }

// The directories and the run are shared by the tests of the suite. A test calls start() with its
// options, then loop(), and reads out, err and run. Each start() resets the run and the global
// state, so a test may start several runs in a row.
struct Capture : ::testing::Test {
    static std::string home, sample, dir;
    static main_run run;
    std::vector<std::string> words;
    std::vector<char*> argv;
    std::string out, err;

    static void SetUpTestSuite() {
        home = fx_temp_dir("capture-home");
        sample = fx_temp_dir("capture-data");
        dir = fx_temp_dir("capture-out");
        ASSERT_TRUE(fx_sample_data_write(sample));
        setenv("TARVEX_CONFIG_DIR", home.c_str(), 1);
    }
    static void TearDownTestSuite() {
        fx_remove_tree(home);
        fx_remove_tree(sample);
        fx_remove_tree(dir);
    }

    // The start-up's part that the loop needs, from a real command line.
    void start(std::vector<std::string> args) {
        // words owns the strings and argv points into them, so the list is completed before a
        // pointer is taken: growth could move the strings. Both are members so that the pointers
        // outlive start().
        words = {"tarvex", "--path", sample};
        words.insert(words.end(), args.begin(), args.end());
        argv.clear();
        for (std::string& w : words) argv.push_back(w.data());
        run = main_run{};
        // Must be reset before opt_parse, which writes option results into it, such as the
        // show_track that --shot-empty turns off.
        g_dbg = dbg_state{};
        // A failed ASSERT returns from start() only; the calling test goes on with a run that is
        // not fully set up.
        ASSERT_EQ(opt_parse((int)argv.size(), argv.data(), &run.opt, &g_dbg), OPT_CONTINUE);
        ASSERT_EQ(opt_check(&run.opt), OPT_CONTINUE);
        // Sets the clear colour that expect_cleared_png looks for. It comes after the option
        // parsing, so it holds whatever the options set.
        g_dbg.fog_colour[0] = 0.2f, g_dbg.fog_colour[1] = 0.4f, g_dbg.fog_colour[2] = 0.6f;
        memset(&g_cx, 0, sizeof g_cx);
        cb_bindings_defaults(&g_cx);
        run.loop.frequency = (double)SDL_GetPerformanceFrequency();
        run.loop.last_counter = SDL_GetPerformanceCounter();
        gamecam_start(&run.cam);
        loop_init(&run);
        capture_start(&run);
        // Drops events still queued from the window or an earlier run, which could otherwise reach
        // the loop and change where this run ends.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // Runs the loop until it ends by itself and keeps what it printed. Both captures are always
    // closed again here, so the checks afterwards print normally.
    void loop() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        loop_run(&run);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    }
    // Pillow reads an RGB image of the frame's size, every pixel the clear
    // colour; pngcheck accepts the file.
    static void expect_cleared_png(const std::string& png, int w, int h) {
        std::vector<uint8_t> rgb((size_t)w * h * 3);
        // The fog colour set in start() as bytes: 0.2 * 255 = 51, 0.4 * 255 = 102 and 0.6 * 255 =
        // 153.
        for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 51, rgb[i + 1] = 102, rgb[i + 2] = 153;
        std::string raw = png + ".rgb";
        fx_write_file(raw, rgb.data(), rgb.size());
        // The checking script is found from the source directory, or from the current directory
        // when the variable is unset.
        const char* src = getenv("TARVEX_SOURCE_DIR");
        EXPECT_EQ(run_cmd(std::string("/usr/bin/python3 ") + (src ? src : ".") + "/tests/png_check.py '" + png +
                          "' '" + raw + "' " + std::to_string(w) + " " + std::to_string(h)),
                  0)
            << png;
        EXPECT_EQ(run_cmd("pngcheck -q '" + png + "'"), 0) << png;
    }
};
std::string Capture::home, Capture::sample, Capture::dir;
main_run Capture::run;

// Each capture run ends itself at its frame: 40 by default, --frames for
// --shot, always 8 for the static shots, the first frame for a count below 1.
TEST_F(Capture, RunsEndAtTheirFrameWithThePictureAndTheReport) {
    // "@" stands for the picture's path, which is filled in for each case. The option order varies
    // on purpose: --frames may come before or after --shot.
    struct {
        std::vector<std::string> args;
        uint64_t frames;
        int show_track;
    } cases[] = {
        {{"--shot", "@"}, 40, 1},
        {{"--shot", "@", "--frames", "3"}, 3, 1},
        {{"--frames", "0", "--shot", "@"}, 1, 1},
        {{"--shot", "@", "--frames", "-7"}, 1, 1},
        {{"--shot", "@", "--shot-empty", "--frames", "2"}, 2, 0},
        {{"--shot-static", "@"}, 8, 1},
        {{"--shot-static", "@", "--frames", "99"}, 8, 1},
        {{"--shot-static-pass", "opaque:5", "@"}, 8, 1},
    };
    int k = 0;
    for (auto& c : cases) {
        // A file name of its own for each case, so a picture left by an earlier run cannot satisfy
        // the check.
        std::string png = dir + "/shot" + std::to_string(k++) + ".png";
        std::string label;
        for (std::string& a : c.args) {
            if (a == "@") a = png;
            label += a + " ";
        }
        start(c.args);
        EXPECT_EQ(g_dbg.show_track, c.show_track) << label;
        loop();
        EXPECT_EQ(run.loop.frame_index, c.frames) << label;
        EXPECT_EQ(run.capture.frames, (int32_t)c.frames) << label;
        EXPECT_EQ(run.status, 0) << label;
        EXPECT_EQ(err, "") << label;
        EXPECT_EQ(out.rfind("frame avg: ", 0), 0u) << label << out;
        std::string wrote = "\nwrote " + png + " (" + std::to_string(RHI_TEST_W) + "x" + std::to_string(RHI_TEST_H) +
                            ") after driving to (0,0)\n";
        // Guards the subtraction below: the sizes are unsigned, and a shorter output would wrap
        // round to a huge offset.
        ASSERT_GE(out.size(), wrote.size()) << label << out;
        EXPECT_EQ(out.substr(out.size() - wrote.size()), wrote) << label << out;
        // The third case begins with --frames but is still an ordinary shot, hence the two names.
        bool is_static = c.args[0] != "--shot" && c.args[0] != "--frames";
        EXPECT_EQ(out.find("\nstatic: track=STREAML4RA pass=") != std::string::npos, is_static) << label << out;
        if (is_static) {
            std::string line = " frames=8 world_batches_drawn=0/0 sky=0 glow=0\n";
            EXPECT_NE(out.find(line), std::string::npos) << label << out;
        }
        // The single batch number in "opaque:5" is reported as the range 5-5.
        EXPECT_EQ(out.find("pass=opaque:5-5 ") != std::string::npos, c.args[0] == "--shot-static-pass") << label;
        expect_cleared_png(png, RHI_TEST_W, RHI_TEST_H);
    }
}

// A capture that cannot be written prints one error line, its report without
// the "wrote" line, and the run ends with status 1 at its frame.
TEST_F(Capture, AFailedWriteEndsTheRunWithStatusOne) {
    // The three failures arise at different points: a missing parent directory and a directory as
    // the target fail on opening, while /dev/full opens but refuses the data, so errors from
    // writing or closing must be noticed too.
    struct {
        std::string path;
        std::string err;
    } cases[] = {
        {dir + "/missing/s.png", "capture: cannot write " + dir + "/missing/s.png: No such file or directory\n"},
        {"/dev/full", "capture: cannot write /dev/full: No space left on device\n"},
        {dir, "capture: cannot write " + dir + ": Is a directory\n"},
    };
    for (const auto& c : cases) {
        start({"--shot", c.path, "--frames", "2"});
        loop();
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(run.status, 1) << c.path;
        EXPECT_EQ(run.loop.frame_index, 2u) << c.path;
        EXPECT_EQ(out.rfind("frame avg: ", 0), 0u) << out;
        EXPECT_NE(out.find("\ncamera XYZ: "), std::string::npos) << out;
        EXPECT_EQ(out.find("wrote"), std::string::npos) << out;
    }
    struct stat st;
    // The failed capture must not have created the missing directory.
    EXPECT_NE(stat((dir + "/missing").c_str(), &st), 0);
}

// The frame read-back itself: a rectangle the 64 x 48 frame does not have,
// or no size at all, writes no file.
TEST_F(Capture, ReadBackFailureWritesNoFile) {
    std::string png = dir + "/never.png";
    struct {
        int32_t w, h;
        std::string err;
    } cases[] = {
        {65, 48, "capture: frame read-back failed (65x48); " + png + " not written\n"},
        {64, 49, "capture: frame read-back failed (64x49); " + png + " not written\n"},
        {0, 48, "capture: no frame to write (0x48)\n"},
        {64, -1, "capture: no frame to write (64x-1)\n"},
    };
    // The read-back needs a frame in progress, so one frame is opened here and serves all the
    // calls below; it is ended after the last of them.
    rhi_frame_info info;
    ASSERT_EQ(rhi_frame_begin(&info), RHI_OK);
    ASSERT_EQ(info.width, 64);
    ASSERT_EQ(info.height, 48);
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(capture_frame_png(png.c_str(), c.w, c.h), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        struct stat st;
        EXPECT_NE(stat(png.c_str(), &st), 0) << c.w << "x" << c.h;
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(capture_frame_png(nullptr, 64, 48), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "capture: no frame to write (64x48)\n");
    // The successful call comes last because it creates the file whose absence the cases above
    // check. It also shows that the failed read-backs left the frame usable.
    EXPECT_EQ(capture_frame_png(png.c_str(), 64, 48), 1);
    rhi_frame_end();
}

// Only frames that began on the device count; a run without a shot path
// never captures; a capture is taken once.
TEST_F(Capture, WhatCountsAsACapturedFrame) {
    // These checks call capture_frame_end directly, without the loop, and set frame_drawn by hand.
    // With a limit of one frame, counting the undrawn frame would capture at once.
    start({"--shot", dir + "/once.png", "--frames", "1"});
    run.loop.frame_drawn = 0;
    EXPECT_EQ(capture_frame_end(&run), 0);
    EXPECT_EQ(run.capture.frames, 0);
    start({"--frames", "1"});
    run.loop.frame_drawn = 1;
    EXPECT_EQ(capture_frame_end(&run), 0);
    EXPECT_EQ(run.capture.frames, 0);
    EXPECT_EQ(run.loop.running, 1);

    start({"--shot", dir + "/once.png", "--frames", "1"});
    loop();
    EXPECT_EQ(run.capture.done, 1);
    // The loop has ended, so its flags are set back to those of a drawn frame in a running loop. A
    // second capture would then show as a return of 1 or as running cleared again.
    run.loop.running = 1;
    run.loop.frame_drawn = 1;
    EXPECT_EQ(capture_frame_end(&run), 0);  // already taken
    EXPECT_EQ(run.loop.running, 1);
}

}  // namespace

// The showcase pose selection and the start-line audit over small in-memory
// worlds (candidate ties, no passing candidate, a bridge's layers, a route
// without a safe waypoint, path distances both ways), and on the sample
// city: the default run's spawn moved onto the road, the runs that keep it,
// and the start-line audit of a circuit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/main_audit_showcase.h"
#include "fx_meshes.h"
#include "fx_registry.h"
#include "main_program_env.h"
#include "world/world.h"

namespace {

struct World {
    scene sc = {};
    float* bounds = nullptr;
    ground_grid grid = {};
    ss_index ix = {};
    bool on = false;
    ~World() {
        if (on) {
            g_active_grid.store(&g_empty_grid);
            world_ground_grid_free(&grid);
            ss_index_release(&ix);
        }
        free(bounds);
        kz_free_scene(&sc);
    }
    // A 3 x 3 vertex grid, eight triangles whose long edges run along x.
    void grid3(float x0, float y0, float x1, float y1, float z, int32_t category = MESH_ROAD) {
        std::vector<float> v;
        for (int j = 0; j < 3; j++)
            for (int i = 0; i < 3; i++) v.insert(v.end(), {x0 + (x1 - x0) * i / 2, y0 + (y1 - y0) * j / 2, z});
        std::vector<uint16_t> idx;
        for (int j = 0; j < 2; j++)
            for (int i = 0; i < 2; i++) {
                uint16_t a = (uint16_t)(j * 3 + i);
                idx.insert(idx.end(), {a, (uint16_t)(a + 1), (uint16_t)(a + 4), a, (uint16_t)(a + 4), (uint16_t)(a + 3)});
            }
        ASSERT_NE(fx_mesh_add(&sc, v.data(), 9, idx.data(), 24, "GRID", 0, category), nullptr);
    }
    sps_world finish(const float* boxes = nullptr, int32_t box_count = 0) {
        free(bounds);
        bounds = world_mesh_bounds_build(&sc);
        world_ground_grid_build(&grid, &sc, bounds);
        g_active_grid.store(&grid);
        ss_index_build(&ix, &sc, bounds);
        on = true;
        return {&sc, bounds, boxes, box_count, &ix};
    }
};

std::string captured_startline(const sps_world* w, const startline_input* in) {
    testing::internal::CaptureStdout();
    startline_audit(w, in);
    return testing::internal::GetCapturedStdout();
}

// The nearest passing candidate, list order among equals, the reversed
// heading of the supporting triangle's longest edge; none without road.
TEST(ShowcaseSelection, NearestPassingCandidate) {
    for (bool swap : {false, true}) {
        World k;
        k.grid3(swap ? -30.0f : 10.0f, -5, swap ? -10.0f : 30.0f, 5, 1.0f);
        k.grid3(swap ? 10.0f : -30.0f, -5, swap ? 30.0f : -10.0f, 5, 1.0f);
        sps_world w = k.finish();
        showcase_result r;
        ASSERT_EQ(showcase_search(&w, 0, 0, 2.2f, 0.9f, &r), 1);
        EXPECT_EQ(r.pose[0], swap ? -20.0f : 20.0f);
        EXPECT_EQ(r.pose[1], 0.0f);
        EXPECT_EQ(r.pose[2], 1.0f);
        // The inner edges' six vertices hang half a car off the road.
        EXPECT_EQ(r.probed, 7);
        EXPECT_EQ(r.rejected_patch, 6);
        // The lowest hit at the centre is the first triangle of the lower-left
        // cell: its longest edge runs back along the diagonal, (-10, -5),
        // turned round.
        EXPECT_NEAR(r.pose[3], std::atan2(5.0f, 10.0f), 1e-6f);
    }
    World none;
    none.grid3(0, 0, 10, 10, 0.0f, MESH_TERRAIN);
    sps_world w = none.finish();
    showcase_result r;
    EXPECT_EQ(showcase_search(&w, 0, 0, 2.2f, 0.9f, &r), 0);
    EXPECT_EQ(r.probed, 0);
    // A wall box over every candidate: each counted once under wall.
    World walled;
    walled.grid3(0, 0, 20, 10, 0.0f);
    const float box[4] = {-5, -5, 25, 15};
    w = walled.finish(box, 1);
    EXPECT_EQ(showcase_search(&w, 0, 0, 2.2f, 0.9f, &r), 0);
    EXPECT_EQ(r.probed, 9);
    EXPECT_EQ(r.rejected_wall, 9);
    EXPECT_FLOAT_EQ(showcase_tri_heading(&walled.sc, 0, 0), (float)std::atan2(5.0, 10.0));
    EXPECT_EQ(showcase_tri_heading(&walled.sc, 3, 0), 0.0f);
}

// Along a route over a long road: a bridge deck 3 m over part of it (two
// layers, the lower without headroom), a second road 0.03 m over another
// part (one layer), and a stretch without road.
TEST(StartlineAudit, LayersEligibilityAndPathDistances) {
    World k;
    k.grid3(-10, -10, 110, 10, 0.0f);                    // the road
    k.grid3(35, -10, 55, 10, 3.0f);                     // a deck 3 m up
    k.grid3(75, -10, 95, 10, 0.03f);                    // coincident within 5 cm
    sps_world w = k.finish();
    std::vector<float> route;
    for (int i = 0; i <= 10; i++) route.insert(route.end(), {10.0f * i, 0.0f});
    route.insert(route.end(), {150.0f, 0.0f});  // off the road
    startline_input in = {"STREAMX", "C.bin", route.data(), (int32_t)route.size() / 2, 2, 2.2f, 0.9f, 0.0f};
    std::string out = captured_startline(&w, &in);
    const char* head =
        "MILESTONE: 91\n"
        "track=STREAMX circuit=C.bin waypoints=12 start_idx=2\n"
        "car footprint half_l=2.200 half_w=0.900  SS_PATCH_DZ=0.75 SS_CLEAR_M=8.00  wall radius 1.3 (same as "
        "collide_walls)\n"
        "layers are distinct covering triangles grouped only where their Z coincide within 0.05 m "
        "(coincident-triangle de-dup, not a policy)\n\n";
    EXPECT_EQ(out.rfind(head, 0), 0u) << out;
    // The start waypoint with nothing overhead: clearance 99999.
    EXPECT_NE(out.find("\nwp 2    (   20.000     0.000) tan +0.0000  ROAD z     0.000  patch ok  wall out clear "
                       "99999.000  => ELIGIBLE\n  --- start_idx 2 full layer stack ("),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("      world_ground_z(ref=    0.000 showcase spawn Z) =     0.000\n"), std::string::npos);
    // Under the deck: the lower layer is rejected (its first line prints all
    // the same), the deck is eligible.
    EXPECT_NE(out.find("\nwp 4    (   40.000     0.000) tan +0.0000  ROAD z     0.000  patch ok  wall out clear    "
                       "3.000  => rejected\n"
                       "wp 4    (   40.000     0.000) tan +0.0000  ROAD z     3.000  patch ok  wall out clear "
                       "99999.000  => ELIGIBLE\n"),
              std::string::npos)
        << out;
    // 0.03 m apart: one layer.
    size_t at = out.find("\nwp 8    (");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(out.find("\nwp 8    (", at + 1), std::string::npos) << out;
    EXPECT_NE(out.find("\nwp 11   (  150.000     0.000) tan "), std::string::npos);
    EXPECT_NE(out.find("no covering ROAD (0 ROAD/TERRAIN tris total, wall out)\n"), std::string::npos) << out;
    // Layers: 11 on the road, one more under each of 2 deck waypoints (40, 50).
    EXPECT_NE(out.find("\neligible route-road layers: 11 / 13  (waypoints with >=1 safe layer: 11 / 12)\n"
                       "route closed length 300.00 m over 12 waypoints\n"
                       "nearest safe candidates from start_idx 2, by PATH distance:\n"
                       "  wp 2    (   20.000     0.000) z     0.000  path-distance     0.00 m (forward)\n"
                       "  wp 1    (   10.000     0.000) z     0.000  path-distance    10.00 m (backward)\n"
                       "  wp 3    (   30.000     0.000) z     0.000  path-distance    10.00 m (forward)\n"
                       "  wp 0    (    0.000     0.000) z     0.000  path-distance    20.00 m (backward)\n"
                       "  wp 4    (   40.000     0.000) z     3.000  path-distance    20.00 m (forward)\n"),
              std::string::npos)
        << out;
    // A route over no road at all: the NONE line.
    const float off[6] = {500, 500, 510, 500, 505, 510};
    startline_input none = {"STREAMX", "C.bin", off, 3, 0, 2.2f, 0.9f, 0.0f};
    out = captured_startline(&w, &none);
    EXPECT_NE(out.find("\neligible route-road layers: 0 / 0  (waypoints with >=1 safe layer: 0 / 3)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.substr(out.size() - 43), "nearest safe candidate: NONE on this route\n");
}

// The audit of the start pose: its stack, support, walls and clearance, the
// three nearest valid candidates 5 m apart, and the replacement at a point
// with its three headings.
TEST(ShowcaseSpawnAudit, PoseCandidatesAndReplacement) {
    World k;
    k.grid3(0, -10, 40, 10, 1.0f);  // vertices 20 m apart in x, 10 m in y
    k.grid3(100, -10, 140, 10, 2.0f);
    const float boxes[4] = {90, -20, 95, 20};
    sps_world w = k.finish(boxes, 1);
    showcase_audit_input in = {"STREAMX", 2.2f, 0.9f, {20, 0, 1.2f, 0.5f}, {120, 0}, 1, {120, 0}};
    showcase_audit_output out;
    testing::internal::CaptureStdout();
    showcase_spawn_audit(&w, &in, &out);
    std::string text = testing::internal::GetCapturedStdout();
    const char* want =
        "\nMILESTONE: 106  showcase spawn audit  track=STREAMX\n"
        "car footprint half_l 2.200 half_w 0.900  SS_PATCH_DZ 0.75  SS_CLEAR_M 8.00\n"
        "shipped showcase pose (20.000, 0.000, 1.200)  heading +0.5000\n"
        "dense build-up centre  (120.000, 0.000)\n"
        "\ncovering ROAD/TERRAIN triangles at the showcase XY: 6\n";
    EXPECT_EQ(text.rfind(want, 0), 0u) << text;
    EXPECT_NE(text.find("\n   road support          yes, z \n"
                        "     nearest road z      1.000 (-0.200 vs pose z)\n"
                        "   car-footprint patch   ok\n"
                        "   collide_walls foot    clear\n"
                        "   overhead clearance    99999.000 m \n"
                        "   building rects containing this XY: 0   nearest rect centre 72.50 m away (rect)\n"),
              std::string::npos)
        << text;
    // Only the centre vertices carry a whole car; the second strip's is 100 m
    // away, beyond the wall box's reach.
    EXPECT_NE(text.find("\nnearest valid road candidates (18 road vertices sampled, stride 1):\n"
                        "  rank          X          Y         Z   heading    dist m clearance\n"
                        "  1        20.000      0.000     1.000    0.0000      0.00 99999.000\n"
                        "  2       120.000      0.000     2.000    0.0000    100.00 99999.000\n"
                        "  probed 18 candidates: rejected road 0, wall 0, headroom 0, patch 16\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nM107 candidate Z: nearest road vertex z 2.000 (0.00 m away) -> ss_road_z = 2.000  "
                        "[supported]\n"
                        "   for comparison, world_ground_z(x,y,0) = 2.000  (the M106 mistake)\n"
                        "   supporting triangle: mesh 1 GRID tri 0  longest XY edge (-0.8944, -0.4472)  length "
                        "22.36 m\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nTEMPORARY capture override: showcase pose -> (120.000, 0.000, 2.000)\n\n"),
              std::string::npos);
    EXPECT_EQ(out.replaced, 1);
    EXPECT_FLOAT_EQ(out.pose[2], 2.0f);
    EXPECT_FLOAT_EQ(out.headings[1], (float)std::atan2(-0.4472136, -0.8944272));
    EXPECT_FLOAT_EQ(out.headings[2], out.headings[1] + 3.14159265f);
    // Nothing overhead without road: the pose height, 99999, and FAIL.
    showcase_audit_input off = in;
    off.pose[0] = 500, off.point_given = 0;
    testing::internal::CaptureStdout();
    showcase_spawn_audit(&w, &off, &out);
    text = testing::internal::GetCapturedStdout();
    EXPECT_NE(text.find("   road support          NO\n   car-footprint patch   FAIL\n"), std::string::npos) << text;
    EXPECT_NE(text.find("   overhead clearance    99999.000 m \n"), std::string::npos) << text;
    EXPECT_EQ(text.find("M107"), std::string::npos);
    EXPECT_EQ(out.replaced, 0);
}

// ---------------------------------------------------------------------------
// The sample city

struct Program : sample_program_env {};

// The default run moves the spawn onto the nearest road vertex where the car
// fits (a lane-line corner over the outer lane's east-facing triangle), facing
// east along the avenue; a capture yaw or a static shot keeps it.
TEST_F(Program, DefaultRunTakesTheShowcasePose) {
    const std::string moved =
        "\nshowcase pose: (60.000, 204.075, 3.251) heading +0.0000  [nearest road candidate passing "
        "road/patch/wall/headroom; was (60.000, 206.667, 3.267), 2.6 m away]\n"
        "  probed 1: rejected road 0, wall 0, headroom 0, patch/tangent 0\n";
    struct {
        std::vector<std::string> args;
        bool moves;
    } cases[] = {
        {{"--shot", "@"}, true},
        {{"--shot", "@", "--shot-yaw", "30"}, false},
        {{"--shot", "@", "--heading", "90"}, false},
        {{"--shot-static", "@"}, false},
    };
    int n = 0;
    for (auto& c : cases) {
        std::string png = tmp + "/showcase" + std::to_string(n++) + ".png";
        std::vector<std::string> args = {"--path", data, "--resolution", "320x240", "--frames", "2"};
        for (std::string& a : c.args) args.push_back(a == "@" ? png : a);
        exec_child r = run_capture(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find(moved) != std::string::npos, c.moves) << c.args[2] << r.out;
        EXPECT_EQ(r.out.find("showcase pose:") != std::string::npos, c.moves) << r.out;
        if (c.moves) {
            EXPECT_LT(r.out.find("\nAI: 4 slow traffic"), r.out.find(moved));
            EXPECT_LT(r.out.find(moved), r.out.find("\nworld batched: "));
            EXPECT_NE(r.out.find("\nwrote " + png + " (320x240) after driving to (60,204)\n"), std::string::npos)
                << r.out;
        }
    }
}

// A pose seed searches around the seed; the start-line audit walks the
// circuit and ends the run with status 0.
TEST_F(Program, PoseSeedAndStartlineAudit) {
    exec_child r = run_capture({"--path", data, "--resolution", "320x240", "--frames", "2", "--pose-seed", "274",
                                "-4", "--shot", tmp + "/seed.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\ncity pose: seeding the safe-road selector at the given seed (274.0, -4.0)\n"
                         "showcase pose: ("),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("was (274.000, -4.000, 3.267)"), std::string::npos) << r.out;

    r = run_capture({"--path", data, "--resolution", "320x240", "--circuit", "ROUTESL4RA/Paths4000.bin",
                     "--startline-audit"},
                    false);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("\nMILESTONE: 91\ntrack=STREAML4RA circuit=ROUTESL4RA/Paths4000.bin waypoints=121 "
                         "start_idx=110\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nwp 0    (  100.000     0.000) tan +0.0000  ROAD z     2.000  patch ok  wall out clear "
                         "99999.000  => ELIGIBLE\n"),
              std::string::npos)
        << r.out;
    size_t tail = r.out.find("\nnearest safe candidates from start_idx 110, by PATH distance:\n");
    ASSERT_NE(tail, std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin() + tail, r.out.end(), '\n'), 7) << r.out.substr(tail);
    EXPECT_EQ(r.out.find("world batched"), std::string::npos);
}

}  // namespace

// The static spawn search: the mesh index answers as the full scans, the
// candidates' order of trial, the search's tests and counters on small
// in-memory worlds, and the program's reports and static shots on the
// sample city.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/main_audit_spawn.h"
#include "driver/main_spawn.h"
#include "fx_meshes.h"
#include "fx_registry.h"
#include "main_program_env.h"
#include "world/world.h"

namespace {

struct World {
    scene sc = {};
    float* bounds = nullptr;
    ground_grid grid = {};
    bool grid_on = false;
    ~World() {
        if (grid_on) {
            g_active_grid.store(&g_empty_grid);
            world_ground_grid_free(&grid);
        }
        free(bounds);
        kz_free_scene(&sc);
    }
    void flat(float x0, float y0, float x1, float y1, float z, int32_t category = MESH_ROAD) {
        const float v[12] = {x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z};
        const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        ASSERT_NE(fx_mesh_add(&sc, v, 4, idx, 6, "FLAT", 0, category), nullptr);
    }
    void tri(const float v[9], int32_t category) {
        const uint16_t idx[3] = {0, 1, 2};
        ASSERT_NE(fx_mesh_add(&sc, v, 3, idx, 3, "TRI", 0, category), nullptr);
    }
    void finish() {
        free(bounds);
        bounds = world_mesh_bounds_build(&sc);
        ASSERT_NE(bounds, nullptr);
        ASSERT_TRUE(world_ground_grid_build(&grid, &sc, bounds));
        g_active_grid.store(&grid);
        grid_on = true;
    }
};

uint32_t next(uint32_t* s) {
    *s = *s * 1664525u + 1013904223u;
    return *s >> 8;
}
float uniform(uint32_t* s, float lo, float hi) { return lo + (hi - lo) * (float)(next(s) % 100000) / 100000.0f; }

// Many overlapping meshes of every size, one over everything, two on the
// same spot, terrain beside road: every query through the index equals the
// full scan, also on box edges, outside the grid and at NaN.
TEST(StaticSpawnIndex, AnswersAsTheFullScans) {
    World w;
    uint32_t seed = 12345;
    w.flat(-500, -500, 500, 500, -10.0f, MESH_TERRAIN);
    w.flat(3, 3, 7, 7, 1.0f);
    w.flat(3, 3, 7, 7, 1.0f);
    for (int i = 0; i < 400; i++) {
        float x = uniform(&seed, -200, 200), y = uniform(&seed, -200, 200);
        float sx = uniform(&seed, 0.5f, i % 17 == 0 ? 150.0f : 12.0f), sy = uniform(&seed, 0.5f, 12.0f);
        float z = uniform(&seed, -2, 14);
        if (i % 5 == 0) {
            const float v[9] = {x, y, z, x + sx, y, z + 1, x, y + sy, z - 1};
            w.tri(v, i % 2 ? MESH_ROAD : MESH_TERRAIN);
        } else {
            w.flat(x, y, x + sx, y + sy, z, i % 3 ? MESH_ROAD : MESH_TERRAIN);
        }
    }
    w.flat(10, 10, 12, 12, 0.0f, MESH_SCENERY);
    w.finish();
    ss_index ix;
    ASSERT_EQ(ss_index_build(&ix, &w.sc, w.bounds), 1);
    EXPECT_GT(ix.wide_count, 0);
    std::vector<float> pts;
    for (int i = 0; i < 3000; i++) pts.push_back(uniform(&seed, -260, 260)), pts.push_back(uniform(&seed, -260, 260));
    for (int32_t m = 0; m < w.sc.count; m++) {  // the corners of every box
        const float* b = w.bounds + 4 * m;
        pts.insert(pts.end(), {b[0], b[1], b[2], b[3], b[0], b[3]});
    }
    pts.insert(pts.end(), {NAN, 0.0f, 1e9f, 1e9f, -INFINITY, 0.0f});
    std::vector<stack_hit> a(256), b(256);
    for (size_t p = 0; p + 1 < pts.size(); p += 2) {
        float x = pts[p], y = pts[p + 1];
        int32_t na = ss_stack(w.sc.items, w.sc.count, w.bounds, x, y, a.data(), 256);
        int32_t nb = ss_stack_ix(&ix, &w.sc, w.bounds, x, y, b.data(), 256);
        ASSERT_EQ(na, nb) << x << " " << y;
        for (int32_t k = 0; k < na; k++) {
            EXPECT_EQ(a[k].mesh, b[k].mesh);
            EXPECT_EQ(a[k].tri, b[k].tri);
            EXPECT_EQ(a[k].z, b[k].z);
        }
        float za = -1, zb = -1;
        EXPECT_EQ(ss_road_z(w.sc.items, w.sc.count, w.bounds, x, y, 4.0f, &za),
                  ss_road_z_ix(&ix, &w.sc, w.bounds, x, y, 4.0f, &zb));
        EXPECT_EQ(za, zb);
        EXPECT_EQ(ss_ceiling_above(w.sc.items, w.sc.count, w.bounds, x, y, 0.0f),
                  ss_ceiling_above_ix(&ix, &w.sc, w.bounds, x, y, 0.0f));
        ss_sample sa[SS_PATCH_POINTS], sb[SS_PATCH_POINTS];
        EXPECT_EQ(ss_patch(&w.sc, w.bounds, x, y, 3.0f, 0.4f, 2.2f, 0.9f, sa),
                  ss_patch_ix(&ix, &w.sc, w.bounds, x, y, 3.0f, 0.4f, 2.2f, 0.9f, sb));
        EXPECT_EQ(memcmp(sa, sb, sizeof sa), 0);
    }
    ss_index_release(&ix);
    // Without bounds there is no index, and the queries scan every mesh.
    EXPECT_EQ(ss_index_build(&ix, &w.sc, nullptr), 0);
    float z = 0;
    EXPECT_EQ(ss_road_z_ix(&ix, &w.sc, w.bounds, 5, 5, 1, &z), 1);
    EXPECT_EQ(z, 1.0f);
}

// Candidates: every k-th vertex of each road mesh from its first; the order
// of trial is by distance with list order on ties and NaN last.
TEST(StaticSpawnSearch, CandidatesAndTheirOrder) {
    World w;
    w.flat(0, 0, 1, 1, 0.0f);
    w.flat(0, 0, 1, 1, 0.0f, MESH_TERRAIN);
    w.flat(2, 0, 3, 1, 0.0f);
    std::vector<float> xyz((size_t)SPS_MAX_CANDIDATES * 3);
    int32_t stride = 0;
    ASSERT_EQ(sps_candidates(&w.sc, xyz.data(), &stride), 8);
    EXPECT_EQ(stride, 1);
    EXPECT_EQ(xyz[3 * 4], 2.0f);  // the second road mesh's first vertex
    // 70000 road vertices: stride 2, each mesh from its own first vertex.
    World big;
    std::vector<float> v;
    for (int i = 0; i < 35000; i++) v.insert(v.end(), {(float)i, 0.0f, 0.0f});
    std::vector<uint16_t> idx = {0, 1, 2};
    ASSERT_NE(fx_mesh_add(&big.sc, v.data(), 35000, idx.data(), 3, "A", 0, MESH_ROAD), nullptr);
    ASSERT_NE(fx_mesh_add(&big.sc, v.data(), 35000, idx.data(), 3, "B", 0, MESH_ROAD), nullptr);
    ASSERT_EQ(sps_candidates(&big.sc, xyz.data(), &stride), 35000);
    EXPECT_EQ(stride, 2);
    EXPECT_EQ(xyz[3 * 17500], 0.0f);
    EXPECT_EQ(xyz[3 * 17499], 34998.0f);

    const float pts[] = {5, 0, 0, -1, 0, 0, NAN, 0, 0, 1, 0, 0, 0, 1, 0, 3, 0, 0};
    int32_t order[6];
    sps_order(pts, 6, 0, 0, order);
    const int32_t want[6] = {1, 3, 4, 5, 0, 2};
    for (int k = 0; k < 6; k++) EXPECT_EQ(order[k], want[k]) << k;
}

// A 3 x 3 vertex grid over the rectangle, eight triangles.
void grid_mesh(World* w, float x0, float y0, float x1, float y1, float z) {
    std::vector<float> v;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) v.insert(v.end(), {x0 + (x1 - x0) * i / 2, y0 + (y1 - y0) * j / 2, z});
    std::vector<uint16_t> idx;
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 2; i++) {
            uint16_t a = (uint16_t)(j * 3 + i);
            idx.insert(idx.end(), {a, (uint16_t)(a + 1), (uint16_t)(a + 4), a, (uint16_t)(a + 4), (uint16_t)(a + 3)});
        }
    ASSERT_NE(fx_mesh_add(&w->sc, v.data(), 9, idx.data(), 24, "GRID", 0, MESH_ROAD), nullptr);
}

// The tests in their order, each rejection counted once, the nearest
// passing candidate kept (list order among equals); the same result with
// and without the index.
TEST(StaticSpawnSearch, TestsCountersAndTies) {
    struct {
        const char* what;
        bool deck, wall, swap;
        int32_t found;
        float x;
        int32_t tested, patch, wall_count, headroom;
    } cases[] = {
        // The six vertices of the strips' inner edges are nearest, but half a
        // car hangs off there.
        {"two equal centres: the first in list order", false, false, false, 1, 20.0f, 7, 6, 0, 0},
        {"mesh order swapped: the other one", false, false, true, 1, -20.0f, 7, 6, 0, 0},
        {"a deck 3 m above: none passes", true, false, false, 0, 0.0f, 18, 0, 0, 18},
        {"a wall box over the first centre: the second", false, true, false, 1, -20.0f, 8, 6, 1, 0},
    };
    for (const auto& c : cases) {
        World w;
        grid_mesh(&w, c.swap ? -30.0f : 10.0f, -5, c.swap ? -10.0f : 30.0f, 5, 0.0f);
        grid_mesh(&w, c.swap ? 10.0f : -30.0f, -5, c.swap ? 30.0f : -10.0f, 5, 0.0f);
        if (c.deck) w.flat(-40, -10, 40, 10, 3.0f, MESH_TERRAIN);
        w.finish();
        ss_index ix;
        ASSERT_EQ(ss_index_build(&ix, &w.sc, w.bounds), 1);
        const float box[4] = {15, -3, 25, 3};
        sps_world with = {&w.sc, w.bounds, c.wall ? box : nullptr, c.wall ? 1 : 0, &ix};
        sps_world without = with;
        without.ix = nullptr;
        const float centre[2] = {0, 0};
        sps_result a, b;
        EXPECT_EQ(sps_search(&with, centre, 2.2f, 0.9f, &a), c.found) << c.what;
        EXPECT_EQ(sps_search(&without, centre, 2.2f, 0.9f, &b), c.found) << c.what;
        EXPECT_EQ(memcmp(&a, &b, sizeof a), 0) << c.what;
        EXPECT_EQ(a.candidates, 18) << c.what;
        EXPECT_EQ(a.tested, c.tested) << c.what;
        EXPECT_EQ(a.rejected_patch, c.patch) << c.what;
        EXPECT_EQ(a.rejected_wall, c.wall_count) << c.what;
        EXPECT_EQ(a.rejected_headroom, c.headroom) << c.what;
        EXPECT_EQ(a.rejected_road + a.rejected_rail, 0) << c.what;
        if (c.found) {
            EXPECT_EQ(a.pose[0], c.x) << c.what;
            EXPECT_EQ(a.pose[1], 0.0f) << c.what;
            EXPECT_EQ(a.pose[2], 0.0f) << c.what;
            EXPECT_EQ(a.ceiling, 1e30f) << c.what;
            for (const ss_sample& p : a.samples) EXPECT_EQ(p.found, 1.0f) << c.what;
        }
        ss_index_release(&ix);
    }
    // The heading: the longest horizontal edge, the earlier one on a tie.
    World t;
    const float v[9] = {0, 0, 0, 4, 1, 0, 4, -1, 0};  // first-second and first-third tie
    t.tri(v, MESH_ROAD);
    EXPECT_FLOAT_EQ(sps_tri_heading(&t.sc, 0, 0), (float)std::atan2(1.0, 4.0));
    const float u[9] = {0, 0, 0, 1, 0, 0, 0, 4, 0};
    t.tri(u, MESH_ROAD);
    EXPECT_FLOAT_EQ(sps_tri_heading(&t.sc, 1, 0), (float)std::atan2(4.0, -1.0));
    EXPECT_EQ(sps_tri_heading(&t.sc, 2, 0), 0.0f);
    EXPECT_EQ(sps_tri_heading(&t.sc, 0, 1), 0.0f);
    EXPECT_EQ(sps_tri_heading(&t.sc, -1, 0), 0.0f);
}

// ---------------------------------------------------------------------------
// The program on the sample city

int run_cmd(const std::string& cmd) { return system((cmd + " >/dev/null 2>&1").c_str()); }

struct Program : sample_program_env {
    // Standard output from the first line that begins with from.
    static std::string tail_from(const std::string& out, const std::string& from) {
        size_t at = out.find(from);
        return at == std::string::npos ? std::string() : out.substr(at);
    }
};

const char k_m80[] =
    "\nMILESTONE: 80  static-spawn-audit  track=STREAML4RA\n"
    "dense build-up centre   (275.0, -25.0)\n"
    "candidates             17838 road vertices, 7 tested\n"
    "  rejected: no road tri 0   in wall footprint 6   near rail 0   headroom < 8 m 0   incomplete road patch 0\n"
    "footprint              half-length 2.370  half-width 1.100  (from HUMMER body AABB)\n"
    "OLD candidate          (60.000, 206.667, 3.267)  road_tri=yes  ground_z=3.267\n"
    "                       overhead=open  wall=clear  dist_to_dense=316.1 m\n"
    "                       overhead clearance: open (no surface above)\n"
    "NEW candidate          (274.500, -4.075, 5.459)  road_tri=yes  ground_z=5.459\n"
    "                       wall=clear  dist_to_dense=20.9 m\n"
    "                       overhead clearance: open (no surface above) -> passes\n"
    "                       candidate road Z 5.459   heading 0.0500 rad\n"
    "  probe                   X            Y  road            dZ\n"
    "  centre            274.500       -4.075  yes         +0.000\n"
    "  front-left        276.922       -5.055  yes         +0.029\n"
    "  front-right       276.812       -2.858  yes         +0.048\n"
    "  rear-left         272.188       -5.292  yes         -0.068\n"
    "  rear-right        272.078       -3.095  yes         -0.049\n"
    "OLD footprint patch    INCOMPLETE (heading -0.8227 rad)\n"
    "  probe                   X            Y  road            dZ\n"
    "  centre             60.000      206.667  yes         +0.000\n"
    "  front-left         60.806      204.181  yes         -0.009\n"
    "  front-right        62.418      205.678  yes         +0.038\n"
    "  rear-left          57.582      207.656  yes         -0.038\n"
    "  rear-right         59.194      209.152  NO          +0.000\n";

// The audit reports how the search judged the shipped spawn and the road
// vertex it chose near the dense centre, and ends the run with status 0.
TEST_F(Program, StaticSpawnAuditReportsBothPoints) {
    exec_child c = run_capture({"--path", data, "--resolution", "320x240", "--static-spawn-audit", "STREAML4RA"}, false);
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(tail_from(c.out, "\nMILESTONE: 80"), k_m80) << c.out;
    // Right after the spawn choice; the run never reaches the AI.
    EXPECT_NE(c.out.find("car: 20 meshes, spawn (60.0,206.7) heading 0.00\n\nMILESTONE: 80"), std::string::npos);
    // A seed given with --pose-seed starts the search there.
    c = run_capture({"--path", data, "--resolution", "320x240", "--pose-seed", "60", "206", "--static-spawn-audit",
                     "STREAML4RA"},
                    false);
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.out.find("\ncity pose: seeding the safe-road selector at the given seed (60.0, 206.0)\n"),
              std::string::npos)
        << c.out;
    EXPECT_NE(c.out.find("\ndense build-up centre   (60.0, 206.0)\n"), std::string::npos) << c.out;
}

// The surface stack at the static spawn: the profile lines, then nine
// points; away from every mesh each point has no triangle and no nearest.
TEST_F(Program, SurfaceStackAroundAPoint) {
    exec_child c = run_capture(
        {"--path", data, "--resolution", "320x240", "--surface-stack", "STREAML4RA", "274.5", "-4"}, false);
    EXPECT_EQ(c.status, 0) << c.err;
    std::string m81 = tail_from(c.out, "\nMILESTONE: 81");
    EXPECT_EQ(m81.rfind("\nMILESTONE: 81  surface-stack  track=STREAML4RA at (274.500, -4.000)\n"
                        "static spawn (M80)  (274.500, -4.075, 5.459)\n"
                        "car profile HUMMER     wheelR/ride 0.400  body z [-0.400 .. 1.830]\n"
                        "  chassis bottom = spawnZ + ride + body_z0 = 5.459\n"
                        "  chassis top    = spawnZ + ride + body_z1 = 7.689\n"
                        "  tyre contact   = spawnZ                  = 5.459\n"
                        "\n-- (272.500, -6.000)    2 covering triangle(s)\n"
                        "         Z category asset name                       mesh     tri  normal                 "
                        "source mesh bounds\n"
                        "   -12.050 TERRAIN  PAN_GROUND_SHEET                   93      11  ( 0.00  0.00  1.00)    "
                        "[-500 1500][-800 1200][-12.1 -12.1]\n"
                        "     5.390 ROAD     TRN_RDP_AVENUE_0_1                  6      30  (-0.02 -0.01  1.00)    "
                        "[208 392][-8 8][4.1 7.9]\n"
                        "   world_ground_z(ref=spawnZ 5.459) = 5.390\n"
                        "   nearest ROAD    = 5.390  (-0.069 vs spawnZ)\n"
                        "   nearest TERRAIN = -12.050  (-17.509 vs spawnZ)\n",
                        0),
              0u)
        << m81;
    EXPECT_NE(m81.find("\n-- (274.500, -4.000)  [CENTRE]  4 covering triangle(s)\n"), std::string::npos) << m81;

    c = run_capture({"--path", data, "--resolution", "320x240", "--surface-stack", "STREAML4RA", "9000", "9000"},
                    false);
    EXPECT_EQ(c.status, 0) << c.err;
    m81 = tail_from(c.out, "\n-- ");
    std::string want;
    for (int j = -2; j <= 2; j += 2)
        for (int i = -2; i <= 2; i += 2) {
            char line[160];
            snprintf(line, sizeof line, "\n-- (%.3f, %.3f)  %s  0 covering triangle(s)\n", 9000.0 + i, 9000.0 + j,
                     i == 0 && j == 0 ? "[CENTRE]" : "");
            want += line;
            want += "   world_ground_z(ref=spawnZ 5.459) = 5.459\n   nearest ROAD    = none\n"
                    "   nearest TERRAIN = none\n";
        }
    EXPECT_EQ(m81, want);
}

// A static shot stands the car on the static spawn pose, the camera fixed
// behind it along its heading (4 m back, 2 m up), or at --shot-yaw and
// --shot-pitch; --cam-at moves the capture with its line. The picture is the
// city, not one colour.
TEST_F(Program, StaticShotsStandAtTheStaticSpawn) {
    struct {
        std::vector<std::string> extra;
        std::string line;
    } cases[] = {
        {{}, "\nstatic: track=STREAML4RA pass=full car=(274.500, -4.075, 5.459) cam=(270.505, -4.275, 7.459) "
             "heading=0.0500 frames=8 "},
        {{"--shot-yaw", "90"}, "\nstatic: track=STREAML4RA pass=full car=(274.500, -4.075, 5.459) cam=(274.500, "
                               "-8.075, 7.459) heading=0.0500 frames=8 "},
        {{"--shot-yaw", "0", "--shot-pitch", "30"},
         "\nstatic: track=STREAML4RA pass=full car=(274.500, -4.075, 5.459) cam=(271.036, -4.075, 9.459) "
         "heading=0.0500 frames=8 "},
        {{"--cam-at", "300", "0"}, "\nstatic: track=STREAML4RA pass=full car=(300.000, 0.000, "},
    };
    int k = 0;
    for (const auto& c : cases) {
        std::string png = tmp + "/static" + std::to_string(k++) + ".png";
        std::vector<std::string> args = {"--path", data, "--resolution", "320x240"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.insert(args.end(), {"--shot-static", png});
        exec_child r = run_capture(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        bool cam_at = !c.extra.empty() && c.extra[0] == "--cam-at";
        EXPECT_EQ(r.out.find("\ncam-at: static capture moved to (300.000, 0.000, ") != std::string::npos, cam_at)
            << r.out;
        EXPECT_EQ(run_cmd("pngcheck -q '" + png + "'"), 0) << png;
        EXPECT_GT(png_colours(png), 1) << png;
    }
}

}  // namespace

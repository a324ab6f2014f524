// The start-up's probes of the loaded world over small in-memory worlds
// (rail band bins and band edges, the wall probe's faces and occupancy, the
// cover probe's rows), and on the sample city in a run that goes on to its
// capture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/main_audit_grid.h"
#include "driver/main_audit_probes.h"
#include "fx_city.h"
#include "fx_meshes.h"
#include "fx_registry.h"
#include "main_program_env.h"
#include "world/world.h"

namespace {

struct World {
    scene sc = {};
    float* bounds = nullptr;
    ~World() {
        free(bounds);
        kz_free_scene(&sc);
    }
    scene_mesh* flat(float x0, float y0, float x1, float y1, float z, int32_t category, const char* name = "FLAT") {
        const float v[12] = {x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z};
        const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        return fx_mesh_add(&sc, v, 4, idx, 6, name, 0, category);
    }
    // A vertical face from (ax, ay) to (bx, by) between z0 and z1.
    scene_mesh* face(float ax, float ay, float bx, float by, float z0, float z1, int32_t category,
                     const char* name = "FACE") {
        const float v[12] = {ax, ay, z0, bx, by, z0, bx, by, z1, ax, ay, z1};
        const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        return fx_mesh_add(&sc, v, 4, idx, 6, name, 5, category);
    }
    void finish() {
        free(bounds);
        bounds = world_mesh_bounds_build(&sc);
        ASSERT_NE(bounds, nullptr);
    }
};

// Spans fall into the first bin whose top exceeds them; the band holds 0.75
// to 2.5 inclusive; flat and slanted faces are no faces; road and terrain
// apart.
TEST(RailBand, BinsAndBandEdges) {
    World w;
    const struct {
        float span;
        int32_t category;
    } faces[] = {{0.3f, MESH_ROAD}, {0.75f, MESH_ROAD}, {2.5f, MESH_ROAD}, {2.51f, MESH_ROAD},
                 {12.0f, MESH_ROAD}, {0.74f, MESH_TERRAIN}, {1.25f, MESH_TERRAIN}};
    for (const auto& f : faces) ASSERT_NE(w.face(0, 0, 4, 0, 0.0f, f.span, f.category), nullptr);
    ASSERT_NE(w.flat(0, 0, 5, 5, 1.0f, MESH_ROAD), nullptr);
    const float slant[9] = {0, 0, 0, 1, 0, 0.5f, 0, 1, 0.5f};  // |nz| / |n| well above 0.3
    const uint16_t idx[3] = {0, 1, 2};
    ASSERT_NE(fx_mesh_add(&w.sc, slant, 3, idx, 3, "SLANT", 0, MESH_ROAD), nullptr);
    ASSERT_NE(w.face(0, 0, 4, 0, 0.0f, 1.0f, MESH_SCENERY), nullptr);  // not road or terrain
    rail_band rb;
    rb_survey(&w.sc, &rb);
    // Two triangles per face.
    const int64_t road[RB_BINS] = {2, 2, 0, 0, 4, 0, 0, 2}, road_in[RB_BINS] = {0, 2, 0, 0, 2, 0, 0, 0};
    const int64_t terrain[RB_BINS] = {0, 2, 2, 0, 0, 0, 0, 0}, terrain_in[RB_BINS] = {0, 0, 2, 0, 0, 0, 0, 0};
    for (int b = 0; b < RB_BINS; b++) {
        EXPECT_EQ(rb.faces[0][b], road[b]) << b;
        EXPECT_EQ(rb.in_band[0][b], road_in[b]) << b;
        EXPECT_EQ(rb.faces[1][b], terrain[b]) << b;
        EXPECT_EQ(rb.in_band[1][b], terrain_in[b]) << b;
    }
    EXPECT_FLOAT_EQ(rb.kept_min[0], 0.75f);
    EXPECT_FLOAT_EQ(rb.kept_max[0], 2.5f);
    EXPECT_FLOAT_EQ(rb.kept_min[1], 1.25f);
    testing::internal::CaptureStdout();
    rb_print(&rb, "STREAMX");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nMILESTONE: 119  rail-band survey  track=STREAMX  (band 0.75 .. 2.50 m)\n"
              "  source                    <0.5      0.5-1      1-1.5      1.5-2        2-3        3-5       5-10       "
              ">=10   (near-vertical face Z span)\n"
              "  ROAD     faces               2          2          0          0          4          0          0      "
              "    2\n"
              "           in band             0          2          0          0          2          0          0      "
              "    0   kept Zspan 0.750 .. 2.500\n"
              "  TERRAIN  faces               0          2          2          0          0          0          0      "
              "    0\n"
              "           in band             0          0          2          0          0          0          0      "
              "    0   kept Zspan 1.250 .. 1.250\n"
              "\n");
}

// One named mesh: its nearest triangle, a wall face at the car's height
// within 1.3 m or beyond, the nearest wall face at any height, the share of
// its box its triangles cover, and whether the point is inside the box.
TEST(WallProbe, FacesEnvelopeAndOccupancy) {
    World w;
    ASSERT_NE(w.face(0, 0, 10, 0, 0.0f, 1.0f, MESH_SCENERY, "XB_WALL"), nullptr);  // a low kerb
    ASSERT_NE(w.face(0, 4, 10, 4, 3.0f, 6.0f, MESH_SCENERY, "XB_WALL"), nullptr);  // high up
    ASSERT_NE(w.flat(0, 0, 10, 4, 0.0f, MESH_SCENERY, "XB_WALL"), nullptr);
    ASSERT_NE(w.flat(0, 0, 1, 1, 0.0f, MESH_SCENERY, "XB_WALL_2"), nullptr);  // another name
    const wp_car car = {0.4f, -0.4f, 1.8f};
    // The walls and the floor are separate meshes of one name: each prints
    // its own block. Distances are to the triangles' edges, also for a point
    // above a triangle.
    testing::internal::CaptureStdout();
    wp_probe(&w.sc, "XB_WALL", 5, 1, 1, 0.0f, &car, "STREAMX");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "\nM112 wall-probe  mesh \"XB_WALL\"  at (5.000, 1.000)  track=STREAMX\n"
              "  mesh 0  class WALL  cat OTHER  verts 4  tris 2  texkey 00000000\n"
              "  AABB XY[0.0 10.0][0.0 0.0] Z[0.0 1.0]  = 10.0 x 0.0 x 1.0 m\n"
              "  nearest triangle       1.000 m  tri 0  nz +0.000  triZ[0.00 1.00]\n"
              "  car envelope Z[0.000 2.200] (contact 0.000 + ride 0.400 + body)\n"
              "  nearest wall face AT CAR HEIGHT  1.000 m  tri 0  triZ[0.00 1.00]  -> REAL CONTACT (within r=1.3)\n"
              "  nearest WALL face      1.000 m  tri 0  triZ[0.00 1.00]  (|nz| < 0.30)\n"
              "  AABB footprint occupancy 0.0% (0 of 4096 sample cells contain projected geometry)\n"
              "  probe point is outside the stored rect (r=0 test)\n"
              "  mesh 1  class WALL  cat OTHER  verts 4  tris 2  texkey 00000000\n"
              "  AABB XY[0.0 10.0][4.0 4.0] Z[3.0 6.0]  = 10.0 x 0.0 x 3.0 m\n"
              "  nearest triangle       3.000 m  tri 0  nz +0.000  triZ[3.00 6.00]\n"
              "  car envelope Z[0.000 2.200] (contact 0.000 + ride 0.400 + body)\n"
              "  nearest wall face AT CAR HEIGHT  none -- the rect here is a FALSE POSITIVE\n"
              "  nearest WALL face      3.000 m  tri 0  triZ[3.00 6.00]  (|nz| < 0.30)\n"
              "  AABB footprint occupancy 0.0% (0 of 4096 sample cells contain projected geometry)\n"
              "  probe point is outside the stored rect (r=0 test)\n"
              "  mesh 2  class -  cat OTHER  verts 4  tris 2  texkey 00000000\n"
              "  AABB XY[0.0 10.0][0.0 4.0] Z[0.0 0.0]  = 10.0 x 4.0 x 0.0 m\n"
              "  nearest triangle       0.928 m  tri 0  nz +1.000  triZ[0.00 0.00]\n"
              "  car envelope Z[0.000 2.200] (contact 0.000 + ride 0.400 + body)\n"
              "  nearest wall face AT CAR HEIGHT  none -- the rect here is a FALSE POSITIVE\n"
              "  nearest WALL face      none in this mesh\n"
              "  AABB footprint occupancy 100.0% (4096 of 4096 sample cells contain projected geometry)\n"
              "  probe point is inside the stored rect (r=0 test)\n"
              "\n");
    // Without a contact height there is no envelope; a name matching nothing
    // prints the title alone.
    testing::internal::CaptureStdout();
    wp_probe(&w.sc, "XB_WALL_2", 0.5f, 2, 0, 0.0f, &car, "STREAMX");
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("car envelope"), std::string::npos) << out;
    EXPECT_NE(out.find("  nearest triangle       1.000 m  tri 1  nz +1.000  triZ[0.00 0.00]\n"), std::string::npos)
        << out;
    testing::internal::CaptureStdout();
    wp_probe(&w.sc, "XB_WAL", 0, 0, 1, 0.0f, &car, "STREAMX");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nM112 wall-probe  mesh \"XB_WAL\"  at (0.000, 0.000)  track=STREAMX\n\n");
}

// Every mesh of any category whose box holds the point and one of whose
// triangles covers it, with the first covering triangle's height.
TEST(CoverProbe, CoveringMeshesWithTheirHeights) {
    World w;
    ASSERT_NE(w.flat(0, 0, 10, 10, 2.0f, MESH_ROAD, "TRN_ROAD"), nullptr);
    ASSERT_NE(w.flat(0, 0, 10, 10, -12.0f, MESH_TERRAIN, ""), nullptr);
    ASSERT_NE(w.flat(0, 0, 10, 10, 9.0f, MESH_SCENERY, "XB_ROOF"), nullptr);
    ASSERT_NE(w.face(0, 5, 10, 5, 0.0f, 3.0f, MESH_SCENERY, "XB_FACE"), nullptr);  // box holds it, covers nothing
    ASSERT_NE(w.flat(20, 20, 30, 30, 0.0f, MESH_ROAD, "FAR"), nullptr);
    w.sc.items[0].texture_key = 0xDEADBEEF;
    w.finish();
    testing::internal::CaptureStdout();
    cover_probe(&w.sc, w.bounds, 5, 5, "STREAMX");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nM110 cover-probe at (5.000, 5.000)  track=STREAMX\n"
              "  asset name                     cat      class        texkey         z world XY / Z bounds               \n"
              "  TRN_ROAD                       ROAD     -          deadbeef     2.000 [0 10][0 10][2.0 2.0]             \n"
              "  (unnamed)                      TERRAIN  -          00000000   -12.000 [0 10][0 10][-12.0 -12.0]         \n"
              "  XB_ROOF                        OTHER    -          00000000     9.000 [0 10][0 10][9.0 9.0]             \n"
              "  total covering meshes: 3   world_ground_z(ref -12.087) = -12.000\n"
              "\n");
}

// The audit's framing of the marker leaf: the records of the event with
// their directions from the 8 bytes in front, none for another event, a
// record cut short left out, and the armed race's gates.
TEST(GridAudit, MarkersOfOneEventAndTheGates) {
    fx_bytes file;
    fx_markers(&file, {{0x8E55C895u, 0, 10, 20, 1.5f, 16384, 4000},
                       {0x8E55C895u, 1, 30, 40, 2.5f, 0, 4001},
                       {0x8E55C895u, 2, 50, 60, 3.5f, 32768, 4000}},
               12);
    ga_slot slots[8];
    // The last record lost 12 bytes, more than the 8 the audit's framing
    // leaves after it: only the first of the event is whole.
    ASSERT_EQ(ga_read_markers(file.data(), (int32_t)file.size(), 4000, slots, 8), 1);
    EXPECT_FLOAT_EQ(slots[0].x, 10.0f);
    EXPECT_FLOAT_EQ(slots[0].y, 20.0f);
    EXPECT_FLOAT_EQ(slots[0].z, 1.5f);
    EXPECT_NEAR(slots[0].dir[0], 0.0f, 1e-6f);
    EXPECT_NEAR(slots[0].dir[1], 1.0f, 1e-6f);
    fx_bytes whole;
    fx_markers(&whole, {{0x8E55C895u, 0, 10, 20, 1.5f, 16384, 4000}, {0x8E55C895u, 2, 50, 60, 3.5f, 32768, 4000}});
    ASSERT_EQ(ga_read_markers(whole.data(), (int32_t)whole.size(), 4000, slots, 8), 2);
    EXPECT_NEAR(slots[1].dir[0], -1.0f, 1e-6f);
    EXPECT_EQ(ga_read_markers(whole.data(), (int32_t)whole.size(), 4002, slots, 8), 0);
    EXPECT_EQ(ga_read_markers(whole.data(), 7, 4000, slots, 8), 0);

    World w;
    ASSERT_NE(w.flat(0, 0, 100, 100, 1.5f, MESH_ROAD), nullptr);
    w.finish();
    race_record race = {};
    testing::internal::CaptureStdout();
    grid_audit(&w.sc, whole.data(), (int32_t)whole.size(), 4002, "M.bin", &race);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nMILESTONE: 118  start-grid audit  event 4002  M.bin\n"
              "  0 slots for event 4002\n"
              "  (no race armed: run with --event 4002 to see its gates)\n\n");
    race.armed = 1;
    race.gate_count = 1;
    race.gates[0] = {5, 5, 0, 1, 22, -1};
    testing::internal::CaptureStdout();
    grid_audit(&w.sc, nullptr, 0, 4000, "M.bin", &race);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nMILESTONE: 118  start-grid audit  event 4000  M.bin\n"
              "  cannot read the marker file\n"
              "  armed race gates (1):\n"
              "    gate 0  (     5.000      5.000) dir(+0.0000 +1.0000) hdg +1.5708 half 22.0  support ROAD    z     "
              "1.500\n\n");
}

// ---------------------------------------------------------------------------
// On the sample city the probes print after the AI and before the rims, and
// the run goes on to its capture.

struct Program : program_env {};

TEST_F(Program, ProbesPrintAndTheRunGoesOn) {
    std::string data = tmp + "/data";
    ASSERT_TRUE(fx_sample_data_write(data));
    std::string png = tmp + "/probe.png";
    exec_child c = run_capture({"--path", data, "--resolution", "320x240", "--frames", "2", "--rail-band",
                                "--grid-audit", "4001", "--wall-probe", "XO_PLANTER_HEDGE", "230", "40", "+5",
                                "--cover-probe", "274.5", "-4", "--shot", png});
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.err, "");
    size_t ai = c.out.find("\nAI: 4 slow traffic, 2 roaming racers"), rail = c.out.find("\nMILESTONE: 119  rail-band"),
           wall = c.out.find("\nM112 wall-probe  mesh \"XO_PLANTER_HEDGE\"  at (230.000, 40.000)  track=STREAML4RA\n"
                             "  mesh 104  class PROP  cat OTHER  verts 12  tris 6  texkey 6ffcd374\n"
                             "  AABB XY[228.5 231.5][30.0 50.0] Z[5.0 6.5]  = 3.0 x 20.0 x 1.4 m\n"),
           cover = c.out.find("\nM110 cover-probe at (274.500, -4.000)  track=STREAML4RA\n"),
           batches = c.out.find("\nworld batched: "), wrote = c.out.find("\nwrote " + png);
    EXPECT_LT(ai, rail) << c.out;
    size_t grid = c.out.find("\nMILESTONE: 118  start-grid audit  event 4001  " + data +
                             "/TRACKS/ROUTESL4RA/TrackPosMarkersAll.bin\n"
                             "  slot 0   XY(   997.000     12.000)  rec+24     8.150  support ROAD    z     8.150  "
                             "dir(+0.0000 +1.0000) hdg +1.5708\n");
    EXPECT_LT(rail, grid) << c.out;
    EXPECT_LT(grid, wall) << c.out;
    EXPECT_NE(c.out.find("\n  4 slots for event 4001\n  (no race armed: run with --event 4001 to see its gates)\n"),
              std::string::npos);
    EXPECT_LT(wall, cover) << c.out;
    EXPECT_LT(cover, batches) << c.out;
    EXPECT_NE(wrote, std::string::npos) << c.out;
    EXPECT_NE(c.out.find("  car envelope Z[5.000 7.230] (contact 5.000 + ride 0.400 + body)\n"), std::string::npos);
    EXPECT_NE(c.out.find("  TRN_RDP_AVENUE_0_1             ROAD     TERRAIN    ace4a8f2     5.450 [208 392][-8 8][4.1 7.9]          \n"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("  total covering meshes: "), std::string::npos);
}

}  // namespace

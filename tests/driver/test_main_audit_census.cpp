// The start-up censuses over small in-memory worlds (face spans of the
// collision meshes, bad coordinates, footprint groups to the centimetre,
// unresolved textures, resolution per class), and on the sample city in a
// run that goes on to its capture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/main_audit_census.h"
#include "fx_meshes.h"
#include "fx_registry.h"
#include "main_program_env.h"
#include "world/world.h"

namespace {

// A scene built mesh by mesh and freed with the object. Meshes are numbered in the order they are
// added, and the tests rely on those numbers for wall lists, bounds and handles.
struct World {
    scene sc = {};
    ~World() { kz_free_scene(&sc); }
    // A level rectangle of two triangles. The four corners are stored as x, y, z in turn, so
    // component 7 is the y of the third corner.
    scene_mesh* flat(float x0, float y0, float x1, float y1, float z, const char* name = "FLAT", int cls = 0) {
        const float v[12] = {x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z};
        const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        return fx_mesh_add(&sc, v, 4, idx, 6, name, (uint8_t)cls, MESH_SCENERY);
    }
    // An upright rectangle 4 m wide in the plane y = 0. Both triangles reach from 0 to span, so
    // one such mesh adds two faces to the same bin.
    scene_mesh* face(float span, const char* name = "FACE") {
        const float v[12] = {0, 0, 0, 4, 0, 0, 4, 0, span, 0, 0, span};
        const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        return fx_mesh_add(&sc, v, 4, idx, 6, name, 5, MESH_SCENERY);
    }
};

// Runs f once and returns what it printed to stdout; stderr is not captured.
template <class F>
std::string out_of(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// Each obstacle's mesh counts (twice when named twice), out-of-range
// indices are skipped, flat faces are no faces; without faces every bin
// shows 0.
TEST(FaceCensus, BinsOverTheObstacleMeshes) {
    World w;
    ASSERT_NE(w.face(1.0f), nullptr);
    ASSERT_NE(w.face(0.05f), nullptr);
    ASSERT_NE(w.flat(0, 0, 1, 1, 0), nullptr);
    // Mesh 0 is named twice, then 1 and 2; 7 and -1 are no meshes. That leaves 4 meshes with 2 + 2
    // + 2 + 0 = 6 faces.
    const int32_t walls[] = {0, 0, 1, 2, 7, -1};
    std::string out = out_of([&] { face_census(&w.sc, walls, 6, "STREAMX"); });
    // The 0.05 m faces land in the bin that starts at 0.05, so a bin includes its lower bound.
    // Shares are of the 6 faces: 2 give 33.33 %, and the 4 faces of 1 m give 66.67 %.
    EXPECT_EQ(out,
              "FACE CENSUS STREAMX: 4 collision meshes, 6 near-vertical faces\n"
              "FACE   span   0.00 -   0.05 m :        0  ( 0.00%, cumulative  0.00%)\n"
              "FACE   span   0.05 -   0.10 m :        2  (33.33%, cumulative 33.33%)\n"
              "FACE   span   0.10 -   0.20 m :        0  ( 0.00%, cumulative 33.33%)\n"
              "FACE   span   0.20 -   0.30 m :        0  ( 0.00%, cumulative 33.33%)\n"
              "FACE   span   0.30 -   0.50 m :        0  ( 0.00%, cumulative 33.33%)\n"
              "FACE   span   0.50 -   0.75 m :        0  ( 0.00%, cumulative 33.33%)\n"
              "FACE   span   0.75 -   0.90 m :        0  ( 0.00%, cumulative 33.33%)\n"
              "FACE   span   0.90 -   1.20 m :        4  (66.67%, cumulative 100.00%)\n"
              "FACE   span   1.20 -   2.00 m :        0  ( 0.00%, cumulative 100.00%)\n"
              "FACE   span   2.00 -   4.00 m :        0  ( 0.00%, cumulative 100.00%)\n"
              "FACE   span   4.00 -   8.00 m :        0  ( 0.00%, cumulative 100.00%)\n"
              "FACE   span   8.00 -  99.99 m :        0  ( 0.00%, cumulative 100.00%)\n");
    // Passes just the entry for mesh 2, the flat one. With no faces the total is 0, and the
    // percentages must still print as 0.00.
    out = out_of([&] { face_census(&w.sc, walls + 3, 1, "STREAMX"); });
    // rfind with position 0 matches at the start of the text only, so the header has to be the
    // first thing printed.
    EXPECT_EQ(out.rfind("FACE CENSUS STREAMX: 1 collision meshes, 0 near-vertical faces\n", 0), 0u) << out;
    EXPECT_NE(out.find("FACE   span   8.00 -  99.99 m :        0  ( 0.00%, cumulative  0.00%)\n"), std::string::npos);
}

// NaN and magnitudes from 60000 on are bad; 59999.9 is not; a mesh counts
// once however many of its components are bad.
TEST(NanSweep, BadComponentsAndMeshes) {
    const struct {
        float x, y, z;
        bool bad;
    } cases[] = {{60000.0f, 0, 0, true}, {59999.9f, 0, 0, false}, {0, -60000.0f, 0, true},
                 {0, 0, NAN, true},       {2e8f, 0, 0, true},      {-59999.9f, 0, INFINITY, true}};
    // The limit applies to the magnitude, so -60000 is bad as well. One bad component is enough
    // for the row.
    for (const auto& c : cases) EXPECT_EQ(nan_sweep_bad(c.x) || nan_sweep_bad(c.y) || nan_sweep_bad(c.z), c.bad);
    World w;
    ASSERT_NE(w.flat(0, 0, 1, 1, 0), nullptr);
    scene_mesh* m = w.flat(0, 0, 1, 1, 0);
    ASSERT_NE(m, nullptr);
    // Three bad components in one mesh: x and y of the first corner and y of the third. The report
    // must say 3 components but 1 mesh.
    m->vertices[0] = NAN, m->vertices[1] = 60000.0f, m->vertices[7] = 2e8f;
    m = w.flat(0, 0, 1, 1, 0);
    // Just under the limit, so this mesh adds to the total of 3 and to nothing else.
    m->vertices[0] = 59999.9f;
    EXPECT_EQ(out_of([&] { nan_sweep(&w.sc, "STREAMX"); }),
              "NAN SWEEP STREAMX: 3 non-finite/out-of-range vertex components across 1 meshes (of 3) (FOUND)\n");
    // A second world, because the closing word changes with the result: FOUND above, clean when
    // the count is 0.
    World clean;
    ASSERT_NE(clean.flat(0, 0, 1, 1, 0), nullptr);
    EXPECT_EQ(out_of([&] { nan_sweep(&clean.sc, "STREAMX"); }),
              "NAN SWEEP STREAMX: 0 non-finite/out-of-range vertex components across 0 meshes (of 1) (clean)\n");
}

// Footprints to the centimetre: bounds 0.3 cm apart share a group, bounds
// across a centimetre do not; only strictly decreasing groups print; a
// group apart in height by more than 0.5 m is offset; eight members at most.
TEST(LodCensus, FootprintGroups) {
    World w;
    std::vector<float> bounds;
    // Adds a mesh of tris identical triangles, each with vertices of its own, so the triangle
    // count can vary while the footprint stays put. The bounds go into a parallel array of four
    // floats per mesh, which the census indexes by mesh number; a mesh added without them would
    // shift all later ones.
    auto add = [&](float x0, float x1, int tris, float z, const char* name) {
        std::vector<float> v;
        std::vector<uint16_t> idx;
        for (int t = 0; t < tris; t++) {
            v.insert(v.end(), {x0, 0, z, x1, 0, z, x1, 1, z});
            idx.insert(idx.end(), {(uint16_t)(3 * t), (uint16_t)(3 * t + 1), (uint16_t)(3 * t + 2)});
        }
        ASSERT_NE(fx_mesh_add(&w.sc, v.data(), tris * 3, idx.data(), tris * 3, name, 0, MESH_SCENERY), nullptr);
        bounds.insert(bounds.end(), {x0, 0, x1, 1});
    };
    // Bounds are rounded, not cut off: 19.996 becomes 20.00 and joins A0 and A1, where truncation
    // would give 19.99. The heights 0.00 and 0.20 differ by less than 0.5 m, so the group is not
    // offset.
    add(10.001f, 20.0f, 3, 0.0f, "A0");  // one group: 10.00 .. 20.00
    add(10.003f, 20.004f, 2, 0.2f, "A1");
    add(10.0f, 19.996f, 1, 0.0f, "A2");
    add(30.0f, 40.0f, 2, 0.0f, "B0");    // equal counts: not decreasing
    add(30.0f, 40.0f, 2, 0.0f, "B1");
    add(50.0f, 60.0f, 2, 0.0f, "C0");    // decreasing, offset in height
    add(50.0f, 60.0f, 1, 3.0f, "C1");
    add(10.0f, 20.006f, 1, 0.0f, "D0");  // 20.01: a group of its own
    // Ten meshes with one footprint, of which the group keeps eight. Their triangle counts are
    // equal, so the group is not printed but does count in the summary.
    for (int k = 0; k < 10; k++) add(70.0f, 80.0f, 1, 0.0f, "E");
    std::string out = out_of([&] { lod_census(&w.sc, bounds.data(), "STREAMX"); });
    // The summary adds up as follows. 3 + 2 + 2 + 1 + 10 = 18 meshes in the footprints A to E.
    // Groups with several members hold 3 + 2 + 2 + 8 = 15, with E cut to eight. Decreasing groups
    // hold A and C, 3 + 2 = 5. The two C meshes are offset, which leaves 13 coincident.
    EXPECT_EQ(out,
              "LOD group xy[    10.00      0.00     20.00      1.00] n=3  tris 3 2 1  zlo 0.00 0.20 0.00  names A0 A1 A2\n"
              "LOD group xy[    50.00      0.00     60.00      1.00] n=2  tris 2 1  zlo 0.00 3.00  names C0 C1\n"
              "LOD census STREAMX: 18 meshes, 5 distinct XY footprints, 15 meshes in multi-member groups, 5 of those "
              "in strictly-decreasing-triangle groups, 2 vertically offset, 13 coincident in Z\n");
}

// No key, a key bound but not resolved, a key never bound (six lines at
// most); per class, class bytes above 7 counted as class 0.
TEST(TextureAudits, UnresolvedKeysAndClasses) {
    World w;
    std::vector<uint32_t> handles;
    // Handles run parallel to the meshes, one pushed per mesh added; handle 0 stands for a texture
    // that was not resolved.
    auto add = [&](uint32_t key, uint32_t handle, int cls, const char* name) {
        scene_mesh* m = w.flat(0, 0, 1, 1, 0, name, cls);
        ASSERT_NE(m, nullptr);
        m->texture_key = key;
        handles.push_back(handle);
    };
    add(0, 0, 2, "NOKEY");
    add(0x11, 5, 2, "OK");
    add(0x22, 0, 3, "BOUND_NOT_RESOLVED");
    // Seven keys that are missing from the bound list, one more than the number of lines printed.
    // Class 9 is above the highest class, so these meshes count as class 0.
    for (int k = 0; k < 7; k++) add(0x1000u + k, 0, 9, ("MISS" + std::to_string(k)).c_str());
    // 0x22 is bound although its mesh has handle 0, which is the lookup case. 0x33 belongs to no
    // mesh and must not affect the counts.
    const uint32_t keys[] = {0x11, 0x22, 0x33};
    std::string out = out_of([&] { tex_audit(&w.sc, handles.data(), keys, 3); });
    std::string want;
    // Only six of the seven misses get a line, while the summary below still counts all seven. The
    // "cat 2" in the line is not the class byte, which is 9 here.
    for (int k = 0; k < 6; k++) {
        char line[128];
        snprintf(line, sizeof line, "TEXMISS mesh %-30s cat 2 key %08x  not in the bound map\n",
                 ("MISS" + std::to_string(k)).c_str(), 0x1000u + k);
        want += line;
    }
    want += "TEXMISS summary: 1 meshes carry no key at all, 1 unresolved but key IS bound (lookup bug), 7 unresolved "
            "and key never bound\n";
    EXPECT_EQ(out, want);
    out = out_of([&] { map_audit(&w.sc, handles.data()); });
    // The rows cover classes 1 to 7. The seven misses fall into class 0, which has no row, so
    // their unresolved keys appear nowhere in this table.
    EXPECT_EQ(out,
              "MAP texture resolution (source meshes):\n"
              "  TERRAIN   keyed=    0 unresolved=    0 no-key=    0\n"
              "  BUILDING  keyed=    1 unresolved=    0 no-key=    1\n"
              "  PROP      keyed=    1 unresolved=    1 no-key=    0\n"
              "  TREE      keyed=    0 unresolved=    0 no-key=    0\n"
              "  WALL      keyed=    0 unresolved=    0 no-key=    0\n"
              "  STRUCT    keyed=    0 unresolved=    0 no-key=    0\n"
              "  OTHER     keyed=    0 unresolved=    0 no-key=    0\n");
    // Without handles every keyed mesh is unresolved.
    out = out_of([&] { tex_audit(&w.sc, nullptr, nullptr, 0); });
    // With no handles and no bound keys, the two keyed meshes that were OK or bound before join
    // the seven misses: 2 + 7 = 9. The mesh without a key is still counted apart.
    EXPECT_NE(out.find("TEXMISS summary: 1 meshes carry no key at all, 0 unresolved but key IS bound (lookup bug), 9 "
                       "unresolved and key never bound\n"),
              std::string::npos)
        << out;
}

// ---------------------------------------------------------------------------
// On the sample city: the face census after the obstacles, the other four
// after the world's textures, the run going on to its capture, whose report
// has the distance bands only with --map-audit.

struct Program : program_env {};

TEST_F(Program, CensusesPrintAndTheRunGoesOn) {
    std::string data = tmp + "/data";
    ASSERT_TRUE(fx_sample_data_write(data));
    // The two passes differ in --map-audit alone, so the lines that come and go with it can be
    // checked both ways. Both passes write to the same picture path.
    for (bool map : {true, false}) {
        std::string png = tmp + "/census.png";
        std::vector<std::string> args = {"--path", data, "--resolution", "320x240", "--frames", "2", "--face-census",
                                         "--nan-sweep", "--lod-census", "--tex-audit"};
        if (map) args.push_back("--map-audit");
        args.insert(args.end(), {"--shot", png});
        exec_child c = run_capture(args);
        EXPECT_EQ(c.status, 0) << c.err;
        EXPECT_EQ(c.err, "");
        // The leading newline ties a match to the start of a line. The counts are literal figures
        // of the sample city and have to be updated when that city changes.
        size_t obstacles = c.out.find("\ncollision obstacles: "),
               face = c.out.find("\nFACE CENSUS STREAML4RA: 533 collision meshes, 1052 near-vertical faces\n"),
               sdl = c.out.find("\nengine audio: "), bound = c.out.find("\ntrack textures bound: "),
               nan = c.out.find("\nNAN SWEEP STREAML4RA: 0 non-finite/out-of-range vertex components across 0 "
                                "meshes (of 1034) (clean)\n"),
               lod = c.out.find("\nLOD census STREAML4RA: 1034 meshes, 1007 distinct XY footprints, 54 meshes in "
                                "multi-member groups, 54 of those in strictly-decreasing-triangle groups, 0 "
                                "vertically offset, 54 coincident in Z\n"),
               tex = c.out.find("\nTEXMISS summary: 517 meshes carry no key at all, 0 unresolved but key IS bound "
                                "(lookup bug), 0 unresolved and key never bound\n"),
               mapped = c.out.find("\nMAP texture resolution (source meshes):\n  TERRAIN   keyed=   95 unresolved=  "
                                   "  0 no-key=    0\n"),
               car = c.out.find("\ncar kits: "), band = c.out.find("\nBAND policy: "),
               wrote = c.out.find("\nwrote " + png);
        // A line that is not found gives npos, the largest size_t, so it fails the comparison in
        // which it stands on the left. Chaining the comparisons therefore checks presence as well
        // as order for the censuses.
        EXPECT_LT(obstacles, face) << c.out;
        EXPECT_LT(face, sdl) << c.out;
        EXPECT_LT(bound, nan) << c.out;
        EXPECT_LT(nan, lod) << c.out;
        EXPECT_LT(lod, tex) << c.out;
        EXPECT_LT(tex, car) << c.out;
        // Present exactly when the flag was given; the position is compared further down only in
        // that case, since npos would say nothing about order.
        EXPECT_EQ(mapped != std::string::npos, map) << c.out;
        if (map) {
            EXPECT_LT(tex, mapped) << c.out;
        }
        EXPECT_EQ(band != std::string::npos, map) << c.out;
        EXPECT_NE(c.out.find("\nTEXSOURCE key "), std::string::npos) << c.out;  // the binding's own lines
        // The match ends with the path, so whatever the program prints after it on that line is
        // left open. It shows that the run reached its capture after the censuses.
        EXPECT_NE(wrote, std::string::npos) << c.out;
    }
}

}  // namespace

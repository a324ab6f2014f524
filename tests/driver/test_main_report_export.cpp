// The scene export: the exact file of a small scene, names cut and missing,
// incomplete triangles, the empty scene, and the write failures; the sample
// city exported by the program and read back by assimp and by a strict line
// checker (tests/obj_check.py), whose mesh names and face counts must equal
// the console line and each other.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "driver/main_report_export.h"
#include "fx_chunk.h"
#include "fx_registry.h"
#include "main_exec.h"

namespace {

// Falls back to the current directory when the variable is not set, so the helper script is still
// found if the tests are started from the top of the source tree.
std::string source_dir() {
    const char* s = getenv("TARVEX_SOURCE_DIR");
    return s ? s : ".";
}

// Reads the file as raw bytes, so a comparison with the result is exact down to each newline.
std::string file_text(const std::string& path) {
    fx_bytes b = fx_read_file(path);
    return std::string(b.begin(), b.end());
}

// Owns the arrays that a scene_mesh only points to. One vertex takes five consecutive floats, so
// 15 floats are three vertices.
struct mesh_src {
    std::string name;
    std::vector<float> v;  // x, y, z, u, v per vertex
    std::vector<uint16_t> idx;
};

// Keeps the storage and the scene that points into it together: sc points into meshes, whose
// entries point into src. The object must outlive each use of sc, and a copy of it would still
// point into the vectors of the original.
struct test_scene {
    std::vector<mesh_src> src;
    std::vector<scene_mesh> meshes;
    scene sc{};
    // The list is moved into src before the body runs, and the loop takes its pointers from that
    // member, not from the parameter, whose storage is gone after the constructor.
    explicit test_scene(std::vector<mesh_src> s) : src(std::move(s)) {
        for (mesh_src& m : src) {
            scene_mesh x{};
            x.vertices = m.v.empty() ? nullptr : m.v.data();
            // The division rounds down, so the floats of a partial last vertex are not counted.
            x.vertex_count = (int32_t)(m.v.size() / 5);
            x.indices = m.idx.empty() ? nullptr : m.idx.data();
            x.index_count = (int32_t)m.idx.size();
            // snprintf cuts a long name to the field and still terminates it. The 35 characters of
            // A_NAME_LONGER_THAN_THIRTY_ONE_CHARS come out in the expected file as the first 31.
            snprintf(x.object_name, sizeof x.object_name, "%s", m.name.c_str());
            meshes.push_back(x);
        }
        // Taken only after the loop, because push_back can move the array and would leave an
        // earlier pointer dangling. With no meshes the scene gets a null pointer and a count of 0.
        sc.items = meshes.empty() ? nullptr : meshes.data();
        sc.count = sc.capacity = (int32_t)meshes.size();
    }
};

struct mode_result {
    int status;
    std::string out, err;
};

// Runs the export inside this process and returns its status with both captured streams. The
// status is stored before the captures are read, since reading them is what ends the capture.
mode_result run_mode(const scene* sc, const std::string& path, const char* track) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int st = export_scene_mode(sc, path.c_str(), track);
    mode_result r{st, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return r;
}

// name -> faces of every mesh assimp imports (a raw import, no post-processing).
struct assimp_view {
    int status = -1;
    std::vector<std::pair<std::string, int>> meshes;
};

// Runs assimp on the file and turns each mesh row of its listing into a name and face count. A row
// such as "  0 (m0_ROAD_A): [3 / 1 / 1 |" gives m0_ROAD_A and 1, the last number in the bracket;
// lines of any other shape are passed over.
assimp_view assimp_read(const std::string& path) {
    exec_child c = exec_run({"/usr/bin/assimp", "info", path, "-r", "-v"}, {}, {});
    assimp_view v;
    v.status = c.status;
    std::regex row(R"(^\s+\d+ \((.*)\): \[\d+ / \d+ / (\d+) \|)");
    std::istringstream in(c.out);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_search(l, m, row)) v.meshes.push_back({m[1].str(), std::stoi(m[2].str())});
    }
    return v;
}

struct checked {
    int status = -1;
    // Has the same form as assimp_view::meshes, so that the two readers can be compared with one
    // equality.
    std::vector<std::pair<std::string, int>> faced;  // "m<i>_<name>" -> faces, meshes with faces
    std::string totals;
    std::string err;
};

// Runs the strict checker and parses its output: one line per mesh ending in two numbers, the last
// being the faces, and one line of totals. The names come without the "m<i>_" prefix, which is
// rebuilt here from the position of the line.
checked obj_check(const std::string& path) {
    exec_child c = exec_run({"/usr/bin/python3", source_dir() + "/tests/obj_check.py", path}, {}, {});
    checked r;
    r.status = c.status;
    r.err = c.err;
    std::istringstream in(c.out);
    int i = 0;
    for (std::string l; std::getline(in, l);) {
        // The totals line is kept as text and must not reach the code below, where it would be
        // taken for a mesh and shift the numbering.
        if (l.rfind("meshes=", 0) == 0) {
            r.totals = l;
            continue;
        }
        std::istringstream f(l);
        std::vector<std::string> w;
        for (std::string t; f >> t;) w.push_back(t);
        if (w.size() < 3) continue;
        int faces = std::stoi(w.back());
        // Cuts the last two words and the two single spaces before them off the line, rather than
        // taking the first word, so a name with spaces stays whole. For "ROAD_A 3 1" that is 10 -
        // 1 - 1 - 2 = 6 characters, ROAD_A.
        std::string name = l.substr(0, l.size() - w[w.size() - 1].size() - w[w.size() - 2].size() - 2);
        if (faces > 0) r.faced.push_back({"m" + std::to_string(i) + "_" + name, faces});
        // Faceless meshes advance the number too. In the small scene m1 has no faces and is left
        // out of faced, yet the next mesh must still be m2 as in the file.
        i++;
    }
    return r;
}

// Pins the file byte by byte, then has both readers confirm that it parses to the same meshes.
TEST(SceneExport, ExactFileOfASmallScene) {
    std::string dir = fx_temp_dir("export");
    test_scene s({
        {"ROAD_A", {0, 0, 0, 0, 0, 1.5f, 0, -2.25f, 1, 0, 0, 1, 0, 0, 1}, {0, 1, 2, 2}},  // a trailing index
        {"", {}, {}},                                                                     // faceless, nameless
        {"A_NAME_LONGER_THAN_THIRTY_ONE_CHARS", {0, 0, 1, 0.5f, 0.25f, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1},
         {0, 1, 2, 0, 2, 3}},
        {"", {5, 5, 5, 0, 0, 6, 5, 5, 1, 0, 5, 6, 5, 0, 1}, {2, 1, 0}},
    });
    std::string path = dir + "/small.obj";
    mode_result r = run_mode(&s.sc, path, "STREAMXY");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // 3 + 0 + 4 + 3 vertices and 1 + 0 + 2 + 1 triangles: the fourth index of ROAD_A makes no
    // triangle, and the faceless mesh still counts as a mesh.
    EXPECT_EQ(r.out, "objdump: wrote " + path + "  (10 verts, 4 tris, 4 meshes)\n");
    // Face numbers start at 1 and run on through the whole file instead of restarting per object.
    // The third mesh follows 3 vertices, so its index 0 is written as 4; the last follows 7, so
    // its indices 2, 1, 0 become 10, 9, 8, with their order kept.
    EXPECT_EQ(file_text(path),
              "# Tarvex scene export  track=STREAMXY  meshes=4 (post-dedup, world space)\n"
              "o m0_ROAD_A\n"
              "v 0.000 0.000 0.000\nvt 0.0000 0.0000\n"
              "v 1.500 0.000 -2.250\nvt 1.0000 0.0000\n"
              "v 0.000 1.000 0.000\nvt 0.0000 1.0000\n"
              "f 1/1 2/2 3/3\n"
              "o m1_mesh\n"
              "o m2_A_NAME_LONGER_THAN_THIRTY_ONE_C\n"
              "v 0.000 0.000 1.000\nvt 0.5000 0.2500\n"
              "v 1.000 0.000 1.000\nvt 1.0000 0.0000\n"
              "v 1.000 1.000 1.000\nvt 1.0000 1.0000\n"
              "v 0.000 1.000 1.000\nvt 0.0000 1.0000\n"
              "f 4/4 5/5 6/6\nf 4/4 6/6 7/7\n"
              "o m3_mesh\n"
              "v 5.000 5.000 5.000\nvt 0.0000 0.0000\n"
              "v 6.000 5.000 5.000\nvt 1.0000 0.0000\n"
              "v 5.000 6.000 5.000\nvt 0.0000 1.0000\n"
              "f 10/10 9/9 8/8\n");
    checked c = obj_check(path);
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.totals, "meshes=4 verts=10 tris=4");
    // m1_mesh is absent because neither list holds meshes without faces; the same expectation then
    // serves for the checker and for assimp.
    std::vector<std::pair<std::string, int>> faced = {
        {"m0_ROAD_A", 1}, {"m2_A_NAME_LONGER_THAN_THIRTY_ONE_C", 2}, {"m3_mesh", 1}};
    EXPECT_EQ(c.faced, faced);
    // assimp drops the faceless mesh and reads the others as we wrote them.
    assimp_view a = assimp_read(path);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.meshes, faced);
    fx_remove_tree(dir);
}

// The numbers are printf's %.3f and %.4f text, whatever the value: signs
// of values that round to zero, halves, large and tiny magnitudes, NaN.
TEST(SceneExport, NumbersAreThoseOfPrintf) {
    // The seed is fixed so that a failure can be repeated. The expected text is built from the
    // same generated values, so it does not matter which numbers the library's distribution
    // yields.
    std::mt19937 rng(147);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> special = {0.0f, -0.0f, -0.0004f, 0.0005f, -0.0005f, 0.00049999f, 1.0005f, 2.5e-5f,
                                  123456.789f, -98765.4321f, 3.0e38f, -1.0e-38f, 0.12345f, 7.99995f,
                                  std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    mesh_src m{"NUMBERS", {}, {}};
    for (float v : special) m.v.push_back(v);
    for (int i = 0; i < 20000; i++) {
        // The exponent runs from -3 to 5, so the magnitudes go from thousandths up to a hundred
        // thousand.
        float scale = std::pow(10.0f, (float)(i % 9) - 3.0f);
        m.v.push_back(unit(rng) * scale);
    }
    while (m.v.size() % 5) m.v.push_back(0.5f);
    // The 16 special and 20000 random values are padded with four more to 20020, exactly 4004
    // vertices, so the division by five in test_scene loses none of them.
    test_scene s({m});
    std::string dir = fx_temp_dir("export"), path = dir + "/numbers.obj";
    export_totals t;
    ASSERT_EQ(export_obj(&s.sc, path.c_str(), "T", &t), 0);
    std::string want = "# Tarvex scene export  track=T  meshes=1 (post-dedup, world space)\no m0_NUMBERS\n";
    // 3.0e38 prints with 39 digits before the point; it is the only value of that size on its
    // line, which therefore fits the buffer easily.
    char line[256];
    for (size_t i = 0; i + 5 <= s.src[0].v.size(); i += 5) {
        const float* p = &s.src[0].v[i];
        // A value's place in the list decides its format: the first three of each five get three
        // decimals, the last two get four. The third special value, -0.0004, is a z and must read
        // -0.000 with its sign.
        snprintf(line, sizeof line, "v %.3f %.3f %.3f\nvt %.4f %.4f\n", p[0], p[1], p[2], p[3], p[4]);
        want += line;
    }
    std::string got = file_text(path);
    EXPECT_EQ(got.size(), want.size());
    // Compared as a bool so that a mismatch does not print both complete texts; the loop below
    // shows 80 characters around the first difference instead.
    EXPECT_TRUE(got == want);
    for (size_t at = 0; at < std::min(got.size(), want.size()); at++)
        if (got[at] != want[at]) {
            ADD_FAILURE() << "first difference near: " << want.substr(at > 40 ? at - 40 : 0, 80);
            break;
        }
    // The reported byte count must cover the whole file, header line included.
    EXPECT_EQ(t.bytes, (int64_t)want.size());
    fx_remove_tree(dir);
}

TEST(SceneExport, EmptySceneAndFailures) {
    std::string dir = fx_temp_dir("export");
    // Zero initialised: a null item pointer with a count of 0 must still produce a file holding
    // the header line alone.
    scene none{};
    std::string path = dir + "/empty.obj";
    mode_result r = run_mode(&none, path, "ALL");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "objdump: wrote " + path + "  (0 verts, 0 tris, 0 meshes)\n");
    EXPECT_EQ(file_text(path), "# Tarvex scene export  track=ALL  meshes=0 (post-dedup, world space)\n");
    EXPECT_EQ(obj_check(path).totals, "meshes=0 verts=0 tris=0");
    assimp_view a = assimp_read(path);
    EXPECT_EQ(a.status, 0);
    EXPECT_TRUE(a.meshes.empty());

    // A complete triangle, so the failures that follow can come only from the output path.
    test_scene s({{"A", {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0}, {0, 1, 2}}});
    struct row {
        std::string path, err;
    } rows[] = {
        {dir + "/no/such/folder/x.obj", "objdump: cannot write " + dir + "/no/such/folder/x.obj\n"},
        {dir, "objdump: cannot write " + dir + "\n"},  // a folder
    };
    // When the file cannot be opened, the status is 1, standard output stays empty and the message
    // names the path without a system reason.
    for (const row& w : rows) {
        mode_result f = run_mode(&s.sc, w.path, "T");
        EXPECT_EQ(f.status, 1) << w.path;
        EXPECT_EQ(f.out, "") << w.path;
        EXPECT_EQ(f.err, w.err) << w.path;
    }
    struct stat st;
    // The device exists on Linux and not on every platform, so this part runs only where it is
    // found. Here the message does carry the system's reason, unlike the failures to open above.
    if (stat("/dev/full", &st) == 0) {
        // Opens, then every write fails: the failure is reported, nothing is "wrote".
        mode_result f = run_mode(&s.sc, "/dev/full", "T");
        EXPECT_EQ(f.status, 1);
        EXPECT_EQ(f.out, "");
        EXPECT_EQ(f.err, "objdump: cannot write /dev/full: No space left on device\n");
    }
    fx_remove_tree(dir);
}

// Ignores one final newline and returns what follows the newline before it. For "a\nb\n" the end
// is 3, the search finds the newline at 1 and the result is "b"; text without a newline comes back
// whole.
std::string last_line(const std::string& s) {
    size_t end = s.size() && s.back() == '\n' ? s.size() - 1 : s.size();
    size_t at = s.rfind('\n', end ? end - 1 : 0);
    return s.substr(at == std::string::npos ? 0 : at + 1, end - (at == std::string::npos ? 0 : at + 1));
}

TEST(SceneExport, ProgramExportsTheSampleCity) {
    std::string dir = fx_temp_dir("export");
    std::string sample = dir + "/sample", empty = dir + "/empty";
    ASSERT_TRUE(fx_sample_data_write(sample));
    // An install with a TRACKS folder but no bundle in it, for the legacy run further down.
    ASSERT_EQ(fx_mkdirs(empty + "/TRACKS"), 1);
    // SDL's dummy video driver and the removed display variables let the child run on a machine
    // without a screen.
    std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy"}, unset = {"DISPLAY", "WAYLAND_DISPLAY"};

    std::string obj = dir + "/city.obj";
    exec_child r = exec_run({TARVEX_EXE, "--path", sample, "--objdump", obj}, env, unset);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    checked c = obj_check(obj);
    ASSERT_EQ(c.status, 0) << c.err;
    int meshes = 0;
    long verts = 0, tris = 0;
    // The totals come from the checker's own count of the file, not from fixed numbers. The
    // console line, the file header and assimp are then all held to them, so the sample city may
    // change without touching this test.
    ASSERT_EQ(sscanf(c.totals.c_str(), "meshes=%d verts=%ld tris=%ld", &meshes, &verts, &tris), 3);
    EXPECT_GT(meshes, 100);
    EXPECT_EQ(last_line(r.out), "objdump: wrote " + obj + "  (" + std::to_string(verts) + " verts, " +
                                    std::to_string(tris) + " tris, " + std::to_string(meshes) + " meshes)");
    // rfind with start 0 is a prefix test. No --track was given, so the header must name the
    // default track.
    EXPECT_EQ(file_text(obj).rfind("# Tarvex scene export  track=STREAML4RA  meshes=" + std::to_string(meshes) +
                                       " (post-dedup, world space)\n",
                                   0),
              0u);
    assimp_view a = assimp_read(obj);
    EXPECT_EQ(a.status, 0);
    // assimp drops faceless meshes, so it is compared with faced and not with the full mesh count.
    // The triangle sum below can still equal the total, because dropped meshes add nothing to it.
    EXPECT_EQ(a.meshes, c.faced);
    long assimp_tris = 0;
    for (const auto& m : a.meshes) assimp_tris += m.second;
    EXPECT_EQ(assimp_tris, tris);

    // A legacy world without data exports the empty scene.
    std::string none = dir + "/none.obj";
    // The missing bundle is reported on standard error but does not stop the run: the export still
    // happens and the status is 0.
    r = exec_run({TARVEX_EXE, "--path", empty, "--track", "ALL", "--collision-source", "legacy", "--objdump", none}, env, unset);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "cannot read " + empty + "/TRACKS/ALL.BUN\n");  // the loader's own line
    EXPECT_EQ(last_line(r.out), "objdump: wrote " + none + "  (0 verts, 0 tris, 0 meshes)");
    EXPECT_EQ(file_text(none), "# Tarvex scene export  track=ALL  meshes=0 (post-dedup, world space)\n");

    // An output that cannot be opened.
    std::string bad = dir + "/missing/city.obj";
    r = exec_run({TARVEX_EXE, "--path", sample, "--objdump", bad}, env, unset);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "objdump: cannot write " + bad + "\n");
    // Other lines may already have been printed before the failure, so only the success line is
    // required to be absent.
    EXPECT_EQ(r.out.find("objdump: wrote"), std::string::npos);
    fx_remove_tree(dir);
}

}  // namespace

// The instance audit: its lines and verdict over small in-memory worlds (a
// NaN and a 2e8 coordinate, no support, no meshes), and the program's run on
// the sample city, which ends before SDL starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>

#include "driver/main_audit_instance.h"
#include "fx_meshes.h"
#include "fx_registry.h"
#include "main_exec.h"

namespace {

// A world whose scene is filled by flat() and released by the destructor. Each call adds one unit
// square at height z, made of two triangles, under the given class number.
struct World {
    world w = {};
    ~World() { kz_free_scene(&w.neighborhood.scene); }
    scene_mesh* flat(float z, int cls) {
        const float v[12] = {0, 0, z, 1, 0, z, 1, 1, z, 0, 1, z};
        const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        return fx_mesh_add(&w.neighborhood.scene, v, 4, idx, 6, "FLAT", (uint8_t)cls, MESH_ROAD);
    }
};

std::string audit(const world* w, const spawn_support* s, int* status) {
    // The capture has to start before the audit prints, and each start needs its matching
    // GetCapturedStdout. The verdict goes out through status because the return value is the text.
    testing::internal::CaptureStdout();
    *status = instance_audit(w, 1400.0f, s);
    return testing::internal::GetCapturedStdout();
}

TEST(InstanceAudit, CountersClassesCoordinatesAndSupport) {
    World k;
    instance_selection* s = &k.w.neighborhood.selection;
    // From placements_seen to matched_by_name no two counters are alike, so two fields printed in
    // each other's place change the expected text.
    s->placements_seen = 9, s->placements_in_range = 8, s->meshes_placed = 7, s->placements_without_model = 1;
    s->ground_own_matrix = 2, s->ground_placed = 3, s->matched_by_key = 4, s->matched_by_later_key = 5;
    s->matched_by_name = 6, s->region_count = 3, s->regions_in_range = 2, s->home_region = 1;
    strcpy(s->home_bundle, "STREAMX");
    // Seven squares of two triangles give triangles=14. Class 2 appears twice to show counting,
    // and 9, which has no name, is counted under none together with 0; here 0 is the one missing
    // from that total.
    for (int c : {0, 1, 2, 2, 6, 7, 9}) ASSERT_NE(k.flat(0.0f, c), nullptr);
    spawn_support road = {1.5f, 2.5f, 0.25f, 0.5f, 0, 0, WSURF_ROAD};
    int status = -1;
    std::string out = audit(&k.w, &road, &status);
    EXPECT_EQ(out,
              "INSTANCE AUDIT bundle=STREAMX home=1 regions=2/3 radius=1400.0\n"
              "INSTANCE counts seen=9 in-range=8 meshes=7 missing=1 own-matrix=2 instanced-ground=3 rejected=0 "
              "triangles=14 vista=0\n"
              "INSTANCE model-links keyed=4 lod-fallback=5 unkeyed-name=6\n"
              "INSTANCE scene classes none=1 terrain=1 building=2 prop=0 tree=0 wall=0 struct=1 other=1\n"
              "INSTANCE finite-coordinate-failures=0\n"
              "INSTANCE support spawn=(1.500,2.500,0.250) reference=0.500 category=ROAD\n");
    EXPECT_EQ(status, 0);

    // A NaN and a 2e8 component fail, 1e8 itself does not; every line still
    // prints. No support prints NONE at height 0; both give status 1.
    scene_mesh* m = k.flat(0.0f, 1);
    m->vertices[0] = NAN, m->vertices[6] = 2e8f, m->vertices[11] = 1e8f;
    spawn_support terrain = road;
    terrain.kind = WSURF_TERRAIN;
    out = audit(&k.w, &terrain, &status);
    EXPECT_NE(out.find("\nINSTANCE finite-coordinate-failures=2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("category=TERRAIN\n"), std::string::npos) << out;
    EXPECT_EQ(status, 1);
    spawn_support none = road;
    // The support keeps its z of 0.25, yet the line must print 0.000, because without a surface
    // the height means nothing.
    none.kind = WSURF_NONE;
    World one;
    ASSERT_NE(one.flat(0.0f, 1), nullptr);
    out = audit(&one.w, &none, &status);
    EXPECT_NE(out.find("\nINSTANCE support spawn=(1.500,2.500,0.000) reference=0.500 category=NONE\n"),
              std::string::npos)
        << out;
    // An empty bundle name prints as a dash, so the field is not left blank.
    EXPECT_NE(out.find("INSTANCE AUDIT bundle=- "), std::string::npos) << out;
    EXPECT_EQ(status, 1);
    // A good road support does not save a world without meshes.
    World empty;
    out = audit(&empty.w, &road, &status);
    EXPECT_EQ(status, 1);
}

// The sample city: the audit's lines end standard output, before SDL (no
// display is needed), ahead of --objdump.
TEST(InstanceAudit, SampleCityEndsBeforeSdl) {
    std::string dir = fx_temp_dir("instance-audit");
    ASSERT_TRUE(fx_sample_data_write(dir));
    const char tail[] =
        "\nINSTANCE AUDIT bundle=STREAML4RA home=1 regions=3/3 radius=1400.0\n"
        "INSTANCE counts seen=447 in-range=447 meshes=520 missing=0 own-matrix=96 instanced-ground=1 rejected=0 "
        "triangles=27840 vista=2\n"
        "INSTANCE model-links keyed=129 lod-fallback=45 unkeyed-name=313\n"
        "INSTANCE scene classes none=0 terrain=95 building=33 prop=320 tree=0 wall=584 struct=0 other=2\n"
        "INSTANCE finite-coordinate-failures=0\n"
        "INSTANCE support spawn=(60.000,206.667,3.267) reference=3.267 category=ROAD\n";
    // The second pass also asks for an object dump. The output must stay the same and the file
    // must not appear, since the audit ends the program first.
    for (bool objdump : {false, true}) {
        std::vector<std::string> argv = {TARVEX_EXE, "--path", dir, "--instance-audit"};
        if (objdump) argv.insert(argv.end(), {"--objdump", dir + "/scene.obj"});
        // With x11 asked for and no display to reach, a start of SDL would fail, so a status of 0
        // shows that the run ended earlier.
        exec_child c = exec_run(argv, {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"}, {"DISPLAY", "WAYLAND_DISPLAY"});
        EXPECT_EQ(c.status, 0) << c.err;
        EXPECT_EQ(c.err, "");
        // Without this guard a short output would make the subtraction below wrap round, and
        // substr would throw instead of failing the test.
        ASSERT_GE(c.out.size(), strlen(tail));
        EXPECT_EQ(c.out.substr(c.out.size() - strlen(tail)), tail) << c.out;
        EXPECT_EQ(c.out.find("dense build-up centre"), std::string::npos);
        EXPECT_NE(access((dir + "/scene.obj").c_str(), 0), 0);
    }
    fx_remove_tree(dir);
}

}  // namespace

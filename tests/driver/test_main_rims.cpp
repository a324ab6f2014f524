// Rim styles from brand geometry and the shared rim texture pack written into
// temporary data folders; uploads go to the recording backend.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/main_debug.h"
#include "driver/main_rims.h"
#include "fx_parts.h"
#include "fx_texture.h"
#include "rhi/rhi_record.h"
#include "rhi_test_env.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// Exercises loading, fitting, swapping and inspecting wheel rims through the shared g_rims state.
// A test writes brand geometry and a texture pack into a temporary folder, calls rims_startup on
// it, then drives changes either through rims_cycle or by filling in the g_dbg request fields and
// calling rims_request. Results are read back from g_rims, from g_dbg and from captured console
// text. Startup has to run first, because the later calls work on the geometry, keys and pack it
// left in g_rims.
const uint32_t k_disc = 0x51D15C00u, k_spoke = 0x5B0CE000u;

// Both textures carry the same usage value, which decides the draw mode the loader reports: usage
// 1 ends as cut-out and usage 2 as opaque in the tests below.
fx_bytes rim_pack(uint8_t usage = 1) {
    fx_tex disc;
    disc.name = "RIM_DISC";
    disc.key = k_disc;
    disc.width = disc.height = 8;
    disc.format = KZ_TEX_FMT_DXT1;
    fx_bytes rgba = fx_test_rgba(8, 8, 0);
    disc.pixels = fx_dxt_encode(1, rgba.data(), 8, 8);
    disc.usage = usage;
    // The copy is taken after pixels and usage are set, so the spoke differs from the disc only in
    // name and key.
    fx_tex spoke = disc;
    spoke.name = "RIM_SPOKE";
    spoke.key = k_spoke;
    return fx_tpk_slotted("WHEELS", {{disc, FX_SLOT_JDLZ, nullptr}, {spoke, FX_SLOT_JDLZ, nullptr}});
}

// Owns the temporary folder and, through its destructor, the lifetime of what startup put into
// g_rims. Releasing there keeps one test's rims from leaking into the next, even when an ASSERT
// leaves the test early.
struct Library {
    std::string dir = fx_temp_dir("rims");
    ~Library() {
        rims_release(&g_rims);
        fx_remove_tree(dir);
    }
    // The loader finds a brand by file name, so the name has to match the brand's spelling in the
    // driver. A failed ASSERT here only returns from this helper; the calling test goes on.
    void brand(const char* name, const fx_bytes& geo) const {
        ASSERT_TRUE(fx_write_file(dir + "/CARS/WHEELS/GEOMETRY_" + name + ".BIN", geo));
    }
    void pack(const fx_bytes& b) const { ASSERT_TRUE(fx_write_file(dir + "/CARS/WHEELS/TEXTURES.BIN", b)); }
};

// Width of the first rim mesh along x, which is twice the rim's radius. It needs at least one
// installed mesh, since items[0] is read without a check.
float rim_extent() {
    float b[6];
    kz_mesh_bbox(g_rims.sc.items[0].vertices, g_rims.sc.items[0].vertex_count, b);
    return b[1] - b[0];
}

TEST(Rims, StartupFitsStyleOneToTheWheel) {
    Library lib;
    lib.brand("RKPZ", fx_rim_geometry("RKPZ", {1, 2}, 0.30f, k_disc, k_spoke));
    lib.pack(rim_pack());
    // Taken before startup so that the later check compares a difference and doesn't depend on
    // textures that were alive already.
    uint32_t textures = rhi_record_live().textures;
    testing::internal::CaptureStdout();
    // The wheel radius of 0.36 against the authored 0.30 gives the scale 1.20 expected in the log.
    rims_startup(&g_rims, lib.dir.c_str(), 0.36f);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("  rim tier: "), std::string::npos) << out;
    EXPECT_NE(out.find(", 3 slices, "), std::string::npos) << out;
    EXPECT_NE(out.find("  rim fit: rimR 0.300 -> car wheel 0.360 (x1.20)\n"), std::string::npos) << out;
    char diffuse[96];
    snprintf(diffuse, sizeof diffuse, "  rim diffuse: texkey %08x -> bound (8x8) avg RGB ", k_disc);
    EXPECT_NE(out.find(diffuse), std::string::npos) << out;
    EXPECT_NE(out.find("  rim material: draw mode 1\n"), std::string::npos) << out;  // usage 1: cut-out
    EXPECT_NE(out.find("rims: RKPZ style 1, 3 mesh(es)\n"), std::string::npos) << out;
    EXPECT_EQ(g_rims.count, 3);
    EXPECT_EQ(g_rims.style, 1);
    EXPECT_NE(g_rims.procedural, 0u);
    EXPECT_EQ(g_rims.draw_mode, KZ_DRAW_CUTOUT);
    EXPECT_EQ(rhi_record_live().textures, textures + 2);  // the rim's and the procedural rim picture
    // Diameter after fitting: 2 x 0.30 x 1.20 = 0.72.
    EXPECT_NEAR(rim_extent(), 0.72f, 2e-3f);
    EXPECT_EQ(g_dbg.rim_brand_count, RIM_BRAND_COUNT);
    EXPECT_STREQ(g_dbg.rim_brands[14], "LEXANI");
}

// Installs a good rim first, then feeds the loader one bad input after another and checks that the
// mesh pointer and texture handle never change. The pointers are compared, not the contents, so a
// reload of identical rims would also be noticed.
TEST(Rims, RefusalsKeepTheInstalledRims) {
    Library lib;
    fx_object kit = fx_rim_object("RKPZ", 9, 0.3f, k_disc, k_spoke);
    kit.name = "RKPZ_KIT00_HUB_CAP_A";  // a preset piece, collected before style 3
    fx_object keyless = fx_rim_object("RKPZ", 4, 0.3f, 0, 0);
    fx_object unknown = fx_rim_object("RKPZ", 5, 0.3f, 0xDEAD0000u, k_spoke);
    fx_object ok = fx_rim_object("RKPZ", 1, 0.3f, k_disc, k_spoke);
    fx_object three = fx_rim_object("RKPZ", 3, 0.3f, k_disc, k_spoke);
    // The radius is so close to zero that no sensible scale to 0.36 can be derived from it.
    fx_object tiny = fx_rim_object("RKPZ", 6, 0.00001f, k_disc, k_spoke);
    lib.brand("RKPZ", fx_geometry_file({ok}));
    lib.pack(rim_pack());
    testing::internal::CaptureStdout();
    rims_startup(&g_rims, lib.dir.c_str(), 0.36f);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_rims.count, 3);
    const scene_mesh* before = g_rims.sc.items;
    rhi_handle texture = g_rims.texture;
    const struct {
        const char* what;
        std::vector<fx_object> objects;
        int style;
    } cases[] = {
        {"a kit piece comes first", {kit, three}, 3},
        {"texture key 0", {keyless}, 4},
        {"texture not in the pack", {unknown}, 5},
        {"no size to fit", {tiny}, 6},
        {"no such style", {ok}, 7},
    };
    // The live g_rims fields are passed as the outputs, so a refusal that wrote a partial result
    // would show up in the checks after it.
    for (const auto& c : cases) {
        fx_bytes geo = fx_geometry_file(c.objects);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_rim_style(geo.data(), (int32_t)geo.size(), g_rims.keys, g_rims.key_count, c.style, &g_rims.sc,
                                 &g_rims.gpu, &g_rims.count, g_rims.pack, g_rims.pack_len, &g_rims.texture,
                                 &g_rims.draw_mode, 0.36f),
                  0)
            << c.what;
        testing::internal::GetCapturedStdout();
        char line[80];
        snprintf(line, sizeof line, "Wheel style %d could not be loaded; keeping current wheels.\n", c.style);
        // Compared for equality, so a second message on the error stream fails the case too.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line) << c.what;
        EXPECT_EQ(g_rims.sc.items, before);
        EXPECT_EQ(g_rims.texture, texture);
    }
    // Silent refusals: no geometry, no length, a radius that is not finite.
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_rim_style(nullptr, 10, g_rims.keys, g_rims.key_count, 1, &g_rims.sc, &g_rims.gpu, &g_rims.count,
                             g_rims.pack, g_rims.pack_len, &g_rims.texture, &g_rims.draw_mode, 0.36f),
              0);
    EXPECT_EQ(load_rim_style(g_rims.geometry, 0, g_rims.keys, g_rims.key_count, 1, &g_rims.sc, &g_rims.gpu,
                             &g_rims.count, g_rims.pack, g_rims.pack_len, &g_rims.texture, &g_rims.draw_mode, 0.36f),
              0);
    // The geometry and style are the installed, loadable ones, which leaves the radius as the only
    // reason to refuse.
    EXPECT_EQ(load_rim_style(g_rims.geometry, g_rims.length, g_rims.keys, g_rims.key_count, 1, &g_rims.sc, &g_rims.gpu,
                             &g_rims.count, g_rims.pack, g_rims.pack_len, &g_rims.texture, &g_rims.draw_mode, NAN),
              0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Brand 15 or -1: nothing loads, the failure flag is set.
    for (int brand : {15, -1}) {
        // The request is consumed even when it fails: rim_request drops to 0 and rim_brand returns
        // to the installed brand, 0, so the debug panel doesn't keep showing a brand that isn't
        // loaded.
        g_dbg.rim_request = 1;
        g_dbg.rim_brand = brand;
        g_dbg.rim_style = 1;
        rims_request(&g_rims, lib.dir.c_str(), 0.36f);
        EXPECT_EQ(g_dbg.rim_load_failed, 1);
        EXPECT_EQ(g_dbg.rim_request, 0);
        EXPECT_EQ(g_dbg.rim_brand, 0);
        EXPECT_EQ(g_rims.sc.items, before);
    }
}

// Follows one library through a startup, a cycle, a brand change, a failed brand change and a
// wrap-around. The steps build on each other: the failed request must fall back to the brand and
// style installed just before it.
TEST(Rims, RequestCycleAndAuthoredSize) {
    Library lib;
    lib.brand("RKPZ", fx_rim_geometry("RKPZ", {1}, 0.30f, k_disc, k_spoke));
    lib.brand("BBS", fx_rim_geometry("BBS", {2, 5}, 0.25f, k_disc, k_spoke));
    lib.pack(rim_pack(2));
    testing::internal::CaptureStdout();
    rims_startup(&g_rims, lib.dir.c_str(), 0.0f);  // a wheel radius of 0 keeps the authored size
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("rim fit"), std::string::npos);
    // Unscaled diameter: 2 x 0.30 = 0.60.
    EXPECT_NEAR(rim_extent(), 0.60f, 2e-3f);
    // Cycling with one style reloads it.
    testing::internal::CaptureStdout();
    EXPECT_EQ(rims_cycle(&g_rims, 0.36f), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("rims -> RKPZ style 1 (3 mesh(es))\n"), std::string::npos);
    EXPECT_EQ(g_dbg.rim_load_failed, 0);
    // Another brand: its geometry replaces the one in memory.
    g_dbg.rim_request = 1;
    g_dbg.rim_brand = 1;
    g_dbg.rim_style = 5;
    testing::internal::CaptureStdout();
    rims_request(&g_rims, lib.dir.c_str(), 0.36f);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("rims -> BBS style 5 (3 mesh(es))\n"), std::string::npos);
    EXPECT_EQ(g_rims.brand, 1);
    EXPECT_EQ(g_rims.style, 5);
    EXPECT_EQ(g_dbg.rim_load_failed, 0);
    EXPECT_EQ(g_rims.draw_mode, KZ_DRAW_OPAQUE);  // usage 2 without blend 1
    // A brand without its file keeps everything.
    const uint8_t* geo = g_rims.geometry;
    g_dbg.rim_request = 1;
    // The library holds no geometry for brand 3, so the request fails when the file is read,
    // before the geometry in memory is replaced.
    g_dbg.rim_brand = 3;
    testing::internal::CaptureStderr();
    rims_request(&g_rims, lib.dir.c_str(), 0.36f);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_rims.geometry, geo);
    EXPECT_EQ(g_dbg.rim_brand, 1);
    EXPECT_EQ(g_dbg.rim_style, 5);
    EXPECT_EQ(g_dbg.rim_load_failed, 1);
    // Cycling from 5 wraps to 2.
    testing::internal::CaptureStdout();
    // BBS was written with styles 2 and 5 only, so the step after 5 starts again at 2.
    EXPECT_EQ(rims_cycle(&g_rims, 0.36f), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("rims -> BBS style 2 "), std::string::npos);
    EXPECT_EQ(g_dbg.rim_style, 2);
}

TEST(Rims, MissingLibraryAndInspector) {
    Library lib;
    testing::internal::CaptureStdout();
    rims_startup(&g_rims, lib.dir.c_str(), 0.36f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "rims: library unavailable, using procedural wheels\n");
    // Without a loaded library there are no styles to step through, and the cycle reports 0.
    EXPECT_EQ(rims_cycle(&g_rims, 0.36f), 0);

    player_car car = {};
    // Sets the diagonal of each 4x4 matrix, making them identities; the dump below prints the
    // first row as 1 0 0 0.
    for (auto& m : car.wheel_transform) m[0] = m[5] = m[10] = m[15] = 1.0f;
    // inspect_dump works as a one-shot request: the inspector clears it even when there is no mesh
    // to print, so it is set again before the second call.
    g_dbg.inspect_dump = 1;
    g_dbg.inspect_mesh = 0;
    const float pos[3] = {1, 2, 3};
    testing::internal::CaptureStdout();
    // The speed is in metres per step at 60 steps a second: 0.1 x 60 x 3.6 = 21.6 km/h in the
    // dump.
    rims_inspector(&car, &g_rims, pos, 0.5f, 0.1f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[inspector] no mesh selected\n");
    EXPECT_EQ(g_dbg.inspect_dump, 0);
    // The box is centred at z = 0.5 with half sizes 2, 1 and 0.5, hence the expected bounds of -2
    // to 2, -1 to 1 and 0 to 1.
    fx_bytes geo = fx_geometry_file({fx_part_box("CAR_BASE_KIT00_BODY_A", 0, 0, 0.5f, 2, 1, 0.5f)});
    kz_load_car_colored(geo.data(), (int32_t)geo.size(), &car.sc, nullptr, 0, nullptr, 0);
    g_dbg.inspect_dump = 1;
    testing::internal::CaptureStdout();
    rims_inspector(&car, &g_rims, pos, 0.5f, 0.1f);
    std::string out = testing::internal::GetCapturedStdout();
    // Position 0 means the dump starts with this text and nothing is printed ahead of it.
    EXPECT_EQ(out.find("\n[inspector] car mesh 0  cat=10  verts="), 0u) << out;
    EXPECT_NE(out.find("  local bbox  x[-2.0000,2.0000] y[-1.0000,1.0000] z[0.0000,1.0000]\n"), std::string::npos);
    EXPECT_NE(out.find("  car world pos (1.00,2.00,3.00) heading 0.500 rad  21.6 km/h\n"), std::string::npos);
    EXPECT_NE(out.find("  wheelT[3] (column-major):\n     1.0000  0.0000  0.0000  0.0000\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("active rim"), std::string::npos);
    // The scene belongs to the local car, outside g_rims, so the Library destructor doesn't
    // release it.
    kz_free_scene(&car.sc);
}

}  // namespace

// The player car's bring-up, its helpers and the start pose, from car
// folders and global bundles written into temporary data folders; uploads
// go to the recording backend.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "data/kz_cartable.h"
#include "driver/main_adapters.h"
#include "driver/main_car.h"
#include "driver/main_cardraw.h"
#include "driver/main_debug.h"
#include "driver/main_parts.h"
#include "driver/main_pose.h"
#include "driver/main_state.h"
#include "driver/main_vinyls.h"
#include "fx_geometry.h"
#include "fx_global.h"
#include "fx_meshes.h"
#include "fx_parts.h"
#include "fx_staged.h"
#include "fx_texture.h"
#include "physics/tire_marks.h"
#include "rhi/rhi_record.h"
#include "rhi_test_env.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// Both textures share the same 8 by 8 DXT1 pixels and differ in name and in how their slot is
// stored, so loading the pack goes through two slot kinds. The "2 distinct" count expected after
// bring-up comes from these two entries.
fx_bytes skin_pack(const char* car) {
    fx_tex t;
    t.name = std::string(car) + "_SKIN1";
    t.width = t.height = 8;
    t.format = KZ_TEX_FMT_DXT1;
    fx_bytes rgba = fx_test_rgba(8, 8, 0);
    t.pixels = fx_dxt_encode(1, rgba.data(), 8, 8);
    fx_tex w = t;
    w.name = std::string(car) + "_WINDOW";
    return fx_tpk_slotted(car, {{t, FX_SLOT_JDLZ, nullptr}, {w, FX_SLOT_HUFF, nullptr}});
}

// Owns a temporary data folder and one heap-allocated car for the length of a test. Globals such
// as g_dbg and modification are not reset here, so a test sees what earlier ones left until
// bring-up overwrites it.
struct Folder {
    std::string dir = fx_temp_dir("car");
    player_car* car = new player_car();
    std::string out, err;
    ~Folder() {
        // car_release needs the car object, so it runs before the delete. The vinyl is state
        // outside the car and is cleared on its own.
        car_release(car);
        delete car;
        clear_car_vinyl();
        fx_remove_tree(dir);
    }
    // ASSERT_TRUE needs a void function, and on failure it leaves only this helper, so the calling
    // test carries on after the recorded failure.
    void file(const std::string& rel, const fx_bytes& b) const { ASSERT_TRUE(fx_write_file(dir + "/" + rel, b)); }
    // Releases the previous car first, so one Folder can bring up several cars in turn. The first
    // call therefore releases a car that was never loaded. The result is -1 when the program may
    // go on; 0, 1 and 2 end it, as the tests below show. out and err hold the text of the latest
    // call only.
    int bring_up(const char* name, int staged = 0, const char* vinyl = nullptr) {
        car_release(car);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int st = car_bring_up(car, dir.c_str(), name, staged, vinyl);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return st;
    }
    bool has(const std::string& line) const { return out.find(line) != std::string::npos; }
};

TEST(CarBringUp, SampleCarWithItsTableRow) {
    Folder f;
    f.file("CARS/CAR/GEOMETRY.BIN", fx_sample_car("CAR", 4.5f, 1.8f, 1.4f));
    f.file("CARS/CAR/TEXTURES.BIN", skin_pack("CAR"));
    f.file("GLOBAL/GLOBALB.BUN", fx_staged_bundle({fx_staged_record("CAR")}));
    // The recorder's count covers the whole process, so the check further down compares against
    // this starting value instead of an absolute number.
    uint32_t textures = rhi_record_live().textures;
    ASSERT_EQ(f.bring_up("CAR"), -1) << f.err;
    player_car* c = f.car;
    EXPECT_TRUE(f.has("car kits: KIT00 KIT01 KIT02\n")) << f.out;
    EXPECT_TRUE(f.has("vehicle profile CAR          body ")) << f.out;
    EXPECT_TRUE(f.has("  physics source    GLOBALB powertrain record\n")) << f.out;
    EXPECT_TRUE(f.has("[GLOBALB car table]\n")) << f.out;
    EXPECT_TRUE(f.has("car textures bound: 2 distinct\n")) << f.out;
    EXPECT_EQ(f.err, "");
    EXPECT_EQ(c->kit_count, 3);
    EXPECT_EQ(g_dbg.kit_count, 3);
    // This compares addresses: the debug state refers to the car's own kit list, so that pointer
    // must not be used once the car is gone.
    EXPECT_EQ(g_dbg.kit_list, c->kits);
    EXPECT_EQ(g_dbg.parts_catalog, &modification);
    EXPECT_EQ(modification.slots[MOD_FRONT_BUMPER].count, 4);  // entry 0, stock, kit 1, style 1
    EXPECT_EQ(g_vehicle_source_valid, 1);
    EXPECT_EQ(g_dbg.perf_source_present, 1);
    EXPECT_EQ(g_dbg.stock_valid, 1);
    EXPECT_GT(g_dbg.peak_kw[0], 10.0f);
    EXPECT_EQ(g_dbg.gear_count[0], vehicle_source_gear_count(&g_vehicle_source, 0));
    // A float equals itself unless it is NaN, so this fails just when the first stock value is
    // NaN.
    EXPECT_FLOAT_EQ(g_dbg.stock_values[0], g_dbg.stock_values[0]);
    EXPECT_GE(c->wheel_part, 0);
    EXPECT_NE(c->gpu, nullptr);
    // Right after bring-up the startup meshes are the current ones, not copies, so releasing the
    // car must not free them twice.
    EXPECT_EQ(c->startup_gpu, c->gpu);
    EXPECT_EQ(c->startup_sc.items, c->sc.items);
    EXPECT_EQ(c->tex.count, 2);
    EXPECT_EQ(rhi_record_live().textures, textures + 2);
    // The box holds three minima and then three maxima, so elements 2 and 5 are its low and high
    // z.
    EXPECT_NEAR(c->tyre_box[5] - c->tyre_box[2], 0.72f, 0.01f);  // the tyre's height
    EXPECT_FLOAT_EQ(g_dbg.wheel_stance.front_axle_x, c->stance.front_axle_x);
    EXPECT_EQ(c->stance_from_table, 1);
    EXPECT_EQ(g_stage1.initialised, 0);  // no staged drivetrain asked for
    EXPECT_NE(c->wheel.vertex_buffer, 0u);  // the procedural wheel, for cars drawn without their own
    EXPECT_EQ(c->wheel.index_count, 96 * 3);

    // With the staged drivetrain.
    ASSERT_EQ(f.bring_up("CAR", 1), -1) << f.err;
    // The expected text runs across the line break and stops after "Geometric ", which fixes the
    // order of the two lines but leaves the rest of the second one open.
    EXPECT_TRUE(f.has("Stage-1/2/3/4/5 drivetrain enabled; W forward, S brake/reverse, Space handbrake.\n  Geometric "))
        << f.out;
    EXPECT_NE(g_stage1.initialised, 0);
    EXPECT_GT(g_tm_width[0] + g_tm_width[3], 0.0f);  // the tyre widths for the tyre marks
}

TEST(CarBringUp, FallbacksAndFailures) {
    Folder f;
    fx_bytes row = fx_staged_record("BROKEN");
    // Only this one value differs from a plain record, so the refusal below can be traced to it.
    fx_rec_f32(&row, gcr_axle(0, GCR_AXLE_LOAD_REF), 0.0f);  // Stage 4 refuses it
    f.file("GLOBAL/GLOBALB.BUN", fx_staged_bundle({fx_staged_record("CAR"), row}));
    f.file("CARS/LONER/GEOMETRY.BIN", fx_sample_car("LONER", 4.5f, 1.8f, 1.4f));
    // LONER has geometry but no row in the bundle and no texture pack, so each source falls back
    // and bring-up still succeeds.
    ASSERT_EQ(f.bring_up("LONER"), -1);
    EXPECT_TRUE(f.has("  physics source    geometry fallback\n")) << f.out;
    EXPECT_TRUE(f.has("[body-box fallback]\n")) << f.out;
    EXPECT_TRUE(f.has("car textures bound: 0 distinct\n")) << f.out;
    EXPECT_EQ(g_vehicle_source_valid, 0);
    EXPECT_EQ(g_dbg.perf_source_present, 0);
    EXPECT_EQ(g_dbg.stock_valid, 0);
    EXPECT_GT(g_vehicle.accel, 0.0f);

    f.file("CARS/BROKEN/GEOMETRY.BIN", fx_sample_car("BROKEN", 4.5f, 1.8f, 1.4f));
    // The same folder and record give 2 with the staged drivetrain and -1 without it: a bad row is
    // fatal only when that drivetrain is asked for.
    EXPECT_EQ(f.bring_up("BROKEN", 1), 2);
    EXPECT_EQ(f.err, "--drivetrain: no valid stock Stage-1/2/3/4/5 tuning for BROKEN\n");
    EXPECT_EQ(f.bring_up("BROKEN", 0), -1);  // the arcade model still drives it

    // A geometry file that exists but holds no objects is an error, unlike a missing file, which
    // gives an empty car.
    f.file("CARS/EMPTY/GEOMETRY.BIN", fx_geometry_file({}));
    EXPECT_EQ(f.bring_up("EMPTY"), 1);
    EXPECT_EQ(f.err, "invalid car geometry\n");

    // No geometry file: an empty car, and the program goes on.
    EXPECT_EQ(f.bring_up("NONE"), -1);
    EXPECT_EQ(f.car->sc.count, 0);
    EXPECT_EQ(f.car->kit_count, 0);
    EXPECT_EQ(f.car->wheel_part, -1);
    EXPECT_EQ(f.car->profile.wheel_radius, 0.0f);
    EXPECT_NE(f.car->wheel.vertex_buffer, 0u);
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(modification.slots[0].count, 1);
}

TEST(CarBringUp, VinylListEndsTheRun) {
    Folder f;
    f.file("CARS/CAR/GEOMETRY.BIN", fx_sample_car("CAR", 4.5f, 1.8f, 1.4f));
    f.file("CARS/CAR/VINYLS.BIN", fx_vinyl_pack({{"GREEN"}}));
    // "list" is taken as a command, not a vinyl name. It prints the catalogue and returns 0 with
    // no geometry held by the car.
    EXPECT_EQ(f.bring_up("CAR", 0, "list"), 0);
    EXPECT_TRUE(f.has("vinyl catalogue for CAR (1 entries):\n")) << f.out;
    EXPECT_EQ(f.car->geometry, nullptr);
    // The pack stores GREEN, so the lookup ignores case.
    EXPECT_EQ(f.bring_up("CAR", 0, "green"), -1);
    EXPECT_TRUE(f.has("vinyl: GREEN over the paint\n")) << f.out;
}

TEST(CarHelpers, SharedTexturePack) {
    Folder f;
    f.file("CARS/OWN/TEXTURES.BIN", skin_pack("OWN"));
    f.file("CARS/EMPTY/TEXTURES.BIN", fx_bytes{});
    // The car's own pack wins even when a shared one exists. An empty own file switches to the
    // shared pack and sets the flag; with no shared pack, the flag stays set and the result is a
    // non-null buffer of length 0. A missing own file gives null, and the shared pack is not
    // tried.
    const struct {
        const char* car;
        bool shared_exists;
        int flag;
        bool empty_result;
        bool null_result;
    } cases[] = {
        {"OWN", true, 0, false, false},  {"EMPTY", true, 1, false, false}, {"EMPTY", false, 1, true, false},
        {"MISSING", true, 0, false, true},
    };
    for (const auto& c : cases) {
        // The cases use one folder, so the shared pack is written or removed each time; otherwise
        // the third case would find the second's.
        if (c.shared_exists)
            f.file("CARS/TEXTURES.BIN", skin_pack("SHARED"));
        else
            remove((f.dir + "/CARS/TEXTURES.BIN").c_str());
        std::string path = f.dir + "/CARS/" + c.car + "/TEXTURES.BIN";
        // Starting at -1 shows up any output the loader fails to set.
        int32_t len = -1, shared = -1;
        uint8_t* b = load_car_texture_data(path.c_str(), f.dir.c_str(), &len, &shared);
        EXPECT_EQ(shared, c.flag) << c.car;
        EXPECT_EQ(b == nullptr, c.null_result) << c.car;
        EXPECT_EQ(len == 0, c.empty_result || c.null_result) << c.car;
        free(b);
    }
}

TEST(CarHelpers, KitListsAndRideHeight) {
    const struct {
        std::vector<int> kits;
        // Kit 0 is listed whether or not an object names it, and it is not repeated when one does.
        std::vector<int> want;
    } lists[] = {
        {{1, 3}, {0, 1, 3}}, {{0, 2}, {0, 2}}, {{}, {0}}, {{5}, {0, 5}},
    };
    for (const auto& l : lists) {
        std::vector<fx_object> objs = {fx_part_box("CAR_BASE_BODY_A", 0, 0, 0, 1, 1, 1)};
        for (int k : l.kits) {
            char name[40];
            snprintf(name, sizeof name, "CAR_KIT%02d_HOOD_A", k);
            objs.push_back(fx_part_box(name, 0, 0, 0, 1, 1, 1));
        }
        fx_bytes g = fx_geometry_file(objs);
        int32_t kits[CAR_KIT_MAX];
        int32_t n = car_kit_list(g.data(), (int32_t)g.size(), kits, 0);
        EXPECT_EQ(std::vector<int>(kits, kits + n), l.want);
    }
    // A hundred kit numbers without 0: 0 goes first and the largest drops out.
    std::string text;
    // Numbers 1 to 99 plus the added 0 make 100 entries, so the last index, 99, holds kit 99.
    for (int k = 1; k <= 99; k++) {
        char t[8];
        snprintf(t, sizeof t, "KIT%02d_", k);
        text += t;
    }
    int32_t kits[CAR_KIT_MAX];
    EXPECT_EQ(car_kit_list((const uint8_t*)text.data(), (int32_t)text.size(), kits, 0), 100);
    EXPECT_EQ(kits[0], 0);
    EXPECT_EQ(kits[99], 99);
    testing::internal::CaptureStdout();
    // The text is scanned by length, 12 bytes without the terminator. The kits come out sorted
    // although 03 precedes 01, and the last argument turns on the printed line.
    car_kit_list((const uint8_t*)"KIT03 KIT01 ", 12, kits, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "car kits: KIT00 KIT01 KIT03\n");

    // Negative lowering counts as none. The result is the height less the lowering, but at least
    // 0.05 and at least 0.02 minus the clearance. In the last row 0.36 - 0.3 gives 0.06, which is
    // raised to 0.02 + 0.15 = 0.17.
    const struct {
        float h, clearance, lowering, want;
    } rides[] = {{0.3f, 0.1f, 0.5f, 0.05f}, {0.3f, 0.1f, 0.1f, 0.2f}, {0.3f, 0.1f, -1.0f, 0.3f},
                 {0.01f, 0.5f, 0.0f, 0.05f}, {0.36f, -0.15f, 0.3f, 0.17f}};
    for (const auto& r : rides)
        EXPECT_NEAR(body_ride_height(r.h, r.clearance, r.lowering), r.want, 1e-6f) << r.h << " " << r.lowering;
}

TEST(StartPose, SpawnChoiceAndStance) {
    player_car car = {};
    snprintf(car.name, sizeof car.name, "CAR");
    // This box is 0.8 m long, so fixed half sizes replace its own; the 4.6 by 1.9 m box below
    // yields its real halves.
    car.box = {-0.4f, -0.2f, 0, 0.4f, 0.2f, 1};
    float hl, hw;
    car_footprint(&car, &hl, &hw);
    EXPECT_FLOAT_EQ(hl, 2.2f);  // a body shorter than 1 m
    EXPECT_FLOAT_EQ(hw, 0.9f);
    car.box = {-2.3f, -0.95f, 0, 2.3f, 0.95f, 1.5f};
    car_footprint(&car, &hl, &hw);
    EXPECT_FLOAT_EQ(hl, 2.3f);
    EXPECT_FLOAT_EQ(hw, 0.95f);

    car_spawn s;
    // The heading is given in degrees and stored in radians.
    spawn_initial(&s, 1, 10, 20, 3, 1, 90.0f, 0);
    EXPECT_NEAR(s.heading, 1.5707964f, 1e-6f);
    EXPECT_FLOAT_EQ(s.z, 3.0f);
    spawn_initial(&s, 0, 10, 20, 3, 1, 90.0f, 0);  // a legacy world starts at its start point
    EXPECT_EQ(s.x, 0.0f);
    EXPECT_EQ(s.heading, 0.0f);

    // A legacy world: the nearest road mesh's first vertex, facing back.
    scene world = {};
    // The far road is added first and the house stands at the origin, so taking the first mesh or
    // the nearest mesh of any kind would give another spawn. The vertex (5,5) wins, and facing
    // back to the origin is atan2(-5,-5), about -2.36.
    fx_mesh_road(&world, 50, 0, 60, 10, 1.0f);
    fx_mesh_road(&world, 5, 5, 8, 8, 2.0f);
    fx_mesh_box(&world, 0, 0, 0, 1, 1, 1, "HOUSE", SCEN_BUILDING);
    car_world w = {&world, nullptr, nullptr, nullptr, nullptr, 0, 0};
    spawn_initial(&s, 0, 0, 0, 0, 0, 0, 0);
    testing::internal::CaptureStdout();
    spawn_choice(&s, &w, &car);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "car: 0 meshes, spawn (5.0,5.0) heading -2.36\n");
    EXPECT_FLOAT_EQ(s.z, 2.0f);
    // An open world with an explicit point keeps it.
    spawn_initial(&s, 1, 30, 40, 1, 0, 0, 1);
    w.open_world = 1;
    testing::internal::CaptureStdout();
    spawn_choice(&s, &w, &car);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "car: 0 meshes, spawn (30.0,40.0) heading 0.00\n");
    kz_free_scene(&world);

    // The stance: a drop larger than the clearance is cut.
    car.profile.wheel_radius = 0.36f;
    car.floor = -0.15f;
    g_dbg.wheel_scale = 1.0f;
    const struct {
        float lowering;
        const char* line;
    } stances[] = {
        {0.1f, "stance CAR          requested body drop 0.100 m, applied 0.100 m (wheels remain on contact)\n"},
        {0.5f, "stance CAR          requested body drop 0.500 m, applied 0.190 m [clearance limited] (wheels remain on "
               "contact)\n"},
    };
    for (const auto& st : stances) {
        g_dbg.body_lowering = st.lowering;
        // Speed and velocity start non-zero so that their reset is visible.
        float pos[3], heading, speed = 5, vel[2] = {1, 1};
        testing::internal::CaptureStdout();
        pose_before_loop(&s, &car, pos, &heading, &speed, vel);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), st.line);
        EXPECT_EQ(pos[0], 30.0f);
        EXPECT_EQ(speed, 0.0f);
        EXPECT_EQ(vel[0], 0.0f);
    }
    // The lowering is global, so it is put back for later tests.
    g_dbg.body_lowering = 0;
}

TEST(TyreMarkTextures, LoadedByTheirKeys) {
    Folder f;
    std::vector<fx_tex> texs;
    for (int i : {1, 3}) {  // no texture for slot 2
        fx_tex t;
        t.name = "TYREMARK_" + std::to_string(i);
        // The loader finds a tyre mark by this key, so the key must come from the same hash
        // function for the same slot number.
        t.key = tm_texture_hash(i);
        t.width = t.height = 8;
        t.format = KZ_TEX_FMT_DXT1;
        fx_bytes rgba = fx_test_rgba(8, 8, i);
        t.pixels = fx_dxt_encode(1, rgba.data(), 8, 8);
        texs.push_back(t);
    }
    fx_bytes bundle;
    fx_tpk_indexed(&bundle, "INGAMECOMMON", texs);
    f.file("GLOBAL/InGameCommon.bun", bundle);
    uint32_t live = rhi_record_live().textures;
    tm_load_textures(f.dir.c_str());
    EXPECT_NE(g_tm_tex[1], 0u);
    // Handle 0 means no texture; a gap in the bundle leaves its own slot empty and does not stop
    // slot 3 from loading.
    EXPECT_EQ(g_tm_tex[2], 0u);
    EXPECT_NE(g_tm_tex[3], 0u);
    EXPECT_EQ(g_tm_tex[0], 0u);
    EXPECT_EQ(rhi_record_live().textures, live + 2);
    int32_t w = 0, h = 0;
    rhi_record_texture_size(g_tm_tex[3], &w, &h);
    EXPECT_EQ(w, 8);
    // Loading again replaces them; an unreadable bundle leaves none.
    tm_load_textures(f.dir.c_str());
    // An unchanged count shows that the first pair was destroyed, not just overwritten.
    EXPECT_EQ(rhi_record_live().textures, live + 2);
    // A failed load still drops the old textures, which brings the live count back to its starting
    // value.
    tm_load_textures("/nonexistent");
    EXPECT_EQ(g_tm_tex[1], 0u);
    EXPECT_EQ(g_tm_tex[3], 0u);
    EXPECT_EQ(rhi_record_live().textures, live);
}

}  // namespace

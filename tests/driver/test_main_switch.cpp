// Car switching and the traffic visuals, from cars written into a temporary
// data folder, with uploads on the recording backend.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/main_adapters.h"
#include "driver/main_car.h"
#include "driver/main_debug.h"
#include "driver/main_parts.h"
#include "driver/main_rims.h"
#include "driver/main_state.h"
#include "driver/main_switch.h"
#include "driver/main_vinyls.h"
#include "fx_geometry.h"
#include "fx_parts.h"
#include "fx_staged.h"
#include "fx_texture.h"
#include "rhi/rhi_record.h"
#include "rhi_test_env.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// The pixels make a single 4x4 DXT1 block, so the size is the smallest that needs no padding. The
// name matters more: submeshes ask for a texture by the key made from it.
fx_tex picture(const std::string& name) {
    fx_tex t;
    t.name = name;
    t.width = t.height = 4;
    t.format = KZ_TEX_FMT_DXT1;
    fx_bytes rgba = fx_test_rgba(4, 4, 0);
    t.pixels = fx_dxt_encode(1, rgba.data(), 4, 4);
    return t;
}

// Nine panels of 16 submeshes with a texture each: 144 distinct keys.
void many_textures(const std::string& dir) {
    // The textures and the panels that use them are built in one pass, so each key in a panel's
    // slots has a picture of the same name in the pack.
    std::vector<fx_object> objs = {fx_part_box("MANY_BASE_BODY_A", 0, 0, 0.5f, 2, 0.9f, 0.5f)};
    std::vector<fx_slot_tex> texs;
    for (int p = 0; p < 9; p++) {
        fx_object o;
        char name[32];
        snprintf(name, sizeof name, "MANY_PANEL%02d_X", p);
        o.name = name;
        for (int t = 0; t < 16; t++) {
            float y = 0.1f * (float)t, x = (float)p;
            o.vertices.push_back(fx_vtx(x, y, 0));
            o.vertices.push_back(fx_vtx(x + 0.1f, y, 0));
            o.vertices.push_back(fx_vtx(x, y + 0.05f, 0.2f));
            for (int k = 0; k < 3; k++) o.indices.push_back((uint16_t)(3 * t + k));
            char tex[32];
            snprintf(tex, sizeof tex, "MANY_%d_%d", p, t);
            o.texslots.push_back(fx_tex_key(tex));
            // Every submesh is one triangle with its own vertices and its own texture slot. For t
            // = 5 the indices 15, 16 and 17 start at 15, run for 3 and use slot 5, which is why
            // the slots are pushed in the order of t.
            o.submeshes.push_back({(uint32_t)(3 * t), 3, (uint32_t)t, 0});
            texs.push_back({picture(tex), FX_SLOT_JDLZ, nullptr});
        }
        objs.push_back(o);
    }
    // ASSERT leaves only this function, and needs it to return void; Garage's constructor carries
    // on after a failed write.
    ASSERT_TRUE(fx_write_file(dir + "/CARS/MANY/GEOMETRY.BIN", fx_geometry_file(objs)));
    ASSERT_TRUE(fx_write_file(dir + "/CARS/MANY/TEXTURES.BIN", fx_tpk_slotted("MANY", texs)));
}

// Brings up ONE from a fresh data folder and puts it away again at the end of the test. The car,
// switch and debug state it works on are globals, so only one Garage can stand at a time.
struct Garage {
    std::string dir = fx_temp_dir("switch");
    // The index is what a request names: 0 is the car brought up, 1 a car that loads, 2 one with
    // too many textures, and 3 has no files at all.
    char names[4][64] = {"ONE", "TWO", "MANY", "GONE"};
    std::string out, err;
    Garage() {
        for (const char* car : {"ONE", "TWO"}) {
            std::string c = car;
            EXPECT_TRUE(fx_write_file(dir + "/CARS/" + c + "/GEOMETRY.BIN", fx_sample_car(car, 4.5f, 1.8f, 1.4f)));
            // Two textures per car; the count after a switch and the live texture totals in the
            // tests rest on this number.
            EXPECT_TRUE(fx_write_file(dir + "/CARS/" + c + "/TEXTURES.BIN",
                                      fx_tpk_slotted(car, {{picture(c + "_SKIN1"), FX_SLOT_JDLZ, nullptr},
                                                           {picture(c + "_TIRE"), FX_SLOT_JDLZ, nullptr}})));
        }
        EXPECT_TRUE(fx_write_file(dir + "/CARS/ONE/VINYLS.BIN", fx_vinyl_pack({{"STRIPE"}})));
        EXPECT_TRUE(fx_write_file(dir + "/GLOBAL/GLOBALB.BUN",
                                  fx_staged_bundle({fx_staged_record("ONE"), fx_staged_record("TWO")})));
        many_textures(dir);
        memset(&g_rims, 0, sizeof g_rims);
        // The switch state outlives a test, so it is set back to no pending request with car 0 as
        // the current one.
        g_switch = {-1, 0, 0};
        quiet([&] { EXPECT_EQ(car_bring_up(&g_car, dir.c_str(), "ONE", 0, "stripe"), -1); });
    }
    ~Garage() {
        car_release(&g_car);
        // The vinyl's texture is held by the vinyl state and not by the car, so it needs its own
        // release.
        clear_car_vinyl();
        fx_remove_tree(dir);
    }
    // Each call overwrites out and err, so a check sees the last call alone. The captures cannot
    // be nested: f must not call quiet or capture a stream itself.
    template <typename F>
    void quiet(F f) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        f();
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    }
    // Runs one frame's switch as if the car moved at kmh: 2 km/h becomes about 0.0093 and 0.5 km/h
    // about 0.0023. The request is used up whatever the outcome, so a deferred switch has to be
    // asked for again.
    void request(int32_t index, float kmh, int staged = 0) {
        g_switch.pending = index;
        float speed = kmh / 216.0f, vel[2] = {speed, 0};
        quiet([&] { car_switch_frame(&g_car, names, 4, dir.c_str(), staged, &speed, vel); });
        EXPECT_EQ(g_switch.pending, -1);
        if (staged && out.find("car switched") != std::string::npos) {
            EXPECT_EQ(speed, 0.0f);
            EXPECT_EQ(vel[0], 0.0f);
        }
    }
};

// The steps build on each other: the refusals must leave ONE untouched before the switch to TWO,
// and the way back starts from TWO.
TEST(CarSwitch, IgnoredDeferredFailedAndDone) {
    Garage g;
    ASSERT_EQ(g_dbg.vinyl_selected, 1);
    // Taken with ONE's vinyl bound, so this count includes one texture that the first switch
    // drops.
    uint32_t startup_textures = rhi_record_live().textures;
    const scene_mesh* items = g_car.sc.items;
    for (int32_t index : {0, 4, 9}) {  // the current car, past the list
        g.request(index, 0.0f);
        EXPECT_EQ(g.out + g.err, "") << index;
    }
    g.request(1, 2.0f);
    EXPECT_EQ(g.out, "car switch deferred: stop the car before selecting TWO\n");
    EXPECT_EQ(g_car.sc.items, items);
    g.request(2, 0.0f);
    EXPECT_EQ(g.err, "car switch failed for MANY; keeping ONE\n");  // 144 textures do not fit
    EXPECT_EQ(g.out, "");
    EXPECT_EQ(g_car.sc.items, items);
    // Whatever MANY had uploaded before it failed is released again.
    EXPECT_EQ(rhi_record_live().textures, startup_textures);
    g.request(3, 0.0f);
    EXPECT_EQ(g.err, "car switch failed for GONE; keeping ONE\n");

    rhi_handle wheel = g_car.wheel.vertex_buffer;
    EXPECT_NE(wheel, 0u);
    // A part and a kit are put on first, so that the zeros expected after the switch show a reset.
    g_car.parts.slot_id[MOD_SPOILER] = 1001;
    g_dbg.kit_current = 2;
    g.request(1, 0.5f);
    EXPECT_EQ(g.out, "car switched in process: TWO (position and world preserved)\n") << g.err;
    EXPECT_STREQ(g_car.name, "TWO");
    EXPECT_EQ(g_switch.current, 1);
    EXPECT_EQ(g_switch.from_switch, 1);
    EXPECT_EQ(g_car.parts.slot_id[MOD_SPOILER], 0);
    EXPECT_EQ(g_dbg.kit_current, 0);
    EXPECT_EQ(g_dbg.installed_parts.slot_id[MOD_SPOILER], 0);
    // The selection and the catalogue belonged to ONE, so both are dropped with it.
    EXPECT_EQ(g_dbg.vinyl_selected, 0);
    EXPECT_EQ(g_dbg.vinyl_catalogue_loaded, 0);
    EXPECT_EQ(g_dbg.vinyl_count, 0);
    EXPECT_EQ(g_ride_ready, 0);
    EXPECT_NE(g_car.sc.items, items);
    EXPECT_EQ(g_car.startup_sc.items, items);  // the start-up set stays
    EXPECT_EQ(g_car.tex.count, 2);
    EXPECT_NE(g_car.wheel.vertex_buffer, 0u);  // built again for the new car
    EXPECT_NE(g_car.wheel.vertex_buffer, wheel);
    // The start-up textures stay alive beside the new car's own (the vinyl
    // went with the vinyl state).
    EXPECT_EQ(rhi_record_live().textures, startup_textures - 1 + 2);

    // Back to the first car: the switched car's textures go.
    g.request(0, 0.0f, 1);
    EXPECT_EQ(g.out.find("car switched in process: ONE"), 0u) << g.out << g.err;
    // The total is the same as with TWO: its two textures are released and ONE's two are loaded
    // anew beside the start-up set. Keeping TWO's would leave two more.
    EXPECT_EQ(rhi_record_live().textures, startup_textures - 1 + 2);
    EXPECT_NE(g_stage1.initialised, 0);
    EXPECT_EQ(g_car.kit_count, 3);
    // The debug state points at the car's own kit array, so the pointer has to be set again after
    // a switch.
    EXPECT_EQ(g_dbg.kit_list, g_car.kits);
}

// With three cars, 2 is the last index taken over and 3 the first refused. Nothing here carries a
// request out, so pending is cleared by hand between the two.
TEST(CarSwitch, RequestsAtTheFramesEnd) {
    g_switch.pending = -1;
    g_dbg.car_request = 2;
    car_switch_take_request(3);
    EXPECT_EQ(g_switch.pending, 2);
    EXPECT_EQ(g_dbg.car_request, -1);
    g_switch.pending = -1;
    g_dbg.car_request = 3;
    car_switch_take_request(3);
    EXPECT_EQ(g_switch.pending, -1);
}

// Four slots share three names, in line with slot * 3 / 4 rounded down: 0, 0, 1 and 2. A car that
// fails to load leaves its slot empty without disturbing the others.
TEST(TrafficVisuals, SpreadOverTheList) {
    Garage g;
    char list[3][64] = {"ONE", "TWO", "MANY"};
    car_switch records[4];
    memset(records, 0, sizeof records);
    gpumesh wheels[4] = {};
    g.quiet([&] { load_traffic_visuals(g.dir.c_str(), list, 3, records, wheels, 4, "traffic"); });
    // Names 0, 0, 1 and 2; the last does not fit its textures.
    EXPECT_NE(g.out.find("free-roam traffic visual 0: ONE ("), std::string::npos) << g.out;
    EXPECT_NE(g.out.find("free-roam traffic visual 1: ONE ("), std::string::npos);
    EXPECT_NE(g.out.find("free-roam traffic visual 2: TWO ("), std::string::npos);
    EXPECT_EQ(g.out.find("visual 3"), std::string::npos);
    for (int i = 0; i < 3; i++) {
        EXPECT_NE(records[i].gpu, nullptr);
        EXPECT_EQ(records[i].geometry, nullptr);  // only the visuals stay
        EXPECT_EQ(records[i].global, nullptr);
        EXPECT_GT(records[i].tex.count, 0);
        EXPECT_LT(records[i].floor, 0.0f);
    }
    EXPECT_EQ(records[3].gpu, nullptr);
    EXPECT_EQ(records[3].sc.count, 0);
    for (const gpumesh& w : wheels) EXPECT_EQ(w.vertex_buffer, 0u);  // every loaded car has its own wheels
    // The empty fourth record is released along with the rest.
    for (car_switch& r : records) car_switch_release(&r);
    // A car without wheel parts gets the procedural wheel.
    ASSERT_TRUE(fx_write_file(g.dir + "/CARS/BARE/GEOMETRY.BIN",
                              fx_geometry_file({fx_part_box("BARE_BASE_BODY_A", 0, 0, 0.6f, 2.0f, 0.8f, 0.6f)})));
    char bare[1][64] = {"BARE"};
    car_switch one;
    memset(&one, 0, sizeof one);
    g.quiet([&] { load_traffic_visuals(g.dir.c_str(), bare, 1, &one, wheels, 1, "racer"); });
    EXPECT_EQ(g.out.find("free-roam racer visual 0: BARE ("), 0u) << g.out;
    EXPECT_NE(wheels[0].vertex_buffer, 0u);
    // 96 triangles, 288 indices.
    EXPECT_EQ(wheels[0].index_count, 96 * 3);
    // The procedural wheel lives in the wheels array and not in the car's record, so it is
    // released separately.
    car_wheel_release(&wheels[0]);
    car_switch_release(&one);
    car_switch none[2];
    memset(none, 0, sizeof none);
    // An empty list prints nothing, even with two slots to fill.
    g.quiet([&] { load_traffic_visuals(g.dir.c_str(), list, 0, none, wheels, 2, "racer"); });
    EXPECT_EQ(g.out, "");
}

}  // namespace

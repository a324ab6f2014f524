// The option scan inside the program: what each option stores, the scanning
// rules, the derived settings of the capture and audit runs and the option
// table itself. Messages and exit statuses are tested from outside
// (test_main_cli).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "driver/main_debug.h"
#include "driver/main_options.h"

namespace {

struct parsed {
    run_settings run;
    dbg_state dbg;
    int status = 0;
};

// Scans args (without the program name); runs the checks when scan passes.
parsed scan(std::vector<std::string> args, bool check = false) {
    parsed p;
    args.insert(args.begin(), "tarvex");
    static std::vector<std::string> keep;  // the settings point into the words
    keep = args;
    std::vector<char*> argv;
    for (auto& a : keep) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStderr();
    p.status = opt_parse((int)keep.size(), argv.data(), &p.run, &p.dbg);
    if (check && p.status == OPT_CONTINUE) p.status = opt_check(&p.run);
    testing::internal::GetCapturedStderr();
    return p;
}

TEST(Options, TableHoldsEveryOptionOnce) {
    EXPECT_EQ(opt_count(), 121);
    std::set<std::string> names;
    for (int i = 0; i < opt_count(); i++) {
        std::string n = opt_name(i);
        EXPECT_EQ(n.rfind("--", 0), 0u) << n;
        EXPECT_TRUE(names.insert(n).second) << n;
        EXPECT_EQ(opt_index(n.c_str()), i);
    }
    EXPECT_EQ(opt_index("--Car"), -1);
    EXPECT_EQ(opt_index("--car="), -1);
    EXPECT_EQ(opt_index("-car"), -1);
    EXPECT_EQ(opt_name(121), nullptr);
}

TEST(Options, DefaultsWithoutArguments) {
    parsed p = scan({}, true);
    ASSERT_EQ(p.status, OPT_CONTINUE);
    const run_settings& r = p.run;
    EXPECT_STREQ(r.data_dir, ".");
    EXPECT_STREQ(r.car, "HUMMER");
    EXPECT_STREQ(r.track, "STREAML4RA");
    EXPECT_EQ(r.laps, 2);
    EXPECT_EQ(r.width, 1920);
    EXPECT_EQ(r.height, 1080);
    EXPECT_EQ(r.sky, 2);
    EXPECT_EQ(r.tier, 1);
    EXPECT_EQ(r.projection, 1);
    EXPECT_EQ(r.collision_source, 1);
    EXPECT_EQ(r.camera, -1);
    EXPECT_EQ(p.dbg.traffic_wanted, 4);
    EXPECT_EQ(r.capture_frames, 40);
    EXPECT_EQ(r.legacy_world, 0);
    EXPECT_EQ(r.scene_event, -1);
    EXPECT_EQ(r.display_sync, 1);
    EXPECT_EQ(r.capture_run, 0);
    EXPECT_EQ(r.capture_yaw_set, 0);
    EXPECT_FLOAT_EQ(p.dbg.chase_distance, 4.0f);
    EXPECT_FLOAT_EQ(p.dbg.chase_height, 2.0f);
    EXPECT_EQ(p.dbg.night_mode, 1);
    EXPECT_EQ(p.dbg.show_track, 1);
    EXPECT_FLOAT_EQ(p.dbg.anisotropy, 16.0f);
}

struct value_case {
    std::vector<std::string> args;
    std::function<bool(const parsed&)> holds;
    const char* what;
};

TEST(Options, EachOptionStoresItsValue) {
    const float deg = 3.1415927f / 180.0f;
    std::vector<value_case> cases = {
        {{"--car", "RX8", "--car", "HUMMER"}, [](const parsed& p) { return !strcmp(p.run.car, "HUMMER"); }, "last wins"},
        {{"--event", "4602x"}, [](const parsed& p) { return p.run.event == 4602; }, "atoi"},
        {{"--laps", "lots"}, [](const parsed& p) { return p.run.laps == 0; }, "atoi of a word"},
        {{"--circuit", "c.bin"}, [](const parsed& p) { return p.run.circuit_given && !strcmp(p.run.circuit, "c.bin"); }, "circuit"},
        {{"--spawn", "-12.5,40"},
         [](const parsed& p) { return p.run.spawn_point && p.run.spawn[0] == -12.5f && p.run.spawn[1] == 40.0f; }, "spawn"},
        {{"--spawn", "1,2", "--spawn", "start"}, [](const parsed& p) { return !p.run.spawn_point; }, "spawn start"},
        {{"--heading", "-90.5"}, [](const parsed& p) { return p.run.heading_given && p.run.heading_deg == -90.5f; }, "heading"},
        {{"--resolution", "64x4320"}, [](const parsed& p) { return p.run.width == 64 && p.run.height == 4320; }, "resolution"},
        {{"--drivetrain"}, [](const parsed& p) { return p.run.stage1_requested == 1; }, "drivetrain"},
        {{"--drivetrain-trace", "t.csv"}, [](const parsed& p) { return p.run.stage1_requested == 1; }, "trace requests it"},
        {{"--traffic", "40"}, [](const parsed& p) { return p.dbg.traffic_wanted == 40; }, "traffic (clamped per frame)"},
        {{"--texture-detail", "4.5"}, [](const parsed& p) { return p.dbg.anisotropy == 4.5f; }, "anisotropy"},
        {{"--vehicle-quality", "low"}, [](const parsed& p) { return p.dbg.vehicle_detail == 0; }, "vehicle detail"},
        {{"--weather-quality", "high"}, [](const parsed& p) { return p.dbg.weather_detail == 2; }, "weather detail"},
        {{"--no-paint-shine"}, [](const parsed& p) { return p.dbg.paint_shine == 0; }, "paint shine"},
        {{"--road-reflections", "--no-road-reflections"}, [](const parsed& p) { return p.dbg.road_reflections == 0; }, "reflections off"},
        {{"--road-reflections"}, [](const parsed& p) { return p.dbg.road_reflections == 1; }, "reflections on"},
        {{"--rain", "1", "--wetness", "-0"},
         [](const parsed& p) { return p.dbg.rain_intensity == 1.0f && p.dbg.road_wetness == 0.0f; }, "weather"},
        {{"--daylight"}, [](const parsed& p) { return p.dbg.night_mode == 0; }, "daylight"},
        {{"--sky", "sunrise"}, [](const parsed& p) { return p.run.sky == 0; }, "sky"},
        {{"--beam", "high"}, [](const parsed& p) { return p.dbg.beam_mode == 1; }, "beam"},
        {{"--tier", "baseline"}, [](const parsed& p) { return p.run.tier == 0; }, "tier"},
        {{"--world-cull-off"}, [](const parsed& p) { return p.run.world_cull == 0; }, "cull"},
        {{"--camera", "4"}, [](const parsed& p) { return p.run.camera == 4; }, "camera"},
        {{"--camera", "x"}, [](const parsed& p) { return p.run.camera == 0; }, "camera atoi"},
        {{"--projection", "original"}, [](const parsed& p) { return p.run.projection == 0; }, "projection"},
        {{"--chase", "9,2.6"},
         [](const parsed& p) { return p.dbg.chase_distance == 9.0f && p.dbg.chase_height == 2.6f; }, "chase"},
        {{"--hud-skin", "3"}, [](const parsed& p) { return p.run.hud.skin == 3 && p.run.hud.on; }, "skin"},
        {{"--hud-skin", "11"}, [](const parsed& p) { return p.run.hud.skin == 0 && p.run.hud.on; }, "skin too big"},
        {{"--hud-skin", "3a"}, [](const parsed& p) { return p.run.hud.skin == 0 && p.run.hud.on; }, "skin with letter"},
        {{"--hud-fit", "4X3"}, [](const parsed& p) { return p.run.hud.fit == 1; }, "fit 4x3"},
        {{"--hud-skin", "-1"}, [](const parsed& p) { return p.run.hud.skin == 0 && p.run.hud.on; }, "skin negative"},
        {{"--hud-skin", "3x"}, [](const parsed& p) { return p.run.hud.skin == 0 && p.run.hud.on; }, "skin with tail"},
        {{"--hud-skin", "10"}, [](const parsed& p) { return p.run.hud.skin == 10; }, "last skin"},
        {{"--hud-fit", "43"}, [](const parsed& p) { return p.run.hud.fit == 1; }, "fit 43"},
        {{"--hud-fit", "WIDE"}, [](const parsed& p) { return p.run.hud.fit == 0 && p.run.hud.on; }, "fit wide"},
        {{"--hud-no-shift-indicator"}, [](const parsed& p) { return p.run.hud.shift_indicator == 0 && p.run.hud.on; }, "shift"},
        {{"--hud-fitted", "turbo"}, [](const parsed& p) { return !p.run.hud.on && p.run.hud.fitted; }, "fitted keeps HUD off"},
        {{"--hud-dest", "1.5,-2"},
         [](const parsed& p) { return !p.run.hud.on && p.run.hud.dest[0] == 1.5f && p.run.hud.dest[1] == -2.0f; }, "dest"},
        {{"--collision-source", "legacy"}, [](const parsed& p) { return p.run.collision_source == 0; }, "collision"},
        {{"--collision-walls", "--traffic-cull-off"},
         [](const parsed& p) { return p.dbg.collision_walls == 1 && p.dbg.show_offscreen_traffic == 1; }, "debug views"},
        {{"--shot-yaw", "90", "--shot-pitch", "-45"},
         [deg](const parsed& p) { return p.run.shot_yaw == 90 * deg && p.run.shot_pitch == -45 * deg; }, "yaw and pitch"},
        {{"--shot-static-pass", "opaque:3-9", "s.png"},
         [](const parsed& p) {
             return p.run.static_pass == 1 && p.run.static_pass_first == 3 && p.run.static_pass_last == 9 &&
                    !strcmp(p.run.shot_static, "s.png");
         },
         "opaque range"},
        {{"--shot-static-pass", "opaque:7", "s.png"},
         [](const parsed& p) { return p.run.static_pass_first == 7 && p.run.static_pass_last == 7; }, "opaque one mesh"},
        {{"--shot-static-pass", "sky", "s.png"}, [](const parsed& p) { return p.run.static_pass == 3; }, "sky pass"},
        {{"--shot-static-pass", "glow", "s.png"}, [](const parsed& p) { return p.run.static_pass == 2; }, "glow pass"},
        {{"--shot-static-pass", "bogus", "s.png"}, [](const parsed& p) { return p.run.static_pass == 0; }, "unknown pass"},
        {{"--pause-reference"}, [](const parsed& p) { return p.run.pause_shot && p.run.pause_reference; }, "reference implies shot"},
        {{"--pose-seed", "3", "-4"},
         [](const parsed& p) { return p.run.pose_kind == 4 && p.run.pose_seed[0] == 3 && p.run.pose_seed[1] == -4; }, "seed"},
        {{"--pose-seed", "3", "-4", "--city-pose"}, [](const parsed& p) { return p.run.pose_kind == 1; }, "last pose kind"},
        {{"--local-scene-objects"}, [](const parsed& p) { return p.run.local_scene_audit == 2; }, "local objects"},
        {{"--showcase-audit", "s", "-5", "7"},
         [](const parsed& p) { return p.run.showcase_point_given && p.run.showcase_point[0] == -5.0f; }, "showcase point"},
        {{"--showcase-audit", "s", "-x", "7"},
         [](const parsed& p) { return !p.run.showcase_point_given && !strcmp(p.run.data_dir, "7"); }, "showcase no point"},
        {{"--showcase-audit", "s", "5"},
         [](const parsed& p) { return !p.run.showcase_point_given && !strcmp(p.run.data_dir, "5"); }, "showcase one word"},
        {{"--smear-audit", "s", "0x1a2B"}, [](const parsed& p) { return p.run.smear_key == 0x1A2Bu; }, "smear key"},
        {{"--resident-audit", "5", "-1e3", "2"},
         [](const parsed& p) { return p.run.resident_audit[0] == 5 && p.run.resident_audit[1] == -1000; }, "resident"},
        {{"--vista-census", "1500"}, [](const parsed& p) { return p.run.vista_distance == 1500.0f; }, "vista distance"},
        {{"--vista-census", "-1500"},
         [](const parsed& p) { return p.run.vista_distance == 3000.0f && !strcmp(p.run.data_dir, "-1500"); }, "vista word"},
        {{"--scenery-preview", "free"}, [](const parsed& p) { return p.run.scenery_event == -1; }, "scenery free"},
        {{"--scenery-preview", "65535"}, [](const parsed& p) { return p.run.scenery_event == 65535; }, "scenery max"},
        {{"--tpk-record", "t", "DEADBEEF"}, [](const parsed& p) { return p.run.tpk_key == 0xDEADBEEFu; }, "tpk key"},
        {{"--static-spawn-audit", "STREAMX"}, [](const parsed& p) { return !strcmp(p.run.track, "STREAMX"); }, "audit track"},
        {{"--surface-stack", "STREAMY", "1", "2"},
         [](const parsed& p) { return !strcmp(p.run.track, "STREAMY") && p.run.surface_stack[1] == 2.0f; }, "stack track"},
        {{"--batch-audit", "STREAMZ", "#3"},
         [](const parsed& p) { return !strcmp(p.run.track, "STREAMZ") && !strcmp(p.run.batch_selector, "#3"); }, "batch"},
        {{"--wall-probe", "XB", "1", "2", "+.5"},
         [](const parsed& p) { return p.run.wall_probe_z_given && p.run.wall_probe_z == 0.5f; }, "probe height"},
        {{"--wall-probe", "XB", "1", "2", ".25"}, [](const parsed& p) { return p.run.wall_probe_z == 0.25f; }, "probe dot"},
        {{"--wall-probe", "XB", "1", "2", "+x"},
         [](const parsed& p) { return !p.run.wall_probe_z_given && !strcmp(p.run.data_dir, "+x"); }, "probe no height"},
    };
    for (const value_case& c : cases) {
        parsed p = scan(c.args);
        EXPECT_EQ(p.status, OPT_CONTINUE) << c.what;
        EXPECT_TRUE(c.holds(p)) << c.what;
    }
}

TEST(Options, WordsThatAreNoOptionBecomeTheDataDirectory) {
    struct {
        std::vector<std::string> args;
        const char* dir;
        const char* car;
    } cases[] = {
        {{"/data/a", "/data/b"}, "/data/b", "HUMMER"},
        {{"--car"}, "--car", "HUMMER"},                       // too few operands: the word itself
        {{"--car", "--path"}, ".", "--path"},                 // operands are taken as they stand
        {{"--path", "/d", "x"}, "x", "HUMMER"},               // a later bare word wins
        {{"x", "--path", "/d"}, "/d", "HUMMER"},
        {{"--CAR", "RX8"}, "RX8", "HUMMER"},                  // names are case-sensitive
        {{"--shot-static-pass", "sky"}, "sky", "HUMMER"},     // two operands needed
        {{"--resident-route-hold", "1", "2"}, "2", "HUMMER"}, // three needed
    };
    for (const auto& c : cases) {
        parsed p = scan(c.args);
        EXPECT_EQ(p.status, OPT_CONTINUE);
        EXPECT_STREQ(p.run.data_dir, c.dir);
        EXPECT_STREQ(p.run.car, c.car);
    }
}

TEST(Options, ChaseIsStoredOnlyWhenGiven) {
    parsed p = scan({"--chase", "400,300"});
    EXPECT_EQ(p.dbg.chase_distance, 400.0f);
    EXPECT_EQ(p.dbg.chase_height, 300.0f);
    p = scan({"--chase", "400,300", "--chase", "0.5,1"});  // refused: the earlier value stays unstored
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(p.dbg.chase_distance, 4.0f);
}

// The derivation table: shot path, frames, capture yaw, static capture,
// resident drive, latest tick, display sync.
TEST(Options, DerivedCaptureSettings) {
    const float deg = 3.1415927f / 180.0f;
    struct row {
        std::vector<std::string> args;
        const char* shot;
        int frames;
        int yaw_set;
        float yaw;
        int is_static, res_drive, latest, sync, capture;
    } rows[] = {
        {{}, nullptr, 40, 0, 0, 0, 0, 0, 1, 0},
        {{"--shot", "s.png"}, "s.png", 40, 0, 0, 0, 0, 0, 0, 1},
        {{"--track", "ALL", "--shot", "s.png", "--frames", "7"}, "s.png", 7, 0, 0, 0, 0, 0, 0, 1},
        {{"--shot", "s.png", "--shot-yaw", "30"}, "s.png", 40, 1, 30 * deg, 0, 0, 0, 0, 1},
        {{"--shot", "s.png", "--heading", "90"}, "s.png", 40, 1, 90 * deg, 0, 0, 1, 0, 1},
        {{"--shot", "s.png", "--heading", "90", "--shot-yaw", "10"}, "s.png", 40, 1, 10 * deg, 0, 0, 1, 0, 1},
        {{"--shot-static", "t.png", "--frames", "99", "--shot-yaw", "10"}, "t.png", 8, 0, 0, 1, 0, 1, 0, 1},
        {{"--shot-static", "t.png", "--resident-route-audit", "r"}, "t.png", 8, 1, 0, 1, 0, 1, 0, 1},
        {{"--pose-shot", "p"}, nullptr, 40, 0, 0, 0, 0, 0, 1, 1},
        {{"--race-audit", "r", "--frames", "12"}, nullptr, 12, 0, 0, 0, 0, 0, 1, 1},
        {{"--showcase-audit", "s"}, nullptr, 40, 0, 0, 0, 0, 0, 1, 1},
        {{"--smear-audit", "s", "AB"}, nullptr, 40, 0, 0, 0, 0, 0, 1, 1},
        {{"--drive-audit", "d"}, "d_end.png", 2220, 0, 0, 0, 0, 0, 0, 1},
        {{"--drive-audit", "d", "--frames", "5"}, "d_end.png", 5, 0, 0, 0, 0, 0, 0, 1},
        {{"--drive-audit", "d", "--resident-route-audit", "r"}, "d_end.png", 2220, 1, 0, 0, 0, 1, 0, 1},
        {{"--drive-audit", "d", "--shot-static", "t.png"}, "t.png", 8, 0, 0, 1, 0, 1, 0, 1},
        {{"--resident-route-audit", "r"}, nullptr, 40, 1, 0, 0, 0, 1, 1, 1},
        {{"--resident-route-audit", "r", "--shot", "s.png"}, "s.png", 40, 1, 0, 0, 0, 1, 0, 1},
        {{"--resident-drive-audit", "p"}, "p_end.png", 999999, 0, 0, 0, 1, 0, 0, 1},
        {{"--resident-drive-audit", "p", "--shot", "s.png", "--frames", "3"}, "p_end.png", 3, 0, 0, 0, 1, 0, 0, 1},
        {{"--resident-drive-audit", "p", "--shot-static", "t.png"}, "p_end.png", 999999, 0, 0, 1, 1, 1, 0, 1},
        {{"--ai-drive-audit", "a", "--event", "4602"}, nullptr, 40, 0, 0, 0, 0, 0, 0, 1},
    };
    for (const row& w : rows) {
        parsed p = scan(w.args, true);
        std::string label;
        for (const auto& a : w.args) label += a + " ";
        ASSERT_EQ(p.status, OPT_CONTINUE) << label;
        const run_settings& r = p.run;
        if (w.shot) {
            EXPECT_STREQ(r.shot_path, w.shot) << label;
        } else {
            EXPECT_EQ(r.shot_path, nullptr) << label;
        }
        EXPECT_EQ(r.capture_frames, w.frames) << label;
        EXPECT_EQ(r.capture_yaw_set, w.yaw_set) << label;
        if (w.yaw_set) {
            EXPECT_FLOAT_EQ(r.capture_yaw, w.yaw) << label;
        }
        EXPECT_EQ(r.static_capture, w.is_static) << label;
        EXPECT_EQ(r.resident_drive, w.res_drive) << label;
        EXPECT_EQ(r.latest_tick, w.latest) << label;
        EXPECT_EQ(r.display_sync, w.sync) << label;
        EXPECT_EQ(r.capture_run, w.capture) << label;
    }
}

TEST(Options, AuditPrefixAndSceneEvent) {
    parsed p = scan({"--race-audit", "r", "--pose-shot", "p"}, true);
    EXPECT_STREQ(p.run.audit_prefix, "p");
    p = scan({"--race-audit", "r"}, true);
    EXPECT_STREQ(p.run.audit_prefix, "r");
    p = scan({"--showcase-audit", "s", "1", "2"}, true);
    EXPECT_STREQ(p.run.audit_prefix, "s");
    p = scan({"--smear-audit", "m", "ab"}, true);
    EXPECT_STREQ(p.run.audit_prefix, "m");
    // The AI drive audit's prefix waits for its route.
    p = scan({"--ai-drive-audit", "a", "--event", "4602"}, true);
    EXPECT_EQ(p.run.audit_prefix, nullptr);
    p = scan({"--event", "4602"}, true);
    EXPECT_EQ(p.run.scene_event, 4602);
    p = scan({"--event", "0"}, true);
    EXPECT_EQ(p.run.scene_event, 0);  // given, even as 0
    p = scan({"--scenery-preview", "77", "--instance-audit"}, true);
    EXPECT_EQ(p.run.scene_event, 77);
    p = scan({"--track", "ALL", "--event", "4602"}, true);
    EXPECT_EQ(p.run.legacy_world, 1);
    EXPECT_EQ(p.run.scene_event, 0);
    p = scan({"--circuit", "c.bin", "--world2"}, true);
    EXPECT_EQ(p.run.legacy_world, 0);
}

// An audit prefix longer than any path a system opens must not overflow the
// derived file name.
TEST(Options, LongAuditPrefixStaysInItsBuffer) {
    std::string prefix(OPT_SHOT_PATH_LEN * 2, 'p');
    parsed p = scan({"--drive-audit", prefix}, true);
    ASSERT_EQ(p.status, OPT_CONTINUE);
    EXPECT_EQ(strlen(p.run.shot_path), (size_t)OPT_SHOT_PATH_LEN - 1);
}

}  // namespace

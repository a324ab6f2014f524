// The resident streaming audits in the program's own loop on llvmpipe: the
// whole start-up on the sample city, the loop until the audit ends it, and
// the shutdown. The route audit's two swaps with their five captures in
// eight frames (ten and a mesh dump with the hold), a route whose second
// cell lies off the city, captures that cannot be written; the drive audit
// along the avenue to its summary, and one cut short by --frames.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/main_loop.h"
#include "driver/main_startup.h"
#include "driver/main_state.h"
#include "fx_registry.h"
#include "main_inproc.h"
#include "rhi_test_env.h"

namespace {

struct AuditLoop : ::testing::Test {
    static std::string data, shots;
    static main_run run;
    main_inproc program;
    std::string out, err;

    static void SetUpTestSuite() {
        data = fx_temp_dir("astream-data");
        shots = fx_temp_dir("astream-shots");
        ASSERT_TRUE(fx_sample_data_write(data));
    }
    static void TearDownTestSuite() {
        fx_remove_tree(data);
        fx_remove_tree(shots);
    }
    void TearDown() override {
        if (run.sdl_started) main_shutdown(&run);
    }

    // Start-up, the loop to its end, the shutdown.
    void run_audit(const std::vector<std::string>& options) {
        std::vector<std::string> words = {"--path", data, "--resolution", "64x64"};
        words.insert(words.end(), options.begin(), options.end());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int st = main_inproc_start(&run, &program, words);
        if (st == MAIN_NEXT) {
            rhi_test_pin_driver_libraries();
            loop_run(&run);
        }
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(st, MAIN_NEXT) << out << err;
    }

    // The lines beginning with one of the prefixes, in their order.
    std::vector<std::string> lines(const std::vector<std::string>& prefixes) const {
        std::vector<std::string> got;
        size_t at = 0;
        while (at < out.size()) {
            size_t end = out.find('\n', at);
            std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
            for (const std::string& p : prefixes)
                if (line.rfind(p, 0) == 0) {
                    got.push_back(line);
                    break;
                }
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return got;
    }

    // pngcheck accepts the file and Pillow reads an RGB image of 64 x 64.
    static void expect_png(const std::string& png) {
        EXPECT_EQ(system(("pngcheck -q '" + png + "' > /dev/null").c_str()), 0) << png;
        EXPECT_EQ(system(("/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                          "im.load(); sys.exit(0 if im.mode == 'RGB' and im.size == (64, 64) else 1)\" '" +
                          png + "'")
                             .c_str()),
                  0)
            << png;
    }
    static bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
};
std::string AuditLoop::data, AuditLoop::shots;
main_run AuditLoop::run;

const std::vector<std::string> k_route_lines = {"resident route", "resident activated", "RESIDENT ROUTE SUMMARY",
                                                "M145 ", "  mesh["};

// From the authored start the route puts the player down at (380, 0) and
// (800, 10); both generations check out, five frames are captured and the
// run ends after eight frames with PASS.
TEST_F(AuditLoop, RouteAuditSwapsTwiceInEightFrames) {
    std::string p = shots + "/route";
    ASSERT_NO_FATAL_FAILURE(run_audit({"--resident-route-audit", p}));
    EXPECT_EQ(run.status, 0) << err;
    EXPECT_EQ(run.loop.frame_index, 8u);
    EXPECT_EQ(err.find("resident route"), std::string::npos) << err;
    std::vector<std::string> got = lines(k_route_lines);
    const std::vector<std::string> want_start = {
        "resident route capture " + p + "_before.png",
        "resident route step=1 player=(380.000,0.000,7.600) target=(400,0)",
    };
    ASSERT_EQ(got.size(), 12u) << out;
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 2), want_start);
    EXPECT_EQ(got[2].rfind("resident activated gen=2 center=(400,0) meshes=", 0), 0u) << got[2];
    EXPECT_EQ(got[3].rfind("resident route accepted step=1 gen=2 center=(400,0) meshes=", 0), 0u) << got[3];
    EXPECT_NE(got[3].find(" support=ROAD z=7.600 source-fail=0"), std::string::npos) << got[3];
    EXPECT_EQ(got[4], "resident route capture " + p + "_swap1.png");
    EXPECT_EQ(got[5], "resident route capture " + p + "_after1.png");
    EXPECT_EQ(got[6], "resident route step=2 player=(800.000,10.000,10.100) target=(800,0)");
    EXPECT_EQ(got[7].rfind("resident activated gen=3 center=(800,0) ", 0), 0u) << got[7];
    EXPECT_EQ(got[8].rfind("resident route accepted step=2 gen=3 center=(800,0) ", 0), 0u) << got[8];
    EXPECT_EQ(got[9], "resident route capture " + p + "_swap2.png");
    EXPECT_EQ(got[10], "resident route capture " + p + "_after2.png");
    // The summary is the run's last line.
    const std::string summary =
        "RESIDENT ROUTE SUMMARY track=STREAML4RA swaps=2 status=PASS final-gen=3 center=(800,0)\n";
    EXPECT_EQ(got[11] + "\n", summary);
    size_t at = out.find(summary);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(at + summary.size(), out.size()) << out.substr(at);
    for (const char* name : {"before", "swap1", "after1", "swap2", "after2"}) expect_png(p + "_" + name + ".png");
    EXPECT_FALSE(exists(p + "_hold.png"));
    // Free roam without traffic while the audit runs.
    EXPECT_EQ(g_dbg.traffic_wanted, 0);
}

// The hold puts the player at (790, 5) facing north after the second swap,
// dumps the meshes within 45 m and captures once more, two frames later.
TEST_F(AuditLoop, RouteAuditHoldDumpsTheMeshesAndCapturesInTenFrames) {
    std::string p = shots + "/hold";
    ASSERT_NO_FATAL_FAILURE(run_audit({"--resident-route-audit", p, "--resident-route-hold", "790", "5", "90"}));
    EXPECT_EQ(run.status, 0) << err;
    EXPECT_EQ(run.loop.frame_index, 10u);
    std::vector<std::string> got = lines(k_route_lines);
    size_t hold = 0;
    while (hold < got.size() && got[hold].rfind("resident route hold ", 0) != 0) hold++;
    ASSERT_LT(hold + 2, got.size()) << out;
    EXPECT_EQ(got[hold - 1], "resident route capture " + p + "_after2.png");
    EXPECT_EQ(got[hold], "resident route hold pos=(790.000,5.000,10.150) center=(800,0)");
    EXPECT_EQ(got[hold + 1], "M145 mesh dump near hold (box [745..835][-40..50]):");
    // The crossing at (800, 0) lies in the box, the avenue segment at
    // 1600..1800 not.
    size_t mesh_lines = 0;
    bool crossing = false;
    for (size_t i = hold + 2; i < got.size() && got[i].rfind("  mesh[", 0) == 0; i++) {
        mesh_lines++;
        crossing |= got[i].find(" TRN_RDP_CROSS_4_0 ") != std::string::npos &&
                    got[i].find(" cat=0 scen=TERRAIN ") != std::string::npos &&
                    got[i].find(" mode=OPAQUE ") != std::string::npos &&
                    got[i].find(" xy=[792.0..808.0][-8.0..8.0] z=[9.84..10.16] ") != std::string::npos;
    }
    EXPECT_GT(mesh_lines, 10u) << out;
    EXPECT_TRUE(crossing) << out;
    EXPECT_EQ(got[hold + 2 + mesh_lines], "resident route capture " + p + "_hold.png");
    EXPECT_EQ(got.back(), "RESIDENT ROUTE SUMMARY track=STREAML4RA swaps=2 status=PASS final-gen=3 center=(800,0)");
    expect_png(p + "_hold.png");
    EXPECT_NEAR(run.loop.player_heading, 1.5707964f, 1e-5f);
}

// From (605, -4) the first cell is east at the street x = 1000; nothing lies
// ahead of it, so the second step finds no cell: FAIL after eight frames,
// with every capture still taken.
TEST_F(AuditLoop, RouteAuditWithoutASecondCellFails) {
    std::string p = shots + "/edge";
    ASSERT_NO_FATAL_FAILURE(run_audit({"--spawn", "605,-4", "--resident-route-audit", p}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.loop.frame_index, 8u);
    EXPECT_NE(err.find("resident route: no supported unvisited cell from generation 2\n"), std::string::npos) << err;
    std::vector<std::string> got = lines({"resident route step=", "resident route accepted", "RESIDENT ROUTE"});
    const std::vector<std::string> want = {
        "resident route step=1 player=(1000.000,60.000,8.600) target=(1200,0)",
        got.size() > 1 ? got[1] : "",
        "RESIDENT ROUTE SUMMARY track=STREAML4RA swaps=1 status=FAIL final-gen=2 center=(1200,0)",
    };
    EXPECT_EQ(got, want) << out;
    EXPECT_EQ(want[1].rfind("resident route accepted step=1 gen=2 center=(1200,0) ", 0), 0u) << want[1];
    for (const char* name : {"before", "swap1", "after1", "swap2", "after2"}) expect_png(p + "_" + name + ".png");
}

// Captures that cannot be written: each prints the capture's error line and
// no capture line; the swaps still pass their checks, the verdict is FAIL.
TEST_F(AuditLoop, RouteAuditWithUnwritableCapturesFails) {
    std::string p = shots + "/missing/route";
    ASSERT_NO_FATAL_FAILURE(run_audit({"--resident-route-audit", p}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.loop.frame_index, 8u);
    EXPECT_EQ(out.find("resident route capture"), std::string::npos) << out;
    for (const char* name : {"before", "swap1", "after1", "swap2", "after2"})
        EXPECT_NE(err.find("capture: cannot write " + p + "_" + name + ".png: No such file or directory\n"),
                  std::string::npos)
            << err;
    EXPECT_EQ(lines({"resident route accepted"}).size(), 2u) << out;
    EXPECT_NE(out.find("RESIDENT ROUTE SUMMARY track=STREAML4RA swaps=2 status=FAIL "), std::string::npos) << out;
}

// West along the avenue y = 0 from (620, -4): the first swap at x = 220
// (cell (400, 0)), the second round the corner at x = 0 (cell (0, 0)); no
// cell lies ahead after it, so the control circle runs as long as the drive
// took and the summary ends the run with PASS.
TEST_F(AuditLoop, DriveAuditSwapsTwiceRunsTheControlCircleAndPasses) {
    std::string p = shots + "/drive";
    ASSERT_NO_FATAL_FAILURE(
        run_audit({"--spawn", "620,-4", "--heading", "180", "--resident-drive-audit", p}));
    EXPECT_EQ(run.status, 0) << err;
    std::vector<std::string> got = lines({"RDA route", "RDA SWAP", "RDA reroute", "RDA: ", "RDA capture", "RESULT",
                                          "REAL-DRIVE", "ROOT CAUSE", "CONTROL RUN", "=== "});
    ASSERT_EQ(got.size(), 16u) << out;
    EXPECT_EQ(got[0], "RDA route: spawn=(620.000,-4.000,11.760) -> target=(220.000,0.000,4.400) cell=(400,0) "
                      "route=42 nodes");
    EXPECT_EQ(got[1].rfind("RDA SWAP 1: frame=", 0), 0u) << got[1];
    EXPECT_NE(got[1].find(" old=(620,-4) new=(400,0) gen=2 "), std::string::npos) << got[1];
    EXPECT_NE(got[1].find(" grounded=1 contact=0xf "), std::string::npos) << got[1];
    EXPECT_NE(got[1].find(" inv_batch=0 inv_src=0"), std::string::npos) << got[1];
    // Planned from the node nearest to where the swap found the car.
    EXPECT_EQ(got[2].rfind("RDA reroute: -> target=(0.000,10.000) cell=(0,0) route=", 0), 0u) << got[2];
    EXPECT_EQ(got[3], "RDA capture: " + p + "_swap1_at.png");
    EXPECT_EQ(got[4], "RDA capture: " + p + "_swap1_after.png");
    EXPECT_NE(got[5].find(" old=(400,0) new=(0,0) gen=3 "), std::string::npos) << got[5];
    EXPECT_EQ(got[6], "RDA: no more unvisited cells after 2 swaps");
    EXPECT_EQ(got[7], "RDA capture: " + p + "_swap2_at.png");
    long f = 0, frames = 0;
    ASSERT_EQ(sscanf(got[8].c_str(), "RDA: entering control run at frame %ld (drive phase had %ld frames)", &f, &frames),
              2)
        << got[8];
    EXPECT_EQ(f, frames);
    long swap2 = 0;
    ASSERT_EQ(sscanf(got[5].c_str(), "RDA SWAP 2: frame=%ld", &swap2), 1) << got[5];
    EXPECT_EQ(f, swap2);  // the swap that ended the drive phase
    EXPECT_EQ(got[9], "RDA capture: " + p + "_swap2_after.png");
    EXPECT_EQ(got[10], "=== RDA SUMMARY ===");
    EXPECT_EQ(got[11], "RESULT: PASS");
    char route[96];
    snprintf(route, sizeof route, "REAL-DRIVE ROUTE: 2 swaps in %ld frames (%.1f s)", 2 * f, 2.0 * f / 60.0);
    EXPECT_EQ(got[12], route);
    EXPECT_EQ(got[13], "CONTROL RUN (same cell, " + std::to_string(f) + " frames):");
    EXPECT_EQ(got[14], "ROOT CAUSE: (d) synchronous-loading latency");
    EXPECT_EQ(got[15], "=== END RDA ===");
    EXPECT_EQ(run.loop.frame_index, (uint64_t)(2 * f + 1));  // frames 0 .. 2F
    EXPECT_NE(out.find("\nMILESTONE: 151\nRESULT: PASS\nTRACK: STREAML4RA\n"), std::string::npos);
    for (const char* name : {"swap1_at", "swap1_after", "swap2_at", "swap2_after"}) expect_png(p + "_" + name + ".png");
    EXPECT_FALSE(exists(p + "_end.png"));  // the summary came before the frame limit
}

// A frame limit that comes first: the end capture of the shot run at that
// frame and no summary; a swap on the way keeps its own captures.
TEST_F(AuditLoop, DriveAuditCutShortByItsFrameLimit) {
    std::string p = shots + "/short";
    ASSERT_NO_FATAL_FAILURE(run_audit(
        {"--spawn", "620,-4", "--heading", "180", "--resident-drive-audit", p, "--frames", "600"}));
    EXPECT_EQ(run.status, 0) << err;
    EXPECT_EQ(run.loop.frame_index, 600u);
    EXPECT_EQ(out.find("RDA SUMMARY"), std::string::npos);
    EXPECT_NE(out.find("\nwrote " + p + "_end.png (64x64)"), std::string::npos) << out;
    expect_png(p + "_end.png");
    for (const std::string& line : lines({"RDA capture: "})) expect_png(line.substr(13));
    EXPECT_EQ(lines({"RDA capture: "}).size(), 2 * lines({"RDA SWAP"}).size()) << out;
}

}  // namespace

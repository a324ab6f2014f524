// Standing captures of the sample city: with --perf-still the car keeps its
// start while a plain capture drives it, and the traffic that spawns out of
// sight behind the start comes round onto the avenue and into the picture
// ahead of the standing car, as Pillow sees it against an earlier frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fx_registry.h"
#include "main_program_env.h"

namespace {

struct Still : sample_program_env {
    exec_child shot(const std::string& png, const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"--path", data, "--resolution", "320x240"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"--shot", png});
        exec_child c = run_capture(args);
        EXPECT_EQ(c.status, 0) << c.err;
        return c;
    }
};

// The start faces east along the avenue; a plain capture drives off it at
// full throttle, a still one stays there.
TEST_F(Still, PerfStillKeepsTheCarAtItsStart) {
    const struct {
        std::vector<std::string> args;
        const char* where;
    } cases[] = {
        {{"--frames", "40"}, ") after driving to (62,204)\n"},
        {{"--frames", "40", "--perf-still"}, ") after driving to (60,204)\n"},
        {{"--perf-still", "--frames", "40", "--heading", "90"}, ") after driving to (60,207)\n"},
    };
    int n = 0;
    for (const auto& k : cases) {
        std::string png = tmp + "/still" + std::to_string(n++) + ".png";
        exec_child c = shot(png, k.args);
        EXPECT_NE(c.out.find("\nwrote " + png + " (320x240" + k.where), std::string::npos) << k.args.back() << c.out;
    }
}

// Before the traffic arrives the road ahead holds only the city; by frame
// 1000 a traffic car that spawned on the west street has turned onto the
// avenue and stands out on the road ahead, right of the player's car.
TEST_F(Still, TrafficDrivesIntoTheStandingView) {
    std::string early = tmp + "/early.png", late = tmp + "/late.png";
    shot(early, {"--perf-still", "--frames", "300"});
    exec_child c = shot(late, {"--perf-still", "--frames", "1000"});
    EXPECT_NE(c.out.find("\nwrote " + late + " (320x240) after driving to (60,204)\n"), std::string::npos) << c.out;
    const char* src = getenv("TARVEX_SOURCE_DIR");
    std::string cmd = std::string("/usr/bin/python3 ") + (src ? src : ".") + "/tests/still_traffic_check.py '" + late +
                      "' '" + early + "' 0 118 319 171 40";
    EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
}

}  // namespace

// The program's diagnostics files on the sample data, on a virtual X server
// of the suite's own with OpenGL on llvmpipe: the drivetrain trace and the
// performance CSV of a capture run read back by Python's csv module in
// strict mode (tests/table_csv.py), files that cannot be opened or written,
// and the performance orbit's camera.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fx_chunk.h"
#include "fx_registry.h"
#include "main_exec.h"
#include "main_program_env.h"
#include "table_csv.h"

namespace {

struct Diagnostics : sample_program_env {
    // A capture of frames frames (one fixed step each) with the extra options.
    exec_child capture(int frames, const std::vector<std::string>& extra, const std::string& png) {
        std::vector<std::string> args = {"--path", data, "--resolution", "320x240", "--frames", std::to_string(frames),
                                         "--shot", png};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_capture(args);
    }
};

std::vector<std::string> text_lines(const std::string& path) {
    std::ifstream f(path);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(f, line)) out.push_back(line);
    return out;
}

std::string file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

int column(const std::vector<std::string>& header, const std::string& name) {
    for (size_t i = 0; i < header.size(); i++)
        if (header[i] == name) return (int)i;
    return -1;
}

// 59 frames of one step each: 59 trace rows, closed at shutdown, and 59
// performance rows whose GPU part starts at frame 3 once llvmpipe's timers
// deliver.
TEST_F(Diagnostics, TraceAndPerformanceRowsOfACapture) {
    std::string trace = tmp + "/trace.csv", perf = tmp + "/perf.csv";
    exec_child c = capture(59, {"--perf-csv", perf, "--drivetrain-trace", trace}, tmp + "/shot.png");
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.err, "");
    EXPECT_NE(c.out.find("\nperf csv " + perf + ": gpu timer on\n"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("\nDriving trace: " + trace + " (manual controls remain active)\n"), std::string::npos)
        << c.out;
    EXPECT_NE(c.out.find("\ndrivetrain: Stage 1/2/3/4/5 + dynamic body"), std::string::npos) << c.out;

    int status;
    std::string err;
    auto t = table_csv_rows(trace, &status, &err);
    ASSERT_EQ(status, 0) << err;
    ASSERT_EQ(t.size(), 60u);
    ASSERT_EQ(t[0].size(), 133u);
    int gear = column(t[0], "gear"), x = column(t[0], "x");
    ASSERT_GE(gear, 0);
    for (size_t i = 1; i < t.size(); i++) {
        EXPECT_EQ(t[i][0], std::to_string(i - 1));
        EXPECT_EQ(t[i][1], "1");  // the staged drivetrain drives
        EXPECT_EQ(t[i][2], "1");  // free roam
        int g = atoi(t[i][(size_t)gear].c_str());
        EXPECT_TRUE(g >= -1 && g <= 6) << t[i][(size_t)gear];
    }
    EXPECT_NE(t[1][(size_t)x], t[59][(size_t)x]);  // the capture drives the car

    auto p = table_csv_rows(perf, &status, &err);
    ASSERT_EQ(status, 0) << err;
    ASSERT_EQ(p.size(), 60u);
    ASSERT_EQ(p[0].size(), 33u);
    std::vector<std::string> raw = text_lines(perf);
    ASSERT_EQ(raw.size(), 60u);
    for (size_t i = 1; i <= 3; i++) EXPECT_EQ(raw[i].substr(raw[i].size() - 5), ",,,,,") << raw[i];
    int timed = 0;
    double world = 0.0, player = 0.0, swap = 0.0;
    int total = column(p[0], "cpu_total"), lag = column(p[0], "gpu_lag_frame"), first = column(p[0], "cpu_top");
    for (size_t i = 1; i < p.size(); i++) {
        const std::vector<std::string>& r = p[i];
        long frame = (long)i - 1;
        EXPECT_EQ(r[0], std::to_string(frame));
        EXPECT_GT(atoi(r[(size_t)column(p[0], "draws")].c_str()), 0) << raw[i];
        double sum = 0.0;
        for (int k = 0; k < 15; k++) sum += atof(r[(size_t)(first + k)].c_str());
        EXPECT_NEAR(sum, atof(r[(size_t)total].c_str()), 0.001) << raw[i];
        world += atof(r[(size_t)column(p[0], "cpu_world_draw")].c_str());
        player += atof(r[(size_t)column(p[0], "cpu_player_draw")].c_str());
        swap += atof(r[(size_t)column(p[0], "cpu_swap")].c_str());
        if (r[(size_t)lag].empty()) continue;
        timed++;
        EXPECT_EQ(r[(size_t)lag], std::to_string(frame - 3));
        double stages = 0.0;
        for (int s = 1; s <= 3; s++) stages += atof(r[(size_t)(lag + s)].c_str());
        EXPECT_NEAR(stages, atof(r[(size_t)(lag + 4)].c_str()), 0.0002) << raw[i];
        EXPECT_GT(stages, 0.0) << raw[i];
    }
    EXPECT_GT(timed, 0);
    EXPECT_GT(world, 0.0);
    EXPECT_GT(player, 0.0);
    EXPECT_GT(swap, 0.0);
}

// What cannot be opened or written: a trace ends the start-up after the
// window with status 1; the performance CSV's run goes on, and a write or
// close failure is one line and status 1.
TEST_F(Diagnostics, FilesThatCannotBeOpenedOrWritten) {
    std::string missing = tmp + "/no/such/folder/out.csv";
    const struct {
        const char* name;
        int frames;
        std::vector<std::string> args;
        int status;
        std::string err;
        bool shot;  // the capture was written
    } cases[] = {
        {"trace in a missing folder", 3, {"--drivetrain-trace", missing}, 1,
         "Cannot start drivetrain trace: " + missing + "\n", false},
        {"trace on a full disk", 3, {"--drivetrain-trace", "/dev/full"}, 1,
         "Cannot start drivetrain trace: /dev/full\n", false},
        {"perf csv in a missing folder", 3, {"--perf-csv", missing}, 0, "--perf-csv: cannot open " + missing + "\n",
         true},
        {"perf csv rows on a full disk", 40, {"--perf-csv", "/dev/full"}, 1,
         "--perf-csv: writing /dev/full failed: No space left on device\n", true},
        {"perf csv closed on a full disk", 3, {"--perf-csv", "/dev/full"}, 1,
         "--perf-csv: closing /dev/full failed: No space left on device\n", true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::string png = tmp + "/fail.png";
        remove(png.c_str());
        exec_child c = capture(k.frames, k.args, png);
        EXPECT_EQ(c.status, k.status) << c.err;
        EXPECT_EQ(c.err, k.err);
        EXPECT_NE(c.out.find("\nrender size: requested 320x240"), std::string::npos) << c.out;
        EXPECT_EQ(c.out.find("Driving trace:"), std::string::npos) << c.out;
        EXPECT_EQ(c.out.find("\nwrote " + png) != std::string::npos, k.shot) << c.out;
        std::ifstream f(png);
        EXPECT_EQ(f.good(), k.shot);
    }
    EXPECT_FALSE(std::ifstream(missing).good());
}

// The orbit turns the camera around the car frame by frame: the same run
// without it sees another picture.
TEST_F(Diagnostics, PerformanceOrbitTurnsTheCamera) {
    std::string still = tmp + "/still.png", orbit = tmp + "/orbit.png";
    exec_child a = capture(12, {}, still);
    exec_child b = capture(12, {"--perf-orbit", "0.25"}, orbit);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(b.err, "");
    std::string sa = file_bytes(still), sb = file_bytes(orbit);
    ASSERT_FALSE(sa.empty());
    ASSERT_FALSE(sb.empty());
    EXPECT_NE(sa, sb);
    EXPECT_GT(png_colours(orbit), 16);
}

}  // namespace

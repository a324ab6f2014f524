// The performance CSV on the recording backend: phase times between marks,
// the counters in their columns, the GPU stage times three frames late (or
// the five empty columns), rows as wide as the header through Python's csv
// module in strict mode (tests/table_csv.py), and write errors.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/main_perf.h"
#include "fx_chunk.h"
#include "rhi/rhi.h"
#include "rhi/rhi_record.h"
#include "table_csv.h"

namespace {

// Gives the file as raw text, so that trailing commas can be checked. The header is included, so
// frame f stands at index f + 1.
std::vector<std::string> text_lines(const std::string& path) {
    std::ifstream f(path);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(f, line)) out.push_back(line);
    return out;
}

// The length test comes first: without it a string shorter than the tail would make the unsigned
// difference wrap, and compare would throw.
bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Sets up a folder, SDL and a hidden window for each test, but leaves the device to device(), so
// that a test can choose its timer support. The zeroed p matters because TearDown closes it even
// in a test that never opened it.
struct Perf : ::testing::Test {
    std::string dir;
    SDL_Window* window = nullptr;
    perf_csv p = {};

    void SetUp() override {
        dir = fx_temp_dir("perf");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("perf", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        // Undone in reverse: the table is closed while the device still exists, and the device
        // goes before the window it was made for. Tests that have already closed the table come
        // through here a second time, so closing must be repeatable.
        pf_close(&p);
        rhi_device_destroy();
        rhi_record_set_caps(nullptr);
        SDL_DestroyWindow(window);
        SDL_Quit();
        fx_remove_tree(dir);
    }
    void device(int timers) {
        rhi_device_caps caps = {RHI_BACKEND_GL, 16384, 16384, 16.0f, 1, 1, 1, 1, (uint8_t)timers, 16384};
        rhi_record_set_caps(&caps);
        rhi_device_desc d = {RHI_BACKEND_DEFAULT, 0, window};
        ASSERT_EQ(rhi_device_create(&d), RHI_OK);
    }

    // One frame with a counter of 1000 per second: phase k takes k + 1 ms,
    // the AI contacts twice as much in two marks. skip: a stage left out.
    uint64_t clock = 0;
    void frame(int64_t index, int skip_stage = -1) {
        rhi_frame_info info;
        ASSERT_EQ(rhi_frame_begin(&info), RHI_OK);
        p.frame = index;
        for (int k = 0; k < PF_PHASES; k++) {
            // Phase k gets the ticks since the previous mark, and at 1000 ticks a second one tick
            // is one millisecond. The second mark for the AI contacts must add to the first, not
            // replace it.
            clock += (uint64_t)(k + 1);
            pf_mark_at(&p, k, clock);
            if (k == PF_AI_CONTACT) {
                clock += (uint64_t)(k + 1);
                pf_mark_at(&p, k, clock);
            }
            // The camera, player draw and AI draw phases open GPU stages 0, 1 and 2; -2 means the
            // phase makes no timing call.
            int stage = k == PF_CAMERA ? 0 : k == PF_PLAYER_DRAW ? 1 : k == PF_AI_DRAW ? 2 : k == PF_POST_DRAW ? -1 : -2;
            if (stage != -2 && stage != skip_stage) pf_gpu_at(&p, stage);
        }
        rhi_frame_end();
        pf_counters c = {};
        c.traffic = 4;
        c.racers = 2;
        c.target = 6;
        c.ai_visible = 3;
        c.draws = 250;
        // These five values fill the columns from contact_passes to wall_candidates, in that
        // order.
        c.ai = {1, 21, 2, 5, 3198};
        c.spawn_attempts = 7;
        pf_row(&p, index, &c);
    }
};

TEST_F(Perf, HeaderNamesThePhasesInOrder) {
    // A search from position 0 with rfind can match only at the start, so the result 0 means the
    // header begins with this text.
    std::string h = pf_header();
    EXPECT_EQ(h.rfind("frame,traffic,racers,target,ai_visible,draws,contact_passes,pair_checks,pair_hits,"
                      "world_fixes,wall_candidates,spawn_attempts,cpu_top,cpu_player_sim,cpu_ai_follow,",
                      0),
              0u);
    EXPECT_TRUE(ends_with(h, ",cpu_post_draw,cpu_swap,cpu_total,gpu_lag_frame,gpu_scene,gpu_ai_cars,gpu_rest,"
                             "gpu_total\n"))
        << h;
    EXPECT_STREQ(pf_name(PF_SWAP), "swap");
    EXPECT_EQ(pf_name(PF_PHASES), nullptr);
}

TEST_F(Perf, StageTimesComeThreeFramesLate) {
    device(1);
    std::string path = dir + "/p.csv";
    testing::internal::CaptureStdout();
    pf_open(&p, path.c_str(), 1, 0, 1000.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "perf csv " + path + ": gpu timer on\n");
    ASSERT_TRUE(p.pf_gpu_ok);
    // The nines must not reach the file: a row takes its values from the struct passed in, and
    // writing it clears the globals.
    g_ai_perf = {9, 9, 9, 9, 9};
    for (int64_t f = 0; f < 8; f++) frame(f, f == 1 ? 2 : -1);  // frame 1 never times the rest
    EXPECT_EQ(g_ai_perf.pair_checks, 0);  // cleared with each row
    ASSERT_TRUE(pf_close(&p));

    std::vector<std::string> raw = text_lines(path);
    ASSERT_EQ(raw.size(), 9u);
    // A row without GPU results ends in five commas, one before each empty column.
    for (int f = 0; f < 3; f++) EXPECT_TRUE(ends_with(raw[(size_t)f + 1], ",,,,,")) << raw[(size_t)f + 1];
    EXPECT_TRUE(ends_with(raw[5], ",,,,,")) << raw[5];  // frame 4 reads frame 1

    int status;
    std::string err;
    auto rows = table_csv_rows(path, &status, &err);
    ASSERT_EQ(status, 0) << err;
    ASSERT_EQ(rows.size(), 9u);
    ASSERT_EQ(rows[0].size(), (size_t)PF_COLUMNS);
    // The frame, 11 counters, 15 phases, the CPU total and five GPU columns make 33.
    EXPECT_EQ(PF_COLUMNS, 33);
    for (int f = 0; f < 8; f++) {
        const std::vector<std::string>& r = rows[(size_t)f + 1];
        EXPECT_EQ(r[0], std::to_string(f));
        std::string counters;
        for (int i = 1; i <= PF_COUNTERS; i++) counters += r[(size_t)i] + " ";
        EXPECT_EQ(counters, "4 2 6 3 250 1 21 2 5 3198 7 ");
        double sum = 0.0;
        for (int k = 0; k < PF_PHASES; k++) {
            double want = k == PF_AI_CONTACT ? 2.0 * (k + 1) : k + 1;
            EXPECT_DOUBLE_EQ(atof(r[(size_t)(1 + PF_COUNTERS + k)].c_str()), want) << pf_name(k);
            sum += want;
        }
        EXPECT_DOUBLE_EQ(atof(r[1 + PF_COUNTERS + PF_PHASES].c_str()), sum);
        const std::string& lag = r[1 + PF_COUNTERS + PF_PHASES + 1];
        // Frames 0 to 2 have nothing three frames back. Frame 4 would report frame 1, whose last
        // stage was never timed, so the whole set stays empty rather than partly filled.
        if (f < 3 || f == 4) {
            EXPECT_EQ(lag, "");
            continue;
        }
        EXPECT_EQ(lag, std::to_string(f - 3));
        double stages = 0.0;
        for (int s = 0; s < 3; s++) {
            // Columns 29 to 31 hold the three stages and column 32 their sum.
            double ms = atof(r[(size_t)(PF_COLUMNS - 4 + s)].c_str());
            EXPECT_GE(ms, 0.0);
            stages += ms;
        }
        EXPECT_NEAR(atof(r[PF_COLUMNS - 1].c_str()), stages, 0.00016);
    }
}

TEST_F(Perf, WithoutTimersEveryRowHasTheEmptyColumns) {
    device(0);
    std::string path = dir + "/p.csv";
    testing::internal::CaptureStdout();
    pf_open(&p, path.c_str(), rhi_caps()->gpu_timer, 0, 1000.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "perf csv " + path + ": gpu timer unavailable (CPU only)\n");
    EXPECT_FALSE(p.pf_gpu_ok);
    for (int64_t f = 0; f < 6; f++) frame(f);
    ASSERT_TRUE(pf_close(&p));
    std::vector<std::string> raw = text_lines(path);
    ASSERT_EQ(raw.size(), 7u);
    for (size_t i = 1; i < raw.size(); i++) EXPECT_TRUE(ends_with(raw[i], ",,,,,")) << raw[i];
    int status;
    EXPECT_EQ(table_csv_rows(path, &status).size(), 7u);
    EXPECT_EQ(status, 0);
}

TEST_F(Perf, AFileThatCannotBeOpenedLeavesTheRunAsItIs) {
    device(1);
    std::string path = dir + "/no/such/folder/p.csv";
    testing::internal::CaptureStderr();
    pf_open(&p, path.c_str(), 1, 0, 1000.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "--perf-csv: cannot open " + path + "\n");
    EXPECT_EQ(p.pf_csv, nullptr);
    EXPECT_FALSE(p.pf_gpu_ok);  // no timers made for a file that is not there
    frame(0);
    // Closing a table that never opened counts as success, so a bad path does not by itself fail
    // the run.
    EXPECT_TRUE(pf_close(&p));
}

// A full disk: one line naming the file and the reason, no further rows,
// and a close that reports failure (the run's status 1).
TEST_F(Perf, WriteAndCloseFailuresAreReportedOnce) {
    device(1);
    testing::internal::CaptureStderr();  // it flushes every stream: first
    testing::internal::CaptureStdout();
    pf_open(&p, "/dev/full", 1, 0, 1000.0);
    // Rows collect in the stream's buffer, and /dev/full refuses them only when that buffer is
    // flushed; sixty rows are enough to force this during the run.
    for (int64_t f = 0; f < 60; f++) frame(f);
    EXPECT_EQ(p.pf_csv, nullptr);
    // The file is already gone, yet the earlier write failure is remembered and returned here.
    EXPECT_FALSE(pf_close(&p));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "--perf-csv: writing /dev/full failed: No space left on device\n");

    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    pf_open(&p, "/dev/full", 1, 0, 1000.0);
    // One row fits in the buffer, so the error first shows when closing flushes it, and the
    // message speaks of closing instead of writing.
    frame(0);
    EXPECT_NE(p.pf_csv, nullptr);  // still in the stream
    EXPECT_FALSE(pf_close(&p));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "--perf-csv: closing /dev/full failed: No space left on device\n");
}

}  // namespace

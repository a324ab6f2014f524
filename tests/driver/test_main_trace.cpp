// The drivetrain trace's file: the header and rows read back by Python's csv
// module in strict mode (tests/table_csv.py), the gear numbers, the flush
// every 60 rows, and what a full disk does at the start, in a row and at the
// close.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/main_trace.h"
#include "fx_chunk.h"
#include "physics/drivetrain.h"
#include "physics/physics.h"
#include "table_csv.h"

namespace {

struct Trace : ::testing::Test {
    std::string dir;
    drive_state drive;
    ride_state ride;
    drive_trace t;

    void SetUp() override {
        dir = fx_temp_dir("trace");
        memset(&drive, 0, sizeof drive);
        memset(&ride, 0, sizeof ride);
        memset(&t, 0, sizeof t);
    }
    void TearDown() override {
        if (t.file) fclose(t.file);
        fx_remove_tree(dir);
    }

    trace_step step() const {
        trace_step s = {};
        s.active = 1;
        s.race_state = 1;
        s.pedal = 0.5f;
        s.steer = -0.25f;
        s.pos[0] = 60.0f, s.pos[1] = 204.0f, s.pos[2] = 3.25f;
        s.heading = 3.0f;
        s.vel[0] = 0.5f, s.vel[1] = -0.25f;
        s.walls = 2;
        s.rails = 1;
        s.vehicle_contact = 0.125f;
        s.drive = &drive;
        s.ride = &ride;
        return s;
    }

    static long file_size(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
    }

    // Replaces the open file by one on a full disk, as when the disk fills
    // while the trace runs.
    void disk_fills() {
        fclose(t.file);
        t.file = fopen("/dev/full", "w");
        ASSERT_NE(t.file, nullptr);
    }
};

int column(const std::vector<std::string>& header, const char* name) {
    for (size_t i = 0; i < header.size(); i++)
        if (header[i] == name) return (int)i;
    return -1;
}

TEST_F(Trace, HeaderAndRowsHaveTheColumnsInOrder) {
    std::string path = dir + "/t.csv";
    ASSERT_TRUE(trace_open(&t, path.c_str()));
    drive.engine.gear = DRV_GEAR_FIRST + 2;  // third gear
    drive.engine.target = DRV_GEAR_FIRST + 3;
    drive.engine.clutch = DRV_CLUTCH_CLOSED;
    drive.wheel[3].spin = 12.5f;
    drive.s5.wheel_force[2][2] = 3.75f;
    ride.contact_mask = 0xB;
    drive.s5.force[0] = 7.5f;
    trace_step s = step();
    trace_step_begin(&t, &drive);
    drive.s5.force[0] = -1.0f;  // the step moves on; the row keeps the start's force
    trace_row(&t, &s);
    trace_row(&t, &s);
    ASSERT_TRUE(trace_close(&t));

    int status;
    std::string err;
    auto rows = table_csv_rows(path, &status, &err);
    ASSERT_EQ(status, 0) << err;
    ASSERT_EQ(rows.size(), 3u);
    const std::vector<std::string>& h = rows[0];
    ASSERT_EQ(h.size(), (size_t)TRACE_COLUMNS);
    const char* first[] = {"tick", "active", "race_state", "pedal", "steer", "handbrake", "x", "y", "z", "heading"};
    for (size_t i = 0; i < sizeof first / sizeof first[0]; i++) EXPECT_EQ(h[i], first[i]);
    EXPECT_EQ(h[TRACE_BODY_COLUMNS - 1], "vehicle_contact");
    EXPECT_EQ(h[TRACE_BODY_COLUMNS], "wheel0_contact");
    EXPECT_EQ(h[TRACE_BODY_COLUMNS + TRACE_WHEEL_COLUMNS], "wheel1_contact");
    EXPECT_EQ(h[TRACE_COLUMNS - 1], "wheel3_world_fz");
    EXPECT_EQ(rows[1][0], "0");
    EXPECT_EQ(rows[2][0], "1");

    const std::vector<std::string>& r = rows[1];
    const struct {
        const char* name;
        const char* value;
    } cells[] = {
        {"active", "1"},          {"race_state", "1"},       {"pedal", "0.5"},         {"steer", "-0.25"},
        {"x", "60"},              {"z", "3.25"},             {"host_vx", "30"},        {"host_vy", "-15"},
        {"gear", "3"},            {"target_gear", "4"},      {"clutch", "3"},          {"ride_mask", "11"},
        {"incoming_fx", "7.5"},   {"walls", "2"},            {"rails", "1"},           {"vehicle_contact", "0.125"},
        {"wheel3_omega", "12.5"}, {"wheel2_world_fz", "3.75"}, {"wheel0_omega", "0"},
    };
    for (const auto& c : cells) {
        int i = column(h, c.name);
        ASSERT_GE(i, 0) << c.name;
        EXPECT_EQ(r[(size_t)i], c.value) << c.name;
    }
}

TEST_F(Trace, ReverseAndNeutralShowAsMinusOneAndZero) {
    const struct {
        int32_t gear, target;
        const char *shown, *target_shown;
    } gears[] = {
        {DRV_GEAR_REVERSE, DRV_GEAR_NEUTRAL, "-1", "0"},
        {DRV_GEAR_NEUTRAL, DRV_GEAR_REVERSE, "0", "-1"},
        {DRV_GEAR_FIRST, DRV_GEAR_FIRST, "1", "1"},
    };
    std::string path = dir + "/gears.csv";
    ASSERT_TRUE(trace_open(&t, path.c_str()));
    trace_step s = step();
    for (const auto& g : gears) {
        drive.engine.gear = g.gear;
        drive.engine.target = g.target;
        trace_row(&t, &s);
    }
    ASSERT_TRUE(trace_close(&t));
    int status;
    auto rows = table_csv_rows(path, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(rows.size(), 4u);
    int gear = column(rows[0], "gear"), target = column(rows[0], "target_gear");
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(rows[i + 1][(size_t)gear], gears[i].shown);
        EXPECT_EQ(rows[i + 1][(size_t)target], gears[i].target_shown);
    }
}

// 59 rows stay in the stream; the 60th flushes; the close writes the rest.
TEST_F(Trace, FlushesEverySixtyRowsAndKeepsEveryRowAtTheClose) {
    std::string path = dir + "/t.csv";
    ASSERT_TRUE(trace_open(&t, path.c_str()));
    long bytes = (long)strlen(trace_header());
    EXPECT_EQ(file_size(path), bytes);
    trace_step s = step();
    char row[8192];
    for (uint64_t i = 0; i < 59; i++) {
        trace_row(&t, &s);
        bytes += trace_format_row(row, sizeof row, i, &s, t.incoming);
    }
    EXPECT_EQ(t.tick, 59u);
    EXPECT_LT(file_size(path), bytes);  // the tail is still in the stream
    trace_row(&t, &s);
    bytes += trace_format_row(row, sizeof row, 59, &s, t.incoming);
    EXPECT_EQ(file_size(path), bytes);
    int status;
    EXPECT_EQ(table_csv_rows(path, &status).size(), 61u);
    EXPECT_EQ(status, 0);
    for (int i = 0; i < 59; i++) trace_row(&t, &s);
    ASSERT_TRUE(trace_close(&t));
    auto rows = table_csv_rows(path, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(rows.size(), 120u);
    EXPECT_EQ(rows.back()[0], "118");
}

TEST_F(Trace, FullDiskAtTheStartInARowAndAtTheClose) {
    // The header cannot be written: the start fails with its one line.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(trace_open(&t, "/dev/full"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot start drivetrain trace: /dev/full\n");
    EXPECT_EQ(t.file, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(trace_open(&t, (dir + "/no/such/folder/t.csv").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot start drivetrain trace: " + dir + "/no/such/folder/t.csv\n");

    // Rows: one line when the stream gives up, then nothing more.
    std::string path = dir + "/t.csv";
    ASSERT_TRUE(trace_open(&t, path.c_str()));
    disk_fills();
    trace_step s = step();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 120; i++) trace_row(&t, &s);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Driving trace write failed: " + path + ": No space left on device\n");
    EXPECT_EQ(t.file, nullptr);
    EXPECT_LT(t.tick, 60u);
    EXPECT_TRUE(trace_close(&t));  // nothing left to close

    // A row that stays in the stream fails at the close (the capture of
    // stderr flushes every stream, so it starts first).
    ASSERT_TRUE(trace_open(&t, path.c_str()));
    disk_fills();
    testing::internal::CaptureStderr();
    trace_row(&t, &s);
    EXPECT_NE(t.file, nullptr);
    EXPECT_FALSE(trace_close(&t));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Driving trace close failed: " + path + ": No space left on device\n");
    EXPECT_EQ(t.file, nullptr);
}

}  // namespace

// The vehicle comparison and the fleet census run as the program on car
// folders and a car table written for them, each with its exact lines and
// exit status; the two drive runs in process where the figures have edges
// (never reaching 100 km/h, not turning).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "data/kz_cartable.h"
#include "data/resource.h"
#include "driver/main_report_fleet.h"
#include "fx_chunk.h"
#include "fx_geometry.h"
#include "fx_global.h"
#include "main_exec.h"

namespace {

// A game folder for one test, filled by file() and removed by the destructor, so cleanup happens
// even when an ASSERT ends the test early. It must not be copied, since the first copy destroyed
// would delete the folder under the other.
struct Data {
    std::string dir = fx_temp_dir("fleet");
    ~Data() { fx_remove_tree(dir); }
    // A failing ASSERT leaves only this helper, not the calling test, which goes on and then fails
    // at whatever needed the file.
    void file(const std::string& rel, const fx_bytes& b) const { ASSERT_TRUE(fx_write_file(dir + "/" + rel, b)); }
    std::string path(const std::string& rel) const { return dir + "/" + rel; }
    // Puts the program and --path in front of the arguments and runs it without a display. Each
    // call is a fresh process that reads the folder as it stands at that moment.
    exec_child run(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {TARVEX_EXE, "--path", dir};
        argv.insert(argv.end(), args.begin(), args.end());
        return exec_run(argv, {"SDL_VIDEODRIVER=dummy"}, {"DISPLAY", "WAYLAND_DISPLAY"});
    }
};

// A blank line is kept as an empty string, while the newline that ends the text adds no further
// entry. Since the newlines are removed, comparisons with the header constants have to add one
// back.
std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Formats a run as the comparison table prints it, so expected rows can be built from a drive made
// in this process. The yaw is held in radians and shown in degrees; 57.29578 is 180 / pi.
std::string row_of(const char* car, const compare_run& r) {
    char t[160];
    snprintf(t, sizeof t, "  %-10s %10.3f %10.2f %12.2f %12.2f %10.5f\n", car, r.t100, r.top_kmh, r.radius,
             r.yaw * 57.29578f, r.slide);
    return t;
}

const char* const k_compare_head =
    "  car           0-100 s   top km/h   turn rad m   yaw 2s deg      slide\n";

// What the car table gives as peak power at a level, by the power formula
// over the nine torque knots.
float peak_kw(const vehicle_source& s, int level) {
    // best starts at 0, so a torque curve without a positive value yields a power of 0.
    float idle = s.v[VS_IDLE], red = s.v[VS_REDLINE], best = 0;
    for (int i = 0; i < 9; i++) {
        // Knots are spaced evenly with idle at i = 0 and the redline at i = 8; an idle of 1000 and
        // a redline of 9000 would put them 1000 rpm apart.
        float rpm = idle + (float)i * (red - idle) / 8.0f;
        // Level 0 is the stock curve alone. A higher level adds its own nine values to the stock
        // ones, and the upgrade levels are not added to each other.
        float t = s.v[VS_TORQUE + i] + (level > 0 ? s.v[VS_TORQUE_ADD + 9 * level + i] : 0.0f);
        // Torque times angular speed, with rpm * 2 pi / 60 giving radians per second. There is no
        // division by 1000, so the result is in kW when the torque is in kN m: 0.3 at 6000 rpm
        // gives 188.5.
        best = std::max(best, t * rpm * 2.0f * 3.14159265f / 60.0f);
    }
    return best;
}

// With no geometry to read, both cars must drive on the ratios that all-zero dimensions give. The
// expected rows come from the same drive made here, so a change to the model does not break the
// test, but a car driven on other ratios does.
TEST(VehicleCompare, UnreadableCarsDriveWithTheDefaults) {
    Data d;  // no CARS, no GLOBAL
    exec_child r = d.run({"--vehicle-compare", "AAA", "BBB"});
    vehicle_ratios defaults = phys_vehicle_from_geometry(0, 0, 0, 0, 0, 0);
    compare_run run;
    compare_drive(&defaults, &run);
    EXPECT_EQ(r.out, "MILESTONE: 121  vehicle comparison on flat ROAD (identical inputs)\n"
                     "  AAA: cannot read " + d.path("CARS/AAA/GEOMETRY.BIN") + "\n"
                     "  BBB: cannot read " + d.path("CARS/BBB/GEOMETRY.BIN") + "\n" +
                     k_compare_head + row_of("AAA", run) + row_of("BBB", run) + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // Equal rows alone would also pass if program and test agreed on useless figures, so the
    // default car must really reach 100 km/h and turn.
    EXPECT_GT(run.t100, 0.0f);
    EXPECT_GT(run.top_kmh, 100.0f);
    EXPECT_GT(run.radius, 0.0f);
}

// One car has a record in the table and the other only a geometry, so a single run shows both
// sources of figures side by side.
TEST(VehicleCompare, TableCarAgainstGeometryFallback) {
    Data d;
    fx_bytes global = fx_global_bundle({fx_car_record("CAR")}, {});
    d.file("GLOBAL/GLOBALB.BUN", global);
    d.file("CARS/CAR/GEOMETRY.BIN", fx_sample_car("CAR", 4.5f, 1.8f, 1.4f));
    d.file("CARS/LONER/GEOMETRY.BIN", fx_sample_car("LONER", 3.8f, 1.7f, 1.3f));
    d.file("CARS/EMPTY/GEOMETRY.BIN", fx_geometry_file({}));
    exec_child r = d.run({"--vehicle-compare", "CAR", "LONER"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> l = lines_of(r.out);
    // One heading, nine lines for CAR (body, factors, source, table record, four wheels, power),
    // four for LONER, the column header, two result rows and a closing blank line: 1 + 9 + 4 + 1 +
    // 2 + 1 = 18.
    ASSERT_EQ(l.size(), 18u) << r.out;
    EXPECT_EQ(l[0], "MILESTONE: 121  vehicle comparison on flat ROAD (identical inputs)");
    EXPECT_EQ(l[1].rfind("  CAR        body ", 0), 0u) << l[1];
    EXPECT_EQ(l[2].rfind("             factors accel ", 0), 0u) << l[2];
    EXPECT_EQ(l[3], "             source GLOBALB powertrain");
    EXPECT_EQ(l[4].rfind("    source CAR            chunk=0x00034600 record=0x", 0), 0u) << l[4];
    for (int w = 0; w < 4; w++) EXPECT_EQ(l[5 + w].rfind("      wheel[" + std::to_string(w) + "] x=", 0), 0u);
    vehicle_source s;
    // Reads the record from the same bytes that were written to disk, so the expected power line
    // follows from the table and not from literal numbers.
    ASSERT_EQ(kz_global_physics_attr(global.data(), (int32_t)global.size(), "CAR", &s), 1);
    char power[256];
    // n holds the length so far, so each later call writes over the previous terminator and
    // extends the line; the buffer has to hold the complete line.
    int n = snprintf(power, sizeof power, "             power kW stock/L1/L2/L3");
    for (int k = 0; k < 4; k++) n += snprintf(power + n, sizeof power - n, " %.1f", peak_kw(s, k));
    n += snprintf(power + n, sizeof power - n, "; gearbox");
    // For each of the four levels, the gear count and the final drive ratio. The gearbox blocks
    // lie nine floats apart, so level 2 starts 18 floats after VS_GEARBOX.
    for (int k = 0; k < 4; k++)
        n += snprintf(power + n, sizeof power - n, " %d/%.3f", vehicle_source_gear_count(&s, k),
                      s.v[VS_GEARBOX + 9 * k + VS_GB_FINAL]);
    EXPECT_EQ(l[9], power);
    EXPECT_EQ(l[10].rfind("  LONER      body ", 0), 0u) << l[10];
    EXPECT_EQ(l[12], "             source geometry fallback");
    EXPECT_EQ(l[13], "    source LONER          dimensions/inertia unavailable or invalid");
    EXPECT_EQ(l[14] + "\n", k_compare_head);
    EXPECT_EQ(l[15].rfind("  CAR        ", 0), 0u);
    EXPECT_EQ(l[16].rfind("  LONER      ", 0), 0u);
    EXPECT_EQ(l[17], "");

    // A geometry without meshes keeps the defaults and prints no car lines.
    r = d.run({"--vehicle-compare", "EMPTY", "EMPTY"});
    vehicle_ratios defaults = phys_vehicle_from_geometry(0, 0, 0, 0, 0, 0);
    compare_run run;
    compare_drive(&defaults, &run);
    // Unlike an unreadable file, an empty geometry gives no message at all: the table header
    // follows the heading directly. Naming the same car twice is allowed and gives two equal rows.
    EXPECT_EQ(r.out, std::string("MILESTONE: 121  vehicle comparison on flat ROAD (identical inputs)\n") +
                         k_compare_head + row_of("EMPTY", run) + row_of("EMPTY", run) + "\n");
}

// Each case starts from the default ratios and replaces only acceleration and steering, so a
// different outcome can come only from those two.
TEST(VehicleCompare, DriveRunEdges) {
    vehicle_ratios base = phys_vehicle_from_geometry(0, 0, 0, 0, 0, 0);
    struct row {
        const char* what;
        float accel, steer;
        // Whether each figure must exist: a 100 km/h time that is not -1, and a turn with a yaw
        // above 0.0001.
        bool reaches_100, turns;
    } rows[] = {
        {"the defaults", base.accel, base.steer, true, true},
        {"a weak engine never reaches 100 km/h", 0.01f, base.steer, false, true},
        {"no steering: no turn", base.accel, 1e-7f, true, false},
    };
    for (const row& c : rows) {
        vehicle_ratios r = base;
        r.accel = c.accel;
        r.steer = c.steer;
        compare_run run;
        compare_drive(&r, &run);
        if (c.reaches_100) {
            EXPECT_GT(run.t100, 0.0f) << c.what;
        } else {
            // -1 is a marker and not a measured time, so an exact comparison of floats is right
            // here.
            EXPECT_EQ(run.t100, -1.0f) << c.what;
            EXPECT_LT(run.top_kmh, 100.0f) << c.what;
            // The first 23 characters are the two leading spaces, the ten-wide name, one space and
            // the ten-wide time, so the marker is printed as it is, as -1.000.
            EXPECT_EQ(row_of("X", run).substr(0, 23), "  X              -1.000") << c.what;
        }
        if (c.turns) {
            EXPECT_GT(run.yaw, 0.0001f) << c.what;
            EXPECT_GT(run.radius, 0.0f) << c.what;
        } else {
            EXPECT_LE(run.yaw, 0.0001f) << c.what;
            // With next to no yaw a radius would grow without bound, so it is reported as exactly
            // 0. The case uses a tiny steering factor instead of zero, so it is the threshold that
            // gets tested.
            EXPECT_EQ(run.radius, 0.0f) << c.what;
        }
    }
}

const char* const k_census_head =
    "  car                len     wid     hgt    volume  wheelR  wheelW   axleWB   trackF\n";

// A folder without cars is no error: the headers and all summary lines still appear, with dashes
// in place of the medians and counts of 0/0.
TEST(FleetCensus, NoCars) {
    Data d;
    exec_child r = d.run({"--fleet-census"});
    EXPECT_EQ(r.out, std::string("MILESTONE: 121  fleet geometry census  (0 cars)\n") + k_census_head +
                         "  median body volume      -   (min - max -, n=0)\n"
                         "  median axle wheelbase   -   (min - max -, n=0)\n"
                         "  median front track      -   (min - max -, n=0)\n"
                         "  median tyre width       -   (min - max -, n=0)\n"
                         "  GLOBALB powertrain/upgrade records 0/0\n"
                         "  GLOBALB dimensions/inertia records 0/0 (diagnostic; traffic values may be shared)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Holds the figures in the order they are printed; the column table further down picks from it by
// index, so the two must change together.
struct census_row {
    float v[8];  // len, wid, hgt, volume, wheelR, wheelW, axleWB, trackF
};

TEST(FleetCensus, MeasuresTheCarFolders) {
    Data d;
    d.file("GLOBAL/GLOBALB.BUN", fx_global_bundle({fx_car_record("CAR")}, {}));
    d.file("CARS/CAR/GEOMETRY.BIN", fx_sample_car("CAR", 4.5f, 1.8f, 1.4f));
    d.file("CARS/LONER/GEOMETRY.BIN", fx_sample_car("LONER", 3.8f, 1.7f, 1.3f, 0.3f, 0.2f));
    d.file("CARS/EMPTY/GEOMETRY.BIN", fx_geometry_file({}));  // listed, not measured
    d.file("CARS/WHEELS/GEOMETRY.BIN", fx_sample_car("WHEELS", 1, 1, 1));  // a part library
    d.file("CARS/NOGEO/TEXTURES.BIN", fx_bytes(4, 0));                    // not a car
    char names[8][RES_NAME_LEN];
    // The order of the cars is taken from the listing itself, so nothing here depends on how the
    // file system orders folders. Three of the five folders count as cars: CAR, LONER and EMPTY.
    int listed = res_list_cars(d.dir.c_str(), names, 8, nullptr, nullptr);
    ASSERT_EQ(listed, 3);
    exec_child r = d.run({"--fleet-census"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> l = lines_of(r.out);
    // Two heading lines, six for CAR (its row and five from the table), two for LONER (its row and
    // the missing record), four medians and two record counts.
    ASSERT_EQ(l.size(), 2u + 6u + 2u + 4u + 2u) << r.out;
    EXPECT_EQ(l[0], "MILESTONE: 121  fleet geometry census  (3 cars)");
    EXPECT_EQ(l[1] + "\n", k_census_head);
    // The measured cars in list order, each with its car-table lines.
    std::vector<census_row> rows;
    // Index of the next unread output line. Each block below moves it past exactly the lines it
    // has checked, so a wrong step would make all later checks look at the wrong line.
    size_t at = 2;
    for (int i = 0; i < listed; i++) {
        std::string name = names[i];
        // EMPTY prints no row and takes no part in the medians, yet it belongs to the 3 cars of
        // the heading and to the 3 in the record counts.
        if (name == "EMPTY") continue;
        char head[32];
        snprintf(head, sizeof head, "  %-14s ", name.c_str());
        ASSERT_EQ(l[at].rfind(head, 0), 0u) << l[at];
        census_row row;
        // Scanning starts after the name column, so digits in a name could not be read as a
        // figure.
        ASSERT_EQ(sscanf(l[at].c_str() + strlen(head), "%f %f %f %f %f %f %f %f", &row.v[0], &row.v[1], &row.v[2],
                         &row.v[3], &row.v[4], &row.v[5], &row.v[6], &row.v[7]),
                  8);
        // The volume is that of the bounding box. The tolerance takes up the rounding of the three
        // printed lengths that are multiplied here.
        EXPECT_NEAR(row.v[3], row.v[0] * row.v[1] * row.v[2], 0.01f) << name;
        rows.push_back(row);
        at++;
        if (name == "CAR") {
            EXPECT_EQ(l[at].rfind("    source CAR            chunk=0x00034600 ", 0), 0u) << l[at];
            // Skips the record line just checked and the four wheel lines after it.
            at += 5;
        } else {
            EXPECT_EQ(l[at], "    source LONER          dimensions/inertia unavailable or invalid");
            at++;
        }
    }
    ASSERT_EQ(rows.size(), 2u);
    // n = 2: the median is the upper of the two.
    const char* figures[4] = {"body volume", "axle wheelbase", "front track", "tyre width"};
    // Positions in census_row::v for the four figures in the order of their names: volume, axleWB,
    // trackF, wheelW.
    const int column[4] = {3, 6, 7, 5};
    for (int k = 0; k < 4; k++) {
        float a = rows[0].v[column[k]], b = rows[1].v[column[k]];
        char head[40];
        snprintf(head, sizeof head, "  median %-16s ", figures[k]);
        ASSERT_EQ(l[at].rfind(head, 0), 0u) << l[at];
        float med, lo, hi;
        int n;
        ASSERT_EQ(sscanf(l[at].c_str() + strlen(head), "%f   (min %f max %f, n=%d)", &med, &lo, &hi, &n), 4) << l[at];
        EXPECT_EQ(n, 2);
        // Both sides come from printed, already rounded numbers, so they are compared within a
        // small tolerance rather than exactly.
        EXPECT_NEAR(med, std::max(a, b), 0.0006f) << figures[k];
        EXPECT_NEAR(lo, std::min(a, b), 0.0006f) << figures[k];
        EXPECT_NEAR(hi, std::max(a, b), 0.0006f) << figures[k];
        at++;
    }
    // Only CAR has a record, and the count is taken against all listed cars, including the one
    // without meshes.
    EXPECT_EQ(l[at++], "  GLOBALB powertrain/upgrade records 1/3");
    EXPECT_EQ(l[at++], "  GLOBALB dimensions/inertia records 1/3 (diagnostic; traffic values may be shared)");
}

}  // namespace

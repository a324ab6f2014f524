// The sample data directory holds what its builder says, and the listings
// find exactly that.
#include <gtest/gtest.h>

#include <set>

#include "data/resource.h"
#include "fx_registry.h"
#include "sample_layout.h"

namespace {

// One sample directory serves the whole suite: it is built before the first test and removed after
// the last. The tests must only read it, or they would affect each other.
struct SampleData : ::testing::Test {
    static std::string dir;
    static void SetUpTestSuite() {
        dir = fx_temp_dir("sample");
        ASSERT_TRUE(fx_sample_data_write(dir));
    }
    static void TearDownTestSuite() { fx_remove_tree(dir); }
};
std::string SampleData::dir;

// Turns a list into a set so that order plays no part in the comparisons.
std::set<std::string> as_set(const std::vector<std::string>& v) { return std::set<std::string>(v.begin(), v.end()); }

TEST_F(SampleData, ListingsFindExactlyWhatWasWritten) {
    char names[128][RES_NAME_LEN];
    int idx = -1;
    int n = res_list_tracks((dir + "/TRACKS").c_str(), names, 128, "STREAML4RA", &idx);
    EXPECT_EQ(std::set<std::string>(names, names + n), as_set(fx_sample_track_names()));
    EXPECT_GE(idx, 0);

    // Reset so that the index left by the track listing cannot satisfy the check for the car.
    idx = -1;
    n = res_list_cars(dir.c_str(), names, 128, "HUMMER", &idx);
    EXPECT_EQ(std::set<std::string>(names, names + n), as_set(fx_sample_car_names()));
    ASSERT_GE(idx, 0);
    EXPECT_STREQ(names[idx], "HUMMER");

    char circuits[24][RES_CIRCUIT_LEN];
    n = res_list_circuits((dir + "/TRACKS").c_str(), "STREAML4RA", circuits, 24);
    EXPECT_EQ(std::set<std::string>(circuits, circuits + n), as_set(fx_sample_circuit_names()));
}

TEST_F(SampleData, OpenRoutesExistButAreNotCircuits) {
    // Only readability is checked here; that these routes stay out of the circuit list rests on
    // the exact comparison in the test above.
    for (const std::string& r : fx_sample_open_route_names()) {
        int32_t len = 0;
        uint8_t* b = kz_read_file((dir + "/TRACKS/" + r).c_str(), &len);
        EXPECT_NE(b, nullptr) << r;
        free(b);
    }
}

}  // namespace

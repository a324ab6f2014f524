// The pictures the game program captures from its cameras: riding along in
// traffic with a capture yaw, and the chase view of a car without geometry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fx_registry.h"
#include "main_program_env.h"

namespace {

struct Views : program_env {};

// Riding along with a capture yaw: the capture camera, not the game
// camera's unfilled pose, gives the frame, so the picture is the city.
TEST_F(Views, FollowedTrafficCarWithACaptureYawShowsTheCity) {
    std::string data = tmp + "/data";
    ASSERT_TRUE(fx_sample_data_write(data));
    for (const char* yaw : {"0", "90"}) {
        std::string png = tmp + "/follow" + yaw + ".png";
        exec_child c = run_capture(
            {"--path", data, "--resolution", "320x240", "--follow-roam-ai", "--shot-yaw", yaw, "--shot", png});
        ASSERT_EQ(c.status, 0) << c.err;
        EXPECT_GT(png_colours(png), 16) << yaw;
    }
}

// A car without geometry still gets a chase view that frames the spawn: the
// street fills the lower half of the picture, as behind a real car.
TEST_F(Views, CarWithoutGeometryIsFramedLikeACar) {
    std::string data = tmp + "/data";
    ASSERT_TRUE(fx_sample_data_write(data));
    for (const char* car : {"", "NOPE"}) {
        std::string png = tmp + "/car" + car + ".png";
        std::vector<std::string> args = {"--path", data, "--resolution", "320x240", "--shot", png};
        if (*car) args.insert(args.end(), {"--car", car});
        exec_child c = run_capture(args);
        ASSERT_EQ(c.status, 0) << c.err;
        double sky = png_lower_sky_share(png);
        EXPECT_GE(sky, 0.0) << car;
        EXPECT_LT(sky, 0.05) << car;
    }
}

}  // namespace

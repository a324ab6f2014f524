// Standing captures of the sample city: with --perf-still the car keeps its
// start while a plain capture drives it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fx_registry.h"
#include "main_program_env.h"

namespace {

struct Still : program_env {
    std::string data;
    void SetUp() override {
        program_env::SetUp();
        data = tmp + "/data";
        ASSERT_TRUE(fx_sample_data_write(data));
    }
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

}  // namespace

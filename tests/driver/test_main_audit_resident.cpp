// The resident audit on the sample city: the first resident neighbourhood
// around the requested point, its size and timing as the last lines, and the
// run ended before the scene batches with status 0. Beside it the world
// batch audit's runs: a selector naming no batch, in a legacy world and in
// the resident world (which does not use it).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fx_registry.h"
#include "main_program_env.h"

namespace {

struct Program : program_env {};

TEST_F(Program, ResidentAuditReportsTheFirstNeighbourhood) {
    std::string data = tmp + "/data";
    ASSERT_TRUE(fx_sample_data_write(data));
    exec_child c =
        run_capture({"--path", data, "--resolution", "320x240", "--resident-audit", "500", "64", "248"}, false);
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.err, "");
    size_t at = c.out.find("\nRESIDENT AUDIT track=STREAML4RA center=(64.0,248.0) radius=500.0 cpu=");
    ASSERT_NE(at, std::string::npos) << c.out;
    double cpu = -1, gpu = -1;
    EXPECT_EQ(sscanf(c.out.c_str() + at, "\nRESIDENT AUDIT track=STREAML4RA center=(64.0,248.0) radius=500.0 "
                                         "cpu=%lfms gpu=%lfms",
                     &cpu, &gpu),
              2);
    EXPECT_GT(cpu, 0.0);
    EXPECT_GE(gpu, 0.0);
    const std::string counts =
        "RESIDENT counts meshes=632 triangles=25974 batches=51 textures=13 lights=151 obstacles=303 support=TERRAIN "
        "z=3.860\n";
    size_t line = c.out.find('\n', at + 1);
    EXPECT_EQ(c.out.substr(line + 1), counts) << c.out;
    EXPECT_LT(c.out.find("\ntrack textures bound: 13 distinct\n"), at);
    EXPECT_EQ(c.out.find("world batched"), std::string::npos);
}

TEST_F(Program, BatchAuditWithASelectorNamingNoBatch) {
    std::string data = tmp + "/data";
    ASSERT_TRUE(fx_sample_data_write(data));
    struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--collision-source", "legacy", "--batch-audit", "ALL", "#999"}, "batch audit: #999 out of range (0..62)\n"},
        {{"--batch-audit", "STREAML4RA", "#999"}, ""},
    };
    for (const auto& k : cases) {
        std::vector<std::string> args = {"--path", data, "--resolution", "320x240"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        exec_child c = run_capture(args, false);
        EXPECT_EQ(c.status, 0) << c.err;
        EXPECT_EQ(c.err, k.err);
        size_t at = c.out.rfind("\nworld batched: ");
        ASSERT_NE(at, std::string::npos) << c.out;
        EXPECT_EQ(c.out.find('\n', at + 1), c.out.size() - 1) << c.out;
    }
}

}  // namespace

// The pause capture from outside: the program on the sample data writes the
// frame without the menu and the frame with it after the scripted actions
// (both PNGs pngcheck accepts, Pillow finds them different over the
// carousel) and prints one summary line; without the front end it says the
// compatibility line and that the genuine resources are missing, status 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fx_chunk.h"
#include "fx_registry.h"
#include "main_exec.h"
#include "main_program_env.h"

namespace {

struct PauseShot : program_env {};

int run_cmd(const std::string& cmd) { return system((cmd + " >/dev/null 2>&1").c_str()); }

int count(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t at = 0; (at = s.find(what, at)) != std::string::npos; at++) n++;
    return n;
}

int differ(const std::string& a, const std::string& b, int x0, int y0, int x1, int y1) {
    std::string cmd = "/usr/bin/python3 -c \"import sys; from PIL import Image, ImageChops; "
                      "a = Image.open(sys.argv[1]).convert('RGB'); b = Image.open(sys.argv[2]).convert('RGB'); "
                      "box = tuple(int(v) for v in sys.argv[3:7]); "
                      "sys.exit(0 if ImageChops.difference(a.crop(box), b.crop(box)).getbbox() else 1)\" '" +
                      a + "' '" + b + "' " + std::to_string(x0) + " " + std::to_string(y0) + " " +
                      std::to_string(x1) + " " + std::to_string(y1);
    return system(cmd.c_str()) == 0;
}

TEST_F(PauseShot, WritesBothPicturesAndOneSummary) {
    std::string data = tmp + "/data";
    ASSERT_TRUE(fx_sample_data_write(data));
    std::string events = tmp + "/events.txt", shot = tmp + "/shot.png", off = tmp + "/off.png";
    ASSERT_TRUE(fx_write_file(events, std::string("0:open,100:Right\n").data(), 17));
    exec_child c = run_capture({"--path", data, "--resolution", "640x480", "--shot", shot, "--pause-shot",
                                "--pause-events", events, "--pause-off", off});
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(count(c.err, "pause capture: "), 1) << c.err;
    EXPECT_NE(c.err.find("pause capture: elapsed=800.000 ui=800.000 screen=pause selected=1 open=1 dialog=0 "
                         "actions=0 last_action=0 caption=Options status="),
              std::string::npos)
        << c.err;
    EXPECT_EQ(run_cmd("pngcheck -q '" + shot + "'"), 0);
    EXPECT_EQ(run_cmd("pngcheck -q '" + off + "'"), 0);
    EXPECT_TRUE(differ(shot, off, 200, 180, 440, 270));
}

TEST_F(PauseShot, WithoutTheFrontEnd) {
    std::string data = tmp + "/data";
    ASSERT_TRUE(fx_sample_data_write(data));
    std::filesystem::remove_all(data + "/FRONTEND");
    std::filesystem::remove(data + "/GLOBAL/InGameCommon.lzc");
    std::string shot = tmp + "/shot.png";
    exec_child c = run_capture({"--path", data, "--resolution", "320x240", "--shot", shot, "--pause-shot"});
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.err.find("pause: compatibility resources unavailable; authored presentation omitted ("),
              std::string::npos)
        << c.err;
    EXPECT_NE(c.err.find("pause-shot: genuine UI resources unavailable\n"), std::string::npos) << c.err;
    EXPECT_EQ(count(c.err, "pause capture: "), 0) << c.err;
}

}  // namespace

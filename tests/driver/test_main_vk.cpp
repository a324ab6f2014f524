// The game program on the Vulkan backend from outside: its captures against
// those of the OpenGL program for the same frame (reports line for line,
// pictures pixel for pixel within rounding), its command line against the
// OpenGL program's, an interactive run whose window stays empty, and what
// the program is linked with.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "fx_registry.h"
#include "main_exec.h"
#include "main_program_env.h"

namespace {

// The run's own lines: the Vulkan device line, the frame time and the
// capture's file name are the run's, not the frame's.
std::vector<std::string> report_lines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("rhi_vk: ", 0) == 0) continue;
        if (line.rfind("frame avg: ", 0) == 0) line = line.substr(line.find(" ms "));
        if (line.rfind("wrote ", 0) == 0) line = line.substr(line.find(" ("));
        lines.push_back(line);
    }
    return lines;
}

std::string run_text(const std::string& cmd) {
    std::string text;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
    return text;
}

struct Vk : sample_program_env {
    // Headless on lavapipe under the layer; the drivers' own allocations
    // are still held when their libraries unload at exit, where the leak
    // checker cannot name them.
    std::vector<std::string> vk_env(bool dummy_video) const {
        std::vector<std::string> e = env();
        e.push_back(std::string("VK_DRIVER_FILES=") + TARVEX_VK_ICD);
        e.push_back("ASAN_OPTIONS=detect_leaks=0");
        if (dummy_video) e.push_back("SDL_VIDEODRIVER=dummy");
        return e;
    }

    // Pillow's share (percent) of pixels where a channel differs by more
    // than 2 between two pictures of one size; -1 when they cannot be read
    // or differ in size.
    double differing_share(const std::string& a, const std::string& b) {
        std::string text = run_text(
            "/usr/bin/python3 -c \"import sys; from PIL import Image, ImageChops; "
            "a = Image.open(sys.argv[1]).convert('RGB'); b = Image.open(sys.argv[2]).convert('RGB'); "
            "d = ImageChops.difference(a, b).getdata() if a.size == b.size else None; "
            "print(-1 if d is None else 100.0 * sum(1 for p in d if max(p) > 2) / len(d))\" '" +
            a + "' '" + b + "' 2>&1");
        double v = -1;
        std::istringstream(text) >> v;
        return v;
    }
};

struct view_case {
    const char* name;
    std::vector<std::string> args;
};

TEST_F(Vk, CapturesMatchTheOpenGlProgram) {
    const std::vector<view_case> views = {
        {"default", {}},
        {"night rain", {"--sky", "night", "--rain", "1"}},
        {"world debug view", {"--rendermode", "3"}},
    };
    for (const view_case& v : views) {
        SCOPED_TRACE(v.name);
        std::string gl_png = tmp + "/gl.png", vk_png = tmp + "/vk.png";
        std::vector<std::string> common = {"--path", data, "--resolution", "320x240"};
        common.insert(common.end(), v.args.begin(), v.args.end());
        std::vector<std::string> gl_argv = {TARVEX_EXE}, vk_argv = {TARVEX_VK_EXE};
        gl_argv.insert(gl_argv.end(), common.begin(), common.end());
        vk_argv.insert(vk_argv.end(), common.begin(), common.end());
        gl_argv.insert(gl_argv.end(), {"--shot", gl_png});
        vk_argv.insert(vk_argv.end(), {"--shot", vk_png});
        exec_child gl, vk;
        const std::vector<std::string> unset = {"LOCALAPPDATA", "USERPROFILE", "WAYLAND_DISPLAY"};
        ASSERT_TRUE(exec_start(&gl, gl_argv, env(), unset));
        ASSERT_TRUE(exec_start(&vk, vk_argv, vk_env(true), unset));
        exec_wait(&gl, 240);
        exec_wait(&vk, 240);
        ASSERT_EQ(vk.status, 0) << vk.out << vk.err;
        ASSERT_EQ(gl.status, 0) << gl.out << gl.err;
        EXPECT_EQ(vk.err.find("[vk validation"), std::string::npos) << vk.err;
        EXPECT_EQ(vk.err.find("VK_LAYER_KHRONOS_validation not found"), std::string::npos) << vk.err;
        EXPECT_NE(vk.out.find("\nrhi_vk: "), std::string::npos) << vk.out;
        EXPECT_EQ(report_lines(vk.out), report_lines(gl.out));
        EXPECT_EQ(run_text("pngcheck -q '" + vk_png + "' >/dev/null 2>&1; echo $?"), "0\n");
        EXPECT_EQ(png_colours(vk_png) > 16, true);
        double share = differing_share(vk_png, gl_png);
        std::printf("%s: %.4f %% of pixels differ by more than 2/255\n", v.name, share);
        EXPECT_GE(share, 0.0);
        EXPECT_LE(share, 0.1) << "percent of pixels differing by more than 2/255";
    }
}

TEST_F(Vk, BadOptionsAsTheOpenGlProgram) {
    const std::vector<std::vector<std::string>> rows = {
        {"--resolution", "12x12"},
        {"--heading", "90x"},
        {"--drivetrain-trace", "-t.csv"},
        {"--shot-empty"},
        {"--spawn", "12"},
    };
    for (const std::vector<std::string>& args : rows) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> gl_argv = {TARVEX_EXE}, vk_argv = {TARVEX_VK_EXE};
        gl_argv.insert(gl_argv.end(), args.begin(), args.end());
        vk_argv.insert(vk_argv.end(), args.begin(), args.end());
        exec_child gl = exec_run(gl_argv, env());
        exec_child vk = exec_run(vk_argv, vk_env(true));
        EXPECT_EQ(vk.status, 2) << vk.err;
        EXPECT_NE(vk.err, "");
        EXPECT_EQ(vk.status, gl.status);
        EXPECT_EQ(vk.err, gl.err);
        EXPECT_EQ(vk.out, gl.out);
    }
}

// The frames stay in the off-screen target: the window on the X server
// shows nothing of them, and a quit request ends the run cleanly.
TEST_F(Vk, InteractiveRunLeavesTheWindowEmptyAndQuitsOnSigterm) {
    exec_child c;
    ASSERT_TRUE(exec_start(&c, {TARVEX_VK_EXE, "--path", data, "--resolution", "320x240"}, vk_env(false),
                           {"LOCALAPPDATA", "USERPROFILE", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}));
    ASSERT_TRUE(exec_wait_for(&c, "texture detail:", 120)) << c.out << c.err;
    ASSERT_TRUE(exec_wait_for(&c, "stance HUMMER", 120)) << c.out << c.err;
    // Frames run for a while; the program is still there.
    double end = exec_now() + 5;
    while (exec_now() < end) exec_read(&c, 100);
    EXPECT_EQ(kill(c.pid, 0), 0);
    xwd_image img;
    ASSERT_TRUE(read_xwd(fb + "/Xvfb_screen0", &img));
    std::set<int> seen;
    for (uint32_t y = 130; y < 350; y += 4)
        for (uint32_t x = 170; x < 470; x += 4) {
            int rgb[3];
            pixel(img, x, y, rgb);
            seen.insert(rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
        }
    EXPECT_LE(seen.size(), 2u);
    kill(c.pid, SIGTERM);  // arrives as a quit event
    exec_wait(&c, 120);
    EXPECT_EQ(c.status, 0) << c.out << c.err;
    EXPECT_EQ(c.err.find("[vk validation"), std::string::npos) << c.err;
}

// Neither the OpenGL libraries nor the developer inspector nor the UI
// toolkit's OpenGL renderer reach the Vulkan program.
TEST(VkLinks, NoOpenGlLibrariesOrSymbols) {
    std::string libs = run_text(std::string("ldd '") + TARVEX_VK_EXE + "'");
    EXPECT_NE(libs.find("libvulkan.so"), std::string::npos) << libs;
    EXPECT_NE(libs.find("libSDL2"), std::string::npos) << libs;
    EXPECT_NE(libs.find("libz.so"), std::string::npos) << libs;
    for (const char* lib : {"libGL.so", "libGLX", "libOpenGL", "libGLEW", "libEGL", "imgui"})
        EXPECT_EQ(libs.find(lib), std::string::npos) << lib << "\n" << libs;
    std::string undefined = run_text(std::string("nm -u '") + TARVEX_VK_EXE + "' | grep -v GLIBC");
    EXPECT_NE(undefined.find("vkCreateInstance"), std::string::npos);
    std::string defined = run_text(std::string("nm -C '") + TARVEX_VK_EXE + "'");
    std::istringstream in(undefined + defined);
    std::string line;
    while (std::getline(in, line)) {
        std::string sym = line.substr(line.rfind(' ') + 1);
        EXPECT_FALSE(sym.rfind("gl", 0) == 0 && sym.size() > 2 && isupper((unsigned char)sym[2])) << line;
        EXPECT_EQ(sym.rfind("glew", 0), std::string::npos) << line;
        EXPECT_EQ(sym.rfind("gls", 0), std::string::npos) << line;
        EXPECT_EQ(line.find("ImGui"), std::string::npos) << line;
        EXPECT_EQ(line.find("dbgui_"), std::string::npos) << line;
    }
}

}  // namespace

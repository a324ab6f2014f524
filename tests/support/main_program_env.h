// A virtual X server of a suite's own and the game program run on it as a
// child process: its frame buffer file read back, the sanitizer's leak
// report and the debug shader notes taken out of what the program printed,
// and Pillow's view of the pictures it captured.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fx_chunk.h"
#include "fx_registry.h"
#include "main_exec.h"

namespace {

struct xwd_image {
    uint32_t width = 0, height = 0, bytes_per_line = 0, bits_per_pixel = 0;
    uint32_t masks[3] = {};
    std::vector<uint8_t> bytes;
    size_t pixels = 0;  // offset of the first row
    bool lsb_first = true;
};

uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// The XWD dump that Xvfb keeps of its screen: a big-endian header, the colour
// map, then the rows.
bool read_xwd(const std::string& path, xwd_image* out) {
    std::ifstream f(path, std::ios::binary);
    out->bytes.assign(std::istreambuf_iterator<char>(f), {});
    const std::vector<uint8_t>& b = out->bytes;
    if (b.size() < 100) return false;
    uint32_t header = be32(&b[0]);
    out->width = be32(&b[16]);
    out->height = be32(&b[20]);
    out->lsb_first = be32(&b[28]) == 0;
    out->bits_per_pixel = be32(&b[44]);
    out->bytes_per_line = be32(&b[48]);
    for (int k = 0; k < 3; k++) out->masks[k] = be32(&b[56 + 4 * k]);
    uint32_t colours = be32(&b[76]);
    out->pixels = (size_t)header + (size_t)colours * 12;
    return out->bits_per_pixel == 32 && out->pixels + (size_t)out->bytes_per_line * out->height <= b.size();
}

int channel(uint32_t v, uint32_t mask) {
    if (!mask) return 0;
    while (!(mask & 1)) mask >>= 1, v >>= 1;
    return (int)(v & mask);
}

void pixel(const xwd_image& img, uint32_t x, uint32_t y, int rgb[3]) {
    const uint8_t* p = &img.bytes[img.pixels + (size_t)y * img.bytes_per_line + (size_t)x * 4];
    uint32_t v = img.lsb_first ? (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24 : be32(p);
    for (int k = 0; k < 3; k++) rgb[k] = channel(v, img.masks[k]);
}

// Mesa is unloaded when SDL quits, so a sanitizer build's leak report can
// show the driver's one-time allocations, often as frames of an unknown
// module. Leak reports are taken out of the error text; the leaks with a
// frame in our own sources are returned to fail the test.
std::string take_leak_report(std::string* err) {
    size_t at = err->find("==ERROR: LeakSanitizer");
    if (at == std::string::npos) return "";
    size_t line = err->rfind('\n', at);
    size_t begin = line == std::string::npos ? 0 : line + 1;  // the "==pid==ERROR" line
    size_t rule = begin >= 2 ? err->rfind('\n', begin - 2) : std::string::npos;
    rule = rule == std::string::npos ? 0 : rule + 1;
    if (err->compare(rule, 10, "==========") == 0) begin = rule;  // the line of '=' above it
    while (begin > 0 && (*err)[begin - 1] == '\n') begin--;
    size_t end = err->find('\n', err->find("SUMMARY: AddressSanitizer", at));
    std::string report = err->substr(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
    err->erase(begin, report.size());
    const char* root = getenv("TARVEX_SOURCE_DIR");
    std::string ours = root && *root ? std::string(root) + "/" : "/src/";
    std::string own;
    size_t pos = 0;
    while ((pos = report.find(" leak of ", pos)) != std::string::npos) {
        size_t block_end = report.find("\n\n", pos);
        std::string block = report.substr(pos, block_end == std::string::npos ? std::string::npos : block_end - pos);
        if (block.find(ours) != std::string::npos) own += block + "\n";
        pos += 9;
    }
    if (begin > 0) err->insert(begin, "\n");  // the end of the line before the report
    return own;
}

// The program runs outside the source tree, so the world debug view's two
// shader files are not found and the built-in copies stand in, each saying
// so once on standard error; those two lines are taken out.
void drop_debug_shader_notes(std::string* err) {
    for (const char* line : {"world_debug: src/world_debug_120.vert not found, using embedded vertex shader\n",
                             "world_debug: src/world_debug_120.frag not found, using embedded fragment shader\n"}) {
        size_t at = err->find(line);
        EXPECT_NE(at, std::string::npos) << *err;
        if (at != std::string::npos) err->erase(at, strlen(line));
    }
}

// The suite's X server, the program's environment in a fresh home, and
// the runs.
struct program_env : ::testing::Test {
    std::string tmp, fb, home;
    exec_child xvfb;
    std::string display;

    void SetUp() override {
        tmp = fx_temp_dir("start");
        fb = tmp + "/fb";
        home = tmp + "/home";
        mkdir(fb.c_str(), 0700);
        mkdir(home.c_str(), 0700);
        ASSERT_TRUE(exec_start(&xvfb, {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24", "-fbdir", fb,
                                       "-nolisten", "tcp"},
                               {}));
        double end = exec_now() + 20;
        while (xvfb.out.find('\n') == std::string::npos && exec_now() < end) exec_read(&xvfb, 100);
        ASSERT_NE(xvfb.out.find('\n'), std::string::npos) << xvfb.err;
        display = ":";
        display.append(xvfb.out, 0, xvfb.out.find('\n'));
    }
    void TearDown() override {
        if (xvfb.pid > 0) {
            kill(xvfb.pid, SIGTERM);
            exec_wait(&xvfb, 20);
        }
        fx_remove_tree(tmp);
    }

    // The leak checker at the program's exit leaves thread-local storage
    // out of its roots: since the inspector makes its cursors at start-up,
    // its tracer crashed in some runs while scanning the main thread's
    // thread-local blocks (a library unloaded at SDL_Quit leaves one stale).
    // Without those roots SDL's per-thread error text looks leaked: the
    // program runs take their own suppressions (tests/lsan_program.supp).
    std::vector<std::string> env() const {
        const char* lsan = getenv("LSAN_OPTIONS");
        const char* root = getenv("TARVEX_SOURCE_DIR");
        std::string supp = std::string(root && *root ? root : ".") + "/tests/lsan_program.supp";
        return {std::string("LSAN_OPTIONS=") + (lsan ? lsan : "") + ":exitcode=0:use_tls=0:suppressions=" + supp,
                "DISPLAY=" + display,
                "SDL_AUDIODRIVER=dummy",
                "HOME=" + home,
                "XDG_CONFIG_HOME=" + home + "/config",
                "XDG_DATA_HOME=" + home + "/data",
                "TARVEX_CONFIG_DIR=" + home + "/config"};
    }

    // Starts the program, waits for the loop, lets it run, asks it to quit.
    exec_child run_until_quit(const std::vector<std::string>& args, bool check_frame) {
        std::vector<std::string> argv = {TARVEX_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        exec_child c;
        EXPECT_TRUE(exec_start(&c, argv, env(), {"LOCALAPPDATA", "USERPROFILE", "WAYLAND_DISPLAY"}));
        EXPECT_TRUE(exec_wait_for(&c, "texture detail:", 60)) << c.out << c.err;
        if (check_frame) expect_drawn_window();
        kill(c.pid, SIGTERM);  // arrives as a quit event
        exec_wait(&c, 60);
        EXPECT_EQ(take_leak_report(&c.err), "");
        drop_debug_shader_notes(&c.err);
        return c;
    }

    // A capture run ends by itself.
    exec_child run_capture(const std::vector<std::string>& args, bool debug_shader = true) {
        std::vector<std::string> argv = {TARVEX_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        exec_child c = exec_run(argv, env(), {"LOCALAPPDATA", "USERPROFILE", "WAYLAND_DISPLAY"}, 120);
        EXPECT_EQ(take_leak_report(&c.err), "");
        if (debug_shader) drop_debug_shader_notes(&c.err);
        return c;
    }

    // The distinct colours of a PNG file, counted by Pillow (-1 on failure).
    int png_colours(const std::string& png) {
        std::string count = tmp + "/colours.txt";
        if (system(("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                    "print(len(Image.open(sys.argv[1]).convert('RGB').getcolors(1 << 24)))\" '" +
                    png + "' > '" + count + "'")
                       .c_str()) != 0)
            return -1;
        std::ifstream f(count);
        int colours = -1;
        f >> colours;
        return colours;
    }

    // The share of the lower half of a PNG file that is the night sky's blue
    // (-1 on failure): a chase view from behind a car sees the street there.
    double png_lower_sky_share(const std::string& png) {
        std::string share = tmp + "/sky.txt";
        if (system(("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                    "im = Image.open(sys.argv[1]).convert('RGB'); w, h = im.size; "
                    "px = list(im.crop((0, h // 2, w, h)).getdata()); "
                    "print(sum(1 for r, g, b in px if b > r + 15 and b > g + 10) / len(px))\" '" +
                    png + "' > '" + share + "'")
                       .c_str()) != 0)
            return -1;
        std::ifstream f(share);
        double v = -1;
        f >> v;
        return v;
    }

    // The 320x240 window sits centred on the 640x480 screen; the frames draw
    // the city and the car into it, so it holds many colours.
    void expect_drawn_window() {
        double end = exec_now() + 30;
        size_t colours = 0;
        while (colours <= 16 && exec_now() < end) {
            xwd_image img;
            if (read_xwd(fb + "/Xvfb_screen0", &img) && img.width == 640 && img.height == 480) {
                std::set<int> seen;
                for (uint32_t y = 130; y < 350; y += 4)
                    for (uint32_t x = 170; x < 470; x += 4) {
                        int rgb[3];
                        pixel(img, x, y, rgb);
                        seen.insert(rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
                    }
                colours = seen.size();
            }
            if (colours <= 16) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_GT(colours, 16u);
    }
};

// A program environment with the sample data folder written into it.
struct sample_program_env : program_env {
    std::string data;
    void SetUp() override {
        program_env::SetUp();
        data = tmp + "/data";
        ASSERT_TRUE(fx_sample_data_write(data));
    }
};

}  // namespace

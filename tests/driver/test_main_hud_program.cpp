// The player HUD in the game program's captures of the sample city: the
// start-up line, the gauges and the minimap in their authored colours as
// Pillow reads them, the HUD's draws in the shot report, the race layout of
// a circuit world, and the side groups of the wide fit against the 4:3 one.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fx_hud.h"
#include "fx_registry.h"
#include "main_program_env.h"

namespace {

// Pixels within tol of a colour inside a region of a PNG, and their box.
struct colour_box {
    int count = -1;
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

struct HudProgram : sample_program_env {
    colour_box find(const std::string& png, const uint8_t rgb[3], int tol, int rx0 = 0, int ry0 = 0,
                    int rx1 = 1 << 20, int ry1 = 1 << 20) {
        std::string result = tmp + "/box.txt";
        char cmd[2048];
        snprintf(cmd, sizeof cmd,
                 "/usr/bin/python3 -c \"import sys; from PIL import Image\n"
                 "im = Image.open(sys.argv[1]).convert('RGB'); w, h = im.size; px = im.load()\n"
                 "c = [int(v) for v in sys.argv[2:5]]; t = int(sys.argv[5]); r = [int(v) for v in sys.argv[6:10]]\n"
                 "pts = [(x, y) for y in range(max(r[1], 0), min(r[3], h)) for x in range(max(r[0], 0), min(r[2], w))"
                 " if all(abs(px[x, y][k] - c[k]) <= t for k in range(3))]\n"
                 "xs = [p[0] for p in pts] or [0]; ys = [p[1] for p in pts] or [0]\n"
                 "print(len(pts), min(xs), max(xs), min(ys), max(ys))\" '%s' %d %d %d %d %d %d %d %d > '%s'",
                 png.c_str(), rgb[0], rgb[1], rgb[2], tol, rx0, ry0, rx1, ry1, result.c_str());
        colour_box b;
        if (system(cmd) != 0) return b;
        std::ifstream f(result);
        f >> b.count >> b.x0 >> b.x1 >> b.y0 >> b.y1;
        return b;
    }

    exec_child shot(const std::string& png, const std::vector<std::string>& extra, const char* size = "640x480") {
        std::vector<std::string> args = {"--path", data, "--resolution", size, "--frames", "3"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"--shot", png});
        exec_child c = run_capture(args);
        EXPECT_EQ(c.status, 0) << c.err;
        return c;
    }
};

int report_count(const std::string& out, const std::string& label) {
    size_t at = out.find(label);
    if (at == std::string::npos) return -1;
    return atoi(out.c_str() + at + label.size());
}

const uint8_t k_white[3] = {255, 255, 255};

// The tachometer in skin 0's fill colour with the speed and the gear on it
// in white at their authored places, the minimap's roads in the map's road
// colour; the HUD's draws count in the report.
TEST_F(HudProgram, ShotShowsTheGaugesAndTheMinimap) {
    std::string png = tmp + "/hud.png", plain = tmp + "/plain.png";
    exec_child c = shot(png, {"--hud"});
    EXPECT_NE(c.out.find("\nplayer HUD: on, all art loaded, fit wide\n"), std::string::npos) << c.out;
    EXPECT_EQ(c.out.find("player HUD: missing art"), std::string::npos) << c.out;

    uint8_t fill[3];
    fx_hud_art_colour(fx_hud_skin_art(0)[1], fill);
    colour_box tach = find(png, fill, 8);
    ASSERT_GT(tach.count, 2000) << "tach";
    EXPECT_GT(tach.x0, 320);  // lower right
    EXPECT_GT(tach.y0, 240);
    // The group is 150 units across: speed 28 below its centre, gear 40
    // right of it and 12 above.
    const double s = (tach.x1 - tach.x0 + 1) / 150.0;
    const int cx = (tach.x0 + tach.x1) / 2, cy = (tach.y0 + tach.y1) / 2;
    auto at = [&](double dx, double dy, double r) {
        int x = cx + (int)(dx * s), y = cy + (int)(dy * s), d = (int)(r * s);
        return find(png, k_white, 8, x - d, y - d, x + d, y + d).count;
    };
    EXPECT_GT(at(0, 28, 12), 8) << "speed";
    EXPECT_GT(at(40, -12, 10), 4) << "gear";
    EXPECT_EQ(at(-40, -40, 10), 0) << "nothing white there";

    colour_box roads = find(png, FX_HUD_MAP_ROAD, 6, 0, 240, 320, 480);
    EXPECT_GT(roads.count, 100) << "minimap";

    exec_child without = shot(plain, {});
    EXPECT_EQ(without.out.find("player HUD:"), std::string::npos);
    const std::string label = "COUNT car/glow/HUD draws";
    int with_hud = report_count(c.out, label), bare = report_count(without.out, label);
    ASSERT_GE(bare, 0) << without.out;
    EXPECT_GT(with_hud, bare + 10) << c.out;
    EXPECT_EQ(find(plain, fill, 8).count, 0);
}

// A circuit world's loop racers bring the HUD up in the loop with the race
// layout: its lap, time and place texts in white along the top, where free
// roam shows none.
TEST_F(HudProgram, CircuitWorldCaptureShowsTheRaceLayout) {
    std::string race = tmp + "/circuit.png", roam = tmp + "/roam.png";
    exec_child a = shot(race, {"--circuit", "ROUTESL4RF/Paths4602.bin"});
    EXPECT_NE(a.out.find("circuit racers"), std::string::npos) << a.out;
    exec_child b = shot(roam, {"--hud"});
    EXPECT_GT(find(race, k_white, 12, 0, 0, 640, 60).count, 300);
    EXPECT_EQ(find(roam, k_white, 12, 0, 0, 640, 60).count, 0);
    uint8_t fill[3];
    fx_hud_art_colour(fx_hud_skin_art(0)[1], fill);
    EXPECT_GT(find(race, fill, 8).count, 2000);
}

// On a wide frame the 4:3 fit pulls both side groups toward the middle by
// the same distance.
TEST_F(HudProgram, FourByThreeFitMovesTheSideGroupsInward) {
    std::string wide = tmp + "/wide.png", narrow = tmp + "/narrow.png";
    exec_child a = shot(wide, {"--hud-fit", "wide"}, "640x360");
    exec_child b = shot(narrow, {"--hud-fit", "4:3"}, "640x360");
    EXPECT_NE(a.out.find("player HUD: on, all art loaded, fit wide\n"), std::string::npos) << a.out;
    EXPECT_NE(b.out.find("player HUD: on, all art loaded, fit 4:3\n"), std::string::npos) << b.out;
    uint8_t fill[3];
    fx_hud_art_colour(fx_hud_skin_art(0)[1], fill);
    colour_box ta = find(wide, fill, 8), tb = find(narrow, fill, 8);
    colour_box ra = find(wide, FX_HUD_MAP_ROAD, 6, 0, 180, 320, 360);
    colour_box rb = find(narrow, FX_HUD_MAP_ROAD, 6, 0, 180, 320, 360);
    ASSERT_GT(ta.count, 1000);
    ASSERT_GT(ra.count, 50);
    // The same gauge either way; only its blended rim, which takes some of
    // the colour of the city under it, may fall in or out of the tolerance.
    EXPECT_NEAR(ta.count, tb.count, ta.count / 200);
    const int tach_shift = ta.x0 - tb.x0, map_shift = rb.x0 - ra.x0;
    // 360 rows at 4:3 are 480 columns: each side gives up 80.
    EXPECT_NEAR(tach_shift, 80, 2);
    EXPECT_NEAR(map_shift, 80, 2);
    EXPECT_EQ(ta.y0, tb.y0);
}

}  // namespace

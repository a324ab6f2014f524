// The game program with --collision-walls on the sample city: the capture
// shows the wall view's class colours where the walls are (orange for the
// buildings at the middle avenue's west end, pink for the planter hedges in front of a
// car spawned before them) and none of them without the option, as Pillow
// counts the pixels.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fx_registry.h"
#include "main_program_env.h"

namespace {

struct WallsProgram : program_env {
    // Pixels of the edge lines (drawn at 0.85 over the frame) in the orange,
    // pink and cyan of the three classes.
    bool measure(const std::string& png, int counts[3]) {
        std::string out = tmp + "/measure.txt";
        std::string py = "import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGB'); "
                         "px = list(im.getdata()); "
                         "o = sum(1 for r, g, b in px if r >= 200 and 110 <= g <= 165 and b <= 60); "
                         "p = sum(1 for r, g, b in px if r >= 200 and g <= 80 and 150 <= b <= 215); "
                         "c = sum(1 for r, g, b in px if r <= 60 and g >= 190 and b >= 215); print(o, p, c)";
        if (system(("/usr/bin/python3 -c \"" + py + "\" '" + png + "' > '" + out + "'").c_str()) != 0) return false;
        std::ifstream f(out);
        f >> counts[0] >> counts[1] >> counts[2];
        return (bool)f;
    }
};

TEST_F(WallsProgram, TheCaptureShowsTheWallClassColours) {
    std::string data = tmp + "/data";
    ASSERT_TRUE(fx_sample_data_write(data));
    struct row {
        const char* name;
        std::vector<std::string> place;
        bool walls;
        bool orange, pink;
    } rows[] = {
        {"west_end", {"--spawn", "30,204", "--heading", "180"}, false, false, false},
        {"west_end_walls", {"--spawn", "30,204", "--heading", "180"}, true, true, false},
        {"hedge", {"--spawn", "210,130", "--heading", "0"}, false, false, false},
        {"hedge_walls", {"--spawn", "210,130", "--heading", "0"}, true, false, true},
    };
    for (const row& r : rows) {
        std::string png = tmp + "/" + r.name + ".png";
        std::vector<std::string> args = {"--path", data, "--resolution", "640x480", "--shot", png};
        args.insert(args.end(), r.place.begin(), r.place.end());
        if (r.walls) args.push_back("--collision-walls");
        exec_child c = run_capture(args);
        ASSERT_EQ(c.status, 0) << r.name << "\n" << c.err;
        int counts[3] = {-1, -1, -1};
        ASSERT_TRUE(measure(png, counts)) << png;
        if (r.orange) EXPECT_GT(counts[0], 100) << r.name;
        else EXPECT_EQ(counts[0], 0) << r.name;
        if (r.pink) EXPECT_GT(counts[1], 1000) << r.name;
        else EXPECT_EQ(counts[1], 0) << r.name;
        // The sample city lists no wall mesh without wall geometry.
        EXPECT_EQ(counts[2], 0) << r.name;
    }
}

}  // namespace

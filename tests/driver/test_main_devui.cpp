// The game program with the developer inspector: a capture of the sample
// city with --devui shows the inspector's window over the city, and one
// without it shows no trace of it (Pillow reads the pictures).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fx_registry.h"
#include "main_program_env.h"

namespace {

struct Devui : program_env {
    // Pixels of the inspector's title bar blue, and distinct colours right
    // of the window (x from 700 on), as Pillow counts them.
    bool measure(const std::string& png, int* title, int* right_colours) {
        std::string out = tmp + "/measure.txt";
        std::string py = "import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGB'); "
                         "px = list(im.getdata()); "
                         "t = sum(1 for r, g, b in px if abs(r - 41) <= 6 and abs(g - 74) <= 6 and abs(b - 122) <= 6); "
                         "w, h = im.size; c = len(set(im.crop((700, 0, w, h)).getdata())); print(t, c)";
        if (system(("/usr/bin/python3 -c \"" + py + "\" '" + png + "' > '" + out + "'").c_str()) != 0) return false;
        std::ifstream f(out);
        f >> *title >> *right_colours;
        return (bool)f;
    }
};

TEST_F(Devui, TheInspectorShowsOverTheCity) {
    std::string data = tmp + "/data";
    ASSERT_TRUE(fx_sample_data_write(data));
    int title[2] = {-1, -1}, right[2] = {-1, -1};
    for (int on = 0; on < 2; on++) {
        std::string png = tmp + (on ? "/devui.png" : "/plain.png");
        std::vector<std::string> args = {"--path", data, "--resolution", "800x600", "--shot", png};
        if (on) args.push_back("--devui");
        exec_child c = run_capture(args);
        ASSERT_EQ(c.status, 0) << c.err;
        ASSERT_TRUE(measure(png, &title[on], &right[on])) << png;
    }
    EXPECT_EQ(title[0], 0);
    EXPECT_GT(title[1], 2000);  // the title bar and the selected tab
    EXPECT_GT(right[1], 16);    // the city beside the window
}

}  // namespace

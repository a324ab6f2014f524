// The sample's in-game menu screens drawn through the canvas renderer on
// llvmpipe: each capture is a PNG that pngcheck accepts and in which Pillow
// finds art where the screens put their bound objects, and black where
// they put nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fqui_gl_env.h"
#include "fx_menu.h"
#include "fx_registry.h"
#include "render/render.h"
#include "ui/fqui_assets.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_gl.h"
#include "ui/fqui_scene.h"
#include "ui/fqui_text.h"
#include "ui/fqui_ui.h"
#include "ui/fqui_util.h"
#include "ui/fqui_vrn.h"

namespace {

// The window has the size of the canvas, so one canvas unit is one pixel and Checks needs an
// offset but no scaling.
const int W = 640, H = 480;

struct Env : ::testing::Environment {
    fqui_gl_context gl;
    std::string dir;
    fq_assets assets{};
    void SetUp() override {
        // The context opens first and closes last, around the asset set that the tests draw from.
        ASSERT_EQ(fqui_gl_open(&gl), 1) << SDL_GetError();
        dir = fx_temp_dir("menu_gl");
        ASSERT_TRUE(fx_sample_data_write(dir));
        char err[256];
        ASSERT_EQ(fq_assets_open_ingame(&assets, dir.c_str(), nullptr, err, sizeof err), 1) << err;
    }
    void TearDown() override {
        fq_assets_close(&assets);
        fx_remove_tree(dir);
        fqui_gl_close(&gl);
    }
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership and
// deletes it, so nothing here may. Its assets are open between SetUp and TearDown, so a Screen can
// be built inside a test but not at namespace scope.
Env* const g_env = (Env*)::testing::AddGlobalTestEnvironment(new Env());

struct Screen {
    fq_package pkg{};
    fq_scene scene{};
    bool ok = false;
    explicit Screen(const char* name) {
        // Follows the same steps as the sample test's `live`, but reports a failing step as a test
        // failure instead of just leaving `ok` false.
        fq_package_entry* e = fq_assets_package(&g_env->assets, name);
        EXPECT_NE(e, nullptr) << name;
        if (!e) return;
        char err[160];
        EXPECT_EQ(fq_vrn_parse(e->bytes, e->len, &pkg, err, sizeof err), 1) << err;
        EXPECT_EQ(fq_scene_init(&scene, &pkg, &g_env->assets.strings), 1);
        fq_scene_set_assets(&scene, &g_env->assets);
        scene.hide_bottom_strip = 1;
        // Brings the screen to its opening state, so a test can capture it straight away or first
        // start a script and step further.
        fq_scene_update(&scene, 0);
        ok = true;
    }
    ~Screen() {
        fq_scene_free(&scene);
        fq_vrn_free(&pkg);
    }
};

// Checks in canvas units (origin at the centre), as window pixels.
struct Checks {
    // One argument per check, passed on in the order the calls were chained.
    std::vector<std::string> args;
    // Moves the origin from the centre to the top left corner and rounds down: (256, -13) becomes
    // pixel (576, 227).
    static void at(float vx, float vy, int* x, int* y) {
        *x = (int)std::floor(vx + 320);
        *y = (int)std::floor(vy + 240);
    }
    // Corners are top left, then bottom right. ink(-60, -40, 60, 10) becomes
    // "ink:260,200,380,250".
    Checks& box(const char* kind, float x0, float y0, float x1, float y1) {
        int a, b, c, d;
        at(x0, y0, &a, &b);
        at(x1, y1, &c, &d);
        args.push_back(std::string(kind) + ":" + std::to_string(a) + "," + std::to_string(b) + "," +
                       std::to_string(c) + "," + std::to_string(d));
        return *this;
    }
    Checks& ink(float x0, float y0, float x1, float y1) { return box("ink", x0, y0, x1, y1); }
    Checks& dark(float x0, float y0, float x1, float y1) { return box("dark", x0, y0, x1, y1); }
    // `cmp` carries the comparison, "red>" or "red<", so a limit of 150 at (256, -13) becomes
    // "red>:576,227,150".
    Checks& red(const char* cmp, float vx, float vy, int v) {
        int x, y;
        at(vx, vy, &x, &y);
        args.push_back(std::string(cmp) + ":" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(v));
        return *this;
    }
};

// Gives the exit code, or -1 when the command did not exit normally. The shell returns 127 for a
// program it cannot find, so a machine without pngcheck fails the test rather than skipping the
// check.
int run_cmd(const std::string& cmd) {
    int r = system(cmd.c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// Draws the scene into a canvas, renders that canvas off screen, writes the pixels as a PNG and
// lets two outside programs judge it. An ASSERT in here ends this helper but not the calling test.
void capture(Screen* s, const std::string& name, const Checks& checks) {
    ASSERT_TRUE(s->ok);
    fq_text_set_face(fq_assets_main_face(&g_env->assets));
    fq_ctx ctx;
    fq_ctx_init(&ctx);
    fq_canvas cv;
    fq_cv_init(&cv);
    fq_scene_draw(&s->scene, &ctx, &cv);
    // The face is needed while the scene is drawn into the canvas; the renderer then works from
    // the canvas.
    fq_text_set_face(nullptr);
    EXPECT_EQ(cv.visual_status, 0) << name;
    fq_gl* gl = fq_gl_create();
    ASSERT_NE(gl, nullptr);
    fq_gl_set_texlib(gl, &g_env->assets.textures);
    std::vector<uint8_t> rgba;
    {
        // The target lives just for the render and the read-back, so the error check below runs
        // after it has been destroyed.
        fqui_gl_target target(W, H);
        // The dark checks depend on this black background.
        target.clear(0, 0, 0);
        fq_gl_render(gl, &cv, W, H);
        rgba = target.read();
    }
    EXPECT_EQ(fq_gl_errors(name.c_str()), 0);
    fq_gl_destroy(gl);
    fq_cv_free(&cv);
    std::vector<uint8_t> rgb((size_t)W * H * 3);
    // Drops the alpha byte: pixel 10 goes from bytes 40 to 42 into bytes 30 to 32. Rows keep the
    // order in which they were read.
    for (size_t i = 0; i < (size_t)W * H; i++) memcpy(&rgb[3 * i], &rgba[4 * i], 3);
    const std::string png = "menu_sample_" + name + ".png";
    ASSERT_EQ(write_png(png.c_str(), W, H, rgb.data()), 1);
    EXPECT_EQ(run_cmd("pngcheck -q '" + png + "'"), 0) << png;
    // Finds the checking script when the test runs outside the source tree; without the variable
    // the current directory must be the source root.
    const char* src = getenv("TARVEX_SOURCE_DIR");
    std::string cmd = std::string("/usr/bin/python3 ") + (src ? src : ".") + "/tests/scene_png_check.py '" + png + "'";
    // The quotes are needed: a bare > or < in a check would be taken by the shell as a
    // redirection.
    for (const std::string& a : checks.args) cmd += " '" + a + "'";
    EXPECT_EQ(run_cmd(cmd), 0) << png;
}

}  // namespace

TEST(MenuSampleGl, PauseScreen) {
    Screen s(FX_MENU_PAUSE);
    capture(&s, "pause",
            Checks()
                .ink(-60, -40, 60, 10)      // icon backing around the selected slot
                .ink(-30, -158, 30, -142)   // the header
                .ink(250, -20, 268, -6)     // right arrow
                .red("red>", 256, -13, 150)
                .ink(-100, -54, 100, -50)   // the tab track
                .dark(-315, -235, -280, -200)
                .dark(-315, 200, 315, 235));
}

// Reads the same arrow pixel as the undimmed test, where red must exceed 150. Here it must lie
// below 130 but still above 30, so the veil has to darken the screen without hiding it.
TEST(MenuSampleGl, DimmedPauseScreenKeepsItsCorners) {
    Screen s(FX_MENU_PAUSE);
    int root = fq_scene_find_name(&s.scene, FX_MENU_ROOT);
    // Has to succeed, since without the script the capture would show the undimmed screen.
    ASSERT_EQ(fq_scene_start_script(&s.scene, root, FX_MENU_SCRIPT_DIM), 1);
    fq_scene_update(&s.scene, 200);
    // The veil darkens the arrow that was bright.
    capture(&s, "pause_dim", Checks().red("red<", 256, -13, 130).red("red>", 256, -13, 30).dark(-315, -235, -280, -200));
}

TEST(MenuSampleGl, HubListsControlsAndDialogs) {
    {
        Screen s(FX_MENU_HUB);
        capture(&s, "hub", Checks().ink(-60, -40, 60, 10).ink(-60, -158, 60, -142).dark(-315, -235, -280, -200));
    }
    {
        Screen s(FX_MENU_OPTIONS);
        // Row 1's name and backing, the scroll bar.
        capture(&s, "options", Checks().ink(-270, -138, -150, -104).ink(296, -140, 304, 140).dark(-315, 200, -280, 235));
    }
    {
        Screen s(FX_MENU_CUSTOMIZE);
        // The dark strip ends at y -215 here and on the Controls screen, higher than the -200 used
        // for the hub and dialogs.
        capture(&s, "customize", Checks().ink(-272, -138, -150, -104).dark(-315, -235, -280, -215));
    }
    {
        Screen s(FX_MENU_CONTROLS);
        capture(&s, "controls", Checks().ink(-30, -208, 30, -192).ink(-280, -125, -180, -95).dark(-315, -235, -280, -215));
    }
    for (const char* name : {FX_MENU_DIALOG, FX_MENU_DIALOG_SMALL}) {
        Screen s(name);
        // Compared as std::string, so the contents decide and not the pointers. Both dialogs must
        // have ink in the same three boxes, two side by side and one above them.
        capture(&s, name == std::string(FX_MENU_DIALOG) ? "dialog" : "dialog_small",
                Checks().ink(-290, 60, -10, 88).ink(10, 60, 290, 88).ink(-60, -8, 60, 8).dark(-315, -235, -280, -200));
    }
}

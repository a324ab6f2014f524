// The pause menu drawn by the OpenGL canvas renderer on llvmpipe under Xvfb:
// the sample pause screen read back (pngcheck, and Pillow finds the pills
// and the carousel where they belong), the options hub with the Controls
// entry, and a dialog whose art is missing reported once per opening.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "fqui_gl_env.h"
#include "fx_chunk.h"
#include "fx_gui_screens.h"
#include "fx_registry.h"
#include "menu/pause_menu.h"
#include "menu/pause_menu_internal.h"
#include "render/render.h"
#include "settings/controls_sdl.h"
#include "settings/settings.h"
#include "ui/fqui_gl.h"

namespace {

// Shared by the render target, the draw call and the RGB copy in write. The pixel rectangles
// handed to the checker are measured on this 640 by 480 image, so a new size means new rectangles.
const int W = 640, H = 480;

// Holds what the tests share: an open GL context, the sample data folder and default bindings in
// g_cx. The context has to exist before a test draws, and a fatal failure in SetUp keeps
// googletest from running the tests. TearDown releases in reverse order.
struct Env : ::testing::Environment {
    fqui_gl_context gl;
    std::string sample;
    void SetUp() override {
        ASSERT_EQ(fqui_gl_open(&gl), 1) << SDL_GetError();
        sample = fx_temp_dir("pause_gl");
        ASSERT_TRUE(fx_sample_data_write(sample));
        cb_bindings_defaults(&g_cx);
    }
    void TearDown() override {
        fx_remove_tree(sample);
        fqui_gl_close(&gl);
    }
};
// Registered during static initialisation, before the tests run. Googletest takes ownership and
// deletes the object, so g_env only borrows it.
Env* const g_env = (Env*)::testing::AddGlobalTestEnvironment(new Env());

// system returns a wait status, not the exit code: a command exiting with 1 usually gives 256,
// which WEXITSTATUS turns back into 1. A command ended by a signal gives -1, so comparing with 0
// still fails.
int run_cmd(const std::string& cmd) {
    int r = system(cmd.c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// Owns one pause menu for the length of a scope. The destructor body runs before the members go,
// so g and caps outlive the menu that was given their addresses.
struct Menu {
    pause_menu* m;
    gfx_settings g;
    gfx_caps caps;
    std::string err;
    explicit Menu(const std::string& dir) {
        // Capture spans creation and setup, so err holds their messages for the tests to search or
        // print. Googletest allows one stderr capture at a time, so this one must end before a
        // test starts its own.
        testing::internal::CaptureStderr();
        m = pause_menu_create(dir.c_str());
        st_gfx_defaults(&g);
        st_gfx_caps_full(&caps, 1);
        pause_menu_set_options(m, &g, &caps, nullptr);
        pause_menu_set_controls(m, &g_cx);
        err = testing::internal::GetCapturedStderr();
    }
    ~Menu() { pause_menu_destroy(m); }
    void run(int ms) {
        // Time advances in fixed 10 ms steps: run(400) makes 40 updates and run(25) makes 3.
        for (int t = 0; t < ms; t += 10) pause_menu_update(m, 0.01f);
    }
    // Clearing to black gives the dark-band checks and the colour count a known background. The
    // pixels are read before the target is destroyed at return.
    std::vector<uint8_t> draw() {
        fqui_gl_target target(W, H);
        target.clear(0, 0, 0);
        pause_menu_draw(m, W, H);
        return target.read();
    }
};

// Drops alpha by copying three of every four bytes, so pixel 2 moves from offset 8 to offset 6.
// The file lands in the working directory under a fixed name, and a rerun overwrites it.
std::string write(const std::vector<uint8_t>& rgba, const char* name) {
    std::vector<uint8_t> rgb((size_t)W * H * 3);
    for (size_t i = 0; i < (size_t)W * H; i++) memcpy(&rgb[3 * i], &rgba[4 * i], 3);
    std::string png = std::string("pause_menu_") + name + ".png";
    EXPECT_EQ(write_png(png.c_str(), W, H, rgb.data()), 1);
    return png;
}

// Returns only the start of a command; callers append region arguments with a leading space. With
// the variable unset, the script is looked up from the working directory, which must then be the
// source root.
std::string checker(const std::string& png) {
    const char* src = getenv("TARVEX_SOURCE_DIR");
    return std::string("/usr/bin/python3 ") + (src ? src : ".") + "/tests/scene_png_check.py '" + png + "'";
}

TEST(PauseMenuGl, SampleScreenDrawn) {
    Menu menu(g_env->sample);
    EXPECT_EQ(menu.err.find("compatibility"), std::string::npos) << menu.err;
    pause_menu_open(menu.m);
    menu.run(400);
    ASSERT_EQ(pause_menu_visual_available(menu.m), 1) << pause_menu_status(menu.m);
    std::vector<uint8_t> rgba = menu.draw();
    EXPECT_EQ(fq_gl_errors("pause-menu"), 0);
    EXPECT_STREQ(pause_menu_status(menu.m), "");
    std::set<uint32_t> colours;
    // Packs red, green and blue into one number, so (1, 2, 3) becomes 0x030201. Alpha is left out,
    // so pixels differing only in alpha count once.
    for (size_t i = 0; i < rgba.size(); i += 4) colours.insert(rgba[i] | rgba[i + 1] << 8 | rgba[i + 2] << 16);
    EXPECT_GT(colours.size(), 8u);  // not one flat colour

    std::string png = write(rgba, "sample");
    EXPECT_EQ(run_cmd("pngcheck -q '" + png + "'"), 0);
    // Both pills and their captions, and the carousel's selected slot.
    EXPECT_EQ(run_cmd(checker(png) + " ink:35,293,172,311 ink:471,293,608,311 ink:290,200,350,250"), 0);
    // The pill art stays inside its rectangle: a band just above it is dark.
    EXPECT_EQ(run_cmd(checker(png) + " dark:40,284,170,287 dark:476,284,604,287"), 0);
}

TEST(PauseMenuGl, HubOffersControls) {
    Menu menu(g_env->sample);
    EXPECT_EQ(menu.m->options.controls_available, 1) << menu.err;
    pause_menu_open(menu.m);
    // Updates must come before the keys, because the pause screen ignores Accept until it has been
    // updated once after opening.
    menu.run(20);
    pause_key(menu.m, MK_RIGHT);
    pause_key(menu.m, MK_ACCEPT);
    // Options is reported only after the exit animation, a little over 0.3 s, so 400 ms is enough
    // to reach the hub.
    menu.run(400);
    ASSERT_EQ(om_screen(&menu.m->options), OM_HUB);
    EXPECT_EQ(om_hub_count(&menu.m->options), 5);
    EXPECT_TRUE(menu.m->bound) << pause_menu_status(menu.m);
    std::vector<uint8_t> rgba = menu.draw();
    EXPECT_EQ(fq_gl_errors("pause-hub"), 0);
    std::string png = write(rgba, "hub");
    EXPECT_EQ(run_cmd(checker(png) + " ink:290,200,350,250"), 0);
    // Controls: the binding holds and draws.
    for (int i = 0; i < 4; i++) pause_key(menu.m, MK_RIGHT);
    // Four Right presses go from the first of the five hub entries to the last, which is Controls.
    pause_key(menu.m, MK_ACCEPT);
    menu.run(400);
    ASSERT_EQ(om_screen(&menu.m->options), OM_CONTROLS);
    EXPECT_EQ(menu.m->bound_kind, PM_CONTROLS);
    EXPECT_TRUE(menu.m->bound) << pause_menu_status(menu.m);
    menu.draw();
    // Tested before and after drawing, so a draw that drops the binding fails here.
    EXPECT_TRUE(menu.m->bound) << pause_menu_status(menu.m);
}

TEST(PauseMenuGl, DialogWithoutArtReportedOncePerOpening) {
    fx_gs_folder f = fx_gs_pause_folder();
    // Only the dialog package is altered, so the pause screen itself can still open and lead to
    // the dialog.
    for (fx_vrn_package& p : f.packages)
        if (p.name == "UI_InGameDialog.vrn") p.resources[2].name = "NoSuchTexture.tga";
    std::string dir = fx_temp_dir("pause_dialog_gl");
    ASSERT_TRUE(fx_gs_write_folder(dir, f));
    {
        // The inner scope destroys the menu before its folder is removed.
        Menu menu(dir);
        for (int opening = 0; opening < 2; opening++) {
            pause_menu_open(menu.m);
            menu.run(20);
            // In the default entries two presses already reach Quit, since the disabled Replay is
            // skipped; the third stays on the last entry.
            for (int i = 0; i < 3; i++) pause_key(menu.m, MK_RIGHT);
            pause_key(menu.m, MK_ACCEPT);
            menu.run(20);
            ASSERT_TRUE(pause_menu_dialog_open(menu.m));
            // Binding succeeds despite the missing texture; the failure appears only when the
            // dialog is drawn.
            ASSERT_TRUE(menu.m->dialog_bound) << pause_menu_dialog_status(menu.m);
            testing::internal::CaptureStderr();
            for (int frame = 0; frame < 5; frame++) {
                menu.draw();
                menu.run(10);
            }
            // Exact equality over five frames rejects a line repeated per frame, and the second
            // opening proves that the report is made again.
            std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(err, "pause: UI_InGameDialog.vrn: authored resources could not be drawn\n") << opening;
            EXPECT_EQ(pause_menu_dialog_visual_available(menu.m), 0);
            pause_key(menu.m, MK_BACK);  // cancel
            menu.run(200);
            EXPECT_FALSE(pause_menu_dialog_open(menu.m));
            // The first Back only closes the dialog, so a second one is needed to leave the menu.
            // Both must finish before the next pass opens it again.
            pause_key(menu.m, MK_BACK);
            menu.run(400);
            EXPECT_FALSE(pause_menu_is_open(menu.m));
        }
    }
    fx_remove_tree(dir);
}

}  // namespace

// The pause menu in the real frame loop on the sample data, in this process
// on llvmpipe under Xvfb, driven by SDL events pushed like the player's:
// P opens it; a Level Of Detail change on Display lands in the store's file
// on leaving; a key captured on Controls lands in settings.ini; Escape
// resumes after the exit animation; the controller's Start reopens it and
// Quit with its confirmation ends the run with status 0.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "driver/main_capture_run.h"
#include "driver/main_loop.h"
#include "driver/main_pause.h"
#include "driver/main_startup.h"
#include "driver/main_state.h"
#include "driver/main_step.h"
#include "fqui_gl_env.h"
#include "fx_chunk.h"
#include "fx_registry.h"
#include "menu/pause_menu.h"
#include "menu/pause_menu_internal.h"
#include "rhi/rhi.h"
#include "settings/settings.h"

namespace {

main_run g_run;
std::string g_sample;
std::vector<std::string> g_words;
std::vector<char*> g_argv;

void frame() {
    loop_frame_begin(&g_run);
    loop_pump(&g_run);
    loop_after_pump(&g_run);
    sim_frame(&g_run);
    loop_draw(&g_run);
    capture_frame_end(&g_run);
    pause_draw(&g_run);
    loop_frame_end(&g_run);
}

// Frames with a little real time between them until the condition holds.
bool until(const std::function<bool()>& cond, int max_ms = 3000) {
    for (int t = 0; t < max_ms; t += 10) {
        if (cond()) return true;
        SDL_Delay(10);
        frame();
    }
    return cond();
}

void push(const SDL_Event& e) {
    SDL_Event copy = e;
    SDL_PushEvent(&copy);
    frame();
}

SDL_Event key(SDL_Scancode sc) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.windowID = SDL_GetWindowID(g_run.window);
    return e;
}

SDL_Event pad(uint8_t b) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = b;
    return e;
}

SDL_Event click(uint32_t type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    e.button.windowID = SDL_GetWindowID(g_run.window);
    return e;
}

pause_menu* menu() { return g_run.pause.menu; }
options_menu* options() { return pause_menu_options(menu()); }

std::string find_file(const std::string& root, const std::string& name) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.path().filename() == name) return e.path().string();
    return "";
}

std::string slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(PauseLoop, OpensSavesResumesAndQuits) {
    g_sample = fx_temp_dir("pause-loop-data");
    ASSERT_TRUE(fx_sample_data_write(g_sample));
    g_words = {"tarvex", "--path", g_sample, "--resolution", "640x480"};
    for (std::string& w : g_words) g_argv.push_back(w.data());
    g_run.argc = (int)g_argv.size();
    g_run.argv = g_argv.data();
    ASSERT_EQ(main_startup(&g_run, RHI_BACKEND_GL), MAIN_NEXT);
    fqui_gl_pin_driver();  // the leak checker names the driver's frames
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    frame();
    const std::string home = getenv("HOME");

    // P opens the menu on the game's own screens.
    testing::internal::CaptureStdout();
    push(key(SDL_SCANCODE_P));
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(pause_is_open(&g_run));
    EXPECT_NE(out.find("pause: opened at ("), std::string::npos) << out;
    EXPECT_TRUE(g_run.loop.paused);
    ASSERT_TRUE(until([] { return menu()->bound != 0; })) << pause_menu_status(menu());
    EXPECT_EQ(pause_menu_visual_available(menu()), 1);

    // Options, then Display.
    push(key(SDL_SCANCODE_RIGHT));
    push(key(SDL_SCANCODE_RETURN));
    ASSERT_TRUE(until([] { return om_screen(options()) == OM_HUB; }));
    push(key(SDL_SCANCODE_RIGHT));
    push(key(SDL_SCANCODE_RETURN));
    ASSERT_TRUE(until([] { return om_screen(options()) == OM_DISPLAY; }));
    EXPECT_EQ(menu()->bound_kind, PM_LIST);
    EXPECT_TRUE(menu()->bound) << pause_menu_status(menu());
    // Level Of Detail, one step lower; then back, which saves.
    int before = g_run.pause.gfx.v[30];
    push(key(SDL_SCANCODE_DOWN));
    ASSERT_EQ(om_focus(options()), 1);
    testing::internal::CaptureStdout();
    push(key(before > 1 ? SDL_SCANCODE_LEFT : SDL_SCANCODE_RIGHT));
    int after = g_run.pause.gfx.v[30];
    push(key(SDL_SCANCODE_ESCAPE));
    bool hub = until([] { return om_screen(options()) == OM_HUB; });
    out = testing::internal::GetCapturedStdout();
    ASSERT_NE(after, before);
    ASSERT_TRUE(hub);
    EXPECT_NE(out.find("options: display re-init requested (resolution "), std::string::npos) << out;
    EXPECT_EQ(options()->save_count, 1);
    EXPECT_EQ(options()->save_result, 0);
    std::string registry = find_file(home, "registry.txt");
    EXPECT_NE(registry, "") << home;
    settings_store store;
    ASSERT_EQ(st_reg_open_default(&store), 0);
    gfx_settings stored;
    st_gfx_defaults(&stored);
    stored.v[30] = -1;
    st_gfx_load(&store, &stored);
    EXPECT_EQ(stored.v[30], after);
    st_reg_close(&store);

    // Controls: capture a new key for the first row's first cell, then leave.
    ASSERT_EQ(om_hub_count(options()), 5);
    for (int i = 0; i < 3; i++) push(key(SDL_SCANCODE_RIGHT));
    ASSERT_EQ(om_hub_focus(options()), 4);
    push(key(SDL_SCANCODE_RETURN));
    ASSERT_TRUE(until([] { return om_screen(options()) == OM_CONTROLS; }));
    EXPECT_EQ(menu()->bound_kind, PM_CONTROLS);
    EXPECT_TRUE(menu()->bound) << pause_menu_status(menu());
    push(key(SDL_SCANCODE_RETURN));
    ASSERT_TRUE(om_controls_capturing(options()));
    push(key(SDL_SCANCODE_K));
    EXPECT_FALSE(om_controls_capturing(options()));
    for (int i = 0; i < 3; i++) frame();  // the screen takes input again two frames after a capture
    push(key(SDL_SCANCODE_ESCAPE));
    ASSERT_TRUE(until([] { return om_screen(options()) == OM_HUB; }));
    std::string ini = find_file(home, "settings.ini");
    ASSERT_NE(ini, "") << home;
    EXPECT_NE(slurp(ini).find("ControlsKeyboard"), std::string::npos) << slurp(ini);

    // Back to the pause screen; Escape resumes after the 320 ms exit.
    push(key(SDL_SCANCODE_ESCAPE));
    ASSERT_TRUE(until([] { return !om_is_open(options()); }));
    ASSERT_TRUE(until([] { return menu()->bound_kind == PM_PAUSE && menu()->bound; }));
    frame();  // the screen takes back and accept from its second frame
    push(key(SDL_SCANCODE_ESCAPE));
    float pressed = menu()->elapsed_ms;
    testing::internal::CaptureStdout();
    bool resumed = until([] { return !pause_is_open(&g_run); });
    out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(resumed);
    float closed = menu()->elapsed_ms;  // kept after closing
    EXPECT_NE(out.find("pause: resumed at ("), std::string::npos) << out;
    // The press frame's own step is counted before the press time is read.
    EXPECT_GE(closed - pressed, 220.0f);
    EXPECT_LE(closed - pressed, 330.0f);
    frame();
    EXPECT_FALSE(g_run.loop.paused);

    // The controller's Start opens it again; a click on the left pill goes back.
    push(pad(SDL_CONTROLLER_BUTTON_START));
    ASSERT_TRUE(pause_is_open(&g_run));
    ASSERT_TRUE(until([] { return menu()->bound != 0; }));
    frame();
    push(click(SDL_MOUSEBUTTONDOWN, 100, 300));
    push(click(SDL_MOUSEBUTTONUP, 100, 300));
    ASSERT_TRUE(until([] { return !pause_is_open(&g_run); }));

    // Start again; the pad to Quit to Main Menu, accept, OK, accept.
    push(pad(SDL_CONTROLLER_BUTTON_START));
    ASSERT_TRUE(pause_is_open(&g_run));
    frame();
    for (int i = 0; i < 3; i++) push(pad(SDL_CONTROLLER_BUTTON_DPAD_RIGHT));
    EXPECT_STREQ(pause_menu_caption(menu()), "Quit to Main Menu");
    push(pad(SDL_CONTROLLER_BUTTON_A));
    ASSERT_TRUE(until([] { return pause_menu_dialog_open(menu()) != 0; }));
    frame();
    push(pad(SDL_CONTROLLER_BUTTON_DPAD_LEFT));
    push(pad(SDL_CONTROLLER_BUTTON_A));
    ASSERT_TRUE(until([] { return g_run.loop.running == 0; }));
    main_shutdown(&g_run);
    EXPECT_EQ(g_run.status, 0);
    EXPECT_EQ(g_run.pause.menu, nullptr);
    fx_remove_tree(g_sample);
}

}  // namespace

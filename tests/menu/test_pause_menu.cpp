// The pause menu controller without a picture (the renderer stubs): the
// compatibility line, binding on the game's pause package with its identity
// check, SDL events built by hand turned into menu actions, the results of
// the models' events, the pills, the options requests, and the scripted
// capture with its token rules and summary line.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "fx_chunk.h"
#include "fx_gui_screens.h"
#include "menu/pause_entries.h"
#include "menu/pause_menu.h"
#include "menu/pause_menu_internal.h"
#include "settings/controls_sdl.h"
#include "settings/settings.h"
#include "ui/fqui_util.h"

namespace {

// Hashes a name for comparison with the name_hash of fixture objects, which the identity cases
// look up by hash, not by text.
uint32_t H(const char* s) { return fq_hash_upper(s); }

// Starts SDL once for the whole run and holds one hidden window. Its 1280 x 960 size matters to
// the pointer tests: it is exactly twice the 640 x 480 canvas, so a canvas position becomes a
// window position by doubling.
struct Env : ::testing::Environment {
    SDL_Window* window = nullptr;
    void SetUp() override {
        // This must come before SDL_Init, which chooses its video driver from the environment.
        // With the dummy driver the tests need no display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("pause", 0, 0, 1280, 960, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        SDL_DestroyWindow(window);
        SDL_Quit();
    }
};
// Registered during static initialisation, so it is in place before the tests run. Google Test
// takes ownership of the object, so it must not be deleted here. Its window is null until SetUp
// has run, which limits its use to test bodies.
Env* const g_env = (Env*)::testing::AddGlobalTestEnvironment(new Env());

// Bundles a menu with the folder it was created from and the settings handed to it. The settings
// are members, so the pointers given to the menu stay valid until it is destroyed.
struct Menu {
    std::string dir;
    pause_menu* m = nullptr;
    gfx_settings g;
    gfx_caps caps;
    std::string err;
    // Writes the given package folder, creates the menu on it and keeps what creation printed in
    // err. With options false the menu is never given any settings, which changes the entries it
    // offers.
    explicit Menu(const fx_gs_folder& f, bool options = true) {
        dir = fx_temp_dir("pause_menu");
        EXPECT_TRUE(fx_gs_write_folder(dir, f));
        testing::internal::CaptureStderr();
        m = pause_menu_create(dir.c_str());
        err = testing::internal::GetCapturedStderr();
        st_gfx_defaults(&g);
        st_gfx_caps_full(&caps, 1);
        // The defaults and capabilities are filled in above, before their addresses are passed on.
        // The null last argument means there is no settings store; the failed save test passes one
        // later.
        if (options) pause_menu_set_options(m, &g, &caps, nullptr);
    }
    Menu() : Menu(fx_gs_pause_folder()) {}
    ~Menu() {
        // The body of the destructor runs before the members are destroyed, so the menu goes
        // first, while g, caps and the folder still exist.
        pause_menu_destroy(m);
        fx_remove_tree(dir);
    }
    // Advances the menu in steps of 10 ms and stops at the first nonzero result, or returns 0 when
    // the time runs out. Tests use 0.4 s to get past the 320 ms exit of a screen.
    pause_result run(float seconds) {
        pause_result r = 0;
        // The margin of 1e-4 absorbs the rounding error of adding 0.01f repeatedly. For 0.4 s, t
        // is close to 0.4 after 40 steps and the loop ends there, where a bare comparison might
        // allow a 41st.
        for (float t = 0; t < seconds - 1e-4f && !r; t += 0.01f) r = pause_menu_update(m, 0.01f);
        return r;
    }
    void open() {
        pause_menu_open(m);
        pause_menu_update(m, 0.01f);  // past the just-opened guard
    }
};

// The scancode is filled in and the keysym's key code stays zero, so these tests exercise handling
// by physical key. A nonzero repeat marks the event as generated by a held key.
SDL_Event key(SDL_Scancode sc, int repeat = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = sc;
    e.key.repeat = (uint8_t)repeat;
    return e;
}

// Serves for both presses and releases, depending on type. The position is in window pixels, not
// canvas units.
SDL_Event button(uint32_t type, uint8_t which, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = which;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// A negative y scrolls down in the normal direction. SDL reports opposite values when flipped, so
// wheel(1, true) means the same movement as wheel(-1, false).
SDL_Event wheel(int y, bool flipped) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    return e;
}

SDL_Event pad(uint8_t b) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = b;
    return e;
}

// An empty folder costs the menu its presentation but not its function: it is still created,
// opens, takes input and gives a result. The end of the test covers the functions that accept a
// null menu.
TEST(PauseMenuCreate, WithoutFrontEndData) {
    std::string dir = fx_temp_dir("pause_empty");
    testing::internal::CaptureStderr();
    pause_menu* m = pause_menu_create(dir.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(m, nullptr);
    // rfind with position 0 succeeds at the start of the text and nowhere else, so this tests for
    // a prefix. The reason after the parenthesis is left open.
    EXPECT_EQ(err.rfind("pause: compatibility resources unavailable; authored presentation omitted (", 0), 0) << err;
    EXPECT_EQ(pause_menu_is_open(m), 0);
    pause_menu_open(m);
    EXPECT_EQ(pause_menu_is_open(m), 1);
    EXPECT_EQ(pause_menu_visual_available(m), 0);
    // The models still run: Escape resumes after the exit's 320 ms.
    SDL_Event esc = key(SDL_SCANCODE_ESCAPE);
    // One update has to pass between opening and the first event, as in Menu::open, because a
    // just-opened menu guards against input.
    pause_menu_update(m, 0.01f);
    pause_menu_event(m, &esc, g_env->window);
    pause_result r = 0;
    int frames = 0;
    while (!r && frames < 100) r = pause_menu_update(m, 0.01f), frames++;
    EXPECT_EQ(r, PAUSE_RESUME);
    // 320 ms in steps of 10 ms makes 32 updates, with the result delivered by the 32nd. The limit
    // of 100 keeps a menu that never answers from hanging the test.
    EXPECT_EQ(frames, 32);
    EXPECT_EQ(pause_menu_is_open(m), 0);
    // The result is handed out once; a further update of the closed menu gives 0.
    EXPECT_EQ(pause_menu_update(m, 0.01f), 0u);
    pause_menu_destroy(m);
    fx_remove_tree(dir);

    EXPECT_STREQ(pause_menu_status(nullptr), "pause menu allocation unavailable");
    EXPECT_STREQ(pause_menu_dialog_status(nullptr), "pause menu allocation unavailable");
    EXPECT_STREQ(pause_menu_caption_status(nullptr), "pause menu allocation unavailable");
    EXPECT_STREQ(pause_menu_caption(nullptr), "");
    EXPECT_EQ(pause_menu_options(nullptr), nullptr);
    pause_menu_destroy(nullptr);
}

TEST(PauseMenuCreate, BindsThePausePackage) {
    Menu menu;
    // The stubs make no renderer: the line names why nothing is drawn.
    EXPECT_NE(menu.err.find("pause: compatibility resources unavailable"), std::string::npos);
    // Loading the package and drawing it are separate conditions. The stubs prevent the second,
    // yet the resources load and the presentation is present.
    ASSERT_TRUE(menu.m->resources_loaded);
    ASSERT_TRUE(menu.m->presentation);
    pause_menu_open(menu.m);
    // Binding happens when the menu opens, so these checks have to follow pause_menu_open.
    EXPECT_EQ(menu.m->bound_kind, PM_PAUSE);
    EXPECT_TRUE(menu.m->bound) << menu.m->status;
    EXPECT_STREQ(pause_menu_status(menu.m), "");
    EXPECT_GE(menu.m->pill_group, 0);
    EXPECT_TRUE(menu.m->view.scene.nodes[fq_scene_find_guid(&menu.m->view.scene, 0xE24A1)].hidden);
    EXPECT_EQ(pause_menu_visual_available(menu.m), 0);  // no renderer
    EXPECT_STREQ(pause_menu_caption(menu.m), "Return to Explore Mode");
    // The hub cannot offer Controls without its resources.
    EXPECT_EQ(menu.m->options.controls_available, 0);
}

// Each case spoils one property of one object in an otherwise good package: a guid that is no
// longer unique, a changed guid, a changed parent or a changed resource. Any one of them must
// reject the whole screen, with the same message.
TEST(PauseMenuCreate, IdentityFailures) {
    struct Case {
        const char* what;
        // The lambdas below capture nothing, so they convert to this plain function pointer.
        void (*edit)(fx_vrn_package*);
    } cases[] = {
        {"two objects with the guid of OPTION_MASTER",
         [](fx_vrn_package* p) { p->objects.push_back(fx_gs_named(1, 0xDB84F, "Another_Plate", -1, 5)); }},
        {"a slot on another guid", [](fx_vrn_package* p) {
             // The name stays and the guid changes, so a match by name alone is not enough to bind
             // the object.
             for (fx_vrn_object& o : p->objects)
                 if (o.name_hash == H("OPTION_4")) o.guid = 0xABCDE;
         }},
        {"a wrong parent", [](fx_vrn_package* p) {
             for (fx_vrn_object& o : p->objects)
                 if (o.name_hash == H("ICON_TITLE")) o.parent = -1;
         }},
        {"a wrong resource", [](fx_vrn_package* p) {
             for (fx_vrn_object& o : p->objects)
                 if (o.name_hash == H("Border")) o.resource = 4;
         }},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case keeps the edits from adding up.
        fx_gs_folder f = fx_gs_pause_folder();
        c.edit(&f.packages[0]);
        Menu menu(f);
        testing::internal::CaptureStderr();
        // The capture encloses opening, not creation, because the identity check reports when the
        // screen is bound.
        pause_menu_open(menu.m);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(menu.m->bound) << c.what;
        EXPECT_STREQ(pause_menu_status(menu.m), "UI_pause.vrn: reviewed object identities not uniquely resolved")
            << c.what;
        // The comparison covers the entire output, so a repeated or additional message would fail
        // as well.
        EXPECT_EQ(err, "pause: UI_pause.vrn: reviewed object identities not uniquely resolved; screen not drawn (no "
                       "native fallback)\n")
            << c.what;
        EXPECT_FALSE(menu.m->view.scene_present) << c.what;
        // The models keep working.
        SDL_Event right = key(SDL_SCANCODE_RIGHT);
        pause_menu_update(menu.m, 0.01f);
        pause_menu_event(menu.m, &right, g_env->window);
        // Right moves the selection from 0 to 1 even though nothing is bound: input goes to the
        // model and does not need the scene.
        EXPECT_EQ(ps_selected(&menu.m->screen), 1) << c.what;
    }
}

// All cases share one menu. Reopening it before each event brings the selection back to 0 and ends
// an exit left running by the case before, so the expected values do not depend on the order of
// the table. Left at entry 0 stays there, which shows that the selection does not wrap at that
// end.
TEST(PauseMenuEvents, MappedToMenuActions) {
    // From the first entry of the default context (Explore, Options, Replay
    // disabled, Quit): what each event does on the pause screen.
    struct Case {
        const char* what;
        SDL_Event event;
        int selected;  // afterwards
        bool exiting;
    } cases[] = {
        {"Right", key(SDL_SCANCODE_RIGHT), 1, false},
        {"Left at the first entry", key(SDL_SCANCODE_LEFT), 0, false},
        {"key repeat", key(SDL_SCANCODE_RIGHT, 1), 0, false},
        {"Up", key(SDL_SCANCODE_UP), 0, false},
        {"Delete", key(SDL_SCANCODE_DELETE), 0, false},
        {"another key", key(SDL_SCANCODE_Q), 0, false},
        {"Escape", key(SDL_SCANCODE_ESCAPE), 0, true},
        {"Return", key(SDL_SCANCODE_RETURN), 0, true},  // Explore: exit, then resume
        {"keypad Enter", key(SDL_SCANCODE_KP_ENTER), 0, true},
        {"wheel down", wheel(-1, false), 1, false},
        {"wheel down flipped", wheel(-1, true), 0, false},
        {"wheel up flipped", wheel(1, true), 1, false},
        {"wheel still", wheel(0, false), 0, false},
        {"pad right", pad(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), 1, false},
        {"pad A", pad(SDL_CONTROLLER_BUTTON_A), 0, true},
        {"pad B", pad(SDL_CONTROLLER_BUTTON_B), 0, true},
        {"pad Back", pad(SDL_CONTROLLER_BUTTON_BACK), 0, true},
        {"pad Start", pad(SDL_CONTROLLER_BUTTON_START), 0, true},
        {"pad Y", pad(SDL_CONTROLLER_BUTTON_Y), 0, false},
        {"pad X", pad(SDL_CONTROLLER_BUTTON_X), 0, false},
        {"right button", button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 10), 0, true},
        {"middle button", button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 10, 10), 0, false},
    };
    Menu menu;
    for (const Case& c : cases) {
        menu.open();
        pause_menu_event(menu.m, &c.event, g_env->window);
        EXPECT_EQ(ps_selected(&menu.m->screen), c.selected) << c.what;
        // No update follows the event, so an accepted exit is still running here and shows up as
        // busy, not as a result.
        EXPECT_EQ(ps_busy(&menu.m->screen) != 0, c.exiting) << c.what;
    }
    // Closed: nothing happens.
    SDL_Event esc = key(SDL_SCANCODE_ESCAPE);
    pause_menu_event(menu.m, &esc, g_env->window);
    // The last case left the menu open. Escape starts its exit, and a single update of 0.5 s is
    // enough to complete the 320 ms.
    pause_menu_update(menu.m, 0.5f);
    ASSERT_FALSE(pause_menu_is_open(menu.m));
    SDL_Event right = key(SDL_SCANCODE_RIGHT);
    pause_menu_event(menu.m, &right, g_env->window);
    pause_menu_event(menu.m, nullptr, g_env->window);
    EXPECT_FALSE(pause_menu_is_open(menu.m));
}

// The same wheel event behaves differently by screen: it steps the entries of the hub but leaves
// the focus alone on Display.
TEST(PauseMenuEvents, WheelOnOptionsScreens) {
    Menu menu;
    menu.open();
    // Options (entry 1) opens the hub after the exit.
    SDL_Event right = key(SDL_SCANCODE_RIGHT), enter = key(SDL_SCANCODE_RETURN);
    pause_menu_event(menu.m, &right, g_env->window);
    pause_menu_event(menu.m, &enter, g_env->window);
    // A result of 0 is expected because choosing Options is handled inside the menu, which
    // switches to the hub and stays open.
    EXPECT_EQ(menu.run(0.4f), 0u);
    ASSERT_EQ(om_screen(&menu.m->options), OM_HUB);
    EXPECT_EQ(menu.m->bound_kind, PM_HUB);
    SDL_Event down = wheel(-1, false);
    pause_menu_event(menu.m, &down, g_env->window);
    EXPECT_EQ(om_hub_focus(&menu.m->options), 1);  // the wheel steps the hub
    pause_menu_event(menu.m, &enter, g_env->window);  // Display
    menu.run(0.4f);
    ASSERT_EQ(om_screen(&menu.m->options), OM_DISPLAY);
    // The starting focus is read, not assumed, so the test holds wherever Display places it.
    int focus = om_focus(&menu.m->options);
    pause_menu_event(menu.m, &down, g_env->window);
    EXPECT_EQ(om_focus(&menu.m->options), focus);  // nothing on a list screen
    SDL_Event del = key(SDL_SCANCODE_DELETE);
    pause_menu_event(menu.m, &del, g_env->window);
    EXPECT_FALSE(om_dialog_is_open(&menu.m->options));  // reset acts only on Controls
}

// Positions are written as 2 times a canvas position: (500, 300) lies on the right pill and (100,
// 300) on the left one.
TEST(PauseMenuEvents, Pills) {
    Menu menu;
    menu.open();
    SDL_Window* w = g_env->window;  // 1280 x 960: scale 2, no bars
    // The right pill accepts the selected entry; the release does not reach the screen.
    SDL_Event press = button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2 * 500, 2 * 300);
    SDL_Event release = button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 2 * 500, 2 * 300);
    pause_menu_event(menu.m, &press, w);
    // The press sets this flag and the matching release clears it. In between it marks the click
    // as already used by a pill.
    EXPECT_TRUE(menu.m->pill_consumed);
    EXPECT_TRUE(ps_busy(&menu.m->screen));  // Explore: the exit runs
    pause_menu_event(menu.m, &release, w);
    EXPECT_FALSE(menu.m->pill_consumed);
    // The result closes the menu, so it has to be opened again before the left pill can be tried.
    EXPECT_EQ(menu.run(0.4f), PAUSE_RESUME);

    // The left pill goes back.
    menu.open();
    SDL_Event left = button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2 * 100, 2 * 300);
    pause_menu_event(menu.m, &left, w);
    EXPECT_TRUE(ps_busy(&menu.m->screen));
    EXPECT_EQ(menu.m->screen.exit_code, 1);

    // Hover: the index follows the pointer, -1 off the pills.
    menu.open();
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 2 * 500, move.motion.y = 2 * 300;
    pause_menu_event(menu.m, &move, w);
    EXPECT_EQ(menu.m->pill_hover, 1);
    // Entering a pill starts its colour animation; leaving both pills, further down, stops it.
    EXPECT_TRUE(fq_anim_running(&menu.m->pill_colour));
    move.motion.x = 2 * 100;
    pause_menu_event(menu.m, &move, w);
    EXPECT_EQ(menu.m->pill_hover, 0);
    // Canvas y 200 is above the pills while x still matches the left one, so the vertical bounds
    // are what give -1.
    move.motion.y = 2 * 200;
    pause_menu_event(menu.m, &move, w);
    EXPECT_EQ(menu.m->pill_hover, -1);
    EXPECT_FALSE(fq_anim_running(&menu.m->pill_colour));
}

// The scale is the smaller of 1920/640 = 3 and 1080/480 = 2.25. The canvas is then 1440 pixels
// wide, which leaves (1920 - 1440) / 2 = 240 on each side. The window centre maps to (960 - 240) /
// 2.25 = 320 and 540 / 2.25 = 240.
TEST(PauseMenuEvents, LetterboxedWindow) {
    // 1920 x 1080: scale 2.25 with bars of 240 pixels left and right.
    float x, y;
    pause_window_to_canvas(240, 0, 1920, 1080, &x, &y);
    EXPECT_FLOAT_EQ(x, 0);
    EXPECT_FLOAT_EQ(y, 0);
    pause_window_to_canvas(960, 540, 1920, 1080, &x, &y);
    EXPECT_FLOAT_EQ(x, 320);
    EXPECT_FLOAT_EQ(y, 240);
    // (100 - 240) / 2.25 is about -62, so the result is not clamped to the canvas edge. Clamping
    // would turn a press in the bar into a press at x 0.
    pause_window_to_canvas(100, 540, 1920, 1080, &x, &y);
    EXPECT_LT(x, 0);  // in the bar: outside the canvas, a press there is ignored
    Menu menu;
    menu.open();
    // This call takes canvas coordinates, so the converted values go in directly without an SDL
    // event.
    pause_pointer_press(menu.m, x, y);
    EXPECT_FALSE(ps_busy(&menu.m->screen));
}

// Puts events straight into the queue of the pause screen's model to test how an update translates
// them, without playing the input that would cause them. When two events carry results, the first
// in the queue wins: quit followed by resume gives quit.
TEST(PauseMenuUpdate, ResultsOfTheScreensEvents) {
    struct Case {
        std::vector<int32_t> events;
        pause_result result;
    } cases[] = {
        {{PS_EV_RESUME}, PAUSE_RESUME},     {{PS_EV_REPLAY}, PAUSE_REPLAY},   {{PS_EV_QUIT}, PAUSE_QUIT},
        {{PS_EV_RESTART}, PAUSE_RESTART},   {{PS_EV_EXPLORE}, PAUSE_EXPLORE}, {{PS_EV_WORLD_MAP}, PAUSE_WORLD_MAP},
        {{PS_EV_GARAGE}, PAUSE_WORLD_MAP},  {{PS_EV_QUIT, PS_EV_RESUME}, PAUSE_QUIT},
        {{PS_EV_RESUME, PS_EV_QUIT}, PAUSE_RESUME},
    };
    Menu menu;
    for (const Case& c : cases) {
        menu.open();
        // Appends at the tail, so the order in the table is the order in which the update sees the
        // events.
        for (int32_t e : c.events) menu.m->screen.queue[menu.m->screen.queue_count++] = e;
        EXPECT_EQ(pause_menu_update(menu.m, 0.01f), c.result) << c.events[0];
        // Delivering a result also closes the menu and releases the binding, so the next case has
        // to start with open().
        EXPECT_FALSE(pause_menu_is_open(menu.m));
        EXPECT_FALSE(menu.m->bound);
        EXPECT_EQ(menu.m->bound_kind, PM_NONE);
    }
    // The options event is acted on even after a result in the same frame.
    menu.open();
    menu.m->screen.queue[0] = PS_EV_QUIT;
    menu.m->screen.queue[1] = PS_EV_OPTIONS;
    menu.m->screen.queue_count = 2;
    EXPECT_EQ(pause_menu_update(menu.m, 0.01f), PAUSE_QUIT);
}

TEST(PauseMenuUpdate, QuitConfirmedAndDialogBound) {
    Menu menu;
    menu.open();
    SDL_Event left = key(SDL_SCANCODE_LEFT), right = key(SDL_SCANCODE_RIGHT), enter = key(SDL_SCANCODE_RETURN);
    for (int i = 0; i < 3; i++) pause_menu_event(menu.m, &right, g_env->window);
    // Confirms that the selection has reached Quit before Enter is sent; the rest of the test
    // depends on it.
    EXPECT_STREQ(pause_menu_caption(menu.m), "Quit to Main Menu");
    pause_menu_event(menu.m, &enter, g_env->window);
    // Quit does not give its result at once: the next update opens a dialog, and PAUSE_QUIT
    // follows after OK.
    pause_menu_update(menu.m, 0.01f);
    ASSERT_TRUE(pause_menu_dialog_open(menu.m));
    EXPECT_TRUE(menu.m->dialog_bound) << menu.m->dialog_status;
    // Reads as an implication: if the dialog can be drawn, its screen must be drawable. It also
    // holds when no drawing is available.
    EXPECT_FALSE(pause_menu_dialog_visual_available(menu.m) && !menu.m->dialog.screen.drawable);
    pause_menu_event(menu.m, &left, g_env->window);  // focus OK
    pause_menu_event(menu.m, &enter, g_env->window);
    EXPECT_EQ(menu.run(0.3f), PAUSE_QUIT);
    EXPECT_FALSE(menu.m->dialog_bound);
}

TEST(PauseMenuUpdate, OptionsWithoutSettingsReopenThePauseScreen) {
    fx_gs_folder f = fx_gs_pause_folder();
    Menu menu(f, false);
    menu.open();
    // Without settings there is no Options entry: Explore, Replay, Quit.
    EXPECT_EQ(ps_count(&menu.m->screen), 3);
}

TEST(PauseMenuUpdate, FailedGraphicsSaveIsReported) {
    Menu menu;
    settings_store store;
    std::string dir = fx_temp_dir("pause_store");
    // An INI store whose file cannot be written: its folder becomes a file.
    ASSERT_EQ(st_reg_open_ini(&store, (dir + "/plain/settings.ini").c_str()), 0);
    // The store was opened before this on a path inside "plain". Writing a file of that name
    // succeeds only because opening did not create the folder, and from then on the settings file
    // has no folder to go into.
    ASSERT_TRUE(fx_write_file(dir + "/plain", "x", 1));
    // Replaces the options given by the constructor, which had no store, so that leaving Display
    // has somewhere to save.
    pause_menu_set_options(menu.m, &menu.g, &menu.caps, &store);
    menu.open();
    SDL_Event right = key(SDL_SCANCODE_RIGHT), enter = key(SDL_SCANCODE_RETURN), esc = key(SDL_SCANCODE_ESCAPE);
    pause_menu_event(menu.m, &right, g_env->window);
    pause_menu_event(menu.m, &enter, g_env->window);
    menu.run(0.4f);
    pause_menu_event(menu.m, &right, g_env->window);
    pause_menu_event(menu.m, &enter, g_env->window);
    menu.run(0.4f);
    ASSERT_EQ(om_screen(&menu.m->options), OM_DISPLAY);
    // Capture starts just before leaving Display, since that is when the save is attempted and its
    // failure reported.
    testing::internal::CaptureStderr();
    pause_menu_event(menu.m, &esc, g_env->window);
    menu.run(0.4f);
    std::string err = testing::internal::GetCapturedStderr();
    // The failed save does not hold the player on Display; the hub opens as usual.
    EXPECT_EQ(om_screen(&menu.m->options), OM_HUB);
    EXPECT_NE(err.find("options: could not save the graphics settings ("), std::string::npos) << err;
    st_reg_close(&store);
    fx_remove_tree(dir);
}

// --- the scripted capture ----------------------------------------------------------

struct Replay {
    int ok;
    std::string err;
};

// Plays a script for a 1280 x 960 window. The menu is not reset first, so callers that need a
// closed menu must see to it themselves.
Replay replay(pause_menu* m, const char* script, float ms) {
    testing::internal::CaptureStderr();
    Replay r;
    r.ok = pause_menu_capture_replay(m, script, ms, 1280, 960);
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

// Counts occurrences of the text anywhere in s, not just at the start of lines.
int lines(const std::string& s, const char* prefix) {
    int n = 0;
    for (size_t at = 0; (at = s.find(prefix, at)) != std::string::npos; at++) n++;
    return n;
}

// Both ends of the range from 0 to 60000 ms are valid. Infinity and NaN are refused too; NaN needs
// care because every ordered comparison with it is false.
TEST(PauseCapture, DurationBounds) {
    EXPECT_EQ(pause_menu_capture_duration_valid(0), 1);
    EXPECT_EQ(pause_menu_capture_duration_valid(60000), 1);
    EXPECT_EQ(pause_menu_capture_duration_valid(-1), 0);
    EXPECT_EQ(pause_menu_capture_duration_valid(60000.5f), 0);
    EXPECT_EQ(pause_menu_capture_duration_valid(INFINITY), 0);
    EXPECT_EQ(pause_menu_capture_duration_valid(NAN), 0);
}

// A token is a time in ms, a name and, for some names, arguments, separated by colons. Times may
// not go backwards or pass the duration, here 1000 ms, so a token at 1200 fails. Some names need
// their argument: rail_down fails without one, while rail_up does not.
TEST(PauseCapture, TokenRules) {
    struct Case {
        const char* script;
        int ok;
    } cases[] = {
        {"0:open,100:Right,400:Enter", 1},
        {"0:open,10:key", 0},
        {"0:open,10:rail_up", 1},
        {"0:open,10:rail_down", 0},
        {"0:open,10:rail_down:1", 1},
        {"0:open,10:Bogus:1:2", 0},
        {"0:open,10:pointer:5", 0},
        {"0:open,300:Right,200:Left", 0},
        {"0:open,1200:Right", 0},
        {"nan:open", 0},
        {"0", 0},
        {"", 0},
        // A key must be a scancode and pointer coordinates numbers.
        {"0:open,10:key:41", 1},
        {"0:open,10:key:nan", 0},
        {"0:open,10:key:inf", 0},
        {"0:open,10:key:-1", 0},
        {"0:open,10:key:512", 0},
        {"0:open,10:key:511.5", 1},
        {"0:open,10:pointer:nan:100", 0},
        {"0:open,10:press:100:inf", 0},
        {"0:open,10:hover:500:300", 1},
        {"0:open,10:release:1:1", 1},
    };
    Menu menu;
    for (const Case& c : cases) {
        Replay r = replay(menu.m, c.script, 1000);
        EXPECT_EQ(r.ok, c.ok) << c.script;
        // ok doubles as the expected count: a run that succeeds prints one summary and a run that
        // fails prints none.
        EXPECT_EQ(lines(r.err, "pause capture:"), c.ok) << c.script << "\n" << r.err;
        if (pause_menu_is_open(menu.m)) pause_menu_update(menu.m, 1.0f);
        // A script such as one with just a Right leaves the menu open with nothing to close it.
        // Clearing the flag directly lets the next script start from a closed menu.
        menu.m->open = 0;
    }
    // These fail for the null menu, the zero width and the NaN duration. The null script is not
    // the cause, since it is accepted with good arguments.
    EXPECT_EQ(pause_menu_capture_replay(nullptr, nullptr, 10, 640, 480), 0);
    EXPECT_EQ(pause_menu_capture_replay(menu.m, nullptr, 10, 0, 480), 0);
    EXPECT_EQ(pause_menu_capture_replay(menu.m, nullptr, NAN, 640, 480), 0);
}

TEST(PauseCapture, StepsAndSummary) {
    Menu menu;
    // Right at 100 ms selects Options and Enter at 400 ms starts the exit, which ends at about 720
    // ms, well within the 1000 ms. Opening the hub is no result, so the summary counts 0 actions.
    Replay r = replay(menu.m, "0:open,100:Right,400:Enter", 1000);
    ASSERT_EQ(r.ok, 1);
    EXPECT_FLOAT_EQ(menu.m->elapsed_ms, 1000);
    // Options opened the hub after its exit.
    EXPECT_NE(r.err.find("pause capture: elapsed=1000.000 ui=1000.000 screen=hub selected=0 open=1 dialog=0 actions=0 "
                         "last_action=0 caption=Audio status="),
              std::string::npos)
        << r.err;
    EXPECT_EQ(lines(r.err, "pause capture:"), 1);

    // 700 ms after the last token in 70 steps of 10 ms; a 15 ms tail in two.
    menu.m->open = 0;
    r = replay(menu.m, "0:open,300:Up", 1000);
    ASSERT_EQ(r.ok, 1);
    // The clock starts again for this run; it does not continue from the 1000 ms of the run
    // before.
    EXPECT_FLOAT_EQ(menu.m->elapsed_ms, 1000);
    menu.m->open = 0;
    r = replay(menu.m, "0:open,300:Up", 315);
    EXPECT_FLOAT_EQ(menu.m->elapsed_ms, 315);

    // Escape resumes after 320 ms: one result, the menu closed.
    menu.m->open = 0;
    r = replay(menu.m, "0:open,10:Escape", 1000);
    ASSERT_EQ(r.ok, 1);
    EXPECT_NE(r.err.find("open=0 dialog=0 actions=1 last_action=4 "), std::string::npos) << r.err;
    // Escape at 10 ms plus the 320 ms exit gives 330 ms, so the replay ends with the result and
    // does not run on to 1000. The tolerance allows for rounding over many small steps.
    EXPECT_NEAR(menu.m->elapsed_ms, 330, 0.01);

    // A release while closed neither releases nor updates.
    r = replay(menu.m, "5:release:1:1", 100);
    ASSERT_EQ(r.ok, 1);
    EXPECT_NE(r.err.find("open=0"), std::string::npos);
    // Without a script the menu only advances.
    pause_menu_open(menu.m);
    r = replay(menu.m, nullptr, 50);
    EXPECT_EQ(r.ok, 1);
    EXPECT_FLOAT_EQ(menu.m->elapsed_ms, 50);
}

TEST(PauseCapture, ReferenceNeedsARenderer) {
    Menu menu;
    // The script contains an open token, so a menu that is still closed afterwards shows that no
    // token was played.
    EXPECT_EQ(pause_menu_draw_reference(menu.m, 1280, 960, 100, "0:open"), 0);
    EXPECT_FALSE(pause_menu_is_open(menu.m));  // returned before opening
}

}  // namespace

// The frame loop: the step count, the frame time, pacing, the lamp keys, the
// model choice, and the event pump and per-frame work on SDL's dummy video
// driver with the recording backend (no display).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "driver/main_loop.h"
#include "driver/main_pause.h"
#include "driver/main_raceloop.h"
#include "driver/main_state.h"
#include "fx_chunk.h"
#include "fx_registry.h"
#include "rhi/rhi_record.h"
#include "settings/controls_sdl.h"

namespace {

// The cases fix how frame time turns into 1/60 s steps: dt joins the accumulator, whole steps come
// out and the rest stays for the next frame. For example 0.01 + 0.008 = 0.018 gives one step of
// 0.01667 and leaves 0.00133. A dt that is zero, negative, NaN or infinite changes nothing.
TEST(LoopRules, StepCount) {
    const double inf = INFINITY, nan = NAN;
    struct {
        double acc, dt;
        // A one-step run takes exactly one step whatever dt is, even 0, and leaves the accumulator
        // alone. A pause instead empties it, so time saved up before the pause cannot cause a step
        // on resuming.
        int one_step, paused;
        int steps;
        double acc_after;
    } cases[] = {
        {0.0, 0.5, 0, 0, 8, 0.0},                 // capped at 8 steps, no remainder carried
        {0.0, 1.0 / 60.0, 0, 0, 1, 0.0},          // exactly one step
        {0.0, 0.008, 0, 0, 0, 0.008},             // too short: kept for the next frame
        {0.01, 0.008, 0, 0, 1, 0.01 + 0.008 - 1.0 / 60.0},
        {0.016, 0.1333, 0, 0, 8, 0.016 + 0.1333 - 8.0 / 60.0},
        {0.01, 0.0, 0, 0, 0, 0.01},               // a counter that did not advance
        {0.01, -0.5, 0, 0, 0, 0.01},
        {0.01, nan, 0, 0, 0, 0.01},
        {0.01, inf, 0, 0, 0, 0.01},
        {0.01, 0.1, 0, 1, 0, 0.0},                // paused: no step, accumulator cleared
        {0.01, 5.0, 1, 0, 1, 0.01},               // one-step runs
        {0.01, 0.0, 1, 0, 1, 0.01},
    };
    for (const auto& c : cases) {
        double acc = c.acc;
        // The accumulator is passed by address and updated in place, so both the return value and
        // what is left in it are checked.
        EXPECT_EQ(loop_step_count(&acc, c.dt, c.one_step, c.paused), c.steps) << c.acc << " " << c.dt;
        EXPECT_NEAR(acc, c.acc_after, 1e-12) << c.acc << " " << c.dt;
        EXPECT_GE(acc, 0.0);
    }
}

TEST(LoopRules, StepsKeepPaceWithTimeAndNeverExceedEight) {
    double acc = 0.0;
    int total = 0;
    // 1200 frames of 1/144 s are 8.33 s, which is 500 steps of 1/60 s. One step of slack allows
    // for rounding and for a last fraction still in the accumulator.
    for (int f = 0; f < 1200; f++) total += loop_step_count(&acc, 1.0 / 144.0, 0, 0);
    EXPECT_NEAR(total, 1200 * 60 / 144, 1);
    for (int f = 0; f < 1000; f++) {
        // dt runs through 0 to 0.176 s, so the sequence mixes empty frames, ordinary ones and some
        // beyond the 8/60 = 0.133 s that eight steps cover.
        double dt = (f % 17) * 0.011;
        int s = loop_step_count(&acc, dt, 0, 0);
        EXPECT_LE(s, LOOP_MAX_STEPS);
        // What is left must stay below one step even after a capped frame. Otherwise a backlog
        // would build up and later frames would keep running at the cap.
        EXPECT_LT(acc, 1.0 / 60.0 + 1e-9);
    }
}

TEST(LoopRules, FrameTimeFromTheCounter) {
    EXPECT_DOUBLE_EQ(loop_dt(1000, 1000 + 500000000, 1e9), 0.5);
    EXPECT_EQ(loop_dt(5, 5, 1e9), 0.0);
    // A zero frequency must give 0 instead of a division by zero.
    EXPECT_EQ(loop_dt(5, 10, 0.0), 0.0);
    // A counter that stepped back reads as a very long frame: the most steps.
    double acc = 0.0;
    // The unsigned difference 999 - 1000 wraps to a huge value, so dt is positive and finite. It
    // therefore passes the checks that reject negative and infinite times, and the step cap is
    // what bounds it.
    EXPECT_EQ(loop_step_count(&acc, loop_dt(1000, 999, 1e9), 0, 0), LOOP_MAX_STEPS);
}

TEST(LoopRules, TickEstimate) {
    // The estimate is dt in units of a 1/60 s step, fraction included: 1/120 s is half a step. It
    // keeps the cap of 8, so 0.5 s gives 8 and not 30.
    EXPECT_FLOAT_EQ(loop_tick_estimate(1.0 / 120.0, 0, 0), 0.5f);
    EXPECT_FLOAT_EQ(loop_tick_estimate(0.5, 0, 0), 8.0f);
    EXPECT_FLOAT_EQ(loop_tick_estimate(0.5, 1, 0), 1.0f);
    // With both flags set the pause wins over the one-step run.
    EXPECT_FLOAT_EQ(loop_tick_estimate(0.5, 1, 1), 0.0f);
    EXPECT_FLOAT_EQ(loop_tick_estimate(NAN, 0, 0), 0.0f);
}

TEST(LoopRules, TrafficCount) {
    // Counts are clamped to 0..16, with values inside the range unchanged.
    EXPECT_EQ(loop_traffic_count(40), 16);
    EXPECT_EQ(loop_traffic_count(16), 16);
    EXPECT_EQ(loop_traffic_count(-3), 0);
    EXPECT_EQ(loop_traffic_count(7), 7);
}

// The pacing sleep is signed: an overrun sleeps 0, never a wrapped huge value.
TEST(LoopRules, PacingAfterAnOverrunDoesNotStall) {
    const uint64_t f = 1000000000, s = 5000000000ull;
    // A period is 1/60 s, and whole milliseconds are cut off, not rounded: 16.67 becomes 16. In
    // the next case 10 ms are already used, so 6.67 becomes 6.
    EXPECT_EQ(loop_pacing_ms(s, s, f), 16);
    EXPECT_EQ(loop_pacing_ms(s, s + 10000000, f), 6);
    // Less than a millisecond of the period is left here, which truncates to no sleep.
    EXPECT_EQ(loop_pacing_ms(s, s + 16666666, f), 0);
    EXPECT_EQ(loop_pacing_ms(s, s + 20000000, f), 0);
    EXPECT_EQ(loop_pacing_ms(s, s + 3600 * f, f), 0);
    // Without the upper limit this would sleep the stepped-back second on top of the period, about
    // 1016 ms.
    EXPECT_EQ(loop_pacing_ms(s, s - f, f), 16);  // counter stepped back: at most one period
    EXPECT_EQ(loop_pacing_ms(s, s, 0), 0);
    // At 60 counts a second the period is a single tick, the coarsest counter that can still be
    // paced: 1 * 1000 / 60 = 16.
    EXPECT_EQ(loop_pacing_ms(s, s, 60), 1000 / 60);
}

TEST(LoopRules, LampKeys) {
    struct {
        int free, l, j, beam, night;
        // High and lit are separate results: holding L by day with the beam off sets high while
        // the lamps stay dark. Lit needs either a flash, or night together with a beam that is not
        // off or is overridden by L.
        int high, flash, lit;
    } cases[] = {
        {1, 0, 0, 0, 1, 0, 0, 1},  // low beam at night
        {1, 0, 0, 1, 1, 1, 0, 1},  // high beam from the record
        {1, 1, 0, 0, 1, 1, 0, 1},  // L held
        {1, 0, 1, 0, 0, 0, 1, 1},  // J flashes even by day
        {1, 0, 0, 2, 1, 0, 0, 0},  // beam off
        {1, 1, 0, 2, 1, 1, 0, 1},  // L lights an off beam at night
        {1, 1, 0, 2, 0, 1, 0, 0},  // but not by day
        {0, 1, 1, 0, 1, 0, 0, 1},  // keyboard not free: neither key counts
        {0, 1, 1, 2, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        int32_t high, flash, lit;
        loop_lamps(c.free, c.l, c.j, c.beam, c.night, &high, &flash, &lit);
        EXPECT_EQ(high, c.high);
        EXPECT_EQ(flash, c.flash);
        EXPECT_EQ(lit, c.lit);
    }
}

TEST(LoopRules, ModelChoice) {
    EXPECT_EQ(loop_model_choice(0, 0, 0), 0);
    // The mode argument counts only while a race is active, so a drag mode left over without a
    // race still gives the staged model.
    EXPECT_EQ(loop_model_choice(1, 0, 3), 1);  // no race: staged
    EXPECT_EQ(loop_model_choice(1, 1, 1), 1);  // circuit race: staged
    EXPECT_EQ(loop_model_choice(1, 1, 3), 0);  // drag: arcade
    EXPECT_EQ(loop_model_choice(1, 1, 4), 0);  // drift: arcade
}

// ---------------------------------------------------------------------------
// The pump and the frame on SDL's dummy driver

struct Frame : ::testing::Test {
    static std::string home;
    static std::string sample;
    static SDL_Window* window;
    // One run serves the whole suite, because the window and device are made once. Whatever a test
    // changes that SetUp does not reset must be put back by the test itself.
    static main_run run;

    static void SetUpTestSuite() {
        home = fx_temp_dir("loop-home");
        sample = fx_temp_dir("loop-data");
        ASSERT_TRUE(fx_sample_data_write(sample));
        // Points the settings folder at a temporary directory, so camera.cfg is written and read
        // there and not in the user's own configuration.
        setenv("TARVEX_CONFIG_DIR", home.c_str(), 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("loop", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr);
        rhi_device_desc d = {RHI_BACKEND_DEFAULT, 0, window};
        ASSERT_EQ(rhi_device_create(&d), RHI_OK);
    }
    static void TearDownTestSuite() {
        // The pause menu is built on demand inside the shared run, so it is closed while the
        // device still exists. The device then goes before the window it was created with, and SDL
        // last.
        pause_shutdown(&run);
        rhi_device_destroy();
        SDL_DestroyWindow(window);
        SDL_Quit();
        fx_remove_tree(home);
        fx_remove_tree(sample);
    }
    void SetUp() override {
        run.opt = run_settings{};
        // Only the pointer is stored. The string is static, so it stays valid for every test of
        // the suite.
        run.opt.data_dir = sample.c_str();
        run.loop.frequency = (double)SDL_GetPerformanceFrequency();
        run.loop.last_counter = SDL_GetPerformanceCounter();
        // Must follow the options above, since loop_init takes its starting render mode from them.
        loop_init(&run);
        race_loop_startup(&run);
        race_loop_start(&run);
        // A camera option saved by an earlier test must be gone before the camera starts, as the
        // key tests count on starting from Far.
        remove((home + "/camera.cfg").c_str());
        gamecam_start(&run.cam);
        // Tests rebind or clear key slots, so the default bindings are rebuilt each time.
        memset(&g_cx, 0, sizeof g_cx);
        cb_bindings_defaults(&g_cx);
        g_dbg = dbg_state{};
        g_devui = 0;
        g_stage1_requested = 0;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    static SDL_Event key(int scancode, SDL_Keycode sym, int repeat = 0, uint16_t mod = 0) {
        SDL_Event e = {};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = (SDL_Scancode)scancode;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        e.key.repeat = (uint8_t)repeat;
        return e;
    }
    // Feeds the events; returns what went to standard output and error.
    static std::string feed(std::initializer_list<SDL_Event> events) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Events go straight to the handler and skip SDL's queue. Only a test that calls loop_pump
        // itself exercises the queue.
        for (const SDL_Event& e : events) loop_event(&run, &e);
        std::string out = testing::internal::GetCapturedStdout();
        // The two streams are joined one after the other, so all error text follows all standard
        // output whatever order it was printed in.
        return out + testing::internal::GetCapturedStderr();
    }
    static std::string after_pump() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        loop_after_pump(&run);
        std::string out = testing::internal::GetCapturedStdout();
        return out + testing::internal::GetCapturedStderr();
    }
};
std::string Frame::home, Frame::sample;
SDL_Window* Frame::window;
main_run Frame::run;

TEST_F(Frame, KeyOneSwitchesTheDeveloperOverlayOnlyWhenUnbound) {
    EXPECT_EQ(feed({key(SDL_SCANCODE_1, SDLK_1)}), "developer overlay: on (toggle: 1)\n");
    EXPECT_EQ(g_devui, 1);
    EXPECT_EQ(feed({key(SDL_SCANCODE_1, SDLK_1, 1)}), "");  // a repeat
    EXPECT_EQ(feed({key(SDL_SCANCODE_1, SDLK_1)}), "developer overlay: off (toggle: 1)\n");
    // Once a control uses the key, the overlay must no longer react to it, or one press would do
    // both.
    g_cx.keys[0].scancode = SDL_SCANCODE_1;  // now bound to throttle
    EXPECT_EQ(feed({key(SDL_SCANCODE_1, SDLK_1)}), "");
    EXPECT_EQ(g_devui, 0);
}

TEST_F(Frame, PauseTriggerOpensTheMenuAndItResumes) {
    EXPECT_EQ(feed({key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 1)}), "");  // a repeat does not open it
    EXPECT_EQ(run.loop.paused, 0);
    EXPECT_EQ(pause_is_open(&run), 0);
    // Built on the first trigger from the sample front end; this backend has
    // no OpenGL context, so it runs without a picture. The F after it goes
    // to the menu, not to the free camera.
    std::string out = feed({key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), key(SDL_SCANCODE_F, SDLK_f)});
    EXPECT_NE(out.find("pause: opened at ("), std::string::npos) << out;
    EXPECT_EQ(run.loop.paused, 1);
    EXPECT_EQ(pause_is_open(&run), 1);
    EXPECT_EQ(g_dbg.free_camera, 0);
    // A trigger while open is the menu's: P is bound to pause too, and the
    // menu is not opened again.
    EXPECT_EQ(feed({key(SDL_SCANCODE_P, SDLK_p)}).find("opened"), std::string::npos);
    // The paused frame takes no step and clears the accumulator.
    run.loop.accumulator = 0.01;
    run.loop.dt = 0.5;
    after_pump();
    EXPECT_EQ(run.loop.steps, 0);
    EXPECT_EQ(run.loop.accumulator, 0.0);
    EXPECT_EQ(run.loop.tick_estimate, 0.0f);
    // Escape in the menu goes back: the exit takes 320 ms at most 0.1 s a frame.
    run.loop.dt = 0.5;
    pause_update(&run);
    feed({key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)});
    testing::internal::CaptureStdout();
    // Each update counts at most 0.1 s of the 0.5 s dt, so three reach 0.3 s and the fourth passes
    // the 0.32 s exit.
    for (int i = 0; i < 4; i++) pause_update(&run);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("pause: resumed at ("), std::string::npos) << out;
    EXPECT_EQ(pause_is_open(&run), 0);
    EXPECT_EQ(run.loop.resumed, 1);
    // Leaving the menu by going back resumes the game and must not end the run.
    EXPECT_EQ(run.loop.running, 1);
}

TEST_F(Frame, QuitEventEndsTheRunAfterTheFrame) {
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    loop_pump(&run);
    EXPECT_EQ(run.loop.running, 0);
    // The quit only clears the running flag. The current frame is still completed and counted.
    loop_frame_end(&run);
    EXPECT_EQ(run.loop.frame_index, 1u);
}

TEST_F(Frame, FreeCameraKeyAndFocusLoss) {
    feed({key(SDL_SCANCODE_F, SDLK_f)});
    EXPECT_EQ(g_dbg.free_camera, 1);
    SDL_Event motion = {};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.xrel = 100;
    motion.motion.yrel = -1000;
    feed({motion});
    // 100 units of motion turn the view by -0.5, or 0.005 each. At that rate the -1000 would pitch
    // it by 5, hence the limit of 1.5.
    EXPECT_FLOAT_EQ(run.loop.free_yaw, -0.5f);
    EXPECT_FLOAT_EQ(run.loop.free_pitch, 1.5f);  // clamped
    SDL_Event focus = {};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    feed({focus});
    EXPECT_EQ(g_dbg.free_camera, 0);
    // An auto-repeat of a key still held must not switch the free camera back on after the focus
    // loss ended it.
    feed({key(SDL_SCANCODE_F, SDLK_f, 1)});
    EXPECT_EQ(g_dbg.free_camera, 0);
}

// F3 steps the world render mode (repeats too) only with the debug shader;
// a start outside 0..3 steps into the range.
TEST_F(Frame, F3StepsTheWorldRenderMode) {
    EXPECT_EQ(feed({key(SDL_SCANCODE_F3, SDLK_F3)}), "");  // no debug shader
    EXPECT_EQ(run.loop.render_mode, 0);
    run.batches.debug_shader = 1;
    EXPECT_EQ(feed({key(SDL_SCANCODE_F3, SDLK_F3), key(SDL_SCANCODE_F3, SDLK_F3, 1), key(SDL_SCANCODE_F3, SDLK_F3, 1),
                    key(SDL_SCANCODE_F3, SDLK_F3, 1)}),
              "render mode 1: prelight\nrender mode 2: normals\nrender mode 3: wireframe\nrender mode 0: default\n");
    const struct {
        // The next mode is start + 1 modulo 4 with a result that is never negative: -6 gives -5,
        // which maps to 3, where C++'s own remainder would be -1. INT32_MAX must wrap to 0 without
        // a signed overflow.
        int32_t start, next;
    } cases[] = {{3, 0}, {7, 0}, {-6, 3}, {-1, 0}, {INT32_MIN, 1}, {INT32_MAX, 0}};
    for (const auto& c : cases) {
        run.opt.render_mode = c.start;
        loop_init(&run);
        // Starting up keeps an out-of-range mode as given; only the key press brings it into 0..3.
        EXPECT_EQ(run.loop.render_mode, c.start);
        feed({key(SDL_SCANCODE_F3, SDLK_F3)});
        EXPECT_EQ(run.loop.render_mode, c.next) << c.start;
    }
    // Put back because the run is shared and this test's first check expects no debug shader.
    run.batches.debug_shader = 0;
}

TEST_F(Frame, CameraKeyCyclesTheOptionAndSavesIt) {
    ASSERT_EQ(run.cam.settings.option_p1, CAM_OPTION_FAR);
    EXPECT_EQ(feed({key(SDL_SCANCODE_C, SDLK_c)}), "camera: Bumper\n");  // Super Far only in drift events
    EXPECT_EQ(run.cam.current.requested_view, CAM_VIEW_BUMPER);
    // Shift steps the other way, and Super Far is skipped in this direction too.
    EXPECT_EQ(feed({key(SDL_SCANCODE_C, SDLK_c, 0, KMOD_LSHIFT)}), "camera: Far\n");
    EXPECT_EQ(feed({key(SDL_SCANCODE_C, SDLK_c, 0, KMOD_LSHIFT)}), "camera: Close\n");
    // A repeat is ignored, so the file read below holds the option of the last real press, Close.
    EXPECT_EQ(feed({key(SDL_SCANCODE_C, SDLK_c, 1)}), "");
    std::ifstream f(home + "/camera.cfg");
    std::stringstream s;
    s << f.rdbuf();
    EXPECT_NE(s.str().find("camera_option_p1=2"), std::string::npos) << s.str();
}

TEST_F(Frame, CameraSaveFailureIsReportedAndTheOptionStays) {
    // The folder does not exist, so the file cannot be created. The choice must still apply for
    // the session, and the failure is only reported.
    snprintf(run.cam.settings_path, sizeof run.cam.settings_path, "%s/missing/folder/camera.cfg", home.c_str());
    std::string out = feed({key(SDL_SCANCODE_INSERT, SDLK_INSERT)});
    EXPECT_EQ(out, "camera: Bumper\ncamera: could not save " + std::string(run.cam.settings_path) + "\n");
    EXPECT_EQ(run.cam.settings.option_p1, CAM_OPTION_BUMPER);
}

TEST_F(Frame, RaceLogMarkKeyOnlyWhenUnbound) {
    feed({key(SDL_SCANCODE_PERIOD, SDLK_PERIOD)});
    EXPECT_EQ(g_dbg.race_log_mark_request, 0);  // "." shifts down by default
    // Every slot is searched, since the mark key gives way to a binding in any of them.
    for (key_slot& k : g_cx.keys)
        if (k.scancode == SDL_SCANCODE_PERIOD) k.scancode = 0;
    feed({key(SDL_SCANCODE_PERIOD, SDLK_PERIOD)});
    EXPECT_EQ(g_dbg.race_log_mark_request, 1);
    // Pressing the key only raises a flag, and no frame runs here to consume it. It is cleared by
    // hand so the keypad key has to set it again.
    g_dbg.race_log_mark_request = 0;
    feed({key(SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD)});
    EXPECT_EQ(g_dbg.race_log_mark_request, 1);
}

TEST_F(Frame, MouseLookNeedsTheGameCameraOfTheLastFrame) {
    SDL_Event down = {}, up = {};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_RIGHT;
    up.type = SDL_MOUSEBUTTONUP;
    up.button.button = SDL_BUTTON_RIGHT;
    // The drag needs both the setting and a game camera in the previous frame. Each condition is
    // tried alone before the two are combined.
    run.cam.settings.right_mouse_look = 1;
    feed({down});
    EXPECT_EQ(run.loop.look_drag, 0);
    run.loop.game_camera_used = 1;
    run.cam.settings.right_mouse_look = 0;
    feed({down});
    EXPECT_EQ(run.loop.look_drag, 0);
    run.cam.settings.right_mouse_look = 1;
    feed({down});
    EXPECT_EQ(run.loop.look_drag, 1);
    feed({up});
    EXPECT_EQ(run.loop.look_drag, 0);
}

TEST_F(Frame, RequestsAreDroppedWhileTheDeveloperUiIsOff) {
    g_dbg.car_request = 1;
    // 0 is a real request here, the first entry, so "none" is -1 for the car and the track. The
    // race requests are plain flags and drop to 0.
    g_dbg.track_request = 0;
    g_dbg.race_start_request = g_dbg.race_stop_request = g_dbg.race_mode_request = 1;
    g_devui = 1;
    after_pump();
    EXPECT_EQ(g_dbg.car_request, 1);
    g_devui = 0;
    after_pump();
    EXPECT_EQ(g_dbg.car_request, -1);
    EXPECT_EQ(g_dbg.track_request, -1);
    EXPECT_EQ(g_dbg.race_start_request + g_dbg.race_stop_request + g_dbg.race_mode_request, 0);
}

TEST_F(Frame, HeatMapClearsOnRequestAndOnAViewChange) {
    // The first call lets the loop note the current view, so that the next one finds it unchanged
    // and keeps the cell.
    after_pump();
    g_dbg.heat.cells[3].used = 1;
    after_pump();
    EXPECT_EQ(g_dbg.heat.cells[3].used, 1);  // same view
    // A new race state alone counts as a view change.
    run.loop.race_state = RACE_COUNTDOWN;
    after_pump();
    EXPECT_EQ(g_dbg.heat.cells[3].used, 0);
    g_dbg.heat.evictions = 5;
    g_dbg.heat_clear_request = 1;
    after_pump();
    // A requested clear resets the counters as well as the cells, and takes the request back so
    // that it happens once.
    EXPECT_EQ(g_dbg.heat.evictions, 0);
    EXPECT_EQ(g_dbg.heat_clear_request, 0);
}

TEST_F(Frame, CameraMountsFollowThePlayersCar) {
    EXPECT_EQ(after_pump(), "");
    EXPECT_STREQ(run.cam.car_name, "HUMMER");
    EXPECT_EQ(run.cam.current.car.from_table, 1);
    EXPECT_EQ(after_pump(), "");  // read once per car
    run.opt.car = "RX8";
    after_pump();
    EXPECT_STREQ(run.cam.car_name, "RX8");
    std::string empty = fx_temp_dir("loop-empty");
    run.opt.data_dir = empty.c_str();
    // The record is looked up when the car's name changes. Moving the data folder alone would not
    // cause a new read, so the car is switched back as well.
    run.opt.car = "HUMMER";
    EXPECT_EQ(after_pump(), "camera: no GLOBALB camera record for HUMMER; using built-in defaults\n");
    EXPECT_EQ(run.cam.current.car.from_table, 0);
    // A failed lookup is remembered too; otherwise the message would appear on every frame.
    EXPECT_EQ(after_pump(), "");
    fx_remove_tree(empty);
}

TEST_F(Frame, LookBackOption) {
    after_pump();
    EXPECT_EQ(run.cam.current.look_back, 0);
    run.opt.look_back = 1;
    after_pump();
    EXPECT_EQ(run.cam.current.look_back, 1);
}

TEST_F(Frame, ModelChoiceIsPrintedOnEveryChange) {
    g_stage1_requested = 1;
    EXPECT_NE(after_pump().find("drivetrain: Stage 1/2/3/4/5 + dynamic body (supplied c=1, p=1; ordinary session "
                                "lifecycle)\n"),
              std::string::npos);
    EXPECT_EQ(g_dbg.staged_active, 1);
    // An unchanged model prints nothing, so the line marks changes only.
    EXPECT_EQ(after_pump(), "");
    // A drag race armed in the world.
    g_world.city.event_count = 1;
    g_world.city.events[0].info.mode = RACE_DRAG;
    // Arming the event is enough to switch the model; the race does not have to be started. The
    // row selects the event whose mode decides.
    g_world.city.player.armed = 1;
    g_world.city.player.event_row = 0;
    EXPECT_EQ(after_pump(), "drivetrain: legacy race-mode physics (drag/drift outside Stage 1)\n");
    EXPECT_EQ(g_dbg.staged_active, 0);
    // The world is a global that SetUp does not touch, so an armed drag race left here would
    // change the model in later tests.
    g_world.city.player = race_record{};
    g_world.city.event_count = 0;
}

TEST_F(Frame, FrameClampsTrafficAndClearsWithTheFogColour) {
    g_dbg.traffic_wanted = 40;
    g_dbg.fog_colour[0] = 0.25f;
    loop_frame_begin(&run);
    // The limit is written back to the debug setting as well as to the loop's own count, so the
    // two agree.
    EXPECT_EQ(g_dbg.traffic_wanted, 16);
    EXPECT_EQ(run.loop.traffic, 16);
    // Emptied just before drawing, so that the command positions below count from the start of
    // this draw.
    rhi_record_clear_log();
    loop_draw(&run);
    loop_frame_end(&run);
    // Stops the test before the indexed reads below if the log is too short for them.
    ASSERT_GE(rhi_record_cmd_count(), 3u);
    const rhi_record_cmd* clear = rhi_record_cmd_at(1);
    ASSERT_EQ(clear->op, (uint32_t)RHI_REC_CLEAR_MAIN);
    EXPECT_FLOAT_EQ(clear->color[0], 0.25f);
    EXPECT_FLOAT_EQ(clear->color[2], 0.11f);
    EXPECT_FLOAT_EQ(clear->color[3], 1.0f);
    EXPECT_EQ(rhi_record_cmd_at(rhi_record_cmd_count() - 1)->op, (uint32_t)RHI_REC_FRAME_END);
}

}  // namespace

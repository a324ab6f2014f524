// The player HUD in the program's own loop on llvmpipe: the whole start-up
// on the sample data, frames driven one by one with SDL events pushed into
// the queue, and the shutdown. A left click on the minimap routes to the
// point and the GPS arrow and distance appear; an event race counts down,
// says "GO!" and runs its clock.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "driver/main_capture_run.h"
#include "driver/main_debug.h"
#include "driver/main_loop.h"
#include "driver/main_startup.h"
#include "driver/main_state.h"
#include "driver/main_step.h"
#include "fx_registry.h"
#include "main_inproc.h"
#include "hud/hud.h"
#include "hud/hud_race.h"
#include "render/render.h"
#include "rhi_test_env.h"

namespace {

struct HudLoop : ::testing::Test {
    static std::string data;
    static main_run run;
    main_inproc program;
    std::string out;

    static void SetUpTestSuite() {
        data = fx_temp_dir("hud-loop-data");
        ASSERT_TRUE(fx_sample_data_write(data));
    }
    static void TearDownTestSuite() { fx_remove_tree(data); }

    void start(const std::vector<std::string>& options) {
        std::vector<std::string> words = {"--path", data, "--resolution", "640x480"};
        words.insert(words.end(), options.begin(), options.end());
        testing::internal::CaptureStdout();
        int st = main_inproc_start(&run, &program, words);
        out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(st, MAIN_NEXT) << out;
        rhi_test_pin_driver_libraries();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        if (run.sdl_started) main_shutdown(&run);
    }

    // One frame of the loop with the events pushed before its pump; rgb
    // (optional) gets the frame as drawn, bottom row first. Returns what it
    // printed.
    std::string frame(const std::vector<SDL_Event>& events = {}, std::vector<uint8_t>* rgb = nullptr) {
        testing::internal::CaptureStdout();
        loop_frame_begin(&run);
        for (SDL_Event e : events) SDL_PushEvent(&e);
        loop_pump(&run);
        loop_after_pump(&run);
        sim_frame(&run);
        loop_draw(&run);
        if (rgb) {
            rgb->assign((size_t)run.drawing.frame_width * run.drawing.frame_height * 3, 0);
            EXPECT_EQ(render_read_rgb(run.drawing.frame_width, run.drawing.frame_height, rgb->data()), 1);
        }
        capture_frame_end(&run);
        loop_frame_end(&run);
        return testing::internal::GetCapturedStdout();
    }

    // Pixels near a colour (each channel within tol).
    static int count_near(const std::vector<uint8_t>& rgb, int r, int g, int b, int tol) {
        int n = 0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            n += std::abs(rgb[i] - r) <= tol && std::abs(rgb[i + 1] - g) <= tol && std::abs(rgb[i + 2] - b) <= tol;
        return n;
    }
};
std::string HudLoop::data;
main_run HudLoop::run;

// The window pixel whose minimap point lies farthest from the player, found
// through the HUD's own pick of the last drawn frame.
bool farthest_map_pixel(const main_run& run, int* px, int* py) {
    int w = 0, h = 0;
    SDL_GetWindowSize(run.window, &w, &h);
    const float* p = run.loop.player_position;
    double best = -1;
    for (int y = 0; y < h; y += 4)
        for (int x = 0; x < w; x += 4) {
            float wx, wy;
            if (!hud_pick(run.hud.hud, 2.0f * x / w - 1, 1 - 2.0f * y / h, &wx, &wy)) continue;
            double d = std::hypot(wx - p[0], wy - p[1]);
            if (d > best) best = d, *px = x, *py = y;
        }
    return best > 60;
}

TEST_F(HudLoop, MinimapClickRoutesAndTheGuidanceShows) {
    ASSERT_NO_FATAL_FAILURE(start({"--hud"}));
    EXPECT_NE(out.find("player HUD: on, all art loaded, fit wide\n"), std::string::npos) << out;
    ASSERT_NE(run.hud.hud, nullptr);
    std::vector<uint8_t> before, after;
    for (int i = 0; i < 3; i++) frame();
    EXPECT_EQ(frame({}, &before).find("GPS route"), std::string::npos);
    EXPECT_EQ(run.hud.input.gps_on, 0);
    EXPECT_NE(run.hud.hud->features_drawn & HUD_FEATURE_NEEDLE, 0u);
    EXPECT_NE(run.hud.hud->features_drawn & HUD_FEATURE_MAP, 0u);

    int px = 0, py = 0;
    ASSERT_TRUE(farthest_map_pixel(run, &px, &py));
    SDL_Event click = {};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.state = SDL_PRESSED;
    click.button.windowID = SDL_GetWindowID(run.window);
    click.button.x = px;
    click.button.y = py;
    std::string printed = frame({click});
    // The frame that takes the click also serves the route request.
    size_t picked = printed.find("HUD: destination picked at (");
    EXPECT_NE(picked, std::string::npos) << printed;
    EXPECT_NE(printed.find("GPS route: ", picked), std::string::npos) << printed;
    EXPECT_EQ(g_dbg.gps_request, 0);
    frame({}, &after);
    EXPECT_GT(g_dbg.gps_route_nodes, 1);
    EXPECT_EQ(run.hud.input.gps_on, 1);
    EXPECT_GT(run.hud.input.gps_distance_m, 25.0f);

    // The arrow in its tint and the distance under it, neither there before.
    const int arrow_before = count_near(before, 74, 154, 248, 24), arrow_after = count_near(after, 74, 154, 248, 24);
    const int label_before = count_near(before, 140, 204, 255, 24), label_after = count_near(after, 140, 204, 255, 24);
    EXPECT_GT(arrow_after, arrow_before + 20) << arrow_before << " " << arrow_after;
    EXPECT_GT(label_after, label_before + 10) << label_before << " " << label_after;

    // "g" drops the route.
    SDL_Event g = {};
    g.type = SDL_KEYDOWN;
    g.key.state = SDL_PRESSED;
    g.key.windowID = click.button.windowID;
    g.key.keysym.sym = SDLK_g;
    g.key.keysym.scancode = SDL_SCANCODE_G;
    printed = frame({g});
    EXPECT_NE(printed.find("HUD: destination cleared\n"), std::string::npos) << printed;
    EXPECT_EQ(g_dbg.gps_route_nodes, 0);
    EXPECT_EQ(run.hud.input.gps_on, 0);
}

TEST_F(HudLoop, EventRaceCountsDownSaysGoAndRunsItsClock) {
    ASSERT_NO_FATAL_FAILURE(start({"--event", "4000", "--hud"}));
    ASSERT_NE(run.hud.hud, nullptr);
    std::set<std::string> status;
    std::string last_time;
    int racing_frames = 0;
    double clock_before_go = 0;
    for (int i = 0; i < 2000 && racing_frames < 120; i++) {
        frame();
        char text[HUD_RACE_TEXT];
        if (hud_race_text(&run.hud.input, RACE_TEXT_STATUS, text)) status.insert(text);
        if (hud_race_text(&run.hud.input, RACE_TEXT_TIME, text)) last_time = text;
        if (run.race.flow.state == 1) racing_frames++;
        else if (run.hud.input.race_time > clock_before_go) clock_before_go = run.hud.input.race_time;
    }
    EXPECT_EQ(clock_before_go, 0.0);  // the clock waits for the start
    EXPECT_EQ(run.hud.input.race_active, 1);
    EXPECT_EQ(run.hud.input.race_info_valid, 1);
    // The field is the player and the placed opponents, not the race's traffic.
    ASSERT_GT(run.race.flow.opponents, 0);
    EXPECT_EQ(run.hud.input.racers, run.race.flow.opponents + 1);
    EXPECT_EQ(run.hud.input.opponent_count, run.race.flow.opponents);
    EXPECT_EQ(g_dbg.race_field, run.race.flow.opponents + 1);
    for (const char* s : {"3", "2", "1", "GO!"}) EXPECT_EQ(status.count(s), 1u) << s;
    ASSERT_EQ(last_time.size(), 8u) << last_time;
    EXPECT_NE(last_time, "00:00.00");
    EXPECT_GT(run.hud.clock.elapsed, 0.5);
    EXPECT_NE(run.hud.hud->features_drawn & HUD_FEATURE_TEXT, 0u);
}

// --hud-dest routes on the frame after the HUD first exists; the first
// district prints no transition, a move into another one does, and leaving
// every district shows "-".
TEST_F(HudLoop, DestinationOptionAndDistrictTransitions) {
    ASSERT_NO_FATAL_FAILURE(start({"--hud", "--hud-dest", "900,200"}));
    std::string first = frame();
    EXPECT_EQ(first.find("GPS route: "), std::string::npos) << first;
    EXPECT_EQ(first.find("Transition: "), std::string::npos) << first;
    EXPECT_EQ(g_dbg.gps_request, 1);
    std::string second = frame();
    EXPECT_NE(second.find("GPS route: "), std::string::npos) << second;
    EXPECT_GT(g_dbg.gps_route_nodes, 1);
    EXPECT_EQ(run.hud.input.gps_on, 1);
    EXPECT_STREQ(g_dbg.district_name, "SH");

    float* p = run.loop.player_position;
    p[0] = 870, p[1] = 244;
    std::string moved = frame();
    EXPECT_NE(moved.find("Transition: SH -> CS   at ("), std::string::npos) << moved;
    EXPECT_STREQ(g_dbg.district_name, "CS");
    p[0] = 5000, p[1] = 5000;
    std::string away = frame();
    EXPECT_NE(away.find("Transition: CS -> -   at ("), std::string::npos) << away;
    EXPECT_STREQ(g_dbg.district_name, "-");
    EXPECT_EQ(frame().find("Transition: "), std::string::npos);
}

}  // namespace

// The player car inside the program on OpenGL (llvmpipe under Xvfb): the
// start-up steps on the sample data, then a capture run of the real frame
// loop in which the K key changes the kit, F6 the rim style and a car
// request switches the car; the frame is captured at the end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/main_capture_run.h"
#include "driver/main_car.h"
#include "driver/main_loop.h"
#include "driver/main_rims.h"
#include "driver/main_staging.h"
#include "driver/main_state.h"
#include "driver/main_switch.h"
#include "driver/main_vinyls.h"
#include "fx_chunk.h"
#include "fx_registry.h"
#include "rhi_test_env.h"
#include "settings/controls_sdl.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

SDL_Event key(SDL_Keycode sym, SDL_Scancode code) {
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = code;
    return e;
}

TEST(Staging, KitRimAndCarChangeInACaptureRun) {
    std::string data = fx_temp_dir("staging-data"), home = fx_temp_dir("staging-home");
    ASSERT_TRUE(fx_sample_data_write(data));
    setenv("TARVEX_CONFIG_DIR", home.c_str(), 1);
    std::string png = home + "/switch.png";
    std::vector<std::string> words = {"tarvex", "--path", data, "--shot", png, "--frames", "4", "--vinyl", "flames"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    static main_run run;
    run = main_run{};
    g_dbg = dbg_state{};
    ASSERT_EQ(opt_parse((int)argv.size(), argv.data(), &run.opt, &g_dbg), OPT_CONTINUE);
    ASSERT_EQ(opt_check(&run.opt), OPT_CONTINUE);
    memset(&g_cx, 0, sizeof g_cx);
    cb_bindings_defaults(&g_cx);
    for (key_slot& k : g_cx.keys)
        if (k.scancode == SDL_SCANCODE_K) k.scancode = 0;  // K free for the kits

    testing::internal::CaptureStdout();
    ASSERT_EQ(car_startup(&run), MAIN_NEXT);
    ASSERT_EQ(car_startup_rims(&run), MAIN_NEXT);
    ASSERT_EQ(car_startup_pose(&run), MAIN_NEXT);
    std::string start = testing::internal::GetCapturedStdout();
    EXPECT_NE(start.find("car kits: KIT00 KIT01 KIT02\n"), std::string::npos) << start;
    EXPECT_NE(start.find("vinyl: RED FLAMES over the paint\n"), std::string::npos) << start;
    EXPECT_NE(start.find("rims: RKPZ style 1, 3 mesh(es)\n"), std::string::npos) << start;
    EXPECT_NE(start.find("stance HUMMER "), std::string::npos) << start;
    int bound = g_car.tex.count;
    EXPECT_GT(bound, 0);
    EXPECT_NE(g_car_vinyl_tex, 0u);

    static const char cars[3][64] = {"HUMMER", "RX8", "SEDAN"};
    g_dbg.car_names = cars;
    g_dbg.car_count = 3;
    g_devui = 1;  // car requests come from the developer UI
    g_switch = {-1, 0, 0};
    run.loop.frequency = (double)SDL_GetPerformanceFrequency();
    run.loop.last_counter = SDL_GetPerformanceCounter();
    gamecam_start(&run.cam);
    loop_init(&run);
    capture_start(&run);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event k = key(SDLK_k, SDL_SCANCODE_K), f6 = key(SDLK_F6, SDL_SCANCODE_F6);
    SDL_PushEvent(&k);
    SDL_PushEvent(&f6);
    g_dbg.car_request = 2;  // taken at the end of the first frame, served in the second
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    loop_run(&run);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    size_t kit = out.find("body kit: KIT01 preset installed.\n");
    size_t rims = out.find("rims -> RKPZ style 2 (3 mesh(es))\n");
    size_t sw = out.find("car switched in process: SEDAN (position and world preserved)\n");
    EXPECT_NE(kit, std::string::npos) << out << err;
    EXPECT_NE(rims, std::string::npos) << out;
    EXPECT_NE(sw, std::string::npos) << out;
    EXPECT_LT(kit, sw);
    EXPECT_NE(out.find("wrote " + png), std::string::npos) << out;
    EXPECT_STREQ(g_car.name, "SEDAN");
    EXPECT_EQ(g_car.shared_pack, 1);  // its own pack is empty
    EXPECT_GT(g_car.tex.count, 0);
    EXPECT_EQ(g_car.parts.kit, 0);
    EXPECT_EQ(g_car_vinyl_tex, 0u);
    EXPECT_EQ(g_rims.style, 2);
    FILE* f = fopen(png.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char sig[8] = {};
    EXPECT_EQ(fread(sig, 1, 8, f), 8u);
    fclose(f);
    EXPECT_EQ(sig[1], 'P');

    car_shutdown(&run);
    clear_car_vinyl();
    g_dbg.car_names = nullptr;
    g_dbg.car_count = 0;
    g_devui = 0;
    fx_remove_tree(data);
    fx_remove_tree(home);
}

}  // namespace

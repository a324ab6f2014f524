// The built-in screens drawn on a real device and read back, shared by the
// suites of both rendering backends: a 640x360 target shows the screens in
// a 480x360 viewport at x 80, text blocks in their colours, the backdrop
// blended over the clear colour, and nothing outside the viewport.
//
// The including suite defines frontend_gpu_after_case(); with
// FRONTEND_GPU_DUMP set, every frame is written there for the comparison of
// the two backends' pictures.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "hud/frontend.h"
#include "hud/frontend_draw.h"
#include "rhi/rhi.h"
#include "rhi_test_env.h"

void frontend_gpu_after_case();

namespace frontend_gpu {

constexpr int W = 640, H = 360, VX = 80, VW = 480;

// The device on a wider-than-4:3 window, so the letterbox shows.
struct Env : RhiDeviceEnv {
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_EQ(rhi_prepare_window(RHI_BACKEND_DEFAULT), RHI_OK);
        rhi_test_window() =
            SDL_CreateWindow("frontend", 0, 0, W, H, SDL_WINDOW_HIDDEN | rhi_window_flags(RHI_BACKEND_DEFAULT));
        ASSERT_NE(rhi_test_window(), nullptr) << SDL_GetError();
        rhi_device_desc d = {RHI_BACKEND_DEFAULT, 0, rhi_test_window()};
        ASSERT_EQ(rhi_device_create(&d), RHI_OK);
        rhi_test_pin_driver_libraries();
    }
};

const float CLEAR[4] = {0.2f, 0.1f, 0.3f, 1.0f};

inline int chan(float v) { return (int)std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f); }

struct frame {
    std::vector<uint8_t> px = std::vector<uint8_t>(W * H * 4);
    const uint8_t* at(int x, int y) const { return &px[((size_t)y * W + x) * 4]; }
};

inline frame draw(const fe_state* s, const char* name) {
    frame f;
    fed_renderer* r = fed_init();
    EXPECT_NE(r, nullptr);
    EXPECT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    rhi_cmd_set_viewport(0, 0, W, H);
    EXPECT_EQ(rhi_cmd_clear_main(CLEAR, 1.0f), RHI_OK);
    fed_draw(r, s, W, H);
    EXPECT_EQ(rhi_read_pixels(0, 0, W, H, 2, f.px.data(), 0), RHI_OK);
    EXPECT_EQ(rhi_frame_end(), RHI_OK);
    fed_free(r);
    rhi_test_dump_frame("FRONTEND_GPU_DUMP", name, f.px);
    return f;
}

// The read-back pixel (top row first) under a point in the screens' device
// coordinates.
inline void pixel_of(float nx, float ny, int* x, int* y) {
    *x = VX + (int)floorf((nx + 1.0f) * 0.5f * VW);
    *y = H - 1 - (int)floorf((ny + 1.0f) * 0.5f * H);
}

// The centre of the block at row r, column j of character k of a text.
inline void block_centre(float x, float y, float cw, float ch, int k, int r, int j, int* px, int* py) {
    float bx = x + 4 * cw * k + j * cw + (4 - r) * 0.18f * cw + 0.425f * cw;
    float by = y - r * ch + 0.425f * ch;
    pixel_of(bx, by, px, py);
}

inline void expect_rgb(const frame& f, int x, int y, int r, int g, int b, int tol, const char* what) {
    const uint8_t* p = f.at(x, y);
    EXPECT_NEAR(p[0], r, tol) << what << " at " << x << "," << y;
    EXPECT_NEAR(p[1], g, tol) << what << " at " << x << "," << y;
    EXPECT_NEAR(p[2], b, tol) << what << " at " << x << "," << y;
}

// Colour c blended with alpha a over what lies beneath.
inline int over(float c, float a, float under) { return chan(c * a + under * (1 - a)); }

inline void expect_letterbox(const frame& f) {
    for (int y : {0, H / 2, H - 1})
        for (int x : {0, VX - 1, VX + VW, W - 1})
            expect_rgb(f, x, y, chan(CLEAR[0]), chan(CLEAR[1]), chan(CLEAR[2]), 1, "outside the 4:3 viewport");
}

TEST(FrontendGpu, TitleScreen) {
    {
        fe_state s;
        fe_init(&s);
        frame f = draw(&s, "title");
        expect_letterbox(f);
        // The backdrop over the clear colour, low on the screen where nothing else lies.
        int x, y;
        pixel_of(0.6f, -0.95f, &x, &y);
        expect_rgb(f, x, y, over(0.02f, 0.45f, CLEAR[0]), over(0.04f, 0.45f, CLEAR[1]), over(0.02f, 0.45f, CLEAR[2]),
                   1, "backdrop");
        // "KILNZONE 9" is opaque: its blocks show their colour; "K" row 0 has the
        // left and right columns, not the middle.
        block_centre(-0.83f, 0.64f, 0.024f, 0.0352f, 0, 0, 0, &x, &y);
        expect_rgb(f, x, y, chan(0.78f), chan(0.95f), chan(0.6f), 1, "K, top-left block");
        block_centre(-0.83f, 0.64f, 0.024f, 0.0352f, 0, 0, 2, &x, &y);
        expect_rgb(f, x, y, chan(0.78f), chan(0.95f), chan(0.6f), 1, "K, top-right block");
        block_centre(-0.83f, 0.64f, 0.024f, 0.0352f, 0, 0, 1, &x, &y);
        EXPECT_LT(f.at(x, y)[1], 100) << "K has no top-middle block";
        // The digit "9" (character 9), bottom row: all three blocks.
        block_centre(-0.83f, 0.64f, 0.024f, 0.0352f, 9, 4, 1, &x, &y);
        expect_rgb(f, x, y, chan(0.78f), chan(0.95f), chan(0.6f), 1, "9, bottom-middle block");
    }
    frontend_gpu_after_case();
}

TEST(FrontendGpu, MenuScreens) {
    {
        fe_state s;
        fe_init(&s);
        s.screen = FE_SCREEN_MENU;
        const fe_menu_entry e[3] = {{"RACE", 1, 1}, {"GARAGE", 2, 0}, {"QUIT", FE_ACTION_QUIT, 1}};
        fe_set_entries(&s, e, 3);
        frame f = draw(&s, "menu");
        expect_letterbox(f);
        int x, y;
        // The selected label is opaque.
        block_centre(-0.79f, 0.38f, 0.022f, 0.032f, 0, 0, 0, &x, &y);
        expect_rgb(f, x, y, chan(0.88f), chan(1.0f), chan(0.78f), 1, "R of the selected entry");
        // The highlight's bar at the entry's left edge.
        pixel_of(-0.83f + 0.006f, 0.38f - 0.07f, &x, &y);
        EXPECT_GT(f.at(x, y)[1], 200) << "highlight bar";
        // The disabled label is dimmer than the enabled unselected one.
        int dx, dy, ex, ey;
        block_centre(-0.79f, 0.38f - 0.18f, 0.022f, 0.032f, 0, 0, 0, &dx, &dy);
        block_centre(-0.79f, 0.38f - 0.36f, 0.022f, 0.032f, 0, 0, 0, &ex, &ey);
        EXPECT_LT(f.at(dx, dy)[1] + 40, f.at(ex, ey)[1]) << "disabled against enabled";

        fe_pause_init(&s);
        f = draw(&s, "pause");
        expect_letterbox(f);
        block_centre(-0.79f, 0.38f, 0.022f, 0.032f, 0, 0, 0, &x, &y);
        expect_rgb(f, x, y, chan(0.88f), chan(1.0f), chan(0.78f), 1, "R of Resume");
    }
    frontend_gpu_after_case();
}

TEST(FrontendGpu, QuitConfirmation) {
    {
        fe_state s;
        fe_init(&s);
        s.screen = FE_SCREEN_QUIT;
        for (int choice : {FE_QUIT_NO, FE_QUIT_YES}) {
            s.quit_choice = choice;
            frame f = draw(&s, choice ? "quit_yes" : "quit_no");
            expect_letterbox(f);
            int nx, ny, yx, yy;
            block_centre(-0.088f, 0.02f, 0.022f, 0.032f, 0, 0, 0, &nx, &ny);   // N, top-left
            block_centre(-0.132f, -0.14f, 0.022f, 0.032f, 0, 0, 0, &yx, &yy);  // Y, top-left
            if (choice == FE_QUIT_YES) {
                expect_rgb(f, yx, yy, chan(1.0f), chan(0.45f), chan(0.25f), 1, "chosen YES");
                EXPECT_LT(f.at(nx, ny)[1], 200) << "NO not chosen";
            } else {
                expect_rgb(f, nx, ny, chan(0.5f), chan(1.0f), chan(0.3f), 1, "chosen NO");
                EXPECT_LT(f.at(yx, yy)[0], 200) << "YES not chosen";
            }
            // The two rules across the panel are bright green over the panel.
            int rx, ry;
            pixel_of(0.0f, 0.295f, &rx, &ry);
            EXPECT_GT(f.at(rx, ry)[1], 150) << "upper rule";
        }
    }
    frontend_gpu_after_case();
}

}  // namespace frontend_gpu

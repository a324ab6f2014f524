// Whole package HUD frames on a real device, shared by the suites of both
// rendering backends: the dial clip's discard (NOS level up to its angle,
// the redline from its angle), the minimap cut by its mask and the route's
// lines over it. Both backends are held to the one probe table below, so
// the same frame agrees on both.
//
// The including suite opens the device, defines hud_gpu_after_case() and
// includes hud_gpu_cases.h first.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hud_draw_scene.h"
#include "rhi_test_env.h"

namespace hud_draw_gpu_cases {

using namespace hud_scene;

struct gpu_scene {
    std::string root;
    hud_state* h = nullptr;
    explicit gpu_scene(const options& o, const char* tag) : root(folder(o, tag)) {
        rhi_capture_stderr([&] { h = hud_init(root.c_str()); });
    }
    ~gpu_scene() { hud_free(&h); }
    int object(const char* name) const { return hud_first_with_hash(&h->package, ha_hash(name)); }
    void hide(int object) {
        if (object >= 0) h->package.objects[object].has_placement = 0;
    }
    void fill_screen(int object) {
        hud_package_object* o = &h->package.objects[object];
        o->position[0] = o->position[1] = 0;
        o->size[0] = 640;
        o->size[1] = 480;
    }
};

// One frame over a blue clear, read back as RGBA rows from the top.
inline std::vector<uint8_t> hud_frame_pixels(hud_state* h, const hud_frame_input& in) {
    std::vector<uint8_t> px((size_t)RHI_TEST_W * RHI_TEST_H * 4);
    EXPECT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    const float clear[4] = {0, 0, 1, 1};
    EXPECT_EQ(rhi_cmd_clear_main(clear, 1.0f), RHI_OK);
    rhi_cmd_set_viewport(0, 0, RHI_TEST_W, RHI_TEST_H);
    rhi_capture_stderr([&] { hud_draw(h, nullptr, nullptr, &in, RHI_TEST_W, RHI_TEST_H); });
    EXPECT_EQ(rhi_read_pixels(0, 0, RHI_TEST_W, RHI_TEST_H, RHI_FORMAT_RGBA8, px.data(), 0), RHI_OK);
    EXPECT_EQ(rhi_frame_end(), RHI_OK);
    return px;
}

inline const uint8_t* pixel(const std::vector<uint8_t>& px, int x, int y) {
    return &px[((size_t)y * RHI_TEST_W + x) * 4];
}

// What a probe expects: the clear colour, the art (flat red, no blue), or
// the route's colour.
enum probe_kind { CLEAR, ART, ROUTE };

struct probe {
    int x, y;
    int kind;
};

inline void expect_probes(const std::vector<uint8_t>& px, const std::vector<probe>& probes) {
    for (const probe& p : probes) {
        const uint8_t* c = pixel(px, p.x, p.y);
        SCOPED_TRACE(testing::Message() << "pixel (" << p.x << ", " << p.y << ") = " << (int)c[0] << ", "
                                        << (int)c[1] << ", " << (int)c[2]);
        switch (p.kind) {
            case CLEAR:
                EXPECT_EQ(c[0], 0);
                EXPECT_EQ(c[1], 0);
                EXPECT_EQ(c[2], 255);
                break;
            case ART:
                EXPECT_GT(c[0], 10);
                EXPECT_EQ(c[1], 0);
                EXPECT_EQ(c[2], 0);
                break;
            case ROUTE:
                EXPECT_NEAR(c[0], 51, 3);
                EXPECT_NEAR(c[1], 204, 3);
                EXPECT_EQ(c[2], 255);
                break;
        }
    }
}

// A gauge scene whose redline and NOS level images cover the screen, the
// needle's pivot at its centre; the other gauge parts are hidden.
inline options gauge_options() {
    options o;
    o.map = o.race = o.bank = o.widget = o.glow = o.font = false;
    return o;
}

inline void gauge_setup(gpu_scene* s) {
    hud_package_object* tach = &s->h->package.objects[s->h->tach_group];
    tach->position[0] = tach->position[1] = 0;
    for (const char* n : {"Dial", "Lines", "3rdPersonSpeed", "3rdPersonGear"}) s->hide(s->object(n));
    s->hide(s->h->units_text);
    s->hide(s->h->shift_icon);
    s->fill_screen(s->object("Redline"));
    s->fill_screen(s->h->nos_alpha);
    s->h->settings.show_inferred_redline = 1;
    s->h->settings.show_nos_level = 1;
}

// Redline 7000 of 8500: kept from 193.5 degrees, the right half. NOS level
// at half of 91..239 degrees: kept up to 165, the left half.
TEST(HudDrawGpu, DialClipDiscardsOnEitherSideOfTheAngle) {
    {
        gpu_scene s(gauge_options(), "hud_gpu_dial");
        ASSERT_EQ(s.h->layout_loaded, 1) << hud_missing(s.h);
        gauge_setup(&s);
        hud_frame_input redline = free_roam_input();
        redline.show_bank = 0;
        s.hide(s.h->nos_alpha);
        s.hide(s.h->nos_backing);
        std::vector<uint8_t> px = hud_frame_pixels(s.h, redline);
        expect_probes(px, {{56, 24, ART}, {40, 40, ART}, {8, 24, CLEAR}, {20, 8, CLEAR}, {20, 40, CLEAR}});

        s.h->package.objects[s.h->nos_alpha].has_placement = 1;
        s.hide(s.object("Redline"));
        hud_frame_input nos = redline;
        nos.nos_fitted = 1;
        nos.nos_level_set = 1;
        nos.nos_level = 0.5f;
        px = hud_frame_pixels(s.h, nos);
        expect_probes(px, {{8, 24, ART}, {20, 40, ART}, {20, 8, ART}, {56, 24, CLEAR}, {44, 40, CLEAR}});
    }
    hud_gpu_after_case();
}

// The map covers the screen; its mask is transparent on the left half. The
// route runs across the middle from 200 world units west of the car to 200
// east: drawn over the right half only.
TEST(HudDrawGpu, MaskCutsTheMapAndTheRoute) {
    {
        options o;
        o.gauges = o.bank = o.widget = o.glow = o.font = false;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) o.mask_pixels.push_back(x < 4 ? 0 : 255);
        gpu_scene s(o, "hud_gpu_map");
        ASSERT_EQ(load_layout(s.h, HUD_LAYOUT_SINGLE), 1) << hud_missing(s.h);
        s.fill_screen(s.h->map);
        s.fill_screen(s.h->map_mask);
        for (const char* n : {"North", "PLAYERCARINDICATOR_1", "RingPart", "Corner", "BoxTime"})
            s.hide(s.object(n));
        hud_frame_input in = race_input();
        std::vector<uint8_t> px = hud_frame_pixels(s.h, in);
        expect_probes(px, {{8, 8, CLEAR}, {20, 40, CLEAR}, {44, 8, ART}, {56, 40, ART}, {56, 24, ART}});

        const float route[2][2] = {{in.car_x - 200, in.car_y}, {in.car_x + 200, in.car_y}};
        in.route = route;
        in.route_count = 2;
        px = hud_frame_pixels(s.h, in);
        // The line lies on the boundary of rows 23 and 24, two pixels wide.
        for (int x : {44, 52}) {
            SCOPED_TRACE(x);
            expect_probes(px, {{x, 23, ROUTE}, {x, 24, ROUTE}, {x, 20, ART}});
        }
        expect_probes(px, {{16, 23, CLEAR}, {16, 24, CLEAR}, {62, 24, ART}});
    }
    hud_gpu_after_case();
}

}  // namespace hud_draw_gpu_cases

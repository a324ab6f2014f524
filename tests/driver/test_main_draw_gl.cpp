// The frame's drawing on llvmpipe with the sample city, the player's car and
// 24 AI cars: frames at night, by day and in the rain, read back and
// compared. A frame is never one flat colour; daylight changes the lamps
// but leaves the sky; rain changes only the pixels inside its drops; the
// player's wheels stand solid in their arches.
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <set>
#include <vector>

#include "driver/main_decals.h"
#include "driver/main_rims.h"
#include "fx_draw_scene.h"
#include "rhi_test_env.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

constexpr int W = RHI_TEST_W, H = RHI_TEST_H;

struct City : ::testing::Test {
    static draw_bench_scene* scene;
    static void SetUpTestSuite() {
        scene = new draw_bench_scene;
        ASSERT_TRUE(scene->load());
    }
    static void TearDownTestSuite() {
        scene->release();
        delete scene;
        scene = nullptr;
    }
    void SetUp() override { g_dbg = dbg_state{}; }

    // One frame drawn from a fresh drawing state (the cube and the rain lens
    // start again), read back as RGB rows, bottom row first.
    std::vector<uint8_t> frame() {
        draw_shutdown(&scene->ds);
        scene->ds = draw_state{};
        render_program(&scene->ds.program);
        static draw_stats stats;
        draw_stats_clear(&stats);
        EXPECT_EQ(draw_frame(&scene->ds, &scene->in, &stats), 1);
        std::vector<uint8_t> rgb((size_t)W * H * 3);
        EXPECT_EQ(render_read_rgb(W, H, rgb.data()), 1);
        rhi_frame_end();
        return rgb;
    }
};
draw_bench_scene* City::scene = nullptr;

int diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int x, int y) {
    size_t i = ((size_t)y * W + x) * 3;
    int d = 0;
    for (int k = 0; k < 3; k++) d = std::max(d, std::abs((int)a[i + k] - (int)b[i + k]));
    return d;
}

int colours(const std::vector<uint8_t>& rgb) {
    std::set<uint32_t> seen;
    for (size_t i = 0; i < rgb.size(); i += 3) seen.insert(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
    return (int)seen.size();
}

// The screen pixel (top row first, as render_read_rgb gives them) of a world point.
glm::ivec2 pixel_of(const float vp[16], const float p[3]) {
    glm::vec4 c = glm::make_mat4(vp) * glm::vec4(p[0], p[1], p[2], 1.0f);
    return {(int)((c.x / c.w + 1) * 0.5f * W), (int)((1 - (c.y / c.w + 1) * 0.5f) * H)};
}

TEST_F(City, NightFrameIsNotOneFlatColour) {
    std::vector<uint8_t> night = frame();
    EXPECT_GT(colours(night), 100);
    EXPECT_GT(g_dbg.draw_calls, 200);
    EXPECT_GT(g_dbg.traffic_on_screen, 10);
}

TEST_F(City, DaylightChangesTheLampsButNotTheSky) {
    std::vector<uint8_t> night = frame();
    g_dbg.night_mode = 0;
    scene->in.player.headlights = 0;
    std::vector<uint8_t> day = frame();
    scene->in.player.headlights = 1;
    // A lamp of an AI car facing the camera: its flare is gone by day.
    const draw_actor* facing = nullptr;
    for (const draw_actor& a : scene->actors)
        if (a.heading > 3.0f && a.visible && a.pos[0] > scene->in.player.pos[0] + 10.0f) {
            facing = &a;
            break;
        }
    ASSERT_NE(facing, nullptr);
    const lamp_anchor& l = scene->car.lamps[0];
    float c = std::cos(facing->heading), s = std::sin(facing->heading);
    const float lamp[3] = {facing->pos[0] + c * l.x - s * l.y, facing->pos[1] + s * l.x + c * l.y,
                           facing->pos[2] + 0.35f + l.z};
    glm::ivec2 px = pixel_of(scene->ds.view_projection, lamp);
    ASSERT_TRUE(px.x >= 0 && px.x < W && px.y >= 0 && px.y < H) << px.x << "," << px.y;
    int changed_near = 0;
    for (int y = std::max(0, px.y - 2); y <= std::min(H - 1, px.y + 2); y++)
        for (int x = std::max(0, px.x - 2); x <= std::min(W - 1, px.x + 2); x++) changed_near += diff(night, day, x, y) > 8;
    EXPECT_GT(changed_near, 0) << "the flare at " << px.x << "," << px.y;
    // The sky is emissive: the top rows stay as they were.
    int sky_changed = 0;
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < W; x++) sky_changed += diff(night, day, x, y) > 1;
    EXPECT_EQ(sky_changed, 0);
}

TEST_F(City, RainChangesOnlyThePixelsInsideItsDrops) {
    std::vector<uint8_t> dry = frame();
    g_dbg.rain_intensity = 1.0f;
    std::vector<uint8_t> rain = frame();
    ASSERT_EQ(scene->ds.rain_exposed, 1);
    double last = 0.0;
    float strength = decals_rain_lens(0.0f, 1, (float)scene->in.time, &last);
    std::vector<rain_vertex> v(RAIN_MAX_VERTICES);
    int32_t n = render_rain_vertices((float)scene->in.time, strength, g_dbg.weather_detail, (float)W / H, v.data());
    ASSERT_GT(n, 0);
    std::vector<uint8_t> inside((size_t)W * H, 0);
    for (int32_t d = 0; d < n; d += 6) {
        float x0 = (v[d].x + 1) / 2 * W - 1, x1 = (v[d + 2].x + 1) / 2 * W + 1;
        float y0 = (1 - (v[d + 2].y + 1) / 2) * H - 1, y1 = (1 - (v[d].y + 1) / 2) * H + 1;
        for (int y = std::max(0, (int)y0); y < std::min(H, (int)std::ceil(y1)); y++)
            for (int x = std::max(0, (int)x0); x < std::min(W, (int)std::ceil(x1)); x++) inside[(size_t)y * W + x] = 1;
    }
    int changed = 0, outside = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            if (diff(dry, rain, x, y) == 0) continue;
            changed++;
            outside += !inside[(size_t)y * W + x];
        }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(outside, 0);
}

// The screen box, widened by a margin, of a box in the player's car frame.
struct screen_box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30);
    bool holds(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};
screen_box box_on_screen(const float vp[16], const float origin[3], const float lo[3], const float hi[3], int margin) {
    screen_box b;
    for (int k = 0; k < 8; k++) {
        const float p[3] = {origin[0] + (k & 1 ? hi[0] : lo[0]), origin[1] + (k & 2 ? hi[1] : lo[1]),
                            origin[2] + (k & 4 ? hi[2] : lo[2])};
        glm::ivec2 px = pixel_of(vp, p);
        b.x0 = std::min(b.x0, px.x - margin), b.x1 = std::max(b.x1, px.x + margin);
        b.y0 = std::min(b.y0, px.y - margin), b.y1 = std::max(b.y1, px.y + margin);
    }
    return b;
}

struct Wheels : City {
    draw_actors actors{};
    rim_set rims{};
    void SetUp() override {
        City::SetUp();
        g_dbg.wheel_stance = scene->player.stance;  // as the bring-up publishes it
        actors = scene->in.actors;
        scene->in.actors.count = 0;  // the player's car alone
    }
    void TearDown() override {
        scene->in.actors = actors;
        scene->in.player.car = &scene->car;
        scene->in.player.rims = nullptr;
        rims_release(&rims);
        memcpy(scene->in.camera.eye, eye0, sizeof eye0);
        memcpy(scene->in.camera.target, target0, sizeof target0);
    }
    float eye0[3], target0[3];
    void look(const float eye[3], const float target[3]) {
        memcpy(eye0, scene->in.camera.eye, sizeof eye0);
        memcpy(target0, scene->in.camera.target, sizeof target0);
        const float* at = scene->in.player.pos;
        for (int k = 0; k < 3; k++) {
            scene->in.camera.eye[k] = at[k] + eye[k];
            scene->in.camera.target[k] = at[k] + target[k];
        }
    }
    // Wheel w's hub in the world and its half extents (radius, half width).
    void wheel(int w, float hub[3], float* radius, float* half_width) const {
        const player_car& car = scene->player;
        const wheel_config& st = car.stance;
        const float* at = scene->in.player.pos;
        hub[0] = at[0] + (w < 2 ? st.front_axle_x : st.rear_axle_x);
        hub[1] = at[1] + (w & 1 ? -0.5f : 0.5f) * (w < 2 ? st.front_track : st.rear_track);
        hub[2] = at[2] + scene->in.player.ride_unlowered + st.hub_height;
        *radius = car.profile.wheel_radius * st.radius_scale[w];
        *half_width = 0.5f * car.profile.tyre_width * st.width_scale[w];
    }
};

// Seen from the right, the wheels add a solid disc in the near rear arch and
// nothing outside the wheels: with the car's own wheels, with the sample rim
// style that the start-up fits to them, and on a traffic car drawn with the
// same car in the player's place.
TEST_F(Wheels, StandSolidInTheirArches) {
    const float eye[3] = {-1.0f, -3.4f, 0.7f}, target[3] = {-1.0f, 0.0f, 0.4f};
    look(eye, target);
    draw_rims view = {};
    draw_actor traffic = {};
    traffic.present = 1;
    memcpy(traffic.pos, scene->in.player.pos, sizeof traffic.pos);
    traffic.colour[2] = 0.6f;
    const char* cases[] = {"own wheels", "sample rims", "traffic car"};
    for (int c = 0; c < 3; c++) {
        SCOPED_TRACE(cases[c]);
        if (c == 2) {
            scene->in.player.rims = nullptr;
            scene->in.player.car = nullptr;
            scene->in.actors.slots = &traffic;
            scene->in.actors.count = 1;
        } else if (c == 1) {
            testing::internal::CaptureStdout();
            rims_startup(&rims, scene->dir.c_str(), scene->player.profile.wheel_radius);
            testing::internal::GetCapturedStdout();
            ASSERT_GT(rims.count, 0);
            rims_view(&rims, &view);
            scene->in.player.rims = &view;
        }
        // The traffic car's wheels are seen against the street, not the tub
        // in their arches, which its dark shading may match pixel for pixel
        // in dark rubber; the player's body stays for the arches' sake.
        g_dbg.show_body = c == 2 ? 0 : 1;
        g_dbg.show_tyres = 1;
        std::vector<uint8_t> with = frame();
        g_dbg.show_tyres = 0;
        std::vector<uint8_t> without = frame();
        g_dbg.show_body = 1;
        const float* vp = scene->ds.view_projection;
        screen_box boxes[4];
        for (int w = 0; w < 4; w++) {
            float hub[3], r, hw;
            wheel(w, hub, &r, &hw);
            const float lo[3] = {-r, -hw, -r}, hi[3] = {r, hw, r};
            boxes[w] = box_on_screen(vp, hub, lo, hi, 2);
        }
        int outside = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                if (diff(with, without, x, y) <= 2) continue;
                bool in_wheel = false;
                for (const screen_box& b : boxes) in_wheel |= b.holds(x, y);
                outside += !in_wheel;
            }
        EXPECT_EQ(outside, 0);
        // The right rear wheel faces the camera: its outer face's disc.
        float hub[3], r, hw;
        wheel(3, hub, &r, &hw);
        const float face[3] = {hub[0], hub[1] - hw, hub[2]}, edge[3] = {hub[0] + r, hub[1] - hw, hub[2]};
        glm::ivec2 centre = pixel_of(vp, face), rim = pixel_of(vp, edge);
        int reach = (int)(0.8f * (float)std::abs(rim.x - centre.x));
        ASSERT_GT(reach, 4);
        int disc = 0, covered = 0;
        for (int y = std::max(0, centre.y - reach); y <= std::min(H - 1, centre.y + reach); y++)
            for (int x = std::max(0, centre.x - reach); x <= std::min(W - 1, centre.x + reach); x++) {
                if ((x - centre.x) * (x - centre.x) + (y - centre.y) * (y - centre.y) > reach * reach) continue;
                disc++;
                covered += diff(with, without, x, y) > 2;
            }
        EXPECT_GT(covered, disc * 9 / 10) << covered << " of " << disc;
    }
}

}  // namespace

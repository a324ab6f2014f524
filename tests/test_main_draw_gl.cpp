// The frame's drawing on llvmpipe with the sample city, the player's car and
// 24 AI cars: frames at night, by day and in the rain, read back and
// compared. A frame is never one flat colour; daylight changes the lamps
// but leaves the sky; rain changes only the pixels inside its drops.
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <set>
#include <vector>

#include "fx_draw_scene.h"
#include "main_decals.h"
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

}  // namespace

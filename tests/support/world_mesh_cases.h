// The world debug view's draws, shared by the suites of both rendering
// backends: each mode's colours read back from the main frame, the wireframe
// of the solid mode, and the depth test, with the "world_debug" shader as
// the program builds it (its OpenGL text or its Vulkan module).
//
// The including suite opens the device (a gtest environment) and defines
// world_mesh_after_case().
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render/render.h"
#include "rhi_test_env.h"
#include "world/world_mesh.h"

// Called at the end of every case.
void world_mesh_after_case();

namespace world_mesh_cases {

const int W = RHI_TEST_W, H = RHI_TEST_H;

struct wv {
    float x, y, z, u, v, nx, ny, nz;
    uint8_t rgba[4];
};

// A quad over clip-space [x0, x1] x [y0, y1] at depth z with one normal and
// one colour, uploaded as a debug batch.
struct Quad {
    world_mesh_batch b{};
    Quad(float x0, float y0, float x1, float y1, float z, const float n[3], const uint8_t c[4]) {
        wv v[4] = {{x0, y0, z, 0, 0, n[0], n[1], n[2], {c[0], c[1], c[2], c[3]}},
                   {x1, y0, z, 1, 0, n[0], n[1], n[2], {c[0], c[1], c[2], c[3]}},
                   {x1, y1, z, 1, 1, n[0], n[1], n[2], {c[0], c[1], c[2], c[3]}},
                   {x0, y1, z, 0, 1, n[0], n[1], n[2], {c[0], c[1], c[2], c[3]}}};
        const uint16_t ix[6] = {0, 1, 2, 0, 2, 3};
        upload_world_mesh_to_gpu(&b, v, 4, ix, 6, "quad", 0);
    }
    ~Quad() { destroy_world_mesh_batch(&b); }
};

std::vector<uint8_t> draw(rhi_handle shader, const world_mesh_batch* list, int32_t n, int32_t mode) {
    EXPECT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    const float black[4] = {0, 0, 0, 1};
    EXPECT_EQ(rhi_cmd_clear_main(black, 1.0f), RHI_OK);
    render_world_map(list, n, shader, render_identity, mode);
    std::vector<uint8_t> px((size_t)W * H * 3);
    EXPECT_EQ(render_read_rgb(W, H, px.data()), 1);
    rhi_frame_end();
    return px;
}

const uint8_t* at(const std::vector<uint8_t>& px, int x, int y_up) { return &px[((size_t)(H - 1 - y_up) * W + x) * 3]; }

void expect_rgb(const uint8_t* got, int r, int g, int b, const char* what) {
    EXPECT_NEAR(got[0], r, 2) << what;
    EXPECT_NEAR(got[1], g, 2) << what;
    EXPECT_NEAR(got[2], b, 2) << what;
}

rhi_handle builtin_shader() {
    static rhi_handle h = [] {
        rhi_handle s = 0;
        rhi_capture_stderr([&] { s = world_debug_shader_load("no/such.vert", "no/such.frag"); });
        return s;
    }();
    return h;
}

TEST(WorldDebugDraw, ModesColourTheFrame) {
    rhi_handle sh = builtin_shader();
    ASSERT_NE(sh, 0u);
    const float n[3] = {3, 0, 4};  // not unit length: the shader normalises
    const uint8_t c[4] = {200, 100, 50, 10};
    Quad q(-1, -1, 1, 1, 0, n, c);
    struct mcase {
        const char* what;
        int32_t mode;
        int rgb[3];
    };
    const mcase cases[] = {
        {"prelight: vertex colour, alpha ignored", WORLD_DEBUG_PRELIGHT, {200, 100, 50}},
        {"unknown modes draw prelight", 9, {200, 100, 50}},
        {"normals: n * 0.5 + 0.5", WORLD_DEBUG_NORMALS, {204, 128, 230}},
    };
    for (const mcase& m : cases) {
        std::vector<uint8_t> px = draw(sh, &q.b, 1, m.mode);
        expect_rgb(at(px, W / 2, H / 2), m.rgb[0], m.rgb[1], m.rgb[2], m.what);
        expect_rgb(at(px, 3, 3), m.rgb[0], m.rgb[1], m.rgb[2], m.what);
    }
    world_mesh_after_case();
}

// Solid mode on a device with wireframe: the grey lines run along the
// quad's edges and diagonal, the rest of the frame stays clear.
TEST(WorldDebugDraw, SolidModeIsAGreyWireframe) {
    rhi_handle sh = builtin_shader();
    ASSERT_TRUE(rhi_caps()->wireframe);
    const float n[3] = {0, 0, 1};
    const uint8_t c[4] = {255, 0, 0, 255};
    Quad q(-0.5f, -0.5f, 0.5f, 0.5f, 0, n, c);
    std::vector<uint8_t> px = draw(sh, &q.b, 1, WORLD_DEBUG_SOLID);
    int grey = 0, black = 0, other = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const uint8_t* p = at(px, x, y);
            if (abs(p[0] - 217) <= 2 && abs(p[1] - 217) <= 2 && abs(p[2] - 230) <= 2)
                grey++;
            else if (p[0] == 0 && p[1] == 0 && p[2] == 0)
                black++;
            else
                other++;
        }
    EXPECT_EQ(other, 0);
    EXPECT_GT(grey, 2 * (W / 2 + H / 2));  // at least the outline
    EXPECT_LT(grey, W * H / 8);            // far less than a filled quad (a quarter of the frame)
    // Inside the quad, off the diagonal: not filled.
    expect_rgb(at(px, W / 2 - W / 8, H / 2 + H / 8), 0, 0, 0, "inside the quad");
    // The next draw in another mode fills again.
    px = draw(sh, &q.b, 1, WORLD_DEBUG_PRELIGHT);
    expect_rgb(at(px, W / 2 - W / 8, H / 2 + H / 8), 255, 0, 0, "filled after the overlay");
    world_mesh_after_case();
}

// Depth test less-or-equal with depth writes: the nearer quad wins in
// either order, and the same depth drawn again still passes.
TEST(WorldDebugDraw, NearerGeometryWins) {
    rhi_handle sh = builtin_shader();
    const float n[3] = {0, 0, 1};
    const uint8_t red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, 255};
    Quad near_q(-1, -1, 1, 1, -0.5f, n, red), far_q(-1, -1, 1, 1, 0.5f, n, blue), same(-1, -1, 1, 1, -0.5f, n, blue);
    world_mesh_batch a[2] = {near_q.b, far_q.b}, b[2] = {far_q.b, near_q.b}, c[2] = {near_q.b, same.b};
    expect_rgb(at(draw(sh, a, 2, 0), W / 2, H / 2), 255, 0, 0, "near first");
    expect_rgb(at(draw(sh, b, 2, 0), W / 2, H / 2), 255, 0, 0, "far first");
    expect_rgb(at(draw(sh, c, 2, 0), W / 2, H / 2), 0, 0, 255, "equal depth");
    world_mesh_after_case();
}

}  // namespace world_mesh_cases

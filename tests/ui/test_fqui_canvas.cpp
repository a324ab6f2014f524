// The toolkit canvas: transform stack, primitives as vertices, the skin's
// rounded fill, and the letterbox view of the virtual screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ui/fqui_assets.h"
#include "ui/fqui_canvas.h"

namespace {

// Draws through the fq_cv_ calls and checks what they leave behind: stack depth, transformed
// points, the vertex list and the visual status. Each canvas test owns a fresh canvas through this
// fixture, while the skin is shared state outside any canvas, so skin_scope installs one and takes
// it away again. Drawing appends six vertices per quad, which is why tests assert the count before
// they index vertices by position. The view tests at the end need no canvas: they fit a 640 by 480
// screen into a window and convert positions back.
struct canvas {
    fq_canvas cv;
    canvas() { fq_cv_init(&cv); }
    ~canvas() { fq_cv_free(&cv); }
    // There is no bounds check, and the reference points into a buffer that may move when a later
    // draw call grows it.
    const fq_vertex& v(int i) const { return cv.vertices[i]; }
};

// Installs a skin with the given box and corner textures for one test.
struct skin_scope {
    // The zeroed slots count as having no texture. A local skin is enough because installing
    // copies it.
    skin_scope(int box, int corner) {
        fq_skin s;
        memset(&s, 0, sizeof s);
        s.slots[FQ_SKIN_MENU_BOX_WHITE] = box;
        s.slots[FQ_SKIN_CORNER_WHITE] = corner;
        fq_cv_set_skin(&s);
    }
    // Removes the skin instead of restoring an earlier one, so scopes must not be nested. The "no
    // skin" fill case relies on this cleanup.
    ~skin_scope() { fq_cv_set_skin(nullptr); }
};

void expect_at(const fq_vertex& v, float x, float y, const char* what) {
    EXPECT_NEAR(v.x, x, 1e-4f) << what;
    EXPECT_NEAR(v.y, y, 1e-4f) << what;
}

TEST(FqCanvas, StackSaturatesAtBothEnds) {
    canvas c;
    // Popping the bottom level is allowed and stays at depth 0.
    EXPECT_EQ(fq_cv_pop(&c.cv), 0);
    for (int i = 0; i < 40; i++) fq_cv_push(&c.cv);
    EXPECT_EQ(c.cv.depth, 31);
    // Pop returns the new depth: the 40 pushes stopped at 31, so one pop gives 30, not 39.
    EXPECT_EQ(fq_cv_pop(&c.cv), 30);
    fq_cv_translate(&c.cv, 5, 5);
    // Clear resets the transform as well as the depth, so the translation by 5 is gone and (1, 2)
    // maps to itself.
    fq_cv_clear(&c.cv);
    EXPECT_EQ(c.cv.depth, 0);
    float x, y;
    fq_cv_point(&c.cv, 1, 2, &x, &y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(fq_cv_alpha(&c.cv), 1.0f);
}

TEST(FqCanvas, PushCopiesAndPopRestores) {
    canvas c;
    fq_cv_translate(&c.cv, 10, 20);
    fq_cv_push(&c.cv);
    // Scaling acts inside the earlier translation, which is not scaled itself: x is 10 + 2 * 1 =
    // 12 and y is 20 + 2 * 1 = 22.
    fq_cv_scale(&c.cv, 2);
    fq_cv_mul_alpha(&c.cv, 0.5f);
    float x, y;
    fq_cv_point(&c.cv, 1, 1, &x, &y);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 22);
    EXPECT_EQ(fq_cv_scale_factor(&c.cv), 2.0f);
    fq_cv_pop(&c.cv);
    fq_cv_point(&c.cv, 1, 1, &x, &y);
    EXPECT_EQ(x, 11);
    EXPECT_EQ(fq_cv_alpha(&c.cv), 1.0f);
}

TEST(FqCanvas, TransformsCompose) {
    canvas c;
    fq_cv_translate(&c.cv, 100, 0);
    fq_cv_rotate(&c.cv, (float)M_PI / 2);
    fq_cv_translate(&c.cv, 10, 0);  // along the rotated x axis: down
    float x, y;
    // The two moves along local x add up to 10 + 1 = 11 and turn into y, while x stays at 100.
    fq_cv_point(&c.cv, 1, 0, &x, &y);
    EXPECT_NEAR(x, 100, 1e-4f);
    EXPECT_NEAR(y, 11, 1e-4f);
    // The local y axis now points to negative x, hence 100 - 1 = 99.
    fq_cv_point(&c.cv, 0, 1, &x, &y);
    EXPECT_NEAR(x, 99, 1e-4f);
    EXPECT_NEAR(y, 10, 1e-4f);
}

TEST(FqCanvas, AlphaFactorMultipliesEveryColour) {
    // Alpha is the top byte, and only the product is limited at the upper end: 200 * 0.5 = 100,
    // 100 * 2 = 200, and 200 * 4 = 800 becomes 255. A negative factor gives 0.
    struct {
        float f;
        uint32_t in, want_alpha;
    } cases[] = {{-1, 0xFF000000, 0}, {0.5f, 0xC8000000, 100}, {2, 0x64000000, 200}, {4, 0xC8000000, 255}};
    for (const auto& k : cases) {
        canvas c;
        fq_cv_mul_alpha(&c.cv, k.f);
        // The low bytes are filled in to show that the factor leaves them alone.
        fq_cv_flat_rect(&c.cv, fq_rect{0, 0, 1, 1}, k.in | 0x00332211u);
        ASSERT_EQ(c.cv.count, 6);
        EXPECT_EQ(c.v(0).color >> 24, k.want_alpha) << k.f;
        EXPECT_EQ(c.v(0).color & 0xFFFFFF, 0x332211u);
    }
}

TEST(FqCanvas, FlatTriangleAndGradientVertices) {
    canvas c;
    fq_cv_translate(&c.cv, 1, 2);
    fq_cv_flat_rect(&c.cv, fq_rect{10, 20, 30, 40}, 0xFF0000FFu);
    ASSERT_EQ(c.cv.count, 6);
    // A rect is x, y, width, height, split into corners 0, 1, 2 and 0, 2, 3. With the translation,
    // x runs from 10 + 1 = 11 to 10 + 30 + 1 = 41, and y from 22 to 62.
    const float xs[6] = {11, 41, 41, 11, 41, 11}, ys[6] = {22, 22, 62, 22, 62, 62};
    for (int i = 0; i < 6; i++) {
        expect_at(c.v(i), xs[i], ys[i], "flat");
        EXPECT_EQ(c.v(i).mode, (float)FQ_MODE_FLAT);
        EXPECT_EQ(c.v(i).texture, 0);
        EXPECT_EQ(c.v(i).u, 0);
        EXPECT_EQ(c.v(i).shape[3], 0);
    }
    fq_cv_tri(&c.cv, 0, 0, 5, 0, 0, 5, 0xFF00FF00u);
    ASSERT_EQ(c.cv.count, 9);
    expect_at(c.v(7), 6, 2, "tri");
    EXPECT_EQ(c.v(8).color, 0xFF00FF00u);
    fq_cv_clear(&c.cv);
    fq_cv_gradient(&c.cv, fq_rect{0, 0, 2, 2}, 0xFF000001u, 0xFF000002u, 0xFF000003u, 0x80000004u);
    // The four colours go round the corners, so the shared diagonal repeats the first and third.
    const uint32_t want[6] = {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000001u, 0xFF000003u, 0x80000004u};
    for (int i = 0; i < 6; i++) EXPECT_EQ(c.v(i).color, want[i]) << i;
}

TEST(FqCanvas, ImagesMirrorAndMarkWithoutTexture) {
    canvas c;
    // x0 is larger than x1 on purpose: the edges are not sorted, so each texture coordinate stays
    // with its own edge and the image flips.
    fq_cv_image(&c.cv, 10, 0, 0, 10, 0.25f, 0, 0.75f, 1, 7, 0xFFFFFFFFu);
    ASSERT_EQ(c.cv.count, 6);
    // Corner 1 is (x1, y0): the left edge here, with tu1.
    expect_at(c.v(1), 0, 0, "mirrored");
    EXPECT_EQ(c.v(1).u, 0.75f);
    EXPECT_EQ(c.v(2).v, 1.0f);
    EXPECT_EQ(c.v(0).mode, (float)FQ_MODE_TEXTURE);
    EXPECT_EQ(c.v(0).texture, 7);
    fq_cv_image_rect(&c.cv, fq_rect{-4, -4, 8, 8}, 3, 0xFFFFFFFFu);
    ASSERT_EQ(c.cv.count, 12);
    EXPECT_EQ(c.v(6).u, 0.0f);
    EXPECT_EQ(c.v(8).u, 1.0f);
    EXPECT_EQ(fq_cv_visual_status(&c.cv), 0);
    // A texture of 0 or below adds no vertices and raises the status, which the clear below
    // resets.
    for (int tex : {0, -1}) {
        fq_cv_image_rect(&c.cv, fq_rect{0, 0, 1, 1}, tex, 0xFFFFFFFFu);
        EXPECT_EQ(c.cv.count, 12);
        EXPECT_EQ(fq_cv_visual_status(&c.cv), 1);
    }
    fq_cv_clear(&c.cv);
    EXPECT_EQ(fq_cv_visual_status(&c.cv), 0);
}

// A box of -1 means no skin is installed at all, while 0 is a skin with an empty slot. The 42
// vertices are seven quads: centre column, two side strips and four corners.
struct fill_case {
    const char* name;
    int box, corner;
    fq_rect r;
    float radius;
    int want_vertices;
    int want_status;
};

TEST(FqCanvas, RoundedFillFromTheSkin) {
    const fill_case cases[] = {
        {"no skin", -1, 0, {0, 0, 40, 20}, 4, 0, 1},
        {"no box texture", 0, 5, {0, 0, 40, 20}, 4, 0, 1},
        {"square", 4, 0, {0, 0, 40, 20}, 0, 6, 0},
        {"negative radius is square", 4, 0, {0, 0, 40, 20}, -2, 6, 0},
        {"rounded without corners", 4, 0, {0, 0, 40, 20}, 4, 0, 1},
        {"rounded", 4, 5, {0, 0, 40, 20}, 4, 42, 0},
    };
    for (const auto& k : cases) {
        canvas c;
        // The skin lives only as long as this block, so the fill has to happen inside it.
        if (k.box >= 0) {
            skin_scope s(k.box, k.corner);
            fq_cv_fill(&c.cv, k.r, 0xFFFFFFFFu, k.radius);
        } else {
            fq_cv_fill(&c.cv, k.r, 0xFFFFFFFFu, k.radius);
        }
        EXPECT_EQ(c.cv.count, k.want_vertices) << k.name;
        EXPECT_EQ(c.cv.visual_status, k.want_status) << k.name;
    }
}

TEST(FqCanvas, RoundedFillCornersAndClampedRadius) {
    skin_scope s(4, 5);
    canvas c;
    fq_cv_fill(&c.cv, fq_rect{0, 0, 100, 20}, 0xFFFFFFFFu, 50);  // radius limited to 10
    ASSERT_EQ(c.cv.count, 42);
    // Centre column, then the two strips.
    expect_at(c.v(0), 10, 0, "centre");
    expect_at(c.v(2), 90, 20, "centre");
    EXPECT_EQ(c.v(0).texture, 4);
    // The strips have no height left: the radius is half the height.
    EXPECT_EQ(c.v(6).y, 10.0f);
    EXPECT_EQ(c.v(8).y, 10.0f);
    // Corners: top-left mirrored in both axes, so its first vertex is inside.
    const fq_vertex* tl = &c.cv.vertices[18];
    // The corner quads follow clockwise from vertex 18, six vertices each. In each one vertex 0 is
    // the inner point and vertex 2 the outer corner, which lets one corner texture serve all four
    // by mirroring.
    expect_at(tl[0], 10, 10, "top-left");
    expect_at(tl[2], 0, 0, "top-left");
    EXPECT_EQ(tl[0].texture, 5);
    const fq_vertex* tr = &c.cv.vertices[24];
    expect_at(tr[0], 90, 10, "top-right");
    expect_at(tr[2], 100, 0, "top-right");
    const fq_vertex* br = &c.cv.vertices[30];
    expect_at(br[0], 90, 10, "bottom-right");
    expect_at(br[2], 100, 20, "bottom-right");
    const fq_vertex* bl = &c.cv.vertices[36];
    expect_at(bl[0], 10, 10, "bottom-left");
    expect_at(bl[2], 0, 20, "bottom-left");
}

TEST(FqCanvas, LineIsARotatedPillAndLeavesTheStack) {
    skin_scope s(4, 5);
    // Depths 30 and 31 cover the last free level and the full stack. At 31 a push does nothing, so
    // an unconditional pop after it would drop one of the caller's levels.
    for (int depth : {0, 30, 31}) {
        canvas c;
        for (int i = 0; i < depth; i++) fq_cv_push(&c.cv);
        fq_cv_translate(&c.cv, 3, 4);
        fq_xform before = c.cv.stack[c.cv.depth];
        fq_cv_line(&c.cv, 0, 0, 0, 10, 2, 0xFFFFFFFFu);
        EXPECT_EQ(c.cv.depth, depth);
        EXPECT_EQ(memcmp(&c.cv.stack[c.cv.depth], &before, sizeof before), 0) << depth;
        ASSERT_EQ(c.cv.count, 42) << depth;
        // Vertical: the centre column runs along y, 12 long, 2 wide, around (3, 9).
        float minx = 1e9f, maxx = -1e9f, miny = 1e9f, maxy = -1e9f;
        for (int i = 0; i < c.cv.count; i++) {
            minx = fminf(minx, c.v(i).x), maxx = fmaxf(maxx, c.v(i).x);
            miny = fminf(miny, c.v(i).y), maxy = fmaxf(maxy, c.v(i).y);
        }
        // Half the width is added at both ends: y runs from 0 - 1 to 10 + 1, then moves by 4 to 3
        // and 15. Across, -1 to 1 moves by 3 to 2 and 4.
        EXPECT_NEAR(minx, 2, 1e-4f);
        EXPECT_NEAR(maxx, 4, 1e-4f);
        EXPECT_NEAR(miny, 3, 1e-4f);
        EXPECT_NEAR(maxy, 15, 1e-4f);
    }
}

TEST(FqCanvas, OutlineQuadAndItsShape) {
    canvas c;
    fq_cv_scale(&c.cv, 2);
    fq_cv_outline(&c.cv, fq_rect{0, 0, 20, 10}, 0xFF00FFFFu, 99, 3);
    ASSERT_EQ(c.cv.count, 6);
    const float sx[6] = {-1, 1, 1, -1, 1, -1}, sy[6] = {-1, -1, 1, -1, 1, 1};
    // The quad reaches past the rect by this margin in local units: the first corner lands at 2 *
    // (10 - 10.75) = -1.5. The u and v values are scaled offsets from the centre, and the shape
    // holds scaled half sizes and line width.
    float m = 1.5f / 2;
    for (int i = 0; i < 6; i++) {
        const fq_vertex& v = c.v(i);
        expect_at(v, 2 * (10 + sx[i] * (10 + m)), 2 * (5 + sy[i] * (5 + m)), "outline");
        EXPECT_NEAR(v.u, sx[i] * (10 + m) * 2, 1e-4f);
        EXPECT_NEAR(v.v, sy[i] * (5 + m) * 2, 1e-4f);
        EXPECT_EQ(v.shape[0], 20);
        EXPECT_EQ(v.shape[1], 10);
        EXPECT_EQ(v.shape[2], 0);  // the radius has no effect
        EXPECT_EQ(v.shape[3], 6);
        EXPECT_EQ(v.mode, (float)FQ_MODE_OUTLINE);
        EXPECT_EQ(v.param, 0);
        EXPECT_EQ(v.texture, 0);
    }
    fq_cv_clear(&c.cv);
    fq_cv_outline_centered(&c.cv, fq_rect{0, 0, 20, 10}, 0xFF00FFFFu, 0, 4);
    ASSERT_EQ(c.cv.count, 6);
    // The centred variant widens the rect by half the line width on each side: 10 + 2 = 12 and 5 +
    // 2 = 7. The clear has set the scale back to 1.
    EXPECT_EQ(c.v(0).shape[0], 12);
    EXPECT_EQ(c.v(0).shape[1], 7);
    EXPECT_EQ(c.v(0).shape[3], 4);
    fq_cv_clear(&c.cv);
    // A scale of zero must yield no quad at all.
    fq_cv_scale(&c.cv, 0);
    fq_cv_outline(&c.cv, fq_rect{0, 0, 20, 10}, 0xFFFFFFFFu, 0, 1);
    EXPECT_EQ(c.cv.count, 0);
}

TEST(FqCanvas, ShapesWithoutEffectStayEmpty) {
    // With a skin installed, the empty result cannot come from absent textures.
    skin_scope s(4, 5);
    canvas c;
    fq_rect r = {0, 0, 10, 10};
    fq_cv_softring(&c.cv, r, 0xFFFFFFFFu, 4, 2);
    fq_cv_glow(&c.cv, r, 0xFFFFFFFFu, 4, 2);
    fq_cv_disc(&c.cv, 0, 0, 5, 0xFFFFFFFFu);
    fq_cv_ring(&c.cv, 0, 0, 5, 1, 0xFFFFFFFFu);
    fq_cv_quarter(&c.cv, 0, 0, 5, 1, 0xFFFFFFFFu);
    fq_cv_spinner(&c.cv, 0, 0, 5, 0.3f, 0xFFFFFFFFu);
    fq_cv_text_quad(&c.cv, r, 0, 0, 1, 1, 3, 0xFFFFFFFFu);
    EXPECT_EQ(c.cv.count, 0);
    EXPECT_EQ(c.cv.visual_status, 0);
}

TEST(FqCanvas, CapacityGrowsByDoublingAndSurvivesClears) {
    canvas c;
    EXPECT_EQ(c.cv.capacity, 0);
    fq_cv_tri(&c.cv, 0, 0, 1, 0, 0, 1, 0xFFFFFFFFu);
    EXPECT_EQ(c.cv.capacity, FQ_CV_FIRST_CAPACITY);
    // 700 * 6 + 3 = 4203 vertices must overflow the first capacity yet fit in twice that, so this
    // test ties FQ_CV_FIRST_CAPACITY to 2102 through 4202.
    for (int i = 0; i < 700; i++) fq_cv_flat_rect(&c.cv, fq_rect{0, 0, 1, 1}, 0xFFFFFFFFu);
    EXPECT_EQ(c.cv.count, 3 + 4200);
    EXPECT_EQ(c.cv.capacity, 2 * FQ_CV_FIRST_CAPACITY);
    const fq_vertex* before = c.cv.vertices;
    fq_cv_clear(&c.cv);
    EXPECT_EQ(c.cv.count, 0);
    EXPECT_EQ(c.cv.capacity, 2 * FQ_CV_FIRST_CAPACITY);
    for (int i = 0; i < 700; i++) fq_cv_flat_rect(&c.cv, fq_rect{0, 0, 1, 1}, 0xFFFFFFFFu);
    EXPECT_EQ(c.cv.vertices, before);  // a steady frame allocates nothing
}

TEST(FqCanvas, SkinInstallCopies) {
    fq_skin s;
    memset(&s, 0, sizeof s);
    s.slots[3] = 9;
    EXPECT_EQ(fq_cv_set_skin(&s), 1);
    // Changing the source after the install must not reach the installed skin.
    s.slots[3] = 1;
    ASSERT_NE(fq_cv_skin(), nullptr);
    EXPECT_EQ(fq_cv_skin()->slots[3], 9);
    EXPECT_EQ(fq_cv_set_skin(nullptr), 0);
    EXPECT_EQ(fq_cv_skin(), nullptr);
}

struct view_case {
    int w, h;
    float scale;
    int x0, y0, vw, vh;
};

TEST(FqView, FitsTheVirtualScreen) {
    // The scale is the smaller of w / 640 and h / 480, and the rest is split into two margins. For
    // 1920x1080 that is 2.25, a width of 1440 and a margin of 480 / 2 = 240. For 100x50 the width
    // 66.67 becomes 67 and the margin 16.
    const view_case cases[] = {
        {1920, 1080, 2.25f, 240, 0, 1440, 1080}, {800, 800, 1.25f, 0, 100, 800, 600},
        {640, 480, 1, 0, 0, 640, 480},           {641, 484, 641.0f / 640, 0, 1, 641, 481},
        {100, 50, 50.0f / 480, 16, 0, 67, 50},
    };
    for (const auto& k : cases) {
        fq_view v;
        fq_view_fit(&v, k.w, k.h);
        EXPECT_FLOAT_EQ(v.scale, k.scale) << k.w << "x" << k.h;
        EXPECT_EQ(v.x0, k.x0) << k.w << "x" << k.h;
        EXPECT_EQ(v.y0, k.y0) << k.w << "x" << k.h;
        EXPECT_EQ(v.vw, k.vw) << k.w << "x" << k.h;
        EXPECT_EQ(v.vh, k.vh) << k.w << "x" << k.h;
    }
}

TEST(FqView, ConvertsWindowPositions) {
    fq_view v;
    fq_view_fit(&v, 1920, 1080);
    // The left and top edges belong to the view, the right and bottom do not: 240 + 1440 = 1680 is
    // already outside.
    EXPECT_TRUE(fq_view_contains(&v, 240, 0));
    EXPECT_FALSE(fq_view_contains(&v, 239, 0));
    EXPECT_FALSE(fq_view_contains(&v, 1680, 10));
    EXPECT_TRUE(fq_view_contains(&v, 1679, 1079));
    EXPECT_FALSE(fq_view_contains(&v, 300, 1080));
    float x, y;
    // The virtual origin is the centre of the screen: (960 - 240) / 2.25 - 320 = 0.
    fq_view_to_virtual(&v, 960, 540, &x, &y);
    EXPECT_FLOAT_EQ(x, 0);
    EXPECT_FLOAT_EQ(y, 0);
    fq_view_to_virtual(&v, 240, 0, &x, &y);
    EXPECT_FLOAT_EQ(x, -320);
    EXPECT_FLOAT_EQ(y, -240);
    // Unlike the window test, the virtual bounds include both edges, so exactly 320 is still
    // visible.
    EXPECT_TRUE(fq_virtual_visible(320, -240));
    EXPECT_FALSE(fq_virtual_visible(320.5f, 0));
    EXPECT_FALSE(fq_virtual_visible(0, -240.5f));
}

}  // namespace

// The drawing kit on a canvas: each piece's vertices, textures and colours
// from an installed skin, the alpha boost, the mirrored corners, and the
// mark a missing slot leaves instead of a drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "fqui_test_face.h"
#include "ui/fqui_assets.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_kit.h"
#include "ui/fqui_ui.h"

namespace {

// Starts each drawing from no vertices and no mark, so a test that compares pieces gives each its
// own canvas.
struct Canvas {
    fq_canvas cv;
    Canvas() { fq_cv_init(&cv); }
    ~Canvas() { fq_cv_free(&cv); }
};

// Slot i holds texture word 100 + i unless it is left out.
fq_skin skin_without(std::vector<int> missing) {
    fq_skin s{};
    for (int i = 0; i < FQ_SKIN_ROLES; i++) s.slots[i] = 100 + i;
    // 0 is the word for a missing texture, which is why the installed ones start at 100.
    for (int m : missing) s.slots[m] = 0;
    return s;
}

// Takes the skin out on every way out of a test, including a failed ASSERT. It goes back to no
// skin, not to the one installed before, so guards are not meant to be nested.
struct SkinGuard {
    explicit SkinGuard(const fq_skin* s) { fq_kit_set_skin(s); }
    ~SkinGuard() { fq_kit_set_skin(nullptr); }
};

// The tolerance absorbs float rounding in the scaled and mirrored positions; what names the vertex
// when a loop fails.
void expect_at(const fq_vertex& v, float x, float y, const std::string& what) {
    EXPECT_NEAR(v.x, x, 1e-3) << what;
    EXPECT_NEAR(v.y, y, 1e-3) << what;
}

// The return value says whether a skin is now installed: 1 for a skin, 0 after passing null.
TEST(FquiKit, SkinInstallsAndUninstalls) {
    fq_skin s = skin_without({});
    EXPECT_EQ(fq_kit_set_skin(&s), 1);
    s.slots[0] = 7;  // the kit holds a copy
    ASSERT_NE(fq_kit_skin(), nullptr);
    EXPECT_EQ(fq_kit_skin()->slots[0], 100);
    EXPECT_EQ(fq_kit_set_skin(nullptr), 0);
    EXPECT_EQ(fq_kit_skin(), nullptr);
}

// Alpha is multiplied by 5/3, rounded down and capped at 255; the other 24 bits stay as they are.
// 0x5A is 90 and becomes 150, 0x96. 153 gives exactly 255, 154 would give 256 and is capped, and 1
// gives 1.67, which falls back to 1.
TEST(FquiKit, AlphaBoost) {
    const struct {
        uint32_t in, out;
    } cases[] = {{0x00123456, 0x00123456}, {0x5A123456, 0x96123456}, {0x99FFFFFF, 0xFFFFFFFF},
                 {0x9AFFFFFF, 0xFFFFFFFF}, {0x01000000, 0x01000000}, {0xFF000000, 0xFF000000}};
    for (const auto& c : cases) EXPECT_EQ(fq_kit_alpha_boost(c.in), c.out) << std::hex << c.in;
}

// Every piece that draws from the skin: its slot, the vertices it adds, the
// texture word of each image and the colour of its first vertex.
struct PieceCase {
    // Also the suffix of the generated test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    // Called once with the full skin, once for each entry of needs and once without a skin, so it
    // must not keep anything between calls.
    std::function<void(fq_canvas*)> draw;
    std::vector<int> needs;  // each one missing alone marks the canvas and draws nothing
    int vertices;
    int32_t texture;  // of the first vertex
    uint32_t colour;  // of the first vertex
};

// Textures read as 100 plus the role. Every quad is six vertices, so the nine-piece panel has 54
// and the cap box 18. The corner boosts the alpha it is given, 0x5A to 0x96, while the pills, cap
// box and badge pass theirs on unchanged. Half opacity turns 255 into 128, 0x80.
const PieceCase PIECES[] = {
    {"corner", [](fq_canvas* c) { fq_kit_corner(c, 10, 20, 8, 6, 0x99FFFFFF); }, {FQ_SKIN_CORNER_WHITE}, 6, 103,
     0xFFFFFFFF},
    {"corner_90", [](fq_canvas* c) { fq_kit_corner(c, 10, 20, 8, 6, 0x5A0000FF); }, {FQ_SKIN_CORNER_WHITE}, 6, 103,
     0x960000FF},
    {"box_white", [](fq_canvas* c) { fq_kit_box(c, fq_rect{0, 0, 50, 40}, 1, 1.0f); }, {FQ_SKIN_MENU_BOX_WHITE}, 6,
     101, 0xFFFFFFFF},
    {"box_black_half", [](fq_canvas* c) { fq_kit_box(c, fq_rect{0, 0, 50, 40}, 0, 0.5f); }, {FQ_SKIN_MENU_BOX_WHITE},
     6, 101, 0x80000000},
    {"panel_nine", [](fq_canvas* c) { fq_kit_panel(c, fq_rect{0, 0, 100, 80}, 1, 1.0f); },
     {FQ_SKIN_MENU_BOX_WHITE, FQ_SKIN_CORNER_WHITE}, 54, 101, 0xFFFFFFFF},
    // 31 wide: one stretched corner, alpha 255 x 0.5 -> 128 -> x 0.6 = 77 -> 128 -> 213.
    {"panel_small", [](fq_canvas* c) { fq_kit_panel(c, fq_rect{0, 0, 31, 100}, 1, 0.5f); },
     {FQ_SKIN_MENU_BOX_WHITE, FQ_SKIN_CORNER_WHITE}, 6, 103, 0xD5FFFFFF},
    {"pill_pc", [](fq_canvas* c) { fq_kit_pill_pc(c, fq_rect{0, 0, 144, 24}, 0x96FFFFFF); }, {FQ_SKIN_BUTTON}, 6, 116,
     0x96FFFFFF},
    {"pill_glow", [](fq_canvas* c) { fq_kit_pill_glow(c, fq_rect{0, 0, 144, 24}, 0x40FFFFFF); }, {FQ_SKIN_BUTTON_GLOW},
     6, 117, 0x40FFFFFF},
    {"cap_box", [](fq_canvas* c) { fq_kit_cap_box(c, fq_rect{0, 0, 100, 20}, 10, 0xFF112233); },
     {FQ_SKIN_TEXT_CORNER, FQ_SKIN_MENU_BOX}, 18, 104, 0xFF112233},
    {"badge", [](fq_canvas* c) { fq_kit_badge(c, 5, 5, 10, 1, 0xFF00FF00, 0); }, {FQ_SKIN_ARROW}, 6, 105, 0xFF00FF00},
    {"badge_white", [](fq_canvas* c) { fq_kit_badge(c, 5, 5, 10, 1, 0xFF00FF00, 1); }, {FQ_SKIN_ARROW_WHITE}, 6, 106,
     0xFF00FF00},
    {"cursor", [](fq_canvas* c) { fq_kit_cursor(c, 0, 0); }, {FQ_SKIN_CURSOR}, 6, 119, 0xFFFFFFFF},
};

// Empty on purpose: it only gives the parameterised test its parameter type.
class FquiKitPieces : public ::testing::TestWithParam<PieceCase> {};

// Runs each piece under a full skin, under skins lacking one needed slot, and under none. The
// count of 0 in the last two shows that a piece checks all its slots before its first vertex, so
// it is never left half drawn.
TEST_P(FquiKitPieces, DrawsFromItsSlotsOrMarksTheCanvas) {
    const PieceCase& p = GetParam();
    {
        // The inner block ends the guard's life here, before the loop below installs other skins.
        fq_skin s = skin_without({});
        SkinGuard g(&s);
        Canvas cv;
        p.draw(&cv.cv);
        EXPECT_EQ(fq_cv_visual_status(&cv.cv), 0);
        ASSERT_EQ(cv.cv.count, p.vertices);
        EXPECT_EQ(cv.cv.vertices[0].texture, p.texture);
        EXPECT_EQ(cv.cv.vertices[0].color, p.colour) << std::hex << cv.cv.vertices[0].color;
        EXPECT_EQ(cv.cv.depth, 0) << "the stack is left as found";
    }
    // Only one role is missing at a time, so a piece with two textures, such as the panel, has to
    // notice each of them by itself.
    for (int m : p.needs) {
        fq_skin s = skin_without({m});
        SkinGuard g(&s);
        Canvas cv;
        p.draw(&cv.cv);
        EXPECT_EQ(fq_cv_visual_status(&cv.cv), 1) << "without slot " << m;
        EXPECT_EQ(cv.cv.count, 0) << "without slot " << m;
    }
    // Every guard above has ended by now, so no skin is installed.
    Canvas bare;
    p.draw(&bare.cv);
    EXPECT_EQ(fq_cv_visual_status(&bare.cv), 1) << "without a skin";
    EXPECT_EQ(bare.cv.count, 0);
}

// The last argument names each instance after its case, so a failure shows "panel_nine" instead of
// an index.
INSTANTIATE_TEST_SUITE_P(Pieces, FquiKitPieces, ::testing::ValuesIn(PIECES),
                         [](const auto& info) { return std::string(info.param.name); });

// The rect runs from (10, 20) to (110, 100). Corners 16 wide put the inner edges at 26 and 94
// across, 36 and 84 down, which are the numbers in both tables.
TEST(FquiKit, PanelCornersMirrorTheBottomRightCorner) {
    fq_skin s = skin_without({});
    SkinGuard g(&s);
    Canvas cv;
    fq_kit_panel(&cv.cv, fq_rect{10, 20, 100, 80}, 0, 1.0f);
    ASSERT_EQ(cv.cv.count, 54);
    // Centre, then the top, bottom, left and right edges in the box texture.
    const float boxes[5][4] = {{26, 36, 94, 84}, {26, 20, 94, 36}, {26, 84, 94, 100}, {10, 36, 26, 84},
                               {94, 36, 110, 84}};
    for (int i = 0; i < 5; i++) {
        // In each group of six, vertex 0 is the quad's first corner and vertex 2 the opposite one,
        // so these two fix the whole rect.
        const fq_vertex* v = &cv.cv.vertices[6 * i];
        EXPECT_EQ(v[0].texture, 101);
        expect_at(v[0], boxes[i][0], boxes[i][1], "box " + std::to_string(i));
        expect_at(v[2], boxes[i][2], boxes[i][3], "box " + std::to_string(i));
    }
    // The corners: texture (0, 0) sits at the inner point, (1, 1) at the panel's corner.
    const float corners[4][4] = {{26, 36, 10, 20}, {94, 36, 110, 20}, {94, 84, 110, 100}, {26, 84, 10, 100}};
    for (int i = 0; i < 4; i++) {
        // The corners follow the five box quads, so they start at 5 x 6 = 30. The texture
        // coordinates are the same for all four; only the positions are flipped, so vertex 2
        // always lands on the outside.
        const fq_vertex* v = &cv.cv.vertices[30 + 6 * i];
        EXPECT_EQ(v[0].texture, 103);
        EXPECT_EQ(v[0].color, 0xFF000000u);
        expect_at(v[0], corners[i][0], corners[i][1], "corner " + std::to_string(i));
        EXPECT_EQ(v[0].u, 0.0f);
        EXPECT_EQ(v[0].v, 0.0f);
        expect_at(v[2], corners[i][2], corners[i][3], "corner " + std::to_string(i));
        EXPECT_EQ(v[2].u, 1.0f);
        EXPECT_EQ(v[2].v, 1.0f);
    }
}

// Two corners of 16 need 32 units, one more than this panel's width, so a single corner image is
// stretched over the whole rect.
TEST(FquiKit, SmallPanelIsOneCornerOverTheRect) {
    fq_skin s = skin_without({});
    SkinGuard g(&s);
    Canvas cv;
    fq_kit_panel(&cv.cv, fq_rect{0, 0, 31, 100}, 1, 1.0f);
    ASSERT_EQ(cv.cv.count, 6);
    expect_at(cv.cv.vertices[0], 0, 0, "top-left");
    expect_at(cv.cv.vertices[2], 31, 100, "bottom-right");
    // Full alpha times 0.6 is 153; the first boost makes it 255 and the second is capped there.
    // The half-opacity row in the piece table shows the two boosts apart.
    EXPECT_EQ(cv.cv.vertices[0].color, 0xFFFFFFFFu) << "153 boosted twice";
}

// Both caps use the same image and run from the inner edge outwards: 10 to 0 on the left, 90 to
// 100 on the right. The middle comes last, from 10 to 90, in the box texture.
TEST(FquiKit, CapBoxMirrorsItsLeftCap) {
    fq_skin s = skin_without({});
    SkinGuard g(&s);
    Canvas cv;
    fq_kit_cap_box(&cv.cv, fq_rect{0, 0, 100, 20}, 10, 0xFFFFFFFF);
    ASSERT_EQ(cv.cv.count, 18);
    expect_at(cv.cv.vertices[0], 10, 0, "left cap from its inner edge");
    expect_at(cv.cv.vertices[2], 0, 20, "left cap");
    expect_at(cv.cv.vertices[6], 90, 0, "right cap");
    expect_at(cv.cv.vertices[8], 100, 20, "right cap");
    EXPECT_EQ(cv.cv.vertices[12].texture, 100);
    expect_at(cv.cv.vertices[12], 10, 0, "middle");
    expect_at(cv.cv.vertices[14], 90, 20, "middle");
}

// The badge is centred on (10, 10) and 10 wide, so its corners are at 5 and 15. Direction 1 leaves
// the image unturned and 0 is a half turn. Directions wrap in fours: 5 and -3 both act as 1,
// although % in C++ would leave -3 negative.
TEST(FquiKit, BadgeRotatesByDirection) {
    fq_skin s = skin_without({});
    SkinGuard g(&s);
    // The top-left corner of the square's texture lands, per direction, at:
    const struct {
        int direction;
        float x, y;
    } cases[] = {{0, 15, 15}, {1, 5, 5}, {2, 5, 15}, {3, 15, 5}, {5, 5, 5}, {-3, 5, 5}};
    for (const auto& c : cases) {
        Canvas cv;
        fq_kit_badge(&cv.cv, 10, 10, 10, c.direction, 0xFFFFFFFF, 0);
        ASSERT_EQ(cv.cv.count, 6);
        EXPECT_NEAR(cv.cv.vertices[0].x, c.x, 1e-4) << "direction " << c.direction;
        EXPECT_NEAR(cv.cv.vertices[0].y, c.y, 1e-4) << "direction " << c.direction;
        // The rotation must be popped again, or whatever is drawn next would turn with the badge.
        EXPECT_EQ(cv.cv.depth, 0);
    }
}

// The cursor is a 32-unit square from (x, y) on a screen of -320 to 320 by -240 to 240. At x =
// -352 its right edge is at -320 and only touches the screen, so nothing is drawn; at -351 one
// unit shows. The top works alike: -272 + 32 = -240.
TEST(FquiKit, CursorOnlyWhereItCanBeSeen) {
    fq_skin s = skin_without({});
    SkinGuard g(&s);
    const struct {
        float x, y;
        int drawn;
    } cases[] = {{-352, 0, 0}, {-351, 0, 1}, {320, 0, 0}, {319, 0, 1}, {0, 240, 0}, {0, -272, 0}, {0, -271, 1}};
    for (const auto& c : cases) {
        Canvas cv;
        fq_kit_cursor(&cv.cv, c.x, c.y);
        EXPECT_EQ(cv.cv.count, c.drawn ? 6 : 0) << c.x << ", " << c.y;
        // Being off screen is not a failure, so the canvas stays unmarked either way.
        EXPECT_EQ(fq_cv_visual_status(&cv.cv), 0) << c.x << ", " << c.y;
        if (c.drawn) expect_at(cv.cv.vertices[2], c.x + 32, c.y + 32, "cursor");
    }
    fq_skin no_cursor = skin_without({FQ_SKIN_CURSOR});
    // Replaces the guard's skin directly; the guard still uninstalls whatever is there at the end.
    fq_kit_set_skin(&no_cursor);
    Canvas off, on;
    fq_kit_cursor(&off.cv, -352, 0);
    EXPECT_EQ(fq_cv_visual_status(&off.cv), 0) << "off screen it needs no texture";
    fq_kit_cursor(&on.cv, 0, 0);
    EXPECT_EQ(fq_cv_visual_status(&on.cv), 1);
}

// Even with every role present these two draw nothing and mark the canvas, so a screen that uses
// them always reports an incomplete picture.
TEST(FquiKit, LockAndSymbolOnlyMark) {
    fq_skin s = skin_without({});
    SkinGuard g(&s);
    Canvas a, b;
    fq_kit_lock(&a.cv, 0, 0);
    fq_kit_symbol(&b.cv, 0, 0, 10);
    EXPECT_EQ(fq_cv_visual_status(&a.cv), 1);
    EXPECT_EQ(fq_cv_visual_status(&b.cv), 1);
    EXPECT_EQ(a.cv.count + b.cv.count, 0);
}

// These pieces take no texture from the skin. They are told apart by the mode stored in each
// vertex, and an outline keeps its thickness in shape[3].
TEST(FquiKit, FlatPillSliderAndFrame) {
    fq_skin s = skin_without({});
    SkinGuard g(&s);
    Canvas flat;
    fq_kit_flat(&flat.cv, fq_rect{0, 0, 4, 4}, 0xFF0000FF);
    ASSERT_EQ(flat.cv.count, 6);
    EXPECT_EQ(flat.cv.vertices[0].mode, (float)FQ_MODE_FLAT);

    // The pill's fill is the canvas's rounded fill; a thickness adds an outline.
    Canvas fill_only, fill_ref, pill;
    fq_kit_pill(&fill_only.cv, fq_rect{0, 0, 100, 20}, 0xFF00FF00, 0xFFFF0000, 0);
    // The reference uses radius 10, half of the pill's height of 20. Comparing with it avoids
    // fixing how many vertices a rounded fill takes.
    fq_cv_fill(&fill_ref.cv, fq_rect{0, 0, 100, 20}, 0xFF00FF00, 10);
    EXPECT_EQ(fill_only.cv.count, fill_ref.cv.count);
    fq_kit_pill(&pill.cv, fq_rect{0, 0, 100, 20}, 0xFF00FF00, 0xFFFF0000, 2);
    ASSERT_EQ(pill.cv.count, fill_ref.cv.count + 6);
    // The outline comes after the fill, so it starts where the reference fill's vertices end.
    const fq_vertex& o = pill.cv.vertices[fill_ref.cv.count];
    EXPECT_EQ(o.mode, (float)FQ_MODE_OUTLINE);
    EXPECT_EQ(o.color, 0xFFFF0000u);
    EXPECT_EQ(o.shape[3], 2.0f);

    Canvas slider;
    fq_kit_slider_track(&slider.cv, fq_rect{0, 0, 100, 10});
    ASSERT_GT(slider.cv.count, 6);
    EXPECT_EQ(slider.cv.vertices[0].color, 0x28FFFFFFu);
    // Read from the end for the same reason: the outline is the last quad, whatever the fill
    // before it needed.
    const fq_vertex& so = slider.cv.vertices[slider.cv.count - 6];
    EXPECT_EQ(so.mode, (float)FQ_MODE_OUTLINE);
    EXPECT_EQ(so.color, 0x28FFFFFFu);
    EXPECT_EQ(so.shape[3], 1.0f);

    // The frame: the soft ring draws nothing, then an outline at the scaled alpha.
    Canvas frame;
    fq_kit_frame(&frame.cv, fq_rect{0, 0, 50, 50}, 0xFF0000FF, 0.5f);
    ASSERT_EQ(frame.cv.count, 6);
    EXPECT_EQ(frame.cv.vertices[0].mode, (float)FQ_MODE_OUTLINE);
    EXPECT_EQ(frame.cv.vertices[0].color, 0x800000FFu);
    EXPECT_EQ(frame.cv.vertices[0].shape[3], 2.0f);
    EXPECT_EQ(fq_cv_visual_status(&frame.cv), 0);
}

// No face is installed here, and the third call has no context either. All three leave a mark in
// place of the text instead of failing.
TEST(FquiKit, TextWithoutAUsableFaceMarksTheCanvas) {
    fq_ctx ctx;
    fq_ctx_init(&ctx);
    Canvas a, b, c;
    fq_kit_text(&ctx, &a.cv, "Hello", 0, 0, 1, 0xFFFFFFFF, 0);
    fq_kit_title(&ctx, &b.cv, "Title");
    fq_kit_textw(nullptr, &c.cv, "Hello", 0, 0, 1, 0xFFFFFFFF, 0, 100);
    EXPECT_EQ(a.cv.count + b.cv.count + c.cv.count, 0);
    EXPECT_EQ(fq_cv_visual_status(&a.cv), 1);
    EXPECT_EQ(fq_cv_visual_status(&b.cv), 1);
    EXPECT_EQ(fq_cv_visual_status(&c.cv), 1);
}

TEST(FquiKit, TitleAndTextWithAFace) {
    fqui_test_face f;
    fqui_face_scope scope(&f.face);
    fq_ctx ctx;
    fq_ctx_init(&ctx);
    // The title: at (-288.5, -206), scale 0.8, highlight colour, centred on y
    // (20 high x 0.8: its top at -214).
    Canvas t;
    fq_kit_title(&ctx, &t.cv, "AW");
    // Two glyphs of six vertices. The glyphs sit 1 right and 3 down from the pen, and the A moves
    // the pen by 10, all scaled by 0.8: the W starts at -288.5 + 8.8 = -279.7.
    ASSERT_EQ(t.cv.count, 12);
    EXPECT_EQ(t.cv.vertices[0].texture, 3);
    EXPECT_EQ(t.cv.vertices[0].color, FQ_KIT_HIGHLIGHT);
    expect_at(t.cv.vertices[0], -288.5f + 0.8f, -214.0f + 3 * 0.8f, "title's first glyph");
    expect_at(t.cv.vertices[6], -288.5f + (10 + 1) * 0.8f, -214.0f + 3 * 0.8f, "title's second glyph");
    // Text: no wrap unless asked; the wrapped form breaks at the space.
    Canvas one, two;
    fq_kit_text(&ctx, &one.cv, "W W", 0, 0, 1, 0xFF0000FF, 0);
    // A W is 60 wide, so two of them exceed the limit of 100 and the second moves down one line,
    // 20 units. The space adds no quad, hence 12 vertices in both forms.
    fq_kit_textw(&ctx, &two.cv, "W W", 0, 0, 1, 0xFF0000FF, 0, 100);
    ASSERT_EQ(one.cv.count, 12);
    ASSERT_EQ(two.cv.count, 12);
    EXPECT_NEAR(one.cv.vertices[6].y, one.cv.vertices[0].y, 1e-4);
    EXPECT_NEAR(two.cv.vertices[6].y, two.cv.vertices[0].y + 20, 1e-4) << "second line";
    EXPECT_EQ(fq_cv_visual_status(&one.cv), 0);
}

}  // namespace

// Text layout, measuring, drawing and quads of the front-end toolkit, and
// the glyph tokens that stand for controller buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fx_fqui.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_controller.h"
#include "ui/fqui_ffont.h"
#include "ui/fqui_glyph.h"
#include "ui/fqui_tex.h"
#include "ui/fqui_text.h"
#include "ui/fqui_util.h"

namespace {

// A face held in memory: line height 20, ascent 16, cap height 14, its
// texture 256x128 at library index 2.
struct test_face {
    // The face points into the two vectors beside it, so a copied test_face would still point into
    // the original's. Tests change the object in place and call finish() again if they touched the
    // glyphs.
    fq_face face;
    std::vector<fq_glyph> glyphs;
    std::vector<fq_kern> kerns;
    test_face() {
        memset(&face, 0, sizeof face);
        strcpy(face.name, "test");
        face.line_height = 20;
        face.nominal_size = 20;
        face.ascent = 16;
        face.cap_height = 14;
        face.tex_width = 256;
        face.tex_height = 128;
        // The number is the library index plus one, which leaves 0 to mean a face without a
        // texture.
        face.texture = 3;
        add('A', 10, 8, 12, 16, 0);
        add('B', 12, 9, 12, 32, 0);
        add('V', 11, 9, 12, 48, 0);
        // W and M are wide so that a wrap width of 100 holds one W or two M but not two W: 60 + 5
        // + 60 = 125.
        add('W', 60, 50, 12, 64, 0);
        add('M', 50, 40, 12, 128, 0);
        add('$', 7, 5, 14, 0, 32);
        add('\\', 6, 4, 14, 16, 32);
        add(' ', 5, 0, 0, 0, 0);
        add(0xE9, 9, 7, 10, 32, 32);  // é
        // Bytes that are not valid UTF-8 are laid out with this glyph, so "A" and 0xFF measure 10
        // + 8 = 18.
        add(0xFFFD, 8, 6, 6, 48, 32);
        // V after A is pulled in by 2.
        kerns.push_back({'A', -2});
        // The pair is stored with the right-hand glyph and names the left-hand one. "AV" is
        // therefore 10 + 11 - 2 = 19 wide and "VA" stays 21.
        for (auto& g : glyphs)
            if (g.code == 'V') g.kern_first = 0, g.kern_count = 1;
        finish();
    }
    void add(uint32_t code, uint16_t adv, uint8_t w, uint8_t h, uint16_t tx, uint16_t ty) {
        fq_glyph g;
        memset(&g, 0, sizeof g);
        g.code = code;
        g.advance = adv;
        g.width = w;
        g.height = h;
        g.tex_x = tx;
        g.tex_y = ty;
        // All glyphs share these offsets, so a quad at scale 1 starts 1 right of the pen and 3
        // below the top of its line.
        g.x_offset = 1;
        g.y_offset = 3;
        glyphs.push_back(g);
    }
    // Sorts the glyphs by code, then takes the pointers. Adding a glyph can move the vector's
    // storage, so this has to come after the last add().
    void finish() {
        std::sort(glyphs.begin(), glyphs.end(), [](const fq_glyph& a, const fq_glyph& b) { return a.code < b.code; });
        face.glyphs = glyphs.data();
        face.glyph_count = (int32_t)glyphs.size();
        face.kerns = kerns.data();
        face.kern_count = (uint32_t)kerns.size();
    }
};

// Sets the current face for one scope and restores the built-in one.
struct face_scope {
    // The current face is shared by the whole toolkit. The scope must be declared after the face
    // it names, so that it lets go of the face before the face is destroyed. It does not remember
    // an earlier face: leaving a scope selects the built-in one.
    explicit face_scope(const fq_face* f) { fq_text_set_face(f); }
    ~face_scope() { fq_text_set_face(nullptr); }
};

struct layout {
    fq_layout l;
    // Null text is passed on as it is and gives one empty line.
    layout(const char* text, float wrap = 0, float leading = 0) { fq_text_layout(&l, text, wrap, leading, 0); }
    ~layout() { fq_text_layout_free(&l); }
    std::vector<float> widths() const {
        std::vector<float> w;
        for (int i = 0; i < l.line_count; i++) w.push_back(l.lines[i].width);
        return w;
    }
};

struct layout_case {
    const char* name;
    std::string text;
    float wrap;
    // A single negative width means that the widths are not compared and just one line is
    // expected.
    std::vector<float> widths;
    int items;  // -1: not checked
};

TEST(FqText, LaysOutLinesTokensAndWraps) {
    // The face has no N, so its glyph is missing and adds no width. As a token, 62 of them make
    // one 24-wide item; with 63 the two dollars and the letters become 65 separate items.
    const std::string name62(62, 'N'), name63(63, 'N');
    const layout_case cases[] = {
        {"empty text is one empty line", "", 0, {0}, 0},
        {"a token is a 24-wide gap", "A$PAD_LEFT$B", 0, {46}, 3},
        {"two dollars are characters", "A$$B", 0, {36}, 4},
        {"a name with a space is no token", "$PAD LEFT$", 0, {-1}, 10},
        {"62 characters make a token", "$" + name62 + "$", 0, {24}, 1},
        {"63 characters do not", "$" + name63 + "$", 0, {-1}, 65},
        {"newline", "A\nB", 0, {10, 12}, 2},
        {"caret", "A^B", 0, {10, 12}, 2},
        {"backslash n", "A\\nB", 0, {10, 12}, 2},
        {"a lone backslash is a character", "A\\B", 0, {28}, 3},
        {"a trailing break leaves an empty line", "A\n", 0, {10, 0}, 1},
        {"two breaks in a row", "A\n\nB", 0, {10, 0, 12}, 2},
        {"a space between two words wraps", "W W", 100, {60, 60}, 3},
        {"a long word is not broken", "MMM", 100, {150}, 3},
        {"a long word runs on to the next space", "MMM W", 100, {150, 60}, 5},
        {"spaces at a wrap are dropped", "W   W", 100, {60, 60}, 5},
        {"greedy: as many words as fit", "AAAA AAAA AAAA", 45, {40, 40, 40}, 14},
        {"fits exactly", "AAAA A", 55, {55}, 6},
        {"no wrap width: one line", "W W W", 0, {190}, 5},
        {"trailing spaces are dropped", "A  ", 0, {10}, 3},
        {"leading spaces stay on the first line", "  A", 0, {20}, 3},
        {"kerning after A", "AV", 0, {19}, 2},
        {"no kerning the other way", "VA", 0, {21}, 2},
        {"no kerning at a line's start", "A\nV", 0, {10, 11}, 2},
        {"no kerning at a wrapped line's start", "AAAA AV", 45, {40, 19}, 7},
        {"a missing glyph has no advance", "AqB", 0, {22}, 3},
        {"utf-8 decodes", "A\xC3\xA9", 0, {19}, 2},
        {"invalid utf-8 is U+FFFD", "A\xFF", 0, {18}, 2},
    };
    test_face f;
    face_scope s(&f.face);
    for (const auto& c : cases) {
        // Some widths traced: "A$PAD_LEFT$B" is 10 + 24 + 12 = 46 and "A$$B" is 10 + 7 + 7 + 12 =
        // 36. "AAAA A" is 40 + 5 + 10 = 55 and stays whole at a wrap width of 55, so a line may
        // fill the width exactly. Spaces dropped at a wrap lose their width but remain items: "W
        // W" has five.
        layout l(c.text.c_str(), c.wrap);
        if (c.widths.size() == 1 && c.widths[0] < 0) {
            EXPECT_EQ(l.l.line_count, 1) << c.name;
        } else {
            EXPECT_EQ(l.widths(), c.widths) << c.name;
        }
        if (c.items >= 0) {
            EXPECT_EQ(l.l.item_count, c.items) << c.name;
        }
        std::vector<float> w = l.widths();
        // The layout has at least one line even for empty text, so the maximum exists.
        EXPECT_EQ(l.l.max_width, *std::max_element(w.begin(), w.end())) << c.name;
    }
}

TEST(FqText, ItemsOfTokensMissingGlyphsAndKerning) {
    test_face f;
    face_scope s(&f.face);
    layout a("A$PAD_LEFT$q$ICON_SPACER$$JOY_EVENT_VORN_ICON_SPACER$");
    ASSERT_EQ(a.l.item_count, 5);
    // With no controller set the token has no icon, yet it keeps its 24 units, so the text does
    // not shift when an icon is bound.
    EXPECT_EQ(a.l.items[1].kind, FQ_ITEM_GLYPH);
    EXPECT_EQ(a.l.items[1].glyph, FQ_GLYPH_NONE);
    EXPECT_EQ(a.l.items[1].advance, 24);
    EXPECT_EQ(a.l.items[1].x, 10);
    EXPECT_EQ(a.l.items[2].missing, 1);
    EXPECT_EQ(a.l.items[2].code, 0);
    EXPECT_EQ(a.l.items[3].glyph, FQ_GLYPH_SPACER);
    EXPECT_EQ(a.l.items[4].glyph, FQ_GLYPH_SPACER);  // the prefix is dropped
    layout k("AV");
    EXPECT_EQ(k.l.items[1].kern, -2);
    // The kerning is already part of the position: V stands at 10 - 2 = 8.
    EXPECT_EQ(k.l.items[1].x, 8);
    layout n(nullptr);
    EXPECT_EQ(n.l.line_count, 1);
}

TEST(FqText, HeightsAndTheBuiltInFace) {
    test_face f;
    {
        face_scope s(&f.face);
        layout l("A\nB\nA", 0, 4);
        EXPECT_EQ(l.l.line_advance, 24);
        // Leading goes between lines and not below the last: 3 * 20 + 2 * 4 = 68.
        EXPECT_EQ(l.l.total_height, 68);
        float w = -1, h = -1;
        fq_text_measure("AB\nA", 2, 0, 0, 0, &w, &h);
        // Both results are scaled: the wider line is (10 + 12) * 2 = 44 and the two lines are 2 *
        // 20 * 2 = 80 high. Either result pointer may be null.
        EXPECT_EQ(w, 44);
        EXPECT_EQ(h, 80);
        fq_text_measure("AB", 1, 0, 0, 0, nullptr, nullptr);
    }
    // The scope has ended, so the built-in face is current again.
    const fq_face* b = fq_text_face();
    EXPECT_EQ(b, fq_face_builtin());
    EXPECT_STREQ(b->name, "builtin");
    EXPECT_EQ(b->line_height, 26u);
    EXPECT_EQ(b->nominal_size, 26);
    EXPECT_EQ(b->ascent, 22);
    EXPECT_EQ(b->cap_height, 20);
    EXPECT_NE(b->builtin, 0u);
    EXPECT_EQ(b->texture, 0);
    float w = -1, h = -1;
    fq_text_measure("HELLO\nWORLD", 1, 0, 0, 0, &w, &h);
    // The built-in face has line metrics but gives these letters no width, so only the height, 2 *
    // 26, is useful for layout.
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 52);
}

// --- drawing ----------------------------------------------------------------------

struct canvas {
    fq_canvas cv;
    canvas() { fq_cv_init(&cv); }
    ~canvas() { fq_cv_free(&cv); }
};

TEST(FqText, DrawsGlyphQuads) {
    test_face f;
    face_scope s(&f.face);
    canvas c;
    fq_text_draw(&c.cv, "A B", 10, 20, 2, 0xFF00FF00u, 0, 0, 0, 0);
    // A quad is six vertices. Vertex 0 is its top left corner and vertex 2 its bottom right one,
    // which the tests below rely on as well.
    ASSERT_EQ(c.cv.count, 12);  // the space has no quad
    const fq_vertex* v = c.cv.vertices;
    // The glyph's offset and size are scaled, the text position is not: A runs from x = 12 to 28
    // and from y = 26 to 50.
    EXPECT_EQ(v[0].x, 10 + 1 * 2);
    EXPECT_EQ(v[0].y, 20 + 3 * 2);
    EXPECT_EQ(v[2].x, 10 + 2 + 8 * 2);
    EXPECT_EQ(v[2].y, 20 + 6 + 12 * 2);
    EXPECT_FLOAT_EQ(v[0].u, 16.0f / 256);
    EXPECT_FLOAT_EQ(v[2].u, 24.0f / 256);
    EXPECT_FLOAT_EQ(v[2].v, 12.0f / 128);
    EXPECT_EQ(v[0].texture, 3);
    EXPECT_EQ(v[0].mode, (float)FQ_MODE_TEXTURE);
    EXPECT_EQ(v[0].color, 0xFF00FF00u);
    EXPECT_EQ(v[6].x, 10 + (15 + 1) * 2);  // B after A and the space
    EXPECT_EQ(c.cv.visual_status, 0);
}

struct justify_case {
    const char* name;
    uint32_t flags;
    float x0, y0;  // of the first vertex of the first line
    float x1;      // of the first vertex of the second line
};

TEST(FqText, Justification) {
    // Lines "AB" (22 wide) and "A" (10); scale 2; two lines of 20 are 40 + 20 high.
    const justify_case cases[] = {
        {"start", 0, 100 + 2, 50 + 6, 100 + 2},
        {"centred", 1, 100 - 22 + 2, 50 + 6, 100 - 10 + 2},
        {"end", 2, 100 - 44 + 2, 50 + 6, 100 - 20 + 2},
        {"centre and end: centred", 3, 100 - 22 + 2, 50 + 6, 100 - 10 + 2},
        {"vertically centred", 4, 100 + 2, 50 - 40 + 6, 100 + 2},
        {"bottom", 8, 100 + 2, 50 - 80 + 6, 100 + 2},
        {"bottom wins over centred", 12, 100 + 2, 50 - 80 + 6, 100 + 2},
    };
    test_face f;
    face_scope s(&f.face);
    for (const auto& k : cases) {
        canvas c;
        // Each line is shifted by its own width: centred, "AB" moves left by 22 and "A" by 10.
        // Vertically the block moves as one, 80 units high at this scale, so centring lifts it by
        // 40 and flag 8 by 80.
        fq_text_draw(&c.cv, "AB\nA", 100, 50, 2, 0xFFFFFFFFu, k.flags, 0, 0, 0);
        ASSERT_EQ(c.cv.count, 18) << k.name;
        EXPECT_EQ(c.cv.vertices[0].x, k.x0) << k.name;
        EXPECT_EQ(c.cv.vertices[0].y, k.y0) << k.name;
        // The line break makes no quad, so vertex 12 begins the third glyph, the A of the second
        // line.
        EXPECT_EQ(c.cv.vertices[12].x, k.x1) << k.name;
        EXPECT_EQ(c.cv.vertices[12].y, k.y0 + 40) << k.name;
    }
}

TEST(FqText, DrawsNothingWithoutAUsableFaceOrColour) {
    test_face f;
    test_face untextured;
    untextured.face.texture = 0;
    struct {
        const char* name;
        const fq_face* face;
        const char* text;
        uint32_t rgba;
        int status;
    } cases[] = {
        {"built-in face", nullptr, "A", 0xFFFFFFFFu, 1},
        {"face without texture", &untextured.face, "A", 0xFFFFFFFFu, 1},
        {"alpha 0", &f.face, "A", 0x00FFFFFFu, 0},
        {"alpha 0 on the built-in face", nullptr, "A", 0x00FFFFFFu, 0},
        {"null text", nullptr, nullptr, 0xFFFFFFFFu, 0},
    };
    // Status 1 reports visible text that has no texture to draw with. Text that would show nothing
    // anyway, through alpha 0 or a null string, leaves it at 0 even on the built-in face.
    for (const auto& k : cases) {
        face_scope s(k.face);
        canvas c;
        fq_text_draw(&c.cv, k.text, 0, 0, 1, k.rgba, 0, 0, 0, 0);
        EXPECT_EQ(c.cv.count, 0) << k.name;
        EXPECT_EQ(c.cv.visual_status, k.status) << k.name;
    }
    test_face unsized;
    // Texture coordinates are divided by this size, so a face with a width of 0 must emit no
    // quads.
    unsized.face.tex_width = 0;
    face_scope s(&unsized.face);
    canvas c;
    fq_text_draw(&c.cv, "AB", 0, 0, 1, 0xFFFFFFFFu, 0, 0, 0, 0);
    EXPECT_EQ(c.cv.count, 0);
}

TEST(FqText, WrapsWhenDrawing) {
    test_face f;
    face_scope s(&f.face);
    canvas c;
    fq_text_draw(&c.cv, "W W", 0, 0, 1, 0xFFFFFFFFu, 0, 100, 5, 0);
    ASSERT_EQ(c.cv.count, 12);
    // The space at the wrap is dropped, so the second W starts at its own offset of 1. Its line is
    // 20 + 5 below the first.
    EXPECT_EQ(c.cv.vertices[6].x, 1);
    EXPECT_EQ(c.cv.vertices[6].y, 25 + 3);
}

TEST(FqText, InkMarksOnlyTheFacesVertices) {
    test_face f;
    face_scope s(&f.face);
    canvas c;
    // The image uses the same texture number as the face, so the ink mode has to be limited to the
    // vertices this text adds.
    fq_cv_image_rect(&c.cv, fq_rect{0, 0, 4, 4}, 3, 0xFFFFFFFFu);  // drawn before: untouched
    fq_text_draw_ink(&c.cv, "AB", 0, 0, 1, 0xFF123456u, 0, 0);
    ASSERT_EQ(c.cv.count, 18);
    for (int i = 0; i < 6; i++) EXPECT_EQ(c.cv.vertices[i].mode, (float)FQ_MODE_TEXTURE);
    for (int i = 6; i < 18; i++) EXPECT_EQ(c.cv.vertices[i].mode, (float)FQ_MODE_INK);
}

// --- tokens -----------------------------------------------------------------------

struct ps2_icons {
    fq_controller ctl;
    fq_texlib lib;
    // The family is chosen before the binding and the pack, and the profile becomes current last,
    // once it is complete. ACCEPT is the one action bound, so other names such as BACK stay
    // without an icon.
    ps2_icons() {
        fq_controller_init(&ctl);
        fq_texlib_init(&lib);
        fq_controller_select(&ctl, FQ_FAMILY_PS2);
        fq_controller_bind(&ctl, "ACCEPT", fq_hash_upper("PS2_CROSS"));
        fx_bytes pack = fx_icon_pack_write(fx_ps2_icon_pack(1));
        EXPECT_EQ(fq_controller_load_pack(&ctl, &lib, pack.data(), pack.size()), 1);
        fq_glyph_set_controller(&ctl);
    }
    ~ps2_icons() {
        // The toolkit holds a pointer to ctl, which has to be cleared before ctl goes away.
        fq_glyph_set_controller(nullptr);
        fq_texlib_free(&lib);
    }
};

TEST(FqGlyph, TokensThroughTheControllerProfile) {
    // The odd starting values show that the call writes both fields.
    fq_glyph_token t = {7, 1};
    EXPECT_EQ(fq_glyph_for_token("ICON_SPACER", 5, &t), 1);
    EXPECT_EQ(t.glyph, FQ_GLYPH_SPACER);
    EXPECT_EQ(t.flag, 0);
    EXPECT_EQ(fq_glyph_for_token("ACCEPT", 0, &t), 1);
    // A name without an icon still returns 1; the glyph value is what tells it apart.
    EXPECT_EQ(t.glyph, FQ_GLYPH_NONE);  // no profile
    EXPECT_EQ(fq_glyph_controller(), nullptr);
    ps2_icons icons;
    int slot = 0;
    ASSERT_EQ(fq_controller_token(&icons.ctl, "ACCEPT", &slot), 0);
    EXPECT_EQ(fq_glyph_for_token("ACCEPT", 0, &t), 1);
    // Icon glyphs are the texture number plus 24, so glyph 25 is texture 1, as the drawing test
    // below uses.
    EXPECT_EQ(t.glyph, slot + 24);
    EXPECT_EQ(fq_glyph_for_token("BACK", 0, &t), 1);
    EXPECT_EQ(t.glyph, FQ_GLYPH_NONE);
    EXPECT_STREQ(fq_glyph_name(1), "original-resource");
    EXPECT_STREQ(fq_glyph_name(0), "unbound");
}

TEST(FqGlyph, DrawsIconsOnly) {
    canvas c;
    fq_glyph_draw(&c.cv, 1, 0, 0, 24, 0xFFFFFFFFu);
    fq_glyph_draw(&c.cv, 24, 0, 0, 24, 0xFFFFFFFFu);
    EXPECT_EQ(c.cv.count, 0);
    EXPECT_EQ(c.cv.visual_status, 0);
    // The position is the centre of the icon: 8 wide at (10, 20) runs from x = 6 to 14 and from y
    // = 16 to 24.
    fq_glyph_draw(&c.cv, 25, 10, 20, 8, 0xFFFFFFFFu);
    ASSERT_EQ(c.cv.count, 6);
    EXPECT_EQ(c.cv.vertices[0].texture, 1);
    EXPECT_EQ(c.cv.vertices[0].x, 6);
    EXPECT_EQ(c.cv.vertices[2].y, 24);
}

TEST(FqGlyph, TokenInATextDrawsTheIcon) {
    ps2_icons icons;
    int slot = 0;
    fq_controller_token(&icons.ctl, "ACCEPT", &slot);
    test_face f;
    face_scope s(&f.face);
    canvas c;
    fq_text_draw(&c.cv, "A$JOY_EVENT_VORN_ACCEPT$$ICON_SPACER$B", 0, 0, 2, 0xFFFFFFFFu, 0, 0, 0, 0);
    // A, the icon and B make three quads; the spacer just moves the pen.
    ASSERT_EQ(c.cv.count, 18);
    const fq_vertex* icon = &c.cv.vertices[6];
    EXPECT_EQ(icon[0].texture, slot);
    // Centred at (20 + 24, 2 * 16 - 2 * 14 / 2), 48 wide.
    EXPECT_EQ(icon[0].x, 20);
    EXPECT_EQ(icon[0].y, 18 - 24);
    EXPECT_EQ(icon[2].x, 68);
    EXPECT_EQ(c.cv.vertices[12].x, (10 + 24 + 24 + 1) * 2);  // B after the spacer's gap
}

// --- quads ------------------------------------------------------------------------

struct quads {
    std::vector<fq_text_quad> q;
    // Copies the quad, so the results do not depend on the pointer after the call.
    static void cb(void* user, const fq_text_quad* quad) { ((quads*)user)->q.push_back(*quad); }
};

TEST(FqText, QuadsPerDrawableGlyph) {
    test_face f;
    // Until finish() runs again the face still has its old pointers and counts, so it must not be
    // used in between.
    f.glyphs.clear();
    f.kerns.clear();
    f.add('A', 10, 8, 12, 16, 0);
    f.add(' ', 5, 2, 2, 0, 64);  // a space with a size has a quad here
    f.add('B', 12, 9, 12, 32, 0);
    f.finish();
    quads out;
    float w = -1;
    fq_text_quads(&f.face, "A B$X$q\nBA", 2, quads::cb, &out, &w);
    EXPECT_EQ(fq_text_face(), fq_face_builtin());  // the current face is restored
    // The token X and the missing q emit nothing; A, the space and B of the first line and B and A
    // of the second remain.
    ASSERT_EQ(out.q.size(), 5u);
    EXPECT_EQ(out.q[0].code, (uint32_t)'A');
    EXPECT_EQ(out.q[0].x0, 2);
    EXPECT_EQ(out.q[0].y0, 6);
    EXPECT_EQ(out.q[0].x1, 18);
    EXPECT_EQ(out.q[0].y1, 30);
    EXPECT_FLOAT_EQ(out.q[0].tu0, 16.0f / 256);
    EXPECT_FLOAT_EQ(out.q[0].tv1, 12.0f / 128);
    EXPECT_EQ(out.q[1].code, (uint32_t)' ');
    EXPECT_EQ(out.q[2].code, (uint32_t)'B');
    EXPECT_EQ(out.q[2].x0, (1 + 15) * 2);
    EXPECT_EQ(out.q[3].y0, 6 + 40);  // second line
    // The width is that of the last line and is not scaled: "BA" is 12 + 10 = 22, although the
    // first line is already 27 before its token.
    EXPECT_EQ(w, 22);
    EXPECT_EQ(out.q[3].x0, 2);

    // No texture size: nothing to emit, the width still comes back.
    f.face.tex_height = 0;
    out.q.clear();
    fq_text_quads(&f.face, "AB", 1, quads::cb, &out, &w);
    EXPECT_TRUE(out.q.empty());
    EXPECT_EQ(w, 22);
    // Without a face the width is set to 0, not left as it was. The callback and the width pointer
    // may be null too, as the last call shows.
    fq_text_quads(nullptr, "AB", 1, quads::cb, &out, &w);
    EXPECT_TRUE(out.q.empty());
    EXPECT_EQ(w, 0);
    fq_text_quads(&f.face, "AB", 1, nullptr, nullptr, nullptr);
}

TEST(FqText, QuadsKeepAnotherCurrentFace) {
    test_face cur, other;
    face_scope s(&cur.face);
    quads out;
    // The function works with the face it is given and afterwards puts back the one that was
    // current, not the built-in face.
    fq_text_quads(&other.face, "A", 1, quads::cb, &out, nullptr);
    EXPECT_EQ(fq_text_face(), &cur.face);
    EXPECT_EQ(out.q.size(), 1u);
}

}  // namespace

// The screen of every basic widget kind, run under the widget root on the
// sample front end's skin, face and string table and drawn through the
// canvas renderer on llvmpipe: once settled and once half way through its
// fade-in. Each capture goes to a PNG that pngcheck accepts and in which
// Pillow finds the widgets' colours at their places.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fqui_capture.h"
#include "fqui_gl_env.h"
#include "fx_fqui_widgets.h"
#include "fx_registry.h"
#include "render/render.h"
#include "sample_layout.h"
#include "ui/fqui_assets.h"
#include "ui/fqui_gl.h"
#include "ui/fqui_kit.h"
#include "ui/fqui_root.h"
#include "ui/fqui_text.h"

namespace {

struct Env : ::testing::Environment {
    fqui_gl_context gl;
    std::string dir;
    fq_assets assets{};
    fq_skin skin{};
    void SetUp() override {
        ASSERT_EQ(fqui_gl_open(&gl), 1) << SDL_GetError();
        dir = fx_temp_dir("widgets_gl");
        ASSERT_TRUE(fx_sample_data_write(dir));
        char err[256];
        ASSERT_EQ(fq_assets_open(&assets, dir.c_str(), nullptr, err, sizeof err), 1) << err;
        ASSERT_EQ(fq_skin_resolve(&skin, &assets), FQ_SKIN_ROLES) << "the sample skin has every role";
        fq_kit_set_skin(&skin);
        ASSERT_NE(fq_assets_main_face(&assets), nullptr);
        fq_text_set_face(fq_assets_main_face(&assets));
    }
    void TearDown() override {
        fq_text_set_face(nullptr);
        fq_kit_set_skin(nullptr);
        fq_assets_close(&assets);
        fx_remove_tree(dir);
        fqui_gl_close(&gl);
    }
};
Env* const g_env = (Env*)::testing::AddGlobalTestEnvironment(new Env());

struct Root {
    fq_ui ui;
    Root() {
        fq_ui_init(&ui);
        ui.ctx.strtab = &g_env->assets.strings;
    }
    ~Root() { fq_ui_free(&ui); }
};

using Checks = fqui_checks;

// Draws the root through the renderer over black, writes the capture and
// has pngcheck and Pillow look at it.
void capture(fq_ui* ui, const std::string& name, const Checks& checks) {
    fqui_capture_root(ui, &g_env->assets.textures, "fqui_widgets_" + name, checks);
}

// The colour a widget's tint gives over black: the skin piece's colour times
// the tint's alpha and the piece's own alpha where it is looked at.
int over_black(int channel, float alpha) { return (int)std::lround(channel * alpha); }

// The sample skin's boxes hold 0.75 alpha inside their rim, stored in four
// bits by their DXT3 blocks.
const float BOX = 187.0f / 255.0f;

// The pieces drawn over black alone, at the screen's alpha a.
Checks alone_checks(float a) {
    fx_basic_places p = fx_basic_screen_places();
    Checks c;
    // The grid's white cell: the skin's white box in the cell colour.
    c.px(p.grid_white_x, p.grid_white_y, over_black(255, BOX * a), over_black(255, BOX * a), over_black(255, BOX * a),
         6);
    // The focused menu button's box, the unfocused one's faint white fill.
    c.px(p.menu_box_x, p.menu_box_y, over_black(20, BOX * a), over_black(30, BOX * a), over_black(60, BOX * a), 4);
    float faint = 105.0f / 255.0f * BOX * a;
    c.px(p.menu2_x, p.menu2_y, over_black(255, faint), over_black(255, faint), over_black(255, faint), 6);
    // The switcher's left arrow in its 0x96 tint; the scroll bar's track in 0x8C.
    float arrow = 150.0f / 255.0f * a;
    c.px(p.arrow_x, p.arrow_y, over_black(200, arrow), over_black(200, arrow), over_black(210, arrow), 6);
    float track = 140.0f / 255.0f * BOX * a;
    c.px(p.track_x, p.track_y, over_black(255, track), over_black(255, track), over_black(255, track), 6);
    return c;
}

TEST(WidgetScreens, EveryBasicWidgetSettled) {
    Root r;
    fx_basic_screen s;
    fx_basic_screen_init(&s);
    fq_ui_push(&r.ui, &s.screen);
    fx_basic_screen_stats(&s);
    for (int i = 0; i < 30; i++) fq_ui_update(&r.ui, 20);
    EXPECT_EQ(fq_screen_focused(&s.screen), &s.menu.base);
    EXPECT_FLOAT_EQ(fq_screen_alpha(&s.screen), 1.0f);
    Checks c = alone_checks(1.0f);
    // The slider's and the first stat bar's fill: opaque green over their grooves.
    fx_basic_places p = fx_basic_screen_places();
    c.px(p.band_x, p.band_y, 0x63, 0xB2, 0x22, 3).px(p.stat_x, p.stat_y, 0x63, 0xB2, 0x22, 3);
    // "WIDGETS" from the string table in place of "TITLE": seven letters of
    // 12 x 0.8 units from x = -288 end near -221, five near -240.
    c.ink(-236, -214, -225, -198).dark(-216, -214, -190, -198);
    c.ink(-288, -176, -260, -164);                          // the second label
    c.ink(-208, -118, -172, -106);                          // "RACE" on its button
    c.ink(-200, 72, -140, 88);                              // the switcher's caption
    c.ink(60, 100, 160, 120);                               // the busy arrows
    c.ink(-300, 200, 300, 239);                             // the hint bar
    c.dark(0, -220, 20, -200).dark(-316, -236, -300, -220);  // between the pieces
    capture(&r.ui, "basic", c);
    fx_basic_screen_free(&s);
}

TEST(WidgetScreens, EveryBasicWidgetMidFadeIn) {
    Root r;
    fx_basic_screen s;
    fx_basic_screen_init(&s);
    fq_ui_push(&r.ui, &s.screen);
    fx_basic_screen_stats(&s);
    fq_ui_update(&r.ui, 1);
    for (int i = 0; i < 4; i++) fq_ui_update(&r.ui, 400);  // the stat bars settle...
    fq_anim_play(&s.screen.transition, 0, 0);                // ...and the screen fades in again
    fq_ui_update(&r.ui, 90);
    float a = fq_screen_alpha(&s.screen);
    ASSERT_GT(a, 0.2f);
    ASSERT_LT(a, 0.8f);
    EXPECT_NEAR(r.ui.hintbar.opacity, a, 1e-6) << "the hint bar fades with its screen";
    capture(&r.ui, "basic_fading", alone_checks(a));
    fx_basic_screen_free(&s);
}

}  // namespace

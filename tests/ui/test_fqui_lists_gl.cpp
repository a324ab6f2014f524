// The list, entry and overlay sample screens run under the widget root on
// the sample front end's skin, face, string table and icon textures, and
// drawn through the canvas renderer on llvmpipe: each list page, the entry
// screen after typing, each dialog style, the overlays stacked, and a
// full-screen push half way through the old screen's fade-out. Each capture
// goes to a PNG that pngcheck accepts and in which Pillow finds the widgets'
// colours at their places.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fqui_capture.h"
#include "fx_fqui_lists.h"
#include "fx_registry.h"
#include "sample_layout.h"
#include "ui/fqui_assets.h"
#include "ui/fqui_kit.h"
#include "ui/fqui_root.h"
#include "ui/fqui_text.h"

namespace {

struct Env : ::testing::Environment {
    fqui_gl_context gl;
    std::string dir;
    fq_assets assets{};
    fq_skin skin{};
    std::vector<std::string> cars;
    std::vector<const char*> car_names;
    void SetUp() override {
        ASSERT_EQ(fqui_gl_open(&gl), 1) << SDL_GetError();
        dir = fx_temp_dir("lists_gl");
        ASSERT_TRUE(fx_sample_data_write(dir));
        char err[256];
        ASSERT_EQ(fq_assets_open(&assets, dir.c_str(), nullptr, err, sizeof err), 1) << err;
        ASSERT_EQ(fq_skin_resolve(&skin, &assets), FQ_SKIN_ROLES) << "the sample skin has every role";
        fq_kit_set_skin(&skin);
        ASSERT_NE(fq_assets_main_face(&assets), nullptr);
        fq_text_set_face(fq_assets_main_face(&assets));
        cars = fx_sample_car_names();
        for (const std::string& c : cars) car_names.push_back(c.c_str());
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
    std::vector<uint32_t> cues;
    Root() {
        fq_ui_init(&ui);
        ui.ctx.strtab = &g_env->assets.strings;
        ui.ctx.cue_fn = [](void* user, uint32_t cue) { ((std::vector<uint32_t>*)user)->push_back(cue); };
        ui.ctx.user = &cues;
    }
    ~Root() { fq_ui_free(&ui); }
    void run(int ms) {
        for (int t = 0; t < ms; t += 20) fq_ui_update(&ui, 20);
    }
    std::vector<fq_event> events() {
        std::vector<fq_event> out;
        fq_event e;
        while (fq_ui_poll(&ui, &e)) out.push_back(e);
        return out;
    }
    void capture(const std::string& name, const fqui_checks& c) {
        ui.ctx.pointer_shown = 0;  // the cursor would sit at the centre
        fqui_capture_root(&ui, &g_env->assets.textures, "fqui_lists_" + name, c);
    }
};

struct Lists {
    fx_list_screen s;
    Lists() { fx_list_screen_init(&s, &g_env->assets, g_env->car_names.data(), (int)g_env->car_names.size()); }
    ~Lists() { fx_list_screen_free(&s); }
};

const uint32_t GREEN = 0x22B263;  // slider and stat fills
// The sample skin's boxes hold 0.75 alpha inside their rim, stored in four
// bits by their DXT3 blocks.
const float BOX = 187.0f / 255.0f;
// The skin's arrow (200, 200, 210) in the badges' 0x96 tint over black.
const uint32_t ARROW_OVER_BLACK = 0x7C7676;

// c over under at alpha a, channel by channel.
uint32_t over(uint32_t c, uint32_t under, float a) {
    uint32_t out = 0;
    for (int k = 0; k < 3; k++) {
        float v = (float)(c >> (8 * k) & 0xFF) * a + (float)(under >> (8 * k) & 0xFF) * (1 - a);
        out |= (uint32_t)std::lround(v) << (8 * k);
    }
    return out;
}

uint32_t grey(float v) {
    uint32_t g = (uint32_t)std::lround(v);
    return g | g << 8 | g << 16;
}

TEST(ListScreens, IconStripShowsItsIconTexturesAndTitle) {
    Root r;
    Lists l;
    fq_ui_push(&r.ui, &l.s.screen);
    r.run(600);
    EXPECT_EQ(fq_screen_focused(&l.s.screen), &l.s.icons.base);
    EXPECT_FLOAT_EQ(l.s.icons.scroll, 1.0f);
    fqui_checks c;
    // The selected icon off the highlight's glow, and both neighbours.
    c.px(-50, -110, fx_sample_icon_colour(1), 2).px(-190, -120, fx_sample_icon_colour(0), 2);
    c.px(190, -120, fx_sample_icon_colour(2), 2);
    c.ink(200, -206, 287, -192);  // "GARAGE", right-aligned
    c.ink(-40, -96, 40, -80);     // the selected icon's name
    c.dark(-200, -40, 200, 150);  // nothing below the strip on this page
    r.capture("icons", c);
}

TEST(ListScreens, CarSelectorOverTheSampleCars) {
    Root r;
    Lists l;
    fq_ui_push(&r.ui, &l.s.screen);
    fx_list_screen_page(&l.s, &r.ui.ctx, FX_LIST_CARS);
    r.run(600);
    ASSERT_EQ(l.s.cars.filtered_count, (int)g_env->cars.size());
    fq_ui_action(&r.ui, FQ_ACTION_RIGHT);
    r.run(600);
    auto ev = r.events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].type, FQ_EV_CHANGE);
    EXPECT_EQ(ev[0].source, 110);
    EXPECT_EQ(ev[0].a, 1);
    EXPECT_EQ(ev[0].b, 1);
    fqui_checks c;
    c.ink(40, -152, 146, -136);   // the second car's name
    c.lit(-40, 104, 40, 120, 60).dark(-40, 96, 40, 100);  // "2 / 3" in small grey letters
    c.lit(-150, 70, 150, 86, 60);                        // the notice about the missing art
    c.px(95, -208, ARROW_OVER_BLACK, 6);  // the filter switcher's left arrow
    // The first stat bar's fill, from -284 along 170 units at the car's value.
    float v = l.s.cars.stats.current[0];
    ASSERT_GT(v, 0.2f);
    c.px(-284 + 170 * v * 0.5f, 176, GREEN, 3);
    r.capture("cars", c);
}

TEST(ListScreens, OptionsListRowsSliderAndDisabledRow) {
    Root r;
    Lists l;
    fq_ui_push(&r.ui, &l.s.screen);
    fx_list_screen_page(&l.s, &r.ui.ctx, FX_LIST_OPTIONS);
    fq_ui_action(&r.ui, FQ_ACTION_DOWN);
    r.run(600);
    EXPECT_EQ(l.s.options.selected, 1);
    fqui_checks c;
    fq_option_geom g1, g3;
    fq_options_row_geom(&l.s.options, 1, &g1);
    fq_options_row_geom(&l.s.options, 3, &g3);
    c.px(90, g3.centre_y, GREEN, 3);              // the volume slider's fill at 0.5
    c.ink(-269, g1.text_y - 8, -200, g1.text_y + 8);  // the lit row's label
    c.ink(100, g1.text_y - 8, 160, g1.text_y + 8);    // its choice
    // Right of the lit row's text its dark highlight lies over the panel.
    c.red("red<", 60, g1.centre_y - 12, 100).red("red>", 60, g1.centre_y + 30, 150);
    r.capture("options", c);
    // Accept on the choice row steps it; the application sees the change.
    fq_ui_action(&r.ui, FQ_ACTION_ACCEPT);
    r.run(40);
    auto ev = r.events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].type, FQ_EV_CHANGE);
    EXPECT_EQ(ev[0].a, 2);
    EXPECT_EQ(ev[0].b, 1);
}

TEST(ListScreens, RemappingPageHasItsHeader) {
    Root r;
    Lists l;
    fq_ui_push(&r.ui, &l.s.screen);
    fx_list_screen_page(&l.s, &r.ui.ctx, FX_LIST_REMAP);
    r.run(600);
    fqui_checks c;
    c.ink(-60, -166, 50, -150);    // "CONTROLS"
    c.ink(-275, -134, -230, -120);  // "ACTION"
    c.px(-275, -170, 0, 0, 0, 12);  // the black title box, left of the arrows
    r.capture("remap", c);
}

TEST(ListScreens, TableStripesAndTheLitRow) {
    Root r;
    Lists l;
    fq_ui_push(&r.ui, &l.s.screen);
    fx_list_screen_page(&l.s, &r.ui.ctx, FX_LIST_TABLE);
    r.run(600);
    fqui_checks c;
    c.px(-281, -92, 255, 255, 255, 3);  // the lit row's pointer triangle
    c.ink(-250, -126, -200, -110);       // "POS"
    c.ink(-180, -100, -130, -84);        // the first driver, lit
    r.capture("table", c);
}

TEST(EntryScreen, TypedTextKeyboardAndDate) {
    Root r;
    fx_entry_screen s;
    fx_entry_screen_init(&s);
    fq_ui_push(&r.ui, &s.screen);
    r.run(300);
    EXPECT_EQ(fq_screen_focused(&s.screen), &s.field.base);
    fq_ui_text(&r.ui, "TARVEX");
    EXPECT_STREQ(s.field.text, "TARVEX");
    EXPECT_EQ(r.cues.back(), (uint32_t)FQ_CUE_TEXT_INPUT);
    r.run(40);
    fqui_checks c;
    const float fy = FX_ENTRY_FIELD_Y + 18, dy = FX_ENTRY_DATE_Y, ky = FX_ENTRY_KEYBOARD_Y;
    c.px(150, fy, grey(255 * 210 / 255.0f * BOX), 6);  // the focused field's fill, right of the text
    c.px(-114, fy, 0x1E1E1E, 12);                        // the caret after the six letters' 72 units
    c.ink(-170, dy - 9, -126, dy + 9);                   // "01"
    c.ink(100, dy - 9, 150, dy + 9);                     // "2000"
    c.px(-192, ky + 16, grey(150 * BOX), 6);             // the "1" key's fill
    c.px(-176, ky + 176, 0x52927D, 6);                   // the caps key, lit while caps is on
    r.capture("entry", c);
    fx_entry_screen_free(&s);
}

TEST(OverlayScreens, EachDialogStyleOverItsBase) {
    for (int style = 0; style < 3; style++) {
        Root r;
        Lists l;
        fx_overlays o;
        fx_overlays_init(&o);
        fq_ui_push(&r.ui, &l.s.screen);
        r.run(400);
        r.cues.clear();
        fq_ui_push(&r.ui, &o.dialogs[style].screen);
        EXPECT_EQ(r.cues, std::vector<uint32_t>{FQ_CUE_SUMMON_DIALOG});
        EXPECT_EQ(fq_ui_top(&r.ui), &o.dialogs[style].screen) << "an overlay goes on at once";
        r.run(400);
        EXPECT_FALSE(fq_ui_hints_visible(&r.ui));
        const fq_dlg_style& g = DLG_GEOM[style];
        fqui_checks c;
        c.ink(-289, g.outer.y + 16, -240, g.outer.y + 31);  // the title
        c.ink(-120, g.message_y - 8, 120, g.message_y + 8);  // the message
        r.capture("dialog" + std::to_string(style), c);
        // Accept on the default (last) button closes it; the root pops it.
        fq_ui_action(&r.ui, FQ_ACTION_ACCEPT);
        r.run(400);
        EXPECT_EQ(fq_ui_top(&r.ui), &l.s.screen);
        auto ev = r.events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].type, FQ_EV_CLOSE);
        EXPECT_EQ(ev[0].source, 160 + style);
        EXPECT_EQ(ev[0].a, style);
        fx_overlays_free(&o);
    }
}

TEST(OverlayScreens, DialogsAndHelpStacked) {
    Root r;
    Lists l;
    fx_overlays o;
    fx_overlays_init(&o);
    fq_ui_push(&r.ui, &l.s.screen);
    r.run(400);
    for (fq_dialog& d : o.dialogs) fq_ui_push(&r.ui, &d.screen);
    fq_ui_push(&r.ui, &o.help.screen);
    EXPECT_EQ(r.ui.depth, 5);
    r.run(400);
    EXPECT_FLOAT_EQ(o.help.panel.h, 364);
    fqui_checks c;
    float x = o.help.panel.x, y = o.help.panel.y;
    c.ink(x + 24, y + 14, x + 80, y + 30);          // "HELP"
    c.ink(x + 34, y + 54, x + 200, y + 70);         // the first line
    c.ink(x + 34, y + 54 + 225, x + 200, y + 70 + 225);  // the tenth
    c.ink(161 + 30, y + o.help.panel.h - 30, 161 + 100, y + o.help.panel.h - 14);  // "Back"
    c.dark(-316, -236, -300, -220);  // four veils over the base screen's corner
    r.capture("stacked", c);
    // Back on the help screen pops it alone.
    fq_ui_action(&r.ui, FQ_ACTION_BACK);
    r.run(300);
    EXPECT_EQ(fq_ui_top(&r.ui), &o.dialogs[2].screen);
    auto ev = r.events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].type, FQ_EV_CLOSE);
    EXPECT_EQ(ev[0].source, 163);
    fx_overlays_free(&o);
}

TEST(ListScreens, FullScreenPushMidFadeOut) {
    Root r;
    Lists l;
    fx_entry_screen e;
    fx_entry_screen_init(&e);
    fq_ui_push(&r.ui, &l.s.screen);
    r.run(600);
    fq_ui_push(&r.ui, &e.screen);
    EXPECT_EQ(r.ui.transition, (uint32_t)FQ_UI_PUSH_PENDING) << "waits for the old top's fade-out";
    fq_ui_update(&r.ui, 50);
    float a = fq_screen_alpha(&l.s.screen);
    ASSERT_GT(a, 0.2f);
    ASSERT_LT(a, 0.8f);
    // Everything beneath fades with the screen: the strip box (white at
    // 0.78 of the skin box's alpha), and on it the selected icon's backing
    // (the skin's (30, 40, 70) at 0xD7).
    uint32_t box = grey(255 * 0.78f * BOX * a);
    uint32_t backing = over(0x46281E, box, 215 / 255.0f * a);
    fqui_checks c;
    c.px(-50, -110, over(fx_sample_icon_colour(1), backing, a), 4);
    c.px(-190, -120, over(fx_sample_icon_colour(0), box, a), 4);
    r.capture("fading", c);
    r.run(200);
    EXPECT_EQ(fq_ui_top(&r.ui), &e.screen);
    fx_entry_screen_free(&e);
}

}  // namespace

// The scene screens of the sample front end run as scenes and drawn through
// the canvas renderer on llvmpipe: each capture goes to a PNG that pngcheck
// accepts and in which Pillow finds the colours where the screens put them;
// the scripts and focus screens also leave their messages in the queue.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fqui_capture.h"
#include "fqui_gl_env.h"
#include "fx_registry.h"
#include "render/render.h"
#include "sample_layout.h"
#include "ui/fqui_assets.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_gl.h"
#include "ui/fqui_scene.h"
#include "ui/fqui_ui.h"
#include "ui/fqui_util.h"
#include "ui/fqui_vrn.h"

namespace {

struct Env : ::testing::Environment {
    fqui_gl_context gl;
    std::string dir;
    fq_assets assets{};
    void SetUp() override {
        ASSERT_EQ(fqui_gl_open(&gl), 1) << SDL_GetError();
        dir = fx_temp_dir("scene_gl");
        ASSERT_TRUE(fx_sample_data_write(dir));
        char err[256];
        ASSERT_EQ(fq_assets_open_ingame(&assets, dir.c_str(), nullptr, err, sizeof err), 1) << err;
    }
    void TearDown() override {
        fq_assets_close(&assets);
        fx_remove_tree(dir);
        fqui_gl_close(&gl);
    }
};
Env* const g_env = (Env*)::testing::AddGlobalTestEnvironment(new Env());

// A sample screen parsed and running as a scene on the sample resources.
struct Screen {
    fq_package pkg{};
    fq_scene scene{};
    bool ok = false;
    explicit Screen(const char* name) {
        fq_package_entry* e = fq_assets_package(&g_env->assets, name);
        EXPECT_NE(e, nullptr) << name;
        if (!e) return;
        char err[160];
        EXPECT_EQ(fq_vrn_parse(e->bytes, e->len, &pkg, err, sizeof err), 1) << err;
        EXPECT_EQ(fq_scene_init(&scene, &pkg, nullptr), 1);
        fq_scene_set_assets(&scene, &g_env->assets);
        fq_scene_update(&scene, 0);
        ok = true;
    }
    ~Screen() {
        fq_scene_free(&scene);
        fq_vrn_free(&pkg);
    }
    int node(const char* name) { return fq_scene_find_name(&scene, fq_hash_upper(name)); }
    void run(int ms, int step = 50) {
        for (int t = 0; t < ms; t += step) fq_scene_update(&scene, (float)step);
    }
    std::vector<uint32_t> drain() {
        std::vector<uint32_t> out;
        uint32_t m;
        while (fq_scene_poll_app(&scene, &m)) out.push_back(m);
        return out;
    }
};

std::vector<uint32_t> hashes(std::initializer_list<const char*> names) {
    std::vector<uint32_t> out;
    for (const char* n : names) out.push_back(fq_hash_upper(n));
    return out;
}

using Checks = fqui_checks;

// Draws the scene through the renderer over black, writes the capture and
// has pngcheck and Pillow look at it.
void capture(Screen* s, const std::string& name, const Checks& checks) {
    ASSERT_TRUE(s->ok);
    fq_ctx ctx;
    fq_ctx_init(&ctx);
    fq_canvas cv;
    fq_cv_init(&cv);
    fq_scene_draw(&s->scene, &ctx, &cv);
    EXPECT_EQ(cv.visual_status, 0) << name << ": the sample's art is all there";
    EXPECT_EQ(cv.depth, 0);
    fqui_capture_canvas(&cv, &g_env->assets.textures, "fqui_scene_" + name, checks);
    fq_cv_free(&cv);
}

// Colours multiply down: the tree's (255, 255, 128) times the leaf's
// (200, 100, 255), and times the turned group's (128, 255, 255) for the arm.
// The tree doubles everything below it; the arm's group turns a quarter
// about its pivot, so the 20 x 6 arm stands 12 wide and 40 tall.
TEST(SceneScreens, GroupTreeScalesTurnsAndTints) {
    Screen s(FX_SAMPLE_SCENE_TREE);
    const fq_node& arm = s.scene.nodes[s.node("Arm")];
    EXPECT_NEAR(arm.tx, -180, 1e-3);
    EXPECT_NEAR(arm.ty, 10, 1e-3);
    capture(&s, "tree", Checks()
                            .px(-120, -60, 200, 100, 128, 3)
                            .px(-120 + 25, -60 + 15, 200, 100, 128, 3)
                            .dark(-120 + 33, -60, -120 + 37, -60)
                            .px(-180, 25, 128, 255, 128, 3)
                            .px(-180, -5, 128, 255, 128, 3)
                            .dark(-170, 10, -166, 10)
                            .dark(-180, 34, -180, 38));
}

// A quarter of the way through its second lap the pulse is back near the
// top; the chained script has handed over to its follower, which has ended.
TEST(SceneScreens, LoopingAndChainedScriptsPostToTheQueue) {
    Screen s(FX_SAMPLE_SCENE_SCRIPTS);
    s.run(1250);
    EXPECT_EQ(s.drain(), hashes({"StepA", "StepB", "PulseHalf", "ChainDone"}));
    EXPECT_EQ(fq_scene_script_id(&s.scene, s.node("Pulse")), FQ_SCRIPT_INIT);
    EXPECT_EQ(fq_scene_script_id(&s.scene, s.node("Chain")), 0u);
    capture(&s, "scripts", Checks()
                               .px(-100, -50, 255, 160, 0, 3)
                               .dark(-100, 0, -100, 0)
                               .dark(-100, 100, -100, 100)
                               .px(100, 0, 0, 255, 0, 3));
}

// The focus lights its button; moving it dims the other; accept on the lit
// one takes the nested handler's lit branches.
TEST(SceneScreens, FocusScriptsAndTheNestedAcceptHandler) {
    Screen s(FX_SAMPLE_SCENE_FOCUS);
    EXPECT_EQ(s.scene.focus, s.node("ButtonA"));
    s.run(100);
    capture(&s, "focus_a", Checks().px(-100, 0, 240, 200, 40, 3).px(100, 0, 100, 100, 100, 3));
    EXPECT_EQ(fq_scene_input(&s.scene, FQ_ACTION_RIGHT), 1);
    EXPECT_EQ(s.scene.focus, s.node("ButtonB"));
    s.run(250);
    capture(&s, "focus_b", Checks().px(-100, 0, 100, 100, 100, 3).px(100, 0, 240, 200, 40, 3));
    EXPECT_EQ(fq_scene_input(&s.scene, FQ_ACTION_ACCEPT), 1);
    EXPECT_EQ(s.drain(), hashes({"B_Accepted", "B_StillLit"}));
    // The dimmed button's script has ended: its handler takes the outer else.
    fq_scene_post(&s.scene, FQ_MSG_ACCEPT, 0x4001);
    EXPECT_EQ(s.drain(), hashes({"A_NotLit"}));
}

// Glyphs of the sample face are 10 x 14 at (1, 3) in cells 12 wide, lines
// 20 apart, spaces 8.
TEST(SceneScreens, StringsByKeyJustifiedWrappedAndWithAToken) {
    Screen s(FX_SAMPLE_SCENE_TEXT);
    capture(&s, "text", Checks()
                            // "OPTIONS" from English.bin in place of twelve Zs, centred.
                            .ink(-42, -190, 42, -170)
                            .dark(-72, -190, -46, -170)
                            .dark(46, -190, 72, -170)
                            // Left, centred and right on x = 0.
                            .ink(0, -100, 48, -80)
                            .dark(-30, -100, -2, -80)
                            .ink(-18, -60, 18, -40)
                            .dark(-40, -60, -21, -40)
                            .dark(21, -60, 40, -40)
                            .ink(-60, -20, 0, 0)
                            .dark(2, -20, 30, 0)
                            // Centred on y = 20 and ending at y = 80.
                            .ink(0, 10, 36, 30)
                            .dark(0, 29, 40, 40)
                            .ink(0, 60, 36, 79)
                            .dark(0, 81, 40, 100)
                            // Four lines of one word each, within 100 units.
                            .ink(-300, 120, -252, 139)
                            .ink(-300, 140, -252, 159)
                            .ink(-300, 160, -252, 179)
                            .ink(-300, 180, -252, 199)
                            .dark(-245, 120, -150, 199)
                            // A, a 24-unit gap, B.
                            .ink(150, -100, 162, -80)
                            .dark(163, -100, 185, -80)
                            .ink(186, -100, 198, -80));
}

// The picture's red grows to the right: its mirror's to the left.
TEST(SceneScreens, ShapesMirrorMovieAndTheBottomStrip) {
    Screen s(FX_SAMPLE_SCENE_SHAPES);
    Checks shapes;
    shapes.px(-257, -157, 255, 0, 0, 40)
        .px(-143, -157, 0, 255, 0, 40)
        .px(-143, -83, 0, 0, 255, 40)
        .px(-257, -83, 255, 255, 255, 40)
        .px(-200, -120, 128, 0, 128, 20)
        .px(0, -120, 20, 200, 220, 2)
        .red("red<", 150, -120, 90)
        .red("red>", 250, -120, 170)
        .red("red>", 150, 0, 170)
        .red("red<", 250, 0, 90)
        .dark(-280, 15, -120, 105);
    Checks with_strip = shapes;
    capture(&s, "shapes", with_strip.ink(-40, 195, 40, 215));
    EXPECT_EQ(fq_scene_has_bottom_strip(&s.scene), 0);
    s.scene.hide_bottom_strip = 1;
    fq_scene_relayout(&s.scene);
    EXPECT_EQ(s.scene.nodes[s.node("Strip")].visible, 0);
    capture(&s, "shapes_strip", shapes.dark(-40, 195, 40, 215));
}

}  // namespace

// The basic widget kinds on their own and on a screen: button presses and
// their events, slider steps snapping to the grid, values under the pointer
// and drags under capture, switcher wrapping and arrows, the colour grid's
// cells, colours and glide, the busy indicator, the scroll bar's pointer
// results and widget, and the stat bars' glide and layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ui/fqui_assets.h"
#include "ui/fqui_kit.h"
#include "ui/fqui_ui.h"
#include "ui/fqui_w_basic.h"
#include "ui/fqui_widget.h"

namespace {

// Couples an fq_ctx with a log of the cues it raises. The context keeps a raw pointer to the cues
// member of this very object, so a Ctx must stay where it was built: a copy would go on writing
// into the original's vector.
struct Ctx {
    fq_ctx ctx;
    std::vector<uint32_t> cues;
    Ctx() {
        fq_ctx_init(&ctx);
        ctx.cue_fn = [](void* u, uint32_t c) { ((std::vector<uint32_t>*)u)->push_back(c); };
        ctx.user = &cues;
    }
    // Polls until the queue runs dry, so a second call returns just what was posted since the
    // first. Tests lean on this to split one scenario into phases, and to show that a step posted
    // nothing.
    std::vector<fq_event> events() {
        std::vector<fq_event> out;
        fq_event e;
        while (fq_poll(&ctx, &e)) out.push_back(e);
        return out;
    }
};

bool same(const fq_event& e, int type, int source, int a, int b) {
    return e.type == type && e.source == source && e.a == a && e.b == b;
}

// The defaults describe a primary-button event without wheel movement. Tests of the secondary
// button pass 2, and wheel tests pass button 0 with the wheel amount last.
fq_pointer_event ptr(uint32_t type, float x, float y, uint32_t button = 1, int32_t wheel = 0) {
    return fq_pointer_event{type, x, y, button, wheel};
}

// Calls straight through the widget's ops table, so no screen is involved: hit testing, capture
// and focus play no part in tests that use act() or point(). The result is nonzero when the widget
// took the input.
int act(fq_widget* w, fq_ctx* ctx, uint32_t a) { return w->ops->action(w, ctx, a); }
// Takes the event by value so that a temporary from ptr() can be passed and its address handed on
// for the length of the call.
int point(fq_widget* w, fq_ctx* ctx, fq_pointer_event ev) { return w->ops->pointer(w, ctx, &ev); }

TEST(FquiButton, PressesPostTheirEvents) {
    struct {
        int style;
        uint32_t flags;
        float scale;
    } looks[] = {{0, 0, 0.75f}, {1, W_NO_NAV, 0.45f}, {2, 0, 0.7f}, {7, 0, 0.7f}};
    // Style decides both the flags and the text size: style 1 alone carries W_NO_NAV and the small
    // 0.45 text, while 2 and 7 share 0.7.
    for (auto& l : looks) {
        fq_button b;
        fq_button_init(&b, 5, l.style, fq_rect{0, 0, 100, 30}, "Go");
        EXPECT_EQ(b.base.flags, l.flags);
        EXPECT_FLOAT_EQ(b.text_scale, l.scale);
        EXPECT_STREQ(b.base.kind, "button");
        b.base.ops->destroy(&b.base);
    }
    Ctx c;
    fq_button b;
    fq_button_init(&b, 5, 0, fq_rect{0, 0, 100, 30}, "Go");
    EXPECT_EQ(act(&b.base, &c.ctx, FQ_ACTION_ACCEPT), 1);
    EXPECT_TRUE(fq_anim_running(&b.press_tween));
    EXPECT_EQ(act(&b.base, &c.ctx, FQ_ACTION_LEFT), 0);
    // A release is reported as handled yet does nothing more. The two events and two cues counted
    // below come from the accept and the primary press.
    EXPECT_EQ(point(&b.base, &c.ctx, ptr(FQ_PTR_UP, 0, 0)), 1);
    EXPECT_EQ(point(&b.base, &c.ctx, ptr(FQ_PTR_MOVE, 0, 0)), 0);
    EXPECT_EQ(point(&b.base, &c.ctx, ptr(FQ_PTR_DOWN, 0, 0, 2)), 0);
    // Overriding post_type and post_source changes the event's type and source, but its a field
    // still carries the button's own id. That is why the second event reads type 5, source 77, a
    // 5, while the first, posted before the override, is a plain ACTIVATE from 5.
    b.post_type = 5;
    b.post_source = 77;
    EXPECT_EQ(point(&b.base, &c.ctx, ptr(FQ_PTR_DOWN, 0, 0)), 1);
    auto ev = c.events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_TRUE(same(ev[0], FQ_EV_ACTIVATE, 5, 5, 0));
    EXPECT_TRUE(same(ev[1], 5, 77, 5, 0));
    EXPECT_EQ(c.cues, (std::vector<uint32_t>{FQ_CUE_BUTTON, FQ_CUE_BUTTON}));
    fq_hints h{};
    b.base.ops->hints(&b.base, &h);
    ASSERT_EQ(h.count, 1);
    EXPECT_STREQ(h.items[0].text, "Press");
    EXPECT_EQ(h.items[0].priority, 90);
    b.base.ops->destroy(&b.base);
}

// Gaining focus starts the focus tween with a preset chosen by style, 9 for style 1 and 4 for
// style 0, and style 1 also starts its glow. Losing focus must stop both tweens at once rather
// than let them play out.
TEST(FquiButton, FocusTweensByStyle) {
    Ctx c;
    for (int style : {0, 1}) {
        fq_button b;
        fq_button_init(&b, 1, style, fq_rect{0, 0, 100, 30}, "Go");
        b.base.ops->focus(&b.base, &c.ctx, 1, nullptr);
        EXPECT_EQ(b.focus_tween.preset, style == 1 ? 9 : 4);
        EXPECT_EQ(fq_anim_running(&b.glow_tween), style == 1);
        b.base.ops->focus(&b.base, &c.ctx, 0, nullptr);
        EXPECT_FALSE(fq_anim_running(&b.focus_tween));
        EXPECT_FALSE(fq_anim_running(&b.glow_tween));
        b.base.ops->destroy(&b.base);
    }
}

// A step lands on a multiple of 1/steps instead of adding a step to the raw value: 0.34 with ten
// steps goes right to 0.4, not 0.44, and 0.36 goes left to 0.3, not 0.26. The event carries the
// result in thousandths, so 0.4 posts 400. A steps value of 0 acts like ten, taking 0.5 to 0.6.
TEST(FquiSlider, StepsSnapToTheGrid) {
    struct {
        float value;
        int steps;
        uint32_t vertical, action;
        float want;
        int posted;
    } cases[] = {
        {0.34f, 10, 0, FQ_ACTION_RIGHT, 0.4f, 400}, {0.0f, 10, 0, FQ_ACTION_LEFT, 0.0f, 0},
        {0.95f, 10, 0, FQ_ACTION_RIGHT, 1.0f, 1000}, {0.36f, 10, 0, FQ_ACTION_LEFT, 0.3f, 300},
        {0.5f, 4, 0, FQ_ACTION_RIGHT, 0.75f, 750},  {0.5f, 0, 0, FQ_ACTION_RIGHT, 0.6f, 600},
        {0.5f, 10, 1, FQ_ACTION_UP, 0.6f, 600},     {0.5f, 10, 1, FQ_ACTION_DOWN, 0.4f, 400},
    };
    for (auto& t : cases) {
        Ctx c;
        fq_slider s;
        fq_slider_init(&s, 3, fq_rect{0, 0, 224, 20}, t.value);
        s.steps = t.steps;
        s.vertical = t.vertical;
        // A step against the end is still handled, and still posts and sounds: left from 0 gives
        // one event with value 0 and one cue, which the single-event check below relies on.
        EXPECT_EQ(act(&s.base, &c.ctx, t.action), 1);
        EXPECT_NEAR(s.value, t.want, 1e-6) << t.value << " " << t.steps;
        auto ev = c.events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_TRUE(same(ev[0], FQ_EV_CHANGE, 3, 3, t.posted)) << ev[0].b;
        EXPECT_EQ(c.cues, (std::vector<uint32_t>{FQ_CUE_SLIDER}));
        s.base.ops->destroy(&s.base);
    }
    // The initial value is clamped into 0..1, and so is a value given to fq_slider_set. Setting
    // from code posts no event, in contrast to a step by action, so a caller can synchronise a
    // slider without hearing its own change back.
    Ctx c;
    fq_slider s;
    fq_slider_init(&s, 3, fq_rect{0, 0, 224, 20}, 1.7f);
    EXPECT_EQ(s.value, 1.0f) << "clamped";
    EXPECT_EQ(s.base.flags, (uint32_t)W_CAPTURE);
    EXPECT_EQ(act(&s.base, &c.ctx, FQ_ACTION_UP), 0) << "horizontal: up is not its";
    fq_slider_set(&s, -3);
    EXPECT_EQ(s.value, 0.0f);
    EXPECT_TRUE(c.events().empty());
    s.base.ops->destroy(&s.base);
}

// The usable travel stops 12 units short of both ends. Horizontally, x runs from -100 + 12 = -88
// to 124 - 12 = 112, so x = 12 is 100 of 200 units, or 0.5. Vertically the scale is inverted: y =
// 112 at the bottom is 0 and y = 12 at the top is 1. Points beyond the travel clamp, and a NaN
// coordinate gives 0 instead of spreading into the value.
TEST(FquiSlider, ValueUnderAPointWithMargins) {
    fq_slider s;
    fq_slider_init(&s, 1, fq_rect{-100, 0, 224, 124}, 0);
    struct {
        uint32_t vertical;
        float x, y, want;
    } cases[] = {{0, -88, 0, 0}, {0, 12, 0, 0.5f}, {0, 112, 0, 1}, {0, -200, 0, 0}, {0, 300, 0, 1},
                 {1, 0, 112, 0}, {1, 0, 62, 0.5f}, {1, 0, 12, 1}, {1, 0, -50, 1}, {0, NAN, 0, 0}};
    for (auto& c : cases) {
        s.vertical = c.vertical;
        EXPECT_NEAR(fq_slider_value_at(&s, c.x, c.y), c.want, 1e-6) << c.vertical << " " << c.x << " " << c.y;
    }
    s.base.ops->destroy(&s.base);
}

TEST(FquiSlider, DragUnderCaptureAndWheel) {
    Ctx c;
    fq_screen screen;
    fq_screen_init(&screen, "s", 0);
    fq_slider s;
    fq_slider_init(&s, 9, fq_rect{0, 0, 124, 20}, 0);
    // From here the slider is reached through the screen, which handles hit testing and capture,
    // and the test leaves cleanup to fq_screen_free instead of calling destroy on the slider.
    fq_screen_add(&screen, &s.base);
    // The 124-unit slider has travel from 12 to 112, so a press at 62 jumps the value to 0.5
    // straight away and opens the drag.
    fq_pointer_event down = ptr(FQ_PTR_DOWN, 62, 10);
    EXPECT_EQ(fq_screen_pointer(&screen, &c.ctx, &down), 1);
    EXPECT_EQ(screen.captured, &s.base);
    EXPECT_EQ(s.dragging, 1u);
    EXPECT_FLOAT_EQ(s.value, 0.5f);
    // Off the widget the moves still arrive; the same value posts nothing.
    fq_pointer_event far = ptr(FQ_PTR_MOVE, 400, 300);
    EXPECT_EQ(fq_screen_pointer(&screen, &c.ctx, &far), 1);
    EXPECT_EQ(fq_screen_pointer(&screen, &c.ctx, &far), 1);
    EXPECT_FLOAT_EQ(s.value, 1.0f);
    fq_pointer_event up = ptr(FQ_PTR_UP, 400, 300);
    EXPECT_EQ(fq_screen_pointer(&screen, &c.ctx, &up), 1);
    EXPECT_EQ(screen.captured, nullptr);
    EXPECT_EQ(s.dragging, 0u);
    // Four pointer events gave two changes: 500 from the press and 1000 from the first far move,
    // where x = 400 clamps to the end. The repeated move and the release left the value alone and
    // posted nothing.
    auto ev = c.events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].b, 500);
    EXPECT_EQ(ev[1].b, 1000);
    EXPECT_EQ(point(&s.base, &c.ctx, ptr(FQ_PTR_MOVE, 0, 0)), 0) << "not dragging";
    // The wheel works without a drag, and a positive amount raises the value. One notch down takes
    // 1.0 to 0.9; three notches up from there end at 1.0, not beyond it.
    EXPECT_EQ(point(&s.base, &c.ctx, ptr(FQ_PTR_WHEEL, 0, 0, 0, -1)), 1);
    EXPECT_NEAR(s.value, 0.9f, 1e-6);
    EXPECT_EQ(point(&s.base, &c.ctx, ptr(FQ_PTR_WHEEL, 0, 0, 0, 3)), 1);
    EXPECT_NEAR(s.value, 1.0f, 1e-6);
    fq_screen_free(&screen);
}

// With wrap on, stepping past either end of three captions comes round: 2 forward gives 0, and 0
// back gives 2. With wrap off the same step is refused: it returns 0, leaves the index, posts
// nothing and plays the wrong cue. A step that succeeds animates the arrow on its own side.
TEST(FquiSwitcher, StepsWrapOrRefuse) {
    const char* caps[] = {"A", "B", "C"};
    struct {
        uint32_t wrap;
        int index, dir, want, changed;
    } cases[] = {{1, 2, 1, 0, 1}, {1, 0, -1, 2, 1}, {0, 2, 1, 2, 0}, {0, 0, -1, 0, 0}, {0, 1, 1, 2, 1}};
    for (auto& t : cases) {
        Ctx c;
        fq_switcher s;
        fq_switcher_init(&s, 4, 0, 0, 200, caps, 3);
        s.wrap = t.wrap;
        s.index = t.index;
        EXPECT_EQ(fq_switcher_step(&s, &c.ctx, t.dir), t.changed);
        EXPECT_EQ(s.index, t.want);
        auto ev = c.events();
        if (t.changed) {
            ASSERT_EQ(ev.size(), 1u);
            EXPECT_TRUE(same(ev[0], FQ_EV_CHANGE, 4, 4, t.want));
            // Direction picks the cue as well: 21 going back, 22 going forward.
            EXPECT_EQ(c.cues, (std::vector<uint32_t>{t.dir < 0 ? 21u : 22u}));
            EXPECT_TRUE(fq_anim_running(t.dir < 0 ? &s.left_tween : &s.right_tween));
        } else {
            EXPECT_TRUE(ev.empty());
            EXPECT_EQ(c.cues, (std::vector<uint32_t>{FQ_CUE_WRONG}));
        }
        s.base.ops->destroy(&s.base);
    }
    Ctx c;
    fq_switcher s;
    // With a single caption there is nowhere to go, so the step returns 0 silently. This differs
    // from a refused step at the end of a longer list, which does play a cue.
    fq_switcher_init(&s, 4, 0, 0, 200, caps, 1);
    EXPECT_EQ(fq_switcher_step(&s, &c.ctx, 1), 0) << "fewer than two captions";
    EXPECT_TRUE(c.cues.empty());
    s.base.ops->destroy(&s.base);
}

TEST(FquiSwitcher, InitActionsAndArrows) {
    const char* caps[10] = {"ONE", "TWO", "THREE", "4", "5", "6", "7", "8", "9", "A CAPTION LONGER THAN ITS SLOT"};
    fq_switcher s;
    // The ten captions offered are cut to eight. The given point (10, 20) is the centre of the
    // widget, not its corner: a width of 200 and a height of 26 put the rectangle at 10 - 100 =
    // -90 and 20 - 13 = 7.
    fq_switcher_init(&s, 4, 10, 20, 200, caps, 10);
    EXPECT_EQ(s.count, 8);
    EXPECT_EQ(s.base.rect.x, -90);
    EXPECT_EQ(s.base.rect.y, 7);
    EXPECT_EQ(s.base.rect.w, 200);
    EXPECT_EQ(s.base.rect.h, 26);
    EXPECT_EQ(fq_anim_color(&s.left_tween), 0x96FFFFFFu);
    Ctx c;
    // The rows share one switcher and run in order, so an expected index includes the steps before
    // it. The triggers step like left and right, while up and accept are passed back as unhandled.
    struct {
        uint32_t action;
        int ret, index;
    } acts[] = {{FQ_ACTION_RIGHT, 1, 1}, {FQ_ACTION_RTRIG, 1, 2}, {FQ_ACTION_LEFT, 1, 1},
                {FQ_ACTION_LTRIG, 1, 0}, {FQ_ACTION_UP, 0, 0},    {FQ_ACTION_ACCEPT, 0, 0}};
    for (auto& a : acts) {
        EXPECT_EQ(act(&s.base, &c.ctx, a.action), a.ret);
        EXPECT_EQ(s.index, a.index);
    }
    // Left arrow centred at (10 - 90, 20), right at (100, 20), squares of 26.
    struct {
        // These rows also build on one another. A press between the arrows is handled without a
        // step. The left arrow takes 0 round to 7, and the right one brings 7 back to 0. An arrow
        // spans 13 units from its centre with the far edge left out, so x = 113 is handled but
        // does not step. A wheel amount of 0 counts as forward, and a positive amount goes back by
        // a single step whatever its size.
        fq_pointer_event ev;
        int ret, index;
    } pts[] = {
        {ptr(FQ_PTR_DOWN, 10, 20), 1, 0},        {ptr(FQ_PTR_DOWN, -80 + 12, 20), 1, 7},
        {ptr(FQ_PTR_DOWN, 100 - 13, 8), 1, 0},   {ptr(FQ_PTR_DOWN, 100 + 13, 20), 1, 0},
        {ptr(FQ_PTR_WHEEL, 0, 0, 0, 0), 1, 1},   {ptr(FQ_PTR_WHEEL, 0, 0, 0, 2), 1, 0},
        {ptr(FQ_PTR_MOVE, -80, 20), 0, 0},       {ptr(FQ_PTR_DOWN, -80, 20, 2), 0, 0},
    };
    for (auto& p : pts) {
        EXPECT_EQ(point(&s.base, &c.ctx, p.ev), p.ret) << p.ev.x << "," << p.ev.y;
        EXPECT_EQ(s.index, p.index) << p.ev.x << "," << p.ev.y;
    }
    fq_hints h{};
    s.base.ops->hints(&s.base, &h);
    EXPECT_STREQ(h.items[0].text, "Change Category");
    EXPECT_EQ(h.items[0].action, (uint32_t)FQ_ACTION_INFO_TABS);
    s.base.ops->destroy(&s.base);
}

// Drops the alpha in the top byte so that a colour can be compared by its channels alone.
uint32_t rgb(uint32_t c) { return c & 0xFFFFFF; }

// Covers how a grid sizes itself, fills its palette and picks its starting state. Rows are cut
// until the cells fit the limit of 64: nine columns allow seven rows, 63 cells. Centres are laid
// out around the given point, so the first lies at -(9 - 1) / 2 * 30 = -120 across and -(7 - 1) /
// 2 * 30 = -90 down.
TEST(FquiGrid, CellsColoursAndLayout) {
    fq_grid g;
    fq_grid_init(&g, 2, 0, 0, 9, 9, 30);
    EXPECT_EQ(g.rows, 7) << "9 x 9 is more than 64 cells";
    EXPECT_EQ(g.base.rect.w, 9 * 30 + 14);
    EXPECT_EQ(g.base.rect.h, 7 * 30 + 14);
    EXPECT_FLOAT_EQ(g.first_x, -120);
    EXPECT_FLOAT_EQ(g.first_y, -90);
    for (int col = 0; col < 9; col++) {
        // The last row is a grey ramp from black to white: the level is column * 255 / 8, so
        // column 4 is near 127.5. The tolerance of 1 leaves room for either rounding.
        uint32_t c = g.colours[6 * 9 + col];
        int v = (int)(c & 0xFF);
        EXPECT_EQ(rgb(c), (uint32_t)(v | v << 8 | v << 16)) << "grey";
        EXPECT_NEAR(v, col * 255.0 / 8, 1.0) << col;
        EXPECT_EQ(c >> 24, 255u);
    }
    // Row 0, column 0: hue 0 at saturation 0.85, value 0.95.
    EXPECT_EQ(g.colours[0], fq_hsv(0, 0.85f, 0.95f));
    // These pin the channel order: red sits in the lowest byte and blue in the third, so hue 0 is
    // 0x0000FF and hue 2/3 is 0xFF0000. Swapping the order would still pass the grey checks above,
    // since those have equal channels.
    EXPECT_EQ(rgb(fq_hsv(0, 1, 1)), 0x0000FFu);
    EXPECT_EQ(rgb(fq_hsv(1.0f / 3, 1, 1)), 0x00FF00u);
    EXPECT_EQ(rgb(fq_hsv(2.0f / 3, 1, 1)), 0xFF0000u);
    EXPECT_EQ(rgb(fq_hsv(0.5f, 1, 1)), 0xFFFF00u);
    EXPECT_EQ(fq_hsv(0, 0, 0.5f), 0xFF808080u);
    EXPECT_EQ(g.selected, 0);
    // Cell 0 starts selected at its full size of 24 while the others rest at 16, so a new grid
    // shows its selection without having to grow into it.
    EXPECT_FLOAT_EQ(g.size[0], 24);
    EXPECT_FLOAT_EQ(g.size[1], 16);
    EXPECT_TRUE(fq_anim_running(&g.cursor_tween));
    g.base.ops->destroy(&g.base);
    EXPECT_EQ(g.colours, nullptr);
    fq_grid one;
    // With one column the ramp's usual divisor, columns - 1, would be 0. The level then falls back
    // to the column number, which is 0, so the last cell is black.
    fq_grid_init(&one, 2, 0, 0, 1, 3, 30);
    EXPECT_EQ(fq_hsv(0, 0, 0), one.colours[2]) << "one column: v = column";
    one.base.ops->destroy(&one.base);
    fq_grid none;
    fq_grid_init(&none, 2, 0, 0, 0, 5, 30);  // no columns: one column kept
    EXPECT_EQ(none.columns, 1);
    none.base.ops->destroy(&none.base);
}

TEST(FquiGrid, MovesPointerAndGlide) {
    Ctx c;
    fq_grid g;
    fq_grid_init(&g, 2, 0, 0, 3, 2, 30);  // centres x -30, 0, 30; y -15, 15
    // Moves stop at the edges and do not wrap. A blocked move returns 0 without a cue, leaving the
    // action free for someone else. Down adds the column count, 1 + 3 = 4, and the three moves
    // that succeed give the three cues checked after the loop.
    struct {
        uint32_t action;
        int ret, selected;
    } moves[] = {{FQ_ACTION_LEFT, 0, 0}, {FQ_ACTION_UP, 0, 0},    {FQ_ACTION_RIGHT, 1, 1},
                 {FQ_ACTION_DOWN, 1, 4}, {FQ_ACTION_DOWN, 0, 4},  {FQ_ACTION_RIGHT, 1, 5},
                 {FQ_ACTION_RIGHT, 0, 5}, {FQ_ACTION_START, 0, 5}};
    for (auto& m : moves) {
        EXPECT_EQ(act(&g.base, &c.ctx, m.action), m.ret) << m.action;
        EXPECT_EQ(g.selected, m.selected);
    }
    EXPECT_EQ(c.cues, (std::vector<uint32_t>{14, 14, 14}));
    c.cues.clear();
    // Moving the selection posted no event, so the accept is the first thing in the queue: it
    // carries the grid's id in a and the chosen cell, 5, in b.
    EXPECT_EQ(act(&g.base, &c.ctx, FQ_ACTION_ACCEPT), 1);
    auto ev = c.events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_TRUE(same(ev[0], FQ_EV_ACTIVATE, 2, 2, 5));
    EXPECT_EQ(c.cues, (std::vector<uint32_t>{FQ_CUE_SELECT}));
    c.cues.clear();
    // Half a pitch, inclusive: (-15, 0) is within reach of cell 0 first.
    EXPECT_EQ(point(&g.base, &c.ctx, ptr(FQ_PTR_MOVE, -15, 0)), 1);
    EXPECT_EQ(g.selected, 0);
    EXPECT_EQ(point(&g.base, &c.ctx, ptr(FQ_PTR_MOVE, -20, -5)), 1);
    EXPECT_EQ(c.cues, (std::vector<uint32_t>{14})) << "a move over the selected cell is silent";
    EXPECT_EQ(point(&g.base, &c.ctx, ptr(FQ_PTR_MOVE, 100, 0)), 0);
    // A press does the work of a move and an accept together: it selects the cell under the
    // pointer and posts its activation. Pointer moves on their own select but post nothing.
    EXPECT_EQ(point(&g.base, &c.ctx, ptr(FQ_PTR_DOWN, 30, 15)), 1);
    EXPECT_EQ(g.selected, 5);
    ev = c.events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].b, 5);
    EXPECT_EQ(point(&g.base, &c.ctx, ptr(FQ_PTR_UP, 30, 15)), 0);
    // The new cell grows to 24 in 140 ms, the old shrinks to 16 in 300.
    float from = g.size[0];
    // 70 ms is half of the 140 ms growth, so cell 5 goes from 16 to 20. In the same time cell 0
    // covers 70/300 of its way down from the size read just before.
    g.base.ops->update(&g.base, &c.ctx, 70);
    EXPECT_NEAR(g.size[5], 16 + 8 * 0.5f, 1e-4);
    EXPECT_NEAR(g.size[0], from + (16 - from) * 70 / 300, 1e-4);
    g.base.ops->update(&g.base, &c.ctx, 70);
    // One millisecond past the 140 makes sure the growth has finished, so the exact size can be
    // compared.
    g.base.ops->update(&g.base, &c.ctx, 1);
    EXPECT_FLOAT_EQ(g.size[5], 24);
    // The cursor glides to the new cell over many updates; 40 steps of 50 ms give it two seconds
    // to settle within 0.01 of the centre (30, 15).
    for (int i = 0; i < 40; i++) g.base.ops->update(&g.base, &c.ctx, 50);
    EXPECT_NEAR(g.cursor_x, 30, 0.01);
    EXPECT_NEAR(g.cursor_y, 15, 0.01);
    // An index outside the grid is ignored, not clamped: neither 99 nor -1 disturbs the selection.
    fq_grid_select(&g, 99);
    fq_grid_select(&g, -1);
    EXPECT_EQ(g.selected, 5);
    g.base.ops->destroy(&g.base);
}

// The phase counts seconds, so an update of 1500 ms adds 1.5. It wraps at 1000 to keep the float
// from growing without limit: 999.9 + 0.2 = 1000.1 comes back as 0.1, with a tolerance because
// floats that large are coarse.
TEST(FquiBusy, PhaseAndLayout) {
    Ctx c;
    fq_busy b;
    fq_busy_init(&b, 1, 50, 60);
    EXPECT_EQ(b.base.flags, (uint32_t)W_STATIC);
    EXPECT_EQ(b.base.rect.x, -50);
    EXPECT_EQ(b.base.rect.y, 42);
    for (auto& a : b.arrows) EXPECT_TRUE(fq_anim_running(&a));
    b.base.ops->update(&b.base, &c.ctx, 1500);
    EXPECT_FLOAT_EQ(b.phase, 1.5f);
    b.phase = 999.9f;
    b.base.ops->update(&b.base, &c.ctx, 200);
    EXPECT_NEAR(b.phase, 0.1f, 1e-3);
    b.base.ops->destroy(&b.base);
}

// The label is added after the button and sits over it, yet its zero-width rectangle lets a press
// at the same point fall through. Without that, text placed on a control would swallow its clicks.
TEST(FquiLabel, NeverHitAndStatic) {
    Ctx c;
    fq_screen screen;
    fq_screen_init(&screen, "s", 0);
    fq_button under;
    fq_button_init(&under, 1, 2, fq_rect{-50, -50, 100, 100}, "Under");
    fq_label label;
    fq_label_init(&label, 2, "On top", 0, 0, 1, 0xFFFFFFFF, 5);
    fq_screen_add(&screen, &under.base);
    fq_screen_add(&screen, &label.base);
    EXPECT_EQ(label.base.rect.w, 0);
    EXPECT_EQ(label.base.flags, (uint32_t)W_STATIC);
    fq_pointer_event down = ptr(FQ_PTR_DOWN, 0, 0);
    EXPECT_EQ(fq_screen_pointer(&screen, &c.ctx, &down), 1) << "the click reaches the button beneath";
    auto ev = c.events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].source, 1);
    // The text is copied into a bounded buffer: 300 characters are cut to 199 and stay terminated.
    std::string longer(300, 'x');
    fq_label_init(&label, 2, longer.c_str(), 0, 0, 1, 0, 0);
    EXPECT_EQ(strlen(label.text), 199u);
    fq_screen_free(&screen);
}

// Position is held within 0..count - 1 and the count never drops below 1, so an empty list still
// has a valid state. The thumb runs from 8 to 208 on a 216-unit track: position 2 of 5 gives 8 +
// 200 * 2 / 4 = 108. With a count of 1 it rests at 8 instead of dividing by zero.
TEST(FquiScroller, SetThumbAndArrows) {
    fq_scroller sc;
    fq_scroller_init(&sc, fq_rect{0, 0, 10, 216}, 1, 1);
    EXPECT_EQ(sc.count, 1);
    EXPECT_EQ(sc.page, 3);
    fq_scroller_set(&sc, 7, 0);
    EXPECT_EQ(sc.count, 1);
    EXPECT_EQ(sc.position, 0);
    struct {
        int pos, count, want_pos;
        float thumb;
    } cases[] = {{0, 5, 0, 8}, {2, 5, 2, 108}, {4, 5, 4, 208}, {9, 5, 4, 208}, {-3, 5, 0, 8}, {0, 1, 0, 8}};
    for (auto& c : cases) {
        fq_scroller_set(&sc, c.pos, c.count);
        EXPECT_EQ(sc.position, c.want_pos);
        EXPECT_FLOAT_EQ(fq_scroller_thumb_pos(&sc), c.thumb);
    }
    float bx, by, fx, fy;
    // Arrow centres lie 16 units beyond both ends of the track, in the middle of its thickness.
    // After the switch to horizontal the same rectangle is read the other way: the ends are 0 and
    // 10, giving -16 and 26, and the middle is 216 / 2 = 108.
    fq_scroller_arrows(&sc, &bx, &by, &fx, &fy);
    EXPECT_EQ(bx, 5);
    EXPECT_EQ(by, -16);
    EXPECT_EQ(fx, 5);
    EXPECT_EQ(fy, 232);
    sc.vertical = 0;
    fq_scroller_arrows(&sc, &bx, &by, &fx, &fy);
    EXPECT_EQ(bx, -16);
    EXPECT_EQ(by, 108);
    EXPECT_EQ(fx, 26);
    // A custom travel replaces the range derived from the track: position 1 of 5 is a quarter of
    // the way from 100 to 200, so 125.
    sc.custom_travel = 1;
    sc.travel_start = 100;
    sc.travel_end = 200;
    fq_scroller_set(&sc, 1, 5);
    EXPECT_FLOAT_EQ(fq_scroller_thumb_pos(&sc), 125);
    fq_scroller_free(&sc);
}

TEST(FquiScroller, DragRoundsToThePosition) {
    // Travel from 8 to 208 along a vertical 216-unit track.
    struct {
        float fraction;
        int ret, want;
    } cases[] = {{0.60f, 2, 2}, {0.63f, 2, 3}, {0.0f, 1, 0}, {1.5f, 2, 4}, {-1.0f, 1, 0}, {0.124f, 1, 0},
                 {0.126f, 2, 1}};
    for (auto& c : cases) {
        // A fresh scroller at position 0 of 5 for each row, so a drag has four intervals to cover.
        // The dragged fraction is scaled and rounded: 0.60 * 4 = 2.4 gives 2, 0.63 * 4 = 2.52
        // gives 3, and 0.124 and 0.126 fall on either side of the half. Fractions outside 0..1
        // clamp. When the result equals the current position the move is handled but reports no
        // change.
        fq_scroller sc;
        fq_scroller_init(&sc, fq_rect{0, 0, 10, 216}, 1, 0);
        fq_scroller_set(&sc, 0, 5);
        int32_t out = -7;
        fq_pointer_event down = ptr(FQ_PTR_DOWN, 5, 8);
        ASSERT_EQ(fq_scroller_pointer(&sc, &down, &out), FQ_SCROLL_HANDLED) << "on the thumb";
        EXPECT_EQ(sc.dragging, 1u);
        // x = 50 is well off the 10-unit track: once a drag is on, the cross axis no longer
        // matters.
        fq_pointer_event move = ptr(FQ_PTR_MOVE, 50, 8 + 200 * c.fraction);
        EXPECT_EQ(fq_scroller_pointer(&sc, &move, &out), c.ret) << c.fraction;
        if (c.ret == FQ_SCROLL_MOVE) {
            EXPECT_EQ(out, c.want) << c.fraction;
        }
        // A move is just proposed through out; the owner has to apply it with fq_scroller_set, or
        // the thumb stays put.
        EXPECT_EQ(sc.position, 0) << "the component never moves itself";
        fq_pointer_event up = ptr(FQ_PTR_UP, 0, 0);
        EXPECT_EQ(fq_scroller_pointer(&sc, &up, &out), FQ_SCROLL_HANDLED);
        // The first release ends the drag, so a second one has nothing to end and is ignored.
        EXPECT_EQ(fq_scroller_pointer(&sc, &up, &out), FQ_SCROLL_IGNORED);
        fq_scroller_free(&sc);
    }
}

TEST(FquiScroller, ArrowsPagingAndMisses) {
    // A vertical track (0, 0, 10, 216) at position 2 of 10: thumb at y 52.4.
    struct {
        // out starts at -7, a value no position can have, so rows expecting -7 also prove that out
        // was left untouched. Arrows step by one and a press on the track pages by three: from 2,
        // back is held at 0 and forward gives 5. The track accepts presses a little outside its
        // sides, at x = -7 but not at -9, and the thumb can be caught at (14, 62), about 9 units
        // off its centre on both axes.
        const char* name;
        fq_pointer_event ev;
        uint32_t forward_hidden;
        int ret, out;
    } cases[] = {
        {"back arrow", ptr(FQ_PTR_DOWN, 5, -16), 0, 2, 1},
        {"forward arrow", ptr(FQ_PTR_DOWN, 5, 232), 0, 2, 3},
        {"arrow square edge", ptr(FQ_PTR_DOWN, 17, -4), 0, 0, -7},
        {"page back", ptr(FQ_PTR_DOWN, 5, 20), 0, 2, 0},
        {"page forward in the grown track", ptr(FQ_PTR_DOWN, -7, 200), 0, 2, 5},
        {"outside the grown track", ptr(FQ_PTR_DOWN, -9, 200), 0, 0, -7},
        {"thumb", ptr(FQ_PTR_DOWN, 14, 62), 0, 1, -7},
        {"hidden forward arrow", ptr(FQ_PTR_DOWN, 5, 232), 1, 0, -7},
        {"hidden arrow over the track pages", ptr(FQ_PTR_DOWN, 5, 210), 1, 2, 5},
        {"secondary button", ptr(FQ_PTR_DOWN, 5, -16, 2), 0, 0, -7},
        {"wheel", ptr(FQ_PTR_WHEEL, 5, 100, 0, 1), 0, 0, -7},
        {"move without a drag", ptr(FQ_PTR_MOVE, 5, 100), 0, 0, -7},
    };
    for (auto& c : cases) {
        fq_scroller sc;
        fq_scroller_init(&sc, fq_rect{0, 0, 10, 216}, 1, 1);
        fq_scroller_set(&sc, 2, 10);
        sc.forward_hidden = c.forward_hidden;
        // This row alone moves the arrow in over the track, where a hidden arrow must let the
        // press through to paging. The row is found by its name: rename it in the table without
        // changing this string and the press at 210 still pages to 5, but no longer tests the
        // overlap.
        if (!strcmp(c.name, "hidden arrow over the track pages")) sc.arrow_distance = -4;
        int32_t out = -7;
        EXPECT_EQ(fq_scroller_pointer(&sc, &c.ev, &out), c.ret) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
        fq_scroller_free(&sc);
    }
    fq_scroller sc;
    fq_scroller_init(&sc, fq_rect{0, 0, 10, 216}, 1, 1);
    fq_scroller_set(&sc, 0, 10);
    int32_t out = -7;
    fq_pointer_event back = ptr(FQ_PTR_DOWN, 5, -16);
    // At the start of the range the back arrow still reports a move, to the position already held,
    // and plays its tween. The caller therefore has to compare out with the current position
    // before treating it as a change.
    EXPECT_EQ(fq_scroller_pointer(&sc, &back, &out), FQ_SCROLL_MOVE);
    EXPECT_EQ(out, 0) << "not below 0";
    EXPECT_TRUE(fq_anim_running(&sc.back_tween));
    fq_scroller_free(&sc);
}

TEST(FquiScrollerWidget, ChangesPostAndEndsHold) {
    Ctx c;
    fq_scroller_widget w;
    // The widget's rectangle is larger than its track so that arrows and thumb fall inside it for
    // hit testing: 40 more at both ends and 12 more on both sides, giving 10 + 24 = 34 by 216 + 80
    // = 296.
    fq_scroller_widget_init(&w, 8, fq_rect{0, 0, 10, 216}, 1, 5);
    EXPECT_EQ(w.base.rect.x, -12);
    EXPECT_EQ(w.base.rect.y, -40);
    EXPECT_EQ(w.base.rect.w, 34);
    EXPECT_EQ(w.base.rect.h, 296);
    EXPECT_EQ(w.base.flags, (uint32_t)W_CAPTURE);
    EXPECT_EQ(w.sc.count, 5);
    // The back arrow at position 0: handled, no change, nothing posted.
    EXPECT_EQ(point(&w.base, &c.ctx, ptr(FQ_PTR_DOWN, 5, -16)), 1);
    EXPECT_TRUE(c.events().empty());
    // Up at position 0 counts as handled so that it does not escape to other widgets, but it posts
    // nothing. Down then gives 1, a wheel amount of 0 goes forward to 2, and a positive one goes
    // back to 1: the three events and cues checked below.
    EXPECT_EQ(act(&w.base, &c.ctx, FQ_ACTION_UP), 1) << "at the end, still handled";
    EXPECT_EQ(act(&w.base, &c.ctx, FQ_ACTION_DOWN), 1);
    EXPECT_EQ(act(&w.base, &c.ctx, FQ_ACTION_LEFT), 0);
    EXPECT_EQ(point(&w.base, &c.ctx, ptr(FQ_PTR_WHEEL, 0, 0, 0, 0)), 1);
    EXPECT_EQ(point(&w.base, &c.ctx, ptr(FQ_PTR_WHEEL, 0, 0, 0, 1)), 1);
    EXPECT_EQ(w.sc.position, 1);
    auto ev = c.events();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_TRUE(same(ev[0], FQ_EV_CHANGE, 8, 8, 1));
    EXPECT_TRUE(same(ev[1], FQ_EV_CHANGE, 8, 8, 2));
    EXPECT_TRUE(same(ev[2], FQ_EV_CHANGE, 8, 8, 1));
    EXPECT_EQ(c.cues, (std::vector<uint32_t>{12, 12, 12}));
    EXPECT_EQ(point(&w.base, &c.ctx, ptr(FQ_PTR_MOVE, 0, 500)), 0);
    fq_hints h{};
    w.base.ops->hints(&w.base, &h);
    ASSERT_EQ(h.count, 2);
    EXPECT_STREQ(h.items[0].text, "Scroll");
    EXPECT_EQ(h.items[1].priority, 74);
    w.base.ops->destroy(&w.base);
    fq_scroller_widget hz;
    // For a horizontal track the padding changes axes: 40 along x, and 10 + 24 = 34 in height. A
    // count of 0 is raised to 1.
    fq_scroller_widget_init(&hz, 8, fq_rect{0, 0, 200, 10}, 0, 0);
    EXPECT_EQ(hz.base.rect.x, -40);
    EXPECT_EQ(hz.base.rect.h, 34);
    EXPECT_EQ(hz.sc.count, 1);
    hz.base.ops->destroy(&hz.base);
}

TEST(FquiStatbars, GlideAndLayouts) {
    Ctx c;
    const char* labels[5] = {"SPEED", "GRIP", "NOS", "X", "Y"};
    fq_statbars sb;
    fq_statbars_init(&sb, 1, 0, 0, labels, 5);
    EXPECT_EQ(sb.count, 3) << "five labels show three";
    EXPECT_EQ(sb.base.flags, (uint32_t)W_STATIC);
    float v[3] = {1, 0.5f, 0};
    // A target that changes restarts its bar's 300 ms glide from time 0. The third target is 0
    // already, so its timer stays at the finished 300.
    fq_statbars_set(&sb, v);
    EXPECT_EQ(sb.time[0], 0);
    EXPECT_EQ(sb.time[2], 300) << "an unchanged target keeps its glide";
    // The glide is linear: half of the 300 ms takes the first bar to 0.5 and the second to 0.25.
    sb.base.ops->update(&sb.base, &c.ctx, 150);
    EXPECT_FLOAT_EQ(sb.current[0], 0.5f);
    EXPECT_FLOAT_EQ(sb.current[1], 0.25f);
    sb.base.ops->update(&sb.base, &c.ctx, 150);
    sb.base.ops->update(&sb.base, &c.ctx, 1);
    EXPECT_FLOAT_EQ(sb.current[0], 1);
    fq_statbar_geom g;
    // Columns stand 200 apart around the given point, so the first of three is at -200 and the
    // second of two, around 100, is at 200. The bar is centred under its label: 172 long, starting
    // 86 to the left of it. Labels sit 22 above the given y.
    fq_statbars_geom(&sb, 0, &g);
    EXPECT_FLOAT_EQ(g.label_x, -200);
    EXPECT_FLOAT_EQ(g.label_y, -22);
    EXPECT_FLOAT_EQ(g.bar_x, -286);
    EXPECT_FLOAT_EQ(g.bar_y, 8);
    EXPECT_FLOAT_EQ(g.length, 172);
    fq_statbars two;
    fq_statbars_init(&two, 1, 100, 50, labels, 2);
    fq_statbars_geom(&two, 1, &g);
    EXPECT_FLOAT_EQ(g.label_x, 200);
    EXPECT_FLOAT_EQ(g.label_y, 28);
    fq_statbars m;
    // This layout takes its horizontal places from the STAT_LABEL_X and STAT_FILL_X0 tables
    // instead of even spacing, and its heights are shared by the three bars.
    fq_statbars_init_measured(&m, 1, labels, 3);
    EXPECT_EQ(m.base.rect.y, 150);
    EXPECT_EQ(m.base.rect.h, 40);
    for (int i = 0; i < 3; i++) {
        fq_statbars_geom(&m, i, &g);
        EXPECT_FLOAT_EQ(g.label_x, STAT_LABEL_X[i]);
        EXPECT_FLOAT_EQ(g.label_y, 162.5f);
        EXPECT_FLOAT_EQ(g.bar_x, STAT_FILL_X0[i]);
        EXPECT_FLOAT_EQ(g.bar_y, 176);
        EXPECT_FLOAT_EQ(g.length, 170);
        EXPECT_FLOAT_EQ(g.thickness, 6);
    }
}

}  // namespace

namespace {

// Every skin role installed as its own texture number (role + 1).
struct SkinOn {
    fq_skin skin{};
    SkinOn() {
        for (int i = 0; i < FQ_SKIN_ROLES; i++) skin.slots[i] = i + 1;
        skin.slider_centroid = 0.25f;
        fq_kit_set_skin(&skin);
    }
    ~SkinOn() { fq_kit_set_skin(nullptr); }
};

// Starts inside out, so the first vertex sets all four sides. When nothing matched, n stays 0 and
// the sides keep their huge starting values, so check n before trusting the box.
struct Bounds {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    int n = 0;
    uint32_t color = 0;
};

// The box of the vertices drawn with one texture (and colour, when given).
Bounds bounds(const fq_canvas& cv, int role, uint32_t color = 0) {
    Bounds b;
    for (int i = 0; i < cv.count; i++) {
        const fq_vertex& v = cv.vertices[i];
        if (v.texture != role + 1 || (color && v.color != color)) continue;
        b.x0 = std::min(b.x0, v.x), b.x1 = std::max(b.x1, v.x);
        b.y0 = std::min(b.y0, v.y), b.y1 = std::max(b.y1, v.y);
        b.color = v.color;
        b.n++;
    }
    return b;
}

struct Canvas {
    fq_canvas cv;
    Canvas() { fq_cv_init(&cv); }
    ~Canvas() { fq_cv_free(&cv); }
};

TEST(FquiBasicDraw, ButtonGrowsWhilePressedAndDimsWhenDisabled) {
    SkinOn skin;
    Ctx c;
    Canvas cv;
    fq_button b;
    fq_button_init(&b, 1, FQ_BUTTON_MENU, fq_rect{0, 0, 100, 30}, "GO");
    b.base.ops->draw(&b.base, &c.ctx, &cv.cv);
    Bounds rest = bounds(cv.cv, FQ_SKIN_MENU_BOX_WHITE);
    ASSERT_GT(rest.n, 0);
    EXPECT_FLOAT_EQ(rest.y0, 0);
    EXPECT_FLOAT_EQ(rest.y1, 30);
    EXPECT_EQ(rest.color, 0x69FFFFFFu);
    EXPECT_EQ(cv.cv.depth, 0);
    act(&b.base, &c.ctx, FQ_ACTION_ACCEPT);
    // The press grows the box by 6 in height, split evenly: 3 above and 3 below, hence -3 and 33.
    b.base.ops->update(&b.base, &c.ctx, 200);  // the blink's peak: 6 units larger
    fq_cv_clear(&cv.cv);
    b.base.ops->draw(&b.base, &c.ctx, &cv.cv);
    Bounds grown = bounds(cv.cv, FQ_SKIN_MENU_BOX_WHITE);
    EXPECT_NEAR(grown.y0, -3, 1e-3);
    EXPECT_NEAR(grown.y1, 33, 1e-3);
    // Another 300 ms lets the blink end, so the disabled picture is measured at rest and y0 is
    // back at 0.
    b.base.ops->update(&b.base, &c.ctx, 300);
    b.base.flags |= W_DISABLED;
    fq_cv_clear(&cv.cv);
    b.base.ops->draw(&b.base, &c.ctx, &cv.cv);
    Bounds dim = bounds(cv.cv, FQ_SKIN_MENU_BOX_WHITE);
    // Disabling scales the alpha by 120/255: 0x69 is 105, which becomes about 49.
    EXPECT_NEAR((float)(dim.color >> 24), 0x69 * 120.0f / 255.0f, 1.0f);
    EXPECT_FLOAT_EQ(dim.y0, 0);
    b.base.ops->destroy(&b.base);
}

TEST(FquiBasicDraw, FocusedMenuButtonAndPill) {
    SkinOn skin;
    Ctx c;
    Canvas cv;
    fq_button b;
    fq_button_init(&b, 1, FQ_BUTTON_MENU, fq_rect{0, 0, 100, 30}, "GO");
    // Setting the field directly, instead of going through the focus op, shows the focused picture
    // without starting a tween.
    b.base.focused = 1;
    b.base.ops->draw(&b.base, &c.ctx, &cv.cv);
    Bounds mid = bounds(cv.cv, FQ_SKIN_MENU_BOX);
    // The grown box starts at -14.4 and its left cap is 42 wide, so the middle piece begins at
    // 27.6. It is 42 high, centred on the button's middle at y = 15.
    EXPECT_NEAR(mid.x0, -14.4f + 42, 1e-3) << "the capped box around the grown rectangle";
    EXPECT_NEAR(mid.y0, 15 - 21, 1e-3);
    EXPECT_NEAR(mid.y1, 15 + 21, 1e-3);
    fq_button p;
    fq_button_init(&p, 2, FQ_BUTTON_PILL, fq_rect{0, 0, 144, 24}, "GO");
    fq_cv_clear(&cv.cv);
    p.base.ops->draw(&p.base, &c.ctx, &cv.cv);
    EXPECT_EQ(bounds(cv.cv, FQ_SKIN_BUTTON).color, 0x96FFFFFFu);
    EXPECT_EQ(bounds(cv.cv, FQ_SKIN_BUTTON_GLOW).n, 0);
    p.base.focused = 1;
    fq_cv_clear(&cv.cv);
    p.base.ops->draw(&p.base, &c.ctx, &cv.cv);
    EXPECT_GT(bounds(cv.cv, FQ_SKIN_BUTTON_GLOW).n, 0);
    b.base.ops->destroy(&b.base);
    p.base.ops->destroy(&p.base);
}

TEST(FquiBasicDraw, SliderPictureBothWays) {
    Canvas cv;
    {
        // Without a skin nothing is drawn.
        fq_slider_draw_at(&cv.cv, fq_rect{0, 0, 224, 20}, 0.5f, 0, 1, 1, nullptr);
        EXPECT_EQ(cv.cv.count, 0);
        EXPECT_EQ(cv.cv.depth, 0);
    }
    SkinOn skin;
    // The fill begins at the margin of 12 and covers half of the 200-unit travel, ending at 112.
    // Its thickness of 7 is centred on y = 10, and the tab reaches 8 to either side of the value's
    // end.
    fq_slider_draw_ex(&cv.cv, fq_rect{0, 0, 224, 20}, 0.5f, 0, 0, 1, nullptr, 7, 12);
    Bounds band = bounds(cv.cv, FQ_SKIN_WHITE, 0xFF22B263u);
    EXPECT_FLOAT_EQ(band.x0, 12);
    EXPECT_FLOAT_EQ(band.x1, 112);
    EXPECT_FLOAT_EQ(band.y0, 10 - 3.5f);
    Bounds bg = bounds(cv.cv, FQ_SKIN_SLIDER_BG);
    EXPECT_FLOAT_EQ(bg.y0, 5) << "lowered by the centroid";
    EXPECT_EQ(bg.color, 0x78FFFFFFu);
    Bounds tab = bounds(cv.cv, FQ_SKIN_SLIDER_TAB);
    EXPECT_FLOAT_EQ(tab.x0, 104);
    EXPECT_FLOAT_EQ(tab.x1, 120);
    fq_cv_clear(&cv.cv);
    // A vertical fill grows upwards from the bottom margin: a quarter of the 100-unit travel runs
    // from 112 up to 87. The search below gives no colour, because the alpha of 0.5 changes the
    // packed value.
    fq_slider_draw_ex(&cv.cv, fq_rect{0, 0, 20, 124}, 0.25f, 1, 1, 0.5f, nullptr, 6, 12);
    band = bounds(cv.cv, FQ_SKIN_WHITE);
    EXPECT_FLOAT_EQ(band.y1, 112);
    EXPECT_FLOAT_EQ(band.y0, 87);
    EXPECT_FLOAT_EQ(band.x0, 7);
    EXPECT_EQ(bounds(cv.cv, FQ_SKIN_SLIDER_BG).n, 0) << "no groove on a vertical slider";
    EXPECT_EQ(band.color >> 24, 128u) << "the picture's alpha";
    EXPECT_EQ(cv.cv.depth, 0);
}

TEST(FquiBasicDraw, GridDrawsTheSelectedCellLastAndMarksAMissingHighlight) {
    Ctx c;
    Canvas cv;
    fq_grid g;
    fq_grid_init(&g, 1, 0, 0, 3, 2, 40);
    // Drawn before the skin exists, so the canvas records the missing highlight in visual_status.
    // The second pass must report 0 again after the clear.
    g.base.ops->draw(&g.base, &c.ctx, &cv.cv);
    EXPECT_EQ(cv.cv.visual_status, 1) << "no skin: the highlight is missing art";
    SkinOn skin;
    fq_grid_select(&g, 4);
    // One second of updates brings the gliding cursor to cell 4, in column 1 and row 1, whose
    // centre is (0, 20). The highlight reaches 26 to each side of it.
    for (int i = 0; i < 20; i++) g.base.ops->update(&g.base, &c.ctx, 50);
    fq_cv_clear(&cv.cv);
    g.base.ops->draw(&g.base, &c.ctx, &cv.cv);
    EXPECT_EQ(cv.cv.visual_status, 0);
    // The last cell fill before the highlight is the selected one's colour.
    uint32_t last = 0;
    // Keeps overwriting as it scans, so it ends with the colour drawn last. The selected cell is
    // the larger one and has to be drawn over its neighbours.
    for (int i = 0; i < cv.cv.count; i++)
        if (cv.cv.vertices[i].texture == FQ_SKIN_MENU_BOX_WHITE + 1) last = cv.cv.vertices[i].color;
    EXPECT_EQ(last, g.colours[4]);
    Bounds hi = bounds(cv.cv, FQ_SKIN_ICON_HIGHLIGHT);
    EXPECT_NEAR(hi.x0, 0 - 26, 0.05);
    EXPECT_NEAR(hi.y0, 20 - 26, 0.05);
    EXPECT_NEAR((float)(hi.color >> 24), 0.4f * (float)(fq_anim_color(&g.cursor_tween) >> 24), 1.0f)
        << "unfocused: 0.4 of the tween's alpha";
    g.base.ops->destroy(&g.base);
}

TEST(FquiBasicDraw, ScrollerAndStatBars) {
    SkinOn skin;
    Ctx c;
    Canvas cv;
    fq_scroller_widget w;
    fq_scroller_widget_init(&w, 1, fq_rect{0, 0, 10, 216}, 1, 5);
    fq_scroller_set(&w.sc, 2, 5);
    w.base.ops->draw(&w.base, &c.ctx, &cv.cv);
    Bounds tab = bounds(cv.cv, FQ_SKIN_SCROLLER_TAB);
    EXPECT_FLOAT_EQ(tab.y0, 108 - 8);
    EXPECT_FLOAT_EQ(tab.x0, 5 - 8);
    EXPECT_EQ(bounds(cv.cv, FQ_SKIN_MENU_BOX_WHITE).color, 0x8CFFFFFFu);
    // A quad is six vertices here, so 12 means two corner pieces. The arrows are counted the same
    // way, and hiding the back arrow leaves 6.
    EXPECT_EQ(bounds(cv.cv, FQ_SKIN_SCROLLER_CORNER).n, 12);
    Bounds arrows = bounds(cv.cv, FQ_SKIN_ARROW);
    EXPECT_EQ(arrows.n, 12);
    EXPECT_NEAR(arrows.y0, -16 - 12, 1e-3);
    EXPECT_NEAR(arrows.y1, 232 + 12, 1e-3);
    w.sc.back_hidden = 1;
    fq_cv_clear(&cv.cv);
    w.base.ops->draw(&w.base, &c.ctx, &cv.cv);
    EXPECT_EQ(bounds(cv.cv, FQ_SKIN_ARROW).n, 6);
    w.base.ops->destroy(&w.base);

    const char* labels[] = {"A", "B", "C"};
    fq_statbars sb;
    fq_statbars_init_measured(&sb, 2, labels, 3);
    // Two targets lie outside 0..1 on purpose, to show that the drawn length is limited at both
    // ends.
    float v[3] = {0.5f, 2.0f, -1.0f};
    fq_statbars_set(&sb, v);
    // 400 ms is longer than the 300 ms glide, so the bars are drawn at their targets.
    for (int i = 0; i < 4; i++) sb.base.ops->update(&sb.base, &c.ctx, 100);
    fq_cv_clear(&cv.cv);
    sb.base.ops->draw(&sb.base, &c.ctx, &cv.cv);
    // Fills from each bar's start, clamped to 0..1 of its 170 units.
    std::vector<float> ends;
    // Walks the canvas one six-vertex quad at a time and takes the right edge of the white ones,
    // which are the fills. This relies on the stat bars drawing nothing but whole quads.
    for (int i = 0; i + 5 < cv.cv.count; i += 6) {
        const fq_vertex& q = cv.cv.vertices[i];
        if (q.texture != FQ_SKIN_WHITE + 1) continue;
        float x1 = q.x;
        for (int k = 0; k < 6; k++) x1 = std::max(x1, cv.cv.vertices[i + k].x);
        ends.push_back(x1);
    }
    ASSERT_EQ(ends.size(), 3u);
    // Half of 170 is 85 past the first bar's start, and the target of 2.0 fills its bar's full
    // 170. The target of -1.0 still draws a quad, but one of zero width that ends where it starts,
    // at 116.
    EXPECT_FLOAT_EQ(ends[0], -284 + 85);
    EXPECT_FLOAT_EQ(ends[1], -82 + 170);
    EXPECT_FLOAT_EQ(ends[2], 116);
    EXPECT_EQ(bounds(cv.cv, FQ_SKIN_SLIDER_BG).color, 0x23FFFFFFu);
}

}  // namespace

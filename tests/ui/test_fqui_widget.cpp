// Widgets and screens: focus changes with their cue, first focus, the
// navigation cone and its ties, action routing down to the back event,
// pointer hit testing with capture and hover focus, focus repair, drawing
// under both tweens and hint collection.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui/fqui_canvas.h"
#include "ui/fqui_ui.h"
#include "ui/fqui_widget.h"

namespace {

// A widget kind that records what reaches it.
struct probe {
    // Must stay the first member: the callbacks get an fq_widget* and cast it to probe*, which
    // works only while both share one address.
    fq_widget base;
    // In the fixture every added probe points at one shared log, so the entries also show the
    // order of calls between widgets.
    std::vector<std::string>* log;
    int handle_action;   // the action it handles, 0 none
    int handle_pointer;  // pointer result
};

// Prefixes the entry with the widget's id, so widget 1 losing the focus reads "1:lose". A null log
// keeps the probe silent.
void say(fq_widget* w, const std::string& what) {
    probe* p = (probe*)w;
    if (p->log) p->log->push_back(std::to_string(w->id) + ":" + what);
}

// Filled by position, so the entries must keep the order of the fields in fq_widget_ops. The
// lambdas capture nothing, which lets them convert to plain function pointers. The hints entry is
// the only one that writes no log line.
const fq_widget_ops PROBE_VT = {
    [](fq_widget* w, fq_ctx*, float) { say(w, "update"); },
    [](fq_widget* w, fq_ctx*, uint32_t a) {
        // Logged before the answer is worked out, so an action the probe refuses leaves a trace
        // too.
        say(w, "action" + std::to_string(a));
        return ((probe*)w)->handle_action == (int)a ? 1 : 0;
    },
    [](fq_widget* w, fq_ctx*, const fq_pointer_event* ev) {
        say(w, "pointer" + std::to_string(ev->type));
        return ((probe*)w)->handle_pointer;
    },
    [](fq_widget* w, const fq_ctx*, fq_canvas* cv) {
        say(w, "draw");
        // Opaque white: the top byte of a vertex colour then shows directly the alpha the screen
        // applied, 255 when there is none.
        fq_cv_flat_rect(cv, w->rect, 0xFFFFFFFF);
    },
    [](fq_widget* w, fq_ctx*, int gained, fq_screen*) { say(w, gained ? "gain" : "lose"); },
    [](fq_widget* w, fq_hints* h) { fq_hints_add(h, FQ_ACTION_ACCEPT, "Probe", 90); },
    [](fq_widget* w) { say(w, "destroy"); },
};

// Owns the widgets, the log and the cues, while the context, the probes and the screen hold
// pointers to them. A copied fixture would still point into the one it was copied from, so each
// test builds its own.
struct Fixture {
    fq_ctx ctx;
    fq_screen screen;
    // One slot more than a screen can hold, so that a test can offer a widget to a full screen.
    probe widgets[FQ_SCREEN_WIDGETS + 1];
    std::vector<std::string> log;
    std::vector<uint32_t> cues;
    Fixture() {
        fq_ctx_init(&ctx);
        // The user pointer comes back as the first argument, so this cast must match the type of
        // what ctx.user points to.
        ctx.cue_fn = [](void* u, uint32_t c) { ((std::vector<uint32_t>*)u)->push_back(c); };
        ctx.user = &cues;
        fq_screen_init(&screen, "test", 0);
    }
    // Freeing the screen calls destroy on its widgets, which write to the log. That works because
    // members are destroyed only after this body has run.
    ~Fixture() { fq_screen_free(&screen); }
    // A 20 x 20 widget centred on (cx, cy).
    probe* add(int id, float cx, float cy, uint32_t flags = 0) {
        // The id is also the array slot. The tests add from 0 upward without gaps, so slot, id and
        // index on the screen agree.
        probe* p = &widgets[id];
        // Clears the handler fields too, so a probe handles nothing until a test says so. It has
        // to come before fq_widget_init, whose work it would wipe.
        memset(p, 0, sizeof *p);
        fq_widget_init(&p->base, &PROBE_VT, "probe", id, fq_rect{cx - 10, cy - 10, 20, 20});
        // Set after fq_widget_init, which resets the flags to 0.
        p->base.flags = flags;
        p->log = &log;
        fq_screen_add(&screen, &p->base);
        return p;
    }
    // Polling removes what it returns, so a second call gives only events queued since the first.
    std::vector<fq_event> events() {
        std::vector<fq_event> out;
        fq_event e;
        while (fq_poll(&ctx, &e)) out.push_back(e);
        return out;
    }
};

fq_pointer_event ptr(uint32_t type, float x, float y, uint32_t button = 1, int32_t wheel = 0) {
    return fq_pointer_event{type, x, y, button, wheel};
}

TEST(FquiWidget, InitAndFocusability) {
    fq_widget w;
    // Filled with a non-zero pattern, so a field that fq_widget_init failed to set could not pass
    // for zero by luck.
    memset(&w, 0xCD, sizeof w);
    fq_widget_init(&w, &PROBE_VT, "probe", 7, fq_rect{1, 2, 3, 4});
    EXPECT_EQ(w.flags, 0u);
    EXPECT_EQ(w.focused, 0u);
    EXPECT_EQ(w.id, 7);
    EXPECT_STREQ(w.kind, "probe");
    // Only hidden, disabled and static rule a widget out. The other three flags limit how it is
    // reached or what a press does, not whether it may hold the focus.
    struct {
        uint32_t flags;
        int focusable;
    } cases[] = {{0, 1}, {W_HIDDEN, 0}, {W_DISABLED, 0}, {W_STATIC, 0}, {W_NO_NAV, 1}, {W_CAPTURE, 1},
                 {W_NO_HOVER_FOCUS, 1}};
    for (auto& c : cases) {
        w.flags = c.flags;
        EXPECT_EQ(fq_widget_focusable(&w), c.focusable) << c.flags;
    }
    EXPECT_EQ(fq_widget_focusable(nullptr), 0);
}

TEST(FquiScreen, InitAddAndFree) {
    Fixture f;
    EXPECT_EQ(f.screen.focus, -1);
    EXPECT_EQ(f.screen.default_focus, -1);
    EXPECT_FLOAT_EQ(fq_screen_alpha(&f.screen), 1.0f);
    for (int i = 0; i < FQ_SCREEN_WIDGETS; i++) f.add(i, 0, 0);
    EXPECT_EQ(f.screen.count, FQ_SCREEN_WIDGETS);
    probe* extra = &f.widgets[FQ_SCREEN_WIDGETS];
    // Initialised by hand because add() discards the result of fq_screen_add. The log pointer
    // stays unset here, so this probe must get no callbacks.
    fq_widget_init(&extra->base, &PROBE_VT, "probe", 99, fq_rect{});
    EXPECT_EQ(fq_screen_add(&f.screen, &extra->base), FQ_SCREEN_WIDGETS) << "a full screen returns the count";
    EXPECT_EQ(f.screen.count, FQ_SCREEN_WIDGETS);
    f.log.clear();
    fq_screen_free(&f.screen);
    EXPECT_EQ(f.screen.count, 0);
    // The log was cleared just before the free, so one entry for each widget means one destroy
    // each.
    EXPECT_EQ(f.log.size(), (size_t)FQ_SCREEN_WIDGETS);
}

TEST(FquiScreen, FocusChangeCuesOnlyWhenMovingFromAWidget) {
    Fixture f;
    f.add(0, 0, 0);
    f.add(1, 50, 0);
    fq_screen_set_focus(&f.screen, &f.ctx, 0);
    EXPECT_TRUE(f.cues.empty()) << "no old widget: no cue";
    EXPECT_EQ(f.widgets[0].base.focused, 1u);
    fq_screen_set_focus(&f.screen, &f.ctx, 0);
    EXPECT_EQ(f.log, (std::vector<std::string>{"0:gain"})) << "the same index does nothing";
    fq_screen_set_focus(&f.screen, &f.ctx, 1);
    // The old widget hears of its loss before the new one hears of its gain.
    EXPECT_EQ(f.log, (std::vector<std::string>{"0:gain", "0:lose", "1:gain"}));
    EXPECT_EQ(f.cues, (std::vector<uint32_t>{FQ_CUE_FOCUS}));
    // The index is stored although no widget has it. Widget 1 still loses the focus, but with no
    // widget to move to there is no second cue.
    fq_screen_set_focus(&f.screen, &f.ctx, 40);  // invalid, kept
    EXPECT_EQ(f.screen.focus, 40);
    EXPECT_EQ(f.widgets[1].base.focused, 0u);
    EXPECT_EQ(fq_screen_focused(&f.screen), nullptr);
    EXPECT_EQ(f.cues.size(), 1u);
    fq_screen_focus_widget(&f.screen, &f.ctx, &f.widgets[5].base);  // not on the screen
    EXPECT_EQ(f.screen.focus, 40);
    fq_screen_focus_widget(&f.screen, &f.ctx, &f.widgets[0].base);
    EXPECT_EQ(f.screen.focus, 0);
}

TEST(FquiScreen, FirstFocusTakesTheDefaultOrTheFirstFocusable) {
    // Widgets 1 and 2 are always focusable and 3 is always hidden. For {3, W_DISABLED, 1} the
    // default is hidden and widget 0 disabled, so the search ends at 1. A default of 9 lies past
    // the four widgets and falls back to 0.
    struct {
        int default_focus;
        uint32_t flags0;
        int want;
    } cases[] = {{-1, 0, 0}, {2, 0, 2}, {-1, W_STATIC, 1}, {1, 0, 1}, {3, W_DISABLED, 1}, {9, 0, 0}};
    for (auto& c : cases) {
        Fixture f;
        f.add(0, 0, 0, c.flags0);
        f.add(1, 50, 0);
        f.add(2, 100, 0);
        f.add(3, 150, 0, W_HIDDEN);
        f.screen.default_focus = c.default_focus;
        // No focus is set by hand: the update itself picks the first one.
        fq_screen_update(&f.screen, &f.ctx, 16);
        EXPECT_EQ(f.screen.focus, c.want) << c.default_focus << " " << c.flags0;
    }
}

// Focus on (0, 0); each case adds candidates and presses one direction.
TEST(FquiScreen, NavigationConeScoresAndTies) {
    struct cand {
        float x, y;
        // In the skipping case the four flagged widgets are nearer and straight ahead, so ignoring
        // any one of the flags would change the answer from 5.
        uint32_t flags;
    };
    // The wanted winners fit a score of distance ahead plus twice the distance across, lowest
    // first. In "across counts twice", (30, 50) scores 50 + 60 = 110 and loses to (0, 100) with
    // 100; counted once it would win with 80. The cone takes candidates whose distance across is
    // at most the distance ahead: 40 across at 40 ahead is in, 41 is out.
    struct {
        const char* name;
        uint32_t action;
        std::vector<cand> cands;
        int want;  // widget index, -1 none
    } cases[] = {
        {"straight right", FQ_ACTION_RIGHT, {{100, 0, 0}}, 1},
        {"tie: the earlier wins", FQ_ACTION_RIGHT, {{100, 20, 0}, {100, -20, 0}}, 1},
        {"lower score wins", FQ_ACTION_RIGHT, {{100, 30, 0}, {110, 0, 0}}, 2},
        {"across counts twice", FQ_ACTION_DOWN, {{30, 50, 0}, {0, 100, 0}}, 2},
        {"exactly one unit ahead is out", FQ_ACTION_RIGHT, {{1, 0, 0}}, -1},
        {"just past one unit", FQ_ACTION_RIGHT, {{1.5f, 0, 0}}, 1},
        {"cone edge is in", FQ_ACTION_UP, {{40, -40, 0}}, 1},
        {"outside the cone", FQ_ACTION_UP, {{41, -40, 0}}, -1},
        {"behind", FQ_ACTION_LEFT, {{100, 0, 0}}, -1},
        {"skips no-nav, static, hidden, disabled", FQ_ACTION_RIGHT,
         {{50, 0, W_NO_NAV}, {60, 0, W_STATIC}, {70, 0, W_HIDDEN}, {80, 0, W_DISABLED}, {200, 0, 0}},
         5},
        {"y grows downward", FQ_ACTION_DOWN, {{0, -100, 0}, {0, 100, 0}}, 2},
    };
    for (auto& c : cases) {
        Fixture f;
        f.add(0, 0, 0);
        // Slot 0 holds the focused widget, so the first candidate gets index 1, as the wanted
        // values assume.
        for (size_t i = 0; i < c.cands.size(); i++) f.add((int)i + 1, c.cands[i].x, c.cands[i].y, c.cands[i].flags);
        fq_screen_set_focus(&f.screen, &f.ctx, 0);
        EXPECT_EQ(fq_screen_nav_target(&f.screen, c.action), c.want) << c.name;
    }
    Fixture f;
    f.add(0, 0, 0);
    f.add(1, 100, 0);
    EXPECT_EQ(fq_screen_nav_target(&f.screen, FQ_ACTION_RIGHT), -1) << "no focus";
    fq_screen_set_focus(&f.screen, &f.ctx, 0);
    // An action that is no direction has no target, even with a neighbour in reach.
    EXPECT_EQ(fq_screen_nav_target(&f.screen, FQ_ACTION_ACCEPT), -1);
}

TEST(FquiScreen, ActionRoutingOrder) {
    Fixture f;
    probe* a = f.add(0, 0, 0);
    f.add(1, 100, 0);
    a->handle_action = FQ_ACTION_ACCEPT;
    // No focus yet: first focus, then the widget.
    EXPECT_EQ(fq_screen_action(&f.screen, &f.ctx, FQ_ACTION_ACCEPT), 1);
    // One call did both: it chose the first focus and then passed the action to that widget.
    EXPECT_EQ(f.screen.focus, 0);
    // The screen's callback comes next.
    static int screen_calls;
    // The counter is static because a lambda without captures cannot reach locals. It is reset
    // here so that a repeated run in the same process starts from zero.
    screen_calls = 0;
    f.screen.action = [](fq_screen*, fq_ctx*, uint32_t action) {
        screen_calls++;
        // Returning 0 for everything else lets the later steps, navigation and back, have their
        // turn.
        return action == FQ_ACTION_START ? 1 : 0;
    };
    EXPECT_EQ(fq_screen_action(&f.screen, &f.ctx, FQ_ACTION_START), 1);
    EXPECT_EQ(screen_calls, 1);
    // Navigation.
    EXPECT_EQ(fq_screen_action(&f.screen, &f.ctx, FQ_ACTION_RIGHT), 1);
    EXPECT_EQ(f.screen.focus, 1);
    EXPECT_EQ(fq_screen_action(&f.screen, &f.ctx, FQ_ACTION_RIGHT), 0) << "no target: the focus stays";
    EXPECT_EQ(f.screen.focus, 1);
    // Back.
    f.cues.clear();
    // Neither the widget nor the callback takes it, so it reaches the last step, which plays the
    // cue and queues one event. The cues were cleared because the move to the right had added one.
    EXPECT_EQ(fq_screen_action(&f.screen, &f.ctx, FQ_ACTION_BACK), 1);
    EXPECT_EQ(f.cues, (std::vector<uint32_t>{FQ_CUE_BACK}));
    auto ev = f.events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].type, FQ_EV_BACK);
    EXPECT_EQ(ev[0].source, 0);
    f.screen.flags |= FQ_SCREEN_NO_BACK;
    EXPECT_EQ(fq_screen_action(&f.screen, &f.ctx, FQ_ACTION_BACK), 0);
    EXPECT_TRUE(f.events().empty());
    // Nobody handles this one and it is neither a direction nor back, so it falls through every
    // step.
    EXPECT_EQ(fq_screen_action(&f.screen, &f.ctx, FQ_ACTION_BUTTON2), 0);
}

TEST(FquiScreen, PointerHitsFromTheTopAndCaptures) {
    Fixture f;
    probe* under = f.add(0, 0, 0);
    // Covers -5 to 15 on both axes, while the lower widget covers -10 to 10. The point (2, 2) is
    // in both.
    probe* over = f.add(1, 5, 5, W_CAPTURE);
    under->handle_pointer = 1;
    over->handle_pointer = 1;
    // The later widget lies on top.
    fq_pointer_event down = ptr(FQ_PTR_DOWN, 2, 2);
    EXPECT_EQ(fq_screen_pointer(&f.screen, &f.ctx, &down), 1);
    EXPECT_EQ(f.screen.focus, 1);
    EXPECT_EQ(f.screen.captured, &over->base);
    // Captured: a move far away still reaches it; the button-up releases.
    f.log.clear();
    fq_pointer_event move = ptr(FQ_PTR_MOVE, 300, 300);
    EXPECT_EQ(fq_screen_pointer(&f.screen, &f.ctx, &move), 1);
    fq_pointer_event up = ptr(FQ_PTR_UP, 300, 300);
    // The release is still delivered to the capturing widget, as "1:pointer2" in the log shows,
    // and the capture is gone after the call.
    EXPECT_EQ(fq_screen_pointer(&f.screen, &f.ctx, &up), 1);
    EXPECT_EQ(f.screen.captured, nullptr);
    EXPECT_EQ(f.log, (std::vector<std::string>{"1:pointer0", "1:pointer2"}));
    // Half-open rectangles: the right and bottom edges miss, the left and top hit.
    fq_pointer_event edge = ptr(FQ_PTR_MOVE, 15, 0);
    f.log.clear();
    EXPECT_EQ(fq_screen_pointer(&f.screen, &f.ctx, &edge), 0);
    EXPECT_TRUE(f.log.empty());
    // The top left corner of the upper widget also lies inside the lower one, yet only the upper
    // one gets the event.
    edge.x = -5;
    edge.y = -5;
    EXPECT_EQ(fq_screen_pointer(&f.screen, &f.ctx, &edge), 1);
    EXPECT_EQ(f.log, (std::vector<std::string>{"1:pointer0"}));
    edge.x = 9;
    edge.y = -6;  // inside the lower widget only
    EXPECT_EQ(fq_screen_pointer(&f.screen, &f.ctx, &edge), 1);
    EXPECT_EQ(f.screen.focus, 0) << "hover focus";
    fq_pointer_event miss = ptr(FQ_PTR_DOWN, 200, 200);
    EXPECT_EQ(fq_screen_pointer(&f.screen, &f.ctx, &miss), 0);
    // The last argument is the button. The point is inside both widgets, so only the button can be
    // the reason that nothing is logged, not even a focus change.
    fq_pointer_event right = ptr(FQ_PTR_DOWN, 2, 2, 2);
    f.log.clear();
    EXPECT_EQ(fq_screen_pointer(&f.screen, &f.ctx, &right), 0) << "only the primary button";
    EXPECT_TRUE(f.log.empty());
}

TEST(FquiScreen, PointerSkipsHiddenAndGivesDisabledNothing) {
    Fixture f;
    f.add(0, 0, 0);
    f.add(1, 0, 0, W_DISABLED);
    f.add(2, 0, 0, W_HIDDEN);
    fq_screen_set_focus(&f.screen, &f.ctx, 0);
    f.log.clear();
    // All three widgets share one rectangle. The disabled one stops the press instead of letting
    // it through to widget 0. The result would be 0 either way, so the empty log is the real
    // proof.
    fq_pointer_event down = ptr(FQ_PTR_DOWN, 0, 0);
    EXPECT_EQ(fq_screen_pointer(&f.screen, &f.ctx, &down), 0);
    EXPECT_EQ(f.screen.focus, 0) << "a disabled widget takes no focus";
    EXPECT_TRUE(f.log.empty()) << "and gets nothing; the hidden one above is passed over";
    // No hover focus: a move does not take it, a press does.
    Fixture g;
    g.add(0, 100, 0);
    probe* p = g.add(1, 0, 0, W_NO_HOVER_FOCUS);
    p->handle_pointer = 1;
    fq_screen_set_focus(&g.screen, &g.ctx, 0);
    fq_pointer_event move = ptr(FQ_PTR_MOVE, 0, 0);
    // The move is still delivered and handled; only the focus stays where it was.
    EXPECT_EQ(fq_screen_pointer(&g.screen, &g.ctx, &move), 1);
    EXPECT_EQ(g.screen.focus, 0);
    EXPECT_EQ(fq_screen_pointer(&g.screen, &g.ctx, &down), 1);
    EXPECT_EQ(g.screen.focus, 1);
    EXPECT_EQ(g.screen.captured, nullptr) << "no W_CAPTURE";
}

TEST(FquiScreen, UpdateRunsInOrderAndRepairsTheFocus) {
    Fixture f;
    f.add(0, 0, 0);
    f.add(1, 50, 0);
    static int screen_updates;
    screen_updates = 0;
    f.screen.update = [](fq_screen*, fq_ctx*, float) { screen_updates++; };
    fq_screen_update(&f.screen, &f.ctx, 16);
    EXPECT_EQ(screen_updates, 1);
    // The gain comes last: the focus is chosen after the widgets have updated, so a change they
    // make to their flags counts in the same update.
    EXPECT_EQ(f.log, (std::vector<std::string>{"0:update", "1:update", "0:gain"}));
    // A focus past the count is dropped and chosen afresh.
    f.screen.focus = 30;
    fq_screen_update(&f.screen, &f.ctx, 16);
    EXPECT_EQ(f.screen.focus, 0);
    // A focused widget turned disabled loses it to the next focusable.
    f.widgets[0].base.flags = W_DISABLED;
    f.log.clear();
    fq_screen_update(&f.screen, &f.ctx, 16);
    EXPECT_EQ(f.screen.focus, 1);
    EXPECT_EQ(f.widgets[0].base.focused, 0u);
    // Nothing focusable: none.
    f.widgets[1].base.flags = W_HIDDEN;
    fq_screen_update(&f.screen, &f.ctx, 16);
    EXPECT_EQ(f.screen.focus, -1);
}

TEST(FquiScreen, DrawUnderBothTweensSkippingHidden) {
    Fixture f;
    f.add(0, 0, 0);
    f.add(1, 50, 0, W_HIDDEN);
    fq_canvas cv;
    fq_cv_init(&cv);
    fq_screen_draw(&f.screen, &f.ctx, &cv);
    EXPECT_EQ(f.log, (std::vector<std::string>{"0:draw"}));
    // Stops the test here if nothing was drawn, since the next check reads the first vertex.
    ASSERT_GT(cv.count, 0);
    EXPECT_EQ(cv.vertices[0].color >> 24, 255u);
    EXPECT_EQ(cv.depth, 0);
    // Half way through a fade-out the widgets draw at partial alpha.
    fq_anim_play(&f.screen.transition, 1, 0);
    fq_anim_update(&f.screen.transition, 70);
    float a = fq_screen_alpha(&f.screen);
    // Only loose bounds, so the test does not depend on the exact curve. The precise check below
    // compares the drawn alpha with whatever fq_screen_alpha reports.
    EXPECT_GT(a, 0.05f);
    EXPECT_LT(a, 0.95f);
    fq_cv_clear(&cv);
    fq_screen_draw(&f.screen, &f.ctx, &cv);
    ASSERT_GT(cv.count, 0);
    // The tolerance allows for rounding to a byte: an alpha of 0.5 would give 127.5.
    EXPECT_NEAR((float)(cv.vertices[0].color >> 24), 255 * a, 2);
    // Its end: nothing at all.
    fq_anim_update(&f.screen.transition, 200);
    fq_cv_clear(&cv);
    f.log.clear();
    fq_screen_draw(&f.screen, &f.ctx, &cv);
    EXPECT_EQ(cv.count, 0);
    EXPECT_TRUE(f.log.empty());
    // At the canvas's deepest level the draw still leaves the level as found.
    fq_anim_stop(&f.screen.transition);
    fq_cv_clear(&cv);
    // Two pushes more than FQ_CV_LEVELS, to be sure of reaching the limit. The depth is then read
    // back rather than assumed.
    for (int i = 0; i < FQ_CV_LEVELS + 2; i++) fq_cv_push(&cv);
    // Marks the current level only, so a pop too many in the draw would show up as a different
    // alpha.
    fq_cv_mul_alpha(&cv, 0.5f);
    int depth = cv.depth;
    fq_screen_draw(&f.screen, &f.ctx, &cv);
    EXPECT_EQ(cv.depth, depth);
    EXPECT_FLOAT_EQ(fq_cv_alpha(&cv), 0.5f);
    fq_cv_free(&cv);
}

TEST(FquiScreen, HintCollectionOrderAndOverrides) {
    // An overlay gets neither of the two standard hints; the other two flags remove only Back.
    struct {
        uint32_t flags;
        bool back, help;
    } cases[] = {{0, true, true},
                 {FQ_SCREEN_NO_BACK, false, true},
                 {FQ_SCREEN_NO_BACK_HINT, false, true},
                 {FQ_SCREEN_OVERLAY, false, false}};
    for (auto& c : cases) {
        Fixture f;
        f.screen.flags = c.flags;
        f.add(0, 0, 0);
        fq_screen_set_focus(&f.screen, &f.ctx, 0);
        fq_hints h;
        fq_screen_collect_hints(&f.screen, &h);
        ASSERT_GE(h.count, 1);
        // The focused widget's hint comes first, ahead of the ones the screen adds.
        EXPECT_EQ(h.items[0].action, (uint32_t)FQ_ACTION_ACCEPT);
        fq_hint* back = fq_hints_find(&h, FQ_ACTION_BACK);
        fq_hint* help = fq_hints_find(&h, FQ_ACTION_HELP);
        EXPECT_EQ(back != nullptr, c.back) << c.flags;
        EXPECT_EQ(help != nullptr, c.help) << c.flags;
        if (back) {
            EXPECT_STREQ(back->text, "Back");
            EXPECT_EQ(back->priority, 80);
        }
        if (help) {
            EXPECT_STREQ(help->text, "Help");
            EXPECT_EQ(help->priority, 50);
        }
    }
    // Static hints and the callback come after the widget and replace its hint.
    Fixture f;
    f.add(0, 0, 0);
    fq_screen_set_focus(&f.screen, &f.ctx, 0);
    // The probe has already offered a hint for this action. The same action replaces that entry
    // and takes no new place in the list.
    fq_hints_add(&f.screen.static_hints, FQ_ACTION_ACCEPT, "Static", 70);
    fq_hints_add(&f.screen.static_hints, FQ_ACTION_START, "Go", 60);
    f.screen.hints = [](fq_screen*, fq_hints* h) {
        fq_hints_add(h, FQ_ACTION_START, "Later", 61);
        // Accept and Start hold two places. Actions 7 to 12 add six, making eight, and 15 to 19
        // would add five, making 13. The list takes 12, so the last one finds no room.
        for (uint32_t a = 7; a <= 12; a++) fq_hints_add(h, a, "x", 10);
        for (uint32_t a = 15; a <= 19; a++) fq_hints_add(h, a, "y", 10);
    };
    fq_hints h;
    fq_screen_collect_hints(&f.screen, &h);
    EXPECT_STREQ(fq_hints_find(&h, FQ_ACTION_ACCEPT)->text, "Static");
    EXPECT_STREQ(fq_hints_find(&h, FQ_ACTION_START)->text, "Later");
    EXPECT_EQ(h.count, 12);
    EXPECT_EQ(fq_hints_find(&h, FQ_ACTION_INFO_ROTATE), nullptr) << "the 13th action is dropped";
    // The list is full before Back: Back and Help are dropped too.
    EXPECT_EQ(fq_hints_find(&h, FQ_ACTION_BACK), nullptr);
    EXPECT_EQ(fq_hints_find(&h, FQ_ACTION_HELP), nullptr);
}

}  // namespace

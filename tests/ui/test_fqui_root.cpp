// The widget root: pushes that wait for the old top's fade-out, overlays at
// once, pops down to the base screen and never past it, the context ring
// drained into pops and the application ring, action and pointer routing
// (quit, unhandled actions, the right button as back, the hint bar first),
// hint-bar feeding and visibility, and the drawing order; then scripted
// sessions over real widgets checked by the application ring, the cues
// and the focus.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui/fqui_hintbar.h"
#include "ui/fqui_root.h"
#include "ui/fqui_w_basic.h"
#include "ui/fqui_w_entry.h"
#include "ui/fqui_widget.h"

namespace {

// Wraps one widget root for a test and records the cues it sounds. The context keeps the address
// of `cues`, so a Root must stay where it was constructed; a copy would still report into the
// first one's vector.
struct Root {
    fq_ui ui;
    std::vector<uint32_t> cues;
    Root() {
        fq_ui_init(&ui);
        // A plain function pointer cannot capture, so the vector travels through the context's
        // user pointer and is cast back here.
        ui.ctx.cue_fn = [](void* u, uint32_t c) { ((std::vector<uint32_t>*)u)->push_back(c); };
        ui.ctx.user = &cues;
    }
    ~Root() { fq_ui_free(&ui); }
    void run(float ms, float step = 20) {
        // Counts up in whole steps, so a length that is no multiple of the step rounds up: run(60)
        // makes three updates of 20, run(50) also makes three, and run(0) makes none.
        for (float t = 0; t < ms; t += step) fq_ui_update(&ui, step);
    }
    // Empties the application ring, oldest event first. A second call without new input returns
    // nothing, so each check sees just what happened since the last one.
    std::vector<fq_event> app() {
        std::vector<fq_event> out;
        fq_event e;
        while (fq_ui_poll(&ui, &e)) out.push_back(e);
        return out;
    }
};

// A screen with one button.
struct Screen {
    fq_screen s;
    fq_button b;
    // The button's rectangle spans x -60 to 60 and y -20 to 20, so a pointer event at 0, 0 lands
    // on it. The screen is handed the address of its own member, so a Screen must not be copied or
    // moved.
    Screen(uint32_t flags = 0, int id = 1) {
        fq_screen_init(&s, "screen", flags);
        fq_button_init(&b, id, 0, fq_rect{-60, -20, 120, 40}, "OK");
        fq_screen_add(&s, &b.base);
    }
    ~Screen() { fq_screen_free(&s); }
};

bool same(const fq_event& e, int type, int source, int a, int b) {
    return e.type == type && e.source == source && e.a == a && e.b == b;
}

fq_pointer_event ptr(uint32_t type, float x, float y, uint32_t button = 1) {
    return fq_pointer_event{type, x, y, button, 0};
}

TEST(FquiRoot, Init) {
    Root r;
    // Equal addresses let a pointer to the context stand for a pointer to the root as well.
    // Putting a field in front of `ctx` would break that.
    EXPECT_EQ((void*)&r.ui, (void*)&r.ui.ctx) << "the context comes first";
    EXPECT_EQ(r.ui.ctx.pointer_shown, 1u);
    EXPECT_EQ(r.ui.ctx.last_cue, 28u);
    EXPECT_EQ(fq_ui_top(&r.ui), nullptr);
    EXPECT_EQ(fq_ui_busy(&r.ui), 0);
    EXPECT_EQ(fq_ui_hints_visible(&r.ui), 0);
    // Update and draw have no result to compare here; they are called to show that both cope with
    // an empty stack.
    fq_ui_update(&r.ui, 16);
    fq_ui_draw(&r.ui);
    fq_ui_action(&r.ui, FQ_ACTION_QUIT);
    EXPECT_TRUE(r.app().empty()) << "an empty stack ignores actions";
}

TEST(FquiRoot, FullScreenPushWaitsForTheOldTopsFadeOut) {
    Root r;
    Screen a, b, c;
    fq_ui_push(&r.ui, &a.s);
    EXPECT_EQ(fq_ui_top(&r.ui), &a.s) << "an empty stack pushes at once";
    EXPECT_EQ(a.s.transition.preset, 0);
    EXPECT_TRUE(fq_anim_running(&a.s.transition));
    EXPECT_TRUE(r.cues.empty());
    r.run(200);
    EXPECT_EQ(a.s.focus, 0);
    fq_ui_push(&r.ui, &b.s);
    EXPECT_EQ(fq_ui_busy(&r.ui), 1);
    EXPECT_EQ(r.ui.transition, (uint32_t)FQ_UI_PUSH_PENDING);
    EXPECT_EQ(fq_ui_top(&r.ui), &a.s);
    EXPECT_EQ(a.s.transition.preset, 1) << "the old top fades out";
    fq_ui_push(&r.ui, &c.s);  // ignored while pending
    fq_ui_pop(&r.ui);         // so is this
    // Five updates leave the old top in place and three more finish the swap, which pins the end
    // of the fade-out to later than 100 ms and no later than 160 ms after the push.
    r.run(100);
    EXPECT_EQ(fq_ui_top(&r.ui), &a.s);
    r.run(60);
    EXPECT_EQ(fq_ui_top(&r.ui), &b.s);
    // The push and the pop made while pending were dropped, not queued: b is on top of a, and
    // nothing further is waiting.
    EXPECT_EQ(r.ui.depth, 2);
    EXPECT_EQ(fq_ui_busy(&r.ui), 0);
    EXPECT_EQ(r.ui.pending, nullptr);
    EXPECT_TRUE(fq_anim_running(&b.s.transition)) << "the new screen fades in without holding the stack";
    fq_ui_pop(&r.ui);
    EXPECT_EQ(r.ui.transition, (uint32_t)FQ_UI_POP_PENDING);
    // The length matters: 200 ms outlasts the fade-out of b but ends while a is still fading in,
    // which the checks below rely on. A much longer run would find a's transition finished.
    r.run(200);
    EXPECT_EQ(fq_ui_top(&r.ui), &a.s);
    EXPECT_EQ(a.s.transition.preset, 0) << "the screen beneath fades in again";
    EXPECT_TRUE(fq_anim_running(&a.s.transition));
    EXPECT_FALSE(fq_anim_running(&b.s.transition));
}

TEST(FquiRoot, OverlaysPushAtOnceAndPopWithoutRefadingBeneath) {
    Root r;
    Screen base, dlg(FQ_SCREEN_OVERLAY);
    fq_ui_push(&r.ui, &base.s);
    r.run(200);
    fq_ui_push(&r.ui, &dlg.s);
    EXPECT_EQ(fq_ui_top(&r.ui), &dlg.s);
    EXPECT_EQ(fq_ui_busy(&r.ui), 0);
    // The base screen's push adds no cue, so the list holds the overlay's alone.
    EXPECT_EQ(r.cues, (std::vector<uint32_t>{FQ_CUE_SUMMON_DIALOG}));
    // The cover has to be running before the pop, or the check that the pop stops it would pass
    // without testing anything.
    fq_anim_play(&base.s.cover, 2, 0);  // an owner dims the screen beneath
    fq_ui_pop(&r.ui);
    r.run(200);
    EXPECT_EQ(fq_ui_top(&r.ui), &base.s);
    EXPECT_FALSE(fq_anim_running(&base.s.cover)) << "the cover is stopped";
    EXPECT_FALSE(fq_anim_running(&base.s.transition)) << "no fade-in after an overlay";
}

// A screen pushed again starts from first focus, and the widget it had
// focused before is no longer lit.
TEST(FquiRoot, APushResetsTheFocus) {
    Root r;
    Screen base, menu;
    fq_button second;
    // Lies below the built-in button, so DOWN can reach it. Focus indexes follow the order of
    // adding, which makes this one index 1.
    fq_button_init(&second, 2, 0, fq_rect{-60, 40, 120, 40}, "NEXT");
    fq_screen_add(&menu.s, &second.base);
    fq_ui_push(&r.ui, &base.s);
    r.run(200);
    fq_ui_push(&r.ui, &menu.s);
    r.run(400);
    fq_ui_action(&r.ui, FQ_ACTION_DOWN);
    EXPECT_EQ(menu.s.focus, 1);
    fq_ui_pop(&r.ui);
    r.run(400);
    // Drops the cue from the DOWN move above, so that the last check covers the second push alone.
    r.cues.clear();
    fq_ui_push(&r.ui, &menu.s);
    r.run(400);
    EXPECT_EQ(menu.s.focus, 0);
    // Both buttons' own flags are checked as well as the index, since an index of 0 would not
    // reveal a second button left lit.
    EXPECT_EQ(menu.b.base.focused, 1u);
    EXPECT_EQ(second.base.focused, 0u);
    EXPECT_TRUE(r.cues.empty()) << "the reset reports no focus cue";
}

TEST(FquiRoot, TheBaseScreenNeverPops) {
    Root r;
    Screen base;
    fq_ui_push(&r.ui, &base.s);
    r.run(200);
    fq_ui_pop(&r.ui);
    // Checked with no update in between: the pop is refused in the call itself and never becomes
    // pending.
    EXPECT_EQ(fq_ui_busy(&r.ui), 0);
    // Back on the base screen: event 3 is posted, its pop refused, and the
    // application sees nothing.
    fq_ui_action(&r.ui, FQ_ACTION_BACK);
    // The cue sounds although the pop that follows from it is refused.
    EXPECT_EQ(r.ui.ctx.last_cue, (uint32_t)FQ_CUE_BACK);
    r.run(200);
    EXPECT_EQ(fq_ui_top(&r.ui), &base.s);
    EXPECT_EQ(r.ui.depth, 1);
    EXPECT_TRUE(r.app().empty());
    // A lone overlay may pop.
    Root o;
    Screen dlg(FQ_SCREEN_OVERLAY);
    fq_ui_push(&o.ui, &dlg.s);
    fq_ui_pop(&o.ui);
    o.run(200);
    // Depth is 1 here as it was for the base screen above, so the refusal depends on the kind of
    // screen and not on the depth alone.
    EXPECT_EQ(fq_ui_top(&o.ui), nullptr);
}

TEST(FquiRoot, TransitionsAndTheStackLimitTable) {
    struct {
        const char* name;
        // Raw flag values: 0 is a plain full screen, 1 an overlay, 4 a screen without transitions.
        std::vector<uint32_t> flags;  // pushed in order, 200 ms apart
        int pops;
        // The stack holds at most eight screens. The first row pushes ten, a base and nine
        // overlays, and still expects 8, so the last two pushes are dropped. In the last row the
        // first pop removes the overlay and the other two are refused.
        int depth;
    } cases[] = {
        {"eight overlays over a base", {0, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0, 8},
        {"no-transition screens swap at once", {4, 4, 4}, 0, 3},
        {"pop two of three", {0, 0, 0}, 2, 1},
        {"pops stop at the base", {0, 1}, 3, 1},
    };
    for (auto& c : cases) {
        Root r;
        // Held by pointer because the stack and the screens keep addresses; a vector of Screen
        // values would move them as it grows.
        std::vector<Screen*> screens;
        for (uint32_t f : c.flags) {
            screens.push_back(new Screen(f));
            fq_ui_push(&r.ui, &screens.back()->s);
            // Longer than a fade-out, so each push has completed before the next; a push made
            // while one is pending would be ignored and the depth would come out short.
            r.run(200);
        }
        for (int i = 0; i < c.pops; i++) {
            fq_ui_pop(&r.ui);
            r.run(200);
        }
        EXPECT_EQ(r.ui.depth, c.depth) << c.name;
        // The root does not own what is pushed on it, so the test frees the screens itself. `r` is
        // torn down after them, at the end of the loop body.
        for (Screen* s : screens) delete s;
    }
    // A no-transition top swaps on the next update.
    Root r;
    Screen a(FQ_SCREEN_NO_TRANSITION), b;
    fq_ui_push(&r.ui, &a.s);
    fq_ui_push(&r.ui, &b.s);
    EXPECT_EQ(fq_ui_busy(&r.ui), 1);
    // Zero milliseconds are enough: without a fade the swap needs an update to run, but no time to
    // pass.
    fq_ui_update(&r.ui, 0);
    EXPECT_EQ(fq_ui_top(&r.ui), &b.s);
    fq_ui_push(&r.ui, nullptr);
    EXPECT_EQ(fq_ui_busy(&r.ui), 0);
}

TEST(FquiRoot, ActionRouting) {
    Root r;
    Screen s;
    fq_ui_push(&r.ui, &s.s);
    r.run(200);
    struct {
        uint32_t action;
        // Flattened pairs, so {4, 7} is one event of type 4 carrying action 7. An empty list means
        // the application must see nothing, as when UP finds no other widget or BACK is refused on
        // the base screen.
        std::vector<int> app;  // type, a of each event
        uint32_t pointer_shown;
    } cases[] = {
        {FQ_ACTION_QUIT, {10, 0}, 1},    {FQ_ACTION_ACCEPT, {1, 1}, 0},  {FQ_ACTION_UP, {}, 0},
        {FQ_ACTION_LTRIG, {4, 7}, 0},    {FQ_ACTION_RTRIG, {4, 8}, 0},   {FQ_ACTION_BUTTON0, {4, 9}, 0},
        {FQ_ACTION_BUTTON3, {4, 12}, 0}, {FQ_ACTION_START, {4, 13}, 0},  {FQ_ACTION_HELP, {4, 14}, 0},
        {FQ_ACTION_INFO_WHEEL, {}, 0},   {FQ_ACTION_BACK, {}, 0},        {99, {}, 0},
    };
    for (auto& c : cases) {
        // Set again for each row, because most actions hide the pointer. Quit is the one here that
        // leaves it shown; even the unknown action 99 hides it.
        r.ui.ctx.pointer_shown = 1;
        fq_ui_action(&r.ui, c.action);
        EXPECT_EQ(r.ui.ctx.pointer_shown, c.pointer_shown) << c.action;
        // Widget events and unhandled actions wait in the context ring until an update moves them
        // on to the application ring, so polling before this would miss them.
        fq_ui_update(&r.ui, 16);
        std::vector<int> got;
        for (const fq_event& e : r.app()) {
            got.push_back(e.type);
            got.push_back(e.a);
        }
        EXPECT_EQ(got, c.app) << c.action;
    }
    // While a transition is pending nothing is routed.
    Screen other;
    fq_ui_push(&r.ui, &other.s);
    fq_ui_action(&r.ui, FQ_ACTION_QUIT);
    EXPECT_TRUE(r.app().empty());
}

TEST(FquiRoot, ContextRingDrain) {
    Root r;
    Screen base, dlg(FQ_SCREEN_OVERLAY);
    fq_ui_push(&r.ui, &base.s);
    r.run(200);
    fq_ui_push(&r.ui, &dlg.s);
    fq_post(&r.ui.ctx, FQ_EV_CHANGE, 4, 4, 9);
    fq_post(&r.ui.ctx, FQ_EV_ACTION, 0, FQ_ACTION_QUIT, 0);
    // Source 30 belongs to no widget or screen here, yet the overlay is popped: a close event acts
    // on the top of the stack, whatever its source. The event after it is still delivered in the
    // same drain.
    fq_post(&r.ui.ctx, FQ_EV_CLOSE, 30, 1, 0);
    fq_post(&r.ui.ctx, FQ_EV_DONE, 5, 3, 0);
    fq_ui_update(&r.ui, 16);
    auto app = r.app();
    ASSERT_EQ(app.size(), 4u);
    EXPECT_TRUE(same(app[0], FQ_EV_CHANGE, 4, 4, 9));
    EXPECT_TRUE(same(app[1], FQ_EV_QUIT, 0, 0, 0)) << "type 4 is run as an action";
    EXPECT_TRUE(same(app[2], FQ_EV_CLOSE, 30, 1, 0));
    EXPECT_TRUE(same(app[3], FQ_EV_DONE, 5, 3, 0));
    EXPECT_EQ(r.ui.transition, (uint32_t)FQ_UI_POP_PENDING) << "close pops";
    r.run(200);
    EXPECT_EQ(fq_ui_top(&r.ui), &base.s);
    // A full application ring drops the copies: 31 fit.
    for (int i = 0; i < 40; i++) fq_post(&r.ui.ctx, FQ_EV_ACTIVATE, i, 0, 0);
    fq_ui_update(&r.ui, 16);
    app = r.app();
    ASSERT_EQ(app.size(), 31u);
    // Sources 0 to 30 survive, so a full ring keeps the oldest events and drops the newest.
    EXPECT_EQ(app.back().source, 30);
}

// Every routed action that posts another action keeps the drain busy; it
// still ends within the frame.
TEST(FquiRoot, AnActionLoopEndsTheDrain) {
    Root r;
    Screen s;
    // Posts the same action again each time it is run and returns 1 to mark it handled. A drain
    // that went on until the context ring was empty would never return, so a failure here shows as
    // a hang and not as a failed check.
    s.s.action = [](fq_screen*, fq_ctx* ctx, uint32_t a) {
        fq_post(ctx, FQ_EV_ACTION, 0, (int32_t)a, 0);
        return 1;
    };
    fq_ui_push(&r.ui, &s.s);
    r.run(200);
    fq_ui_action(&r.ui, FQ_ACTION_START);
    fq_ui_update(&r.ui, 16);
    EXPECT_EQ(fq_ui_top(&r.ui), &s.s);
}

TEST(FquiRoot, PointerRouting) {
    Root r;
    fq_pointer_event move = ptr(FQ_PTR_MOVE, 12, 34);
    r.ui.ctx.pointer_shown = 0;
    fq_ui_pointer(&r.ui, &move);
    EXPECT_EQ(r.ui.ctx.pointer_shown, 1u) << "moves count with an empty stack too";
    EXPECT_EQ(r.ui.ctx.pointer_x, 12);
    EXPECT_EQ(r.ui.ctx.pointer_y, 34);
    // Different button ids tell the two screens apart: the click at the end must report source 1,
    // the base screen's button.
    Screen base, dlg(FQ_SCREEN_OVERLAY, 2);
    fq_ui_push(&r.ui, &base.s);
    r.run(200);
    fq_ui_push(&r.ui, &dlg.s);
    r.run(200);
    // The right button is back, even over a widget.
    fq_pointer_event right = ptr(FQ_PTR_DOWN, 0, 0, 2);
    fq_ui_pointer(&r.ui, &right);
    EXPECT_EQ(r.ui.ctx.pointer_shown, 1u);
    // The press itself just posts the back event. The pop starts when the next update drains it.
    EXPECT_EQ(r.ui.transition, (uint32_t)FQ_UI_IDLE);
    fq_ui_update(&r.ui, 16);
    EXPECT_EQ(r.ui.transition, (uint32_t)FQ_UI_POP_PENDING) << "the back event pops the overlay";
    EXPECT_TRUE(r.app().empty());
    r.run(200);
    EXPECT_EQ(fq_ui_top(&r.ui), &base.s);
    // A click on the button reaches the screen.
    fq_pointer_event down = ptr(FQ_PTR_DOWN, 0, 0);
    fq_ui_pointer(&r.ui, &down);
    fq_ui_update(&r.ui, 16);
    auto app = r.app();
    ASSERT_EQ(app.size(), 1u);
    EXPECT_TRUE(same(app[0], FQ_EV_ACTIVATE, 1, 1, 0));
}

TEST(FquiRoot, HintBarTakesThePointerFirst) {
    Root r;
    Screen s;
    r.ui.hintbar.mode = FQ_HINTBAR_MODE_PC;
    fq_ui_push(&r.ui, &s.s);
    r.run(300);
    float x, y;
    // Asserted, not expected, because x and y have no value unless the slot exists.
    ASSERT_EQ(fq_pc_slot_center(0, &x, &y), 1);  // the quit pill
    fq_pointer_event over = ptr(FQ_PTR_MOVE, x, y);
    fq_ui_pointer(&r.ui, &over);
    EXPECT_EQ(r.ui.hintbar.hovered, 0);
    fq_pointer_event down = ptr(FQ_PTR_DOWN, x, y);
    r.ui.ctx.pointer_shown = 0;
    fq_ui_pointer(&r.ui, &down);
    EXPECT_EQ(r.ui.ctx.pointer_shown, 1u);
    // No update runs between the press and this poll: quit from the bar reaches the application
    // ring at once.
    auto app = r.app();
    ASSERT_EQ(app.size(), 1u);
    EXPECT_TRUE(same(app[0], FQ_EV_QUIT, 0, 0, 0));
    // Off the bar its hover is cleared and the screen sees the event.
    fq_pointer_event away = ptr(FQ_PTR_MOVE, 0, 0);
    fq_ui_pointer(&r.ui, &away);
    EXPECT_EQ(r.ui.hintbar.hovered, -1);
    EXPECT_EQ(s.s.focus, 0);
    // With hints hidden the bar is out of the way.
    r.ui.hints_hidden = 1;
    EXPECT_EQ(fq_ui_hints_visible(&r.ui), 0);
    // The same press at the same spot quit a moment ago; now it must have no effect.
    fq_ui_pointer(&r.ui, &down);
    EXPECT_TRUE(r.app().empty());
}

TEST(FquiRoot, HintsFromTheTopFullScreenAndVisibility) {
    Root r;
    Screen base, dlg(FQ_SCREEN_OVERLAY);
    fq_ui_push(&r.ui, &base.s);
    // One update of 90 ms stops partway through the fade-in, where the opacity lies strictly
    // between 0 and 1.
    fq_ui_update(&r.ui, 90);
    EXPECT_EQ(fq_ui_hints_visible(&r.ui), 1);
    EXPECT_GT(r.ui.hintbar.opacity, 0.0f);
    EXPECT_LT(r.ui.hintbar.opacity, 1.0f) << "the bar fades in with its screen";
    r.run(200);
    EXPECT_FLOAT_EQ(r.ui.hintbar.opacity, 1.0f);
    fq_hints* h = &r.ui.hintbar.hints;
    EXPECT_NE(fq_hints_find(h, FQ_ACTION_ACCEPT), nullptr);
    EXPECT_NE(fq_hints_find(h, FQ_ACTION_BACK), nullptr);
    EXPECT_NE(fq_hints_find(h, FQ_ACTION_HELP), nullptr);
    fq_ui_push(&r.ui, &dlg.s);
    fq_ui_update(&r.ui, 20);
    EXPECT_EQ(fq_ui_hints_visible(&r.ui), 0) << "an overlay on top hides the bar";
    EXPECT_NE(fq_hints_find(h, FQ_ACTION_HELP), nullptr) << "hints still come from the screen beneath";
    Root lone;
    // dlg is still on the first root's stack. That root is not updated again, so sharing the
    // screen does no harm here.
    fq_ui_push(&lone.ui, &dlg.s);
    EXPECT_EQ(fq_ui_hints_visible(&lone.ui), 1) << "a lone overlay shows it";
}

struct DrawLog {
    std::vector<std::string> order;
};
// The screens' draw hook is a plain function without a user pointer, so the log is reached through
// a global. It points at a local of the test and is cleared before that goes out of scope.
DrawLog* g_draw;

TEST(FquiRoot, DrawOrderFromTheTopFullScreen) {
    DrawLog log;
    g_draw = &log;
    Root r;
    Screen a, b, dlg(FQ_SCREEN_OVERLAY);
    auto note = [](fq_screen* s, const fq_ctx*, fq_canvas* cv) {
        // Logs the title and how much the canvas held at that moment. The checks cut off the
        // number, so drawing more or less does not break them.
        g_draw->order.push_back(std::string(s->title) + "@" + std::to_string(cv->count));
    };
    a.s.draw = note;
    b.s.draw = note;
    dlg.s.draw = note;
    a.s.title = "a";
    b.s.title = "b";
    dlg.s.title = "dlg";
    r.ui.background = [](fq_ui*, void*) { g_draw->order.push_back("bg"); };
    r.ui.foreground = [](fq_ui* ui, void*) {
        g_draw->order.push_back("fg@" + std::to_string(ui->canvas.count));
    };
    fq_ui_push(&r.ui, &a.s);
    r.run(200);
    fq_ui_push(&r.ui, &b.s);
    r.run(400);
    fq_ui_push(&r.ui, &dlg.s);
    r.run(400);
    r.ui.ctx.pointer_shown = 1;
    r.ui.ctx.pointer_x = 0;
    r.ui.ctx.pointer_y = 0;
    fq_ui_draw(&r.ui);
    // Four entries for three screens and two hooks: a lies beneath the top full screen b and is
    // not drawn.
    ASSERT_EQ(log.order.size(), 4u);
    EXPECT_EQ(log.order[0], "bg");
    EXPECT_EQ(log.order[1].substr(0, 2), "b@") << "drawing starts at the top full screen";
    EXPECT_EQ(log.order[2].substr(0, 4), "dlg@");
    EXPECT_EQ(log.order[3].substr(0, 3), "fg@");
    EXPECT_EQ(r.ui.canvas.depth, 0);
    // No skin installed: the cursor marks the art missing instead of drawing.
    EXPECT_EQ(r.ui.canvas.visual_status, 1);
    r.ui.ctx.pointer_x = 400;  // off the virtual screen: no cursor at all
    fq_ui_draw(&r.ui);
    g_draw = nullptr;
}

// Typed text goes to a focused text field, else to the first keyboard
// shown, which types into its own field.
TEST(FquiRoot, TypedTextToTheFieldOrTheKeyboard) {
    Root r;
    fq_screen s;
    fq_screen_init(&s, "entry", 0);
    fq_button other;
    fq_button_init(&other, 1, 0, fq_rect{-80, -200, 160, 40}, "OK");
    fq_textfield name, code;
    fq_textfield_init(&name, 2, fq_rect{-100, -140, 200, 30}, 47);
    fq_textfield_init(&code, 3, fq_rect{-100, -100, 200, 30}, 47);
    fq_keyboard hidden, kb;
    fq_keyboard_init(&hidden, 4, 0, 0, &name);
    fq_keyboard_init(&kb, 5, 0, 0, &code);
    hidden.base.flags |= W_HIDDEN;
    // The order sets the focus indexes: 0 is the button, 1 `name`, 2 `code`. The hidden keyboard
    // comes before the shown one, so a search that ignored the hidden flag would type into `name`.
    for (fq_widget* w : {&other.base, &name.base, &code.base, &hidden.base, &kb.base}) fq_screen_add(&s, w);
    fq_ui_text(&r.ui, "lost");  // an empty stack
    fq_ui_push(&r.ui, &s);
    r.run(200);
    EXPECT_EQ(s.focus, 0);
    r.cues.clear();
    fq_ui_text(&r.ui, "ab");
    EXPECT_STREQ(code.text, "ab") << "the button has the focus: the shown keyboard types";
    EXPECT_STREQ(name.text, "");
    // One cue for each call, not for each character.
    EXPECT_EQ(r.cues, (std::vector<uint32_t>{FQ_CUE_TEXT_INPUT}));
    fq_screen_set_focus(&s, &r.ui.ctx, 1);
    r.cues.clear();
    // The two escaped bytes are one accented letter in UTF-8 and must arrive unchanged.
    fq_ui_text(&r.ui, "x\xC3\xA9");
    EXPECT_STREQ(name.text, "x\xC3\xA9");
    EXPECT_STREQ(code.text, "ab");
    EXPECT_EQ(r.cues, (std::vector<uint32_t>{FQ_CUE_TEXT_INPUT}));
    fq_ui_text(&r.ui, nullptr);
    std::string many(100, 'z');
    fq_ui_text(&r.ui, many.c_str());
    // The field already holds 3 bytes, so 44 of the 100 letters fit before its limit of 47.
    EXPECT_EQ(strlen(name.text), 47u) << "the field stays within its bytes";
    // Ignored during a transition.
    Screen next;
    fq_ui_push(&r.ui, &next.s);
    fq_screen_set_focus(&s, &r.ui.ctx, 2);
    fq_ui_text(&r.ui, "q");
    EXPECT_STREQ(code.text, "ab");
    r.run(400);
    fq_screen_free(&s);
}

// A menu of three buttons and a slider, driven as a player would.
TEST(FquiRootSession, PadThroughAMenu) {
    Root r;
    fq_screen s;
    fq_screen_init(&s, "menu", 0);
    fq_button b[3];
    const char* names[3] = {"RACE", "GARAGE", "OPTIONS"};
    for (int i = 0; i < 3; i++) {
        fq_button_init(&b[i], 10 + i, 0, fq_rect{-80, -100 + 50.0f * i, 160, 40}, names[i]);
        fq_screen_add(&s, &b[i].base);
    }
    fq_slider sl;
    // Starts between two tenths on purpose of the RIGHT row below: it expects 400, in thousandths,
    // so the step lands on 0.4 and not on 0.44.
    fq_slider_init(&sl, 20, fq_rect{-112, 60, 224, 20}, 0.34f);
    fq_screen_add(&s, &sl.base);
    fq_ui_push(&r.ui, &s);
    r.run(200);
    EXPECT_EQ(s.focus, 0);
    struct step {
        uint32_t action;
        int focus;
        std::vector<uint32_t> cues;
        std::vector<fq_event> app;
    } steps[] = {
        {FQ_ACTION_DOWN, 1, {FQ_CUE_FOCUS}, {}},
        {FQ_ACTION_ACCEPT, 1, {FQ_CUE_BUTTON}, {{1, 11, 11, 0}}},
        {FQ_ACTION_DOWN, 2, {FQ_CUE_FOCUS}, {}},
        {FQ_ACTION_DOWN, 3, {FQ_CUE_FOCUS}, {}},
        {FQ_ACTION_RIGHT, 3, {FQ_CUE_SLIDER}, {{2, 20, 20, 400}}},
        {FQ_ACTION_DOWN, 3, {}, {}},
        {FQ_ACTION_START, 3, {}, {{4, 0, 13, 0}}},
        {FQ_ACTION_UP, 2, {FQ_CUE_FOCUS}, {}},
        {FQ_ACTION_BACK, 2, {FQ_CUE_BACK}, {}},
        {FQ_ACTION_QUIT, 2, {}, {{10, 0, 0, 0}}},
    };
    // The rows form one session, each starting from the focus the last one left, so their order
    // matters. Cues are cleared per row, which also checks the silent ones, such as DOWN on the
    // last widget.
    for (auto& st : steps) {
        r.cues.clear();
        fq_ui_action(&r.ui, st.action);
        fq_ui_update(&r.ui, 16);
        EXPECT_EQ(s.focus, st.focus) << st.action;
        EXPECT_EQ(r.cues, st.cues) << st.action;
        auto app = r.app();
        // Stops the test on a mismatch, because the loop below indexes the expected list by the
        // size of the received one.
        ASSERT_EQ(app.size(), st.app.size()) << st.action;
        for (size_t i = 0; i < app.size(); i++)
            EXPECT_TRUE(same(app[i], st.app[i].type, st.app[i].source, st.app[i].a, st.app[i].b)) << st.action;
    }
    EXPECT_EQ(fq_ui_top(&r.ui), &s);
    fq_screen_free(&s);
}

TEST(FquiRootSession, PointerDragsTheSliderAndHoversTheButtons) {
    Root r;
    fq_screen s;
    fq_screen_init(&s, "menu", 0);
    fq_button ok;
    fq_button_init(&ok, 1, 0, fq_rect{-80, -100, 160, 40}, "OK");
    fq_slider sl;
    // Spans x -112 to 112, so a drag to 0 is the middle and reports 500, while 300 lies past the
    // right end and is held at 1000. The press at -100 reports 0, an event even though the value
    // was 0 already.
    fq_slider_init(&sl, 2, fq_rect{-112, 0, 224, 20}, 0);
    fq_screen_add(&s, &ok.base);
    fq_screen_add(&s, &sl.base);
    fq_ui_push(&r.ui, &s);
    r.run(200);
    struct step {
        fq_pointer_event ev;
        int focus;
        std::vector<fq_event> app;
    } steps[] = {
        {ptr(FQ_PTR_MOVE, 0, 10), 1, {}},
        {ptr(FQ_PTR_DOWN, -100, 10), 1, {{2, 2, 2, 0}}},
        {ptr(FQ_PTR_MOVE, 0, -80), 1, {{2, 2, 2, 500}}},  // captured: the button does not take the hover
        {ptr(FQ_PTR_MOVE, 300, -80), 1, {{2, 2, 2, 1000}}},
        {ptr(FQ_PTR_UP, 300, -80), 1, {}},
        {ptr(FQ_PTR_MOVE, 0, -80), 0, {}},
        {ptr(FQ_PTR_DOWN, 0, -80), 0, {{1, 1, 1, 0}}},
        {ptr(FQ_PTR_UP, 0, -80), 0, {}},
    };
    // One session again: the press in the second row captures the pointer until the release, and
    // just after that can a move over the button take the focus.
    for (auto& st : steps) {
        fq_ui_pointer(&r.ui, &st.ev);
        fq_ui_update(&r.ui, 16);
        EXPECT_EQ(s.focus, st.focus) << st.ev.type << " " << st.ev.x << "," << st.ev.y;
        auto app = r.app();
        ASSERT_EQ(app.size(), st.app.size()) << st.ev.type << " " << st.ev.x;
        for (size_t i = 0; i < app.size(); i++)
            EXPECT_TRUE(same(app[i], st.app[i].type, st.app[i].source, st.app[i].a, st.app[i].b)) << st.ev.x;
    }
    fq_screen_free(&s);
}

}  // namespace

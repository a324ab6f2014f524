// Dialog and help overlays: the style geometry, button counts and rows,
// focus and back routing, the close events, and the help screen's size and
// back button.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/fqui_assets.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_kit.h"
#include "ui/fqui_ui.h"
#include "ui/fqui_w_dialog.h"
#include "ui/fqui_widget.h"

namespace {

// ctx.user holds the address of this object's own cue list, so a Ctx has to stay where it was
// built; a copy would go on recording into the list of the first one.
struct Ctx {
    fq_ctx ctx;
    std::vector<uint32_t> cues;
    Ctx() {
        fq_ctx_init(&ctx);
        ctx.cue_fn = [](void* user, uint32_t cue) { ((std::vector<uint32_t>*)user)->push_back(cue); };
        ctx.user = &cues;
    }
    // Takes events off the queue until fq_poll returns 0, so a second call reports just what was
    // posted since the first.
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

void expect_rect(fq_rect r, float x, float y, float w, float h, const std::string& what) {
    EXPECT_NEAR(r.x, x, 1e-4) << what;
    EXPECT_NEAR(r.y, y, 1e-4) << what;
    EXPECT_NEAR(r.w, w, 1e-4) << what;
    EXPECT_NEAR(r.h, h, 1e-4) << what;
}

const char* const FIVE[] = {"Yes", "No", "Maybe", "Later", "Never"};

// The screen holds pointers to the buttons inside the record, so a dialog must stay in place after
// init. The destructor releases the screen even when a failed ASSERT leaves the test early.
struct Dialog {
    fq_dialog d;
    Dialog(int style, const char* const* labels, int count) {
        // 77 is the id that comes back as the source of the close events.
        fq_dialog_init(&d, 77, style, "Title", "Message", labels, count);
    }
    ~Dialog() { fq_screen_free(&d.screen); }
};

TEST(Dialog, StyleGeometry) {
    struct Case {
        int style;  // as asked; clamped to 0..2
        fq_rect outer, inner, outline;
        float row_y, message_y;
    } cases[] = {
        {0, {-297, -91, 594, 198}, {-290, -49.4f, 580, 148}, {-297, -91.6f, 595, 200.6f}, 73.7f, -3},
        {1, {-297, -144, 594, 284}, {-290, -105.4f, 580, 238}, {-297.5f, -144.4f, 595.3f, 285.6f}, 107, -16},
        {2, {-297, -214, 594, 413}, {-290, -173.4f, 580, 364}, {-298, -214.2f, 595.6f, 413.6f}, 165.1f, -33},
        {9, {-297, -214, 594, 413}, {-290, -173.4f, 580, 364}, {-298, -214.2f, 595.6f, 413.6f}, 165.1f, -33},
        {-4, {-297, -91, 594, 198}, {-290, -49.4f, 580, 148}, {-297, -91.6f, 595, 200.6f}, 73.7f, -3},
    };
    for (const Case& c : cases) {
        std::string s = "style " + std::to_string(c.style);
        // The icon flag moves just the title, 30 to the right from -289 to -259; the icon's own
        // place is reported either way.
        for (int icon = 0; icon < 2; icon++) {
            fq_dlg_geom g;
            fq_dialog_geom(c.style, 2, icon, &g);
            expect_rect(g.outer, c.outer.x, c.outer.y, c.outer.w, c.outer.h, s);
            expect_rect(g.inner, c.inner.x, c.inner.y, c.inner.w, c.inner.h, s);
            expect_rect(g.outline, c.outline.x, c.outline.y, c.outline.w, c.outline.h, s);
            EXPECT_NEAR(g.row_y, c.row_y, 1e-4) << s;
            EXPECT_NEAR(g.message_x, 0, 1e-4) << s;
            EXPECT_NEAR(g.message_y, c.message_y, 1e-4) << s;
            EXPECT_NEAR(g.title_x, icon ? -259 : -289, 1e-4) << s;
            // Title and icon hang from the top edge of the outer panel: for style 0 that is -91 +
            // 23.5 = -67.5.
            EXPECT_NEAR(g.title_y, c.outer.y + 23.5f, 1e-4) << s;
            EXPECT_NEAR(g.icon_x, -273, 1e-4) << s;
            EXPECT_NEAR(g.icon_y, c.outer.y + 23.5f, 1e-4) << s;
        }
    }
}

// The number of labels is brought into 1..3: none still gives one button, five give three. One or
// two buttons are 269.5 wide, three are 170, and the row stays centred on x = 0.
TEST(Dialog, ButtonRowsForOneToThreeButtons) {
    struct Case {
        int count, shown;
        float w;
        std::vector<float> centres;
    } cases[] = {
        {0, 1, 269.5f, {0}},           {1, 1, 269.5f, {0}},
        {2, 2, 269.5f, {-150.25f, 150.25f}}, {3, 3, 170, {-180, 0, 180}},
        {5, 3, 170, {-180, 0, 180}},
    };
    for (const Case& c : cases) {
        for (int style = 0; style < 3; style++) {
            std::string s = std::to_string(c.count) + " labels, style " + std::to_string(style);
            fq_dlg_geom g;
            fq_dialog_geom(style, c.count, 0, &g);
            // The loops below index by the expected number, so a wrong count has to end the test
            // here.
            ASSERT_EQ(g.count, c.shown) << s;
            // Centres become left edges: with two buttons -150.25 - 134.75 = -285, so the first
            // spans -285 to -15.5 and the second 15.5 to 285.
            for (int i = 0; i < c.shown; i++)
                expect_rect(g.buttons[i], c.centres[i] - c.w / 2, g.row_y - 20.7f, c.w, 41.4f, s);
            Dialog d(style, FIVE, c.count);
            ASSERT_EQ(d.d.count, c.shown) << s;
            ASSERT_EQ(d.d.screen.count, c.shown) << s;
            // Back and the first focus both go to the last button: index 2 of three, 0 for a lone
            // one.
            EXPECT_EQ(d.d.cancel, c.shown - 1) << s;
            EXPECT_EQ(d.d.screen.default_focus, c.shown - 1) << s;
            for (int i = 0; i < c.shown; i++) {
                const fq_button& b = d.d.buttons[i];
                // The screen's widget order is the button order and an id equals its index; that
                // id is what the close event carries.
                EXPECT_EQ(d.d.screen.widgets[i], &b.base);
                EXPECT_EQ(b.base.id, i);
                EXPECT_EQ(b.style, 0);
                EXPECT_FLOAT_EQ(b.text_scale, 0.75f);
                EXPECT_EQ(b.post_type, FQ_EV_CLOSE);
                EXPECT_EQ(b.post_source, 77);
                // With a count of 0 the one button gets an empty caption although a label array is
                // passed, so the count decides which labels are used.
                EXPECT_STREQ(b.caption, c.count == 0 ? "" : FIVE[i]) << s;
                expect_rect(b.base.rect, g.buttons[i].x, g.buttons[i].y, g.buttons[i].w, g.buttons[i].h, s);
            }
        }
    }
}

TEST(Dialog, RecordTitleMessageAndFlags) {
    // Both texts are longer than the record's room: 80 characters are cut to 47 and 400 to 255
    // rather than refused.
    std::string long_title(80, 't'), long_message(400, 'm');
    fq_dialog d;
    fq_dialog_init(&d, 5, 1, long_title.c_str(), long_message.c_str(), FIVE, 2);
    EXPECT_EQ(std::string(d.title), std::string(47, 't'));
    EXPECT_EQ(std::string(d.message), std::string(255, 'm'));
    EXPECT_STREQ(d.screen.title, d.title);
    EXPECT_EQ(d.screen.flags, (uint32_t)FQ_SCREEN_OVERLAY);
    EXPECT_EQ(d.screen.owner, &d);
    EXPECT_EQ(d.icon, -1);
    EXPECT_EQ(d.style, 1);
    expect_rect(d.outer, -297, -144, 594, 284, "outer");
    // The two records here are built without the wrapper, so each needs its own fq_screen_free.
    fq_screen_free(&d.screen);
    fq_dialog n;
    // A null title, message and label array are accepted and read as empty text.
    fq_dialog_init(&n, 5, 0, nullptr, nullptr, nullptr, 2);
    EXPECT_STREQ(n.title, "");
    EXPECT_STREQ(n.buttons[1].caption, "");
    fq_screen_free(&n.screen);
}

// The index reported is that of the last button shown, not of the last label given: five labels
// show three buttons, so back reports 2.
TEST(Dialog, BackReportsTheLastButton) {
    struct Case {
        int count, cancel;
    } cases[] = {{5, 2}, {0, 0}, {2, 1}};
    for (const Case& c : cases) {
        Dialog d(0, FIVE, c.count);
        Ctx x;
        EXPECT_EQ(fq_screen_action(&d.d.screen, &x.ctx, FQ_ACTION_BACK), 1);
        // Just the last cue is compared, so one played before it would not fail the check.
        EXPECT_EQ(x.cues.back(), (uint32_t)FQ_CUE_BACK);
        auto ev = x.events();
        ASSERT_EQ(ev.size(), 1u) << c.count;
        EXPECT_TRUE(same(ev[0], FQ_EV_CLOSE, 77, c.cancel, 0)) << c.count;
    }
}

// Focus stops at both ends instead of wrapping, yet the press still counts as handled there. From
// 2, right stays at 2, left goes to 1, then to 0, and the third left stays at 0.
TEST(Dialog, LeftAndRightMoveAlongTheRowAndAcceptCloses) {
    Dialog d(1, FIVE, 3);
    Ctx x;
    fq_screen* s = &d.d.screen;
    // The first action finds the default focus, the last button.
    EXPECT_EQ(fq_screen_action(s, &x.ctx, FQ_ACTION_RIGHT), 1);
    EXPECT_EQ(s->focus, 2) << "right on the last button keeps the focus";
    EXPECT_EQ(fq_screen_action(s, &x.ctx, FQ_ACTION_LEFT), 1);
    EXPECT_EQ(s->focus, 1);
    EXPECT_EQ(fq_screen_action(s, &x.ctx, FQ_ACTION_LEFT), 1);
    EXPECT_EQ(fq_screen_action(s, &x.ctx, FQ_ACTION_LEFT), 1);
    EXPECT_EQ(s->focus, 0);
    EXPECT_EQ(fq_screen_action(s, &x.ctx, FQ_ACTION_UP), 0) << "nothing above a single row";
    EXPECT_EQ(fq_screen_action(s, &x.ctx, FQ_ACTION_DOWN), 0);
    EXPECT_TRUE(x.events().empty());
    // The moves may have left cues behind; clearing them lets the accept be matched against
    // exactly one.
    x.cues.clear();
    EXPECT_EQ(fq_screen_action(s, &x.ctx, FQ_ACTION_ACCEPT), 1);
    EXPECT_EQ(x.cues, std::vector<uint32_t>{FQ_CUE_BUTTON});
    auto ev = x.events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_TRUE(same(ev[0], FQ_EV_CLOSE, 77, 0, 0));
    EXPECT_EQ(fq_screen_action(s, &x.ctx, FQ_ACTION_START), 0);
}

// Fills each role with its own non-zero value from 100 upwards, so drawing finds an entry for
// whatever role it asks for.
fq_skin full_skin() {
    fq_skin s{};
    for (int i = 0; i < FQ_SKIN_ROLES; i++) s.slots[i] = 100 + i;
    return s;
}

// Matches the full 32-bit colour, alpha included, so a part in the right tint but with another
// opacity is not counted.
int vertices_of(const fq_canvas& cv, uint32_t colour) {
    int n = 0;
    for (int i = 0; i < cv.count; i++) n += cv.vertices[i].color == colour;
    return n;
}

TEST(Dialog, DrawsVeilPanelsOutlineAndButtons) {
    fq_skin skin = full_skin();
    // The kit's skin is shared state. It is set before drawing and put back to null at the end,
    // before this local goes out of scope, so later tests don't draw with it.
    fq_kit_set_skin(&skin);
    Dialog d(0, FIVE, 2);
    Ctx x;
    fq_canvas cv;
    fq_cv_init(&cv);
    fq_screen_draw(&d.d.screen, &x.ctx, &cv);
    EXPECT_GT(vertices_of(cv, 0x99000000u), 0) << "veil";
    EXPECT_GT(vertices_of(cv, 0xFA000000u), 0) << "outer panel";
    EXPECT_GT(vertices_of(cv, 0xBFFFFFFFu), 0) << "inner panel";
    EXPECT_GT(vertices_of(cv, 0x69FFFFFFu), 0) << "unfocused menu buttons";
    EXPECT_EQ(cv.depth, 0);
    fq_cv_free(&cv);
    fq_kit_set_skin(nullptr);
}

struct Help {
    fq_help h;
    Help(const char* const* lines, int count) { fq_help_init(&h, 12, lines, count); }
    ~Help() { fq_screen_free(&h.screen); }
};

const char* const TWELVE[] = {"l0", "l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9", "l10", "l11"};

// The height is 114 plus 25 for each shown line: 3 lines give 189 and 10 give 364. More than ten
// lines are cut to ten, and a negative count is treated as none.
TEST(HelpScreen, SizeFollowsTheLinesUpToTen) {
    struct Case {
        int count, shown;
        float height;
    } cases[] = {{12, 10, 364}, {10, 10, 364}, {3, 3, 189}, {0, 0, 114}, {-2, 0, 114}};
    for (const Case& c : cases) {
        Help h(TWELVE, c.count);
        EXPECT_EQ(h.h.count, c.shown) << c.count;
        expect_rect(h.h.panel, -281, -c.height / 2, 562, c.height, std::to_string(c.count));
        // This compares addresses, not text: the record keeps the caller's pointers, so the
        // strings must outlive the help screen.
        for (int i = 0; i < c.shown; i++) EXPECT_EQ(h.h.lines[i], TWELVE[i]);
        const fq_button& b = h.h.back;
        // The button ends at x = 261, 20 short of the panel's right edge at 281, and its bottom
        // lies 10 above the panel's, so it moves with the height.
        expect_rect(b.base.rect, 161, c.height / 2 - 34, 100, 24, "back button");
        EXPECT_STREQ(b.caption, "$JOY_EVENT_VORN_CANCEL$ Back");
        EXPECT_EQ(b.style, 2);
        EXPECT_EQ(b.base.id, 0);
        EXPECT_EQ(b.post_type, FQ_EV_CLOSE);
        EXPECT_EQ(b.post_source, 12);
        EXPECT_STREQ(h.h.screen.title, "Help");
        EXPECT_EQ(h.h.screen.flags, (uint32_t)FQ_SCREEN_OVERLAY);
        EXPECT_EQ(h.h.screen.count, 1);
    }
}

// Actions with no use here still return 1, so the overlay swallows them. Accept and back post the
// same event and differ just in their cue.
TEST(HelpScreen, EveryActionIsTakenAndAcceptOrBackClose) {
    struct Case {
        uint32_t action;
        bool closes;
        uint32_t cue;  // 28: none
    } cases[] = {
        {FQ_ACTION_ACCEPT, true, FQ_CUE_BUTTON},  // reaches the focused back button first
        {FQ_ACTION_BACK, true, FQ_CUE_BACK},
        {FQ_ACTION_LEFT, false, 28},
        {FQ_ACTION_DOWN, false, 28},
        {FQ_ACTION_START, false, 28},
        {FQ_ACTION_HELP, false, 28},
    };
    for (const Case& c : cases) {
        Help h(TWELVE, 4);
        Ctx x;
        EXPECT_EQ(fq_screen_action(&h.h.screen, &x.ctx, c.action), 1) << c.action;
        auto ev = x.events();
        if (c.closes) {
            ASSERT_EQ(ev.size(), 1u) << c.action;
            EXPECT_TRUE(same(ev[0], FQ_EV_CLOSE, 12, 0, 0)) << c.action;
            EXPECT_EQ(x.cues.back(), c.cue) << c.action;
        } else {
            EXPECT_TRUE(ev.empty()) << c.action;
            // last_cue still being 28 shows that a swallowed action is silent too.
            EXPECT_EQ(x.ctx.last_cue, 28u) << c.action;
        }
    }
}

TEST(HelpScreen, DrawsItsLinesInsideThePanel) {
    fq_skin skin = full_skin();
    fq_kit_set_skin(&skin);
    // Twelve lines go in so that the drawing runs with the list cut to ten.
    Help h(TWELVE, 12);
    Ctx x;
    fq_canvas cv;
    fq_cv_init(&cv);
    fq_screen_draw(&h.h.screen, &x.ctx, &cv);
    EXPECT_GT(vertices_of(cv, 0x99000000u), 0) << "veil";
    EXPECT_GT(vertices_of(cv, 0x1FFFFFFFu), 0) << "the box behind the lines";
    EXPECT_EQ(cv.depth, 0);
    fq_cv_free(&cv);
    fq_kit_set_skin(nullptr);
}

}  // namespace

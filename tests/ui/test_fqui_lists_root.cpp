// Scripted sessions of the widget root over the list, entry and overlay
// sample screens: actions, typed text and pointer events in, the
// application ring, the cues and the focus out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fx_fqui_lists.h"
#include "ui/fqui_root.h"

namespace {

struct Root {
    fq_ui ui;
    std::vector<uint32_t> cues;
    Root() {
        fq_ui_init(&ui);
        ui.ctx.cue_fn = [](void* user, uint32_t cue) { ((std::vector<uint32_t>*)user)->push_back(cue); };
        ui.ctx.user = &cues;
    }
    ~Root() { fq_ui_free(&ui); }
    void run(int ms) {
        for (int t = 0; t < ms; t += 20) fq_ui_update(&ui, 20);
    }
    std::string events() {
        std::string s;
        fq_event e;
        while (fq_ui_poll(&ui, &e))
            s += "{" + std::to_string(e.type) + "," + std::to_string(e.source) + "," + std::to_string(e.a) + "," +
                 std::to_string(e.b) + "}";
        return s;
    }
    std::vector<uint32_t> take_cues() {
        std::vector<uint32_t> c = cues;
        cues.clear();
        return c;
    }
    void action(uint32_t a) {
        fq_ui_action(&ui, a);
        run(20);
    }
    void pointer(uint32_t type, float x, float y, uint32_t button = 1, int32_t wheel = 0) {
        fq_pointer_event ev{type, x, y, button, wheel};
        fq_ui_pointer(&ui, &ev);
        run(20);
    }
    void click(float x, float y) {
        pointer(FQ_PTR_DOWN, x, y);
        pointer(FQ_PTR_UP, x, y);
    }
};

const char* const CARS[] = {"HUMMER", "RX8", "SEDAN"};

struct Lists {
    fx_list_screen s;
    Lists() { fx_list_screen_init(&s, nullptr, CARS, 3); }
    ~Lists() { fx_list_screen_free(&s); }
};

TEST(EntrySession, TextActionsAndTheKeyboard) {
    Root r;
    fx_entry_screen e;
    fx_entry_screen_init(&e);
    fq_ui_push(&r.ui, &e.screen);
    r.run(300);
    EXPECT_EQ(fq_screen_focused(&e.screen), &e.field.base);
    fq_ui_text(&r.ui, "AB");
    EXPECT_STREQ(e.field.text, "AB");
    EXPECT_EQ(r.take_cues(), std::vector<uint32_t>{FQ_CUE_TEXT_INPUT});
    // The field stays within its 24 bytes whatever is typed.
    fq_ui_text(&r.ui, std::string(100, 'x').c_str());
    EXPECT_EQ(e.field.length, 24);
    EXPECT_EQ(e.field.text[24], 0);
    r.action(FQ_ACTION_BUTTON1);  // the field deletes
    EXPECT_EQ(e.field.length, 23);
    r.action(FQ_ACTION_DOWN);
    EXPECT_EQ(fq_screen_focused(&e.screen), &e.date.base);
    r.take_cues();
    r.action(FQ_ACTION_UP);  // the date takes up and down itself
    EXPECT_EQ(fq_screen_focused(&e.screen), &e.date.base);
    EXPECT_EQ(r.take_cues(), std::vector<uint32_t>{FQ_CUE_DATE_ENTRY});
    r.action(FQ_ACTION_ACCEPT);
    EXPECT_EQ(r.events(), "{2,151,0,20000229}{7,151,20000229,0}");
    // Off the date's last field, right falls to navigation: nothing to the right.
    r.action(FQ_ACTION_RIGHT);
    r.action(FQ_ACTION_RIGHT);
    r.action(FQ_ACTION_RIGHT);
    EXPECT_EQ(fq_screen_focused(&e.screen), &e.date.base);
    // Typed text while the date is focused goes to the shown keyboard, and on
    // into its field.
    e.field.length = 0, e.field.cursor = 0, e.field.text[0] = 0;
    fq_ui_text(&r.ui, "HI");
    EXPECT_STREQ(e.field.text, "HI");
    // The pointer focuses the keyboard and presses its keys.
    const fq_rect& h = e.keyboard.keys[25].rect;  // "H"
    r.click(h.x + 10, h.y + 10);
    EXPECT_EQ(fq_screen_focused(&e.screen), &e.keyboard.base);
    EXPECT_STREQ(e.field.text, "HIH");
    const fq_rect& done = e.keyboard.keys[44].rect;
    r.click(done.x + 10, done.y + 10);
    EXPECT_EQ(r.events(), "{6,152,3,0}");
    // Button0 is handled by nobody: the application gets it.
    r.action(FQ_ACTION_BUTTON0);
    EXPECT_EQ(r.events(), "{4,0,9,0}");
    // Back on the base screen: refused, the application sees nothing.
    r.pointer(FQ_PTR_DOWN, 0, 0, 2);
    r.run(300);
    EXPECT_EQ(fq_ui_top(&r.ui), &e.screen);
    EXPECT_EQ(r.events(), "");
    fx_entry_screen_free(&e);
}

TEST(OverlaySession, DialogButtonsBackAndPointer) {
    Root r;
    Lists l;
    fx_overlays o;
    fx_overlays_init(&o);
    fq_ui_push(&r.ui, &l.s.screen);
    r.run(400);
    fq_dialog* d = &o.dialogs[2];
    struct Close {
        const char* what;
        int how;  // 0 accept after left moves, 1 back action, 2 right button, 3 click on button 0
        int lefts;
        std::string events;
    } closes[] = {
        {"accept on the default button", 0, 0, "{5,162,2,0}"},
        {"accept after moving left", 0, 1, "{5,162,1,0}"},
        {"back reports the last button", 1, 0, "{5,162,2,0}"},
        {"the right button is back", 2, 0, "{5,162,2,0}"},
        {"a click on the first button", 3, 0, "{5,162,0,0}"},
    };
    for (const Close& c : closes) {
        r.take_cues();
        fq_ui_push(&r.ui, &d->screen);
        EXPECT_EQ(r.take_cues(), std::vector<uint32_t>{FQ_CUE_SUMMON_DIALOG}) << c.what;
        r.run(200);
        for (int i = 0; i < c.lefts; i++) r.action(FQ_ACTION_LEFT);
        if (c.how == 0) r.action(FQ_ACTION_ACCEPT);
        if (c.how == 1) r.action(FQ_ACTION_BACK);
        if (c.how == 2) r.pointer(FQ_PTR_DOWN, 0, 0, 2);
        if (c.how == 3) {
            const fq_rect& b = d->buttons[0].base.rect;
            r.click(b.x + b.w / 2, b.y + b.h / 2);
        }
        r.run(300);
        EXPECT_EQ(r.events(), c.events) << c.what;
        EXPECT_EQ(fq_ui_top(&r.ui), &l.s.screen) << c.what;
    }
    // Help over a dialog: every action is taken, back closes the help alone.
    fq_ui_push(&r.ui, &d->screen);
    fq_ui_push(&r.ui, &o.help.screen);
    r.run(200);
    r.action(FQ_ACTION_LEFT);
    r.action(FQ_ACTION_START);
    EXPECT_EQ(r.events(), "");
    r.action(FQ_ACTION_ACCEPT);
    r.run(300);
    EXPECT_EQ(r.events(), "{5,163,0,0}");
    EXPECT_EQ(fq_ui_top(&r.ui), &d->screen);
    fx_overlays_free(&o);
}

TEST(ListSession, PagesThroughTheRoot) {
    Root r;
    Lists l;
    fq_ui_push(&r.ui, &l.s.screen);
    r.run(400);
    // Icon strip: the selection starts on the second icon.
    r.action(FQ_ACTION_RIGHT);
    r.action(FQ_ACTION_RIGHT);
    r.action(FQ_ACTION_ACCEPT);  // the fourth icon is locked
    EXPECT_EQ(r.events(), "{2,100,202,2}{2,100,203,3}");
    EXPECT_EQ(r.cues.back(), (uint32_t)FQ_CUE_WRONG);
    r.pointer(FQ_PTR_WHEEL, 0, -133.5f, 1, -1);
    EXPECT_EQ(r.events(), "{2,100,204,4}");

    fx_list_screen_page(&l.s, &r.ui.ctx, FX_LIST_CARS);
    r.action(FQ_ACTION_RTRIG);  // SUV: the first car only
    EXPECT_EQ(l.s.cars.filtered_count, 1);
    r.action(FQ_ACTION_ACCEPT);
    r.action(FQ_ACTION_BUTTON1);
    EXPECT_EQ(r.events(), "{2,111,111,1}{1,110,0,0}{8,110,0,0}");

    fx_list_screen_page(&l.s, &r.ui.ctx, FX_LIST_OPTIONS);
    fq_option_geom g;
    fq_options_row_geom(&l.s.options, 3, &g);
    r.pointer(FQ_PTR_MOVE, -200, g.centre_y);
    EXPECT_EQ(l.s.options.selected, 3);
    r.pointer(FQ_PTR_DOWN, 54.6f + 142 * 0.8f, g.centre_y);
    r.pointer(FQ_PTR_MOVE, 54.6f + 142 * 0.9f, g.centre_y + 80);  // still dragging off the row
    r.pointer(FQ_PTR_UP, 0, 0);
    EXPECT_EQ(r.events(), "{2,120,4,800}{2,120,4,900}");
    r.action(FQ_ACTION_DOWN);  // row 4 is disabled
    EXPECT_EQ(l.s.options.selected, 5);

    fx_list_screen_page(&l.s, &r.ui.ctx, FX_LIST_TABLE);
    for (int i = 0; i < 11; i++) r.action(FQ_ACTION_DOWN);
    r.action(FQ_ACTION_DOWN);  // past the last row: nothing below, no other widget there
    EXPECT_EQ(l.s.table.selected, 11);
    EXPECT_EQ(l.s.table.first, 2);
    r.action(FQ_ACTION_ACCEPT);
    EXPECT_EQ(r.events(), "{1,140,11,11}");
    EXPECT_EQ(fq_screen_focused(&l.s.screen), &l.s.table.base);
}

}  // namespace

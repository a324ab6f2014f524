// Carousel, confirmation dialog, list layout and package timing.
#include <gtest/gtest.h>

#include <cmath>

#include "menu/gui_carousel.h"
#include "menu/gui_dialog.h"
#include "menu/gui_layout.h"
#include "menu/gui_timing.h"
#include "ui/fqui_util.h"

// Returns a ready carousel by value, so tests can replace one by assignment. A null list means
// that no entry is disabled, and the default track of 562 is the width gc_init also falls back to.
static gc_carousel carousel(int count, const int32_t* disabled = nullptr, float track = 562) {
    gc_carousel c;
    gc_init(&c, track);
    gc_set_entries(&c, count, disabled);
    return c;
}

TEST(Carousel, InitAndEntries) {
    gc_carousel c;
    // A negative track width is replaced by the default instead of being kept.
    gc_init(&c, -1);
    EXPECT_FLOAT_EQ(c.track_width, 562);
    EXPECT_FLOAT_EQ(c.master_x, 0.388f);
    EXPECT_FLOAT_EQ(c.master_y, -14.296f);
    EXPECT_FLOAT_EQ(c.tab_x, 3.0f);
    EXPECT_FLOAT_EQ(c.tab_y, -52.0f);
    EXPECT_EQ(c.fade, 0);

    // Counts are clamped to 0..10, so 12 entries become 10. The selection starts at the first
    // enabled entry, index 2 for {1, 1, 0, 0}, and falls to the last index when all are disabled.
    // The array has 12 places so that the count of 12 stays within it.
    struct {
        int count;
        int32_t disabled[12];
        int want_count, want_sel;
    } cases[] = {
        {12, {0}, 10, 0},
        {4, {1, 1, 0, 0}, 4, 2},
        {4, {1, 1, 1, 1}, 4, 3},
        {1, {1}, 1, 0},
        {0, {0}, 0, 0},
        {-3, {0}, 0, 0},
    };
    for (auto& k : cases) {
        gc_init(&c, 564);
        EXPECT_EQ(gc_set_entries(&c, k.count, k.disabled), k.want_sel) << k.count;
        EXPECT_EQ(c.count, k.want_count);
        // Slots are 158 units apart and the scroll moves the opposite way, so selection 2 means
        // -316. Setting entries jumps there without a tween.
        EXPECT_FLOAT_EQ(c.scroll, -158.0f * (float)k.want_sel);
        EXPECT_EQ(c.tweening, 0);
    }
    c = carousel(3);
    // Out-of-range targets are clamped to the ends: 7 becomes 2 and -1 becomes 0. The return value
    // is the index reached.
    EXPECT_EQ(gc_snap_to(&c, 7), 2);
    EXPECT_FLOAT_EQ(gc_scroll_value(&c), -316);
    EXPECT_EQ(gc_snap_to(&c, -1), 0);
}

TEST(Carousel, StepsSkipDisabledAndStopAtEnds) {
    int32_t dis[4] = {0, 1, 0, 1};
    gc_carousel c = carousel(4, dis);
    // A step returns 1 when the selection moved and 0 when it stayed.
    EXPECT_EQ(gc_step(&c, 0), 0);
    EXPECT_EQ(gc_step(&c, -1), 0);
    EXPECT_EQ(gc_step(&c, 5), 1);  // only the sign counts
    EXPECT_EQ(c.selected, 2);
    // From entry 2 the only one further right is 3, which is disabled. The selection must stay put
    // and not land there or wrap round to the start.
    EXPECT_EQ(gc_step(&c, 1), 0);  // only a disabled entry lies beyond
    EXPECT_EQ(c.selected, 2);
    gc_carousel empty = carousel(0);
    EXPECT_EQ(gc_step(&empty, 1), 0);
}

TEST(Carousel, TweenIsSmoothAndLandsExactly) {
    gc_carousel c = carousel(5);
    ASSERT_EQ(gc_step(&c, 1), 1);
    // 0.1 s is part of the way through the 0.3 s tween, so the value lies strictly between the two
    // slots.
    gc_update(&c, 0.1f);
    float mid = gc_scroll_value(&c);
    EXPECT_LT(mid, 0);
    EXPECT_GT(mid, -158);
    // The second step starts where the first tween is, with its velocity.
    ASSERT_EQ(gc_step(&c, 1), 1);
    // A step during a tween starts a new one from the current position and speed. The velocity is
    // negative because the scroll falls as the selection moves right; starting from rest would
    // make the motion stutter.
    EXPECT_FLOAT_EQ(c.tween_start, mid);
    EXPECT_LT(c.tween_velocity, 0);
    gc_update(&c, 0.0f);
    EXPECT_FLOAT_EQ(gc_scroll_value(&c), mid);  // no jump
    gc_update(&c, -1.0f);                        // a negative dt does not rewind
    EXPECT_FLOAT_EQ(gc_scroll_value(&c), mid);
    // Two halves of 0.15 s use up the duration. The exact comparison below requires the target
    // itself, not a value the curve merely comes close to.
    gc_update(&c, 0.15f);
    gc_update(&c, 0.15f);
    EXPECT_EQ(gc_tweening(&c), 0);
    EXPECT_EQ(gc_scroll_value(&c), -316.0f);

    // The curve itself at s = 0.5 from rest: the plain Hermite midpoint.
    c = carousel(5);
    // Starting from rest, the curve is 3s^2 - 2s^3, which is 0.5 at s = 0.5, so the scroll is half
    // of -158.
    gc_step(&c, 1);
    gc_update(&c, 0.15f);
    EXPECT_NEAR(gc_scroll_value(&c), -79.0f, 1e-3);
}

TEST(Carousel, GeometryAlphaTabAndArrows) {
    gc_carousel c = carousel(5);
    // The selected slot has the full 118x59 size. Its neighbour sits one pitch on, at 0.388 + 158,
    // and is scaled to 0.8: 118 * 0.8 = 94.4.
    gc_slot_box s0 = gc_slot(&c, 0), s1 = gc_slot(&c, 1);
    EXPECT_FLOAT_EQ(s0.x, 0.388f);
    EXPECT_FLOAT_EQ(s0.width, 118);
    EXPECT_FLOAT_EQ(s0.height, 59);
    EXPECT_FLOAT_EQ(s1.x, 158.388f);
    EXPECT_FLOAT_EQ(s1.width, 94.4f);
    EXPECT_EQ(s1.visible, 1);
    EXPECT_EQ(gc_slot(&c, 2).visible, 0);  // 316 units off
    // An index outside the entries gives a box of zero width.
    EXPECT_EQ(gc_slot(&c, 9).width, 0);

    EXPECT_EQ(gc_alpha(&c, 3), 255);  // fade off
    gc_enable_fade(&c, 1);
    // Clearing the master offset puts slot 1 at exactly 158 + scroll, so the distances below are
    // whole numbers.
    c.master_x = 0;
    c.scroll = 200 - 158;  // slot 1 at x 200
    EXPECT_EQ(gc_alpha(&c, 1), 108);
    c.scroll = 0;
    EXPECT_EQ(gc_alpha(&c, 0), 255);
    EXPECT_EQ(gc_alpha(&c, 2), 0);
    // A disabled entry is dimmed to 150 even at the centre, where an enabled one has 255.
    c.disabled[0] = 1;
    EXPECT_EQ(gc_alpha(&c, 0), 150);
    c.scroll = -158 - 200;  // slot 1 at -200 fades on the left edge
    EXPECT_EQ(gc_alpha(&c, 1), 108);

    c = carousel(5);
    gc_snap_to(&c, 4);
    // The tab stops 8 units inside each end of the track: 3 + 562 / 2 - 8 = 276 for the last
    // entry.
    EXPECT_FLOAT_EQ(gc_tab_x(&c), 276);
    EXPECT_EQ(gc_tab_visible(&c), 1);
    EXPECT_EQ(gc_left_arrow_visible(&c), 1);
    EXPECT_EQ(gc_right_arrow_visible(&c), 0);
    gc_carousel one = carousel(1);
    // With a single entry there is no range to spread the tab over, so it rests at the left end,
    // and the tab and both arrows are hidden.
    EXPECT_FLOAT_EQ(gc_tab_x(&one), 3 - 281 + 8);
    EXPECT_EQ(gc_tab_visible(&one), 0);
    EXPECT_EQ(gc_left_arrow_visible(&one), 0);
    EXPECT_EQ(gc_right_arrow_visible(&one), 0);
}

TEST(Carousel, Pointer) {
    // The left arrow covers x from -263.293 to -237.289 and y from -25.771 to 0.233, edges
    // included. The rows at y 0.5 and x -236 lie just outside it.
    struct {
        float x, y;
        int arrow;
    } arrows[] = {{-250, -10, -1}, {-263.293f, -25.771f, -1}, {-237.289f, 0.233f, -1}, {250, -10, 1},
                  {272.142f, 0, 1},  {-250, 0.5f, 0},            {-236, -10, 0},          {0, -10, 0}};
    for (auto& a : arrows) EXPECT_EQ(gc_arrow_at(a.x, a.y), a.arrow) << a.x << "," << a.y;

    gc_carousel c = carousel(3);
    // Starts at a nonzero value so that the first call can be seen to clear it.
    uint32_t press = 7;
    EXPECT_EQ(gc_pointer_press(&c, &press, -250, -10), 0);  // nothing to the left
    EXPECT_EQ(press, 0u);
    // An arrow acts on the press itself and returns 2. A press on the slot only arms, leaving 1 in
    // press, and the release over the slot is what returns 3.
    EXPECT_EQ(gc_pointer_press(&c, &press, 250, -10), 2);
    EXPECT_EQ(gc_pointer_press(&c, &press, 10, -14), 0);
    EXPECT_EQ(press, 1u);
    EXPECT_EQ(gc_pointer_release(&c, &press, 20, -20), 3);
    EXPECT_EQ(press, 0u);
    EXPECT_EQ(gc_pointer_release(&c, &press, 20, -20), 0);  // no press
    gc_pointer_press(&c, &press, 0, 0);
    // The release at x 100 is beyond the slot's half width of 59, so dragging off the slot calls
    // the click off.
    EXPECT_EQ(gc_pointer_release(&c, &press, 100, 0), 0);  // released elsewhere
    // The hit box is half of 118x59 to each side of the centre, edges included, so 59 hits and
    // 59.1 misses.
    EXPECT_EQ(gc_slot_hit(0, 0, 59, 29.5f), 1);
    EXPECT_EQ(gc_slot_hit(0, 0, 59.1f, 0), 0);
    gc_carousel none = carousel(0);
    // Without entries there is nothing to click, so the press must not arm.
    gc_pointer_press(&none, &press, 0, -14);
    EXPECT_EQ(press, 0u);
}

// One expected dialog: the type and context go in; the message key, its built-in text and the
// title key must come out.
struct spec_case {
    int type;
    gd_context ctx;
    uint32_t key;
    const char* message;
    uint32_t title;
};

TEST(Dialog, SpecsByTypeAndContext) {
    // In modes 1 and 4 the second context value adds the warning about unsaved progress. In mode 8
    // the third and fourth values choose between four texts, while mode 512 gives the LAN text
    // although its fourth value is set. Modes 1 and 4 share the plain quit text under different
    // keys, so key and text are checked separately. Unknown types such as 99 fall back to the quit
    // question with no title.
    const spec_case cases[] = {
        {0, {8, 0, 0, 0}, 0xCE50DA14u, "Are you sure you want to quit to the Online Main Menu?", 0x30ED2368u},
        {0, {8, 0, 0, 1}, 0xBC25C6B1u,
         "Are you sure you want to quit to the Online Main Menu?  You will receive a loss and a disconnect for this "
         "game.",
         0x30ED2368u},
        {0, {8, 0, 1, 1}, 0x79A85513u,
         "Leaving the race now will end this session and you will be given a loss and a disconnect.  Are you sure "
         "you want to leave?",
         0x30ED2368u},
        {0, {8, 1, 1, 0}, 0x555BD5B6u, "Leaving the race now will end this session.  Are you sure you want to leave?",
         0x30ED2368u},
        {0, {512, 0, 1, 0}, 0x555BD5B6u,
         "Leaving the race now will end this session.  Are you sure you want to leave?", 0x30ED2368u},
        {0, {512, 1, 0, 1}, 0xD63B6982u, "Are you sure you want to quit to the LAN main menu?", 0x30ED2368u},
        {0, {1, 1, 0, 0}, 0xE15B558Au, "Quit to Main Menu?^All unsaved race progress will be lost.", 0x30ED2368u},
        {0, {4, 1, 1, 0}, 0xE15B558Au, "Quit to Main Menu?^All unsaved race progress will be lost.", 0x30ED2368u},
        {0, {1, 0, 0, 0}, 0x6F4796A6u, "Quit to Main Menu?", 0x30ED2368u},
        {0, {4, 0, 0, 0}, 0x30ED2368u, "Quit to Main Menu?", 0x30ED2368u},
        {1, {1, 0, 0, 0}, 0x0972A44Bu, "Restart Race?", 0xE1A57D51u},
        {1, {8, 1, 0, 0}, 0xAA50AA02u, "Restart race?^All unsaved race progress will be lost.", 0xE1A57D51u},
        {2, {}, 0x60B42AFBu, "Return to Explore Mode?", 0x451E768Eu},
        {2, {1, 1, 0, 0}, 0x07CD17B0u, "Return to Explore Mode?^All unsaved race progress will be lost.", 0x451E768Eu},
        {3, {}, 0x33C42E03u, "Back to the World Map?", 0x33C42E03u},
        {3, {1, 1, 0, 0}, 0xE761C8B8u, "Back to the World Map?^All unsaved race progress will be lost.", 0x33C42E03u},
        {4, {1, 1, 0, 0}, 0xC9BA9E3Eu, "Jump to Garage?", 0x43DA9FD0u},
        {7, {}, 0x6F4796A6u, "Quit to Main Menu?", 0},
        {99, {8, 0, 0, 0}, 0x6F4796A6u, "Quit to Main Menu?", 0},
    };
    for (const spec_case& k : cases) {
        dialog_spec s;
        gd_spec(&s, k.type, &k.ctx);
        // Many rows share type 0, so a failure also has to name the mode to be traced to its row.
        SCOPED_TRACE(testing::Message() << "type " << k.type << " mode " << k.ctx.mode);
        // The requested type is kept even when the message is the fallback.
        EXPECT_EQ(s.type, k.type);
        EXPECT_STREQ(s.package, "UI_InGameDialog.vrn");
        EXPECT_EQ(s.package_hash, fq_hash_upper("UI_InGameDialog.vrn"));
        EXPECT_EQ(s.message_key, k.key);
        EXPECT_STREQ(s.message, k.message);
        EXPECT_EQ(s.title_key, k.title);
        EXPECT_EQ(s.button1_key, 0x00000639u);
        EXPECT_EQ(s.button2_key, 0x541389E5u);
        EXPECT_STREQ(s.button1_text, "OK");
        EXPECT_STREQ(s.button2_text, "Cancel");
        EXPECT_EQ(s.further_keys[0], 0xB4623F67u);
        // Focus 1 is the second button, Cancel, so accepting at once does not quit or restart.
        EXPECT_EQ(s.default_focus, 1);
    }
    dialog_spec s;
    gd_spec(&s, 0, nullptr);  // the zero context: mode 0
    EXPECT_EQ(s.message_key, 0x30ED2368u);

    gd_spec(&s, 5, nullptr);
    EXPECT_STREQ(s.package, "GenericDialog_SMALL.vrn");
    EXPECT_EQ(s.message_key, 0x2BBCCA6Bu);
    EXPECT_STREQ(s.message, "Reset to default settings?");
    EXPECT_EQ(s.button1_key, 0x0000F770u);
    EXPECT_EQ(s.button2_key, 0x0000061Cu);
    EXPECT_STREQ(s.button1_text, "Yes");
    EXPECT_STREQ(s.button2_text, "No");
    EXPECT_EQ(s.title_key, 0xD05FC3A3u);
    EXPECT_EQ(s.further_keys[0], 0x34DC1BCFu);
    // The spec still holds type 5's values, so the empty texts checked below show that gd_spec
    // overwrites them and leaves no old "Yes" or question behind.
    gd_spec(&s, 6, nullptr);
    EXPECT_STREQ(s.package, "GenericDialog_SMALL.vrn");
    EXPECT_EQ(s.button1_key, 0x00000639u);
    EXPECT_EQ(s.button2_key, 0x541389E5u);
    EXPECT_STREQ(s.button1_text, "");  // string table only
    EXPECT_STREQ(s.message, "");
    EXPECT_EQ(s.default_focus, 1);
}

// The dialog is zeroed before opening because gd_open keeps the close counter it finds, which
// would otherwise start at an arbitrary value.
static gd_dialog opened(int type) {
    dialog_spec s;
    gd_spec(&s, type, nullptr);
    gd_dialog d{};
    gd_open(&d, &s);
    return d;
}

// Advances the clock and then reads the result. The poll gives 0 while the dialog is open or still
// closing, and it consumes the result, so a second call returns 0.
static int run_out(gd_dialog* d, float seconds) {
    gd_update(d, seconds);
    return gd_poll(d);
}

TEST(Dialog, KeysCloseAfterTheDelay) {
    gd_dialog d = opened(0);
    EXPECT_EQ(d.open, 1);
    EXPECT_EQ(d.focus, 1);
    // Input 5 accepts the focused button. The focus starts on Cancel, so this dialog ends as
    // cancelled.
    gd_input(&d, 5);
    EXPECT_EQ(d.closing, 1);
    gd_input(&d, 3);  // ignored while closing
    EXPECT_EQ(d.focus, 1);
    // The result is held back for 0.14 s, as long as the 140 ms exit of UI_InGameDialog.vrn in the
    // timing table. 0.139 s is too short, a zero step adds nothing, and 0.002 s more passes the
    // limit.
    EXPECT_EQ(run_out(&d, 0.139f), 0);
    EXPECT_EQ(run_out(&d, 0.0f), 0);
    EXPECT_EQ(run_out(&d, 0.002f), GD_CANCELLED);
    EXPECT_EQ(gd_poll(&d), 0);  // read once
    EXPECT_EQ(d.open, 0);
    EXPECT_EQ(d.close_count, 1);

    d = opened(1);
    // Input 3 moves the focus to the first button, so 5 now confirms. Exactly 0.14 s is enough for
    // the result to appear.
    gd_input(&d, 3);
    gd_input(&d, 5);
    EXPECT_EQ(run_out(&d, 0.14f), GD_CONFIRMED);
    d = opened(1);
    gd_input(&d, 3);
    gd_input(&d, 6);  // back cancels whatever the focus
    EXPECT_EQ(run_out(&d, 0.2f), GD_CANCELLED);
    d = opened(1);
    // Neither input closes the dialog, and one that was never opened ignores even the accept
    // input.
    gd_input(&d, 7);
    gd_input(&d, 1);
    EXPECT_EQ(d.closing, 0);
    gd_dialog closed{};
    gd_input(&closed, 5);
    EXPECT_EQ(closed.closing, 0);
    // The close counter survives a reopening.
    d.close_count = 4;
    dialog_spec s;
    gd_spec(&s, 2, nullptr);
    gd_open(&d, &s);
    EXPECT_EQ(d.close_count, 4);
}

TEST(Dialog, ClicksAndButtonExtents) {
    // The two dialog families have different gaps between the buttons: the left one ends at -2 for
    // type 0 and reaches -1 for type 5. The right one includes 300 for type 0 but stops at 299 for
    // type 5. Vertically both 53 and 95 still hit. Result 1 is the first button, 2 the second and
    // 0 a miss.
    struct {
        int type;
        float x, y;
        int handled, result;
    } cases[] = {
        {0, 0, 70, 0, 0},     {5, 0, 70, 0, 0},    {0, -2, 70, 1, 1},   {0, -1.5f, 70, 0, 0}, {5, -1, 53, 1, 1},
        {5, 299, 95, 1, 2},   {5, 300, 70, 0, 0},  {0, 300, 70, 1, 2},  {0, -100, 52, 0, 0},  {0, -100, 95.5f, 0, 0},
    };
    for (auto& k : cases) {
        gd_dialog d = opened(k.type);
        // Every click gets a fresh dialog, since a hit starts the close and later input would be
        // ignored. The 0.2 s below is longer than the delay, so a 0 there means that no close was
        // started.
        EXPECT_EQ(gd_pointer_click(&d, k.x, k.y), k.handled) << k.type << " " << k.x << "," << k.y;
        EXPECT_EQ(run_out(&d, 0.2f), k.result) << k.type << " " << k.x;
    }
    gd_rect r = gd_button_extent(0, 0);
    EXPECT_FLOAT_EQ(r.x0, -300);
    EXPECT_FLOAT_EQ(r.x1, -2);
    EXPECT_FLOAT_EQ(r.y0, 53);
    EXPECT_FLOAT_EQ(r.y1, 95);
    r = gd_button_extent(6, 1);
    EXPECT_FLOAT_EQ(r.x0, 1);
    EXPECT_FLOAT_EQ(r.x1, 299);
}

TEST(Layout, AnchorsRowsSlidersAndScrollTab) {
    // Centres become top-left corners by taking off half the size: -152 - 240 / 2 = -272 and -120
    // - 36 / 2 = -138. The data column gives 126 - 200 / 2 = 26 and -122 - 32 / 2 = -138, so both
    // columns start level.
    gl_anchors a = gl_anchors_from_centres(-152, -120, 240, 36, 126, -122, 200, 32);
    EXPECT_FLOAT_EQ(a.label_x, -272);
    EXPECT_FLOAT_EQ(a.label_y, -138);
    EXPECT_FLOAT_EQ(a.data_x, 26);
    EXPECT_FLOAT_EQ(a.data_y, -138);
    // Rows are 36 apart, so row 2 is at -138 + 2 * 36 = -66.
    EXPECT_FLOAT_EQ(gl_row_top(&a, 2), -66);
    EXPECT_FLOAT_EQ(gl_data_top(&a, 1), -102);
    EXPECT_FLOAT_EQ(gl_data_cx(&a), 126);
    EXPECT_FLOAT_EQ(gl_label_centre_x(&a), -152);
    EXPECT_FLOAT_EQ(gl_row_pitch(&a), 36);
    gl_point p = gl_backing_pos(&a, 1);
    EXPECT_FLOAT_EQ(p.x, 4);
    EXPECT_FLOAT_EQ(p.y, -92);
    // The left arrow's own width is taken off so that it ends at the data column: 26 - 24 = 2. The
    // right arrow starts where the column ends, at 26 + 200 = 226.
    p = gl_left_arrow_tl(&a, 1, 24);
    EXPECT_FLOAT_EQ(p.x, 2);
    EXPECT_FLOAT_EQ(p.y, -102);
    p = gl_right_arrow_tl(&a, 0);
    EXPECT_FLOAT_EQ(p.x, 226);
    // A base of 180 is centred in the column of 200: 26 + (200 - 180) / 2 = 36.
    p = gl_slider_base_tl(&a, 0, 180);
    EXPECT_FLOAT_EQ(p.x, 36);
    p = gl_label_tl(&a, 3);
    EXPECT_FLOAT_EQ(p.y, -30);

    gl_slider_geom g;
    // At value 0.5 half of the 100-unit track is filled, and the knob sits where the fill ends: 56
    // + 50 = 106.
    gl_slider(&g, 10, 20, 192, 32, 12, 0.5f);
    EXPECT_FLOAT_EQ(g.track_width, 100);
    EXPECT_FLOAT_EQ(g.knob_x, 106);
    EXPECT_FLOAT_EQ(g.knob_y, 35);
    EXPECT_FLOAT_EQ(g.fill_x, 56);
    EXPECT_FLOAT_EQ(g.fill_y, 31);
    EXPECT_FLOAT_EQ(g.fill_width, 50);

    // The last position puts the tab 8 units inside the end, 282 / 2 - 8 = 133. With 1 of 1 there
    // is no range to divide by, so it stays at the top.
    EXPECT_FLOAT_EQ(gl_scroll_tab_y(0, 282, 8, 8), 133);
    EXPECT_FLOAT_EQ(gl_scroll_tab_y(0, 282, 1, 1), -133);
    EXPECT_EQ(gl_scroll_visible(1), 0);
    EXPECT_EQ(gl_scroll_visible(2), 1);

    // The scale comes from the height here, 1080 / 480 = 2.25, and not from the width, which would
    // give 1920 / 640 = 3. The origin is the screen's centre, so x -320 maps to 960 - 720 = 240.
    gl_px m = gl_px_map(1920, 1080);
    EXPECT_FLOAT_EQ(m.scale, 2.25f);
    p = gl_px_point(&m, -320, 240);
    EXPECT_FLOAT_EQ(p.x, 960 - 720);
    EXPECT_FLOAT_EQ(p.y, 1080);
    EXPECT_FLOAT_EQ(gl_px_len(&m, 10), 22.5f);
    m = gl_px_map(0, 480);
    EXPECT_FLOAT_EQ(m.scale, 0);
    EXPECT_FLOAT_EQ(m.cx, 0);
    // NaN needs its own case because every ordered comparison with it is false, so a plain test
    // for zero or less would let it through.
    m = gl_px_map(NAN, 480);
    EXPECT_FLOAT_EQ(m.scale, 0);
}

TEST(Timing, Table) {
    // Valid indices are 0 to 6; either side of that range gives null and not a neighbouring row.
    EXPECT_EQ(gt_count(), 7);
    EXPECT_EQ(gt_at(7), nullptr);
    EXPECT_EQ(gt_at(-1), nullptr);
    // The letter case of the names varies on purpose, since the lookup ignores it. The script
    // names may vary too, because both sides are compared as upper-case hashes.
    struct {
        const char* name;
        int exit_ms;
        const char* exit_script;
    } rows[] = {
        {"ui_PAUSE.VRN", 320, "Forward"},          {"UI_PauseOptionsMain.vrn", 320, "Forward"},
        {"UI_PauseOptions.vrn", 320, "FORWARD"},   {"UI_Options.vrn", 140, "Forward"},
        {"UI_PC_Customize_Options.vrn", 140, "FORWARD"}, {"UI_InGameDialog.vrn", 140, "FORWARD"},
        {"genericdialog_small.vrn", 140, "Forward"},
    };
    for (auto& r : rows) {
        EXPECT_EQ(gt_exit_complete_ms(r.name), r.exit_ms) << r.name;
        const package_timing* t = gt_find(r.name);
        ASSERT_NE(t, nullptr) << r.name;
        EXPECT_EQ(gt_exit_script_hash(t), fq_hash_upper(r.exit_script));
    }
    // An unknown or null name gives 0, so a caller waiting for the exit has no delay to sit
    // through.
    EXPECT_EQ(gt_exit_complete_ms("UI_Options_PC_Controller.vrn"), 0);
    EXPECT_EQ(gt_exit_complete_ms(nullptr), 0);
    // The name has to match in full; without the extension nothing is found.
    EXPECT_EQ(gt_find("UI_pause"), nullptr);
    EXPECT_EQ(gt_exit_script_hash(nullptr), 0u);

    // The end messages the sample packages send at these times.
    const package_timing* p = gt_find("UI_pause.vrn");
    // The entry time and the message that reports its end have to agree: both are 320 ms.
    EXPECT_EQ(p->entry_ms, 320);
    EXPECT_EQ(p->entry_events[1].hash, GT_MSG_ENTRY_DONE_PAUSE);
    EXPECT_EQ(p->entry_events[1].ms, 320);
    EXPECT_EQ(p->exit_events[1].hash, GT_MSG_EXIT_DONE);
    const package_timing* o = gt_find("UI_Options.vrn");
    // Index 2 is the last of the three exit events, and its 140 ms equals the exit time listed for
    // this package above. Its entry event comes at 320 ms, so the two directions must not be
    // swapped.
    EXPECT_EQ(o->exit_event_count, 3);
    EXPECT_EQ(o->exit_events[2].ms, 140);
    EXPECT_EQ(o->entry_events[1].ms, 320);
    const package_timing* d = gt_find("UI_InGameDialog.vrn");
    EXPECT_EQ(d->entry_events[0].kind, 1);
    EXPECT_EQ(d->entry_events[1].ms, 180);
}

// The carousel and list screens bound to small packages: slot count and
// error order, slot geometry, fade and textures, the tab and arrows with
// their scripts; the list's layout, rows, parking off the canvas, the
// highlight's fade-out, sliders and the scrollbar.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "fx_chunk.h"
#include "fx_gui_screens.h"
#include "menu/gui_view.h"
#include "menu/gui_view_bind.h"
#include "menu/options_menu.h"
#include "ui/fqui_assets.h"
#include "ui/fqui_util.h"

namespace {

// Attaches screens to packages built in memory, binds a carousel or an options menu to them, and
// checks how the model's state arrives in the scene's nodes. Screen keeps the parsed package and
// the screen record together, and a resource set is passed in where textures are needed. Binding
// comes first: it finds the objects by name, takes the layout from the master objects and hides
// those. After that each test changes the model and calls gv_carousel_apply or gv_list_sync before
// it reads positions, texts, hidden flags or script ids.
uint32_t H(const char* s) { return fq_hash_upper(s); }

struct Parsed {
    fq_package pkg{};
    explicit Parsed(const fx_vrn_package& p) {
        fx_bytes b = fx_vrn_root(p);
        char err[160];
        // A constructor cannot use fatal assertions, so a parse failure is recorded and the test
        // carries on with the zeroed package.
        EXPECT_EQ(fq_vrn_parse(b.data(), b.size(), &pkg, err, sizeof err), 1) << err;
    }
    ~Parsed() { fq_vrn_free(&pkg); }
};

// The screen record borrows parsed.pkg by address, so a Screen must not be copied. The destructor
// body frees the record first, and the member parsed releases the package afterwards.
struct Screen {
    Parsed parsed;
    gv_screen s;
    Screen(const fx_vrn_package& p, fq_assets* assets) : parsed(p) {
        // The package's own name is passed on, which is why the expected error texts begin with
        // it.
        EXPECT_EQ(gv_screen_attach(&s, &parsed.pkg, assets, p.name.c_str()), 1);
    }
    ~Screen() { gv_screen_free(&s); }
    // There is no range check: an optional object that was not bound has index -1 and must not be
    // looked up here.
    fq_node& node(int i) { return s.scene.nodes[i]; }
};

// Gives the arrows of both screen kinds the two scripts the bindings start on them. Names that a
// package does not contain are simply not met in the loop, so one helper serves the carousel and
// the list.
void add_arrow_scripts(fx_vrn_package* p) {
    for (fx_vrn_object& o : p->objects)
        if (o.name_hash == H("ScrollBar_Arrow_1") || o.name_hash == H("ScrollBar_Arrow_2") ||
            o.name_hash == H("LEFT_ARROW_1") || o.name_hash == H("RIGHT_ARROW_1")) {
            // Both ids are needed, because starting a script that an object lacks runs nothing,
            // and the tests that compare the current script id would fail.
            for (uint32_t id : {GV_SCRIPT_BLINK, GV_SCRIPT_STATIC}) {
                fx_vrn_script s;
                s.id = id;
                s.length = 1000;
                o.scripts.push_back(s);
            }
        }
}

fx_vrn_package carousel_package(int slots) {
    fx_vrn_package p = fx_gs_package("UI_pause.vrn");
    p.objects.push_back(fx_gs_root(0x100, 0x37EDF39Bu, 320, "Forward"));
    fx_gs_add_carousel(&p, slots, 0x200);
    // Has to follow fx_gs_add_carousel, since it extends objects that are already in the package.
    add_arrow_scripts(&p);
    return p;
}

std::string carousel_error(const fx_vrn_package& p) {
    Screen sc(p, nullptr);
    carousel_binding b;
    gc_carousel c;
    gc_init(&c, 562);
    // The returned string is built before sc is destroyed, so the error text is copied while the
    // record still holds it.
    return gv_carousel_bind(&b, &sc.s, &c) ? "" : sc.s.error;
}

TEST(CarouselBinding, ErrorsInOrder) {
    // Edits that break two things fix the order of the checks. With OPTION_MASTER and ICON_TITLE
    // both gone the master is named, and with ICON_TITLE and OPTION_1 both gone the title is.
    struct Case {
        const char* problem;
        void (*edit)(fx_vrn_package*);
    } cases[] = {
        {"an ambiguous object name", [](fx_vrn_package* p) { fx_gs_duplicate(p, H("OPTION_3"), 0x900); }},
        {"an ambiguous object name",
         [](fx_vrn_package* p) { fx_gs_duplicate(p, H("Back_button"), 0x900), fx_gs_remove(p, H("OPTION_MASTER")); }},
        {"OPTION_MASTER", [](fx_vrn_package* p) { fx_gs_remove(p, H("OPTION_MASTER")), fx_gs_remove(p, H("ICON_TITLE")); }},
        {"ICON_TITLE", [](fx_vrn_package* p) { fx_gs_remove(p, H("ICON_TITLE")), fx_gs_remove(p, H("OPTION_1")); }},
        {"ScrollBar_Backing", [](fx_vrn_package* p) { fx_gs_remove(p, H("ScrollBar_Backing")); }},
        {"ScrollBar_Handle", [](fx_vrn_package* p) { fx_gs_remove(p, H("ScrollBar_Handle")); }},
        {"ScrollBar_Arrow_1", [](fx_vrn_package* p) { fx_gs_remove(p, H("ScrollBar_Arrow_1")); }},
        {"ScrollBar_Arrow_2", [](fx_vrn_package* p) { fx_gs_remove(p, H("ScrollBar_Arrow_2")); }},
        {"OPTION_1", [](fx_vrn_package* p) { fx_gs_remove(p, H("OPTION_1")); }},
    };
    for (const Case& c : cases) {
        fx_vrn_package p = carousel_package(5);
        c.edit(&p);
        EXPECT_EQ(carousel_error(p), std::string("UI_pause.vrn: authored carousel binding unavailable (") + c.problem + ")")
            << c.problem;
    }
    // Back, Select and the header may all be absent together. The second case above shows the
    // limit: a doubled Back_button is still an error, reported even before the missing
    // OPTION_MASTER.
    fx_vrn_package optional = carousel_package(5);
    fx_gs_remove(&optional, H("Back_button"));
    fx_gs_remove(&optional, H("Select_button"));
    fx_gs_remove(&optional, H("Header_text"));
    EXPECT_EQ(carousel_error(optional), "");
}

TEST(CarouselBinding, SlotsFollowTheModel) {
    fx_gs_folder f;
    f.packages = {carousel_package(4)};
    f.textures = {fx_gs_texture("ICON_A"), fx_gs_texture("ICON_B")};
    std::string dir = fx_temp_dir("carousel");
    ASSERT_TRUE(fx_gs_write_folder(dir, f));
    fq_assets assets{};
    char err[256];
    ASSERT_EQ(fq_assets_open_ingame(&assets, dir.c_str(), nullptr, err, sizeof err), 1) << err;
    {
        // The inner block ends the screen before the resource set it uses is closed below. The
        // screen is attached to a freshly built package, so the folder serves for its textures.
        Screen sc(carousel_package(4), &assets);
        gc_carousel c;
        gc_init(&c, 562);
        carousel_binding b;
        ASSERT_EQ(gv_carousel_bind(&b, &sc.s, &c), 1) << sc.s.error;
        EXPECT_EQ(b.slot_count, 4);
        // Binding also writes to the model: the master's position is copied into the carousel, and
        // slot positions are then asked from there.
        EXPECT_FLOAT_EQ(c.master_x, 0.388f);
        EXPECT_FLOAT_EQ(c.master_y, -14.296f);
        EXPECT_TRUE(sc.node(b.master).hidden);
        EXPECT_STREQ(sc.node(b.back).text_override, "Back");
        EXPECT_STREQ(sc.node(b.select).text_override, "Select");

        int a = gv_texture(&assets, H("ICON_A")), bt = gv_texture(&assets, H("ICON_B"));
        ASSERT_GT(a, 0);
        // Five entries meet four slots, and the third entry has texture 0, which leaves its slot
        // hidden although the model has an entry for it.
        carousel_item items[5] = {{a, "Alpha"}, {bt, "Beta"}, {0, "Gamma"}, {a, "Delta"}, {a, "Epsilon"}};
        // The model has to know the number of entries before the first apply, which asks it for
        // slots, fade and tab position.
        gc_set_entries(&c, 5, nullptr);
        gv_carousel_apply(&b, &c, items, 5, "Pause", 0, 1);
        // The expected boxes are taken from the model, so the test checks the transfer to the
        // nodes and does not repeat the geometry.
        gc_slot_box s0 = gc_slot(&c, 0), s1 = gc_slot(&c, 1);
        EXPECT_FLOAT_EQ(sc.node(b.slots[0]).props[FQ_PROP_SIZE], s0.width);
        EXPECT_FLOAT_EQ(sc.node(b.slots[1]).props[FQ_PROP_SIZE], s1.width);
        EXPECT_FLOAT_EQ(sc.node(b.slots[1]).tx, s1.x);
        EXPECT_EQ(sc.node(b.slots[0]).texture_override, a);
        EXPECT_FALSE(sc.node(b.slots[0]).hidden);
        EXPECT_TRUE(sc.node(b.slots[2]).hidden);  // no texture
        EXPECT_EQ(b.alpha[1], gc_alpha(&c, 1));
        EXPECT_STREQ(sc.node(b.title).text_override, "Alpha");
        EXPECT_STREQ(sc.node(b.header).text_override, "Pause");
        EXPECT_EQ(sc.s.scene.focus, b.slots[0]);
        EXPECT_FALSE(sc.node(b.handle).hidden);
        // Entry 0 is selected, so there is nothing further left and just the right arrow is
        // offered.
        EXPECT_TRUE(sc.node(b.arrow_left).hidden);
        EXPECT_FALSE(sc.node(b.arrow_right).hidden);
        EXPECT_FLOAT_EQ(sc.node(b.handle).tx, gc_tab_x(&c));

        // A step right blinks the right arrow and stills the left one.
        ASSERT_EQ(gc_step(&c, 1), 1);
        // The number before the direction counts the steps so far: 0 at first, 1 here, 2 after the
        // step back. In the last call it stays 2, as no step was taken.
        gv_carousel_apply(&b, &c, items, 5, "Pause", 1, 1);
        EXPECT_EQ(fq_scene_script_id(&sc.s.scene, b.arrow_right), GV_SCRIPT_BLINK);
        EXPECT_EQ(fq_scene_script_id(&sc.s.scene, b.arrow_left), GV_SCRIPT_STATIC);
        EXPECT_EQ(sc.s.scene.focus, b.slots[1]);
        EXPECT_STREQ(sc.node(b.title).text_override, "Beta");
        gc_step(&c, -1);
        gv_carousel_apply(&b, &c, items, 5, "Pause", 2, -1);
        // The direction is now -1, so the roles of the arrows swap and the blink started by the
        // first step is replaced.
        EXPECT_EQ(fq_scene_script_id(&sc.s.scene, b.arrow_right), GV_SCRIPT_STATIC);

        // One entry: tab, handle and arrows hidden; the other slots too.
        gc_set_entries(&c, 1, nullptr);
        gv_carousel_apply(&b, &c, items, 1, nullptr, 2, -1);
        for (int node : {b.backing, b.handle, b.arrow_left, b.arrow_right, b.slots[1], b.slots[3]})
            EXPECT_TRUE(sc.node(node).hidden) << node;
        EXPECT_STREQ(sc.node(b.header).text_override, "Pause");  // no title given: kept
    }
    fq_assets_close(&assets);
    fx_remove_tree(dir);
}

// --- lists -------------------------------------------------------------------------------

fx_vrn_package list_package(int rows, const char* name = "UI_PC_Customize_Options.vrn") {
    fx_vrn_package p = fx_gs_package(name);
    p.objects.push_back(fx_gs_root(0x100, 0x35F8620Bu, 320, "FORWARD"));
    fx_gs_add_list(&p, rows, 0x200);
    add_arrow_scripts(&p);
    // This text and CAR_STATS are no part of the list. They are here so that LayoutFromTheMasters
    // can check that binding hides them.
    fx_vrn_object hidden = fx_gs_named(2, 0x8000, "Calibration", -1, FX_GS_RES_FONT);
    hidden.string_key = GV_HIDDEN_STRING_KEY;
    p.objects.push_back(hidden);
    p.objects.push_back(fx_gs_named(1, 0x8001, "CAR_STATS", -1, FX_GS_RES_TEX));
    return p;
}

// The menu is opened with pointers to g, caps and look, so they are members beside it and the
// object is not to be moved once built.
struct Options {
    gfx_settings g;
    gfx_caps caps;
    options_menu m{};
    int32_t look = 0;
    Options() {
        st_gfx_defaults(&g);
        st_gfx_caps_full(&caps, 1);
        options_config c;
        om_config_default(&c, 1);
        // The config is a local that ends with the constructor, but this pointer leads to a member
        // that lives as long as the menu.
        c.mouse_look = &look;
        om_open(&m, &c, &g, &caps, nullptr);
    }
    // Reaches the customize screen by position: two steps down from the first row, then accept. A
    // change in the row order of the display screen would lead elsewhere. The update lets the
    // change of screen finish.
    void customize() {
        om_input(&m, OM_DOWN);
        om_input(&m, OM_DOWN);
        om_input(&m, OM_ACCEPT);
        om_update(&m, 0.4f);
    }
};

struct Folder {
    std::string dir;
    fq_assets assets{};
    explicit Folder(const fx_gs_folder& f) {
        dir = fx_temp_dir("list_bind");
        EXPECT_TRUE(fx_gs_write_folder(dir, f));
        char err[256];
        EXPECT_EQ(fq_assets_open_ingame(&assets, dir.c_str(), nullptr, err, sizeof err), 1) << err;
    }
    ~Folder() {
        // The files are let go before the directory is removed.
        fq_assets_close(&assets);
        fx_remove_tree(dir);
    }
};

fx_gs_folder list_folder() {
    fx_gs_folder f;
    f.packages = {list_package(25)};
    // gv_list_bind refuses a list without its row arrow texture, so each test that binds through
    // this folder needs this entry.
    f.textures = {fx_gs_texture("K9_Menu_Arrow_White")};
    return f;
}

TEST(ListBinding, ErrorsInOrder) {
    Options o;
    // TITLE_MASTER is reported ahead of DATA_MASTER, and DATA_MASTER ahead of OPTION_NAME_1, as
    // the edits that remove two objects show.
    struct Case {
        const char* error;
        void (*edit)(fx_vrn_package*);
    } cases[] = {
        {"(an ambiguous object name)", [](fx_vrn_package* p) { fx_gs_duplicate(p, H("SLIDER_KNOB_4"), 0x9000); }},
        {"(TITLE_MASTER)", [](fx_vrn_package* p) { fx_gs_remove(p, H("TITLE_MASTER")), fx_gs_remove(p, H("DATA_MASTER")); }},
        {"(DATA_MASTER)", [](fx_vrn_package* p) { fx_gs_remove(p, H("DATA_MASTER")), fx_gs_remove(p, H("OPTION_NAME_1")); }},
        {"(OPTION_NAME_1)", [](fx_vrn_package* p) { fx_gs_remove(p, H("OPTION_NAME_1")); }},
    };
    for (const Case& c : cases) {
        fx_vrn_package p = list_package(8);
        c.edit(&p);
        // No resources are given, so the arrow texture is missing in all these cases too. The
        // object errors still win, which puts the texture check last.
        Screen sc(p, nullptr);
        list_binding b;
        EXPECT_EQ(gv_list_bind(&b, &sc.s, &o.m), 0);
        EXPECT_EQ(std::string(sc.s.error),
                  std::string("UI_PC_Customize_Options.vrn: authored list binding unavailable ") + c.error);
    }
    // Complete but without the row arrow texture.
    Screen sc(list_package(8), nullptr);
    list_binding b;
    EXPECT_EQ(gv_list_bind(&b, &sc.s, &o.m), 0);
    EXPECT_STREQ(sc.s.error, "UI_PC_Customize_Options.vrn: row arrow texture 0x9943D584 unavailable");
}

TEST(ListBinding, LayoutFromTheMasters) {
    // Locals are destroyed in reverse order, so declaring the folder first keeps the resource set
    // open until the screens are gone.
    Folder folder(list_folder());
    Options o;
    {
        Screen sc(list_package(8, "UI_PauseOptions.vrn"), &folder.assets);
        list_binding b;
        ASSERT_EQ(gv_list_bind(&b, &sc.s, &o.m), 1) << sc.s.error;
        EXPECT_EQ(b.last_row, 8);
        // Positions are centres and label_x is a left edge: -150 less half the width, 120, gives
        // -270.
        EXPECT_FLOAT_EQ(b.anchors.label_x, -150 - 120);
        EXPECT_FLOAT_EQ(b.anchors.pitch, 36);
        EXPECT_FLOAT_EQ(b.anchors.data_width, 231);
        EXPECT_TRUE(sc.node(gv_find(&sc.s, "TITLE_MASTER")).hidden);
        EXPECT_TRUE(sc.node(gv_find(&sc.s, "CAR_STATS")).hidden);
        EXPECT_TRUE(sc.node(gv_find(&sc.s, "Calibration")).hidden);
    }
    // A text object as the label master: the default label size, its position.
    fx_vrn_package p = list_package(8, "UI_PauseOptions.vrn");
    // Turns the master into an object of type 2 with a size of 1 by 1, which is no use as a row
    // size. Width and pitch then come from om_anchors, while the authored position still counts.
    for (fx_vrn_object& obj : p.objects)
        if (obj.name_hash == H("TITLE_MASTER")) obj.type = 2, obj.size[0] = obj.size[1] = 1, obj.position[0] = -100;
    Screen sc(p, &folder.assets);
    list_binding b;
    ASSERT_EQ(gv_list_bind(&b, &sc.s, &o.m), 1) << sc.s.error;
    gl_anchors d = om_anchors(1, OM_DISPLAY);
    EXPECT_FLOAT_EQ(b.anchors.label_width, d.label_width);
    EXPECT_FLOAT_EQ(b.anchors.pitch, d.pitch);
    // The centre of -100 is kept, and the default width takes the place of the authored one in the
    // same left-edge formula.
    EXPECT_FLOAT_EQ(b.anchors.label_x, -100 - d.label_width / 2);
}

TEST(ListBinding, CustomizeScrollsParksAndFades) {
    Folder folder(list_folder());
    Options o;
    o.customize();
    ASSERT_EQ(om_screen(&o.m), OM_CUSTOMIZE);
    // The package has 25 rows against 21 in the model, so there are rows without an entry as well
    // as entries outside the window.
    ASSERT_EQ(om_row_count(&o.m), 21);
    Screen sc(list_package(25), &folder.assets);
    list_binding b;
    ASSERT_EQ(gv_list_bind(&b, &sc.s, &o.m), 1) << sc.s.error;
    // 400 is past the 320 given to the root, so the entry is over before the first sync.
    gv_screen_update(&sc.s, 400);  // ready
    gv_list_sync(&b, &o.m, 16);
    // Array indices start at 0 and object names at 1, so rows[0] holds the nodes numbered 1.
    const list_row_nodes& r1 = b.rows[0];
    EXPECT_FALSE(sc.node(r1.nodes[GV_ROW_NAME]).hidden);
    EXPECT_STREQ(sc.node(r1.nodes[GV_ROW_NAME]).text_override, om_row(&o.m, 0)->caption);
    EXPECT_FALSE(sc.node(r1.nodes[GV_ROW_BACKING]).hidden);  // focused
    EXPECT_FALSE(sc.node(r1.nodes[GV_ROW_LEFT]).hidden);
    EXPECT_EQ(sc.node(r1.nodes[GV_ROW_LEFT]).texture_override, b.arrow_texture);
    // Rows past the row count and past the window are parked.
    EXPECT_TRUE(b.rows[21].parked);
    EXPECT_TRUE(b.rows[8].parked);
    EXPECT_FALSE(sc.node(b.backing).hidden);  // 21 rows: a scrollbar
    EXPECT_FALSE(sc.node(b.scroll1).hidden);
    // Both ends of a slider are always hidden; the first row is a range row.
    ASSERT_EQ(om_row(&o.m, 0)->type, OM_RANGE);
    EXPECT_TRUE(sc.node(r1.nodes[GV_ROW_SLIDER_BEG]).hidden);
    EXPECT_FALSE(sc.node(r1.nodes[GV_ROW_SLIDER_KNOB]).hidden);
    char want[16];
    snprintf(want, sizeof want, "%d", om_row_value(&o.m, 0));
    EXPECT_STREQ(sc.node(r1.nodes[GV_ROW_SLIDER_VALUE]).text_override, want);

    // A change of value blinks the right arrow.
    om_input(&o.m, OM_RIGHT);
    gv_list_sync(&b, &o.m, 16);
    EXPECT_EQ(fq_scene_script_id(&sc.s.scene, r1.nodes[GV_ROW_RIGHT]), GV_SCRIPT_BLINK);

    // Down once: row 1's backing stays for 150 ms.
    om_input(&o.m, OM_DOWN);
    // The first sync notices the lost focus and the second lets 16 ms pass, well short of the 150.
    gv_list_sync(&b, &o.m, 16);
    gv_list_sync(&b, &o.m, 16);
    EXPECT_FALSE(sc.node(r1.nodes[GV_ROW_BACKING]).hidden);
    // Ten more steps bring the time since the focus moved to 11 times 16, or 176 ms, past the 150.
    for (int i = 0; i < 10; i++) gv_list_sync(&b, &o.m, 16);
    EXPECT_TRUE(sc.node(r1.nodes[GV_ROW_BACKING]).hidden);

    // Down to row 9: row 1 is parked off the canvas, row 9 takes the bottom slot.
    for (int i = 0; i < 7; i++) om_input(&o.m, OM_DOWN);
    ASSERT_EQ(om_focus(&o.m), 8);
    ASSERT_EQ(om_top(&o.m), 1);
    gv_list_sync(&b, &o.m, 16);
    EXPECT_TRUE(b.rows[0].parked);
    EXPECT_TRUE(sc.node(r1.nodes[GV_ROW_NAME]).hidden);
    // No relayout is called before this read, so the list's sync itself has to leave ty up to
    // date.
    EXPECT_FLOAT_EQ(sc.node(r1.nodes[GV_ROW_NAME]).ty, GV_PARK);
    EXPECT_FALSE(b.rows[8].parked);
    // Row 8 with top 1 stands in slot 8 - 1 = 7, counted from 0.
    EXPECT_FLOAT_EQ(sc.node(b.rows[8].nodes[GV_ROW_NAME]).ty, gl_row_top(&b.anchors, 7));

    // Leaving the screen starts its exit.
    om_input(&o.m, OM_BACK);
    gv_list_sync(&b, &o.m, 16);
    EXPECT_EQ(fq_scene_script_id(&sc.s.scene, sc.s.root), H("FORWARD"));
}

TEST(ListBinding, DisplayHidesScrollArrows) {
    Folder folder(list_folder());
    Options o;
    ASSERT_EQ(om_screen(&o.m), OM_DISPLAY);
    Screen sc(list_package(8, "UI_PauseOptions.vrn"), &folder.assets);
    list_binding b;
    ASSERT_EQ(gv_list_bind(&b, &sc.s, &o.m), 1) << sc.s.error;
    // No update has run, so the nodes are filled even before the entry is over.
    gv_list_sync(&b, &o.m, 16);
    // The backing shows on this screen although both scroll arrows are hidden, so the two cannot
    // share one visibility rule.
    EXPECT_FALSE(sc.node(b.backing).hidden);
    EXPECT_TRUE(sc.node(b.scroll1).hidden);
    EXPECT_TRUE(sc.node(b.scroll2).hidden);
    EXPECT_STREQ(sc.node(b.header).text_override, "PAUSE OPTIONS");
    EXPECT_STREQ(sc.node(b.header2).text_override, "DISPLAY");
    // The resolution row shows its value text; the level row has none.
    EXPECT_FALSE(sc.node(b.rows[0].nodes[GV_ROW_DATA]).hidden);
    EXPECT_TRUE(sc.node(b.rows[1].nodes[GV_ROW_DATA]).hidden);
    // Receives the string key that om_row_value_text reports beside the text; this test has no use
    // for it.
    uint32_t key;
    EXPECT_STREQ(sc.node(b.rows[0].nodes[GV_ROW_DATA]).text_override, om_row_value_text(&o.m, 0, &key));
    // Rows 5 to 8 exist in the package but not in the model.
    EXPECT_TRUE(b.rows[4].parked);
    EXPECT_TRUE(b.rows[7].parked);
}

}  // namespace

namespace {

// The row arrow texture is found by its name's key or by the packages' key.
TEST(ListBinding, RowArrowByEitherKey) {
    fx_gs_folder f;
    f.packages = {list_package(2)};
    // The texture has an unrelated name but carries the packages' key, and "K9_Menu_Arrow_White"
    // is absent. The binding can therefore succeed through the second key alone.
    f.textures = {fx_gs_texture("ArrowByPackageKey", GV_ROW_ARROW_TEXTURE)};
    Folder folder(f);
    Options o;
    Screen sc(list_package(2), &folder.assets);
    list_binding b;
    ASSERT_EQ(gv_list_bind(&b, &sc.s, &o.m), 1) << sc.s.error;
    EXPECT_EQ(b.arrow_texture, gv_texture(&folder.assets, GV_ROW_ARROW_TEXTURE));
}

}  // namespace

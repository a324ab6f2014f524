// The sample's in-game menu screens as the in-game resource set reads them:
// every package parses, instantiates and draws with nothing missing, the
// pause screen holds exactly the object identities the menu checks, the
// root scripts send their end messages at the packages' own times, and
// every text key and texture the menu models use is there.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fx_chunk.h"
#include "fx_menu.h"
#include "fx_registry.h"
#include "menu/gui_dialog.h"
#include "menu/gui_timing.h"
#include "menu/options_menu.h"
#include "menu/pause_entries.h"
#include "ui/fqui_assets.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_scene.h"
#include "ui/fqui_strtab.h"
#include "ui/fqui_text.h"
#include "ui/fqui_util.h"
#include "ui/fqui_vrn.h"

namespace {

// Written and opened once for the suite and shared through statics, because each TEST_F gets a
// fresh Sample object but reads the same directory and asset set. Tests that change scene state do
// it on their own `live` instance, so the shared set stays the same from test to test.
struct Sample : testing::Test {
    static std::string dir;
    static fq_assets* assets;
    static void SetUpTestSuite() {
        dir = fx_temp_dir("menu_sample");
        ASSERT_TRUE(fx_sample_data_write(dir));
        assets = new fq_assets();
        char err[512] = "";
        ASSERT_TRUE(fq_assets_open_ingame(assets, dir.c_str(), nullptr, err, sizeof err)) << err;
    }
    static void TearDownTestSuite() {
        // Close works on the struct, so it comes before delete, and the directory goes last, once
        // the set opened from it is closed.
        fq_assets_close(assets);
        delete assets;
        fx_remove_tree(dir);
    }
};
std::string Sample::dir;
fq_assets* Sample::assets = nullptr;

// A package of the set, parsed and live.
struct live {
    // Both members start zeroed because the destructor frees them even when the constructor
    // returned early.
    fq_package pkg{};
    fq_scene scene{};
    // Turns true after the last setup step, so tests assert it before they touch `scene` or `pkg`.
    bool ok = false;
    // The steps depend on each other: the entry's bytes are parsed into `pkg`, and the scene is
    // then built on `pkg` and the set's string table. The scene is handed the address of `pkg`,
    // and a copy would pass the same contents to the destructor twice, so keep instances as
    // locals.
    explicit live(fq_assets* a, const char* name) {
        fq_package_entry* e = fq_assets_package(a, name);
        if (!e) return;
        char err[128] = "";
        if (!fq_vrn_parse(e->bytes, (size_t)e->len, &pkg, err, sizeof err)) return;
        if (!fq_scene_init(&scene, &pkg, &a->strings)) return;
        fq_scene_set_assets(&scene, a);
        scene.hide_bottom_strip = 1;
        ok = true;
    }
    ~live() {
        // Reverse order of setup: the scene was built on the package, so it goes first.
        fq_scene_free(&scene);
        fq_vrn_free(&pkg);
    }
    // Returns an index that callers may use on `scene.nodes`; a name the package does not hold
    // gives -1, so test the result with >= 0, since 0 is a valid node.
    int find(const char* name) const { return fq_scene_find_name(&scene, fq_hash_upper(name)); }
    // Polls until the queue is empty, so a call returns just what was sent since the previous
    // call. The timing test relies on this: its check before the due time also clears the queue
    // for the check after it.
    std::vector<uint32_t> messages() {
        std::vector<uint32_t> out;
        for (uint32_t m; fq_scene_poll_app(&scene, &m);) out.push_back(m);
        return out;
    }
};

const char* const k_packages[] = {FX_MENU_PAUSE,     FX_MENU_HUB,    FX_MENU_OPTIONS,     FX_MENU_CUSTOMIZE,
                                  FX_MENU_CONTROLS, FX_MENU_DIALOG, FX_MENU_DIALOG_SMALL};

bool contains(const std::vector<uint32_t>& v, uint32_t m) {
    for (uint32_t x : v)
        if (x == m) return true;
    return false;
}

}  // namespace

// Draws each package three times: as opened, dimmed and undimmed. The canvas command count of the
// first draw is the baseline; dimming must raise it, and undimming must bring it back to exactly
// the same figure.
TEST_F(Sample, EveryScreenDrawsWithNothingMissing) {
    // The face is shared state, set with no scene or canvas argument. It is set once for the whole
    // loop and cleared at the end, so no later test draws with a face from this asset set.
    fq_text_set_face(fq_assets_main_face(assets));
    for (const char* name : k_packages) {
        live l(assets, name);
        ASSERT_TRUE(l.ok) << name;
        int root = fq_scene_find_name(&l.scene, FX_MENU_ROOT);
        EXPECT_GE(root, 0) << name;
        fq_canvas cv;
        fq_cv_init(&cv);
        // A step of 0 ms, so the first draw shows the opening state and `before` counts its
        // commands.
        fq_scene_update(&l.scene, 0);
        fq_scene_draw(&l.scene, nullptr, &cv);
        // A nonzero status counts as something the draw could not supply, and a zero count would
        // mean a screen that drew nothing at all.
        EXPECT_EQ(cv.visual_status, 0) << name;
        EXPECT_GT(cv.count, 0) << name;
        // Dimmed, the veil shows over the screen.
        int before = cv.count;
        fq_scene_start_script(&l.scene, root, FX_MENU_SCRIPT_DIM);
        // Scene time is in milliseconds; 200 is long enough for the dim script to bring the veil
        // into the draw.
        fq_scene_update(&l.scene, 200);
        // Cleared between draws so the count covers one draw. With the earlier commands still in
        // it, the dimmed check would pass for any screen.
        fq_cv_clear(&cv);
        fq_scene_draw(&l.scene, nullptr, &cv);
        EXPECT_EQ(cv.visual_status, 0) << name;
        EXPECT_GT(cv.count, before) << name;
        fq_scene_start_script(&l.scene, root, FX_MENU_SCRIPT_UNDIM);
        fq_scene_update(&l.scene, 200);
        fq_cv_clear(&cv);
        fq_scene_draw(&l.scene, nullptr, &cv);
        // Equality, not just a lower count: after undimming the veil must add no commands, rather
        // than be drawn fully transparent.
        EXPECT_EQ(cv.count, before) << name;
        fq_cv_free(&cv);
    }
    fq_text_set_face(nullptr);
}

// Checks from both sides that each message comes at its time: absent 1 ms before, present 1 ms
// after. Entry is measured from opening the scene, exit from starting the exit script on the root.
TEST_F(Sample, EndMessagesAtThePackagesTimes) {
    struct {
        const char* name;
        uint32_t entry_msg;
        // The exit time is compared with the timing row where there is one. The entry time is a
        // fallback, replaced below by the time of the row's matching event.
        float entry_ms, exit_ms;
        // Used when gt_find has no row for the package, which is why the rows with timing data
        // leave it at 0.
        uint32_t exit_script;
    } cases[] = {
        {FX_MENU_PAUSE, GT_MSG_ENTRY_DONE_PAUSE, 320, 320, 0},
        {FX_MENU_HUB, GT_MSG_ENTRY_DONE_PAUSE, 320, 320, 0},
        {FX_MENU_OPTIONS, GT_MSG_ENTRY_DONE, 320, 320, 0},
        {FX_MENU_CUSTOMIZE, GT_MSG_ENTRY_DONE, 320, 140, 0},
        {FX_MENU_DIALOG, GT_MSG_ENTRY_DONE, 180, 140, 0},
        {FX_MENU_DIALOG_SMALL, GT_MSG_ENTRY_DONE, 180, 140, 0},
        // No timing row: the default exit script.
        {FX_MENU_CONTROLS, GT_MSG_ENTRY_DONE, 320, 140, fq_hash_upper("FORWARD")},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        live l(assets, c.name);
        ASSERT_TRUE(l.ok);
        const package_timing* row = gt_find(c.name);
        uint32_t exit_script = c.exit_script;
        if (row) {
            // With a row, the script comes from the timing table, so the test starts the same
            // script as the table names and checks that the listed exit time agrees with it.
            exit_script = gt_exit_script_hash(row);
            EXPECT_FLOAT_EQ(c.exit_ms, (float)row->exit_complete_ms);
            for (int i = 0; i < row->entry_event_count; ++i)
                if (row->entry_events[i].kind == 2) {
                    // Entry events of kind 2 must carry the message this package is expected to
                    // send; events of other kinds are passed over.
                    EXPECT_EQ(row->entry_events[i].hash, c.entry_msg);
                }
        }
        float entry_at = c.entry_ms;
        if (row)
            for (int i = 0; i < row->entry_event_count; ++i)
                if (row->entry_events[i].hash == c.entry_msg) entry_at = (float)row->entry_events[i].ms;
        // Lands 1 ms short of the due time; the next step of 2 ms crosses it. With an entry time
        // of 320 the scene stands at 319 and then at 321, so a message that is early or late by
        // more than a millisecond fails.
        fq_scene_update(&l.scene, entry_at - 1);
        EXPECT_FALSE(contains(l.messages(), c.entry_msg));
        fq_scene_update(&l.scene, 2);
        EXPECT_TRUE(contains(l.messages(), c.entry_msg));
        int root = fq_scene_find_name(&l.scene, FX_MENU_ROOT);
        // A result of 1 means the root has this script. It must start before the exit time is
        // counted, because that time runs from here and not from the opening.
        ASSERT_EQ(fq_scene_start_script(&l.scene, root, exit_script), 1);
        // Same bracket as for entry: an exit of 140 ms is checked at 139 and 141 after the start.
        fq_scene_update(&l.scene, c.exit_ms - 1);
        EXPECT_FALSE(contains(l.messages(), GT_MSG_EXIT_DONE));
        fq_scene_update(&l.scene, 2);
        EXPECT_TRUE(contains(l.messages(), GT_MSG_EXIT_DONE));
        // The root must still accept the dim and undim scripts after its exit has run.
        EXPECT_EQ(fq_scene_start_script(&l.scene, root, FX_MENU_SCRIPT_DIM), 1);
        EXPECT_EQ(fq_scene_start_script(&l.scene, root, FX_MENU_SCRIPT_UNDIM), 1);
    }
}

// Compares the parsed pause package with a fixed list, object by object, and then checks the
// fixture options that build deliberately broken variants of the same package.
TEST_F(Sample, PauseScreenIdentities) {
    struct identity {
        // A null name means the object is known by its hash alone, so `hash` is filled in; for
        // named rows it stays 0 and is computed from the name. A parent of 0 means no parent.
        const char* name;
        uint32_t hash, guid, parent, type, resource;
    };
    std::vector<identity> ids = {
        {"ScrollBar_Arrow_2", 0, 0xDE087, 0, 1, 2},   {"ScrollBar_Arrow_1", 0, 0xDE06D, 0, 1, 2},
        {"ScrollBar_Handle", 0, 0xDDF2B, 0, 1, 3},    {"ScrollBar_Backing", 0, 0xDDF2A, 0, 1, 4},
        {"OPTION_MASTER", 0, 0xDB84F, 0, 1, 5},       {nullptr, 0x8D7E0C53u, 0xDDF11, 0, 5, 5},
        {"Header_text", 0, 0xDDF12, 0xDDF11, 2, 1},   {nullptr, 0x371F1C93u, 0xDDF1D, 0xDDF11, 5, 5},
        {nullptr, 0xDE2F4E52u, 0xDDF25, 0xDDF11, 5, 5}, {"ICON_TITLE", 0, 0xDDF29, 0xDDF11, 2, 1},
        {"K9_CarSelect_icon_backing", 0, 0xDE222, 0xDDF11, 1, 8},
        {"K9_Icon_Highlight", 0, 0xDF02E, 0xDDF11, 1, 9},
        {nullptr, 0x0DE769B5u, 0xE2709, 0xDDF11, 5, 5}, {"Border", 0, 0xE4FE3, 0xDDF11, 5, 5},
    };
    // Guids of OPTION_1 to OPTION_10 in that order. The first stands apart and the other nine step
    // by 5, so they are listed rather than computed from the index.
    const uint32_t pool[10] = {0xDB813, 0xE2524, 0xE2529, 0xE252E, 0xE2533,
                               0xE2538, 0xE253D, 0xE2542, 0xE2547, 0xE254C};
    // `ids` keeps pointers into these buffers, so they have to outlive the loop that fills them.
    // The longest, OPTION_10, takes 10 of the 16 bytes with its terminator.
    static char names[10][16];
    for (int i = 0; i < 10; ++i) {
        std::snprintf(names[i], sizeof names[i], "OPTION_%d", i + 1);
        ids.push_back({names[i], 0, pool[i], 0, 1, 0});
    }
    // 14 rows in the list above plus the 10 options.
    ASSERT_EQ(ids.size(), 24u);

    live l(assets, FX_MENU_PAUSE);
    ASSERT_TRUE(l.ok);
    std::set<uint32_t> guids;
    for (const identity& id : ids) {
        uint32_t hash = id.name ? fq_hash_upper(id.name) : id.hash;
        // The field checks run just for objects whose guid matches, so an absent guid would pass
        // them unseen; the counts catch that. Names are counted over the whole package, so a
        // second object with the same name under another guid fails too.
        int with_guid = 0, with_name = 0;
        for (int i = 0; i < (int)l.pkg.object_count; ++i) {
            const fq_object& o = l.pkg.objects[i];
            if (o.guid == id.guid) {
                with_guid++;
                EXPECT_EQ(o.name_hash, hash) << std::hex << id.guid;
                // The parent guid is read just when the object has a parent; otherwise 0 is
                // compared, the list's mark for no parent.
                EXPECT_EQ(o.has_parent ? o.parent_guid : 0u, id.parent) << std::hex << id.guid;
                EXPECT_EQ(o.type, id.type) << std::hex << id.guid;
                EXPECT_EQ(o.resource, (int32_t)id.resource) << std::hex << id.guid;
            }
            if (o.name_hash == hash) with_name++;
        }
        EXPECT_EQ(with_guid, 1) << std::hex << id.guid;
        EXPECT_EQ(with_name, 1) << std::hex << id.guid;
        guids.insert(id.guid);
    }
    // Besides these only the root and its veil.
    EXPECT_EQ((int)l.pkg.object_count, 26);
    EXPECT_GE(l.find("OPTION_MASTER"), 0);

    // The fixture's variants for the binding's failure cases.
    fx_vrn_package bare = fx_menu_pause();
    ASSERT_NE(fx_menu_object(&bare, fq_hash_upper("ScrollBar_Handle")), nullptr);
    // Removal reports 1 when it took the object out and 0 when there was nothing to remove, and
    // leaves 25 of the 26 objects.
    EXPECT_EQ(fx_menu_remove(&bare, fq_hash_upper("ScrollBar_Handle")), 1);
    EXPECT_EQ(fx_menu_object(&bare, fq_hash_upper("ScrollBar_Handle")), nullptr);
    EXPECT_EQ(fx_menu_remove(&bare, fq_hash_upper("ScrollBar_Handle")), 0);
    EXPECT_EQ(bare.objects.size(), 25u);
    fx_menu_options twin;
    // Adds a second object with OPTION_MASTER's guid, counted below by adding up the comparisons
    // as 0 or 1.
    twin.duplicate_master = true;
    fx_vrn_package p = fx_menu_pause(twin);
    int masters = 0;
    for (const fx_vrn_object& o : p.objects) masters += o.guid == 0xDB84F;
    EXPECT_EQ(masters, 2);
}

// Looks up by name or hash the objects the menu binds on each screen. Each block has its own
// `live`, so one package is freed before the next is opened.
TEST_F(Sample, BoundObjectsArePresent) {
    {
        live l(assets, FX_MENU_HUB);
        ASSERT_TRUE(l.ok);
        for (const char* n : {"OPTION_MASTER", "ICON_TITLE", "Header_text", "Back_button", "Select_button",
                              "ScrollBar_Backing", "ScrollBar_Handle", "ScrollBar_Arrow_1", "ScrollBar_Arrow_2"})
            EXPECT_GE(l.find(n), 0) << n;
        for (int i = 1; i <= 5; ++i) EXPECT_GE(l.find(("OPTION_" + std::to_string(i)).c_str()), 0) << i;
    }
    struct {
        // How many numbered rows the package holds: 1 to 8 on the options screen, 1 to 22 on the
        // customize screen.
        const char* name;
        int rows;
    } lists[] = {{FX_MENU_OPTIONS, 8}, {FX_MENU_CUSTOMIZE, 22}};
    for (auto& s : lists) {
        live l(assets, s.name);
        ASSERT_TRUE(l.ok);
        for (const char* n : {"TITLE_MASTER", "DATA_MASTER", "Header_text", "Header_text2", "ScrollBar_Backing",
                              "ScrollBar_Handle", "ScrollBar_Arrow_1", "ScrollBar_Arrow_2",
                              "ScrollBar_Backing_End_1", "ScrollBar_Backing_End_2"})
            EXPECT_GE(l.find(n), 0) << s.name << " " << n;
        // Each row is made of eleven objects that share its number, so the customize screen alone
        // takes 242 lookups. A row lacking one of them fails under that object's name.
        for (int r = 1; r <= s.rows; ++r)
            for (const char* f : {"OPTION_NAME_%d", "OPTION_DATA_%d", "LEFT_ARROW_%d", "RIGHT_ARROW_%d",
                                  "OPTION_BACKING_%d", "SLIDER_BASE_%d", "SLIDER_KNOB_%d", "SLIDER_HANDLE_%d",
                                  "SLIDER_VALUE_%d", "SLIDER_BEG_%d", "SLIDER_END_%d"}) {
                char n[32];
                std::snprintf(n, sizeof n, f, r);
                EXPECT_GE(l.find(n), 0) << s.name << " " << n;
            }
        // The row after the last must be absent: OPTION_NAME_9 on the options screen,
        // OPTION_NAME_23 on the customize screen. This pins the row count from above.
        char past[32];
        std::snprintf(past, sizeof past, "OPTION_NAME_%d", s.rows + 1);
        EXPECT_EQ(l.find(past), -1);
    }
    {
        live l(assets, FX_MENU_CONTROLS);
        ASSERT_TRUE(l.ok);
        for (const char* n : {"TITLE_MASTER", "DATA_MASTER", "DATA_MASTER2", "Header_text", "Instructions_Label",
                              "ScrollBar_Backing", "ScrollBar_Handle", "ScrollBar_Arrow_1", "ScrollBar_Arrow_2"})
            EXPECT_GE(l.find(n), 0) << n;
        // Known by hash alone, so they go straight to the scene lookup instead of through `find`,
        // which would hash them again.
        for (uint32_t h : {0x4E11CF90u, 0xD1CDA594u, 0x9345E4A7u, 0x666593C4u, 0x59ABA1E8u, 0x3FBB7A4Eu})
            EXPECT_GE(fq_scene_find_name(&l.scene, h), 0) << std::hex << h;
        // One row more than the package holds: rows 1 to 20 must be found and row 21 must not. The
        // backing is spelled OPTIONS_BACKING here but OPTION_BACKING on the list screens.
        for (int r = 1; r <= 21; ++r)
            for (const char* f : {"OPTION_NAME_%d", "OPTION_DATA_%d", "OPTION_DATA_2_%d", "OPTIONS_BACKING_%d"}) {
                char n[32];
                std::snprintf(n, sizeof n, f, r);
                EXPECT_EQ(l.find(n) >= 0, r <= 20) << n;
            }
        fx_menu_options seventeen;
        // The row count can be set for the fixture. Names are searched up to 20, the default
        // count, so 17 hits show that the last three rows were left out.
        seventeen.controls_rows = 17;
        int names = 0;
        for (const fx_vrn_object& o : fx_menu_controls(seventeen).objects)
            for (int r = 1; r <= 20; ++r)
                names += o.name_hash == fq_hash_upper(("OPTION_NAME_" + std::to_string(r)).c_str());
        EXPECT_EQ(names, 17);
    }
    for (const char* name : {FX_MENU_DIALOG, FX_MENU_DIALOG_SMALL}) {
        live l(assets, name);
        ASSERT_TRUE(l.ok);
        for (const char* n : {"message_blurb", "button1", "Button2", "button3"}) EXPECT_GE(l.find(n), 0) << n;
        for (uint32_t h : {0xDA473D2Fu, 0xDA473D30u, 0xDA473D31u})
            EXPECT_GE(fq_scene_find_name(&l.scene, h), 0) << std::hex << h;
        // The dialog's buttons sit where the model hits them.
        dialog_spec s;
        // The dialog type decides the package, so a type is chosen for each: quit for the large
        // dialog, the graphics reset for the small one.
        gd_spec(&s, strcmp(name, FX_MENU_DIALOG) == 0 ? GD_QUIT : GD_RESET_GRAPHICS, nullptr);
        EXPECT_STREQ(s.package, name);
        for (int b = 0; b < 2; ++b) {
            gd_rect r = gd_button_extent(s.type, b);
            // The node's position is the centre of the button, while the model holds edges. A
            // button from 10 to 290 would have to sit at 150. If the two differ, clicks land
            // beside the drawn button.
            const fq_node& n = l.scene.nodes[l.find(b ? "Button2" : "button1")];
            EXPECT_FLOAT_EQ(n.tx, (r.x0 + r.x1) / 2) << name;
            EXPECT_FLOAT_EQ(n.ty, (r.y0 + r.y1) / 2) << name;
        }
    }
}

// Gathers the keys by running the menu models through their states rather than from one fixed
// list, then looks each up once in the string table. A set is used because the same key turns up
// in many states.
TEST_F(Sample, TextsOfEveryKeyTheMenusUse) {
    ASSERT_TRUE(assets->strings_loaded);
    std::set<uint32_t> keys = {0x6C839FBEu, 0x933DD695u, 0x8202C364u};
    // The pause entries of every context shape.
    for (int mode : {1, 2, 4, 8, 512})
        for (int race : {0, 1}) {
            pause_context c;
            pe_context_default(&c);
            c.mode = mode;
            c.race_kind = race;
            c.world_map = c.garage = 1;
            pause_entry e[PE_MAX_ENTRIES];
            // Only the first `n` entries of the array were filled by the build.
            int n = pe_build(&c, e);
            for (int i = 0; i < n; ++i) keys.insert(e[i].caption_key);
        }
    // The dialogs of every type and context.
    for (int type = 0; type <= 7; ++type)
        for (int mode : {1, 4, 8, 512})
            for (int bits = 0; bits < 8; ++bits) {
                // The three low bits are three flags: bits = 5 gives 1, 0, 1. With 8 types and 4
                // modes that makes 256 dialogs.
                gd_context ctx{mode, bits & 1, (bits >> 1) & 1, (bits >> 2) & 1};
                dialog_spec s;
                gd_spec(&s, type, &ctx);
                keys.insert({s.message_key, s.button1_key, s.button2_key});
            }
    // Every options row, value text, header and hub entry.
    gfx_settings g;
    gfx_caps caps;
    st_gfx_defaults(&g);
    st_gfx_caps_full(&caps, 4);
    // Zeroed memory is the state the model starts from, and plain free releases it.
    options_menu* m = (options_menu*)calloc(1, sizeof(options_menu));
    for (int screen : {OM_DISPLAY, OM_CUSTOMIZE}) {
        om_open(m, nullptr, &g, &caps, nullptr);
        if (screen == OM_CUSTOMIZE) {
            // Customize is reached through Display's third row. The focus is set directly, then
            // accepted; om_update takes seconds, so 1.0 is well past Display's exit of 320 ms.
            m->list.focus = 2;
            om_input(m, OM_ACCEPT);
            om_update(m, 1.0f);
        }
        ASSERT_EQ(om_screen(m), screen);
        for (int i = 0; i < om_row_count(m); ++i) {
            keys.insert(om_row(m, i)->caption_key);
            for (int v : {0, 1}) {
                // The menu reads its values through the pointer to `g`, so writing 0 and then 1
                // here yields both texts of a row. Action rows have index -1 and no value to set.
                if (om_row(m, i)->value_index >= 0) g.v[om_row(m, i)->value_index] = v;
                uint32_t k = 0;
                om_row_value_text(m, i, &k);
                if (k) keys.insert(k);
            }
        }
    }
    free(m);
    for (int screen = 1; screen <= 5; ++screen)
        for (int line = 0; line < 2; ++line) {
            uint32_t k = 0;
            om_header(1, screen, line, &k);
            if (k) keys.insert(k);
        }
    // This table stops at four entries. The fifth hub entry, Controls, has the key 0x04DC6DB5,
    // which opens the list below.
    for (int i = 0; i < 4; ++i) keys.insert(om_hub_entry(i)->caption_key);
    // The Controls screen's texts.
    for (uint32_t k : {0x04DC6DB5u, 0x5CF08EB7u, 0xF91FBA4Du, 0x14D4BD3Bu, 0x1B15F53Cu, 0x37E740E0u, 0x8BAB66EFu,
                       0x23CF49AAu, 0xFED0D3DFu, 0x2BBCCA6Bu, 0x00000639u, 0x541389E5u, 0x153E7337u, 0xBD7BA1AAu,
                       0x409607E2u, 0x82EBCC98u, 0x3EB318CEu, 0xB7D33921u, 0xB3D1EA35u, 0xDF5AEF26u, 0x419CA63Au,
                       0x35B9F571u, 0x4A1341B3u, 0x1E7E3391u, 0x58BAEBBAu, 0x735B2E6Cu, 0x6FC04E6Fu, 0xA081F0CCu,
                       0x64730AACu, 0x6F99F62Au})
        keys.insert(k);
    // A key of 0 means there is no text, as for a dialog without a second button, so it must not
    // be looked up.
    keys.erase(0u);
    for (uint32_t k : keys) EXPECT_NE(fq_strtab_get(&assets->strings, k), nullptr) << std::hex << k;
}

TEST_F(Sample, TexturesTheMenusLookUp) {
    // The search gives a negative index for an unknown key, and the pixels are asked for just when
    // it succeeded, so a texture passes if it is listed and also decodes.
    auto decodes = [&](uint32_t key) {
        int i = fq_texlib_find(&assets->textures, key);
        return i >= 0 && fq_texlib_pixels(&assets->textures, i) != nullptr;
    };
    // Entry icons by name, hub icons by key.
    for (int mode : {1, 2}) {
        for (int race : {0, 1}) {
            pause_context c;
            pe_context_default(&c);
            c.mode = mode;
            c.race_kind = race;
            c.world_map = c.garage = 1;
            pause_entry e[PE_MAX_ENTRIES];
            int n = pe_build(&c, e);
            for (int i = 0; i < n; ++i) EXPECT_TRUE(decodes(e[i].icon_hash)) << e[i].icon;
        }
    }
    options_menu* m = (options_menu*)calloc(1, sizeof(options_menu));
    // Set by hand instead of opening the hub, so the fifth entry can be read without attaching any
    // controls; om_hub_entry_of gives null at or past the count.
    m->hub_count = 5;
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(decodes(om_hub_entry_of(m, i)->icon_hash)) << i;
    free(m);
    for (const char* n : {"K9_Menu_Box", "K9_Menu_Text_Corner", "K9_Menu_Arrow", "K9_Scroller_Corner",
                          "K9_Scroller_Tab", "K9_Menu_Box_White", "K9_Menu_RoundedCorner", "K9_Menu_Corner_white",
                          "K9_Menu_Arrow_White"})
        EXPECT_TRUE(decodes(fq_hash_upper(n))) << n;
    EXPECT_TRUE(decodes(FX_MENU_ROW_ARROW_KEY));
    // The small dialog must also be found under the literal file name that om_dialog_package_name
    // returns.
    EXPECT_TRUE(fq_assets_package(assets, "GenericDialog_SMALL.vrn") != nullptr);
}

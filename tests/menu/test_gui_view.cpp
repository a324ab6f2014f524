// Menu screens bound to small packages of the game's format: loading and its
// error texts, the entry and exit messages, the exit and dim scripts, drawing
// that leaves the canvas as it was when art is missing, the confirmation
// dialog binding, and the Controls screen binding with its error order,
// row count, parking and scripts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fx_chunk.h"
#include "fx_gui_screens.h"
#include "menu/gui_dialog.h"
#include "menu/gui_view.h"
#include "menu/gui_view_controls.h"
#include "settings/controls_menu.h"
#include "settings/controls_sdl.h"
#include "ui/fqui_assets.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_ui.h"
#include "ui/fqui_util.h"

namespace {

// Builds small packages in memory, binds screens, dialogs and the Controls table to them, and
// compares the scene's nodes, texts and script ids with expected values. A package takes one of
// two paths: Folder writes it to disk and opens it as a resource set for the load and open calls,
// or Parsed parses it for the attach calls, which borrow it. In the dialog and Controls tests
// input changes the model first, and a sync call then carries the change to the nodes, so nodes
// are read after a sync.
uint32_t H(const char* s) { return fq_hash_upper(s); }

// A parsed package that the screen attaches to.
struct Parsed {
    // Zeroed so that the destructor frees a defined record even when parsing fails.
    fq_package pkg{};
    bool ok = false;
    explicit Parsed(const fx_vrn_package& p) {
        // The encoded bytes live until the constructor returns, while pkg is used for the whole
        // test, so the parser must not leave pointers into its input.
        fx_bytes b = fx_vrn_root(p);
        char err[160];
        ok = fq_vrn_parse(b.data(), b.size(), &pkg, err, sizeof err) == 1;
        // Fatal gtest assertions return from the function and cannot be used in a constructor, so
        // a failure is recorded here and the test runs on.
        EXPECT_TRUE(ok) << err;
    }
    ~Parsed() { fq_vrn_free(&pkg); }
};

// A front-end folder on disk opened as the in-game resource set.
struct Folder {
    std::string dir;
    fq_assets assets{};
    bool ok = false;
    explicit Folder(const fx_gs_folder& f) {
        dir = fx_temp_dir("gui_view");
        EXPECT_TRUE(fx_gs_write_folder(dir, f));
        char err[256];
        ok = fq_assets_open_ingame(&assets, dir.c_str(), nullptr, err, sizeof err) == 1;
        EXPECT_TRUE(ok) << err;
    }
    ~Folder() {
        // The set is closed before its directory goes, so no file is removed while the set may
        // still have it open.
        fq_assets_close(&assets);
        fx_remove_tree(dir);
    }
};

// Object 0 has to stay the root, because ExitScriptOfAPackageWithoutTimingRow replaces
// p.objects[0]. Both kinds of parent are covered: OPTION_MASTER hangs from the root's id 0x100,
// while the plate and the title have parent -1.
fx_vrn_package screen_package(const char* name) {
    fx_vrn_package p = fx_gs_package(name);
    p.objects.push_back(fx_gs_root(0x100, 0x35F8620Bu, 200, "Forward"));
    // Carries a texture resource, so a screen attached without a resource set cannot draw it;
    // MissingArtLeavesTheCanvasAsItWas depends on that.
    fx_vrn_object plate = fx_gs_named(1, 0x101, "Plate", -1, FX_GS_RES_TEX);
    plate.flags = 0x10000000u;
    p.objects.push_back(plate);
    fx_vrn_object master = fx_gs_named(1, 0x102, "OPTION_MASTER", 0x100, FX_GS_RES_TEX);
    master.position[0] = 12, master.position[1] = -20;
    master.size[0] = 118, master.size[1] = 59;
    p.objects.push_back(master);
    fx_vrn_object title = fx_gs_named(1, 0x103, "TITLE_MASTER", -1, FX_GS_RES_FLAT);
    title.position[0] = -150, title.position[1] = -120;
    title.size[0] = 240, title.size[1] = 36;
    p.objects.push_back(title);
    return p;
}

TEST(GuiViewLoad, ErrorTextsName) {
    fx_gs_folder f;
    f.packages = {screen_package("UI_pause.vrn")};
    Folder folder(f);
    ASSERT_TRUE(folder.ok);
    gv_screen s;
    // The folder does hold this package, yet the null set is what gets reported: it is checked
    // before any lookup.
    EXPECT_EQ(gv_screen_load(&s, nullptr, "UI_pause.vrn"), 0);
    EXPECT_STREQ(s.error, "UI_pause.vrn: no resources");
    // The same record is loaded again straight after a failure, with no free in between, so a
    // failed load must leave it reusable.
    EXPECT_EQ(gv_screen_load(&s, &folder.assets, "UI_Missing.vrn"), 0);
    EXPECT_STREQ(s.error, "UI_Missing.vrn: package not found in the loaded resources");
    EXPECT_FALSE(s.scene_present);
    EXPECT_FALSE(s.owns_package);
    gv_screen_free(&s);
}

TEST(GuiViewLoad, UnreadablePackageLeavesNothing) {
    // An entry whose bytes do not parse, registered by hand.
    uint8_t junk[32];
    memset(junk, 0x5A, sizeof junk);
    fq_package_entry e{};
    // Hash and name both match the requested package. The lookup therefore succeeds and the
    // failure comes from the parse, with a text of its own instead of "package not found".
    e.hash = H("UI_Broken.vrn");
    e.name = (char*)"UI_Broken.vrn";
    e.bytes = junk;
    e.len = sizeof junk;
    // The set points at locals and a string literal, none of it heap memory, so it is not handed
    // to fq_assets_close.
    fq_assets a{};
    a.packages = &e;
    a.package_count = 1;
    gv_screen s;
    EXPECT_EQ(gv_screen_load(&s, &a, "UI_Broken.vrn"), 0);
    // The first 35 characters reach the opening bracket: 13 for the file name, 2 for the colon and
    // space, 20 for the rest. The parser's own reason after it is left open.
    EXPECT_EQ(strncmp(s.error, "UI_Broken.vrn: package unreadable (", 35), 0) << s.error;
    EXPECT_FALSE(s.scene_present);
    EXPECT_FALSE(s.owns_package);
}

TEST(GuiViewScreen, RootAnchorsMessagesAndScripts) {
    fx_gs_folder f;
    f.packages = {screen_package("UI_pause.vrn")};
    Folder folder(f);
    ASSERT_TRUE(folder.ok);
    gv_screen s;
    ASSERT_EQ(gv_screen_load(&s, &folder.assets, "UI_pause.vrn"), 1) << s.error;
    EXPECT_TRUE(s.owns_package);
    EXPECT_EQ(s.root, fq_scene_find_name(&s.scene, 0x47FF4E7Cu));
    // The equality above would also hold if neither search found a node, and the root is used as a
    // node index from here on.
    ASSERT_GE(s.root, 0);
    // The anchor of a child object is its world translation, that of a root
    // object its authored position.
    const screen_anchor& m = s.anchors[GV_ANCHOR_OPTION];
    EXPECT_TRUE(m.found);
    EXPECT_FLOAT_EQ(m.x, s.scene.nodes[gv_find(&s, "OPTION_MASTER")].tx);
    EXPECT_FLOAT_EQ(m.width, 118);
    const screen_anchor& t = s.anchors[GV_ANCHOR_TITLE];
    EXPECT_TRUE(t.found);
    EXPECT_FLOAT_EQ(t.x, -150);
    EXPECT_FLOAT_EQ(t.y, -120);
    EXPECT_FLOAT_EQ(t.height, 36);
    // The package has no object for this anchor. A missing anchor is marked as not found and does
    // not make the load fail.
    EXPECT_FALSE(s.anchors[GV_ANCHOR_DATA].found);

    EXPECT_FALSE(s.ready);
    // The steps add up to 100 and then 250, below and above the 200 given to the root in
    // screen_package, so ready has to change between them.
    gv_screen_update(&s, 100);
    EXPECT_FALSE(s.ready);
    gv_screen_update(&s, 150);
    EXPECT_TRUE(s.ready);
    EXPECT_FLOAT_EQ(s.elapsed_ms, 250);
    gv_screen_update(&s, -40);  // a negative step adds nothing
    EXPECT_FLOAT_EQ(s.elapsed_ms, 250);

    // The first exit starts the root's exit script. The undim script is then put in its place by
    // hand, so that a second exit that wrongly restarted "Forward" would show in the script id.
    gv_screen_exit(&s);
    EXPECT_EQ(fq_scene_script_id(&s.scene, s.root), H("Forward"));
    fq_scene_start_script(&s.scene, s.root, GV_SCRIPT_UNDIM);
    gv_screen_exit(&s);  // once per screen
    EXPECT_EQ(fq_scene_script_id(&s.scene, s.root), GV_SCRIPT_UNDIM);
    gv_screen_dim(&s, 1);
    EXPECT_EQ(fq_scene_script_id(&s.scene, s.root), GV_SCRIPT_DIM);
    // Asking for the exit is not enough to set exit_done; the flag appears once an update has run
    // with the exit script on the root.
    EXPECT_FALSE(s.exit_done);
    gv_screen_exit(&s);
    // The dim script has replaced the exit script and a repeated exit does not start it again, so
    // the test puts it back by hand for the update to finish.
    fq_scene_start_script(&s.scene, s.root, H("Forward"));
    gv_screen_update(&s, 150);
    EXPECT_TRUE(s.exit_done);
    gv_screen_free(&s);
    // The free resets the record as well as releasing it, which is what makes the second free
    // below harmless.
    EXPECT_EQ(s.root, -1);
    EXPECT_FALSE(s.scene_present);
    gv_screen_free(&s);  // a cleared record again
}

TEST(GuiViewScreen, ExitScriptOfAPackageWithoutTimingRow) {
    fx_vrn_package p = screen_package("UI_Options_PC_Controller.vrn");
    p.objects[0] = fx_gs_root(0x100, 0x35F8620Bu, 200, "FORWARD");
    Parsed parsed(p);
    gv_screen s;
    ASSERT_EQ(gv_screen_attach(&s, &parsed.pkg, nullptr, "UI_Options_PC_Controller.vrn"), 1);
    // An attached package stays with the fixture. If the screen took it over, gv_screen_free and
    // the destructor of Parsed would both free it.
    EXPECT_FALSE(s.owns_package);
    gv_screen_exit(&s);
    EXPECT_EQ(fq_scene_script_id(&s.scene, s.root), H("FORWARD"));
    gv_screen_free(&s);
}

TEST(GuiViewScreen, AmbiguousRootIsNone) {
    fx_vrn_package p = screen_package("UI_pause.vrn");
    // Adds a second object under the root's name hash. With two candidates the screen takes
    // neither, but the attach still succeeds.
    fx_gs_duplicate(&p, 0x47FF4E7Cu, 0x200);
    Parsed parsed(p);
    gv_screen s;
    ASSERT_EQ(gv_screen_attach(&s, &parsed.pkg, nullptr, "UI_pause.vrn"), 1);
    EXPECT_EQ(s.root, -1);
    // With root at -1 both calls must return without indexing the node array; getting through them
    // is the whole check.
    gv_screen_exit(&s);
    gv_screen_dim(&s, 1);
    gv_screen_free(&s);
}

TEST(GuiViewDraw, MissingArtLeavesTheCanvasAsItWas) {
    fx_vrn_package p = screen_package("UI_pause.vrn");
    Parsed parsed(p);
    gv_screen s;
    // Without resources no texture resolves: the plate's art is missing.
    ASSERT_EQ(gv_screen_attach(&s, &parsed.pkg, nullptr, "UI_pause.vrn"), 1);
    fq_canvas cv;
    fq_cv_init(&cv);
    // One rectangle is drawn beforehand so the count starts above zero. The test then catches
    // leftovers of the failed draw as well as a canvas that was emptied altogether.
    fq_cv_flat_rect(&cv, {0, 0, 4, 4}, 0xFFFFFFFFu);
    int before = cv.count;
    fq_ctx ctx;
    fq_ctx_init(&ctx);
    EXPECT_EQ(gv_screen_draw(&s, &ctx, &cv), 0);
    EXPECT_EQ(cv.count, before);
    EXPECT_EQ(cv.visual_status, 0);
    EXPECT_STREQ(s.error, "UI_pause.vrn: authored resources could not be drawn");
    EXPECT_FALSE(s.drawable);
    // The failure has to be repeatable: a second attempt on a screen already marked as not
    // drawable also adds nothing.
    EXPECT_EQ(gv_screen_draw(&s, &ctx, &cv), 0);
    EXPECT_EQ(cv.count, before);
    gv_screen_free(&s);
    fq_cv_free(&cv);
}

TEST(GuiViewDraw, CompleteArtDrawsAndKeepsStatus) {
    fx_gs_folder f;
    f.packages = {screen_package("UI_pause.vrn")};
    Folder folder(f);
    ASSERT_TRUE(folder.ok);
    gv_screen s;
    ASSERT_EQ(gv_screen_load(&s, &folder.assets, "UI_pause.vrn"), 1) << s.error;
    // No update has run yet, so this answer cannot depend on the entry time that the ready field
    // waits for.
    EXPECT_EQ(gv_screen_ready(&s), 1);
    fq_canvas cv;
    fq_cv_init(&cv);
    cv.visual_status = 1;  // an earlier piece was missing: kept as it was
    fq_ctx ctx;
    fq_ctx_init(&ctx);
    EXPECT_EQ(gv_screen_draw(&s, &ctx, &cv), 1);
    EXPECT_GT(cv.count, 0);
    EXPECT_EQ(cv.visual_status, 1);
    gv_screen_free(&s);
    fq_cv_free(&cv);
}

TEST(GuiViewLookups, TexturesAndTexts) {
    fx_gs_folder f;
    f.packages = {screen_package("UI_pause.vrn")};
    f.textures = {fx_gs_texture("INGAME_ICON_OPTIONS")};
    f.strings = {{"PAUSE_TITLE", "PAUSED"}};
    Folder folder(f);
    ASSERT_TRUE(folder.ok);
    // A texture that is found has a positive number, and 0 stands for none. A null resource set
    // gives 0 too, so callers need one test for both.
    EXPECT_GT(gv_texture(&folder.assets, H("INGAME_ICON_OPTIONS")), 0);
    EXPECT_EQ(gv_texture(&folder.assets, H("INGAME_ICON_NONE")), 0);
    EXPECT_EQ(gv_texture(nullptr, H("INGAME_ICON_OPTIONS")), 0);
    // The string table wins over the text passed in, which is used when the key or the whole set
    // is missing.
    EXPECT_STREQ(gv_text(&folder.assets, H("PAUSE_TITLE"), "Pause"), "PAUSED");
    EXPECT_STREQ(gv_text(&folder.assets, H("NO_SUCH_KEY"), "Pause"), "Pause");
    EXPECT_STREQ(gv_text(nullptr, H("PAUSE_TITLE"), "Pause"), "Pause");
    // There is no fallback argument here, so a missing key comes back as null and the caller must
    // check for it.
    EXPECT_EQ(gv_text_only(&folder.assets, H("NO_SUCH_KEY")), nullptr);
}

// --- dialogs ------------------------------------------------------------------

fx_vrn_package dialog_package(const char* name, bool third) {
    fx_vrn_package p = fx_gs_package(name);
    p.objects.push_back(fx_gs_root(0x100, 0x35F8620Bu, 180, "FORWARD"));
    // The flag decides whether a third button and its label exist; without them the binding
    // reports -1 for both.
    fx_gs_add_dialog(&p, third, 0x200);
    return p;
}

// Gives null for an absent node (-1) and also for one that still shows its authored text.
// EXPECT_STREQ accepts null, so a failed binding ends in a test failure and not in a read at index
// -1.
const char* node_text(const gv_dialog_screen& d, int node) {
    return node >= 0 ? d.screen.scene.nodes[node].text_override : nullptr;
}

TEST(GuiViewDialog, BindsTextsFocusAndExit) {
    fx_gs_folder f;
    f.packages = {dialog_package("UI_InGameDialog.vrn", true)};
    f.strings = {{"OK", "YES PLEASE"}};
    Folder folder(f);
    ASSERT_TRUE(folder.ok);
    gd_dialog model{};
    dialog_spec spec;
    gd_spec(&spec, GD_QUIT, nullptr);
    gd_open(&model, &spec);
    gv_dialog_screen d;
    ASSERT_EQ(gv_dialog_open(&d, &folder.assets, &model), 1) << d.screen.error;
    EXPECT_TRUE(d.dialog_bound);
    // The folder's strings define "OK" alone, so the message and the second label fall back to the
    // texts of the spec.
    EXPECT_STREQ(node_text(d, d.message), spec.message);
    EXPECT_STREQ(node_text(d, d.label1), "YES PLEASE");  // key 0x639 is "OK"
    EXPECT_STREQ(node_text(d, d.label2), spec.button2_text);
    // The package has three buttons but this spec uses two. The spare button and its label stay
    // bound and are hidden.
    EXPECT_TRUE(d.screen.scene.nodes[d.button3].hidden);
    EXPECT_TRUE(d.screen.scene.nodes[d.label3].hidden);
    EXPECT_EQ(d.screen.scene.focus, d.button2);  // the second button opens focused

    // Input 3 moves the model's focus from the second button to the first. The scene's focus
    // follows in the sync, not in the input call.
    gd_input(&model, 3);
    gv_dialog_sync(&d, &model, 16);
    EXPECT_EQ(d.screen.scene.focus, d.button1);
    gd_input(&model, 5);
    // The model is checked before the sync, so that a fault in the input handling is not mistaken
    // for one in the binding.
    ASSERT_TRUE(model.closing);
    gv_dialog_sync(&d, &model, 16);
    EXPECT_TRUE(d.exit_started);
    EXPECT_EQ(fq_scene_script_id(&d.screen.scene, d.screen.root), H("FORWARD"));
    gv_dialog_close(&d);
    EXPECT_FALSE(d.dialog_bound);
    EXPECT_FALSE(d.screen.scene_present);
}

TEST(GuiViewDialog, BindingFailures) {
    struct Case {
        const char* what;
        void (*edit)(fx_vrn_package*);
        bool binds;
    } cases[] = {
        {"no third button", [](fx_vrn_package*) {}, true},
        {"two message objects", [](fx_vrn_package* p) { fx_gs_duplicate(p, H("message_blurb"), 0x900); }, false},
        {"no second label", [](fx_vrn_package* p) { fx_gs_remove(p, 0xDA473D30u); }, false},
        {"no first button", [](fx_vrn_package* p) { fx_gs_remove(p, H("button1")); }, false},
        {"an optional button twice",
         [](fx_vrn_package* p) {
             // The package was built without a third button, so one of these would be acceptable.
             // An optional object may be absent, but two of the same name are as ambiguous as a
             // doubled required one.
             p->objects.push_back(fx_gs_named(1, 0x300, "button3", -1, FX_GS_RES_TEX));
             p->objects.push_back(fx_gs_named(1, 0x301, "button3", -1, FX_GS_RES_TEX));
         },
         false},
    };
    for (const Case& c : cases) {
        fx_vrn_package p = dialog_package("GenericDialog_SMALL.vrn", false);
        // The edit must come before Parsed, which encodes the package; a later change to p would
        // not reach the scene.
        c.edit(&p);
        Parsed parsed(p);
        gd_dialog model{};
        dialog_spec spec;
        gd_spec(&spec, GD_RESET_GRAPHICS, nullptr);
        gd_open(&model, &spec);
        gv_dialog_screen d;
        EXPECT_EQ(gv_dialog_attach(&d, &parsed.pkg, nullptr, &model), c.binds ? 1 : 0) << c.what;
        if (c.binds) {
            EXPECT_EQ(d.button3, -1) << c.what;
            EXPECT_EQ(d.label3, -1) << c.what;
            // Attached without resources, so no string table can replace the text of the spec.
            EXPECT_STREQ(node_text(d, d.label1), "Yes") << c.what;
        } else {
            EXPECT_STREQ(d.screen.error, "GenericDialog_SMALL.vrn: authored dialog binding unavailable (message, "
                                         "buttons or labels missing)")
                << c.what;
            // A failed binding also gives up the scene it had built, and the close below must
            // accept such a record.
            EXPECT_FALSE(d.screen.scene_present) << c.what;
        }
        gv_dialog_close(&d);
    }
}

TEST(GuiViewDialog, MissingPackage) {
    fx_gs_folder f;
    f.packages = {screen_package("UI_pause.vrn")};
    Folder folder(f);
    gd_dialog model{};
    dialog_spec spec;
    // The caller names no package: for GD_QUIT the open call itself looks for UI_InGameDialog.vrn,
    // which this folder lacks.
    gd_spec(&spec, GD_QUIT, nullptr);
    gd_open(&model, &spec);
    gv_dialog_screen d;
    EXPECT_EQ(gv_dialog_open(&d, &folder.assets, &model), 0);
    EXPECT_STREQ(d.screen.error, "UI_InGameDialog.vrn: package not found in the loaded resources");
}

// --- the Controls screen ------------------------------------------------------------

struct Model {
    // Heap memory released in the destructor. Copying a Model would free it twice, so the tests
    // hold it as a local.
    controls_state* cx = (controls_state*)calloc(1, sizeof(controls_state));
    controls_model m{};
    Model() {
        // The bindings get their defaults before cm_open, so the model opens on a filled state.
        cb_bindings_defaults(cx);
        cm_open(&m, cx, nullptr);
    }
    ~Model() {
        // The model was opened on cx, so it is closed while cx still exists.
        cm_close(&m);
        free(cx);
    }
};

fx_vrn_package controls_package(int rows) {
    fx_vrn_package p = fx_gs_package("UI_Options_PC_Controller.vrn");
    p.objects.push_back(fx_gs_root(0x100, 0x35F8620Bu, 100, "FORWARD"));
    fx_gs_add_controls(&p, rows, 0x1000);
    return p;
}

// Returns the binding's error text, or an empty string when it binds. "no scene" marks an attach
// failure, which no expected binding text can match.
std::string bind_error(const fx_vrn_package& p) {
    Parsed parsed(p);
    gv_screen s;
    if (!gv_screen_attach(&s, &parsed.pkg, nullptr, "UI_Options_PC_Controller.vrn")) return "no scene";
    Model model;
    controls_binding b;
    int ok = gv_controls_bind(&b, &s, &model.m);
    // The text is copied out before gv_screen_free resets the record that holds it.
    std::string e = ok ? "" : s.error;
    gv_screen_free(&s);
    return e;
}

TEST(GuiViewControls, ErrorsInOrder) {
    // Several edits break two things at once, and the expected text names the one checked first.
    // Removing both TITLE_MASTER and Header_text, for example, must report TITLE_MASTER.
    struct Case {
        const char* problem;
        void (*edit)(fx_vrn_package*);
    } cases[] = {
        {"an ambiguous object name",
         [](fx_vrn_package* p) {
             // TITLE_MASTER is removed as well, which shows that doubled names are looked for
             // before missing objects.
             fx_gs_duplicate(p, H("OPTION_DATA_3"), 0x9000);
             fx_gs_remove(p, H("TITLE_MASTER"));
         }},
        {"TITLE_MASTER", [](fx_vrn_package* p) { fx_gs_remove(p, H("TITLE_MASTER")), fx_gs_remove(p, H("Header_text")); }},
        {"DATA_MASTER", [](fx_vrn_package* p) { fx_gs_remove(p, H("DATA_MASTER")), fx_gs_remove(p, 0x4E11CF90u); }},
        {"DATA_MASTER2", [](fx_vrn_package* p) { fx_gs_remove(p, H("DATA_MASTER2")); }},
        {"Header_text", [](fx_vrn_package* p) { fx_gs_remove(p, 0x42ADB44Cu), fx_gs_remove(p, 0xD1CDA594u); }},
        {"selector title", [](fx_vrn_package* p) { fx_gs_remove(p, 0x4E11CF90u); }},
        {"selector arrows", [](fx_vrn_package* p) { fx_gs_remove(p, 0x9345E4A7u), fx_gs_remove(p, 0x666593C4u); }},
        {"column headers", [](fx_vrn_package* p) { fx_gs_remove(p, 0x59ABA1E8u); }},
        {"Instructions_Label", [](fx_vrn_package* p) { fx_gs_remove(p, H("Instructions_Label")); }},
        {"scrollbar", [](fx_vrn_package* p) { fx_gs_remove(p, 0x3FBB7A4Eu), fx_gs_remove(p, H("OPTION_NAME_5")); }},
        {"row slots", [](fx_vrn_package* p) { fx_gs_remove(p, H("OPTION_DATA_2_18")); }},
        {"row pitch", [](fx_vrn_package* p) {
             // All objects are present here; a title height of 0 alone leaves no usable row pitch.
             for (fx_vrn_object& o : p->objects)
                 if (o.name_hash == H("TITLE_MASTER")) o.size[1] = 0;
         }},
    };
    for (const Case& c : cases) {
        // Twenty rows are two more than the minimum of 18. Removing OPTION_DATA_2_18 still fails
        // the binding, so the complete rows 19 and 20 do not make up for a gap at 18.
        fx_vrn_package p = controls_package(20);
        c.edit(&p);
        EXPECT_EQ(bind_error(p), std::string("UI_Options_PC_Controller.vrn: authored Controls binding unavailable (") +
                                     c.problem + ")")
            << c.problem;
    }
}

TEST(GuiViewControls, RowCount) {
    // 17 and 18 lie on either side of the smallest accepted row count. Rows beyond it are bound
    // too, as the count of 20 below shows.
    EXPECT_NE(bind_error(controls_package(17)).find("(row slots)"), std::string::npos);
    EXPECT_EQ(bind_error(controls_package(18)), "");
    fx_vrn_package p = controls_package(20);
    Parsed parsed(p);
    gv_screen s;
    ASSERT_EQ(gv_screen_attach(&s, &parsed.pkg, nullptr, "UI_Options_PC_Controller.vrn"), 1);
    Model model;
    controls_binding b;
    ASSERT_EQ(gv_controls_bind(&b, &s, &model.m), 1) << s.error;
    EXPECT_EQ(b.row_count, 20);
    // These values come from the positions and sizes that fx_gs_add_controls gives its objects, so
    // a change to that layout has to be matched here.
    EXPECT_FLOAT_EQ(b.label_left, -250);
    EXPECT_FLOAT_EQ(b.table_top, -115);
    EXPECT_FLOAT_EQ(b.pitch, 30);
    EXPECT_FLOAT_EQ(b.cell_left[0], 10);
    EXPECT_FLOAT_EQ(b.cell_left[1], 130);
    // The master has served as the source of the layout and must not be drawn over the rows.
    EXPECT_TRUE(s.scene.nodes[gv_find(&s, "TITLE_MASTER")].hidden);
    gv_screen_free(&s);
}

TEST(GuiViewControls, SyncShowsParksAndHighlights) {
    fx_vrn_package p = controls_package(20);
    Parsed parsed(p);
    gv_screen s;
    ASSERT_EQ(gv_screen_attach(&s, &parsed.pkg, nullptr, "UI_Options_PC_Controller.vrn"), 1);
    Model model;
    controls_binding b;
    ASSERT_EQ(gv_controls_bind(&b, &s, &model.m), 1) << s.error;
    const controls_model& m = model.m;
    // Row 7 has to exist in the model. Its parking further down is then due to the visible window
    // and not to the end of the model's rows.
    ASSERT_GT(cm_row_count(&m), 7);
    gv_screen_update(&s, 200);  // the entry message: ready
    gv_controls_sync(&b, &m, 16);
    // The pointer is kept across all later syncs, so it relies on them not moving the node array.
    fq_node* nodes = s.scene.nodes;
    // Keyboard only: the selector arrows stay hidden.
    EXPECT_TRUE(nodes[b.arrow1].hidden);
    EXPECT_TRUE(nodes[b.arrow2].hidden);
    // Row 0 is shown with its binding text; rows past the model's and the
    // visible window are parked off the canvas.
    EXPECT_FALSE(nodes[b.rows[0].cell1].hidden);
    char want[24];
    cm_cell_text(&m, 0, 0, want);
    EXPECT_STREQ(nodes[b.rows[0].cell1].text_override, want);
    // Without a string table the row names keep their authored text.
    EXPECT_EQ(nodes[b.rows[0].name].text_override, nullptr);
    EXPECT_EQ(nodes[b.header].text_override, nullptr);
    int hidden_row = 7;
    EXPECT_TRUE(b.rows[hidden_row].parked);
    EXPECT_TRUE(nodes[b.rows[hidden_row].name].hidden);
    // ty is the laid-out position, so the layout is brought up to date before it is read.
    fq_scene_relayout(&s.scene);
    EXPECT_FLOAT_EQ(nodes[b.rows[hidden_row].name].ty, GV_PARK);
    // Parked once: a move made meanwhile stays.
    fq_scene_app_set_world_pos(&s.scene, b.rows[hidden_row].name, 5, 5);
    gv_controls_sync(&b, &m, 16);
    // The y component of the stored position. A second parking would have put GV_PARK here in
    // place of the 5.
    EXPECT_FLOAT_EQ(nodes[b.rows[hidden_row].name].props[FQ_PROP_POSITION + 1], 5);

    // Focus on the device selector, then down to row 0.
    ASSERT_EQ(m.focus, 0);
    // Going up from row 0 leaves the rows for the device selector, which the model reports as
    // focus -1.
    cm_input(&model.m, CM_UP);
    ASSERT_EQ(m.focus, -1);
    gv_controls_sync(&b, &m, 16);
    EXPECT_EQ(fq_scene_script_id(&s.scene, b.selector), 0u);  // no such script in the package: nothing runs
    EXPECT_EQ(b.selector_highlight, 1);
    EXPECT_EQ(b.focus_row, -1);
    cm_input(&model.m, CM_DOWN);
    gv_controls_sync(&b, &m, 16);
    EXPECT_EQ(b.selector_highlight, 0);
    EXPECT_EQ(b.focus_row, 0);
    EXPECT_FALSE(nodes[b.rows[0].backing].hidden);
    cm_input(&model.m, CM_DOWN);
    gv_controls_sync(&b, &m, 16);
    EXPECT_EQ(b.focus_row, 1);
    // The sync that moves the focus starts the countdown at its full length and does not yet
    // subtract its own 16 ms.
    EXPECT_FLOAT_EQ(b.rows[0].unhighlight_ms, GV_UNHIGHLIGHT_MS);
    gv_controls_sync(&b, &m, 16);
    EXPECT_FALSE(nodes[b.rows[0].backing].hidden);  // still fading out
    // With the sync above this makes 13 steps of 16 ms, 208 ms in all, which has to exceed
    // GV_UNHIGHLIGHT_MS.
    for (int i = 0; i < 12; i++) gv_controls_sync(&b, &m, 16);
    EXPECT_TRUE(nodes[b.rows[0].backing].hidden);
    gv_screen_free(&s);
}

}  // namespace

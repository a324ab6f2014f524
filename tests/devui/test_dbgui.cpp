// The developer inspector built headless over debug records: the rules of
// its previews and disabled states, and frames per tab that check the edits
// and requests a click or a key leaves in the record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

#include "dbgui_headless.h"
#include "devui/dbgui_marks.h"
#include "devui/dbgui_nav.h"

namespace {

// Levels are powers of two counted from 0. A device maximum of 8 gives top level 3 and 16 gives 4,
// while anything under 2 gives -1, meaning there is nothing to choose. A stored value is rounded
// down to its power and clamped: 3 becomes level 1, 16 on a device that stops at 8 becomes level
// 3, and 0.5 or NaN becomes level 0.
TEST(DbguiRules, AnisotropyLevelsFollowTheDeviceMaximum) {
    struct row {
        float device_max, stored;
        int top, level;
    };
    const row rows[] = {
        {8, 16, 3, 3},  {8, 1, 3, 0},   {8, 4, 3, 2},  {16, 16, 4, 4}, {16, 3, 4, 1},
        {16, 0.5f, 4, 0}, {16, NAN, 4, 0}, {1, 16, -1, 0}, {1.9f, 2, -1, 0},
    };
    for (const row& r : rows) {
        int top = dbgui_aniso_top(r.device_max);
        EXPECT_EQ(top, r.top) << r.device_max;
        // With a top of -1 there is no valid level to ask for, so the level column of those rows
        // is not checked.
        if (top >= 0) {
            EXPECT_EQ(dbgui_aniso_level(r.stored, top), r.level) << r.device_max << " " << r.stored;
        }
    }
}

TEST(DbguiRules, PartAndKitPreviewsAndDisabledStates) {
    dbgui_full_record f;
    EXPECT_STREQ(dbgui_part_preview(&f.dbg, 0), "KIT01 piece");
    EXPECT_FALSE(dbgui_part_disabled(&f.dbg, 0));
    EXPECT_STREQ(dbgui_part_preview(&f.dbg, 1), "Stock / none");  // installed id 0
    f.dbg.installed_parts.slot_id[2] = 999;
    EXPECT_STREQ(dbgui_part_preview(&f.dbg, 2), "Stock / none");  // no entry matches
    EXPECT_STREQ(dbgui_part_preview(&f.dbg, 4), "Not available for this car");
    EXPECT_TRUE(dbgui_part_disabled(&f.dbg, 4));
    EXPECT_FALSE(dbgui_kit_disabled(&f.dbg));
    // The speed test works on the magnitude, so rolling backwards locks the selectors just as
    // driving forwards does. The limit lies above 1.0 km/h, which is still accepted below, and
    // under 1.5.
    for (float kmh : {1.5f, -1.5f}) {
        f.dbg.car_speed_kmh = kmh;
        EXPECT_TRUE(dbgui_part_disabled(&f.dbg, 0)) << kmh;
        EXPECT_TRUE(dbgui_kit_disabled(&f.dbg)) << kmh;
    }
    f.dbg.car_speed_kmh = 1.0f;
    EXPECT_FALSE(dbgui_part_disabled(&f.dbg, 0));
    // The speed is still 1.0 here, so the lock comes from the count alone: a single kit leaves
    // nothing to choose.
    f.dbg.kit_count = 1;
    EXPECT_TRUE(dbgui_kit_disabled(&f.dbg));
    // Slot 0 had a piece a moment ago. Without a catalogue it reads the same as a slot the car has
    // no parts for, and the null pointer must not be followed.
    f.dbg.parts_catalog = nullptr;
    EXPECT_STREQ(dbgui_part_preview(&f.dbg, 0), "Not available for this car");

    char label[32];
    dbgui_kit_label(0, label);
    EXPECT_STREQ(label, "KIT00 (stock)");
    dbgui_kit_label(7, label);
    EXPECT_STREQ(label, "KIT07");
}

// Previews that index a fixed table show "?" outside it.
TEST(DbguiRules, IndicesOutsideTheirTablesShowAQuestionMark) {
    dbgui_full_record f;
    char many[70][64] = {};
    f.dbg.track_names = many;
    f.dbg.track_count = 70;
    // Index 65 is within the 70 tracks the record claims, yet it is still refused, so the count
    // alone does not decide. All the names are empty strings, so reading row 65 by mistake would
    // give "" and not "?".
    f.dbg.track_index = 65;
    EXPECT_STREQ(dbgui_track_preview(&f.dbg), "?");
    f.dbg.track_index = -1;
    EXPECT_STREQ(dbgui_track_preview(&f.dbg), "?");
    f.dbg.rim_brand = 40;
    EXPECT_STREQ(dbgui_rim_preview(&f.dbg), "?");
    f.dbg.rim_brand = 2;
    EXPECT_STREQ(dbgui_rim_preview(&f.dbg), "CHARLIE");
    EXPECT_STREQ(dbgui_camera_name(-1), "?");
    EXPECT_STREQ(dbgui_camera_name(5), "?");
    EXPECT_STREQ(dbgui_camera_name(4), "Super Far");
    EXPECT_STREQ(nav_race_name(-1), "Unknown");
    EXPECT_STREQ(nav_race_name(7), "Unknown");
    EXPECT_STREQ(nav_race_name(6), "KZC");
    // Category 10 has a name, while 18 and -2 fall past either end of the name table.
    int32_t cats[3] = {10, 18, -2};
    f.dbg.inspect_categories = cats;
    f.dbg.inspect_part_count = 3;
    EXPECT_STREQ(dbgui_mesh_category(&f.dbg, 0), "BODY");
    EXPECT_STREQ(dbgui_mesh_category(&f.dbg, 1), "?");
    EXPECT_STREQ(dbgui_mesh_category(&f.dbg, 2), "?");
    // Without a category array a mesh does not become "?": it falls back to "ROAD".
    f.dbg.inspect_categories = nullptr;
    EXPECT_STREQ(dbgui_mesh_category(&f.dbg, 0), "ROAD");
}

TEST(DbguiRules, HeatColourRunsFromBlueToRed) {
    // Unpacks a packed colour with red in the lowest byte and alpha in the highest, so a failed
    // comparison prints readable channels. The shifts bind tighter than the masks, so no inner
    // brackets are needed.
    auto rgba = [](uint32_t c) {
        return std::to_string(c & 255) + "," + std::to_string(c >> 8 & 255) + "," + std::to_string(c >> 16 & 255) +
               "," + std::to_string(c >> 24);
    };
    // No headless inspector is built in this test, so it makes its own ImGui context around the
    // colour calls and destroys it at the end.
    ImGui::CreateContext();
    EXPECT_EQ(rgba(heat_colour(1.0f)), "255,26,26,242");
    // The heat is clamped to 0..1: 7 gives the colour of 1, and -1 gives the colour of 0. NaN
    // counts as 0, which a plain pair of comparisons would not ensure.
    EXPECT_EQ(rgba(heat_colour(7.0f)), rgba(heat_colour(1.0f)));
    EXPECT_EQ(rgba(heat_colour(-1.0f)), rgba(heat_colour(0.0f)));
    EXPECT_EQ(rgba(heat_colour(NAN)), rgba(heat_colour(0.0f)));
    uint32_t blue = heat_colour(0.0f);
    EXPECT_GT((int)(blue >> 16 & 255), 200);  // hue 0.66
    EXPECT_LT((int)(blue & 255), 80);
    ImGui::DestroyContext();
}

TEST(DbguiRules, MapProjectionAndFollowedSpan) {
    dbgui_full_record f;
    // The map square starts at screen point 10, 20 and is 200 pixels wide over a span of 200 world
    // units, so one unit is one pixel and the expected values below can be added up by hand.
    nav_view v = nav_map_view(&f.dbg, 10, 20, 200);
    EXPECT_FLOAT_EQ(v.span, 200);
    float p[2], w[2];
    nav_to_screen(&v, 100, 50, p);
    EXPECT_FLOAT_EQ(p[0], 110);
    EXPECT_FLOAT_EQ(p[1], 20 + 200 - 50);  // north up
    // The inverse must undo the vertical flip too: screen y 170 has to come back as world y 50.
    nav_to_world(&v, p[0], p[1], w);
    EXPECT_FLOAT_EQ(w[0], 100);
    EXPECT_FLOAT_EQ(w[1], 50);

    f.dbg.heat_layer = 1;
    f.dbg.heat_follow_player = 1;
    // While following, the width setting reaches to each side of the car. A value of 50 gives a
    // span of 100, with its origin at 500 - 50 = 450 and 300 - 50 = 250.
    f.dbg.heat_map_width = 50;
    f.dbg.car_pos[0] = 500;
    f.dbg.car_pos[1] = 300;
    v = nav_map_view(&f.dbg, 0, 0, 100);
    EXPECT_FLOAT_EQ(v.span, 100);
    EXPECT_FLOAT_EQ(v.origin_x, 450);
    EXPECT_FLOAT_EQ(v.origin_y, 250);

    // Collapses both axes of the extent. The span then falls back to 1, so the scale from world to
    // screen never divides by zero. Following is still switched on, but with heat layer 0 it has
    // no effect, otherwise the span would be 100 again.
    f.dbg.nav_extent[1] = f.dbg.nav_extent[0];
    f.dbg.nav_extent[3] = f.dbg.nav_extent[2];
    f.dbg.heat_layer = 0;
    EXPECT_FLOAT_EQ(nav_map_view(&f.dbg, 0, 0, 100).span, 1);
    EXPECT_FLOAT_EQ(nav_map_size(1000, 900, 0), 300);
    EXPECT_FLOAT_EQ(nav_map_size(1000, 900, 1), 450);
    // A first argument of 40 still yields 80, so the lower bound on the map size wins even over
    // the room that is given.
    EXPECT_FLOAT_EQ(nav_map_size(40, 900, 0), 80);
}

TEST(DbguiRules, RoadsJoinWithinADistrictUpToTheirCap) {
    dbgui_full_record f;
    nav_road roads[8];
    // 0-1-2 in district 0 join; 2-3 starts in district 1.
    ASSERT_EQ(nav_join_roads(&f.dbg, roads, 8), 2);
    // A road is a run of consecutive links: first is the index of its first link and count is the
    // number of links, not of nodes. Two links therefore cover the three nodes 0, 1 and 2.
    EXPECT_EQ(roads[0].count, 2);
    EXPECT_EQ(roads[0].district, 0);
    EXPECT_EQ(roads[1].first, 2);
    EXPECT_EQ(roads[1].district, 1);

    f.dbg.nav_node_districts = nullptr;  // every node district 0
    ASSERT_EQ(nav_join_roads(&f.dbg, roads, 8), 1);
    EXPECT_EQ(roads[0].count, 3);

    // Read as pairs, the links are 0-1, 2-3 and 3-9. The second does not start where the first
    // ended, so it opens a new road. The third would continue that road but is dropped for its bad
    // node, which leaves two roads and a count of 1.
    int32_t broken[6] = {0, 1, 2, 3, 3, 9};  // a gap, then a node outside the table
    f.dbg.nav_links = broken;
    ASSERT_EQ(nav_join_roads(&f.dbg, roads, 8), 2);
    EXPECT_EQ(roads[1].first, 1);
    EXPECT_EQ(roads[1].count, 1);

    // A chain of 5000 edges breaks at 4095 points.
    std::vector<float> nodes(2 * 5001, 0.0f);
    std::vector<int32_t> chain(2 * 5000);
    for (int i = 0; i < 5000; i++) {
        chain[2 * i] = i;
        chain[2 * i + 1] = i + 1;
    }
    // The district table is still null from above, so no district border can split the chain and
    // only the cap does.
    f.dbg.nav_nodes = nodes.data();
    f.dbg.nav_node_count = 5001;
    f.dbg.nav_links = chain.data();
    f.dbg.nav_link_count = 5000;
    ASSERT_EQ(nav_join_roads(&f.dbg, roads, 8), 2);
    // A road with n links has n + 1 points, so the cap of 4095 points allows 4094 links. The
    // second road starts at link 4094 and takes the other 906. That link begins at the node where
    // the first road ended, so the two meet without a gap.
    EXPECT_EQ(roads[0].count + 1, NAV_ROAD_POINTS);
    EXPECT_EQ(roads[1].first, NAV_ROAD_POINTS - 1);
}

TEST(DbguiRules, OpponentSetupsMatchByRacerCountAndEvent) {
    dbgui_full_record f;
    const race_ai_config* c = f.settings.configs;
    EXPECT_TRUE(nav_setup_matches(&c[0], &f.events[0]));
    EXPECT_FALSE(nav_setup_matches(&c[0], &f.events[1]));
    EXPECT_TRUE(nav_setup_matches(&c[1], &f.events[1]));   // mode 6: 5 racers
    EXPECT_FALSE(nav_setup_matches(&c[2], &f.events[1]));  // right event, 3 racers
    // No setup has been picked yet, so the preview searches for one that fits event row 1.
    f.dbg.event_row = 1;
    EXPECT_STREQ(nav_setup_preview(&f.dbg), "DOCK FIVE");
    // A picked setup that does not fit the event is reported as no match. The search is not used
    // as a fallback, although setup 1 would fit.
    f.dbg.race_ai_entry = 0;  // chosen for another event
    EXPECT_STREQ(nav_setup_preview(&f.dbg), "No matching source setup");
    f.dbg.race_ai_entry = 1;
    EXPECT_STREQ(nav_setup_preview(&f.dbg), "DOCK FIVE");
    // Setup 1 is still picked and still fits, so it is the implausible count alone that turns the
    // answer into no match. It protects the array from being read past its end.
    f.settings.config_count = 300;  // more than the settings hold: not searched
    EXPECT_STREQ(nav_setup_preview(&f.dbg), "No matching source setup");
}

TEST(DbguiMarks, LinesAndExportText) {
    dbgui_headless ui;
    dbg_state dbg;
    dbg.probe_pos[0] = 12.5f;
    dbg.probe_pos[1] = -3.25f;
    dbg.probe_pos[2] = 7.0f;
    dbg.probe_ground_z = 6.5f;
    dbg.probe_kind = 1;
    snprintf(dbg.car_name, sizeof dbg.car_name, "HUMMER");
    snprintf(dbg.track_name, sizeof dbg.track_name, "STREAML4RA");
    // Capturing a mark also prints its line to standard output, so the output is collected here
    // and compared with what mark_line formats.
    testing::internal::CaptureStdout();
    mark_capture(&dbg, MARK_DEFECT);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(mark_count(), 1);
    char line[MARK_LINE_MAX];
    // The second argument is the position in the list counted from 0, and the line shows it plus
    // one, so position 0 prints as 01.
    mark_line(mark_at(0), 0, line);
    // The columns are fixed: the kind is padded to 9 characters, the category to 7 and the asset
    // to 28, which is the dash and 27 spaces. An empty asset or district prints as a dash, while
    // an empty note stays blank.
    std::string expected = "MARK 01 DEFECT    x=    12.50 y=    -3.25 z=    7.00  groundZ=    6.50 cat=ROAD    asset=" +
                           std::string("-") + std::string(27, ' ') + " district=-   note=";
    EXPECT_EQ(line, expected);
    EXPECT_EQ(out, expected + "\n");

    // Long texts are cut to the mark's fields.
    memset(dbg.probe_asset, 'A', sizeof dbg.probe_asset);  // no terminator at all
    memset(dbg.district_name, 'D', sizeof dbg.district_name - 1);
    // The note is a shared buffer that callers write into directly, so the terminator has to be
    // set by hand after filling it.
    memset(mark_note(), 'N', MARK_NOTE_LEN - 1);
    mark_note()[MARK_NOTE_LEN - 1] = 0;
    // A kind without a name is stored in the mark unchanged as 7, and only the printed line turns
    // it into "none".
    dbg.probe_kind = 7;
    testing::internal::CaptureStdout();
    mark_capture(&dbg, MARK_SHOULD_BE);
    testing::internal::GetCapturedStdout();
    const placement_mark* m = mark_at(1);
    EXPECT_EQ(strlen(m->asset), 31u);
    EXPECT_EQ(strlen(m->district), 23u);
    EXPECT_EQ(strlen(m->note), 63u);
    EXPECT_EQ(m->ground_kind, 7);
    // The 31 characters of the asset overrun its padded column of 28, so this line is longer than
    // the first one and must still fit the line buffer whole.
    int n = mark_line(m, 1, line);
    EXPECT_LT(n, MARK_LINE_MAX);
    EXPECT_NE(std::string(line).find("MARK 02 SHOULD-BE x="), std::string::npos) << line;
    EXPECT_NE(std::string(line).find(" cat=none    asset="), std::string::npos) << line;

    // The buffer has room for a long export, so it is static and stays off the stack.
    static char text[MARK_TEXT_MAX];
    size_t len = mark_text(&dbg, text);
    EXPECT_EQ(std::string(text).rfind("# Tarvex placement marks -- track STREAML4RA, car HUMMER\n", 0), 0u);
    EXPECT_EQ(len, strlen(text));
    // One header line and one line for each of the two marks.
    EXPECT_EQ(std::count(text, text + len, '\n'), 3);

    // 256 marks at most; a full text is cut at its size.
    testing::internal::CaptureStdout();
    // Two marks are already held, so this loop tries to go well past the limit.
    for (int i = 0; i < 300; i++) mark_capture(&dbg, MARK_DEFECT);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(mark_count(), MARK_MAX);
    len = mark_text(&dbg, text);
    EXPECT_LT(len, (size_t)MARK_TEXT_MAX);
    // The returned length is what was really written, not what an uncut text would have needed. A
    // caller can therefore write out exactly that many bytes.
    EXPECT_EQ(len, strlen(text));
}

// ---------------------------------------------------------------------------
// Frames

const char* const k_tabs[] = {"Race Log",        "Modification",     "Vehicle Diagnostics", "Lighting & Environment",
                              "World & Entities", "Placement Marks", "Engine Telemetry",    "Navigation & Races"};

TEST(DbguiFrames, EveryTabBuildsOverEmptyFullAndMovingRecords) {
    for (int variant = 0; variant < 3; variant++) {
        dbgui_headless ui;
        dbgui_full_record full;
        dbg_state empty;
        dbg_state* dbg = variant == 0 ? &empty : &full.dbg;
        if (variant == 2) {
            dbg->car_speed_kmh = 80.0f;
            dbg->heat_layer = 3;
            dbg->heat.cells[0] = {1, 0, 0, 0, 0, 3, {50, 50, 0}, 2.0f, 1.0f, 0.5};
        }
        for (const char* tab : k_tabs) {
            // Plants stale requests before the frames. They must be back at -1 afterwards, because
            // a frame clears the car and track requests unless the user makes a new choice in it.
            // The program has to read them right after each frame.
            dbg->car_request = 5;
            dbg->track_request = 5;
            ui.open(dbg, tab);
            ImVec2 at;
            EXPECT_TRUE(ui.centre(tab, &at)) << tab;
            EXPECT_EQ(dbg->car_request, -1) << tab;
            EXPECT_EQ(dbg->track_request, -1) << tab;
        }
    }
}

TEST(DbguiFrames, CarComboRequestsOtherCarsOnly) {
    dbgui_headless ui;
    dbgui_full_record f;
    ui.open(&f.dbg, "Modification");
    ASSERT_TRUE(ui.click(&f.dbg, "Car"));
    ASSERT_TRUE(ui.click(&f.dbg, "HUMMER"));  // the current car
    EXPECT_EQ(f.dbg.car_request, -1);
    ASSERT_TRUE(ui.click(&f.dbg, "Car"));
    // A following frame would set the request back to -1, so it is read at the frame of the mouse
    // release. The 2 is the position of the car in the list.
    EXPECT_EQ(ui.release_reading(&f.dbg, "GOLF", &f.dbg.car_request), 2);
}

TEST(DbguiFrames, PartSelectorRequestsOnlyWhileTheCarStands) {
    dbgui_headless ui;
    dbgui_full_record f;
    ui.open(&f.dbg, "Modification");
    // The inner tab exists only once the outer one has been drawn, so the two are opened in this
    // order.
    ui.open(&f.dbg, "Body");
    ASSERT_TRUE(ui.click(&f.dbg, "Front bumper"));
    ASSERT_TRUE(ui.click(&f.dbg, "KIT02 piece"));
    // A part request is a pair: the slot to change and the id of the part to put there. A slot of
    // -1 means that nothing is asked for.
    EXPECT_EQ(f.dbg.part_slot_request, 0);
    EXPECT_EQ(f.dbg.part_id_request, 102);

    // Unlike the car request, this one stays until its reader takes it, so the test clears it by
    // hand.
    f.dbg.part_slot_request = -1;
    f.dbg.car_speed_kmh = 30.0f;
    ui.frames(&f.dbg, 2);
    ASSERT_TRUE(ui.click(&f.dbg, "Front bumper"));
    ImVec2 at;
    // Passes in two cases: the list never opened, so the entry is not found and the click is
    // skipped, or the entry is visible but clicking it raises nothing.
    EXPECT_FALSE(ui.centre("KIT02 piece", &at) && (ui.click(&f.dbg, "KIT02 piece"), f.dbg.part_slot_request != -1));
    EXPECT_EQ(f.dbg.part_slot_request, -1);
}

TEST(DbguiFrames, KitComboWithOneKitIsDisabledAndSaysSo) {
    dbgui_headless ui;
    dbgui_full_record f;
    f.dbg.kit_count = 1;
    ui.open(&f.dbg, "Modification");
    ui.open(&f.dbg, "Body");
    // Opens the section that holds the combo. The next click also succeeds although the combo is
    // disabled, since a click only needs to find the item, so the missing popup is the actual
    // proof.
    ASSERT_TRUE(ui.click(&f.dbg, "Body kit preset"));
    ASSERT_TRUE(ui.click(&f.dbg, "Installed kit"));
    ImVec2 at;
    EXPECT_FALSE(ui.centre("KIT00 (stock)", &at));  // the popup never opened
    EXPECT_EQ(f.dbg.kit_request, -1);

    f.dbg.kit_count = 3;
    ui.frames(&f.dbg, 2);
    ASSERT_TRUE(ui.click(&f.dbg, "Installed kit"));
    ASSERT_TRUE(ui.click(&f.dbg, "KIT04"));
    // The request holds the kit number and not the place in the list: with three kits the places
    // only run from 0 to 2.
    EXPECT_EQ(f.dbg.kit_request, 4);
}

TEST(DbguiFrames, RimAndVinylChoicesRaiseTheirRequests) {
    dbgui_headless ui;
    dbgui_full_record f;
    ui.open(&f.dbg, "Modification");
    ui.open(&f.dbg, "Body");
    ASSERT_TRUE(ui.click(&f.dbg, "wheel brand"));
    ASSERT_TRUE(ui.click(&f.dbg, "BRAVO"));
    // The choice is written to the record at once, and a separate flag tells the program to apply
    // it.
    EXPECT_EQ(f.dbg.rim_brand, 1);
    EXPECT_EQ(f.dbg.rim_request, 1);

    ui.open(&f.dbg, "Graphics");
    ASSERT_TRUE(ui.click(&f.dbg, "STRIPES"));
    EXPECT_EQ(f.dbg.vinyl_request, 2);
    ASSERT_TRUE(ui.click(&f.dbg, "Remove vinyl"));
    // For vinyls the request is itself the choice, and 0 asks for the current one to be taken off.
    EXPECT_EQ(f.dbg.vinyl_request, 0);

    // A filter that matches nothing leaves only "None".
    ASSERT_TRUE(ui.click(&f.dbg, "Search vinyl"));
    for (const char* c = "zzz"; *c; c++) ImGui::GetIO().AddInputCharacter((unsigned)*c);
    ui.frames(&f.dbg, 3);
    ImVec2 at;
    EXPECT_TRUE(ui.centre("None", &at));
    EXPECT_FALSE(ui.centre("FLAMES", &at));

    // Not loaded yet: the section asks for the catalogue.
    dbgui_headless fresh;
    // Cleared before the section is first drawn by the new inspector. Drawing it is enough to
    // raise the request, with no click involved.
    f.dbg.vinyl_catalogue_loaded = 0;
    fresh.open(&f.dbg, "Modification");
    fresh.open(&f.dbg, "Graphics");
    EXPECT_EQ(f.dbg.vinyl_catalogue_request, 1);
}

TEST(DbguiFrames, NightModeSetsAmbientOnceOnChange) {
    dbgui_headless ui;
    dbg_state dbg;
    ui.open(&dbg, "Lighting & Environment");
    // The record starts in night mode, so if the preset were written on every frame this value
    // would turn into 0.38.
    dbg.ambient = 0.5f;
    ui.frames(&dbg, 2);
    EXPECT_FLOAT_EQ(dbg.ambient, 0.5f);  // no change, no reset
    ASSERT_TRUE(ui.click(&dbg, "Night Mode"));
    EXPECT_EQ(dbg.night_mode, 0);
    EXPECT_FLOAT_EQ(dbg.ambient, 0.78f);
    ASSERT_TRUE(ui.click(&dbg, "Night Mode"));
    EXPECT_EQ(dbg.night_mode, 1);
    EXPECT_FLOAT_EQ(dbg.ambient, 0.38f);
    dbg.ambient = 0.6f;  // as the slider would leave it
    ui.frames(&dbg, 3);
    EXPECT_FLOAT_EQ(dbg.ambient, 0.6f);
}

TEST(DbguiFrames, ThreeDHudBoxWritesTheInvertedFlag) {
    dbgui_headless ui;
    dbg_state dbg;
    ui.open(&dbg, "World & Entities");
    // The box shows the opposite of the field, so it starts unticked and the first click must
    // bring the field to 0.
    EXPECT_EQ(dbg.hide_dev_hud, 1);
    ASSERT_TRUE(ui.click(&dbg, "show 3D HUD (menu + race)"));
    EXPECT_EQ(dbg.hide_dev_hud, 0);
    dbg.hide_dev_hud = 7;  // any non-zero value is hidden, written back as 1
    ui.frame(&dbg);
    EXPECT_EQ(dbg.hide_dev_hud, 1);
}

TEST(DbguiFrames, TrackComboRequestsAnotherTrack) {
    dbgui_headless ui;
    dbgui_full_record f;
    ui.open(&f.dbg, "World & Entities");
    ASSERT_TRUE(ui.click(&f.dbg, "track"));
    EXPECT_EQ(ui.release_reading(&f.dbg, "DOCKL4RA", &f.dbg.track_request), 1);
}

TEST(DbguiFrames, HotkeysTakeMarksUnlessTyping) {
    dbgui_headless ui;
    dbg_state dbg;
    ui.open(&dbg, "Placement Marks");
    // Marks print as they are taken, so the output is held back for the whole test. It has to be
    // released at the end, because googletest allows only one capture of standard output at a
    // time.
    testing::internal::CaptureStdout();
    ui.key(&dbg, DBGUI_KEY_M);
    // The last argument holds Shift, which turns the mark from a defect into a should-be. F9 and
    // F10 give the same two kinds without a modifier.
    ui.key(&dbg, DBGUI_KEY_M, true);
    ui.key(&dbg, DBGUI_KEY_F9);
    ASSERT_EQ(mark_count(), 3);
    EXPECT_EQ(mark_at(0)->kind, MARK_DEFECT);
    EXPECT_EQ(mark_at(1)->kind, MARK_SHOULD_BE);
    EXPECT_EQ(mark_at(2)->kind, MARK_DEFECT);

    // Undo after three leaves two; the next mark is numbered 3 again.
    ASSERT_TRUE(ui.click(&dbg, "Undo last"));
    EXPECT_EQ(mark_count(), 2);

    // Typing in the note: Shift+M types, F10 still marks.
    ASSERT_TRUE(ui.click(&dbg, "note"));
    ui.key(&dbg, DBGUI_KEY_M, true);
    // A key press and the text it produces reach ImGui as separate events, so the letter has to be
    // queued by itself for the note to receive it.
    ImGui::GetIO().AddInputCharacter('M');
    ui.frame(&dbg);
    EXPECT_EQ(mark_count(), 2);
    ui.key(&dbg, DBGUI_KEY_F10);
    ASSERT_EQ(mark_count(), 3);
    EXPECT_EQ(mark_at(2)->kind, MARK_SHOULD_BE);
    EXPECT_STREQ(mark_note(), "M");
    char line[MARK_LINE_MAX];
    mark_line(mark_at(2), 2, line);
    EXPECT_EQ(std::string(line).rfind("MARK 03 SHOULD-BE", 0), 0u) << line;

    // With the switch off no key marks; the buttons still do.
    ui.click_at(&dbg, ImVec2(-100, -100), 0);  // leave the text field
    ASSERT_TRUE(ui.click(&dbg, "M / Shift+M hotkeys"));
    // The text field no longer has the focus, so it is the switch that holds these keys back and
    // not the typing rule.
    for (int key : {DBGUI_KEY_M, DBGUI_KEY_F9, DBGUI_KEY_F10}) ui.key(&dbg, key);
    EXPECT_EQ(mark_count(), 3);
    ASSERT_TRUE(ui.click(&dbg, "Mark DEFECT (M)"));
    EXPECT_EQ(mark_count(), 4);
    ASSERT_TRUE(ui.click(&dbg, "Clear all"));
    EXPECT_EQ(mark_count(), 0);
    EXPECT_STREQ(mark_status(), "");
    testing::internal::GetCapturedStdout();
}

// The export goes to a relative path, so each test runs inside a temporary folder of its own and
// returns to the previous one afterwards.
struct WriteMarks : ::testing::Test {
    std::string dir, before;
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/dbgui-marks.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        before = cwd;
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override {
        // Leaves the folder before deleting it, so the process is not left in a working directory
        // that no longer exists.
        ASSERT_EQ(chdir(before.c_str()), 0);
        ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    }
};

// Returns the exact bytes of a file. A file that cannot be opened gives a marker text, so a
// comparison fails with a readable message.
std::string read_file(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

TEST_F(WriteMarks, WriteReplacesTheFileInTheWorkingFolder) {
    dbgui_headless ui;
    dbg_state dbg;
    snprintf(dbg.track_name, sizeof dbg.track_name, "STREAML4RA");
    snprintf(dbg.car_name, sizeof dbg.car_name, "HUMMER");
    // The old content is longer than the new export, so writing over it without truncation or
    // replacement would leave a tail that the comparison finds.
    FILE* old = fopen("placement_marks.txt", "w");
    fputs("an older export that is much longer than the new one will be ................................", old);
    fclose(old);
    ui.open(&dbg, "Placement Marks");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ui.click(&dbg, "Mark DEFECT (M)"));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ui.click(&dbg, "Write placement_marks.txt"));
    EXPECT_STREQ(mark_status(), "wrote placement_marks.txt (1 marks) next to the working directory");
    static char text[MARK_TEXT_MAX];
    mark_text(&dbg, text);
    EXPECT_EQ(read_file(dir + "/placement_marks.txt"), text);
    EXPECT_EQ(system(("test $(ls -A '" + dir + "' | wc -l) -eq 1").c_str()), 0);  // no temporary left
}

TEST_F(WriteMarks, AFolderInTheFilesPlaceIsReportedAndKept) {
    dbgui_headless ui;
    dbg_state dbg;
    ASSERT_EQ(mkdir("placement_marks.txt", 0700), 0);
    // The entry inside keeps the folder from being empty, so neither a rename over it nor a plain
    // rmdir can remove it.
    ASSERT_EQ(mkdir("placement_marks.txt/inside", 0700), 0);
    ui.open(&dbg, "Placement Marks");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ui.click(&dbg, "Mark SHOULD-BE (Shift+M)"));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ui.click(&dbg, "Write placement_marks.txt"));
    EXPECT_STREQ(mark_status(), "could not write placement_marks.txt");
    struct stat st;
    ASSERT_EQ(stat("placement_marks.txt/inside", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(DbguiFrames, MapRightClickInsideRequestsAGpsRoute) {
    dbgui_headless ui;
    dbgui_full_record f;
    ui.open(&f.dbg, "Navigation & Races");
    dbgui_rect r;
    ASSERT_TRUE(dbgui_item_rect("navmap", &r));
    ImVec2 inside((r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f);
    // Button 1 is the right one. This point lies 20 pixels beyond the right edge of the map and
    // must not set a destination.
    ui.click_at(&f.dbg, ImVec2(r.x1 + 20, r.y0 + 5), 1);
    EXPECT_EQ(f.dbg.gps_request, 0);
    ui.click_at(&f.dbg, inside, 1);
    EXPECT_EQ(f.dbg.gps_request, 1);
    float side = r.x1 - r.x0;
    // The map shows 200 world units, so its middle is 100, 100. One pixel covers 200 / side units,
    // and the click may be off by that much plus a little rounding.
    EXPECT_NEAR(f.dbg.gps_dest[0], 100.0f, 200.0f / side + 0.01f);
    EXPECT_NEAR(f.dbg.gps_dest[1], 100.0f, 200.0f / side + 0.01f);
}

TEST(DbguiFrames, RaceManagerRequestsModesAndRaces) {
    dbgui_headless ui;
    dbgui_full_record f;
    f.dbg.event_mode = 1;
    f.dbg.event_row = 0;
    ui.open(&f.dbg, "Navigation & Races");
    ASSERT_TRUE(ui.click(&f.dbg, "Freeroam Mode"));
    EXPECT_EQ(f.dbg.race_mode_request, 1);
    EXPECT_EQ(f.dbg.mode_request_mode, 0);
    // Free roam belongs to no event, so the row is -1.
    EXPECT_EQ(f.dbg.mode_request_row, -1);

    f.dbg.race_mode_request = 0;
    char line[128];
    // Entries are found by their text, so this must repeat the format of the list exactly, padding
    // included. The length is given in hundreds: 8 prints as "~800 m".
    snprintf(line, sizeof line, "%d  %-4.63s  %-7s  ~%d00 m  (%d nodes)", 4002, "Dock Sprint", "KZC", 8, 0);
    ASSERT_TRUE(ui.click(&f.dbg, line));
    EXPECT_EQ(f.dbg.race_mode_request, 1);
    EXPECT_EQ(f.dbg.mode_request_mode, 1);
    EXPECT_EQ(f.dbg.mode_request_row, 1);

    ASSERT_TRUE(ui.click(&f.dbg, "Start race"));
    EXPECT_EQ(f.dbg.race_start_request, 1);

    // Unchecking the physics pace sets 110 km/h; checking it again -1.
    f.dbg.opponent_pace = -1.0f;
    ui.frame(&f.dbg);
    ASSERT_TRUE(ui.click(&f.dbg, "Opponent pace from car physics"));
    EXPECT_FLOAT_EQ(f.dbg.opponent_pace, 110.0f);
    ASSERT_TRUE(ui.click(&f.dbg, "Opponent pace from car physics"));
    EXPECT_FLOAT_EQ(f.dbg.opponent_pace, -1.0f);

    // A running race offers stop and restart, and the settings are disabled.
    race_record race = {};
    race.gate_count = 4;
    race.laps = 2;
    f.dbg.player_race_record = &race;
    ui.frames(&f.dbg, 2);
    ASSERT_TRUE(ui.click(&f.dbg, "Stop race"));
    EXPECT_EQ(f.dbg.race_stop_request, 1);
    // Set to 1 so that a click getting through would show as 0. The click itself still reports
    // success, as the disabled box is drawn.
    f.dbg.race_ai_use = 1;
    ASSERT_TRUE(ui.click(&f.dbg, "GLOBALB racer settings"));
    EXPECT_EQ(f.dbg.race_ai_use, 1);
}

TEST(DbguiFrames, RaceLogButtonsRaiseTheirRequests) {
    dbgui_headless ui;
    dbg_state dbg;
    static race_log log = {};
    log.marks = 70;  // the ring holds the latest 64
    dbg.race_log_writer = &log;
    ui.open(&dbg, "Race Log");
    // Each row pairs a button with the address of the field it raises, so one loop can click and
    // check them all.
    const struct {
        const char* label;
        int32_t* field;
    } rows[] = {{"Start recording", &dbg.race_log_start_request},
                {"Mark problem (.)", &dbg.race_log_mark_request},
                {"Finish and save", &dbg.race_log_stop_request},
                {"Flush to file", &dbg.race_log_flush_request}};
    for (const auto& r : rows) {
        ASSERT_TRUE(ui.click(&dbg, r.label)) << r.label;
        EXPECT_EQ(*r.field, 1) << r.label;
    }
    // Without a log writer the buttons are not drawn at all, rather than shown disabled.
    dbg.race_log_writer = nullptr;
    ui.frame(&dbg);
    ImVec2 at;
    EXPECT_FALSE(ui.centre("Start recording", &at));
}

}  // namespace

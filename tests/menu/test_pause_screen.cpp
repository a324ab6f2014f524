// The pause screen's entries by context, activation, the confirmation
// dialog, the exit delay, the pointer and the event queue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "menu/pause_screen.h"
#include "ui/fqui_util.h"

// Starts from the defaults, so the fields without a parameter, such as garage, world_map, replay
// and progress_lost, stay 0 until a test sets them.
static pause_context ctx(int mode, int race, int group = 0, int options = 1) {
    pause_context c;
    pe_context_default(&c);
    c.mode = mode;
    c.race_kind = race;
    c.group_size = group;
    c.options = options;
    return c;
}

// Reduces the built entries to their ids in display order, so a comparison checks the order as
// well as the membership.
static std::vector<int> id_list(const pause_context& c) {
    pause_entry e[PE_MAX_ENTRIES];
    int n = pe_build(&c, e);
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(e[i].id);
    return out;
}

TEST(PauseEntries, ByContext) {
    pause_context d;
    pe_context_default(&d);
    EXPECT_EQ(d.mode, 1);
    EXPECT_EQ(d.options, 1);
    // One sum covers seven fields that should all default to 0; a single flag set to 1 makes it
    // fail.
    EXPECT_EQ(d.race_kind + d.world_map + d.group_size + d.garage + d.progress_lost + d.replay + d.loss_disconnect,
              0);

    pause_context garage = ctx(1, 0);
    garage.garage = 1;
    pause_context map = ctx(1, 3);
    map.world_map = 1;
    // Race kind 0 selects the free-roam lists and other kinds the race lists, while the mode picks
    // the quit entry: 8 gives online, 512 gives LAN and the rest give the main menu. A group size
    // of 3 or 4 cuts a race to its quit entry, yet 1 or 2 does not, and size 5 changes nothing in
    // free roam. Kind 7 loses Restart and Explore.
    struct {
        const char* what;
        pause_context c;
        std::vector<int> want;
    } cases[] = {
        {"default", d, {PE_EXPLORE_FREE, PE_OPTIONS, PE_REPLAY, PE_QUIT_MAIN}},
        {"no options", ctx(1, 0, 0, 0), {PE_EXPLORE_FREE, PE_REPLAY, PE_QUIT_MAIN}},
        {"garage", garage, {PE_EXPLORE_FREE, PE_GARAGE, PE_OPTIONS, PE_REPLAY, PE_QUIT_MAIN}},
        {"free 4", ctx(4, 0), {PE_FREE_RUN, PE_OPTIONS, PE_QUIT_MAIN}},
        {"free 8", ctx(8, 0), {PE_FREE_RUN, PE_OPTIONS, PE_QUIT_ONLINE}},
        {"free 512", ctx(512, 0, 5), {PE_FREE_RUN, PE_OPTIONS, PE_QUIT_LAN}},
        {"free other", ctx(2, 0), {PE_FREE_RUN, PE_OPTIONS, PE_REPLAY, PE_QUIT_MAIN}},
        {"race group 4", ctx(1, 1, 4), {PE_QUIT_MAIN}},
        {"race group 3 online", ctx(8, 1, 3), {PE_QUIT_ONLINE}},
        {"race 1", ctx(1, 1, 2), {PE_RESUME_RACE, PE_RESTART, PE_EXPLORE_RACE, PE_OPTIONS, PE_REPLAY, PE_QUIT_MAIN}},
        {"race 1 map", map, {PE_WORLD_MAP, PE_RESUME_RACE, PE_RESTART, PE_EXPLORE_RACE, PE_OPTIONS, PE_REPLAY,
                             PE_QUIT_MAIN}},
        {"race 1 kind 7", ctx(1, 7), {PE_RESUME_RACE, PE_OPTIONS, PE_REPLAY, PE_QUIT_MAIN}},
        {"race 4", ctx(4, 1), {PE_RESUME_RACE, PE_RESTART, PE_OPTIONS, PE_QUIT_MAIN}},
        {"race 4 kind 7", ctx(4, 7, 0, 0), {PE_RESUME_RACE, PE_QUIT_MAIN}},
        {"race 8", ctx(8, 1), {PE_RESUME_RACE, PE_OPTIONS, PE_QUIT_ONLINE}},
        {"race 512", ctx(512, 2, 1), {PE_RESUME_RACE, PE_OPTIONS, PE_QUIT_LAN}},
        {"race other", ctx(16, 1), {PE_RESUME_RACE, PE_RESTART, PE_OPTIONS, PE_REPLAY, PE_QUIT_MAIN}},
        {"race other kind 7", ctx(16, 7), {PE_RESUME_RACE, PE_OPTIONS, PE_REPLAY, PE_QUIT_MAIN}},
    };
    for (auto& k : cases) EXPECT_EQ(id_list(k.c), k.want) << k.what;

    pause_entry e[PE_MAX_ENTRIES];
    // A null context or a null output array yields no entries.
    EXPECT_EQ(pe_build(nullptr, e), 0);
    EXPECT_EQ(pe_build(&d, nullptr), 0);
}

TEST(PauseEntries, Records) {
    // The expected record for each id. The rows for ids 5, 6 and 7 share action 4 and one icon, so
    // only id, name and caption tell the three quit entries apart.
    struct {
        int id;
        const char* name;
        int action;
        int race;
        const char* icon;
        uint32_t key;
        const char* caption;
    } table[] = {
        {0, "explore_free", 0, 0, "INGAME_ICON_EXPLORE", 0xC3E5BCDCu, "Return to Explore Mode"},
        {1, "free_run", 0, 0, "INGAME_ICON_EXPLORE", 0xC44A6515u, "Return to Free Run"},
        {2, "garage", 8, 1, "SHOP_ICON_CRIB", 0x453890E1u, "Jump to Garage?"},
        {3, "options", 2, 0, "INGAME_ICON_OPTIONS", 0xB34993C9u, "Options"},
        {4, "replay", 3, 0, "INGAME_ICON_REPLAY", 0x7840428Au, "Replay"},
        {5, "quit_main", 4, 1, "INGAME_ICON_QUIT_TO_FE", 0xC7E1420Cu, "Quit to Main Menu"},
        {6, "quit_online", 4, 1, "INGAME_ICON_QUIT_TO_FE", 0xFF956AF2u, "Quit to Online Main Menu"},
        {7, "quit_lan", 4, 1, "INGAME_ICON_QUIT_TO_FE", 0xF39723A1u, "Quit to LAN Main Menu"},
        {8, "world_map", 7, 1, "INGAME_ICON_WORLD_MAP", 0x5E670A9Eu, "Return to World Map"},
        {9, "resume_race", 1, 1, "INGAME_ICON_RESUME_RACE", 0xF6601088u, "Resume Race"},
        {10, "restart", 5, 1, "INGAME_ICON_RESTART_RACE", 0x80833FC2u, "Restart"},
        {11, "explore_race", 6, 1, "INGAME_ICON_EXPLORE", 0xDB4E3C0Du, "Return to Explore Mode"},
    };
    // Every identity shows up in some context; collect them.
    pause_context all[] = {ctx(1, 0), ctx(2, 0), ctx(8, 0), ctx(512, 0), ctx(1, 1), ctx(1, 1)};
    // These flags complete the set: the first context adds Garage and the fifth adds World Map.
    // The sixth repeats the race with replay available, so Replay is met both disabled and
    // enabled.
    all[0].garage = 1;
    all[4].world_map = 1;
    all[5].replay = 1;
    pause_entry seen[12] = {};
    int found = 0;
    for (auto& c : all) {
        pause_entry e[PE_MAX_ENTRIES];
        int n = pe_build(&c, e);
        for (int i = 0; i < n; ++i) {
            // The array starts zeroed, so a null icon marks an id not met yet. Repeats in later
            // contexts do not raise found.
            if (!seen[e[i].id].icon) found++;
            // Later records replace earlier ones, except that a Replay entry from a context with
            // replay available never replaces one already stored. The sixth context therefore
            // leaves the disabled Replay record in place.
            if (e[i].id != PE_REPLAY || !seen[PE_REPLAY].icon || !c.replay) seen[e[i].id] = e[i];
            // Replay is the one entry whose disabled flag follows the context; the others must be
            // enabled wherever they appear.
            if (e[i].id == PE_REPLAY) EXPECT_EQ(e[i].disabled, c.replay ? 0 : 1);
            else EXPECT_EQ(e[i].disabled, 0);
        }
    }
    // Fatal because an id never met would leave a zeroed record with null strings for the
    // comparisons below.
    ASSERT_EQ(found, 12);
    for (auto& t : table) {
        const pause_entry& e = seen[t.id];
        SCOPED_TRACE(t.name);
        EXPECT_EQ(e.action, t.action);
        EXPECT_EQ(e.race_context, t.race);
        EXPECT_STREQ(e.icon, t.icon);
        // The stored hash must match the icon text, so renaming an icon means updating both.
        EXPECT_EQ(e.icon_hash, fq_hash_upper(t.icon));
        EXPECT_EQ(e.caption_key, t.key);
        EXPECT_STREQ(e.caption, t.caption);
        EXPECT_EQ(e.availability_dependent, t.id == PE_REPLAY ? 1 : 0);
        EXPECT_STREQ(pe_id_name(t.id), t.name);
    }
    // 12 is the first id past the last entry and -1 lies below the first; both give a placeholder,
    // not a null.
    EXPECT_STREQ(pe_id_name(12), "?");
    EXPECT_STREQ(pe_id_name(-1), "?");
    const char* actions[] = {"resume_explore",  "resume_race",     "open:UI_PauseOptionsMain.vrn",
                             "open:ui_ReplayControl.vrn", "confirm:quit", "confirm:restart",
                             "confirm:explore", "confirm:world_map", "confirm:garage"};
    // The position in the array is the action number, so 4 is "confirm:quit", the action of all
    // three quit records.
    for (int a = 0; a < 9; ++a) EXPECT_STREQ(pe_action_name(a), actions[a]);
    EXPECT_STREQ(pe_action_name(9), "?");
}

// Drains the queue.
static std::vector<int> events(pause_screen* s) {
    std::vector<int> out;
    for (int e; (e = ps_poll(s)) != 0;) out.push_back(e);
    return out;
}

// Googletest builds a new fixture for each test. The screen must start zeroed because ps_open
// keeps the counters and only adds to them.
struct PauseScreen : testing::Test {
    pause_screen s{};
    void SetUp() override {
        ps_open(&s, nullptr);
        ps_update(&s, 0.016f);  // past the just-opened guard
    }
    // Steps with the same Left and Right input a player uses, so disabled entries are skipped. The
    // loops are bounded: an index that cannot be reached ends in the assertion instead of hanging.
    // That assertion returns from this helper only, not from the calling test.
    void select(int index) {
        for (int i = 0; i < PE_MAX_ENTRIES && ps_selected(&s) > index; ++i) ps_input(&s, PS_LEFT);
        for (int i = 0; i < PE_MAX_ENTRIES && ps_selected(&s) < index; ++i) ps_input(&s, PS_RIGHT);
        ASSERT_EQ(ps_selected(&s), index);
    }
};

TEST_F(PauseScreen, DefaultOpening) {
    EXPECT_EQ(ps_count(&s), 4);
    EXPECT_EQ(ps_selected(&s), 0);
    EXPECT_STREQ(ps_caption(&s), "Return to Explore Mode");
    EXPECT_EQ(s.carousel.track_width, 562);
    EXPECT_EQ(s.open_count, 1);
    ps_input(&s, PS_RIGHT);
    EXPECT_STREQ(ps_caption(&s), "Options");
    ps_input(&s, PS_RIGHT);  // "Replay" is disabled
    EXPECT_STREQ(ps_caption(&s), "Quit to Main Menu");
    // Counts moves, not slots passed: going from entry 1 to entry 3 over the disabled Replay is
    // one step.
    EXPECT_EQ(s.step_count, 2);
    EXPECT_EQ(s.last_step_dir, 1);
    ps_input(&s, PS_RIGHT);
    // Right on the last entry neither wraps round nor counts as a step.
    EXPECT_EQ(s.step_count, 2);
    ps_input(&s, PS_LEFT);
    EXPECT_EQ(s.last_step_dir, -1);
    // Valid indices run from 0 to 3 here, and the first one past the end gives null.
    EXPECT_EQ(ps_entry(&s, 4), nullptr);
    EXPECT_EQ(ps_entry(&s, 2)->id, PE_REPLAY);

    // Counters survive a reopening; the rest does not.
    ps_open(&s, nullptr);
    EXPECT_EQ(s.open_count, 2);
    // Two steps right and one left before the reopening.
    EXPECT_EQ(s.step_count, 3);
    EXPECT_EQ(s.last_step_dir, 0);
    EXPECT_EQ(ps_selected(&s), 0);
}

TEST_F(PauseScreen, GuardAfterOpening) {
    ps_open(&s, nullptr);
    ps_input(&s, PS_ACCEPT);
    ps_input(&s, PS_BACK);
    ps_input(&s, PS_START);
    EXPECT_EQ(ps_busy(&s), 0);
    // The guard is lifted by the update call itself, not by elapsed time, so a step of zero is
    // enough.
    ps_update(&s, 0.0f);
    ps_input(&s, PS_ACCEPT);
    EXPECT_EQ(ps_busy(&s), 1);
    // A count of 1 shows that the three guarded inputs started no exit.
    EXPECT_EQ(s.exit_count, 1);
}

TEST_F(PauseScreen, ExploreResumesAfterTheExitAnimation) {
    ps_input(&s, PS_ACCEPT);
    EXPECT_EQ(ps_busy(&s), 1);
    ps_input(&s, PS_BACK);  // ignored while exiting
    ps_input(&s, PS_RIGHT);
    EXPECT_EQ(ps_selected(&s), 0);
    // The exit lasts longer than 0.3 s but no longer than 0.32 s, and the event is queued only
    // when it ends.
    ps_update(&s, 0.3f);
    EXPECT_EQ(events(&s), std::vector<int>{});
    // A negative step must not wind the timer back, or the 0.02 s that follows could not finish
    // the exit.
    ps_update(&s, -1.0f);
    ps_update(&s, 0.02f);
    EXPECT_EQ(events(&s), std::vector<int>{PS_EV_RESUME});
    EXPECT_EQ(ps_busy(&s), 0);
    EXPECT_EQ(s.exit_count, 1);
}

TEST_F(PauseScreen, OptionsBackAndStartExit) {
    select(1);
    ps_input(&s, PS_ACCEPT);
    ps_update(&s, 0.32f);
    EXPECT_EQ(events(&s), std::vector<int>{PS_EV_OPTIONS});
    // Back and Start leave the screen without Accept, and both go through the same exit delay to
    // the resume event.
    for (int code : {PS_BACK, PS_START}) {
        ps_open(&s, nullptr);
        ps_update(&s, 0.01f);
        ps_input(&s, code);
        ps_update(&s, 0.32f);
        EXPECT_EQ(events(&s), std::vector<int>{PS_EV_RESUME}) << code;
    }
}

TEST_F(PauseScreen, ResumeRaceIsImmediateAndReplayExits) {
    pause_context race = ctx(1, 1);
    race.replay = 1;
    ps_open(&s, &race);
    ps_update(&s, 0.01f);
    EXPECT_STREQ(ps_caption(&s), "Resume Race");
    ps_input(&s, PS_ACCEPT);
    // Unlike the return to Explore Mode, resuming a race starts no exit, so the event is there
    // after an update of zero seconds.
    EXPECT_EQ(ps_busy(&s), 0);
    ps_update(&s, 0.0f);
    EXPECT_EQ(events(&s), std::vector<int>{PS_EV_RESUME});

    // No reopening is needed, since the screen still takes input. Replay is index 4 after Resume,
    // Restart, Explore and Options, and can be selected only because race.replay is set.
    select(4);
    EXPECT_STREQ(ps_caption(&s), "Replay");
    ps_input(&s, PS_ACCEPT);
    ps_update(&s, 0.5f);
    EXPECT_EQ(events(&s), std::vector<int>{PS_EV_REPLAY});
}

TEST_F(PauseScreen, ConfirmAndCancelQuit) {
    select(3);
    ps_input(&s, PS_ACCEPT);
    ASSERT_EQ(ps_dialog_open(&s), 1);
    // The count rises once when a dialog opens and once when it closes, so the cancelled and the
    // confirmed round together reach 4.
    EXPECT_EQ(s.dim_count, 1);
    EXPECT_EQ(s.dialog.spec.type, GD_QUIT);
    // The message depends on progress_lost: this key is for 0, and a later test sets the flag and
    // expects another key for the same dialog type.
    EXPECT_EQ(s.dialog.spec.message_key, 0x6F4796A6u);
    // Left and right move the dialog's focus, not the carousel.
    ps_input(&s, PS_LEFT);
    EXPECT_EQ(s.dialog.focus, 0);
    EXPECT_EQ(ps_selected(&s), 3);
    ps_input(&s, PS_RIGHT);
    ps_input(&s, PS_ACCEPT);  // the focus is on Cancel
    // Accept only starts the closing, and updates finish it. Cancelling queues no event and leaves
    // the carousel on Quit, so the next Accept opens the same dialog again.
    ps_update(&s, 0.14f);
    EXPECT_EQ(ps_dialog_open(&s), 0);
    EXPECT_EQ(events(&s), std::vector<int>{});
    EXPECT_EQ(s.dim_count, 2);
    EXPECT_EQ(s.carousel.fade, 1);

    ps_input(&s, PS_ACCEPT);
    // Focus 0 is the confirming button and Right leads to Cancel, so Left makes sure that Accept
    // confirms.
    ps_input(&s, PS_LEFT);
    ps_input(&s, PS_ACCEPT);
    // The event waits for the dialog to finish closing: nothing after 0.1 s, then the quit event
    // by 0.15 s.
    ps_update(&s, 0.1f);
    EXPECT_EQ(events(&s), std::vector<int>{});
    ps_update(&s, 0.05f);
    EXPECT_EQ(events(&s), std::vector<int>{PS_EV_QUIT});
    EXPECT_EQ(s.dim_count, 4);
    // The closed dialog's record is cleared whole.
    EXPECT_EQ(s.dialog.close_count, 0);
    EXPECT_EQ(s.dialog.spec.package, nullptr);
}

TEST_F(PauseScreen, ConfirmedEntriesGiveTheirEvents) {
    // The list is World Map, Resume, Restart, Explore, Options, Replay, Quit. The garage flag adds
    // nothing in a race, so Quit stays at index 6. Indices 1, 4 and 5 are left out of the table
    // because they ask for no confirmation.
    pause_context race = ctx(1, 1);
    race.world_map = 1;
    race.progress_lost = 1;
    race.garage = 1;
    struct {
        int index, event, type;
        uint32_t key;
    } cases[] = {
        {0, PS_EV_WORLD_MAP, GD_WORLD_MAP, 0xE761C8B8u},
        {2, PS_EV_RESTART, GD_RESTART, 0xAA50AA02u},
        {3, PS_EV_EXPLORE, GD_EXPLORE, 0x07CD17B0u},
        {6, PS_EV_QUIT, GD_QUIT, 0xE15B558Au},
    };
    for (auto& k : cases) {
        // Reopening resets the selection to 0 and brings back the guard, so an update has to
        // follow before Accept counts.
        ps_open(&s, &race);
        ps_update(&s, 0.01f);
        select(k.index);
        ps_input(&s, PS_ACCEPT);
        ASSERT_EQ(ps_dialog_open(&s), 1) << k.index;
        EXPECT_EQ(s.dialog.spec.type, k.type);
        EXPECT_EQ(s.dialog.spec.message_key, k.key);
        ps_input(&s, PS_LEFT);
        ps_input(&s, PS_ACCEPT);
        // Long enough for the dialog to close, which is when the event is queued. Draining it here
        // keeps it out of the next case.
        ps_update(&s, 0.2f);
        EXPECT_EQ(events(&s), std::vector<int>{k.event}) << k.index;
    }
    // Garage from free roam.
    pause_context free = ctx(1, 0);
    // In free roam the same flag does add an entry, at index 1 right after Explore.
    free.garage = 1;
    ps_open(&s, &free);
    ps_update(&s, 0.01f);
    select(1);
    ps_input(&s, PS_ACCEPT);
    EXPECT_EQ(s.dialog.spec.type, GD_GARAGE);
    ps_input(&s, PS_LEFT);
    ps_input(&s, PS_ACCEPT);
    ps_update(&s, 0.2f);
    EXPECT_EQ(events(&s), std::vector<int>{PS_EV_GARAGE});
}

TEST_F(PauseScreen, DialogOpenedInTheGuardFrameIgnoresAccept) {
    // A list whose first entry asks for confirmation.
    pause_entry quit[1];
    // A race with a group of 3 builds the quit entry alone, which is why an array of one is large
    // enough. Another context could write past it.
    pause_context c = ctx(1, 1, 3);
    ASSERT_EQ(pe_build(&c, quit), 1);
    ps_open_entries(&s, &c, quit, 1);
    ps_update(&s, 0.01f);
    ps_input(&s, PS_ACCEPT);
    ASSERT_EQ(ps_dialog_open(&s), 1);
    // Force the guard, as right after an opening, and check both paths.
    s.just_opened = 1;
    ps_input(&s, PS_BACK);
    ps_input(&s, PS_ACCEPT);
    // Neither Back nor Accept may start closing the dialog while the guard is set.
    EXPECT_EQ(s.dialog.closing, 0);
    ps_input(&s, PS_LEFT);
    // Moving the focus is still allowed during the guard; only closing is held back.
    EXPECT_EQ(s.dialog.focus, 0);
    ps_input(&s, 9);
    // The update clears the guard that was set by hand, so the next Back does close the dialog.
    ps_update(&s, 0.01f);
    ps_input(&s, PS_BACK);
    EXPECT_EQ(s.dialog.closing, 1);
}

TEST_F(PauseScreen, OpenEntriesClampsAndRecomputesDisabled) {
    pause_entry list[12];
    pause_context c = ctx(1, 0);
    int n = pe_build(&c, list);
    ASSERT_EQ(n, 4);
    // Copies of the first entry pad the list to 12, two more than the screen keeps.
    for (int i = n; i < 12; ++i) list[i] = list[0];
    list[0].disabled = 1;  // recomputed: not availability-dependent
    list[2].disabled = 0;  // "Replay" without replay: disabled again
    EXPECT_EQ(ps_open_entries(&s, &c, list, 12), 0);
    // The count is clamped at both ends: 12 becomes 10, and the -2 further down becomes 0.
    EXPECT_EQ(ps_count(&s), 10);
    // The caller's flags are ignored: disabled is worked out again from availability_dependent and
    // the context's replay field.
    EXPECT_EQ(ps_entry(&s, 0)->disabled, 0);
    EXPECT_EQ(ps_entry(&s, 2)->disabled, 1);
    EXPECT_EQ(ps_open_entries(&s, &c, list, -2), 0);
    EXPECT_EQ(ps_count(&s), 0);
    // An empty list gives an empty caption, not a null one.
    EXPECT_STREQ(ps_caption(&s), "");
    ps_update(&s, 0.01f);
    ps_input(&s, PS_ACCEPT);  // nothing to activate
    EXPECT_EQ(ps_busy(&s), 0);
    c.replay = 1;
    ps_open_entries(&s, &c, list, 4);
    // The same entry becomes selectable once the context has replay available.
    EXPECT_EQ(ps_entry(&s, 2)->disabled, 0);
}

TEST_F(PauseScreen, QueueDropsTheFifthEvent) {
    // Each pass outlasts the exit delay and queues one resume event. Nothing is polled in between,
    // so six events meet a queue that holds four.
    for (int i = 0; i < 6; ++i) {
        ps_input(&s, PS_BACK);
        ps_update(&s, 0.33f);
    }
    EXPECT_EQ(events(&s), std::vector<int>(4, PS_EV_RESUME));
    EXPECT_EQ(ps_poll(&s), 0);
}

TEST_F(PauseScreen, Pointer) {
    // Arrow presses step like keys, counted.
    ps_pointer_press(&s, 250, -10);
    EXPECT_EQ(ps_selected(&s), 1);
    EXPECT_EQ(s.step_count, 1);
    // Each press is paired with a release, so no held press carries over into the next check.
    ps_pointer_release(&s, 250, -10);
    ps_pointer_press(&s, -250, -10);
    EXPECT_EQ(ps_selected(&s), 0);
    ps_pointer_release(&s, -250, -10);
    // Press on the selected slot, release elsewhere: nothing.
    ps_pointer_press(&s, 0, -14);
    EXPECT_EQ(s.press, 1);
    // Activation needs the press and the release on the same target, so moving off before letting
    // go cancels it.
    ps_pointer_release(&s, 200, -14);
    EXPECT_EQ(ps_busy(&s), 0);
    // A click activates.
    ps_pointer_click(&s, 5, -10);
    EXPECT_EQ(ps_busy(&s), 1);
    ps_pointer_click(&s, 250, -10);  // ignored while exiting
    EXPECT_EQ(ps_selected(&s), 0);

    // Not in the guard frame.
    ps_open(&s, nullptr);
    ps_pointer_click(&s, 0, -14);
    EXPECT_EQ(ps_busy(&s), 0);

    // Dialog buttons: press and release on the same button.
    ps_update(&s, 0.01f);
    select(3);
    ps_input(&s, PS_ACCEPT);
    ASSERT_EQ(ps_dialog_open(&s), 1);
    // Negative x is the left, confirming button and positive x the right one. The press is
    // remembered, and only a release on the same button acts on it.
    ps_pointer_press(&s, -150, 70);
    EXPECT_EQ(s.press, 1);
    ps_pointer_release(&s, 150, 70);  // moved to the other button
    EXPECT_EQ(s.dialog.closing, 0);
    ps_pointer_press(&s, 0, 70);
    // The point midway between the two buttons belongs to neither, so no press is recorded.
    EXPECT_EQ(s.press, 0);
    ps_pointer_press(&s, -150, 70);
    // The release may drift within the button; it need not hit the exact point of the press.
    ps_pointer_release(&s, -149, 71);
    EXPECT_EQ(s.dialog.closing, 1);
    ps_update(&s, 0.2f);
    EXPECT_EQ(events(&s), std::vector<int>{PS_EV_QUIT});
}

// The options menu model: hub, Display, Customize by caps, Gameplay,
// Controls, requests, exits, the save on leaving Display and the reset.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "menu/options_menu.h"
#include "settings/controls_sdl.h"
#include "ui/fqui_util.h"

namespace {

// A store in which nothing is ever found and each write fails, so a save must end in ST_IO.
int32_t fail_exists(void*, const char*) { return 0; }
int32_t fail_get_dword(void*, const char*, uint32_t*) { return 0; }
int32_t fail_get_string(void*, const char*, char*, size_t) { return 0; }
int32_t fail_set_dword(void*, const char*, uint32_t) { return ST_IO; }
int32_t fail_set_string(void*, const char*, const char*) { return ST_IO; }
void fail_close(void*) {}
// Filled by position, so the order has to follow the members of settings_store_ops.
const settings_store_ops k_failing = {fail_exists, fail_get_dword, fail_get_string,
                                      fail_set_dword, fail_set_string, fail_close};

// Takes events until the poll returns 0, which marks an empty queue and is therefore no event. A
// second call returns just what came in between.
std::vector<int> drain(options_menu* m) {
    std::vector<int> out;
    for (int e; (e = om_poll_event(m)) != 0;) out.push_back(e);
    return out;
}

// Row numbers on Customize shift with the caps and the separator, so tests find rows by caption.
// Returns -1 when there is no such row.
int row_named(const options_menu* m, const char* caption) {
    for (int i = 0; i < om_row_count(m); ++i)
        if (std::strcmp(om_row(m, i)->caption, caption) == 0) return i;
    return -1;
}

}  // namespace

struct Options : testing::Test {
    options_menu* m = nullptr;
    // The menu works on this struct through a pointer: tests write `g.v` to set up a state and
    // read it to see what the menu changed.
    gfx_settings g{};
    gfx_caps caps{};
    settings_store store{};
    // Stands for the host's own flag. The menu reaches it through `cfg`, and a null pointer there
    // closes off the Gameplay screen.
    int32_t mouse_look = 0;
    options_config cfg{};
    // Stays null unless a test calls attach_controls; freeing null in TearDown does nothing.
    controls_state* cx = nullptr;

    void SetUp() override {
        // The model has to start as zeroed memory.
        m = (options_menu*)calloc(1, sizeof(options_menu));
        st_gfx_defaults(&g);
        st_gfx_caps_full(&caps, 1);
        ASSERT_EQ(st_reg_open_memory(&store), 0);
        om_config_default(&cfg, 1);
        cfg.mouse_look = &mouse_look;
    }
    void TearDown() override {
        st_reg_close(&store);
        free(m);
        free(cx);
    }
    // Reads `cfg`, `g`, `caps` and `store` as they are now, so a test changes them first and then
    // calls this again.
    void hub() { om_open_hub(m, &cfg, &g, &caps, &store); }
    // Call it before opening the hub, which then lists a fifth entry.
    void attach_controls() {
        cx = (controls_state*)calloc(1, sizeof(controls_state));
        cb_bindings_defaults(cx);
        om_set_controls(m, cx, nullptr, 1);
    }
    // Steps the hub to an entry, accepts it and runs out the exit.
    void enter(int entry) {
        while (om_hub_focus(m) < entry && m->hub.selected < m->hub.count - 1) om_input(m, OM_RIGHT);
        while (om_hub_focus(m) > entry) om_input(m, OM_LEFT);
        om_input(m, OM_ACCEPT);
        // 0.32 s is the hub package's exit time of 320 ms. For an entry that does not open, no
        // exit runs and the hub stays up.
        om_update(m, 0.32f);
    }
    // Goes through the hub as a player would. A failed ASSERT returns from this helper, not from
    // the test that called it.
    void display() {
        hub();
        enter(1);
        ASSERT_EQ(om_screen(m), OM_DISPLAY);
    }
    void customize() {
        display();
        // Row index 2 is "Customize Display Settings".
        focus(2);
        om_input(m, OM_ACCEPT);
        om_update(m, 0.32f);  // Display's own exit time
        ASSERT_EQ(om_screen(m), OM_CUSTOMIZE);
    }
    // Sends one key press per row, so scrolling and step counts move as they do in play. The row
    // must exist: past the last row the focus stops moving and the loop would not end.
    void focus(int row) {
        while (om_focus(m) < row) om_input(m, OM_DOWN);
        while (om_focus(m) > row) om_input(m, OM_UP);
    }
};

TEST_F(Options, ConfigDefaults) {
    options_config c;
    // Filled with junk first, so a field that om_config_default left unwritten would show up in
    // the checks.
    std::memset(&c, 0x5A, sizeof(c));
    om_config_default(&c, 0);
    EXPECT_EQ(c.host_kind, 0);
    EXPECT_EQ(c.separator, 0);
    EXPECT_EQ(c.cpu_figure, 3000);
    EXPECT_EQ(c.rating, 5.0);
    EXPECT_EQ(c.mouse_look, nullptr);
}

TEST_F(Options, HubEntriesAndSteps) {
    cfg.host_kind = 0;  // forced to the in-game kind
    hub();
    // The menu holds its own config, and opening the hub puts kind 1 into it whatever the caller
    // passed.
    EXPECT_EQ(m->config.host_kind, 1);
    EXPECT_EQ(om_is_open(m), 1);
    EXPECT_EQ(om_screen(m), OM_HUB);
    EXPECT_EQ(om_hub_count(m), 4);
    // The index equals the count, so this is the first one out of range.
    EXPECT_EQ(om_hub_entry_of(m, 4), nullptr);
    EXPECT_FLOAT_EQ(m->hub.track_width, 564);
    struct {
        const char* caption;
        uint32_t icon, key;
    } table[] = {{"Audio", 0xF37AF144u, 0xE76CD783u},
                 {"Display", 0x8A006328u, 0x4204D527u},
                 {"Gameplay", 0x4DF98FB2u, 0xD0CF6EE1u},
                 {"Player", 0xD708EFEFu, 0xF760EABEu}};
    for (int i = 0; i < 4; ++i) {
        const om_hub_item* e = om_hub_entry_of(m, i);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->caption, table[i].caption);
        EXPECT_EQ(e->icon_hash, table[i].icon);
        EXPECT_EQ(e->caption_key, table[i].key);
        // Both accessors must hand out the same entry object, not equal copies.
        EXPECT_EQ(om_hub_entry(i), e);
    }
    EXPECT_EQ(om_hub_entry(4), nullptr);

    // Audio and Player do nothing on accept.
    om_input(m, OM_ACCEPT);
    EXPECT_EQ(m->exiting, 0);
    EXPECT_EQ(m->last_hub_activation, 0);
    om_input(m, OM_RIGHT);
    om_input(m, OM_RIGHT);
    om_input(m, OM_RIGHT);
    // Four presses over four entries: 0 to 1, 2 and 3, then one that cannot move. The step count
    // stays at 3, so the refused press is not counted.
    om_input(m, OM_RIGHT);  // at the end
    EXPECT_EQ(om_hub_focus(m), 3);
    EXPECT_EQ(m->step_count, 3);
    EXPECT_EQ(m->last_step_dir, 1);
    om_input(m, OM_ACCEPT);
    EXPECT_EQ(m->exiting, 0);
    // None of these inputs has an effect in the hub.
    om_input(m, OM_UP);
    om_input(m, OM_DOWN);
    om_input(m, OM_RESET);
    EXPECT_EQ(m->exiting, 0);
    EXPECT_EQ(om_hub_remembered(m), 3);

    // Remembered within a session, forgotten by the reset.
    om_input(m, OM_LEFT);
    // LEFT took the focus from 3 to 2, and reopening keeps it there. After om_reset_session the
    // hub opens on entry 0 again.
    hub();
    EXPECT_EQ(om_hub_focus(m), 2);
    om_reset_session(m);
    hub();
    EXPECT_EQ(om_hub_focus(m), 0);
}

TEST_F(Options, GameplayNeedsTheMouseLookFlag) {
    // Without a flag to change, the entry can be accepted but leads nowhere: the activation is
    // recorded as 2 and the hub stays on screen.
    cfg.mouse_look = nullptr;
    hub();
    enter(2);
    EXPECT_EQ(om_screen(m), OM_HUB);
    EXPECT_EQ(m->last_hub_activation, 2);

    cfg.mouse_look = &mouse_look;
    hub();
    enter(2);
    ASSERT_EQ(om_screen(m), OM_GAMEPLAY);
    ASSERT_EQ(om_row_count(m), 1);
    const option_row* r = om_row(m, 0);
    EXPECT_EQ(r->kind, OM_KIND_MOUSE_LOOK);
    // A key of 0 means the caption has no entry in the string table, so the text itself is what
    // there is.
    EXPECT_EQ(r->caption_key, 0u);
    EXPECT_STREQ(r->caption, "Right mouse look");
    uint32_t key;
    EXPECT_STREQ(om_row_value_text(m, 0, &key), "Off");
    EXPECT_EQ(key, 0x0000CCFAu);
    // ACCEPT and LEFT both toggle the switch, and the change goes straight into the host's
    // variable.
    om_input(m, OM_ACCEPT);
    EXPECT_EQ(mouse_look, 1);
    EXPECT_STREQ(om_row_value_text(m, 0, &key), "On");
    om_input(m, OM_LEFT);
    EXPECT_EQ(mouse_look, 0);
    EXPECT_EQ(om_take_apply_request(m), 0);  // no request for the host's flag
    uint32_t k1;
    EXPECT_STREQ(om_header(1, OM_GAMEPLAY, 1, &k1), "Gameplay");
    EXPECT_EQ(k1, 0xD0CF6EE1u);
    // Leaving Gameplay queues no event, unlike leaving Display, which queues OM_EV_DONE.
    om_input(m, OM_BACK);
    om_update(m, 0.32f);
    EXPECT_EQ(om_screen(m), OM_HUB);
    EXPECT_EQ(drain(m), std::vector<int>{});
}

TEST_F(Options, HubExits) {
    hub();
    om_input(m, OM_BACK);
    // The exit takes 0.32 s: at 0.3 the menu is still open, at 0.321 it is closed. START pressed
    // in between must not turn the BACK event into a resume.
    om_update(m, 0.3f);
    EXPECT_EQ(om_is_open(m), 1);
    om_input(m, OM_START);  // ignored while exiting
    om_update(m, 0.021f);
    EXPECT_EQ(om_is_open(m), 0);
    EXPECT_EQ(drain(m), std::vector<int>{OM_EV_BACK});
    hub();
    om_input(m, OM_RIGHT);
    om_input(m, OM_START);
    om_update(m, 0.4f);
    EXPECT_EQ(drain(m), std::vector<int>{OM_EV_RESUME});
    // -1 means no remembered entry. It differs from reopening an open hub, which keeps the focus.
    EXPECT_EQ(om_hub_remembered(m), -1);  // closing forgets the entry
    om_input(m, OM_ACCEPT);                // closed: nothing
    om_update(m, 1.0f);
    EXPECT_EQ(drain(m), std::vector<int>{});
}

TEST_F(Options, DisplayRowsAndValues) {
    // Index 2 of the resolution list, shown as "1024x768" further down.
    g.v[27] = 2;
    display();
    ASSERT_EQ(om_row_count(m), 4);
    struct {
        int type, kind;
        uint32_t key;
        const char* caption;
        // `value` is the index into `g.v`, with -1 for actions, which hold no value. The limits
        // are compared just for range rows, so those given for Resolution are not checked.
        int value, min, max, style, reinit;
    } rows[] = {
        {OM_SWITCH, OM_KIND_RESOLUTION, 0xA9A76BBAu, "Resolution", 27, 0, 1, 1, 1},
        {OM_RANGE, OM_KIND_LEVEL, 0xB55E7665u, "Level Of Detail", 30, 1, 5, 0, 1},
        {OM_ACTION, OM_KIND_CUSTOMIZE, 0x381FE1E9u, "Customize Display Settings", -1, 0, 0, 0, 0},
        {OM_ACTION, OM_KIND_RESET, 0x13F0EDEBu, "Default Settings", -1, 0, 0, 0, 0},
    };
    for (int i = 0; i < 4; ++i) {
        const option_row* r = om_row(m, i);
        SCOPED_TRACE(rows[i].caption);
        // Ids count from 1 while row indexes count from 0.
        EXPECT_EQ(r->id, i + 1);
        EXPECT_EQ(r->type, rows[i].type);
        EXPECT_EQ(r->kind, rows[i].kind);
        EXPECT_EQ(r->caption_key, rows[i].key);
        EXPECT_STREQ(r->caption, rows[i].caption);
        EXPECT_EQ(r->value_index, rows[i].value);
        EXPECT_EQ(r->style, rows[i].style);
        EXPECT_EQ(r->reinit, rows[i].reinit);
        EXPECT_EQ(r->selectable, 1);
        if (r->type == OM_RANGE) {
            EXPECT_EQ(r->min, rows[i].min);
            EXPECT_EQ(r->max, rows[i].max);
        }
    }
    EXPECT_EQ(om_row(m, 4), nullptr);
    EXPECT_EQ(om_focus(m), 0);
    // Preset to a nonzero figure so that the 0 written for a text without a key can be seen.
    uint32_t key = 9;
    EXPECT_STREQ(om_row_value_text(m, 0, &key), "1024x768");
    EXPECT_EQ(key, 0u);
    EXPECT_STREQ(om_row_value_text(m, 2, &key), "");
    // A row past the end gives an empty text, not null.
    EXPECT_STREQ(om_row_value_text(m, 9, &key), "");
    EXPECT_STREQ(om_header(1, OM_DISPLAY, 0, &key), "PAUSE OPTIONS");
    EXPECT_EQ(key, 0x1D7BB6C9u);
    EXPECT_STREQ(om_header(1, OM_DISPLAY, 1, &key), "DISPLAY");
    EXPECT_EQ(key, 0xEF1BB23Bu);
    // One for the hub and one for Display.
    EXPECT_EQ(m->screen_entry_count, 2);
}

TEST_F(Options, ResolutionSteps) {
    g.v[27] = 4;
    // caps.v[31 + n] tells whether resolution n is available. With entry 5 at 0, stepping right
    // from 4 is refused, and neither request is raised.
    caps.v[31 + 5] = 0;  // 1600x1200 unavailable
    display();
    om_input(m, OM_RIGHT);
    EXPECT_EQ(g.v[27], 4);
    EXPECT_EQ(om_take_apply_request(m), 0);
    EXPECT_EQ(om_take_reinit_request(m), 0);
    // 4 to 3 is available, so the value changes and asks for both an apply and a reinit.
    om_input(m, OM_LEFT);
    EXPECT_EQ(g.v[27], 3);
    EXPECT_STREQ(om_row_value_text(m, 0, nullptr), "1280x960");
    // The pending calls just look; the take calls return the request and clear it, so a second
    // take gives 0.
    EXPECT_EQ(om_apply_pending(m), 1);
    EXPECT_EQ(om_reinit_pending(m), 1);
    EXPECT_EQ(om_take_apply_request(m), 1);
    EXPECT_EQ(om_take_apply_request(m), 0);
    EXPECT_EQ(om_take_reinit_request(m), 1);

    // Without caps the resolution cannot change; above 5 neither.
    om_open(m, &cfg, &g, nullptr, &store);
    EXPECT_EQ(om_screen(m), OM_DISPLAY);
    om_input(m, OM_LEFT);
    EXPECT_EQ(g.v[27], 3);
    // The known resolutions are 0 to 5. A stored 6 has no text, and stepping leaves it alone
    // rather than pulling it into range.
    g.v[27] = 6;
    om_open(m, &cfg, &g, &caps, &store);
    EXPECT_STREQ(om_row_value_text(m, 0, nullptr), "");  // shown index unknown
    om_input(m, OM_LEFT);
    EXPECT_EQ(g.v[27], 6);
}

TEST_F(Options, LevelOfDetail) {
    g.v[30] = 5;
    display();
    focus(1);
    int steps = m->step_count;
    // 5 is the maximum, so nothing changes and no request is raised, yet the step counter goes up.
    // The hub differs: there a refused step is not counted.
    om_input(m, OM_RIGHT);
    EXPECT_EQ(g.v[30], 5);
    EXPECT_EQ(om_take_apply_request(m), 0);
    EXPECT_EQ(m->step_count, steps + 1);  // counted even without a change
    gfx_settings want = g;
    // The level sets other values besides v[30], so the expected struct is built with the same
    // call and compared whole. 4 is the new level and 5.0 the rating that om_config_default puts
    // in the config.
    st_gfx_set_level(&want, &caps, 4, 5.0);
    om_input(m, OM_LEFT);
    EXPECT_EQ(std::memcmp(&g, &want, sizeof(g)), 0);
    EXPECT_EQ(g.v[30], 4);
    EXPECT_EQ(om_take_apply_request(m), 1);
    EXPECT_EQ(om_take_reinit_request(m), 1);
    EXPECT_EQ(m->last_step_dir, -1);

    // Without caps the level is stored alone.
    gfx_settings before = g;
    om_open(m, &cfg, &g, nullptr, &store);
    focus(1);
    om_input(m, OM_LEFT);
    // Just this field may differ. Without caps the other values cannot be derived from the level
    // and stay as they were.
    before.v[30] = 3;
    EXPECT_EQ(std::memcmp(&g, &before, sizeof(g)), 0);
    // A value below the range moves to min + 1 on right and stays on left.
    g.v[30] = -4;
    om_input(m, OM_LEFT);
    EXPECT_EQ(g.v[30], -4);
    EXPECT_EQ(om_row_value(m, 1), 1);
    om_input(m, OM_RIGHT);
    EXPECT_EQ(g.v[30], 2);
    EXPECT_FLOAT_EQ(om_row_fill(m, 1), 0.25f);
    EXPECT_FLOAT_EQ(om_row_fill(m, 0), 0.0f);
}

TEST_F(Options, LeavingDisplaySavesOnce) {
    display();
    // Written past the menu, so the saved 2 shows that the save takes the struct as it stands when
    // the screen closes.
    g.v[30] = 2;
    om_input(m, OM_BACK);
    // The save belongs to the end of the exit: not yet at 0.319 s, done once at 0.321 s.
    om_update(m, 0.319f);
    EXPECT_EQ(m->save_count, 0);
    om_update(m, 0.002f);
    EXPECT_EQ(m->save_count, 1);
    EXPECT_EQ(m->save_result, 0);
    EXPECT_EQ(om_screen(m), OM_HUB);
    EXPECT_EQ(drain(m), std::vector<int>{OM_EV_DONE});
    uint32_t v = 0;
    EXPECT_EQ(st_reg_get_dword(&store, st_gfx_value_name(30), &v), 1);
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(om_take_save_failure(m), 0);
    // The hub comes back on the Display entry.
    EXPECT_EQ(om_hub_focus(m), 1);

    // No store: nothing saved, the count stays.
    om_open(m, &cfg, &g, &caps, nullptr);
    om_input(m, OM_BACK);
    om_update(m, 0.4f);
    // The counter counts save attempts and survives reopening the menu. Without a store there is
    // no attempt, but the event is still sent.
    EXPECT_EQ(m->save_count, 1);
    EXPECT_EQ(drain(m), std::vector<int>{OM_EV_DONE});
}

TEST_F(Options, FailedSaveIsKeptAndReportedOnce) {
    // The save is attempted and counted, and OM_EV_DONE is sent even though it failed. The code is
    // kept for the host to collect.
    settings_store bad{&k_failing, nullptr};
    om_open(m, &cfg, &g, &caps, &bad);
    om_input(m, OM_BACK);
    om_update(m, 0.4f);
    EXPECT_EQ(m->save_count, 1);
    EXPECT_EQ(m->save_result, ST_IO);
    EXPECT_EQ(drain(m), std::vector<int>{OM_EV_DONE});
    testing::internal::CaptureStderr();
    // Reporting prints the failure and clears it, so the second call returns 0 and the captured
    // text holds a single line. The -2 in it is ST_IO.
    EXPECT_EQ(om_report_save_failure(m), ST_IO);
    EXPECT_EQ(om_report_save_failure(m), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "options: could not save the graphics settings (-2)\n");
    // A later good save does not bring it back; the kept result follows it.
    om_open(m, &cfg, &g, &caps, &store);
    EXPECT_EQ(m->save_count, 1);
    om_input(m, OM_BACK);
    om_update(m, 0.4f);
    EXPECT_EQ(m->save_result, 0);
    EXPECT_EQ(om_take_save_failure(m), 0);
    // A closed store fails with its own code.
    settings_store closed{};
    om_open(m, &cfg, &g, &caps, &closed);
    om_input(m, OM_BACK);
    om_update(m, 0.4f);
    EXPECT_EQ(om_take_save_failure(m), ST_INVALID);
}

TEST_F(Options, StartAndBackByScreen) {
    display();
    om_input(m, OM_START);
    // START closes the whole menu after the same 0.32 s, with a resume event in place of
    // OM_EV_DONE.
    om_update(m, 0.3f);
    EXPECT_EQ(om_is_open(m), 1);
    om_update(m, 0.03f);
    EXPECT_EQ(om_is_open(m), 0);
    EXPECT_EQ(drain(m), std::vector<int>{OM_EV_RESUME});

    customize();
    om_input(m, OM_START);
    // Customize ignores START and is left with BACK.
    EXPECT_EQ(m->exiting, 0);
    om_input(m, OM_BACK);
    // Customize has a shorter exit of 140 ms, checked at 0.139 and 0.141 s.
    om_update(m, 0.139f);
    EXPECT_EQ(om_screen(m), OM_CUSTOMIZE);
    om_update(m, 0.002f);
    EXPECT_EQ(om_screen(m), OM_DISPLAY);
    // Going from Display into Customize and back saves nothing.
    EXPECT_EQ(m->save_count, 0);
}

TEST_F(Options, CustomizeByCaps) {
    customize();
    // 21 rows without the separator and without the anti-aliasing row, which the caps of this
    // fixture leave out.
    EXPECT_EQ(om_row_count(m), 21);
    EXPECT_EQ(row_named(m, "Full Screen Anti-Aliasing"), -1);
    const option_row* r = om_row(m, 0);
    EXPECT_STREQ(r->caption, "Car Reflection Update Rate");
    EXPECT_EQ(r->type, OM_RANGE);
    EXPECT_EQ(r->max, 3);
    r = om_row(m, row_named(m, "Texture Filtering"));
    EXPECT_EQ(r->max, 2);
    EXPECT_EQ(r->value_index, 26);
    r = om_row(m, row_named(m, "Vsync"));
    EXPECT_EQ(r->type, OM_SWITCH);
    EXPECT_EQ(r->style, 4);
    EXPECT_EQ(r->max, 1);
    // The last row: index 20, id 21.
    EXPECT_EQ(r->id, 21);
    EXPECT_STREQ(om_row(m, 20)->caption, "Vsync");
    uint32_t key;
    EXPECT_STREQ(om_header(1, OM_CUSTOMIZE, 0, &key), "Customize Display Settings");
    EXPECT_EQ(om_header(1, OM_CUSTOMIZE, 1, &key), nullptr);

    struct {
        const char* what;
        // The cap becomes the row's maximum, because the table has none for this row. 4 gives a
        // range of 0 to 4, 0 leaves nothing to choose, and INT_MAX means no limit, which gives no
        // usable maximum either.
        int fsaa_cap;
        int present, max;
    } fsaa[] = {{"four", 4, 1, 4}, {"zero", 0, 0, 0}, {"unlimited", INT_MAX, 0, 0}};
    for (auto& k : fsaa) {
        caps.v[22] = k.fsaa_cap;
        // Rows are built when the screen opens, so each change of caps needs a new entry.
        customize();
        int i = row_named(m, "Full Screen Anti-Aliasing");
        EXPECT_EQ(i >= 0, k.present == 1) << k.what;
        if (i >= 0) {
            EXPECT_EQ(om_row(m, i)->type, OM_RANGE);
            EXPECT_EQ(om_row(m, i)->min, 0);
            EXPECT_EQ(om_row(m, i)->max, k.max);
        }
    }
    // A cap lowers a table max; a cap of 0 leaves a switch out.
    caps.v[22] = 0;
    // The table maximum of 3 drops to the cap of 1.
    caps.v[2] = 1;
    caps.v[5] = 0;
    caps.v[29] = 0;  // Vsync is always there
    customize();
    EXPECT_EQ(om_row(m, row_named(m, "Car Reflection Update Rate"))->max, 1);
    EXPECT_EQ(row_named(m, "Car Headlight"), -1);
    EXPECT_NE(row_named(m, "Vsync"), -1);

    // Without caps: range rows need a table max.
    om_open(m, &cfg, &g, nullptr, &store);
    focus(2);
    om_input(m, OM_ACCEPT);
    om_update(m, 0.32f);
    ASSERT_EQ(om_screen(m), OM_CUSTOMIZE);
    // With null caps the switches stay in and the anti-aliasing row, which has no table maximum,
    // is left out.
    EXPECT_EQ(om_row_count(m), 21);
    EXPECT_EQ(row_named(m, "Full Screen Anti-Aliasing"), -1);
    EXPECT_NE(row_named(m, "Car Headlight"), -1);
}

TEST_F(Options, CustomizeSeparator) {
    // Puts a row that cannot be selected at index 1, which makes 22 rows. The focus has to jump
    // over it both ways.
    cfg.separator = 1;
    customize();
    EXPECT_EQ(om_row_count(m), 22);
    const option_row* sep = om_row(m, 1);
    EXPECT_EQ(sep->type, OM_SEPARATOR);
    EXPECT_EQ(sep->kind, OM_KIND_SEPARATOR);
    EXPECT_EQ(sep->selectable, 0);
    EXPECT_EQ(m->list.selectable[1], 0);
    om_input(m, OM_DOWN);  // skips the separator
    EXPECT_EQ(om_focus(m), 2);
    om_input(m, OM_UP);
    EXPECT_EQ(om_focus(m), 0);
}

TEST_F(Options, CustomizeSwitchRequests) {
    customize();
    int headlight = row_named(m, "Car Headlight");
    int vsync = row_named(m, "Vsync");
    focus(headlight);
    // A switch turns any nonzero value to 0 and 0 to 1, so the expected value is worked out from
    // the old one.
    int before = g.v[5];
    om_input(m, OM_ACCEPT);
    EXPECT_EQ(g.v[5], before ? 0 : 1);
    EXPECT_EQ(om_take_apply_request(m), 1);
    // The headlight needs an apply but no reinit, while Vsync below needs both.
    EXPECT_EQ(om_take_reinit_request(m), 0);
    focus(vsync);
    before = g.v[29];
    om_input(m, OM_ACCEPT);
    EXPECT_EQ(g.v[29], before ? 0 : 1);
    EXPECT_EQ(om_take_apply_request(m), 1);
    EXPECT_EQ(om_take_reinit_request(m), 1);
    uint32_t key;
    // The text follows the value in `g` at once. Vsync's "Off" has a different key from the "Off"
    // of the mouse look row, so the same word does not mean the same key.
    g.v[29] = 0;
    EXPECT_STREQ(om_row_value_text(m, vsync, &key), "Off");
    EXPECT_EQ(key, 0x88576CFFu);
    g.v[29] = 1;
    EXPECT_STREQ(om_row_value_text(m, vsync, &key), "On");
    EXPECT_EQ(key, 0x0000063Cu);
    int detail = row_named(m, "Car Reflection Detail");
    g.v[3] = 0;
    EXPECT_STREQ(om_row_value_text(m, detail, &key), "Low");
    EXPECT_EQ(key, 0xB55E7678u);
    g.v[3] = 1;
    EXPECT_STREQ(om_row_value_text(m, detail, &key), "High");
    EXPECT_EQ(key, 0x612AF8A6u);
    // Accept on a range row does nothing.
    focus(0);
    om_input(m, OM_ACCEPT);
    EXPECT_EQ(om_take_apply_request(m), 0);
}

TEST_F(Options, ListScrolling) {
    customize();
    EXPECT_EQ(om_top(m), 0);
    // Eight rows fit on the screen, so with the top at 0 rows 0 to 7 are visible.
    EXPECT_EQ(om_row_visible(m, 7), 1);
    EXPECT_EQ(om_row_visible(m, 8), 0);
    // The window moves as little as needed: focus 8 makes 1 the top row.
    for (int i = 0; i < 8; ++i) om_input(m, OM_DOWN);
    EXPECT_EQ(om_focus(m), 8);
    EXPECT_EQ(om_top(m), 1);
    // More presses than rows: the focus stops at 20, and the top is 20 - 7 = 13.
    for (int i = 0; i < 40; ++i) om_input(m, OM_DOWN);
    EXPECT_EQ(om_focus(m), 20);
    EXPECT_EQ(om_top(m), 13);
    EXPECT_FLOAT_EQ(om_scroll_tab(m), 1.0f);
    EXPECT_EQ(om_row_visible(m, 20), 1);
    EXPECT_EQ(om_row_visible(m, 21), 0);
    // Focus goes from 20 to 7. The window stays put down to row 13 and then follows the focus
    // upward, so the top ends at 7.
    for (int i = 0; i < 13; ++i) om_input(m, OM_UP);
    EXPECT_EQ(om_top(m), 7);
    EXPECT_EQ(om_scrollbar_visible(m), 1);

    // A bare list, for cases the real screens do not produce. Rows 10 and 11 cannot be selected,
    // so moving down from 9 finds no target and ends on the last row, 11, with the top at 11 - 7 =
    // 4.
    om_list l{};
    l.count = 12;
    for (int i = 0; i < 12; ++i) l.selectable[i] = i != 10 && i != 11;
    l.focus = 9;
    om_list_move(&l, 1);  // stops on the unselectable last row
    EXPECT_EQ(l.focus, 11);
    EXPECT_EQ(l.top, 4);
    om_list_move(&l, 0);
    EXPECT_EQ(l.focus, 11);
    om_list empty{};
    // With no rows the focus stays at 0, and the search for a selectable row also answers 0, so a
    // result of 0 does not prove that there is a row.
    om_list_move(&empty, 1);
    EXPECT_EQ(empty.focus, 0);
    EXPECT_EQ(om_first_selectable(&empty), 0);
    l.selectable[0] = 0;
    EXPECT_EQ(om_first_selectable(&l), 1);
}

TEST_F(Options, ResetToDefaults) {
    display();
    focus(3);
    om_input(m, OM_ACCEPT);
    ASSERT_EQ(om_dialog_is_open(m), 1);
    EXPECT_EQ(m->dialog.spec.type, GD_RESET_GRAPHICS);
    EXPECT_EQ(m->dialog_count, 1);
    // The dialog opens on its second button, "No", so accepting twice in a row does not reset
    // anything.
    EXPECT_EQ(om_dialog_focus(m), 1);
    // While the dialog is open it takes the input, and the list's focus stays where it was.
    om_input(m, OM_DOWN);  // to the dialog: nothing
    EXPECT_EQ(om_focus(m), 3);
    om_input(m, OM_RESET);
    om_input(m, OM_ACCEPT);  // "No"
    om_update(m, 0.2f);
    EXPECT_EQ(om_dialog_is_open(m), 0);
    // The counter goes up when the dialog opens and again when it closes.
    EXPECT_EQ(m->dialog_count, 2);
    EXPECT_EQ(om_take_apply_request(m), 0);

    g.v[30] = 1;
    om_input(m, OM_ACCEPT);
    // Moves from "No" to "Yes".
    om_input(m, OM_LEFT);
    om_input(m, OM_ACCEPT);  // "Yes"
    om_update(m, 0.2f);
    gfx_settings want;
    st_gfx_defaults(&want);
    // The level from before the reset is carried into the expected struct, since just the values
    // from index 2 to 30 are compared and the autodetect then writes the level itself.
    want.v[30] = 1;
    st_gfx_autodetect(&want, &caps, 4, 5.0);
    EXPECT_EQ(g.v[30], 4);
    // 29 integers starting at index 2, so indexes 2 to 30; the resolution at 27 and the level at
    // 30 are both included.
    EXPECT_EQ(std::memcmp(&g.v[2], &want.v[2], sizeof(int32_t) * 29), 0);
    EXPECT_EQ(om_take_apply_request(m), 1);
    EXPECT_EQ(om_take_reinit_request(m), 1);
    EXPECT_EQ(om_screen(m), OM_DISPLAY);
    // A confirmed reset puts the focus back on the first row, whereas "No" leaves it on the row
    // that opened the dialog.
    EXPECT_EQ(om_focus(m), 0);

    // Without caps the requests still come.
    om_open(m, &cfg, &g, nullptr, &store);
    focus(3);
    om_input(m, OM_ACCEPT);
    om_input(m, OM_LEFT);
    om_input(m, OM_ACCEPT);
    om_update(m, 0.2f);
    EXPECT_EQ(om_take_apply_request(m), 1);
    EXPECT_EQ(om_take_reinit_request(m), 1);
    // The 4 expected above is the level for the default config's processor figure of 3000 and
    // rating of 5.0.
    EXPECT_EQ(st_perf_level(3000, 5.0), 4);
}

TEST_F(Options, ListPointer) {
    display();
    gl_anchors a = om_anchors(1, OM_DISPLAY);
    // A click on the unfocused level row's arrows does nothing.
    g.v[30] = 3;
    // Gives the arrow's top left corner; the 5 units added put the click inside it. The arrow
    // answers once its row has the focus: the first click changes nothing, and the same click
    // after `focus(1)` takes the level from 3 to 2.
    gl_point left1 = gl_left_arrow_tl(&a, 1, 24);
    om_pointer_click(m, left1.x + 5, left1.y + 5);
    EXPECT_EQ(g.v[30], 3);
    EXPECT_EQ(om_focus(m), 0);
    focus(1);
    om_pointer_click(m, left1.x + 5, left1.y + 5);
    EXPECT_EQ(g.v[30], 2);
    gl_point right1 = gl_right_arrow_tl(&a, 1);
    om_pointer_click(m, right1.x + 23, right1.y + 1);
    EXPECT_EQ(g.v[30], 3);
    // An action row takes the focus and is accepted.
    om_pointer_click(m, a.label_x + 10, gl_row_top(&a, 2) + 10);
    // An action row needs no earlier focus: one click selects and accepts it.
    EXPECT_EQ(om_focus(m), 2);
    EXPECT_EQ(m->exiting, 1);
    EXPECT_EQ(m->exit_target, 2);
    om_pointer_click(m, a.label_x + 10, gl_row_top(&a, 3) + 10);  // ignored while exiting
    EXPECT_EQ(om_focus(m), 2);
    om_update(m, 0.32f);
    ASSERT_EQ(om_screen(m), OM_CUSTOMIZE);

    // Switch rows: the value box only when focused.
    a = om_anchors(1, OM_CUSTOMIZE);
    int headlight = row_named(m, "Car Headlight");
    int before = g.v[5];
    // The same point is clicked before and after focusing the row, so the focus alone makes the
    // difference.
    float vy = gl_data_top(&a, headlight) + 5;
    om_pointer_click(m, a.data_x + 50, vy);
    EXPECT_EQ(g.v[5], before);
    focus(headlight);
    om_pointer_click(m, a.data_x + 50, vy);
    EXPECT_EQ(g.v[5], before ? 0 : 1);
    // A range row's value box is no button.
    focus(0);
    // A range changes through its arrows, so even with the focus a click on its value box does
    // nothing.
    int rate = g.v[2];
    om_pointer_click(m, a.data_x + 50, gl_data_top(&a, 0) + 5);
    EXPECT_EQ(g.v[2], rate);
}

TEST_F(Options, HubPointer) {
    hub();
    // The two arrows step like LEFT and RIGHT, and a click on the middle slot accepts the selected
    // entry.
    om_pointer_click(m, 250, -10);  // right arrow
    EXPECT_EQ(om_hub_focus(m), 1);
    EXPECT_EQ(m->step_count, 1);
    om_pointer_click(m, -250, -10);
    EXPECT_EQ(om_hub_focus(m), 0);
    om_pointer_click(m, 250, -10);
    om_pointer_click(m, 0, -14);  // the selected slot: Display
    EXPECT_EQ(m->exiting, 1);
    om_update(m, 0.32f);
    EXPECT_EQ(om_screen(m), OM_DISPLAY);
}

TEST_F(Options, ControlsScreen) {
    attach_controls();
    // A null state or a last argument of 0 is refused with 0 and also detaches what was attached
    // before, so the hub opened next has four entries again.
    EXPECT_EQ(om_set_controls(m, nullptr, nullptr, 1), 0);
    EXPECT_EQ(om_set_controls(m, cx, nullptr, 0), 0);
    hub();
    EXPECT_EQ(om_hub_count(m), 4);
    EXPECT_EQ(om_set_controls(m, cx, nullptr, 1), 1);
    hub();
    EXPECT_EQ(om_hub_count(m), 5);
    const om_hub_item* e = om_hub_entry_of(m, 4);
    ASSERT_NE(e, nullptr);
    // This entry has no built-in caption, just a key, so its text has to come from the string
    // table.
    EXPECT_EQ(e->caption, nullptr);
    EXPECT_EQ(e->icon_hash, 0xA04A7B26u);
    EXPECT_EQ(e->caption_key, 0x04DC6DB5u);
    enter(4);
    ASSERT_EQ(om_screen(m), OM_CONTROLS);  // no exit time on this package
    EXPECT_EQ(cm_is_open(&m->model), 1);
    // The rows of this screen belong to the controls model, not to the menu's own option rows.
    EXPECT_EQ(om_row_count(m), 0);
    uint32_t key = 0;
    EXPECT_EQ(om_header(1, OM_CONTROLS, 0, &key), nullptr);
    EXPECT_EQ(key, 0x04DC6DB5u);

    // Capture a key for the first row.
    om_input(m, OM_ACCEPT);
    EXPECT_EQ(om_controls_capturing(m), 1);
    // The key ends the capture and becomes the new binding, which is why leaving the screen below
    // asks for a save.
    om_key_down(m, 225);
    EXPECT_EQ(om_controls_capturing(m), 0);
    om_update(m, 0.016f);
    om_update(m, 0.016f);
    // Leaving returns to the hub at once with the save event.
    om_input(m, OM_BACK);
    EXPECT_EQ(om_screen(m), OM_HUB);
    EXPECT_EQ(cm_is_open(&m->model), 0);
    EXPECT_EQ(drain(m), std::vector<int>{OM_EV_SAVE_BINDINGS});
    EXPECT_EQ(om_hub_focus(m), 4);

    // Unchanged bindings: no save event.
    enter(4);
    om_input(m, OM_BACK);
    EXPECT_EQ(drain(m), std::vector<int>{});

    // Reset: the bindings dialog, confirmed, resets the device.
    enter(4);
    key_slot before[CB_KEY_SLOTS];
    // Taken while the first key is already rebound, so it serves to show that the next capture
    // changed something, not as the default bindings.
    std::memcpy(before, cx->keys, sizeof(before));
    om_input(m, OM_ACCEPT);
    om_key_down(m, 30);
    om_update(m, 0.016f);
    om_update(m, 0.016f);
    EXPECT_NE(std::memcmp(before, cx->keys, sizeof(before)), 0);
    om_input(m, OM_RESET);
    ASSERT_EQ(om_dialog_is_open(m), 1);
    EXPECT_EQ(m->dialog.spec.type, GD_RESET_BINDINGS);
    // Outside a capture a key must not reach the bindings.
    om_key_down(m, 4);  // not capturing: nothing
    om_input(m, OM_LEFT);
    om_input(m, OM_ACCEPT);
    om_update(m, 0.2f);
    EXPECT_EQ(om_dialog_is_open(m), 0);
    controls_state* defaults = (controls_state*)calloc(1, sizeof(controls_state));
    // Compared with a fresh set of defaults, since `before` already held a changed key.
    cb_bindings_defaults(defaults);
    EXPECT_EQ(std::memcmp(defaults->keys, cx->keys, sizeof(before)), 0);
    free(defaults);
    EXPECT_EQ(om_screen(m), OM_CONTROLS);
    EXPECT_EQ(om_take_apply_request(m), 0);  // the graphics are not touched
    om_input(m, OM_BACK);
    // The reset changed the bindings too, so it leads to the save event like a captured key.
    EXPECT_EQ(drain(m), std::vector<int>{OM_EV_SAVE_BINDINGS});

    // Closing the menu closes the model.
    enter(4);
    // Closing from inside the Controls screen must also close the model, which would otherwise
    // still count as open.
    om_close(m);
    EXPECT_EQ(cm_is_open(&m->model), 0);
    EXPECT_EQ(om_controls_capturing(m), 0);
}

TEST_F(Options, CloseKeepsCountersAndQueueHolds4) {
    hub();
    int exits = m->exit_count;
    om_close(m);
    // Closing directly counts as an exit, with no exit time to wait for.
    EXPECT_EQ(m->exit_count, exits + 1);
    EXPECT_EQ(om_is_open(m), 0);
    EXPECT_EQ(om_row_count(m), 0);
    // Five Display round trips: the fifth event is dropped.
    hub();
    for (int i = 0; i < 5; ++i) {
        enter(1);
        om_input(m, OM_BACK);
        // 0.33 s is just past the 0.32 s exit. The events are left undrained on purpose, so they
        // pile up in the queue.
        om_update(m, 0.33f);
    }
    EXPECT_EQ(drain(m), std::vector<int>(4, OM_EV_DONE));
    // The queue limits the events and not the work: four of the five events arrive, but each of
    // the five saves took place.
    EXPECT_EQ(m->save_count, 5);
}

TEST(OptionsTables, PackagesAnchorsAndSliders) {
    struct {
        // Gameplay shares Display's package for the same host kind. The hub has no entry here for
        // kind 0, although om_hub_package_name(0) further down does give a name.
        int host, screen;
        const char* name;
        int exit_ms;
    } packages[] = {
        {1, OM_DISPLAY, "UI_PauseOptions.vrn", 320},
        {0, OM_DISPLAY, "UI_Options.vrn", 140},
        {1, OM_GAMEPLAY, "UI_PauseOptions.vrn", 320},
        {2, OM_GAMEPLAY, "UI_Options.vrn", 140},
        {1, OM_CUSTOMIZE, "UI_PC_Customize_Options.vrn", 140},
        {1, OM_HUB, "UI_PauseOptionsMain.vrn", 320},
        {0, OM_HUB, nullptr, 0},
        {1, OM_CONTROLS, "UI_Options_PC_Controller.vrn", 0},
        {1, OM_CLOSED, nullptr, 0},
    };
    for (auto& p : packages) {
        const char* name = om_package_name(p.host, p.screen);
        if (p.name)
            EXPECT_STREQ(name, p.name);
        else
            EXPECT_EQ(name, nullptr);
        // A screen without a package gives key 0 rather than the hash of an empty name.
        EXPECT_EQ(om_package_key(p.host, p.screen), p.name ? fq_hash_upper(p.name) : 0u);
        EXPECT_EQ(om_exit_ms(p.host, p.screen), p.exit_ms) << p.host << " " << p.screen;
    }
    EXPECT_STREQ(om_hub_package_name(0), "UI_OptionsMain.vrn");
    EXPECT_STREQ(om_hub_package_name(1), "UI_PauseOptionsMain.vrn");
    EXPECT_STREQ(om_dialog_package_name(), "GenericDialog_SMALL.vrn");

    gl_anchors a = om_anchors(1, OM_CUSTOMIZE);
    EXPECT_FLOAT_EQ(a.label_x, -272);
    EXPECT_FLOAT_EQ(a.data_width, 200);
    a = om_anchors(1, OM_DISPLAY);
    EXPECT_FLOAT_EQ(a.label_x, -270.2f);
    EXPECT_FLOAT_EQ(a.label_y, -138.9f);
    // Written as a difference of two figures; the value is 9.11.
    EXPECT_FLOAT_EQ(a.data_x, 124.7f - 115.59f);
    EXPECT_FLOAT_EQ(a.data_y, -138.9f);
    a = om_anchors(0, OM_DISPLAY);
    EXPECT_FLOAT_EQ(a.data_x, 18);
    EXPECT_FLOAT_EQ(a.label_y, -138);

    // Preset to 1 so that the 0 written for a header line without a key can be seen.
    uint32_t key = 1;
    EXPECT_STREQ(om_header(0, OM_DISPLAY, 0, &key), "Display");
    EXPECT_EQ(key, 0x4204D527u);
    EXPECT_EQ(om_header(0, OM_DISPLAY, 1, &key), nullptr);
    EXPECT_EQ(key, 0u);
    EXPECT_STREQ(om_header(1, OM_HUB, 0, &key), "PAUSE OPTIONS");
    EXPECT_EQ(om_header(1, OM_HUB, 1, &key), nullptr);
    // An unknown screen gives null, and the key pointer may be left out.
    EXPECT_EQ(om_header(1, 9, 0, nullptr), nullptr);
    EXPECT_EQ(om_dialog_button_key(0), 0x0000F770u);
    EXPECT_EQ(om_dialog_button_key(1), 0x0000061Cu);

    struct {
        // A value outside the range is first pulled to the nearest limit and then stepped: 0 goes
        // up to 2 and 9 goes down to 4. If the step is refused the stored value stays untouched,
        // so 0 stepped down remains 0. A direction of 0 changes nothing.
        int value, min, max, dir, changed, after;
    } steps[] = {{3, 1, 5, 1, 1, 4}, {5, 1, 5, 1, 0, 5}, {1, 1, 5, -1, 0, 1}, {0, 1, 5, 1, 1, 2},
                 {0, 1, 5, -1, 0, 0}, {9, 1, 5, -1, 1, 4}, {2, 1, 5, 0, 0, 2}};
    for (auto& s : steps) {
        int32_t v = s.value;
        EXPECT_EQ(om_slider_step(&v, s.min, s.max, s.dir), s.changed) << s.value << " " << s.dir;
        EXPECT_EQ(v, s.after);
    }
    // The fill is (value - min) / (max - min), so 3 in 1 to 5 gives 2 / 4, and it is held between
    // 0 and 1.
    EXPECT_FLOAT_EQ(om_slider_fill(3, 1, 5), 0.5f);
    EXPECT_FLOAT_EQ(om_slider_fill(9, 1, 5), 1.0f);
    EXPECT_FLOAT_EQ(om_slider_fill(0, 1, 5), 0.0f);
    // An empty range has to give 0 instead of dividing by zero.
    EXPECT_FLOAT_EQ(om_slider_fill(3, 3, 3), 0.0f);
}

// Graphics settings, presets, performance level, resolutions and the option
// converters.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "fx_settings.h"
#include "settings/settings.h"

// Checks graphics settings by index: a record holds 31 values, and the caps hold a limit for each
// of them plus six flags, where `c.v[31 + r]` says whether resolution `r` is available and
// `g.v[27]` is the chosen resolution. Tests usually start from the defaults and from caps built by
// this helper, change a few indexes, then call save, load, preset, clamp, step or startup and read
// the indexes back. Stores live in memory except in the write-failure test. The last tests cover
// the option converters and the install values.
static gfx_caps full(int aa) {
    gfx_caps c;
    st_gfx_caps_full(&c, aa);
    return c;
}

TEST(Graphics, NamesDefaultsAndCaps) {
    EXPECT_STREQ(st_gfx_value_name(0), "VERSION");
    EXPECT_STREQ(st_gfx_value_name(22), "g_FSAALevel");
    EXPECT_STREQ(st_gfx_value_name(25), "");
    EXPECT_STREQ(st_gfx_value_name(28), "");
    EXPECT_STREQ(st_gfx_value_name(30), "g_PerformanceLevel");
    // An index inside 0..30 gives a string, even if an empty one; null is kept for indexes outside
    // that range.
    EXPECT_EQ(st_gfx_value_name(31), nullptr);
    EXPECT_EQ(st_gfx_value_name(-1), nullptr);

    gfx_settings g;
    st_gfx_defaults(&g);
    for (int i = 0; i < 31; i++) {
        int want = i == 0 ? 1 : i == 1 ? 120 : (i == 14 || i == 25 || i == 26) ? 1 : 0;
        EXPECT_EQ(g.v[i], want) << i;
    }
    gfx_caps c = full(1);
    // INT_MAX means no numeric limit. Index 27, the resolution, has none because its flags decide
    // instead.
    const int limits[31] = {INT_MAX, INT_MAX, 3, 1, 2, 1, 0, 0, 1, 3, 1, 1, 1, 1, 1, 1,
                            1, 3, 1, 1, 1, 1, 0, 1, 1, 1, 2, INT_MAX, INT_MAX, INT_MAX, INT_MAX};
    for (int i = 0; i < 31; i++) EXPECT_EQ(c.v[i], limits[i]) << i;
    for (int i = 31; i < 37; i++) EXPECT_EQ(c.v[i], 1) << i;
    // The limit for index 22 is the helper's argument less one and stops at 0: 4 gives 3, while 1,
    // 0 and -2 give 0.
    EXPECT_EQ(full(4).v[22], 3);
    EXPECT_EQ(full(0).v[22], 0);
    EXPECT_EQ(full(-2).v[22], 0);
}

TEST(Graphics, SaveAndLoad) {
    settings_store s;
    ASSERT_EQ(st_reg_open_memory(&s), 0);
    gfx_settings g;
    // A different value at each index makes a mix-up between two names visible when they are read
    // back.
    for (int i = 0; i < 31; i++) g.v[i] = 100 + i;
    // Save must ignore what the record holds at indexes 0 and 1: here 100 and 999, yet the store
    // receives 1 and 120.
    g.v[1] = 999;
    ASSERT_EQ(st_gfx_save(&s, &g), 0);
    uint32_t v = 0;
    ASSERT_EQ(st_reg_get_dword(&s, "VERSION", &v), 1);
    EXPECT_EQ(v, 1u);
    ASSERT_EQ(st_reg_get_dword(&s, "SIZE", &v), 1);
    EXPECT_EQ(v, 120u);
    ASSERT_EQ(st_reg_get_dword(&s, "g_PerformanceLevel", &v), 1);
    EXPECT_EQ(v, 130u);
    EXPECT_EQ(st_reg_exists(&s, ""), 0);
    // Exactly the 29 named values, in the saving order.
    char* text = nullptr;
    size_t n = 0;
    ASSERT_EQ(st_ini_format(&s, &text, &n), 0);
    std::string ini(text, n);
    // The formatted text belongs to the caller, so it is copied with its length and then freed.
    free(text);
    int lines = 0;
    for (char ch : ini) lines += ch == '\n';
    // The extra line is the section heading above the values.
    EXPECT_EQ(lines, 1 + 29);
    EXPECT_LT(ini.find("g_RacingResolution"), ini.find("g_PerformanceLevel"));
    // Saving does not follow index order: g_PerformanceLevel is index 30, the highest, but comes
    // before g_VSyncOn.
    EXPECT_LT(ini.find("g_PerformanceLevel"), ini.find("g_VSyncOn"));

    gfx_settings back;
    // Zeros let the checks on 25 and 28 show that load leaves those two fields alone.
    memset(&back, 0, sizeof back);
    st_gfx_load(&s, &back);
    // Starts at 2 because the first two values were stored as fixed numbers, not as 100 + i.
    for (int i = 2; i < 31; i++) {
        if (i != 25 && i != 28) {
            EXPECT_EQ(back.v[i], 100 + i) << i;
        }
    }
    EXPECT_EQ(back.v[25], 0);
    EXPECT_EQ(back.v[28], 0);
    st_reg_close(&s);

    // A store holding only one value changes only that one.
    ASSERT_EQ(st_reg_open_memory(&s), 0);
    st_reg_set_dword(&s, "g_FogEnable", 1);
    st_reg_set_string(&s, "g_CrowdEnable", "1");  // a text is no number
    gfx_settings d, e;
    st_gfx_defaults(&d);
    e = d;
    st_gfx_load(&s, &e);
    for (int i = 0; i < 31; i++) EXPECT_EQ(e.v[i], i == 10 ? 1 : d.v[i]) << i;
    st_reg_close(&s);

    // Load has no result to report, so these calls only have to return; save answers -5 for both a
    // closed and a null store.
    settings_store closed = {nullptr, nullptr};
    st_gfx_load(&closed, &e);
    st_gfx_load(nullptr, &e);
    EXPECT_EQ(st_gfx_save(&closed, &e), -5);
    EXPECT_EQ(st_gfx_save(nullptr, &e), -5);
}

TEST(Graphics, SaveStopsAtFirstFailure) {
    // The registry file cannot be written when its folder is a plain file.
    std::string root = fx_settings_sandbox("gfx");
    std::string blocker = root + "/cfgfile";
    fx_write_file(blocker, "x", 1);
    // Must be set before the default store is opened, so that its file falls under the blocker.
    setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
    settings_store s;
    st_reg_open_default(&s);
    gfx_settings g;
    st_gfx_defaults(&g);
    // The store is open here, so the failed write gives -2 and not the -5 of a closed store.
    EXPECT_EQ(st_gfx_save(&s, &g), -2);
    st_reg_close(&s);
    fx_remove_tree(root);
}

TEST(Graphics, PresetsAndClamp) {
    gfx_caps c = full(1);
    gfx_settings g;
    // The columns after the level are the expected values at indexes 4, 9, 2, 22, 26 and 24, in
    // that order.
    struct Col {
        int level;
        int shadow, reflect, envmap, fsaa, filter, rain;
    };
    // Level 9 repeats the row of level 5: levels above the top one act like it.
    const Col cols[] = {{0, 0, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 0, 1, 0}, {2, 2, 0, 0, 0, 1, 0},
                        {3, 2, 2, 1, 0, 1, 0}, {4, 2, 3, 2, 1, 1, 1}, {5, 2, 3, 3, 0, 2, 1},
                        {9, 2, 3, 3, 0, 2, 1}};
    for (const Col& col : cols) {
        st_gfx_defaults(&g);
        st_gfx_apply_preset(&g, &c, col.level, 5.0);
        EXPECT_EQ(g.v[4], col.shadow) << col.level;
        EXPECT_EQ(g.v[9], col.reflect) << col.level;
        EXPECT_EQ(g.v[2], col.envmap) << col.level;
        EXPECT_EQ(g.v[22], col.fsaa) << col.level;  // level 4 sets 1 before clamping
        EXPECT_EQ(g.v[26], col.filter) << col.level;
        EXPECT_EQ(g.v[24], col.rain) << col.level;
    }
    // Level 5 takes index 22 from the caps: 3 with these, but 0 in the table above, where the
    // limit was 0.
    gfx_caps c4 = full(4);
    st_gfx_apply_preset(&g, &c4, 5, 0.0);
    EXPECT_EQ(g.v[22], 3);
    // Level 4 and above switch to 800x600 only for a rating above 4.
    st_gfx_defaults(&g);
    st_gfx_apply_preset(&g, &c, 4, 4.0);
    EXPECT_EQ(g.v[27], 0);
    st_gfx_apply_preset(&g, &c, 4, 4.01);
    EXPECT_EQ(g.v[27], 1);
    st_gfx_defaults(&g);
    st_gfx_apply_preset(&g, &c, 3, 9.0);
    EXPECT_EQ(g.v[27], 0);

    // Clamp lowers values to the caps and moves unavailable resolutions down.
    st_gfx_defaults(&g);
    g.v[4] = 7;
    g.v[22] = 1;
    g.v[6] = 1;
    g.v[27] = 4;
    c.v[31 + 4] = 0;
    c.v[31 + 3] = 0;
    // Resolutions 4 and 3 are off, so the chosen 4 moves down past 3 to 2. The other three values
    // drop to their limits: 7 to 2, and both 1s to 0.
    st_gfx_clamp(&g, &c);
    EXPECT_EQ(g.v[4], 2);
    EXPECT_EQ(g.v[22], 0);
    EXPECT_EQ(g.v[6], 0);
    EXPECT_EQ(g.v[27], 2);
    // A resolution outside 0..5 has no flag to look up and is left as it is.
    g.v[27] = 7;
    st_gfx_clamp(&g, &c);
    EXPECT_EQ(g.v[27], 7);
    // With no resolution available there is nothing to move down to, so the value stays at 3.
    for (int r = 0; r < 6; r++) c.v[31 + r] = 0;
    g.v[27] = 3;
    st_gfx_clamp(&g, &c);
    EXPECT_EQ(g.v[27], 3);
}

TEST(Graphics, LevelsAndResolutions) {
    struct Perf {
        int cpu;
        double rating;
        int level;
    };
    // Several rows sit on either side of a threshold: at rating 0, 1799 gives 1 and 1800 gives 2;
    // at 2400, rating 3.999 gives 3 and 4.0 gives 4.
    const Perf perf[] = {{3000, 5.0, 4}, {1000, 0.0, 0}, {1399, 1.0, 1}, {1400, 2.0, 2}, {1799, 0.0, 1},
                         {1800, 0.0, 2}, {2399, 3.0, 3}, {2400, 4.0, 4}, {2400, 3.999, 3}, {1800, 3.0, 3}};
    for (const Perf& p : perf) EXPECT_EQ(st_perf_level(p.cpu, p.rating), p.level) << p.cpu << " " << p.rating;

    gfx_caps c = full(1);
    gfx_settings g;
    st_gfx_defaults(&g);
    // Autodetect drops this stored 3 before the preset picks 1 for a rating above 4. Below,
    // setting level 2 keeps a stored 3, while autodetecting level 2 turns it into 0.
    g.v[27] = 3;
    st_gfx_autodetect(&g, &c, 5, 5.0);
    EXPECT_EQ(g.v[30], 5);
    EXPECT_EQ(g.v[27], 1);
    EXPECT_EQ(g.v[22], 0);
    g.v[27] = 3;
    st_gfx_set_level(&g, &c, 2, 5.0);
    EXPECT_EQ(g.v[30], 2);
    EXPECT_EQ(g.v[27], 3);
    st_gfx_autodetect(&g, &c, 2, 5.0);
    EXPECT_EQ(g.v[27], 0);

    // Stepping through the available resolutions.
    c.v[31 + 1] = 0;
    // Resolution 1 is off, so a step up from 0 lands on 2 and a step down from 2 lands on 0.
    g.v[27] = 0;
    EXPECT_EQ(st_resolution_step(&g, &c, 1), 1);
    EXPECT_EQ(g.v[27], 2);
    EXPECT_EQ(st_resolution_step(&g, &c, -1), 1);
    EXPECT_EQ(g.v[27], 0);
    EXPECT_EQ(st_resolution_step(&g, &c, -1), 0);
    g.v[27] = 5;
    // Direction 0 counts as a step up, so from 5 it finds nothing.
    EXPECT_EQ(st_resolution_step(&g, &c, 0), 0);
    g.v[27] = 6;
    EXPECT_EQ(st_resolution_step(&g, &c, -1), 0);
    EXPECT_EQ(g.v[27], 6);

    const int sizes[6][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 960}, {1280, 1024}, {1600, 1200}};
    for (int i = 0; i < 6; i++) {
        int w = 0, h = 0;
        EXPECT_EQ(st_resolution_size(i, &w, &h), 1);
        EXPECT_EQ(w, sizes[i][0]);
        EXPECT_EQ(h, sizes[i][1]);
    }
    // Both outputs may be null, which leaves a plain test of whether the index is valid.
    EXPECT_EQ(st_resolution_size(2, nullptr, nullptr), 1);
    EXPECT_EQ(st_resolution_size(6, nullptr, nullptr), 0);
}

TEST(Graphics, ResolutionStepFromEveryStoredValue) {
    // Only values above 5 are refused; a stored -1 steps up into range, and a
    // step leaving 0..5 finds nothing.
    struct Case {
        int32_t from;
        int direction;
        int unavailable;  // -1: all six available
        // `moved` is the expected return value and `to` the index afterwards, equal to `from` when
        // nothing was found.
        int32_t moved, to;
    };
    // From -2 a step up reaches -1, still outside 0..5, so the search ends there. From 3 downwards
    // with 2 off it goes on to 1. The INT_MIN and INT_MAX rows require extreme values to come back
    // unchanged.
    const Case cases[] = {
        {-1, 1, -1, 1, 0},         {-1, 1, 0, 1, 1},  {-1, -1, -1, 0, -1}, {-1, 0, -1, 1, 0},
        {-2, 1, -1, 0, -2},        {INT_MIN, -1, -1, 0, INT_MIN},           {INT_MIN, 1, -1, 0, INT_MIN},
        {0, -1, -1, 0, 0},         {5, 1, -1, 0, 5},  {4, 1, 5, 0, 4},     {6, -1, -1, 0, 6},
        {INT_MAX, -1, -1, 0, INT_MAX},                {3, -1, 2, 1, 1},
    };
    for (const Case& t : cases) {
        gfx_caps c = full(2);
        if (t.unavailable >= 0) c.v[31 + t.unavailable] = 0;
        gfx_settings g;
        st_gfx_defaults(&g);
        g.v[27] = t.from;
        EXPECT_EQ(st_resolution_step(&g, &c, t.direction), t.moved) << t.from << " " << t.direction;
        EXPECT_EQ(g.v[27], t.to) << t.from << " " << t.direction;
    }
}

TEST(Graphics, Startup) {
    gfx_caps c = full(1);
    gfx_settings g;
    settings_store s;
    ASSERT_EQ(st_reg_open_memory(&s), 0);
    // First start: autodetected preset, nothing written.
    EXPECT_EQ(st_gfx_startup(&s, &g, &c, 0, 3000, 5.0), 1);
    // Speed 3000 with rating 5.0 gives level 4, whose preset also selects resolution 1 because the
    // rating is above 4.
    EXPECT_EQ(g.v[30], 4);
    EXPECT_EQ(g.v[27], 1);
    EXPECT_EQ(st_reg_exists(&s, "VERSION"), 0);
    // Later starts read the store and only clamp.
    st_reg_set_dword(&s, "NotFirstTime", 1);
    // Above the limit of 2 on purpose, to show that stored values are clamped after loading.
    st_reg_set_dword(&s, "g_CarShadowEnable", 9);
    EXPECT_EQ(st_gfx_startup(&s, &g, &c, 0, 3000, 5.0), 0);
    EXPECT_EQ(g.v[4], 2);
    EXPECT_EQ(g.v[14], 0);  // the record starts from zeros, not the defaults
    // A reset writes the lowest preset back.
    EXPECT_EQ(st_gfx_startup(&s, &g, &c, 1, 3000, 5.0), 0);
    EXPECT_EQ(g.v[4], 0);
    EXPECT_EQ(g.v[30], 0);
    // Starts at a value other than the expected 0, so the check proves that the read filled it in.
    uint32_t v = 9;
    EXPECT_EQ(st_reg_get_dword(&s, "g_CarShadowEnable", &v), 1);
    EXPECT_EQ(v, 0u);
    st_reg_close(&s);
    // A closed store has no first-start mark to read, so this counts as a first start again.
    EXPECT_EQ(st_gfx_startup(&s, &g, &c, 0, 1000, 1.0), 1);
}

TEST(Options, Converters) {
    EXPECT_EQ(st_jump_camera_toggle(0.0f), 127.0f);
    EXPECT_EQ(st_jump_camera_toggle(127.0f), 0.0f);
    struct Slide {
        float s, v;
    };
    // The slider is held to 0..1 and mapped to 20 - 18 * s, so 0.5 gives 11. The way back is (20 -
    // v) / 18, also held to 0..1, so 40 gives 0.
    const Slide slides[] = {{-1.0f, 20.0f}, {0.0f, 20.0f}, {0.5f, 11.0f}, {1.0f, 2.0f}, {3.0f, 2.0f}};
    for (const Slide& x : slides) EXPECT_FLOAT_EQ(st_road_feedback_from_slider(x.s), x.v) << x.s;
    const Slide back[] = {{1.0f, 1.0f}, {1.0f, 2.0f}, {0.5f, 11.0f}, {0.0f, 20.0f}, {0.0f, 40.0f}};
    for (const Slide& x : back) EXPECT_FLOAT_EQ(st_road_feedback_to_slider(x.v), x.s) << x.v;

    struct Step {
        int value, dir, want;
    };
    // Steps wrap within 0..2, and a value outside that range is returned unchanged. The next table
    // does the same within 0..3.
    const Step diff[] = {{0, 1, 1}, {2, 1, 0}, {0, -1, 2}, {1, -1, 0}, {3, 1, 3}, {7, -1, 7}};
    for (const Step& s : diff) EXPECT_EQ(st_career_difficulty_step(s.value, s.dir), s.want);
    const Step sonra[] = {{0, 1, 1}, {3, 1, 0}, {0, -1, 3}, {4, 1, 4}, {0x105, 1, 0x105}};
    for (const Step& s : sonra) EXPECT_EQ(st_sonra_mode_step(s.value, s.dir), s.want);

    struct Lang {
        const char* name;
        int index;
    };
    // Letter case is ignored and several names may share an index; an unknown or null name gives
    // -1.
    const Lang langs[] = {{"English US", 0}, {"english uk", 0}, {"FRENCH", 1}, {"Chinese (Traditional)", 9},
                          {"English China", 9}, {"Thai", 11}, {"Klingon", -1}, {nullptr, -1}};
    for (const Lang& l : langs) EXPECT_EQ(st_language_index(l.name), l.index);

    EXPECT_EQ(st_audio_rate_hz(0), 22050);
    EXPECT_EQ(st_audio_rate_hz(1), 22050);
    EXPECT_EQ(st_audio_rate_hz(2), 44100);
    char a0[] = "prog", a1[] = "/s", a2[] = "/S", a3[] = "/s ", a4[] = "-s";
    char* v1[] = {a0, a1};
    char* v2[] = {a0, a2};
    char* v3[] = {a0, a3};
    // The switch stands in third place here and is not accepted there.
    char* v4[] = {a0, a4, a1};
    EXPECT_EQ(st_parse_safe_mode(2, v1), 1);
    EXPECT_EQ(st_parse_safe_mode(2, v2), 1);
    EXPECT_EQ(st_parse_safe_mode(2, v3), 0);
    EXPECT_EQ(st_parse_safe_mode(3, v4), 0);
    // The array does hold the switch, but a count of 1 must keep it from being read.
    EXPECT_EQ(st_parse_safe_mode(1, v1), 0);
}

TEST(Options, InstallValues) {
    settings_store s;
    ASSERT_EQ(st_reg_open_memory(&s), 0);
    install_info info;
    st_install_read(&s, &info);
    // A missing language reads as 0, unlike the -1 of one that is present but unreadable.
    EXPECT_EQ(info.language, 0);
    EXPECT_EQ(info.streaming, 1);
    EXPECT_EQ(info.not_first_time, 0);
    st_reg_set_string(&s, "Install Dir", "C:\\Game");
    st_reg_set_string(&s, "CD Drive", "D:");
    st_reg_set_string(&s, "CacheSize", "256");
    // Text that is not a number reads as 0.
    st_reg_set_string(&s, "SwapSize", "x");
    st_reg_set_string(&s, "Language", "German");
    st_reg_set_string(&s, "StreamingInstall", "OFF");
    EXPECT_EQ(st_install_mark_started(&s), 0);
    st_install_read(&s, &info);
    EXPECT_STREQ(info.install_dir, "C:\\Game");
    EXPECT_STREQ(info.cd_drive, "D:");
    EXPECT_EQ(info.cache_size, 256);
    EXPECT_EQ(info.swap_size, 0);
    EXPECT_EQ(info.language, 2);
    EXPECT_EQ(info.streaming, 0);
    EXPECT_EQ(info.not_first_time, 1);
    // A language that exists but cannot be read as text stays unknown.
    st_reg_set_dword(&s, "Language", 3);
    st_install_read(&s, &info);
    EXPECT_EQ(info.language, -1);
    st_reg_close(&s);
    // A closed store reads like an empty one, so the language falls back from -1 to 0.
    st_install_read(&s, &info);
    EXPECT_EQ(info.language, 0);
    EXPECT_EQ(st_install_mark_started(&s), -5);
}

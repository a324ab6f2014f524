// The built-in title, menu and quit screens: the state machine as tables of
// input sequences, held-key repeats, the pulse, the 4:3 viewport, and what
// fed_draw issues on the recording backend.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "hud/frontend.h"
#include "hud/frontend_draw.h"
#include "rhi/rhi_record.h"
#include "rhi_test_env.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// MENU3 and MENU_QUIT_ONLY hold the same entries and differ in how the menu was reached. MENU3 is
// put there directly, while MENU_QUIT_ONLY goes through the title's accept and so starts with a
// swallowed accept pending.
enum start_kind { TITLE, MENU3, PAUSE, MENU_QUIT_ONLY };

// The disabled middle entry makes skipping visible, as down from 0 must land on 2. Accepting entry
// 0 polls as 7, while the quit entry opens the confirmation and polls as 0.
const fe_menu_entry THREE[3] = {{"Race", 7, 1}, {"Garage", 8, 0}, {"Quit", FE_ACTION_QUIT, 1}};

// Each case runs fe_init or fe_pause_init first, so the caller may pass an uninitialised state.
void start(fe_state* s, start_kind k) {
    switch (k) {
    case TITLE: fe_init(s); break;
    case MENU3:
        fe_init(s);
        s->screen = FE_SCREEN_MENU;
        fe_set_entries(s, THREE, 3);
        break;
    case PAUSE: fe_pause_init(s); break;
    case MENU_QUIT_ONLY: {
        fe_init(s);
        // The entries are set while the title is still up and must survive the change to the menu.
        fe_set_entries(s, THREE, 3);
        fe_input(s, FE_INPUT_ACCEPT);  // title -> menu, the next accept swallowed
        break;
    }
    }
}

// After each input: screen, selection, quit choice, the action polled.
struct step {
    // Passed to fe_input unchanged, so rows can also hold 0, 5 or -1 to show that such values
    // change nothing.
    int input;
    uint32_t screen;
    int selected;
    int quit;
    // Polled after each input, so a row expects only what its own input raised; 0 means no action.
    int action;
};

// The steps of a case run on one state and build on each other; each case starts from a fresh one.
struct machine_case {
    const char* what;
    start_kind from;
    std::vector<step> steps;
};

// Short names keep a row readable as input, screen, selection, quit choice, action. The rows mix
// FE_QUIT_NO and FE_QUIT_YES with plain 0 and 1, so they depend on those values.
const int U = FE_INPUT_UP, D = FE_INPUT_DOWN, A = FE_INPUT_ACCEPT, B = FE_INPUT_BACK;
const uint32_t T = FE_SCREEN_TITLE, M = FE_SCREEN_MENU, Q = FE_SCREEN_QUIT, P = FE_SCREEN_PAUSE;

// The longest plain-menu case shows the swallow in both directions. Down selects entry 2, accept
// opens the confirmation, the second accept is swallowed, the third takes NO and returns to the
// menu, the fourth is swallowed there and the fifth opens the confirmation again. From the pause
// menu the accept right after opening already takes NO.
const machine_case MACHINE[] = {
    {"title ignores all but accept", TITLE, {{U, T, 0, 0, 0}, {D, T, 0, 0, 0}, {B, T, 0, 0, 0}, {0, T, 0, 0, 0}}},
    {"title accept opens the menu; the next accept is swallowed, the one after acts",
     MENU_QUIT_ONLY,
     {{A, M, 0, 0, 0}, {A, M, 0, 0, 7}}},
    {"any input clears the swallow flag", MENU_QUIT_ONLY, {{D, M, 2, 0, 0}, {U, M, 0, 0, 0}, {A, M, 0, 0, 7}}},
    {"up and down skip the disabled entry and wrap",
     MENU3,
     {{D, M, 2, 0, 0}, {D, M, 0, 0, 0}, {U, M, 2, 0, 0}, {U, M, 0, 0, 0}}},
    {"plain menu: back opens the quit confirmation on NO", MENU3, {{B, Q, 0, FE_QUIT_NO, 0}}},
    {"plain menu: quit entry opens the confirmation and swallows the next accept",
     MENU3,
     {{D, M, 2, 0, 0}, {A, Q, 2, FE_QUIT_NO, 0}, {A, Q, 2, FE_QUIT_NO, 0}, {A, M, 2, FE_QUIT_NO, 0},
      {A, M, 2, 0, 0}, {A, Q, 2, FE_QUIT_NO, 0}}},
    {"confirmation: down then accept quits", MENU3, {{B, Q, 0, 0, 0}, {D, Q, 0, FE_QUIT_YES, 0}, {A, Q, 0, 1, 3}}},
    {"confirmation: up toggles too, back returns to the menu",
     MENU3,
     {{B, Q, 0, 0, 0}, {U, Q, 0, 1, 0}, {U, Q, 0, 0, 0}, {B, M, 0, 0, 0}}},
    {"pause: back resumes without leaving the screen", PAUSE, {{B, P, 0, 0, 4}, {B, P, 0, 0, 4}}},
    {"pause: accept on Resume resumes", PAUSE, {{A, P, 0, 0, 4}}},
    {"pause: Quit Game opens the confirmation with no swallow; NO returns to the pause menu",
     PAUSE,
     {{D, P, 1, 0, 0}, {A, Q, 1, FE_QUIT_NO, 0}, {A, P, 1, FE_QUIT_NO, 0}, {A, Q, 1, FE_QUIT_NO, 0},
      {D, Q, 1, FE_QUIT_YES, 0}, {A, Q, 1, FE_QUIT_YES, 3}}},
    {"pause: back from the confirmation returns to the pause menu", PAUSE,
     {{D, P, 1, 0, 0}, {A, Q, 1, 0, 0}, {B, P, 1, 0, 0}}},
    {"inputs outside 1..4 are ignored", PAUSE, {{5, P, 0, 0, 0}, {-1, P, 0, 0, 0}}},
};

TEST(Frontend, StateMachine) {
    for (const machine_case& c : MACHINE) {
        fe_state s;
        start(&s, c.from);
        for (size_t i = 0; i < c.steps.size(); i++) {
            const step& st = c.steps[i];
            fe_input(&s, st.input);
            SCOPED_TRACE(std::string(c.what) + ", step " + std::to_string(i));
            EXPECT_EQ(fe_screen(&s), st.screen);
            EXPECT_EQ(fe_selected(&s), st.selected);
            EXPECT_EQ(fe_quit_sel(&s), st.quit);
            // The first poll both returns and clears the action, so the order of these two checks
            // matters.
            EXPECT_EQ(fe_poll_action(&s), st.action);
            EXPECT_EQ(fe_poll_action(&s), 0) << "polling clears the action";
        }
    }
}

TEST(Frontend, InitAndPauseEntries) {
    fe_state s;
    // Filling the state with a non-zero pattern makes a field that fe_init leaves unset show up in
    // the checks below, which could pass by luck on zeroed memory.
    memset(&s, 0x5a, sizeof s);
    fe_init(&s);
    EXPECT_EQ(fe_screen(&s), FE_SCREEN_TITLE);
    EXPECT_EQ(fe_entry_count(&s), 0);
    EXPECT_EQ(fe_entry(&s, 0), nullptr);
    EXPECT_EQ(s.paused, 0);
    // Runs on the state fe_init has just set, so it must replace the title screen and the empty
    // list as well as set paused.
    fe_pause_init(&s);
    EXPECT_EQ(fe_screen(&s), FE_SCREEN_PAUSE);
    EXPECT_EQ(s.paused, 1);
    ASSERT_EQ(fe_entry_count(&s), 2);
    EXPECT_STREQ(fe_entry(&s, 0)->label, "Resume");
    EXPECT_EQ(fe_entry(&s, 0)->action, FE_ACTION_RESUME);
    EXPECT_STREQ(fe_entry(&s, 1)->label, "Quit Game");
    EXPECT_EQ(fe_entry(&s, 1)->action, FE_ACTION_QUIT);
    EXPECT_EQ(fe_entry(&s, 2), nullptr);
    EXPECT_EQ(fe_entry(&s, -1), nullptr);
}

TEST(Frontend, SetEntriesLimitsAndSelection) {
    fe_menu_entry ten[10];
    // Entries 0 to 2 are disabled and the actions run from 10 to 19. Of the ten only eight are
    // kept, so index 7 is the last valid one and holds action 17.
    for (int i = 0; i < 10; i++) ten[i] = {"E", 10 + i, i >= 3};
    fe_state s;
    fe_init(&s);
    fe_set_entries(&s, ten, 10);
    EXPECT_EQ(fe_entry_count(&s), 8);
    EXPECT_EQ(fe_selected(&s), 3) << "the first enabled entry";
    EXPECT_EQ(fe_entry(&s, 7)->action, 17);
    EXPECT_EQ(fe_entry(&s, 8), nullptr);

    // With no enabled entry the selection falls back to 0, and the search for the next enabled one
    // must still end. The actions stay non-zero, so a polled 0 proves that accept was refused.
    for (auto& e : ten) e.enabled = 0;
    fe_set_entries(&s, ten, 5);
    s.screen = FE_SCREEN_MENU;
    EXPECT_EQ(fe_selected(&s), 0);
    for (int in : {FE_INPUT_UP, FE_INPUT_DOWN, FE_INPUT_ACCEPT}) {
        fe_input(&s, in);
        EXPECT_EQ(fe_selected(&s), 0);
        EXPECT_EQ(fe_poll_action(&s), 0) << "a disabled entry does nothing";
    }
    // A null list counts as empty whatever the count says, and a negative count is treated the
    // same way.
    fe_set_entries(&s, nullptr, 3);
    EXPECT_EQ(fe_entry_count(&s), 0);
    fe_set_entries(&s, ten, -2);
    EXPECT_EQ(fe_entry_count(&s), 0);
    fe_input(&s, FE_INPUT_DOWN);
    fe_input(&s, FE_INPUT_ACCEPT);
    EXPECT_EQ(fe_poll_action(&s), 0) << "no entries: accept does nothing";
}

// A held down key: the first call only starts the hold; repeats after 0.35 s,
// then every 0.12 s.
TEST(Frontend, HeldKeyRepeats) {
    fe_menu_entry eight[8];
    for (int i = 0; i < 8; i++) eight[i] = {"E", 0, 1};
    fe_state s;
    fe_init(&s);
    s.screen = FE_SCREEN_MENU;
    fe_set_entries(&s, eight, 8);
    // A zero time step separates starting the hold from the passing of time: direction and delay
    // are set before any repeat is due.
    fe_held(&s, 1, 0.0f);
    EXPECT_EQ(s.held_direction, 1);
    EXPECT_FLOAT_EQ(s.repeat_delay, 0.35f);
    const float dt = 0.01f;
    std::vector<int> moved_at;  // tick numbers at which the selection moved
    int last = fe_selected(&s);
    // 70 ticks of 0.01 s cover 0.70 s, with repeats due at 0.35, 0.47 and 0.59 s. The next is due
    // at 0.71 s, and rounding in the summed steps may shift a repeat by a tick, hence the
    // tolerance of 1 and the lower bound on the count.
    for (int t = 1; t <= 70; t++) {
        fe_held(&s, 1, dt);
        if (fe_selected(&s) != last) moved_at.push_back(t);
        last = fe_selected(&s);
    }
    ASSERT_GE(moved_at.size(), 3u);
    EXPECT_NEAR(moved_at[0], 35, 1);
    EXPECT_NEAR(moved_at[1], 47, 1);
    EXPECT_NEAR(moved_at[2], 59, 1);
    EXPECT_EQ(fe_selected(&s), (int)moved_at.size() % 8);

    // Up repeats upwards; a change of direction or a release restarts the hold.
    fe_held(&s, -1, 0.5f);
    // The 0.5 s passed with the new direction is longer than the delay, yet it is dropped: the
    // hold restarts at time 0.
    EXPECT_EQ(s.held_direction, -1);
    EXPECT_EQ(s.held_time, 0.0f);
    int before = fe_selected(&s);
    fe_held(&s, -1, 0.36f);
    // Adding 7 modulo 8 is one step up, with the wrap from 0 to 7 included.
    EXPECT_EQ(fe_selected(&s), (before + 7) % 8);
    fe_held(&s, 0, 1.0f);
    EXPECT_EQ(s.held_direction, 0);
    fe_held(&s, 0, 1.0f);
    EXPECT_EQ(fe_selected(&s), (before + 7) % 8) << "no direction never moves";
}

// The phase advances by 3 per second and the pulse is its sine scaled to 0..1, so phase 0 gives
// 0.5.
TEST(Frontend, PulseWrapsOnce) {
    fe_state s;
    fe_init(&s);
    EXPECT_FLOAT_EQ(fe_pulse(&s), 0.5f);
    fe_update(&s, 0.5f);
    EXPECT_NEAR(s.pulse_phase, 1.5f, 1e-6);
    EXPECT_NEAR(fe_pulse(&s), sinf(1.5f) * 0.5f + 0.5f, 1e-6);
    fe_update(&s, 1.8f);  // 1.5 + 5.4 = 6.9, above 2 pi
    EXPECT_NEAR(s.pulse_phase, 6.9f - 6.2831853f, 1e-5);
    s.pulse_phase = 0;
    fe_update(&s, 10.0f);  // 30: only one wrap
    // One subtraction leaves about 23.7, still above 2 pi. This pins down a single subtraction per
    // update, not a full modulo.
    EXPECT_NEAR(s.pulse_phase, 30.0f - 6.2831853f, 1e-4);
}

struct viewport_case {
    int w, h;
    // Left, top, width and height, as in the first case: 240 + 1440 + 240 = 1920.
    int32_t vp[4];
};

// The larger 4:3 area that fits is centred with whole numbers: 1080 * 4 / 3 = 1440 and (1920 -
// 1440) / 2 = 240. The tiny sizes fix the rounding down: 1000x1 gives width 1 at 499, and 1x1000
// gives height 0 at 500.
TEST(FrontendDraw, LetterboxViewport) {
    const viewport_case CASES[] = {
        {1920, 1080, {240, 0, 1440, 1080}},  // wider: pillars
        {1024, 1024, {0, 128, 1024, 768}},   // narrower: bars
        {1024, 768, {0, 0, 1024, 768}},      // 4:3 exactly
        {640, 480, {0, 0, 640, 480}},
        {1440, 1080, {0, 0, 1440, 1080}},
        {1000, 1, {499, 0, 1, 1}},
        {1, 1000, {0, 500, 1, 0}},
    };
    for (const auto& c : CASES) {
        int32_t vp[4];
        fed_viewport(c.w, c.h, vp);
        EXPECT_EQ(std::vector<int32_t>(vp, vp + 4), std::vector<int32_t>(c.vp, c.vp + 4)) << c.w << "x" << c.h;
    }
}

// The font holds a blank at 0, digits from 1 and letters from 11, with lower case folded to upper.
// Characters without a glyph get the blank, including '\xe9', which is negative where char is
// signed and must not be used as an index.
TEST(FrontendDraw, GlyphTable) {
    EXPECT_EQ(fed_glyph('0'), FE_FONT[1]);
    EXPECT_EQ(fed_glyph('9'), FE_FONT[10]);
    EXPECT_EQ(fed_glyph('A'), FE_FONT[11]);
    EXPECT_EQ(fed_glyph('z'), FE_FONT[36]);
    EXPECT_EQ(fed_glyph(' '), FE_FONT[0]);
    EXPECT_EQ(fed_glyph('#'), FE_FONT[0]);
    EXPECT_EQ(fed_glyph('\xe9'), FE_FONT[0]);
    // One byte per row from the top, with bit 4 as the left column: the slash runs from 1 at the
    // top right to 4 at the bottom left.
    const uint8_t q[5] = {7, 5, 5, 5, 2}, slash[5] = {1, 1, 2, 4, 4};
    EXPECT_EQ(memcmp(fed_glyph('?'), q, 5), 0);
    EXPECT_EQ(memcmp(fed_glyph('/'), slash, 5), 0);
    const uint8_t w[5] = {5, 5, 7, 7, 5};
    EXPECT_EQ(memcmp(fed_glyph('W'), w, 5), 0);
}

// Owns the renderer for one scope, so it is freed even when an ASSERT leaves the test early. It
// must not be copied, as both copies would free the same pointer.
struct made {
    fed_renderer* r = nullptr;
    made() { r = fed_init(); }
    ~made() { fed_free(r); }
};

TEST(FrontendDraw, InitMakesTheProgramAndItsObjects) {
    rhi_record_counts before = rhi_record_live();
    {
        // The inner block ends the renderer's life before the live counts are read again.
        made m;
        ASSERT_NE(m.r, nullptr);
        EXPECT_STREQ(rhi_record_shader_label(m.r->shader), "frontend");
        ASSERT_NE(m.r->params, nullptr);
        const rhi_pipeline_desc* p = rhi_record_pipeline(m.r->pipeline);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->attribute_count, 1u);
        EXPECT_EQ(p->attributes[0].format, (uint32_t)RHI_VERTEX_FLOAT2);
        EXPECT_EQ(p->topology, (uint32_t)RHI_TOPOLOGY_TRIANGLES);
        EXPECT_EQ(p->blend, 1);
        EXPECT_EQ(p->src_color, (uint32_t)RHI_BLEND_SRC_ALPHA);
        EXPECT_EQ(p->dst_color, (uint32_t)RHI_BLEND_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(p->src_alpha, (uint32_t)RHI_BLEND_SRC_ALPHA);
        EXPECT_EQ(p->dst_alpha, (uint32_t)RHI_BLEND_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(p->depth_write, 0);
        EXPECT_EQ(p->depth_test, 0);
        uint64_t size = 0;
        const float* v = (const float*)rhi_record_buffer_data(m.r->vertex_buffer, &size);
        ASSERT_EQ(size, (uint64_t)FE_QUAD_BYTES);
        // Two triangles cover the unit square from 0 to 1; each draw's matrix scales and places
        // it.
        const float want[12] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
        EXPECT_EQ(memcmp(v, want, sizeof want), 0);
    }
    rhi_record_counts after = rhi_record_live();
    EXPECT_EQ(after.buffers, before.buffers);
    EXPECT_EQ(after.shaders, before.shaders);
}

TEST(FrontendDraw, InitFailureFreesWhatWasMade) {
    rhi_record_counts before = rhi_record_live();
    // The failure stays armed until the reset below, which must come before anything else creates
    // buffers.
    rhi_record_fail(RHI_REC_FAIL_BUFFER_CREATE, 0, 1);
    fed_renderer* r = nullptr;
    rhi_capture_stderr([&] { r = fed_init(); });
    rhi_record_fail(0, 0, 0);
    EXPECT_EQ(r, nullptr);
    rhi_record_counts after = rhi_record_live();
    EXPECT_EQ(after.buffers, before.buffers);
    EXPECT_EQ(after.shaders, before.shaders);
    fed_free(nullptr);
}

// Holds copies because the next draw_frame clears the log that the values come from.
struct drawn {
    float mvp[16];
    float color[4];
    int32_t viewport[4];
};

std::vector<drawn> draw_frame(fed_renderer* r, const fe_state* s, int w, int h) {
    rhi_record_clear_log();
    EXPECT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    // An unusual viewport, so that the check after fed_draw shows it was put back and not merely
    // left at a default.
    rhi_cmd_set_viewport(3, 4, 50, 40);
    fed_draw(r, s, w, h);
    int32_t vp[4];
    rhi_viewport(vp);
    EXPECT_EQ(std::vector<int32_t>(vp, vp + 4), (std::vector<int32_t>{3, 4, 50, 40})) << "state restored";
    EXPECT_EQ(rhi_frame_end(), RHI_OK);
    std::vector<drawn> out;
    for (uint32_t i = 0; i < rhi_record_draw_count(); i++) {
        const rhi_record_draw* d = rhi_record_draw_at(i);
        // Six vertices make one quad, so the number of draws equals the number of rectangles on
        // screen.
        EXPECT_EQ(d->count, 6u);
        EXPECT_EQ(d->pipeline, r->pipeline);
        EXPECT_EQ(d->vertex_buffers[0], r->vertex_buffer);
        drawn x;
        const FeParams* p = (const FeParams*)rhi_record_draw_params(i, 0);
        memcpy(x.mvp, p->uMVP, sizeof x.mvp);
        memcpy(x.color, p->uColor, sizeof x.color);
        memcpy(x.viewport, d->viewport, sizeof x.viewport);
        out.push_back(x);
    }
    return out;
}

// Counts one rectangle per lit font cell, so "R" with rows 7 5 6 5 5 gives 3 + 2 + 2 + 2 + 2 = 11
// and a space gives none. Expected totals and draw indices follow the font this way.
int text_rects(const char* t) {
    int n = 0;
    for (; *t; t++)
        for (int r = 0; r < 5; r++) n += __builtin_popcount(fed_glyph(*t)[r] & 7);
    return n;
}

TEST(FrontendDraw, ScreensIssueTheirShapesInTheViewport) {
    made m;
    ASSERT_NE(m.r, nullptr);
    fe_state title;
    fe_init(&title);
    std::vector<drawn> d = draw_frame(m.r, &title, 1920, 1080);
    // The 3 plain shapes are the backdrop, the sheared band and a band behind the prompt, which is
    // drawn after the two title texts.
    int want = 3 + text_rects("ROADKEEPER") + text_rects("KILNZONE 9") + text_rects("PRESS ENTER") +
               text_rects("TARVEX");
    ASSERT_EQ((int)d.size(), want);
    for (const drawn& x : d)
        EXPECT_EQ(std::vector<int32_t>(x.viewport, x.viewport + 4), (std::vector<int32_t>{240, 0, 1440, 1080}));
    // The full-screen backdrop first, then the sheared band.
    const float backdrop[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
    // Matrices are column-major: a scale of 2 and an offset of -1 take the unit square to -1..1 on
    // both axes.
    EXPECT_EQ(memcmp(d[0].mvp, backdrop, sizeof backdrop), 0);
    EXPECT_FLOAT_EQ(d[0].color[3], 0.45f);
    EXPECT_FLOAT_EQ(d[1].mvp[4], -0.1f) << "the band's shear";
    EXPECT_FLOAT_EQ(d[1].mvp[5], 0.42f);
    // "R" of ROADKEEPER: rows 7 5 6 5 5, its top-left block leans right by 4 x 0.18 cells.
    const float cw = 0.01008f, ch = 0.01584f;
    // The top row lies four rows above the bottom one, so it leans by 4 * 0.18 * 0.01008, about
    // 0.0073.
    EXPECT_NEAR(d[2].mvp[12], -0.83f + 4 * 0.18f * cw, 1e-6);
    EXPECT_NEAR(d[2].mvp[13], 0.8f, 1e-6);
    // A block fills 0.85 of its cell, which leaves a gap to its neighbours.
    EXPECT_NEAR(d[2].mvp[0], 0.85f * cw, 1e-7);
    EXPECT_NEAR(d[2].mvp[5], 0.85f * ch, 1e-7);
    EXPECT_NEAR(d[3].mvp[12], -0.83f + cw + 4 * 0.18f * cw, 1e-6);
    // The pulse drives the alpha of the prompt (phase 0: p = 0.5).
    size_t band = 3 + text_rects("ROADKEEPER") + text_rects("KILNZONE 9") - 1;
    // The prompt's band comes out at alpha 0.38 and its text at 0.75.
    EXPECT_NEAR(d[band].color[3], 0.4f * 0.5f + 0.18f, 1e-6);
    EXPECT_NEAR(d[band + 1].color[3], 0.5f * 0.5f + 0.5f, 1e-6);

    // The pause menu: the selected entry's highlight, PAUSED instead of the title.
    fe_state pause;
    fe_pause_init(&pause);
    d = draw_frame(m.r, &pause, 1024, 1024);
    // One backdrop and the two shapes that mark the selected entry; the other entry has a label
    // only.
    want = 1 + text_rects("PAUSED") + text_rects("KILNZONE 9") + 2 + text_rects("Resume") + text_rects("Quit Game") +
           text_rects("UP/DOWN NAVIGATE   ENTER SELECT   ESC BACK");
    ASSERT_EQ((int)d.size(), want);
    EXPECT_EQ(std::vector<int32_t>(d[0].viewport, d[0].viewport + 4), (std::vector<int32_t>{0, 128, 1024, 768}));
    size_t hl = 1 + text_rects("PAUSED") + text_rects("KILNZONE 9");
    // The highlight and its 0.012 wide bar are drawn before the label, so the label's first block
    // is at hl + 2.
    EXPECT_NEAR(d[hl].mvp[13], 0.38f - 0.18f, 1e-6);
    EXPECT_NEAR(d[hl + 1].mvp[0], 0.012f, 1e-7);
    EXPECT_FLOAT_EQ(d[hl + 2].color[0], 0.88f) << "the selected label";
    EXPECT_FLOAT_EQ(d[hl + 2 + text_rects("Resume")].color[0], 0.45f) << "an enabled label";

    // A disabled entry and a null label ("---").
    fe_state menu;
    fe_init(&menu);
    menu.screen = FE_SCREEN_MENU;
    const fe_menu_entry e[2] = {{nullptr, 5, 1}, {"X", 6, 0}};
    fe_set_entries(&menu, e, 2);
    d = draw_frame(m.r, &menu, 640, 480);
    hl = 1 + text_rects("ROADKEEPER") + text_rects("KILNZONE 9");
    EXPECT_FLOAT_EQ(d[hl + 2].color[0], 0.88f);
    EXPECT_NEAR(d[hl + 2].mvp[13], 0.38f - 2 * 0.032f, 1e-6) << "--- is the middle row";
    // Row 2 is two rows above the bottom, so it leans by 2 * 0.18 of a 0.022 wide cell.
    EXPECT_NEAR(d[hl + 2].mvp[12], -0.79f + 0.022f * 2 * 0.18f, 1e-6);
    EXPECT_FLOAT_EQ(d[hl + 2 + text_rects("---")].color[0], 0.28f) << "a disabled label";

    // The quit confirmation with YES chosen.
    fe_state quit;
    fe_init(&quit);
    quit.screen = FE_SCREEN_QUIT;
    quit.quit_choice = FE_QUIT_YES;
    d = draw_frame(m.r, &quit, 640, 480);
    // All four plain shapes come before the NO label, so its index is 4 plus the blocks of the
    // question.
    want = 4 + text_rects("QUIT TO DESKTOP?") + text_rects("NO") + text_rects("YES") + text_rects("ESC  CANCEL");
    ASSERT_EQ((int)d.size(), want);
    size_t no = 4 + text_rects("QUIT TO DESKTOP?");
    EXPECT_FLOAT_EQ(d[no].color[0], 0.35f);
    EXPECT_FLOAT_EQ(d[no + text_rects("NO")].color[0], 1.0f);
    EXPECT_FLOAT_EQ(d[no + text_rects("NO")].color[1], 0.45f);
}

// The same title state draws with valid arguments, so a count of 0 comes from the one bad argument
// in each round: no renderer, no state, zero width or negative height.
TEST(FrontendDraw, NothingWithoutRendererStateOrSize) {
    made m;
    ASSERT_NE(m.r, nullptr);
    fe_state s;
    fe_init(&s);
    for (int k = 0; k < 4; k++) {
        rhi_record_clear_log();
        ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
        if (k == 0) fed_draw(nullptr, &s, 640, 480);
        if (k == 1) fed_draw(m.r, nullptr, 640, 480);
        if (k == 2) fed_draw(m.r, &s, 0, 480);
        if (k == 3) fed_draw(m.r, &s, 640, -1);
        EXPECT_EQ(rhi_frame_end(), RHI_OK);
        EXPECT_EQ(rhi_record_draw_count(), 0u) << k;
    }
}

}  // namespace

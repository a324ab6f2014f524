// The driver's side of the package HUD on the recording backend: settings
// and their defaults, preview, the N2O glow trigger, the audit figures, the
// baseline's functions under the HUD's names, and the shader's objects as
// the interface received them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "hud/hud.h"
#include "hud/hud_baseline.h"
#include "hud_folder.h"
#include "rhi/rhi_record.h"
#include "rhi_record_view.h"
#include "rhi_test_env.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// Owns one HUD for the length of a scope. The constructor builds it from a fresh folder and keeps
// what hud_init printed to stderr in err, so the test log stays quiet. The destructor frees it
// through hud_free, so a test that stops early at an ASSERT still releases its objects. Don't copy
// it: both copies would hand the same pointer to hud_free.
struct made_hud {
    hud_state* h = nullptr;
    std::string err;
    made_hud() {
        std::string root = hud_folder_new("hud_settings");
        // The root string dies when the constructor ends while h lives on, so hud_init may use the
        // path only during the call.
        err = rhi_capture_stderr([&] { h = hud_init(root.c_str()); });
    }
    ~made_hud() { hud_free(&h); }
};

TEST(HudSettings, Defaults) {
    hud_settings s;
    // A nonzero fill makes a field that hud_default_settings forgets show up as 0x5A bytes instead
    // of passing by chance as zero.
    memset(&s, 0x5A, sizeof s);
    hud_default_settings(&s);
    const uint8_t gear[3] = {255, 128, 64}, pad[4] = {255, 190, 50, 255}, shift[3] = {202, 244, 138};
    EXPECT_EQ(0, memcmp(s.gear_rgb, gear, 3));
    EXPECT_EQ(0, memcmp(s.pad_rgba, pad, 4));
    EXPECT_EQ(0, memcmp(s.shift_rgb, shift, 3));
    EXPECT_EQ(s.show_inferred_redline, 0);
    EXPECT_EQ(s.show_nos_level, 0);
    EXPECT_EQ(s.show_shift_indicator, 1);
    EXPECT_EQ(s.shift_flash, 1);
    EXPECT_EQ(s.allow_host_shift, 1);
    EXPECT_EQ(s.nos_arc_start_deg, 91.0);
    EXPECT_EQ(s.nos_arc_end_deg, 239.0);
    EXPECT_EQ(s.first_gear_speed, 0.5);
    EXPECT_EQ(s.show_nos_glow, 0);
    EXPECT_EQ(s.time_unit_ms, 0.82);
    EXPECT_EQ(s.glyph_half_texel_inset, 0);
    EXPECT_EQ(s.fit_policy, HA_FIT_WIDE);
    // A null target must be accepted without a crash; there is nothing to check afterwards.
    hud_default_settings(nullptr);
    made_hud m;
    // This compares raw bytes, so it also covers fields not listed above and any padding between
    // them.
    EXPECT_EQ(0, memcmp(&m.h->settings, &s, sizeof s)) << "a new HUD holds the defaults";
}

TEST(HudSettings, ConfigureCopiesAndPassesTheFitOn) {
    made_hud m;
    hud_settings s;
    hud_default_settings(&s);
    s.show_nos_glow = 1;
    s.time_unit_ms = 2;
    struct row {
        int32_t given, stored;
    };
    // The only nonzero policy kept is 1; 7 and -1 are out of range and fall back to 0. With 1
    // first, the row {7, 0} also shows that a bad value replaces the earlier policy and doesn't
    // leave it standing.
    for (row r : {row{1, 1}, row{7, 0}, row{-1, 0}, row{0, 0}}) {
        s.fit_policy = r.given;
        hud_configure(m.h, &s);
        EXPECT_EQ(m.h->settings.fit_policy, r.stored) << r.given;
        // The baseline holds its own fit_policy, so it must receive the corrected value, not the
        // raw one given.
        EXPECT_EQ(m.h->baseline->fit_policy, r.stored) << r.given;
    }
    EXPECT_EQ(m.h->settings.show_nos_glow, 1);
    EXPECT_EQ(m.h->settings.time_unit_ms, 2.0);
    // A null on either side changes nothing: the 2.0 set above is still there afterwards.
    hud_configure(m.h, nullptr);
    hud_configure(nullptr, &s);
    EXPECT_EQ(m.h->settings.time_unit_ms, 2.0);
}

TEST(HudSettings, PreviewIsAFlagHandedToTheBaseline) {
    made_hud m;
    EXPECT_EQ(hud_preview(m.h), 0);
    // Any nonzero value is stored as 1, so 5 reads back as 1 from both the HUD and its baseline.
    hud_set_preview(m.h, 5);
    EXPECT_EQ(hud_preview(m.h), 1);
    EXPECT_EQ(hud_baseline_preview(m.h->baseline), 1);
    hud_set_preview(m.h, 0);
    EXPECT_EQ(hud_preview(m.h), 0);
    EXPECT_EQ(hud_baseline_preview(m.h->baseline), 0);
    hud_set_preview(nullptr, 1);
    EXPECT_EQ(hud_preview(nullptr), 0);
}

// With the default 0.82 ms unit: 100 ms are about 122 units (the glow still
// runs), 700 ms about 854 (it has ended, so a new one starts).
TEST(HudSettings, GlowEventStartsAGlowOnlyWhenNoneRuns) {
    made_hud m;
    EXPECT_EQ(hud_nos_glow_event(m.h, 1000), 0) << "the setting is off by default";
    // An event refused by the setting leaves no glow pending that could appear once the setting is
    // turned on.
    EXPECT_EQ(m.h->glow_running, 0);
    hud_settings s;
    hud_default_settings(&s);
    s.show_nos_glow = 1;
    hud_configure(m.h, &s);
    EXPECT_EQ(hud_nos_glow_event(m.h, 1000), 1);
    EXPECT_EQ(m.h->glow_running, 1);
    EXPECT_EQ(m.h->glow_start, 1000.0);
    EXPECT_EQ(hud_nos_glow_event(m.h, 1100), 0);
    // A refused event must not move the start time, or a steady stream of events would keep
    // pushing back the end of the glow.
    EXPECT_EQ(m.h->glow_start, 1000.0);
    EXPECT_EQ(hud_nos_glow_event(m.h, 1700), 1);
    EXPECT_EQ(m.h->glow_start, 1700.0);
    // NaN compares false with everything, so an elapsed-time test alone can't be relied on to turn
    // it away. The start stays at 1700.
    EXPECT_EQ(hud_nos_glow_event(m.h, NAN), 0);
    // The elapsed time here is 1650 - 1700 = -50 ms. Read as "not yet over", it would block new
    // glows until the clock caught up.
    EXPECT_EQ(hud_nos_glow_event(m.h, 1650), 1) << "a clock that went back starts a new glow";
    EXPECT_EQ(hud_nos_glow_event(nullptr, 5000), 0);
}

TEST(HudSettings, AuditOfNothing) {
    uint32_t out[HUD_AUDIT_COUNT];
    // Filled with ones so that the zeros expected below must have been written by hud_audit, even
    // for a null HUD.
    memset(out, 0xFF, sizeof out);
    hud_audit(nullptr, out);
    for (uint32_t v : out) EXPECT_EQ(v, 0u);
    hud_audit(nullptr, nullptr);
    made_hud m;
    // The masks are set by hand because no frame is drawn here. They differ (1 + 32 = 33 against
    // 32), so swapping the two figures would fail.
    m.h->features_attempted = 1 | 32;
    m.h->features_drawn = 32;
    hud_audit(m.h, out);
    EXPECT_EQ(out[HUD_AUDIT_OBJECTS], 0u);
    EXPECT_EQ(out[HUD_AUDIT_CITY_VALID], 0u);
    EXPECT_EQ(out[HUD_AUDIT_FEATURES_ATTEMPTED], 33u);
    EXPECT_EQ(out[HUD_AUDIT_FEATURES_DRAWN], 32u);
}

// Each HUD function gets the same input as its baseline twin and the results must match exactly,
// with no tolerance for floats. It checks agreement only: a change made in the baseline passes
// here as long as the HUD follows it.
TEST(HudSettings, PeripheryCallsTheBaselinesFunctions) {
    hud_frame_input in = {};
    in.race_active = 1;
    in.circuit = 1;
    in.lap = 0;
    in.laps = 3;
    in.nos_fitted = 1;
    in.cash_set = 1;
    in.heat_meter_on = 1;
    in.rpm = 4000;
    in.max_rpm = 8000;
    char a[96], b[96];
    EXPECT_EQ(hud_status_text(&in, a, sizeof a), hud_baseline_status_text(&in, b, sizeof b));
    EXPECT_STREQ(a, b);
    EXPECT_EQ(hud_shows_nos(&in), hud_baseline_shows_nos(&in));
    EXPECT_EQ(hud_shows_money(&in), hud_baseline_shows_money(&in));
    EXPECT_EQ(hud_tach_fraction(&in, 8000), hud_baseline_tach_fraction(&in, 8000));
    EXPECT_EQ(hud_angle_delta(3.0f, -3.0f), hud_baseline_angle_delta(3.0f, -3.0f));
    EXPECT_EQ(hud_speed_value(160.9344f, 1), hud_baseline_speed_value(160.9344f, 1));
    float x0, y0, x1, y1;
    hud_map_project(10, 20, 1, 2, 100, 0.5f, &x0, &y0);
    hud_baseline_map_project(10, 20, 1, 2, 100, 0.5f, &x1, &y1);
    EXPECT_EQ(x0, x1);
    EXPECT_EQ(y0, y1);
    hud_place(2, 0.1f, 0.2f, 0.3f, 0.4f, &x0, &y0);
    hud_baseline_place(2, 0.1f, 0.2f, 0.3f, 0.4f, &x1, &y1);
    EXPECT_EQ(x0, x1);
    EXPECT_EQ(y0, y1);
    int p0 = hud_map_pick(-0.6f, -0.6f, 1920, 1080, &in, &x0, &y0);
    int p1 = hud_baseline_map_pick(-0.6f, -0.6f, 1920, 1080, &in, &x1, &y1);
    EXPECT_EQ(p0, p1);
    // The coordinates are compared only on a hit, so this test sets no rule for what a miss leaves
    // in them.
    if (p0) {
        EXPECT_EQ(x0, x1);
        EXPECT_EQ(y0, y1);
    }
    // Four RGB pixels for a 2 by 2 image: three are dark grey and the third, which opens the
    // second row, is red.
    const uint8_t rgb[4 * 3] = {10, 10, 10, 10, 10, 10, 200, 0, 0, 10, 10, 10};
    EXPECT_EQ(hud_art_run_fraction(rgb, 2, 2), hud_baseline_art_run_fraction(rgb, 2, 2));
}

// --- the shader's objects ------------------------------------------------------

TEST(HudSettings, ShaderObjectsAsTheInterfaceHasThem) {
    EXPECT_EQ(rhi_param_layout_check(&hud_param_layout), RHI_OK);
    EXPECT_EQ(hud_param_layout.size, 52u);
    made_hud m;
    hud_state* h = m.h;
    ASSERT_NE(h->shader, 0u);
    EXPECT_STREQ(rhi_record_shader_label(h->shader), "hud");
    // The HUD must hold the interface's own parameter block, not a copy, so that what it writes
    // there reaches the shader.
    ASSERT_EQ((void*)h->params, rhi_shader_params(h->shader, 0));
    EXPECT_EQ(h->params->art, 0);
    EXPECT_EQ(h->params->silhouette, 1);
    const rhi_pipeline_desc* q = rhi_record_pipeline(h->quad_pipeline);
    const rhi_pipeline_desc* l = rhi_record_pipeline(h->line_pipeline);
    ASSERT_NE(q, nullptr);
    ASSERT_NE(l, nullptr);
    // Both pipelines read the same vertices and blend alike; they differ in topology and line
    // width, checked after the loop.
    for (const rhi_pipeline_desc* p : {q, l}) {
        EXPECT_EQ(p->shader, h->shader);
        ASSERT_EQ(p->attribute_count, 3u);
        for (uint32_t i = 0; i < 3; i++) {
            EXPECT_EQ(p->attributes[i].location, i);
            EXPECT_EQ(p->attributes[i].binding, 0u);
            // Three pairs of floats at 8 bytes each sit at offsets 0, 8 and 16, which fills the
            // 24-byte stride with no gap.
            EXPECT_EQ(p->attributes[i].offset, 8 * i);
            EXPECT_EQ(p->attributes[i].format, RHI_VERTEX_FLOAT2);
        }
        EXPECT_EQ(p->stride[0], 24u);
        EXPECT_EQ(p->cull, RHI_CULL_NONE);
        EXPECT_EQ(p->depth_test, 0);
        EXPECT_EQ(p->depth_write, 0);
        EXPECT_EQ(p->blend, 1);
        EXPECT_EQ(p->src_color, RHI_BLEND_SRC_ALPHA);
        EXPECT_EQ(p->dst_color, RHI_BLEND_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(p->src_alpha, RHI_BLEND_SRC_ALPHA);
        EXPECT_EQ(p->dst_alpha, RHI_BLEND_ONE_MINUS_SRC_ALPHA);
    }
    EXPECT_EQ(q->topology, RHI_TOPOLOGY_TRIANGLES);
    EXPECT_EQ(q->line_width, 1.0f);
    EXPECT_EQ(l->topology, RHI_TOPOLOGY_LINES);
    EXPECT_EQ(l->line_width, 2.0f);
    uint64_t n = 0;
    EXPECT_NE(rhi_record_buffer_data(h->vertex_buffer, &n), nullptr);
    // 98328 / 24 = 4097 vertices, one more than the 4096 segments indexed below, because the last
    // segment ends at vertex 4096.
    EXPECT_EQ(n, 98328u);
    // Two triangles share the diagonal from corner 0 to corner 2, so a quad needs four vertices,
    // given in order around its edge.
    EXPECT_EQ(rhi_record_buffer_as<uint16_t>(h->quad_index_buffer), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    std::vector<uint16_t> lines = rhi_record_buffer_as<uint16_t>(h->line_index_buffer);
    ASSERT_EQ(lines.size(), 8192u);
    for (int i = 0; i < 4096; i++) {
        // The pairs run 0-1, 1-2, 2-3, so separate lines join into one unbroken path. ASSERT stops
        // at the first wrong index and spares the log thousands of failures.
        ASSERT_EQ(lines[2 * i], i);
        ASSERT_EQ(lines[2 * i + 1], i + 1);
    }
    EXPECT_EQ(std::string(hud_missing(h)).find("HUD pipeline setup failed"), std::string::npos);
}

// Every buffer the HUD makes, failing in turn: the message, and the rest
// still freed with the HUD.
TEST(HudSettings, MissingBuffersAreReported) {
    // Counted before any HUD exists here and compared after each pass, so objects that others keep
    // alive don't matter.
    rhi_record_counts before = rhi_record_live();
    for (uint32_t which = 0; which < 3; which++) {
        SCOPED_TRACE(which);
        // Set before made_hud, whose constructor creates the buffers. The three passes cover the
        // vertex buffer and the two index buffers.
        rhi_record_fail(RHI_REC_FAIL_BUFFER_CREATE, which, 1);
        {
            made_hud m;
            // Clears the failure once the HUD is built, so it can't reach later buffer creation.
            rhi_record_fail(0, 0, 0);
            EXPECT_NE(std::string(hud_missing(m.h)).find("HUD pipeline setup failed"), std::string::npos);
            // The shader's parameters are still there, so losing one buffer doesn't take the rest
            // of the setup with it.
            EXPECT_NE(m.h->params, nullptr);
        }
        // The inner block has closed, so the HUD is already freed when the live counts are read.
        EXPECT_EQ(rhi_record_live().buffers, before.buffers);
        EXPECT_EQ(rhi_record_live().shaders, before.shaders);
    }
}

}  // namespace

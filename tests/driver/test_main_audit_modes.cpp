// The showcase, smear and AI drive audits: their timing rules, the sampler
// variants, the AI route file's checks and the shutdown line over small
// in-memory cases; then the program's runs on the sample city, their lines,
// exit statuses and pictures (pngcheck and Pillow).
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "driver/main_audit_ai.h"
#include "driver/main_audit_showcase_run.h"
#include "driver/main_audit_smear_run.h"
#include "driver/main_state.h"
#include "fx_chunk.h"
#include "fx_registry.h"
#include "fx_roads.h"
#include "fx_texture.h"
#include "main_program_env.h"
#include "text_lines.h"

namespace {

// Returns the names without their directory. A directory that cannot be opened gives an empty
// list.
std::vector<std::string> pngs_in(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            // The length test comes first so that n.size() - 4 cannot wrap round; it also leaves
            // out a file named just ".png".
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0) out.push_back(n);
        }
        closedir(d);
    }
    // readdir gives no fixed order, and the tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
}

// ---------------------------------------------------------------------------
// Showcase

TEST(ShowcaseRules, HeadingsAndCaptureFrames) {
    // Each heading is held for ten ticks from tick 20 on and captured on the last of them: 29, 39
    // and 49. Before 20 there is no heading (-1); after 49 the third one stays and nothing more is
    // due.
    struct {
        int32_t n, heading, due_with_none;
    } cases[] = {{1, -1, 0},  {2, -1, 0},  {19, -1, 0}, {20, 0, 0}, {29, 0, 1}, {30, 1, 0},
                 {39, 1, 1},  {40, 2, 0},  {49, 2, 1},  {50, 2, 0}, {59, 2, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(showcase_heading_at(c.n), c.heading) << c.n;
        EXPECT_EQ(showcase_capture_due(c.n, 0), c.due_with_none) << c.n;
    }
    // The second argument is the number of captures already made. With three done, tick 49 is no
    // longer due; with two done it still is.
    EXPECT_FALSE(showcase_capture_due(49, 3));
    EXPECT_TRUE(showcase_capture_due(49, 2));
    EXPECT_STREQ(showcase_heading_name(0), "A_dense_centre");
    EXPECT_STREQ(showcase_heading_name(1), "B_road_tangent");
    EXPECT_STREQ(showcase_heading_name(2), "C_tangent_reversed");
    // There are three headings, so index 3 has no name and callers must expect null.
    EXPECT_EQ(showcase_heading_name(3), nullptr);
}

// ---------------------------------------------------------------------------
// Smear

TEST(SmearRules, VariantAndCaptureTicks) {
    // Variant v is set at tick 101 + 10 * v and captured one tick later, so variant 2 is set at
    // 121 and captured at 122. Other ticks answer -1, and 141 shows that no fifth variant follows.
    struct {
        int32_t t, variant, captured;
    } cases[] = {{100, -1, -1}, {101, 0, -1}, {102, -1, 0}, {110, -1, -1}, {111, 1, -1}, {112, -1, 1},
                 {121, 2, -1},  {122, -1, 2}, {131, 3, -1}, {132, -1, 3},  {133, -1, -1}, {141, -1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(smear_variant_at(c.t), c.variant) << c.t;
        EXPECT_EQ(smear_capture_at(c.t), c.captured) << c.t;
    }
    const char* names[] = {"0_genmips_trilinear", "1_base_linear", "2_genmips_aniso", "3_tpk_chain"};
    for (int v = 0; v < 4; v++) EXPECT_STREQ(smear_variant_name(v), names[v]);
}

TEST(SmearRules, SamplerDescriptions) {
    // The base differs from the production result in mip mode and anisotropy, so both changes
    // show. Its two filters and its two wraps differ from each other, so fields copied crosswise
    // would show too.
    rhi_sampler_config base = {RHI_FILTER_LINEAR, RHI_FILTER_NEAREST, RHI_MIP_NEAREST, RHI_WRAP_CLAMP, RHI_WRAP_REPEAT,
                               8.0f};
    rhi_sampler_config p = smear_production(&base);
    EXPECT_EQ(p.mip_mode, RHI_MIP_LINEAR);
    EXPECT_EQ(p.max_anisotropy, 1.0f);
    EXPECT_EQ(p.min_filter, base.min_filter);
    EXPECT_EQ(p.mag_filter, base.mag_filter);
    EXPECT_EQ(p.wrap_u, base.wrap_u);
    EXPECT_EQ(p.wrap_v, base.wrap_v);
    // Only variant 2 takes the device's anisotropy, and it is raised to at least 1: a device
    // reporting 0.5 or 0 still gets 1. Variant 1 turns mips off, and the others stay at 1 even on
    // a device that offers 16.
    struct {
        int32_t v;
        float device;
        rhi_mip_mode mip;
        float aniso;
    } cases[] = {{0, 16.0f, RHI_MIP_LINEAR, 1.0f}, {1, 16.0f, RHI_MIP_NONE, 1.0f}, {2, 16.0f, RHI_MIP_LINEAR, 16.0f},
                 {2, 0.5f, RHI_MIP_LINEAR, 1.0f},  {2, 0.0f, RHI_MIP_LINEAR, 1.0f}, {3, 16.0f, RHI_MIP_LINEAR, 1.0f}};
    for (const auto& c : cases) {
        rhi_sampler_config d = smear_variant_desc(&base, c.v, c.device);
        EXPECT_EQ(d.mip_mode, c.mip) << c.v;
        EXPECT_EQ(d.max_anisotropy, c.aniso) << c.v << " " << c.device;
        // The wrap modes carry over from the base into each variant.
        EXPECT_EQ(d.wrap_u, base.wrap_u);
    }
}

// ---------------------------------------------------------------------------
// AI drive audit

TEST(AiAuditRules, EndRuleAndResult) {
    // The limit counts ticks from the start: with start 180 and limit 10, tick 189 is too early
    // and 190 ends the audit. A failed or finished drive ends it at once, but not while start is
    // still -1.
    struct {
        int32_t tick, start, limit, failed, finished, due;
    } cases[] = {
        {500, -1, 10, 1, 1, 0},  // nothing ends before the start
        {189, 180, 10, 0, 0, 0}, {190, 180, 10, 0, 0, 1}, {181, 180, 10, 1, 0, 1}, {181, 180, 10, 0, 1, 1},
        {18179, 180, 18000, 0, 0, 0}, {18180, 180, 18000, 0, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ai_audit_end_due(c.tick, c.start, c.limit, c.failed, c.finished), c.due) << c.tick << " " << c.start;
    // A failure outranks a finish when both are set; with neither, the audit ran out of time.
    EXPECT_STREQ(ai_audit_result(1, 1), "FAILED");
    EXPECT_STREQ(ai_audit_result(0, 1), "ROUTE_END");
    EXPECT_STREQ(ai_audit_result(0, 0), "TIMEOUT");
}

// A route file: path-node chunks in a container, as the game writes them.
fx_bytes route_file(const std::vector<std::vector<fx_path_node>>& chunks) {
    fx_bytes b;
    // fx_chunk_begin returns a mark that fx_chunk_end needs, so the node chunks have to be written
    // between the two calls. An empty list leaves a container with nothing in it.
    size_t m = fx_chunk_begin(&b, 0x80034147u);
    for (const auto& nodes : chunks) fx_path_nodes(&b, nodes);
    fx_chunk_end(&b, m);
    return b;
}

// Makes n nodes in a straight row along x at y = 5, step apart, starting at x0.
std::vector<fx_path_node> line(int n, float step, float x0 = 0.0f) {
    std::vector<fx_path_node> nodes;
    for (int i = 0; i < n; i++) nodes.push_back({x0 + i * step, 5.0f, 0, {0xFFFF, 0xFFFF, 0xFFFF}});
    return nodes;
}

TEST(AiAuditRoute, AcceptsOnlyOneWholeChunkOfFinitePoints) {
    ai_path p = {};
    fx_bytes good = route_file({line(10, 10.0f)});
    ASSERT_EQ(ai_audit_route_read(good.data(), (int32_t)good.size(), &p), 1);
    ASSERT_EQ(p.count, 10);
    // The points are packed as x, y pairs, so node 9 sits at 18 and 19: x is 9 * 10 = 90 and y is
    // 5.
    EXPECT_EQ(p.points[0], 0.0f);
    EXPECT_EQ(p.points[18], 90.0f);
    EXPECT_EQ(p.points[19], 5.0f);

    std::vector<fx_path_node> nan_point = line(10, 10.0f), far_point = line(10, 10.0f);
    // One bad coordinate anywhere refuses the whole route, so the two faults sit in a middle node
    // and in the last one.
    nan_point[4].y = NAN;
    // The limit itself is already out of range: exactly 1000000 is refused.
    far_point[9].x = 1000000.0f;
    fx_bytes odd;
    {
        // Three whole records of 24 bytes plus 5 more make 77 bytes, which do not divide into
        // records.
        fx_bytes payload(24 * 3 + 5, 0);
        size_t m = fx_chunk_begin(&odd, 0x80034147u);
        fx_chunk(&odd, AI_CHUNK_PATH_NODES, payload);
        fx_chunk_end(&odd, m);
    }
    // Each row breaks one rule and keeps the others where it can. In "a gap" the step from 10 to
    // 300 is 290, far above the steps of 10 that pass, and "more than 4096 records" is over by
    // exactly one.
    struct {
        const char* what;
        fx_bytes bytes;
    } bad[] = {
        {"no chunk", route_file({})},
        {"two chunks", route_file({line(10, 10.0f), line(10, 10.0f, 500.0f)})},
        {"not whole records", odd},
        {"a NaN point", route_file({nan_point})},
        {"a point at the limit", route_file({far_point})},
        {"more than 4096 records", route_file({line(4097, 1.0f)})},
        {"one point", route_file({line(1, 10.0f)})},
        {"a gap", route_file({{{0, 0, 0, {}}, {10, 0, 0, {}}, {300, 0, 0, {}}}})},
        {"truncated", fx_bytes(good.begin(), good.begin() + good.size() / 2)},
    };
    // The route read above is still owned by p and has to go before the loop overwrites the
    // pointer.
    free(p.points);
    for (auto& c : bad) {
        p.points = (float*)malloc(8);  // a previous route is released
        p.count = 1;
        // A refused file must leave p empty and not holding the old route. That also lets the next
        // turn set a fresh block without losing this one.
        EXPECT_EQ(ai_audit_route_read(c.bytes.data(), (int32_t)c.bytes.size(), &p), 0) << c.what;
        EXPECT_EQ(p.count, 0) << c.what;
        EXPECT_EQ(p.points, nullptr) << c.what;
    }
    // The largest file: 4096 records.
    fx_bytes most = route_file({line(4096, 1.0f)});
    EXPECT_EQ(ai_audit_route_read(most.data(), (int32_t)most.size(), &p), 1);
    EXPECT_EQ(p.count, 4096);
    free(p.points);
}

TEST(AiAuditShutdown, AnUnfinishedAuditSaysAbortedAndFails) {
    // Static storage starts zeroed, so just the two fields set below differ from an empty run.
    static main_run run;
    run.opt.ai_drive_audit = "p";
    run.status = 0;
    // The audit state is a global, so it is reset here and again at the end to keep this test from
    // affecting others.
    g_ai_audit = ai_audit_state{};
    // Both numbers in the line count from the start position: 12.5 - 2 = 10.50 m covered out of
    // 102 - 2 = 100.00 m.
    g_ai_audit.pilot.start_covered = 2.0f;
    g_ai_audit.pilot.drive.best = 12.5f;
    g_ai_audit.pilot.drive.length = 102.0f;
    testing::internal::CaptureStderr();
    ai_audit_shutdown(&run);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "AI SUMMARY result=ABORTED covered=10.50/100.00 m (no completed audit)\n");
    EXPECT_EQ(run.status, 1);
    // Once the summary printed, shutdown says nothing and keeps the verdict.
    run.status = 0;
    g_ai_audit.summary_printed = 1;
    testing::internal::CaptureStderr();
    ai_audit_shutdown(&run);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(run.status, 0);
    g_ai_audit = ai_audit_state{};
}

// ---------------------------------------------------------------------------
// The program

struct AuditModeRuns : sample_program_env {
    // The shared front of each command line; the caller's options follow it. The small window
    // keeps the long runs quick to draw.
    std::vector<std::string> argv_of(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {TARVEX_EXE, "--path", data, "--resolution", "320x240"};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    // Runs the program for at most the given seconds. The leak report is taken out of standard
    // error and must be empty, and the shader notes are dropped, so tests see just the program's
    // own messages.
    exec_child run_long(const std::vector<std::string>& args, double seconds) {
        exec_child c = exec_run(argv_of(args), env(), {"LOCALAPPDATA", "USERPROFILE", "WAYLAND_DISPLAY"}, seconds);
        EXPECT_EQ(take_leak_report(&c.err), "");
        drop_debug_shader_notes(&c.err);
        return c;
    }
    // A run refused before its window: no shader notes.
    exec_child run_refused(const std::vector<std::string>& args) {
        exec_child c = exec_run(argv_of(args), env(), {"LOCALAPPDATA", "USERPROFILE", "WAYLAND_DISPLAY"}, 120);
        EXPECT_EQ(take_leak_report(&c.err), "");
        return c;
    }
    void expect_picture(const std::string& png) {
        // A status of 0 means pngcheck accepted the file; the quotes keep a path with spaces in
        // one piece.
        EXPECT_EQ(system(("pngcheck -q '" + png + "' >/dev/null 2>&1").c_str()), 0) << png;
        // A valid picture can still be blank. More than 16 colours shows that something was drawn.
        EXPECT_GT(png_colours(png), 16) << png;
    }
    // The sprint's route cut to its first points: a drive of about 150 m.
    void shorten_sprint_route(int points) {
        std::string path = data + "/TRACKS/ROUTESL4RA/Paths4001.bin";
        fx_bytes whole = fx_read_file(path);
        ai_path p = {};
        ASSERT_EQ(ai_audit_route_read(whole.data(), (int32_t)whole.size(), &p), 1);
        // There must be more points than are kept, both for a real cut and so that the loop below
        // stays inside the array.
        ASSERT_GT(p.count, points);
        std::vector<fx_path_node> nodes;
        for (int i = 0; i < points; i++) nodes.push_back({p.points[2 * i], p.points[2 * i + 1], 0, {}});
        free(p.points);
        ASSERT_TRUE(fx_write_file(path, route_file({nodes})));
    }
};

TEST_F(AuditModeRuns, ShowcaseWithoutAPointCapturesTheMenuFrame) {
    std::string dir = tmp + "/sc";
    mkdir(dir.c_str(), 0700);
    std::string prefix = dir + "/show";
    // Without coordinates after the prefix the audit stops at the menu picture and takes no
    // headings.
    exec_child c = run_long({"--showcase-audit", prefix}, 300);
    ASSERT_EQ(c.status, 0) << c.err;
    const std::string& o = c.out;
    EXPECT_EQ(text_count(o, "\nMILESTONE: 106  showcase spawn audit  track=STREAML4RA\n"), 1);
    EXPECT_EQ(text_count(o, "M107"), 0);
    EXPECT_EQ(text_count(o, "RA frame written: " + prefix + "_menu.png\n"), 1) << o;
    std::vector<std::string> end = text_lines_with(o, "showcase audit: ");
    ASSERT_EQ(end, std::vector<std::string>{"showcase audit: menu frame captured; Enter branch, route start and "
                                            "--shot-static spawn were never invoked"});
    // The closing line must come after the picture it reports. Both texts are known to be present
    // by now, so comparing their positions means something.
    EXPECT_LT(o.find("_menu.png"), o.find("showcase audit: "));
    EXPECT_EQ(text_count(o, "RA Enter pushed"), 0);  // over before tick 60
    for (const std::string& png : pngs_in(dir)) expect_picture(dir + "/" + png);
    // Each picture on disk has its line in the output, and no line names a file that was not
    // written.
    EXPECT_EQ(text_count(o, "RA frame written: "), (int)pngs_in(dir).size());
}

TEST_F(AuditModeRuns, ShowcaseAtAPointWritesThreeHeadings) {
    std::string dir = tmp + "/m107";
    mkdir(dir.c_str(), 0700);
    std::string prefix = dir + "/show";
    // The two extra numbers are the x and y of the pose, and they switch the audit to its three
    // headings.
    exec_child c = run_long({"--showcase-audit", prefix, "56", "200"}, 300);
    ASSERT_EQ(c.status, 0) << c.err;
    const std::string& o = c.out;
    EXPECT_EQ(text_count(o, "\nTEMPORARY capture override: showcase pose -> (56.000, 200.000, "), 1) << o;
    // The report's three headings are the captures' headings.
    float h[3];
    const char* labels[3] = {"   heading A dense-centre  ", "   heading B road tangent  ", "   heading C tangent + pi  "};
    for (int i = 0; i < 3; i++) {
        size_t at = o.find(labels[i]);
        ASSERT_NE(at, std::string::npos) << labels[i];
        // The number stands right after its label. It is printed again below with a sign and four
        // decimals to search for it in the capture line.
        h[i] = strtof(o.c_str() + at + strlen(labels[i]), nullptr);
    }
    std::vector<std::string> caps = text_lines_with(o, "M107 capture ");
    ASSERT_EQ(caps.size(), 3u) << o;
    const char* names[3] = {"A_dense_centre", "B_road_tangent", "C_tangent_reversed"};
    for (int i = 0; i < 3; i++) {
        std::string png = prefix + "_" + names[i] + ".png";
        char head[32];
        snprintf(head, sizeof head, "  heading %+.4f  car(", h[i]);
        // 13 is the length of "M107 capture ", so the comparison ends with the picture's path and
        // leaves the rest of the line to the checks below.
        EXPECT_EQ(caps[i].compare(0, 13 + png.size(), "M107 capture " + png), 0) << caps[i];
        EXPECT_NE(caps[i].find(head), std::string::npos) << caps[i];
        EXPECT_NE(caps[i].find(") menuspin 0.0000"), std::string::npos) << caps[i];
        expect_picture(png);
    }
    // The list is exact: no menu picture or other frame may appear beside the three headings.
    EXPECT_EQ(pngs_in(dir), (std::vector<std::string>{"show_A_dense_centre.png", "show_B_road_tangent.png",
                                                      "show_C_tangent_reversed.png"}));
    EXPECT_EQ(text_count(o, "RA frame written: "), 0);
    EXPECT_EQ(text_count(o, "\nM107: three headings captured at one camera pose\n"), 1);
    EXPECT_LT(o.find("M107 capture " + prefix + "_C"), o.find("M107: three headings"));
    EXPECT_EQ(text_count(o, "RA Enter pushed"), 0);
}

TEST_F(AuditModeRuns, SmearCapturesFourVariantsAndRestores) {
    std::string prefix = tmp + "/sm";
    char key[16];
    // The option takes the texture key in hexadecimal without a prefix, worked out from the name
    // so that the test follows the hash.
    snprintf(key, sizeof key, "%x", fx_tex_key("SAMPLE_ROAD_ASPHALT"));
    // During the countdown of the sprint the car stands still.
    exec_child c = run_long({"--smear-audit", prefix, key, "--event", "4001"}, 300);
    ASSERT_EQ(c.status, 0) << c.err;
    const std::string& o = c.out;
    std::vector<std::string> sm = text_lines_with(o, "SM ");
    const char* names[4] = {"0_genmips_trilinear", "1_base_linear", "2_genmips_aniso", "3_tpk_chain"};
    std::vector<std::string> want;
    // Builds the expected lines in print order: four captures, the anisotropy line before the
    // third, the note on the chain before the fourth and the restore at the end, seven in all. The
    // frames are 101, 111, 121 and 131, the ticks at which the variants are set.
    for (int v = 0; v < 4; v++) {
        if (v == 2) want.push_back("SM max anisotropy reported: ");
        if (v == 3)
            want.push_back("SM variant 3 (original TPK mip chain): NOT CAPTURED -- the world path never retains an "
                           "encoded chain for this key (see inventory above); repeating variant 0");
        want.push_back("SM captured " + prefix + "_" + names[v] + ".png (frame " + std::to_string(101 + 10 * v) +
                       ", car stationary during countdown)");
    }
    want.push_back("SM sampler state restored to the production default");
    ASSERT_EQ(sm.size(), want.size()) << o;
    // Only the beginnings are compared, because the anisotropy line ends in a value that depends
    // on the device.
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(sm[i].compare(0, want[i].size(), want[i]), 0) << sm[i];
    float reported = -1;
    // The two captures of variants 0 and 1 come first, so the anisotropy line has index 2.
    ASSERT_EQ(sscanf(sm[2].c_str(), "SM max anisotropy reported: %f", &reported), 1);
    EXPECT_GE(reported, 0.0f);
    EXPECT_EQ(sm[2].substr(sm[2].size() - 2, 1), ".");  // one decimal
    // The run ends at the restore, long before its countdown completes.
    EXPECT_EQ(o.find("RA countdown complete"), std::string::npos);
    EXPECT_EQ(text_count(o, "RA Enter pushed at frame 60\n"), 1);
    for (const char* n : names) expect_picture(prefix + "_" + n + ".png");
    // The car stood still while the variants were captured.
    for (const char* tick : {"RA 90     t=", "RA 120    t="}) {
        std::vector<std::string> l = text_lines_with(o, tick);
        ASSERT_EQ(l.size(), 1u) << tick;
        EXPECT_NE(l[0].find(" spd    0.00 km/h "), std::string::npos) << l[0];
    }
}

TEST_F(AuditModeRuns, SmearWithoutTheKeyStillCaptures) {
    std::string prefix = tmp + "/none";
    // A key that matches no texture is no error: the four pictures are still taken, the sampler is
    // restored and the status is 0.
    exec_child c = run_long({"--smear-audit", prefix, "0badf00d", "--event", "4001"}, 300);
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ((int)text_lines_with(c.out, "SM captured ").size(), 4);
    EXPECT_EQ(text_count(c.out, "SM sampler state restored to the production default\n"), 1);
}

TEST_F(AuditModeRuns, AiDriveToTheRouteEnd) {
    // The full route is longer than 1000 m; sixteen points let the drive reach its end within the
    // time limit.
    shorten_sprint_route(16);
    std::string prefix = tmp + "/ai";
    exec_child c = run_long({"--ai-drive-audit", prefix, "--event", "4001"}, 580);
    ASSERT_EQ(c.status, 0) << c.err;
    const std::string& o = c.out;
    EXPECT_EQ(text_count(o, "AI route loaded: " + data + "/TRACKS/ROUTESL4RA/Paths4001.bin nodes=16 (XY only; grid "
                       "direction checked at start)\n"),
              1)
        << o;
    EXPECT_EQ(text_count(o, "\nAI start segment="), 1);
    std::vector<std::string> sum = text_lines_with(o, "AI SUMMARY ");
    ASSERT_EQ(sum.size(), 1u) << o;
    // 28 characters take in the space after ROUTE_END, so a longer result word would not match.
    EXPECT_EQ(sum[0].compare(0, 28, "AI SUMMARY result=ROUTE_END "), 0) << sum[0];
    EXPECT_NE(sum[0].find(" resident_gen=1 "), std::string::npos) << sum[0];
    // The last follower line says finished, then the summaries and the end picture.
    std::vector<std::string> ai = text_lines_with(o, "AI f");
    ASSERT_FALSE(ai.empty());
    EXPECT_NE(ai.back().find(" finished=1 failed=0"), std::string::npos) << ai.back();
    // If the end picture's line were missing, find would give npos, the largest value, and the
    // order checks would still pass. That is why end is tested on its own below.
    size_t s = o.find("AI SUMMARY "), ra = o.find("RA SUMMARY track="), end = o.find("RA frame written: " + prefix + "_end.png");
    EXPECT_LT(s, ra);
    EXPECT_LT(ra, end);
    EXPECT_NE(end, std::string::npos);
    // The abort line goes to standard error at shutdown, and it must stay silent once the summary
    // has been printed.
    EXPECT_EQ(c.err.find("AI SUMMARY"), std::string::npos);
    for (const char* n : {"_menu", "_startline", "_end"}) expect_picture(prefix + n + ".png");
}

// A route end whose pictures cannot be written is no pass.
TEST_F(AuditModeRuns, AiDriveToTheRouteEndWithoutItsPicturesFails) {
    shorten_sprint_route(16);
    // The prefix points into a directory that does not exist. The drive itself still reports
    // ROUTE_END, but the exit status turns to 1.
    exec_child c = run_long({"--ai-drive-audit", tmp + "/missing/ai", "--event", "4001"}, 580);
    EXPECT_EQ(c.status, 1) << c.err;
    std::vector<std::string> sum = text_lines_with(c.out, "AI SUMMARY ");
    ASSERT_EQ(sum.size(), 1u) << c.out;
    EXPECT_EQ(sum[0].compare(0, 28, "AI SUMMARY result=ROUTE_END "), 0) << sum[0];
    EXPECT_EQ(text_count(c.out, "RA frame written"), 0);
}

TEST_F(AuditModeRuns, AiDriveCutShortTimesOutTenTicksAfterItsStart) {
    std::string prefix = tmp + "/ai";
    // Here --frames limits the ticks after the countdown, not those since the program began, so
    // the start tick s is read from the output first.
    exec_child c = run_long({"--ai-drive-audit", prefix, "--event", "4001", "--frames", "10"}, 300);
    ASSERT_EQ(c.status, 1) << c.err;
    const std::string& o = c.out;
    std::vector<std::string> start = text_lines_with(o, "RA countdown complete at frame ");
    ASSERT_EQ(start.size(), 1u) << o;
    long s = atol(start[0].c_str() + strlen("RA countdown complete at frame "));
    std::vector<std::string> sum = text_lines_with(o, "AI SUMMARY ");
    ASSERT_EQ(sum.size(), 1u) << o;
    EXPECT_EQ(sum[0].compare(0, 26, "AI SUMMARY result=TIMEOUT "), 0) << sum[0];
    // Nothing of the drive comes after tick start + 10.
    for (const char* p : {"AI f", "RA RIDE f", "RA WHEEL f"})
        for (const std::string& l : text_lines_with(o, p)) EXPECT_LE(atol(l.c_str() + strlen(p)), s + 10) << l;
    // A timeout still prints the full set of race summaries ahead of the end picture.
    EXPECT_EQ((int)text_lines_with(o, "RA SUMMARY ").size(), 9);
    EXPECT_LT(o.find("RA SUMMARY track="), o.find(prefix + "_end.png"));
    expect_picture(prefix + "_end.png");
    EXPECT_EQ(c.err.find("ABORTED"), std::string::npos);
}

TEST_F(AuditModeRuns, AiDriveOnACircuitIsRejectedAndFails) {
    // The start on this event is refused, which counts as a failed drive: the summary says FAILED,
    // and it is printed without waiting for a route end.
    exec_child c = run_long({"--ai-drive-audit", tmp + "/ai", "--event", "4000", "--frames", "30"}, 300);
    EXPECT_EQ(c.status, 1) << c.err;
    EXPECT_NE(c.err.find("AI start rejected: inactive event or grid not aligned/near route\n"), std::string::npos);
    std::vector<std::string> sum = text_lines_with(c.out, "AI SUMMARY ");
    ASSERT_EQ(sum.size(), 1u) << c.out;
    EXPECT_EQ(sum[0].compare(0, 25, "AI SUMMARY result=FAILED "), 0) << sum[0];
}

TEST_F(AuditModeRuns, AiDriveRouteMissingOrBroken) {
    std::string broken = data + "/TRACKS/ROUTESL4RA/Paths4002.bin";
    // Two chunks in one container are refused by ai_audit_route_read, as AiAuditRoute shows. Event
    // 4999 stands for a route file that does not exist.
    ASSERT_TRUE(fx_write_file(broken, route_file({line(10, 10.0f), line(10, 10.0f, 500.0f)})));
    for (const char* event : {"4999", "4002"}) {
        exec_child c = run_refused({"--ai-drive-audit", tmp + "/ai", "--event", event});
        // Status 2 marks a run refused before it began, as opposed to 1 for an audit that ran and
        // did not pass. Both causes give the same message, so it has to name the file.
        EXPECT_EQ(c.status, 2) << event;
        std::string file = data + "/TRACKS/ROUTESL4RA/Paths" + event + ".bin";
        EXPECT_NE(c.err.find("AI route rejected: missing, invalid, closed or discontinuous XY chain: " + file + "\n"),
                  std::string::npos)
            << c.err;
        EXPECT_EQ(c.out.find("AI route loaded"), std::string::npos);
    }
}

TEST_F(AuditModeRuns, AiDriveClosedEarlySaysAborted) {
    exec_child c;
    ASSERT_TRUE(exec_start(&c, argv_of({"--ai-drive-audit", tmp + "/ai", "--event", "4001"}), env(),
                           {"LOCALAPPDATA", "USERPROFILE", "WAYLAND_DISPLAY"}));
    // The signal must not come before the drive has started, or there would be no start position
    // and length to report.
    EXPECT_TRUE(exec_wait_for(&c, "AI start segment=", 240)) << c.out << c.err;
    kill(c.pid, SIGTERM);  // arrives as a quit event
    // Status and remaining output are complete only after the child has ended, so the checks come
    // after this wait.
    exec_wait(&c, 120);
    EXPECT_EQ(take_leak_report(&c.err), "");
    EXPECT_EQ(c.status, 1);
    // An aborted audit prints its summary on standard error alone, so a reader of standard output
    // does not take it for a result.
    EXPECT_EQ(c.out.find("AI SUMMARY"), std::string::npos);
    size_t at = c.err.find("AI SUMMARY result=ABORTED covered=");
    ASSERT_NE(at, std::string::npos) << c.err;
    float covered = -1, length = -1;
    // sscanf has to fill both numbers; a count below 2 means that the line changed its form.
    ASSERT_EQ(sscanf(c.err.c_str() + at, "AI SUMMARY result=ABORTED covered=%f/%f m (no completed audit)", &covered,
                     &length),
              2);
    EXPECT_GE(covered, 0.0f);
    // The route is not shortened in this test, so its length is that of the whole sprint.
    EXPECT_GT(length, 1000.0f);
}

// Riding along in traffic car 0 is free roam only: the audits that drive
// the car themselves are refused with it.
TEST_F(AuditModeRuns, FollowingTrafficRefusesTheDrivingAudits) {
    // The first element names its type because the loop deduces the list's type from it; the plain
    // braces after it then convert. mode is a copy, so the option can be appended below.
    for (std::vector<std::string> mode : {std::vector<std::string>{"--ai-drive-audit", "a", "--event", "4001"},
                                          {"--showcase-audit", "s"}, {"--smear-audit", "s", "ab"}}) {
        mode.push_back("--follow-roam-ai");
        exec_child c = run_refused(mode);
        EXPECT_EQ(c.status, 2) << mode[0];
        EXPECT_NE(c.err.find("--follow-roam-ai requires free roam in one STREAM bundle, without another drive "
                             "controller or --heading\n"),
                  std::string::npos)
            << c.err;
    }
}

}  // namespace

// The resident streaming audits' rules without a program: the route's
// steps and capture names with its verdict, the drive audit's swap records
// (the fifth ignored), its captures by frame, its phases (control run,
// timeouts, a failure before the loop) and the summary with its root cause.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/main_audit_stream.h"

namespace {

// What a FILE* wrote.
struct text_out {
    char* buf = nullptr;
    size_t len = 0;
    // This must stay the last member: members initialize in declaration order, so buf and len have
    // to be set up before open_memstream takes their addresses. The stream allocates the buffer,
    // but freeing it falls to this struct, after fclose has finished writing to it.
    FILE* f = open_memstream(&buf, &len);
    ~text_out() {
        if (f) fclose(f);
        free(buf);
    }
    std::string str() {
        // The flush is what brings buf and len up to date. Without it they could miss recent
        // output or still be null. The copy stays valid when later writes make the stream
        // reallocate its buffer.
        fflush(f);
        return std::string(buf, len);
    }
};

// The search resumes one character after each match, so overlapping matches count separately: "aa"
// occurs twice in "aaa".
size_t count_of(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}

TEST(RouteAudit, StepsCaptureNamesAndVerdict) {
    struct {
        int32_t step;
        const char* plain;
        const char* held;
    } rows[] = {
        {0, "before", "before"}, {1, nullptr, nullptr}, {2, "swap1", "swap1"}, {3, "after1", "after1"},
        {4, nullptr, nullptr},   {5, nullptr, nullptr}, {6, "swap2", "swap2"}, {7, "after2", "after2"},
        {8, nullptr, nullptr},   {9, nullptr, "hold"},  {10, nullptr, nullptr},
    };
    for (const auto& r : rows) {
        const char* plain = astream_route_capture(r.step, 0);
        const char* held = astream_route_capture(r.step, 1);
        // A null name means that the step captures nothing. It is mapped to an empty string on
        // both sides, so null and "" compare as equal here.
        EXPECT_STREQ(plain ? plain : "", r.plain ? r.plain : "") << r.step;
        EXPECT_STREQ(held ? held : "", r.held ? r.held : "") << r.step;
    }
    // Steps 0..7 are eight frames, 0..9 with the hold ten.
    EXPECT_EQ(astream_route_last_step(0), 7);
    EXPECT_EQ(astream_route_last_step(1), 9);

    // A pass needs exactly two accepted swaps and no failed one. A third accepted swap fails the
    // route just as a missing one does.
    struct {
        int32_t accepted, failed, pass;
    } verdicts[] = {{2, 0, 1}, {2, 1, 0}, {1, 0, 0}, {3, 0, 0}, {0, 0, 0}};
    for (const auto& v : verdicts) {
        astream_route r = {};
        r.accepted = v.accepted;
        r.failed = v.failed;
        EXPECT_EQ(astream_route_pass(&r), v.pass) << v.accepted << " " << v.failed;
    }
}

TEST(RouteAudit, InvalidBatchAndSourceCounts) {
    // With 4 batches the valid indices are 0 to 3, and -1 is tolerated as well. Index 4 is one
    // past the end and -2 is below the tolerated value, so both count.
    const int32_t batch_of_mesh[] = {-1, 0, 3, 4, -2, 2};
    EXPECT_EQ(astream_invalid_batches(batch_of_mesh, 6, 4), 2);  // 4 and -2
    // The count of 3 stops before the bad entries, which shows that the length argument bounds the
    // scan.
    EXPECT_EQ(astream_invalid_batches(batch_of_mesh, 3, 4), 0);
    EXPECT_EQ(astream_invalid_batches(nullptr, 6, 4), 0);
    // Here -1 is an error, unlike in the batch table above. With 6 meshes the valid sources are 0
    // to 5.
    const int32_t wall_meshes[] = {0, 5, 6, -1};
    EXPECT_EQ(astream_invalid_sources(wall_meshes, 4, 6), 2);  // 6 and -1
    EXPECT_EQ(astream_invalid_sources(wall_meshes, 2, 6), 0);
}

TEST(DriveAudit, RootCause) {
    astream_swap clean = {};
    astream_swap bad_batch = {};
    bad_batch.inv_batch = 1;
    astream_swap bad_source = {};
    bad_source.inv_src = 2;
    // The rows pin the precedence of the causes. Fewer than two swaps gives (a), even with a bad
    // batch and 9 m jumps; after that any record with invalid batches or sources gives (b), even
    // with a 9 m jump. The limits for (c) are exclusive: 5.0 m of position and 3.0 m of height
    // still give (d), while 6.0 m or 3.5 m alone gives (c).
    struct {
        std::vector<astream_swap> swaps;
        float max_pos, max_z;
        const char* cause;
    } rows[] = {
        {{}, 0.0f, 0.0f, "(a) route/controller failed to cross trigger"},
        {{bad_batch}, 9.0f, 9.0f, "(a) route/controller failed to cross trigger"},
        {{clean, bad_batch}, 9.0f, 0.0f, "(b) candidate build failure"},
        {{clean, clean, bad_source}, 0.0f, 0.0f, "(b) candidate build failure"},
        {{clean, clean}, 6.0f, 0.0f, "(c) state jumps"},
        {{clean, clean}, 0.1f, 3.5f, "(c) state jumps"},
        {{clean, clean}, 5.0f, 3.0f, "(d) synchronous-loading latency"},
        {{clean, clean, clean, clean}, 0.2f, 0.1f, "(d) synchronous-loading latency"},
    };
    for (const auto& r : rows)
        EXPECT_STREQ(astream_root_cause(r.swaps.data(), (int32_t)r.swaps.size(), r.max_pos, r.max_z), r.cause)
            << r.swaps.size() << " swaps, " << r.max_pos << " m, " << r.max_z << " m";
}

// A drive audit fed frame by frame the way the frame end feeds it.
struct drive_run {
    astream_drive d = {};
    text_out out, err;
    std::vector<std::string> captures;
    float pos[3] = {0.0f, 0.0f, 0.0f};
    float cam[3] = {-6.0f, 0.0f, 2.0f};
    uint32_t ms = 1000;

    drive_run() {
        d.on = 1;
        d.prefix = "p";
        d.script.drive_phase = 1;
        // This primes the previous pose, so the first call of frame() measures its move from here.
        astream_drive_continuity(&d, pos, cam, ms);  // the start-up pose
    }
    // Call this before frame(): the record takes the current d.frame, and the captures made at
    // that same frame end depend on it. Generation and centre follow from the swaps already
    // stored, so the first swap gets generation 2 and centre 400, the fourth 5 and 1600.
    void swap(int32_t inv_batch = 0) {
        astream_swap s = {};
        s.frame = d.frame;
        s.generation = (uint32_t)d.swap_count + 2;
        s.new_centre[0] = 400.0f * (float)(d.swap_count + 1);
        s.inv_batch = inv_batch;
        astream_drive_record(&d, &s, out.f);
    }
    // One frame end: 1 when the summary follows.
    int frame(float step = 0.2f, uint32_t frame_ms = 16) {
        // Car and camera move by the same step, so their deltas agree unless a test shifts one of
        // them by hand.
        pos[0] += step;
        cam[0] += step;
        ms += frame_ms;
        astream_drive_continuity(&d, pos, cam, ms);
        // Eight slots of 256 characters lie back to back, and the call receives them as one flat
        // buffer with the slot size and slot count.
        char paths[8][256];
        int32_t n = astream_drive_captures(&d, &paths[0][0], 256, 8);
        for (int32_t i = 0; i < n; i++) captures.push_back(std::to_string(d.frame) + ":" + paths[i]);
        // The phase step has to come last, because it advances d.frame when it returns 0. Captures
        // taken after it would carry the next frame's number. When it returns 1 the frame number
        // stays where it was.
        return astream_drive_phase(&d, out.f, err.f);
    }
    // Frames until the summary or the most; the frame of the summary, -1.
    int64_t frames_until_summary(int64_t most) {
        // The limit keeps a run that never ends from hanging the test; the -1 then fails the
        // caller's comparison.
        for (int64_t i = 0; i < most; i++)
            if (frame()) return d.frame;
        return -1;
    }
    std::string summary() {
        // The summary is appended to the stream that already holds the swap and phase lines, so
        // the returned text contains those too, and a second call would add a second summary.
        astream_drive_summary(&d, "STREAML4RA", out.f);
        return out.str();
    }
};

TEST(DriveAudit, FifthSwapIsIgnored) {
    drive_run r;
    // Ten frames follow each swap, so the swaps fall at frames 0, 10, 20, 30 and 40, and the run
    // ends at frame 50.
    for (int k = 0; k < 5; k++) {
        r.swap();
        for (int i = 0; i < 10; i++) r.frame();
    }
    EXPECT_EQ(r.d.swap_count, 4);
    // A full table returns 0 and prints no line, so the count of "RDA SWAP " lines below stays at
    // 4.
    astream_swap late = {};
    EXPECT_EQ(astream_drive_record(&r.d, &late, r.out.f), 0);
    std::string text = r.out.str();
    EXPECT_EQ(count_of(text, "RDA SWAP "), 4u) << text;
    EXPECT_EQ(text.find("RDA SWAP 5"), std::string::npos);
    // Each recorded swap is captured at its frame and the one after; the
    // fifth (at frame 40) is not.
    const std::vector<std::string> want = {
        "0:p_swap1_at.png",   "1:p_swap1_after.png",  "10:p_swap2_at.png", "11:p_swap2_after.png",
        "20:p_swap3_at.png",  "21:p_swap3_after.png", "30:p_swap4_at.png", "31:p_swap4_after.png",
    };
    EXPECT_EQ(r.captures, want);
    std::string s = r.summary();
    EXPECT_NE(s.find("REAL-DRIVE ROUTE: 4 swaps in 50 frames (0.8 s)\n"), std::string::npos) << s;
    EXPECT_NE(s.find("\nSTALL BREAKDOWN:\n  swap 1: "), std::string::npos) << s;
    EXPECT_NE(s.find("\n  swap 4: "), std::string::npos) << s;
    EXPECT_EQ(s.find("\n  swap 5: "), std::string::npos) << s;
    EXPECT_NE(s.find("\n4      30       (0,0)     (1600,0)     5      "), std::string::npos) << s;
}

TEST(DriveAudit, SwapLineAndTableRow) {
    drive_run r;
    astream_swap s = {};
    s.frame = 12;
    s.peak_ms = 7;
    // The total is reported as given and not summed from the parts, which add up to 35 here.
    s.total_ms = 30;
    s.neigh_ms = 20;
    s.valid_ms = 1;
    s.tex_ms = 2;
    s.batch_ms = 3;
    s.coll_ms = 4;
    s.act_ms = 5;
    s.cpu_background = 20;
    s.cpu_blocking = 7;
    s.old_centre[0] = 64.0f, s.old_centre[1] = 248.0f;
    s.new_centre[0] = 400.0f, s.new_centre[1] = 0.0f;
    s.generation = 2;
    // The swap line prints positions with three decimals, the summary table with one, so 438.976
    // appears there as 439.0.
    s.player[0] = 438.976f, s.player[1] = 107.5f, s.player[2] = 10.0f;
    s.speed_kmh = 97.04f;
    s.grounded = 1;
    s.contact = 0xf;
    s.meshes = 1034, s.batches = 59, s.textures = 14, s.obstacles = 533;
    ASSERT_EQ(astream_drive_record(&r.d, &s, r.out.f), 1);
    EXPECT_EQ(r.out.str(),
              "RDA SWAP 1: frame=12 peak-step=7 ms total-work=30 ms [neigh=20 valid=1 tex=2 batch=3 coll=4 act=5] "
              "old=(64,248) new=(400,0) gen=2 player=(438.976,107.500,10.000) speed=97.0 km/h grounded=1 "
              "contact=0xf meshes=1034 batches=59 textures=14 obstacles=533 inv_batch=0 inv_src=0\n");
    std::string sum = r.summary();
    EXPECT_NE(sum.find("\nSWAP   FRAME    OLD_CENTER     NEW_CENTER     GEN    PLAYER_POS                     SPEED      "
                       "GRND   CONT  MESH   BATCH  TEX    OBST   IBAT   ISRC  \n"
                       "1      12       (64,248)     (400,0)     2      (439.0,107.5,10.0)       97.0       1      0xf   "
                       "1034   59     14     533    0      0     \n"),
              std::string::npos)
        << sum;
    EXPECT_NE(sum.find("  swap 1: peak-step=7 ms total-work=30 ms cpu-background=20 cpu-blocking=7 validate=1 "
                       "textures=2 batches=3 collision=4 activate=5\n"),
              std::string::npos)
        << sum;
    // One swap: the drive never crossed a second trigger.
    EXPECT_NE(sum.find("\nROOT CAUSE: (a) route/controller failed to cross trigger\n=== END RDA ===\n"),
              std::string::npos)
        << sum;
}

// The control run that begins at frame 900 ends at frame 1800 and reports
// its 900 frames.
TEST(DriveAudit, ControlRunFrom900To1800) {
    drive_run r;
    for (int i = 0; i < 900; i++) {
        // Two swaps are needed for the later verdict, since a single one would give cause (a).
        if (i == 100 || i == 500) r.swap();
        ASSERT_EQ(r.frame(), 0) << i;
    }
    ASSERT_EQ(r.d.frame, 900);
    r.d.script.drive_phase = 0;  // the last swap found no unvisited cell
    ASSERT_EQ(r.frame(), 0);
    EXPECT_EQ(r.d.script.control_run, 1);
    EXPECT_EQ(r.d.control_start, 900);
    // The control run lasts as many frames as the drive phase did: 900 more here, and 18001 more
    // in the timeout test with two swaps, which ends at 36002.
    EXPECT_EQ(r.d.control_end, 1800);
    EXPECT_NE(r.out.str().find("RDA: entering control run at frame 900 (drive phase had 900 frames)\n"),
              std::string::npos);
    // The circle: a longer frame and a bump in the control run's maxima.
    ASSERT_EQ(r.frame(0.5f, 40), 0);
    // The remaining frames use the default 0.2 m and 16 ms, so the single 0.5 m, 40 ms frame stays
    // the maximum of both the control run and the whole drive.
    EXPECT_EQ(r.frames_until_summary(2000), 1800);
    std::string s = r.summary();
    EXPECT_NE(s.find("\n=== RDA SUMMARY ===\nMILESTONE: 151\nRESULT: PASS\nTRACK: STREAML4RA\n"
                     "REAL-DRIVE ROUTE: 2 swaps in 1800 frames (30.0 s)\n\nBOUNDARY TABLE:\n"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("\nCONTROL RUN (same cell, 900 frames):\n  max pos delta: 0.5000 m\n  max Z delta:   0.0000 m\n"
                     "  longest frame: 40 ms\n"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("\nSTATE CONTINUITY:\n  max single-frame pos delta: 0.5000 m\n"), std::string::npos) << s;
    EXPECT_NE(s.find("\nROOT CAUSE: (d) synchronous-loading latency\n"), std::string::npos) << s;
    EXPECT_EQ(r.err.str(), "");
}

TEST(DriveAudit, SixMetreJumpAcrossCleanSwapsIsAStateJump) {
    drive_run r;
    r.frame();
    r.swap();
    r.frame();
    r.frame(6.0f);  // one frame jumps 6 m
    // The second clean swap rules out cause (a), and neither record has invalid counts, so only
    // the jump can decide the verdict.
    r.swap();
    r.frame();
    r.d.script.drive_phase = 0;
    EXPECT_GT(r.frames_until_summary(100), 0);
    std::string s = r.summary();
    EXPECT_NE(s.find("  max single-frame pos delta: 6.0000 m\n"), std::string::npos) << s;
    EXPECT_NE(s.find("\nROOT CAUSE: (c) state jumps\n"), std::string::npos) << s;
    // The first swap was recorded before the jump, so its 6 m can only have been written into the
    // record later.
    EXPECT_FLOAT_EQ(r.d.swaps[0].max_pos, 6.0f);  // the maxima copied into every record
    EXPECT_FLOAT_EQ(r.d.swaps[1].max_pos, 6.0f);
}

TEST(DriveAudit, CandidateBuildFailureBeatsAJump) {
    drive_run r;
    r.swap();
    // The 8 m step is beyond the 5 m limit and would give (c) by itself. The three invalid batches
    // of the next swap take precedence.
    r.frame(8.0f);
    r.swap(3);
    r.d.script.drive_phase = 0;
    EXPECT_GT(r.frames_until_summary(100), 0);
    EXPECT_NE(r.summary().find("\nROOT CAUSE: (b) candidate build failure\n"), std::string::npos);
}

TEST(DriveAudit, TimeoutWithOneSwapFails) {
    drive_run r;
    r.swap();
    // The drive phase is never cleared here, so the timeout ends the run. Frame 18000 still
    // passes, and 18001 is the first one over the limit.
    EXPECT_EQ(r.frames_until_summary(20000), 18001);
    EXPECT_EQ(r.err.str(), "RDA: timeout after 18001 frames with only 1 swaps\n");
    EXPECT_EQ(r.d.failed, 1);
    std::string s = r.summary();
    EXPECT_NE(s.find("\nRESULT: FAIL\n"), std::string::npos) << s;
    EXPECT_EQ(s.find("CONTROL RUN"), std::string::npos) << s;
    EXPECT_NE(s.find("\nROOT CAUSE: (a) route/controller failed to cross trigger\n"), std::string::npos) << s;
}

TEST(DriveAudit, TimeoutWithTwoSwapsRunsTheControlCircle) {
    drive_run r;
    r.swap();
    r.frame();
    r.swap();
    // With two swaps the timeout is no failure: it starts the control run, leaves the error stream
    // empty and still passes.
    EXPECT_EQ(r.frames_until_summary(40000), 36002);
    EXPECT_NE(r.out.str().find("RDA: timeout -> control run at frame 18001\n"), std::string::npos);
    EXPECT_EQ(r.err.str(), "");
    std::string s = r.summary();
    EXPECT_NE(s.find("\nRESULT: PASS\n"), std::string::npos) << s;
    EXPECT_NE(s.find("\nCONTROL RUN (same cell, 18001 frames):\n"), std::string::npos) << s;
}

// No reachable cell before the loop: the summary comes at the first frame
// end.
TEST(DriveAudit, FailureBeforeTheLoopEndsAtTheFirstFrame) {
    drive_run r;
    r.d.failed = 1;
    // A cleared drive phase would normally start a control run. The failed flag set above wins, so
    // the summary follows at once and frame 0 is not counted.
    r.d.script.drive_phase = 0;
    EXPECT_EQ(r.frame(), 1);
    EXPECT_EQ(r.d.frame, 0);
    std::string s = r.summary();
    EXPECT_NE(s.find("RESULT: FAIL\nTRACK: STREAML4RA\nREAL-DRIVE ROUTE: 0 swaps in 0 frames (0.0 s)\n"),
              std::string::npos)
        << s;
}

// The camera's move counts from frame 1 on; positions from the first frame.
TEST(DriveAudit, CameraMoveCountsFromFrameOne) {
    drive_run r;
    r.cam[0] += 50.0f;  // the camera settles behind the car in the first frame
    r.frame(1.0f);
    EXPECT_FLOAT_EQ(r.d.max_pos, 1.0f);
    EXPECT_FLOAT_EQ(r.d.max_cam, 0.0f);
    r.frame(2.0f);
    // The camera position of frame 0 is stored even though its move is not counted. Otherwise this
    // frame would report 53 m, the sum of 50, 1 and 2, instead of 2 m.
    EXPECT_FLOAT_EQ(r.d.max_cam, 2.0f);
    EXPECT_FLOAT_EQ(r.d.max_pos, 2.0f);
}

}  // namespace

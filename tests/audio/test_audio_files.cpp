// The engine-sweep and sample-bank readers and the choice of files for a car.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "fx_sound.h"
#include "platform/platform_fs.h"

namespace {

// Builds small sweep and sample-bank files in memory with the fx_ helpers, damages or rearranges
// some of them, and compares what the readers return with values worked out by hand or by a second
// route. The sweep tests hand bytes straight to vrk_parse and look at the vrk_sweep it fills. The
// folder tests write such files to a temporary directory and let audio_load_vrakel_sweeps choose
// among them, while the bank tests go through audio_parse_engine_bank. Both of these deliver into
// the global g_engine, which outlives a test, so a test that leaves buffers there has to release
// them by loading null before the next one starts.
fx_vrk small_sweep(float rpm_min = 1000, float rpm_max = 5000, uint32_t count = 4096) {
    return fx_vrk_engine_sweep(rpm_min, rpm_max, 22050, count, 4, 8, 0.5f);
}

// Owns one parsed sweep. An ASSERT leaves the test early, and the destructor still runs then, so
// buffers are released on failures too. The zero initialiser matters because vrk_free also runs
// when no parse has filled the fields. Keep it uncopied: a copy would hold the same pointers and
// free them twice.
struct Sweep {
    vrk_sweep s{};
    ~Sweep() { vrk_free(&s); }
};

TEST(VrkFile, DecodesBlocksAsTheGameStoresThem) {
    // Block 1: filter 0, shift 12, so every residual is its own sample.
    // Block 2: filter 2 from (0, 16): the predictor runs on the clamped f32
    // values, not on the truncated samples that are stored.
    int8_t r1[30], r2[30] = {0};
    // Runs through -8 to 7, the whole range of a signed 4-bit residual, so a nibble read without
    // its sign shows up.
    for (int k = 0; k < 30; k++) r1[k] = (int8_t)(k % 16 - 8);
    fx_bytes b;
    fx_vrk_header(&b, 1000, 2000, 2, 2, 4096, 11025);
    // Two tables of three entries, since two steps need three bounds.
    for (uint32_t v : {0u, 2048u, 4095u, 0u, 2048u, 4096u}) fx_put_u32(&b, v);
    fx_vrk_block(&b, 0x1234, -0x0777, 0, 12, r1);
    fx_vrk_block(&b, 0, 16, 2, 12, r2);
    // A block yields 2 stored and 30 predicted samples, so 4096 samples take 4096 / 32 = 128
    // blocks. These 126 silent ones follow the two under test.
    for (int i = 2; i < 128; i++) fx_vrk_block(&b, 0, 0, 0, 0, r2);
    Sweep sw;
    ASSERT_EQ(vrk_parse(b.data(), (int64_t)b.size(), &sw.s), 1);
    ASSERT_EQ(sw.s.count, 4096u);
    EXPECT_EQ(sw.s.rate, 11025u);
    EXPECT_EQ(sw.s.n_rpm, 2);
    EXPECT_EQ(sw.s.n_grains, 2);
    EXPECT_EQ(sw.s.samples[0], 0x1230);
    // The low four bits of a block's two start samples do not belong to the sample: -0x0777 is
    // 0xF889, which comes out as 0xF880, or -1920.
    EXPECT_EQ(sw.s.samples[1], (int16_t)(-0x0777 & 0xFFF0));
    for (int k = 0; k < 30; k++) EXPECT_EQ(sw.s.samples[2 + k], k % 16 - 8) << k;
    // The values fit weights of 115/64 and -52/64 on the last two samples. 16 x 115/64 = 28.75 is
    // stored as 28; going on from 28.75 gives 38.66, stored as 38, whereas going on from the
    // stored 28 would give 37.
    const int16_t want[] = {0, 16, 28, 38, 46, 51, 54, 56};
    for (int k = 0; k < 8; k++) EXPECT_EQ(sw.s.samples[32 + k], want[k]) << k;
}

TEST(VrkFile, ClampsAndTruncatesTowardZero) {
    // Filter 1 from a loud start overshoots: the sample stores the clamp and the
    // predictor goes on from the clamped value (an unclamped one would clamp
    // again). Filter 2 from (0, -16) gives fractions below zero, which are cut
    // toward zero, not floored.
    struct Case {
        const char* what;
        int16_t s0, s1;
        int f, s;
        // Only the first residual is set, so from sample 3 on the predictor works alone. At shift
        // 0 a residual weighs 4096: 32752 x 60/64 + 7 x 4096 = 59377, stored as 32767, and then
        // 32767 x 60/64 = 30719. Going on from 59377 would give 55665 and clamp a second time.
        int8_t r0;
        std::vector<int16_t> want;  // samples 0, 1, 2, 3, ...
    } cases[] = {
        {"above the top", 0x7FF0, 0x7FF0, 1, 0, 7, {32752, 32752, 32767, 30719}},
        {"below the bottom", -32768, -32768, 1, 0, -8, {-32768, -32768, -32768, -30720}},
        {"negative fractions", 0, -16, 2, 12, 0, {0, -16, -28, -38, -46, -51, -54, -56}},
    };
    for (const Case& c : cases) {
        int8_t r[30] = {0}, zero[30] = {0};
        r[0] = c.r0;
        fx_bytes b;
        fx_vrk_header(&b, 1000, 2000, 2, 2, 4096, 22050);
        for (uint32_t v : {0u, 2048u, 4095u, 0u, 2048u, 4096u}) fx_put_u32(&b, v);
        fx_vrk_block(&b, c.s0, c.s1, c.f, c.s, r);
        for (int i = 1; i < 128; i++) fx_vrk_block(&b, 0, 0, 0, 0, zero);
        Sweep sw;
        ASSERT_EQ(vrk_parse(b.data(), (int64_t)b.size(), &sw.s), 1) << c.what;
        for (size_t k = 0; k < c.want.size(); k++) EXPECT_EQ(sw.s.samples[k], c.want[k]) << c.what << " " << k;
    }
}

// 4097 samples end after the first start sample of block 129, 4100 after two of its predicted
// samples, and 4127 one short of its end.
TEST(VrkFile, EncodedSweepSurvivesTheRoundTrip) {
    // Whole blocks, and counts whose last block is cut short (decoding stops
    // at the count, inside the block).
    for (uint32_t count : {4096u, 4097u, 4100u, 4127u}) {
        fx_vrk v = small_sweep(1000, 5000, count);
        fx_bytes b = fx_vrk_file(v);
        Sweep sw;
        ASSERT_EQ(vrk_parse(b.data(), (int64_t)b.size(), &sw.s), 1) << count;
        ASSERT_EQ(sw.s.count, v.samples.size());
        double err = 0, sig = 0;
        // The 4-bit coding loses detail, so the energy of the error is compared with that of the
        // signal instead of sample by sample. The strict comparison below also fails if the signal
        // is silent.
        for (size_t i = 0; i < v.samples.size(); i++) {
            double d = (double)sw.s.samples[i] - v.samples[i];
            err += d * d;
            sig += (double)v.samples[i] * v.samples[i];
        }
        EXPECT_LT(err, sig * 1e-3) << count;  // better than 30 dB
        // Eight grains have nine bounds and four rpm steps have five, hence the inclusive ends.
        // Unlike the samples, the tables must come back exactly.
        for (int i = 0; i <= 8; i++) EXPECT_EQ(sw.s.grains[i], v.grains[i]);
        for (int i = 0; i <= 4; i++) EXPECT_EQ(sw.s.rpm_points[i], v.rpm_points[i]);
    }
}

TEST(VrkFile, RefusesDamagedOrUnusableFiles) {
    const fx_bytes good = fx_vrk_file(small_sweep());
    // Both helpers take the file by value, so the good one stays intact and a case carries a
    // single change.
    auto f32_at = [](fx_bytes b, size_t at, float v) {
        memcpy(&b[at], &v, 4);
        return b;
    };
    auto u32_at = [](fx_bytes b, size_t at, uint32_t v) {
        fx_patch_u32(&b, at, v);
        return b;
    };
    fx_bytes shortened(good.begin(), good.end() - 1);
    // 4100 samples need a 129th block although it holds only four of them.
    const fx_bytes partial = fx_vrk_file(small_sweep(1000, 5000, 4100));
    fx_bytes partial_short(partial.begin(), partial.end() - 1);
    fx_bytes bad_filter = good;
    // The first block starts after 8 header words, 5 rpm points and 9 grain bounds: 22 words, byte
    // 88. Setting bit 2 makes the index at least 4 whatever the encoder chose.
    bad_filter[4 * (4 + 8 + 10)] |= 4;  // first block's filter index becomes 4 or more
    fx_bytes bad_version = good;
    bad_version[5] = '1';
    fx_bytes bad_magic = good;
    bad_magic[0] = 'v';
    struct Case {
        const char* what;
        // The huge n_grains aims at size arithmetic: 0x7FFFFFFF + 1 bounds of 4 bytes come to
        // 2^33, which is 0 in 32 bits and would look as if it fitted. The count of 0xFFFFFFFF
        // likewise tests the step from samples to blocks and bytes.
        fx_bytes file;
    } cases[] = {
        {"header only", fx_bytes(good.begin(), good.begin() + 31)},
        {"magic", bad_magic},
        {"version", bad_version},
        {"n_rpm 1", u32_at(good, 16, 1)},
        {"n_grains 1", u32_at(good, 20, 1)},
        {"n_grains huge", u32_at(good, 20, 0x7FFFFFFF)},
        {"count 4095", u32_at(good, 24, 4095)},
        {"count past the data", u32_at(good, 24, 0xFFFFFFFF)},
        {"one byte short", shortened},
        {"last partial block one byte short", partial_short},
        {"filter index above 3", bad_filter},
        {"rpm range empty", f32_at(good, 12, 1000)},
        {"rpm range reversed", f32_at(good, 12, 500)},
        {"rpm range starts below 1", f32_at(good, 8, 0.5f)},
        {"rpm not a number", f32_at(good, 8, NAN)},
    };
    for (const Case& c : cases) {
        Sweep sw;
        EXPECT_EQ(vrk_parse(c.file.data(), (int64_t)c.file.size(), &sw.s), 0) << c.what;
        // A refused file must leave no sample buffer behind, so a caller can tell from the pointer
        // as well as from the result.
        EXPECT_EQ(sw.s.samples, nullptr) << c.what;
    }
    // The unchanged file has to pass, otherwise the refusals above could have a cause other than
    // the damage.
    Sweep ok;
    EXPECT_EQ(vrk_parse(good.data(), (int64_t)good.size(), &ok.s), 1);
    EXPECT_EQ(vrk_load("/nonexistent/VRK_X.VRK", &ok.s), 0);
}

TEST(VrkFile, RpmAtPosition) {
    // Two steps share 2000 rpm, so each covers 1000. Position 250 lies in both pairs: the first
    // gives 1000 + 150/200 x 1000 = 1750, the second would give 2500, and the first one wins.
    uint32_t pts[] = {100, 300, 200};  // the second pair runs backwards
    // A plain vrk_sweep, not the owning Sweep, because its points live on the stack and must not
    // reach vrk_free.
    vrk_sweep s{};
    s.rpm_min = 1000;
    s.rpm_max = 3000;
    s.rpm_points = pts;
    s.n_rpm = 2;
    struct {
        float x, rpm;
    } cases[] = {{100, 1000}, {200, 1500}, {300, 2000}, {250, 1750}, {50, 1000}, {400, 3000}};
    for (auto c : cases) EXPECT_FLOAT_EQ(vrk_rpm_at(&s, c.x), c.rpm) << c.x;
    // Pairs of no width must not lead to a division by zero: a position on them gets the bottom of
    // the scale, one beyond them the top.
    uint32_t flat[] = {100, 100, 100};
    s.rpm_points = flat;
    EXPECT_FLOAT_EQ(vrk_rpm_at(&s, 100), 1000);
    EXPECT_FLOAT_EQ(vrk_rpm_at(&s, 101), 3000);
}

// The speed a grain was recorded at, as the playback took it before the
// speeds were tabled: vrk_rpm_at of its middle, rpm_min below 1.
static float scanned_grain_rpm(const vrk_sweep* s, int32_t g) {
    // The bounds become floats before they are added. As uint32_t, 5000 + 0xFFFFFFFF would wrap to
    // 4999 and put the middle near the start.
    float mid = ((float)s->grains[g] + (float)s->grains[g + 1]) * 0.5f;
    float r = vrk_rpm_at(s, mid);
    // On the scale from 0.25 to 2, the grain from 0 to 100 has its middle at 50 and reads 0.3375,
    // so it gets 0.25, the bottom of the scale, even though that is below 1 too.
    return r < 1.0f ? s->rpm_min : r;
}

TEST(VrkFile, GrainSpeedsAreTabledAsTheScanFindsThem) {
    struct Case {
        const char* what;
        std::vector<uint32_t> points, grains;
        float rpm_min, rpm_max;
    };
    std::vector<Case> cases = {
        {"rising", {0, 100, 300, 600, 1000}, {0, 50, 200, 400, 700, 1000}, 1000, 7000},
        {"falling", {1000, 600, 300, 100, 0}, {0, 50, 200, 400, 700, 1000}, 1000, 7000},
        {"zigzag: the first enclosing pair wins", {0, 800, 200, 900, 100}, {0, 150, 450, 700, 850, 990}, 900, 8000},
        {"equal points", {100, 100, 100, 500, 500}, {0, 100, 100, 300, 500, 900}, 1000, 5000},
        {"grains outside the points", {200, 300, 400}, {0, 10, 250, 390, 5000, 0xFFFFFFFFu}, 1000, 3000},
        {"backwards grains", {0, 1000, 2000}, {1500, 100, 1900, 50, 2000}, 1000, 3000},
        {"scale starting below 1", {0, 500, 1000}, {0, 100, 600, 1000}, 0.25f, 2.0f},
    };
    // And random tables of few distinct values, so ties and overlaps abound.
    uint32_t seed = 12345;
    auto rnd = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped before the remainder is taken. n must not be 0.
        return (seed >> 8) % n;
    };
    for (int t = 0; t < 400; t++) {
        Case c{"random", {}, {}, 500.0f + (float)rnd(1000), 0};
        // At least 1 rpm above the minimum, so the scale is never empty.
        c.rpm_max = c.rpm_min + 1.0f + (float)rnd(8000);
        // Odd rounds draw positions from at most 40 values and so are full of ties; even rounds
        // may spread over up to 100000.
        uint32_t span = 1 + rnd(t % 2 ? 40 : 100000);
        for (uint32_t i = 0, n = 2 + rnd(60); i < n; i++) c.points.push_back(rnd(span));
        // Every third table rises as an ordinary recording would; the others keep their random
        // order and overlap.
        if (t % 3 == 0) std::sort(c.points.begin(), c.points.end());
        // Grain bounds may lie up to 9 past the span the points are drawn from, so some middles
        // fall outside the table.
        for (uint32_t i = 0, n = 2 + rnd(90); i < n; i++) c.grains.push_back(rnd(span + 10));
        if (t % 4 == 0) std::sort(c.grains.begin(), c.grains.end());
        cases.push_back(c);
    }
    for (Case& c : cases) {
        vrk_sweep s{};
        s.rpm_min = c.rpm_min;
        s.rpm_max = c.rpm_max;
        s.rpm_points = c.points.data();
        // The vectors hold the bounds, one more than there are steps. With at least two entries
        // drawn, the count is never below 1.
        s.n_rpm = (int32_t)c.points.size() - 1;
        s.grains = c.grains.data();
        s.n_grains = (int32_t)c.grains.size() - 1;
        ASSERT_EQ(vrk_grain_rpms(&s), 1);
        ASSERT_NE(s.grain_rpms, nullptr);
        for (int32_t g = 0; g < s.n_grains; g++) {
            float want = scanned_grain_rpm(&s, g);
            // Compares the bits, with no tolerance: the table has to reproduce the scan's result
            // exactly, down to the last rounding.
            ASSERT_EQ(memcmp(&s.grain_rpms[g], &want, 4), 0)
                << c.what << ": grain " << g << " " << s.grain_rpms[g] << " vs " << want;
        }
        // Only this table was allocated by the reader. The points and grains belong to the
        // vectors, so vrk_free would be wrong here.
        free(s.grain_rpms);
    }

    // A file read tables them once; playback starts from the table.
    fx_vrk v = fx_vrk_engine_sweep(900, 8000, 22050, 44100, 16, 64, 0.6f);
    fx_bytes b = fx_vrk_file(v);
    Sweep sw;
    ASSERT_EQ(vrk_parse(b.data(), (int64_t)b.size(), &sw.s), 1);
    ASSERT_NE(sw.s.grain_rpms, nullptr);
    for (int32_t g = 0; g < sw.s.n_grains; g++) EXPECT_EQ(sw.s.grain_rpms[g], scanned_grain_rpm(&sw.s, g)) << g;
}

// ---- choice of sweep files -------------------------------------------------

struct SweepFolder : ::testing::Test {
    std::string dir, eng;
    void SetUp() override {
        dir = fx_temp_dir("audio");
        eng = dir + "/SOUND/ENGINE";
        fx_mkdirs(eng);
    }
    void TearDown() override {
        // Has to come before the next test, since g_engine is shared by the whole program.
        audio_load_vrakel_sweeps(nullptr, nullptr);  // frees what a test loaded
        fx_remove_tree(dir);
    }
    // Each file carries its own rpm range so the test can tell which was loaded.
    void put(const std::string& name, float rpm_max) {
        // A failed ASSERT in a helper returns from the helper only; the test goes on with the file
        // absent.
        ASSERT_TRUE(fx_write_file(eng + "/" + name, fx_vrk_file(small_sweep(1000, rpm_max))));
    }
    void put_bytes(const std::string& name, const fx_bytes& b) { ASSERT_TRUE(fx_write_file(eng + "/" + name, b)); }
};

TEST_F(SweepFolder, PicksTheShortestOnAndOffLoadNames) {
    put("VRK_HUMMER_ACCEL_LONG.VRK", 6000);
    put("vrk_hummer.vrk", 5000);
    put("VRK_HUMMER_DCL.VRK", 4000);
    put("VRK_HUMMER_DECEL_SLOW.VRK", 3000);
    // These three must lose although their names contain or resemble the wanted one: another car,
    // another extension, and a prefix that does not start the name. Their top speeds of 7000 and
    // more would give them away.
    put("VRK_CIVIC.VRK", 7000);
    put("VRK_HUMMER.WAV", 7100);
    put("XVRK_HUMMER.VRK", 7200);
    // The result counts the files loaded. Case is ignored both in the argument and in the file
    // names.
    EXPECT_EQ(audio_load_vrakel_sweeps(dir.c_str(), "Hummer"), 2);
    EXPECT_EQ(g_engine.sweeps_loaded, 1);
    EXPECT_EQ(g_engine.sweep_off_shared, 0);
    // vrk_hummer.vrk has 14 characters against 25 for the ACCEL name; among the off-load names,
    // DCL has 18 against 25.
    EXPECT_FLOAT_EQ(g_engine.sweep_on.rpm_max, 5000);
    EXPECT_FLOAT_EQ(g_engine.sweep_off.rpm_max, 4000);
    // Playback starts at the first grain, at the rpm recorded in its middle.
    EXPECT_FLOAT_EQ(g_engine.play_on.pos, (float)g_engine.sweep_on.grains[0]);
    EXPECT_EQ(g_engine.play_on.grain, 0);
    float mid = (g_engine.sweep_on.grains[0] + g_engine.sweep_on.grains[1]) * 0.5f;
    EXPECT_FLOAT_EQ(g_engine.play_on.grain_rpm, vrk_rpm_at(&g_engine.sweep_on, mid));
    EXPECT_EQ(g_engine.play_on.fading, 0);
}

TEST_F(SweepFolder, OfEqualLengthTheFirstListedWins) {
    put("VRK_HUMMER_A.VRK", 5000);
    put("VRK_HUMMER_B.VRK", 6000);
    // The order in which a directory lists its files depends on the file system, so the test asks
    // for it through the same platform layer instead of assuming A before B.
    pfs_dir* d = pfs_dir_open(eng.c_str());
    ASSERT_NE(d, nullptr);
    std::string first;
    for (const char* n; (n = pfs_dir_next(d));)
        if (first.empty() && strncmp(n, "VRK_", 4) == 0) first = n;
    pfs_dir_close(d);
    // One file loaded: without an off-load name, the longer or later match is not used in its
    // place.
    EXPECT_EQ(audio_load_vrakel_sweeps(dir.c_str(), "HUMMER"), 1);
    EXPECT_FLOAT_EQ(g_engine.sweep_on.rpm_max, first == "VRK_HUMMER_A.VRK" ? 5000 : 6000);
}

TEST_F(SweepFolder, BrokenOffLoadFileSharesTheOnLoadOne) {
    put("VRK_HUMMER.VRK", 5000);
    // A hundred zero bytes fail as a sweep, but the name still matches, so the file is chosen and
    // then refused.
    put_bytes("VRK_HUMMER_DCL.VRK", fx_bytes(100, 0));
    EXPECT_EQ(audio_load_vrakel_sweeps(dir.c_str(), "HUMMER"), 1);
    EXPECT_EQ(g_engine.sweep_off_shared, 1);
    // Both sweeps point at one set of buffers, and sweep_off_shared records that they must be
    // freed through one of them only.
    EXPECT_EQ(g_engine.sweep_off.samples, g_engine.sweep_on.samples);
    // Reloading frees the on-load buffers once and the shared copy not at all.
    EXPECT_EQ(audio_load_vrakel_sweeps(dir.c_str(), "HUMMER"), 1);
}

TEST_F(SweepFolder, FindsNothingWhereNothingFits) {
    put("VRK_HUMMER_DCL.VRK", 4000);
    // The file exists and its name matches, yet a car name of 64 characters finds nothing.
    put(std::string("VRK_") + std::string(64, 'A') + ".VRK", 5000);
    EXPECT_EQ(audio_load_vrakel_sweeps(dir.c_str(), "HUMMER"), 0);  // off-load only
    EXPECT_EQ(g_engine.sweeps_loaded, 0);
    EXPECT_EQ(audio_load_vrakel_sweeps(dir.c_str(), std::string(64, 'A').c_str()), 0);
    EXPECT_EQ(audio_load_vrakel_sweeps((dir + "/missing").c_str(), "HUMMER"), 0);
    // Longer than the path the loader accepts; it has to report nothing found instead of opening a
    // cut-off path.
    std::string long_dir = dir + "/" + std::string(600, 'd');
    EXPECT_EQ(audio_load_vrakel_sweeps(long_dir.c_str(), "HUMMER"), 0);
}

TEST_F(SweepFolder, AFailedSearchClearsEarlierSweeps) {
    put("VRK_HUMMER.VRK", 5000);
    ASSERT_EQ(audio_load_vrakel_sweeps(dir.c_str(), "HUMMER"), 1);
    EXPECT_EQ(audio_load_vrakel_sweeps(dir.c_str(), "CIVIC"), 0);
    EXPECT_EQ(g_engine.sweeps_loaded, 0);
    // Both pointers are checked because they were equal while shared: clearing just one would
    // leave the other pointing at freed samples.
    EXPECT_EQ(g_engine.sweep_on.samples, nullptr);
    EXPECT_EQ(g_engine.sweep_off.samples, nullptr);
}

TEST(SweepFolderCase, DataCopiedFromWindowsMayUseAnyCase) {
    // Makes its own folder, since the SweepFolder fixture would already have created SOUND/ENGINE
    // in capitals. That is also why it releases the sweeps and removes the tree itself.
    std::string dir = fx_temp_dir("audio");
    ASSERT_TRUE(fx_write_file(dir + "/Sound/engine/Vrk_Hummer.vrk", fx_vrk_file(small_sweep())));
    EXPECT_EQ(audio_load_vrakel_sweeps(dir.c_str(), "HUMMER"), 1);
    audio_load_vrakel_sweeps(nullptr, nullptr);
    fx_remove_tree(dir);
}

// ---- sample banks ----------------------------------------------------------

TEST(EngineBank, NumberOfACar) {
    // djb2 over the name's bytes, modulo 41.
    struct {
        const char* name;
        int bank;
    } cases[] = {{"", 10}, {"HUMMER", 20}, {"A", (int)((5381u * 33u + 65u) % 41u)}, {"\xff\xfe", 0}};
    // Bytes above 127 count as unsigned. 0xFF and 0xFE lead to bank 2; read as -1 and -2 they
    // would lead to bank 31.
    cases[3].bank = (int)(((5381u * 33u + 0xFFu) * 33u + 0xFEu) % 41u);
    for (auto c : cases) EXPECT_EQ(audio_bank_for_car(c.name), c.bank) << c.name;
    // Long enough to wrap the 32-bit hash many times; only the range of the result is checked.
    std::string long_name(5000, 'Z');
    int n = audio_bank_for_car(long_name.c_str());
    EXPECT_TRUE(n >= 0 && n <= 40);
}

// Neighbouring samples differ by 7, so a loop that is shifted by a single sample does not compare
// equal.
std::vector<int16_t> ramp(int n, int base) {
    std::vector<int16_t> s(n);
    for (int i = 0; i < n; i++) s[i] = (int16_t)(base + 7 * i);
    return s;
}

// Length, rate and level all depend on i, so a patch that lands in the wrong loop is noticed by
// any of the three.
std::vector<fx_abk_patch> raw_patches(int n) {
    std::vector<fx_abk_patch> p;
    for (int i = 0; i < n; i++) p.push_back(fx_abk_patch_of(ramp(40 + i, 1000 * i), 11025 + i, 1));
    return p;
}

struct Bank : ::testing::Test {
    void TearDown() override { audio_parse_engine_bank(nullptr, 0); }
    int parse(const fx_bytes& b) { return audio_parse_engine_bank(b.data(), (int64_t)b.size()); }
};

TEST_F(Bank, SevenRawPatchesFillTheLoopsInOrder) {
    fx_bytes b = fx_abk_file(raw_patches(7));
    ASSERT_EQ(parse(b), 7);
    EXPECT_EQ(g_engine.bank_loaded, 1);
    // The order in the file is fixed: idle, then three on-load loops, then three off-load loops.
    const eng_loop* order[7] = {&g_engine.loop_idle,   &g_engine.loop_on[0],  &g_engine.loop_on[1],
                                &g_engine.loop_on[2],  &g_engine.loop_off[0], &g_engine.loop_off[1],
                                &g_engine.loop_off[2]};
    for (int i = 0; i < 7; i++) {
        std::vector<int16_t> want = ramp(40 + i, 1000 * i);
        ASSERT_EQ(order[i]->count, want.size()) << i;
        EXPECT_FLOAT_EQ(order[i]->rate, 11025 + i);
        EXPECT_EQ(std::vector<int16_t>(order[i]->samples, order[i]->samples + order[i]->count), want) << i;
    }
}

TEST_F(Bank, PatchCountsAndRates) {
    // Six patches cannot fill the seven loops, and a bank is taken whole or not at all.
    EXPECT_EQ(parse(fx_abk_file(raw_patches(6))), 0);
    EXPECT_EQ(g_engine.bank_loaded, 0);
    std::vector<fx_abk_patch> many = raw_patches(17);
    ASSERT_EQ(parse(fx_abk_file(many)), 7);
    EXPECT_EQ(g_engine.loop_off[2].count, 46u);  // patch 6; the rest are unused
    many[0].rate = -1;
    ASSERT_EQ(parse(fx_abk_file(many)), 7);
    // A rate of -1 is not passed on; the loop falls back to 22050.
    EXPECT_FLOAT_EQ(g_engine.loop_idle.rate, 22050);
}

TEST_F(Bank, AdpcmFramesAndARawFrameBetweenThem) {
    // f 0, s 12 gives each residual as its sample; the raw frame's h1, h2 (not
    // its last sample) then feed the filter-1 frame: (240 * 1000 + 128) >> 8.
    int8_t r[28], zero[28] = {0};
    for (int k = 0; k < 28; k++) r[k] = (int8_t)(k % 16 - 8);
    int16_t raw[28];
    for (int k = 0; k < 28; k++) raw[k] = (int16_t)(-3000 + k);
    fx_abk_patch p;
    fx_abk_adpcm_frame(&p.data, 0, 12, r);
    fx_abk_raw_frame(&p.data, 1000, 500, raw);
    fx_abk_adpcm_frame(&p.data, 1, 12, zero);
    p.count = 28 + 28 + 3;  // stops inside the last frame
    std::vector<fx_abk_patch> ps = raw_patches(7);
    ps[0] = p;
    ASSERT_EQ(parse(fx_abk_file(ps)), 7);
    const eng_loop& l = g_engine.loop_idle;
    ASSERT_EQ(l.count, 59u);
    for (int k = 0; k < 28; k++) EXPECT_EQ(l.samples[k], k % 16 - 8) << k;
    for (int k = 0; k < 28; k++) EXPECT_EQ(l.samples[28 + k], -3000 + k) << k;
    // (240 x 1000 + 128) >> 8 = 938. Had the predictor used the raw frame's last sample, -2973,
    // the result would be -2787.
    EXPECT_EQ(l.samples[56], 938);
    EXPECT_EQ(l.samples[57], (240 * 938 + 128) >> 8);
}

TEST_F(Bank, EncodedLoopsSurviveTheRoundTrip) {
    std::vector<fx_abk_patch> ps = fx_abk_engine_loops(22050, 1);
    std::vector<fx_abk_patch> enc = fx_abk_engine_loops(22050, 0);
    ASSERT_EQ(parse(fx_abk_file(ps)), 7);
    // Copied out before the second parse, which replaces the loops that g_engine holds.
    std::vector<int16_t> want(g_engine.loop_on[1].samples, g_engine.loop_on[1].samples + g_engine.loop_on[1].count);
    ASSERT_EQ(parse(fx_abk_file(enc)), 7);
    ASSERT_EQ(g_engine.loop_on[1].count, want.size());
    double err = 0, sig = 0;
    for (size_t i = 0; i < want.size(); i++) {
        double d = (double)g_engine.loop_on[1].samples[i] - want[i];
        err += d * d;
        sig += (double)want[i] * want[i];
    }
    // A looser bound than for the sweeps: the error may have a hundredth of the signal's energy,
    // or 20 dB below it.
    EXPECT_LT(err, sig * 1e-2);
}

TEST_F(Bank, DamagedBanksLoadNothing) {
    const fx_bytes good = fx_abk_file(raw_patches(7));
    auto u32_at = [](fx_bytes b, size_t at, uint32_t v) {
        fx_patch_u32(&b, at, v);
        return b;
    };
    // Patch header i sits at 64 + 16 + 48 i; its count tag value at +12, offset at +18.
    auto patch_field = [&](int i, int at, std::initializer_list<uint8_t> bytes) {
        fx_bytes b = good;
        // For patch 3 and field 18 this is 64 + 16 + 144 + 18 = byte 242.
        size_t p = 64 + 16 + 48 * (size_t)i + (size_t)at;
        for (uint8_t v : bytes) b[p++] = v;
        return b;
    };
    fx_bytes bad_filter = good;
    size_t first_data = 64 + 16 + 48 * 7;
    bad_filter[first_data] = 0x52;  // not a raw frame, filter index 5
    struct Case {
        const char* what;
        // The offset 0xFFFFFFF0 would wrap round to a small number if a length were added to it in
        // 32 bits. The chunk size equal to the file size is too large because the chunk starts
        // only at byte 64.
        fx_bytes file;
    } cases[] = {
        {"shorter than 64", fx_bytes(good.begin(), good.begin() + 63)},
        {"magic", u32_at(good, 0, 0x434B4242)},
        {"chunk past the end", u32_at(good, 36, (uint32_t)good.size())},
        {"chunk offset past the end", u32_at(good, 24, 0xFFFFFFF0)},
        {"no BNKl", u32_at(good, 64, 0)},
        {"filter index above 3", bad_filter},
        {"data offset past the end", patch_field(3, 18, {0x7F, 0xFF, 0xFF, 0xFF})},
        {"tag longer than 4 bytes", patch_field(2, 11, {5})},
        {"offset tag replaced by an unknown one", patch_field(6, 16, {0xC0})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(audio_parse_engine_bank(c.file.data(), (int64_t)c.file.size()), 0) << c.what;
        EXPECT_EQ(g_engine.bank_loaded, 0) << c.what;
    }
}

TEST_F(Bank, SampleCountIsCappedToTheData) {
    fx_bytes b = fx_abk_file(raw_patches(7));
    // The last patch claims four billion samples; only its one frame is there.
    size_t p = 64 + 16 + 48 * 6 + 12;
    // Four bytes of 0xFF are the largest count the field can hold, so it reads the same in either
    // byte order.
    for (int k = 0; k < 4; k++) b[p + k] = 0xFF;
    ASSERT_EQ(parse(b), 7);
    // The cap goes by whole frames of 28 samples, so the loop becomes longer than the 46 samples
    // that were encoded.
    EXPECT_EQ(g_engine.loop_off[2].count, 56u);  // two raw frames for 46 samples
}

// A bank of seven one-frame raw patches (patch i holds 100 i + k) whose headers
// sit where a case puts them. Each header is "PT", a count tag, pad bytes of
// 0xFD (no value) and then the offset tag. A decoy is a bare header without
// a count.
fx_bytes placed_bank(const uint32_t at[7], int last_pad, int64_t decoy) {
    // The sample data starts beyond the last header position tried, 2044, so headers and frames
    // never overlap. A raw frame takes 61 bytes, 56 of them its 28 samples.
    const size_t B = 64, data_at = 2200;
    fx_bytes b(B + data_at + 61 * 7, 0);
    memcpy(&b[0], "ABKC", 4);
    fx_patch_u32(&b, 24, (uint32_t)B);
    fx_patch_u32(&b, 36, (uint32_t)(b.size() - B));
    memcpy(&b[B], "BNKl", 4);
    // A negative decoy means none. The 0xFF right after its four bytes ends the tags at once.
    if (decoy >= 0) {
        memcpy(&b[B + (size_t)decoy], "PT\0\0", 4);
        b[B + (size_t)decoy + 4] = 0xFF;
    }
    for (int i = 0; i < 7; i++) {
        size_t p = B + at[i];
        memcpy(&b[p], "PT\0\0", 4);
        size_t q = p + 4;
        b[q++] = 0x85, b[q++] = 1, b[q++] = 28;
        // Only the last header is padded. Its offset tag sits at byte 4 + 3 + pad, so a pad of 40
        // puts it at byte 47 and 41 at byte 48.
        for (int k = 0; k < (i == 6 ? last_pad : 0); k++) b[q++] = 0xFD;
        uint32_t off = (uint32_t)(data_at + 61 * (size_t)i);
        // The offset goes in high byte first: for the last patch, 2200 + 61 x 6 = 2566 is written
        // as 0x0A, 0x06.
        b[q++] = 0x88, b[q++] = 2, b[q++] = (uint8_t)(off >> 8), b[q++] = (uint8_t)off;
        b[q] = 0xFF;
        int16_t s[28];
        for (int k = 0; k < 28; k++) s[k] = (int16_t)(100 * i + k);
        fx_bytes frame;
        fx_abk_raw_frame(&frame, 0, 0, s);
        memcpy(&b[B + off], frame.data(), frame.size());
    }
    return b;
}

TEST_F(Bank, HeaderScanLimits) {
    // Headers are looked for up to 2043 bytes after the chunk, a header's tags
    // up to its 47th byte, and after a header (taken or not) the scan skips 33
    // bytes.
    struct Case {
        const char* what;
        uint32_t last_at;
        int last_pad;
        int64_t decoy;
        // Either 7 or 0: when the last header is missed, six patches remain, and those are too few
        // for a bank.
        int result;
    } cases[] = {
        {"last header near the others", 400, 0, -1, 7},
        {"last header 2043 bytes in", 2043, 0, -1, 7},
        {"last header 2044 bytes in", 2044, 0, -1, 0},
        {"offset tag at the header's byte 47", 400, 40, -1, 7},
        {"offset tag at the header's byte 48", 400, 41, -1, 0},
        {"header 20 bytes after a decoy", 1020, 0, 1000, 0},
        {"header 33 bytes after a decoy", 1033, 0, 1000, 7},
    };
    for (const Case& c : cases) {
        uint32_t at[7] = {16, 80, 144, 208, 272, 336, c.last_at};
        fx_bytes b = placed_bank(at, c.last_pad, c.decoy);
        ASSERT_EQ(parse(b), c.result) << c.what;
        // A refused bank has no loops to look at.
        if (c.result != 7) continue;
        ASSERT_EQ(g_engine.loop_off[2].count, 28u) << c.what;
        // Sample 5 of patch 6 is 100 x 6 + 5 = 605, which shows that the offset led to the right
        // frame.
        EXPECT_EQ(g_engine.loop_off[2].samples[5], 605) << c.what;
        // The headers carry no rate tag, so the default applies.
        EXPECT_FLOAT_EQ(g_engine.loop_off[2].rate, 22050) << c.what;
    }
}

TEST(EngineBankFile, LoadsByNumberFromTheDataFolder) {
    std::string dir = fx_temp_dir("audio");
    // The bank number is written with two digits in the file name, 7 as 07.
    ASSERT_TRUE(fx_write_file(dir + "/SOUND/ENGINE/CAR_07_ENG_MB_SPU.abk", fx_abk_file(raw_patches(7))));
    EXPECT_EQ(audio_load_engine_bank(dir.c_str(), 7), 7);
    // A missing file also drops the bank loaded just before, as the next two checks show, so no
    // loops are left to release at the end.
    EXPECT_EQ(audio_load_engine_bank(dir.c_str(), 8), 0);
    EXPECT_EQ(g_engine.bank_loaded, 0);
    EXPECT_EQ(g_engine.loop_idle.samples, nullptr);
    EXPECT_EQ(audio_load_engine_bank((dir + "/" + std::string(600, 'x')).c_str(), 7), 0);
    fx_remove_tree(dir);
}

}  // namespace

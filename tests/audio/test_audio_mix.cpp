// The audio callback, run directly on buffers: the three engine sources, the
// effects, the impact hand-over and the output clamp.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/audio.h"
#include "fx_sound.h"

namespace {

// The mixer keeps its state across callbacks; every test starts it afresh.
void reset_mixer() {
    audio_load_vrakel_sweeps(nullptr, nullptr);
    audio_parse_engine_bank(nullptr, 0);
    g_engine.rpm = 1000;
    g_engine.target_rpm = 1000;
    g_engine.load = 0;
    g_engine.load_smooth = 0;
    g_engine.master_volume = 0;
    memset(g_engine.band_phase, 0, sizeof g_engine.band_phase);
    g_hit = 0;
    g_scrape = 0;
    g_skid = 0;
    g_road_vol = 0;
    g_rng = 22222;
    g_aux = audio_effect_state{};
    g_mix = audio_mix_state{};
}

// Sets the engine where the mixer would be after settling, so no smoothing runs.
void hold(float rpm, float load, float volume) {
    g_engine.rpm = rpm;
    g_engine.target_rpm = rpm;
    g_engine.load = load;
    g_engine.load_smooth = load;
    g_engine.master_volume = volume;
}

std::vector<int16_t> run(int samples) {
    std::vector<unsigned char> buf(2 * (size_t)samples + 2, 0xAB);
    audio_cb(nullptr, buf.data(), 2 * samples);
    EXPECT_EQ(buf[2 * samples], 0xAB);  // nothing past len
    std::vector<int16_t> out(samples);
    for (int i = 0; i < samples; i++) out[i] = (int16_t)(buf[2 * i] | (buf[2 * i + 1] << 8));
    return out;
}

double rms(const std::vector<int16_t>& s, size_t from = 0) {
    double e = 0;
    for (size_t i = from; i < s.size(); i++) e += (double)s[i] * s[i];
    return sqrt(e / (double)(s.size() - from));
}

// Amplitude of the component at hz (Goertzel).
double tone(const std::vector<int16_t>& s, double hz) {
    double w = 2 * M_PI * hz / 44100.0, c = 2 * cos(w), a = 0, b = 0;
    for (int16_t v : s) {
        double n = v + c * a - b;
        b = a;
        a = n;
    }
    return 2 * sqrt(a * a + b * b - c * a * b) / (double)s.size();
}

struct Mix : ::testing::Test {
    void SetUp() override { reset_mixer(); }
    void TearDown() override { reset_mixer(); }
};

TEST(BandWeights, CrossFadeBetweenTheThreeCentres) {
    struct {
        float rpm, w0, w1, w2;
    } cases[] = {{500, 1, 0, 0},         {1500, 1, 0, 0},     {2750, 0.5f, 0.5f, 0}, {4000, 0, 1, 0},
                 {5500, 0, 0.5f, 0.5f}, {7000, 0, 0, 1},     {9000, 0, 0, 1}};
    for (auto c : cases) {
        float w[3];
        eng_band_weights(c.rpm, w);
        EXPECT_FLOAT_EQ(w[0], c.w0) << c.rpm;
        EXPECT_FLOAT_EQ(w[1], c.w1) << c.rpm;
        EXPECT_FLOAT_EQ(w[2], c.w2) << c.rpm;
    }
}

TEST_F(Mix, ShortBuffersWriteNothingButTakeTheImpact) {
    for (int len : {0, 1}) {
        reset_mixer();
        g_hit = 0.4f;
        unsigned char b[2] = {0x5A, 0x5A};
        audio_cb(nullptr, b, len);
        EXPECT_EQ(b[0], 0x5A);
        EXPECT_EQ(b[1], 0x5A);
        EXPECT_EQ(g_hit.load(), 0.0f);
        EXPECT_FLOAT_EQ(g_mix.hit, 0.4f);
        EXPECT_GT(rms(run(1024)), 100);  // the taken impact sounds in the next buffer
    }
}

TEST_F(Mix, ImpactLatchesTheLouderLevelAndFades) {
    audio_raise_hit(0.2f);
    audio_raise_hit(0.1f);  // never lowers a waiting level
    EXPECT_FLOAT_EQ(g_hit.load(), 0.2f);
    audio_raise_hit(0.3f);
    EXPECT_FLOAT_EQ(g_hit.load(), 0.3f);
    std::vector<int16_t> first = run(1024);
    EXPECT_EQ(g_hit.load(), 0.0f);
    EXPECT_NEAR(g_mix.hit, 0.3 * pow(0.9985, 1024), 1e-4);
    g_hit = 0.01f;  // quieter than what still sounds: the latch keeps the louder
    run(1024);
    EXPECT_NEAR(g_mix.hit, 0.3 * pow(0.9985, 2048), 1e-4);
    for (int i = 0; i < 8; i++) run(1024);
    std::vector<int16_t> late = run(1024);
    EXPECT_GT(rms(first), 4 * rms(late));
}

TEST_F(Mix, VolumeZeroSilencesEngineWhinePopsAndCrackle) {
    // Overrun at 5000 rpm after full load: crackle and pops are armed.
    hold(5000, 0, 0);
    g_aux.load_peak = 1;
    std::vector<int16_t> s = run(4096);
    EXPECT_GT(g_aux.crackle_level, 0.003f);  // crackle ran
    EXPECT_GT(g_aux.pop_level, 0.002f);  // a pop started
    EXPECT_EQ(rms(s), 0);
    // The effects have their own levels.
    g_road_vol = 0.2f;
    EXPECT_GT(rms(run(1024)), 50);
    g_road_vol = 0;
    g_skid = 0.2f;
    EXPECT_GT(rms(run(1024)), 50);
    g_skid = 0;
    g_scrape = 0.06f;
    for (int i = 0; i < 4; i++) run(1024);
    EXPECT_GT(rms(run(1024)), 5);
}

TEST_F(Mix, SynthesisPlaysTheBandsOfTheEngineSpeed) {
    // At 1500 rpm only band 0 sounds (1x, 2x, 3x of 50 Hz; its half multiple is
    // a half sine per firing period), never band 1's 4x; at 7000 rpm only band 2
    // (2x, 3x, 4x, 6x of 233 Hz), never 1x.
    struct {
        float rpm;
        double present, absent, floor;
    } cases[] = {
        // the half sine leaves some 47 at 4x; band 1 at full weight would give 1300
        {1500, 50, 200, 100},
        {1500, 150, 200, 100},
        {7000, 2 * 7000 / 30.0, 7000 / 30.0, 20},
    };
    for (auto c : cases) {
        reset_mixer();
        hold(c.rpm, 1, 1);
        std::vector<int16_t> s = run(44100);
        EXPECT_GT(tone(s, c.present), 500) << c.rpm;
        EXPECT_LT(tone(s, c.absent), c.floor) << c.rpm;
        EXPECT_LT(g_engine.band_phase[0], 1.0f);
    }
}

TEST_F(Mix, OutputClampsInsteadOfWrapping) {
    g_road_vol = 1000;
    std::vector<int16_t> s = run(4096);
    int hi = 0, lo = 0;
    for (int16_t v : s) hi += v == 32767, lo += v == -32768;
    EXPECT_GT(hi, 100);
    EXPECT_GT(lo, 100);
    // Values that are not numbers never reach the output.
    reset_mixer();
    g_engine.target_rpm = NAN;
    g_engine.master_volume = INFINITY;
    g_road_vol = NAN;
    s = run(1024);
    EXPECT_TRUE(std::isfinite(g_engine.rpm));
}

TEST_F(Mix, EngineSpeedFollowsTheTarget) {
    g_engine.target_rpm = 3000;
    run(5000);  // one time constant
    EXPECT_NEAR(g_engine.rpm, 1000 + 2000 * (1 - exp(-1.0)), 5);
    g_engine.load = 1;
    run(2000);
    EXPECT_NEAR(g_engine.load_smooth, 1 - exp(-1.0), 0.01);
}

// ---- sample bank -----------------------------------------------------------

std::vector<int16_t> flat(int n, int16_t v) { return std::vector<int16_t>(n, v); }

// Each loop holds one constant value, so the output shows the gains directly.
void constant_bank(int64_t rate) {
    const int16_t v[7] = {16384, 4096, 8192, 12288, -4096, -8192, -12288};
    std::vector<fx_abk_patch> ps;
    for (int i = 0; i < 7; i++) ps.push_back(fx_abk_patch_of(flat(56, v[i]), rate, 1));
    fx_bytes b = fx_abk_file(ps);
    ASSERT_EQ(audio_parse_engine_bank(b.data(), (int64_t)b.size()), 7);
}

TEST_F(Mix, BankCrossFadesIdleAndBandLoops) {
    // E = 1.6 V (b idle + (1 - b) sum w_j (L on_j + (1 - L) off_j)), idle
    // weight b = (2200 - N) / 1200 in 0..1; the output is 11000 E.
    struct {
        float rpm, load, expect;
    } cases[] = {
        {800, 0, 11000 * 1.6f * 0.5f * 0.5f},                                        // idle alone
        {1600, 1, 11000 * 1.6f * 0.5f * (0.5f * 0.5f + 0.5f * (0.96f * 0.125f + 0.04f * 0.25f))},  // idle and bands
        {3000, 1, 11000 * 1.6f * 0.5f * (0.4f * 0.125f + 0.6f * 0.25f)},           // bands 0, 1 on load
        {3000, 0, -11000 * 1.6f * 0.5f * (0.4f * 0.125f + 0.6f * 0.25f)},          // off load
    };
    for (auto c : cases) {
        reset_mixer();
        constant_bank(22050);
        hold(c.rpm, c.load, 0.5f);
        float idle_pos = g_engine.loop_idle.pos;
        std::vector<int16_t> s = run(1024);
        // Whine rides on top with load; pick it out by averaging over its periods.
        double mean = 0;
        for (int16_t v : s) mean += v;
        mean /= (double)s.size();
        EXPECT_NEAR(mean, c.expect, c.load > 0 ? 20 : 1) << c.rpm;
        EXPECT_NE(g_engine.loop_idle.pos, idle_pos) << "the idle loop keeps advancing";
    }
}

TEST_F(Mix, BankLoopsInterpolateAndWrapToTheirStart) {
    // Idle loop {0, 16384} at a quarter sample per output sample at 1000 rpm:
    // positions 0.25, 0.5, 0.75, 0 (wrapped), ... and between the last and
    // the first sample the value falls back toward 0.
    std::vector<fx_abk_patch> ps;
    ps.push_back(fx_abk_patch_of({0, 16384}, 11025, 1));
    for (int i = 0; i < 6; i++) ps.push_back(fx_abk_patch_of(flat(56, 0), 22050, 1));
    fx_bytes b = fx_abk_file(ps);
    ASSERT_EQ(audio_parse_engine_bank(b.data(), (int64_t)b.size()), 7);
    hold(1000, 0, 1);
    std::vector<int16_t> s = run(8);
    const float scale = 11000 * 1.6f / 32768;
    const float want[8] = {4096, 8192, 12288, 16384, 12288, 8192, 4096, 0};
    for (int i = 0; i < 8; i++) EXPECT_NEAR(s[i], want[i] * scale, 1) << i;
}

// ---- engine sweeps ---------------------------------------------------------

// A sweep of four 1024-sample grains of constant levels 4000, 8000, 12000,
// 16000, recorded from 1000 to 5000 rpm in four equal steps.
// The rpm points may be given apart from the grain starts.
void constant_sweep(const uint32_t* points = nullptr) {
    vrk_sweep* s = &g_engine.sweep_on;
    memset(s, 0, sizeof *s);
    s->count = 4096;
    s->rate = 44100;
    s->rpm_min = 1000;
    s->rpm_max = 5000;
    s->n_rpm = 4;
    s->n_grains = 4;
    s->samples = (int16_t*)malloc(2 * 4096);
    s->rpm_points = (uint32_t*)malloc(4 * 5);
    s->grains = (uint32_t*)malloc(4 * 5);
    for (int i = 0; i < 4096; i++) s->samples[i] = (int16_t)(4000 * (i / 1024 + 1));
    for (int i = 0; i <= 4; i++) s->rpm_points[i] = s->grains[i] = 1024u * i;
    if (points) memcpy(s->rpm_points, points, 4 * 5);
    ASSERT_EQ(vrk_grain_rpms(s), 1);
    g_engine.sweep_off = *s;
    g_engine.sweep_off_shared = 1;
    g_engine.sweeps_loaded = 1;
    for (vrk_play* p : {&g_engine.play_on, &g_engine.play_off}) {
        *p = vrk_play{};
        p->grain_rpm = vrk_rpm_at(s, 512);
    }
}

TEST_F(Mix, SweepCrossFadesToTheGrainOfTheEngineSpeed) {
    constant_sweep();
    EXPECT_FLOAT_EQ(g_engine.play_off.grain_rpm, 1500);
    hold(3500, 0, 1);  // off load: only the off-load sweep, no whine
    std::vector<int16_t> s = run(1024);
    EXPECT_EQ(g_engine.play_off.grain, 2);
    EXPECT_FLOAT_EQ(g_engine.play_off.grain_rpm, 3500);
    EXPECT_EQ(g_engine.play_off.fading, 0);
    const float from = 11000 * 0.55f * 4000 / 32768, to = 11000 * 0.55f * 12000 / 32768;
    EXPECT_NEAR(s[0], from, 1);
    EXPECT_NEAR(s[264], (from + to) / 2, 10);  // 12 ms fade, half way
    for (int i = 540; i < 1024; i++) ASSERT_NEAR(s[i], to, 1) << i;
    // The on-load state of the shared data did not move with it.
    EXPECT_EQ(g_engine.play_on.grain, 2);
}

TEST_F(Mix, SweepFindsTheGrainWhereTheRecordingPassesTheEngineSpeed) {
    // The recording passes 1000, 2000, 3000, 4000, 5000 rpm at uneven sample
    // positions; the wanted position is interpolated between those and then
    // looked up among the grains (1024 samples each). Grain 0's middle was
    // recorded at some 3043 rpm.
    const uint32_t points[5] = {0, 200, 400, 3000, 4096};
    struct {
        float rpm;
        int grain;
    } cases[] = {
        {500, 0},    // below the scale: position 0, the grain already playing
        {3500, 1},   // 400 + 2600 / 2 = 1700
        {4500, 3},   // 3000 + 1096 / 2 = 3548
        {5000, 3},   // the top of the scale ends in the last grain
        {20000, 3},  // as does anything above it
    };
    for (auto c : cases) {
        reset_mixer();
        constant_sweep(points);
        hold(c.rpm, 0, 1);
        run(1024);
        EXPECT_EQ(g_engine.play_off.grain, c.grain) << c.rpm;
        EXPECT_EQ(g_engine.play_off.fading, 0) << c.rpm;
        const vrk_sweep* s = &g_engine.sweep_off;
        float mid = (s->grains[c.grain] + s->grains[c.grain + 1]) * 0.5f;
        EXPECT_FLOAT_EQ(g_engine.play_off.grain_rpm, vrk_rpm_at(s, mid)) << c.rpm;
    }
}

TEST_F(Mix, ChoosingAGrainReadsTwoRpmPointsWhateverTheirNumber) {
    // A sweep of 64 pages of rpm points where only the page holding the pair
    // the engine speed asks for can be read: a callback that walked the
    // table would fault on the first page.
    const size_t page = (size_t)sysconf(_SC_PAGESIZE), per_page = page / 4, pages = 64;
    const int32_t n_rpm = (int32_t)(pages * per_page) - 1;
    uint32_t* points = (uint32_t*)mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(points, MAP_FAILED);
    for (int32_t i = 0; i <= n_rpm; i++) points[i] = 2u * (uint32_t)i;
    const uint32_t count = 2u * (uint32_t)n_rpm + 1;
    std::vector<int16_t> samples(count, 3000);
    std::vector<uint32_t> grains;
    for (uint32_t g = 0; g <= 64; g++) grains.push_back(g * (count / 64));
    vrk_sweep* s = &g_engine.sweep_on;
    *s = vrk_sweep{};
    s->samples = samples.data();
    s->count = count;
    s->rate = 44100;
    s->rpm_min = 1000;
    s->rpm_max = 8000;
    s->rpm_points = points;
    s->n_rpm = n_rpm;
    s->grains = grains.data();
    s->n_grains = 64;
    ASSERT_EQ(vrk_grain_rpms(s), 1);
    float* table = s->grain_rpms;
    g_engine.sweep_off = *s;
    g_engine.sweep_off_shared = 1;
    for (vrk_play* p : {&g_engine.play_on, &g_engine.play_off}) {
        *p = vrk_play{};
        p->grain_rpm = table[0];
    }
    g_engine.sweeps_loaded = 1;
    // 7800 rpm asks for the pair at 97 % of the scale, on page 62.
    const float rpm = 7800;
    const size_t wanted_page = (size_t)((float)n_rpm * (rpm - 1000) / 7000) / per_page;
    ASSERT_EQ(wanted_page, 62u);
    for (size_t p = 0; p < pages; p++)
        if (p != wanted_page) {
            ASSERT_EQ(mprotect((char*)points + p * page, page, PROT_NONE), 0);
        }
    hold(rpm, 0.5f, 1);
    run(1024);
    EXPECT_EQ(g_engine.play_on.grain, 62);
    EXPECT_EQ(g_engine.play_off.grain, 62);
    EXPECT_FLOAT_EQ(g_engine.play_on.grain_rpm, table[62]);
    // The sweep's buffers are the test's own, only the table is the reader's.
    g_engine.sweeps_loaded = 0;
    g_engine.sweep_on = g_engine.sweep_off = vrk_sweep{};
    free(table);
    munmap(points, pages * page);
}

TEST_F(Mix, SweepWithinSixPercentKeepsItsGrain) {
    constant_sweep();
    hold(1550, 1, 1);
    run(2048);
    EXPECT_EQ(g_engine.play_on.grain, 0);
    EXPECT_EQ(g_engine.play_on.fading, 0);
    // The grain loops: 2048 samples at 1550/1500 of the recorded pitch.
    EXPECT_GE(g_engine.play_on.pos, 0);
    EXPECT_LT(g_engine.play_on.pos, 1024 + 2);
}

TEST_F(Mix, SweepTablesPointingPastTheSamplesReadSilence) {
    constant_sweep();
    g_engine.sweep_on.grains[1] = 0xFFFFFF00u;  // grain 0 ends far past the data
    g_engine.sweep_on.grains[2] = 10;           // grain 1 runs backwards
    g_engine.sweep_on.grains[4] = 0xFFFFFFFFu;
    for (float rpm : {1200.0f, 2500.0f, 4900.0f, 20000.0f}) {
        hold(rpm, 0.5f, 1);
        run(4096);
    }
    SUCCEED();  // the sanitizers watch every read
}

}  // namespace

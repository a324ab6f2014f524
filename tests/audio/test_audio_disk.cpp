// The engine sound through a real SDL audio device: SDL's disk driver writes
// what the callback produces, and sox, not this program, measures it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "audio/audio.h"
#include "fx_sound.h"

namespace {

struct Capture : ::testing::Test {
    std::string dir;
    void SetUp() override {
        dir = fx_temp_dir("audio-disk");
        reset();
    }
    void TearDown() override {
        reset();
        fx_remove_tree(dir);
    }
    static void reset() {
        audio_load_vrakel_sweeps(nullptr, nullptr);
        audio_parse_engine_bank(nullptr, 0);
        g_engine.rpm = 1000;
        g_engine.target_rpm = 1000;
        g_engine.load = 0;
        g_engine.load_smooth = 0;
        g_engine.master_volume = 0;
        g_road_vol = 0;
        g_skid = 0;
        g_scrape = 0;
        g_hit = 0;
    }
    // Plays ms milliseconds through the disk driver into a raw file, calling
    // midway (when given) half way through; returns the file's path.
    std::string play(const char* name, int ms, void (*midway)() = nullptr) {
        std::string out = dir + "/" + name + ".raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
        EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        int id = audio_init();
        EXPECT_NE(id, 0) << SDL_GetError();
        if (id) {
            SDL_Delay((Uint32)ms / 2);
            if (midway) midway();
            SDL_Delay((Uint32)ms - (Uint32)ms / 2);
            audio_shutdown();
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return out;
    }
    static std::string sox(const std::string& raw, const char* effect) {
        std::string cmd = "sox -t raw -r 44100 -e signed -b 16 -c 1 -L '" + raw + "' -n " + effect + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        std::string text;
        if (!p) return text;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
        pclose(p);
        return text;
    }
    static double stat_value(const std::string& stat, const char* label) {
        size_t at = stat.find(label);
        if (at == std::string::npos) return -1;
        return atof(stat.c_str() + stat.find(':', at) + 1);
    }
    // Frequency of the strongest component above 20 Hz, from sox's spectra.
    static double peak_hz(const std::string& raw, const char* trim = "") {
        std::string text = sox(raw, (std::string(trim) + " stat -freq").c_str());
        std::map<double, double> sum;
        const char* p = text.c_str();
        while (*p) {
            double f, m;
            if (sscanf(p, "%lf %lf", &f, &m) == 2 && f > 20) {
                sum[f] += m;
            }
            const char* nl = strchr(p, '\n');
            if (!nl) break;
            p = nl + 1;
        }
        double best = 0, hz = 0;
        for (auto& [f, m] : sum) {
            if (m > best) {
                best = m;
                hz = f;
            }
        }
        return hz;
    }
    void write_sources() {
        std::string eng = dir + "/SOUND/ENGINE";
        ASSERT_TRUE(fx_write_file(eng + "/VRK_TESTCAR.VRK",
                                  fx_vrk_file(fx_vrk_engine_sweep(900, 8000, 22050, 44100, 16, 64, 0.6f))));
        ASSERT_TRUE(fx_write_file(eng + "/VRK_TESTCAR_DCL.VRK",
                                  fx_vrk_file(fx_vrk_engine_sweep(900, 8000, 22050, 44100, 16, 64, 0.3f))));
        char name[64];
        snprintf(name, sizeof name, "/CAR_%02d_ENG_MB_SPU.abk", audio_bank_for_car("TESTCAR"));
        ASSERT_TRUE(fx_write_file(eng + name, fx_abk_file(fx_abk_engine_loops(22050, 0))));
    }
};

TEST_F(Capture, IdleHasLevelAndNoClippingFromEverySource) {
    write_sources();
    struct {
        const char* source;
    } cases[] = {{"sweeps"}, {"bank"}, {"synth"}};
    for (auto c : cases) {
        reset();
        std::string src = c.source;
        if (src == "sweeps") {
            ASSERT_EQ(audio_load_vrakel_sweeps(dir.c_str(), "TESTCAR"), 2);
        } else if (src == "bank") {
            ASSERT_EQ(audio_load_engine_bank(dir.c_str(), audio_bank_for_car("TESTCAR")), 7);
        }
        // The driver's idle: engine at 1000 rpm, no load, volume 0.16, no road noise.
        g_engine.master_volume = 0.16f;
        std::string st = sox(play(c.source, 700), "stat");
        double len = stat_value(st, "Length (seconds)");
        double peak = stat_value(st, "Maximum amplitude");
        double low = stat_value(st, "Minimum amplitude");
        double r = stat_value(st, "RMS     amplitude");
        EXPECT_GT(len, 0.3) << src << "\n" << st;
        EXPECT_LT(peak, 0.5) << src;
        EXPECT_GT(low, -0.5) << src;
        EXPECT_GT(r, 0.002) << src;
    }
}

TEST_F(Capture, SynthesisPitchFollowsTheEngineSpeed) {
    // The strongest component is the firing frequency, two pulses per turn.
    // The main thread moves the engine from 2000 to 3000 rpm half way; the disk
    // driver writes no faster than real time, so the file's first 0.6 s come
    // before the change and its last 0.6 s well after it.
    g_engine.rpm = 2000;
    g_engine.target_rpm = 2000;
    g_engine.load = 1;
    g_engine.load_smooth = 1;
    g_engine.master_volume = 0.5f;
    std::string raw = play("pitch", 2400, [] { g_engine.target_rpm = 3000; });
    EXPECT_NEAR(peak_hz(raw, "trim 0 0.6"), 2 * 2000 / 60.0, 11);  // sox's bins are 10.8 Hz wide
    EXPECT_NEAR(peak_hz(raw, "trim -0.6"), 2 * 3000 / 60.0, 11);
}

}  // namespace

// Changing the engine-sound source while SDL's device plays it (SDL's dummy
// driver calls the callback in real time on its own thread).
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "audio/audio.h"
#include "fx_sound.h"

namespace {

struct Device : ::testing::Test {
    std::string dir;
    SDL_AudioDeviceID id = 0;
    void SetUp() override {
        dir = fx_temp_dir("audio-device");
        std::string eng = dir + "/SOUND/ENGINE";
        ASSERT_TRUE(fx_write_file(eng + "/VRK_SWAPCAR.VRK",
                                  fx_vrk_file(fx_vrk_engine_sweep(900, 8000, 22050, 44100, 16, 64, 0.6f))));
        ASSERT_TRUE(fx_write_file(eng + "/VRK_SWAPCAR_DCL.VRK",
                                  fx_vrk_file(fx_vrk_engine_sweep(900, 8000, 22050, 44100, 16, 64, 0.3f))));
        ASSERT_TRUE(fx_write_file(eng + "/VRK_ONECAR.VRK",
                                  fx_vrk_file(fx_vrk_engine_sweep(1000, 7000, 22050, 8192, 8, 16, 0.5f))));
        char name[64];
        snprintf(name, sizeof name, "/CAR_%02d_ENG_MB_SPU.abk", audio_bank_for_car("BANKCAR"));
        ASSERT_TRUE(fx_write_file(eng + name, fx_abk_file(fx_abk_engine_loops(22050, 0))));
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        g_engine.master_volume = 0.5f;
        g_engine.load = 0.5f;
        id = (SDL_AudioDeviceID)audio_init();
        ASSERT_NE(id, 0u) << SDL_GetError();
    }
    void TearDown() override {
        audio_shutdown();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        g_engine.master_volume = 0;
        g_engine.load = 0;
        g_engine.target_rpm = 1000;
        fx_remove_tree(dir);
    }
    // One step of a car switch: the sweeps, else the bank, else synthesis.
    void switch_to(int which) {
        const char* dd = dir.c_str();
        switch (which % 4) {
        case 0: EXPECT_EQ(audio_load_vrakel_sweeps(dd, "SWAPCAR"), 2); break;
        case 1: EXPECT_EQ(audio_load_vrakel_sweeps(dd, "ONECAR"), 1); break;
        case 2:
            EXPECT_EQ(audio_load_vrakel_sweeps(dd, "BANKCAR"), 0);
            EXPECT_EQ(audio_load_engine_bank(dd, audio_bank_for_car("BANKCAR")), 7);
            break;
        default:
            audio_load_vrakel_sweeps(dd, "NOCAR");
            audio_load_engine_bank(dd, (audio_bank_for_car("BANKCAR") + 1) % 41);
            break;
        }
    }
};

// What a callback sees of the sources.
struct Sources {
    const int16_t *on, *off, *idle, *band;
    int32_t sweeps, bank, shared;
    static Sources now() {
        const eng_state& e = g_engine;
        return {e.sweep_on.samples, e.sweep_off.samples, e.loop_idle.samples, e.loop_on[1].samples,
                e.sweeps_loaded,    e.bank_loaded,       e.sweep_off_shared};
    }
    bool operator==(const Sources& o) const {
        return on == o.on && off == o.off && idle == o.idle && band == o.band && sweeps == o.sweeps &&
               bank == o.bank && shared == o.shared;
    }
    // Reads every sample the callback could play (ASan sees a freed buffer).
    long touch() const {
        long sum = 0;
        const eng_state& e = g_engine;
        if (sweeps)
            for (const vrk_sweep* s : {&e.sweep_on, &e.sweep_off})
                for (uint32_t i = 0; i < s->count; i++) sum += s->samples[i];
        if (bank)
            for (const eng_loop* l : {&e.loop_idle, &e.loop_on[1]})
                for (uint32_t i = 0; i < l->count; i++) sum += l->samples[i];
        return sum;
    }
};

TEST_F(Device, ASourceNeverChangesWhileACallbackRuns) {
    for (int from = 0; from < 4; from++) {
        switch_to(from);
        // This thread stands in for a callback in progress: SDL holds the same
        // lock while it calls the mixer. The main thread switches meanwhile.
        std::mutex m;
        std::condition_variable cv;
        bool locked = false, switched = false;
        Sources seen{}, after{};
        long before_sum = 0, after_sum = 0;
        std::thread callback([&] {
            SDL_LockAudioDevice(id);
            seen = Sources::now();
            before_sum = seen.touch();
            {
                std::unique_lock<std::mutex> lock(m);
                locked = true;
                cv.notify_all();
                // Long enough for a switch that ignores the lock to finish.
                cv.wait_for(lock, std::chrono::milliseconds(300), [&] { return switched; });
            }
            after = Sources::now();
            after_sum = after.touch();
            SDL_UnlockAudioDevice(id);
        });
        {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return locked; });
        }
        switch_to(from + 1);
        switch_to(from + 2);
        {
            std::lock_guard<std::mutex> lock(m);
            switched = true;
        }
        cv.notify_all();
        callback.join();
        EXPECT_TRUE(seen == after) << "switch from " << from;
        EXPECT_EQ(before_sum, after_sum) << "switch from " << from;
        // The new source is in place once the lock is free.
        Sources want = Sources::now();
        EXPECT_EQ(want.sweeps, (from + 2) % 4 <= 1 ? 1 : 0);
        EXPECT_EQ(want.bank, (from + 2) % 4 == 2 ? 1 : 0);
    }
}

TEST_F(Device, SwitchingRepeatedlyWhileItPlaysIsSafe) {
    // Under AddressSanitizer a buffer freed while the callback reads it fails
    // here; the engine speed sweeps the range so the sweeps keep changing grains.
    auto rng = [&] {  // the callback's noise state, read as a callback would
        SDL_LockAudioDevice(id);
        uint32_t r = g_rng;
        SDL_UnlockAudioDevice(id);
        return r;
    };
    const uint32_t rng_before = rng();
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int switches = 0;
    while (std::chrono::steady_clock::now() < until) {
        g_engine.target_rpm = 1200.0f + (float)(switches % 13) * 500.0f;
        g_engine.load = (switches & 1) ? 1.0f : 0.0f;
        switch_to(switches++);
    }
    EXPECT_GT(switches, 20);
    EXPECT_NE(rng(), rng_before) << "the callback ran meanwhile";
    SDL_PauseAudioDevice(id, 1);
    audio_shutdown();
    // Shut down: nothing is left to play, and a second shutdown does nothing.
    EXPECT_EQ(g_engine.sweeps_loaded, 0);
    EXPECT_EQ(g_engine.bank_loaded, 0);
    EXPECT_EQ(g_engine.sweep_on.samples, nullptr);
    EXPECT_EQ(g_engine.loop_idle.samples, nullptr);
    audio_shutdown();
}

}  // namespace

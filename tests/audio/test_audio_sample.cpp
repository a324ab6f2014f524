// The sample data gives each car the engine-sound source meant for it.
#include <gtest/gtest.h>

#include "audio/audio.h"
#include "fx_registry.h"
#include "fx_sound.h"

namespace {

// Writes the sample data once for the whole suite, then asks which source supplies each car's
// engine sound. The answer comes from the counts the loaders return, and teardown calls the
// loaders with null before the folder is removed.
struct SampleSound : ::testing::Test {
    static std::string dir;
    static void SetUpTestSuite() {
        dir = fx_temp_dir("sample-sound");
        ASSERT_TRUE(fx_sample_data_write(dir));
    }
    static void TearDownTestSuite() {
        audio_load_vrakel_sweeps(nullptr, nullptr);
        audio_parse_engine_bank(nullptr, 0);
        fx_remove_tree(dir);
    }
    // The driver's choice: sweeps, else the car's bank, else bank 0, else synthesis.
    static const char* source(const char* car) {
        if (audio_load_vrakel_sweeps(dir.c_str(), car) > 0) return "sweeps";
        int n = audio_bank_for_car(car);
        int got = audio_load_engine_bank(dir.c_str(), n);
        // Bank 0 is tried only when the car's own number was something else, so a failed bank 0 is
        // not loaded twice.
        if (got == 0 && n != 0) got = audio_load_engine_bank(dir.c_str(), 0);
        // Any count other than 7 reports synth, a partly loaded bank included.
        return got == 7 ? "bank" : "synth";
    }
};
std::string SampleSound::dir;

TEST_F(SampleSound, EachCarGetsItsSource) {
    EXPECT_STREQ(source("HUMMER"), "sweeps");
    EXPECT_EQ(audio_load_vrakel_sweeps(dir.c_str(), "HUMMER"), 2);
    EXPECT_EQ(g_engine.sweep_off_shared, 0);
    EXPECT_STREQ(source(fx_sample_bank_car()), "bank");
    EXPECT_STREQ(source("COUPE"), "synth");
    ASSERT_NE(audio_bank_for_car("COUPE"), audio_bank_for_car(fx_sample_bank_car()));
}

}  // namespace

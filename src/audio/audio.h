// Engine sound: the engine-sound record, the game's engine-sweep files and
// engine sample banks, the audio device callback that mixes the engine with
// its synthesised fallback and the effect sounds, the engine-sound gearbox and
// the wall-contact levels.
//
// Threads: the loaders run on the main thread, before or after audio_init
// opens the device. They load a new source apart from g_engine, swap it in
// under the device's lock (which SDL holds around every callback) and free
// the old one after releasing it, so a source can change while the device
// plays. Otherwise the main thread writes only target_rpm, load and
// master_volume of g_engine and the effect levels; those are atomics the
// callback reads without a lock, once per buffer.
#pragma once
#include <atomic>
#include <cstdint>

enum { ENG_GEARS = 6 };
#define ENG_IDLE_RPM 1000.0f
#define ENG_REDLINE_RPM 8000.0f

extern const float ENG_CENTER[3];
extern const float ENG_HARM[3][4][2];  // per band: (multiple of the firing frequency, amplitude)
extern const float ENG_GEAR_RATIO[ENG_GEARS + 1];
extern const int32_t VLXA_C1[4];
extern const int32_t VLXA_C2[4];
extern const float XC1[4];
extern const float XC2[4];

// One decoded loop of a sample bank.
struct eng_loop {
    int16_t* samples;
    uint32_t count;
    float pos;   // playback position in samples, fractional
    float rate;  // Hz
};

// One decoded engine-sweep file.
struct vrk_sweep {
    int16_t* samples;
    uint32_t count;
    float rpm_min, rpm_max;
    uint32_t rate;
    uint32_t* rpm_points;  // n_rpm + 1 sample positions
    int32_t n_rpm;
    uint32_t* grains;  // n_grains + 1 grain starts; the last ends the last grain
    int32_t n_grains;
    // n_grains engine speeds, vrk_rpm_at of each grain's middle (rpm_min where
    // that is below 1): taken when the file is read, so that choosing a grain
    // on the audio thread costs the same for any size of file.
    float* grain_rpms;
};

// Playback state of one sweep.
struct vrk_play {
    float pos;
    int32_t grain;
    float grain_rpm;
    int32_t fading;
    int32_t next_grain;
    float next_pos;
    float next_rpm;
    float fade;
};

struct eng_state {
    float rpm = 1000.0f;                      // played, follows target_rpm per sample
    std::atomic<float> target_rpm{1000.0f};   // main thread
    std::atomic<float> load{0.0f};            // main thread, 0..1
    float load_smooth;
    float band_phase[3];
    eng_loop loop_on[3];
    eng_loop loop_off[3];
    eng_loop loop_idle;
    vrk_sweep sweep_on;
    vrk_sweep sweep_off;
    vrk_play play_off, play_on;
    int32_t sweep_off_shared;
    int32_t sweeps_loaded;
    int32_t bank_loaded;
    std::atomic<float> master_volume{0.0f};  // main thread
};

extern eng_state g_engine;

// Effect levels, written on the main thread.
extern std::atomic<float> g_hit;  // raise only, through audio_raise_hit; the mixer takes it over
extern std::atomic<float> g_scrape;
extern std::atomic<float> g_skid;
extern std::atomic<float> g_road_vol;

// Mixer state, kept from one callback to the next (the audio thread's own).
struct audio_mix_state {
    float hit, hit_lp;
    double sq;
    float hp, lp, scrape, scrape_lp;
};
// The state of the whine, pops and crackle.
struct audio_effect_state {
    float whine_phase;
    float load_peak;
    float pop_level, pop_filter;
    float crackle_level, crackle_filter, crackle_timer;
};
extern uint32_t g_rng;
extern audio_effect_state g_aux;
extern audio_mix_state g_mix;

// Loaders (main thread).
int audio_load_vrakel_sweeps(const char* data_dir, const char* car_name);
int vrk_load(const char* path, vrk_sweep* out);
// Same checks and decoding over a file already in memory.
int vrk_parse(const uint8_t* data, int64_t len, vrk_sweep* out);
void vrk_free(vrk_sweep* s);
float vrk_rpm_at(const vrk_sweep* s, float position);
// Fills grain_rpms from the tables (replacing an earlier table) in
// O((n_rpm + n_grains) log n_grains); 1, or 0 when memory runs out.
int vrk_grain_rpms(vrk_sweep* s);
int audio_bank_for_car(const char* car_name);
int audio_load_engine_bank(const char* data_dir, int n);
// Bank decoding over a file in memory into the seven loops; 7 or 0.
int audio_parse_engine_bank(const uint8_t* data, int64_t len);

// Device and mixer. audio_init opens the device, keeps its id for the source
// swaps and returns it, 0 on failure; audio_shutdown closes it and frees the
// loaded sources.
int audio_init();
void audio_shutdown();
void audio_cb(void* userdata, unsigned char* stream, int len);
void eng_band_weights(float rpm, float w[3]);

// Raises g_hit to at least level without ever lowering a waiting impact.
void audio_raise_hit(float level);

// Simulation side.
void eng_gearbox_step(float speed, float throttle, float dt, int* gear, float* shift_timer);
float audio_wall_contact(float impact_speed, float slide_speed, float dt);
void audio_selftest();

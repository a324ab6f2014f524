// Settings store (registry key, memory, INI file), the game's save profiles,
// and the graphics settings with their presets and option converters.
// Results: 0 success, -1 not found, -2 input/output failure, -3 bad format or
// checksum, -4 wrong profile content, -5 invalid argument or name or path too
// long, -6 out of memory.
#pragma once
#include <cstddef>
#include <cstdint>


enum {
    ST_OK = 0,
    ST_NOT_FOUND = -1,
    ST_IO = -2,
    ST_BAD_FORMAT = -3,
    ST_BAD_PROFILE = -4,
    ST_INVALID = -5,
    ST_NO_MEMORY = -6
};

#define ST_REG_KEY "Software\\Velmora Games\\Roadkeeper Kilnzone 9"

struct settings_store_ops {
    int32_t (*exists)(void* user, const char* name);
    int32_t (*get_dword)(void* user, const char* name, uint32_t* out);
    int32_t (*get_string)(void* user, const char* name, char* buf, size_t size);
    int32_t (*set_dword)(void* user, const char* name, uint32_t value);
    int32_t (*set_string)(void* user, const char* name, const char* value);
    void (*close)(void* user);
};

struct settings_store {
    const settings_store_ops* ops;  // null = closed
    void* user;
};

extern const settings_store_ops k_win_ops;
extern const settings_store_ops k_mem_ops;

int32_t st_reg_open_default(settings_store* s);
int32_t st_reg_open_memory(settings_store* s);
int32_t st_reg_open_ini(settings_store* s, const char* path);
void st_reg_close(settings_store* s);
int32_t st_reg_exists(const settings_store* s, const char* name);
int32_t st_reg_get_dword(const settings_store* s, const char* name, uint32_t* out);
int32_t st_reg_get_string(const settings_store* s, const char* name, char* buf, size_t size);
int32_t st_reg_set_dword(const settings_store* s, const char* name, uint32_t value);
int32_t st_reg_set_string(const settings_store* s, const char* name, const char* value);
int32_t st_default_config_path(char* buf, size_t size);

// INI text helpers, exposed for the tests and the fuzz target.
int32_t st_ini_name_valid(const char* name);
// Parses INI text into a pure memory store (the handle must be open on
// k_mem_ops). 0 or the first bad line's code.
int32_t st_ini_parse(settings_store* s, const char* text, size_t n);
// Writes the store's entries as INI text into a new buffer the caller frees.
int32_t st_ini_format(const settings_store* s, char** out, size_t* out_len);

// ---- save profiles ------------------------------------------------------

// The bindings of one pad (controls_bind): in memory the pad block of a
// save profile.
struct pad_mapping {
    uint8_t guid[16];
    int32_t steer_code, throttle_code, brake_code, pedal_code;  // axis index x 4
    int32_t steer_sign, throttle_sign, brake_sign, pedal_sign;  // +1 or -1
    uint8_t steer_bound, throttle_bound, brake_bound, pedal_bound;
    uint8_t pedals_one_axis;
    int32_t actions[32];  // 0-15 buttons, 16 + 4h + d hat h direction d
};


enum { ST_PROFILE_PAYLOAD = 54930, ST_PROFILE_FILE = 54966, ST_PAD_BLOCK = 181 };

struct st_music_entry {
    uint32_t id;
    uint8_t flags;  // bit 0 and bit 1: the two play-list masks
};

// The decoded bytes of one 40-byte option record; bytes 7, 13-15 and 26-27
// stay in the kept payload.
struct st_option_record {
    uint8_t b0[7];    // bytes 0-6
    uint8_t b8[5];    // bytes 8-12
    uint8_t b16[10];  // bytes 16-25
    uint8_t b28[12];  // bytes 28-39
};

struct save_profile {
    st_music_entry music[27];     // 50211
    uint32_t option_values[15];   // 50427 (raw 32-bit words; floats as bits)
    uint8_t option_bytes[5];      // 50487
    uint32_t value_50495;         // 50495
    uint32_t value_50499;         // 50499
    st_option_record records[2];  // 50503
    uint32_t value_50583, value_50587, value_50591;
    uint8_t byte_50595;
    uint32_t value_50979;
    uint8_t save_flag_a;  // 50987
    uint8_t save_flag_b;  // 50988
    char name[32];        // 53761
    uint8_t option_bytes2[3];  // 53801
    uint32_t values_53804[5];
    uint32_t values_53824[5];
    pad_mapping pads[6];  // 53844
    uint8_t payload[ST_PROFILE_PAYLOAD];  // every byte as read, for the rest
};

// The save container: a head of seven u32 (magic, file size, the two parts'
// sizes, their checksums, the checksum of the head's first 24 bytes), then
// part a and part b.
enum : uint32_t { ST_CONTAINER_MAGIC = 0x4D433032u };
enum {
    ST_CONTAINER_MAGIC_AT = 0,
    ST_CONTAINER_TOTAL_AT = 4,
    ST_CONTAINER_SIZE_A_AT = 8,
    ST_CONTAINER_SIZE_B_AT = 12,
    ST_CONTAINER_SUM_A_AT = 16,
    ST_CONTAINER_SUM_B_AT = 20,
    ST_CONTAINER_SUM_HEAD_AT = 24,  // over the bytes before it
    ST_CONTAINER_HEAD = 28,
};

struct st_container_parts {
    const uint8_t* a;
    const uint8_t* b;
    uint32_t size_a;
    uint32_t size_b;
};

uint32_t st_checksum(const uint8_t* data, size_t n);
uint32_t st_container_build(uint8_t* out, size_t capacity, const uint8_t* a, uint32_t size_a, const uint8_t* b,
                            uint32_t size_b);
int32_t st_container_parse(const uint8_t* buf, size_t size, st_container_parts* out);

int32_t st_profile_name_valid(const char* name);
int32_t st_default_profile_root(char* buf, size_t size);
int32_t st_profile_path(const char* root, const char* name, char* buf, size_t size);
void st_profile_defaults(save_profile* p, int flag);
int32_t st_profile_parse(const uint8_t* buf, size_t size, save_profile* p);
uint32_t st_profile_serialize(const save_profile* p, uint8_t* out, size_t capacity);
void st_profile_snapshot(const save_profile* p, uint8_t out[ST_PROFILE_PAYLOAD]);
int32_t st_profile_modified(const save_profile* p, const uint8_t snapshot[ST_PROFILE_PAYLOAD]);
int32_t st_profile_load(const char* root, const char* name, save_profile* p);
int32_t st_profile_save(const char* root, const save_profile* p);
int32_t st_profile_status(const char* root, const char* name);
int32_t st_profile_exists(const char* root, const char* name);
int32_t st_profiles_exist(const char* root);
int32_t st_profile_delete(const char* root, const char* name);

int32_t st_save_mode(const save_profile* p);
void st_save_set_mode(save_profile* p, int mode);
int32_t st_save_cycle(save_profile* p, int direction, int allow_mode_1);
int32_t st_input_find(const save_profile* p, const uint8_t guid[16]);
void st_sonra_masks(const st_music_entry entries[27], uint32_t* mask_a, uint32_t* mask_b);

// ---- graphics settings ----------------------------------------------------

enum { ST_GFX_COUNT = 31, ST_GFX_CAPS = 37 };

struct gfx_settings {
    int32_t v[ST_GFX_COUNT];
};
struct gfx_caps {
    int32_t v[ST_GFX_CAPS];  // 0..30 limits, 31..36 resolution available
};

struct install_info {
    char install_dir[512];
    char cd_drive[512];
    int32_t not_first_time;
    int32_t cache_size;
    int32_t swap_size;
    int32_t language;
    int32_t streaming;
};

const char* st_gfx_value_name(int index);
void st_gfx_defaults(gfx_settings* g);
void st_gfx_caps_full(gfx_caps* c, int fsaa_levels);
void st_gfx_load(const settings_store* s, gfx_settings* g);
int32_t st_gfx_save(const settings_store* s, const gfx_settings* g);
void st_gfx_clamp(gfx_settings* g, const gfx_caps* c);
void st_gfx_apply_preset(gfx_settings* g, const gfx_caps* c, int level, double rating);
int32_t st_perf_level(int cpu_figure, double rating);
void st_gfx_autodetect(gfx_settings* g, const gfx_caps* c, int level, double rating);
void st_gfx_set_level(gfx_settings* g, const gfx_caps* c, int level, double rating);
int32_t st_gfx_startup(const settings_store* s, gfx_settings* g, const gfx_caps* c, int reset, int cpu_figure,
                       double rating);
int32_t st_resolution_step(gfx_settings* g, const gfx_caps* c, int direction);
int32_t st_resolution_size(int index, int* width, int* height);

float st_jump_camera_toggle(float x);
float st_road_feedback_from_slider(float s);
float st_road_feedback_to_slider(float v);
int32_t st_career_difficulty_step(int32_t value, int direction);
int32_t st_sonra_mode_step(int32_t value, int direction);
int32_t st_language_index(const char* name);
void st_install_read(const settings_store* s, install_info* out);
int32_t st_install_mark_started(const settings_store* s);
int32_t st_audio_rate_hz(int quality);
int32_t st_parse_safe_mode(int argc, char** argv);

// The entries of the pause screen: which exist for a game context, their
// actions, icons and captions.
#pragma once
#include <cstdint>

struct pause_context {
    int32_t mode;  // 1 default, 4, 8 online, 512 LAN, or another value
    int32_t race_kind;  // 0 free roam; 7 a race without restart
    int32_t world_map;
    int32_t group_size;
    int32_t options;
    int32_t garage;
    int32_t progress_lost;
    int32_t replay;
    int32_t loss_disconnect;
};

enum {
    PE_EXPLORE_FREE = 0,
    PE_FREE_RUN = 1,
    PE_GARAGE = 2,
    PE_OPTIONS = 3,
    PE_REPLAY = 4,
    PE_QUIT_MAIN = 5,
    PE_QUIT_ONLINE = 6,
    PE_QUIT_LAN = 7,
    PE_WORLD_MAP = 8,
    PE_RESUME_RACE = 9,
    PE_RESTART = 10,
    PE_EXPLORE_RACE = 11,
};

enum {
    PE_ACT_RESUME_EXPLORE = 0,
    PE_ACT_RESUME_RACE = 1,
    PE_ACT_OPTIONS = 2,
    PE_ACT_REPLAY = 3,
    PE_ACT_CONFIRM_QUIT = 4,
    PE_ACT_CONFIRM_RESTART = 5,
    PE_ACT_CONFIRM_EXPLORE = 6,
    PE_ACT_CONFIRM_WORLD_MAP = 7,
    PE_ACT_CONFIRM_GARAGE = 8,
};

enum { PE_MAX_ENTRIES = 10 };

struct pause_entry {
    int32_t id;
    int32_t action;
    int32_t race_context;  // carried, not read
    uint32_t icon_hash;    // fq_hash_upper of icon
    uint32_t caption_key;
    const char* icon;
    const char* caption;  // used when the string table has no text
    int32_t availability_dependent;
    int32_t disabled;
};

void pe_context_default(pause_context* ctx);
// Fills up to PE_MAX_ENTRIES entries; 0 when either pointer is null.
int32_t pe_build(const pause_context* ctx, pause_entry* out);
const char* pe_id_name(int id);
const char* pe_action_name(int action);

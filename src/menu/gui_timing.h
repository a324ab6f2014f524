// How long each authored menu screen's animations last and which script
// plays its exit, with the messages the packages send at their ends.
#pragma once
#include <cstdint>

// Messages a screen sends when its entry or its exit animation is done.
#define GT_MSG_ENTRY_DONE_PAUSE 0x37EDF39Bu
#define GT_MSG_ENTRY_DONE 0x35F8620Bu
#define GT_MSG_EXIT_DONE 0xE1FDE1D1u

struct gt_event {
    uint32_t hash;  // message or script hash
    int32_t kind;
    int32_t ms;
};

enum { GT_MAX_EVENTS = 3 };

struct package_timing {
    const char* package;
    const char* entry_script;
    int32_t entry_ms;
    int32_t entry_event_count;
    gt_event entry_events[GT_MAX_EVENTS];
    const char* exit_script;
    int32_t exit_ms;
    int32_t exit_event_count;
    gt_event exit_events[GT_MAX_EVENTS];
    int32_t exit_complete_ms;
};

const package_timing* gt_find(const char* package);
int32_t gt_exit_complete_ms(const char* package);
uint32_t gt_exit_script_hash(const package_timing* row);
int32_t gt_count(void);
const package_timing* gt_at(int i);

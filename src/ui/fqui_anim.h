// Script playback: keyed tracks over a node's 40-value property block, the
// player that advances, chains and loops scripts and fires their timed
// events, and fq_anim, a self-contained tween built in code from a preset and
// played on a private property block (hover, focus and fade effects).
// Times are milliseconds.
#pragma once
#include <cstdint>

#include "ui/fqui_vrn.h"

enum {
    FQ_ANIM_PRESETS = 15,
    FQ_PLAYER_PASSES = 16,      // chain and loop steps one update may take
    FQ_PLAYER_MAX_EVENTS = 64,  // events one step may fire
};

// Track value types.
enum {
    FQ_TYPE_BOOL = 0,
    FQ_TYPE_INT = 1,
    FQ_TYPE_FLOAT = 2,
    FQ_TYPE_VEC2 = 3,
    FQ_TYPE_VEC3 = 4,
    FQ_TYPE_QUAT = 5,
    FQ_TYPE_COLOR = 6,
};

// Property block indices (f32 units).
enum {
    FQ_PROP_COLOR = 0,
    FQ_PROP_PIVOT = 4,
    FQ_PROP_POSITION = 7,
    FQ_PROP_ROTATION = 10,
    FQ_PROP_SIZE = 14,
    FQ_PROP_UV0 = 17,
    FQ_PROP_UV1 = 19,
    FQ_PROP_CORNERS = 21,
};

typedef void (*fq_event_fn)(void* user, const fq_script_event* event);

struct fq_player {
    const fq_script* scripts;
    int32_t count;
    const fq_script* current;  // null for none
    float time;                // ms within the current script
    int32_t playing;
    fq_event_fn callback;      // may be null
    void* user;
};

struct fq_anim {
    fq_script script;  // the running preset; its tracks are owned
    fq_player player;  // over this one script, without callback
    float cur[FQ_VRN_PROPS];
    float base[FQ_VRN_PROPS];
    int32_t playing;   // non-zero while the script's tracks are allocated
    int32_t preset;    // the last preset played
};

int fq_type_ncomp(int type);
void fq_track_eval(const fq_track* track, float time, float out[4]);
void fq_script_apply(const fq_script* script, float time, float properties[FQ_VRN_PROPS]);
// Frees keys, tracks and events and clears the record; null is accepted.
void fq_script_free(fq_script* script);

void fq_player_init(fq_player* player, const fq_script* scripts, int32_t count, fq_event_fn callback, void* user);
const fq_script* fq_player_find(const fq_player* player, uint32_t id);
// 0 when the player holds no script with that id (nothing changes), else 1.
int fq_player_start(fq_player* player, uint32_t id, float properties[FQ_VRN_PROPS]);
// Null stops the player.
void fq_player_start_script(fq_player* player, const fq_script* script, float properties[FQ_VRN_PROPS]);
void fq_player_update(fq_player* player, float dt, float properties[FQ_VRN_PROPS]);

void fq_anim_init(fq_anim* anim, uint32_t rgba, float w, float h);
void fq_anim_play(fq_anim* anim, int preset, int arg);
void fq_anim_update(fq_anim* anim, float dt);
void fq_anim_stop(fq_anim* anim);
void fq_anim_free(fq_anim* anim);
int fq_anim_running(const fq_anim* anim);
uint32_t fq_anim_color(const fq_anim* anim);
float fq_anim_alpha01(const fq_anim* anim);
const char* fq_anim_name(int preset);
int fq_anim_duration(int preset);
void fq_props_default(float properties[FQ_VRN_PROPS], uint32_t rgba, float w, float h);
// Builds a preset's script from base properties; 0 (and an empty script)
// when its tracks could not be allocated.
int fq_anim_build(int preset, const float base[FQ_VRN_PROPS], int arg, fq_script* script);

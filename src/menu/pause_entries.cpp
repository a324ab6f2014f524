/*
 * Turns a game context into the ordered entry list of the pause screen. pe_build picks the free
 * roam or the race builder from race_kind; both append through add, which copies a row of the
 * prototype table into the caller's array, and a quit entry closes the list. Nothing is kept
 * between calls, and the icon and caption pointers refer to string literals, so a list needs no
 * freeing.
 */
#include "menu/pause_entries.h"

#include <cstring>

#include "ui/fqui_util.h"

namespace {

// add indexes k_protos directly with the PE_ id and does not search, so a row's position must
// equal its id.
struct proto {
    int32_t id, action, race_context;
    uint32_t caption_key;
    const char* icon;
    const char* caption;
    int32_t availability_dependent;
};

// By identity.
const proto k_protos[] = {
    {PE_EXPLORE_FREE, PE_ACT_RESUME_EXPLORE, 0, 0xC3E5BCDCu, "INGAME_ICON_EXPLORE", "Return to Explore Mode", 0},
    {PE_FREE_RUN, PE_ACT_RESUME_EXPLORE, 0, 0xC44A6515u, "INGAME_ICON_EXPLORE", "Return to Free Run", 0},
    {PE_GARAGE, PE_ACT_CONFIRM_GARAGE, 1, 0x453890E1u, "SHOP_ICON_CRIB", "Jump to Garage?", 0},
    {PE_OPTIONS, PE_ACT_OPTIONS, 0, 0xB34993C9u, "INGAME_ICON_OPTIONS", "Options", 0},
    {PE_REPLAY, PE_ACT_REPLAY, 0, 0x7840428Au, "INGAME_ICON_REPLAY", "Replay", 1},
    {PE_QUIT_MAIN, PE_ACT_CONFIRM_QUIT, 1, 0xC7E1420Cu, "INGAME_ICON_QUIT_TO_FE", "Quit to Main Menu", 0},
    {PE_QUIT_ONLINE, PE_ACT_CONFIRM_QUIT, 1, 0xFF956AF2u, "INGAME_ICON_QUIT_TO_FE", "Quit to Online Main Menu", 0},
    {PE_QUIT_LAN, PE_ACT_CONFIRM_QUIT, 1, 0xF39723A1u, "INGAME_ICON_QUIT_TO_FE", "Quit to LAN Main Menu", 0},
    {PE_WORLD_MAP, PE_ACT_CONFIRM_WORLD_MAP, 1, 0x5E670A9Eu, "INGAME_ICON_WORLD_MAP", "Return to World Map", 0},
    {PE_RESUME_RACE, PE_ACT_RESUME_RACE, 1, 0xF6601088u, "INGAME_ICON_RESUME_RACE", "Resume Race", 0},
    {PE_RESTART, PE_ACT_CONFIRM_RESTART, 1, 0x80833FC2u, "INGAME_ICON_RESTART_RACE", "Restart", 0},
    {PE_EXPLORE_RACE, PE_ACT_CONFIRM_EXPLORE, 1, 0xDB4E3C0Du, "INGAME_ICON_EXPLORE", "Return to Explore Mode", 0},
};
constexpr int k_proto_count = (int)(sizeof(k_protos) / sizeof(k_protos[0]));

const char* const k_id_names[] = {
    "explore_free", "free_run", "garage",      "options",     "replay",  "quit_main",
    "quit_online",  "quit_lan", "world_map",   "resume_race", "restart", "explore_race",
};
// Indexed by PE_ACT_ value. The bound 8 in pe_action_name is written out, so a further action
// needs that bound raised as well as a name here.
const char* const k_action_names[] = {
    "resume_explore", "resume_race",     "open:UI_PauseOptionsMain.vrn", "open:ui_ReplayControl.vrn",
    "confirm:quit",   "confirm:restart", "confirm:explore",              "confirm:world_map",
    "confirm:garage",
};

struct builder {
    const pause_context* ctx;
    pause_entry* out;
    int count;
};

void add(builder* b, int id) {
    // A full list drops the entry silently. The longest list built here is a mode 1 race with a
    // world map, options and restart: seven entries with quit.
    if (b->count >= PE_MAX_ENTRIES) return;
    const proto& p = k_protos[id];
    pause_entry* e = &b->out[b->count++];
    e->id = p.id;
    e->action = p.action;
    e->race_context = p.race_context;
    e->icon_hash = fq_hash_upper(p.icon);
    e->caption_key = p.caption_key;
    e->icon = p.icon;
    e->caption = p.caption;
    e->availability_dependent = p.availability_dependent;
    // Only the Replay row depends on availability. With ctx->replay at 0 it is still listed but
    // disabled; the other entries stay enabled.
    e->disabled = p.availability_dependent && !b->ctx->replay;
}

int quit_of(int mode) { return mode == 8 ? PE_QUIT_ONLINE : mode == 512 ? PE_QUIT_LAN : PE_QUIT_MAIN; }

void build_free_roam(builder* b) {
    int mode = b->ctx->mode;
    if (mode == 1) {
        add(b, PE_EXPLORE_FREE);
        if (b->ctx->garage) add(b, PE_GARAGE);
        if (b->ctx->options) add(b, PE_OPTIONS);
        add(b, PE_REPLAY);
        return;
    }
    add(b, PE_FREE_RUN);
    if (b->ctx->options) add(b, PE_OPTIONS);
    // These modes leave Replay out instead of disabling it: mode 8 with options on gives Free Run,
    // Options and the online quit entry.
    if (mode != 4 && mode != 8 && mode != 512) add(b, PE_REPLAY);
}

void build_race(builder* b) {
    int mode = b->ctx->mode;
    int restart = b->ctx->race_kind != 7;
    // A group of 3 does not even get Resume Race; a group of 2 still gets the full list.
    if (b->ctx->group_size > 2) return;  // quit only
    if (mode == 1) {
        if (b->ctx->world_map) add(b, PE_WORLD_MAP);
        add(b, PE_RESUME_RACE);
        // In mode 1, race_kind 7 loses the return to Explore Mode together with Restart.
        if (restart) {
            add(b, PE_RESTART);
            add(b, PE_EXPLORE_RACE);
        }
        if (b->ctx->options) add(b, PE_OPTIONS);
        add(b, PE_REPLAY);
        return;
    }
    add(b, PE_RESUME_RACE);
    if (restart && mode != 8 && mode != 512) add(b, PE_RESTART);
    if (b->ctx->options) add(b, PE_OPTIONS);
    if (mode != 4 && mode != 8 && mode != 512) add(b, PE_REPLAY);
}

}  // namespace

void pe_context_default(pause_context* ctx) {
    std::memset(ctx, 0, sizeof(*ctx));
    // The rest stays zero, so race_kind 0 means free roam. pe_build then gives Return to Explore
    // Mode, Options, a disabled Replay and Quit to Main Menu.
    ctx->mode = 1;
    ctx->options = 1;
}

int32_t pe_build(const pause_context* ctx, pause_entry* out) {
    if (!ctx || !out) return 0;
    builder b{ctx, out, 0};
    if (ctx->race_kind == 0)
        build_free_roam(&b);
    else
        build_race(&b);
    add(&b, quit_of(ctx->mode));
    return b.count;
}

// The bound is the length of k_protos, so k_id_names must have as many names, in the same order.
const char* pe_id_name(int id) { return id >= 0 && id < k_proto_count ? k_id_names[id] : "?"; }

const char* pe_action_name(int action) { return action >= 0 && action <= 8 ? k_action_names[action] : "?"; }

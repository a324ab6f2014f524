/*
 * Describes and runs a two-button confirmation dialog. gd_spec turns a type and the game's context
 * into package, message and button keys, and gd_open starts a dialog from that spec. A key code or
 * a click then picks a result, which waits in the pending field while gd_update runs down the
 * closing timer. Only after that does gd_poll hand it to the caller, once.
 */
#include "menu/gui_dialog.h"

#include <cstring>

#include "ui/fqui_util.h"

namespace {

constexpr const char* k_ingame_package = "UI_InGameDialog.vrn";
constexpr const char* k_small_package = "GenericDialog_SMALL.vrn";

// One prompt: its message key, the English text and the title key. Several prompts share a title.
struct message {
    uint32_t key;
    const char* text;
    uint32_t title;
};

const message k_quit_online = {0xCE50DA14u, "Are you sure you want to quit to the Online Main Menu?", 0x30ED2368u};
const message k_quit_online_loss = {
    0xBC25C6B1u,
    "Are you sure you want to quit to the Online Main Menu?  You will receive a loss and a disconnect for this game.",
    0x30ED2368u};
const message k_leave_loss = {0x79A85513u,
                              "Leaving the race now will end this session and you will be given a loss and a "
                              "disconnect.  Are you sure you want to leave?",
                              0x30ED2368u};
const message k_leave = {0x555BD5B6u, "Leaving the race now will end this session.  Are you sure you want to leave?",
                         0x30ED2368u};
const message k_quit_lan = {0xD63B6982u, "Are you sure you want to quit to the LAN main menu?", 0x30ED2368u};
const message k_quit_lost = {0xE15B558Au, "Quit to Main Menu?^All unsaved race progress will be lost.", 0x30ED2368u};
const message k_quit_main = {0x6F4796A6u, "Quit to Main Menu?", 0x30ED2368u};
const message k_quit_other = {0x30ED2368u, "Quit to Main Menu?", 0x30ED2368u};
const message k_restart = {0x0972A44Bu, "Restart Race?", 0xE1A57D51u};
const message k_restart_lost = {0xAA50AA02u, "Restart race?^All unsaved race progress will be lost.", 0xE1A57D51u};
const message k_explore = {0x60B42AFBu, "Return to Explore Mode?", 0x451E768Eu};
const message k_explore_lost = {0x07CD17B0u, "Return to Explore Mode?^All unsaved race progress will be lost.",
                                0x451E768Eu};
const message k_world_map = {0x33C42E03u, "Back to the World Map?", 0x33C42E03u};
const message k_world_map_lost = {0xE761C8B8u, "Back to the World Map?^All unsaved race progress will be lost.",
                                  0x33C42E03u};
const message k_garage = {0xC9BA9E3Eu, "Jump to Garage?", 0x43DA9FD0u};
// Same message as k_quit_main but with a title key of 0; used for types that ingame_message does
// not list.
const message k_quit_fallback = {0x6F4796A6u, "Quit to Main Menu?", 0};

const message* quit_message(const gd_context* c) {
    // Modes 8 and 512 are decided before progress_lost is looked at, so their prompts never
    // mention unsaved progress. Within mode 8 the group picks the wording and loss_disconnect
    // picks the warning.
    if (c->mode == 8) {
        if (!c->group_above_2) return c->loss_disconnect ? &k_quit_online_loss : &k_quit_online;
        return c->loss_disconnect ? &k_leave_loss : &k_leave;
    }
    if (c->mode == 512) return c->group_above_2 ? &k_leave : &k_quit_lan;
    if (c->progress_lost) return &k_quit_lost;
    return c->mode == 1 ? &k_quit_main : &k_quit_other;
}

const message* ingame_message(int type, const gd_context* c) {
    switch (type) {
        case GD_QUIT: return quit_message(c);
        case GD_RESTART: return c->progress_lost ? &k_restart_lost : &k_restart;
        case GD_EXPLORE: return c->progress_lost ? &k_explore_lost : &k_explore;
        case GD_WORLD_MAP: return c->progress_lost ? &k_world_map_lost : &k_world_map;
        case GD_GARAGE: return &k_garage;
        default: return &k_quit_fallback;
    }
}

int small_package(int type) { return type == GD_RESET_GRAPHICS || type == GD_RESET_BINDINGS; }

// The dialog stays open while closing is set; the choice is held back until the timer has run out.
void start_closing(gd_dialog* d, int result) {
    d->closing = 1;
    d->pending = result;
    d->close_timer = GD_CLOSE_MS;
}

}  // namespace

void gd_spec(dialog_spec* out, int type, const gd_context* ctx) {
    gd_context zero{};
    // A missing context reads as all zeros, so GD_QUIT then gives k_quit_other.
    if (!ctx) ctx = &zero;
    std::memset(out, 0, sizeof(*out));
    out->type = type;
    // Focus begins on the second button, so accepting straight away cancels instead of confirming.
    out->default_focus = 1;
    if (small_package(type)) {
        out->package = k_small_package;
        out->message_key = 0x2BBCCA6Bu;
        out->further_keys[0] = 0x34DC1BCFu;
        if (type == GD_RESET_GRAPHICS) {
            out->message = "Reset to default settings?";
            out->button1_key = 0x0000F770u;
            out->button2_key = 0x0000061Cu;
            out->button1_text = "Yes";
            out->button2_text = "No";
            out->title_key = 0xD05FC3A3u;
        } else {
            // Only the string table has these texts.
            out->message = "";
            out->button1_key = 0x00000639u;
            out->button2_key = 0x541389E5u;
            out->button1_text = "";
            out->button2_text = "";
        }
    } else {
        const message* m = ingame_message(type, ctx);
        out->package = k_ingame_package;
        out->message_key = m->key;
        out->message = m->text;
        out->title_key = m->title;
        out->button1_key = 0x00000639u;
        out->button2_key = 0x541389E5u;
        out->button1_text = "OK";
        out->button2_text = "Cancel";
        out->further_keys[0] = 0xB4623F67u;
    }
    // Hashed last, because either branch above may have chosen the package.
    out->package_hash = fq_hash_upper(out->package);
}

void gd_open(gd_dialog* d, const dialog_spec* spec) {
    // The count of closed dialogs survives the clearing. A result not yet polled does not, so poll
    // before opening the next dialog.
    int32_t close_count = d->close_count;
    std::memset(d, 0, sizeof(*d));
    d->close_count = close_count;
    d->spec = *spec;
    d->open = 1;
    d->focus = spec->default_focus ? 1 : 0;
}

void gd_input(gd_dialog* d, int code) {
    // Input during the closing time is dropped, so the first choice stands.
    if (!d->open || d->closing) return;
    switch (code) {
        case 3: d->focus = 0; break;
        case 4: d->focus = 1; break;
        // Accept follows the focus, while code 6 cancels wherever the focus is.
        case 5: start_closing(d, d->focus == 0 ? GD_CONFIRMED : GD_CANCELLED); break;
        case 6: start_closing(d, GD_CANCELLED); break;
        default: break;
    }
}

int32_t gd_pointer_click(gd_dialog* d, float x, float y) {
    if (!d->open || d->closing) return 0;
    if (!(y >= 53 && y <= 95)) return 0;
    // The two buttons mirror each other around x = 0, with a small gap that hits neither. These
    // limits match gd_button_extent: 151 - 149 = 2 and 151 + 149 = 300, or 1 and 299 for the small
    // package.
    float inner = small_package(d->spec.type) ? 1.0f : 2.0f;
    float outer = small_package(d->spec.type) ? 299.0f : 300.0f;
    if (x >= -outer && x <= -inner) {
        d->focus = 0;
        start_closing(d, GD_CONFIRMED);
        return 1;
    }
    if (x >= inner && x <= outer) {
        d->focus = 1;
        start_closing(d, GD_CANCELLED);
        return 1;
    }
    return 0;
}

// Returns left, top, right and bottom; the first button is the second one's centre negated.
gd_rect gd_button_extent(int type, int second) {
    float cx = small_package(type) ? 150.0f : 151.0f;
    if (!second) cx = -cx;
    return {cx - 149, 53, cx + 149, 95};
}

void gd_update(gd_dialog* d, float dt_seconds) {
    if (!d->open || !d->closing) return;
    // The timer is in milliseconds and the step in seconds, so 0.016 takes off 16. A zero or
    // negative step leaves it unchanged.
    if (dt_seconds > 0) d->close_timer -= 1000.0f * dt_seconds;
    if (d->close_timer <= 0) {
        d->close_count++;
        // The result is published in the same call that marks the dialog closed, so a caller that
        // sees it can open another.
        d->result = d->pending;
        d->open = 0;
        d->closing = 0;
        d->pending = 0;
    }
}

int32_t gd_poll(gd_dialog* d) {
    int32_t r = d->result;
    // Reading clears the result, so each choice is acted on once and later polls return 0.
    d->result = 0;
    return r;
}

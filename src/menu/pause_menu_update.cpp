// One frame of the open pause menu: the models advanced and their events
// turned into a result, then the bound screen and dialog kept in step with
// them, loading a package only when the screen changes.
#include <cstdio>
#include <cstring>

#include "menu/pause_entries.h"
#include "menu/pause_menu.h"
#include "menu/pause_menu_internal.h"
#include "settings/controls_menu.h"
#include "settings/controls_sdl.h"
#include "ui/fqui_util.h"

namespace {

// One object the pause package must contain. A parent of 0 stands for an object without a parent.
struct identity {
    uint32_t name, guid, parent, type, resource;
};

uint32_t H(const char* s) { return fq_hash_upper(s); }

const identity* pause_identities(int* count) {
    // Built on the first call because the name hashes are computed at run time. Being static, the
    // table stays valid for callers after the return.
    static const identity k[] = {
        {H("ScrollBar_Arrow_2"), 0xDE087, 0, 1, 2},
        {H("ScrollBar_Arrow_1"), 0xDE06D, 0, 1, 2},
        {H("ScrollBar_Handle"), 0xDDF2B, 0, 1, 3},
        {H("ScrollBar_Backing"), 0xDDF2A, 0, 1, 4},
        {H("OPTION_MASTER"), 0xDB84F, 0, 1, 5},
        {PM_PILL_GROUP, 0xDDF11, 0, 5, 5},
        {H("Header_text"), 0xDDF12, 0xDDF11, 2, 1},
        {0x371F1C93u, 0xDDF1D, 0xDDF11, 5, 5},
        {0xDE2F4E52u, 0xDDF25, 0xDDF11, 5, 5},
        {H("ICON_TITLE"), 0xDDF29, 0xDDF11, 2, 1},
        {H("K9_CarSelect_icon_backing"), 0xDE222, 0xDDF11, 1, 8},
        {H("K9_Icon_Highlight"), 0xDF02E, 0xDDF11, 1, 9},
        {0x0DE769B5u, 0xE2709, 0xDDF11, 5, 5},
        {H("Border"), 0xE4FE3, 0xDDF11, 5, 5},
    };
    *count = (int)(sizeof k / sizeof k[0]);
    return k;
}

const identity* pool_identities() {
    static identity k[10];
    static const uint32_t guids[10] = {0xDB813, 0xE2524, 0xE2529, 0xE252E, 0xE2533,
                                       0xE2538, 0xE253D, 0xE2542, 0xE2547, 0xE254C};
    // Names are formatted and hashed on the first call only: i = 0 gives OPTION_1 and i = 9 gives
    // OPTION_10, each paired with the guid at the same index, so the order of the guids matters.
    static bool made = false;
    if (!made) {
        for (int i = 0; i < 10; i++) {
            char name[16];
            snprintf(name, sizeof name, "OPTION_%d", i + 1);
            k[i] = {H(name), guids[i], 0, 1, 0};
        }
        made = true;
    }
    return k;
}

// The one object with the guid must carry the identity; the name on
// another guid fails too.
bool pause_identity_find(const fq_package* p, const identity& id) {
    int with_guid = 0;
    for (int i = 0; i < p->object_count; i++) {
        const fq_object& o = p->objects[i];
        if (o.guid == id.guid) {
            with_guid++;
            // A missing parent is compared as 0, which is how the tables write it.
            uint32_t parent = o.has_parent ? o.parent_guid : 0;
            if (o.name_hash != id.name || parent != id.parent || o.type != id.type || o.resource != (int32_t)id.resource)
                return false;
        } else if (o.name_hash == id.name) {
            return false;
        }
    }
    // The scan runs to the end instead of stopping at the first match, so a guid carried by two
    // objects fails just as an absent one does.
    return with_guid == 1;
}

bool identities_resolve(const gv_screen* s) {
    int n;
    const identity* k = pause_identities(&n);
    for (int i = 0; i < n; i++)
        if (!pause_identity_find(s->source, k[i])) return false;
    const identity* pool = pool_identities();
    for (int i = 0; i < 10; i++)
        if (!pause_identity_find(s->source, pool[i])) return false;
    return true;
}

// The error is copied into status, so the text no longer depends on the view, which rebind frees
// right after this call.
void report_screen_failure(pause_menu* m) {
    snprintf(m->status, sizeof m->status, "%s", m->view.error);
    fprintf(stderr, "pause: %s; screen not drawn (no native fallback)\n", m->status);
}

// Loads the package, binds the carousel and checks the identities before the scene is touched. A
// failure returns with the view partly set up; rebind does the freeing.
bool bind_pause(pause_menu* m) {
    gv_screen* v = &m->view;
    if (!gv_screen_load(v, &m->assets, PM_PAUSE_PACKAGE)) return false;
    if (!gv_carousel_bind(&m->carousel, v, &m->screen.carousel)) return false;
    if (!identities_resolve(v)) {
        // identities_resolve gives only yes or no, so the text that report_screen_failure prints
        // has to be written here.
        snprintf(v->error, sizeof v->error, "%s: reviewed object identities not uniquely resolved", PM_PAUSE_PACKAGE);
        return false;
    }
    int hidden = fq_scene_find_guid(&v->scene, PM_HIDDEN_GUID);
    gv_hide(v, hidden, 1);
    m->pill_group = fq_scene_find_name(&v->scene, PM_PILL_GROUP);
    if (m->pill_group < 0) m->pill_group = -1;
    // Take over the current counts, so that exits and dims from before this binding are not played
    // on the new scene; sync_pause acts only on a difference.
    m->seen_exit = m->screen.exit_count;
    m->seen_dim = m->screen.dim_count;
    return true;
}

bool bind_options(pause_menu* m, int kind) {
    gv_screen* v = &m->view;
    const char* name = om_package_name(m->options.config.host_kind, om_screen(&m->options));
    // rebind repeats this lookup to tell "nothing to show" from a real binding, and leaves bound
    // at 0.
    if (!name) return true;  // nothing to show and nothing to report
    if (!gv_screen_load(v, &m->assets, name)) return false;
    // Hub and controls each record the counter that their own sync step compares later. The list
    // keeps none.
    if (kind == PM_HUB) {
        if (!gv_carousel_bind(&m->carousel, v, &m->options.hub)) return false;
        m->seen_options_exit = m->options.exit_count;
    } else if (kind == PM_CONTROLS) {
        if (!gv_controls_bind(&m->controls_bind, v, &m->options.model)) return false;
        m->seen_options_dialog = m->options.dialog_count;
    } else if (!gv_list_bind(&m->list, v, &m->options)) {
        return false;
    }
    return true;
}

// Drops the old dialog and view, then binds the wanted screen. An open dialog loses its binding
// too, and sync_dialog opens it again later in the same update.
void rebind(pause_menu* m, int kind, int screen) {
    pause_dialog_unbind(m);
    gv_screen_free(&m->view);
    // Recorded before the load is tried. After a failure pause_views_update still finds the wanted
    // kind and screen here, so it does not reload and report the same broken package each frame.
    m->bound_kind = kind;
    m->bound_screen = screen;
    m->bound = 0;
    // Without resources or presentation the models keep running with nothing bound.
    if (!m->resources_loaded || !m->presentation) return;
    bool nothing = kind != PM_PAUSE && !om_package_name(m->options.config.host_kind, screen);
    bool ok = kind == PM_PAUSE ? bind_pause(m) : bind_options(m, kind);
    if (ok && !nothing) {
        m->bound = 1;
        return;
    }
    if (!ok) {
        report_screen_failure(m);
        gv_screen_free(&m->view);
    }
}

void sync_pause(pause_menu* m) {
    pause_screen* ps = &m->screen;
    // Counters are compared for difference, not replayed one by one: going from 3 to 5 between two
    // frames makes a single call, with the dialog state as it is now.
    if (ps->dim_count != m->seen_dim) {
        m->seen_dim = ps->dim_count;
        gv_screen_dim(&m->view, ps_dialog_open(ps));
    }
    if (ps->exit_count != m->seen_exit) {
        m->seen_exit = ps->exit_count;
        gv_screen_exit(&m->view);
    }
    carousel_item items[PE_MAX_ENTRIES];
    int n = ps->count < PE_MAX_ENTRIES ? ps->count : PE_MAX_ENTRIES;
    for (int i = 0; i < n; i++) {
        const pause_entry& e = ps->entries[i];
        items[i].texture = gv_texture(&m->assets, e.icon_hash);
        items[i].caption = gv_text(&m->assets, e.caption_key, e.caption);
        // One bit per slot limits the message to one per entry instead of one per frame. Nothing
        // is reported while the resources are not loaded, since every texture could then be
        // missing.
        if (!items[i].texture && m->resources_loaded && !(m->icon_reported & (1u << i))) {
            m->icon_reported |= 1u << i;
            fprintf(stderr, "pause: icon texture 0x%08X of \"%s\" unavailable; the entry is not drawn\n", e.icon_hash,
                    e.caption);
        }
    }
    gv_carousel_apply(&m->carousel, &ps->carousel, items, n, gv_text(&m->assets, PM_TITLE_KEY, "Pause"),
                      ps->step_count, ps->last_step_dir);
}

void sync_hub(pause_menu* m) {
    options_menu* o = &m->options;
    if (o->exit_count != m->seen_options_exit) {
        m->seen_options_exit = o->exit_count;
        gv_screen_exit(&m->view);
    }
    carousel_item items[OM_HUB_MAX];
    int n = om_hub_count(o);
    if (n > OM_HUB_MAX) n = OM_HUB_MAX;
    // The carousel gets a run without gaps: if n is 5 and entry 3 is null, the loop stops and
    // count is 3.
    int count = 0;
    for (int i = 0; i < n; i++) {
        const om_hub_item* e = om_hub_entry_of(o, i);
        if (!e) break;
        items[count].texture = gv_texture(&m->assets, e->icon_hash);
        items[count].caption = gv_text(&m->assets, e->caption_key, e->caption ? e->caption : "");
        count++;
    }
    uint32_t key = 0;
    const char* title = om_header(o->config.host_kind, OM_HUB, 0, &key);
    // A null title goes through as null and is not looked up, since key may then still be 0.
    gv_carousel_apply(&m->carousel, &o->hub, items, count, title ? gv_text(&m->assets, key, title) : nullptr,
                      o->step_count, o->last_step_dir);
}

// Follows the dialog of whichever model is in front: opens its picture once, syncs it while it is
// open, and drops it when the model closes it.
void sync_dialog(pause_menu* m, float dt_ms) {
    const gd_dialog* d = pause_relevant_dialog(m);
    if (!d || !d->open) {
        pause_dialog_unbind(m);
        // Closing clears the failure latch, so the next opening tries to load again.
        m->dialog_failure_reported = 0;
        m->dialog_draw_reported = 0;
        return;
    }
    if (m->dialog_bound) {
        gv_dialog_sync(&m->dialog, d, dt_ms);
        return;
    }
    if (m->dialog_failure_reported) return;
    const char* failure = nullptr;
    if (!m->resources_loaded) {
        failure = "dialog unavailable: pause resources unavailable";
    } else if (m->presentation && gv_dialog_open(&m->dialog, &m->assets, d)) {
        m->dialog_bound = 1;
        m->dialog_status[0] = 0;
        // Synced in the frame it is opened, so the picture does not wait a frame for the model's
        // state.
        gv_dialog_sync(&m->dialog, d, dt_ms);
        return;
    } else {
        failure = m->dialog.screen.error;
    }
    // One attempt and one message per opening. The model still takes input, so the player can
    // answer a dialog that has no picture.
    m->dialog_failure_reported = 1;
    snprintf(m->dialog_status, sizeof m->dialog_status, "%s", failure);
    fprintf(stderr, "pause: %s; input handling continues without the picture\n", m->dialog_status);
}

int wanted_kind(const pause_menu* m) {
    if (!om_is_open(&m->options)) return PM_PAUSE;
    switch (om_screen(&m->options)) {
    case OM_HUB: return PM_HUB;
    case OM_CONTROLS: return PM_CONTROLS;
    // Every options screen other than the hub and the controls shares the list binding.
    default: return PM_LIST;
    }
}

void options_frame(pause_menu* m, float dt, pause_result* result) {
    options_menu* o = &m->options;
    // During a capture the raw pad sample must reach the options model before om_update runs. A
    // negative pad number means there is none to sample.
    if (m->controls && om_controls_capturing(o)) {
        int pad = cm_device(&o->model).pad;
        if (pad >= 0) {
            pad_sample sample;
            cx_sample(m->controls, pad, &sample);
            om_pad_frame(o, &sample);
        }
    }
    om_update(o, dt);
    // Drains the queue until it yields 0, so several events can be handled in one frame.
    while (int32_t ev = om_poll_event(o)) {
        switch (ev) {
        case OM_EV_RESUME: *result = PAUSE_RESUME; break;
        case OM_EV_SAVE_BINDINGS:
            if (m->controls && cx_save(m->controls) != 0) fprintf(stderr, "controls: could not save the bindings\n");
            break;
        case OM_EV_BACK:
            // Leaving the options opens the pause model afresh, so hover and pill tweens from the
            // earlier opening are dropped with it.
            pause_start_screen(m);
            m->pill_hover = -1;
            if (m->tweens_ready) {
                fq_anim_stop(&m->pill_colour);
                fq_anim_stop(&m->pill_glow);
            }
            break;
        case OM_EV_DONE:
            om_report_save_failure(o);  // a lost save is said, as for the bindings
            break;
        default: break;
        }
    }
}

void pause_frame(pause_menu* m, float dt, pause_result* result) {
    // Updated before polling, so an event pushed by this step is handled in the same frame.
    ps_update(&m->screen, dt);
    // Indexed by the PS_EV codes 1 to 8. Slot 2 is unused because the options event is handled
    // apart, and codes 7 and 8 give the same result.
    static const pause_result k_results[9] = {0, PAUSE_RESUME, 0, PAUSE_REPLAY, PAUSE_QUIT, PAUSE_RESTART,
                                              PAUSE_EXPLORE, PAUSE_WORLD_MAP, PAUSE_WORLD_MAP};
    // The first closing event wins: a queue of 5 then 4 gives PAUSE_RESTART, and the 4 is drained
    // without effect.
    bool taken = false;
    while (int32_t ev = ps_poll(&m->screen)) {
        if (ev == PS_EV_OPTIONS) {
            if (m->options_available) {
                options_config c;
                om_config_default(&c, 1);
                c.mouse_look = m->mouse_look;
                om_open_hub(&m->options, &c, m->settings, m->caps, m->store);
            } else {
                // The pause screen has already played its exit by now, so it is opened again. That
                // also empties its queue, which ends this loop.
                pause_start_screen(m);
            }
        } else if (ev >= 1 && ev <= 8 && !taken) {
            *result = k_results[ev];
            taken = true;
        }
    }
}

}  // namespace

void pause_start_screen(pause_menu* m) {
    pause_context ctx;
    if (m->context_set) ctx = m->context;
    else pe_context_default(&ctx);
    // Applied to the local copy, so the stored context keeps its own options flag.
    if (!m->options_available) ctx.options = 0;
    ps_open(&m->screen, &ctx);
}

void pause_dialog_unbind(pause_menu* m) {
    // A failed open can leave a scene behind with dialog_bound still 0, hence the second test.
    if (m->dialog_bound || m->dialog.screen.scene_present) gv_dialog_close(&m->dialog);
    m->dialog_bound = 0;
}

void pause_unbind(pause_menu* m) {
    gv_screen_free(&m->view);
    // wanted_kind does not return PM_NONE, so the next pause_views_update binds again.
    m->bound_kind = PM_NONE;
    m->bound = 0;
}

const gd_dialog* pause_relevant_dialog(const pause_menu* m) {
    // While the options are open their dialog is the one that counts, whatever state the pause
    // screen's dialog is in.
    return om_is_open(&m->options) ? &m->options.dialog : &m->screen.dialog;
}

int pause_relevant_dialog_open(const pause_menu* m) {
    const gd_dialog* d = pause_relevant_dialog(m);
    return d && d->open ? 1 : 0;
}

void pause_views_update(pause_menu* m, float dt_ms) {
    int kind = wanted_kind(m);
    int screen = om_is_open(&m->options) ? om_screen(&m->options) : 0;
    // The screen is compared as well as the kind, because several list screens share PM_LIST while
    // the package is chosen by screen. Rebinding comes first, so a new scene already advances in
    // this frame.
    if (kind != m->bound_kind || screen != m->bound_screen) rebind(m, kind, screen);
    if (m->bound && m->view.scene_present) {
        gv_screen_update(&m->view, dt_ms);
        switch (m->bound_kind) {
        case PM_PAUSE: sync_pause(m); break;
        case PM_HUB: sync_hub(m); break;
        case PM_CONTROLS:
            if (m->options.dialog_count != m->seen_options_dialog) {
                m->seen_options_dialog = m->options.dialog_count;
                gv_screen_dim(&m->view, om_dialog_is_open(&m->options));
            }
            gv_controls_sync(&m->controls_bind, &m->options.model, dt_ms);
            break;
        case PM_LIST: gv_list_sync(&m->list, &m->options, dt_ms); break;
        default: break;
        }
    }
    sync_dialog(m, dt_ms);
}

pause_result pause_menu_update(pause_menu* m, float dt) {
    if (!m || !m->open) return PAUSE_NONE;
    // A zero, negative or NaN dt counts as 0 ms here and for the views, while the models receive
    // dt unchanged. For example 0.016 s becomes 16 ms.
    float dt_ms = dt > 0 ? 1000 * dt : 0;
    m->elapsed_ms += dt_ms;
    m->ctx.time = m->elapsed_ms;
    if (m->tweens_ready) {
        fq_anim_update(&m->pill_colour, dt_ms);
        fq_anim_update(&m->pill_glow, dt_ms);
    }
    pause_result result = PAUSE_NONE;
    // Events can remain queued after the options have closed. They are drained here before the
    // pause model gets its next frame.
    if (om_is_open(&m->options) || m->options.queue_count > 0) options_frame(m, dt, &result);
    else pause_frame(m, dt, &result);
    pause_views_update(m, dt_ms);
    if (result == PAUSE_NONE) return PAUSE_NONE;
    // Any result closes the menu and releases the dialog and view; further calls return PAUSE_NONE
    // while open stays 0.
    m->open = 0;
    m->pill_consumed = 0;
    pause_dialog_unbind(m);
    gv_screen_free(&m->view);
    m->bound_kind = PM_NONE;
    m->bound = 0;
    return result;
}

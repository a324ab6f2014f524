/*
 * Creates, configures, opens and destroys the pause menu record and answers the host's questions
 * about its state. pause_menu_build runs the whole setup: it creates the record with its assets,
 * fills and loads the graphics settings, then attaches options, controls and a default context.
 * pause_menu_open must follow before events or drawing have an effect, since those return at once
 * while the menu is closed. Missing art or a missing renderer does not fail creation; it leaves
 * flags at zero that drawing and the visual queries test.
 */
#include "menu/pause_menu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "menu/pause_entries.h"
#include "menu/pause_menu_internal.h"
#include "settings/controls_menu.h"
#include "settings/controls_sdl.h"
#include "settings/settings.h"
#include "ui/fqui_gl.h"
#include "ui/fqui_strtab.h"
#include "ui/fqui_tex.h"
#include "ui/fqui_util.h"

namespace {

const char k_no_menu[] = "pause menu allocation unavailable";

// The string keys and textures the Controls screen needs.
const uint32_t k_controls_texts[] = {
    0x04DC6DB5u, 0x5CF08EB7u, 0xF91FBA4Du, 0x14D4BD3Bu, 0x1B15F53Cu, 0x37E740E0u, 0x8BAB66EFu, 0x23CF49AAu,
    0xFED0D3DFu, 0x2BBCCA6Bu, 0x00000639u, 0x541389E5u, 0x153E7337u, 0xBD7BA1AAu, 0x409607E2u, 0x82EBCC98u,
    0x3EB318CEu, 0xB7D33921u, 0xB3D1EA35u, 0xDF5AEF26u, 0x419CA63Au, 0x35B9F571u, 0x4A1341B3u, 0x1E7E3391u,
    0x58BAEBBAu, 0x735B2E6Cu, 0x6FC04E6Fu, 0xA081F0CCu, 0x64730AACu, 0x6F99F62Au,
};
const uint32_t k_controls_icon = 0xA04A7B26u;
const char* const k_controls_textures[] = {"K9_Menu_Box",         "K9_Menu_Text_Corner", "K9_Menu_Arrow",
                                           "K9_Scroller_Corner",  "K9_Scroller_Tab",     "K9_Menu_Box_White",
                                           "K9_Menu_RoundedCorner", "K9_Menu_Corner_white"};
const char k_controls_package[] = "UI_Options_PC_Controller.vrn";
const char k_reset_dialog_package[] = "GenericDialog_SMALL.vrn";

// The trial binding of the Controls screen on default bindings.
int controls_trial(pause_menu* m) {
    // The trial binds a scratch state filled with default bindings, so the controls state attached
    // to the menu is not involved. calloc gives the records a zeroed start.
    controls_state* scratch = (controls_state*)calloc(1, sizeof(controls_state));
    if (!scratch) return 0;
    cb_bindings_defaults(scratch);
    controls_model* model = (controls_model*)calloc(1, sizeof(controls_model));
    gv_screen* view = (gv_screen*)calloc(1, sizeof(gv_screen));
    controls_binding* binding = (controls_binding*)calloc(1, sizeof(controls_binding));
    int ok = 0;
    // If one allocation fails, ok stays 0 and the frees below still run, as free accepts null.
    if (model && view && binding) {
        cm_open(model, scratch, nullptr);
        ok = gv_screen_load(view, &m->assets, k_controls_package) && gv_controls_bind(binding, view, model);
        // The message reads view->error, so it has to come before gv_screen_free.
        if (!ok) fprintf(stderr, "pause: Controls screen unavailable (%s)\n", view->error);
        cm_close(model);
        gv_screen_free(view);
    }
    free(binding);
    free(view);
    free(model);
    free(scratch);
    return ok;
}

int controls_resources(pause_menu* m) {
    // The trial at the end needs the assets, so the flags and then each string, texture and
    // package are checked first. One missing item makes the whole Controls screen unavailable.
    if (!m->resources_loaded || !m->presentation || !m->renderer || !m->assets.strings_loaded) return 0;
    for (uint32_t key : k_controls_texts)
        if (!fq_strtab_get(&m->assets.strings, key)) return 0;
    if (!gv_texture(&m->assets, k_controls_icon)) return 0;
    for (const char* name : k_controls_textures)
        if (!gv_texture(&m->assets, fq_hash_upper(name))) return 0;
    if (!fq_assets_package(&m->assets, k_reset_dialog_package)) return 0;
    return controls_trial(m);
}

void create_presentation(pause_menu* m) {
    fq_skin_resolve(&m->skin, &m->assets);
    const fq_face* face = fq_assets_main_face(&m->assets);
    // Texture numbers of a face count from 1, so 0 means it has none. Both button pieces are
    // needed too, because the two pills cannot be drawn without them.
    m->presentation = face && face->texture > 0 && m->skin.slots[FQ_SKIN_BUTTON] && m->skin.slots[FQ_SKIN_BUTTON_GLOW];
    m->renderer = fq_gl_create();
    // The renderer is given a pointer into this record's assets, which ties its use to the life of
    // the texture library.
    if (m->renderer) fq_gl_set_texlib(m->renderer, &m->assets.textures);
    if (!m->assets.strings_loaded || m->assets.strings.count == 0)
        snprintf(m->caption_status, sizeof m->caption_status, "%s",
                 "language table unavailable: English captions are used");
    if (!m->presentation)
        snprintf(m->status, sizeof m->status, "%s", "required genuine PC pill/glow art or font unavailable");
}

}  // namespace

pause_menu* pause_menu_create(const char* data_dir) {
    pause_menu* m = (pause_menu*)calloc(1, sizeof(pause_menu));
    if (!m) return nullptr;
    fq_cv_init(&m->canvas);
    fq_ctx_init(&m->ctx);
    // calloc has cleared the other fields, but 0 is a real index here: pill 0 is Back and group 0
    // would be the first scene node. So "none" must be set to -1.
    m->pill_hover = -1;
    m->pill_group = -1;
    m->view.root = -1;
    m->dialog.screen.root = -1;
    // A failed open still returns a menu. Its models can take input, while pause_menu_draw returns
    // early because presentation and renderer are zero.
    m->resources_loaded =
        fq_assets_open_ingame(&m->assets, data_dir, nullptr, m->status, sizeof m->status) ? 1 : 0;
    if (m->resources_loaded) create_presentation(m);
    if (!m->presentation || !m->renderer)
        fprintf(stderr, "pause: compatibility resources unavailable; authored presentation omitted (%s)\n", m->status);
    return m;
}

pause_menu* pause_menu_build(const char* data_dir, gfx_settings* settings, gfx_caps* caps, settings_store* store,
                             int32_t* store_open) {
    pause_menu* m = pause_menu_create(data_dir);
    if (!m) return nullptr;
    // Defaults go in first, so settings is filled even when the store cannot be opened. The clamp
    // comes after the load so that stored values pass through it as well.
    st_gfx_defaults(settings);
    st_gfx_caps_full(caps, 1);
    // st_reg_open_default reports success as 0. On failure the menu gets a null store, and
    // store_open, which may itself be null, receives 0.
    int open = st_reg_open_default(store) == 0;
    if (store_open) *store_open = open ? 1 : 0;
    if (open) st_gfx_load(store, settings);
    st_gfx_clamp(settings, caps);
    pause_menu_set_options(m, settings, caps, open ? store : nullptr);
    // This must follow pause_menu_create, because controls_resources tests the flags and assets
    // set up there.
    pause_menu_set_controls(m, &g_cx);
    pause_context ctx;
    pe_context_default(&ctx);
    pause_menu_set_context(m, &ctx);
    return m;
}

void pause_menu_destroy(pause_menu* m) {
    if (!m) return;
    pause_dialog_unbind(m);
    gv_screen_free(&m->view);
    // The renderer goes before fq_assets_close, since it was handed the texture library that the
    // assets hold.
    fq_gl_destroy(m->renderer);
    fq_cv_free(&m->canvas);
    // The tweens are first initialised by pause_menu_open, so a menu that was never opened has
    // none to free.
    if (m->tweens_ready) {
        fq_anim_free(&m->pill_colour);
        fq_anim_free(&m->pill_glow);
    }
    cm_close(&m->options.model);
    fq_assets_close(&m->assets);
    free(m);
}

void pause_menu_set_context(pause_menu* m, const pause_context* ctx) {
    if (!m) return;
    // The context is copied, so the caller may pass a local one, as pause_menu_build does. Null
    // keeps the old values and only clears context_set.
    if (ctx) m->context = *ctx;
    m->context_set = ctx ? 1 : 0;
}

void pause_menu_set_options(pause_menu* m, gfx_settings* settings, gfx_caps* caps, settings_store* store) {
    if (!m) return;
    m->settings = settings;
    m->caps = caps;
    m->store = store;
    // Options need both settings and caps; a null store does not make them unavailable.
    m->options_available = settings && caps ? 1 : 0;
}

void pause_menu_set_mouse_look(pause_menu* m, int32_t* flag) {
    if (m) m->mouse_look = flag;
}

void pause_menu_set_controls(pause_menu* m, controls_state* cx) {
    if (!m) return;
    m->controls = cx;
    control_names names;
    memset(&names, 0, sizeof names);
    // Without a controls state ok stays 0 and no names are passed, which also detaches controls
    // set earlier.
    int ok = 0;
    if (cx) {
        cx_platform(cx, &names);
        ok = controls_resources(m);
    }
    om_set_controls(&m->options, cx, cx ? &names : nullptr, ok);
}

void pause_menu_open(pause_menu* m) {
    if (!m) return;
    om_close(&m->options);
    om_reset_session(&m->options);
    pause_start_screen(m);
    m->open = 1;
    m->elapsed_ms = 0;
    m->pill_consumed = 0;
    m->dialog_failure_reported = 0;
    m->dialog_draw_reported = 0;
    // On a second opening the old tweens must be freed before they are initialised again, or what
    // they hold would be lost.
    if (m->tweens_ready) {
        fq_anim_free(&m->pill_colour);
        fq_anim_free(&m->pill_glow);
    }
    fq_anim_init(&m->pill_colour, 0xFFFFFFFFu, 0, 0);
    fq_anim_init(&m->pill_glow, 0xFFFFFFFFu, 0, 0);
    m->tweens_ready = 1;
    m->pill_hover = -1;
    // Text left from creation or an earlier session is dropped, so afterwards pause_menu_status
    // tells only of this opening.
    m->status[0] = 0;
    m->icon_reported = 0;
    pause_dialog_unbind(m);
    pause_unbind(m);
    // Runs last, with 0 ms, so the first update works on the reset models and cleared bindings
    // without advancing time.
    pause_views_update(m, 0);
}

int32_t pause_menu_is_open(const pause_menu* m) { return m && m->open ? 1 : 0; }

options_menu* pause_menu_options(pause_menu* m) { return m ? &m->options : nullptr; }

int32_t pause_menu_visual_available(const pause_menu* m) {
    // bound is part of the test, so the answer turns to 0 after a frame whose screen failed to
    // draw.
    return m && m->open && m->bound && m->presentation && m->renderer ? 1 : 0;
}

int32_t pause_menu_dialog_open(const pause_menu* m) { return m && pause_relevant_dialog_open(m) ? 1 : 0; }

int32_t pause_menu_dialog_visual_available(const pause_menu* m) {
    return m && m->dialog_bound && m->dialog.screen.drawable && pause_relevant_dialog_open(m) ? 1 : 0;
}

const char* pause_menu_dialog_status(const pause_menu* m) { return m ? m->dialog_status : k_no_menu; }
const char* pause_menu_status(const pause_menu* m) { return m ? m->status : k_no_menu; }
const char* pause_menu_caption_status(const pause_menu* m) { return m ? m->caption_status : k_no_menu; }

const char* pause_menu_caption(const pause_menu* m) {
    if (!m) return "";
    if (!om_is_open(&m->options)) return ps_caption(&m->screen);
    // Of the options screens only the hub has a focused entry to name; the others give an empty
    // string, never null.
    if (om_screen(&m->options) != OM_HUB) return "";
    const om_hub_item* e = om_hub_entry_of(&m->options, om_hub_focus(&m->options));
    return e && e->caption ? e->caption : "";
}

int32_t pause_menu_options_open(const pause_menu* m) { return m && om_is_open(&m->options) ? 1 : 0; }

pause_menu* pause_menu_screen(pause_menu* m) { return m; }

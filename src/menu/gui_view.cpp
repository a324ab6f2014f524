/*
 * Runs one menu package as a scene. Loading or attaching clears the record, builds the scene and
 * samples the layout anchors; updates then advance the animation and turn the package's messages
 * into the ready and exit_done flags. Failures leave a text in the error field, with the package
 * name in front. The node helpers check their index first, so the negative results of gv_find can
 * be passed straight to them.
 */
#include "menu/gui_view.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "menu/gui_timing.h"
#include "ui/fqui_assets.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_strtab.h"
#include "ui/fqui_tex.h"
#include "ui/fqui_util.h"

const char* const GV_ANCHOR_NAMES[GV_ANCHORS] = {"OPTION_MASTER", "TITLE_MASTER", "DATA_MASTER", "DATA_MASTER2"};

namespace {

void set_error(gv_screen* s, const char* what) { snprintf(s->error, sizeof s->error, "%s%s", s->name, what); }

// Wipes the record without releasing anything, so a screen that still holds a scene has to go
// through gv_screen_free before it is loaded again. The root becomes -1 because 0 is a valid node
// index.
void clear_record(gv_screen* s, const char* name) {
    memset(s, 0, sizeof *s);
    s->root = -1;
    snprintf(s->name, sizeof s->name, "%s", name ? name : "");
}

bool valid_node(const gv_screen* s, int node) { return s->scene_present && node >= 0 && node < s->scene.count; }

// A missing or ambiguous name leaves the slot zeroed with found at 0, which the carousel binding
// tests before it uses the position.
void sample_anchor(gv_screen* s, int slot) {
    screen_anchor* a = &s->anchors[slot];
    memset(a, 0, sizeof *a);
    int node = gv_find(s, GV_ANCHOR_NAMES[slot]);
    if (node < 0) return;
    const fq_node* n = &s->scene.nodes[node];
    a->found = 1;
    if (n->parent < 0) {
        a->x = n->object->position[0];
        a->y = n->object->position[1];
    } else {
        a->x = n->tx;
        a->y = n->ty;
    }
    a->width = n->object->size[0];
    a->height = n->object->size[1];
}

// The scene of an already recorded package; on failure nothing stays allocated.
int screen_start(gv_screen* s, const fq_package* package, fq_assets* assets) {
    s->source = package;
    s->assets = assets;
    const fq_strtab* strtab = assets && assets->strings_loaded ? &assets->strings : nullptr;
    if (!fq_scene_init(&s->scene, package, strtab)) {
        set_error(s, ": scene allocation failed");
        return 0;
    }
    s->scene_present = 1;
    fq_scene_set_assets(&s->scene, assets);
    s->scene.live = 1;
    s->scene.hide_bottom_strip = 1;
    int root = fq_scene_find_name(&s->scene, GV_ROOT_NAME);
    // Folds the ambiguous result -2 into -1, so the exit and dim calls need just one test for a
    // usable root.
    s->root = root >= 0 ? root : -1;
    for (int i = 0; i < GV_ANCHORS; i++) sample_anchor(s, i);
    fq_scene_update(&s->scene, 0);
    s->drawable = 1;
    return 1;
}

uint32_t exit_script(const gv_screen* s) {
    const package_timing* row = gt_find(s->name);
    return row ? gt_exit_script_hash(row) : fq_hash_upper("FORWARD");
}

}  // namespace

// The search uses the stored copy of the name, which holds at most 47 characters.
int gv_screen_load(gv_screen* s, fq_assets* assets, const char* name) {
    clear_record(s, name);
    if (!assets) {
        set_error(s, ": no resources");
        return 0;
    }
    fq_package_entry* e = fq_assets_package(assets, s->name);
    if (!e) {
        set_error(s, ": package not found in the loaded resources");
        return 0;
    }
    char err[GV_PARSE_ERROR_LEN];
    err[0] = 0;
    if (!fq_vrn_parse(e->bytes, (size_t)e->len, &s->package, err, sizeof err)) {
        snprintf(s->error, sizeof s->error, "%s: package unreadable (%s)", s->name, err);
        return 0;
    }
    s->owns_package = 1;
    // The parsed package is released here and the ownership flag dropped, so that a later
    // gv_screen_free doesn't free it a second time.
    if (!screen_start(s, &s->package, assets)) {
        fq_vrn_free(&s->package);
        s->owns_package = 0;
        return 0;
    }
    return 1;
}

// The package stays the caller's: owns_package remains 0 and gv_screen_free leaves it alone, while
// source keeps pointing to it.
int gv_screen_attach(gv_screen* s, const fq_package* package, fq_assets* assets, const char* name) {
    clear_record(s, name);
    if (!package) {
        set_error(s, ": no resources");
        return 0;
    }
    return screen_start(s, package, assets);
}

// The scene goes first, then the package it was built from. Clearing the record resets both flags,
// so a second call finds nothing to free.
void gv_screen_free(gv_screen* s) {
    if (s->scene_present) fq_scene_free(&s->scene);
    if (s->owns_package) fq_vrn_free(&s->package);
    clear_record(s, nullptr);
}

int gv_screen_update(gv_screen* s, float dt_ms) {
    if (!s->scene_present) return 0;
    // A negative step doesn't turn this clock back. The list binding reads it to stop waiting for
    // an entry message that hasn't come.
    s->elapsed_ms += dt_ms > 0 ? dt_ms : 0;
    fq_scene_update(&s->scene, dt_ms);
    uint32_t m;
    // Drains the queue, since several messages may arrive in one step. Focus is reapplied on the
    // first entry message alone; a repeat finds ready already set.
    while (fq_scene_poll_app(&s->scene, &m)) {
        if (m == GV_MSG_ENTRY_DONE || m == GV_MSG_ENTRY_DONE_ALT) {
            if (!s->ready) fq_scene_refocus(&s->scene);
            s->ready = 1;
        } else if (m == GV_MSG_EXIT_DONE) {
            s->exit_done = 1;
        }
    }
    return s->scene.count;
}

// Works once per load, so repeated calls don't restart the animation. The latch is set even
// without a root object, in which case no script is started.
void gv_screen_exit(gv_screen* s) {
    if (!s->scene_present || s->exit_started) return;
    s->exit_started = 1;
    if (s->root >= 0) fq_scene_start_script(&s->scene, s->root, exit_script(s));
}

void gv_screen_dim(gv_screen* s, int on) {
    if (!s->scene_present || s->root < 0) return;
    fq_scene_start_script(&s->scene, s->root, on ? GV_SCRIPT_DIM : GV_SCRIPT_UNDIM);
}

// Opening starts the dim script and then the exit script on the root, unless the exit script is
// already the current one. It leaves exit_started alone, so gv_screen_exit can still run
// afterwards.
void gv_screen_dialog(gv_screen* s, int on) {
    if (!s->scene_present || s->root < 0) return;
    if (!on) {
        fq_scene_start_script(&s->scene, s->root, GV_SCRIPT_UNDIM);
        return;
    }
    uint32_t script = exit_script(s);
    if (fq_scene_script_id(&s->scene, s->root) == script) return;
    fq_scene_start_script(&s->scene, s->root, GV_SCRIPT_DIM);
    fq_scene_start_script(&s->scene, s->root, script);
}

// Tells whether the visible nodes have what they need: text a face, an image a texture or an
// override unless it is marked untextured. Hidden and fully transparent nodes are passed over, so
// their art can't hold the screen back.
int gv_screen_ready(const gv_screen* s) {
    if (!s->scene_present) return 0;
    for (int i = 0; i < s->scene.count; i++) {
        const fq_node* n = &s->scene.nodes[i];
        if (!n->visible || n->world_color[3] == 0) continue;
        uint32_t type = n->object->type;
        if (type == FQ_OBJ_TEXT && !n->face) return 0;
        if ((type == FQ_OBJ_IMAGE || type == FQ_OBJ_IMAGE2) && n->texture <= 0 && n->texture_override <= 0 &&
            !n->untextured)
            return 0;
    }
    return 1;
}

// The canvas status is zeroed for the call so that a failure can be pinned on this scene, then put
// back. On failure the count is rolled back too: a canvas at 40 that gained 12 entries returns to
// 40. drawable stays 0 from then on, so later calls return at once until the screen is loaded or
// attached anew.
int gv_screen_draw(gv_screen* s, const fq_ctx* ctx, fq_canvas* cv) {
    if (!s->scene_present || !s->drawable || !cv) return 0;
    int32_t status = cv->visual_status, count = cv->count;
    cv->visual_status = 0;
    fq_scene_draw(&s->scene, ctx, cv);
    if (cv->visual_status == 0) {
        cv->visual_status = status;
        return 1;
    }
    cv->count = count;
    s->drawable = 0;
    set_error(s, ": authored resources could not be drawn");
    cv->visual_status = status;
    return 0;
}

int gv_find(const gv_screen* s, const char* name) {
    if (!s->scene_present) return -1;
    return fq_scene_find_name(&s->scene, fq_hash_upper(name));
}

void gv_hide(gv_screen* s, int node, int hidden) {
    if (valid_node(s, node)) s->scene.nodes[node].hidden = hidden ? 1 : 0;
}

fq_node* gv_node(gv_screen* s, int node) { return valid_node(s, node) ? &s->scene.nodes[node] : nullptr; }

void gv_show(gv_screen* s, int node, bool on) { gv_hide(s, node, on ? 0 : 1); }

void gv_place(gv_screen* s, int node, float x, float y) {
    if (valid_node(s, node)) fq_scene_app_set_world_pos(&s->scene, node, x, y);
}

void gv_size(gv_screen* s, int node, float w, float h) {
    if (valid_node(s, node)) fq_scene_app_set_size(&s->scene, node, w, h);
}

void gv_script(gv_screen* s, int node, uint32_t script) {
    if (valid_node(s, node)) fq_scene_start_script(&s->scene, node, script);
}

void gv_set_text(gv_screen* s, int node, const char* text) {
    if (valid_node(s, node)) s->scene.nodes[node].text_override = text;
}

// Gives the library index plus 1, which leaves 0 to mean no texture: index 0 comes back as 1. An
// entry whose pixels can't be had counts as missing.
int gv_texture(fq_assets* assets, uint32_t hash) {
    if (!assets) return 0;
    int i = fq_texlib_find(&assets->textures, hash);
    if (i < 0 || !fq_texlib_pixels(&assets->textures, i)) return 0;
    return i + 1;
}

const char* gv_text_only(const fq_assets* assets, uint32_t key) {
    if (!assets || !assets->strings_loaded) return nullptr;
    return fq_strtab_get(&assets->strings, key);
}

// The fallback is handed back as the same pointer, so when the result goes to gv_set_text it must
// live as long as the node shows it.
const char* gv_text(const fq_assets* assets, uint32_t key, const char* fallback) {
    const char* t = gv_text_only(assets, key);
    return t ? t : fallback;
}

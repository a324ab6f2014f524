// The confirmation dialog packages bound to a dialog model: message and
// button texts, the focused button, and the exit once the model closes.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "menu/gui_dialog.h"
#include "menu/gui_view.h"
#include "ui/fqui_util.h"

namespace {

// Keeps the name and the reason; nothing else stays allocated.
void dialog_fail(gv_dialog_screen* d) {
    // Both texts are copied to the stack first, because freeing and zeroing the screen would wipe
    // them before they could be put back.
    char name[GV_NAME_LEN], error[GV_ERROR_LEN];
    memcpy(name, d->screen.name, sizeof name);
    memcpy(error, d->screen.error, sizeof error);
    gv_screen_free(&d->screen);
    memset(d, 0, sizeof *d);
    d->screen.root = -1;
    memcpy(d->screen.name, name, sizeof name);
    memcpy(d->screen.error, error, sizeof error);
}

// Nodes are marked unbound with -1, as 0 is a valid node index.
void clear_nodes(gv_dialog_screen* d) {
    d->message = d->label1 = d->label2 = d->label3 = d->button1 = d->button2 = d->button3 = -1;
}

// Any focus other than 1 falls to the first button.
int focus_node(const gv_dialog_screen* d, int focus) { return focus == 1 ? d->button2 : d->button1; }

// Stores the pointer without copying, so the text must live as long as the scene may draw it. A
// negative or too large index is ignored.
void set_text(gv_dialog_screen* d, int node, const char* text) {
    if (node >= 0 && node < d->screen.scene.count) d->screen.scene.nodes[node].text_override = text;
}

int dialog_bind(gv_dialog_screen* d, const gd_dialog* model) {
    gv_screen* s = &d->screen;
    fq_scene* scene = &s->scene;
    d->message = gv_find(s, "message_blurb");
    d->button1 = gv_find(s, "button1");
    d->button2 = gv_find(s, "Button2");
    d->button3 = gv_find(s, "button3");
    d->label1 = fq_scene_find_name(scene, GV_LABEL_1);
    d->label2 = fq_scene_find_name(scene, GV_LABEL_2);
    d->label3 = fq_scene_find_name(scene, GV_LABEL_3);
    int all[] = {d->message, d->button1, d->button2, d->button3, d->label1, d->label2, d->label3};
    bool bad = false;
    for (int n : all) bad |= n == -2;
    // The third button and label may be missing, so they are left out of this test, but an
    // ambiguous match on either still fails the bind above.
    for (int n : {d->message, d->button1, d->button2, d->label1, d->label2}) bad |= n < 0;
    if (bad) {
        snprintf(s->error, sizeof s->error, "%s: authored dialog binding unavailable (message, buttons or labels missing)",
                 s->name);
        return 0;
    }
    const dialog_spec* spec = &model->spec;
    // The text key is tried together with the literal text from the spec, with null replaced by an
    // empty string.
    set_text(d, d->message, gv_text(s->assets, spec->message_key, spec->message ? spec->message : ""));
    set_text(d, d->label1, gv_text(s->assets, spec->button1_key, spec->button1_text ? spec->button1_text : ""));
    set_text(d, d->label2, gv_text(s->assets, spec->button2_key, spec->button2_text ? spec->button2_text : ""));
    gv_hide(s, d->button3, 1);
    gv_hide(s, d->label3, 1);
    fq_scene_set_focus(scene, focus_node(d, model->focus));
    // Remembering the focus set here lets gv_dialog_sync act only on later changes.
    d->applied_focus = model->focus;
    fq_scene_relayout(scene);
    d->bound_marker = 1;
    d->dialog_bound = 1;
    return 1;
}

int bind_or_fail(gv_dialog_screen* d, const gd_dialog* model) {
    if (dialog_bind(d, model)) return 1;
    dialog_fail(d);
    return 0;
}

}  // namespace

int gv_dialog_open(gv_dialog_screen* d, fq_assets* assets, const gd_dialog* model) {
    // The struct is wiped without being freed, so a dialog that is already open must go through
    // gv_dialog_close first.
    memset(d, 0, sizeof *d);
    clear_nodes(d);
    d->screen.root = -1;
    // A null model returns 0 without an error text, unlike a failed load or bind.
    if (!model) return 0;
    if (!gv_screen_load(&d->screen, assets, model->spec.package)) {
        dialog_fail(d);
        return 0;
    }
    return bind_or_fail(d, model);
}

// Works like gv_dialog_open, but on a package the caller supplies instead of one loaded by name.
int gv_dialog_attach(gv_dialog_screen* d, const fq_package* package, fq_assets* assets, const gd_dialog* model) {
    memset(d, 0, sizeof *d);
    clear_nodes(d);
    d->screen.root = -1;
    if (!model) return 0;
    if (!gv_screen_attach(&d->screen, package, assets, model->spec.package)) {
        dialog_fail(d);
        return 0;
    }
    return bind_or_fail(d, model);
}

void gv_dialog_sync(gv_dialog_screen* d, const gd_dialog* model, float dt_ms) {
    if (!d->dialog_bound || !model) return;
    gv_screen_update(&d->screen, dt_ms);
    if (model->focus != d->applied_focus) {
        fq_scene_set_focus(&d->screen.scene, focus_node(d, model->focus));
        d->applied_focus = model->focus;
    }
    // The latch starts the exit once, even if the model reports closing over many frames.
    if (model->closing && !d->exit_started) {
        d->exit_started = 1;
        gv_screen_exit(&d->screen);
    }
    fq_scene_relayout(&d->screen.scene);
}

// Leaves dialog_bound at 0, so a later sync returns at once.
void gv_dialog_close(gv_dialog_screen* d) {
    gv_screen_free(&d->screen);
    memset(d, 0, sizeof *d);
    clear_nodes(d);
    d->screen.root = -1;
}

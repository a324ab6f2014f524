/*
 * Connects loaded menu scenes to the carousel and options list models. A bind call looks up the
 * authored objects by name, hides the templates and sets bound once the required parts are found;
 * otherwise it leaves the reason in the screen's error. After that the apply and sync calls copy
 * model state into the nodes and finish with a relayout. One-shot effects such as arrow blinks
 * come from comparing a model counter with the copy in the binding. Bindings keep node indices and
 * a screen pointer, so a reloaded screen has to be bound again.
 */
#include "menu/gui_view_bind.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "menu/gui_view.h"
#include "menu/options_menu.h"
#include "ui/fqui_scene.h"
#include "ui/fqui_util.h"

namespace {

// Hidden through hide_all rather than gv_find, which gives no usable node when several share a
// name.
const char* const k_hidden_names[] = {"ColorCal_Logo", "ColorCal_Blurb", "Colour_Calibration_Backing",
                                      "CAR_STATS",     "JOY_EVENT_BUTTON1", "PLAYER"};

// The order must match the GV_ROW_ indices, since find_list stores the node for format k in
// nodes[k]. The number filled in counts from 1.
const char* const k_row_formats[GV_ROW_OBJECTS] = {
    "OPTION_NAME_%d", "OPTION_DATA_%d", "LEFT_ARROW_%d",    "RIGHT_ARROW_%d", "OPTION_BACKING_%d", "SLIDER_BASE_%d",
    "SLIDER_KNOB_%d", "SLIDER_HANDLE_%d", "SLIDER_VALUE_%d", "SLIDER_BEG_%d", "SLIDER_END_%d",
};

constexpr float k_arrow_size = 24.0f;
constexpr float k_knob_size = 16.0f;
constexpr float k_handle_height = 5.75f;
constexpr float k_backing_height = 282.0f;

void error(gv_screen* s, const char* kind, const char* what) {
    snprintf(s->error, sizeof s->error, "%s: authored %s binding unavailable (%s)", s->name, kind, what);
}

// Every node with the name, however many there are.
void hide_all(gv_screen* s, uint32_t name_hash) {
    for (int i = 0; i < s->scene.count; i++)
        if (s->scene.nodes[i].object->name_hash == name_hash) s->scene.nodes[i].hidden = 1;
}

// Reads the size from the package object, not from the node, so a size written by an earlier sync
// doesn't feed into the next one.
void authored_size(gv_screen* s, int node, float* w, float* h, float dw, float dh) {
    fq_node* n = gv_node(s, node);
    *w = n ? n->object->size[0] : dw;
    *h = n ? n->object->size[1] : dh;
}

// --- carousels ---------------------------------------------------------------------

const char* find_carousel(carousel_binding* b) {
    // The function returns null on success, else the words that error() puts in its brackets.
    gv_screen* s = b->screen;
    b->master = gv_find(s, "OPTION_MASTER");
    b->title = gv_find(s, "ICON_TITLE");
    b->header = fq_scene_find_name(&s->scene, GV_HEADER_TEXT);
    b->back = gv_find(s, "Back_button");
    b->select = gv_find(s, "Select_button");
    b->backing = gv_find(s, "ScrollBar_Backing");
    b->handle = gv_find(s, "ScrollBar_Handle");
    b->arrow_left = gv_find(s, "ScrollBar_Arrow_1");
    b->arrow_right = gv_find(s, "ScrollBar_Arrow_2");
    bool ambiguous = false;
    // Slots must be numbered without a gap, as the first missing name ends the search: with
    // OPTION_1 to OPTION_3 and OPTION_5, slot_count is 3. The test for -2 comes first, or an
    // ambiguous name would pass for the end of the row.
    for (int i = 0; i < GV_SLOTS; i++) {
        char name[16];
        snprintf(name, sizeof name, "OPTION_%d", i + 1);
        int node = gv_find(s, name);
        if (node == -2) return "an ambiguous object name";
        if (node < 0) break;
        b->slots[b->slot_count++] = node;
    }
    // The header and the two button texts may be absent, but an ambiguous name fails the bind even
    // for them.
    for (int node : {b->master, b->title, b->header, b->back, b->select, b->backing, b->handle, b->arrow_left,
                     b->arrow_right})
        ambiguous |= node == -2;
    if (ambiguous) return "an ambiguous object name";
    if (b->master < 0) return "OPTION_MASTER";
    if (b->title < 0) return "ICON_TITLE";
    if (b->backing < 0) return "ScrollBar_Backing";
    if (b->handle < 0) return "ScrollBar_Handle";
    if (b->arrow_left < 0) return "ScrollBar_Arrow_1";
    if (b->arrow_right < 0) return "ScrollBar_Arrow_2";
    if (b->slot_count == 0) return "OPTION_1";
    if (!s->anchors[GV_ANCHOR_OPTION].found) return "OPTION_MASTER anchor";
    return nullptr;
}

// Fills as many slots as the carousel, the scene and the item array all have: 8 entries, 10 slots
// and 6 items give 6, and the last 4 slots are hidden. Slots are matched to items by index.
void apply_slots(carousel_binding* b, const gc_carousel* c, const carousel_item* items, int count) {
    gv_screen* s = b->screen;
    int n = c->count < b->slot_count ? c->count : b->slot_count;
    if (items && count < n) n = count;
    if (n < 0) n = 0;
    for (int i = 0; i < n; i++) {
        int node = b->slots[i];
        gc_slot_box box = gc_slot(c, i);
        int texture = items ? items[i].texture : 0;
        if (fq_node* nd = gv_node(s, node)) {
            nd->texture_override = texture;
            // An item without a texture hides its slot. With no item array the texture is 0
            // throughout, so the slots are hidden as well.
            nd->hidden = (!box.visible || texture <= 0) ? 1 : 0;
        }
        gv_size(s, node, box.width, box.height);
        gv_place(s, node, box.x, box.y);
        int alpha = gc_alpha(c, i);
        // Colour is written just when the alpha differs from the last one written. The bind sets
        // the stored values to -1, so the first apply writes them.
        if (alpha != b->alpha[i]) {
            const float colour[4] = {255, 255, 255, (float)alpha};
            fq_scene_app_write(&s->scene, node, FQ_PROP_COLOR, 4, colour);
            b->alpha[i] = alpha;
        }
    }
    // A slot without an entry has nothing to show.
    for (int i = n; i < b->slot_count; i++) gv_show(s, b->slots[i], false);
}

// --- lists ---------------------------------------------------------------------------

const char* find_list(list_binding* b, int* title, int* data) {
    // The two master nodes go back through the pointers because they matter only during the bind,
    // for measuring and hiding.
    gv_screen* s = b->screen;
    *title = gv_find(s, "TITLE_MASTER");
    *data = gv_find(s, "DATA_MASTER");
    b->header = fq_scene_find_name(&s->scene, GV_HEADER_TEXT);
    b->header2 = gv_find(s, "Header_text2");
    b->backing = gv_find(s, "ScrollBar_Backing");
    b->handle = gv_find(s, "ScrollBar_Handle");
    b->scroll1 = gv_find(s, "ScrollBar_Arrow_1");
    b->scroll2 = gv_find(s, "ScrollBar_Arrow_2");
    b->end1 = gv_find(s, "ScrollBar_Backing_End_1");
    b->end2 = gv_find(s, "ScrollBar_Backing_End_2");
    bool ambiguous = false;
    // Unlike the carousel slots, rows may have gaps, so the loop runs over the full range.
    for (int n = 1; n <= GV_LIST_ROWS; n++) {
        list_row_nodes* r = &b->rows[n - 1];
        for (int k = 0; k < GV_ROW_OBJECTS; k++) {
            char name[40];
            snprintf(name, sizeof name, k_row_formats[k], n);
            r->nodes[k] = gv_find(s, name);
            ambiguous |= r->nodes[k] == -2;
        }
        // last_row ends up as the highest number with a name, slider base or backing: rows 1 to 7
        // and 9 give 9. It bounds the pass in sync_rows that parks unused rows.
        if (r->nodes[GV_ROW_NAME] >= 0 || r->nodes[GV_ROW_SLIDER_BASE] >= 0 || r->nodes[GV_ROW_BACKING] >= 0)
            b->last_row = n;
    }
    for (int node : {*title, *data, b->header, b->header2, b->backing, b->handle, b->scroll1, b->scroll2, b->end1,
                     b->end2})
        ambiguous |= node == -2;
    if (ambiguous) return "an ambiguous object name";
    if (*title < 0) return "TITLE_MASTER";
    if (*data < 0) return "DATA_MASTER";
    // Just the first row's name is required; other missing row objects stay at -1 and the node
    // helpers skip them.
    if (b->rows[0].nodes[GV_ROW_NAME] < 0) return "OPTION_NAME_1";
    return nullptr;
}

// Masks out one bit, so types 1 and 5 both pass.
bool is_image(const gv_screen* s, int node) { return (s->scene.nodes[node].object->type & ~4u) == 1; }

// Positions come from the sampled anchors, sizes from the two masters, with the title's height
// serving as the row pitch. A title centred at (-100, -80) and sized 200 by 30 gives label_x -200
// and label_y -95, so row 2 starts at -35.
void measure_layout(list_binding* b, int title, int data, const options_menu* m) {
    gv_screen* s = b->screen;
    gl_anchors d = om_anchors(b->host_kind, b->options_screen);
    float lw = d.label_width, pitch = d.pitch, dw = d.data_width, dh = d.data_height;
    const screen_anchor& ta = s->anchors[GV_ANCHOR_TITLE];
    const screen_anchor& da = s->anchors[GV_ANCHOR_DATA];
    float mlw = is_image(s, title) ? ta.width : 0, mpitch = is_image(s, title) ? ta.height : 0;
    float mdw = is_image(s, data) ? da.width : 0, mdh = is_image(s, data) ? da.height : 0;
    // All four sizes are taken from the scene or none are; mixing them with the defaults could
    // pair a label width with the pitch of another layout.
    if (mlw > 0 && mpitch > 0 && mdw > 0 && mdh > 0) lw = mlw, pitch = mpitch, dw = mdw, dh = mdh;
    b->anchors = gl_anchors_from_centres(ta.x, ta.y, lw, pitch, da.x, da.y, dw, dh);
}

// Hides the row's objects and moves them off the canvas at their current x. The move is made once;
// sync_row clears the flag when the row is shown again.
void park(gv_screen* s, list_row_nodes* r) {
    for (int node : r->nodes) {
        if (node < 0) continue;
        gv_show(s, node, false);
        if (!r->parked)
            if (fq_node* n = gv_node(s, node)) gv_place(s, node, n->tx, GV_PARK);
    }
    r->parked = 1;
}

void row_scripts(gv_screen* s, const list_row_nodes* r, uint32_t script) {
    for (int node : r->nodes) gv_script(s, node, script);
}

// Rows are tied to objects by option id, not by place in the list: id 1 uses the OPTION_NAME_1 set
// wherever it stands. Ids outside 1 to GV_LIST_ROWS have no objects and give null, which callers
// must test.
list_row_nodes* row_set(list_binding* b, const options_menu* m, int row) {
    const option_row* r = om_row(m, row);
    return r && r->id >= 1 && r->id <= GV_LIST_ROWS ? &b->rows[r->id - 1] : nullptr;
}

// A header line without model text is skipped and keeps what it shows.
void sync_headers(list_binding* b) {
    for (int line = 0; line < 2; line++) {
        uint32_t key = 0;
        const char* text = om_header(b->host_kind, b->options_screen, line, &key);
        if (!text) continue;
        gv_set_text(b->screen, line == 0 ? b->header : b->header2, gv_text(b->screen->assets, key, text));
    }
}

// Works in two stages. Scene focus follows the model at once, while the highlight scripts wait
// until the entry is over. Until then b->focus is left as it was, so the change is still pending
// at the first ready call; the bind starts it at -1 so that the first row gets its highlight too.
void sync_focus(list_binding* b, const options_menu* m, bool ready) {
    gv_screen* s = b->screen;
    int focus = om_focus(m);
    list_row_nodes* now = row_set(b, m, focus);
    if (now) {
        int name = now->nodes[GV_ROW_NAME];
        if (name >= 0 && s->scene.focus != name) fq_scene_set_focus(&s->scene, name);
    }
    if (!ready || focus == b->focus) return;
    if (list_row_nodes* old = row_set(b, m, b->focus)) {
        row_scripts(s, old, GV_SCRIPT_UNHIGHLIGHT);
        // Keeps the old row's backing and arrows on show while its script plays. sync_row counts
        // this down in the same sync: at 16 ms a step the tenth step takes it below 0 and they
        // vanish.
        old->unhighlight_ms = GV_UNHIGHLIGHT_MS;
    }
    if (now) {
        row_scripts(s, now, GV_SCRIPT_HIGHLIGHT);
        now->unhighlight_ms = 0;
    }
    b->focus = focus;
}

// The layout gives top left corners but nodes are placed by their centre, hence the half sizes.
// With data_x 50 and a width of 24 the left arrow starts at 26 and is placed at 38.
void place_arrow(list_binding* b, int node, bool left, int slot) {
    gv_screen* s = b->screen;
    float w, h;
    authored_size(s, node, &w, &h, k_arrow_size, k_arrow_size);
    if (!(w > 0) || !(h > 0)) w = h = k_arrow_size;
    gl_point tl = left ? gl_left_arrow_tl(&b->anchors, slot, w) : gl_right_arrow_tl(&b->anchors, slot);
    if (fq_node* n = gv_node(s, node)) n->texture_override = b->arrow_texture;
    gv_size(s, node, w, h);
    gv_place(s, node, tl.x + w / 2, tl.y + h / 2);
}

// The handle is the filled part, stretched from its authored width to the fill width. Its centre
// moves by half that width, which keeps the left edge fixed: a base 292 wide at fill 0.5 gives a
// handle 100 wide, centred 50 right of fill_x, with the knob at its right end.
void sync_slider(list_binding* b, const options_menu* m, list_row_nodes* r, int row, int slot) {
    gv_screen* s = b->screen;
    const int* n = r->nodes;
    float bw, bh, kw, kh, hw, hh;
    authored_size(s, n[GV_ROW_SLIDER_BASE], &bw, &bh, 0, 0);
    authored_size(s, n[GV_ROW_SLIDER_KNOB], &kw, &kh, k_knob_size, k_knob_size);
    authored_size(s, n[GV_ROW_SLIDER_HANDLE], &hw, &hh, 0, k_handle_height);
    gl_point tl = gl_slider_base_tl(&b->anchors, slot, bw);
    gl_slider_geom g;
    gl_slider(&g, tl.x, tl.y, bw, bh, kh, om_row_fill(m, row));
    gv_size(s, n[GV_ROW_SLIDER_BASE], bw, bh);
    gv_place(s, n[GV_ROW_SLIDER_BASE], tl.x + bw / 2, tl.y + bh / 2);
    gv_size(s, n[GV_ROW_SLIDER_KNOB], kw, kh);
    gv_place(s, n[GV_ROW_SLIDER_KNOB], g.knob_x, g.knob_y);
    gv_size(s, n[GV_ROW_SLIDER_HANDLE], g.fill_width, hh);
    gv_place(s, n[GV_ROW_SLIDER_HANDLE], g.fill_x + g.fill_width / 2, g.fill_y + hh / 2);
    // The text lives in the row record because the node keeps the pointer; a local buffer would be
    // gone by the time it is drawn.
    snprintf(r->slider_text, sizeof r->slider_text, "%d", om_row_value(m, row));
    gv_set_text(s, n[GV_ROW_SLIDER_VALUE], r->slider_text);
}

// The row's id must lie within 1 to GV_LIST_ROWS, since it indexes the array unchecked; sync_rows
// tests this through row_set first.
void sync_row(list_binding* b, const options_menu* m, int row, float dt_ms) {
    gv_screen* s = b->screen;
    const option_row* o = om_row(m, row);
    list_row_nodes* r = &b->rows[o->id - 1];
    const int* n = r->nodes;
    int slot = row - om_top(m);
    bool focused = row == om_focus(m);
    // Cleared so that park moves the objects away again once the row leaves the view.
    r->parked = 0;
    if (!focused && r->unhighlight_ms > 0) r->unhighlight_ms -= dt_ms;

    gv_show(s, n[GV_ROW_NAME], true);
    // A caption key of 0 means the caption is used as it stands, without a table look-up.
    gv_set_text(s, n[GV_ROW_NAME], o->caption_key ? gv_text(s->assets, o->caption_key, o->caption) : o->caption);
    if (fq_node* nd = gv_node(s, n[GV_ROW_NAME])) {
        // The x given to a text node depends on its justify bits: bit 0 asks for the label box's
        // centre, bit 1 for its right edge, neither for its left. Bit 0 wins if both are set.
        uint32_t j = nd->object->justify;
        float x = (j & 1) ? gl_label_centre_x(&b->anchors)
                          : b->anchors.label_x + ((j & 2) ? b->anchors.label_width : 0);
        gv_place(s, n[GV_ROW_NAME], x, gl_row_top(&b->anchors, slot));
    }

    bool sw = o->type == OM_SWITCH, range = o->type == OM_RANGE;
    gv_show(s, n[GV_ROW_DATA], sw);
    if (sw) {
        uint32_t key = 0;
        const char* text = om_row_value_text(m, row, &key);
        gv_set_text(s, n[GV_ROW_DATA], key ? gv_text(s->assets, key, text) : text);
        gv_place(s, n[GV_ROW_DATA], gl_data_cx(&b->anchors), gl_data_top(&b->anchors, slot));
    }

    // A row that has just lost focus still counts as highlighted until its countdown ends, so it
    // can share the screen with the new one for a moment.
    bool highlighted = focused || r->unhighlight_ms > 0;
    bool arrows = highlighted && (sw || range);
    gv_show(s, n[GV_ROW_LEFT], arrows);
    gv_show(s, n[GV_ROW_RIGHT], arrows);
    if (arrows) {
        place_arrow(b, n[GV_ROW_LEFT], true, slot);
        place_arrow(b, n[GV_ROW_RIGHT], false, slot);
    }
    gv_show(s, n[GV_ROW_BACKING], highlighted);
    if (highlighted) {
        gl_point p = gl_backing_pos(&b->anchors, slot);
        gv_place(s, n[GV_ROW_BACKING], p.x, p.y);
    }
    for (int k : {GV_ROW_SLIDER_BASE, GV_ROW_SLIDER_KNOB, GV_ROW_SLIDER_HANDLE, GV_ROW_SLIDER_VALUE})
        gv_show(s, n[k], range);
    if (range) sync_slider(b, m, r, row, slot);
    gv_show(s, n[GV_ROW_SLIDER_BEG], false);
    gv_show(s, n[GV_ROW_SLIDER_END], false);
}

// Parks the object sets that no model row claims, then syncs or parks the claimed ones. Claims are
// gathered first, so a set in use isn't parked and shown again in one pass. Ids must be unique, or
// two rows would write to the same objects.
void sync_rows(list_binding* b, const options_menu* m, float dt_ms) {
    bool used[GV_LIST_ROWS] = {};
    int count = om_row_count(m);
    for (int i = 0; i < count; i++)
        if (list_row_nodes* r = row_set(b, m, i)) used[r - b->rows] = true;
    for (int n = 1; n <= b->last_row; n++)
        if (!used[n - 1]) park(b->screen, &b->rows[n - 1]);
    for (int i = 0; i < count; i++) {
        list_row_nodes* r = row_set(b, m, i);
        if (!r) continue;
        const option_row* o = om_row(m, i);
        // A separator has nothing to draw, so its objects are parked though its line still takes
        // up a slot.
        if (om_row_visible(m, i) && o->type != OM_SEPARATOR) sync_row(b, m, i, dt_ms);
        else park(b->screen, r);
    }
}

// Reacts to a changed counter, not to its size, so several steps between two syncs give one blink.
void sync_counters(list_binding* b, const options_menu* m) {
    gv_screen* s = b->screen;
    if (m->step_count != b->step_count) {
        b->step_count = m->step_count;
        if (list_row_nodes* r = row_set(b, m, om_focus(m)))
            gv_script(s, r->nodes[m->last_step_dir < 0 ? GV_ROW_LEFT : GV_ROW_RIGHT], GV_SCRIPT_BLINK);
    }
    if (m->dialog_count != b->dialog_count) {
        b->dialog_count = m->dialog_count;
        // Dims by the dialog's present state, so one that opened and closed between two syncs ends
        // undimmed.
        gv_screen_dim(s, om_dialog_is_open(m));
    }
    if (m->exit_count != b->exit_count) {
        b->exit_count = m->exit_count;
        gv_screen_exit(s);
    }
}

void sync_scrollbar(list_binding* b, const options_menu* m) {
    gv_screen* s = b->screen;
    bool bar = om_scrollbar_visible(m) != 0;
    for (int node : {b->backing, b->handle, b->end1, b->end2}) gv_show(s, node, bar);
    // The display screen under host kind 1 shows its bar without arrows.
    bool arrows = bar && !(b->options_screen == OM_DISPLAY && b->host_kind == 1);
    gv_show(s, b->scroll1, arrows);
    gv_show(s, b->scroll2, arrows);
    fq_node* back = gv_node(s, b->backing);
    fq_node* handle = gv_node(s, b->handle);
    if (!bar || !back || !handle) return;
    float h = back->props[FQ_PROP_SIZE + 1];
    // The tab follows the focused row, not the first visible one. The added 1 is there because
    // gl_scroll_tab_y counts positions from 1.
    float y = gl_scroll_tab_y(back->ty, h > 0 ? h : k_backing_height, om_focus(m) + 1, om_row_count(m));
    gv_place(s, b->handle, handle->tx, y);
}

}  // namespace

// Node fields start at -1 before any early return, because the zeros left by memset would name
// node 0. c may be null; if given, its master position is set to the scene's authored one.
int gv_carousel_bind(carousel_binding* b, gv_screen* s, gc_carousel* c) {
    memset(b, 0, sizeof *b);
    b->screen = s;
    for (int& n : b->slots) n = -1;
    b->master = b->title = b->header = b->back = b->select = b->backing = b->handle = b->arrow_left =
        b->arrow_right = -1;
    if (!s || !s->scene_present) return 0;
    if (const char* problem = find_carousel(b)) {
        error(s, "carousel", problem);
        return 0;
    }
    const screen_anchor& a = s->anchors[GV_ANCHOR_OPTION];
    if (c) gc_set_master(c, a.x, a.y);
    gv_show(s, b->master, false);
    gv_set_text(s, b->back, gv_text(s->assets, GV_BACK_KEY, "Back"));
    gv_set_text(s, b->select, gv_text(s->assets, GV_SELECT_KEY, "Select"));
    for (int& alpha : b->alpha) alpha = -1;
    // Steps are counted from 0, so a first apply with another step value already triggers the
    // arrow scripts.
    b->step = 0;
    b->bound = 1;
    return 1;
}

// Does nothing until the bind has succeeded. A null title leaves the header as it is, while a
// selection without a caption blanks the item title.
void gv_carousel_apply(carousel_binding* b, const gc_carousel* c, const carousel_item* items, int count,
                       const char* title, int step, int direction) {
    if (!b->bound || !c || !b->screen || !b->screen->scene_present) return;
    gv_screen* s = b->screen;
    apply_slots(b, c, items, count);
    int sel = c->selected;
    gv_set_text(s, b->title, items && sel >= 0 && sel < count && items[sel].caption ? items[sel].caption : "");
    if (title) gv_set_text(s, b->header, title);

    bool tab = gc_tab_visible(c) != 0;
    bool left = gc_left_arrow_visible(c) != 0, right = gc_right_arrow_visible(c) != 0;
    gv_show(s, b->backing, tab);
    gv_show(s, b->handle, tab);
    gv_show(s, b->arrow_left, left);
    gv_show(s, b->arrow_right, right);
    if (tab)
        if (fq_node* h = gv_node(s, b->handle)) gv_place(s, b->handle, gc_tab_x(c), h->ty);

    if (sel >= 0 && sel < b->slot_count && s->scene.focus != b->slots[sel]) fq_scene_set_focus(&s->scene, b->slots[sel]);

    // A zero direction counts as a move to the left. The arrow on the side of the move blinks if
    // it is visible, and the other is put back to its static script.
    if (step != b->step) {
        b->step = step;
        if (direction <= 0) {
            if (left) gv_script(s, b->arrow_left, GV_SCRIPT_BLINK);
            gv_script(s, b->arrow_right, GV_SCRIPT_STATIC);
        } else {
            if (right) gv_script(s, b->arrow_right, GV_SCRIPT_BLINK);
            gv_script(s, b->arrow_left, GV_SCRIPT_STATIC);
        }
    }
    // Comes last so that it takes in the changes made above.
    fq_scene_relayout(&s->scene);
}

int gv_list_bind(list_binding* b, gv_screen* s, const options_menu* m) {
    memset(b, 0, sizeof *b);
    b->screen = s;
    b->focus = -1;
    // Copies the counters as they stand, so steps, dialogs and exits from before the bind aren't
    // played back on the new screen.
    if (m) {
        b->host_kind = m->config.host_kind;
        b->options_screen = om_screen(m);
        b->step_count = m->step_count;
        b->exit_count = m->exit_count;
        b->dialog_count = m->dialog_count;
    }
    if (!s || !s->scene_present) return 0;
    int title, data;
    if (const char* problem = find_list(b, &title, &data)) {
        error(s, "list", problem);
        return 0;
    }
    // Both masters have served their purpose once measured, so they are hidden next.
    measure_layout(b, title, data, m);
    gv_show(s, title, false);
    gv_show(s, data, false);
    for (const char* name : k_hidden_names) hide_all(s, fq_hash_upper(name));
    for (int i = 0; i < s->scene.count; i++) {
        const fq_object* o = s->scene.nodes[i].object;
        if (o->type == FQ_OBJ_TEXT && o->has_string_key && o->string_key == GV_HIDDEN_STRING_KEY)
            s->scene.nodes[i].hidden = 1;
    }
    // The texture by its name's key, else by the key the packages are known
    // to use for it (the two differ).
    b->arrow_texture = gv_texture(s->assets, fq_hash_upper(GV_ROW_ARROW_NAME));
    if (!b->arrow_texture) b->arrow_texture = gv_texture(s->assets, GV_ROW_ARROW_TEXTURE);
    // The arrow texture is required: without it bound stays 0 and gv_list_sync does nothing,
    // although the templates are already hidden.
    if (!b->arrow_texture) {
        snprintf(s->error, sizeof s->error, "%s: row arrow texture 0x%08X unavailable", s->name, GV_ROW_ARROW_TEXTURE);
        return 0;
    }
    b->bound = 1;
    return 1;
}

// The order matters. Focus comes before rows, which read the countdown it sets, and rows come
// before counters, so that a blink starts on an arrow already shown and placed.
void gv_list_sync(list_binding* b, const options_menu* m, float dt_ms) {
    if (!b->bound || !m || !om_is_open(m) || !b->screen || !b->screen->scene_present) return;
    gv_screen* s = b->screen;
    sync_headers(b);
    // The time limit stands in for the entry message, so a package that doesn't send one still
    // gets its highlight after 600 ms.
    bool ready = s->ready || s->elapsed_ms >= GV_READY_MS;
    sync_focus(b, m, ready);
    sync_rows(b, m, dt_ms);
    sync_counters(b, m);
    sync_scrollbar(b, m);
    fq_scene_relayout(&s->scene);
}

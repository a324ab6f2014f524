/*
 * Copies the state of the controls model into the nodes of its screen package, once per frame.
 * Binding looks the nodes up by name and turns three measured anchors into table edges, row pitch
 * and cell widths, which the later placement relies on. Each sync then writes texts, positions and
 * visibility from the model, and starts scripts where a remembered focus or counter differs from
 * the model's. A sync does nothing until a bind has returned 1, and it ends with a relayout so
 * that all writes of the frame take effect together.
 */
#include "menu/gui_view_controls.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "menu/gui_layout.h"
#include "menu/gui_view.h"
#include "settings/controls_menu.h"
#include "ui/fqui_ffont.h"
#include "ui/fqui_util.h"

namespace {

// -1 can't serve here because the model uses it for the device selector. Being negative, this
// value also fails the row range test, so no old row is unhighlighted after a rebuild.
const int k_forgotten = INT_MIN;  // differs from every focus

uint32_t pulse_script() {
    static const uint32_t id = fq_hash_upper("Pulse");
    return id;
}

fq_node* node_of(gv_screen* s, int node) { return gv_node(s, node); }
void show(gv_screen* s, int node, bool on) { gv_show(s, node, on); }
void script(gv_screen* s, int node, uint32_t id) { gv_script(s, node, id); }
void set_text(gv_screen* s, int node, const char* text) { gv_set_text(s, node, text); }
void place(gv_screen* s, int node, float x, float y) { gv_place(s, node, x, y); }

// Text with justify bit 4 set is moved down by half a line, scaled by the size property and by the
// vertical scale of the node's matrix. A line height of 20 at size 1 and scale 1 turns y 100 into
// 110. Nodes without that bit or without a font face keep y as given.
float text_y(gv_screen* s, int node, float y) {
    fq_node* n = node_of(s, node);
    if (!n || !(n->object->justify & 4) || !n->face) return y;
    float vscale = std::sqrt(n->c * n->c + n->d * n->d);
    return y + (float)n->face->line_height / 2 * n->props[FQ_PROP_SIZE] * vscale;
}

int cell_node(const controls_row_nodes* r, int column) { return column == 1 ? r->cell2 : r->cell1; }

// A row's highlight covers one cell, the name and the backing. Unhighlighting must therefore pass
// the column that was highlighted, or the wrong cell gets the script.
void row_script(gv_screen* s, const controls_row_nodes* r, int column, uint32_t id) {
    script(s, cell_node(r, column), id);
    script(s, r->name, id);
    script(s, r->backing, id);
}

// Hides the row on every call but moves it away just once, keeping each node's x. sync_rows clears
// the parked flag when the row comes back into view.
void park(gv_screen* s, controls_row_nodes* r) {
    for (int node : {r->name, r->cell1, r->cell2, r->backing}) {
        show(s, node, false);
        if (!r->parked)
            if (fq_node* n = node_of(s, node)) place(s, node, n->tx, GV_PARK);
    }
    r->parked = 1;
}

// The first problem of a binding in the order the error text names them.
const char* find_objects(controls_binding* b, int* title, int* data, int* data2) {
    gv_screen* s = b->screen;
    *title = gv_find(s, "TITLE_MASTER");
    *data = gv_find(s, "DATA_MASTER");
    *data2 = gv_find(s, "DATA_MASTER2");
    fq_scene* sc = &s->scene;
    b->header = fq_scene_find_name(sc, GV_HEADER_TEXT);
    b->selector = fq_scene_find_name(sc, GV_CTL_SELECTOR);
    b->arrow1 = fq_scene_find_name(sc, GV_CTL_ARROW1);
    b->arrow2 = fq_scene_find_name(sc, GV_CTL_ARROW2);
    b->column1 = fq_scene_find_name(sc, GV_CTL_HEADER1);
    b->column2 = fq_scene_find_name(sc, GV_CTL_HEADER2);
    b->instructions = gv_find(s, "Instructions_Label");
    b->backing = gv_find(s, "ScrollBar_Backing");
    b->handle = fq_scene_find_name(sc, GV_CTL_HANDLE);
    b->scroll1 = gv_find(s, "ScrollBar_Arrow_1");
    b->scroll2 = gv_find(s, "ScrollBar_Arrow_2");
    // A lookup result of -2 marks an ambiguous name, and it is reported ahead of any missing
    // object. The -1 results are checked afterwards, one by one.
    bool ambiguous = false;
    b->row_count = 0;
    for (int n = 1; n <= GV_CTL_ROWS; n++) {
        controls_row_nodes* r = &b->rows[n - 1];
        char name[40];
        snprintf(name, sizeof name, "OPTION_NAME_%d", n);
        r->name = gv_find(s, name);
        snprintf(name, sizeof name, "OPTION_DATA_%d", n);
        r->cell1 = gv_find(s, name);
        snprintf(name, sizeof name, "OPTION_DATA_2_%d", n);
        r->cell2 = gv_find(s, name);
        snprintf(name, sizeof name, "OPTIONS_BACKING_%d", n);
        r->backing = gv_find(s, name);
        for (int node : {r->name, r->cell1, r->cell2, r->backing}) ambiguous |= node == -2;
        // Rows must be numbered without gaps: the first number lacking a name or a cell ends the
        // table. If row 19 is missing, row_count stays 18, which just meets the minimum. A missing
        // backing doesn't end it.
        if (r->name == -1 || r->cell1 == -1 || r->cell2 == -1) {
            r->name = r->cell1 = r->cell2 = r->backing = -1;
            break;
        }
        b->row_count = n;
    }
    for (int node : {*title, *data, *data2, b->header, b->selector, b->arrow1, b->arrow2, b->column1, b->column2,
                     b->instructions, b->backing, b->handle, b->scroll1, b->scroll2})
        ambiguous |= node == -2;
    if (ambiguous) return "an ambiguous object name";
    if (*title < 0) return "TITLE_MASTER";
    if (*data < 0) return "DATA_MASTER";
    if (*data2 < 0) return "DATA_MASTER2";
    if (b->header < 0) return "Header_text";
    if (b->selector < 0) return "selector title";
    if (b->arrow1 < 0 || b->arrow2 < 0) return "selector arrows";
    if (b->column1 < 0 || b->column2 < 0) return "column headers";
    if (b->instructions < 0) return "Instructions_Label";
    if (b->backing < 0 || b->handle < 0 || b->scroll1 < 0 || b->scroll2 < 0) return "scrollbar";
    if (b->row_count < GV_CTL_MIN_ROWS) return "row slots";
    const screen_anchor* a = s->anchors;
    if (!a[GV_ANCHOR_TITLE].found || !a[GV_ANCHOR_DATA].found || !a[GV_ANCHOR_DATA2].found) return "anchors";
    // Rows are spaced by this height, so zero or less would pile them up. The negated test also
    // turns away NaN.
    if (!(a[GV_ANCHOR_TITLE].height > 0)) return "row pitch";
    return nullptr;
}

// The selector and instruction keys are asked from the model on each call, so a change there shows
// up without a counter.
void sync_texts(controls_binding* b, const controls_model* m) {
    gv_screen* s = b->screen;
    set_text(s, b->header, gv_text_only(s->assets, GV_CTL_TITLE_KEY));
    set_text(s, b->selector, gv_text_only(s->assets, cm_title_key(m)));
    set_text(s, b->column1, gv_text_only(s->assets, GV_CTL_COLUMN1_KEY));
    set_text(s, b->column2, gv_text_only(s->assets, GV_CTL_COLUMN2_KEY));
    set_text(s, b->instructions, gv_text_only(s->assets, cm_instruction_key(m)));
}

void sync_rows(controls_binding* b, const controls_model* m, float dt_ms) {
    gv_screen* s = b->screen;
    for (int i = 0; i < b->row_count; i++) {
        controls_row_nodes* r = &b->rows[i];
        // Slots past the model's rows and rows scrolled out of the window are parked, and their
        // unhighlight timer stands still meanwhile.
        if (i >= cm_row_count(m) || !cm_row_visible(m, i)) {
            park(s, r);
            continue;
        }
        r->parked = 0;
        bool focused = m->focus == i;
        if (!focused && r->unhighlight_ms > 0) r->unhighlight_ms -= dt_ms;
        // Rows are placed relative to the first visible one: with top 3 and pitch 36, row 5 sits
        // 72 below table_top.
        float y = (float)(i - m->top) * b->pitch + b->table_top;
        show(s, r->name, true);
        const controls_row* row = cm_row(m, i);
        set_text(s, r->name, row ? gv_text_only(s->assets, row->caption_key) : nullptr);
        if (fq_node* n = node_of(s, r->name)) {
            // Bit 1 puts the anchor point at the middle of the name column and bit 2 at its right
            // edge; otherwise the left edge is used.
            uint32_t j = n->object->justify;
            float x = b->label_left + ((j & 1) ? b->title_width / 2 : (j & 2) ? b->title_width : 0);
            place(s, r->name, x, text_y(s, r->name, y));
        }
        for (int c = 0; c < 2; c++) {
            int node = cell_node(r, c);
            char* text = c == 0 ? r->text1 : r->text2;
            // The text goes into a buffer of the binding itself, so the pointer handed to set_text
            // still points to live memory after this function returns.
            cm_cell_text(m, i, c, text);
            show(s, node, true);
            set_text(s, node, text);
            place(s, node, b->cell_left[c] + b->cell_width / 2, text_y(s, node, y));
        }
        // The backing stays visible for a while after focus has left, giving the unhighlight
        // script time to play.
        show(s, r->backing, focused || r->unhighlight_ms > 0);
        place(s, r->backing, b->label_left + 276, y + 8);
    }
}

// Starts scripts only when the focus or column differs from what was last applied. The selector
// keeps its own flag, since it is highlighted at focus -1, where no row is.
void sync_focus(controls_binding* b, const controls_model* m) {
    gv_screen* s = b->screen;
    int selector = m->focus == -1 ? 1 : 0;
    if (selector != b->selector_highlight) {
        script(s, b->selector, selector ? GV_SCRIPT_HIGHLIGHT : GV_SCRIPT_UNHIGHLIGHT);
        b->selector_highlight = selector;
    }
    if (m->focus == b->focus_row && m->column == b->focus_column) return;
    // The range test skips both -1 and k_forgotten, which have no row to unhighlight.
    if (b->focus_row >= 0 && b->focus_row < b->row_count) {
        controls_row_nodes* old = &b->rows[b->focus_row];
        row_script(s, old, b->focus_column, GV_SCRIPT_UNHIGHLIGHT);
        old->unhighlight_ms = GV_UNHIGHLIGHT_MS;
    }
    // When just the column changed, this is the same row as above. Running the highlight second
    // leaves the name and backing highlighted, and the timer set above is cleared again.
    if (m->focus >= 0 && m->focus < b->row_count) {
        controls_row_nodes* now = &b->rows[m->focus];
        row_script(s, now, m->column, GV_SCRIPT_HIGHLIGHT);
        now->unhighlight_ms = 0;
    }
    b->focus_row = m->focus;
    b->focus_column = m->column;
}

// Reacts once per change of the capture counter. A capture begun from the keys pulses its cell,
// and the end of a capture seen earlier puts the highlight back. One that starts and ends between
// two syncs leaves no trace.
void sync_capture(controls_binding* b, const controls_model* m) {
    if (m->capture_count == b->capture_count) return;
    b->capture_count = m->capture_count;
    int row = m->capture_row;
    const controls_row_nodes* r = row >= 0 && row < b->row_count ? &b->rows[row] : nullptr;
    if (r && m->capturing && m->capture_from_keys) script(b->screen, cell_node(r, m->capture_column), pulse_script());
    if (r && !m->capturing && b->capturing)
        script(b->screen, cell_node(r, m->capture_column), GV_SCRIPT_HIGHLIGHT);
    b->capturing = m->capturing;
}

void sync_arrows(controls_binding* b, const controls_model* m) {
    gv_screen* s = b->screen;
    bool arrows = cm_arrows_visible(m) != 0;
    show(s, b->arrow1, arrows);
    show(s, b->arrow2, arrows);
    if (m->device_change_count != b->device_count) {
        // The count is taken over even while the arrows are hidden, so an old change doesn't blink
        // when they reappear.
        b->device_count = m->device_change_count;
        if (arrows) {
            bool left = m->last_device_direction < 0;
            script(s, left ? b->arrow1 : b->arrow2, GV_SCRIPT_BLINK);
            script(s, left ? b->arrow2 : b->arrow1, GV_SCRIPT_STATIC);
        }
    }
    if (m->row_move_count != b->scroll_count) {
        b->scroll_count = m->row_move_count;
        script(s, m->last_row_direction < 0 ? b->scroll1 : b->scroll2, GV_SCRIPT_BLINK);
    }
    bool bar = cm_scrollbar_visible(m) != 0;
    for (int node : {b->backing, b->handle, b->scroll1, b->scroll2}) show(s, node, bar);
    fq_node* back = node_of(s, b->backing);
    fq_node* handle = node_of(s, b->handle);
    if (bar && back && handle) {
        // The handle position is passed as a row number starting at 1, while b->scroll starts at
        // 0.
        float y = gl_scroll_tab_y(back->ty, back->props[FQ_PROP_SIZE + 1], b->scroll + 1, cm_row_count(m));
        place(s, b->handle, handle->tx, y);
    }
}

}  // namespace

// The model must not be null, since its counters are read before any check. Taking them over here
// keeps changes made before the bind from being played as new ones. On failure bound stays 0, and
// the screen's error names the first problem if a scene was present.
int gv_controls_bind(controls_binding* b, gv_screen* screen, const controls_model* m) {
    memset(b, 0, sizeof *b);
    b->screen = screen;
    b->focus_row = b->focus_column = -1;
    b->rowset_count = m->rebuild_count;
    b->device_count = m->device_change_count;
    b->scroll_count = m->row_move_count;
    b->capture_count = m->capture_count;
    if (!screen || !screen->scene_present) return 0;
    int title, data, data2;
    const char* problem = find_objects(b, &title, &data, &data2);
    if (problem) {
        snprintf(screen->error, sizeof screen->error, "%s: authored Controls binding unavailable (%s)", screen->name,
                 problem);
        return 0;
    }
    const screen_anchor* a = screen->anchors;
    // Anchors hold centres, so half the size is taken off to reach the left or top edge: centre
    // -150 and width 240 give -270.
    b->label_left = a[GV_ANCHOR_TITLE].x - a[GV_ANCHOR_TITLE].width / 2;
    b->table_top = a[GV_ANCHOR_TITLE].y - a[GV_ANCHOR_TITLE].height / 2;
    b->pitch = a[GV_ANCHOR_TITLE].height;
    b->title_width = a[GV_ANCHOR_TITLE].width;
    b->cell_left[0] = a[GV_ANCHOR_DATA].x - a[GV_ANCHOR_DATA].width / 2;
    b->cell_left[1] = a[GV_ANCHOR_DATA2].x - a[GV_ANCHOR_DATA2].width / 2;
    b->cell_width = a[GV_ANCHOR_DATA].width;
    // The master objects only supply measurements, and the numbered rows are shown in their place.
    for (int node : {title, data, data2}) gv_hide(screen, node, 1);
    b->bound = 1;
    return 1;
}

void gv_controls_sync(controls_binding* b, const controls_model* m, float dt_ms) {
    if (!b->bound || !m || !cm_is_open(m) || !b->screen || !b->screen->scene_present) return;
    gv_screen* s = b->screen;
    sync_texts(b, m);
    // Until the screen is ready, sync_focus is held back and the remembered focus stays old. The
    // pending highlight is then applied on the first ready frame.
    bool ready = s->ready || s->elapsed_ms >= GV_READY_MS;
    if (m->rebuild_count != b->rowset_count) {
        b->rowset_count = m->rebuild_count;
        // After a rebuild the same focus number may mean another row. Forgetting it makes
        // sync_focus highlight again even if the number is unchanged.
        b->focus_row = b->focus_column = k_forgotten;
        for (int i = 0; i < b->row_count; i++) {
            const controls_row_nodes* r = &b->rows[i];
            for (int node : {r->name, r->cell1, r->cell2, r->backing}) script(s, node, GV_SCRIPT_UNHIGHLIGHT);
            b->rows[i].unhighlight_ms = 0;
        }
    }
    // While the selector has focus, the scrollbar handle stays at the last focused row.
    if (m->focus >= 0) b->scroll = m->focus;
    sync_rows(b, m, dt_ms);
    if (ready) sync_focus(b, m);
    // Comes after sync_focus, so that a capture pulse on a cell isn't replaced by the highlight
    // started in the same frame.
    sync_capture(b, m);
    sync_arrows(b, m);
    fq_scene_relayout(&s->scene);
}

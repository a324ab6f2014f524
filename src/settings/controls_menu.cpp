/*
 * Runs the controls screen as a state machine over one controls_model, which borrows the caller's
 * bindings and edits them in place. Navigation and pointer input move the focus or start a
 * capture, which blocks further navigation. The capture then ends through cm_key_down or
 * cm_pad_frame, and two cm_tick calls lift the block. Leave, reset and modified are flags that the
 * owner collects with the cm_take functions. The remaining functions derive texts, keys and
 * positions from the model for drawing.
 */
#include "settings/controls_menu.h"

#include <cstdio>
#include <cstring>

enum { CM_VISIBLE = 7 };

// The four counters are read before the wipe and keep counting across openings, so the model must
// already be initialised on the first call. cx may be null, which leaves the keyboard as the sole
// device with no bindings to show.
int32_t cm_open(controls_model* m, controls_state* cx, const control_names* names) {
    if (!m) return 0;
    int32_t rebuild = m->rebuild_count, dev = m->device_change_count, moves = m->row_move_count,
            caps = m->capture_count;
    memset(m, 0, sizeof *m);
    m->rebuild_count = rebuild;
    m->device_change_count = dev;
    m->row_move_count = moves;
    m->capture_count = caps;
    m->bindings = cx;
    if (names) m->names = *names;
    m->open = 1;
    m->devices[0].device_class = 0;
    m->devices[0].pad = -1;
    m->device_count = 1;
    // At most five pads follow the keyboard entry, which fills the six places of devices exactly.
    for (int i = 0; cx && i < 5; i++) {
        if (!cx->pads[i].present) continue;
        m->devices[m->device_count].device_class = cb_pad_class(&cx->pads[i]);
        m->devices[m->device_count].pad = i;
        m->device_count++;
    }
    m->current = 0;
    m->focus = 0;
    m->column = 0;
    m->instruction = 0;
    m->row_count = cb_rows(0, m->rows);
    m->rebuild_count++;
    m->top = 0;
    return m->row_count;
}

// Bindings and pending flags survive closing, so cm_take_modified still reports a change
// afterwards; the next cm_open clears them.
void cm_close(controls_model* m) {
    if (!m) return;
    m->open = 0;
    m->capturing = 0;
    m->feedback = 0;
    m->input_blocked = 0;
}

int32_t cm_is_open(const controls_model* m) { return m ? m->open : 0; }

static bool on_pad(const controls_model* m) {
    return m->bindings && m->devices[m->current].pad >= 0 && m->devices[m->current].pad < 5;
}

// Doesn't touch the focus, so callers have it on the device selector first. A row focus of 17
// would be out of range after switching to a wheel with 16 rows.
static void change_device(controls_model* m, int dir) {
    if (m->device_count < 2) return;
    m->last_device_direction = dir;
    // Adding the count before the modulo lets a step of -1 wrap: with 3 devices, 0 goes to 2.
    m->current = (m->current + dir + m->device_count) % m->device_count;
    m->device_change_count++;
    m->row_count = cb_rows(m->devices[m->current].device_class, m->rows);
    m->rebuild_count++;
    m->top = 0;
}

// Sets input_blocked so that the keys and clicks that follow don't navigate; only pads need the
// extra arming, as a key arrives as a single event.
static void start_capture(controls_model* m, int row, int column, int from_keys) {
    m->capture_row = row;
    m->capture_column = column;
    m->capturing = 1;
    m->capture_from_keys = from_keys;
    m->feedback = 0;
    m->input_blocked = 1;
    m->instruction = 1;
    if (on_pad(m)) cb_pad_capture_begin(&m->pad_capture);
    m->capture_count++;
}

// Counts the attempt even when the focus can't move. Position -1 is the device selector above row
// 0, and the last row doesn't wrap.
static void move_focus(controls_model* m, int step) {
    m->row_move_count++;
    m->last_row_direction = step;
    if (m->focus < 0) {
        if (step > 0) {
            m->focus = 0;
            m->column = 0;
        }
        return;
    }
    int next = m->focus + step;
    if (next == -1) {
        m->focus = -1;
        return;
    }
    if (next >= m->row_count) return;
    m->focus = next;
    // The window scrolls one row at a time: with top 0, stepping from row 6 to row 7 passes the
    // last visible row and makes top 1.
    if (next > m->top + CM_VISIBLE - 1) m->top++;
    if (next < m->top) m->top--;
}

void cm_input(controls_model* m, int code) {
    if (!m || !m->open || m->input_blocked) return;
    switch (code) {
        case CM_UP: move_focus(m, -1); break;
        case CM_DOWN: move_focus(m, 1); break;
        case CM_LEFT:
            if (m->focus < 0) change_device(m, -1);
            else if (m->column == 1) m->column = 0;
            break;
        case CM_RIGHT:
            if (m->focus < 0) change_device(m, 1);
            else if (m->column == 0) m->column = 1;
            break;
        case CM_CAPTURE:
            if (m->focus >= 0 && m->focus < m->row_count) start_capture(m, m->focus, m->column, 1);
            break;
        // Leave and reset are merely recorded here; acting on them is up to whoever reads the
        // flag.
        case CM_LEAVE: m->leave_request = 1; break;
        case CM_RESET: m->reset_request = 1; break;
        default: break;
    }
}

// Leaves input_blocked set, so the input that finished the capture isn't also taken as navigation.
static void end_capture(controls_model* m) {
    m->capturing = 0;
    m->feedback = 1;
}

// Escape cancels on any device and leaves the bindings alone. On the keyboard any other key ends
// the capture, even one cb_kb_capture refuses, but modified is set only when it was stored.
void cm_key_down(controls_model* m, int scancode) {
    if (!m || !m->open || !m->capturing) return;
    if (scancode == 41) {
        m->capture_count++;
        end_capture(m);
        return;
    }
    if (on_pad(m) || !m->bindings) return;
    if (m->capture_row < 0 || m->capture_row >= m->row_count) return;
    int bound = cb_kb_capture(m->bindings->keys, m->rows[m->capture_row].action, m->capture_column, scancode);
    end_capture(m);
    if (bound) m->modified = 1;
    m->capture_count++;
}

// Feeds one sample per call until something binds. A cancelled capture leaves pad_capture armed,
// but the capturing check stops it here and the next start resets it.
void cm_pad_frame(controls_model* m, const pad_sample* sample) {
    if (!m || !sample || !m->open || !m->capturing || !on_pad(m)) return;
    if (m->capture_row < 0 || m->capture_row >= m->row_count) return;
    pad_record* pad = &m->bindings->pads[m->devices[m->current].pad];
    if (cb_pad_capture_frame(&pad->mapping, &m->pad_capture, m->rows[m->capture_row].action, m->capture_column, sample,
                             pad->is_wheel)) {
        m->capture_count++;
        end_capture(m);
        m->modified = 1;
    }
}

// Expects one call per frame. The first tick after a capture moves feedback from 1 to 2, the
// second clears it, unblocks input and switches the instruction.
void cm_tick(controls_model* m) {
    if (!m || !m->open) return;
    if (m->feedback == 1) {
        m->feedback = 2;
    } else if (m->feedback == 2) {
        m->feedback = 0;
        m->input_blocked = 0;
        m->instruction = 2;
    }
}

// Row and column of the visible cell under (x, y); false when none.
static bool cell_at(const controls_model* m, float x, float y, int* row, int* column) {
    // The column limits repeat cm_cell_x plus a width of 150, so both places must change together.
    // Rows are 36 apart and 24 high: row 0 spans -106 to -82 and the gap up to -70 hits nothing.
    if (x < -64.0f) return false;
    int col;
    if (x <= 86.0f) col = 0;
    else if (x >= 98.0f && x <= 248.0f) col = 1;
    else return false;
    for (int v = 0; v < CM_VISIBLE; v++) {
        int i = m->top + v;
        if (i >= m->row_count) break;
        float y0 = cm_row_top(v);
        if (y >= y0 && y <= y0 + 24.0f) {
            *row = i;
            *column = col;
            return true;
        }
    }
    return false;
}

void cm_pointer_move(controls_model* m, float x, float y) {
    if (!m || !m->open || m->input_blocked) return;
    int row, col;
    if (cell_at(m, x, y, &row, &col)) {
        m->focus = row;
        m->column = col;
    } else if (x >= -250.0f && x <= 250.0f && y >= -182.0f && y <= -146.0f) {
        m->focus = -1;
    }
}

void cm_pointer_click(controls_model* m, float x, float y) {
    if (!m || !m->open || m->input_blocked) return;
    if (m->device_count > 1 && y >= -170.0f && y <= -146.0f) {
        int dir = 0;
        if (x >= -278.0f && x <= -254.0f) dir = -1;
        else if (x >= 253.0f && x <= 277.0f) dir = 1;
        if (dir) {
            // Focus goes to the selector before the rows are rebuilt, which change_device relies
            // on.
            m->focus = -1;
            change_device(m, dir);
            return;
        }
    }
    int row, col;
    if (!cell_at(m, x, y, &row, &col)) return;
    m->focus = row;
    m->column = col;
    start_capture(m, row, col, 0);
}

// The pad's record serves as the device description while the mapping inside it is rewritten;
// cb_pad_defaults reads none of the old mapping except its guid.
void cm_reset_device(controls_model* m) {
    if (!m || !m->bindings) return;
    if (on_pad(m)) {
        pad_record* pad = &m->bindings->pads[m->devices[m->current].pad];
        cb_pad_defaults(&pad->mapping, pad);
    } else {
        cb_kb_reset(m->bindings->keys);
    }
    m->modified = 1;
}

static int32_t take(int32_t* flag) {
    int32_t v = *flag;
    *flag = 0;
    return v;
}

int32_t cm_take_reset(controls_model* m) { return m ? take(&m->reset_request) : 0; }
int32_t cm_take_leave(controls_model* m) { return m ? take(&m->leave_request) : 0; }
int32_t cm_take_modified(controls_model* m) { return m ? take(&m->modified) : 0; }

control_device cm_device(const controls_model* m) {
    if (!m || m->current < 0 || m->current >= 6) return control_device{0, -1};
    return m->devices[m->current];
}

uint32_t cm_title_key(const controls_model* m) { return cb_title_key(cm_device(m).device_class); }
int32_t cm_row_count(const controls_model* m) { return m ? m->row_count : 0; }

// The pointer refers into the model, and its content changes when the device changes or the screen
// is reopened.
const controls_row* cm_row(const controls_model* m, int i) {
    if (!m || i < 0 || i >= m->row_count) return nullptr;
    return &m->rows[i];
}

int32_t cm_row_visible(const controls_model* m, int i) {
    if (!m) return 0;
    return (i >= m->top && i <= m->top + CM_VISIBLE - 1 && i < m->row_count) ? 1 : 0;
}

uint32_t cm_instruction_key(const controls_model* m) {
    int ins = m ? m->instruction : 0;
    if (ins == 1) return 0x23CF49AAu;
    if (ins == 2) return 0xFED0D3DFu;
    return 0x8BAB66EFu;
}

int32_t cm_arrows_visible(const controls_model* m) { return (m && m->device_count > 1) ? 1 : 0; }
int32_t cm_scrollbar_visible(const controls_model* m) { return (m && m->row_count > 1) ? 1 : 0; }

// Follows the focus, not the first visible row: row 9 of 18 rows (index from 0) gives 9 / 17, and
// the selector counts as 0. The early return also keeps the divisor above zero.
float cm_scroll_fraction(const controls_model* m) {
    if (!m || m->row_count < 2) return 0.0f;
    return (float)(m->focus > 0 ? m->focus : 0) / (float)(m->row_count - 1);
}

int32_t cm_input_enabled(const controls_model* m) { return (m && m->open && !m->input_blocked) ? 1 : 0; }

// Unbound cells and missing name callbacks pass a null name on and so read "---".
void cm_cell_text(const controls_model* m, int i, int column, char out[24]) {
    if (!out) return;
    if (!m || !m->bindings || i < 0 || i >= m->row_count) {
        cb_format_name(nullptr, 0, out);
        return;
    }
    int action = m->rows[i].action;
    if (!on_pad(m)) {
        int sc = cb_kb_display(m->bindings->keys, action, column);
        const char* name = (sc && m->names.key_name) ? m->names.key_name(m->names.user, sc) : nullptr;
        cb_format_name(name, 0, out);
        return;
    }
    int pad = m->devices[m->current].pad;
    uint64_t code = cb_pad_display(&m->bindings->pads[pad].mapping, action, column);
    uint32_t kind = (uint32_t)code, value = (uint32_t)(code >> 32);
    char text[24];
    const char* name = nullptr;
    if (kind == 2) {
        // The number is still counted from zero here; cb_format_name adds the one, so button 0
        // shows as "Button 1".
        snprintf(text, sizeof text, "Button %u", value);
        name = text;
    } else if (kind == 1 && m->names.axis_name) {
        name = m->names.axis_name(m->names.user, pad, code);
    }
    cb_format_name(name, 1, out);
}

float cm_row_top(int i) { return 36.0f * (float)i - 106.0f; }
float cm_label_x(void) { return -277.0f; }
float cm_cell_x(int column) { return column ? 98.0f : -64.0f; }
float cm_cell_cx(int column) { return column ? 173.0f : 11.0f; }

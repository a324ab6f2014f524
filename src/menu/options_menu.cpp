/*
 * Runs the options menu: a hub carousel, lists of setting rows, a controls screen and a
 * confirmation dialog on top of them. Input changes a setting at once or starts a timed exit, and
 * om_update counts that exit down before entering the target screen or closing. Every screen
 * change goes through enter_screen, which rebuilds the rows and the list state. Results leave
 * through the event queue and through request flags that are cleared when taken. The caller opens
 * the menu, feeds input, updates it each frame and then polls. Settings, caps and store are held
 * by pointer and must outlive the open menu.
 */
#include "menu/options_menu.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "menu/gui_timing.h"
#include "ui/fqui_util.h"

namespace {

// Targets of a pending exit, resolved in finish_exit. They start at 1, so a zeroed exit_target
// means none.
enum {
    T_DISPLAY = 1,
    T_CUSTOMIZE = 2,
    T_SAVE_DISPLAY = 3,
    T_BACK_TO_PAUSE = 4,
    T_RESUME = 5,
    T_CONTROLS = 6,
    T_GAMEPLAY = 7,
    T_HUB = 8,
};
enum { HUB_AUDIO = 0, HUB_DISPLAY = 1, HUB_GAMEPLAY = 2, HUB_PLAYER = 3, HUB_CONTROLS = 4 };
// Indices into the settings' value array.
enum { V_RESOLUTION = 27, V_VSYNC = 29, V_LEVEL = 30 };

// The position in this table is the carousel index. Controls comes last, so leaving it out moves
// no other entry.
const om_hub_item k_hub[OM_HUB_MAX] = {
    {0xF37AF144u, 0xE76CD783u, "Audio", HUB_AUDIO},
    {0x8A006328u, 0x4204D527u, "Display", HUB_DISPLAY},
    {0x4DF98FB2u, 0xD0CF6EE1u, "Gameplay", HUB_GAMEPLAY},
    {0xD708EFEFu, 0xF760EABEu, "Player", HUB_PLAYER},
    {0xA04A7B26u, 0x04DC6DB5u, nullptr, HUB_CONTROLS},
};

// The style picks the pair of value texts in om_row_value_text, and reinit marks rows whose change
// also raises the reinit request.
struct customize_row {
    int32_t value_index;
    uint32_t key;
    const char* caption;
    int32_t type, style, max, reinit;  // max -1: from the caps
};

// Listed in screen order, which is unrelated to value_index. Values are tied to rows by that
// index, so rows can be reordered without touching stored settings.
const customize_row k_customize[] = {
    {2, 0x7D3930E7u, "Car Reflection Update Rate", OM_RANGE, 0, 3, 1},
    {3, 0x8FE9288Eu, "Car Reflection Detail", OM_SWITCH, 3, 1, 0},
    {4, 0xA7A683ACu, "Car Shadow / Neon", OM_RANGE, 0, 2, 0},
    {5, 0xCFBEDB50u, "Car Headlight", OM_SWITCH, 2, 1, 0},
    {18, 0x4AC50BCFu, "Car Geometry Detail", OM_SWITCH, 3, 1, 0},
    {8, 0x06CC3750u, "Crowds", OM_SWITCH, 2, 1, 0},
    {17, 0xBDE2E94Bu, "World Detail", OM_RANGE, 0, 3, 0},
    {9, 0x2A2A4AB3u, "Road Reflection Detail", OM_RANGE, 0, 3, 1},
    {12, 0x6F2C7417u, "Light Trails", OM_SWITCH, 2, 1, 1},
    {13, 0x62925361u, "Light Glow", OM_SWITCH, 2, 1, 1},
    {15, 0x2522A4E9u, "Particle System", OM_SWITCH, 2, 1, 0},
    {11, 0x822E4E9Bu, "Motion Blur", OM_SWITCH, 2, 1, 1},
    {10, 0x95B8F38Du, "Fog", OM_SWITCH, 2, 1, 0},
    {16, 0xA9C27DFDu, "Depth Of Field", OM_SWITCH, 2, 1, 1},
    {22, 0x4CD775ACu, "Full Screen Anti-Aliasing", OM_RANGE, 0, -1, 1},
    {21, 0x11504D0Eu, "Tinting", OM_SWITCH, 2, 1, 0},
    {23, 0x4E57D355u, "Horizon Fog", OM_SWITCH, 2, 1, 0},
    {19, 0xD6F5F38Cu, "Over Bright", OM_SWITCH, 2, 1, 1},
    {20, 0x571F6C00u, "Enhanced Contrast", OM_SWITCH, 2, 1, 1},
    {24, 0x4CDDBEBBu, "Rain Splatter", OM_SWITCH, 2, 1, 0},
    {26, 0x61A50B8Fu, "Texture Filtering", OM_RANGE, 0, 2, 1},
    {29, 0x5B4AA6E4u, "Vsync", OM_SWITCH, 4, 1, 1},
};

// Indexed by the stored resolution value, 0 to 5.
const char* const k_resolution[6] = {"640x480", "800x600", "1024x768", "1280x960", "1280x1024", "1600x1200"};

option_row make_row(int type, int kind, uint32_t key, const char* caption, int value_index, int min, int max,
                    int style, int reinit) {
    option_row r{};
    r.type = type;
    r.kind = kind;
    r.caption_key = key;
    r.caption = caption;
    r.selectable = type != OM_SEPARATOR;
    r.value_index = value_index;
    r.min = min;
    r.max = max;
    r.style = style;
    r.reinit = reinit;
    return r;
}

// Rows beyond the capacity are dropped. Ids start at 1, one above the row's index.
void add_row(options_menu* m, option_row r) {
    if (m->row_count >= OM_MAX_ROWS) return;
    r.id = m->row_count + 1;
    m->rows[m->row_count++] = r;
}

void push_event(options_menu* m, int event) {
    if (m->queue_count >= OM_QUEUE) return;  // a full queue drops the newcomer
    m->queue[m->queue_count++] = event;
}

void drop_dialog(options_menu* m) { std::memset(&m->dialog, 0, sizeof(m->dialog)); }

// dialog_count rises here and again when a result arrives, so a watcher sees both the opening and
// the closing.
void open_dialog(options_menu* m, int type) {
    dialog_spec spec;
    gd_spec(&spec, type, nullptr);
    gd_open(&m->dialog, &spec);
    m->dialog_count++;
}

// Rows with value_index -1 have no slot and yield null, as does a menu without settings. The slot
// is writable even through a const menu, because the settings live outside it.
int32_t* value_slot(const options_menu* m, const option_row* r) {
    if (!m->settings || r->value_index < 0 || r->value_index >= ST_GFX_COUNT) return nullptr;
    return &m->settings->v[r->value_index];
}

void build_display(options_menu* m) {
    add_row(m, make_row(OM_SWITCH, OM_KIND_RESOLUTION, 0xA9A76BBAu, "Resolution", V_RESOLUTION, 0, 1, 1, 1));
    add_row(m, make_row(OM_RANGE, OM_KIND_LEVEL, 0xB55E7665u, "Level Of Detail", V_LEVEL, 1, 5, 0, 1));
    add_row(m, make_row(OM_ACTION, OM_KIND_CUSTOMIZE, 0x381FE1E9u, "Customize Display Settings", -1, 0, 0, 0, 0));
    add_row(m, make_row(OM_ACTION, OM_KIND_RESET, 0x13F0EDEBu, "Default Settings", -1, 0, 0, 0, 0));
}

void build_gameplay(options_menu* m) {
    // The value sits behind config.mouse_look instead of in the graphics settings, hence the index
    // -1.
    add_row(m, make_row(OM_SWITCH, OM_KIND_MOUSE_LOOK, 0, "Right mouse look", -1, 0, 1, 2, 0));
}

// The row's max under the caps, or -1 when the row is left out.
int customize_max(const options_menu* m, const customize_row* k) {
    // Vsync is offered whatever the caps say.
    if (k->value_index == V_VSYNC) return 1;
    if (m->caps) {
        int32_t cap = m->caps->v[k->value_index];
        // A cap below 1 leaves 0 as the only value, so there would be nothing to choose.
        if (cap < 1) return -1;
        if (k->type != OM_RANGE) return 1;
        // A max of -1 takes over the cap, unless the cap is INT_MAX and so gives no real limit.
        // Otherwise the smaller one wins: max 3 with cap 2 gives 2.
        if (k->max < 0) return cap == INT_MAX ? -1 : cap;
        return k->max < cap ? k->max : cap;
    }
    // Without caps, a range that depends on them is left out.
    if (k->type == OM_RANGE) return k->max >= 0 ? k->max : -1;
    return 1;
}

void build_customize(options_menu* m) {
    for (const customize_row& k : k_customize) {
        int max = customize_max(m, &k);
        if (max < 0) continue;
        add_row(m, make_row(k.type, OM_KIND_VALUE, k.key, k.caption, k.value_index, 0, max, k.style, k.reinit));
        // The count is 1 only right after the first row was added, so at most one separator is
        // inserted, in second place.
        if (m->config.separator && m->row_count == 1)
            add_row(m, make_row(OM_SEPARATOR, OM_KIND_SEPARATOR, 0, "", -1, 0, 0, 0, 0));
    }
}

void build_hub(options_menu* m) {
    m->hub_count = (m->controls_available && m->controls) ? 5 : 4;
    // remembered_hub holds the position plus one, with 0 for none. A remembered 5 gives index 4,
    // which falls back to 0 if Controls is no longer offered.
    int sel = m->remembered_hub - 1;
    if (sel < 0 || sel >= m->hub_count) sel = 0;
    gc_init(&m->hub, OM_HUB_TRACK_WIDTH);
    gc_set_entries(&m->hub, m->hub_count, nullptr);
    gc_snap_to(&m->hub, sel);
    m->hub_press = 0;
}

// Copies the selectable flags out of the rows, so the rows must be complete before this runs. Hub
// and Controls have none and get an empty list.
void init_list(options_menu* m) {
    om_list* l = &m->list;
    std::memset(l, 0, sizeof(*l));
    l->count = m->row_count < OM_MAX_ROWS ? m->row_count : OM_MAX_ROWS;
    for (int i = 0; i < l->count; ++i) l->selectable[i] = m->rows[i].selectable;
    l->focus = om_first_selectable(l);
    // A list that fits keeps top at 0. A longer one starts at the focused row, or on its last page
    // when the focus is close to the end.
    if (l->count > OM_VISIBLE_ROWS) l->top = l->focus >= l->count - 7 ? l->count - OM_VISIBLE_ROWS : l->focus;
}

// A stored value outside 0 to 5 leaves the last valid resolution on display.
void note_resolution(options_menu* m) {
    if (!m->settings) return;
    int32_t r = m->settings->v[V_RESOLUTION];
    if (r >= 0 && r <= 5) m->shown_resolution = r;
}

// Drops rows, dialog and any running exit before building the new screen. The event queue is left
// alone, so callers may push events before or after it.
void enter_screen(options_menu* m, int screen) {
    m->screen = screen;
    m->row_count = 0;
    std::memset(m->rows, 0, sizeof(m->rows));
    drop_dialog(m);
    m->exiting = 0;
    m->exit_target = 0;
    m->exit_timer = 0;
    // The controls model is open only while its screen is up, so moving anywhere else closes it.
    if (screen != OM_CONTROLS && cm_is_open(&m->model)) cm_close(&m->model);
    switch (screen) {
        case OM_DISPLAY: build_display(m); break;
        case OM_GAMEPLAY: build_gameplay(m); break;
        case OM_CUSTOMIZE: build_customize(m); break;
        case OM_CONTROLS: cm_open(&m->model, m->controls, &m->names); break;
        case OM_HUB: build_hub(m); break;
        default: break;
    }
    init_list(m);
    note_resolution(m);
    m->screen_entry_count++;
}

// Only starts the countdown; the screen stays the same until finish_exit. The length comes from
// the current screen's package, so this must run before m->screen changes.
void begin_exit(options_menu* m, int target) {
    m->exiting = 1;
    m->exit_target = target;
    m->exit_timer = (float)om_exit_ms(m->config.host_kind, m->screen);
    m->exit_count++;
}

// The event is pushed last, because closing empties the queue. The remembered hub entry is
// forgotten too, so the next session starts at the first one.
void close_with(options_menu* m, int event) {
    om_close(m);
    om_reset_session(m);
    m->queue_count = 0;
    push_event(m, event);
}

void toggle_mouse_look(options_menu* m) {
    if (m->config.mouse_look) *m->config.mouse_look = *m->config.mouse_look ? 0 : 1;
}

// One value change of a range row; 1 when the value moved.
int adjust_range(options_menu* m, const option_row* r, int direction) {
    int32_t* slot = value_slot(m, r);
    if (!slot) return 0;
    int32_t v = *slot;
    if (!om_slider_step(&v, r->min, r->max, direction)) return 0;
    // The level goes through st_gfx_set_level when caps are known. Without them just the level
    // number is stored.
    if (r->kind == OM_KIND_LEVEL && m->caps)
        st_gfx_set_level(m->settings, m->caps, v, m->config.rating);
    else
        *slot = v;
    return 1;
}

int adjust_switch(options_menu* m, const option_row* r, int direction) {
    int32_t* slot = value_slot(m, r);
    if (!slot) return 0;
    if (r->kind == OM_KIND_RESOLUTION) {
        // Stepping needs the caps, and a stored value above 5 is left as it is.
        if (*slot > 5 || !m->caps) return 0;
        return st_resolution_step(m->settings, m->caps, direction) ? 1 : 0;
    }
    *slot = *slot ? 0 : 1;
    return 1;
}

void row_adjust(options_menu* m, int direction) {
    const option_row* r = om_row(m, m->list.focus);
    if (!r || (r->type != OM_SWITCH && r->type != OM_RANGE)) return;
    // The step is counted before the value is tried, so a press at the end of a range still counts
    // as a step although nothing changes.
    m->step_count++;
    m->last_step_dir = direction < 0 ? -1 : 1;
    // Mouse look isn't a graphics setting, so it raises no apply request.
    if (r->kind == OM_KIND_MOUSE_LOOK) {
        toggle_mouse_look(m);
        return;
    }
    int changed = r->type == OM_RANGE ? adjust_range(m, r, direction) : adjust_switch(m, r, direction);
    if (!changed) return;
    m->apply_request = 1;
    if (r->reinit) m->reinit_request = 1;
    // Refreshes the displayed resolution after the change.
    note_resolution(m);
}

// Accept toggles on/off rows, opens the customize screen or asks before a reset. Ranges and the
// resolution react only to left and right.
void row_accept(options_menu* m) {
    const option_row* r = om_row(m, m->list.focus);
    if (!r) return;
    if (r->kind == OM_KIND_MOUSE_LOOK || (r->type == OM_SWITCH && r->kind == OM_KIND_VALUE)) {
        row_adjust(m, 1);
    } else if (r->kind == OM_KIND_CUSTOMIZE) {
        if (!m->exiting) begin_exit(m, T_CUSTOMIZE);
    } else if (r->kind == OM_KIND_RESET) {
        open_dialog(m, GD_RESET_GRAPHICS);
    }
}

void hub_activate(options_menu* m) {
    const om_hub_item* e = om_hub_entry_of(m, m->hub.selected);
    // Records the chosen action even when no exit follows, as for Audio and Player. An index
    // without an entry gives -1.
    m->last_hub_activation = e ? e->action : -1;
    if (!e || m->exiting) return;
    if (e->action == HUB_DISPLAY)
        begin_exit(m, T_DISPLAY);
    else if (e->action == HUB_GAMEPLAY && m->config.mouse_look)
        begin_exit(m, T_GAMEPLAY);
    else if (e->action == HUB_CONTROLS && m->hub_count == 5)
        begin_exit(m, T_CONTROLS);
}

void hub_step(options_menu* m, int direction) {
    // A refused step leaves the counters and the remembered entry untouched.
    if (!gc_step(&m->hub, direction)) return;
    m->step_count++;
    m->last_step_dir = direction < 0 ? -1 : 1;
    m->remembered_hub = m->hub.selected + 1;
}

// Must run after each input to the controls model, since its reset and leave requests wait there
// to be taken.
void controls_pump(options_menu* m) {
    if (cm_take_reset(&m->model)) open_dialog(m, GD_RESET_BINDINGS);
    if (cm_take_leave(&m->model)) {
        // The modified flag is taken before enter_screen, because that call closes the model.
        int modified = cm_take_modified(&m->model);
        enter_screen(m, OM_HUB);
        if (modified) push_event(m, OM_EV_SAVE_BINDINGS);
    }
}

void input_hub(options_menu* m, int code) {
    switch (code) {
        case OM_LEFT: hub_step(m, -1); break;
        case OM_RIGHT: hub_step(m, 1); break;
        case OM_ACCEPT: hub_activate(m); break;
        case OM_BACK: begin_exit(m, T_BACK_TO_PAUSE); break;
        case OM_START: begin_exit(m, T_RESUME); break;
        default: break;
    }
}

void input_list(options_menu* m, int code) {
    if (m->row_count <= 0) return;
    switch (code) {
        case OM_UP: om_list_move(&m->list, -1); break;
        case OM_DOWN: om_list_move(&m->list, 1); break;
        case OM_LEFT: row_adjust(m, -1); break;
        case OM_RIGHT: row_adjust(m, 1); break;
        case OM_ACCEPT: row_accept(m); break;
        // Customize goes back to Display without saving; the settings are written when Display
        // itself is left by Back.
        case OM_BACK:
            if (m->screen == OM_GAMEPLAY)
                begin_exit(m, T_HUB);
            else if (m->screen == OM_DISPLAY)
                begin_exit(m, T_SAVE_DISPLAY);
            else if (m->screen == OM_CUSTOMIZE)
                begin_exit(m, T_DISPLAY);
            break;
        case OM_START:
            if (m->config.host_kind == 1 && (m->screen == OM_DISPLAY || m->screen == OM_GAMEPLAY))
                begin_exit(m, T_RESUME);
            break;
        default: break;
    }
}

// All four edges count as inside.
int inside(float x, float y, float x0, float y0, float w, float h) {
    return x >= x0 && x <= x0 + w && y >= y0 && y <= y0 + h;
}

// The loop counts slots on the screen, while row is the index in the list. Action rows react
// anywhere in their label area, but arrows and values respond only on the focused row.
void click_list(options_menu* m, float x, float y) {
    gl_anchors a = om_anchors(m->config.host_kind, m->screen);
    for (int i = 0; i < OM_VISIBLE_ROWS; ++i) {
        int row = m->list.top + i;
        if (row >= m->row_count) break;
        const option_row* r = &m->rows[row];
        if (r->type == OM_SEPARATOR) continue;
        if (r->type == OM_ACTION && inside(x, y, a.label_x, gl_row_top(&a, i), a.label_width, a.pitch)) {
            // The focus is moved first, since row_accept works on the focused row.
            m->list.focus = row;
            row_accept(m);
            return;
        }
        if (row != m->list.focus) continue;
        gl_point l = gl_left_arrow_tl(&a, i, 24);
        gl_point rt = gl_right_arrow_tl(&a, i);
        if (inside(x, y, l.x, l.y, 24, 24)) {
            row_adjust(m, -1);
            return;
        }
        if (inside(x, y, rt.x, rt.y, 24, 24)) {
            row_adjust(m, 1);
            return;
        }
        if (r->type == OM_SWITCH && inside(x, y, a.data_x, gl_data_top(&a, i), a.data_width, a.data_height)) {
            row_adjust(m, 1);
            return;
        }
    }
}

// Serves both reset dialogs and tells them apart by the current screen. On Controls only the
// model's device is reset, without touching graphics settings.
void reset_confirmed(options_menu* m) {
    if (m->screen == OM_CONTROLS) {
        cm_reset_device(&m->model);
        return;
    }
    int level = st_perf_level(m->config.cpu_figure, m->config.rating);
    if (m->caps && m->settings) st_gfx_autodetect(m->settings, m->caps, level, m->config.rating);
    m->apply_request = 1;
    m->reinit_request = 1;
    // Entering the screen again rebuilds its rows and puts the focus back on the first one.
    enter_screen(m, OM_DISPLAY);
}

void save_display(options_menu* m) {
    if (!m->store || !m->settings) return;
    int32_t r = st_gfx_save(m->store, m->settings);
    m->save_count++;
    m->save_result = r;
    // A failure stays recorded until it is taken, even if a later save succeeds, while save_result
    // shows the latest outcome.
    if (r != 0) m->save_failure = r;
}

void finish_exit(options_menu* m) {
    switch (m->exit_target) {
        case T_DISPLAY: enter_screen(m, OM_DISPLAY); break;
        case T_CUSTOMIZE: enter_screen(m, OM_CUSTOMIZE); break;
        case T_SAVE_DISPLAY:
            save_display(m);
            // From the pause menu the user lands on the hub and the menu stays open. In the other
            // case the menu closes, and the event is pushed after the queue has been cleared.
            if (m->config.host_kind == 1) {
                enter_screen(m, OM_HUB);
                push_event(m, OM_EV_DONE);
            } else {
                om_close(m);
                m->queue_count = 0;
                push_event(m, OM_EV_DONE);
            }
            break;
        case T_BACK_TO_PAUSE: close_with(m, OM_EV_BACK); break;
        case T_RESUME: close_with(m, OM_EV_RESUME); break;
        case T_CONTROLS: enter_screen(m, OM_CONTROLS); break;
        case T_GAMEPLAY: enter_screen(m, OM_GAMEPLAY); break;
        case T_HUB: enter_screen(m, OM_HUB); break;
        default: m->exiting = 0; break;
    }
}

// Reads the old contents before wiping them, so the struct must be initialised, for instance
// zeroed, before its first opening. Pending requests, save results, the controls setup and the
// change counters carry over. Counters that fell back to zero could look like new changes to a
// view comparing them.
void begin(options_menu* m, const options_config* c, gfx_settings* g, gfx_caps* caps, settings_store* store) {
    options_menu keep = *m;
    std::memset(m, 0, sizeof(*m));
    m->apply_request = keep.apply_request;
    m->reinit_request = keep.reinit_request;
    m->save_count = keep.save_count;
    m->save_result = keep.save_result;
    m->save_failure = keep.save_failure;
    m->controls = keep.controls;
    m->names = keep.names;
    m->controls_available = keep.controls_available;
    m->model = keep.model;  // its change counters stay
    if (cm_is_open(&m->model)) cm_close(&m->model);
    m->remembered_hub = keep.remembered_hub;
    m->screen_entry_count = keep.screen_entry_count;
    m->exit_count = keep.exit_count;
    m->dialog_count = keep.dialog_count;
    if (c)
        m->config = *c;
    else
        om_config_default(&m->config, 1);
    // Overrides the host kind given in the config.
    m->config.host_kind = 1;
    m->settings = g;
    m->caps = caps;
    m->store = store;
    // 0 is a valid resolution and a valid hub action, so both fields use -1 for none.
    m->shown_resolution = -1;
    m->last_hub_activation = -1;
}

}  // namespace

void om_config_default(options_config* c, int host_kind) {
    std::memset(c, 0, sizeof(*c));
    c->host_kind = host_kind;
    c->separator = 0;
    c->cpu_figure = 3000;
    c->rating = 5.0;
    c->mouse_look = nullptr;
}

void om_open_hub(options_menu* m, const options_config* c, gfx_settings* g, gfx_caps* caps, settings_store* store) {
    begin(m, c, g, caps, store);
    enter_screen(m, OM_HUB);
}

// Goes straight to the Display screen, skipping the hub.
void om_open(options_menu* m, const options_config* c, gfx_settings* g, gfx_caps* caps, settings_store* store) {
    begin(m, c, g, caps, store);
    enter_screen(m, OM_DISPLAY);
}

// The names are copied, but the controls state is kept by pointer. A call made while the hub is
// showing adds or removes its Controls entry only when the hub is next built.
int32_t om_set_controls(options_menu* m, controls_state* cx, const control_names* names, int resources_ok) {
    m->controls = cx;
    if (names)
        m->names = *names;
    else
        std::memset(&m->names, 0, sizeof(m->names));
    m->controls_available = (cx && resources_ok) ? 1 : 0;
    return m->controls_available;
}

// Pushes no event itself and empties the queue, so a caller with news must push it afterwards.
// Apply and reinit requests survive, and so does the remembered hub entry.
void om_close(options_menu* m) {
    if (cm_is_open(&m->model)) cm_close(&m->model);
    m->exit_count++;
    m->screen = OM_CLOSED;
    m->row_count = 0;
    std::memset(m->rows, 0, sizeof(m->rows));
    std::memset(&m->list, 0, sizeof(m->list));
    m->exiting = 0;
    m->exit_target = 0;
    m->exit_timer = 0;
    m->queue_count = 0;
    drop_dialog(m);
}

void om_reset_session(options_menu* m) { m->remembered_hub = 0; }

void om_input(options_menu* m, int code) {
    if (m->screen == OM_CLOSED || m->exiting) return;
    // An open dialog takes all input, and codes it doesn't handle are swallowed instead of
    // reaching the screen below.
    if (m->dialog.open) {
        if (code >= 1 && code <= 7) gd_input(&m->dialog, code);
        return;
    }
    switch (m->screen) {
        case OM_HUB: input_hub(m, code); break;
        case OM_CONTROLS: {
            // Indexed by the menu's own input code. Codes 0 and 7, and those out of range, become
            // 0.
            static const int k_to_model[9] = {0, CM_UP, CM_DOWN, CM_LEFT, CM_RIGHT, CM_CAPTURE, CM_LEAVE, 0, CM_RESET};
            cm_input(&m->model, code >= 1 && code <= 8 ? k_to_model[code] : 0);
            controls_pump(m);
            break;
        }
        default: input_list(m, code); break;
    }
}

void om_pointer_click(options_menu* m, float x, float y) {
    if (m->screen == OM_CLOSED || m->exiting) return;
    if (m->dialog.open) {
        gd_pointer_click(&m->dialog, x, y);
        return;
    }
    if (m->screen == OM_CONTROLS) {
        cm_pointer_click(&m->model, x, y);
        controls_pump(m);
        return;
    }
    if (m->screen == OM_HUB) {
        // A click is a press and a release at the same point. Arrow hits are answered on the
        // press, and the release is tested only when the press hit neither arrow.
        int r = gc_pointer_press(&m->hub, &m->hub_press, x, y);
        if (r == 1)
            input_hub(m, OM_LEFT);
        else if (r == 2)
            input_hub(m, OM_RIGHT);
        else if (gc_pointer_release(&m->hub, &m->hub_press, x, y) == 3)
            hub_activate(m);
        return;
    }
    click_list(m, x, y);
}

void om_pointer_move(options_menu* m, float x, float y) {
    if (m->screen == OM_CONTROLS && !m->dialog.open) cm_pointer_move(&m->model, x, y);
}

void om_key_down(options_menu* m, int scancode) {
    if (m->screen == OM_CONTROLS) cm_key_down(&m->model, scancode);
}

void om_pad_frame(options_menu* m, const pad_sample* sample) {
    if (m->screen == OM_CONTROLS) cm_pad_frame(&m->model, sample);
}

int32_t om_controls_capturing(const options_menu* m) { return m->screen == OM_CONTROLS && m->model.capturing; }

// A dialog result is handled before the exit countdown, so a screen change caused by the result
// clears any running exit first.
void om_update(options_menu* m, float dt_seconds) {
    if (m->screen == OM_CLOSED) return;
    if (m->screen == OM_HUB) gc_update(&m->hub, dt_seconds);
    if (m->screen == OM_CONTROLS) cm_tick(&m->model);
    if (m->dialog.open) {
        gd_update(&m->dialog, dt_seconds);
        int result = gd_poll(&m->dialog);
        if (result) {
            // The dialog is dropped before the reset runs, so the result can't be handled twice.
            drop_dialog(m);
            m->dialog_count++;
            if (result == GD_CONFIRMED) reset_confirmed(m);
        }
    }
    if (m->exiting) {
        // Seconds become milliseconds: at 0.016 s per update, an exit of 500 ms ends on the 32nd.
        // A negative step doesn't lengthen it.
        if (dt_seconds > 0) m->exit_timer -= 1000.0f * dt_seconds;
        if (m->exit_timer <= 0) {
            m->exiting = 0;
            finish_exit(m);
        }
    }
}

// Events come out in the order they were pushed, and 0 means the queue is empty.
int32_t om_poll_event(options_menu* m) {
    if (m->queue_count <= 0) return 0;
    int32_t ev = m->queue[0];
    std::memmove(m->queue, m->queue + 1, sizeof(int32_t) * (size_t)(m->queue_count - 1));
    m->queue_count--;
    return ev;
}

// Hands the request out once; om_apply_pending looks at it without clearing it.
int32_t om_take_apply_request(options_menu* m) {
    int32_t r = m->apply_request;
    m->apply_request = 0;
    return r;
}

int32_t om_take_reinit_request(options_menu* m) {
    int32_t r = m->reinit_request;
    m->reinit_request = 0;
    return r;
}

int32_t om_apply_pending(const options_menu* m) { return m->apply_request; }
int32_t om_reinit_pending(const options_menu* m) { return m->reinit_request; }

int32_t om_take_save_failure(options_menu* m) {
    int32_t r = m->save_failure;
    m->save_failure = 0;
    return r;
}

int32_t om_report_save_failure(options_menu* m) {
    // Taking the failure here clears it, so the same one is printed once.
    int32_t r = om_take_save_failure(m);
    if (r != 0) std::fprintf(stderr, "options: could not save the graphics settings (%d)\n", r);
    return r;
}

int32_t om_is_open(const options_menu* m) { return m->screen != OM_CLOSED; }
int32_t om_screen(const options_menu* m) { return m->screen; }

// The pointer leads into the menu's row array, whose contents are wiped on the next screen change.
const option_row* om_row(const options_menu* m, int i) {
    return i >= 0 && i < m->row_count ? &m->rows[i] : nullptr;
}

int32_t om_row_count(const options_menu* m) { return m->row_count; }
int32_t om_focus(const options_menu* m) { return m->list.focus; }
int32_t om_top(const options_menu* m) { return m->list.top; }

int32_t om_row_visible(const options_menu* m, int i) {
    return i >= m->list.top && i <= m->list.top + OM_VISIBLE_ROWS - 1 && i < m->row_count;
}

int32_t om_row_value(const options_menu* m, int i) {
    const option_row* r = om_row(m, i);
    if (!r) return 0;
    if (r->kind == OM_KIND_MOUSE_LOOK) return (m->config.mouse_look && *m->config.mouse_look) ? 1 : 0;
    const int32_t* slot = value_slot(m, r);
    if (!slot) return 0;
    int32_t v = *slot;
    // Only the returned value is clamped; the stored setting stays as it is. A stored 7 in a range
    // of 0 to 3 reads as 3.
    if (r->type == OM_RANGE) {
        if (v < r->min) v = r->min;
        if (v > r->max) v = r->max;
    }
    return v;
}

float om_row_fill(const options_menu* m, int i) {
    const option_row* r = om_row(m, i);
    // Guards the division for a range with a single value, such as a max of 0.
    if (!r || r->type != OM_RANGE || r->min >= r->max) return 0.0f;
    return om_slider_fill(om_row_value(m, i), r->min, r->max);
}

// Returns a literal text and, through key, a text key, with 0 for rows that have just the literal.
// The result is never null: unknown rows and styles give an empty string. Styles 2 and 4 share
// their literals and differ in the key for Off.
const char* om_row_value_text(const options_menu* m, int i, uint32_t* key) {
    uint32_t k = 0;
    const char* text = "";
    const option_row* r = om_row(m, i);
    if (r) {
        int on = om_row_value(m, i) != 0;
        switch (r->style) {
            case 1:
                if (m->shown_resolution >= 0 && m->shown_resolution <= 5) text = k_resolution[m->shown_resolution];
                break;
            case 2:
                text = on ? "On" : "Off";
                k = on ? 0x0000063Cu : 0x0000CCFAu;
                break;
            case 3:
                text = on ? "High" : "Low";
                k = on ? 0x612AF8A6u : 0xB55E7678u;
                break;
            case 4:
                text = on ? "On" : "Off";
                k = on ? 0x0000063Cu : 0x88576CFFu;
                break;
            default: break;
        }
    }
    if (key) *key = k;
    return text;
}

int32_t om_scrollbar_visible(const options_menu* m) { return m->row_count > 1; }

// A null text with key 0 means the line isn't used. Controls gives a key but no literal.
const char* om_header(int host_kind, int screen, int line, uint32_t* key) {
    uint32_t k = 0;
    const char* text = nullptr;
    if (line == 0) {
        switch (screen) {
            case OM_DISPLAY:
                if (host_kind == 1) {
                    text = "PAUSE OPTIONS";
                    k = 0x1D7BB6C9u;
                } else {
                    text = "Display";
                    k = 0x4204D527u;
                }
                break;
            case OM_CUSTOMIZE:
                text = "Customize Display Settings";
                k = 0x381FE1E9u;
                break;
            case OM_HUB:
            case OM_GAMEPLAY:
                text = "PAUSE OPTIONS";
                k = 0x1D7BB6C9u;
                break;
            case OM_CONTROLS: k = 0x04DC6DB5u; break;
            default: break;
        }
    } else if (line == 1) {
        if (screen == OM_DISPLAY && host_kind == 1) {
            text = "DISPLAY";
            k = 0xEF1BB23Bu;
        } else if (screen == OM_GAMEPLAY) {
            text = "Gameplay";
            k = 0xD0CF6EE1u;
        }
    }
    if (key) *key = k;
    return text;
}

int32_t om_dialog_is_open(const options_menu* m) { return m->dialog.open; }
int32_t om_dialog_focus(const options_menu* m) { return m->dialog.focus; }

// Before the first hub build the count is still 0, and the four fixed entries are reported.
int32_t om_hub_count(const options_menu* m) { return m->hub_count ? m->hub_count : 4; }

const om_hub_item* om_hub_entry_of(const options_menu* m, int i) {
    if (i >= 0 && i < 4) return &k_hub[i];
    // The fifth entry exists only when build_hub found the controls available.
    if (i == 4 && m->hub_count == 5) return &k_hub[4];
    return nullptr;
}

// Has no menu to ask, so Controls is never returned.
const om_hub_item* om_hub_entry(int i) { return i >= 0 && i < 4 ? &k_hub[i] : nullptr; }

int32_t om_hub_focus(const options_menu* m) { return m->hub.selected; }
// Undoes the plus one of the stored value, giving -1 when nothing is remembered.
int32_t om_hub_remembered(const options_menu* m) { return m->remembered_hub - 1; }

const char* om_package_name(int host_kind, int screen) {
    switch (screen) {
        case OM_DISPLAY:
        case OM_GAMEPLAY: return host_kind == 1 ? "UI_PauseOptions.vrn" : "UI_Options.vrn";
        case OM_CUSTOMIZE: return "UI_PC_Customize_Options.vrn";
        case OM_HUB: return host_kind == 1 ? "UI_PauseOptionsMain.vrn" : nullptr;
        case OM_CONTROLS: return "UI_Options_PC_Controller.vrn";
        default: return nullptr;
    }
}

const char* om_hub_package_name(int host_kind) {
    return host_kind == 1 ? "UI_PauseOptionsMain.vrn" : "UI_OptionsMain.vrn";
}

const char* om_dialog_package_name(void) { return "GenericDialog_SMALL.vrn"; }

uint32_t om_package_key(int host_kind, int screen) {
    const char* name = om_package_name(host_kind, screen);
    // Screens without a package get key 0 instead of a hash.
    return name ? fq_hash_upper(name) : 0;
}

int32_t om_exit_ms(int host_kind, int screen) { return gt_exit_complete_ms(om_package_name(host_kind, screen)); }

// click_list hit-tests against these positions and om_row_center_y derives row centres from them,
// so a changed number moves both.
gl_anchors om_anchors(int host_kind, int screen) {
    if (screen == OM_CUSTOMIZE) return gl_anchors_from_centres(-152, -120, 240, 36, 126, -122, 200, 32);
    if (host_kind == 1) return gl_anchors_from_centres(-150.2f, -120.9f, 240, 36, 124.7f, -122.9f, 231.18f, 32);
    return gl_anchors_from_centres(-151, -120, 240, 36, 126, -122, 216, 32);
}

uint32_t om_dialog_button_key(int second) { return second ? 0x0000061Cu : 0x0000F770u; }

void om_notify_resolution_lowered(options_menu* m) {
    if (m->screen == OM_DISPLAY && m->config.host_kind == 0 && !m->exiting) enter_screen(m, OM_DISPLAY);
}

// Stops at either end without wrapping and steps over rows that can't be selected. With a
// separator at 1, moving down from 0 lands on 2.
void om_list_move(om_list* l, int direction) {
    if (l->count <= 0 || direction == 0) return;
    int d = direction > 0 ? 1 : -1;
    if ((d < 0 && l->focus <= 0) || (d > 0 && l->focus >= l->count - 1)) return;
    int f = l->focus + d;
    while (!l->selectable[f] && f + d >= 0 && f + d < l->count) f += d;
    l->focus = f;
    // The window moves only as far as needed to bring the focus back to its edge.
    if (l->focus > l->top + OM_VISIBLE_ROWS - 1) l->top = l->focus - (OM_VISIBLE_ROWS - 1);
    if (l->focus < l->top) l->top = l->focus;
}

// Also returns 0 for an empty list, so the count has to be checked before using the result as a
// row.
int32_t om_first_selectable(const om_list* l) {
    for (int i = 0; i < l->count; ++i)
        if (l->selectable[i]) return i;
    return 0;
}

float om_scroll_tab(const options_menu* m) {
    // With fewer than two rows the division below would be by zero.
    if (m->row_count < 2) return 0.0f;
    return (float)m->list.focus / (float)(m->row_count - 1);
}

// The index counts from the top of the visible window, as in click_list, and not from the start of
// the list.
float om_row_center_y(const options_menu* m, int i) {
    gl_anchors a = om_anchors(m->config.host_kind, m->screen);
    return gl_row_top(&a, i) + a.pitch / 2;
}

// Clamps a copy before stepping and writes only when it returns 1. In a range of 0 to 3, a stored
// 7 steps down to 2, while a step up finds the clamped 3 at the limit and leaves the 7 in place.
int32_t om_slider_step(int32_t* value, int32_t min, int32_t max, int direction) {
    int32_t v = *value;
    if (v < min) v = min;
    if (v > max) v = max;
    if (direction < 0) {
        if (v <= min) return 0;
        *value = v - 1;
        return 1;
    }
    if (direction > 0) {
        if (v >= max) return 0;
        *value = v + 1;
        return 1;
    }
    return 0;
}

// Gives the filled share from 0 to 1: value 3 in a range of 1 to 5 gives 0.5. Values above max
// count as full, and an empty range gives 0.
float om_slider_fill(int32_t value, int32_t min, int32_t max) {
    if (min >= max || value < min) return 0.0f;
    int32_t v = value < max ? value : max;
    return (float)(v - min) / (float)(max - min);
}

/*
 * Keeps the rules for control bindings and applies them to structures the caller passes in; apart
 * from constant tables it holds no state. A keyboard binding is a scancode in one of an action's
 * slots. A pad binding is an action number stored under a button or hat direction, or an axis code
 * with a sign for steering and pedals. Reset and default functions fill these structures, capture
 * functions turn fresh input into an assignment, and display functions translate a binding back
 * for the two screen columns. A pad capture starts with cb_pad_capture_begin and then takes one
 * cb_pad_capture_frame call per sample until something is bound.
 */
#include "settings/controls_bind.h"

#include <cstdio>
#include <cstring>


struct kb_default {
    uint8_t action;
    uint8_t dik;
};

// Slot order carries meaning: the first slot of an action is its column 0 and the next one its
// column 1. An action listed once, such as 25, has no second slot, so cb_kb_capture refuses to
// change it.
static const kb_default k_kb_default[CB_KEY_SLOTS] = {
    {1, 200},  {1, 17},  {2, 208},  {2, 31},  {3, 203},  {3, 30},  {4, 205},  {4, 32},  {7, 42},
    {7, 39},   {8, 29},  {8, 52},   {5, 57},  {5, 207},  {6, 56},  {6, 184},  {11, 16}, {11, 13},
    {10, 46},  {10, 210}, {9, 48},  {9, 37},  {12, 1},   {12, 25}, {14, 19},  {14, 199}, {15, 28},
    {15, 59},  {16, 50}, {16, 60},  {17, 15}, {17, 61},  {18, 20}, {18, 62},  {19, 36}, {19, 22},
    {22, 35},  {22, 21}, {25, 6},   {49, 72}, {50, 80},  {51, 75}, {52, 77},  {53, 71}, {61, 73},
    {62, 38},  {54, 79}, {55, 81},  {56, 26}, {57, 27},  {58, 234}, {59, 229}, {60, 34}};

// Pairs of DirectInput key code and SDL scancode, searched linearly in both directions. A code
// without a pair translates to 0, which the slots read as no key.
static const uint16_t k_dik[][2] = {
    {1, 41},    {2, 30},    {3, 31},    {4, 32},    {5, 33},    {6, 34},    {7, 35},    {8, 36},    {9, 37},
    {10, 38},   {11, 39},   {12, 45},   {13, 46},   {14, 42},   {15, 43},   {16, 20},   {17, 26},   {18, 8},
    {19, 21},   {20, 23},   {21, 28},   {22, 24},   {23, 12},   {24, 18},   {25, 19},   {26, 47},   {27, 48},
    {28, 40},   {29, 224},  {30, 4},    {31, 22},   {32, 7},    {33, 9},    {34, 10},   {35, 11},   {36, 13},
    {37, 14},   {38, 15},   {39, 51},   {40, 52},   {41, 53},   {42, 225},  {43, 49},   {44, 29},   {45, 27},
    {46, 6},    {47, 25},   {48, 5},    {49, 17},   {50, 16},   {51, 54},   {52, 55},   {53, 56},   {54, 229},
    {55, 85},   {56, 226},  {57, 44},   {58, 57},   {59, 58},   {60, 59},   {61, 60},   {62, 61},   {63, 62},
    {64, 63},   {65, 64},   {66, 65},   {67, 66},   {68, 67},   {69, 83},   {70, 71},   {71, 95},   {72, 96},
    {73, 97},   {74, 86},   {75, 92},   {76, 93},   {77, 94},   {78, 87},   {79, 89},   {80, 90},   {81, 91},
    {82, 98},   {83, 99},   {86, 100},  {87, 68},   {88, 69},   {100, 104}, {101, 105}, {102, 106}, {156, 88},
    {157, 228}, {181, 84},  {183, 70},  {184, 230}, {197, 72},  {199, 74},  {200, 82},  {201, 75},  {203, 80},
    {205, 79},  {207, 77},  {208, 81},  {209, 78},  {210, 73},  {211, 76},  {219, 227}, {220, 231}, {221, 101}};

// A row with wheel set to 0 is left out when the shown device is a wheel.
struct row_def {
    uint32_t caption;
    int32_t action;
    int wheel;
};

static const row_def k_rows[CB_ROWS] = {
    {0x153E7337, 3, 0},  {0xBD7BA1AA, 4, 0},  {0x409607E2, 1, 1},  {0x82EBCC98, 2, 1},  {0x3EB318CE, 7, 1},
    {0xB7D33921, 8, 1},  {0xB3D1EA35, 5, 1},  {0xDF5AEF26, 6, 1},  {0x419CA63A, 10, 1}, {0x35B9F571, 9, 1},
    {0x4A1341B3, 15, 1}, {0x1E7E3391, 16, 1}, {0x58BAEBBA, 17, 1}, {0x735B2E6C, 18, 1}, {0x6FC04E6F, 14, 1},
    {0xA081F0CC, 22, 1}, {0x64730AAC, 19, 1}, {0x6F99F62A, 12, 1}};

// The index into buttons is the button number and the value is the action it triggers; entries a
// table row leaves out are 0, meaning unassigned.
struct known_pad {
    uint16_t vendor, product;
    int8_t buttons[12];
    int8_t hat[4];  // down, up, left, right
};

static const known_pad k_known[] = {
    {0x046D, 0xCA03, {5, 6, 9, 10, 15, 17, 16, 12, 8, 7}, {0, 0, 0, 0}},
    {0x0B43, 0x0003, {10, 9, 1, 2, 8, 7, 6, 5, 19, 22}, {0, 4, 0, 3}},
    {0x046D, 0xC216, {2, 1, 9, 10, 6, 5, 8, 7, 14, 12, 22, 19}, {18, 15, 16, 17}},
    {0x046D, 0xC21A, {2, 1, 9, 10, 6, 5, 8, 7, 14, 12, 22, 19}, {18, 15, 16, 17}},
    {0x046D, 0xC218, {2, 1, 9, 10, 6, 5, 8, 7, 14, 12, 22, 19}, {18, 15, 16, 17}},
    {0x046D, 0xC20A, {1, 2, 8, 9, 10, 7, 6, 5, 12}, {18, 15, 16, 17}},
    {0x05FD, 0x3002, {2, 10, 1, 9, 6, 5, 8, 7, 14, 12, 22, 19}, {18, 15, 16, 17}},
    {0x06A3, 0xFF0C, {2, 10, 1, 9, 7, 8, 6, 5, 19, 22}, {18, 15, 16, 17}},
    {0x045E, 0x0027, {1, 9, 2, 10, 6, 5}, {0, 0, 3, 4}},
};

int cb_dik_to_scancode(int code) {
    for (const auto& p : k_dik)
        if (p[0] == code) return p[1];
    return 0;
}

int cb_scancode_to_dik(int scancode) {
    if (scancode == 0) return 0;
    for (const auto& p : k_dik)
        if (p[1] == scancode) return p[0];
    return 0;
}

// Actions are copied position by position from the defaults, so the slot layout is the same after
// each reset.
void cb_kb_reset(key_slot keys[CB_KEY_SLOTS]) {
    if (!keys) return;
    for (int i = 0; i < CB_KEY_SLOTS; i++) {
        keys[i].action = k_kb_default[i].action;
        keys[i].unused = 0;
        keys[i].scancode = 0;
        int sc = cb_dik_to_scancode(k_kb_default[i].dik);
        // Codes 234 and 229 in the defaults have no pair in k_dik, so their slots keep the action
        // but stay without a key.
        if (!sc) continue;
        // A scancode may sit in one slot at a time; on a duplicate the later default wins and the
        // earlier slot is emptied.
        for (int j = 0; j < i; j++)
            if (keys[j].scancode == sc) keys[j].scancode = 0;
        keys[i].scancode = (int16_t)sc;
    }
}

// First slot of the action and the next slot with the same action (-1 each).
static void action_slots(const key_slot* keys, int action, int* i, int* j) {
    *i = *j = -1;
    // Both results are needed as slot positions, so empty slots count too; the scan stops at the
    // second match.
    for (int k = 0; k < CB_KEY_SLOTS; k++) {
        if (keys[k].action != action) continue;
        if (*i < 0) *i = k;
        else {
            *j = k;
            return;
        }
    }
}

// Fills out without gaps and returns the count: with an empty first slot the second key lands in
// out[0].
int cb_kb_keys(const key_slot* keys, int action, int out[2]) {
    if (!keys || !out || action <= 0) return 0;
    int i, j, n = 0;
    action_slots(keys, action, &i, &j);
    if (i >= 0 && keys[i].scancode) out[n++] = keys[i].scancode;
    if (j >= 0 && keys[j].scancode) out[n++] = keys[j].scancode;
    return n;
}

// Returns 1 when the key was stored and 0 when nothing changed. Scancode 41 is Escape, which the
// menu uses to cancel a capture, so it can't be bound here.
int cb_kb_capture(key_slot* keys, int action, int second, int scancode) {
    if (!keys || action <= 0 || scancode < 1 || scancode > 511 || scancode == 41) return 0;
    int i, j;
    action_slots(keys, action, &i, &j);
    if (i < 0 || j < 0) return 0;
    // Takes the key away from whatever slot holds it, including the other slot of the same action,
    // before it is stored again.
    for (int k = 0; k < CB_KEY_SLOTS; k++)
        if (keys[k].scancode == scancode) keys[k].scancode = 0;
    keys[second ? j : i].scancode = (int16_t)scancode;
    // Keeps the first slot filled before the second. If an action has key 26 in its first slot
    // only and 26 is captured for the second, the loop above empties the first, the store fills
    // the second, and this moves 26 back to the first.
    if (keys[i].scancode == 0) {
        keys[i].scancode = keys[j].scancode;
        keys[j].scancode = 0;
    }
    if (keys[i].scancode == keys[j].scancode) keys[j].scancode = 0;
    return 1;
}

// Column 0 falls through to the second slot when the first is empty, and column 1 then shows
// nothing, so a lone key appears once and in the left cell.
int cb_kb_display(const key_slot* keys, int action, int second) {
    if (!keys || action <= 0) return 0;
    int first = -1;
    for (int k = 0; k < CB_KEY_SLOTS; k++) {
        if (keys[k].action != action) continue;
        if (first < 0) {
            first = k;
            if (!second && keys[k].scancode) return keys[k].scancode;
            if (second && !keys[k].scancode) return 0;
            continue;
        }
        if (keys[k].scancode) return keys[k].scancode;
    }
    return 0;
}

// Ids are numbered after filtering: a wheel drops the two steering rows and gets ids 1 to 16,
// other classes get 1 to 18. The caller's array must have room for all 18.
int cb_rows(int device_class, controls_row out[18]) {
    if (!out) return 0;
    int n = 0;
    for (int r = 0; r < CB_ROWS; r++) {
        if (device_class == 2 && !k_rows[r].wheel) continue;
        out[n].id = n + 1;
        out[n].caption_key = k_rows[r].caption;
        out[n].action = k_rows[r].action;
        n++;
    }
    return n;
}

uint32_t cb_title_key(int device_class) {
    if (device_class == 1) return 0xF91FBA4Du;
    if (device_class == 2) return 0x14D4BD3Bu;
    return 0x5CF08EB7u;
}

int cb_pad_class(const pad_record* device) { return (device && device->is_wheel) ? 2 : 1; }

// Counts the axes present among the first eight, the range axis_mask describes.
static int axis_count(uint32_t mask) { return __builtin_popcount(mask & 0xFFu); }

// Rebuilds the whole mapping from the device's ids, button count and axes. With a null device the
// result has neutral codes and signs but nothing bound.
void cb_pad_defaults(pad_mapping* m, const pad_record* device) {
    if (!m) return;
    uint8_t guid[16];
    // The guid identifies the pad the mapping belongs to, so it is carried across the wipe.
    memcpy(guid, m->guid, 16);
    memset(m, 0, sizeof *m);
    memcpy(m->guid, guid, 16);
    // Axis codes are the axis number times 4, so 4 means axis 1.
    m->pedal_code = 4;
    m->steer_sign = 1;
    m->throttle_sign = -1;
    m->brake_sign = -1;
    m->pedal_sign = 1;
    m->pedals_one_axis = 1;
    if (!device) return;
    const known_pad* known = nullptr;
    for (const known_pad& k : k_known)
        if (k.vendor == device->vendor && k.product == device->product) known = &k;
    if (known) {
        // A listed pad gets its own button layout and directions for hat 0 only; entries 20 to 31
        // stay unassigned.
        for (int b = 0; b < 12; b++) m->actions[b] = known->buttons[b];
        for (int d = 0; d < 4; d++) m->actions[16 + d] = known->hat[d];
    } else if (device->button_count <= 5) {
        static const int8_t k_small[5] = {6, 5, 8, 7, 9};
        for (int b = 0; b < 5; b++) m->actions[b] = k_small[b];
        // Entries from 16 on are hat directions, four per hat in the order down, up, left, right.
        // With so few buttons, the hats also take actions 1 and 2 on up and down.
        for (int h = 0; h < 4; h++) {
            m->actions[16 + 4 * h + 0] = 2;
            m->actions[16 + 4 * h + 1] = 1;
            m->actions[16 + 4 * h + 2] = 3;
            m->actions[16 + 4 * h + 3] = 4;
        }
    } else {
        static const int8_t k_mid[7] = {2, 1, 6, 5, 8, 7, 9};
        static const int8_t k_big[10] = {2, 1, 9, 10, 6, 5, 8, 7, 22, 19};
        if (device->button_count <= 7)
            for (int b = 0; b < 7; b++) m->actions[b] = k_mid[b];
        else
            for (int b = 0; b < 10; b++) m->actions[b] = k_big[b];
        for (int h = 0; h < 4; h++) {
            m->actions[16 + 4 * h + 2] = 3;
            m->actions[16 + 4 * h + 3] = 4;
        }
    }
    uint32_t mask = device->axis_mask;
    // Without axes both steering and pedals stay unbound, and just the button and hat entries
    // work.
    if (mask == 0) return;
    m->steer_bound = 1;
    m->steer_code = 0;
    m->steer_sign = 1;
    bool a1 = mask & (1u << 1), a2 = mask & (1u << 2), a5 = mask & (1u << 5), a6 = mask & (1u << 6);
    if (!device->is_wheel) {
        // Code 8 is axis 2 for this one pad. Otherwise up to three axes select code 4, axis 1, and
        // more select code 20, axis 5.
        if (device->vendor == 0x0B43 && device->product == 0x0003) m->pedal_code = 8;
        else m->pedal_code = axis_count(mask) <= 3 ? 4 : 20;
        m->pedal_bound = 1;
    } else if (a6) {
        if (a1 && !a2) {
            m->pedal_code = 24;
            m->pedal_bound = 1;
        }
    } else if (a1 && !a2 && !a5) {
        // A wheel with axis 1 but none of axes 2, 5 and 6 gets its pedals on axis 1. Other wheel
        // layouts outside these two cases keep the pedals unbound.
        m->pedal_code = 4;
        m->pedal_bound = 1;
    }
}

// Actions 3 and 4 share the steering axis. Actions 1 and 2 share the pedal axis while
// pedals_one_axis is set and otherwise have an axis each.
int cb_pad_axis_code(const pad_mapping* m, int action) {
    if (!m) return -1;
    if (action == 3 || action == 4) return m->steer_bound ? m->steer_code : -1;
    if (action == 1 || action == 2) {
        if (m->pedals_one_axis) return m->pedal_bound ? m->pedal_code : -1;
        if (action == 1) return m->throttle_bound ? m->throttle_code : -1;
        return m->brake_bound ? m->brake_code : -1;
    }
    return -1;
}

void cb_pad_assign_control(pad_mapping* m, int action, int column, int index) {
    if (!m || index < 0 || index >= CB_PAD_ENTRIES) return;
    // Column 1 of an ordinary action keeps the first other entry holding it. With action 10 on
    // entries 2 and 5, capturing entry 7 for column 1 keeps 2, clears 5 and sets 7. Actions 1 to 4
    // keep a single entry, because an axis may fill their other column.
    bool keep_first = (action < 1 || action > 4) && column == 1;
    for (int k = 0; k < CB_PAD_ENTRIES; k++) {
        if (k == index || m->actions[k] != action) continue;
        if (keep_first) {
            keep_first = false;
            continue;
        }
        m->actions[k] = 0;
    }
    m->actions[index] = action;
}

void cb_pad_assign_axis(pad_mapping* m, int action, int axis, int direction) {
    if (!m) return;
    int32_t code = axis * 4;
    // Releases the axis from each function that uses it, so one axis can't steer and work a pedal
    // together. Codes and signs stay behind and are compared below.
    if (m->steer_code == code) m->steer_bound = 0;
    if (m->throttle_code == code) m->throttle_bound = 0;
    if (m->brake_code == code) m->brake_bound = 0;
    if (m->pedal_code == code) m->pedal_bound = 0;
    if (action == 3 || action == 4) {
        m->steer_code = code;
        m->steer_bound = 1;
        // The stored sign makes movement towards action 3 negative and towards action 4 positive,
        // which is what cx_steer expects.
        m->steer_sign = action == 3 ? -direction : direction;
    } else if (action == 1) {
        m->throttle_code = code;
        m->throttle_sign = direction;
        // When the brake was last put on this same axis in the opposite direction, the two merge
        // into one pedal axis. Throttle captured at direction 1 against a brake at -1 gives
        // pedal_sign -1, so the throttle side reads negative.
        if (m->brake_code == code && m->brake_sign != direction) {
            m->pedal_code = code;
            m->pedal_sign = -direction;
            m->pedal_bound = 1;
            m->pedals_one_axis = 1;
        } else {
            m->throttle_bound = 1;
            m->pedals_one_axis = 0;
        }
    } else if (action == 2) {
        m->brake_code = code;
        m->brake_sign = direction;
        if (m->throttle_code == code && m->throttle_sign != direction) {
            m->pedal_code = code;
            m->pedal_sign = direction;
            m->pedal_bound = 1;
            m->pedals_one_axis = 1;
        } else {
            m->brake_bound = 1;
            m->pedals_one_axis = 0;
        }
    }
}

// Packs the kind into the low 32 bits and the value into the high 32 bits; a result of 0 therefore
// means no binding.
static uint64_t binding(uint32_t kind, uint32_t value) { return (uint64_t)kind | ((uint64_t)value << 32); }

// An axis takes column 0 and the first button or hat entry moves to column 1. Without an axis, the
// columns show the first and second matching entries in index order.
uint64_t cb_pad_display(const pad_mapping* m, int action, int column) {
    if (!m || action <= 0) return 0;
    int nth = column;
    int axis = cb_pad_axis_code(m, action);
    if (axis >= 0) {
        if (column == 0) return binding(1, (uint32_t)axis);
        nth = 0;
    }
    for (int k = 0; k < CB_PAD_ENTRIES; k++) {
        if (m->actions[k] != action) continue;
        if (nth-- > 0) continue;
        // Kind 2 carries the button number and kind 3 the hat number without its direction: entry
        // 22 gives 22 / 4 - 4 = 1.
        return k < 16 ? binding(2, (uint32_t)k) : binding(3, (uint32_t)(k / 4 - 4));
    }
    return 0;
}

void cb_pad_capture_begin(pad_capture* cap) {
    if (!cap) return;
    memset(cap, 0, sizeof *cap);
    cap->armed = 1;
}

// Returns the offset within a hat's four entries: 0 down, 1 up, 2 left, 3 right. Exact diagonals
// go sideways, so 4500 is right and 31500 is left. Callers filter out -1 first, since it would
// wrap to 35999 and read as up.
int cb_pov_direction(int angle) {
    int a = angle % 36000;
    if (a < 0) a += 36000;
    if (a < 4500 || a > 31500) return 1;
    if (a >= 13501 && a <= 22499) return 0;
    if (a >= 4500 && a <= 13500) return 3;
    return 2;
}

int cb_pad_capture_frame(pad_mapping* m, pad_capture* cap, int action, int column, const pad_sample* sample,
                         int is_wheel) {
    if (!m || !cap || !sample || !cap->armed) return 0;
    // The first sample serves as a reference only, so a button already held when the capture
    // starts, such as the one that opened it, is not bound.
    if (!cap->has_baseline) {
        cap->baseline = *sample;
        cap->has_baseline = 1;
        return 0;
    }
    int bound = 0;
    for (int b = 0; b < 16 && !bound; b++) {
        uint32_t bit = 1u << b;
        if ((sample->buttons & bit) && !(cap->baseline.buttons & bit)) {
            cb_pad_assign_control(m, action, column, b);
            bound = 1;
        }
    }
    for (int h = 0; h < 4 && !bound; h++) {
        if (sample->hat[h] == -1) continue;
        cb_pad_assign_control(m, action, column, 16 + 4 * h + cb_pov_direction(sample->hat[h]));
        bound = 1;
    }
    // Axes are tried last, and for the driving actions alone, since no other action can hold an
    // axis.
    if (!bound && action >= 1 && action <= 4) {
        static const int k_axis_order[8] = {0, 3, 1, 4, 2, 5, 6, 7};
        int32_t threshold = is_wheel ? 500 : 1000;
        for (int a : k_axis_order) {
            // The difference is taken in 64 bits and against the previous sample, not the start of
            // the capture. A pad axis drifting 600 per sample stays below 1000 each time and
            // doesn't bind; one that jumps 1500 does.
            int64_t d = (int64_t)sample->axis[a] - cap->baseline.axis[a];
            if (d > threshold || d < -threshold) {
                cb_pad_assign_axis(m, action, a, d > 0 ? 1 : -1);
                bound = 1;
                break;
            }
        }
    }
    cap->baseline = *sample;
    if (bound) cap->armed = 0;
    return bound;
}

// Compares exactly n bytes without regard to ASCII case and doesn't stop at a terminator, so both
// strings must hold at least n bytes.
static int ieq_n(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        int x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return 0;
    }
    return 1;
}

// Writes a terminated text of at most 23 characters; a missing or empty name becomes "---".
void cb_format_name(const char* name, int is_pad, char out[24]) {
    if (!out) return;
    if (!name || !name[0]) {
        memcpy(out, "---", 4);
        return;
    }
    char tmp[72];
    size_t n = strnlen(name, 65);
    if (n >= 65) n = 1;
    memcpy(tmp, name, n);
    tmp[n] = 0;
    if (is_pad) {
        if (n >= 6 && ieq_n(tmp, "Button", 6)) {
            size_t i = 6;
            while (i < n && tmp[i] == ' ') i++;
            size_t d = i;
            while (i < n && tmp[i] >= '0' && tmp[i] <= '9') i++;
            // Rewrites the text only if it ends right after one to five digits, which also keeps
            // the number small enough for a long. Numbers shift to counting from one: "Button 0"
            // becomes "Button 1".
            if (i == n && i > d && i - d <= 5) {
                long v = 0;
                for (size_t k = d; k < i; k++) v = v * 10 + (tmp[k] - '0');
                snprintf(tmp, sizeof tmp, "Button %ld", v + 1);
            }
        }
    } else {
        static const char* const k_left[3][2] = {{"Shift", "Left Shift"}, {"Alt", "Left Alt"}, {"Ctrl", "Left Ctrl"}};
        // The three names differ in length, and n keeps the old length, so a name already replaced
        // can't match a later pair.
        for (const auto& p : k_left)
            if (strlen(p[0]) == n && ieq_n(tmp, p[0], n)) snprintf(tmp, sizeof tmp, "%s", p[1]);
    }
    size_t len = strlen(tmp);
    if (len > 23) len = 23;
    memcpy(out, tmp, len);
    out[len] = 0;
}

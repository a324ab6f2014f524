// Control bindings, their persistence and the controls screen model; plain
// computations on records, no devices.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "fx_settings.h"
#include "settings/controls_bind.h"
#include "settings/controls_menu.h"
#include "settings/controls_sdl.h"
#include "settings/controls_store.h"
#include "settings/settings.h"

// Checks key and pad bindings as plain records, then their storage, then the controls screen that
// edits them. The cb_ functions change 53 key slots or a pad mapping directly; the cs_ functions
// save a controls_state and load it back; the cm_ model works on the same state through a pointer,
// so edits on the screen show up in the record. Captures span several calls: one arms them, a
// first pad frame records what is already held, and a later change binds the control.
static int slot_of(const key_slot* keys, int action, int nth) {
    // The && lets nth count down only on slots of the wanted action, so 0 gives its first slot.
    // Callers index with the result directly and so must ask for a slot that exists.
    for (int i = 0; i < 53; i++)
        if (keys[i].action == action && nth-- == 0) return i;
    return -1;
}

TEST(KeyBindings, Defaults) {
    key_slot k[53];
    cb_kb_reset(k);
    std::set<int> seen;
    for (int i = 0; i < 53; i++) {
        // Scancode 0 marks an empty slot, which may occur many times; real scancodes must be
        // unique across all actions.
        if (!k[i].scancode) continue;
        EXPECT_TRUE(seen.insert(k[i].scancode).second) << "scancode twice: " << k[i].scancode;
    }
    int out[2];
    EXPECT_EQ(cb_kb_keys(k, 58, out), 0);
    EXPECT_EQ(cb_kb_keys(k, 59, out), 0);
    struct Case {
        int action, n, a, b;
    };
    // Columns are the action, its number of keys and the scancodes in display order; b is not
    // checked when there is just one key.
    const Case cases[] = {{1, 2, 82, 26},  {2, 2, 81, 22},  {3, 2, 80, 4},   {4, 2, 79, 7},  {7, 2, 225, 51},
                          {8, 2, 224, 55}, {5, 2, 44, 77},  {6, 2, 226, 230}, {12, 2, 41, 19}, {25, 1, 34, 0},
                          {62, 1, 15, 0},  {60, 1, 10, 0},  {40, 0, 0, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(cb_kb_keys(k, c.action, out), c.n) << c.action;
        if (c.n > 0) {
            EXPECT_EQ(out[0], c.a) << c.action;
        }
        if (c.n > 1) {
            EXPECT_EQ(out[1], c.b) << c.action;
        }
    }
    EXPECT_EQ(k[0].action, 1);
    EXPECT_EQ(k[52].action, 60);

    struct Dik {
        int dik, sc;
    };
    // Codes with no matching scancode, here 229, 234 and 0, give 0.
    const Dik diks[] = {{1, 41}, {200, 82}, {221, 101}, {54, 229}, {229, 0}, {234, 0}, {0, 0}};
    for (const Dik& d : diks) EXPECT_EQ(cb_dik_to_scancode(d.dik), d.sc) << d.dik;
    EXPECT_EQ(cb_scancode_to_dik(82), 200);
    EXPECT_EQ(cb_scancode_to_dik(0), 0);
    EXPECT_EQ(cb_scancode_to_dik(500), 0);
    for (int dik = 1; dik < 256; dik++) {
        int sc = cb_dik_to_scancode(dik);
        if (sc) {
            // The round trip also proves that no two codes share a scancode, or one of them would
            // come back as the other.
            EXPECT_EQ(cb_scancode_to_dik(sc), dik);
        }
    }
}

TEST(KeyBindings, Capture) {
    key_slot k[53];
    cb_kb_reset(k);
    // Refused captures return 0 and leave the slots as they were. Scancodes 0 and 512 are the
    // first ones outside the accepted range.
    EXPECT_EQ(cb_kb_capture(k, 1, 0, 41), 0);  // Escape
    EXPECT_EQ(cb_kb_capture(k, 1, 0, 0), 0);
    EXPECT_EQ(cb_kb_capture(k, 1, 0, 512), 0);
    EXPECT_EQ(cb_kb_capture(k, 25, 0, 30), 0);  // one slot only
    EXPECT_EQ(cb_kb_capture(k, 40, 0, 30), 0);  // no slot

    // Action 1's second column takes Left away from action 3.
    ASSERT_EQ(cb_kb_capture(k, 1, 1, 80), 1);
    int out[2];
    ASSERT_EQ(cb_kb_keys(k, 1, out), 2);
    EXPECT_EQ(out[0], 82);
    EXPECT_EQ(out[1], 80);
    // Action 3 had 80 and 4 by default; losing 80 leaves one key.
    ASSERT_EQ(cb_kb_keys(k, 3, out), 1);
    EXPECT_EQ(out[0], 4);
    // Action 3's first slot is empty now; display still shows its key first.
    EXPECT_EQ(k[slot_of(k, 3, 0)].scancode, 0);
    // Display skips empty slots, so the key in the second slot shows in column 0 although it
    // hasn't moved in the record.
    EXPECT_EQ(cb_kb_display(k, 3, 0), 4);
    EXPECT_EQ(cb_kb_display(k, 3, 1), 0);

    // Capturing into the second column while the first is empty moves it up.
    k[slot_of(k, 3, 1)].scancode = 0;
    ASSERT_EQ(cb_kb_capture(k, 3, 1, 60), 1);
    EXPECT_EQ(k[slot_of(k, 3, 0)].scancode, 60);
    EXPECT_EQ(k[slot_of(k, 3, 1)].scancode, 0);
    // The same key in both columns stays once.
    ASSERT_EQ(cb_kb_capture(k, 3, 1, 61), 1);
    // The slots hold 60 and 61 at this point. Putting 61 in column 0 replaces 60 and clears the
    // second slot, so the key isn't listed twice.
    ASSERT_EQ(cb_kb_capture(k, 3, 0, 61), 1);
    EXPECT_EQ(k[slot_of(k, 3, 0)].scancode, 61);
    EXPECT_EQ(k[slot_of(k, 3, 1)].scancode, 0);
    EXPECT_EQ(cb_kb_display(k, 3, 0), 61);
    EXPECT_EQ(cb_kb_display(k, 1, 1), 80);
}

TEST(KeyBindings, RowsAndTitles) {
    controls_row rows[18];
    // The first argument is the device class: 0 for the keyboard, 1 for a pad, 2 for a wheel. Row
    // order is not action order: row 0 is action 3 here and action 1 on a wheel.
    ASSERT_EQ(cb_rows(0, rows), 18);
    EXPECT_EQ(rows[0].id, 1);
    EXPECT_EQ(rows[0].caption_key, 0x153E7337u);
    EXPECT_EQ(rows[0].action, 3);
    EXPECT_EQ(rows[17].action, 12);
    ASSERT_EQ(cb_rows(2, rows), 16);
    EXPECT_EQ(rows[0].id, 1);
    EXPECT_EQ(rows[0].action, 1);
    EXPECT_EQ(rows[15].id, 16);
    EXPECT_EQ(cb_rows(1, rows), 18);
    EXPECT_EQ(cb_title_key(0), 0x5CF08EB7u);
    EXPECT_EQ(cb_title_key(1), 0xF91FBA4Du);
    EXPECT_EQ(cb_title_key(2), 0x14D4BD3Bu);
    pad_record wheel = {};
    wheel.is_wheel = 1;
    EXPECT_EQ(cb_pad_class(&wheel), 2);
    wheel.is_wheel = 0;
    EXPECT_EQ(cb_pad_class(&wheel), 1);
}

// Fills in just the fields that pick a default layout. Bit n of axes stands for axis n, so 0x43
// means axes 0, 1 and 6. The GUID stays zero.
static pad_record device(uint32_t vendor, uint32_t product, int buttons, uint32_t axes, int wheel) {
    pad_record d = {};
    d.vendor = vendor;
    d.product = product;
    d.button_count = buttons;
    d.axis_mask = axes;
    d.is_wheel = wheel;
    return d;
}

TEST(PadBindings, DefaultLayouts) {
    struct Case {
        // The controls in actions[] are numbered 0 to 15 for buttons and from 16 for hats, four
        // directions each, so hat 3 starts at 16 + 4 * 3 = 28.
        const char* what;
        pad_record dev;
        int buttons[12];
        int hat[4];  // hat 0 down, up, left, right
        int hat3[4];
    };
    // The first three rows are devices with a layout of their own; the last three share an id and
    // differ only in their number of buttons.
    const Case cases[] = {
        {"046D:C216", device(0x046D, 0xC216, 12, 0x0F, 0), {2, 1, 9, 10, 6, 5, 8, 7, 14, 12, 22, 19},
         {18, 15, 16, 17}, {0, 0, 0, 0}},
        {"045E:0027", device(0x045E, 0x0027, 6, 0x03, 0), {1, 9, 2, 10, 6, 5}, {0, 0, 3, 4}, {0, 0, 0, 0}},
        {"046D:CA03", device(0x046D, 0xCA03, 10, 0x03, 1), {5, 6, 9, 10, 15, 17, 16, 12, 8, 7}, {0, 0, 0, 0},
         {0, 0, 0, 0}},
        {"four buttons", device(1, 2, 4, 0x03, 0), {6, 5, 8, 7, 9}, {2, 1, 3, 4}, {2, 1, 3, 4}},
        {"seven buttons", device(1, 2, 7, 0x03, 0), {2, 1, 6, 5, 8, 7, 9}, {0, 0, 3, 4}, {0, 0, 3, 4}},
        {"twelve buttons", device(1, 2, 12, 0x03, 0), {2, 1, 9, 10, 6, 5, 8, 7, 22, 19}, {0, 0, 3, 4},
         {0, 0, 3, 4}},
    };
    for (const Case& c : cases) {
        pad_mapping m;
        // The garbage fill shows that the defaults really write the fields checked below, cleared
        // ones included, while the GUID set next must survive.
        memset(&m, 0xAB, sizeof m);
        memset(m.guid, 5, 16);
        cb_pad_defaults(&m, &c.dev);
        EXPECT_EQ(m.guid[0], 5) << c.what;
        // Rows with fewer than twelve entries are padded with zeros by the initialiser, so the
        // unlisted buttons must be unbound.
        for (int b = 0; b < 16; b++) EXPECT_EQ(m.actions[b], b < 12 ? c.buttons[b] : 0) << c.what << " button " << b;
        for (int d = 0; d < 4; d++) {
            EXPECT_EQ(m.actions[16 + d], c.hat[d]) << c.what << " hat dir " << d;
            EXPECT_EQ(m.actions[28 + d], c.hat3[d]) << c.what << " hat 3 dir " << d;
        }
        EXPECT_EQ(m.throttle_sign, -1);
        EXPECT_EQ(m.brake_sign, -1);
        EXPECT_EQ(m.pedal_sign, 1);
        EXPECT_EQ(m.pedals_one_axis, 1);
    }

    struct Axes {
        const char* what;
        pad_record dev;
        // A code is four times the axis number: 8 is axis 2 and 24 is axis 6. The code stays 4 in
        // rows where the pedal is unbound, so pedal_bound has to be read first.
        int steer_bound, pedal_bound, pedal_code;
    };
    const Axes axes[] = {
        {"no axes", device(1, 2, 8, 0x00, 0), 0, 0, 4},
        {"pad, 3 axes", device(1, 2, 8, 0x07, 0), 1, 1, 4},
        {"pad, 4 axes", device(1, 2, 8, 0x0F, 0), 1, 1, 20},
        {"0B43:0003", device(0x0B43, 0x0003, 10, 0x0F, 0), 1, 1, 8},
        {"wheel, axes 0 1 6", device(1, 2, 8, 0x43, 1), 1, 1, 24},
        {"wheel, axes 0 1 2 6", device(1, 2, 8, 0x47, 1), 1, 0, 4},
        {"wheel, axes 0 1", device(1, 2, 8, 0x03, 1), 1, 1, 4},
        {"wheel, axes 0 1 5", device(1, 2, 8, 0x23, 1), 1, 0, 4},
        {"wheel, axis 0", device(1, 2, 8, 0x01, 1), 1, 0, 4},
    };
    for (const Axes& c : axes) {
        pad_mapping m = {};
        cb_pad_defaults(&m, &c.dev);
        EXPECT_EQ(m.steer_bound, c.steer_bound) << c.what;
        EXPECT_EQ(m.steer_code, 0) << c.what;
        EXPECT_EQ(m.steer_sign, 1) << c.what;
        EXPECT_EQ(m.pedal_bound, c.pedal_bound) << c.what;
        EXPECT_EQ(m.pedal_code, c.pedal_code) << c.what;
        // Defaults put both pedals on the combined axis, if any; separate throttle and brake axes
        // come from later assignments.
        EXPECT_EQ(m.throttle_bound + m.brake_bound, 0) << c.what;
    }
}

TEST(PadBindings, AssignAndDisplay) {
    pad_mapping m = {};
    pad_record dev = device(1, 2, 12, 0x0F, 0);
    cb_pad_defaults(&m, &dev);
    // A button bound to another action is taken over; the action's old button
    // is cleared (actions 1..4 keep one control).
    cb_pad_assign_control(&m, 1, 1, 0);
    // Button 0 belonged to action 2 and button 1 to action 1. Although column 1 was asked for,
    // action 1 ends up with button 0 alone.
    EXPECT_EQ(m.actions[0], 1);
    EXPECT_EQ(m.actions[1], 0);
    // Outside 1..4, column 1 keeps the first existing control.
    cb_pad_assign_control(&m, 6, 1, 11);
    // Button 4 is the default of action 6, and button 11 joins it as a second control.
    EXPECT_EQ(m.actions[4], 6);
    EXPECT_EQ(m.actions[11], 6);
    cb_pad_assign_control(&m, 6, 1, 12);
    // A further assignment to column 1 replaces the second control, 11 by 12, and leaves the first
    // alone.
    EXPECT_EQ(m.actions[4], 6);
    EXPECT_EQ(m.actions[11], 0);
    EXPECT_EQ(m.actions[12], 6);
    cb_pad_assign_control(&m, 6, 0, 13);
    // Assigning column 0 drops both earlier controls, 4 and 12, and leaves just 13.
    EXPECT_EQ(m.actions[4] + m.actions[12], 0);
    // Controls run from 0 to 31, so 32 is the first invalid one.
    cb_pad_assign_control(&m, 6, 0, 32);  // ignored
    EXPECT_EQ(m.actions[13], 6);

    // The low half of the value is the kind (0 nothing, 1 axis, 2 button, 3 hat) and the high half
    // says which one. Axes come first, then buttons.
    EXPECT_EQ(cb_pad_display(&m, 3, 0), 1ull);  // axis 0, code 0
    EXPECT_EQ(cb_pad_display(&m, 1, 0), 1ull | (20ull << 32));
    EXPECT_EQ(cb_pad_display(&m, 1, 1), 2ull | (0ull << 32));  // then its first button
    EXPECT_EQ(cb_pad_display(&m, 6, 0), 2ull | (13ull << 32));
    EXPECT_EQ(cb_pad_display(&m, 6, 1), 0ull);
    EXPECT_EQ(cb_pad_display(&m, 4, 1), 3ull | (0ull << 32));  // hat 0 right

    // Throttle and brake on one axis in opposite directions become the pedal.
    pad_mapping p = {};
    cb_pad_defaults(&p, &dev);
    // The arguments after the mapping are action, axis and direction. Action 1 is the throttle, 2
    // the brake, 3 and 4 the two steering directions.
    cb_pad_assign_axis(&p, 2, 1, 1);
    EXPECT_EQ(p.brake_bound, 1);
    EXPECT_EQ(p.brake_code, 4);
    // Binding the brake alone ends the one-axis mode but leaves the old pedal binding in the
    // record.
    EXPECT_EQ(p.pedals_one_axis, 0);
    EXPECT_EQ(p.pedal_bound, 1);  // the default pedal is on axis 5
    cb_pad_assign_axis(&p, 1, 1, -1);
    // The brake is on axis 1 going up and the throttle now goes down it, so both fold into the
    // pedal with code 4 * 1, and the brake's own binding is cleared.
    EXPECT_EQ(p.pedals_one_axis, 1);
    EXPECT_EQ(p.pedal_bound, 1);
    EXPECT_EQ(p.pedal_code, 4);
    EXPECT_EQ(p.pedal_sign, 1);
    EXPECT_EQ(p.brake_bound, 0);
    // In the same direction it only rebinds the throttle.
    pad_mapping q = {};
    cb_pad_defaults(&q, &dev);
    cb_pad_assign_axis(&q, 2, 3, 1);
    cb_pad_assign_axis(&q, 1, 3, 1);
    EXPECT_EQ(q.pedals_one_axis, 0);
    EXPECT_EQ(q.throttle_bound, 1);
    EXPECT_EQ(q.throttle_code, 12);
    // One axis can't mean both in the same direction, so the brake loses it to the throttle.
    EXPECT_EQ(q.brake_bound, 0);
    // Steering signs follow the action.
    cb_pad_assign_axis(&q, 3, 2, 1);
    EXPECT_EQ(q.steer_code, 8);
    // Action 3 with a positive direction and action 4 with a negative one describe the same
    // orientation, so both store -1.
    EXPECT_EQ(q.steer_sign, -1);
    cb_pad_assign_axis(&q, 4, 2, -1);
    EXPECT_EQ(q.steer_sign, -1);
    cb_pad_assign_axis(&q, 9, 2, 1);  // other actions only unbind
    // Action 9 can't hold an axis, yet axis 2 is still taken away from steering.
    EXPECT_EQ(q.steer_bound, 0);
}

static pad_sample idle() {
    pad_sample s = {};
    // -1 is a centred hat; zero would be an angle and read as up.
    for (int h = 0; h < 4; h++) s.hat[h] = -1;
    return s;
}

TEST(PadBindings, CaptureFrames) {
    pad_record dev = device(1, 2, 12, 0x0F, 0);
    pad_mapping m = {};
    cb_pad_defaults(&m, &dev);
    pad_capture cap;
    pad_sample s = idle();
    cap = pad_capture{};
    EXPECT_EQ(cb_pad_capture_frame(&m, &cap, 9, 0, &s, 0), 0);  // not armed
    cb_pad_capture_begin(&cap);
    // A button held before the capture began is not taken until pressed again.
    s.buttons = 1u << 5;
    // The first frame after arming only records what is held, so button 5 counts once it has been
    // released and pressed again.
    EXPECT_EQ(cb_pad_capture_frame(&m, &cap, 9, 0, &s, 0), 0);  // baseline
    EXPECT_EQ(cb_pad_capture_frame(&m, &cap, 9, 0, &s, 0), 0);
    s.buttons = 0;
    EXPECT_EQ(cb_pad_capture_frame(&m, &cap, 9, 0, &s, 0), 0);
    s.buttons = 1u << 5;
    EXPECT_EQ(cb_pad_capture_frame(&m, &cap, 9, 0, &s, 0), 1);
    EXPECT_EQ(m.actions[5], 9);
    EXPECT_EQ(cap.armed, 0);
    // The capture disarmed itself on success, so the button that is still down binds nothing more.
    EXPECT_EQ(cb_pad_capture_frame(&m, &cap, 9, 0, &s, 0), 0);

    // Hats by angle.
    struct Hat {
        int angle, dir;
    };
    // Angles are hundredths of a degree, and directions are 0 down, 1 up, 2 left, 3 right. Right
    // and left own both edges of their quarter: 4500 and 13500 are right, 4499 is up and 13501
    // down. -9000 wraps to 27000, which is left.
    const Hat hats[] = {{0, 1},     {4499, 1},  {4500, 3},  {13500, 3}, {13501, 0}, {22499, 0},
                        {22500, 2}, {31500, 2}, {31501, 1}, {36000, 1}, {-9000, 2}};
    for (const Hat& h : hats) {
        EXPECT_EQ(cb_pov_direction(h.angle), h.dir) << h.angle;
        // Works on a copy so that one angle's binding can't affect the next.
        pad_mapping mm = m;
        cb_pad_capture_begin(&cap);
        pad_sample a = idle();
        cb_pad_capture_frame(&mm, &cap, 14, 0, &a, 0);
        a.hat[2] = h.angle;
        ASSERT_EQ(cb_pad_capture_frame(&mm, &cap, 14, 0, &a, 0), 1) << h.angle;
        // Hat 2 starts at 16 + 8, so an angle of 4500, direction 3, binds control 27.
        EXPECT_EQ(mm.actions[16 + 8 + h.dir], 14) << h.angle;
    }

    // Axes: slow movement is not captured; the threshold is lower on wheels;
    // only actions 1 to 4 take axes.
    struct Axis {
        int action, wheel, step, frames, bound, axis, dir;
    };
    // Movement is measured from frame to frame: five steps of 900 add up to 4500 and still bind
    // nothing, while a single step of 1001 does. On a wheel a step of 501 is enough.
    const Axis axes[] = {{1, 0, 900, 5, 0, -1, 0}, {1, 0, 1001, 1, 1, 3, 1}, {1, 1, 501, 1, 1, 3, 1},
                         {1, 1, -501, 1, 1, 3, -1}, {9, 0, 5000, 1, 0, -1, 0}};
    for (const Axis& c : axes) {
        pad_mapping mm = {};
        cb_pad_defaults(&mm, &dev);
        cb_pad_capture_begin(&cap);
        pad_sample a = idle();
        cb_pad_capture_frame(&mm, &cap, c.action, 0, &a, c.wheel);
        int got = 0;
        for (int f = 0; f < c.frames && !got; f++) {
            a.axis[3] += c.step;
            got = cb_pad_capture_frame(&mm, &cap, c.action, 0, &a, c.wheel);
        }
        EXPECT_EQ(got, c.bound) << c.action << " " << c.step;
        if (c.bound) {
            EXPECT_EQ(mm.throttle_code, 4 * c.axis);
            EXPECT_EQ(mm.throttle_sign, c.dir);
            EXPECT_EQ(cap.armed, 0);
        } else {
            // A frame that binds nothing leaves the capture armed, waiting for the next one.
            EXPECT_EQ(cap.armed, 1);
        }
    }
    // Axis order 0, 3, 1, ...: axis 3 is found before axis 1.
    pad_mapping mm = {};
    cb_pad_defaults(&mm, &dev);
    cb_pad_capture_begin(&cap);
    pad_sample a = idle();
    cb_pad_capture_frame(&mm, &cap, 3, 0, &a, 0);
    a.axis[1] = 20000;
    a.axis[3] = -20000;
    ASSERT_EQ(cb_pad_capture_frame(&mm, &cap, 3, 0, &a, 0), 1);
    EXPECT_EQ(mm.steer_code, 12);
    // Axis 3 moved down for action 3, and that action stores the opposite sign, hence 1.
    EXPECT_EQ(mm.steer_sign, 1);
}

TEST(Bindings, FormatName) {
    struct Case {
        const char* in;
        int pad;
        const char* out;
    };
    const std::string long65(65, 'k');
    // Pad button numbers are shown from one, so "Button 0" becomes "Button 1". Up to five digits
    // are converted; a sixth digit or trailing text leaves the name alone. Bare modifier names
    // gain "Left" for the keyboard only. The 26-letter name is cut to 23 characters, which fill
    // the 24-byte buffer with the terminator.
    const Case cases[] = {
        {nullptr, 0, "---"},          {"", 1, "---"},           {"Button 0", 1, "Button 1"},
        {"button   41", 1, "Button 42"}, {"BUTTON99999", 1, "Button 100000"}, {"Button 123456", 1, "Button 123456"},
        {"Button 1x", 1, "Button 1x"}, {"Button", 1, "Button"},   {"Button 0", 0, "Button 0"},
        {"shift", 0, "Left Shift"},   {"ALT", 0, "Left Alt"},   {"Ctrl", 0, "Left Ctrl"},
        {"Ctrl", 1, "Ctrl"},          {"Right Ctrl", 0, "Right Ctrl"},
        {"abcdefghijklmnopqrstuvwxyz", 0, "abcdefghijklmnopqrstuvw"}, {long65.c_str(), 0, "k"},
    };
    for (const Case& c : cases) {
        char out[24];
        cb_format_name(c.in, c.pad, out);
        EXPECT_STREQ(out, c.out) << (c.in ? c.in : "(null)");
    }
}

// ---- persistence ------------------------------------------------------------

static controls_state* new_state() {
    // Zeroed memory means no pad is present until make_pad() adds one. The caller frees the state.
    controls_state* cx = (controls_state*)calloc(1, sizeof(controls_state));
    cb_bindings_defaults(cx);
    return cx;
}

TEST(BindingStore, KeyboardString) {
    controls_state* cx = new_state();
    settings_store s;
    ASSERT_EQ(st_reg_open_memory(&s), 0);
    ASSERT_EQ(cs_kb_save(&s, cx), 0);
    char buf[300];
    ASSERT_EQ(st_reg_get_string(&s, "ControlsKeyboard", buf, sizeof buf), 1);
    std::string text = buf;
    // The string is the prefix "1:" and then the 53 scancodes in slot order, so it starts with the
    // two keys of action 1 and the two of action 2.
    EXPECT_EQ(text.rfind("1:82,26,81,22,", 0), 0u);
    EXPECT_LE(text.size(), 272u);
    int commas = 0;
    for (char c : text) commas += c == ',';
    // 53 numbers need 52 separators, and none may trail.
    EXPECT_EQ(commas, 52);
    EXPECT_NE(text.back(), ',');

    // Reloading gives the same slots.
    controls_state* other = new_state();
    // Spoils a slot first, so the comparison below shows that loading really wrote it.
    other->keys[0].scancode = 5;
    EXPECT_EQ(cs_kb_load(&s, other), 1);
    EXPECT_EQ(memcmp(other->keys, cx->keys, sizeof cx->keys), 0);

    // Cuts off the last number, leaving one too few.
    std::string nums52 = text.substr(0, text.find_last_of(','));
    struct Case {
        std::string value;
        int ok;
    };
    // Malformed texts: too few or too many numbers, a missing or different prefix, stray spaces,
    // an empty or negative number, and digits without commas.
    const Case cases[] = {
        {nums52, 0},           {text + ",", 0},        {text + ",1", 0},           {text.substr(2), 0},
        {"2:" + text.substr(2), 0}, {" " + text, 0},   {text + " ", 0},            {"1:" + std::string(",") + text.substr(2), 0},
        {"1:-5" + text.substr(4), 0}, {"1:" + std::string(53 * 2 - 1, '0'), 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(st_reg_set_string(&s, "ControlsKeyboard", c.value.c_str()), 0);
        controls_state* t = new_state();
        // The marker must survive a refused text, which shows that loading applies nothing until
        // the whole string has parsed.
        t->keys[3].scancode = 99;
        EXPECT_EQ(cs_kb_load(&s, t), c.ok) << c.value;
        EXPECT_EQ(t->keys[3].scancode, 99) << c.value;
        free(t);
    }
    // Out-of-range numbers clear the slot; later duplicates are cleared.
    std::string v = "1:600,26,26,0";
    // Four numbers above plus 49 here make the full 53, so the text is well formed and only its
    // values need repair.
    for (int i = 4; i < 53; i++) v += ",7";
    ASSERT_EQ(st_reg_set_string(&s, "ControlsKeyboard", v.c_str()), 0);
    // Returns 1: bad values are cleared one by one and don't refuse the string. 600 is out of
    // range, the second 26 is a repeat, and slot 4 keeps the first 7.
    ASSERT_EQ(cs_kb_load(&s, other), 1);
    EXPECT_EQ(other->keys[0].scancode, 0);
    EXPECT_EQ(other->keys[1].scancode, 26);
    EXPECT_EQ(other->keys[2].scancode, 0);
    EXPECT_EQ(other->keys[3].scancode, 0);
    EXPECT_EQ(other->keys[4].scancode, 7);
    for (int i = 5; i < 53; i++) EXPECT_EQ(other->keys[i].scancode, 0) << i;
    // Too long for its buffer: rejected.
    ASSERT_EQ(st_reg_set_string(&s, "ControlsKeyboard", ("1:" + std::string(300, '1')).c_str()), 0);
    // The value is 302 characters long.
    EXPECT_EQ(cs_kb_load(&s, other), 0);
    st_reg_close(&s);
    free(cx);
    free(other);
}

// Puts a present pad with four axes into a slot, with default bindings. Vendor and product stay
// zero, so the button count picks the layout; with twelve buttons, button 0 gets action 2.
static void make_pad(controls_state* cx, int slot, uint8_t guid_byte, int buttons) {
    pad_record* p = &cx->pads[slot];
    memset(p, 0, sizeof *p);
    p->present = 1;
    memset(p->guid, guid_byte, 16);
    p->button_count = buttons;
    p->axis_mask = 0x0F;
    // Copied before the defaults are set, which keep the GUID; storing and loading find a pad's
    // block by it.
    memcpy(p->mapping.guid, p->guid, 16);
    cb_pad_defaults(&p->mapping, p);
}

TEST(BindingStore, PadBlocksByGuid) {
    controls_state* cx = new_state();
    save_profile* prof = (save_profile*)calloc(1, sizeof(save_profile));
    st_profile_defaults(prof, 0);
    make_pad(cx, 0, 0x11, 12);
    make_pad(cx, 1, 0x22, 12);
    make_pad(cx, 2, 0x11, 12);  // identical to pad 0
    // Different marker actions tell the three mappings apart, above all the two pads that share a
    // GUID.
    cx->pads[0].mapping.actions[0] = 40;
    cx->pads[2].mapping.actions[0] = 41;
    cx->pads[1].mapping.actions[0] = 42;
    cs_pads_store(prof, cx);
    EXPECT_EQ(prof->pads[0].guid[0], 0);  // block 0 is never used
    // Blocks fill from 1 in slot order, and the twin of pad 0 gets its own block 3 instead of
    // overwriting block 1.
    EXPECT_EQ(prof->pads[1].actions[0], 40);
    EXPECT_EQ(prof->pads[2].actions[0], 42);
    EXPECT_EQ(prof->pads[3].actions[0], 41);
    EXPECT_EQ(prof->pads[3].guid[0], 0x11);

    // Slots may change order between runs; GUIDs find the blocks.
    controls_state* next = new_state();
    make_pad(next, 0, 0x22, 12);
    make_pad(next, 1, 0x11, 12);
    make_pad(next, 2, 0x11, 12);
    make_pad(next, 3, 0x33, 12);  // unknown: keeps its defaults
    make_pad(next, 4, 0x00, 12);  // all-zero GUID: never counted
    EXPECT_EQ(cs_pads_load(prof, next), 3);
    EXPECT_EQ(next->pads[0].mapping.actions[0], 42);
    // Twins are matched by order: the first pad with GUID 0x11 takes the first block with it, the
    // second pad the next.
    EXPECT_EQ(next->pads[1].mapping.actions[0], 40);
    EXPECT_EQ(next->pads[2].mapping.actions[0], 41);
    // Action 2 is the twelve-button default for button 0, so nothing was loaded into this pad.
    EXPECT_EQ(next->pads[3].mapping.actions[0], 2);
    EXPECT_EQ(next->pads[0].mapping.guid[0], 0x22);

    // A damaged block is ignored as a whole.
    struct Bad {
        const char* what;
        void (*spoil)(pad_mapping*);
    };
    // Each entry spoils one field. Axis codes are multiples of four, so 2 fits no axis and 32
    // would be axis 8. Signs must be 1 or -1, flags 0 or 1, and actions may not be negative or
    // reach 63.
    const Bad bads[] = {
        {"axis code 2", [](pad_mapping* m) { m->steer_code = 2; }},
        {"axis code 32", [](pad_mapping* m) { m->brake_code = 32; }},
        {"sign 0", [](pad_mapping* m) { m->pedal_sign = 0; }},
        {"bound 2", [](pad_mapping* m) { m->throttle_bound = 2; }},
        {"pedals 2", [](pad_mapping* m) { m->pedals_one_axis = 2; }},
        {"action 63", [](pad_mapping* m) { m->actions[31] = 63; }},
        {"action -1", [](pad_mapping* m) { m->actions[3] = -1; }},
    };
    for (const Bad& b : bads) {
        save_profile* copy = (save_profile*)malloc(sizeof(save_profile));
        memcpy(copy, prof, sizeof *copy);
        // Block 2 holds the GUID of the one pad in this state, so the spoiled block is the only
        // candidate, and button 0 must keep its default 2 instead of the stored 42.
        b.spoil(&copy->pads[2]);
        controls_state* t = new_state();
        make_pad(t, 0, 0x22, 12);
        EXPECT_EQ(cs_pads_load(copy, t), 0) << b.what;
        EXPECT_EQ(t->pads[0].mapping.actions[0], 2) << b.what;
        free(t);
        free(copy);
    }

    // All five blocks taken by other GUIDs: a new pad is not stored.
    for (int b = 1; b < 6; b++) memset(prof->pads[b].guid, 0x50 + b, 16);
    // A byte copy of the full profile, to show that the new pad neither replaces an old block nor
    // changes anything else.
    save_profile* before = (save_profile*)malloc(sizeof(save_profile));
    memcpy(before, prof, sizeof *before);
    controls_state* newcomer = new_state();
    make_pad(newcomer, 0, 0x77, 12);
    cs_pads_store(prof, newcomer);
    EXPECT_EQ(memcmp(before, prof, sizeof *prof), 0);
    free(before);
    free(newcomer);
    free(next);
    free(prof);
    free(cx);
}

// ---- controls screen model ----------------------------------------------------

static const char* fake_key(void*, int sc) {
    // The static buffer is overwritten by the next call, so the text must be used or copied before
    // then.
    static char buf[16];
    if (sc == 225) return "Shift";
    snprintf(buf, sizeof buf, "K%d", sc);
    return buf;
}
// The high half of the code is the axis code, so only axis 0 has a name and the others exercise
// the unnamed case.
static const char* fake_axis(void*, int pad, uint64_t code) { return (code >> 32) == 0 ? "leftx" : nullptr; }

TEST(ControlsModel, KeyboardOnly) {
    controls_state* cx = new_state();
    controls_model* m = (controls_model*)calloc(1, sizeof(controls_model));
    control_names names = {nullptr, fake_key, fake_axis};
    EXPECT_EQ(cm_open(m, cx, &names), 18);
    EXPECT_EQ(cm_is_open(m), 1);
    // With the keyboard as the sole device there is nothing to switch to, so the arrows are
    // hidden.
    EXPECT_EQ(cm_arrows_visible(m), 0);
    EXPECT_EQ(cm_scrollbar_visible(m), 1);
    EXPECT_EQ(cm_title_key(m), 0x5CF08EB7u);
    EXPECT_EQ(cm_instruction_key(m), 0x8BAB66EFu);
    EXPECT_EQ(cm_device(m).pad, -1);

    // Up from row 0 reaches the selector; left/right there do nothing.
    cm_input(m, CM_UP);
    // Focus -1 is the device selector above row 0, and moving up stops there.
    EXPECT_EQ(m->focus, -1);
    cm_input(m, CM_UP);
    EXPECT_EQ(m->focus, -1);
    cm_input(m, CM_LEFT);
    cm_input(m, CM_RIGHT);
    EXPECT_EQ(m->current, 0);
    EXPECT_EQ(m->device_change_count, 0);
    m->column = 1;
    cm_input(m, CM_DOWN);
    EXPECT_EQ(m->focus, 0);
    // Coming down from the selector starts in column 0, whatever the column was before.
    EXPECT_EQ(m->column, 0);

    // Scrolling through the seven-row window.
    for (int i = 0; i < 7; i++) cm_input(m, CM_DOWN);
    EXPECT_EQ(m->focus, 7);
    // Seven rows fit, so focus 7 is the last visible row when the window starts at 7 - 6 = 1.
    EXPECT_EQ(m->top, 1);
    EXPECT_EQ(cm_row_visible(m, 0), 0);
    EXPECT_EQ(cm_row_visible(m, 7), 1);
    for (int i = 0; i < 6; i++) cm_input(m, CM_UP);
    EXPECT_EQ(m->focus, 1);
    // Row 1 is still the top of the window, so nothing scrolls until the next step up.
    EXPECT_EQ(m->top, 1);
    cm_input(m, CM_UP);
    EXPECT_EQ(m->top, 0);
    for (int i = 0; i < 30; i++) cm_input(m, CM_DOWN);
    EXPECT_EQ(m->focus, 17);
    // Focus stops at the last row without wrapping, and the top stops at 18 - 7 = 11, which is a
    // scroll fraction of 1.
    EXPECT_EQ(m->top, 11);
    EXPECT_FLOAT_EQ(cm_scroll_fraction(m), 1.0f);
    EXPECT_EQ(m->last_row_direction, 1);

    // Capture a key for row 0 (steer left), second column.
    cm_input(m, CM_UP);
    while (m->focus > 0) cm_input(m, CM_UP);
    cm_input(m, CM_RIGHT);
    EXPECT_EQ(m->column, 1);
    cm_input(m, CM_CAPTURE);
    EXPECT_EQ(m->capturing, 1);
    EXPECT_EQ(cm_instruction_key(m), 0x23CF49AAu);
    EXPECT_EQ(cm_input_enabled(m), 0);
    cm_input(m, CM_DOWN);  // blocked
    EXPECT_EQ(m->focus, 0);
    cm_key_down(m, 225);
    EXPECT_EQ(m->capturing, 0);
    EXPECT_EQ(cm_take_modified(m), 1);
    // Taking the flag clears it, so one change is reported once.
    EXPECT_EQ(cm_take_modified(m), 0);
    char text[24];
    cm_cell_text(m, 0, 1, text);
    // The callback says "Shift"; the cell text has gone through the same naming as
    // cb_format_name().
    EXPECT_STREQ(text, "Left Shift");
    cm_cell_text(m, 0, 0, text);
    EXPECT_STREQ(text, "K80");
    cm_cell_text(m, 99, 0, text);
    EXPECT_STREQ(text, "---");
    // Input comes back on the second tick after a capture, not at once.
    cm_tick(m);
    EXPECT_EQ(cm_input_enabled(m), 0);
    cm_tick(m);
    EXPECT_EQ(cm_input_enabled(m), 1);
    EXPECT_EQ(cm_instruction_key(m), 0xFED0D3DFu);

    // Escape cancels without changes but still passes the feedback frames.
    key_slot before[53];
    memcpy(before, cx->keys, sizeof before);
    cm_input(m, CM_CAPTURE);
    cm_key_down(m, 41);
    EXPECT_EQ(m->capturing, 0);
    EXPECT_EQ(cm_take_modified(m), 0);
    EXPECT_EQ(memcmp(before, cx->keys, sizeof before), 0);
    EXPECT_EQ(cm_input_enabled(m), 0);
    cm_tick(m);
    cm_tick(m);
    EXPECT_EQ(cm_input_enabled(m), 1);

    // Requests and reset.
    cm_input(m, CM_LEAVE);
    cm_input(m, CM_RESET);
    // Leave and reset are separate pending requests, so taking one doesn't lose the other.
    EXPECT_EQ(cm_take_leave(m), 1);
    EXPECT_EQ(cm_take_reset(m), 1);
    EXPECT_EQ(cm_take_reset(m), 0);
    // Taking the reset request changed no binding; this call does the work and marks the state as
    // modified.
    cm_reset_device(m);
    key_slot defaults[53];
    cb_kb_reset(defaults);
    EXPECT_EQ(memcmp(defaults, cx->keys, sizeof defaults), 0);
    EXPECT_EQ(cm_take_modified(m), 1);

    // Reopening keeps the change counters only.
    int caps = m->capture_count, moves = m->row_move_count, rebuilds = m->rebuild_count;
    cm_close(m);
    EXPECT_EQ(cm_is_open(m), 0);
    cm_input(m, CM_DOWN);
    // A closed model ignores input, so the counter must not move.
    EXPECT_EQ(m->row_move_count, moves);
    cm_open(m, cx, nullptr);
    EXPECT_EQ(m->capture_count, caps);
    EXPECT_EQ(m->row_move_count, moves);
    EXPECT_EQ(m->rebuild_count, rebuilds + 1);
    EXPECT_EQ(m->focus, 0);
    cm_cell_text(m, 0, 0, text);  // no name callbacks
    EXPECT_STREQ(text, "---");
    free(m);
    free(cx);
}

TEST(ControlsModel, PadsWheelsAndPointer) {
    controls_state* cx = new_state();
    make_pad(cx, 1, 0x11, 12);
    make_pad(cx, 3, 0x22, 8);
    cx->pads[3].is_wheel = 1;
    controls_model* m = (controls_model*)calloc(1, sizeof(controls_model));
    control_names names = {nullptr, fake_key, fake_axis};
    cm_open(m, cx, &names);
    // The list is the keyboard followed by the present pads in slot order; empty slots 0 and 2
    // take no place.
    ASSERT_EQ(m->device_count, 3);
    EXPECT_EQ(cm_arrows_visible(m), 1);
    cm_input(m, CM_UP);
    cm_input(m, CM_LEFT);  // wraps to the wheel
    EXPECT_EQ(cm_device(m).pad, 3);
    EXPECT_EQ(cm_device(m).device_class, 2);
    EXPECT_EQ(cm_row_count(m), 16);
    EXPECT_EQ(cm_title_key(m), 0x14D4BD3Bu);
    EXPECT_EQ(m->last_device_direction, -1);
    // Changing the device keeps the focus on the selector, so further left and right presses go on
    // switching.
    EXPECT_EQ(m->focus, -1);
    cm_input(m, CM_RIGHT);  // back to the keyboard
    cm_input(m, CM_RIGHT);  // the pad
    EXPECT_EQ(cm_device(m).pad, 1);
    EXPECT_EQ(cm_row_count(m), 18);
    EXPECT_EQ(m->device_change_count, 3);

    char text[24];
    cm_cell_text(m, 0, 0, text);  // steer left: axis 0
    EXPECT_STREQ(text, "leftx");
    // The pedal code is 20, for which the axis callback returns null, so the cell falls back to
    // dashes.
    cm_cell_text(m, 2, 0, text);  // throttle: pedal axis 5, unnamed
    EXPECT_STREQ(text, "---");
    cm_cell_text(m, 2, 1, text);  // throttle's first button is 1
    EXPECT_STREQ(text, "Button 2");
    cm_cell_text(m, 1, 1, text);  // steer right's hat
    EXPECT_STREQ(text, "---");

    // Pointer: move focuses a cell, click captures it.
    cm_pointer_move(m, 173, cm_row_top(2) + 10);
    EXPECT_EQ(m->focus, 2);
    EXPECT_EQ(m->column, 1);
    // The row matches but x lies outside both columns, so the focus stays where it was.
    cm_pointer_move(m, -100, cm_row_top(2) + 10);  // left of the cells: nothing
    EXPECT_EQ(m->focus, 2);
    cm_pointer_move(m, 0, -160);
    EXPECT_EQ(m->focus, -1);
    cm_pointer_click(m, 260, -150);  // right arrow
    EXPECT_EQ(cm_device(m).pad, 3);
    cm_pointer_click(m, -260, -150);
    EXPECT_EQ(cm_device(m).pad, 1);
    cm_pointer_click(m, 11, cm_row_top(6) + 1);  // row 6 (action 5), column 0
    // A click focuses the cell and starts the capture in one step.
    EXPECT_EQ(m->capturing, 1);
    EXPECT_EQ(m->capture_from_keys, 0);
    EXPECT_EQ(m->capture_row, 6);
    // Keys other than Escape do nothing for a pad.
    cm_key_down(m, 30);
    EXPECT_EQ(m->capturing, 1);
    pad_sample s = idle();
    // This idle frame is the baseline; a button already down in it would not count as pressed.
    cm_pad_frame(m, &s);
    EXPECT_EQ(m->capturing, 1);
    s.buttons = 1u << 9;
    cm_pad_frame(m, &s);
    EXPECT_EQ(m->capturing, 0);
    // The binding lands in slot 1 of the shared state, the slot of the selected pad, and not in a
    // copy held by the model.
    EXPECT_EQ(cx->pads[1].mapping.actions[9], 5);
    EXPECT_EQ(cm_take_modified(m), 1);
    cm_tick(m);
    cm_tick(m);
    cm_reset_device(m);
    // 19 is the default action of button 9, so the reset has undone the capture.
    EXPECT_EQ(cx->pads[1].mapping.actions[9], 19);
    free(m);
    free(cx);
}

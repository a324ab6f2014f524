// The input device layer on SDL's virtual joysticks: devices opened at
// start-up with their layouts, the per-frame queries, joystick edges, and
// the bindings saved and loaded through the user's folders.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fx_chunk.h"
#include "fx_settings.h"
#include "settings/controls_sdl.h"

// Reads in binary so that files can be compared byte for byte. A path that cannot be opened gives
// an empty string rather than an error, so a missing file shows up as a failed comparison in the
// caller.
static std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

struct vdev {
    SDL_JoystickType type;
    int axes, buttons, hats;
    uint16_t vendor, product;
};

// The game-controller type makes SDL offer this device through its controller API too, which is
// why its slot gets a controller handle. The plain stick and the wheel have two axes, just enough
// to be opened, while k_one_axis falls one short.
static const vdev k_gamepad = {SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 1, 0x046D, 0xC216};
static const vdev k_plain = {SDL_JOYSTICK_TYPE_UNKNOWN, 2, 6, 1, 0x1234, 0x0001};
static const vdev k_wheel = {SDL_JOYSTICK_TYPE_WHEEL, 2, 8, 1, 0x1234, 0x0002};
static const vdev k_one_axis = {SDL_JOYSTICK_TYPE_UNKNOWN, 1, 4, 0, 0x1234, 0x0003};

// Each test attaches its devices first and then calls cx_init, because opening happens there. The
// input helpers index cx->joysticks by pad slot, not by SDL device index, so they work only after
// cx_init and only on a slot that was opened.
class ControlsSdl : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox = fx_settings_sandbox("controls_sdl");
        ASSERT_EQ(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        // Zeroed memory is the starting state that cx_init is given in these tests.
        cx = (controls_state*)calloc(1, sizeof(controls_state));
    }
    void TearDown() override {
        // The order matters: cx holds joysticks opened through SDL, so it is shut down while SDL
        // is still running, and the sandbox folder goes last.
        cx_shutdown(cx);
        free(cx);
        SDL_Quit();
        fx_remove_tree(sandbox);
    }
    int attach(const vdev& d) {
        SDL_VirtualJoystickDesc desc;
        // Zeroing leaves the optional fields, callbacks among them, unset. The version must then
        // be filled in, since SDL uses it to check the layout of the struct.
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = (Uint16)d.type;
        desc.naxes = (Uint16)d.axes;
        desc.nbuttons = (Uint16)d.buttons;
        desc.nhats = (Uint16)d.hats;
        desc.vendor_id = d.vendor;
        desc.product_id = d.product;
        desc.name = "tarvex test pad";
        int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        return index;
    }
    void axis(int pad, int a, int value) {
        SDL_JoystickSetVirtualAxis(cx->joysticks[pad], a, (Sint16)value);
        // SDL only stores the new value on the virtual device until the next update. Without this
        // call a query straight afterwards would still see the old position. The button and hat
        // helpers update for the same reason.
        SDL_JoystickUpdate();
    }
    void button(int pad, int b, int down) {
        SDL_JoystickSetVirtualButton(cx->joysticks[pad], b, (Uint8)down);
        SDL_JoystickUpdate();
    }
    void hat(int pad, int h, int value) {
        SDL_JoystickSetVirtualHat(cx->joysticks[pad], h, (Uint8)value);
        SDL_JoystickUpdate();
    }
    std::string sandbox;
    controls_state* cx = nullptr;
};

TEST_F(ControlsSdl, OpensKnownAndFallbackLayouts) {
    attach(k_gamepad);
    attach(k_one_axis);  // a plain joystick with one axis is skipped
    attach(k_plain);
    attach(k_wheel);
    cx_init(cx);
    EXPECT_EQ(cx->initialised, 1);
    ASSERT_EQ(cx->pads[0].present, 1);
    // The skipped one-axis stick leaves no gap: the plain stick takes slot 1 and the wheel slot 2,
    // although they were attached third and fourth.
    ASSERT_EQ(cx->pads[1].present, 1);
    ASSERT_EQ(cx->pads[2].present, 1);
    EXPECT_EQ(cx->pads[3].present, 0);
    EXPECT_NE(cx->controllers[0], nullptr);
    EXPECT_EQ(cx->controllers[1], nullptr);

    const pad_record& g = cx->pads[0];
    EXPECT_EQ(g.vendor, 0x046Du);
    EXPECT_EQ(g.product, 0xC216u);
    EXPECT_EQ(g.button_count, 15);
    // One bit for each axis: six axes set bits 0 to 5, which is 0x3F.
    EXPECT_EQ(g.axis_mask, 0x3Fu);
    EXPECT_EQ(g.is_wheel, 0);
    EXPECT_EQ(memcmp(g.guid, g.mapping.guid, 16), 0);
    const int known[12] = {2, 1, 9, 10, 6, 5, 8, 7, 14, 12, 22, 19};
    for (int b = 0; b < 12; b++) EXPECT_EQ(g.mapping.actions[b], known[b]) << b;
    // Entries from 16 up hold hat directions rather than buttons. On this layout entry 16 is hat
    // down (action 18) and entry 19 is hat right (action 17).
    EXPECT_EQ(g.mapping.actions[16], 18);
    EXPECT_EQ(g.mapping.actions[19], 17);
    // Axis codes are the axis index times four, so 20 means axis 5. The fallback layouts below use
    // 4, which is axis 1.
    EXPECT_EQ(g.mapping.pedal_code, 20);

    const pad_record& p = cx->pads[1];  // six buttons, two axes
    const int six[7] = {2, 1, 6, 5, 8, 7, 9};
    for (int b = 0; b < 7; b++) EXPECT_EQ(p.mapping.actions[b], six[b]) << b;
    EXPECT_EQ(p.mapping.actions[18], 3);
    EXPECT_EQ(p.mapping.actions[19], 4);
    EXPECT_EQ(p.mapping.pedal_code, 4);
    EXPECT_EQ(p.mapping.pedal_bound, 1);

    const pad_record& w = cx->pads[2];
    EXPECT_EQ(w.is_wheel, 1);
    EXPECT_EQ(cb_pad_class(&w), 2);
    EXPECT_EQ(w.mapping.pedal_code, 4);
    EXPECT_EQ(w.mapping.pedal_bound, 1);
    EXPECT_EQ(w.mapping.actions[0], 2);

    // The controller-axis names come from the game-controller mapping.
    control_names names;
    cx_platform(cx, &names);
    EXPECT_EQ(names.user, cx);
    // The low half of the value marks it as an axis and the high half carries the axis code. Code
    // 4 is axis 1, which the controller mapping calls "lefty".
    EXPECT_STREQ(names.axis_name(names.user, 0, 1ull | (4ull << 32)), "lefty");
    EXPECT_EQ(names.axis_name(names.user, 1, 1ull), nullptr);  // no controller
    EXPECT_EQ(names.axis_name(names.user, 0, 2ull), nullptr);  // not an axis
    EXPECT_STREQ(names.key_name(names.user, SDL_SCANCODE_W), "W");
}

TEST_F(ControlsSdl, SixthControllerIsNotOpened) {
    for (int i = 0; i < 6; i++) attach(k_gamepad);
    cx_init(cx);
    for (int i = 0; i < 5; i++) EXPECT_EQ(cx->pads[i].present, 1) << i;
    int open = 0;
    for (int i = 0; i < SDL_NumJoysticks(); i++) {
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        // SDL finds a joystick by instance id only while it is open, so this counts open handles
        // across all six devices. A sixth one opened but not recorded in pads would be caught too.
        open += SDL_JoystickFromInstanceID(id) != nullptr;
    }
    EXPECT_EQ(open, 5);
}

TEST_F(ControlsSdl, ThrottleBrakeAndSteering) {
    attach(k_gamepad);
    cx_init(cx);
    std::vector<uint8_t> keys(SDL_NUM_SCANCODES, 0);
    // A virtual game controller starts with its triggers (axes 4, 5) fully
    // released at -32768, which on the shared pedal axis reads as throttle.
    EXPECT_EQ(cx_throttle(cx, nullptr), 1.0f);
    axis(0, 5, 0);
    // A null key array is accepted and leaves only the pads to be read.
    EXPECT_EQ(cx_throttle(cx, nullptr), 0.0f);
    EXPECT_EQ(cx_steer(cx, keys.data()), 0.0f);

    // Pedal axis 5, one axis: negative is throttle, positive is brake.
    struct Case {
        int raw;
        float want;
    };
    // The first 0.15 of travel is dead and the rest is stretched back to the full range. For
    // -16384 the size is 0.5, giving 0.35 / 0.85, about 0.41. 4915 / 32768 is just under 0.15 and
    // gives 0, while 4916 in the steering table is the first value past it.
    const Case pedal[] = {{-32768, 1.0f}, {32767, -(32767 / 32768.0f - 0.15f) / 0.85f}, {4915, 0.0f},
                          {-4915, 0.0f},  {-16384, (0.5f - 0.15f) / 0.85f}};
    for (const Case& c : pedal) {
        axis(0, 5, c.raw);
        EXPECT_NEAR(cx_throttle(cx, keys.data()), c.want, 1e-5) << c.raw;
    }
    // Keys win over the axis; accelerate is tested first.
    keys[SDL_SCANCODE_DOWN] = 1;
    // Axis 5 still rests at -16384 from the last case, about 0.41 of throttle, so a result of
    // exactly -1 shows that the key replaces the axis instead of adding to it.
    EXPECT_EQ(cx_throttle(cx, keys.data()), -1.0f);
    keys[SDL_SCANCODE_W] = 1;
    EXPECT_EQ(cx_throttle(cx, keys.data()), 1.0f);
    keys[SDL_SCANCODE_DOWN] = keys[SDL_SCANCODE_W] = 0;
    axis(0, 5, 0);

    // Steering axis 0; both steering keys fall through to the pad.
    const Case steer[] = {{-32768, 1.0f}, {32767, -(32767 / 32768.0f - 0.15f) / 0.85f}, {4915, 0.0f},
                          {4916, -(4916 / 32768.0f - 0.15f) / 0.85f}};
    for (const Case& c : steer) {
        axis(0, 0, c.raw);
        EXPECT_NEAR(cx_steer(cx, keys.data()), c.want, 1e-5) << c.raw;
    }
    // Half left on the stick gives 0.41, which differs from both key results, so each check below
    // shows which source was used: left key 1, both keys 0.41, right key -1.
    axis(0, 0, -16384);
    keys[SDL_SCANCODE_A] = 1;
    EXPECT_EQ(cx_steer(cx, keys.data()), 1.0f);
    keys[SDL_SCANCODE_RIGHT] = 1;
    EXPECT_NEAR(cx_steer(cx, keys.data()), (0.5f - 0.15f) / 0.85f, 1e-5);
    keys[SDL_SCANCODE_A] = 0;
    EXPECT_EQ(cx_steer(cx, keys.data()), -1.0f);

    // Separate pedals: a throttle-only axis at -1 gives nothing.
    pad_mapping& m = cx->pads[0].mapping;
    m.pedals_one_axis = 0;
    m.pedal_bound = 0;
    m.throttle_bound = 1;
    m.throttle_code = 8;
    m.throttle_sign = 1;
    // With sign 1 only positive travel counts, and the negative side is cut to 0 instead of
    // becoming a brake.
    axis(0, 2, -32768);
    EXPECT_EQ(cx_throttle(cx, nullptr), 0.0f);
    axis(0, 2, 32767);
    EXPECT_NEAR(cx_throttle(cx, nullptr), (32767 / 32768.0f - 0.15f) / 0.85f, 1e-5);
    m.brake_bound = 1;
    m.brake_code = 12;
    m.brake_sign = 1;
    axis(0, 3, 16384);
    // Separate pedals are each scaled first and then subtracted: about 1.0 of throttle less 0.41
    // of brake leaves 0.59.
    EXPECT_NEAR(cx_throttle(cx, nullptr), (32767 / 32768.0f - 0.15f) / 0.85f - (0.5f - 0.15f) / 0.85f, 1e-5);
    // An axis past the joystick's count is never read.
    m.throttle_code = 28;
    // Code 28 is axis 7 on a joystick with six axes. It adds nothing, so only the brake is left.
    EXPECT_NEAR(cx_throttle(cx, nullptr), -(0.5f - 0.15f) / 0.85f, 1e-5);
}

TEST_F(ControlsSdl, StrongerPadWinsEqualKeepsFirst) {
    attach(k_gamepad);  // pedal on one axis (axis 5)
    attach(k_gamepad);
    cx_init(cx);
    // Both shared pedal axes start at full throttle and would hide the values under test, so they
    // are centred first.
    axis(0, 5, 0);
    axis(1, 5, 0);
    pad_mapping& second = cx->pads[1].mapping;  // separate pedals
    second.pedals_one_axis = 0;
    second.throttle_bound = 1;
    second.throttle_code = 8;
    second.throttle_sign = 1;
    axis(0, 5, -16384);  // first: throttle 0.41
    axis(1, 2, 32767);   // second: throttle ~1
    EXPECT_NEAR(cx_throttle(cx, nullptr), (32767 / 32768.0f - 0.15f) / 0.85f, 1e-5);
    axis(1, 2, 8192);  // second: 0.118, first is stronger
    EXPECT_NEAR(cx_throttle(cx, nullptr), (0.5f - 0.15f) / 0.85f, 1e-5);
    axis(0, 5, 16384);  // first brakes at -0.41; second throttles at +0.41
    axis(1, 2, 16384);
    // Pads are compared by size without the sign, and a later pad must be strictly stronger to
    // take over. Here both are 0.41, so the first pad's brake stands; adding them would have given
    // 0.
    EXPECT_NEAR(cx_throttle(cx, nullptr), -(0.5f - 0.15f) / 0.85f, 1e-5);
}

TEST_F(ControlsSdl, ButtonsHatsAndEdges) {
    attach(k_gamepad);
    cx_init(cx);
    SDL_JoystickID id = SDL_JoystickInstanceID(cx->joysticks[0]);
    EXPECT_EQ(cx_action_down(cx, nullptr, 5), 0);
    button(0, 7, 1);  // button 7: action 7 on this layout
    EXPECT_EQ(cx_action_down(cx, nullptr, 7), 1);
    button(0, 7, 0);
    // Hat 0: down 18, up 15, left 16, right 17; a diagonal holds two.
    hat(0, 0, SDL_HAT_LEFTUP);
    EXPECT_EQ(cx_action_down(cx, nullptr, 15), 1);
    EXPECT_EQ(cx_action_down(cx, nullptr, 16), 1);
    EXPECT_EQ(cx_action_down(cx, nullptr, 17), 0);

    SDL_Event ev;
    SDL_zero(ev);
    ev.type = SDL_JOYHATMOTION;
    ev.jhat.which = id;
    ev.jhat.hat = 0;
    ev.jhat.value = SDL_HAT_LEFTUP;
    // The result has bit n set for action n. Both directions count as new although the polled hat
    // already held them, because edges are worked out from the previous event and not from the
    // polled state.
    EXPECT_EQ(cx_joy_edges(cx, &ev), (1u << 15) | (1u << 16));
    EXPECT_EQ(cx_joy_edges(cx, &ev), 0u);  // still held: no new edge
    // Letting go of left is no edge, and up was already held. The next move to right-up therefore
    // reports right alone.
    ev.jhat.value = SDL_HAT_UP;
    EXPECT_EQ(cx_joy_edges(cx, &ev), 0u);
    ev.jhat.value = SDL_HAT_RIGHTUP;
    EXPECT_EQ(cx_joy_edges(cx, &ev), 1u << 17);
    // No open pad has this instance id, so the event is ignored.
    ev.jhat.which = id + 100;
    ev.jhat.value = SDL_HAT_DOWN;
    EXPECT_EQ(cx_joy_edges(cx, &ev), 0u);

    SDL_zero(ev);
    ev.type = SDL_JOYBUTTONDOWN;
    ev.jbutton.which = id;
    ev.jbutton.button = 1;
    EXPECT_EQ(cx_joy_edges(cx, &ev), 1u << 1);
    cx->pads[0].mapping.actions[2] = 40;  // beyond 31: never an edge
    ev.jbutton.button = 2;
    EXPECT_EQ(cx_joy_edges(cx, &ev), 0u);
    // Entry 16 of the action table belongs to the hat. Without a limit on the button number this
    // press would report action 18.
    ev.jbutton.button = 16;
    EXPECT_EQ(cx_joy_edges(cx, &ev), 0u);
    ev.type = SDL_JOYBUTTONUP;
    ev.jbutton.button = 1;
    EXPECT_EQ(cx_joy_edges(cx, &ev), 0u);

    // Button 9 carries action 12 on this layout, as the first test's table shows.
    EXPECT_EQ(cx_joy_button_is(cx, id, 9, 12), 1);
    EXPECT_EQ(cx_joy_button_is(cx, id, 9, 11), 0);
    EXPECT_EQ(cx_joy_button_is(cx, id, 16, 0), 0);
    EXPECT_EQ(cx_joy_button_is(cx, id + 100, 9, 12), 0);

    EXPECT_EQ(cx_key_is(cx, SDL_SCANCODE_P, 12), 1);
    EXPECT_EQ(cx_key_is(cx, SDL_SCANCODE_P, 11), 0);
    EXPECT_EQ(cx_key_bound(cx, SDL_SCANCODE_C), 1);   // camera row
    EXPECT_EQ(cx_key_bound(cx, SDL_SCANCODE_Q), 0);   // action 11 has no row
    EXPECT_EQ(cx_key_bound(cx, SDL_SCANCODE_KP_8), 0);

    pad_sample s;
    hat(0, 0, SDL_HAT_RIGHTDOWN);
    button(0, 3, 1);
    axis(0, 4, -1234);
    cx_sample(cx, 0, &s);
    // Samples hold raw buttons, not actions: button 3 sets bit 3 although it is mapped to action
    // 10.
    EXPECT_EQ(s.buttons, 1u << 3);
    // Hat angles are in hundredths of a degree clockwise from up, so right-down is 135 degrees. A
    // centred or absent hat gives -1.
    EXPECT_EQ(s.hat[0], 13500);
    EXPECT_EQ(s.hat[1], -1);
    // The raw value comes through with no dead zone, and axes the device lacks read as 0.
    EXPECT_EQ(s.axis[4], -1234);
    EXPECT_EQ(s.axis[6], 0);
    // Slot 5 is past the last pad and slot 3 below is valid but empty. Both must still overwrite
    // s, which holds the previous sample, with a neutral one.
    cx_sample(cx, 5, &s);
    EXPECT_EQ(s.buttons, 0u);
    EXPECT_EQ(s.hat[0], -1);
    cx_sample(cx, 3, &s);
    EXPECT_EQ(s.hat[0], -1);
}

TEST_F(ControlsSdl, BindingsPersistBetweenRuns) {
    attach(k_gamepad);
    attach(k_wheel);
    cx_init(cx);
    EXPECT_EQ(cx->root_ok, 1);
    EXPECT_EQ(cx->profile_writable, 1);
    ASSERT_NE(cx->profile, nullptr);
    EXPECT_STREQ(cx->profile->name, "TARVEX");
    ASSERT_EQ(cb_kb_capture(cx->keys, 1, 1, SDL_SCANCODE_I), 1);
    // The new actions differ from the defaults, 10 for this button and 2 for the wheel's first, so
    // a reload that fell back to defaults would fail the checks at the end.
    cx->pads[0].mapping.actions[3] = 22;
    cx->pads[1].mapping.actions[0] = 19;
    ASSERT_EQ(cx_save(cx), 0);

    std::string ini = sandbox + "/local/Tarvex/settings.ini";
    std::string text = slurp(ini);
    EXPECT_EQ(text.rfind("[Software\\Velmora Games\\Roadkeeper Kilnzone 9]\nControlsKeyboard=\"1:82,12,81,22,", 0),
              0u);
    std::string profile = sandbox + "/local/RKP Kilnzone 9/TARVEX/TARVEX";
    EXPECT_EQ(slurp(profile).size(), 54966u);

    // The virtual devices stay attached because SDL keeps running, so the second cx_init finds the
    // same pads in the same slots.
    cx_shutdown(cx);
    EXPECT_EQ(cx->initialised, 0);
    cx_init(cx);
    int out[2];
    ASSERT_EQ(cb_kb_keys(cx->keys, 1, out), 2);
    EXPECT_EQ(out[1], SDL_SCANCODE_I);
    EXPECT_EQ(cx->pads[0].mapping.actions[3], 22);
    EXPECT_EQ(cx->pads[1].mapping.actions[0], 19);
}

TEST_F(ControlsSdl, DamagedFilesKeepDefaultsAndAreNotOverwritten) {
    attach(k_gamepad);
    std::string ini = sandbox + "/local/Tarvex/settings.ini";
    std::string profile = sandbox + "/local/RKP Kilnzone 9/TARVEX/TARVEX";
    // The quoted value is never closed and the dword has no digits.
    const std::string bad_ini = "[Software\\Velmora Games\\Roadkeeper Kilnzone 9]\nControlsKeyboard=\"1:5\nx=dword:\n";
    fx_mkdirs(sandbox + "/local/Tarvex");
    fx_write_file(ini, bad_ini.data(), bad_ini.size());
    // The junk has the same length as a properly saved profile, so it has to be rejected by its
    // content and not by its size.
    fx_bytes junk(54966, 0x5A);
    fx_mkdirs(sandbox + "/local/RKP Kilnzone 9/TARVEX");
    fx_write_file(profile, junk);
    // Both files must be in place by now, since loading happens inside this call.
    cx_init(cx);
    key_slot defaults[53];
    cb_kb_reset(defaults);
    EXPECT_EQ(memcmp(defaults, cx->keys, sizeof defaults), 0);
    EXPECT_EQ(cx->profile_writable, 0);
    EXPECT_STREQ(cx->profile->name, "TARVEX");
    EXPECT_EQ(cx->pads[0].mapping.actions[0], 2);
    // Saving fails as a whole, and the two comparisons after it check that neither damaged file
    // was changed by a single byte.
    EXPECT_EQ(cx_save(cx), -1);
    EXPECT_EQ(slurp(ini), bad_ini);
    EXPECT_EQ(slurp(profile), std::string(junk.begin(), junk.end()));
}

TEST_F(ControlsSdl, NoUserFolders) {
    // These are cleared before cx_init, which looks for the user's folders. No device is attached
    // either, so this also covers starting with no pads.
    unsetenv("LOCALAPPDATA");
    unsetenv("USERPROFILE");
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    cx_init(cx);
    EXPECT_EQ(cx->root_ok, 0);
    // A default profile still exists in memory when there is nowhere to store it, so code that
    // reads cx->profile needs no special case; only saving reports failure.
    ASSERT_NE(cx->profile, nullptr);
    EXPECT_STREQ(cx->profile->name, "TARVEX");
    EXPECT_EQ(cx->profile->save_flag_a, 1);
    EXPECT_EQ(cx_save(cx), -1);
}

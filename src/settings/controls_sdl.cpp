/*
 * Connects the binding rules to SDL devices and to stored settings through one controls_state.
 * cx_init opens the pads, gives them default mappings and then loads the saved bindings; cx_save
 * writes them back and cx_shutdown releases what was opened. Between these, the polling functions
 * combine keys, buttons, hats and axes into action states and signed throttle and steering values,
 * while cx_joy_edges turns SDL events into newly triggered actions. The name callbacks and
 * cx_sample supply the controls screen with texts and raw pad input.
 */
#include "settings/controls_sdl.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "settings/controls_store.h"

controls_state g_cx;

static const float k_dead = 0.15f;
static const char k_profile_name[] = "TARVEX";

// The copy leaves out the terminator, so clearing the name field first is what ends the string.
static void profile_reset(save_profile* p) {
    st_profile_defaults(p, 0);
    memset(p->name, 0, sizeof p->name);
    memcpy(p->name, k_profile_name, sizeof k_profile_name - 1);
}

// Pads are emptied, not given a layout, because their defaults depend on the device found in
// cx_init.
void cb_bindings_defaults(controls_state* cx) {
    if (!cx) return;
    memset(cx->keys, 0, sizeof cx->keys);
    memset(cx->pads, 0, sizeof cx->pads);
    cb_kb_reset(cx->keys);
}

// Wipes the state without closing anything, so a state in use must go through cx_shutdown first.
// SDL's joystick subsystem must be running for pads to be found. Missing settings are no failure:
// the result is -1 only for a null state.
int32_t cx_init(controls_state* cx) {
    if (!cx) return -1;
    memset(cx, 0, sizeof *cx);
    cb_bindings_defaults(cx);

    int filled = 0;
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count && filled < 5; i++) {
        bool is_gc = SDL_IsGameController(i) == SDL_TRUE;
        if (!is_gc) {
            // A plain joystick needs a stick to steer with.
            SDL_Joystick* probe = SDL_JoystickOpen(i);
            if (!probe) continue;
            int axes = SDL_JoystickNumAxes(probe);
            SDL_JoystickClose(probe);
            if (axes < 2) continue;
        }
        SDL_Joystick* joy = SDL_JoystickOpen(i);
        if (!joy) continue;
        // A slot is taken only after the device has opened, so slots fill without gaps even when
        // some devices are skipped.
        int slot = filled++;
        pad_record* pad = &cx->pads[slot];
        memset(pad, 0, sizeof *pad);
        cx->joysticks[slot] = joy;
        cx->controllers[slot] = is_gc ? SDL_GameControllerOpen(i) : nullptr;
        SDL_JoystickGUID guid = SDL_JoystickGetGUID(joy);
        memcpy(pad->guid, guid.data, 16);
        pad->vendor = SDL_JoystickGetVendor(joy);
        pad->product = SDL_JoystickGetProduct(joy);
        pad->button_count = SDL_JoystickNumButtons(joy);
        int axes = SDL_JoystickNumAxes(joy);
        // One bit per axis, up to eight: six axes give the mask 0x3F.
        for (int k = 0; k < 8 && k < axes; k++) pad->axis_mask |= 1u << k;
        pad->is_wheel = SDL_JoystickGetType(joy) == SDL_JOYSTICK_TYPE_WHEEL ? 1 : 0;
        // The guid has to be in the mapping before cb_pad_defaults runs, because that call
        // preserves it and doesn't copy it from the device.
        memcpy(pad->mapping.guid, pad->guid, 16);
        cb_pad_defaults(&pad->mapping, pad);
        pad->present = 1;
    }

    char path[1024];
    if (st_default_config_path(path, sizeof path) == 0) {
        settings_store s = {nullptr, nullptr};
        if (st_reg_open_ini(&s, path) == 0) {
            cs_kb_load(&s, cx);
            st_reg_close(&s);
        }
    }

    // If the allocation fails, the pads keep their default mappings and cx_save later reports -1.
    cx->profile = (save_profile*)calloc(1, sizeof(save_profile));
    cx->root_ok = st_default_profile_root(cx->profile_root, sizeof cx->profile_root) == 0 ? 1 : 0;
    if (cx->profile) {
        if (!cx->root_ok) {
            profile_reset(cx->profile);
        } else if (st_profile_load(cx->profile_root, k_profile_name, cx->profile) == 0) {
            cx->profile_writable = 1;
        } else {
            // Only a profile that is not there yet may be written; a damaged
            // or foreign one is left alone.
            cx->profile_writable = st_profile_status(cx->profile_root, k_profile_name) == ST_NOT_FOUND ? 1 : 0;
            profile_reset(cx->profile);
        }
        cs_pads_load(cx->profile, cx);
    }
    cx->initialised = 1;
    return 0;
}

// Closes the controller handle and the joystick handle separately, since cx_init opened both. The
// final wipe makes a second call harmless: no handles are left and free accepts null.
void cx_shutdown(controls_state* cx) {
    if (!cx) return;
    for (int i = 0; i < 5; i++) {
        if (cx->controllers[i]) SDL_GameControllerClose(cx->controllers[i]);
        if (cx->joysticks[i]) SDL_JoystickClose(cx->joysticks[i]);
    }
    free(cx->profile);
    memset(cx, 0, sizeof *cx);
}

// The keyboard goes to the ini file first and is written even when the profile can't be. The
// result is 0 only if both parts were saved, so -1 may still mean that the keys were stored.
int32_t cx_save(controls_state* cx) {
    if (!cx) return -1;
    int kb_ok = 0;
    char path[1024];
    if (st_default_config_path(path, sizeof path) == 0) {
        settings_store s = {nullptr, nullptr};
        if (st_reg_open_ini(&s, path) == 0) {
            kb_ok = cs_kb_save(&s, cx) == 0;
            st_reg_close(&s);
        }
    }
    if (!cx->profile || !cx->root_ok || !cx->profile_writable) return -1;
    cs_pads_store(cx->profile, cx);
    int pad_ok = st_profile_save(cx->profile_root, cx->profile) == 0;
    return (kb_ok && pad_ok) ? 0 : -1;
}

// SDL returns an empty string for a scancode without a name, which cb_format_name shows as "---".
static const char* key_name_cb(void*, int scancode) {
    if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return nullptr;
    return SDL_GetScancodeName((SDL_Scancode)scancode);
}

// Takes the packed value from cb_pad_display. The high half divided by 4 is the raw joystick axis,
// so 20 means axis 5, and the loop looks for the game controller axis SDL maps to it. Plain
// joysticks have no controller handle and therefore no axis names.
static const char* axis_name_cb(void* user, int pad, uint64_t code) {
    controls_state* cx = (controls_state*)user;
    if (!cx || pad < 0 || pad > 4 || !cx->controllers[pad]) return nullptr;
    if ((uint32_t)code != 1) return nullptr;
    int axis = (int)(uint32_t)(code >> 32) / 4;
    for (int a = 0; a < 6; a++) {
        SDL_GameControllerButtonBind b = SDL_GameControllerGetBindForAxis(cx->controllers[pad], (SDL_GameControllerAxis)a);
        if (b.bindType == SDL_CONTROLLER_BINDTYPE_AXIS && b.value.axis == axis)
            return SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)a);
    }
    return nullptr;
}

// Stores cx as the callback context, so the state must outlive each user of these names.
void cx_platform(controls_state* cx, control_names* out) {
    if (!out) return;
    out->user = cx;
    out->key_name = key_name_cb;
    out->axis_name = axis_name_cb;
}

// Angles run clockwise from up in hundredths of a degree, the form cb_pov_direction expects; a
// centred hat gives -1.
static int hat_angle(Uint8 v) {
    switch (v) {
        case SDL_HAT_UP: return 0;
        case SDL_HAT_RIGHTUP: return 4500;
        case SDL_HAT_RIGHT: return 9000;
        case SDL_HAT_RIGHTDOWN: return 13500;
        case SDL_HAT_DOWN: return 18000;
        case SDL_HAT_LEFTDOWN: return 22500;
        case SDL_HAT_LEFT: return 27000;
        case SDL_HAT_LEFTUP: return 31500;
        default: return -1;
    }
}

void cx_sample(controls_state* cx, int pad, pad_sample* out) {
    if (!out) return;
    memset(out, 0, sizeof *out);
    // Zero would mean up, so absent hats are set to -1 explicitly.
    for (int h = 0; h < 4; h++) out->hat[h] = -1;
    if (!cx || pad < 0 || pad > 4 || !cx->joysticks[pad]) return;
    SDL_Joystick* j = cx->joysticks[pad];
    int nb = SDL_JoystickNumButtons(j), nh = SDL_JoystickNumHats(j), na = SDL_JoystickNumAxes(j);
    for (int b = 0; b < 16 && b < nb; b++)
        if (SDL_JoystickGetButton(j, b)) out->buttons |= 1u << b;
    for (int h = 0; h < 4 && h < nh; h++) out->hat[h] = hat_angle(SDL_JoystickGetHat(j, h));
    for (int a = 0; a < 8 && a < na; a++) out->axis[a] = SDL_JoystickGetAxis(j, a);
}

// The order matches the four entries of a hat in the mapping and the results of cb_pov_direction;
// changing one alone would swap directions.
static const Uint8 k_hat_bits[4] = {SDL_HAT_DOWN, SDL_HAT_UP, SDL_HAT_LEFT, SDL_HAT_RIGHT};

static bool pad_usable(const controls_state* cx, int i) { return cx->pads[i].present && cx->joysticks[i]; }

// key_state is indexed by scancode and may be null, in which case only pads are checked.
int32_t cx_action_down(controls_state* cx, const uint8_t* key_state, int action) {
    if (!cx || action <= 0) return 0;
    int keys[2];
    int n = cb_kb_keys(cx->keys, action, keys);
    if (key_state)
        for (int k = 0; k < n; k++)
            if (key_state[keys[k]]) return 1;
    for (int i = 0; i < 5; i++) {
        if (!pad_usable(cx, i)) continue;
        SDL_Joystick* j = cx->joysticks[i];
        const pad_mapping* m = &cx->pads[i].mapping;
        for (int e = 0; e < CB_PAD_ENTRIES; e++) {
            if (m->actions[e] != action) continue;
            if (e < 16) {
                if (e < cx->pads[i].button_count && SDL_JoystickGetButton(j, e)) return 1;
            } else {
                // Undoes the entry layout: entry 22 gives hat 1 and offset 2, left. Testing a bit
                // lets a diagonal trigger both of its directions.
                int h = e / 4 - 4, d = e % 4;
                if (h < SDL_JoystickNumHats(j) && (SDL_JoystickGetHat(j, h) & k_hat_bits[d])) return 1;
            }
        }
    }
    return 0;
}

// Signed axis value in -1..1 for an axis code, or false when unreadable.
static bool read_axis(SDL_Joystick* j, int32_t code, int32_t sign, float* v) {
    // Codes are axis numbers times 4, so the division recovers the SDL axis index.
    int idx = code / 4;
    if (code < 0 || idx >= SDL_JoystickNumAxes(j)) return false;
    *v = (float)sign * (float)SDL_JoystickGetAxis(j, idx) / 32768.0f;
    return true;
}

// Positive is throttle and negative is brake. Keys and buttons come first with full values, and
// throttle wins when both actions are down; otherwise the pad with the largest deflection decides.
float cx_throttle(controls_state* cx, const uint8_t* key_state) {
    if (!cx) return 0.0f;
    if (cx_action_down(cx, key_state, 1)) return 1.0f;
    if (cx_action_down(cx, key_state, 2)) return -1.0f;
    bool have = false;
    float best = 0.0f;
    for (int i = 0; i < 5; i++) {
        if (!pad_usable(cx, i)) continue;
        SDL_Joystick* j = cx->joysticks[i];
        const pad_mapping* m = &cx->pads[i].mapping;
        float cand, v;
        if (m->pedals_one_axis && m->pedal_bound) {
            if (!read_axis(j, m->pedal_code, m->pedal_sign, &v)) continue;
            // On a shared axis the throttle side is negative. The dead zone is cut off and the
            // rest stretched back to the full range: v = -0.575 gives (0.575 - 0.15) / 0.85 = 0.5.
            if (v < -k_dead) cand = (-k_dead - v) / (1.0f - k_dead);
            else if (v > k_dead) cand = -(v - k_dead) / (1.0f - k_dead);
            else continue;
        } else {
            if (!m->throttle_bound && !m->brake_bound) continue;
            float t = 0.0f, b = 0.0f;
            if (m->throttle_bound && read_axis(j, m->throttle_code, m->throttle_sign, &v) && v > k_dead)
                t = (v - k_dead) / (1.0f - k_dead);
            if (m->brake_bound && read_axis(j, m->brake_code, m->brake_sign, &v) && v > k_dead)
                b = (v - k_dead) / (1.0f - k_dead);
            // Separate pedals pressed together offset each other; both fully down give 0.
            cand = t - b;
        }
        if (!have || std::fabs(cand) > std::fabs(best)) {
            best = cand;
            have = true;
        }
    }
    return best;
}

// Left is positive and right negative. Holding both digital directions cancels them and lets the
// axes decide, and there the first pad outside the dead zone wins, not the strongest.
float cx_steer(controls_state* cx, const uint8_t* key_state) {
    if (!cx) return 0.0f;
    int left = cx_action_down(cx, key_state, 3), right = cx_action_down(cx, key_state, 4);
    if (left && !right) return 1.0f;
    if (right && !left) return -1.0f;
    for (int i = 0; i < 5; i++) {
        if (!pad_usable(cx, i)) continue;
        const pad_mapping* m = &cx->pads[i].mapping;
        float v;
        if (!m->steer_bound || !read_axis(cx->joysticks[i], m->steer_code, m->steer_sign, &v)) continue;
        if (v < -k_dead) return (-k_dead - v) / (1.0f - k_dead);
        if (v > k_dead) return -(v - k_dead) / (1.0f - k_dead);
    }
    return 0.0f;
}

// SDL joystick events carry an instance id, not a device index or a slot, so the open handle has
// to be asked for its own.
static bool pad_is(const controls_state* cx, int i, SDL_JoystickID which) {
    return pad_usable(cx, i) && SDL_JoystickInstanceID(cx->joysticks[i]) == which;
}

// Returns a mask with bit a set for each action a that has just been triggered. Only actions 1 to
// 31 fit; higher ones are left out.
uint32_t cx_joy_edges(controls_state* cx, const SDL_Event* ev) {
    if (!cx || !ev) return 0;
    uint32_t mask = 0;
    if (ev->type == SDL_JOYBUTTONDOWN) {
        int b = ev->jbutton.button;
        if (b > 15) return 0;
        for (int i = 0; i < 5; i++) {
            if (!pad_is(cx, i, ev->jbutton.which)) continue;
            int a = cx->pads[i].mapping.actions[b];
            if (a >= 1 && a <= 31) mask |= 1u << a;
        }
    } else if (ev->type == SDL_JOYHATMOTION) {
        int h = ev->jhat.hat;
        if (h >= 4) return 0;
        for (int i = 0; i < 5; i++) {
            if (!pad_is(cx, i, ev->jhat.which)) continue;
            // Keeps the directions that weren't held before: moving from up to up-right reports
            // right alone. This depends on seeing each hat event, since the stored state is what
            // the next one is compared with.
            Uint8 fresh = ev->jhat.value & (Uint8)~cx->hat_state[i][h];
            cx->hat_state[i][h] = ev->jhat.value;
            for (int d = 0; d < 4; d++) {
                if (!(fresh & k_hat_bits[d])) continue;
                int a = cx->pads[i].mapping.actions[16 + 4 * h + d];
                if (a >= 1 && a <= 31) mask |= 1u << a;
            }
        }
    }
    return mask;
}

int32_t cx_key_is(controls_state* cx, int scancode, int action) {
    if (!cx || scancode <= 0) return 0;
    int keys[2];
    int n = cb_kb_keys(cx->keys, action, keys);
    for (int k = 0; k < n; k++)
        if (keys[k] == scancode) return 1;
    return 0;
}

// Checks the actions of the keyboard rows only, so a key used solely by an action without a row,
// such as 25, counts as unbound.
int32_t cx_key_bound(controls_state* cx, int scancode) {
    if (!cx || scancode <= 0) return 0;
    controls_row rows[CB_ROWS];
    int n = cb_rows(0, rows);
    for (int r = 0; r < n; r++)
        if (cx_key_is(cx, scancode, rows[r].action)) return 1;
    return 0;
}

// An unassigned button holds action 0, so it matches none of the real actions, which start at 1.
int32_t cx_joy_button_is(controls_state* cx, SDL_JoystickID instance, int button, int action) {
    if (!cx || button < 0 || button > 15) return 0;
    for (int i = 0; i < 5; i++)
        if (pad_is(cx, i, instance)) return cx->pads[i].mapping.actions[button] == action ? 1 : 0;
    return 0;
}

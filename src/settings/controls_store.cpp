/*
 * Moves bindings between the controls record and their two saved forms. Keyboard slots become one
 * line of text in the settings store; pad mappings are copied to and from blocks 1 to 5 of a save
 * profile. Pads are paired with blocks by GUID and, where several share one, by their order in the
 * record. Loading checks a whole keyboard text, or a whole pad block, before touching the live
 * binding. Nothing here writes the profile to disk.
 */
#include "settings/controls_store.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "settings/controls_state.h"

static const char k_kb_value[] = "ControlsKeyboard";

int32_t cs_kb_save(settings_store* s, const controls_state* cx) {
    if (!cx) return ST_INVALID;
    std::string text = "1:";
    for (int i = 0; i < CB_KEY_SLOTS; i++) {
        if (i) text += ",";
        text += std::to_string((int)cx->keys[i].scancode);
    }
    return st_reg_set_string(s, k_kb_value, text.c_str());
}

// Parses into a local array first, so a malformed text returns 0 and leaves the slots as they
// were. The text must hold exactly CB_KEY_SLOTS numbers separated by commas, with nothing after
// the last.
int32_t cs_kb_load(settings_store* s, controls_state* cx) {
    if (!cx) return 0;
    char buf[273];
    if (!st_reg_get_string(s, k_kb_value, buf, sizeof buf)) return 0;
    if (strncmp(buf, "1:", 2) != 0) return 0;
    int16_t codes[CB_KEY_SLOTS];
    const char* p = buf + 2;
    for (int i = 0; i < CB_KEY_SLOTS; i++) {
        if (i) {
            if (*p != ',') return 0;
            p++;
        }
        if (*p < '0' || *p > '9') return 0;
        long v = 0;
        while (*p >= '0' && *p <= '9') {
            // Growth stops once v reaches 100000, so a long run of digits cannot overflow and
            // still falls outside 1..511, becoming 0.
            if (v < 100000) v = v * 10 + (*p - '0');
            p++;
        }
        codes[i] = (int16_t)((v >= 1 && v <= 511) ? v : 0);
    }
    if (*p) return 0;
    // One key may serve one slot: with codes 30,44,30 the third slot is cleared and the first
    // keeps the key.
    for (int i = 1; i < CB_KEY_SLOTS; i++) {
        if (!codes[i]) continue;
        for (int j = 0; j < i; j++)
            if (codes[j] == codes[i]) {
                codes[i] = 0;
                break;
            }
    }
    for (int i = 0; i < CB_KEY_SLOTS; i++) cx->keys[i].scancode = codes[i];
    return 1;
}

static bool guid_zero(const uint8_t* g) {
    for (int i = 0; i < 16; i++)
        if (g[i]) return false;
    return true;
}

// Number of earlier counted pads with the same GUID as pad i.
static int same_guid_before(const controls_state* cx, int i) {
    int k = 0;
    for (int j = 0; j < i; j++)
        if (cx->pads[j].present && !memcmp(cx->pads[j].guid, cx->pads[i].guid, 16)) k++;
    return k;
}

// Block 1..5 holding the GUID after skipping `skip` matches, or -1.
static int find_block(const save_profile* p, const uint8_t* guid, int skip) {
    for (int b = 1; b < 6; b++) {
        if (memcmp(p->pads[b].guid, guid, 16)) continue;
        if (skip-- == 0) return b;
    }
    return -1;
}

void cs_pads_store(save_profile* p, const controls_state* cx) {
    if (!p || !cx) return;
    for (int i = 0; i < 5; i++) {
        const pad_record* pad = &cx->pads[i];
        if (!pad->present || guid_zero(pad->guid)) continue;
        // The second pad with a given GUID skips one matching block, so twin pads get separate
        // blocks.
        int b = find_block(p, pad->guid, same_guid_before(cx, i));
        if (b < 0) {
            for (int f = 1; f < 6 && b < 0; f++)
                if (guid_zero(p->pads[f].guid)) b = f;
        }
        if (b < 0) continue;
        p->pads[b] = pad->mapping;
        // The GUID is written last because the copied mapping carries its own, and later lookups
        // compare the pad's.
        memcpy(p->pads[b].guid, pad->guid, 16);
    }
}

// Accepts the multiples of 4 from 0 to 28.
static bool code_ok(int32_t c) { return c >= 0 && c <= 28 && c % 4 == 0; }
static bool sign_ok(int32_t s) { return s == 1 || s == -1; }

static bool block_valid(const pad_mapping* m) {
    if (!code_ok(m->steer_code) || !code_ok(m->throttle_code) || !code_ok(m->brake_code) || !code_ok(m->pedal_code))
        return false;
    if (!sign_ok(m->steer_sign) || !sign_ok(m->throttle_sign) || !sign_ok(m->brake_sign) || !sign_ok(m->pedal_sign))
        return false;
    if (m->steer_bound > 1 || m->throttle_bound > 1 || m->brake_bound > 1 || m->pedal_bound > 1 ||
        m->pedals_one_axis > 1)
        return false;
    for (int k = 0; k < 32; k++)
        if (m->actions[k] < 0 || m->actions[k] > CB_MAX_ACTION) return false;
    return true;
}

int32_t cs_pads_load(save_profile* p, controls_state* cx) {
    if (!p || !cx) return 0;
    int n = 0;
    for (int i = 0; i < 5; i++) {
        pad_record* pad = &cx->pads[i];
        if (!pad->present || guid_zero(pad->guid)) continue;
        int b = find_block(p, pad->guid, same_guid_before(cx, i));
        // A pad without a valid block keeps its current mapping and is not counted.
        if (b < 0 || !block_valid(&p->pads[b])) continue;
        pad->mapping = p->pads[b];
        memcpy(pad->mapping.guid, pad->guid, 16);
        n++;
    }
    return n;
}

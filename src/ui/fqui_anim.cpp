/*
 * Turns keyed tracks into values in a node's property block, advances scripts through time and
 * builds ready-made tweens on top of both. Sampling runs from fq_script_apply through
 * fq_track_eval to delta_at: keys hold offsets, which are added to the track's base or, for
 * rotations, multiplied onto it. The player keeps a borrowed script pointer and a time, and each
 * update fires the events it passes and writes the properties. An fq_anim owns one generated
 * script and plays it from base into cur, so base must be set before fq_anim_play.
 */
#include "ui/fqui_anim.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ui/fqui_util.h"

namespace {

// --- evaluation ---------------------------------------------------------------------

void take(const fq_key* k, int n, float out[4]) {
    for (int c = 0; c < n; c++) out[c] = k->value[c];
}

// Plain linear blend in which f = 0 gives a and f = 1 gives b; quaternions come out unnormalised,
// which compose corrects.
void lerp(const fq_key* a, const fq_key* b, float f, int n, float out[4]) {
    for (int c = 0; c < n; c++) out[c] = a->value[c] + (b->value[c] - a->value[c]) * f;
}

// Interpolates within the first pair of neighbouring keys around t; false
// when no pair holds it.
bool between(const fq_track* tr, float t, int n, float out[4]) {
    for (int32_t i = 0; i + 1 < tr->key_count; i++) {
        float a = (float)tr->keys[i].time, b = (float)tr->keys[i + 1].time;
        // The half-open test gives a key's exact time to the pair that starts there. It also
        // guarantees b > a, so the division is never by zero and two keys at the same time are
        // stepped over.
        if (a <= t && t < b) {
            lerp(&tr->keys[i], &tr->keys[i + 1], (t - a) / (b - a), n, out);
            return true;
        }
    }
    return false;
}

// Across the loop's wrap from the last key to the first; keys exactly one
// period apart leave no span to cross, so the last key's values hold.
void across_wrap(const fq_key* last, const fq_key* first, float from, float span, float t, int n, float out[4]) {
    if (span == 0.0f) take(last, n, out);
    else lerp(last, first, (t - from) / span, n, out);
}

// Samples the key offsets at t, with components past n left at zero. A looping track with a length
// folds t into one period and blends from the last key back to the first; other tracks hold the
// first key before their range and the last key after it.
void delta_at(const fq_track* tr, float t, int n, float out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (tr->key_count <= 0 || !tr->keys) return;
    const fq_key* k0 = &tr->keys[0];
    const fq_key* kl = &tr->keys[tr->key_count - 1];
    float t0 = (float)k0->time, tl = (float)kl->time;
    if ((tr->flags & 1) && tr->length) {
        float len = (float)tr->length;
        float u = fmodf(t, len);
        // fmodf keeps the sign of t, so a negative time is moved up into the period.
        if (u < 0.0f) u += len;
        // For times before the first key, the last key is taken one period earlier. With length
        // 1000 and keys at 200 and 800, u = 100 gives (100 + 200) / 400 = 0.75, while u = 900 in
        // the next branch gives (900 - 800) / 400 = 0.25, so both branches follow the same line
        // across the wrap.
        if (u < t0) across_wrap(kl, k0, tl - len, t0 - (tl - len), u, n, out);
        else if (u >= tl) across_wrap(kl, k0, tl, t0 + len - tl, u, n, out);
        else if (!between(tr, u, n, out)) take(kl, n, out);
        return;
    }
    // Once t lies between the first and last key, some neighbouring pair must bracket it, so the
    // fallback to the last key is reached only by a time that fails every comparison, such as NaN.
    if (tr->key_count == 1 || t <= t0) take(k0, n, out);
    else if (t >= tl) take(kl, n, out);
    else if (!between(tr, t, n, out)) take(kl, n, out);
}

// Quaternion product d * b in x, y, z, w order, which applies the base rotation first and the
// offset after it. The offset is normalised here because interpolated keys lose unit length, and
// one too short to normalise counts as no rotation.
void compose(const float d_in[4], const float b[4], float out[4]) {
    float len = sqrtf(d_in[0] * d_in[0] + d_in[1] * d_in[1] + d_in[2] * d_in[2] + d_in[3] * d_in[3]);
    float d[4] = {0, 0, 0, 1};
    if (len > 1e-6f)
        for (int c = 0; c < 4; c++) d[c] = d_in[c] / len;
    out[0] = d[3] * b[0] + d[0] * b[3] + d[1] * b[2] - d[2] * b[1];
    out[1] = d[3] * b[1] - d[0] * b[2] + d[1] * b[3] + d[2] * b[0];
    out[2] = d[3] * b[2] + d[0] * b[1] - d[1] * b[0] + d[2] * b[3];
    out[3] = d[3] * b[3] - d[0] * b[0] - d[1] * b[1] - d[2] * b[2];
}

// Interpolation yields fractions even for discrete types, so they are settled after base and
// offset are summed. Integers round halves upward: 2.5 becomes 3 and -2.5 becomes -2.
void post_process(int type, int n, float v[4]) {
    for (int c = 0; c < n; c++) {
        if (type == FQ_TYPE_BOOL) v[c] = v[c] < 0.5f ? 0.0f : 1.0f;
        else if (type == FQ_TYPE_INT) v[c] = floorf(v[c] + 0.5f);
        else if (type == FQ_TYPE_COLOR) v[c] = (float)fq_clamp8(v[c]);
    }
}

// --- events -------------------------------------------------------------------------

void fire(const fq_player* p, const fq_script* s, float t0, float t1) {
    if (!p->callback || s->event_count <= 0 || !s->events) return;
    fq_script_event sel[FQ_PLAYER_MAX_EVENTS];
    int n = 0;
    // The cap applies in list order, before sorting, so with more matches than room the later list
    // entries are left out, whatever their times.
    for (int32_t i = 0; i < s->event_count && n < FQ_PLAYER_MAX_EVENTS; i++) {
        float t = (float)s->events[i].time;
        if (t0 < t && t <= t1) sel[n++] = s->events[i];
    }
    // Insertion sort: equal times keep their list order.
    for (int i = 1; i < n; i++) {
        fq_script_event e = sel[i];
        int j = i;
        for (; j > 0 && (float)sel[j - 1].time > (float)e.time; j--) sel[j] = sel[j - 1];
        sel[j] = e;
    }
    // The callback gets a pointer into the local copy, valid only for the duration of the call.
    for (int i = 0; i < n; i++) p->callback(p->user, &sel[i]);
}

}  // namespace

// Unknown types count as one component. No type has more than four, which the float[4] buffers
// throughout rely on.
int fq_type_ncomp(int type) {
    switch (type) {
    case FQ_TYPE_VEC2: return 2;
    case FQ_TYPE_VEC3: return 3;
    case FQ_TYPE_QUAT:
    case FQ_TYPE_COLOR: return 4;
    default: return 1;
    }
}

void fq_track_eval(const fq_track* tr, float t, float out[4]) {
    int type = tr->value_type, n = fq_type_ncomp(type);
    // Without a stored base a rotation starts from identity (w = 1) and everything else from zero.
    // All four outputs are then filled from the base, so a track without keys yields the base
    // itself.
    float base[4] = {0, 0, 0, type == FQ_TYPE_QUAT ? 1.0f : 0.0f};
    if (tr->has_base) memcpy(base, tr->base.value, sizeof base);
    memcpy(out, base, sizeof base);
    if (tr->key_count > 0 && tr->keys) {
        float d[4];
        delta_at(tr, t, n, d);
        if (type == FQ_TYPE_QUAT) compose(d, base, out);
        else
            for (int c = 0; c < n; c++) out[c] = base[c] + d[c];
    }
    post_process(type, n, out);
}

// Writes the tracks in list order, so a later track wins where two cover the same property;
// properties that no track covers keep their values.
void fq_script_apply(const fq_script* s, float t, float props[FQ_VRN_PROPS]) {
    if (!s) return;
    for (int32_t i = 0; i < s->track_count; i++) {
        const fq_track* tr = &s->tracks[i];
        int n = fq_type_ncomp(tr->value_type);
        // The sum is made in 64 bits so that a huge property index cannot wrap round and pass the
        // bounds test.
        if ((uint64_t)tr->prop + (uint64_t)n > FQ_VRN_PROPS) continue;
        float v[4];
        fq_track_eval(tr, t, v);
        for (int c = 0; c < n; c++) props[tr->prop + c] = v[c];
    }
}

void fq_script_free(fq_script* s) {
    if (!s) return;
    for (int32_t i = 0; i < s->track_count; i++) free(s->tracks[i].keys);
    free(s->tracks);
    free(s->events);
    memset(s, 0, sizeof *s);
}

// --- player -------------------------------------------------------------------------

void fq_player_init(fq_player* p, const fq_script* scripts, int32_t count, fq_event_fn cb, void* user) {
    memset(p, 0, sizeof *p);
    p->scripts = scripts;
    p->count = scripts ? count : 0;
    p->callback = cb;
    p->user = user;
}

const fq_script* fq_player_find(const fq_player* p, uint32_t id) {
    for (int32_t i = 0; i < p->count; i++)
        if (p->scripts[i].id == id) return &p->scripts[i];
    return nullptr;
}

// Puts the properties in their state at time 0 before any event fires. The window starts at -1 so
// that events at time 0 itself are included.
void fq_player_start_script(fq_player* p, const fq_script* s, float props[FQ_VRN_PROPS]) {
    p->current = s;
    p->time = 0.0f;
    p->playing = s ? 1 : 0;
    if (!s) return;
    fq_script_apply(s, 0.0f, props);
    fire(p, s, -1.0f, 0.0f);
}

int fq_player_start(fq_player* p, uint32_t id, float props[FQ_VRN_PROPS]) {
    const fq_script* s = fq_player_find(p, id);
    if (!s) return 0;
    fq_player_start_script(p, s, props);
    return 1;
}

// Spends dt in steps, each ending inside a script or at its end. At an end a chained script takes
// precedence over looping, and the time left over carries on: at 90 ms of a 100 ms script, dt = 30
// fires the events up to 100 and continues the follower at 20 ms.
void fq_player_update(fq_player* p, float dt, float props[FQ_VRN_PROPS]) {
    if (!p->current || !p->playing) return;
    const fq_script* s = p->current;
    float t0 = p->time, t = t0 + dt;
    for (int pass = 0; pass < FQ_PLAYER_PASSES; pass++) {
        float len = (float)s->length;
        if (len > t) {
            fire(p, s, t0, t);
            fq_script_apply(s, t, props);
            p->time = t;
            return;
        }
        fire(p, s, t0, len);
        // A chained id that is not found counts as no chain, so the script loops or stops by its
        // own flag.
        const fq_script* next = s->chained ? fq_player_find(p, s->chained_id) : nullptr;
        if (next) {
            fq_script_apply(s, len, props);
            p->current = s = next;
            t -= len;
            t0 = -1.0f;  // the follower's events at time 0 fire
            continue;
        }
        // The properties are left at their state at the script's end; current stays set and only
        // playing is cleared.
        if (!(s->flags & 1)) {
            fq_script_apply(s, len, props);
            p->playing = 0;
            p->time = len;
            return;
        }
        // Subtracting a zero length would make no progress, so a looping script without length
        // rests at time 0 and still counts as playing.
        if (len <= 0.0f) {
            fq_script_apply(s, 0.0f, props);
            p->time = 0.0f;
            return;
        }
        t -= len;
        t0 = 0.0f;  // wrapping does not fire the events at time 0 again
    }
    // Reached when the pass limit runs out. For a looping script the remaining whole periods are
    // dropped without firing their events: with length 100 and 5050 ms to spend, sixteen passes
    // leave 3450, which folds to 50.
    if ((s->flags & 1) && s->length) t = fmodf(t, (float)s->length);
    fq_script_apply(s, t, props);
    p->time = t;
}

// --- tweens -------------------------------------------------------------------------

namespace {

struct preset_info {
    const char* name;
    int length;
    int loops;
};

// Indexed by preset number, so the rows must stay in step with the cases of build_tracks. Lengths
// are in milliseconds, and a preset of length 0 takes its final state at the start and finishes on
// the first update.
const preset_info ANIM_INFO[FQ_ANIM_PRESETS] = {
    {"Fade-in", 180, 0},       {"Fade-out", 140, 0},      {"Dim", 100, 0},
    {"Undim", 100, 0},         {"Focus pulse", 1200, 1},  {"Row focus", 0, 0},
    {"Row unfocus", 0, 0},     {"Blink", 400, 0},         {"Icon breathe", 1200, 1},
    {"Pill focus", 1200, 1},   {"Pill glow", 1200, 1},    {"Activity arrows", 3600, 1},
    {"Strip swap out", 320, 0}, {"Strip swap in", 320, 0}, {"Disabled", 0, 0},
};

// Red, green, blue and alpha of the highlight colour. Preset 9 reaches the same colour from white
// by its offsets: 255 - 53 = 202, 255 - 11 = 244, 255 - 117 = 138 and 150 + 105 = 255.
const float G[4] = {202, 244, 138, 255};

struct kv {
    int32_t time;
    float v[4];
};

// Appends one track with its own copy of the keys. The script's length must already be set,
// because the track takes it as its loop period.
bool add_track(fq_script* s, int type, uint32_t prop, uint8_t flags, const float base[4], const kv* keys, int nkeys) {
    fq_track* tracks = (fq_track*)realloc(s->tracks, sizeof(fq_track) * (size_t)(s->track_count + 1));
    if (!tracks) return false;
    // Stored at once because realloc may have released the old block. The count rises only after
    // the key allocation has succeeded, so a failure leaves a script that fq_script_free can
    // release.
    s->tracks = tracks;
    fq_track* t = &tracks[s->track_count];
    memset(t, 0, sizeof *t);
    if (nkeys > 0) {
        t->keys = (fq_key*)calloc((size_t)nkeys, sizeof(fq_key));
        if (!t->keys) return false;
    }
    s->track_count++;
    t->value_type = (uint8_t)type;
    t->value_size = (uint8_t)(4 * fq_type_ncomp(type));
    t->interp = 1;
    t->flags = flags;
    t->length = s->length;
    t->prop = prop;
    t->has_base = 1;
    t->base.time = -1;
    memcpy(t->base.value, base, sizeof t->base.value);
    t->key_count = nkeys;
    for (int i = 0; i < nkeys; i++) {
        t->keys[i].time = keys[i].time;
        memcpy(t->keys[i].value, keys[i].v, sizeof keys[i].v);
    }
    return true;
}

bool color_track(fq_script* s, const float base[4], uint8_t flags, const kv* keys, int nkeys) {
    return add_track(s, FQ_TYPE_COLOR, FQ_PROP_COLOR, flags, base, keys, nkeys);
}

// Keys are offsets from the base given to each track, so a fade to nothing is an alpha key of -A,
// and an offset of 0 returns to the base.
bool build_tracks(int preset, const float* b, int arg, fq_script* s) {
    const float* K = b + FQ_PROP_COLOR;
    float A = b[FQ_PROP_COLOR + 3];
    switch (preset) {
    case 0: {
        // The first key holds until 40 ms, which delays the fade. With A = 200, alpha is 0 up to
        // 40 ms, 100 at 110 ms and 200 at 180 ms.
        kv k[] = {{40, {0, 0, 0, -A}}, {180, {0, 0, 0, 0}}};
        return color_track(s, K, 0, k, 2);
    }
    case 1: {
        kv k[] = {{0, {0, 0, 0, 0}}, {100, {0, 0, 0, -A}}};
        return color_track(s, K, 0, k, 2);
    }
    case 2:
    case 3: {
        float target = arg ? 0.0f : 60.0f;
        // An alpha already at or below the target gives a zero offset, so dimming cannot brighten.
        // With A = 255 and arg 0 the offset is -195: preset 2 runs from 255 to 60 and preset 3
        // from 60 back to 255.
        float d = A > target ? target - A : 0.0f;
        kv k[] = {{0, {0, 0, 0, preset == 3 ? d : 0}}, {100, {0, 0, 0, preset == 2 ? d : 0}}};
        return color_track(s, K, 0, k, 2);
    }
    case 4: {
        kv k[] = {{0, {0, 0, 0, -255}}, {440, {0, 0, 0, 0}}, {760, {0, 0, 0, 0}}, {1200, {0, 0, 0, -255}}};
        return color_track(s, G, 1, k, 4);
    }
    case 5:
    case 6: {
        float cb[4] = {K[0], K[1], K[2], 80};
        float pb[4] = {b[FQ_PROP_POSITION], b[FQ_PROP_POSITION + 1], 100, 0};
        kv ck[] = {{0, {0, 0, 0, 120}}};
        kv pk[] = {{0, {0, 0, -11, 0}}};
        // The unfocused state has no keys and shows the bases alone: alpha 80 and z 100. Focus
        // adds its single keys for alpha 200 and z 89.
        int n = preset == 5 ? 1 : 0;
        return color_track(s, cb, 0x80, ck, n) && add_track(s, FQ_TYPE_VEC3, FQ_PROP_POSITION, 0x80, pb, pk, n);
    }
    case 7: {
        // Subtracting K makes the first two keys absolute: the highlight colour at alpha 150, then
        // at full alpha, before the offset of 0 returns to the node's own colour. The size swells
        // by 6 units at the same midpoint.
        kv ck[] = {{0, {G[0] - K[0], G[1] - K[1], G[2] - K[2], 150 - K[3]}},
                   {200, {G[0] - K[0], G[1] - K[1], G[2] - K[2], G[3] - K[3]}},
                   {400, {0, 0, 0, 0}}};
        float sb[4] = {b[FQ_PROP_SIZE], b[FQ_PROP_SIZE + 1], b[FQ_PROP_SIZE + 2], 0};
        kv sk[] = {{0, {0, 0, 0, 0}}, {200, {6, 6, 0, 0}}, {400, {0, 0, 0, 0}}};
        return color_track(s, K, 0, ck, 3) && add_track(s, FQ_TYPE_VEC3, FQ_PROP_SIZE, 0, sb, sk, 3);
    }
    case 8: {
        kv k[] = {{0, {0, 0, 0, 0}},
                  {320, {0, 0, 0, 0}},
                  {640, {0, 0, 0, -255}},
                  {1000, {0, 0, 0, -255}},
                  {1200, {0, 0, 0, 0}}};
        return color_track(s, G, 1, k, 5);
    }
    case 9:
    case 10: {
        float base[4] = {255, 255, 255, preset == 9 ? 150.0f : 0.0f};
        float up[4] = {-53, -11, -117, 105};
        if (preset == 10) up[0] = up[1] = up[2] = 0, up[3] = 255;
        kv k[] = {{0, {0, 0, 0, 0}},
                  {500, {up[0], up[1], up[2], up[3]}},
                  {700, {up[0], up[1], up[2], up[3]}},
                  {1200, {0, 0, 0, 0}}};
        return color_track(s, base, 1, k, 4);
    }
    case 11: {
        // The double modulo maps negative arguments into 0 to 2 as well, so -1 gives 2 and a start
        // at 2400 ms. Three arrows with successive arguments thus light up in turn, each for 900
        // ms of the 3600 ms loop.
        int32_t p = (int32_t)(((arg % 3) + 3) % 3) * 1200;
        float base[4] = {255, 255, 255, 60};
        kv k[] = {{p, {0, 0, 0, 0}}, {p + 300, {0, 0, 0, 195}}, {p + 900, {0, 0, 0, 0}}};
        return color_track(s, base, 1, k, 3);
    }
    case 12: {
        // Swap out is transparent by 160 ms, just when preset 13 starts to fade in, so two strips
        // started together do not overlap.
        kv k[] = {{0, {0, 0, 0, 0}}, {160, {0, 0, 0, -A}}, {320, {0, 0, 0, -A}}};
        return color_track(s, K, 0, k, 3);
    }
    case 13: {
        kv k[] = {{0, {0, 0, 0, -A}}, {160, {0, 0, 0, -A}}, {320, {0, 0, 0, 0}}};
        return color_track(s, K, 0, k, 3);
    }
    case 14: {
        kv k[] = {{0, {0, 0, 0, 120 - A}}};
        return color_track(s, K, 0, k, 1);
    }
    }
    return true;
}

bool valid_preset(int preset) { return preset >= 0 && preset < FQ_ANIM_PRESETS; }

// The record may have been copied since it was set up: the player points
// into it.
void repoint(fq_anim* a) {
    a->player.scripts = &a->script;
    a->player.count = 1;
    if (a->player.current) a->player.current = &a->script;
}

}  // namespace

// Component c comes from bits 8c to 8c + 7, so alpha is the top byte: 0x80FFFFFF gives white with
// alpha 128. Everything not set below is zero.
void fq_props_default(float p[FQ_VRN_PROPS], uint32_t rgba, float w, float h) {
    memset(p, 0, sizeof(float) * FQ_VRN_PROPS);
    for (int c = 0; c < 4; c++) p[FQ_PROP_COLOR + c] = (float)((rgba >> (8 * c)) & 0xFFu);
    p[FQ_PROP_ROTATION + 3] = 1.0f;
    p[FQ_PROP_SIZE] = w;
    p[FQ_PROP_SIZE + 1] = h;
    p[FQ_PROP_SIZE + 2] = 1.0f;
    p[FQ_PROP_UV1] = 1.0f;
    p[FQ_PROP_UV1 + 1] = 1.0f;
}

// Overwrites the script without freeing it, so the caller must release an earlier one first. An
// unknown preset is not a failure: it gives an empty script of length 0 and returns 1.
int fq_anim_build(int preset, const float base[FQ_VRN_PROPS], int arg, fq_script* s) {
    memset(s, 0, sizeof *s);
    s->id = (uint32_t)preset;
    if (!valid_preset(preset)) return 1;
    s->length = (uint32_t)ANIM_INFO[preset].length;
    s->flags = ANIM_INFO[preset].loops ? 1u : 0u;
    if (build_tracks(preset, base, arg, s)) return 1;
    fq_script_free(s);
    return 0;
}

// For a record that owns nothing yet, since the old contents are cleared without being freed. The
// player points into the record itself, which is why updates set those pointers again.
void fq_anim_init(fq_anim* a, uint32_t rgba, float w, float h) {
    memset(a, 0, sizeof *a);
    fq_player_init(&a->player, &a->script, 1, nullptr, nullptr);
    fq_props_default(a->base, rgba, w, h);
    memcpy(a->cur, a->base, sizeof a->cur);
}

// Restarts from base, not from the values on show, so offsets of successive presets do not add up.
void fq_anim_play(fq_anim* a, int preset, int arg) {
    fq_script_free(&a->script);
    memcpy(a->cur, a->base, sizeof a->cur);
    a->preset = preset;
    fq_player_init(&a->player, &a->script, 1, nullptr, nullptr);
    // Without memory for its tracks the tween stays at rest on its base.
    if (!fq_anim_build(preset, a->base, arg, &a->script)) {
        a->playing = 0;
        return;
    }
    a->playing = 1;
    fq_player_start_script(&a->player, &a->script, a->cur);
}

void fq_anim_update(fq_anim* a, float dt) {
    repoint(a);
    // A finished tween is no longer advanced, and cur keeps its last values: a faded-out node
    // stays at alpha 0 until another preset is played or the tween is stopped.
    if (a->playing && a->player.current && a->player.playing) fq_player_update(&a->player, dt, a->cur);
}

// Puts cur back on base, whereas fq_anim_free releases the tracks and leaves cur as it was.
void fq_anim_stop(fq_anim* a) {
    fq_script_free(&a->script);
    memcpy(a->cur, a->base, sizeof a->cur);
    a->player.current = nullptr;
    a->player.playing = 0;
    a->playing = 0;
}

void fq_anim_free(fq_anim* a) {
    if (!a) return;
    fq_script_free(&a->script);
    a->player.current = nullptr;
    a->player.playing = 0;
    a->playing = 0;
}

// The record's own flag stays set after the script has run out, so the player's flag is needed to
// tell moving from finished.
int fq_anim_running(const fq_anim* a) { return a->playing && a->player.playing; }

uint32_t fq_anim_color(const fq_anim* a) {
    uint32_t c = 0;
    for (int i = 0; i < 4; i++) c |= (uint32_t)fq_clamp8(a->cur[FQ_PROP_COLOR + i]) << (8 * i);
    return c;
}

float fq_anim_alpha01(const fq_anim* a) {
    float v = a->cur[FQ_PROP_COLOR + 3] / 255.0f;
    // Written so that NaN fails the first comparison and gives 0.
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

const char* fq_anim_name(int preset) { return valid_preset(preset) ? ANIM_INFO[preset].name : "?"; }

int fq_anim_duration(int preset) { return valid_preset(preset) ? ANIM_INFO[preset].length : 0; }

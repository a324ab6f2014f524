/*
 * Produces one mono stream of 16-bit samples for an SDL device: an engine voice plus road, skid,
 * impact and scrape noise. The main thread leaves its wishes in atomics, and audio_cb reads them
 * once per buffer, smooths engine speed and load per sample, and builds each sample from them. The
 * voice comes from recorded sweeps if loaded, else from a bank of seven loops, else from summed
 * sines. Loaders read and decode without the device lock, swap the finished set into g_engine
 * under it, and free the old set afterwards. The remaining functions turn car speed and wall
 * contact into those atomics, and audio_selftest checks them.
 */
#include "audio/audio.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/kz_bytes.h"
#include "data/resource.h"
#include "platform/platform_fs.h"

// Engine speed at which each band loop plays at its own rate: engine_from_bank divides the current
// rpm by it. The values are also the corners of the ramps in eng_band_weights, so the two have to
// change together.
const float ENG_CENTER[3] = {1500.0f, 4000.0f, 7000.0f};
// Per band, four pairs of frequency multiple and amplitude, summed by engine_from_synthesis.
const float ENG_HARM[3][4][2] = {
    {{0.5f, 0.35f}, {1.0f, 0.8f}, {2.0f, 0.25f}, {3.0f, 0.1f}},
    {{1.0f, 0.45f}, {2.0f, 0.65f}, {3.0f, 0.4f}, {4.0f, 0.2f}},
    {{2.0f, 0.35f}, {3.0f, 0.55f}, {4.0f, 0.45f}, {6.0f, 0.3f}},
};
// Indexed by gear. Entry 0 is zero, so in gear 0 eng_gearbox_step gets 1000 rpm whatever the
// speed. The falling values make the rpm drop on an upshift.
const float ENG_GEAR_RATIO[ENG_GEARS + 1] = {0.0f, 130.0f, 82.0f, 56.0f, 41.0f, 32.0f, 25.0f};
// Predictor weights for the last and the last but one sample in units of 1/256, which abk_decode
// removes with its shift by 8. XC1 and XC2 hold the same weights as floats for vrk_parse: 240 /
// 256 = 0.9375.
const int32_t VLXA_C1[4] = {0, 240, 460, 392};
const int32_t VLXA_C2[4] = {0, 0, -208, -220};
const float XC1[4] = {0.0f, 0.9375f, 1.796875f, 1.53125f};
const float XC2[4] = {0.0f, 0.0f, -0.8125f, -0.859375f};

eng_state g_engine;
// Written by the main thread and taken by the callback, which resets it to zero each time. The
// three levels below are only read there, so they hold until the main thread stores a new value.
std::atomic<float> g_hit{0.0f};
std::atomic<float> g_scrape{0.0f};
std::atomic<float> g_skid{0.0f};
std::atomic<float> g_road_vol{0.0f};

// State of noise_step. The audio callback advances it several times per sample, so another thread
// drawing from it would race.
uint32_t g_rng = 22222;
audio_effect_state g_aux;
audio_mix_state g_mix;

static const float AUDIO_RATE = 44100.0f;
static const float TWO_PI = 6.2831855f;

// The open device, 0 while none is. SDL holds this device's lock around every
// callback, so the sources are swapped under it and the old ones are freed
// only after it is released.
static SDL_AudioDeviceID g_audio_device = 0;

// Does nothing while no device is open: no callback can run then, so the loaders also work before
// audio_init and after the device is closed.
static void device_lock() {
    if (g_audio_device) SDL_LockAudioDevice(g_audio_device);
}

static void device_unlock() {
    if (g_audio_device) SDL_UnlockAudioDevice(g_audio_device);
}

// The sources one loader replaces, loaded apart from the record and then
// exchanged with its fields in one step.
struct sweep_set {
    vrk_sweep on, off;
    vrk_play play_on, play_off;
    // off_shared is set when off is a plain copy of on and both point to the same buffers. It has
    // to travel with the two sweeps, or those buffers would be freed twice.
    int32_t off_shared, loaded;
};

struct bank_set {
    eng_loop loops[7];  // idle, on-load bands 0..2, off-load bands 0..2
    int32_t loaded;
};

// ---------------------------------------------------------------------------
// Engine-sweep files

void vrk_free(vrk_sweep* s) {
    free(s->samples);
    free(s->rpm_points);
    free(s->grains);
    free(s->grain_rpms);
    // Clearing the pointers and counts means a second call only frees nulls.
    memset(s, 0, sizeof(*s));
}

static float vrk_clamp_store(float x, int16_t* out) {
    float c = x;
    if (c > 32767.0f) c = 32767.0f;
    if (c < -32768.0f) c = -32768.0f;
    *out = (int16_t)c;
    // The caller gets the clamped value with its fraction, while the stored sample is cut to an
    // integer. The decoder predicts from the unrounded value.
    return c;
}

// Checks the header and the total length, copies the two tables, decodes the samples and then
// builds the grain speeds. Returns 1 with out owning four buffers, to be released with vrk_free,
// or 0 with nothing left allocated. A format error before the tables are built leaves out as it
// was, so callers pass a cleared struct.
int vrk_parse(const uint8_t* d, int64_t len, vrk_sweep* out) {
    if (!d || len < 32) return 0;
    if (memcmp(d, "Vrak", 4) != 0 || memcmp(d + 4, "20", 2) != 0) return 0;
    float rpm_min = kz_rd_f32(d + 8), rpm_max = kz_rd_f32(d + 12);
    int32_t n_rpm = kz_rd_i32(d + 16), n_grains = kz_rd_i32(d + 20);
    uint32_t count = kz_rd_u32(d + 24), rate = kz_rd_u32(d + 28);
    // This also turns away negative counts, which would become huge once cast to size_t below.
    if (n_rpm <= 1 || n_grains <= 1) return 0;
    if (count <= 4095) return 0;
    // A block of 19 bytes gives 32 samples: two in its 4-byte header and 30 in the following 15
    // bytes. Rounded up, 4096 samples need 128 blocks and 4097 need 129.
    int64_t blocks = ((int64_t)count + 31) / 32;
    // 32 header bytes plus n_rpm + 1 and n_grains + 1 words of 4 bytes; the 10 is 8 header words
    // and the two extra entries. With the length test after it, the reads below need no checks of
    // their own.
    int64_t data_at = 4 * ((int64_t)n_rpm + n_grains + 10);
    if (len < data_at + 19 * blocks) return 0;
    // An empty or sub-1 rpm scale would divide by zero when grains are chosen.
    if (!std::isfinite(rpm_min) || !std::isfinite(rpm_max) || !(rpm_min >= 1.0f) || !(rpm_max > rpm_min)) return 0;

    // Both tables have one entry more than their count, because entry i + 1 is the end of interval
    // i.
    uint32_t* pts = (uint32_t*)malloc(4 * ((size_t)n_rpm + 1));
    uint32_t* grains = (uint32_t*)malloc(4 * ((size_t)n_grains + 1));
    int16_t* samples = (int16_t*)malloc(2 * (size_t)count);
    if (!pts || !grains || !samples) {
        free(pts);
        free(grains);
        free(samples);
        memset(out, 0, sizeof(*out));
        return 0;
    }
    for (int32_t i = 0; i <= n_rpm; i++) pts[i] = kz_rd_u32(d + 32 + 4 * (int64_t)i);
    const uint8_t* gt = d + 36 + 4 * (int64_t)n_rpm;
    for (int32_t i = 0; i <= n_grains; i++) grains[i] = kz_rd_u32(gt + 4 * (int64_t)i);

    uint32_t n = 0;
    for (int64_t b = 0; b < blocks && n < count; b++) {
        const uint8_t* p = d + data_at + 19 * b;
        uint16_t w0 = kz_rd_u16(p), w1 = kz_rd_u16(p + 2);
        // The low 4 bits of the header words carry the predictor and the shift; the upper 12 bits
        // are the block's first two samples, so each block restarts the prediction history.
        int f = w0 & 15, s = w1 & 15;
        if (f > 3) {  // no such predictor
            free(pts);
            free(grains);
            free(samples);
            return 0;
        }
        float p2 = (float)(int16_t)(w0 & 0xFFF0);
        float p1 = (float)(int16_t)(w1 & 0xFFF0);
        samples[n++] = (int16_t)(w0 & 0xFFF0);
        if (n < count) samples[n++] = (int16_t)(w1 & 0xFFF0);
        for (int k = 0; k < 30 && n < count; k++) {
            uint8_t byte = p[4 + k / 2];
            int r = (k & 1) ? (byte & 15) : (byte >> 4);
            // Sign-extends the 4-bit value: 7 stays 7, 8 becomes -8 and 15 becomes -1.
            if (r >= 8) r -= 16;
            // Scaled residual plus prediction. With r = 5, s = 2, f = 1 and p1 = 1000 this is
            // 20480 >> 2 = 5120 plus 937.5, so 6057 is stored and 6057.5 goes into the history.
            float x = (float)((r * 4096) >> s) + XC1[f] * p1 + XC2[f] * p2;
            float c = vrk_clamp_store(x, &samples[n++]);
            p2 = p1;
            p1 = c;
        }
    }
    out->samples = samples;
    out->count = count;
    out->rpm_min = rpm_min;
    out->rpm_max = rpm_max;
    out->rate = rate;
    out->rpm_points = pts;
    out->n_rpm = n_rpm;
    out->grains = grains;
    out->n_grains = n_grains;
    // vrk_grain_rpms frees the old table first, so the pointer has to be null before the call.
    out->grain_rpms = nullptr;
    if (!vrk_grain_rpms(out)) {
        vrk_free(out);
        return 0;
    }
    return 1;
}

int vrk_load(const char* path, vrk_sweep* out) {
    int32_t len = 0;
    uint8_t* d = kz_read_file(path, &len);
    if (!d) return 0;
    int ok = vrk_parse(d, len, out);
    free(d);
    return ok;
}

// vrk_rpm_at for the rpm-point pair i that encloses x.
static float rpm_in_pair(const vrk_sweep* s, int32_t i, float x) {
    float a = (float)s->rpm_points[i], b = (float)s->rpm_points[i + 1];
    // Two equal points would divide by zero; the pair then counts as its own start. With 80 pairs
    // over 1000 to 9000 rpm each pair spans 100 rpm, so halfway through pair 20 gives 3050.
    float t = (a == b) ? 0.0f : (x - a) / (b - a);
    return s->rpm_min + ((float)i + t) * (s->rpm_max - s->rpm_min) / (float)s->n_rpm;
}

// Turns a sample position into the engine speed recorded there. The first enclosing pair wins, and
// a pair may run downwards, hence lo and hi. A position that no pair encloses gets rpm_max if it
// lies past the first point, otherwise rpm_min.
float vrk_rpm_at(const vrk_sweep* s, float x) {
    if (s->n_rpm > 0 && s->rpm_points) {
        for (int32_t i = 0; i < s->n_rpm; i++) {
            float a = (float)s->rpm_points[i], b = (float)s->rpm_points[i + 1];
            float lo = a < b ? a : b, hi = a < b ? b : a;
            if (x >= lo && x <= hi) return rpm_in_pair(s, i, x);
        }
    }
    float first = s->rpm_points ? (float)s->rpm_points[0] : 0.0f;
    return x > first ? s->rpm_max : s->rpm_min;
}

static float grain_mid(const vrk_sweep* s, int32_t g) {
    return ((float)s->grains[g] + (float)s->grains[g + 1]) * 0.5f;
}

struct grain_query {
    float x;
    uint32_t grain;
};

// Skips to the first sorted query at or after k that has no answer yet
// (path halving keeps the chains short).
static uint32_t next_open(uint32_t* next, uint32_t k) {
    // An entry that points to itself is open. Entry G is never answered, so it ends every chain.
    while (next[k] != k) {
        next[k] = next[next[k]];
        k = next[k];
    }
    return k;
}

// Builds the table of recorded speed per grain that sweep_play steers by, with the pair rule of
// vrk_rpm_at but without scanning the points anew for each grain. Returns 0 only when memory runs
// out, leaving the table null; a sweep without grains returns 1 and has no table.
int vrk_grain_rpms(vrk_sweep* s) {
    free(s->grain_rpms);
    s->grain_rpms = nullptr;
    if (s->n_grains <= 0 || !s->grains) return 1;
    const uint32_t G = (uint32_t)s->n_grains;
    float* out = (float*)malloc(sizeof(float) * ((size_t)G + 1));
    grain_query* q = (grain_query*)malloc(sizeof(grain_query) * ((size_t)G + 1));
    uint32_t* next = (uint32_t*)malloc(sizeof(uint32_t) * ((size_t)G + 1));
    uint8_t* found = (uint8_t*)calloc((size_t)G + 1, 1);
    if (!out || !q || !next || !found) {
        free(out);
        free(q);
        free(next);
        free(found);
        return 0;
    }
    // Every grain's middle asks for the first pair of rpm points that
    // encloses it. The pairs are taken in order, each answering the open
    // middles inside its range, so each middle is answered once.
    for (uint32_t g = 0; g < G; g++) q[g] = {grain_mid(s, (int32_t)g), g};
    std::sort(q, q + G, [](const grain_query& a, const grain_query& b) { return a.x < b.x; });
    // Runs to G inclusive to set up the end marker that next_open relies on.
    for (uint32_t k = 0; k <= G; k++) next[k] = k;
    uint32_t open = G;
    for (int32_t i = 0; s->rpm_points && i < s->n_rpm && open > 0; i++) {
        float a = (float)s->rpm_points[i], b = (float)s->rpm_points[i + 1];
        float lo = a < b ? a : b, hi = a < b ? b : a;
        // The first query not below lo; the upper bound after it is the first one above hi. Both
        // ends of the range count as inside, as in vrk_rpm_at.
        const grain_query* first =
            std::lower_bound(q, q + G, lo, [](const grain_query& e, float v) { return e.x < v; });
        const grain_query* end = std::upper_bound(q, q + G, hi, [](float v, const grain_query& e) { return v < e.x; });
        for (uint32_t k = next_open(next, (uint32_t)(first - q)); k < (uint32_t)(end - q);
             k = next_open(next, k + 1)) {
            out[q[k].grain] = rpm_in_pair(s, i, q[k].x);
            found[q[k].grain] = 1;
            // Takes this query out of the chain, so a later pair that overlaps the range cannot
            // overwrite the answer of an earlier one.
            next[k] = k + 1;
            open--;
        }
    }
    const float first_point = s->rpm_points ? (float)s->rpm_points[0] : 0.0f;
    for (uint32_t g = 0; g < G; g++) {
        float x = grain_mid(s, (int32_t)g);
        if (!found[g]) out[g] = x > first_point ? s->rpm_max : s->rpm_min;
        // sweep_play divides by these speeds; vrk_parse has already made sure that rpm_min is at
        // least 1.
        if (out[g] < 1.0f) out[g] = s->rpm_min;
    }
    free(q);
    free(next);
    free(found);
    s->grain_rpms = out;
    return 1;
}

// The engine speed a grain was recorded at; a sweep without the table plays
// every grain at rpm_min.
static float grain_mid_rpm(const vrk_sweep* s, int32_t g) { return s->grain_rpms ? s->grain_rpms[g] : s->rpm_min; }

// Starts at the first grain with no fade running. It reads grains[0], so the sweep has to be
// loaded.
static void vrk_play_start(const vrk_sweep* s, vrk_play* p) {
    memset(p, 0, sizeof(*p));
    p->pos = (float)s->grains[0];
    p->grain = 0;
    p->grain_rpm = grain_mid_rpm(s, 0);
}

static char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 32) : c; }

static bool ends_with(const char* s, size_t n, const char* tail) {
    size_t t = strlen(tail);
    return n >= t && memcmp(s + n - t, tail, t) == 0;
}

static void sweep_set_free(sweep_set* set) {
    vrk_free(&set->on);
    // A shared off-load sweep has no buffers of its own; they went with the on-load sweep above.
    if (!set->off_shared) vrk_free(&set->off);
    memset(set, 0, sizeof *set);
}

// Puts set in the record and hands back what the record held.
static void sweep_set_exchange(sweep_set* set) {
    // Call it with the device lock held. The swap only copies structs, so the callback is held up
    // briefly, and freeing what comes back is left to the caller, outside the lock.
    eng_state* e = &g_engine;
    sweep_set old = {e->sweep_on, e->sweep_off, e->play_on, e->play_off, e->sweep_off_shared, e->sweeps_loaded};
    e->sweep_on = set->on;
    e->sweep_off = set->off;
    e->play_on = set->play_on;
    e->play_off = set->play_off;
    e->sweep_off_shared = set->off_shared;
    e->sweeps_loaded = set->loaded;
    *set = old;
}

// Finds and loads the car's sweep files into set; 0, 1 or 2.
static int sweeps_load(const char* data_dir, const char* car_name, sweep_set* set) {
    if (!data_dir || !car_name) return 0;
    char folder[512];
    int fl = snprintf(folder, sizeof folder, "%s/SOUND/ENGINE", data_dir);
    if (fl < 0 || fl >= (int)sizeof folder) return 0;
    size_t cn = strlen(car_name);
    // Leaves room for the terminator in pattern, which the loop below copies along with the name.
    if (cn > 63) return 0;
    char pattern[64];
    for (size_t i = 0; i <= cn; i++) pattern[i] = upper_ascii(car_name[i]);

    pfs_dir* dir = pfs_dir_open(folder);
    if (!dir) {
        // Data copied from Windows may spell the folders in another case.
        char real[512];
        if (pfs_resolve_ci(folder, real, sizeof real)) {
            memcpy(folder, real, sizeof folder);
            dir = pfs_dir_open(folder);
        }
    }
    if (!dir) return 0;
    char on_name[256] = {0}, off_name[256] = {0};
    size_t on_len = 0, off_len = 0;
    for (const char* name; (name = pfs_dir_next(dir));) {
        size_t n = strlen(name);
        // Shorter names cannot match, and longer ones would not fit the 256-byte buffers with
        // their terminator.
        if (n < 5 || n > 255) continue;
        char up[256];
        for (size_t i = 0; i <= n; i++) up[i] = upper_ascii(name[i]);
        // The car name may stand anywhere between the prefix and the suffix, and case is ignored
        // because both sides are in capitals.
        if (memcmp(up, "VRK_", 4) != 0 || !ends_with(up, n, ".VRK") || !strstr(up, pattern)) continue;
        bool off = strstr(up, "DCL") || strstr(up, "DECEL");
        char* slot = off ? off_name : on_name;
        size_t* slot_len = off ? &off_len : &on_len;
        // The shortest matching name wins and a tie keeps the one listed first. For car ABC,
        // VRK_ABC.VRK with 11 characters beats VRK_ABC_2.VRK with 13, whatever the directory
        // order.
        if (*slot_len == 0 || n < *slot_len) {
            memcpy(slot, name, n + 1);
            *slot_len = n;
        }
    }
    pfs_dir_close(dir);
    // An off-load file alone is not enough, while an on-load file alone is: it then serves both
    // roles.
    if (on_len == 0) return 0;

    char path[768];
    // Uses the name as the directory spelled it, not the capitalised copy, since the file system
    // may tell case apart.
    int pl = snprintf(path, sizeof path, "%s/%s", folder, on_name);
    if (pl < 0 || pl >= (int)sizeof path) return 0;
    if (!vrk_load(path, &set->on)) return 0;

    int result = 1;
    if (off_len > 0) {
        pl = snprintf(path, sizeof path, "%s/%s", folder, off_name);
        if (pl >= 0 && pl < (int)sizeof path && vrk_load(path, &set->off)) result = 2;
    }
    if (result == 1) {
        // Copies the pointers, not the samples. A missing, unreadable or malformed off-load file
        // ends up here too.
        set->off = set->on;
        set->off_shared = 1;
    }
    // Each role keeps its own play position, even when both read the same samples.
    vrk_play_start(&set->on, &set->play_on);
    vrk_play_start(&set->off, &set->play_off);
    set->loaded = 1;
    return result;
}

// Replaces the sweeps in the record and returns how many files were used: 0, 1 or 2. Searching and
// decoding happen before the lock is taken, so slow file reads do not stall the sound. Passing
// nulls just unloads, as audio_shutdown does.
int audio_load_vrakel_sweeps(const char* data_dir, const char* car_name) {
    // The earlier sweeps go whatever the outcome: a failed search leaves none.
    sweep_set set = {};
    int result = sweeps_load(data_dir, car_name, &set);
    device_lock();
    sweep_set_exchange(&set);
    device_unlock();
    sweep_set_free(&set);
    return result;
}

// ---------------------------------------------------------------------------
// Engine sample banks

int audio_bank_for_car(const char* car_name) {
    if (!car_name || !car_name[0]) return 10;
    uint32_t h = 5381;
    for (const unsigned char* p = (const unsigned char*)car_name; *p; p++) h = h * 33u + *p;
    return (int)(h % 41u);
}

static void eng_loop_free(eng_loop* l) {
    free(l->samples);
    memset(l, 0, sizeof(*l));
}

static inline int16_t rd_be16(const uint8_t* p) { return (int16_t)(uint16_t)((p[0] << 8) | p[1]); }

struct abk_patch {
    // The offset counts from the start of the BNKl block, not of the file.
    uint32_t rate, count, offset;
};

// Decodes up to count samples from data[start..len); returns the number decoded,
// or -1 when a frame names a predictor that does not exist.
static int64_t abk_decode(const uint8_t* d, int64_t len, int64_t start, int16_t* out, uint32_t count) {
    int64_t pos = start;
    uint32_t n = 0;
    int32_t p1 = 0, p2 = 0;
    while (n < count && pos < len) {
        uint8_t head = d[pos];
        if (head == 0xEE) {
            // A raw frame is the marker byte, two history samples and 28 big-endian samples: 1 + 4
            // + 56 = 61 bytes. A frame cut off by the end of the data ends decoding, and the
            // samples so far are kept.
            if (61 > len - pos) break;
            int16_t h1 = rd_be16(d + pos + 1), h2 = rd_be16(d + pos + 3);
            for (int k = 0; k < 28 && n < count; k++) out[n++] = rd_be16(d + pos + 5 + 2 * k);
            // The history for the next frame comes from the frame's own two fields, not from the
            // last samples copied.
            p1 = h1;
            p2 = h2;
            pos += 61;
        } else {
            // A packed frame is one head byte and 14 bytes holding 28 values of 4 bits, the high
            // half first.
            if (15 > len - pos) break;
            int f = head >> 4, s = head & 15;
            if (f > 3) return -1;
            for (int k = 0; k < 28 && n < count; k++) {
                uint8_t byte = d[pos + 1 + k / 2];
                int32_t r = (k & 1) ? (byte & 15) : (byte >> 4);
                if (r >= 8) r -= 16;
                // Fixed-point sum with 8 fraction bits, where 128 rounds to nearest. With r = 3, s
                // = 4, f = 1 and p1 = 1000 it is (196608 + 240000 + 128) >> 8 = 1706. The scaling
                // multiplies because r can be negative.
                int32_t x = (r * (1 << (20 - s)) + VLXA_C1[f] * p1 + VLXA_C2[f] * p2 + 128) >> 8;
                if (x > 32767) x = 32767;
                if (x < -32768) x = -32768;
                out[n++] = (int16_t)x;
                p2 = p1;
                p1 = x;
            }
            pos += 15;
        }
    }
    return n;
}

// The record's loops in bank order: idle, on-load bands, off-load bands.
static void bank_slots(eng_state* e, eng_loop* slots[7]) {
    // This order has to match the loops array of bank_set, since bank_set_exchange pairs the two
    // by index.
    eng_loop* order[7] = {&e->loop_idle,   &e->loop_on[0],  &e->loop_on[1], &e->loop_on[2],
                          &e->loop_off[0], &e->loop_off[1], &e->loop_off[2]};
    memcpy(slots, order, sizeof order);
}

static void bank_set_free(bank_set* set) {
    for (eng_loop& l : set->loops) eng_loop_free(&l);
    set->loaded = 0;
}

// Puts set in the record and hands back what the record held.
static void bank_set_exchange(bank_set* set) {
    // Needs the device lock, like sweep_set_exchange. The loaded flag moves together with the
    // loops.
    eng_state* e = &g_engine;
    eng_loop* slots[7];
    bank_slots(e, slots);
    for (int i = 0; i < 7; i++) {
        eng_loop t = *slots[i];
        *slots[i] = set->loops[i];
        set->loops[i] = t;
    }
    int32_t t = e->bank_loaded;
    e->bank_loaded = set->loaded;
    set->loaded = t;
}

// Decodes the bank's seven loops into set; 7 or 0. Loops decoded before a
// failure stay in set.
static int bank_parse(const uint8_t* d, int64_t len, bank_set* set) {
    if (!d || len < 64 || memcmp(d, "ABKC", 4) != 0) return 0;
    int64_t B = kz_rd_u32(d + 24), size = kz_rd_u32(d + 36);
    if (B + size > len || !kz_in_range(B, 4, len) || memcmp(d + B, "BNKl", 4) != 0) return 0;

    abk_patch patches[16];
    int np = 0;
    // Looks for patch tags at every byte offset in the first 2044 positions of the block and stops
    // after 16 usable patches.
    for (int64_t P = B; P <= B + 2043 && np < 16;) {
        if (!kz_in_range(P, 4, len) || memcmp(d + P, "PT\0\0", 4) != 0) {
            P++;
            continue;
        }
        abk_patch pt = {22050, 0, 0};
        for (int64_t q = P + 4; q <= P + 47 && q < len;) {
            // Fields are a tag byte, a length byte and a big-endian value. 0xFD stands alone
            // without a length, and 0xFE or 0xFF ends the list. Tags other than the three stored
            // below are read and passed over.
            uint8_t tag = d[q];
            if (tag == 0xFE || tag == 0xFF) break;
            if (tag == 0xFD) {
                q++;
                continue;
            }
            if (q + 1 >= len) break;
            int L = d[q + 1];
            if (L > 4 || !kz_in_range(q + 2, L, len)) break;  // no field is wider than 32 bits
            uint32_t v = 0;
            for (int k = 0; k < L; k++) v = (v << 8) | d[q + 2 + k];
            if (tag == 0x84) pt.rate = v;
            else if (tag == 0x85) pt.count = v;
            else if (tag == 0x88) pt.offset = v;
            q += 2 + L;
        }
        // A patch without a sample count or offset takes no slot, so the patches after it move up.
        // The first seven kept become the loops.
        if (pt.count && pt.offset) patches[np++] = pt;
        P += 33;
    }
    if (np < 7) return 0;

    int loaded = 0;
    for (int i = 0; i < 7; i++) {
        int64_t start = B + patches[i].offset;
        if (start >= len) continue;
        // A frame of 15 bytes is the densest form: no more samples fit in what is left.
        int64_t cap = (len - start) / 15 * 28;
        // The count from the file is cut to what the remaining bytes can hold, which also bounds
        // the allocation: 100 bytes left make 6 whole frames, so at most 168 samples.
        uint32_t count = patches[i].count;
        if ((int64_t)count > cap) count = (uint32_t)cap;
        if (count == 0) continue;
        int16_t* s = (int16_t*)malloc(2 * (size_t)count);
        if (!s) continue;
        int64_t got = abk_decode(d, len, start, s, count);
        // An empty or failed decode gives up this slot, and then the final count falls short of
        // seven.
        if (got <= 0) {
            free(s);
            continue;
        }
        eng_loop* l = &set->loops[i];
        l->samples = s;
        l->count = (uint32_t)got;
        l->rate = (float)patches[i].rate;
        l->pos = 0.0f;
        loaded++;
    }
    // The bank counts only as a whole. Otherwise the loaded flag stays zero, and the mixer ignores
    // whichever loops were decoded.
    if (loaded != 7) return 0;
    set->loaded = 1;
    return 7;
}

// Swaps the result in even when parsing failed, so the earlier bank is gone in either case. Loops
// left from a partial parse belong to the record until the next exchange hands them back.
int audio_parse_engine_bank(const uint8_t* d, int64_t len) {
    bank_set set = {};
    int result = bank_parse(d, len, &set);
    device_lock();
    bank_set_exchange(&set);
    device_unlock();
    bank_set_free(&set);
    return result;
}

int audio_load_engine_bank(const char* data_dir, int n) {
    char path[512];
    int pl = data_dir ? snprintf(path, sizeof path, "%s/SOUND/ENGINE/CAR_%02d_ENG_MB_SPU.abk", data_dir, n) : -1;
    // A null directory or a path that does not fit still goes through the parser, so that the
    // earlier bank is dropped just as for an unreadable file.
    if (pl < 0 || pl >= (int)sizeof path) return audio_parse_engine_bank(nullptr, 0);
    int32_t len = 0;
    uint8_t* d = kz_read_file(path, &len);
    int r = audio_parse_engine_bank(d, d ? len : 0);
    free(d);
    return r;
}

// ---------------------------------------------------------------------------
// Mixer

void eng_band_weights(float rpm, float w[3]) {
    if (rpm <= 1500.0f) {
        w[0] = 1.0f, w[1] = 0.0f, w[2] = 0.0f;
    } else if (rpm < 4000.0f) {
        float t = (rpm - 1500.0f) / 2500.0f;
        w[0] = 1.0f - t, w[1] = t, w[2] = 0.0f;
    } else if (rpm < 7000.0f) {
        float t = (rpm - 4000.0f) / 3000.0f;
        w[0] = 0.0f, w[1] = 1.0f - t, w[2] = t;
    } else {
        w[0] = 0.0f, w[1] = 0.0f, w[2] = 1.0f;
    }
}

// Raises g_hit to level but never lowers it, so of several hits within one buffer the strongest is
// heard. A failed exchange reloads cur, and the comparison then runs again against the new value.
void audio_raise_hit(float level) {
    float cur = g_hit.load(std::memory_order_relaxed);
    while (level > cur && !g_hit.compare_exchange_weak(cur, level, std::memory_order_relaxed)) {
    }
}

static inline float noise_step() {
    // Unsigned overflow wraps and is part of the generator. The shift keeps the top 23 bits, which
    // a float holds exactly, and the result lies from -1 up to but not including 1.
    g_rng = g_rng * 1664525u + 1013904223u;
    return (float)(g_rng >> 9) * (1.0f / 4194304.0f) - 1.0f;
}

// A non-finite input would stick in the smoothing and filter state and
// silence the stream for good.
static inline float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Interpolated read; positions outside the samples read as silence so that
// tables pointing past the data can never read outside it.
static inline float sample_at(const int16_t* s, uint32_t count, float pos, bool wrap_next) {
    // Written as negated tests so that a NaN position also reads as silence.
    if (!(pos >= 0.0f) || !(pos < (float)count)) return 0.0f;
    uint32_t i = (uint32_t)pos;
    // For large counts the conversion to float can round up and let a position equal to count
    // through, hence the second test on integers.
    if (i >= count) return 0.0f;
    // After the last sample a loop blends into its first one, while a sweep repeats the last.
    uint32_t j = i + 1 < count ? i + 1 : (wrap_next ? 0 : i);
    float t = pos - (float)i;
    float a = s[i], b = s[j];
    return (a + (b - a) * t) * (1.0f / 32768.0f);
}

static inline void loop_advance(eng_loop* l, float inc) {
    float c = (float)l->count;
    l->pos += inc;
    if (l->pos >= c) {
        l->pos -= c;
        // One subtraction covers the usual step; fmodf is for steps longer than the whole loop.
        if (l->pos >= c) l->pos = fmodf(l->pos, c);
    } else if (l->pos < 0.0f) {
        l->pos = fmodf(l->pos, c) + c;
        // Adding c to a tiny negative remainder can round up to c itself, which is already past
        // the end.
        if (l->pos >= c) l->pos = 0.0f;
    }
    // An empty loop gets here with NaN from fmodf by zero and goes back to the start.
    if (!std::isfinite(l->pos)) l->pos = 0.0f;
}

// Keeps a position inside grain g by stepping back one grain length, so the grain repeats while
// the engine speed holds. clamp_start also lifts a position lying before the grain.
static inline void grain_wrap(const vrk_sweep* S, int32_t g, float* pos, bool clamp_start) {
    float start = (float)S->grains[g], end = (float)S->grains[g + 1];
    if (*pos >= end) *pos -= end - start;
    if (clamp_start && *pos < start) *pos = start;
}

// Returns the next sample of a sweep at engine speed N. It repeats the current grain, pitched by
// the ratio of N to the grain's recorded speed, and crossfades to a better one when that ratio
// strays too far. Only one fade runs at a time, and a new grain is not chosen until it ends.
static float sweep_play(const vrk_sweep* S, vrk_play* P, float N) {
    float step = (float)S->rate / AUDIO_RATE;
    grain_wrap(S, P->grain, &P->pos, true);
    // A grain is kept within 6 percent of its own speed: one recorded at 3000 rpm serves from 2820
    // to 3180. This stops constant switching on small changes.
    if (!P->fading && fabsf(N - P->grain_rpm) > 0.06f * P->grain_rpm) {
        // Reverses rpm_in_pair: from speed to a fraction of the range, then to a pair of rpm
        // points, then to a sample position.
        float u = (N - S->rpm_min) / (S->rpm_max - S->rpm_min);
        if (!(u > 0.0f)) u = 0.0f;
        if (u > 1.0f) u = 1.0f;
        float v = (float)S->n_rpm * u;
        int32_t i = (int32_t)v;
        // At full range v equals n_rpm, and i + 1 would pass the last point. Held back by one, i
        // leaves a fraction of 1, which lands exactly on that point.
        if (i > S->n_rpm - 1) i = S->n_rpm - 1;
        float a = (float)S->rpm_points[i], b = (float)S->rpm_points[i + 1];
        float target = a + (b - a) * (v - (float)i);
        int32_t lo = 0, hi = S->n_grains - 1;
        // Binary search for the first grain that ends after target. It relies on the grain offsets
        // rising; a target past the end gives the last grain.
        while (lo < hi) {
            int32_t mid = (lo + hi) / 2;
            if ((float)S->grains[mid + 1] <= target) lo = mid + 1;
            else hi = mid;
        }
        if (lo != P->grain) {
            P->next_grain = lo;
            P->fading = 1;
            P->fade = 0.0f;
            P->next_pos = (float)S->grains[lo];
            P->next_rpm = grain_mid_rpm(S, lo);
        }
    }
    float out = sample_at(S->samples, S->count, P->pos, false);
    // step allows for the file's sample rate and the ratio for pitch: a grain recorded at 3000 rpm
    // runs 1.05 times as fast at 3150.
    P->pos += (N / P->grain_rpm) * step;
    if (P->fading) {
        float p = P->next_pos;
        grain_wrap(S, P->next_grain, &p, false);
        float b = sample_at(S->samples, S->count, p, false);
        out = out * (1.0f - P->fade) + b * P->fade;
        // The fade takes about 529 output samples, or 12 ms.
        P->fade += 0.0018896447f;
        P->next_pos = p + (N / P->next_rpm) * step;
        if (P->fade >= 1.0f) {
            P->grain = P->next_grain;
            P->pos = P->next_pos;
            P->grain_rpm = P->next_rpm;
            P->fading = 0;
        }
    }
    return out;
}

// The main thread's values, read once per buffer.
struct mix_inputs {
    float target, load, volume, road, skid, scrape;
    int32_t sweeps, bank;
    float idle_step;
};

static mix_inputs mix_read_inputs(const eng_state* e) {
    mix_inputs in;
    // A target that is not finite falls back to the present speed, so the engine holds its note.
    in.target = finite_or(e->target_rpm.load(std::memory_order_relaxed), e->rpm);
    in.load = finite_or(e->load.load(std::memory_order_relaxed), 0.0f);
    in.volume = finite_or(e->master_volume.load(std::memory_order_relaxed), 0.0f);
    in.road = finite_or(g_road_vol.load(std::memory_order_relaxed), 0.0f);
    in.skid = finite_or(g_skid.load(std::memory_order_relaxed), 0.0f);
    in.scrape = finite_or(g_scrape.load(std::memory_order_relaxed), 0.0f);
    // Plain fields, not atomics: they change only under the device lock, so one read stays valid
    // for the whole buffer.
    in.sweeps = e->sweeps_loaded;
    in.bank = e->bank_loaded;
    in.idle_step = e->loop_idle.rate / AUDIO_RATE;
    return in;
}

// The off-load and on-load sweeps, crossfaded by load.
static float engine_from_sweeps(eng_state* e, float N, float L, float V) {
    // Both sweeps advance on every sample, even at zero gain, so the silent one is already at the
    // right speed when the load changes.
    float a_off = sweep_play(&e->sweep_off, &e->play_off, N);
    float a_on = sweep_play(&e->sweep_on, &e->play_on, N);
    return 0.55f * (L * V * a_on + (1.0f - L) * V * a_off);
}

// The idle loop below 2200 rpm, the band loops above 1000 rpm.
static float engine_from_bank(eng_state* e, float N, float L, float V, const float w[3], float idle_step) {
    // Share of the idle loop: 1 up to 1000 rpm, 0 from 2200, and 0.5 at 1600. The bands get the
    // remainder.
    float b = (2200.0f - N) / 1200.0f;
    if (!(b > 0.0f)) b = 0.0f;
    if (b > 1.0f) b = 1.0f;
    float sum = 0.0f;
    eng_loop* idle = &e->loop_idle;
    loop_advance(idle, idle_step * (N / 1000.0f));
    float g = V * b;
    if (g > 0.0001f) sum += g * sample_at(idle->samples, idle->count, idle->pos, true);
    for (int j = 0; j < 3; j++) {
        eng_loop* lo[2] = {&e->loop_off[j], &e->loop_on[j]};
        float lg[2] = {1.0f - L, L};
        for (int k = 0; k < 2; k++) {
            eng_loop* l = lo[k];
            // Moves the loop on before the gain is tested, so a silent band keeps its place and
            // does not restart when it returns.
            loop_advance(l, (l->rate / AUDIO_RATE) * (N / ENG_CENTER[j]));
            float gain = (1.0f - b) * w[j] * V * lg[k];
            if (gain >= 0.0001f) sum += gain * sample_at(l->samples, l->count, l->pos, true);
        }
    }
    return 1.6f * sum;
}

// Three bands of harmonics of the firing frequency.
static float engine_from_synthesis(eng_state* e, float N, float L, float V, const float w[3]) {
    // Two cycles per revolution: 3000 rpm gives 100 Hz. The step is far below 1, so one
    // subtraction is enough to wrap the phase.
    float inc = 2.0f * N / 60.0f / AUDIO_RATE;
    float sum = 0.0f;
    for (int j = 0; j < 3; j++) {
        e->band_phase[j] += inc;
        if (e->band_phase[j] >= 1.0f) e->band_phase[j] -= 1.0f;
        // Without load the engine still sounds at 30 percent of its full level.
        float gain = w[j] * (0.7f * L + 0.3f) * V;
        if (gain >= 0.0001f) {
            float s = 0.0f;
            for (int k = 0; k < 4; k++) s += sinf(TWO_PI * ENG_HARM[j][k][0] * e->band_phase[j]) * ENG_HARM[j][k][1];
            sum += gain * s;
        }
    }
    return 0.6f * sum;
}

// The engine E with its whine, pops and crackle, from noise W.
static float engine_effects(audio_effect_state* fx, float E, float N, float L, float V, float W) {
    const float Q = N / 8000.0f;
    // The whine rises with engine speed from 1200 Hz towards 3000 Hz at 8000 rpm. Its level
    // follows load times speed, capped at 1.
    fx->whine_phase += (1.0f + 1.5f * Q) * 1200.0f / AUDIO_RATE;
    if (fx->whine_phase >= 1.0f) fx->whine_phase -= 1.0f;
    float LQ = L * Q;
    float X = E + (0.8f * sinf(TWO_PI * fx->whine_phase) + 0.2f * W) * (LQ < 1.0f ? LQ : 1.0f) * 0.045f * V;

    // Pops when the throttle is lifted at speed.
    fx->load_peak = fmaxf(L, fx->load_peak - 0.000102041f);
    if (fx->load_peak > 0.7f && L < 0.15f && Q > 0.3f && fx->pop_level < 0.01f) {
        fx->load_peak = 0.0f;
        fx->pop_level = 0.9f;
    }
    if (fx->pop_level > 0.002f) {
        fx->pop_filter += 0.45f * (W - fx->pop_filter);
        X += (W - fx->pop_filter) * fx->pop_level * 0.5f * V;
        fx->pop_level *= 0.99975f;
    }

    // Crackle on the overrun.
    if (N > 4000.0f && L < 0.05f) {
        fx->crackle_timer -= 1.0f / AUDIO_RATE;
        if (fx->crackle_timer <= 0.0f) {
            // An extra draw, so that the gap and the strength do not come from the value already
            // used as W.
            noise_step();
            uint32_t g = g_rng;
            // Ten bits of the generator pick a gap of 0.1 to 0.3 seconds, and eight other bits
            // pick a level of 0.5 to 1.
            fx->crackle_timer = 0.1f + 0.2f * (float)((g >> 20) & 1023) / 1023.0f;
            fx->crackle_level = 0.5f + 0.5f * (float)((g >> 8) & 255) / 255.0f;
        }
    } else {
        // Holding the timer here makes the first crackle come 0.12 seconds after the conditions
        // are met.
        fx->crackle_timer = 0.12f;
    }
    // Outside the branch above, so a crackle that has begun dies away even when the throttle opens
    // again.
    if (fx->crackle_level > 0.003f) {
        fx->crackle_filter += 0.1f * (W - fx->crackle_filter);
        X += fx->crackle_filter * fx->crackle_level * 2.2f * V;
        fx->crackle_level *= 0.9992f;
    }
    return X;
}

// Road noise, skid, impact and scrape over X, from noises Y and Z drawn
// here; the sum before the output scale.
static float world_effects(audio_mix_state* m, const mix_inputs* in, float X) {
    const float Y = noise_step();
    m->lp += 0.25f * (Y - m->lp);
    X += in->road * m->lp;
    // hp follows the noise slowly, and Y minus hp below is therefore its high part: the hiss of
    // the skid, joined by a 920 Hz square tone.
    m->hp += 0.5f * (Y - m->hp);
    m->sq += 920.0 / 44100.0;
    if (m->sq >= 1.0) m->sq -= 1.0;
    float tone = m->sq < 0.5 ? 0.15f : -0.15f;
    X += in->skid * ((Y - m->hp) * 0.7f + tone);

    const float Z = noise_step();
    m->scrape_lp += 0.03f * (Y - m->scrape_lp);
    m->hit_lp += 0.08f * (Z - m->hit_lp);
    float H = m->hit * m->hit_lp * 0.8f;
    // The impact halves about every 10 ms. It decays after use, so the first sample has the full
    // level.
    m->hit *= 0.9985f;
    // The level changes only between buffers; easing towards it keeps those steps from clicking.
    m->scrape += 0.0005f * (in->scrape - m->scrape);
    return H + X + m->scrape * m->scrape_lp;
}

// One signed 16-bit little-endian sample, cut toward zero and clamped.
static void put_sample(unsigned char* out, float v) {
    int32_t o;
    // The limits are tested before the cast, because converting a float outside the integer's
    // range is undefined. NaN fails v == v and becomes 0.
    if (v > 32767.0f) o = 32767;
    else if (v < -32768.0f) o = -32768;
    else if (v == v) o = (int32_t)v;
    else o = 0;
    out[0] = (unsigned char)(o & 0xFF);
    out[1] = (unsigned char)((o >> 8) & 0xFF);
}

// SDL's audio thread. The main thread's values are read once per buffer; the
// sources, tables and flags change only under the device lock that SDL holds
// while this runs.
void audio_cb(void* userdata, unsigned char* stream, int len) {
    eng_state* e = &g_engine;
    const mix_inputs in = mix_read_inputs(e);

    // Taken over in one exchange so that a raise between read and clear is kept.
    float h = finite_or(g_hit.exchange(0.0f, std::memory_order_relaxed), 0.0f);
    // Only a stronger hit replaces the one still dying away; a weaker one is dropped.
    if (h > g_mix.hit) g_mix.hit = h;
    if (!stream || len < 2) return;

    const float V = in.volume;
    const int n = len / 2;
    for (int i = 0; i < n; i++) {
        // Eases towards the targets sample by sample, with time constants of about 113 ms for
        // speed and 45 ms for load, so the once-per-buffer inputs do not step audibly.
        e->rpm += 0.0002f * (in.target - e->rpm);
        e->load_smooth += 0.0005f * (in.load - e->load_smooth);
        const float N = e->rpm, L = e->load_smooth;
        float w[3];
        eng_band_weights(N, w);

        float E;
        if (in.sweeps)
            E = engine_from_sweeps(e, N, L, V);
        else if (in.bank)
            E = engine_from_bank(e, N, L, V, w, in.idle_step);
        else
            E = engine_from_synthesis(e, N, L, V, w);
        const float W = noise_step();
        float X = engine_effects(&g_aux, E, N, L, V, W);
        // A sum of 1.0 becomes 11000, which leaves room for nearly three times that before
        // put_sample clips.
        put_sample(stream + 2 * i, 11000.0f * world_effects(&g_mix, &in, X));
    }
}

// Opens the default output and starts it, returning the device id or 0 on failure. SDL's audio
// subsystem has to be initialised first.
int audio_init() {
    SDL_AudioSpec want;
    memset(&want, 0, sizeof want);
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 1;
    want.samples = 1024;
    want.callback = audio_cb;
    want.userdata = nullptr;
    // With no place for an obtained format and no changes allowed, SDL converts to the device's
    // format itself, so audio_cb can rely on 44100 Hz mono 16-bit.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (id == 0) return 0;
    g_audio_device = id;
    // SDL opens devices paused. The id is stored first, so the lock functions work from the moment
    // the callback starts.
    SDL_PauseAudioDevice(id, 0);
    return (int)id;
}

// Closes the device before unloading, so the callback no longer reads the sources while they are
// freed. It also works when no device was opened.
void audio_shutdown() {
    if (g_audio_device) {
        // Returns once the callback has run for the last time.
        SDL_CloseAudioDevice(g_audio_device);
        g_audio_device = 0;
    }
    audio_load_vrakel_sweeps(nullptr, nullptr);
    audio_parse_engine_bank(nullptr, 0);
}

// ---------------------------------------------------------------------------
// Gearbox, wall contact and self-test

void eng_gearbox_step(float speed, float throttle, float dt, int* gear, float* shift_timer) {
    eng_state* e = &g_engine;
    if (*shift_timer > 0.0f) {
        *shift_timer -= dt;
        e->load.store(0.0f, std::memory_order_relaxed);
        float t = e->target_rpm.load(std::memory_order_relaxed);
        // Covers 18 percent of the way to 1000 rpm per call, whatever dt is: 7000 becomes 5920. It
        // therefore suits a fixed step.
        e->target_rpm.store(t + (1000.0f - t) * 0.18f, std::memory_order_relaxed);
        return;
    }
    int g = *gear;
    // Limits only the table index; the caller's gear keeps its value.
    if (g < 0) g = 0;
    if (g > ENG_GEARS) g = ENG_GEARS;
    float rpm = speed * ENG_GEAR_RATIO[g] * 272.0f + 1000.0f;
    // The gap between the two thresholds prevents hunting. First gear passes 7000 rpm at a speed
    // of about 0.17, where second gives roughly 4785, well above the 3200 that would shift back.
    if (rpm > 7000.0f && *gear < ENG_GEARS) {
        *gear += 1;
        *shift_timer = 0.15f;
        return;
    }
    if (rpm < 3200.0f && *gear > 1) {
        *gear -= 1;
        *shift_timer = 0.15f;
        return;
    }
    e->target_rpm.store(rpm < ENG_REDLINE_RPM ? rpm : ENG_REDLINE_RPM, std::memory_order_relaxed);
    e->load.store(throttle > 0.0f ? 1.0f : 0.0f, std::memory_order_relaxed);
}

// Seconds until another impact may sound. It is not atomic, so audio_wall_contact belongs on one
// thread.
static float g_hit_cooldown = 0.0f;

// Sets the scrape level and raises a hit for a hard impact. The result depends on the case: the
// remaining cooldown without contact, the scrape level for a soft touch, 0 for a hard one during
// the cooldown, otherwise the hit level.
float audio_wall_contact(float impact_speed, float slide_speed, float dt) {
    float c = g_hit_cooldown - (dt > 0.0f ? dt : 0.0f);
    g_hit_cooldown = c > 0.0f ? c : 0.0f;
    if (!(impact_speed > 0.001f)) {
        g_scrape.store(0.0f, std::memory_order_relaxed);
        return g_hit_cooldown;
    }
    // A slide of 12 or more gives the full 0.06; a slide of 4 gives 0.02.
    float slide = slide_speed > 0.0f ? slide_speed / 12.0f : 0.0f;
    float scrape = 0.06f * (slide < 1.0f ? slide : 1.0f);
    g_scrape.store(scrape, std::memory_order_relaxed);
    if (!(impact_speed > 2.5f)) return scrape;
    if (g_hit_cooldown != 0.0f) return 0.0f;
    // Starts from zero at the threshold, so an impact just above it is faint. An impact of 20
    // gives 17.5 * 0.025 = 0.4375, and the cap is reached at 20.5.
    float level = (impact_speed - 2.5f) * 0.025f;
    if (level > 0.45f) level = 0.45f;
    audio_raise_hit(level);
    g_hit_cooldown = 0.18f;
    // The callback may already have taken the hit and left zero, hence the larger of the two.
    float now = g_hit.load(std::memory_order_relaxed);
    return now > level ? now : level;
}

// Stays on in every build type: a broken mixer input must stop the program
// before the window opens.
#define AUDIO_CHECK(expr)                                                                                       \
    do {                                                                                                        \
        if (!(expr)) {                                                                                          \
            fprintf(stderr, "audio: src/audio/audio.cpp:%d: %s: Assertion `%s' failed.\n", __LINE__, __func__, #expr); \
            fflush(stderr);                                                                                     \
            abort();                                                                                            \
        }                                                                                                       \
    } while (0)

// Runs the contact, band and gearbox code with fixed inputs and aborts on a wrong result. It has
// to run before the device plays, because the callback clears g_hit and would upset the checks.
void audio_selftest() {
    const float tick = 1.0f / 60.0f;  // the simulation's fixed step
    g_hit = 0;
    // A dt of 1 outlasts any cooldown, so this impact must sound. The next one comes a tick later,
    // inside the 0.18 seconds, and must not.
    audio_wall_contact(20, 4, 1);
    AUDIO_CHECK(g_hit>.3f && g_scrape>0 && g_scrape<=.06f);
    g_hit = 0;
    audio_wall_contact(20, 4, tick);
    AUDIO_CHECK(g_hit==0);
    // A light touch for a second may only scrape: a slide of 2 gives 0.01.
    for (int i = 0; i < 60; i++) audio_wall_contact(0.15f, 2, tick);
    AUDIO_CHECK(g_hit==0 && g_scrape>0 && g_scrape<.02f);
    audio_wall_contact(0.15f, 0, tick);
    AUDIO_CHECK(g_scrape==0);
    audio_wall_contact(0, 0, tick);
    AUDIO_CHECK(g_scrape==0);
    audio_wall_contact(20, 4, 1);
    AUDIO_CHECK(g_hit>.3f);
    // Uses up the cooldown left by the last impact, so the first real hit is not swallowed.
    audio_wall_contact(0, 0, 1);
    g_hit = 0;

    // The range reaches below 1500 and above 7000 rpm, so all four cases of eng_band_weights are
    // covered.
    for (int rpm = 800; rpm <= 8200; rpm += 37) {
        float w[3];
        eng_band_weights((float)rpm, w);
        AUDIO_CHECK(fabsf(w[0]+w[1]+w[2]-1.0f) < 1e-4f);
    }

    int gear = 1, maxg = 1;
    float timer = 0.0f;
    // Speeds up from 0 to 1 over 20 seconds of ticks, which has to pass through every gear; the
    // run back down must end in first.
    for (int i = 0; i <= 1200; i++) {
        eng_gearbox_step((float)i / 1200.0f, 1, tick, &gear, &timer);
        AUDIO_CHECK(gear >= 1 && gear <= ENG_GEARS);
        AUDIO_CHECK(g_engine.target_rpm >= ENG_IDLE_RPM - 1.0f && g_engine.target_rpm <= ENG_REDLINE_RPM + 1.0f);
        if (gear > maxg) maxg = gear;
    }
    AUDIO_CHECK(maxg == ENG_GEARS);
    for (int i = 1200; i >= 0; i--) eng_gearbox_step((float)i / 1200.0f, 0, tick, &gear, &timer);
    AUDIO_CHECK(gear == 1);
    // Puts back idle values, since the gearbox runs wrote to the shared record.
    g_engine.target_rpm = 1000.0f;
    g_engine.load = 0.0f;
}

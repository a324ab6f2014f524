// The baseline HUD's creation (texture files, pack scan, decode, noise test,
// upload, arc fit, missing list) and its small named functions.
#include "hud/hud_baseline.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/kz_texture.h"
#include "hud/hud_asset.h"
#include "hud/hud_packs.h"
#include "rhi/rhi.h"

// Builds the set of textures for the baseline HUD and holds small calculations on angles, speed
// and map positions. hud_baseline_init makes the state and goes through the pack files in the
// order below; an entry keeps the first texture it gets, so later files only fill gaps. A decoded
// image must pass the noise test before it is uploaded, and one with alpha and enough size also
// gets a circle fitted to its ring. The state owns the textures until hud_baseline_free destroys
// them.
const char* const HUD_PACKS[HUD_BASELINE_FILES] = {
    "GLOBAL/InGameCommon.bun", "GLOBAL/InGameRace.bun", "GLOBAL/InGameDrag.bun", "GLOBAL/InGameDrift.bun",
    "GLOBAL/HUD_CustomTextures_ALL.bin",
};

const char* const HUD_BASELINE_NAMES[HUD_BASELINE_TEXTURES] = {
    "SS_HUDBACKING",         "TACH_NOS_BACKING",        "TACH_NOS_ALPHA",
    "TACH_FILL_CUSTOM_00",   "SS_NOS",                  "SS_NOS_OVERLAY",
    "MINIMAP_MASK",          "MINIMAP_BORDER",          "MAPBACK",
    "MINIMAP_ICON_CAR",      "MINIMAP_NORTH_INDICATOR", "MINIMAP_GPS_SELECTOR",
    "MINIMAP_ICON_START_LINE", "MINIMAP_ICON_SAFE_HOUSE", "MINIMAP_ICON_CIRCUIT",
    "ARROW_MARKERA",         "HUD_TELVORAN_LOGO",       "HUD_TELVORAN_SLOGAN",
    "ENGAGE_BACKING",        "ENGAGE_PHONE_ICON",       "ENGAGE_TELVORAN_ICON",
    "DRAG_RPM_BACKING",      "DRAG_RPM_7000_LINES",     "DRAG_RPM_8000_LINES",
    "DRAG_RPM_9000_LINES",   "DRAG_RPM_10000_LINES",    "DRAG_RPM_NEEDLE",
    "DRAG_HEAT_FILL",        "DRAG_SHIFT_LIGHT",        "DRIFT_STYLE_POINTS_BACK",
};

// Keys pair with HUD_BASELINE_NAMES by index, and HB_TACH_NOS_ALPHA selects a slot in the same
// order, so an insertion or reordering has to be made in all of them together.
const uint32_t HUD_BASELINE_KEYS[HUD_BASELINE_TEXTURES] = {
    0xE3AF0CD4u, 0xA9E53DBCu, 0x04575433u, 0x4738197Eu, 0x7AB54F94u, 0x59D6E695u, 0x40CDC515u, 0x92A75587u,
    0xD86EB8CEu, 0xADA85247u, 0xF2A54430u, 0xE2848973u, 0x059B3EC6u, 0x2CFD5273u, 0x25559384u, 0x985C190Cu,
    0x67A76A24u, 0xFF4C9FB7u, 0x99F665F4u, 0x6FFF0767u, 0xEA570722u, 0x57046CD9u, 0x0764B24Bu, 0x0B6F436Cu,
    0x0F79D48Du, 0xDE634915u, 0x93476737u, 0x37BD6804u, 0x87E1CE11u, 0x51052532u,
};

static const double PI = 3.14159265358979323846;

// ---------------------------------------------------------------------------
// Creation

// The whole file, or null (unreadable, empty or too large to index).
static uint8_t* read_whole(const char* path, uint64_t* out_size) {
    *out_size = 0;
    FILE* f = fopen(path, "rb");
    if (!f) return nullptr;
    uint8_t* data = nullptr;
    long n = -1;
    if (fseek(f, 0, SEEK_END) == 0) n = ftell(f);
    // n stays negative when a seek or ftell fails, so this one test covers those failures as well
    // as an empty file.
    if (n > 0 && (uint64_t)n <= HUD_PACKS_MAX_FILE && fseek(f, 0, SEEK_SET) == 0) {
        data = (uint8_t*)malloc((size_t)n);
        if (data && fread(data, 1, (size_t)n, f) != (size_t)n) {
            free(data);
            data = nullptr;
        }
    }
    fclose(f);
    if (data) *out_size = (uint64_t)n;
    return data;
}

static void free_planes(decoded_texture* t) { kz_tex_free(t); }

// Decodes, tests and uploads one entry's texture from one file's packs. The
// first candidate that decodes ends the entry's search in this file, even
// when it turns out to be noise.
static void search_entry(hud_baseline_texture* e, const uint8_t* data, uint64_t size, const hud_pack_entry* packs,
                         uint32_t count) {
    decoded_texture t;
    if (!hud_packs_decode(data, size, packs, count, e->key, &t)) return;
    // Fewer than half of the neighbouring pixels matching counts as noise. The flag stays set if a
    // later file supplies the texture, but build_missing reads it only for entries without one.
    if (hud_baseline_art_run_fraction(t.rgb, t.width, t.height) < 0.5) {
        e->noise = 1;
        free_planes(&t);
        return;
    }
    rhi_handle tex = upload_tpk_texture_to_gpu(&t);
    if (tex) {
        render_texture_clamp_linear(tex);
        e->texture = tex;
        e->width = t.width;
        e->height = t.height;
        if (t.alpha && t.width >= HUD_BASELINE_ARC_MIN_SIDE && t.height >= HUD_BASELINE_ARC_MIN_SIDE)
            hud_baseline_arc_fit(t.alpha, t.width, t.height, e);
    }
    free_planes(&t);
}

void hud_baseline_search(hud_baseline_state* s, const uint8_t* data, uint64_t size) {
    if (!s || !data || size <= 8) return;
    hud_pack_entry* packs = nullptr;
    uint32_t count = hud_packs_scan(data, size, &packs);
    // Skipping filled entries gives earlier files priority and keeps a handle the state already
    // owns from being overwritten.
    for (int i = 0; i < HUD_BASELINE_TEXTURES; i++)
        if (!s->tex[i].texture) search_entry(&s->tex[i], data, size, packs, count);
    free(packs);
}

static void search_file(hud_baseline_state* s, const char* root, const char* rel) {
    char path[HUD_BASELINE_PATH];
    int n = snprintf(path, sizeof path, "%s/%s", root, rel);
    // A path that was cut short could name a different file, so it is not opened.
    if (n < 0 || n >= (int)sizeof path) return;
    uint64_t size = 0;
    uint8_t* data = read_whole(path, &size);
    if (!data) return;
    hud_baseline_search(s, data, size);
    free(data);
}

static void build_missing(hud_baseline_state* s) {
    size_t at = 0;
    s->missing[0] = 0;
    for (int i = 0; i < HUD_BASELINE_TEXTURES; i++) {
        const hud_baseline_texture* e = &s->tex[i];
        if (e->texture) continue;
        int n = snprintf(s->missing + at, sizeof s->missing - at, "%s%s%s", at ? " " : "", e->name,
                         e->noise ? "(decodes to noise)" : "(absent)");
        // snprintf returns the length it wanted, so a result that reaches the space left means the
        // entry was cut. The list ends there, still terminated.
        if (n < 0 || (size_t)n >= sizeof s->missing - at) break;
        at += (size_t)n;
    }
}

static void print_arc(const hud_baseline_texture* e) {
    if (e->arc_valid)
        printf("player HUD: %-22s centre (%.3f, %.3f)w r %.3fw sweep %.0f..%.0f deg\n", e->name, e->arc_cx, e->arc_cy,
               e->arc_radius, e->arc_start * 180.0 / PI, e->arc_end * 180.0 / PI);
    else
        printf("player HUD: %-22s no usable arc fit\n", e->name);
    fflush(stdout);
}

hud_baseline_state* hud_baseline_create(void) {
    hud_baseline_state* s = (hud_baseline_state*)calloc(1, sizeof *s);
    if (!s) return nullptr;
    for (int i = 0; i < HUD_BASELINE_TEXTURES; i++) {
        s->tex[i].name = HUD_BASELINE_NAMES[i];
        s->tex[i].key = HUD_BASELINE_KEYS[i];
    }
    return s;
}

hud_baseline_state* hud_baseline_init(const char* data_root) {
    hud_baseline_state* s = hud_baseline_create();
    if (!s) return nullptr;
    const char* root = data_root && *data_root ? data_root : ".";
    // A file that cannot be read is passed over, so the caller still gets a state, with the gaps
    // named in missing.
    for (int f = 0; f < HUD_BASELINE_FILES; f++) search_file(s, root, HUD_PACKS[f]);
    build_missing(s);
    print_arc(&s->tex[HB_TACH_NOS_ALPHA]);
    return s;
}

// Takes the address of the caller's pointer and clears it, so a second call returns at once.
void hud_baseline_free(hud_baseline_state** state) {
    if (!state || !*state) return;
    for (int i = 0; i < HUD_BASELINE_TEXTURES; i++) rhi_texture_destroy((*state)->tex[i].texture);
    free(*state);
    *state = nullptr;
}

// ---------------------------------------------------------------------------
// Noise test and arc fit

double hud_baseline_art_run_fraction(const uint8_t* rgb, uint32_t width, uint32_t height) {
    // An image too small to compare counts as fully smooth, so it is not taken for noise.
    if (!rgb || width < 2 || height < 1) return 1.0;
    uint64_t same = 0;
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t* row = rgb + (size_t)y * width * 3;
        for (uint32_t x = 0; x + 1 < width; x++) {
            const uint8_t* a = row + 3 * x;
            const uint8_t* b = a + 3;
            // An XOR below 8 means the top five bits agree in all three channels. Values 8 and 15
            // match (XOR 7), while 7 and 8 do not (XOR 15) although they differ by one.
            if (((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2])) < 8) same++;
        }
    }
    return (double)same / ((double)height * (double)(width - 1));
}

// Solves the 3 x 3 system m x = v in place by elimination with partial
// pivoting; false for a pivot too small to trust.
static bool solve3(double m[3][3], double v[3], double x[3]) {
    for (int c = 0; c < 3; c++) {
        int p = c;
        for (int r = c + 1; r < 3; r++)
            if (fabs(m[r][c]) > fabs(m[p][c])) p = r;
        if (fabs(m[p][c]) < 1e-12) return false;
        if (p != c) {
            for (int k = 0; k < 3; k++) {
                double t = m[c][k];
                m[c][k] = m[p][k];
                m[p][k] = t;
            }
            double t = v[c];
            v[c] = v[p];
            v[p] = t;
        }
        // Clears column c below the pivot, which leaves an upper triangle. The last loop then
        // solves from the bottom row up, since x[r] needs the later values.
        for (int r = c + 1; r < 3; r++) {
            double f = m[r][c] / m[c][c];
            for (int k = c; k < 3; k++) m[r][k] -= f * m[c][k];
            v[r] -= f * v[c];
        }
    }
    for (int r = 2; r >= 0; r--) {
        double s = v[r];
        for (int k = r + 1; k < 3; k++) s -= m[r][k] * x[k];
        x[r] = s / m[r][r];
    }
    return true;
}

static inline bool ring_texel(const uint8_t* alpha, uint32_t width, uint32_t col, uint32_t row) {
    return alpha[(size_t)row * width + col] > HUD_BASELINE_ARC_ALPHA;
}

// Least-squares circle x^2 + y^2 + D x + E y + F = 0 through the ring.
static bool fit_circle(const uint8_t* alpha, uint32_t width, uint32_t height, double* cx, double* cy, double* r) {
    double m[3][3] = {}, v[3] = {};
    uint64_t n = 0;
    for (uint32_t row = 0; row < height; row++)
        for (uint32_t col = 0; col < width; col++) {
            if (!ring_texel(alpha, width, col, row)) continue;
            // Both axes are divided by width, so a circle stays round in a texture that is not
            // square. y is flipped to grow upwards, and the halves sample texel centres.
            double x = (col + 0.5) / width, y = (height - 0.5 - row) / width, z = x * x + y * y;
            m[0][0] += x * x;
            m[0][1] += x * y;
            m[0][2] += x;
            m[1][1] += y * y;
            m[1][2] += y;
            v[0] -= x * z;
            v[1] -= y * z;
            v[2] -= z;
            n++;
        }
    if (n < HUD_BASELINE_ARC_MIN_TEXELS) return false;
    // The matrix is symmetric, so the loop sums only its upper half and the rest is mirrored here
    // before solving.
    m[1][0] = m[0][1];
    m[2][0] = m[0][2];
    m[2][1] = m[1][2];
    m[2][2] = (double)n;
    double d[3];
    if (!solve3(m, v, d)) return false;
    *cx = -d[0] / 2;
    *cy = -d[1] / 2;
    // Completing the square gives the centre from D and E and the radius from F. A circle at (0.5,
    // 0.5) with radius 0.4 has D = E = -1 and F = 0.34, so r2 is 0.5 - 0.34 = 0.16.
    double r2 = *cx * *cx + *cy * *cy - d[2];
    if (!(r2 > 1e-9)) return false;
    *r = sqrt(r2);
    return *r >= 0.05 && *r <= 4;
}

int hud_baseline_arc_fit(const uint8_t* alpha, uint32_t width, uint32_t height, hud_baseline_texture* out) {
    if (!out) return 0;
    // Cleared first and set only after the other fields are filled, so a rejected fit reads as
    // invalid.
    out->arc_valid = 0;
    if (!alpha || width < HUD_BASELINE_ARC_MIN_SIDE || height < HUD_BASELINE_ARC_MIN_SIDE) return 0;
    double cx, cy, r;
    if (!fit_circle(alpha, width, height, &cx, &cy, &r)) return 0;
    bool used[360] = {};
    for (uint32_t row = 0; row < height; row++)
        for (uint32_t col = 0; col < width; col++) {
            if (!ring_texel(alpha, width, col, row)) continue;
            double x = (col + 0.5) / width, y = (height - 0.5 - row) / width;
            double deg = atan2(y - cy, x - cx) * 180.0 / PI;
            if (deg < 0) deg += 360;
            int bin = (int)deg;
            // The clamp catches an angle that rounds up to 360 in the wrap above, which would
            // index past the array.
            used[bin < 0 ? 0 : bin > 359 ? 359 : bin] = true;
        }
    // The longest run of empty bins going round, seen whole in two laps.
    int best = 0, best_first = 0, run = 0, first = 0;
    for (int i = 0; i < 720; i++) {
        if (used[i % 360]) {
            run = 0;
            continue;
        }
        // first is kept modulo 360 while the run carries on into the second lap, so a gap from 350
        // to 20 counts as one.
        if (run == 0) first = i % 360;
        if (run < 360) run++;
        if (run > best) {
            best = run;
            best_first = first;
        }
    }
    if (best < HUD_BASELINE_ARC_MIN_GAP || best > HUD_BASELINE_ARC_MAX_GAP) return 0;
    // The gap fills the bins from best_first, and the arc sweeps from start down to end. A gap of
    // 90 at 225 gives end 315 and start 225, raised to 585, so the sweep is 270 degrees.
    double end = (best_first + best) % 360, start = best_first;
    if (start < end) start += 360;
    out->arc_cx = (float)cx;
    out->arc_cy = (float)cy;
    out->arc_radius = (float)r;
    out->arc_start = (float)(start * PI / 180.0);
    out->arc_end = (float)(end * PI / 180.0);
    out->arc_valid = 1;
    return 1;
}

// ---------------------------------------------------------------------------
// Accessors and small functions

void hud_baseline_set_fit_policy(hud_baseline_state* state, int policy) {
    if (state) state->fit_policy = policy;
}

void hud_baseline_set_preview(hud_baseline_state* state, int on) {
    if (state) state->preview = on ? 1 : 0;
}

int hud_baseline_preview(const hud_baseline_state* state) { return state ? state->preview : 0; }

const char* hud_baseline_missing(const hud_baseline_state* state) { return state ? state->missing : ""; }

float hud_baseline_angle_delta(float a, float b) {
    // remainder removes whole turns and so gives the short way round: from 3 to -3 radians the
    // result is about 0.283, not -6. A half turn can come out as -PI, which the next line makes
    // positive.
    double d = remainder((double)b - (double)a, 2 * PI);
    if (d <= -PI) d += 2 * PI;
    return (float)d;
}

int hud_baseline_speed_value(float kmh, int miles) {
    if (!std::isfinite(kmh)) return 0;
    double v = fabs((double)kmh);
    if (miles) v /= 1.609344;
    // Tested before the cast, which is undefined beyond the int range and otherwise truncates: 100
    // km/h is 62.14 miles and gives 62.
    if (v >= 2147483647.0) return INT_MAX;
    return (int)v;
}

void hud_baseline_map_project(float world_x, float world_y, float centre_x, float centre_y, float range, float angle,
                              float* out_x, float* out_y) {
    // The comparison is false for NaN too, so a zero, negative or NaN range becomes 0.001 before
    // the division.
    double r = range > 0.001f ? range : 0.001;
    double dx = (world_x - centre_x) / r, dy = (world_y - centre_y) / r;
    double c = cos(angle), s = sin(angle);
    // Offsets are in units of range, so a point one range away has length 1, and the rotation
    // keeps that length.
    if (out_x) *out_x = (float)(dx * c - dy * s);
    if (out_y) *out_y = (float)(dx * s + dy * c);
}

int hud_baseline_shows_nos(const hud_frame_input* input) { return input && input->nos_fitted ? 1 : 0; }

int hud_baseline_shows_money(const hud_frame_input* input) {
    return input && !input->race_active && input->cash_set ? 1 : 0;
}

void hud_baseline_place(float a, float b, float c, float d, float e, float* out_x, float* out_y) {
    // The lower limit on a avoids a division by zero. With a = 2, b = 10 and d = 6 the result is
    // 13.
    if (out_x) *out_x = d / (a > 0.001f ? a : 0.001f) + b;
    if (out_y) *out_y = c + e;
}

/*
 * Loads the global car bundle and reads one car's record from its car table, as body and wheel
 * dimensions or as engine and gearbox values. Both readers go through the same record lookup,
 * which checks the whole table before it returns an offset into the bundle. Values are copied out
 * and then tested against ranges, so callers must look at the return value before using what was
 * filled in. Axle positions pass a further plausibility test, and a failure there leaves the body
 * dimensions usable. The peak power function works only on a filled vehicle_source and needs no
 * bundle.
 */
#include "data/kz_cartable.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/kz_chunk.h"
#include "data/kz_compress.h"
#include "data/resource.h"


// Prefers the unpacked bundle and unpacks the compressed one only when the first cannot be read.
// The returned buffer belongs to the caller; on failure the result is null and the length 0.
uint8_t* load_global_car_data(const char* data_dir, int32_t* out_len) {
    if (out_len) *out_len = 0;
    if (!data_dir) return nullptr;
    std::string dir(data_dir);
    int32_t len = 0;
    uint8_t* b = kz_read_file((dir + "/GLOBAL/GLOBALB.BUN").c_str(), &len);
    if (b) {
        if (out_len) *out_len = len;
        return b;
    }
    uint8_t* packed = kz_read_file((dir + "/GLOBAL/GlobalB.lzc").c_str(), &len);
    if (!packed) return nullptr;
    uint8_t* out = nullptr;
    if (len >= 16 && memcmp(packed, "JDLZ", 4) == 0) {
        uint32_t size = kz_rd_u32(packed + 8);
        // The unpacked size comes from the file itself, so it is limited before the allocation.
        // The length reported is what the decoder produced, not this figure.
        if (size >= 1 && size <= 0x0FFFFFFF) {
            out = (uint8_t*)malloc(size);
            if (out) {
                int got = kz_jdlz(packed, len, out, (int32_t)size);
                if (got <= 0) {
                    free(out);
                    out = nullptr;
                } else if (out_len) {
                    *out_len = got;
                }
            }
        }
    }
    free(packed);
    return out;
}

// Counts the table chunks but keeps the range and verdict of the first, so the lookup can refuse a
// bundle with several. A valid table is the filler, each byte 0x11, followed by a whole number of
// records and at least one.
int kz_global_car_table_visit(const uint8_t* base, uint32_t id, int32_t start, int32_t end, void* user) {
    global_car_table_walk* w = (global_car_table_walk*)user;
    if (id == GLOBAL_CAR_TABLE_CHUNK) {
        w->chunks++;
        if (w->chunks == 1) {
            w->start = start;
            w->end = end;
            int64_t size = (int64_t)end - start;
            bool ok = size >= GLOBAL_CAR_TABLE_FILLER + GLOBAL_CAR_RECORD_SIZE &&
                      (size - GLOBAL_CAR_TABLE_FILLER) % GLOBAL_CAR_RECORD_SIZE == 0;
            for (int i = 0; ok && i < GLOBAL_CAR_TABLE_FILLER; i++)
                if (base[start + i] != 0x11) ok = false;
            w->valid = ok ? 1 : 0;
        }
        return 0;
    }
    return kz_chunk_is_container(id);
}

// Length of the NUL-terminated text in a fixed field, or -1 without a NUL.
static int field_len(const uint8_t* p, int field) {
    for (int i = 0; i < field; i++)
        if (p[i] == 0) return i;
    return -1;
}

// Returns the record's offset in the bundle, or -1. The loop goes on after a match, because one
// malformed record anywhere or a second record of the same name makes the whole table unusable.
int32_t kz_global_car_record(const uint8_t* bundle, int32_t length, const char* name) {
    if (!name || length < 0 || !bundle) return -1;
    global_car_table_walk w = {0, 0, 0, 0};
    if (!asset_chunks_walk_depth(bundle, 0, length, kz_global_car_table_visit, &w, 0)) return -1;
    if (w.chunks != 1 || !w.valid) return -1;
    int32_t found = -1;
    for (int64_t r = (int64_t)w.start + GLOBAL_CAR_TABLE_FILLER; r + GLOBAL_CAR_RECORD_SIZE <= w.end;
         r += GLOBAL_CAR_RECORD_SIZE) {
        const uint8_t* rec = bundle + r;
        // The terminator has to be found inside the field first; snprintf and strcmp below would
        // otherwise read on into the following fields.
        int nl = field_len(rec + GCR_NAME, GLOBAL_CAR_NAME_LEN);
        if (nl <= 0) return -1;
        int pl = field_len(rec + GCR_GEOMETRY, GLOBAL_CAR_PATH_LEN);
        if (pl < 0) return -1;
        char path[64];
        // The geometry path must be the one built from the name, which confirms that the record
        // layout is being read at the right place. The fixed text takes 18 characters, so a
        // 13-character name reaches the limit of 31.
        int want = snprintf(path, sizeof(path), "CARS\\%s\\GEOMETRY.BIN", (const char*)rec + GCR_NAME);
        if (want < 1 || want > 31) return -1;
        if (pl != want || memcmp(path, rec + GCR_GEOMETRY, (size_t)want) != 0) return -1;
        if (strcmp((const char*)rec + GCR_NAME, name) == 0) {
            if (found >= 0) return -1;
            found = (int32_t)r;
        }
    }
    return found;
}

static bool finite_pos(float v) { return std::isfinite(v) && v > 0; }

// Clears the output and fills it while checking, so after a return of 0 it may hold part of a
// record.
int kz_global_car_shape(const uint8_t* bundle, int32_t length, const char* name, global_car_shape* out) {
    if (!out) return 0;
    memset(out, 0, sizeof(*out));
    int32_t off = kz_global_car_record(bundle, length, name);
    if (off < 0) return 0;
    const uint8_t* rec = bundle + off;
    out->record = off;
    out->mass = gcr_f32(rec, GCR_MASS);
    out->length = gcr_f32(rec, GCR_BODY_LENGTH);
    out->width = gcr_f32(rec, GCR_BODY_WIDTH);
    out->height = gcr_f32(rec, GCR_BODY_HEIGHT);
    out->inertia[0] = gcr_f32(rec, GCR_INERTIA_XX);
    out->inertia[1] = gcr_f32(rec, GCR_INERTIA_YY);
    out->inertia[2] = gcr_f32(rec, GCR_INERTIA_ZZ);
    if (!finite_pos(out->mass) || !finite_pos(out->length) || !finite_pos(out->width) || !finite_pos(out->height))
        return 0;
    for (float v : out->inertia)
        if (!finite_pos(v)) return 0;
    if (!gcr_wheel_indexes_ok(rec)) return 0;
    for (int i = 0; i < 4; i++) {
        const uint8_t* wb = rec + GCR_WHEELS + GCR_WHEEL_STRIDE * i;
        global_car_wheel* w = &out->wheel[i];
        w->x = kz_rd_f32(wb + GCR_WHEEL_X);
        w->y = kz_rd_f32(wb + GCR_WHEEL_Y);
        w->radius = kz_rd_f32(wb + GCR_WHEEL_RADIUS);
        w->width = kz_rd_f32(wb + GCR_WHEEL_WIDTH);
        if (!std::isfinite(w->x) || !std::isfinite(w->y) || !finite_pos(w->radius) || !finite_pos(w->width))
            return 0;
    }
    return 1;
}

// Wheels 0 and 1 are the front pair, 2 and 3 the rear pair. The partners must share x and mirror
// each other in y within 0.001. The negated comparisons let NaN fail, and the output is written
// only once all tests have passed.
static bool axles_from_shape(const global_car_shape* s, float axles[4]) {
    for (int p = 0; p < 2; p++) {
        const global_car_wheel& a = s->wheel[2 * p];
        const global_car_wheel& b = s->wheel[2 * p + 1];
        if (!(std::fabs(a.x - b.x) <= 0.001f)) return false;
        if (!(std::fabs(a.y + b.y) <= 0.001f)) return false;
        // A wheel may reach past the body by its own radius, and short cars get a fixed minimum:
        // length 4.5 with radius 0.32 allows 2.57, length 4.0 gives 2.32 and is raised to 2.5.
        if (!(std::fabs(a.x) <= std::fmax(0.5f * s->length + a.radius, 2.5f))) return false;
        if (!(std::fabs(a.y) <= std::fmax(0.5f * s->width + a.width, 1.3f))) return false;
    }
    if (!(s->wheel[0].x > 0.3f) || !(s->wheel[2].x < -0.3f)) return false;
    if (!(std::fabs(s->wheel[0].y) > 0.4f) || !(std::fabs(s->wheel[2].y) > 0.4f)) return false;
    axles[0] = s->wheel[0].x;
    axles[1] = s->wheel[2].x;
    // The track is the distance between the pair, so y = 0.75 gives 1.5.
    axles[2] = 2 * std::fabs(s->wheel[0].y);
    axles[3] = 2 * std::fabs(s->wheel[2].y);
    return true;
}

int kz_global_wheel_attr(const uint8_t* bundle, int32_t length, const char* name, float axles[4]) {
    global_car_shape s;
    if (!axles || !kz_global_car_shape(bundle, length, name, &s)) return 0;
    return axles_from_shape(&s, axles) ? 1 : 0;
}

static bool in(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

// Returns 1 only if all the values pass their ranges. With no record found the output is zero;
// with a record that fails a range it stays filled.
int kz_global_physics_attr(const uint8_t* bundle, int32_t length, const char* name, vehicle_source* out) {
    if (!out) return 0;
    memset(out, 0, sizeof(*out));
    int32_t off = kz_global_car_record(bundle, length, name);
    if (off < 0) return 0;
    const uint8_t* rec = bundle + off;
    float* v = out->v;

    // Fill everything first, so a rejected car still shows what it holds.
    float ta[9], tb[9];
    v[VS_MASS] = gcr_f32(rec, GCR_MASS);
    v[VS_IDLE] = gcr_f32(rec, GCR_IDLE);
    v[VS_SHIFT] = gcr_f32(rec, GCR_SHIFT);
    v[VS_REDLINE] = gcr_f32(rec, GCR_REDLINE);
    for (int k = 0; k < 9; k++) {
        ta[k] = gcr_f32(rec, GCR_TORQUE_A + 4 * k);
        tb[k] = gcr_f32(rec, GCR_TORQUE_B + 4 * k);
        // The base torque curve is the sum of two stored curves of nine points each. Both parts
        // and the sum are ranged below.
        v[VS_TORQUE + k] = ta[k] + tb[k];
    }
    for (int j = 0; j < 4; j++)
        for (int k = 0; k < 9; k++)
            v[VS_TORQUE_ADD + 9 * j + k] = gcr_f32(rec, GCR_TORQUE_ADD0 + GCR_TORQUE_ADD_STRIDE * j + 4 * k);
    for (int j = 0; j < 4; j++) {
        const uint8_t* gb = rec + gcr_gearbox_offset(j);
        float* g = v + VS_GEARBOX + 9 * j;
        g[VS_GB_FINAL] = kz_rd_f32(gb + GCR_GB_FINAL);
        g[VS_GB_REVERSE] = kz_rd_f32(gb + GCR_GB_REVERSE);
        for (int r = 0; r < 6; r++) g[VS_GB_RATIOS + r] = kz_rd_f32(gb + GCR_GB_RATIOS + 4 * r);
        vehicle_source_set_gear_count(out, j, kz_rd_i32(gb + GCR_GB_COUNT));
    }
    v[VS_REAR_SHARE] = gcr_f32(rec, GCR_REAR_SHARE);
    v[VS_STEERING] = gcr_f32(rec, GCR_STEERING);

    for (int k = 0; k < 9; k++)
        if (!in(ta[k], 0, 5) || !in(tb[k], 0, 5) || !in(v[VS_TORQUE + k], 0, 5)) return 0;
    if (!in(v[VS_MASS], 0.3f, 20)) return 0;
    float idle = v[VS_IDLE], shift = v[VS_SHIFT], red = v[VS_REDLINE];
    if (!std::isfinite(idle) || !std::isfinite(shift) || !std::isfinite(red)) return 0;
    // Engine speeds must rise strictly from idle through shift to redline, so the span between
    // idle and redline used by source_peak_kw is positive.
    if (!(idle >= 400 && idle < shift && shift < red && red <= 20000)) return 0;
    if (!in(v[VS_REAR_SHARE], -0.01f, 1.01f) || !in(v[VS_STEERING], 0.05f, 3)) return 0;
    for (int i = 0; i < 36; i++)
        if (!in(v[VS_TORQUE_ADD + i], 0, 5)) return 0;
    for (int j = 0; j < 4; j++) {
        const float* g = v + VS_GEARBOX + 9 * j;
        int32_t count = vehicle_source_gear_count(out, j);
        // This test also bounds the ratio loop below, which indexes an array of six.
        if (count < 3 || count > 6) return 0;
        if (!in(g[VS_GB_FINAL], 0.1f, 15) || !in(g[VS_GB_REVERSE], -15, -0.1f)) return 0;
        for (int r = 0; r < count; r++) {
            float q = g[VS_GB_RATIOS + r];
            if (!in(q, 0.1f, 15)) return 0;
            // Each higher gear needs a strictly smaller ratio than the one before; equal
            // neighbours are refused.
            if (r > 0 && !(q < g[VS_GB_RATIOS + r - 1])) return 0;
        }
        // The ratios past the gear count are not ranged, but every value the
        // record hands on must be a number.
        for (int r = 0; r < 6; r++)
            if (!std::isfinite(g[VS_GB_RATIOS + r])) return 0;
    }
    return 1;
}

// Highest power at the nine curve points, with no search between them. Levels outside 0 to 3 are
// clamped. Level 0 is the base curve alone, and a higher level adds just its own row, not those of
// the levels below it.
float source_peak_kw(const vehicle_source* src, int level) {
    if (!src) return 0;
    if (level < 0) level = 0;
    if (level > 3) level = 3;
    const float* v = src->v;
    double idle = v[VS_IDLE], red = v[VS_REDLINE];
    double best = 0;
    for (int k = 0; k < 9; k++) {
        // The points are spread evenly from idle to redline: 800 and 8000 give steps of 900, so k
        // = 8 lands on the redline.
        double rpm = idle + k * (red - idle) / 8.0;
        double t = v[VS_TORQUE + k];
        if (level > 0) t += v[VS_TORQUE_ADD + 9 * level + k];
        // Torque times angular speed, with 2 pi / 60 turning revolutions per minute into radians
        // per second. A torque of 0.2 at 6000 gives about 125.7.
        double p = t * rpm * 2.0 * M_PI / 60.0;
        if (p > best) best = p;
    }
    return (float)best;
}

int print_car_source(const uint8_t* bundle, int32_t length, const char* name) {
    const char* shown = name ? name : "";
    global_car_shape s;
    if (!kz_global_car_shape(bundle, length, name, &s)) {
        printf("    source %-14s dimensions/inertia unavailable or invalid\n", shown);
        return 0;
    }
    float axles[4];
    // Runs the test on the shape already read, which saves a second table lookup. Its outcome
    // tells whether wheel_config_for would take the axles from the table or estimate them from the
    // body.
    bool axles_ok = axles_from_shape(&s, axles);
    printf("    source %-14s chunk=0x00034600 record=0x%lx mass=%.4f t body=%.4f/%.4f/%.4f m "
           "inertia=%.5f/%.5f/%.5f t*m^2 axles=%s\n",
           shown, (unsigned long)s.record, s.mass, s.length, s.width, s.height, s.inertia[0], s.inertia[1],
           s.inertia[2], axles_ok ? "source" : "geometry-fallback");
    for (int i = 0; i < 4; i++)
        printf("      wheel[%d] x=%.4f y=%.4f radius=%.4f width=%.4f m\n", i, s.wheel[i].x, s.wheel[i].y,
               s.wheel[i].radius, s.wheel[i].width);
    return 1;
}

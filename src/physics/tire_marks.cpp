// Tyre-mark pool, trails and the view build.
#include "physics/tire_marks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "data/kz_bytes.h"
#include "data/kz_cartable.h"

// Turns wheel states into tyre-mark strips in a fixed pool, and the strips in view into quads.
// tm_vehicle_update runs each wheel through tm_lays, tm_sample and tm_trail_add, which extends the
// strip in the owner's slot or starts another one. While a trail runs, strip and slot point at
// each other, so code that ends or recycles a strip must clear both links. Strip serials and cell
// stamps decide what is recycled when room runs out, and tm_view_build renews them for what it
// sees. Set the frame with tm_set_frame first, since stamps are taken from it.
static const char* const tm_event_names[8] = {"far",    "new", "new-seeded", "new-continued",
                                               "commit", "replace", "end", "full"};

// The table is indexed by the tm_event values, so its order must follow that enum.
const char* tm_event_name(int32_t event) {
    if (event < 0 || event > 7) return "?";
    return tm_event_names[event];
}

// Clamps the budget to 1..TM_MAX_STRIPS; strip_create relies on the upper bound to find a free
// strip. Call it before trails start: it wipes the strips but cannot reach owner slots that point
// at them.
int tm_init(tm_pool* pool, int32_t budget) {
    std::memset(pool, 0, sizeof *pool);
    if (budget <= 0) budget = 1;
    if (budget > TM_MAX_STRIPS) budget = TM_MAX_STRIPS;
    pool->budget = budget;
    return 1;
}

void tm_set_frame(tm_pool* pool, int32_t frame) { pool->frame = frame; }

int32_t tm_cell_key(float coordinate) {
    if (!std::isfinite(coordinate)) return 0;
    double d = (double)coordinate * 65536.0;
    if (d > 9e18) return (int32_t)0x99B1438Au;
    // Keeps the cast below within the range of int64_t; converting a double outside it is
    // undefined.
    if (d < -9e18) d = -9e18;
    int64_t v = (int64_t)d;
    // Arithmetic shift: division by 2^22 rounding toward minus infinity.
    return (int32_t)(uint32_t)(uint64_t)(v >> 22);
}

// The widened surfaces are the ones tm_surface_texture puts in batches 2 and 3.
float tm_surface_width_factor(int32_t surface) {
    return (surface == 8 || surface == 9 || surface == 15) ? 1.4f : 1.0f;
}

int tm_venue_lays_marks(int32_t event_number) { return (event_number >= 4400 && event_number <= 4499) ? 0 : 1; }

int tm_vehicle_gate(int32_t flag_a, int32_t flag_b, int32_t event_number) {
    return flag_a && flag_b && tm_venue_lays_marks(event_number);
}

// Needs a horizontal speed above 1 m/s; the negated comparison also turns a NaN velocity away.
// Past that, a locked wheel marks at any load, while a rolling one needs load * slip above 8: 4 *
// 2 is not enough.
int tm_lays(const tm_wheel_input* in) {
    if (!in->contact || in->suppress) return 0;
    if (!(hypotf(in->vel[0], in->vel[1]) > 1.0f)) return 0;
    return in->locked || in->load * in->slip > 8.0f;
}

// Fixed point in 1/64 m, truncated toward zero, so it reaches just under 2 m each way. 0.1 becomes
// 6.4, is stored as 6 and is drawn as 0.09375.
static int8_t pack_half(float v) {
    float s = v * 64.0f;
    if (!(s > -128.0f)) return -128;  // also catches NaN
    if (s > 127.0f) return 127;
    return (int8_t)(int)s;
}

// Clamps to 0..255 and truncates: 0.3 gives 76. NaN ends up as 0.
static uint8_t pack_opacity(float v) {
    float s = v * 255.0f;
    if (!(s > 0.0f)) return 0;
    if (s > 255.0f) return 255;
    return (uint8_t)(int)s;
}

// Builds one cross-section of the mark, square to the direction of travel rather than to the
// wheel. Returns 0 without touching out when the wheel has no usable direction or the ground is
// found under neither edge.
int tm_sample(const tm_wheel_input* in, int32_t wheel, const tm_ground_call* ground, tm_mark_sample* out) {
    if (!in || !ground || !ground->fn || !out) return 0;
    float s = hypotf(in->vel[0], in->vel[1]);
    if (!(s > 0.0f) || !std::isfinite(s)) return 0;
    // Unit travel direction turned 90 degrees to the left: for travel along +x it is (0, 1).
    float sx = -in->vel[1] / s, sy = in->vel[0] / s;
    // 1 when the wheel moves along its own plane, 0 when it slides straight along its axle.
    float align = fabsf(in->axle[0] * sx + in->axle[1] * sy);
    // A sideways slide narrows the mark, but to no less than half. With a 0.3 m tyre and factor 1
    // the half-width is 0.15 m at align 1 and 0.075 m at align 0.5 or below.
    float half = tm_surface_width_factor(in->surface_id) * in->tyre_width * fmaxf(align, 0.5f) * 0.5f;
    float hx = sx * half, hy = sy * half;

    float hl = 0, hr = 0;
    int left = ground->fn(ground->user, wheel, in->pos[0] + hx, in->pos[1] + hy, in->pos[2], &hl);
    int right = ground->fn(ground->user, wheel, in->pos[0] - hx, in->pos[1] - hy, in->pos[2], &hr);
    if (!left && !right) return 0;
    // An edge without ground borrows the height of the other one, which makes the mark level
    // across.
    if (!left) hl = hr;
    if (!right) hr = hl;

    std::memset(out, 0, sizeof *out);
    out->pos[0] = in->pos[0];
    out->pos[1] = in->pos[1];
    out->pos[2] = (hl + ground->lift + hr + ground->lift) / 2.0f;
    float vz = (hl - hr) / 2.0f;
    // With the height difference added the vector is longer than half, so it is scaled back: the
    // mark tilts with the ground without getting wider.
    float len = sqrtf(hx * hx + hy * hy + vz * vz);
    if (len > 0.0f) {
        out->half_vec[0] = hx / len * half;
        out->half_vec[1] = hy / len * half;
        out->half_vec[2] = vz / len * half;
    } else {
        out->half_vec[0] = half;
    }
    out->half = half;
    out->alignment = align;
    // A rolling wheel gets a third of the opacity of a locked one, with 0.3 as the floor for both.
    // Surface 13 still lays a trail, but with opacity 0.
    float op = in->locked ? align : align / 3.0f;
    if (in->surface_id == 13)
        op = 0.0f;
    else
        op = fmaxf(op, 0.3f);
    out->opacity = op;
    out->surface = in->surface_id;
    for (int i = 0; i < 3; i++) out->packed_half[i] = pack_half(out->half_vec[i]);
    out->packed_opacity = pack_opacity(op);
    return 1;
}

// ---- strips ----------------------------------------------------------------

static void clear_slot(tm_strip* st) {
    // Clears the slot just when it still holds this strip, so a newer trail in the same slot is
    // left alone.
    if (st->slot && *st->slot == st) *st->slot = nullptr;
    st->slot = nullptr;
}

// Cuts the link between strip and slot. The strip stays in use with its points and goes on being
// drawn until it is recycled.
tm_strip* tm_trail_end(tm_strip** slot) {
    if (!slot || !*slot) return nullptr;
    tm_strip* st = *slot;
    st->active = 0;
    st->slot = nullptr;
    *slot = nullptr;
    return st;
}

// Call this before the owner's memory goes away: running strips keep pointers to its slots, and
// recycling one later would write through them. The marks themselves remain.
void tm_vehicle_destroy(tm_owner* owner) {
    if (!owner) return;
    for (int i = 0; i < 4; i++) tm_trail_end(&owner->slot[i]);
}

static void recycle_strip(tm_strip* st) {
    // Must come before the memset, which erases the way back to the slot; the owner would
    // otherwise go on adding to an emptied strip.
    clear_slot(st);
    std::memset(st, 0, sizeof *st);
}

// The next serial. Only the order of serials matters, so a counter that has
// run to the top of its range (days of play) first renumbers the strips in
// use 1, 2, ... in their present order instead of overflowing.
static int32_t next_serial(tm_pool* pool) {
    if (pool->serial == INT32_MAX) {
        // Ranks are gathered first and written in a second pass, because changing serials in place
        // would upset the comparisons still to come. Entries of unused strips stay unset and are
        // not read. Serials 7, 3, 7 become 2, 1, 3, with equal ones ranked by pool position, and
        // the next serial is 4.
        int32_t rank[TM_MAX_STRIPS];
        int32_t used = 0;
        for (int i = 0; i < TM_MAX_STRIPS; i++) {
            const tm_strip* st = &pool->strips[i];
            if (!st->in_use) continue;
            rank[i] = 1;
            for (int j = 0; j < TM_MAX_STRIPS; j++) {
                const tm_strip* o = &pool->strips[j];
                if (o->in_use && (o->serial < st->serial || (o->serial == st->serial && j < i))) rank[i]++;
            }
            used++;
        }
        for (int i = 0; i < TM_MAX_STRIPS; i++)
            if (pool->strips[i].in_use) pool->strips[i].serial = rank[i];
        pool->serial = used;
    }
    return ++pool->serial;
}

// Makes room within the budget, finds or takes over the cell of the first point, then claims a
// free strip and links it to the slot. The points are left to strip_append. at must not point into
// the pool, since a strip may be wiped here before at is read.
static tm_strip* strip_create(tm_pool* pool, tm_strip** slot, int32_t surface, int32_t key, int32_t tag,
                              const tm_point* at) {
    int used = 0;
    for (int i = 0; i < TM_MAX_STRIPS; i++) used += pool->strips[i].in_use != 0;
    // At the budget, the strip with the lowest serial goes, even if its trail is still running;
    // its owner's slot is then cleared and the next sample starts a new strip.
    if (used >= pool->budget) {
        int oldest = -1;
        for (int i = 0; i < TM_MAX_STRIPS; i++)
            if (pool->strips[i].in_use && (oldest < 0 || pool->strips[i].serial < pool->strips[oldest].serial))
                oldest = i;
        if (oldest >= 0) recycle_strip(&pool->strips[oldest]);
    }

    // The first point alone picks the cell. A strip that later crosses a 64 m border stays in it,
    // and the cell's bounds grow instead.
    int32_t kx = tm_cell_key(at->x), ky = tm_cell_key(at->y);
    int cell = -1;
    for (int i = 0; i < TM_MAX_CELLS && cell < 0; i++)
        if (pool->cells[i].in_use && pool->cells[i].key_x == kx && pool->cells[i].key_y == ky) cell = i;
    if (cell < 0) {
        for (int i = 0; i < TM_MAX_CELLS && cell < 0; i++)
            if (!pool->cells[i].in_use) cell = i;
        // No cell is free, so the one with the oldest stamp is taken over. Its strips must go too,
        // as they would otherwise belong to a cell with another key and other bounds.
        if (cell < 0) {
            cell = 0;
            for (int i = 1; i < TM_MAX_CELLS; i++)
                if (pool->cells[i].stamp < pool->cells[cell].stamp) cell = i;
            for (int i = 0; i < TM_MAX_STRIPS; i++)
                if (pool->strips[i].in_use && pool->strips[i].cell == cell) recycle_strip(&pool->strips[i]);
        }
        tm_cell* c = &pool->cells[cell];
        c->in_use = 1;
        c->key_x = kx;
        c->key_y = ky;
        // Bounds restart at the new point because grow_bounds can widen them but not shrink them.
        c->bmin[0] = c->bmax[0] = at->x;
        c->bmin[1] = c->bmax[1] = at->y;
        c->bmin[2] = c->bmax[2] = at->z;
    }
    pool->cells[cell].stamp = pool->frame;

    for (int i = 0; i < TM_MAX_STRIPS; i++) {
        tm_strip* st = &pool->strips[i];
        if (st->in_use) continue;
        // Taken while the strip is still marked unused, so that a renumbering in next_serial does
        // not rank it.
        int32_t serial = next_serial(pool);
        std::memset(st, 0, sizeof *st);
        st->in_use = 1;
        st->active = 1;
        st->surface = surface;
        st->owner_key = key;
        st->owner_tag = tag;
        st->cell = cell;
        st->serial = serial;
        st->slot = slot;
        if (slot) *slot = st;
        return st;
    }
    return nullptr;
}

// The first point sets the bounds exactly; later ones are padded on both sides by widen, the
// distance from the previous point. Going from x = 1.5 to 2.0 gives 1.5..2.5 with centre 2.0. A
// replaced point leaves its bounds behind, so they can be loose.
static void grow_bounds(tm_pool* pool, tm_strip* st, const tm_point* p, float widen, bool first) {
    const float v[3] = {p->x, p->y, p->z};
    for (int a = 0; a < 3; a++) {
        if (first) {
            st->bmin[a] = st->bmax[a] = v[a];
        } else {
            st->bmin[a] = fminf(st->bmin[a], v[a] - widen);
            st->bmax[a] = fmaxf(st->bmax[a], v[a] + widen);
        }
        st->centre[a] = (st->bmin[a] + st->bmax[a]) / 2.0f;
    }
    // The cell must enclose its strips: tm_view_build rejects a whole cell by these bounds before
    // it looks at any strip in it.
    tm_cell* c = &pool->cells[st->cell];
    for (int a = 0; a < 3; a++) {
        c->bmin[a] = fminf(c->bmin[a], st->bmin[a]);
        c->bmax[a] = fmaxf(c->bmax[a], st->bmax[a]);
    }
}

// APPEND_ENDED means the point was dropped and the slot already cleared. APPEND_FULL means the
// point was not stored and the trail is still linked, so the caller has to carry on in a new
// strip.
enum append_result { APPEND_DONE, APPEND_ENDED, APPEND_FULL };

// Decides whether a point lengthens the last segment, opens a new one or ends the trail. The first
// two points are stored unconditionally, since a direction to compare with exists only after them.
static append_result strip_append(tm_pool* pool, tm_strip* st, const tm_point* p, int32_t* event) {
    *event = TM_EV_COMMIT;
    if (st->count == 0) {
        st->points[0] = *p;
        st->count = 1;
        st->last_len = 0.0f;
        grow_bounds(pool, st, p, 0.0f, true);
        return APPEND_DONE;
    }
    const tm_point* last = &st->points[st->count - 1];
    float d[3] = {p->x - last->x, p->y - last->y, p->z - last->z};
    float L = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float dir[3] = {1.0f, 0.0f, 0.0f};
    if (L > 0.0f)
        for (int a = 0; a < 3; a++) dir[a] = d[a] / L;
    if (st->count == 1) {
        st->points[1] = *p;
        st->count = 2;
        std::memcpy(st->dir, dir, sizeof dir);
        st->last_len = L;
        grow_bounds(pool, st, p, L, false);
        return APPEND_DONE;
    }
    // One minus the cosine of the angle to the last segment's stored direction: 0.2 is about 37
    // degrees, 0.002 about 3.6 degrees.
    float turn = 1.0f - (dir[0] * st->dir[0] + dir[1] * st->dir[1] + dir[2] * st->dir[2]);
    if (turn > 0.2f) {
        st->active = 0;
        clear_slot(st);
        *event = TM_EV_END;
        return APPEND_ENDED;
    }
    float m = st->last_len + L;
    // Moves the last point forward instead of spending a new one, as long as the segment stays
    // within 3 m and is nearly straight, or is still under 0.25 m. With last_len 1.0 and L 0.2 it
    // becomes 1.2; with 2.9 and 0.2 a new point is needed. dir is deliberately left as it was, so
    // a slow curve adds up against it until it passes the limit.
    if (m <= 3.0f && (m < 0.25f || turn < 0.002f)) {
        st->points[st->count - 1] = *p;
        st->last_len = m;
        *event = TM_EV_REPLACE;
        grow_bounds(pool, st, p, L, false);
        return APPEND_DONE;
    }
    // Tested after the merge, so a strip with all its points used can still stretch its last
    // segment.
    if (st->count >= TM_STRIP_POINTS) {
        *event = TM_EV_FULL;
        return APPEND_FULL;
    }
    st->points[st->count++] = *p;
    std::memcpy(st->dir, dir, sizeof dir);
    st->last_len = L;
    grow_bounds(pool, st, p, L, false);
    return APPEND_DONE;
}

static void put_event(int32_t* events, int at, int32_t ev) {
    if (events) events[at] = ev;
}

// Ends the slot's trail and starts a new strip at seed, then adds pt. The
// events go from events[at] on, the first saying how the strip began.
// Returns the count of events written, at when no strip could be made.
static int strip_restart(tm_pool* pool, tm_strip** slot, int32_t surface, int32_t owner_key, int32_t owner_tag,
                         const tm_point* seed, const tm_point* pt, int32_t* events, int at, int32_t begun) {
    // seed has to be a copy: strip_create may recycle the very strip it was taken from.
    tm_trail_end(slot);
    tm_strip* ns = strip_create(pool, slot, surface, owner_key, owner_tag, seed);
    if (!ns) return at;
    int32_t ev = 0;
    put_event(events, at, begun);
    strip_append(pool, ns, seed, &ev);
    put_event(events, at + 1, ev);
    strip_append(pool, ns, pt, &ev);
    put_event(events, at + 2, ev);
    return at + 3;
}

// Returns the number of events, 0 if nothing could be done. A non-null events needs room for four:
// a full strip reports TM_EV_FULL plus the three from strip_restart.
int tm_trail_add(tm_pool* pool, tm_strip** slot, const float reference[3], const tm_mark_sample* sample,
                 int32_t owner_key, int32_t owner_tag, int32_t* events) {
    if (!pool || !slot || !sample) return 0;
    float dx = sample->pos[0] - reference[0], dy = sample->pos[1] - reference[1], dz = sample->pos[2] - reference[2];
    // A sample more than 4 m from the reference, or with a NaN distance, is ignored; the trail
    // stays open.
    if (!(sqrtf(dx * dx + dy * dy + dz * dz) <= 4.0f)) {
        put_event(events, 0, TM_EV_FAR);
        return 1;
    }
    tm_point pt;
    pt.x = sample->pos[0];
    pt.y = sample->pos[1];
    pt.z = sample->pos[2];
    std::memcpy(pt.half, sample->packed_half, 3);
    pt.opacity = sample->packed_opacity;
    int32_t ev = 0;

    tm_strip* st = *slot;
    if (!st) {
        st = strip_create(pool, slot, sample->surface, owner_key, owner_tag, &pt);
        if (!st) return 0;
        strip_append(pool, st, &pt, &ev);
        put_event(events, 0, TM_EV_NEW);
        put_event(events, 1, ev);
        return 2;
    }
    // owner_tag is not compared, so a changed tag alone does not start a new strip.
    if (st->surface == sample->surface && st->owner_key == owner_key) {
        append_result r = strip_append(pool, st, &pt, &ev);
        if (r == APPEND_DONE) {
            put_event(events, 0, ev);
            return 1;
        }
        if (r == APPEND_ENDED) {
            put_event(events, 0, TM_EV_END);
            return 1;
        }
        // Full: continue in a new strip from the old strip's last point.
        tm_point seed = st->points[st->count - 1];
        put_event(events, 0, TM_EV_FULL);
        return strip_restart(pool, slot, st->surface, owner_key, owner_tag, &seed, &pt, events, 1,
                             TM_EV_NEW_CONTINUED);
    }
    // A new surface or owner: a new strip that starts where the old one ended.
    tm_point seed = st->points[st->count > 0 ? st->count - 1 : 0];
    if (st->count == 0) seed = pt;
    // Seeding with the old end point joins the two marks without a gap where the surface changes.
    return strip_restart(pool, slot, sample->surface, owner_key, owner_tag, &seed, &pt, events, 0, TM_EV_NEW_SEEDED);
}

void tm_vehicle_update(tm_pool* pool, tm_owner* owner, const tm_wheel_input inputs[4], const float reference[3],
                       int32_t owner_key, const tm_ground_call* ground) {
    if (!pool || !owner || !inputs || !reference) return;
    for (int i = 0; i < 4; i++) {
        // A wheel that lays but gets no sample, for want of ground, keeps its trail open; one that
        // stops laying ends it.
        if (tm_lays(&inputs[i])) {
            tm_mark_sample s;
            if (tm_sample(&inputs[i], i, ground, &s))
                tm_trail_add(pool, &owner->slot[i], reference, &s, owner_key, owner->tag, nullptr);
        } else {
            tm_trail_end(&owner->slot[i]);
        }
    }
}

// ---- tyre widths from the car table ------------------------------------------

int tm_car_read(const uint8_t* data, int64_t size, const char* car_name, float widths_out[4]) {
    // The upper size limit keeps the cast to int32_t below from overflowing.
    if (!data || !car_name || !widths_out || size < 8 || size > 0x7FFFFFFF) return 0;
    int32_t rec = kz_global_car_record(data, (int32_t)size, car_name);
    if (rec < 0 || !kz_in_range(rec, GLOBAL_CAR_RECORD_SIZE, size)) return 0;
    // Read into a local copy first, so widths_out is unchanged if any of the four widths is not
    // finite and positive.
    float w[4];
    for (int i = 0; i < 4; i++) {
        w[i] = kz_rd_f32(data + rec + gcr_wheel(i, GCR_WHEEL_WIDTH));
        if (!std::isfinite(w[i]) || !(w[i] > 0.0f)) return 0;
    }
    std::memcpy(widths_out, w, sizeof w);
    return 1;
}

// ---- view build --------------------------------------------------------------

double tm_view_k(double fov) {
    double t = tan(fov / 2.0);
    if (t == 0.0) return 10.0;
    return 256.0 / t;
}

// Truncates toward zero and saturates, because converting an out-of-range double to int32_t is
// undefined.
static int32_t cut(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;  // NaN lands here too
    if (v >= 2147483647.0) return INT32_MAX;
    return (int32_t)v;
}

// Scales the radius by the distance to the near side of the sphere. Within two radii of the centre
// the result is held at k, which also avoids a zero or negative divisor. k 256, radius 32 and
// distance 232 give 256 * 32 / 200, cut to 40.
int32_t tm_cell_metric(double k, double radius, double distance) {
    if (radius >= distance - radius) return cut(k);
    return cut(k * radius / (distance - radius));
}

int32_t tm_view_metric(double k, double distance, int32_t* fade_out) {
    int32_t e = distance / 2.0 < 1.0 ? cut(k * distance) : cut(2.0 * k);
    int32_t fade;
    // Below 5 the strip is to be skipped, above 10 it is not faded. Between them the fade falls in
    // sixths of 256: 213 at 5, 128 at 7, 0 at 10.
    if (e < 5)
        fade = -1;
    else if (e > 10)
        fade = 0;
    else
        fade = cut(256.0 - (double)(e - 4) * 256.0 / 6.0);
    if (fade_out) *fade_out = fade;
    return e;
}

// The fade comes off before the halving: alpha 200 with fade 100 gives 50. An alpha of 255 gives
// at most 127 for a fade of 0 or more, which fits the vertex byte.
int32_t tm_vertex_alpha(int32_t alpha, int32_t fade) {
    int32_t a = alpha - fade;
    return a > 0 ? a / 2 : 0;
}

// The result is also the batch number in tm_view_build. 0 belongs to no batch, so such strips are
// stored but not drawn.
int32_t tm_surface_texture(int32_t surface) {
    if ((surface >= 1 && surface <= 7) || (surface >= 10 && surface <= 13) || (surface >= 16 && surface <= 19))
        return 1;
    if (surface == 8 || surface == 9) return 2;
    if (surface == 15) return 3;
    return 0;
}

uint32_t tm_texture_hash(int32_t batch) {
    switch (batch) {
    case 1: return 0x9076F58Fu;
    case 2: return 0x906F30FCu;
    case 3: return 0x9E904149u;
    default: return 0;
    }
}

// Drops the trailing run of 0x11 bytes, then rounds up to a multiple of 128 without exceeding
// length. Of 300 bytes, a run of 100 leaves 200 and gives 256; a run of 10 leaves 290, and 384 is
// cut back to 300. Without data the length is returned as it is.
int32_t tm_payload_base(const uint8_t* data, int32_t length) {
    if (!data || length <= 0) return length < 0 ? 0 : length;
    int64_t n = length;
    while (n > 0 && data[n - 1] == 0x11) n--;
    int64_t up = (n + 127) / 128 * 128;
    return up < length ? (int32_t)up : length;
}

// The doubling makes byte 128 nearly neutral: with factor 0.4 it gives about 0.402. Larger
// products are clamped to 1.
void tm_mark_source(const float factors[3], const uint8_t bytes[3], float out[3]) {
    for (int i = 0; i < 3; i++) {
        float v = (float)bytes[i] / 255.0f * factors[i] * 2.0f;
        out[i] = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    }
}

float tm_mark_opacity(float factor, uint8_t alpha) { return (float)alpha / 255.0f * factor; }

// t is the weight of b: 0 gives a, 1 gives b.
void tm_mark_blend(const float a[3], const float b[3], float t, float out[3]) {
    for (int i = 0; i < 3; i++) out[i] = b[i] * t + a[i] * (1.0f - t);
}

tm_pass_state tm_render_state() {
    tm_pass_state s = {{128, 2, 1, 1, 0, 1, 0, 0, 0}, 0.05f, {1, 1, 1, 3}};
    return s;
}

static float dist3(const float a[3], const float b[3]) {
    float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

namespace {
// A visible strip with its fade kept for the vertices. serial is a copy, so the sort key does not
// depend on the pool being renumbered.
struct listed {
    tm_strip* strip;
    int32_t fade;
    int32_t serial;
    int32_t order;  // place in the listing
};
}  // namespace

// Filters cells, then their strips, and writes four vertices per segment, grouped by batch. It
// also changes the pool: serials and stamps are renewed even when out is null. out needs room for
// TM_MAX_VERTICES. Entry 0 of first and count stays 0.
int tm_view_build(tm_pool* pool, const tm_view* view, tm_vertex* out, int32_t first[4], int32_t count[4]) {
    for (int i = 0; i < 4; i++) {
        if (first) first[i] = 0;
        if (count) count[i] = 0;
    }
    if (!pool || !view) return 0;
    listed list[TM_MAX_STRIPS];
    int n = 0;
    // The strips of each cell in pool order, from one pass over the pool
    // rather than one per cell in view.
    static_assert(TM_MAX_STRIPS <= 256, "strip numbers in a byte");
    uint8_t cell_strips[TM_MAX_CELLS][TM_MAX_STRIPS];
    int32_t cell_strip_count[TM_MAX_CELLS] = {};
    for (int si = 0; si < TM_MAX_STRIPS; si++) {
        const tm_strip* st = &pool->strips[si];
        if (!st->in_use || st->cell < 0 || st->cell >= TM_MAX_CELLS) continue;
        cell_strips[st->cell][cell_strip_count[st->cell]++] = (uint8_t)si;
    }
    for (int ci = 0; ci < TM_MAX_CELLS; ci++) {
        tm_cell* c = &pool->cells[ci];
        if (!c->in_use) continue;
        float centre[3], ext[3];
        for (int a = 0; a < 3; a++) {
            centre[a] = (c->bmin[a] + c->bmax[a]) / 2.0f;
            ext[a] = c->bmax[a] - c->bmin[a];
        }
        float R = sqrtf(ext[0] * ext[0] + ext[1] * ext[1] + ext[2] * ext[2]) / 2.0f;
        float rel[3] = {centre[0] - view->cam[0], centre[1] - view->cam[1], centre[2] - view->cam[2]};
        // Skips a cell whose sphere lies wholly behind the camera plane; one that touches the
        // plane goes on.
        if (rel[0] * view->dir[0] + rel[1] * view->dir[1] + rel[2] * view->dir[2] < -R) continue;
        if (tm_cell_metric(view->k, R, dist3(centre, view->cam)) <= 10) continue;
        if (view->frustum && !view->frustum(view->frustum_user, centre, R)) continue;
        // Renews the stamp of a cell in view once it is over 300 frames old, so that strip_create
        // takes over long unseen cells first. Stamp 1000 stays at frame 1300 and changes at 1301.
        // The 64-bit subtraction cannot overflow.
        if ((int64_t)pool->frame - (int64_t)c->stamp > 300) c->stamp = pool->frame;

        for (int k = 0; k < cell_strip_count[ci] && n < TM_MAX_STRIPS; k++) {
            tm_strip* st = &pool->strips[cell_strips[ci][k]];
            if (view->frustum) {
                float e[3] = {st->bmax[0] - st->bmin[0], st->bmax[1] - st->bmin[1], st->bmax[2] - st->bmin[2]};
                float r = sqrtf(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]) / 2.0f;
                if (!view->frustum(view->frustum_user, st->centre, r)) continue;
            }
            int32_t fade;
            tm_view_metric(view->k, dist3(st->centre, view->cam), &fade);
            if (fade < 0) continue;
            list[n++] = {st, fade, st->serial, 0};
        }
    }
    // Oldest first, equal serials in listing order, then renumber so what is
    // seen is recycled last. The list comes in cell order, far from serial
    // order, so a sort beats insertion.
    for (int i = 0; i < n; i++) list[i].order = i;
    std::sort(list, list + n, [](const listed& a, const listed& b) {
        return a.serial < b.serial || (a.serial == b.serial && a.order < b.order);
    });
    // Going through the sorted list keeps the order among the seen strips, while unseen ones are
    // left with lower serials and are recycled first.
    for (int i = 0; i < n; i++) list[i].strip->serial = next_serial(pool);

    int written = 0;
    for (int b = 1; b <= 3; b++) {
        // Set before the batch can be skipped, so an empty batch still has a valid start with
        // count 0.
        if (first) first[b] = written;
        if (!(view->batch_mask & (1u << b)) || !out) continue;
        for (int i = 0; i < n; i++) {
            const tm_strip* st = list[i].strip;
            // A single point has no segment to draw.
            if (tm_surface_texture(st->surface) != b || st->count < 2) continue;
            for (int p = 0; p + 1 < st->count && p + 1 < TM_STRIP_POINTS; p++) {
                const tm_point* P = &st->points[p];
                const tm_point* Q = &st->points[p + 1];
                // Corners go round the quad: plus edge from P to Q, then minus edge back.
                // Neighbouring segments use the same stored point, so their edges meet. u runs
                // along the segment and v across it, so the texture repeats per segment whatever
                // its length.
                const tm_point* corner[4] = {P, Q, Q, P};
                const float sign[4] = {1, 1, -1, -1};
                const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                for (int k = 0; k < 4; k++) {
                    const tm_point* c = corner[k];
                    tm_vertex* v = &out[written++];
                    // Dividing by 64 undoes pack_half.
                    v->x = c->x + sign[k] * (float)c->half[0] / 64.0f;
                    v->y = c->y + sign[k] * (float)c->half[1] / 64.0f;
                    v->z = c->z + sign[k] * (float)c->half[2] / 64.0f + 0.05f;
                    v->u = uv[k][0];
                    v->v = uv[k][1];
                    v->r = v->g = v->b = 128;
                    v->a = (uint8_t)tm_vertex_alpha(c->opacity, list[i].fade);
                }
                if (count) count[b] += 4;
            }
        }
    }
    return written;
}

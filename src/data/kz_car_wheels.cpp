// Wheel preparation and the body measures of an assembled car.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/kz_bytes.h"
#include "data/kz_car.h"
#include "data/kz_cartable.h"

// Turns the wheel half a turn about the vertical axis and centres it on y = 0. Negating both x and
// y is a rotation, not a mirror, so the triangle winding stays valid and the indices need no
// change. With y from 0.1 to 0.3, mid is 0.2, so 0.1 becomes 0.1 and 0.3 becomes -0.1. A second
// call would turn the wheel back, so it must run once per part.
void kz_prepare_wheel_mesh(scene_mesh* part) {
    if (!part || !part->vertices || part->vertex_count <= 0) return;
    float b[6];
    kz_mesh_bbox(part->vertices, part->vertex_count, b);
    float mid = (b[2] + b[3]) / 2;
    for (int32_t i = 0; i < part->vertex_count; i++) {
        float* p = part->vertices + (size_t)i * 5;
        p[0] = -p[0];
        p[1] = mid - p[1];
    }
    // Normals follow the whole block of five-float vertices as three floats each. They take the
    // same turn as the positions but no shift, because they are directions.
    if (part->has_normals) {
        float* n = part->vertices + (size_t)part->vertex_count * 5;
        for (int32_t i = 0; i < part->vertex_count; i++) {
            n[3 * i] = -n[3 * i];
            n[3 * i + 1] = -n[3 * i + 1];
        }
    }
}

// Works in three passes over the scene. The turn must come before the opening, because
// kz_open_wheel_backing looks for the plate at the low-y side of the turned part.
int kz_car_prepare_wheels(scene* sc) {
    if (!sc) return -1;
    for (int32_t i = 0; i < sc->count; i++)
        if (sc->items[i].wheel_role == KZ_ROLE_WHEEL && sc->items[i].vertices) kz_prepare_wheel_mesh(&sc->items[i]);
    for (int32_t i = 0; i < sc->count; i++)
        if (sc->items[i].wheel_role == KZ_ROLE_WHEEL) kz_open_wheel_backing(sc, i);
    // Index counts are compared after the opening, so an opened plate counts with its ring
    // triangles. On a tie the earlier part stays, and -1 means the scene has no wheel part.
    int32_t best = -1;
    for (int32_t i = 0; i < sc->count; i++)
        if (sc->items[i].wheel_role == KZ_ROLE_WHEEL && (best < 0 || sc->items[i].index_count > sc->items[best].index_count))
            best = i;
    return best;
}

// A vertex is five floats: x, y, z and two texture coordinates.
static const float* vtx(const scene_mesh* m, int32_t i) { return m->vertices + (size_t)i * 5; }

// Finds a square plate made of two large triangles, measures the rim of the same object, and swaps
// the square for a 64-segment ring that leaves the rim's opening free. Any doubt about the shape
// returns 0, and the part is not touched until both new buffers are complete, so a refusal leaves
// it as it was.
int kz_open_wheel_backing(scene* sc, int32_t index) {
    if (!sc || index < 0 || index >= sc->count) return 0;
    scene_mesh* P = &sc->items[index];
    // 1. The plate part.
    if (P->material_key != KZ_MAT_INTERIOR_A || !P->vertices || !P->indices || P->colors) return 0;
    // The ring adds 128 vertices, and 65407 + 128 = 65535 still lets 16-bit indices reach each of
    // them.
    if (P->vertex_count < 1 || P->vertex_count > 65407 || P->index_count < 6 || P->index_count % 3 != 0) return 0;

    // 2. Rim radii from the rim parts of the same object.
    double d = INFINITY, c = -INFINITY;
    for (int32_t r = 0; r < sc->count; r++) {
        const scene_mesh* R = &sc->items[r];
        // Serial and source offset together tie the rim to the plate's own object, so another
        // wheel's rim cannot set the radii.
        if (R->serial != P->serial || R->source_offset != P->source_offset || R->material_key != KZ_MAT_RIM) continue;
        if (!R->vertices || !R->indices) return 0;
        for (int32_t k = 0; k < R->index_count; k++) {
            uint16_t ix = R->indices[k];
            if (ix >= R->vertex_count) return 0;
            const float* p = vtx(R, ix);
            double rad = std::hypot((double)p[0], (double)p[2]);
            if (!std::isfinite(rad)) return 0;
            if (rad < d) d = rad;
            if (rad > c) c = rad;
        }
    }
    if (!(d > 0) || !(c > d) || !std::isfinite(c)) return 0;

    // 3. The backing triangles: flat, at the inner face, and large.
    float box[6];
    kz_mesh_bbox(P->vertices, P->vertex_count, box);
    // Tolerances scale with the outer rim radius. At c = 0.3 the plate may deviate from flat by
    // 0.0003, and it must lie within the lowest 5% of the part's y range.
    double o = 0.001 * c;
    double ylimit = box[2] + 0.05 * ((double)box[3] - box[2]);
    int32_t tri[2] = {-1, -1};
    int found = 0;
    for (int32_t t = 0; t + 3 <= P->index_count; t += 3) {
        uint16_t a = P->indices[t], b = P->indices[t + 1], e = P->indices[t + 2];
        if (a >= P->vertex_count || b >= P->vertex_count || e >= P->vertex_count) return 0;
        const float *pa = vtx(P, a), *pb = vtx(P, b), *pe = vtx(P, e);
        double ylo = std::fmin(pa[1], std::fmin(pb[1], pe[1])), yhi = std::fmax(pa[1], std::fmax(pb[1], pe[1]));
        if (yhi - ylo > o || pa[1] > ylimit) continue;
        // Twice the triangle's area seen along the axle. Half of a square with side 2c gives 4c²,
        // and the smallest side accepted below, 1.8c, gives 3.24c², so the c² threshold passes
        // both halves and drops small details.
        double area2 = std::fabs(((double)pb[0] - pa[0]) * ((double)pe[2] - pa[2]) -
                                 ((double)pb[2] - pa[2]) * ((double)pe[0] - pa[0]));
        if (area2 < c * c) continue;
        // A third large triangle means the backing is not a plain square, so the part is left
        // alone.
        if (found == 2) return 0;
        tri[found++] = t;
    }
    if (found != 2) return 0;

    // 4. A square centred on the axle, split along a diagonal.
    const uint16_t* ia = P->indices + tri[0];
    const uint16_t* ib = P->indices + tri[1];
    uint16_t six[6] = {ia[0], ia[1], ia[2], ib[0], ib[1], ib[2]};
    double w = INFINITY, u = -INFINITY, A = INFINITY, v = -INFINITY, ymin = INFINITY, ymax = -INFINITY;
    for (uint16_t ix : six) {
        const float* p = vtx(P, ix);
        w = std::fmin(w, p[0]);
        u = std::fmax(u, p[0]);
        A = std::fmin(A, p[2]);
        v = std::fmax(v, p[2]);
        ymin = std::fmin(ymin, p[1]);
        ymax = std::fmax(ymax, p[1]);
    }
    if (ymax - ymin > o) return 0;
    // w + u is twice the centre's x, so the square may sit at most 0.01c off the axle in x, and
    // likewise in z. Each side must span at least 1.8c, which is 0.54 for c = 0.3.
    if (std::fabs(w + u) > 0.02 * c || u - w < 1.8 * c || std::fabs(A + v) > 0.02 * c || v - A < 1.8 * c) return 0;
    int corner[6];
    float cuv[4][2];
    bool have[4] = {false, false, false, false};
    for (int k = 0; k < 6; k++) {
        const float* p = vtx(P, six[k]);
        int cx, cz;
        if (std::fabs(p[0] - w) <= o)
            cx = 0;
        else if (std::fabs(p[0] - u) <= o)
            cx = 1;
        else
            return 0;
        if (std::fabs(p[2] - A) <= o)
            cz = 0;
        else if (std::fabs(p[2] - v) <= o)
            cz = 1;
        else
            return 0;
        // Corner number: bit 0 is set at the high x side, bit 1 at the high z side. Corners 0 and
        // 3 are therefore one diagonal, 1 and 2 the other.
        corner[k] = cx + 2 * cz;
        // The six indices name four corners, two of them twice. Repeated corners must agree in
        // texture coordinates, because the ring is interpolated from one pair per corner.
        if (!have[corner[k]]) {
            have[corner[k]] = true;
            cuv[corner[k]][0] = p[3];
            cuv[corner[k]][1] = p[4];
        } else if (std::fabs(cuv[corner[k]][0] - p[3]) > 1e-5f || std::fabs(cuv[corner[k]][1] - p[4]) > 1e-5f) {
            return 0;
        }
    }
    for (bool h : have)
        if (!h) return 0;
    // Each triangle has three distinct corners; the two shared ones are opposite.
    unsigned m1 = 0, m2 = 0;
    for (int k = 0; k < 3; k++) {
        m1 |= 1u << corner[k];
        m2 |= 1u << corner[k + 3];
    }
    // A triangle that uses a corner twice sets fewer than three bits and is refused.
    if (__builtin_popcount(m1) != 3 || __builtin_popcount(m2) != 3) return 0;
    unsigned shared = m1 & m2;
    if (shared != ((1u << 0) | (1u << 3)) && shared != ((1u << 1) | (1u << 2))) return 0;

    // 5. Ring radii.
    double H = std::fmin(std::fmin(-A, v), std::fmin(std::fmin(-w, u), c));
    // The divisor is cos(pi / 64). The inner edge is a 64-sided polygon whose side midpoints lie
    // closer to the axle than its corners, so the corners are pushed out until the midpoints sit
    // exactly at d. With corners at d itself, the sides would cut into the opening.
    double din = d / 0.99879545;
    if (!(H > din)) return 0;

    // 6. Build the ring in place of the square.
    int32_t nv = P->vertex_count, nvn = nv + 128;
    // Two triangles, six indices, go away and 64 segments of two triangles, 384 indices, come in.
    int32_t ni = P->index_count, nin = ni - 6 + 384;
    float* verts = (float*)malloc((size_t)nvn * 5 * sizeof(float));
    uint16_t* idx = (uint16_t*)malloc((size_t)nin * sizeof(uint16_t));
    if (!verts || !idx) {
        free(verts);
        free(idx);
        return 0;
    }
    // The old vertices all stay, the square's corners included, so the indices of the remaining
    // triangles keep their meaning. New vertices are appended from nv on.
    memcpy(verts, P->vertices, (size_t)nv * 5 * sizeof(float));
    float y = vtx(P, six[0])[1];
    for (int k = 0; k < 64; k++) {
        double ang = k * 2.0 * M_PI / 64.0;
        double cs = std::cos(ang), sn = std::sin(ang);
        // Vertices alternate between inner and outer: segment k has its inner one at nv + 2k and
        // its outer one at nv + 2k + 1. The index loop below relies on this layout.
        for (int ring = 0; ring < 2; ring++) {
            double rad = ring ? H : din;
            double x = rad * cs, z = rad * sn;
            // s and t are the position inside the square from 0 to 1. They blend the four corner
            // texture coordinates, so the texture lies on the ring as it did on the plate; a point
            // on the axle of a centred square would get s = t = 0.5, the mean of the corners.
            double s = (x - w) / (u - w), t = (z - A) / (v - A);
            float* q = verts + (size_t)(nv + 2 * k + ring) * 5;
            q[0] = (float)x;
            q[1] = y;
            q[2] = (float)z;
            for (int e = 0; e < 2; e++)
                q[3 + e] = (float)(cuv[0][e] * (1 - s) * (1 - t) + cuv[1][e] * s * (1 - t) + cuv[2][e] * (1 - s) * t +
                                   cuv[3][e] * s * t);
        }
    }
    int32_t out = 0;
    for (int32_t t = 0; t + 3 <= ni; t += 3) {
        if (t == tri[0] || t == tri[1]) continue;
        idx[out++] = P->indices[t];
        idx[out++] = P->indices[t + 1];
        idx[out++] = P->indices[t + 2];
    }
    const float *pa = vtx(P, ia[0]), *pb = vtx(P, ia[1]), *pe = vtx(P, ia[2]);
    // The sign gives the winding of the first removed triangle. The order in0, out0, out1 has a
    // positive cross product, so it is used as it is for a positive sign and reversed otherwise;
    // the ring then faces the same way as the plate. This still reads the old buffers and must
    // stay ahead of the frees.
    double cross = ((double)pb[0] - pa[0]) * ((double)pe[2] - pa[2]) - ((double)pb[2] - pa[2]) * ((double)pe[0] - pa[0]);
    for (int k = 0; k < 64; k++) {
        uint16_t in0 = (uint16_t)(nv + 2 * k), out0 = (uint16_t)(nv + 2 * k + 1);
        // The modulo joins segment 63 back to segment 0 and closes the ring.
        uint16_t in1 = (uint16_t)(nv + 2 * ((k + 1) % 64)), out1 = (uint16_t)(nv + 2 * ((k + 1) % 64) + 1);
        uint16_t t1[3] = {in0, out0, out1}, t2[3] = {in0, out1, in1};
        if (cross > 0) {
            for (uint16_t q : t1) idx[out++] = q;
            for (uint16_t q : t2) idx[out++] = q;
        } else {
            for (int q = 2; q >= 0; q--) idx[out++] = t1[q];
            for (int q = 2; q >= 0; q--) idx[out++] = t2[q];
        }
    }
    free(P->vertices);
    free(P->indices);
    P->vertices = verts;
    P->indices = idx;
    P->vertex_count = nvn;
    P->index_count = out;
    // The new buffer has room for five floats per vertex and no normals. With the flag still set,
    // kz_prepare_wheel_mesh would run past its end.
    P->has_normals = 0;
    return 1;
}

// Requires whole triangles, indices within the vertex count and finite vertex floats, so that the
// measuring loops can index without further checks.
static bool part_sound(const scene_mesh* m) {
    if (!m->vertices || !m->indices || m->vertex_count <= 0 || m->index_count <= 0 || m->index_count % 3) return false;
    for (int32_t k = 0; k < m->index_count; k++)
        if (m->indices[k] >= m->vertex_count) return false;
    for (int64_t k = 0; k < (int64_t)m->vertex_count * 5; k++)
        if (!std::isfinite(m->vertices[k])) return false;
    return true;
}

// Measures the body box and up to four lamp anchors. Both outputs are cleared first, and one
// unsound part rejects the whole car, so a return of 0 leaves only zeros behind.
int car_body_metrics(const scene* sc, chassis_bounds* out, lamp_anchor lamps[LAMP_COUNT]) {
    if (out) memset(out, 0, sizeof(*out));
    if (lamps) memset(lamps, 0, sizeof(lamp_anchor) * LAMP_COUNT);
    if (!sc || !sc->items || sc->count <= 0) return 0;
    for (int32_t i = 0; i < sc->count; i++)
        if (!part_sound(&sc->items[i])) return 0;

    float b[6] = {1e30f, -1e30f, 1e30f, -1e30f, 1e30f, -1e30f};
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        if (m->category == CAR_TIRE) continue;
        float mb[6];
        kz_mesh_bbox(m->vertices, m->vertex_count, mb);
        for (int a = 0; a < 3; a++) {
            b[2 * a] = std::fmin(b[2 * a], mb[2 * a]);
            b[2 * a + 1] = std::fmax(b[2 * a + 1], mb[2 * a + 1]);
        }
    }
    // Also catches a car made of tyres alone: the untouched seeds give a negative extent. Writing
    // the test as a negated >= makes NaN fail as well.
    for (int a = 0; a < 3; a++)
        if (!(b[2 * a + 1] - b[2 * a] >= 0.01f)) return 0;
    // Reorders from min/max pairs per axis to the three minima followed by the three maxima.
    chassis_bounds box = {b[0], b[2], b[4], b[1], b[3], b[5]};
    if (out) *out = box;

    // Lamps: lens vertices, where a record has any, stand for the whole lamp.
    float lb[LAMP_COUNT][6];
    int state[LAMP_COUNT] = {0, 0, 0, 0};  // 0 empty, 1 plain vertices, 2 lens vertices
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        if (m->category != CAR_LIGHT && m->category != CAR_BRAKELIGHT) continue;
        int lens = m->material_key == KZ_MAT_LAMP_LENS ? 2 : 1;
        for (int32_t k = 0; k < m->index_count; k++) {
            const float* p = vtx(m, m->indices[k]);
            // The side is chosen per vertex, so one part that spans the car feeds both the left
            // and the right record. A vertex at exactly y = 0 counts as left.
            int rec = (m->category == CAR_LIGHT ? LAMP_HEAD_LEFT : LAMP_BRAKE_LEFT) + (p[1] < 0 ? 1 : 0);
            if (lens < state[rec]) continue;
            // The first lens vertex discards whatever plain vertices have gathered and restarts
            // the box at itself; later plain vertices are skipped above. The result does not
            // depend on the order of the parts. A record's box is also first filled here, since
            // its state starts at 0.
            if (lens > state[rec]) {
                state[rec] = lens;
                for (int a = 0; a < 3; a++) {
                    lb[rec][2 * a] = p[a];
                    lb[rec][2 * a + 1] = p[a];
                }
                continue;
            }
            for (int a = 0; a < 3; a++) {
                lb[rec][2 * a] = std::fmin(lb[rec][2 * a], p[a]);
                lb[rec][2 * a + 1] = std::fmax(lb[rec][2 * a + 1], p[a]);
            }
        }
    }
    if (lamps)
        for (int r = 0; r < LAMP_COUNT; r++) {
            if (!state[r]) continue;
            bool head = r < LAMP_BRAKE_LEFT;
            // The anchor sits 0.015 outside the lamp, ahead of a headlight and behind a brake
            // light: a headlight reaching x = 2.1 gets 2.115, a brake light reaching -2.0 gets
            // -2.015. Across and in height it takes the middle of the box.
            lamps[r].x = head ? lb[r][1] + 0.015f : lb[r][0] - 0.015f;
            lamps[r].y = (lb[r][2] + lb[r][3]) / 2;
            lamps[r].z = (lb[r][4] + lb[r][5]) / 2;
            lamps[r].present = 1.0f;
        }
    return 1;
}

// Lowest z of the parts that are neither tyres nor carry a wheel role. The fallback is returned
// when no vertex qualifies.
float car_body_floor(const scene_mesh* parts, int32_t count, float fallback) {
    if (!parts) return fallback;
    bool any = false;
    float lo = 0;
    for (int32_t i = 0; i < count; i++) {
        const scene_mesh* m = &parts[i];
        if (m->category == CAR_TIRE || m->wheel_role != KZ_ROLE_NONE || !m->vertices) continue;
        for (int32_t k = 0; k < m->vertex_count; k++) {
            float z = m->vertices[(size_t)k * 5 + 2];
            if (!any || z < lo) lo = z;
            any = true;
        }
    }
    return any ? lo : fallback;
}

// Takes the first run of capitals, digits and underscores that starts with a capital and has at
// least five characters, from at most four header leaves. Shorter runs are passed over as chance
// matches in binary data, and a long one is cut to 127 characters to leave room for the
// terminator.
static bool brake_name(const uint8_t* geo, int32_t start, int32_t end, char out[128]) {
    out[0] = 0;
    leaf_pair h[4];
    int32_t n = 0;
    leaf_query q = {KZ_OBJ_HEADER, h, &n, 4};
    asset_chunks_walk(geo, start, end, &q);
    for (int32_t l = 0; l < n; l++) {
        const uint8_t* p = geo + h[l].offset;
        int64_t len = h[l].length;
        for (int64_t i = 0; i < len;) {
            if (!(p[i] >= 'A' && p[i] <= 'Z')) {
                i++;
                continue;
            }
            int64_t j = i;
            while (j < len && ((p[j] >= 'A' && p[j] <= 'Z') || (p[j] >= '0' && p[j] <= '9') || p[j] == '_')) j++;
            if (j - i > 4) {
                int64_t c = j - i < 127 ? j - i : 127;
                memcpy(out, p + i, (size_t)c);
                out[c] = 0;
                return true;
            }
            i = j;
        }
    }
    return false;
}

// Radius of one model object if its name marks it as a brake, else 0. Brake lights contain the
// same word and are excluded by name.
static float brake_radius_of(const uint8_t* geo, int32_t start, int32_t end) {
    char name[128];
    if (!brake_name(geo, start, end, name)) return 0;
    if (!strstr(name, "BRAKE") || strstr(name, "BRAKELIGHT")) return 0;
    leaf_pair vl[1];
    int32_t n = 0;
    leaf_query q = {KZ_OBJ_VERTICES, vl, &n, 1};
    asset_chunks_walk(geo, start, end, &q);
    if (n < 1) return 0;
    int32_t e = vl[0].offset + vl[0].length;
    int32_t s = kz_skip_filler(geo, vl[0].offset, e);
    int64_t filler = s - vl[0].offset, len = e - s;
    // The filler skip can swallow leading data bytes that look like filler. If the length is then
    // up to three bytes short of whole 36-byte vertices, those bytes are given back: 3598 bytes
    // left with at least 2 skipped gives a gap of 2 and 3600 bytes, 100 vertices.
    int64_t gap = (36 - len % 36) % 36;
    if (len % 36 != 0 && gap <= (filler < 3 ? filler : 3)) {
        s -= (int32_t)gap;
        len += gap;
    }
    if (len <= 0 || len % 36 != 0) return 0;
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (int64_t v = 0; v < len / 36; v++)
        for (int a = 0; a < 3; a++) {
            float x = kz_rd_f32(geo + s + v * 36 + 4 * a);
            lo[a] = std::fmin(lo[a], x);
            hi[a] = std::fmax(hi[a], x);
        }
    // Averages the x and z diameters and halves the result: extents of 0.30 and 0.32 give 0.155.
    // The y extent is the thickness along the axle and is left out.
    float r = ((hi[0] - lo[0]) + (hi[2] - lo[2])) / 4;
    return std::isfinite(r) ? r : 0;
}

// Walks sibling chunks, each an eight-byte header of id and size followed by its data, and returns
// the first positive radius in file order. A size larger than what remains ends this level with 0,
// while the caller goes on with its next chunk.
static float brake_walk(const uint8_t* geo, int32_t start, int32_t end, int depth) {
    if (depth >= KZ_CHUNK_MAX_DEPTH) return 0;
    while (start < end && end - start >= 8) {
        uint32_t id = kz_rd_u32(geo + start);
        uint32_t size = kz_rd_u32(geo + start + 4);
        if (size > (uint32_t)(end - start - 8)) return 0;
        int32_t ps = start + 8, pe = ps + (int32_t)size;
        if (id == KZ_MODEL_OBJECT) {
            float r = brake_radius_of(geo, ps, pe);
            if (r > 0) return r;
        } else if (kz_chunk_is_container(id)) {
            float r = brake_walk(geo, ps, pe, depth + 1);
            if (r > 0) return r;
        }
        start = pe;
    }
    return 0;
}

float kz_car_brake_radius(const uint8_t* geo, int32_t start, int32_t end) {
    if (!geo || start < 0 || end < start) return 0;
    return brake_walk(geo, start, end, 0);
}

// Joins the boxes of tyre and non-tyre parts separately and derives the measures from them. The
// tyre box spans all tyre parts together, so it describes a single tyre only while those parts lie
// on the same spot.
void kz_car_profile(const scene* parts, const char* name, float brake_radius, car_profile* out) {
    if (!out) return;
    memset(out, 0, sizeof(*out));
    const char* n = name && name[0] ? name : "?";
    // The record was zeroed, so copying at most 31 characters keeps the name terminated.
    strncpy(out->name, n, sizeof(out->name) - 1);
    float tb[6] = {1e30f, -1e30f, 1e30f, -1e30f, 1e30f, -1e30f};
    float bb[6] = {1e30f, -1e30f, 1e30f, -1e30f, 1e30f, -1e30f};
    bool tyres = false, body = false;
    for (int32_t i = 0; parts && i < parts->count; i++) {
        const scene_mesh* m = &parts->items[i];
        if (!m->vertices || m->vertex_count <= 0) continue;
        float mb[6];
        kz_mesh_bbox(m->vertices, m->vertex_count, mb);
        float* b = m->category == CAR_TIRE ? tb : bb;
        (m->category == CAR_TIRE ? tyres : body) = true;
        for (int a = 0; a < 3; a++) {
            b[2 * a] = std::fmin(b[2 * a], mb[2 * a]);
            b[2 * a + 1] = std::fmax(b[2 * a + 1], mb[2 * a + 1]);
        }
    }
    if (body) {
        out->body_min_x = bb[0];
        out->body_max_x = bb[1];
        out->body_min_y = bb[2];
        out->body_max_y = bb[3];
        out->body_min_z = bb[4];
        out->body_max_z = bb[5];
        // Axles are estimated as fractions of the body's front and rear reach. A body from -2.0 to
        // 2.1 gives 1.3419 + 1.194 = 2.5359. The same factors appear in the fallback of
        // wheel_config_for and have to stay equal to these.
        out->wheelbase = 0.639f * bb[1] - 0.597f * bb[0];
        out->front_track = out->rear_track = 2 * 0.76f * bb[3];
    }
    if (tyres) {
        out->has_tyres = 1;
        out->tyre_half_length = (tb[1] - tb[0]) / 2;
        out->tyre_half_height = (tb[5] - tb[4]) / 2;
        out->wheel_radius = (out->tyre_half_length + out->tyre_half_height) / 2;
        out->tyre_width = tb[3] - tb[2];
        out->hub_height = (tb[4] + tb[5]) / 2;
    } else {
        // Without tyres the radius is estimated from the brake, 0.15 giving about 0.313, or from
        // the body length, 4.1 giving about 0.298, when no usable brake radius was passed.
        float est = brake_radius > 0.01f ? 2.087f * brake_radius : 0.0726f * (out->body_max_x - out->body_min_x);
        // The lower limit keeps the ride height below at 0.02 or more: a body reaching down to z =
        // -0.3 forces a radius of at least 0.32.
        out->wheel_radius = std::fmax(est, 0.02f - out->body_min_z);
        out->tyre_half_length = out->tyre_half_height = out->wheel_radius;
        out->tyre_width = 0.62f * out->wheel_radius;
        out->hub_height = 0;
    }
    out->radius = out->wheel_radius;
    out->ride_height = out->body_min_z + out->wheel_radius;
}

// Ratio that stretches the measured size to the table's, 0.33 over 0.30 giving 1.1. It falls back
// to 1, no scaling, when either value is unusable.
static float scale_of(float table, float profile) {
    if (!(profile > 0)) return 1;
    float q = table / profile;
    return std::isfinite(q) && q > 0 ? q : 1;
}

// Scales and axles fall back independently: a record may supply wheel scales while its axle
// positions are refused. from_table reports only on the axles. A null profile acts as one of
// zeros, which makes the scales 1 and the estimated axles 0.
wheel_config* wheel_config_for(wheel_config* out, const char* name, const car_profile* profile, const uint8_t* bundle,
                               int32_t length, int* from_table) {
    if (from_table) *from_table = 0;
    if (!out) return out;
    car_profile none;
    memset(&none, 0, sizeof(none));
    const car_profile* p = profile ? profile : &none;
    global_car_shape s;
    bool shape = bundle && kz_global_car_shape(bundle, length, name, &s);
    for (int i = 0; i < 4; i++) {
        out->radius_scale[i] = shape ? scale_of(s.wheel[i].radius, p->wheel_radius) : 1;
        out->width_scale[i] = shape ? scale_of(s.wheel[i].width, p->tyre_width) : 1;
    }
    float ax[4];
    if (shape && kz_global_wheel_attr(bundle, length, name, ax)) {
        out->front_axle_x = ax[0];
        out->rear_axle_x = ax[1];
        out->front_track = ax[2];
        out->rear_track = ax[3];
        if (from_table) *from_table = 1;
    } else {
        out->front_axle_x = 0.639f * p->body_max_x;
        out->rear_axle_x = 0.597f * p->body_min_x;
        out->front_track = out->rear_track = 2 * 0.76f * p->body_max_y;
    }
    // The hub height comes from the measured parts even when the axles come from the table.
    out->hub_height = p->hub_height;
    return out;
}

/*
 * Builds scene_mesh records from the vertex and index leaves of a model object and keeps them in a
 * growing list that owns their arrays. kz_add_pair does the main work: it locates the records,
 * checks them, copies them into new arrays, filters the triangles and hands the result to
 * kz_scene_push. The slot and submesh readers walk the same object for the tables that say which
 * index range uses which texture and material. kz_mesh_bbox and kz_car_transform work on finished
 * arrays and rely on the layout written here, five floats per vertex with the normals in a block
 * behind them.
 */
#include "data/kz_mesh.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/kz_bytes.h"

static int g_repair_probe = -1;  // looked up once per run

static bool repair_probe_on() {
    // Only the presence of the variable counts, so even a value of 0 turns the probe on.
    if (g_repair_probe < 0) g_repair_probe = getenv("TARVEX_REPAIR_PROBE") ? 1 : 0;
    return g_repair_probe == 1;
}

void kz_free_mesh(scene_mesh* m) {
    if (!m) return;
    free(m->vertices);
    free(m->colors);
    free(m->indices);
    free(m->wall_vertices);
    free(m->wall_indices);
    // With the pointers and counts zeroed, a second call frees only null pointers.
    memset(m, 0, sizeof(*m));
}

int kz_scene_push(scene* sc, const scene_mesh* mesh) {
    if (!sc || !mesh) return 0;
    if (sc->count >= sc->capacity || !sc->items) {
        // The capacity runs 64, 128, 256 and so on, computed in 64 bits so that doubling cannot
        // overflow before the limit check.
        int64_t cap = sc->capacity > 0 && sc->items ? (int64_t)sc->capacity * 2 : (int64_t)KZ_SCENE_START_CAPACITY;
        if (cap < sc->count + 1 || cap > 0x7FFFFFFF) return 0;
        // The result goes to a separate pointer so that a failed growth leaves the old list whole.
        // A successful one may move the list, which makes pointers to its items stale.
        scene_mesh* grown = (scene_mesh*)realloc(sc->items, (size_t)cap * sizeof(scene_mesh));
        if (!grown) return 0;
        sc->items = grown;
        sc->capacity = (int32_t)cap;
    }
    sc->items[sc->count++] = *mesh;
    return 1;
}

void kz_scene_remove(scene* sc, int32_t index) {
    if (!sc || index < 0 || index >= sc->count) return;
    kz_free_mesh(&sc->items[index]);
    // The arrays had to be freed first, because this move overwrites their pointers. Removing
    // index 1 of 4 shifts two records down; the leftover copy in the last slot is then hidden by
    // the smaller count.
    memmove(&sc->items[index], &sc->items[index + 1], (size_t)(sc->count - index - 1) * sizeof(scene_mesh));
    sc->count--;
}

void kz_free_scene(scene* sc) {
    if (!sc) return;
    for (int32_t i = 0; i < sc->count; i++) kz_free_mesh(&sc->items[i]);
    free(sc->items);
    sc->items = nullptr;
    sc->count = 0;
    sc->capacity = 0;
}

// NaN needs its own test because it compares false with both limits; infinities fail the limits. A
// coordinate of exactly 60000 passes.
static bool vertex_bad(float x, float y, float z) {
    const float lim = (float)KZ_VERTEX_LIMIT;
    float c[3] = {x, y, z};
    for (float v : c)
        if (std::isnan(v) || v > lim || v < -lim) return true;
    return false;
}

int kz_vertex_span(const uint8_t* file, leaf_pair vl, int32_t stride, int32_t* start, int32_t* count) {
    if (!file || stride <= 0 || vl.offset < 0 || vl.length <= 0) return 0;
    // Up to 3 filler bytes are taken back when they really were vertex data.
    int32_t vend = vl.offset + vl.length;
    int32_t vstart = kz_skip_filler(file, vl.offset, vend);
    if (vstart >= vend) return 0;
    // A first record that begins with 0x11 bytes loses them to the filler skip, which leaves the
    // length short of a whole record. With stride 36, 10 bytes skipped and 70 left, the gap is 2,
    // so the start moves back 2 bytes and 72 bytes give two records. The gap may not exceed the
    // bytes skipped, so the start stays inside the leaf.
    int64_t filler = vstart - vl.offset;
    int64_t n = vend - vstart;
    int64_t gap = (stride - n % stride) % stride;
    if (n % stride != 0 && gap <= (filler < 3 ? filler : 3)) {
        vstart -= (int32_t)gap;
        n += gap;
    }
    if (n % stride != 0 || n == 0) return 0;
    int64_t vcount = n / stride;
    if (vcount > 0x7FFFFFF) return 0;
    *start = vstart;
    *count = (int32_t)vcount;
    return 1;
}

// Both outputs are set before the checks, so a leaf that is refused reads as an empty list. An odd
// last byte is dropped: 7 bytes after the filler give 3 indices.
void kz_index_span(const uint8_t* file, leaf_pair il, int32_t* start, int32_t* count) {
    *start = il.offset;
    *count = 0;
    if (!file || il.offset < 0 || il.length < 0) return;
    int32_t iend = il.offset + il.length;
    int32_t istart = il.offset;
    while (iend - istart >= 2 && file[istart] == 0x11 && file[istart + 1] == 0x11) istart += 2;
    *start = istart;
    *count = (iend - istart) / 2;
}

// No file length comes in, so both leaves must already lie within the file. The scene's list stays
// unchanged on every failure. Until the mesh arrays are allocated an early exit has only
// heap_flags to free; after that it must release the mesh as well.
int kz_add_pair(const uint8_t* file, leaf_pair vl, leaf_pair il, mesh_category category, scene* sc, int32_t stride,
                int32_t uv_off, int32_t color_off, int repair, uint32_t texture_key, const float* matrix,
                int32_t first_index, int32_t index_count) {
    if (!file || !sc || stride < 12 || vl.offset < 0 || vl.length <= 0 || il.offset < 0 || il.length < 0) return 0;
    // The two uv floats, and below them the four colour bytes, must fit inside one record, or the
    // last vertex would be read past its end. Any negative color_off means no colours.
    if (uv_off < 0 || (int64_t)uv_off + 8 > stride) return 0;
    if (color_off >= 0 && (int64_t)color_off + 4 > stride) return 0;

    // 1. Vertex data after the filler.
    int32_t vstart = 0, nv = 0;
    if (!kz_vertex_span(file, vl, stride, &vstart, &nv)) return 0;
    const uint8_t* vb = file + vstart;

    // 2. Validation; the flags of small leaves live on the stack.
    uint8_t small_flags[512];
    uint8_t* heap_flags = nullptr;
    uint8_t* bad = nullptr;
    int32_t bad_count = 0, first_good = -1;
    // Without repair, bad stays null, positions are copied unchecked, and triangles are dropped
    // only for indices out of range.
    if (repair) {
        if (nv <= (int32_t)sizeof small_flags) {
            bad = small_flags;
            memset(bad, 0, (size_t)nv);
        } else {
            // bad points at either the stack or the heap flags, so only heap_flags may be freed;
            // it is null for small leaves, where free does nothing.
            bad = heap_flags = (uint8_t*)calloc((size_t)nv, 1);
            if (!bad) return 0;
        }
        // The bounds start inverted so that the first good vertex sets both ends. Bad vertices
        // never widen them.
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (int32_t i = 0; i < nv; i++) {
            const uint8_t* p = vb + (int64_t)i * stride;
            float x = kz_rd_f32(p), y = kz_rd_f32(p + 4), z = kz_rd_f32(p + 8);
            if (vertex_bad(x, y, z)) {
                bad[i] = 1;
                bad_count++;
                continue;
            }
            if (first_good < 0) first_good = i;
            float c[3] = {x, y, z};
            for (int a = 0; a < 3; a++) {
                if (c[a] < lo[a]) lo[a] = c[a];
                if (c[a] > hi[a]) hi[a] = c[a];
            }
        }
        float ext = 0;
        for (int a = 0; a < 3; a++)
            if (hi[a] - lo[a] > ext) ext = hi[a] - lo[a];
        // Vertices can each pass and still lie too far apart: x values of -40000 and 30000 give an
        // extent of 70000, and the leaf is refused. The first_good test is needed too, as the
        // inverted bounds of a leaf without good vertices leave ext at 0.
        if (first_good < 0 || ext >= (float)KZ_VERTEX_LIMIT) {
            free(heap_flags);
            return 0;
        }
    }

    // 4. Index list.
    int32_t istart = 0, entries32 = 0;
    kz_index_span(file, il, &istart, &entries32);
    int64_t entries = entries32;
    int64_t from = 0, take = entries;
    if (index_count == -1) {
        if (entries < 3) {
            free(heap_flags);
            return 0;
        }
    } else {
        // first_index and index_count are in indices, not bytes or triangles. A range that runs
        // over the end is cut rather than refused: start 90 and count 30 in a list of 100 leave 10
        // indices, so three triangles.
        if (first_index < 0 || first_index >= entries || index_count < 0) {
            free(heap_flags);
            return 0;
        }
        from = first_index;
        take = index_count;
        if (take > entries - from) take = entries - from;
        if (take < 3) {
            free(heap_flags);
            return 0;
        }
    }

    // 3. Vertex arrays.
    bool normals = uv_off == 28 && !matrix && stride == 36;
    size_t floats = (size_t)nv * (normals ? 8 : 5);
    scene_mesh m;
    // Zeroing first lets kz_free_mesh release a mesh whose allocations only partly succeeded, and
    // gives the fields not set below a defined value.
    memset(&m, 0, sizeof(m));
    m.vertices = (float*)malloc(floats * sizeof(float));
    if (color_off >= 0) m.colors = (uint8_t*)malloc((size_t)nv * 4);
    m.indices = (uint16_t*)malloc((size_t)(take / 3 * 3 > 0 ? take / 3 * 3 : 3) * sizeof(uint16_t));
    if (!m.vertices || (color_off >= 0 && !m.colors) || !m.indices) {
        kz_free_mesh(&m);
        free(heap_flags);
        return 0;
    }
    for (int32_t i = 0; i < nv; i++) {
        const uint8_t* p = vb + (int64_t)i * stride;
        float x = kz_rd_f32(p), y = kz_rd_f32(p + 4), z = kz_rd_f32(p + 8);
        float* o = m.vertices + (size_t)i * 5;
        if (matrix) {
            // Column-major: elements 12 to 14 hold the translation.
            o[0] = matrix[0] * x + matrix[4] * y + matrix[8] * z + matrix[12];
            o[1] = matrix[1] * x + matrix[5] * y + matrix[9] * z + matrix[13];
            o[2] = matrix[2] * x + matrix[6] * y + matrix[10] * z + matrix[14];
        } else {
            o[0] = x;
            o[1] = y;
            o[2] = z;
        }
        o[3] = kz_rd_f32(p + uv_off);
        o[4] = kz_rd_f32(p + uv_off + 4);
        if (normals) {
            // The normals start behind the last uv. With 100 vertices, the normal of vertex 2 is
            // at float 500 + 6 = 506.
            float* nn = m.vertices + (size_t)nv * 5 + (size_t)i * 3;
            nn[0] = kz_rd_f32(p + 12);
            nn[1] = kz_rd_f32(p + 16);
            nn[2] = kz_rd_f32(p + 20);
        }
        if (m.colors) {
            const uint8_t* c = p + color_off;
            uint8_t* d = m.colors + (size_t)i * 4;
            // The file stores B, G, R, A, so the first and third bytes change places.
            d[0] = c[2];
            d[1] = c[1];
            d[2] = c[0];
            d[3] = c[3];
        }
    }

    // 5. Whole triangles over good vertices only.
    const uint8_t* ib = file + istart + from * 2;
    int32_t kept = 0;
    for (int64_t t = 0; t + 3 <= take; t += 3) {
        uint16_t a = kz_rd_u16(ib + t * 2), b = kz_rd_u16(ib + t * 2 + 2), c = kz_rd_u16(ib + t * 2 + 4);
        // A triangle with one unusable corner is dropped whole. The kept ones close up in their
        // original order, so kept never runs ahead of the space allocated for them.
        if (a >= nv || b >= nv || c >= nv) continue;
        if (bad && (bad[a] || bad[b] || bad[c])) continue;
        m.indices[kept * 3] = a;
        m.indices[kept * 3 + 1] = b;
        m.indices[kept * 3 + 2] = c;
        kept++;
    }
    if (kept == 0) {
        kz_free_mesh(&m);
        free(heap_flags);
        return 0;
    }

    // 6. Repair.
    if (bad_count > 0) {
        if (repair_probe_on())
            fprintf(stderr, "REPAIRED verts %d bad %d tris %d at (%.1f %.1f %.1f)\n", nv, bad_count, kept,
                    matrix ? matrix[12] : 0.0, matrix ? matrix[13] : 0.0, matrix ? matrix[14] : 0.0);
        // No kept triangle uses a bad vertex, but code that visits every vertex, such as
        // kz_mesh_bbox, would still take in its position. The replacement comes from the output
        // array, so it already has the matrix applied; uv and colours stay as read.
        const float* g = m.vertices + (size_t)first_good * 5;
        float gx = g[0], gy = g[1], gz = g[2];
        for (int32_t i = 0; i < nv; i++) {
            if (!bad[i]) continue;
            float* o = m.vertices + (size_t)i * 5;
            o[0] = gx;
            o[1] = gy;
            o[2] = gz;
        }
        m.repaired = 1;
    }
    free(heap_flags);

    // 7. Append.
    m.has_normals = normals ? 1 : 0;
    m.vertex_count = nv;
    m.index_count = kept * 3;
    m.category = category;
    m.texture_key = texture_key;
    // On success the scene owns the arrays, so m is dropped without being freed.
    if (!kz_scene_push(sc, &m)) {
        kz_free_mesh(&m);
        return 0;
    }
    return 1;
}

// Keys of the first u32 of every 8-byte entry of up to 4 leaves of one id.
static int slot_keys(const uint8_t* file, int32_t start, int32_t end, uint32_t id, uint32_t* keys, int max) {
    if (!file || !keys || max <= 0 || start < 0 || end < start) return 0;
    leaf_pair pairs[4];
    int32_t count = 0;
    leaf_query q = {id, pairs, &count, 4};
    asset_chunks_walk(file, start, end, &q);
    int n = 0;
    for (int32_t l = 0; l < count && n < max; l++) {
        int32_t off = pairs[l].offset;
        // An incomplete last entry is ignored, so a 20-byte leaf gives two keys. Keys of several
        // leaves run on in one list, and that position is the slot number.
        for (int64_t e = 0; e + 8 <= pairs[l].length && n < max; e += 8) keys[n++] = kz_rd_u32(file + off + e);
    }
    return n;
}

int kz_mesh_texslots(const uint8_t* file, int32_t start, int32_t end, uint32_t* keys, int max) {
    return slot_keys(file, start, end, KZ_OBJ_TEXSLOTS, keys, max);
}

int kz_mesh_matslots(const uint8_t* file, int32_t start, int32_t end, uint32_t keys[32]) {
    return slot_keys(file, start, end, KZ_OBJ_MATSLOTS, keys, 32);
}

int kz_mesh_submeshes(const uint8_t* file, int32_t start, int32_t end, kz_submesh* out, int max) {
    if (!file || !out || max <= 0 || start < 0 || end < start) return 0;
    leaf_pair pairs[4];
    int32_t count = 0;
    leaf_query q = {KZ_OBJ_SUBMESHES, pairs, &count, 4};
    asset_chunks_walk(file, start, end, &q);
    // Exactly one submesh leaf is accepted. The result is all or nothing: more records than max
    // gives 0, where slot_keys would cut the list short.
    if (count != 1 || pairs[0].length <= 1) return 0;
    int32_t s = pairs[0].offset, e = pairs[0].offset + pairs[0].length;
    while (e - s >= 2 && file[s] == 0x11 && file[s + 1] == 0x11) s += 2;
    int64_t n = e - s;
    if (n < KZ_SUBMESH_RECORD || n % KZ_SUBMESH_RECORD != 0 || n / KZ_SUBMESH_RECORD > max) return 0;
    int recs = (int)(n / KZ_SUBMESH_RECORD);
    for (int i = 0; i < recs; i++) {
        const uint8_t* r = file + s + (int64_t)i * KZ_SUBMESH_RECORD;
        // The values are copied as read and not compared with the index leaf here; kz_add_pair
        // checks the range it is given.
        out[i].first_index = kz_rd_u32(r + 52);
        out[i].index_count = kz_rd_u32(r + 12);
        out[i].tex_slot = kz_rd_u32(r + 28);
        out[i].mat_slot = kz_rd_u32(r + 32);
    }
    return recs;
}

void kz_mesh_bbox(const float* v, int32_t n, float box[6]) {
    // With no vertices the box stays inverted, each minimum above its maximum, which a caller can
    // test for.
    box[0] = box[2] = box[4] = 1e30f;
    box[1] = box[3] = box[5] = -1e30f;
    if (!v) return;
    for (int32_t i = 0; i < n; i++) {
        const float* p = v + (size_t)i * 5;
        for (int a = 0; a < 3; a++) {
            if (p[a] < box[2 * a]) box[2 * a] = p[a];
            if (p[a] > box[2 * a + 1]) box[2 * a + 1] = p[a];
        }
    }
}

void kz_car_transform(scene_mesh* mesh, const float* m, int turn) {
    if (!mesh || !m || !mesh->vertices) return;
    int32_t n = mesh->vertex_count;
    for (int32_t i = 0; i < n; i++) {
        float* p = mesh->vertices + (size_t)i * 5;
        float x = p[0], y = p[1], z = p[2];
        // A quarter turn about y, done before the matrix: (1, 2, 3) becomes (3, 2, -1). The
        // normals below get the same turn.
        if (turn) {
            float t = x;
            x = z;
            z = -t;
        }
        p[0] = m[0] * x + m[4] * y + m[8] * z + m[12];
        p[1] = m[1] * x + m[5] * y + m[9] * z + m[13];
        p[2] = m[2] * x + m[6] * y + m[10] * z + m[14];
        if (mesh->has_normals) {
            float* nn = mesh->vertices + (size_t)n * 5 + (size_t)i * 3;
            float a = nn[0], b = nn[1], c = nn[2];
            if (turn) {
                float t = a;
                a = c;
                c = -t;
            }
            // Directions take no translation, so elements 12 to 14 are left out.
            nn[0] = m[0] * a + m[4] * b + m[8] * c;
            nn[1] = m[1] * a + m[5] * b + m[9] * c;
            nn[2] = m[2] * a + m[6] * b + m[10] * c;
        }
    }
    // The determinant of the 3 x 3 part is negative when the matrix mirrors. The turn is a pure
    // rotation and cannot change the sign, so it is not considered.
    double det = (double)m[0] * ((double)m[5] * m[10] - (double)m[9] * m[6]) -
                 (double)m[4] * ((double)m[1] * m[10] - (double)m[9] * m[2]) +
                 (double)m[8] * ((double)m[1] * m[6] - (double)m[5] * m[2]);
    if (det < 0 && mesh->indices) {
        for (int32_t t = 0; t + 3 <= mesh->index_count; t += 3) {
            // Mirroring reverses the winding, and swapping two corners restores it: (4, 5, 6)
            // becomes (4, 6, 5).
            uint16_t s = mesh->indices[t + 1];
            mesh->indices[t + 1] = mesh->indices[t + 2];
            mesh->indices[t + 2] = s;
        }
    }
}

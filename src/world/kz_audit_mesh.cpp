/*
 * Walks a bundle's objects into a scene through kz_walk_objects and, while kz_m102 is nonzero,
 * gathers a census of the road and terrain objects on the way. The walker hands census_object a
 * report for an object; it adds to the class totals, has census_row build a row, and stores that
 * row in the fixed table of its class and in the growing list. All results sit in globals that add
 * up over successive walks until kz_m102_reset, so the switch must be set before a walk.
 */
#include "world/kz_audit_mesh.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/kz_bytes.h"

const char* const kz_census_labels[KZ_CENSUS_CLASSES] = {
    "1 validated per-submesh", "2 fallback: no 0x134B02", "3 fallback: multi-leaf",
    "4 fallback: malformed/non-contiguous", "5 fallback: bad mat_id / empty or unresolved slot"};

int kz_m102;
kz_census_totals kz_m102_totals;
kz_census_row kz_m102_s[KZ_CENSUS_CLASSES][KZ_CENSUS_ROWS];

kz_census_row* kz_m102_rows;
int32_t* kz_m102_row_class;
int32_t kz_m102_row_count;
static int32_t kz_m102_row_capacity;

static kz_walk_counts kz_obj_counts;

void kz_m102_reset(void) {
    std::free(kz_m102_rows);
    std::free(kz_m102_row_class);
    kz_m102_rows = nullptr;
    kz_m102_row_class = nullptr;
    // Zero capacity with null pointers makes the next row_list_add allocate afresh. The walker's
    // counters in kz_obj_counts are not cleared here.
    kz_m102_row_count = kz_m102_row_capacity = 0;
    kz_m102_totals = {};
    std::memset(kz_m102_s, 0, sizeof kz_m102_s);
}

static void row_list_add(const kz_census_row* row, int32_t cls) {
    // Both arrays share one capacity, growing 256, 512, 1024. It is raised only once both have
    // grown: if the second realloc fails, the first array is merely larger than recorded and the
    // old rows stay valid.
    if (kz_m102_row_count == kz_m102_row_capacity) {
        int32_t cap = kz_m102_row_capacity ? kz_m102_row_capacity * 2 : 256;
        if (cap < kz_m102_row_capacity) return;
        void* r = std::realloc(kz_m102_rows, sizeof(kz_census_row) * (size_t)cap);
        if (!r) return;
        kz_m102_rows = (kz_census_row*)r;
        void* c = std::realloc(kz_m102_row_class, sizeof(int32_t) * (size_t)cap);
        if (!c) return;
        kz_m102_row_class = (int32_t*)c;
        kz_m102_row_capacity = cap;
    }
    kz_m102_rows[kz_m102_row_count] = *row;
    kz_m102_row_class[kz_m102_row_count++] = cls;
}

static int32_t index_count_of(const uint8_t* b, leaf_pair il) {
    int32_t start = 0, count = 0;
    kz_index_span(b, il, &start, &count);
    return count;
}

static void census_row(const kz_obj_report* o, int32_t triangles, kz_census_row* row) {
    std::memset(row, 0, sizeof *row);
    std::snprintf(row->name, sizeof row->name, "%.31s", o->name);
    row->category = o->category;
    row->slot_count = o->slot_count;
    row->records = o->records;
    row->pairs = o->pairs;
    row->triangles = triangles;
    row->fallback_key = o->fallback_key;
    row->first_slot_key = o->slot_count > 0 ? o->slot_keys[0] : 0;
    // Only the first 16 keys are kept while slot_count holds the full number, so a reader of
    // slot_keys must stop at the smaller of the two.
    for (int32_t i = 0; i < o->slot_count && i < KZ_CENSUS_ROW_KEYS; i++) row->slot_keys[i] = o->slot_keys[i];
    // Inverted bounds let the first vertex set both ends. With no vertices read, the row keeps min
    // 1e30 and max -1e30.
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    int32_t vs = 0, nv = 0;
    if (kz_vertex_span(o->bundle, o->vertex_leaves[0], KZ_WORLD_VERTEX_STRIDE, &vs, &nv)) {
        const float* m = o->matrix;
        for (int32_t i = 0; i < nv; i++) {
            const uint8_t* v = o->bundle + vs + (int64_t)i * KZ_WORLD_VERTEX_STRIDE;
            float x = kz_rd_f32(v), y = kz_rd_f32(v + 4), z = kz_rd_f32(v + 8);
            // The matrix is column-major, with the translation in m[12] to m[14].
            float p[3] = {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                          m[2] * x + m[6] * y + m[10] * z + m[14]};
            for (int a = 0; a < 3; a++) {
                if (p[a] < lo[a]) lo[a] = p[a];
                if (p[a] > hi[a]) hi[a] = p[a];
            }
        }
    }
    row->x_min = lo[0];
    row->x_max = hi[0];
    row->y_min = lo[1];
    row->y_max = hi[1];
    row->z_min = lo[2];
    row->z_max = hi[2];
    leaf_pair sub[1];
    int32_t ns = 0;
    leaf_query q = {KZ_OBJ_SUBMESHES, sub, &ns, 1};
    asset_chunks_walk(o->bundle, o->start, o->end, &q);
    row->submesh_offset = ns ? sub[0].offset : -1;
    row->submesh_size = ns ? sub[0].length : 0;
    row->index_offset = o->index_leaves[0].offset;
    row->index_size = o->index_leaves[0].length;
    row->index_count = index_count_of(o->bundle, o->index_leaves[0]);
}

static void census_object(const kz_obj_report* o, void*) {
    if (!kz_m102) return;
    // Range totals are added before the filter below, so they also cover objects that get no row.
    kz_m102_totals.ranges_resolved += o->ranges_resolved;
    kz_m102_totals.ranges_fallback += o->ranges_fallback;
    if ((o->category != MESH_ROAD && o->category != MESH_TERRAIN) || o->pairs < 1) return;
    int32_t c = o->path;
    if (c == KZ_SUBMESH_BAD_SLOT) (o->bad_slot_empty ? kz_m102_totals.bad_slot_empty : kz_m102_totals.bad_slot_range)++;
    // A validated object counts the indices its submeshes cover; other paths sum whole index
    // leaves. Two leaves of 300 and 150 give 450 indices, 150 triangles.
    int64_t indices = 0;
    if (c == KZ_SUBMESH_USED)
        indices = o->covered_indices;
    else
        for (int32_t p = 0; p < o->pairs; p++) indices += index_count_of(o->bundle, o->index_leaves[p]);
    // The path value is used directly as the class index, so it must stay within 0 to 4 and match
    // the order of kz_census_labels.
    kz_census_class* k = &kz_m102_totals.cls[c];
    k->objects++;
    k->indices += indices;
    k->triangles += indices / 3;
    if (o->slot_count > 1 && o->fallback_key != o->slot_keys[0]) {
        k->risk_objects++;
        k->risk_triangles += indices / 3;
    }
    kz_census_row row;
    census_row(o, (int32_t)(indices / 3), &row);
    // row_count stops at 16 while objects keeps counting; later rows go only to the list.
    if (k->row_count < KZ_CENSUS_ROWS) kz_m102_s[c][k->row_count++] = row;
    row_list_add(&row, c);
}

void kz_walk_meshes(const uint8_t* bundle, int32_t start, int32_t end, scene* sc, const uint32_t* keys,
                    uint32_t key_count) {
    kz_walk_ctx ctx = {keys, key_count, nullptr, &kz_obj_counts, census_object, nullptr};
    kz_walk_objects(&ctx, bundle, start, end, sc);
}

kz_walk_counts kz_audit_counts(void) { return kz_obj_counts; }

/*
 * Prints a report on one car in three parts: a line for each model object found in the raw
 * geometry file, the result of the car loader on the same bytes, and the textures of the car's
 * pack. A recursive chunk walk hands the objects to report_object, which finds their vertex and
 * index leaves and adds to the caller's totals. dump_car_info owns the geometry buffer and lends
 * it to the first two parts, while the pack is read and freed separately by each part that needs
 * it. Unreadable geometry gives status 1; an unreadable pack still gives 0.
 */
#include "driver/main_report_car.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/kz_bytes.h"
#include "data/kz_car.h"
#include "data/kz_chunk.h"
#include "data/kz_mesh.h"
#include "data/kz_texture.h"
#include "data/resource.h"
#include "world/world_object.h"

enum {
    INFO_NAME = 48,
    INFO_TEXSLOTS = 16,
    INFO_SLOT_TEXT = 160,
    INFO_SLOT_TEXT_LIMIT = 139,
    INFO_MATSLOTS = 32,
    INFO_SUBMESHES = 32,
};

// ---------------------------------------------------------------------------
// One model object

struct object_leaves {
    // Leaves are offsets and lengths within the file buffer, not copies, so the readers below need
    // the same d that they were found in.
    leaf_pair vtx[KZ_OBJ_MAX_LEAVES];
    int32_t vtx_count;
    leaf_pair idx[KZ_OBJ_MAX_LEAVES];
    int32_t idx_count;
};

// First byte after a leaf's leading 0x11 filler pairs.
static int32_t skip_filler_pairs(const uint8_t* d, int32_t s, int32_t e) {
    while (e - s >= 2 && d[s] == 0x11 && d[s + 1] == 0x11) s += 2;
    // Steps of two keep s on a 16-bit index boundary: a leaf that starts with three 0x11 bytes
    // loses only the first two, and the third stays as part of an index.
    return s;
}

// A leaf counts only if the bytes after its filler are a whole number of vertices; otherwise it
// adds nothing.
static long count_vertices(const uint8_t* d, const object_leaves* l) {
    long n = 0;
    for (int32_t i = 0; i < l->vtx_count; i++) {
        int32_t e = l->vtx[i].offset + l->vtx[i].length;
        int32_t rest = e - kz_skip_filler(d, l->vtx[i].offset, e);
        if (rest >= 1 && rest % KZ_CAR_VERTEX_STRIDE == 0) n += rest / KZ_CAR_VERTEX_STRIDE;
    }
    return n;
}

// A triangle is three 16-bit indices, 6 bytes. Leftover bytes are dropped: 20 bytes count as 3
// triangles.
static long count_triangles(const uint8_t* d, const object_leaves* l) {
    long n = 0;
    for (int32_t i = 0; i < l->idx_count; i++) {
        int32_t e = l->idx[i].offset + l->idx[i].length;
        n += (e - skip_filler_pairs(d, l->idx[i].offset, e)) / 6;
    }
    return n;
}

// Minimums sit at even places and maximums at odd ones. The inside-out start lets the first vertex
// set both, and lets box_settle recognise a box that got none.
static void box_reset(float box[6]) {
    box[0] = box[2] = box[4] = 1e30f;
    box[1] = box[3] = box[5] = -1e30f;
}

// Takes the position from the first 12 bytes of a vertex, three floats, so p needs at least that
// many readable bytes.
static void box_add(float box[6], const uint8_t* p) {
    for (int a = 0; a < 3; a++) {
        float v = kz_rd_f32(p + 4 * a);
        if (v < box[2 * a]) box[2 * a] = v;
        if (v > box[2 * a + 1]) box[2 * a + 1] = v;
    }
}

// An empty box reads as zeros.
static void box_settle(float box[6]) {
    // Testing x is enough, because box_add visits all three axes for each vertex.
    if (box[0] > box[1]) memset(box, 0, 6 * sizeof(float));
}

static void print_part_line(const uint8_t* d, int32_t s, int32_t e, const char* name, int cat,
                            const object_leaves* l) {
    float m[16];
    int mat = kz_obj_matrix(d, s, e, m);
    uint32_t keys[INFO_TEXSLOTS];
    int slots = kz_mesh_texslots(d, s, e, keys, INFO_TEXSLOTS);
    char text[INFO_SLOT_TEXT] = "";
    size_t len = 0;
    // A key takes 9 characters. The sixteenth starts at 135, within the limit of 139, and ends at
    // 144, so all INFO_TEXSLOTS keys fit in the 160-byte text. Raising the slot count means
    // raising both text limits.
    for (int k = 0; k < slots && len <= INFO_SLOT_TEXT_LIMIT; k++)
        len += (size_t)snprintf(text + len, sizeof text - len, "%08x ", keys[k]);
    printf("  %-34s %-10s verts=%-5ld tris=%-5ld  mat=%d t=(%+.3f %+.3f %+.3f)  slots=%d [%s]\n", name,
           car_cat_name(cat), count_vertices(d, l), count_triangles(d, l), mat, m[12], m[13], m[14], slots, text);
}

// Brakes and wheels are modelled around the origin: their box centre shows it.
static void print_hub_centre(const uint8_t* d, const object_leaves* l) {
    // Uses the stored vertices without applying the object's matrix, so the centre is in the
    // part's own space.
    float box[6];
    box_reset(box);
    for (int32_t i = 0; i < l->vtx_count; i++) {
        int32_t e = l->vtx[i].offset + l->vtx[i].length;
        int32_t s = kz_skip_filler(d, l->vtx[i].offset, e);
        // The 64-bit position cannot overflow when the stride is added, and a partial vertex at
        // the end is left out.
        for (int64_t p = s; p + KZ_CAR_VERTEX_STRIDE <= e; p += KZ_CAR_VERTEX_STRIDE) box_add(box, d + p);
    }
    box_settle(box);
    printf("      bbox centre (%+.3f %+.3f %+.3f)  <- at origin: no axle offset stored\n", (box[0] + box[1]) * 0.5f,
           (box[2] + box[3]) * 0.5f, (box[4] + box[5]) * 0.5f);
}

// Prints one submesh with the box of the vertices its indices reach. It reads only the first
// vertex leaf and the first index leaf, so the object must have one of each, which print_materials
// checks.
static void print_submesh(const uint8_t* d, const object_leaves* l, int n, const kz_submesh* sub, const uint32_t* mat,
                          int mat_count) {
    int32_t ve = l->vtx[0].offset + l->vtx[0].length;
    int32_t vs = kz_skip_filler(d, l->vtx[0].offset, ve);
    int32_t ie = l->idx[0].offset + l->idx[0].length;
    int32_t is = skip_filler_pairs(d, l->idx[0].offset, ie);
    float box[6];
    box_reset(box);
    for (int64_t k = 0; k < sub->index_count; k++) {
        // first_index counts indices, not bytes: with first_index 30, k = 2 reads at is + 64.
        int64_t at = is + 2 * ((int64_t)sub->first_index + k);
        // Once one index lies past the leaf, the later ones do too, so the loop ends. A bad vertex
        // number below says nothing about the next index, so that case only skips.
        if (!kz_in_range(at, 2, ie)) break;
        int64_t v = vs + (int64_t)kz_rd_u16(d + at) * KZ_CAR_VERTEX_STRIDE;
        if (!kz_in_range(v, KZ_CAR_VERTEX_STRIDE, ve)) continue;  // a vertex past its leaf
        box_add(box, d + v);
    }
    box_settle(box);
    // A slot number outside the material list shows key 00000000 and does not read past the list.
    uint32_t key = sub->tex_slot < (uint32_t)mat_count ? mat[sub->tex_slot] : 0;
    printf("      sub%-2d matid %u -> %08x  %5u idx  x[%+.2f %+.2f] y[%+.2f %+.2f] z[%+.2f %+.2f]\n", n, sub->tex_slot,
           key, sub->index_count, box[0], box[1], box[2], box[3], box[4], box[5]);
}

static void print_materials(const uint8_t* d, int32_t s, int32_t e, const object_leaves* l) {
    uint32_t mat[INFO_MATSLOTS];
    // The call is given no capacity, so INFO_MATSLOTS has to cover the most it can write.
    int n = kz_mesh_matslots(d, s, e, mat);
    printf("      matslots %d:", n);
    for (int k = 0; k < n; k++) printf(" [%d]%08x", k, mat[k]);
    printf("\n");
    // Submesh indices are resolved against a single pair of leaves; an object with more, or with
    // none, gets only the material line.
    if (l->vtx_count != 1 || l->idx_count != 1) return;
    kz_submesh subs[INFO_SUBMESHES];
    int subs_n = kz_mesh_submeshes(d, s, e, subs, INFO_SUBMESHES);
    for (int k = 0; k < subs_n; k++) print_submesh(d, l, k, &subs[k], mat, n);
}

static void report_object(const uint8_t* d, int32_t s, int32_t e, long* parts, long* per_category) {
    char name[INFO_NAME];
    kz_mesh_name(d, s, e, name, sizeof name);
    if (!name[0]) snprintf(name, sizeof name, "(noname)");
    int cat = kz_car_category(d, s, e);
    object_leaves l;
    l.vtx_count = kz_obj_leaves(d, s, e, KZ_OBJ_VERTICES, l.vtx, KZ_OBJ_MAX_LEAVES);
    l.idx_count = kz_obj_leaves(d, s, e, KZ_OBJ_INDICES, l.idx, KZ_OBJ_MAX_LEAVES);
    print_part_line(d, s, e, name, cat, &l);
    // BRAKE alone would also pick brake lights, so a name with LIGHT is left out unless it
    // contains WHEEL too.
    if ((strstr(name, "BRAKE") && !strstr(name, "LIGHT")) || strstr(name, "WHEEL")) print_hub_centre(d, &l);
    // The environment variable KZ_MATDUMP adds the material lines for objects whose name contains
    // its text, with case mattering; unset, there are none.
    const char* want = getenv("KZ_MATDUMP");
    if (want && strstr(name, want)) print_materials(d, s, e, &l);
    (*parts)++;
    // The part total counts each object, but a category outside the table is not tallied, so the
    // categories can add up to less than the total.
    if (cat >= 0 && cat < CAR_INFO_CATEGORIES) per_category[cat]++;
}

// Walks sibling chunks, each an 8-byte header of id and size followed by its payload. At pos 100
// with size 40 the payload is 108 to 148 and the next chunk starts at 148. Model objects are
// reported and not entered; containers are entered up to the depth limit, which bounds the
// recursion on nested data.
static void info_walk(const uint8_t* d, int32_t pos, int32_t end, long* parts, long* per_category, int depth) {
    if (depth >= KZ_CHUNK_MAX_DEPTH) return;
    while ((int64_t)end - pos >= 8) {
        uint32_t id = kz_rd_u32(d + pos);
        uint32_t size = kz_rd_u32(d + pos + 4);
        int64_t pay = (int64_t)pos + 8;
        // A size that runs past the enclosing range ends this level only; the caller continues
        // after its own chunk.
        if (!kz_in_range(pay, size, end)) return;
        int32_t pay_end = (int32_t)(pay + size);
        if (id == KZ_MODEL_OBJECT)
            report_object(d, (int32_t)pay, pay_end, parts, per_category);
        else if (kz_chunk_is_container(id))
            info_walk(d, (int32_t)pay, pay_end, parts, per_category, depth + 1);
        pos = pay_end;
    }
}

// Adds to the totals without clearing them, so the caller must zero them first. Null pointers or a
// reversed range leave them untouched.
void car_info_walk(const uint8_t* data, int32_t pos, int32_t end, long* parts, long per_category[CAR_INFO_CATEGORIES]) {
    if (!data || pos < 0 || end < pos || !parts || !per_category) return;
    info_walk(data, pos, end, parts, per_category, 0);
}

// ---------------------------------------------------------------------------
// The report

static void print_categories(const long* counts) {
    // Runs over the enum values from CAR_BODY to CAR_INTERIOR, so counts outside that span are not
    // printed, nor are zeros.
    for (int c = CAR_BODY; c <= CAR_INTERIOR; c++)
        if (counts[c]) printf(" %s=%ld", car_cat_name(c), counts[c]);
}

// The keys of the pack's whole slots, at most CAR_INFO_MAX_KEYS; -1 when the
// pack has no slot table of at least one slot.
static int slot_keys(const uint8_t* pack, int32_t len, uint32_t* keys, const uint8_t** table, int32_t* table_size) {
    int32_t size = 0;
    const uint8_t* slots = kz_tpk_slots(pack, len, &size);
    if (!slots || size < KZ_TPK_SLOT_SIZE) return -1;
    int n = 0;
    for (int64_t at = 0; at + KZ_TPK_SLOT_SIZE <= size && n < CAR_INFO_MAX_KEYS; at += KZ_TPK_SLOT_SIZE)
        keys[n++] = kz_rd_u32(slots + at + KZ_SLOT_KEY);
    // The table points into pack, so it can be used only until pack is freed.
    if (table) *table = slots;
    if (table_size) *table_size = size;
    return n;
}

// Loads the geometry with the pack's texture keys and prints what came out, for comparison with
// the raw part list. An unreadable pack or one without a slot table means 0 keys, and the load
// still runs.
static void production_load(const uint8_t* geo, int32_t geo_len, const char* tex_path) {
    static uint32_t keys[CAR_INFO_MAX_KEYS];
    int32_t pack_len = 0;
    uint8_t* pack = kz_read_file(tex_path, &pack_len);
    int key_count = pack ? slot_keys(pack, pack_len, keys, nullptr, nullptr) : 0;
    if (key_count < 0) key_count = 0;
    scene sc = {};
    kz_load_car_colored(geo, geo_len, &sc, keys, key_count, nullptr, 0);
    long counts[CAR_INFO_CATEGORIES] = {};
    for (int32_t i = 0; i < sc.count; i++)
        if (sc.items[i].category >= 0 && sc.items[i].category < CAR_INFO_CATEGORIES) counts[sc.items[i].category]++;
    int kits[CAR_INFO_MAX_KITS];
    int kit_count = geo_len > 0 ? kz_car_variant_numbers(geo, geo_len, KZ_VARIANT_KIT, kits, CAR_INFO_MAX_KITS) : 0;
    printf("  production KIT00 load: %d meshes", sc.count);
    print_categories(counts);
    printf("; optional kits:");
    for (int k = 0; k < kit_count; k++) printf(" KIT%02d", kits[k]);
    printf("\n");
    kz_free_scene(&sc);
    free(pack);
}

static void texture_lines(const char* tex_path) {
    static uint32_t keys[CAR_INFO_MAX_KEYS];
    int32_t len = 0;
    uint8_t* pack = kz_read_file(tex_path, &len);
    if (!pack) {
        fprintf(stderr, "--carinfo: cannot read %s\n", tex_path);
        return;
    }
    const uint8_t* table = nullptr;
    int32_t table_size = 0;
    int n = slot_keys(pack, len, keys, &table, &table_size);
    if (n < 0) n = 0;
    printf("=== %s (%ld KB) : %d car textures ===\n", tex_path, (long)len / 1024, n);
    for (int k = 0; k < n; k++) {
        decoded_texture t;
        if (!kz_load_car_tex_from_slots(pack, len, table, table_size, keys[k], &t)) {
            printf("  key=0x%08X  (decode failed)\n", keys[k]);
            continue;
        }
        const char* fmt = "decoded RGB";
        // A compressed format is named only when a blob is present; without one, or with another
        // format number, the text stays "decoded RGB".
        if (t.blob && t.blob_format == 1) fmt = "DXT1";
        if (t.blob && t.blob_format == 3) fmt = "DXT3";
        if (t.blob && t.blob_format == 5) fmt = "DXT5";
        printf("  key=0x%08X  %4dx%-4d  %s%s\n", keys[k], (int)t.width, (int)t.height, fmt, t.alpha ? " (alpha)" : "");
        // Each decoded texture's buffers are released before the next key; free accepts the null
        // ones.
        free(t.rgb);
        free(t.alpha);
        free(t.blob);
    }
    free(pack);
}

int dump_car_info(const char* data_dir, const char* car) {
    char geo_path[4096], tex_path[4096];
    snprintf(geo_path, sizeof geo_path, "%s/CARS/%s/GEOMETRY.BIN", data_dir, car);
    snprintf(tex_path, sizeof tex_path, "%s/CARS/%s/TEXTURES.BIN", data_dir, car);
    int32_t len = 0;
    uint8_t* geo = kz_read_file(geo_path, &len);
    if (!geo) {
        fprintf(stderr, "--carinfo: cannot read %s\n", geo_path);
        return 1;
    }
    printf("=== %s (%ld KB) : vehicle parts ===\n", geo_path, (long)len / 1024);
    long parts = 0, counts[CAR_INFO_CATEGORIES] = {};
    // Both totals were zeroed just above, as the walk only adds to them.
    car_info_walk(geo, 0, len, &parts, counts);
    printf("  %ld part objects.  by category:", parts);
    print_categories(counts);
    printf("\n\n");
    production_load(geo, len, tex_path);
    texture_lines(tex_path);
    free(geo);
    return 0;
}

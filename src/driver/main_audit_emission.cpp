/*
 * Walks the first region's meshes a second time to fill the global census tables, prints those
 * tables, and searches the raw bytes of each census object's submesh leaf for a record layout that
 * fits its index count. em_census_rewalk has to come first, because em_census_print and
 * em_b02_probe read only what it gathered. The rows hold byte offsets, so the probe needs the same
 * bundle that the walk read. The search tests one known 60-byte layout and then tries field
 * positions by brute force.
 */
#include "driver/main_audit_emission.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/kz_bytes.h"
#include "data/kz_texture.h"
#include "driver/main_audit_geom.h"
#include "world/kz_audit_mesh.h"
#include "world/world.h"

// A null neighbourhood gives -1, and the second bound keeps the index within WORLD_MAX_REGIONS
// even if region_count is larger.
int32_t em_first_region(const neighborhood* nb) {
    for (int32_t r = 0; nb && r < nb->region_count && r < WORLD_MAX_REGIONS; r++)
        if (nb->rgn[r].data && nb->rgn[r].size > 0) return r;
    return -1;
}

// ---------------------------------------------------------------------------
// The re-walk

static int32_t keys_of_pack(const uint8_t* data, const tpk_index* idx, uint32_t* keys, int32_t known) {
    // Appends after the known keys and returns the new total. An absent pack, a full buffer or a
    // negative result leaves the total as it was, so calls can be chained without checks.
    if (!data || !idx->entries || known >= EM_REWALK_KEYS) return known;
    int n = kz_tpk_keys(data, idx->entries, idx->count, keys + known, EM_REWALK_KEYS - known);
    return known + (n > 0 ? n : 0);
}

int em_census_rewalk(const neighborhood* nb) {
    int32_t r = em_first_region(nb);
    // Cleared before the region test, so a world without data leaves empty tables and not those of
    // an earlier walk.
    kz_m102_reset();
    if (r < 0) return 0;
    const world_region* g = &nb->rgn[r];
    // Static because 64 KB is a lot for the stack; this also means that two calls must not
    // overlap. When the buffer fills up, the sources added last lose their keys.
    static uint32_t keys[EM_REWALK_KEYS];
    int32_t known = keys_of_pack(g->data, &g->tpk, keys, 0);
    if (nb->loc4dyntex && known < EM_REWALK_KEYS) {
        int n = kz_car_tex_keys(nb->loc4dyntex, nb->loc4dyntex_size, keys + known, EM_REWALK_KEYS - known);
        known += n > 0 ? n : 0;
    }
    known = keys_of_pack(nb->master, &nb->master_tpk, keys, known);
    // The old value is saved so that the switch covers just this walk and a census that was
    // already on stays on.
    int was = kz_m102;
    kz_m102 = 1;
    // The walk needs a scene to fill, but the results wanted here are in the census tables, so the
    // meshes can be freed straight away.
    scene sc = {};
    kz_walk_meshes(g->data, 0, g->size, &sc, keys, (uint32_t)known);
    kz_free_scene(&sc);
    kz_m102 = was;
    return 1;
}

// ---------------------------------------------------------------------------
// The census

static double share(int64_t part, int64_t whole) { return whole > 0 ? 100.0 * (double)part / (double)whole : 0.0; }

static void print_row_table(int c) {
    const kz_census_class* k = &kz_m102_totals.cls[c];
    printf("\n%s -- first %d objects in load order:\n", kz_census_labels[c], k->row_count);
    printf("  %-30s %-8s %5s %5s %6s %9s %9s %-34s %s\n", "asset name", "cat", "slots", "recs", "leaves", "fallback",
           "slot 0", "world XY / Z bounds", "tris");
    for (int32_t i = 0; i < k->row_count && i < KZ_CENSUS_ROWS; i++) {
        const kz_census_row* w = &kz_m102_s[c][i];
        const float box[6] = {w->x_min, w->x_max, w->y_min, w->y_max, w->z_min, w->z_max};
        char text[BC_BOX_TEXT];
        bc_box_text(box, text, sizeof text);
        // A single slot leaves no choice of key, so only objects with several slots can be marked.
        // Slots A and B with fallback B are marked; with fallback A they are not.
        int marked = w->slot_count > 1 && w->fallback_key != w->first_slot_key;
        printf("  %-30s %-8s %5d %5d %6d %9.8x %9.8x %-34s %6d%s\n", w->name, bc_cat(w->category), w->slot_count,
               w->records, w->pairs, w->fallback_key, w->first_slot_key, text, w->triangles,
               marked ? "  <-- multi-slot, last != slot0" : "");
    }
    printf("\n");
}

void em_census_print(const char* track) {
    const kz_census_totals* t = &kz_m102_totals;
    printf("\nMILESTONE: 102  ROAD/TERRAIN emission census  track=%s\n", track);
    printf("%-50s %8s %8s %10s %8s %8s\n", "category", "objects", "obj%", "indices", "tris", "tri%");
    // The totals are summed first because each row's share needs them as its divisor.
    int64_t objects = 0, indices = 0, tris = 0;
    for (const kz_census_class& k : t->cls) {
        objects += k.objects;
        indices += k.indices;
        tris += k.triangles;
    }
    for (int c = 0; c < KZ_CENSUS_CLASSES; c++) {
        const kz_census_class* k = &t->cls[c];
        printf("%-50s %8ld %7.2f%% %10ld %8ld %7.2f%%\n", kz_census_labels[c], (long)k->objects,
               share(k->objects, objects), (long)k->indices, (long)k->triangles, share(k->triangles, tris));
    }
    printf("%-50s %8ld %7.2f%% %10ld %8ld %7.2f%%\n", "TOTAL", (long)objects, 100.0, (long)indices, (long)tris, 100.0);
    // The third figure is not counted but is what remains of the bad-slot class: 10 objects with 3
    // out of range and 2 empty leave 5 unresolved.
    printf("\ncategory 5 split: mat_id out of range %ld, empty slot %ld, slot key unresolved in this region's TPK set "
           "%ld\n",
           (long)t->bad_slot_range, (long)t->bad_slot_empty,
           (long)(t->cls[KZ_SUBMESH_BAD_SLOT].objects - t->bad_slot_range - t->bad_slot_empty));
    int64_t ranges = t->ranges_resolved + t->ranges_fallback;
    printf("emitted submesh ranges: %ld with their own resolved slot key, %ld falling back to the object's `last` key "
           "(%.3f%% of ranges)\n",
           (long)t->ranges_resolved, (long)t->ranges_fallback, share(t->ranges_fallback, ranges));
    printf("\nmulti-slot fallback objects where `last` != slot 0 (the only immediate wrong-material candidates):\n");
    // Class 0 is left out here and in the row tables below. The triangle share is still taken of
    // all classes together, class 0 included, so these percentages need not add up to 100.
    for (int c = 1; c < KZ_CENSUS_CLASSES; c++) {
        const kz_census_class* k = &t->cls[c];
        if (!k->objects) continue;
        printf("  %-48s %4ld of %4ld objects, %6ld tris (%.3f%% of all ROAD/TERRAIN tris)\n", kz_census_labels[c],
               (long)k->risk_objects, (long)k->objects, (long)k->risk_triangles, share(k->risk_triangles, tris));
    }
    for (int c = 1; c < KZ_CENSUS_CLASSES; c++)
        if (t->cls[c].objects) print_row_table(c);
}

// ---------------------------------------------------------------------------
// The layout search

struct b02_leaf {
    // Points into the caller's bundle and is not owned, so a leaf must not outlive it.
    const uint8_t* p;  // the leaf's payload
    int64_t size;
    int64_t filler;       // leading 0x11 bytes
    int64_t pair_filler;  // leading 0x11 pairs, in bytes
    int64_t usable;       // the index leaf's indices
    int32_t slots;
};

// The two counts differ only when the run of 0x11 bytes is odd: five of them give filler 5 and
// pair_filler 4.
static void leaf_fillers(b02_leaf* l) {
    l->filler = 0;
    while (l->filler < l->size && l->p[l->filler] == 0x11) l->filler++;
    l->pair_filler = 0;
    while (l->pair_filler + 1 < l->size && l->p[l->pair_filler] == 0x11 && l->p[l->pair_filler + 1] == 0x11)
        l->pair_filler += 2;
}

// The 60-byte chain from one base.
static void chain_at(const b02_leaf* l, const char* name, int64_t base, int verbose) {
    int64_t body = l->size - base;
    // A base fits only if whole records fill the rest of the leaf. Others are dropped without a
    // line; in verbose mode try_base has already printed the remainder.
    if (body <= 0 || body % EM_B02_RECORD != 0) return;
    int64_t n = body / EM_B02_RECORD, sum = 0;
    int ok = 1;
    for (int64_t i = 0; i < n && ok; i++) {
        // The field offsets count from 12 bytes into the record, so count is at 12, mat_id at 28
        // and start at 52. The last byte read is number 55 of 60, which keeps each read inside its
        // own record.
        const uint8_t* r = l->p + base + EM_B02_FIELDS + i * EM_B02_RECORD;
        if (base + EM_B02_FIELDS + i * EM_B02_RECORD + EM_B02_START + 4 > l->size) {
            ok = 0;
            break;
        }
        uint32_t count = kz_rd_u32(r + EM_B02_COUNT), start = kz_rd_u32(r + EM_B02_START);
        uint32_t mat = kz_rd_u32(r + EM_B02_MAT);
        // Each start must equal the sum of the counts before it: counts 6 and 9 need starts 0 and
        // 6. The count is added even for the record that fails, so the total of an invalid chain
        // includes it.
        if ((int64_t)start != sum || count == 0 || count % 3 != 0 || (int64_t)mat >= (int64_t)l->slots) ok = 0;
        sum += count;
    }
    if (!ok && !verbose) return;
    // Up to two indices may be left over as padding: 100 usable indices hold 33 triangles, and a
    // chain of 99 with pad 1 covers them all.
    int64_t rem = l->usable % 3;
    printf("   %-30s base +%-3ld 60B: %-7s chain %ld / avail %ld (whole tris %ld, pad %ld) %s\n", name, (long)base,
           ok ? "VALID" : "invalid", (long)sum, (long)l->usable, (long)(l->usable - rem), (long)rem,
           ok && sum + rem == l->usable ? " COVERS EVERY WHOLE TRIANGLE" : "");
    if (!ok || !verbose) return;
    for (int64_t i = 0; i < n; i++) {
        const uint8_t* r = l->p + base + EM_B02_FIELDS + i * EM_B02_RECORD;
        printf("       rec %ld  start %u count %u mat_id %u\n", (long)i, kz_rd_u32(r + EM_B02_START),
               kz_rd_u32(r + EM_B02_COUNT), kz_rd_u32(r + EM_B02_MAT));
    }
}

static void try_base(const b02_leaf* l, const char* name, int64_t base, const char* label, int verbose) {
    int64_t body = l->size - base;
    if (verbose)
        printf("   base +%-3ld (%s) body %4ld  body%%60 = %ld  -> %ld records\n", (long)base, label, (long)body,
               (long)(body % EM_B02_RECORD), (long)(body / EM_B02_RECORD));
    chain_at(l, name, base, verbose);
}

struct b02_hit {
    int64_t stride, n, s, c;
};

// Whether every record's count is a positive multiple of 3 below 65536 and
// every start the running total, and the total the usable count.
static int partition_hit(const uint8_t* body, int64_t n, int64_t stride, int64_t s, int64_t c, int64_t usable) {
    // Every count is a multiple of 3, so the total can only match a usable count that is one too.
    // Unlike chain_at, this test allows no padding.
    int64_t total = 0;
    for (int64_t i = 0; i < n; i++) {
        const uint8_t* r = body + i * stride;
        uint32_t count = kz_rd_u32(r + c), start = kz_rd_u32(r + s);
        if (count < 1 || count > 65535 || count % 3 != 0 || (int64_t)start != total) return 0;
        total += count;
    }
    return total == usable;
}

static int field_search(const b02_leaf* l, int verbose, b02_hit* first) {
    // Only the byte-wise filler is skipped here; the pair-wise base is left to chain_at. A leaf
    // made of nothing but filler has size 0 and gives no hits.
    const uint8_t* body = l->p + l->filler;
    int64_t size = l->size - l->filler;
    int64_t limit = size < (int64_t)EM_B02_SEARCH_BYTES ? size : (int64_t)EM_B02_SEARCH_BYTES;
    int hits = 0;
    // Strides grow from 12 bytes, room for three 32-bit fields, up to the leaf's body or the
    // search limit, whichever is smaller.
    for (int64_t stride = 12; stride <= limit; stride += 4) {
        if (size % stride != 0) continue;
        int64_t n = size / stride;
        if (n < 1 || n > EM_B02_SEARCH_RECORDS) continue;
        // The start field must leave four more bytes after it in the record, while the count may
        // be the last field. At stride 12 that means starts at 0 and 4 and counts at 0, 4 and 8.
        for (int64_t s = 0; s + 7 < stride; s += 4)
            for (int64_t c = 0; c + 3 < stride; c += 4) {
                if (c == s || !partition_hit(body, n, stride, s, c, l->usable)) continue;
                // The first hit has the smallest stride that fits; the compact line and the mat_id
                // search use this one.
                if (hits == 0) *first = {stride, n, s, c};
                if (verbose && hits < EM_B02_HITS_PRINTED)
                    printf("   HIT stride %3ld  n %3ld  start@+%-3ld count@+%-3ld  partition 0..%ld exact\n",
                           (long)stride, (long)n, (long)s, (long)c, (long)l->usable);
                // Counts past the print limit, so the total may be higher than the number of HIT
                // lines.
                hits++;
            }
    }
    return hits;
}

static void mat_candidates(const b02_leaf* l, const b02_hit* h) {
    const uint8_t* body = l->p + l->filler;
    printf("   mat_id candidates at stride %ld (all values < %d):", (long)h->stride, l->slots);
    for (int64_t f = 0; f + 3 < h->stride; f += 4) {
        if (f == h->s || f == h->c) continue;
        // A field stays a candidate only if its value is below the slot count in every record. A
        // field that is zero throughout passes too, so being listed is a hint and not proof.
        int all = 1;
        for (int64_t i = 0; i < h->n && all; i++)
            if ((int64_t)kz_rd_u32(body + i * h->stride + f) >= (int64_t)l->slots) all = 0;
        if (all) printf(" +%ld", (long)f);
    }
    printf("\n");
}

void em_b02_object(const uint8_t* bundle, int64_t bundle_size, const kz_census_row* row, int verbose) {
    // Everything below reads through raw pointers, so a row without a leaf, a null bundle or a
    // span that does not fit the bundle ends here with one line.
    if (row->submesh_offset < 0 || !bundle ||
        !kz_in_range(row->submesh_offset, row->submesh_size < 0 ? -1 : row->submesh_size, bundle_size)) {
        printf("%-30s no B02 leaf\n", row->name);
        return;
    }
    b02_leaf l = {bundle + row->submesh_offset, row->submesh_size, 0, 0, row->index_count, row->slot_count};
    leaf_fillers(&l);
    // Up to three bases are tried and the conditions avoid repeats: a filler run of 5 gives bases
    // 5, 0 and 4, a run of 4 gives 4 and 0, and no filler gives just 0. In compact mode only valid
    // chains print, ahead of the object's own line.
    try_base(&l, row->name, l.filler, "byte-filler skip", verbose);
    if (l.filler != 0) try_base(&l, row->name, 0, "no skip", verbose);
    if (l.pair_filler != 0 && l.pair_filler != l.filler) try_base(&l, row->name, l.pair_filler, "pair-filler skip", verbose);
    int64_t rem = l.usable % 3;
    if (verbose)
        printf("== %s  cat %s  slots %d  B02 size %u filler %d body %ld  B03 usable %ld indices (%ld tris, remainder "
               "%ld)\n",
               row->name, bc_cat(row->category), row->slot_count, (unsigned)row->submesh_size, (int)l.filler,
               (long)(l.size - l.filler), (long)l.usable, (long)(l.usable / 3), (long)rem);
    b02_hit first = {};
    // Runs whatever the chains gave, so the two methods can be compared. The value of first has
    // meaning only when hits is not 0.
    int hits = field_search(&l, verbose, &first);
    if (verbose) {
        printf("   total field-layout hits: %d\n", hits);
        if (hits) mat_candidates(&l, &first);
        return;
    }
    printf("%-30s body %5ld  avail %5ld  hits %2d", row->name, (long)(l.size - l.filler), (long)l.usable, hits);
    if (hits)
        printf("  first: stride %ld n %ld start@+%ld count@+%ld", (long)first.stride, (long)first.n, (long)first.s,
               (long)first.c);
    printf("\n");
}

void em_b02_probe(const uint8_t* bundle, int64_t bundle_size, const char* name, const char* track) {
    printf("\nMILESTONE: 104  0x134B02 stride/field probe  track=%s\n", track);
    printf("method: every 4-aligned stride that divides the body exactly is tried; at each stride every 4-aligned\n"
           "        (start, count) pair of u32 fields; a hit needs a complete contiguous partition of the paired\n"
           "        usable index span, every count a positive multiple of 3; nothing is inferred from names or\n"
           "        textures\n");
    // The name decides how much is printed, not which rows are searched: a null or unmatched name
    // still gives one compact result for each row.
    int all = name && std::strcmp(name, "*") == 0;
    for (int32_t i = 0; i < kz_m102_row_count; i++) {
        const kz_census_row* row = &kz_m102_rows[i];
        em_b02_object(bundle, bundle_size, row, all || (name && std::strcmp(row->name, name) == 0));
    }
    printf("\nworking 60-byte sibling for comparison:\n");
}

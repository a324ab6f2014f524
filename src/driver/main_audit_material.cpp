/*
 * Prints two reports on texture data: what a named model object refers to, and each raw record of
 * one texture key that a scan finds in a list of sources. mm_material_dump locates the object with
 * m100_find, whose payload range bounds the later leaf reads, and previews the keys that
 * dump_slots collected. tr_records scans its sources in order and examines the first hit twice,
 * through the decoder in tr_decode and from the raw bytes in tr_expand. tr_world_sources builds
 * such a list from a neighborhood; the list only borrows its buffers, which must outlive it.
 */
#include "driver/main_audit_material.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "data/kz_bytes.h"
#include "data/kz_mesh.h"
#include "data/kz_texture.h"
#include "driver/main_audit_geom.h"
#include "render/render.h"
#include "world/world.h"
#include "world/world_object.h"

// A preview that could not be written says so on standard error, naming the
// file, and the probe goes on.
static int write_preview(const char* mode, const char* path, int32_t w, int32_t h, const uint8_t* rgb) {
    // errno is cleared first because a failure that does not set it would otherwise be blamed on
    // an older error. It is saved right after the call, before fprintf can change it.
    errno = 0;
    int ok = write_png(path, w, h, rgb);
    int err = errno;
    if (!ok) fprintf(stderr, "%s: cannot write %s%s%s\n", mode, path, err ? ": " : "", err ? strerror(err) : "");
    return ok;
}

// The name field at p made printable, up to its first NUL.
static void printable_name(const uint8_t* p, char out[TR_NAME_LEN + 1]) {
    int i = 0;
    // A name may fill the whole field without a NUL, which is why out has one byte more. Bytes
    // outside 32 to 126 become dots, so a tab prints as '.'.
    for (; i < TR_NAME_LEN && p[i]; i++) out[i] = p[i] >= 32 && p[i] <= 126 ? (char)p[i] : '.';
    out[i] = 0;
}

// Both record scans use this as a filter on a record's first byte, so a record whose name does not
// start with A to Z is not found by them.
static int is_upper(uint8_t c) { return c >= 'A' && c <= 'Z'; }

// ---------------------------------------------------------------------------
// The object search

struct find_walk {
    const char* name;
    int search;  // a "*" name
    // Counts the objects met up to and including an exact match, so after a hit it is not the
    // region's total.
    int32_t objects;
    // Position and size of the match's payload, without its 8-byte header; they mean something
    // only once found is set.
    int64_t pos;
    uint32_t size;
    int found;
};

// Walks the chunks in [pos, end), each an id and a size of 4 bytes followed by the payload. Every
// level tests found in its loop, so one match ends the whole recursion.
static void find_in(find_walk* f, const uint8_t* d, int64_t pos, int64_t end, int depth) {
    while (!f->found && end - pos >= 8) {
        uint32_t id = kz_rd_u32(d + pos), size = kz_rd_u32(d + pos + 4);
        // A chunk that claims more than its parent holds ends this level only; the level above
        // goes on behind the parent.
        if (!kz_in_range(pos + 8, size, end)) return;
        int64_t pay = pos + 8, pay_end = pay + size;
        if (id == KZ_MODEL_OBJECT) {
            f->objects++;
            char nm[MM_NAME_LEN];
            kz_mesh_name(d, (int32_t)pay, (int32_t)pay_end, nm, (int32_t)sizeof nm);
            if (f->search) {
                // name + 1 skips the star, so "*TREE" lists the objects with TREE anywhere in
                // their names. A search never sets found and so visits the whole range.
                if (std::strstr(nm, f->name + 1)) printf("  [obj] %s\n", nm);
            } else if (std::strcmp(nm, f->name) == 0) {
                f->pos = pay;
                f->size = size;
                f->found = 1;
            }
        } else if (kz_chunk_is_container(id) && depth + 1 < MM_WALK_DEPTH) {
            // The depth limit bounds the recursion on deeply nested data: containers at the last
            // level are stepped over unopened.
            find_in(f, d, pay, pay_end, depth + 1);
        }
        // The position grows by at least the 8 header bytes, so empty chunks cannot stall the
        // loop. A chunk at 100 with size 20 has its payload at 108 and its successor at 128.
        pos = pay_end;
    }
}

// Returns 1 for an exact name match and writes payload_pos and payload_size only then; objects, if
// not null, is written either way. A "*" search prints its matches and returns 0.
int m100_find(const uint8_t* data, int64_t pos, int64_t end, const char* name, int64_t* payload_pos,
              uint32_t* payload_size, int32_t* objects) {
    find_walk f = {name ? name : "", name && name[0] == '*', 0, 0, 0, 0};
    // Offsets are 32-bit through the mesh readers.
    if (data && pos >= 0 && end >= pos && end <= INT32_MAX) find_in(&f, data, pos, end, 0);
    if (objects) *objects = f.objects;
    if (!f.found) return 0;
    *payload_pos = f.pos;
    *payload_size = f.size;
    return 1;
}

// ---------------------------------------------------------------------------
// The material dump

static int32_t filler_of(const uint8_t* b, leaf_pair l) {
    // Counts the 0x11 bytes in front of a leaf's data, so the bytes 11 11 11 11 05 give 4. Data
    // that itself begins with 0x11 would be counted as well.
    int32_t n = 0;
    while (n < l.length && b[l.offset + n] == 0x11) n++;
    return n;
}

// The record's name of key in the region's packs, when one is there.
static int record_name(const uint8_t* b, int32_t size, const tpk_index* tpk, uint32_t key, char out[TR_NAME_LEN + 1]) {
    for (int32_t e = 0; tpk && e < tpk->count; e++) {
        int64_t q = tpk->entries[e].info_offset, end = q + tpk->entries[e].info_size;
        if (!kz_in_range(q, tpk->entries[e].info_size, size)) continue;
        // The scan moves one byte at a time and so assumes no alignment. The bound leaves room for
        // the key, and the name lies in front of it, so both reads stay inside the entry.
        for (; q + TR_KEY + 4 <= end; q++)
            if (is_upper(b[q]) && kz_rd_u32(b + q + TR_KEY) == key) {
                printable_name(b + q, out);
                return 1;
            }
    }
    return 0;
}

static int decode_region(const uint8_t* b, int32_t size, tpk_index* tpk, uint32_t key, decoded_texture* t) {
    // Clearing t before the early return lets callers test its pixels and free it whatever the
    // result.
    std::memset(t, 0, sizeof *t);
    if (!key || !tpk || !tpk->entries) return 0;
    return kz_tpk_decode_index(b, size, tpk, key, t);
}

// What a slot key resolves to; looked up once per key of the object.
struct slot_info {
    // The size and the name are filled in only when this is 1.
    int decoded;
    int32_t w, h;
    char name[TR_NAME_LEN + 1];
};

static const slot_info* slot_lookup(const uint8_t* b, int32_t size, tpk_index* tpk, uint32_t key,
                                    std::unordered_map<uint32_t, slot_info>* seen) {
    auto it = seen->find(key);
    // Failed lookups are stored too, so an unresolved key shared by many slots is tried only once.
    if (it != seen->end()) return &it->second;
    slot_info in = {};
    decoded_texture t;
    std::memset(&t, 0, sizeof t);
    if (key && tpk && tpk->entries && kz_tpk_decode_index(b, size, tpk, key, &t)) {
        in.decoded = 1;
        in.w = (int32_t)t.width;
        in.h = (int32_t)t.height;
        // The texture decoded but no record with its key was found by name; dump_slots still
        // prints its size, unlike for a key that did not decode.
        if (!record_name(b, size, tpk, key, in.name)) std::snprintf(in.name, sizeof in.name, "(unresolved)");
    }
    // Only the size is kept, so the pixels go at once. This also runs after a failed decode, which
    // is why t was cleared.
    kz_tex_free(&t);
    // An unordered_map does not move its elements when it grows, so the returned pointer outlives
    // later insertions, though not the map.
    return &seen->emplace(key, in).first->second;
}

// The texture slot leaves; the non-zero keys become the candidates.
static void dump_slots(const uint8_t* b, int32_t size, tpk_index* tpk, int64_t obj, int32_t start, int32_t end,
                       uint32_t* cand, int* ncand) {
    leaf_pair l[MM_MAX_TEXSLOT_LEAVES];
    int32_t n = kz_obj_leaves(b, start, end, KZ_OBJ_TEXSLOTS, l, MM_MAX_TEXSLOT_LEAVES);
    std::unordered_map<uint32_t, slot_info> seen;
    printf("\n0x134012 leaves: %d\n", n);
    for (int32_t i = 0; i < n; i++) {
        printf("  leaf %d @%ld size %u  (stride-8 entries: %ld)\n", i, (long)l[i].offset, (unsigned)l[i].length,
               (long)(l[i].length / MM_SLOT_ENTRY));
        // The division drops a partial entry at the end: 20 bytes give two 8-byte entries.
        for (int64_t s = 0; s < l[i].length / MM_SLOT_ENTRY; s++) {
            const uint8_t* p = b + l[i].offset + s * MM_SLOT_ENTRY;
            uint32_t key = kz_rd_u32(p), pad = kz_rd_u32(p + 4);
            // The printed offset counts from the object's payload and not from the start of the
            // file.
            printf("    slot %-2ld payload@+%-6ld key %08x pad %08x  ", (long)s, (long)(l[i].offset + s * 8 - obj), key,
                   pad);
            const slot_info* in = slot_lookup(b, size, tpk, key, &seen);
            if (in->decoded) {
                char dims[32];
                std::snprintf(dims, sizeof dims, "%d x %d", (int)in->w, (int)in->h);
                printf("%-24s %s\n", in->name, dims);
            } else {
                printf("%-24s %s\n", "-", "UNRESOLVED");
            }
            // Keys are collected whether or not they resolved, and a key used by two slots is
            // collected twice. Once cand is full, further slots are still printed but get no
            // preview.
            if (key && *ncand < MM_MAX_CANDIDATES) cand[(*ncand)++] = key;
        }
    }
}

static void dump_geometry(const uint8_t* b, int32_t start, int32_t end) {
    leaf_pair v[MM_MAX_GEOMETRY_LEAVES], ix[MM_MAX_GEOMETRY_LEAVES], sm[MM_MAX_GEOMETRY_LEAVES];
    int32_t nv = kz_obj_leaves(b, start, end, KZ_OBJ_VERTICES, v, MM_MAX_GEOMETRY_LEAVES);
    int32_t ni = kz_obj_leaves(b, start, end, KZ_OBJ_INDICES, ix, MM_MAX_GEOMETRY_LEAVES);
    int32_t ns = kz_obj_leaves(b, start, end, KZ_OBJ_SUBMESHES, sm, MM_MAX_GEOMETRY_LEAVES);
    printf("\n0x134B01 vertex leaves: %d, 0x134B03 index leaves: %d, 0x134B02 submesh leaves: %d\n", nv, ni, ns);
    for (int32_t i = 0; i < nv; i++) {
        // The filler is taken off before dividing by the vertex stride: a 248-byte leaf with 8
        // filler bytes holds 240 / 24 = 10 vertices.
        int32_t f = filler_of(b, v[i]);
        printf("  0x134B01[%d] @%ld size %u  filler %d  -> %d verts @24B\n", i, (long)v[i].offset,
               (unsigned)v[i].length, f, (v[i].length - f) / KZ_WORLD_VERTEX_STRIDE);
    }
    for (int32_t i = 0; i < ni; i++) {
        int32_t f = filler_of(b, ix[i]);
        printf("  0x134B03[%d] @%ld size %u  filler %d  -> %d u16 indices\n", i, (long)ix[i].offset,
               (unsigned)ix[i].length, f, (ix[i].length - f) / 2);
    }
    for (int32_t i = 0; i < ns; i++) {
        int32_t f = filler_of(b, sm[i]);
        // A remainder of 0 means the body is made of whole submesh records.
        printf("  0x134B02[%d] @%ld size %u  filler %d  body %ld  body%%60 = %ld\n", i, (long)sm[i].offset,
               (unsigned)sm[i].length, f, (long)(sm[i].length - f), (long)((sm[i].length - f) % KZ_SUBMESH_RECORD));
    }
    kz_submesh subs[MM_MAX_SUBMESHES];
    // The mesh reader decodes the same range, so its record count can be held against the raw leaf
    // sizes printed above.
    int n = kz_mesh_submeshes(b, start, end, subs, MM_MAX_SUBMESHES);
    printf("kz_mesh_submeshes decoded: %d record(s)%s\n", n,
           n ? "" : "  (returns 0: needs exactly 1 leaf and body%60==0)");
    for (int i = 0; i < n; i++)
        printf("  sub %d  start %u count %u mat_id %u\n", i, subs[i].first_index, subs[i].index_count,
               subs[i].tex_slot);
}

static void previews(const uint8_t* b, int32_t size, tpk_index* tpk, const char* prefix, const char* name,
                     const uint32_t* cand, int ncand) {
    printf("\ncandidate previews (1x nearest, no rescale):\n");
    // i is the position among the non-zero keys, and the file name carries it as the slot. With
    // the keys A, 0, B, the preview of B is slot1 although B stands in slot 2 of its leaf.
    for (int i = 0; i < ncand; i++) {
        decoded_texture t;
        // A decode can succeed without colour pixels, so rgb is tested as well; t is freed on this
        // path too.
        if (!decode_region(b, size, tpk, cand[i], &t) || !t.rgb) {
            kz_tex_free(&t);
            printf("  %08x  no decode\n", cand[i]);
            continue;
        }
        char path[1024];
        int w = std::snprintf(path, sizeof path, "%s_%s_slot%d_%08x_%dx%d.png", prefix, name, i, cand[i],
                              (int)t.width, (int)t.height);
        // snprintf returns the length it needed, so a value at or above the buffer size means the
        // path was cut, and nothing is written under a shortened name.
        if (w < 0 || w >= (int)sizeof path)
            fprintf(stderr, "mesh-material: preview name too long for slot %d\n", i);
        else if (write_preview("mesh-material", path, (int32_t)t.width, (int32_t)t.height, t.rgb))
            printf("  %08x %dx%d -> %s\n", cand[i], (int)t.width, (int)t.height, path);
        kz_tex_free(&t);
    }
    printf("\n");
}

void mm_material_dump(const uint8_t* b, int32_t size, tpk_index* tpk, const char* region, const char* prefix,
                      const char* name) {
    printf("MILESTONE: 100  object material dump  %s in %s\n\n", name, region);
    int64_t pos = 0;
    uint32_t psize = 0;
    int32_t objects = 0;
    // A "*" search ends here as well, after the walk has listed its matches, because it never
    // yields a payload.
    if (!m100_find(b, 0, size, name, &pos, &psize, &objects)) {
        printf("object \"%s\" not found in %s (%d objects scanned)\n\n", name, region, objects);
        return;
    }
    // The narrowing loses nothing, since m100_find finds no object when the range ends above
    // INT32_MAX.
    int32_t start = (int32_t)pos, end = (int32_t)(pos + psize);
    char nm[MM_NAME_LEN];
    kz_mesh_name(b, start, end, nm, (int32_t)sizeof nm);
    mesh_category cat = kz_mesh_category(b, start, end);
    printf("object chunk 0x80134010 payload@%ld size %u  name \"%s\"  cat %s\n", (long)pos, psize, nm, bc_cat(cat));
    // The static array keeps keys from an earlier call, but ncand starts at 0 and bounds each
    // read, so they are not seen. The function is not reentrant because of it.
    static uint32_t cand[MM_MAX_CANDIDATES];
    int ncand = 0;
    dump_slots(b, size, tpk, pos, start, end, cand, &ncand);
    static uint32_t keys[MM_KEYS];
    int nk = tpk && tpk->entries ? kz_tpk_keys(b, tpk->entries, tpk->count, keys, MM_KEYS) : 0;
    // A negative count becomes 0 before the cast to uint32_t below, which would otherwise turn it
    // into a huge one.
    if (nk < 0) nk = 0;
    printf("\nkz_mesh_texkey_cat selects: %08x\n", kz_mesh_texkey_cat(b, start, end, cat, keys, (uint32_t)nk));
    printf("  rule: cat is %s -> returns `last`, the LAST non-zero u32\n"
           "        scanned at stride 4 over every 0x134012 leaf\n"
           "        (resolvability is NOT consulted for ROAD/TERRAIN)\n",
           bc_cat(cat));
    dump_geometry(b, start, end);
    previews(b, size, tpk, prefix, name, cand, ncand);
}

// ---------------------------------------------------------------------------
// Raw texture records

struct tr_first {
    int found;
    // Points into the caller's sources array, so it is usable only while that array lives.
    const tr_source* src;
    int32_t block;
    // The record's two offsets count from this base, not from the start of the file.
    int64_t dbase;
    uint32_t offset, palette_offset, size, palette_size;
    int32_t w, h;
};

// The palette decides first, whatever the size. For 64 x 64 without a palette, wh is 4096 and the
// limit 3686, so 4096 bytes count as DXT3 and 2048 as DXT1.
static const char* tr_class(uint32_t size, uint32_t palette_size, int64_t wh) {
    if (palette_size >= TR_PALETTE_BYTES) return "P8 (PaletteSize >= 1024)";
    if ((int64_t)size > wh * 9 / 10) return "DXT3 (Size > W*H*0.9)";
    return "DXT1";
}

static void tr_print(const tr_source* s, int32_t block, const tpk_index_entry* e, const uint8_t* r, int n) {
    uint32_t off = kz_rd_u32(r + TR_OFFSET), poff = kz_rd_u32(r + TR_PALETTE_OFFSET);
    uint32_t size = kz_rd_u32(r + TR_SIZE), psize = kz_rd_u32(r + TR_PALETTE_SIZE);
    int32_t w = kz_rd_u16(r + TR_WIDTH), h = kz_rd_u16(r + TR_HEIGHT);
    // The base is widened to 64 bits before the offsets are added, so large raw values cannot wrap
    // round and appear to fit. The end assumes one byte per texel and ignores Size, so it
    // describes an index plane even for the DXT classes.
    int64_t wh = (int64_t)w * h, pix_end = (int64_t)e->data_start + off + wh;
    int64_t pal_end = (int64_t)e->data_start + poff + TR_PALETTE_BYTES;
    char nm[TR_NAME_LEN + 1];
    printable_name(r, nm);
    printf("record %d\n", n);
    printf("  source file/block     %s, block %d (hdr@%ld size %ld, dbase %ld)\n", s->label, block,
           (long)e->info_offset, (long)e->info_size, (long)e->data_start);
    printf("  24-byte name          \"%s\"\n", nm);
    printf("  key                   %08x\n", kz_rd_u32(r + TR_KEY));
    printf("  Offset / PaletteOffset %u / %u\n", off, poff);
    printf("  Size / PaletteSize     %u / %u\n", size, psize);
    printf("  W / H raw u16          %d x %d\n", w, h);
    printf("  classification         %s\n", tr_class(size, psize, wh));
    printf("  W*H                    %ld  (Size %u -> %s)\n", (long)wh, size,
           (int64_t)size == wh  ? "EXACTLY W*H (1 byte/texel index plane)"
           : (int64_t)size < wh ? "smaller than W*H"
                                : "larger than W*H");
    printf("  pixel range valid      %s (dbase+Offset+W*H = %ld vs len %ld)\n", pix_end <= s->size ? "yes" : "NO",
           (long)pix_end, (long)s->size);
    // A palette smaller than TR_PALETTE_BYTES is not range-checked and prints n/a.
    printf("  palette range valid    %s (dbase+PaletteOffset+1024 = %ld)\n",
           psize < TR_PALETTE_BYTES ? "n/a" : pal_end <= s->size ? "yes" : "NO", (long)pal_end);
}

// Every record of key in one source; the first of all goes to first.
static int tr_scan(const tr_source* s, uint32_t key, int n, tr_first* first) {
    for (int32_t e = 0; s->tpk && e < s->tpk->count; e++) {
        const tpk_index_entry* en = &s->tpk->entries[e];
        // An index entry that reaches beyond the file is skipped whole, and the scan goes on with
        // the next.
        if (!kz_in_range(en->info_offset, en->info_size, s->size)) continue;
        int64_t q = en->info_offset, end = q + en->info_size;
        while (q + TR_SCAN_BYTES <= end) {
            const uint8_t* r = s->data + q;
            if (!is_upper(r[TR_NAME]) || kz_rd_u32(r + TR_KEY) != key) {
                q++;
                continue;
            }
            tr_print(s, e, en, r, n);
            // The same first is passed for each source, so it keeps the earliest hit in source
            // order, then entry order, then position.
            if (!first->found)
                *first = {1,
                          s,
                          e,
                          en->data_start,
                          kz_rd_u32(r + TR_OFFSET),
                          kz_rd_u32(r + TR_PALETTE_OFFSET),
                          kz_rd_u32(r + TR_SIZE),
                          kz_rd_u32(r + TR_PALETTE_SIZE),
                          kz_rd_u16(r + TR_WIDTH),
                          kz_rd_u16(r + TR_HEIGHT)};
            n++;
            // After a hit the scan jumps by TR_STEP; after a miss it moves a single byte, since a
            // record may start anywhere.
            q += TR_STEP;
        }
    }
    return n;
}

static void tr_decode(const tr_first* f, uint32_t key) {
    const tr_source* s = f->src;
    decoded_texture t;
    std::memset(&t, 0, sizeof t);
    // A slotted source is searched by its own loader over the whole file, the others through their
    // pack index. s->tpk cannot be null here, as tr_scan finds nothing without it.
    int ok = s->slotted ? kz_load_car_tex_by_key(s->data, s->size, key, &t)
                        : kz_tpk_decode(s->data, s->size, s->tpk->entries, s->tpk->count, key, &t);
    const char* same = ok && (int32_t)t.width == f->w && (int32_t)t.height == f->h ? "YES" : "NO";
    printf("kz_tpk_decode returns:            %s  %d x %d   -> raw==decoded: %s\n", ok ? "ok" : "FAILED",
           (int)t.width, (int)t.height, same);
    // The limits start outside the byte range, so [256..-1] in the output means that no alpha was
    // looked at.
    int lo = 256, hi = -1;
    if (ok && t.alpha)
        for (size_t i = 0, n = (size_t)t.width * t.height; i < n; i++) {
            if (t.alpha[i] < lo) lo = t.alpha[i];
            if (t.alpha[i] > hi) hi = t.alpha[i];
        }
    printf("authored draw bytes (order,usage,blend,wz) = (%u,%u,%u,%u) -> kz_tex_mode=%d   alpha %s [%d..%d]\n",
           t.draw_order, t.draw_usage, t.draw_blend, t.draw_wz, kz_tex_mode(t.draw_usage, t.draw_blend),
           ok && t.alpha ? "present" : "NULL(opaque)", lo, hi);
    kz_tex_free(&t);
}

// The first record's index plane through its palette, when both lie inside.
static void tr_expand(const tr_first* f, const char* prefix, uint32_t key) {
    const tr_source* s = f->src;
    int64_t wh = (int64_t)f->w * f->h;
    int64_t pix = f->dbase + f->offset, pal = f->dbase + f->palette_offset;
    // Returns without a message, as tr_print has already shown the same ranges. Records without a
    // full palette stop here, so only palettised textures are expanded.
    if (f->palette_size < TR_PALETTE_BYTES || wh < 1 || !kz_in_range(pix, wh, s->size) ||
        !kz_in_range(pal, TR_PALETTE_BYTES, s->size))
        return;
    uint8_t* rgb = (uint8_t*)malloc((size_t)wh * 3);
    if (!rgb) {
        fprintf(stderr, "tpk-record: out of memory for a %dx%d plane\n", f->w, f->h);
        return;
    }
    uint8_t used[256] = {};
    for (int64_t i = 0; i < wh; i++) {
        uint8_t ix = s->data[pix + i];
        // A palette entry has 4 bytes, so index 5 reads from byte 20. The first three are copied
        // in stored order and the fourth is left out.
        const uint8_t* c = s->data + pal + 4 * ix;
        used[ix] = 1;
        rgb[3 * i] = c[0];
        rgb[3 * i + 1] = c[1];
        rgb[3 * i + 2] = c[2];
    }
    int distinct = 0;
    // Each flag is 0 or 1, so their sum is the number of different indices in the plane.
    for (uint8_t u : used) distinct += u;
    char path[1024];
    int w = std::snprintf(path, sizeof path, "%s_%08x_%dx%d.png", prefix, key, f->w, f->h);
    if (w < 0 || w >= (int)sizeof path)
        fprintf(stderr, "tpk-record: preview name too long\n");
    else if (write_preview("tpk-record", path, f->w, f->h, rgb))
        printf("wrote 1x nearest PNG (no rescale, no filter): %s\n", path);
    free(rgb);
    // Printed even when the PNG could not be written, because the counts come from the plane
    // itself.
    printf("index plane: %ld bytes read, %d distinct palette entries used\n", (long)wh, distinct);
}

void tr_records(const tr_source* sources, int32_t count, const char* prefix, uint32_t key) {
    printf("MILESTONE: 99  raw TPK records for key %08x\n", key);
    printf("  record layout: name +0x00 (24 bytes), key +0x18, Offset +0x24, PaletteOffset +0x28, Size +0x2c, "
           "PaletteSize +0x30, W +0x38 (u16), H +0x3a (u16)\n");
    tr_first first = {};
    int n = 0;
    for (int32_t i = 0; i < count; i++) {
        // A source without data prints its own notice and leaves the record numbering as it was.
        if (!sources[i].data) {
            printf("%s\n", sources[i].missing);
            continue;
        }
        n = tr_scan(&sources[i], key, n, &first);
    }
    printf("\ntotal raw records with this key: %d\n", n);
    if (first.found) {
        printf("world_bind_textures resolves FIRST: %s, block %d  ->  raw W/H %d x %d\n", first.src->label,
               first.block, first.w, first.h);
        tr_decode(&first, key);
        tr_expand(&first, prefix, key);
    }
    printf("\n");
}

// Fills out with four sources and returns 4, or returns 0 with nothing written when no region has
// data. The entries point to label_room, loc4_index and the neighborhood, so all three must stay
// alive and in place while the list is used.
int32_t tr_world_sources(const neighborhood* nb, tpk_index* loc4_index, tr_source out[4], char* label_room,
                         int32_t label_size) {
    int32_t r = -1;
    // The test on r ends the loop at the first region that has data; later regions are not listed.
    for (int32_t i = 0; nb && i < nb->region_count && i < WORLD_MAX_REGIONS && r < 0; i++)
        if (nb->rgn[i].data && nb->rgn[i].size > 0) r = i;
    if (r < 0) return 0;
    const world_region* g = &nb->rgn[r];
    // The prefix is removed and then put back by the format, so STREAMX1 and X1 both give the
    // label STREAMX1.BUN.
    const char* stem = std::strncmp(g->name, "STREAM", 6) == 0 ? g->name + 6 : g->name;
    std::snprintf(label_room, (size_t)label_size, "STREAM%s.BUN local TPK", stem);
    // Cleared first so that an absent file leaves an index with no entries and not stale ones.
    std::memset(loc4_index, 0, sizeof *loc4_index);
    if (nb->loc4dyntex) kz_tpk_open(loc4_index, nb->loc4dyntex, nb->loc4dyntex_size);
    // The order matters: tr_records reports the first source with a hit as the one that resolves
    // the key. The last field marks the slotted layout, which only the LOC4DYNTEX source has.
    out[0] = {label_room, "", g->data, g->size, &g->tpk, 0};
    out[1] = {"LOC4DYNTEX.BIN", "[LOC4 fallback: not present]", nb->loc4dyntex, nb->loc4dyntex_size, loc4_index, 1};
    out[2] = {"master TPK", "[master fallback: not present]", nb->master, nb->master_size, &nb->master_tpk, 0};
    out[3] = {"GLOBAL/InGameCommon.bun", "[common fallback: not present]", nb->common, nb->common_size,
              &nb->common_tpk, 0};
    return 4;
}

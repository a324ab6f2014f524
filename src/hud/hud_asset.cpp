// The HUD's strict package and font reader. It takes only the plain package
// chunk and the few tags the HUD uses, checks every size in 64 bits and
// prints nothing: the caller turns failures into its diagnostics.
#include "hud/hud_asset.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "data/kz_bytes.h"
#include "ui/fqui_util.h"

namespace {
// The one package body the search found.
struct found_body {
    // Set once a match is stored, so a second match anywhere in the tree can be detected and
    // refused.
    int found;
    // Offsets into the whole file data: start is just past the root's magic and size words, end is
    // exclusive.
    uint64_t start, end;
};
}  // namespace

// ---------------------------------------------------------------------------
// Package search

int ha_header_name(const uint8_t* payload, uint64_t size, const char* name) {
    // Returns -1 for a malformed header, 1 for a matching name and 0 for another name. A null name
    // asks just for the well-formedness check, so it gives 0 at best.
    if (!payload || size < HA_PKHD_MIN) return -1;
    const uint64_t nl = kz_rd_u32(payload + HA_PKHD_NAME_LEN), fl = kz_rd_u32(payload + HA_PKHD_NEXT_LEN);
    // Both lengths are 32-bit values widened to 64 bits, so this sum can't wrap. An empty name
    // field is malformed too.
    if (nl == 0 || HA_PKHD_NAME + nl + fl > size) return -1;
    const uint8_t* field = payload + HA_PKHD_NAME;
    // The terminator must lie inside the declared name field. Bytes after the first zero are not
    // compared.
    const uint8_t* nul = (const uint8_t*)memchr(field, 0, (size_t)nl);
    if (!nul) return -1;
    if (!name) return 0;
    const size_t len = (size_t)(nul - field);
    // Lengths are compared first, which keeps memcmp inside the field and stops a mere prefix from
    // matching.
    return strlen(name) == len && memcmp(field, name, len) == 0 ? 1 : 0;
}

// Counts the PkHd chunks of one root that carry the name; -1 when the root
// is malformed.
static int root_matches(const uint8_t* d, uint64_t start, uint64_t end, const char* name) {
    int matches = 0;
    for (uint64_t pos = start; pos < end;) {
        // Comparing what remains, rather than pos plus a length, leaves nothing to overflow. The
        // same pair of tests guards each chunk walk below.
        if (end - pos < HA_CHUNK_HEADER) return -1;
        const uint32_t id = kz_rd_u32(d + pos);
        const uint64_t n = kz_rd_u32(d + pos + 4);
        if (n > end - pos - HA_CHUNK_HEADER) return -1;
        if (id == HA_CHUNK_PKHD) {
            int m = ha_header_name(d + pos + HA_CHUNK_HEADER, n, name);
            // A malformed header fails the root even when a good match was already counted.
            if (m < 0) return -1;
            matches += m;
        }
        pos += HA_CHUNK_HEADER + n;
    }
    return matches;
}

// Walks the chunk tree for the package; 0 fails the whole search.
static int archives(const uint8_t* d, uint64_t start, uint64_t end, int depth, const char* name, found_body* f) {
    // The top level is depth 0, so levels 0 to 63 are walked. A container found at level 63 fails
    // the search, even if it is empty.
    if (depth >= HA_MAX_DEPTH) return 0;
    for (uint64_t pos = start; pos < end;) {
        if (end - pos < HA_CHUNK_HEADER) return 0;
        const uint32_t id = kz_rd_u32(d + pos);
        const uint64_t n = kz_rd_u32(d + pos + 4);
        if (n > end - pos - HA_CHUNK_HEADER) return 0;
        const uint64_t ps = pos + HA_CHUNK_HEADER, pe = ps + n;
        // Tested before the container bit, so a package chunk is read as a root and not walked as
        // a plain container.
        if (id == HA_CHUNK_PACKAGE) {
            if (n < 8 || kz_rd_u32(d + ps) != HA_ROOT_MAGIC) return 0;
            const uint64_t rsize = kz_rd_u32(d + ps + 4);
            // The root may be smaller than its chunk. Bytes after it are ignored, as the body ends
            // at re.
            if (rsize > n - 8) return 0;
            const uint64_t rs = ps + 8, re = rs + rsize;
            const int m = root_matches(d, rs, re, name);
            // Two headers with the wanted name in one root are as fatal as a malformed root.
            if (m < 0 || m > 1) return 0;
            if (m == 1) {
                // The walk goes on after a hit to prove the name unique; a second package of that
                // name fails the search instead of the first one winning.
                if (f->found) return 0;
                *f = {1, rs, re};
            }
        } else if (id & HA_CONTAINER_BIT) {
            if (!archives(d, ps, pe, depth + 1, name, f)) return 0;
        }
        pos = pe;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Objects

static void object_clear(hud_package_object* o) {
    *o = {};
    // Zero would be a real index, that of the first object, so "no parent" has to be set by hand.
    o->parent_index = -1;
    // Objects start out valid and the hierarchy pass just clears the flag; it doesn't set it
    // again.
    o->valid = 1;
}

// Writes values as it goes, so a failure can leave out partly filled. That is tolerable because
// the callers then reject the whole object.
static bool all_finite(const uint8_t* p, int count, float* out) {
    for (int i = 0; i < count; i++) {
        out[i] = kz_rd_f32(p + 4 * i);
        if (!std::isfinite(out[i])) return false;
    }
    return true;
}

static bool tag_text(const uint8_t* p, uint64_t len, hud_package_object* o) {
    // The text is made of two-byte units, so an odd length can't be well formed.
    if (len == 0 || len % 2) return false;
    uint64_t units = len / 2, n = 0;
    while (n < units && kz_rd_u16(p + 2 * n) != 0) n++;
    if (n == units) return false;  // no terminating zero unit inside the tag
    char* t = (char*)malloc((size_t)n + 1);
    if (!t) return false;
    for (uint64_t i = 0; i < n; i++) {
        uint16_t u = kz_rd_u16(p + 2 * i);
        // One char is written per unit, so a character stored as a surrogate pair becomes two
        // question marks.
        t[i] = u > 127 ? '?' : (char)u;
    }
    t[n] = 0;
    // A repeated text tag replaces the earlier one. The old string goes only after the new one is
    // complete; on an earlier failure it stays with the object and ha_object frees it.
    free(o->text);
    o->text = t;
    return true;
}

static bool tag_placement(const uint8_t* p, uint64_t len, hud_package_object* o) {
    if (len < HA_SA_MIN) return false;
    uint32_t c[4];
    for (int i = 0; i < 4; i++) {
        c[i] = kz_rd_u32(p + HA_SA_COLOUR + 4 * i);
        // Each channel takes four bytes in the tag but must fit one. Without this test 256 would
        // silently become 0 in the casts below.
        if (c[i] > 255) return false;
    }
    o->blue = (uint8_t)c[0];
    o->green = (uint8_t)c[1];
    o->red = (uint8_t)c[2];
    o->alpha = (uint8_t)c[3];
    if (!all_finite(p + HA_SA_PIVOT, 3, o->pivot) || !all_finite(p + HA_SA_POSITION, 3, o->position) ||
        !all_finite(p + HA_SA_ROTATION, 4, o->rotation) || !all_finite(p + HA_SA_SIZE, 3, o->size))
        return false;
    if (len >= HA_SA_IMAGE_MIN) {
        if (!all_finite(p + HA_SA_TEXRECT, 4, o->texrect)) return false;
    } else {
        // An earlier, longer placement tag may have filled the rectangle, so a short one has to
        // clear it.
        memset(o->texrect, 0, sizeof o->texrect);
    }
    o->has_placement = 1;
    return true;
}

namespace {
// What read_object must remember across tags to judge the object once they have all been applied.
struct tag_state {
    int has_op;
    // Length of the last placement tag met; zero if there was none.
    uint64_t sa_len;
};
}  // namespace

// Applies one tag; false rejects the object. A tag shorter than its
// minimum rejects it too: the reader takes only well-formed fields.
static bool apply_tag(uint16_t tag, const uint8_t* p, uint64_t len, hud_package_object* o, tag_state* st) {
    switch (tag) {
    case HA_TAG_OT:
        if (len < 4) return false;
        o->type = kz_rd_u32(p);
        return true;
    case HA_TAG_OH:
        if (len < 4) return false;
        // This tag and the "OP" tag below both set name_hash, so whichever comes later in the
        // chunk decides it.
        o->name_hash = kz_rd_u32(p);
        return true;
    case HA_TAG_OP:
        if (len < HA_OP_MIN) return false;
        o->guid = kz_rd_u32(p + HA_OP_GUID);
        o->name_hash = kz_rd_u32(p + HA_OP_HASH);
        o->resource_index = (uint16_t)kz_rd_u32(p + HA_OP_RESOURCE);
        st->has_op = 1;
        return true;
    case HA_TAG_PA:
        if (len < 4) return false;
        o->parent_guid = kz_rd_u32(p);
        o->has_parent = 1;
        return true;
    case HA_TAG_SJ:
        if (len < 4) return false;
        o->justification = kz_rd_u16(p);
        return true;
    case HA_TAG_ST: return tag_text(p, len, o);
    case HA_TAG_SA:
        st->sa_len = len;
        return tag_placement(p, len, o);
    // Unknown tags are skipped, so extra data doesn't reject an object.
    default: return true;
    }
}

static bool read_tags(const uint8_t* p, uint64_t size, hud_package_object* o, tag_state* st) {
    for (uint64_t pos = 0; pos < size;) {
        if (size - pos < HA_TAG_HEADER) return false;
        const uint16_t tag = kz_rd_u16(p + pos);
        const uint64_t len = kz_rd_u16(p + pos + 2);
        // The length excludes the tag header. A tag that runs past the chunk rejects the object
        // rather than being cut short.
        if (len > size - pos - HA_TAG_HEADER) return false;
        if (!apply_tag(tag, p + pos + HA_TAG_HEADER, len, o, st)) return false;
        pos += HA_TAG_HEADER + len;
    }
    return true;
}

static bool read_object(const uint8_t* chunk, uint64_t size, hud_package_object* out) {
    // size limits what may be read, while the chunk's own length may be smaller; bytes beyond that
    // length are ignored.
    if (!chunk || size < HA_CHUNK_HEADER || kz_rd_u32(chunk) != HA_CHUNK_FOB) return false;
    const uint64_t n = kz_rd_u32(chunk + 4);
    if (n > size - HA_CHUNK_HEADER) return false;
    const uint8_t* p = chunk + HA_CHUNK_HEADER;
    tag_state st = {};
    for (uint64_t pos = 0; pos < n;) {
        if (n - pos < HA_CHUNK_HEADER) return false;
        const uint32_t id = kz_rd_u32(p + pos);
        const uint64_t m = kz_rd_u32(p + pos + 4);
        if (m > n - pos - HA_CHUNK_HEADER) return false;
        // Several ObjD chunks may feed one object: they share out and st, so later tags add to or
        // overwrite earlier ones.
        if (id == HA_CHUNK_OBJD && !read_tags(p + pos + HA_CHUNK_HEADER, m, out, &st)) return false;
        pos += HA_CHUNK_HEADER + m;
    }
    // The "OP" tag is the sole source of the guid, which parent links depend on.
    if (!st.has_op) return false;
    // This waits until the end because the type tag and the placement tag may come in either
    // order.
    if (out->type == HA_TYPE_IMAGE && out->has_placement && st.sa_len < HA_SA_IMAGE_MIN) return false;
    return true;
}

int ha_object(const uint8_t* chunk, uint64_t size, hud_package_object* out) {
    // On success the caller owns out->text. On failure the text is freed, but other fields may
    // keep values read before the fault.
    if (!out) return 0;
    object_clear(out);
    if (read_object(chunk, size, out)) return 1;
    free(out->text);
    out->text = nullptr;
    return 0;
}

// ---------------------------------------------------------------------------
// Package body

// Appends an accepted object; the array grows geometrically so that a
// package at the object limit is not copied once per object.
static int append_object(hud_package* pkg, uint64_t* capacity, const hud_package_object* o) {
    if (pkg->object_count == *capacity) {
        uint64_t cap = *capacity ? *capacity * 2 : 16;
        // Doubling from 16 reaches the limit of 4096 exactly, so the clamp matters only if the
        // limit stops being such a multiple.
        if (cap > HA_MAX_OBJECTS) cap = HA_MAX_OBJECTS;
        void* grown = realloc(pkg->objects, sizeof(hud_package_object) * (size_t)cap);
        // A failed realloc leaves the old block alone and pkg still owns it, so ha_free can
        // release it later.
        if (!grown) return 0;
        pkg->objects = (hud_package_object*)grown;
        *capacity = cap;
    }
    // The struct copy hands the text pointer to the array. The caller must free its own copy only
    // when this function fails.
    pkg->objects[pkg->object_count++] = *o;
    return 1;
}

static int object_level(const uint8_t* d, uint64_t start, uint64_t end, hud_package* pkg, uint64_t* capacity) {
    for (uint64_t pos = start; pos < end;) {
        if (end - pos < HA_CHUNK_HEADER) return 0;
        const uint32_t id = kz_rd_u32(d + pos);
        const uint64_t n = kz_rd_u32(d + pos + 4);
        if (n > end - pos - HA_CHUNK_HEADER) return 0;
        if (id == HA_CHUNK_FOB) {
            // Only accepted objects count towards the limit. One more object chunk after that
            // fails the package, before it is even parsed.
            if (pkg->object_count >= HA_MAX_OBJECTS) return 0;
            hud_package_object o;
            // ha_object expects the chunk with its header, hence d + pos and the added header
            // size.
            if (ha_object(d + pos, HA_CHUNK_HEADER + n, &o)) {
                if (!append_object(pkg, capacity, &o)) {
                    free(o.text);
                    return 0;
                }
            } else {
                // A bad object is dropped and counted, and loading goes on; broken chunk framing
                // or lack of memory fails the package instead.
                pkg->rejected++;
            }
        }
        pos += HA_CHUNK_HEADER + n;
    }
    return 1;
}

static char* copy_name(const uint8_t* names, uint64_t names_size, uint64_t off) {
    // Keeps the subtraction below from wrapping and gives memchr at least one byte to search.
    if (off >= names_size) return nullptr;
    const uint8_t* nul = (const uint8_t*)memchr(names + off, 0, (size_t)(names_size - off));
    if (!nul) return nullptr;
    const size_t len = (size_t)(nul - (names + off));
    char* s = (char*)malloc(len + 1);
    if (!s) return nullptr;
    // The extra byte copies the terminator along. Rows that share a name offset each get their own
    // string, which lets ha_free release them separately.
    memcpy(s, names + off, len + 1);
    return s;
}

static int resource_level(const uint8_t* d, uint64_t start, uint64_t end, hud_package* pkg, int* has_table) {
    // Minus one means the chunk was not met. If a kind repeats within this level, the last one is
    // used.
    int64_t rq = -1, nm = -1;
    uint64_t rq_size = 0, nm_size = 0;
    for (uint64_t pos = start; pos < end;) {
        if (end - pos < HA_CHUNK_HEADER) return 0;
        const uint32_t id = kz_rd_u32(d + pos);
        const uint64_t n = kz_rd_u32(d + pos + 4);
        if (n > end - pos - HA_CHUNK_HEADER) return 0;
        if (id == HA_CHUNK_RSRQ) {
            rq = (int64_t)(pos + HA_CHUNK_HEADER);
            rq_size = n;
        } else if (id == HA_CHUNK_RSNM) {
            nm = (int64_t)(pos + HA_CHUNK_HEADER);
            nm_size = n;
        }
        pos += HA_CHUNK_HEADER + n;
    }
    // The rows are read after the walk because the name chunk may stand before or after them. A
    // level without rows is accepted as empty.
    if (rq < 0) return 1;
    // One table per package: a second would replace the resources array and lose the first. The
    // size test also keeps the subtraction below from wrapping.
    if (*has_table || rq_size < HA_RSRQ_COUNT) return 0;
    const uint64_t count = kz_rd_u32(d + rq);
    // Dividing the space left by the row size avoids multiplying an unchecked count. A trailing
    // partial row doesn't count.
    if (count > HA_MAX_RESOURCES || count > (rq_size - HA_RSRQ_COUNT) / HA_RSRQ_ROW || nm < 0) return 0;
    *has_table = 1;
    if (count == 0) return 1;
    pkg->resources = (hud_resource*)calloc((size_t)count, sizeof(hud_resource));
    if (!pkg->resources) return 0;
    // Set only after the allocation succeeded, so ha_free can't index a null array.
    pkg->resource_count = count;
    for (uint64_t i = 0; i < count; i++) {
        const uint8_t* row = d + rq + HA_RSRQ_COUNT + i * HA_RSRQ_ROW;
        hud_resource* r = &pkg->resources[i];
        r->id = kz_rd_u32(row + HA_RSRQ_ID);
        r->type = (int32_t)kz_rd_u32(row + HA_RSRQ_TYPE);
        r->name = copy_name(d + nm, nm_size, kz_rd_u32(row + HA_RSRQ_NAME));
        if (!r->name) {
            // The row keeps its place, since objects refer to resources by position; type -1 and
            // the null name stop ha_lookup from matching it.
            r->type = -1;
            pkg->rejected++;
        }
    }
    return 1;
}

static int blocks(const uint8_t* d, uint64_t start, uint64_t end, hud_package* pkg) {
    int has_table = 0;
    // Kept here because hud_package has no capacity field, and several object chunks append to the
    // same array.
    uint64_t capacity = 0;
    for (uint64_t pos = start; pos < end;) {
        if (end - pos < HA_CHUNK_HEADER) return 0;
        const uint32_t id = kz_rd_u32(d + pos);
        const uint64_t n = kz_rd_u32(d + pos + 4);
        if (n > end - pos - HA_CHUNK_HEADER) return 0;
        const uint64_t ps = pos + HA_CHUNK_HEADER, pe = ps + n;
        if (id == HA_CHUNK_RES && !resource_level(d, ps, pe, pkg, &has_table)) return 0;
        if (id == HA_CHUNK_OBJ && !object_level(d, ps, pe, pkg, &capacity)) return 0;
        pos = pe;
    }
    return 1;
}

void ha_free(hud_package* pkg) {
    if (!pkg) return;
    // The strings go before the arrays that point to them. The package is then cleared, so a
    // second call does no harm.
    for (uint64_t i = 0; i < pkg->object_count; i++) free(pkg->objects[i].text);
    for (uint64_t i = 0; i < pkg->resource_count; i++) free(pkg->resources[i].name);
    free(pkg->objects);
    free(pkg->resources);
    *pkg = {};
}

int ha_package_select(const uint8_t* data, uint64_t size, const char* name, hud_package* out) {
    if (!out) return 0;
    *out = {};
    if (!data || !name) return 0;
    found_body f = {};
    if (!archives(data, 0, size, 0, name, &f) || !f.found) return 0;
    // A failure part way can leave objects and resources behind, so they are released here and the
    // caller gets an empty package.
    if (!blocks(data, f.start, f.end, out)) {
        ha_free(out);
        return 0;
    }
    // The result is deliberately not passed on: a package with broken links still loads, with the
    // affected objects marked invalid and rejected raised.
    ha_hierarchy(out);
    return 1;
}

int ha_package(const uint8_t* data, uint64_t size, hud_package* out) {
    return ha_package_select(data, size, "HUD_SingleRace.vrn", out);
}

// ---------------------------------------------------------------------------
// Hierarchy, look-up and transform

namespace {
struct guid_slot {
    uint32_t guid;
    uint32_t index;
};
}  // namespace

// The objects sorted by guid, then by index: the first object of a guid and
// the runs of repeated guids are then found without comparing every pair.
static guid_slot* sorted_guids(const hud_package* pkg) {
    // At least one slot is requested, because malloc(0) may return null and null means failure to
    // ha_hierarchy.
    guid_slot* s = (guid_slot*)malloc(sizeof(guid_slot) * (size_t)(pkg->object_count ? pkg->object_count : 1));
    if (!s) return nullptr;
    for (uint64_t i = 0; i < pkg->object_count; i++) s[i] = {pkg->objects[i].guid, (uint32_t)i};
    std::sort(s, s + pkg->object_count, [](const guid_slot& a, const guid_slot& b) {
        return a.guid != b.guid ? a.guid < b.guid : a.index < b.index;
    });
    return s;
}

static void link_parents(hud_package* pkg, const guid_slot* sorted, int* bad) {
    for (uint64_t i = 0; i < pkg->object_count; i++) {
        hud_package_object* o = &pkg->objects[i];
        if (!o->has_parent) continue;
        const guid_slot* end = sorted + pkg->object_count;
        // Finds the first slot of the wanted guid, which is the lowest object index when the guid
        // is repeated.
        const guid_slot* at = std::lower_bound(sorted, end, o->parent_guid,
                                               [](const guid_slot& a, uint32_t g) { return a.guid < g; });
        o->parent_index = at != end && at->guid == o->parent_guid ? (int32_t)at->index : -1;
        // A named parent that doesn't exist makes the object invalid; it is not treated as a root.
        if (o->parent_index < 0) {
            o->valid = 0;
            *bad = 1;
        }
    }
}

static void mark_duplicates(hud_package* pkg, const guid_slot* sorted, int* bad) {
    for (uint64_t i = 1; i < pkg->object_count; i++) {
        // Comparing neighbours is enough after sorting. With guids 5, 5, 5 the pairs (0,1) and
        // (1,2) mark all three, so no holder of a repeated guid stays valid.
        if (sorted[i].guid != sorted[i - 1].guid) continue;
        pkg->objects[sorted[i].index].valid = 0;
        pkg->objects[sorted[i - 1].index].valid = 0;
        *bad = 1;
    }
}

static void check_chains(hud_package* pkg, int* bad) {
    for (uint64_t i = 0; i < pkg->object_count; i++) {
        uint64_t cur = i;
        bool ok = false;
        for (int steps = 0;; steps++) {
            const hud_package_object* c = &pkg->objects[cur];
            // An invalid ancestor spoils the objects below it, so validity covers the whole chain
            // up to the root.
            if (!c->valid) break;
            if (c->parent_index < 0) {
                ok = true;
                break;
            }
            // An object may have up to 64 ancestors; a 65th fails it. The step limit also ends the
            // walk when parents form a loop.
            if (steps == HA_MAX_CHAIN || (uint64_t)c->parent_index >= pkg->object_count) break;
            cur = (uint64_t)c->parent_index;
        }
        if (!ok) {
            // Raised only for objects found bad here; those already invalid were reported by an
            // earlier pass.
            if (pkg->objects[i].valid) *bad = 1;
            pkg->objects[i].valid = 0;
        }
    }
}

int ha_hierarchy(hud_package* pkg) {
    if (!pkg) return 0;
    int bad = 0;
    guid_slot* sorted = sorted_guids(pkg);
    if (!sorted) {
        // Without memory nothing can be vouched for.
        for (uint64_t i = 0; i < pkg->object_count; i++) pkg->objects[i].valid = 0;
        pkg->rejected++;
        return 0;
    }
    // The order matters: check_chains follows the links set here and reads the valid flags cleared
    // by both passes, while the sorted list is needed only by the first two.
    link_parents(pkg, sorted, &bad);
    mark_duplicates(pkg, sorted, &bad);
    free(sorted);
    check_chains(pkg, &bad);
    // rejected rises by one per call, however many objects were at fault.
    if (bad) pkg->rejected++;
    return bad ? 0 : 1;
}

static bool same_ascii_nocase(const char* a, const char* b) {
    for (;; a++, b++) {
        char x = *a, y = *b;
        // Folds A to Z by hand so the result doesn't depend on the C locale; other bytes must
        // match exactly.
        if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
        if (x != y) return false;
        // x equals y at this point, so a zero means both strings ended together.
        if (!x) return true;
    }
}

int ha_lookup(const hud_package* pkg, const hud_query* q) {
    if (!pkg || !q || !pkg->objects || pkg->object_count == 0) return -1;
    int64_t hit = -1;
    for (uint64_t i = 0; i < pkg->object_count; i++) {
        if (pkg->objects[i].name_hash != q->name_hash) continue;
        // Validity and type are not looked at yet, so even an invalid object or one of another
        // type with the same hash makes the query fail.
        if (hit >= 0) return -1;  // ambiguous
        hit = (int64_t)i;
    }
    if (hit < 0) return -1;
    const hud_package_object* o = &pkg->objects[hit];
    if (!o->valid || o->type != q->type) return -1;
    if (q->root) {
        if (o->has_parent) return -1;
    } else {
        if (o->parent_index < 0 || (uint64_t)o->parent_index >= pkg->object_count) return -1;
        if (pkg->objects[o->parent_index].name_hash != q->parent_hash) return -1;
    }
    // The resource name is checked only for images, and only if the query gives one; the stored
    // index is tested against the table before use.
    if (o->type == HA_TYPE_IMAGE && q->resource) {
        if (o->resource_index >= pkg->resource_count) return -1;
        const hud_resource* r = &pkg->resources[o->resource_index];
        if (!r->name || r->type != 1 || !same_ascii_nocase(r->name, q->resource)) return -1;
    }
    return (int)hit;
}

// q v q* scaled back by 2 / |q|^2, so a quaternion of any length rotates.
static void rotate(const float q[4], double v[3]) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double n = x * x + y * y + z * z + w * w;
    // A zero quaternion has no direction, so v is left as it is rather than divided by zero.
    if (n == 0) return;
    const double s = 2.0 / n;
    // Both cross products are finished before v changes. For q = (0, 0, 1, 1) and v = (1, 0, 0), s
    // is 1, t is (0, 1, 0) and u is (-1, 0, 0), giving (0, 1, 0), a quarter turn.
    const double t0 = y * v[2] - z * v[1], t1 = z * v[0] - x * v[2], t2 = x * v[1] - y * v[0];
    const double u0 = y * t2 - z * t1, u1 = z * t0 - x * t2, u2 = x * t1 - y * t0;
    v[0] += s * (w * t0 + u0);
    v[1] += s * (w * t1 + u1);
    v[2] += s * (w * t2 + u2);
}


void ha_point(const hud_package* pkg, int index, const float point[3], float out[3], double angle) {
    if (!point || !out) return;
    // Working on a copy in doubles lets point and out be the same array and rounds to float just
    // once.
    double p[3] = {point[0], point[1], point[2]};
    int64_t idx = index;
    // A null package or an index out of range skips the loop, so the point comes back unchanged.
    for (int level = 0; pkg && idx >= 0 && (uint64_t)idx < pkg->object_count && level < HA_MAX_CHAIN; level++) {
        const hud_package_object* o = &pkg->objects[idx];
        double v[3];
        for (int i = 0; i < 3; i++) {
            v[i] = p[i] - o->pivot[i];
            // Only groups scale what is inside them; the size of other types has no effect on the
            // point.
            if (o->type == HA_TYPE_GROUP) v[i] *= o->size[i];
        }
        rotate(o->rotation, v);
        // The extra angle turns only the starting object, about its pivot in the x-y plane and
        // after its own rotation. Parents are applied without it.
        if (level == 0 && angle != 0) {
            const double c = cos(angle), s = sin(angle), x = v[0], y = v[1];
            v[0] = x * c - y * s;
            v[1] = x * s + y * c;
        }
        // With position 10, pivot 2, point 5 and no rotation, the result is 10 + 2 + 3 = 15; a
        // group of size 2 gives 10 + 2 + 6 = 18. That value is then the input for the parent.
        for (int i = 0; i < 3; i++) p[i] = o->position[i] + o->pivot[i] + v[i];
        idx = o->parent_index;
    }
    for (int i = 0; i < 3; i++) out[i] = (float)p[i];
}

// ---------------------------------------------------------------------------
// Names and fonts

uint32_t ha_hash(const char* text) { return fq_hash_upper(text ? text : ""); }

uint32_t ha_texture_hash(const char* file_name) {
    if (!file_name) return 0;
    // The city map is keyed by its track's name, not its file's.
    if (strcmp(file_name, "Track4000_map.tga") == 0) return ha_hash("TRACKMAP4000");
    // The scan stops one past the longest accepted name, so 4097 means too long. Such a name gives
    // 0, as a null one does.
    const size_t n = strnlen(file_name, 4097);
    if (n > 4096) return 0;
    char buf[4097];
    memcpy(buf, file_name, n);
    buf[n] = 0;
    if (n > 3) {
        char ext[5];
        for (int i = 0; i < 4; i++) {
            char c = buf[n - 4 + i];
            // Only this copy of the ending is lowered for the comparison; the name itself keeps
            // its case.
            ext[i] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
        }
        ext[4] = 0;
        // One extension is cut at most: "a.tga.bmp" becomes "a.tga".
        if (strcmp(ext, ".tga") == 0 || strcmp(ext, ".bmp") == 0) buf[n - 4] = 0;
    }
    return ha_hash(buf);
}

int ha_font(const uint8_t* payload, uint64_t size, hud_font* out) {
    if (!out) return 0;
    *out = {};
    if (!payload || size < HA_FONT_MIN) return 0;
    // Both fields are copied whole at the end, so each needs its terminator inside the field to be
    // usable as a string.
    if (!memchr(payload + HA_FONT_NAME, 0, HA_FONT_NAME_FIELD) ||
        !memchr(payload + HA_FONT_TEXTURE, 0, HA_FONT_NAME_FIELD))
        return 0;
    const uint8_t* f = payload + HA_FONT_FNTF;
    if (memcmp(f, "FNTF", 4) != 0) return 0;
    const uint64_t count = kz_rd_u16(f + HA_FNTF_GLYPH_COUNT);
    // Forty rows of 16 bytes are the 640 bytes before the glyph table: 512 up to FNTF and 128
    // within it. A payload of 1000 bytes gives 62 - 40 = 22 glyphs at most. HA_FONT_MIN must not
    // fall below 640, or this would wrap.
    if (count > size / HA_GLYPH_ROW - 40) return 0;
    // The kerning offset must be exactly where the glyph table ends, counted from FNTF; 100 glyphs
    // give 108 * 16 = 1728.
    if (kz_rd_u32(f + HA_FNTF_KERNING) != (count + 8) * HA_GLYPH_ROW) return 0;
    if (kz_rd_u32(f + HA_FNTF_LENGTH) != size - HA_FONT_FNTF) return 0;
    const float sx = kz_rd_f32(f + HA_FNTF_SCALE_X), sy = kz_rd_f32(f + HA_FNTF_SCALE_Y);
    // The scales must be finite and above zero.
    if (!std::isfinite(sx) || !std::isfinite(sy) || !(sx > 0) || !(sy > 0)) return 0;
    // An empty font still gets a one-byte block, so null can only mean failure and the caller
    // frees it the same way.
    hud_glyph* g = (hud_glyph*)malloc(count ? (size_t)count * sizeof(hud_glyph) : 1);
    if (!g) return 0;
    for (uint64_t i = 0; i < count; i++) {
        const uint8_t* r = f + HA_FNTF_GLYPHS + i * HA_GLYPH_ROW;
        g[i].code = kz_rd_u16(r + HA_GLYPH_CODE);
        g[i].atlas_x = kz_rd_u16(r + HA_GLYPH_X);
        g[i].atlas_y = kz_rd_u16(r + HA_GLYPH_Y);
        g[i].advance = kz_rd_u16(r + HA_GLYPH_ADVANCE);
        g[i].width = r[HA_GLYPH_WIDTH];
        g[i].height = r[HA_GLYPH_HEIGHT];
        g[i].offset_y = r[HA_GLYPH_OFFSET_Y];
        // The horizontal offset is signed, so byte 255 becomes -1, whereas the vertical one above
        // stays 255.
        g[i].offset_x = (int8_t)r[HA_GLYPH_OFFSET_X];
    }
    // out is filled only after the last possible failure, so a refused font leaves it zeroed with
    // nothing to free.
    memcpy(out->name, payload + HA_FONT_NAME, HA_FONT_NAME_FIELD);
    memcpy(out->texture, payload + HA_FONT_TEXTURE, HA_FONT_NAME_FIELD);
    out->glyphs = g;
    out->glyph_count = count;
    out->scale_x = sx;
    out->scale_y = sy;
    out->line_height = kz_rd_u32(f + HA_FNTF_LINE_HEIGHT);
    return 1;
}

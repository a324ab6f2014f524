/*
 * Turns the model objects found in a chunked byte buffer into scene meshes. The walk descends
 * through container chunks; each object is first classified from its header text, matrix, texture
 * slots and, where needed, its geometry, then planned as either one mesh per submesh record or one
 * per vertex and index leaf pair, and finally appended to the main or the vista scene. The stages
 * hand on plain records: the plan reads the slots of the class record, and the build trusts the
 * ranges the plan has checked, so they must run in that order on the same object. A sorted copy of
 * the caller's texture keys is shared by the whole walk.
 */
#include "world/world_object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/kz_bytes.h"
#include "data/resource.h"

// ---- small helpers -------------------------------------------------------------

static bool has_prefix(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// The chunk walker reports matches through the pointers in the query, which is why the count lives
// here and is passed by address. Callers use the result as the number of valid entries in pairs.
int32_t kz_obj_leaves(const uint8_t* b, int32_t start, int32_t end, uint32_t id, leaf_pair* pairs, int32_t max) {
    int32_t n = 0;
    leaf_query q = {id, pairs, &n, max};
    asset_chunks_walk(b, start, end, &q);
    return n;
}

static int32_t leaves_of(const uint8_t* b, int32_t start, int32_t end, uint32_t id, leaf_pair* pairs, int32_t max) {
    return kz_obj_leaves(b, start, end, id, pairs, max);
}

// An empty range passes. The size of the buffer is not known here, so the caller has to keep end
// within it.
static bool range_ok(const uint8_t* b, int32_t start, int32_t end) { return b && start >= 0 && end >= start; }

// ---- classification ----------------------------------------------------------------

const uint32_t KZ_VISTA_TEXTURE_KEYS[6] = {0x0801E3A1u, 0x531CD2DBu, 0x5DB83E34u,
                                           0xB83CA1B6u, 0xEA9EB4A8u, 0xEA9F4109u};

// Indexed by the value of scen_class, so the order must follow that enum.
static const char* const SCEN_CLASS_NAMES[8] = {"-", "TERRAIN", "BUILDING", "PROP", "TREE", "WALL", "STRUCT", "OTHER"};

const char* kz_scen_class_name(scen_class c) { return c < 8 ? SCEN_CLASS_NAMES[c] : "?"; }

scen_class kz_scen_class(const char* name) {
    if (!name || !name[0]) return SCEN_NONE;
    // Drift markers share the terrain prefix and have to be picked out before the general TRN test
    // claims them.
    if (has_prefix(name, "TRN_") && std::strstr(name, "_DRIFTMARKER")) return SCEN_OTHER;
    if (has_prefix(name, "TRN") || has_prefix(name, "PAN")) return SCEN_TERRAIN;
    if (name[0] != 'X') return SCEN_OTHER;
    int n = (int)std::strlen(name);
    switch (name[1]) {
    case 'B': return SCEN_BUILDING;
    case 'O':
        // These buildings carry the prefix of props, so they are tested ahead of the wall words
        // and the prop default.
        if (kz_icontains(name, n, "INDUSTRIALOFFICES") || kz_icontains(name, n, "INDUSTRIALSHED") ||
            kz_icontains(name, n, "GASSTATION"))
            return SCEN_BUILDING;
        if (std::strstr(name, "GUARD")) return SCEN_WALL;
        if (std::strstr(name, "BARRIER") || std::strstr(name, "FENCE") || std::strstr(name, "RAILING")) return SCEN_WALL;
        // A light on a wall is a prop: XO_WALLLIGHT gives SCEN_PROP. The barrier words were tested
        // earlier and win, so XO_FENCELIGHT is still SCEN_WALL.
        if (std::strstr(name, "WALL")) return std::strstr(name, "LIGHT") ? SCEN_PROP : SCEN_WALL;
        return SCEN_PROP;
    case 'T': return SCEN_TREE;
    case 'W': return SCEN_WALL;
    case 'S':
    case 'V': return SCEN_STRUCT;
    default: return SCEN_OTHER;
    }
}

int kz_vista_family(const char* name) {
    if (!name) return 0;
    if (has_prefix(name, "TRN_PANARAMA")) return 1;
    size_t n = std::strlen(name);
    // The suffix is 10 characters long; the length test keeps the pointer from starting before a
    // shorter name.
    return n >= 10 && std::strcmp(name + n - 10, "_WORLD_LOD") == 0 ? 1 : 0;
}

static bool upper_letter(char c) { return c >= 'A' && c <= 'Z'; }
static bool any_letter(char c) { return upper_letter(c) || (c >= 'a' && c <= 'z'); }
static bool digit(char c) { return c >= '0' && c <= '9'; }

// The first run of at least 5 characters that starts as first() allows and
// continues as rest() allows; shorter runs are stepped over. Returns its
// start and length, or null.
template <class First, class Rest>
static const char* first_token(const char* text, int32_t n, First first, Rest rest, int32_t* len) {
    int32_t i = 0;
    while (i < n) {
        if (!first(text[i])) {
            i++;
            continue;
        }
        int32_t j = i + 1;
        while (j < n && rest(text[j])) j++;
        if (j - i >= 5) {
            *len = j - i;
            return text + i;
        }
        // Nothing is missed by jumping to the end of a short run: a later start inside it would
        // stop at the same place and be shorter still. In "Ab ROAD_01" with the upper-case rules,
        // "A" is stepped over and "ROAD_01", 7 characters, is returned.
        i = j;
    }
    return nullptr;
}

// The text a header leaf offers: its name, or the whole payload without one.
static const char* header_text(const uint8_t* b, leaf_pair h, int32_t* len) {
    // The result points into the buffer and comes with its length, because a raw payload need not
    // end in a NUL.
    int32_t nl = 0;
    const char* nm = kz_header_name(b + h.offset, h.length, &nl);
    if (nm) {
        *len = nl;
        return nm;
    }
    *len = h.length;
    return (const char*)(b + h.offset);
}

// Headers are tried in order, and the first one with a glow word or a usable token decides. The
// tests inside run from the strongest rule to the weakest, so moving one changes the category of
// names that match several.
mesh_category kz_mesh_category(const uint8_t* b, int32_t start, int32_t end) {
    if (!range_ok(b, start, end)) return MESH_SCENERY;
    leaf_pair heads[4];
    int32_t nh = leaves_of(b, start, end, KZ_OBJ_HEADER, heads, 4);
    for (int32_t h = 0; h < nh; h++) {
        int32_t tl = 0;
        const char* text = header_text(b, heads[h], &tl);
        // Searched in the whole header text rather than the token, so a glow word counts wherever
        // it stands and overrides the sky, road and terrain rules.
        if (kz_icontains(text, tl, "NEON") || kz_icontains(text, tl, "GLOW") || kz_icontains(text, tl, "FLARE") ||
            kz_icontains(text, tl, "BULB"))
            return MESH_GLOW;
        int32_t len = 0;
        const char* t = first_token(text, tl, upper_letter, [](char c) { return upper_letter(c) || digit(c) || c == '_'; },
                                    &len);
        if (!t) continue;
        char tok[40];
        // The copy holds at most 39 characters plus the terminator. The rules below see this
        // shortened token, and their length tests use its length.
        int32_t n = len < 39 ? len : 39;
        std::memcpy(tok, t, (size_t)n);
        tok[n] = 0;
        if (std::strcmp(tok, "SKYDOME") == 0 || has_prefix(tok, "SKY_")) return MESH_SKY;
        scen_class cls = kz_scen_class(tok);
        // Decided before the ROAD test, so a prop such as XO_ROADSIGN stays scenery and does not
        // become road.
        if (cls == SCEN_PROP || cls == SCEN_TREE) return MESH_SCENERY;
        if (std::strstr(tok, "ROAD")) return MESH_ROAD;
        // Tokens of 5 or 6 characters are settled by their class alone: TRN_01 is terrain.
        if (n <= 6) return cls == SCEN_TERRAIN ? MESH_TERRAIN : MESH_SCENERY;
        if (std::strstr(tok, "TERRAIN")) return MESH_TERRAIN;
        // Paved ground has a terrain prefix but counts as road: TRN_CONCRETE_A gives MESH_ROAD,
        // while TRN_GRASS falls through to MESH_TERRAIN.
        if (has_prefix(tok, "TRN_RDP") || (n > 11 && has_prefix(tok, "TRN_CONCRETE")) ||
            (n > 14 && has_prefix(tok, "TRN_PARKINGLOT_")))
            return MESH_ROAD;
        return cls == SCEN_TERRAIN ? MESH_TERRAIN : MESH_SCENERY;
    }
    return MESH_SCENERY;
}

// Two passes over the headers: a proper name in any of them is preferred to a token scraped from
// an earlier one. The output is an empty string when neither is found, and longer names are cut to
// size - 1 characters.
void kz_mesh_name(const uint8_t* b, int32_t start, int32_t end, char* out, int32_t size) {
    if (!out || size <= 0) return;
    out[0] = 0;
    if (!range_ok(b, start, end)) return;
    leaf_pair heads[4];
    int32_t nh = leaves_of(b, start, end, KZ_OBJ_HEADER, heads, 4);
    auto put = [&](const char* s, int32_t n) {
        if (n > size - 1) n = size - 1;
        std::memcpy(out, s, (size_t)n);
        out[n] = 0;
    };
    for (int32_t h = 0; h < nh; h++) {
        int32_t nl = 0;
        const char* nm = kz_header_name(b + heads[h].offset, heads[h].length, &nl);
        if (nm) {
            put(nm, nl);
            return;
        }
    }
    // The scraped token may contain lower-case letters, unlike the one kz_mesh_category looks for,
    // so the two can pick different text from the same header.
    for (int32_t h = 0; h < nh; h++) {
        int32_t len = 0;
        const char* t = first_token((const char*)(b + heads[h].offset), heads[h].length, any_letter,
                                    [](char c) { return any_letter(c) || digit(c) || c == '_'; }, &len);
        if (t) {
            put(t, len);
            return;
        }
    }
}

static void identity16(float m[16]) {
    // Elements 0, 5, 10 and 15 form the diagonal.
    for (int i = 0; i < 16; i++) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// Whenever out is given it holds a usable matrix on return: a result of 0 means identity. The walk
// relies on this and passes the matrix on without looking at the result.
int kz_obj_matrix(const uint8_t* b, int32_t start, int32_t end, float out[16]) {
    if (!out) return 0;
    identity16(out);
    if (!range_ok(b, start, end)) return 0;
    leaf_pair heads[2];
    if (leaves_of(b, start, end, KZ_OBJ_HEADER, heads, 2) < 1) return 0;
    int32_t e = heads[0].offset + heads[0].length;
    int32_t p = kz_skip_filler(b, heads[0].offset, e);
    // The matrix is the 16 floats at bytes 64 to 127 after the filler, so 128 bytes are needed.
    // Only the first header is considered.
    if (e - p < 128) return 0;
    for (int i = 0; i < 16; i++) out[i] = kz_rd_f32(b + p + 64 + 4 * i);
    // The last element of an affine matrix should be 1, so a value far from it marks bytes that
    // are no matrix. The negated form also rejects NaN. The floats are already copied by now,
    // hence the reset to identity.
    if (!(out[15] >= 0.5f && out[15] <= 1.5f)) {
        identity16(out);
        return 0;
    }
    return 1;
}

static void transform_point(const float* m, float x, float y, float z, float out[3]) {
    // Column-major, with the translation in elements 12 to 14. There is no divide by w, so the
    // bottom row is ignored.
    out[0] = m[0] * x + m[4] * y + m[8] * z + m[12];
    out[1] = m[1] * x + m[5] * y + m[9] * z + m[13];
    out[2] = m[2] * x + m[6] * y + m[10] * z + m[14];
}

// Measures the object after the matrix is applied. It returns 0 and leaves out untouched when
// there are no vertices or no triangle with area, so the metrics may be read only after a 1.
int kz_obj_geom(const uint8_t* b, int32_t start, int32_t end, const float matrix[16], kz_obj_metrics* out) {
    if (!out || !range_ok(b, start, end)) return 0;
    float ident[16];
    identity16(ident);
    const float* m = matrix ? matrix : ident;
    leaf_pair vl[KZ_OBJ_MAX_LEAVES], il[KZ_OBJ_MAX_LEAVES];
    int32_t nv = leaves_of(b, start, end, KZ_OBJ_VERTICES, vl, KZ_OBJ_MAX_LEAVES);
    int32_t ni = leaves_of(b, start, end, KZ_OBJ_INDICES, il, KZ_OBJ_MAX_LEAVES);
    // Leaves are matched by position, vertex leaf p with index leaf p; surplus leaves of either
    // kind are ignored.
    int32_t pairs = nv < ni ? nv : ni;
    double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
    double area = 0.0, nsum[3] = {0.0, 0.0, 0.0};
    int32_t tris = 0;
    bool seen = false;
    std::vector<float> pos;
    for (int32_t p = 0; p < pairs; p++) {
        int32_t vs = 0, count = 0;
        if (!kz_vertex_span(b, vl[p], KZ_WORLD_VERTEX_STRIDE, &vs, &count)) continue;
        pos.resize((size_t)count * 3);
        for (int32_t i = 0; i < count; i++) {
            const uint8_t* v = b + vs + (int64_t)i * KZ_WORLD_VERTEX_STRIDE;
            float* q = &pos[(size_t)i * 3];
            transform_point(m, kz_rd_f32(v), kz_rd_f32(v + 4), kz_rd_f32(v + 8), q);
            for (int a = 0; a < 3; a++) {
                // Bounds cover every vertex of a readable leaf, including those that no triangle
                // uses. A NaN coordinate fails both comparisons and changes nothing.
                if (q[a] < lo[a]) lo[a] = q[a];
                if (q[a] > hi[a]) hi[a] = q[a];
            }
            seen = true;
        }
        int32_t is = 0, entries = 0;
        kz_index_span(b, il[p], &is, &entries);
        // An incomplete triangle at the end is dropped: 8 entries give the triangles at 0 and 3.
        for (int32_t t = 0; t + 3 <= entries; t += 3) {
            uint16_t i0 = kz_rd_u16(b + is + 2 * (int64_t)t), i1 = kz_rd_u16(b + is + 2 * (int64_t)t + 2),
                     i2 = kz_rd_u16(b + is + 2 * (int64_t)t + 4);
            // Indices count within this pair's own vertex leaf. One outside it, such as 4 with 4
            // vertices, would read past pos, so the triangle is skipped.
            if (i0 >= count || i1 >= count || i2 >= count) continue;
            const float *a = &pos[(size_t)i0 * 3], *c1 = &pos[(size_t)i1 * 3], *c2 = &pos[(size_t)i2 * 3];
            double u[3] = {(double)c1[0] - a[0], (double)c1[1] - a[1], (double)c1[2] - a[2]};
            double w[3] = {(double)c2[0] - a[0], (double)c2[1] - a[1], (double)c2[2] - a[2]};
            double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
            double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // Half the length of the cross product is the triangle's area. Slivers and NaN fail
            // this test and add nothing to the sums.
            if (!(len >= 1e-9)) continue;
            area += len * 0.5;
            for (int k = 0; k < 3; k++) nsum[k] += n[k] * 0.5;  // unit normal times the area
            tris++;
        }
    }
    if (!seen || !(area > 0.0)) return 0;
    double nl = std::sqrt(nsum[0] * nsum[0] + nsum[1] * nsum[1] + nsum[2] * nsum[2]);
    // The extent is the larger horizontal side; the height is kept apart in z_span, because the
    // backdrop rules judge the two separately.
    double ex = hi[0] - lo[0], ey = hi[1] - lo[1];
    out->extent = (float)(ex > ey ? ex : ey);
    out->z_span = (float)(hi[2] - lo[2]);
    out->triangles = tris;
    for (int k = 0; k < 3; k++) out->normal[k] = nl > 0.0 ? (float)(nsum[k] / nl) : 0.0f;
    // The length of the summed area vectors over the total area: 1 for a flat sheet, 0 for a
    // closed box whose faces cancel, and about 0.71 for two equal triangles at right angles.
    out->planarity = (float)(nl / area);
    out->area = (float)area;
    return 1;
}

// Every u32 word of up to 4 slot leaves: the last nonzero one, and the last
// nonzero one that the set holds.
template <class InSet>
static uint32_t texkey_cat(const uint8_t* b, int32_t start, int32_t end, mesh_category category, InSet in_set) {
    if (!range_ok(b, start, end)) return 0;
    leaf_pair slots[4];
    int32_t n = leaves_of(b, start, end, KZ_OBJ_TEXSLOTS, slots, 4);
    uint32_t last = 0, last_in = 0;
    bool found_in = false;
    for (int32_t l = 0; l < n; l++)
        for (int64_t o = 0; o + 4 <= slots[l].length; o += 4) {
            uint32_t w = kz_rd_u32(b + slots[l].offset + o);
            // Zero words are empty slots, so trailing ones do not hide the last real key.
            if (!w) continue;
            last = w;
            if (in_set(w)) {
                last_in = w;
                found_in = true;
            }
        }
    // Relies on the order of mesh_category: categories after MESH_TERRAIN prefer a key in the set,
    // the others take the last nonzero word even if it is unknown. With words A, B, 0 and only A
    // in the set, the former get A and the latter B. With no match at all, both get B.
    return category > MESH_TERRAIN && found_in ? last_in : last;
}

uint32_t kz_mesh_texkey_cat(const uint8_t* b, int32_t start, int32_t end, mesh_category category, const uint32_t* keys,
                            uint32_t key_count) {
    // A linear search, so this key list may be in any order, unlike a kz_key_set. Null keys match
    // nothing, which leaves the last nonzero word.
    return texkey_cat(b, start, end, category, [&](uint32_t w) {
        for (uint32_t i = 0; keys && i < key_count; i++)
            if (keys[i] == w) return true;
        return false;
    });
}

// ---- one object's meshes ------------------------------------------------------------

int kz_key_set_has(const kz_key_set* set, uint32_t key) {
    if (!set || !set->keys || set->count <= 0) return 0;
    // Needs keys in ascending order; kz_walk_objects sorts its copy for this.
    return std::binary_search(set->keys, set->keys + set->count, key) ? 1 : 0;
}

static bool is_vista_key(uint32_t k) {
    for (uint32_t v : KZ_VISTA_TEXTURE_KEYS)
        if (v == k) return true;
    return false;
}

// The backdrop rules: a "PAN" object that is no large flat level ground
// sheet is a panel; an object naming a vista texture, or of the backdrop
// family and large, tall and flat enough, is a backdrop.
static int32_t vista_route(const uint8_t* b, int32_t start, int32_t end, const kz_obj_class* c, int pan_final) {
    // Reads the name, matrix and slots from c, so kz_obj_classify must have filled those first.
    // The geometry is measured at most once, with have_geom carrying the result from the panel
    // test to the family test.
    kz_obj_metrics g;
    bool have_geom = false, geom_ok = false;
    bool pan = has_prefix(c->name, "PAN");
    if (pan) {
        geom_ok = kz_obj_geom(b, start, end, c->matrix, &g) == 1;
        have_geom = true;
        // Ground sheet means at least 1000 units wide, at most 50 high, nearly planar and facing
        // up. An object whose geometry cannot be measured is not flat and so becomes a panel.
        bool flat = geom_ok && g.extent >= 1000.0f && g.z_span <= 50.0f && g.planarity >= 0.99f && g.normal[2] >= 0.99f;
        if (!flat) return KZ_OBJ_VISTA_PANEL;
        // With pan_final set, a flat sheet is scene ground whatever it names; otherwise the
        // texture and family rules still get a say. The walk in this file passes 0.
        if (pan_final) return KZ_OBJ_SCENE;
    }
    for (int32_t i = 0; i < c->slot_count; i++)
        if (is_vista_key(c->slots[i])) return KZ_OBJ_VISTA_BACKDROP;
    if (kz_vista_family(c->name)) {
        if (!have_geom) geom_ok = kz_obj_geom(b, start, end, c->matrix, &g) == 1;
        if (geom_ok && g.extent >= 3000.0f && g.z_span >= 300.0f && g.planarity >= 0.65f) return KZ_OBJ_VISTA_BACKDROP;
    }
    return KZ_OBJ_SCENE;
}

void kz_obj_classify(const uint8_t* b, int32_t start, int32_t end, const kz_key_set* keys, int pan_final,
                     kz_obj_class* out) {
    // The order of these steps matters: the class needs the name, the fallback key needs the
    // category, and the vista route needs the name, matrix and slots.
    out->category = kz_mesh_category(b, start, end);
    kz_mesh_name(b, start, end, out->name, (int32_t)sizeof out->name);
    out->cls = kz_scen_class(out->name);
    out->matrix_ok = kz_obj_matrix(b, start, end, out->matrix);
    out->slot_count = range_ok(b, start, end) ? kz_mesh_texslots(b, start, end, out->slots, KZ_OBJ_MAX_SLOTS) : 0;
    out->fallback_key = texkey_cat(b, start, end, out->category, [&](uint32_t w) { return kz_key_set_has(keys, w); });
    out->vista = range_ok(b, start, end) ? vista_route(b, start, end, out, pan_final) : KZ_OBJ_SCENE;
}

// The per-submesh records of a single-pair object checked against its slots
// and index list: the census path, and for a usable list the indices covered.
static int32_t submesh_path(const kz_submesh* sm, int32_t records, const uint32_t* slots, int32_t nslots,
                            int64_t index_count, int32_t* bad_empty, int64_t* covered) {
    // Records must tile the index list from 0 without gap or overlap. With 10 indices, records (0,
    // 6) and (6, 3) reach 9, which equals 10 / 3 * 3, so the list is used with 9 covered; (0, 6)
    // and (7, 3) leave a gap and are malformed.
    int64_t running = 0;
    bool tiles = true;
    for (int32_t r = 0; r < records; r++) {
        // The range test comes first and guards the lookup. bad_empty tells the two cases apart: 1
        // for a slot that exists but holds no key, 0 for a number beyond the slots.
        if (sm[r].tex_slot >= (uint32_t)nslots || slots[sm[r].tex_slot] == 0) {
            *bad_empty = sm[r].tex_slot < (uint32_t)nslots ? 1 : 0;
            return KZ_SUBMESH_BAD_SLOT;
        }
        // After a break in the tiling the loop goes on checking slots only, so a bad slot in a
        // later record is still reported in preference to a malformed list.
        if (!tiles) continue;
        if ((int64_t)sm[r].first_index != running || sm[r].index_count < 3 ||
            running + (int64_t)sm[r].index_count > index_count)
            tiles = false;
        else
            running += sm[r].index_count;
    }
    if (!tiles || running != index_count / 3 * 3) return KZ_SUBMESH_MALFORMED;
    *covered = running;
    return KZ_SUBMESH_USED;
}

void kz_obj_plan_meshes(const uint8_t* b, int32_t start, int32_t end, const kz_obj_class* c, kz_obj_plan* out) {
    out->pairs = 0;
    out->submesh_leaves = 0;
    out->records = 0;
    // KZ_SUBMESH_MULTI is what remains when the object does not have exactly one pair, or has more
    // than one submesh leaf.
    out->path = KZ_SUBMESH_MULTI;
    out->bad_slot_empty = 0;
    out->covered = 0;
    out->per_submesh = 0;
    if (!range_ok(b, start, end)) return;
    leaf_pair sl[4];
    int32_t nv = leaves_of(b, start, end, KZ_OBJ_VERTICES, out->vertex_leaves, KZ_OBJ_MAX_LEAVES);
    int32_t ni = leaves_of(b, start, end, KZ_OBJ_INDICES, out->index_leaves, KZ_OBJ_MAX_LEAVES);
    out->pairs = nv < ni ? nv : ni;
    out->submesh_leaves = leaves_of(b, start, end, KZ_OBJ_SUBMESHES, sl, 4);
    if (out->pairs == 1) {
        if (out->submesh_leaves == 0) {
            out->path = KZ_SUBMESH_NO_LEAF;
        } else if (out->submesh_leaves == 1) {
            out->records = kz_mesh_submeshes(b, start, end, out->submeshes, KZ_OBJ_MAX_SUBMESHES);
            int32_t is = 0, entries = 0;
            kz_index_span(b, out->index_leaves[0], &is, &entries);
            out->path = out->records > 0 ? submesh_path(out->submeshes, out->records, c->slots, c->slot_count, entries,
                                                         &out->bad_slot_empty, &out->covered)
                                         : KZ_SUBMESH_MALFORMED;
        }
    }
    // Glow objects are built as a whole pair even when their records are good. This flag is also
    // the build's guarantee that every tex_slot is a valid index into the slots.
    out->per_submesh = out->path == KZ_SUBMESH_USED && c->category != MESH_GLOW && c->slot_count > 0 ? 1 : 0;
}

int32_t kz_obj_build_meshes(const uint8_t* b, const kz_obj_class* c, const kz_obj_plan* plan, const kz_key_set* keys,
                            const float* matrix, scene* sc, int32_t* resolved, int32_t* fallback) {
    int32_t own_ranges = 0, fallback_ranges = 0;
    const int repair = c->category != MESH_SKY;
    // The scene may already hold meshes of earlier objects, so the ones added here are those from
    // this index on.
    int32_t first = sc->count;
    if (plan->per_submesh) {
        for (int32_t r = 0; r < plan->records; r++) {
            const kz_submesh* s = &plan->submeshes[r];
            uint32_t k = c->slots[s->tex_slot];
            // A range with this key is left out on purpose; it gets no mesh and enters neither
            // count.
            if (k == KZ_SKIPPED_TEXTURE_KEY) continue;
            // Sky ranges keep their own key even when the set lacks it. Other ranges with an
            // unknown key are drawn with the fallback key and marked as texture not known.
            bool own = c->category == MESH_SKY || kz_key_set_has(keys, k);
            int32_t before = sc->count;
            if (kz_add_pair(b, plan->vertex_leaves[0], plan->index_leaves[0], c->category, sc, KZ_WORLD_VERTEX_STRIDE,
                            16, 12, repair, own ? k : c->fallback_key, matrix, (int32_t)s->first_index,
                            (int32_t)s->index_count)) {
                sc->items[before].texture_known = own ? 1 : 0;
                (own ? own_ranges : fallback_ranges)++;
            }
        }
    } else {
        // Without records, the texture is certain only if the object has a single, nonempty slot.
        uint8_t known = c->slot_count == 1 && c->slots[0] != 0 ? 1 : 0;
        for (int32_t p = 0; p < plan->pairs; p++) {
            int32_t before = sc->count;
            if (kz_add_pair(b, plan->vertex_leaves[p], plan->index_leaves[p], c->category, sc, KZ_WORLD_VERTEX_STRIDE,
                            16, 12, repair, c->fallback_key, matrix, 0, -1))
                sc->items[before].texture_known = known;
        }
    }
    for (int32_t i = first; i < sc->count; i++) {
        scene_mesh* m = &sc->items[i];
        m->scene_class = c->cls;
        std::snprintf(m->object_name, sizeof m->object_name, "%.31s", c->name);
    }
    if (resolved) *resolved = own_ranges;
    if (fallback) *fallback = fallback_ranges;
    return sc->count - first;
}

// ---- the object walker ---------------------------------------------------------------

// The diagnostic switches, read once per process.
static const char* obj_probe_value() {
    static const char* v = std::getenv("TARVEX_OBJ_PROBE");
    return v;
}
static bool empty_probe_on() {
    // Only the presence of the variable counts; its value is not looked at.
    static const bool on = std::getenv("TARVEX_EMPTY_PROBE") != nullptr;
    return on;
}

static void obj_probe(const uint8_t* b, int32_t start, int32_t end, const char* name, const float* mat) {
    leaf_pair heads[8], slots[4];
    int32_t nh = leaves_of(b, start, end, KZ_OBJ_HEADER, heads, 8);
    int32_t ns = leaves_of(b, start, end, KZ_OBJ_TEXSLOTS, slots, 4);
    // The translation in use comes from the first header alone. Printing up to 8 headers below
    // shows whether another one carries a different position.
    std::fprintf(stderr, "OBJPROBE %-30s headers=%d  used T=(%.3f %.3f %.3f)\n", name, nh, mat[12], mat[13], mat[14]);
    for (int32_t l = 0; l < ns; l++) {
        std::fprintf(stderr, "OBJPROBE   slot-leaf %d size %ld words:", l, (long)slots[l].length);
        for (int64_t o = 0; o + 4 <= slots[l].length; o += 4) std::fprintf(stderr, " %08x", kz_rd_u32(b + slots[l].offset + o));
        std::fprintf(stderr, "\n");
    }
    for (int32_t l = 0; l < nh; l++) {
        int32_t e = heads[l].offset + heads[l].length;
        int32_t p = kz_skip_filler(b, heads[l].offset, e);
        if (e - p < 128) {
            std::fprintf(stderr, "OBJPROBE   leaf %d size %d: too small\n", l, heads[l].length);
            continue;
        }
        // Byte 112 is 64 + 4 * 12, the translation of the matrix that kz_obj_matrix reads; the
        // float 12 bytes further is its last element.
        const uint8_t* t = b + p + 112;
        std::fprintf(stderr, "OBJPROBE   leaf %d size %5d T=(%.3f %.3f %.3f) w=%.3f\n", l, heads[l].length, kz_rd_f32(t),
                     kz_rd_f32(t + 4), kz_rd_f32(t + 8), kz_rd_f32(t + 12));
    }
}

namespace {
struct walk_state {
    const kz_walk_ctx* ctx;
    // keys points into this vector, so it must not change once keys is set, and a copied
    // walk_state would still refer to the original's storage.
    std::vector<uint32_t> sorted;  // the walk's keys, sorted once
    kz_key_set keys;
};
}  // namespace

static void walk_object(walk_state* st, const uint8_t* b, int32_t start, int32_t end, scene* sc) {
    const kz_walk_ctx* ctx = st->ctx;
    kz_walk_counts* cnt = ctx->counts;
    cnt->seen++;
    kz_obj_class c;
    kz_obj_classify(b, start, end, &st->keys, 0, &c);
    if (const char* probe = obj_probe_value())
        if (std::strstr(c.name, probe)) obj_probe(b, start, end, c.name, c.matrix);
    if (c.vista) {
        // Vista objects are counted whether or not there is a scene for them. Without one they are
        // dropped here; with one, the rest of the function appends to that scene in place of the
        // main one.
        cnt->vista++;
        if (!ctx->vista) return;
        cnt->vista_objects++;
        (c.vista == KZ_OBJ_VISTA_PANEL ? cnt->vista_pan : cnt->vista_family)++;
        sc = ctx->vista;
    }
    kz_obj_plan plan;
    kz_obj_plan_meshes(b, start, end, &c, &plan);
    int32_t resolved = 0, unresolved = 0;
    int32_t added = kz_obj_build_meshes(b, &c, &plan, &st->keys, c.matrix, sc, &resolved, &unresolved);
    // Vista objects stay out of the emitted and nothing counts and are not reported. For the
    // others, each object adds to exactly one of those two counts, and no_pair is a subset of
    // nothing.
    if (c.vista) return;

    if (added > 0) {
        cnt->emitted++;
    } else {
        cnt->nothing++;
        if (plan.pairs == 0) cnt->no_pair++;
        if (empty_probe_on())
            std::fprintf(stderr, "EMPTYOBJ %-30s cat %d scen %s leafpairs %d T=(%.1f %.1f %.1f)\n",
                         c.name[0] ? c.name : "?", c.category, kz_scen_class_name(c.cls), plan.pairs, c.matrix[12],
                         c.matrix[13], c.matrix[14]);
    }
    if (ctx->report) {
        // The report points at the name, matrix, slots and plan on this stack frame, so the
        // callback must copy whatever it wants to keep after it returns.
        kz_obj_report r = {b,
                           start,
                           end,
                           c.category,
                           c.name,
                           c.matrix,
                           c.slots,
                           c.slot_count,
                           c.fallback_key,
                           plan.pairs,
                           plan.vertex_leaves,
                           plan.index_leaves,
                           plan.submesh_leaves,
                           plan.records,
                           plan.submeshes,
                           plan.path,
                           plan.bad_slot_empty,
                           (int32_t)plan.covered,
                           resolved,
                           unresolved};
        ctx->report(&r, ctx->user);
    }
}

// Containers nest at most as deep as the chunk walker allows; deeper ones are
// stepped over, so a crafted bundle cannot exhaust the stack.
static void walk_range(walk_state* st, const uint8_t* b, int32_t start, int32_t end, scene* sc, int depth) {
    if (depth >= KZ_CHUNK_MAX_DEPTH) return;
    while ((int64_t)end - start >= 8) {
        uint32_t id = kz_rd_u32(b + start);
        uint32_t size = kz_rd_u32(b + start + 4);
        // Compared in 64 bits before the cast: a size such as 0xFFFFFFFF would turn negative as
        // int32_t. A chunk that overruns its parent ends this level, while the parent goes on
        // after its own end.
        if ((int64_t)size > (int64_t)end - start - 8) return;
        int32_t ps = start + 8, pe = ps + (int32_t)size;
        if (id == KZ_MODEL_OBJECT)
            walk_object(st, b, ps, pe, sc);
        else if (kz_chunk_is_container(id))
            walk_range(st, b, ps, pe, sc, depth + 1);
        // The size excludes the 8 header bytes: a chunk at 100 with size 24 has its payload from
        // 108 to 132, and the next one starts at 132.
        start = pe;
    }
}

void kz_walk_objects(const kz_walk_ctx* ctx, const uint8_t* b, int32_t start, int32_t end, scene* sc) {
    // Counts and a scene are required, and without them the call does nothing. The keys, the vista
    // scene and the report callback are optional.
    if (!ctx || !ctx->counts || !sc || !range_ok(b, start, end)) return;
    walk_state st;
    st.ctx = ctx;
    // The keys are copied so that the caller's array may be in any order and stays as it is.
    // Without keys the set is empty, and every range outside the sky uses its fallback key.
    if (ctx->keys) st.sorted.assign(ctx->keys, ctx->keys + ctx->key_count);
    std::sort(st.sorted.begin(), st.sorted.end());
    st.keys = {st.sorted.data(), (int32_t)st.sorted.size()};
    walk_range(&st, b, start, end, sc, 0);
}

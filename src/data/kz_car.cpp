/*
 * Turns a car's geometry file into a scene of drawable parts for a chosen set of variants.
 * kz_load_car_colored walks the chunks and kz_car_chunk handles one model object at a time: it
 * reads the name, filters it against the selection, and appends parts carrying hashes, a serial
 * and the object's offset. Later passes work from those fields alone: they replace KIT00 parts,
 * drop duplicate detail levels and full roofs, then move the spoiler and exhaust onto sockets. The
 * moves come last because duplicate detection compares bounding boxes, and sockets are sought only
 * in objects that still have parts in the scene.
 */
#include "data/kz_car.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/kz_bytes.h"

// The MOD_ slot number is the index, so the order has to follow those constants. A label too few
// would leave a null pointer at the end, since the array size is fixed by MOD_SLOT_COUNT.
const char* const kz_part_labels[MOD_SLOT_COUNT] = {"Front bumper", "Rear bumper", "Side skirts", "Hood",
                                                    "Headlights",   "Taillights",  "Engine cover", "Trunk audio",
                                                    "Spoiler",      "Exhaust",     "Roof scoop"};

// Model objects read over the whole run; every part carries the number of
// the object it came from.
static int32_t g_kz_car_serial = 0;

// Values without a case, CAR_BODY among them, read as "BODY". The strings are literals and must
// not be freed.
const char* car_cat_name(int32_t category) {
    switch (category) {
        case CAR_GLASS: return "GLASS";
        case CAR_LIGHT: return "LIGHT";
        case CAR_TIRE: return "TIRE";
        case CAR_MISC: return "MISC";
        case CAR_BRAKELIGHT: return "BRAKELIGHT";
        case CAR_MECH: return "MECH";
        case CAR_INTERIOR: return "INTERIOR";
        default: return "BODY";
    }
}

// The first token in table order found anywhere in the name decides the slot; -1 means no slot or
// a null name. "_HOOD" also matches names with "_HOOD_UNDER", so the underside shares the hood's
// slot and is told apart later by under_hood.
int kz_car_part(const char* name) {
    if (!name) return -1;
    static const struct {
        const char* token;
        int slot;
    } k[] = {{"_FRONT_BUMP", MOD_FRONT_BUMPER}, {"_REAR_BUMP", MOD_REAR_BUMPER}, {"_SKIRT", MOD_SKIRTS},
             {"_HOOD", MOD_HOOD},               {"_HEADLIGH", MOD_HEADLIGHTS},  {"_BRAKELIG", MOD_TAILLIGHTS},
             {"_ENGINE", MOD_ENGINE_COVER},     {"_TRUNK_AUDIO", MOD_TRUNK_AUDIO}, {"_EXHAUST", MOD_EXHAUST},
             {"_SPOILER", MOD_SPOILER}};
    for (const auto& t : k)
        if (strstr(name, t.token)) return t.slot;
    return -1;
}

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Finds word followed by two digits; returns its position or -1.
static int find_token(const char* name, int length, const char* word) {
    int wl = (int)strlen(word);
    // The bound leaves room for the word and both digits, so neither the compare nor the digit
    // tests read past length.
    for (int i = 0; i + wl + 2 <= length; i++)
        if (memcmp(name + i, word, (size_t)wl) == 0 && is_digit(name[i + wl]) && is_digit(name[i + wl + 1]))
            return i;
    return -1;
}

// KIT is tried first, so a name with both tokens counts as a kit. For "CAR_KIT05_HOOD_A" the
// number is 5, the token starts at 4 and is 5 long. The outputs are optional and get their
// defaults before any early return, so callers may read them even when the result is
// KZ_VARIANT_NONE.
int kz_name_variant(const char* name, int length, int* number, int* token_start, int* token_len) {
    if (number) *number = 0;
    if (token_start) *token_start = -1;
    if (token_len) *token_len = 0;
    if (!name || length <= 4) return KZ_VARIANT_NONE;
    int kind = KZ_VARIANT_KIT, wl = 3;
    int at = find_token(name, length, "KIT");
    if (at < 0) {
        kind = KZ_VARIANT_STYLE;
        wl = 5;
        at = find_token(name, length, "STYLE");
    }
    if (at < 0) return KZ_VARIANT_NONE;
    if (number) *number = (name[at + wl] - '0') * 10 + (name[at + wl + 1] - '0');
    if (token_start) *token_start = at;
    if (token_len) *token_len = wl + 2;
    return kind;
}

// Searches the raw bytes of the whole buffer, not just the object names. Each number is stored
// once. The search ends when max numbers are stored and sorts afterwards, so a short array holds
// the first ones found, not the lowest. Any kind other than KZ_VARIANT_KIT searches for STYLE.
int kz_car_variant_numbers(const uint8_t* buf, int32_t length, int kind, int* numbers, int max) {
    if (!buf || length <= 0 || !numbers || max <= 0) return 0;
    const char* word = kind == KZ_VARIANT_KIT ? "KIT" : "STYLE";
    int wl = (int)strlen(word);
    int count = 0;
    // Two digits and at least one byte after them.
    for (int64_t i = 0; i + wl + 3 <= length && count < max; i++) {
        if (memcmp(buf + i, word, (size_t)wl) != 0) continue;
        char a = (char)buf[i + wl], b = (char)buf[i + wl + 1];
        if (!is_digit(a) || !is_digit(b)) continue;
        int n = (a - '0') * 10 + (b - '0');
        bool seen = false;
        for (int k = 0; k < count; k++)
            if (numbers[k] == n) seen = true;
        if (!seen) numbers[count++] = n;
    }
    std::sort(numbers, numbers + count);
    return count;
}

// The running hash is passed in, so a caller can continue over several pieces. The 32-bit product
// is meant to wrap.
static uint32_t fnv1a(uint32_t h, const char* p, int n) {
    for (int i = 0; i < n; i++) {
        h ^= (uint8_t)p[i];
        h *= 0x01000193u;
    }
    return h;
}

uint32_t kz_car_hash(const char* text, int n) {
    uint32_t h = fnv1a(0x811C9DC5u, text, n > 0 ? n : 0);
    // Zero marks a missing hash in the matching passes, so a real hash of 0 becomes 1.
    return h ? h : 1;
}

// Length of the name without a trailing "_A" to "_D" level suffix.
static int without_level(const char* name, int n) {
    // "CAR_HOOD_A" goes from 10 to 8 characters, while a name ending in "_E" keeps its full
    // length.
    if (n >= 2 && name[n - 2] == '_' && name[n - 1] >= 'A' && name[n - 1] <= 'D') return n - 2;
    return n;
}

static bool upper(uint8_t c) { return c >= 'A' && c <= 'Z'; }
static bool run_char(uint8_t c) { return upper(c) || (c >= '0' && c <= '9') || c == '_'; }

// Calls fn(run, length) for every run of A-Z, 0-9 and '_' that starts with a
// letter, in order, until fn returns true.
template <typename F>
static bool scan_runs(const uint8_t* p, int64_t n, F fn) {
    // Digits and underscores before the first letter are skipped, so "_1ABC" gives the run "ABC".
    // A run takes in at least its first letter, so each pass moves forward.
    int64_t i = 0;
    while (i < n) {
        if (!upper(p[i])) {
            i++;
            continue;
        }
        int64_t j = i;
        while (j < n && run_char(p[j])) j++;
        if (fn((const char*)p + i, (int)(j - i))) return true;
        i = j;
    }
    return false;
}

// Runs point into the file and have no terminating zero, so the search is bounded by n where
// strstr would read on.
static bool holds(const char* run, int n, const char* word) {
    int wl = (int)strlen(word);
    for (int i = 0; i + wl <= n; i++)
        if (memcmp(run + i, word, (size_t)wl) == 0) return true;
    return false;
}

static int header_leaves(const uint8_t* geo, int32_t start, int32_t end, leaf_pair pairs[4]) {
    int32_t count = 0;
    if (!geo || start < 0 || end < start) return 0;
    // The 4 is the capacity of pairs and has to stay equal to the array size callers declare.
    leaf_query q = {KZ_OBJ_HEADER, pairs, &count, 4};
    asset_chunks_walk(geo, start, end, &q);
    return count;
}

// The first run longer than 4 characters settles the category, even when it matches no word and
// gives CAR_MISC. Later runs and leaves are then not looked at. An object without such a run is
// CAR_MISC too.
int kz_car_category(const uint8_t* geo, int32_t start, int32_t end) {
    leaf_pair h[4];
    int n = header_leaves(geo, start, end, h);
    int cat = CAR_MISC;
    for (int l = 0; l < n; l++) {
        if (h[l].length <= 5) continue;
        bool decided = scan_runs(geo + h[l].offset, h[l].length, [&](const char* r, int len) {
            if (len <= 4) return false;
            // The order of the tests matters: "HEADLIGHT_GLASS" is glass and not a light, BRAKE
            // with LIGHT is caught before LIGHT alone, and BODY, KIT and STYLE come last so that
            // "KIT05_WHEEL" is still a tire.
            if (holds(r, len, "WINDOW") || holds(r, len, "GLASS"))
                cat = CAR_GLASS;
            else if (holds(r, len, "BRAKE") && holds(r, len, "LIGHT"))
                cat = CAR_BRAKELIGHT;
            else if (holds(r, len, "LIGHT") || holds(r, len, "LAMP"))
                cat = CAR_LIGHT;
            else if (holds(r, len, "TIRE") || holds(r, len, "WHEEL") || (len >= 10 && holds(r, len, "FRONT_WHEE")) ||
                     (len >= 9 && holds(r, len, "REAR_WHEE")))
                cat = CAR_TIRE;
            else if (holds(r, len, "ENGINE") || (len >= 7 && holds(r, len, "EXHAUST")))
                cat = CAR_MECH;
            else if (holds(r, len, "BASE") || holds(r, len, "BODY") || holds(r, len, "KIT") || holds(r, len, "STYLE"))
                cat = CAR_BODY;
            else
                cat = CAR_MISC;
            return true;
        });
        if (decided) break;
    }
    return cat;
}

// Takes the first run longer than 4 characters that also holds an underscore, which need not be
// the run kz_car_category judged: with "HEADER" before "CAR_BASE_A", the name is "CAR_BASE_A" but
// the category comes from "HEADER". Without a match, out is an empty string.
void kz_car_mesh_name(const uint8_t* geo, int32_t start, int32_t end, char out[KZ_CAR_NAME_LEN]) {
    out[0] = 0;
    leaf_pair h[4];
    int n = header_leaves(geo, start, end, h);
    for (int l = 0; l < n; l++) {
        bool found = scan_runs(geo + h[l].offset, h[l].length, [&](const char* r, int len) {
            if (len <= 4 || !memchr(r, '_', (size_t)len)) return false;
            // Long names are cut so that the terminating zero still fits.
            int c = len < KZ_CAR_NAME_LEN - 1 ? len : KZ_CAR_NAME_LEN - 1;
            memcpy(out, r, (size_t)c);
            out[c] = 0;
            return true;
        });
        if (found) return;
    }
}

void kz_car_source_name(const uint8_t* geo, int32_t length, const scene_mesh* part, char out[KZ_CAR_NAME_LEN]) {
    out[0] = 0;
    if (!geo || !part || part->source_offset < 8 || part->source_offset > length) return;
    // source_offset points at the object's contents, and the object's size is the word just before
    // them. The range test runs on the unsigned size before it is cast, so the sum below stays
    // within length.
    uint32_t size = kz_rd_u32(geo + part->source_offset - 4);
    if (!kz_in_range(part->source_offset, size, length)) return;
    kz_car_mesh_name(geo, part->source_offset, part->source_offset + (int32_t)size, out);
}

// Looks through the full header leaves, so it also finds words outside the run that gave the name
// or beyond the point where that name was cut.
static bool header_bytes_hold(const uint8_t* geo, const leaf_pair* h, int n, const char* word) {
    for (int l = 0; l < n; l++)
        if (holds((const char*)geo + h[l].offset, h[l].length, word)) return true;
    return false;
}

// A known material overrides the object's category, so a glass pane inside a body object becomes
// CAR_GLASS. Any other key, including 0 for a missing slot, keeps the fallback.
static int material_category(uint32_t key, int fallback) {
    if (key == KZ_MAT_GLASS_A || key == KZ_MAT_GLASS_B) return CAR_GLASS;
    if (key == KZ_MAT_BODY) return CAR_BODY;
    if (key == KZ_MAT_INTERIOR_A || key == KZ_MAT_INTERIOR_B) return CAR_INTERIOR;
    return fallback;
}

// Visitor for the chunk walk. Ids other than KZ_MODEL_OBJECT are only answered with whether they
// are containers. A model object is either rejected by name and selection, before it takes a
// serial, or appended to w->sc as one or more parts.
int kz_car_chunk(const uint8_t* base, uint32_t id, int32_t start, int32_t end, void* user) {
    if (id != KZ_MODEL_OBJECT) return kz_chunk_is_container(id);
    kz_car_walk* w = (kz_car_walk*)user;
    if (!w || !w->sc) return 0;

    // 1. Name.
    char name[KZ_CAR_NAME_LEN];
    kz_car_mesh_name(base, start, end, name);
    int nl = (int)strlen(name);
    // These names are rejected whatever the selection says.
    if (strstr(name, "KITW") || strstr(name, "WIDE") || strstr(name, "DECAL")) return 0;

    // 2. Variant and slot against the selection.
    int number = 0, tok = -1, tok_len = 0;
    int kind = kz_name_variant(name, nl, &number, &tok, &tok_len);
    int slot = kz_car_part(name);
    const part_selection* sel = w->sel;
    int32_t id_sel = slot >= 0 && sel ? sel->slot_id[slot] : 0;
    bool kit00 = kind == KZ_VARIANT_KIT && number == 0;
    // An id above 999 empties the slot: all parts that belong to it are skipped, including those
    // without a variant.
    if (slot >= 0 && id_sel > 999) return 0;
    if (slot >= 0 && id_sel >= 1) {
        // A slot id packs kind and number: 1 to 100 mean kind 1 with numbers 0 to 99, and 101 to
        // 200 mean kind 2. Id 106 gives 105 / 100 + 1 = 2 and 105 % 100 = 5. The result is
        // compared directly with the KZ_VARIANT_ values, so those have to keep matching this
        // scheme.
        int want_kind = (id_sel - 1) / 100 + 1, want_num = (id_sel - 1) % 100;
        // Parts without a variant and KIT00 parts pass even when another variant is chosen. The
        // slot is therefore not left empty if the choice is absent from the file;
        // kz_load_car_colored removes the KIT00 part once a variant has taken its place.
        if (kind != KZ_VARIANT_NONE && !kit00 && (kind != want_kind || number != want_num)) return 0;
    } else {
        // Without a choice for the slot, the car-wide kit and style apply, and a missing selection
        // counts as 0 for both. KIT00 then still passes. A style part passes only if its number
        // matches and it has no slot or is a hood.
        if (kind == KZ_VARIANT_KIT && number != 0 && number != (sel ? sel->kit : 0)) return 0;
        if (kind == KZ_VARIANT_STYLE && (number != (sel ? sel->style : 0) || (slot >= 0 && slot != MOD_HOOD)))
            return 0;
    }

    // 3. Base-name hash: without the level suffix and the variant token.
    uint32_t base_hash = 0;
    // "CAR_KIT05_HOOD_A" and "CAR_KIT00_HOOD_B" both reduce to "CAR__HOOD" and so share a hash,
    // which is how a variant finds the preset part it replaces. Names of 4 characters or fewer
    // keep 0 and match nothing.
    if (nl > 4) {
        int n = without_level(name, nl);
        char tmp[KZ_CAR_NAME_LEN];
        int t = 0;
        for (int i = 0; i < n; i++)
            if (kind == KZ_VARIANT_NONE || i < tok || i >= tok + tok_len) tmp[t++] = name[i];
        base_hash = kz_car_hash(tmp, t);
    }

    // 4. Category and role.
    leaf_pair hdr[4];
    int nh = header_leaves(base, start, end, hdr);
    int cat = kz_car_category(base, start, end);
    int role = KZ_ROLE_NONE;
    // The slot found in the name outranks the header's category, so a headlight whose header says
    // glass is still a light. The brake names below outrank both and also replace a wheel role.
    if (slot == MOD_HEADLIGHTS) cat = CAR_LIGHT;
    if (slot == MOD_TAILLIGHTS || cat == CAR_BRAKELIGHT)
        cat = CAR_BRAKELIGHT;
    else if (cat == CAR_TIRE)
        role = KZ_ROLE_WHEEL;
    if (strstr(name, "_FRONT_BRAK")) {
        cat = CAR_MECH;
        role = KZ_ROLE_FRONT_BRAKE;
    } else if (strstr(name, "_REAR_BRAKE")) {
        cat = CAR_MECH;
        role = KZ_ROLE_REAR_BRAKE;
    }
    // Tested after the overrides, so a part moved to a light or mechanical category is never
    // flagged.
    int bumper = cat == CAR_BODY && (header_bytes_hold(base, hdr, nh, "BUMPER") || header_bytes_hold(base, hdr, nh, "SKIRT"));

    // 5. Group hash over the whole name without its level suffix.
    uint32_t group_hash = 0;
    if (nl > 0) {
        // Keeps the variant token, unlike the base hash: levels "_A" and "_B" of one part share
        // this value, while KIT01 and KIT02 stay apart. kz_car_dedupe_lod compares it.
        group_hash = fnv1a(0x811C9DC5u, name, without_level(name, nl));
        if (!group_hash) group_hash = 1;
    }

    // 6. Texture key: the first slot word that the car's texture pack knows.
    uint32_t tex_key = 0;
    if (w->keys && w->key_count > 0) {
        leaf_pair ts[4];
        int32_t tn = 0;
        leaf_query q = {KZ_OBJ_TEXSLOTS, ts, &tn, 4};
        asset_chunks_walk(base, start, end, &q);
        bool found = false;
        // Slot words are tried in file order against the whole key list, so the order of the slots
        // decides and not that of the pack. Without a match the key stays 0.
        for (int32_t l = 0; l < tn && !found; l++)
            for (int64_t o = 0; o + 4 <= ts[l].length && !found; o += 4) {
                uint32_t word = kz_rd_u32(base + ts[l].offset + o);
                for (int32_t k = 0; k < w->key_count; k++)
                    if (w->keys[k] == word) {
                        tex_key = word;
                        found = true;
                        break;
                    }
            }
    }

    // 7. Leaves and slots.
    leaf_pair vl[64], il[64];
    int32_t vn = 0, in = 0;
    leaf_query qv = {KZ_OBJ_VERTICES, vl, &vn, 64};
    leaf_query qi = {KZ_OBJ_INDICES, il, &in, 64};
    asset_chunks_walk(base, start, end, &qv);
    asset_chunks_walk(base, start, end, &qi);
    // Vertex and index leaves are paired by position, and a surplus leaf on either side is
    // ignored.
    int32_t pairs = vn < in ? vn : in;
    uint32_t texslots[16], matslots[32];
    int ntex = kz_mesh_texslots(base, start, end, texslots, 16);
    int nmat = kz_mesh_matslots(base, start, end, matslots);
    // Also counted for an object that turns out to have no geometry. The gap does no harm, since
    // serials are only compared for equality.
    int32_t serial = ++g_kz_car_serial;
    if (pairs <= 0) return 0;

    scene* sc = w->sc;
    int32_t first_part = sc->count;
    int color_off = w->colors ? 24 : -1;
    uint32_t material = 0;

    if (pairs == 1) {
        // 8. One pair: maybe one part per submesh.
        kz_submesh sm[32];
        int ns = kz_mesh_submeshes(base, start, end, sm, 32);
        bool chain = false;
        if (ns >= 2) {
            // Filler is skipped two bytes at a time to keep the 16-bit indices aligned.
            int32_t is = il[0].offset, ie = il[0].offset + il[0].length;
            while (ie - is >= 2 && base[is] == 0x11 && base[is + 1] == 0x11) is += 2;
            int64_t total = (ie - is) / 2;
            int64_t at = 0;
            // Splitting requires the submeshes to tile the index list from 0 without gap or
            // overlap, each in whole triangles. Up to two indices may be left over: ranges 0 to
            // 300 and 300 to 450 in a list of 451 pass, but a list of 453 fails because a whole
            // triangle would belong to no submesh.
            chain = true;
            for (int s = 0; s < ns && chain; s++) {
                if (sm[s].index_count <= 2 || sm[s].index_count % 3 != 0 || sm[s].first_index != at ||
                    (int64_t)sm[s].first_index + sm[s].index_count > total)
                    chain = false;
                at = (int64_t)sm[s].first_index + sm[s].index_count;
            }
            if (chain && total - at >= 3) chain = false;
        }
        uint32_t s_tex[32], s_mat[32];
        int s_cat[32];
        int largest = 0;
        bool differ = false, same_mat = true, same_tex = true;
        for (int s = 0; s < ns; s++) {
            // Slot numbers come from the file, so one beyond the table reads as key 0 instead of
            // indexing past it.
            s_tex[s] = sm[s].tex_slot < (uint32_t)ntex ? texslots[sm[s].tex_slot] : 0;
            s_mat[s] = sm[s].mat_slot < (uint32_t)nmat ? matslots[sm[s].mat_slot] : 0;
            s_cat[s] = material_category(s_mat[s], cat);
            if (sm[s].index_count > sm[largest].index_count) largest = s;
            if (s > 0) {
                if (s_tex[s] != s_tex[0]) same_tex = false;
                if (s_mat[s] != s_mat[0]) same_mat = false;
                if (s_tex[s] != s_tex[0] || s_mat[s] != s_mat[0] || s_cat[s] != s_cat[0]) differ = true;
            }
        }
        // If the submeshes of a brake agree on a texture, that one replaces the key found through
        // the pack, even when it is 0. Only the unsplit path below uses it.
        if ((role == KZ_ROLE_FRONT_BRAKE || role == KZ_ROLE_REAR_BRAKE) && ns > 0 && same_tex) tex_key = s_tex[0];
        // Submeshes that agree in texture, material and category stay together as one part.
        if (chain && differ) {
            for (int s = 0; s < ns; s++) {
                // A submesh that cannot be added is skipped and the rest are still tried. Only
                // after a success is the last item of the scene the new part.
                if (!kz_add_pair(base, vl[0], il[0], s_cat[s], sc, KZ_CAR_VERTEX_STRIDE, 28, color_off, 0, s_tex[s],
                                 nullptr, (int32_t)sm[s].first_index, (int32_t)sm[s].index_count))
                    continue;
                scene_mesh* m = &sc->items[sc->count - 1];
                // The largest submesh keeps the object's own hash, because kz_car_dedupe_lod reads
                // the hash from the part with the most indices. The others get a value that
                // depends on their texture slot; the added 1 makes slot 0 differ from the plain
                // hash as well.
                m->group_hash = s == largest ? group_hash : group_hash ^ ((sm[s].tex_slot + 1u) * 0x9E3779B9u);
                m->material_key = s_mat[s];
            }
        } else {
            // One part can carry only one material, so mixed materials are recorded as 0.
            material = ns > 0 && same_mat ? s_mat[0] : 0;
            if (kz_add_pair(base, vl[0], il[0], cat, sc, KZ_CAR_VERTEX_STRIDE, 28, color_off, 0, tex_key, nullptr, 0,
                            -1)) {
                sc->items[sc->count - 1].group_hash = group_hash;
                sc->items[sc->count - 1].material_key = material;
            }
        }
    } else {
        // 9. One part per pair.
        for (int32_t p = 0; p < pairs; p++) {
            if (kz_add_pair(base, vl[p], il[p], cat, sc, KZ_CAR_VERTEX_STRIDE, 28, color_off, 0, tex_key, nullptr, 0,
                            -1)) {
                sc->items[sc->count - 1].group_hash = group_hash;
                sc->items[sc->count - 1].material_key = 0;
            }
        }
    }

    // 10. What every part of the object carries.
    for (int32_t i = first_part; i < sc->count; i++) {
        scene_mesh* m = &sc->items[i];
        m->bumper_or_skirt = bumper;
        m->variant_kind = kind;
        m->variant_number = kind ? number : 0;
        m->base_hash = base_hash;
        m->serial = serial;
        // The way back to the object in the file: kz_car_source_name and kz_car_socket read its
        // size and leaves from here, so they need the same geo buffer.
        m->source_offset = start;
        m->wheel_role = (uint8_t)role;
        // Stored one higher than the slot, so that 0 means no slot.
        m->mod_slot1 = (uint8_t)(slot + 1);
        m->under_hood = strstr(name, "_HOOD_UNDER") ? 1 : 0;
    }
    return 0;
}

// --- sockets ------------------------------------------------------------------

static bool socket_matrix_sound(const float* m) {
    // Accepts a rigid placement only: finite values, a last column of 0, 0, 0, 1, and three axis
    // rows of unit length at right angles. The translation in m[12] to m[14] only has to be
    // finite.
    for (int i = 0; i < 16; i++)
        if (!std::isfinite(m[i])) return false;
    double last = std::fabs(m[3]) + std::fabs(m[7]) + std::fabs(m[11]) + std::fabs(m[15] - 1.0);
    if (last > 1e-4) return false;
    for (int a = 0; a < 3; a++)
        for (int b = a; b < 3; b++) {
            // Dot product of rows a and b, wanted as 1 for a row with itself and 0 otherwise. A
            // scale of 1.01 gives 1.0201 and is rejected.
            double d = (double)m[4 * a] * m[4 * b] + (double)m[4 * a + 1] * m[4 * b + 1] +
                       (double)m[4 * a + 2] * m[4 * b + 2];
            if (std::fabs(d - (a == b ? 1.0 : 0.0)) > 0.002) return false;
        }
    return true;
}

// Returns 1 with the matrix, 0 when no object has the key, and -1 when the data is malformed or
// contradicts itself. Only objects that still have a part in the scene are searched, so a dropped
// object contributes no socket. matrix may be null and is written only on 1.
int kz_car_socket(const uint8_t* geo, int32_t length, const scene* parts, uint32_t key, float matrix[16]) {
    if (!geo || !parts || length < 0) return 0;
    std::vector<int32_t> seen;
    bool found = false;
    float first[16];
    for (int32_t p = 0; p < parts->count; p++) {
        int32_t off = parts->items[p].source_offset;
        if (off < 8 || off > length) continue;
        // Parts split from one object share its offset, so each object is read once.
        if (std::find(seen.begin(), seen.end(), off) != seen.end()) continue;
        seen.push_back(off);
        uint32_t size = kz_rd_u32(geo + off - 4);
        if (!kz_in_range(off, size, length)) return -1;
        leaf_pair sl[4];
        int32_t n = 0;
        leaf_query q = {KZ_OBJ_SOCKETS, sl, &n, 4};
        asset_chunks_walk(geo, off, off + (int32_t)size, &q);
        for (int32_t l = 0; l < n; l++) {
            int32_t e = sl[l].offset + sl[l].length;
            int32_t s = kz_skip_filler(geo, sl[l].offset, e);
            // After the filler only whole records may remain; otherwise the record boundaries
            // would be guesswork.
            if ((e - s) % KZ_SOCKET_RECORD != 0) return -1;
            for (int32_t r = s; r + KZ_SOCKET_RECORD <= e; r += KZ_SOCKET_RECORD) {
                if (kz_rd_u32(geo + r) != key) continue;
                float m[16];
                // The key opens the record and the matrix starts 16 bytes in.
                for (int i = 0; i < 16; i++) m[i] = kz_rd_f32(geo + r + 16 + 4 * i);
                if (!socket_matrix_sound(m)) return -1;
                if (!found) {
                    memcpy(first, m, sizeof(first));
                    found = true;
                } else {
                    // Several objects may repeat a socket, but they have to agree within 1e-5 in
                    // all values. If they differ there is no way to choose, so the result is -1.
                    for (int i = 0; i < 16; i++)
                        if (!(std::fabs(m[i] - first[i]) <= 1e-5f)) return -1;
                }
            }
        }
    }
    if (!found) return 0;
    if (matrix) memcpy(matrix, first, sizeof(first));
    return 1;
}

// --- detail levels ------------------------------------------------------------

struct lod_group {
    int32_t serial;
    // Scene index of the object's part with the most indices; its group_hash stands for the whole
    // object.
    int32_t rep;
    // Minimum and maximum for each axis in turn, over all parts of the object.
    float box[6];
    int64_t indices;
    bool dropped;
};

// Closes the gaps in place and keeps the order of the remaining parts. The buffers move along with
// the copied structs.
static void remove_marked(scene* sc, const std::vector<char>& drop) {
    int32_t out = 0;
    for (int32_t i = 0; i < sc->count; i++) {
        if (drop[(size_t)i]) {
            kz_free_mesh(&sc->items[i]);
            continue;
        }
        if (out != i) sc->items[out] = sc->items[i];
        out++;
    }
    // The tail still holds copies of moved or freed pointers. Clearing it prevents a second free
    // of the same buffers.
    for (int32_t i = out; i < sc->count; i++) memset(&sc->items[i], 0, sizeof(scene_mesh));
    sc->count = out;
}

// Groups the parts by serial, then keeps the most detailed object among those that share a group
// hash and occupy much the same space. Whole objects are kept or dropped, never single parts of
// one.
void kz_car_dedupe_lod(scene* sc) {
    if (!sc || sc->count < 2) return;
    std::vector<lod_group> g;
    std::vector<int> group_of((size_t)sc->count);
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        float b[6];
        kz_mesh_bbox(m->vertices, m->vertex_count, b);
        size_t k = 0;
        while (k < g.size() && g[k].serial != m->serial) k++;
        if (k == g.size()) {
            // The box starts inside out, so the first part's bounds replace both ends.
            lod_group n = {m->serial, i, {1e30f, -1e30f, 1e30f, -1e30f, 1e30f, -1e30f}, 0, false};
            g.push_back(n);
        }
        lod_group& G = g[k];
        if (m->index_count > sc->items[G.rep].index_count) G.rep = i;
        for (int a = 0; a < 3; a++) {
            G.box[2 * a] = std::min(G.box[2 * a], b[2 * a]);
            G.box[2 * a + 1] = std::max(G.box[2 * a + 1], b[2 * a + 1]);
        }
        G.indices += m->index_count;
        group_of[(size_t)i] = (int)k;
    }
    for (size_t a = 0; a < g.size(); a++) {
        uint32_t h = sc->items[g[a].rep].group_hash;
        if (g[a].dropped || h == 0) continue;
        size_t keeper = a;
        for (size_t b = a + 1; b < g.size(); b++) {
            if (g[b].dropped || sc->items[g[b].rep].group_hash != h) continue;
            double o = 1;
            bool overlap = true;
            double va = 1, vb = 1;
            for (int ax = 0; ax < 3; ax++) {
                double lo = std::max(g[a].box[2 * ax], g[b].box[2 * ax]);
                double hi = std::min(g[a].box[2 * ax + 1], g[b].box[2 * ax + 1]);
                // Each axis is checked separately because two negative extents would multiply to a
                // positive volume. An object that is flat along an axis never counts as
                // overlapping.
                if (!(lo < hi)) overlap = false;
                o *= hi - lo;
                va *= (double)g[a].box[2 * ax + 1] - g[a].box[2 * ax];
                vb *= (double)g[b].box[2 * ax + 1] - g[b].box[2 * ax];
            }
            if (!overlap) continue;
            double m = std::min(va, vb);
            // The shared volume must be at least 40 percent of the smaller box. With volumes 2.0
            // and 1.0, a shared 0.5 marks two levels of one part, while 0.3 leaves both, as for
            // equally named parts that sit side by side.
            if (!(m > 1e-9) || !(o / m >= 0.4)) continue;
            // Only a strictly higher index count replaces the keeper, so on a tie the earlier
            // object stays. Boxes are still compared with a's box after the keeper has changed.
            if (g[b].indices > g[keeper].indices) {
                g[keeper].dropped = true;
                keeper = b;
            } else {
                g[b].dropped = true;
            }
        }
    }
    std::vector<char> drop((size_t)sc->count, 0);
    bool any = false;
    for (int32_t i = 0; i < sc->count; i++)
        if (g[(size_t)group_of[(size_t)i]].dropped) drop[(size_t)i] = any = true;
    if (any) remove_marked(sc, drop);
}

// --- assembly -----------------------------------------------------------------

static bool copy_mesh(const scene_mesh* src, scene_mesh* dst) {
    *dst = *src;
    // The struct copy also copied the source's pointers. They are cleared before anything can
    // fail, so that freeing a half-made copy cannot release the source's buffers. Wall data is not
    // copied.
    dst->vertices = nullptr;
    dst->colors = nullptr;
    dst->indices = nullptr;
    dst->wall_vertices = nullptr;
    dst->wall_indices = nullptr;
    // A vertex has 8 floats with normals and 5 without.
    size_t nf = (size_t)src->vertex_count * (src->has_normals ? 8 : 5);
    if (src->vertices) {
        // The extra byte avoids a request for 0 bytes, which may return null and would look like a
        // failure.
        dst->vertices = (float*)malloc(nf * sizeof(float) + 1);
        if (!dst->vertices) return false;
        memcpy(dst->vertices, src->vertices, nf * sizeof(float));
    }
    if (src->colors) {
        dst->colors = (uint8_t*)malloc((size_t)src->vertex_count * 4 + 1);
        if (!dst->colors) {
            kz_free_mesh(dst);
            return false;
        }
        memcpy(dst->colors, src->colors, (size_t)src->vertex_count * 4);
    }
    if (src->indices) {
        dst->indices = (uint16_t*)malloc((size_t)src->index_count * 2 + 1);
        if (!dst->indices) {
            kz_free_mesh(dst);
            return false;
        }
        memcpy(dst->indices, src->indices, (size_t)src->index_count * 2);
    }
    return true;
}

// Puts the exhaust on one or two sockets. All copies are made and room is reserved before a part
// is replaced, so any failure leaves the parts as they were.
static void attach_exhaust(const uint8_t* geo, int32_t length, scene* sc) {
    std::vector<int32_t> ex;
    for (int32_t i = 0; i < sc->count; i++)
        if (sc->items[i].mod_slot1 == MOD_EXHAUST + 1) ex.push_back(i);
    if (ex.empty()) return;
    float ma[16], mb[16];
    int ra = kz_car_socket(geo, length, sc, KZ_SOCKET_EXHAUST_A, ma);
    int rb = kz_car_socket(geo, length, sc, KZ_SOCKET_EXHAUST_B, mb);
    // One socket is enough, but a contradictory one (-1) cancels the whole attachment, even if the
    // other is good.
    bool ok = ra >= 0 && rb >= 0 && (ra == 1 || rb == 1);
    for (int32_t i : ex)
        if (sc->items[i].source_offset != sc->items[ex[0]].source_offset) ok = false;
    std::vector<scene_mesh> first, second;
    if (ok) {
        // The first set of copies uses whichever socket exists. A second set is made only when
        // both do.
        const float* m1 = ra == 1 ? ma : mb;
        const float* m2 = ra == 1 && rb == 1 ? mb : nullptr;
        for (int32_t i : ex) {
            scene_mesh c;
            // A failed copy has already released its own buffers and is not in the list, so the
            // cleanup below does not need to know of it.
            if (!copy_mesh(&sc->items[i], &c)) {
                ok = false;
                break;
            }
            kz_car_transform(&c, m1, 1);
            first.push_back(c);
            if (m2) {
                scene_mesh d;
                if (!copy_mesh(&sc->items[i], &d)) {
                    ok = false;
                    break;
                }
                kz_car_transform(&d, m2, 1);
                second.push_back(d);
            }
        }
        // Make room for the second socket's copies before anything changes.
        if (ok && !second.empty()) {
            // Capacity doubles until the copies fit: 63 parts plus 2 in a scene of 64 need 65 and
            // get 128. The sum is 64-bit, and a capacity beyond the 32-bit range counts as
            // failure.
            int64_t need = (int64_t)sc->count + (int64_t)second.size();
            if (need > sc->capacity) {
                int64_t cap = sc->capacity > 0 ? sc->capacity : KZ_SCENE_START_CAPACITY;
                while (cap < need) cap *= 2;
                scene_mesh* grown = cap <= 0x7FFFFFFF ? (scene_mesh*)realloc(sc->items, (size_t)cap * sizeof(scene_mesh))
                                                     : nullptr;
                if (!grown)
                    ok = false;
                else {
                    // Taken over only after success, because a failed realloc leaves the old array
                    // valid and still owned by the scene.
                    sc->items = grown;
                    sc->capacity = (int32_t)cap;
                }
            }
        }
    }
    if (!ok) {
        for (scene_mesh& c : first) kz_free_mesh(&c);
        for (scene_mesh& c : second) kz_free_mesh(&c);
        fprintf(stderr, "car exhaust: unresolved attachment; keeping source geometry\n");
        return;
    }
    // ex and first run in step, so each original is freed and its moved copy takes over the same
    // place, along with ownership of the buffers.
    for (size_t k = 0; k < ex.size(); k++) {
        kz_free_mesh(&sc->items[ex[k]]);
        sc->items[ex[k]] = first[k];
    }
    for (scene_mesh& c : second) kz_scene_push(sc, &c);
}

// Returns the number of parts. The scene is emptied first, so after missing or empty input it
// holds no parts of an earlier car.
int kz_load_car_colored(const uint8_t* geo, int32_t length, scene* out, const uint32_t* keys, int32_t key_count,
                        const part_selection* sel, int vertex_colors) {
    if (!out) return 0;
    kz_free_scene(out);
    if (!geo || length <= 0) return 0;
    kz_car_walk w = {out, keys, key_count, sel, vertex_colors ? 1 : 0};
    asset_chunks_walk_depth(geo, 0, length, kz_car_chunk, &w, 0);

    // Variant parts replace the preset KIT00 parts they stand for.
    std::vector<char> drop((size_t)out->count, 0);
    bool any = false;
    for (int32_t i = 0; i < out->count; i++) {
        const scene_mesh* x = &out->items[i];
        // STYLE00 counts as a variant, but KIT00 is the preset that variants replace.
        bool variant = x->variant_kind == KZ_VARIANT_STYLE || (x->variant_kind == KZ_VARIANT_KIT && x->variant_number != 0);
        if (!variant || x->base_hash == 0) continue;
        for (int32_t j = 0; j < out->count; j++) {
            const scene_mesh* y = &out->items[j];
            if (j == i || y->variant_kind != KZ_VARIANT_KIT || y->variant_number != 0) continue;
            bool same_slot = x->mod_slot1 != 0 && x->mod_slot1 == y->mod_slot1;
            int slot = x->mod_slot1 - 1;
            // Lights and hoods are replaced by slot alone, even if their base names differ. Hood
            // undersides are left out of this rule, so a new hood does not remove the underside,
            // and they are matched by base hash only.
            bool by_slot = same_slot && (slot == MOD_HEADLIGHTS || slot == MOD_TAILLIGHTS ||
                                         (slot == MOD_HOOD && !x->under_hood && !y->under_hood));
            if (y->base_hash == x->base_hash || by_slot) drop[(size_t)j] = any = true;
        }
    }
    if (any) remove_marked(out, drop);

    kz_car_dedupe_lod(out);

    // A full roof gives way to a separate roof of the same variant.
    if (out->count > 0) {
        // Parts do not store their name, so it is read again from the file through source_offset.
        std::vector<std::string> names((size_t)out->count);
        for (int32_t i = 0; i < out->count; i++) {
            char n[KZ_CAR_NAME_LEN];
            kz_car_source_name(geo, length, &out->items[i], n);
            names[(size_t)i] = n;
        }
        std::vector<char> drop2((size_t)out->count, 0);
        bool any2 = false;
        for (int32_t i = 0; i < out->count; i++) {
            if (names[(size_t)i].find("_FULLROOF_") == std::string::npos) continue;
            for (int32_t j = 0; j < out->count; j++) {
                const std::string& o = names[(size_t)j];
                // "_FULLROOF_" does not itself contain "_ROOF_", so the last test only excludes
                // names that hold both. Two full roofs therefore cannot remove each other.
                if (j == i || o.find("_ROOF_") == std::string::npos || o.find("_FULLROOF_") != std::string::npos)
                    continue;
                if (out->items[j].variant_kind == out->items[i].variant_kind &&
                    out->items[j].variant_number == out->items[i].variant_number) {
                    drop2[(size_t)i] = any2 = true;
                    break;
                }
            }
        }
        if (any2) remove_marked(out, drop2);
    }

    // Spoiler onto its mount.
    bool spoiler = false;
    for (int32_t i = 0; i < out->count; i++)
        if (out->items[i].mod_slot1 == MOD_SPOILER + 1) spoiler = true;
    float m[16];
    // With no socket or a contradictory one, the spoiler stays where its own vertices put it.
    if (spoiler && kz_car_socket(geo, length, out, KZ_SOCKET_SPOILER, m) == 1)
        for (int32_t i = 0; i < out->count; i++)
            if (out->items[i].mod_slot1 == MOD_SPOILER + 1) kz_car_transform(&out->items[i], m, 0);

    attach_exhaust(geo, length, out);
    // Read after the exhaust step, which may have added a second set of parts.
    return out->count;
}

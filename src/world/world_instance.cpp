/*
 * Builds the world meshes around a point from chunked bundles. Region outlines pick the home
 * region, the bundle holding that region's section becomes the home bundle, and its placements are
 * turned into transformed copies of its models. world_instance_build_for_event runs this through
 * winst_build_steps, whose stages share one winst_build record and must keep their order, since
 * each reads what earlier ones left there. Sections, model tables and placement tables are not
 * copied but point into the loaded bundle, which therefore has to outlive the walks over it. The
 * caller's two scenes change only in the final append, so a failed build leaves them as they were.
 */
#include "world/world_instance.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "data/kz_bytes.h"
#include "data/kz_chunk.h"
#include "data/kz_raceai.h"
#include "data/kz_texture.h"
#include "data/resource.h"
#include "world/world_object.h"

// One chunk header at pos of [pos, end): 1 with the id and payload range, 0
// when fewer than 8 bytes are left or the payload runs past end.
static int winst_chunk_at(const uint8_t* bundle, int32_t pos, int32_t end, uint32_t* id, int32_t* pay,
                          int32_t* pay_end) {
    // Widened to 64 bits so that the subtraction cannot overflow whatever pos and end are.
    if ((int64_t)end - pos < 8) return 0;
    uint32_t size = kz_rd_u32(bundle + pos + 4);
    // The outputs are written only after this check, so the payload is known to end inside the
    // range when size is narrowed to a signed value. At pos 100 with end 120, a size of 12 gives
    // the payload 108 to 120, while 13 is refused.
    if (!kz_in_range((int64_t)pos + 8, size, end)) return 0;
    *id = kz_rd_u32(bundle + pos);
    *pay = pos + 8;
    *pay_end = pos + 8 + (int32_t)size;
    return 1;
}

// Calls visit(id, payload start, payload end) for every chunk of [start, end)
// in order: 0 on a malformed header or when visit returns 0, else 1.
template <class Visit>
static int winst_each_chunk(const uint8_t* bundle, int32_t start, int32_t end, Visit visit) {
    // An empty range succeeds without a visit. The chunks must fill the range exactly: one to
    // seven bytes left over fail the walk, where winst_parse_section and winst_collect_range
    // accept such a tail.
    int32_t pos = start;
    while (pos < end) {
        uint32_t id;
        int32_t pay, pay_end;
        if (!winst_chunk_at(bundle, pos, end, &id, &pay, &pay_end)) return 0;
        if (!visit(id, pay, pay_end)) return 0;
        // The end of a payload lies at least 8 bytes past pos, even for an empty chunk, so the
        // loop always moves on.
        pos = pay_end;
    }
    return 1;
}

// A null bundle is refused even for an empty range; an empty range of a real bundle is fine.
static bool winst_range_ok(const uint8_t* bundle, int32_t start, int32_t end) {
    return bundle && start >= 0 && end >= start;
}

// Returns 0 for null, empty, non-digit and too large text, so a caller cannot tell these from a
// written "0"; wg_group_flags compares the text itself where that matters.
int32_t wg_numeric_id(const char* text) {
    if (!text || !*text) return 0;
    int32_t v = 0;
    for (const char* p = text; *p; p++) {
        if (*p < '0' || *p > '9') return 0;
        v = v * 10 + (*p - '0');
        // Tested after each digit, so v never exceeds 65535 before the next multiplication and the
        // int cannot overflow on a long string of digits.
        if (v > 65535) return 0;
    }
    return v;
}

// The event number is whatever follows either prefix and must be all digits: "BARRIERS_12" gives
// 12, while "BARRIERS_DEMO" gives 0, the value for a group that belongs to no event.
int32_t wg_event_id(const char* group_name) {
    if (!group_name) return 0;
    if (strncmp(group_name, "BARRIERS_", 9) == 0) return wg_numeric_id(group_name + 9);
    if (strncmp(group_name, "PLAYER_BARRIERS_", 16) == 0) return wg_numeric_id(group_name + 16);
    return 0;
}

// Views a payload as an array of equal records without copying; the result points into payload. An
// empty payload may be null and gives zero records with success.
int winst_fixed_records(const uint8_t* payload, int32_t size, int32_t record_size, const uint8_t** out_records,
                        int32_t* out_count) {
    if (size < 0 || record_size <= 0 || !out_records || !out_count) return 0;
    if (size > 0 && !payload) return 0;
    int32_t skip = 0;
    if (size % record_size != 0) {
        // Leading filler is looked for only when the size does not divide evenly. With 64-byte
        // records, a size of 136 with 8 filler bytes in front leaves 128, or two records; a size
        // of 128 is taken as it is, whatever its first bytes hold.
        skip = kz_skip_filler(payload, 0, size);
        if ((size - skip) % record_size != 0) return 0;
    }
    *out_records = payload ? payload + skip : nullptr;
    *out_count = (size - skip) / record_size;
    return 1;
}

// Gathers the three children first and interprets them afterwards, so they may come in any order.
// The result is built in a local and copied out at the end; on failure the caller's section stays
// zeroed.
int winst_parse_section(const uint8_t* bundle, int32_t start, int32_t end, winst_section* out) {
    if (!out) return 0;
    memset(out, 0, sizeof *out);
    if (!winst_range_ok(bundle, start, end)) return 0;
    // The last child of each id counts.
    int32_t at[3] = {-1, -1, -1}, len[3] = {0, 0, 0};
    int32_t pos = start;
    // Fewer than 8 bytes at the end cannot hold a header and are ignored, but a payload that runs
    // past end still fails the section.
    while ((int64_t)end - pos >= 8) {
        uint32_t id;
        int32_t pay, pay_end;
        if (!winst_chunk_at(bundle, pos, end, &id, &pay, &pay_end)) return 0;
        // Other ids get slot -1 and are stepped over, so a section may carry children that are not
        // used here.
        int slot = id == WINST_SECTION_HEADER ? 0 : id == WINST_MODEL_TABLE ? 1 : id == WINST_PLACEMENT_TABLE ? 2 : -1;
        if (slot >= 0) {
            at[slot] = pay;
            len[slot] = pay_end - pay;
        }
        pos = pay_end;
    }
    // An offset of -1 means the child was never met. A child with an empty payload still has an
    // offset, so an empty placement table passes, while an empty model table is turned down by the
    // count test further on.
    if (at[0] < 0 || at[1] < 0 || at[2] < 0) return 0;
    if (len[0] < WINST_SECTION_HEADER_MIN) return 0;
    int32_t id = kz_rd_i32(bundle + at[0] + WINST_SECTION_ID_AT);
    // Callers index maps with the id after testing only its upper bound, so a negative one must
    // not get through.
    if (id < 0) return 0;
    winst_section s = {};
    s.id = id;
    // The model and placement pointers refer to the bundle's own bytes and are valid only as long
    // as the bundle is.
    if (!winst_fixed_records(bundle + at[1], len[1], WINST_MODEL_SIZE, &s.models, &s.model_count)) return 0;
    if (!winst_fixed_records(bundle + at[2], len[2], WINST_PLACEMENT_SIZE, &s.placements, &s.placement_count))
        return 0;
    if (s.model_count < 1) return 0;
    *out = s;
    return 1;
}

// Kept apart from the full decode so that winst_walk_section can test the range before it pays for
// the rest of the record.
static void winst_read_box(const uint8_t* record, float box_min[3], float box_max[3]) {
    for (int k = 0; k < 3; k++) {
        box_min[k] = kz_rd_f32(record + WINST_PL_BOX_MIN_AT + 4 * k);
        box_max[k] = kz_rd_f32(record + WINST_PL_BOX_MAX_AT + 4 * k);
    }
}

// Decodes only what the record itself holds. The model keys, placement id and fence flag are
// cleared here and filled in by winst_walk_section, which knows the section, the model table and
// the selection.
int winst_decode_placement(const uint8_t* record, int32_t size, winst_placement* out) {
    if (!record || !out || size < WINST_PLACEMENT_SIZE) return 0;
    // Field by field: a memset of the record costs more than the decode.
    out->model_keys[0] = out->model_keys[1] = out->model_keys[2] = 0;
    out->placement_id = 0;
    out->fence = 0;
    // The matrix is column-major, so these three and element 15 form the bottom row 0, 0, 0, 1 of
    // an affine transform.
    out->matrix[3] = out->matrix[7] = out->matrix[11] = 0.0f;
    winst_read_box(record, out->box_min, out->box_max);
    out->model_index = kz_rd_u16(record + WINST_PL_MODEL_AT);
    out->placement_key = kz_rd_u16(record + WINST_PL_KEY_AT);
    // The rotation is stored as nine signed shorts, column by column, with no fourth row. The
    // third short (column 0, row 2) goes to matrix[2] and the fourth (column 1, row 0) skips the
    // gap to matrix[4]. A stored WINST_ROTATION_ONE becomes exactly 1.0, which winst_identity
    // relies on.
    for (int col = 0; col < 3; col++)
        for (int row = 0; row < 3; row++)
            out->matrix[col * 4 + row] =
                (float)kz_rd_i16(record + WINST_PL_ROTATION_AT + 2 * (3 * col + row)) / (float)WINST_ROTATION_ONE;
    for (int k = 0; k < 3; k++) out->matrix[12 + k] = kz_rd_f32(record + WINST_PL_TRANSLATION_AT + 4 * k);
    out->matrix[15] = 1.0f;
    return 1;
}

// Distance from v to [lo, hi], 0 inside; NaN when a value is NaN, so that a
// NaN bound is within no reach.
static double winst_gap(double v, double lo, double hi) {
    // For the interval from 10 to 20, a value of 7 gives 3, 26 gives 6, and 20 itself gives 0.
    if (v < lo) return lo - v;
    if (v > hi) return v - hi;
    if (v >= lo && v <= hi) return 0.0;
    return std::nan("");
}

// A box with a non-finite or inverted side makes its placement count as out of range. Equal
// minimum and maximum are accepted, so flat boxes pass.
static bool winst_box_ok(const float box_min[3], const float box_max[3]) {
    for (int k = 0; k < 3; k++) {
        if (!std::isfinite(box_min[k]) || !std::isfinite(box_max[k])) return false;
        if (box_min[k] > box_max[k]) return false;
    }
    return true;
}

// The pieces of one smokeable fence: "XO_" then "FENCE" in any case.
static bool winst_fence_name(const char* name) {
    // More than 7 characters means room for at least the 8 of the shortest match, "XO_FENCE". The
    // prefix is case-sensitive and the rest is not: "XO_Fence01" matches, "xo_fence01" does not.
    return strlen(name) > 7 && name[0] == 'X' && name[1] == 'O' && name[2] == '_' && strncasecmp(name + 3, "FENCE", 5) == 0;
}

static int32_t wg_lower_bound(const wg_selection* sel, uint16_t section_id, uint16_t placement_index);

// The selection entry of placement i of a section, for ascending i: *cursor
// moves forward through the section's entries instead of searching anew.
static const wg_selection_entry* wg_selection_next(const wg_selection* sel, int32_t section_id, int32_t i,
                                                   int32_t* cursor) {
    // A negative cursor is the walk's mark for no usable selection.
    if (*cursor < 0) return nullptr;
    // Relies on the entries being sorted and on i never falling within a section. With entries at
    // placements 2, 5 and 9, asking for 5 steps over 2 and matches; asking for 7 next steps over
    // 5, stops at 9 and returns null, with 9 still ahead for a later call. Placements out of range
    // are never asked for, so one call may pass several entries.
    while (*cursor < sel->count && sel->entries[*cursor].section_id == section_id &&
           sel->entries[*cursor].placement_index < i)
        (*cursor)++;
    if (*cursor >= sel->count) return nullptr;
    const wg_selection_entry* e = &sel->entries[*cursor];
    return e->section_id == section_id && e->placement_index == i ? e : nullptr;
}

// Handles one section of a walk. The focus is recorded before the map and callback are looked at,
// so a walk without a callback still answers whether a section id is present, which is how
// winst_build_home_bundle uses it. A malformed section or a callback that returns 0 ends the whole
// walk.
static int winst_walk_section(const uint8_t* bundle, int32_t start, int32_t end, winst_walk* w) {
    winst_section s;
    if (!winst_parse_section(bundle, start, end, &s)) return 0;
    if (s.id == w->focus_id) w->focus_found = 1;
    // Without a map every section passes. An id beyond the map's length counts as unmarked, and a
    // section left out this way is skipped, not an error.
    if (w->section_map && (s.id >= w->map_length || !w->section_map[s.id])) return 1;
    if (!w->callback || s.placement_count <= 0) return 1;
    winst_walk_counts* c = w->counts;
    // With an unusable circle no placement is in range, yet each is still counted as seen.
    bool circle_ok = std::isfinite(w->centre_x) && std::isfinite(w->centre_y) && std::isfinite(w->radius) &&
                     w->radius >= 0.0f;
    double r2 = (double)w->radius * w->radius;
    const wg_selection* sel = w->selection;
    int32_t cursor = -1;
    if (sel && sel->entries && sel->count > 0 && s.id <= 65535) cursor = wg_lower_bound(sel, (uint16_t)s.id, 0);
    for (int32_t i = 0; i < s.placement_count; i++) {
        if (c) c->seen++;
        // The box alone decides the range; the rest is decoded only for
        // placements in range.
        const uint8_t* rec = s.placements + (int64_t)i * WINST_PLACEMENT_SIZE;
        float box_min[3], box_max[3];
        winst_read_box(rec, box_min, box_max);
        if (!circle_ok || !winst_box_ok(box_min, box_max)) continue;
        double dx = winst_gap(w->centre_x, box_min[0], box_max[0]);
        double dy = winst_gap(w->centre_y, box_min[1], box_max[1]);
        // Compares squares, so no root is needed, and a box that just touches the circle is in:
        // gaps of 3 and 4 against a radius of 5 compare 25 with 25 and the placement is kept.
        if (r2 < dx * dx + dy * dy) continue;
        if (c) c->in_range++;
        winst_placement p;
        winst_decode_placement(rec, WINST_PLACEMENT_SIZE, &p);
        // The index comes from the file and is used to address the model table below. A bad one
        // drops this placement alone and the walk goes on.
        if (p.model_index >= s.model_count) {
            if (c) c->rejected++;
            continue;
        }
        const wg_selection_entry* e = wg_selection_next(sel, s.id, i, &cursor);
        // The low three bits must hold WG_FLAG_HIDE and nothing else. Flags of all groups listing
        // a placement are merged, so another of these bits set by a second group keeps it visible.
        // A placement with no entry is never hidden.
        if (e && (e->flags & 7) == WG_FLAG_HIDE) {
            if (c) c->hidden++;
            continue;
        }
        const uint8_t* model = s.models + (int64_t)p.model_index * WINST_MODEL_SIZE;
        // The terminator is added in a buffer one byte longer than the field, so a name that fills
        // its field completely still ends.
        char name[WINST_MODEL_NAME_LEN + 1];
        memcpy(name, model, WINST_MODEL_NAME_LEN);
        name[WINST_MODEL_NAME_LEN] = 0;
        // The keys belong to the model entry, not to the placement record. The id that follows
        // packs section and index together: section 5 with placement 3 gives 5 * 65536 + 3 =
        // 327683.
        for (int k = 0; k < 3; k++) p.model_keys[k] = kz_rd_u32(model + WINST_MODEL_KEYS_AT + 4 * k);
        // Unsigned, so an id past 32767 wraps instead of overflowing.
        p.placement_id = (int32_t)((uint32_t)s.id * 65536u + (uint32_t)i);
        // Both signs are needed: a group has to list the placement as smokeable and the model name
        // has to be a fence piece. Without a selection there are therefore no fences.
        p.fence = e && (e->flags & WG_FLAG_SMOKEABLE) && winst_fence_name(name);
        if (!w->callback(&p, name, w->user)) return 0;
    }
    return 1;
}

// The depth limit bounds the recursion on nested containers; going past it fails the whole walk
// instead of skipping the branch.
static int winst_walk_range(const uint8_t* bundle, int32_t start, int32_t end, winst_walk* w, int depth) {
    if (depth > WINST_MAX_DEPTH) return 0;
    return winst_each_chunk(bundle, start, end, [&](uint32_t id, int32_t pay, int32_t pay_end) {
        if (id == WINST_SECTION) return winst_walk_section(bundle, pay, pay_end, w);
        if (kz_chunk_is_container(id)) return winst_walk_range(bundle, pay, pay_end, w, depth + 1);
        return 1;
    });
}

// The walk record is both input and output. focus_found is only ever set here and the counts only
// grow, so the caller starts from a zeroed record.
int winst_walk_sections(const uint8_t* bundle, int32_t start, int32_t end, winst_walk* walk) {
    if (!walk || !winst_range_ok(bundle, start, end)) return 0;
    return winst_walk_range(bundle, start, end, walk, 0);
}

// Section containers are never entered: the section walk does not look for
// sections inside sections, so neither do the other walks.
int winst_mark_section_ids(const uint8_t* bundle, int32_t start, int32_t end, int depth,
                           uint8_t map[WINST_SECTION_IDS]) {
    // The map is added to, not cleared, so the caller hands in a zeroed one. If the walk fails
    // part-way, marks already made stay in it, and the result must be tested before the map is
    // used.
    if (!map || !winst_range_ok(bundle, start, end) || depth < 0 || depth > WINST_MAX_DEPTH) return 0;
    return winst_each_chunk(bundle, start, end, [&](uint32_t id, int32_t pay, int32_t pay_end) {
        if (id == WINST_SECTION) {
            winst_section s;
            // A section that does not parse, or whose id does not fit the map, fails the entire
            // walk.
            if (!winst_parse_section(bundle, pay, pay_end, &s) || s.id >= WINST_SECTION_IDS) return 0;
            map[s.id] = 1;
            return 1;
        }
        if (kz_chunk_is_container(id)) return winst_mark_section_ids(bundle, pay, pay_end, depth + 1, map);
        return 1;
    });
}

// Records where the two tables lie, at any depth of nesting. Bit 1 of the flags stands for the
// members and bit 2 for the groups, so 3 means both were found.
static int wg_find_range(const uint8_t* bundle, int32_t start, int32_t end, int depth, wg_tables* out) {
    if (depth < 0 || depth > WINST_MAX_DEPTH) return 0;
    return winst_each_chunk(bundle, start, end, [&](uint32_t id, int32_t pay, int32_t pay_end) {
        if (id == WG_MEMBERS || id == WG_GROUPS) {
            int bit = id == WG_MEMBERS ? 1 : 2;
            // A second table of the same kind is an error, as there would be no telling which one
            // the group indices refer to.
            if (out->flags & bit) return 0;
            out->flags |= bit;
            if (id == WG_MEMBERS) {
                out->members = bundle + pay;
                out->members_size = pay_end - pay;
            } else {
                out->groups = bundle + pay;
                out->groups_size = pay_end - pay;
            }
            return 1;
        }
        if (kz_chunk_is_container(id)) return wg_find_range(bundle, pay, pay_end, depth + 1, out);
        return 1;
    });
}

// Success means the chunks were well formed, not that a table was found; callers test the flags
// for 3. The table pointers lead into bundle and die with it.
int wg_find(const uint8_t* bundle, int32_t size, int depth, wg_tables* out) {
    if (!out) return 0;
    memset(out, 0, sizeof *out);
    if (winst_range_ok(bundle, 0, size) && wg_find_range(bundle, 0, size, depth, out)) return 1;
    // Clears what a failed walk may already have stored, so a caller never sees one table without
    // the other's verdict.
    memset(out, 0, sizeof *out);
    return 0;
}

// The order of a selection: section first, then placement index. The key and flags are ignored, so
// two entries for the same placement compare equal, which winst_scenery_tables uses to find
// duplicates.
int wg_selected_cmp(const void* a, const void* b) {
    const wg_selection_entry* x = (const wg_selection_entry*)a;
    const wg_selection_entry* y = (const wg_selection_entry*)b;
    if (x->section_id != y->section_id) return x->section_id < y->section_id ? -1 : 1;
    if (x->placement_index != y->placement_index) return x->placement_index < y->placement_index ? -1 : 1;
    return 0;
}

// Index of the first entry at or after (section id, placement index).
static int32_t wg_lower_bound(const wg_selection* sel, uint16_t section_id, uint16_t placement_index) {
    // Only the first two fields matter to the comparison. Among (4,0), (4,7) and (9,2), a search
    // for (4,3) returns 1 and one for (9,5) returns 3, the count, so callers must test the result
    // before they read the entry.
    wg_selection_entry key = {section_id, placement_index, 0, 0, 0};
    int32_t lo = 0, hi = sel->count;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (wg_selected_cmp(&sel->entries[mid], &key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Single lookup for callers that do not go through a section in order; the walk uses
// wg_selection_next instead. The selection must be sorted.
const wg_selection_entry* wg_selection_find(const wg_selection* selection, int32_t section_id, int32_t placement_index) {
    if (!selection || !selection->entries || selection->count <= 0) return nullptr;
    // Entries store both numbers in 16 bits, so larger ones cannot be present and are refused
    // before the narrowing casts.
    if (section_id < 0 || section_id > 65535 || placement_index < 0 || placement_index > 65535) return nullptr;
    int32_t i = wg_lower_bound(selection, (uint16_t)section_id, (uint16_t)placement_index);
    if (i >= selection->count) return nullptr;
    const wg_selection_entry* e = &selection->entries[i];
    return e->section_id == section_id && e->placement_index == placement_index ? e : nullptr;
}

// Compares the entries naming this section with its real placements and ticks each one that
// agrees. A section that no entry names passes.
static int winst_check_section(const winst_section* s, wg_selection* sel) {
    if (s->id > 65535) return 1;
    for (int32_t i = wg_lower_bound(sel, (uint16_t)s->id, 0); i < sel->count && sel->entries[i].section_id == s->id;
         i++) {
        wg_selection_entry* e = &sel->entries[i];
        // An entry already ticked means a second section with the same id has turned up, which
        // makes the entry ambiguous.
        if (e->checked) return 0;
        if (e->placement_index >= s->placement_count) return 0;
        const uint8_t* rec = s->placements + (int64_t)e->placement_index * WINST_PLACEMENT_SIZE;
        // The stored key has to equal the placement's own, which ties the selection to this very
        // bundle and not merely to one with enough placements.
        if (kz_rd_u16(rec + WINST_PL_KEY_AT) != e->placement_key) return 0;
        if (kz_rd_u16(rec + WINST_PL_MODEL_AT) >= s->model_count) return 0;
        e->checked = 1;
    }
    return 1;
}

// Needs a sorted selection with every checked field at 0. Success only says that no entry
// contradicts the bundle: an entry whose section never appears just stays unticked, so the caller
// has to look for those afterwards.
int winst_check_scenery(const uint8_t* bundle, int32_t start, int32_t end, int depth, wg_selection* selection) {
    if (!selection || selection->count < 0 || (selection->count > 0 && !selection->entries)) return 0;
    if (!winst_range_ok(bundle, start, end) || depth < 0 || depth > WINST_MAX_DEPTH) return 0;
    return winst_each_chunk(bundle, start, end, [&](uint32_t id, int32_t pay, int32_t pay_end) {
        if (id == WINST_SECTION) {
            winst_section s;
            return winst_parse_section(bundle, pay, pay_end, &s) && winst_check_section(&s, selection) ? 1 : 0;
        }
        if (kz_chunk_is_container(id)) return winst_check_scenery(bundle, pay, pay_end, depth + 1, selection);
        return 1;
    });
}

// Each region owns its points in a separate allocation, so count must cover exactly the filled
// elements.
void winst_free_regions(region_polygon* list, int32_t count) {
    if (!list) return;
    for (int32_t i = 0; i < count; i++) free(list[i].points);
    free(list);
}

// Growing list used during parsing. The first count items each own their points; slots past that
// are uninitialised.
struct winst_region_list {
    region_polygon* items;
    int32_t count, capacity;
};

// Appends one region with its own copy of the points, so the result does not depend on the bundle
// staying loaded.
static int winst_region_push(winst_region_list* l, const uint8_t* rec, int32_t n) {
    if (l->count == l->capacity) {
        int64_t cap = l->capacity ? (int64_t)l->capacity * 2 : 16;
        if (cap > 0x7FFFFFFF) return 0;
        // The list keeps its old pointer until the growth has succeeded, so after a failure the
        // items are still there for winst_parse_regions to free.
        region_polygon* grown = (region_polygon*)realloc(l->items, (size_t)cap * sizeof(region_polygon));
        if (!grown) return 0;
        l->items = grown;
        l->capacity = (int32_t)cap;
    }
    region_polygon r = {};
    // The points are allocated before count goes up. If this fails, the list does not include the
    // half-made region and the cleanup never touches it.
    r.points = (float*)malloc((size_t)n * WINST_REGION_POINT_SIZE);
    if (!r.points) return 0;
    r.id = kz_rd_u16(rec + WINST_REGION_ID_AT);
    for (int k = 0; k < 4; k++) r.bounds[k] = kz_rd_f32(rec + WINST_REGION_BOUNDS_AT + 4 * k);
    for (int32_t k = 0; k < 2 * n; k++) r.points[k] = kz_rd_f32(rec + WINST_REGION_HEAD + 4 * k);
    r.point_count = n;
    l->items[l->count++] = r;
    return 1;
}

// Records of one outline leaf, each followed by any 0x11 filler.
static int winst_region_leaf(const uint8_t* bundle, int32_t start, int32_t end, winst_region_list* l) {
    int32_t pos = kz_skip_filler(bundle, start, end);
    while (pos < end) {
        if ((int64_t)end - pos < WINST_REGION_HEAD) return 0;
        int32_t n = kz_rd_u16(bundle + pos + WINST_REGION_COUNT_AT);
        // The limit on n also keeps the size computed next small. Each record has its own length,
        // so one bad count would put every later record out of step; the leaf is given up instead.
        if (n < 1 || n > WINST_REGION_MAX_POINTS) return 0;
        int32_t size = WINST_REGION_HEAD + n * WINST_REGION_POINT_SIZE;
        if ((int64_t)end - pos < size) return 0;
        if (!winst_region_push(l, bundle + pos, n)) return 0;
        pos = kz_skip_filler(bundle, pos + size, end);
    }
    return 1;
}

// Children other than outlines are stepped over without an error.
static int winst_region_container(const uint8_t* bundle, int32_t start, int32_t end, winst_region_list* l) {
    return winst_each_chunk(bundle, start, end, [&](uint32_t id, int32_t pay, int32_t pay_end) {
        return id == WINST_REGION_OUTLINE ? winst_region_leaf(bundle, pay, pay_end, l) : 1;
    });
}

// Looks for region containers at the top level only and does not descend into others. Returns the
// number of regions; a bundle with none counts as a failure, like a malformed one. On success the
// caller owns the list and frees it with winst_free_regions.
int32_t winst_parse_regions(const uint8_t* bundle, int32_t size, region_polygon** out_list, int32_t* out_count) {
    if (!out_list || !out_count) return 0;
    *out_list = nullptr;
    *out_count = 0;
    if (!winst_range_ok(bundle, 0, size)) return 0;
    winst_region_list l = {nullptr, 0, 0};
    int ok = winst_each_chunk(bundle, 0, size, [&](uint32_t id, int32_t pay, int32_t pay_end) {
        return id == WINST_REGIONS ? winst_region_container(bundle, pay, pay_end, &l) : 1;
    });
    if (!ok || l.count == 0) {
        winst_free_regions(l.items, l.count);
        return 0;
    }
    *out_list = l.items;
    *out_count = l.count;
    return l.count;
}

// Even-odd test with the outline itself counted as inside. The outline closes by itself, so the
// first point need not be repeated at the end.
int in_polygon(const float* points, int32_t count, float x, float y) {
    if (!points || count < 1) return 0;
    // In double: differences and products of floats are then exact, so a
    // point on an edge is found on it.
    const double px = x, py = y;
    int inside = 0;
    // (d, e) is the previous vertex and (f, g) the current one. Starting from the last vertex
    // makes the first pass test the closing edge.
    double d = points[2 * (count - 1)], e = points[2 * (count - 1) + 1];
    for (int32_t i = 0; i < count; i++) {
        double f = points[2 * i], g = points[2 * i + 1];
        // Zero when the point lies on the line through the edge; the tolerance grows with the
        // edge's length, and the box test after it confines the match to the edge itself. For (5,
        // 0) on the edge from (0, 0) to (10, 0) the value is 0 and 5 lies between 0 and 10, so the
        // result is 1.
        double cross = (px - f) * (e - g) - (py - g) * (d - f);
        if (std::fabs(cross) <= (std::fabs(d - f) + std::fabs(e - g) + 1.0) * 1e-6 &&
            px >= std::fmin(f, d) - 1e-6 && px <= std::fmax(f, d) + 1e-6 && py >= std::fmin(g, e) - 1e-6 &&
            py <= std::fmax(g, e) + 1e-6)
            return 1;
        // Counts edges crossed by a ray towards larger x. The strict comparison on both ends makes
        // a vertex shared by two edges count once, and it is never true for a horizontal edge, so
        // e - g is not zero in the division. In the square from (0, 0) to (10, 10), the point (5,
        // 5) crosses only the side at x = 10 and ends up inside.
        if ((py < g) != (py < e) && px < (py - g) * (d - f) / (e - g) + f) inside ^= 1;
        d = f;
        e = g;
    }
    return inside;
}

// Twice the outline's area.
static double winst_region_measure(const region_polygon* r) {
    // Shoelace sum over the closed outline; a square of side 10 gives 200. The absolute value
    // makes the winding direction irrelevant, and since results are only compared with each other
    // the factor of two does no harm. At least one point is required.
    const float* p = r->points;
    int32_t n = r->point_count;
    double sum = 0.0;
    double xp = p[2 * (n - 1)], yp = p[2 * (n - 1) + 1];
    for (int32_t i = 0; i < n; i++) {
        double x = p[2 * i], y = p[2 * i + 1];
        sum += xp * y - x * yp;
        xp = x;
        yp = y;
    }
    return std::fabs(sum);
}

// The bounds are ordered minimum x, minimum y, maximum x, maximum y, edges included. A NaN on
// either side makes the test false.
static bool winst_in_bounds(const float b[4], double x, double y) {
    return x >= b[0] && x <= b[2] && y >= b[1] && y <= b[3];
}

// Answers two questions in one pass: which regions have bounds within radius of the point, marked
// by id in map, and which region contains the point, given in out_home as an index into list and
// not as an id. With no containing region out_home is -1.
int32_t winst_select_regions(const region_polygon* list, int32_t count, float x, float y, float radius,
                             uint8_t* map, int32_t map_length, int32_t* out_home) {
    if (out_home) *out_home = -1;
    if (count < 0 || map_length < 0 || !list || !map || radius < 0.0f) return 0;
    if (count == 0) {
        memset(map, 0, (size_t)map_length);
        return 0;
    }
    // All ids are checked before the map is cleared, so a refused call leaves the map untouched
    // and the marking below needs no test.
    for (int32_t i = 0; i < count; i++)
        if (list[i].id < 0 || list[i].id >= map_length) return 0;
    memset(map, 0, (size_t)map_length);
    int32_t home = -1, marked = 0;
    double best = 0.0;
    const double r2 = (double)radius * radius;
    for (int32_t i = 0; i < count; i++) {
        const region_polygon* r = &list[i];
        double dx = winst_gap(x, r->bounds[0], r->bounds[2]);
        double dy = winst_gap(y, r->bounds[1], r->bounds[3]);
        // The cheap bounds test spares most regions the polygon test.
        if (winst_in_bounds(r->bounds, x, y) && in_polygon(r->points, r->point_count, x, y)) {
            double a = winst_region_measure(r);
            // Outlines may overlap; the smallest one wins, so a region lying inside a bigger one
            // is found. Of equal areas the earlier in the list stays.
            if (home < 0 || a < best) {
                home = i;
                best = a;
            }
        }
        // Put this way round so that a NaN distance fails the comparison and marks nothing.
        if (r2 >= dx * dx + dy * dy) {
            map[r->id] = 1;
            // Counts regions, not ids: two outlines with the same id add two but set one map byte.
            marked++;
        }
    }
    if (out_home) *out_home = home;
    return marked;
}

// The start point of one region: the vertex mean, else the centre of its
// bounds, else its first point.
static void winst_region_focus(const region_polygon* r, float* fx, float* fy) {
    // The mean can fall outside a bent outline. For the L with corners (0,0), (10,0), (10,1),
    // (1,1), (1,10), (0,10) it is about (3.67, 3.67), and the centre of the bounds is (5, 5); both
    // lie outside, so the first point (0, 0) is used.
    double sx = 0.0, sy = 0.0;
    for (int32_t i = 0; i < r->point_count; i++) {
        sx += r->points[2 * i];
        sy += r->points[2 * i + 1];
    }
    float mx = (float)(sx / r->point_count), my = (float)(sy / r->point_count);
    float cx = (float)(((double)r->bounds[0] + r->bounds[2]) * 0.5);
    float cy = (float)(((double)r->bounds[1] + r->bounds[3]) * 0.5);
    auto holds = [r](float x, float y) {
        return winst_in_bounds(r->bounds, x, y) && in_polygon(r->points, r->point_count, x, y);
    };
    // The centre is only the provisional choice: the mean replaces it when it holds, and whichever
    // is left must hold too or the first point takes over.
    float x = cx, y = cy;
    if (holds(mx, my)) x = mx, y = my;
    if (!holds(x, y)) x = r->points[0], y = r->points[1];
    *fx = x;
    *fy = y;
}

// Chooses a start point when none is given: of the regions that have both an outline in the
// companion and a section in the stream, the one whose focus lies nearest the origin. The outputs
// are written only when such a region exists.
int winst_default_focus(const uint8_t* companion, int32_t companion_size, const uint8_t* stream, int32_t stream_size,
                        float* out_x, float* out_y) {
    if (!out_x || !out_y) return 0;
    region_polygon* list = nullptr;
    int32_t count = 0;
    if (!winst_parse_regions(companion, companion_size, &list, &count)) return 0;
    uint8_t* map = (uint8_t*)calloc(WINST_SECTION_IDS, 1);
    int found = 0;
    if (map && winst_mark_section_ids(stream, 0, stream_size, 0, map)) {
        double best = 0.0;
        int32_t best_id = 0;
        float bx = 0.0f, by = 0.0f;
        for (int32_t i = 0; i < count; i++) {
            const region_polygon* r = &list[i];
            // An outline without a matching section in the stream would lead to a place with
            // nothing to show.
            if (r->id > 65535 || !map[r->id]) continue;
            float x, y;
            winst_region_focus(r, &x, &y);
            // A NaN would make the nearest-first choice depend on the order.
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            double d = (double)x * x + (double)y * y;
            // On equal distances the lower id decides, so the outcome does not depend on the order
            // in the file. Foci at (3, 4) and (4, 3) both give 25.
            if (!found || d < best || (d == best && r->id < best_id)) {
                found = 1;
                best = d;
                best_id = r->id;
                bx = x;
                by = y;
            }
        }
        if (found) {
            *out_x = bx;
            *out_y = by;
        }
    }
    // Reached on every path after parsing, with map possibly null, which free accepts.
    free(map);
    winst_free_regions(list, count);
    return found;
}

// ---- models and mesh placement ---------------------------------------------------------

static std::atomic<int32_t> winst_placement_live_allocations{0};

// Buffers taken with winst_alloc less those given back through winst_release.
int32_t winst_test_placement_live_allocations(void) { return winst_placement_live_allocations.load(); }

// Vertex and index limits for one build. They are read once when a build starts, so a change does
// not affect a build already running.
static std::atomic<int64_t> winst_limit_vertices{WINST_BUILD_MAX_VERTICES};
static std::atomic<int64_t> winst_limit_indices{WINST_BUILD_MAX_INDICES};

// Can only tighten the limits. Zero, a negative number or anything at or above the built-in
// maximum restores that maximum.
void winst_test_limit_build(int64_t max_vertices, int64_t max_indices) {
    auto clamp = [](int64_t v, int64_t limit) { return v > 0 && v < limit ? v : limit; };
    winst_limit_vertices = clamp(max_vertices, WINST_BUILD_MAX_VERTICES);
    winst_limit_indices = clamp(max_indices, WINST_BUILD_MAX_INDICES);
}

// A 32-bit FNV-1a hash over the upper-cased name, which makes name matching independent of case.
// Hash and copy stop after the same WINST_MODEL_KEY_NAME - 1 characters, so they always describe
// the same text, and names that differ only beyond that count as equal. A null name hashes like an
// empty one, which is not 0.
uint32_t winst_name_key(const char* name, char out[WINST_MODEL_KEY_NAME]) {
    uint32_t h = 0x811C9DC5u;
    int32_t n = 0;
    for (; name && name[n] && n < WINST_MODEL_KEY_NAME - 1; n++) {
        uint8_t c = (uint8_t)name[n];
        if (c >= 'a' && c <= 'z') c = (uint8_t)(c - 32);
        if (out) out[n] = (char)c;
        h = (h ^ c) * 16777619u;
    }
    if (out) out[n] = 0;
    return h;
}

// Releases the meshes and the item array but not the scene itself. The fields are reset, so a
// second call finds nothing to do; winst_build_release relies on this after the meshes have moved
// elsewhere.
void winst_free_scene(scene* sc) {
    if (!sc) return;
    for (int32_t i = 0; sc->items && i < sc->count; i++) {
        free(sc->items[i].vertices);
        free(sc->items[i].colors);
        free(sc->items[i].indices);
    }
    free(sc->items);
    sc->items = nullptr;
    sc->count = 0;
    sc->capacity = 0;
}

void winst_free_models(winst_models* models) {
    if (!models) return;
    for (int32_t i = 0; models->items && i < models->count; i++) winst_free_scene(&models->items[i].sc);
    free(models->items);
    memset(models, 0, sizeof *models);
}

// The probe of the model collection's texture slots, read once per process.
static const char* winst_slot_probe_value() {
    // Initialised on the first call only, so later changes to the environment have no effect; null
    // while the variable is unset.
    static const char* v = getenv("TARVEX_SLOT_PROBE");
    return v;
}

// Diagnostic output to stderr for models whose name contains the probe text; it changes nothing in
// the model. A slot whose key is not among the known ones is printed as resolved to 0.
static void winst_slot_probe(const kz_obj_class* c, const kz_obj_plan* plan, const kz_key_set* keys) {
    // Records count as read only where per-submesh emission was tried.
    bool tried = plan->pairs == 1 && c->category != MESH_GLOW && plan->submesh_leaves == 1 && plan->records > 0;
    int32_t nsub = tried ? plan->records : 0;
    fprintf(stderr, "SLOTPROBE %-28s nslot=%d nsub=%d sub_ok=%d pairs=%d cat=%d texkey=%08x\n", c->name, c->slot_count,
            nsub, plan->per_submesh, plan->pairs, c->category, c->fallback_key);
    for (int32_t j = 0; j < c->slot_count; j++)
        fprintf(stderr, "SLOTPROBE   slot[%d]=%08x resolved=%08x\n", j, c->slots[j],
                kz_key_set_has(keys, c->slots[j]) ? c->slots[j] : 0u);
    for (int32_t i = 0; i < nsub; i++)
        fprintf(stderr, "SLOTPROBE   sub[%d] start=%u count=%u mat=%u matid=%08x\n", i, plan->submeshes[i].first_index,
                plan->submeshes[i].index_count, plan->submeshes[i].tex_slot, plan->submeshes[i].mat_slot);
}

// The u32 16 bytes after the filler of the first header leaf, 0 without one.
static uint32_t winst_header_key(const uint8_t* bundle, int32_t start, int32_t end) {
    leaf_pair head;
    int32_t n = 0;
    leaf_query q = {KZ_OBJ_HEADER, &head, &n, 1};
    asset_chunks_walk(bundle, start, end, &q);
    if (n < 1) return 0;
    int32_t e = head.offset + head.length;
    int32_t p = kz_skip_filler(bundle, head.offset, e);
    // Filler in front of the header does not count towards the key's offset, and all 4 bytes of
    // the key have to lie inside the leaf. A result of 0 later keeps the model out of the key
    // index, so it can be found by name only.
    if ((int64_t)e - p < WINST_HEADER_KEY_AT + 4) return 0;
    return kz_rd_u32(bundle + p + WINST_HEADER_KEY_AT);
}

// Copies the struct alone, so the mesh arrays pass to the list on success. On failure they still
// belong to the caller, which has to free them.
static int winst_models_push(winst_models* models, const winst_model* m) {
    if (models->count == models->capacity) {
        int64_t cap = models->capacity > 0 ? (int64_t)models->capacity * 2 : 64;
        if (cap > 0x7FFFFFFF || cap < models->count + 1) return 0;
        winst_model* grown = (winst_model*)realloc(models->items, (size_t)cap * sizeof(winst_model));
        if (!grown) return 0;
        models->items = grown;
        models->capacity = (int32_t)cap;
    }
    models->items[models->count++] = *m;
    return 1;
}

// Turns one object into a model: classify it, plan its meshes from that, then build them. An
// object that yields no mesh is dropped without an error, since a placement could show nothing of
// it.
static void winst_collect_one(winst_models* models, const uint8_t* bundle, int32_t start, int32_t end,
                              const kz_key_set* keys) {
    if (!models) return;
    if (!winst_range_ok(bundle, start, end)) return;  // no name and no meshes: nothing to keep
    kz_obj_class c;
    kz_obj_classify(bundle, start, end, keys, 1, &c);
    kz_obj_plan plan;
    kz_obj_plan_meshes(bundle, start, end, &c, &plan);
    if (const char* probe = winst_slot_probe_value())
        if (c.name[0] && kz_icontains(c.name, (int)strlen(c.name), probe)) winst_slot_probe(&c, &plan, keys);
    winst_model m = {};
    m.header_key = winst_header_key(bundle, start, end);
    // Model space: the builder applies no matrix.
    if (kz_obj_build_meshes(bundle, &c, &plan, keys, nullptr, &m.sc, nullptr, nullptr) <= 0) {
        winst_free_scene(&m.sc);
        return;
    }
    // Every mesh carries its model's header key in the first slot; placed copies inherit it,
    // because they start as a struct copy of the mesh.
    for (int32_t i = 0; i < m.sc.count; i++) m.sc.items[i].name_keys[0] = m.header_key;
    // The object's own matrix is kept beside the untransformed meshes. Only
    // winst_build_direct_ground applies it, and only where own_matrix is set.
    memcpy(m.matrix, c.matrix, sizeof m.matrix);
    m.name_hash = winst_name_key(c.name, m.name);
    m.own_matrix = c.matrix_ok ? 1 : 0;
    m.vista = c.vista != KZ_OBJ_SCENE ? 1 : 0;
    if (!winst_models_push(models, &m)) winst_free_scene(&m.sc);
}

// The known keys as a sorted set.
static std::vector<uint32_t> winst_sorted_keys(const uint32_t* keys, int32_t key_count) {
    // Sorts a copy, so the caller's array keeps its order. Duplicates stay in.
    std::vector<uint32_t> v;
    if (keys && key_count > 0) v.assign(keys, keys + key_count);
    std::sort(v.begin(), v.end());
    return v;
}

void winst_collect_model(winst_models* models, const uint8_t* bundle, int32_t start, int32_t end,
                         const uint32_t* keys, int32_t key_count) {
    std::vector<uint32_t> sorted = winst_sorted_keys(keys, key_count);
    // The set only points at the vector's storage, so the vector has to live until the call below
    // has returned.
    kz_key_set set = {sorted.data(), (int32_t)sorted.size()};
    winst_collect_one(models, bundle, start, end, &set);
}

// Has its own loop because it is more lenient than winst_each_chunk: a chunk that overruns ends
// this level quietly and the models found so far are kept. When that happens inside a container,
// the parent goes on with its next chunk. Only too deep a nesting returns 0.
static int winst_collect_range(winst_models* models, const uint8_t* bundle, int32_t start, int32_t end,
                               const kz_key_set* keys, int depth) {
    if (depth > WINST_MAX_DEPTH) return 0;
    while ((int64_t)end - start >= 8) {
        uint32_t id = kz_rd_u32(bundle + start);
        uint32_t size = kz_rd_u32(bundle + start + 4);
        if (!kz_in_range((int64_t)start + 8, size, end)) return 1;  // the walk ends here
        int32_t pay = start + 8, pay_end = pay + (int32_t)size;
        if (id == KZ_MODEL_OBJECT)
            winst_collect_one(models, bundle, pay, pay_end, keys);
        else if (kz_chunk_is_container(id) && !winst_collect_range(models, bundle, pay, pay_end, keys, depth + 1))
            return 0;
        start = pay_end;
    }
    return 1;
}

// Missing input means nothing to collect and is reported as success.
int winst_collect_models(winst_models* models, const uint8_t* bundle, int32_t start, int32_t end,
                         const uint32_t* keys, int32_t key_count) {
    if (!models || !bundle || start < 0 || end < start) return 1;
    std::vector<uint32_t> sorted = winst_sorted_keys(keys, key_count);
    kz_key_set set = {sorted.data(), (int32_t)sorted.size()};
    return winst_collect_range(models, bundle, start, end, &set, 0);
}

static void* winst_alloc(size_t n) {
    void* p = malloc(n);
    if (p) winst_placement_live_allocations++;
    return p;
}

static void winst_release(void* p) {
    if (!p) return;
    free(p);
    winst_placement_live_allocations--;
}

// Limits the size as well as demanding a finite value; the limit itself still passes.
static bool winst_placeable(float v) { return std::isfinite(v) && std::fabs(v) <= WINST_PLACE_LIMIT; }

int winst_place_mesh(scene* sc, const scene_mesh* mesh, const float matrix[16], const char* model_name,
                     instance_selection* summary) {
    return winst_place_mesh_within(sc, mesh, matrix, model_name, summary, nullptr);
}

// Adds a transformed copy of one mesh to a scene. All or nothing: a refusal frees the new buffers,
// leaves scene and budget as they were and adds one to the rejected count. A null budget means no
// limit.
int winst_place_mesh_within(scene* sc, const scene_mesh* mesh, const float matrix[16], const char* model_name,
                            instance_selection* summary, winst_budget* budget) {
    // The single way out on failure; it takes whatever has been allocated so far, and nulls are
    // fine.
    auto give_up = [&](float* v, uint16_t* idx, uint8_t* col) {
        winst_release(v);
        winst_release(idx);
        winst_release(col);
        if (summary) summary->rejected++;
        return 0;
    };
    if (!sc || !mesh || !matrix || !mesh->vertices || !mesh->indices || mesh->vertex_count <= 0 ||
        mesh->index_count <= 0)
        return give_up(nullptr, nullptr, nullptr);
    // Tested before anything is allocated, and charged only once the mesh is in the scene. With
    // 100 vertices left, a mesh of 100 fits and leaves 0, while one of 101 is refused.
    if (budget && ((int64_t)mesh->vertex_count > budget->vertices || (int64_t)mesh->index_count > budget->indices))
        return give_up(nullptr, nullptr, nullptr);
    const size_t nv = (size_t)mesh->vertex_count, ni = (size_t)mesh->index_count;
    // Each vertex is five floats: the position, which is transformed, and two more values, which
    // are carried over unchanged.
    float* v = (float*)winst_alloc(nv * 5 * sizeof(float));
    uint16_t* idx = v ? (uint16_t*)winst_alloc(ni * sizeof(uint16_t)) : nullptr;
    // Null is also the normal outcome for a mesh without colours, so the test below asks for the
    // colour buffer only when the source has one.
    uint8_t* col = v && idx && mesh->colors ? (uint8_t*)winst_alloc(nv * 4) : nullptr;
    if (!v || !idx || (mesh->colors && !col)) return give_up(v, idx, col);
    memcpy(idx, mesh->indices, ni * sizeof(uint16_t));
    if (col) memcpy(col, mesh->colors, nv * 4);
    const float* m = matrix;
    for (size_t i = 0; i < nv; i++) {
        const float* s = mesh->vertices + 5 * i;
        float* d = v + 5 * i;
        // Column-major matrix times the position with an implied fourth component of 1: with no
        // rotation and a translation of 100 along x, an x of 2 becomes 102.
        d[0] = m[0] * s[0] + m[4] * s[1] + m[8] * s[2] + m[12];
        d[1] = m[1] * s[0] + m[5] * s[1] + m[9] * s[2] + m[13];
        d[2] = m[2] * s[0] + m[6] * s[1] + m[10] * s[2] + m[14];
        // One vertex out of bounds refuses the whole mesh, as leaving it out would break the
        // triangles that index it.
        if (!winst_placeable(d[0]) || !winst_placeable(d[1]) || !winst_placeable(d[2]))
            return give_up(v, idx, col);
        d[3] = s[3];
        d[4] = s[4];
    }
    // Takes over every property of the model's mesh; the pointers must then be replaced, or two
    // owners would free the same arrays.
    scene_mesh copy = *mesh;
    copy.vertices = v;
    copy.indices = idx;
    copy.colors = col;
    copy.has_normals = 0;
    // Wall geometry is not copied: the copy must not share the model's arrays.
    copy.wall_vertices = nullptr;
    copy.wall_indices = nullptr;
    copy.wall_vertex_count = 0;
    copy.wall_index_count = 0;
    // At most 27 characters are kept, and a null name becomes an empty one.
    snprintf(copy.model_name, sizeof copy.model_name, "%.27s", model_name ? model_name : "");
    copy.placed = 1;
    // From here on the scene owns the three buffers, so nothing after this may fail.
    if (!kz_scene_push(sc, &copy)) return give_up(v, idx, col);
    if (budget) {
        budget->vertices -= mesh->vertex_count;
        budget->indices -= mesh->index_count;
    }
    if (summary) summary->meshes_placed++;
    return 1;
}

// Joins the items of two scenes, a first, into a new array without changing either. The copies are
// shallow: mesh buffers are shared with the inputs until the caller drops the old item arrays, as
// winst_build_append does. Two empty scenes give null, a count of 0 and success.
int winst_prepare_combined(const scene* a, const scene* b, scene_mesh** out, int32_t* out_count) {
    if (!a || !b || !out || !out_count || a->count < 0 || b->count < 0) return 0;
    int64_t total = (int64_t)a->count + b->count;
    if (total > 0x7FFFFFFF) return 0;
    *out = nullptr;
    *out_count = 0;
    if (total == 0) return 1;
    scene_mesh* all = (scene_mesh*)malloc((size_t)total * sizeof(scene_mesh));
    if (!all) return 0;
    if (a->count > 0) memcpy(all, a->items, (size_t)a->count * sizeof(scene_mesh));
    if (b->count > 0) memcpy(all + a->count, b->items, (size_t)b->count * sizeof(scene_mesh));
    *out = all;
    *out_count = (int32_t)total;
    return 1;
}

// ---- the event build -------------------------------------------------------------------

uint8_t* winst_read_named(const char* folder, const char* name, int32_t* out_size) {
    if (out_size) *out_size = 0;
    if (!folder || !name) return nullptr;
    size_t n = strlen(name);
    // "ABCD" and "ABCD.BUN" name the same file. The comparison is case-sensitive, so a name ending
    // in ".bun" gets the extension added as well.
    const char* ext = n >= 4 && strcmp(name + n - 4, ".BUN") == 0 ? "" : ".BUN";
    char path[1024];
    int w = snprintf(path, sizeof path, "%s/%s%s", folder, name, ext);
    // A path that was cut short could name a different file, so it is refused.
    if (w < 0 || w >= (int)sizeof path) return nullptr;
    int32_t size = 0;
    uint8_t* data = kz_read_file(path, &size);
    if (data && out_size) *out_size = size;
    return data;
}

int winst_cmp_key(const void* a, const void* b) {
    uint32_t x = *(const uint32_t*)a, y = *(const uint32_t*)b;
    // Compares instead of subtracting: the difference of two unsigned 32-bit keys need not fit in
    // an int.
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The model index breaks ties, so models with equal keys stay in collection order although
// std::sort is not stable.
static bool winst_ref_less(const winst_model_ref& a, const winst_model_ref& b) {
    return a.key != b.key ? a.key < b.key : a.model < b.model;
}

// Builds two sorted indexes over the collected models, by header key and by name hash. They store
// positions in models->items, so they must be built after collecting and again if the list
// changes. No models gives an empty lookup and success.
int winst_lookup_build(const winst_models* models, winst_lookup* out) {
    if (!out) return 0;
    memset(out, 0, sizeof *out);
    if (!models || models->count <= 0) return 1;
    size_t n = (size_t)models->count;
    out->by_key = (winst_model_ref*)malloc(n * sizeof(winst_model_ref));
    out->by_name = (winst_model_ref*)malloc(n * sizeof(winst_model_ref));
    if (!out->by_key || !out->by_name) {
        winst_lookup_free(out);
        return 0;
    }
    for (int32_t i = 0; i < models->count; i++) {
        const winst_model* m = &models->items[i];
        // A key of 0 means there is none. Indexing it would make all such models look like matches
        // for one another.
        if (m->header_key) out->by_key[out->key_count++] = {m->header_key, i};
        out->by_name[out->name_count++] = {m->name_hash, i};
    }
    std::sort(out->by_key, out->by_key + out->key_count, winst_ref_less);
    std::sort(out->by_name, out->by_name + out->name_count, winst_ref_less);
    return 1;
}

void winst_lookup_free(winst_lookup* lookup) {
    if (!lookup) return;
    free(lookup->by_key);
    free(lookup->by_name);
    memset(lookup, 0, sizeof *lookup);
}

// The first entry of the key in a sorted reference list, or its count.
static int32_t winst_ref_first(const winst_model_ref* refs, int32_t count, uint32_t key) {
    // Real model indices start at 0, so the -1 sorts before every entry of this key and the search
    // lands on the first of them.
    return (int32_t)(std::lower_bound(refs, refs + count, winst_model_ref{key, -1}, winst_ref_less) - refs);
}

// The first model in order with that header key, or -1.
static int32_t winst_model_by_key(const winst_lookup* l, uint32_t key) {
    int32_t i = winst_ref_first(l->by_key, l->key_count, key);
    return i < l->key_count && l->by_key[i].key == key ? l->by_key[i].model : -1;
}

// Calls f(model index) for every model of that name hash and upper-cased
// name, in model order.
template <class F>
static void winst_models_named(const winst_models* models, const winst_lookup* l, uint32_t hash, const char* upper,
                               F f) {
    // The hash only narrows the search; the string comparison weeds out different names that share
    // it.
    for (int32_t i = winst_ref_first(l->by_name, l->name_count, hash); i < l->name_count && l->by_name[i].key == hash;
         i++)
        if (strcmp(models->items[l->by_name[i].model].name, upper) == 0) f(l->by_name[i].model);
}

// Ground is road or terrain. It is treated apart because it is either placed once directly or once
// per placement, depending on instanced_ground.
static bool winst_ground_mesh(const scene_mesh* m) { return m->category == MESH_ROAD || m->category == MESH_TERRAIN; }

static bool winst_has_ground(const winst_model* m) {
    for (int32_t i = 0; i < m->sc.count; i++)
        if (winst_ground_mesh(&m->sc.items[i])) return true;
    return false;
}

// A single mesh of another kind makes this false; winst_build_direct_ground uses it to decide
// about the model's own matrix.
static bool winst_all_ground(const winst_model* m) {
    for (int32_t i = 0; i < m->sc.count; i++)
        if (!winst_ground_mesh(&m->sc.items[i])) return false;
    return true;
}

static bool winst_identity(const float m[16]) {
    // Every fifth element is on the diagonal of a 4 by 4 matrix. The comparison is exact, so a
    // tiny offset already makes a placement count as a real one.
    for (int i = 0; i < 16; i++)
        if (m[i] != (i % 5 == 0 ? 1.0f : 0.0f)) return false;
    return true;
}

// Callback of the first walk. It flags models whose ground is positioned by placements, so that
// winst_build_direct_ground leaves them out and winst_build_visit copies their ground instead.
// Without the flag, such ground would appear at the wrong spot.
int winst_mark_instanced(const winst_placement* p, const char* model_name, void* user) {
    winst_mark_user* u = (winst_mark_user*)user;
    if (!p || !u || !u->models || !u->lookup) return 0;
    // Placing ground with the identity puts it just where the direct pass does, so this is no
    // reason to flag the model.
    if (winst_identity(p->matrix)) return 1;
    winst_models* models = u->models;
    const uint32_t* k = p->model_keys;
    if (k[0] || k[1] || k[2]) {
        bool ground = false;
        // A quick filter over the sorted keys of models with ground; most placements stop here
        // without a search of the lookup.
        for (int i = 0; i < 3 && !ground; i++)
            ground = k[i] && u->ground_key_count > 0 &&
                     std::binary_search(u->ground_keys, u->ground_keys + u->ground_key_count, k[i]);
        if (!ground) return 1;
        // Flags every model under each of the placement's keys. A model without ground may get the
        // flag too, which has no effect, as it is consulted for ground meshes only.
        for (int i = 0; i < 3; i++) {
            if (!k[i]) continue;
            const winst_lookup* l = u->lookup;
            for (int32_t j = winst_ref_first(l->by_key, l->key_count, k[i]); j < l->key_count && l->by_key[j].key == k[i];
                 j++)
                models->items[l->by_key[j].model].instanced_ground = 1;
        }
        return 1;
    }
    char upper[WINST_MODEL_KEY_NAME];
    uint32_t hash = winst_name_key(model_name, upper);
    // Placements without any key are matched by name, and here all models of that name are
    // considered, not just the first.
    winst_models_named(models, u->lookup, hash, upper, [&](int32_t i) {
        if (winst_has_ground(&models->items[i])) models->items[i].instanced_ground = 1;
    });
    return 1;
}

// Callback of the second walk: finds the placement's model and adds its meshes to the main or
// vista scene. Returning 1 without a copy is normal; 0 stops the walk and fails the build.
int winst_build_visit(const winst_placement* p, const char* model_name, void* user) {
    winst_build_user* u = (winst_build_user*)user;
    if (!p || !u || !u->models || !u->lookup || !u->main || !u->vista) return 0;
    instance_selection* s = u->summary;
    const uint32_t* k = p->model_keys;
    int32_t found = -1;
    if (k[0] || k[1] || k[2]) {
        // The first key that finds a model wins, so later keys are only alternatives. If all keys
        // miss, the name is not tried: it serves only placements that have no key.
        for (int i = 0; i < 3 && found < 0; i++) {
            if (!k[i]) continue;
            found = winst_model_by_key(u->lookup, k[i]);
            if (found >= 0 && s) {
                s->matched_by_key++;
                if (i > 0) s->matched_by_later_key++;
            }
        }
    } else {
        char upper[WINST_MODEL_KEY_NAME];
        uint32_t hash = winst_name_key(model_name, upper);
        winst_models_named(u->models, u->lookup, hash, upper, [&](int32_t i) {
            if (found < 0) found = i;
        });
        if (found >= 0 && s) s->matched_by_name++;
    }
    // A placement may refer to a model this bundle does not hold, so this is counted and the walk
    // goes on.
    if (found < 0) {
        if (s) s->placements_without_model++;
        return 1;
    }
    const winst_model* m = &u->models->items[found];
    // The first non-zero key of the placement, even when the match came through a later one; the
    // model's own header key stands in when there is none.
    uint32_t second = k[0] ? k[0] : k[1] ? k[1] : k[2] ? k[2] : m->header_key;
    scene* target = m->vista ? u->vista : u->main;
    // The region code fills the upper half and the placement id the lower. The id is made unsigned
    // first: for sections past 32767 it is negative, and widening it with its sign would overwrite
    // the region code.
    uint64_t instance = (uint64_t)u->region_code << 32 | (uint32_t)p->placement_id;
    for (int32_t i = 0; i < m->sc.count; i++) {
        const scene_mesh* mesh = &m->sc.items[i];
        bool ground = winst_ground_mesh(mesh);
        if (ground && !m->instanced_ground) continue;  // placed once, directly
        // Unlike a missing model, a refused copy is fatal, whether the cause is the budget, memory
        // or a position out of bounds.
        if (!winst_place_mesh_within(target, mesh, p->matrix, model_name, s, u->budget)) return 0;
        // The copy just pushed is the last item. The pointer is good only until the next push,
        // which may move the array.
        scene_mesh* copy = &target->items[target->count - 1];
        copy->name_keys[1] = second;
        if (u->region_code) copy->instance_key = instance;
        // All meshes of one fence placement get the same group key and can be recognised as
        // belonging together.
        if (p->fence) copy->group_key = instance;
        if (ground && s) s->ground_placed++;
    }
    return 1;
}

// Packs a four-character region name into an integer, first character in the lowest byte:
// "STREAMABCD", "ABCD" and "abcd" all give 0x44434241. Any other length gives 0, which tells
// winst_build_visit to set no instance key.
uint32_t winst_region_code(const char* home_bundle) {
    if (!home_bundle) return 0;
    const char* r = strncmp(home_bundle, "STREAM", 6) == 0 ? home_bundle + 6 : home_bundle;
    if (strlen(r) != 4) return 0;
    uint32_t code = 0;
    for (int i = 0; i < 4; i++) {
        uint8_t c = (uint8_t)r[i];
        if (c >= 'a' && c <= 'z') c = (uint8_t)(c - 32);
        code |= (uint32_t)c << (8 * i);
    }
    return code;
}

namespace {
// Everything one build holds; released at every exit.
struct winst_build {
    const char* tracks;
    float x, y, radius;
    int32_t event;
    instance_selection summary;
    region_polygon* regions;
    int32_t region_count, region_capacity;
    uint8_t* section_map;
    // Bytes of the bundle holding the home region's section. Every later walk reads them, so they
    // are released only at the very end.
    uint8_t* home;
    int32_t home_size;
    // Sorted by section and placement once winst_scenery_tables has accepted it; empty when
    // nothing is filtered.
    wg_selection selection;
    std::vector<uint32_t> keys;
    winst_models models;
    winst_lookup lookup;
    scene main, vista;  // the new meshes
    winst_budget budget;  // over both
};
}  // namespace

// The name without a leading "STREAM" and a final ".BUN", at most 63 characters.
static void winst_companion_name(const char* name, char out[64]) {
    // "STREAMABCD.BUN" becomes "ABCD". The cut to 63 characters comes first, so an extension
    // beyond it is lost and not stripped.
    const char* r = strncmp(name, "STREAM", 6) == 0 ? name + 6 : name;
    snprintf(out, 64, "%.63s", r);
    size_t n = strlen(out);
    if (n >= 4 && strcmp(out + n - 4, ".BUN") == 0) out[n - 4] = 0;
}

// Loads the outlines of all named bundles into one list. One missing or empty companion fails the
// build, because a gap in the outlines could yield a wrong home region.
static int winst_build_outlines(winst_build* b, const char* const* names, int32_t name_count) {
    for (int32_t i = 0; i < name_count; i++) {
        const char* name = names[i];
        if (!name || !name[0] || strcmp(name, "ALL") == 0) return 0;
        char companion[64];
        winst_companion_name(name, companion);
        int32_t size = 0;
        uint8_t* data = winst_read_named(b->tracks, companion, &size);
        region_polygon* list = nullptr;
        int32_t count = 0;
        int ok = data && winst_parse_regions(data, size, &list, &count) > 0;
        // The parsed regions hold copies of their points, so the file can go before the result is
        // looked at.
        free(data);
        if (!ok) return 0;
        if ((int64_t)b->region_count + count > b->region_capacity) {
            // Doubles from 64 until the new regions fit: 60 held and 10 more take the capacity to
            // 128.
            int64_t cap = b->region_capacity ? b->region_capacity : 64;
            while (cap < (int64_t)b->region_count + count) cap *= 2;
            region_polygon* grown = cap <= 0x7FFFFFFF ? (region_polygon*)realloc(b->regions, (size_t)cap * sizeof *grown)
                                                      : nullptr;
            if (!grown) {
                winst_free_regions(list, count);
                return 0;
            }
            b->regions = grown;
            b->region_capacity = (int32_t)cap;
        }
        // The points move over to the build's list.
        memcpy(b->regions + b->region_count, list, (size_t)count * sizeof *list);
        b->region_count += count;
        // Frees the array only. The points now belong to the build, and winst_free_regions here
        // would release them under it.
        free(list);
    }
    return 1;
}

static int winst_build_home_region(winst_build* b) {
    b->section_map = (uint8_t*)calloc(WINST_SECTION_IDS, 1);
    if (!b->section_map) return 0;
    int32_t home = -1;
    // The counts go into the summary before the test for a home region, so a caller can see them
    // even when the point lies in no region. The summary keeps the region's id, while home is an
    // index.
    int32_t marked = winst_select_regions(b->regions, b->region_count, b->x, b->y, b->radius, b->section_map,
                                          WINST_SECTION_IDS, &home);
    b->summary.region_count = b->region_count;
    b->summary.regions_in_range = marked;
    if (home < 0) return 0;
    b->summary.home_region = b->regions[home].id;
    return 1;
}

// Finds the bundle that contains a section with the home region's id; the first in the order of
// names wins. One that cannot be read or walked is passed over, so this fails only when none fits.
static int winst_build_home_bundle(winst_build* b, const char* const* names, int32_t name_count) {
    for (int32_t i = 0; i < name_count; i++) {
        int32_t size = 0;
        uint8_t* data = winst_read_named(b->tracks, names[i], &size);
        if (!data) continue;
        // With no callback set, the walk does nothing but look for the focus section.
        winst_walk w = {};
        w.focus_id = b->summary.home_region;
        if (winst_walk_sections(data, 0, size, &w) && w.focus_found) {
            // Ownership moves to the build, which is why this path does not free data.
            b->home = data;
            b->home_size = size;
            snprintf(b->summary.home_bundle, sizeof b->summary.home_bundle, "%.63s", names[i]);
            return 1;
        }
        free(data);
    }
    return 0;
}

// The flags a group gives every placement it lists.
static uint8_t wg_group_flags(const char* name, int32_t mode) {
    int32_t ev = wg_event_id(name);
    bool smokeable = strcmp(name, "SMOKEABLE") == 0;
    uint8_t f;
    // In mode 0 every group shows its placements. In any other mode a group that carries an event
    // number hides them, and the group of the chosen event adds WG_FLAG_EVENT: in mode 12,
    // "BARRIERS_12" gets both flags and "BARRIERS_13" only WG_FLAG_HIDE.
    if (mode == 0 || ev != 0) {
        f = mode == 0 ? WG_FLAG_SHOW : WG_FLAG_HIDE;
        if (smokeable) f |= WG_FLAG_SMOKEABLE;
        if (ev == mode) f |= WG_FLAG_EVENT;
        return f;
    }
    // Past this point the group has no event number. Mode -1 shows all of these, while a chosen
    // event also hides the demo and numbered career groups.
    if (mode == -1) {
        f = WG_FLAG_SHOW;
    } else {
        const char* career = strncmp(name, "BARRIERS_CAREER", 15) == 0 ? name + 15 : nullptr;
        // wg_numeric_id returns 0 for "0" as well as for text that is no number, so "0" needs its
        // own comparison to count as numbered.
        bool hidden = strcmp(name, "BARRIERS_DEMO") == 0 || (career && (wg_numeric_id(career) || strcmp(career, "0") == 0));
        f = hidden ? WG_FLAG_HIDE : WG_FLAG_SHOW;
    }
    if (smokeable) f |= WG_FLAG_SMOKEABLE;
    return f;
}

// Calls f(name, member indices, count) for every group record, checking each
// as the format requires; 0 on the first bad record.
template <class F>
static int wg_each_group(const wg_tables* t, int32_t member_count, F f) {
    // Positions are 64-bit because the member count is an unsigned 32-bit number from the file,
    // and the record length derived from it has to be compared before it can be trusted as an
    // offset.
    int64_t pos = 0, size = t->groups_size;
    while (pos < size) {
        if (size - pos < WG_GROUP_HEAD) return 0;
        const uint8_t* g = t->groups + pos;
        int64_t n = kz_rd_u32(g + WG_GROUP_COUNT_AT);
        int64_t len = wg_group_record_size(n);
        if (len > size - pos) return 0;
        const char* name = (const char*)g + WG_GROUP_NAME_AT;
        int32_t nl = 0;
        // The scan never leaves the name field. The test after it demands at least one character
        // and a terminator inside the field, so the name can be passed on as an ordinary C string.
        while (nl < WG_GROUP_NAME_LEN && name[nl]) {
            if ((uint8_t)name[nl] < 0x20 || (uint8_t)name[nl] > 0x7E) return 0;
            nl++;
        }
        if (nl < 1 || nl > WG_GROUP_NAME_LEN - 1) return 0;
        if (race_ai_name_hash(name) != kz_rd_u32(g + WG_GROUP_HASH_AT)) return 0;
        const uint8_t* members = g + WG_GROUP_HEAD;
        // Checked for the whole record before f runs, so callbacks may use the indices without a
        // test of their own.
        for (int64_t i = 0; i < n; i++)
            if (kz_rd_u16(members + 2 * i) >= member_count) return 0;
        if (!f(name, members, (int32_t)n)) return 0;
        pos += len;
    }
    return 1;
}

// Loads the selection from the home bundle's companion and accepts it only if the tables agree
// with themselves and with the home bundle. On failure sel->entries may still be allocated, and
// the caller frees it.
static int winst_scenery_tables(winst_build* b, wg_selection* sel, int32_t* mode_out) {
    char companion[64];
    winst_companion_name(b->summary.home_bundle, companion);
    int32_t size = 0;
    uint8_t* data = winst_read_named(b->tracks, companion, &size);
    if (!data) return 0;
    wg_tables t;
    int ok = wg_find(data, size, 0, &t) && t.flags == 3 && t.members_size % WG_MEMBER_SIZE == 0 &&
             t.members_size / WG_MEMBER_SIZE <= WG_MAX_MEMBERS;
    int32_t count = ok ? t.members_size / WG_MEMBER_SIZE : 0;
    std::vector<uint32_t> listings((size_t)count, 0);
    // Check the groups and find the mode before any flag is set.
    int32_t mode = b->event;
    bool event_found = false;
    ok = ok && wg_each_group(&t, count, [&](const char* name, const uint8_t* members, int32_t n) {
        // Counts how often each member is listed; the total is compared below with a 16-bit field,
        // hence the ceiling.
        for (int32_t i = 0; i < n; i++)
            if (++listings[kz_rd_u16(members + 2 * i)] > 65535) return 0;
        if (b->event > 0 && wg_event_id(name) == b->event) event_found = true;
        return 1;
    });
    // An event that no group mentions falls back to mode 0, which hides nothing, rather than
    // failing the build.
    if (ok && b->event > 0 && !event_found) mode = 0;
    if (ok && count > 0) {
        sel->entries = (wg_selection_entry*)calloc((size_t)count, sizeof(wg_selection_entry));
        if (!sel->entries) ok = 0;
    }
    for (int32_t i = 0; ok && i < count; i++) {
        const uint8_t* m = t.members + (int64_t)i * WG_MEMBER_SIZE;
        // Each member states how many groups list it: a member listed by three groups must say 3.
        // A mismatch rejects the tables.
        if (kz_rd_u16(m + WG_MEMBER_GROUPS_AT) != listings[(size_t)i]) ok = 0;
        sel->entries[i] = {kz_rd_u16(m + WG_MEMBER_SECTION_AT), kz_rd_u16(m + WG_MEMBER_INDEX_AT),
                           kz_rd_u16(m + WG_MEMBER_KEY_AT), 0, 0};
    }
    sel->count = ok ? count : 0;
    // Must run before the sort, since group records refer to members by their position in the
    // file. Flags are merged because a member can be in several groups.
    ok = ok && wg_each_group(&t, count, [&](const char* name, const uint8_t* members, int32_t n) {
        uint8_t f = wg_group_flags(name, mode);
        for (int32_t i = 0; i < n; i++) sel->entries[kz_rd_u16(members + 2 * i)].flags |= f;
        return 1;
    });
    // Only now, as the table pointers used by both passes lead into this buffer.
    free(data);
    if (ok && sel->count > 1) {
        qsort(sel->entries, (size_t)sel->count, sizeof(wg_selection_entry), wg_selected_cmp);
        // Sorting has brought entries for the same placement side by side, so comparing neighbours
        // finds every duplicate.
        for (int32_t i = 1; ok && i < sel->count; i++)
            if (wg_selected_cmp(&sel->entries[i - 1], &sel->entries[i]) == 0) ok = 0;
    }
    ok = ok && winst_check_scenery(b->home, 0, b->home_size, 0, sel);
    // winst_check_scenery leaves entries unticked when their section does not occur, and this
    // catches them.
    for (int32_t i = 0; ok && i < sel->count; i++)
        if (!sel->entries[i].checked) ok = 0;
    *mode_out = mode;
    return ok;
}

// Event 0 can do without the tables: if they are missing or rejected, an empty selection is used
// and every placement stays visible, with no fences marked. Any other event fails here, as it
// could not be shown without them.
static int winst_build_selection(winst_build* b) {
    wg_selection sel = {nullptr, 0};
    int32_t mode = b->event;
    if (!winst_scenery_tables(b, &sel, &mode)) {
        free(sel.entries);
        if (b->event != 0) return 0;
        sel = {nullptr, 0};
        mode = 0;
    }
    b->selection = sel;
    b->summary.selection_mode = mode;
    return 1;
}

// Appends a bundle's texture keys up to the common limit. The vector is grown to the limit to give
// the reader room and then cut back to what was written; a result of zero or less adds nothing.
static void winst_keys_add(std::vector<uint32_t>* keys, const uint8_t* data, int32_t size) {
    size_t room = WINST_MAX_KNOWN_KEYS - keys->size();
    if (room == 0 || !data) return;
    tpk_index idx;
    kz_tpk_open(&idx, data, size);
    size_t at = keys->size();
    keys->resize(WINST_MAX_KNOWN_KEYS);
    int n = kz_tpk_keys(data, idx.entries, idx.count, keys->data() + at, (int)room);
    keys->resize(at + (size_t)(n > 0 ? n : 0));
    free(idx.entries);
}

// Gathers the texture keys that models may refer to. The sources are asked in turn, so the home
// bundle has first claim on the limited space. A source that is missing only means fewer known
// keys and never fails the build.
static void winst_build_known_keys(winst_build* b, const uint8_t* dynamic, int32_t dynamic_size) {
    winst_keys_add(&b->keys, b->home, b->home_size);
    size_t room = WINST_MAX_KNOWN_KEYS - b->keys.size();
    if (room > 0 && dynamic && dynamic_size > 4) {
        size_t at = b->keys.size();
        b->keys.resize(WINST_MAX_KNOWN_KEYS);
        int n = kz_car_tex_keys(dynamic, dynamic_size, b->keys.data() + at, (int)room);
        b->keys.resize(at + (size_t)(n > 0 ? n : 0));
    }
    if (b->keys.size() < WINST_MAX_KNOWN_KEYS) {
        char path[1024];
        int w = snprintf(path, sizeof path, "%s/../GLOBAL/InGameCommon.bun", b->tracks);
        if (w > 0 && w < (int)sizeof path) {
            int32_t size = 0;
            uint8_t* common = kz_read_file(path, &size);
            winst_keys_add(&b->keys, common, size);
            free(common);
        }
    }
}

// Has to run before ground or placements are built, since both read instanced_ground.
static int winst_build_mark_ground(winst_build* b) {
    std::vector<uint32_t> ground;
    for (int32_t i = 0; i < b->models.count; i++) {
        const winst_model* m = &b->models.items[i];
        if (m->header_key && winst_has_ground(m)) ground.push_back(m->header_key);
    }
    // winst_mark_instanced searches these keys with a binary search, which needs them in ascending
    // order.
    if (!ground.empty()) qsort(ground.data(), ground.size(), sizeof(uint32_t), winst_cmp_key);
    winst_mark_user u = {&b->models, ground.data(), (int32_t)ground.size(), &b->lookup};
    winst_walk w = {};
    // Section ids are never negative, so -1 matches none. The huge radius and the absent selection
    // make the walk take in distant and hidden placements too: whether ground is instanced must
    // not depend on where the viewer stands.
    w.focus_id = -1;
    w.radius = 1e8f;
    w.callback = winst_mark_instanced;
    w.user = &u;
    return winst_walk_sections(b->home, 0, b->home_size, &w);
}

// Places the ground of every model not flagged as instanced, once each and whatever its distance
// from the centre.
static int winst_build_direct_ground(winst_build* b) {
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int32_t i = 0; i < b->models.count; i++) {
        const winst_model* m = &b->models.items[i];
        if (m->instanced_ground) continue;
        int32_t same_name = 0;
        winst_models_named(&b->models, &b->lookup, m->name_hash, m->name, [&](int32_t) { same_name++; });
        // The object's own matrix is used only if it is valid, the model is nothing but ground and
        // no other model shares its name; otherwise the vertices are taken as already in world
        // space. The count includes the model itself, so 1 means unique.
        bool own = m->own_matrix && winst_all_ground(m) && same_name == 1;
        scene* target = m->vista ? &b->vista : &b->main;
        for (int32_t k = 0; k < m->sc.count; k++) {
            if (!winst_ground_mesh(&m->sc.items[k])) continue;
            if (!winst_place_mesh_within(target, &m->sc.items[k], own ? m->matrix : identity, m->name, &b->summary,
                                         &b->budget))
                return 0;
            if (own) b->summary.ground_own_matrix++;
        }
    }
    return 1;
}

// Second walk over the home bundle, this time limited by circle and selection. Copies go to the
// build's own scenes and share the budget already drawn on by the direct ground.
static int winst_build_placements(winst_build* b) {
    winst_build_user u = {&b->models, &b->main, &b->vista, &b->summary, winst_region_code(b->summary.home_bundle),
                          &b->lookup, &b->budget};
    winst_walk_counts counts = {};
    winst_walk w = {};
    w.focus_id = b->summary.home_region;
    w.centre_x = b->x;
    w.centre_y = b->y;
    w.radius = b->radius;
    w.callback = winst_build_visit;
    w.user = &u;
    w.counts = &counts;
    w.selection = &b->selection;
    int ok = winst_walk_sections(b->home, 0, b->home_size, &w);
    // Added even when the walk failed, so the summary shows how far it got. The rejected
    // placements join the refused meshes that winst_place_mesh_within has counted there.
    b->summary.placements_seen += counts.seen;
    b->summary.placements_in_range += counts.in_range;
    b->summary.rejected += counts.rejected;
    b->summary.hidden += counts.hidden;
    // The walk must also have met the home region's section.
    return ok && w.focus_found;
}

// Appends the new meshes to the caller's scenes, all or nothing.
static int winst_build_append(winst_build* b, scene* main, scene* vista) {
    scene_mesh *all_main = nullptr, *all_vista = nullptr;
    int32_t n_main = 0, n_vista = 0;
    // Both joined arrays are made before either scene is touched, so running out of memory leaves
    // the caller's scenes intact.
    if (!winst_prepare_combined(main, &b->main, &all_main, &n_main) ||
        !winst_prepare_combined(vista, &b->vista, &all_vista, &n_vista)) {
        free(all_main);
        return 0;
    }
    // Only the old item arrays are freed; the mesh buffers live on through the joined copies.
    free(main->items);
    free(vista->items);
    main->items = all_main;
    main->count = main->capacity = n_main;
    vista->items = all_vista;
    vista->count = vista->capacity = n_vista;
    // The meshes now belong to the caller's scenes.
    free(b->main.items);
    free(b->vista.items);
    // Emptied so that winst_build_release does not free meshes the caller now owns.
    b->main = {};
    b->vista = {};
    return 1;
}

// Works after any stage, because the record starts out zeroed and each of these calls accepts
// empty members. After a successful append the two scenes are already empty.
static void winst_build_release(winst_build* b) {
    winst_free_scene(&b->main);
    winst_free_scene(&b->vista);
    winst_lookup_free(&b->lookup);
    winst_free_models(&b->models);
    free(b->section_map);
    free(b->home);
    free(b->selection.entries);
    winst_free_regions(b->regions, b->region_count);
}

// Each stage needs the ones before it: the home region selects the bundle, the keys feed the
// models, the lookup indexes the finished model list, and marking decides which ground is placed
// directly. The first failure stops the sequence, and the caller of this function cleans up.
static int winst_build_steps(winst_build* b, scene* main, scene* vista, const char* const* names, int32_t name_count,
                             const uint8_t* dynamic, int32_t dynamic_size) {
    if (!winst_build_outlines(b, names, name_count)) return 0;
    if (!winst_build_home_region(b)) return 0;
    if (!winst_build_home_bundle(b, names, name_count)) return 0;
    if (!winst_build_selection(b)) return 0;
    winst_build_known_keys(b, dynamic, dynamic_size);
    if (!winst_collect_models(&b->models, b->home, 0, b->home_size, b->keys.data(), (int32_t)b->keys.size()))
        return 0;
    if (!winst_lookup_build(&b->models, &b->lookup)) return 0;
    if (!winst_build_mark_ground(b)) return 0;
    if (!winst_build_direct_ground(b)) return 0;
    if (!winst_build_placements(b)) return 0;
    return winst_build_append(b, main, vista);
}

// Event 0 shows all groups, -1 hides those with an event number, and a positive value selects that
// event's barriers. Returns 1 only if the scenes were extended; the summary is filled in either
// way and can show where a failed build stopped.
int world_instance_build_for_event(scene* main, scene* vista, const char* tracks, const char* const* names,
                                   int32_t name_count, float x, float y, float radius, const uint8_t* dynamic,
                                   int32_t dynamic_size, instance_selection* summary, int32_t event) {
    winst_build b = {};
    b.summary.home_region = -1;
    // Written before the arguments are judged, so a refused call also leaves a defined summary
    // with no home region.
    if (summary) *summary = b.summary;
    bool args = main && vista && tracks && names && name_count > 0 && std::isfinite(x) && std::isfinite(y) &&
                std::isfinite(radius) && radius >= 0.0f && event >= -1 && event <= 65535 && dynamic_size >= 0;
    if (!args) return 0;
    b.tracks = tracks;
    b.x = x;
    b.y = y;
    b.radius = radius;
    b.event = event;
    // One budget covers both scenes together, so a large vista leaves less for the main scene.
    b.budget = {winst_limit_vertices.load(), winst_limit_indices.load()};
    int ok = winst_build_steps(&b, main, vista, names, name_count, dynamic, dynamic_size);
    winst_build_release(&b);
    if (summary) *summary = b.summary;
    return ok;
}

// The build without a chosen event; with event 0 it also succeeds when the scenery tables are
// absent.
int world_instance_build(scene* main, scene* vista, const char* tracks, const char* const* names,
                         int32_t name_count, float x, float y, float radius, const uint8_t* dynamic,
                         int32_t dynamic_size, instance_selection* summary) {
    return world_instance_build_for_event(main, vista, tracks, names, name_count, x, y, radius, dynamic,
                                          dynamic_size, summary, 0);
}

/*
 * Walks a bundle of nested chunks, each an id, a payload size and a payload, and hands the
 * placements near a given circle to a callback. The section walk, the id marking, the scenery
 * check and the table search share one chunk iterator and descend through containers to a depth
 * limit. Sections and tables found this way are pointers into the bundle, so the bundle must
 * outlive them, while region outlines are heap copies freed with winst_free_regions. A selection,
 * sorted by section id and then placement index, hides placements or flags them during the walk,
 * and the scenery check compares it with the bundle's own records. Region outlines tell which ids
 * lie near a point and supply a default start point.
 */
#include "world_instance.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "kz_bytes.h"
#include "kz_chunk.h"

// One chunk header at pos of [pos, end): 1 with the id and payload range, 0
// when fewer than 8 bytes are left or the payload runs past end.
static int winst_chunk_at(const uint8_t* bundle, int32_t pos, int32_t end, uint32_t* id, int32_t* pay,
                          int32_t* pay_end) {
    if ((int64_t)end - pos < 8) return 0;
    uint32_t size = kz_rd_u32(bundle + pos + 4);
    // The size is compared as an unsigned value before it is cast, so a huge size cannot turn into
    // a negative payload end. With pos 100 and size 24 the payload is 108 to 132, and the next
    // header starts at 132.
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
    int32_t pos = start;
    // Each step moves at least the 8 header bytes, so the loop ends even on empty payloads. An
    // empty range succeeds without a visit, but 1 to 7 bytes left over at the end make the walk
    // fail. Whatever earlier visits stored stays stored after a failure.
    while (pos < end) {
        uint32_t id;
        int32_t pay, pay_end;
        if (!winst_chunk_at(bundle, pos, end, &id, &pay, &pay_end)) return 0;
        if (!visit(id, pay, pay_end)) return 0;
        pos = pay_end;
    }
    return 1;
}

// Checks the pointer and the order of the offsets only. That end lies within the real buffer is
// the caller's promise.
static bool winst_range_ok(const uint8_t* bundle, int32_t start, int32_t end) {
    return bundle && start >= 0 && end >= start;
}

// Accepts nothing but decimal digits up to 65535. A result of 0 stands for null, empty, malformed
// or too large text as well as for "0" itself, so callers cannot tell these apart. "007" gives 7
// and "65536" gives 0.
int32_t wg_numeric_id(const char* text) {
    if (!text || !*text) return 0;
    int32_t v = 0;
    for (const char* p = text; *p; p++) {
        if (*p < '0' || *p > '9') return 0;
        v = v * 10 + (*p - '0');
        // Testing after every digit keeps v at 65535 or less before the next multiplication, so
        // the sum stays below 655360 and cannot overflow.
        if (v > 65535) return 0;
    }
    return v;
}

// Both prefixes lead to the same number: "BARRIERS_12" and "PLAYER_BARRIERS_12" each give 12. The
// prefix match is case-sensitive, and a suffix that is not purely digits gives 0.
int32_t wg_event_id(const char* group_name) {
    if (!group_name) return 0;
    if (strncmp(group_name, "BARRIERS_", 9) == 0) return wg_numeric_id(group_name + 9);
    if (strncmp(group_name, "PLAYER_BARRIERS_", 16) == 0) return wg_numeric_id(group_name + 16);
    return 0;
}

// Splits a payload into equal records without copying. An empty payload succeeds with a count of
// 0; on failure the outputs are left as they were.
int winst_fixed_records(const uint8_t* payload, int32_t size, int32_t record_size, const uint8_t** out_records,
                        int32_t* out_count) {
    if (size < 0 || record_size <= 0 || !out_records || !out_count) return 0;
    if (size > 0 && !payload) return 0;
    int32_t skip = 0;
    // Filler is looked for only when the size does not divide evenly, so a first record that
    // happens to begin with filler bytes is not cut short. For example, 40 bytes of 12-byte
    // records leave 4 over; if 4 filler bytes lead, 36 remain and the count is 3.
    if (size % record_size != 0) {
        skip = kz_skip_filler(payload, 0, size);
        if ((size - skip) % record_size != 0) return 0;
    }
    *out_records = payload ? payload + skip : nullptr;
    *out_count = (size - skip) / record_size;
    return 1;
}

// Fills out only after every check has passed, so a failure leaves it zeroed. Unknown children are
// skipped, and the three known ones may come in any order.
int winst_parse_section(const uint8_t* bundle, int32_t start, int32_t end, winst_section* out) {
    if (!out) return 0;
    memset(out, 0, sizeof *out);
    if (!winst_range_ok(bundle, start, end)) return 0;
    // The last child of each id counts.
    int32_t at[3] = {-1, -1, -1}, len[3] = {0, 0, 0};
    int32_t pos = start;
    // Unlike winst_each_chunk, this loop stops quietly when fewer than 8 bytes are left, so a
    // short tail does not spoil a section.
    while ((int64_t)end - pos >= 8) {
        uint32_t id;
        int32_t pay, pay_end;
        if (!winst_chunk_at(bundle, pos, end, &id, &pay, &pay_end)) return 0;
        int slot = id == WINST_SECTION_HEADER ? 0 : id == WINST_MODEL_TABLE ? 1 : id == WINST_PLACEMENT_TABLE ? 2 : -1;
        if (slot >= 0) {
            at[slot] = pay;
            len[slot] = pay_end - pay;
        }
        pos = pay_end;
    }
    if (at[0] < 0 || at[1] < 0 || at[2] < 0) return 0;
    if (len[0] < WINST_SECTION_HEADER_MIN) return 0;
    int32_t id = kz_rd_i32(bundle + at[0] + WINST_SECTION_ID_AT);
    // Callers use the id as an array index after testing only its upper limit, so negative ids
    // have to be refused here.
    if (id < 0) return 0;
    winst_section s = {};
    s.id = id;
    if (!winst_fixed_records(bundle + at[1], len[1], WINST_MODEL_SIZE, &s.models, &s.model_count)) return 0;
    if (!winst_fixed_records(bundle + at[2], len[2], WINST_PLACEMENT_SIZE, &s.placements, &s.placement_count))
        return 0;
    // A section without placements is valid, one without models is not.
    if (s.model_count < 1) return 0;
    *out = s;
    return 1;
}

static void winst_read_box(const uint8_t* record, float box_min[3], float box_max[3]) {
    for (int k = 0; k < 3; k++) {
        box_min[k] = kz_rd_f32(record + WINST_PL_BOX_MIN_AT + 4 * k);
        box_max[k] = kz_rd_f32(record + WINST_PL_BOX_MAX_AT + 4 * k);
    }
}

// Turns one packed record into a column-major 4x4 matrix, a box and two indices. The model index
// is not compared with the model count, which is unknown here, so the caller must do that. The
// model keys, placement id and fence mark are zeroed for the section walk to fill in.
int winst_decode_placement(const uint8_t* record, int32_t size, winst_placement* out) {
    if (!record || !out || size < WINST_PLACEMENT_SIZE) return 0;
    // Field by field: a memset of the record costs more than the decode.
    out->model_keys[0] = out->model_keys[1] = out->model_keys[2] = 0;
    out->placement_id = 0;
    out->fence = 0;
    out->matrix[3] = out->matrix[7] = out->matrix[11] = 0.0f;
    winst_read_box(record, out->box_min, out->box_max);
    out->model_index = kz_rd_u16(record + WINST_PL_MODEL_AT);
    out->placement_key = kz_rd_u16(record + WINST_PL_KEY_AT);
    // The nine rotation values are 16-bit fixed point, stored column after column. Column 1, row 2
    // is read 2 * (3 + 2) = 10 bytes into the rotation and goes to matrix[6].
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
    if (v < lo) return lo - v;
    if (v > hi) return v - hi;
    // Comparisons with NaN are false, so the inside case needs its own test; a plain return of 0
    // here would report a NaN as inside.
    if (v >= lo && v <= hi) return 0.0;
    return std::nan("");
}

// A box of zero extent passes, an inverted or non-finite one does not. The third axis is tested
// too, although the range test uses only the first two.
static bool winst_box_ok(const float box_min[3], const float box_max[3]) {
    for (int k = 0; k < 3; k++) {
        if (!std::isfinite(box_min[k]) || !std::isfinite(box_max[k])) return false;
        if (box_min[k] > box_max[k]) return false;
    }
    return true;
}

// The pieces of one smokeable fence: "XO_" then "FENCE" in any case.
static bool winst_fence_name(const char* name) {
    // The length test comes first so that the indexed reads and the offset stay within the string.
    // The shortest match has 8 characters, such as "XO_fence"; the "XO_" part must be upper case.
    return strlen(name) > 7 && name[0] == 'X' && name[1] == 'O' && name[2] == '_' && strncasecmp(name + 3, "FENCE", 5) == 0;
}

static int32_t wg_lower_bound(const wg_selection* sel, uint16_t section_id, uint16_t placement_index);

// The selection entry of placement i of a section, for ascending i: *cursor
// moves forward through the section's entries instead of searching anew.
static const wg_selection_entry* wg_selection_next(const wg_selection* sel, int32_t section_id, int32_t i,
                                                   int32_t* cursor) {
    // A negative cursor means there is no selection to search, and sel may then be null, so this
    // must come before any access to it.
    if (*cursor < 0) return nullptr;
    // Relies on the entries being sorted. With indices 3, 7 and 9, asking for 8 moves from 3 to 9
    // and finds nothing, and asking for 9 next matches without moving. Asking for a smaller index
    // later would miss entries already passed.
    while (*cursor < sel->count && sel->entries[*cursor].section_id == section_id &&
           sel->entries[*cursor].placement_index < i)
        (*cursor)++;
    if (*cursor >= sel->count) return nullptr;
    const wg_selection_entry* e = &sel->entries[*cursor];
    return e->section_id == section_id && e->placement_index == i ? e : nullptr;
}

// Returns 0 for a malformed section or a callback that asks to stop, which ends the whole walk,
// and 1 for a section that is merely filtered out.
static int winst_walk_section(const uint8_t* bundle, int32_t start, int32_t end, winst_walk* w) {
    winst_section s;
    if (!winst_parse_section(bundle, start, end, &s)) return 0;
    // Recorded before the filters below, so the focus section is reported even when the map
    // excludes it or no callback is set.
    if (s.id == w->focus_id) w->focus_found = 1;
    // A null map lets every section through; with a map, ids beyond its length count as unmarked.
    if (w->section_map && (s.id >= w->map_length || !w->section_map[s.id])) return 1;
    if (!w->callback || s.placement_count <= 0) return 1;
    winst_walk_counts* c = w->counts;
    // An invalid circle reaches nothing, yet the loop still runs so that the seen count stays
    // complete.
    bool circle_ok = std::isfinite(w->centre_x) && std::isfinite(w->centre_y) && std::isfinite(w->radius) &&
                     w->radius >= 0.0f;
    double r2 = (double)w->radius * w->radius;
    const wg_selection* sel = w->selection;
    int32_t cursor = -1;
    // Index 0 sorts before the section's other placements, so this finds its first entry. Entries
    // hold 16-bit section ids, so a larger id must not be cast and looked up as a different
    // section.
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
        // A box that just touches the circle is kept: with radius 5 and gaps of 3 and 4, 25 < 25
        // is false. A NaN would also pass this comparison, which is why the circle and the box
        // were tested as finite above.
        if (r2 < dx * dx + dy * dy) continue;
        // Counted before the model and selection tests, so rejected and hidden placements are
        // included in this figure.
        if (c) c->in_range++;
        winst_placement p;
        winst_decode_placement(rec, WINST_PLACEMENT_SIZE, &p);
        if (p.model_index >= s.model_count) {
            if (c) c->rejected++;
            continue;
        }
        const wg_selection_entry* e = wg_selection_next(sel, s.id, i, &cursor);
        // The low three bits are compared as one value, not tested bit by bit, so another value
        // that shares a bit with it does not hide the placement.
        if (e && (e->flags & 7) == WG_FLAG_HIDE) {
            if (c) c->hidden++;
            continue;
        }
        const uint8_t* model = s.models + (int64_t)p.model_index * WINST_MODEL_SIZE;
        // The stored name may fill its field without a terminator, so the copy has one extra byte
        // for it.
        char name[WINST_MODEL_NAME_LEN + 1];
        memcpy(name, model, WINST_MODEL_NAME_LEN);
        name[WINST_MODEL_NAME_LEN] = 0;
        for (int k = 0; k < 3; k++) p.model_keys[k] = kz_rd_u32(model + WINST_MODEL_KEYS_AT + 4 * k);
        // Unsigned, so an id past 32767 wraps instead of overflowing.
        p.placement_id = (int32_t)((uint32_t)s.id * 65536u + (uint32_t)i);
        p.fence = e && (e->flags & WG_FLAG_SMOKEABLE) && winst_fence_name(name);
        // Both p and name live in this loop pass, so a callback that wants to keep them must copy
        // them. Its 0 reaches the outer caller looking the same as a malformed bundle.
        if (!w->callback(&p, name, w->user)) return 0;
    }
    return 1;
}

static int winst_walk_range(const uint8_t* bundle, int32_t start, int32_t end, winst_walk* w, int depth) {
    // Limits the recursion, so deeply nested containers fail instead of exhausting the stack.
    if (depth > WINST_MAX_DEPTH) return 0;
    return winst_each_chunk(bundle, start, end, [&](uint32_t id, int32_t pay, int32_t pay_end) {
        if (id == WINST_SECTION) return winst_walk_section(bundle, pay, pay_end, w);
        if (kz_chunk_is_container(id)) return winst_walk_range(bundle, pay, pay_end, w, depth + 1);
        return 1;
    });
}

// The counters and focus_found are only ever raised or set during the walk, never reset, so the
// caller must clear them beforehand.
int winst_walk_sections(const uint8_t* bundle, int32_t start, int32_t end, winst_walk* walk) {
    if (!walk || !winst_range_ok(bundle, start, end)) return 0;
    return winst_walk_range(bundle, start, end, walk, 0);
}

// Section containers are never entered: the section walk does not look for
// sections inside sections, so neither do the other walks.
int winst_mark_section_ids(const uint8_t* bundle, int32_t start, int32_t end, int depth,
                           uint8_t map[WINST_SECTION_IDS]) {
    // The map is not cleared here, so marks from several calls add up, and marks made before a
    // failure remain.
    if (!map || !winst_range_ok(bundle, start, end) || depth < 0 || depth > WINST_MAX_DEPTH) return 0;
    return winst_each_chunk(bundle, start, end, [&](uint32_t id, int32_t pay, int32_t pay_end) {
        if (id == WINST_SECTION) {
            winst_section s;
            // An id too large for the map fails the whole pass rather than being skipped.
            if (!winst_parse_section(bundle, pay, pay_end, &s) || s.id >= WINST_SECTION_IDS) return 0;
            map[s.id] = 1;
            return 1;
        }
        if (kz_chunk_is_container(id)) return winst_mark_section_ids(bundle, pay, pay_end, depth + 1, map);
        return 1;
    });
}

static int wg_find_range(const uint8_t* bundle, int32_t start, int32_t end, int depth, wg_tables* out) {
    if (depth < 0 || depth > WINST_MAX_DEPTH) return 0;
    return winst_each_chunk(bundle, start, end, [&](uint32_t id, int32_t pay, int32_t pay_end) {
        if (id == WG_MEMBERS || id == WG_GROUPS) {
            int bit = id == WG_MEMBERS ? 1 : 2;
            // Bit 1 stands for the members table and bit 2 for the groups table. A second table of
            // either kind anywhere in the bundle is an error, because neither could be preferred.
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

// Success means the bundle was well formed, not that both tables exist; the caller reads flags to
// learn which were found. A failed search clears out again, so a half-filled result never escapes.
int wg_find(const uint8_t* bundle, int32_t size, int depth, wg_tables* out) {
    if (!out) return 0;
    memset(out, 0, sizeof *out);
    if (winst_range_ok(bundle, 0, size) && wg_find_range(bundle, 0, size, depth, out)) return 1;
    memset(out, 0, sizeof *out);
    return 0;
}

// Gives the order that the binary search and the walk's cursor depend on. Only section id and
// placement index take part, so entries that differ in their flags alone compare as equal.
int wg_selected_cmp(const void* a, const void* b) {
    const wg_selection_entry* x = (const wg_selection_entry*)a;
    const wg_selection_entry* y = (const wg_selection_entry*)b;
    if (x->section_id != y->section_id) return x->section_id < y->section_id ? -1 : 1;
    if (x->placement_index != y->placement_index) return x->placement_index < y->placement_index ? -1 : 1;
    return 0;
}

// Index of the first entry at or after (section id, placement index).
static int32_t wg_lower_bound(const wg_selection* sel, uint16_t section_id, uint16_t placement_index) {
    wg_selection_entry key = {section_id, placement_index, 0, 0, 0};
    int32_t lo = 0, hi = sel->count;
    // Entries before lo sort below the key and those from hi onward do not. For (4,1), (4,6),
    // (9,0) and key (4,2), the middle entry 1 lowers hi to 1, entry 0 raises lo to 1, and the
    // result is 1. When all entries are smaller the result equals count, so callers must test it
    // before indexing.
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (wg_selected_cmp(&sel->entries[mid], &key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

const wg_selection_entry* wg_selection_find(const wg_selection* selection, int32_t section_id, int32_t placement_index) {
    if (!selection || !selection->entries || selection->count <= 0) return nullptr;
    // The limits must be tested before the casts below, since 65536 would otherwise become 0 and
    // match the wrong entry.
    if (section_id < 0 || section_id > 65535 || placement_index < 0 || placement_index > 65535) return nullptr;
    int32_t i = wg_lower_bound(selection, (uint16_t)section_id, (uint16_t)placement_index);
    if (i >= selection->count) return nullptr;
    const wg_selection_entry* e = &selection->entries[i];
    return e->section_id == section_id && e->placement_index == placement_index ? e : nullptr;
}

// Confirms that the selection entries of this section still describe its records, and marks each
// one that does. Sections without entries pass.
static int winst_check_section(const winst_section* s, wg_selection* sel) {
    if (s->id > 65535) return 1;
    for (int32_t i = wg_lower_bound(sel, (uint16_t)s->id, 0); i < sel->count && sel->entries[i].section_id == s->id;
         i++) {
        wg_selection_entry* e = &sel->entries[i];
        // A mark already set means the same section id was met before, so the entry would be
        // ambiguous.
        if (e->checked) return 0;
        if (e->placement_index >= s->placement_count) return 0;
        const uint8_t* rec = s->placements + (int64_t)e->placement_index * WINST_PLACEMENT_SIZE;
        // The stored key ties an entry to its record, so a selection made for other data is
        // refused even if its index is within range.
        if (kz_rd_u16(rec + WINST_PL_KEY_AT) != e->placement_key) return 0;
        if (kz_rd_u16(rec + WINST_PL_MODEL_AT) >= s->model_count) return 0;
        e->checked = 1;
    }
    return 1;
}

// The entries must be sorted and start with checked at 0, so a second run over the same marked
// entries fails. An entry whose section never turns up is no failure here; its checked simply
// stays 0, which the caller can look for.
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

// Also frees partly built lists, so count must cover just the items whose points have been set.
void winst_free_regions(region_polygon* list, int32_t count) {
    if (!list) return;
    for (int32_t i = 0; i < count; i++) free(list[i].points);
    free(list);
}

// A growing array in which the first count items own their points; slots from count to capacity
// are uninitialized.
struct winst_region_list {
    region_polygon* items;
    int32_t count, capacity;
};

static int winst_region_push(winst_region_list* l, const uint8_t* rec, int32_t n) {
    if (l->count == l->capacity) {
        // Capacity runs 16, 32, 64 and so on, doubled in 64 bits so that passing the 32-bit limit
        // is noticed instead of wrapping.
        int64_t cap = l->capacity ? (int64_t)l->capacity * 2 : 16;
        if (cap > 0x7FFFFFFF) return 0;
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // alive, and the list must still own it for cleanup.
        region_polygon* grown = (region_polygon*)realloc(l->items, (size_t)cap * sizeof(region_polygon));
        if (!grown) return 0;
        l->items = grown;
        l->capacity = (int32_t)cap;
    }
    region_polygon r = {};
    r.points = (float*)malloc((size_t)n * WINST_REGION_POINT_SIZE);
    if (!r.points) return 0;
    r.id = kz_rd_u16(rec + WINST_REGION_ID_AT);
    for (int k = 0; k < 4; k++) r.bounds[k] = kz_rd_f32(rec + WINST_REGION_BOUNDS_AT + 4 * k);
    for (int32_t k = 0; k < 2 * n; k++) r.points[k] = kz_rd_f32(rec + WINST_REGION_HEAD + 4 * k);
    r.point_count = n;
    // The count rises only once the record is complete, so a failure further up leaves a list that
    // can be freed as it stands.
    l->items[l->count++] = r;
    return 1;
}

// Records of one outline leaf, each followed by any 0x11 filler.
static int winst_region_leaf(const uint8_t* bundle, int32_t start, int32_t end, winst_region_list* l) {
    int32_t pos = kz_skip_filler(bundle, start, end);
    while (pos < end) {
        if ((int64_t)end - pos < WINST_REGION_HEAD) return 0;
        int32_t n = kz_rd_u16(bundle + pos + WINST_REGION_COUNT_AT);
        // At least one point is required because later code reads the last point and divides by
        // the count.
        if (n < 1 || n > WINST_REGION_MAX_POINTS) return 0;
        int32_t size = WINST_REGION_HEAD + n * WINST_REGION_POINT_SIZE;
        if ((int64_t)end - pos < size) return 0;
        if (!winst_region_push(l, bundle + pos, n)) return 0;
        pos = kz_skip_filler(bundle, pos + size, end);
    }
    return 1;
}

// Looks at direct children only, and skips those that are not outlines.
static int winst_region_container(const uint8_t* bundle, int32_t start, int32_t end, winst_region_list* l) {
    return winst_each_chunk(bundle, start, end, [&](uint32_t id, int32_t pay, int32_t pay_end) {
        return id == WINST_REGION_OUTLINE ? winst_region_leaf(bundle, pay, pay_end, l) : 1;
    });
}

// On success the caller owns the list. A return of 0 covers bad input, failed allocation and a
// bundle without regions alike, with both outputs left empty.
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

// Even-odd test that casts a ray towards larger x, with points on the outline counting as inside.
// For the square (0,0), (4,0), (4,4), (0,4) and the point (1,2), only the edge at x = 4 is
// crossed, so the result is 1.
int in_polygon(const float* points, int32_t count, float x, float y) {
    if (!points || count < 1) return 0;
    // In double: differences and products of floats are then exact, so a
    // point on an edge is found on it.
    const double px = x, py = y;
    int inside = 0;
    // Starting from the last point makes the first pass test the closing edge, so the outline need
    // not repeat its first point.
    double d = points[2 * (count - 1)], e = points[2 * (count - 1) + 1];
    for (int32_t i = 0; i < count; i++) {
        double f = points[2 * i], g = points[2 * i + 1];
        // The cross product is near 0 when the point lies on the line through the edge. The
        // tolerance grows with the edge's length, and the box test then limits the match to the
        // edge itself.
        double cross = (px - f) * (e - g) - (py - g) * (d - f);
        if (std::fabs(cross) <= (std::fabs(d - f) + std::fabs(e - g) + 1.0) * 1e-6 &&
            px >= std::fmin(f, d) - 1e-6 && px <= std::fmax(f, d) + 1e-6 && py >= std::fmin(g, e) - 1e-6 &&
            py <= std::fmax(g, e) + 1e-6)
            return 1;
        // Of the two end heights, exactly one must be above the point. This counts a vertex at the
        // ray's height once where the outline passes through it, skips level edges and thereby
        // keeps e - g from being 0.
        if ((py < g) != (py < e) && px < (py - g) * (d - f) / (e - g) + f) inside ^= 1;
        d = f;
        e = g;
    }
    return inside;
}

// Twice the outline's area.
static double winst_region_measure(const region_polygon* r) {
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
    // The sign depends on the winding direction, so it is dropped. A square of side 4 gives 32.
    return std::fabs(sum);
}

// The bounds are ordered min x, min y, max x, max y and include their borders. A NaN is never
// inside.
static bool winst_in_bounds(const float b[4], double x, double y) {
    return x >= b[0] && x <= b[2] && y >= b[1] && y <= b[3];
}

int32_t winst_select_regions(const region_polygon* list, int32_t count, float x, float y, float radius,
                             uint8_t* map, int32_t map_length, int32_t* out_home) {
    if (out_home) *out_home = -1;
    // A negative radius must be refused here, as squaring it would hide the sign.
    if (count < 0 || map_length < 0 || !list || !map || radius < 0.0f) return 0;
    if (count == 0) {
        memset(map, 0, (size_t)map_length);
        return 0;
    }
    // All ids are tested before the map is cleared, so an id out of range leaves the caller's map
    // untouched.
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
        if (winst_in_bounds(r->bounds, x, y) && in_polygon(r->points, r->point_count, x, y)) {
            double a = winst_region_measure(r);
            // Where outlines overlap, the smallest one containing the point becomes the home; on
            // equal areas the earlier one stays.
            if (home < 0 || a < best) {
                home = i;
                best = a;
            }
        }
        // Measures the distance to the bounds, not to the outline, so a region can be marked while
        // its outline lies farther away. Written this way round, a NaN gap marks nothing. Two
        // regions with one id both add to the returned count.
        if (r2 >= dx * dx + dy * dy) {
            map[r->id] = 1;
            marked++;
        }
    }
    if (out_home) *out_home = home;
    return marked;
}

// The start point of one region: the vertex mean, else the centre of its
// bounds, else its first point.
static void winst_region_focus(const region_polygon* r, float* fx, float* fy) {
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
    float x = cx, y = cy;
    // The mean of a concave outline, such as a U shape, can fall outside it, so each candidate is
    // tested in its final float form. The centre is the starting value and gives way to the mean
    // if that holds; the first point is the last resort.
    if (holds(mx, my)) x = mx, y = my;
    if (!holds(x, y)) x = r->points[0], y = r->points[1];
    *fx = x;
    *fy = y;
}

// Picks the start point nearest the origin among the companion's regions whose ids also occur as
// sections in the stream. The outputs are written only on success.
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
            if (r->id > 65535 || !map[r->id]) continue;
            float x, y;
            winst_region_focus(r, &x, &y);
            // A NaN would make the nearest-first choice depend on the order.
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            double d = (double)x * x + (double)y * y;
            // Squared distances suffice for ranking: a point at (3,4) scores 25. On a tie the
            // smaller id wins, so regions with different ids give the same choice in any order.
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
    // Reached after a failed allocation or marking too, where map may be null, which free accepts.
    free(map);
    winst_free_regions(list, count);
    return found;
}

// The instance world tables over arbitrary bytes: the section walks with and
// without a section map and a scenery selection, section ids, the scenery
// tables and their check, region outlines, the home region and the default
// focus. The input serves as both the STREAM and the companion bundle.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/kz_bytes.h"
#include "world/world_instance.h"

static int touch(const winst_placement* p, const char* name, void* user) {
    if (strlen(name) > WINST_MODEL_NAME_LEN || p->fence > 1) __builtin_trap();
    (*(int64_t*)user)++;
    return 1;
}

static void walk(const uint8_t* b, int32_t n, const uint8_t* map, float cx, float cy, float r,
                 const wg_selection* sel) {
    int64_t visits = 0;
    winst_walk_counts counts = {};
    winst_walk w = {};
    w.section_map = map;
    w.map_length = map ? WINST_SECTION_IDS : 0;
    w.focus_id = 1;
    w.centre_x = cx;
    w.centre_y = cy;
    w.radius = r;
    w.callback = touch;
    w.user = &visits;
    w.counts = &counts;
    w.selection = sel;
    winst_walk_sections(b, 0, n, &w);
    if (visits > counts.in_range || counts.in_range > counts.seen || counts.rejected + counts.hidden > counts.in_range)
        __builtin_trap();
}

// Entries from the member table, sorted, as the event build makes them.
static std::vector<wg_selection_entry> selection_of(const wg_tables* t) {
    std::vector<wg_selection_entry> e;
    if (!(t->flags & 1) || t->members_size % WG_MEMBER_SIZE) return e;
    int32_t count = std::min(t->members_size / WG_MEMBER_SIZE, (int32_t)WG_MAX_MEMBERS);
    for (int32_t i = 0; i < count; i++) {
        const uint8_t* m = t->members + (int64_t)i * WG_MEMBER_SIZE;
        e.push_back({kz_rd_u16(m + WG_MEMBER_SECTION_AT), kz_rd_u16(m + WG_MEMBER_INDEX_AT),
                     kz_rd_u16(m + WG_MEMBER_KEY_AT), (uint8_t)(m[WG_MEMBER_GROUPS_AT] & 15), 0});
    }
    if (e.size() > 1) qsort(e.data(), e.size(), sizeof e[0], wg_selected_cmp);
    return e;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0x7FFFFFFF) return 0;
    // A private copy, so reads past the input are caught exactly.
    std::vector<uint8_t> buf(data, data + size);
    const uint8_t* b = buf.data();
    const int32_t n = (int32_t)size;

    walk(b, n, nullptr, 0, 0, 1e9f, nullptr);
    walk(b, n, nullptr, size >= 4 ? kz_rd_f32(b) : 0, 0, 50, nullptr);

    std::vector<uint8_t> map(WINST_SECTION_IDS, 0);
    if (winst_mark_section_ids(b, 0, n, 0, map.data())) walk(b, n, map.data(), 0, 0, 1e9f, nullptr);

    wg_tables t;
    if (wg_find(b, n, 0, &t)) {
        if ((t.flags & 1) && (t.members < b || t.members + t.members_size > b + n)) __builtin_trap();
        if ((t.flags & 2) && (t.groups < b || t.groups + t.groups_size > b + n)) __builtin_trap();
        std::vector<wg_selection_entry> e = selection_of(&t);
        wg_selection sel = {e.data(), (int32_t)e.size()};
        winst_check_scenery(b, 0, n, 0, &sel);
        walk(b, n, nullptr, 0, 0, 1e9f, &sel);
    }

    region_polygon* list = nullptr;
    int32_t count = 0;
    if (winst_parse_regions(b, n, &list, &count)) {
        int32_t home = -2;
        const region_polygon* r = &list[count - 1];
        winst_select_regions(list, count, r->points[0], r->points[1], 100, map.data(), (int32_t)map.size(), &home);
        if (home < -1 || home >= count) __builtin_trap();
        winst_free_regions(list, count);
    }
    float fx, fy;
    winst_default_focus(b, n, b, n, &fx, &fy);
    return 0;
}

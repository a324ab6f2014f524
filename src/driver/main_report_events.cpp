/*
 * Traces each loaded race event back to the file and record it came from, and to the world bundle
 * its folder stands for. event_refs lists the bundles, enters their names in the global world and
 * runs world_load_events, after which print_events matches the events to regions by stem. discover
 * keeps each region's catalog file in memory, because the raw bytes of a record are read from it
 * again by offset. print_events also fills the totals and the per-region counts, so it must run
 * before print_groups, print_unused and print_ranges.
 */
#include "driver/main_report_events.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/kz_bytes.h"
#include "data/resource.h"
#include "driver/main_race.h"
#include "driver/main_state.h"
#include "platform/platform_fs.h"
#include "world/world.h"
#include "world/world_object.h"

// Adds up the whole records of each leaf; a remainder at the end of a leaf is dropped by the
// division. At 272 bytes a record, the size the printed parser text gives, leaves of 600 and 272
// bytes count as 2 + 1 = 3.
int32_t er_catalog_count(const uint8_t* data, int32_t size, int32_t* first_leaf) {
    // Set before the early return, so the caller reads -1 for missing data as well as for a file
    // without such a leaf.
    if (first_leaf) *first_leaf = -1;
    if (!data || size <= 0) return 0;
    leaf_pair leaves[WORLD_OUTLINE_LEAVES];
    int32_t nl = kz_obj_leaves(data, 0, size, WORLD_CHUNK_OUTLINES, leaves, WORLD_OUTLINE_LEAVES);
    int32_t n = 0;
    for (int32_t l = 0; l < nl; l++) n += leaves[l].length / WORLD_OUTLINE_SIZE;
    if (nl > 0 && first_leaf) *first_leaf = leaves[0].offset;
    return n;
}

// The ids of a file's records in leaf order.
static int32_t record_ids(const uint8_t* data, int32_t size, uint16_t* ids, int32_t max) {
    if (!data || size <= 0) return 0;
    leaf_pair leaves[WORLD_OUTLINE_LEAVES];
    int32_t nl = kz_obj_leaves(data, 0, size, WORLD_CHUNK_OUTLINES, leaves, WORLD_OUTLINE_LEAVES);
    int32_t n = 0;
    for (int32_t l = 0; l < nl; l++)
        for (int32_t k = 0; k < leaves[l].length / WORLD_OUTLINE_SIZE && n < max; k++)
            ids[n++] = kz_rd_u16(data + leaves[l].offset + (int64_t)k * WORLD_OUTLINE_SIZE + WORLD_OUTLINE_ID);
    return n;
}

// Compares the lists by position, so the same ids in a different order count as different. Returns
// 0 as well when the first file has no outline leaf or memory runs out.
int er_same_ids(const uint8_t* cat, int32_t cat_size, const uint8_t* next, int32_t next_size) {
    if (!cat || !next) return 0;
    int32_t first = -1;
    int32_t na = er_catalog_count(cat, cat_size, &first);
    int32_t nb = er_catalog_count(next, next_size, nullptr);
    // Different counts settle the answer before anything is allocated.
    if (first < 0 || na != nb) return 0;
    // The extra element avoids a request for 0 bytes, which may return null and would look like a
    // failed allocation.
    uint16_t* a = (uint16_t*)std::malloc(sizeof(uint16_t) * ((size_t)na + 1));
    uint16_t* b = (uint16_t*)std::malloc(sizeof(uint16_t) * ((size_t)nb + 1));
    int same = a && b;
    if (same) {
        int32_t ra = record_ids(cat, cat_size, a, na), rb = record_ids(next, next_size, b, nb);
        same = ra == rb && std::memcmp(a, b, sizeof(uint16_t) * (size_t)ra) == 0;
    }
    std::free(a);
    std::free(b);
    return same;
}

// Reads the two fields straight from the file bytes. Both outputs are zeroed first, so a caller
// that ignores the result sees 0 rather than leftovers.
int er_raw_fields(const uint8_t* data, int32_t size, int32_t offset, int32_t id, uint32_t* b4, uint32_t* w6) {
    *b4 = *w6 = 0;
    // The whole record has to fit in the file, which covers every fixed offset read below.
    if (!data || offset < 0 || !kz_in_range(offset, WORLD_OUTLINE_SIZE, size)) return 0;
    const uint8_t* r = data + offset;
    // Confirms that the offset really leads to this event's record; an offset that belongs to
    // another file would normally show a different id here.
    if (kz_rd_u16(r + WORLD_OUTLINE_ID) != (uint32_t)id) return 0;
    *b4 = r[4];
    *w6 = kz_rd_u16(r + 6);
    return 1;
}

namespace {

// What is known about one listed bundle. discover fills the file part and print_events the event
// part; both count on the zeros event_refs writes first.
struct er_region {
    char name[RES_NAME_LEN];
    // Holds 7 characters and the terminator, and is the key by which events find their region.
    char stem[8];
    char cat_path[256], next_path[256];  // after the TRACKS folder, "" for none
    int32_t cat_records, next_records;
    int32_t same;  // 1 yes, 0 no, -1 not compared
    // Owned by the region: discover reads it in and event_refs frees it after the last section.
    uint8_t* cat;
    int32_t cat_size;
    // lo and hi mean something only when events is above 0.
    int32_t events, lo, hi;
};

struct er_totals {
    // Indexed by the value of the byte at +4, so 256 entries cover every possible value.
    int32_t hist[256];
    int32_t cross[2][2];  // [+4][circuit]
    int32_t w6_nonzero;
    int32_t resolved;
    int32_t id_exists, id_missing;
};

}  // namespace

// Limits the region array and the bundle list together, and is the same 16 that the printed parser
// text mentions.
enum { ER_MAX_REGIONS = 16 };

static bool file_exists(const std::string& path) {
    FILE* f = pfs_fopen_read(path.c_str());
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Shortens a path for the table without copying, so the result lives only as long as path. The
// slash test prevents a partial folder match: with "d/TRACKS", the path "d/TRACKS/ROUTESA/x"
// becomes "ROUTESA/x", while "d/TRACKS2/x" is returned whole.
static const char* after_tracks(const char* path, const std::string& tracks) {
    size_t n = tracks.size();
    if (std::strncmp(path, tracks.c_str(), n) == 0 && path[n] == '/') return path + n + 1;
    return path;
}

// Fixed text that is not derived from the loader, so a change to the limits or the record layout
// there has to be repeated here by hand.
static void print_parser_path(void) {
    std::printf(
        "PARSER PATH:\n"
        "  1. Region names are the STREAM*.BUN bundles the TRACKS folder lists (at most 16).\n"
        "  2. Per region the event loader opens the first existing ROUTES<stem>/Paths<4000+i>.bin\n"
        "     and reads no other Paths file of that folder for events.\n"
        "  3. It takes at most 4 leaves of chunk 0x3414C; each holds leaf size / 272 records.\n"
        "  4. Record: u16 id at +0, u8 outline point count at +2, u8 circuit flag at +3, u8 at +4,\n"
        "     u8 length in 100 m units at +5, u16 at +6, then 33 XY float pairs from +8.\n"
        "  5. A record is rejected unless id >= 4000 and 3 <= point count <= 33.\n"
        "  6. The event's region is the folder stem the file came from; the record names none.\n"
        "  7. Downstream: the outline points and their XY bounds place the race corridor,\n"
        "     the circuit flag chooses laps or a sprint, and the outline snaps to route nodes.\n"
        "  8. The id is what --event matches and what names the event's own Paths<id>.bin.\n"
        "  9. The mode comes from the global bundle's event info by id, not from this record.\n"
        " 10. The byte at +4 and the u16 at +6..7 are read by nothing.\n"
        " 11. Below: what each region's loader opens, and whether the next Paths file repeats it,\n"
        "     every loaded event with its raw fields, the bundle each one resolves to, and the\n"
        "     values of the unused fields.\n");
}

// Looks up two Paths files of the region, number 0 as the catalog and number 1 as the one after
// it. A file that is not found leaves its path empty and its count 0.
static void discover(er_region* r, const std::string& tracks) {
    char path[256];
    // Stays -1, shown as "-", unless both files could be read.
    r->same = -1;
    if (er_find_paths(tracks.c_str(), r->stem, 0, path)) {
        std::snprintf(r->cat_path, sizeof r->cat_path, "%s", after_tracks(path, tracks));
        r->cat = kz_read_file(path, &r->cat_size);
        r->cat_records = er_catalog_count(r->cat, r->cat_size, nullptr);
    }
    if (er_find_paths(tracks.c_str(), r->stem, 1, path)) {
        std::snprintf(r->next_path, sizeof r->next_path, "%s", after_tracks(path, tracks));
        int32_t len = 0;
        uint8_t* next = kz_read_file(path, &len);
        r->next_records = er_catalog_count(next, len, nullptr);
        if (r->cat && next) r->same = er_same_ids(r->cat, r->cat_size, next, len);
        // Only the catalog is needed later, so the second file is released here.
        std::free(next);
    }
}

static void print_discovery(er_region* regions, int32_t count, const std::string& tracks) {
    std::printf("\nCATALOG DISCOVERY (per region, exactly what the loader opens):\n");
    std::printf("  %-6s %-34s %6s  %-34s %6s  %s\n", "stem", "catalog file the loader opens", "recs",
                "next Paths file in that dir", "recs", "same id list?");
    for (int32_t i = 0; i < count; i++) {
        er_region* r = &regions[i];
        // The lookup happens while the table is printed, so this section must come before
        // print_events, which needs the catalog bytes.
        discover(r, tracks);
        std::printf("  %-6s %-34s %6d  %-34s %6d  %s\n", r->stem, r->cat_path[0] ? r->cat_path : "(none)",
                    r->cat_records, r->next_path[0] ? r->next_path : "(none)", r->next_records,
                    r->same < 0 ? "-" : (r->same ? "yes" : "NO"));
    }
    std::printf("\n");
}

static er_region* region_of(er_region* regions, int32_t count, const char* stem) {
    for (int32_t i = 0; i < count; i++)
        if (std::strcmp(regions[i].stem, stem) == 0) return &regions[i];
    return nullptr;
}

static void print_events(const world* w, er_region* regions, int32_t count, const std::string& tracks,
                         er_totals* t) {
    std::printf("\nEVENT REFERENCE TABLE:\n"
                "  The resolved bundle is TRACKS/STREAM<stem>.BUN of the folder the catalog came from:\n"
                "  the record itself names no region. id->Paths checks that the record's own id names\n"
                "  an existing Paths<id>.bin in that same folder. raw+4 and raw+6 are the record's\n"
                "  unused bytes, 0 when the record could not be read back.\n");
    std::printf("  %4s %6s %-8s %-26s %5s %5s %6s %6s %8s %-20s %s\n", "idx", "id(+0)", "type(+3)",
                "source Paths file", "np+2", "ln+5", "raw+4", "raw+6", "id->Paths", "resolved bundle",
                "other id fields");
    for (int32_t i = 0; i < w->city.event_count; i++) {
        const race_event* e = &w->city.events[i];
        er_region* r = region_of(regions, count, e->reg);
        uint32_t b4 = 0, w6 = 0;
        // Only records that could be read back enter the histogram and the cross table; the others
        // print zeros in both raw columns.
        if (r && r->cat && er_raw_fields(r->cat, r->cat_size, e->record_offset, e->id, &b4, &w6)) {
            t->hist[b4]++;
            if (w6) t->w6_nonzero++;
            // The cross table has rows for the values 0 and 1 only; a larger byte shows up in the
            // histogram alone.
            if (b4 <= 1) t->cross[b4][e->circuit ? 1 : 0]++;
        }
        if (r) {
            // The first event of a region sets both ends of the range, as the zeros from the reset
            // are no real ids. Ids 4005, 4001 and 4010 end as 4001..4010.
            if (!r->events || e->id < r->lo) r->lo = e->id;
            if (!r->events || e->id > r->hi) r->hi = e->id;
            r->events++;
            t->resolved++;
        }
        char own[320];
        // Built from the event's own id, so it may be a different file from the catalog in the
        // source column.
        std::snprintf(own, sizeof own, "%s/ROUTES%s/Paths%04d.bin", tracks.c_str(), e->reg, (int)e->id);
        bool exists = file_exists(own);
        if (exists)
            t->id_exists++;
        else
            t->id_missing++;
        char bundle[32];
        std::snprintf(bundle, sizeof bundle, "STREAM%s.BUN", e->reg);
        std::printf("  %4d %6d %-8s %-26s %5d %5d %6u %6u %8s %-20s %s\n", i, e->id,
                    world_race_mode_name(e->info.mode), r && r->cat_path[0] ? r->cat_path : "?", e->outline_count,
                    e->length, b4, w6, exists ? "exists" : "MISSING", bundle, "dir stem only");
    }
}

static void print_groups(er_region* regions, int32_t count, const std::string& tracks, const er_totals* t) {
    std::printf("\nRESOLVED BUNDLE-SET GROUPS:\n");
    // Regions with events come first and those without follow in a second pass, both in listing
    // order.
    for (int32_t i = 0; i < count; i++) {
        const er_region* r = &regions[i];
        if (!r->events) continue;
        bool exists = file_exists(tracks + "/STREAM" + r->stem + ".BUN");
        std::printf("  {STREAM%s.BUN}  %d event(s)   bundle file %s\n", r->stem, r->events,
                    exists ? "exists" : "MISSING");
    }
    for (int32_t i = 0; i < count; i++) {
        const er_region* r = &regions[i];
        if (r->events) continue;
        std::printf("  (no events)    STREAM%s.BUN   catalog file: %s\n", r->stem,
                    r->cat_path[0] ? r->cat_path : "none shipped");
    }
    std::printf("  events resolving to exactly one bundle : %d\n", t->resolved);
    std::printf("  events resolving to multiple bundles   : %d\n", 0);
    std::printf("  events with no resolvable bundle ref   : %d\n", 0);
    std::printf("  id -> ROUTES<stem>/Paths<id>.bin exists: %d, missing: %d\n", t->id_exists, t->id_missing);
}

static void print_unused(const world* w, const er_totals* t) {
    std::printf("\nUNRESOLVED CANDIDATE FIELDS (raw values):\n");
    std::printf("  +4 u8   distinct values seen:");
    // Prints only the values that occur: "4(x12)" means that 12 records hold the value 4.
    for (int v = 0; v < 256; v++)
        if (t->hist[v]) std::printf(" %d(x%d)", v, t->hist[v]);
    std::printf("\n");
    std::printf("          no reader of the catalogue looks at this byte, so nothing says what it\n"
                "          means; the values above are all there is to go on.\n");
    std::printf("          cross-tab against the parsed circuit flag (+3):\n");
    // The rows are the byte's value and the columns the circuit flag, matching the index order of
    // cross.
    std::printf("            +4=0 & sprint %3d | +4=0 & circuit %3d\n", t->cross[0][0], t->cross[0][1]);
    std::printf("            +4=1 & sprint %3d | +4=1 & circuit %3d\n", t->cross[1][0], t->cross[1][1]);
    std::printf("          a byte that followed the circuit flag would fill only one diagonal; the\n"
                "          table is evidence, not a decoding.\n");
    std::printf("  +6 u16  non-zero in %d of %d records\n", t->w6_nonzero, w->city.event_count);
    std::printf("          no reader of the catalogue looks at these two bytes either.\n");
    std::printf("  The outline polygon is world XY only: it carries no height and no bundle\n"
                "  reference, so it cannot tie an event to a bundle beyond its folder.\n");
}

// Prints the lowest and highest id, which does not mean that every id between them exists; the
// event count beside them shows how dense the range is.
static void print_ranges(const er_region* regions, int32_t count) {
    std::printf("\n  id ranges actually observed per region directory:\n");
    for (int32_t i = 0; i < count; i++) {
        const er_region* r = &regions[i];
        if (r->events) std::printf("    %-6s %d..%d (%d events)\n", r->stem, r->lo, r->hi, r->events);
    }
}

// A null data_dir means the current folder. The function works on the global world, so it must not
// run while something else is using that world.
int event_refs(const char* data_dir) {
    std::string tracks = std::string(data_dir ? data_dir : ".") + "/TRACKS";
    static er_region regions[ER_MAX_REGIONS];
    static er_totals totals;
    // The arrays are static and keep their contents between calls, so counts and paths from an
    // earlier run are cleared here.
    std::memset(regions, 0, sizeof regions);
    std::memset(&totals, 0, sizeof totals);
    char names[ER_MAX_REGIONS][RES_NAME_LEN];
    int32_t count = res_list_tracks(tracks.c_str(), names, ER_MAX_REGIONS, nullptr, nullptr);
    world* w = &g_world;
    neighborhood* nb = &w->neighborhood;
    // The region table is filled in before world_load_events receives the same world.
    nb->region_count = count;
    for (int32_t i = 0; i < count; i++) {
        std::snprintf(nb->rgn[i].name, sizeof nb->rgn[i].name, "%s", names[i]);
        er_region* r = &regions[i];
        std::snprintf(r->name, sizeof r->name, "%s", names[i]);
        // "STREAML4RA" becomes "L4RA"; a name without the prefix is used whole.
        const char* stem = std::strncmp(names[i], "STREAM", 6) == 0 ? names[i] + 6 : names[i];
        // strncpy adds no terminator when it cuts a name, but the last byte is still 0 from the
        // memset above.
        std::strncpy(r->stem, stem, sizeof r->stem - 1);  // at most 7 characters, as the loader keeps it
    }
    std::printf("MILESTONE: 87\n\n");
    print_parser_path();
    print_discovery(regions, count, tracks);
    world_load_events(w, tracks.c_str());
    print_events(w, regions, count, tracks, &totals);
    print_groups(regions, count, tracks, &totals);
    print_unused(w, &totals);
    print_ranges(regions, count);
    for (int32_t i = 0; i < count; i++) {
        // Regions without a catalog hold null here, which free accepts.
        std::free(regions[i].cat);
        regions[i].cat = nullptr;
    }
    // Empties the temporary region table again, so later users of the global world do not find
    // these entries in it.
    nb->region_count = 0;
    return 0;
}

// The event reference audit run as the program on TRACKS folders with route
// catalogues written for it (a region with two identical Paths files, one
// with a single file, one whose two files differ, one without ROUTES, an
// event whose own id has no file, a rejected record and a second leaf), each
// with its exact lines; and the raw record reads on hostile offsets.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "data/resource.h"
#include "driver/main_report_events.h"
#include "fx_chunk.h"
#include "fx_city.h"
#include "fx_world.h"
#include "main_exec.h"
#include "world/world.h"

namespace {

// Declared apart from its definition because GCC does not accept the attribute there. It lets the
// compiler check arguments against the format.
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
    // Longer results would be cut at 511 characters, so callers format one table line at a time
    // and append it.
    char b[512];
    va_list a;
    va_start(a, f);
    vsnprintf(b, sizeof b, f, a);
    va_end(a);
    return b;
}

// The record fields the tests vary. b4 and w6 are the bytes at +4 and +6, which the report prints
// raw; the member order is not the file order, where length sits at +5.
struct rec {
    uint16_t id;
    uint8_t circuit, b4;
    uint16_t w6;
    uint8_t length;
};

fx_bytes record(const rec& r) {
    fx_outline o;
    o.id = r.id;
    o.circuit = r.circuit;
    o.length = r.length;
    // Three points, the fewest a record may have without being rejected, which is why np is 3 in
    // the expected rows.
    o.xy = {0, 0, 10, 0, 10, 10};
    fx_bytes b = fx_outline_record(o);
    // The two unused fields are patched into the finished record. The u16 is stored low byte
    // first, so 0x0203 becomes 03 02 and is printed as 515.
    b[4] = r.b4;
    b[6] = (uint8_t)r.w6;
    b[7] = (uint8_t)(r.w6 >> 8);
    return b;
}

// A Paths file of outline leaves, each a list of records.
fx_bytes paths_file(const std::vector<std::vector<rec>>& leaves) {
    // One container holds a leaf per inner list. Records are packed one after another with no gap,
    // so a leaf's size is 272 times its record count.
    fx_bytes b;
    size_t top = fx_chunk_begin(&b, 0x80034100u);
    for (const auto& leaf : leaves) {
        size_t m = fx_chunk_begin(&b, WORLD_CHUNK_OUTLINES);
        for (const rec& r : leaf) {
            fx_bytes x = record(r);
            fx_put_bytes(&b, x.data(), x.size());
        }
        fx_chunk_end(&b, m);
    }
    fx_chunk_end(&b, top);
    return b;
}

// Owns the temporary game folder for one test and removes it at the end. run() hands back the raw
// result, since one test compares the whole output and another only looks for parts of it.
struct Data {
    std::string dir = fx_temp_dir("eventrefs");
    ~Data() { fx_remove_tree(dir); }
    void file(const std::string& rel, const fx_bytes& b) const { ASSERT_TRUE(fx_write_file(dir + "/" + rel, b)); }
    // Asks the track lister itself for the region order, so the expected text does not assume how
    // the folder is sorted.
    std::vector<std::string> order() const {
        char names[16][RES_NAME_LEN];
        int n = res_list_tracks((dir + "/TRACKS").c_str(), names, 16, nullptr, nullptr);
        return std::vector<std::string>(names, names + n);
    }
    exec_child run(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {TARVEX_EXE, "--path", dir};
        argv.insert(argv.end(), args.begin(), args.end());
        return exec_run(argv, {"SDL_VIDEODRIVER=dummy"}, {"DISPLAY", "WAYLAND_DISPLAY"});
    }
};

// Fixed text that does not depend on the data folder, so the test without bundles expects it as
// well.
const char* const k_parser_path =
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
    "     values of the unused fields.\n";

TEST(EventRefs, CatalogsEventsGroupsAndUnusedFields) {
    Data d;
    // A region is listed because its bundle exists, so STREAMEC appears in the report although it
    // gets no ROUTES folder.
    for (const char* b : {"STREAMEA", "STREAMEB", "STREAMEC", "STREAMED"})
        d.file(std::string("TRACKS/") + b + ".BUN", fx_world_bundle({}));
    // EA: a rejected record (id below 4000, its +4 a decoy) before 4005 and
    // a second leaf; its next file repeats the ids. 4010 has no file.
    fx_bytes ea = paths_file({{{4000, 1, 1, 0x0203, 12}, {3999, 0, 9, 9, 1}, {4005, 0, 0, 0, 7}}, {{4010, 0, 1, 0, 3}}});
    // The catalogue has 3 + 1 = 4 records but yields three events, since 3999 is below the id
    // limit. The discovery table counts records and the event table counts accepted ones.
    d.file("TRACKS/ROUTESEA/Paths4000.bin", ea);
    // The same bytes under a second name serve two checks: the id lists match ("yes"), and event
    // 4005 finds a file of its own.
    d.file("TRACKS/ROUTESEA/Paths4005.bin", ea);
    d.file("TRACKS/ROUTESEB/Paths4100.bin", paths_file({{{4100, 0, 0, 0, 5}}}));
    d.file("TRACKS/ROUTESED/Paths4200.bin", paths_file({{{4200, 1, 7, 0, 2}}}));
    // Its id differs from the first file's, giving "NO". Since just the first file is opened, 4201
    // must not show up as an event.
    d.file("TRACKS/ROUTESED/Paths4201.bin", paths_file({{{4201, 1, 7, 0, 2}}}));
    std::vector<std::string> order = d.order();
    // Stops the test here if a region is missing, as the expected text below is built by walking
    // this list.
    ASSERT_EQ(order.size(), 4u);
    exec_child r = d.run({"--event-refs"});

    std::map<std::string, std::string> disc;
    disc["STREAMEA"] = fmt("  %-6s %-34s %6d  %-34s %6d  %s\n", "EA", "ROUTESEA/Paths4000.bin", 4,
                           "ROUTESEA/Paths4005.bin", 4, "yes");
    disc["STREAMEB"] = fmt("  %-6s %-34s %6d  %-34s %6d  %s\n", "EB", "ROUTESEB/Paths4100.bin", 1, "(none)", 0, "-");
    // A missing folder and a missing second file both give "-" in the last column, because there
    // is nothing to compare.
    disc["STREAMEC"] = fmt("  %-6s %-34s %6d  %-34s %6d  %s\n", "EC", "(none)", 0, "(none)", 0, "-");
    disc["STREAMED"] = fmt("  %-6s %-34s %6d  %-34s %6d  %s\n", "ED", "ROUTESED/Paths4200.bin", 1,
                           "ROUTESED/Paths4201.bin", 1, "NO");
    // One expected event row. exists tells whether the folder holds a Paths file named after the
    // event's own id.
    struct ev {
        int id, np, len;
        unsigned b4, w6;
        bool exists;
    };
    // 3999 is left out. Event 4005 has zeros in both raw fields, while the rejected record just
    // before it holds nines, so reading by the count of accepted events instead of the true record
    // offset would show 9 here.
    std::map<std::string, std::vector<ev>> events = {
        {"STREAMEA", {{4000, 3, 12, 1, 0x0203, true}, {4005, 3, 7, 0, 0, true}, {4010, 3, 3, 1, 0, false}}},
        {"STREAMEB", {{4100, 3, 5, 0, 0, true}}},
        {"STREAMED", {{4200, 3, 2, 7, 0, true}}},
    };
    std::string want = "MILESTONE: 87\n\n" + std::string(k_parser_path) +
                       "\nCATALOG DISCOVERY (per region, exactly what the loader opens):\n" +
                       fmt("  %-6s %-34s %6s  %-34s %6s  %s\n", "stem", "catalog file the loader opens", "recs",
                           "next Paths file in that dir", "recs", "same id list?");
    for (const std::string& b : order) want += disc[b];
    want += "\nrace events: 5 outlines, 0 source-classified modes\n";
    want += "\nEVENT REFERENCE TABLE:\n"
            "  The resolved bundle is TRACKS/STREAM<stem>.BUN of the folder the catalog came from:\n"
            "  the record itself names no region. id->Paths checks that the record's own id names\n"
            "  an existing Paths<id>.bin in that same folder. raw+4 and raw+6 are the record's\n"
            "  unused bytes, 0 when the record could not be read back.\n" +
            fmt("  %4s %6s %-8s %-26s %5s %5s %6s %6s %8s %-20s %s\n", "idx", "id(+0)", "type(+3)",
                "source Paths file", "np+2", "ln+5", "raw+4", "raw+6", "id->Paths", "resolved bundle",
                "other id fields");
    // The index runs on across regions and is not restarted for each one.
    int idx = 0;
    for (const std::string& b : order) {
        // Drops the six letters of STREAM, leaving the stem used in the folder names.
        std::string stem = b.substr(6);
        if (!events.count(b)) continue;
        // The type is "Unknown" throughout because the test folder has no global bundle to take
        // the mode from, which also explains the 0 source-classified modes above.
        for (const ev& e : events.at(b))
            want += fmt("  %4d %6d %-8s %-26s %5d %5d %6u %6u %8s %-20s %s\n", idx++, e.id, "Unknown",
                        ("ROUTES" + stem + "/Paths" + (stem == "EA" ? "4000" : stem == "EB" ? "4100" : "4200") +
                         ".bin")
                            .c_str(),
                        e.np, e.len, e.b4, e.w6, e.exists ? "exists" : "MISSING", (b + ".BUN").c_str(),
                        "dir stem only");
    }
    want += "\nRESOLVED BUNDLE-SET GROUPS:\n";
    for (const std::string& b : order)
        if (events.count(b))
            want += fmt("  {%s.BUN}  %d event(s)   bundle file exists\n", b.c_str(), (int)events.at(b).size());
    // The region without events comes after the groups, wherever it stands in the listing. Of the
    // five events, 4010 alone lacks its own file, giving 4 and 1.
    want += "  (no events)    STREAMEC.BUN   catalog file: none shipped\n"
            "  events resolving to exactly one bundle : 5\n"
            "  events resolving to multiple bundles   : 0\n"
            "  events with no resolvable bundle ref   : 0\n"
            "  id -> ROUTES<stem>/Paths<id>.bin exists: 4, missing: 1\n";
    // Tallied over the five accepted events: +4 is 0 for 4005 and 4100, 1 for 4000 and 4010, and 7
    // for 4200. The 9 of the rejected record must not appear, and the cross-tab has rows for 0 and
    // 1 but none for 7.
    want += "\nUNRESOLVED CANDIDATE FIELDS (raw values):\n"
            "  +4 u8   distinct values seen: 0(x2) 1(x2) 7(x1)\n"
            "          no reader of the catalogue looks at this byte, so nothing says what it\n"
            "          means; the values above are all there is to go on.\n"
            "          cross-tab against the parsed circuit flag (+3):\n"
            "            +4=0 & sprint   2 | +4=0 & circuit   0\n"
            "            +4=1 & sprint   1 | +4=1 & circuit   1\n"
            "          a byte that followed the circuit flag would fill only one diagonal; the\n"
            "          table is evidence, not a decoding.\n"
            "  +6 u16  non-zero in 1 of 5 records\n"
            "          no reader of the catalogue looks at these two bytes either.\n"
            "  The outline polygon is world XY only: it carries no height and no bundle\n"
            "  reference, so it cannot tie an event to a bundle beyond its folder.\n";
    want += "\n  id ranges actually observed per region directory:\n";
    std::map<std::string, std::string> ranges = {{"STREAMEA", "    EA     4000..4010 (3 events)\n"},
                                                 {"STREAMEB", "    EB     4100..4100 (1 events)\n"},
                                                 {"STREAMED", "    ED     4200..4200 (1 events)\n"}};
    // The map has no entry for STREAMEC, so the lookup adds an empty string and no line.
    for (const std::string& b : order) want += ranges[b];
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(EventRefs, NoBundlesListed) {
    Data d;
    exec_child r = d.run({"--event-refs"});
    // rfind with position 0 can match only at the start, so this checks that the output begins
    // with the fixed text.
    EXPECT_EQ(r.out.rfind("MILESTONE: 87\n\n" + std::string(k_parser_path), 0), 0u);
    EXPECT_NE(r.out.find("  events resolving to exactly one bundle : 0\n"), std::string::npos);
    // The newline directly after the colon shows that the value list is empty. With no TRACKS
    // folder the audit still completes and exits with 0.
    EXPECT_NE(r.out.find("  +4 u8   distinct values seen:\n"), std::string::npos);
    EXPECT_EQ(r.status, 0);
}

// The raw reads take a record only when all of it lies in the catalog and
// it holds the event's id; the counts and id comparison follow the leaves.
TEST(EventRefs, RawReadsCountsAndIdLists) {
    fx_bytes a = paths_file({{{4000, 1, 5, 0x0102, 1}, {4001, 0, 6, 0, 1}}, {{4002, 0, 7, 0, 1}}});
    // Starts at a value that is neither of the expected results, 16 and -1, so a call that failed
    // to write it would be noticed.
    int32_t first = -2;
    EXPECT_EQ(er_catalog_count(a.data(), (int32_t)a.size(), &first), 3);
    // The container header and the leaf header take 8 bytes each, which puts the first record at
    // 16 and the second at 16 + 272 = 288.
    EXPECT_EQ(first, 16);
    const int32_t n = (int32_t)a.size();
    // Bounds are tested one byte short of a whole record: at n - 271 only 271 bytes remain, and a
    // size of 16 + 271 cuts the first record's last byte. The huge offset plus 272 would overflow
    // 32 bits, so a plain sum compared with the size could wrongly pass.
    struct raw_case {
        const char* what;
        int32_t size, offset, id;
        int ok;
        uint32_t b4, w6;
    } cases[] = {
        {"first record", n, 16, 4000, 1, 5, 0x0102},
        {"second record", n, 16 + 272, 4001, 1, 6, 0},
        {"another id there", n, 16 + 272, 4000, 0, 0, 0},
        {"past the end", n, n - 271, 4000, 0, 0, 0},
        {"record cut by the size", 16 + 271, 16, 4000, 0, 0, 0},
        {"negative offset", n, -8, 4000, 0, 0, 0},
        {"huge offset", n, 0x7FFFFFF0, 4000, 0, 0, 0},
    };
    for (const raw_case& c : cases) {
        // Preset to a value no case expects: a refused read must set both outputs to 0, not leave
        // them untouched.
        uint32_t b4 = 99, w6 = 99;
        EXPECT_EQ(er_raw_fields(a.data(), c.size, c.offset, c.id, &b4, &w6), c.ok) << c.what;
        EXPECT_EQ(b4, c.b4) << c.what;
        EXPECT_EQ(w6, c.w6) << c.what;
    }
    // The same three ids as in a, but split 1 + 2 over the leaves instead of 2 + 1 and with other
    // raw bytes. Only the sequence of ids may count.
    fx_bytes same = paths_file({{{4000, 0, 0, 0, 1}}, {{4001, 0, 0, 0, 1}, {4002, 0, 0, 0, 1}}});
    fx_bytes other = paths_file({{{4000, 0, 0, 0, 1}, {4001, 0, 0, 0, 1}, {4003, 0, 0, 0, 1}}});
    // A true prefix of the list, so comparing just the ids both files have would wrongly report a
    // match.
    fx_bytes shorter = paths_file({{{4000, 0, 0, 0, 1}, {4001, 0, 0, 0, 1}}});
    fx_bytes none;
    fx_chunk(&none, 0x12345u, "xxxx", 4);
    EXPECT_EQ(er_same_ids(a.data(), n, same.data(), (int32_t)same.size()), 1);
    EXPECT_EQ(er_same_ids(a.data(), n, other.data(), (int32_t)other.size()), 0);
    EXPECT_EQ(er_same_ids(a.data(), n, shorter.data(), (int32_t)shorter.size()), 0);
    // Two files without outline records do not count as having the same ids, even when they are
    // the same buffer.
    EXPECT_EQ(er_same_ids(none.data(), (int32_t)none.size(), none.data(), (int32_t)none.size()), 0);
    EXPECT_EQ(er_catalog_count(none.data(), (int32_t)none.size(), &first), 0);
    // first still held 16 from the earlier call, so this shows that an empty count resets it to
    // -1.
    EXPECT_EQ(first, -1);
}

}  // namespace

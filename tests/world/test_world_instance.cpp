// Instance world tables: sections with their model and placement tables, the
// section walk and its circle test, section ids, scenery groups and the
// selection check, region outlines, the home region and the default focus.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "data/kz_bytes.h"
#include "data/kz_raceai.h"
#include "fx_instance.h"
#include "world/world_instance.h"

namespace {

// Not-a-number and infinity are fed into circle centres, radii, boxes and outlines below. They
// matter because every ordered comparison with NaN is false, so a test written as "skip if too
// far" would let it through.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The three keys default to 0, so a test that names one key also states what the other two must
// read back as. The walk test relies on this when it expects model_keys[1] to be 0.
fx_model_rec model(const char* name, uint32_t k1 = 0, uint32_t k2 = 0, uint32_t k3 = 0) {
    return fx_model_rec{name, {k1, k2, k3}};
}

// Both tables are taken by value and moved in, so a caller can pass braced lists. Nothing checks
// that a placement's model index fits the model table; several tests build sections where it does
// not.
fx_section_rec section(int32_t id, std::vector<fx_model_rec> models, std::vector<fx_placement_rec> placements) {
    fx_section_rec s;
    s.id = id;
    s.models = std::move(models);
    s.placements = std::move(placements);
    return s;
}

// A section of n placements in a row along x, 10 m apart, cycling over m models.
fx_section_rec row_section(int32_t id, int n, int m = 2) {
    fx_section_rec s;
    s.id = id;
    // Model k is named MODEL_k and has 0x100 + k as its first key. With m = 2 the names are
    // MODEL_0 and MODEL_1.
    for (int k = 0; k < m; k++) s.models.push_back(model(("MODEL_" + std::to_string(k)).c_str(), 0x100u + k));
    // Placement i gets the key 500 + i, a number the scenery check and the read-back test repeat
    // by hand in their entries. Changing the 500 here breaks those tables.
    for (int i = 0; i < n; i++)
        s.placements.push_back(fx_placement_at(10.0f * i, 0.0f, 0.0f, 1.0f, (uint16_t)(i % m), (uint16_t)(500 + i)));
    return s;
}

// The sections stand back to back at the top level with no container around them, so the result
// can be walked directly or wrapped by nest.
fx_bytes stream_of(const std::vector<fx_section_rec>& sections) {
    fx_bytes b;
    for (const fx_section_rec& s : sections) fx_section(&b, s);
    return b;
}

// Wraps b in n plain containers.
fx_bytes nest(const fx_bytes& inner, int n) {
    fx_bytes b = inner;
    for (int i = 0; i < n; i++) {
        fx_bytes outer;
        // The top bit makes the chunk a container, and the loop index gives each level its own id.
        // The ids stay far below WINST_SECTION, so a wrapper cannot be taken for a section. With n
        // = 0 the input comes back unchanged.
        fx_chunk(&outer, 0x80000000u | (uint32_t)i, b);
        b = outer;
    }
    return b;
}

// What the callback saw, in the order of the visits. Names and placements are pushed together, so
// names[i] belongs to placements[i].
struct Collected {
    std::vector<winst_placement> placements;
    std::vector<std::string> names;
    // The value is a visit index counted from 0. The default of -1 equals no index, so the walk
    // then runs to its end.
    int stop_at = -1;  // returns 0 on this call
};

// The record and the name are copied here, so the tests can look at them after the walk has
// returned.
int collect(const winst_placement* p, const char* name, void* user) {
    Collected* c = (Collected*)user;
    c->placements.push_back(*p);
    c->names.push_back(name);
    // The visit is recorded before it is compared with stop_at. With stop_at = 1 the second call
    // returns 0, and two placements have been collected by then.
    return (int)c->placements.size() - 1 != c->stop_at;
}

// Bundles the walk's arguments with everything it reports. run_walk stores pointers to got and
// counts inside w, so a Walk has to stay where it is between the call and the checks. The result
// starts at -1 to tell a walk that did not run from one that returned 0.
struct Walk {
    winst_walk w = {};
    winst_walk_counts counts = {};
    Collected got;
    int result = -1;
};

// Walks the whole bundle with an all-covering circle unless one is given.
void run_walk(Walk* r, const fx_bytes& b, float cx = 0, float cy = 0, float radius = 1e8f,
              const wg_selection* sel = nullptr) {
    // A section with a negative id does not parse, so -1 asks for a focus that no section can
    // match.
    r->w.focus_id = -1;
    r->w.centre_x = cx;
    r->w.centre_y = cy;
    r->w.radius = radius;
    // A callback set by the test beforehand is kept. As a consequence this helper cannot run a
    // walk without a callback; the section map test fills in the walk by hand for that reason.
    if (!r->w.callback) r->w.callback = collect;
    r->w.user = &r->got;
    r->w.counts = &r->counts;
    r->w.selection = sel;
    r->result = winst_walk_sections(b.data(), 0, (int32_t)b.size(), &r->w);
}

// ---------------------------------------------------------------------------

TEST(InstanceTables, FormatNumbers) {
    // The values are 64 bits wide so that container ids with the top bit set, such as 0x80034100,
    // are compared as positive numbers.
    struct Case {
        const char* what;
        int64_t value, want;
    };
    // The last rows tie the constants to the bytes that the fixture writers produce. A group
    // record is its head plus two bytes per member, rounded up to a multiple of 4: one member
    // gives 52 + 2 = 54, so 56, and three give 58, so 60. An outline of 5 points is 36 + 5 x 8 =
    // 76 bytes.
    const Case cases[] = {
        {"section container", WINST_SECTION, 0x80034100},
        {"section header", WINST_SECTION_HEADER, 0x34101},
        {"model table", WINST_MODEL_TABLE, 0x34102},
        {"placement table", WINST_PLACEMENT_TABLE, 0x34103},
        {"outline container", WINST_REGIONS, 0x80034150},
        {"outline leaf", WINST_REGION_OUTLINE, 0x34152},
        {"member table", WG_MEMBERS, 0x34107},
        {"group table", WG_GROUPS, 0x34108},
        {"section header size", WINST_SECTION_HEADER_MIN, 16},
        {"section id", WINST_SECTION_ID_AT, 12},
        {"model record", WINST_MODEL_SIZE, 68},
        {"model name", WINST_MODEL_NAME_LEN, 32},
        {"model keys", WINST_MODEL_KEYS_AT, 32},
        {"placement record", WINST_PLACEMENT_SIZE, 64},
        {"box min", WINST_PL_BOX_MIN_AT, 0},
        {"box max", WINST_PL_BOX_MAX_AT, 12},
        {"model index", WINST_PL_MODEL_AT, 24},
        {"placement key", WINST_PL_KEY_AT, 26},
        {"translation", WINST_PL_TRANSLATION_AT, 32},
        {"rotation", WINST_PL_ROTATION_AT, 44},
        {"rotation one", WINST_ROTATION_ONE, 8192},
        {"outline head", WINST_REGION_HEAD, 36},
        {"region id", WINST_REGION_ID_AT, 8},
        {"point count", WINST_REGION_COUNT_AT, 10},
        {"bounds", WINST_REGION_BOUNDS_AT, 12},
        {"point", WINST_REGION_POINT_SIZE, 8},
        {"most points", WINST_REGION_MAX_POINTS, 64},
        {"member record", WG_MEMBER_SIZE, 8},
        {"member section", WG_MEMBER_SECTION_AT, 0},
        {"member index", WG_MEMBER_INDEX_AT, 2},
        {"member key", WG_MEMBER_KEY_AT, 4},
        {"member groups", WG_MEMBER_GROUPS_AT, 6},
        {"most members", WG_MAX_MEMBERS, 65536},
        {"group head", WG_GROUP_HEAD, 52},
        {"group name", WG_GROUP_NAME_AT, 8},
        {"group name length", WG_GROUP_NAME_LEN, 32},
        {"group hash", WG_GROUP_HASH_AT, 40},
        {"group member count", WG_GROUP_COUNT_AT, 48},
        {"nesting", WINST_MAX_DEPTH, 64},
        {"group of 0", wg_group_record_size(0), 52},
        {"group of 1", wg_group_record_size(1), 56},
        {"group of 2", wg_group_record_size(2), 56},
        {"group of 3", wg_group_record_size(3), 60},
        {"written model", (int64_t)fx_model_record(model("A")).size(), 68},
        {"written placement", (int64_t)fx_placement_record(fx_placement_at(0, 0, 0, 1, 0, 0)).size(), 64},
        {"written outline of 5", (int64_t)fx_region_record(fx_region(1, std::vector<float>(10, 0))).size(), 76},
        {"written group of 3", (int64_t)fx_group_record({"G", {1, 2, 3}}).size(), 60},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value, c.want) << c.what;
    // The group name hash is the game's usual one: h = h x 33 + byte from ~0.
    EXPECT_EQ(race_ai_name_hash(""), 0xFFFFFFFFu);
    // The arithmetic wraps at 32 bits: 0xFFFFFFFF x 33 is -33 modulo 2^32, and adding 65 for the
    // letter gives 32.
    EXPECT_EQ(race_ai_name_hash("A"), 0xFFFFFFFFu * 33u + 'A');
}

// Covers the splitting of a leaf's payload into records of one size, with leading filler bytes of
// 0x11. The section, placement and outline tables below meet the same filler.
TEST(InstanceTables, FixedRecords) {
    struct Case {
        const char* what;
        fx_bytes payload;
        int32_t record_size;
        int ok;
        int32_t count, offset;
    };
    // Builds a payload of filler bytes followed by data bytes of another value. A data byte other
    // than 0x11 marks where the filler has to end.
    auto filled = [](size_t filler, size_t data, uint8_t byte) {
        fx_bytes b(filler, 0x11);
        b.insert(b.end(), data, byte);
        return b;
    };
    // A payload that already is a whole number of records is taken as it stands, so 64 filler
    // bytes count as one record. Otherwise the filler goes first and the rest must divide evenly:
    // 3 + 128 bytes give two records at offset 3, while 2 + 129 leave 129 bytes and fail. Filler
    // alone is a success with no records.
    const Case cases[] = {
        {"empty", {}, 64, 1, 0, 0},
        {"whole records", filled(0, 128, 0x22), 64, 1, 2, 0},
        {"filler of a whole record is data", filled(64, 0, 0), 64, 1, 1, 0},
        {"filler skipped", filled(3, 128, 0x22), 64, 1, 2, 3},
        {"filler only, not whole", filled(5, 0, 0), 64, 1, 0, 5},
        {"no filler, not whole", filled(0, 131, 0x22), 64, 0, 0, 0},
        {"filler leaves a part record", filled(2, 129, 0x22), 64, 0, 0, 0},
        {"record size 0", filled(0, 8, 0x22), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const uint8_t* rec = nullptr;
        int32_t n = -1;
        int ok = winst_fixed_records(c.payload.data(), (int32_t)c.payload.size(), c.record_size, &rec, &n);
        EXPECT_EQ(ok, c.ok) << c.what;
        if (ok) {
            EXPECT_EQ(n, c.count) << c.what;
            // The result is a pointer into the payload and not a copy, so the offset shows how
            // much filler was skipped. The payload has to outlive it.
            EXPECT_EQ(rec, c.payload.data() + c.offset) << c.what;
        }
    }
    const uint8_t* rec;
    int32_t n;
    // A real address is passed so that the negative size is the only reason left to refuse.
    uint8_t one = 0;
    EXPECT_EQ(winst_fixed_records(&one, -1, 64, &rec, &n), 0);
}

// ---------------------------------------------------------------------------

TEST(InstanceSections, Parse) {
    // The first model is named A; the checks at the end use that name to see that the table
    // pointer lands on the first record.
    const fx_bytes two_models = [] {
        fx_bytes t;
        for (const char* n : {"A", "B"}) {
            fx_bytes r = fx_model_record(model(n));
            fx_put_bytes(&t, r.data(), r.size());
        }
        return t;
    }();
    // The keys are 0, 1 and 2, so a first key of 0 later shows that the pointer stands at the
    // start of the table.
    const fx_bytes three_placements = [] {
        fx_bytes t;
        for (int i = 0; i < 3; i++) {
            fx_bytes r = fx_placement_record(fx_placement_at((float)i, 0, 0, 1, 0, (uint16_t)i));
            fx_put_bytes(&t, r.data(), r.size());
        }
        return t;
    }();
    // The size can be changed to try a header below the 16 byte minimum and one above it. The 15
    // byte header fails although the id at offset 12 would still begin inside it.
    auto header = [](int32_t id, size_t size = 16) {
        fx_bytes b;
        fx_section_header(&b, id, size);
        return b;
    };
    // The filler goes in front of the data, inside the leaf, and so counts towards the size of the
    // leaf.
    auto leaf = [](uint32_t id, const fx_bytes& data, size_t filler = 0) {
        fx_bytes b;
        fx_chunk(&b, id, data, filler);
        return b;
    };
    auto cat = [](std::initializer_list<fx_bytes> parts) {
        fx_bytes b;
        for (const fx_bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    const fx_bytes models = leaf(WINST_MODEL_TABLE, two_models);
    const fx_bytes places = leaf(WINST_PLACEMENT_TABLE, three_placements);
    // The placement table claims 200 bytes but only 64 follow, so the child runs past the end of
    // its section.
    fx_bytes past_end = cat({header(7), models});
    fx_put_u32(&past_end, WINST_PLACEMENT_TABLE);
    fx_put_u32(&past_end, 200);
    fx_put_zeros(&past_end, 64);
    // Header and both tables are complete before the last child, so nothing but its size can fail
    // the section. As a signed 32 bit number 0x80000000 is negative, and a plain "start + size >
    // end" test would not catch it.
    fx_bytes negative = cat({header(7), models, places});
    fx_put_u32(&negative, 0x99);
    fx_put_u32(&negative, 0x80000000u);
    fx_put_zeros(&negative, 8);

    struct Case {
        const char* what;
        fx_bytes payload;
        int ok;
        int32_t id, models, placements;
    };
    // Children may come in any order, and where one is doubled the later decides, for better or
    // worse: a later empty model table fails a good section, and a later good one mends an empty
    // one. An empty placement table is allowed but an empty model table is not. Up to 7 bytes at
    // the end, too few for a chunk header, are tolerated here, unlike at the top level of a walk.
    const Case cases[] = {
        {"header, models, placements", cat({header(7), models, places}), 1, 7, 2, 3},
        {"any order, other children ignored",
         cat({leaf(0x34104, fx_bytes(5, 1)), places, leaf(0x80034199, fx_bytes(16, 0)), models, header(9)}), 1, 9, 2,
         3},
        {"filler before both tables",
         cat({header(7), leaf(WINST_MODEL_TABLE, two_models, 3), leaf(WINST_PLACEMENT_TABLE, three_placements, 3)}),
         1, 7, 2, 3},
        {"64k+3 without filler fails",
         cat({header(7), models, leaf(WINST_PLACEMENT_TABLE, cat({fx_bytes(3, 0x22), three_placements}))}), 0, 0, 0, 0},
        {"no placements", cat({header(7), models, leaf(WINST_PLACEMENT_TABLE, {})}), 1, 7, 2, 0},
        {"empty model table fails", cat({header(7), leaf(WINST_MODEL_TABLE, {}), places}), 0, 0, 0, 0},
        {"model table of filler only fails", cat({header(7), leaf(WINST_MODEL_TABLE, fx_bytes(5, 0x11)), places}), 0,
         0, 0, 0},
        {"header of 15 bytes fails", cat({header(7, 15), models, places}), 0, 0, 0, 0},
        {"header of 20 bytes", cat({header(7, 20), models, places}), 1, 7, 2, 3},
        {"id 0", cat({header(0), models, places}), 1, 0, 2, 3},
        {"negative id fails", cat({header(-1), models, places}), 0, 0, 0, 0},
        {"no header fails", cat({models, places}), 0, 0, 0, 0},
        {"no model table fails", cat({header(7), places}), 0, 0, 0, 0},
        {"no placement table fails", cat({header(7), models}), 0, 0, 0, 0},
        {"empty container fails", {}, 0, 0, 0, 0},
        {"doubled header: the later counts", cat({header(7), models, places, header(8)}), 1, 8, 2, 3},
        {"doubled model table: a later empty one fails",
         cat({header(7), models, places, leaf(WINST_MODEL_TABLE, {})}), 0, 0, 0, 0},
        {"doubled model table: a later good one mends",
         cat({header(7), leaf(WINST_MODEL_TABLE, {}), places, models}), 1, 7, 2, 3},
        {"doubled placement table: the later counts",
         cat({header(7), models, places, leaf(WINST_PLACEMENT_TABLE, fx_bytes(three_placements.begin(),
                                                                              three_placements.begin() + 64))}),
         1, 7, 2, 1},
        {"child past the container fails", past_end, 0, 0, 0, 0},
        {"negative child size fails", negative, 0, 0, 0, 0},
        {"1..7 trailing bytes are left", cat({header(7), models, places, fx_bytes(7, 0)}), 1, 7, 2, 3},
    };
    for (const Case& c : cases) {
        fx_bytes b;
        fx_chunk(&b, WINST_SECTION, c.payload);
        winst_section s;
        // The range starts at 8 to step over the section's own chunk header; the parser is given
        // the children only.
        int ok = winst_parse_section(b.data(), 8, (int32_t)b.size(), &s);
        EXPECT_EQ(ok, c.ok) << c.what;
        // The section's fields are looked at only after a success.
        if (!ok) continue;
        EXPECT_EQ(s.id, c.id) << c.what;
        EXPECT_EQ(s.model_count, c.models) << c.what;
        EXPECT_EQ(s.placement_count, c.placements) << c.what;
        // The tables point into the bundle's bytes, so b has to stay alive and unchanged while s
        // is in use. This check is fatal because the lines below read through the pointer.
        ASSERT_GE(s.models, b.data()) << c.what;
        EXPECT_LE(s.models + (int64_t)s.model_count * WINST_MODEL_SIZE, b.data() + b.size()) << c.what;
        // Two bytes are compared, the letter and its terminating zero, so a longer name beginning
        // with A would not pass.
        EXPECT_EQ(memcmp(s.models, "A", 2), 0) << c.what;
        if (c.placements) { EXPECT_EQ(kz_rd_u16(s.placements + WINST_PL_KEY_AT), 0) << c.what; }
    }
    winst_section s;
    EXPECT_EQ(winst_parse_section(nullptr, 0, 0, &s), 0);
}

// Decodes one 64 byte record: box, indexes, rotation as fixed point numbers and translation. The
// fields that need the section or the selection are expected as 0 here, since a lone record cannot
// supply them.
TEST(InstanceSections, DecodePlacement) {
    fx_placement_rec p = fx_placement_at(100.5f, -20.25f, 3.0f, 2.0f, 7, 0xBEEF);
    // The rotation is stored in units of 1/8192. The last row is chosen to leave the range of a
    // plain rotation: 4096 becomes 0.5, -4096 becomes -0.5 and 16384 becomes 2, so nothing may
    // clamp the values to 1.
    const int16_t rot[9] = {0, 8192, 0, -8192, 0, 0, 4096, -4096, 16384};
    for (int k = 0; k < 9; k++) p.rotation[k] = rot[k];
    fx_bytes r = fx_placement_record(p);
    winst_placement d;
    // The output is filled with junk first, so the zeros expected below have to be written by the
    // decoder.
    memset(&d, 0xAB, sizeof d);
    ASSERT_EQ(winst_decode_placement(r.data(), (int32_t)r.size(), &d), 1);
    EXPECT_EQ(d.model_index, 7);
    EXPECT_EQ(d.placement_key, 0xBEEF);
    // The OR of the three keys is 0 only if each of them is 0.
    EXPECT_EQ(d.model_keys[0] | d.model_keys[1] | d.model_keys[2], 0u);
    EXPECT_EQ(d.placement_id, 0);
    EXPECT_EQ(d.fence, 0);
    // The fourth argument of the placement is half the box's side: 100.5 - 2 = 98.5 and 100.5 + 2
    // = 102.5. These numbers are exact in binary, so plain equality is enough.
    const float box_min[3] = {98.5f, -22.25f, 1.0f}, box_max[3] = {102.5f, -18.25f, 5.0f};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(d.box_min[k], box_min[k]);
        EXPECT_EQ(d.box_max[k], box_max[k]);
    }
    // Each stored row of three fills the first three places of a row of four, and the translation
    // stands in elements 12 to 14. The fourth column is 0, 0, 0, 1.
    const float want[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0.5f, -0.5f, 2, 0, 100.5f, -20.25f, 3.0f, 1};
    for (int k = 0; k < 16; k++) EXPECT_EQ(d.matrix[k], want[k]) << k;

    EXPECT_EQ(winst_decode_placement(r.data(), 63, &d), 0);
    EXPECT_EQ(winst_decode_placement(nullptr, 64, &d), 0);
    EXPECT_EQ(winst_decode_placement(r.data(), 64, nullptr), 0);
}

// ---------------------------------------------------------------------------

TEST(SectionWalk, VisitsPlacementsOfNestedSectionsWithTheirModelRecords) {
    // The second name fills all 32 bytes of the name field and leaves no room for a terminating
    // zero. The callback still has to receive a proper string, since collect builds a std::string
    // from the bare pointer.
    fx_section_rec a = section(3, {model("ROAD_A", 0x11, 0x22, 0x33), model("LAMP_POST_THIRTY_TWO_LETTERS_LNG", 0x44)},
                               {fx_placement_at(1, 2, 3, 1, 1, 77), fx_placement_at(4, 5, 6, 1, 0, 78)});
    fx_section_rec b = section(4, {model("HOUSE", 0x55)}, {fx_placement_at(-5, -5, 0, 1, 0, 79)});
    // The filler makes the walk find the placement records at an offset. Reading from the start of
    // the leaf would give a wrong box and key.
    b.placement_filler = 6;
    fx_bytes bundle;
    fx_chunk(&bundle, 0x34999, fx_bytes(12, 0));  // leaves beside sections are skipped
    fx_section(&bundle, a);
    fx_bytes inner = stream_of({b});
    fx_bytes nested = nest(inner, 3);
    // One section now stands at the top level and one three containers deep. The expected order of
    // the visits is the order of the bytes.
    bundle.insert(bundle.end(), nested.begin(), nested.end());

    Walk r;
    run_walk(&r, bundle);
    ASSERT_EQ(r.result, 1);
    ASSERT_EQ(r.got.placements.size(), 3u);
    // The first placement has model index 1 and the second index 0, so the names come in the
    // opposite order to the model table. A walk that paired records by position would be seen
    // here.
    EXPECT_EQ(r.got.names, (std::vector<std::string>{"LAMP_POST_THIRTY_TWO_LETTERS_LNG", "ROAD_A", "HOUSE"}));
    const winst_placement& p0 = r.got.placements[0];
    EXPECT_EQ(p0.model_keys[0], 0x44u);
    EXPECT_EQ(p0.model_keys[1], 0u);
    EXPECT_EQ(p0.placement_key, 77);
    // A placement id is the section id times 65536 plus the index in the section's table, here
    // 196608.
    EXPECT_EQ(p0.placement_id, 3 * 65536 + 0);
    EXPECT_EQ(p0.matrix[12], 1.0f);
    const winst_placement& p1 = r.got.placements[1];
    EXPECT_EQ(p1.model_keys[0], 0x11u);
    EXPECT_EQ(p1.model_keys[1], 0x22u);
    EXPECT_EQ(p1.model_keys[2], 0x33u);
    EXPECT_EQ(p1.placement_id, 3 * 65536 + 1);
    EXPECT_EQ(r.got.placements[2].placement_id, 4 * 65536);
    EXPECT_EQ(r.counts.seen, 3);
    EXPECT_EQ(r.counts.in_range, 3);
    EXPECT_EQ(r.counts.rejected, 0);
    EXPECT_EQ(r.counts.hidden, 0);
}

// The gap between centre and box is taken per axis and is 0 inside the box's band. A placement is
// in range if the gap is at most the radius: the centre (13, 14) is 3 and 4 away from the corner
// (10, 10), which a radius of 5 just reaches. In the row with the huge radius the gap is about
// 3e38, whose square does not fit a float.
TEST(SectionWalk, CircleTestOnTheBoxInXAndY) {
    struct Case {
        const char* what;
        float cx, cy, radius;
        float box_min_x, box_max_x;
        int seen, in_range;
    };
    // Box x, y in [0, 10] unless the row says otherwise; z plays no part.
    const Case cases[] = {
        {"centre inside, radius 0", 5, 5, 0, 0, 10, 1, 1},
        {"centre on the box edge, radius 0", 10, 5, 0, 0, 10, 1, 1},
        {"side gap equal to the radius", 13, 5, 3, 0, 10, 1, 1},
        {"side gap just beyond", 13, 5, 2.999f, 0, 10, 1, 0},
        {"corner gap 3-4-5 equal keeps it", 13, 14, 5, 0, 10, 1, 1},
        {"corner gap just beyond", 13, 14, 4.999f, 0, 10, 1, 0},
        {"inside x band but far in y", 5, 100, 89, 0, 10, 1, 0},
        {"min x above max x is skipped", 5, 5, 100, 10, 0, 1, 0},
        {"NaN box value is skipped", 5, 5, 100, kNaN, 10, 1, 0},
        {"infinite box value is skipped", 5, 5, 100, -kInf, 10, 1, 0},
        {"NaN centre", kNaN, 5, 100, 0, 10, 1, 0},
        {"infinite centre", 5, kInf, 100, 0, 10, 1, 0},
        {"infinite radius", 5, 5, kInf, 0, 10, 1, 0},
        {"negative radius", 5, 5, -1, 0, 10, 1, 0},
        {"huge radius does not overflow", 3e38f, 5, 3e38f, 0, 10, 1, 1},
    };
    for (const Case& c : cases) {
        // The half size of 5 around (5, 5) gives the box [0, 10] in x and y. Only the x values are
        // then replaced by the row.
        fx_placement_rec p = fx_placement_at(5, 5, 0, 5, 0, 1);
        p.box_min[0] = c.box_min_x;
        p.box_max[0] = c.box_max_x;
        p.box_min[2] = 40;  // far above the circle's plane
        p.box_max[2] = 50;
        Walk r;
        run_walk(&r, stream_of({section(1, {model("M")}, {p})}), c.cx, c.cy, c.radius);
        // A box or a circle that cannot be used does not fail the walk. The placement still counts
        // as seen but not as in range.
        EXPECT_EQ(r.result, 1) << c.what;
        EXPECT_EQ(r.counts.seen, c.seen) << c.what;
        EXPECT_EQ(r.counts.in_range, c.in_range) << c.what;
        EXPECT_EQ((int)r.got.placements.size(), c.in_range) << c.what;
    }
    // Although z takes no part in the distance, a box turned over in z is still skipped. The
    // centre and radius would otherwise keep it.
    fx_placement_rec zbad = fx_placement_at(5, 5, 0, 5, 0, 1);
    zbad.box_min[2] = 1;
    zbad.box_max[2] = 0;  // min above max in z alone
    Walk r;
    run_walk(&r, stream_of({section(1, {model("M")}, {zbad})}), 5, 5, 10);
    EXPECT_EQ(r.counts.in_range, 0);
}

TEST(SectionWalk, RejectsModelIndexesAndHidesBySelection) {
    // Placement i has model index i % 3 over a table of two models: every
    // third one names no model.
    fx_section_rec s = section(2, {model("A"), model("B")}, {});
    // Placements 2 and 5 get model index 2, one past the table. They count as rejected, and the
    // walk goes on.
    for (int i = 0; i < 6; i++) s.placements.push_back(fx_placement_at(0, 0, 0, 1, (uint16_t)(i % 3), (uint16_t)i));
    // This one is outside the radius of 10 used below, so it raises the seen count to 7 but not
    // the in-range count.
    s.placements.push_back(fx_placement_at(1000, 0, 0, 1, 0, 6));  // out of range
    const fx_bytes b = stream_of({s});

    // The counts have to add up: of 6 in range 2 are rejected, and the rest are hidden or visited.
    // With 3 hidden, only placement 4 is left to visit.
    struct Case {
        const char* what;
        uint8_t flags;
        int hidden, visited;
    };
    // Entries for placements 0, 1 and 3 (all with a model) share one flag value.
    const Case cases[] = {
        {"hide candidate", WG_FLAG_HIDE, 3, 1},
        {"hide and show", WG_FLAG_HIDE | WG_FLAG_SHOW, 0, 4},
        {"hide, but the event's own", WG_FLAG_HIDE | WG_FLAG_EVENT, 0, 4},
        {"hide and smokeable", WG_FLAG_HIDE | WG_FLAG_SMOKEABLE, 3, 1},
        {"show", WG_FLAG_SHOW, 0, 4},
        {"no flags", 0, 0, 4},
    };
    for (const Case& c : cases) {
        // The first three entries carry the flags under test. A hide flag takes effect only
        // without the show and event flags; the smokeable flag does not lift it. The last entry
        // hides index 4 of section 3, so placement 4 of section 2 shows whether the section id is
        // compared too.
        wg_selection_entry e[4] = {{2, 0, 0, c.flags, 0},
                                   {2, 1, 1, c.flags, 0},
                                   {2, 3, 3, c.flags, 0},
                                   {3, 4, 4, WG_FLAG_HIDE, 0}};  // another section's index 4
        wg_selection sel = {e, 4};
        Walk r;
        run_walk(&r, b, 0, 0, 10, &sel);
        EXPECT_EQ(r.result, 1) << c.what;
        EXPECT_EQ(r.counts.seen, 7) << c.what;
        EXPECT_EQ(r.counts.in_range, 6) << c.what;
        EXPECT_EQ(r.counts.rejected, 2) << c.what;
        EXPECT_EQ(r.counts.hidden, c.hidden) << c.what;
        EXPECT_EQ((int)r.got.placements.size(), c.visited) << c.what;
    }
}

// Entries spread over long sections, beside entries of other sections: the
// walk hides exactly the listed placements, and an index past 65535 never
// matches an entry of its low 16 bits.
TEST(SectionWalk, SelectionAcrossLongSections) {
    // The second section has four placements more than 16 bits can index. Entries store the index
    // in 16 bits, so 65536 and 65539 would look like 0 and 3 if the walk cut them down.
    fx_section_rec a = row_section(4, 300), b = row_section(6, 65540);
    for (fx_placement_rec& p : b.placements) p = fx_placement_at(0, 0, 0, 1, 0, 0);
    // The entries are added by rising section and index, the order that wg_selected_cmp produces,
    // so no sort is needed. An entry inserted below has to keep that order.
    std::vector<wg_selection_entry> e;
    // The indexes 0, 7, up to 294 make 43 entries.
    for (int i = 0; i < 300; i += 7) e.push_back({4, (uint16_t)i, 0, WG_FLAG_HIDE, 0});
    // Section 5 is not in the stream. Its entry stands between those of sections 4 and 6 and has
    // to be passed over without disturbing the ones after it.
    e.push_back({5, 2, 0, WG_FLAG_HIDE, 0});
    e.push_back({6, 0, 0, WG_FLAG_HIDE, 0});
    e.push_back({6, 3, 0, WG_FLAG_HIDE, 0});
    // A show entry on the last index that 16 bits can hold must match without hiding anything.
    e.push_back({6, 65535, 0, WG_FLAG_SHOW, 0});
    wg_selection sel = {e.data(), (int32_t)e.size()};
    Walk r;
    run_walk(&r, stream_of({a, b}), 0, 0, 1e8f, &sel);
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(r.counts.hidden, 43 + 2);
    std::vector<int32_t> hidden_a;
    size_t at = 0;
    // Steps through the visited placements beside the indexes that section 4 should have. An index
    // that is not the next visited one was hidden; this also confirms that the order of the visits
    // was kept.
    for (int i = 0; i < 300; i++) {
        if (at < r.got.placements.size() && r.got.placements[at].placement_id == 4 * 65536 + i)
            at++;
        else
            hidden_a.push_back(i);
    }
    ASSERT_EQ(hidden_a.size(), 43u);
    for (size_t k = 0; k < hidden_a.size(); k++) EXPECT_EQ(hidden_a[k], (int32_t)(7 * k));
    ASSERT_EQ(r.got.placements.size(), 300u - 43 + 65540 - 2);
    // Section 6 begins after the 257 visited placements of section 4, and its index 0 is hidden,
    // so index 1 comes first.
    EXPECT_EQ(r.got.placements[300 - 43].placement_id, 6 * 65536 + 1);
    // Index 65539 carries over into the section part of the id: the result, 458755, is also what
    // index 3 of section 7 would have. Placement ids are therefore unique only for indexes below
    // 65536.
    EXPECT_EQ(r.got.placements.back().placement_id, (int32_t)(6u * 65536u + 65539u));
}

// The flag needs two things together: a smokeable entry in the selection and a model name that
// starts with XO_ in capitals, directly followed by FENCE in either case. What follows in the name
// is free.
TEST(SectionWalk, FenceFlagOfSmokeablePlacements) {
    struct Case {
        const char* name;
        int entry;  // 0: no entry; else its flags
        int fence;
    };
    const Case cases[] = {
        {"XO_FENCE", WG_FLAG_SMOKEABLE | WG_FLAG_SHOW, 1},
        {"XO_FENCE_WOOD_03", WG_FLAG_SMOKEABLE, 1},
        {"XO_fEnCe01", WG_FLAG_SMOKEABLE, 1},
        {"XO_FENC", WG_FLAG_SMOKEABLE, 0},
        {"xo_FENCE", WG_FLAG_SMOKEABLE, 0},
        {"XO-FENCE", WG_FLAG_SMOKEABLE, 0},
        {"AXO_FENCE", WG_FLAG_SMOKEABLE, 0},
        {"XO_WALLFENCE", WG_FLAG_SMOKEABLE, 0},
        {"XO_FENCE_WOOD_03", WG_FLAG_SHOW, 0},
        {"XO_FENCE_WOOD_03", 0, 0},
    };
    for (const Case& c : cases) {
        wg_selection_entry e = {5, 0, 0, (uint8_t)c.entry, 0};
        // With a count of 0 the entry above is outside the selection, which gives the row without
        // an entry while the code stays the same.
        wg_selection sel = {&e, c.entry ? 1 : 0};
        Walk r;
        run_walk(&r, stream_of({section(5, {model(c.name)}, {fx_placement_at(0, 0, 0, 1, 0, 0)})}), 0, 0, 1, &sel);
        ASSERT_EQ(r.got.placements.size(), 1u) << c.name;
        EXPECT_EQ(r.got.placements[0].fence, c.fence) << c.name << " flags " << c.entry;
    }
}

// The map limits which sections have their placements visited, but it does not limit the search
// for the focus: section 700 is found even though it lies beyond the map's 8 bytes. Without a map
// all 2 + 3 + 4 = 9 placements are seen.
TEST(SectionWalk, SectionMapFocusAndCallback) {
    const fx_bytes b = stream_of({row_section(0, 2), row_section(1, 3), row_section(700, 4)});
    struct Case {
        const char* what;
        std::vector<int> marked;  // ids marked in a map of 8; {-1}: no map
        int32_t focus;
        bool callback;
        int found, seen;
    };
    const Case cases[] = {
        {"no map walks every section", {-1}, 1, true, 1, 9},
        {"map of section 1", {1}, 1, true, 1, 3},
        {"focus outside the map is still found", {1}, 0, true, 1, 3},
        {"id beyond the map length is skipped", {0, 1}, 700, true, 1, 5},
        {"empty map", {}, 700, true, 1, 0},
        {"no callback counts nothing", {-1}, 700, false, 1, 0},
        {"missing focus", {-1}, 2, true, 0, 9},
    };
    for (const Case& c : cases) {
        uint8_t map[8] = {0};
        Walk r;
        // The value {-1} means that no map is passed at all, while an empty list passes a map of
        // zeros. The first walks every section and the second none.
        if (c.marked != std::vector<int>{-1}) {
            for (int id : c.marked) map[id] = 1;
            r.w.section_map = map;
            r.w.map_length = 8;
        }
        // The walk is set up by hand because run_walk would replace a null callback and set the
        // focus to -1.
        r.w.callback = c.callback ? collect : nullptr;
        r.w.user = &r.got;
        r.w.counts = &r.counts;
        r.w.focus_id = c.focus;
        r.w.radius = 1e8f;
        r.result = winst_walk_sections(b.data(), 0, (int32_t)b.size(), &r.w);
        // A missing focus does not fail the walk; it shows in focus_found alone.
        EXPECT_EQ(r.result, 1) << c.what;
        EXPECT_EQ(r.w.focus_found, c.found) << c.what;
        EXPECT_EQ(r.counts.seen, c.seen) << c.what;
    }
    // Without counts the walk still visits.
    winst_walk w = {};
    // This walk has neither counts nor a map, and its centre stays at the zeros of the
    // initialiser.
    Collected got;
    w.callback = collect;
    w.user = &got;
    w.radius = 1e8f;
    EXPECT_EQ(winst_walk_sections(b.data(), 0, (int32_t)b.size(), &w), 1);
    EXPECT_EQ(got.placements.size(), 9u);
}

// Separates walks that fail from the visits already made: the callback has run for every placement
// before the faulty place, and a result of 0 does not take that back. A caller that collects in
// the callback has to drop its list on failure.
TEST(SectionWalk, Refusals) {
    const fx_bytes good = stream_of({row_section(1, 3), row_section(2, 3)});
    fx_bytes trailing = good;
    fx_put_zeros(&trailing, 5);
    // The last chunk claims 9 bytes and only 4 follow.
    fx_bytes past = good;
    fx_put_u32(&past, 0x1234);
    fx_put_u32(&past, 9);
    fx_put_zeros(&past, 4);
    fx_section_rec no_models = row_section(3, 2);
    no_models.models.clear();
    fx_bytes bad_section = good;
    fx_section(&bad_section, no_models);
    // The section that does not parse comes first here, so the good one behind it must not be
    // visited at all.
    fx_bytes bad_first = stream_of({no_models, row_section(1, 3)});
    fx_bytes bad_nested = nest(stream_of({no_models}), 2);

    struct Case {
        const char* what;
        fx_bytes bytes;
        int stop_at;
        int result;
        size_t visited;
    };
    // Nesting is counted in plain containers: sections inside 64 of them are walked, and at the
    // 65th the walk stops before it reaches a placement. Trailing bytes too short for a header
    // fail the top level, although the same bytes inside a section are ignored.
    const Case cases[] = {
        {"good", good, -1, 1, 6},
        {"callback returning 0 aborts", good, 1, 0, 2},
        {"1..7 trailing bytes", trailing, -1, 0, 6},
        {"chunk past the end", past, -1, 0, 6},
        {"a section that does not parse", bad_section, -1, 0, 6},
        {"it fails the walk before later sections", bad_first, -1, 0, 0},
        {"nested bad section", bad_nested, -1, 0, 0},
        {"64 nested levels are walked", nest(good, 64), -1, 1, 6},
        {"a 65th level is refused", nest(good, 65), -1, 0, 0},
    };
    for (const Case& c : cases) {
        Walk r;
        // The stop has to be set before the walk, since the callback reads it during the run.
        r.got.stop_at = c.stop_at;
        run_walk(&r, c.bytes);
        EXPECT_EQ(r.result, c.result) << c.what;
        EXPECT_EQ(r.got.placements.size(), c.visited) << c.what;
    }
    winst_walk w = {};
    EXPECT_EQ(winst_walk_sections(nullptr, 0, 0, &w), 0);
    EXPECT_EQ(winst_walk_sections(good.data(), 0, (int32_t)good.size(), nullptr), 0);
    // The range ends before it starts, so it has to be refused without reading a header.
    EXPECT_EQ(winst_walk_sections(good.data(), 8, 4, &w), 0);
}

TEST(SectionWalk, PlacementIdsOfHighSectionIdsWrap) {
    Walk r;
    run_walk(&r, stream_of({row_section(40000, 2), row_section(65535, 1)}));
    ASSERT_EQ(r.got.placements.size(), 3u);
    // 40000 x 65536 is above the largest signed 32 bit number, so the id wraps to a negative one,
    // here -1673527295. The sum is formed unsigned, where wrapping is defined. Callers must not
    // take a negative placement id for an error.
    EXPECT_EQ(r.got.placements[1].placement_id, (int32_t)(40000u * 65536u + 1u));
    EXPECT_EQ(r.got.placements[2].placement_id, (int32_t)(65535u * 65536u));
}

// ---------------------------------------------------------------------------

TEST(SectionIds, MarksEveryParsedSection) {
    // Section ids 0 and 65535 are the ends of what the map can hold; an id of 65536 is refused in
    // the table below.
    fx_bytes b = stream_of({row_section(0, 1), row_section(65535, 1)});
    fx_bytes n = nest(stream_of({row_section(12, 1)}), 2);
    b.insert(b.end(), n.begin(), n.end());
    // The map holds one byte per possible section id and is indexed by the id itself, so the
    // caller has to provide all WINST_SECTION_IDS bytes.
    std::vector<uint8_t> map(WINST_SECTION_IDS, 0);
    ASSERT_EQ(winst_mark_section_ids(b.data(), 0, (int32_t)b.size(), 0, map.data()), 1);
    int marked = 0;
    for (uint8_t m : map) marked += m;
    EXPECT_EQ(marked, 3);
    // Together with the count above this shows that the three marks are on the right ids and that
    // each is exactly 1.
    EXPECT_EQ(map[0] + map[12] + map[65535], 3);

    const fx_bytes flat = stream_of({row_section(0, 1)});
    fx_section_rec no_models = row_section(3, 1);
    no_models.models.clear();
    fx_bytes trailing = b;
    fx_put_zeros(&trailing, 3);
    struct Case {
        const char* what;
        fx_bytes bytes;
        int depth;
        int result;
    };
    // The depth argument says how many containers the caller has already entered, and it is added
    // to those found below. Depth 64 over a bare section is still accepted, since the section's
    // own container is not counted, but one wrapper more makes 65 and fails. Values outside 0 to
    // 64 are refused at once.
    const Case cases[] = {
        {"id above 65535", stream_of({row_section(65536, 1)}), 0, 0},
        {"a section that does not parse", stream_of({row_section(1, 1), no_models}), 0, 0},
        {"trailing bytes", trailing, 0, 0},
        {"64 nested levels", nest(flat, 64), 0, 1},
        {"65 nested levels", nest(flat, 65), 0, 0},
        {"the caller's depth counts", nest(flat, 1), 64, 0},
        {"depth 64 with no container below", flat, 64, 1},
        {"depth 65", flat, 65, 0},
        {"negative depth", flat, -1, 0},
    };
    for (const Case& c : cases) {
        // The map is shared by the rows, so the marks of the row before are cleared first.
        std::fill(map.begin(), map.end(), 0);
        EXPECT_EQ(winst_mark_section_ids(c.bytes.data(), 0, (int32_t)c.bytes.size(), c.depth, map.data()), c.result)
            << c.what;
    }
}

// ---------------------------------------------------------------------------

TEST(SceneryGroups, FindsBothTablesOnce) {
    // The tables found are told apart by size below: two member records of 8 bytes make 16, and a
    // group with two members makes 52 + 4 = 56.
    auto members = [](fx_bytes* b) { fx_scenery_members(b, {{1, 2, 3, 1}, {1, 4, 5, 1}}); };
    auto groups = [](fx_bytes* b) { fx_scenery_groups(b, {{"BARRIERS_7", {0, 1}}}); };
    // Runs a writer on an empty buffer and returns the bytes, so one writer can serve at the top
    // level and inside containers.
    auto build = [](std::function<void(fx_bytes*)> f) {
        fx_bytes b;
        f(&b);
        return b;
    };
    fx_bytes top = build([&](fx_bytes* b) {
        members(b);
        groups(b);
    });
    // The two tables lie at different depths and in separate containers, after an unrelated leaf.
    // The search has to go on after the first find and must not expect them side by side.
    fx_bytes nested = build([&](fx_bytes* b) {
        fx_chunk(b, 0x1234, fx_bytes(3, 0));
        fx_bytes m = build(members), g = build(groups);
        fx_bytes nm = nest(m, 3), ng = nest(g, 1);
        fx_put_bytes(b, nm.data(), nm.size());
        fx_put_bytes(b, ng.data(), ng.size());
    });
    // A leaf whose id has high bits 1001 is not a container: tables inside are not found.
    fx_bytes not_container = build([&](fx_bytes* b) {
        members(b);
        fx_chunk(b, 0x90000000u, build(groups));
    });
    // The second member table is hidden two containers deep. The search cannot stop once it has
    // both tables, or the duplicate would go unnoticed.
    fx_bytes doubled_members = build([&](fx_bytes* b) {
        members(b);
        groups(b);
        fx_bytes m = nest(build(members), 2);
        fx_put_bytes(b, m.data(), m.size());
    });
    fx_bytes doubled_groups = build([&](fx_bytes* b) {
        groups(b);
        members(b);
        groups(b);
    });
    // Four bytes are half a chunk header, so the bundle fails after both tables have been found.
    fx_bytes broken = top;
    fx_put_zeros(&broken, 4);

    // In the flags 1 stands for the member table and 2 for the group table. A missing table is no
    // failure: an empty bundle gives result 1 with flags 0, so callers have to look at the flags
    // as well.
    struct Case {
        const char* what;
        fx_bytes bytes;
        int depth;
        int result, flags;
    };
    const Case cases[] = {
        {"both at the top", top, 0, 1, 3},
        {"both nested", nested, 0, 1, 3},
        {"only members", build(members), 0, 1, 1},
        {"only groups", build(groups), 0, 1, 2},
        {"neither", {}, 0, 1, 0},
        {"a high nibble of 9 is no container", not_container, 0, 1, 1},
        {"a second member table", doubled_members, 0, 0, 0},
        {"a second group table", doubled_groups, 0, 0, 0},
        {"malformed header", broken, 0, 0, 0},
        {"64 levels", nest(top, 64), 0, 1, 3},
        {"65 levels", nest(top, 65), 0, 0, 0},
        {"depth given by the caller", nest(top, 1), 64, 0, 0},
    };
    for (const Case& c : cases) {
        wg_tables t;
        // The junk shows that wg_find sets the flags itself, on failure too, where they have to
        // read 0.
        memset(&t, 0x5A, sizeof t);
        const uint8_t none = 0;
        // The data pointer of an empty vector may be null, so a real address stands in for it. The
        // row is meant to test a size of 0 and not a null pointer.
        const uint8_t* data = c.bytes.empty() ? &none : c.bytes.data();
        EXPECT_EQ(wg_find(data, (int32_t)c.bytes.size(), c.depth, &t), c.result) << c.what;
        EXPECT_EQ(t.flags, c.flags) << c.what;
        if (c.flags & 1) {
            ASSERT_EQ(t.members_size, 16) << c.what;
            EXPECT_EQ(kz_rd_u16(t.members + 2), 2) << c.what;
        }
        if (c.flags & 2) {
            ASSERT_EQ(t.groups_size, 56) << c.what;
            EXPECT_STREQ((const char*)t.groups + WG_GROUP_NAME_AT, "BARRIERS_7") << c.what;
            EXPECT_EQ(kz_rd_u32(t.groups + WG_GROUP_HASH_AT), race_ai_name_hash("BARRIERS_7")) << c.what;
        }
        // Even if a table was found before the failure, its pointer is not left behind.
        if (!c.result) { EXPECT_EQ(t.members, nullptr) << c.what; }
    }
}

// A numeric id is a text made of digits only with a value from 1 to 65535; 0 means that there is
// none, so the text 0 cannot be told from a text that is no number. An event id is the same kind
// of number after BARRIERS_ or PLAYER_BARRIERS_. The text of twenty nines exceeds even 64 bits, so
// the limit has to be applied while the digits are read.
TEST(SceneryGroups, NumericAndEventIds) {
    struct Case {
        const char* text;
        int32_t numeric, event;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"0", 0, 0},
        {"1", 1, 0},
        {"0042", 42, 0},
        {"65535", 65535, 0},
        {"65536", 0, 0},
        {"99999999999999999999", 0, 0},
        {"12a", 0, 0},
        {"-5", 0, 0},
        {" 5", 0, 0},
        {"BARRIERS_12", 0, 12},
        {"BARRIERS_0", 0, 0},
        {"BARRIERS_", 0, 0},
        {"BARRIERS_65536", 0, 0},
        {"PLAYER_BARRIERS_300", 0, 300},
        {"BARRIERS_DEMO", 0, 0},
        {"BARRIERS_CAREER12", 0, 0},
        {"barriers_12", 0, 0},
        {"XBARRIERS_12", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wg_numeric_id(c.text), c.numeric) << c.text;
        EXPECT_EQ(wg_event_id(c.text), c.event) << c.text;
    }
    EXPECT_EQ(wg_numeric_id(nullptr), 0);
    EXPECT_EQ(wg_event_id(nullptr), 0);
}

TEST(ScenerySelection, FindsBySectionThenIndex) {
    // The entries start out of order and include both ends of the 16 bit range. A comparison by
    // the difference in a 16 bit type would sort 65535 wrongly.
    std::vector<wg_selection_entry> e = {{9, 1, 0, 0, 0},     {2, 65535, 0, 0, 0}, {2, 3, 0, 0, 0},
                                         {65535, 0, 0, 0, 0}, {2, 0, 0, 0, 0},     {0, 9, 0, 0, 0}};
    // The lookup works on entries in the order of this comparison: section first, then placement
    // index.
    qsort(e.data(), e.size(), sizeof e[0], wg_selected_cmp);
    const uint16_t order[][2] = {{0, 9}, {2, 0}, {2, 3}, {2, 65535}, {9, 1}, {65535, 0}};
    for (size_t i = 0; i < e.size(); i++) {
        EXPECT_EQ(e[i].section_id, order[i][0]) << i;
        EXPECT_EQ(e[i].placement_index, order[i][1]) << i;
    }
    wg_selection sel = {e.data(), (int32_t)e.size()};
    struct Case {
        int32_t section, index;
        int found;
    };
    // Several misses would turn into hits if the numbers were cut to 16 bits: (2, 65536) would
    // become (2, 0), (-1, 0) would become (65535, 0) and (2, -1) would become (2, 65535), all of
    // which are in the list.
    const Case cases[] = {{0, 9, 1},     {2, 0, 1},      {2, 3, 1},     {2, 65535, 1}, {9, 1, 1},
                          {65535, 0, 1}, {2, 1, 0},      {9, 0, 0},     {0, 0, 0},     {65536, 0, 0},
                          {2, 65536, 0}, {-1, 0, 0},     {2, -1, 0},    {65535, 1, 0}};
    for (const Case& c : cases) {
        const wg_selection_entry* f = wg_selection_find(&sel, c.section, c.index);
        EXPECT_EQ(f != nullptr, c.found == 1) << c.section << "/" << c.index;
        if (f) {
            EXPECT_EQ(f->section_id, c.section);
            EXPECT_EQ(f->placement_index, c.index);
        }
    }
    // The entries are still there but the count is 0, so the lookup must go by the count.
    wg_selection empty = {e.data(), 0};
    EXPECT_EQ(wg_selection_find(&empty, 2, 0), nullptr);
    EXPECT_EQ(wg_selection_find(nullptr, 2, 0), nullptr);
}

TEST(SceneryCheck, MarksEveryEntryAgainstThePlacements) {
    // Section 4: placements with keys 500.., model index cycling over 2 models.
    fx_section_rec s4 = row_section(4, 5);
    // The key of this placement still matches its entry, 503, so the entry can fail only because
    // of the model index.
    s4.placements[3].model = 2;  // names no model
    const fx_bytes b = stream_of({row_section(1, 2), s4});
    fx_section_rec no_models = row_section(6, 1);
    no_models.models.clear();

    // The result and the marks answer different questions. The result turns 0 when an entry
    // contradicts its section, while an entry whose section is absent keeps checked at 0 and
    // leaves the result at 1. A caller who needs every entry confirmed has to read the marks too.
    struct Case {
        const char* what;
        fx_bytes bytes;
        std::vector<wg_selection_entry> entries;
        int result;
        std::vector<int> checked;
    };
    const Case cases[] = {
        {"every entry found", b, {{1, 1, 501, 0, 0}, {4, 0, 500, 0, 0}, {4, 4, 504, 0, 0}}, 1, {1, 1, 1}},
        {"a section the bundle lacks is left unchecked", b, {{1, 0, 500, 0, 0}, {3, 0, 500, 0, 0}}, 1, {1, 0}},
        {"placement index past the table", b, {{4, 5, 505, 0, 0}}, 0, {0}},
        {"key differs", b, {{4, 1, 502, 0, 0}}, 0, {0}},
        {"model index past the model table", b, {{4, 3, 503, 0, 0}}, 0, {0}},
        {"two sections with one id meet an entry twice", stream_of({row_section(1, 2), row_section(1, 2)}),
         {{1, 0, 500, 0, 0}}, 0, {1}},
        {"a section that does not parse", stream_of({row_section(1, 2), no_models}), {{1, 0, 500, 0, 0}}, 0, {1}},
        {"nested sections", nest(b, 64), {{4, 4, 504, 0, 0}}, 1, {1}},
        {"65 levels", nest(b, 65), {{4, 4, 504, 0, 0}}, 0, {0}},
        {"no entries", b, {}, 1, {}},
    };
    for (const Case& c : cases) {
        // The check writes to the entries, and the table is const, so each row works on a copy.
        std::vector<wg_selection_entry> e = c.entries;
        wg_selection sel = {e.data(), (int32_t)e.size()};
        EXPECT_EQ(winst_check_scenery(c.bytes.data(), 0, (int32_t)c.bytes.size(), 0, &sel), c.result) << c.what;
        for (size_t i = 0; i < e.size(); i++) EXPECT_EQ(e[i].checked, c.checked[i]) << c.what << " entry " << i;
    }
    // An entry that is already marked counts as met twice, just like the row with two sections of
    // one id. The marks therefore have to be 0 before a check, and a selection cannot be checked
    // again without clearing them.
    std::vector<wg_selection_entry> e = {{1, 0, 500, 0, 1}};  // already checked by the caller
    wg_selection sel = {e.data(), 1};
    EXPECT_EQ(winst_check_scenery(b.data(), 0, (int32_t)b.size(), 0, &sel), 0);
    EXPECT_EQ(winst_check_scenery(b.data(), 0, (int32_t)b.size(), 65, &sel), 0);
    EXPECT_EQ(winst_check_scenery(b.data(), 0, (int32_t)b.size(), 0, nullptr), 0);
}

// ---------------------------------------------------------------------------

std::vector<float> square(float x0, float y0, float side) {
    // Four corners as flat x, y pairs, counter-clockwise from the lower left for a positive side.
    // The last corner is not followed by the first again; the outline closes by itself.
    return {x0, y0, x0 + side, y0, x0 + side, y0 + side, x0, y0 + side};
}

// Parses on construction and frees the list at the end of the scope, also when a fatal check
// leaves the test early. It must not be copied, since both copies would free the same list.
struct Regions {
    region_polygon* list = nullptr;
    int32_t count = -1;
    int32_t result = -1;
    explicit Regions(const fx_bytes& b) { result = winst_parse_regions(b.data(), (int32_t)b.size(), &list, &count); }
    ~Regions() { winst_free_regions(list, count); }
};

TEST(Regions, ParsesOutlineRecordsWithFiller) {
    fx_region_rec a = fx_region(7, square(0, 0, 10));
    fx_region_rec c = fx_region(65535, {1.5f, 2.5f});
    fx_bytes b;
    fx_chunk(&b, 0x34152, fx_region_record(a));  // a leaf outside any container is not read
    // The outline a is written three times in this bundle: as a loose leaf, in a top-level
    // container and in a nested one. Only the middle one may be read, so the total is 2 outlines
    // here and 1 from the last container.
    fx_region_outlines(&b, {a, fx_region(8, square(-20, -20, 5))}, 3, 5);
    fx_bytes inner;
    fx_region_outlines(&inner, {a});
    fx_chunk(&b, 0x80000001, inner);  // nested outline containers are not read
    size_t m = fx_chunk_begin(&b, WINST_REGIONS);
    fx_chunk(&b, 0x34151, fx_bytes(9, 1));  // other children are skipped
    fx_chunk(&b, WINST_REGION_OUTLINE, fx_region_record(c));
    fx_chunk_end(&b, m);

    Regions r(b);
    // The parser returns the number of outlines and stores the same number in count. Outlines of
    // several containers are joined into one list in the order of the bytes.
    ASSERT_EQ(r.result, 3);
    ASSERT_EQ(r.count, 3);
    EXPECT_EQ(r.list[0].id, 7);
    EXPECT_EQ(r.list[1].id, 8);
    EXPECT_EQ(r.list[2].id, 65535);
    ASSERT_EQ(r.list[0].point_count, 4);
    for (int k = 0; k < 8; k++) EXPECT_EQ(r.list[0].points[k], a.xy[k]);
    // The bounds are min x, min y, max x and max y: -20 + 5 = -15 on both axes.
    const float bounds[4] = {-20, -20, -15, -15};
    for (int k = 0; k < 4; k++) EXPECT_EQ(r.list[1].bounds[k], bounds[k]);
    EXPECT_EQ(r.list[2].point_count, 1);
    EXPECT_EQ(r.list[2].points[1], 2.5f);
}

TEST(Regions, ManyOutlinesGrowTheList) {
    std::vector<fx_region_rec> many;
    // Each square starts at its own x = i, so the first coordinate proves that an entry kept its
    // place and its points while the list grew.
    for (int i = 0; i < 100; i++) many.push_back(fx_region((uint16_t)i, square((float)i, 0, 1)));
    fx_bytes b;
    fx_region_outlines(&b, many, 0, 1);
    Regions r(b);
    ASSERT_EQ(r.result, 100);
    for (int i = 0; i < 100; i++) EXPECT_EQ(r.list[i].points[0], (float)i);
}

TEST(Regions, Refusals) {
    // Puts the given record bytes into one outline leaf of one container. The lead is the number
    // of filler bytes before the records.
    auto leaf_with = [](const fx_bytes& records, size_t lead = 0) {
        fx_bytes b;
        size_t c = fx_chunk_begin(&b, WINST_REGIONS);
        fx_chunk(&b, WINST_REGION_OUTLINE, records, lead);
        fx_chunk_end(&b, c);
        return b;
    };
    const fx_region_rec good = fx_region(1, square(0, 0, 4));
    const fx_bytes good_rec = fx_region_record(good);
    fx_region_rec most = fx_region(2, {});
    // Points on a curve are used only to have 64 distinct pairs, the largest count a record may
    // have.
    for (int i = 0; i < 64; i++) most.xy.insert(most.xy.end(), {std::cos(i * 0.1f), std::sin(i * 0.1f)});
    fx_region_rec too_many = most;
    too_many.xy.insert(too_many.xy.end(), {0.0f, 0.0f});
    fx_bytes cut = good_rec;
    cut.resize(cut.size() - 1);
    fx_bytes then_cut = good_rec;
    // After a whole record only 35 bytes follow, one short of the 36 byte head in which the point
    // count stands.
    then_cut.insert(then_cut.end(), good_rec.begin(), good_rec.begin() + 35);
    fx_bytes overrun = leaf_with(good_rec);
    fx_put_u32(&overrun, 0x1234);
    fx_put_u32(&overrun, 100);
    // The fault lies one level deeper than in the bundle above: the last child claims one byte
    // where its container has none left.
    fx_bytes inner_overrun;
    {
        size_t c = fx_chunk_begin(&inner_overrun, WINST_REGIONS);
        fx_chunk(&inner_overrun, WINST_REGION_OUTLINE, good_rec);
        fx_put_u32(&inner_overrun, 0x34153);
        fx_put_u32(&inner_overrun, 1);
        fx_chunk_end(&inner_overrun, c);
    }
    fx_bytes trailing = leaf_with(good_rec);
    fx_put_zeros(&trailing, 7);

    struct Case {
        const char* what;
        fx_bytes bytes;
        int32_t result;
    };
    // A result of 0 stands both for a refused bundle and for one without outlines, so the two
    // cannot be told apart. One faulty record discards the good ones before it. The row with a
    // count of 5 needs 36 + 40 = 76 bytes, but the record has the 68 of its four points.
    const Case cases[] = {
        {"one good record", leaf_with(good_rec, 9), 1},
        {"64 points", leaf_with(fx_region_record(most)), 1},
        {"point count 0", leaf_with(fx_region_record(good, 0)), 0},
        {"point count 65", leaf_with(fx_region_record(too_many)), 0},
        {"count larger than the record", leaf_with(fx_region_record(good, 5)), 0},
        {"record cut short", leaf_with(cut), 0},
        {"a second record under 36 bytes", leaf_with(then_cut), 0},
        {"filler only: no outlines", leaf_with(fx_bytes(12, 0x11)), 0},
        {"empty bundle", {}, 0},
        {"top chunk past the end", overrun, 0},
        {"child past its container", inner_overrun, 0},
        {"trailing bytes", trailing, 0},
    };
    for (const Case& c : cases) {
        Regions r(c.bytes);
        EXPECT_EQ(r.result, c.result) << c.what;
        EXPECT_EQ(r.count, c.result) << c.what;
        if (!c.result) { EXPECT_EQ(r.list, nullptr) << c.what; }
    }
    region_polygon* list = nullptr;
    int32_t count = 0;
    EXPECT_EQ(winst_parse_regions(nullptr, 0, &list, &count), 0);
    EXPECT_EQ(winst_parse_regions(good_rec.data(), -1, &list, &count), 0);
    EXPECT_EQ(winst_parse_regions(good_rec.data(), 0, nullptr, &count), 0);
}

// ---------------------------------------------------------------------------

TEST(InPolygon, EdgesVerticesNotchesAndDegenerateOutlines) {
    const std::vector<float> sq = square(0, 0, 10);
    // An L: the notch [5, 10] x [5, 10] is outside.
    const std::vector<float> ell = {0, 0, 10, 0, 10, 5, 5, 5, 5, 10, 0, 10};
    const std::vector<float> tri = {0, 0, 8, 0, 0, 6};
    const std::vector<float> one = {3, 3};
    struct Case {
        const char* what;
        const std::vector<float>* poly;
        float x, y;
        int inside;
    };
    // Points on the outline count as inside, within a tolerance of 1e-6. Near 10 a float moves in
    // steps of about 9.5e-7, so 10.0000005 is stored one step above 10, still within the
    // tolerance. A single point is an outline that contains only itself.
    const Case cases[] = {
        {"square centre", &sq, 5, 5, 1},
        {"square outside", &sq, 11, 5, 0},
        {"on the left edge", &sq, 0, 5, 1},
        {"on the top edge", &sq, 5, 10, 1},
        {"on a vertex", &sq, 10, 10, 1},
        {"on the first vertex", &sq, 0, 0, 1},
        {"within 1e-6 of an edge", &sq, 10.0000005f, 5, 1},
        {"beyond the tolerance", &sq, 10.001f, 5, 0},
        {"on the edge's line, past its end", &sq, 15, 10, 0},
        {"L arm", &ell, 2, 8, 1},
        {"L notch", &ell, 7.5f, 7.5f, 0},
        {"L inner corner", &ell, 5, 5, 1},
        {"L inner edge", &ell, 7, 5, 1},
        {"triangle hypotenuse", &tri, 4, 3, 1},
        {"triangle beyond it", &tri, 4.1f, 3.1f, 0},
        {"single point on it", &one, 3, 3, 1},
        {"single point elsewhere", &one, 3, 4, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(in_polygon(c.poly->data(), (int32_t)(c.poly->size() / 2), c.x, c.y), c.inside) << c.what;
    EXPECT_EQ(in_polygon(sq.data(), 0, 5, 5), 0);
    EXPECT_EQ(in_polygon(nullptr, 4, 5, 5), 0);
    // Winding does not matter.
    const std::vector<float> cw = {0, 0, 0, 10, 10, 10, 10, 0};
    // The same square listed clockwise must give the same answers, so callers need not put
    // outlines into a certain order.
    EXPECT_EQ(in_polygon(cw.data(), 4, 5, 5), 1);
    EXPECT_EQ(in_polygon(cw.data(), 4, -5, 5), 0);
}

// A small generator of its own makes the same shapes on every run and platform, which keeps the
// query numbers in failure messages meaningful. The product wraps at 32 bits by design, and the
// shift drops the low bits, which repeat soonest in such generators.
uint32_t lcg(uint32_t* s) {
    *s = *s * 1664525u + 1013904223u;
    return *s >> 8;
}
// The 24 random bits fit a float exactly, so the fraction lies in [0, 1) before it is scaled to
// the range.
float frand(uint32_t* s, float lo, float hi) { return lo + (hi - lo) * (float)(lcg(s) & 0xFFFFFF) / 16777216.0f; }

// A simple star-shaped outline of n points around (cx, cy).
std::vector<float> star(uint32_t* s, int n, float cx, float cy, float rmin, float rmax) {
    std::vector<float> p;
    for (int i = 0; i < n; i++) {
        // Each corner moves by less than half a step, so the angles keep rising and the outline
        // cannot cross itself. With three corners the widest gap stays below 1.5 x 120 = 180
        // degrees.
        double a = 2 * 3.14159265358979323846 * (i + 0.5 * frand(s, 0, 1)) / n;
        float r = frand(s, rmin, rmax);
        p.push_back((float)(cx + r * std::cos(a)));
        p.push_back((float)(cy + r * std::sin(a)));
    }
    return p;
}

// Shapely's answer for every query: "in"/"out", the distance to the outline,
// and per outline its area.
struct Shapely {
    // The covers and distance lists run in the order of the queries, and area runs in the order of
    // the outlines. The lists may be used only if ok is set.
    std::vector<int> covers;
    std::vector<double> distance, area;
    bool ok = false;
};

// Writes the outlines and queries to a text file, runs the script on it and reads its answers from
// a pipe. Each query names its outline by its position in polys.
Shapely ask_shapely(const std::vector<std::vector<float>>& polys, const std::vector<std::pair<int, std::pair<float, float>>>& queries) {
    Shapely out;
    std::string dir = fx_temp_dir("shapely");
    std::string in = dir + "/in.txt";
    std::string text;
    char buf[64];
    for (const auto& p : polys) {
        text += "P";
        for (float v : p) {
            // Seventeen digits bring a double back unchanged, so the script judges exactly the
            // same points as in_polygon. Rounded text would move points off the edges they are
            // meant to lie on.
            snprintf(buf, sizeof buf, " %.17g", (double)v);
            text += buf;
        }
        text += "\n";
    }
    for (const auto& q : queries) {
        snprintf(buf, sizeof buf, "Q %d %.17g %.17g\n", q.first, (double)q.second.first, (double)q.second.second);
        text += buf;
    }
    fx_write_file(in, text.data(), text.size());
    // Without the environment variable the script is looked up from the current directory, so the
    // test then has to run in the source root.
    const char* src = getenv("TARVEX_SOURCE_DIR");
    std::string cmd = std::string("/usr/bin/python3 ") + (src ? src : ".") + "/tests/instance_shapely.py " + in;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return out;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        char kind[8];
        double a, b;
        // An area line has one number and a query line two, so two converted fields are the least
        // that is useful. Other output is skipped.
        if (sscanf(line, "%7s %lf %lf", kind, &a, &b) < 2) continue;
        if (!strcmp(kind, "A")) out.area.push_back(a);
        if (!strcmp(kind, "Q")) {
            out.covers.push_back((int)a);
            out.distance.push_back(b);
        }
    }
    // A script that stopped halfway must not pass for a short answer, so both lists need their
    // full length besides a clean exit. Closing the pipe also waits for the script, which is why
    // the directory is removed only afterwards.
    out.ok = pclose(f) == 0 && out.area.size() == polys.size() && out.covers.size() == queries.size();
    fx_remove_tree(dir);
    return out;
}

// Random simple outlines and points agree with shapely away from the outline
// (where the 1e-6 tolerance decides); points on vertices and on axis-aligned
// edges are inside; the home region is the one of smaller shapely area.
TEST(InPolygon, AgreesWithShapely) {
    uint32_t seed = 12345;
    std::vector<std::vector<float>> polys;
    std::vector<std::pair<float, float>> centres;
    std::vector<std::pair<int, std::pair<float, float>>> queries;
    for (int k = 0; k < 60; k++) {
        // The remainder runs from 0 to 61, so the outlines have 3 to 64 points, the full range
        // between a triangle and the largest outline record.
        int n = 3 + (int)(lcg(&seed) % 62);
        float cx = frand(&seed, -3000, 3000), cy = frand(&seed, -3000, 3000);
        polys.push_back(star(&seed, n, cx, cy, 20, 400));
        centres.push_back({cx, cy});
        // The offsets reach 450 while the corners reach at most 400 from the centre, so the
        // queries fall on both sides of the outline.
        for (int q = 0; q < 60; q++)
            queries.push_back({k, {cx + frand(&seed, -450, 450), cy + frand(&seed, -450, 450)}});
        const std::vector<float>& p = polys.back();
        for (int v = 0; v < n; v += 7) queries.push_back({k, {p[2 * v], p[2 * v + 1]}});
    }
    // Axis-aligned outlines, points exactly on their edges.
    for (int k = 0; k < 10; k++) {
        float x0 = frand(&seed, -100, 100), y0 = frand(&seed, -100, 100);
        // An L of six corners with its notch at the top right. The sums x0 + 50 and x0 + 20 are
        // formed the same way in the queries below, so those points lie on the edges to the last
        // bit.
        polys.push_back({x0, y0, x0 + 50, y0, x0 + 50, y0 + 30, x0 + 20, y0 + 30, x0 + 20, y0 + 60, x0, y0 + 60});
        int id = (int)polys.size() - 1;
        queries.push_back({id, {x0 + frand(&seed, 0, 50), y0}});
        queries.push_back({id, {x0 + 50, y0 + frand(&seed, 0, 30)}});
        // This is the inner vertical edge of the notch, which runs from y0 + 30 to y0 + 60.
        queries.push_back({id, {x0 + 20, y0 + frand(&seed, 30, 60)}});
    }
    Shapely s = ask_shapely(polys, queries);
    ASSERT_TRUE(s.ok) << "python3-shapely missing?";
    int compared = 0;
    for (size_t i = 0; i < queries.size(); i++) {
        const auto& q = queries[i];
        const std::vector<float>& p = polys[q.first];
        int ours = in_polygon(p.data(), (int32_t)(p.size() / 2), q.second.first, q.second.second);
        // Three cases by distance: exactly on the outline must be inside, more than 1e-3 away must
        // agree with shapely, and the thin band between is not judged, because rounding and the
        // tolerance decide there.
        if (s.distance[i] == 0.0) {
            EXPECT_EQ(ours, 1) << "on the outline, query " << i;
        } else if (s.distance[i] > 1e-3) {
            EXPECT_EQ(ours, s.covers[i]) << "query " << i;
            compared++;
        }
    }
    // Guards against a comparison that passes because it skipped nearly everything. The 60
    // outlines with 60 random points each supply 3600 candidates.
    EXPECT_GT(compared, 3000);

    // Home region among two outlines around one centre: the smaller area.
    std::vector<uint8_t> map(64);
    int pairs = 0;
    // The outlines are taken in pairs (0, 1), (2, 3) and so on, which gives 30 pairs among the
    // star shapes. The L shapes added after them are left out.
    for (int k = 0; k + 1 < 60; k += 2) {
        // Shift the second outline onto the first's centre.
        const float px = centres[k].first, py = centres[k].second;
        std::vector<float> moved = polys[k + 1];
        for (size_t i = 0; i < moved.size(); i += 2)
            moved[i] += px - centres[k + 1].first, moved[i + 1] += py - centres[k + 1].second;
        fx_region_rec ra = fx_region(1, polys[k]), rb = fx_region(2, moved);
        // Only outlines that contain the point can be the home region, so a pair in which one does
        // not would say nothing about the areas.
        if (!in_polygon(ra.xy.data(), (int32_t)ra.xy.size() / 2, px, py) ||
            !in_polygon(rb.xy.data(), (int32_t)rb.xy.size() / 2, px, py))
            continue;
        // Moving keeps the area (up to float rounding of the points).
        double area_a = s.area[k], area_b = s.area[k + 1];
        // Where the areas differ by less than a thousandth of their sum, float rounding from the
        // shift could swap the order, so the pair is not judged.
        if (std::fabs(area_a - area_b) < 1e-3 * (area_a + area_b)) continue;
        fx_bytes bytes;
        fx_region_outlines(&bytes, {ra, rb});
        Regions r(bytes);
        ASSERT_EQ(r.result, 2);
        int32_t home = -5;
        winst_select_regions(r.list, r.count, px, py, 0, map.data(), (int32_t)map.size(), &home);
        // The home region is given as a position in the list and not as a region id, so 0 and 1
        // stand for the ids 1 and 2.
        EXPECT_EQ(home, area_a < area_b ? 0 : 1) << "pair " << k;
        pairs++;
    }
    EXPECT_GT(pairs, 15);
}

// ---------------------------------------------------------------------------

TEST(RegionSelection, HomeRegionAndMarkedIds) {
    // Region 3 is a 100 m square, 4 a 20 m square inside it, 5 a copy of 4,
    // 9 a square far to the east.
    fx_bytes b;
    // The ids differ from the list positions on purpose: the map is marked by id, while home is a
    // position. Id 4 is at position 1, for example.
    fx_region_outlines(&b, {fx_region(3, square(0, 0, 100)), fx_region(4, square(10, 10, 20)),
                            fx_region(5, square(10, 10, 20)), fx_region(9, square(500, 0, 10))});
    Regions r(b);
    ASSERT_EQ(r.result, 4);
    struct Case {
        const char* what;
        float x, y, radius;
        int32_t marked, home;
        std::vector<int> ids;
    };
    // Marking goes by the distance to a region's bounds, and home by the outline itself. From
    // (400, 5) the east square begins 100 m away, so a radius of 100 marks it and 99.99 does not,
    // but it does not become home because the point is outside it. Of equal outlines the first in
    // the list wins.
    const Case cases[] = {
        {"inside the small squares: the first of two equal ones", 15, 15, 0, 3, 1, {3, 4, 5}},
        {"inside the big square only", 50, 50, 0, 1, 0, {3}},
        {"on the small square's edge", 30, 20, 0, 3, 1, {3, 4, 5}},
        {"on the big square's corner", 100, 100, 0, 1, 0, {3}},
        {"outside all, nothing in reach", 300, 300, 10, 0, -1, {}},
        {"outside all, the east square exactly in reach", 400, 5, 100, 1, -1, {9}},
        {"just short of it", 400, 5, 99.99f, 0, -1, {}},
        {"big radius reaches all", 50, 50, 1000, 4, 0, {3, 4, 5, 9}},
    };
    for (const Case& c : cases) {
        // The map starts with junk in every byte, so the comparison with the whole expected map
        // also shows that unmarked bytes were cleared.
        std::vector<uint8_t> map(16, 0xEE);
        int32_t home = 77;
        EXPECT_EQ(winst_select_regions(r.list, r.count, c.x, c.y, c.radius, map.data(), 16, &home), c.marked)
            << c.what;
        EXPECT_EQ(home, c.home) << c.what;
        std::vector<uint8_t> want(16, 0);
        for (int id : c.ids) want[id] = 1;
        EXPECT_EQ(map, want) << c.what;
    }
    // A NaN bound is within no reach (and so never home).
    fx_region_rec nan_bounds = fx_region(2, square(0, 0, 10));
    // One NaN among the four bounds has to be enough. The outline's points are still good and
    // contain the query point, so a home test that skipped the bounds would choose position 0.
    nan_bounds.bounds[2] = kNaN;
    fx_bytes nb;
    fx_region_outlines(&nb, {nan_bounds, fx_region(3, square(0, 0, 10))});
    Regions rn(nb);
    {
        std::vector<uint8_t> map(16, 0);
        int32_t home = -5;
        EXPECT_EQ(winst_select_regions(rn.list, rn.count, 5, 5, 1000, map.data(), 16, &home), 1);
        EXPECT_EQ(map[2], 0);
        EXPECT_EQ(map[3], 1);
        EXPECT_EQ(home, 1);
    }

    // The smaller outline wins whatever the list order.
    fx_bytes rev;
    fx_region_outlines(&rev, {fx_region(4, square(10, 10, 20)), fx_region(3, square(0, 0, 100))});
    Regions rr(rev);
    int32_t home = -5;
    std::vector<uint8_t> map(16, 0);
    winst_select_regions(rr.list, rr.count, 15, 15, 0, map.data(), 16, &home);
    // Position 0 now holds the small square with id 4, which was at position 1 before.
    EXPECT_EQ(home, 0);

    // Refusals leave the map alone; a count of 0 clears it.
    struct Bad {
        // The last member is the byte expected in the map afterwards: 0xEE if it was left alone, 0
        // if it was cleared.
        const char* what;
        int32_t count, map_length;
        float radius;
        bool list, map;
        uint8_t left;
    };
    // A map of 9 bytes ends at id 8. Region 9 is nowhere near the query point, yet its id alone
    // refuses the call, so the ids of the whole list are checked before the first byte is written.
    const Bad bad[] = {
        {"id 9 outside a map of 9", 4, 9, 0, true, true, 0xEE},
        {"negative radius", 4, 16, -1, true, true, 0xEE},
        {"negative count", -1, 16, 0, true, true, 0xEE},
        {"negative map length", 4, -1, 0, true, true, 0xEE},
        {"no list", 4, 16, 0, false, true, 0xEE},
        {"count 0 clears", 0, 16, 0, true, true, 0},
    };
    for (const Bad& c : bad) {
        std::vector<uint8_t> m(16, 0xEE);
        int32_t h = 77;
        EXPECT_EQ(winst_select_regions(c.list ? r.list : nullptr, c.count, 15, 15, c.radius, c.map ? m.data() : nullptr,
                                       c.map_length, &h),
                  0)
            << c.what;
        // The home position is set to -1 in every one of these rows, so a caller does not keep an
        // old value after a refusal.
        EXPECT_EQ(h, -1) << c.what;
        EXPECT_EQ(m[0], c.left) << c.what;
        EXPECT_EQ(m[15], c.left) << c.what;
    }
}

// ---------------------------------------------------------------------------

struct Focus {
    int ok = -1;
    // The values are far from any expected focus. When the call fails they have to come back
    // unchanged, as the failing rows of the table show.
    float x = -999, y = -999;
};

// Builds the companion bundle from the outlines and the stream bundle with one section of a single
// placement per id. Outlines and sections are matched by id alone; where the placements lie has no
// influence on the focus.
Focus focus_of(const std::vector<fx_region_rec>& regions, const std::vector<int32_t>& section_ids) {
    fx_bytes comp;
    if (!regions.empty()) fx_region_outlines(&comp, regions);
    std::vector<fx_section_rec> s;
    for (int32_t id : section_ids) s.push_back(row_section(id, 1));
    fx_bytes stream = stream_of(s);
    Focus f;
    f.ok = winst_default_focus(comp.data(), (int32_t)comp.size(), stream.data(), (int32_t)stream.size(), &f.x, &f.y);
    return f;
}

TEST(DefaultFocus, NearestRegionStartPoint) {
    // A U: its vertex mean (5, 5.83) lies in the notch; the bounds' centre
    // (5, 5) too; so the first point is taken.
    const std::vector<float> u = {0, 0, 10, 0, 10, 10, 7, 10, 7, 2, 3, 2, 3, 10, 0, 10};
    // A square with its top-right quarter cut away and extra points along
    // the cut: the mean (6.17, 6.17) falls into the notch, the centre of the
    // bounds (5, 5) is inside.
    const std::vector<float> notched = {0, 0, 10, 0, 10, 6, 9, 6, 8, 6, 7, 6, 6, 6, 6, 7, 6, 8, 6, 9, 6, 10, 0, 10};
    // A C with extra points along its back: the mean (48/17, 5) is inside,
    // the centre of the bounds lies in the opening.
    const std::vector<float> c_shape = {0, 0, 10, 0, 10, 2, 4, 2, 4, 8, 10, 8, 10, 10, 0, 10,
                                        0, 9, 0, 8, 0, 7, 0, 6, 0, 5, 0, 4, 0, 3, 0, 2, 0, 1};
    // Shifts a copy of the outline. The U is moved by 100 so that its first point is no longer the
    // origin, where an output left at zero would look right.
    auto moved = [](std::vector<float> p, float dx, float dy) {
        for (size_t i = 0; i < p.size(); i += 2) p[i] += dx, p[i + 1] += dy;
        return p;
    };
    fx_region_rec nan_region = fx_region(2, square(0, 0, 1));
    // The bounds were made from the good square before this and stay finite; only the points turn
    // into NaN.
    for (float& v : nan_region.xy) v = kNaN;
    fx_region_rec nan_mean = fx_region(6, {kNaN, kNaN, 1, 0, 1, 1});
    const float unit[4] = {0, 0, 1, 1};
    // The bounds are replaced after the record is built, so the outline has usable bounds beside
    // an unusable mean. Their centre is the (0.5, 0.5) that the last row expects.
    std::copy(unit, unit + 4, nan_mean.bounds);

    struct Case {
        const char* what;
        std::vector<fx_region_rec> regions;
        std::vector<int32_t> sections;
        int ok;
        float x, y;
    };
    // Each region offers one point, and among the regions whose section is in the stream the point
    // nearest to the origin wins. The three squares of the equal row have the points (10, 0),
    // (-10, 0) and (0, 10), all 10 away, so id 4 wins although it is second in the list.
    const Case cases[] = {
        {"square: its vertex mean", {fx_region(1, square(10, 20, 4))}, {1}, 1, 12, 22},
        {"mean in the notch, centre inside", {fx_region(1, notched)}, {1}, 1, 5, 5},
        {"mean and centre outside: first point", {fx_region(1, moved(u, 100, 100))}, {1}, 1, 100, 100},
        {"mean inside, centre outside", {fx_region(1, c_shape)}, {1}, 1, (float)(48.0 / 17), 5},
        {"nearest to the origin wins",
         {fx_region(1, square(100, 100, 2)), fx_region(2, square(-10, -10, 2)), fx_region(3, square(50, 0, 2))},
         {1, 2, 3},
         1,
         -9,
         -9},
        {"only regions whose section is in the bundle",
         {fx_region(1, square(100, 100, 2)), fx_region(2, square(-10, -10, 2))},
         {1, 7},
         1,
         101,
         101},
        {"equal distance: the smaller id",
         {fx_region(8, square(9, -1, 2)), fx_region(4, square(-11, -1, 2)), fx_region(6, square(-1, 9, 2))},
         {4, 6, 8},
         1,
         -10,
         0},
        {"no region present", {fx_region(1, square(0, 0, 2))}, {2}, 0, -999, -999},
        {"no regions", {}, {1}, 0, -999, -999},
        {"a region with only NaN points is passed over", {nan_region, fx_region(5, square(30, 0, 2))}, {2, 5}, 1, 31,
         1},
        {"a NaN mean falls back to the bounds' centre", {nan_mean}, {6}, 1, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        Focus f = focus_of(c.regions, c.sections);
        EXPECT_EQ(f.ok, c.ok) << c.what;
        // The comparison allows for a few units of float rounding, which 48/17 needs since it has
        // no exact binary form.
        EXPECT_FLOAT_EQ(f.x, c.x) << c.what;
        EXPECT_FLOAT_EQ(f.y, c.y) << c.what;
    }
    // A STREAM bundle that does not parse gives no focus.
    fx_bytes comp;
    fx_region_outlines(&comp, {fx_region(1, square(0, 0, 2))});
    fx_section_rec bad = row_section(1, 1);
    // The section's id matches the region, so only its missing models stand in the way of a focus.
    bad.models.clear();
    fx_bytes stream = stream_of({bad});
    float x = 0, y = 0;
    EXPECT_EQ(winst_default_focus(comp.data(), (int32_t)comp.size(), stream.data(), (int32_t)stream.size(), &x, &y), 0);
    EXPECT_EQ(winst_default_focus(comp.data(), (int32_t)comp.size(), nullptr, 0, &x, &y), 0);
}

// ---------------------------------------------------------------------------

// The writers a sample city uses: both bundles' tables read back whole.
TEST(InstanceTables, RegionWritersReadBack) {
    fx_instance_region r;
    r.sections = {row_section(3, 4), row_section(9, 2)};
    r.sections[1].placement_filler = 5;
    r.outlines = {fx_region(3, square(-5, -5, 50)), fx_region(9, square(100, 0, 20))};
    // The keys follow row_section, 500 plus the index, or the scenery check at the end would fail.
    // The last number of each member is given as 0; the writer fills in the number of groups, as
    // the values read back below show.
    r.members = {{3, 0, 500, 0}, {3, 2, 502, 0}, {9, 1, 501, 0}};
    r.groups = {{"BARRIERS_12", {0, 2}}, {"SMOKEABLE", {0}}, {"BARRIERS_DEMO", {1}}};
    fx_bytes stream, companion;
    fx_instance_stream(&stream, r);
    fx_instance_companion(&companion, r);

    Walk w;
    run_walk(&w, stream);
    EXPECT_EQ(w.result, 1);
    EXPECT_EQ(w.counts.seen, 6);
    std::vector<uint8_t> map(WINST_SECTION_IDS, 0);
    ASSERT_EQ(winst_mark_section_ids(stream.data(), 0, (int32_t)stream.size(), 0, map.data()), 1);
    EXPECT_EQ(map[3] + map[9], 2);

    Regions regions(companion);
    ASSERT_EQ(regions.result, 2);
    EXPECT_EQ(regions.list[1].id, 9);

    wg_tables t;
    ASSERT_EQ(wg_find(companion.data(), (int32_t)companion.size(), 0, &t), 1);
    ASSERT_EQ(t.flags, 3);
    ASSERT_EQ(t.members_size, 3 * WG_MEMBER_SIZE);
    // Member 0 is in BARRIERS_12 and SMOKEABLE, member 1 only in BARRIERS_DEMO and member 2 only
    // in BARRIERS_12.
    const uint16_t listed[3] = {2, 1, 1};
    std::vector<wg_selection_entry> e;
    for (int i = 0; i < 3; i++) {
        const uint8_t* m = t.members + i * WG_MEMBER_SIZE;
        EXPECT_EQ(kz_rd_u16(m + WG_MEMBER_GROUPS_AT), listed[i]) << i;
        // Flags and mark start at 0: the check compares only section, index and key, and the marks
        // must be clear before it runs.
        e.push_back({kz_rd_u16(m + WG_MEMBER_SECTION_AT), kz_rd_u16(m + WG_MEMBER_INDEX_AT),
                     kz_rd_u16(m + WG_MEMBER_KEY_AT), 0, 0});
    }
    // Group records back to back: name, hash, member count and indices.
    const uint8_t* g = t.groups;
    int64_t at = 0;
    for (const fx_group_rec& want : r.groups) {
        // The head has to lie inside the table before the count in it is read. The check is fatal
        // because a wrong count would lead every later read astray.
        ASSERT_LE(at + WG_GROUP_HEAD, t.groups_size);
        EXPECT_STREQ((const char*)g + at + WG_GROUP_NAME_AT, want.name.c_str());
        EXPECT_EQ(kz_rd_u32(g + at + WG_GROUP_HASH_AT), race_ai_name_hash(want.name.c_str()));
        uint32_t n = kz_rd_u32(g + at + WG_GROUP_COUNT_AT);
        ASSERT_EQ(n, want.members.size());
        for (uint32_t k = 0; k < n; k++) EXPECT_EQ(kz_rd_u16(g + at + WG_GROUP_HEAD + 2 * k), want.members[k]);
        // The records have no fixed size, so each one's member count leads to the next. With 2, 1
        // and 1 members each takes 56 bytes after rounding, 168 in all.
        at += wg_group_record_size(n);
    }
    // Ending exactly at the table's size shows that the writer and wg_group_record_size round
    // alike and that nothing follows the last group.
    EXPECT_EQ(at, t.groups_size);

    // The entries were read in the order of the member table, which need not be sorted, so they
    // are put into the order the lookup expects.
    qsort(e.data(), e.size(), sizeof e[0], wg_selected_cmp);
    wg_selection sel = {e.data(), (int32_t)e.size()};
    EXPECT_EQ(winst_check_scenery(stream.data(), 0, (int32_t)stream.size(), 0, &sel), 1);
    for (const wg_selection_entry& x : e) EXPECT_EQ(x.checked, 1);

    float fx = 0, fy = 0;
    ASSERT_EQ(winst_default_focus(companion.data(), (int32_t)companion.size(), stream.data(), (int32_t)stream.size(),
                                  &fx, &fy),
              1);
    // The corners of region 3 run from -5 to 45, so their mean is (20, 20). Region 9 offers (110,
    // 10), which is farther from the origin.
    EXPECT_EQ(fx, 20.0f);
    EXPECT_EQ(fy, 20.0f);
}

}  // namespace

// The neighbourhood load: authored lights, region lists and "ALL", the
// master bundle, the ground texture, the steps after the meshes and their
// lines, the instance world for an event, scripted objects and the vista
// diagnostics; on the sample city and on small bundles of our own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "data/kz_texture.h"
#include "fx_chunk.h"
#include "fx_instance.h"
#include "fx_registry.h"
#include "fx_texture.h"
#include "fx_track.h"
#include "fx_world.h"
#include "physics/physics.h"
#include "world/world.h"

namespace {

// NaN compares false with everything, so a range check has to be phrased to reject it;
// LightWalkKeepsValidDistinctLights uses it as a coordinate.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The values are held as double so that one table serves all of them; integers of this size are
// exact in a double, so EXPECT_EQ is a true equality here.
TEST(WorldLoad, NumbersOfTheLayouts) {
    struct row {
        const char* name;
        double value, expected;
    } rows[] = {
        {"light chunk", KZ_LIGHTS, 0x135003},
        {"light record", KZ_LIGHT_RECORD, 96},
        {"light type at", KZ_LIGHT_TYPE_AT, 7},
        {"light colour at", KZ_LIGHT_COLOUR_AT, 12},
        {"light position at", KZ_LIGHT_POS_AT, 16},
        {"light radius at", KZ_LIGHT_RADIUS_AT, 28},
        {"light inner radius at", KZ_LIGHT_INNER_AT, 48},
        {"lights a bundle may author", KZ_LIGHT_SCRATCH, 8192},
        {"light list start", WORLD_LIGHT_START_CAPACITY, 256},
        {"master from", WORLD_MASTER_MIN, 8 * 1048576 + 1},
        {"master below", WORLD_MASTER_MAX, 60 * 1048576 - 1},
        {"regions", WORLD_MAX_REGIONS, 16},
    };
    for (const row& r : rows) EXPECT_EQ(r.value, r.expected) << r.name;
    EXPECT_STREQ(WORLD_GROUND_TEXTURE, "TRN_GRASSC");
}

// Two calls with the same arguments give the same light, and a different x alone is enough to make
// another one. The defaults pass the walker's checks, so a test changes only the field it is
// about. The last value is the type, 1; a test that needs type 0 sets it afterwards.
fx_light light(float x, float y = 0, float z = 5, float r = 10, float inner = 1, uint32_t colour = 0xFF00FF00u) {
    return {x, y, z, r, inner, colour, 1};
}

// Runs the walker on the whole buffer with room for KZ_LIGHT_SCRATCH lights, then cuts the vector
// to the reported count. The count starts at -1, so a walker that returned without writing it
// would make the resize ask for an impossible size and throw. The failure cases therefore also
// prove that the count is written.
int walk_lights(const fx_bytes& b, std::vector<world_light>* out) {
    out->assign(KZ_LIGHT_SCRATCH, world_light{});
    int32_t n = -1;
    int ok = kz_light_walk(b.data(), 0, (int32_t)b.size(), out->data(), &n);
    out->resize((size_t)n);
    return ok;
}

// Of the first chunk 1 and 2 stay; the second light(1) is a copy and type 0 is dropped. Of the
// second chunk only z = -60000, exactly on the limit, and the light whose radius and inner radius
// are both 5000 stay. NaN, 60001, radius 0, radius 5001, an inner radius above the radius and a
// negative one go. That leaves x = 1, 2, 0, 8 in file order.
TEST(WorldLoad, LightWalkKeepsValidDistinctLights) {
    fx_light off = light(7);
    off.type = 0;
    fx_bytes b;
    // The lists sit inside a container chunk, so the walker has to descend to find them; the odd
    // chunk added later lies beside it at the top level.
    size_t m = fx_chunk_begin(&b, 0x80135000u);
    fx_lights(&b, {light(1), light(2), light(1), off}, 3);
    fx_lights(&b, {light(kNaN), light(60001), light(0, 0, -60000), light(3, 0, 5, 0), light(4, 0, 5, 5001),
                   light(5, 0, 5, 10, 11), light(6, 0, 5, 10, -1), light(8, 0, 5, 5000, 5000)});
    fx_chunk_end(&b, m);
    fx_bytes odd;
    fx_chunk(&odd, KZ_LIGHTS, fx_bytes(95, 0));  // not whole records: passed over
    b.insert(b.end(), odd.begin(), odd.end());
    std::vector<world_light> got;
    ASSERT_EQ(walk_lights(b, &got), 1);
    std::vector<float> xs;
    for (const world_light& l : got) xs.push_back(l.x);
    EXPECT_EQ(xs, (std::vector<float>{1, 2, 0, 8}));
    EXPECT_EQ(got[0].radius, 10.0f);
    EXPECT_EQ(got[0].inner_radius, 1.0f);
    EXPECT_EQ(got[0].colour, 0xFF00FF00u);
    EXPECT_EQ(got[2].z, -60000.0f);
    // Same position, another colour: another light.
    fx_bytes c;
    fx_lights(&c, {light(1), light(1, 0, 5, 10, 1, 0xFF0000FFu)});
    EXPECT_EQ(walk_lights(c, &got), 1);
    EXPECT_EQ(got.size(), 2u);
}

// A failed walk reports no lights at all, even when it had met valid ones: the "trailing" buffer
// starts with a complete list of one light, and the stray byte after it still brings the count to
// 0.
TEST(WorldLoad, LightWalkFailures) {
    fx_bytes one;
    fx_lights(&one, {light(1)});
    // Wraps the buffer in n containers, one per pass. The top bit set in the id marks a chunk as a
    // container. With the light list innermost, 64 wrappers are accepted and 65 are refused.
    auto nest = [](fx_bytes b, int n) {
        for (int i = 0; i < n; i++) {
            fx_bytes outer;
            fx_chunk(&outer, 0x80000000u | (uint32_t)i, b);
            b = outer;
        }
        return b;
    };
    std::vector<fx_light> many;
    // The x values run from 0 to 8191, all different, so nothing is merged and the scratch space
    // is exactly full.
    for (int i = 0; i < KZ_LIGHT_SCRATCH; i++) many.push_back(light((float)i));
    fx_bytes full;
    fx_lights(&full, many);
    fx_bytes over = full;
    // x = -1 is not among 0 to 8191, so this is a new light with no room left, and the walk must
    // fail instead of dropping it quietly.
    fx_lights(&over, {light(-1)});
    fx_bytes again = full;
    fx_lights(&again, {light(0)});  // a light already held does not count
    fx_bytes trailing = one;
    trailing.push_back(0);
    fx_bytes overrun = one;
    // A chunk header is 8 bytes, the id and then the size at offset 4. The size was 96 for one
    // record; 97 claims one byte more than the buffer holds.
    fx_patch_u32(&overrun, 4, 97);
    struct row {
        const char* what;
        fx_bytes b;
        int ok;
        size_t lights;
    } rows[] = {
        {"64 levels", nest(one, 64), 1, 1},
        {"65 levels", nest(one, 65), 0, 0},
        {"8192 lights", full, 1, 8192},
        {"an 8193rd light", over, 0, 0},
        {"8192 and a copy", again, 1, 8192},
        {"a byte after the last chunk", trailing, 0, 0},
        {"a size past the range", overrun, 0, 0},
    };
    for (const row& r : rows) {
        std::vector<world_light> got;
        EXPECT_EQ(walk_lights(r.b, &got), r.ok) << r.what;
        EXPECT_EQ(got.size(), r.lights) << r.what;
    }
    // Starts at a value other than 0, so the check below passes only if the walker clears the
    // count on null data too.
    int32_t n = 5;
    world_light out[1];
    EXPECT_EQ(kz_light_walk(nullptr, 0, 0, out, &n), 0);
    EXPECT_EQ(n, 0);
}

// ---- small folders -----------------------------------------------------------------------

struct Folder {
    // Must stay declared before tracks, which is built from it, as members are initialised in
    // declaration order. The destructor removes this directory and not tracks, so a test may point
    // tracks at shared data without losing it.
    std::string dir = fx_temp_dir("nbload");
    std::string tracks = dir + "/TRACKS";
    // Zeroed memory stands for a world with nothing loaded; load() and the destructor both hand it
    // to world_neighborhood_free even if no load has taken place.
    world* w = (world*)std::calloc(1, sizeof(world));
    std::string out, err;
    // -1 means that load() has not run yet, which differs from the 0 of a load that failed or
    // found no meshes.
    int32_t meshes = -1;
    // The neighbourhood is released before the block that contains it. The collision source is not
    // part of the world, so a test's choice would outlive it; it is put back to the bundle source
    // here. That is why a loop that makes a new Folder on each pass also has to choose its source
    // again each time.
    ~Folder() {
        world_neighborhood_free(w);
        std::free(w);
        fx_remove_tree(dir);
        quiet_source(WORLD_COLLISION_BUNDLE);
    }
    // Captures what the call prints and throws it away. GoogleTest allows one stdout capture at a
    // time, so this must not be called while load() is capturing.
    static void quiet_source(uint32_t source) {
        testing::internal::CaptureStdout();
        world_collision_init_source(source);
        testing::internal::GetCapturedStdout();
    }
    // The assertion returns from this function only; after a failed write the test is marked as
    // failed but carries on to its load.
    void put(const std::string& name, const fx_bytes& b) { ASSERT_TRUE(fx_write_file(tracks + "/" + name, b)); }
    // Releases the previous load first, so one Folder can load many times, but pointers into the
    // earlier neighbourhood's data are then dead. out and err hold the text of the latest load
    // alone. A null request means a plain load without a point or an event.
    int32_t load(const char* bundle, const world_load_request* req = nullptr) {
        world_neighborhood_free(w);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        meshes = world_neighborhood_load(w, tracks.c_str(), bundle, req);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return meshes;
    }
    neighborhood* nb() { return &w->neighborhood; }
    bool said(const std::string& line) const { return out.find(line) != std::string::npos; }
};

// One square cell, 10 by 10, with its corner at (x, 0) and lying flat at height z. It is the
// smallest object that still yields a mesh.
fx_wobject flat_object(const std::string& name, float x, float z = 0.0f) {
    fx_wobject o;
    o.name = name;
    o.texslots = {0x99u};
    o.pairs.resize(1);
    fx_wgrid(&o.pairs[0], x, 0.0f, x + 10.0f, 10.0f, 1, 1, [z](float, float) { return z; });
    return o;
}

// Directory listing order is not sorted, so the test looks regions up by name and collects the
// names in a set; it does not expect STREAMA1 first. What it does fix is that mesh ranges follow
// one another in the order of the regions.
TEST(WorldLoad, AllLoadsEveryStreamBundleInListingOrder) {
    Folder f;
    Folder::quiet_source(WORLD_COLLISION_LEGACY);
    const char* names[3] = {"STREAMA1", "STREAMB2", "STREAMC3"};
    for (int i = 0; i < 3; i++) {
        std::vector<fx_wobject> objs;
        // Bundle i gets i + 1 objects, spaced so that none coincide and deduplication has nothing
        // to drop: i = 2, k = 1 covers x from 220 to 230. The total is 1 + 2 + 3 = 6 meshes.
        for (int k = 0; k <= i; k++) objs.push_back(flat_object("TRN_RDP_" + std::to_string(i) + std::to_string(k), 20.0f * k + 100.0f * i));
        fx_bytes b = fx_world_bundle(objs);
        fx_lights(&b, {light(1000), light(2000.0f + (float)i)});  // one light every region authors
        f.put(std::string(names[i]) + ".BUN", b);
    }
    // The lower-case extension keeps this bundle out of "ALL": the region count below stays at 3.
    f.put("STREAMLOWER.bun", fx_world_bundle({flat_object("TRN_RDP_X", 0)}));
    f.load("ALL");
    ASSERT_EQ(f.nb()->region_count, 3);
    std::set<std::string> listed;
    int32_t next = 0;
    for (int r = 0; r < 3; r++) {
        const world_region& g = f.nb()->rgn[r];
        listed.insert(g.name);
        // Ranges are half open and without gaps: a region starts at the mesh where the one before
        // it ended.
        EXPECT_EQ(g.mesh0, next) << g.name;
        EXPECT_GT(g.mesh1, g.mesh0) << g.name;
        next = g.mesh1;
        int want = std::string(g.name) == "STREAMA1" ? 1 : (std::string(g.name) == "STREAMB2" ? 2 : 3);
        EXPECT_EQ(g.mesh1 - g.mesh0, want) << g.name;
    }
    EXPECT_EQ(listed, (std::set<std::string>{"STREAMA1", "STREAMB2", "STREAMC3"}));
    EXPECT_EQ(f.meshes, 6);
    // The lists hold six lights: x = 1000 three times, then 2000, 2001 and 2002. Copies are merged
    // across regions as well as within one, which leaves four.
    EXPECT_EQ(f.nb()->light_count, 4);  // the shared light once
    EXPECT_TRUE(f.said("authored local light sources: 4\n"));
    // An empty folder: the name itself is the one region.
    Folder empty;
    Folder::quiet_source(WORLD_COLLISION_LEGACY);
    empty.load("ALL");
    // The region is counted although its bundle could not be read; the failure shows in the error
    // line and in the mesh count of 0.
    EXPECT_EQ(empty.nb()->region_count, 1);
    EXPECT_STREQ(empty.nb()->rgn[0].name, "ALL");
    EXPECT_EQ(empty.err, "cannot read " + empty.tracks + "/ALL.BUN\n");
    EXPECT_EQ(empty.meshes, 0);
}

// The folder holds a single bundle, and "ALL" is still refused where one explicit bundle is
// needed: the check goes by the name asked for, not by how many regions it would give. An empty
// message marks the one combination that loads.
TEST(WorldLoad, ModeChecksOfTheCollisionSources) {
    // The fields are the instance world switch, the point x and y, the radius around it, and the
    // event.
    world_load_request inst = {1, 0, 0, 100, 0}, plain = {0, 0, 0, 100, 0};
    struct row {
        uint32_t source;
        const world_load_request* req;
        const char* message;
    } rows[] = {
        {WORLD_COLLISION_LEGACY, &inst,
         "instance world requires one explicit STREAM bundle; --track ALL is not a production composition\n"},
        {WORLD_COLLISION_BUNDLE, &inst, "BUN collision requires one explicit STREAM bundle\n"},
        {WORLD_COLLISION_BUNDLE, &plain, "BUN collision requires one explicit STREAM bundle\n"},
        {WORLD_COLLISION_BUNDLE, nullptr, "BUN collision requires one explicit STREAM bundle\n"},
        {WORLD_COLLISION_LEGACY, nullptr, ""},
    };
    for (const row& r : rows) {
        Folder f;
        f.put("STREAMA1.BUN", fx_world_bundle({flat_object("TRN_RDP_A", 0)}));
        Folder::quiet_source(r.source);
        f.load("ALL", r.req);
        EXPECT_EQ(f.err, r.message);
        EXPECT_EQ(f.meshes, r.message[0] ? 0 : 1);
        EXPECT_EQ(f.nb()->region_count, r.message[0] ? 0 : 1);
    }
    Folder none;
    EXPECT_EQ(world_neighborhood_load(nullptr, none.tracks.c_str(), "X", nullptr), 0);
    EXPECT_EQ(world_neighborhood_load(none.w, nullptr, "X", nullptr), 0);
    EXPECT_EQ(world_neighborhood_load(none.w, none.tracks.c_str(), nullptr, nullptr), 0);
}

// The two sizes lie on either side of the lower limit: at exactly 8 MiB the master bundle stays
// out, and one byte more brings it in.
TEST(WorldLoad, MasterBundleForOneRegionBetween8And60MiB) {
    fx_tex t;
    t.name = "MASTER_ONLY";
    t.width = t.height = 4;
    t.format = 0x22;
    fx_bytes rgba = fx_test_rgba(4, 4, 0);
    t.pixels = fx_dxt_encode(1, rgba.data(), 4, 4);
    fx_bytes master;
    fx_tpk_indexed(&master, "MASTER", {t});
    tpk_index mi;
    kz_tpk_open(&mi, master.data(), (int32_t)master.size());
    uint32_t mk[16];
    // The expected key count is asked of the reader instead of being assumed, so the line check
    // further down follows whatever the pack builder writes.
    int master_keys = kz_tpk_keys(master.data(), mi.entries, mi.count, mk, 16);
    // kz_tpk_open allocates the entry table and the caller has to free it.
    std::free(mi.entries);
    ASSERT_GE(master_keys, 1);
    for (int64_t size : {(int64_t)8 * 1048576, (int64_t)8 * 1048576 + 1}) {
        Folder f;
        Folder::quiet_source(WORLD_COLLISION_LEGACY);
        f.put("STREAML4RD.BUN", master);
        fx_bytes b = fx_world_bundle({flat_object("TRN_RDP_A", 0)});
        // A filler leaf brings the bundle to its size.
        fx_bytes pad((size_t)(size - (int64_t)b.size() - 8), 0);
        fx_chunk(&b, 0x00000001u, pad);
        ASSERT_EQ((int64_t)b.size(), size);
        f.put("STREAMBIG.BUN", b);
        f.load("STREAMBIG");
        bool mapped = size > 8 * 1048576;
        EXPECT_EQ(f.nb()->master_mapped, mapped ? 1 : 0) << size;
        EXPECT_EQ(f.nb()->master != nullptr, mapped) << size;
        EXPECT_EQ(f.nb()->master_tpk.count, mapped ? 1 : 0) << size;
        // The region's own bundle contributes no texture keys, so the figure in this line is
        // either 0 or the master's count.
        EXPECT_TRUE(f.said("meshes, " + std::to_string(mapped ? master_keys : 0) + " tex keys\n")) << f.out;
        // Both sizes print as 8 MB because the size is cut to whole mebibytes: 8388608 and 8388609
        // both give 8 when shifted right by 20.
        EXPECT_TRUE(f.said("region STREAMBIG   :   8 MB,     1 meshes")) << f.out;
    }
}

// A bundle whose first pack holds the grass texture at a given offset.
fx_bytes grass_bundle(uint32_t offset_delta, int w = 8, int h = 8) {
    fx_tex g;
    g.name = WORLD_GROUND_TEXTURE;
    g.width = (uint16_t)w;
    g.height = (uint16_t)h;
    g.format = 0x22;
    fx_bytes rgba = fx_test_rgba(w, h, 0);
    g.pixels = fx_dxt_encode(1, rgba.data(), w, h);
    fx_bytes b = fx_world_bundle({flat_object("TRN_RDP_A", 0)});
    fx_tpk_ground(&b, "GROUND", g);
    if (offset_delta) {
        // The record's pixel offset, 36 bytes after the name.
        const char* name = WORLD_GROUND_TEXTURE;
        // The search includes the terminating zero, so a longer name that merely begins with this
        // one does not match.
        auto at = std::search(b.begin(), b.end(), name, name + std::strlen(name) + 1);
        fx_patch_u32(&b, (size_t)(at - b.begin()) + 36, offset_delta);
    }
    return b;
}

// The first bundle has no grass, so the load must go on to the second. The texture is 12 by 8 and
// not square, so that swapped width and height would show.
TEST(WorldLoad, GroundTextureFromTheFirstRegionThatHasIt) {
    Folder f;
    Folder::quiet_source(WORLD_COLLISION_LEGACY);
    f.put("STREAMA1.BUN", fx_world_bundle({flat_object("TRN_RDP_A", 0)}));
    f.put("STREAMB2.BUN", grass_bundle(0, 12, 8));
    f.load("ALL");
    ASSERT_EQ(f.nb()->ground_texture_present, 1);
    const decoded_texture& t = f.nb()->ground_texture;
    EXPECT_EQ(t.width, 12u);
    EXPECT_EQ(t.height, 8u);
    EXPECT_EQ(t.alpha, nullptr);
    EXPECT_EQ(t.blob, nullptr);
    // The RGB plane is the blocks' decode.
    fx_bytes rgba = fx_test_rgba(12, 8, 0);
    // DXT1 loses detail, so the expected pixels come from decoding the same blocks and not from
    // the source image. 12 by 8 pixels are 3 by 2 blocks, 48 bytes, which decode to 288 bytes of
    // RGB.
    fx_bytes blocks = fx_dxt_encode(1, rgba.data(), 12, 8);
    std::vector<uint8_t> want(12 * 8 * 3);
    kz_dxt1(blocks.data(), 12, 8, want.data(), nullptr);
    EXPECT_EQ(std::memcmp(t.rgb, want.data(), want.size()), 0);

    // Blocks that would run past the data container leave the texture out.
    struct row {
        const char* what;
        uint32_t offset;
        int present;
    } rows[] = {{"inside", 0, 1}, {"one block past", 8, 0}, {"far past", 0x7FFFFFF0u, 0}};
    // The texture here is 8 by 8, four blocks of 8 bytes, 32 in all. An offset of 8 ends one block
    // past the data. The largest offset plus 32 no longer fits a signed 32-bit integer, so a
    // bounds check that wrapped round would let it through.
    for (const row& r : rows) {
        Folder g;
        Folder::quiet_source(WORLD_COLLISION_LEGACY);
        g.put("STREAMA1.BUN", grass_bundle(r.offset));
        g.load("STREAMA1");
        EXPECT_EQ(g.nb()->ground_texture_present, r.present) << r.what;
        EXPECT_EQ(g.nb()->ground_texture.rgb != nullptr, r.present == 1) << r.what;
    }
    // Near misses of both ids ahead of the pack, in a chunk of their own:
    // the first whole id counts, and the data id only after the info id.
    {
        Folder g;
        Folder::quiet_source(WORLD_COLLISION_LEGACY);
        fx_bytes b;
        fx_chunk(&b, 0x00034110u, {0x01, 0x00, 0x31, 0xB3, 0x00, 0x00, 0x32, 0xB3, 0x00, 0x31, 0xB3, 0xB3});
        fx_bytes grass = grass_bundle(0, 12, 8);
        // The decoy chunk has to come first, so that a search from the start of the file meets its
        // bytes before the real pack.
        b.insert(b.end(), grass.begin(), grass.end());
        g.put("STREAMA1.BUN", b);
        g.load("STREAMA1");
        EXPECT_EQ(g.nb()->ground_texture_present, 1);
        EXPECT_EQ(g.nb()->ground_texture.width, 12u);
    }
    // Width and height 1 to 2048.
    struct size_row {
        int w, h, present;
    } sizes[] = {{2048, 4, 1}, {2049, 4, 0}, {4, 2048, 1}, {4, 2049, 0}};
    // Each limit is tried with the other side at 4, so a failure points to one dimension. A
    // refused texture leaves the width at 0, not at the value read from the file.
    for (const size_row& r : sizes) {
        Folder g;
        Folder::quiet_source(WORLD_COLLISION_LEGACY);
        g.put("STREAMA1.BUN", grass_bundle(0, r.w, r.h));
        g.load("STREAMA1");
        EXPECT_EQ(g.nb()->ground_texture_present, r.present) << r.w << " x " << r.h;
        EXPECT_EQ(g.nb()->ground_texture.width, r.present ? (uint32_t)r.w : 0u) << r.w << " x " << r.h;
    }
}

// ---- the sample city ---------------------------------------------------------------------

struct SampleCity : ::testing::Test {
    // Written once for the whole suite and only read by the tests, as building the sample city for
    // each test would be wasted work.
    static std::string dir;
    static void SetUpTestSuite() {
        dir = fx_temp_dir("nbcity");
        ASSERT_TRUE(fx_sample_data_write(dir));
    }
    static void TearDownTestSuite() { fx_remove_tree(dir); }
    // GoogleTest builds a new fixture for each test, so no loaded world carries over from one test
    // to the next.
    Folder f;
    void SetUp() override {
        // Only tracks is redirected. f.dir stays the Folder's own temporary directory, so its
        // destructor leaves the shared city in place for the next test.
        f.tracks = dir + "/TRACKS";
        Folder::quiet_source(WORLD_COLLISION_BUNDLE);
    }
    const scene* sc() { return &f.nb()->scene; }
    int count_named(const char* name) {
        int n = 0;
        // Names are fields of at most 32 bytes and are compared with that bound, so a name that
        // fills the field needs no terminator.
        for (int32_t i = 0; i < sc()->count; i++) n += std::strncmp(sc()->items[i].object_name, name, 32) == 0;
        return n;
    }
};
std::string SampleCity::dir;

// Returns the first match up to and including its newline, or an empty string when there is none.
// Comparing with the result therefore also checks that nothing follows on the line.
std::string line_of(const std::string& text, const std::string& start) {
    size_t a = text.find(start);
    if (a == std::string::npos) return "";
    return text.substr(a, text.find('\n', a) - a + 1);
}

TEST_F(SampleCity, LoadsByTheObjectWalkerWithItsLines) {
    f.load("STREAML4RA");
    ASSERT_GT(f.meshes, 0);
    EXPECT_EQ(f.err, "");
    const neighborhood* nb = f.nb();
    EXPECT_EQ(nb->region_count, 1);
    const world_region& g = nb->rgn[0];
    EXPECT_STREQ(g.name, "STREAML4RA");
    EXPECT_EQ(g.mesh0, 0);
    // The region's pack keys, then the dynamic pack's.
    uint32_t keys[64];
    int known = kz_tpk_keys(g.data, g.tpk.entries, g.tpk.count, keys, 64) + 1;
    char line[160];
    std::snprintf(line, sizeof line, "region %-12s: %3ld MB, %5d meshes, %d tex keys\n", "STREAML4RA", (long)(g.size >> 20),
                  g.mesh1 + 1, known);  // the bench written twice, before deduplication
    EXPECT_EQ(line_of(f.out, "region "), line);
    // These counts are not tied to a world; they describe the latest walk, so they are read before
    // anything else is loaded.
    kz_walk_counts c = world_walk_counts();
    std::snprintf(line, sizeof line,
                  "objects: %ld seen = %ld emitted + %ld routed to vista + %ld emitted nothing (%ld of them had no "
                  "0x134B01/B03 leaf pair)  (closed)\n",
                  (long)c.seen, (long)c.emitted, (long)c.vista, (long)c.nothing, (long)c.no_pair);
    EXPECT_EQ(line_of(f.out, "objects: "), line);
    EXPECT_EQ(line_of(f.out, "authored local light sources"), "authored local light sources: 151\n");
    std::snprintf(line, sizeof line, "dedup: %d -> %d meshes (dropped 1 duplicates, ", g.mesh1 + 1, g.mesh1);
    // Only the beginning of the line is compared; the text after the comma is left open.
    EXPECT_EQ(line_of(f.out, "dedup: ").substr(0, std::strlen(line)), line);
    EXPECT_NE(line_of(f.out, "BUN collision: 3 groups, "), "");
    // cell_start has one entry more than there are cells. Entry i is where the references of cell
    // i begin, so the last entry is the total number of references.
    std::snprintf(line, sizeof line, "ground grid: %dx%d cells, %d mesh refs\n", nb->grid.cells_x, nb->grid.cells_y,
                  nb->grid.cell_start[nb->grid.cells_x * nb->grid.cells_y]);
    EXPECT_EQ(line_of(f.out, "ground grid: "), line);
    EXPECT_EQ(line_of(f.out, "vista: ").substr(0, 25), "vista: 2 meshes (18 tris)");
    // Every line in its order.
    std::vector<std::string> order = {"region ", "objects: ", "authored", "dedup: ", "BUN collision: ", "ground grid: ",
                                      "vista: "};
    size_t at = 0;
    // Each position is searched from the start of the output and may not lie before the previous
    // one, which fixes the order of the load steps as well as their presence.
    for (const std::string& s : order) {
        size_t p = f.out.find(s);
        ASSERT_NE(p, std::string::npos) << s;
        EXPECT_GE(p, at) << s;
        at = p;
    }
    // What the load keeps.
    EXPECT_NE(nb->loc4dyntex, nullptr);
    EXPECT_NE(nb->common, nullptr);
    EXPECT_EQ(nb->common_tpk.count, 1);
    EXPECT_EQ(nb->ground_texture_present, 1);
    EXPECT_EQ(nb->master, nullptr);
    EXPECT_NE(nb->mesh_bounds, nullptr);
    EXPECT_GT(nb->track.local_count, 1000u);
    EXPECT_EQ(nb->light_count, 151);
    EXPECT_EQ(nb->request_radius, 0.0f);
    const instance_selection zero = {};
    EXPECT_EQ(std::memcmp(&nb->selection, &zero, sizeof zero), 0);  // no instance world
    EXPECT_GT(count_named(KZ9_TC_WALL_NAME), 400);
}

TEST_F(SampleCity, TerrainSitsFiveCentimetresBelowItsFilePosition) {
    f.load("STREAML4RA");
    int checked = 0;
    for (int32_t i = 0; i < sc()->count; i++) {
        const scene_mesh* m = &sc()->items[i];
        if (std::strncmp(m->object_name, "TRN_SH_GRASS_B00", 32) != 0) continue;
        for (int32_t v = 0; v < m->vertex_count; v++, checked++) {
            // A vertex is five floats, with x, y and z first.
            const float* p = m->vertices + 5 * v;
            EXPECT_NEAR(p[2], fx_city_ground_z(p[0], p[1]) + FX_CITY_KERB_HEIGHT - 0.05f, 1e-4f);
        }
    }
    // Without this the test would pass on a scene where no mesh has the name and the loop checks
    // nothing.
    EXPECT_GT(checked, 100);
    // Roads stay where they are.
    for (int32_t i = 0; i < sc()->count; i++) {
        const scene_mesh* m = &sc()->items[i];
        if (std::strncmp(m->object_name, "TRN_RDP_CROSS_1_0", 32) != 0) continue;
        EXPECT_NEAR(m->vertices[2], fx_city_ground_z(m->vertices[0], m->vertices[1]), 1e-4f);
    }
}

TEST_F(SampleCity, ItsWallsAndGroundAnswerThePhysics) {
    world_load_request free_roam = {0, 0, 0, 0, 0};
    f.load("STREAML4RA", &free_roam);
    neighborhood* nb = f.nb();
    // Ground queries go through this global pointer, which now points into f's neighbourhood. It
    // has to be reset before f is destroyed, so no ASSERT may stand between here and the reset at
    // the end: it would leave the test early with the pointer still set.
    g_active_grid.store(&nb->grid);
    // Ground: the avenue, a lawn, the parking lot.
    EXPECT_EQ(world_ground_at(sc(), 100.0f, 1.0f, 3.0f, nullptr), WSURF_ROAD);
    float z = 0;
    EXPECT_EQ(world_ground_at(sc(), 100.0f, 100.0f, 5.0f, &z), WSURF_TERRAIN);
    EXPECT_NEAR(z, fx_city_ground_z(100, 100) + FX_CITY_KERB_HEIGHT - 0.05f, 2e-3f);
    EXPECT_EQ(world_ground_at(sc(), 500.0f, 100.0f, 13.0f, nullptr), WSURF_ROAD);
    // Walls: the track's own, from the bundle's polygons.
    std::vector<float> boxes(4 * 8192), bands(2 * 8192);
    std::vector<int32_t> idx(8192);
    int32_t n = phys_collect_walls(sc(), boxes.data(), idx.data(), bands.data(), 8192);
    int track_walls = 0;
    for (int32_t i = 0; i < n; i++) track_walls += std::strcmp(sc()->items[idx[i]].object_name, KZ9_TC_WALL_NAME) == 0;
    EXPECT_GT(track_walls, 400);
    // A car against the west city wall (x = -8) is pushed back onto the road.
    float ground = fx_city_ground_z(-7.2f, 100.0f);
    // The car starts 0.4 from the wall and moves towards it. collide_walls corrects position and
    // velocity in place, so afterwards x must have grown and the velocity may no longer point at
    // the wall.
    float p[2] = {-7.6f, 100.0f}, v[2] = {-0.5f, 0.0f};
    int32_t contacts = collide_walls(p, v, boxes.data(), bands.data(), n, 1.0f, ground + 0.2f, ground + 1.5f,
                                     &nb->scene, idx.data(), nullptr, 0);
    EXPECT_GT(contacts, 0);
    EXPECT_GT(p[0], -7.4f);
    EXPECT_GE(v[0], 0.0f);
    // The barriers of every event stand in free roam: the street at x = 200 is closed at y = 100.
    float q[2] = {200.0f, 100.4f}, qv[2] = {0.0f, -0.3f};
    float gz = fx_city_ground_z(200, 100);
    EXPECT_GT(collide_walls(q, qv, boxes.data(), bands.data(), n, 1.0f, gz + 0.2f, gz + 1.5f, &nb->scene, idx.data(),
                            nullptr, 0),
              0);
    EXPECT_GT(q[1], 101.0f);
    g_active_grid.store(&g_empty_grid);
}

// Meshes of a scene by (object name, rounded box), for comparing two loads.
std::multiset<std::tuple<std::string, long, long, long, long>> census(const scene* sc, bool skip_walls) {
    // A multiset keeps repeated entries, so a mesh present twice in one load and once in the other
    // makes a difference. The box is rounded to quarter metres (100.1 becomes 400), which absorbs
    // small float differences, and only its x and y extents count.
    std::multiset<std::tuple<std::string, long, long, long, long>> out;
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        std::string name(m->object_name, strnlen(m->object_name, 32));
        if (skip_walls && (name == KZ9_TC_WALL_NAME || name == "LOCAL_COLLISION_WALL")) continue;
        float b[6];
        kz_mesh_bbox(m->vertices, m->vertex_count, b);
        out.insert({name, std::lround(b[0] * 4), std::lround(b[1] * 4), std::lround(b[2] * 4), std::lround(b[3] * 4)});
    }
    return out;
}

TEST_F(SampleCity, InstanceWorldOfTheWholeCityIsTheWalkersCity) {
    f.load("STREAML4RA");
    // The census copies what it needs, because the next load frees this scene.
    auto walked = census(sc(), true);
    auto walked_vista = census(&f.nb()->vista, false);
    // A radius of 5000 takes in the whole city, so the selection has nothing to leave out and both
    // ways of loading must agree.
    world_load_request all = {1, 500.0f, 200.0f, 5000.0f, 0};
    f.load("STREAML4RA", &all);
    ASSERT_GT(f.meshes, 0) << f.err;
    EXPECT_EQ(f.err, "");
    EXPECT_EQ(census(sc(), true), walked);
    EXPECT_EQ(census(&f.nb()->vista, false), walked_vista);
    const instance_selection& s = f.nb()->selection;
    EXPECT_EQ(s.rejected, 0);
    EXPECT_EQ(s.hidden, 0);
    EXPECT_EQ(s.placements_without_model, 0);
    EXPECT_EQ(s.placements_seen, s.placements_in_range);
    EXPECT_EQ(s.ground_placed, 1);  // the parking lot, moved by its placement
    EXPECT_EQ(s.region_count, 3);
    EXPECT_EQ(s.regions_in_range, 3);
    EXPECT_EQ(s.home_region, 2);
    EXPECT_STREQ(s.home_bundle, "STREAML4RA");
    EXPECT_EQ(line_of(f.out, "SCENERY"), "");  // no event, no selection line
    char line[96];
    std::snprintf(line, sizeof line, "region %-12s: %3ld MB, %5d instance meshes\n", "STREAML4RA",
                  (long)(f.nb()->rgn[0].size >> 20), s.meshes_placed - f.nb()->vista.count);
    EXPECT_EQ(line_of(f.out, "region "), line);
    EXPECT_EQ(s.meshes_placed - f.nb()->vista.count, (int)walked.size() + 1);  // the bench placed twice
    for (int32_t i = 0; i < sc()->count; i++) {
        const scene_mesh* m = &sc()->items[i];
        // Walls come from the track collision and not from placements, so they carry no placement
        // data to check.
        if (m->category == MESH_WALL) continue;
        EXPECT_EQ(m->placed, 1);
        // Roads and terrain count as ground and need no placement; the parking lot is the
        // exception, being ground that a placement moves.
        bool by_placement = !(m->category == MESH_ROAD || m->category == MESH_TERRAIN) ||
                            std::strncmp(m->object_name, "TRN_PARKINGLOT", 14) == 0;
        if (by_placement) {
            // The upper 32 bits of the instance key hold the code of the region that placed the
            // object.
            EXPECT_EQ(m->instance_key >> 32, FX_CITY_REGION_CODE) << m->object_name;
        }
    }
}

// The city has eight barriers, and the hidden count is eight minus those that stand: event A shows
// four and hides four, event B shows three and hides five. The one at (200, 300) stands in all
// four rows. An event without a group of its own hides nothing.
TEST_F(SampleCity, InstanceWorldForAnEvent) {
    struct row {
        int32_t event;
        const char* mode;
        std::set<std::pair<int, int>> barriers;  // where the barriers stand (x, y)
        std::set<std::pair<int, int>> walls;     // where barrier walls stand
    } rows[] = {
        {FX_CITY_EVENT_A, "event", {{200, 100}, {400, 300}, {0, 300}, {200, 300}},
         {{200, 100}, {400, 300}, {0, 300}, {200, 300}}},
        {FX_CITY_EVENT_B, "event", {{600, 300}, {800, 300}, {200, 300}}, {{600, 300}, {800, 300}, {200, 300}}},
        {-1, "free", {{200, 300}, {500, 40}, {600, 100}}, {{200, 300}, {500, 40}, {600, 100}}},
        {9999, "unfiltered(no authored group)",
         {{200, 100}, {400, 300}, {0, 300}, {600, 300}, {800, 300}, {200, 300}, {500, 40}, {600, 100}},
         {{200, 100}, {400, 300}, {0, 300}, {600, 300}, {800, 300}, {200, 300}, {500, 40}, {600, 100}}},
    };
    for (const row& r : rows) {
        world_load_request req = {1, 500.0f, 200.0f, 5000.0f, r.event};
        f.load("STREAML4RA", &req);
        ASSERT_GT(f.meshes, 0) << r.event << f.err;
        const instance_selection& s = f.nb()->selection;
        char line[200];
        std::snprintf(line, sizeof line,
                      "SCENERY SELECTION mode=%s event=%d hidden-placements=%ld [load-time only; shared/unknown groups "
                      "and direction flags unchanged]\n",
                      r.mode, r.event, (long)(8 - r.barriers.size()));
        EXPECT_EQ(line_of(f.out, "SCENERY"), line) << r.event;
        EXPECT_EQ(s.hidden, 8 - (int)r.barriers.size()) << r.event;
        std::set<std::pair<int, int>> seen, walls;
        for (int32_t i = 0; i < sc()->count; i++) {
            const scene_mesh* m = &sc()->items[i];
            float b[6];
            kz_mesh_bbox(m->vertices, m->vertex_count, b);
            // The box centre rounded to whole metres identifies a barrier, so an object and its
            // collision wall can be compared by place although their shapes differ.
            std::pair<int, int> at = {(int)std::lround((b[0] + b[1]) / 2), (int)std::lround((b[2] + b[3]) / 2)};
            if (std::strncmp(m->object_name, "XO_BARRIER_CONCRETE", 32) == 0) seen.insert(at);
            // Barrier walls are 16 m across, 1 m tall.
            if (std::strncmp(m->object_name, KZ9_TC_WALL_NAME, 32) == 0 && b[1] - b[0] > 15.0f && b[1] - b[0] < 17.0f &&
                b[5] - b[4] < 1.1f && b[3] - b[2] < 1.0f)
                walls.insert(at);
        }
        EXPECT_EQ(seen, r.barriers) << r.event;
        EXPECT_EQ(walls, r.walls) << r.event;
        // An event without a group falls back to 0 for the collision, and the collision line
        // reports that value, not 9999.
        int32_t eff = r.event == 9999 ? 0 : r.event;
        EXPECT_NE(line_of(f.out, "BUN collision:").find("event=" + std::to_string(eff) + " effective=" + std::to_string(eff)),
                  std::string::npos)
            << r.event << line_of(f.out, "BUN collision:");
    }
}

TEST_F(SampleCity, InstanceWorldAroundAPointKeepsTheCircle) {
    world_load_request req = {1, 900.0f, 100.0f, 150.0f, 0};
    f.load("STREAML4RA", &req);
    ASSERT_GT(f.meshes, 0) << f.err;
    const instance_selection& s = f.nb()->selection;
    EXPECT_EQ(s.home_region, 3);
    EXPECT_LT(s.placements_in_range, s.placements_seen);
    // Buildings beyond the circle's reach are not placed; the ground all is.
    for (int32_t i = 0; i < sc()->count; i++) {
        const scene_mesh* m = &sc()->items[i];
        if (std::strncmp(m->object_name, "XB_", 3) != 0) continue;
        float b[6];
        kz_mesh_bbox(m->vertices, m->vertex_count, b);
        // The limit is 720: the circle's west edge at 750 less 30 for the size of a building,
        // whose placement can be in range while part of it sticks out.
        EXPECT_GT(b[1], 900.0f - 150.0f - 30.0f) << m->object_name;
    }
    EXPECT_GT(count_named("TRN_SH_GRASS_B00"), 0);
    // The track collision is clipped to the request's square.
    for (uint64_t i = 0; i < f.nb()->track.local_count; i++) {
        const tc_polygon& p = f.nb()->track.polygons[i];
        float x1 = -1e30f;
        for (const float* c : p.corners) x1 = std::max(x1, c[0]);
        // Compares the easternmost corner with 900 - 150 = 750, so a polygon that crosses the edge
        // may stay and only those wholly west of it must be gone.
        EXPECT_GE(x1, 750.0f);
    }
    EXPECT_EQ(f.nb()->request_x, 900.0f);
    EXPECT_EQ(f.nb()->request_radius, 150.0f);
    // Outside every outline there is no home district.
    world_load_request away = {1, 5000.0f, 5000.0f, 100.0f, 0};
    EXPECT_EQ(f.load("STREAML4RA", &away), 0);
    EXPECT_EQ(f.err, "instance world: no complete home district at (5000.0, 5000.0)\n");
    // A failed load still records that no home was found, as -1 and not as the 0 of an untouched
    // selection.
    EXPECT_EQ(f.nb()->selection.home_region, -1);
}

TEST_F(SampleCity, ScriptedObjectsBesideTheGroups) {
    f.load("STREAML4RA");
    scripted_def d[4];
    ASSERT_EQ(world_scripted_defs(f.w, f.tracks.c_str(), d, 4), 2);
    EXPECT_STREQ(d[0].name, "ZCS_TRAFFIC_LIGHT");
    EXPECT_EQ(d[0].key, 0x5C0A1E01u);
    EXPECT_FLOAT_EQ(d[0].size_x, 0.8f);
    EXPECT_FLOAT_EQ(d[0].size_y, 0.8f);
    EXPECT_FLOAT_EQ(d[0].height, 4.5f);
    EXPECT_STREQ(d[1].name, "ZCV_PARKED_VAN");
    EXPECT_FLOAT_EQ(d[1].size_x, 5.0f);
    // The return value is the number of definitions written, limited by the room given, and not
    // the number that exist.
    EXPECT_EQ(world_scripted_defs(f.w, f.tracks.c_str(), d, 1), 1);
    EXPECT_EQ(world_scripted_defs(f.w, f.tracks.c_str(), d, 0), 0);
}

TEST_F(SampleCity, VistaDiagnosticsAreReadAtEveryLoad) {
    setenv("TARVEX_VISTA_CENSUS", "1", 1);
    setenv("TARVEX_VISTA_ALPHA", "1", 1);
    f.load("STREAML4RA");
    // The variables belong to the process, so they are cleared right after the load, before any
    // check. The last load in this test then shows that the setting is not remembered from the
    // first one.
    unsetenv("TARVEX_VISTA_CENSUS");
    unsetenv("TARVEX_VISTA_ALPHA");
    EXPECT_NE(f.out.find("VISTA per-mesh census (name, tris, world AABB, planarity proxy):\n"), std::string::npos);
    char census_line[64];
    std::snprintf(census_line, sizeof census_line, "VISTA %-28s tris ", "PAN_HILLS_NORTH");
    EXPECT_NE(f.out.find(census_line), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("VALPHA name                         key        fmt   w x h"), std::string::npos);
    char line[160];
    // The name is that of the mesh, while the key is made from the name of the texture it uses.
    std::snprintf(line, sizeof line, "VALPHA %-28s %08x  %-5s %4dx%-4d %4d %4d  %6.2f  %8.2f  %7.2f   %4d %4d\n",
                  "PAN_HILLS_NORTH", fx_tex_key("SAMPLE_TERRAIN_GRASS"), "DXT1", 64, 64, 255, 255, 0.0, 0.0, 100.0, 255,
                  255);
    EXPECT_NE(f.out.find(line), std::string::npos) << f.out;
    f.load("STREAML4RA");
    EXPECT_EQ(f.out.find("VALPHA"), std::string::npos);
}

}  // namespace

// World texture binding and the process-wide cache on the recording backend:
// the source order of the packs, one decode per key, the noise filter, the
// TEXFAIL and TEXSOURCE lines, budgeted steps, cached keys across
// neighbourhoods, fatal failures, and the sample city's textures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "data/kz_texture.h"
#include "fx_registry.h"
#include "fx_texture.h"
#include "fx_world.h"
#include "render/render.h"
#include "rhi/rhi_record.h"
#include "rhi_test_env.h"
#include "world/world.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// Callers may leave the key at 0: the tests below then look the texture up under fx_tex_key of its
// name, as they do for TEX_FINE. The pattern picks the picture, so two textures of one name and
// different patterns can be told apart by their pixels after a decode.
fx_tex dxt1(const std::string& name, int w = 8, int h = 8, int pattern = 0, uint32_t key = 0) {
    fx_tex t;
    t.name = name;
    t.key = key;
    t.width = (uint16_t)w;
    t.height = (uint16_t)h;
    t.format = KZ_TEX_FMT_DXT1;
    fx_bytes rgba = fx_test_rgba(w, h, pattern);
    t.pixels = fx_dxt_encode(1, rgba.data(), w, h);
    return t;
}

// A picture of random bytes: what a wrong offset decodes to.
fx_tex noise_tex(const std::string& name) {
    // Each 8-byte string is a legal DXT1 block, so the decode itself succeeds and it is left to
    // the noise filter to reject the picture. At 32 x 32 the payload is 64 blocks, 512 bytes, and
    // the fixed seed 7 gives the same bytes on each run.
    fx_tex t;
    t.name = name;
    t.width = t.height = 32;
    t.format = KZ_TEX_FMT_DXT1;
    t.pixels = fx_random_bytes(fx_dxt_size(1, 32, 32), 7);
    return t;
}

// The bundles are handed to the neighbourhood, which releases them while binding or when it is
// freed, so they have to be single heap blocks and not memory that a vector still owns. Neither
// Hood nor the tests free the copy.
uint8_t* heap_copy(const fx_bytes& b) {
    uint8_t* p = (uint8_t*)std::malloc(b.size());
    std::memcpy(p, b.data(), b.size());
    return p;
}

// A neighbourhood put together by hand: regions with packs and meshes.
struct Hood {
    // Zeroed memory is the starting state the helpers count on: region() numbers its slot from
    // region_count and its mesh range from scene.count, and a pack that a test does not set stays
    // null with size 0.
    world* w = (world*)std::calloc(1, sizeof(world));
    // The length of 8192 matches the default capacity of bind() and the fixed one in step(). A
    // larger capacity would let the binding write past these vectors.
    std::vector<uint32_t> keys = std::vector<uint32_t>(8192), handles = std::vector<uint32_t>(8192);
    std::vector<uint8_t> classes = std::vector<uint8_t>(8192);
    std::string out;
    // The contents go first, since they are reached through the block that the second call frees.
    ~Hood() {
        world_neighborhood_free(w);
        std::free(w);
    }
    neighborhood* nb() { return &w->neighborhood; }
    // The category and the object name reach the TEXFAIL lines, which print both, so a test that
    // compares output depends on the default MESH_SCENERY.
    void mesh(scene* sc, uint32_t key, const char* name, int category = MESH_SCENERY) {
        scene_mesh m = {};
        m.texture_key = key;
        m.category = category;
        std::snprintf(m.object_name, sizeof m.object_name, "%s", name);
        kz_scene_push(sc, &m);
    }
    // A region whose pack holds texs and whose meshes name mesh_keys.
    void region(const char* name, const std::vector<fx_tex>& texs, const std::vector<uint32_t>& mesh_keys) {
        neighborhood* n = nb();
        world_region* g = &n->rgn[n->region_count++];
        std::snprintf(g->name, sizeof g->name, "%s", name);
        // A region without textures still gets a buffer: 16 zero bytes, which read as two empty
        // chunks of id 0 and size 0. Its pack index then has nothing to find, but the data pointer
        // is not null.
        fx_bytes b(16, 0);
        if (!texs.empty()) fx_tpk_indexed(&b, (std::string(name) + "_TEXTURES").c_str(), texs);
        g->data = heap_copy(b);
        g->size = (int32_t)b.size();
        // The index is opened on the heap copy, not on the local vector, because b is gone when
        // this function returns while the index is used later by the binding.
        kz_tpk_open(&g->tpk, g->data, g->size);
        // mesh0 and mesh1 bracket the region's meshes as a half-open range of the shared scene, so
        // no other mesh may be pushed between the two lines. With four keys in the first region
        // and three in the second, the ranges are [0, 4) and [4, 7).
        g->mesh0 = n->scene.count;
        for (uint32_t k : mesh_keys) mesh(&n->scene, k, (std::string(name) + "_MESH").c_str());
        g->mesh1 = n->scene.count;
    }
    // Fills the bundle that the TEXSOURCE lines call GLOBAL/InGameCommon.bun. As with a region,
    // the index is opened on the copy that the neighbourhood keeps.
    void common(const std::vector<fx_tex>& texs) {
        fx_bytes b;
        fx_tpk_indexed(&b, "INGAMECOMMON", texs);
        nb()->common = heap_copy(b);
        nb()->common_size = (int32_t)b.size();
        kz_tpk_open(&nb()->common_tpk, nb()->common, nb()->common_size);
    }
    // Replaces out with what this one bind printed, so the tests can compare the whole text and an
    // empty string means that no line was written. The result is the number of bound textures, or
    // -1 after a fatal failure.
    int32_t bind(int32_t capacity = 8192) {
        testing::internal::CaptureStdout();
        int32_t r = world_bind_textures(nb(), keys.data(), handles.data(), classes.data(), capacity);
        out = testing::internal::GetCapturedStdout();
        return r;
    }
    // Appends to out, unlike bind(), so that a test can check the output of a whole run of steps
    // at the end. The caller passes the same cursor each time, because the progress between calls
    // is kept there.
    int step(texture_bind_cursor* c, int32_t budget) {
        testing::internal::CaptureStdout();
        int r = world_bind_textures_step(nb(), keys.data(), handles.data(), classes.data(), 8192, c, budget);
        out += testing::internal::GetCapturedStdout();
        return r;
    }
};

// The texture cache outlives a neighbourhood, so a key bound or failed in one test would be
// answered from the cache in the next. Clearing it on both sides gives each test an empty cache,
// and the counters start at 0 because the tests compare totals.
struct Binding : ::testing::Test {
    void SetUp() override {
        world_texture_cache_clear();
        g_world_texaudit = 1;
        g_world_texmiss = g_world_texnoise = 0;
    }
    void TearDown() override {
        world_texture_cache_clear();
        g_world_texaudit = 0;
        // Takes back a failure planned with rhi_record_fail, so that it cannot strike an upload in
        // a later test.
        rhi_record_fail(0, 0, 0);
    }
    // The tests compare this against a value taken before the bind, so the difference counts
    // uploads even if the backend already holds other textures.
    static uint32_t live() { return rhi_record_live().textures; }
};

// The first two rows use the same kind of random bytes and differ in width: at 4 pixels there is
// too little to measure and the answer is 0, not noise. The row without pixels also passes a null
// pointer, which has to be accepted when the height is 0.
TEST(TexNoise, RandomBytesAreNoiseAndPicturesAreNot) {
    struct row {
        const char* what;
        int w, h;
        std::vector<uint8_t> rgb;
        int noise;
    } rows[] = {
        {"random bytes", 64, 64, fx_random_bytes(64 * 64 * 3, 3), 1},
        {"too narrow to measure", 4, 64, fx_random_bytes(4 * 64 * 3, 3), 0},
        {"no rows", 64, 0, {}, 0},
    };
    for (const row& r : rows) EXPECT_EQ(kz_tex_noise(r.w, r.h, r.rgb.empty() ? nullptr : r.rgb.data()), r.noise) << r.what;
    // A smooth gradient, hard stripes and a checker are pictures.
    for (int pattern : {0, 1, 3}) {
        fx_bytes rgba = fx_test_rgba(64, 64, pattern);
        std::vector<uint8_t> rgb;
        // The filter reads three bytes a pixel while the test pictures have four, so the alpha
        // byte is dropped: 64 x 64 pixels shrink from 16384 to 12288 bytes.
        for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
        EXPECT_EQ(kz_tex_noise(64, 64, rgb.data()), 0) << pattern;
    }
    // Rough but with few colours: not noise either.
    std::vector<uint8_t> bars(64 * 64 * 3);
    // Bars four pixels wide, 250 for columns 0 to 3 of each eight and 0 for columns 4 to 7. The
    // jumps are as hard as in noise, but there are two colours in all, so roughness alone must not
    // be enough to reject a picture.
    for (int i = 0; i < 64 * 64; i++) {
        uint8_t v = (i % 64) % 8 < 4 ? 250 : 0;
        bars[3 * i] = bars[3 * i + 1] = bars[3 * i + 2] = v;
    }
    EXPECT_EQ(kz_tex_noise(64, 64, bars.data()), 0);
}

// Seven meshes name four different keys: one key comes twice in the first region, one comes in
// both regions, and one mesh has key 0, which stands for no texture. Hence four bound textures and
// four uploads.
TEST_F(Binding, OneDecodePerKeyAndTheSourcesInOrder) {
    Hood h;
    fx_tex region_a = dxt1("TEX_REGION_A", 8, 8, 0), shared = dxt1("TEX_SHARED", 8, 4, 3);
    fx_tex master_only = dxt1("TEX_MASTER_ONLY", 4, 4, 1);
    h.region("STREAMAA1", {region_a, shared}, {fx_tex_key_of(region_a), fx_tex_key_of(region_a), 0, fx_tex_key_of(shared)});
    h.region("STREAMBB2", {shared}, {fx_tex_key_of(shared), fx_tex_key_of(master_only), fx_tex_key("DYNAMIC_ONLY")});
    fx_bytes master;
    // The master pack also holds TEX_REGION_A, with another pattern under the same key. If the
    // master were asked before the region, the pixel comparison further down would fail.
    fx_tpk_indexed(&master, "MASTERPACK", {master_only, dxt1("TEX_REGION_A", 8, 8, 2)});
    h.nb()->master = heap_copy(master);
    h.nb()->master_size = (int32_t)master.size();
    kz_tpk_open(&h.nb()->master_tpk, h.nb()->master, h.nb()->master_size);
    fx_tex dyn = dxt1("DYNAMIC_ONLY", 4, 8, 1);
    dyn.usage = 1;  // cleared: a dynamic texture draws opaque
    // The dynamic pack is handed over as bytes and a size, with no index opened here, and it is
    // the one source that holds DYNAMIC_ONLY.
    fx_bytes loc4 = fx_tpk_slotted("LOC4DYNTEX", {{dyn, FX_SLOT_JDLZ, nullptr}});
    h.nb()->loc4dyntex = heap_copy(loc4);
    h.nb()->loc4dyntex_size = (int32_t)loc4.size();
    uint32_t before = live();
    ASSERT_EQ(h.bind(), 4);
    EXPECT_EQ(live(), before + 4);  // four decodes, one upload each
    EXPECT_EQ(h.out, "");
    // The expected order is that in which the meshes first name the keys, region by region, and
    // not the order of the packs. The master's texture therefore comes before the dynamic one.
    const uint32_t want[4] = {fx_tex_key_of(region_a), fx_tex_key_of(shared), fx_tex_key_of(master_only),
                              fx_tex_key("DYNAMIC_ONLY")};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(h.keys[i], want[i]) << i;
        EXPECT_NE(h.handles[i], 0u) << i;
        EXPECT_EQ(h.classes[i], KZ_DRAW_OPAQUE) << i;
    }
    // The region's own texture, not the master's copy under the same key.
    decoded_texture t;
    // The reference is decoded from a pack built anew, because the binding has already released
    // the region's own bundle.
    fx_bytes b(16, 0);
    fx_tpk_indexed(&b, "STREAMAA1_TEXTURES", {region_a});
    tpk_index idx;
    kz_tpk_open(&idx, b.data(), (int32_t)b.size());
    ASSERT_EQ(kz_tpk_decode(b.data(), (int32_t)b.size(), idx.entries, idx.count, want[0], &t), 1);
    uint64_t n = 0;
    const uint8_t* got = rhi_record_texture_data(h.handles[0], 0, 0, &n);
    // The texture has no alpha, so the upload is three bytes a pixel: 8 x 8 x 3 = 192.
    ASSERT_EQ(n, (uint64_t)8 * 8 * 3);
    EXPECT_EQ(std::memcmp(got, t.rgb, (size_t)n), 0);
    fx_tex_free(&t);
    // This index was opened by the test itself, so no neighbourhood will free its entries.
    std::free(idx.entries);
    // Binding released the bundles.
    EXPECT_EQ(h.nb()->rgn[0].data, nullptr);
    EXPECT_EQ(h.nb()->rgn[1].size, 0);
    EXPECT_NE(h.nb()->master, nullptr);  // the master bundle stays with the neighbourhood
    EXPECT_EQ(g_texcache_used, 4);
    EXPECT_EQ(g_texcache_cap, TEXCACHE_START);
}

TEST_F(Binding, CommonBundleIsTheLastSource) {
    fx_tex common_only = dxt1("TEX_COMMON_ONLY", 8, 8, 1);
    const uint32_t k = fx_tex_key_of(common_only);
    {
        Hood h;
        // Neither region's pack holds the key, yet both regions have a mesh that names it. The
        // common bundle must serve the two with one texture and one TEXSOURCE line.
        h.region("STREAMAA1", {dxt1("TEX_OTHER")}, {k});
        h.region("STREAMBB2", {}, {k});
        h.common({common_only});
        ASSERT_EQ(h.bind(), 1);
        EXPECT_EQ(h.keys[0], k);
        char line[96];
        std::snprintf(line, sizeof line, "TEXSOURCE key %08x  GLOBAL/InGameCommon.bun\n", k);
        EXPECT_EQ(h.out, line);  // found in the common pass, no TEXFAIL before it
        EXPECT_EQ(g_world_texmiss, 0);
        EXPECT_EQ(h.nb()->common, nullptr);
        EXPECT_EQ(h.nb()->common_tpk.entries, nullptr);
    }
    // Without this the key would still be bound in the cache, and the second half would get it
    // from there instead of failing.
    world_texture_cache_clear();
    {
        Hood h;
        h.region("STREAMAA1", {dxt1("TEX_OTHER")}, {k});
        // Three meshes name the missing key, one in the first region and two in the second. The
        // expected output has two lines, one for each region, so the repeat inside a region adds
        // none.
        h.region("STREAMBB2", {}, {k, k});
        ASSERT_EQ(h.bind(), 0);
        char line[128];
        std::snprintf(line, sizeof line, "TEXFAIL key %08x  not in region/LOC4/master  mesh %-30s cat %d\n", k,
                      "STREAMAA1_MESH", MESH_SCENERY);
        // Copied out because the next snprintf writes over line.
        std::string want = line;
        std::snprintf(line, sizeof line, "TEXFAIL key %08x  not in region/LOC4/master  mesh %-30s cat %d\n", k,
                      "STREAMBB2_MESH", MESH_SCENERY);
        EXPECT_EQ(h.out, want + line);  // once a visit, then failed for good
        EXPECT_EQ(g_world_texmiss, 2);
    }
    // Failed for good: a later neighbourhood does not try again.
    Hood again;
    // The region's own pack now does hold the key. The bind still returns 0 and prints nothing,
    // because the cache was not cleared and its entry for the key is marked as failed.
    again.region("STREAMAA1", {common_only}, {k});
    EXPECT_EQ(again.bind(), 0);
    EXPECT_EQ(again.out, "");
}

TEST_F(Binding, NoiseIsRejectedAndCounted) {
    Hood h;
    fx_tex n = noise_tex("TEX_NOISE");
    h.region("STREAMAA1", {n, dxt1("TEX_FINE")}, {fx_tex_key_of(n), fx_tex_key("TEX_FINE")});
    uint32_t before = live();
    // The rejected key leaves no gap in the output: the good texture, named second, lands in slot
    // 0. The noise was found and decoded, which is why its line differs from the one for a missing
    // key.
    ASSERT_EQ(h.bind(), 1);
    EXPECT_EQ(live(), before + 1);
    EXPECT_EQ(h.keys[0], fx_tex_key("TEX_FINE"));
    char line[128];
    std::snprintf(line, sizeof line, "TEXFAIL key %08x  DECODED-BUT-REJECTED-AS-NOISE  mesh %-30s cat %d\n",
                  fx_tex_key_of(n), "STREAMAA1_MESH", MESH_SCENERY);
    EXPECT_EQ(h.out, line);
    EXPECT_EQ(g_world_texnoise, 1);
}

TEST_F(Binding, BudgetedStepsDecodeOneNewKeyEach) {
    Hood h;
    std::vector<fx_tex> texs;
    std::vector<uint32_t> keys;
    for (int i = 0; i < 5; i++) {
        texs.push_back(dxt1("TEX_STEP_" + std::to_string(i), 4, 4, i % 3));
        keys.push_back(fx_tex_key_of(texs.back()));
        keys.push_back(fx_tex_key_of(texs.back()));  // a second mesh of each: no second decode
    }
    h.region("STREAMAA1", texs, keys);
    // The sprite belongs to no pack here, so it costs one decode attempt and binds nothing. It
    // makes the run six units of work for five textures.
    h.nb()->light_count = 1;  // the light sprite is an item too, found nowhere
    texture_bind_cursor c = {};
    // A budget of 0 must not even start the run: the cursor stays as it was and the result says
    // unfinished.
    EXPECT_EQ(h.step(&c, 0), 0);
    EXPECT_EQ(c.build, 0);  // nothing done
    uint32_t before = live();
    for (int i = 0; i < 5; i++) {
        // Each step spends its one unit on a new key. The second mesh with that key is answered
        // from the cache and uses no budget, so ten meshes take five steps here and not ten.
        ASSERT_EQ(h.step(&c, 1), 0) << i;
        EXPECT_EQ(live(), before + (uint32_t)i + 1) << i;
        EXPECT_EQ(c.result, i + 1);
    }
    EXPECT_EQ(h.step(&c, 1), 0);  // the light sprite's decode, which finds nothing
    // The step before this one used up its unit on the sprite, so it takes one more to find that
    // nothing is left and to report 1.
    EXPECT_EQ(h.step(&c, 1), 1);
    EXPECT_EQ(c.result, 5);
    EXPECT_EQ(c.pass, TEXBIND_DONE);
    EXPECT_EQ(h.step(&c, 1), 1);  // finished: at once
    EXPECT_EQ(h.out, "");         // the sprite is no mesh: no line
    // Each key was pushed twice in a row, so texture i stands at 2 * i in the mesh list.
    for (int i = 0; i < 5; i++) EXPECT_EQ(h.keys[i], keys[2 * i]);
}

TEST_F(Binding, CachedKeysServeTheNextNeighbourhoodWithoutDecoding) {
    std::vector<fx_tex> texs;
    std::vector<uint32_t> keys;
    for (int i = 0; i < 2000; i++) {  // past three quarters of the first table
        texs.push_back(dxt1("TEX_MANY_" + std::to_string(i), 4, 4, i % 3));
        keys.push_back(fx_tex_key_of(texs.back()));
    }
    {
        Hood h;
        h.region("STREAMAA1", texs, keys);
        ASSERT_EQ(h.bind(), 2000);
    }
    // The table has grown to 4096 slots, and 2000 entries stay below three quarters of that, which
    // is 3072.
    EXPECT_EQ(g_texcache_cap, 4096);
    EXPECT_EQ(g_texcache_used, 2000);
    uint32_t before = live();
    Hood next;
    // This region has no textures of its own, so each of the keys has to come from the cache. The
    // reversed list shows that the output follows the meshes of the new neighbourhood and not the
    // order of the first binding.
    next.region("STREAMBB2", {}, std::vector<uint32_t>(keys.rbegin(), keys.rend()));
    ASSERT_EQ(next.bind(), 2000);
    EXPECT_EQ(live(), before);  // nothing decoded
    EXPECT_EQ(next.keys[0], keys.back());
    EXPECT_EQ(next.out, "");
    // A full output skips the rest without decoding.
    Hood full;
    // The first key is cached and fills the single output slot. The two new keys could be decoded
    // from this region's pack, but there is no room left to report them.
    full.region("STREAMCC3", {dxt1("TEX_NEW_1"), dxt1("TEX_NEW_2")}, {keys[0], fx_tex_key("TEX_NEW_1"), fx_tex_key("TEX_NEW_2")});
    EXPECT_EQ(full.bind(1), 1);
    EXPECT_EQ(live(), before);
    // Clearing destroys every bound texture.
    world_texture_cache_clear();
    // The textures belong to the cache and not to the neighbourhoods: they go although next and
    // full are still alive. The count taken before already included the 2000 uploads of the first
    // bind.
    EXPECT_EQ(live(), before - 2000);
    EXPECT_EQ(g_texcache, nullptr);
    EXPECT_EQ(g_texcache_cap, 0);
    EXPECT_EQ(g_texbind_build, 0);
}

TEST_F(Binding, AFailedUploadIsFatalAndStillReleasesTheBundles) {
    Hood h;
    h.region("STREAMAA1", {dxt1("TEX_FAIL_A"), dxt1("TEX_FAIL_B")}, {fx_tex_key("TEX_FAIL_A"), fx_tex_key("TEX_FAIL_B")});
    h.common({dxt1("TEX_FAIL_C")});
    rhi_record_fail(RHI_REC_FAIL_TEXTURE_CREATE, 1, 1);
    // The failed upload may write to stderr. That is expected here, so it is caught and thrown
    // away to keep it out of the test log.
    testing::internal::CaptureStderr();
    EXPECT_EQ(h.bind(), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(h.nb()->rgn[0].data, nullptr);
    EXPECT_EQ(h.nb()->common, nullptr);
    // A cursor that has already ended in failure must go on reporting -1, without turning into a
    // success and without new work, even though there is budget left.
    texture_bind_cursor done = {TEXBIND_DONE, 0, 0, -1, 1, 0};
    EXPECT_EQ(world_bind_textures_step(h.nb(), h.keys.data(), h.handles.data(), nullptr, 8, &done, 5), -1);
}

TEST_F(Binding, SampleCityBindsEveryTextureItNames) {
    std::string dir = fx_temp_dir("texcity");
    ASSERT_TRUE(fx_sample_data_write(dir));
    world* w = (world*)std::calloc(1, sizeof(world));
    testing::internal::CaptureStdout();
    int32_t n = world_neighborhood_load(w, (dir + "/TRACKS").c_str(), "STREAML4RA", nullptr);
    testing::internal::GetCapturedStdout();
    ASSERT_GT(n, 0);
    // Counts the keys named by both scenes, so the size of the map is the number of textures to
    // expect. Key 0 is taken out again because it names no texture, and the light sprite is added
    // by hand because it comes from the lights and not from a mesh.
    std::map<uint32_t, int> used;
    for (int32_t i = 0; i < w->neighborhood.scene.count; i++) used[w->neighborhood.scene.items[i].texture_key]++;
    for (int32_t i = 0; i < w->neighborhood.vista.count; i++) used[w->neighborhood.vista.items[i].texture_key]++;
    used.erase(0);
    used[WORLD_LIGHT_SPRITE_KEY]++;  // the city has lights
    std::vector<uint32_t> keys(512), handles(512);
    std::vector<uint8_t> classes(512);
    testing::internal::CaptureStdout();
    int32_t bound = world_bind_textures(&w->neighborhood, keys.data(), handles.data(), classes.data(), 512);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(bound, (int32_t)used.size());
    std::map<uint32_t, uint8_t> cls;
    for (int32_t i = 0; i < bound; i++) {
        EXPECT_EQ(used.count(keys[i]), 1u) << std::hex << keys[i];
        EXPECT_NE(handles[i], 0u);
        // The output is in binding order, so classes and handles are looked up by key from here
        // on.
        cls[keys[i]] = classes[i];
    }
    EXPECT_EQ(cls[fx_tex_key("SAMPLE_STREETLIGHT_GLOW")], KZ_DRAW_ADD);
    EXPECT_EQ(cls[fx_tex_key("SAMPLE_ROAD_ASPHALT")], KZ_DRAW_OPAQUE);
    EXPECT_EQ(cls[fx_tex_key(FX_CITY_DYNAMIC_TEXTURE)], KZ_DRAW_OPAQUE);
    EXPECT_EQ(cls[WORLD_LIGHT_SPRITE_KEY], KZ_DRAW_ADD);
    // The two keys only the dynamic pack and the common bundle hold.
    char line[96];
    std::snprintf(line, sizeof line, "TEXSOURCE key %08x  GLOBAL/InGameCommon.bun\n", fx_tex_key(FX_CITY_COMMON_TEXTURE));
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.find("TEXFAIL"), std::string::npos) << out;
    // Distinct pictures for road, kerb, grass and walls.
    std::map<uint32_t, rhi_handle> by_key;
    for (int32_t i = 0; i < bound; i++) by_key[keys[i]] = handles[i];
    std::vector<std::vector<uint8_t>> pics;
    for (const char* name : {"SAMPLE_ROAD_ASPHALT", "SAMPLE_KERB_STONE", "SAMPLE_TERRAIN_GRASS", "SAMPLE_WALL_BRICK"}) {
        uint64_t size = 0;
        const uint8_t* px = rhi_record_texture_data(by_key[fx_tex_key(name)], 0, 0, &size);
        ASSERT_NE(px, nullptr) << name;
        pics.emplace_back(px, px + size);
    }
    // Compares each pair once, six pairs for the four names. Equal pixels would mean that two keys
    // had been given the same picture.
    for (size_t a = 0; a < pics.size(); a++)
        for (size_t b = a + 1; b < pics.size(); b++) EXPECT_NE(pics[a], pics[b]) << a << " " << b;
    world_neighborhood_free(w);
    std::free(w);
    fx_remove_tree(dir);
}

}  // namespace

// Backend-neutral rules of the rendering interface: no device needed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "rhi/rhi_common.h"

namespace {

// Runs fn with stderr captured and returns everything it printed, so a test can compare the whole
// diagnostic; an empty string means the call stayed silent. Googletest allows one stderr capture
// at a time, so fn must not start another.
template <class F>
std::string err_of(F fn) {
    ::testing::internal::CaptureStderr();
    fn();
    return ::testing::internal::GetCapturedStderr();
}

// Each row holds a layout, the result it must give and the exact line it must print. Alignment,
// block size, array element type, overlap and malformed fields are covered, and a valid layout
// must print nothing.
TEST(RhiCommon, ParameterLayoutsFollowStd140) {
    struct L {
        std::vector<rhi_param_field> fields;
        uint32_t size;
        const char* name;
        rhi_result want;
        std::string line;
    };
    // In the second row two mat4 fill bytes 0 to 127, three vec4 fill 128 to 175 and the int ends
    // at 180, so a block size need not be a multiple of 16. In the row at offset 0xFFFFFFFC the
    // field ends at 2^32, one past the block size; in 32 bits that end would wrap to 0 and look
    // valid. In the overlap rows a vec4[2] covers 0 to 31, so offset 20 is inside it, and a vec3
    // covers 0 to 11, so offset 8 is too.
    const L table[] = {
        {{{"v", RHI_PARAM_VEC3, 0, 1}, {"f", RHI_PARAM_FLOAT, 12, 1}}, 16, "B", RHI_OK, ""},
        {{{"m", RHI_PARAM_MAT4, 0, 2}, {"a", RHI_PARAM_VEC4, 128, 3}, {"i", RHI_PARAM_INT, 176, 1}}, 180, "B", RHI_OK, ""},
        {{{"v2", RHI_PARAM_VEC2, 8, 1}}, 16, nullptr, RHI_OK, ""},
        {{{"v", RHI_PARAM_VEC3, 4, 1}}, 32, "B", RHI_ERR_INVALID,
         "rhi: B: v: offset 4 breaks std140 alignment or the block size\n"},
        {{{"v2", RHI_PARAM_VEC2, 4, 1}}, 32, "B", RHI_ERR_INVALID,
         "rhi: B: v2: offset 4 breaks std140 alignment or the block size\n"},
        {{{"f", RHI_PARAM_FLOAT, 0, 2}}, 32, "B", RHI_ERR_INVALID, "rhi: B: f: std140 arrays must be vec4 or mat4\n"},
        {{{"v", RHI_PARAM_VEC3, 0, 2}}, 32, nullptr, RHI_ERR_INVALID,
         "rhi: params: v: std140 arrays must be vec4 or mat4\n"},
        {{{"m", RHI_PARAM_MAT4, 0, 1}}, 63, "B", RHI_ERR_INVALID,
         "rhi: B: m: offset 0 breaks std140 alignment or the block size\n"},
        {{{"f", RHI_PARAM_FLOAT, 0xFFFFFFFCu, 1}}, 0xFFFFFFFFu, "B", RHI_ERR_INVALID,
         "rhi: B: f: offset 4294967292 breaks std140 alignment or the block size\n"},
        {{{"a", RHI_PARAM_VEC4, 0, 2}, {"b", RHI_PARAM_FLOAT, 20, 1}}, 64, "B", RHI_ERR_INVALID,
         "rhi: B: b overlaps a\n"},
        {{{"v", RHI_PARAM_VEC3, 0, 1}, {"w", RHI_PARAM_FLOAT, 8, 1}}, 64, "B", RHI_ERR_INVALID, "rhi: B: w overlaps v\n"},
        {{{nullptr, RHI_PARAM_FLOAT, 0, 1}}, 16, "B", RHI_ERR_INVALID, "rhi: B: field 0 is malformed\n"},
        {{{"f", RHI_PARAM_FLOAT, 0, 1}, {"g", rhi_param_type(7), 4, 1}}, 16, "B", RHI_ERR_INVALID, "rhi: B: field 1 is malformed\n"},
        {{{"f", RHI_PARAM_FLOAT, 0, 0}}, 16, "B", RHI_ERR_INVALID, "rhi: B: field 0 is malformed\n"},
        {{}, 16, "B", RHI_ERR_INVALID, "rhi: B: empty parameter layout\n"},
    };
    for (const L& l : table) {
        // The row without fields is passed as a null pointer with count 0.
        rhi_param_layout layout = {l.fields.empty() ? nullptr : l.fields.data(), (uint32_t)l.fields.size(), l.size,
                                   l.name};
        rhi_result r = RHI_OK;
        EXPECT_EQ(err_of([&] { r = rhi_param_layout_check(&layout); }), l.line);
        EXPECT_EQ(r, l.want) << l.line;
    }
    // A null layout reports the same line as an empty one, with "params" standing in for the block
    // name it cannot supply.
    EXPECT_EQ(err_of([] { EXPECT_EQ(rhi_param_layout_check(nullptr), RHI_ERR_INVALID); }),
              "rhi: params: empty parameter layout\n");
}

// A handle carries the slot's generation in its top 8 bits and the slot number, counted from 1, in
// the low 24. Releasing a slot moves its generation on, which is what makes older handles stale.
TEST(RhiCommon, SlotsReuseLastFreedAndRetireAfterGeneration255) {
    rhi_slot_table t;
    rhi_slots_init(&t, "buffer", 8, 4);
    uint32_t a = rhi_slots_alloc(&t), b = rhi_slots_alloc(&t), c = rhi_slots_alloc(&t);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(c, 3u);
    for (uint32_t s : {a, b, c}) rhi_slots_set_live(&t, s);
    rhi_handle ha = rhi_slots_handle(&t, a);
    rhi_slots_release(&t, a);
    rhi_slots_release(&t, b);
    // a was released before b, so b comes back first and a second.
    EXPECT_EQ(rhi_slots_alloc(&t), b) << "last freed first";
    EXPECT_EQ(rhi_slots_alloc(&t), a);
    rhi_slots_set_live(&t, a);
    // Slot a is live again, but ha still carries the earlier generation and must not resolve; only
    // a handle taken now does.
    EXPECT_EQ(rhi_slots_peek(&t, ha), 0u);
    EXPECT_EQ(rhi_slots_peek(&t, rhi_slots_handle(&t, a)), a);
    // Growth past the first capacity keeps earlier slots.
    for (int i = 0; i < 10; i++) EXPECT_NE(rhi_slots_alloc(&t), 0u);
    // Three slots were in use and ten more were taken, so the table must hold at least 13.
    EXPECT_GE(t.cap, 13u);
    EXPECT_EQ(rhi_slots_peek(&t, rhi_slots_handle(&t, a)), a);
    // Generation 255 destroyed: the slot never comes back.
    for (;;) {
        // The handle is read before the release, because the release changes the generation it
        // would show. Until 255 is reached the slot just freed is the next one handed out, so the
        // loop walks a single slot through its generations.
        rhi_handle h = rhi_slots_handle(&t, a);
        rhi_slots_release(&t, a);
        if ((h >> 24) == 255) break;
        ASSERT_EQ(rhi_slots_alloc(&t), a);
        rhi_slots_set_live(&t, a);
    }
    uint32_t next = rhi_slots_alloc(&t);
    // The retired slot is not offered again, so the allocation has to come from another one.
    EXPECT_NE(next, a);
    // Handles outside the table are stale: slot 0, beyond the used count.
    EXPECT_EQ(rhi_slots_peek(&t, 0x01000000u), 0u);
    // This handle names slot 16777215 at generation 0, far past the slots in use.
    EXPECT_EQ(rhi_slots_peek(&t, 0x00FFFFFFu), 0u);
    // Unlike peek, lookup prints a line naming the calling operation and the table's kind. It is
    // also the one failure counted in stale_lines below; the failed peeks above add nothing.
    EXPECT_EQ(err_of([&] { EXPECT_EQ(rhi_slots_lookup(&t, 0x00FFFFFFu, "bind"), 0u); }),
              "rhi: bind: stale or invalid buffer handle 0x00ffffff\n");
    rhi_slots_free_all(&t);
    EXPECT_EQ(t.used, 0u);
    EXPECT_EQ(t.stale_lines, 1u) << "the line count survives";
}

// Differs from the growing table in two ways: the lowest free slot wins whatever the order of
// release, and generation 255 is never handed out.
TEST(RhiCommon, FixedSlotsTakeTheLowestFreeAndRetireAtGeneration255) {
    // The OpenGL backend's shader and timer rule: 64 slots, the lowest free
    // one first, generations 0 to 254.
    rhi_slot_table t;
    rhi_slots_init(&t, "shader", 8, 64);
    auto take = [&] { return rhi_slots_alloc_lowest(&t, 64); };
    for (uint32_t want = 1; want <= 64; want++) {
        uint32_t s = take();
        ASSERT_EQ(s, want);
        rhi_slots_set_live(&t, s);
    }
    // With every slot live the allocation returns 0, and the capacity stays at 64 instead of
    // growing.
    EXPECT_EQ(take(), 0u) << "64 slots at most";
    EXPECT_EQ(t.cap, 64u);
    // The release order is mixed on purpose: a last-freed rule would give 23 first, the
    // lowest-free rule gives 7.
    for (uint32_t s : {40u, 7u, 23u}) rhi_slots_release_fixed(&t, s);
    for (uint32_t want : {7u, 23u, 40u}) {
        uint32_t s = take();
        EXPECT_EQ(s, want) << "lowest free first";
        rhi_slots_set_live(&t, s);
    }
    // A slot given back before it went live is free again.
    rhi_slots_release_fixed(&t, 9);
    uint32_t s = take();
    ASSERT_EQ(s, 9u);
    // Slot 9 was taken but never set live, so it is handed back with unalloc rather than with a
    // release.
    rhi_slots_unalloc(&t, s);
    EXPECT_EQ(take(), 9u);
    rhi_slots_set_live(&t, 9);
    // Generations 0..254 on one slot; destroying the last one retires it.
    rhi_slots_release_fixed(&t, 3);
    // Slot 3 already served generation 0, and the release above moved it to 1. All other slots are
    // live, so take() can only return 3 or fail.
    for (int gen = 1; gen <= 254; gen++) {
        ASSERT_EQ(take(), 3u) << gen;
        rhi_slots_set_live(&t, 3);
        ASSERT_EQ(rhi_slots_handle(&t, 3) >> 24, (uint32_t)gen);
        rhi_slots_release_fixed(&t, 3);
    }
    // The generation array counts from 0, so slot 3 is at index 2.
    EXPECT_EQ(t.gen[2], 255);
    EXPECT_EQ(take(), 0u) << "the retired slot was the only free one";
    // Even a handle whose generation matches the retired slot's 255 must not resolve.
    EXPECT_EQ(rhi_slots_peek(&t, 0xFF000003u), 0u);
    rhi_slots_free_all(&t);
    // Freeing the table leaves it usable without another init, and numbering starts again at 1.
    EXPECT_EQ(take(), 1u);
    rhi_slots_free_all(&t);
}

TEST(RhiCommon, DrawRangesAreCheckedIn64Bits) {
    rhi_pipeline_desc p;
    rhi_pipeline_desc_init(&p);
    p.attribute_count = 1;
    p.attributes[0] = {0, 0, 0xFFFFFFF0u, RHI_VERTEX_FLOAT4};
    p.stride[0] = 0x7FFFFFFFu;
    // 0xFFFFFFFF + 0xFFFFFFF0 + 16 + 0x7FFFFFFF * 0x7FFFFFFF wraps 32 bits many times over.
    EXPECT_FALSE(rhi_vertex_range_ok(0xFFFFFFFFu, &p, &p.attributes[0], 0x7FFFFFFFu, UINT64_MAX / 4));
    p.attributes[0] = {0, 0, 4, RHI_VERTEX_FLOAT2};
    p.stride[0] = 0;
    // A stride of 0 means tightly packed, so the format's own size is used: two floats, 8 bytes.
    EXPECT_EQ(rhi_effective_stride(&p, &p.attributes[0]), 8u);
    // Vertex 9 starts at 9 * 8 = 72; with the attribute offset 4 and its 8 bytes it ends at 84, so
    // a buffer of 83 bytes is one short.
    EXPECT_TRUE(rhi_vertex_range_ok(0, &p, &p.attributes[0], 9, 84));
    EXPECT_FALSE(rhi_vertex_range_ok(0, &p, &p.attributes[0], 9, 83));
    // The bind offset counts too: 16 + 4 + 8 = 28 for vertex 0.
    EXPECT_TRUE(rhi_vertex_range_ok(16, &p, &p.attributes[0], 0, 28));
    // Indices take 2 bytes. First 0xFFFFFFFF plus count 1 ends at 2^32 * 2 = 2^33 bytes, which
    // fits in 2^34; with count 2 the end is 2^33 + 2 and no longer fits in 2^33.
    EXPECT_TRUE(rhi_index_range_ok(0xFFFFFFFFu, 1, (uint64_t)1 << 34));
    EXPECT_FALSE(rhi_index_range_ok(0xFFFFFFFFu, 2, (uint64_t)1 << 33));
    // A count above 0x7FFFFFFF is refused however large the buffer is.
    EXPECT_FALSE(rhi_index_range_ok(0, 0x80000000u, UINT64_MAX));
    // (2 + 3) * 2 = 10 bytes, so 9 are too few.
    EXPECT_TRUE(rhi_index_range_ok(2, 3, 10));
    EXPECT_FALSE(rhi_index_range_ok(2, 3, 9));
    EXPECT_TRUE(rhi_draw_args_ok(0x7FFFFFFFu, 0x7FFFFFFFu));
    EXPECT_FALSE(rhi_draw_args_ok(1, 0x80000000u));
}

TEST(RhiCommon, ReadBackGuards) {
    uint64_t pitch = 0;
    char dst = 0;
    // A pitch of 0 asks for tight rows, and the pitch in effect comes back through the last
    // argument: 4 pixels * 3 bytes = 12.
    EXPECT_EQ(rhi_read_pixels_check(0, 0, 4, 2, RHI_FORMAT_RGB8, &dst, 0, 4, 2, &pitch), RHI_OK);
    EXPECT_EQ(pitch, 12u);
    EXPECT_EQ(rhi_read_pixels_check(0, 0, 4, 2, RHI_FORMAT_RGBA8, &dst, 100, 4, 2, &pitch), RHI_OK);
    EXPECT_EQ(pitch, 100u);
    // Four RGBA8 pixels need 16 bytes a row, so a pitch of 15 would make rows overlap.
    EXPECT_EQ(rhi_read_pixels_check(0, 0, 4, 2, RHI_FORMAT_RGBA8, &dst, 15, 4, 2, &pitch), RHI_ERR_INVALID);
    // Frames this large do not exist, but the guards must not wrap either.
    const int32_t big = 0x7FFFFFFF;
    EXPECT_EQ(rhi_read_pixels_check(0, 0, big, big, RHI_FORMAT_RGBA8, &dst, 0, big, big, &pitch), RHI_ERR_INVALID)
        << "width x height x 4 reaches 2^63";
    EXPECT_EQ(rhi_read_pixels_check(0, 0, big, 1, RHI_FORMAT_RGBA8, &dst, 0, big, 1, &pitch), RHI_OK);
    EXPECT_EQ(rhi_read_pixels_check(0, 0, 1, big, RHI_FORMAT_RGBA8, &dst, (uint64_t)1 << 33, 1, big, &pitch),
              RHI_ERR_INVALID);
    // The last of two rows starts at 2^62, which passes. With three rows it would start at 2^63,
    // beyond a signed 64-bit offset.
    EXPECT_EQ(rhi_read_pixels_check(0, 0, 1, 2, RHI_FORMAT_RGBA8, &dst, (uint64_t)1 << 62, 1, 2, &pitch), RHI_OK);
    EXPECT_EQ(rhi_read_pixels_check(0, 0, 1, 3, RHI_FORMAT_RGBA8, &dst, (uint64_t)1 << 62, 1, 3, &pitch),
              RHI_ERR_INVALID);
    // x + width is 2^31 here, which would turn negative in 32 bits and slip past a check against
    // the frame width.
    EXPECT_EQ(rhi_read_pixels_check(big, 0, 1, 1, RHI_FORMAT_RGBA8, &dst, 0, big, 1, &pitch), RHI_ERR_INVALID);
}

TEST(RhiCommon, PipelinesAndSamplersShareStoredEntries) {
    rhi_pipeline_table pt = {};
    rhi_pipeline_desc a;
    rhi_pipeline_desc_init(&a);
    a.shader = 7;
    // With 0 as the last argument the store refuses a description, prints a line and returns id 0.
    EXPECT_EQ(err_of([&] { EXPECT_EQ(rhi_pipeline_store(&pt, &a, 0), 0u); }),
              "rhi: pipeline_create: invalid description\n");
    uint32_t ids[70];
    for (uint32_t i = 0; i < 70; i++) {
        rhi_pipeline_desc d = a;
        // The changed stencil reference makes each description distinct, so each gets a new entry.
        // Ids are the entry's index plus 1, which leaves 0 free for failure.
        d.stencil_ref = (uint8_t)i;
        ids[i] = rhi_pipeline_store(&pt, &d, 1);
        ASSERT_EQ(ids[i], i + 1);
    }
    EXPECT_EQ(pt.count, 70u) << "the table grew past 64";
    rhi_pipeline_desc b = a;
    b.stencil_ref = 65;
    b.depth_test = 0;
    b.blend = 0;
    // b equals the description stored with stencil_ref 65, whose id is 65 + 1 = 66, so that entry
    // is returned and none is added.
    EXPECT_EQ(rhi_pipeline_store(&pt, &b, 1), 66u);
    EXPECT_EQ(rhi_pipeline_get(&pt, 66)->stencil_ref, 65);
    // Id 71 is past the 70 stored entries and id 0 is never given out; both yield null.
    EXPECT_EQ(rhi_pipeline_get(&pt, 71), nullptr);
    EXPECT_EQ(rhi_pipeline_get(&pt, 0), nullptr);
    rhi_pipeline_table_free(&pt);

    rhi_sampler_table st = {};
    for (uint32_t i = 0; i < 20; i++) {
        rhi_sampler_config c = RHI_DEFAULT_SAMPLER;
        c.max_anisotropy = 1.0f + (float)i;
        EXPECT_EQ(rhi_sampler_store(&st, &c), i + 1);
    }
    rhi_sampler_config c = RHI_DEFAULT_SAMPLER;
    c.max_anisotropy = 5.0f;
    // Anisotropy 5 was stored in the round with i = 4, so its id 5 comes back; the infinite value
    // is new and takes 21.
    EXPECT_EQ(rhi_sampler_store(&st, &c), 5u);
    c.max_anisotropy = INFINITY;
    EXPECT_EQ(rhi_sampler_store(&st, &c), 21u) << "infinity is at least 1";
    rhi_sampler_table_free(&st);
}

}  // namespace

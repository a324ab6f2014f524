// Pipeline sets on the recording backend: every variant's description,
// equal ids for equal descriptions, and the 4-entry cache.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/render.h"
#include "rhi/rhi_record.h"
#include "rhi_test_env.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// One list shared by the tests of this process, so a program made by one test is found again by
// the next and no shader is created twice for the same index.
std::vector<scene_program>& programs() {
    static std::vector<scene_program> p;
    return p;
}

// Grows the list until index i exists, so program(5) on an empty list creates six programs. Growth
// may move the vector's elements, so a pointer returned earlier is valid just until a higher index
// is asked for; the tests call program(i) again instead of keeping it.
scene_program* program(size_t i) {
    while (programs().size() <= i) {
        programs().emplace_back();
        render_program(&programs().back());
    }
    return &programs()[i];
}

// Must run first: the cache is still empty. Four programs fill entries 0..3;
// a fifth replaces entry 0 and a sixth entry 1; a second lookup builds
// nothing, and a replaced program rebuilt gets its old ids back.
TEST(PipelineSets, CacheOfFourWithRoundRobinReplacement) {
    // Pointers into the cache, not copies: the replacement checks below compare addresses to tell
    // which entry was reused.
    const pipeline_set* e[6];
    for (int i = 0; i < 4; i++) e[i] = pipelines_of(program(i));
    for (int i = 0; i < 4; i++)
        for (int j = i + 1; j < 4; j++) EXPECT_NE(e[i], e[j]);
    // Taken by value because programs 4 and 5 overwrite these entries in place; afterwards e[0]
    // shows the ids of program 4.
    pipeline_set saved0 = *e[0], saved1 = *e[1];
    // The number of pipelines so far, found by asking for ids 1, 2, 3 and so on until the backend
    // knows none; this relies on ids being handed out without gaps.
    uint32_t pipes = 0;
    while (rhi_record_pipeline(pipes + 1)) pipes++;
    // These four hits must not move the replacement position, or program 4 would not land in entry
    // 0 below.
    for (int i = 0; i < 4; i++) EXPECT_EQ(pipelines_of(program(i)), e[i]);
    e[4] = pipelines_of(program(4));
    e[5] = pipelines_of(program(5));
    EXPECT_EQ(e[4], e[0]);
    EXPECT_EQ(e[5], e[1]);
    // The addresses alone would also match if the old set had been returned, so the shader id
    // shows that the entry was refilled.
    EXPECT_EQ(e[4]->ids[PSET_SHADER], program(4)->shader);
    EXPECT_EQ(e[5]->ids[PSET_SHADER], program(5)->shader);
    // Rebuilding program 0 (it takes entry 2 now) yields its old ids.
    const pipeline_set* again = pipelines_of(program(0));
    EXPECT_EQ(again, e[2]);
    // The entry is another one but the ids are the old ones, because creating a pipeline from a
    // known description gives back its existing id.
    EXPECT_EQ(0, memcmp(again->ids, saved0.ids, sizeof saved0.ids));
    // A set has 22 pipeline slots but 19 different descriptions: world slots 2 and 4 repeat slot
    // 1, and slot 7 repeats slot 0. Two new programs therefore add 38 pipelines.
    uint32_t pipes_after = 0;
    while (rhi_record_pipeline(pipes_after + 1)) pipes_after++;
    // Programs 4 and 5 added their variants; program 0 added none.
    EXPECT_EQ(pipes_after, pipes + 2 * 19);
    (void)saved1;
}

// One row of the expectation table: the slot in pipeline_set::ids and the state its recorded
// description must show.
struct variant {
    int slot;
    uint32_t layout;  // 0 world, 1 car, 2 effect, 3 rain
    uint8_t depth_test, depth_write;
    uint32_t compare;
    uint32_t blend_dst;  // 0xFF: no blending
    uint32_t cull, topology;
    uint8_t stencil;
};

// NONE is a marker of this table and is not compared with a recorded factor; it says that blending
// must be off.
const uint32_t NONE = 0xFF, ALPHA = RHI_BLEND_ONE_MINUS_SRC_ALPHA, ADD = RHI_BLEND_ONE;
const uint32_t LEQ = RHI_COMPARE_LEQUAL, TRI = RHI_TOPOLOGY_TRIANGLES, LINES = RHI_TOPOLOGY_LINES;

// Slots 1 to 8 use the world layout, 9 to 14 the car layout, 15 to 19 the effect layout and 20 the
// rain layout; 21 and 22 are car layout again, with the depth test off.
const variant VARIANTS[22] = {
    {1, 0, 1, 0, LEQ, NONE, 0, TRI, 0},   {2, 0, 1, 0, LEQ, ALPHA, 0, TRI, 0},
    {3, 0, 1, 0, LEQ, ALPHA, 0, TRI, 0},  {4, 0, 1, 1, LEQ, NONE, 0, TRI, 0},
    {5, 0, 1, 0, LEQ, ALPHA, 0, TRI, 0},  {6, 0, 1, 0, LEQ, ADD, 0, TRI, 0},
    {7, 0, 1, 0, RHI_COMPARE_EQUAL, ALPHA, 0, TRI, 0}, {8, 0, 1, 0, LEQ, NONE, 0, TRI, 0},
    {9, 1, 1, 1, LEQ, NONE, RHI_CULL_NONE, TRI, 0},  {10, 1, 1, 1, LEQ, NONE, RHI_CULL_BACK, TRI, 0},
    {11, 1, 1, 1, LEQ, NONE, RHI_CULL_FRONT, TRI, 0}, {12, 1, 1, 0, LEQ, ALPHA, 0, TRI, 0},
    {13, 1, 1, 1, LEQ, ALPHA, 0, TRI, 0}, {14, 1, 1, 0, LEQ, ADD, 0, TRI, 0},
    {15, 2, 1, 0, LEQ, ALPHA, 0, TRI, 1}, {16, 2, 0, 0, LEQ, ALPHA, 0, TRI, 0},
    {17, 2, 0, 0, LEQ, ALPHA, 0, LINES, 0}, {18, 2, 1, 0, LEQ, ALPHA, 0, TRI, 0},
    {19, 2, 1, 0, LEQ, ALPHA, 0, LINES, 0}, {20, 3, 0, 0, LEQ, ALPHA, 0, TRI, 0},
    {21, 1, 0, 1, LEQ, NONE, 0, TRI, 0},  {22, 1, 0, 0, LEQ, ALPHA, 0, TRI, 0},
};

// Attributes as (location, binding, offset, format) and the strides.
void expect_layout(const rhi_pipeline_desc* d, uint32_t layout) {
    // Packed in one buffer: 12 bytes of position, 8 at offset 12, 12 at offset 20 and 4 at offset
    // 32 give the stride of 36.
    static const rhi_vertex_attr WORLD[] = {
        {0, 0, 0, RHI_VERTEX_FLOAT3}, {1, 0, 12, RHI_VERTEX_FLOAT2}, {2, 0, 20, RHI_VERTEX_FLOAT3}, {3, 0, 32, RHI_VERTEX_UBYTE4}};
    // Three buffers with strides 20, 12 and 4. Location 3 comes first because the comparison goes
    // by index, so the order of the attributes counts too.
    static const rhi_vertex_attr CAR[] = {
        {3, 2, 0, RHI_VERTEX_UBYTE4}, {0, 0, 0, RHI_VERTEX_FLOAT3}, {1, 0, 12, RHI_VERTEX_FLOAT2}, {2, 1, 0, RHI_VERTEX_FLOAT3}};
    static const rhi_vertex_attr EFFECT[] = {{0, 0, 0, RHI_VERTEX_FLOAT3}};
    static const rhi_vertex_attr RAIN[] = {
        {0, 0, 0, RHI_VERTEX_FLOAT3}, {1, 0, 12, RHI_VERTEX_FLOAT2}, {3, 0, 20, RHI_VERTEX_FLOAT}};
    const rhi_vertex_attr* want[] = {WORLD, CAR, EFFECT, RAIN};
    const uint32_t counts[] = {4, 4, 1, 3};
    const uint32_t strides[4][4] = {{36, 0, 0, 0}, {20, 12, 4, 0}, {12, 0, 0, 0}, {24, 0, 0, 0}};
    // A fatal failure here leaves just this helper, which is enough to keep the loop from reading
    // past the expected attributes.
    ASSERT_EQ(d->attribute_count, counts[layout]);
    for (uint32_t i = 0; i < counts[layout]; i++) {
        EXPECT_EQ(d->attributes[i].location, want[layout][i].location) << i;
        EXPECT_EQ(d->attributes[i].binding, want[layout][i].binding) << i;
        EXPECT_EQ(d->attributes[i].offset, want[layout][i].offset) << i;
        EXPECT_EQ(d->attributes[i].format, want[layout][i].format) << i;
    }
    // Compares the unused bindings as well, so a stride left over from another layout fails.
    EXPECT_EQ(0, memcmp(d->stride, strides[layout], sizeof d->stride));
}

TEST(PipelineSets, EveryVariantHasItsDescription) {
    scene_program& p = *program(0);
    const pipeline_set* set = pipelines_of(&p);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->ids[PSET_SHADER], p.shader);
    for (const variant& v : VARIANTS) {
        SCOPED_TRACE("slot " + std::to_string(v.slot));
        // The rest of the loop reads the description through this id, hence the fatal checks on a
        // zero id and on an unknown one.
        uint32_t id = set->ids[v.slot];
        ASSERT_NE(id, 0u);
        const rhi_pipeline_desc* d = rhi_record_pipeline(id);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->shader, p.shader);
        expect_layout(d, v.layout);
        EXPECT_EQ(d->depth_test != 0, v.depth_test != 0);
        EXPECT_EQ(d->depth_write != 0, v.depth_write != 0);
        EXPECT_EQ(d->depth_compare, v.compare);
        EXPECT_EQ(d->cull, v.cull);
        EXPECT_EQ(d->topology, v.topology);
        EXPECT_EQ(d->blend != 0, v.blend_dst != NONE);
        if (v.blend_dst != NONE) {
            EXPECT_EQ(d->src_color, (uint32_t)RHI_BLEND_SRC_ALPHA);
            EXPECT_EQ(d->src_alpha, (uint32_t)RHI_BLEND_SRC_ALPHA);
            EXPECT_EQ(d->dst_color, v.blend_dst);
            EXPECT_EQ(d->dst_alpha, v.blend_dst);
        }
        EXPECT_EQ(d->color_mask, 15);
        EXPECT_EQ(d->stencil_test != 0, v.stencil != 0);
        if (v.stencil) {
            // Passing where the stencil is 0 and then incrementing lets one fragment through per
            // pixel: the first raises 0 to 1, and a second one there fails and keeps the 1.
            EXPECT_EQ(d->stencil_compare, (uint32_t)RHI_COMPARE_EQUAL);
            EXPECT_EQ(d->stencil_ref, 0);
            EXPECT_EQ(d->stencil_read_mask, 0xFF);
            EXPECT_EQ(d->stencil_write_mask, 0xFF);
            EXPECT_EQ(d->stencil_fail, (uint32_t)RHI_STENCIL_KEEP);
            EXPECT_EQ(d->stencil_depth_fail, (uint32_t)RHI_STENCIL_KEEP);
            EXPECT_EQ(d->stencil_pass, (uint32_t)RHI_STENCIL_INCR);
        }
    }
    // Equal descriptions are one pipeline.
    EXPECT_EQ(set->ids[PSET_WORLD + 0], set->ids[PSET_WORLD + 7]);
    EXPECT_EQ(set->ids[PSET_WORLD + 1], set->ids[PSET_WORLD + 2]);
    EXPECT_EQ(set->ids[PSET_WORLD + 1], set->ids[PSET_WORLD + 4]);
    // These two differ in the depth write alone, and the effect pair below in the depth test
    // alone; either difference must be enough for a separate pipeline.
    EXPECT_NE(set->ids[PSET_WORLD + 0], set->ids[PSET_WORLD + 3]);
    EXPECT_NE(set->ids[PSET_EFFECT + 1], set->ids[PSET_EFFECT + 3]);
}

TEST(PipelineSets, GroupBuildersMatchTheSetAndReturnTheLastId) {
    scene_program& p = *program(0);
    const pipeline_set* set = pipelines_of(&p);
    uint32_t w[8], c[6], e[6];
    EXPECT_EQ(render_world_pipelines(&p, w), w[7]);
    EXPECT_EQ(render_car_pipelines(&p, c), c[5]);
    EXPECT_EQ(render_effect_pipelines(&p, e), e[5]);
    // The builders filled the local arrays from descriptions of their own; the ids match the
    // cached set because equal descriptions share one pipeline.
    EXPECT_EQ(0, memcmp(w, set->ids + PSET_WORLD, sizeof w));
    EXPECT_EQ(0, memcmp(c, set->ids + PSET_CAR, sizeof c));
    EXPECT_EQ(0, memcmp(e, set->ids + PSET_EFFECT, sizeof e));
    // Unlike the other three groups this one is not copied out: the pointer leads into the cache
    // entry and shows other ids once that entry is replaced.
    const uint32_t* o = render_overlay_pipelines(&p);
    EXPECT_EQ(o, set->ids + PSET_OVERLAY);
}

// The builders the passes use for their own pipelines start from the same
// defaults.
TEST(PipelineSets, DescriptionBuilders) {
    scene_program& p = *program(0);
    rhi_pipeline_desc d;
    // Comparing ids checks the whole description at once, since one differing field would have
    // created a new pipeline. This one is the additive world variant without depth write.
    world_pipeline(&d, p.shader, 0, 1, RHI_BLEND_ONE);
    EXPECT_EQ(rhi_pipeline_create(&d), pipelines_of(&p)->ids[PSET_WORLD + 5]);
    world_pipeline_desc(&d, p.shader);
    EXPECT_EQ(rhi_pipeline_create(&d), pipelines_of(&p)->ids[PSET_WORLD + 3]);
    // Blending is off here, so the factor passed last must not make the description differ from
    // the set's back-culled car variant.
    car_pipeline(&d, &p, RHI_CULL_BACK, 1, 0, RHI_BLEND_ZERO);
    EXPECT_EQ(rhi_pipeline_create(&d), pipelines_of(&p)->ids[PSET_CAR + 1]);
    effect_pipeline(&d, &p, 1, RHI_TOPOLOGY_LINES);
    EXPECT_EQ(rhi_pipeline_create(&d), pipelines_of(&p)->ids[PSET_EFFECT + 4]);
}

}  // namespace

// The Vulkan backend's own behaviour beyond the shared contract: arenas and
// frame splits, copy-on-write of stream buffers, deferred destruction,
// read-backs, fallbacks, absent streams, passes into cube faces, copies that
// resize, snapshots, timers and the test hooks. Lavapipe with the
// validation layer; any validation message fails the case.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rhi_flat_shader.h"
#include "rhi_vk_test_env.h"

// The GL texts fill the description here too, but the module is chosen by label:
// ShadersComeFromTheBuiltInModulesByLabel passes the same texts with an unknown label and gets no
// shader.
void rhi_contract_flat_sources(const char** vs, const char** fs) {
    rhi_contract::flat_gl_sources(vs, fs);
}

// Registered during static initialisation, before the cases run. GoogleTest takes ownership of the
// environment, and the one device it provides is shared by the cases of this program.
static ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiVkDeviceEnv());

namespace {

using namespace rhi_contract;

// The flat shader with an 80-byte block: its fields, then padding, so a
// block can outgrow a small arena.
const rhi_param_field WIDE_FIELDS[] = {
    {"uColor", RHI_PARAM_VEC4, 0, 1}, {"uOffset", RHI_PARAM_VEC2, 16, 1}, {"uUseTex", RHI_PARAM_FLOAT, 24, 1},
    {"uTex", RHI_PARAM_INT, 28, 1},   {"uPad", RHI_PARAM_VEC4, 64, 1},
};
// The first four fields sit at offsets 0, 16, 24 and 28, as in FlatParams, so a block of this
// layout can be written through a FlatParams pointer. The last vector covers bytes 64 to 79 and
// brings the size to 80.
const rhi_param_layout WIDE_LAYOUT = {WIDE_FIELDS, 5, 80, "WideParams"};
const rhi_param_layout* const WIDE_LAYOUTS[] = {&WIDE_LAYOUT};

// The constants read 0xAABBGGRR. In little-endian memory RED is the bytes FF 00 00 FF, which is
// how an RGBA8 texel is stored, so the same values serve for uploads and for comparing read-backs.
const uint32_t RED = 0xFF0000FFu, GREEN = 0xFF00FF00u, BLUE = 0xFFFF0000u, BLACK = 0xFF000000u, WHITE = 0xFFFFFFFFu;

// Each case gets a fresh flat shader and pipeline on the shared device. Handles made through the
// helpers are kept in lists and destroyed at the end, and bindings, viewport and arena sizes are
// put back, so no case sees the state of another.
struct Vk : ::testing::Test {
    std::vector<rhi_handle> buffers, textures, shaders;
    rhi_handle sh = 0;
    uint32_t pipe = 0;
    std::vector<uint32_t> frame;

    void SetUp() override {
        sh = make_shader(FLAT_LAYOUTS);
        // A fatal failure in SetUp makes GoogleTest skip the body, so the cases can use sh and
        // pipe without checking them.
        ASSERT_NE(sh, 0u);
        pipe = pipeline(sh);
        ASSERT_NE(pipe, 0u);
    }
    void TearDown() override {
        // Ending a frame must fail here, because a case closes its own. If it succeeds the case is
        // reported, and the frame is closed before its objects are destroyed.
        if (rhi_frame_end() == RHI_OK) ADD_FAILURE() << "the case left a frame open";
        for (rhi_handle h : buffers) rhi_buffer_destroy(h);
        for (rhi_handle h : textures) rhi_texture_destroy(h);
        for (rhi_handle h : shaders) rhi_shader_destroy(h);
        // The bindings belong to the device and would otherwise still name destroyed objects in
        // the next case. There are four vertex streams and seven texture units.
        for (uint32_t s = 0; s < 4; s++) rhi_cmd_bind_vertex_buffer(s, 0, 0);
        for (uint32_t u = 0; u < 7; u++) rhi_cmd_bind_texture(u, 0);
        rhi_cmd_bind_index_buffer(0);
        rhi_cmd_set_viewport(0, 0, RHI_TEST_W, RHI_TEST_H);
        // Back to 4 MiB and 8 MiB, since some cases shrink the arenas to 64 bytes. The hooks
        // refuse while an arena holds recorded data, so this has to come after the frame is
        // closed.
        rhi_vk_test_force_arena(0x400000);
        rhi_vk_test_force_stream_arena(0x800000);
        // Checked last, so messages caused by the destroy calls above count against the case as
        // well.
        rhi_vk_expect_no_validation_messages();
    }
    // The label selects the shader module and the layouts give the size and fields of its one
    // parameter block. WIDE_LAYOUTS with the default label therefore gives the flat shader a
    // larger block.
    rhi_handle make_shader(const rhi_param_layout* const* layouts, const char* label = "flat") {
        rhi_shader_desc d{};
        rhi_contract_flat_sources(&d.vertex_source, &d.fragment_source);
        d.attribute_names = FLAT_ATTRS;
        d.attribute_count = 2;
        d.label = label;
        d.param_layouts = layouts;
        d.param_block_count = 1;
        rhi_handle s = rhi_shader_create(&d);
        // Only a real handle is listed, so cases may ask for a shader that is refused without
        // leaving a 0 for TearDown.
        if (s) shaders.push_back(s);
        return s;
    }
    uint32_t pipeline(rhi_handle s) {
        rhi_pipeline_desc p;
        flat_pipeline_desc(&p, s);
        return rhi_pipeline_create(&p);
    }
    rhi_handle buffer(uint32_t kind, uint32_t usage, uint64_t size, const void* data = nullptr) {
        rhi_buffer_desc d = {rhi_buffer_kind(kind), rhi_buffer_usage(usage), size, data};
        rhi_handle h = rhi_buffer_create(&d);
        if (h) buffers.push_back(h);
        return h;
    }
    rhi_handle texture(uint32_t type, uint32_t format, int w, int h, uint32_t usage) {
        rhi_texture_desc d = {rhi_texture_type(type), rhi_format(format), w, h, rhi_usage(usage)};
        rhi_handle t = rhi_texture_create(&d);
        if (t) textures.push_back(t);
        return t;
    }
    // A vertex buffer holding one NDC rectangle (six flat vertices).
    rhi_handle quad_buffer(float x0, float y0, float x1, float y1, uint32_t usage = RHI_BUFFER_STATIC) {
        // Six vertices of five floats, position then UV, make 120 bytes. The array lives only
        // until the function returns, so the buffer is given its data at creation.
        float v[QUAD_VERTS * 5];
        quad_vertices(v, x0, y0, x1, y1, 0.0f);
        return buffer(RHI_BUFFER_VERTEX, usage, sizeof(v), v);
    }
    // A handle of 0 stands for the fixture's own shader, which keeps the common calls short.
    FlatParams* params(rhi_handle s = 0) { return (FlatParams*)rhi_shader_params(s ? s : sh, 0); }
    void color(uint32_t rgba, rhi_handle s = 0) {
        FlatParams* p = params(s);
        // The lowest byte is red, so byte i goes to component i. BLUE, 0xFFFF0000, becomes (0, 0,
        // 1, 1).
        for (int i = 0; i < 4; i++) p->color[i] = (float)((rgba >> (8 * i)) & 255) / 255.0f;
    }
    // The clear gives each frame a known black picture at depth 1. A failed ASSERT leaves only
    // this helper; the calling case goes on.
    void begin() {
        ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
        ASSERT_EQ(rhi_cmd_clear_main(rgba_black, 1.0f), RHI_OK);
    }
    // The colour goes into the parameters of the fixture's shader, whatever pipeline is passed.
    // Cases that draw with the wide shader therefore make the calls themselves and name that
    // shader in color.
    void draw(rhi_handle vb, uint32_t rgba, uint32_t pipeline_id = 0) {
        rhi_cmd_bind_pipeline(pipeline_id ? pipeline_id : pipe);
        rhi_cmd_bind_vertex_buffer(0, vb, 0);
        color(rgba);
        rhi_cmd_draw(QUAD_VERTS, 0);
    }
    // May be called with the frame still open, and drawing can go on afterwards. The frame is
    // zeroed first so that old pixels cannot pass for new ones.
    void read() {
        frame.assign((size_t)RHI_TEST_W * RHI_TEST_H, 0);
        ASSERT_EQ(rhi_read_pixels(0, 0, RHI_TEST_W, RHI_TEST_H, RHI_FORMAT_RGBA8, frame.data(), 0), RHI_OK);
    }
    // Pixel (x, y from the top) as 0xAABBGGRR.
    uint32_t at(int x, int y) const { return frame[(size_t)y * RHI_TEST_W + x]; }
    static constexpr float rgba_black[4] = {0, 0, 0, 1};
};

// Left and right halves of the frame, and the pixels the cases look at.
const int LX = RHI_TEST_W / 4, RX = RHI_TEST_W * 3 / 4, MY = RHI_TEST_H / 2;

// --- frames --------------------------------------------------------------------

TEST_F(Vk, AFrameInsideAFrameIsRefusedAndKeepsWhatWasDrawn) {
    // The halves do not overlap, so each pixel checked below depends on just one of the two draws.
    rhi_handle left = quad_buffer(-1, -1, 0, 1), right = quad_buffer(0, -1, 1, 1);
    ASSERT_TRUE(left && right);
    begin();
    draw(left, RED);
    // Beginning again would reset the arenas under the recorded draw.
    EXPECT_EQ(rhi_frame_begin(nullptr), RHI_ERR_INVALID);
    // The refused call must leave the frame open, with the first draw still recorded and this one
    // accepted.
    draw(right, GREEN);
    read();
    EXPECT_EQ(at(LX, MY), RED);
    EXPECT_EQ(at(RX, MY), GREEN);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
    // A second end is refused. TearDown relies on this answer to tell whether a case left a frame
    // open.
    EXPECT_EQ(rhi_frame_end(), RHI_ERR_INVALID);
}

TEST_F(Vk, ClearsAndReadBacks) {
    begin();
    const float c[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    ASSERT_EQ(rhi_cmd_clear_main(rgba_black, 1.0f), RHI_OK);
    ASSERT_EQ(rhi_cmd_clear_main(c, 1.0f), RHI_OK);  // the second clear wins
    read();
    for (uint32_t px : frame) {
        // One step of tolerance allows for rounding: 0.5 * 255 is 127.5 and may come out as 127 or
        // 128.
        ASSERT_NEAR((int)(px & 255), 64, 1);
        ASSERT_NEAR((int)((px >> 8) & 255), 128, 1);
        ASSERT_NEAR((int)((px >> 16) & 255), 191, 1);
    }
    // y counts from the top: a red top band lands in the first rows.
    rhi_handle top = quad_buffer(-1, 0.5f, 1, 1);
    // Drawn after a read-back in the same frame, so the earlier contents must still be there for
    // the band to be drawn over. It covers the top quarter.
    draw(top, RED);
    uint32_t row[RHI_TEST_W];
    ASSERT_EQ(rhi_read_pixels(0, 0, RHI_TEST_W, 1, RHI_FORMAT_RGBA8, row, 0), RHI_OK);
    EXPECT_EQ(row[5], RED);
    ASSERT_EQ(rhi_read_pixels(0, RHI_TEST_H - 1, RHI_TEST_W, 1, RHI_FORMAT_RGBA8, row, 0), RHI_OK);
    EXPECT_NE(row[5], RED);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
}

TEST_F(Vk, DrawsOutsideAFrameAreDropped) {
    rhi_handle vb = quad_buffer(-1, -1, 1, 1);
    const uint16_t idx[3] = {0, 1, 2};
    rhi_handle ib = buffer(RHI_BUFFER_INDEX, RHI_BUFFER_STATIC, sizeof(idx), idx);
    rhi_cmd_bind_pipeline(pipe);
    rhi_cmd_bind_vertex_buffer(0, vb, 0);
    rhi_cmd_bind_index_buffer(ib);
    EXPECT_EQ(rhi_capture_stderr([] { rhi_cmd_draw(3, 0); }), "rhi: draw: no frame\n");
    EXPECT_EQ(rhi_capture_stderr([] { rhi_cmd_draw_indexed(3, 0); }), "rhi: draw_indexed: no frame\n");
    // A draw of nothing returns without a word, even with no frame open.
    EXPECT_EQ(rhi_capture_stderr([] { rhi_cmd_draw_indexed(0, 0); }), "");
    // first index = size / 2 with count 1 lies past the indices.
    begin();
    // The buffer has 6 bytes, three indices, so the valid ones are 0 to 2. Starting at 3 with a
    // count of 1 asks for one index past the end.
    EXPECT_EQ(rhi_capture_stderr([] { rhi_cmd_draw_indexed(1, 3); }),
              "rhi: draw_indexed: invalid index buffer or range\n");
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
}

TEST_F(Vk, ZeroSizedAndHugeViewportsAndLinesAreSafe) {
    rhi_handle vb = quad_buffer(-1, -1, 1, 1);
    begin();
    // A width of 0 is accepted as a viewport. The draw after it is dropped silently and not
    // treated as an error.
    ASSERT_EQ(rhi_cmd_set_viewport(0, 0, 0, 10), RHI_OK);
    EXPECT_EQ(rhi_capture_stderr([&] { draw(vb, RED); }), "") << "nothing to draw into";
    // Chosen for the arithmetic: 5 + 0x7FFFFFFF does not fit into a signed 32-bit integer, and the
    // rectangle reaches far outside the frame on every side.
    ASSERT_EQ(rhi_cmd_set_viewport(-1000000, 5, 0x7FFFFFFF, 0x7FFFFFFF), RHI_OK);
    draw(vb, GREEN);
    read();
    EXPECT_NE(at(LX, MY), RED);
    int32_t v[4];
    rhi_viewport(v);
    EXPECT_EQ(v[2], 0x7FFFFFFF) << "the stored viewport is the caller's";
    ASSERT_EQ(rhi_cmd_set_viewport(0, 0, RHI_TEST_W, RHI_TEST_H), RHI_OK);
    rhi_pipeline_desc d;
    flat_pipeline_desc(&d, sh);
    d.topology = RHI_TOPOLOGY_LINES;
    d.line_width = 1e30f;  // beyond any device's range: the widest it has
    uint32_t lines = rhi_pipeline_create(&d);
    ASSERT_NE(lines, 0u);
    // No pixel is checked here. What counts is that a line width beyond the range draws without a
    // validation message, which TearDown looks for.
    draw(vb, BLUE, lines);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
}

// --- arenas ----------------------------------------------------------------------

TEST_F(Vk, ABlockLargerThanTheArenaSplitsTheFrameAndGrowsIt) {
    rhi_handle wide = make_shader(WIDE_LAYOUTS);
    ASSERT_NE(wide, 0u);
    uint32_t wide_pipe = pipeline(wide);
    rhi_handle left = quad_buffer(-1, -1, 0, 1), right = quad_buffer(0, -1, 1, 1);
    ASSERT_EQ(rhi_vk_test_force_arena(64), 1);
    // The counter keeps running across cases, so the checks use the difference from this value.
    uint32_t flushes = rhi_vk_arena_flushes;
    begin();
    rhi_cmd_bind_pipeline(wide_pipe);
    rhi_cmd_bind_vertex_buffer(0, left, 0);
    color(RED, wide);
    rhi_cmd_draw(QUAD_VERTS, 0);
    // The arena has 64 bytes and the block needs 80, so the very first draw splits the frame and
    // the arena doubles to 128.
    EXPECT_EQ(rhi_vk_arena_flushes, flushes + 1);
    EXPECT_EQ(rhi_vk_test_arena_size(), 128u) << "64 doubled until the 80-byte block fits";
    EXPECT_EQ(rhi_vk_test_force_arena(64), 0) << "the arena holds a recorded draw's block";
    // The second block no longer fits: another split, and the first draw survives it.
    rhi_cmd_bind_vertex_buffer(0, right, 0);
    color(GREEN, wide);
    rhi_cmd_draw(QUAD_VERTS, 0);
    // The first block leaves 128 - 80 = 48 bytes, too few for another 80, hence the second split.
    EXPECT_EQ(rhi_vk_arena_flushes, flushes + 2);
    read();
    EXPECT_EQ(at(LX, MY), RED);
    EXPECT_EQ(at(RX, MY), GREEN);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
    // The next frame grows the arena to the last one's demand: no split.
    begin();
    // The pipeline is not bound again: bindings and parameter values carry over from the last
    // frame. That frame needed 2 * 80 = 160 bytes, so an arena of at least that size holds both
    // draws.
    rhi_cmd_bind_vertex_buffer(0, left, 0);
    rhi_cmd_draw(QUAD_VERTS, 0);
    rhi_cmd_draw(QUAD_VERTS, 0);
    EXPECT_EQ(rhi_vk_arena_flushes, flushes + 2);
    EXPECT_GE(rhi_vk_test_arena_size(), 160u);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
}

TEST_F(Vk, StreamBuffersCopyOnWriteWithinAFrame) {
    float a[QUAD_VERTS * 5], b[QUAD_VERTS * 5];
    quad_vertices(a, -1, -1, 0, 1, 0);
    quad_vertices(b, 0, -1, 1, 1, 0);
    rhi_handle vs = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STREAM, sizeof(a), a);
    ASSERT_NE(vs, 0u);
    begin();
    draw(vs, RED);
    // The recorded draw has not run yet, so writing over the storage would change its vertices.
    // The new contents go to the stream arena instead, which the refused resize below confirms.
    ASSERT_EQ(rhi_buffer_update(vs, 0, sizeof(b), b), RHI_OK);
    EXPECT_EQ(rhi_vk_test_force_stream_arena(64), 0) << "the arena holds the buffer's copy";
    draw(vs, GREEN);
    read();
    EXPECT_EQ(at(LX, MY), RED) << "the first draw keeps the old vertices";
    EXPECT_EQ(at(RX, MY), GREEN);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
    float back[QUAD_VERTS * 5];
    // Read after the frame has ended: by then the copy must have reached the buffer's own storage,
    // not just the arena that the second draw used.
    ASSERT_EQ(rhi_vk_buffer_readback(vs, 0, sizeof(back), back), 1);
    EXPECT_EQ(memcmp(back, b, sizeof(b)), 0) << "the buffer's own storage holds the new contents";
}

TEST_F(Vk, AFullStreamArenaSplitsTheFrame) {
    // Three triangles of one 60-byte stream buffer; an arena of 64 bytes
    // holds one copy, so the second update splits the frame.
    const float tris[3][15] = {
        {-1, -1, 0, 0, 0, -0.4f, -1, 0, 0, 0, -1, 1, 0, 0, 0},
        {-0.3f, -1, 0, 0, 0, 0.3f, -1, 0, 0, 0, -0.3f, 1, 0, 0, 0},
        {0.4f, -1, 0, 0, 0, 1, -1, 0, 0, 0, 0.4f, 1, 0, 0, 0},
    };
    rhi_handle vs = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STREAM, sizeof(tris[0]), tris[0]);
    // Set before the frame begins, while the arena is empty. The initial contents need no copy,
    // the first update takes 60 of the 64 bytes, and the second finds only 4 left.
    ASSERT_EQ(rhi_vk_test_force_stream_arena(64), 1);
    begin();
    const uint32_t colors[3] = {RED, GREEN, BLUE};
    rhi_cmd_bind_pipeline(pipe);
    rhi_cmd_bind_vertex_buffer(0, vs, 0);
    for (int i = 0; i < 3; i++) {
        if (i) {
            ASSERT_EQ(rhi_buffer_update(vs, 0, sizeof(tris[i]), tris[i]), RHI_OK);
        }
        color(colors[i]);
        rhi_cmd_draw(3, 0);
    }
    read();
    // The triangles are widest at the bottom, so the samples are taken four rows up from there.
    // The columns fall in the ranges -1 to -0.4, -0.3 to 0.3 and 0.4 to 1.
    EXPECT_EQ(at(2, RHI_TEST_H - 4), RED);
    EXPECT_EQ(at(RHI_TEST_W / 2 - 8, RHI_TEST_H - 4), GREEN);
    EXPECT_EQ(at(RHI_TEST_W * 3 / 4, RHI_TEST_H - 4), BLUE);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
}

// --- buffers ---------------------------------------------------------------------

TEST_F(Vk, StaticBuffersReadBackWhatWasWritten) {
    uint8_t a[64], b[16], c[128], got[128];
    for (int i = 0; i < 128; i++) c[i] = (uint8_t)(255 - i);
    for (int i = 0; i < 64; i++) a[i] = (uint8_t)i;
    memset(b, 0xEE, sizeof(b));
    rhi_handle s = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, 64, a);
    ASSERT_EQ(rhi_vk_buffer_readback(s, 0, 64, got), 1);
    EXPECT_EQ(memcmp(got, a, 64), 0);
    ASSERT_EQ(rhi_buffer_update(s, 8, 16, b), RHI_OK);
    ASSERT_EQ(rhi_vk_buffer_readback(s, 0, 64, got), 1);
    // Three pieces are compared: bytes 0 to 7 as before, 8 to 23 from the update, 24 to 63 as
    // before. A write that is off by one on either side would show.
    EXPECT_EQ(memcmp(got, a, 8), 0);
    EXPECT_EQ(memcmp(got + 8, b, 16), 0);
    EXPECT_EQ(memcmp(got + 24, a + 24, 40), 0);
    ASSERT_EQ(rhi_buffer_replace(s, 128, c), RHI_OK);
    ASSERT_EQ(rhi_vk_buffer_readback(s, 0, 128, got), 1);
    EXPECT_EQ(memcmp(got, c, 128), 0);
    // 120 + 9 = 129 is one byte past the end. An offset equal to the size is fine for a length of
    // 0, but an offset beyond it is refused even then.
    EXPECT_EQ(rhi_vk_buffer_readback(s, 120, 9, got), 0);
    EXPECT_EQ(rhi_vk_buffer_readback(s, 129, 0, got), 0);
    EXPECT_EQ(rhi_vk_buffer_readback(s, 128, 0, got), 1);
    EXPECT_EQ(rhi_vk_buffer_readback(s, 0, 1, nullptr), 0);
    rhi_buffer_destroy(s);
    // Emptying the list is enough because this is the only buffer made so far, and it has just
    // been destroyed.
    buffers.clear();
    char line[96];
    // The handle is only a number, so it can still be printed after the destroy to build the exact
    // line expected.
    snprintf(line, sizeof(line), "rhi: buffer_readback: stale or invalid buffer handle 0x%08x\n", s);
    EXPECT_EQ(rhi_capture_stderr([&] { EXPECT_EQ(rhi_vk_buffer_readback(s, 0, 1, got), 0); }), line);
    // A stream buffer of size 0 has no bytes until replaced.
    rhi_handle e = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STREAM, 0);
    ASSERT_NE(e, 0u);
    EXPECT_EQ(rhi_buffer_update(e, 0, 0, a), RHI_OK);
    EXPECT_EQ(rhi_buffer_update(e, 0, 1, a), RHI_ERR_INVALID);
}

TEST_F(Vk, WritesAndDestroysInAFrameLeaveEarlierDrawsAlone) {
    rhi_handle left = quad_buffer(-1, -1, 0, 1), gone = quad_buffer(0, -1, 1, 1);
    begin();
    draw(left, RED);
    draw(gone, GREEN);
    rhi_buffer_destroy(gone);  // freed once the recording has run
    // The destroyed buffer was created last, so it is the last entry in the list. Another buffer
    // created after it would break this.
    buffers.pop_back();
    // A static update of a buffer in use splits the frame first.
    float v[QUAD_VERTS * 5];
    quad_vertices(v, -1, -1, -0.5f, 1, 0);
    ASSERT_EQ(rhi_buffer_update(left, 0, sizeof(v), v), RHI_OK);
    draw(left, BLUE);
    read();
    // The blue quad covers only x from -1 to -0.5, so pixel 2 is blue, while the red of the old
    // vertices must remain near the middle. The green half shows that the destroyed buffer lived
    // long enough for its draw.
    EXPECT_EQ(at(2, MY), BLUE);
    EXPECT_EQ(at(RHI_TEST_W / 2 - 4, MY), RED);
    EXPECT_EQ(at(RX, MY), GREEN);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
}

TEST_F(Vk, AReplaceWhoseFreeCannotWaitFlushesFirst) {
    float a[QUAD_VERTS * 5], b[QUAD_VERTS * 5];
    quad_vertices(a, -1, -1, 0, 1, 0);
    quad_vertices(b, 0, -1, 1, 1, 0);
    rhi_handle vb = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, sizeof(a), a);
    begin();
    draw(vb, RED);
    // Makes the next allocation for a pending free fail, so the old storage cannot be queued until
    // the recording has run. The replace then has to submit the recorded draw first and free the
    // storage afterwards.
    EXPECT_EQ(rhi_vk_test_fail_pending_alloc(1), 1u);
    ASSERT_EQ(rhi_buffer_replace(vb, sizeof(b), b), RHI_OK);
    // The count is back at 0, so the replace really went through the failing allocation and the
    // case did not pass by another route.
    EXPECT_EQ(g_test_fail_pending_alloc, 0u);
    draw(vb, GREEN);
    read();
    EXPECT_EQ(at(LX, MY), RED);
    EXPECT_EQ(at(RX, MY), GREEN);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
}

TEST_F(Vk, ABufferSlotRetiresAfterGeneration255) {
    rhi_handle b = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STREAM, 0);
    buffers.clear();
    // The low 24 bits of a handle are the slot and the top 8 bits its generation. Destroying and
    // creating again gives the same slot with the next generation.
    uint32_t slot = b & 0xFFFFFF;
    while ((b >> 24) < 255) {
        rhi_buffer_destroy(b);
        b = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STREAM, 0);
        buffers.clear();
        ASSERT_EQ(b & 0xFFFFFF, slot);
    }
    // Generation 255 is the last one the 8 bits can hold. Using the slot again would wrap the
    // number and let an old handle match a new buffer, so the slot is given up.
    rhi_buffer_destroy(b);
    rhi_handle n = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STREAM, 0);
    EXPECT_NE(n & 0xFFFFFF, slot);
}

// --- textures ----------------------------------------------------------------------

TEST_F(Vk, TexturesReadBackAsUploaded) {
    rhi_handle t = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 4, 4, RHI_USAGE_SAMPLED);
    rhi_handle rgb = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGB8, 3, 2, RHI_USAGE_SAMPLED);
    ASSERT_TRUE(t && rgb);
    uint8_t px[64], got[64];
    for (int i = 0; i < 64; i++) px[i] = (uint8_t)(i * 3);
    ASSERT_EQ(rhi_texture_upload(t, 0, 0, px, 64), RHI_OK);
    ASSERT_EQ(rhi_vk_texture_readback(t, 0, 0, got), 1);
    EXPECT_EQ(memcmp(got, px, 64), 0);
    ASSERT_EQ(rhi_texture_upload(rgb, 0, 0, px, 18), RHI_OK);
    ASSERT_EQ(rhi_vk_texture_readback(rgb, 0, 0, got), 1);
    // RGB8 comes back with four bytes a pixel: the 18 bytes uploaded for 3 x 2 return as 24, with
    // alpha 255 added to each pixel.
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(memcmp(got + 4 * i, px + 3 * i, 3), 0) << i;
        EXPECT_EQ(got[4 * i + 3], 255) << i;
    }
    // Short data is refused instead of read past its end.
    EXPECT_EQ(rhi_texture_upload(t, 0, 0, px, 63), RHI_ERR_INVALID);
    EXPECT_EQ(rhi_texture_upload(rgb, 0, 0, px, 17), RHI_ERR_INVALID);
    // A 4 x 4 texture has levels of 4, 2 and 1 pixels, so level 2 is one pixel of 4 bytes and
    // level 3 does not exist.
    EXPECT_EQ(rhi_texture_upload(t, 0, 2, px, 4), RHI_OK) << "level 2 of 3";
    EXPECT_EQ(rhi_texture_upload(t, 0, 3, px, 4), RHI_ERR_INVALID);
    EXPECT_EQ(rhi_vk_texture_readback(t, 0, 3, got), 0);
    EXPECT_EQ(rhi_vk_texture_readback(t, 1, 0, got), 0);
    EXPECT_EQ(rhi_vk_texture_readback(t, 0, 0, nullptr), 0);
    // A texture never written reads back without complaint.
    rhi_handle fresh = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 2, 2, RHI_USAGE_SAMPLED);
    EXPECT_EQ(rhi_vk_texture_readback(fresh, 0, 0, got), 1);

    // The first entry is a cube whose faces are not square. The other two are depth formats with
    // sampling as their only use, which is not enough: elsewhere they are created as a copy
    // destination or a depth target.
    struct Bad {
        uint32_t type, format;
        int w, h;
        uint32_t usage;
    };
    const Bad bad[] = {{RHI_TEXTURE_CUBE, RHI_FORMAT_RGBA8, 8, 4, RHI_USAGE_SAMPLED},
                       {RHI_TEXTURE_2D, RHI_FORMAT_DEPTH, 4, 4, RHI_USAGE_SAMPLED},
                       {RHI_TEXTURE_2D, RHI_FORMAT_D16, 4, 4, RHI_USAGE_SAMPLED}};
    for (const Bad& b : bad)
        EXPECT_EQ(rhi_capture_stderr([&] { EXPECT_EQ(texture(b.type, b.format, b.w, b.h, b.usage), 0u); }),
                  "rhi: texture_create: invalid description\n");
    rhi_handle cube = texture(RHI_TEXTURE_CUBE, RHI_FORMAT_RGBA8, 8, 8, RHI_USAGE_SAMPLED);
    std::vector<uint8_t> face(8 * 8 * 4, 7);
    EXPECT_EQ(rhi_texture_upload(cube, 5, 0, face.data(), face.size()), RHI_OK);
    // Faces run from 0 to 5, so 6 is the first one refused even with data of the right size.
    EXPECT_EQ(rhi_texture_upload(cube, 6, 0, face.data(), face.size()), RHI_ERR_INVALID);
    rhi_handle bc = texture(RHI_TEXTURE_2D, RHI_FORMAT_BC1, 8, 8, RHI_USAGE_SAMPLED);
    rhi_handle one = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 1, 1, RHI_USAGE_SAMPLED);
    EXPECT_EQ(rhi_texture_generate_mips(cube), RHI_ERR_INVALID);
    EXPECT_EQ(rhi_texture_generate_mips(bc), RHI_ERR_INVALID);
    // A 1 x 1 texture has no further level to make, and that counts as success. The cube and the
    // compressed texture are refused.
    EXPECT_EQ(rhi_texture_generate_mips(one), RHI_OK);
    EXPECT_EQ(rhi_texture_upload(bc, 0, 0, face.data(), 31), RHI_ERR_INVALID) << "8x8 BC1 needs 32 bytes";
    // BC1 stores each 4 x 4 block in 8 bytes, so 8 x 8 pixels are four blocks, 32 bytes.
    EXPECT_EQ(rhi_texture_upload(bc, 0, 0, face.data(), 32), RHI_OK);
    EXPECT_EQ(rhi_vk_texture_readback(bc, 0, 0, got), 0) << "compressed";

    rhi_texture_destroy(t);
    // This texture was the first one created, so it is at the front of the list.
    textures.erase(textures.begin());
    EXPECT_EQ(rhi_capture_stderr([&] {
                  // Asking for the native id or whether a handle is live may be done with a stale
                  // handle and prints nothing. The read-back below does print a line.
                  EXPECT_EQ(rhi_texture_native_id(t), 0u);
                  EXPECT_EQ(rhi_texture_is_live(t), 0);
              }),
              "");
    char line[96];
    snprintf(line, sizeof(line), "rhi: texture_readback: stale or invalid texture handle 0x%08x\n", t);
    EXPECT_EQ(rhi_capture_stderr([&] { EXPECT_EQ(rhi_vk_texture_readback(t, 0, 0, got), 0); }), line);
    EXPECT_EQ(rhi_texture_native_id(rgb), rgb & 0xFFFFFFu);
}

TEST_F(Vk, SamplingFollowsUploadsAndFallsBackWhenUnusable) {
    rhi_handle t = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 1, 1, RHI_USAGE_SAMPLED);
    rhi_handle never = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 1, 1, RHI_USAGE_SAMPLED);
    rhi_handle left = quad_buffer(-1, -1, -0.5f, 1), mid = quad_buffer(-0.5f, -1, 0, 1),
               right = quad_buffer(0, -1, 1, 1);
    ASSERT_EQ(rhi_texture_upload(t, 0, 0, &RED, 4), RHI_OK);
    begin();
    params()->use_tex = 1.0f;
    rhi_cmd_bind_texture(0, t);
    // The colour is 0, so what appears in the frame comes from the texture. The helper changes
    // only the colour fields, so use_tex stays set from one draw to the next.
    draw(left, 0);
    ASSERT_EQ(rhi_texture_upload(t, 0, 0, &GREEN, 4), RHI_OK);  // after a draw that sampled it
    draw(mid, 0);
    rhi_cmd_bind_texture(0, never);  // sampled-only, never uploaded: the white fallback
    draw(right, 0);
    params()->use_tex = 0.0f;
    read();
    EXPECT_EQ(at(4, MY), RED);
    // The middle quad runs from -0.5 to 0, and its centre, -0.25, lies at 3/8 of the width. It
    // must show the second upload while the left quad keeps the first.
    EXPECT_EQ(at(RHI_TEST_W * 3 / 8, MY), GREEN);
    EXPECT_EQ(at(RX, MY), WHITE);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
}

TEST_F(Vk, SamplersDeduplicateAndClampAnisotropy) {
    rhi_sampler_config a = {RHI_FILTER_LINEAR, RHI_FILTER_LINEAR, RHI_MIP_LINEAR, RHI_WRAP_REPEAT, RHI_WRAP_REPEAT, 1000.0f};
    uint32_t id = rhi_sampler_create(&a);
    ASSERT_NE(id, 0u);
    // Samplers are shared by their contents: the same configuration gives the same id and not a
    // second object.
    EXPECT_EQ(rhi_sampler_create(&a), id);
    EXPECT_EQ(rhi_sampler_desc(id)->max_anisotropy, 1000.0f) << "stored as given; the device maximum applies";
    rhi_handle t = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 2, 2, RHI_USAGE_SAMPLED);
    rhi_handle d16 = texture(RHI_TEXTURE_2D, RHI_FORMAT_D16, 2, 2, RHI_USAGE_DEPTH_TARGET);
    EXPECT_EQ(rhi_texture_set_sampler(t, id), RHI_OK);
    EXPECT_EQ(rhi_texture_sampler(t), id);
    // The depth texture was made as a target only, without the sampled use, so it takes no
    // sampler.
    EXPECT_EQ(rhi_texture_set_sampler(d16, id), RHI_ERR_INVALID);
    // Drawn with it: the layer checks the anisotropy against the device.
    rhi_handle vb = quad_buffer(-1, -1, 1, 1);
    begin();
    params()->use_tex = 1.0f;
    rhi_cmd_bind_texture(0, t);
    draw(vb, 0);
    params()->use_tex = 0.0f;
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
}

// --- shaders and pipelines ---------------------------------------------------------

TEST_F(Vk, ShadersComeFromTheBuiltInModulesByLabel) {
    EXPECT_EQ(rhi_capture_stderr([&] { EXPECT_EQ(make_shader(FLAT_LAYOUTS, "no_such_label"), 0u); }),
              "rhi_vk: no Vulkan SPIR-V for shader 'no_such_label'\n");
    static const rhi_param_field big_field[] = {{"uBig", RHI_PARAM_FLOAT, 0, 1}};
    // 0x400010 is 4194320 bytes, the number in the message. The single float field is far smaller,
    // so it is the layout's stated size that is checked.
    static const rhi_param_layout big = {big_field, 1, 0x400010, "BigParams"};
    const rhi_param_layout* bigs[] = {&big};
    EXPECT_EQ(rhi_capture_stderr([&] { EXPECT_EQ(make_shader(bigs), 0u); }),
              "rhi_vk: shader_create: parameter block 'BigParams' is 4194320 bytes; at most 65536 are supported\n");
    EXPECT_EQ(rhi_shader_native_program(sh), sh & 0xFFFFFFu);
    EXPECT_EQ(rhi_shader_params(sh, 1), nullptr);
    // The block of a new shader starts zeroed. The first 32 bytes cover the colour, offset,
    // use_tex and tex fields.
    const uint8_t zero[32] = {0};
    EXPECT_EQ(memcmp(params(), zero, 32), 0);
}

TEST_F(Vk, AbsentStreamsReadZerosAndTheReportSaysSo) {
    // aPos on stream 0 (stride 12), aUV at offset 256 on stream 1, which stays unbound.
    rhi_pipeline_desc d;
    rhi_pipeline_desc_init(&d);
    d.shader = sh;
    d.attribute_count = 2;
    d.attributes[0] = {0, 0, 0, RHI_VERTEX_FLOAT3};
    // The UV would need bytes 256 to 263 of each vertex in stream 1, hence the stride of 264. With
    // nothing bound there it must read as zeros, in spite of the large offset.
    d.attributes[1] = {1, 1, 256, RHI_VERTEX_FLOAT2};
    d.stride[0] = 12;
    d.stride[1] = 264;
    uint32_t p = rhi_pipeline_create(&d);
    ASSERT_NE(p, 0u);
    // Pipelines are shared by their contents as well, so an equal description gives the same id. A
    // width of 0 is turned into 1 before the comparison.
    EXPECT_EQ(rhi_pipeline_create(&d), p);
    d.line_width = 0.0f;
    EXPECT_EQ(rhi_pipeline_create(&d), p) << "a width of 0 is 1";
    // Only aPos: the shader's aUV has no attribute and reads (0, 0, 0, 1).
    rhi_pipeline_desc only_pos = d;
    only_pos.attribute_count = 1;
    uint32_t q = rhi_pipeline_create(&only_pos);
    ASSERT_NE(q, 0u);
    const float pos[6][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    rhi_handle vb = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, sizeof(pos), pos);
    // A 2 x 1 texture: texel (0, 0) blue, the other red; UV 0 samples blue.
    rhi_handle t = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 2, 1, RHI_USAGE_SAMPLED);
    const uint32_t texels[2] = {BLUE, RED};
    ASSERT_EQ(rhi_texture_upload(t, 0, 0, texels, sizeof(texels)), RHI_OK);
    // Nearest filtering with clamping keeps the texels apart: linear filtering could mix some red
    // into the blue expected at UV 0.
    rhi_sampler_config nearest = {RHI_FILTER_NEAREST, RHI_FILTER_NEAREST, RHI_MIP_NONE, RHI_WRAP_CLAMP, RHI_WRAP_CLAMP, 1.0f};
    ASSERT_EQ(rhi_texture_set_sampler(t, rhi_sampler_create(&nearest)), RHI_OK);
    begin();
    rhi_cmd_bind_texture(0, t);
    params()->use_tex = 1.0f;
    for (uint32_t id : {p, q}) {
        // Cleared before each pipeline's draw, so the picture of the first cannot make the second
        // pass.
        ASSERT_EQ(rhi_cmd_clear_main(rgba_black, 1.0f), RHI_OK);
        rhi_cmd_bind_pipeline(id);
        rhi_cmd_bind_vertex_buffer(0, vb, 0);
        rhi_cmd_draw(6, 0);
        read();
        EXPECT_EQ(at(RX, MY), BLUE) << id;
    }
    // The report of the first pipeline's draw.
    rhi_cmd_bind_pipeline(p);
    rhi_cmd_draw(6, 0);
    params()->use_tex = 0.0f;
    EXPECT_EQ(rhi_vk_test_last_stride(0), 12);
    // An attribute whose stream is unbound gets stride 0, so each vertex reads the same zeros.
    // Streams that no attribute uses report -1, and so does 4, which is past the last stream.
    EXPECT_EQ(rhi_vk_test_last_stride(1), 0);
    EXPECT_EQ(rhi_vk_test_last_stride(2), -1);
    EXPECT_EQ(rhi_vk_test_last_stride(4), -1);
    EXPECT_EQ(rhi_vk_test_last_absent_offset(), 0u);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
}

TEST_F(Vk, IndexedDrawsWithIndicesPastTheVerticesStaySafe) {
    // Robust buffer access keeps such reads inside the buffer.
    rhi_handle vb = quad_buffer(-1, -1, 1, 1);
    // The buffer holds six vertices. Indices 0 to 2 form a proper triangle, and the other three
    // point far past the end, so the pixel checked below has to come from the first triangle.
    const uint16_t idx[6] = {0, 1, 2, 60000, 65535, 4000};
    rhi_handle ib = buffer(RHI_BUFFER_INDEX, RHI_BUFFER_STREAM, sizeof(idx), idx);
    begin();
    rhi_cmd_bind_pipeline(pipe);
    rhi_cmd_bind_vertex_buffer(0, vb, 0);
    rhi_cmd_bind_index_buffer(ib);
    color(GREEN);
    rhi_cmd_draw_indexed(6, 0);
    read();
    EXPECT_EQ(at(RHI_TEST_W - 2, RHI_TEST_H - 2), GREEN);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
}

// --- passes and copies --------------------------------------------------------------

TEST_F(Vk, APassIntoACubeFaceLeavesTheOtherFaces) {
    const uint32_t usage = RHI_USAGE_SAMPLED | RHI_USAGE_COLOR_TARGET;
    rhi_handle cube = texture(RHI_TEXTURE_CUBE, RHI_FORMAT_RGBA8, 8, 8, usage);
    rhi_handle c128 = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 128, 128, usage);
    rhi_handle d64 = texture(RHI_TEXTURE_2D, RHI_FORMAT_D16, 64, 64, RHI_USAGE_DEPTH_TARGET);
    ASSERT_TRUE(cube && c128 && d64);
    uint32_t got[64];
    ASSERT_EQ(rhi_vk_texture_readback(cube, 0, 0, got), 1);
    EXPECT_EQ(got[0], 0u) << "a fresh colour target reads zero";
    begin();
    rhi_pass_desc p{};
    p.color_texture = cube;
    p.color_face = 3;
    p.color_load = RHI_LOAD_CLEAR;
    // Setting green and alpha gives GREEN in the read-back. The pass draws nothing, so beginning
    // and ending it must be enough to carry out the clear.
    p.clear_color[1] = p.clear_color[3] = 1.0f;
    ASSERT_EQ(rhi_cmd_begin_pass(&p), RHI_OK);
    EXPECT_EQ(rhi_read_pixels(0, 0, 1, 1, RHI_FORMAT_RGBA8, got, 0), RHI_ERR_INVALID) << "inside a pass";
    rhi_cmd_end_pass();
    rhi_pass_desc q{};
    q.color_texture = c128;
    q.depth_texture = d64;
    EXPECT_EQ(rhi_cmd_begin_pass(&q), RHI_ERR_BACKEND) << "depth smaller than colour";
    // The description still has a depth texture that is too small, but the answer changes to
    // invalid: the face is checked before the sizes. Neither refusal leaves a pass open, so the
    // frame can end normally.
    q.depth_face = 1;
    EXPECT_EQ(rhi_cmd_begin_pass(&q), RHI_ERR_INVALID) << "depth face 1";
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
    for (int f = 0; f < 6; f++) {
        ASSERT_EQ(rhi_vk_texture_readback(cube, f, 0, got), 1);
        // Pixels 0 and 63 are the first and last of the 8 x 8 face. Checking all six faces shows
        // that the clear did not spill into a neighbour.
        EXPECT_EQ(got[0], f == 3 ? GREEN : 0u) << f;
        EXPECT_EQ(got[63], f == 3 ? GREEN : 0u) << f;
    }
}

TEST_F(Vk, APassKeepsItsPictureAcrossASplitAndSamplesBottomUp) {
    const uint32_t usage = RHI_USAGE_SAMPLED | RHI_USAGE_COLOR_TARGET;
    rhi_handle target = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 16, 16, usage);
    rhi_handle depth = texture(RHI_TEXTURE_2D, RHI_FORMAT_D16, 16, 16, RHI_USAGE_DEPTH_TARGET);
    rhi_handle wide = make_shader(WIDE_LAYOUTS);
    uint32_t wide_pipe = pipeline(wide);
    rhi_handle bottom = quad_buffer(-1, -1, 1, 0), full = quad_buffer(-1, -1, 1, 1);
    ASSERT_TRUE(target && depth && wide_pipe);
    ASSERT_EQ(rhi_vk_test_force_arena(64), 1);
    uint32_t flushes = rhi_vk_arena_flushes;
    begin();
    rhi_state_snapshot snap;
    // Taken while the main frame is the target, so the restore after the pass leads back to it.
    rhi_cmd_save_state(&snap);
    rhi_pass_desc p{};
    p.color_texture = target;
    p.depth_texture = depth;
    p.color_load = p.depth_load = RHI_LOAD_CLEAR;
    // Blue and alpha, a colour no draw in this case uses, so blue in the final picture can only
    // come from this clear.
    p.clear_color[2] = p.clear_color[3] = 1.0f;
    p.clear_depth = 1.0f;
    ASSERT_EQ(rhi_cmd_begin_pass(&p), RHI_OK);
    // The pass's own colour texture cannot be sampled inside it: white fallback.
    rhi_cmd_bind_texture(0, target);
    // The block is written through FlatParams, whose fields the wide layout shares. Its colour
    // stays at 0, so the white expected later comes from the fallback texture.
    FlatParams* w = params(wide);
    w->use_tex = 1.0f;
    rhi_cmd_bind_pipeline(wide_pipe);
    rhi_cmd_bind_vertex_buffer(0, bottom, 0);
    rhi_cmd_draw(QUAD_VERTS, 0);  // the block outgrows the arena: a split inside the pass
    w->use_tex = 0.0f;
    EXPECT_GT(rhi_vk_arena_flushes, flushes);
    rhi_cmd_end_pass();
    rhi_cmd_restore_state(&snap);
    // The restore brought back the texture units as they were saved, so the target has to be bound
    // again after it. Now that the pass has ended it can be sampled.
    rhi_cmd_bind_texture(0, target);
    rhi_sampler_config nearest = {RHI_FILTER_NEAREST, RHI_FILTER_NEAREST, RHI_MIP_NONE, RHI_WRAP_CLAMP, RHI_WRAP_CLAMP, 1.0f};
    ASSERT_EQ(rhi_texture_set_sampler(target, rhi_sampler_create(&nearest)), RHI_OK);
    params()->use_tex = 1.0f;
    draw(full, 0);
    params()->use_tex = 0.0f;
    read();
    EXPECT_EQ(at(LX, RHI_TEST_H - 2), WHITE) << "the pass drew its bottom half, v = 0 at the bottom";
    EXPECT_EQ(at(LX, 2), BLUE) << "the clear survived the split";
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
}

TEST_F(Vk, CopiesResizeTheirTextureAndMatchTheReadBack) {
    rhi_handle band = quad_buffer(-1, -1, 1, -0.5f);
    rhi_handle t = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 64, 64, RHI_USAGE_SAMPLED | RHI_USAGE_COPY_DST);
    rhi_handle dep = texture(RHI_TEXTURE_2D, RHI_FORMAT_DEPTH, 4, 4, RHI_USAGE_SAMPLED | RHI_USAGE_COPY_DST);
    rhi_pipeline_desc d;
    flat_pipeline_desc(&d, sh);
    // The depth test is on so that the band also reaches the depth buffer, which the second copy
    // checks.
    d.depth_test = 1;
    uint32_t depth_pipe = rhi_pipeline_create(&d);
    ASSERT_TRUE(t && dep && depth_pipe);
    begin();
    draw(band, RED, depth_pipe);  // the bottom eighth at depth 0.5
    // The rectangle starts at x 3 and y 2 counted from the bottom, and turns the 64 x 64 texture
    // into 40 x 20.
    ASSERT_EQ(rhi_cmd_copy_main_to_texture(t, 3, 2, 40, 20), RHI_OK);
    ASSERT_EQ(rhi_cmd_copy_main_to_texture(dep, 0, 0, RHI_TEST_W, RHI_TEST_H), RHI_OK);
    std::vector<uint32_t> rect(40 * 20);
    // The read-back of the same rectangle (y from the top) is the copy upside down.
    ASSERT_EQ(rhi_read_pixels(3, RHI_TEST_H - 2 - 20, 40, 20, RHI_FORMAT_RGBA8, rect.data(), 0), RHI_OK);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
    std::vector<uint32_t> copy(40 * 20);
    ASSERT_EQ(rhi_vk_texture_readback(t, 0, 0, copy.data()), 1);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 40; x++) ASSERT_EQ(copy[y * 40 + x], rect[(19 - y) * 40 + x]) << x << "," << y;
    EXPECT_EQ(copy[0], RED);
    EXPECT_EQ(copy[19 * 40], BLACK);
    ASSERT_EQ(rhi_texture_generate_mips(t), RHI_OK);
    std::vector<uint32_t> level1(20 * 10);
    EXPECT_EQ(rhi_vk_texture_readback(t, 0, 1, level1.data()), 1) << "a full chain for 40 x 20";
    // The widths are 40, 20, 10, 5, 2 and 1, so the levels go from 0 to 5 and 6 is one too many.
    EXPECT_EQ(rhi_vk_texture_readback(t, 0, 6, level1.data()), 0) << "40 x 20 has 6 levels";
    std::vector<float> z(RHI_TEST_W * RHI_TEST_H);
    ASSERT_EQ(rhi_vk_texture_readback(dep, 0, 0, z.data()), 1);
    EXPECT_NEAR(z[0], 0.5f, 1e-5f) << "row 0 is the bottom, where the band is";
    // The last row is the top of the frame, above the band, and still holds the depth of 1 from
    // the clear.
    EXPECT_EQ(z[(RHI_TEST_H - 1) * RHI_TEST_W], 1.0f);
}

// --- snapshots and timers --------------------------------------------------------------

TEST_F(Vk, SnapshotsEndPassesAndIgnoreForeignPipelines) {
    rhi_handle target = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 8, 8, RHI_USAGE_SAMPLED | RHI_USAGE_COLOR_TARGET);
    rhi_handle t2 = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 1, 1, RHI_USAGE_SAMPLED);
    rhi_handle cube = texture(RHI_TEXTURE_CUBE, RHI_FORMAT_RGBA8, 1, 1, RHI_USAGE_SAMPLED);
    rhi_handle vb = quad_buffer(-1, -1, 1, 1);
    ASSERT_EQ(rhi_texture_upload(t2, 0, 0, &GREEN, 4), RHI_OK);
    begin();
    rhi_cmd_bind_pipeline(pipe);
    rhi_state_snapshot snap;
    rhi_cmd_save_state(&snap);
    uint32_t magic;
    // The magic number sits in the first four bytes of the snapshot. Copying it out avoids reading
    // a byte array through a pointer of another type.
    memcpy(&magic, snap.bytes, 4);
    EXPECT_EQ(magic, 0x56535431u);
    // The whole structure is copied so that memcmp can show that the two refused calls changed no
    // byte at all.
    rhi_state_snapshot before = snap;
    rhi_state_set_texture(&snap, 3, cube);
    rhi_state_set_texture(&snap, 7, t2);
    EXPECT_EQ(memcmp(&snap, &before, sizeof(snap)), 0) << "a cube or unit 7 changes nothing";
    rhi_state_set_texture(&snap, 2, t2);
    rhi_pass_desc p{};
    p.color_texture = target;
    ASSERT_EQ(rhi_cmd_begin_pass(&p), RHI_OK);
    rhi_cmd_restore_state(&snap);  // ends the pass
    // The restore has to close the pass by itself, and this clear of the main frame is made
    // without an explicit end of the pass.
    EXPECT_EQ(rhi_cmd_clear_main(rgba_black, 1.0f), RHI_OK);
    params()->use_tex = 1.0f;
    // Selects unit 2 in the shader, the one filled through the snapshot. The case never binds that
    // unit directly, so green proves that the restore applied it.
    params()->tex = 2;
    rhi_cmd_bind_vertex_buffer(0, vb, 0);
    rhi_cmd_draw(QUAD_VERTS, 0);
    params()->use_tex = 0.0f;
    params()->tex = 0;
    read();
    EXPECT_EQ(at(LX, MY), GREEN) << "unit 2 as set in the snapshot";
    // A pipeline index beyond the table (another device's) binds nothing.
    uint32_t foreign = 1000000;
    // Bytes 4 to 7 hold the pipeline index. The draw then reports that no pipeline is bound, so
    // the earlier one was dropped and not kept.
    memcpy(snap.bytes + 4, &foreign, 4);
    rhi_cmd_restore_state(&snap);
    EXPECT_EQ(rhi_capture_stderr([] { rhi_cmd_draw(3, 0); }), "rhi: draw: no pipeline bound\n");
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
}

TEST_F(Vk, TimersMeasureFramesOnceSubmitted) {
    ASSERT_TRUE(rhi_caps()->gpu_timer);
    // Timers are in none of the fixture's lists, so the case destroys this one at its end.
    rhi_handle t = rhi_timer_create();
    ASSERT_NE(t, 0u);
    uint64_t ns = 0;
    EXPECT_EQ(rhi_cmd_timer_begin(t), RHI_ERR_INVALID) << "outside a frame";
    begin();
    ASSERT_EQ(rhi_cmd_timer_begin(t), RHI_OK);
    EXPECT_EQ(rhi_cmd_timer_begin(t), RHI_ERR_INVALID);
    ASSERT_EQ(rhi_cmd_clear_main(rgba_black, 1.0f), RHI_OK);
    // The end names no timer: it closes the one that is running, and a second begin before it is
    // refused.
    ASSERT_EQ(rhi_cmd_timer_end(), RHI_OK);
    EXPECT_EQ(rhi_timer_read(t, &ns), 0) << "not submitted yet";
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
    // A result is there once the frame has been submitted. Only its presence is checked, since the
    // time itself depends on the machine.
    EXPECT_EQ(rhi_timer_read(t, &ns), 1);
    // Timing again in the next frame splits nothing that is not submitted.
    begin();
    ASSERT_EQ(rhi_cmd_timer_begin(t), RHI_OK);
    ASSERT_EQ(rhi_cmd_timer_end(), RHI_OK);
    ASSERT_EQ(rhi_cmd_timer_begin(t), RHI_OK) << "its queries are reset after a split";
    ASSERT_EQ(rhi_cmd_timer_end(), RHI_OK);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
    EXPECT_EQ(rhi_timer_read(t, &ns), 1);
    rhi_timer_destroy(t);
}

// A timer made on the slot of one destroyed in the same frame shares its
// queries with the pending recording: its begin splits the frame before the
// host resets them (the layer reports a query written twice without a reset).
TEST_F(Vk, ARecreatedTimerSplitsTheFrameBeforeReusingItsQueries) {
    ASSERT_TRUE(rhi_caps()->gpu_timer);
    begin();
    // Created, used and destroyed inside the open frame, so its queries are still part of the
    // unsubmitted recording when the slot is given out again.
    rhi_handle t = rhi_timer_create();
    ASSERT_EQ(rhi_cmd_timer_begin(t), RHI_OK);
    ASSERT_EQ(rhi_cmd_timer_end(), RHI_OK);
    rhi_timer_destroy(t);
    rhi_handle t2 = rhi_timer_create();
    ASSERT_NE(t2, 0u);
    EXPECT_NE(t2, t) << "a new generation";
    // The low 24 bits are the slot, as with buffers. If the slot were not reused, the two timers
    // would not share queries and the case would show nothing.
    EXPECT_EQ(t2 & 0xFFFFFFu, t & 0xFFFFFFu) << "the same slot";
    ASSERT_EQ(rhi_cmd_timer_begin(t2), RHI_OK);
    ASSERT_EQ(rhi_cmd_timer_end(), RHI_OK);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
    uint64_t ns = 0;
    EXPECT_EQ(rhi_timer_read(t2, &ns), 1);
    rhi_timer_destroy(t2);
}

// A copy of the main depth sampled by a draw: the depth-stencil format may
// not filter linearly (lavapipe's D24S8 does not), whatever the texture's sampler says.
TEST_F(Vk, ADepthCopyCanBeSampledWithItsDefaultSampler) {
    rhi_handle d = texture(RHI_TEXTURE_2D, RHI_FORMAT_DEPTH, 4, 4, RHI_USAGE_SAMPLED | RHI_USAGE_COPY_DST);
    ASSERT_NE(d, 0u);
    rhi_handle all = quad_buffer(-1, -1, 1, 1);
    begin();
    ASSERT_EQ(rhi_cmd_copy_main_to_texture(d, 0, 0, RHI_TEST_W, RHI_TEST_H), RHI_OK);
    params()->use_tex = 1.0f;
    // The texture keeps the sampler it was created with; setting one here would defeat the case.
    rhi_cmd_bind_texture(0, d);
    draw(all, 0);
    params()->use_tex = 0.0f;
    // The read runs the recorded copy and draw. No pixel is compared, since the case is decided by
    // the check for validation messages in TearDown.
    read();
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
}

TEST_F(Vk, TheHazardHookRecordsOnlyInAFrameOutsidePasses) {
    // Without synchronisation validation the layer says nothing about it;
    // the case's check of the counter at its end holds that.
    EXPECT_EQ(rhi_vk_test_sync_hazard(), 0);
    begin();
    rhi_handle target = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 8, 8, RHI_USAGE_COLOR_TARGET);
    rhi_pass_desc p{};
    p.color_texture = target;
    ASSERT_EQ(rhi_cmd_begin_pass(&p), RHI_OK);
    EXPECT_EQ(rhi_vk_test_sync_hazard(), 0);
    rhi_cmd_end_pass();
    EXPECT_EQ(rhi_vk_test_sync_hazard(), 1);
    read();
    // The hook issues two clears, and blue is the colour of the later one, so the order must hold
    // in the picture that is read back.
    EXPECT_EQ(at(LX, MY), BLUE) << "the second clear";
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
}

}  // namespace

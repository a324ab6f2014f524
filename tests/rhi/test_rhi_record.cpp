// The recording backend: the contract's cases, then what it records.
#define RHI_CONTRACT_PIXELS 0
#include "rhi/rhi_record.h"
#include "rhi_contract_cases.h"

// The two texts are string literals, so the pointers handed out stay valid for the whole run.
// ParameterBlocksOfEverySizeAreKeptToTheByte also calls this directly when it fills its own shader
// description.
void rhi_contract_flat_sources(const char** vs, const char** fs) {
    *vs = "flat vertex stage";
    *fs = "flat fragment stage";
}

void rhi_contract_after_case() {}

// Initialising the static makes the call before main runs, early enough for the environment to be
// set up ahead of the first case. GoogleTest owns the object from then on, so it must not be
// deleted here.
static ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

namespace {

using rhi_contract::Case;
using rhi_contract::FlatParams;

// Clearing the log before each case lets the cases count draws and commands from 0. The override
// does not call Case::SetUp, so a case here starts with the log clear and nothing else.
struct Record : Case {
    void SetUp() override { rhi_record_clear_log(); }
};

// Two draws are made with different state and parameters, then the log is compared with what each
// draw should have seen. The second half opens another frame to check the read-back of the main
// frame.
TEST_F(Record, DrawsCaptureTheStateTheySaw) {
    rhi_handle s = shader();
    ASSERT_NE(s, 0u);
    EXPECT_STREQ(rhi_record_shader_label(s), "flat");
    uint32_t pipe = pipeline(s);
    // At 20 bytes a vertex this is ten vertices. The bind at offset 40 skips two of them and
    // leaves 160 bytes, eight vertices, enough for the highest index, 3, and for vertices 1 and 2
    // of the plain draw.
    std::vector<uint8_t> verts(200, 0);
    rhi_handle vb = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, verts.size(), verts.data());
    const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    rhi_handle ib = buffer(RHI_BUFFER_INDEX, RHI_BUFFER_STATIC, sizeof(idx), idx);
    rhi_handle tex = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 2, 2, RHI_USAGE_SAMPLED);
    rhi_handle cube = texture(RHI_TEXTURE_CUBE, RHI_FORMAT_RGBA8, 2, 2, RHI_USAGE_SAMPLED);
    rhi_handle unsampled = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 2, 2, RHI_USAGE_COLOR_TARGET);
    ASSERT_TRUE(pipe && vb && ib && tex && cube && unsampled);

    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    ASSERT_EQ(rhi_cmd_clear_main(rhi_contract::rgba(0.25f, 0.5f, 0.75f, 1.0f), 1.0f), RHI_OK);
    rhi_cmd_bind_pipeline(pipe);
    rhi_cmd_bind_vertex_buffer(0, vb, 40);
    rhi_cmd_bind_index_buffer(ib);
    rhi_cmd_bind_texture(0, tex);
    rhi_cmd_bind_texture(5, cube);
    rhi_cmd_bind_texture(6, unsampled);  // not sampled: the unit is emptied
    ASSERT_EQ(rhi_cmd_set_viewport(1, 2, 30, 40), RHI_OK);
    // The parameters are written straight through this pointer, with no call to announce a change.
    // The draw itself has to take the bytes, which is why the same pointer can be changed for the
    // second draw without touching the first record.
    FlatParams* p = (FlatParams*)rhi_shader_params(s, 0);
    p->color[0] = 0.5f;
    p->tex = 3;
    rhi_cmd_draw_indexed(6, 0);
    p->color[0] = 0.75f;  // changes after the draw are not in its record
    rhi_cmd_draw(2, 1);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);

    ASSERT_EQ(rhi_record_draw_count(), 2u);
    const rhi_record_draw* d = rhi_record_draw_at(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->indexed, 1u);
    EXPECT_EQ(d->count, 6u);
    EXPECT_EQ(d->pipeline, pipe);
    EXPECT_EQ(d->shader, s);
    EXPECT_EQ(d->vertex_buffers[0], vb);
    EXPECT_EQ(d->vertex_offsets[0], 40u);
    EXPECT_EQ(d->index_buffer, ib);
    EXPECT_EQ(d->textures[0], tex);
    EXPECT_EQ(d->textures[5], cube);
    EXPECT_EQ(d->textures[6], 0u);
    // The viewport is kept as x, y, width, height, so element 2 of (1, 2, 30, 40) is 30.
    EXPECT_EQ(d->viewport[2], 30);
    EXPECT_EQ(d->target_color, 0u) << "the main frame";
    ASSERT_EQ(d->param_block_count, 1u);
    const FlatParams* got = (const FlatParams*)rhi_record_draw_params(0, 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->color[0], 0.5f);
    EXPECT_EQ(got->tex, 3);
    EXPECT_EQ(((const FlatParams*)rhi_record_draw_params(1, 0))->color[0], 0.75f);
    // The flat shader has one parameter block, so block 1 is out of range and gives null rather
    // than the bytes of a neighbouring block.
    EXPECT_EQ(rhi_record_draw_params(0, 1), nullptr);
    EXPECT_EQ(rhi_record_draw_at(1)->indexed, 0u);
    // The index buffer is still bound when the plain draw is made, yet its record holds 0: a
    // record names just the objects the draw used.
    EXPECT_EQ(rhi_record_draw_at(1)->index_buffer, 0u);
    EXPECT_EQ(rhi_record_draw_at(2), nullptr);

    // The command log keeps the order and the clear colour.
    std::vector<uint32_t> ops;
    for (uint32_t i = 0; i < rhi_record_cmd_count(); i++) ops.push_back(rhi_record_cmd_at(i)->op);
    // The six bind calls and the parameter writes leave no entry here. Binds show up only in the
    // draw records, so a new bind in the case does not shift the indices used below.
    const std::vector<uint32_t> want = {RHI_REC_FRAME_BEGIN, RHI_REC_CLEAR_MAIN, RHI_REC_SET_VIEWPORT,
                                        RHI_REC_DRAW_INDEXED, RHI_REC_DRAW, RHI_REC_FRAME_END};
    EXPECT_EQ(ops, want);
    EXPECT_EQ(rhi_record_cmd_at(1)->color[1], 0.5f);
    // Entry 3 is the indexed draw, and its draw field is the index to pass to rhi_record_draw_at,
    // here the first draw, 0.
    EXPECT_EQ(rhi_record_cmd_at(3)->draw, 0);

    // The main frame reads back as its clear colour.
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    // Starting from 1 makes the zero below prove that the read wrote the bytes. One RGB8 pixel
    // needs exactly these three.
    uint8_t px[3] = {1, 1, 1};
    ASSERT_EQ(rhi_read_pixels(0, 0, 1, 1, RHI_FORMAT_RGB8, px, 0), RHI_OK);
    EXPECT_EQ(px[0], 0) << "a new frame starts black";
    ASSERT_EQ(rhi_cmd_clear_main(rhi_contract::rgba(0.25f, 0.5f, 0.75f, 1.0f), 1.0f), RHI_OK);
    ASSERT_EQ(rhi_read_pixels(0, 0, 1, 1, RHI_FORMAT_RGB8, px, 0), RHI_OK);
    // Channels are rounded to the nearest byte: 0.25 * 255 = 63.75 gives 64, 0.5 * 255 = 127.5
    // gives 128 and 0.75 * 255 = 191.25 gives 191.
    EXPECT_EQ(px[0], 64);
    EXPECT_EQ(px[1], 128);
    EXPECT_EQ(px[2], 191);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
}

// Every draw's parameters read back as they were at that draw, whether a
// draw changed them, left them or set them back, with two shaders taking
// turns and across a cleared log.
TEST_F(Record, EachDrawKeepsItsOwnParameters) {
    // Both shaders come from the same description but have their own parameter memory, so a write
    // through qa must not show in a draw made with b.
    rhi_handle a = shader(), b = shader();
    ASSERT_TRUE(a && b);
    uint32_t pa = pipeline(a), pb = pipeline(b);
    FlatParams* qa = (FlatParams*)rhi_shader_params(a, 0);
    FlatParams* qb = (FlatParams*)rhi_shader_params(b, 0);
    ASSERT_TRUE(pa && pb && qa && qb);
    // Rows 0 and 1 repeat the same values, row 2 changes the colour, row 4 returns to shader a
    // with its values left alone, row 5 changes only tex and row 7 sets both back to those of row
    // 0.
    struct {
        uint32_t pipe;
        float colour;  // written to that draw's shader before it
        int32_t tex;
        bool clear_first;
    } draws[] = {
        {pa, 0.5f, 1, false}, {pa, 0.5f, 1, false}, {pa, 0.25f, 1, false}, {pb, 0.5f, 1, false},
        {pa, 0.25f, 1, false}, {pa, 0.25f, 2, false}, {pb, 0.5f, 1, false}, {pa, 0.5f, 1, false},
        {pa, 0.5f, 1, true},   {pb, 0.5f, 1, false}, {pb, 0.75f, 1, false},
    };
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    std::vector<std::pair<float, int32_t>> want;
    for (const auto& d : draws) {
        // The log and the expectations are emptied together, so want[i] stays draw i of the log.
        // Row 8 repeats the values of row 7 on purpose: its record must hold the bytes itself,
        // although the draw that last stored them is gone from the log. Rows 8 to 10 are then the
        // three compared below.
        if (d.clear_first) {
            rhi_record_clear_log();
            want.clear();
        }
        FlatParams* q = d.pipe == pa ? qa : qb;
        q->color[0] = d.colour;
        q->tex = d.tex;
        rhi_cmd_bind_pipeline(d.pipe);
        rhi_cmd_draw(3, 0);
        want.push_back({d.colour, d.tex});
    }
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
    ASSERT_EQ(rhi_record_draw_count(), want.size());
    for (uint32_t i = 0; i < want.size(); i++) {
        const FlatParams* got = (const FlatParams*)rhi_record_draw_params(i, 0);
        ASSERT_NE(got, nullptr);
        // An exact comparison of floats is fine here because 0.25, 0.5 and 0.75 have exact binary
        // forms and the bytes are only copied.
        EXPECT_EQ(got->color[0], want[i].first) << i;
        EXPECT_EQ(got->tex, want[i].second) << i;
    }
}

// Draws are refused to the byte, by every attribute of a stream, and a draw
// repeated with the same state is checked as the first one was once an
// object it draws with has changed: each change refuses the next draw with
// its line, and the draw passes again once the object is back.
TEST_F(Record, RepeatedDrawsAreCheckedAgainAfterTheirObjectsChange) {
    // No frame is opened in this case. The recording backend takes draws without one, as the count
    // of four in the first step shows.
    rhi_handle s = shader();
    uint32_t pipe = pipeline(s);
    std::vector<uint8_t> verts(200, 0);
    rhi_handle vb = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, verts.size(), verts.data());
    const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    rhi_handle ib = buffer(RHI_BUFFER_INDEX, RHI_BUFFER_STATIC, sizeof(idx), idx);
    ASSERT_TRUE(s && pipe && vb && ib);
    rhi_cmd_bind_pipeline(pipe);
    rhi_cmd_bind_vertex_buffer(0, vb, 0);
    rhi_cmd_bind_index_buffer(ib);
    // Each step sizes the buffers, then both kinds of draw go twice with the
    // same state. A vertex is 20 bytes: position at 0, UV at 12.
    struct step {
        const char* what;
        // The plain draw reads vertices 1 and 2, so it needs 3 * 20 = 60 bytes. The indexed draw
        // is checked for its first vertex only, 20 bytes, not for the values of its indices. So 59
        // bytes refuse the plain draws and pass the indexed ones, while 16 bytes hold the position
        // but cut the UV and refuse both.
        uint64_t vertex_bytes, index_bytes;
        // Two rounds of one indexed and one plain draw make four. With an index buffer of 4 bytes,
        // two indices instead of six, only the two plain draws are left.
        uint32_t draws;    // of the four
        const char* line;  // one the refusals print
    } steps[] = {
        {"as bound", 200, 12, 4, nullptr},
        {"vertex buffer too small", 4, 12, 0, "rhi: draw: invalid vertex buffer or range"},
        {"vertex buffer back", 200, 12, 4, nullptr},
        {"first vertex ends inside its UV", 16, 12, 0, "rhi: draw_indexed: invalid vertex buffer or range"},
        {"third vertex a byte short", 59, 12, 2, "rhi: draw: invalid vertex buffer or range"},
        {"third vertex just fits", 60, 12, 4, nullptr},
        {"index buffer too small", 60, 4, 2, "rhi: draw_indexed: invalid index buffer or range"},
    };
    for (const step& st : steps) {
        std::vector<uint8_t> v(st.vertex_bytes, 0);
        ASSERT_EQ(rhi_buffer_replace(vb, v.size(), v.data()), RHI_OK) << st.what;
        // The source array has 12 bytes and the steps ask for 4 or 12, so the copy stays inside
        // it. Both buffers are replaced in every step, even where the size does not change.
        ASSERT_EQ(rhi_buffer_replace(ib, st.index_bytes, idx), RHI_OK) << st.what;
        rhi_record_clear_log();
        ::testing::internal::CaptureStderr();
        // The second round repeats the state of the first, so a verdict kept from the first round
        // must give the same answer again.
        for (int i = 0; i < 2; i++) {
            rhi_cmd_draw_indexed(6, 0);
            rhi_cmd_draw(2, 1);
        }
        // GoogleTest allows one stderr capture at a time, so it is closed here, before the next
        // step opens its own.
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(rhi_record_draw_count(), st.draws) << st.what;
        if (st.line) EXPECT_NE(err.find(st.line), std::string::npos) << st.what << ": " << err;
        else EXPECT_EQ(err, "") << st.what;
    }
    // A destroyed buffer, then a destroyed shader.
    ASSERT_EQ(rhi_buffer_replace(ib, sizeof(idx), idx), RHI_OK);
    rhi_record_clear_log();
    rhi_cmd_draw_indexed(6, 0);
    // The buffer is destroyed while it is still bound to stream 0. The next indexed draw must be
    // refused, so the count stays at 1.
    rhi_buffer_destroy(vb);
    forget(&buffers, vb);
    rhi_cmd_draw_indexed(6, 0);  // its stale-handle line is capped across the suite: not checked
    EXPECT_EQ(rhi_record_draw_count(), 1u);
    rhi_handle vb2 = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, verts.size(), verts.data());
    // Bindings hold handles, so the new buffer has to be bound even though it takes the same place
    // as the old one.
    rhi_cmd_bind_vertex_buffer(0, vb2, 0);
    rhi_cmd_draw(2, 1);
    EXPECT_EQ(rhi_record_draw_count(), 2u);
    // The pipeline stays bound and still refers to this shader. The draw has to notice that the
    // shader is gone, not merely that some pipeline is bound.
    rhi_shader_destroy(s);
    forget(&shaders, s);
    ::testing::internal::CaptureStderr();
    rhi_cmd_draw(2, 1);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("rhi: draw: destroyed shader"), std::string::npos) << err;
    EXPECT_EQ(rhi_record_draw_count(), 2u);
}

// A mesh's binds in one call: the three streams at offset 0 (earlier
// offsets gone) and the index buffer; stream 3 as it was.
TEST_F(Record, MeshBindSetsThreeStreamsAndTheIndices) {
    rhi_handle s = shader();
    uint32_t pipe = pipeline(s);
    std::vector<uint8_t> verts(200, 0);
    const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    rhi_handle vb[4], ib = buffer(RHI_BUFFER_INDEX, RHI_BUFFER_STATIC, sizeof(idx), idx);
    for (rhi_handle& b : vb) b = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, verts.size(), verts.data());
    ASSERT_TRUE(s && pipe && ib && vb[0] && vb[1] && vb[2] && vb[3]);
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    rhi_cmd_bind_pipeline(pipe);
    // The reversed order and the offset of 20 give each of the first three streams a buffer and an
    // offset that the mesh bind must change: stream 0 goes from vb[3] to vb[0], stream 1 from
    // vb[2] to vb[1], stream 2 from vb[1] to none. Stream 3 keeps vb[0] at 20.
    for (uint32_t i = 0; i < 4; i++) rhi_cmd_bind_vertex_buffer(i, vb[3 - i], 20);
    rhi_cmd_bind_mesh(vb[0], vb[1], 0, ib);
    rhi_cmd_draw_indexed(6, 0);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
    ASSERT_EQ(rhi_record_draw_count(), 1u);
    const rhi_record_draw* d = rhi_record_draw_at(0);
    const rhi_handle want_vb[4] = {vb[0], vb[1], 0, vb[0]};
    const uint32_t want_offset[4] = {0, 0, 0, 20};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(d->vertex_buffers[i], want_vb[i]) << i;
        EXPECT_EQ(d->vertex_offsets[i], want_offset[i]) << i;
    }
    EXPECT_EQ(d->index_buffer, ib);
}

// Each block's bytes as the draw saw them, for blocks of every size around
// the copy's steps (below, at and between whole 32 and 128 bytes), two
// blocks to a shader.
TEST_F(Record, ParameterBlocksOfEverySizeAreKeptToTheByte) {
    // A shape is a run of 16-byte vectors with an optional 4-byte float after it. The twelve sizes
    // are 4, 16, 20, 32, 36, 116, 128, 132, 144, 148, 816 and 820 bytes.
    struct block_shape {
        uint32_t vec4s;
        bool tail_float;
    } shapes[] = {{0, true}, {1, false}, {1, true}, {2, false}, {2, true}, {7, true},
                  {8, false}, {8, true}, {9, false}, {9, true}, {51, false}, {51, true}};
    const uint32_t n = sizeof shapes / sizeof shapes[0];
    // Both vectors get their full size up front because the layouts point into fields and the
    // descriptions point into layouts. Growing either one later could move the elements and leave
    // those pointers dangling.
    std::vector<rhi_param_field> fields(2 * n);
    std::vector<rhi_param_layout> layouts(n);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t f = 0;
        // Shape i owns slots 2 * i and 2 * i + 1, and f counts those in use. Without vectors the
        // float takes the first slot at offset 0; for one vector and a float the offsets are 0 and
        // 16 and the size is 20.
        if (shapes[i].vec4s) fields[2 * i + f++] = {"uV", RHI_PARAM_VEC4, 0, shapes[i].vec4s};
        if (shapes[i].tail_float) fields[2 * i + f++] = {"uF", RHI_PARAM_FLOAT, 16 * shapes[i].vec4s, 1};
        layouts[i] = {&fields[2 * i], f, 16 * shapes[i].vec4s + (shapes[i].tail_float ? 4u : 0u), "Block"};
    }
    std::vector<uint8_t> verts(200, 0);
    rhi_handle vb = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, verts.size(), verts.data());
    ASSERT_NE(vb, 0u);
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    rhi_cmd_bind_vertex_buffer(0, vb, 0);
    for (uint32_t i = 0; i < n; i++) {
        // Pairing from both ends puts a small block next to a large one, 4 bytes with 820 at
        // first, and lets each shape appear once as block 0 and once as block 1.
        const rhi_param_layout* two[2] = {&layouts[i], &layouts[n - 1 - i]};
        rhi_shader_desc d{};
        rhi_contract_flat_sources(&d.vertex_source, &d.fragment_source);
        d.attribute_names = rhi_contract::FLAT_ATTRS;
        d.attribute_count = 2;
        d.label = "sized";
        d.param_layouts = two;
        d.param_block_count = 2;
        rhi_handle sh = rhi_shader_create(&d);
        ASSERT_NE(sh, 0u) << i;
        shaders.push_back(sh);
        uint32_t pipe = pipeline(sh);
        ASSERT_NE(pipe, 0u);
        rhi_cmd_bind_pipeline(pipe);
        rhi_record_clear_log();
        std::vector<uint8_t> want[2][2];
        for (int draw = 0; draw < 2; draw++) {
            for (uint32_t b = 0; b < 2; b++) {
                uint8_t* at = (uint8_t*)rhi_shader_params(sh, b);
                ASSERT_NE(at, nullptr);
                want[draw][b].resize(two[b]->size);
                // The pattern differs from byte to byte, by 31 between the draws and by 1 between
                // the blocks, so bytes from the wrong place show up. Byte 10 of block 1 in draw 1
                // is 70 + 31 + 1 = 102.
                for (uint32_t k = 0; k < two[b]->size; k++) at[k] = want[draw][b][k] = (uint8_t)(k * 7 + draw * 31 + b);
            }
            rhi_cmd_draw(3, 0);
        }
        ASSERT_EQ(rhi_record_draw_count(), 2u) << i;
        // The comparison waits until both draws are made, so the record of draw 0 must have
        // survived the writes for draw 1.
        for (uint32_t draw = 0; draw < 2; draw++) {
            const rhi_record_draw* r = rhi_record_draw_at(draw);
            ASSERT_EQ(r->param_block_count, 2u);
            for (uint32_t b = 0; b < 2; b++) {
                ASSERT_EQ(r->param_size[b], two[b]->size) << i << " block " << b;
                const uint8_t* got = rhi_record_draw_params(draw, b);
                ASSERT_NE(got, nullptr);
                EXPECT_EQ(memcmp(got, want[draw][b].data(), two[b]->size), 0)
                    << i << " draw " << draw << " block " << b;
            }
            for (uint32_t b = 2; b < RHI_MAX_PARAM_BLOCKS; b++) {
                EXPECT_EQ(r->param_offset[b], 0u);
                EXPECT_EQ(r->param_size[b], 0u);
            }
        }
    }
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
}

// Passed draws of several meshes are remembered at once: each mesh's draws
// are checked again once its own buffers change, and pass or fail by them.
TEST_F(Record, DrawsOfAlternatingMeshesAreCheckedAgainAfterTheirObjectsChange) {
    rhi_handle s = shader();
    uint32_t pipe = pipeline(s);
    const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    std::vector<uint8_t> verts(200, 0);
    rhi_handle vb[2], ib[2];
    for (int m = 0; m < 2; m++) {
        vb[m] = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, verts.size(), verts.data());
        ib[m] = buffer(RHI_BUFFER_INDEX, RHI_BUFFER_STATIC, sizeof(idx), idx);
        ASSERT_TRUE(vb[m] && ib[m]);
    }
    ASSERT_TRUE(s && pipe);
    rhi_cmd_bind_pipeline(pipe);
    struct step {
        const char* what;
        // Cutting a buffer to 16 bytes leaves less than one 20-byte vertex, so both kinds of draw
        // fail for that mesh. That is four of the eight; the other mesh must not be affected.
        int mesh;             // whose vertex buffer is resized, -1 none
        uint64_t bytes;
        uint32_t draws;       // of the eight
    } steps[] = {
        {"both as bound", -1, 0, 8},
        {"second mesh's first vertex cut short", 1, 16, 4},
        {"second mesh back", 1, 200, 8},
        {"first mesh's first vertex cut short", 0, 16, 4},
        {"first mesh back", 0, 200, 8},
        // More changes in a frame than the table is searched for: it is
        // forgotten whole from then on.
        {"second mesh cut short again", 1, 16, 4},
        {"second mesh back again", 1, 200, 8},
        {"first mesh cut short again", 0, 16, 4},
        {"first mesh back again", 0, 200, 8},
    };
    // All steps share one frame because the later ones depend on how many changes the frame has
    // already seen.
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    for (const step& st : steps) {
        if (st.mesh >= 0) {
            std::vector<uint8_t> v(st.bytes, 0);
            ASSERT_EQ(rhi_buffer_replace(vb[st.mesh], v.size(), v.data()), RHI_OK) << st.what;
        }
        rhi_record_clear_log();
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < 4; i++) {
            // The meshes take turns 0, 1, 0, 1, so each one is drawn again after the other has
            // been bound in between.
            int m = i & 1;
            rhi_cmd_bind_vertex_buffer(0, vb[m], 0);
            rhi_cmd_bind_index_buffer(ib[m]);
            rhi_cmd_draw_indexed(6, 0);
            rhi_cmd_draw(3, 0);
        }
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(rhi_record_draw_count(), st.draws) << st.what;
        // In a step with a cut buffer no recorded draw may use that buffer. The step with mesh -1
        // expects all eight draws, so the condition keeps vb from being indexed with -1.
        for (uint32_t d = 0; d < rhi_record_draw_count(); d++)
            EXPECT_NE(rhi_record_draw_at(d)->vertex_buffers[0], st.draws == 8 ? 0u : vb[st.mesh]) << st.what;
        if (st.draws == 8) EXPECT_EQ(err, "") << st.what;
        else EXPECT_NE(err.find("invalid vertex buffer or range"), std::string::npos) << st.what << ": " << err;
    }
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
}

TEST_F(Record, PassesNameTheirTargetAndRestoreGoesBack) {
    rhi_handle s = shader();
    uint32_t pipe = pipeline(s);
    rhi_handle color = texture(RHI_TEXTURE_CUBE, RHI_FORMAT_RGBA8, 8, 8, RHI_USAGE_SAMPLED | RHI_USAGE_COLOR_TARGET);
    rhi_handle depth = texture(RHI_TEXTURE_2D, RHI_FORMAT_D16, 8, 8, RHI_USAGE_DEPTH_TARGET);
    ASSERT_TRUE(pipe && color && depth);
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    ASSERT_EQ(rhi_cmd_clear_main(rhi_contract::rgba(0, 0, 0, 1), 1.0f), RHI_OK);
    rhi_cmd_bind_pipeline(pipe);
    rhi_state_snapshot snap;
    // Saved while the main frame is the target, so restoring after the pass brings back the main
    // viewport along with the bindings.
    rhi_cmd_save_state(&snap);
    rhi_pass_desc p{};
    p.color_texture = color;
    p.color_face = 4;
    p.depth_texture = depth;
    p.color_load = RHI_LOAD_CLEAR;
    ASSERT_EQ(rhi_cmd_begin_pass(&p), RHI_OK);
    rhi_cmd_draw(3, 0);
    rhi_cmd_end_pass();
    rhi_cmd_restore_state(&snap);
    rhi_cmd_draw(3, 0);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
    ASSERT_EQ(rhi_record_draw_count(), 2u);
    const rhi_record_draw* in = rhi_record_draw_at(0);
    EXPECT_EQ(in->target_color, color);
    EXPECT_EQ(in->target_face, 4u);
    EXPECT_EQ(in->target_depth, depth);
    // The case never sets a viewport: beginning the pass makes it the size of the target, 8 pixels
    // wide.
    EXPECT_EQ(in->viewport[2], 8);
    const rhi_record_draw* out = rhi_record_draw_at(1);
    EXPECT_EQ(out->target_color, 0u);
    EXPECT_EQ(out->viewport[2], RHI_TEST_W);
}

TEST_F(Record, KeepsTheBytesItWasGiven) {
    const uint8_t init[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    rhi_handle b = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, 8, init);
    ASSERT_NE(b, 0u);
    const uint8_t patch[2] = {9, 9};
    ASSERT_EQ(rhi_buffer_update(b, 6, 2, patch), RHI_OK);
    uint64_t n = 0;
    const uint8_t* got = rhi_record_buffer_data(b, &n);
    ASSERT_EQ(n, 8u);
    const uint8_t want[8] = {1, 2, 3, 4, 5, 6, 9, 9};
    EXPECT_EQ(memcmp(got, want, 8), 0);
    // Replacing with null data still sets the new size. The data pointer is fetched again
    // afterwards, and just the size is checked because no contents were given.
    ASSERT_EQ(rhi_buffer_replace(b, 3, nullptr), RHI_OK);
    rhi_record_buffer_data(b, &n);
    EXPECT_EQ(n, 3u);

    // 3 x 1 RGB8 rows are 9 bytes, unpadded; level 1 is 1 x 1.
    rhi_handle t = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGB8, 3, 1, RHI_USAGE_SAMPLED);
    const uint8_t row[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(rhi_texture_upload(t, 0, 0, row, 9), RHI_OK);
    EXPECT_EQ(rhi_texture_upload(t, 0, 0, row, 8), RHI_ERR_INVALID) << "short data is never read past";
    ASSERT_EQ(rhi_texture_upload(t, 0, 1, row, 3), RHI_OK);
    const uint8_t* lvl = rhi_record_texture_data(t, 0, 0, &n);
    // The refused upload of 8 bytes must have left the earlier 9 in place. A 3 x 1 texture has two
    // levels, so level 2 below gives null.
    ASSERT_EQ(n, 9u);
    EXPECT_EQ(memcmp(lvl, row, 9), 0);
    rhi_record_texture_data(t, 0, 1, &n);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(rhi_record_texture_data(t, 0, 2, &n), nullptr);

    // Copies give the texture the rectangle's size.
    rhi_handle c = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 1, 1, RHI_USAGE_SAMPLED | RHI_USAGE_COPY_DST);
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    // The rectangle is x 2, y 2, width 10, height 6, and the 1 x 1 texture takes on its size, 10 x
    // 6.
    ASSERT_EQ(rhi_cmd_copy_main_to_texture(c, 2, 2, 10, 6), RHI_OK);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
    int32_t w = 0, h = 0;
    rhi_record_texture_size(c, &w, &h);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 6);
}

// A stream buffer rewritten between draws: each draw's copy holds what it
// drew from, from its bound offset; off, nothing is kept.
TEST_F(Record, DrawsKeepTheirVerticesWhenAsked) {
    rhi_handle s = shader();
    uint32_t pipe = pipeline(s);
    rhi_handle vb = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STREAM, 200, nullptr);
    ASSERT_TRUE(pipe && vb);
    const uint8_t a[16] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4}, b[4] = {9, 9, 9, 9};
    // Keeps up to 8 bytes of vertex data for each draw from now on. The setting outlives a frame,
    // so the case turns it off again with 0 before its last draw.
    rhi_record_keep_vertices(8);
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    rhi_cmd_bind_pipeline(pipe);
    ASSERT_EQ(rhi_buffer_update(vb, 0, 16, a), RHI_OK);
    rhi_cmd_bind_vertex_buffer(0, vb, 4);
    rhi_cmd_draw(1, 0);
    ASSERT_EQ(rhi_buffer_update(vb, 12, 4, b), RHI_OK);
    rhi_cmd_bind_vertex_buffer(0, vb, 12);
    rhi_cmd_draw(1, 0);
    rhi_record_keep_vertices(0);
    rhi_cmd_draw(1, 0);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
    uint32_t n = 0;
    const uint8_t* first = rhi_record_draw_vertices(0, &n);
    ASSERT_EQ(n, 8u);
    // The bind at offset 4 makes the copy start at the twos: four bytes of 2, then four of 3.
    EXPECT_EQ(memcmp(first, a + 4, 8), 0);
    const uint8_t* second = rhi_record_draw_vertices(1, &n);
    ASSERT_EQ(n, 8u);
    // The second copy starts at byte 12, where the update put four nines. The other four bytes
    // were never written, so they are not compared.
    EXPECT_EQ(memcmp(second, b, 4), 0);
    EXPECT_EQ(rhi_record_draw_vertices(2, &n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(rhi_record_draw_vertices(3, &n), nullptr);
}

TEST_F(Record, LiveCountsFollowCreateAndDestroy) {
    // Other objects may be alive already, so the counts are compared with this starting point and
    // not with fixed numbers.
    rhi_record_counts before = rhi_record_live();
    rhi_handle b = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STREAM, 0);
    rhi_handle t = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 1, 1, RHI_USAGE_SAMPLED);
    rhi_handle s = shader();
    rhi_handle tm = rhi_timer_create();
    rhi_record_counts during = rhi_record_live();
    EXPECT_EQ(during.buffers, before.buffers + 1);
    EXPECT_EQ(during.textures, before.textures + 1);
    EXPECT_EQ(during.shaders, before.shaders + 1);
    EXPECT_EQ(during.timers, before.timers + 1);
    rhi_buffer_destroy(b);
    rhi_texture_destroy(t);
    rhi_shader_destroy(s);
    // The fixture has no list for timers, so the case destroys this one itself. The other three
    // are also taken out of their lists below, since they are already gone.
    rhi_timer_destroy(tm);
    forget(&buffers, b);
    forget(&textures, t);
    forget(&shaders, s);
    rhi_record_counts after = rhi_record_live();
    EXPECT_EQ(after.buffers, before.buffers);
    EXPECT_EQ(after.textures, before.textures);
    EXPECT_EQ(after.shaders, before.shaders);
    EXPECT_EQ(after.timers, before.timers);
}

TEST_F(Record, ReportsTheCapabilitiesItWasGiven) {
    // A copy is needed: after the device is destroyed rhi_caps reports zeros, as the check below
    // shows.
    rhi_device_caps caps = *rhi_caps();
    caps.gpu_timer = 0;
    caps.wireframe = 0;
    caps.max_anisotropy = 1.0f;
    rhi_device_destroy();
    EXPECT_EQ(rhi_caps()->backend, 0) << "all zero without a device";
    // The capabilities are set between destroying one device and creating the next, since the new
    // device reports what it finds at creation.
    rhi_record_set_caps(&caps);
    rhi_device_desc d = {RHI_BACKEND_DEFAULT, 0, rhi_test_window()};
    ASSERT_EQ(rhi_device_create(&d), RHI_OK);
    EXPECT_EQ(rhi_timer_create(), 0u);
    EXPECT_EQ(rhi_cmd_set_wireframe(1), RHI_ERR_BACKEND);
    rhi_device_destroy();
    rhi_record_set_caps(nullptr);
    // Null brings the usual capabilities back, and the new device is left alive for the cases that
    // follow. Wireframe is switched off again for the same reason.
    ASSERT_EQ(rhi_device_create(&d), RHI_OK);
    EXPECT_EQ(rhi_cmd_set_wireframe(1), RHI_OK);
    EXPECT_EQ(rhi_cmd_set_wireframe(0), RHI_OK);
}

}  // namespace

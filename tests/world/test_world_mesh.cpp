// The world debug view on the recording backend: the shader's files and
// their built-in copies, the draws with their pipeline, skipped batches,
// the wireframe switch, and the debug batches' buffers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fx_chunk.h"
#include "render/render.h"
#include "rhi/rhi_record.h"
#include "rhi_record_view.h"
#include "rhi_test_env.h"
#include "world/world_mesh.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// The root comes from TARVEX_SOURCE_DIR and falls back to the current directory. A call made while
// a WorkDir is alive therefore needs an absolute path in the variable. A file that cannot be
// opened gives an empty string, not an error, so callers must check the size where that matters.
std::string source_file(const char* rel) {
    const char* root = getenv("TARVEX_SOURCE_DIR");
    std::ifstream f(std::string(root ? root : ".") + "/" + rel, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs fn inside a fresh working directory, optionally holding copies of
// the shader files under src/.
struct WorkDir {
    std::string dir, old;
    // The old directory is saved before the change so the destructor can go back to it. The shader
    // loader looks its files up relative to the working directory, which is why the process has to
    // move and not just a path variable.
    WorkDir() {
        dir = fx_temp_dir("world-debug");
        char buf[4096];
        old = getcwd(buf, sizeof buf) ? buf : ".";
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    // The folder src/ is made on each call, and mkdir -p accepts one that already exists. Other
    // subfolders are not created, so rel should name a file directly under src/.
    void put(const char* rel, const std::string& text) {
        EXPECT_EQ(system(("mkdir -p '" + dir + "/src'").c_str()), 0);
        fx_write_file(dir + "/" + rel, text.data(), text.size());
    }
    // The process leaves the directory before the tree is removed. In the other order it would be
    // left standing in a deleted directory and later relative paths would fail.
    ~WorkDir() {
        EXPECT_EQ(chdir(old.c_str()), 0);
        fx_remove_tree(dir);
    }
};

// A 36-byte world vertex.
struct wv {
    // Eight floats and four bytes put the position at offset 0, the texture coordinates at 12, the
    // normal at 20 and the colour at 32. The pipeline test expects these same offsets from the
    // attributes.
    float x, y, z, u, v, nx, ny, nz;
    uint8_t rgba[4];
};
// Stops the build if padding or a new field changes the size, since these arrays are handed to the
// upload as raw vertex data.
static_assert(sizeof(wv) == WORLD_VERTEX_BYTES, "world vertex");

// Owns the buffers of one uploaded triangle for the length of a scope. Tests copy the inner b into
// draw lists; those copies carry the same handles, so the Batch has to outlive the draw.
struct Batch {
    world_mesh_batch b{};
    Batch(int32_t index_count, const char* label, int32_t tag) {
        const wv v[3] = {{0, 0, 0, 0, 0, 0, 0, 1, {1, 2, 3, 4}},
                         {1, 0, 0, 1, 0, 0, 0, 1, {5, 6, 7, 8}},
                         {0, 1, 0, 0, 1, 0, 0, 1, {9, 10, 11, 12}}};
        const uint16_t ix[3] = {0, 1, 2};
        // The index count is passed on as given although ix holds three indices, so 0 and 3 are
        // the values that fit. Zero gives a batch that the draw must skip.
        upload_world_mesh_to_gpu(&b, v, 3, ix, index_count, label, tag);
    }
    ~Batch() { destroy_world_mesh_batch(&b); }
};

// The built-in texts are used only where the working directory has no shader file, so the result
// depends on where the caller stands. What the load prints goes to err, and the caller has to
// destroy the shader it gets back.
rhi_handle load_builtin(std::string* err) {
    rhi_handle h = 0;
    *err = rhi_capture_stderr([&] { h = world_debug_shader_load(WORLD_DEBUG_VERTEX_FILE, WORLD_DEBUG_FRAGMENT_FILE); });
    return h;
}

// The built-in texts are the OpenGL forms the build makes of the files: the
// stage's define and the OpenGL prelude, then the file as it stands.
TEST(WorldDebug, BuiltInTextsAreTheSourceFiles) {
    struct tcase {
        const char* text;
        size_t len;
        const char* file;
        const char* stage;
    };
    const tcase cases[] = {
        {src_world_debug_120_vert, src_world_debug_120_vert_len, "src/world_debug_120.vert", "#define RHI_STAGE_VERTEX 1\n"},
        {src_world_debug_120_frag, src_world_debug_120_frag_len, "src/world_debug_120.frag", "#define RHI_STAGE_FRAGMENT 1\n"},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.file);
        std::string file = source_file(c.file);
        // An unreadable source file comes back empty; stopping here reports that directly instead
        // of as a long text mismatch.
        ASSERT_GT(file.size(), 100u);
        EXPECT_EQ(std::string(c.text, c.len), c.stage + source_file("src/shaders/prelude_gl.glsl") + file);
        // The length leaves out the terminating zero, so the byte just past it must be that zero
        // for the text to work as a C string as well.
        EXPECT_EQ(c.text[c.len], 0);
    }
}

TEST(WorldDebug, ParameterBlockLayout) {
    EXPECT_EQ(rhi_param_layout_check(&world_debug_params_layout), RHI_OK);
    // The matrix takes 16 floats, 64 bytes, so the mode starts at 64 and ends at 68. The block
    // size is that end rounded up to the next multiple of 16, which is 80.
    EXPECT_EQ(world_debug_params_layout.size, 80u);
    ASSERT_EQ(world_debug_params_layout.field_count, 2u);
    EXPECT_STREQ(world_debug_params_layout.fields[0].name, "u_MVP");
    EXPECT_EQ(world_debug_params_layout.fields[0].type, RHI_PARAM_MAT4);
    EXPECT_EQ(world_debug_params_layout.fields[0].offset, 0u);
    EXPECT_STREQ(world_debug_params_layout.fields[1].name, "u_DebugMode");
    EXPECT_EQ(world_debug_params_layout.fields[1].type, RHI_PARAM_INT);
    EXPECT_EQ(world_debug_params_layout.fields[1].offset, 64u);
}

// Which files the working directory holds decides the lines printed.
TEST(WorldDebug, MissingFilesFallBackToTheBuiltInCopies) {
    struct lcase {
        const char* what;
        bool vert, frag;
        const char* lines;
    };
    const lcase cases[] = {
        {"neither file",
         false, false,
         "world_debug: src/world_debug_120.vert not found, using embedded vertex shader\n"
         "world_debug: src/world_debug_120.frag not found, using embedded fragment shader\n"},
        {"fragment file only", false, true,
         "world_debug: src/world_debug_120.vert not found, using embedded vertex shader\n"},
        {"vertex file only", true, false,
         "world_debug: src/world_debug_120.frag not found, using embedded fragment shader\n"},
        {"both files", true, true, ""},
    };
    // Each row gets its own empty directory, so a file put there for one row cannot hide a missing
    // one in the next.
    for (const lcase& c : cases) {
        SCOPED_TRACE(c.what);
        WorkDir wd;
        if (c.vert) wd.put("src/world_debug_120.vert", source_file("src/world_debug_120.vert"));
        if (c.frag) wd.put("src/world_debug_120.frag", source_file("src/world_debug_120.frag"));
        std::string err;
        rhi_handle h = load_builtin(&err);
        EXPECT_NE(h, 0u);
        // The whole captured text is compared, so an additional message fails the row too, and
        // with both files present nothing may be printed. The vertex line comes before the
        // fragment line.
        EXPECT_EQ(err, c.lines);
        EXPECT_STREQ(rhi_record_shader_label(h), "world_debug");
        EXPECT_NE(rhi_shader_params(h, 0), nullptr);
        rhi_shader_destroy(h);
    }
    // A folder where the file should be is no file either.
    WorkDir wd;
    // On Linux a folder can be opened for reading and only the read itself fails, so a reader that
    // checks the open alone would not return null here.
    ASSERT_EQ(system(("mkdir -p '" + wd.dir + "/src/world_debug_120.vert'").c_str()), 0);
    EXPECT_EQ(wm_read_text("src/world_debug_120.vert"), nullptr);
}

TEST(WorldDebug, ReadTextIsTheWholeFileWithATerminator) {
    WorkDir wd;
    // The explicit length of 24 keeps the zero byte in the middle and the six letters after it.
    // Built from the literal alone, the string would end at 17 characters and could not show that
    // the reader goes past a zero.
    std::string text("line one\nline two\0hidden", 24);
    wd.put("src/t.txt", text);
    char* got = wm_read_text("src/t.txt");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(0, memcmp(got, text.data(), text.size()));
    EXPECT_EQ(got[text.size()], 0);
    free(got);
    // An empty file gives an empty string that still has to be freed, while null is kept for a
    // file that could not be read. A caller can therefore tell the two apart.
    wd.put("src/empty.txt", "");
    got = wm_read_text("src/empty.txt");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got[0], 0);
    free(got);
    EXPECT_EQ(wm_read_text("src/none.txt"), nullptr);
    EXPECT_EQ(wm_read_text(nullptr), nullptr);
}

TEST(WorldDebug, UploadKeepsCountsTagAndLabel) {
    Batch a(3, "kerb", 7);
    EXPECT_NE(a.b.vertex_buffer, 0u);
    EXPECT_NE(a.b.index_buffer, 0u);
    EXPECT_EQ(a.b.index_count, 3);
    EXPECT_EQ(a.b.tag, 7);
    EXPECT_STREQ(a.b.label, "kerb");
    EXPECT_EQ(rhi_record_buffer_as<wv>(a.b.vertex_buffer).size(), 3u);
    std::vector<uint16_t> ix = rhi_record_buffer_as<uint16_t>(a.b.index_buffer);
    EXPECT_EQ(ix, (std::vector<uint16_t>{0, 1, 2}));

    world_mesh_batch b;
    // The batch is filled with a junk pattern first, so the zero handles and the empty label
    // checked below must have been written by the upload.
    memset(&b, 0x55, sizeof b);
    upload_world_mesh_to_gpu(&b, nullptr, 3, nullptr, 12, nullptr, -4);
    EXPECT_EQ(b.vertex_buffer, 0u);
    EXPECT_EQ(b.index_buffer, 0u);
    EXPECT_EQ(b.index_count, 12);
    EXPECT_EQ(b.tag, -4);
    EXPECT_STREQ(b.label, "");  // a null label is stored empty

    // The label keeps 63 characters, leaving one byte for the terminator, so a label of 100
    // letters is cut and not refused.
    std::string longer(100, 'L');
    Batch c(3, longer.c_str(), 0);
    EXPECT_EQ(std::string(c.b.label), longer.substr(0, 63));

    // One buffer refused: no half batch is left.
    rhi_record_counts before = rhi_record_live();
    rhi_record_fail(RHI_REC_FAIL_BUFFER_CREATE, 1, 1);
    world_mesh_batch d;
    std::string err = rhi_capture_stderr([&] {
        const wv v[3] = {};
        const uint16_t i3[3] = {0, 1, 2};
        upload_world_mesh_to_gpu(&d, v, 3, i3, 3, "x", 1);
    });
    // The forced failure is switched off before the checks, or it could reach buffers created
    // later. The live buffer count must match the one taken before the upload: a buffer that was
    // created before the refusal has been released again.
    rhi_record_fail(0, 0, 0);
    EXPECT_EQ(d.vertex_buffer, 0u);
    EXPECT_EQ(d.index_buffer, 0u);
    EXPECT_EQ(d.index_count, 3);
    EXPECT_EQ(rhi_record_live().buffers, before.buffers);

    // The destructor of a destroys this batch a second time at the end of the test. That works
    // because the first call sets the handles and the count to zero.
    destroy_world_mesh_batch(&a.b);
    EXPECT_EQ(a.b.vertex_buffer, 0u);
    EXPECT_EQ(a.b.index_count, 0);
    EXPECT_STREQ(a.b.label, "");
    destroy_world_mesh_batch(nullptr);
}

// The draws: pipeline state, block values, skipped batches, buffers bound.
TEST(WorldDebug, DrawsEveryBatchWithIndicesThroughOnePipeline) {
    std::string err;
    rhi_handle sh = load_builtin(&err);
    ASSERT_NE(sh, 0u);
    Batch a(3, "a", 0), empty(0, "empty", 1), b(3, "b", 2);
    // This batch has a count of 3 but no buffers, so it must be skipped for its missing handles;
    // the empty one has buffers and is skipped for its count of 0. Of the four entries the first
    // and last remain, giving two draws.
    world_mesh_batch novb{};
    novb.index_count = 3;
    const world_mesh_batch list[4] = {a.b, empty.b, novb, b.b};
    float mvp[16];
    // Sixteen different values, 0.5 to 15.5, make a transposed or shifted matrix show up in the
    // byte comparison.
    for (int i = 0; i < 16; i++) mvp[i] = (float)i + 0.5f;

    rhi_record_clear_log();
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    render_world_map(list, 4, sh, mvp, WORLD_DEBUG_NORMALS);
    rhi_frame_end();
    ASSERT_EQ(rhi_record_draw_count(), 2u);
    const rhi_handle vbs[2] = {a.b.vertex_buffer, b.b.vertex_buffer};
    const rhi_handle ibs[2] = {a.b.index_buffer, b.b.index_buffer};
    for (uint32_t i = 0; i < 2; i++) {
        const rhi_record_draw* d = rhi_record_draw_at(i);
        EXPECT_EQ(d->indexed, 1u);
        EXPECT_EQ(d->count, 3u);
        EXPECT_EQ(d->first, 0u);
        EXPECT_EQ(d->shader, sh);
        EXPECT_EQ(d->vertex_buffers[0], vbs[i]);
        EXPECT_EQ(d->vertex_offsets[0], 0u);
        EXPECT_EQ(d->index_buffer, ibs[i]);
        EXPECT_EQ(d->wireframe, 0);
        const WorldDebugParams* p = (const WorldDebugParams*)rhi_record_draw_params(i, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(0, memcmp(p->u_MVP, mvp, sizeof mvp));
        EXPECT_EQ(p->u_DebugMode, WORLD_DEBUG_NORMALS);
    }
    const rhi_pipeline_desc* pd = rhi_record_pipeline(rhi_record_draw_at(0)->pipeline);
    ASSERT_NE(pd, nullptr);
    EXPECT_EQ(pd->shader, sh);
    EXPECT_EQ(pd->depth_test, 1);
    EXPECT_EQ(pd->depth_write, 1);
    EXPECT_EQ(pd->depth_compare, RHI_COMPARE_LEQUAL);
    EXPECT_EQ(pd->blend, 0);
    EXPECT_EQ(pd->stride[0], 36u);
    ASSERT_EQ(pd->attribute_count, 4u);
    // Rows are compared in this order, which follows the offsets and not the locations: the
    // texture coordinates at 12 use location 2 and the normal at 20 uses location 1. Shader inputs
    // must keep these numbers.
    const rhi_vertex_attr want[4] = {{0, 0, 0, RHI_VERTEX_FLOAT3},
                                     {2, 0, 12, RHI_VERTEX_FLOAT2},
                                     {1, 0, 20, RHI_VERTEX_FLOAT3},
                                     {3, 0, 32, RHI_VERTEX_UBYTE4}};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(pd->attributes[k].location, want[k].location) << k;
        EXPECT_EQ(pd->attributes[k].binding, want[k].binding) << k;
        EXPECT_EQ(pd->attributes[k].offset, want[k].offset) << k;
        EXPECT_EQ(pd->attributes[k].format, want[k].format) << k;
    }

    // Without a matrix the block keeps the last one; the mode always follows.
    rhi_record_clear_log();
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    // The matrix expected below is the one from the earlier frame, so the block's contents must
    // last between calls and frames. A count of 1 limits the draw to the first batch.
    render_world_map(list, 1, sh, nullptr, 7);
    rhi_frame_end();
    ASSERT_EQ(rhi_record_draw_count(), 1u);
    const WorldDebugParams* p = (const WorldDebugParams*)rhi_record_draw_params(0, 0);
    EXPECT_EQ(0, memcmp(p->u_MVP, mvp, sizeof mvp));
    EXPECT_EQ(p->u_DebugMode, 7);

    // Nothing to draw with: no list, no shader, a stale shader.
    rhi_record_clear_log();
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    render_world_map(nullptr, 4, sh, mvp, 0);
    render_world_map(list, 4, 0, mvp, 0);
    rhi_frame_end();
    EXPECT_EQ(rhi_record_draw_count(), 0u);
    rhi_shader_destroy(sh);
}

// The pipeline follows the shader: a second shader makes its own, which is
// kept while that shader draws; going back makes the first one's again.
TEST(WorldDebug, PipelineFollowsTheShader) {
    std::string err;
    rhi_handle s1 = load_builtin(&err), s2 = load_builtin(&err);
    ASSERT_NE(s1, 0u);
    ASSERT_NE(s2, 0u);
    Batch a(3, "a", 0);
    rhi_record_clear_log();
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    // The order covers a change, a repeat and a return within one frame. Draws 1 and 2 must share
    // a pipeline, draw 0 must differ from draw 1, and draw 3 must have the same handle as draw 0.
    const rhi_handle order[4] = {s1, s2, s2, s1};
    for (rhi_handle s : order) render_world_map(&a.b, 1, s, nullptr, 0);
    rhi_frame_end();
    ASSERT_EQ(rhi_record_draw_count(), 4u);
    uint32_t p[4];
    for (uint32_t i = 0; i < 4; i++) {
        p[i] = rhi_record_draw_at(i)->pipeline;
        EXPECT_EQ(rhi_record_pipeline(p[i])->shader, order[i]) << i;
        EXPECT_EQ(rhi_record_draw_at(i)->shader, order[i]) << i;
    }
    EXPECT_NE(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    EXPECT_EQ(p[0], p[3]);
    rhi_shader_destroy(s1);
    rhi_shader_destroy(s2);
}

// Mode 2 draws its batches as wireframe and switches it off again, also
// with nothing to draw; other modes never switch it on.
TEST(WorldDebug, SolidModeDrawsWireframeAndSwitchesItOff) {
    std::string err;
    rhi_handle sh = load_builtin(&err);
    Batch a(3, "a", 0);
    world_mesh_batch none{};
    rhi_record_clear_log();
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    render_world_map(&a.b, 1, sh, nullptr, WORLD_DEBUG_SOLID);
    render_world_map(&a.b, 1, sh, nullptr, WORLD_DEBUG_PRELIGHT);
    // This call has no batches and adds no draw, so four calls log three draws and draw 2 is the
    // normals call after it. Were wireframe left on by the empty call, that draw would show it.
    render_world_map(&none, 0, sh, nullptr, WORLD_DEBUG_SOLID);
    render_world_map(&a.b, 1, sh, nullptr, WORLD_DEBUG_NORMALS);
    rhi_frame_end();
    ASSERT_EQ(rhi_record_draw_count(), 3u);
    EXPECT_EQ(rhi_record_draw_at(0)->wireframe, 1);
    EXPECT_EQ(rhi_record_draw_at(1)->wireframe, 0);
    EXPECT_EQ(rhi_record_draw_at(2)->wireframe, 0);
    const WorldDebugParams* p = (const WorldDebugParams*)rhi_record_draw_params(0, 0);
    EXPECT_EQ(p->u_DebugMode, WORLD_DEBUG_SOLID);
    rhi_shader_destroy(sh);
}

}  // namespace

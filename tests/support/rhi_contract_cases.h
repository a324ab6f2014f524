// Cases of the rendering interface contract, written against rhi.h alone so
// every backend runs the same suite. The including suite file:
//   - registers RhiDeviceEnv (one device for the process),
//   - defines rhi_contract_flat_sources(), the vertex and fragment texts of
//     the flat shader below for its backend,
//   - defines RHI_CONTRACT_PIXELS to 1 when the backend rasterises (the
//     pixel cases then draw flat shapes and check exact pixels),
//   - defines rhi_contract_after_case(), run at the end of every case (a
//     backend checks there what its own layers reported).
// Where the contract lets the backends differ, a case asks rhi_caps() which
// one it runs on.
// The stale-handle lines are capped per table for the life of the process,
// so only the two Stale* cases touch stale buffer and texture handles.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rhi/rhi.h"
#include "rhi_flat_shader.h"
#include "rhi_test_env.h"

#ifndef RHI_CONTRACT_PIXELS
// A suite that rasterises has to define this before the include. With the default of 0 the whole
// Pixels block at the end is compiled out, so its cases are absent from the run, not reported as
// skipped.
#define RHI_CONTRACT_PIXELS 0
#endif

// Declared at global scope, outside the namespace, and called from the shared TearDown. A suite
// that includes this header without defining it fails at link time.
void rhi_contract_after_case();

namespace rhi_contract {

// Fixture that owns what a case creates. The helpers below record each non-zero handle, so a case
// that stops early on an ASSERT still gives its resources back. Pipelines and samplers are not
// recorded, since the cases here have no call that destroys them.
struct Case : ::testing::Test {
    std::vector<rhi_handle> buffers, textures, shaders, timers;
    // Also leaves the shared device neutral for the next case: one device serves the whole
    // process, so an open pass or a bound buffer would otherwise carry over from case to case.
    void TearDown() override {
        for (rhi_handle h : buffers) rhi_buffer_destroy(h);
        for (rhi_handle h : textures) rhi_texture_destroy(h);
        for (rhi_handle h : shaders) rhi_shader_destroy(h);
        for (rhi_handle h : timers) rhi_timer_destroy(h);
        rhi_cmd_end_pass();
        // Slots 0 to 3 cover every vertex binding a pipeline may name; PipelineValidation expects
        // binding 4 to be refused.
        for (uint32_t s = 0; s < 4; s++) rhi_cmd_bind_vertex_buffer(s, 0, 0);
        rhi_cmd_bind_index_buffer(0);
        // Runs last so that it also sees whatever the destroy and unbind calls above made the
        // backend's layers report.
        rhi_contract_after_case();
    }
    // Kind and usage are plain integers, so a case can pass values outside the enums; the casts
    // carry them to the backend unchanged. A refused description returns 0 and nothing is
    // recorded.
    rhi_handle buffer(uint32_t kind, uint32_t usage, uint64_t size, const void* data = nullptr) {
        rhi_buffer_desc d = {rhi_buffer_kind(kind), rhi_buffer_usage(usage), size, data};
        rhi_handle h = rhi_buffer_create(&d);
        if (h) buffers.push_back(h);
        return h;
    }
    // Creates the texture only. Level 0 gets its storage from a later upload or copy, or through
    // allocated().
    rhi_handle texture(uint32_t type, uint32_t format, int w, int h, uint32_t usage) {
        rhi_texture_desc d = {rhi_texture_type(type), rhi_format(format), w, h, rhi_usage(usage)};
        rhi_handle t = rhi_texture_create(&d);
        if (t) textures.push_back(t);
        return t;
    }
    // Takes the shader from flat_shader() and adds just the ownership, so each call gives a
    // separate shader that TearDown destroys.
    rhi_handle shader() {
        rhi_handle s = flat_shader();
        if (s) shaders.push_back(s);
        return s;
    }
    // A texture with storage for level 0 of every face (render targets need it).
    rhi_handle allocated(uint32_t type, uint32_t format, int w, int h, uint32_t usage) {
        rhi_handle t = texture(type, format, w, h, usage);
        // Testing t in the loop condition skips the uploads after a failed create, leaving the
        // caller to see the 0. A cube needs six uploads, one for each face, because any face can
        // be a pass target; null data with size 0 reserves the level without writing texels.
        for (uint32_t f = 0; t && f < (type == RHI_TEXTURE_CUBE ? 6u : 1u); f++)
            EXPECT_EQ(rhi_texture_upload(t, f, 0, nullptr, 0), RHI_OK);
        return t;
    }
    // Returns 0 on failure. The id is not recorded: equal descriptions share one id, and a
    // pipeline stops binding once its shader is destroyed, as BindAndDrawChecks shows.
    uint32_t pipeline(rhi_handle s) {
        rhi_pipeline_desc p;
        flat_pipeline_desc(&p, s);
        return rhi_pipeline_create(&p);
    }
    // Forgets a handle the test destroyed itself.
    void forget(std::vector<rhi_handle>* v, rhi_handle h) {
        // Zeroes the entry instead of erasing it. TearDown then passes 0 to the destroy call,
        // which is quiet, whereas the dead handle would print a stale-handle line and use up one
        // of the capped ones.
        for (auto& x : *v)
            if (x == h) x = 0;
    }
};

// The Vulkan backend refuses draws, passes and timers outside a frame, and a
// frame begun inside another.
inline bool on_vulkan() { return rhi_caps()->backend == RHI_BACKEND_VULKAN; }

// Returns one shared static array so that a colour can be written inside a call. The next call
// overwrites it, so use the result at once and never take two of them in the same expression.
inline const float* rgba(float r, float g, float b, float a) {
    static float c[4];
    c[0] = r, c[1] = g, c[2] = b, c[3] = a;
    return c;
}

// --- device and frames ---------------------------------------------------------

TEST_F(Case, DeviceCapsAndFrames) {
    const rhi_device_caps* caps = rhi_caps();
    ASSERT_NE(caps, nullptr);
    EXPECT_TRUE(caps->backend == RHI_BACKEND_GL || caps->backend == RHI_BACKEND_VULKAN);
    EXPECT_GE(caps->max_anisotropy, 1.0f);
    EXPECT_GT(caps->max_texture_size, 0);
    EXPECT_GT(caps->max_viewport_w, 0);

    // The environment already holds the process's device, so even a well-formed second description
    // has to be refused, and the first device has to go on working for the rest of the suite.
    rhi_device_desc again = {RHI_BACKEND_DEFAULT, 0, rhi_test_window()};
    EXPECT_EQ(rhi_device_create(&again), RHI_ERR_INVALID);
    EXPECT_EQ(rhi_device_create(nullptr), RHI_ERR_INVALID);
    // 2 stands in for a backend that cannot be prepared: preparing reports a backend error, and
    // the window flags come back as 0.
    EXPECT_EQ(rhi_prepare_window(2), RHI_ERR_BACKEND);
    EXPECT_EQ(rhi_window_flags(2), 0u);

    // Starting from -1 shows that the call really wrote both values.
    int w = -1, h = -1;
    rhi_drawable_size(&w, &h);
    EXPECT_EQ(w, RHI_TEST_W);
    EXPECT_EQ(h, RHI_TEST_H);
    // Either output may be null. There is no result to check, so surviving the call is the test.
    rhi_drawable_size(nullptr, nullptr);

    rhi_frame_info a{}, b{};
    ASSERT_EQ(rhi_frame_begin(&a), RHI_OK);
    EXPECT_EQ(a.width, RHI_TEST_W);
    EXPECT_EQ(a.height, RHI_TEST_H);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
    ASSERT_EQ(rhi_frame_begin(&b), RHI_OK);
    // The index grows by exactly one for each begun and ended frame, with no gap between
    // neighbours.
    EXPECT_EQ(b.frame_index, a.frame_index + 1);
    // On Vulkan the refused begin must leave the outer frame open, because the single end below
    // has to succeed. On GL the nested begin is accepted, and that same single end is still all it
    // takes.
    EXPECT_EQ(rhi_frame_begin(nullptr), on_vulkan() ? RHI_ERR_INVALID : RHI_OK) << "a frame inside a frame";
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
    if (on_vulkan()) {
        EXPECT_EQ(rhi_frame_end(), RHI_ERR_INVALID) << "no frame is open";
    }
}

// Covers the clear and the read-back together: when each is allowed, how rows are laid out with
// tight and wide pitches, and which rectangles are refused.
TEST_F(Case, ClearMainAndReadBackLayout) {
    float c[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_EQ(rhi_cmd_clear_main(c, 1.0f), RHI_ERR_INVALID) << "outside a frame";
    uint8_t px[4];
    EXPECT_EQ(rhi_read_pixels(0, 0, 1, 1, RHI_FORMAT_RGBA8, px, 0), RHI_ERR_INVALID) << "outside a frame";

    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    EXPECT_EQ(rhi_cmd_clear_main(nullptr, 1.0f), RHI_ERR_INVALID);
    ASSERT_EQ(rhi_cmd_clear_main(c, 1.0f), RHI_OK);

    // Pitch 0 means tightly packed rows: the vector has exactly width * height * 3 bytes, so
    // padded rows would not fit. The 0x55 fill differs from both 255 and 0, so a byte that was not
    // written fails the loop below.
    std::vector<uint8_t> rgb(RHI_TEST_W * RHI_TEST_H * 3, 0x55);
    ASSERT_EQ(rhi_read_pixels(0, 0, RHI_TEST_W, RHI_TEST_H, RHI_FORMAT_RGB8, rgb.data(), 0), RHI_OK);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        ASSERT_EQ(rgb[i], 255);
        ASSERT_EQ(rgb[i + 1], 0);
        ASSERT_EQ(rgb[i + 2], 0);
    }
    // A wider pitch leaves the gap between rows alone.
    std::vector<uint8_t> wide(2 * 16, 0x77);
    // Two RGBA8 pixels take 8 bytes, so with a pitch of 16 the first row fills bytes 0 to 7 and
    // the second 16 to 23. Bytes 8 to 15 and 24 to 31 must keep their 0x77, and the checks at 8
    // and 31 look at one of each.
    ASSERT_EQ(rhi_read_pixels(3, 4, 2, 2, RHI_FORMAT_RGBA8, wide.data(), 16), RHI_OK);
    EXPECT_EQ(wide[0], 255);
    EXPECT_EQ(wide[3], 255);
    EXPECT_EQ(wide[8], 0x77);
    EXPECT_EQ(wide[16], 255);
    EXPECT_EQ(wide[31], 0x77);

    // One read that must be refused, in the argument order of rhi_read_pixels without the
    // destination.
    struct Bad {
        int32_t x, y, w, h;
        uint32_t format;
        uint64_t pitch;
    };
    // The rows go wrong in one way each. The two huge pitches target the size arithmetic: with
    // 2^62 the third row would start at 2^63, and UINT64_MAX plus a 3-byte row wraps round to 2,
    // which looks like a tiny size.
    const Bad bad[] = {
        {0, 0, 1, 1, RHI_FORMAT_BC1, 0},                        // format
        {0, 0, 0, 1, RHI_FORMAT_RGBA8, 0},                      // empty
        {-1, 0, 1, 1, RHI_FORMAT_RGBA8, 0},                     // negative origin
        {RHI_TEST_W - 1, 0, 2, 1, RHI_FORMAT_RGBA8, 0},         // past the right edge
        {0, RHI_TEST_H - 1, 1, 2, RHI_FORMAT_RGBA8, 0},         // past the bottom
        {0, 0, 2, 1, RHI_FORMAT_RGBA8, 7},                      // pitch below a row
        {0, 0, 1, 3, RHI_FORMAT_RGBA8, (uint64_t)1 << 62},      // rows past 2^63
        {0, 0, 1, 2, RHI_FORMAT_RGB8, UINT64_MAX},              // pitch wraps
    };
    // The destination holds only 32 bytes, so the checks have to finish before anything is
    // written.
    for (const Bad& b : bad)
        EXPECT_EQ(rhi_read_pixels(b.x, b.y, b.w, b.h, b.format, wide.data(), b.pitch), RHI_ERR_INVALID)
            << b.x << "," << b.y << " " << b.w << "x" << b.h << " pitch " << b.pitch;
    EXPECT_EQ(rhi_read_pixels(0, 0, 1, 1, RHI_FORMAT_RGBA8, nullptr, 0), RHI_ERR_INVALID);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
}

// --- buffers -------------------------------------------------------------------

TEST_F(Case, BufferDescriptionsAndRanges) {
    struct Bad {
        uint32_t kind, usage;
        uint64_t size;
    };
    // Each row breaks one field: kind 0 and kind 3 lie on either side of the valid kinds, usage 2
    // is past the valid ones, and the last size is 2^63, one more than a signed 64-bit size can
    // hold.
    const Bad bad[] = {{0, 0, 4}, {3, 0, 4}, {1, 2, 4}, {2, 0, (uint64_t)INT64_MAX + 1}};
    for (const Bad& b : bad) {
        rhi_buffer_desc d = {rhi_buffer_kind(b.kind), rhi_buffer_usage(b.usage), b.size, nullptr};
        // The expectation sits inside the captured call so that the result and the printed text
        // are checked for the same attempt. The text is compared whole, so a second line would
        // fail as well.
        std::string err = rhi_capture_stderr([&] { EXPECT_EQ(rhi_buffer_create(&d), 0u); });
        EXPECT_EQ(err, "rhi: buffer_create: invalid description\n");
    }
    EXPECT_EQ(rhi_capture_stderr([] { EXPECT_EQ(rhi_buffer_create(nullptr), 0u); }),
              "rhi: buffer_create: invalid description\n");

    uint8_t data[16] = {0};
    rhi_handle s = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, 16, data);
    ASSERT_NE(s, 0u);
    // An update needs offset + size <= 16. 0 + 16 fits and 16 + 0 is an empty write at the very
    // end, but 8 + 9 = 17 does not fit, and offset 17 is refused even with no bytes. For 4 +
    // UINT64_MAX the sum wraps to 3, so the check must not rely on a plain addition.
    EXPECT_EQ(rhi_buffer_update(s, 0, 16, data), RHI_OK);
    EXPECT_EQ(rhi_buffer_update(s, 16, 0, data), RHI_OK);
    EXPECT_EQ(rhi_buffer_update(s, 8, 9, data), RHI_ERR_INVALID);
    EXPECT_EQ(rhi_buffer_update(s, 17, 0, data), RHI_ERR_INVALID);
    EXPECT_EQ(rhi_buffer_update(s, 4, UINT64_MAX, data), RHI_ERR_INVALID);
    EXPECT_EQ(rhi_buffer_update(s, 0, 4, nullptr), RHI_ERR_INVALID);

    // A stream buffer may start empty; it has no bytes until replaced.
    rhi_handle st = buffer(RHI_BUFFER_INDEX, RHI_BUFFER_STREAM, 0);
    ASSERT_NE(st, 0u);
    EXPECT_EQ(rhi_buffer_update(st, 0, 1, data), RHI_ERR_INVALID);
    // Replacing sets a new size as well as new bytes: after it 0 + 8 fits and 1 + 8 = 9 does not.
    EXPECT_EQ(rhi_buffer_replace(st, 8, data), RHI_OK);
    EXPECT_EQ(rhi_buffer_update(st, 0, 8, data), RHI_OK);
    EXPECT_EQ(rhi_buffer_update(st, 1, 8, data), RHI_ERR_INVALID);
    EXPECT_EQ(rhi_buffer_replace(st, (uint64_t)INT64_MAX + 1, nullptr), RHI_ERR_INVALID);
    // Null data is allowed here and still resizes the buffer, so the update of 8 bytes that worked
    // a moment ago must now fail.
    EXPECT_EQ(rhi_buffer_replace(st, 4, nullptr), RHI_OK);
    EXPECT_EQ(rhi_buffer_update(st, 0, 8, data), RHI_ERR_INVALID) << "the size became 4";

    // Handle 0 fails quietly everywhere.
    std::string quiet = rhi_capture_stderr([&] {
        EXPECT_EQ(rhi_buffer_update(0, 0, 1, data), RHI_ERR_INVALID);
        EXPECT_EQ(rhi_buffer_replace(0, 1, data), RHI_ERR_INVALID);
        rhi_buffer_destroy(0);
    });
    // Handle 0 means no resource, not a stale one, so these calls must neither print nor use up a
    // capped stale-handle line.
    EXPECT_EQ(quiet, "");
}

TEST_F(Case, HandlesCarryGenerationsAndReuseLastFreed) {
    rhi_handle a = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STREAM, 0);
    rhi_handle b = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STREAM, 0);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    // A handle keeps its slot in the low 24 bits and a generation in the top 8. For example
    // 0x02000005 is slot value 5 at generation 2. Two live buffers must differ in the slot part,
    // not just in the generation.
    EXPECT_NE(a & 0xFFFFFF, b & 0xFFFFFF);
    rhi_buffer_destroy(a);
    forget(&buffers, a);
    rhi_handle c = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STREAM, 0);
    // Freed slots are handed out last in, first out. The raised generation is what lets the
    // backend tell the old handle a from the new handle c, although both name the same slot.
    EXPECT_EQ(c & 0xFFFFFF, a & 0xFFFFFF) << "last freed slot first";
    EXPECT_EQ(c >> 24, (a >> 24) + 1);

    // A texture slot hands out generations 0..255, then retires.
    rhi_handle t = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 1, 1, RHI_USAGE_SAMPLED);
    ASSERT_NE(t, 0u);
    // From here the loop destroys and creates this slot's textures by itself, so TearDown must not
    // see the first handle again.
    forget(&textures, t);
    uint32_t slot = t & 0xFFFFFF;
    rhi_texture_desc d = {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 1, 1, RHI_USAGE_SAMPLED};
    // Starts from whatever generation earlier cases left the slot at and climbs to 255, so the
    // number of rounds varies while the end point does not.
    while ((t >> 24) < 255) {
        EXPECT_EQ(rhi_texture_is_live(t), 1);
        rhi_texture_destroy(t);
        EXPECT_EQ(rhi_texture_is_live(t), 0);
        rhi_handle n = rhi_texture_create(&d);
        // An ASSERT, because the loop counts on getting the same slot back every time. Creating
        // another texture in between would take the freed slot and break the climb.
        ASSERT_EQ(n & 0xFFFFFF, slot);
        ASSERT_EQ(n >> 24, (t >> 24) + 1);
        t = n;
    }
    // Frees the slot at generation 255. Another reuse would have to wrap to generation 0 and could
    // make a very old handle look live again, so the next texture must come from a different slot.
    rhi_texture_destroy(t);
    rhi_handle n = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 1, 1, RHI_USAGE_SAMPLED);
    ASSERT_NE(n, 0u);
    EXPECT_NE(n & 0xFFFFFF, slot) << "a retired slot is never reused";
    // A dead handle gives 0. StaleTextureHandlesPrintCappedLines counts its printed lines from
    // zero in the same process, so this lookup must not use one up.
    EXPECT_EQ(rhi_texture_native_id(t), 0u);
    EXPECT_NE(rhi_texture_native_id(n), 0u);
}

// Runs five operations on one dead buffer for three rounds and checks two kinds of output: the
// stale-handle line, which stops after eight, and the draw errors, which do not.
TEST_F(Case, StaleBufferHandlesPrintCappedLines) {
    rhi_handle b = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, 64);
    ASSERT_NE(b, 0u);
    rhi_buffer_destroy(b);
    forget(&buffers, b);
    char hex[16];
    snprintf(hex, sizeof(hex), "0x%08x", b);
    uint8_t data[4] = {0};

    // Build a draw that reads the stale buffer.
    rhi_handle sh = shader();
    ASSERT_NE(sh, 0u);
    uint32_t pipe = pipeline(sh);
    ASSERT_NE(pipe, 0u);

    // One operation on the dead handle. run is a plain function pointer, so the lambdas capture
    // nothing and receive the handle and the bytes as arguments. extra is the uncapped text that
    // follows the stale line.
    struct Op {
        const char* name;
        std::string extra;
        void (*run)(rhi_handle, uint8_t*);
    };
    const Op ops[] = {
        {"buffer_update", "", [](rhi_handle h, uint8_t* d) { EXPECT_EQ(rhi_buffer_update(h, 0, 1, d), RHI_ERR_INVALID); }},
        {"buffer_replace", "", [](rhi_handle h, uint8_t* d) { EXPECT_EQ(rhi_buffer_replace(h, 1, d), RHI_ERR_INVALID); }},
        {"buffer_destroy", "", [](rhi_handle h, uint8_t*) { rhi_buffer_destroy(h); }},
        {"draw", "rhi: draw: invalid vertex buffer or range\n",
         [](rhi_handle h, uint8_t*) {
             // Binding a dead buffer is silent. The handle is resolved when the draw needs it,
             // which is why the line names draw and not the bind call.
             rhi_cmd_bind_vertex_buffer(0, h, 0);
             rhi_cmd_draw(3, 0);
         }},
        {"draw_indexed", "rhi: draw_indexed: invalid index buffer or range\n",
         [](rhi_handle h, uint8_t*) {
             // The dead vertex buffer from the previous operation is still bound at slot 0, yet
             // only the index buffer is reported: its check comes first and ends the draw.
             rhi_cmd_bind_index_buffer(h);
             rhi_cmd_draw_indexed(3, 0);
         }},
    };
    // No frame is open here, so the buffer checks have to run, and print, before a backend turns
    // the draw down for being outside a frame.
    rhi_cmd_bind_pipeline(pipe);
    // Counts attempts, not lines. Round 0 gives five lines and round 1 three more, up to
    // buffer_destroy. From the draw of round 1 on, the stale line is gone and only extra remains.
    // The count starts at 0, so an earlier stale buffer handle in the same process would shift all
    // of this.
    int printed = 0;
    for (int round = 0; round < 3; round++) {
        for (const Op& op : ops) {
            std::string err = rhi_capture_stderr([&] { op.run(b, data); });
            std::string want;
            if (printed < 8) want = std::string("rhi: ") + op.name + ": stale or invalid buffer handle " + hex + "\n";
            EXPECT_EQ(err, want + op.extra) << op.name << " round " << round;
            printed++;
        }
    }
    rhi_cmd_bind_vertex_buffer(0, 0, 0);
    rhi_cmd_bind_index_buffer(0);
}

// --- textures and samplers -----------------------------------------------------

TEST_F(Case, TextureDescriptions) {
    // One description and whether it must be accepted; type and format are integers so that values
    // outside the enums fit.
    struct Desc {
        uint32_t type, format;
        int w, h;
        uint32_t usage;
        bool ok;
    };
    // Rules the rows fix: width and height are above 0, usage is not empty and has no unknown bit
    // such as 16, and a cube is square. DEPTH is 2D only and needs the copy usage next to
    // sampling. D16 is 2D only and a depth target that cannot also be sampled, while RGBA8 cannot
    // be a depth target.
    const Desc table[] = {
        {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 4, 4, RHI_USAGE_SAMPLED, true},
        {RHI_TEXTURE_CUBE, RHI_FORMAT_RGBA8, 4, 4, RHI_USAGE_SAMPLED | RHI_USAGE_COLOR_TARGET, true},
        {RHI_TEXTURE_2D, RHI_FORMAT_DEPTH, 4, 4, RHI_USAGE_SAMPLED | RHI_USAGE_COPY_DST, true},
        {RHI_TEXTURE_2D, RHI_FORMAT_D16, 4, 4, RHI_USAGE_DEPTH_TARGET, true},
        {RHI_TEXTURE_2D, RHI_FORMAT_BC1, 8, 8, RHI_USAGE_SAMPLED, true},
        {2, RHI_FORMAT_RGBA8, 4, 4, RHI_USAGE_SAMPLED, false},
        {RHI_TEXTURE_2D, 0, 4, 4, RHI_USAGE_SAMPLED, false},
        {RHI_TEXTURE_2D, 8, 4, 4, RHI_USAGE_SAMPLED, false},
        {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 0, 4, RHI_USAGE_SAMPLED, false},
        {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 4, -1, RHI_USAGE_SAMPLED, false},
        {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 4, 4, 0, false},
        {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 4, 4, 16, false},
        {RHI_TEXTURE_2D, RHI_FORMAT_DEPTH, 4, 4, RHI_USAGE_SAMPLED, false},
        {RHI_TEXTURE_CUBE, RHI_FORMAT_DEPTH, 4, 4, RHI_USAGE_SAMPLED | RHI_USAGE_COPY_DST, false},
        {RHI_TEXTURE_2D, RHI_FORMAT_D16, 4, 4, RHI_USAGE_DEPTH_TARGET | RHI_USAGE_SAMPLED, false},
        {RHI_TEXTURE_CUBE, RHI_FORMAT_D16, 4, 4, RHI_USAGE_DEPTH_TARGET, false},
        {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 4, 4, RHI_USAGE_DEPTH_TARGET, false},
        {RHI_TEXTURE_CUBE, RHI_FORMAT_RGBA8, 4, 8, RHI_USAGE_SAMPLED, false},
    };
    for (const Desc& d : table) {
        rhi_handle t = 0;
        // Goes through the fixture helper so that the accepted textures are destroyed at the end,
        // and captures the text so that success can be checked to print nothing.
        std::string err = rhi_capture_stderr([&] { t = texture(d.type, d.format, d.w, d.h, d.usage); });
        if (d.ok) {
            EXPECT_NE(t, 0u) << d.type << " " << d.format << " " << d.usage;
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(t, 0u) << d.type << " " << d.format << " " << d.usage;
            EXPECT_EQ(err, "rhi: texture_create: invalid description\n");
        }
    }
    EXPECT_EQ(rhi_capture_stderr([] { EXPECT_EQ(rhi_texture_create(nullptr), 0u); }),
              "rhi: texture_create: invalid description\n");
}

// Checks uploads by face, level, size and format, then mip generation. The textures differ in just
// the property each refusal is about.
TEST_F(Case, TextureUploadChecks) {
    rhi_handle t2 = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 4, 4, RHI_USAGE_SAMPLED);
    rhi_handle cube = texture(RHI_TEXTURE_CUBE, RHI_FORMAT_RGB8, 2, 2, RHI_USAGE_SAMPLED);
    rhi_handle bc = texture(RHI_TEXTURE_2D, RHI_FORMAT_BC1, 4, 4, RHI_USAGE_SAMPLED);
    rhi_handle d16 = texture(RHI_TEXTURE_2D, RHI_FORMAT_D16, 4, 4, RHI_USAGE_DEPTH_TARGET);
    rhi_handle dep = texture(RHI_TEXTURE_2D, RHI_FORMAT_DEPTH, 4, 4, RHI_USAGE_SAMPLED | RHI_USAGE_COPY_DST);
    ASSERT_TRUE(t2 && cube && bc && d16 && dep);
    // 64 bytes, exactly level 0 of the 4 x 4 RGBA8 texture; the smaller uploads below reuse its
    // first bytes.
    std::vector<uint8_t> px(4 * 4 * 4, 0x80);
    EXPECT_EQ(rhi_texture_upload(t2, 0, 0, px.data(), px.size()), RHI_OK);
    // 4 x 4 halves to 2 x 2 and then 1 x 1, so level 2 takes a single 4-byte texel. Level 31
    // further down lies far beyond the last level.
    EXPECT_EQ(rhi_texture_upload(t2, 0, 2, px.data(), 4), RHI_OK) << "level 2 is 1x1";
    EXPECT_EQ(rhi_texture_upload(t2, 0, 0, nullptr, 0), RHI_OK) << "null data writes no texels";
    EXPECT_EQ(rhi_texture_upload(t2, 1, 0, px.data(), px.size()), RHI_ERR_INVALID) << "2D has one face";
    EXPECT_EQ(rhi_texture_upload(t2, 0, 31, px.data(), px.size()), RHI_ERR_INVALID);
    // A 2 x 2 RGB8 face is 12 bytes with tight rows. Faces 0 to 5 exist, and face 6 is the first
    // one refused.
    for (uint32_t f = 0; f < 6; f++) EXPECT_EQ(rhi_texture_upload(cube, f, 0, px.data(), 12), RHI_OK) << f;
    EXPECT_EQ(rhi_texture_upload(cube, 6, 0, px.data(), 12), RHI_ERR_INVALID);
    // A compressed upload needs data and a size together: data with size 0 and a null pointer with
    // size 8 are both refused. The 2^31 size is one more than a signed 32-bit length can hold, and
    // it must be refused before the 64-byte source is read.
    EXPECT_EQ(rhi_texture_upload(bc, 0, 0, px.data(), 0), RHI_ERR_INVALID);
    EXPECT_EQ(rhi_texture_upload(bc, 0, 0, nullptr, 8), RHI_ERR_INVALID);
    EXPECT_EQ(rhi_texture_upload(bc, 0, 0, px.data(), (uint64_t)1 << 31), RHI_ERR_INVALID);
    // Neither depth format takes texels from the caller; a DEPTH texture is filled by copying the
    // main frame into it.
    EXPECT_EQ(rhi_texture_upload(d16, 0, 0, px.data(), px.size()), RHI_ERR_INVALID);
    EXPECT_EQ(rhi_texture_upload(dep, 0, 0, px.data(), px.size()), RHI_ERR_INVALID);
    EXPECT_EQ(rhi_texture_upload(0, 0, 0, px.data(), px.size()), RHI_ERR_INVALID);

    // Mip generation works for the plain 2D RGBA8 texture and is refused for the cube, the
    // compressed texture and handle 0.
    EXPECT_EQ(rhi_texture_generate_mips(t2), RHI_OK);
    EXPECT_EQ(rhi_texture_generate_mips(cube), RHI_ERR_INVALID);
    EXPECT_EQ(rhi_texture_generate_mips(bc), RHI_ERR_INVALID);
    EXPECT_EQ(rhi_texture_generate_mips(0), RHI_ERR_INVALID);
}

TEST_F(Case, SamplersDeduplicateByValue) {
    // Has to equal the sampler that a new texture starts with, because the case compares the two
    // ids.
    rhi_sampler_config def = {RHI_FILTER_NEAREST, RHI_FILTER_LINEAR, RHI_MIP_LINEAR, RHI_WRAP_REPEAT,
                              RHI_WRAP_REPEAT, 1.0f};
    rhi_handle t = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 2, 2, RHI_USAGE_SAMPLED);
    ASSERT_NE(t, 0u);
    uint32_t def_id = rhi_sampler_create(&def);
    ASSERT_NE(def_id, 0u);
    EXPECT_EQ(rhi_texture_sampler(t), def_id) << "a new texture has the default sampler";

    rhi_sampler_config clamp = def;
    clamp.wrap_u = clamp.wrap_v = RHI_WRAP_CLAMP;
    uint32_t clamp_id = rhi_sampler_create(&clamp);
    EXPECT_NE(clamp_id, def_id);
    // Equal settings give back the id that already exists, so asking again costs no new sampler
    // and ids can be compared to compare settings.
    EXPECT_EQ(rhi_sampler_create(&clamp), clamp_id);
    // Differs from the default in anisotropy alone, which shows that this field takes part in the
    // comparison too.
    rhi_sampler_config aniso = def;
    aniso.max_anisotropy = 4.0f;
    EXPECT_NE(rhi_sampler_create(&aniso), def_id);
    const rhi_sampler_config* got = rhi_sampler_desc(clamp_id);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->wrap_u, (uint32_t)RHI_WRAP_CLAMP);
    EXPECT_EQ(rhi_sampler_desc(0), nullptr);
    EXPECT_EQ(rhi_sampler_desc(100000), nullptr);

    rhi_sampler_config bad[5] = {def, def, def, def, def};
    bad[0].max_anisotropy = 0.5f;
    // Every ordered comparison with NaN is false, so a test written as "less than 1" would let it
    // through. The range check has to be phrased so that NaN fails it.
    bad[1].max_anisotropy = NAN;
    bad[2].min_filter = rhi_filter(2);
    bad[3].mip_mode = rhi_mip_mode(3);
    bad[4].wrap_v = rhi_wrap(2);
    // Each entry is the valid default with one field broken, so that field alone can cause the
    // refusal.
    for (auto& b : bad)
        EXPECT_EQ(rhi_capture_stderr([&] { EXPECT_EQ(rhi_sampler_create(&b), 0u); }),
                  "rhi: sampler_create: invalid description\n");
    EXPECT_EQ(rhi_capture_stderr([] { EXPECT_EQ(rhi_sampler_create(nullptr), 0u); }),
              "rhi: sampler_create: invalid description\n");

    // Changes the sampler of this one texture. The refused ids after it, 0 and 100000, name no
    // sampler.
    EXPECT_EQ(rhi_texture_set_sampler(t, clamp_id), RHI_OK);
    EXPECT_EQ(rhi_texture_sampler(t), clamp_id);
    EXPECT_EQ(rhi_texture_set_sampler(t, 0), RHI_ERR_INVALID);
    EXPECT_EQ(rhi_texture_set_sampler(t, 100000), RHI_ERR_INVALID);
    rhi_handle d16 = texture(RHI_TEXTURE_2D, RHI_FORMAT_D16, 4, 4, RHI_USAGE_DEPTH_TARGET);
    // def_id is valid, so the refusal comes from the texture: a D16 depth target takes no sampler.
    EXPECT_EQ(rhi_texture_set_sampler(d16, def_id), RHI_ERR_INVALID);
    EXPECT_EQ(rhi_texture_sampler(0), 0u);
}

TEST_F(Case, StaleTextureHandlesPrintCappedLines) {
    // Carries every usage the operations below ask for, so being dead is the only reason left for
    // them to fail.
    rhi_handle t = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 4, 4,
                           RHI_USAGE_SAMPLED | RHI_USAGE_COLOR_TARGET | RHI_USAGE_COPY_DST);
    ASSERT_NE(t, 0u);
    rhi_texture_destroy(t);
    forget(&textures, t);
    char hex[16];
    snprintf(hex, sizeof(hex), "0x%08x", t);
    // Static so that the lambdas can reach it without a capture, which they need in order to
    // convert to plain function pointers. It is cleared because state_set_texture is handed it
    // without a save beforehand.
    static rhi_state_snapshot snap;
    memset(&snap, 0, sizeof(snap));
    struct Op {
        const char* name;
        void (*run)(rhi_handle);
    };
    // The order matters. The cap is eight lines, so the operations up to copy_main_to_texture
    // print, while texture_destroy and the repeated upload stay silent. Adding an entry near the
    // top would push another operation past the cap.
    const Op ops[] = {
        {"texture_upload", [](rhi_handle h) { EXPECT_EQ(rhi_texture_upload(h, 0, 0, nullptr, 0), RHI_ERR_INVALID); }},
        {"texture_generate_mips", [](rhi_handle h) { EXPECT_EQ(rhi_texture_generate_mips(h), RHI_ERR_INVALID); }},
        {"texture_sampler", [](rhi_handle h) { EXPECT_EQ(rhi_texture_sampler(h), 0u); }},
        {"texture_set_sampler", [](rhi_handle h) { EXPECT_EQ(rhi_texture_set_sampler(h, 1), RHI_ERR_INVALID); }},
        {"bind_texture", [](rhi_handle h) { rhi_cmd_bind_texture(0, h); }},
        {"begin_pass",
         [](rhi_handle h) {
             // The pass is tried inside a frame, so that the dead colour texture is what gets it
             // refused on Vulkan as well. Opening and closing the frame happen within the capture
             // and must print nothing.
             rhi_pass_desc p{};
             p.color_texture = h;
             ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
             EXPECT_EQ(rhi_cmd_begin_pass(&p), RHI_ERR_INVALID);
             ASSERT_EQ(rhi_frame_end(), RHI_OK);
         }},
        {"state_set_texture", [](rhi_handle h) { rhi_state_set_texture(&snap, 0, h); }},
        {"copy_main_to_texture",
         [](rhi_handle h) { EXPECT_EQ(rhi_cmd_copy_main_to_texture(h, 0, 0, 1, 1), RHI_ERR_INVALID); }},
        {"texture_destroy", [](rhi_handle h) { rhi_texture_destroy(h); }},
        {"texture_upload", [](rhi_handle h) { EXPECT_EQ(rhi_texture_upload(h, 0, 0, nullptr, 0), RHI_ERR_INVALID); }},
    };
    int printed = 0;
    for (const Op& op : ops) {
        std::string err = rhi_capture_stderr([&] { op.run(t); });
        std::string want;
        // Unlike buffers, a dead texture is already reported by its bind call, so no operation
        // here needs a draw or a second expected line.
        if (printed < 8) want = std::string("rhi: ") + op.name + ": stale or invalid texture handle " + hex + "\n";
        EXPECT_EQ(err, want) << op.name;
        printed++;
    }
    // Not a stale handle: the live check never prints.
    EXPECT_EQ(rhi_capture_stderr([&] { EXPECT_EQ(rhi_texture_is_live(t), 0); }), "");
}

// --- shaders and pipelines -----------------------------------------------------

TEST_F(Case, ShaderCreationRules) {
    const char *vs, *fs;
    rhi_contract_flat_sources(&vs, &fs);
    rhi_shader_desc d{};
    EXPECT_EQ(rhi_capture_stderr([&] { EXPECT_EQ(rhi_shader_create(nullptr), 0u); }),
              "rhi: shader_create: invalid description\n");
    // The fragment source is still null, so having just one of the two stages is refused.
    d.vertex_source = vs;
    EXPECT_EQ(rhi_capture_stderr([&] { EXPECT_EQ(rhi_shader_create(&d), 0u); }),
              "rhi: shader_create: invalid description\n");
    d.fragment_source = fs;
    // Promises two attributes while the name array is still null.
    d.attribute_count = 2;
    EXPECT_EQ(rhi_capture_stderr([&] { EXPECT_EQ(rhi_shader_create(&d), 0u); }),
              "rhi: shader_create: invalid description\n");
    d.attribute_names = FLAT_ATTRS;
    d.label = "probe";
    d.param_block_count = 5;
    // Holds five valid layouts so that the count alone is at fault. The limit is tested before any
    // single block is looked at.
    const rhi_param_layout* five[5] = {&FLAT_LAYOUT, &FLAT_LAYOUT, &FLAT_LAYOUT, &FLAT_LAYOUT, &FLAT_LAYOUT};
    d.param_layouts = five;
    EXPECT_EQ(rhi_capture_stderr([&] { EXPECT_EQ(rhi_shader_create(&d), 0u); }),
              "rhi: probe: too many parameter blocks\n");
    d.param_block_count = 1;
    // A count of 1 without a layout array gives the same message as too many blocks.
    d.param_layouts = nullptr;
    EXPECT_EQ(rhi_capture_stderr([&] { EXPECT_EQ(rhi_shader_create(&d), 0u); }),
              "rhi: probe: too many parameter blocks\n");
    // The first layout is good and the second is null, so the message has to name block 1.
    const rhi_param_layout* with_null[2] = {&FLAT_LAYOUT, nullptr};
    d.param_layouts = with_null;
    d.param_block_count = 2;
    EXPECT_EQ(rhi_capture_stderr([&] { EXPECT_EQ(rhi_shader_create(&d), 0u); }),
              "rhi: probe: parameter block 1 unusable\n");
    // std140 aligns a vec3 to 16 bytes, so offset 4 is refused although the field would end at
    // byte 16, well inside the 32-byte block.
    static const rhi_param_field bad_field[] = {{"uColor", RHI_PARAM_VEC3, 4, 1}};
    static const rhi_param_layout bad_layout = {bad_field, 1, 32, "Bad"};
    const rhi_param_layout* bad[1] = {&bad_layout};
    d.param_layouts = bad;
    d.param_block_count = 1;
    // Without a label the shader is called "unnamed". The layout's own name starts the first line
    // and the shader's line follows, so both levels report.
    d.label = nullptr;
    EXPECT_EQ(rhi_capture_stderr([&] { EXPECT_EQ(rhi_shader_create(&d), 0u); }),
              "rhi: Bad: uColor: offset 4 breaks std140 alignment or the block size\n"
              "rhi: unnamed: parameter block 0 unusable\n");

    rhi_handle s = shader();
    ASSERT_NE(s, 0u);
    // Gives direct access to the block's bytes, which the pixel cases write before their draws.
    // The shader has one block, so index 1 returns null.
    void* p = rhi_shader_params(s, 0);
    ASSERT_NE(p, nullptr);
    const uint8_t zero[32] = {0};
    EXPECT_EQ(memcmp(p, zero, 32), 0) << "blocks start zero-filled";
    EXPECT_EQ(rhi_shader_params(s, 1), nullptr);
    EXPECT_NE(rhi_shader_native_program(s), 0u);
    rhi_shader_destroy(s);
    // After the destroy both lookups fail softly, with null and 0.
    EXPECT_EQ(rhi_shader_params(s, 0), nullptr);
    EXPECT_EQ(rhi_shader_native_program(s), 0u);
    // Only the Vulkan backend reports a stale shader handle (and these are the
    // suite's only stale shader handles, so the line is not capped yet).
    char stale[96];
    snprintf(stale, sizeof(stale), "rhi: shader_destroy: stale or invalid shader handle 0x%08x\n", s);
    EXPECT_EQ(rhi_capture_stderr([&] { rhi_shader_destroy(s); }), on_vulkan() ? stale : "");
    rhi_handle again = shader();
    // Shaders follow the same slot scheme as buffers and textures: the last freed slot comes back
    // with its generation raised by one.
    EXPECT_EQ(again & 0xFFFFFF, s & 0xFFFFFF);
    EXPECT_EQ(again >> 24, (s >> 24) + 1);
}

TEST_F(Case, PipelineValidation) {
    rhi_handle s = shader();
    ASSERT_NE(s, 0u);
    rhi_pipeline_desc base;
    flat_pipeline_desc(&base, s);
    // Proves that the base is valid. Without that, every refusal below could come from the base
    // instead of the edit.
    ASSERT_NE(rhi_pipeline_create(&base), 0u);

    // One edit to a valid description and the exact line it must produce; what only labels a
    // failure.
    struct Bad {
        const char* what;
        void (*edit)(rhi_pipeline_desc*);
        const char* line;
    };
    const char* inv = "rhi: pipeline_create: invalid description\n";
    // Attribute faults name the attribute at which they are found. A repeated location is blamed
    // on the second user, attribute 1. Stride 19 passes attribute 0 but is one byte short of where
    // attribute 1 ends, at 20. 0x80000000 is negative as a signed 32-bit stride. Nine attributes
    // are refused, which caps them at eight.
    const Bad bad[] = {
        {"shader 0", [](rhi_pipeline_desc* p) { p->shader = 0; }, inv},
        {"9 attributes", [](rhi_pipeline_desc* p) { p->attribute_count = 9; }, inv},
        {"topology", [](rhi_pipeline_desc* p) { p->topology = rhi_topology(2); }, inv},
        {"cull", [](rhi_pipeline_desc* p) { p->cull = rhi_cull(3); }, inv},
        {"depth compare", [](rhi_pipeline_desc* p) { p->depth_compare = rhi_compare(8); }, inv},
        {"stencil compare", [](rhi_pipeline_desc* p) { p->stencil_compare = rhi_compare(8); }, inv},
        {"stencil op", [](rhi_pipeline_desc* p) { p->stencil_depth_fail = rhi_stencil_op(6); }, inv},
        {"blend factor", [](rhi_pipeline_desc* p) { p->dst_alpha = rhi_blend_factor(10); }, inv},
        {"format", [](rhi_pipeline_desc* p) { p->attributes[1].format = rhi_vertex_format(6); },
         "rhi: pipeline_create: invalid vertex attribute 1\n"},
        {"binding", [](rhi_pipeline_desc* p) { p->attributes[0].binding = 4; },
         "rhi: pipeline_create: invalid vertex attribute 0\n"},
        {"location", [](rhi_pipeline_desc* p) { p->attributes[1].location = 8; },
         "rhi: pipeline_create: invalid vertex attribute 1\n"},
        {"location twice", [](rhi_pipeline_desc* p) { p->attributes[1].location = 0; },
         "rhi: pipeline_create: invalid vertex attribute 1\n"},
        {"negative stride", [](rhi_pipeline_desc* p) { p->stride[0] = 0x80000000u; },
         "rhi: pipeline_create: invalid vertex attribute 0\n"},
        {"stride too short", [](rhi_pipeline_desc* p) { p->stride[0] = 19; },
         "rhi: pipeline_create: invalid vertex attribute 1\n"},
        {"offset past tight stride",
         [](rhi_pipeline_desc* p) {
             // Moves attribute 1 to a binding of its own with stride 0, meaning tightly packed.
             // The tight stride is just the attribute's size, so any offset above 0 pushes its end
             // past the stride.
             p->stride[1] = 0;
             p->attributes[1].binding = 1;
             p->attributes[1].offset = 4;
         },
         "rhi: pipeline_create: invalid vertex attribute 1\n"},
    };
    for (const Bad& b : bad) {
        // Starts from a fresh copy each time, so the edits do not add up.
        rhi_pipeline_desc p = base;
        b.edit(&p);
        EXPECT_EQ(rhi_capture_stderr([&] { EXPECT_EQ(rhi_pipeline_create(&p), 0u) << b.what; }), b.line) << b.what;
    }
    EXPECT_EQ(rhi_capture_stderr([] { EXPECT_EQ(rhi_pipeline_create(nullptr), 0u); }), inv);
}

TEST_F(Case, PipelinesDeduplicateByValue) {
    rhi_pipeline_desc d;
    rhi_pipeline_desc_init(&d);
    EXPECT_EQ(d.depth_write, 1);
    EXPECT_EQ(d.depth_compare, (uint32_t)RHI_COMPARE_LESS);
    EXPECT_EQ(d.src_color, (uint32_t)RHI_BLEND_ONE);
    EXPECT_EQ(d.dst_color, (uint32_t)RHI_BLEND_ZERO);
    EXPECT_EQ(d.color_mask, 15);
    EXPECT_EQ(d.line_width, 1.0f);
    EXPECT_EQ(d.stencil_compare, (uint32_t)RHI_COMPARE_ALWAYS);
    EXPECT_EQ(d.stencil_read_mask, 0xFF);
    // Or-ing the fields checks in one line that all five start at 0.
    EXPECT_EQ(d.depth_test | d.blend | d.stencil_test | d.cull | d.topology, 0u);

    rhi_handle s = shader();
    ASSERT_NE(s, 0u);
    rhi_pipeline_desc base;
    flat_pipeline_desc(&base, s);
    uint32_t id = rhi_pipeline_create(&base);
    ASSERT_NE(id, 0u);

    // Differs from the base only in ways that are normalised away: an attribute beyond the count
    // is ignored, mask 0xFF keeps its low four bits and becomes 15, line width 0 counts as 1, and
    // any non-zero depth_write counts as 1.
    rhi_pipeline_desc same = base;
    same.attributes[5] = {5, 3, 99, RHI_VERTEX_FLOAT2};  // beyond the count
    same.color_mask = 0xF0 | 15;
    same.line_width = 0.0f;
    same.depth_write = 7;
    EXPECT_EQ(rhi_pipeline_create(&same), id);

    rhi_pipeline_desc other = base;
    other.blend = 1;
    uint32_t id2 = rhi_pipeline_create(&other);
    EXPECT_NE(id2, 0u);
    EXPECT_NE(id2, id);
    // Keeps blend on and changes only the width, so the line width has to take part in the
    // comparison as well.
    other.line_width = 2.0f;
    EXPECT_NE(rhi_pipeline_create(&other), id2);
}

TEST_F(Case, BindAndDrawChecks) {
    rhi_handle s = shader();
    ASSERT_NE(s, 0u);
    uint32_t pipe = pipeline(s);
    ASSERT_NE(pipe, 0u);
    EXPECT_EQ(rhi_capture_stderr([] { rhi_cmd_bind_pipeline(0); }), "rhi: bind_pipeline: invalid handle 0\n");
    // The refused bind just above left no pipeline bound, so the draw stops there with its own
    // message.
    EXPECT_EQ(rhi_capture_stderr([] { rhi_cmd_draw(3, 0); }), "rhi: draw: no pipeline bound\n");
    // The bad handle is printed in decimal: 0x7FFFFFFF is 2147483647.
    EXPECT_EQ(rhi_capture_stderr([] { rhi_cmd_bind_pipeline(0x7FFFFFFF); }),
              "rhi: bind_pipeline: invalid handle 2147483647\n");

    // Three vertices of 20 bytes, the last ending at byte 60.
    rhi_handle vb = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, 60);
    // One byte short of the three vertices, to test the exact boundary.
    rhi_handle vb_short = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, 59);
    const uint16_t idx[4] = {0, 1, 2, 0};
    rhi_handle ib = buffer(RHI_BUFFER_INDEX, RHI_BUFFER_STATIC, sizeof(idx), idx);
    ASSERT_TRUE(vb && vb_short && ib);
    // Opened so that the draws expected to be silent are valid on Vulkan too.
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    rhi_cmd_bind_pipeline(pipe);
    struct Draw {
        rhi_handle buf;
        uint32_t offset, count, first;
        const char* line;
    };
    const char* range = "rhi: draw: invalid vertex buffer or range\n";
    // A draw needs offset + (first + count) * 20 <= size. Two vertices from first 1 end at 60 and
    // fit; three from 1 need 80, and offset 1 ends at 61. With 0xFFFFFFF0 a 32-bit sum would wrap
    // to 4 and look valid, so the check needs wider arithmetic. Counts from 2^31 up get a message
    // of their own.
    const Draw draws[] = {
        {vb, 0, 3, 0, ""},
        {vb, 0, 0, 0, ""},  // count 0 draws nothing silently
        {vb_short, 0, 3, 0, range},
        {vb, 0, 2, 1, ""},
        {vb, 0, 3, 1, range},
        {vb, 1, 3, 0, range},
        {vb, 0, 0x80000000u, 0, "rhi: draw: invalid vertex count or first vertex\n"},
        {vb, 0, 1, 0x80000000u, "rhi: draw: invalid vertex count or first vertex\n"},
        {vb, 0xFFFFFFF0u, 1, 0, range},
        {ib, 0, 3, 0, range},  // an index buffer is no vertex buffer
        {0, 0, 3, 0, ""},      // nothing bound: constant inputs, nothing checked
    };
    for (const Draw& d : draws) {
        rhi_cmd_bind_vertex_buffer(0, d.buf, d.offset);
        EXPECT_EQ(rhi_capture_stderr([&] { rhi_cmd_draw(d.count, d.first); }), d.line)
            << d.count << "@" << d.first << " off " << d.offset;
    }
    rhi_cmd_bind_vertex_buffer(0, vb, 0);
    // Slot 9 does not exist. If the call landed on slot 0 after all, the 59-byte buffer would make
    // the next draw print a range error.
    rhi_cmd_bind_vertex_buffer(9, vb_short, 0);  // ignored
    EXPECT_EQ(rhi_capture_stderr([] { rhi_cmd_draw(3, 0); }), "");

    const char* irange = "rhi: draw_indexed: invalid index buffer or range\n";
    struct Indexed {
        rhi_handle buf;
        uint32_t count, first;
        const char* line;
    };
    // Four 16-bit indices, with first counted in indices and not in bytes: 3 from 1 ends at the
    // fourth and fits, 4 from 1 does not. Count 0 is quiet even with first at 9. Having no index
    // buffer is an error here, whereas an unbound vertex slot is allowed.
    const Indexed ind[] = {
        {ib, 4, 0, ""}, {ib, 3, 1, ""}, {ib, 4, 1, irange}, {ib, 0x80000000u, 0, irange},
        {ib, 0, 9, ""}, {vb, 3, 0, irange}, {0, 3, 0, irange},
    };
    for (const Indexed& d : ind) {
        rhi_cmd_bind_index_buffer(d.buf);
        EXPECT_EQ(rhi_capture_stderr([&] { rhi_cmd_draw_indexed(d.count, d.first); }), d.line)
            << d.count << "@" << d.first;
    }

    // A pipeline whose shader is destroyed no longer binds, and draws say so.
    rhi_cmd_bind_index_buffer(ib);
    rhi_shader_destroy(s);
    forget(&shaders, s);
    // The first draw that notices the dead shader reports it and drops the pipeline, which is why
    // the draw after it says that none is bound.
    EXPECT_EQ(rhi_capture_stderr([] { rhi_cmd_draw_indexed(3, 0); }), "rhi: draw_indexed: destroyed shader\n");
    EXPECT_EQ(rhi_capture_stderr([] { rhi_cmd_draw(3, 0); }), "rhi: draw: no pipeline bound\n");
    // Binding the same id again fails as well and leaves nothing bound. The id stays known, but
    // its shader is gone for good.
    EXPECT_EQ(rhi_capture_stderr([&] { rhi_cmd_bind_pipeline(pipe); }), "rhi: bind_pipeline: destroyed shader\n");
    EXPECT_EQ(rhi_capture_stderr([] { rhi_cmd_draw(3, 0); }), "rhi: draw: no pipeline bound\n");
    // Names the destroyed shader by its old handle. The creation must be refused with just the
    // general line, on either backend.
    rhi_pipeline_desc again;
    flat_pipeline_desc(&again, s);
    EXPECT_EQ(rhi_capture_stderr([&] { EXPECT_EQ(rhi_pipeline_create(&again), 0u); }),
              "rhi: pipeline_create: invalid description\n");
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
}

TEST_F(Case, TexturesBindOnCallerUnitsOnly) {
    rhi_handle t = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 2, 2, RHI_USAGE_SAMPLED);
    ASSERT_NE(t, 0u);
    // Slots 0 to 6 are open to callers and 7 is the first refused. A live texture is passed so
    // that the slot alone is at fault.
    EXPECT_EQ(rhi_capture_stderr([&] { rhi_cmd_bind_texture(7, t); }), "rhi: bind_texture: slot 7 out of range\n");
    EXPECT_EQ(rhi_capture_stderr([&] {
                  for (uint32_t u = 0; u < 7; u++) rhi_cmd_bind_texture(u, t);
                  // Binding 0 clears a slot and is silent; it also keeps the units from naming
                  // this texture after TearDown destroys it.
                  for (uint32_t u = 0; u < 7; u++) rhi_cmd_bind_texture(u, 0);
              }),
              "");
}

TEST_F(Case, ViewportAndWireframe) {
    EXPECT_EQ(rhi_cmd_set_viewport(0, 0, -1, 4), RHI_ERR_INVALID);
    EXPECT_EQ(rhi_cmd_set_viewport(0, 0, 4, -1), RHI_ERR_INVALID);
    // Four different values, so a swapped pair would show up in the read-back. No frame is open,
    // so the viewport must be settable outside one.
    ASSERT_EQ(rhi_cmd_set_viewport(3, 5, 7, 11), RHI_OK);
    int32_t v[4];
    rhi_viewport(v);
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(v[1], 5);
    EXPECT_EQ(v[2], 7);
    EXPECT_EQ(v[3], 11);
    if (rhi_caps()->wireframe) {
        // The capability flag and the result have to agree. Wireframe is switched off again, as it
        // would otherwise affect the draws of later cases.
        EXPECT_EQ(rhi_cmd_set_wireframe(1), RHI_OK);
        EXPECT_EQ(rhi_cmd_set_wireframe(0), RHI_OK);
    } else {
        EXPECT_EQ(rhi_cmd_set_wireframe(1), RHI_ERR_BACKEND);
    }
}

// --- passes, copies and snapshots ----------------------------------------------

TEST_F(Case, PassRules) {
    const uint32_t target = RHI_USAGE_SAMPLED | RHI_USAGE_COLOR_TARGET;
    // Only the colour textures of passes that must succeed need storage. The others are refused
    // earlier, and the depth texture cannot get any through an upload, which refuses D16.
    rhi_handle color = allocated(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 8, 8, target);
    rhi_handle cube = allocated(RHI_TEXTURE_CUBE, RHI_FORMAT_RGBA8, 8, 8, target);
    rhi_handle rgb = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGB8, 8, 8, target);
    rhi_handle sampled = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 8, 8, RHI_USAGE_SAMPLED);
    rhi_handle depth = texture(RHI_TEXTURE_2D, RHI_FORMAT_D16, 8, 8, RHI_USAGE_DEPTH_TARGET);
    ASSERT_TRUE(color && cube && rgb && sampled && depth);
    // One pass: colour texture and face, depth texture and face, the two load operations and the
    // expected result. The load values are integers so that 2, past the valid ones, can be tried.
    struct P {
        rhi_handle c;
        uint32_t face;
        rhi_handle d;
        uint32_t dface, cload, dload;
        rhi_result want;
    };
    // The refused rows in order: no colour texture, a format that cannot be rendered to, the
    // target usage missing, face 1 of a 2D texture, face 6 of a cube, a colour texture used as
    // depth, depth face 1, and a bad load operation for colour and then for depth.
    const P table[] = {
        {0, 0, 0, 0, 1, 0, RHI_ERR_INVALID},
        {rgb, 0, 0, 0, 1, 0, RHI_ERR_INVALID},
        {sampled, 0, 0, 0, 1, 0, RHI_ERR_INVALID},
        {color, 1, 0, 0, 1, 0, RHI_ERR_INVALID},
        {cube, 6, 0, 0, 1, 0, RHI_ERR_INVALID},
        {color, 0, color, 0, 1, 0, RHI_ERR_INVALID},
        {color, 0, depth, 1, 1, 0, RHI_ERR_INVALID},
        {color, 0, 0, 0, 2, 0, RHI_ERR_INVALID},
        {color, 0, depth, 0, 1, 2, RHI_ERR_INVALID},
        {color, 0, depth, 0, 1, 1, RHI_OK},
        {cube, 5, 0, 0, 0, 0, RHI_OK},
        {color, 0, 0, 1, 0, 0, RHI_OK},  // the depth face matters only with a depth texture
    };
    for (const P& p : table) {
        rhi_pass_desc d{};
        d.color_texture = p.c;
        d.color_face = p.face;
        d.depth_texture = p.d;
        d.depth_face = p.dface;
        d.color_load = rhi_load_op(p.cload);
        d.depth_load = rhi_load_op(p.dload);
        d.clear_depth = 1.0f;
        rhi_state_snapshot snap;
        // A pass sets the viewport to the size of its target, so the state is saved first and
        // restored after each row, keeping the rows independent.
        rhi_cmd_save_state(&snap);
        ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
        EXPECT_EQ(rhi_cmd_begin_pass(&d), p.want) << p.c << " face " << p.face << " depth " << p.d;
        // A second begin and a clear of the main frame are tried only while a pass is really open.
        // Both must fail without closing it, so that one end is still enough.
        if (p.want == RHI_OK) {
            rhi_pass_desc again = d;
            EXPECT_EQ(rhi_cmd_begin_pass(&again), RHI_ERR_INVALID) << "a pass is open";
            EXPECT_EQ(rhi_cmd_clear_main(rgba(0, 0, 0, 1), 1.0f), RHI_ERR_INVALID) << "inside a pass";
            rhi_cmd_end_pass();
        }
        rhi_cmd_restore_state(&snap);
        EXPECT_EQ(rhi_frame_end(), RHI_OK);
    }
    EXPECT_EQ(rhi_cmd_begin_pass(nullptr), RHI_ERR_INVALID);
    // Asked on Vulkan only. The description is valid, so being outside a frame is the one reason
    // to refuse it.
    if (on_vulkan()) {
        rhi_pass_desc d{};
        d.color_texture = color;
        EXPECT_EQ(rhi_cmd_begin_pass(&d), RHI_ERR_INVALID) << "outside a frame";
    }
}

// Checks which textures and source rectangles a copy of the main frame accepts, and that no copy
// can be made inside a pass.
TEST_F(Case, CopyMainChecks) {
    const uint32_t copy = RHI_USAGE_SAMPLED | RHI_USAGE_COPY_DST;
    rhi_handle ok = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 4, 4, copy);
    rhi_handle dep = texture(RHI_TEXTURE_2D, RHI_FORMAT_DEPTH, 4, 4, copy);
    rhi_handle no_dst = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 4, 4, RHI_USAGE_SAMPLED);
    rhi_handle rgb = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGB8, 4, 4, copy);
    rhi_handle cube = texture(RHI_TEXTURE_CUBE, RHI_FORMAT_RGBA8, 4, 4, copy);
    ASSERT_TRUE(ok && dep && no_dst && rgb && cube);
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    ASSERT_EQ(rhi_cmd_clear_main(rgba(0, 0, 1, 1), 1.0f), RHI_OK);
    // The target texture, the source rectangle in the main frame and the expected result.
    struct C {
        rhi_handle t;
        int32_t x, y, w, h;
        rhi_result want;
    };
    // The texture's size need not match: 4 x 4 textures take 8 x 8, 5 x 7 and 16 x 16 copies. The
    // first row repeats so that a copy into an already resized texture is covered. The rectangle
    // must lie inside the frame: starting at height - 3 with 4 rows is one too many. x =
    // 0x7FFFFFFF plus 1 overflows 32 bits, and the last row just touches the far corner.
    const C table[] = {
        {ok, 0, 0, 8, 8, RHI_OK},
        {ok, 0, 0, 8, 8, RHI_OK},
        {ok, 2, 3, 5, 7, RHI_OK},
        {dep, 0, 0, 16, 16, RHI_OK},
        {no_dst, 0, 0, 4, 4, RHI_ERR_INVALID},
        {rgb, 0, 0, 4, 4, RHI_ERR_INVALID},
        {cube, 0, 0, 4, 4, RHI_ERR_INVALID},
        {0, 0, 0, 4, 4, RHI_ERR_INVALID},
        {ok, 0, 0, 0, 4, RHI_ERR_INVALID},
        {ok, -1, 0, 4, 4, RHI_ERR_INVALID},
        {ok, 0, 0, RHI_TEST_W + 1, 4, RHI_ERR_INVALID},
        {ok, 0, RHI_TEST_H - 3, 4, 4, RHI_ERR_INVALID},
        {ok, 0x7FFFFFFF, 0, 1, 1, RHI_ERR_INVALID},
        {ok, RHI_TEST_W - 4, RHI_TEST_H - 4, 4, 4, RHI_OK},
    };
    for (const C& c : table)
        EXPECT_EQ(rhi_cmd_copy_main_to_texture(c.t, c.x, c.y, c.w, c.h), c.want)
            << c.x << "," << c.y << " " << c.w << "x" << c.h;

    rhi_handle target = allocated(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 4, 4, RHI_USAGE_SAMPLED | RHI_USAGE_COLOR_TARGET);
    rhi_state_snapshot snap;
    rhi_cmd_save_state(&snap);
    rhi_pass_desc p{};
    p.color_texture = target;
    ASSERT_EQ(rhi_cmd_begin_pass(&p), RHI_OK);
    // The same call succeeded before the pass began, so the open pass is the only reason for the
    // refusal.
    EXPECT_EQ(rhi_cmd_copy_main_to_texture(ok, 0, 0, 4, 4), RHI_ERR_INVALID) << "inside a pass";
    rhi_cmd_end_pass();
    rhi_cmd_restore_state(&snap);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
}

TEST_F(Case, SnapshotsRestorePipelineViewportAndTextures) {
    rhi_handle s = shader();
    ASSERT_NE(s, 0u);
    uint32_t pipe = pipeline(s);
    ASSERT_NE(pipe, 0u);
    rhi_handle vb = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, 60);
    rhi_handle t2 = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 2, 2, RHI_USAGE_SAMPLED);
    rhi_handle cube = texture(RHI_TEXTURE_CUBE, RHI_FORMAT_RGBA8, 2, 2, RHI_USAGE_SAMPLED);
    ASSERT_TRUE(vb && t2 && cube);
    // Bound once, before either snapshot, so that the draw near the end has vertices to read and
    // is silent for the right reason.
    rhi_cmd_bind_vertex_buffer(0, vb, 0);
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);

    EXPECT_NE(rhi_capture_stderr([] { rhi_cmd_bind_pipeline(0x7FFFFFFF); }), "");  // leaves none bound
    ASSERT_EQ(rhi_cmd_set_viewport(1, 2, 3, 4), RHI_OK);
    rhi_state_snapshot none;
    // Filled with 0xAB so that a save which left the pipeline or the viewport unwritten would show
    // as rubbish when it is restored.
    memset(&none, 0xAB, sizeof(none));
    rhi_cmd_save_state(&none);
    rhi_cmd_bind_pipeline(pipe);
    ASSERT_EQ(rhi_cmd_set_viewport(0, 0, 8, 8), RHI_OK);
    // Leaves unit 3 empty in the second snapshot. The last comparison depends on it, as it expects
    // clearing the unit to bring back these very bytes.
    rhi_cmd_bind_texture(3, 0);
    rhi_state_snapshot with;
    rhi_cmd_save_state(&with);

    rhi_cmd_restore_state(&none);
    int32_t v[4];
    rhi_viewport(v);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[3], 4);
    // Restoring a snapshot taken with no pipeline must take the pipeline away, not leave the
    // current one in place.
    EXPECT_EQ(rhi_capture_stderr([] { rhi_cmd_draw(3, 0); }), "rhi: draw: no pipeline bound\n");
    rhi_cmd_restore_state(&with);
    rhi_viewport(v);
    EXPECT_EQ(v[2], 8);
    // Silence proves that the pipeline came back with the viewport.
    EXPECT_EQ(rhi_capture_stderr([] { rhi_cmd_draw(3, 0); }), "");
    ASSERT_EQ(rhi_frame_end(), RHI_OK);

    // Setting a unit: a 2D texture changes the snapshot, a cube or a bad unit does not.
    rhi_state_snapshot edited = with;
    rhi_state_set_texture(&edited, 3, t2);
    EXPECT_NE(memcmp(&edited, &with, sizeof(with)), 0);
    // Taken while unit 3 holds the 2D texture, so the three ignored calls are checked to leave
    // that entry alone and not to clear it.
    rhi_state_snapshot before = edited;
    rhi_state_set_texture(&edited, 3, cube);
    rhi_state_set_texture(&edited, 8, t2);
    rhi_state_set_texture(nullptr, 0, t2);
    EXPECT_EQ(memcmp(&edited, &before, sizeof(before)), 0);
    rhi_state_set_texture(&edited, 3, 0);
    EXPECT_EQ(memcmp(&edited, &with, sizeof(with)), 0) << "handle 0 clears the unit again";
    // Null is accepted by both calls and does nothing that the case can see.
    rhi_cmd_restore_state(nullptr);
    rhi_cmd_save_state(nullptr);
}

TEST_F(Case, TimersRunOneAtATime) {
    if (!rhi_caps()->gpu_timer) {
        // Without timer support creation gives 0, and the rest of the case has nothing to work
        // with.
        EXPECT_EQ(rhi_timer_create(), 0u);
        return;
    }
    rhi_handle a = rhi_timer_create();
    rhi_handle b = rhi_timer_create();
    ASSERT_TRUE(a && b);
    timers.push_back(a);
    timers.push_back(b);
    uint64_t ns = 0;
    EXPECT_EQ(rhi_cmd_timer_end(), RHI_ERR_INVALID);
    // 0 means that no result is available, which covers a timer that never ran as well as one
    // still running or still pending.
    EXPECT_EQ(rhi_timer_read(a, &ns), 0) << "never ended";
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    ASSERT_EQ(rhi_cmd_timer_begin(a), RHI_OK);
    // Only one timer runs at a time, so both another timer and the running one itself are refused.
    // The refusals must leave timer a running, because the end below has to succeed.
    EXPECT_EQ(rhi_cmd_timer_begin(b), RHI_ERR_INVALID);
    EXPECT_EQ(rhi_cmd_timer_begin(a), RHI_ERR_INVALID);
    EXPECT_EQ(rhi_timer_read(a, &ns), 0) << "running";
    ASSERT_EQ(rhi_cmd_clear_main(rgba(0, 1, 0, 1), 1.0f), RHI_OK);
    ASSERT_EQ(rhi_cmd_timer_end(), RHI_OK);
    EXPECT_EQ(rhi_cmd_timer_end(), RHI_ERR_INVALID);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
    int got = 0;
    // The GPU finishes later than the call that ends the frame, so the result is polled for up to
    // 2000 tries of about a millisecond each instead of being expected at once.
    for (int i = 0; i < 2000 && !got; i++) {
        got = rhi_timer_read(a, &ns);
        if (!got) SDL_Delay(1);
    }
    EXPECT_EQ(got, 1);
    uint64_t again = 0;
    // Reading does not use the result up: a second read gives the same value.
    EXPECT_EQ(rhi_timer_read(a, &again), 1);
    EXPECT_EQ(again, ns);
    EXPECT_EQ(rhi_timer_read(a, nullptr), 0);
    EXPECT_EQ(rhi_timer_read(0, &ns), 0);
    EXPECT_EQ(rhi_cmd_timer_begin(0), RHI_ERR_INVALID);

    // Destroying the running timer stops it; its handle goes stale.
    if (on_vulkan()) {
        EXPECT_EQ(rhi_cmd_timer_begin(b), RHI_ERR_INVALID) << "outside a frame";
    }
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    ASSERT_EQ(rhi_cmd_timer_begin(b), RHI_OK);
    rhi_timer_destroy(b);
    forget(&timers, b);
    // Destroying b while it ran also ended the measurement. Otherwise this call would succeed, and
    // the device would be left with a running timer that has no handle.
    EXPECT_EQ(rhi_cmd_timer_end(), RHI_ERR_INVALID);
    EXPECT_EQ(rhi_cmd_timer_begin(b), RHI_ERR_INVALID);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
    EXPECT_EQ(rhi_timer_read(b, &ns), 0);

    // 64 timers at most.
    std::vector<rhi_handle> all;
    // Timer a still holds one of the 64 places, so 63 creations succeed and the loop breaks on the
    // 64th try.
    for (int i = 0; i < 64; i++) {
        rhi_handle t = rhi_timer_create();
        if (!t) break;
        all.push_back(t);
    }
    EXPECT_EQ(all.size() + 1, 64u) << "timer a is still alive";
    EXPECT_EQ(rhi_capture_stderr([] { EXPECT_EQ(rhi_timer_create(), 0u); }), "rhi: timer_create: out of timers\n");
    // Freeing one place must make room for one more timer, so the limit counts live timers and not
    // creations.
    rhi_timer_destroy(all.back());
    all.pop_back();
    rhi_handle refill = rhi_timer_create();
    EXPECT_NE(refill, 0u);
    all.push_back(refill);
    // These handles were never recorded in the fixture, so they are destroyed here; timer a is
    // left to TearDown.
    for (rhi_handle t : all) rhi_timer_destroy(t);
}

#if RHI_CONTRACT_PIXELS
// --- pixels --------------------------------------------------------------------

struct Pixels : Case {
    // Fixture state for cases that draw: one shader, its plain pipeline and one vertex buffer
    // shared by all quads.
    rhi_handle sh = 0, vb = 0;
    uint32_t pipe = 0;
    // Number of quads drawn so far, which is also the next free place in vb.
    int quads = 0;
    // The last read-back, as RGBA8 with the top row first; filled by read() and looked up by at().
    std::vector<uint8_t> frame;
    // Each pixel case starts inside an open frame cleared to opaque black at depth 1. A failed
    // ASSERT here makes the framework skip the body but still run TearDown.
    void SetUp() override {
        sh = shader();
        ASSERT_NE(sh, 0u);
        pipe = pipeline(sh);
        ASSERT_NE(pipe, 0u);
        vb = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, (uint64_t)MAX_QUADS * QUAD_VERTS * VERTEX_BYTES);
        ASSERT_NE(vb, 0u);
        ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
        ASSERT_EQ(rhi_cmd_clear_main(rgba(0, 0, 0, 1), 1.0f), RHI_OK);
    }
    void TearDown() override {
        // The frame is closed before the base class destroys what its draws used. The result is
        // ignored because SetUp may have failed before it opened a frame.
        rhi_frame_end();
        Case::TearDown();
    }
    // Returns the live parameter block. Values written here stay for later draws until changed,
    // and each draw uses them as they stand when it is issued. Without an argument it is the
    // fixture's own shader.
    FlatParams* params(rhi_handle s = 0) { return (FlatParams*)rhi_shader_params(s ? s : sh, 0); }
    void color(float r, float g, float b, float a = 1.0f) {
        FlatParams* p = params();
        p->color[0] = r, p->color[1] = g, p->color[2] = b, p->color[3] = a;
    }
    // Draws an NDC rectangle with the bound pipeline (each quad has its own bytes).
    void quad(float x0, float y0, float x1, float y1, float z = 0.0f) {
        // Five floats for each vertex: the position, then the texture coordinates.
        float v[QUAD_VERTS * 5];
        quad_vertices(v, x0, y0, x1, y1, z);
        ASSERT_LT(quads, MAX_QUADS);
        // Each quad gets a place of its own in vb, so writing it cannot touch the bytes of quads
        // already drawn. The ASSERT above keeps the offset inside the buffer.
        uint32_t off = (uint32_t)quads++ * QUAD_VERTS * VERTEX_BYTES;
        ASSERT_EQ(rhi_buffer_update(vb, off, sizeof(v), v), RHI_OK);
        rhi_cmd_bind_vertex_buffer(0, vb, off);
        rhi_cmd_draw(QUAD_VERTS, 0);
    }
    void read() {
        // Zeroed first: an opaque frame has alpha 255, so a pixel that was not written reads
        // 0,0,0,0 and matches no expected colour.
        frame.assign((size_t)RHI_TEST_W * RHI_TEST_H * 4, 0);
        ASSERT_EQ(rhi_read_pixels(0, 0, RHI_TEST_W, RHI_TEST_H, RHI_FORMAT_RGBA8, frame.data(), 0), RHI_OK);
        dump();
    }
    // With RHI_CONTRACT_DUMP set to a folder, every frame read is written
    // there as <case>.<n>.rgba, so two backends' pictures can be compared.
    void dump() {
        rhi_test_dump_frame("RHI_CONTRACT_DUMP",
                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + std::string(".") +
                                std::to_string(dumps++),
                            frame);
    }
    // Numbers the pictures within one case. The framework builds a new fixture for each test, so
    // it starts at 0 every time.
    int dumps = 0;
    // Pixel at column x, row y counted from the top.
    std::string at(int x, int y) const {
        // Four bytes for each pixel. With a frame 64 wide, pixel (2, 1) starts at (64 + 2) * 4 =
        // 264.
        const uint8_t* p = &frame[((size_t)y * RHI_TEST_W + x) * 4];
        char s[32];
        snprintf(s, sizeof(s), "%d,%d,%d,%d", p[0], p[1], p[2], p[3]);
        return s;
    }
};

TEST_F(Pixels, FlatQuadLandsTopRowFirst) {
    rhi_cmd_bind_pipeline(pipe);
    color(0, 1, 0);
    quad(-1, 0, 0, 1);  // top-left quarter
    read();
    EXPECT_EQ(at(0, 0), "0,255,0,255");
    // The last pixel inside the quarter. The two checks after it take the first column and the
    // first row outside, so being off by one pixel or upside down would show.
    EXPECT_EQ(at(RHI_TEST_W / 2 - 1, RHI_TEST_H / 2 - 1), "0,255,0,255");
    EXPECT_EQ(at(RHI_TEST_W / 2, 0), "0,0,0,255");
    EXPECT_EQ(at(0, RHI_TEST_H / 2), "0,0,0,255");
    EXPECT_EQ(at(RHI_TEST_W - 1, RHI_TEST_H - 1), "0,0,0,255");
}

TEST_F(Pixels, EachDrawSeesParametersAndBytesAsTheyStood) {
    rhi_cmd_bind_pipeline(pipe);
    color(1, 0, 0);
    quad(-1, -1, 0, 1);
    color(0, 0, 1);
    // One NDC unit is half the width, so the second draw lands exactly on the right half without a
    // new upload or bind.
    params()->offset[0] = 1.0f;  // the same bytes, moved right by the parameter
    rhi_cmd_draw(QUAD_VERTS, 0);
    // Rewriting the first quad's bytes after its draw leaves that draw as it was.
    float v[QUAD_VERTS * 5];
    quad_vertices(v, -1, -1, -0.5f, 1, 0);
    // The new bytes cover columns 0 to 15 only. The check at column width / 4 = 16 would read
    // black if the first draw had picked them up late, and the one at 48 guards the second draw in
    // the same way.
    ASSERT_EQ(rhi_buffer_update(vb, 0, sizeof(v), v), RHI_OK);
    // Changed before the read-back, so a backend that looked up parameters late would put the blue
    // half on the left.
    params()->offset[0] = 0.0f;
    read();
    EXPECT_EQ(at(RHI_TEST_W / 4, RHI_TEST_H / 2), "255,0,0,255");
    EXPECT_EQ(at(RHI_TEST_W * 3 / 4, RHI_TEST_H / 2), "0,0,255,255");
}

TEST_F(Pixels, TextureRowsStartAtTheBottomAndUnitsStayApart) {
    // 3 x 2 RGB8: a row of 9 bytes, not a multiple of 4.
    const uint8_t texels[2][3][3] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
                                     {{255, 255, 0}, {0, 255, 255}, {255, 0, 255}}};
    rhi_handle t = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGB8, 3, 2, RHI_USAGE_SAMPLED);
    rhi_handle white = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 1, 1, RHI_USAGE_SAMPLED);
    ASSERT_TRUE(t && white);
    // 18 bytes with no padding. If rows were taken as aligned to 4 bytes, the second would be read
    // from byte 12 instead of 9 and its colours would shift.
    ASSERT_EQ(rhi_texture_upload(t, 0, 0, texels, sizeof(texels)), RHI_OK);
    const uint8_t w4[4] = {255, 255, 255, 255};
    ASSERT_EQ(rhi_texture_upload(white, 0, 0, w4, 4), RHI_OK);
    // Nearest filtering gives exact texels, and no mips are used because only level 0 was
    // uploaded.
    rhi_sampler_config nearest = {RHI_FILTER_NEAREST, RHI_FILTER_NEAREST, RHI_MIP_NONE, RHI_WRAP_CLAMP, RHI_WRAP_CLAMP, 1.0f};
    uint32_t sid = rhi_sampler_create(&nearest);
    ASSERT_EQ(rhi_texture_set_sampler(t, sid), RHI_OK);
    ASSERT_EQ(rhi_texture_set_sampler(white, sid), RHI_OK);
    rhi_cmd_bind_pipeline(pipe);
    rhi_cmd_bind_texture(2, t);
    // White sits on unit 0 so that a shader reading the wrong unit gives white, not a colour that
    // could pass.
    rhi_cmd_bind_texture(0, white);
    params()->use_tex = 1.0f;
    params()->tex = 2;
    quad(-1, -1, 1, 1);
    // Uploads and sampler changes elsewhere must not disturb the bound units.
    rhi_handle other = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 1, 1, RHI_USAGE_SAMPLED);
    ASSERT_EQ(rhi_texture_upload(other, 0, 0, w4, 4), RHI_OK);
    ASSERT_EQ(rhi_texture_set_sampler(other, sid), RHI_OK);
    params()->color[0] = 0;  // no effect while sampling
    // Covers the first quad completely, so the pixels read back show the binding as it is after
    // the changes to the other texture.
    quad(-1, -1, 1, 1);
    read();
    // Texture row 0 (the first in memory) is the bottom of the quad.
    for (int tx = 0; tx < 3; tx++)
        for (int ty = 0; ty < 2; ty++) {
            // The middle of each third: columns 10, 32 and 53 for a width of 64. Row 0 of the
            // texture is looked up at three quarters of the height and row 1 at one quarter.
            int x = (2 * tx + 1) * RHI_TEST_W / 6;
            int y = ty == 0 ? RHI_TEST_H * 3 / 4 : RHI_TEST_H / 4;
            char want[32];
            snprintf(want, sizeof(want), "%d,%d,%d,255", texels[ty][tx][0], texels[ty][tx][1], texels[ty][tx][2]);
            EXPECT_EQ(at(x, y), want) << tx << "," << ty;
        }
    params()->use_tex = 0.0f;
    params()->tex = 0;
}

// Seven bands side by side test one pipeline state each, so the results cannot cover each other.
// All pipelines are created first, and the plain description is loaded again before each group of
// settings.
TEST_F(Pixels, BlendDepthCullStencilAndMask) {
    rhi_pipeline_desc d;
    flat_pipeline_desc(&d, sh);
    // Alpha blending over the black clear.
    d.blend = 1;
    d.src_color = RHI_BLEND_SRC_ALPHA;
    d.dst_color = RHI_BLEND_ONE_MINUS_SRC_ALPHA;
    uint32_t blend = rhi_pipeline_create(&d);
    // Depth: the nearer quad wins whatever the order.
    flat_pipeline_desc(&d, sh);
    // Compares with less, the default, and writes depth.
    d.depth_test = 1;
    uint32_t depth = rhi_pipeline_create(&d);
    // Back faces culled: a clockwise quad vanishes.
    flat_pipeline_desc(&d, sh);
    d.cull = RHI_CULL_BACK;
    uint32_t cull = rhi_pipeline_create(&d);
    // Stencil: write 1 where drawn, then draw only where it is 1.
    flat_pipeline_desc(&d, sh);
    d.stencil_test = 1;
    d.stencil_ref = 1;
    d.stencil_pass = RHI_STENCIL_REPLACE;
    // The first stencil pipeline leaves the colour alone, so whatever is visible in band 5 was
    // drawn by the second.
    d.color_mask = 0;
    uint32_t st_write = rhi_pipeline_create(&d);
    d.color_mask = 15;
    // Built on the settings above, so the reference stays 1. Keeping the stored value means that
    // drawing does not change what it tests.
    d.stencil_compare = RHI_COMPARE_EQUAL;
    d.stencil_pass = RHI_STENCIL_KEEP;
    uint32_t st_test = rhi_pipeline_create(&d);
    // Colour mask: red only.
    flat_pipeline_desc(&d, sh);
    d.color_mask = 1;
    uint32_t red_only = rhi_pipeline_create(&d);
    ASSERT_TRUE(blend && depth && cull && st_write && st_test && red_only);

    // Columns of the frame: 8 bands of 8 pixels.
    auto band = [](int i) { return -1.0f + (float)i * 0.25f; };
    rhi_cmd_bind_pipeline(blend);
    color(1, 1, 1, 0.5f);
    quad(band(0), -1, band(1), 1);
    rhi_cmd_bind_pipeline(depth);
    color(0, 1, 0);
    quad(band(1), -1, band(2), 1, -0.5f);  // nearer first
    color(1, 0, 0);
    // z of -0.5 and 0.5 becomes depth 0.25 and 0.75. Red fails against the stored 0.25, while in
    // the next band yellow passes over 0.75, so the two bands cover both orders.
    quad(band(1), -1, band(2), 1, 0.5f);
    color(0, 0, 1);
    quad(band(2), -1, band(3), 1, 0.5f);  // farther first
    color(1, 1, 0);
    quad(band(2), -1, band(3), 1, -0.5f);
    rhi_cmd_bind_pipeline(cull);
    color(1, 1, 1);
    quad(band(4), -1, band(3), 1);  // x reversed: clockwise
    // The same pipeline with the usual winding. It must stay visible, which shows that the empty
    // band 3 is due to culling and not to a draw that failed.
    quad(band(4), -1, band(5), 1);
    rhi_cmd_bind_pipeline(st_write);
    quad(band(5), -1, band(6), 0);  // lower half of band 5
    rhi_cmd_bind_pipeline(st_test);
    color(0, 1, 1);
    quad(band(5), -1, band(6), 1);
    rhi_cmd_bind_pipeline(red_only);
    color(1, 1, 1);
    // White through the mask changes red only; green and blue keep the 0 of the clear.
    quad(band(6), -1, band(7), 1);
    read();
    // The sampled columns 4, 12, 20 and so on are the middles of the bands.
    int y = RHI_TEST_H * 3 / 4;  // lower half
    // Half of white over black (the main frame may have no alpha channel).
    std::string b0 = at(4, y).substr(0, 12);
    // Half of 255 is 127.5, which may round either way, so both neighbours are accepted.
    EXPECT_TRUE(b0 == "127,127,127," || b0 == "128,128,128,") << b0;
    EXPECT_EQ(at(12, y), "0,255,0,255");
    EXPECT_EQ(at(20, y), "255,255,0,255");
    EXPECT_EQ(at(28, y), "0,0,0,255") << "culled";
    EXPECT_EQ(at(36, y), "255,255,255,255");
    EXPECT_EQ(at(44, y), "0,255,255,255") << "stencil passes where written";
    EXPECT_EQ(at(44, RHI_TEST_H / 4), "0,0,0,255") << "stencil fails elsewhere";
    EXPECT_EQ(at(52, y), "255,0,0,255") << "red channel only";
}

TEST_F(Pixels, IndexedDrawsAndLines) {
    float v[4 * 5] = {-1, -1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 0, 0, 1, 1, -1, 0, 0, 0, 1};
    rhi_handle quad_vb = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, sizeof(v), v);
    // The three leading nines are outside the four vertices. They are harmless only if the draw
    // really starts at index 3.
    const uint16_t idx[9] = {9, 9, 9, 0, 1, 2, 0, 2, 3};
    rhi_handle ib = buffer(RHI_BUFFER_INDEX, RHI_BUFFER_STATIC, sizeof(idx), idx);
    ASSERT_TRUE(quad_vb && ib);
    rhi_cmd_bind_pipeline(pipe);
    color(1, 0, 1);
    rhi_cmd_bind_vertex_buffer(0, quad_vb, 0);
    rhi_cmd_bind_index_buffer(ib);
    rhi_cmd_draw_indexed(6, 3);  // bottom-left quarter, skipping the three bad indices
    rhi_pipeline_desc d;
    flat_pipeline_desc(&d, sh);
    d.topology = RHI_TOPOLOGY_LINES;
    uint32_t lines = rhi_pipeline_create(&d);
    ASSERT_NE(lines, 0u);
    // A horizontal line through the middle of the top-right quarter.
    float line[2 * 5] = {0.0f, 0.5f + 1.0f / (float)RHI_TEST_H, 0, 0, 0, 1.0f, 0.5f + 1.0f / (float)RHI_TEST_H, 0, 0, 0};
    rhi_handle lvb = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, sizeof(line), line);
    rhi_cmd_bind_pipeline(lines);
    color(1, 1, 1);
    rhi_cmd_bind_vertex_buffer(0, lvb, 0);
    rhi_cmd_draw(2, 0);
    read();
    EXPECT_EQ(at(RHI_TEST_W / 4, RHI_TEST_H * 3 / 4), "255,0,255,255");
    EXPECT_EQ(at(RHI_TEST_W * 3 / 4, RHI_TEST_H * 3 / 4), "0,0,0,255");
    // Counted down one column of the top half: exactly one lit pixel means that the line is there
    // and one pixel thick, without fixing which row it takes.
    int on_line = 0;
    for (int y = 0; y < RHI_TEST_H / 2; y++)
        if (at(RHI_TEST_W * 3 / 4, y) == "255,255,255,255") on_line++;
    EXPECT_EQ(on_line, 1);
    EXPECT_EQ(at(RHI_TEST_W / 4, RHI_TEST_H / 4), "0,0,0,255");
}

// Lines by the diamond-exit rule on both backends: a shallow line lights one
// pixel in every column it crosses, a steep one one in every row.
TEST_F(Pixels, SlopedLinesLightOnePixelPerMajorStep) {
    rhi_pipeline_desc d;
    flat_pipeline_desc(&d, sh);
    d.topology = RHI_TOPOLOGY_LINES;
    uint32_t lines = rhi_pipeline_create(&d);
    ASSERT_NE(lines, 0u);
    // Shallow through the top half, steep through the bottom-left quarter.
    float v[4 * 5] = {-0.9f, 0.1f, 0, 0, 0, 0.9f, 0.8f, 0, 0, 0, -0.8f, -0.95f, 0, 0, 0, -0.45f, -0.1f, 0, 0, 0};
    // Holds both lines, two vertices each, drawn with one call of four. The shallow one covers
    // 57.6 columns by 16.8 rows, the steep one 11.2 columns by 20.4 rows.
    rhi_handle lvb = buffer(RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, sizeof(v), v);
    ASSERT_NE(lvb, 0u);
    rhi_cmd_bind_pipeline(lines);
    color(1, 1, 1);
    rhi_cmd_bind_vertex_buffer(0, lvb, 0);
    rhi_cmd_draw(4, 0);
    read();
    const std::string lit = "255,255,255,255";
    // Columns 4..59 hold the shallow line (x from 3.2 to 60.8), in rows 0..23.
    for (int x = 5; x < 59; x++) {
        int n = 0;
        for (int y = 0; y < RHI_TEST_H / 2; y++) n += at(x, y) == lit;
        EXPECT_EQ(n, 1) << "column " << x;
    }
    // Rows 25..46 hold the steep line (y from 25.2 to 46.8), in columns 0..31.
    for (int y = 27; y < 45; y++) {
        int n = 0;
        for (int x = 0; x < RHI_TEST_W / 2; x++) n += at(x, y) == lit;
        EXPECT_EQ(n, 1) << "row " << y;
    }
}

TEST_F(Pixels, PassResultSampledIntoTheMainFrame) {
    const uint32_t usage = RHI_USAGE_SAMPLED | RHI_USAGE_COLOR_TARGET;
    rhi_handle target = allocated(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 16, 16, usage);
    rhi_handle depth = texture(RHI_TEXTURE_2D, RHI_FORMAT_D16, 16, 16, RHI_USAGE_DEPTH_TARGET);
    ASSERT_TRUE(target && depth);
    rhi_cmd_bind_pipeline(pipe);
    rhi_state_snapshot snap;
    // Taken with the pipeline bound and the viewport at main-frame size, so that restoring it
    // after the pass undoes what the pass changed.
    rhi_cmd_save_state(&snap);
    rhi_pass_desc p{};
    p.color_texture = target;
    p.depth_texture = depth;
    p.color_load = p.depth_load = RHI_LOAD_CLEAR;
    p.clear_color[0] = 1.0f;
    p.clear_color[3] = 1.0f;
    p.clear_depth = 1.0f;
    ASSERT_EQ(rhi_cmd_begin_pass(&p), RHI_OK);
    int32_t v[4];
    rhi_viewport(v);
    // Beginning the pass set the viewport to the 16 x 16 target without a call from the case.
    EXPECT_EQ(v[2], 16);
    EXPECT_EQ(v[3], 16);
    color(0, 0, 1);
    quad(-1, -1, 0, 1);  // left half of the target blue
    rhi_cmd_end_pass();
    // Reading the main frame while the pass target may still be bound.
    std::vector<uint8_t> px(4);
    ASSERT_EQ(rhi_read_pixels(0, 0, 1, 1, RHI_FORMAT_RGBA8, px.data(), 0), RHI_OK);
    // The main frame is still the black clear, while the target is only blue or red. Red and blue
    // both at 0 therefore prove that the read came from the main frame.
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[2], 0);
    EXPECT_EQ(px[3], 255);
    // Puts the target into the snapshot, so the restore has to bind a texture that was a render
    // target just before.
    rhi_state_set_texture(&snap, 1, target);
    rhi_cmd_restore_state(&snap);
    rhi_viewport(v);
    EXPECT_EQ(v[2], RHI_TEST_W);
    rhi_sampler_config nearest = {RHI_FILTER_NEAREST, RHI_FILTER_NEAREST, RHI_MIP_NONE, RHI_WRAP_CLAMP, RHI_WRAP_CLAMP, 1.0f};
    // The target has level 0 only, so it is sampled without mips, and nearest filtering keeps the
    // border between the halves sharp.
    ASSERT_EQ(rhi_texture_set_sampler(target, rhi_sampler_create(&nearest)), RHI_OK);
    rhi_cmd_bind_texture(1, target);
    params()->use_tex = 1.0f;
    params()->tex = 1;
    quad(-1, -1, 1, 1);
    params()->use_tex = 0.0f;
    params()->tex = 0;
    read();
    EXPECT_EQ(at(4, 4), "0,0,255,255");
    // Red comes from the pass's clear colour, so this pixel checks the clear and the blue one
    // checks the draw.
    EXPECT_EQ(at(RHI_TEST_W - 4, 4), "255,0,0,255");
}

TEST_F(Pixels, CopiesOfTheMainFrameKeepTheirOrientation) {
    rhi_cmd_bind_pipeline(pipe);
    color(0, 1, 0);
    quad(-1, -1, 1, 0);  // bottom half green
    // Only 1 x 1 at first; the copy below gives it the size of the rectangle.
    rhi_handle copy = texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 1, 1, RHI_USAGE_SAMPLED | RHI_USAGE_COPY_DST);
    ASSERT_NE(copy, 0u);
    // A 4 x 8 rectangle straddling the halves; its first row (y = 20, from the
    // bottom) is green, its last black.
    ASSERT_EQ(rhi_cmd_copy_main_to_texture(copy, 0, RHI_TEST_H / 2 - 4, 4, 8), RHI_OK);
    // Wipes the frame after the copy, so green can only come back through the texture.
    ASSERT_EQ(rhi_cmd_clear_main(rgba(0, 0, 0, 1), 1.0f), RHI_OK);
    rhi_sampler_config nearest = {RHI_FILTER_NEAREST, RHI_FILTER_NEAREST, RHI_MIP_NONE, RHI_WRAP_CLAMP, RHI_WRAP_CLAMP, 1.0f};
    ASSERT_EQ(rhi_texture_set_sampler(copy, rhi_sampler_create(&nearest)), RHI_OK);
    rhi_cmd_bind_pipeline(pipe);
    rhi_cmd_bind_texture(0, copy);
    params()->use_tex = 1.0f;
    quad(-1, -1, 1, 1);
    params()->use_tex = 0.0f;
    rhi_cmd_bind_texture(0, 0);
    read();
    // The copied rows run from 20 to 27 above the bottom, and green fills those below 24. Texture
    // rows 0 to 3 are green and 4 to 7 black, so a flipped copy would swap the two results.
    EXPECT_EQ(at(RHI_TEST_W / 2, RHI_TEST_H - 2), "0,255,0,255") << "texture row 0 at the bottom";
    EXPECT_EQ(at(RHI_TEST_W / 2, 1), "0,0,0,255");
}
TEST_F(Pixels, WireframeDrawsEdgesOnly) {
    if (!rhi_caps()->wireframe) GTEST_SKIP() << "no wireframe";
    rhi_cmd_bind_pipeline(pipe);
    color(1, 1, 1);
    // Wireframe is device state and not part of a pipeline, so it is switched off again before the
    // second quad, with the same pipeline still bound.
    ASSERT_EQ(rhi_cmd_set_wireframe(1), RHI_OK);
    quad(-0.5f, -0.5f, 0.5f, 0.5f);
    ASSERT_EQ(rhi_cmd_set_wireframe(0), RHI_OK);
    quad(0.75f, 0.75f, 1, 1);
    read();
    // The quad spans columns 16 to 47 and rows 12 to 35. The point (24, 30) is inside it and must
    // also miss the edges shared by its triangles.
    EXPECT_EQ(at(RHI_TEST_W / 2 - 8, RHI_TEST_H / 2 + 6), "0,0,0,255") << "inside the outlined quad";
    int lit = 0;
    // The bottom edge lies on the border between rows 35 and 36, and either row may light, so both
    // are accepted. More than 16 lit columns rules out stray pixels from other edges.
    for (int x = 0; x < RHI_TEST_W; x++)
        if (at(x, RHI_TEST_H * 3 / 4 - 1) == "255,255,255,255" || at(x, RHI_TEST_H * 3 / 4) == "255,255,255,255")
            lit++;
    EXPECT_GT(lit, RHI_TEST_W / 4) << "the bottom edge is drawn";
    EXPECT_EQ(at(RHI_TEST_W - 2, 1), "255,255,255,255") << "filled again";
}
TEST_F(Pixels, DepthCopiesHoldTheFramesDepth) {
    rhi_pipeline_desc d;
    flat_pipeline_desc(&d, sh);
    d.depth_test = 1;
    uint32_t depth_pipe = rhi_pipeline_create(&d);
    rhi_handle dep = texture(RHI_TEXTURE_2D, RHI_FORMAT_DEPTH, 1, 1, RHI_USAGE_SAMPLED | RHI_USAGE_COPY_DST);
    ASSERT_TRUE(depth_pipe && dep);
    rhi_cmd_bind_pipeline(depth_pipe);
    // Drawn in black on black: the colour frame carries no trace of the quad, so only depth can
    // tell the halves apart.
    color(0, 0, 0);
    quad(-1, -1, 0, 1, 0.0f);  // left half at depth 0.5, the right keeps the cleared 1.0
    ASSERT_EQ(rhi_cmd_copy_main_to_texture(dep, 0, 0, RHI_TEST_W, RHI_TEST_H), RHI_OK);
    rhi_sampler_config nearest = {RHI_FILTER_NEAREST, RHI_FILTER_NEAREST, RHI_MIP_NONE, RHI_WRAP_CLAMP, RHI_WRAP_CLAMP, 1.0f};
    ASSERT_EQ(rhi_texture_set_sampler(dep, rhi_sampler_create(&nearest)), RHI_OK);
    // Resets colour and depth after the copy, so the result has to come from the texture.
    ASSERT_EQ(rhi_cmd_clear_main(rgba(0, 0, 0, 1), 1.0f), RHI_OK);
    rhi_cmd_bind_pipeline(pipe);
    rhi_cmd_bind_texture(0, dep);
    params()->use_tex = 1.0f;
    quad(-1, -1, 1, 1);
    params()->use_tex = 0.0f;
    rhi_cmd_bind_texture(0, 0);
    read();
    // The sampled depth arrives in the red channel.
    std::string left = at(RHI_TEST_W / 4, RHI_TEST_H / 2);
    // Finding the text at position 0 tests a prefix, which compares the red channel alone. Depth
    // 0.5 is 127.5 of 255, so either rounding is accepted.
    EXPECT_TRUE(left.rfind("127,", 0) == 0 || left.rfind("128,", 0) == 0) << left;
    EXPECT_EQ(at(RHI_TEST_W * 3 / 4, RHI_TEST_H / 2).rfind("255,", 0), 0u) << at(RHI_TEST_W * 3 / 4, RHI_TEST_H / 2);
}

#endif

}  // namespace rhi_contract

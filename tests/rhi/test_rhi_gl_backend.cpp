// What the OpenGL backend adds to the contract: capabilities from the
// extension string, driver errors, texture parameters, shader logs, pipeline
// state in the driver, the framebuffer cache, the working unit, parameter
// delivery, and a state cache that stays true through whole frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "rhi/rhi.h"
#include "rhi/rhi_gl.h"
#include "rhi/rhi_gl_state.h"
#include "rhi_gl_check.h"
#include "rhi_test_env.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// Positions pass through untouched as clip coordinates, so the tests need no matrices and QUAD
// covers the whole viewport.
const char* VS =
    "#version 120\n"
    "attribute vec3 aPos;\n"
    "attribute vec2 aUV;\n"
    "varying vec2 vUV;\n"
    "void main() { vUV = aUV; gl_Position = vec4(aPos, 1.0); }\n";
// uUseTex chooses between the texture and the flat colour, so one program serves the texture,
// parameter and state tests.
const char* FS =
    "#version 120\n"
    "uniform vec4 uColor;\n"
    "uniform float uUseTex;\n"
    "uniform sampler2D uTex;\n"
    "varying vec2 vUV;\n"
    "void main() { gl_FragColor = uUseTex > 0.5 ? texture2D(uTex, vUV) : uColor; }\n";
// The offsets must match the members of Params: the colour takes bytes 0 to 15, use_tex starts at
// 16 and tex at 20.
const rhi_param_field FIELDS[] = {
    {"uColor", RHI_PARAM_VEC4, 0, 1}, {"uUseTex", RHI_PARAM_FLOAT, 16, 1}, {"uTex", RHI_PARAM_INT, 20, 1},
    {"uAbsent", RHI_PARAM_MAT4, 32, 1},  // not in the program: never sent
};
// Four fields in 96 bytes: the mat4 at offset 32 takes 64 bytes and ends exactly at the block's
// size.
const rhi_param_layout LAYOUT = {FIELDS, 4, 96, "P"};
const rhi_param_layout* const LAYOUTS[] = {&LAYOUT};
// An attribute's index here is its location, so aPos is 0 and aUV is 1; flat_desc and the location
// queries below rely on that.
const char* const ATTRS[] = {"aPos", "aUV"};

// The tests' view of the CPU copy that rhi_shader_params returns. It stops after tex because no
// test writes uAbsent; a member moved here must move in FIELDS as well.
struct Params {
    float color[4];
    float use_tex;
    int32_t tex;
};

// Creates a shader from VS and the given fragment source. A compile or link failure gives 0, which
// the shader log test provokes by passing broken source.
rhi_handle make_shader(const char* label = "flat", const char* fs = FS) {
    rhi_shader_desc d = {VS, fs, ATTRS, 2, label, LAYOUTS, 1};
    return rhi_shader_create(&d);
}

// Resets the whole description, then describes one interleaved buffer: a position of 12 bytes
// followed by a UV of 8, hence stride 20. Since it resets everything, a test must set its own
// fields after this call.
void flat_desc(rhi_pipeline_desc* p, rhi_handle s) {
    rhi_pipeline_desc_init(p);
    p->shader = s;
    p->attribute_count = 2;
    p->attributes[0] = {0, 0, 0, RHI_VERTEX_FLOAT3};
    p->attributes[1] = {1, 0, 12, RHI_VERTEX_FLOAT2};
    p->stride[0] = 20;
}

// A full-screen quad, two counter-clockwise triangles of 20-byte vertices.
const float QUAD[6][5] = {{-1, -1, 0, 0, 0}, {1, -1, 0, 1, 0}, {1, 1, 0, 1, 1},
                          {-1, -1, 0, 0, 0}, {1, 1, 0, 1, 1},  {-1, 1, 0, 0, 1}};

// Reads a texture parameter from the driver itself. It binds with plain GL calls, which the state
// cache does not see, so the previous binding has to go back or the cache would no longer match
// the driver.
GLint tex_param(GLuint name, GLenum pname) {
    GLint prev = 0, v = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexParameteriv(GL_TEXTURE_2D, pname, &v);
    glBindTexture(GL_TEXTURE_2D, (GLuint)prev);
    return v;
}

// Must run first: the texture table is still empty.
TEST(GlBackend, TextureSlotsStartAtOneAndReuseWithTheNextGeneration) {
    rhi_texture_desc d = {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 1, 1, RHI_USAGE_SAMPLED};
    rhi_handle a = rhi_texture_create(&d);
    rhi_handle b = rhi_texture_create(&d);
    // Generation 0 in the top byte and slot 1 below it.
    EXPECT_EQ(a, 0x00000001u);
    EXPECT_EQ(b, 0x00000002u);
    rhi_texture_destroy(a);
    rhi_handle c = rhi_texture_create(&d);
    // Slot 1 is reused before slot 3 is opened, and its generation has moved to 1, so a and c
    // differ although they share the slot.
    EXPECT_EQ(c, 0x01000001u);
    EXPECT_NE(rhi_gl_texture_name(c), 0u);
    EXPECT_EQ(rhi_texture_native_id(c), rhi_gl_texture_name(c));
    rhi_texture_destroy(b);
    rhi_texture_destroy(c);
    // Handle 0 means no object: it gives name 0 without the stale-handle line.
    EXPECT_EQ(rhi_capture_stderr([] { EXPECT_EQ(rhi_gl_texture_name(0), 0u); }), "");
    EXPECT_EQ(rhi_capture_stderr([] { EXPECT_EQ(rhi_gl_buffer_name(0), 0u); }), "");
}

// The live capabilities are compared with what the driver reports. The parsing is then tested on
// made-up extension strings, so its branches are covered whatever driver runs the test.
TEST(GlBackend, CapabilitiesComeFromTheExtensionString) {
    const rhi_device_caps* c = rhi_caps();
    const char* ext = (const char*)glGetString(GL_EXTENSIONS);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(c->backend, RHI_BACKEND_GL);
    EXPECT_EQ(c->bc1, strstr(ext, "GL_EXT_texture_compression_s3tc") ? 1 : 0);
    EXPECT_EQ(c->wireframe, 1);
    EXPECT_EQ(c->gpu_timer, strstr(ext, "GL_EXT_timer_query") ? 1 : 0);
    GLint mt = 0, dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &mt);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    EXPECT_EQ(c->max_texture_size, mt);
    EXPECT_EQ(c->max_viewport_w, dims[0]);
    EXPECT_EQ(c->max_viewport_h, dims[1]);
    if (strstr(ext, "GL_EXT_texture_filter_anisotropic")) {
        GLfloat a = 0;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &a);
        // The reported maximum never drops below 1, the value that means no anisotropic filtering.
        EXPECT_EQ(c->max_anisotropy, a > 1.0f ? a : 1.0f);
    }

    struct E {
        const char* ext;
        uint8_t bc1, bc2, bc3;
        uint32_t found;
    };
    // The s3tc extension brings all three block formats, while the dxt1 extension brings BC1
    // alone. The last column is the set of flags the parser must return.
    const E table[] = {
        {"GL_ARB_foo GL_EXT_texture_compression_s3tc GL_EXT_timer_query", 1, 1, 1, RHI_GL_EXT_TIMER_QUERY},
        {"GL_EXT_texture_compression_dxt1 GL_EXT_texture_filter_anisotropic", 1, 0, 0, RHI_GL_EXT_ANISOTROPIC},
        {"GL_ARB_vertex_buffer_object", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
    };
    for (const E& e : table) {
        rhi_device_caps got;
        // Filled with 0xFF so that a field the parser forgets to write reads as 255 and not as a
        // believable 0.
        memset(&got, 0xFF, sizeof(got));
        EXPECT_EQ(rhi_gl_extension_caps(e.ext, &got), e.found) << e.ext;
        EXPECT_EQ(got.bc1, e.bc1) << e.ext;
        EXPECT_EQ(got.bc2, e.bc2) << e.ext;
        EXPECT_EQ(got.bc3, e.bc3) << e.ext;
        EXPECT_EQ(got.wireframe, 1) << e.ext;
    }
    rhi_device_caps none;
    // none is left uninitialised, so a null string must still write the three block format fields.
    EXPECT_EQ(rhi_gl_extension_caps(nullptr, &none), 0u);
    EXPECT_EQ(none.bc1 | none.bc2 | none.bc3, 0);
}

// A GL error left by earlier code must not be mistaken for the result of the upload: the creation
// fails, says the error was already pending and clears it, so the following creation succeeds.
TEST(GlBackend, StaticBufferFailsWhileAnErrorIsPending) {
    rhi_buffer_desc d = {RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, 16, nullptr};
    rhi_handle first = rhi_buffer_create(&d);
    ASSERT_NE(first, 0u);
    rhi_buffer_destroy(first);
    glEnable(0xFFFF);  // GL_INVALID_ENUM, left pending
    // Starts at 1 so that the 0 checked below must come from the call.
    rhi_handle h = 1;
    std::string err = rhi_capture_stderr([&] { h = rhi_buffer_create(&d); });
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(err,
              "rhi: buffer_create: 16 bytes not uploaded: GL_INVALID_ENUM (0x0500) was already pending before the "
              "call\n");
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << "drained";
    rhi_handle next = rhi_buffer_create(&d);
    // The first buffer's slot is reused throughout. Destroying that buffer moves the generation on
    // once and the failed creation once more, which makes the difference of 2.
    EXPECT_EQ(next & 0xFFFFFF, first & 0xFFFFFF);
    EXPECT_EQ(next >> 24, (first >> 24) + 2) << "the failed buffer used a generation";
    EXPECT_NE(rhi_gl_buffer_name(next), 0u);
    rhi_buffer_destroy(next);
}

// Checks how sampler settings map to GL texture parameters, and that setting them disturbs neither
// the caller's active unit nor what is bound there.
TEST(GlBackend, SamplersSendOnlyWhatDiffersOnTheWorkingUnit) {
    rhi_texture_desc d = {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 2, 2, RHI_USAGE_SAMPLED};
    rhi_handle t = rhi_texture_create(&d);
    ASSERT_NE(t, 0u);
    GLuint name = rhi_gl_texture_name(t);
    // A unit the test can recognise later: the backend has to bind the texture somewhere to set
    // parameters, and it must not do so on unit 2.
    glsActiveTexture(GL_TEXTURE2);
    // The default sampler on a fresh texture: OpenGL's own defaults stay.
    rhi_sampler_config def = {RHI_FILTER_NEAREST, RHI_FILTER_LINEAR, RHI_MIP_LINEAR, RHI_WRAP_REPEAT, RHI_WRAP_REPEAT, 1.0f};
    // These settings are the ones OpenGL gives a new texture, so the values read back are right
    // without any parameter being sent.
    ASSERT_EQ(rhi_texture_set_sampler(t, rhi_sampler_create(&def)), RHI_OK);
    EXPECT_EQ(tex_param(name, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_LINEAR);
    EXPECT_EQ(tex_param(name, GL_TEXTURE_WRAP_S), GL_REPEAT);

    struct S {
        rhi_filter min;
        rhi_mip_mode mip;
        GLint want;
    };
    // OpenGL folds the minification filter and the mip mode into one enum, so all six combinations
    // are listed.
    const S mins[] = {{RHI_FILTER_NEAREST, RHI_MIP_NONE, GL_NEAREST},
                      {RHI_FILTER_NEAREST, RHI_MIP_NEAREST, GL_NEAREST_MIPMAP_NEAREST},
                      {RHI_FILTER_NEAREST, RHI_MIP_LINEAR, GL_NEAREST_MIPMAP_LINEAR},
                      {RHI_FILTER_LINEAR, RHI_MIP_NONE, GL_LINEAR},
                      {RHI_FILTER_LINEAR, RHI_MIP_NEAREST, GL_LINEAR_MIPMAP_NEAREST},
                      {RHI_FILTER_LINEAR, RHI_MIP_LINEAR, GL_LINEAR_MIPMAP_LINEAR}};
    for (const S& s : mins) {
        // S clamps and T repeats, so swapped axes would show.
        rhi_sampler_config c = {s.min, RHI_FILTER_NEAREST, s.mip, RHI_WRAP_CLAMP, RHI_WRAP_REPEAT, 1.0f};
        ASSERT_EQ(rhi_texture_set_sampler(t, rhi_sampler_create(&c)), RHI_OK);
        EXPECT_EQ(tex_param(name, GL_TEXTURE_MIN_FILTER), s.want) << s.min << "," << s.mip;
        EXPECT_EQ(tex_param(name, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
        EXPECT_EQ(tex_param(name, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(tex_param(name, GL_TEXTURE_WRAP_T), GL_REPEAT);
    }
    // The request is limited to the device's maximum: with a maximum of 16, a request for 4 stays
    // 4 and one for 64 becomes 16.
    float cap = rhi_caps()->max_anisotropy;
    for (float want : {4.0f, 64.0f}) {
        rhi_sampler_config c = {RHI_FILTER_LINEAR, RHI_FILTER_LINEAR, RHI_MIP_LINEAR, RHI_WRAP_REPEAT, RHI_WRAP_REPEAT, want};
        ASSERT_EQ(rhi_texture_set_sampler(t, rhi_sampler_create(&c)), RHI_OK);
        GLfloat got = 0;
        GLint prev = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
        glBindTexture(GL_TEXTURE_2D, name);
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &got);
        glBindTexture(GL_TEXTURE_2D, (GLuint)prev);
        EXPECT_EQ(got, cap > 1.0f ? std::min(want, cap) : 1.0f) << want;
    }
    GLint unit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(unit, GL_TEXTURE2) << "the caller's active unit is kept";
    // Nothing was left bound on unit 2 by the sampler work.
    EXPECT_EQ(gls_texture_2d(2), 0u);
    // The tests share one context, so unit 0 is made active again for the ones that follow.
    glsActiveTexture(GL_TEXTURE0);
    rhi_texture_destroy(t);
    expect_matches_driver("after sampler work");
}

TEST(GlBackend, UploadsReadUnpaddedRowsAndKeepTheUnpackAlignment) {
    // A row of three RGB8 texels is 9 bytes. With alignment 8 OpenGL would step 16 bytes from row
    // to row and read past the 27 supplied, so the upload needs alignment 1 for its own call and
    // must then put 8 back.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    rhi_texture_desc d = {RHI_TEXTURE_2D, RHI_FORMAT_RGB8, 3, 3, RHI_USAGE_SAMPLED};
    rhi_handle t = rhi_texture_create(&d);
    uint8_t texels[27];
    // The values run from 1 to 26 * 9 + 1 = 235 without repeating, so a row read from the wrong
    // place cannot compare equal.
    for (int i = 0; i < 27; i++) texels[i] = (uint8_t)(i * 9 + 1);
    ASSERT_EQ(rhi_texture_upload(t, 0, 0, texels, sizeof(texels)), RHI_OK);
    // One byte short of 3 * 3 * 3 = 27.
    EXPECT_EQ(rhi_texture_upload(t, 0, 0, texels, 26), RHI_ERR_INVALID) << "never read past the caller's bytes";
    GLint align = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    EXPECT_EQ(align, 8);
    // Back to OpenGL's default, since the setting belongs to the shared context.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    uint8_t back[27] = {0};
    GLint prev = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
    glBindTexture(GL_TEXTURE_2D, rhi_gl_texture_name(t));
    // The array depends on that pack alignment: with 4, rows would start 12 bytes apart and the
    // read would write 33 bytes into 27.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, back);  // pack alignment 1 since device creation
    glBindTexture(GL_TEXTURE_2D, (GLuint)prev);
    EXPECT_EQ(0, memcmp(back, texels, sizeof(texels)));
    rhi_texture_destroy(t);
}

// Draws the quad with a hand-made BC1 block and reads one pixel back, so a wrong format or byte
// order shows as a wrong colour.
TEST(GlBackend, CompressedBlocksSampleAsEncoded) {
    if (!rhi_caps()->bc1) GTEST_SKIP() << "no S3TC";
    rhi_handle s = make_shader();
    rhi_pipeline_desc p;
    flat_desc(&p, s);
    uint32_t pipe = rhi_pipeline_create(&p);
    rhi_buffer_desc bd = {RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, sizeof(QUAD), QUAD};
    rhi_handle vb = rhi_buffer_create(&bd);
    // One DXT1 block: colour 0 pure red (RGB565 0xF800), every index 0.
    const uint8_t block[8] = {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};
    rhi_texture_desc td = {RHI_TEXTURE_2D, RHI_FORMAT_BC1, 4, 4, RHI_USAGE_SAMPLED};
    rhi_handle t = rhi_texture_create(&td);
    ASSERT_TRUE(s && pipe && vb && t);
    ASSERT_EQ(rhi_texture_upload(t, 0, 0, block, sizeof(block)), RHI_OK);
    // A 4 x 4 BC1 image is one block of 8 bytes. Here the refusal comes from the driver, hence a
    // backend error where a short RGB8 upload gives an invalid-argument one. The good block stays
    // in place and is what the draw samples.
    EXPECT_EQ(rhi_texture_upload(t, 0, 0, block, 3), RHI_ERR_BACKEND) << "the driver refuses a short block";
    // Only level 0 has been uploaded. A filter that uses mipmaps would make the texture
    // incomplete, and it would sample as black.
    rhi_sampler_config nearest = {RHI_FILTER_NEAREST, RHI_FILTER_NEAREST, RHI_MIP_NONE, RHI_WRAP_CLAMP, RHI_WRAP_CLAMP, 1.0f};
    ASSERT_EQ(rhi_texture_set_sampler(t, rhi_sampler_create(&nearest)), RHI_OK);
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    const float black[4] = {0, 0, 0, 1};
    ASSERT_EQ(rhi_cmd_clear_main(black, 1.0f), RHI_OK);
    rhi_cmd_bind_pipeline(pipe);
    rhi_cmd_bind_vertex_buffer(0, vb, 0);
    rhi_cmd_bind_texture(0, t);
    ((Params*)rhi_shader_params(s, 0))->use_tex = 1.0f;
    // Six vertices for the two triangles; use_tex has to be written before this call, because the
    // draw delivers the parameters.
    rhi_cmd_draw(6, 0);
    uint8_t px[3] = {0};
    ASSERT_EQ(rhi_read_pixels(10, 10, 1, 1, RHI_FORMAT_RGB8, px, 0), RHI_OK);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 0);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
    // Unbound first, so that no later test finds the destroyed texture on unit 0.
    rhi_cmd_bind_texture(0, 0);
    rhi_texture_destroy(t);
    rhi_buffer_destroy(vb);
    rhi_shader_destroy(s);
}

TEST(GlBackend, ShaderLogsNameTheStageAndUseNoSlot) {
    // Created and destroyed only to learn which slot is the lowest free one; the last shader of
    // the test must land there again.
    rhi_handle probe = make_shader();
    ASSERT_NE(probe, 0u);
    rhi_shader_destroy(probe);
    rhi_handle bad = 1;
    // The fragment source names an undeclared identifier, so it fails in the compiler and never
    // reaches the link.
    std::string err = rhi_capture_stderr([&] { bad = make_shader("bad", "#version 120\nvoid main() { nonsense; }\n"); });
    EXPECT_EQ(bad, 0u);
    // Only the start of the line is compared, because the driver's own log text follows it. The
    // newline count checks that the log is reported on a single line.
    EXPECT_EQ(err.rfind("rhi: bad fragment shader: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // A varying the vertex stage never writes fails the link.
    err = rhi_capture_stderr([&] {
        bad = make_shader("unlinked", "#version 120\nvarying vec4 vMissing;\nvoid main() { gl_FragColor = vMissing; }\n");
    });
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(err.rfind("rhi: unlinked shader link: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    rhi_handle again = make_shader();
    EXPECT_EQ(again & 0xFFFFFF, probe & 0xFFFFFF) << "failed creations left the slot free";
    EXPECT_EQ(rhi_gl_shader_program(again), rhi_shader_native_program(again));
    // The probe shares its slot with the new shader but carries an older generation, so it finds
    // no program.
    EXPECT_EQ(rhi_gl_shader_program(probe), 0u);
    rhi_shader_destroy(again);
}

// Fills the fixed shader table and then frees one slot in the middle. It expects an empty table at
// the start, so each earlier test has to destroy the shaders it made.
TEST(GlBackend, SixtyFourShaderSlots) {
    std::vector<rhi_handle> all;
    for (int i = 0; i < 64; i++) {
        rhi_handle s = make_shader();
        if (!s) break;
        all.push_back(s);
    }
    EXPECT_EQ(all.size(), 64u);
    rhi_handle extra = 1;
    // The full table is reported as a lack of handles, and the call returns 0.
    EXPECT_EQ(rhi_capture_stderr([&] { extra = make_shader(); }), "rhi: shader_create: out of handles\n");
    EXPECT_EQ(extra, 0u);
    rhi_handle freed = all[10];
    rhi_shader_destroy(freed);
    rhi_handle again = make_shader();
    EXPECT_EQ(again & 0xFFFFFF, freed & 0xFFFFFF) << "the lowest free slot";
    // The freed handle is stale, so it is replaced; otherwise the cleanup loop would destroy a
    // stale handle and leak the new shader.
    all[10] = again;
    for (rhi_handle s : all) rhi_shader_destroy(s);
}

// Binds a pipeline with unusual values in its state fields and reads each one back from GL. It
// then binds a plain pipeline, which must switch off what the first one switched on.
TEST(GlBackend, BoundPipelinesReachTheDriver) {
    rhi_handle s = make_shader();
    rhi_pipeline_desc p;
    flat_desc(&p, s);
    p.depth_test = 1;
    p.depth_compare = RHI_COMPARE_GEQUAL;
    p.depth_write = 0;
    p.blend = 1;
    p.src_color = RHI_BLEND_SRC_ALPHA;
    p.dst_color = RHI_BLEND_ONE_MINUS_SRC_ALPHA;
    // The alpha factors differ from the colour factors, so a backend that set one pair for both
    // would be caught.
    p.src_alpha = RHI_BLEND_DST_ALPHA;
    p.dst_alpha = RHI_BLEND_ONE_MINUS_DST_COLOR;
    p.cull = RHI_CULL_FRONT;
    // 5 is binary 0101, which enables red and blue and masks green and alpha.
    p.color_mask = 5;
    p.stencil_test = 1;
    p.stencil_compare = RHI_COMPARE_NOTEQUAL;
    p.stencil_ref = 3;
    // The read and write masks differ, so mixing them up would show in the values below.
    p.stencil_read_mask = 0x0F;
    p.stencil_write_mask = 0xF0;
    p.stencil_fail = RHI_STENCIL_INVERT;
    p.stencil_depth_fail = RHI_STENCIL_INCR;
    p.stencil_pass = RHI_STENCIL_DECR;
    uint32_t id = rhi_pipeline_create(&p);
    ASSERT_NE(id, 0u);
    // Enabled both in the driver and through the cached call, so the two agree that it is on. This
    // pipeline asks for no polygon offset, so the bind has to turn it off.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glsEnable(GL_POLYGON_OFFSET_FILL);
    rhi_cmd_bind_pipeline(id);
    struct I {
        GLenum pname;
        GLint want;
    };
    // Pairs of a GL state name and the value the bind must have set, with the RHI enums translated
    // to GL's.
    const I ints[] = {{GL_CURRENT_PROGRAM, (GLint)rhi_gl_shader_program(s)},
                      {GL_DEPTH_FUNC, GL_GEQUAL},
                      {GL_BLEND_SRC_RGB, GL_SRC_ALPHA},
                      {GL_BLEND_DST_RGB, GL_ONE_MINUS_SRC_ALPHA},
                      {GL_BLEND_SRC_ALPHA, GL_DST_ALPHA},
                      {GL_BLEND_DST_ALPHA, GL_ONE_MINUS_DST_COLOR},
                      {GL_BLEND_EQUATION_RGB, GL_FUNC_ADD},
                      {GL_CULL_FACE_MODE, GL_FRONT},
                      {GL_STENCIL_FUNC, GL_NOTEQUAL},
                      {GL_STENCIL_REF, 3},
                      {GL_STENCIL_VALUE_MASK, 0x0F},
                      {GL_STENCIL_WRITEMASK, 0xF0},
                      {GL_STENCIL_FAIL, GL_INVERT},
                      {GL_STENCIL_PASS_DEPTH_FAIL, GL_INCR},
                      {GL_STENCIL_PASS_DEPTH_PASS, GL_DECR}};
    for (const I& i : ints) {
        GLint v = -1;
        glGetIntegerv(i.pname, &v);
        EXPECT_EQ(v, i.want) << std::hex << i.pname;
    }
    for (GLenum cap : {GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_STENCIL_TEST}) EXPECT_TRUE(glIsEnabled(cap)) << cap;
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    GLboolean m[4], dm = 1;
    glGetBooleanv(GL_COLOR_WRITEMASK, m);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &dm);
    // The mask 5 seen from GL: red and blue on, green and alpha off.
    EXPECT_TRUE(m[0] && !m[1] && m[2] && !m[3]);
    EXPECT_FALSE(dm);
    expect_matches_driver("after the bind");

    // Binding it again sends nothing the cache already holds.
    uint64_t skipped = rhi_gl_skipped_calls();
    rhi_cmd_bind_pipeline(id);
    // The counter is compared with its value before the bind, as it has been running since earlier
    // tests.
    EXPECT_GE(rhi_gl_skipped_calls() - skipped, 10u);

    rhi_pipeline_desc plain;
    flat_desc(&plain, s);
    // This description keeps the defaults, so depth test, blending, culling and stencil test must
    // all be switched off explicitly; nothing may carry over from the pipeline bound before.
    rhi_cmd_bind_pipeline(rhi_pipeline_create(&plain));
    for (GLenum cap : {GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_STENCIL_TEST}) EXPECT_FALSE(glIsEnabled(cap)) << cap;
    expect_matches_driver("after the plain bind");
    rhi_shader_destroy(s);
}

// Location 0 has a buffer, location 1 belongs to the pipeline but has none, and location 5 was
// left enabled by other code. After the draw only location 0 may be enabled, since an enabled
// array without a buffer would make GL read from a client address.
TEST(GlBackend, VertexSetupEnablesOnlyFedLocations) {
    rhi_handle s = make_shader();
    rhi_pipeline_desc p;
    flat_desc(&p, s);
    p.attributes[1].binding = 1;  // UVs from slot 1, left empty
    p.stride[1] = 8;
    p.attributes[1].offset = 0;
    uint32_t id = rhi_pipeline_create(&p);
    rhi_buffer_desc bd = {RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, sizeof(QUAD), QUAD};
    rhi_handle vb = rhi_buffer_create(&bd);
    ASSERT_TRUE(id && vb);
    glsEnableVertexAttribArray(5);  // stale from other drawing code
    rhi_cmd_bind_pipeline(id);
    // The offset of 20 skips one vertex, which leaves 120 - 20 = 100 bytes, or the five vertices
    // drawn below.
    rhi_cmd_bind_vertex_buffer(0, vb, 20);
    rhi_cmd_bind_vertex_buffer(1, 0, 0);
    // A binding without a buffer is allowed, so the draw must not print anything.
    EXPECT_EQ(rhi_capture_stderr([] { rhi_cmd_draw(5, 0); }), "");
    GLint on0 = 0, on1 = 1, on5 = 1, buf = 0;
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on0);
    glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on1);
    glGetVertexAttribiv(5, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on5);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buf);
    EXPECT_EQ(on0, 1);
    EXPECT_EQ(on1, 0);
    EXPECT_EQ(on5, 0);
    EXPECT_EQ((GLuint)buf, rhi_gl_buffer_name(vb));
    gls_attrib a;
    gls_attrib_pointer(0, &a);
    // The position attribute has offset 0, so the pointer is the bind offset of 20 alone.
    EXPECT_EQ(a.pointer, 20u) << "bind offset plus attribute offset";
    EXPECT_EQ(a.stride, 20);
    expect_matches_driver("after the draw");
    rhi_buffer_destroy(vb);
    rhi_shader_destroy(s);
}

// Draws compare the CPU copy of the parameters with what was last sent and send only the fields
// that differ. The test reads the uniform from the driver to tell a skipped update from a sent
// one.
TEST(GlBackend, ParameterFieldsAreSentOnlyWhenTheyChange) {
    rhi_handle s = make_shader();
    rhi_pipeline_desc p;
    flat_desc(&p, s);
    uint32_t id = rhi_pipeline_create(&p);
    rhi_buffer_desc bd = {RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, sizeof(QUAD), QUAD};
    rhi_handle vb = rhi_buffer_create(&bd);
    ASSERT_TRUE(id && vb);
    GLuint prog = rhi_gl_shader_program(s);
    GLint loc = glGetUniformLocation(prog, "uColor");
    // The pointer stays in use across the draws below; writing through it only changes memory, and
    // the value reaches GL with the next draw.
    Params* cpu = (Params*)rhi_shader_params(s, 0);
    rhi_cmd_bind_pipeline(id);
    rhi_cmd_bind_vertex_buffer(0, vb, 0);
    // Asks the driver for the red component instead of trusting the cache's record.
    auto driver_color = [&] {
        float v[4];
        glGetUniformfv(prog, loc, v);
        return v[0];
    };
    cpu->color[0] = 0.25f;
    rhi_cmd_draw(6, 0);
    EXPECT_EQ(driver_color(), 0.25f);
    // Changed behind the backend's back: an unchanged copy is not sent again.
    glUniform4f(loc, 0.5f, 0, 0, 0);
    // The CPU copy still holds 0.25, which is what was last sent, so nothing is sent and the 0.5
    // written straight to GL stays.
    rhi_cmd_draw(6, 0);
    EXPECT_EQ(driver_color(), 0.5f);
    cpu->color[0] = 0.75f;
    // 0.75 differs from the 0.25 last sent, so this time the field goes out and replaces the 0.5.
    rhi_cmd_draw(6, 0);
    EXPECT_EQ(driver_color(), 0.75f);
    float rec[4];
    // The cache's own record of the uniform must follow the value that was sent.
    gls_get_uniformfv(prog, loc, rec, 4);
    EXPECT_EQ(rec[0], 0.75f);
    // An integer field takes the same path; for a sampler uniform the value is the texture unit it
    // reads.
    cpu->tex = 3;
    rhi_cmd_draw(6, 0);
    GLint unit = -1;
    glGetUniformiv(prog, glGetUniformLocation(prog, "uTex"), &unit);
    EXPECT_EQ(unit, 3);
    cpu->tex = 0;
    rhi_cmd_draw(6, 0);
    rhi_buffer_destroy(vb);
    rhi_shader_destroy(s);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Framebuffers are kept by depth texture, and passes without depth share one entry. The test fills
// the cache, checks the refusal, and frees entries by destroying textures.
TEST(GlBackend, PassFramebuffersAreCachedPerDepthTexture) {
    const rhi_usage usage = RHI_USAGE_SAMPLED | RHI_USAGE_COLOR_TARGET;
    rhi_texture_desc cd = {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 8, 8, usage};
    rhi_handle c1 = rhi_texture_create(&cd), c2 = rhi_texture_create(&cd);
    // A null upload gives level 0 storage without contents; a texture without storage cannot make
    // a complete framebuffer.
    ASSERT_EQ(rhi_texture_upload(c1, 0, 0, nullptr, 0), RHI_OK);
    ASSERT_EQ(rhi_texture_upload(c2, 0, 0, nullptr, 0), RHI_OK);
    rhi_state_snapshot snap;
    // Ending a pass leaves its framebuffer bound, so the state from before the passes is kept here
    // to be put back later.
    rhi_cmd_save_state(&snap);
    // Runs one clearing pass and returns its result with the framebuffer bound during it. The pass
    // is ended only if it began, because a refused begin leaves nothing to end.
    auto pass = [&](rhi_handle color, rhi_handle depth) {
        rhi_pass_desc p{};
        p.color_texture = color;
        p.depth_texture = depth;
        p.color_load = RHI_LOAD_CLEAR;
        p.depth_load = RHI_LOAD_CLEAR;
        p.clear_depth = 1.0f;
        rhi_result r = rhi_cmd_begin_pass(&p);
        GLint fb = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fb);
        if (r == RHI_OK) rhi_cmd_end_pass();
        return std::make_pair(r, fb);
    };
    auto a = pass(c1, 0);
    auto b = pass(c2, 0);
    ASSERT_EQ(a.first, RHI_OK);
    ASSERT_EQ(b.first, RHI_OK);
    // The colour texture is attached anew for each pass, so changing it takes no new entry.
    EXPECT_EQ(a.second, b.second) << "passes without depth share one framebuffer";
    EXPECT_NE(a.second, 0);
    // The read-back still reads the main frame while the pass target is bound.
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    uint8_t px[4];
    EXPECT_EQ(rhi_read_pixels(0, 0, 1, 1, RHI_FORMAT_RGBA8, px, 0), RHI_OK);
    GLint still = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &still);
    // Reading the main frame needs another framebuffer for a moment, and the caller's binding must
    // be back afterwards.
    EXPECT_EQ(still, b.second);
    EXPECT_EQ(rhi_frame_end(), RHI_OK);

    // Seven more depth textures fill the eight entries; a ninth cannot pass.
    rhi_texture_desc dd = {RHI_TEXTURE_2D, RHI_FORMAT_D16, 8, 8, RHI_USAGE_DEPTH_TARGET};
    std::vector<rhi_handle> depths;
    for (int i = 0; i < 8; i++) depths.push_back(rhi_texture_create(&dd));
    // With the entry for passes without depth, these seven make eight.
    for (int i = 0; i < 7; i++) EXPECT_EQ(pass(c1, depths[i]).first, RHI_OK) << i;
    rhi_result r = RHI_OK;
    // This depth texture has no entry and none is free, so the pass is refused before it begins.
    EXPECT_EQ(rhi_capture_stderr([&] { r = pass(c1, depths[7]).first; }), "rhi: begin_pass: out of framebuffers\n");
    EXPECT_EQ(r, RHI_ERR_INVALID);
    rhi_texture_destroy(depths[0]);  // frees its entry
    // Works now because destroying the first depth texture gave its entry back.
    EXPECT_EQ(pass(c2, depths[7]).first, RHI_OK);
    // The last pass left its framebuffer bound, so the saved state returns before the attached
    // textures are destroyed.
    rhi_cmd_restore_state(&snap);
    for (int i = 1; i < 8; i++) rhi_texture_destroy(depths[i]);
    rhi_texture_destroy(c1);  // frees the entry without depth through its colour
    // The shared entry went with c1, so this pass has to set one up again for c2.
    EXPECT_EQ(pass(c2, 0).first, RHI_OK);
    rhi_cmd_restore_state(&snap);
    rhi_texture_destroy(c2);
    expect_matches_driver("after the passes");
}

// Saves two different states and restores each over the other, so every difference has to be sent
// in both directions. A texture placed in a snapshot by hand shows that unit 7 is covered.
TEST(GlBackend, SnapshotsCoverUnitSevenAndRestoreEveryDifference) {
    rhi_texture_desc d = {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 1, 1, RHI_USAGE_SAMPLED};
    rhi_handle t = rhi_texture_create(&d);
    GLint saved_src = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &saved_src);
    // The test switches this factor to GL_ZERO below; if it were zero already, the restore would
    // have nothing to prove.
    ASSERT_NE(saved_src, GL_ZERO);
    rhi_state_snapshot snap;
    rhi_cmd_save_state(&snap);
    // Changes the snapshot only. The texture reaches unit 7 when the snapshot is restored.
    rhi_state_set_texture(&snap, 7, t);
    rhi_state_snapshot changed;
    // Changed through the cached calls, so the cache knows the new values and can tell what the
    // restore has to send.
    glsBlendFuncSeparate(GL_ZERO, GL_ONE, GL_ONE, GL_ONE);
    glsEnable(GL_SCISSOR_TEST);
    glsDepthFunc(GL_ALWAYS);
    glsClearColor(0.5f, 0.5f, 0.5f, 0.5f);
    glsActiveTexture(GL_TEXTURE4);
    rhi_cmd_save_state(&changed);
    rhi_cmd_restore_state(&snap);
    EXPECT_EQ(gls_texture_2d(7), rhi_gl_texture_name(t));
    GLint v = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &v);
    EXPECT_EQ(v, saved_src);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    expect_matches_driver("after the restore");
    rhi_cmd_restore_state(&changed);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &v);
    EXPECT_EQ(v, GL_TEXTURE4);
    expect_matches_driver("after the second restore");
    rhi_state_snapshot zero;
    // A zeroed snapshot counts as never saved. Applied literally it would set every state to 0;
    // instead GL_ALWAYS from the restore before it must survive.
    memset(&zero, 0, sizeof(zero));
    rhi_cmd_restore_state(&zero);  // never saved: nothing changes
    glGetIntegerv(GL_DEPTH_FUNC, &v);
    EXPECT_EQ(v, GL_ALWAYS);
    // Undoes the test's changes for the tests that follow, and puts t on unit 7 again for the next
    // check.
    rhi_cmd_restore_state(&snap);
    rhi_texture_destroy(t);
    // Destroying a texture must also clear it from the units where the cache holds it; GL may
    // reuse the name, and a stale record would then hide a needed bind.
    EXPECT_EQ(gls_texture_2d(7), 0u);
    expect_matches_driver("after destroying the texture");
}

TEST(GlBackend, CopiesKeepStorageOfTheSameSize) {
    // Created as 1 x 1 although the copies are larger: the copy gives the texture its size.
    rhi_texture_desc d = {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 1, 1, RHI_USAGE_SAMPLED | RHI_USAGE_COPY_DST};
    rhi_handle t = rhi_texture_create(&d);
    GLuint name = rhi_gl_texture_name(t);
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    ASSERT_EQ(rhi_cmd_copy_main_to_texture(t, 0, 0, 16, 8), RHI_OK);
    // Same size from another origin, which can reuse the storage made by the first copy.
    ASSERT_EQ(rhi_cmd_copy_main_to_texture(t, 4, 4, 16, 8), RHI_OK);
    // The copies must leave the wrap mode at GL's default.
    EXPECT_EQ(tex_param(name, GL_TEXTURE_WRAP_S), GL_REPEAT);
    GLint prev = 0, w = 0, h = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    // A different size needs new storage, under the same texture name. The test's own binding is
    // still in place during this call.
    ASSERT_EQ(rhi_cmd_copy_main_to_texture(t, 0, 0, 5, 3), RHI_OK);
    // Reads through the binding made before the copy, so it also depends on the copy having put
    // that binding back.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 5);
    glBindTexture(GL_TEXTURE_2D, (GLuint)prev);
    EXPECT_EQ(rhi_gl_texture_name(t), name);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
    rhi_texture_destroy(t);
    expect_matches_driver("after the copies");
}

// OpenGL applies the write masks to clears as well, so a clear after a pipeline with masks would
// change little or nothing. The backend has to open the masks for the clear and then restore each
// one.
TEST(GlBackend, ClearsIgnoreTheWriteMasksAndPutThemBack) {
    rhi_handle s = make_shader();
    rhi_pipeline_desc p;
    flat_desc(&p, s);
    p.color_mask = 0;
    p.depth_write = 0;
    p.stencil_test = 1;
    p.stencil_write_mask = 0x0F;
    uint32_t masked = rhi_pipeline_create(&p);
    flat_desc(&p, s);
    uint32_t plain = rhi_pipeline_create(&p);
    ASSERT_TRUE(s && masked && plain);
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    // Start from a frame whose colour, depth and stencil all differ from the clear.
    glsClearColor(0, 1, 0, 1);
    glsClearDepth(0.0);
    glStencilMask(0xFF);
    glClearStencil(0x55);
    // This clear has to come before the masked pipeline is bound, or the masks would stop it from
    // filling the frame.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    rhi_cmd_bind_pipeline(masked);
    glStencilMaskSeparate(GL_BACK, 0x30);  // a back mask of its own

    const float red[4] = {1, 0, 0, 1};
    ASSERT_EQ(rhi_cmd_clear_main(red, 0.75f), RHI_OK);
    uint8_t px[3] = {0};
    ASSERT_EQ(rhi_read_pixels(5, 5, 1, 1, RHI_FORMAT_RGB8, px, 0), RHI_OK);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    // The starting values -1 and 0xAA differ from the expected ones, so a read that writes nothing
    // is noticed.
    float depth = -1;
    uint8_t stencil = 0xAA;
    glReadPixels(5, 5, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    glReadPixels(5, 5, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
    EXPECT_NEAR(depth, 0.75f, 1e-6f);
    // The stencil held 0x55. Cleared through the pipeline's mask 0x0F it would still read 0x50, so
    // 0 shows that the mask was opened.
    EXPECT_EQ(stencil, 0);

    GLboolean cm[4] = {1, 1, 1, 1}, dm = 1;
    glGetBooleanv(GL_COLOR_WRITEMASK, cm);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &dm);
    EXPECT_FALSE(cm[0] || cm[1] || cm[2] || cm[3]) << "the pipeline's colour mask is back";
    EXPECT_FALSE(dm) << "depth writes are off again";
    GLint front = 0, back = 0;
    glGetIntegerv(GL_STENCIL_WRITEMASK, &front);
    glGetIntegerv(GL_STENCIL_BACK_WRITEMASK, &back);
    // Front and back are checked separately because one call restoring both would give the back
    // face the front's 0x0F.
    EXPECT_EQ(front, 0x0F);
    EXPECT_EQ(back, 0x30);
    expect_matches_driver("after a masked clear");

    rhi_cmd_bind_pipeline(plain);
    // Sets both faces, which removes the back mask that was given to GL directly.
    glStencilMask(0xFF);
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
    rhi_shader_destroy(s);
}

// Feeds a colour attribute in each vertex format and reads the drawn pixel back, which checks both
// the pointer setup and the values the shader receives.
TEST(GlBackend, VertexFormatsReachTheShaderAsTheirComponents) {
    const char* vs =
        "#version 120\n"
        "attribute vec3 aPos;\n"
        "attribute vec2 aUV;\n"
        "attribute vec4 aCol;\n"
        "varying vec4 vCol;\n"
        "void main() { vCol = aCol; gl_Position = vec4(aPos, 1.0); }\n";
    const char* fs = "#version 120\nvarying vec4 vCol;\nvoid main() { gl_FragColor = vCol; }\n";
    // The first two names keep the locations flat_desc uses, and the colour takes location 2.
    const char* const attrs[] = {"aPos", "aUV", "aCol"};
    rhi_shader_desc sd = {vs, fs, attrs, 3, "vertex colour", nullptr, 0};
    rhi_handle s = rhi_shader_create(&sd);
    rhi_buffer_desc qd = {RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, sizeof(QUAD), QUAD};
    rhi_handle quad = rhi_buffer_create(&qd);
    ASSERT_TRUE(s && quad);
    // One value per vertex, tightly packed on binding 1; missing components
    // read as (0, 0, 0, 1).
    struct F {
        rhi_vertex_format format;
        std::vector<uint8_t> value;
        GLint size, type, normalized;
        // The expected pixel as "r,g,b" text, so that a mismatch prints readably.
        const char* rgb;
    };
    // Turns floats into their raw bytes, so float and byte formats share one table type.
    auto floats = [](std::initializer_list<float> f) {
        std::vector<uint8_t> b(f.size() * 4);
        memcpy(b.data(), f.begin(), b.size());
        return b;
    };
    // A lone float of 1 reads as (1, 0, 0, 1), which is red. The byte format is normalised, so 255
    // arrives as 1.0 and not as 255.0.
    const F table[] = {
        {RHI_VERTEX_FLOAT, floats({1}), 1, GL_FLOAT, 0, "255,0,0"},
        {RHI_VERTEX_FLOAT2, floats({0, 1}), 2, GL_FLOAT, 0, "0,255,0"},
        {RHI_VERTEX_FLOAT3, floats({0, 0, 1}), 3, GL_FLOAT, 0, "0,0,255"},
        {RHI_VERTEX_FLOAT4, floats({1, 1, 0, 1}), 4, GL_FLOAT, 0, "255,255,0"},
        {RHI_VERTEX_UBYTE4, {255, 0, 255, 255}, 4, GL_UNSIGNED_BYTE, 1, "255,0,255"},
    };
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    for (const F& f : table) {
        rhi_pipeline_desc p;
        flat_desc(&p, s);
        p.attribute_count = 3;
        // Location 2, binding 1, offset 0. The test sets no stride for binding 1, so the stride
        // has to follow from the format.
        p.attributes[2] = {2, 1, 0, f.format};
        uint32_t id = rhi_pipeline_create(&p);
        std::vector<uint8_t> bytes;
        // All six vertices carry the same value, so interpolation changes nothing and any covered
        // pixel will do.
        for (int v = 0; v < 6; v++) bytes.insert(bytes.end(), f.value.begin(), f.value.end());
        rhi_buffer_desc cd = {RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, bytes.size(), bytes.data()};
        rhi_handle col = rhi_buffer_create(&cd);
        ASSERT_TRUE(id && col) << f.format;
        const float black[4] = {0, 0, 0, 1};
        // Cleared in each round, so a draw that fails cannot pass on the colour of the round
        // before.
        ASSERT_EQ(rhi_cmd_clear_main(black, 1.0f), RHI_OK);
        rhi_cmd_bind_pipeline(id);
        rhi_cmd_bind_vertex_buffer(0, quad, 0);
        rhi_cmd_bind_vertex_buffer(1, col, 0);
        EXPECT_EQ(rhi_capture_stderr([] { rhi_cmd_draw(6, 0); }), "") << f.format;
        GLint size = 0, type = 0, norm = -1;
        glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
        glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
        glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &norm);
        EXPECT_EQ(size, f.size) << f.format;
        EXPECT_EQ(type, f.type) << f.format;
        EXPECT_EQ(norm, f.normalized) << f.format;
        uint8_t px[3] = {0};
        ASSERT_EQ(rhi_read_pixels(20, 20, 1, 1, RHI_FORMAT_RGB8, px, 0), RHI_OK);
        char got[16];
        snprintf(got, sizeof(got), "%d,%d,%d", px[0], px[1], px[2]);
        EXPECT_STREQ(got, f.rgb) << f.format;
        // The slot is emptied before its buffer is destroyed, so the next round starts without a
        // stale binding.
        rhi_cmd_bind_vertex_buffer(1, 0, 0);
        rhi_buffer_destroy(col);
    }
    ASSERT_EQ(rhi_frame_end(), RHI_OK);
    rhi_cmd_bind_vertex_buffer(0, 0, 0);
    rhi_buffer_destroy(quad);
    rhi_shader_destroy(s);
    expect_matches_driver("after the vertex formats");
}

// Gives each face of a cube its own clear colour through a pass and reads all faces back. A pass
// that hit the wrong face would leave a wrong value in at least one of them.
TEST(GlBackend, CubePassesRenderIntoTheFaceTheyName) {
    rhi_texture_desc d = {RHI_TEXTURE_CUBE, RHI_FORMAT_RGBA8, 4, 4, RHI_USAGE_SAMPLED | RHI_USAGE_COLOR_TARGET};
    rhi_handle cube = rhi_texture_create(&d);
    ASSERT_NE(cube, 0u);
    // Each of the six faces needs storage of its own before it can be a render target.
    for (uint32_t f = 0; f < 6; f++) ASSERT_EQ(rhi_texture_upload(cube, f, 0, nullptr, 0), RHI_OK);
    rhi_state_snapshot snap;
    rhi_cmd_save_state(&snap);
    // Faces in +X, -X, +Y, -Y, +Z, -Z order, each cleared to its own red value.
    for (uint32_t f = 0; f < 6; f++) {
        rhi_pass_desc p{};
        p.color_texture = cube;
        p.color_face = f;
        p.color_load = RHI_LOAD_CLEAR;
        // Face 0 gets 40 and face 5 gets 240, so the values are distinct and fit in a byte.
        // Dividing by 255 makes the stored byte come out as that number again.
        p.clear_color[0] = (float)(f + 1) * 40.0f / 255.0f;
        p.clear_color[3] = 1.0f;
        ASSERT_EQ(rhi_cmd_begin_pass(&p), RHI_OK) << f;
        rhi_cmd_end_pass();
    }
    // Returns to the state from before the passes, as the last one leaves the cube's framebuffer
    // bound.
    rhi_cmd_restore_state(&snap);
    GLint prev = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &prev);
    glBindTexture(GL_TEXTURE_CUBE_MAP, rhi_gl_texture_name(cube));
    for (uint32_t f = 0; f < 6; f++) {
        uint8_t texels[4 * 4 * 4] = {0};
        // GL numbers the six face targets consecutively from positive X, in the order the faces
        // were cleared.
        glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        EXPECT_EQ(texels[0], (f + 1) * 40) << "face " << f;
        // The last texel starts at byte 64 - 4 = 60; checking it with the first shows that the
        // clear reached both corners of the face.
        EXPECT_EQ(texels[sizeof(texels) - 4], (f + 1) * 40) << "face " << f;
    }
    // The cube was bound with a plain GL call, so the old binding goes back before the cache is
    // compared with the driver.
    glBindTexture(GL_TEXTURE_CUBE_MAP, (GLuint)prev);
    rhi_texture_destroy(cube);
    expect_matches_driver("after the cube passes");
}

}  // namespace

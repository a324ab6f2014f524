// The parameter blocks of the scene shaders: the field table every backend
// reads them by, the std140 rules, and the GLSL sources compiled offline
// with glslangValidator so a shader fault shows without a GPU.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "fx_chunk.h"
#include "render/render.h"
#include "render/render_params.h"
#include "render/render_shaders.h"
#include "rhi/rhi_common.h"

namespace {

// One expected row of a layout. Rows are compared by index in expect_layout, so the order of the
// table counts as well as its contents. Offsets are in bytes, and count is the array length, 1 for
// a plain field.
struct field_row {
    const char* name;
    uint32_t type, offset, count;
};

// Each vec3 shares its 16-byte slot with the scalar after it: uColor takes 576 to 587 and uVColor
// starts at 588. Arrays step by whole elements, so two matrices from 128 end at 256 and eight vec4
// from there end at 384. The last int ends at 824 + 4 = 828, the block size. Moving one row shifts
// those after it.
const field_row KZ9_ROWS[] = {
    {"uMVP", RHI_PARAM_MAT4, 0, 1},           {"uModel", RHI_PARAM_MAT4, 64, 1},
    {"uHeadShadowMVP", RHI_PARAM_MAT4, 128, 2}, {"uWetLightPos", RHI_PARAM_VEC4, 256, 8},
    {"uWetLightColor", RHI_PARAM_VEC4, 384, 8}, {"uHeadPos", RHI_PARAM_VEC4, 512, 2},
    {"uReflectionParams", RHI_PARAM_VEC4, 544, 1}, {"uHeadShape", RHI_PARAM_VEC4, 560, 1},
    {"uColor", RHI_PARAM_VEC3, 576, 1},       {"uVColor", RHI_PARAM_FLOAT, 588, 1},
    {"uLight", RHI_PARAM_VEC3, 592, 1},       {"uUseTex", RHI_PARAM_FLOAT, 604, 1},
    {"uFogColor", RHI_PARAM_VEC3, 608, 1},    {"uFogDensity", RHI_PARAM_FLOAT, 620, 1},
    {"uCamPos", RHI_PARAM_VEC3, 624, 1},      {"uUnlit", RHI_PARAM_FLOAT, 636, 1},
    {"uEnvOrigin", RHI_PARAM_VEC3, 640, 1},   {"uEnvReady", RHI_PARAM_FLOAT, 652, 1},
    {"uEmissive", RHI_PARAM_VEC3, 656, 1},    {"uAlpha", RHI_PARAM_FLOAT, 668, 1},
    {"uHeadForward", RHI_PARAM_VEC3, 672, 1}, {"uSoft", RHI_PARAM_FLOAT, 684, 1},
    {"uHeadRight", RHI_PARAM_VEC3, 688, 1},   {"uSpec", RHI_PARAM_FLOAT, 700, 1},
    {"uHeadUp", RHI_PARAM_VEC3, 704, 1},      {"uDecal", RHI_PARAM_FLOAT, 716, 1},
    {"uAmbient", RHI_PARAM_FLOAT, 720, 1},    {"uDiffuse", RHI_PARAM_FLOAT, 724, 1},
    {"uEnv", RHI_PARAM_FLOAT, 728, 1},        {"uUVCheck", RHI_PARAM_FLOAT, 732, 1},
    {"uGloss", RHI_PARAM_FLOAT, 736, 1},      {"uFlipN", RHI_PARAM_FLOAT, 740, 1},
    {"uWetness", RHI_PARAM_FLOAT, 744, 1},    {"uWeatherTime", RHI_PARAM_FLOAT, 748, 1},
    {"uRainIntensity", RHI_PARAM_FLOAT, 752, 1}, {"uPaintLights", RHI_PARAM_FLOAT, 756, 1},
    {"uRoadReflection", RHI_PARAM_FLOAT, 760, 1}, {"uRimTint", RHI_PARAM_FLOAT, 764, 1},
    {"uVista", RHI_PARAM_FLOAT, 768, 1},      {"uAlphaTest", RHI_PARAM_FLOAT, 772, 1},
    {"uTextureAlpha", RHI_PARAM_FLOAT, 776, 1}, {"uEmissiveTex", RHI_PARAM_FLOAT, 780, 1},
    {"uFresnel", RHI_PARAM_FLOAT, 784, 1},    {"uClearcoat", RHI_PARAM_FLOAT, 788, 1},
    {"uHeadGain", RHI_PARAM_FLOAT, 792, 1},   {"uHeadLow", RHI_PARAM_FLOAT, 796, 1},
    {"uHeadShadow", RHI_PARAM_FLOAT, 800, 1}, {"uTex", RHI_PARAM_INT, 804, 1},
    {"uEnvCube", RHI_PARAM_INT, 808, 1},      {"uReflectionColor", RHI_PARAM_INT, 812, 1},
    {"uReflectionDepth", RHI_PARAM_INT, 816, 1}, {"uHeadShadowMap0", RHI_PARAM_INT, 820, 1},
    {"uHeadShadowMap1", RHI_PARAM_INT, 824, 1},
};

// One matrix and two floats: 64 + 4 + 4 = 72 bytes. The program's uTex sampler has no row here,
// which is why DeclaredUniformsAreBlockFields makes an exception for it.
const field_row SHADOW_ROWS[] = {
    {"uMVP", RHI_PARAM_MAT4, 0, 1}, {"uCutout", RHI_PARAM_FLOAT, 64, 1}, {"uRange", RHI_PARAM_FLOAT, 68, 1}};

// Compares a layout with its table. The field count is asserted before the loop because a shorter
// layout would otherwise be read past its end. A failed assert leaves only this helper, so the
// caller's remaining checks still run.
void expect_layout(const rhi_param_layout* l, const char* name, uint32_t size, const field_row* rows, size_t n) {
    EXPECT_STREQ(l->name, name);
    EXPECT_EQ(l->size, size);
    ASSERT_EQ(l->field_count, n);
    for (size_t i = 0; i < n; i++) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(l->fields[i].name, rows[i].name);
        EXPECT_EQ(l->fields[i].type, rows[i].type);
        EXPECT_EQ(l->fields[i].offset, rows[i].offset);
        EXPECT_EQ(l->fields[i].count, rows[i].count);
    }
    // Equality with the table says nothing about the alignment rules, so the layout also goes
    // through the library's own check.
    EXPECT_EQ(rhi_param_layout_check(l), RHI_OK);
}

TEST(RenderParams, Kz9BlockIsTheContractTable) {
    expect_layout(&kz9_params_layout, "KZ9Params", 828, KZ9_ROWS, sizeof KZ9_ROWS / sizeof KZ9_ROWS[0]);
    EXPECT_EQ(kz9_blocks[0], &kz9_params_layout);
    // The layout describes the block to the backends and the C++ record is what callers fill, so
    // both must have one size. 828 is no multiple of 16, so this also shows that the record gets
    // no tail padding.
    EXPECT_EQ(sizeof(KZ9Params), 828u);
    // The record's fields sit where the table says the shader reads them.
    EXPECT_EQ(offsetof(KZ9Params, uHeadShadowMVP), 128u);
    EXPECT_EQ(offsetof(KZ9Params, uWetLightColor), 384u);
    EXPECT_EQ(offsetof(KZ9Params, uAmbient), 720u);
    EXPECT_EQ(offsetof(KZ9Params, uHeadShadow), 800u);
    EXPECT_EQ(offsetof(KZ9Params, uHeadShadowMap1), 824u);
}

TEST(RenderParams, HeadlightShadowBlockIsTheContractTable) {
    expect_layout(&headlight_shadow_layout, "HeadlightShadowParams", 72, SHADOW_ROWS, 3);
    EXPECT_EQ(headlight_shadow_blocks[0], &headlight_shadow_layout);
    EXPECT_EQ(sizeof(HeadlightShadowParams), 72u);
}

// Every byte of the block belongs to exactly one field: nothing is left for
// a backend to misread.
TEST(RenderParams, Kz9FieldsTileTheBlock) {
    // One entry per byte, holding the index of the field that claimed it, or -1 while unclaimed.
    // An overlap shows as an entry that is already set, a gap as one that is still -1 at the end.
    std::vector<int> owner(828, -1);
    for (uint32_t f = 0; f < kz9_params_layout.field_count; f++) {
        const rhi_param_field* p = &kz9_params_fields[f];
        uint64_t n = rhi_param_field_bytes(p);
        for (uint64_t b = p->offset; b < p->offset + n; b++) {
            // Must stay an assert and come before the lookups: a field reaching past the block
            // would index outside the vector. For uVColor the loop claims bytes 588 to 591.
            ASSERT_LT(b, 828u);
            EXPECT_EQ(owner[b], -1) << p->name;
            owner[b] = (int)f;
        }
    }
    for (int b = 0; b < 828; b++) EXPECT_NE(owner[b], -1) << "byte " << b;
}

// Opens in binary so that the comparison is byte for byte. A file that cannot be opened gives an
// empty string and no error, so callers test for emptiness where a missing file should be named as
// the cause.
std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Borrowed pointers to the embedded shader texts with their lengths. The lengths leave out the
// terminating zero, which the embedding test looks for just past the end.
struct program_src {
    const char* name;
    const char* vert;
    size_t vert_len;
    const char* frag;
    size_t frag_len;
};

// The order is relied on: other tests take PROGRAMS[0] as the scene program and PROGRAMS[1] as the
// headlight shadow program. The name is also the stem of the files read and written.
const program_src PROGRAMS[] = {
    {"kz9", src_shaders_kz9_vert, src_shaders_kz9_vert_len, src_shaders_kz9_frag, src_shaders_kz9_frag_len},
    {"headlight_shadow", src_shaders_headlight_shadow_vert, src_shaders_headlight_shadow_vert_len,
     src_shaders_headlight_shadow_frag, src_shaders_headlight_shadow_frag_len},
};

// The program holds the OpenGL form of the files under src/shaders/: the
// stage's define, the OpenGL prelude, the program's common part, the body.
TEST(RenderShaderSources, EmbeddedTextsAreTheOpenGLFormsOfTheFiles) {
    const char* root = getenv("TARVEX_SOURCE_DIR");
    ASSERT_NE(root, nullptr);
    std::string dir = std::string(root) + "/src/shaders/";
    std::string prelude = read_text(dir + "prelude_gl.glsl");
    ASSERT_FALSE(prelude.empty());
    for (const program_src& p : PROGRAMS) {
        SCOPED_TRACE(p.name);
        std::string common = read_text(dir + p.name + ".common.glsl");
        EXPECT_FALSE(common.empty());
        // Both sides are built with explicit lengths, so an extra or missing byte at the end fails
        // too. An edit to a shader file without embedding it again shows up here.
        EXPECT_EQ(std::string(p.vert, p.vert_len),
                  "#define RHI_STAGE_VERTEX 1\n" + prelude + common + read_text(dir + p.name + ".vert"));
        EXPECT_EQ(std::string(p.frag, p.frag_len),
                  "#define RHI_STAGE_FRAGMENT 1\n" + prelude + common + read_text(dir + p.name + ".frag"));
        // The byte after the counted text must be zero so that the same array can also be handed
        // on as a C string.
        EXPECT_EQ(p.vert[p.vert_len], 0);
        EXPECT_EQ(p.frag[p.frag_len], 0);
    }
}

// Runs a glslangValidator command on both stages with the program's prefix;
// returns its exit status and output.
int glslang(const std::string& dir, const program_src& p, const std::string& vert_extra, const char* options,
            std::string* log) {
    // glslangValidator takes the stage from the file extension, so the names must end in .vert and
    // .frag.
    std::string vs = dir + "/" + p.name + ".vert", fs = dir + "/" + p.name + ".frag";
    // The extra text goes between the prefix and the embedded source, and into the vertex stage
    // only. Anything that must precede other statements has to be in the prefix.
    std::string v = std::string(RENDER_GLSL_PREFIX) + vert_extra + std::string(p.vert, p.vert_len);
    std::string f = std::string(RENDER_GLSL_PREFIX) + std::string(p.frag, p.frag_len);
    fx_write_file(vs, v.data(), v.size());
    fx_write_file(fs, f.data(), f.size());
    std::string cmd = std::string("glslangValidator ") + options + " '" + vs + "' '" + fs + "' 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) log->append(buf, n);
    // pclose gives the wait status, not the plain exit code: on Linux an exit code of 2 arrives as
    // 512. Compare the result with 0 only. The value -1 stands for a pipe that did not open.
    return pclose(pipe);
}

// Compiles both stages and links them.
int validate(const std::string& dir, const program_src& p, const std::string& vert_extra, std::string* log) {
    return glslang(dir, p, vert_extra, "-l", log);
}

TEST(RenderShaderSources, CompileAndLinkAsGlsl120) {
    std::string dir = fx_temp_dir("glsl");
    for (const program_src& p : PROGRAMS) {
        std::string log;
        EXPECT_EQ(validate(dir, p, "", &log), 0) << p.name << ":\n" << log;
        EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    }
    // The checker really checks: a broken statement is reported.
    std::string log;
    // A statement that cannot parse is put in front of the vertex text. Without this case a
    // checker that accepts all input, or prints no errors, would let the loop above pass
    // unnoticed.
    EXPECT_NE(validate(dir, PROGRAMS[0], "vec3 broken = ;\n", &log), 0);
    EXPECT_NE(log.find("ERROR"), std::string::npos);
    fx_remove_tree(dir);
}

// The uniforms of the OpenGL form (macros expanded by glslangValidator's
// preprocessor) are the block's fields with their types and array sizes,
// all of them, so the OpenGL backend can send every field by name.
TEST(RenderShaderSources, DeclaredUniformsAreBlockFields) {
    struct {
        const program_src* src;
        const rhi_param_layout* layout;
    } cases[] = {{&PROGRAMS[0], &kz9_params_layout}, {&PROGRAMS[1], &headlight_shadow_layout}};
    // Indexed by the field's type value, so the order has to follow the RHI_PARAM numbering. A new
    // parameter type needs its GLSL name at the matching place.
    static const char* const TYPES[] = {"", "float", "vec2", "vec3", "vec4", "mat4", "int"};
    std::string dir = fx_temp_dir("glsl");
    for (auto& c : cases) {
        SCOPED_TRACE(c.src->name);
        std::string text;
        ASSERT_EQ(glslang(dir, *c.src, "", "-E", &text), 0) << text;
        std::istringstream in(text);
        std::string line;
        std::set<std::string> declared;
        while (std::getline(in, line)) {
            char type[32], name[64];
            unsigned count = 1;
            // "uniform vec4 uWetLightPos[8];" gives three conversions and count 8. "uniform float
            // uSpec;" gives two and leaves count at its initial 1, which is how a plain field is
            // stored in the layout. The widths 31 and 63 leave room for the terminators. Lines
            // that do not begin with a uniform give fewer than two and are skipped.
            int got = sscanf(line.c_str(), " uniform %31s %63[A-Za-z0-9_] [ %u ]", type, name, &count);
            if (got < 2) continue;
            if (strncmp(type, "sampler", 7) == 0) {
                // Samplers are int fields (texture units), except the
                // shadow program's uTex, which stays on unit 0.
                if (c.layout == &headlight_shadow_layout && strcmp(name, "uTex") == 0) continue;
                strcpy(type, "int");
            }
            const rhi_param_field* f = nullptr;
            for (uint32_t i = 0; i < c.layout->field_count; i++)
                if (strcmp(c.layout->fields[i].name, name) == 0) f = &c.layout->fields[i];
            ASSERT_NE(f, nullptr) << name;
            EXPECT_STREQ(TYPES[f->type], type) << name;
            EXPECT_EQ(f->count, count) << name;
            // Both stages are in the same text, so a uniform used by both is met twice. The set
            // keeps it once, and the final loop can ask for a count of exactly 1.
            declared.insert(name);
        }
        // Nothing of the block is left undeclared.
        for (uint32_t i = 0; i < c.layout->field_count; i++)
            EXPECT_EQ(declared.count(c.layout->fields[i].name), 1u) << c.layout->fields[i].name << " is not declared";
    }
    fx_remove_tree(dir);
}

}  // namespace

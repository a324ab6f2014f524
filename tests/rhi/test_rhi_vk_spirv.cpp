// The Vulkan backend's built-in SPIR-V, read back from the modules it
// carries: each program's interface is the one the backend binds and the
// callers fill (the parameter block at set 0, binding 0 with the caller's
// std140 layout, a sampler per texture unit at binding unit + 1, the vertex
// inputs at the attribute locations, one RGBA output at location 0, matching
// values between the stages). No device needed.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hud/hud.h"
#include "render/render_params.h"
#include "rhi/rhi_vk_spirv.h"
#include "rhi_flat_shader.h"

namespace {

// Reads the built-in SPIR-V modules word by word and compares their interfaces with tables of what
// the callers supply. parse() turns a module into a module_info whose maps are keyed by SPIR-V
// result ids; type_name(), located() and block_members() follow those ids and give plain strings,
// which the tests compare as whole maps. The expected side comes from programs(), whose labels are
// looked up in the built-in table by find(). These enumerators are the SPIR-V opcodes that parse()
// keeps.
enum : uint32_t {
    OP_NAME = 5,
    OP_MEMBER_NAME = 6,
    OP_ENTRY_POINT = 15,
    OP_TYPE_INT = 21,
    OP_TYPE_FLOAT = 22,
    OP_TYPE_VECTOR = 23,
    OP_TYPE_MATRIX = 24,
    OP_TYPE_IMAGE = 25,
    OP_TYPE_SAMPLED_IMAGE = 27,
    OP_TYPE_ARRAY = 28,
    OP_TYPE_STRUCT = 30,
    OP_TYPE_POINTER = 32,
    OP_CONSTANT = 43,
    OP_VARIABLE = 59,
    OP_DECORATE = 71,
    OP_MEMBER_DECORATE = 72,
};
enum : uint32_t { DEC_BLOCK = 2, DEC_BUILTIN = 11, DEC_LOCATION = 30, DEC_BINDING = 33, DEC_SET = 34, DEC_OFFSET = 35 };
// Samplers live in UniformConstant and the parameter block in Uniform, so the storage class alone
// tells them apart.
enum : uint32_t { SC_UNIFORM_CONSTANT = 0, SC_INPUT = 1, SC_UNIFORM = 2, SC_OUTPUT = 3 };
enum : uint32_t { DIM_2D = 1, DIM_CUBE = 3 };

// What parse() found in one module. After an error the maps hold whatever was read up to that
// point, so callers check the error first.
struct module_info {
    std::string error;  // empty when the words parsed
    uint32_t version = 0;
    std::vector<std::pair<uint32_t, std::string>> entry_points;  // execution model, name
    std::map<uint32_t, std::string> names;
    // The key is the struct's id and the member's index within it, as for the offsets below.
    std::map<std::pair<uint32_t, uint32_t>, std::string> member_names;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> member_offsets;
    // A decoration without an operand, such as Block, is stored as 1, so presence and value share
    // one map.
    std::map<uint32_t, std::map<uint32_t, uint32_t>> decorations;  // id -> decoration -> first operand
    // Word 0, with the length and opcode, is kept, so an index here equals the word's place in the
    // SPIR-V instruction.
    std::map<uint32_t, std::vector<uint32_t>> types;                // result id -> the instruction's words
    // Holds the first value word, which is enough for 32-bit array lengths.
    std::map<uint32_t, uint32_t> constants;
    struct variable {
        uint32_t id, pointer_type, storage;
    };
    std::vector<variable> variables;
};

// Unpacks a SPIR-V string, four characters to a word with the first in the low byte: 0x6E69616D
// gives "main". Shifting makes this independent of the host's byte order. It stops at the
// terminating zero, or after n words if there is none.
std::string literal_string(const uint32_t* w, size_t n) {
    std::string s;
    for (size_t i = 0; i < n * 4; i++) {
        char c = (char)((w[i / 4] >> (8 * (i % 4))) & 0xFF);
        if (!c) break;
        s += c;
    }
    return s;
}

module_info parse(const uint32_t* words, size_t bytes) {
    module_info m;
    size_t n = bytes / 4;
    // The length is tested before words[0] is read, so a module shorter than the five-word header
    // is refused without touching its words.
    if (bytes % 4 || n < 5 || words[0] != 0x07230203u) {
        m.error = "not a SPIR-V module";
        return m;
    }
    m.version = words[1];
    for (size_t i = 5; i < n;) {
        // An instruction's first word has its length in words in the high half and the opcode in
        // the low half: 0x00040017 is four words of opcode 23, a vector type.
        uint32_t count = words[i] >> 16, op = words[i] & 0xFFFF;
        // A count of 0 would keep the loop on the same word for good, and a count past the end
        // would read outside the module.
        if (count == 0 || i + count > n) {
            m.error = "instruction runs past the end";
            return m;
        }
        const uint32_t* w = &words[i];
        switch (op) {
        case OP_NAME: m.names[w[1]] = literal_string(w + 2, count - 2); break;
        case OP_MEMBER_NAME: m.member_names[{w[1], w[2]}] = literal_string(w + 3, count - 3); break;
        // Word 2 is the function's id and is skipped. The interface ids that follow the name do no
        // harm, since the string ends at its zero byte.
        case OP_ENTRY_POINT: m.entry_points.push_back({w[1], literal_string(w + 3, count - 3)}); break;
        case OP_TYPE_INT:
        case OP_TYPE_FLOAT:
        case OP_TYPE_VECTOR:
        case OP_TYPE_MATRIX:
        case OP_TYPE_IMAGE:
        case OP_TYPE_SAMPLED_IMAGE:
        case OP_TYPE_ARRAY:
        case OP_TYPE_STRUCT:
        case OP_TYPE_POINTER: m.types[w[1]] = std::vector<uint32_t>(w, w + count); break;
        case OP_CONSTANT:
            if (count >= 4) m.constants[w[2]] = w[3];
            break;
        // The instruction has the pointer type before the result id, so the two change places
        // here.
        case OP_VARIABLE: m.variables.push_back({w[2], w[1], w[3]}); break;
        case OP_DECORATE: m.decorations[w[1]][w[2]] = count > 3 ? w[3] : 1; break;
        case OP_MEMBER_DECORATE:
            // Other member decorations, such as the built-in marks in gl_PerVertex, are dropped.
            if (w[3] == DEC_OFFSET) m.member_offsets[{w[1], w[2]}] = w[4];
            break;
        default: break;
        }
        i += count;
    }
    return m;
}

// The GLSL name of a type: float, int, vec3, mat4, vec4[8], sampler2D,
// samplerCube; "?" for anything else.
std::string type_name(const module_info& m, uint32_t id) {
    // Composite types recurse into their element type, so an unsupported element makes a vector or
    // matrix "?" as well.
    auto t = m.types.find(id);
    if (t == m.types.end()) return "?";
    const std::vector<uint32_t>& w = t->second;
    switch (w[0] & 0xFFFF) {
    case OP_TYPE_FLOAT: return w[2] == 32 ? "float" : "?";
    // Word 3 is the signedness, so an unsigned integer gives "?" and can't pass for an int.
    case OP_TYPE_INT: return w[2] == 32 && w[3] == 1 ? "int" : "?";
    case OP_TYPE_VECTOR: return type_name(m, w[2]) == "float" ? "vec" + std::to_string(w[3]) : "?";
    case OP_TYPE_MATRIX: return type_name(m, w[2]) == "vec4" && w[3] == 4 ? "mat4" : "?";
    case OP_TYPE_ARRAY: {
        // An array's length is the id of a constant and not the number itself; a constant of 8
        // gives "vec4[8]".
        auto c = m.constants.find(w[3]);
        return type_name(m, w[2]) + "[" + (c == m.constants.end() ? "?" : std::to_string(c->second)) + "]";
    }
    case OP_TYPE_SAMPLED_IMAGE: {
        // A sampled image names an image type by id, and the dimension that separates 2D from cube
        // is in that second instruction.
        auto img = m.types.find(w[2]);
        if (img == m.types.end() || img->second.size() < 4) return "?";
        uint32_t dim = img->second[3];
        return dim == DIM_2D ? "sampler2D" : dim == DIM_CUBE ? "samplerCube" : "?";
    }
    default: return "?";
    }
}

// The type a variable's pointer points at.
uint32_t pointee(const module_info& m, uint32_t pointer_type) {
    // Id 0 is never valid in SPIR-V, so returning it for an unknown pointer makes type_name()
    // answer "?".
    auto t = m.types.find(pointer_type);
    return t == m.types.end() || t->second.size() < 4 ? 0 : t->second[3];
}

// Absence is all ones and not 0, because 0 is a real value for a set, a binding, a location and a
// built-in.
uint32_t decoration(const module_info& m, uint32_t id, uint32_t dec, uint32_t none = ~0u) {
    auto d = m.decorations.find(id);
    if (d == m.decorations.end()) return none;
    auto e = d->second.find(dec);
    return e == d->second.end() ? none : e->second;
}

// Location -> "type name" of the stage's non-builtin variables of a storage class.
std::map<uint32_t, std::string> located(const module_info& m, uint32_t storage, bool with_names) {
    std::map<uint32_t, std::string> out;
    for (const auto& v : m.variables) {
        // Built-in variables carry no location and are not part of what the stages or callers
        // match.
        if (v.storage != storage || decoration(m, v.id, DEC_BUILTIN) != ~0u) continue;
        uint32_t t = pointee(m, v.pointer_type);
        if (decoration(m, t, DEC_BLOCK) != ~0u) continue;  // gl_PerVertex
        std::string s = type_name(m, t);
        // The lookup throws for a variable without a name, so the modules must keep their debug
        // names.
        if (with_names) s += " " + m.names.at(v.id);
        // A variable without a location lands under the key of all ones, where the comparison with
        // the expected map shows it.
        out[decoration(m, v.id, DEC_LOCATION)] = s;
    }
    return out;
}

// An expected sampler. The binding is unit + 1, since binding 0 belongs to the parameter block.
struct sampler_row {
    const char* name;
    uint32_t unit;
    bool cube;
};

struct program_row {
    const char* label;
    const rhi_param_layout* block;
    std::map<uint32_t, std::string> inputs;  // location -> "type name"
    std::vector<sampler_row> samplers;
};

// Indexed by a field's type value, so the order must follow the RHI_PARAM_ constants.
const char* const GLSL_TYPES[] = {"", "float", "vec2", "vec3", "vec4", "mat4", "int"};

const program_row* programs() {
    // Built on the first call and kept for the process, so the returned pointer stays valid.
    static const program_row rows[] = {
        {"flat",
         &rhi_contract::FLAT_LAYOUT,
         {{0, "vec3 aPos"}, {1, "vec2 aUV"}},
         {{"uUnit0", 0, false},
          {"uUnit1", 1, false},
          {"uUnit2", 2, false},
          {"uUnit3", 3, false},
          {"uUnit4", 4, false},
          {"uUnit5", 5, false},
          {"uUnit6", 6, false}}},
        {"kz9",
         &kz9_params_layout,
         {{0, "vec3 aPos"}, {1, "vec2 aUV"}, {2, "vec3 aNor"}, {3, "vec4 aColor"}},
         {{"uTex", KZ9_UNIT_DIFFUSE, false},
          {"uHeadShadowMap0", KZ9_UNIT_HEAD_SHADOW0, false},
          {"uHeadShadowMap1", KZ9_UNIT_HEAD_SHADOW1, false},
          {"uReflectionColor", KZ9_UNIT_REFLECTION_COLOR, false},
          {"uReflectionDepth", KZ9_UNIT_REFLECTION_DEPTH, false},
          {"uEnvCube", KZ9_UNIT_ENV_CUBE, true}}},
        {"headlight shadow", &headlight_shadow_layout, {{0, "vec3 aPos"}, {1, "vec2 aUV"}}, {{"uTex", 0, false}}},
        {"hud",
         &hud_param_layout,
         {{0, "vec2 position"}, {1, "vec2 sampleUV"}, {2, "vec2 clipUV"}},
         {{"art", HUD_UNIT_ART, false}, {"silhouette", HUD_UNIT_SILHOUETTE, false}}},
    };
    return rows;
}
// Must equal the number of rows above: a larger value reads past the table, a smaller one leaves a
// program unchecked.
const size_t PROGRAM_ROWS = 4;

const rhi_vk_spirv_program* find(const char* label) {
    for (uint32_t i = 0; i < RHI_VK_SPIRV_PROGRAM_COUNT; i++)
        if (strcmp(RHI_VK_SPIRV_PROGRAMS[i].label, label) == 0) return &RHI_VK_SPIRV_PROGRAMS[i];
    return nullptr;
}

// The block the stage reads: name -> "offset type" of each member.
std::map<std::string, std::string> block_members(const module_info& m, std::string* where) {
    std::map<std::string, std::string> out;
    int blocks = 0;
    for (const auto& v : m.variables) {
        if (v.storage != SC_UNIFORM) continue;
        blocks++;
        uint32_t s = pointee(m, v.pointer_type);
        *where = "set " + std::to_string(decoration(m, v.id, DEC_SET)) + " binding " +
                 std::to_string(decoration(m, v.id, DEC_BINDING)) +
                 (decoration(m, s, DEC_BLOCK) != ~0u ? " block" : " not a block");
        // Member types start at word 2 of the struct instruction, so a struct of three members has
        // five words and i runs from 0 to 2.
        const std::vector<uint32_t>& w = m.types.at(s);
        for (uint32_t i = 0; i + 2 < w.size(); i++) {
            auto off = m.member_offsets.find({s, i});
            out[m.member_names.at({s, i})] =
                (off == m.member_offsets.end() ? std::string("?") : std::to_string(off->second)) + " " +
                type_name(m, w[2 + i]);
        }
    }
    // With no block, or with two, this replaces the location text, so the caller's comparison with
    // "set 0 binding 0 block" fails.
    if (blocks != 1) *where = std::to_string(blocks) + " uniform blocks";
    return out;
}

TEST(VkSpirv, EveryProgramIsBuiltIn) {
    std::set<std::string> labels;
    for (uint32_t i = 0; i < RHI_VK_SPIRV_PROGRAM_COUNT; i++) labels.insert(RHI_VK_SPIRV_PROGRAMS[i].label);
    for (size_t i = 0; i < PROGRAM_ROWS; i++) EXPECT_EQ(labels.count(programs()[i].label), 1u) << programs()[i].label;
    // The set drops repeats: four programs with one label used twice would leave three.
    EXPECT_EQ(labels.size(), RHI_VK_SPIRV_PROGRAM_COUNT) << "two programs share a label";
}

TEST(VkSpirv, ModulesAreSpirv13WithMain) {
    for (uint32_t i = 0; i < RHI_VK_SPIRV_PROGRAM_COUNT; i++) {
        const rhi_vk_spirv_program& p = RHI_VK_SPIRV_PROGRAMS[i];
        SCOPED_TRACE(p.label);
        const uint32_t models[2] = {0, 4};  // Vertex, Fragment
        const module_info mods[2] = {parse(p.vert, p.vert_bytes), parse(p.frag, p.frag_bytes)};
        for (int s = 0; s < 2; s++) {
            ASSERT_EQ(mods[s].error, "");
            // The version word has the major number in its third byte and the minor in its second,
            // so this is 1.3.
            EXPECT_EQ(mods[s].version, 0x00010300u);
            // Fatal, because the next two lines index the first entry point.
            ASSERT_EQ(mods[s].entry_points.size(), 1u);
            EXPECT_EQ(mods[s].entry_points[0].first, models[s]);
            EXPECT_EQ(mods[s].entry_points[0].second, "main");
        }
    }
}

// Both stages read the caller's parameter block 0, field for field at the
// layout's offsets; int fields (texture units) keep their place as <name>_unit.
TEST(VkSpirv, ParameterBlockIsTheCallersLayout) {
    for (size_t r = 0; r < PROGRAM_ROWS; r++) {
        const program_row& row = programs()[r];
        SCOPED_TRACE(row.label);
        const rhi_vk_spirv_program* p = find(row.label);
        ASSERT_NE(p, nullptr);
        std::map<std::string, std::string> want;
        for (uint32_t i = 0; i < row.block->field_count; i++) {
            const rhi_param_field& f = row.block->fields[i];
            std::string name = f.name + std::string(f.type == RHI_PARAM_INT ? "_unit" : "");
            // A vec4 array of 8 at offset 64 becomes "64 vec4[8]", the same form block_members()
            // gives.
            std::string type = GLSL_TYPES[f.type] + (f.count > 1 ? "[" + std::to_string(f.count) + "]" : "");
            want[name] = std::to_string(f.offset) + " " + type;
        }
        for (auto stage : {std::make_pair(p->vert, p->vert_bytes), std::make_pair(p->frag, p->frag_bytes)}) {
            module_info m = parse(stage.first, stage.second);
            ASSERT_EQ(m.error, "");
            std::string where;
            // Whole maps are compared, so a missing, extra, moved or retyped member fails, and the
            // output shows both sides.
            EXPECT_EQ(block_members(m, &where), want);
            EXPECT_EQ(where, "set 0 binding 0 block");
        }
    }
}

// Every sampler sits at set 0, binding unit + 1, of the unit's kind; the
// table's cube mask names the cube units.
TEST(VkSpirv, SamplersSitAtTheirUnitsBinding) {
    for (size_t r = 0; r < PROGRAM_ROWS; r++) {
        const program_row& row = programs()[r];
        SCOPED_TRACE(row.label);
        const rhi_vk_spirv_program* p = find(row.label);
        ASSERT_NE(p, nullptr);
        std::map<std::string, std::string> want;
        uint32_t cube_mask = 0;
        for (const sampler_row& s : row.samplers) {
            // uUnit3 of the flat program becomes "set 0 binding 4 sampler2D".
            want[s.name] = "set 0 binding " + std::to_string(s.unit + 1) + (s.cube ? " samplerCube" : " sampler2D");
            // Bit n stands for unit n: a lone cube at unit 5 would give a mask of 32.
            if (s.cube) cube_mask |= 1u << s.unit;
        }
        EXPECT_EQ(p->cube_mask, cube_mask);
        module_info m = parse(p->frag, p->frag_bytes);
        ASSERT_EQ(m.error, "");
        std::map<std::string, std::string> got;
        for (const auto& v : m.variables) {
            if (v.storage != SC_UNIFORM_CONSTANT) continue;
            got[m.names.at(v.id)] = "set " + std::to_string(decoration(m, v.id, DEC_SET)) + " binding " +
                                    std::to_string(decoration(m, v.id, DEC_BINDING)) + " " +
                                    type_name(m, pointee(m, v.pointer_type));
        }
        EXPECT_EQ(got, want);
    }
}

// Vertex inputs at the attribute locations the callers' pipelines use; the
// vertex stage's outputs are the fragment stage's inputs; one RGBA output.
TEST(VkSpirv, StageInterfaces) {
    for (size_t r = 0; r < PROGRAM_ROWS; r++) {
        const program_row& row = programs()[r];
        SCOPED_TRACE(row.label);
        const rhi_vk_spirv_program* p = find(row.label);
        ASSERT_NE(p, nullptr);
        module_info v = parse(p->vert, p->vert_bytes), f = parse(p->frag, p->frag_bytes);
        ASSERT_EQ(v.error, "");
        ASSERT_EQ(f.error, "");
        EXPECT_EQ(located(v, SC_INPUT, true), row.inputs);
        // Without this, two stages that both declared nothing would agree below and pass.
        EXPECT_FALSE(located(v, SC_OUTPUT, false).empty());
        // Names are left out because the stages link by location and may name the same value
        // differently.
        EXPECT_EQ(located(v, SC_OUTPUT, false), located(f, SC_INPUT, false));
        EXPECT_EQ(located(f, SC_OUTPUT, false), (std::map<uint32_t, std::string>{{0, "vec4"}}));
    }
}

}  // namespace

// OpenGL backend of the rendering interface: a 3.3 compatibility context
// through SDL2 and GLEW. Every state change and state query goes through the
// state cache; texture unit 7 is the backend's own working unit.
#include "rhi/rhi_gl.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rhi/rhi_backend.h"
#include "rhi/rhi_common.h"
#include "rhi/rhi_gl_state.h"

namespace {

// Carries out the interface's calls on one global context. Buffers, textures, shaders and timers
// are records in slot tables that handles point into, while pipelines and samplers are stored
// descriptions named by 1-based ids. GL objects need the device first; then binding a pipeline
// sets the program and fixed state, and a draw validates that pipeline and the bound streams, sets
// up attributes, sends changed parameters and issues the GL call. Passes reuse a small set of
// framebuffers, which must forget a texture when it is destroyed. Snapshots copy cached state out
// and later put back only what differs.
struct rhi_gl_device {
    SDL_Window* window;
    SDL_GLContext context;
    rhi_device_caps caps;
    uint64_t frame_index;
    int32_t frame_w, frame_h;
    int32_t in_frame;
};

// Entry points fetched by rhi_backend_device_create. They count as usable only when all six were
// found; caps.gpu_timer records that, and the timer functions call through them without testing.
struct rhi_gl_timer_fns {
    PFNGLGENQUERIESPROC gen;
    PFNGLDELETEQUERIESPROC del;
    PFNGLBEGINQUERYPROC begin;
    PFNGLENDQUERYPROC end;
    PFNGLGETQUERYOBJECTUIVPROC get_uiv;
    PFNGLGETQUERYOBJECTUI64VEXTPROC get_ui64v;
};

struct rhi_gl_buffer {
    uint32_t name;
    // GL_ELEMENT_ARRAY_BUFFER for index buffers, else GL_ARRAY_BUFFER. Draws compare it to refuse
    // an index buffer as a vertex stream and the reverse.
    uint32_t target;
    uint32_t usage;
    // Bytes of storage GL holds, 0 while there is none. Range checks of updates and draws rely on
    // it, so it has to follow each glBufferData.
    uint64_t size;
};

struct rhi_gl_texture {
    uint32_t name;
    uint32_t target;
    uint32_t format;
    uint32_t usage;
    // Size of level 0. A copy from the main frame changes it to the copied size.
    int32_t width, height;
    uint32_t sampler;
    // Size of the last successful copy, 0 before the first. A copy of the same size can write into
    // the existing storage instead of allocating it anew.
    int32_t copy_w, copy_h;
    // What GL holds for this texture, starting from GL's own defaults, so that a sampler change
    // sends only the parameters that differ.
    uint32_t wrap_s, wrap_t, min_filter, mag_filter;
    float anisotropy;
};

// One block of shader parameters. The caller writes into cpu through the pointer from
// rhi_backend_shader_params, and rhi_gl_flush_params compares it with sent, field by field, to
// find what GL lacks. The layout is not copied: it is read at each flush and must outlive the
// shader.
struct rhi_gl_param_block {
    const rhi_param_layout* layout;
    uint8_t* cpu;
    uint8_t* sent;
    // One uniform location per field of the layout, -1 where the linked program has no such
    // uniform.
    int32_t* locs;
};

// FBO_SLOTS bounds how many different depth targets, counting "no depth" as one, can have a
// framebuffer at the same time.
enum { SHADER_SLOTS = 64, TIMER_SLOTS = 64, FBO_SLOTS = 8 };

struct rhi_gl_shader {
    uint32_t program;
    rhi_gl_param_block blocks[RHI_MAX_PARAM_BLOCKS];
    uint32_t block_count;
};

// A cached framebuffer, found by its depth handle, where 0 stands for no depth. The colour
// attachment is swapped on the same object as passes change their target.
struct rhi_gl_framebuffer {
    uint32_t name;
    uint32_t depth;
    // The GL texture name and the 2D or cube face target now attached; a pass compares both to
    // tell whether it must attach again.
    uint32_t color_name;
    uint32_t color_target;
    // Set after a successful completeness check and cleared when the colour attachment or its
    // storage changes, so the check is not repeated for each pass.
    uint32_t complete;
};

struct rhi_gl_cmd {
    // 0-based index into g_pipelines, one less than the public id. -1 means nothing is bound,
    // since 0 is a valid index.
    int32_t pipeline;
};

struct rhi_gl_timer {
    uint32_t name;  // the query object
    // Set when the query is ended and never cleared while the timer lives. Before that there is no
    // result to ask for.
    uint8_t ready;
};

// The backend's contents of rhi_state_snapshot.
struct rhi_gl_snapshot {
    // The index from g_cmd, not a GL name; it is tested against the pipeline count when restored.
    int32_t pipeline;
    uint32_t blend[4];
    uint32_t equation[2];
    uint32_t array_buffer;
    uint32_t depth_func;
    int32_t viewport[4];
    uint32_t program;
    uint32_t framebuffer;
    uint32_t renderbuffer;
    uint32_t active_texture;
    // The 2D bindings of all eight units, the working unit 7 included.
    uint32_t tex2d[8];
    float clear_color[4];
    float clear_depth;
    float line_width;
    // Bit i is set when vertex attribute i is enabled.
    uint32_t attrib_mask;
    uint32_t element_buffer;
    gls_attrib attribs[8];
    uint8_t caps[GLS_CAP_COUNT];
    uint8_t depth_write;
    uint8_t color_mask[4];
};
static_assert(sizeof(rhi_gl_snapshot) <= sizeof(rhi_state_snapshot), "snapshot must fit the caller's storage");

rhi_gl_device g_rhi;
rhi_gl_timer_fns g_timer_gl;
rhi_slot_table g_buffers = {"buffer", sizeof(rhi_gl_buffer), 256, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0};
rhi_slot_table g_textures = {"texture", sizeof(rhi_gl_texture), 1024, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0};
rhi_sampler_table g_samplers;
rhi_slot_table g_shaders = {"shader", sizeof(rhi_gl_shader), SHADER_SLOTS, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0};
rhi_pipeline_table g_pipelines;
rhi_gl_framebuffer g_fbos[FBO_SLOTS];
int g_in_pass;
rhi_gl_cmd g_cmd = {-1};
rhi_slot_table g_timers = {"timer", sizeof(rhi_gl_timer), TIMER_SLOTS, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0};
uint32_t g_timer_running;  // slot number, 0 when none
uint32_t g_shader_last;    // slot of the program last flushed, 0 when none
// Calls avoided because the cache already held the wanted value.
uint64_t g_rhi_gl_skipped;

// Indexed by the compare values of a pipeline description, for depth and stencil alike, so the
// order must match the interface's enumeration; a reordering on one side would silently select
// another function.
const GLenum COMPARE_TO_GL[8] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
// Blend factors in the order of the interface's values; colour and alpha factors share this table.
const GLenum BLEND_TO_GL[10] = {GL_ZERO,      GL_ONE,       GL_SRC_ALPHA,           GL_ONE_MINUS_SRC_ALPHA,
                                    GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                    GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR};
const GLenum STENCIL_TO_GL[6] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT};

const char* gl_error_name(GLenum e) {
    switch (e) {
        case 0x0500: return "GL_INVALID_ENUM";
        case 0x0501: return "GL_INVALID_VALUE";
        case 0x0502: return "GL_INVALID_OPERATION";
        case 0x0505: return "GL_OUT_OF_MEMORY";
        default: return "unknown GL error";
    }
}

// Reads one error; when there was one, drains up to 16 more so it is not
// reported again by the next check.
GLenum gl_error_drain(void) {
    GLenum e = glGetError();
    if (e != GL_NO_ERROR)
        for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; i++) {
        }
    return e;
}

// GL errors stay set until they are read, so the answer covers everything since the last read and
// not just the latest call.
rhi_result gl_error_result(void) {
    GLenum e = gl_error_drain();
    if (e == GL_NO_ERROR) return RHI_OK;
    return e == GL_OUT_OF_MEMORY ? RHI_ERR_OUT_OF_MEMORY : RHI_ERR_BACKEND;
}

int has_device(void) { return g_rhi.context != nullptr; }

// Points into the table's block of records. Taking another slot may grow and move that block, so
// do not keep the pointer across a creation.
rhi_gl_buffer* buffer_rec(uint32_t slot) { return (rhi_gl_buffer*)rhi_slots_rec(&g_buffers, slot); }
rhi_gl_texture* texture_rec(uint32_t slot) { return (rhi_gl_texture*)rhi_slots_rec(&g_textures, slot); }

// A stale handle is reported under op. Handle 0 gives null without a line, so callers that need a
// message for it print their own.
rhi_gl_buffer* buffer_lookup(rhi_handle h, const char* op) {
    uint32_t s = rhi_slots_lookup(&g_buffers, h, op);
    return s ? buffer_rec(s) : nullptr;
}

rhi_gl_texture* texture_lookup(rhi_handle h, const char* op) {
    uint32_t s = rhi_slots_lookup(&g_textures, h, op);
    return s ? texture_rec(s) : nullptr;
}

// The silent variant, for questions where a dead handle is an ordinary answer.
rhi_gl_texture* texture_peek(rhi_handle h) {
    uint32_t s = rhi_slots_peek(&g_textures, h);
    return s ? texture_rec(s) : nullptr;
}

// Shader and timer slots: fixed tables; stale handles are ignored silently.
rhi_gl_shader* shader_rec(uint32_t slot) { return (rhi_gl_shader*)rhi_slots_rec(&g_shaders, slot); }

rhi_gl_shader* shader_peek(rhi_handle h) {
    uint32_t slot = rhi_slots_peek(&g_shaders, h);
    return slot ? shader_rec(slot) : nullptr;
}

rhi_gl_timer* timer_rec(uint32_t slot) { return (rhi_gl_timer*)rhi_slots_rec(&g_timers, slot); }

// --- cached state changes: each skips the call when the cache says it holds ---

void skip(void) { g_rhi_gl_skipped++; }

// Both sides are reduced to 0 or 1 before comparing, so a flag with any nonzero value counts as
// on.
void set_cap(GLenum cap, int on) {
    if ((gls_is_enabled(cap) != 0) == (on != 0)) return skip();
    if (on)
        glsEnable(cap);
    else
        glsDisable(cap);
}

// Only for states with a single value: a query that writes several, such as the viewport, would
// run past v.
GLint cached_int(GLenum pname) {
    GLint v = 0;
    gls_get_integerv(pname, &v);
    return v;
}

// Takes GL_TEXTURE0 + n, not the bare unit number.
void set_active_unit(GLenum unit) {
    if ((GLenum)cached_int(GL_ACTIVE_TEXTURE) == unit) return skip();
    glsActiveTexture(unit);
}

void set_array_buffer(GLuint b) {
    if ((GLuint)cached_int(GL_ARRAY_BUFFER_BINDING) == b) return skip();
    glsBindBuffer(GL_ARRAY_BUFFER, b);
}

void set_element_buffer(GLuint b) {
    if ((GLuint)cached_int(GL_ELEMENT_ARRAY_BUFFER_BINDING) == b) return skip();
    glsBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b);
}

void set_framebuffer(GLuint fb) {
    if ((GLuint)cached_int(GL_FRAMEBUFFER_BINDING) == fb) return skip();
    glsBindFramebuffer(GL_FRAMEBUFFER, fb);
}

void set_viewport(GLint x, GLint y, GLint w, GLint h) {
    GLint v[4];
    gls_get_integerv(GL_VIEWPORT, v);
    if (v[0] == x && v[1] == y && v[2] == w && v[3] == h) return skip();
    glsViewport(x, y, w, h);
}

void set_program(GLuint p) {
    if ((GLuint)cached_int(GL_CURRENT_PROGRAM) == p) return skip();
    glsUseProgram(p);
}

// The arguments are truth values, not strictly 0 or 1. Binding a pipeline passes masked bits, such
// as 8 for alpha, and the comparisons here reduce them first.
void set_color_mask(int r, int g, int b, int a) {
    GLboolean m[4];
    gls_get_booleanv(GL_COLOR_WRITEMASK, m);
    if ((m[0] != 0) == (r != 0) && (m[1] != 0) == (g != 0) && (m[2] != 0) == (b != 0) && (m[3] != 0) == (a != 0))
        return skip();
    glsColorMask((GLboolean)(r != 0), (GLboolean)(g != 0), (GLboolean)(b != 0), (GLboolean)(a != 0));
}

void set_depth_mask(int on) {
    GLboolean m = 0;
    gls_get_booleanv(GL_DEPTH_WRITEMASK, &m);
    if ((m != 0) == (on != 0)) return skip();
    glsDepthMask((GLboolean)(on != 0));
}

// Compares bit patterns. 0.0 and -0.0 count as different, which costs a redundant call at worst,
// and a NaN equals itself, so it is not sent again and again.
int same_float(float a, float b) { return memcmp(&a, &b, sizeof(float)) == 0; }

// Work on a texture on unit 7, leaving callers' units 0 to 6 untouched.
GLint work_begin(GLenum target, GLuint name) {
    // The previously active unit is returned and must be handed to work_end. The texture stays
    // bound on unit 7 afterwards; only the active unit is put back.
    GLint prev = cached_int(GL_ACTIVE_TEXTURE);
    if (prev != GL_TEXTURE7) glsActiveTexture(GL_TEXTURE7);
    glsBindTexture(target, name);
    return prev;
}

void work_end(GLint prev) {
    if (prev != GL_TEXTURE7) glsActiveTexture((GLenum)prev);
}

// Walks the whole array and not just block_count entries. Unused ones hold null pointers, because
// a record is zeroed when its slot is taken, and free ignores null. Resetting each entry makes a
// repeated call do nothing.
void free_shader_blocks(rhi_gl_shader* s) {
    for (auto& b : s->blocks) {
        free(b.cpu);
        free(b.sent);
        free(b.locs);
        b = rhi_gl_param_block{};
    }
    s->block_count = 0;
}

// Shader info logs become one line: trailing newlines dropped, inner ones
// turned into spaces.
void one_line(char* s) {
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == '\n' || s[n - 1] == '\r' || s[n - 1] == ' ')) s[--n] = 0;
    // The tail has been cut by now, so no trailing space can appear: "a", newline, "b", newline
    // ends up as "a b".
    for (size_t i = 0; i < n; i++)
        if (s[i] == '\n' || s[i] == '\r') s[i] = ' ';
}

// Returns a compiled shader object that the caller must delete, or 0 once the reason is printed
// and the object is gone.
GLuint compile_stage(GLenum type, const char* src, const char* label, const char* stage) {
    GLuint sh = glCreateShader(type);
    if (!sh) {
        fprintf(stderr, "rhi: %s %s shader: glCreateShader failed\n", label, stage);
        return 0;
    }
    glShaderSource(sh, 1, &src, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {0};
        glGetShaderInfoLog(sh, sizeof(log), nullptr, log);
        log[sizeof(log) - 1] = 0;
        one_line(log);
        fprintf(stderr, "rhi: %s %s shader: %s\n", label, stage, log);
        glDeleteShader(sh);
        return 0;
    }
    return sh;
}

// Deletes cached framebuffers that refer to a texture about to be destroyed. GL may hand out a
// freed name again, and a pass compares color_name to decide whether to attach, so an entry left
// behind could pass for a new texture.
void fbo_forget_texture(rhi_handle h, const rhi_gl_texture* t) {
    for (auto& f : g_fbos) {
        if (!f.name) continue;
        // GL numbers renderbuffers and textures separately, so a depth target's name may equal
        // that of an unrelated colour texture. Depth targets are therefore matched by handle only.
        int uses = f.depth == h || (t->target != GL_RENDERBUFFER && f.color_name == t->name);
        if (!uses) continue;
        glsDeleteFramebuffers(1, &f.name);
        f = rhi_gl_framebuffer{};
    }
}

// Clears the bound target; write masks are forced on for the clear and put back.
void clear_target(GLbitfield mask, const float color[4], float depth) {
    // With nothing to clear, the cached clear values and write masks stay as they are.
    if (!mask) return;
    GLboolean cm[4] = {1, 1, 1, 1};
    GLboolean dm = 1;
    GLint front = 0, back = 0;
    int stencil = 0;
    if (mask & GL_COLOR_BUFFER_BIT) {
        // glClear obeys the write masks, so after a pipeline that keeps alpha the old alpha would
        // survive the clear. cm remembers the masks as found.
        gls_get_booleanv(GL_COLOR_WRITEMASK, cm);
        if (!cm[0] || !cm[1] || !cm[2] || !cm[3]) glsColorMask(1, 1, 1, 1);
        float cc[4];
        gls_get_floatv(GL_COLOR_CLEAR_VALUE, cc);
        if (memcmp(cc, color, sizeof(cc)) != 0)
            glsClearColor(color[0], color[1], color[2], color[3]);
        else
            skip();
    }
    if (mask & GL_DEPTH_BUFFER_BIT) {
        gls_get_booleanv(GL_DEPTH_WRITEMASK, &dm);
        if (!dm) glsDepthMask(1);
        float cd;
        gls_get_floatv(GL_DEPTH_CLEAR_VALUE, &cd);
        if (!same_float(cd, depth))
            glsClearDepth(depth);
        else
            skip();
        // Stencil is cleared only together with depth; without the depth bit the else branch takes
        // the stencil bit out as well. Front and back write masks can differ, so both are saved
        // and later put back separately.
        if (mask & GL_STENCIL_BUFFER_BIT) {
            stencil = 1;
            gls_get_integerv(GL_STENCIL_WRITEMASK, &front);
            gls_get_integerv(GL_STENCIL_BACK_WRITEMASK, &back);
            glStencilMask(0xFF);
            glClearStencil(0);
        }
    } else {
        mask &= ~(GLbitfield)GL_STENCIL_BUFFER_BIT;
    }
    glClear(mask);
    // Masks are put back only where they were forced on. A mask that was fully on needs no second
    // call.
    if ((mask & GL_COLOR_BUFFER_BIT) && (!cm[0] || !cm[1] || !cm[2] || !cm[3])) glsColorMask(cm[0], cm[1], cm[2], cm[3]);
    if ((mask & GL_DEPTH_BUFFER_BIT) && !dm) glsDepthMask(0);
    if (stencil) {
        glStencilMaskSeparate(GL_FRONT, (GLuint)front);
        glStencilMaskSeparate(GL_BACK, (GLuint)back);
    }
}

// Fills s from the cache and g_cmd. The restore uses it too, to learn the present state, so a
// field added here needs its counterpart there.
void snapshot_take(rhi_gl_snapshot* s) {
    // attrib_mask is built with OR below and has to start at 0.
    memset(s, 0, sizeof(*s));
    s->pipeline = g_cmd.pipeline;
    GLint v;
    gls_get_integerv(GL_BLEND_SRC_RGB, &v), s->blend[0] = (uint32_t)v;
    gls_get_integerv(GL_BLEND_DST_RGB, &v), s->blend[1] = (uint32_t)v;
    gls_get_integerv(GL_BLEND_SRC_ALPHA, &v), s->blend[2] = (uint32_t)v;
    gls_get_integerv(GL_BLEND_DST_ALPHA, &v), s->blend[3] = (uint32_t)v;
    gls_get_integerv(GL_BLEND_EQUATION, &v), s->equation[0] = (uint32_t)v;
    gls_get_integerv(GL_BLEND_EQUATION_ALPHA, &v), s->equation[1] = (uint32_t)v;
    gls_get_integerv(GL_ARRAY_BUFFER_BINDING, &v), s->array_buffer = (uint32_t)v;
    gls_get_integerv(GL_DEPTH_FUNC, &v), s->depth_func = (uint32_t)v;
    gls_get_integerv(GL_VIEWPORT, s->viewport);
    gls_get_integerv(GL_CURRENT_PROGRAM, &v), s->program = (uint32_t)v;
    gls_get_integerv(GL_FRAMEBUFFER_BINDING, &v), s->framebuffer = (uint32_t)v;
    gls_get_integerv(GL_RENDERBUFFER_BINDING, &v), s->renderbuffer = (uint32_t)v;
    gls_get_integerv(GL_ACTIVE_TEXTURE, &v), s->active_texture = (uint32_t)v;
    for (uint32_t u = 0; u < 8; u++) s->tex2d[u] = gls_texture_2d(u);
    gls_get_floatv(GL_COLOR_CLEAR_VALUE, s->clear_color);
    gls_get_floatv(GL_DEPTH_CLEAR_VALUE, &s->clear_depth);
    gls_get_floatv(GL_LINE_WIDTH, &s->line_width);
    for (uint32_t i = 0; i < 8; i++) {
        if (gls_attrib_enabled(i)) s->attrib_mask |= 1u << i;
        gls_attrib_pointer(i, &s->attribs[i]);
    }
    gls_get_integerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &v), s->element_buffer = (uint32_t)v;
    for (int i = 0; i < GLS_CAP_COUNT; i++) s->caps[i] = gls_is_enabled(GLS_CAPS[i]);
    GLboolean b[4];
    gls_get_booleanv(GL_DEPTH_WRITEMASK, b);
    s->depth_write = b[0] != 0;
    gls_get_booleanv(GL_COLOR_WRITEMASK, b);
    for (int i = 0; i < 4; i++) s->color_mask[i] = b[i] != 0;
}

// The look-up handed to rhi_vertex_streams_ok. An index buffer is refused like a dead handle, and
// size is written only on success.
int vertex_buffer_size(rhi_handle h, const char* op, uint64_t* size) {
    rhi_gl_buffer* b = buffer_lookup(h, op);
    if (!b || b->target != GL_ARRAY_BUFFER) return 0;
    *size = b->size;
    return 1;
}

// Vertex setup shared by both draws; 0 when the draw must be skipped.
int vertex_setup(const char* name, uint64_t last_vertex) {
    const rhi_pipeline_desc* p = nullptr;
    // Has to come first: it yields p, and it unbinds the pipeline if its shader has been destroyed
    // since the bind.
    if (!rhi_pipeline_draw_check(&g_pipelines, &g_shaders, &g_cmd.pipeline, name, &p)) return 0;
    // Streams are checked before any attribute state changes, so a refused draw leaves the arrays
    // as they were.
    if (!rhi_vertex_streams_ok(p, g_rhi_streams.vb, g_rhi_streams.vb_offset, last_vertex, name, vertex_buffer_size))
        return 0;
    // One bit per location the pipeline declares: locations 0, 1 and 3 give 0xB. Other enabled
    // arrays are switched off after the loop.
    uint32_t used = 0;
    int first = 1;
    uint32_t prev_binding = 0;
    for (uint32_t i = 0; i < p->attribute_count; i++) {
        const rhi_vertex_attr* a = &p->attributes[i];
        used |= 1u << a->location;
        // A bound stream passed the checks above, so its slot is live.
        rhi_handle h = g_rhi_streams.vb[a->binding];
        // The low 24 bits of a handle are its slot number; the top 8 hold the generation.
        uint32_t nm = h ? buffer_rec(h & 0xFFFFFFu)->name : 0;
        if (nm) {
            // glVertexAttribPointer takes its buffer from GL_ARRAY_BUFFER, so the stream must be
            // bound before that call. Consecutive attributes of one binding need this only once.
            if (first || a->binding != prev_binding) set_array_buffer(nm);
            first = 0;
            prev_binding = a->binding;
            if (!gls_attrib_enabled(a->location))
                glsEnableVertexAttribArray(a->location);
            else
                skip();
            GLint comps = (GLint)rhi_vertex_format_components(a->format);
            GLenum type = a->format == RHI_VERTEX_UBYTE4 ? GL_UNSIGNED_BYTE : GL_FLOAT;
            // Byte components are normalised, so 255 reaches the shader as 1.0; float formats go
            // through unchanged.
            GLboolean norm = a->format == RHI_VERTEX_UBYTE4;
            // Byte position of this attribute in the first vertex, added in 64 bits: a stream
            // offset of 256 and an attribute offset of 12 give 268.
            uint64_t off = (uint64_t)g_rhi_streams.vb_offset[a->binding] + a->offset;
            gls_attrib cur;
            gls_attrib_pointer(a->location, &cur);
            if (cur.size == comps && cur.type == type && cur.stride == (int32_t)p->stride[a->binding] &&
                cur.buffer == nm && cur.normalized == norm && cur.pointer == off)
                skip();
            else
                glsVertexAttribPointer(a->location, comps, type, norm, (GLsizei)p->stride[a->binding],
                                       (const void*)(uintptr_t)off);
        } else {
            // With the array off, the shader reads the attribute's constant value instead of
            // fetching from memory.
            if (gls_attrib_enabled(a->location))
                glsDisableVertexAttribArray(a->location);
            else
                skip();
        }
    }
    // An array left enabled by an earlier pipeline would still be fetched by the draw, from a
    // buffer that was not checked for these vertices.
    for (uint32_t loc = 0; loc < 8; loc++)
        if (!(used & (1u << loc)) && gls_attrib_enabled(loc)) glsDisableVertexAttribArray(loc);
    return 1;
}

// Indexes the table with g_cmd.pipeline directly, so call it only after vertex_setup returned 1,
// which guarantees a bound pipeline.
GLenum topology_mode(void) {
    return g_pipelines.v[g_cmd.pipeline].topology == RHI_TOPOLOGY_LINES ? GL_LINES : GL_TRIANGLES;
}

}  // namespace

// --- device and frames ---------------------------------------------------------

uint32_t rhi_gl_extension_caps(const char* ext, rhi_device_caps* caps) {
    // Starts from no compression. The s3tc extension covers BC1 to BC3, the dxt1 one alone gives
    // only BC1. A null string, as when the driver offers none, leaves compression off and returns
    // no flags; wireframe stays on, as it needs no extension.
    caps->bc1 = caps->bc2 = caps->bc3 = 0;
    caps->wireframe = 1;
    if (!ext) return 0;
    if (strstr(ext, "GL_EXT_texture_compression_s3tc"))
        caps->bc1 = caps->bc2 = caps->bc3 = 1;
    else
        caps->bc1 = strstr(ext, "texture_compression_dxt1") ? 1 : 0;
    uint32_t found = 0;
    if (strstr(ext, "GL_EXT_texture_filter_anisotropic")) found |= RHI_GL_EXT_ANISOTROPIC;
    if (strstr(ext, "GL_EXT_timer_query")) found |= RHI_GL_EXT_TIMER_QUERY;
    return found;
}

rhi_result rhi_backend_prepare_window(uint32_t backend) {
    if (backend > RHI_BACKEND_GL) return RHI_ERR_BACKEND;
    // SDL reads these attributes when the window is created, so this function has to run before
    // that.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    return RHI_OK;
}

uint32_t rhi_backend_window_flags(uint32_t backend) {
    return backend <= RHI_BACKEND_GL ? (uint32_t)SDL_WINDOW_OPENGL : 0;
}

rhi_result rhi_backend_device_create(const rhi_device_desc* desc) {
    // One device at a time: a second creation is refused until the first device is destroyed.
    if (g_rhi.context) return RHI_ERR_INVALID;
    if (desc->backend > RHI_BACKEND_GL) return RHI_ERR_BACKEND;
    SDL_GLContext ctx = glsCreateContext(desc->window);
    if (!ctx) {
        fprintf(stderr, "GL ctx (3.3 compat): %s -- retrying implicit\n", SDL_GetError());
        // Withdraws the request for a 3.3 compatibility context and lets the driver choose one;
        // the depth and stencil sizes asked for earlier are not touched.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
        ctx = glsCreateContext(desc->window);
        if (!ctx) {
            fprintf(stderr, "GL ctx: %s\n", SDL_GetError());
            return RHI_ERR_BACKEND;
        }
    }
    g_rhi.window = desc->window;
    g_rhi.context = ctx;
    g_rhi.frame_index = 0;
    g_rhi.in_frame = 0;
    // Rows read back come without padding, whatever their width.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);

    rhi_device_caps* c = &g_rhi.caps;
    memset(c, 0, sizeof(*c));
    c->backend = RHI_BACKEND_GL;
    GLint dims[2] = {0, 0};
    gls_get_integerv(GL_MAX_VIEWPORT_DIMS, dims);
    c->max_viewport_w = dims[0];
    c->max_viewport_h = dims[1];
    const char* ext = (const char*)glGetString(GL_EXTENSIONS);
    GLint max_tex = 0;
    gls_get_integerv(GL_MAX_TEXTURE_SIZE, &max_tex);
    c->max_texture_size = max_tex;
    // 1 means no anisotropic filtering. It rises only when the extension is present and reports
    // more.
    c->max_anisotropy = 1.0f;
    c->wireframe = 1;
    // Pointers fetched for an earlier context are dropped before the new look-up, so support found
    // then cannot carry over.
    memset(&g_timer_gl, 0, sizeof(g_timer_gl));
    uint32_t found = rhi_gl_extension_caps(ext, c);
    if (ext) {
        if (found & RHI_GL_EXT_ANISOTROPIC) {
            GLfloat a = 1.0f;
            gls_get_floatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &a);
            if (a > 1.0f) c->max_anisotropy = a;
        }
        if (found & RHI_GL_EXT_TIMER_QUERY) {
            g_timer_gl.gen = (PFNGLGENQUERIESPROC)SDL_GL_GetProcAddress("glGenQueries");
            g_timer_gl.del = (PFNGLDELETEQUERIESPROC)SDL_GL_GetProcAddress("glDeleteQueries");
            g_timer_gl.begin = (PFNGLBEGINQUERYPROC)SDL_GL_GetProcAddress("glBeginQuery");
            g_timer_gl.end = (PFNGLENDQUERYPROC)SDL_GL_GetProcAddress("glEndQuery");
            g_timer_gl.get_uiv = (PFNGLGETQUERYOBJECTUIVPROC)SDL_GL_GetProcAddress("glGetQueryObjectuiv");
            g_timer_gl.get_ui64v =
                (PFNGLGETQUERYOBJECTUI64VEXTPROC)SDL_GL_GetProcAddress("glGetQueryObjectui64vEXT");
            c->gpu_timer = g_timer_gl.gen && g_timer_gl.del && g_timer_gl.begin && g_timer_gl.end &&
                           g_timer_gl.get_uiv && g_timer_gl.get_ui64v;
        }
    }
    // A probe the driver refuses (no extension string in a core profile)
    // leaves an error that the first static buffer would take for its own.
    gl_error_drain();
    // Bit 0 of flags is the swap interval: 1 waits for the vertical retrace, 0 does not. Other
    // bits are ignored here.
    SDL_GL_SetSwapInterval((int)(desc->flags & 1));
    return RHI_OK;
}

void rhi_backend_device_destroy(void) {
    if (!g_rhi.context) return;
    glsDeleteContext(g_rhi.context);
    // This zeroes the capabilities too, so the front refuses new timers and wireframe until the
    // next device.
    memset(&g_rhi, 0, sizeof(g_rhi));
    // The timer functions make their GL calls without a device test, so no timer may stay live
    // once the context is gone.
    rhi_slots_free_all(&g_timers);
    g_timer_running = 0;
    // Framebuffers and the pass died with the context.
    memset(g_fbos, 0, sizeof(g_fbos));
    g_in_pass = 0;
    g_cmd.pipeline = -1;
    g_shader_last = 0;
}

// Without a device both values stay as they were, so the caller must set them beforehand.
void rhi_backend_drawable_size(int* width, int* height) {
    if (g_rhi.context && g_rhi.window) SDL_GL_GetDrawableSize(g_rhi.window, width, height);
}

const rhi_device_caps* rhi_backend_caps(void) { return &g_rhi.caps; }

rhi_result rhi_backend_frame_begin(rhi_frame_info* info) {
    if (!g_rhi.context) return RHI_ERR_INVALID;
    int w = 0, h = 0;
    if (g_rhi.window) SDL_GL_GetDrawableSize(g_rhi.window, &w, &h);
    // The size is noted once per frame. Main-frame clears and read-backs use this value even if
    // the window is resized before the frame ends.
    g_rhi.frame_w = w;
    g_rhi.frame_h = h;
    g_rhi.in_frame = 1;
    info->width = w;
    info->height = h;
    // rhi_backend_frame_end raises the counter, so the first frame after a device creation has
    // index 0.
    info->frame_index = g_rhi.frame_index;
    return RHI_OK;
}

rhi_result rhi_backend_frame_end(void) {
    if (!g_rhi.context) return RHI_ERR_INVALID;
    SDL_GL_SwapWindow(g_rhi.window);
    g_rhi.frame_index++;
    g_rhi.in_frame = 0;
    return RHI_OK;
}

int rhi_backend_frame_readable(int32_t* width, int32_t* height) {
    *width = g_rhi.frame_w;
    *height = g_rhi.frame_h;
    // The sizes above are written in either case, but they describe a readable frame only when
    // this is 1.
    return g_rhi.context && g_rhi.in_frame;
}

rhi_result rhi_backend_read_pixels(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t format, void* dst,
                                   uint64_t pitch) {
    // Computed in 64 bits and then compared with what malloc can take: 40000 x 40000 pixels need
    // 6.4 billion bytes, more than a 32-bit size_t can express.
    uint64_t bytes = (uint64_t)w * (uint64_t)h * 4;
    if (bytes > SIZE_MAX) return RHI_ERR_INVALID;
    uint8_t* tmp = (uint8_t*)malloc((size_t)bytes);
    if (!tmp) return RHI_ERR_INVALID;
    // The main frame is framebuffer 0, whatever pass framebuffer is bound.
    GLuint fb = (GLuint)cached_int(GL_FRAMEBUFFER_BINDING);
    if (fb) glsBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The caller counts y from the top and GL from the bottom: in a frame 720 high, y 10 and h 100
    // start at GL row 610. The rows arrive bottom first, and rhi_pixels_from_bottom_up turns them
    // over.
    glReadPixels(x, g_rhi.frame_h - y - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, tmp);
    if (fb) glsBindFramebuffer(GL_FRAMEBUFFER, fb);
    rhi_pixels_from_bottom_up(tmp, w, h, format, dst, pitch);
    free(tmp);
    return RHI_OK;
}

// --- buffers -------------------------------------------------------------------

rhi_handle rhi_backend_buffer_create(const rhi_buffer_desc* d) {
    if (!rhi_device_check(has_device(), "buffer_create")) return 0;
    uint32_t slot = rhi_slots_take(&g_buffers, "buffer_create");
    if (!slot) return 0;
    GLuint name = 0;
    glGenBuffers(1, &name);
    if (!name) {
        // The slot is not live yet, so it goes back through unalloc. Once rhi_slots_set_live has
        // run, a failure must go through the destroy function instead.
        rhi_slots_unalloc(&g_buffers, slot);
        fprintf(stderr, "rhi: buffer_create: glGenBuffers failed\n");
        return 0;
    }
    rhi_gl_buffer* b = buffer_rec(slot);
    b->name = name;
    b->target = d->kind == RHI_BUFFER_INDEX ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
    rhi_slots_set_live(&g_buffers, slot);
    rhi_handle h = rhi_slots_handle(&g_buffers, slot);
    // A stream buffer may start without storage and get it later from rhi_backend_buffer_replace.
    // No GL error is read on this path.
    if (d->usage == RHI_BUFFER_STREAM) {
        b->usage = GL_STREAM_DRAW;
        b->size = 0;
        if (d->size == 0 && !d->data) return h;
        glsBindBuffer(b->target, name);
        glBufferData(b->target, (GLsizeiptr)d->size, d->data, GL_STREAM_DRAW);
        b->size = d->size;
        return h;
    }
    b->usage = GL_STATIC_DRAW;
    // Errors raised before this point are read first, so that they are not mistaken for a failed
    // allocation. Either kind makes the creation fail, each with its own line.
    GLenum pending = gl_error_drain();
    glsBindBuffer(b->target, name);
    glBufferData(b->target, (GLsizeiptr)d->size, d->data, GL_STATIC_DRAW);
    b->size = d->size;
    GLenum raised = gl_error_drain();
    if (pending)
        fprintf(stderr, "rhi: buffer_create: %zu bytes not uploaded: %s (0x%04x) was already pending before the call\n",
                (size_t)d->size, gl_error_name(pending), pending);
    if (raised)
        fprintf(stderr, "rhi: buffer_create: %zu bytes could not be allocated: glBufferData raised %s (0x%04x)\n",
                (size_t)d->size, gl_error_name(raised), raised);
    if (pending || raised) {
        // The handle is live and owns a GL name by now; the ordinary destroy gives back both.
        rhi_backend_buffer_destroy(h);
        return 0;
    }
    return h;
}

rhi_result rhi_backend_buffer_update(rhi_handle h, uint64_t offset, uint64_t size, const void* data) {
    rhi_gl_buffer* b = buffer_lookup(h, "buffer_update");
    // The range test subtracts instead of adding, so a huge size cannot wrap: in a buffer of 100
    // bytes with offset 90, a size of 20 is compared with the 10 left and refused. The offset test
    // before it keeps the subtraction from going below zero.
    if (!b || !data || offset > b->size || size > b->size - offset || !has_device()) return RHI_ERR_INVALID;
    glsBindBuffer(b->target, b->name);
    glBufferSubData(b->target, (GLintptr)offset, (GLsizeiptr)size, data);
    if (b->usage == GL_STREAM_DRAW) return RHI_OK;
    return gl_error_result();
}

rhi_result rhi_backend_buffer_replace(rhi_handle h, uint64_t size, const void* data) {
    rhi_gl_buffer* b = buffer_lookup(h, "buffer_replace");
    // GL takes the size as a signed number, hence the upper limit. Null data is allowed and leaves
    // the new storage unfilled.
    if (!b || size > (uint64_t)INT64_MAX || !has_device()) return RHI_ERR_INVALID;
    glsBindBuffer(b->target, b->name);
    glBufferData(b->target, (GLsizeiptr)size, data, b->usage);
    b->size = size;
    if (b->usage == GL_STREAM_DRAW) return RHI_OK;
    rhi_result r = gl_error_result();
    if (r != RHI_OK) b->size = 0;  // the storage the driver refused does not exist
    return r;
}

void rhi_backend_buffer_destroy(rhi_handle h) {
    uint32_t slot = rhi_slots_lookup(&g_buffers, h, "buffer_destroy");
    if (!slot) return;
    rhi_gl_buffer* b = buffer_rec(slot);
    // Without a device the context has already taken the object with it, and only the slot is left
    // to free.
    if (has_device()) glsDeleteBuffers(1, &b->name);
    b->name = 0;
    b->size = 0;
    rhi_slots_release(&g_buffers, slot);
}

// A stale handle prints its line under the name "bind" and gives 0, which GL reads as no buffer.
uint32_t rhi_gl_buffer_name(rhi_handle h) {
    rhi_gl_buffer* b = buffer_lookup(h, "bind");
    return b ? b->name : 0;
}

// --- textures ------------------------------------------------------------------

rhi_handle rhi_backend_texture_create(const rhi_texture_desc* d) {
    if (!rhi_device_check(has_device(), "texture_create")) return 0;
    // Samplers are stored by value, so each texture gets the same id here instead of a new entry.
    uint32_t sampler = rhi_backend_sampler_create(&RHI_DEFAULT_SAMPLER);
    if (!sampler) return 0;
    uint32_t slot = rhi_slots_take(&g_textures, "texture_create");
    if (!slot) return 0;
    GLuint name = 0;
    // D16 targets are renderbuffers: passes can draw to them, while uploads, samplers and texture
    // binding refuse them.
    if (d->format == RHI_FORMAT_D16)
        glGenRenderbuffers(1, &name);
    else
        glGenTextures(1, &name);
    if (!name) {
        rhi_slots_unalloc(&g_textures, slot);
        fprintf(stderr, "rhi: texture_create: glGenTextures failed\n");
        return 0;
    }
    rhi_gl_texture* t = texture_rec(slot);
    t->name = name;
    t->target = d->format == RHI_FORMAT_D16 ? GL_RENDERBUFFER
                : d->type == RHI_TEXTURE_CUBE ? GL_TEXTURE_CUBE_MAP
                                              : GL_TEXTURE_2D;
    t->format = d->format;
    t->usage = d->usage;
    t->width = d->width;
    t->height = d->height;
    t->sampler = sampler;
    // GL's initial values for a new texture. They must agree with what the driver holds, or
    // rhi_backend_texture_set_sampler would skip a parameter that still has to be sent.
    t->wrap_s = t->wrap_t = GL_REPEAT;
    t->min_filter = GL_NEAREST_MIPMAP_LINEAR;
    t->mag_filter = GL_LINEAR;
    t->anisotropy = 1.0f;
    rhi_slots_set_live(&g_textures, slot);
    rhi_handle h = rhi_slots_handle(&g_textures, slot);
    if (d->format == RHI_FORMAT_D16) {
        glsBindRenderbuffer(GL_RENDERBUFFER, name);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, d->width, d->height);
        if (gl_error_drain() != GL_NO_ERROR) {
            fprintf(stderr, "rhi: texture_create: %dx%d depth target could not be allocated\n", d->width, d->height);
            rhi_backend_texture_destroy(h);
            return 0;
        }
        return h;
    }
    // A generated name becomes a texture of this target at its first bind. Storage comes later,
    // with an upload or a copy.
    GLint prev = work_begin(t->target, name);
    work_end(prev);
    return h;
}

rhi_result rhi_backend_texture_upload(rhi_handle h, uint32_t face, uint32_t level, const void* data, uint64_t size) {
    rhi_gl_texture* t = texture_lookup(h, "texture_upload");
    if (!t || t->format == RHI_FORMAT_D16 || t->format == RHI_FORMAT_DEPTH || !has_device()) return RHI_ERR_INVALID;
    uint32_t faces = t->target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    // The cap on level keeps the shifts below within the width of a 32-bit integer.
    if (face >= faces || level > 30) return RHI_ERR_INVALID;
    int bc = rhi_format_is_bc(t->format);
    // The driver gets this size as a signed 32-bit number and reads that many bytes, so it must be
    // positive, fit, and have data behind it.
    if (bc && (size == 0 || size > 0x7FFFFFFFu || !data)) return RHI_ERR_INVALID;
    // Size of this mip level, never below 1: a 256 x 64 texture is 2 x 1 at level 7, where 64 >> 7
    // gives 0.
    int32_t w = t->width >> level, hh = t->height >> level;
    if (w < 1) w = 1;
    if (hh < 1) hh = 1;
    uint32_t bpp = t->format == RHI_FORMAT_RGB8 ? 3 : 4;
    // Uncompressed rows are read from the caller's memory: never past its size.
    if (!bc && data && size < (uint64_t)w * (uint64_t)hh * bpp) return RHI_ERR_INVALID;
    // The six face targets have consecutive values from positive X on, so the face number is
    // simply added. Binding still uses the cube map target itself.
    GLenum target = faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
    GLint prev = work_begin(t->target, t->name);
    if (bc) {
        GLenum fmt = t->format == RHI_FORMAT_BC1   ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                     : t->format == RHI_FORMAT_BC2 ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
                                                   : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        glCompressedTexImage2D(target, (GLint)level, fmt, w, hh, 0, (GLsizei)size, data);
    } else {
        GLenum fmt = t->format == RHI_FORMAT_RGB8 ? GL_RGB : GL_RGBA;
        // Rows come unpadded, so RGB8 rows of any width need an alignment of 1.
        GLint align = 4;
        gls_get_integerv(GL_UNPACK_ALIGNMENT, &align);
        if (align != 1) glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Null data allocates the level without filling it.
        glTexImage2D(target, (GLint)level, (GLint)fmt, w, hh, 0, fmt, GL_UNSIGNED_BYTE, data);
        if (align != 1) glPixelStorei(GL_UNPACK_ALIGNMENT, align);
    }
    work_end(prev);
    return gl_error_result();
}

rhi_result rhi_backend_texture_generate_mips(rhi_handle h) {
    rhi_gl_texture* t = texture_lookup(h, "texture_generate_mips");
    if (!t || t->target != GL_TEXTURE_2D || (t->format != RHI_FORMAT_RGB8 && t->format != RHI_FORMAT_RGBA8) ||
        !has_device())
        return RHI_ERR_INVALID;
    GLint prev = work_begin(GL_TEXTURE_2D, t->name);
    // Builds the smaller levels from level 0, which has to be filled beforehand.
    glGenerateMipmap(GL_TEXTURE_2D);
    work_end(prev);
    return gl_error_result();
}

void rhi_backend_texture_destroy(rhi_handle h) {
    uint32_t slot = rhi_slots_lookup(&g_textures, h, "texture_destroy");
    if (!slot) return;
    rhi_gl_texture* t = texture_rec(slot);
    if (has_device()) {
        // Must run before the deletion, while the name still identifies the attachments.
        fbo_forget_texture(h, t);
        if (t->target == GL_RENDERBUFFER)
            glsDeleteRenderbuffers(1, &t->name);
        else
            glsDeleteTextures(1, &t->name);
    }
    t->name = 0;
    rhi_slots_release(&g_textures, slot);
}

int rhi_backend_texture_is_live(rhi_handle h) { return rhi_slots_peek(&g_textures, h) ? 1 : 0; }

// Silent on a dead handle, unlike rhi_gl_texture_name, which reports it.
uint32_t rhi_backend_texture_native_id(rhi_handle h) {
    rhi_gl_texture* t = texture_peek(h);
    return t ? t->name : 0;
}

uint32_t rhi_gl_texture_name(rhi_handle h) {
    rhi_gl_texture* t = texture_lookup(h, "bind");
    return t ? t->name : 0;
}

// --- samplers ------------------------------------------------------------------

uint32_t rhi_backend_sampler_create(const rhi_sampler_config* c) { return rhi_sampler_store(&g_samplers, c); }

const rhi_sampler_config* rhi_backend_sampler_desc(uint32_t id) { return rhi_sampler_get(&g_samplers, id); }

rhi_result rhi_backend_texture_set_sampler(rhi_handle h, uint32_t id) {
    rhi_gl_texture* t = texture_lookup(h, "texture_set_sampler");
    const rhi_sampler_config* c = rhi_sampler_get(&g_samplers, id);
    if (!c || !t || t->target == GL_RENDERBUFFER || !has_device()) return RHI_ERR_INVALID;
    // Indexed by the minifying filter, then the mip mode: filter 1 with mip mode 2 gives
    // GL_LINEAR_MIPMAP_LINEAR.
    static const GLenum min_tab[2][3] = {{GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR},
                                         {GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR}};
    GLenum ws = c->wrap_u ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    GLenum wt = c->wrap_v ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    GLenum mn = min_tab[c->min_filter][c->mip_mode];
    GLenum mg = c->mag_filter ? GL_LINEAR : GL_NEAREST;
    float cap = g_rhi.caps.max_anisotropy;
    // The request is limited to the driver's maximum: with a cap of 4, a sampler asking for 16
    // gets 4. Without the extension the cap is 1, the result equals the value textures start with,
    // and the parameter the driver does not know is never sent.
    float an = cap > 1.0f ? (c->max_anisotropy < cap ? c->max_anisotropy : cap) : 1.0f;
    int differs = ws != t->wrap_s || wt != t->wrap_t || mn != t->min_filter || mg != t->mag_filter ||
                  !same_float(an, t->anisotropy);
    // Different samplers can come out the same for this driver; then no bind is needed, and only
    // the id is recorded below.
    if (differs) {
        GLint prev = work_begin(t->target, t->name);
        if (ws != t->wrap_s) glTexParameteri(t->target, GL_TEXTURE_WRAP_S, (GLint)ws);
        if (wt != t->wrap_t) glTexParameteri(t->target, GL_TEXTURE_WRAP_T, (GLint)wt);
        if (mn != t->min_filter) glTexParameteri(t->target, GL_TEXTURE_MIN_FILTER, (GLint)mn);
        if (mg != t->mag_filter) glTexParameteri(t->target, GL_TEXTURE_MAG_FILTER, (GLint)mg);
        if (!same_float(an, t->anisotropy)) glTexParameterf(t->target, GL_TEXTURE_MAX_ANISOTROPY_EXT, an);
        work_end(prev);
    }
    t->wrap_s = ws;
    t->wrap_t = wt;
    t->min_filter = mn;
    t->mag_filter = mg;
    t->anisotropy = an;
    t->sampler = id;
    return RHI_OK;
}

uint32_t rhi_backend_texture_sampler(rhi_handle h) {
    rhi_gl_texture* t = texture_lookup(h, "texture_sampler");
    return t ? t->sampler : 0;
}

// --- shaders -------------------------------------------------------------------

// Compiles and links the two stages; 0 after the contract's line.
static GLuint shader_program(const rhi_shader_desc* d, const char* label) {
    // Both stages are compiled even when the first fails, so one attempt reports the errors of
    // both.
    GLuint vs = compile_stage(GL_VERTEX_SHADER, d->vertex_source, label, "vertex");
    GLuint fs = compile_stage(GL_FRAGMENT_SHADER, d->fragment_source, label, "fragment");
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return 0;
    }
    GLuint prog = glCreateProgram();
    if (!prog) {
        glDeleteShader(vs);
        glDeleteShader(fs);
        fprintf(stderr, "rhi: %s shader link: glCreateProgram failed\n", label);
        return 0;
    }
    glAttachShader(prog, vs);
    glAttachShader(prog, fs);
    // Locations take effect at link time, so they are bound before it. A name's position in the
    // array is its location, and a null name leaves that position out.
    for (uint32_t i = 0; i < d->attribute_count; i++)
        if (d->attribute_names[i]) glBindAttribLocation(prog, i, d->attribute_names[i]);
    glsLinkProgram(prog);
    // The attached stages are only marked for deletion here; GL frees them with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {0};
        glGetProgramInfoLog(prog, sizeof(log), nullptr, log);
        log[sizeof(log) - 1] = 0;
        one_line(log);
        fprintf(stderr, "rhi: %s shader link: %s\n", label, log);
        glsDeleteProgram(prog);
        return 0;
    }
    return prog;
}

// The CPU copies and uniform locations of the parameter blocks; 0 after the
// contract's line, with nothing left allocated.
static int shader_blocks(rhi_gl_shader* s, GLuint prog, const rhi_shader_desc* d, const char* label) {
    if (d->param_block_count > RHI_MAX_PARAM_BLOCKS || (d->param_block_count && !d->param_layouts)) {
        fprintf(stderr, "rhi: %s: too many parameter blocks\n", label);
        return 0;
    }
    for (uint32_t j = 0; j < d->param_block_count; j++) {
        s->block_count = j + 1;
        const rhi_param_layout* l = d->param_layouts[j];
        rhi_gl_param_block* b = &s->blocks[j];
        // The layout has to pass its own check before its sizes and offsets are used for
        // allocation and copying.
        int ok_block = l && rhi_param_layout_check(l) == RHI_OK;
        if (ok_block) {
            // Both copies start at zero, as uniforms do after a link, so a field left at zero is
            // not sent. A default written in the shader source therefore stays in force until the
            // caller changes that field.
            b->cpu = (uint8_t*)calloc(1, l->size);
            b->sent = (uint8_t*)calloc(1, l->size);
            b->locs = (int32_t*)calloc(l->field_count, sizeof(int32_t));
            ok_block = b->cpu && b->sent && b->locs;
        }
        if (!ok_block) {
            fprintf(stderr, "rhi: %s: parameter block %u unusable\n", label, j);
            // Frees the blocks finished in earlier rounds as well as the partial one.
            free_shader_blocks(s);
            return 0;
        }
        b->layout = l;
        for (uint32_t f = 0; f < l->field_count; f++) b->locs[f] = glGetUniformLocation(prog, l->fields[f].name);
    }
    return 1;
}

rhi_handle rhi_backend_shader_create(const rhi_shader_desc* d, const char* label) {
    uint32_t slot = rhi_slots_take_lowest(&g_shaders, SHADER_SLOTS, "shader_create");
    if (!slot) return 0;
    // The slot is taken first, so a full table is reported before a missing device, and the slot
    // has to be handed back here.
    if (!rhi_device_check(has_device(), "shader_create")) {
        rhi_slots_unalloc(&g_shaders, slot);
        return 0;
    }
    GLuint prog = shader_program(d, label);
    // shader_blocks frees its own allocations when it fails, which leaves only the program and the
    // slot to give back.
    if (!prog || !shader_blocks(shader_rec(slot), prog, d, label)) {
        if (prog) glsDeleteProgram(prog);
        rhi_slots_unalloc(&g_shaders, slot);
        return 0;
    }
    shader_rec(slot)->program = prog;
    rhi_slots_set_live(&g_shaders, slot);
    return rhi_slots_handle(&g_shaders, slot);
}

void rhi_backend_shader_destroy(rhi_handle h) {
    uint32_t slot = rhi_slots_peek(&g_shaders, h);
    if (!slot) return;
    rhi_gl_shader* s = shader_rec(slot);
    if (has_device()) {
        // A current program outlives its deletion; stop using it so the
        // cache never names a dead program.
        if ((GLuint)cached_int(GL_CURRENT_PROGRAM) == s->program) glsUseProgram(0);
        glsDeleteProgram(s->program);
    }
    free_shader_blocks(s);
    // A program of 0 keeps the freed slot from matching in rhi_gl_flush_params, which looks for a
    // nonzero name.
    s->program = 0;
    rhi_slots_release_fixed(&g_shaders, slot);
}

// The memory belongs to the shader and lasts until it is destroyed. Writing to it makes no GL
// call; the values go out at the next flush with this shader's program in use.
void* rhi_backend_shader_params(rhi_handle h, uint32_t block) {
    rhi_gl_shader* s = shader_peek(h);
    if (!s || block >= s->block_count) return nullptr;
    return s->blocks[block].cpu;
}

uint32_t rhi_backend_shader_native_program(rhi_handle h) {
    rhi_gl_shader* s = shader_peek(h);
    return s ? s->program : 0;
}

uint32_t rhi_gl_shader_program(rhi_handle h) { return rhi_backend_shader_native_program(h); }

// Uniform calls act on the program in use, so the pipeline must be bound before this runs. A
// current program that belongs to no shader slot is left alone.
void rhi_gl_flush_params(void) {
    GLuint prog = (GLuint)cached_int(GL_CURRENT_PROGRAM);
    if (!prog) return;
    uint32_t slot = 0;
    // A shortcut for successive draws with one shader. The name is compared again because the slot
    // may have been freed or reused since the last flush.
    if (g_shader_last && shader_rec(g_shader_last)->program == prog) {
        slot = g_shader_last;
    } else {
        // Slot numbers start at 1, and used never shrinks, so this also passes over freed slots.
        for (uint32_t i = 1; i <= g_shaders.used; i++)
            if (shader_rec(i)->program == prog) {
                slot = i;
                break;
            }
    }
    if (!slot) return;
    g_shader_last = slot;
    rhi_gl_shader* s = shader_rec(slot);
    for (uint32_t j = 0; j < s->block_count; j++) {
        rhi_gl_param_block* b = &s->blocks[j];
        for (uint32_t f = 0; f < b->layout->field_count; f++) {
            GLint loc = b->locs[f];
            if (loc < 0) continue;
            const rhi_param_field* fd = &b->layout->fields[f];
            size_t n = (size_t)rhi_param_field_bytes(fd);
            uint8_t* cpu = b->cpu + fd->offset;
            uint8_t* sent = b->sent + fd->offset;
            // A field is compared and sent as a whole: if one matrix in an array of 32 changes,
            // all 2048 bytes go out.
            if (memcmp(cpu, sent, n) == 0) {
                skip();
                continue;
            }
            GLsizei cnt = (GLsizei)fd->count;
            const GLfloat* v = (const GLfloat*)(const void*)cpu;
            switch (fd->type) {
                case RHI_PARAM_FLOAT: glsUniform1fv(loc, cnt, v); break;
                case RHI_PARAM_VEC2: glsUniform2fv(loc, cnt, v); break;
                case RHI_PARAM_VEC3: glsUniform3fv(loc, cnt, v); break;
                case RHI_PARAM_VEC4: glsUniform4fv(loc, cnt, v); break;
                // Sent without transposing, so the block's matrices are taken in GL's column-major
                // order.
                case RHI_PARAM_MAT4: glsUniformMatrix4fv(loc, cnt, GL_FALSE, v); break;
                case RHI_PARAM_INT: {
                    int32_t iv;
                    memcpy(&iv, cpu, 4);
                    glsUniform1i(loc, iv);
                    break;
                }
                default: break;
            }
            // Brings sent level with GL, so the field is skipped until the caller changes it
            // again.
            memcpy(sent, cpu, n);
        }
    }
}

// --- pipelines -----------------------------------------------------------------

uint32_t rhi_backend_pipeline_create(const rhi_pipeline_desc* d) {
    // The null test guards the read of d->shader here; a null description is left for
    // rhi_pipeline_store to refuse.
    return rhi_pipeline_store(&g_pipelines, d, d && shader_peek(d->shader) != nullptr);
}

void rhi_backend_cmd_bind_pipeline(uint32_t id) {
    const rhi_pipeline_desc* p = nullptr;
    uint32_t shader = rhi_pipeline_bind_check(&g_pipelines, &g_shaders, id, &p);
    if (!shader || !has_device()) {
        // A failed bind also drops the previous pipeline, so later draws are refused instead of
        // running with the wrong state.
        g_cmd.pipeline = -1;
        return;
    }
    g_cmd.pipeline = (int32_t)(id - 1);
    set_program(shader_rec(shader)->program);
    set_cap(GL_DEPTH_TEST, p->depth_test);
    // The compare function has no effect while the test is off, so it is left alone; the next
    // pipeline that tests depth compares it with the cache.
    if (p->depth_test) {
        GLenum f = COMPARE_TO_GL[p->depth_compare];
        if ((GLenum)cached_int(GL_DEPTH_FUNC) != f)
            glsDepthFunc(f);
        else
            skip();
    }
    set_depth_mask(p->depth_write);
    set_cap(GL_BLEND, p->blend);
    if (p->blend) {
        // The blend factors below are meant for addition, so an equation set elsewhere is
        // replaced.
        if ((GLenum)cached_int(GL_BLEND_EQUATION) != GL_FUNC_ADD ||
            (GLenum)cached_int(GL_BLEND_EQUATION_ALPHA) != GL_FUNC_ADD)
            glsBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        else
            skip();
        GLenum sc = BLEND_TO_GL[p->src_color], dc = BLEND_TO_GL[p->dst_color];
        GLenum sa = BLEND_TO_GL[p->src_alpha], da = BLEND_TO_GL[p->dst_alpha];
        if ((GLenum)cached_int(GL_BLEND_SRC_RGB) != sc || (GLenum)cached_int(GL_BLEND_DST_RGB) != dc ||
            (GLenum)cached_int(GL_BLEND_SRC_ALPHA) != sa || (GLenum)cached_int(GL_BLEND_DST_ALPHA) != da)
            glsBlendFuncSeparate(sc, dc, sa, da);
        else
            skip();
    }
    set_cap(GL_CULL_FACE, p->cull != 0);
    // An offset enabled elsewhere would shift the depth of this pipeline's triangles, so it is
    // always switched off.
    if (gls_is_enabled(GL_POLYGON_OFFSET_FILL))
        glsDisable(GL_POLYGON_OFFSET_FILL);
    else
        skip();
    // Goes to GL without a comparison, as do the stencil settings further down.
    if (p->cull) glCullFace(p->cull == RHI_CULL_BACK ? GL_BACK : GL_FRONT);
    // A width of zero or less stands for the default of 1; GL rejects such widths.
    float lw = p->line_width > 0.0f ? p->line_width : 1.0f;
    float cur_lw = 0.0f;
    gls_get_floatv(GL_LINE_WIDTH, &cur_lw);
    if (!same_float(cur_lw, lw))
        glsLineWidth(lw);
    else
        skip();
    // Bits 0 to 3 stand for red, green, blue and alpha: a mask of 7 writes the colour and keeps
    // the alpha.
    set_color_mask(p->color_mask & 1, p->color_mask & 2, p->color_mask & 4, p->color_mask & 8);
    set_cap(GL_STENCIL_TEST, p->stencil_test);
    if (p->stencil_test) {
        glStencilMask(p->stencil_write_mask);
        glStencilFunc(COMPARE_TO_GL[p->stencil_compare], p->stencil_ref, p->stencil_read_mask);
        glStencilOp(STENCIL_TO_GL[p->stencil_fail], STENCIL_TO_GL[p->stencil_depth_fail],
                    STENCIL_TO_GL[p->stencil_pass]);
    }
}

// --- commands ------------------------------------------------------------------

void rhi_backend_cmd_bind_texture(uint32_t unit, rhi_handle h) {
    rhi_gl_texture* t = texture_lookup(h, "bind_texture");
    if (!has_device()) return;
    set_active_unit(GL_TEXTURE0 + unit);
    if (t && (t->usage & RHI_USAGE_SAMPLED) && t->target != GL_RENDERBUFFER) {
        // The look-up used here covers 2D bindings only, so a cube map is bound anew each time.
        if (t->target == GL_TEXTURE_2D && gls_texture_2d(unit) == t->name)
            skip();
        else
            glsBindTexture(t->target, t->name);
    } else {
        // Anything that cannot be sampled, handle 0 included, leaves the unit without a 2D
        // texture.
        if (gls_texture_2d(unit) == 0)
            skip();
        else
            glsBindTexture(GL_TEXTURE_2D, 0);
    }
}

void rhi_backend_cmd_draw(uint32_t count, uint32_t first) {
    if (!has_device()) return;
    // The highest vertex the draw reads, in 64 bits: first 10 and count 3 give 12. count is at
    // least 1, since the front drops empty draws.
    if (!vertex_setup("draw", (uint64_t)first + count - 1)) return;
    // Comes right before the draw, so the draw sees whatever the caller last wrote into the
    // parameter blocks.
    rhi_gl_flush_params();
    glDrawArrays(topology_mode(), (GLint)first, (GLsizei)count);
}

void rhi_backend_cmd_draw_indexed(uint32_t count, uint32_t first) {
    rhi_gl_buffer* ib = buffer_lookup(g_rhi_streams.ib, "draw_indexed");
    // Catches handle 0 too, for which the look-up prints nothing. The range check also keeps count
    // below 2^31, so the cast to GL's signed type holds.
    if (!ib || ib->target != GL_ELEMENT_ARRAY_BUFFER || !rhi_index_range_ok(first, count, ib->size)) {
        fprintf(stderr, "rhi: draw_indexed: invalid index buffer or range\n");
        return;
    }
    if (!has_device()) return;
    if (!vertex_setup("draw_indexed", 0)) return;
    set_element_buffer(ib->name);
    rhi_gl_flush_params();
    // With an index buffer bound, the pointer argument is a byte offset. Indices take two bytes,
    // so first index 6 starts at byte 12.
    glDrawElements(topology_mode(), (GLsizei)count, GL_UNSIGNED_SHORT, (const void*)((uintptr_t)first * 2));
}

rhi_result rhi_backend_cmd_set_viewport(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!has_device()) return RHI_ERR_INVALID;
    set_viewport(x, y, w, h);
    return RHI_OK;
}

void rhi_backend_viewport(int32_t out[4]) {
    if (!has_device()) {
        memset(out, 0, sizeof(int32_t) * 4);
        return;
    }
    gls_get_integerv(GL_VIEWPORT, out);
}

rhi_result rhi_backend_cmd_set_wireframe(int on) {
    // No device test is needed: the front calls this only while caps.wireframe is set, and it is
    // zero without a device.
    glPolygonMode(GL_FRONT_AND_BACK, on ? GL_LINE : GL_FILL);
    return RHI_OK;
}

rhi_result rhi_backend_cmd_clear_main(const float color[4], float depth) {
    if (!g_rhi.context || !g_rhi.in_frame || g_in_pass) return RHI_ERR_INVALID;
    // An earlier pass leaves its framebuffer and viewport set, so both are brought back to the
    // main frame.
    set_framebuffer(0);
    set_viewport(0, 0, g_rhi.frame_w, g_rhi.frame_h);
    // A scissor box would limit the clear to part of the frame.
    if (gls_is_enabled(GL_SCISSOR_TEST))
        glsDisable(GL_SCISSOR_TEST);
    else
        skip();
    clear_target(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, color, depth);
    return RHI_OK;
}

// --- passes and copies ---------------------------------------------------------

rhi_result rhi_backend_cmd_begin_pass(const rhi_pass_desc* d) {
    // Passes do not nest; the open one has to be ended first.
    if (g_in_pass) return RHI_ERR_INVALID;
    rhi_gl_texture* c = texture_lookup(d->color_texture, "begin_pass");
    if (!c || c->format != RHI_FORMAT_RGBA8 || !(c->usage & RHI_USAGE_COLOR_TARGET)) return RHI_ERR_INVALID;
    uint32_t faces = c->target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    if (d->color_face >= faces) return RHI_ERR_INVALID;
    rhi_gl_texture* z = nullptr;
    if (d->depth_texture) {
        z = texture_lookup(d->depth_texture, "begin_pass");
        if (!z || z->format != RHI_FORMAT_D16 || d->depth_face != 0) return RHI_ERR_INVALID;
    }
    // The arguments are settled before the first GL call, so a pass refused for them leaves the
    // state alone.
    if (d->color_load > 1 || d->depth_load > 1 || !has_device()) return RHI_ERR_INVALID;

    rhi_gl_framebuffer* fb = nullptr;
    rhi_gl_framebuffer* free_entry = nullptr;
    for (auto& f : g_fbos) {
        // There is one framebuffer per depth handle, and passes without depth share the entry for
        // 0. The first empty entry is noted on the way, in case none matches.
        if (f.name && f.depth == d->depth_texture) {
            fb = &f;
            break;
        }
        if (!f.name && !free_entry) free_entry = &f;
    }
    if (fb) {
        set_framebuffer(fb->name);
    } else {
        if (!free_entry) {
            fprintf(stderr, "rhi: begin_pass: out of framebuffers\n");
            return RHI_ERR_INVALID;
        }
        GLuint name = 0;
        glGenFramebuffers(1, &name);
        if (!name) return RHI_ERR_BACKEND;
        fb = free_entry;
        *fb = rhi_gl_framebuffer{};
        fb->name = name;
        fb->depth = d->depth_texture;
        glsBindFramebuffer(GL_FRAMEBUFFER, name);
        // The depth attachment is made once and stays, because the entry is looked up by it.
        // Destroying the depth texture deletes the whole framebuffer.
        if (z) glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, z->name);
    }
    GLenum target = faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + d->color_face : GL_TEXTURE_2D;
    // Drawing the faces of a cube map one after another keeps the same framebuffer and changes
    // only the attached face.
    if (fb->color_name != c->name || fb->color_target != target) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, c->name, 0);
        fb->color_name = c->name;
        fb->color_target = target;
        fb->complete = 0;
    }
    if (!fb->complete) {
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return RHI_ERR_BACKEND;
        fb->complete = 1;
    }
    set_viewport(0, 0, c->width, c->height);
    // Scissoring would clip the clear below, so it goes off first. Neither of these two switches
    // is put back when the pass ends.
    if (gls_is_enabled(GL_SCISSOR_TEST)) glsDisable(GL_SCISSOR_TEST);
    if (gls_is_enabled(GL_DITHER)) glsDisable(GL_DITHER);
    GLbitfield mask = 0;
    if (d->color_load == RHI_LOAD_CLEAR) mask |= GL_COLOR_BUFFER_BIT;
    // Without a depth texture there is nothing to clear, and depth_load has no effect.
    if (z && d->depth_load == RHI_LOAD_CLEAR) mask |= GL_DEPTH_BUFFER_BIT;
    clear_target(mask, d->clear_color, d->clear_depth);
    // Set last, so that none of the error returns above leaves a pass open.
    g_in_pass = 1;
    return RHI_OK;
}

// Only closes the pass. Its framebuffer stays bound until a main clear, another pass or a state
// restore binds something else.
void rhi_backend_cmd_end_pass(void) { g_in_pass = 0; }

rhi_result rhi_backend_cmd_copy_main_to_texture(rhi_handle h, int32_t x, int32_t y, int32_t w, int32_t hh) {
    rhi_gl_texture* t = texture_lookup(h, "copy_main_to_texture");
    if (!t || t->target != GL_TEXTURE_2D || w <= 0 || hh <= 0 || x < 0 || y < 0 || g_in_pass) return RHI_ERR_INVALID;
    if (!(t->usage & RHI_USAGE_COPY_DST)) return RHI_ERR_INVALID;
    if (t->format != RHI_FORMAT_RGBA8 && t->format != RHI_FORMAT_DEPTH) return RHI_ERR_INVALID;
    // The far edges are added in 64 bits: x 2147483647 with w 1 gives 2147483648, which is refused
    // below instead of wrapping to a negative number.
    int64_t x1 = (int64_t)x + w, y1 = (int64_t)y + hh;
    if (x1 > INT32_MAX || y1 > INT32_MAX || !has_device()) return RHI_ERR_INVALID;
    // The window may have been resized since the frame began. While a frame is open the rectangle
    // has to fit both the size noted then and the present drawable size tested below.
    if (g_rhi.in_frame && (x1 > g_rhi.frame_w || y1 > g_rhi.frame_h)) return RHI_ERR_INVALID;
    SDL_Window* win = SDL_GL_GetCurrentWindow();
    if (!win) return RHI_ERR_INVALID;
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(win, &dw, &dh);
    if (x1 > dw || y1 > dh) return RHI_ERR_INVALID;

    GLuint fb = (GLuint)cached_int(GL_FRAMEBUFFER_BINDING);
    if (fb) glsBindFramebuffer(GL_FRAMEBUFFER, 0);
    GLint prev = work_begin(GL_TEXTURE_2D, t->name);
    // A repeat of the last copy's size overwrites the storage in place. Any other size allocates
    // level 0 anew, after which framebuffers that hold this texture need their completeness check
    // again.
    if (w == t->copy_w && hh == t->copy_h) {
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, w, hh);
    } else {
        GLenum fmt = t->format == RHI_FORMAT_DEPTH ? GL_DEPTH_COMPONENT : GL_RGBA;
        glCopyTexImage2D(GL_TEXTURE_2D, 0, fmt, x, y, w, hh, 0);
        for (auto& f : g_fbos)
            if (f.name && f.color_name == t->name) f.complete = 0;
    }
    work_end(prev);
    if (fb) glsBindFramebuffer(GL_FRAMEBUFFER, fb);
    if (glGetError() != GL_NO_ERROR) return RHI_ERR_BACKEND;
    // Recorded only once GL accepted the copy. width and height follow along, so later uploads and
    // passes work with the new size.
    t->copy_w = t->width = w;
    t->copy_h = t->height = hh;
    return RHI_OK;
}

// --- snapshots -----------------------------------------------------------------

void rhi_backend_cmd_save_state(rhi_state_snapshot* s) {
    rhi_gl_snapshot cur;
    snapshot_take(&cur);
    // A live context never reports 0 as its active texture unit, so a saved snapshot cannot look
    // like the all-zero one that rhi_cmd_restore_state ignores.
    memset(s->bytes, 0, sizeof(s->bytes));
    memcpy(s->bytes, &cur, sizeof(cur));
}

void rhi_backend_cmd_restore_state(const rhi_state_snapshot* snap) {
    if (!has_device()) return;
    rhi_gl_snapshot s, c;
    memcpy(&s, snap->bytes, sizeof(s));
    // The present state is taken in the same form, so that the calls below are made only where the
    // two differ.
    snapshot_take(&c);
    // An index outside the pipeline table becomes "none bound", and draws then refuse until a
    // pipeline is bound.
    g_cmd.pipeline = s.pipeline >= 0 && (uint32_t)s.pipeline < g_pipelines.count ? s.pipeline : -1;
    if (s.framebuffer != c.framebuffer) glsBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
    if (s.renderbuffer != c.renderbuffer) glsBindRenderbuffer(GL_RENDERBUFFER, s.renderbuffer);
    if (memcmp(s.viewport, c.viewport, sizeof(s.viewport)) != 0)
        glsViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    if (s.program != c.program) glsUseProgram(s.program);
    if (memcmp(s.clear_color, c.clear_color, sizeof(s.clear_color)) != 0)
        glsClearColor(s.clear_color[0], s.clear_color[1], s.clear_color[2], s.clear_color[3]);
    if (!same_float(s.clear_depth, c.clear_depth)) glsClearDepth(s.clear_depth);
    if (memcmp(s.color_mask, c.color_mask, 4) != 0)
        glsColorMask(s.color_mask[0], s.color_mask[1], s.color_mask[2], s.color_mask[3]);
    if (s.depth_func != c.depth_func) glsDepthFunc(s.depth_func);
    if (!same_float(s.line_width, c.line_width)) glsLineWidth(s.line_width);
    if (s.depth_write != c.depth_write) glsDepthMask(s.depth_write);
    if (memcmp(s.blend, c.blend, sizeof(s.blend)) != 0) glsBlendFuncSeparate(s.blend[0], s.blend[1], s.blend[2], s.blend[3]);
    if (memcmp(s.equation, c.equation, sizeof(s.equation)) != 0) glsBlendEquationSeparate(s.equation[0], s.equation[1]);
    // Follows the array buffer while attributes are put back. Each pointer call captures the
    // buffer bound at that moment, so the saved array binding itself can return only after the
    // loop.
    uint32_t bound = c.array_buffer;
    for (uint32_t i = 0; i < 8; i++) {
        const gls_attrib& a = s.attribs[i];
        const gls_attrib& b = c.attribs[i];
        if (a.size != b.size || a.type != b.type || a.stride != b.stride || a.buffer != b.buffer ||
            a.normalized != b.normalized || a.pointer != b.pointer) {
            if (a.buffer != bound) {
                glsBindBuffer(GL_ARRAY_BUFFER, a.buffer);
                bound = a.buffer;
            }
            glsVertexAttribPointer(i, a.size, a.type, (GLboolean)a.normalized, a.stride,
                                   (const void*)(uintptr_t)a.pointer);
        }
        uint32_t on = (s.attrib_mask >> i) & 1, was = (c.attrib_mask >> i) & 1;
        if (on != was) {
            if (on)
                glsEnableVertexAttribArray(i);
            else
                glsDisableVertexAttribArray(i);
        }
    }
    if (s.array_buffer != bound) glsBindBuffer(GL_ARRAY_BUFFER, s.array_buffer);
    if (s.element_buffer != c.element_buffer) glsBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.element_buffer);
    for (int i = 0; i < GLS_CAP_COUNT; i++)
        if (s.caps[i] != c.caps[i]) {
            if (s.caps[i])
                glsEnable(GLS_CAPS[i]);
            else
                glsDisable(GLS_CAPS[i]);
        }
    // A bind acts on the active unit, so units are switched only where a texture differs: with 0
    // active and units 0 and 3 changed, only unit 3 has to be activated. The saved unit is made
    // active at the end.
    uint32_t active = c.active_texture;
    for (uint32_t u = 0; u < 8; u++) {
        if (s.tex2d[u] == c.tex2d[u]) continue;
        if (active != GL_TEXTURE0 + u) {
            glsActiveTexture(GL_TEXTURE0 + u);
            active = GL_TEXTURE0 + u;
        }
        glsBindTexture(GL_TEXTURE_2D, s.tex2d[u]);
    }
    if (active != s.active_texture) glsActiveTexture(s.active_texture);
}

// Edits the saved state and not GL: the unit gets this texture when the snapshot is restored.
void rhi_backend_state_set_texture(rhi_state_snapshot* snap, uint32_t unit, rhi_handle h) {
    rhi_gl_texture* t = texture_lookup(h, "state_set_texture");
    // The look-up comes before this test, so a stale handle is reported even when the call is then
    // ignored.
    if (!snap || unit > 7) return;
    // Cube maps and depth targets leave the snapshot unchanged. Handle 0 or a dead handle goes on
    // and stores "no texture" for the unit.
    if (t && t->target != GL_TEXTURE_2D) return;
    rhi_gl_snapshot s;
    memcpy(&s, snap->bytes, sizeof(s));
    s.tex2d[unit] = t ? t->name : 0;
    memcpy(snap->bytes, &s, sizeof(s));
}

// --- timers --------------------------------------------------------------------

rhi_handle rhi_backend_timer_create(void) {
    uint32_t slot = rhi_slots_alloc_lowest(&g_timers, TIMER_SLOTS);
    if (!slot) {
        fprintf(stderr, "rhi: timer_create: out of timers\n");
        return 0;
    }
    GLuint q = 0;
    g_timer_gl.gen(1, &q);
    if (!q) {
        rhi_slots_unalloc(&g_timers, slot);
        return 0;
    }
    timer_rec(slot)->name = q;
    rhi_slots_set_live(&g_timers, slot);
    return rhi_slots_handle(&g_timers, slot);
}

void rhi_backend_timer_destroy(rhi_handle h) {
    uint32_t slot = rhi_slots_peek(&g_timers, h);
    if (!slot) return;
    rhi_gl_timer* t = timer_rec(slot);
    // A running query is ended before it is deleted; otherwise g_timer_running would keep naming
    // the freed slot and further begins would be refused.
    if (g_timer_running == slot) {
        g_timer_gl.end(GL_TIME_ELAPSED);
        g_timer_running = 0;
        t->ready = 1;
    }
    g_timer_gl.del(1, &t->name);
    t->name = 0;
    rhi_slots_release_fixed(&g_timers, slot);
}

rhi_result rhi_backend_cmd_timer_begin(rhi_handle h) {
    uint32_t slot = rhi_slots_peek(&g_timers, h);
    // GL allows one active query per target, so timers can neither nest nor overlap.
    if (!slot || g_timer_running) return RHI_ERR_INVALID;
    g_timer_gl.begin(GL_TIME_ELAPSED, timer_rec(slot)->name);
    g_timer_running = slot;
    return RHI_OK;
}

rhi_result rhi_backend_cmd_timer_end(void) {
    if (!g_timer_running) return RHI_ERR_INVALID;
    g_timer_gl.end(GL_TIME_ELAPSED);
    timer_rec(g_timer_running)->ready = 1;
    g_timer_running = 0;
    return RHI_OK;
}

int rhi_backend_timer_read(rhi_handle h, uint64_t* ns) {
    uint32_t slot = rhi_slots_peek(&g_timers, h);
    // A timer that was started again still has ready set from its earlier run, hence the separate
    // test for the running one.
    if (!slot || !timer_rec(slot)->ready || g_timer_running == slot) return 0;
    GLuint name = timer_rec(slot)->name;
    GLuint avail = 0;
    // Asking for the result at once would make the caller wait for the GPU. This returns 0 until
    // the result has arrived, and the caller can try again later.
    g_timer_gl.get_uiv(name, GL_QUERY_RESULT_AVAILABLE, &avail);
    if (!avail) return 0;
    GLuint64 v = 0;
    // Elapsed nanoseconds, read in 64 bits because 32 bits would wrap after about 4.3 seconds.
    g_timer_gl.get_ui64v(name, GL_QUERY_RESULT, &v);
    *ns = (uint64_t)v;
    return 1;
}

// The counter runs on across frames and devices, so the saving of one frame is the difference of
// two readings.
uint64_t rhi_gl_skipped_calls(void) { return g_rhi_gl_skipped; }

/*
 * Shadows the OpenGL state of the current context in memory, so that state queries can be answered
 * without asking the driver. The state setters write the record and then pass the call on to
 * OpenGL with the caller's arguments; the getters read the record and go to the driver for state
 * it does not cover. Both sides reach the record through take(), which starts it over from
 * OpenGL's default values when it is invalid or belongs to a context other than the current one.
 * The record is right only while state changes go through these wrappers, because a direct gl call
 * leaves it stale. Uniform values are kept per program and dropped when the program is linked or
 * deleted.
 */
#include "rhi/rhi_gl_state.h"

#include <cstdlib>
#include <cstring>

// The position in this table is the index into gls_record::enabled, and reset() relies on
// GL_DITHER being at index 5, so a reordering has to change both.
const GLenum GLS_CAPS[GLS_CAP_COUNT] = {GL_DEPTH_TEST,   GL_BLEND,  GL_CULL_FACE,           GL_SCISSOR_TEST,
                                        GL_STENCIL_TEST, GL_DITHER, GL_POLYGON_OFFSET_FILL};

namespace {

// The last value set at one uniform location. Sixteen floats are enough for a 4x4 matrix; shorter
// values use the first n.
struct gls_uniform_value {
    float v[16];
    uint32_t n;  // components, 0 = never set
};

// The recorded uniforms of one program. values is a heap array owned by the entry and indexed
// directly by uniform location, with capacity elements.
struct gls_program_uniforms {
    uint32_t program;  // 0 = free entry
    int32_t capacity;
    gls_uniform_value* values;
};

// The shadow copy for one context. Apart from the uniform arrays it is plain data, which lets
// reset() clear it with memset.
struct gls_record {
    SDL_GLContext context;
    int valid;
    uint8_t enabled[GLS_CAP_COUNT];
    uint32_t blend_src_rgb, blend_dst_rgb, blend_src_a, blend_dst_a;
    uint32_t eq_rgb, eq_a;
    uint32_t depth_func;
    uint8_t depth_write;
    uint8_t color_mask[4];
    float clear_color[4];
    float clear_depth;
    float line_width;
    int32_t viewport[4];
    uint32_t program, framebuffer, renderbuffer, array_buffer, element_buffer;
    // Holds the unit as an offset from GL_TEXTURE0, so it indexes tex2d directly once checked
    // against GLS_UNITS.
    uint32_t active_unit;
    uint32_t tex2d[GLS_UNITS];
    uint32_t attrib_on[GLS_ATTRIBS];
    gls_attrib attribs[GLS_ATTRIBS];
    gls_program_uniforms uniforms[GLS_PROGRAMS];
};

gls_record g_gls;
// Set once a program found no free uniform entry, and not cleared afterwards. From then on a
// missing entry no longer proves that nothing was set, so gls_get_uniformfv asks the driver
// instead of answering zeros.
int g_gls_program_overflow;
uint32_t g_gls_fallbacks;

// Clearing each entry after the free leaves program 0 and a null pointer, so the entry counts as
// free and a second pass does no harm.
void free_uniforms(gls_record* r) {
    for (auto& e : r->uniforms) {
        free(e.values);
        e = gls_program_uniforms{};
    }
}

// Puts the record in the state OpenGL gives a new context. The uniform arrays must be freed first,
// because the memset would wipe the only pointers to them. Only the defaults that are not zero are
// written after it.
void reset(gls_record* r, SDL_GLContext ctx) {
    free_uniforms(r);
    memset(r, 0, sizeof(*r));
    r->context = ctx;
    r->valid = 1;
    r->enabled[5] = 1;  // GL_DITHER starts on
    r->blend_src_rgb = r->blend_src_a = GL_ONE;
    r->blend_dst_rgb = r->blend_dst_a = GL_ZERO;
    r->eq_rgb = r->eq_a = GL_FUNC_ADD;
    r->depth_func = GL_LESS;
    r->depth_write = 1;
    memset(r->color_mask, 1, 4);
    r->clear_depth = 1.0f;
    r->line_width = 1.0f;
    // OpenGL sets a context's first viewport to the size of the window it is attached to. The
    // drawable size is used because it is in pixels, which can differ from the window size on
    // high-density displays. With no current window both stay 0.
    int w = 0, h = 0;
    SDL_Window* win = SDL_GL_GetCurrentWindow();
    if (win) SDL_GL_GetDrawableSize(win, &w, &h);
    r->viewport[2] = w;
    r->viewport[3] = h;
    // An attribute array starts as four floats in OpenGL; its other defaults are zero and come
    // from the memset.
    for (auto& a : r->attribs) {
        a.size = 4;
        a.type = GL_FLOAT;
    }
}

// Every access to the record's tracked state starts here. It must run before a change is written,
// since a reset after the write would lose it.
gls_record* take() {
    SDL_GLContext ctx = SDL_GL_GetCurrentContext();
    if (!g_gls.valid || g_gls.context != ctx) reset(&g_gls, ctx);
    return &g_gls;
}

// Returns -1 for a capability that is not tracked; the setters then only forward the call and
// gls_is_enabled asks the driver.
int cap_index(GLenum cap) {
    for (int i = 0; i < GLS_CAP_COUNT; i++)
        if (GLS_CAPS[i] == cap) return i;
    return -1;
}

// Searching for program 0 finds a free entry, which is how record_uniform gets a new one. Callers
// looking for a real program must therefore rule out 0 first.
gls_program_uniforms* find_program(gls_record* r, uint32_t program) {
    for (auto& e : r->uniforms)
        if (e.program == program) return &e;
    return nullptr;
}

void forget_program(uint32_t program) {
    gls_record* r = take();
    gls_program_uniforms* e = find_program(r, program);
    if (!e) return;
    free(e->values);
    *e = gls_program_uniforms{};
}

// Records count values of comps floats each, starting at loc.
void record_uniform(GLint loc, int comps, GLsizei count, const float* v, int transpose) {
    // Uniform calls act on the program in use, so the value is filed under r->program. Location -1
    // is what OpenGL returns for an unknown name and silently ignores, so it is not recorded
    // either.
    gls_record* r = take();
    if (loc < 0 || count <= 0 || r->program == 0 || !v) return;
    gls_program_uniforms* e = find_program(r, r->program);
    if (!e) {
        e = find_program(r, 0);
        if (!e) {
            // The value is not recorded, but the wrapper still uploads it, so the driver can
            // answer for it later.
            g_gls_program_overflow = 1;
            return;
        }
        e->program = r->program;
    }
    // Widened to 64 bits so that a large location plus count cannot overflow.
    int64_t need = (int64_t)loc + count;
    // Capacity starts at 64 and doubles until the range fits: location 100 with count 30 needs
    // 130, so it goes 64, 128, 256.
    if (need > e->capacity) {
        int64_t cap = e->capacity ? e->capacity : 64;
        while (cap < need) cap *= 2;
        if (cap > INT32_MAX) return;
        auto* nv = (gls_uniform_value*)realloc(e->values, (size_t)cap * sizeof(gls_uniform_value));
        // realloc leaves the old block alone when it fails, so the entry keeps its earlier values
        // and capacity.
        if (!nv) return;
        // The new tail must be zeroed, because n == 0 is what marks a location as never set.
        memset(nv + e->capacity, 0, (size_t)(cap - e->capacity) * sizeof(gls_uniform_value));
        e->values = nv;
        e->capacity = (int32_t)cap;
    }
    // Elements of a uniform array take consecutive locations, so element j is stored at loc + j.
    for (GLsizei j = 0; j < count; j++) {
        gls_uniform_value* u = &e->values[loc + j];
        const float* src = v + (size_t)j * comps;
        if (transpose) {
            // Stores the matrix column by column, the order OpenGL returns it in. For a row-major
            // source, src[1] (row 0, column 1) lands in v[4]. Only glsUniformMatrix4fv passes
            // transpose, so src has 16 floats here.
            for (int c = 0; c < 4; c++)
                for (int rr = 0; rr < 4; rr++) u->v[c * 4 + rr] = src[rr * 4 + c];
        } else {
            memcpy(u->v, src, sizeof(float) * (size_t)comps);
        }
        u->n = (uint32_t)comps;
    }
}

}  // namespace

// Returns null on failure with the reason in the SDL error, whether SDL or GLEW failed. SDL makes
// the new context current, which glewInit needs in order to load the entry points.
SDL_GLContext glsCreateContext(SDL_Window* window) {
    SDL_GLContext ctx = SDL_GL_CreateContext(window);
    // Invalidated even though take() compares contexts: a new context may get the same handle
    // value as a deleted one, and the old state would then pass for its own.
    g_gls.valid = 0;
    if (!ctx) return nullptr;
    // Must be set before glewInit; it makes GLEW load entry points even where the extension string
    // does not list them.
    glewExperimental = GL_TRUE;
    GLenum err = glewInit();
    if (err != GLEW_OK) {
        // Copy first: deleting the context may change the SDL error.
        char msg[256];
        SDL_snprintf(msg, sizeof(msg), "%s", (const char*)glewGetErrorString(err));
        SDL_GL_DeleteContext(ctx);
        SDL_SetError("GLEW initialization failed: %s", msg);
        return nullptr;
    }
    // glewInit can leave an error from its probing behind. Bounded: a driver
    // that keeps reporting errors must not hang context creation.
    for (int i = 0; i < 17 && glGetError() != GL_NO_ERROR; i++) {
    }
    return ctx;
}

void glsDeleteContext(SDL_GLContext context) {
    // Only the context that the record describes invalidates it; deleting another one leaves the
    // record in use.
    if (g_gls.context == context) g_gls.valid = 0;
    SDL_GL_DeleteContext(context);
}

void glsEnable(GLenum cap) {
    gls_record* r = take();
    int i = cap_index(cap);
    if (i >= 0) r->enabled[i] = 1;
    glEnable(cap);
}

void glsDisable(GLenum cap) {
    gls_record* r = take();
    int i = cap_index(cap);
    if (i >= 0) r->enabled[i] = 0;
    glDisable(cap);
}

void glsBlendFunc(GLenum src, GLenum dst) {
    gls_record* r = take();
    r->blend_src_rgb = r->blend_src_a = src;
    r->blend_dst_rgb = r->blend_dst_a = dst;
    glBlendFunc(src, dst);
}

void glsBlendFuncSeparate(GLenum src_rgb, GLenum dst_rgb, GLenum src_a, GLenum dst_a) {
    gls_record* r = take();
    r->blend_src_rgb = src_rgb;
    r->blend_dst_rgb = dst_rgb;
    r->blend_src_a = src_a;
    r->blend_dst_a = dst_a;
    glBlendFuncSeparate(src_rgb, dst_rgb, src_a, dst_a);
}

void glsBlendEquation(GLenum mode) {
    gls_record* r = take();
    r->eq_rgb = r->eq_a = mode;
    glBlendEquation(mode);
}

void glsBlendEquationSeparate(GLenum rgb, GLenum alpha) {
    gls_record* r = take();
    r->eq_rgb = rgb;
    r->eq_a = alpha;
    glBlendEquationSeparate(rgb, alpha);
}

void glsDepthFunc(GLenum func) {
    take()->depth_func = func;
    glDepthFunc(func);
}

void glsDepthMask(GLboolean flag) {
    // Stored as 0 or 1, the form OpenGL reports, since any nonzero flag counts as true. The colour
    // mask is handled the same way.
    take()->depth_write = flag != 0;
    glDepthMask(flag);
}

void glsColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
    gls_record* rec = take();
    rec->color_mask[0] = r != 0;
    rec->color_mask[1] = g != 0;
    rec->color_mask[2] = b != 0;
    rec->color_mask[3] = a != 0;
    glColorMask(r, g, b, a);
}

void glsClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    gls_record* rec = take();
    rec->clear_color[0] = r;
    rec->clear_color[1] = g;
    rec->clear_color[2] = b;
    rec->clear_color[3] = a;
    glClearColor(r, g, b, a);
}

// OpenGL clamps the clear depth to 0..1, so the record does too and a query gives the clamped
// value: 3.0 is recorded as 1.0 and -2.0 as 0.0. The driver still gets the caller's number.
void glsClearDepth(GLdouble depth) {
    float d = (float)depth;
    if (!(d >= 0.0f)) d = 0.0f;  // NaN clamps to 0 as well
    if (d > 1.0f) d = 1.0f;
    take()->clear_depth = d;
    glClearDepth(depth);
}

void glsViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
    gls_record* r = take();
    r->viewport[0] = x;
    r->viewport[1] = y;
    r->viewport[2] = w;
    r->viewport[3] = h;
    glViewport(x, y, w, h);
}

void glsLineWidth(GLfloat width) {
    take()->line_width = width;
    glLineWidth(width);
}

void glsUseProgram(GLuint program) {
    take()->program = program;
    glUseProgram(program);
}

void glsBindFramebuffer(GLenum target, GLuint fb) {
    take()->framebuffer = fb;
    glBindFramebuffer(target, fb);
}

void glsBindRenderbuffer(GLenum target, GLuint rb) {
    take()->renderbuffer = rb;
    glBindRenderbuffer(target, rb);
}

// OpenGL falls back to binding 0 when a bound framebuffer is deleted, and the record follows. Zero
// names are skipped, as OpenGL ignores them.
void glsDeleteFramebuffers(GLsizei n, const GLuint* names) {
    gls_record* r = take();
    for (GLsizei i = 0; names && i < n; i++)
        if (names[i] && names[i] == r->framebuffer) r->framebuffer = 0;
    glDeleteFramebuffers(n, names);
}

void glsDeleteRenderbuffers(GLsizei n, const GLuint* names) {
    gls_record* r = take();
    for (GLsizei i = 0; names && i < n; i++)
        if (names[i] && names[i] == r->renderbuffer) r->renderbuffer = 0;
    glDeleteRenderbuffers(n, names);
}

void glsActiveTexture(GLenum unit) {
    // The subtraction is unsigned, so a value below GL_TEXTURE0 wraps to a huge unit and fails the
    // later checks against GLS_UNITS.
    take()->active_unit = unit - GL_TEXTURE0;
    glActiveTexture(unit);
}

void glsBindTexture(GLenum target, GLuint texture) {
    gls_record* r = take();
    // The binding belongs to the active unit, so glsActiveTexture has to come first. Other targets
    // and units past the table are forwarded without being recorded.
    if (target == GL_TEXTURE_2D && r->active_unit < GLS_UNITS) r->tex2d[r->active_unit] = texture;
    glBindTexture(target, texture);
}

void glsDeleteTextures(GLsizei n, const GLuint* names) {
    gls_record* r = take();
    for (GLsizei i = 0; names && i < n; i++) {
        if (!names[i]) continue;
        // One texture may be bound on several units, so the whole table is searched.
        for (auto& t : r->tex2d)
            if (t == names[i]) t = 0;
    }
    glDeleteTextures(n, names);
}

void glsBindBuffer(GLenum target, GLuint buffer) {
    gls_record* r = take();
    if (target == GL_ARRAY_BUFFER) r->array_buffer = buffer;
    if (target == GL_ELEMENT_ARRAY_BUFFER) r->element_buffer = buffer;
    glBindBuffer(target, buffer);
}

void glsDeleteBuffers(GLsizei n, const GLuint* names) {
    gls_record* r = take();
    for (GLsizei i = 0; names && i < n; i++) {
        GLuint b = names[i];
        if (!b) continue;
        if (r->array_buffer == b) r->array_buffer = 0;
        if (r->element_buffer == b) r->element_buffer = 0;
        // Attribute arrays remember their own buffer apart from the current binding, so they have
        // to be cleared separately.
        for (auto& a : r->attribs)
            if (a.buffer == b) a.buffer = 0;
    }
    glDeleteBuffers(n, names);
}

void glsEnableVertexAttribArray(GLuint index) {
    gls_record* r = take();
    if (index < GLS_ATTRIBS) r->attrib_on[index] = 1;
    glEnableVertexAttribArray(index);
}

void glsDisableVertexAttribArray(GLuint index) {
    gls_record* r = take();
    if (index < GLS_ATTRIBS) r->attrib_on[index] = 0;
    glDisableVertexAttribArray(index);
}

void glsVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                            const void* pointer) {
    gls_record* r = take();
    if (index < GLS_ATTRIBS) {
        gls_attrib* a = &r->attribs[index];
        a->size = size;
        a->type = type;
        a->stride = stride;
        // An attribute takes the buffer bound to GL_ARRAY_BUFFER at this moment, and later binds
        // do not change it. The buffer must therefore be bound before this call; pointer is then
        // an offset into it.
        a->buffer = r->array_buffer;
        a->normalized = normalized != 0;
        a->pointer = (uint64_t)(uintptr_t)pointer;
    }
    glVertexAttribPointer(index, size, type, normalized, stride, pointer);
}

void glsLinkProgram(GLuint program) {
    // Linking resets the program's uniforms and may assign new locations, so values filed under
    // the old ones no longer apply.
    forget_program(program);
    glLinkProgram(program);
}

void glsDeleteProgram(GLuint program) {
    if (program) forget_program(program);
    glDeleteProgram(program);
}

void glsUniform1f(GLint loc, GLfloat x) {
    record_uniform(loc, 1, 1, &x, 0);
    glUniform1f(loc, x);
}

void glsUniform2f(GLint loc, GLfloat x, GLfloat y) {
    float v[2] = {x, y};
    record_uniform(loc, 2, 1, v, 0);
    glUniform2f(loc, x, y);
}

void glsUniform3f(GLint loc, GLfloat x, GLfloat y, GLfloat z) {
    float v[3] = {x, y, z};
    record_uniform(loc, 3, 1, v, 0);
    glUniform3f(loc, x, y, z);
}

void glsUniform4f(GLint loc, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    float v[4] = {x, y, z, w};
    record_uniform(loc, 4, 1, v, 0);
    glUniform4f(loc, x, y, z, w);
}

void glsUniform1i(GLint loc, GLint v) {
    // Kept as a float because values are read back through gls_get_uniformfv, which returns floats
    // only.
    float f = (float)v;
    record_uniform(loc, 1, 1, &f, 0);
    glUniform1i(loc, v);
}

void glsUniform1fv(GLint loc, GLsizei count, const GLfloat* v) {
    record_uniform(loc, 1, count, v, 0);
    glUniform1fv(loc, count, v);
}

void glsUniform2fv(GLint loc, GLsizei count, const GLfloat* v) {
    record_uniform(loc, 2, count, v, 0);
    glUniform2fv(loc, count, v);
}

void glsUniform3fv(GLint loc, GLsizei count, const GLfloat* v) {
    record_uniform(loc, 3, count, v, 0);
    glUniform3fv(loc, count, v);
}

void glsUniform4fv(GLint loc, GLsizei count, const GLfloat* v) {
    record_uniform(loc, 4, count, v, 0);
    glUniform4fv(loc, count, v);
}

void glsUniformMatrix4fv(GLint loc, GLsizei count, GLboolean transpose, const GLfloat* v) {
    // The count is in matrices, each recorded as 16 floats at one location.
    record_uniform(loc, 16, count, v, transpose != 0);
    glUniformMatrix4fv(loc, count, transpose, v);
}

uint8_t gls_is_enabled(GLenum cap) {
    gls_record* r = take();
    int i = cap_index(cap);
    if (i >= 0) return r->enabled[i];
    g_gls_fallbacks++;
    return glIsEnabled(cap) ? 1 : 0;
}

// The caller's buffer must fit the queried state: GL_VIEWPORT writes four values, the other
// recorded names one.
void gls_get_integerv(GLenum pname, GLint* out) {
    gls_record* r = take();
    switch (pname) {
        case GL_DEPTH_FUNC: *out = (GLint)r->depth_func; return;
        case GL_VIEWPORT: memcpy(out, r->viewport, sizeof(r->viewport)); return;
        case GL_BLEND_SRC:
        case GL_BLEND_SRC_RGB: *out = (GLint)r->blend_src_rgb; return;
        case GL_BLEND_DST:
        case GL_BLEND_DST_RGB: *out = (GLint)r->blend_dst_rgb; return;
        case GL_BLEND_SRC_ALPHA: *out = (GLint)r->blend_src_a; return;
        case GL_BLEND_DST_ALPHA: *out = (GLint)r->blend_dst_a; return;
        case GL_BLEND_EQUATION: *out = (GLint)r->eq_rgb; return;
        case GL_BLEND_EQUATION_ALPHA: *out = (GLint)r->eq_a; return;
        case GL_ACTIVE_TEXTURE: *out = (GLint)(GL_TEXTURE0 + r->active_unit); return;
        case GL_TEXTURE_BINDING_2D:
            if (r->active_unit < GLS_UNITS) {
                *out = (GLint)r->tex2d[r->active_unit];
                return;
            }
            // The active unit lies past the table, so its binding was not recorded and the driver
            // has to answer.
            break;
        case GL_ARRAY_BUFFER_BINDING: *out = (GLint)r->array_buffer; return;
        case GL_ELEMENT_ARRAY_BUFFER_BINDING: *out = (GLint)r->element_buffer; return;
        case GL_CURRENT_PROGRAM: *out = (GLint)r->program; return;
        case GL_FRAMEBUFFER_BINDING: *out = (GLint)r->framebuffer; return;
        case GL_RENDERBUFFER_BINDING: *out = (GLint)r->renderbuffer; return;
        default: break;
    }
    g_gls_fallbacks++;
    glGetIntegerv(pname, out);
}

void gls_get_booleanv(GLenum pname, GLboolean* out) {
    gls_record* r = take();
    if (pname == GL_DEPTH_WRITEMASK) {
        out[0] = r->depth_write;
        return;
    }
    if (pname == GL_COLOR_WRITEMASK) {
        for (int i = 0; i < 4; i++) out[i] = r->color_mask[i];
        return;
    }
    g_gls_fallbacks++;
    glGetBooleanv(pname, out);
}

void gls_get_floatv(GLenum pname, GLfloat* out) {
    gls_record* r = take();
    if (pname == GL_LINE_WIDTH) {
        out[0] = r->line_width;
        return;
    }
    if (pname == GL_DEPTH_CLEAR_VALUE) {
        out[0] = r->clear_depth;
        return;
    }
    if (pname == GL_COLOR_CLEAR_VALUE) {
        memcpy(out, r->clear_color, sizeof(r->clear_color));
        return;
    }
    g_gls_fallbacks++;
    glGetFloatv(pname, out);
}

uint32_t gls_texture_2d(uint32_t unit) {
    gls_record* r = take();
    // An untracked unit gives 0 without asking the driver and without counting as a fallback.
    return unit < GLS_UNITS ? r->tex2d[unit] : 0;
}

int gls_attrib_enabled(uint32_t index) {
    gls_record* r = take();
    if (index < GLS_ATTRIBS) return (int)r->attrib_on[index];
    g_gls_fallbacks++;
    GLint v = 0;
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &v);
    return v ? 1 : 0;
}

// A recorded stride is the one passed in, so 0 may come back for packed data;
// gls_attrib_effective_stride turns it into bytes.
void gls_attrib_pointer(uint32_t index, gls_attrib* out) {
    gls_record* r = take();
    if (index < GLS_ATTRIBS) {
        *out = r->attribs[index];
        return;
    }
    g_gls_fallbacks++;
    GLint v = 0;
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_SIZE, &v);
    out->size = v;
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_TYPE, &v);
    out->type = (uint32_t)v;
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &v);
    out->stride = v;
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &v);
    out->buffer = (uint32_t)v;
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &v);
    out->normalized = v ? 1 : 0;
    void* p = nullptr;
    glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &p);
    out->pointer = (uint64_t)(uintptr_t)p;
}

// Fills n floats from consecutive locations, which reads a whole array in one call: for two
// 3-float elements at location 5 and n = 6, three floats come from location 5 and three from
// location 6. A bad location or count, or a null out, leaves out untouched.
void gls_get_uniformfv(GLuint program, GLint location, GLfloat* out, int n) {
    if (location < 0 || n <= 0 || !out) return;
    gls_record* r = take();
    gls_program_uniforms* e = program ? find_program(r, program) : nullptr;
    if (!e) {
        // While no program has been turned away, a missing entry means that no value was recorded
        // for this one, so the answer is zeros.
        if (!g_gls_program_overflow) {
            memset(out, 0, sizeof(float) * (size_t)n);
            return;
        }
        g_gls_fallbacks++;
        int written = 0;
        for (int64_t loc = location; written < n && loc <= INT32_MAX; loc++) {
            // Room for a 4x4 matrix, as glGetUniformfv writes however many components the uniform
            // has. Zeroed so that components it does not write read as 0.
            float tmp[16] = {0};
            glGetUniformfv(program, (GLint)loc, tmp);
            int take_n = n - written < 16 ? n - written : 16;
            memcpy(out + written, tmp, sizeof(float) * (size_t)take_n);
            written += take_n;
        }
        return;
    }
    int written = 0;
    for (int64_t loc = location; written < n; loc++) {
        // The first location that was never set, or lies past the array, ends the run; the rest of
        // out is zeroed below.
        if (loc >= e->capacity || e->values[loc].n == 0) break;
        int c = (int)e->values[loc].n;
        // Cuts the last value short so that no more than n floats are written.
        if (c > n - written) c = n - written;
        memcpy(out + written, e->values[loc].v, sizeof(float) * (size_t)c);
        written += c;
    }
    if (written < n) memset(out + written, 0, sizeof(float) * (size_t)(n - written));
}

// A stride of 0 means tightly packed in OpenGL, so the distance is the size of one element: 3
// components of GL_FLOAT give 12 bytes. A nonzero stride is returned as it is.
int32_t gls_attrib_effective_stride(int32_t size, GLenum type, int32_t stride) {
    if (stride != 0) return stride;
    int32_t b;
    switch (type) {
        case GL_BYTE:
        case GL_UNSIGNED_BYTE: b = 1; break;
        case GL_SHORT:
        case GL_UNSIGNED_SHORT: b = 2; break;
        case GL_INT:
        case GL_UNSIGNED_INT:
        case GL_FLOAT: b = 4; break;
        // An unlisted type has no known component size, and the result is then 0.
        default: b = 0; break;
    }
    return size * b;
}

// Counts getter calls that went to the driver, not the gl calls made: one gls_attrib_pointer
// fallback makes several but adds 1. It is a running total that a context change does not reset.
uint32_t gls_fallback_queries(void) { return g_gls_fallbacks; }

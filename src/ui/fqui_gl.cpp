/*
 * Draws a canvas's vertex list with OpenGL, leaving the state it changes as it was found. Each
 * render saves the state, sets its own, uploads the vertices, draws them in runs that share a
 * texture, and restores. Library textures are uploaded the first time a run uses them and kept in
 * a cache indexed like the library, which is emptied when another library is set. Creating,
 * rendering, switching libraries and destroying all make GL calls, so they need the same context
 * current.
 */
#include "ui/fqui_gl.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL.h>

#include "rhi/rhi_gl_state.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_tex.h"

// The program's stages, built from src/shaders/fqui.* (cmake/part_glsl.cmake).
extern const char src_shaders_fqui_vert[];
extern const char src_shaders_fqui_frag[];

namespace {

// The vertex struct is handed to GL as raw bytes, so its size has to equal the stride passed with
// each attribute.
static_assert(sizeof(fq_vertex) == FQ_GL_STRIDE && (int)FQ_VERTEX_SIZE == (int)FQ_GL_STRIDE, "the renderer's stride");

struct attrib_desc {
    const char* name;
    GLint size;
    GLenum type;
    GLboolean normalized;
    size_t offset;
};

// The position in this table is the attribute location: fq_gl_create binds the names in this order
// and upload_vertices uses the same index. Colors are normalized, so a byte of 255 arrives in the
// shader as 1.0.
const attrib_desc ATTRIBS[FQ_GL_ATTRIBS] = {
    {"aPos", 2, GL_FLOAT, GL_FALSE, FQ_VERTEX_POSITION},
    {"aLocal", 2, GL_FLOAT, GL_FALSE, FQ_VERTEX_LOCAL},
    {"aShape", 4, GL_FLOAT, GL_FALSE, FQ_VERTEX_SHAPE},
    {"aMode", 2, GL_FLOAT, GL_FALSE, FQ_VERTEX_MODE},
    {"aColor", 4, GL_UNSIGNED_BYTE, GL_TRUE, FQ_VERTEX_COLOR}};

// One attribute array's setup. The pointer is a byte offset into the buffer when one was bound, so
// it means nothing without the buffer field.
struct saved_attrib {
    GLint enabled, buffer, size, type, normalized, stride;
    void* pointer;
};

// Everything a render changes, as found before it.
struct saved_state {
    uint8_t blend, depth, cull, scissor;
    GLint program;
    GLint viewport[4];
    GLint blend_src_rgb, blend_dst_rgb, blend_src_a, blend_dst_a;
    GLint eq_rgb, eq_a;
    GLint scissor_box[4];
    GLint unpack;
    GLint active_unit, array_buffer, unit_texture, unit0_texture;
    saved_attrib attribs[FQ_GL_ATTRIBS];
};

// A failed compile is only printed and the shader is still returned; the link then fails, and
// fq_gl_create cleans up there.
GLuint compile(GLenum stage, const char* source) {
    GLuint s = glCreateShader(stage);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[FQ_GL_LOG_MAX] = {0};
        glGetShaderInfoLog(s, sizeof(log), nullptr, log);
        fprintf(stderr, "fqui shader compile: %s\n", log);
    }
    return s;
}

// Leaves texture unit 0 active, which the later steps of a render build on.
void save_state(saved_state* s) {
    s->blend = gls_is_enabled(GL_BLEND);
    s->depth = gls_is_enabled(GL_DEPTH_TEST);
    s->cull = gls_is_enabled(GL_CULL_FACE);
    s->scissor = gls_is_enabled(GL_SCISSOR_TEST);
    gls_get_integerv(GL_CURRENT_PROGRAM, &s->program);
    gls_get_integerv(GL_VIEWPORT, s->viewport);
    gls_get_integerv(GL_BLEND_SRC_RGB, &s->blend_src_rgb);
    gls_get_integerv(GL_BLEND_DST_RGB, &s->blend_dst_rgb);
    gls_get_integerv(GL_BLEND_SRC_ALPHA, &s->blend_src_a);
    gls_get_integerv(GL_BLEND_DST_ALPHA, &s->blend_dst_a);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &s->eq_rgb);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &s->eq_a);
    glGetIntegerv(GL_SCISSOR_BOX, s->scissor_box);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &s->unpack);
    gls_get_integerv(GL_ACTIVE_TEXTURE, &s->active_unit);
    gls_get_integerv(GL_ARRAY_BUFFER_BINDING, &s->array_buffer);
    // The active unit and its texture have to be read before switching to unit 0, or the caller's
    // unit would be lost. If unit 0 was already active, both fields hold the same name.
    gls_get_integerv(GL_TEXTURE_BINDING_2D, &s->unit_texture);
    glsActiveTexture(GL_TEXTURE0);
    gls_get_integerv(GL_TEXTURE_BINDING_2D, &s->unit0_texture);
    for (GLuint i = 0; i < FQ_GL_ATTRIBS; i++) {
        saved_attrib* a = &s->attribs[i];
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &a->enabled);
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &a->buffer);
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_SIZE, &a->size);
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_TYPE, &a->type);
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &a->normalized);
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &a->stride);
        a->pointer = nullptr;
        glGetVertexAttribPointerv(i, GL_VERTEX_ATTRIB_ARRAY_POINTER, &a->pointer);
    }
}

// An overlay covers the whole window; otherwise drawing is confined to the fitted view. It also
// makes the program current, which set_uniforms relies on.
void set_state(const fq_gl* gl, int overlay, int w, int h, const fq_view* view) {
    if (overlay) {
        glsViewport(0, 0, w, h);
        glScissor(0, 0, w, h);
    } else {
        // The view is measured from the top and GL from the bottom. With h 600, y0 0 and vh 480,
        // the lower edge is at 120.
        int y = h - (view->y0 + view->vh);
        glsViewport(view->x0, y, view->vw, view->vh);
        glScissor(view->x0, y, view->vw, view->vh);
    }
    glsEnable(GL_SCISSOR_TEST);
    glsDisable(GL_DEPTH_TEST);
    glsDisable(GL_CULL_FACE);
    glsEnable(GL_BLEND);
    glsBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glsBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glsUseProgram(gl->program);
}

// Uniform calls act on the current program, so this runs after set_state. Both projections put the
// origin at the center with y pointing down.
void set_uniforms(const fq_gl* gl, int overlay, int w, int h, const fq_view* view) {
    float proj[16] = {0};
    if (overlay) {
        // Keeps one canvas unit at view->scale pixels whatever the window's shape: at scale 2 and
        // width 1280 the factor is 0.003125, so x 320 lands on the right edge.
        proj[0] = 2.0f * view->scale / (float)w;
        proj[5] = -2.0f * view->scale / (float)h;
    } else {
        // Here the viewport is already the fitted view, so x from -320 to 320 and y from -240 to
        // 240 fill it exactly.
        proj[0] = 1.0f / 320.0f;
        proj[5] = -1.0f / 240.0f;
    }
    proj[10] = 1.0f;
    proj[15] = 1.0f;
    glsUniformMatrix4fv(gl->loc_proj, 1, GL_FALSE, proj);
    glsUniform1f(gl->loc_px, view->scale);
    glsActiveTexture(GL_TEXTURE0);
    glsBindTexture(GL_TEXTURE_2D, gl->white);
    glsUniform1i(gl->loc_tex, 0);
}

// The buffer is bound first because glVertexAttribPointer records whichever array buffer is bound
// at that moment. The data is replaced in full on each render.
void upload_vertices(const fq_gl* gl, const fq_canvas* canvas) {
    glsBindBuffer(GL_ARRAY_BUFFER, gl->vbo);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)canvas->count * FQ_GL_STRIDE, canvas->vertices, GL_STREAM_DRAW);
    for (GLuint i = 0; i < FQ_GL_ATTRIBS; i++) {
        glsEnableVertexAttribArray(i);
        glsVertexAttribPointer(i, ATTRIBS[i].size, ATTRIBS[i].type, ATTRIBS[i].normalized, FQ_GL_STRIDE,
                               (const void*)ATTRIBS[i].offset);
    }
}

// Grows the cache to the library's count (new entries 0); 0 when it cannot.
int grow_cache(fq_gl* gl, int32_t count) {
    if (count <= gl->cache_size) return 1;
    // The result goes to a separate pointer, so on failure the old cache and its size stay valid.
    auto* grown = (int32_t*)realloc(gl->cache, sizeof(int32_t) * (size_t)count);
    if (!grown) return 0;
    memset(grown + gl->cache_size, 0, sizeof(int32_t) * (size_t)(count - gl->cache_size));
    gl->cache = grown;
    gl->cache_size = count;
    return 1;
}

// The texture name of library index i, uploaded on first use; 0 to skip.
GLuint texture_for(fq_gl* gl, int32_t i) {
    // An entry is 0 before the first attempt, -1 for a texture without usable pixels, and
    // otherwise the GL name. The -1 stops a failed texture from being asked for again in each
    // frame.
    int32_t entry = gl->cache[i];
    if (entry == -1) return 0;
    if (entry != 0) return (GLuint)entry;
    const uint8_t* px = fq_texlib_pixels(gl->texlib, i);
    const fq_texture* t = &gl->texlib->textures[i];
    if (!px || t->width <= 0 || t->height <= 0) {
        gl->cache[i] = -1;
        return 0;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glsBindTexture(GL_TEXTURE_2D, name);
    // Rows are tightly packed. restore_state puts the caller's alignment back.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->cache[i] = (int32_t)name;
    gl->uploads++;
    return name;
}

// The vertex's texture value is the library index plus 1, so 3 means index 2, and zero or less
// draws with the white texture. A run whose index is outside the library, or whose texture cannot
// be had, is skipped without affecting the others.
void draw_run(fq_gl* gl, int32_t k, int32_t first, int32_t count) {
    if (k <= 0) {
        if (gl->white) glsBindTexture(GL_TEXTURE_2D, gl->white);
        glDrawArrays(GL_TRIANGLES, first, count);
        return;
    }
    if (!gl->texlib || k - 1 >= gl->texlib->count) return;
    if (k - 1 >= gl->cache_size && !grow_cache(gl, gl->texlib->count)) return;
    GLuint name = texture_for(gl, k - 1);
    if (!name) return;
    glsBindTexture(GL_TEXTURE_2D, name);
    glDrawArrays(GL_TRIANGLES, first, count);
}

// Batches only neighboring vertices, which preserves the canvas's paint order. Texture values 0
// for six vertices and then 3 for three give two draws: first 0 count 6, and first 6 count 3.
void draw_runs(fq_gl* gl, const fq_canvas* canvas) {
    const fq_vertex* v = canvas->vertices;
    int32_t n = canvas->count;
    int32_t start = 0;
    while (start < n) {
        int32_t k = v[start].texture;
        int32_t end = start + 1;
        while (end < n && v[end].texture == k) end++;
        draw_run(gl, k, start, end - start);
        start = end;
    }
}

// Undoes save_state's record in an order that matters, since several GL calls act on whatever is
// bound at the time.
void restore_state(const saved_state* s) {
    for (GLuint i = 0; i < FQ_GL_ATTRIBS; i++) {
        const saved_attrib* a = &s->attribs[i];
        // Each attribute gets its own buffer bound before its pointer is set, so the caller's
        // array buffer binding can only be restored after the loop.
        glsBindBuffer(GL_ARRAY_BUFFER, (GLuint)a->buffer);
        glsVertexAttribPointer(i, a->size, (GLenum)a->type, a->normalized ? GL_TRUE : GL_FALSE, a->stride,
                               a->pointer);
        if (a->enabled)
            glsEnableVertexAttribArray(i);
        else
            glsDisableVertexAttribArray(i);
    }
    glsBindBuffer(GL_ARRAY_BUFFER, (GLuint)s->array_buffer);
    // Unit 0 is repaired first and the caller's unit last, so that the caller's unit ends up
    // active.
    glsActiveTexture(GL_TEXTURE0);
    glsBindTexture(GL_TEXTURE_2D, (GLuint)s->unit0_texture);
    glsActiveTexture((GLenum)s->active_unit);
    glsBindTexture(GL_TEXTURE_2D, (GLuint)s->unit_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, s->unpack);
    glsUseProgram((GLuint)s->program);
    glsBlendFuncSeparate((GLenum)s->blend_src_rgb, (GLenum)s->blend_dst_rgb, (GLenum)s->blend_src_a,
                         (GLenum)s->blend_dst_a);
    glsBlendEquationSeparate((GLenum)s->eq_rgb, (GLenum)s->eq_a);
    glScissor(s->scissor_box[0], s->scissor_box[1], s->scissor_box[2], s->scissor_box[3]);
    // set_state turned blending and scissoring on and the depth test and culling off, so a call is
    // needed only where the saved value differs.
    if (!s->blend) glsDisable(GL_BLEND);
    if (s->depth) glsEnable(GL_DEPTH_TEST);
    if (s->cull) glsEnable(GL_CULL_FACE);
    if (!s->scissor) glsDisable(GL_SCISSOR_TEST);
    glsViewport(s->viewport[0], s->viewport[1], s->viewport[2], s->viewport[3]);
}

// An empty canvas or window returns before any GL state is touched.
void render(fq_gl* gl, const fq_canvas* canvas, int w, int h, int overlay) {
    if (!gl || !canvas || canvas->count <= 0 || !canvas->vertices || w <= 0 || h <= 0) return;
    fq_view view;
    fq_view_fit(&view, w, h);
    saved_state saved;
    save_state(&saved);
    set_state(gl, overlay, w, h, &view);
    set_uniforms(gl, overlay, w, h, &view);
    upload_vertices(gl, canvas);
    draw_runs(gl, canvas);
    restore_state(&saved);
}

// Resets the -1 marks too, so those indices are tried again. The array itself keeps its size for
// reuse.
void delete_cached(fq_gl* gl) {
    for (int32_t i = 0; i < gl->cache_size; i++) {
        if (gl->cache[i] != 0 && gl->cache[i] != -1) {
            GLuint name = (GLuint)gl->cache[i];
            glsDeleteTextures(1, &name);
        }
        gl->cache[i] = 0;
    }
}

}  // namespace

fq_gl* fq_gl_create(void) {
    // Without a current context (a program drawing on another backend) there
    // is nothing to create the program in.
    if (!SDL_GL_GetCurrentContext() || !glCreateShader) return nullptr;
    auto* gl = (fq_gl*)calloc(1, sizeof(fq_gl));
    if (!gl) return nullptr;
    GLuint vs = compile(GL_VERTEX_SHADER, src_shaders_fqui_vert);
    GLuint fs = compile(GL_FRAGMENT_SHADER, src_shaders_fqui_frag);
    gl->program = glCreateProgram();
    glAttachShader(gl->program, vs);
    glAttachShader(gl->program, fs);
    // Attribute locations take effect only at link time, so they are bound before it.
    for (GLuint i = 0; i < FQ_GL_ATTRIBS; i++) glBindAttribLocation(gl->program, i, ATTRIBS[i].name);
    glsLinkProgram(gl->program);
    // The shaders are attached, so GL merely marks them for deletion and frees them along with the
    // program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(gl->program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[FQ_GL_LOG_MAX] = {0};
        glGetProgramInfoLog(gl->program, sizeof(log), nullptr, log);
        fprintf(stderr, "fqui shader link: %s\n", log);
        glsDeleteProgram(gl->program);
        free(gl);
        return nullptr;
    }
    gl->loc_proj = glGetUniformLocation(gl->program, "uProj");
    gl->loc_px = glGetUniformLocation(gl->program, "uPx");
    gl->loc_tex = glGetUniformLocation(gl->program, "uTex");
    glGenBuffers(1, &gl->vbo);
    // A single opaque white pixel, bound for runs that have no library texture.
    glGenTextures(1, &gl->white);
    glsBindTexture(GL_TEXTURE_2D, gl->white);
    const uint8_t white[4] = {255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glsBindTexture(GL_TEXTURE_2D, 0);
    return gl;
}

// The cached textures go before the array that holds their names. The texture library is not freed
// here, as the renderer only borrows it.
void fq_gl_destroy(fq_gl* gl) {
    if (!gl) return;
    delete_cached(gl);
    free(gl->cache);
    if (gl->white) glsDeleteTextures(1, &gl->white);
    if (gl->vbo) glsDeleteBuffers(1, &gl->vbo);
    if (gl->program) glsDeleteProgram(gl->program);
    free(gl);
}

void fq_gl_set_texlib(fq_gl* gl, fq_texlib* texlib) {
    if (!gl) return;
    // Cached names stand for the old library's indices: another library
    // starts from an empty cache.
    if (texlib != gl->texlib) delete_cached(gl);
    gl->texlib = texlib;
}

void fq_gl_render(fq_gl* gl, const fq_canvas* canvas, int w, int h) { render(gl, canvas, w, h, 0); }

void fq_gl_render_overlay(fq_gl* gl, const fq_canvas* canvas, int w, int h) { render(gl, canvas, w, h, 1); }

// glGetError gives one error per call, so it is read until none is left. The cap ends the loop
// even if errors keep coming; the return value is the number printed.
int fq_gl_errors(const char* label) {
    int printed = 0;
    for (;;) {
        GLenum e = glGetError();
        if (e == GL_NO_ERROR) break;
        if (printed == FQ_GL_ERRORS_MAX) break;  // one more read and dropped
        fprintf(stderr, "fqui: GL error 0x%04x at %s\n", (unsigned)e, label ? label : "");
        printed++;
    }
    return printed;
}

// The toolkit canvas's OpenGL renderer: one program with a signed-distance
// fragment stage draws every primitive; library textures are uploaded on
// first use and kept per library index. It draws between the game's own
// passes, so every state it touches goes through the OpenGL state cache and
// is put back as it was found.
#pragma once
#include <cstdint>

struct fq_canvas;
struct fq_texlib;

// Attribute locations, bound by name before linking, and their offsets in
// the 48-byte canvas vertex.
enum {
    FQ_GL_ATTRIBS = 5,
    FQ_GL_STRIDE = 48,
    FQ_GL_ERRORS_MAX = 16,
    FQ_GL_LOG_MAX = 1024,
};

struct fq_gl {
    uint32_t program;
    uint32_t vbo;
    uint32_t white;  // 1x1 opaque white, bound for untextured runs
    int32_t loc_proj, loc_px, loc_tex;
    fq_texlib* texlib;  // not owned
    int32_t* cache;  // per library index: 0 not uploaded, -1 failed, else the texture name
    int32_t cache_size;
    uint32_t uploads;  // textures uploaded since creation
};

fq_gl* fq_gl_create(void);
void fq_gl_destroy(fq_gl* gl);
void fq_gl_set_texlib(fq_gl* gl, fq_texlib* texlib);
// Into the letterboxed 640x480 view of a w x h window.
void fq_gl_render(fq_gl* gl, const fq_canvas* canvas, int w, int h);
// Over the whole window, at the letterboxed scale and centre.
void fq_gl_render_overlay(fq_gl* gl, const fq_canvas* canvas, int w, int h);
// Prints the pending OpenGL errors (at most 16) with the label; returns how many.
int fq_gl_errors(const char* label);

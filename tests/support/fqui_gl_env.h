// An OpenGL context on a hidden SDL window for the toolkit renderer's suites
// and benchmarks, an off-screen colour target of any size to draw into, and
// an in-memory texture library of solid-colour textures.
#pragma once
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "rhi/rhi_gl_state.h"
#include "ui/fqui_tex.h"

struct fqui_gl_context {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
};

// Keeps the driver libraries loaded to the end, so the leak checker can name
// their frames.
inline void fqui_gl_pin_driver() {
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void*) -> int {
            const char* n = info->dlpi_name;
            if (n && (strstr(n, "_dri.so") || strstr(n, "libGLX_mesa") || strstr(n, "libgallium") ||
                      strstr(n, "libLLVM")))
                dlopen(n, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

inline int fqui_gl_open(fqui_gl_context* c) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 0;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    c->window = SDL_CreateWindow("fqui", 0, 0, 64, 48, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    if (!c->window) return 0;
    c->context = glsCreateContext(c->window);
    if (!c->context) return 0;
    fqui_gl_pin_driver();
    return 1;
}

inline void fqui_gl_close(fqui_gl_context* c) {
    if (c->context) glsDeleteContext(c->context);
    if (c->window) SDL_DestroyWindow(c->window);
    SDL_Quit();
    *c = fqui_gl_context{};
}

// An RGBA8 colour target of w x h, bound while it lives.
struct fqui_gl_target {
    GLuint fb = 0, rb = 0;
    int w = 0, h = 0;
    fqui_gl_target(int width, int height) : w(width), h(height) {
        glGenFramebuffers(1, &fb);
        glGenRenderbuffers(1, &rb);
        glsBindRenderbuffer(GL_RENDERBUFFER, rb);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glsBindFramebuffer(GL_FRAMEBUFFER, fb);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    }
    ~fqui_gl_target() {
        glsBindFramebuffer(GL_FRAMEBUFFER, 0);
        glsBindRenderbuffer(GL_RENDERBUFFER, 0);
        glsDeleteRenderbuffers(1, &rb);
        glsDeleteFramebuffers(1, &fb);
    }
    void clear(float r, float g, float b) {
        glsViewport(0, 0, w, h);
        glsClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // RGBA rows from the top (window y downwards).
    std::vector<uint8_t> read() const {
        std::vector<uint8_t> up((size_t)w * h * 4), down((size_t)w * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, up.data());
        for (int y = 0; y < h; y++) memcpy(&down[(size_t)y * w * 4], &up[(size_t)(h - 1 - y) * w * 4], (size_t)w * 4);
        return down;
    }
};

// A small program from GLSL text, linked through the state cache, for the
// suites that leave game state behind before the UI draws.
inline GLuint fqui_gl_program(const char* vs_text, const char* fs_text) {
    GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(v, 1, &vs_text, nullptr);
    glShaderSource(f, 1, &fs_text, nullptr);
    glCompileShader(v);
    glCompileShader(f);
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glsLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    return p;
}

// Appends a w x h texture of one RGBA colour (pixels already decoded);
// returns its library index.
inline int fqui_texlib_add_solid(fq_texlib* lib, int w, int h, uint32_t rgba) {
    fq_texture* t = fq_texlib_append(lib);
    if (!t) return -1;
    t->width = w;
    t->height = h;
    t->rgba = (uint8_t*)malloc((size_t)w * h * 4);
    for (int i = 0; i < w * h; i++) memcpy(t->rgba + 4 * i, &rgba, 4);
    return lib->count - 1;
}

// A texture whose pixels cannot be produced (no data at all).
inline int fqui_texlib_add_broken(fq_texlib* lib) {
    fq_texture* t = fq_texlib_append(lib);
    if (!t) return -1;
    t->width = 4;
    t->height = 4;
    return lib->count - 1;
}

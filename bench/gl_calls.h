// Counting the OpenGL calls that reach the driver, for the benchmarks of the
// OpenGL backend: the state-changing and drawing entry points of OpenGL 1.1
// are defined here (forwarding to libGL), the later ones are swapped in
// GLEW's tables by hook_glew() once the context exists. Include it in one
// source file of a benchmark program.
#pragma once
#include <dlfcn.h>

#include <cstdint>

#include "rhi/rhi_gl.h"
#include "rhi/rhi_gl_state.h"

namespace {
// A plain integer without locking, so the count is exact only while GL calls come from one thread.
// Nothing here resets it: take the difference of two readings or set it to zero before the stretch
// to be measured.
uint64_t g_gl_calls;  // every call counted here, draws included
uint64_t g_gl_draws;
// Looked at by glDrawArrays and glDrawElements only; clears and state changes still reach the
// driver when it is set.
bool g_drop_draws;  // true: draw calls stop at the count, to time the backend alone
// RTLD_NEXT starts the search behind the object that holds this code, so it finds the library's
// function. A default lookup could return the wrapper of the same name, which would then call
// itself without end.
template <class F>
F next_fn(const char* name) {
    return (F)dlsym(RTLD_NEXT, name);
}
}  // namespace

// The wrapper needs the exact exported name with C linkage, so that the program's calls bind to it
// instead of libGL; #name looks up the same spelling. real is a function-local static, so dlsym
// runs on the first call only. Returning a void expression is legal in C++, which lets one macro
// serve any return type.
#define GL11(ret, name, params, args)                                      \
    extern "C" ret GLAPIENTRY name params {                                \
        static auto real = next_fn<ret(GLAPIENTRY*) params>(#name);        \
        g_gl_calls++;                                                      \
        return real args;                                                  \
    }
// params and args are passed in their own parentheses, so a list with commas counts as one macro
// argument.
GL11(void, glEnable, (GLenum c), (c))
GL11(void, glDisable, (GLenum c), (c))
GL11(void, glBindTexture, (GLenum t, GLuint n), (t, n))
GL11(void, glDepthFunc, (GLenum f), (f))
GL11(void, glDepthMask, (GLboolean f), (f))
GL11(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))
GL11(void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))
GL11(void, glLineWidth, (GLfloat w), (w))
GL11(void, glCullFace, (GLenum m), (m))
GL11(void, glStencilMask, (GLuint m), (m))
GL11(void, glStencilFunc, (GLenum f, GLint r, GLuint m), (f, r, m))
GL11(void, glStencilOp, (GLenum a, GLenum b, GLenum c), (a, b, c))
GL11(void, glBlendFunc, (GLenum s, GLenum d), (s, d))
GL11(void, glClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))
GL11(void, glClearDepth, (GLclampd d), (d))
GL11(void, glClear, (GLbitfield m), (m))
GL11(void, glClearStencil, (GLint v), (v))
GL11(void, glGetIntegerv, (GLenum p, GLint* v), (p, v))
GL11(void, glPolygonMode, (GLenum f, GLenum m), (f, m))
extern "C" void GLAPIENTRY glDrawArrays(GLenum m, GLint f, GLsizei c) {
    // Written out rather than made with GL11, because a draw has a second counter and may be held
    // back.
    static auto real = next_fn<void(GLAPIENTRY*)(GLenum, GLint, GLsizei)>("glDrawArrays");
    g_gl_calls++;
    g_gl_draws++;
    // Tested after both counters, so a dropped draw is still counted.
    if (!g_drop_draws) real(m, f, c);
}
// Follows the same steps as glDrawArrays: count, then forward unless draws are dropped.
extern "C" void GLAPIENTRY glDrawElements(GLenum m, GLsizei c, GLenum t, const void* i) {
    static auto real = next_fn<void(GLAPIENTRY*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
    g_gl_calls++;
    g_gl_draws++;
    if (!g_drop_draws) real(m, c, t, i);
}

namespace {

// GLEW reaches these functions through pointer variables, so defining a symbol of the same name
// would not catch them. The macro makes a slot for the driver's pointer and a counting function
// with the same signature. The slot is null until hook_glew fills it, and nothing calls the
// counting function before then.
#define GLEW_WRAP(ptr, PFN, params, args)           \
    PFN real_##ptr;                                 \
    void GLAPIENTRY count_##ptr params {            \
        g_gl_calls++;                               \
        real_##ptr args;                            \
    }
// Only the entry points in this list and the GL11 ones are counted. A GLEW function added to the
// backend needs a line here and a HOOK line below; a GLEW draw call left out is neither counted
// nor held back by g_drop_draws.
GLEW_WRAP(__glewUseProgram, PFNGLUSEPROGRAMPROC, (GLuint p), (p))
GLEW_WRAP(__glewBindBuffer, PFNGLBINDBUFFERPROC, (GLenum t, GLuint b), (t, b))
GLEW_WRAP(__glewActiveTexture, PFNGLACTIVETEXTUREPROC, (GLenum u), (u))
GLEW_WRAP(__glewBlendFuncSeparate, PFNGLBLENDFUNCSEPARATEPROC, (GLenum a, GLenum b, GLenum c, GLenum d),
          (a, b, c, d))
GLEW_WRAP(__glewBlendEquationSeparate, PFNGLBLENDEQUATIONSEPARATEPROC, (GLenum a, GLenum b), (a, b))
GLEW_WRAP(__glewVertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC,
          (GLuint i, GLint s, GLenum t, GLboolean n, GLsizei st, const void* p), (i, s, t, n, st, p))
GLEW_WRAP(__glewEnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC, (GLuint i), (i))
GLEW_WRAP(__glewDisableVertexAttribArray, PFNGLDISABLEVERTEXATTRIBARRAYPROC, (GLuint i), (i))
GLEW_WRAP(__glewUniform1fv, PFNGLUNIFORM1FVPROC, (GLint l, GLsizei c, const GLfloat* v), (l, c, v))
GLEW_WRAP(__glewUniform4fv, PFNGLUNIFORM4FVPROC, (GLint l, GLsizei c, const GLfloat* v), (l, c, v))
GLEW_WRAP(__glewUniform1i, PFNGLUNIFORM1IPROC, (GLint l, GLint v), (l, v))
GLEW_WRAP(__glewUniform1f, PFNGLUNIFORM1FPROC, (GLint l, GLfloat v), (l, v))
GLEW_WRAP(__glewUniform2f, PFNGLUNIFORM2FPROC, (GLint l, GLfloat a, GLfloat b), (l, a, b))
GLEW_WRAP(__glewUniform3f, PFNGLUNIFORM3FPROC, (GLint l, GLfloat a, GLfloat b, GLfloat c), (l, a, b, c))
GLEW_WRAP(__glewUniform4f, PFNGLUNIFORM4FPROC, (GLint l, GLfloat a, GLfloat b, GLfloat c, GLfloat d),
          (l, a, b, c, d))
GLEW_WRAP(__glewUniform2fv, PFNGLUNIFORM2FVPROC, (GLint l, GLsizei c, const GLfloat* v), (l, c, v))
GLEW_WRAP(__glewUniform3fv, PFNGLUNIFORM3FVPROC, (GLint l, GLsizei c, const GLfloat* v), (l, c, v))
GLEW_WRAP(__glewUniformMatrix4fv, PFNGLUNIFORMMATRIX4FVPROC, (GLint l, GLsizei c, GLboolean t, const GLfloat* v),
          (l, c, t, v))
GLEW_WRAP(__glewBindFramebuffer, PFNGLBINDFRAMEBUFFERPROC, (GLenum t, GLuint f), (t, f))
GLEW_WRAP(__glewStencilMaskSeparate, PFNGLSTENCILMASKSEPARATEPROC, (GLenum f, GLuint m), (f, m))

#define HOOK(ptr)            \
    real_##ptr = ptr;        \
    ptr = count_##ptr;

void hook_glew(void) {
    // HOOK saves the driver's pointer before putting the counter in its place. Run this once,
    // after glewInit has filled the tables: a second run would save the counting function as the
    // real one, and its next call would recurse forever.
    HOOK(__glewUseProgram)
    HOOK(__glewBindBuffer)
    HOOK(__glewActiveTexture)
    HOOK(__glewBlendFuncSeparate)
    HOOK(__glewBlendEquationSeparate)
    HOOK(__glewVertexAttribPointer)
    HOOK(__glewEnableVertexAttribArray)
    HOOK(__glewDisableVertexAttribArray)
    HOOK(__glewUniform1fv)
    HOOK(__glewUniform4fv)
    HOOK(__glewUniform1i)
    HOOK(__glewUniform1f)
    HOOK(__glewUniform2f)
    HOOK(__glewUniform3f)
    HOOK(__glewUniform4f)
    HOOK(__glewUniform2fv)
    HOOK(__glewUniform3fv)
    HOOK(__glewUniformMatrix4fv)
    HOOK(__glewBindFramebuffer)
    HOOK(__glewStencilMaskSeparate)
}

}  // namespace

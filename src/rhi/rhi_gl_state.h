// OpenGL state cache: a shadow copy of the state the program's OpenGL code
// changes. The gls* wrappers make the OpenGL call and record its effect; the
// gls_* queries answer from the record and ask OpenGL only for state it does
// not hold. A state change made around the wrappers makes the record wrong.
#pragma once
#include <GL/glew.h>
#include <SDL2/SDL.h>

#include <cstdint>

enum { GLS_CAP_COUNT = 7, GLS_UNITS = 16, GLS_ATTRIBS = 16, GLS_PROGRAMS = 32 };

// The cached capabilities, in record order.
extern const GLenum GLS_CAPS[GLS_CAP_COUNT];

struct gls_attrib {
    int32_t size;
    uint32_t type;
    int32_t stride;
    uint32_t buffer;      // array buffer bound when the pointer was set
    uint32_t normalized;  // 0 or 1
    uint64_t pointer;     // pointer or buffer offset
};

// Context (a new context starts from a fresh record).
SDL_GLContext glsCreateContext(SDL_Window* window);
void glsDeleteContext(SDL_GLContext context);

// Wrappers.
void glsEnable(GLenum cap);
void glsDisable(GLenum cap);
void glsBlendFunc(GLenum src, GLenum dst);
void glsBlendFuncSeparate(GLenum src_rgb, GLenum dst_rgb, GLenum src_a, GLenum dst_a);
void glsBlendEquation(GLenum mode);
void glsBlendEquationSeparate(GLenum rgb, GLenum alpha);
void glsDepthFunc(GLenum func);
void glsDepthMask(GLboolean flag);
void glsColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a);
void glsClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
void glsClearDepth(GLdouble depth);
void glsViewport(GLint x, GLint y, GLsizei w, GLsizei h);
void glsLineWidth(GLfloat width);
void glsUseProgram(GLuint program);
void glsBindFramebuffer(GLenum target, GLuint fb);
void glsBindRenderbuffer(GLenum target, GLuint rb);
void glsDeleteFramebuffers(GLsizei n, const GLuint* names);
void glsDeleteRenderbuffers(GLsizei n, const GLuint* names);
void glsActiveTexture(GLenum unit);
void glsBindTexture(GLenum target, GLuint texture);
void glsDeleteTextures(GLsizei n, const GLuint* names);
void glsBindBuffer(GLenum target, GLuint buffer);
void glsDeleteBuffers(GLsizei n, const GLuint* names);
void glsEnableVertexAttribArray(GLuint index);
void glsDisableVertexAttribArray(GLuint index);
void glsVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                            const void* pointer);
void glsLinkProgram(GLuint program);
void glsDeleteProgram(GLuint program);
void glsUniform1f(GLint loc, GLfloat x);
void glsUniform2f(GLint loc, GLfloat x, GLfloat y);
void glsUniform3f(GLint loc, GLfloat x, GLfloat y, GLfloat z);
void glsUniform4f(GLint loc, GLfloat x, GLfloat y, GLfloat z, GLfloat w);
void glsUniform1i(GLint loc, GLint v);
void glsUniform1fv(GLint loc, GLsizei count, const GLfloat* v);
void glsUniform2fv(GLint loc, GLsizei count, const GLfloat* v);
void glsUniform3fv(GLint loc, GLsizei count, const GLfloat* v);
void glsUniform4fv(GLint loc, GLsizei count, const GLfloat* v);
void glsUniformMatrix4fv(GLint loc, GLsizei count, GLboolean transpose, const GLfloat* v);

// Queries.
uint8_t gls_is_enabled(GLenum cap);
void gls_get_integerv(GLenum pname, GLint* out);
void gls_get_booleanv(GLenum pname, GLboolean* out);
void gls_get_floatv(GLenum pname, GLfloat* out);
uint32_t gls_texture_2d(uint32_t unit);
int gls_attrib_enabled(uint32_t index);
void gls_attrib_pointer(uint32_t index, gls_attrib* out);
void gls_get_uniformfv(GLuint program, GLint location, GLfloat* out, int n);

int32_t gls_attrib_effective_stride(int32_t size, GLenum type, int32_t stride);
// Queries the record could not answer since the program started.
uint32_t gls_fallback_queries(void);

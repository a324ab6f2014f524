// The canvas renderer of a program that has no OpenGL context: the same
// operations, none of which touches a graphics interface. With no renderer
// created, its users run their models and input without a picture.
#include "ui/fqui_gl.h"

fq_gl* fq_gl_create(void) { return nullptr; }
void fq_gl_destroy(fq_gl*) {}
void fq_gl_set_texlib(fq_gl*, fq_texlib*) {}
void fq_gl_render(fq_gl*, const fq_canvas*, int, int) {}
void fq_gl_render_overlay(fq_gl*, const fq_canvas*, int, int) {}
int fq_gl_errors(const char*) { return 0; }

// The OpenGL forms of the scene renderer's programs, built into the program
// from src/shaders/ (cmake/part_glsl.cmake): each stage's body with the
// OpenGL prelude and the program's common part in front, GLSL 1.20 without
// the version line. Each array ends with a NUL that the length leaves out.
// The program prepends the version line and precision defines
// (RENDER_GLSL_PREFIX in render.h) when it creates a shader.
#pragma once
#include <cstddef>

extern const char src_shaders_kz9_vert[];
extern const size_t src_shaders_kz9_vert_len;
extern const char src_shaders_kz9_frag[];
extern const size_t src_shaders_kz9_frag_len;
extern const char src_shaders_headlight_shadow_vert[];
extern const size_t src_shaders_headlight_shadow_vert_len;
extern const char src_shaders_headlight_shadow_frag[];
extern const size_t src_shaders_headlight_shadow_frag_len;

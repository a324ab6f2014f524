// The scene renderer's GLSL 1.20 sources, built into the program from
// src/shaders/ (each array is the file's text with a terminating NUL; the
// length excludes it). The program prepends the version line and precision
// defines (RENDER_GLSL_PREFIX in render.h) when it creates a shader.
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

// The front-end toolkit's small shared functions: the game's name hash and
// its variants, arithmetic on packed colours (0xAABBGGRR), UTF-8, and the
// error-text convention of the toolkit's readers.
#pragma once
#include <cstddef>
#include <cstdint>

// h = h * 33 + c from 0xFFFFFFFF; a to z count as A to Z.
uint32_t fq_hash_upper(const char* text);
uint32_t fq_hash(const char* text);
uint32_t fq_hash_n(const void* data, size_t len);
// fq_hash_upper of a path's base name without its last extension.
uint32_t fq_texture_key(const char* path);

int fq_clamp8(float x);
uint32_t fq_color_mul(uint32_t a, uint32_t b);
uint32_t fq_color_lerp(uint32_t a, uint32_t b, float t);
uint32_t fq_color_alpha(uint32_t c, float f);

// Writes 1 to 4 bytes (no terminator, nothing validated); returns the count.
int fq_utf8_encode(uint32_t code_point, char* out);
// Next code point of a zero-terminated text; 0 at its end (cursor stays).
uint32_t fq_utf8_next(const char** cursor);

// The toolkit's readers report failures as text in a caller buffer: nothing
// when the buffer is null or its size 0, always terminated otherwise.
void fq_err_set(char* err, size_t err_size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void fq_err_clear(char* err, size_t err_size);

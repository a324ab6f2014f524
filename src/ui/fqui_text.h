// Text: UTF-8 laid out with a bitmap font face into lines (advances,
// kerning, explicit breaks, greedy word wrap, glyph tokens), measured, and
// drawn as textured quads on a canvas with justification.
#pragma once
#include <cstdint>

struct fq_canvas;
struct fq_face;

enum {
    FQ_TEXT_FIRST_ITEMS = 64,
    FQ_TOKEN_MAX = 62,  // characters of a token name
    FQ_BUILTIN_LINE_HEIGHT = 26,
    FQ_BUILTIN_ASCENT = 22,
    FQ_BUILTIN_CAP_HEIGHT = 20,
};

// Justification flags of fq_text_draw.
enum {
    FQ_TEXT_CENTRE_X = 1,
    FQ_TEXT_RIGHT = 2,
    FQ_TEXT_CENTRE_Y = 4,
    FQ_TEXT_BOTTOM = 8,
};

enum {
    FQ_ITEM_CHAR = 0,
    FQ_ITEM_GLYPH = 1,
};

struct fq_text_item {
    int32_t kind;
    int32_t glyph;   // button glyph value
    int32_t unused;
    int32_t code;    // 0 after a character the face lacks
    float x;
    float advance;
    float kern;      // before this item
    int32_t missing;
};

struct fq_text_line {
    int32_t first;
    int32_t count;
    float width;
};

struct fq_layout {
    fq_text_item* items;
    int32_t item_count;
    int32_t item_capacity;
    fq_text_line* lines;
    int32_t line_count;
    int32_t line_capacity;
    float max_width;
    float total_height;
    float line_advance;
};

struct fq_text_quad {
    uint32_t code;
    float x0, y0, x1, y1;
    float tu0, tv0, tu1, tv1;
};
typedef void (*fq_text_quad_fn)(void* user, const fq_text_quad* quad);

// Null selects the built-in face.
void fq_text_set_face(const fq_face* face);
const fq_face* fq_text_face();
const fq_face* fq_face_builtin();

// Lays out with the current face into a record it overwrites; the caller
// frees the arrays with fq_text_layout_free.
void fq_text_layout(fq_layout* layout, const char* text, float wrap, float leading, uint32_t profile);
void fq_text_layout_free(fq_layout* layout);
void fq_text_measure(const char* text, float scale, float wrap, float leading, uint32_t profile, float* out_w,
                     float* out_h);
void fq_text_draw(fq_canvas* cv, const char* text, float x, float y, float scale, uint32_t rgba, uint32_t flags,
                  float wrap, float leading, uint32_t profile);
void fq_text_draw_ink(fq_canvas* cv, const char* text, float x, float y, float scale, uint32_t rgba, uint32_t flags,
                      uint32_t profile);
// Calls back per drawable glyph of the face; out_w (may be null) gets the
// last line's unscaled width. A face without a texture size gives no quads.
void fq_text_quads(const fq_face* face, const char* text, float scale, fq_text_quad_fn callback, void* user,
                   float* out_w);

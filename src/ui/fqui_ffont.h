// The game's front-end font chunks: a face name, the name of the texture
// holding the glyph images, and an "FNTF" block with the glyph table and the
// kerning pairs.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    FQ_FONT_MIN_PAYLOAD = 640,
    FQ_FONT_NAME = 0,
    FQ_FONT_TEXTURE = 256,
    FQ_FONT_NAME_FIELD = 256,
    FQ_FONT_NAME_MAX = 63,
    FQ_FONT_FNTF = 512,  // the block's offsets count from here
    // Offsets inside the FNTF block.
    FQ_FNTF_VERSION = 8,
    FQ_FNTF_GLYPH_COUNT = 10,
    FQ_FNTF_NOMINAL = 18,
    FQ_FNTF_GLYPHS = 20,
    FQ_FNTF_KERNING = 24,
    FQ_FNTF_LINE_HEIGHT = 36,
    FQ_FNTF_TEXSIZE = 48,
    FQ_FONT_TEXSIZE_VERSION = 414,
    FQ_FONT_TEXSIZE_BLOCK = 32,  // width at +24, height at +28
    FQ_FONT_GLYPH = 16,
    FQ_FONT_KERN = 4,
};

struct fq_glyph {
    uint32_t code;
    uint8_t width;
    uint8_t height;
    uint16_t tex_x;
    uint16_t tex_y;
    int8_t x_offset;
    int8_t y_offset;
    uint8_t kern_count;
    uint16_t kern_first;
    uint16_t advance;
};

struct fq_kern {
    uint16_t next;
    int8_t amount;
};

struct fq_face {
    char name[64];  // A to Z lowered
    char texture_name[64];
    uint32_t version;
    int32_t nominal_size;
    uint32_t line_height;
    int32_t tex_width;
    int32_t tex_height;
    int32_t ascent;
    int32_t cap_height;
    fq_glyph* glyphs;  // sorted by code
    int32_t glyph_count;
    fq_kern* kerns;
    uint32_t kern_count;
    int32_t texture;   // texture index + 1, 0 none
    uint32_t builtin;  // 0 for parsed faces
};

int fq_face_parse(fq_face* face, const uint8_t* payload, size_t len, char* err, size_t err_size);
void fq_face_free(fq_face* face);
const fq_glyph* fq_face_glyph(const fq_face* face, uint32_t code);
int fq_face_kern(const fq_face* face, const fq_glyph* glyph, uint32_t next_code);

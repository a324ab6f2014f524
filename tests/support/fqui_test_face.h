// A font face held in memory for the toolkit's suites: line height 20,
// ascent 16, cap height 14, a 256x128 texture at texture word 3; "W" is 60
// units wide, "A" 10, a space 5, every glyph offset by (1, 3).
#pragma once
#include <algorithm>
#include <cstring>
#include <vector>

#include "ui/fqui_ffont.h"
#include "ui/fqui_text.h"

struct fqui_test_face {
    fq_face face;
    std::vector<fq_glyph> glyphs;
    fqui_test_face() {
        memset(&face, 0, sizeof face);
        strcpy(face.name, "test");
        face.line_height = 20;
        face.nominal_size = 20;
        face.ascent = 16;
        face.cap_height = 14;
        face.tex_width = 256;
        face.tex_height = 128;
        face.texture = 3;
        add('A', 10, 8, 12, 16);
        add('W', 60, 50, 12, 64);
        add(' ', 5, 0, 0, 0);
        std::sort(glyphs.begin(), glyphs.end(), [](const fq_glyph& a, const fq_glyph& b) { return a.code < b.code; });
        face.glyphs = glyphs.data();
        face.glyph_count = (int32_t)glyphs.size();
    }
    void add(uint32_t code, uint16_t adv, uint8_t w, uint8_t h, uint16_t tx) {
        fq_glyph g;
        memset(&g, 0, sizeof g);
        g.code = code;
        g.advance = adv;
        g.width = w;
        g.height = h;
        g.tex_x = tx;
        g.x_offset = 1;
        g.y_offset = 3;
        glyphs.push_back(g);
    }
};

// The current face for one scope; the built-in one afterwards.
struct fqui_face_scope {
    explicit fqui_face_scope(const fq_face* f) { fq_text_set_face(f); }
    ~fqui_face_scope() { fq_text_set_face(nullptr); }
};

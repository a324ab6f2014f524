/*
 * Breaks UTF-8 text into items and lines for one face, then measures the result or emits it as
 * quads. scan turns characters and $name$ tokens into items and passes each run between explicit
 * breaks to wrap_run, which records lines as ranges of items; place_lines then fills in offsets
 * and widths. Layouts are in unscaled face units, and the measuring, drawing and quad functions
 * apply the scale themselves and free their layout before returning. The current face is shared
 * state in g_face, so it must be set before the text that depends on it.
 */
#include "ui/fqui_text.h"

#include <cstdlib>
#include <cstring>

#include "ui/fqui_canvas.h"
#include "ui/fqui_ffont.h"
#include "ui/fqui_glyph.h"
#include "ui/fqui_util.h"

namespace {

// Borrowed, so the face must outlive its use here. Null means the built-in face for layout and
// measuring, but fq_text_draw reads this pointer directly and draws nothing without a textured
// face.
const fq_face* g_face = nullptr;

const fq_face* builtin_face() {
    // Built once on the first call and never changed, so the returned pointer stays valid for the
    // rest of the program.
    static fq_face face = [] {
        fq_face f;
        memset(&f, 0, sizeof f);
        strcpy(f.name, "builtin");
        f.line_height = FQ_BUILTIN_LINE_HEIGHT;
        f.nominal_size = FQ_BUILTIN_LINE_HEIGHT;
        f.ascent = FQ_BUILTIN_ASCENT;
        f.cap_height = FQ_BUILTIN_CAP_HEIGHT;
        f.builtin = 1;
        return f;
    }();
    return &face;
}

const char JOY_PREFIX[] = "JOY_EVENT_VORN_";

inline bool token_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Length of the token name after a "$", or 0 when no token starts here.
int token_length(const char* p) {
    // The count may reach FQ_TOKEN_MAX + 1, which is how an overlong name is recognised. For
    // "$ACCEPT$" the result is 6; for "$5 each" the name stops at a space instead of a "$", so the
    // result is 0 and the "$" is laid out as an ordinary character.
    int n = 0;
    while (n <= FQ_TOKEN_MAX && token_char(p[n])) n++;
    return n >= 1 && n <= FQ_TOKEN_MAX && p[n] == '$' ? n : 0;
}

// --- building -----------------------------------------------------------------------

fq_text_item* add_item(fq_layout* l) {
    // Growing may move the array, so item pointers are good only until the next call. The new item
    // is zeroed, and scan relies on that for code, kern and advance.
    if (l->item_count == l->item_capacity) {
        int64_t cap = l->item_capacity ? (int64_t)l->item_capacity * 2 : (int64_t)FQ_TEXT_FIRST_ITEMS;
        if (cap > INT32_MAX / (int64_t)sizeof(fq_text_item)) return nullptr;
        void* p = realloc(l->items, (size_t)cap * sizeof(fq_text_item));
        if (!p) return nullptr;
        l->items = (fq_text_item*)p;
        l->item_capacity = (int32_t)cap;
    }
    fq_text_item* it = &l->items[l->item_count++];
    memset(it, 0, sizeof *it);
    return it;
}

// Stores a range of item indices rather than pointers, which stays right when the item array
// moves. The width is filled in later by place_lines.
bool add_line(fq_layout* l, int32_t first, int32_t count) {
    if (l->line_count == l->line_capacity) {
        if (l->line_capacity >= INT32_MAX / (int32_t)sizeof(fq_text_line)) return false;
        void* p = realloc(l->lines, (size_t)(l->line_capacity + 1) * sizeof(fq_text_line));
        if (!p) return false;
        l->lines = (fq_text_line*)p;
        l->line_capacity++;
    }
    l->lines[l->line_count++] = fq_text_line{first, count, 0.0f};
    return true;
}

// Only code 32 counts as a space. Tabs and button glyphs therefore never offer a place to wrap.
inline bool is_space(const fq_text_item* it) { return it->kind == FQ_ITEM_CHAR && it->code == 32; }

// Greedy wrap of the pending items [s, e); false when a line could not be
// added.
bool wrap_run(fq_layout* l, int32_t s, int32_t e, float wrap) {
    // This pointer stays good throughout, because adding lines does not touch the item array.
    const fq_text_item* it = l->items;
    while (s < e) {
        int32_t end = e, next = e;
        if (wrap > 0.0f) {
            float sum = 0.0f;
            int32_t space = -1;
            // With wrap 50 and every advance 10, "aaa bbb" reaches 50 at the first b. The second b
            // would make 60, so the line ends at the space, item 3, and the next one starts at
            // item 4.
            for (int32_t i = s; i < e; i++) {
                // The first item's kerning is left out because place_lines clears it at the start
                // of a line.
                float w = it[i].advance + (i == s ? 0.0f : it[i].kern);
                if (is_space(&it[i])) {
                    if (i > s) space = i;
                } else if (sum + w > wrap && i > s) {
                    if (space >= 0) {
                        end = space;
                    } else {
                        // A word longer than the line is not broken: the line runs on to the next space.
                        end = i + 1;
                        while (end < e && !is_space(&it[end])) end++;
                    }
                    next = end < e ? end + 1 : e;
                    break;
                }
                sum += w;
            }
        }
        // Trailing spaces are left out of the line so that they do not count in its width, which
        // would shift centred and right-justified text.
        int32_t last = end;
        while (last > s && is_space(&it[last - 1])) last--;
        if (!add_line(l, s, last - s)) return false;
        // Spaces after a wrap are dropped, so a continued line starts with its word. Spaces at the
        // very start of a run are kept.
        s = next;
        while (s < e && is_space(&it[s])) s++;
    }
    return true;
}

// Ends the pending run at a line break or at the end of the text.
bool close_run(fq_layout* l, int32_t* pending, float wrap) {
    // An empty run still adds an empty line: "a\n\nb" gives three lines, and an empty text gives
    // one.
    bool ok = *pending < l->item_count ? wrap_run(l, *pending, l->item_count, wrap) : add_line(l, l->item_count, 0);
    *pending = l->item_count;
    return ok;
}

// Scans the text into items and lines; false when memory ran out (what was
// built stays).
bool scan(fq_layout* l, const fq_face* face, const char* text, float wrap, uint32_t profile) {
    // Index of the first item not yet assigned to a line.
    int32_t pending = 0;
    const char* p = text;
    while (*p) {
        if (*p == '$') {
            if (int n = token_length(p + 1)) {
                char name[FQ_TOKEN_MAX + 1];
                memcpy(name, p + 1, (size_t)n);
                name[n] = 0;
                const char* key = name;
                // The prefix is optional: "JOY_EVENT_VORN_ACCEPT" and "ACCEPT" look up the same
                // glyph. The - 1 leaves out the array's terminator.
                if (strncmp(name, JOY_PREFIX, sizeof JOY_PREFIX - 1) == 0) key += sizeof JOY_PREFIX - 1;
                fq_glyph_token tok;
                fq_glyph_for_token(key, profile, &tok);
                fq_text_item* it = add_item(l);
                if (!it) return false;
                it->kind = FQ_ITEM_GLYPH;
                it->glyph = tok.glyph;
                it->advance = (float)FQ_GLYPH_ADVANCE;
                // Skips the name and both "$" signs.
                p += n + 2;
                continue;
            }
        }
        // A caret and a backslash followed by n break the line just as a newline does, so a caret
        // in the text is never drawn.
        if (*p == '\n' || *p == '^' || (p[0] == '\\' && p[1] == 'n')) {
            p += *p == '\\' ? 2 : 1;
            if (!close_run(l, &pending, wrap)) return false;
            continue;
        }
        uint32_t code = fq_utf8_next(&p);
        // Read before add_item, after which the last item would be the new one. Button glyphs and
        // missing characters have code 0, so nothing is kerned against them.
        uint32_t prev = l->item_count ? (uint32_t)l->items[l->item_count - 1].code : 0;
        fq_text_item* it = add_item(l);
        if (!it) return false;
        it->kind = FQ_ITEM_CHAR;
        it->code = (int32_t)code;
        // The built-in face has no glyph metrics, so its characters keep a zero advance: only
        // button glyphs add width, while line breaks still add height.
        if (face->builtin) continue;
        const fq_glyph* g = fq_face_glyph(face, code);
        if (!g) {
            it->missing = 1;
            it->code = 0;
            continue;
        }
        it->advance = (float)g->advance;
        if (prev) it->kern = (float)fq_face_kern(face, g, prev);
    }
    return close_run(l, &pending, wrap);
}

void place_lines(fq_layout* l) {
    l->max_width = 0.0f;
    for (int32_t i = 0; i < l->line_count; i++) {
        fq_text_line* ln = &l->lines[i];
        float sum = 0.0f;
        for (int32_t k = 0; k < ln->count; k++) {
            fq_text_item* it = &l->items[ln->first + k];
            // Kerning was computed against the previous item in the text, which now ends another
            // line. With advances 10 and 8 and a kern of -1 on the second item, x is 0 and 9 and
            // the width 17.
            if (k == 0) it->kern = 0.0f;
            it->x = sum + it->kern;
            sum = it->x + it->advance;
        }
        ln->width = sum;
        if (sum > l->max_width) l->max_width = sum;
    }
}

// Overwrites the record without freeing it, so a layout still in use must be freed first. If
// memory runs out, the result covers only the lines completed by then.
void layout_with(fq_layout* l, const fq_face* face, const char* text, float wrap, float leading, uint32_t profile) {
    memset(l, 0, sizeof *l);
    l->line_advance = (float)face->line_height + leading;
    scan(l, face, text ? text : "", wrap, profile);
    place_lines(l);
    float n = (float)(l->line_count > 0 ? l->line_count : 1);
    // Leading goes between lines and not after the last: three lines of height 26 with leading 4
    // give 2 * 30 + 26 = 86.
    l->total_height = (n - 1.0f) * l->line_advance + (float)face->line_height;
}

bool can_draw(const fq_face* f) { return f && f->texture > 0 && !f->builtin; }

}  // namespace

void fq_text_set_face(const fq_face* face) { g_face = face; }

const fq_face* fq_text_face() { return g_face ? g_face : builtin_face(); }

const fq_face* fq_face_builtin() { return builtin_face(); }

void fq_text_layout(fq_layout* l, const char* text, float wrap, float leading, uint32_t profile) {
    layout_with(l, fq_text_face(), text, wrap, leading, profile);
}

void fq_text_layout_free(fq_layout* l) {
    if (!l) return;
    free(l->items);
    free(l->lines);
    memset(l, 0, sizeof *l);
}

// wrap and leading are taken before scaling: to fit 200 units on the canvas at scale 2, pass a
// wrap of 100.
void fq_text_measure(const char* text, float scale, float wrap, float leading, uint32_t profile, float* out_w,
                     float* out_h) {
    fq_layout l;
    fq_text_layout(&l, text, wrap, leading, profile);
    if (out_w) *out_w = l.max_width * scale;
    if (out_h) *out_h = l.total_height * scale;
    fq_text_layout_free(&l);
}

void fq_text_draw(fq_canvas* cv, const char* text, float x, float y, float scale, uint32_t rgba, uint32_t flags,
                  float wrap, float leading, uint32_t profile) {
    // The top byte of rgba is the alpha, so fully transparent text costs no layout.
    if (!text || (rgba >> 24) == 0) return;
    const fq_face* f = g_face;
    if (!can_draw(f)) {
        cv->visual_status = 1;
        return;
    }
    fq_layout l;
    layout_with(&l, f, text, wrap, leading, profile);
    float height = l.total_height * scale;
    // Moves y from the given anchor up to the top of the block. Bottom wins when both vertical
    // flags are set, as centre wins over right below.
    if (flags & FQ_TEXT_BOTTOM) y -= height;
    else if (flags & FQ_TEXT_CENTRE_Y) y -= height * 0.5f;
    float tw = (float)f->tex_width, th = (float)f->tex_height;
    for (int32_t i = 0; i < l.line_count; i++) {
        const fq_text_line* ln = &l.lines[i];
        float lw = ln->width * scale;
        float x1 = flags & FQ_TEXT_CENTRE_X ? x - lw * 0.5f : flags & FQ_TEXT_RIGHT ? x - lw : x;
        float top = y + (float)i * l.line_advance * scale;
        for (int32_t k = 0; k < ln->count; k++) {
            const fq_text_item* it = &l.items[ln->first + k];
            float u = x1 + it->x * scale;
            if (it->kind == FQ_ITEM_GLYPH) {
                // A spacer keeps its advance but draws nothing. Other button glyphs are centred on
                // half the capital height above the baseline: ascent 22 and cap height 20 put the
                // centre 12 below the line's top at scale 1.
                if (it->glyph != FQ_GLYPH_SPACER)
                    fq_glyph_draw(cv, it->glyph, u + it->advance * scale * 0.5f,
                                  top + (float)f->ascent * scale - (float)f->cap_height * scale * 0.5f,
                                  it->advance * scale, rgba);
                continue;
            }
            if (it->missing || it->code == 32) continue;
            const fq_glyph* g = fq_face_glyph(f, (uint32_t)it->code);
            if (!g || !g->width || !g->height || !(tw > 0.0f) || !(th > 0.0f)) continue;
            float gx = u + (float)g->x_offset * scale, gy = top + (float)g->y_offset * scale;
            fq_cv_image(cv, gx, gy, gx + (float)g->width * scale, gy + (float)g->height * scale, (float)g->tex_x / tw,
                        (float)g->tex_y / th, (float)(g->tex_x + g->width) / tw, (float)(g->tex_y + g->height) / th,
                        f->texture, rgba);
        }
    }
    fq_text_layout_free(&l);
}

void fq_text_draw_ink(fq_canvas* cv, const char* text, float x, float y, float scale, uint32_t rgba, uint32_t flags,
                      uint32_t profile) {
    // Remembers where this text's vertices begin, so earlier ones on the canvas keep their mode.
    // Of the new ones, only those using the face's texture change, which leaves out button glyphs
    // drawn from another texture.
    int32_t start = cv->count;
    fq_text_draw(cv, text, x, y, scale, rgba, flags, 0.0f, 0.0f, profile);
    const fq_face* f = g_face;
    if (!can_draw(f)) return;
    for (int32_t i = start; i < cv->count; i++)
        if (cv->vertices[i].texture == f->texture) cv->vertices[i].mode = FQ_MODE_INK;
}

void fq_text_quads(const fq_face* face, const char* text, float scale, fq_text_quad_fn callback, void* user,
                   float* out_w) {
    // The face is swapped only for the layout and restored before the first callback, so a
    // callback sees the caller's face. f is resolved before the restore because a null face stands
    // for the built-in one.
    const fq_face* saved = g_face;
    fq_text_set_face(face);
    fq_layout l;
    fq_text_layout(&l, text, 0.0f, 0.0f, 0);
    const fq_face* f = fq_text_face();
    g_face = saved;
    float tw = (float)f->tex_width, th = (float)f->tex_height;
    // A face without a texture size has no texture coordinates to give.
    bool sized = tw > 0.0f && th > 0.0f;
    for (int32_t i = 0; sized && callback && i < l.line_count; i++) {
        const fq_text_line* ln = &l.lines[i];
        for (int32_t k = 0; k < ln->count; k++) {
            const fq_text_item* it = &l.items[ln->first + k];
            // Unlike fq_text_draw, this does not skip spaces as such: a space whose glyph has a
            // width and height is reported.
            if (it->kind != FQ_ITEM_CHAR || it->missing) continue;
            const fq_glyph* g = fq_face_glyph(f, (uint32_t)it->code);
            if (!g || !g->width || !g->height) continue;
            fq_text_quad q;
            q.code = (uint32_t)it->code;
            q.x0 = ((float)g->x_offset + it->x) * scale;
            q.y0 = (float)g->y_offset * scale + (float)i * l.line_advance * scale;
            q.x1 = q.x0 + (float)g->width * scale;
            q.y1 = q.y0 + (float)g->height * scale;
            q.tu0 = (float)g->tex_x / tw;
            q.tv0 = (float)g->tex_y / th;
            q.tu1 = (float)(g->tex_x + g->width) / tw;
            q.tv1 = (float)(g->tex_y + g->height) / th;
            callback(user, &q);
        }
    }
    if (out_w) *out_w = l.line_count > 0 ? l.lines[l.line_count - 1].width : 0.0f;
    fq_text_layout_free(&l);
}

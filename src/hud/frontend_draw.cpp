// The built-in screens drawn as flat coloured shapes: every shape is the
// unit square moved by uMVP, so one static buffer of six vertices serves
// the rectangles, the sheared bars and the block font.
#include "hud/frontend_draw.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

extern const char src_shaders_frontend_vert[];
extern const char src_shaders_frontend_frag[];

// The offsets are taken from FeParams, so reordering its members keeps this table right, but a new
// member needs a row here and a larger FE_PARAM_FIELDS.
const rhi_param_field fe_param_fields[FE_PARAM_FIELDS] = {
    {"uMVP", RHI_PARAM_MAT4, offsetof(FeParams, uMVP), 1},
    {"uColor", RHI_PARAM_VEC4, offsetof(FeParams, uColor), 1},
};
const rhi_param_layout fe_param_layout = {fe_param_fields, FE_PARAM_FIELDS, sizeof(FeParams), "FeParams"};
static const rhi_param_layout* const FE_BLOCKS[1] = {&fe_param_layout};
static const char* const FE_ATTRIBUTES[1] = {"aPos"};

// fed_glyph computes indices from this order: the blank at 0, digits from 1, letters from 11.
// Inserting a glyph shifts everything behind it.
const uint8_t FE_FONT[FE_FONT_GLYPHS][FE_GLYPH_ROWS] = {
    {0, 0, 0, 0, 0},  // blank
    {7, 5, 5, 5, 7}, {2, 2, 2, 2, 2}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},  // 0-4
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},  // 5-9
    {7, 5, 7, 5, 5}, {6, 5, 6, 5, 6}, {7, 4, 4, 4, 7}, {6, 5, 5, 5, 6}, {7, 4, 6, 4, 7},  // A-E
    {7, 4, 6, 4, 4}, {7, 4, 5, 5, 7}, {5, 5, 7, 5, 5}, {7, 2, 2, 2, 7}, {1, 1, 1, 5, 7},  // F-J
    {5, 5, 6, 5, 5}, {4, 4, 4, 4, 7}, {5, 7, 5, 5, 5}, {5, 7, 7, 7, 5}, {7, 5, 5, 5, 7},  // K-O
    {7, 5, 7, 4, 4}, {7, 5, 5, 7, 1}, {7, 5, 6, 5, 5}, {7, 4, 7, 1, 7}, {7, 2, 2, 2, 2},  // P-T
    {5, 5, 5, 5, 7}, {5, 5, 5, 5, 2}, {5, 5, 7, 7, 5}, {5, 5, 2, 5, 5}, {5, 5, 2, 2, 2},  // U-Y
    {7, 1, 2, 4, 7},                                                                      // Z
};
// Each character's position is the row of its glyph in the table below, so both must be changed
// together.
const char FE_FONT_MARK_CHARS[FE_FONT_MARKS + 1] = "_-/.?";
const uint8_t FE_FONT_MARK_ROWS[FE_FONT_MARKS][FE_GLYPH_ROWS] = {
    {0, 0, 0, 0, 7}, {0, 0, 7, 0, 0}, {1, 1, 2, 4, 4}, {0, 0, 0, 0, 2}, {7, 5, 5, 5, 2},
};

// Small letters share the capitals' glyphs, so '7' gives index 8 and both 'C' and 'c' give 13. The
// result is never null, which lets fe_text use it unchecked.
const uint8_t* fed_glyph(char c) {
    if (c >= '0' && c <= '9') return FE_FONT[1 + (c - '0')];
    if (c >= 'A' && c <= 'Z') return FE_FONT[11 + (c - 'A')];
    if (c >= 'a' && c <= 'z') return FE_FONT[11 + (c - 'a')];
    for (int i = 0; i < FE_FONT_MARKS; i++)
        if (c == FE_FONT_MARK_CHARS[i]) return FE_FONT_MARK_ROWS[i];
    return FE_FONT[0];
}

// Centres the largest 4:3 area: 1920 x 1080 gives width 1440 at x = 240, and 1280 x 1024 gives
// height 960 at y = 32. At 1024 x 768 the ratio equals the float constant, so neither branch runs
// and the whole target is used.
void fed_viewport(int32_t width, int32_t height, int32_t out[4]) {
    out[0] = 0;
    out[1] = 0;
    out[2] = width;
    out[3] = height;
    // Leaves before the division when a side is zero or negative; out then holds the sizes as
    // given.
    if (width <= 0 || height <= 0) return;
    float aspect = (float)width / (float)height;
    if (aspect > 1.3333334f) {
        // The 64-bit product keeps height * 4 from overflowing.
        int32_t w = (int32_t)((int64_t)height * 4 / 3);
        out[0] = (width - w) / 2;
        out[2] = w;
    } else if (aspect < 1.3333334f) {
        int32_t h = (int32_t)((double)width * 3 * 0.25);
        out[1] = (height - h) / 2;
        out[3] = h;
    }
}

// Also used by fed_init on a half-built renderer, where handles not yet created are still zero.
static void destroy_parts(fed_renderer* r) {
    rhi_shader_destroy(r->shader);
    rhi_buffer_destroy(r->vertex_buffer);
    free(r);
}

// Each step runs only if the one before it succeeded, so the single check at the end catches every
// failure and returns null. This relies on calloc: the fields of skipped steps must read as zero.
fed_renderer* fed_init(void) {
    fed_renderer* r = (fed_renderer*)calloc(1, sizeof *r);
    if (!r) return nullptr;
    rhi_shader_desc sd = {src_shaders_frontend_vert, src_shaders_frontend_frag, FE_ATTRIBUTES, 1, "frontend",
                          FE_BLOCKS, 1};
    r->shader = rhi_shader_create(&sd);
    // The block belongs to the shader and is written in place by set_color and fe_slant before
    // each draw.
    r->params = r->shader ? (FeParams*)rhi_shader_params(r->shader, 0) : nullptr;
    if (r->params) {
        rhi_pipeline_desc d;
        rhi_pipeline_desc_init(&d);
        d.shader = r->shader;
        d.attributes[0] = {0, 0, 0, RHI_VERTEX_FLOAT2};
        d.attribute_count = 1;
        d.stride[0] = 8;
        d.topology = RHI_TOPOLOGY_TRIANGLES;
        // Shapes are translucent and blend over what is already there, so the order of calls in
        // the draw functions is the layering, back to front.
        d.blend = 1;
        d.src_color = d.src_alpha = RHI_BLEND_SRC_ALPHA;
        d.dst_color = d.dst_alpha = RHI_BLEND_ONE_MINUS_SRC_ALPHA;
        d.depth_write = 0;
        r->pipeline = rhi_pipeline_create(&d);
    }
    // Two triangles, (0,0) (1,0) (1,1) and (0,0) (1,1) (0,1), as 12 floats or 48 bytes.
    static const float square[12] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
    static_assert(sizeof square == FE_QUAD_BYTES, "the unit square's two triangles");
    if (r->pipeline) {
        rhi_buffer_desc bd = {RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, sizeof square, square};
        r->vertex_buffer = rhi_buffer_create(&bd);
    }
    if (!r->params || !r->pipeline || !r->vertex_buffer) {
        destroy_parts(r);
        return nullptr;
    }
    return r;
}

void fed_free(fed_renderer* renderer) {
    if (renderer) destroy_parts(renderer);
}

// The colour stays in the block until the next call, so one call can serve a whole text or several
// shapes.
static void set_color(fed_renderer* r, float red, float green, float blue, float alpha) {
    r->params->uColor[0] = red;
    r->params->uColor[1] = green;
    r->params->uColor[2] = blue;
    r->params->uColor[3] = alpha;
}

// The unit square mapped to the parallelogram at (x, y) of width w and
// height h whose top edge is moved by shear.
static void fe_slant(fed_renderer* r, float x, float y, float w, float h, float shear) {
    float* m = r->params->uMVP;
    memset(m, 0, sizeof r->params->uMVP);
    m[0] = w;
    // This term adds shear times the square's y to x, so only the top edge moves. The title's
    // button bar, x = -0.32, w = 0.64, shear = -0.03, runs from -0.32 to 0.32 below and from -0.35
    // to 0.29 above.
    m[4] = shear;
    m[5] = h;
    m[10] = 1.0f;
    m[12] = x;
    m[13] = y;
    m[15] = 1.0f;
    // Draws with whatever is bound, so fed_draw must have bound the pipeline and the square first.
    rhi_cmd_draw(6, 0);
}

static void fe_rect(fed_renderer* r, float x, float y, float w, float h) { fe_slant(r, x, y, w, h, 0.0f); }

// Block letters whose rows lean right towards the top.
static void fe_text(fed_renderer* r, const char* text, float x, float y, float cw, float ch) {
    // A character takes 4 cells, three columns and a gap. A centred line therefore starts at minus
    // 2 * cw * its length: "NO" at cw = 0.022 starts at -0.088. Changing such a text or its size
    // means recomputing x.
    for (const char* p = text; *p; p++, x += 4.0f * cw) {
        const uint8_t* g = fed_glyph(*p);
        // y is the bottom of the top row and later rows go downwards, so a glyph reaches from y +
        // 0.85 * ch to y - 4 * ch.
        for (int row = 0; row < FE_GLYPH_ROWS; row++)
            for (int col = 0; col < 3; col++)
                if (g[row] & (4 >> col))
                    fe_rect(r, x + col * cw + (4 - row) * 0.18f * cw, y - row * ch, 0.85f * cw, 0.85f * ch);
    }
}

static void draw_title(fed_renderer* r, float p) {
    set_color(r, 0.02f, 0.04f, 0.02f, 0.45f);
    fe_rect(r, -1, -1, 2, 2);
    set_color(r, 0.02f, 0.06f, 0.02f, 0.55f);
    fe_slant(r, -1, 0.48f, 1.2f, 0.42f, -0.1f);
    set_color(r, 0.6f, 0.78f, 0.55f, 0.9f);
    fe_text(r, "ROADKEEPER", -0.83f, 0.8f, 0.01008f, 0.01584f);
    set_color(r, 0.78f, 0.95f, 0.6f, 1);
    fe_text(r, "KILNZONE 9", -0.83f, 0.64f, 0.024f, 0.0352f);
    // The bar's alpha swings between 0.18 and 0.58 with the pulse, and the text on it between 0.5
    // and 1, so the prompt never vanishes.
    set_color(r, 0.3f, 0.75f, 0.15f, 0.4f * p + 0.18f);
    fe_slant(r, -0.32f, -0.55f, 0.64f, 0.09f, -0.03f);
    set_color(r, 0.75f, 1, 0.55f, 0.5f * p + 0.5f);
    fe_text(r, "PRESS ENTER", -0.308f, -0.47f, 0.014f, 0.022f);
    set_color(r, 0.4f, 0.55f, 0.35f, 0.7f);
    fe_text(r, "TARVEX", -0.83f, -0.8f, 0.0077f, 0.0121f);
}

static void draw_menu(fed_renderer* r, const fe_state* s, float p) {
    set_color(r, 0.02f, 0.05f, 0.02f, 0.58f);
    fe_slant(r, -1.02f, -0.92f, 1.1f, 1.88f, -0.06f);
    set_color(r, 0.55f, 0.72f, 0.48f, 0.85f);
    fe_text(r, s->paused ? "PAUSED" : "ROADKEEPER", -0.83f, 0.8f, 0.00728f, 0.01144f);
    set_color(r, 0.72f, 0.9f, 0.55f, 0.95f);
    fe_text(r, "KILNZONE 9", -0.83f, 0.68f, 0.0143f, 0.0208f);
    // The second limit keeps the reads inside the array even if entry_count was not set through
    // fe_set_entries.
    for (int32_t i = 0; i < s->entry_count && i < FE_MAX_ENTRIES; i++) {
        const fe_menu_entry* e = &s->entries[i];
        float y = 0.38f - 0.18f * (float)i;
        bool chosen = i == s->selected;
        // The highlight is drawn before the label so that the label blends over it.
        if (chosen) {
            set_color(r, 0.25f, 0.65f, 0.1f, 0.14f * p + 0.14f);
            fe_slant(r, -0.83f, y - 0.18f, 0.82f, 0.21f, -0.04f);
            set_color(r, 0.45f, 1, 0.2f, 0.65f + 0.35f * p);
            fe_rect(r, -0.83f, y - 0.17f, 0.012f, 0.2f);
        }
        // Disabled is tested before chosen: when no entry is enabled, entry 0 is still selected
        // and shows the highlight behind a dim label.
        if (!e->enabled)
            set_color(r, 0.28f, 0.35f, 0.25f, 0.5f);
        else if (chosen)
            set_color(r, 0.88f, 1, 0.78f, 1);
        else
            set_color(r, 0.45f, 0.6f, 0.4f, 0.88f);
        fe_text(r, e->label ? e->label : "---", -0.79f, y, 0.022f, 0.032f);
    }
    set_color(r, 0.35f, 0.48f, 0.3f, 0.75f);
    fe_text(r, "UP/DOWN NAVIGATE   ENTER SELECT   ESC BACK", -0.83f, -0.8f, 0.007f, 0.011f);
}

static void draw_quit(fed_renderer* r, const fe_state* s) {
    set_color(r, 0.01f, 0.03f, 0.01f, 0.72f);
    fe_rect(r, -1, -1, 2, 2);
    set_color(r, 0.03f, 0.08f, 0.03f, 0.94f);
    fe_slant(r, -0.56f, -0.28f, 1.12f, 0.58f, -0.06f);
    set_color(r, 0.35f, 0.8f, 0.25f, 0.8f);
    fe_rect(r, -0.53f, 0.29f, 1.06f, 0.01f);
    fe_rect(r, -0.53f, -0.28f, 1.06f, 0.01f);
    set_color(r, 0.8f, 0.95f, 0.7f, 1);
    fe_text(r, "QUIT TO DESKTOP?", -0.704f, 0.22f, 0.022f, 0.032f);
    // The answer not chosen is dimmed; the chosen one is bright, green for No and orange for Yes,
    // so the colour also warns.
    bool yes = s->quit_choice == FE_QUIT_YES;
    if (yes)
        set_color(r, 0.35f, 0.42f, 0.3f, 0.7f);
    else
        set_color(r, 0.5f, 1, 0.3f, 1);
    fe_text(r, "NO", -0.088f, 0.02f, 0.022f, 0.032f);
    if (yes)
        set_color(r, 1, 0.45f, 0.25f, 1);
    else
        set_color(r, 0.35f, 0.42f, 0.3f, 0.7f);
    fe_text(r, "YES", -0.132f, -0.14f, 0.022f, 0.032f);
    set_color(r, 0.3f, 0.4f, 0.28f, 0.65f);
    fe_text(r, "ESC  CANCEL", -0.1848f, -0.22f, 0.0084f, 0.0132f);
}

// Draws one screen per call, so the quit question does not have the menu beneath it. The caller's
// state is saved before the viewport and bindings change and is put back at the end.
void fed_draw(fed_renderer* renderer, const fe_state* state, int32_t width, int32_t height) {
    if (!renderer || !state || width <= 0 || height <= 0) return;
    rhi_state_snapshot saved;
    rhi_cmd_save_state(&saved);
    int32_t vp[4];
    fed_viewport(width, height, vp);
    rhi_cmd_set_viewport(vp[0], vp[1], vp[2], vp[3]);
    rhi_cmd_bind_pipeline(renderer->pipeline);
    rhi_cmd_bind_vertex_buffer(0, renderer->vertex_buffer, 0);
    float p = fe_pulse(state);
    switch (state->screen) {
    case FE_SCREEN_TITLE: draw_title(renderer, p); break;
    case FE_SCREEN_MENU:
    case FE_SCREEN_PAUSE: draw_menu(renderer, state, p); break;
    case FE_SCREEN_QUIT: draw_quit(renderer, state); break;
    // An unknown screen draws nothing but still reaches the restore below; returning here would
    // leave the letterboxed viewport set.
    default: break;
    }
    rhi_cmd_restore_state(&saved);
}

// The HUD's strict reader of its screen packages and fonts, and the pure
// gauge maths that turn a frame's live values into what the HUD draws.
// Nothing here draws, touches the GPU or keeps state of its own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ui/fqui_bundle.h"
#include "ui/fqui_ffont.h"
#include "ui/fqui_vrn.h"

// The package and font layouts are the toolkit's (ui/fqui_vrn.h,
// ui/fqui_ffont.h); the HUD's names below stand for them, and the fields
// only the HUD reads are named here.
enum : uint32_t {
    HA_CHUNK_PACKAGE = FQ_VRN_PACKAGE_CHUNK,
    HA_CHUNK_FONT = FQ_CHUNK_FONT,
    HA_CONTAINER_BIT = 0x80000000u,
    HA_ROOT_MAGIC = FQ_VRN_ROOT,
    HA_CHUNK_PKHD = FQ_VRN_PKHD,
    HA_CHUNK_RES = FQ_VRN_RES,
    HA_CHUNK_RSRQ = FQ_VRN_RSRQ,
    HA_CHUNK_RSNM = FQ_VRN_RSNM,
    HA_CHUNK_OBJ = FQ_VRN_OBJ,
    HA_CHUNK_FOB = FQ_VRN_FOB,
    HA_CHUNK_OBJD = FQ_VRN_OBJD,
};
enum : uint16_t {
    HA_TAG_OT = fq_tag("Ot"),
    HA_TAG_OH = fq_tag("Oh"),
    HA_TAG_OP = fq_tag("OP"),
    HA_TAG_PA = fq_tag("PA"),
    HA_TAG_SJ = fq_tag("Sj"),
    HA_TAG_ST = fq_tag("St"),
    HA_TAG_SA = fq_tag("SA"),
};
enum {
    HA_CHUNK_HEADER = FQ_VRN_CHUNK_HEADER,
    HA_TAG_HEADER = FQ_VRN_TAG_HEADER,
    HA_MAX_DEPTH = 64,
    HA_MAX_OBJECTS = 4096,
    HA_MAX_RESOURCES = 4096,
    HA_MAX_CHAIN = 64,
    // PkHd payload
    HA_PKHD_MIN = FQ_VRN_PKHD_MIN,
    HA_PKHD_NAME_LEN = FQ_VRN_PKHD_NAME_LEN,
    HA_PKHD_NEXT_LEN = FQ_VRN_PKHD_FILE_LEN,
    HA_PKHD_NAME = FQ_VRN_PKHD_MIN,
    // RsRq: a u32 count, then the rows
    HA_RSRQ_COUNT = 4,
    HA_RSRQ_ROW = FQ_VRN_RSRQ_ROW,
    HA_RSRQ_ID = 0,
    HA_RSRQ_NAME = 4,
    HA_RSRQ_TYPE = 8,
    // ObjD tag bodies
    HA_OP_MIN = 16,
    HA_OP_GUID = 0,
    HA_OP_HASH = 4,
    HA_OP_RESOURCE = 12,
    HA_SA_MIN = FQ_VRN_SA_TRANSFORM,
    HA_SA_IMAGE_MIN = FQ_VRN_SA_TEXRECT,
    HA_SA_COLOUR = 0,  // four u32: blue, green, red, alpha
    HA_SA_PIVOT = 16,
    HA_SA_POSITION = 28,
    HA_SA_ROTATION = 40,
    HA_SA_SIZE = 56,
    HA_SA_TEXRECT = 68,
    // Font chunk payload
    HA_FONT_MIN = FQ_FONT_MIN_PAYLOAD,
    HA_FONT_NAME = FQ_FONT_NAME,
    HA_FONT_TEXTURE = FQ_FONT_TEXTURE,
    HA_FONT_NAME_FIELD = FQ_FONT_NAME_FIELD,
    HA_FONT_FNTF = FQ_FONT_FNTF,
    HA_FNTF_GLYPH_COUNT = FQ_FNTF_GLYPH_COUNT,  // u16
    HA_FNTF_KERNING = FQ_FNTF_KERNING,          // u32, (count + 8) x 16
    HA_FNTF_LENGTH = 28,                        // u32, payload size - 512
    HA_FNTF_LINE_HEIGHT = FQ_FNTF_LINE_HEIGHT,
    HA_FNTF_SCALE_X = 64,  // f32 pair: the atlas's texture-coordinate scale
    HA_FNTF_SCALE_Y = 68,
    HA_FNTF_GLYPHS = 128,  // where this reader takes the glyph table
    HA_GLYPH_ROW = FQ_FONT_GLYPH,
    HA_GLYPH_CODE = 0,       // u16
    HA_GLYPH_WIDTH = 2,      // byte
    HA_GLYPH_HEIGHT = 3,     // byte
    HA_GLYPH_X = 4,          // u16
    HA_GLYPH_Y = 6,          // u16
    HA_GLYPH_OFFSET_X = 9,   // signed byte
    HA_GLYPH_OFFSET_Y = 10,  // kept unsigned
    HA_GLYPH_ADVANCE = 14,   // u16
    // Object types the HUD tells apart.
    HA_TYPE_IMAGE = FQ_OBJ_IMAGE,
    HA_TYPE_TEXT = FQ_OBJ_TEXT,
    HA_TYPE_GROUP = FQ_OBJ_GROUP,
    HA_TEXT_BUF = 32,  // least size of the text functions' buffers
};

struct hud_package_object {
    uint32_t type;
    uint32_t name_hash;
    uint32_t guid;
    uint32_t parent_guid;
    int32_t parent_index;  // -1 for none
    uint32_t has_parent;
    uint32_t has_placement;  // an "SA" tag was read
    uint32_t valid;          // cleared by the hierarchy check
    uint16_t resource_index;
    uint16_t justification;  // bit 0 centred, bit 1 right
    uint8_t red, green, blue, alpha;
    float pivot[3];
    float position[3];
    float rotation[4];  // x, y, z, w
    float size[3];
    float texrect[4];   // u0, v0, u1, v1
    char* text;         // owned; null when absent
};

struct hud_resource {
    uint32_t id;
    int32_t type;  // -1 when the row was unusable
    char* name;    // owned; null when unusable
};

struct hud_package {
    hud_package_object* objects;
    uint64_t object_count;
    hud_resource* resources;
    uint64_t resource_count;
    uint64_t rejected;  // problems met
};

struct hud_query {
    uint32_t name_hash;
    uint32_t type;
    uint32_t root;         // 1: the object must have no parent
    uint32_t parent_hash;  // with root 0: the parent's name hash
    const char* resource;  // type 1: the resource name, or null
};

struct hud_glyph {
    uint16_t code;
    uint16_t atlas_x, atlas_y;
    uint16_t advance;
    uint8_t width, height;
    uint8_t offset_y;  // unsigned, 0..255
    int8_t offset_x;
};

struct hud_font {
    char name[256];
    char texture[256];
    hud_glyph* glyphs;  // malloc'd; the caller frees it
    uint64_t glyph_count;
    float scale_x, scale_y;
    uint32_t line_height;
};

// Package reader. Every failure is a return value; nothing is printed.
int ha_package_select(const uint8_t* data, uint64_t size, const char* name, hud_package* out);
int ha_package(const uint8_t* data, uint64_t size, hud_package* out);  // "HUD_SingleRace.vrn"
void ha_free(hud_package* pkg);
int ha_object(const uint8_t* chunk, uint64_t size, hud_package_object* out);
int ha_hierarchy(hud_package* pkg);
int ha_header_name(const uint8_t* payload, uint64_t size, const char* name);
int ha_lookup(const hud_package* pkg, const hud_query* query);
void ha_point(const hud_package* pkg, int index, const float point[3], float out[3], double angle);
uint32_t ha_hash(const char* text);
uint32_t ha_texture_hash(const char* file_name);
int ha_font(const uint8_t* payload, uint64_t size, hud_font* out);

// ---------------------------------------------------------------------------
// Gauge maths. Non-finite doubles never pass.

struct hud_shift_state {
    int32_t running;
    double start;
};

struct hud_glow {
    int32_t visible;
    uint8_t alpha;
    double fraction;  // alpha / 255
    double width, height;
    double flare;
};

struct hud_widget_plan {
    int32_t show[6];
    int32_t report;
};

struct hud_glyph_quad {
    double x0, y0, x1, y1;
    double u0, v0, u1, v1;
};

struct hud_atlas_place {
    uint16_t x, y;
    uint8_t placed;
};

struct hud_glyph_atlas {
    uint32_t* pixels;  // RGBA bytes, red lowest
    uint32_t width, height;
    hud_atlas_place* places;  // one per glyph
    uint64_t place_count;
};

struct hud_map_view {
    double centre_x, centre_y;  // canvas units
    double m00, m01, m10, m11;  // map rectangle axes
    double width, height;       // the map object's size
    double world_x, world_y;    // world point at the centre
    double angle;               // radians
    double range;               // world distance
    int32_t viewport_width, viewport_height;
    int32_t valid;
};

struct hud_fit {
    double scale, x, y;
};

struct hud_map_pos {
    double x, y, range;
};

enum { HA_FIT_WIDE = 0, HA_FIT_4X3 = 1 };

// Texts; buf holds at least HA_TEXT_BUF bytes and is emptied first.
int ha_speed(double speed_ms, int metric, char* buf);
int ha_gear(int gear, char* buf);
int ha_cash(int shown, int available, int suppressed, long long amount, char separator, char* buf);
int ha_bank(int shown, int available, int hidden, long long amount, char separator, int resolved, char* buf);
double ha_text_start(double x, double scale, int justification, double width);

// Gauges.
double ha_scale(double max_rpm);
double ha_rpm_angle(double rpm, double max_rpm);
double ha_indicated_rpm(double rpm, double max_rpm);
int ha_redline(int enabled, int available, double redline_rpm, int max_rpm, double* out_angle);
int ha_shift_mode(int enabled, int available, double shift_rpm, int gear, double rpm, double max_rpm, int mode,
                  int mode2_allowed);
int ha_shift(int enabled, int available, double shift_rpm, int gear, double rpm, double max_rpm);
int ha_nos_level(int enabled, int fitted, int available, double level, double start, double end, double* out_angle);
int ha_needle_calibrate(hud_package_object* object);
int ha_skin(int index);
double ha_dial_angle(double y, double x);

// Colours, RGBA bytes.
void ha_text_tint(int kind, int gear, int forced, double speed_ms, double first_gear_speed, const uint8_t colour[4],
                  const uint8_t highlight[3], uint8_t out[4]);
void ha_setting_tint(const uint8_t colour[4], const uint8_t rgb[3], uint8_t out[4]);
void ha_setting_rgba(const uint8_t src[4], uint8_t dst[4]);
void ha_shift_default_colour(uint8_t out[4]);
void ha_blend_over(const uint8_t src[4], const uint8_t tint[4], const uint8_t dst[3], double out[3]);
int ha_inherited_message_visuals(int own, int inherited, int present);
double ha_glyph_coverage(double a, double b);
double ha_glyph_over(double colour, double coverage, double tint, double alpha, double below);

// Timing.
double ha_glow_units(double elapsed, double unit);
int ha_glow_trigger(int enabled, double now, int running, double start, double unit);
int ha_glow(double units, hud_glow* out);
double ha_shift_elapsed(hud_shift_state* state, int active, double now);
double ha_shift_flash(int enabled, double elapsed, double unit, int* out_forced);

// Fitting and maps.
int ha_fit_parse(const char* name);
const char* ha_fit_name(int policy);
int ha_fit_scale(int policy, double width, double height, double* out_scale, double* out_offset);
int ha_fit_anchor(double x);
double ha_fit_translation(int policy, double width, double height, double x);
int ha_fit_point(int policy, double width, double height, double x, double px, double py, hud_fit* out);
int ha_fit(double width, double height, double x, double y, hud_fit* out);
int ha_map(double origin_x, double origin_y, double scale, double car_x, double car_y, double extra, double range,
           hud_map_pos* out);
int ha_map_pick(const hud_map_view* view, double click_x, double click_y, double check, double* out_x,
                double* out_y);
void ha_widget(int shown, int centre_wanted, int resolved, int figure_available, hud_widget_plan* out);

// Glyphs. Images are RGBA words, red in the lowest byte.
int ha_glyph_quad(const hud_glyph* glyph, double inv_atlas_w, double inv_atlas_h, double pen_x, double pen_y,
                  double scale_x, double scale_y, int half_texel, hud_glyph_quad* out);
int ha_glyph_atlas(const uint32_t* pixels, uint32_t width, uint32_t height, const hud_glyph* glyphs, uint64_t count,
                   hud_glyph_atlas* out);
void ha_glyph_atlas_free(hud_glyph_atlas* atlas);
void ha_sample_linear(const uint32_t* pixels, uint32_t width, uint32_t height, double u, double v, double out[4]);

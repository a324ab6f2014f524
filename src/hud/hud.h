// The package HUD: the race instruments drawn from the game's own HUD screen
// packages. This header holds its state, its loading (the data files kept in
// memory, fonts, the city map metadata, textures by key, the layouts and
// their key objects, skin images), its shader and GPU objects, the settings
// the driver hands it and the small calls the driver makes. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "data/kz_texture.h"
#include "hud/hud_asset.h"
#include "hud/hud_frame.h"
#include "hud/hud_packs.h"
#include "rhi/rhi.h"

struct hud_baseline_state;
struct scene_program;
struct gpumesh;

enum {
    HUD_FILE_COUNT = 22,
    HUD_FONT_MAX = 64,
    HUD_SKIN_CACHE_MAX = 256,
    HUD_SLOT_TABLE_MAX = 4096,
    HUD_DIAGNOSTICS_BYTES = 1024,
    HUD_RACE_TEXT_COUNT = 13,
    HUD_PATH_MAX = 4095,             // longer paths are not opened
    HUD_FILE_MAX = 0x10000000,       // larger files are not read
    HUD_ARCHIVE_MAX_DEPTH = 64,      // the metadata walk stops below this
    HUD_CITY_TRACK = 4000,           // the event whose record holds the city map
    HUD_SKIN_COUNT = 11,
};
// The widget's centre figure, looked up in file 0 only.
constexpr uint32_t HUD_WIDGET_FIGURE_KEY = 0xEA570722u;

// Indices of the 22 data files.
enum hud_file_index {
    HUD_FILE_FREE_ROAM = 0,
    HUD_FILE_ENGLISH = 1,
    HUD_FILE_LANGUAGE_TEXTURES = 2,
    HUD_FILE_GLOBALA = 3,
    HUD_FILE_CUSTOM_ALL = 4,
    HUD_FILE_GLOBALB = 5,
    HUD_FILE_TRACKMAP = 6,
    HUD_FILE_SKIN_FIRST = 7,  // skin s is file 7 + s
    HUD_FILE_COMMON = 18,
    HUD_FILE_RACE = 19,
    HUD_FILE_DRAG = 20,
    HUD_FILE_DRIFT = 21,
    HUD_FILE_METADATA_END = 7,  // files 0 to 6 hold fonts and the city metadata
};

enum hud_layout {
    HUD_LAYOUT_NONE = -1,
    HUD_LAYOUT_FREE_ROAM = 0,
    HUD_LAYOUT_SINGLE = 1,
    HUD_LAYOUT_DRAG = 2,
    HUD_LAYOUT_DRIFT = 3,
    HUD_LAYOUT_SHORT_TRACK = 4,
    HUD_LAYOUT_COUNT = 5,
};

// Audit bits of the objects drawn.
enum hud_feature : uint32_t {
    HUD_FEATURE_NEEDLE = 1,
    HUD_FEATURE_REDLINE = 2,
    HUD_FEATURE_LINES = 4,
    HUD_FEATURE_TACH_FILL = 8,
    HUD_FEATURE_TEXT = 16,
    HUD_FEATURE_MAP = 32,
    HUD_FEATURE_MAP_MASK = 64,
    HUD_FEATURE_NORTH = 128,
    HUD_FEATURE_PLAYER = 256,
    HUD_FEATURE_TARGET_RING = 512,
    HUD_FEATURE_SHOW_CASE = 1024,
    HUD_FEATURE_WIDGET_BACKING = 2048,
    HUD_FEATURE_CENTRE_FIGURE = 4096,
    HUD_FEATURE_MAIL = 8192,
    HUD_FEATURE_PAD_HIGHLIGHT = 16384,
    HUD_FEATURE_NOS_BACKING = 32768,
    HUD_FEATURE_NOS_ALPHA = 65536,
    HUD_FEATURE_SHIFT = 131072,
    HUD_FEATURE_GLOW = 262144,
};

struct hud_slot_table {
    const uint8_t* start;  // a slot-table payload inside the file's data
    uint32_t size;         // a multiple of 24
};

struct hud_file {
    uint8_t* data;  // owned; null when the file was not read
    uint64_t size;
    hud_pack_entry* packs;
    uint32_t pack_count;
    hud_slot_table* slot_tables;
    uint64_t slot_table_count;
};

struct hud_font_slot {
    hud_font font;
    uint32_t texture;  // 0 when none
    uint32_t atlas_width;
    uint32_t atlas_height;
    hud_atlas_place* places;  // owned; null when the font samples its atlas as decoded
    float tex_scale_x, tex_scale_y;
};

struct hud_resource_texture {
    uint32_t texture;  // 0 = none
    uint32_t width;
    uint32_t height;
};

struct hud_skin_entry {
    int32_t object;
    int32_t skin;
    int32_t dial_scale;
    uint32_t texture;
    uint32_t width;
    uint32_t height;
};

// The driver's HUD settings, copied whole into the HUD.
struct hud_settings {
    uint8_t gear_rgb[3];
    uint8_t pad_rgba[4];
    uint8_t shift_rgb[3];
    int32_t show_inferred_redline;
    int32_t show_nos_level;
    int32_t show_shift_indicator;
    int32_t shift_flash;
    int32_t allow_host_shift;
    double nos_arc_start_deg;
    double nos_arc_end_deg;
    double first_gear_speed;  // m/s
    int32_t show_nos_glow;
    double time_unit_ms;
    int32_t glyph_half_texel_inset;
    int32_t fit_policy;  // HA_FIT_WIDE or HA_FIT_4X3
};

// Block 0 of the "hud" shader (std140).
struct HudParams {
    float tint[4];
    float dialClip[4];  // centre x, y (device coordinates), angle, mode
    float halfSize[2];
    float roads;
    int32_t art;         // texture unit of the art
    int32_t silhouette;  // texture unit of the map's silhouette
};
static_assert(sizeof(HudParams) == 52, "HudParams is the shader's std140 block");

enum {
    HUD_PARAM_FIELDS = 6,
    HUD_UNIT_ART = 0,
    HUD_UNIT_SILHOUETTE = 1,
    HUD_VERTEX_BYTES = 24,
    HUD_STREAM_VERTICES = 4097,
    HUD_STREAM_BYTES = HUD_VERTEX_BYTES * HUD_STREAM_VERTICES,  // 98,328
    HUD_QUAD_INDICES = 6,
    HUD_LINE_SEGMENTS = 4096,
    HUD_LINE_INDICES = 2 * HUD_LINE_SEGMENTS,
};
extern const rhi_param_field hud_param_fields[HUD_PARAM_FIELDS];
extern const rhi_param_layout hud_param_layout;
extern const uint16_t quad_idx[HUD_QUAD_INDICES];
// The OpenGL sources of the "hud" program (GLSL 1.20, version line first).
extern const char* const hud_vertex_source;
extern const char* const hud_fragment_source;

struct hud_state {
    hud_baseline_state* baseline;
    hud_package package;
    hud_file files[HUD_FILE_COUNT];
    hud_font_slot fonts[HUD_FONT_MAX];
    uint64_t font_count;
    hud_resource_texture* resource_textures;  // one per resource; null without a layout

    uint32_t shader;
    HudParams* params;
    uint32_t quad_pipeline;
    uint32_t line_pipeline;
    uint32_t vertex_buffer;
    uint32_t quad_index_buffer;
    uint32_t line_index_buffer;

    // Key objects of the current package, -1 when absent.
    int32_t speed_text, gear_text, needle, units_text, map, map_mask, north, player, target_ring, tach_group;

    hud_skin_entry skins[HUD_SKIN_CACHE_MAX];
    uint64_t skin_count;

    hud_map_view map_view;
    uint8_t* map_mask_alpha;  // owned copy of the mask texture's alpha
    uint32_t map_mask_width, map_mask_height;

    int32_t layout;         // -1 none
    int32_t layout_loaded;  // 0 or 1

    int32_t race_texts[HUD_RACE_TEXT_COUNT];

    double city_origin_x, city_origin_y, city_scale;
    int32_t city_valid;

    int32_t preview;
    char diagnostics[HUD_DIAGNOSTICS_BYTES];  // messages separated by "; "
    uint32_t features_attempted;
    uint32_t features_drawn;
    uint32_t draws;  // draw calls of the last hud_draw, for the frame's count
    hud_settings settings;

    int32_t bank_value, bank_label, show_case_backing, bank_resolved;
    int32_t widget_backing, widget_pad_backing, widget_pad_highlight, widget_centre_figure, widget_mail_icon,
        widget_resolved;
    int32_t nos_backing, nos_alpha, shift_icon, glow_object;

    int32_t glow_running;
    double glow_start;  // milliseconds of clock_ms
    hud_shift_state shift_light;

    hud_resource_texture centre_figure_texture;  // kept across layouts

    float text_offset_x, text_offset_y;
    int32_t tint_override;
    uint8_t override_red, override_green, override_blue, override_alpha;
    float dial_centre_x, dial_centre_y, dial_angle;
    float dial_mode;

    double* group_centres;  // one per object; NaN for none; null when not computed

    // Messages that did not fit the diagnostics text and were printed once.
    char** printed;
    uint32_t printed_count;
    uint32_t printed_cap;
};

// --- creation and destruction ------------------------------------------------

// A new HUD on the data folder (null means "."); null only when the state
// block cannot be allocated. Whatever else fails is in hud_missing.
hud_state* hud_init(const char* data_root);
void hud_free(hud_state** hud);
// The diagnostics text; "HUD allocation failed" for a null HUD.
const char* hud_missing(const hud_state* hud);

// The loading steps hud_init runs on each file.
// The whole file as a heap buffer (at least one byte allocated), or null.
uint8_t* readfile(const char* path, uint64_t* out_size);
// Appends the slot tables of the chunk sequence to the file's list.
void catalog(hud_file* file, const uint8_t* bytes, uint64_t size, int depth);
// Fonts and the city map metadata of a chunk sequence.
void metadata(hud_state* hud, const uint8_t* bytes, uint64_t size, int depth);

// --- textures ----------------------------------------------------------------

// Finds and decodes the texture of a key in files first to end - 1.
int decode_key(hud_state* hud, uint32_t key, int first, int end, decoded_texture* out);
// decode_key, then upload; all zeros when not found.
hud_resource_texture lookup(hud_state* hud, uint32_t key, int first, int end);
// The texture an image object draws with, the skin applied; *out_owned = 1
// when the caller destroys it after drawing.
hud_resource_texture image_texture(hud_state* hud, int object, int skin, int dial_scale, int* out_owned);

// --- layouts -----------------------------------------------------------------

// 1 when the layout is ready; a layout equal to the current one is not
// loaded again.
int load_layout(hud_state* hud, int layout);
void release_layout(hud_state* hud);
int node_resource(const hud_state* hud, const char* resource_name);
int node_key(const hud_package_object* objects, uint64_t count, uint32_t hash, uint32_t type);

// --- predicates --------------------------------------------------------------

int equalfont(const char* requested, const hud_font* font);
int skin_resource(const char* name);
int race_image(const hud_state* hud, int object);
int drag_gauge(const hud_state* hud, int object);
uint32_t feature(const hud_state* hud, int object);
// The object itself or an ancestor within 64 steps is `ancestor`.
int hud_under(const hud_state* hud, int object, int ancestor);
// The resource name of an object, or null.
const char* hud_resource_name(const hud_state* hud, int object);

// Records a message once in the diagnostics text and prints it once.
void diagnostic(hud_state* hud, const char* message);

// --- shader ------------------------------------------------------------------

void init_shader(hud_state* hud);

// --- drawing -----------------------------------------------------------------

// Which widget object each part of the widget plan (ha_widget) drives. The
// plan has one part more than the package has widget objects: the third
// part drives none. The plan counts as shown when its first part is.
enum hud_widget_part {
    HUD_WIDGET_PART_BACKING = 0,
    HUD_WIDGET_PART_PAD_BACKING = 1,
    HUD_WIDGET_PART_NONE = 2,
    HUD_WIDGET_PART_CENTRE_FIGURE = 3,
    HUD_WIDGET_PART_PAD_HIGHLIGHT = 4,
    HUD_WIDGET_PART_MAIL = 5,
};
int hud_widget_plan_shown(const hud_widget_plan* plan);
// The widget part an object is, or -1.
int hud_widget_part_of(const hud_state* hud, int object);

// One frame of the HUD inside the frame's render pass, after the scene. The
// scene program and the unit quad mesh are only handed to the baseline HUD.
void hud_draw(hud_state* hud, scene_program* program, const gpumesh* quad_mesh, const hud_frame_input* input,
              int width, int height);
// One textured quad of an object: rectangle xa, ya, xb, yb in its local
// units, texture rectangle ua, va, ub, vb; map values and angle only for
// the map (roads).
void quad(hud_state* hud, int object, const float rect[4], const float texrect[4], hud_resource_texture texture,
          double rotation, int width, int height, int indicator, int roads, const hud_map_pos* map,
          double map_angle);
// A line of text in the object's font.
void text(hud_state* hud, int object, const char* characters, int width, int height);

// --- minimap -------------------------------------------------------------------

// A world point as a vertex of the minimap, cut by its mask; 1 or 0.
struct hud_vertex;
int map_vertex(const hud_state* hud, double world_x, double world_y, hud_vertex* out);
// A click (device coordinates, y up) on the map drawn in the last frame as
// a world point; 1 when it lies on visible map.
int hud_pick(const hud_state* hud, float x, float y, float* out_world_x, float* out_world_y);

// --- settings and host interface ---------------------------------------------

void hud_default_settings(hud_settings* settings);
void hud_configure(hud_state* hud, const hud_settings* settings);
void hud_set_preview(hud_state* hud, int on);
int hud_preview(const hud_state* hud);
int hud_nos_glow_event(hud_state* hud, double now_ms);
int hud_catalog_has(const uint8_t* data, uint64_t size, uint32_t key);

enum {
    HUD_AUDIT_OBJECTS = 0,
    HUD_AUDIT_IMAGES,
    HUD_AUDIT_TEXTS,
    HUD_AUDIT_GROUPS,
    HUD_AUDIT_RESOURCES,
    HUD_AUDIT_FONTS,
    HUD_AUDIT_FONT_TEXTURES,
    HUD_AUDIT_GAUGE_TEXTS,
    HUD_AUDIT_MAP_PARTS,
    HUD_AUDIT_CITY_VALID,
    HUD_AUDIT_FEATURES_ATTEMPTED,
    HUD_AUDIT_FEATURES_DRAWN,
    HUD_AUDIT_COUNT,
};
void hud_audit(const hud_state* hud, uint32_t out[HUD_AUDIT_COUNT]);

// The baseline HUD's small functions under the package HUD's names; no
// program calls them.
float hud_angle_delta(float a, float b);
int hud_speed_value(float kmh, int miles);
float hud_tach_fraction(const hud_frame_input* input, float scale);
void hud_map_project(float world_x, float world_y, float centre_x, float centre_y, float range, float angle,
                     float* out_x, float* out_y);
int hud_status_text(const hud_frame_input* input, char* buffer, size_t size);
int hud_shows_nos(const hud_frame_input* input);
int hud_shows_money(const hud_frame_input* input);
double hud_art_run_fraction(const uint8_t* rgb, uint32_t width, uint32_t height);
void hud_place(float a, float b, float c, float d, float e, float* out_x, float* out_y);
int hud_map_pick(float click_x, float click_y, int width, int height, const hud_frame_input* input, float* out_x,
                 float* out_y);

// The baseline HUD: 30 named textures of the game's HUD texture packs,
// procedural bars and the 3 x 5 dot font, drawn without a screen package.
// The package HUD creates and owns it and draws it under its own layout.
// Creation reads files and uploads textures; drawing allocates nothing.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hud/hud_frame.h"
#include "render/render.h"

enum {
    HUD_BASELINE_TEXTURES = 30,
    HUD_BASELINE_FILES = 5,
    HUD_BASELINE_PATH = 4096,
    HUD_BASELINE_TEXT = 64,
    HUD_BASELINE_STATUS = 96,
    // Room for every entry's name and its reason, so the list never drops one.
    HUD_BASELINE_MISSING = 1280,
    // The arc fit.
    HUD_BASELINE_ARC_MIN_SIDE = 8,
    HUD_BASELINE_ARC_ALPHA = 159,  // texels above it are the ring
    HUD_BASELINE_ARC_MIN_TEXELS = 64,
    HUD_BASELINE_ARC_MIN_GAP = 20,  // one-degree bins
    HUD_BASELINE_ARC_MAX_GAP = 340,
};

// Entries, in table order.
enum hud_baseline_entry {
    HB_SS_HUDBACKING = 0,
    HB_TACH_NOS_BACKING,
    HB_TACH_NOS_ALPHA,
    HB_TACH_FILL_CUSTOM_00,
    HB_SS_NOS,
    HB_SS_NOS_OVERLAY,
    HB_MINIMAP_MASK,
    HB_MINIMAP_BORDER,
    HB_MAPBACK,
    HB_MINIMAP_ICON_CAR,
    HB_MINIMAP_NORTH_INDICATOR,
    HB_MINIMAP_GPS_SELECTOR,
    HB_MINIMAP_ICON_START_LINE,
    HB_MINIMAP_ICON_SAFE_HOUSE,
    HB_MINIMAP_ICON_CIRCUIT,
    HB_ARROW_MARKERA,
    HB_HUD_TELVORAN_LOGO,
    HB_HUD_TELVORAN_SLOGAN,
    HB_ENGAGE_BACKING,
    HB_ENGAGE_PHONE_ICON,
    HB_ENGAGE_TELVORAN_ICON,
    HB_DRAG_RPM_BACKING,
    HB_DRAG_RPM_7000_LINES,
    HB_DRAG_RPM_8000_LINES,
    HB_DRAG_RPM_9000_LINES,
    HB_DRAG_RPM_10000_LINES,
    HB_DRAG_RPM_NEEDLE,
    HB_DRAG_HEAT_FILL,
    HB_DRAG_SHIFT_LIGHT,
    HB_DRIFT_STYLE_POINTS_BACK,
};

struct hud_baseline_texture {
    const char* name;
    uint32_t key;
    rhi_handle texture;  // 0 when not found
    uint32_t width;
    uint32_t height;
    uint8_t noise;  // a candidate decoded to noise
    uint32_t arc_valid;
    // In texture widths, y up from the bottom row; angles in radians.
    float arc_cx, arc_cy, arc_radius;
    float arc_start, arc_end;
};

struct hud_baseline_state {
    hud_baseline_texture tex[HUD_BASELINE_TEXTURES];
    int32_t preview;
    char missing[HUD_BASELINE_MISSING];
    float last_fraction;
    float nos_glow;  // 0..1, smoothed
    int32_t arrow_tracking;
    float arrow_angle;  // radians, smoothed
    int32_t fit_policy;  // 0 wide, 1 4:3
};

// The texture files, searched in this order under the data directory.
extern const char* const HUD_PACKS[HUD_BASELINE_FILES];
// Name and key of each entry.
extern const char* const HUD_BASELINE_NAMES[HUD_BASELINE_TEXTURES];
extern const uint32_t HUD_BASELINE_KEYS[HUD_BASELINE_TEXTURES];

// Null only when the block cannot be allocated; missing files and textures
// leave entries empty. Prints the dial's arc line on standard output.
hud_baseline_state* hud_baseline_init(const char* data_root);
void hud_baseline_free(hud_baseline_state** state);
// The steps of creation: the cleared block with its names and keys (null
// when it cannot be allocated), and one texture file's bytes searched for
// the entries still without a texture.
hud_baseline_state* hud_baseline_create(void);
void hud_baseline_search(hud_baseline_state* state, const uint8_t* data, uint64_t size);
// One frame; nothing unless every pointer is given and the size is positive.
void hud_baseline_draw(hud_baseline_state* state, scene_program* program, const gpumesh* quad,
                       const hud_frame_input* input, int width, int height);

void hud_baseline_set_fit_policy(hud_baseline_state* state, int policy);
void hud_baseline_set_preview(hud_baseline_state* state, int on);
int hud_baseline_preview(const hud_baseline_state* state);
const char* hud_baseline_missing(const hud_baseline_state* state);

// A click in normalised device coordinates on the minimap as a world point:
// 1, or 0 outside the map.
int hud_baseline_map_pick(float click_x, float click_y, int width, int height, const hud_frame_input* input,
                          float* out_x, float* out_y);
int hud_baseline_map_pick_fit(int policy, float click_x, float click_y, int width, int height,
                              const hud_frame_input* input, float* out_x, float* out_y);

// What one sprite or label is drawn with.
struct hud_baseline_ctx {
    scene_program* program;
    const gpumesh* quad;
    float aspect;  // width / height
};

// The steps of a frame.
void hud_baseline_place_fit(int policy, float width, float height, float anchor_x, float anchor_y, float offset_x,
                            float offset_y, float* out_x, float* out_y);
void hud_baseline_blit(const hud_baseline_ctx* ctx, rhi_handle texture, float w, float h, float x, float y,
                       float angle, float red, float green, float blue, float alpha);
void hud_baseline_label(const hud_baseline_ctx* ctx, const char* text, float x, float y, float size, float red,
                        float green, float blue, float alpha);
float hud_baseline_tach_fraction(const hud_frame_input* input, float scale);
// The status line (empty outside races); returns its length.
int hud_baseline_status_text(const hud_frame_input* input, char* buffer, size_t size);
// Share of neighbouring texels of a row whose colours agree in their top
// five bits (RGB plane); below 0.5 a texture counts as noise.
double hud_baseline_art_run_fraction(const uint8_t* rgb, uint32_t width, uint32_t height);
// The circle and sweep of a texture's ring (alpha above 159); 1 when usable.
int hud_baseline_arc_fit(const uint8_t* alpha, uint32_t width, uint32_t height, hud_baseline_texture* out);

float hud_baseline_angle_delta(float a, float b);
int hud_baseline_speed_value(float kmh, int miles);
void hud_baseline_map_project(float world_x, float world_y, float centre_x, float centre_y, float range, float angle,
                              float* out_x, float* out_y);
int hud_baseline_shows_nos(const hud_frame_input* input);
int hud_baseline_shows_money(const hud_frame_input* input);
void hud_baseline_place(float a, float b, float c, float d, float e, float* out_x, float* out_y);

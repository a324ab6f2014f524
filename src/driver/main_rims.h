// Rims: one rim style of the game's wheel libraries fitted to the player's
// wheel radius with its texture, the start-up choice, the developer UI's rim
// request, the style-cycling key and the car-mesh inspector printout. The
// procedural wheel stays the fallback. Main thread only.
#pragma once
#include <cstdint>

#include "driver/main_car.h"

enum { RIM_BRAND_COUNT = 15, RIM_BRAND_LEN = 24, RIM_KEY_MAX = 512 };

extern const char wheel_brands[RIM_BRAND_COUNT][RIM_BRAND_LEN];

struct rim_set {
    uint8_t* geometry;  // the current brand's geometry file
    int32_t length;
    int32_t brand;
    int32_t style;
    scene sc;  // one rim's slices
    gpumesh* gpu;
    int32_t count;
    rhi_handle texture;  // 0 = none
    int32_t draw_mode;
    uint8_t* pack;  // CARS/WHEELS/TEXTURES.BIN, read once
    int32_t pack_len;
    uint32_t keys[RIM_KEY_MAX];
    int32_t key_count;
    rhi_handle procedural;  // the procedural wheel's rim picture
};

extern rim_set g_rims;

// Loads one style into the rim set given by the out arguments (the previous
// one is released) and fits it to the wheel radius: 1. On failure the
// previous rim set stays and 0 is returned (with the failure line, except
// for a missing geometry, a length that is not positive or a radius that is
// not finite).
int load_rim_style(const uint8_t* geometry, int32_t length, const uint32_t* keys, int32_t key_count, int32_t style,
                   scene* rim_scene, gpumesh** rim_gpu, int32_t* rim_count, const uint8_t* pack, int32_t pack_len,
                   rhi_handle* rim_texture, int32_t* rim_mode, float wheel_radius);
// Brand 0, style 1 at start-up; the procedural wheel stays when it fails.
void rims_startup(rim_set* rims, const char* data_dir, float wheel_radius);
// The developer UI's rim request, once per frame; also publishes the brands.
void rims_request(rim_set* rims, const char* data_dir, float wheel_radius);
// The next style of the current brand that loads (F6); 1 when one did.
int rims_cycle(rim_set* rims, float wheel_radius);
// The car-mesh inspector printout, when the developer UI asked for it.
void rims_inspector(const player_car* car, const rim_set* rims, const float pos[3], float heading, float speed);
void rims_release(rim_set* rims);

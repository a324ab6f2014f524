/*
 * Answers the car interface with fixed results that do not depend on the bundle bytes: lookups
 * report nothing found, and scenes and meshes are left unchanged. Callers therefore go down their
 * not-found or fallback paths.
 */
#include "kz_car.h"

// Indexed by mod slot, so the order must follow the slot numbering.
const char* const kz_part_labels[MOD_SLOT_COUNT] = {"Front bumper", "Rear bumper", "Side skirts", "Hood",
                                                    "Headlights",   "Taillights",  "Engine cover", "Trunk audio",
                                                    "Spoiler",      "Exhaust",     "Roof scoop"};
const char* car_cat_name(int32_t) { return "BODY"; }
int kz_car_part(const char*) { return -1; }
int kz_name_variant(const char*, int, int*, int*, int*) { return 0; }
int kz_car_variant_numbers(const uint8_t*, int32_t, int, int*, int) { return 0; }
// Different names share this value, so it cannot tell them apart.
uint32_t kz_car_hash(const char*, int) { return 1; }
int kz_car_category(const uint8_t*, int32_t, int32_t) { return CAR_MISC; }
// Writing the terminator leaves a valid empty string; out must have room for one byte.
void kz_car_mesh_name(const uint8_t*, int32_t, int32_t, char* out) { out[0] = 0; }
void kz_car_source_name(const uint8_t*, int32_t, const scene_mesh*, char* out) { out[0] = 0; }
int kz_car_chunk(const uint8_t*, uint32_t, int32_t, int32_t, void*) { return 0; }
int kz_load_car_colored(const uint8_t*, int32_t, scene*, const uint32_t*, int32_t, const part_selection*, int) {
    return 0;
}
// The float output is not written, so callers must check the 0 before using it.
int kz_car_socket(const uint8_t*, int32_t, const scene*, uint32_t, float*) { return 0; }
void kz_car_dedupe_lod(scene*) {}
int kz_car_prepare_wheels(scene*) { return -1; }
void kz_prepare_wheel_mesh(scene_mesh*) {}
int kz_open_wheel_backing(scene*, int32_t) { return 0; }
int car_body_metrics(const scene*, chassis_bounds*, lamp_anchor*) { return 0; }
float car_body_floor(const scene_mesh*, int32_t, float fallback) { return fallback; }
float kz_car_brake_radius(const uint8_t*, int32_t, int32_t) { return 0; }
void kz_car_profile(const scene*, const char*, float, car_profile*) {}
// Returns out with its contents untouched, so the caller must have filled it beforehand.
wheel_config* wheel_config_for(wheel_config* out, const char*, const car_profile*, const uint8_t*, int32_t, int*) {
    return out;
}

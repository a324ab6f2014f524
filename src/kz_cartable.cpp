/*
 * Reports an empty car table: the loader yields no data, record lookup gives -1, and the attribute
 * readers return 0 without writing their outputs.
 */
#include "kz_cartable.h"

uint8_t* load_global_car_data(const char*, int32_t* out_len) {
    // The length is cleared so that it agrees with the null pointer.
    if (out_len) *out_len = 0;
    return nullptr;
}
int kz_global_car_table_visit(const uint8_t*, uint32_t, int32_t, int32_t, void*) { return 0; }
int32_t kz_global_car_record(const uint8_t*, int32_t, const char*) { return -1; }
int kz_global_car_shape(const uint8_t*, int32_t, const char*, global_car_shape*) { return 0; }
int kz_global_wheel_attr(const uint8_t*, int32_t, const char*, float*) { return 0; }
int kz_global_physics_attr(const uint8_t*, int32_t, const char*, vehicle_source*) { return 0; }
float source_peak_kw(const vehicle_source*, int) { return 0; }
int print_car_source(const uint8_t*, int32_t, const char*) { return 0; }

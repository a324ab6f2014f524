// A global bundle of arbitrary bytes through the car-table lookups.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data/kz_cartable.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The report lines go nowhere.
    if (!freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFF) return 0;
    std::vector<uint8_t> buf(data, data + size);
    const uint8_t* b = buf.empty() ? nullptr : buf.data();
    int32_t len = (int32_t)size;
    // The name of the table's first row when there is one, and a fixed one.
    char first[33] = "HUMMER";
    if (size >= 16 + 32) {
        memcpy(first, data + 16, 32);
        first[32] = 0;
    }
    for (const char* name : {(const char*)first, "HUMMER"}) {
        int32_t off = kz_global_car_record(b, len, name);
        if (off >= 0 && (int64_t)off + GLOBAL_CAR_RECORD_SIZE > len) __builtin_trap();
        global_car_shape s;
        kz_global_car_shape(b, len, name, &s);
        float ax[4];
        kz_global_wheel_attr(b, len, name, ax);
        vehicle_source v;
        if (kz_global_physics_attr(b, len, name, &v)) {
            for (int l = 0; l < 4; l++) source_peak_kw(&v, l);
        }
        print_car_source(b, len, name);
    }
    return 0;
}

// The staged drivetrain's car-table readers over arbitrary bundles; a car
// whose row passes every reader is enabled and driven on a flat ground, so
// hostile tuning that the readers accept must still step without faults.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "drive_stage1.h"
#include "drivetrain.h"

static wheel_ground_hit* flat_ground(wheel_ground_hit* out, void* user, const float point[3], int32_t wheel) {
    *out = wheel_ground_hit{0.0f, {0.0f, 0.0f, 1.0f}, 0.0f, 1, 1, 0};
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    std::vector<uint8_t> buf(data, data + size);
    const uint8_t* b = buf.empty() ? nullptr : buf.data();
    int32_t n = (int32_t)size;
    const char* name = "STAGED";
    stage1_record s1;
    aero_record s2;
    brake_record s3;
    stage4_record s4;
    stage5_geometry s5;
    stage5_body body;
    int ok1 = stage1_car_read(b, n, name, &s1);
    int ok2 = stage2_car_read(b, n, name, &s2);
    int ok3 = stage3_car_read(b, n, name, &s3);
    int ok4 = stage4_car_read(b, n, name, &s4);
    int ok5 = stage5_car_read(b, n, name, &s5);
    int ok6 = stage5_body_car_read(b, n, name, &body);
    if (!ok1 || !ok2) return 0;
    static drive_state s;
    std::memset(&s, 0, sizeof s);
    if (stage1_drive_init(&s, &s1, &s2, 0) != 0) __builtin_trap();  // a record the reader passed must enable
    if (ok3 && stage3_drive_brakes(&s, &s3, 0, 0) == 0 && ok4) {
        float inv = 1.0f / lat_inertia(s1.mass, s4.length, s4.width);
        if (std::isfinite(inv) && inv > 0 && stage4_drive_lateral(&s, &s4, inv, 0) == 0 && ok5 &&
            stage5_drive_contacts(&s, &s5, flat_ground, nullptr) == 0 && ok6)
            stage5_drive_body(&s, &body, 1, 0, 0);
    }
    float pos[3] = {0, 0, 0}, vel[2] = {0, 0}, heading = 0, fwd = 0;
    ride_state ride;
    std::memset(&ride, 0, sizeof ride);
    ride.contact_mask = 15;
    for (int t = 0; t < 20; t++) {
        s.s5.body.host_status = 1;
        float throttle = t < 10 ? 1.0f : -1.0f;
        stage1_drive_step(&s, pos, vel, &heading, &fwd, throttle, 0.5f, t == 15, nullptr, nullptr, &ride);
    }
    return 0;
}

// The staged drivetrain's car-table readers over arbitrary bundles; a car
// whose row passes every reader is enabled and driven on a flat ground, so
// hostile tuning that the readers accept must still step without faults.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fx_staged.h"
#include "physics/drive_stage1.h"
#include "physics/drivetrain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    std::vector<uint8_t> buf(data, data + size);
    fx_staged_car c;
    int32_t ok = fx_staged_read(buf.empty() ? nullptr : buf.data(), (int32_t)size, "STAGED", &c);
    bool ok1 = ok & 1, ok2 = ok & 2, ok3 = ok & 4, ok4 = ok & 8, ok5 = ok & 16, ok6 = ok & 32;
    if (!ok1 || !ok2) return 0;
    fx_ground flat = {1, 0.0f, 0.0f, 0.0f, 1, 0};  // per input, so its call count never grows without bound
    static drive_state s;
    std::memset(&s, 0, sizeof s);
    if (stage1_drive_init(&s, &c.s1, &c.s2, 0) != 0) __builtin_trap();  // a record the reader passed must enable
    if (ok3 && stage3_drive_brakes(&s, &c.s3, 0, 0) == 0 && ok4) {
        float inv = 1.0f / lat_inertia(c.s1.mass, c.s4.length, c.s4.width);
        if (std::isfinite(inv) && inv > 0 && stage4_drive_lateral(&s, &c.s4, inv, 0) == 0 && ok5 &&
            stage5_drive_contacts(&s, &c.s5, fx_ground_query, &flat) == 0 && ok6)
            stage5_drive_body(&s, &c.body, 1, 0, 0);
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

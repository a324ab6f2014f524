// Camera mounts from arbitrary global bundles.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/camera.h"

// The count is range-checked before it splits the array. Rows below it need finite offsets, a view
// in 0..0xFFFF and a pitch in the signed 16-bit range; rows from it up to CAM_MOUNT_MAX must be
// zero, so the loop covers the whole array.
static void check_set(const cam_mount* m, int32_t count) {
    if (count < 0 || count > CAM_MOUNT_MAX) __builtin_trap();
    for (int32_t i = 0; i < CAM_MOUNT_MAX; i++) {
        if (i < count) {
            if (m[i].view < 0 || m[i].view > 0xFFFF || m[i].pitch < -32768 || m[i].pitch > 32767) __builtin_trap();
            if (!std::isfinite(m[i].forward) || !std::isfinite(m[i].height) || !std::isfinite(m[i].lateral))
                __builtin_trap();
        } else if (m[i].view || m[i].pitch || m[i].forward != 0 || m[i].height != 0 || m[i].lateral != 0) {
            __builtin_trap();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The loader takes its length as int32_t, so larger sizes leave before the cast.
    if (size > 0x7FFFFFFF) return 0;
    std::vector<uint8_t> buf(data, data + size);
    const uint8_t* base = buf.empty() ? nullptr : buf.data();
    for (const char* name : {"TESTCAR", "OTHERCAR"}) {
        cam_car_data out;
        // The pattern makes writes visible: a failed load must leave these bytes as they were, and
        // after a successful one a tail row the loader skipped would not read as zero.
        std::memset(&out, 0xA5, sizeof out);
        cam_car_data before = out;
        int ok = cam_car_data_load(base, (int32_t)size, name, &out);
        if (!ok) {
            if (std::memcmp(&out, &before, sizeof out) != 0) __builtin_trap();
            continue;
        }
        if (out.from_table != 1) __builtin_trap();
        check_set(out.primary, out.primary_count);
        check_set(out.secondary, out.secondary_count);
        for (int v = 0; v < CAM_VIEW_COUNT; v++) {
            const cam_mount* m = cam_car_entry(&out, 0, v);
            // Null passes as "no entry"; otherwise the pointer must lie within the primary array.
            if (m && (m < out.primary || m >= out.primary + CAM_MOUNT_MAX)) __builtin_trap();
        }
    }
    return 0;
}

// The race HUD's package search over a hostile file: plain and prefixed
// package chunks, JDLZ and HUFF through the toolkit codec, nested
// containers. The search must end with one package or none, never read
// outside the file or unpack more than a package may hold. The first byte
// picks the package name, the rest is the file.
#include <cstdint>
#include <cstring>

#include "hud/hud_race.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 22)) return 0;
    static const int choices[4] = {HUD_RACE_SINGLE, HUD_RACE_DRAG, HUD_RACE_DRIFT, HUD_RACE_SHORT_TRACK};
    const char* name = hud_race_package(choices[data[0] % 4]);
    hud_package pkg;
    if (hud_race_package_read(data + 1, size - 1, name, &pkg)) {
        if (pkg.object_count > HA_MAX_OBJECTS || pkg.resource_count > HA_MAX_RESOURCES) __builtin_trap();
        // The needle turn of whatever object the package holds stays finite.
        for (uint64_t i = 0; i < pkg.object_count; i++) {
            float a = hud_race_drag_angle(&pkg.objects[i], 5000);
            if (a != a) __builtin_trap();
        }
    } else if (pkg.objects || pkg.object_count || pkg.resources) {
        __builtin_trap();
    }
    ha_free(&pkg);
    return 0;
}

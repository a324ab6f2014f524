// The HUD's package select on a whole file: an accepted package holds only
// records the rest of the HUD may index without further checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hud/hud_asset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> in(data, data + size);
    const uint8_t* p = in.empty() ? nullptr : in.data();
    hud_package pkg;
    if (ha_package_select(p, in.size(), "HUD_SingleRace.vrn", &pkg)) {
        if (pkg.object_count > HA_MAX_OBJECTS || pkg.resource_count > HA_MAX_RESOURCES) __builtin_trap();
        for (uint64_t i = 0; i < pkg.object_count; i++) {
            const hud_package_object& o = pkg.objects[i];
            // The cast keeps the comparison signed, so a negative index, meaning no parent,
            // passes; compared as unsigned, -1 would trap.
            if (o.parent_index >= (int64_t)pkg.object_count) __builtin_trap();
            if (o.text) (void)strlen(o.text);
            if (o.red > 255 || o.alpha > 255) __builtin_trap();
            const float pt[3] = {1, 2, 3};
            float out[3];
            ha_point(&pkg, (int)i, pt, out, 0.5);
            // The query is built from the object's own hash and type, and gets a parent hash only
            // when the parent index can be used.
            hud_query q = {o.name_hash, o.type, o.has_parent ? 0u : 1u, 0, "dial.tga"};
            if (o.parent_index >= 0) q.parent_hash = pkg.objects[o.parent_index].name_hash;
            const int hit = ha_lookup(&pkg, &q);
            // A negative hit means nothing was found and is accepted; only an index past the end
            // traps.
            if (hit >= (int64_t)pkg.object_count) __builtin_trap();
            // Calibration works on a copy, so later passes that reach this object as a parent
            // still see the parsed values.
            hud_package_object copy = o;
            ha_needle_calibrate(&copy);
        }
        for (uint64_t i = 0; i < pkg.resource_count; i++) {
            const hud_resource& r = pkg.resources[i];
            // A resource may lack a name only if its type is -1.
            if (!r.name && r.type != -1) __builtin_trap();
            if (r.name) (void)ha_texture_hash(r.name);
        }
        ha_free(&pkg);
        if (pkg.objects || pkg.resources || pkg.object_count) __builtin_trap();
    } else if (pkg.objects || pkg.resources || pkg.object_count || pkg.resource_count) {
        __builtin_trap();
    }
    // The parts on their own.
    hud_package_object o;
    // The text is the caller's to free only when the read succeeds.
    if (ha_object(p, in.size(), &o)) free(o.text);
    (void)ha_header_name(p, in.size(), "HUD_SingleRace.vrn");
    return 0;
}

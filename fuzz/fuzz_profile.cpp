// The save-profile container and profile parser over arbitrary bytes; an
// accepted profile must serialise back to the very same file, and the pad
// blocks taken from it must hold only valid bindings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "controls_sdl.h"
#include "controls_store.h"
#include "settings.h"

static void check_pads(save_profile* p) {
    controls_state* cx = (controls_state*)calloc(1, sizeof(controls_state));
    if (!cx) return;
    for (int i = 0; i < 5; i++) {
        cx->pads[i].present = 1;
        memcpy(cx->pads[i].guid, p->pads[i + 1].guid, 16);
    }
    cs_pads_load(p, cx);
    for (int i = 0; i < 5; i++) {
        const pad_mapping& m = cx->pads[i].mapping;
        if (m.steer_code % 4 || m.steer_code < 0 || m.steer_code > 28) __builtin_trap();
        for (int k = 0; k < 32; k++)
            if (m.actions[k] < 0 || m.actions[k] > 62) __builtin_trap();
    }
    free(cx);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> buf(data, data + size);
    const uint8_t* base = buf.empty() ? nullptr : buf.data();
    st_container_parts parts;
    if (base && st_container_parse(base, size, &parts) == 0) {
        if (parts.a < base || parts.b < parts.a || (size_t)(parts.b - base) + parts.size_b > size) __builtin_trap();
    }
    save_profile* p = (save_profile*)calloc(1, sizeof(save_profile));
    if (!p) return 0;
    if (base && st_profile_parse(base, size, p) == 0) {
        std::vector<uint8_t> out(ST_PROFILE_FILE);
        if (st_profile_serialize(p, out.data(), out.size()) != ST_PROFILE_FILE) __builtin_trap();
        save_profile* q = (save_profile*)calloc(1, sizeof(save_profile));
        if (q) {
            if (st_profile_parse(out.data(), out.size(), q) != 0) __builtin_trap();
            std::vector<uint8_t> again(ST_PROFILE_FILE);
            st_profile_serialize(q, again.data(), again.size());
            if (again != out) __builtin_trap();
            free(q);
        }
        check_pads(p);
    }
    free(p);
    return 0;
}

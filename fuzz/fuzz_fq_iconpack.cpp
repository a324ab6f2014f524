// Icon packs of both consoles over arbitrary bytes: a pack either adds all
// its icons (PS2: 19; Xbox: 1 to 23) with their slots, or nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/fqui_controller.h"
#include "ui/fqui_tex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> in(data, data + size);
    const uint8_t* p = in.empty() ? nullptr : in.data();
    fq_controller ctl;
    fq_texlib lib;
    fq_controller_init(&ctl);
    fq_texlib_init(&lib);
    int a = fq_controller_load_pack(&ctl, &lib, p, size);
    if (lib.count != (a ? 19 : 0)) __builtin_trap();
    int before = lib.count;
    int b = fq_controller_load_xbox_pack(&ctl, &lib, p, size);
    if (b ? (lib.count <= before || lib.count > before + 23) : lib.count != before) __builtin_trap();
    for (int i = 0; i < FQ_XBOX_ICONS; i++) {
        int s = ctl.xbox_slots[i];
        if (s && (s > lib.count || !fq_texlib_pixels(&lib, s - 1))) __builtin_trap();
    }
    int slot = 0;
    fq_controller_select(&ctl, 0);
    fq_controller_bind(&ctl, "ACCEPT", fq_controller_icon_key(11));
    if (fq_controller_token(&ctl, "SELECT", &slot) == 0 && (slot < 1 || slot > lib.count)) __builtin_trap();
    fq_texlib_free(&lib);
    return 0;
}

// The INI reader over arbitrary text: parse into a memory store, write it
// back, and read the written text again; it must parse and give the same
// text. The keyboard binding value read from it must give sane slots.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "settings/controls_sdl.h"
#include "settings/controls_store.h"
#include "settings/settings.h"

static void check_keyboard(settings_store* s) {
    controls_state* cx = (controls_state*)calloc(1, sizeof(controls_state));
    if (!cx) return;
    cb_bindings_defaults(cx);
    if (cs_kb_load(s, cx) == 1) {
        for (int i = 0; i < 53; i++) {
            int sc = cx->keys[i].scancode;
            if (sc < 0 || sc > 511) __builtin_trap();
            for (int j = 0; j < i && sc; j++)
                if (cx->keys[j].scancode == sc) __builtin_trap();
        }
    }
    free(cx);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> text(data, data + size);
    settings_store s = {nullptr, nullptr};
    if (st_reg_open_memory(&s) != 0) return 0;
    if (st_ini_parse(&s, text.data(), text.size()) == 0) {
        check_keyboard(&s);
        char* out = nullptr;
        size_t n = 0;
        if (st_ini_format(&s, &out, &n) == 0) {
            settings_store t = {nullptr, nullptr};
            if (st_reg_open_memory(&t) == 0) {
                if (st_ini_parse(&t, out, n) != 0) __builtin_trap();
                char* again = nullptr;
                size_t m = 0;
                if (st_ini_format(&t, &again, &m) == 0) {
                    if (m != n || memcmp(again, out, n) != 0) __builtin_trap();
                    free(again);
                }
                st_reg_close(&t);
            }
            free(out);
        }
    }
    st_reg_close(&s);
    return 0;
}

// The INI reader over arbitrary text: parse into a memory store, write it
// back, and read the written text again; it must parse and give the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> text(data, data + size);
    settings_store s = {nullptr, nullptr};
    if (st_reg_open_memory(&s) != 0) return 0;
    if (st_ini_parse(&s, text.data(), text.size()) == 0) {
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

// String-table chunks: an accepted table is sorted with unique keys, every
// text is valid as the code map makes it, and a failed load keeps the old
// table.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ui/fqui_strtab.h"
#include "ui/fqui_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> in(data, data + size);
    fq_strtab t;
    fq_strtab_init(&t);
    if (!fq_strtab_add(&t, "old", "kept")) return 0;
    char err[64];
    int ok = fq_strtab_load(&t, in.empty() ? nullptr : in.data(), in.size(), err, sizeof err);
    if (!ok) {
        const char* s = fq_strtab_get(&t, fq_hash_upper("old"));
        if (!s || strcmp(s, "kept") != 0 || t.count != 1) __builtin_trap();
    }
    for (int32_t i = 0; i < t.count; i++) {
        if (i && t.entries[i - 1].key >= t.entries[i].key) __builtin_trap();
        if (fq_strtab_get(&t, t.entries[i].key) != t.entries[i].text) __builtin_trap();
        const char* p = t.entries[i].text;
        while (fq_utf8_next(&p)) {
        }
    }
    fq_strtab_free(&t);
    return 0;
}

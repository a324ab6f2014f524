// Test icon folder indexes of arbitrary entries: the loader either stores
// every entry in status 7 or flags the index, and never opens a file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ui/fqui_controller.h"
#include "ui/fqui_glyph_folder.h"
#include "ui/fqui_tex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t n = size / sizeof(fq_glyph_folder_entry);
    std::vector<fq_glyph_folder_entry> idx(n + 1);
    if (n) memcpy(idx.data(), data, n * sizeof(fq_glyph_folder_entry));
    fq_controller ctl;
    fq_texlib lib;
    fq_controller_init(&ctl);
    fq_texlib_init(&lib);
    fq_controller_load_folder_index(&ctl, &lib, "folder", idx.data(), (int)n);
    if (ctl.index_failure ? ctl.test_count != 0 : ctl.test_count != (int)n) __builtin_trap();
    for (int i = 0; i < ctl.test_count; i++)
        if (ctl.tests[i].status != 7 || ctl.tests[i].slot) __builtin_trap();
    for (int f = 0; f < 3; f++) fq_controller_select(&ctl, f);
    if (memchr(ctl.status, 0, sizeof ctl.status) == nullptr || lib.count) __builtin_trap();
    return 0;
}

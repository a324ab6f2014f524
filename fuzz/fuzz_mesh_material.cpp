// A region bundle from arbitrary bytes through the object search and the
// material dump (first byte: the length of the object name that follows;
// a leading "*" searches): no crash, no read outside the bundle. The
// previews go to a folder that does not exist.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/kz_texture.h"
#include "driver/main_audit_material.h"
#include "quiet_stderr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* quiet = freopen("/dev/null", "w", stdout);
    (void)quiet;
    if (size < 1 || size > 1 << 20) return 0;
    size_t n = data[0] % MM_NAME_LEN;
    if (1 + n > size) return 0;
    std::string name((const char*)data + 1, n);
    std::vector<uint8_t> bundle(data + 1 + n, data + size);
    int64_t pos = 0;
    uint32_t psize = 0;
    int32_t objects = 0;
    if (m100_find(bundle.data(), 0, (int64_t)bundle.size(), name.c_str(), &pos, &psize, &objects) &&
        (pos < 0 || (uint64_t)pos + psize > bundle.size()))
        abort();
    tpk_index tpk = {};
    kz_tpk_open(&tpk, bundle.data(), (int32_t)bundle.size());
    {
        quiet_stderr q;
        mm_material_dump(bundle.data(), (int32_t)bundle.size(), &tpk, "STREAMFUZZ", "/nonexistent-fuzz-folder/mm",
                         name.c_str());
    }
    free(tpk.entries);
    kz_tpk_lookup_free(&tpk);
    return 0;
}

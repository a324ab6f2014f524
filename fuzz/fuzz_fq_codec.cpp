// The toolkit codec over arbitrary blocks of both formats (an input without
// a magic gets one chosen by its first byte). A result is exactly the
// announced size, and wherever the toolkit accepts a JDLZ block the
// game-data decoder gives the very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/kz_bytes.h"
#include "data/kz_compress.h"
#include "ui/fqui_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> in;
    if (size >= 4 && (memcmp(data, "JDLZ", 4) == 0 || memcmp(data, "HUFF", 4) == 0)) {
        in.assign(data, data + size);
    } else if (size > 0) {
        in.assign(data[0] & 1 ? "HUFF" : "JDLZ", (data[0] & 1 ? "HUFF" : "JDLZ") + 4);
        in.insert(in.end(), data + 1, data + size);
    }
    // Keep the announced size modest so each run stays quick.
    if (in.size() >= 12 && kz_rd_u32(&in[8]) > (1u << 22)) in[11] = 0, in[10] &= 0x3F;
    uint8_t* out = nullptr;
    size_t n = 0;
    char err[96];
    int r = fq_decompress(in.empty() ? nullptr : in.data(), in.size(), &out, &n, err, sizeof err);
    if (r == 2) return 0;
    if (memchr(err, 0, sizeof err) == nullptr) __builtin_trap();
    if (r == 0) {
        if (out || n) __builtin_trap();
        return 0;
    }
    if (!out) __builtin_trap();
    if (memcmp(in.data(), "JDLZ", 4) == 0) {
        if (n != kz_rd_u32(&in[8])) __builtin_trap();
        if (n > 0) {
            std::vector<uint8_t> k(n);
            int32_t got = kz_jdlz(in.data(), (int32_t)in.size(), k.data(), (int32_t)n);
            if ((size_t)got != n || memcmp(k.data(), out, n) != 0) __builtin_trap();
        }
    }
    free(out);
    return 0;
}

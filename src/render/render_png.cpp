// Frame capture: the main frame read back as RGB rows, written as PNG.
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "render/render.h"

namespace {

void put_u32be(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// PNG chunk lengths are limited to 2^31 - 1.
const uint64_t PNG_CHUNK_MAX = 0x7FFFFFFFu;

// The zlib stream of the filtered rows (filter byte 0, then R, G, B); null
// when it cannot be made.
uint8_t* compress_rows(int32_t w, int32_t h, const uint8_t* rgb, uLongf* out_len) {
    uint64_t row = 3 * (uint64_t)w + 1, raw_len = row * (uint64_t)h;
    if (raw_len > (uint64_t)(uLong)-1 || raw_len > SIZE_MAX) return nullptr;
    uint8_t* raw = (uint8_t*)malloc((size_t)raw_len);
    if (!raw) return nullptr;
    for (int32_t y = 0; y < h; y++) {
        uint8_t* r = raw + (size_t)y * row;
        r[0] = 0;
        memcpy(r + 1, rgb + (size_t)y * 3 * (size_t)w, (size_t)w * 3);
    }
    uLong bound = compressBound((uLong)raw_len);
    uint8_t* z = (uint8_t*)malloc(bound);
    uLongf z_len = bound;
    int ok = z && compress2(z, &z_len, raw, (uLong)raw_len, 9) == Z_OK && z_len <= PNG_CHUNK_MAX;
    free(raw);
    if (!ok) {
        free(z);
        return nullptr;
    }
    *out_len = z_len;
    return z;
}

}  // namespace

int png_chunk(FILE* f, const char type[4], const void* data, uint32_t length) {
    uint8_t head[8];
    put_u32be(head, length);
    memcpy(head + 4, type, 4);
    uLong crc = crc32(0L, (const Bytef*)type, 4);
    if (length) crc = crc32(crc, (const Bytef*)data, length);
    uint8_t tail[4];
    put_u32be(tail, (uint32_t)crc);
    if (fwrite(head, 1, 8, f) != 8) return 0;
    if (length && fwrite(data, 1, length, f) != length) return 0;
    return fwrite(tail, 1, 4, f) == 4;
}

int write_png(const char* path, int32_t width, int32_t height, const uint8_t* rgb) {
    if (!path || !rgb || width <= 0 || height <= 0) return 0;
    uLongf z_len = 0;
    uint8_t* z = compress_rows(width, height, rgb, &z_len);
    if (!z) return 0;
    FILE* f = fopen(path, "wb");
    if (!f) {
        free(z);
        return 0;
    }
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t ihdr[13];
    put_u32be(ihdr, (uint32_t)width);
    put_u32be(ihdr + 4, (uint32_t)height);
    ihdr[8] = 8;   // bit depth
    ihdr[9] = 2;   // RGB
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // adaptive filtering, every row filter 0
    ihdr[12] = 0;  // not interlaced
    int ok = fwrite(signature, 1, 8, f) == 8 && png_chunk(f, "IHDR", ihdr, 13) &&
             png_chunk(f, "IDAT", z, (uint32_t)z_len) && png_chunk(f, "IEND", nullptr, 0);
    // A full disk often shows only when the buffered bytes are flushed.
    ok = fflush(f) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    free(z);
    return ok;
}

int render_read_rgb(int32_t width, int32_t height, uint8_t* out) {
    return rhi_read_pixels(0, 0, width, height, RHI_FORMAT_RGB8, out, 0) == RHI_OK ? 1 : 0;
}

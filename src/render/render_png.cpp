// Frame capture: the main frame read back as RGB rows, written as PNG.
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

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
// Deflate's window: a slice sees this much of the input before it.
const size_t PNG_WINDOW = 32768;
// A slice goes to deflate and adler32 in one call: its size must fit their
// 32-bit counts. Larger images keep one stream.
const uint64_t PNG_SLICE_INPUT_MAX = 1u << 30;
const int32_t PNG_THREADS_MAX = 8;
// Each slice is deflated with both block sizes (memLevel 8 and 9: 16383 and
// 32767 symbols a block) and the smaller kept. The cuts end blocks early and
// cost bytes; picking each slice's better blocking wins them back (on the
// 1920x1080 and 1280x720 captures measured, the file came out smaller than
// one stream's).
const int PNG_VARIANTS = 2;

// The filtered rows: filter byte 0, then R, G, B.
uint8_t* filter_rows(int32_t w, int32_t h, const uint8_t* rgb, uint64_t* raw_len) {
    uint64_t row = 3 * (uint64_t)w + 1, len = row * (uint64_t)h;
    if (len > (uint64_t)(uLong)-1 || len > SIZE_MAX) return nullptr;
    uint8_t* raw = (uint8_t*)malloc((size_t)len);
    if (!raw) return nullptr;
    for (int32_t y = 0; y < h; y++) {
        uint8_t* r = raw + (size_t)y * row;
        r[0] = 0;
        memcpy(r + 1, rgb + (size_t)y * 3 * (size_t)w, (size_t)w * 3);
    }
    *raw_len = len;
    return raw;
}

// The slices a filtered image of raw_len bytes is cut into; 1 means one
// stream.
int32_t slice_count(uint64_t raw_len) {
    uint64_t n = raw_len / PNG_SLICE_MIN;
    if (n > PNG_SLICES_MAX) n = PNG_SLICES_MAX;
    if (n < 2 || (raw_len + n - 1) / n > PNG_SLICE_INPUT_MAX) return 1;
    return (int32_t)n;
}

struct png_slice {
    const uint8_t* in;
    size_t in_len, dict_len;  // the dictionary is the dict_len bytes before in
    int last;
    uLong adler;  // of this slice's input alone
    uint8_t* out[PNG_VARIANTS];
    size_t out_len[PNG_VARIANTS];
    int ok[PNG_VARIANTS];
};

// A raw deflate stream of one slice; all but the last end on a byte
// boundary (sync flush) so the next slice's bytes can follow.
void slice_deflate(png_slice* s, int variant) {
    z_stream z;
    memset(&z, 0, sizeof z);
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8 + variant, Z_DEFAULT_STRATEGY) != Z_OK) return;
    int ok = !s->dict_len || deflateSetDictionary(&z, s->in - s->dict_len, (uInt)s->dict_len) == Z_OK;
    // The bound covers a finished stream; a sync flush adds at most 5 bytes
    // (an empty stored block) beyond what a finish needs.
    uLong bound = deflateBound(&z, (uLong)s->in_len) + 16;
    uint8_t* out = ok && bound <= PNG_CHUNK_MAX ? (uint8_t*)malloc(bound) : nullptr;
    if (out) {
        z.next_in = (Bytef*)s->in;
        z.avail_in = (uInt)s->in_len;
        z.next_out = out;
        z.avail_out = (uInt)bound;
        int r = deflate(&z, s->last ? Z_FINISH : Z_SYNC_FLUSH);
        ok = s->last ? r == Z_STREAM_END : r == Z_OK && z.avail_in == 0 && z.avail_out > 0;
    }
    if (out && ok) {
        s->out[variant] = out;
        s->out_len[variant] = (size_t)(bound - z.avail_out);
        s->ok[variant] = 1;
    } else {
        free(out);
    }
    deflateEnd(&z);
}

struct slice_work {
    png_slice* slices;
    int32_t jobs;
    std::atomic<int32_t> next{0};
};

// Takes jobs until none is left: job j is slice j / 2 with variant j % 2;
// variant 0 also sums the slice's Adler-32.
void slice_worker(slice_work* w) {
    for (;;) {
        int32_t j = w->next.fetch_add(1, std::memory_order_relaxed);
        if (j >= w->jobs) return;
        png_slice* s = &w->slices[j / PNG_VARIANTS];
        int variant = j % PNG_VARIANTS;
        if (variant == 0) s->adler = adler32(1L, s->in, (uInt)s->in_len);
        slice_deflate(s, variant);
    }
}

// Every job, on up to PNG_THREADS_MAX threads counting the caller's; all
// are joined before the return. A thread that cannot start leaves its share
// to the others.
void run_slice_jobs(slice_work* w) {
    unsigned hw = std::thread::hardware_concurrency();
    int32_t n = hw ? (int32_t)hw : 1;
    if (n > PNG_THREADS_MAX) n = PNG_THREADS_MAX;
    if (n > w->jobs) n = w->jobs;
    std::thread threads[PNG_THREADS_MAX];
    for (int32_t k = 1; k < n; k++) {
        try {
            threads[k] = std::thread(slice_worker, w);
        } catch (const std::system_error&) {
            break;
        }
    }
    slice_worker(w);
    for (int32_t k = 1; k < n; k++)
        if (threads[k].joinable()) threads[k].join();
}

// The slices' streams behind one zlib header (the one a level-9 stream
// carries), then the Adler-32 of the whole input; null when a slice failed.
uint8_t* join_slices(png_slice* slices, int32_t n, uLongf* out_len) {
    uint64_t total = 2 + 4;
    uLong adler = 1L;
    int best[PNG_SLICES_MAX];
    for (int32_t i = 0; i < n; i++) {
        png_slice* s = &slices[i];
        if (!s->ok[0] && !s->ok[1]) return nullptr;
        best[i] = !s->ok[0] || (s->ok[1] && s->out_len[1] < s->out_len[0]) ? 1 : 0;
        total += s->out_len[best[i]];
        adler = adler32_combine(adler, s->adler, (z_off_t)s->in_len);
    }
    if (total > PNG_CHUNK_MAX) return nullptr;
    uint8_t* z = (uint8_t*)malloc((size_t)total);
    if (!z) return nullptr;
    z[0] = 0x78;  // deflate, 32 KiB window
    z[1] = 0xDA;  // level 9; header check bits
    size_t at = 2;
    for (int32_t i = 0; i < n; i++) {
        memcpy(z + at, slices[i].out[best[i]], slices[i].out_len[best[i]]);
        at += slices[i].out_len[best[i]];
    }
    put_u32be(z + at, (uint32_t)adler);
    *out_len = (uLongf)total;
    return z;
}

uint8_t* compress_sliced(const uint8_t* raw, uint64_t raw_len, int32_t n, uLongf* out_len) {
    png_slice slices[PNG_SLICES_MAX];
    memset(slices, 0, sizeof slices);
    for (int32_t i = 0; i < n; i++) {
        uint64_t a = raw_len * (uint64_t)i / (uint64_t)n, e = raw_len * (uint64_t)(i + 1) / (uint64_t)n;
        slices[i].in = raw + a;
        slices[i].in_len = (size_t)(e - a);
        slices[i].dict_len = (size_t)(a < PNG_WINDOW ? a : PNG_WINDOW);
        slices[i].last = i == n - 1;
    }
    slice_work w;
    w.slices = slices;
    w.jobs = n * PNG_VARIANTS;
    run_slice_jobs(&w);
    uint8_t* z = join_slices(slices, n, out_len);
    for (int32_t i = 0; i < n; i++)
        for (int v = 0; v < PNG_VARIANTS; v++) free(slices[i].out[v]);
    return z;
}

uint8_t* compress_single(const uint8_t* raw, uint64_t raw_len, uLongf* out_len) {
    uLong bound = compressBound((uLong)raw_len);
    uint8_t* z = (uint8_t*)malloc(bound);
    uLongf z_len = bound;
    if (!z || compress2(z, &z_len, raw, (uLong)raw_len, 9) != Z_OK || z_len > PNG_CHUNK_MAX) {
        free(z);
        return nullptr;
    }
    *out_len = z_len;
    return z;
}

// The zlib stream of the filtered rows at level 9; null when it cannot be
// made. Large images go in slices on several threads.
uint8_t* compress_rows(int32_t w, int32_t h, const uint8_t* rgb, uLongf* out_len) {
    uint64_t raw_len = 0;
    uint8_t* raw = filter_rows(w, h, rgb, &raw_len);
    if (!raw) return nullptr;
    int32_t n = slice_count(raw_len);
    uint8_t* z = n > 1 ? compress_sliced(raw, raw_len, n, out_len) : compress_single(raw, raw_len, out_len);
    free(raw);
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

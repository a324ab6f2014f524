/*
 * Turns files and chunks into owned, decoded byte buffers and walks the chunk tree inside them. A
 * file is read whole, unpacked if it is one compressed block, and left in an fq_buf that the
 * caller releases with fq_buf_free. The walkers hand a visitor pointers into the bundle buffer, so
 * that buffer must outlive whatever keeps them. Package entries hold their own copy of the payload
 * and are released with fq_package_free. The readers return 1 on success, 0 on failure and
 * FQ_BUNDLE_PAST_LIMIT when a size exceeds the caller's limit.
 */
#include "ui/fqui_bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "data/kz_bytes.h"
#include "ui/fqui_codec.h"
#include "ui/fqui_util.h"
#include "ui/fqui_vrn.h"

static int read_file(const char* path, uint64_t max, fq_buf* buf, char* err, size_t err_size) {
    if (!buf) return 0;
    buf->bytes = nullptr;
    buf->len = 0;
    // Non-blocking, so a FIFO in a file's place cannot stall the load; only
    // regular files are read.
    int fd = path ? open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        fd = -1;
    }
    if (fd < 0) {
        fq_err_set(err, err_size, "cannot open %s", path ? path : "(null)");
        return 0;
    }
    if (st.st_size < 0 || st.st_size > 0x7FFFFFFF) {
        close(fd);
        fq_err_set(err, err_size, "cannot size file");
        return 0;
    }
    // Checked before the allocation, so an oversized file costs no memory; a file of exactly max
    // bytes passes.
    if ((uint64_t)st.st_size > max) {
        close(fd);
        fq_err_set(err, err_size, "%s", "bundle: file larger than the limit");
        return FQ_BUNDLE_PAST_LIMIT;
    }
    size_t n = (size_t)st.st_size;
    // An empty file still gets one byte, so a null result can only mean that memory ran out.
    uint8_t* b = (uint8_t*)malloc(n ? n : 1);
    if (!b) {
        close(fd);
        fq_err_set(err, err_size, "out of memory");
        return 0;
    }
    size_t got = 0;
    // One read may deliver less than asked. A file that shrank after fstat ends the loop early and
    // fails as a short read; one that grew is cut at n.
    while (got < n) {
        ssize_t r = read(fd, b + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += (size_t)r;
    }
    close(fd);
    if (got != n) {
        free(b);
        fq_err_set(err, err_size, "short read");
        return 0;
    }
    buf->bytes = b;
    buf->len = n;
    return 1;
}

int fq_file_read(const char* path, fq_buf* buf, char* err, size_t err_size) {
    return read_file(path, UINT64_MAX, buf, err, err_size);
}

int fq_bundle_read(const char* path, fq_buf* buf, char* err, size_t err_size) {
    return fq_bundle_read_within(path, UINT64_MAX, buf, err, err_size);
}

int fq_bundle_read_within(const char* path, uint64_t max, fq_buf* buf, char* err, size_t err_size) {
    int got = read_file(path, max, buf, err, err_size);
    if (got != 1) return got;
    if (fq_codec_decoded_size(buf->bytes, (size_t)buf->len) > max) {
        fq_buf_free(buf);
        fq_err_set(err, err_size, "%s", "bundle: decodes past the limit");
        return FQ_BUNDLE_PAST_LIMIT;
    }
    uint8_t* out = nullptr;
    size_t out_len = 0;
    int r = fq_decompress(buf->bytes, (size_t)buf->len, &out, &out_len, err, err_size);
    // Result 2 means the bytes were not packed, so buf keeps them as read. Otherwise the packed
    // input is dropped, which also leaves buf empty when decoding failed.
    if (r == 2) return 1;
    fq_buf_free(buf);
    if (r == 0) return 0;
    buf->bytes = out;
    buf->len = out_len;
    return 1;
}

void fq_buf_free(fq_buf* buf) {
    if (!buf) return;
    free(buf->bytes);
    buf->bytes = nullptr;
    buf->len = 0;
}

int fq_chunk_is_container(uint32_t id) {
    return (id >= 0x80000000u && id <= 0x8FFFFFFFu) || id == FQ_CHUNK_TEXPACK || id == FQ_CHUNK_TEXPACK_INFO ||
           id == FQ_CHUNK_TEXPACK_DATA;
}

namespace {

struct walk {
    const uint8_t* base;
    uint64_t base_len;
    fq_chunk_visitor visitor;
    void* user;
    char* err;
    size_t err_size;
};

// Walks sibling chunks and recurses into containers. The size field excludes the 8-byte header:
// with n = 24 and size = 8 the step is 16, leaving 8 for the next header. Chunks ahead of a
// malformed one have already been visited when this returns 0.
int walk_span(const walk* w, const uint8_t* p, uint64_t n, int depth) {
    while (n > 0) {
        if (n < 8) {
            fq_err_set(w->err, w->err_size, "%s", "bundle: truncated chunk header");
            return 0;
        }
        uint32_t id = kz_rd_u32(p), size = kz_rd_u32(p + 4);
        // Subtracting from n, known to be at least 8, cannot wrap, whereas size + 8 could in 32
        // bits.
        if (size > n - 8) {
            fq_err_set(w->err, w->err_size, "%s", "bundle: chunk runs past its parent");
            return 0;
        }
        // A chunk with id 0 is neither visited nor entered, but its size still moves the walk on.
        if (id != 0) {
            fq_chunk_info info = {id, p + 8, size, depth, w->base, w->base_len, p};
            int consumed = w->visitor ? w->visitor(w->user, &info) : 0;
            if (!consumed && fq_chunk_is_container(id) && depth != FQ_BUNDLE_MAX_DEPTH &&
                !walk_span(w, p + 8, size, depth + 1))
                return 0;
        }
        p += 8 + (uint64_t)size;
        n -= 8 + (uint64_t)size;
    }
    return 1;
}

}  // namespace

int fq_chunks_walk(const uint8_t* data, uint64_t len, fq_chunk_visitor visitor, void* user, char* err,
                   size_t err_size) {
    return fq_chunks_walk_in(data, len, data, len, visitor, user, err, err_size);
}

// The visitor sees data as the base, not first, and depth counts from 0 at the span. A null
// pointer passes only with an empty span.
int fq_chunks_walk_in(const uint8_t* data, uint64_t len, const uint8_t* first, uint64_t first_len,
                      fq_chunk_visitor visitor, void* user, char* err, size_t err_size) {
    fq_err_clear(err, err_size);
    if (!data || !first) return first_len == 0 ? 1 : 0;
    // The span must lie inside the buffer.
    if (first < data || !kz_in_range(first - data, (int64_t)first_len, (int64_t)len)) {
        fq_err_set(err, err_size, "%s", "bundle: chunk runs past its parent");
        return 0;
    }
    walk w = {data, len, visitor, user, err, err_size};
    return walk_span(&w, first, first_len, 0);
}

int fq_package_from_chunk(const fq_chunk_info* info, fq_package_entry* entry, char* err, size_t err_size) {
    return fq_package_from_chunk_within(info, UINT64_MAX, entry, err, err_size);
}

int fq_package_from_chunk_within(const fq_chunk_info* info, uint64_t max, fq_package_entry* entry, char* err,
                                 size_t err_size) {
    if (!entry) return 0;
    memset(entry, 0, sizeof *entry);
    if (!info) {
        fq_err_set(err, err_size, "%s", "bundle: not a package chunk");
        return 0;
    }
    const uint8_t* p = info->payload;
    uint64_t n = info->size;
    // The hashed form carries four extra bytes ahead of the package: a 100-byte payload leaves 96
    // to decode.
    if (info->id == FQ_VRN_HASHED_CHUNK) {
        if (n < 8) {
            fq_err_set(err, err_size, "%s", "bundle: short package chunk");
            return 0;
        }
        p += 4;
        n -= 4;
    } else if (info->id != FQ_VRN_PACKAGE_CHUNK) {
        fq_err_set(err, err_size, "%s", "bundle: not a package chunk");
        return 0;
    }
    // A plain chunk is copied, so it counts as much as a decoded one.
    uint64_t announced = fq_codec_detect(p, (size_t)n) ? fq_codec_decoded_size(p, (size_t)n) : n;
    if (announced > max) {
        fq_err_set(err, err_size, "%s", "bundle: package decodes past the limit");
        return FQ_BUNDLE_PAST_LIMIT;
    }
    uint8_t* bytes = nullptr;
    size_t len = 0;
    int r = fq_decompress(p, (size_t)n, &bytes, &len, err, err_size);
    if (r == 0) return 0;
    // Unpacked bytes are copied, so the entry stays valid after the bundle buffer is freed.
    if (r == 2) {
        bytes = (uint8_t*)malloc(n ? (size_t)n : 1);
        if (!bytes) {
            fq_err_set(err, err_size, "%s", "out of memory");
            return 0;
        }
        if (n) memcpy(bytes, p, (size_t)n);
        len = (size_t)n;
    }
    char* name = fq_vrn_peek_name(bytes, len);
    if (!name) {
        free(bytes);
        fq_err_set(err, err_size, "%s", "bundle: package has no readable header");
        return 0;
    }
    // From here the entry owns both name and bytes; the failures above leave it zeroed, so
    // fq_package_free accepts it either way.
    entry->hash = fq_hash_upper(name);
    entry->name = name;
    entry->bytes = bytes;
    entry->len = len;
    entry->bundle = -1;
    return 1;
}

void fq_package_free(fq_package_entry* entry) {
    if (!entry) return;
    free(entry->name);
    free(entry->bytes);
    memset(entry, 0, sizeof *entry);
}

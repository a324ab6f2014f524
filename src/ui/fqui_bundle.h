// The toolkit's bundle layer: whole-file reads, bundles that may be one
// JDLZ or HUFF block, the chunk walker with the toolkit's container rules,
// and the registration of screen-package chunks.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint32_t {
    FQ_CHUNK_FONT = 0x00030201u,
    FQ_CHUNK_STRTAB = 0x00039000u,
    FQ_CHUNK_TEXPACK = 0xB3300000u,
    FQ_CHUNK_TEXPACK_INFO = 0xB3310000u,
    FQ_CHUNK_TEXPACK_DATA = 0xB3320000u,
};
enum { FQ_BUNDLE_MAX_DEPTH = 12 };  // containers at this depth are visited, not entered
// What the _within readers return, allocating nothing, for a file or a
// decoded block larger than their limit.
enum { FQ_BUNDLE_PAST_LIMIT = -1 };

struct fq_buf {
    uint8_t* bytes;
    uint64_t len;
};

struct fq_chunk_info {
    uint32_t id;
    const uint8_t* payload;
    uint32_t size;
    int32_t depth;
    const uint8_t* base;  // the whole bundle buffer
    uint64_t base_len;
    const uint8_t* header;
};

// A non-zero result means the visitor consumed the chunk (it is not entered).
typedef int (*fq_chunk_visitor)(void* user, const fq_chunk_info* info);

struct fq_package_entry {
    uint32_t hash;  // fq_hash_upper of the name
    char* name;
    uint8_t* bytes;  // decompressed
    uint64_t len;
    int32_t bundle;
};

int fq_file_read(const char* path, fq_buf* buf, char* err, size_t err_size);
int fq_bundle_read(const char* path, fq_buf* buf, char* err, size_t err_size);
int fq_bundle_read_within(const char* path, uint64_t max, fq_buf* buf, char* err, size_t err_size);
void fq_buf_free(fq_buf* buf);

int fq_chunk_is_container(uint32_t id);
int fq_chunks_walk(const uint8_t* data, uint64_t len, fq_chunk_visitor visitor, void* user, char* err, size_t err_size);
// Walks the span [first, first + first_len), which lies inside data.
int fq_chunks_walk_in(const uint8_t* data, uint64_t len, const uint8_t* first, uint64_t first_len,
                      fq_chunk_visitor visitor, void* user, char* err, size_t err_size);

int fq_package_from_chunk(const fq_chunk_info* info, fq_package_entry* entry, char* err, size_t err_size);
int fq_package_from_chunk_within(const fq_chunk_info* info, uint64_t max, fq_package_entry* entry, char* err,
                                 size_t err_size);
void fq_package_free(fq_package_entry* entry);

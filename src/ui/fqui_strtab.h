// The language string tables: 8-bit texts keyed by the fq_hash_upper of their
// names, with a code map for the bytes from 0x80 up, held as UTF-8 sorted by
// key.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    FQ_STRTAB_HEADER_SIZE = 32,
    FQ_STRTAB_MIN_PAYLOAD = 548,
    // Offsets from the chunk header.
    FQ_STRTAB_OFF_HEADER_SIZE = 8,
    FQ_STRTAB_OFF_COUNT = 12,
    FQ_STRTAB_OFF_ENTRIES = 16,  // from the payload's start
    FQ_STRTAB_OFF_STRINGS = 20,  // from the payload's start
    FQ_STRTAB_OFF_KEPT = 24,
    FQ_STRTAB_KEPT = 16,
    FQ_STRTAB_OFF_MAP_LEN = 40,
    FQ_STRTAB_OFF_MAP = 44,
    FQ_STRTAB_MAP_LEN = 256,
    FQ_STRTAB_ENTRY = 8,
    FQ_STRTAB_INITIAL_CAPACITY = 16,
};
// Most UTF-8 bytes one table may hold (entries may share one long string).
constexpr uint64_t FQ_STRTAB_MAX_TEXT = 256ull << 20;

struct fq_str_entry {
    uint32_t key;
    char* text;
};

struct fq_strtab {
    fq_str_entry* entries;
    int32_t count;
    int32_t capacity;
    uint8_t kept[FQ_STRTAB_KEPT];
    uint8_t zero[8];
};

void fq_strtab_init(fq_strtab* table);
void fq_strtab_free(fq_strtab* table);
int fq_strtab_load(fq_strtab* table, const uint8_t* chunk, size_t len, char* err, size_t err_size);
int fq_strtab_add(fq_strtab* table, const char* name, const char* text);
const char* fq_strtab_get(const fq_strtab* table, uint32_t key);
const char* fq_strtab_or(const fq_strtab* table, uint32_t key, const char* fallback);

/*
 * Walks nested chunks, each an 8-byte id and size header before its payload, and lets a visitor
 * choose which payloads to enter. asset_chunks_walk does so with kz_leaf_chunk, which gathers
 * payload ranges into the caller's leaf_query. kz_header_name reads a single payload, apart from
 * that walk.
 */
#include "data/kz_chunk.h"

#include "data/kz_bytes.h"

int asset_chunks_walk_depth(const uint8_t* base, int32_t start, int32_t end, chunk_visitor visitor, void* user,
                            int depth) {
    if (depth >= KZ_CHUNK_MAX_DEPTH) return 0;
    while (start < end) {
        if (end - start < 8) return 0;
        uint32_t id = kz_rd_u32(base + start);
        uint32_t size = kz_rd_u32(base + start + 4);
        // Compared unsigned, so a size above INT32_MAX fails here and the cast below stays
        // non-negative.
        if (size > (uint32_t)(end - start - 8)) return 0;
        int32_t pay = start + 8;
        int32_t pay_end = pay + (int32_t)size;
        if (visitor(base, id, pay, pay_end, user)) {
            // A malformed child ends the whole walk, but the visitor's earlier results stand.
            if (!asset_chunks_walk_depth(base, pay, pay_end, visitor, user, depth + 1)) return 0;
        }
        start = pay_end;
    }
    return 1;
}

int kz_leaf_chunk(const uint8_t* base, uint32_t id, int32_t start, int32_t end, void* user) {
    (void)base;
    leaf_query* q = (leaf_query*)user;
    // Zero only declines entry: with the list full, the walk goes on and later matches are
    // dropped.
    if (*q->count >= q->max) return 0;
    if (id == q->wanted) {
        q->pairs[*q->count].offset = start;
        q->pairs[*q->count].length = end - start;
        (*q->count)++;
        return 0;
    }
    return kz_chunk_is_container(id);
}

void asset_chunks_walk(const uint8_t* base, int32_t start, int32_t end, leaf_query* query) {
    if (!base || start < 0 || end < start) return;
    asset_chunks_walk_depth(base, start, end, kz_leaf_chunk, query, 0);
}

static bool kz_name_char(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

const char* kz_header_name(const uint8_t* payload, int32_t length, int32_t* out_len) {
    if (!payload || length <= 0) return nullptr;
    int32_t i = kz_skip_filler(payload, 0, length);
    if (i >= length) return nullptr;
    // At least one byte must follow the 164 skipped: with i = 8, length 172 fails and 173 passes.
    if (length - i <= 164) return nullptr;
    int32_t name = i + 164;
    for (int32_t p = name; p < length; p++) {
        uint8_t c = payload[p];
        if (c == 0) {
            if (p == name) return nullptr;
            if (out_len) *out_len = p - name;
            return (const char*)payload + name;
        }
        if (!kz_name_char(c)) return nullptr;
    }
    // A name without a terminator inside the payload is refused.
    return nullptr;
}

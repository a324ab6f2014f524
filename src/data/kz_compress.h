// The game's two compressed block formats: JDLZ (an LZ77 variant) and HUFF
// (canonical Huffman with escape runs and optional running-sum filters).
// Both decoders are pure functions over caller buffers: one pass, no
// allocation, and no read or write outside the given ranges whatever the
// block says.
#pragma once
#include <cstdint>

// Decodes a whole JDLZ block (16-byte header included). Returns the number of
// bytes written, at most min(unpacked size, capacity); 0 on a bad header.
// A result other than the expected unpacked size means a broken block.
int32_t kz_jdlz(const uint8_t* block, int32_t block_len, uint8_t* out, int32_t capacity);

// Decodes a HUFF bit stream (the block without its 16-byte header). Returns
// the unpacked size on success, 0 on any failure.
int32_t kz_huff(const uint8_t* stream, int32_t stream_len, uint8_t* out, int32_t capacity);

// MSB-first bit reader over a HUFF stream; bits past the end read as 0.
struct kz_huff_reader {
    const uint8_t* data;
    int32_t len;   // bytes
    uint64_t pos;  // bits consumed
};

// The stream's variable-length number: z zero bits and a 1 (z <= 22) give
// n = z + 2 value bits; 23 zero bits give n = 24. Value (1 << n) - 4 + bits.
uint32_t kz_huff_varlen(kz_huff_reader* r);

// The front-end toolkit's own decoder of the game's JDLZ and HUFF blocks:
// strict where the game-data decoders are lenient. It accepts a header only
// when complete, checks every length and distance, produces exactly the
// announced number of bytes or nothing, and says what went wrong.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    FQ_CODEC_HEADER = 16,
    FQ_CODEC_MAX_DECODED = 0x20000000,
    FQ_CODEC_NONE = 0,
    FQ_CODEC_JDLZ = 1,
    FQ_CODEC_HUFF = 2,
    // Header fields (both formats): decoded size, packed size.
    FQ_CODEC_OFF_DECODED = 8,
    FQ_CODEC_OFF_PACKED = 12,
};

// 0 (len < 16 or no magic), FQ_CODEC_JDLZ or FQ_CODEC_HUFF.
int fq_codec_detect(const uint8_t* data, size_t len);
// The byte count a block announces (what a decode would allocate), so a
// caller can refuse it first; 0 without a codec header or a readable size.
uint64_t fq_codec_decoded_size(const uint8_t* data, size_t len);
// 2 when there is no codec header (nothing written); else 1 with *out a new
// heap buffer of *out_len bytes (at least one byte allocated) that the
// caller frees, or 0 with the message in err.
int fq_decompress(const uint8_t* data, size_t len, uint8_t** out, size_t* out_len, char* err, size_t err_size);
int fq_jdlz_decode(const uint8_t* data, size_t len, uint8_t** out, size_t* out_len, char* err, size_t err_size);
int fq_huff_decode(const uint8_t* data, size_t len, uint8_t** out, size_t* out_len, char* err, size_t err_size);

// Little-endian field access for the game's data files.
// Every reader goes through these so unaligned fields are read safely.
#pragma once
#include <cstdint>
#include <cstring>

static inline uint32_t kz_rd_u32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static inline uint16_t kz_rd_u16(const uint8_t* p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}
static inline int32_t kz_rd_i32(const uint8_t* p) { return (int32_t)kz_rd_u32(p); }
static inline int16_t kz_rd_i16(const uint8_t* p) { return (int16_t)kz_rd_u16(p); }
static inline float kz_rd_f32(const uint8_t* p) {
    uint32_t u = kz_rd_u32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// True when [off, off + len) lies inside [0, size). Sums are taken in 64 bits
// so file-supplied values can never wrap into range.
static inline bool kz_in_range(int64_t off, int64_t len, int64_t size) {
    return off >= 0 && len >= 0 && off <= size && len <= size - off;
}

// Offset of the first byte after the 0x11 alignment filler in [start, end).
static inline int32_t kz_skip_filler(const uint8_t* base, int32_t start, int32_t end) {
    while (start < end && base[start] == 0x11) start++;
    return start;
}

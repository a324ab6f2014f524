#include "hud/hud_packs.h"

#include <cstdlib>
#include <cstring>

#include "data/kz_bytes.h"

// The scan looks at every byte offset, as a pack may start anywhere in a
// bundle; it tests the last two bytes of eight candidate ids at a time and
// reads a whole id only where they match.

namespace {
struct scan_list {
    hud_pack_entry* packs;
    uint32_t count, cap;
    bool full;  // an allocation failed: keep what was found
};
}  // namespace

static void append(scan_list* l, int64_t info, int64_t info_size, int64_t data) {
    if (l->count == l->cap) {
        uint32_t cap = l->cap ? l->cap * 2 : 64;
        void* grown = realloc(l->packs, sizeof(hud_pack_entry) * (size_t)cap);
        if (!grown) {
            l->full = true;
            return;
        }
        l->packs = (hud_pack_entry*)grown;
        l->cap = cap;
    }
    l->packs[l->count++] = {(int32_t)info, (int32_t)info_size, (int32_t)data};
}

namespace {
struct scan_state {
    const uint8_t* data;
    int64_t size;
    int64_t info;  // remembered info payload, -1 none
    int64_t info_size;
};
}  // namespace

// The id that may start at k.
static inline void visit(scan_state* s, scan_list* l, int64_t k) {
    const uint32_t id = kz_rd_u32(s->data + k);
    if (id == KZ_TPK_INFO) {
        s->info = k + 8;
        s->info_size = kz_rd_u32(s->data + k + 4);
    } else if (id == KZ_TPK_DATA && s->info >= 0) {
        if (kz_in_range(s->info, s->info_size, s->size)) {
            const int64_t start = k + 8;
            const int64_t end = s->size - start < 0x40000000 ? s->size : start + 0x40000000;
            int64_t d = start;
            while (d < end && s->data[d] == 0x11) d++;
            append(l, s->info, s->info_size, d);
        }
        s->info = -1;
    }
}

// Both ids end in the bytes 0x31 0xB3 or 0x32 0x33.
static inline bool id_tail(const uint8_t* p) { return (p[3] & 0x7F) == 0x33 && (p[2] == 0x31 || p[2] == 0x32); }

// The high bit of each byte of t that is zero, exactly.
static inline uint64_t zero_bytes(uint64_t t) {
    const uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((t & low7) + low7) | t | low7);
}

uint32_t hud_packs_scan(const uint8_t* data, uint64_t size, hud_pack_entry** out) {
    if (!out) return 0;
    *out = nullptr;
    if (!data || size < 9 || size > HUD_PACKS_MAX_FILE) return 0;
    scan_state s = {data, (int64_t)size, -1, 0};
    scan_list l = {};
    const int64_t last = s.size - 9;  // the last offset with an id and a size word
    const uint64_t highs = 0x8080808080808080ull;
    int64_t k = 0;
    // Eight offsets at a time: byte 2 and byte 3 of each candidate id.
    for (; k + 11 <= s.size && k <= last && !l.full; k += 8) {
        uint64_t b2, b3;
        memcpy(&b3, data + k + 3, 8);
        const uint64_t t3 = (b3 & ~highs) ^ 0x3333333333333333ull;
        // The cheap test (it may flag a byte above a zero one) rules out most words.
        if (!((t3 - 0x0101010101010101ull) & ~t3 & highs)) continue;
        memcpy(&b2, data + k + 2, 8);
        uint64_t m = zero_bytes(t3) &
                     (zero_bytes(b2 ^ 0x3131313131313131ull) | zero_bytes(b2 ^ 0x3232323232323232ull));
        for (; m && !l.full; m &= m - 1) {
            const int64_t at = k + (__builtin_ctzll(m) >> 3);
            if (at > last) break;
            visit(&s, &l, at);
        }
    }
    for (; k <= last && !l.full; k++)
        if (id_tail(data + k)) visit(&s, &l, k);
    if (l.count == 0) {
        free(l.packs);
        return 0;
    }
    *out = l.packs;
    return l.count;
}

// The candidate search is the game-data reader's, which tries every
// candidate position once with the first pack that holds it, so that packs
// overlapping in a hostile file cost no more than one pass over it.
int hud_packs_decode(const uint8_t* data, uint64_t size, const hud_pack_entry* packs, uint32_t count, uint32_t key,
                     decoded_texture* out) {
    if (!out) return 0;
    memset(out, 0, sizeof *out);
    if (!data || !packs || size > HUD_PACKS_MAX_FILE) return 0;
    int32_t n = count > (uint32_t)INT32_MAX ? INT32_MAX : (int32_t)count;
    return kz_tpk_decode(data, (int32_t)size, packs, n, key, out);
}

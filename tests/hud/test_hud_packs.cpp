// The HUD's byte scan for texture packs gives the game-data index of the
// same file: every offset looked at, the remembered info payload forgotten
// after each data chunk, payloads checked against the file, the filler
// skipped; ids anywhere, also in the last bytes and across word boundaries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/kz_texture.h"
#include "fx_chunk.h"
#include "fx_texture.h"
#include "hud/hud_packs.h"

namespace {

void expect_same_index(const fx_bytes& file, const char* what) {
    hud_pack_entry* got = nullptr;
    uint32_t n = hud_packs_scan(file.data(), file.size(), &got);
    tpk_index want;
    int32_t m = kz_tpk_open(&want, file.data(), (int32_t)file.size());
    EXPECT_EQ((int32_t)n, m) << what;
    for (int32_t i = 0; i < m && i < (int32_t)n; i++) {
        EXPECT_EQ(got[i].info_offset, want.entries[i].info_offset) << what << " pack " << i;
        EXPECT_EQ(got[i].info_size, want.entries[i].info_size) << what << " pack " << i;
        EXPECT_EQ(got[i].data_start, want.entries[i].data_start) << what << " pack " << i;
    }
    if (n == 0) {
        EXPECT_EQ(got, nullptr);
    }
    free(got);
    free(want.entries);
}

// A file of random bytes with ids planted at random offsets (also unaligned
// and in the last nine bytes), sizes that fit or overrun, and filler runs.
fx_bytes planted(size_t n, uint32_t seed) {
    fx_bytes b = fx_random_bytes(n, seed);
    uint32_t s = seed * 2654435761u + 1;
    auto next = [&] { return s = s * 1664525u + 1013904223u; };
    for (int i = 0; i < (int)(n / 24); i++) {
        size_t at = next() % (n >= 8 ? n - 7 : 1);
        uint32_t id = next() % 3 ? KZ_TPK_INFO : KZ_TPK_DATA;
        if (at + 4 > n) continue;
        memcpy(&b[at], &id, 4);
        if (at + 8 <= n) {
            uint32_t size = next() % 4 ? next() % (uint32_t)n : next();
            memcpy(&b[at + 4], &size, 4);
        }
        if (next() % 4 == 0)
            for (size_t f = at + 8; f < n && f < at + 8 + next() % 40; f++) b[f] = 0x11;
    }
    return b;
}

TEST(HudPacksScan, GivesTheGameDataIndex) {
    for (size_t n : {9u, 10u, 15u, 16u, 17u, 23u, 64u, 257u, 4096u, 65537u})
        for (uint32_t seed = 1; seed <= 12; seed++) expect_same_index(planted(n, seed), "planted");
    fx_bytes packs(13, 0x11);
    for (int i = 0; i < 5; i++) {
        fx_tex t = fx_tex_from_rgba(("HUD_SCAN_" + std::to_string(i)).c_str(), 0x22, 8, 8, fx_test_rgba(8, 8, 0), false);
        fx_tpk_indexed(&packs, "HUD_SCAN", {t});
        packs.push_back((uint8_t)i);  // shift the next pack off the word grid
    }
    expect_same_index(packs, "written packs");
    // Ids whose top byte repeats everywhere: the slow path at every offset.
    fx_bytes dense(1000, 0x33);
    for (size_t at = 5; at + 8 < dense.size(); at += 37) {
        uint32_t id = at % 2 ? KZ_TPK_INFO : KZ_TPK_DATA, size = 3;
        memcpy(&dense[at], &id, 4);
        memcpy(&dense[at + 4], &size, 4);
    }
    expect_same_index(dense, "dense");
}

TEST(HudPacksScan, EdgesOfTheFile) {
    // An info chunk at offset 0 and its data id in the last nine bytes.
    fx_bytes b(40, 0);
    fx_patch_u32(&b, 0, KZ_TPK_INFO);
    fx_patch_u32(&b, 4, 8);
    fx_patch_u32(&b, 31, KZ_TPK_DATA);
    b[39] = 0x11;
    hud_pack_entry* p = nullptr;
    ASSERT_EQ(hud_packs_scan(b.data(), b.size(), &p), 1u);
    EXPECT_EQ(p[0].info_offset, 8);
    EXPECT_EQ(p[0].info_size, 8);
    EXPECT_EQ(p[0].data_start, 40) << "filler runs to the end of the file";
    free(p);
    // One byte shorter: the data id no longer has its size word.
    EXPECT_EQ(hud_packs_scan(b.data(), 39, &p), 0u);
    // An info payload running past the file pairs with nothing.
    fx_patch_u32(&b, 4, 33);
    EXPECT_EQ(hud_packs_scan(b.data(), b.size(), &p), 0u);
    EXPECT_EQ(p, nullptr);
    expect_same_index(b, "overrun");
}

TEST(HudPacksScan, ManyPacksGrowTheList) {
    fx_bytes b;
    for (int i = 0; i < 300; i++) {
        fx_put_u32(&b, KZ_TPK_INFO);
        fx_put_u32(&b, 0);
        fx_put_u32(&b, KZ_TPK_DATA);
        fx_put_u32(&b, 0);
    }
    b.push_back(0);
    hud_pack_entry* p = nullptr;
    ASSERT_EQ(hud_packs_scan(b.data(), b.size(), &p), 300u);
    EXPECT_EQ(p[299].info_offset, 299 * 16 + 8);
    free(p);
    expect_same_index(b, "many");
}

}  // namespace

// The package HUD's creation over one hostile file on the recording
// backend: the input stands as the free-roam bundle, the race bundle and the
// skin texture file, so hud_init's scans (packs, slot tables, the metadata
// walk with fonts and the city record) and every layout's loading (packages,
// images by key, key objects, group centres) and the skin look-ups all read
// it. Nothing may read outside the file, the diagnostics stay a terminated
// text, and the HUD leaves no GPU object behind.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fx_chunk.h"
#include "hud/hud.h"
#include "hud/hud_internal.h"
#include "rhi/rhi_record.h"

namespace {
std::string g_root;
const char* const AS_FILES[] = {"GLOBAL/InGameFreeRoam.bun", "GLOBAL/InGameRace.bun",
                                "GLOBAL/HUD_CustomTextures_ALL.bin"};

bool write_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}
}  // namespace

// The other files are there and empty, so a run says only what the input
// makes it say.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_root = fx_temp_dir("fuzz_hud_init");
    std::string mk = "mkdir -p '" + g_root + "/GLOBAL' '" + g_root + "/LANGUAGES' '" + g_root + "/TRACKS'";
    if (system(mk.c_str()) != 0) return 1;
    for (int i = 0; i < HUD_FILE_COUNT; i++) {
        char rel[64];
        hud_file_path(i, rel, sizeof rel);
        if (!write_file(g_root + "/" + rel, nullptr, 0)) return 1;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    for (const char* rel : AS_FILES)
        if (!write_file(g_root + "/" + rel, data, size)) return 0;
    rhi_record_counts before = rhi_record_live();
    hud_state* h = hud_init(g_root.c_str());
    if (!h) return 0;
    for (int l = 0; l < HUD_LAYOUT_COUNT; l++) {
        if (!load_layout(h, l)) continue;
        for (uint64_t i = 0; i < h->package.object_count; i++) {
            if (h->package.objects[i].type != HA_TYPE_IMAGE) continue;
            // Skin 3: its own file, then 00, then the authored image.
            int owned = 0;
            hud_resource_texture t = image_texture(h, (int)i, 3, 10500, &owned);
            if (owned) rhi_texture_destroy(t.texture);
        }
    }
    if (strnlen(h->diagnostics, sizeof h->diagnostics) >= sizeof h->diagnostics) __builtin_trap();
    hud_free(&h);
    rhi_record_counts after = rhi_record_live();
    if (after.textures != before.textures || after.buffers != before.buffers || after.shaders != before.shaders)
        __builtin_trap();
    return 0;
}

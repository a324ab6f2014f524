// One package HUD frame over a hostile data file on the recording backend.
// The input opens with the frame: two u16 viewport sides, a viewport-free
// hud_frame_input's bytes (its pointers replaced by the pools below, its
// counts kept as they come) and the world points of the route and the
// markers; the rest stands as the free-roam, race and drag bundles (their
// packages, textures and fonts). A click on the frame is picked back. Nothing
// may read outside the inputs, the diagnostics stay a terminated text, the
// command state saves and restores pair up and the HUD leaves no GPU object
// behind.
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
const char* const AS_FILES[] = {"GLOBAL/InGameFreeRoam.bun", "GLOBAL/InGameRace.bun", "GLOBAL/InGameDrag.bun"};
enum { POOL_POINTS = 4200, HEAD = 4 + sizeof(hud_frame_input) };
float g_pool[POOL_POINTS][2];

bool write_file(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_root = fx_temp_dir("fuzz_hud_draw");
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
    uint8_t head[HEAD] = {};
    size_t taken = size < HEAD ? size : HEAD;
    memcpy(head, data, taken);
    const uint8_t* file = data + taken;
    size_t file_size = size - taken;
    for (const char* rel : AS_FILES)
        if (!write_file(g_root + "/" + rel, file, file_size)) return 0;

    uint16_t w, h;
    memcpy(&w, head, 2);
    memcpy(&h, head + 2, 2);
    hud_frame_input in;
    memcpy(&in, head + 4, sizeof in);
    // The route's and the markers' points: the file's bytes, over and over.
    memset(g_pool, 0, sizeof g_pool);
    if (file_size)
        for (size_t i = 0; i < sizeof g_pool; i++) ((uint8_t*)g_pool)[i] = file[i % file_size];
    in.route = g_pool;
    if (in.route_count > POOL_POINTS) in.route_count = POOL_POINTS;
    in.opponents_xy = g_pool;
    if (in.opponent_count > POOL_POINTS) in.opponent_count = POOL_POINTS;
    in.nav_nodes = nullptr;
    in.nav_node_count = 0;

    rhi_record_counts before = rhi_record_live();
    hud_state* hud = hud_init(g_root.c_str());
    if (!hud) return 0;
    rhi_record_clear_log();
    if (rhi_frame_begin(nullptr) == RHI_OK) {
        hud_draw(hud, nullptr, nullptr, &in, w % 4097, h % 4097);
        rhi_frame_end();
    }
    int saves = 0, restores = 0;
    for (uint32_t i = 0; i < rhi_record_cmd_count(); i++) {
        saves += rhi_record_cmd_at(i)->op == RHI_REC_SAVE_STATE;
        restores += rhi_record_cmd_at(i)->op == RHI_REC_RESTORE_STATE;
    }
    if (saves != restores) __builtin_trap();
    float x, y;
    hud_pick(hud, (float)(w % 200) / 100 - 1, (float)(h % 200) / 100 - 1, &x, &y);
    if (strnlen(hud->diagnostics, sizeof hud->diagnostics) >= sizeof hud->diagnostics) __builtin_trap();
    hud_free(&hud);
    rhi_record_clear_log();
    rhi_record_counts after = rhi_record_live();
    if (after.textures != before.textures || after.buffers != before.buffers || after.shaders != before.shaders)
        __builtin_trap();
    return 0;
}

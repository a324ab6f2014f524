// The texture-override index and upload over arbitrary DDS files, on the
// recording backend: whatever the header and the pixel bytes hold, indexing
// and uploading must neither crash nor read outside the file. Input: byte 0
// chooses the game texture (scale shift, blend, usage, alpha plane), byte 1
// the upload path and the pack; the rest is the file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/kz_texture.h"
#include "fx_chunk.h"
#include "render/render.h"
#include "render/tex_override.h"
#include "rhi/rhi_record.h"

namespace {
std::string g_dir;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    g_dir = fx_temp_dir("fuzz-texovr");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1 << 16) return 0;
    uint8_t game = data[0], mode = data[1];
    const char* name = mode & 2 ? "/0A1B2C3D@WHEELS_f.dds" : "/0A1B2C3D.dds";
    std::string path = g_dir + name;
    if (!fx_write_file(path, data + 2, size - 2)) return 0;
    g_tex_s3tc = mode & 1;
    if (tex_override_init(g_dir.c_str(), mode & 4 ? 1 : 0) > 0) {
        const tex_override_entry* e = tex_override_entries();
        decoded_texture t{};
        int shift = game & 3;
        t.width = (uint32_t)(e->width >> shift);
        t.height = (uint32_t)(e->height >> shift);
        t.draw_blend = (game >> 2) & 1;
        t.draw_usage = (game >> 3) & 3;
        t.alpha = game & 0x20 ? (uint8_t*)"" : nullptr;  // only tested for null
        for (int k = 0; k < 2; k++) {
            rhi_handle h = tex_override_upload(0x0A1B2C3Du, mode & 8 ? "wheels" : nullptr, &t);
            rhi_texture_destroy(h);
        }
        tex_override_stats();
    }
    tex_override_shutdown();
    unlink(path.c_str());
    return 0;
}

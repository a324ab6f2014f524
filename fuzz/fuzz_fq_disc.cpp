// Disc-image look-ups: the XDVDFS search over an image whose volume
// descriptor is the input (64 KB of zeros in front), and the PS2 and Xbox
// icon loaders over the same bytes read from a file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/fqui_controller.h"
#include "ui/fqui_tex.h"

// Each run searches the padded image in memory for four paths, then writes the bare and the padded
// bytes to two files and loads icons from both into one texture library. The folder name is kept
// in g_dir, so later runs overwrite the same two files.
static std::string g_dir;

static void cleanup(void) {
    unlink((g_dir + "/ps2.iso").c_str());
    unlink((g_dir + "/xbox.iso").c_str());
    rmdir(g_dir.c_str());
}

static bool write_file(const std::string& path, const uint8_t* p, size_t n) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(p, 1, n, f) == n;
    // fclose comes first so that the file is closed even after a short write; its own failure
    // counts because buffered bytes may only be written there.
    return fclose(f) == 0 && ok;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_dir.empty()) {
        char tmpl[] = "/tmp/fuzz-fq-disc-XXXXXX";
        if (!mkdtemp(tmpl)) return 0;
        g_dir = tmpl;
        atexit(cleanup);
    }
    std::vector<uint8_t> x(0x10000, 0);
    x.insert(x.end(), data, data + size);
    uint64_t off = 0, len = 0;
    for (const char* path : {"/RKPZONES/ZZDATA5.BIN", "a", "A/B/C", "//"}) {
        // Comparing len with the space left after off avoids the sum off + len, which could wrap
        // in 64 bits.
        if (fq_xdvdfs_find(x.data(), x.size(), path, &off, &len) && (off > x.size() || len > x.size() - off))
            __builtin_trap();
    }
    if (!write_file(g_dir + "/ps2.iso", data, size) || !write_file(g_dir + "/xbox.iso", x.data(), x.size())) return 0;
    fq_controller ctl;
    fq_texlib lib;
    fq_controller_init(&ctl);
    fq_texlib_init(&lib);
    int a = fq_controller_load_ps2(&ctl, &lib, (g_dir + "/ps2.iso").c_str());
    if (a != ctl.ps2_loaded || lib.count != (a ? 19 : 0)) __builtin_trap();
    int before = lib.count;
    int b = fq_controller_load_xbox(&ctl, &lib, (g_dir + "/xbox.iso").c_str());
    // Xbox icons are added to the PS2 ones: if before is 19, success must leave 20 to 42 textures
    // and failure 19.
    if (b != ctl.xbox_loaded || (b ? lib.count <= before || lib.count > before + 23 : lib.count != before))
        __builtin_trap();
    fq_texlib_free(&lib);
    return 0;
}

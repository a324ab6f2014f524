// The front-end resource set over an arbitrary front-end bundle (plain or
// one JDLZ/HUFF block) in a data folder of its own: whatever loads is
// consistent, every package parses or fails cleanly, the skin resolves.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/fqui_assets.h"
#include "ui/fqui_vrn.h"

// Each run overwrites one bundle file, opens the resource set from its folder, cross-checks what
// was loaded and closes the set again. The folder is made on the first call and its name stays in
// g_dir, so later runs reuse it until the exit handler removes it. File trouble ends a run
// quietly, while a broken expectation traps.
static std::string g_dir;

static void cleanup(void) {
    // Innermost first, because rmdir only removes empty folders.
    unlink((g_dir + "/FRONTEND/FrontB.lzc").c_str());
    rmdir((g_dir + "/FRONTEND").c_str());
    rmdir(g_dir.c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_dir.empty()) {
        char tmpl[] = "/tmp/fuzz-fq-assets-XXXXXX";
        if (!mkdtemp(tmpl)) return 0;
        g_dir = tmpl;
        mkdir((g_dir + "/FRONTEND").c_str(), 0700);
        atexit(cleanup);
    }
    FILE* f = fopen((g_dir + "/FRONTEND/FrontB.lzc").c_str(), "wb");
    if (!f) return 0;
    bool written = fwrite(data, 1, size, f) == size;
    if (fclose(f) != 0 || !written) return 0;
    fq_assets a;
    char err[256];
    int ok = fq_assets_open_ingame(&a, g_dir.c_str(), nullptr, err, sizeof err);
    // The result must be exactly 1 with packages and 0 without.
    if (ok != (a.package_count > 0) || strlen(a.log) >= sizeof a.log) __builtin_trap();
    for (int i = 0; i < a.package_count; i++) {
        fq_package_entry* e = fq_assets_package_at(&a, i);
        // The lookup must give back this very entry, so two packages sharing a hash would trap.
        if (fq_assets_package_by_key(&a, e->hash) != e) __builtin_trap();
        fq_package p;
        char perr[160];
        if (fq_vrn_parse(e->bytes, e->len, &p, perr, sizeof perr)) {
            for (uint32_t r = 0; r < p.resource_count; r++) {
                fq_assets_texture_for(&a, p.resources[r].name);
                fq_assets_face(&a, p.resources[r].name);
            }
            fq_vrn_free(&p);
        }
    }
    // The upper bound is inclusive: with 3 textures, 0 to 3 pass.
    for (int i = 0; i < a.face_count; i++)
        if (a.faces[i].texture < 0 || a.faces[i].texture > a.textures.count) __builtin_trap();
    fq_skin skin;
    fq_skin_resolve(&skin, &a);
    // Written as a negated range so that NaN traps too.
    if (!(skin.slider_centroid >= -0.5f && skin.slider_centroid <= 0.5f)) __builtin_trap();
    fq_assets_close(&a);
    return 0;
}

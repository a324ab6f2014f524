// The HUD's strict package and font reader.
#include "hud/hud_asset.h"

#include <cstring>

#include "ui/fqui_util.h"

uint32_t ha_hash(const char* text) { return fq_hash_upper(text ? text : ""); }

uint32_t ha_texture_hash(const char* file_name) {
    if (!file_name) return 0;
    // The city map is named after its track, not its file.
    if (std::strcmp(file_name, "Track4000_map.tga") == 0) return ha_hash("TRACKMAP4000");
    size_t n = strnlen(file_name, 4097);
    if (n > 4096) return 0;
    char buf[4097];
    std::memcpy(buf, file_name, n);
    buf[n] = 0;
    if (n > 3) {
        char ext[5];
        for (int i = 0; i < 4; i++) {
            char c = buf[n - 4 + i];
            ext[i] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
        }
        ext[4] = 0;
        if (std::strcmp(ext, ".tga") == 0 || std::strcmp(ext, ".bmp") == 0) buf[n - 4] = 0;
    }
    return ha_hash(buf);
}

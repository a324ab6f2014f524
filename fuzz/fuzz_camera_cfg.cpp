// camera.cfg reading over arbitrary file contents, then a save and a reload
// that must give the same settings back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "render/camera.h"

static std::string scratch(const char* tag) {
    const char* tmp = getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_camera_cfg." + std::to_string((long)getpid()) + tag;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string in_path = scratch(".in");
    static const std::string out_path = scratch(".out");
    FILE* f = fopen(in_path.c_str(), "wb");
    if (!f) return 0;
    if (size) fwrite(data, 1, size, f);
    fclose(f);

    cam_settings s;
    if (cam_settings_load(&s, in_path.c_str()) != 1) __builtin_trap();
    if (s.option_p1 < 0 || s.option_p1 > 4 || s.option_p2 < 0 || s.option_p2 > 4) __builtin_trap();
    if (s.right_mouse_look != 0 && s.right_mouse_look != 1) __builtin_trap();

    // Only 50 settings exist; each is saved and read back once, so the
    // synced save does not throttle the reader.
    static bool checked[5][5][2];
    if (checked[s.option_p1][s.option_p2][s.right_mouse_look]) return 0;
    checked[s.option_p1][s.option_p2][s.right_mouse_look] = true;
    if (cam_settings_save(&s, out_path.c_str()) != 1) __builtin_trap();
    cam_settings back;
    if (cam_settings_load(&back, out_path.c_str()) != 1) __builtin_trap();
    if (back.option_p1 != s.option_p1 || back.option_p2 != s.option_p2 ||
        back.right_mouse_look != s.right_mouse_look)
        __builtin_trap();
    return 0;
}

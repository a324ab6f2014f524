// Capture scripts of any bytes replayed on a pause menu without front-end
// data: after a control word (duration and window size) the input is the
// script text. Every token either acts or fails the replay; nothing else.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "menu/pause_menu.h"

namespace {

pause_menu* menu() {
    static pause_menu* m = pause_menu_create("/nonexistent-tarvex-data");
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t control;
    memcpy(&control, data, 4);
    pause_menu* m = menu();
    if (!m) return 0;
    std::string script((const char*)data + 4, size - 4);
    float duration = (float)(control % 3000);
    int w = (int)((control >> 12) % 2000) - 10, h = (int)((control >> 22) % 1200) - 10;
    const char* text = (control & 0x800) ? nullptr : script.c_str();
    pause_menu_capture_replay(m, text, duration, w, h);
    pause_menu_capture_replay(m, text, -1.0f, w, h);
    // Leave it closed for the next input.
    for (int i = 0; i < 40 && pause_menu_is_open(m); i++) pause_menu_update(m, 0.1f);
    if (pause_menu_is_open(m)) {
        pause_menu_open(m);
        pause_menu_capture_replay(m, "0:Escape", 400, 640, 480);
    }
    return 0;
}

// The command line over arbitrary words: the input split at NUL bytes into at
// most 64 words, scanned, checked and screened for modes not built. Whatever
// the words, the run settings stay consistent and nothing reads outside them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver/main_debug.h"
#include "driver/main_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words = {"tarvex"};
    size_t start = 0;
    for (size_t i = 0; i <= size && words.size() < 65; i++) {
        if (i == size || data[i] == 0) {
            words.emplace_back((const char*)data + start, i - start);
            start = i + 1;
        }
    }
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    static const dbg_state fresh;
    static dbg_state dbg;
    dbg = fresh;
    run_settings run;
    int st = opt_parse((int)words.size(), argv.data(), &run, &dbg);
    if (st == OPT_CONTINUE) st = opt_check(&run);

    if (st != OPT_CONTINUE && st != 1 && st != 2) __builtin_trap();
    if (!run.data_dir || !run.car || !run.track) __builtin_trap();
    if (st == OPT_CONTINUE) {
        if (run.width < 64 || run.width > 7680 || run.height < 64 || run.height > 4320) __builtin_trap();
        if (run.camera < -1 || run.camera > 4) __builtin_trap();
        if (!(dbg.rain_intensity >= 0.0f && dbg.rain_intensity <= 1.0f)) __builtin_trap();
        if (run.shot_path && strlen(run.shot_path) >= OPT_SHOT_PATH_LEN) __builtin_trap();
        if (run.capture_run && run.display_sync && run.shot_path) __builtin_trap();
    }
    return 0;
}

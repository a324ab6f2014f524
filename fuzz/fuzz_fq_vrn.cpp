// Screen-package parser over arbitrary bytes: an accepted package's every
// string and array is walked; a failed parse leaves the record empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ui/fqui_vrn.h"

// Sums every value read, so nothing is optimised away.
static size_t g_sink;

static void touch(const char* s) {
    if (s) g_sink += strlen(s);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> in(data, data + size);
    // An empty input goes in as a null pointer with size 0.
    const uint8_t* p = in.empty() ? nullptr : in.data();
    // The peeked name belongs to the caller and may be null, which both touch and free accept.
    char* name = fq_vrn_peek_name(p, size);
    touch(name);
    free(name);
    fq_package pkg;
    char err[64];
    int ok = fq_vrn_parse(p, size, &pkg, err, sizeof err);
    // err starts uninitialised, so the parse has to write a terminator within the 64 bytes on
    // success as well as on failure.
    if (memchr(err, 0, sizeof err) == nullptr) __builtin_trap();
    if (!ok) {
        // This path returns without fq_vrn_free, so a failed parse must not leave anything
        // allocated in pkg.
        if (pkg.objects || pkg.name || pkg.object_count) __builtin_trap();
        return 0;
    }
    touch(pkg.name);
    touch(pkg.file_name);
    for (uint32_t i = 0; i < pkg.resource_count; i++) touch(pkg.resources[i].name);
    // Each type takes eight values in one flat array: a type_count of 3 reads types[0] to
    // types[23].
    for (uint32_t i = 0; i < pkg.type_count * 8; i++) g_sink += pkg.types[i];
    for (int32_t i = 0; i < pkg.target_count; i++)
        for (uint32_t k = 0; k < pkg.targets[i].word_count; k++) g_sink += pkg.targets[i].words[k];
    for (int32_t i = 0; i < pkg.object_count; i++) {
        const fq_object& o = pkg.objects[i];
        touch(o.text);
        // Only a null result traps, so with duplicate guids the look-up may return a different
        // object.
        if (fq_vrn_find_guid(&pkg, o.guid) == nullptr) __builtin_trap();
        for (int32_t s = 0; s < o.script_count; s++) {
            const fq_script& sc = o.scripts[s];
            for (int32_t t = 0; t < sc.track_count; t++)
                for (int32_t k = 0; k < sc.tracks[t].key_count; k++) g_sink += (size_t)sc.tracks[t].keys[k].time;
            for (int32_t e = 0; e < sc.event_count; e++) g_sink += sc.events[e].time;
        }
        for (int32_t r = 0; r < o.response_count; r++)
            for (int32_t c = 0; c < o.responses[r].command_count; c++) touch(o.responses[r].commands[c].text);
    }
    fq_vrn_free(&pkg);
    // The asm takes g_sink as an input, which forces the compiler to produce the sum.
    __asm__ volatile("" : : "r"(g_sink));
    return 0;
}

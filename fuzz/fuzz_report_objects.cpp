// A region bundle of arbitrary bytes through the object census walk and the
// transform audit's walk: the counters stay consistent with each other.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "driver/main_report_objects.h"

// Runs one input through two walkers and traps when their tallies disagree. kz_census_walk yields
// an object count, and kz_audit_meshes then fills a ta_stats from the same buffer. Its header and
// class histograms must each add up to that count.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* quiet = freopen("/dev/null", "w", stdout);
    (void)quiet;
    if (size > 1 << 20 || size == 0) return 0;
    std::vector<uint8_t> buf(data, data + size);
    // The first byte sets the threshold in steps of 8, so 5 gives 40, and it is still walked as
    // data.
    float threshold = (float)(data[0] * 8);
    int32_t objects = 0, over = 0;
    kz_census_walk(buf.data(), 0, (int32_t)size, "STREAMFUZZ", threshold, &objects, &over);
    if (over < 0 || over > objects) __builtin_trap();
    ta_stats s;
    ta_stats_init(&s);
    kz_audit_meshes(buf.data(), 0, (int32_t)size, &s);
    int64_t heads = 0, classes = 0, with = 0;
    for (int32_t v : s.header_leaves) heads += v;
    for (int c = 0; c < 8; c++) classes += s.class_objects[c], with += s.class_matrix[c];
    if (s.objects != objects) __builtin_trap();
    if (heads != s.objects || classes != s.objects || with != s.with_matrix) __builtin_trap();
    if (s.rotated + s.translated + s.identity != s.objects) __builtin_trap();
    for (int32_t q : s.quota)
        if (q < 0 || q > 3) __builtin_trap();
    return 0;
}

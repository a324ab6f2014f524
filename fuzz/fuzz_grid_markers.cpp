// A start-grid marker file from arbitrary bytes through the grid audit's
// reader and report (first byte: the event's low bits over 4000): no crash,
// no read outside the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "driver/main_audit_grid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* quiet = freopen("/dev/null", "w", stdout);
    (void)quiet;
    if (size < 1 || size > 1 << 20) return 0;
    int32_t event = 4000 + data[0] % 4;
    std::vector<uint8_t> file(data + 1, data + size);
    static ga_slot slots[64];
    ga_read_markers(file.data(), (int32_t)file.size(), event, slots, 64);
    static scene empty = {};
    race_record race = {};
    race.armed = 1;
    race.gate_count = 1 + data[0] % RACE_MAX_GATES;
    grid_audit(&empty, file.data(), (int32_t)file.size(), event, "fuzz", &race);
    return 0;
}

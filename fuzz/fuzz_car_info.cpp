// A car geometry file of arbitrary bytes through the car information walk
// with the material dump on for every object (or, for odd-sized inputs, for
// the objects whose name holds "A"): no read outside the input, counters
// consistent.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "driver/main_report_car.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The walk prints; the lines are not what is checked.
    if (!freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    std::vector<uint8_t> buf(data, data + size);  // exactly the input: reads past it trip the sanitizer
    setenv("KZ_MATDUMP", size & 1 ? "A" : "", 1);
    long parts = 0, per[CAR_INFO_CATEGORIES] = {};
    car_info_walk(buf.data(), 0, (int32_t)size, &parts, per);
    long sum = 0;
    for (long c : per) {
        if (c < 0) __builtin_trap();
        sum += c;
    }
    if (sum > parts || parts < 0 || parts > (long)size / 8) __builtin_trap();
    return 0;
}

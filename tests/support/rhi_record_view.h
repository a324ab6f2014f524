// Reading back what the recording backend holds, for suites that check the
// bytes a module handed to the interface.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "rhi/rhi_record.h"

// A live buffer's bytes as elements of T (empty for a stale handle).
template <class T>
std::vector<T> rhi_record_buffer_as(rhi_handle b) {
    uint64_t n = 0;
    const uint8_t* p = rhi_record_buffer_data(b, &n);
    std::vector<T> v((size_t)(n / sizeof(T)));
    if (p && n) memcpy(v.data(), p, v.size() * sizeof(T));
    return v;
}

# The triangle index is built by worker threads on large scenes: the suite
# runs under ThreadSanitizer as well (scripts/test).
tarvex_tsan_suite(${name})

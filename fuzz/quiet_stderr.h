// Silences standard error around a call whose failure lines would flood the
// fuzzer's log; the sanitizers keep reporting to the real standard error.
#pragma once
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstdint>

struct quiet_stderr {
    int saved = dup(2);
    quiet_stderr() {
        static int original = [] {
            int fd = dup(2);
            __sanitizer_set_report_fd((void*)(intptr_t)fd);
            return fd;
        }();
        (void)original;
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 2);
            close(null);
        }
    }
    ~quiet_stderr() {
        if (saved >= 0) {
            dup2(saved, 2);
            close(saved);
        }
    }
};

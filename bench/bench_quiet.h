// Keeps what the code under measure prints out of the benchmark's table
// while it lives.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

struct quiet_stdout {
    int saved = -1;
    quiet_stdout() {
        std::fflush(stdout);
        saved = dup(1);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            close(null);
        }
    }
    ~quiet_stdout() {
        std::fflush(stdout);
        if (saved >= 0) {
            dup2(saved, 1);
            close(saved);
        }
    }
};

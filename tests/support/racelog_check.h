// Runs the race log checker (tests/racelog_csv.py under /usr/bin/python3,
// Python's csv module) on a log file: its parsed rows, fields joined by tabs,
// one per line; status gets the checker's exit status.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

inline std::string racelog_csv_rows(const std::string& path, int* status) {
    const char* src = getenv("TARVEX_SOURCE_DIR");
    std::string cmd =
        std::string("/usr/bin/python3 ") + (src ? src : ".") + "/tests/racelog_csv.py '" + path + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    *status = pclose(p);
    return out;
}

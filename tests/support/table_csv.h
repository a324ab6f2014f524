// Reads a table CSV (header line, then rows) through Python's csv module in
// strict mode (tests/table_csv.py under /usr/bin/python3), which also checks
// that every row is as wide as the header. The rows, header first; status
// gets the checker's exit status and err what it said.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::vector<std::string>> table_csv_rows(const std::string& path, int* status,
                                                            std::string* err = nullptr) {
    const char* src = getenv("TARVEX_SOURCE_DIR");
    std::string cmd = std::string("/usr/bin/python3 ") + (src ? src : ".") + "/tests/table_csv.py '" + path + "' 2>&1";
    std::vector<std::vector<std::string>> rows;
    *status = -1;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return rows;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    *status = pclose(p);
    if (*status != 0) {
        if (err) *err = out;
        return {};
    }
    std::stringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> row;
        size_t at = 0;
        for (;;) {
            size_t tab = line.find('\t', at);
            row.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        rows.push_back(row);
    }
    return rows;
}

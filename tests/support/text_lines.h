// Searches over a program's captured output.
#pragma once
#include <string>
#include <vector>

// Non-overlapping occurrences of what in s.
inline int text_count(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += what.size()) n++;
    return n;
}

// The lines of s that begin with prefix, without their line breaks.
inline std::vector<std::string> text_lines_with(const std::string& s, const std::string& prefix) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < s.size()) {
        size_t end = s.find('\n', at);
        if (end == std::string::npos) end = s.size();
        std::string line = s.substr(at, end - at);
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
        at = end + 1;
    }
    return out;
}

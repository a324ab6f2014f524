// The program's own start-up in this process, on the OpenGL backend, from a
// command line of words: for suites that then drive the loop themselves.
#pragma once
#include <string>
#include <vector>

#include "driver/main_debug.h"
#include "driver/main_startup.h"
#include "driver/main_state.h"

struct main_inproc {
    std::vector<std::string> words;  // the options point into them for the whole run
    std::vector<char*> argv;
};

// Resets run and the debug state, points run's command line at "tarvex"
// followed by words, and runs the start-up; its result.
inline int main_inproc_start(main_run* run, main_inproc* p, std::vector<std::string> words) {
    p->words = {"tarvex"};
    p->words.insert(p->words.end(), words.begin(), words.end());
    p->argv.clear();
    for (std::string& w : p->words) p->argv.push_back(w.data());
    *run = main_run{};
    g_dbg = dbg_state{};
    run->argc = (int)p->argv.size();
    run->argv = p->argv.data();
    return main_startup(run, RHI_BACKEND_GL);
}

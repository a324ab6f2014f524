/*
 * Holds a fixed table of menu packages with the scripts, durations and end messages of their entry
 * and exit. gt_find picks a row by package name, ignoring case, and the exit helpers answer 0 when
 * there is no row.
 */
#include "menu/gui_timing.h"

#include <strings.h>

#include "ui/fqui_util.h"

namespace {

#define PAUSE_ENTRY {{0xBDFD2DF9u, 0, 0}, {GT_MSG_ENTRY_DONE_PAUSE, 2, 320}}
#define PAUSE_EXIT {{0xAADD0187u, 0, 0}, {GT_MSG_EXIT_DONE, 2, 320}}
#define OPTIONS_ENTRY {{0xBDFD2DF9u, 0, 0}, {GT_MSG_ENTRY_DONE, 2, 320}}
// The end time is a parameter because the done message may come well before the script's own end,
// as at 140 of 500 ms in UI_Options.
#define LIST_EXIT(done) {{0xAADD0187u, 0, 0}, {0x84378BEFu, 2, 0}, {GT_MSG_EXIT_DONE, 2, done}}
#define DIALOG_ENTRY {{0xBDFD2DF9u, 1, 0}, {GT_MSG_ENTRY_DONE, 2, 180}}
#define DIALOG_EXIT {{0xAADD0187u, 1, 0}, {GT_MSG_EXIT_DONE, 2, 140}}

// The event counts must match the macros beside them, as unused array entries are just zeros. The
// last column repeats the time of the row's final exit event.
const package_timing k_packages[] = {
    {"UI_pause.vrn", "call", 320, 2, PAUSE_ENTRY, "Forward", 320, 2, PAUSE_EXIT, 320},
    {"UI_PauseOptionsMain.vrn", "CALL", 320, 2, PAUSE_ENTRY, "Forward", 320, 2, PAUSE_EXIT, 320},
    {"UI_PauseOptions.vrn", "CALL", 320, 2, OPTIONS_ENTRY, "FORWARD", 320, 3, LIST_EXIT(320), 320},
    {"UI_Options.vrn", "call", 500, 2, OPTIONS_ENTRY, "Forward", 500, 3, LIST_EXIT(140), 140},
    {"UI_PC_Customize_Options.vrn", "call", 500, 2, OPTIONS_ENTRY, "FORWARD", 500, 3, LIST_EXIT(140), 140},
    {"UI_InGameDialog.vrn", "call", 180, 2, DIALOG_ENTRY, "FORWARD", 140, 2, DIALOG_EXIT, 140},
    {"GenericDialog_SMALL.vrn", "call", 180, 2, DIALOG_ENTRY, "Forward", 140, 2, DIALOG_EXIT, 140},
};
constexpr int k_package_count = (int)(sizeof(k_packages) / sizeof(k_packages[0]));

}  // namespace

const package_timing* gt_find(const char* package) {
    if (!package) return nullptr;
    for (const package_timing& row : k_packages)
        if (strcasecmp(row.package, package) == 0) return &row;
    return nullptr;
}

int32_t gt_exit_complete_ms(const char* package) {
    const package_timing* row = gt_find(package);
    return row ? row->exit_complete_ms : 0;
}

uint32_t gt_exit_script_hash(const package_timing* row) { return row ? fq_hash_upper(row->exit_script) : 0; }

int32_t gt_count(void) { return k_package_count; }

// Null outside the table, so a caller can count up until it gets null.
const package_timing* gt_at(int i) { return i >= 0 && i < k_package_count ? &k_packages[i] : nullptr; }

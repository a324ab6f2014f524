// Placement marks: spots the developer drives to and records as a defect or
// as where something should be, echoed on standard output when taken and
// exported as text to the clipboard or to "placement_marks.txt" in the
// working folder. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "devui/dbg_state.h"

enum {
    MARK_MAX = 256,
    MARK_LINE_MAX = 320,
    MARK_TEXT_MAX = 82048,
    MARK_ASSET_LEN = 32,
    MARK_DISTRICT_LEN = 24,
    MARK_NOTE_LEN = 64,
    MARK_STATUS_LEN = 256,
};

enum { MARK_DEFECT = 0, MARK_SHOULD_BE = 1 };

struct placement_mark {
    int32_t kind;  // MARK_DEFECT or MARK_SHOULD_BE
    float x, y, z;
    float ground_z;
    int32_t ground_kind;  // 1 road, 2 terrain, else none
    char asset[MARK_ASSET_LEN];
    char district[MARK_DISTRICT_LEN];
    char note[MARK_NOTE_LEN];
};

// Takes a mark from the record's probe and the current note; with MARK_MAX
// marks held nothing happens. Prints its line on standard output.
void mark_capture(const dbg_state* dbg, int kind);
// One mark's line (number index + 1), without a newline; its length.
int mark_line(const placement_mark* mark, int index, char buffer[MARK_LINE_MAX]);
// The export text, cut at MARK_TEXT_MAX - 1 bytes; its length.
size_t mark_text(const dbg_state* dbg, char buffer[MARK_TEXT_MAX]);
// Replaces path with the export text in one step: 1 written, 0 failed with
// the old file kept.
int mark_write(const dbg_state* dbg, const char* path);

int mark_count(void);
const placement_mark* mark_at(int index);
char* mark_note(void);  // the MARK_NOTE_LEN note new marks copy
const char* mark_status(void);
void mark_undo(void);
void mark_clear(void);

/*
 * Records spots under the car's probe as numbered marks, lists them in the inspector and exports
 * them as text. mark_capture copies the probe and the current note into the next slot of a fixed
 * array. mark_line formats one mark, both for the echo on standard output and for mark_text, whose
 * result goes to the clipboard or the file. Marks, note, status and text buffers are unlocked
 * file-level state, so calls must stay on one thread. A mark's number is its position plus one, so
 * undoing a mark frees its number for the next one.
 */
#include "devui/dbgui_marks.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "devui/dbgui_internal.h"
#include "devui/dbgui_shim.h"
#include "platform/platform_files.h"

namespace {

placement_mark g_marks[MARK_MAX];
int g_nmarks = 0;
char g_mark_note[MARK_NOTE_LEN];
int32_t g_hotkeys = 1;
char g_status[MARK_STATUS_LEN];
// Kept off the stack because of its size. A full set fits: 256 marks of at most 319 characters
// plus a newline take 81920 bytes, which leaves 128 for the heading and the closing zero.
char g_clip_text[MARK_TEXT_MAX];
char g_file_text[MARK_TEXT_MAX];

const char* kind_name(int32_t kind) { return kind == MARK_SHOULD_BE ? "SHOULD-BE" : "DEFECT"; }

const char* ground_name(int32_t kind) { return kind == 1 ? "ROAD" : kind == 2 ? "TERRAIN" : "none"; }

// Copies a published text of n bytes, cut to the mark's field.
void copy_cut(char* out, size_t out_size, const char* in, size_t in_size) {
    // The search for the terminator stops at in_size, so a source that fills its whole field is
    // still read within bounds. out_size must be at least 1, or the subtraction below wraps.
    size_t n = strnlen(in, in_size);
    if (n > out_size - 1) n = out_size - 1;
    memcpy(out, in, n);
    out[n] = 0;
}

}  // namespace

int mark_count(void) { return g_nmarks; }
const placement_mark* mark_at(int index) { return index >= 0 && index < g_nmarks ? &g_marks[index] : nullptr; }
char* mark_note(void) { return g_mark_note; }
const char* mark_status(void) { return g_status; }

void mark_undo(void) {
    // The slot keeps its contents until the next capture overwrites it, so a pointer from mark_at
    // may later show another mark.
    if (g_nmarks > 0) g_nmarks--;
}

void mark_clear(void) {
    g_nmarks = 0;
    g_status[0] = 0;
}

void dbgui_marks_reset(void) {
    mark_clear();
    g_mark_note[0] = 0;
    g_hotkeys = 1;
}

int mark_line(const placement_mark* m, int index, char buffer[MARK_LINE_MAX]) {
    int n = snprintf(buffer, MARK_LINE_MAX,
                     "MARK %02d %-9s x=%9.2f y=%9.2f z=%8.2f  groundZ=%8.2f cat=%-7s asset=%-28s district=%-3s note=%s",
                     index + 1, kind_name(m->kind), m->x, m->y, m->z, m->ground_z, ground_name(m->ground_kind),
                     m->asset[0] ? m->asset : "-", m->district[0] ? m->district : "-", m->note);
    // snprintf returns the length the uncut line would have had, so a wanted 340 is reported as
    // 319, the length really stored. The note stands last and is therefore cut first.
    return n < 0 ? 0 : n >= MARK_LINE_MAX ? MARK_LINE_MAX - 1 : n;
}

void mark_capture(const dbg_state* dbg, int kind) {
    if (g_nmarks >= MARK_MAX) return;
    // Filled in the slot just past the held marks; the count rises only at the end, so the old
    // count serves as the index. With 4 marks held, the new one prints as 05.
    placement_mark* m = &g_marks[g_nmarks];
    memset(m, 0, sizeof *m);
    m->kind = kind == MARK_SHOULD_BE ? MARK_SHOULD_BE : MARK_DEFECT;
    m->x = dbg->probe_pos[0];
    m->y = dbg->probe_pos[1];
    m->z = dbg->probe_pos[2];
    m->ground_z = dbg->probe_ground_z;
    m->ground_kind = dbg->probe_kind;
    copy_cut(m->asset, sizeof m->asset, dbg->probe_asset, sizeof dbg->probe_asset);
    copy_cut(m->district, sizeof m->district, dbg->district_name, sizeof dbg->district_name);
    copy_cut(m->note, sizeof m->note, g_mark_note, sizeof g_mark_note);
    char line[MARK_LINE_MAX];
    mark_line(m, g_nmarks, line);
    printf("%s\n", line);
    fflush(stdout);
    g_nmarks++;
}

size_t mark_text(const dbg_state* dbg, char buffer[MARK_TEXT_MAX]) {
    int head = snprintf(buffer, MARK_TEXT_MAX, "# Tarvex placement marks -- track %.*s, car %.*s\n",
                        (int)sizeof dbg->track_name - 1, dbg->track_name, (int)sizeof dbg->car_name - 1, dbg->car_name);
    size_t len = head < 0 ? 0 : (size_t)head;
    for (int i = 0; i < g_nmarks && len < MARK_TEXT_MAX - 1; i++) {
        char line[MARK_LINE_MAX + 1];
        int n = mark_line(&g_marks[i], i, line);
        line[n++] = '\n';
        // One byte stays reserved for the terminator. A line that does not fit is cut to the room
        // left, which brings len to the limit and ends the loop.
        size_t room = MARK_TEXT_MAX - 1 - len;
        size_t take = (size_t)n < room ? (size_t)n : room;
        memcpy(buffer + len, line, take);
        len += take;
    }
    buffer[len] = 0;
    return len;
}

int mark_write(const dbg_state* dbg, const char* path) {
    size_t n = mark_text(dbg, g_file_text);
    return pfile_replace(path, g_file_text, n) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The tab

static void probe_lines(const dbg_state* dbg) {
    ImGui::Text("probe   car");
    ImGui::Text("XYZ     %9.2f  %9.2f  %8.2f", dbg->probe_pos[0], dbg->probe_pos[1], dbg->probe_pos[2]);
    ImGui::Text("ground  z=%8.2f  %s", dbg->probe_ground_z, ground_name(dbg->probe_kind));
    ImGui::Text("under   %.31s", dbg->probe_asset[0] ? dbg->probe_asset : "(no covering surface)");
    ImGui::Text("district %.23s", dbg->district_name[0] ? dbg->district_name : "-");
}

static void hotkeys(const dbg_state* dbg) {
    if (!g_hotkeys) return;
    ImGuiIO& io = ImGui::GetIO();
    // M is ignored while a text field has the keyboard, so typing an "m" into the note takes no
    // mark. F9 and F10 type no text and skip that test. Passing false for repeat gives one mark
    // per press, however long the key is held.
    if (!io.WantTextInput && ImGui::IsKeyPressed(DBGUI_KEY_M, false))
        mark_capture(dbg, io.KeyShift ? MARK_SHOULD_BE : MARK_DEFECT);
    if (ImGui::IsKeyPressed(DBGUI_KEY_F9, false)) mark_capture(dbg, MARK_DEFECT);
    if (ImGui::IsKeyPressed(DBGUI_KEY_F10, false)) mark_capture(dbg, MARK_SHOULD_BE);
}

static void export_buttons(const dbg_state* dbg) {
    // The condition is read once here, so the block still closes correctly when Undo or Clear
    // empties the list between begin and end.
    ImGui::BeginDisabled(g_nmarks == 0);
    if (dbgui_button("Undo last")) mark_undo();
    ImGui::SameLine();
    if (dbgui_button("Clear all")) mark_clear();
    if (dbgui_button("Copy all to clipboard")) {
        mark_text(dbg, g_clip_text);
        ImGui::SetClipboardText(g_clip_text);
        snprintf(g_status, sizeof g_status, "%d mark(s) copied -- paste them straight into the report", g_nmarks);
    }
    ImGui::SameLine();
    if (dbgui_button("Write placement_marks.txt")) {
        if (mark_write(dbg, "placement_marks.txt"))
            snprintf(g_status, sizeof g_status, "wrote placement_marks.txt (%d marks) next to the working directory",
                     g_nmarks);
        else snprintf(g_status, sizeof g_status, "could not write placement_marks.txt");
    }
    ImGui::EndDisabled();
}

static void mark_list(void) {
    ImGui::Text("%d mark(s)", g_nmarks);
    ImGui::BeginChild("marklist", ImVec2(0, 260), true, ImGuiWindowFlags_HorizontalScrollbar);
    if (g_nmarks == 0) dbgui_text_disabled("(nothing marked yet)");
    for (int i = 0; i < g_nmarks; i++) {
        const placement_mark* m = &g_marks[i];
        if (m->kind == MARK_SHOULD_BE) dbgui_text_coloured(0.45f, 0.85f, 0.45f, "%02d %-9s", i + 1, kind_name(m->kind));
        else dbgui_text_coloured(0.95f, 0.55f, 0.35f, "%02d %-9s", i + 1, kind_name(m->kind));
        ImGui::SameLine();
        ImGui::Text("%8.1f %8.1f %7.1f  gz%7.1f %-7s %-28s %s", m->x, m->y, m->z, m->ground_z, ground_name(m->ground_kind),
                    m->asset[0] ? m->asset : "-", m->note);
    }
    ImGui::EndChild();
}

void dbgui_tab_marks(dbg_state* dbg) {
    ImGui::TextWrapped("Drive onto a spot, then mark it. M = the defect, Shift+M = where it should be. Fill the note "
                       "first so both ends of a pair share a name. (F9/F10 still work where the function row is "
                       "reachable.)");
    probe_lines(dbg);
    ImGui::SetNextItemWidth(320);
    ImGui::InputText("note", g_mark_note, sizeof g_mark_note);
    dbgui_note("note");
    dbgui_check("M / Shift+M hotkeys", &g_hotkeys);
    hotkeys(dbg);
    if (dbgui_button("Mark DEFECT (M)")) mark_capture(dbg, MARK_DEFECT);
    ImGui::SameLine();
    if (dbgui_button("Mark SHOULD-BE (Shift+M)")) mark_capture(dbg, MARK_SHOULD_BE);
    export_buttons(dbg);
    if (g_status[0]) dbgui_text_disabled("%s", g_status);
    mark_list();
}

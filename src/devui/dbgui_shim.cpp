/*
 * Wraps ImGui widgets for the inspector's tabs and remembers where they were drawn. A widget
 * wrapper draws its item and then calls dbgui_note, which has to come straight after because it
 * reads the library's last-item rectangle. The notes sit in one fixed table, looked up by label
 * through dbgui_item_rect, and dbgui_notes_clear empties it before a frame's widgets are drawn.
 * dbgui_open_tab leaves a label behind that dbgui_tab takes up when that tab is next drawn.
 */
#include "devui/dbgui_shim.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

enum { NOTE_COUNT = 512, NOTE_LABEL = 64 };

struct item_note {
    char label[NOTE_LABEL];
    dbgui_rect rect;
};

item_note g_notes[NOTE_COUNT];
char g_open_tab[NOTE_LABEL];
int g_note_count = 0;

}  // namespace

void dbgui_note(const char* label) {
    if (!label) return;
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    item_note* n = nullptr;
    // The first 63 characters decide a match, since that is all a note can store. A label drawn
    // twice reuses its note, so the last one drawn wins.
    for (int i = 0; i < g_note_count; i++)
        if (strncmp(g_notes[i].label, label, NOTE_LABEL - 1) == 0) n = &g_notes[i];
    if (!n) {
        // A full table drops new labels but goes on updating the known ones.
        if (g_note_count >= NOTE_COUNT) return;
        n = &g_notes[g_note_count++];
        snprintf(n->label, sizeof n->label, "%s", label);
    }
    n->rect = {a.x, a.y, b.x, b.y};
}

int dbgui_item_rect(const char* label, dbgui_rect* out) {
    for (int i = 0; i < g_note_count; i++)
        if (strncmp(g_notes[i].label, label, NOTE_LABEL - 1) == 0) {
            if (out) *out = g_notes[i].rect;
            return 1;
        }
    return 0;
}

void dbgui_notes_clear(void) { g_note_count = 0; }

void dbgui_separator_text(const char* text) {
    ImGui::Separator();
    ImGui::TextUnformatted(text);
}

void dbgui_item_tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

void dbgui_text_disabled(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ImGui::TextDisabledV(fmt, ap);
    va_end(ap);
}

void dbgui_text_coloured(float r, float g, float b, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ImGui::TextColoredV(ImVec4(r, g, b, 1.0f), fmt, ap);
    va_end(ap);
}

bool dbgui_button(const char* label) {
    bool hit = ImGui::Button(label);
    dbgui_note(label);
    return hit;
}

bool dbgui_check(const char* label, int32_t* flag) {
    bool b = *flag != 0;
    bool changed = ImGui::Checkbox(label, &b);
    dbgui_note(label);
    // Written only on a toggle, so another nonzero value such as 2 stays as it is until the user
    // clicks.
    if (changed) *flag = b ? 1 : 0;
    return changed;
}

bool dbgui_slider(const char* label, float* v, float lo, float hi, const char* format) {
    bool changed = ImGui::SliderFloat(label, v, lo, hi, format);
    dbgui_note(label);
    return changed;
}

bool dbgui_slider_int(const char* label, int32_t* v, int32_t lo, int32_t hi, const char* format) {
    int x = *v;
    bool changed = ImGui::SliderInt(label, &x, lo, hi, format);
    dbgui_note(label);
    if (changed) *v = x;
    return changed;
}

bool dbgui_colour(const char* label, float rgb[3]) {
    bool changed = ImGui::ColorEdit3(label, rgb);
    dbgui_note(label);
    return changed;
}

bool dbgui_combo_list(const char* label, int32_t* current, const char* const* items, int count) {
    int x = *current;
    // An index outside the table previews as "?" and is kept until an item is picked; picking the
    // current item again reports no change.
    const char* preview = x >= 0 && x < count ? items[x] : "?";
    bool changed = false;
    if (dbgui_begin_combo(label, preview)) {
        for (int i = 0; i < count; i++) {
            if (dbgui_selectable(items[i], i == x) && i != x) {
                *current = i;
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

bool dbgui_begin_combo(const char* label, const char* preview) {
    bool open = ImGui::BeginCombo(label, preview);
    dbgui_note(label);
    return open;
}

bool dbgui_selectable(const char* label, bool selected) {
    bool hit = ImGui::Selectable(label, selected);
    dbgui_note(label);
    if (selected) ImGui::SetItemDefaultFocus();
    return hit;
}

bool dbgui_radio(const char* label, bool active) {
    bool hit = ImGui::RadioButton(label, active);
    dbgui_note(label);
    return hit;
}

void dbgui_open_tab(const char* label) { snprintf(g_open_tab, sizeof g_open_tab, "%s", label ? label : ""); }

bool dbgui_tab(const char* label) {
    ImGuiTabItemFlags flags = 0;
    if (g_open_tab[0] && strncmp(g_open_tab, label, NOTE_LABEL - 1) == 0) {
        // The request is used up by the first tab that matches, so later frames leave the user's
        // own choice of tab alone.
        flags = ImGuiTabItemFlags_SetSelected;
        g_open_tab[0] = 0;
    }
    bool open = ImGui::BeginTabItem(label, nullptr, flags);
    dbgui_note(label);
    return open;
}

bool dbgui_section(const char* label, bool open) {
    bool shown = ImGui::CollapsingHeader(label, open ? ImGuiTreeNodeFlags_DefaultOpen : 0);
    dbgui_note(label);
    return shown;
}

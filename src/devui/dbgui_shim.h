// The few widgets of the inspector that the library version on hand spells
// differently, and the widget wrappers the tabs use: they take the debug
// record's 32-bit fields and note each item's rectangle under its label, so
// that a headless test can aim the mouse at a widget by name.
#pragma once
#include <imgui.h>

#include <cstdint>

// Names of the keys the inspector reads: the SDL backend fills the key
// table by scancode.
enum { DBGUI_KEY_M = 16, DBGUI_KEY_F9 = 66, DBGUI_KEY_F10 = 67 };

void dbgui_separator_text(const char* text);
void dbgui_item_tooltip(const char* text);
void dbgui_text_disabled(const char* fmt, ...) IM_FMTARGS(1);
void dbgui_text_coloured(float r, float g, float b, const char* fmt, ...) IM_FMTARGS(4);

bool dbgui_button(const char* label);
bool dbgui_check(const char* label, int32_t* flag);
bool dbgui_slider(const char* label, float* v, float lo, float hi, const char* format);
bool dbgui_slider_int(const char* label, int32_t* v, int32_t lo, int32_t hi, const char* format);
bool dbgui_colour(const char* label, float rgb[3]);
bool dbgui_combo_list(const char* label, int32_t* current, const char* const* items, int count);
bool dbgui_begin_combo(const char* label, const char* preview);
bool dbgui_selectable(const char* label, bool selected);
bool dbgui_radio(const char* label, bool active);
bool dbgui_tab(const char* label);
bool dbgui_section(const char* label, bool open);
void dbgui_note(const char* label);

// Test hooks: the rectangle of the last item drawn under that label in the
// latest frame (1), or 0 when it was not drawn; clearing starts a frame.
struct dbgui_rect {
    float x0, y0, x1, y1;
};
int dbgui_item_rect(const char* label, dbgui_rect* out);
void dbgui_notes_clear(void);
// Selects the tab of that label when it is next drawn.
void dbgui_open_tab(const char* label);

// The developer inspector: one Dear ImGui window over the shared debug
// record. It edits the record's settings in place and raises its one-shot
// requests; the driver serves them after the inspector's frame. Main thread
// only.
#pragma once
#include <SDL.h>

#include <cstdint>

#include "devui/dbg_state.h"

enum { DBGUI_TRACKS_SHOWN = 64, DBGUI_RIM_BRANDS_SHOWN = 32 };

// 1 on success, 0 when the OpenGL2 renderer backend cannot start.
int dbgui_init(SDL_Window* window, void* gl_context);
int dbgui_event(const SDL_Event* event);
int dbgui_want_mouse(void);
int dbgui_want_keyboard(void);
int dbgui_want_text(void);
// Both backends' new frame, the library's, then the window.
void dbgui_frame(dbg_state* dbg);
// The window alone, inside a frame the caller started (tests run it on the
// library's own context without backends).
void dbgui_build(dbg_state* dbg);
// Draws the built frame; the program, the buffers and attribute 0 change
// through the OpenGL state cache and only the program is restored.
void dbgui_render(void);
void dbgui_shutdown(void);
// The module's own state back to its start (tests).
void dbgui_reset(void);

// The combo of one part slot.
void part_selector(dbg_state* dbg, int slot);

// The rules of the fixed tables' previews (the part slots' labels are
// kz_part_labels); an index outside its table shows "?".
const char* dbgui_camera_name(int32_t option);
const char* dbgui_mesh_category(const dbg_state* dbg, int32_t mesh);
const char* dbgui_track_preview(const dbg_state* dbg);
const char* dbgui_rim_preview(const dbg_state* dbg);
// The part slot's combo preview and whether the combo is disabled.
const char* dbgui_part_preview(const dbg_state* dbg, int slot);
int dbgui_part_disabled(const dbg_state* dbg, int slot);
// "KIT%02d" with " (stock)" for kit 0.
void dbgui_kit_label(int32_t kit, char out[32]);
int dbgui_kit_disabled(const dbg_state* dbg);
// The anisotropy slider: its top level for a device maximum (-1 when the
// device has none), the level shown for a stored value, and 2^level.
int dbgui_aniso_top(float device_max);
int dbgui_aniso_level(float anisotropy, int top);

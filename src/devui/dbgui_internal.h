// What the inspector's tab files share.
#pragma once
#include "devui/dbg_state.h"

void dbgui_tab_race_log(dbg_state* dbg);
void dbgui_tab_modification(dbg_state* dbg);
void dbgui_tab_vehicle(dbg_state* dbg);
void dbgui_tab_lighting(dbg_state* dbg);
void dbgui_tab_world(dbg_state* dbg);
void dbgui_tab_marks(dbg_state* dbg);
void dbgui_tab_telemetry(dbg_state* dbg);
void dbgui_tab_navigation(dbg_state* dbg);
// Per-tab state of the module back to its start.
void dbgui_shop_reset(void);
void dbgui_marks_reset(void);
void dbgui_nav_reset(void);

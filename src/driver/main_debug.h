// The driver's instance of the shared debug record and its per-frame rules.
#pragma once
#include "devui/dbg_state.h"

extern dbg_state g_dbg;

// The heat-map view key of a frame: track, event mode, event row, race
// actors flag and race state.
void dbg_heat_view_key(char out[DBG_HEAT_KEY_LEN], const char* track, int event_mode, int event_row,
                       int race_actors, int race_state);
// Once per frame before the steps: zeroes the heat-map block on a request or
// when the view key changed (remembered in last_key). 1 when it was cleared,
// so the caller restarts its sample counter.
int dbg_heat_clear(dbg_state* dbg, const char* key, char last_key[DBG_HEAT_KEY_LEN]);
// With the developer UI off no stale request may act later: the race-mode,
// car, track, race-start and race-stop requests are dropped every frame.
void dbg_drop_requests(dbg_state* dbg);

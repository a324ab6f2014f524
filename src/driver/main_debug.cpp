/*
 * Holds the shared debug state and wipes its heat data when the view key, built from track, event
 * and race values, differs from the last one stored.
 */
#include "driver/main_debug.h"

#include <cstdio>
#include <cstring>

dbg_state g_dbg;

void dbg_heat_view_key(char out[DBG_HEAT_KEY_LEN], const char* track, int event_mode, int event_row,
                       int race_actors, int race_state) {
    snprintf(out, DBG_HEAT_KEY_LEN, "%s/%d/%d/%d/%d", track ? track : "", event_mode, event_row, race_actors,
             race_state);
}

int dbg_heat_clear(dbg_state* dbg, const char* key, char last_key[DBG_HEAT_KEY_LEN]) {
    if (!dbg || !key || !last_key) return 0;
    // An explicit request clears even under an unchanged key.
    if (!dbg->heat_clear_request && strncmp(key, last_key, DBG_HEAT_KEY_LEN) == 0) return 0;
    memset(&dbg->heat, 0, sizeof dbg->heat);
    dbg->heat_clear_request = 0;
    snprintf(last_key, DBG_HEAT_KEY_LEN, "%s", key);
    return 1;
}

void dbg_drop_requests(dbg_state* dbg) {
    if (!dbg) return;
    dbg->race_mode_request = 0;
    // Car and track requests are empty at -1, the others at 0.
    dbg->car_request = -1;
    dbg->track_request = -1;
    dbg->race_start_request = 0;
    dbg->race_stop_request = 0;
}

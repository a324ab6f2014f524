/*
 * Holds the single definition of each global the program shares.
 */
#include "main_state.h"

int32_t g_devui = 0;
int32_t g_stage1_requested = 0;
drive_state g_stage1;
tm_pool g_tm;
world g_world;

/*
 * Storage for the driver's shared globals; the ready and valid flags start at 0.
 */
#include "driver/main_state.h"

int32_t g_devui = 0;
int32_t g_devui_live = 0;
int32_t g_stage1_requested = 0;
drive_state g_stage1;
tm_pool g_tm;
ride_state g_ride;
int32_t g_ride_ready = 0;
vehicle_ratios g_vehicle;
vehicle_source g_vehicle_source;
int32_t g_vehicle_source_valid = 0;
world g_world;

// The AI drive audit: the event's authored route read before the world, the
// autopilot that drives the player's car along it, the end rule with its
// summary and exit status, and the line at shutdown for a run that never
// completed. Main thread only.
#pragma once
#include <cstdint>

#include "driver/main_script.h"
#include "world/world.h"

struct main_run;
struct run_settings;

enum { AI_AUDIT_ROUTE_MAX_BYTES = 98304, AI_AUDIT_DEFAULT_LIMIT = 18000, AI_AUDIT_AIRBORNE_LIMIT = 120 };

struct ai_audit_state {
    ai_path route;  // owned
    script_autopilot pilot;
    int32_t summary_printed;
};
extern ai_audit_state g_ai_audit;

// The route of one route file's bytes: exactly one path-node chunk of whole
// records, every record a finite point, a usable polyline. 1 when accepted
// (out then owns its points), else 0 with out empty.
int32_t ai_audit_route_read(const uint8_t* data, int32_t size, ai_path* out);
// The options step: reads the route file of an AI drive audit and makes its
// prefix the run's audit prefix. OPT_CONTINUE, or 2 with its message.
int ai_audit_load_route(run_settings* o);

// Pure rules: whether the audit ends at this tick, and its result word.
int ai_audit_end_due(int32_t tick, int32_t start_tick, int32_t limit, int32_t failed, int32_t finished);
const char* ai_audit_result(int32_t failed, int32_t finished);

// Inside the step while active: the autopilot's start and its command.
void ai_audit_scripted(main_run* run, script_inputs* in);
// In the race-audit block of each step, before the tick advances: the
// failure marks, then the end rule with the summary line and the exit
// status. 1 when the audit ended here (the race audit's summary follows).
int ai_audit_step(main_run* run);
// Shutdown: an audit whose summary never printed says so on standard error
// and fails the run; the route is freed.
void ai_audit_shutdown(main_run* run);

// The race audit's lines: the start line, the per-step wall, ground, ride
// and surface lines, the summary with its contact statistics, the rail
// census table, and the collision attribution (which wall faces and
// building boxes answered for the car's wall responses) with the
// wall-rejected route points. Main thread only.
#pragma once
#include <cstdint>
#include <cstdio>

#include "physics/physics.h"
#include "world/world.h"

struct main_run;

enum { M94_SOURCES = 4096, M94_EVENTS = 256, M94_NAME = 16, RA_WALL_LINES = 8, M94_DOMINANT = 12, M94_FIRST = 20 };
enum { M94_BUILDING = 0, M94_RAIL = 1 };

// One collision source: a building box or a rail face of one world
// generation, where the car was at its first response and how often it
// answered.
struct m94_source {
    int32_t kind;  // M94_BUILDING or M94_RAIL
    int32_t mesh, tri;
    uint64_t generation;
    char name[M94_NAME + 1];
    char name2[M94_NAME + 1];
    int32_t collision, category;
    float box[6];  // min x, y, z, max x, y, z
    float car[3];
    int32_t wp;
    float wp_dist;
    int64_t first;  // frame of the first response
    int32_t count;
    float nz, zmin, zmax, edge;  // rail faces
};
struct m94_event {
    int32_t source;
    int64_t frame;
};
struct m94_table {
    m94_source sources[M94_SOURCES];
    int32_t source_count;
    m94_event events[M94_EVENTS];
    int32_t event_count;
};

// Records one response: a known source (kind, mesh, triangle, generation)
// counts up, a new one is stored while there is room; an event is appended
// while there is room. The source's index, or -1 when it was not recorded.
int32_t m94_add(m94_table* t, const m94_source* source, int64_t frame);
// The route point nearest to (x, y) in the plane and its distance (-1 and 0
// for an empty route).
void m94_nearest_wp(const float* points, int32_t count, float x, float y, int32_t* index, float* distance);
// Up to max source indices by falling response count, the first found
// winning a tie.
int32_t m94_dominant(const m94_table* t, int32_t* out, int32_t max);
// The attribution section.
void m94_print(FILE* f, const m94_table* t);

// The wall lines of one step: at most RA_WALL_LINES contacts, then one
// truncation line for the rest. names may hold null entries.
void ra_wall_lines(FILE* f, int64_t frame, const wall_contact* contacts, int32_t count, const char* const* names,
                   const float vel_before[2], const float vel_after[2]);
// The ground-step line, printed while fewer than AUDIT_GROUND_LINES were;
// 1 when printed (the counter counts up).
int ra_ground_step(FILE* f, int32_t* lines, int64_t frame, float dz, const float at[2], const ground_hit* prev,
                   const char* prev_name, const ground_hit* now, const char* now_name);

// The rail census table: in the summary (with its "source" column head) or
// at a frame limit.
void ra_rail_census_print(FILE* f, int summary);

// The start of the race-audit block: the start tick on the first step in
// race state 1, with its lines.
void ra_start(main_run* run, const ground_hit* hit, int on_ground);
// The rest of the block; the audit step tick advances at its end.
void ra_step(main_run* run, const ground_hit* hit, int on_ground);
// The summary with its sections; sets the summary-done flag.
void ra_summary(main_run* run);
// The race audit's collision attribution of the run.
extern m94_table g_m94;

// The ground coverage census and the pair overlap: how far the road
// surfaces of one world bundle are covered by the ground of every other, and
// at what height difference.
#pragma once
#include <cstdint>

#include "driver/main_report_bundles.h"

enum { GC_STACK_HITS = 8192 };

// The two source cohorts.
enum { GC_NORMAL_ROADS = 0, GC_TEMP_ROADS = 1 };

// The reports over entries already read (everything after the MILESTONE
// line); the deepest covering stack seen starts at 0 with each call.
void gc_ground_conflict_print(const bc_entry* entries, int32_t count);
void gc_pair_overlap_print(const bc_entry* entries, int32_t count);

// The ss_stack probes the last report made (for its benchmark).
int64_t gc_probes_done(void);

// --ground-conflict and --pair-overlap: the exit status (0).
int ground_conflict(const char* data_dir);
int pair_overlap(const char* data_dir);

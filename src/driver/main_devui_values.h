// The live values the driver writes into the shared debug record for the
// developer inspector each drawn frame. Main thread only.
#pragma once
#include <cstdint>

struct dbg_state;
struct main_run;
struct scene;
struct world;

enum { DEVUI_NEARBY_LINES = 12, DEVUI_NEARBY_RANGE = 60, DEVUI_PART_LIST = 512, DEVUI_DISTRICT_RADIUS = 150 };

// Publishes the frame's values into dbg.
void devui_publish(main_run* run, dbg_state* dbg);
// The world's scenery class counts and the nearby scenery lines around
// (x, y): classes 1..7 with a name, within 60 m of the mesh's box.
void devui_scenery(const scene* sc, const float* mesh_bounds, float x, float y, dbg_state* dbg);
// The navigation graph, districts, race events and the active layout.
void devui_city(const world* w, float x, float y, dbg_state* dbg);

// The player HUD in the running program: its bring-up at start-up, the
// hand-off after the scene (bring-up retry, standings, the developer race
// overlay and race texts, the GPS request, district transitions, the frame
// input and hud_draw), the race clock of the fixed step, the minimap click
// and the "g" key, and the release at shutdown. Main thread only.
#pragma once
#include <SDL.h>

struct main_run;

// Start-up: the HUD when an option turned it on or --event arms a race,
// with its "player HUD: ..." lines. Always goes on (MAIN_NEXT).
int hud_startup(main_run* run);
// After the scene, inside the frame's pass.
void hud_frame(main_run* run);
// One fixed step of the race clock.
void hud_clock_step(main_run* run);
// The left button on the minimap picks a destination; "g" drops the route.
void hud_event(main_run* run, const SDL_Event* ev);
// Shutdown: the HUD object.
void hud_shutdown(main_run* run);

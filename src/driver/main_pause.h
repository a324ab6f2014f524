// The driver's side of the pause menu: opening it on the pause trigger,
// feeding it the events, its update and result, the options requests'
// lines, drawing it last, the pause captures and the shutdown.
#pragma once
#include <SDL.h>

struct main_run;

// The trigger while the menu is closed; 0 when it could not be built.
int pause_open(main_run* run);
void pause_event(main_run* run, const SDL_Event* ev);
// After the event pump, while open.
void pause_update(main_run* run);
// The menu drawn over the finished frame when open.
void pause_draw(main_run* run);
// At the capture frame, before the shot is read back: 1 to go on with the
// shot, the run's status set on a failure.
void pause_capture(main_run* run);
void pause_shutdown(main_run* run);
int pause_is_open(const main_run* run);

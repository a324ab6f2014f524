// The driver's seam to the developer inspector. tarvex links the inspector
// behind it (main_devui.cpp); a build without the inspector links the empty
// side (main_devui_none.cpp), where nothing starts and nothing wants input.
// Main thread only.
#pragma once
#include <SDL.h>

struct dbg_state;

// Starts the inspector on the window's current OpenGL context; 1 when it
// runs, 0 when the program goes on without it.
int devui_start(SDL_Window* window);
// Hands an event to the inspector.
void devui_event(const SDL_Event* event);
// What the inspector wants of this frame's input (0 when it does not run).
int devui_wants_mouse(void);
int devui_wants_keyboard(void);
int devui_wants_text(void);
// Builds and draws the inspector over the frame, then applies the state
// cache's program, buffers and attributes again.
void devui_draw(dbg_state* dbg);
void devui_stop(void);

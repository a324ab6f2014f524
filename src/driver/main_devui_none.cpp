// The seam's side for a build without the developer inspector.
#include "driver/main_devui.h"

int devui_start(SDL_Window*) { return 0; }
void devui_event(const SDL_Event*) {}
int devui_wants_mouse(void) { return 0; }
int devui_wants_keyboard(void) { return 0; }
int devui_wants_text(void) { return 0; }
void devui_draw(dbg_state*) {}
void devui_stop(void) {}

// The in-game pause menu: the pause screen and options menu models bound to
// the game's own screen packages, the host's input turned into menu keys and
// pointer actions, one update per frame with its result for the host, and
// the bound screen, an open dialog and the PC pills drawn over the frame.
// The scripted replay of the host's pause captures is here as well. The
// host links a canvas renderer (the OpenGL one, or the stubs of a build
// without OpenGL). Main thread only.
#pragma once
#include <cstdint>

union SDL_Event;
struct SDL_Window;
struct controls_state;
struct gfx_caps;
struct gfx_settings;
struct options_menu;
struct pause_context;
struct pause_menu;
struct settings_store;

// What pause_menu_update reports; any non-zero result closes the menu.
enum : uint32_t {
    PAUSE_NONE = 0,
    PAUSE_QUIT = 3,
    PAUSE_RESUME = 4,
    PAUSE_REPLAY = 5,
    PAUSE_RESTART = 6,
    PAUSE_EXPLORE = 7,
    PAUSE_WORLD_MAP = 8,
};
typedef uint32_t pause_result;

// Menu keys.
enum { MK_LEFT = 1, MK_RIGHT = 2, MK_UP = 3, MK_DOWN = 4, MK_ACCEPT = 5, MK_BACK = 6, MK_START = 7, MK_RESET = 8 };

pause_menu* pause_menu_build(const char* data_dir, gfx_settings* settings, gfx_caps* caps, settings_store* store_out,
                             int32_t* store_open);
pause_menu* pause_menu_create(const char* data_dir);
void pause_menu_destroy(pause_menu* menu);
void pause_menu_set_context(pause_menu* menu, const pause_context* context);
void pause_menu_set_options(pause_menu* menu, gfx_settings* settings, gfx_caps* caps, settings_store* store);
void pause_menu_set_mouse_look(pause_menu* menu, int32_t* flag);
void pause_menu_set_controls(pause_menu* menu, controls_state* controls);

void pause_menu_open(pause_menu* menu);
int32_t pause_menu_is_open(const pause_menu* menu);
void pause_menu_event(pause_menu* menu, const SDL_Event* event, SDL_Window* window);
pause_result pause_menu_update(pause_menu* menu, float dt_seconds);
void pause_menu_draw(pause_menu* menu, int32_t width, int32_t height);
options_menu* pause_menu_options(pause_menu* menu);

int32_t pause_menu_visual_available(const pause_menu* menu);
int32_t pause_menu_dialog_open(const pause_menu* menu);
int32_t pause_menu_dialog_visual_available(const pause_menu* menu);
const char* pause_menu_dialog_status(const pause_menu* menu);
const char* pause_menu_status(const pause_menu* menu);
const char* pause_menu_caption_status(const pause_menu* menu);
const char* pause_menu_caption(const pause_menu* menu);
int32_t pause_menu_options_open(const pause_menu* menu);
pause_menu* pause_menu_screen(pause_menu* menu);
// A full click at window pixels.
void pause_menu_pointer(pause_menu* menu, float x, float y, int32_t width, int32_t height);

// The scripted pause capture.
int32_t pause_menu_capture_duration_valid(float ms);
int32_t pause_menu_capture_replay(pause_menu* menu, const char* script, float duration_ms, int32_t width,
                                  int32_t height);
int32_t pause_menu_draw_reference(pause_menu* menu, int32_t width, int32_t height, float duration_ms,
                                  const char* script);

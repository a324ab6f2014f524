// The host's events turned into menu keys and pointer actions: keys, mouse,
// wheel and controller buttons, the letterboxed window mapped to the canvas,
// and the two PC pills.
#include <SDL.h>

#include <algorithm>

#include "menu/pause_menu.h"
#include "menu/pause_menu_internal.h"

namespace {

struct pill_zone {
    float x0, x1;
};
// Written as left edge plus width: Back covers x from 30.7 to 177.3 and Continue from 466.7 to
// 613.3. The far edges do not belong to a pill.
constexpr pill_zone k_pills[2] = {{30.7f, 30.7f + 146.6f}, {466.7f, 466.7f + 146.6f}};
constexpr float k_pill_y0 = 291.1f, k_pill_y1 = 291.1f + 21.8f;
constexpr int k_pill_focus_preset = 9, k_pill_glow_preset = 10;

// -1 outside both pills.
int pill_at(float x, float y) {
    // The negated form also rejects a NaN coordinate, for which both comparisons are false.
    if (!(y >= k_pill_y0 && y < k_pill_y1)) return -1;
    for (int i = 0; i < 2; i++)
        if (x >= k_pills[i].x0 && x < k_pills[i].x1) return i;
    return -1;
}

bool options_open(const pause_menu* m) { return om_is_open(&m->options) != 0; }

bool to_canvas(SDL_Window* window, double x, double y, float* cx, float* cy) {
    if (!window) return false;
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    // A window without area would give a scale of 0 and a division by it. On false, cx and cy are
    // not written, so callers must not use them.
    if (w <= 0 || h <= 0) return false;
    pause_window_to_canvas(x, y, w, h, cx, cy);
    return true;
}

// Scancodes name physical keys, so the mapping does not change with the keyboard layout. 0 means
// no menu key, and pause_key ignores it.
int key_of(const SDL_KeyboardEvent& k) {
    switch (k.keysym.scancode) {
    case SDL_SCANCODE_ESCAPE: return MK_BACK;
    case SDL_SCANCODE_DELETE: return MK_RESET;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return MK_ACCEPT;
    case SDL_SCANCODE_LEFT: return MK_LEFT;
    case SDL_SCANCODE_RIGHT: return MK_RIGHT;
    case SDL_SCANCODE_UP: return MK_UP;
    case SDL_SCANCODE_DOWN: return MK_DOWN;
    default: return 0;
    }
}

int button_of(uint8_t button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return MK_ACCEPT;
    case SDL_CONTROLLER_BUTTON_B:
    case SDL_CONTROLLER_BUTTON_BACK: return MK_BACK;
    case SDL_CONTROLLER_BUTTON_Y: return MK_RESET;
    case SDL_CONTROLLER_BUTTON_START: return MK_START;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return MK_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return MK_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return MK_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return MK_RIGHT;
    default: return 0;
    }
}

void wheel(pause_menu* m, const SDL_MouseWheelEvent& w) {
    // A purely sideways scroll has y at 0 and must not count as a step.
    if (w.y == 0) return;
    if (options_open(m) && om_screen(&m->options) != OM_HUB) return;
    // SDL reports a flipped wheel with its sign reversed, so it is turned back first. Then up
    // steps left and down steps right, one step per event however large y is.
    int dy = w.direction == SDL_MOUSEWHEEL_FLIPPED ? -w.y : w.y;
    pause_key(m, dy <= 0 ? MK_RIGHT : MK_LEFT);
}

void stop_tweens(pause_menu* m) {
    if (!m->tweens_ready) return;
    fq_anim_stop(&m->pill_colour);
    fq_anim_stop(&m->pill_glow);
}

}  // namespace

void pause_window_to_canvas(double x, double y, int w, int h, float* cx, float* cy) {
    // The smaller ratio keeps the whole canvas visible. At 1920x1080 it is 2.25, the picture is
    // 1440 wide with bars of 240, and x 960 maps to 320. A point in a bar falls outside the
    // canvas: x 0 gives about -106.7. Width and height must be positive.
    double s = std::min(w / 640.0, h / 480.0);
    *cx = (float)((x - (w - 640 * s) / 2) / s);
    *cy = (float)((y - (h - 480 * s) / 2) / s);
}

void pause_key(pause_menu* m, int key) {
    if (!m || !m->open || key == 0) return;
    if (options_open(m)) {
        // Indexed by MK_ value, so the order must follow that enum; slot 0 only fills the place of
        // "no key".
        static const int k_options[9] = {0, OM_LEFT, OM_RIGHT, OM_UP, OM_DOWN, OM_ACCEPT, OM_BACK, OM_START, OM_RESET};
        if (key >= 1 && key <= 8) om_input(&m->options, k_options[key]);
        return;
    }
    switch (key) {
    case MK_LEFT: ps_input(&m->screen, PS_LEFT); break;
    case MK_RIGHT: ps_input(&m->screen, PS_RIGHT); break;
    case MK_ACCEPT: ps_input(&m->screen, PS_ACCEPT); break;
    case MK_BACK: ps_input(&m->screen, PS_BACK); break;
    case MK_START: ps_input(&m->screen, PS_START); break;
    default: break;  // up, down and reset do nothing here
    }
}

void pause_pointer_press(pause_menu* m, float x, float y) {
    if (!m || !m->open) return;
    // Clears a mark left by an earlier press whose release never arrived.
    m->pill_consumed = 0;
    // Presses in the letterbox bars are dropped. The release has no such test, so a drag that ends
    // in a bar still reaches the pause screen.
    if (!(x >= 0 && x < 640 && y >= 0 && y < 480)) return;
    if (options_open(m)) {
        // The menu models take coordinates from the canvas centre, so (320, 240) becomes (0, 0).
        om_pointer_click(&m->options, x - 320, y - 240);
        return;
    }
    if (ps_busy(&m->screen)) return;
    // An open dialog takes the pointer, so the pills beneath it must not react.
    int pill = ps_dialog_open(&m->screen) ? -1 : pill_at(x, y);
    if (pill >= 0) {
        ps_input(&m->screen, pill == 0 ? PS_BACK : PS_ACCEPT);
        // A pill acts on the press. The mark makes the matching release vanish, as the pause
        // screen never saw its press.
        m->pill_consumed = 1;
        return;
    }
    ps_pointer_press(&m->screen, x - 320, y - 240);
}

void pause_pointer_release(pause_menu* m, float x, float y) {
    if (!m || !m->open) return;
    int consumed = m->pill_consumed;
    m->pill_consumed = 0;
    if (!consumed && !options_open(m)) ps_pointer_release(&m->screen, x - 320, y - 240);
}

void pause_pill_hover(pause_menu* m, float x, float y) {
    if (!m) return;
    // Nearly the conditions under which draw_pills runs, so a pill that is not shown is not
    // hovered either.
    bool live = m->bound_kind == PM_PAUSE && !options_open(m) && !ps_dialog_open(&m->screen);
    int pill = live ? pill_at(x, y) : -1;
    if (pill >= 0) {
        // The tweens start only on entering a pill; otherwise each mouse move within it would
        // start them again.
        if (pill != m->pill_hover && m->tweens_ready) {
            fq_anim_play(&m->pill_colour, k_pill_focus_preset, 0);
            fq_anim_play(&m->pill_glow, k_pill_glow_preset, 0);
        }
        m->pill_hover = pill;
    } else if (m->pill_hover != -1) {
        m->pill_hover = -1;
        stop_tweens(m);
    }
}

void pause_menu_event(pause_menu* m, const SDL_Event* ev, SDL_Window* window) {
    if (!m || !m->open || !ev) return;
    float x, y;
    switch (ev->type) {
    case SDL_KEYDOWN:
        // A held key counts once, so it does not run through the entries.
        if (ev->key.repeat) return;
        // While a binding is being captured the raw scancode goes to the options menu. Without
        // this, Escape or an arrow would act as a menu key instead.
        if (om_controls_capturing(&m->options)) {
            om_key_down(&m->options, ev->key.keysym.scancode);
            return;
        }
        pause_key(m, key_of(ev->key));
        return;
    case SDL_MOUSEMOTION:
        if (!to_canvas(window, ev->motion.x, ev->motion.y, &x, &y)) return;
        pause_pill_hover(m, x, y);
        om_pointer_move(&m->options, x - 320, y - 240);
        return;
    case SDL_MOUSEBUTTONDOWN:
        // The right button means back wherever it is pressed, so it needs no canvas position.
        if (ev->button.button == SDL_BUTTON_RIGHT) pause_key(m, MK_BACK);
        else if (ev->button.button == SDL_BUTTON_LEFT && to_canvas(window, ev->button.x, ev->button.y, &x, &y))
            pause_pointer_press(m, x, y);
        return;
    case SDL_MOUSEBUTTONUP:
        if (ev->button.button == SDL_BUTTON_LEFT && to_canvas(window, ev->button.x, ev->button.y, &x, &y))
            pause_pointer_release(m, x, y);
        return;
    case SDL_MOUSEWHEEL: wheel(m, ev->wheel); return;
    case SDL_CONTROLLERBUTTONDOWN: pause_key(m, button_of(ev->cbutton.button)); return;
    default: return;
    }
}

void pause_menu_pointer(pause_menu* m, float x, float y, int32_t w, int32_t h) {
    if (!m || !m->open || w <= 0 || h <= 0) return;
    float cx, cy;
    pause_window_to_canvas(x, y, w, h, &cx, &cy);
    pause_pointer_press(m, cx, cy);
    // The press may have closed the menu, hit a pill or opened the options. In these cases the
    // pause screen must not get a release.
    if (m->open && !m->pill_consumed && !om_is_open(&m->options)) pause_pointer_release(m, cx, cy);
}

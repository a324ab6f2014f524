// The scripted pause capture: timed tokens drive the menu's keys, pointer
// and updates in steps of 10 ms, and one summary line says where it ended.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "menu/pause_menu.h"
#include "menu/pause_menu_internal.h"

namespace {

// Replays a timed script against the pause menu and reports or draws the state it ends in.
// pause_menu_draw_reference opens the menu, runs pause_menu_capture_replay and then draws, while
// the replay alone works on the menu as it finds it. replay_tokens splits the script at commas,
// lets advance run the time up to each token and hands the action to perform. Results of the
// updates gather in capture_actions and capture_last through count_result.
constexpr float k_max_ms = 60000.0f;
constexpr float k_step_ms = 10.0f;
constexpr int k_scancodes = 512;

// PAUSE_NONE is dropped, so capture_last keeps the latest real result even when quiet updates
// follow it.
void count_result(pause_menu* m, pause_result r) {
    if (r == PAUSE_NONE) return;
    m->capture_actions++;
    m->capture_last = (int32_t)r;
}

// Splits t into full steps and a shorter rest: 25 ms gives updates of 10, 10 and 5 ms. While the
// menu is closed the time still passes, but without updates.
void advance(pause_menu* m, float t) {
    while (t > 0) {
        float step = t < k_step_ms ? t : k_step_ms;
        if (m->open) count_result(m, pause_menu_update(m, step / 1000.0f));
        t -= step;
    }
}

bool controls_capturing(const pause_menu* m) { return om_controls_capturing(&m->options) != 0; }

// 0 fails the replay, 1 performed (an update follows), 2 skipped.
int perform(pause_menu* m, const char* action, int fields, float a, float b, int w, int h) {
    static const struct {
        const char* name;
        int key;
    } keys[] = {{"Right", MK_RIGHT}, {"Left", MK_LEFT},      {"Up", MK_UP},        {"Down", MK_DOWN},
                {"Enter", MK_ACCEPT}, {"Continue", MK_ACCEPT}, {"Back", MK_BACK},  {"Escape", MK_BACK},
                {"right_click", MK_BACK}, {"Start", MK_START}};
    if (!strcmp(action, "open")) {
        pause_menu_open(m);
        return 1;
    }
    // Names are matched before the field count is looked at, so numbers after a key name are
    // ignored.
    for (const auto& k : keys)
        if (!strcmp(action, k.name)) {
            pause_key(m, k.key);
            return 1;
        }
    if (!strcmp(action, "Reset")) {
        if (!m->open) return 2;
        if (om_is_open(&m->options)) om_input(&m->options, OM_RESET);
        return 1;
    }
    // Two fields mean a time and an action without numbers; of the actions left here, only rail_up
    // may come that way.
    if (fields == 2) return !strcmp(action, "rail_up") ? 1 : 0;
    if (!strcmp(action, "key")) {
        // A scancode outside the keyboard's range, or no number at all, is a bad token.
        if (!std::isfinite(a) || a < 0 || a >= k_scancodes) return 0;
        if (controls_capturing(m)) om_key_down(&m->options, (int)a);
        return 1;
    }
    // Accepted without touching the menu; the caller still runs its update afterwards.
    if (!strcmp(action, "rail_up") || !strcmp(action, "rail_down") || !strcmp(action, "rail_move")) return 1;
    if (fields != 4) return 0;
    if (!std::isfinite(a) || !std::isfinite(b)) return 0;
    if (!strcmp(action, "pointer")) {
        // Maps a point of the 640x480 layout to the window, scaled evenly and centred. In a
        // 1280x720 window s is 1.5 and the left margin 160, so a = 320 lands on x = 640.
        double s = std::fmin(w / 640.0, h / 480.0);
        pause_menu_pointer(m, (float)((w - 640 * s) / 2 + s * a), (float)((h - 480 * s) / 2 + s * b), w, h);
        return 1;
    }
    // Press, release and hover pass their coordinates on unscaled, unlike pointer.
    if (!strcmp(action, "press")) {
        pause_pointer_press(m, a, b);
        return 1;
    }
    if (!strcmp(action, "release")) {
        if (!m->open) return 2;
        pause_pointer_release(m, a, b);
        return 1;
    }
    if (!strcmp(action, "hover")) {
        pause_pill_hover(m, a, b);
        return 1;
    }
    return 0;
}

const char* screen_name(const pause_menu* m) {
    if (!om_is_open(&m->options)) return "pause";
    switch (om_screen(&m->options)) {
    case OM_HUB: return "hub";
    case OM_DISPLAY: return "display";
    case OM_GAMEPLAY: return "gameplay";
    case OM_CONTROLS: return "controls";
    default: return "customize";
    }
}

int selection(const pause_menu* m) {
    if (!om_is_open(&m->options)) return ps_selected(&m->screen);
    if (om_screen(&m->options) == OM_HUB) return om_hub_focus(&m->options);
    return om_focus(&m->options);
}

bool replay_tokens(pause_menu* m, const char* script, float duration, int w, int h, float* last) {
    std::string copy(script);
    size_t start = 0;
    // The <= lets an empty last token through to the parser, where it fails: an empty script or a
    // trailing comma rejects the replay.
    while (start <= copy.size()) {
        size_t comma = copy.find(',', start);
        std::string token = copy.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? copy.size() + 1 : comma + 1;
        float t = 0, a = NAN, b = NAN;
        char action[32] = {0};
        int fields = sscanf(token.c_str(), "%f:%31[^:]:%f:%f", &t, action, &a, &b);
        // Times count from the start of the replay and may repeat but not go back, since advance
        // gets the difference to the previous one.
        if (fields < 2 || !std::isfinite(t) || t < *last || t > duration) return false;
        advance(m, t - *last);
        *last = t;
        int done = perform(m, action, fields, a, b, w, h);
        if (!done) return false;
        // A zero-length update collects the result of the action before the next token, without
        // moving the clock.
        if (done == 1 && m->open) count_result(m, pause_menu_update(m, 0));
    }
    return true;
}

}  // namespace

// Both ends are allowed, 0 and 60000 ms; NaN and infinity are refused.
int32_t pause_menu_capture_duration_valid(float ms) { return std::isfinite(ms) && ms >= 0 && ms <= k_max_ms ? 1 : 0; }

// A null script just lets the duration pass. On failure it returns 0 without the summary line, and
// actions already performed stay in effect.
int32_t pause_menu_capture_replay(pause_menu* m, const char* script, float duration, int32_t w, int32_t h) {
    if (!m || !pause_menu_capture_duration_valid(duration) || w <= 0 || h <= 0) return 0;
    m->capture_actions = 0;
    m->capture_last = 0;
    float last = 0;
    if (script && !replay_tokens(m, script, duration, w, h, &last)) return 0;
    // Runs out the time after the last token: with a duration of 1000 and a last token at 250,
    // another 750 ms.
    advance(m, duration - last);
    fprintf(stderr,
            "pause capture: elapsed=%.3f ui=%.3f screen=%s selected=%d open=%d dialog=%d actions=%d last_action=%d "
            "caption=%s status=%s\n",
            duration, m->elapsed_ms, screen_name(m), selection(m), m->open, pause_relevant_dialog_open(m),
            m->capture_actions, m->capture_last, pause_menu_caption(m), m->status);
    return 1;
}

int32_t pause_menu_draw_reference(pause_menu* m, int32_t w, int32_t h, float duration, const char* script) {
    if (!m || !m->renderer || !pause_menu_capture_duration_valid(duration) || w <= 0 || h <= 0) return 0;
    pause_menu_open(m);
    if (!pause_menu_capture_replay(m, script, duration, w, h) || !m->open) return 0;
    pause_menu_draw(m, w, h);
    // Checked again because the state may have changed during the draw; a menu no longer open or
    // bound does not count as drawn.
    if (!m->open || !m->bound || !m->presentation || !m->renderer) return 0;
    if (pause_relevant_dialog_open(m)) return pause_menu_dialog_visual_available(m);
    return 1;
}
